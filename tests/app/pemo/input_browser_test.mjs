// Typing and turning on the live screen in a real browser, as a person does
// by hand: in an owner's chat, text typed with the keys of the keyboard the
// screen draws and Chinese composed by an input method (composition events
// through the browser's own input-method path) reach the input bar and go
// out with the drawn "发送" key; in the schedule, the date panel's wheels
// turn by drags, taps and the arrow keys to a minute a little ahead, "确定"
// takes it, and the entry saved with its reminder goes out; with the
// application sent to the background by the page's Home button, the
// reminder fires on time as a banner over the screen. Keeps pictures of
// the chat with the keyboard up, the turned panel, the banner and the tab
// bar in out/screen/.
import { join } from "node:path";
import { fail, kPatience, runScreenTest } from "./screen_session.mjs";

// The drawn keyboard on a 375 x 667 screen: 216 points high at the bottom,
// rows 54 points apart from 6 points in, keys 42 high; ten keys of 31.5
// points with 6 between them across the top row, nine centred in the second.
const kKeyboardTop = 667 - 216;
function keyCentre(row, index) {
  const pitch = 31.5 + 6;
  const first = row === 0 ? 3 : row === 1 ? 21.75 : 59.25;
  return { x: first + index * pitch + 31.5 / 2, y: kKeyboardTop + 6 + row * 54 + 21 };
}
const kLetterRows = ["qwertyuiop", "asdfghjkl", "zxcvbnm"];
function letterKey(letter) {
  for (let row = 0; row < kLetterRows.length; ++row) {
    const index = kLetterRows[row].indexOf(letter);
    if (index >= 0) return keyCentre(row, index);
  }
  fail("no key for " + letter);
}
// The return key at the right of the bottom row.
const kReturnKey = { x: 375 - 3 - 87 / 2, y: kKeyboardTop + 6 + 3 * 54 + 21 };

