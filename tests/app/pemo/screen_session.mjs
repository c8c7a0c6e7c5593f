// What the browser tests of the live screen share: the sandbox's stand-ins
// and `pemo --screen 0` started in a scratch home, Debian's chromium
// (headless, driven by playwright-core) on pemo's page, the steps a person
// takes on it, and the clean-up.
//
// Environment: PEMO_BIN, SANDBOX_BIN, PET_PHOTOS_BIN, PEMO_SOURCE_DIR (set
// by CTest).
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

export function fail(message) {
  throw new Error(message);
}

// How long a wait for the screen to show something may take (ms). A loaded
// machine with two cores, running the program and its peers under the
// sanitizers beside other tests, may take many seconds over what takes
// well under one on an idle one; only a real hang runs out of this.
export const kPatience = 180000;

// The view tree as lines: depth, kind, frame in the parent, text, and for
// a scroll view its offset (a table writes its vertical offset alone) and,
// where written, its content size.
export function parseTree(text) {
  const num = "(-?[\\d.]+(?:e[-+]\\d+)?)";
  const line = new RegExp(`^( *)(\\w+)[^(]*\\(${num},${num} ${num}x${num}\\)(?: "(.*)")?$`);
  const scroll = new RegExp(
    `^(?:\\d+ sections, (?:\\d+ rows, )?)?offset ${num}(?:,${num})?(?: content ${num}x${num})?$`);
  return text.split("\n").map((l) => {
    const m = line.exec(l);
    if (!m) return null;
    const s = m[7] && scroll.exec(m[7]);
    return { depth: m[1].length / 2, kind: m[2], x: +m[3], y: +m[4], w: +m[5], h: +m[6],
             text: m[7] ?? "",
             offset: s ? (s[2] === undefined ? { x: 0, y: +s[1] } : { x: +s[1], y: +s[2] }) : null,
             content: s && s[3] !== undefined ? { w: +s[3], h: +s[4] } : null };
  });
}

// Where line `i` lies in the window: its frame moved by every ancestor's
// frame and less every ancestor's scroll offset.
export function windowRect(lines, i) {
  let { x, y, depth } = lines[i];
  for (let j = i - 1; j >= 0 && depth > 0; --j) {
    const a = lines[j];
    if (!a || a.depth >= depth) continue;
    depth = a.depth;
    x += a.x - (a.offset ? a.offset.x : 0);
    y += a.y - (a.offset ? a.offset.y : 0);
  }
  return { x, y, w: lines[i].w, h: lines[i].h };
}

// The lines right under line `i`, as indexes.
export function childrenOf(lines, i) {
  const out = [];
  for (let j = i + 1; j < lines.length && lines[j] && lines[j].depth > lines[i].depth; ++j) {
    if (lines[j].depth === lines[i].depth + 1) out.push(j);
  }
  return out;
}

