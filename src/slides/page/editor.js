// The owner's editor: a bar of what can be added and done, the slide on a
// stage, the notes box, and at the foot a line of status over the slides in
// a row; the panel of how things look at the right. It lays out and draws;
// what changes the deck is the editing layer's and the store's.

import { Look, dress, fetchText, fitFrame, frameFor, mountSlide, onResize, scaleFrame, slideTitle } from "./core.js";
import { button, closeFloats, dialog, h, icon, keys, menu, toast } from "/_artifact/kit/ui.js";
import * as store from "./store.js";
import { state, on, emit } from "./store.js";
import { Editing, SHAPES, pickFile } from "./edit.js";
import { Panel } from "./panel.js";
import { Comments } from "./comments.js";
import { present as startPresenting } from "./present.js";
import { Checks } from "./check.js";
import { measureDeck } from "./measure.js";

const app = document.getElementById("app");
const look = new Look();

function stored(key, fallback) {
  try {
    return localStorage.getItem(key) || fallback;
  } catch (e) {
    return fallback;
  }
}
function keep(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (e) {}
}

const view = {
  mode: "single",
  notes: stored("deck.notes", "off") === "on",
  panel: stored("deck.panel", "off") === "on",
  tray: stored("deck.tray", "open") === "open",
  zoom: null,
  scale: 1,
  commenting: false,
};

// ---- The page ----

const hostEl = h("div", { class: "host" });
const frame = h("div", { class: "frame", id: "deck-frame" }, hostEl);
const notesBox = h("div", { class: "notes", contenteditable: "plaintext-only", role: "textbox", "aria-label": "Speaker notes", "aria-multiline": "true", spellcheck: "true", id: "deck-notes" });
const empty = h("div", { class: "empty", id: "deck-empty", hidden: true });
const stageInner = h("div", { class: "stage-inner" }, frame, notesBox);
const stageEl = h("div", { class: "stage", id: "deck-stage" }, stageInner, empty);
const grid = h("div", { class: "grid", id: "deck-grid", hidden: true });
const marks = h("div", { class: "marks", id: "deck-marks" });
const main = h("div", { class: "main" }, stageEl, grid, marks);
const panelEl = h("aside", { class: "panel", id: "deck-panel", hidden: true });
const strip = h("div", { class: "strip", role: "listbox", "aria-label": "Slides", id: "deck-strip" });
const countEl = h("span", { class: "foot-count", id: "deck-count" });
// The height of a slide in the grid view, in the page's pixels.
const GRID_TILE = 150;
const unsavedEl = h("span", { class: "foot-count", id: "deck-unsaved", hidden: true, title: "Tried again with the next change, and every few seconds" }, "Not saved");
const zoomValue = button({ label: "100%", title: "Zoom", id: "deck-zoom", onClick: (e, el) => zoomMenu(el) });
zoomValue.classList.add("zoom-value");
const undoButton = button({ icon: "undo", title: "Undo (" + keys("⌘Z") + ")", id: "deck-undo", onClick: () => store.undo() });
const redoButton = button({ icon: "redo", title: "Redo (" + keys("⇧⌘Z") + ")", id: "deck-redo", onClick: () => store.redo() });
const notesToggle = button({ icon: "notes", label: "Notes", title: "Speaker notes", id: "deck-notes-toggle", onClick: () => setNotes(!view.notes) });
const gridToggle = button({ icon: "grid", title: "All slides", id: "deck-grid-toggle", onClick: () => setMode(view.mode === "grid" ? "single" : "grid") });
const trayToggle = button({ icon: "down", title: "Hide the slides", id: "deck-tray-toggle", onClick: () => setTray(!view.tray) });
const rule = () => h("span", { class: "foot-rule" });
const foot = h(
  "div",
  { class: "foot" },
  button({ icon: "plus", label: "New slide", kind: "outline", id: "deck-new-slide", onClick: () => newSlideDialog() }),
  countEl,
  unsavedEl,
  rule(),
  notesToggle,
  rule(),
  undoButton,
  redoButton,
  h("span", { class: "top-space" }),
  button({ icon: "minus", title: "Zoom out (−)", onClick: () => zoomBy(0.8) }),
  zoomValue,
  button({ icon: "plus", title: "Zoom in (+)", onClick: () => zoomBy(1.25) }),
  button({ icon: "fit", title: "Fit the slide (0)", onClick: () => setZoom(null) }),
  rule(),
  gridToggle,
  trayToggle,
);
const tray = h("div", { class: "tray", id: "deck-tray" }, foot, strip);

