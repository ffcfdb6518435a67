// The board as the page holds it: the elements, the selection, the view,
// the tool in hand, undo and redo; reading the board file, merging what
// others wrote with the page's own work, and saving it against its mark.
// It touches no page element; the calls go through the page kit's
// `window.artifact.kind`, or what a test puts in its place.

import { DRAWN, TIEABLE, box, finder, middleOf, startSize } from "./shapes.js";

export const CALL = "/_artifact/whiteboard/";
export const UNREADABLE = "The board's file cannot be read (it is not valid JSON). Ask the agent to write it again.";
export const ELSEWHERE =
  "The board was changed while you worked (by the agent, or in another window). Your last change is one Undo away.";
const SAVE_DELAY = 350;
// A failed save is tried again after this long, if no change sent it sooner.
const RETRY_DELAY = 5000;
const JOIN_WINDOW = 2000;
const MOST_STEPS = 200;
const MOST_STEP_TEXT = 24000000;

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const randomId = () => "e" + Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join("");

// What the page needs of a board it reads; nothing is written back until
// the next change is saved.
export function repair(board) {
  const seen = new Set();
  const elements = [];
  for (const item of board.elements) {
    if (!isObject(item)) continue;
    const el = item;
    if (typeof el.id === "number") el.id = String(el.id);
    if (typeof el.id !== "string" || el.id === "" || seen.has(el.id)) {
      let id = randomId();
      while (seen.has(id)) id = randomId();
      el.id = id;
    }
    seen.add(el.id);
    for (const key of ["text", "title", "emoji", "src"])
      if (key in el && typeof el[key] !== "string") el[key] = el[key] == null ? "" : String(el[key]);
    if (el.type === "line") {
      for (const end of ["from", "to"]) {
        if (!isObject(el[end])) el[end] = {};
        const e = el[end];
        if (typeof e.id === "number") e.id = String(e.id);
        if (!(typeof e.id === "string" && e.id !== "")) {
          delete e.id;
          if (!finite(e.x)) e.x = 0;
          if (!finite(e.y)) e.y = 0;
        }
      }
    } else if (el.type === "draw") {
      el.points = Array.isArray(el.points)
        ? el.points.filter((p) => Array.isArray(p) && finite(p[0]) && finite(p[1]))
        : [];
    } else if (el.type === "comment") {
      if (!finite(el.x)) el.x = 0;
      if (!finite(el.y)) el.y = 0;
      if ("replies" in el && !Array.isArray(el.replies)) delete el.replies;
    } else if (TIEABLE.has(el.type)) {
      const [w, h] = startSize(el.type);
      if (!finite(el.x)) el.x = 0;
      if (!finite(el.y)) el.y = 0;
      if (!(finite(el.w) && el.w > 0)) el.w = w;
      if (!(finite(el.h) && el.h > 0)) el.h = h;
      if (el.type === "table") {
        const rows = Array.isArray(el.rows)
          ? el.rows.filter(Array.isArray).map((row) => row.map((c) => (c == null ? "" : String(c))))
          : [];
        el.rows = rows.length ? rows : [[""]];
      }
      if ("votes" in el) {
        const v = Math.trunc(Number(el.votes));
        el.votes = Number.isFinite(v) && v > 0 ? v : 0;
      }
    }
    elements.push(el);
  }
  board.elements = elements;
  return board;
}

// The board of a file's text, repaired; none when it is no board.
export function readBoard(text) {
  let board;
  try {
    board = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(board) || !Array.isArray(board.elements)) return null;
  return repair(board);
}

export const boardText = (board) => JSON.stringify(board, null, 2) + "\n";
const texts = (elements) => new Map(elements.map((el) => [el.id, JSON.stringify(el)]));

