// What the pointer, the wheel, the keys, the clipboard and dropped files do
// on the board: looking around, picking, moving and sizing, pulling lines,
// drawing freehand, making things with the tool in hand, copying and
// pasting, and keeping pictures with the board. Every edit is one change.

import { TIEABLE, box, middleOf, overlaps, startSize, union } from "./shapes.js";
import { CALL } from "./model.js";

export const CLIP_MARKER = "application/x-board-elements:";
const FAR = 4;

const round = (v) => Math.round(v);
const tenth = (v) => Math.round(v * 10) / 10;

// Copies of elements with new ids, new groups, and lines tied to the copies;
// an end tied to anything else stays where it was drawn.
export function copies(list, model, dx = 0, dy = 0) {
  const used = new Set(model.elements.map((e) => e.id));
  const ids = new Map();
  const groups = new Map();
  const fresh = (prefix) => {
    let id;
    do id = model.newId(prefix);
    while (used.has(id));
    used.add(id);
    return id;
  };
  for (const e of list) ids.set(e.id, fresh((e.type || "e")[0]));
  return list.map((source) => {
    const e = JSON.parse(JSON.stringify(source));
    e.id = ids.get(source.id);
    if (typeof e.group === "string") {
      if (!groups.has(e.group)) groups.set(e.group, fresh("g"));
      e.group = groups.get(e.group);
    }
    if (e.type === "line") {
      for (const end of ["from", "to"]) {
        const at = e[end] || {};
        if (typeof at.id === "string" && ids.has(at.id)) e[end] = { ...at, id: ids.get(at.id) };
        else {
          const p = at.id ? middleOf(box(model.byId(at.id), model.find)) : { x: at.x || 0, y: at.y || 0 };
          e[end] = { x: round(p.x + dx), y: round(p.y + dy) };
        }
      }
    } else if (e.type === "draw") {
      e.points = (e.points || []).map(([x, y]) => [tenth(x + dx), tenth(y + dy)]);
    } else {
      e.x = round((e.x || 0) + dx);
      e.y = round((e.y || 0) + dy);
    }
    return e;
  });
}

// Lines of pasted text as notes: bullets and blanks dropped, empty lines too.
export function pastedLines(text) {
  return String(text)
    .split(/\r?\n/)
    .map((line) => line.replace(/^\s*(?:[-*•]|\d+[.)])\s*/, "").trim())
    .filter(Boolean);
}

// Where the notes of pasted lines go: rows about the middle.
export function noteGrid(count, middle) {
  const across = Math.min(count, Math.ceil(Math.sqrt(1.6 * count)));
  const places = [];
  for (let i = 0; i < count; i++) {
    const column = i % across;
    const row = Math.floor(i / across);
    places.push({ x: middle.x + (column - (across - 1) / 2) * 220, y: middle.y + row * 220 - 110 });
  }
  return places;
}

// The nearest match, on each axis, of the moving union's edges and middle
// with those of the other boxes, within `reach` board points: how far to
// move by and where the guide goes.
export function snap(u, others, reach) {
  const found = { x: null, y: null };
  for (const [axis, size] of [["x", "w"], ["y", "h"]]) {
    const mine = [u[axis], u[axis] + u[size] / 2, u[axis] + u[size]];
    for (const o of others)
      for (const theirs of [o[axis], o[axis] + o[size] / 2, o[axis] + o[size]])
        for (const m of mine) {
          const by = theirs - m;
          if (Math.abs(by) <= reach && (!found[axis] || Math.abs(by) < Math.abs(found[axis].by))) found[axis] = { by, at: theirs };
        }
  }
  return found;
}

const SNAP_REACH = 6;
const SNAP_MOST = 200;
const UNSNAPPED = new Set(["line", "draw", "comment"]);