const addGroup = h(
  "div",
  { class: "top-group", role: "toolbar", "aria-label": "Add to the slide" },
  h("span", { class: "top-label" }, "Add"),
  button({ icon: "text", label: "Text", title: "Text (T)", id: "deck-add-text", onClick: () => editing.insert("text") }),
  button({ icon: "image", label: "Picture", title: "Picture", id: "deck-add-picture", onClick: () => editing.insert("image") }),
  button({ icon: "video", label: "Video", title: "Video", id: "deck-add-video", onClick: () => editing.insert("video") }),
  button({ icon: "table", label: "Table", title: "Table", id: "deck-add-table", onClick: () => editing.insert("table") }),
  button({ icon: "chart", label: "Chart", title: "Chart", id: "deck-add-chart", onClick: () => editing.insert("chart") }),
  button({ icon: "shapes", label: "Shape", title: "Shapes", caret: true, id: "deck-add-shape", onClick: (e, el) => shapeMenu(el) }),
);
const commentButton = button({ icon: "comment", title: "Comment on something (C)", id: "deck-comment", pressed: false, onClick: () => setCommenting(!view.commenting) });
const panelButton = button({ icon: "sliders", title: "How it looks", id: "deck-panel-toggle", pressed: view.panel, onClick: () => setPanel(!view.panel) });
const presentGroup = h(
  "div",
  { class: "split split-primary" },
  button({ icon: "present", label: "Present", kind: "primary", title: "Present (" + keys("⌘↩") + ")", id: "deck-present", onClick: () => present(false) }),
  button({ icon: "down", kind: "primary", title: "Ways to present", size: 12, onClick: (e, el) => presentMenu(el) }),
);
const deckGroup = h(
  "div",
  { class: "top-group", role: "toolbar", "aria-label": "The deck" },
  h("div", { class: "split" }, commentButton, button({ icon: "down", size: 12, title: "Comments", onClick: (e, el) => comments.list(el) })),
  button({ icon: "share", title: "Share on your network", id: "deck-share", onClick: () => store.tell({ share: true }) }),
  button({ icon: "download", title: "Export", caret: true, id: "deck-export", onClick: (e, el) => exportMenu(el) }),
  panelButton,
  presentGroup,
);
const topbar = h("div", { class: "topbar" }, addGroup, h("span", { class: "top-space" }), deckGroup);
app.replaceChildren(topbar, main, panelEl, tray);

// ---- The stage ----

const stage = { file: null, text: null, slide: null };
const tiles = new Map(); // file → { item, box, host, text }

const number = () => state.current + 1;
const editing = new Editing({
  stage: stageEl,
  frame,
  marks,
  look,
  view,
  number,
  file: () => stage.file,
  commit: (label) => commit(label),
  comment: (el) => comments.start(el),
  showPanel: () => setPanel(true),
});
const panel = new Panel(panelEl, { editing, view, look, commit: (label) => commit(label), drawStage: () => drawStage(true) });
const comments = new Comments({ marks, frame, editing, view, commit: (label) => commit(label), number, file: () => stage.file });
const checks = new Checks({ tiles, stage });

