// The deck as the owner's editor holds it, and all of the editor's talk with
// the app. The app's files are the deck: what the app says is taken over
// the copy here, except for the page's own changes still on their way.

import { deckText, parseDeck } from "./core.js";

const CALL = "/_artifact/slides/";

export const state = {
  files: {}, // path → { text }
  version: 0,
  deck: parseDeck(""),
  current: 0,
  canUndo: false,
  canRedo: false,
  kit: { looks: [], layouts: [] },
  comments: [],
  issues: {},
  // Some of the page's changes were refused and wait to be sent again.
  unsaved: false,
};

const marks = {};
const pending = new Map(); // path → text, or null to remove
let pendingLabel = "";
let sending = false;
// After a refusal the changes are sent again with the next one, or after
// this long; a refusal is told once until a change is taken again.
const RETRY_DELAY = 5000;
let retryTimer = null;
let refusalTold = false;
let queue = Promise.resolve();

// ---- The bus ----

const listeners = {};
export function on(event, fn) {
  (listeners[event] = listeners[event] || []).push(fn);
  return () => {
    listeners[event] = (listeners[event] || []).filter((f) => f !== fn);
  };
}
export function emit(event, data) {
  for (const fn of (listeners[event] || []).slice()) {
    try {
      fn(data);
    } catch (e) {
      console.error(e);
    }
  }
}

function queued(work) {
  const done = queue.then(work);
  queue = done.catch(() => {});
  return done;
}

// ---- Calls ----

function call(name, options = {}) {
  const kind = window.artifact && window.artifact.kind;
  const opts = Object.assign({ cache: "no-store" }, options);
  return kind ? kind.call(CALL + name, opts) : fetch(CALL + name, opts);
}

async function answer(name, options) {
  const r = await call(name, options);
  const text = await r.text();
  let body = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch (e) {}
  return { status: r.status, ok: r.ok, body };
}

function failure(r, fallback) {
  const error = new Error((r.body && typeof r.body.error === "string" && r.body.error) || fallback || "The app answered " + r.status + ".");
  error.status = r.status;
  return error;
}

const posting = (body) => ({ method: "POST", body: JSON.stringify(body), headers: { "Content-Type": "application/json" } });

// ---- Reading ----

export const slideAt = (index) => state.deck.slides[index] || null;
export const currentSlide = () => slideAt(state.current);
export function textOf(path) {
  const file = state.files[path];
  return file ? file.text : null;
}

function keepCurrent(file, place) {
  const slides = state.deck.slides;
  const found = file ? slides.findIndex((s) => s.file === file) : -1;
  state.current = found >= 0 ? found : Math.max(0, Math.min(place, slides.length - 1));
}

// Takes an answer with files; the paths that changed.
function take(reading, first = false) {
  const changed = [];
  const before = currentSlide();
  const place = state.current;
  const seen = new Set();
  for (const [path, file] of Object.entries(reading.files || {})) {
    seen.add(path);
    marks[path] = file.mark;
    if (pending.has(path)) continue;
    if (!state.files[path] || state.files[path].text !== file.text) {
      state.files[path] = { text: file.text };
      changed.push(path);
    }
  }
  for (const path of Object.keys(marks)) if (!seen.has(path)) delete marks[path];
  for (const path of Object.keys(state.files))
    if (!seen.has(path) && !pending.has(path)) {
      delete state.files[path];
      changed.push(path);
    }
  state.version = reading.version;
  if ("canUndo" in reading) {
    state.canUndo = !!reading.canUndo;
    state.canRedo = !!reading.canRedo;
  }
  if (first || changed.includes("deck.json")) {
    state.deck = parseDeck(textOf("deck.json"));
    keepCurrent(before && before.file, place);
  }
  return changed;
}

export async function load() {
  const [deck, kit] = await Promise.all([answer("deck"), answer("kit")]);
  if (!deck.ok) throw failure(deck);
  if (!kit.ok) throw failure(kit);
  state.kit = { looks: kit.body.looks || [], layouts: kit.body.layouts || [] };
  take(deck.body, true);
  if (window.DECK && window.DECK.owner) await refreshComments();
  emit("deck", { files: Object.keys(state.files), by: "load" });
}

export function refresh(by = "outside") {
  return queued(async () => {
    const r = await answer("deck");
    if (!r.ok) throw failure(r);
    const changed = take(r.body);
    if (changed.length) emit("deck", { files: changed, by });
  });
}

// ---- Writing ----

