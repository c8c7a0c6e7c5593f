// Rows of tables on the live screen, in a real browser. On the owners list:
// a finger resting on the first row shows it pressed; the same touch
// turned into a pull-to-refresh takes the press back at once, and no row
// shows pressed or selected while the list is pulled, while it loads or
// once it is back at rest; a tap on the fifth row opens that owner's chat.
// On a pet's page, whose table rests at a negative offset under the bar, a
// row found through the view tree far down the table opens its editor, and
// again at a tap 0.3 s after "返回" from it.
// Keeps pictures of the pressed row and of the pull in out/screen/.
import { join } from "node:path";
import { childrenOf, fail, parseTree, runScreenTest, windowRect } from "./screen_session.mjs";

// The first table of the tree with its offset and rows in the window, top
// to bottom, each with the text of the lines under it.
function tableIn(text) {
  const lines = parseTree(text);
  const table = lines.findIndex((l) => l && l.kind === "TableView" && l.offset);
  if (table < 0) fail("no table in the tree:\n" + text);
  const rows = childrenOf(lines, table)
    .filter((i) => lines[i].kind.endsWith("Cell"))
    .map((i) => {
      const inside = [];
      for (let j = i + 1; j < lines.length && lines[j] && lines[j].depth > lines[i].depth; ++j)
        inside.push(lines[j].text);
      return { ...windowRect(lines, i), inside };
    })
    .sort((a, b) => a.y - b.y);
  return { offset: lines[table].offset.y, rows };
}

const pressed = (text) => /\[(highlighted|selected)\]/.test(text);

await runScreenTest("owners browser test", async (session) => {
  const { page, out, screen, tree, treeShows, treeWhen, pictureIsCurrent, tap, noProgress,
          centreOf } = session;
  const box = await screen.boundingBox();
  const finger = (x, y) => page.mouse.move(box.x + x, box.y + y);
  const tapRow = (row) => tap(row.x + row.w / 2, row.y + row.h / 2);

  await session.signIn();
  await tap(140, 642);
  await treeShows('"张伟"');
  await noProgress();
  const atRest = tableIn(await tree());
  if (atRest.rows.length !== 5) fail(`${atRest.rows.length} rows, not 5:\n${await tree()}`);

  // A finger resting on the first row shows it pressed.
  const first = atRest.rows[0];
  const from = { x: first.x + first.w / 2, y: first.y + first.h / 2 };
  await finger(from.x, from.y);
  await page.mouse.down();
  await treeWhen((t) => t.includes("[highlighted]"), "showed the first row pressed");
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "owners-row-pressed.png") });

  // Pulled down 120 points: once the list follows the finger, no row shows
  // pressed, at every step.
  for (let dy = 10; dy <= 120; dy += 10) {
    await finger(from.x, from.y + dy);
    const text = await treeWhen((t) => tableIn(t).offset <= atRest.offset - dy + 0.5,
                                `followed the finger ${dy} points`);
    if (pressed(text)) fail(`a row shows pressed ${dy} points into the pull:\n${text}`);
  }
  await treeShows('"松开即可刷新..."');
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "owners-pulled-from-a-row.png") });
  await page.mouse.up();
  // Loading, and back at rest with the owners again: still none.
  const loading = await treeWhen((t) => t.includes('"载入中..."'), 'showed "载入中..."');
  if (pressed(loading)) fail(`a row shows pressed while the list loads:\n${loading}`);
  const rest = await treeWhen(
    (t) => t.includes('"下拉可以刷新..."') && t.includes('"张伟"') && !t.includes("ProgressHUD"),
    "came back to rest with the owners");
  if (pressed(rest)) fail(`a row shows pressed after the pull:\n${rest}`);

  // A tap on the fifth row opens the fifth owner's chat.
  await tapRow(tableIn(rest).rows[4]);
  const chat = await treeWhen((t) => t.includes("LDConversationViewController"), "opened a chat");
  if (!chat.includes('"赵磊"') || chat.includes('"陈静"')) {
    fail("the chat opened is not the fifth owner's:\n" + chat);
  }

  // Back on the list, the first owner's information and the first pet's page.
  await tap(25, 42);
  await treeWhen((t) => t.includes("LDPetViewController") &&
                        !t.includes("LDConversationViewController"), "came back to the owners");
  await tapRow(tableIn(await tree()).rows[0]);
  await treeShows("LDConversationViewController");
  await tap(142, 42);
  await treeShows('"豆豆"');
  const pet = await centreOf((l) => l.endsWith('"豆豆"'));
  await tap(pet.x, pet.y);
  const detail = await treeWhen(
    (t) => t.includes("LDPetDetailViewController") && t.includes('"轻度肠胃炎"') &&
           !t.includes("ProgressHUD"), "showed the pet's page");
  // Its table rests below the bar at a negative offset; the row of the
  // diagnosis, the seventh, lies 64 points below where the offset left out
  // would put it (on the deworming switch's row, which opens nothing).
  const table = tableIn(detail);
  if (!(table.offset < 0)) fail(`the pet's table rests at offset ${table.offset}:\n${detail}`);
  const diagnosis = table.rows.findIndex((r) => r.inside.includes("诊断"));
  if (diagnosis !== 6) fail(`the diagnosis is row ${diagnosis + 1}:\n${detail}`);
  await tapRow(table.rows[diagnosis]);
  const editor = await treeWhen((t) => t.includes("LDPetDetailEditorController"),
                                "opened the diagnosis's editor");
  if (!editor.includes('"轻度肠胃炎"')) fail("the editor is not the diagnosis's:\n" + editor);

  // "返回" to the pet's page, which loads again and says "加载完成..." for a
  // second and a half: a tap 0.3 s later, the person's pace, opens the row.
  await tap(25, 42);
  await page.waitForTimeout(300);
  const back = await treeWhen(
    (t) => t.includes("LDPetDetailViewController") && !t.includes("LDPetDetailEditorController") &&
           !t.includes("[progress]"), "came back to the pet's page with its load done");
  await tapRow(tableIn(back).rows[diagnosis]);
  await treeWhen((t) => t.includes("LDPetDetailEditorController"),
                 `took a tap soon after "返回" (${back.includes("加载完成") ? "under" : "after"} "加载完成...")`);
});