// The text a slide's file is saved as.
export function serialize(slide) {
  const copy = slide.cloneNode(true);
  for (const drawn of copy.querySelectorAll("svg.chart-drawn")) drawn.remove();
  for (const el of [copy, ...copy.querySelectorAll("*")]) {
    el.removeAttribute("contenteditable");
    el.removeAttribute("spellcheck");
    if (el.getAttribute("data-fit") === "shrink") el.style.removeProperty("font-size");
    if (el.getAttribute("class") === "") el.removeAttribute("class");
    if (el.getAttribute("style") === "") el.removeAttribute("style");
  }
  return copy.outerHTML + "\n";
}

function commit(label) {
  if (!stage.slide || !stage.file) return;
  const text = serialize(stage.slide);
  if (text === stage.text) return;
  stage.text = text;
  store.write([{ path: stage.file, text }], label);
}

function drawStage(force = false) {
  stageEl.hidden = view.mode !== "single";
  grid.hidden = view.mode !== "grid";
  const slide = store.currentSlide();
  if (!slide) {
    stageInner.hidden = true;
    empty.hidden = false;
    drawEmpty();
    stage.file = stage.text = stage.slide = null;
    editing.slideChanged();
    return;
  }
  stageInner.hidden = false;
  empty.hidden = true;
  const text = store.textOf(slide.file);
  if (force || slide.file !== stage.file || text !== stage.text || !stage.slide) {
    stage.file = slide.file;
    stage.text = text;
    stage.slide = mountSlide(hostEl, text, state.deck.size, look);
    editing.slideChanged();
  }
  notesBox.hidden = !view.notes;
  if (document.activeElement !== notesBox) notesBox.textContent = slide.notes || "";
  fitStage();
}

function fitStage() {
  if (view.mode === "grid") {
    // The stage is hidden: the field tells the size the grid draws slides at.
    zoomValue.querySelector(".btn-label").textContent = Math.round((GRID_TILE / state.deck.size[1]) * 100) + "%";
    editing.refresh();
    return;
  }
  const r = stageEl.getBoundingClientRect();
  const cs = getComputedStyle(stageEl);
  let width = r.width - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
  let height = r.height - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
  if (view.notes) height -= Math.min(notesBox.offsetHeight + 14, 0.3 * r.height);
  const size = state.deck.size;
  if (view.zoom) {
    view.scale = view.zoom;
    scaleFrame(frame, size, view.zoom);
  } else view.scale = fitFrame(frame, size, { width: Math.max(1, width), height: Math.max(1, height) });
  notesBox.style.width = size[0] * view.scale + "px";
  zoomValue.querySelector(".btn-label").textContent = Math.round(view.scale * 100) + "%";
  editing.refresh();
  comments.place();
}

function drawEmpty() {
  const title = String(state.deck.title || window.DECK.title || "Presentation title").replace(/[<>&]/g, (c) => ({ "<": "&lt;", ">": "&gt;", "&": "&amp;" })[c]);
  const layout = state.kit.layouts.find((l) => l.id === "title");
  const css = store.textOf("deck.css") || "";
  const looks = state.kit.looks.map((l) => {
    const tileLook = new Look();
    tileLook.setBase(look.baseText);
    tileLook.set(l.css);
    const { frame: f, host } = frameFor();
    f.classList.add("thumb");
    mountSlide(host, layout ? layout.html.replace("Presentation title", () => title) : null, state.deck.size, tileLook);
    scaleFrame(f, state.deck.size, 200 / state.deck.size[0]);
    const used = css.includes("look (" + l.name + ")");
    const tile = h("button", { class: "look", type: "button", "aria-pressed": String(used), id: "deck-look-" + l.id }, f, h("span", { class: "look-name" }, l.name), h("span", { class: "look-hint" }, l.hint));
    tile.addEventListener("click", () => store.write([{ path: "deck.css", text: l.css }], "Chose the look " + l.name));
    return tile;
  });
  empty.replaceChildren(
    h("h2", {}, "This deck has no slides yet"),
    h("p", {}, "Say in the chat what the deck is about, or give it a file to start from. Pick a look first, or leave it to the agent; either can change later."),
    h("div", { class: "looks" }, ...looks),
    h(
      "div",
      { class: "empty-actions" },
      button({ icon: "plus", label: "Add a slide", kind: "primary", onClick: () => newSlideDialog(-1) }),
      button({ icon: "open", label: "Start from a PowerPoint file", onClick: () => choosePptx() }),
    ),
  );
}