export function write(changes, label = "") {
  const paths = [];
  for (const { path, text } of changes) {
    const now = textOf(path);
    if ((text === null && now === null) || text === now) continue;
    pending.set(path, text);
    if (text === null) delete state.files[path];
    else state.files[path] = { text };
    paths.push(path);
  }
  if (!paths.length) return;
  if (label) pendingLabel = label;
  if (paths.includes("deck.json")) {
    const before = currentSlide();
    const place = state.current;
    state.deck = parseDeck(textOf("deck.json"));
    keepCurrent(before && before.file, place);
  }
  emit("deck", { files: paths, by: "self" });
  if (!sending) send();
}

function markUnsaved(on) {
  if (state.unsaved === on) return;
  state.unsaved = on;
  emit("unsaved", on);
}

async function post(changes, label, base) {
  return answer("change", posting({ changes, base, label }));
}

function send() {
  sending = true;
  if (retryTimer) clearTimeout(retryTimer), (retryTimer = null);
  emit("saving", true);
  queued(async () => {
    let changes = [];
    let label = "";
    try {
      while (pending.size) {
        changes = [...pending].map(([path, text]) => ({ path, text }));
        label = pendingLabel;
        pending.clear();
        pendingLabel = "";
        const base = {};
        for (const { path } of changes) base[path] = marks[path] || "";
        let r = await post(changes, label, base);
        if (r.status === 409) {
          const fresh = await answer("deck");
          const files = (fresh.body && fresh.body.files) || {};
          for (const { path } of changes) base[path] = files[path] ? files[path].mark : "";
          r = await post(changes, label, base);
        }
        if (!r.ok) throw failure(r);
        state.version = r.body.version;
        state.canUndo = !!r.body.canUndo;
        state.canRedo = !!r.body.canRedo;
        for (const [path, mark] of Object.entries(r.body.marks || {})) {
          if (mark) marks[path] = mark;
          else delete marks[path];
        }
        emit("history");
        changes = [];
      }
      refusalTold = false;
      markUnsaved(false);
      emit("saved");
    } catch (error) {
      // The words stay on the page as typed: the refused changes wait with
      // any made since, which are newer, and go with the next send.
      for (const { path, text } of changes) if (!pending.has(path)) pending.set(path, text);
      if (!pendingLabel) pendingLabel = label;
      markUnsaved(true);
      if (!refusalTold) emit("failed", error);
      refusalTold = true;
      // A change refused for what it is (4xx) waits for the next one; a
      // failing folder or app is tried again on its own.
      if (!(error.status >= 400 && error.status < 500))
        retryTimer = setTimeout(() => {
          retryTimer = null;
          if (pending.size && !sending) send();
        }, RETRY_DELAY);
      try {
        const r = await answer("deck");
        if (r.ok) {
          const changed = take(r.body);
          if (changed.length) emit("deck", { files: changed, by: "outside" });
        }
      } catch (e) {}
    } finally {
      sending = false;
      emit("saving", false);
    }
  });
}

// Before the window closes: a refused change waits no longer, and what is
// being sent and what waits go now; true once the app has taken them all.
export async function settle() {
  if (retryTimer) clearTimeout(retryTimer), (retryTimer = null);
  if (pending.size && !sending) send();
  await queue;
  return !pending.size && !state.unsaved;
}

// As the page goes: what waits is posted once more, in a request that
// outlives the page.
export function sendOnLeaving() {
  if (!pending.size) return;
  const changes = [...pending].map(([path, text]) => ({ path, text }));
  const base = {};
  for (const { path } of changes) base[path] = marks[path] || "";
  const body = JSON.stringify({ changes, base, label: pendingLabel });
  call("change", { method: "POST", body, headers: { "Content-Type": "application/json" }, keepalive: body.length < 60000 }).catch(() => {});
}

function step(name) {
  return queued(async () => {
    const r = await answer(name, { method: "POST" });
    if (!r.ok) {
      emit("failed", failure(r));
      return;
    }
    const changed = take(r.body);
    if (changed.length) emit("deck", { files: changed, by: name });
    else emit("history");
  });
}
export const undo = () => step("undo");
export const redo = () => step("redo");

// ---- The deck record and its slide list ----

export function setDeck(change, label) {
  const deck = parseDeck(textOf("deck.json"));
  change(deck);
  write([{ path: "deck.json", text: deckText(deck) }], label);
}

export function setSlide(index, change, label) {
  const deck = parseDeck(textOf("deck.json"));
  if (!deck.slides[index]) return;
  change(deck.slides[index]);
  write([{ path: "deck.json", text: deckText(deck) }], label);
}

function taken(file) {
  return textOf(file) !== null || state.deck.slides.some((s) => s.file === file);
}

