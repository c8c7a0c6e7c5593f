// A long text read by scrolling, in a real browser: in an owner's chat the
// doctor pastes and sends a text of 20,000 characters; its row holds all of
// it, and dragging the list brings the row's first line and then its last
// one into view. Keeps pictures of the start, the end and the row's last
// line in out/screen/.
import { join } from "node:path";
import { fail, parseTree, runScreenTest, windowRect } from "./screen_session.mjs";

await runScreenTest("long text browser test", async (session) => {
  const { page, out, screen, tree, treeShows, pictureIsCurrent, tap, sandboxSays } = session;
  const box = await screen.boundingBox();

  await session.signIn();
  await session.openChatAndFocus();
  let text = "";
  for (let i = 0; text.length < 20000; ++i) text += `宠物${i}。`;
  text = text.slice(0, 19995) + "最后一句话";
  await session.paste(text);
  await treeShows(`"${text}"`);
  await page.keyboard.press("Enter");
  await sandboxSays(/^heard \S+ 1 宠物0。宠物1。/, "that the owner heard the text");
  // The owner answers with the text; the list keeps to that newest row.
  await treeShows("（您说：宠物0。");
  // The keyboard goes away with a tap on the list.
  await tap(187, 300);
  await treeShows("LDConversationViewController");

  // Where the list shows on the screen and where the row's label lies
  // (none while the row is out of view).
  async function place() {
    const lines = parseTree(await tree());
    const list = lines.findIndex((l) => l && l.kind === "CollectionView");
    if (list < 0) fail("no list in the tree:\n" + (await tree()).slice(0, 4000));
    const shown = windowRect(lines, list);
    const out = { listTop: shown.y, listBottom: shown.y + shown.h };
    const at = lines.findIndex((l) => l && l.text === text);
    if (at >= 0) {
      const r = windowRect(lines, at);
      out.top = r.y;
      out.bottom = r.y + r.h;
    }
    return out;
  }
  // A slow drag of the list by most of its height (down shows what lies
  // above), held still before letting go so that the list does not fling.
  async function drag(down, p) {
    const span = p.listBottom - p.listTop - 40;
    const x = box.x + 300;
    const y0 = box.y + (down ? p.listTop + 20 : p.listBottom - 20);
    await page.mouse.move(x, y0);
    await page.mouse.down();
    await page.mouse.move(x, y0 + (down ? span : -span), { steps: 12 });
    await pictureIsCurrent();
    await page.mouse.up();
    await pictureIsCurrent();
  }

  // Up to the row's first line...
  let p = await place();
  for (let i = 0; !(p.top >= p.listTop) && i < 600; ++i) {
    await drag(true, p);
    p = await place();
  }
  if (!(p.top >= p.listTop)) fail(`the row's top stays at ${p.top}, above the list at ${p.listTop}`);
  await screen.screenshot({ path: join(out, "long-text-start.png") });
  // ...then down, most of the list at a time, to its last character.
  const height = p.bottom - p.top;
  if (height < 20000) fail(`the row is only ${height} points high`);
  for (let i = 0; p.bottom > p.listBottom && i < 600; ++i) {
    await drag(false, p);
    p = await place();
  }
  if (p.bottom === undefined || p.bottom > p.listBottom) {
    fail(`the row's end stays at ${p.bottom}, below the list's at ${p.listBottom}`);
  }
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "long-text-end.png") });
  // The row's last line, for looking at.
  await screen.screenshot({ path: join(out, "long-text-last-line.png"),
                            clip: { x: 0, y: Math.max(p.bottom - 60, 0), width: 375, height: 60 } });
});