// ---- The strip and the grid ----

function tileFor(slide, index, height) {
  let tile = tiles.get(slide.file);
  if (!tile) {
    const { frame: box, host } = frameFor();
    box.classList.add("thumb");
    const item = h("button", { class: "slide-tile", role: "option", draggable: "true", type: "button" });
    tile = { item, box, host, text: undefined };
    tiles.set(slide.file, tile);
    item.addEventListener("click", () => {
      if (view.mode === "grid") setMode("single");
      store.go(tile.index);
    });
    item.addEventListener("contextmenu", (e) => {
      e.preventDefault();
      slideMenu({ x: e.clientX, y: e.clientY }, tile.index);
    });
    item.addEventListener("dragstart", (e) => {
      e.dataTransfer.setData("text/x-deck-slide", slide.file);
      item.classList.add("dragging");
    });
    item.addEventListener("dragend", () => item.classList.remove("dragging"));
    item.addEventListener("dragover", (e) => {
      if (![...e.dataTransfer.types].includes("text/x-deck-slide")) return;
      e.preventDefault();
      const r = item.getBoundingClientRect();
      const before = e.clientX < r.left + r.width / 2;
      item.classList.toggle("drop-before", before);
      item.classList.toggle("drop-after", !before);
    });
    item.addEventListener("dragleave", () => item.classList.remove("drop-before", "drop-after"));
    item.addEventListener("drop", (e) => {
      const file = e.dataTransfer.getData("text/x-deck-slide");
      const after = item.classList.contains("drop-after");
      item.classList.remove("drop-before", "drop-after");
      if (!file) return;
      e.preventDefault();
      const from = state.deck.slides.findIndex((s) => s.file === file);
      let to = tile.index + (after ? 1 : 0);
      if (from < to) to -= 1;
      store.moveSlide(from, to);
    });
  }
  tile.index = index;
  const text = store.textOf(slide.file);
  if (tile.text !== text || tile.height !== height) {
    tile.text = text;
    tile.height = height;
    const drawn = mountSlide(tile.host, text, state.deck.size, look);
    tile.title = slideTitle(drawn);
    scaleFrame(tile.box, state.deck.size, height / state.deck.size[1]);
    tile.late = !tile.box.isConnected;
  }
  const item = tile.item;
  item.classList.toggle("current", index === state.current);
  item.setAttribute("aria-selected", String(index === state.current));
  item.classList.toggle("skipped", !!slide.skip);
  item.id = "deck-tile-" + (index + 1);
  item.setAttribute("aria-label", "Slide " + (index + 1) + ": " + (tile.title || "Slide"));
  const badges = [String(index + 1)];
  const numberBadge = h("span", { class: "tile-number" }, ...badges, slide.notes ? icon("notes", 11) : null, slide.skip ? icon("hidden", 11) : null);
  const open = state.comments.filter((c) => c.file === slide.file && !c.resolved).length;
  const badge = h("span", { class: "tile-badge", hidden: !open }, String(open));
  const issues = state.issues[slide.file] || [];
  const warn = h("span", { class: "tile-issue", hidden: !issues.length, title: issues.map((i) => i.text).join("\n") }, icon("warning", 14));
  item.replaceChildren(tile.box, numberBadge, badge, warn);
  return item;
}

// A tile drawn before it is in the page (a new slide's, or one an undo
// brings back) has no size yet, so its charts could not be drawn: they
// are once it is in the page.
function dressLate() {
  for (const tile of tiles.values()) {
    if (!tile.late || !tile.box.isConnected) continue;
    tile.late = false;
    const slide = tile.host.shadowRoot && tile.host.shadowRoot.querySelector(".slide");
    if (slide) dress(slide);
  }
}