export class Tools {
  constructor(model, view, ui) {
    this.model = model;
    this.view = view;
    this.ui = ui;
    this.gesture = null;
    this.space = false;
    this.kept = null;
    this.pastes = 0;
    const canvas = view.canvas;
    canvas.addEventListener("pointerdown", (e) => this.press(e));
    canvas.addEventListener("pointermove", (e) => this.move(e));
    canvas.addEventListener("pointerup", (e) => this.release(e));
    canvas.addEventListener("pointercancel", () => this.cancel());
    canvas.addEventListener("dblclick", (e) => this.doubleClick(e));
    canvas.addEventListener("wheel", (e) => this.wheel(e), { passive: false });
    canvas.addEventListener("contextmenu", (e) => this.contextMenu(e));
    canvas.addEventListener("dragover", (e) => e.preventDefault());
    canvas.addEventListener("drop", (e) => this.drop(e));
    // A pinch the engine reports as a gesture of its own; others come as the Ctrl wheel.
    canvas.addEventListener("gesturestart", (e) => (e.preventDefault(), (this.pinch = 1)));
    canvas.addEventListener("gesturechange", (e) => {
      e.preventDefault();
      if (!this.pinch || !(e.scale > 0)) return;
      this.zoomBy(e.scale / this.pinch, this.view.pointOf(e));
      this.pinch = e.scale;
      this.model.emit("looked");
    });
    canvas.addEventListener("gestureend", () => (this.pinch = null));
    document.addEventListener("keydown", (e) => this.key(e));
    document.addEventListener("keyup", (e) => {
      if (e.key === " ") this.space = false;
    });
    window.addEventListener("blur", () => (this.space = false));
    document.addEventListener("copy", (e) => this.copy(e, false));
    document.addEventListener("cut", (e) => this.copy(e, true));
    document.addEventListener("paste", (e) => this.paste(e));
  }

  // ---- Looking around ----

  zoomBy(factor, at) {
    const { w, h } = this.view.size();
    const p = at || { px: w / 2, py: h / 2 };
    const v = this.model.view;
    const scale = Math.min(8, Math.max(0.05, v.scale * factor));
    const b = this.view.toBoard(p.px, p.py);
    this.model.setView({ scale, x: b.x - p.px / scale, y: b.y - p.py / scale });
  }
  zoomTo(scale) {
    this.zoomBy(scale / this.model.view.scale);
  }
  show(b, most = 1.5, margin = 80) {
    const { w, h } = this.view.size();
    if (!w || !h) return;
    const scale = Math.max(0.05, Math.min(most, (w - 2 * margin) / Math.max(b.w, 1), (h - 2 * margin) / Math.max(b.h, 1)));
    const m = middleOf(b);
    this.model.setView({ scale, x: m.x - w / 2 / scale, y: m.y - h / 2 / scale });
  }
  fit() {
    const boxes = this.model.elements.filter((e) => this.model.drawable(e)).map((e) => box(e, this.model.find));
    if (!boxes.length) {
      const { w, h } = this.view.size();
      this.model.setView({ scale: 1, x: -w / 2, y: -h / 2 });
      return;
    }
    this.show(union(boxes), 1);
  }
  middle() {
    const { w, h } = this.view.size();
    return this.view.toBoard(w / 2, h / 2);
  }
  seen() {
    const { w, h } = this.view.size();
    const a = this.view.toBoard(0, 0);
    return { x: a.x, y: a.y, w: w / this.model.view.scale, h: h / this.model.view.scale };
  }

  wheel(event) {
    event.preventDefault();
    const lines = event.deltaMode === 1;
    if (event.ctrlKey || event.metaKey) {
      const d = Math.max(-22, Math.min(22, event.deltaY * (lines ? 5 : 1)));
      this.zoomBy(Math.exp(-0.01 * d), this.view.pointOf(event));
      return;
    }
    let dx = event.deltaX * (lines ? 32 : 1);
    let dy = event.deltaY * (lines ? 32 : 1);
    if (event.shiftKey && !dx) [dx, dy] = [dy, 0];
    const v = this.model.view;
    this.model.setView({ x: v.x + dx / v.scale, y: v.y + dy / v.scale });
    this.model.emit("looked");
  }

  // ---- The pointer ----