// The file's elements with the page's own work since `synced` (id to the
// element's text as last read or written) kept where the file left it alone.
export function merge(mine, theirs, synced) {
  const ours = new Map(mine.map((el) => [el.id, el]));
  const fileIds = new Set(theirs.map((el) => el.id));
  let kept = 0;
  let lost = 0;
  const merged = [];
  for (const el of theirs) {
    const was = synced.get(el.id);
    const now = ours.get(el.id);
    const fileText = JSON.stringify(el);
    const changedHere = was !== undefined && (now === undefined || JSON.stringify(now) !== was);
    const changedThere = was === undefined || fileText !== was;
    if (changedHere && !changedThere) {
      kept++;
      if (now) merged.push(now);
    } else {
      if (changedHere && changedThere && (now === undefined || JSON.stringify(now) !== fileText)) lost++;
      merged.push(el);
    }
  }
  for (const el of mine) {
    if (fileIds.has(el.id)) continue;
    if (!synced.has(el.id)) {
      kept++;
      if (el.type === "frame") {
        const at = merged.findIndex((e) => e.type !== "frame");
        merged.splice(at < 0 ? merged.length : at, 0, el);
      } else {
        merged.push(el);
      }
    } else if (JSON.stringify(el) !== synced.get(el.id)) {
      lost++;
    }
  }
  return { elements: merged, kept, lost };
}

// Undo steps are element lists as text; changes of one kind within 2 s
// are one step.
export class History {
  constructor(now = () => Date.now()) {
    this.now = now;
    this.undo = [];
    this.redo = [];
    this.lastKind = null;
    this.lastAt = 0;
  }
  record(before, kind) {
    const t = this.now();
    const joins = kind && kind === this.lastKind && t - this.lastAt < JOIN_WINDOW && this.undo.length > 0;
    if (!joins) this.push(this.undo, before);
    this.redo = [];
    this.lastKind = kind || null;
    this.lastAt = t;
  }
  push(list, text) {
    list.push(text);
    let total = list.reduce((sum, s) => sum + s.length, 0);
    while (list.length > 1 && (list.length > MOST_STEPS || total > MOST_STEP_TEXT)) total -= list.shift().length;
  }
  forget() {
    this.lastKind = null;
  }
}

export class Model {
  constructor({ config = {}, call, now, later } = {}) {
    this.config = config;
    this.owner = !!config.owner && !config.preview;
    this.preview = !!config.preview;
    this.board = { version: 1, title: "", elements: [] };
    this.mark = null;
    this.synced = new Map();
    this.selection = new Set();
    this.tool = "select";
    this.view = { x: 0, y: 0, scale: 1 };
    this.editing = null;
    this.last = { sticky: "yellow", shape: "rounded", fill: "blue", pen: "ink", width: 3, line: "ink", sticker: "👍" };
    this.history = new History(now);
    this.call = call || ((path, options) => window.artifact.kind.call(path, options));
    this.later = later || ((fn, ms) => setTimeout(fn, ms));
    this.cancel = (t) => clearTimeout(t);
    this.listeners = new Map();
    this.changing = null;
    this.waitingRead = false;
    this.saveTimer = null;
    // The change handed over and the one waiting for it (see handOver).
    this.handing = false;
    this.handNext = null;
    this.saving = false;
    this.saveAgain = false;
    this.saves = 0;
    // Changes the file has not taken yet; a failure is told once, until a
    // save is taken again.
    this.unsaved = false;
    this.failing = false;
    this.retryTimer = null;
    this.reading = false;
    this.readAgain = false;
    this.toldSelection = null;
    this.tellTimer = null;
    this.find = finder(this.board.elements);
  }

  get elements() {
    return this.board.elements;
  }
  get canUndo() {
    return this.history.undo.length > 0;
  }
  get canRedo() {
    return this.history.redo.length > 0;
  }

  on(event, listener) {
    if (!this.listeners.has(event)) this.listeners.set(event, []);
    this.listeners.get(event).push(listener);
    return () => {
      const list = this.listeners.get(event);
      const at = list.indexOf(listener);
      if (at >= 0) list.splice(at, 1);
    };
  }
  emit(event, detail) {
    for (const listener of (this.listeners.get(event) || []).slice()) {
      try {
        listener(detail);
      } catch (error) {
        console.error(error);
      }
    }
  }