function drawStrip() {
  const files = new Set(state.deck.slides.map((s) => s.file));
  for (const file of [...tiles.keys()]) if (!files.has(file)) tiles.delete(file);
  if (view.mode === "grid") {
    drawGrid();
    strip.replaceChildren();
  } else strip.replaceChildren(...state.deck.slides.map((s, i) => tileFor(s, i, 70)));
  dressLate();
  const n = state.deck.slides.length;
  countEl.textContent = n ? "Slide " + (state.current + 1) + " of " + n : "No slides";
  const current = strip.querySelector(".slide-tile.current");
  if (current && current.scrollIntoView) current.scrollIntoView({ block: "nearest", inline: "nearest" });
}

function drawGrid() {
  const parts = [];
  state.deck.slides.forEach((s, i) => {
    if (i === 0 || s.section) parts.push({ name: s.section || "", slides: [] });
    parts[parts.length - 1].slides.push([s, i]);
  });
  grid.replaceChildren(
    ...parts.map((part) =>
      h(
        "div",
        { class: "grid-part" },
        part.name ? h("div", { class: "grid-section" }, part.name) : null,
        h("div", { class: "grid-tiles" }, ...part.slides.map(([s, i]) => h("div", { class: "grid-cell" }, tileFor(s, i, GRID_TILE), s.notes ? h("div", { class: "grid-note" }, s.notes) : null))),
      ),
    ),
  );
  dressLate();
}

function drawUndo() {
  undoButton.disabled = !state.canUndo;
  redoButton.disabled = !state.canRedo;
}

function drawAll() {
  drawStage();
  drawStrip();
  drawUndo();
  if (view.panel) panel.draw();
}

// ---- Switches ----

function setMode(mode) {
  view.mode = mode;
  editing.select(null);
  gridToggle.setAttribute("aria-pressed", String(mode === "grid"));
  gridToggle.title = mode === "grid" ? "Back to one slide" : "All slides";
  addGroup.classList.toggle("off", mode === "grid");
  drawAll();
}
function setNotes(on) {
  view.notes = on;
  keep("deck.notes", on ? "on" : "off");
  notesToggle.setAttribute("aria-pressed", String(on));
  drawStage();
}
function setPanel(on) {
  view.panel = on;
  keep("deck.panel", on ? "on" : "off");
  panelEl.hidden = !on;
  panelButton.setAttribute("aria-pressed", String(on));
  if (on) panel.draw();
  requestAnimationFrame(fitStage);
}
function setTray(open) {
  view.tray = open;
  keep("deck.tray", open ? "open" : "closed");
  tray.classList.toggle("collapsed", !open);
  trayToggle.replaceChildren(icon(open ? "down" : "up"));
  trayToggle.title = open ? "Hide the slides" : "Show the slides";
  requestAnimationFrame(fitStage);
}
function setCommenting(on) {
  view.commenting = on;
  editing.select(null);
  commentButton.setAttribute("aria-pressed", String(on));
  comments.setMode(on);
}
function setZoom(zoom) {
  view.zoom = zoom;
  fitStage();
}
function zoomBy(factor) {
  setZoom(Math.min(4, Math.max(0.05, Math.round(view.scale * factor * 1000) / 1000)));
}

// ---- Menus and dialogs ----

function shapeMenu(anchor) {
  const items = [];
  SHAPES.forEach((s, i) => {
    if (i === 4 || i === 8) items.push({ separator: true });
    items.push({ label: s.name, icon: s.icon, hint: s.key || "", onSelect: () => editing.insert("shape", { shape: s.id }) });
  });
  menu(anchor, items);
}

function presentMenu(anchor) {
  menu(anchor, [
    { label: "Present", icon: "play", onSelect: () => present(false) },
    { label: "Present with speaker notes", icon: "notes", onSelect: () => present(true) },
  ], { place: "end" });
}