  hit(event) {
    const node = event.target.closest && event.target.closest("[data-id]");
    return node ? this.model.byId(node.dataset.id) : null;
  }
  hitAt(event, skip) {
    for (const node of document.elementsFromPoint(event.clientX, event.clientY)) {
      const piece = node.closest && node.closest("[data-id]");
      if (!piece) continue;
      const e = this.model.byId(piece.dataset.id);
      if (e && !skip(e)) return e;
    }
    return null;
  }

  press(event) {
    const model = this.model;
    const view = this.view;
    if (this.gesture || (view.typing && view.typing.field.contains(event.target))) return;
    view.endTyping();
    view.canvas.focus({ preventScroll: true });
    model.emit("looked");
    const p = view.pointOf(event);
    const at = view.toBoard(p.px, p.py);
    const start = { p, at, view: { ...model.view }, event };
    const begin = (kind, more = {}) => {
      this.gesture = { kind, ...start, ...more };
      view.canvas.setPointerCapture(event.pointerId);
    };
    if (model.tool === "hand" || this.space || event.button === 1 || (!model.owner && event.button === 0))
      return begin("pan");
    if (event.button !== 0) return;
    const mark = event.target.closest && event.target.closest(".handle");
    const [single] = model.selection.size === 1 ? model.selected() : [];
    if (mark && single && mark.dataset.corner) return begin("size", { el: single, corner: mark.dataset.corner, from: { ...single } });
    if (mark && single && mark.dataset.side) return begin("tie", { from: { id: single.id, side: mark.dataset.side }, dot: true });
    if (mark && single && mark.dataset.end) return begin("end", { el: single, end: mark.dataset.end, began: model.begin() });
    const tool = model.tool;
    const under = this.hit(event);
    if (tool === "pen" || tool === "marker") {
      const marker = tool === "marker";
      const e = {
        id: model.newId("d"),
        type: "draw",
        points: [[tenth(at.x), tenth(at.y)]],
        color: marker ? model.last.marker || "yellow" : model.last.pen,
        width: marker ? 18 : model.last.width,
      };
      if (marker) e.marker = true;
      model.begin();
      model.elements.push(e);
      this.view.soon();
      return begin("draw", { el: e, lastPage: p });
    }
    if (tool === "eraser") {
      model.begin();
      begin("erase");
      return this.erase(event);
    }
    if (tool === "line") {
      const from = under && TIEABLE.has(under.type) ? { id: under.id } : { x: tenth(at.x), y: tenth(at.y) };
      return begin("tie", { from });
    }
    if (tool === "comment") {
      model.setTool("select");
      this.ui.pinNote?.(at, under && under.type !== "comment" ? under : null);
      return;
    }
    if (["sticky", "text", "shape", "frame", "table", "sticker"].includes(tool)) return begin("make");
    if (!under) return begin("marquee", { before: new Set(event.shiftKey ? model.selection : []) });
    if (under.type === "comment") {
      model.select([under.id]);
      this.ui.openThread?.(under);
      return;
    }
    if (event.shiftKey) model.select([under.id], true);
    else if (!model.selection.has(under.id)) model.select([under.id]);
    begin("move", { el: under, copy: event.altKey });
  }

