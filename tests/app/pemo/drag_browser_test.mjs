// Lists that follow the finger on the live screen, in a real browser: a pull
// on the owners list shows "松开即可刷新..." while the finger is still down
// and reloads once it lets go; in an owner's chat made long by texts and
// the owner's answers, a drag of 300 points over two seconds changes the
// picture again and again before the release, and the list stays where
// the finger left it; the second-last message (a text of several lines)
// deleted at the end of the chat leaves no empty band below the last, not
// even after a tap. Keeps pictures of the pull, the drag and
// the chat after the delete in out/screen/.
import { join } from "node:path";
import { childrenOf, fail, parseTree, runScreenTest, windowRect } from "./screen_session.mjs";

await runScreenTest("drag browser test", async (session) => {
  const { page, out, screen, tree, treeShows, treeWhen, pictureIsCurrent, delivered, tap,
          noProgress, centreOf } = session;
  const box = await screen.boundingBox();
  const finger = (x, y) => page.mouse.move(box.x + x, box.y + y);
  const version = () => page.evaluate(() => window.pemo.version);
  const noteIsEmpty = async () => {
    const note = await page.locator("#note").textContent();
    if (note) fail("the page says: " + note);
  };
  // The chat's list in a view tree: the collection view with the tallest
  // content.
  const chatListIn = (text) => {
    const lines = parseTree(text);
    let best = -1;
    lines.forEach((l, i) => {
      if (l && l.kind === "CollectionView" && l.content &&
          (best < 0 || l.content.h > lines[best].content.h)) best = i;
    });
    if (best < 0) fail("no list in the tree:\n" + text);
    return { lines, index: best, ...lines[best] };
  };
  const chatList = async () => chatListIn(await tree());
  // Waits until the tree's chat list satisfies `ok`.
  const listSettles = async (ok, what) =>
    chatListIn(await treeWhen((t) => ok(chatListIn(t)), `showed a chat list that ${what}`));
  // A finger put down at `from`, moved in `steps` steps over `ms` to `to`
  // (window points); `during(i)` runs after each step while it is down.
  const drag = async (from, to, steps, ms, during = async () => {}) => {
    await finger(from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= steps; ++i) {
      await finger(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
      await page.waitForTimeout(ms / steps);
      await during(i);
    }
  };
  // Pulls the chat list to its end: a finger moving far up, let go (from
  // a place on the list whatever the bottom area shows).
  const toTheEnd = async () => {
    await drag({ x: 187, y: 380 }, { x: 187, y: 80 }, 8, 200);
    await page.mouse.up();
    return listSettles((l) => Math.abs(l.offset.y + l.h - l.content.h) < 0.1 &&
                              l.content.h > l.h, "came to its end");
  };

  await session.signIn();

  // The owners list pulled down 120 points and held: the header invites
  // the release, and the picture shows the list pulled, before the finger
  // lets go; released, it loads and comes back to rest with the time of
  // the refresh.
  await tap(140, 642);
  await treeShows('"张伟"');
  await noProgress();
  await pictureIsCurrent();
  const atRest = await version();
  await drag({ x: 187, y: 200 }, { x: 187, y: 320 }, 12, 600);
  await treeShows('"松开即可刷新..."');
  await pictureIsCurrent();
  if ((await version()) <= atRest) fail("the picture did not change while the list was pulled");
  // A table writes its vertical offset alone.
  const pulled = /TableView \([^)]*\) "[^"]*offset (-?[\d.]+)"/.exec(await tree());
  if (!pulled || Number(pulled[1]) > -100) fail("the list is not pulled:\n" + (await tree()));
  if ((await tree()).includes('"载入中..."')) fail("the list loads before the release");
  await screen.screenshot({ path: join(out, "owners-pulled.png") });
  await page.mouse.up();
  await treeShows('"载入中..."');
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "owners-loading.png") });
  await treeShows('"下拉可以刷新..."');
  await treeShows('"上次刷新: ');
  await treeShows('"张伟"');
  await noteIsEmpty();

  // A long chat: texts the owner answers, until the list is well over
  // twice its height.
  await tap(200, 94);
  await treeShows("LDConversationViewController");
  await tap(150, 642);
  await treeShows("Keyboard (0,451 375x216)");
  for (let i = 1; i <= 40; ++i) {
    await page.keyboard.type(`第${i}条`);
    await treeShows(`"第${i}条"`);
    await page.keyboard.press("Enter");
    await treeShows(`（您说：第${i}条）`);
    const list = await chatList();
    if (list.content.h > 2 * list.h + 300) break;
    if (i === 40) fail("the chat did not grow:\n" + (await tree()));
  }

  // Last, a text of several lines, which the owner answers: the tall row
  // second from the end.
  const tall = "很长的一段话，".repeat(12) + "完。";
  await page.keyboard.type(tall);
  await treeShows(`"${tall}"`);
  await page.keyboard.press("Enter");
  await treeShows(`（您说：${tall}）`);
  await noteIsEmpty();

  // At the end of the chat, a finger moving 300 points down over two
  // seconds: the list follows it, picture after picture, before the release
  // (each step shown before the next, however long the machine takes).
  let end = await toTheEnd();
  await pictureIsCurrent();
  const seen = new Set([await version()]);
  // The tree writes six digits.
  const near = (a, b) => Math.abs(a - b) < 0.1;
  const kSteps = 20;
  await drag({ x: 187, y: 200 }, { x: 187, y: 500 }, kSteps, 2000, async (i) => {
    const dy = 300 * i / kSteps;
    await listSettles((l) => near(l.offset.y, end.offset.y - dy),
                      `followed the finger ${dy} points`);
    await pictureIsCurrent();
    seen.add(await version());
  });
  if (seen.size < 6) fail(`the picture changed ${seen.size - 1} times during the drag`);
  await screen.screenshot({ path: join(out, "chat-dragged.png") });
  await page.mouse.up();
  // Let go, it stays where the finger left it.
  await delivered();
  const left = await chatList();
  if (!near(left.offset.y, end.offset.y - 300)) {
    fail(`the list ended at ${left.offset.y}, not ${end.offset.y - 300}`);
  }
  console.log(`drag of 300 points: ${seen.size - 1} pictures before the release`);

  // Back at the end, the second-last message (the tall text) deleted by
  // its edit menu: the last comes down to the bottom edge.
  end = await toTheEnd();
  const cells = childrenOf(end.lines, end.index)
    .filter((i) => /Cell$/.test(end.lines[i].kind))
    .sort((a, b) => end.lines[a].y - end.lines[b].y);
  const second = cells[cells.length - 2];
  // The tall text itself, on its bubble.
  let bubble = -1;
  for (let j = second + 1; j < end.lines.length && end.lines[j] &&
       end.lines[j].depth > end.lines[second].depth; ++j) {
    if (end.lines[j].text === tall) bubble = j;
  }
  if (bubble < 0) fail("the second-last row is not the tall text:\n" + (await tree()));
  const p = windowRect(end.lines, bubble);
  await finger(p.x + p.w / 2, p.y + p.h / 2);
  await page.mouse.down();
  await treeShows('"删除"');
  await page.mouse.up();
  const del = await centreOf((l) => l.endsWith('"删除"'));
  const before = end.content.h;
  await tap(del.x, del.y);
  const after = await listSettles((l) => l.content.h < before, "lost the tall row");
  const band = after.offset.y + after.h - after.content.h;
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "chat-deleted.png") });
  if (band > 0.1) fail(`a band of ${band} points below the last message`);
  if ((await tree()).includes(`"${tall}"`)) fail("the tall text still shows");
  // Still so after a tap on the list.
  await tap(187, after.y + 20);
  await pictureIsCurrent();
  const tapped = await chatList();
  await treeShows("LDConversationViewController");
  if (tapped.offset.y + tapped.h - tapped.content.h > 0.1) {
    fail("a band below the last message after a tap");
  }
  await noteIsEmpty();
});
