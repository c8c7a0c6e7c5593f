// Pictures framed in a square on the live screen, in a real browser: a
// photo of 4 x 3 handed over from the page for a pet's avatar shows under
// the square, centred, and "选取" makes the avatar the square of its middle;
// one for a treatment record is dragged and pinched (Ctrl and the wheel)
// under the square first, and the record, sent and shown again from the
// server, holds the part that was framed. Neither is the whole photo
// squashed, which would bring the red bands at its sides into the picture.
// Keeps pictures of the framing, the avatar and the record in out/screen/.
//
// Environment: PEMO_BIN, SANDBOX_BIN, PET_PHOTOS_BIN, PEMO_SOURCE_DIR (set by CTest).
import { join } from "node:path";
import { fail, parseTree, runScreenTest, windowRect } from "./screen_session.mjs";

await runScreenTest("framing browser test", async (session) => {
  const { page, out, screen, tap, tree, treeShows, treeWhen, pictureIsCurrent, centreOf } =
    session;
  const box = await screen.boundingBox();
  const tapView = async (matches) => {
    const at = await centreOf(matches);
    await tap(at.x, at.y);
  };
  const noteIsEmpty = async () => {
    const note = await page.locator("#note").textContent();
    if (note) fail("the page says: " + note);
  };
  // The window's rectangle of the last view on a line that `matches`.
  const rectOf = async (matches) => {
    const text = await tree();
    const raw = text.split("\n");
    const at = raw.findLastIndex(matches);
    if (at < 0) fail(`no view like ${matches} in the tree:\n${text}`);
    return windowRect(parseTree(text), at);
  };
  const handOver = async (name) => {
    await page.locator("#picture:not(.hidden)").waitFor();
    await page.locator("#picture-file").setInputFiles(
      { name, mimeType: "image/png", buffer: await fourByThree() });
    await treeShows("ImageFramingView");
    await noteIsEmpty();
  };

  await session.signIn();
  await session.openChat();
  // The chat's information tab, then the first pet.
  await tap(142, 42);
  await treeShows('"豆豆"');
  await tapView((l) => l.endsWith('"豆豆"'));
  await treeWhen((t) => t.includes("LDPetDetailViewController") && !t.includes("ProgressHUD"),
                 "showed the pet's page");

  // The avatar: the photo from the page, framed in its middle as it comes.
  await tapView((l) => l.endsWith('"头像"'));
  await treeShows("ImagePickerController");
  await handOver("avatar-4x3.png");
  await treeShows('"framing 200,0 1200x1200"');
  for (const text of ['"移动和缩放"', '"取消"', '"选取"']) await treeShows(text);
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "framing-avatar.png") });
  await tapView((l) => l.endsWith('"选取"'));
  await treeWhen((t) => t.includes("LDPetDetailViewController") &&
                        !t.includes("ImagePickerController") && !t.includes("ProgressHUD"),
                 "came back to the pet with the avatar");
  const avatar = await rectOf((l) => /^\s*ImageView \([\d.]+,[\d.]+ 60x60\) "\[image /.test(l));
  await pictureIsCurrent();
  const avatarShot = await screen.screenshot({ path: join(out, "framed-avatar.png") });
  await expectMiddle(avatarShot, avatar, "the avatar");

  // A record: its photo dragged and pinched under the square before it is chosen.
  await tapView((l) => l.endsWith('"诊疗纪录"'));
  await treeWhen((t) => t.includes('"添加记录"'), "showed the records");
  const before = (await tree()).split("\n").filter(isRecordPicture).length;
  await tapView((l) => l.endsWith('"添加记录"'));
  await treeShows("LDAddTreatmentRecordViewController");
  await tapView((l) => l.includes('"[treatment_add]"'));
  await treeShows("ImagePickerController");
  await handOver("record-4x3.png");
  await treeShows('"framing 200,0 1200x1200"');
  // A finger on the photo moves it left; two fingers (Ctrl and the wheel)
  // spread over the square's upper left part: the green quarter fills it.
  await page.mouse.move(box.x + 250, box.y + 330);
  await page.mouse.down();
  // 25 points at 3.2 pixels a point: 80 pixels.
  for (let x = 245; x >= 225; x -= 5) await page.mouse.move(box.x + x, box.y + 330);
  await page.mouse.up();
  await treeShows('"framing 280,0 1200x1200"');
  await page.mouse.move(box.x + 40, box.y + 190);
  await page.keyboard.down("Control");
  for (let i = 0; i < 8; ++i) await page.mouse.wheel(0, -50);
  await page.keyboard.up("Control");
  const framed = await treeWhen((t) => /"framing \d+,\d+ 300x300"/.test(t),
                                "zoomed the photo to the most");
  console.log("record framed as", /"framing [^"]*"/.exec(framed)[0]);
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "framing-record.png") });
  await tapView((l) => l.endsWith('"选取"'));
  await treeWhen((t) => t.includes("LDAddTreatmentRecordViewController") &&
                        !t.includes("ImagePickerController"), "came back to the record");
  await noteIsEmpty();
  // The grid's first place, (335 / 4 - 10) points square.
  const cell = await rectOf((l) => /^\s*ImageView \(0,0 73\.75x73\.75\) "\[image /.test(l));
  await pictureIsCurrent();
  const formShot = await screen.screenshot({ path: join(out, "framed-record-form.png") });
  await expectAll(formShot, cell, "green", "the record's picture before it is sent");

  // Sent, and shown again in the pet's records from the server's copy.
  await tapView((l) => l.endsWith('"提交"'));
  const records = await treeWhen(
    (t) => t.includes("LDPetDetailViewController") &&
           !t.includes("LDAddTreatmentRecordViewController") &&
           t.split("\n").filter(isRecordPicture).length > before,
    "showed the new record's picture");
  const lines = records.split("\n");
  const last = lines.findLastIndex(isRecordPicture);
  const shown = windowRect(parseTree(records), last);
  if (shown.w !== 80 || shown.h !== 80) fail(`the record's picture is ${shown.w} x ${shown.h}`);
  if (!lines[last].includes('"[image 120x120]"'))
    fail(`the record's picture is not the square sent at 120 x 120: ${lines[last]}`);
  await treeWhen((t) => !t.includes("ProgressHUD"), "closed the progress indicator");
  await pictureIsCurrent();
  const recordShot = await screen.screenshot({ path: join(out, "framed-record.png") });
  await expectAll(recordShot, shown, "green", "the record's picture from the server");
  await noteIsEmpty();

  // A picture of a record row's strip (80 x 80 at y 0), once it has arrived.
  function isRecordPicture(l) {
    return /^\s*ImageView \([\d.]+,0 80x80\) "\[image /.test(l);
  }

  // A photo of 1,600 x 1,200 pixels: red bands 200 wide at both sides, and
  // between them a square, green above and yellow below.
  function fourByThree() {
    return page.evaluate(async () => {
      const c = document.createElement("canvas");
      c.width = 1600, c.height = 1200;
      const g = c.getContext("2d");
      g.fillStyle = "#ff0000";
      g.fillRect(0, 0, 1600, 1200);
      g.fillStyle = "#00ff00";
      g.fillRect(200, 0, 1200, 600);
      g.fillStyle = "#ffff00";
      g.fillRect(200, 600, 1200, 600);
      const blob = await new Promise((done) => c.toBlob(done, "image/png"));
      return [...new Uint8Array(await blob.arrayBuffer())];
    }).then((bytes) => Buffer.from(bytes));
  }

  // The colours of a screenshot at points of `rect` (window points), as
  // [r, g, b] of 0 to 255: `at` lists fractions of its width and height.
  async function coloursIn(png, rect, at) {
    const k = png.readUInt32BE(16) / box.width;
    const out = [];
    for (const [fx, fy] of at) {
      const { data } = await session.pixelsOf(png, (rect.x + rect.w * fx) * k,
                                              (rect.y + rect.h * fy) * k, 1, 1);
      out.push(data.slice(0, 3));
    }
    return out;
  }
  function named([r, g, b]) {
    const near = (v, w) => Math.abs(v - w) < 40;
    if (near(r, 0) && near(g, 255) && near(b, 0)) return "green";
    if (near(r, 255) && near(g, 255) && near(b, 0)) return "yellow";
    if (near(r, 255) && near(g, 0) && near(b, 0)) return "red";
    return `rgb(${r}, ${g}, ${b})`;
  }
  // The square of the photo's middle: green above and yellow below right to
  // its left and right edges, where the squashed photo would show red.
  async function expectMiddle(png, rect, what) {
    const at = [[0.05, 0.25], [0.5, 0.25], [0.95, 0.25], [0.05, 0.75], [0.5, 0.75], [0.95, 0.75]];
    const want = ["green", "green", "green", "yellow", "yellow", "yellow"];
    const seen = (await coloursIn(png, rect, at)).map(named);
    if (seen.join() !== want.join())
      fail(`${what} at ${JSON.stringify(rect)} shows ${seen.join(", ")}, not ${want.join(", ")}`);
  }
  async function expectAll(png, rect, colour, what) {
    const at = [[0.05, 0.05], [0.95, 0.05], [0.5, 0.5], [0.05, 0.95], [0.95, 0.95]];
    const seen = (await coloursIn(png, rect, at)).map(named);
    if (seen.some((c) => c !== colour))
      fail(`${what} at ${JSON.stringify(rect)} shows ${seen.join(", ")}, not all ${colour}`);
  }
});
