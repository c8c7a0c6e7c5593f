// A long text read by scrolling, in a real browser: in an owner's chat the
// doctor pastes and sends a text of 20,000 characters; its row holds all of
// it, and dragging the list brings the row's first line and then its last
// one into view. Keeps pictures of the start, the end and the row with its
// last character in out/screen/.
import { join } from "node:path";
import { fail, runScreenTest } from "./screen_session.mjs";

await runScreenTest("long text browser test", async (session) => {
  const { page, out, screen, tree, treeShows, pictureIsCurrent, tap, sandboxSays } = session;
  const box = await screen.boundingBox();

  await session.signIn();
  await session.openChatAndFocus();
  let text = "";
  for (let i = 0; text.length < 20000; ++i) text += `宠物${i}。`;
  text = text.slice(0, 19995) + "最后一句话";
  await session.paste(text);
  await treeShows(`"${text}"`, 120000);
  await page.keyboard.press("Enter");
  await sandboxSays(/^heard \S+ 1 宠物0。宠物1。/, "that the owner heard the text", 120000);
  // The owner answers with the text; the list keeps to that newest row.
  await treeShows("（您说：宠物0。", 120000);
  // The keyboard goes away with a tap on the list.
  await tap(187, 300);
  await treeShows("LDConversationViewController");

  // Where the row's label lies on the screen and where the list shows: the
  // tree's frames are each in their parent's, a list's rows in its content,
  // which it shows from its offset.
  async function place() {
    const lines = (await tree()).split("\n");
    const parsed = lines.map((l) =>
      /^( *)(\w+)[^(]*\((-?[\d.]+),(-?[\d.]+) ([\d.]+)x([\d.]+)\)(?: "offset (-?[\d.]+),(-?[\d.]+))?/
        .exec(l));
    const at = lines.findIndex((l) => l.endsWith(`"${text}"`));
    if (at < 0 || !parsed[at]) fail("no row holds the whole text:\n" + lines.join("\n").slice(0, 4000));
    const depthOf = (i) => parsed[i][1].length;
    let y = 0, list;
    let depth = Infinity;
    for (let i = at; i >= 0; --i) {
      if (!parsed[i] || depthOf(i) >= depth) continue;
      depth = depthOf(i);
      y += Number(parsed[i][4]);
      if (i !== at && parsed[i][7] !== undefined) {
        y -= Number(parsed[i][8]);
        if (/CollectionView/.test(parsed[i][2])) list = { index: i };
      }
    }
    if (!list) fail("the row is in no list");
    // The list's own place on the screen.
    let top = 0;
    depth = Infinity;
    for (let i = list.index; i >= 0; --i) {
      if (!parsed[i] || depthOf(i) >= depth) continue;
      depth = depthOf(i);
      top += Number(parsed[i][4]);
      if (i !== list.index && parsed[i][7] !== undefined) top -= Number(parsed[i][8]);
    }
    const height = Number(parsed[list.index][6]);
    return { top: y, bottom: y + Number(parsed[at][6]), listTop: top, listBottom: top + height };
  }
  // A slow drag of the list by `dy` points (down shows what lies above),
  // held still before letting go so that the list does not fling on.
  async function drag(dy) {
    const x = box.x + 300, y0 = box.y + (dy > 0 ? 110 : 610);
    await page.mouse.move(x, y0);
    await page.mouse.down();
    await page.mouse.move(x, y0 + dy, { steps: 12 });
    await pictureIsCurrent();
    await page.mouse.up();
    await pictureIsCurrent();
  }

  // Up to the row's first line...
  let p = await place();
  for (let i = 0; p.top < p.listTop && i < 400; ++i) {
    await drag(480);
    p = await place();
  }
  if (p.top < p.listTop) fail(`the row's top stays at ${p.top}, above the list at ${p.listTop}`);
  await screen.screenshot({ path: join(out, "long-text-start.png") });
  // ...then down, most of a screen at a time, to its last character.
  const height = p.bottom - p.top;
  if (height < 20000) fail(`the row is only ${height} points high`);
  for (let i = 0; p.bottom > p.listBottom && i < 600; ++i) {
    await drag(-480);
    p = await place();
  }
  if (p.bottom > p.listBottom) fail(`the row's end stays at ${p.bottom}, below ${p.listBottom}`);
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "long-text-end.png") });
  // The last line has ink: its characters are drawn.
  const shot = await screen.screenshot({
    clip: { x: box.x + 20, y: box.y + Math.max(p.bottom - 30, 0), width: 250, height: 28 } });
  const dark = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = "data:image/png;base64," + b64;
    await img.decode();
    const c = document.createElement("canvas");
    c.width = img.width, c.height = img.height;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 200) ++n;
    return n;
  }, shot.toString("base64"));
  if (dark < 30) fail(`the last line looks empty (${dark} dark pixels)`);
});
