// The owner's editor: the slides in a strip, the chosen one on the stage to
// change by hand, the side panel and comments, and presenting.

import { Look, deckText, fetchText, fitFrame, frameFor, mountSlide, scaleFrame, slideTitle } from "./core.js";
import { state, on, emit, load, write, undo, redo, tell, listen, loadComments } from "./store.js";
import { Editing } from "./edit.js";
import { Panel } from "./panel.js";
import { Comments } from "./comments.js";
import { Presenter } from "./present.js";
import { Checks } from "./check.js";
import { measureDeck } from "./measure.js";

const app = document.getElementById("app");
const look = new Look();
let kit = { looks: [], layouts: [] };
let current = null; // the file on the stage
const tiles = new Map(); // file → { box, host }

app.innerHTML = `
  <div class="deck-editor">
    <header class="deck-bar">
      <div class="deck-title" id="deck-title"></div>
      <button class="deck-button" id="deck-undo" title="Undo (Ctrl+Z)">Undo</button>
      <button class="deck-button" id="deck-redo" title="Redo (Ctrl+Shift+Z)">Redo</button>
      <select class="deck-look" id="deck-add-slide" title="Add a slide"><option value="">Add a slide…</option></select>
      <button class="deck-button" id="deck-add-text">Text</button>
      <button class="deck-button" id="deck-add-shape">Shape</button>
      <button class="deck-button deck-primary" id="deck-present">Present</button>
    </header>
    <div class="deck-body">
      <nav class="deck-strip" id="deck-strip"></nav>
      <main class="deck-stage" id="deck-stage"><div class="deck-selection" id="deck-selection" hidden></div></main>
      <aside class="deck-side"><div id="deck-panel"></div><div id="deck-comments"></div></aside>
    </div>
    <div class="deck-error" id="deck-error" hidden></div>
  </div>`;

const stage = document.getElementById("deck-stage");
const strip = document.getElementById("deck-strip");
const { frame: stageFrame, host: stageHost } = frameFor();
stage.prepend(stageFrame);

const number = () => Math.max(1, state.deck.slides.findIndex((s) => s.file === current) + 1);
const editing = new Editing({
  stage,
  overlay: document.getElementById("deck-selection"),
  number,
  save: (text, label) => write({ [current]: text }, label),
  onSelect: () => tell({ selection: selection() }),
});
const panel = new Panel(document.getElementById("deck-panel"), { file: () => current, number, kit: () => kit });
const comments = new Comments(document.getElementById("deck-comments"), { file: () => current, selection: () => editing.describe() });
const checks = new Checks({ tiles, size: () => state.deck.size, version: () => state.version, deck: () => state.deck, tell, emit });

function selection() {
  if (!current) return null;
  const picked = editing.describe();
  return Object.assign({ slide: number(), file: current }, picked ? { element: picked } : {});
}

function textOf(file) {
  return file in state.files ? state.files[file] : null;
}

function drawStage() {
  const size = state.deck.size;
  if (!current) {
    stageFrame.hidden = true;
    return;
  }
  stageFrame.hidden = false;
  const slide = mountSlide(stageHost, textOf(current), size, look);
  editing.attach(slide);
  placeStage();
}

function placeStage() {
  const r = stage.getBoundingClientRect();
  fitFrame(stageFrame, state.deck.size, { width: r.width, height: r.height }, 24);
  editing.mark();
}

function drawStrip() {
  const size = state.deck.size;
  const files = state.deck.slides.map((s) => s.file);
  for (const file of [...tiles.keys()]) if (!files.includes(file)) tiles.delete(file);
  strip.replaceChildren(
    ...state.deck.slides.map((s, i) => {
      let tile = tiles.get(s.file);
      if (!tile) {
        const { frame, host } = frameFor();
        tile = { box: frame, host, item: document.createElement("button") };
        tile.item.className = "deck-tile";
        tile.item.addEventListener("click", () => choose(s.file));
        tiles.set(s.file, tile);
      }
      tile.item.id = "deck-tile-" + (i + 1);
      tile.item.dataset.file = s.file;
      tile.item.classList.toggle("current", s.file === current);
      tile.item.classList.toggle("skipped", !!s.skip);
      const num = document.createElement("span");
      num.className = "deck-tile-number";
      num.textContent = String(i + 1);
      const warn = document.createElement("span");
      const issues = state.issues[s.file] || [];
      warn.className = "deck-tile-warn";
      warn.hidden = !issues.length;
      warn.textContent = "!";
      warn.title = issues.map((x) => x.text).join("\n");
      tile.item.replaceChildren(num, tile.box, warn);
      const slide = mountSlide(tile.host, textOf(s.file), size, look);
      tile.item.title = slideTitle(slide);
      scaleFrame(tile.box, size, 168 / size[0]);
      return tile.item;
    }),
  );
}

function choose(file) {
  if (editing.editing) editing.stopTyping();
  current = file;
  drawStrip();
  drawStage();
  panel.draw();
  comments.draw();
  tell({ selection: selection() });
}

function drawAll() {
  document.getElementById("deck-title").textContent = state.deck.title || window.DECK.title || "";
  document.getElementById("deck-undo").disabled = !state.canUndo;
  document.getElementById("deck-redo").disabled = !state.canRedo;
  if (!state.deck.slides.some((s) => s.file === current)) current = state.deck.slides.length ? state.deck.slides[0].file : null;
  look.set(state.files["deck.css"] || "");
  drawStrip();
  if (!editing.editing) drawStage();
  panel.draw();
  comments.draw();
}