await runScreenTest("input browser test", async (session) => {
  const { context, page, out, screen, tree, treeShows, pictureIsCurrent, tap, noProgress } =
    session;
  await session.signIn();
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "tab-bar.png") });

  // An owner's chat, the keyboard up.
  await session.openChatAndFocus();
  await treeShows('KeyboardKey (285,168 87x42) "发送"');

  // Keys of the drawn keyboard type.
  for (const letter of "hi") {
    const k = letterKey(letter);
    await tap(k.x, k.y);
  }
  await treeShows('QVTextView (');
  await treeShows('"hi"');

  // Chinese through the input method: a composition the browser's own
  // input-method path runs and commits; only the committed text arrives.
  await page.evaluate(() => {
    window.composed = [];
    document.getElementById("keys").addEventListener("compositionend",
                                                     (e) => window.composed.push(e.data));
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send("Input.imeSetComposition", { text: "ni", selectionStart: 2, selectionEnd: 2 });
  await cdp.send("Input.imeSetComposition", { text: "nihao", selectionStart: 5,
                                               selectionEnd: 5 });
  await cdp.send("Input.insertText", { text: "你好" });
  await treeShows('"hi你好"');
  const composed = await page.evaluate(() => window.composed);
  if (composed.join("|") !== "你好") fail("compositions ended: " + JSON.stringify(composed));
  const typed = await tree();
  if (typed.includes("nihao") || typed.includes('"hi你好你好"')) {
    fail("the composition's keys or its text arrived twice:\n" + typed);
  }
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "chat-keyboard.png") });

  // The drawn return key, named "发送" for the chat's input, sends.
  await tap(kReturnKey.x, kReturnKey.y);
  await page.waitForFunction(() => {
    const t = document.getElementById("tree").textContent;
    return t.includes('"hi你好"') && !/QVTextView \([^)]*\) "hi你好"/.test(t);
  }, null, { timeout: kPatience }).catch(() => tree().then((t) =>
    fail("the typed text was not sent:\n" + t)));

  // The schedule: back to the owners, the home tab, its "日程安排" tile,
  // the list's add button.
  await tap(25, 42);
  await treeShows("LDPetViewController");
  await tap(47, 642);
  await treeShows('"日程安排"');
  await tap(280, 440);
  await treeShows("LDScheduleListViewController");
  await noProgress();
  await tap(362, 42);
  await treeShows("LDEditorScheduleViewController");
  // The time button in the second row opens the panel.
  await tap(187, 164);
  await treeShows("DatePickerPanel (0,317 ");
  const pickerText = /DatePicker \(30,50\.5 315x180\) "(\d{4}-\d\d-\d\d) (\d\d):(\d\d)"/;
  const shown = async () => {
    const m = pickerText.exec(await tree());
    if (!m) fail("no date picker in the tree:\n" + (await tree()));
    return { day: m[1], hour: Number(m[2]), minute: Number(m[3]) };
  };
  const start = await shown();

  // The reminder goes to a whole minute ahead, far enough that the steps
  // up to the Home button are done before it falls due, however long a
  // loaded machine takes over them (some twenty inputs, each waited for):
  // the first minute at least two minutes on. The program and this test
  // read the wall clock in the same zone.
  const [year, month, dayOfMonth] = start.day.split("-").map(Number);
  const kMargin = 120 * 1000;
  let ahead = 1;
  while (new Date(year, month - 1, dayOfMonth, start.hour, start.minute + ahead) - Date.now() <
         kMargin) {
    ++ahead;
  }
  const due = new Date(year, month - 1, dayOfMonth, start.hour, start.minute + ahead);
  const two = (n) => String(n).padStart(2, "0");
  const dayOf = (d) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
  const timeOf = (d) => `${two(d.getHours())}:${two(d.getMinutes())}`;

  // The picker spans x 30..345 and y 431.5..611.5 in the window, its
  // selected row in the middle at 521.5; the day wheel is its left half,
  // the hour and the minute wheels the quarters right of it. A finger
  // moving up two rows brings the minute two on.
  const box = await screen.boundingBox();
  const drag = async (x, y0, y1) => {
    await page.mouse.move(box.x + x, box.y + y0);
    await page.mouse.down();
    await page.mouse.move(box.x + x, box.y + (y0 + y1) / 2, { steps: 4 });
    await page.mouse.move(box.x + x, box.y + y1, { steps: 4 });
    await page.mouse.up();
  };
  const expectShown = async (hour, minute) => {
    const want = `"${start.day} ${two(hour)}:${two(minute)}"`;
    await treeShows(want);
  };
  await drag(306, 560, 488);
  await expectShown(start.hour, (start.minute + 2) % 60);
  // The arrow keys turn the wheel last touched: up shows the row above.
  await page.keyboard.press("ArrowUp");
  const minute = (start.minute + 1) % 60;
  await expectShown(start.hour, minute);
  // The hour wheel, dragged down a row and back up again.
  await drag(227, 500, 536);
  await expectShown((start.hour + 23) % 24, minute);
  await drag(227, 540, 504);
  await expectShown(start.hour, minute);
  // Each wheel goes round on its own: a tap a row below the middle brings
  // that row in, on the minute wheel for a reminder further on and on the
  // hour and the day wheels where the minutes ran into the next hour.
  const belowMiddle = 521.5 + 36;
  for (let more = 1; more < ahead; ++more) await tap(306, belowMiddle);
  if (due.getHours() !== start.hour) await tap(227, belowMiddle);
  if (dayOf(due) !== start.day) await tap(108, belowMiddle);
  await treeShows(`"${dayOf(due)} ${timeOf(due)}"`);
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "date-panel.png") });

  // "确定" at the panel's top right writes the moment into the time button.
  const dueText = `${dayOf(due)} ${timeOf(due)}:00`;
  await tap(335, 401);
  await treeShows(`"${dueText}"`);
  // "提醒我" on, a title, and "保存": the entry goes to the server with the
  // moment turned to.
  await tap(330, 224);
  await treeShows("Switch (300,5 60x30) \"on\"");
  await tap(250, 104);
  for (const letter of "ok") {
    const k = letterKey(letter);
    await tap(k.x, k.y);
  }
  await treeShows('"ok"');
  await tap(348, 42);
  // The editor closes and the list, loaded again, shows the entry.
  await page.waitForFunction(() => !document.getElementById("tree").textContent
                                         .includes("LDEditorScheduleViewController"));
  await treeShows(`Label (15,10 345x25) "${dueText}"`);
  await treeShows('Label (15,0 350x25) "ok"');

  // The Home button sends the application to the background; the reminder
  // falls due there and a banner across the top shows its text above the
  // list until it goes again by itself.
  await page.click("#home");
  await page.waitForFunction(() => document.getElementById("app-state").textContent ===
                                   "background");
  if (Date.now() >= due.getTime()) {
    fail(`the reminder for ${dueText} fell due before the application left the front`);
  }
  console.log(`the application left the front ${((due - Date.now()) / 1000).toFixed(1)} s ` +
              `before the reminder (a margin of ${kMargin / 1000} s)`);
  // The banner's card in its layer over the window: the program's name,
  // the alert's action and, under them, its text.
  const banner = /\n( *)BannerLayer \(0,0 375x667\)\n\1  BannerView \(8,20 359x72\)\n(?:\1    Label [^\n]*\n)*?\1    Label \([^)]*\) "ok"\n/;
  const bannerShows = (shows) => page.waitForFunction(([source, want]) => {
    const t = document.getElementById("tree").textContent;
    return new RegExp(source).test(t) === want;
  }, [banner.source, shows], { timeout: Math.max(due.getTime() - Date.now(), 0) + kPatience })
    .catch(() => tree().then((t) =>
      fail(`the reminder's banner ${shows ? "never showed" : "stayed"}:\n${t}`)));
  await bannerShows(true);
  if (Date.now() < due.getTime()) fail(`the reminder for ${dueText} fired early`);
  await pictureIsCurrent();
  await screen.screenshot({ path: join(out, "reminder-banner.png") });
  await treeShows("LDScheduleListViewController");
  await bannerShows(false);
});