function exportMenu(anchor) {
  const send = (format) => () => {
    if (!state.deck.slides.length) return toast("There is nothing to export yet.");
    toast("Exporting…", { stay: 1500 });
    store.tell({ export: format, slide: stage.file });
  };
  menu(anchor, [
    { label: "PDF (.pdf)", onSelect: send("pdf") },
    { label: "Web page (.html)", onSelect: send("html") },
    { label: "This slide as a picture (.png)", onSelect: send("png") },
    { separator: true },
    { label: "PowerPoint, these fonts (.pptx)", onSelect: send("pptx") },
    { label: "PowerPoint, basic fonts (.pptx)", onSelect: send("pptx-basic") },
    { heading: "Basic fonts are on every computer" },
  ], { place: "end" });
}

function zoomMenu(anchor) {
  menu(anchor, [
    { label: "Zoom in", hint: "+", onSelect: () => zoomBy(1.25) },
    { label: "Zoom out", hint: "−", onSelect: () => zoomBy(0.8) },
    { label: "Fit the slide", hint: "0", checked: !view.zoom, onSelect: () => setZoom(null) },
    { separator: true },
    ...[25, 50, 75, 100, 150, 200].map((p) => ({ label: p + "%", onSelect: () => setZoom(p / 100) })),
    { separator: true },
    { label: "Undo", hint: keys("⌘Z"), disabled: !state.canUndo, onSelect: () => store.undo() },
    { label: "Redo", hint: keys("⇧⌘Z"), disabled: !state.canRedo, onSelect: () => store.redo() },
  ], { place: "end" });
}

function slideMenu(at, index) {
  const slide = state.deck.slides[index];
  if (!slide) return;
  const n = index + 1;
  const last = state.deck.slides.length - 1;
  menu(at, [
    { label: "Duplicate slide", hint: keys("⌘D"), onSelect: () => store.duplicateSlide(index) },
    { label: "Add slide after", onSelect: () => newSlideDialog(index) },
    { separator: true },
    {
      label: slide.skip ? "Show when presenting" : "Skip when presenting",
      onSelect: () => store.setSlide(index, (s) => (s.skip = !s.skip), (slide.skip ? "Showed" : "Skipped") + " slide " + n),
    },
    { label: "Start a part here…", onSelect: () => partDialog(index) },
    { label: "Use as the deck's picture", onSelect: () => store.tell({ thumbnail: slide.file }) },
    { separator: true },
    { label: "Move earlier", disabled: index === 0, onSelect: () => store.moveSlide(index, index - 1) },
    { label: "Move later", disabled: index === last, onSelect: () => store.moveSlide(index, index + 1) },
    { separator: true },
    { label: "Delete slide", hint: "⌫", danger: true, onSelect: () => store.removeSlide(index) },
  ]);
}

function partDialog(index) {
  const slide = state.deck.slides[index];
  const field = h("input", { class: "field", type: "text", value: slide.section || "", placeholder: "Name of this part of the deck" });
  const save = () => {
    const name = field.value.trim();
    d.close();
    store.setSlide(index, (s) => (s.section = name), name ? 'Named a part "' + name + '"' : "Removed a part's name");
  };
  field.addEventListener("keydown", (e) => e.key === "Enter" && save());
  const d = dialog({ title: "Part of the deck", width: 380, content: field, actions: [button({ label: "Cancel", onClick: () => d.close() }), button({ label: "Save", kind: "primary", onClick: save })] });
}

function newSlideDialog(after = state.current) {
  const tilesList = state.kit.layouts.map((l) => {
    const { frame: f, host } = frameFor();
    f.classList.add("thumb");
    mountSlide(host, l.html, state.deck.size, look);
    scaleFrame(f, state.deck.size, 138 / state.deck.size[1]);
    const tile = h("button", { class: "layout", type: "button", id: "deck-layout-" + l.id }, f, h("span", {}, l.name));
    tile.addEventListener("click", () => {
      d.close();
      store.addSlide(l.html, after, l.id === "blank" ? "slide" : l.id);
      if (view.mode !== "single") setMode("single");
    });
    return tile;
  });
  const d = dialog({ title: "New slide", width: 560, content: h("div", { class: "layouts" }, ...tilesList) });
  if (tilesList[0]) tilesList[0].focus();
}