  byId(id) {
    return this.find(id);
  }
  setElements(elements) {
    this.board.elements = elements;
    this.find = finder(elements);
  }

  // Another page counts from one too, perhaps in the same millisecond: the
  // random tail keeps its new elements apart from this page's, which a merge
  // would otherwise take for one element and keep only one of.
  newId(prefix = "e") {
    const used = new Set(this.elements.map((e) => e.id));
    for (;;) {
      const tail = Math.floor(Math.random() * 36 ** 3).toString(36).padStart(3, "0");
      const id =
        prefix + Date.now().toString(36).slice(-4) + (this.idCount = (this.idCount || 0) + 1).toString(36) + tail;
      if (!used.has(id)) return id;
    }
  }

  // ---- Reading ----

  // One call about the file at a time: an answer overtaken by a later one
  // would be merged as the newer board, and the page's saved notes missing
  // from it taken for removed elsewhere.
  async read() {
    if (this.changing) {
      this.waitingRead = true;
      return;
    }
    if (this.saving || this.reading) {
      this.readAgain = true;
      return;
    }
    this.reading = true;
    const saves = this.saves;
    try {
      const response = await this.call(CALL + "board");
      const answer = await response.json().catch(() => ({}));
      if (!response.ok) throw new Error(answer.error || "The board could not be read.");
      if (this.changing) {
        this.waitingRead = true;
        return;
      }
      // A save sent as the page was hidden went while this read was out.
      if (saves !== this.saves) {
        this.readAgain = true;
        return;
      }
      this.take(answer.text, answer.mark);
    } finally {
      this.reading = false;
      this.callNext();
    }
  }
  callNext() {
    if (this.saving || this.reading) return;
    if (this.saveAgain) {
      this.saveAgain = false;
      this.save();
    } else if (this.readAgain) {
      this.readAgain = false;
      this.read().catch((error) => this.emit("failed", error.message));
    }
  }

  // A text the page did not write: merged with the page's own work.
  take(text, mark) {
    if (mark === this.mark) return;
    const board = readBoard(text);
    if (!board) {
      this.emit("failed", UNREADABLE);
      return false;
    }
    const before = JSON.stringify(this.elements);
    let outcome = { elements: board.elements, kept: 0, lost: 0 };
    if (this.owner && this.mark !== null) outcome = merge(this.elements, board.elements, this.synced);
    const { elements, kept, lost } = outcome;
    const first = this.mark === null;
    board.elements = elements;
    this.board = board;
    this.find = finder(elements);
    this.mark = mark;
    this.synced = texts(readBoard(text).elements);
    if (this.owner && !first && JSON.stringify(elements) !== before) {
      this.history.push(this.history.undo, before);
      this.history.redo = [];
      this.history.forget();
    }
    // What of the page's own work the file lacks is saved again below.
    if (this.saveTimer) this.cancel(this.saveTimer), (this.saveTimer = null);
    this.unsaved = false;
    this.pruneSelection();
    if (this.editing && !this.byId(this.editing)) this.editing = null;
    this.emit("board");
    this.emit("history");
    if (lost > 0) this.emit("elsewhere", ELSEWHERE);
    if (kept > 0) this.scheduleSave();
    return true;
  }

  // ---- Changes and undo ----

