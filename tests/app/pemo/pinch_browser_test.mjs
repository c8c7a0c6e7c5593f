// A pinch on the live screen, in a real browser: in an owner's chat the
// doctor takes a photo of fine stripes (the camera's picture given on the
// page), opens it in the image preview, and pinches with Ctrl and the wheel
// as a trackpad does: the preview zooms, and the picture shows the stripes
// that the picture at the screen's size had no pixels for. A pinch back
// returns the preview to where it began; a drag with Shift held pinches as
// well. Keeps pictures of the preview before and after in out/screen/.
import { join } from "node:path";
import { fail, runScreenTest } from "./screen_session.mjs";

// The page ends a pinch of the wheel once its steps pause this long (ms).
const kWheelPause = 250;

await runScreenTest("pinch browser test", async (session) => {
  const { page, out, screen, tree, treeShows, pictureIsCurrent, pictureWhen, tap, centreOf } =
    session;
  const box = await screen.boundingBox();
  const noteIsEmpty = async () => {
    const note = await page.locator("#note").textContent();
    if (note) fail("the page says: " + note);
  };

  await session.signIn();
  await session.openChat();

  // The camera: the input bar's + button, then the plug-in board's "拍摄"
  // (the board waits below the screen until it has risen).
  await tap(350, 642);
  await treeShows("QVPluginBoardView (0,477 375x190)");
  await pictureIsCurrent();
  const camera = await centreOf((l) => l.endsWith('"拍摄"'));
  await tap(camera.x, camera.y);
  await page.locator("#picture:not(.hidden)").waitFor();
  await page.locator("#picture-file").setInputFiles(
    { name: "stripes.png", mimeType: "image/png", buffer: await stripes() });
  await page.locator("#picture.hidden").waitFor({ state: "attached" });
  await treeShows("QVImageMessageCell");
  await noteIsEmpty();

  // The preview of the photo just sent: its row's picture, tapped.
  await pictureIsCurrent();
  // The picture of the newest image row.
  const lines = (await tree()).split("\n");
  const cell = lines.findLastIndex((l) => l.includes("QVImageMessageCell"));
  // (a picture of its own, wider than a portrait).
  const row = await centreOf((l) => {
    const m = /^ *\w*ImageView \([-\d.]+,[-\d.]+ ([\d.]+)x[\d.]+\) "\[image /.exec(l);
    return m && Number(m[1]) > 60;
  }, cell);
  await tap(row.x, row.y);
  await treeShows("QVImagePreviewController");
  await treeShows("ZoomScrollView (0,0 375x667)");
  // The picture fitted to the screen: 375 points wide (held at 375 x 281
  // pixels, the screen's).
  await treeShows("      ImageView (0,193 375x281)");
  const fitted = "ImageView (0,193 375x281)";
  await pictureIsCurrent();
  const before = await screen.screenshot({ path: join(out, "preview-before-pinch.png") });
  const sharpBefore = await sharpness(before);

  // Ctrl and the wheel, over the middle of the picture: spread to the most.
  await page.mouse.move(box.x + 187, box.y + 333);
  await page.keyboard.down("Control");
  for (let i = 0; i < 8; ++i) await page.mouse.wheel(0, -50);
  await page.keyboard.up("Control");
  await treeShows("ImageView (0,0 3750x2810)");
  // Drawn from the file's own pixels once the fingers are lifted (a decode
  // off the main thread, which may wait its turn for the shared budget).
  let sharpAfter = 0;
  await pictureWhen(async (png) => {
    sharpAfter = await sharpness(png);
    return sharpAfter >= 4 * sharpBefore + 10;
  }, () => `showed more detail: ${sharpAfter} against ${sharpBefore} before the pinch`);
  await screen.screenshot({ path: join(out, "preview-pinched.png") });
  console.log(`stripes' contrast between neighbouring points: ${sharpBefore.toFixed(1)} ` +
              `before the pinch, ${sharpAfter.toFixed(1)} after it`);
  await noteIsEmpty();

  // A pinch back, past the least: where it began.
  await page.keyboard.down("Control");
  for (let i = 0; i < 8; ++i) await page.mouse.wheel(0, 50);
  await page.keyboard.up("Control");
  await treeShows(fitted);
  await pictureWhen((png) => png.equals(before), "came back to the one it began as");

  // A drag with Shift held, up from the middle: two fingers spreading. It
  // begins at once after a turn of the wheel sideways with Ctrl held (a
  // pinch that spreads nothing), and the fingers rest a moment longer than
  // that pinch's pause: the drag's pinch is its own to the end.
  await page.mouse.move(box.x + 187, box.y + 333);
  await page.keyboard.down("Control");
  await page.mouse.wheel(-50, 0);
  await page.keyboard.up("Control");
  await page.keyboard.down("Shift");
  await page.mouse.down();
  for (let y = 333; y >= 263; y -= 10) {
    await page.mouse.move(box.x + 187, box.y + y);
    if (y === 323) await page.waitForTimeout(2 * kWheelPause);
  }
  await page.mouse.up();
  await page.keyboard.up("Shift");
  // e^(70 / 100): about twice.
  await treeShows("755.");
  await noteIsEmpty();

  // A photo of 2,000 x 1,500 pixels: black and white stripes two pixels
  // wide, finer than the picture at the screen's 375 points can hold, under
  // a few coloured shapes.
  function stripes() {
    return page.evaluate(async () => {
      const c = document.createElement("canvas");
      c.width = 2000, c.height = 1500;
      const g = c.getContext("2d");
      g.fillStyle = "#fff";
      g.fillRect(0, 0, 2000, 1500);
      g.fillStyle = "#000";
      for (let x = 0; x < 2000; x += 4) g.fillRect(x, 0, 2, 1500);
      g.fillStyle = "rgba(230, 120, 40, 0.5)";
      g.fillRect(100, 100, 500, 300);
      g.fillStyle = "rgba(40, 120, 230, 0.5)";
      g.fillRect(1400, 1100, 500, 300);
      const blob = await new Promise((done) => c.toBlob(done, "image/png"));
      return [...new Uint8Array(await blob.arrayBuffer())];
    }).then((bytes) => Buffer.from(bytes));
  }

  // The mean difference of brightness between horizontal neighbours in the
  // middle of a screenshot (0 to 255): stripes the picture shows make it
  // high, a grey the picture was left with makes it low.
  async function sharpness(png) {
    // The PNG's own width and height, from its header.
    const W = png.readUInt32BE(16), H = png.readUInt32BE(20);
    const w = Math.round(W * 0.4), h = Math.round(H * 0.1);
    const { width, height, data: d } = await session.pixelsOf(
      png, Math.round((W - w) / 2), Math.round((H - h) / 2), w, h);
    const lum = (i) => 0.3 * d[i] + 0.59 * d[i + 1] + 0.11 * d[i + 2];
    let sum = 0, n = 0;
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x + 1 < width; ++x) {
        const i = (y * width + x) * 4;
        sum += Math.abs(lum(i + 4) - lum(i)), ++n;
      }
    }
    return sum / n;
  }
});