// ---- PowerPoint files ----

async function fromPptx(file) {
  const note = toast("Making slides from " + file.name + "…", { stay: 600000 });
  try {
    const made = await store.startFrom(file);
    note.remove();
    if (made.made) {
      store.go(made.first);
      toast(made.made === 1 ? "Made 1 slide from the file." : "Made " + made.made + " slides from the file.");
    }
  } catch (e) {
    note.remove();
    toast(e.message, { kind: "error", stay: 7000 });
  }
}

function choosePptx() {
  return pickFile(".pptx,.potx").then((file) => file && fromPptx(file));
}

document.addEventListener("dragover", (e) => {
  if (!e.composedPath().includes(frame)) e.preventDefault();
}, true);
document.addEventListener("drop", (e) => {
  const files = [...(e.dataTransfer ? e.dataTransfer.files : [])];
  const pptx = files.filter((f) => /\.(pptx|potx)$/i.test(f.name));
  if (pptx.length) {
    e.preventDefault();
    e.stopImmediatePropagation();
    (async () => {
      for (const f of pptx) await fromPptx(f);
    })();
    return;
  }
  if (!e.composedPath().includes(frame)) e.preventDefault();
  else editing.dropped(e);
}, true);

// ---- Presenting ----

let presenting = null;
function present(notes) {
  if (presenting || !state.deck.slides.length) return;
  editing.select(null);
  closeFloats();
  presenting = startPresenting({
    look,
    notes,
    from: state.current,
    onEnd: (place) => {
      presenting = null;
      store.go(place);
    },
  });
}

// ---- Keys ----

function inField(t) {
  return t && (t.localName === "input" || t.localName === "textarea" || t.localName === "select" || t.isContentEditable || t.getAttribute("role") === "listbox");
}

document.addEventListener("keydown", (e) => {
  if (presenting || document.querySelector(".scrim")) return;
  const mod = e.ctrlKey || e.metaKey;
  const field = inField(e.target) || editing.isTyping();
  if (mod && (e.key === "z" || e.key === "Z")) {
    e.preventDefault();
    if (field) document.execCommand(e.shiftKey ? "redo" : "undo");
    else e.shiftKey ? store.redo() : store.undo();
    return;
  }
  if (mod && e.key === "Enter") {
    e.preventDefault();
    present(false);
    return;
  }
  if (field) return;
  if (editing.key(e)) return;
  if (mod && (e.key === "d" || e.key === "D")) {
    e.preventDefault();
    store.duplicateSlide(state.current);
    return;
  }
  if (mod || e.altKey) return;
  const single = view.mode === "single";
  const shapeKeys = { r: "rect", R: "rounded", o: "ellipse", O: "ellipse", d: "diamond", D: "diamond", l: "line", L: "connector" };
  if (single && shapeKeys[e.key] && !(e.key === "O" || e.key === "D") ) editing.insert("shape", { shape: shapeKeys[e.key] });
  else if (single && (e.key === "t" || e.key === "T")) editing.insert("text");
  else if (e.key === "c" || e.key === "C") setCommenting(!view.commenting);
  else if (single && (e.key === "+" || e.key === "=")) zoomBy(1.25);
  else if (single && e.key === "-") zoomBy(0.8);
  else if (single && e.key === "0") setZoom(null);
  else if (["ArrowRight", "ArrowDown", "PageDown"].includes(e.key)) store.go(state.current + 1);
  else if (["ArrowLeft", "ArrowUp", "PageUp"].includes(e.key)) store.go(state.current - 1);
  else if (e.key === "Home") store.go(0);
  else if (e.key === "End") store.go(state.deck.slides.length - 1);
  else if ((e.key === "Backspace" || e.key === "Delete") && document.activeElement && document.activeElement.classList.contains("slide-tile")) store.removeSlide(state.current);
  else if (e.key === "Escape" && view.commenting) setCommenting(false);
  else return;
  e.preventDefault();
});