  move(event) {
    const g = this.gesture;
    if (!g) return;
    const model = this.model;
    const view = this.view;
    const p = view.pointOf(event);
    const at = view.toBoard(p.px, p.py);
    const far = Math.hypot(p.px - g.p.px, p.py - g.p.py) > FAR;
    g.far = g.far || far;
    const s = model.view.scale;
    if (g.kind === "pan") {
      model.setView({ x: g.view.x - (p.px - g.p.px) / s, y: g.view.y - (p.py - g.p.py) / s });
    } else if (g.kind === "marquee") {
      const r = { x: Math.min(g.p.px, p.px), y: Math.min(g.p.py, p.py), width: Math.abs(p.px - g.p.px), height: Math.abs(p.py - g.p.py) };
      view.temporary.rect = r;
      const area = { x: Math.min(g.at.x, at.x), y: Math.min(g.at.y, at.y), w: Math.abs(at.x - g.at.x), h: Math.abs(at.y - g.at.y) };
      const picked = new Set(g.before);
      for (const e of model.elements) {
        if (!model.drawable(e)) continue;
        const b = box(e, model.find);
        if (!overlaps(b, area)) continue;
        if (e.type === "frame" && area.x >= b.x && area.y >= b.y && area.x + area.w <= b.x + b.w && area.y + area.h <= b.y + b.h) continue;
        picked.add(e.id);
      }
      model.selection = picked;
      view.drawMarks();
    } else if (g.kind === "move") {
      if (!g.far) return;
      if (!g.moving) {
        const chosen = model.selected();
        if (chosen.every((e) => e.locked)) {
          this.gesture = null;
          return;
        }
        model.begin();
        let moving = chosen;
        if (g.copy) {
          moving = copies(chosen, model);
          model.elements.push(...moving);
          model.selection = new Set(moving.map((e) => e.id));
        }
        const held = new Set(moving.map((e) => e.id));
        for (const f of moving.filter((e) => e.type === "frame"))
          for (const e of model.elements) if (!held.has(e.id) && this.heldBy(e, f)) held.add(e.id), moving.push(e);
        g.moving = moving.filter((e) => !e.locked).map((e) => ({ e, from: JSON.parse(JSON.stringify(e)) }));
        this.measureSnap(g);
      }
      let dx = (p.px - g.p.px) / s;
      let dy = (p.py - g.p.py) / s;
      let along = null;
      if (event.shiftKey) Math.abs(dx) > Math.abs(dy) ? ((dy = 0), (along = "x")) : ((dx = 0), (along = "y"));
      view.temporary.guides = [];
      if (g.snapFrom && !(event.ctrlKey || event.metaKey)) {
        const u = g.snapFrom;
        const found = snap({ ...u, x: u.x + dx, y: u.y + dy }, g.others, SNAP_REACH / s);
        if (found.x && along !== "y") {
          dx += found.x.by;
          view.temporary.guides.push({ x: view.toPage({ x: found.x.at, y: 0 }).x });
        }
        if (found.y && along !== "x") {
          dy += found.y.by;
          view.temporary.guides.push({ y: view.toPage({ x: 0, y: found.y.at }).y });
        }
      }
      for (const { e, from } of g.moving) place(e, from, dx, dy);
      view.soon();
    } else if (g.kind === "size") {
      this.resize(g, at, event.shiftKey);
      view.soon();
    } else if (g.kind === "tie") {
      if (!g.far) return;
      if (!g.line) {
        model.begin();
        g.line = {
          id: model.newId("l"),
          type: "line",
          from: g.from,
          to: { x: tenth(at.x), y: tenth(at.y) },
          route: model.last.route || "curve",
          end: "arrow",
          color: model.last.line,
        };
        model.elements.push(g.line);
      }
      this.aim(g.line, "to", event, at);
      view.soon();
    } else if (g.kind === "end") {
      this.aim(g.el, g.end, event, at);
      view.soon();
    } else if (g.kind === "draw") {
      if (Math.hypot(p.px - g.lastPage.px, p.py - g.lastPage.py) < 2) return;
      g.lastPage = p;
      g.el.points.push([tenth(at.x), tenth(at.y)]);
      view.soon();
    } else if (g.kind === "erase") {
      this.erase(event);
    } else if (g.kind === "make") {
      view.temporary.rect = { x: Math.min(g.p.px, p.px), y: Math.min(g.p.py, p.py), width: Math.abs(p.px - g.p.px), height: Math.abs(p.py - g.p.py) };
      g.end = at;
      view.drawMarks();
    }
  }

  // What a move snaps to, measured once as it starts: the moving union
  // without lines, and up to 200 other things in sight.
  measureSnap(g) {
    const model = this.model;
    const moving = new Set(g.moving.map(({ e }) => e.id));
    const boxes = g.moving.filter(({ e }) => e.type !== "line").map(({ e }) => box(e, model.find));
    g.snapFrom = union(boxes);
    const seen = this.seen();
    g.others = [];
    for (const e of model.elements) {
      if (g.others.length >= SNAP_MOST) break;
      if (moving.has(e.id) || UNSNAPPED.has(e.type) || !model.drawable(e)) continue;
      const b = box(e, model.find);
      if (overlaps(b, seen)) g.others.push(b);
    }
  }

