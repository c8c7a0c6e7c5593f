// Touches as they happen and long pastes on the live screen, in a real
// browser: in an owner's chat the doctor sends a text, a long press on it
// opens the edit menu as a bar of its own size by the row and a tap
// elsewhere closes it with the message still there; holding "按住 说话" for
// two seconds shows the recording overlay, moving up shows its cancel
// panel, moving back and letting go sends a voice message that the owner
// receives; a paste of 20,000 characters arrives whole and in order. Keeps
// pictures of the menu, the overlay and its cancel panel in out/screen/.
import { join } from "node:path";
import { fail, kPatience, runScreenTest } from "./screen_session.mjs";

await runScreenTest("live browser test", async (session) => {
  const { page, out, screen, tree, treeShows, pictureIsCurrent, tap, sandboxSays } = session;
  const treeLacks = (text, timeout = kPatience) =>
    page.waitForFunction((t) => !document.getElementById("tree").textContent.includes(t), text,
                         { timeout }).catch(() => tree().then((t) =>
                           fail(`the view tree kept showing "${text}":\n${t}`)));
  const box = await screen.boundingBox();
  const finger = (x, y) => page.mouse.move(box.x + x, box.y + y);
  const noteIsEmpty = async () => {
    const note = await page.locator("#note").textContent();
    if (note) fail("the page says: " + note);
  };

  await session.signIn();
  // A text to press on in an owner's chat: typed, sent with Return,
  // answered by the owner.
  await session.openChatAndFocus();
  await page.keyboard.type("hi");
  await treeShows('"hi"');
  await page.keyboard.press("Enter");
  const doctor = (await sandboxSays(/^heard \S+ 1 hi$/, "that the owner heard the text"))
    .split(" ")[1];
  await treeShows("（您说：hi）");

  // A long press on the doctor's message: the menu, a bar of its own size
  // by the row; a tap elsewhere closes it, and the message stays.
  // A tap on the list below its rows puts the keyboard away.
  await tap(187, 380);
  await treeLacks("Keyboard (0,451 375x216)");
  await pictureIsCurrent();
  const row = await bubbleOf("hi");
  await finger(row.x, row.y);
  await page.mouse.down();
  await treeShows('"复制"');
  await page.mouse.up();
  // The bar: the view around the first item.
  const lines = (await tree()).split("\n");
  const item = lines.findIndex((l) => l.endsWith('"复制"'));
  const indent = (l) => l.length - l.trimStart().length;
  let bar = item;
  while (bar > 0 && indent(lines[bar]) >= indent(lines[item])) --bar;
  const size = / ([\d.]+)x([\d.]+)\)/.exec(lines[bar]);
  if (!size) fail("no menu bar in the tree:\n" + lines.join("\n"));
  const [width, height] = [Number(size[1]), Number(size[2])];
  if (width >= 375 || height >= 100) fail(`the menu covers ${width}x${height} points`);
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "edit-menu.png") });
  await tap(187, row.y < 333 ? row.y + 150 : row.y - 150);
  await treeLacks('"复制"');
  await treeShows('"hi"');
  await noteIsEmpty();

  // Hold-to-talk: the switch button at the bar's left turns it to "按住 说话".
  await tap(25, 642);
  await treeShows('"按住 说话"');
  await pictureIsCurrent();
  const talk = { x: 150, y: 642 };
  await finger(talk.x, talk.y);
  await page.mouse.down();
  await treeShows("QVVoiceCaptureControl");
  await treeShows('"手指上滑，取消发送"');
  // Held for two seconds: the gesture itself.
  await page.waitForTimeout(2000);
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "voice-overlay.png") });
  // Up, off the button: the cancel panel; back on it: recording on.
  await finger(talk.x, talk.y - 60);
  await finger(talk.x, talk.y - 160);
  await treeShows('"松开手指，取消发送"');
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "voice-cancel.png") });
  await finger(talk.x, talk.y);
  await treeLacks('"松开手指，取消发送"');
  await page.mouse.up();
  await treeLacks("QVVoiceCaptureControl");
  await sandboxSays(new RegExp(`^heard ${doctor} 1 -$`), "that the owner heard the voice");
  await noteIsEmpty();

  // A paste of 20,000 characters, Chinese and digits, into the input bar's
  // text view: it arrives whole, in order.
  await tap(25, 642);
  await treeLacks('"按住 说话"');
  await tap(150, 642);
  await treeShows("Keyboard (0,451 375x216)");
  let text = "";
  for (let i = 0; text.length < 20000; ++i) text += `宠物${i}。`;
  text = text.slice(0, 20000);
  await session.paste(text);
  await treeShows(`"${text}"`);
  await noteIsEmpty();

  // The middle of the view that shows `text`, in the window.
  function bubbleOf(text) {
    return session.centreOf((l) => l.endsWith(`"${text}"`));
  }
});
