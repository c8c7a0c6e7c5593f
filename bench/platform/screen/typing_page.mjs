// Types on the live screen's page in Debian's chromium (headless, driven by
// playwright-core) as a person would, at an even rhythm, and prints one
// JSON line: for each key, in the order pressed, the milliseconds from its
// press to the first picture the page showed with it (the page keeps them
// in window.pemo.keys).
//
// node typing_page.mjs ADDRESS KEYS KEYS_A_SECOND [open|folded]
// (the page's view tree; open unless folded)
// Environment: PEMO_NODE_MODULES, the folder that holds playwright-core.
import { createRequire } from "node:module";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const require = createRequire(join(process.env.PEMO_NODE_MODULES || ".", "x.js"));
const { chromium } = require("playwright-core");

const [address, keysArg, rateArg, treeArg] = process.argv.slice(2);
const keys = Number(keysArg), rate = Number(rateArg);
const home = mkdtempSync(join(tmpdir(), "pemo-typing-"));
let context;
let status = 0;
try {
  context = await chromium.launchPersistentContext(home, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    viewport: { width: 1000, height: 760 },
  });
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto(address);
  if (treeArg === "folded") {
    await page.evaluate(() => { document.getElementById("tree-box").open = false; });
  } else {
    // Open, it shows the screen's tree before the keys come.
    await page.waitForFunction(() => document.getElementById("tree").textContent.length > 0,
                               null, { timeout: 120000 });
  }
  const settled = (n) => page.waitForFunction(
    (n) => window.pemo.version > 0 && window.pemo.version === window.pemo.latest &&
           window.pemo.keys.length >= n, n, { timeout: 120000 });
  await settled(0);
  // A few keys first: the page's code and the program's first pictures warm.
  for (const c of "warm") await page.keyboard.press(c);
  await settled(4);
  await page.evaluate(() => { window.pemo.keys.length = 0; });

  const period = 1000 / rate;
  const start = Date.now() + 50;
  for (let i = 0; i < keys; ++i) {
    const wait = start + i * period - Date.now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    await page.keyboard.press(String.fromCharCode(97 + (i % 26)));
  }
  await settled(keys);
  const times = await page.evaluate(() => window.pemo.keys.slice());
  console.log(JSON.stringify({ keys: times }));
} catch (e) {
  console.error("typing on the page failed:", e.message);
  status = 1;
} finally {
  if (context) await context.close().catch(() => {});
  rmSync(home, { recursive: true, force: true });
}
process.exit(status);