  heldBy(e, frame) {
    if (e.type === "frame" || e.locked) return false;
    const f = box(frame, this.model.find);
    const inside = (p) => f.x <= p.x && p.x <= f.x + f.w && f.y <= p.y && p.y <= f.y + f.h;
    if (e.type === "line") {
      const loose = ["from", "to"].map((k) => e[k]).filter((end) => end && !end.id);
      return loose.length > 0 && loose.every(inside);
    }
    return inside(e.type === "comment" ? { x: e.x, y: e.y } : middleOf(box(e, this.model.find)));
  }

  aim(line, end, event, at) {
    const other = line[end === "to" ? "from" : "to"] || {};
    const target = this.hitAt(event, (e) => e.id === line.id || !TIEABLE.has(e.type) || e.type === "frame" || e.id === other.id);
    line[end] = target ? { id: target.id } : { x: tenth(at.x), y: tenth(at.y) };
    this.view.temporary.target = target;
  }

  resize(g, at, shift) {
    const e = g.el;
    const f = g.from;
    const c = g.corner;
    const min = e.type === "text" ? 40 : 24;
    let x0 = f.x;
    let y0 = f.y;
    let x1 = f.x + f.w;
    let y1 = f.y + (f.h || 0);
    if (c.includes("w")) x0 = Math.min(at.x, x1 - min);
    if (c.includes("e")) x1 = Math.max(at.x, x0 + min);
    if (c.includes("n")) y0 = Math.min(at.y, y1 - 24);
    if (c.includes("s")) y1 = Math.max(at.y, y0 + 24);
    let w = x1 - x0;
    let h = y1 - y0;
    if (c.length === 2 && (shift || e.type === "image" || e.type === "sticker")) {
      const ratio = f.w / (f.h || 1);
      if (w / h > ratio) w = h * ratio;
      else h = w / ratio;
      if (c.includes("w")) x0 = x1 - w;
      if (c.includes("n")) y0 = y1 - h;
    }
    if (!g.began) g.began = this.model.begin() || true;
    e.x = round(x0);
    e.w = round(w);
    if (e.type !== "text") {
      e.y = round(y0);
      e.h = round(h);
    }
  }

  erase(event) {
    const e = this.hitAt(event, (el) => el.type !== "draw" || el.locked);
    if (!e) return;
    this.model.remove([e.id]);
    this.view.soon();
  }

  release(event) {
    const g = this.gesture;
    if (!g) return;
    this.gesture = null;
    const model = this.model;
    const view = this.view;
    view.temporary = { rect: null, guides: [], target: null };
    if (g.kind === "marquee") {
      if (!g.far && !event.shiftKey) model.select([]);
      else model.select([...model.selection]);
    } else if (g.kind === "move") {
      if (g.moving) model.commit("move");
      else if (!event.shiftKey && model.selection.size > 1 && !g.el.group) model.select([g.el.id]);
    } else if (g.kind === "size" || g.kind === "end" || g.kind === "erase" || g.kind === "draw") {
      model.commit();
    } else if (g.kind === "tie") {
      if (g.line) {
        model.commit();
        model.select([g.line.id]);
        model.setTool("select");
      } else if (g.dot) {
        this.sameAgain(model.byId(g.from.id), g.from.side);
      }
    } else if (g.kind === "make") {
      this.make(g);
    }
    view.draw();
  }

  cancel() {
    if (!this.gesture) return;
    const g = this.gesture;
    this.gesture = null;
    this.view.temporary = { rect: null, guides: [], target: null };
    if (g.kind !== "pan" && g.kind !== "marquee" && this.model.changing) this.model.drop();
    this.view.drawMarks();
  }

