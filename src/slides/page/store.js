// The deck as the owner's editor holds it, and every call the editor makes.
// The app's files are the truth: what the app says is taken over the copy
// here, except for the page's own changes still on their way.

import { parseDeck } from "./core.js";

const CALL = "/_artifact/slides/";

export const state = {
  version: 0,
  files: {}, // path → text
  marks: {}, // path → mark the app last gave
  deck: parseDeck(""),
  canUndo: false,
  canRedo: false,
  pending: 0,
  issues: {},
  comments: [],
  error: "",
};

const listeners = {};
export function on(event, fn) {
  (listeners[event] = listeners[event] || []).push(fn);
  return () => (listeners[event] = listeners[event].filter((f) => f !== fn));
}
export function emit(event, value) {
  for (const fn of (listeners[event] || []).slice()) {
    try {
      fn(value);
    } catch (e) {
      console.error(e);
    }
  }
}

function call(name, options = {}) {
  const kind = window.artifact && window.artifact.kind;
  const opts = Object.assign({ cache: "no-store" }, options);
  return kind ? kind.call(CALL + name, opts) : fetch(CALL + name, opts);
}

async function json(name, options) {
  const r = await call(name, options);
  const text = await r.text();
  let body = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch (e) {}
  return { status: r.status, ok: r.ok, body };
}

function take(reading) {
  state.version = reading.version;
  state.files = {};
  state.marks = {};
  for (const [path, file] of Object.entries(reading.files || {})) {
    state.files[path] = file.text;
    state.marks[path] = file.mark;
  }
  if ("canUndo" in reading) {
    state.canUndo = !!reading.canUndo;
    state.canRedo = !!reading.canRedo;
  }
  state.deck = parseDeck(state.files["deck.json"]);
  emit("deck", { files: Object.keys(state.files), by: "read" });
  emit("history");
}

export async function load() {
  const r = await json("deck");
  if (!r.ok) throw new Error((r.body && r.body.error) || "The deck could not be read.");
  take(r.body);
  return state;
}

let queue = Promise.resolve();

// Takes the texts at once and sends them as one step built on the app's
// last marks; a refusal for stale marks sends them again on fresh ones.
export function write(changes, label) {
  for (const [path, text] of Object.entries(changes)) {
    if (text === null) delete state.files[path];
    else state.files[path] = text;
  }
  if ("deck.json" in changes) state.deck = parseDeck(state.files["deck.json"]);
  emit("deck", { files: Object.keys(changes), by: "self" });
  state.pending++;
  const send = async () => {
    for (let attempt = 0; attempt < 3; attempt++) {
      const base = {};
      for (const path of Object.keys(changes)) base[path] = state.marks[path] || "";
      const body = JSON.stringify({
        changes: Object.entries(changes).map(([path, text]) => ({ path, text })),
        base,
        label: label || "",
      });
      const r = await json("change", { method: "POST", body, headers: { "Content-Type": "application/json" } });
      if (r.status === 409) {
        const fresh = await json("deck");
        if (fresh.ok) for (const [p, f] of Object.entries(fresh.body.files || {})) state.marks[p] = f.mark;
        for (const path of Object.keys(changes)) if (!(fresh.body.files || {})[path]) state.marks[path] = "";
        continue;
      }
      if (!r.ok) throw new Error((r.body && r.body.error) || "The change was not saved.");
      for (const [path, mark] of Object.entries(r.body.marks || {})) {
        if (mark === null) delete state.marks[path];
        else state.marks[path] = mark;
      }
      state.version = Math.max(state.version, r.body.version);
      state.canUndo = r.body.canUndo;
      state.canRedo = r.body.canRedo;
      emit("history");
      emit("saved", { label });
      return r.body;
    }
    throw new Error("The deck kept changing under the edit.");
  };
  const done = queue.then(send);
  queue = done.catch(() => {});
  return done
    .catch((e) => {
      state.error = e.message;
      emit("error", e.message);
    })
    .finally(() => {
      state.pending--;
    });
}

async function replay(name) {
  await queue;
  const r = await json(name, { method: "POST" });
  if (!r.ok) {
    emit("error", (r.body && r.body.error) || "That could not be undone.");
    return;
  }
  take(r.body);
}
export const undo = () => replay("undo");
export const redo = () => replay("redo");

export function tell(value) {
  return call("tell", { method: "POST", body: JSON.stringify(value), headers: { "Content-Type": "application/json" } }).catch(() => {});
}

export async function loadComments() {
  const r = await json("comments");
  if (r.ok && Array.isArray(r.body)) {
    state.comments = r.body;
    emit("comments");
  }
}

export async function comment(op) {
  const r = await json("comments", { method: "POST", body: JSON.stringify(op), headers: { "Content-Type": "application/json" } });
  if (!r.ok) throw new Error((r.body && r.body.error) || "The comment was not saved.");
  state.comments = r.body;
  emit("comments");
}

export async function upload(file) {
  const r = await json("media?name=" + encodeURIComponent(file.name), { method: "POST", body: file });
  if (!r.ok) throw new Error((r.body && r.body.error) || "The file was not kept.");
  return r.body.path;
}

// What others changed: another page, an agent, an undo elsewhere.
export function listen() {
  const kind = window.artifact && window.artifact.kind;
  if (!kind) return;
  kind.on("deck", async (event) => {
    if (!event || event.version <= state.version) return;
    await queue;
    await load();
  });
  kind.on("comments", () => loadComments());
  kind.on("chrome", (event) => {
    const style = document.getElementById("chrome");
    if (style && event && typeof event.css === "string") style.textContent = ":root {\n" + event.css + "\n}";
  });
}
