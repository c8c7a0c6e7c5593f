// Numbers and mail addresses in a chat on the live screen, in a real
// browser: in an owner's chat the doctor sends a landline number and a mail
// address; a tap on the number in its bubble shows the phone's call prompt
// over the chat, and "呼叫" has the phone call it, which the page says
// beside the screen; a tap on the mail address shows the mail sheet naming
// it, and "取消" closes it. Both are seen in the page's picture. Keeps
// pictures of the prompt, the page after the call and the sheet in
// out/screen/.
import { join } from "node:path";
import { fail, kPatience, runScreenTest } from "./screen_session.mjs";

const kNumber = "(010) 6552 1234";
const kAddress = "doctor.li@pemo.cn";

await runScreenTest("links browser test", async (session) => {
  const { page, out, screen, tree, treeShows, treeWhen, pictureIsCurrent, tap, centreOf,
          paste } = session;
  const tapView = async (matches) => {
    const at = await centreOf(matches);
    await tap(at.x, at.y);
    return at;
  };
  // Brightness (0 to 255) of the picture shown at points of the screen.
  const brightness = (png, points) => page.evaluate(async ([b64, points]) => {
    // As a blob: the page's own rules take no pictures from data addresses.
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const img = new Image();
    img.src = URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
    await img.decode();
    URL.revokeObjectURL(img.src);
    const c = document.createElement("canvas");
    c.width = img.naturalWidth, c.height = img.naturalHeight;
    const g = c.getContext("2d");
    g.drawImage(img, 0, 0);
    const sx = c.width / 375, sy = c.height / 667;
    return points.map(([x, y]) => {
      const d = g.getImageData(Math.round(x * sx), Math.round(y * sy), 1, 1).data;
      return 0.3 * d[0] + 0.59 * d[1] + 0.11 * d[2];
    });
  }, [png.toString("base64"), points]);

  await session.signIn();
  // The number and the address, each a message of its own, sent with
  // Return and answered by the owner.
  await session.openChatAndFocus();
  for (const text of [kNumber, kAddress]) {
    await paste(text);
    await treeShows(`"${text}"`);
    await page.keyboard.press("Enter");
    await treeShows(`（您说：${text}）`);
  }
  await pictureIsCurrent();
  const before = await screen.screenshot();

  // The number: the call prompt over the chat, the screen dimmed around it.
  await tapView((l) => /^\s*QVAttributedLabel /.test(l) && l.endsWith(`"${kNumber}"`));
  const prompt = await treeWhen((t) => t.includes('"呼叫"'), "showed the call prompt");
  const alert = prompt.split("\n").findIndex((l) => /^\s*Alert /.test(l));
  if (alert < 0) fail("no alert on the screen:\n" + prompt);
  for (const shown of [`"${kNumber}"`, '"取消"']) {
    if (!prompt.split("\n").slice(alert).some((l) => l.endsWith(shown))) {
      fail(`the call prompt shows no ${shown}:\n${prompt}`);
    }
  }
  await pictureIsCurrent();
  const call = await screen.screenshot({ path: join(out, "call-prompt.png") });
  // The prompt's box in the middle is white; the keyboard below it is dimmed.
  const [box, keysNow] = await brightness(call, [[187, 345], [187, 640]]);
  const [keysBefore] = await brightness(before, [[187, 640]]);
  if (!(box > 245)) fail(`the middle of the picture is ${box}, not the prompt's white`);
  if (!(keysNow < keysBefore - 40)) {
    fail(`the keyboard is ${keysNow} under the prompt, ${keysBefore} before: not dimmed`);
  }

  // "呼叫": the prompt goes, and the page says beside the screen that the
  // phone called the number.
  await tapView((l) => l.endsWith('"呼叫"'));
  await treeWhen((t) => !t.includes('"呼叫"'), "closed the call prompt");
  await page.waitForFunction((n) => document.getElementById("call-number").textContent === n &&
                                    !document.getElementById("call").classList.contains("hidden"),
                             kNumber, { timeout: kPatience })
    .catch(() => page.locator("#side").textContent().then((t) =>
      fail("the page never said the phone called the number:\n" + t)));
  await page.screenshot({ path: join(out, "call-placed-page.png") });

  // The mail address: the mail sheet naming it over the chat, no web page.
  await tapView((l) => /^\s*QVAttributedLabel /.test(l) && l.endsWith(`"${kAddress}"`));
  const sheet = await treeWhen((t) => t.includes("MailSheet"), "showed the mail sheet");
  const lines = sheet.split("\n");
  const at = lines.findIndex((l) => /^\s*MailSheet /.test(l));
  if (!lines.slice(at).some((l) => l.endsWith(`"${kAddress}"`))) {
    fail("the mail sheet does not name the address:\n" + sheet);
  }
  if (sheet.includes("QVPublicServiceWebViewController")) fail("a web page opened:\n" + sheet);
  await pictureIsCurrent();
  const mail = await screen.screenshot({ path: join(out, "mail-sheet.png") });
  // The sheet's card is white from under the status bar down, over the
  // keyboard too; above it, dimmed.
  const [card, top] = await brightness(mail, [[187, 400], [187, 20]]);
  const [topBefore] = await brightness(before, [[187, 20]]);
  if (!(card > 245)) fail(`the middle of the picture is ${card}, not the sheet's white`);
  if (!(top < topBefore - 40)) fail(`the top is ${top} over the sheet, ${topBefore} before`);
  await tapView((l) => /^\s*Button /.test(l) && l.endsWith('"取消"'));
  const back = await treeWhen((t) => !t.includes("MailSheet"), "closed the mail sheet");
  if (!back.includes("LDConversationViewController")) fail("the chat is gone:\n" + back);
});