  make(g) {
    const model = this.model;
    const tool = model.tool;
    const [sw, sh] = startSize(tool);
    let w = sw;
    let h = sh;
    let m = g.at;
    if (g.far && g.end) {
      w = Math.max(40, Math.abs(g.end.x - g.at.x));
      h = Math.max(40, Math.abs(g.end.y - g.at.y));
      m = { x: (g.end.x + g.at.x) / 2, y: (g.end.y + g.at.y) / 2 };
    }
    const e = { type: tool };
    if (tool === "sticky") Object.assign(e, { text: "", color: model.last.sticky });
    if (tool === "text") Object.assign(e, { text: "", size: "m" }), (w = g.far ? Math.max(80, w) : sw), (h = 30);
    if (tool === "shape") Object.assign(e, { shape: model.last.shape, text: "", fill: model.last.fill, stroke: "none" });
    if (tool === "frame") Object.assign(e, { title: "", color: "gray" });
    if (tool === "table") e.rows = [["", "", ""], ["", "", ""], ["", "", ""]];
    if (tool === "sticker") (e.emoji = model.last.sticker), (w = h = Math.max(w, h));
    Object.assign(e, { x: round(m.x - w / 2), y: round(m.y - h / 2), w: round(w), h: round(h) });
    model.add([e]);
    model.setTool("select");
    if (tool !== "sticker") this.view.startTyping(e.id);
  }

  // A copy of the element on that side, joined to it by an arrow.
  sameAgain(source, side) {
    if (!source) return;
    const model = this.model;
    const [copy] = copies([source], model);
    delete copy.votes;
    if ("text" in copy) copy.text = "";
    const b = box(source, model.find);
    const step = { top: [0, -(b.h + 80)], bottom: [0, b.h + 80], left: [-(b.w + 80), 0] }[side] || [b.w + 80, 0];
    copy.x = round(b.x + step[0]);
    copy.y = round(b.y + step[1]);
    for (let i = 0; i < 8; i++) {
      const c = box(copy, model.find);
      if (!model.elements.some((e) => e.type !== "frame" && e.type !== "line" && model.drawable(e) && overlaps(c, box(e, model.find))))
        break;
      if (side === "top" || side === "bottom") copy.x += b.w + 40;
      else copy.y += b.h + 40;
    }
    const line = {
      id: model.newId("l"),
      type: "line",
      from: { id: source.id },
      to: { id: copy.id },
      route: model.last.route || "curve",
      end: "arrow",
      color: model.last.line,
    };
    model.add([copy, line]);
    model.select([copy.id]);
    if (["sticky", "shape", "text"].includes(copy.type)) this.view.startTyping(copy.id);
  }

  doubleClick(event) {
    const model = this.model;
    if (!model.owner || model.tool !== "select" || event.target.closest(".handle")) return;
    const under = this.hit(event);
    if (under && under.type === "comment") return this.ui.openThread?.(under);
    if (under) return this.view.startTyping(under.id);
    const p = this.view.pointOf(event);
    const at = this.view.toBoard(p.px, p.py);
    const e = { type: "sticky", x: round(at.x - 100), y: round(at.y - 100), w: 200, h: 200, text: "", color: model.last.sticky };
    model.add([e]);
    this.view.startTyping(e.id);
  }

  contextMenu(event) {
    event.preventDefault();
    const under = this.hit(event);
    if (under && !this.model.selection.has(under.id)) this.model.select([under.id]);
    if (!under) this.model.select([]);
    const p = this.view.pointOf(event);
    this.ui.contextMenu?.(event, this.view.toBoard(p.px, p.py), under);
  }

  // ---- Keys ----

  inField(target) {
    return target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
  }

