// The live screen in a real browser: starts the sandbox's stand-ins and
// `pemo --screen 0`, then drives Debian's chromium (headless) as a person
// would: signs the demo doctor in, opens the owners tab, opens an owner and
// pulls the list to refresh. A request from another origin, or without the
// token of the printed address, must be refused.
// Prints how long a tap takes from the click to the new picture, and keeps a
// picture of the page in out/screen/.
//
// Environment: PEMO_BIN, SANDBOX_BIN, PEMO_SOURCE_DIR (set by CTest).
import { spawn } from "node:child_process";
import http from "node:http";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const source = process.env.PEMO_SOURCE_DIR;
const work = mkdtempSync(join(tmpdir(), "pemo-screen-"));
const out = join(source, "out", "screen");
mkdirSync(out, { recursive: true });
const children = [];
let browser;

function fail(message) {
  throw new Error(message);
}

// Starts a program and answers the first line of its output that `pick`
// turns into a value.
function start(program, args, env, pick, what) {
  const child = spawn(program, args, { env: { ...process.env, ...env },
                                       stdio: ["ignore", "pipe", "pipe"] });
  children.push(child);
  let log = "";
  child.stderr.on("data", (d) => { log = (log + d).slice(-4000); });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const v = pick(line);
      if (v !== undefined) resolve(v);
    });
    child.on("exit", (code) => reject(new Error(`${what} ended (${code}):\n${log}`)));
  });
}

async function main() {
  mkdirSync(join(work, "sandbox")), mkdirSync(join(work, "app"));
  const services = await start(process.env.SANDBOX_BIN, [], { PEMO_HOME: join(work, "sandbox") },
                               (line) => (line.startsWith("{") ? line : undefined), "the sandbox");
  const address = await start(process.env.PEMO_BIN, ["--screen", "0"], {
    PEMO_HOME: join(work, "app"), PEMO_SERVICES: services,
    PEMO_RESOURCES: join(source, "resources"),
  }, (line) => (line.startsWith("screen: ") ? line.slice(8) : undefined), "pemo");
  if (!/^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32}$/.test(address)) {
    fail("pemo serves on " + address);
  }
  // Every request of the page carries the address's token; one without it is refused.
  const base = new URL(address);
  const at = (path) => base.origin + "/" + path + base.search;

  const context = await chromium.launchPersistentContext(join(work, "browser"), {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    viewport: { width: 1000, height: 760 },
  });
  browser = context;
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto(address);
  const screen = page.locator("#screen");
  const tree = () => page.locator("#tree").textContent();
  const treeShows = (text, timeout = 20000) =>
    page.waitForFunction((t) => document.getElementById("tree").textContent.includes(t), text,
                         { timeout }).catch(() => tree().then((t) =>
                           fail(`the view tree never showed "${text}":\n${t}`)));
  // The picture shown is the one of the screen's latest change.
  const pictureIsCurrent = () => page.waitForFunction(
    () => window.pemo.version > 0 && window.pemo.version === window.pemo.latest);
  const tap = (x, y) => screen.click({ position: { x, y } });

  await treeShows("LDLoginViewController");
  await pictureIsCurrent();
  const signIn = await screen.screenshot();

  // The sign-in screen: fields at 145 and 195 points, the button at 260.
  await tap(187, 145);
  await page.keyboard.type("13800138000");
  await tap(187, 195);
  await page.keyboard.type("pemo2024");
  await treeShows('"13800138000"');
  await tap(187, 260);
  await treeShows("LDTabBarController");

  // The owners tab: its rows in the view tree and in the picture.
  await tap(140, 642);
  for (const owner of ["张伟", "王芳", "刘洋", "陈静", "赵磊"]) await treeShows(`"${owner}"`);
  await page.waitForFunction(
    () => !document.getElementById("tree").textContent.includes("ProgressHUD"));
  await pictureIsCurrent();
  const owners = await screen.screenshot({ path: join(out, "owners-screen.png") });
  if (owners.equals(signIn)) fail("the picture did not change from the sign-in screen");
  const natural = await screen.evaluate((img) => [img.naturalWidth, img.naturalHeight]);
  if (natural[0] !== 750 || natural[1] !== 1334) fail("picture size " + natural);
  await page.screenshot({ path: join(out, "page.png") });

  // Tap timing: switching between two tabs changes the picture every time.
  await page.evaluate(() => { window.pemo.taps = []; });
  for (let i = 0; i < 12; ++i) {
    const before = await page.evaluate(() => window.pemo.taps.length);
    await tap(i % 2 === 0 ? 47 : 140, 642);
    await page.waitForFunction((n) => window.pemo.taps.length > n, before);
  }
  const taps = (await page.evaluate(() => window.pemo.taps)).sort((a, b) => a - b);
  const median = (taps[5] + taps[6]) / 2;
  console.log(`tap to new picture: median ${median.toFixed(1)} ms over ${taps.length} taps ` +
              `(min ${taps[0].toFixed(1)}, max ${taps[taps.length - 1].toFixed(1)})`);
  await treeShows('"宠物 (selected)"');

  // Open an owner by a click on the first row: its chat screen, titled with the name.
  await tap(200, 94);
  await treeShows("LDConversationViewController");
  await treeShows('Label (169.5,11 36x22) "张伟"');
  await tap(25, 42);
  await treeShows("LDPetViewController");

  // Pull the list down past the header's edge and let go: it reloads.
  await page.mouse.move(0, 0);
  const box = await screen.boundingBox();
  await page.mouse.move(box.x + 187, box.y + 150);
  await page.mouse.down();
  await page.mouse.move(box.x + 187, box.y + 200, { steps: 5 });
  await page.mouse.move(box.x + 187, box.y + 260, { steps: 5 });
  await page.mouse.up();
  await treeShows("载入中...");
  await page.screenshot({ path: join(out, "refreshing.png") });
  await treeShows('"下拉可以刷新..."');

  // Another origin, and another host name, are refused.
  const port = new URL(address).port;
  // A page of no origin of ours (about:blank) asks as a foreign page would.
  const other = await context.newPage();
  await other.goto("about:blank");
  const fromOther = await other.evaluate(async (url) => {
    try {
      const r = await fetch(url, { method: "POST", mode: "no-cors",
                                   body: '{"type":"background"}' });
      return r.type;
    } catch (e) {
      return "failed";
    }
  }, at("input"));
  await other.close();
  const plain = await fetch(at("input"), { method: "POST", body: '{"type":"background"}',
                                           headers: { Origin: "http://localhost:1" } });
  if (plain.status !== 403) fail("a foreign origin got " + plain.status);
  // A name that resolves here but is not the page's (DNS rebinding).
  const host = await new Promise((resolve, reject) => {
    http.get({ host: "127.0.0.1", port, path: "/state" + base.search,
               headers: { Host: "evil.example" } },
             (r) => { r.resume(); resolve(r.statusCode); }).on("error", reject);
  });
  if (host !== 403) fail("a foreign host got " + host);
  const tokenless = await fetch(base.origin + "/state");
  if (tokenless.status !== 403) fail("a request without the token got " + tokenless.status);
  const state = await (await fetch(at("state"))).json();
  if (state.application !== "active") {
    fail(`a refused request moved the application (${state.application}, ${fromOther})`);
  }
  console.log("screen browser test: passed");
}

let status = 0;
try {
  await main();
} catch (e) {
  console.error("screen browser test: FAILED:", e.message);
  status = 1;
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const c of children) c.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
process.exit(status);