  begin() {
    if (this.changing) return;
    this.changing = { before: JSON.stringify(this.elements) };
  }
  commit(kind = null) {
    const change = this.changing;
    this.changing = null;
    if (change && JSON.stringify(this.elements) !== change.before) {
      this.history.record(change.before, kind);
      this.afterChange();
    }
    this.readIfWaiting();
  }
  drop() {
    const change = this.changing;
    this.changing = null;
    if (change) this.setElements(JSON.parse(change.before));
    this.emit("board");
    this.readIfWaiting();
  }
  // One edit as one change; a failure drops it and passes on.
  edit(fn, kind = null) {
    this.begin();
    try {
      fn(this.elements);
    } catch (error) {
      this.drop();
      throw error;
    }
    this.commit(kind);
  }
  afterChange() {
    this.find = finder(this.elements);
    this.pruneSelection();
    this.emit("board");
    this.emit("history");
    this.scheduleSave();
  }
  readIfWaiting() {
    if (!this.waitingRead) return;
    this.waitingRead = false;
    this.read().catch((error) => this.emit("failed", error.message));
  }
  step(back) {
    if (this.changing) return;
    const from = back ? this.history.undo : this.history.redo;
    const to = back ? this.history.redo : this.history.undo;
    if (!from.length) return;
    this.history.push(to, JSON.stringify(this.elements));
    this.setElements(JSON.parse(from.pop()));
    this.history.forget();
    this.afterChange();
  }
  undo() {
    this.step(true);
  }
  redo() {
    this.step(false);
  }

  // ---- Saving ----