  key(event) {
    const model = this.model;
    if (this.inField(event.target) || this.ui.walking || document.querySelector(".scrim, .popover")) return;
    const ctrl = event.ctrlKey || event.metaKey;
    const k = event.key;
    const done = () => event.preventDefault();
    if (k === " " && !ctrl) {
      if (event.target.tagName === "BUTTON") return;
      this.space = true;
      return done();
    }
    if (ctrl && (k === "z" || k === "Z")) return done(), event.shiftKey ? model.redo() : model.undo();
    if (ctrl && (k === "=" || k === "+")) return done(), this.zoomBy(1.25);
    if (ctrl && k === "-") return done(), this.zoomBy(0.8);
    if (ctrl && k === "0") return done(), this.fit();
    if (!model.owner) return;
    if (ctrl && (k === "a" || k === "A")) return done(), model.select(model.elements.filter((e) => model.drawable(e)).map((e) => e.id));
    if (ctrl && (k === "d" || k === "D")) return done(), this.duplicate();
    if (ctrl && (k === "g" || k === "G")) return done(), this.ui.group?.(!event.shiftKey);
    if (ctrl && event.shiftKey && (k === "l" || k === "L")) return done(), this.ui.lock?.();
    if (ctrl || event.altKey) return;
    if (k === "Tab") return done(), this.tab(event.shiftKey ? -1 : 1);
    if (k === "Backspace" || k === "Delete") return done(), model.removeSelected();
    if (k === "Escape") {
      if (this.gesture) this.cancel();
      model.select([]);
      model.setTool("select");
      return done();
    }
    if (k === "Enter" && model.selection.size === 1) return done(), this.view.startTyping([...model.selection][0]);
    const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (arrows[k] && model.selection.size) {
      const step = event.shiftKey ? 10 : 1;
      model.edit(() => {
        const chosen = model.selected().filter((e) => !e.locked);
        const held = new Set(chosen.map((e) => e.id));
        for (const f of chosen.filter((e) => e.type === "frame"))
          for (const e of model.elements) if (!held.has(e.id) && this.heldBy(e, f)) held.add(e.id), chosen.push(e);
        for (const e of chosen) place(e, JSON.parse(JSON.stringify(e)), arrows[k][0] * step, arrows[k][1] * step);
      }, "nudge");
      return done();
    }
    if (k === "]" || k === "[") return done(), this.ui.order?.(k === "]");
    if (k === "!") return done(), this.fit();
    if (k === "@") return done(), this.zoomToSelection();
    if (k === "+" || k === "=") return done(), this.zoomBy(1.25);
    if (k === "-") return done(), this.zoomBy(0.8);
    if (k === "0") return done(), this.zoomTo(1);
    const tools = { v: "select", h: "hand", s: "sticky", t: "text", r: "shape", l: "line", p: "pen", m: "marker", e: "eraser", f: "frame", k: "sticker", c: "comment" };
    if (!event.shiftKey && tools[k]) return done(), model.setTool(tools[k]);
  }

  tab(step) {
    const model = this.model;
    const list = model.elements.filter((e) => model.drawable(e));
    if (!list.length) return;
    const [current] = model.selected();
    let at = current ? list.indexOf(current) + step : step > 0 ? 0 : list.length - 1;
    at = (at + list.length) % list.length;
    model.select([list[at].id]);
    const b = box(list[at], model.find);
    if (!overlaps(b, this.seen())) {
      const { w, h } = this.view.size();
      const m = middleOf(b);
      const s = model.view.scale;
      model.setView({ x: m.x - w / 2 / s, y: m.y - h / 2 / s });
    }
  }

  zoomToSelection() {
    const chosen = this.model.selected();
    if (chosen.length) this.show(union(chosen.map((e) => box(e, this.model.find))));
  }

  duplicate() {
    const chosen = this.model.selected();
    if (!chosen.length || chosen.every((e) => e.locked)) return;
    this.model.add(copies(chosen, this.model, 24, 24));
  }

  // ---- The clipboard ----

  copy(event, cut) {
    const model = this.model;
    if (this.inField(event.target) || !model.owner || !model.selection.size) return;
    const chosen = model.selected();
    const text = CLIP_MARKER + JSON.stringify(copies(chosen, model).map((e, i) => ({ ...e, id: chosen[i].id })));
    event.clipboardData.setData("text/plain", text);
    event.preventDefault();
    this.kept = text;
    this.pastes = 0;
    if (cut) model.removeSelected();
  }