notesBox.addEventListener("input", () => {
  const index = state.current;
  const text = notesBox.innerText.replace(/\n$/, "");
  store.setSlide(index, (s) => (s.notes = text), "Edited the notes of slide " + (index + 1));
});
notesBox.addEventListener("keydown", (e) => {
  if (e.key === "Escape") notesBox.blur();
});
onResize(stageEl, () => fitStage());
stageEl.addEventListener("scroll", () => {
  editing.refresh();
  comments.place();
});

// ---- Following the store and the app ----

on("deck", (change) => {
  if ((change.files || []).includes("deck.css") || !look.deckText) {
    look.set(store.textOf("deck.css") || "");
    if ((change.files || []).includes("deck.css")) {
      for (const tile of tiles.values()) tile.host.shadowRoot && dress(tile.host.shadowRoot.querySelector(".slide"));
      if (stage.slide) dress(stage.slide);
    }
  }
  drawAll();
  checks.soon();
});
on("current", () => {
  editing.select(null);
  drawStage();
  drawStrip();
  if (view.panel) panel.draw();
});
on("comments", () => {
  drawStrip();
  comments.place();
});
on("issues", () => drawStrip());
on("selection", () => view.panel && panel.draw());
on("history", drawUndo);
on("failed", (error) => toast("That change was not saved: " + ((error && error.message) || error), { kind: "error", stay: 7000 }));
on("unsaved", (unsaved) => {
  unsavedEl.hidden = !unsaved;
  // The window asks before it closes on a page that shows it.
  store.tell({ unsaved });
});

// The words being typed, committed now rather than after the pause.
function commitTyping() {
  if (!editing.typing) return;
  clearTimeout(editing.typeTimer);
  commit("Edited text on slide " + number());
}
// The window's close waits for this answer.
window.quillmarchSettle = async () => {
  commitTyping();
  const saved = await store.settle();
  store.tell({ settled: { saved } });
};
store.tell({ settle: "ready" });
window.addEventListener("pagehide", () => {
  commitTyping();
  store.sendOnLeaving();
});
on("command", (command) => run(command));

async function run(command) {
  if (!command || typeof command !== "object") return;
  if (typeof command.toast === "string") toast(command.toast, { kind: command.error ? "error" : undefined, stay: command.error ? 7000 : 4200 });
  if (typeof command.go === "string") {
    const at = state.deck.slides.findIndex((s) => s.file === command.go);
    if (at >= 0) store.go(at);
  }
  if (command.measure !== undefined) {
    let measured;
    try {
      measured = await measureDeck({ look, deck: state.deck, textOf: store.textOf, title: window.DECK.title });
    } catch (e) {
      measured = { error: (e && e.message) || String(e) };
    }
    store.tell({ measured, for: command.measure });
  }
  if (command.check) {
    await store.refresh("outside");
    await checks.now();
  }
}

window.addEventListener("error", (e) => store.tell({ error: e.message, at: (e.filename || "") + ":" + (e.lineno || 0) }));
window.addEventListener("unhandledrejection", (e) => store.tell({ error: (e.reason && e.reason.message) || String(e.reason) }));

window.deckEditor = {
  state,
  store,
  editing,
  view,
  comments,
  checks,
  present,
  run,
  serialize,
  get presenting() {
    return presenting;
  },
};

setTray(view.tray);
setPanel(view.panel);
notesToggle.setAttribute("aria-pressed", String(view.notes));

(async () => {
  look.setBase(await fetchText("/_artifact/slides/app/slide.css"));
  await store.load();
  if (window.DECK.embedded) {
    window.addEventListener("focus", () => store.tell({ focus: true }));
    if (document.hasFocus()) store.tell({ focus: true });
  }
  store.listen();
  store.tell({ opened: true });
  document.documentElement.dataset.ready = "1";
})().catch((error) => {
  console.error(error);
  app.replaceChildren(h("div", { class: "banner start-failed" }, "The deck could not be opened: " + ((error && error.message) || error)));
});