export function slideFileName(wanted) {
  let name = String(wanted || "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 40);
  if (!name) name = "slide";
  let file = "slides/" + name + ".html";
  for (let n = 2; taken(file); n++) file = "slides/" + name + "-" + n + ".html";
  return file;
}

function listChange(deck, extra, label, current) {
  write([...extra, { path: "deck.json", text: deckText(deck) }], label);
  state.current = Math.max(0, Math.min(current, state.deck.slides.length - 1));
  emit("current");
}

export function addSlide(html, after = state.current, name = "slide") {
  const deck = parseDeck(textOf("deck.json"));
  const at = Math.min(after + 1, deck.slides.length);
  const file = slideFileName(name);
  deck.slides.splice(at, 0, { file });
  listChange(deck, [{ path: file, text: html }], "Added slide " + (at + 1), at);
  return file;
}

export function duplicateSlide(index) {
  const deck = parseDeck(textOf("deck.json"));
  const old = deck.slides[index];
  if (!old) return null;
  const file = slideFileName(old.file.replace(/^slides\//, "").replace(/\.html$/, "") + "-copy");
  const copy = Object.assign({}, old, { file });
  deck.slides.splice(index + 1, 0, copy);
  listChange(deck, [{ path: file, text: textOf(old.file) || "" }], "Duplicated slide " + (index + 1), index + 1);
  return file;
}

export function removeSlide(index) {
  const deck = parseDeck(textOf("deck.json"));
  const old = deck.slides[index];
  if (!old) return;
  deck.slides.splice(index, 1);
  const shared = deck.slides.some((s) => s.file === old.file);
  listChange(deck, shared ? [] : [{ path: old.file, text: null }], "Deleted slide " + (index + 1), state.current);
}

export function moveSlide(from, to) {
  const deck = parseDeck(textOf("deck.json"));
  const n = deck.slides.length;
  if (from === to || from < 0 || to < 0 || from >= n || to >= n) return;
  const currentFile = currentSlide() && currentSlide().file;
  const [moved] = deck.slides.splice(from, 1);
  deck.slides.splice(to, 0, moved);
  const at = deck.slides.findIndex((s) => s.file === currentFile);
  listChange(deck, [], "Moved slide " + (from + 1) + " to place " + (to + 1), at);
}

export function go(index) {
  const next = Math.max(0, Math.min(index, state.deck.slides.length - 1));
  if (next === state.current) return;
  state.current = next;
  emit("current");
}

// ---- Telling, uploads and comments ----

export function tell(what) {
  return call("tell", posting(what)).catch(() => {});
}

export async function upload(file) {
  const name = encodeURIComponent((file && file.name) || "file");
  const r = await answer("media?name=" + name, { method: "POST", body: file });
  if (!r.ok) throw failure(r, "The file could not be kept.");
  return r.body.path;
}

export async function startFrom(file) {
  const name = encodeURIComponent((file && file.name) || "deck.pptx");
  const r = await answer("import?name=" + name, { method: "POST", body: file });
  if (!r.ok) throw failure(r, "The file could not be read.");
  const before = state.deck.slides.length;
  await refresh("outside");
  return { text: r.body.text, made: Math.max(0, state.deck.slides.length - before), first: before };
}

export async function refreshComments() {
  try {
    const r = await answer("comments");
    if (!r.ok) throw failure(r);
    state.comments = Array.isArray(r.body) ? r.body : [];
    emit("comments");
  } catch (e) {
    console.error(e);
  }
}

export async function comment(op) {
  const r = await answer("comments", posting(op));
  if (!r.ok) throw failure(r, "The comment could not be kept.");
  state.comments = Array.isArray(r.body) ? r.body : [];
  emit("comments");
  return state.comments;
}

// ---- Hearing the app ----

export function listen() {
  const kind = window.artifact && window.artifact.kind;
  if (!kind) return;
  kind.on("deck", (event) => {
    if (event && typeof event.version === "number" && event.version > state.version) refresh(event.by || "outside");
  });
  kind.on("comments", () => refreshComments());
  kind.on("chrome", (event) => {
    const style = document.getElementById("chrome");
    if (style && event && typeof event.css === "string") style.textContent = ":root{" + event.css + "}";
  });
  kind.on("command", (command) => emit("command", command));
}

export const store = {
  state, on, emit, load, refresh, write, undo, redo, setDeck, setSlide, addSlide, duplicateSlide, removeSlide,
  moveSlide, go, tell, upload, startFrom, refreshComments, comment, listen, slideAt, currentSlide, textOf,
};