  paste(event) {
    const model = this.model;
    if (this.inField(event.target) || !model.owner) return;
    event.preventDefault();
    const files = [...(event.clipboardData?.files || [])].filter((f) => f.type.startsWith("image/"));
    if (files.length) return this.addPictures(files, this.middle());
    const text = event.clipboardData?.getData("text/plain") || this.kept || "";
    if (text.startsWith(CLIP_MARKER)) return this.pasteElements(text.slice(CLIP_MARKER.length));
    const lines = pastedLines(text);
    if (!lines.length) return;
    const middle = this.middle();
    if (lines.length === 1 && lines[0].length > 60) {
      model.add([{ type: "text", x: round(middle.x - 180), y: round(middle.y - 15), w: 360, h: 30, text: lines[0], size: "m" }]);
      return;
    }
    const notes = lines.slice(0, 120);
    const places = noteGrid(notes.length, middle);
    model.add(
      notes.map((line, i) => ({
        type: "sticky",
        x: round(places[i].x - 100),
        y: round(places[i].y - 100),
        w: 200,
        h: 200,
        text: line,
        color: model.last.sticky,
      })),
    );
    if (notes.length > 1) this.ui.toast?.("Made " + notes.length + " notes, one a line.");
  }

  pasteElements(json) {
    let items;
    try {
      items = JSON.parse(json);
    } catch {
      return;
    }
    if (!Array.isArray(items)) return;
    items = items.filter((e) => e && typeof e === "object" && !Array.isArray(e) && typeof e.type === "string");
    if (!items.length) return;
    this.pastes += 1;
    const model = this.model;
    const u = union(items.map((e) => box(e, (id) => items.find((i) => i.id === id))));
    let dx = 24 * this.pastes;
    let dy = 24 * this.pastes;
    if (u && !overlaps(u, this.seen())) {
      const m = this.middle();
      const um = middleOf(u);
      dx = m.x - um.x;
      dy = m.y - um.y;
    }
    // Lines among the pasted keep to the pasted, by their ids in the text.
    const known = new Map(items.map((e) => [e.id, e]));
    const view = { ...model, elements: model.elements, newId: (p) => model.newId(p), byId: (id) => known.get(id) || model.byId(id), find: (id) => known.get(id) || model.byId(id) };
    model.add(copies(items, view, dx, dy));
  }

  // ---- Pictures ----

  drop(event) {
    event.preventDefault();
    const files = [...(event.dataTransfer?.files || [])].filter((f) => f.type.startsWith("image/"));
    if (!files.length || !this.model.owner) return;
    const p = this.view.pointOf(event);
    this.addPictures(files, this.view.toBoard(p.px, p.py));
  }

  async addPictures(files, at) {
    const model = this.model;
    if (!model.owner) return;
    const made = [];
    let i = 0;
    for (const file of files) {
      try {
        const response = await model.call(CALL + "media?name=" + encodeURIComponent(file.name || "picture.png"), {
          method: "POST",
          body: file,
        });
        const answer = await response.json().catch(() => ({}));
        if (!response.ok) throw new Error(answer.error || "The picture could not be kept.");
        const size = await naturalSize(answer.src);
        const scale = Math.min(1, 480 / size.w, 480 / size.h);
        const w = round(size.w * scale);
        const h = round(size.h * scale);
        made.push({ type: "image", x: round(at.x + 32 * i - w / 2), y: round(at.y + 32 * i - h / 2), w, h, src: answer.src });
        i++;
      } catch (error) {
        this.ui.toast?.(error.message, { kind: "error" });
      }
    }
    if (made.length) model.add(made);
  }
}

function place(e, from, dx, dy) {
  if (e.type === "draw") e.points = from.points.map(([x, y]) => [tenth(x + dx), tenth(y + dy)]);
  else if (e.type === "line") {
    for (const end of ["from", "to"])
      if (from[end] && !from[end].id) e[end] = { ...from[end], x: round(from[end].x + dx), y: round(from[end].y + dy) };
  } else {
    e.x = round(from.x + dx);
    e.y = round(from.y + dy);
  }
}

function naturalSize(src) {
  return new Promise((resolve) => {
    const picture = new Image();
    picture.onload = () => resolve({ w: picture.naturalWidth || 320, h: picture.naturalHeight || 240 });
    picture.onerror = () => resolve({ w: 320, h: 240 });
    picture.src = src;
  });
}