function freeName() {
  for (let n = state.deck.slides.length + 1; ; n++) {
    const name = "slides/slide-" + n + ".html";
    if (!(name in state.files)) return name;
  }
}

function addSlide(layoutId) {
  const layout = kit.layouts.find((l) => l.id === layoutId);
  if (!layout) return;
  const file = freeName();
  const deck = state.deck;
  const at = Math.max(0, deck.slides.findIndex((s) => s.file === current) + 1);
  deck.slides.splice(at, 0, { file });
  current = file;
  write({ [file]: layout.html, "deck.json": deckText(deck) }, "Added a slide (" + layout.name + ") as slide " + (at + 1));
}

let presenter = null;
function present() {
  if (presenter) return;
  const at = Math.max(0, state.deck.slides.filter((s) => !s.skip).findIndex((s) => s.file === current));
  presenter = new Presenter({
    look,
    deck: state.deck,
    textOf,
    at,
    onEnd: () => {
      presenter = null;
    },
  });
  presenter.start();
}

function typingInField(e) {
  const t = e.target;
  return editing.editing || (t && (t.localName === "textarea" || t.localName === "input" || t.localName === "select"));
}

document.addEventListener("keydown", (e) => {
  if (presenter) return;
  const mod = e.ctrlKey || e.metaKey;
  if (e.key === "Escape" && editing.editing) {
    editing.stopTyping();
    return;
  }
  if (typingInField(e)) return;
  if (mod && (e.key === "z" || e.key === "Z")) {
    e.preventDefault();
    (e.shiftKey ? redo : undo)();
  } else if (mod && (e.key === "y" || e.key === "Y")) {
    e.preventDefault();
    redo();
  } else if ((e.key === "Delete" || e.key === "Backspace") && editing.selected) {
    e.preventDefault();
    editing.remove();
  } else if (e.key === "ArrowDown" || e.key === "ArrowUp" || e.key === "PageDown" || e.key === "PageUp") {
    const files = state.deck.slides.map((s) => s.file);
    const at = files.indexOf(current) + (e.key === "ArrowDown" || e.key === "PageDown" ? 1 : -1);
    if (at >= 0 && at < files.length) {
      e.preventDefault();
      choose(files[at]);
    }
  } else if (e.key === "F5") {
    e.preventDefault();
    present();
  }
});

document.getElementById("deck-undo").addEventListener("click", () => undo());
document.getElementById("deck-redo").addEventListener("click", () => redo());
document.getElementById("deck-add-shape").addEventListener("click", () => editing.addShape());
document.getElementById("deck-add-text").addEventListener("click", () => editing.type(editing.addText()));
document.getElementById("deck-present").addEventListener("click", () => present());
document.getElementById("deck-add-slide").addEventListener("change", (e) => {
  addSlide(e.target.value);
  e.target.value = "";
});
window.addEventListener("resize", () => placeStage());
on("deck", (change) => {
  if (change.by === "self") {
    document.getElementById("deck-title").textContent = state.deck.title || window.DECK.title || "";
    if ((change.files || []).some((f) => f !== current)) drawStrip();
    else if (tiles.get(current)) mountSlide(tiles.get(current).host, textOf(current), state.deck.size, look);
    if ((change.files || []).includes("deck.css")) look.set(state.files["deck.css"] || "");
    if ((change.files || []).includes("deck.json")) panel.draw();
    if (!(change.files || []).includes(current) || !editing.slide || !editing.slide.isConnected) drawStage();
  } else drawAll();
  checks.soon();
});
on("history", () => {
  document.getElementById("deck-undo").disabled = !state.canUndo;
  document.getElementById("deck-redo").disabled = !state.canRedo;
});
on("issues", () => drawStrip());
on("error", (message) => {
  const box = document.getElementById("deck-error");
  box.textContent = message;
  box.hidden = false;
  setTimeout(() => (box.hidden = true), 6000);
});

// What the program asks of the page, through its room's messages.
async function command(message) {
  if (!message || typeof message !== "object") return;
  if (message.measure !== undefined) {
    let measured;
    try {
      measured = await measureDeck({ look, deck: state.deck, textOf, title: window.DECK.title });
    } catch (e) {
      measured = { error: e.message || String(e) };
    }
    tell({ measured, for: message.measure });
  }
  if (message.check) await checks.now();
}

window.deckEditor = {
  state,
  editing,
  choose,
  present,
  command,
  get current() {
    return current;
  },
  get presenter() {
    return presenter;
  },
};

(async () => {
  look.setBase(await fetchText("/_artifact/slides/app/slide.css"));
  try {
    const r = await fetch("/_artifact/slides/kit", { cache: "no-store" });
    if (r.ok) kit = await r.json();
  } catch (e) {}
  const adder = document.getElementById("deck-add-slide");
  for (const layout of kit.layouts) adder.appendChild(new Option(layout.name, layout.id));
  listen();
  await load();
  loadComments();
  document.documentElement.dataset.ready = "1";
  emit("ready");
})().catch((e) => emit("error", e.message || String(e)));
