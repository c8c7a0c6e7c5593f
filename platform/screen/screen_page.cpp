/*
 * Holds, as one string, the web page that shows the phone's screen in a browser and sends back
 * what a person does to it. The stream at /events announces screen versions; for a new one the
 * page fetches the picture and the state, and the view tree while its box is open. Inputs go the
 * other way through one queue, a single request at a time and in order, where a waiting move gives
 * way to the next and waiting texts are joined. The version in each answer tells which picture
 * first shows a typed key. Requests carry the token from the page's own address.
 */
#include "platform/screen/screen_page.h"

namespace pf::detail {

const char* const kScreenPage = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>pemo</title>
<style>
  body { margin: 0; padding: 24px; display: flex; gap: 32px; align-items: flex-start;
         font: 14px/1.4 system-ui, sans-serif; background: #e9e9ee; color: #222; }
  #phone { flex: none; padding: 14px; border-radius: 36px; background: #1c1c1e;
           box-shadow: 0 8px 30px rgba(0,0,0,.25); outline: none; }
  #phone:focus-visible { box-shadow: 0 0 0 3px #0a84ff; }
  #phone { position: relative; }
  #keys { position: absolute; left: 14px; bottom: 14px; width: 1px; height: 1px; padding: 0;
          border: 0; opacity: 0; resize: none; overflow: hidden; }
  #screen { display: block; width: 375px; height: 667px; border-radius: 4px; background: #000;
            user-select: none; -webkit-user-drag: none; touch-action: none; cursor: pointer; }
  #side { max-width: 520px; display: flex; flex-direction: column; gap: 14px; }
  section { background: #fff; border-radius: 10px; padding: 10px 14px; }
  h1 { font-size: 18px; margin: 0; }
  h2 { font-size: 13px; margin: 0 0 6px; color: #666; font-weight: 600; }
  button { font: inherit; margin: 2px 4px 2px 0; padding: 4px 10px; }
  input[type=text] { font: inherit; width: 110px; margin-right: 4px; }
  #note { min-height: 1.4em; color: #b00020; }
  pre { margin: 6px 0 0; max-height: 360px; overflow: auto; font-size: 11px; }
  .hidden { display: none; }
</style>
</head>
<body>
<div id="phone" tabindex="0"><img id="screen" alt="the application's screen" draggable="false"><textarea
  id="keys" aria-label="typing into the focused field" autocomplete="off" autocapitalize="off"
  spellcheck="false"></textarea></div>
<div id="side">
  <h1>pemo</h1>
  <div>Click to tap, hold to long-press, drag to scroll or pull; drag a row to the
    left to reveal its delete button. Pinch on a trackpad (or turn the wheel
    with Ctrl held) to zoom, or drag with Shift or Alt held: up spreads two
    fingers apart, down brings them together. Keys type into the focused
    field (Return and Backspace included).</div>
  <div id="note" role="status"></div>
  <section>
    <h2>Beside the screen</h2>
    <div>The application is <b id="app-state">…</b>.</div>
    <div id="call" role="status" class="hidden">The phone called <b id="call-number"></b>.</div>
    <button id="home">Home button (to the background)</button>
    <button id="open">Open pemo (back to the foreground)</button>
  </section>
  <section id="position">
    <h2>Where the phone is</h2>
    <input id="latitude" type="text" inputmode="decimal" placeholder="latitude">
    <input id="longitude" type="text" inputmode="decimal" placeholder="longitude">
    <button id="move">Move here</button>
  </section>
  <section>
    <h2>Home-screen shortcuts</h2>
    <div id="shortcuts"></div>
  </section>
  <section id="picture" class="hidden">
    <h2>The screen asks for a picture</h2>
    <div>Tap one of the phone's photos, or hand it a file:</div>
    <input id="picture-file" type="file" accept="image/png,image/jpeg">
  </section>
  <section id="person">
    <h2 id="person-title">Address book</h2>
    <input id="first-name" type="text" placeholder="first name">
    <input id="last-name" type="text" placeholder="last name">
    <input id="phone-number" type="text" placeholder="phone">
    <button id="add-person">Add</button>
  </section>
  <details id="tree-box" open><summary>View tree</summary><pre id="tree"></pre></details>
</div>
<script>
"use strict";
const $ = (id) => document.getElementById(id);
const img = $("screen");
// Read by the browser test: the version shown and the times from a tap to
// the picture it changed, and from a key to the first picture that shows it.
window.pemo = { version: 0, latest: 0, taps: [], keys: [] };
let loading = false, pendingTap = null;
// Keys pressed, each with the version that holds it once the program said so.
let pendingKeys = [];
// Keys whose picture shows: their times are kept (the latest thousand).
function settleKeys() {
  const now = performance.now(), kept = window.pemo.keys;
  pendingKeys = pendingKeys.filter((k) => {
    if (k.version === undefined || k.version > window.pemo.version) return true;
    if (k.version > 0) kept.push(now - k.at);
    return false;
  });
  if (kept.length > 1000) kept.splice(0, kept.length - 1000);
}
// Every request carries the secret of the address the page was opened with.
const token = new URLSearchParams(location.search).get("token") || "";
const at = (path) => path + (path.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token);

function note(text) { $("note").textContent = text || ""; }

// A picture, state or view tree that failed to come is asked for again
// this many ms later; left alone, it would stay old until the next change.
const kLookAgain = 500;

function showPicture() {
  if (loading || window.pemo.latest <= window.pemo.version) return;
  loading = true;
  const target = window.pemo.latest;
  const next = new Image();
  next.onload = () => {
    img.src = next.src;
    window.pemo.version = target;
    if (pendingTap && target > pendingTap.version) {
      window.pemo.taps.push(performance.now() - pendingTap.at);
      pendingTap = null;
    }
    settleKeys();
    loading = false;
    showPicture();
  };
  next.onerror = () => {
    loading = false;
    setTimeout(showPicture, kLookAgain);
  };
  next.src = at("/frame.png?v=" + target);
}

// One look at the state at a time: the program makes it on the thread that
// draws the screen, so changes that came meanwhile are seen in one look after it.
let stateLoading = false, stateAgain = false;
async function showState() {
  if (stateLoading) { stateAgain = true; return; }
  stateLoading = true;
  try {
    do {
      stateAgain = false;
      await loadState();
    } while (stateAgain);
  } catch (e) {
    // Refused or unanswered (a busy program, or one gone).
    setTimeout(showState, kLookAgain);
  } finally {
    stateLoading = false;
  }
}
async function loadState() {
  const r = await fetch(at("/state"));
  if (!r.ok) throw new Error(`the state was refused (${r.status})`);
  const s = await r.json();
  $("app-state").textContent = s.application;
  // The number the person last had the phone call from its prompt.
  $("call").classList.toggle("hidden", !s.call);
  $("call-number").textContent = s.call || "";
  $("picture").classList.toggle("hidden", s.asks !== "picture");
  $("person-title").textContent = s.asks === "person"
      ? "The screen asks for an address-book entry" : "Address book";
  showPosition(s.position);
  const box = $("shortcuts");
  const titles = s.shortcuts.map((x) => x.type + "\u0000" + x.title).join("\u0001");
  if (box.dataset.titles !== titles) {
    box.dataset.titles = titles;
    box.replaceChildren(...s.shortcuts.map((x) => {
      const b = document.createElement("button");
      b.textContent = x.title;
      b.onclick = () => { b.blur(); send({ type: "shortcut", shortcut: x.type }); };
      return b;
    }));
  }
}

function changed(version) {
  window.pemo.latest = Math.max(window.pemo.latest, version);
  showPicture();
  showState();
  treeChanged();
}

// The view tree is dear on both sides for a large screen: the program
// writes it out on the thread that takes the inputs, and this page lays
// out every line of it. Folded, it is never asked for; open, it is brought
// up to date at most every kTreeEvery ms, and only once the inputs have
// rested kTreeQuiet ms with none on its way, so it never holds up a key or
// a touch. Tests ask for the current one with window.pemo.readTree().
const kTreeEvery = 300, kTreeQuiet = 150;
const treeBox = $("tree-box");
let treeStale = true, treeTimer = 0, treeLoading = false, treeAt = -Infinity;
let lastInput = -Infinity;
async function readTree() {
  const r = await fetch(at("/tree"));
  if (!r.ok) throw new Error(`the view tree was refused (${r.status})`);
  return r.text();
}
window.pemo.readTree = readTree;
function inputsBusy() {
  return sending || queue.length > 0 || performance.now() < lastInput + kTreeQuiet;
}
function treeChanged() {
  treeStale = true;
  treeLater();
}
function treeLater() {
  // While an input is on its way, the end of its turn asks again.
  if (!treeBox.open || !treeStale || treeTimer || treeLoading || sending) return;
  const wait = Math.max(treeAt + kTreeEvery, lastInput + kTreeQuiet) - performance.now();
  treeTimer = setTimeout(refreshTree, Math.max(wait, 0));
}
async function refreshTree() {
  treeTimer = 0;
  if (!treeBox.open || !treeStale) return;
  if (inputsBusy()) return treeLater();
  treeStale = false, treeLoading = true, treeAt = performance.now();
  try {
    const text = await readTree();
    // Laid out only when it says something new.
    if (treeBox.open && $("tree").textContent !== text) $("tree").textContent = text;
  } catch (e) {
    // Refused or unanswered (a busy program, or one gone).
    treeStale = true;
    treeAt = performance.now() + kLookAgain - kTreeEvery;
  } finally {
    treeLoading = false;
  }
  treeLater();
}
treeBox.addEventListener("toggle", () => {
  if (treeBox.open) treeChanged();
  // Folded, the old text leaves the page's layout too.
  else $("tree").textContent = "", clearTimeout(treeTimer), treeTimer = 0;
});

const events = new EventSource(at("/events"));
events.addEventListener("screen", (e) => changed(JSON.parse(e.data).version));

// Inputs go one after the other, in the order the person gave them. A move
// (of a finger or a pinch) still waiting for its turn gives way to the next
// one: only where the fingers are now matters. Text typed while an input is
// on its way goes as one piece after it, so the picture keeps up with keys
// that come faster than the program answers them.
const queue = [];
let sending = false;
// Read by the browser test: resolves once every input given so far is answered.
const delivering = [];
window.pemo.delivered = () => new Promise((done) => (sending ? delivering.push(done) : done()));
const moving = (input) => (input.type === "touch" && input.phase === "move") ||
                          (input.type === "pinch" && input.phase === "change");
function send(input, file, keys) {
  return new Promise((done) => {
    const last = queue[queue.length - 1];
    if (last && moving(input) && moving(last.input) && last.input.type === input.type) {
      last.input = input;
      last.waiting.push(done);
    } else if (last && input.type === "text" && last.input.type === "text" &&
               bytesOf(last.input.text) + bytesOf(input.text) <= kPieceBytes) {
      last.input = { type: "text", text: last.input.text + input.text };
      last.waiting.push(done);
      last.keys.push(...(keys || []));
    } else {
      queue.push({ input, file, waiting: [done], keys: keys || [] });
    }
    pump();
  });
}
async function pump() {
  if (sending) return;
  sending = true;
  while (queue.length) {
    const item = queue.shift();
    lastInput = performance.now();
    const answer = await deliver(item.input, item.file);
    lastInput = performance.now();
    // 0: refused or unanswered, it shows in no picture.
    const version = (answer && answer.version) || 0;
    for (const key of item.keys) key.version = version;
    if (item.keys.length) settleKeys();
    for (const done of item.waiting) done(answer);
  }
  sending = false;
  for (const done of delivering.splice(0)) done();
  treeLater();
}
// What a refusal names: the input, briefly.
function describe(input) {
  if (input.type === "text") return `the text of ${[...input.text].length} characters`;
  if (input.type === "picture" && input.name !== undefined) {
    const size = input.bytes < 1048576 ? `${Math.ceil(input.bytes / 1024)} KB`
                                       : `${(input.bytes / 1048576).toFixed(1)} MB`;
    return `the picture "${input.name}" (${size})`;
  }
  return input.type === "touch" ? "the touch" : `the input "${input.type}"`;
}
// A picture goes as its file, to its own address. The program's answer,
// or null.
async function deliver(input, file) {
  let r;
  try {
    r = await fetch(at(file ? "/picture" : "/input"), { method: "POST",
      headers: { "Content-Type": file ? "application/octet-stream" : "application/json" },
      body: file || JSON.stringify(input) });
  } catch (e) {
    note("the program does not answer");
    return null;
  }
  const body = await r.text().catch(() => "");
  let a;
  try { a = JSON.parse(body); } catch (e) { a = null; }
  if (!a || typeof a !== "object") {
    note(`${describe(input)} was refused (${r.status}): ${body.trim() || r.statusText}`);
    return null;
  }
  // A touch where nothing answers does nothing, as on a phone.
  const touch = ["touch", "tap", "longpress", "drag", "pinch"].includes(input.type);
  note(a.ok || (touch && (!a.error || a.refused)) ? ""
       : (a.error ? `${describe(input)} was refused: ${a.error}` : "nothing there answers"));
  return a;
}

// Text of any length goes in pieces the program takes at once, each under
// its input bound once written as JSON, in order.
const kPieceBytes = 6000;
const encoder = new TextEncoder();
const bytesOf = (text) => encoder.encode(JSON.stringify(text)).length - 2;
function sendText(text, keys) {
  let piece = "", bytes = 0;
  for (const c of text) {
    const n = bytesOf(c);
    if (bytes + n > kPieceBytes) {
      send({ type: "text", text: piece });
      piece = "", bytes = 0;
    }
    piece += c, bytes += n;
  }
  if (piece) send({ type: "text", text: piece }, undefined, keys);
}

function pointIn(e) {
  const r = img.getBoundingClientRect();
  return { x: Math.min(Math.max(e.clientX - r.left, 0), r.width - 1),
           y: Math.min(Math.max(e.clientY - r.top, 0), r.height - 1) };
}

// A pinch: begun at the fingers' centre, then their spread since then.
// Points of drag a spread of e (2.7) takes; a drag up spreads the fingers.
const kPinchPoints = 100;
function pinchSpread(scale) {
  return Math.min(Math.max(scale, 0.01), 100);
}

// The finger as it goes: down, moves while held, up, each with the moment
// it happened, so that the program judges a tap from a long press by what
// the person did, however late the inputs reach it. With Shift or Alt
// held, the drag is two fingers pinching about where it began.
let down = null;
img.addEventListener("pointerdown", (e) => {
  e.preventDefault();
  if (e.button !== 0) return;
  // A pinch of the wheel still open ends first: its pause would otherwise
  // end whatever pinch this finger begins.
  if (wheelPinch) endWheelPinch();
  // Keys go to a text area, where an input method can compose.
  $("keys").focus({ preventScroll: true });
  img.setPointerCapture(e.pointerId);
  const p = pointIn(e);
  down = { id: e.pointerId, at: e.timeStamp, pinch: e.shiftKey || e.altKey, y: p.y };
  if (down.pinch) {
    send({ type: "pinch", phase: "begin", ...p });
    return;
  }
  const held = down;
  send({ type: "touch", phase: "down", ...p, time: e.timeStamp }).then((a) => {
    // The moments at which a finger resting there does something: the
    // program hears of each that comes while this finger is still down.
    for (const ms of (a && Array.isArray(a.holds)) ? a.holds : []) {
      setTimeout(() => {
        if (down !== held) return;
        send({ type: "touch", phase: "hold", time: Math.max(performance.now(), held.at + ms) });
      }, held.at + ms - performance.now());
    }
  });
});
img.addEventListener("pointermove", (e) => {
  if (!down || e.pointerId !== down.id) return;
  const p = pointIn(e);
  if (down.pinch) {
    send({ type: "pinch", phase: "change", scale: pinchSpread(Math.exp((down.y - p.y) / kPinchPoints)) });
  } else {
    send({ type: "touch", phase: "move", ...p, time: e.timeStamp });
  }
});
img.addEventListener("pointerup", (e) => {
  if (!down || e.pointerId !== down.id) return;
  const was = down;
  down = null;
  pendingTap = { at: e.timeStamp, version: window.pemo.latest };
  if (was.pinch) send({ type: "pinch", phase: "end" });
  else send({ type: "touch", phase: "up", ...pointIn(e), time: e.timeStamp });
});
img.addEventListener("pointercancel", (e) => {
  if (!down || e.pointerId !== down.id) return;
  const was = down;
  down = null;
  send({ type: was.pinch ? "pinch" : "touch", phase: "cancel" });
});
// A trackpad's pinch reaches a page as the wheel turning with Ctrl held (as
// does Ctrl and a mouse's wheel): one pinch while the steps keep coming,
// ended when they pause.
const kPinchPause = 250;
let wheelPinch = null;
function endWheelPinch() {
  clearTimeout(wheelPinch.timer);
  wheelPinch = null;
  send({ type: "pinch", phase: "end" });
}
img.addEventListener("wheel", (e) => {
  if (!e.ctrlKey) return;
  // The browser's own zoom of the page is not what the person meant here.
  e.preventDefault();
  const p = pointIn(e);
  if (!wheelPinch) {
    wheelPinch = { scale: 1 };
    send({ type: "pinch", phase: "begin", ...p });
  }
  // Lines and pages as the points they usually stand for; a mouse's notch
  // (100 points) no more than half a trackpad's sweep.
  const points = e.deltaY * (e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1);
  const step = Math.min(Math.max(points, -50), 50);
  wheelPinch.scale = pinchSpread(wheelPinch.scale * Math.exp(-step / kPinchPoints));
  send({ type: "pinch", phase: "change", scale: wheelPinch.scale, ...p });
  clearTimeout(wheelPinch.timer);
  wheelPinch.timer = setTimeout(endWheelPinch, kPinchPause);
}, { passive: false });

const arrows = { ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right" };
document.addEventListener("keydown", (e) => {
  if (e.target.closest && e.target.closest("input, button, summary")) return;
  // Keys an input method takes are its own until it commits the text.
  if (e.ctrlKey || e.metaKey || e.altKey || e.isComposing || e.key === "Process") return;
  if (e.key === "Backspace") send({ type: "key", key: "delete" });
  else if (e.key === "Enter") send({ type: "key", key: "return" });
  else if (arrows[e.key]) send({ type: "key", key: arrows[e.key] });
  else if ([...e.key].length === 1) {
    // From the moment the key came, even if the page was busy then.
    const key = { at: e.timeStamp };
    pendingKeys.push(key);
    sendText(e.key, [key]);
  }
  else return;
  e.preventDefault();
});
// What an input method composed arrives whole, as typed text.
const keys = $("keys");
keys.addEventListener("compositionend", (e) => {
  if (e.data) sendText(e.data);
  keys.value = "";
});
// Text typed without a key of its own (an on-screen keyboard of the computer).
keys.addEventListener("input", (e) => {
  if (e.isComposing) return;
  if (e.inputType === "insertText" && e.data) sendText(e.data);
  keys.value = "";
});
document.addEventListener("paste", (e) => {
  if (e.target.closest && e.target.closest("input")) return;
  const text = e.clipboardData.getData("text");
  if (text) { e.preventDefault(); sendText(text); }
});

$("home").onclick = () => { $("home").blur(); send({ type: "background" }); };
$("open").onclick = () => { $("open").blur(); send({ type: "foreground" }); };
$("picture-file").onchange = () => {
  const file = $("picture-file").files[0];
  if (!file) return;
  send({ type: "picture", name: file.name, bytes: file.size }, file);
  $("picture-file").value = "";
};
// The position fields follow the phone unless the person is editing them.
function showPosition(at) {
  for (const key of ["latitude", "longitude"]) {
    const field = $(key);
    if (document.activeElement !== field) field.value = at ? at[key].toFixed(5) : "";
  }
}
$("move").onclick = () => {
  $("move").blur();
  const latitude = Number($("latitude").value), longitude = Number($("longitude").value);
  if ($("latitude").value.trim() === "" || $("longitude").value.trim() === "" ||
      !Number.isFinite(latitude) || !Number.isFinite(longitude)) {
    note("a position is two numbers: latitude and longitude");
    return;
  }
  send({ type: "position", latitude, longitude }).then(showState);
};
$("add-person").onclick = () => {
  $("add-person").blur();
  send({ type: "person", firstName: $("first-name").value, lastName: $("last-name").value,
         phone: $("phone-number").value });
  for (const id of ["first-name", "last-name", "phone-number"]) $(id).value = "";
};
</script>
</body>
</html>
)PAGE";

}  // namespace pf::detail