// Starts a program (kept in `children` to be ended at the close) and
// answers the first line of its output that `pick` turns into a value.
function start(children, program, args, env, pick, what) {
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

// Waits, as promised, for a line of `stream` that `pattern` matches (one
// seen before counts too); the line, or a failure naming `what` after
// `timeout` ms.
function lineWatcher(stream) {
  const lines = [];
  const waiters = new Set();
  createInterface({ input: stream }).on("line", (line) => {
    lines.push(line);
    for (const w of [...waiters]) w();
  });
  return (pattern, what, timeout = kPatience) => new Promise((resolve, reject) => {
    const check = () => {
      const line = lines.find((l) => pattern.test(l));
      if (line === undefined) return;
      waiters.delete(check), clearTimeout(timer), resolve(line);
    };
    const timer = setTimeout(() => {
      waiters.delete(check);
      reject(new Error(`the sandbox never said ${what}`));
    }, timeout);
    waiters.add(check);
    check();
  });
}

// Runs `body(session)` and ends the process with its outcome. The session:
// the address pemo printed, the browser context and its page, `out` (the
// folder for pictures, out/screen/ of the checkout), `sandboxSays` (waits
// for a line of the sandbox's log, where the demo owners report what they
// heard) and the helpers below. With `asRun`, the phone holds what
// scripts/run gives it: the drawn pet photos in the album "宠物" and the
// demo's address book.
export async function runScreenTest(name, body, { asRun = false } = {}) {
  const source = process.env.PEMO_SOURCE_DIR;
  const work = mkdtempSync(join(tmpdir(), "pemo-screen-"));
  const out = join(source, "out", "screen");
  mkdirSync(out, { recursive: true });
  const children = [];
  let context;
  let status = 0;
  try {
    mkdirSync(join(work, "sandbox")), mkdirSync(join(work, "app"));
    const services = await start(children, process.env.SANDBOX_BIN, [],
                                 { PEMO_HOME: join(work, "sandbox") },
                                 (line) => (line.startsWith("{") ? line : undefined),
                                 "the sandbox");
    const sandboxSays = lineWatcher(children[0].stderr);
    const phone = {};
    if (asRun) {
      const album = join(work, "photos", "宠物");
      const drawn = spawnSync(process.env.PET_PHOTOS_BIN, [album], { encoding: "utf8" });
      if (drawn.status !== 0) fail(`the pet photos were not drawn: ${drawn.stderr}`);
      phone.PEMO_PHOTOS = join(work, "photos");
      phone.PEMO_CONTACTS = join(source, "app", "demo", "contacts.json");
    }
    const address = await start(children, process.env.PEMO_BIN, ["--screen", "0"], {
      PEMO_HOME: join(work, "app"), PEMO_SERVICES: services,
      PEMO_RESOURCES: join(source, "resources"), ...phone,
    }, (line) => (line.startsWith("screen: ") ? line.slice(8) : undefined), "pemo");
    context = await chromium.launchPersistentContext(join(work, "browser"), {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync"],
      viewport: { width: 1000, height: 760 },
    });
    // Every wait of the page's own (a locator, a function) is as patient.
    context.setDefaultTimeout(kPatience);
    const page = context.pages()[0] ?? await context.newPage();
    await page.goto(address);
    await body({ address, context, page, out, sandboxSays, ...helpers(page) });
    console.log(`${name}: passed`);
  } catch (e) {
    console.error(`${name}: FAILED:`, e.message);
    status = 1;
  } finally {
    if (context) await context.close().catch(() => {});
    // The programs write their homes until they are gone: wait for that.
    await Promise.all(children.map((c) => new Promise((resolve) => {
      if (c.exitCode !== null || c.signalCode !== null) return resolve();
      c.once("exit", resolve);
      c.kill("SIGTERM");
    })));
    rmSync(work, { recursive: true, force: true });
  }
  process.exit(status);
}

function helpers(page) {
  const screen = page.locator("#screen");
  // The view tree as it is now, asked of the program; the page's own copy
  // (what treeShows waits on) is brought up to date a few times a second.
  const tree = () => page.evaluate(() => window.pemo.readTree());
  const treeShows = (text, timeout = kPatience) =>
    page.waitForFunction((t) => document.getElementById("tree").textContent.includes(t), text,
                         { timeout }).catch(() => tree().then((t) =>
                           fail(`the view tree never showed "${text}":\n${t}`)));
  // The picture shown is the one of the screen's latest change.
  const pictureIsCurrent = () => page.waitForFunction(
    () => window.pemo.version > 0 && window.pemo.version === window.pemo.latest);
  const tap = (x, y) => screen.click({ position: { x, y } });
  // The demo doctor signs in on the sign-in screen: fields at 145 and 195
  // points, the button at 260.
  const signIn = async () => {
    await treeShows("LDLoginViewController");
    await tap(187, 145);
    await page.keyboard.type("13800138000");
    await tap(187, 195);
    await page.keyboard.type("pemo2024");
    await treeShows('"13800138000"');
    await tap(187, 260);
    await treeShows("LDTabBarController");
  };
  // The progress indicator takes every touch while it shows.
  const noProgress = () => page.waitForFunction(
    () => !document.getElementById("tree").textContent.includes("ProgressHUD"));
  // From the tab bar: the owners tab, then the first owner's chat.
  const openChat = async () => {
    await tap(140, 642);
    await treeShows('"张伟"');
    await noProgress();
    await tap(200, 94);
    await treeShows("LDConversationViewController");
  };
  // The first owner's chat, whose input bar's text view at the bottom takes
  // the focus and brings the keyboard up under the risen bar.
  const openChatAndFocus = async () => {
    await openChat();
    await tap(150, 642);
    await treeShows("Keyboard (0,451 375x216)");
  };
  // The view tree as it is now, once `ok(text)` holds: asked again each
  // time the screen changes, within `timeout` ms.
  const treeWhen = async (ok, what, timeout = kPatience) => {
    const until = Date.now() + timeout;
    for (;;) {
      const seen = await page.evaluate(() => window.pemo.latest);
      const text = await tree();
      if (ok(text)) return text;
      const left = until - Date.now();
      if (left <= 0) fail(`the view tree never ${what}:\n${text}`);
      await page.waitForFunction((v) => window.pemo.latest > v, seen, { timeout: left })
        .catch(() => {});
    }
  };
  // A screenshot of the picture, once `ok(png)` holds of it: taken again
  // each time the screen changes, within `timeout` ms. `what` (or what it
  // returns) says what the picture never did.
  const pictureWhen = async (ok, what, timeout = kPatience) => {
    const until = Date.now() + timeout;
    for (;;) {
      const seen = await page.evaluate(() => window.pemo.latest);
      await pictureIsCurrent();
      const png = await screen.screenshot();
      if (await ok(png)) return png;
      const left = until - Date.now();
      if (left <= 0) fail(`the picture never ${typeof what === "function" ? what() : what}`);
      await page.waitForFunction((v) => window.pemo.latest > v, seen, { timeout: left })
        .catch(() => {});
    }
  };
  // Every input the page was given so far answered by the program.
  const delivered = () => page.evaluate(() => window.pemo.delivered());
  // The middle, in the window, of the view on the first line of the tree
  // that `matches` (from the line `from` on).
  const centreOf = async (matches, from = 0) => {
    const text = await tree();
    const raw = text.split("\n");
    const lines = parseTree(text);
    const at = raw.findIndex((l, i) => i >= from && matches(l));
    if (at < 0 || !lines[at]) fail(`no view like ${matches} in the tree:\n${text}`);
    const r = windowRect(lines, at);
    return { x: r.x + r.w / 2, y: r.y + r.h / 2 };
  };
  // A paste of `text` into the field with the focus, as the browser hands
  // one over.
  const paste = (text) => page.evaluate((t) => {
    const data = new DataTransfer();
    data.setData("text/plain", t);
    document.getElementById("keys").dispatchEvent(
      new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
  // The pixels of a PNG (a screenshot) in the rectangle of `w` x `h` at
  // (x, y), read by the page: { width, height, data } with data as a
  // screenshot's RGBA values, row by row.
  const pixelsOf = (png, x, y, w, h) => page.evaluate(async ({ b64, x, y, w, h }) => {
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
    const fit = (v, most) => Math.max(0, Math.min(Math.round(v), most));
    const x0 = fit(x, c.width - 1), y0 = fit(y, c.height - 1);
    const data = g.getImageData(x0, y0, fit(w, c.width - x0) || 1, fit(h, c.height - y0) || 1);
    return { width: data.width, height: data.height, data: [...data.data] };
  }, { b64: png.toString("base64"), x, y, w, h });
  return { screen, tree, treeShows, treeWhen, pictureIsCurrent, pictureWhen, delivered, tap,
           signIn, noProgress, openChat, openChatAndFocus, centreOf, paste, pixelsOf };
}