  scheduleSave() {
    if (!this.owner) return;
    this.handOver();
    this.unsaved = true;
    if (this.saveTimer) this.cancel(this.saveTimer);
    this.saveTimer = this.later(() => {
      this.saveTimer = null;
      this.save();
    }, SAVE_DELAY);
  }
  // Each change goes to the program as it is made, while its save waits for
  // a pause: an ending at which the page can no longer be asked (the display
  // gone) keeps what was handed over. One call at a time, then the latest.
  handOver(board = this.board) {
    if (!this.owner || this.mark === null) return;
    const change = JSON.stringify({ text: boardText(board), base: this.mark });
    if (this.handing) this.handNext = change;
    else this.sendHandOver(change);
  }
  async sendHandOver(change) {
    this.handing = true;
    try {
      await this.call(CALL + "unsent", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: change,
      });
    } catch (error) {
      // The save still goes; only an ending without the page would miss it.
    }
    const next = this.handNext;
    this.handNext = null;
    if (next !== null) this.sendHandOver(next);
    else this.handing = false;
  }
  async save({ leaving = false } = {}) {
    if (!this.owner) return;
    if (this.saving || (this.reading && !leaving)) {
      this.saveAgain = true;
      return;
    }
    this.saving = true;
    this.saves++;
    this.unsaved = false;
    if (this.retryTimer) this.cancel(this.retryTimer), (this.retryTimer = null);
    const text = boardText(this.board);
    const sent = this.board.elements.map((el) => JSON.stringify(el));
    const body = JSON.stringify({ text, base: this.mark });
    try {
      const response = await this.call(CALL + "save", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body,
        keepalive: leaving && body.length < 60000,
      });
      const answer = await response.json().catch(() => ({}));
      if (response.status === 200) {
        this.mark = answer.mark;
        this.synced = new Map(sent.map((t) => [JSON.parse(t).id, t]));
        this.failing = false;
        this.emit("saved");
      } else if (response.status === 409) {
        this.take(answer.text, answer.mark);
      } else {
        this.saveFailed(answer.error || "The board could not be saved.");
      }
    } catch (error) {
      this.saveFailed(error.message);
    } finally {
      this.saving = false;
      this.callNext();
    }
  }
  saveFailed(message) {
    this.unsaved = true;
    // Failing already while it is told, so that what it draws shows it.
    const first = !this.failing;
    this.failing = true;
    if (first) this.emit("failed", message);
    if (this.retryTimer) this.cancel(this.retryTimer);
    this.retryTimer = this.later(() => {
      this.retryTimer = null;
      if (this.unsaved) this.save();
    }, RETRY_DELAY);
  }
  // Before the window closes: the save under way, then whatever the file has
  // not taken, a failed save's too; true once the file holds the board.
  async settle() {
    if (!this.owner) return true;
    for (let round = 0; round < 3; round++) {
      while (this.saving) await new Promise((resolve) => this.later(resolve, 25));
      if (!this.unsaved && !this.saveTimer) return true;
      if (this.saveTimer) this.cancel(this.saveTimer), (this.saveTimer = null);
      if (this.retryTimer) this.cancel(this.retryTimer), (this.retryTimer = null);
      await this.save({ leaving: true });
      if (this.unsaved && this.failing) return false;
    }
    return !this.unsaved && !this.saving;
  }
  // As the page goes: whatever the file has not taken, a failed save's too.
  saveNow() {
    if (!this.unsaved) return;
    if (this.saveTimer) this.cancel(this.saveTimer), (this.saveTimer = null);
    if (this.retryTimer) this.cancel(this.retryTimer), (this.retryTimer = null);
    this.save({ leaving: true });
  }

  // ---- Selection, view and tool ----

  select(ids, add = false) {
    let next;
    if (!add) next = new Set(ids);
    else {
      next = new Set(this.selection);
      for (const id of ids) next.has(id) ? next.delete(id) : next.add(id);
    }
    const groups = new Set();
    for (const id of next) {
      const el = this.byId(id);
      if (el && typeof el.group === "string") groups.add(el.group);
    }
    if (groups.size) for (const el of this.elements) if (groups.has(el.group)) next.add(el.id);
    this.selection = next;
    this.emit("selection");
    this.tellSelection();
  }
  pruneSelection() {
    const before = this.selection.size;
    this.selection = new Set([...this.selection].filter((id) => this.byId(id)));
    if (this.selection.size !== before) {
      this.emit("selection");
      this.tellSelection();
    }
  }
  selected() {
    return [...this.selection].map((id) => this.byId(id)).filter(Boolean);
  }
  tellSelection(now = false) {
    if (!this.owner) return;
    if (this.tellTimer) this.cancel(this.tellTimer);
    const send = () => {
      this.tellTimer = null;
      const ids = [...this.selection];
      const key = JSON.stringify(ids);
      if (key === this.toldSelection) return;
      this.toldSelection = key;
      this.tell({ selection: ids.length ? { ids } : null });
    };
    if (now) send();
    else this.tellTimer = this.later(send, 250);
  }
  tell(object) {
    return this.call(CALL + "tell", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(object),
    }).catch(() => {});
  }
  setView(view) {
    const next = { ...this.view };
    for (const key of ["x", "y", "scale"]) if (finite(view[key])) next[key] = view[key];
    next.scale = Math.min(8, Math.max(0.05, next.scale));
    this.view = next;
    this.emit("view");
  }
  setTool(tool) {
    this.tool = tool;
    this.emit("tool");
  }

  // ---- Edits other parts share ----

  // New elements as one change; frames go under what they may hold.
  add(elements, kind = null) {
    this.edit((list) => {
      for (const el of elements) {
        if (!el.id) el.id = this.newId((el.type || "e")[0]);
        if (el.type === "frame") {
          const at = list.findIndex((e) => e.type !== "frame");
          list.splice(at < 0 ? list.length : at, 0, el);
        } else {
          list.push(el);
        }
      }
    }, kind);
    this.select(elements.map((e) => e.id));
  }
  // Removes elements; the lines tied to them keep their ends where they were.
  remove(ids) {
    const gone = new Set(ids);
    const places = new Map();
    for (const id of gone) {
      const el = this.byId(id);
      if (el) places.set(id, middleOf(box(el, this.find)));
    }
    this.setElements(this.elements.filter((el) => !gone.has(el.id)));
    for (const el of this.elements) {
      if (el.type !== "line") continue;
      for (const end of ["from", "to"]) {
        const e = el[end];
        if (e && places.has(e.id)) {
          const p = places.get(e.id);
          el[end] = { x: Math.round(p.x), y: Math.round(p.y) };
        }
      }
    }
  }
  removeSelected() {
    const ids = this.selected()
      .filter((el) => !el.locked)
      .map((el) => el.id);
    if (!ids.length) return;
    this.edit(() => this.remove(ids));
  }
  drawable(el) {
    return DRAWN.has(el.type);
  }
}
