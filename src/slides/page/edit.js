// The editing layer of the owner's editor: selecting, moving, resizing and
// typing on the stage's slide, and adding and restyling things on it.
// Every change is made on the stage's slide element and saved at once.

import { closeFloats, h } from "/_artifact/kit/ui.js";
import { Adding } from "./adding.js";
import { Bar } from "./bar.js";
import { Changing } from "./changing.js";
import { back, cropOf, linear, ownSize, transformOf, turnsAbove } from "./geometry.js";
import { Gestures } from "./gestures.js";
import { INLINE, kindOf, textStyleOf, words } from "./kinds.js";
import { emit, tell } from "./store.js";
import { Typing } from "./typing.js";

export { ALIGNS, SHAPES, TEXT_STYLES, kindOf, textStyleOf } from "./kinds.js";
export { colourField, palette } from "./colours.js";
export { ownSize } from "./geometry.js";
export { pickFile } from "./adding.js";

export class Editing {
  constructor(env) {
    this.env = env; // { stage, frame, marks, look, view, commit, number, comment }
    this.selected = null;
    this.typing = null;
    this.typingFresh = false;
    this.hovered = null;
    this.drag = null;
    this.clip = null;
    this.carry = null;
    this.cropping = false;
    this.resizing = null;
    this.nudged = null;
    this.tellTimer = 0;
    this.typeTimer = 0;
    this.bar = null;
    const frame = env.frame;
    frame.addEventListener("pointerdown", (e) => this.down(e));
    frame.addEventListener("pointermove", (e) => this.move(e));
    frame.addEventListener("pointerup", (e) => this.up(e));
    frame.addEventListener("pointercancel", (e) => this.up(e));
    frame.addEventListener("pointerleave", () => this.hover(null));
    frame.addEventListener("dblclick", (e) => this.double(e));
    frame.addEventListener("click", (e) => {
      if (e.composedPath().some((n) => n.localName === "a")) e.preventDefault();
    });
    frame.addEventListener("contextmenu", (e) => this.context(e));
    env.stage.addEventListener("pointerdown", (e) => {
      if (!env.frame.contains(e.target)) this.select(null);
    });
    for (const kind of ["copy", "cut", "paste"]) document.addEventListener(kind, (e) => this.clipboard(e));
  }

  get slide() {
    const host = this.env.frame.firstElementChild;
    return host && host.shadowRoot ? host.shadowRoot.querySelector(".slide") : null;
  }
  number() {
    return this.env.number();
  }
  scale() {
    return this.env.view.scale || 1;
  }

  // ---- Finding and naming things ----

  blockOf(el) {
    const slide = this.slide;
    if (!slide || !el || el === slide || !slide.contains(el)) return null;
    while (el && el !== slide && INLINE.includes(el.localName) && getComputedStyle(el).display === "inline") el = el.parentElement;
    if (!el || el === slide) return null;
    for (const sel of ["table", "[data-chart]", "svg", "[data-shape]"]) {
      const holder = el.closest(sel);
      if (holder && slide.contains(holder) && holder !== slide) return holder;
    }
    if (el.localName === "li" && el.parentElement && el.parentElement !== slide) return el.parentElement;
    return el;
  }

  blockAt(e) {
    return this.blockOf(this.elementAt(e));
  }

  // The element of the slide an event is on. A press captures the pointer on
  // the frame, so the clicks and double clicks that follow it are the
  // frame's own: those are found again by where they happened.
  elementAt(e) {
    const slide = this.slide;
    if (!slide) return null;
    const first = e.composedPath().find((n) => n.nodeType === 1 && n !== slide && slide.contains(n));
    if (first) return first;
    if (e.target !== this.env.frame || !Number.isFinite(e.clientX)) return null;
    const root = slide.getRootNode();
    const hit = root.elementFromPoint ? root.elementFromPoint(e.clientX, e.clientY) : null;
    return hit && hit !== slide && slide.contains(hit) ? hit : null;
  }

  label(el) {
    const kind = kindOf(el);
    const text = words(el, 40);
    const tail = text ? " “" + text + "”" : "";
    if (kind === "text") return ((textStyleOf(el) || {}).name || "Text") + tail;
    const names = { image: "Picture", video: "Video", table: "Table", chart: "Chart", shape: "Shape", drawing: "Drawing", box: "Box" };
    const name = names[kind] || "Element";
    return kind === "shape" || kind === "box" ? name + tail : name;
  }

  idOf(el) {
    let id = el.getAttribute("data-id");
    if (id) return id;
    let n = 0;
    for (const other of this.slide.querySelectorAll("[data-id]")) {
      const m = /^e(\d+)$/.exec(other.getAttribute("data-id"));
      if (m) n = Math.max(n, Number(m[1]));
    }
    id = "e" + (n + 1);
    el.setAttribute("data-id", id);
    return id;
  }

  describe() {
    const slide = this.slide;
    const file = this.env.file();
    if (!slide || !file) return null;
    const out = { slide: this.number(), file };
    const el = this.selected;
    if (el) {
      const path = [];
      for (let at = el; at && at !== slide; at = at.parentElement) {
        let part = at.localName + (at.classList[0] ? "." + at.classList[0] : "");
        const same = [...at.parentElement.children].filter((c) => c.localName === at.localName);
        if (same.length > 1) part += ":nth-of-type(" + (same.indexOf(at) + 1) + ")";
        path.unshift(part);
      }
      const text = words(el, 160);
      Object.assign(out, { element: el.getAttribute("data-id") || "", tag: el.localName, kind: kindOf(el), text, path: path.join(" > ") });
    }
    return out;
  }

  // ---- Selecting ----

  // The program hears what is selected, by its words as they are now.
  tellSelection() {
    clearTimeout(this.tellTimer);
    this.tellTimer = setTimeout(() => tell({ selection: this.describe() }), 160);
  }

  select(el) {
    if (el === this.selected) {
      this.refresh();
      return;
    }
    this.stopTyping();
    this.cropping = false;
    closeFloats();
    this.selected = el && this.slide && this.slide.contains(el) ? el : null;
    this.buildBar();
    this.refresh();
    emit("selection", this.selected);
    this.tellSelection();
  }

  slideChanged() {
    const id = this.selected && this.selected.getAttribute("data-id");
    const was = this.selected;
    this.typing = null;
    this.hovered = null;
    this.selected = id && this.slide ? this.slide.querySelector(`[data-id="${CSS.escape(id)}"]`) : null;
    this.buildBar();
    this.refresh();
    if (was !== this.selected) emit("selection", this.selected);
    this.tellSelection();
  }

  hover(el) {
    if (this.hovered === el) return;
    this.hovered = el;
    this.refresh();
  }

  // ---- Marks ----

  // Where an element's own box stands on the screen: its centre, its own
  // size and the matrix from its own pixels to the slide's (the screen's
  // at the view's scale).
  onScreen(el) {
    const r = el.getBoundingClientRect();
    const s = this.scale();
    const { w, h: hgt } = ownSize(el, s);
    const turn = typeof el.offsetWidth === "number" ? turnsAbove(el, this.slide).multiply(linear(transformOf(el).m)) : new DOMMatrix();
    return { r, cx: r.left + r.width / 2, cy: r.top + r.height / 2, w, h: hgt, turn, s };
  }

  // A point of an element's own box on the screen, by its share of the
  // width and the height.
  pointOn(box, fx, fy) {
    const p = box.turn.transformPoint(new DOMPoint((fx - 0.5) * box.w, (fy - 0.5) * box.h));
    return { x: box.cx + p.x * box.s, y: box.cy + p.y * box.s };
  }

  // The marks are drawn again at every step of a gesture; the handle being
  // dragged is kept (moved, never taken out), for the pointer it has
  // captured goes with it when it leaves the page.
  refresh() {
    const marks = this.env.marks;
    const resizing = this.resizing && this.resizing.el === this.selected && !this.typing ? this.resizing : null;
    for (const old of marks.querySelectorAll(".outline, .handle, .guide")) if (!resizing || old !== resizing.handle) old.remove();
    if (this.env.view.mode === "grid") {
      if (this.bar) this.bar.remove();
      return;
    }
    const origin = marks.getBoundingClientRect();
    const box = (el, cls) => {
      const at = this.onScreen(el);
      const turned = Math.abs(at.turn.b) > 1e-6 || Math.abs(at.turn.c) > 1e-6 || at.turn.a < 0 || at.turn.d < 0;
      const [w, hgt] = turned ? [at.w * at.s, at.h * at.s] : [at.r.width, at.r.height];
      const style = { left: at.cx - w / 2 - origin.left + "px", top: at.cy - hgt / 2 - origin.top + "px", width: w + "px", height: hgt + "px" };
      if (turned) style.transform = `matrix(${at.turn.a}, ${at.turn.b}, ${at.turn.c}, ${at.turn.d}, 0, 0)`;
      marks.appendChild(h("div", { class: cls, style }));
      return at;
    };
    if (this.hovered && this.hovered !== this.selected && this.hovered.isConnected) box(this.hovered, "outline hover");
    const el = this.selected;
    if (!el || !el.isConnected) {
      if (this.bar) this.bar.hidden = true;
      return;
    }
    const own = box(el, "outline");
    const r = own.r;
    if (!this.typing) {
      const kind = kindOf(el);
      const shape = el.getAttribute("data-shape");
      const sides = this.cropping ? ["n", "e", "s", "w"] : kind === "text" || kind === "table" || shape === "line" || shape === "connector" ? ["w", "e"] : ["nw", "n", "ne", "e", "se", "s", "sw", "w"];
      // Cropping, the handles stand on the edges that show.
      const cut = this.cropping ? cropOf(el) : { top: 0, right: 0, bottom: 0, left: 0 };
      const [x0, x1, y0, y1] = [cut.left / 100, 1 - cut.right / 100, cut.top / 100, 1 - cut.bottom / 100];
      for (const at of sides) {
        const fx = at.includes("w") ? x0 : at.includes("e") ? x1 : (x0 + x1) / 2;
        const fy = at.includes("n") ? y0 : at.includes("s") ? y1 : (y0 + y1) / 2;
        const p = this.pointOn(own, fx, fy);
        const place = { left: p.x - origin.left + "px", top: p.y - origin.top + "px" };
        if (resizing && resizing.at === at) {
          Object.assign(resizing.handle.style, place);
          continue;
        }
        const handle = h("div", { class: "handle", dataset: { at }, style: place });
        handle.addEventListener("pointerdown", (e) => this.resizeFrom(e, at));
        marks.appendChild(handle);
      }
    }
    if (this.bar) {
      this.bar.hidden = false;
      const bh = this.bar.offsetHeight;
      let top = r.top - origin.top - 10 - bh;
      if (top < 56) top = Math.min(r.bottom - origin.top + 10, origin.height - bh - 8);
      const left = Math.min(Math.max(8, r.left - origin.left), origin.width - this.bar.offsetWidth - 8);
      this.bar.style.top = Math.max(8, top) + "px";
      this.bar.style.left = Math.max(8, left) + "px";
    }
  }

  guide(vertical, at) {
    const marks = this.env.marks;
    const origin = marks.getBoundingClientRect();
    const f = this.env.frame.getBoundingClientRect();
    const g = h("div", { class: "guide" });
    if (vertical) Object.assign(g.style, { left: at - origin.left + "px", top: f.top - origin.top + "px", width: "1px", height: f.height + "px" });
    else Object.assign(g.style, { top: at - origin.top + "px", left: f.left - origin.left + "px", height: "1px", width: f.width + "px" });
    marks.appendChild(g);
  }

  // ---- Keys ----

  key(e) {
    const el = this.selected;
    if (!el || this.typing) return false;
    const mod = e.ctrlKey || e.metaKey;
    if (e.key === "Backspace" || e.key === "Delete") this.remove();
    else if (e.key === "Escape") this.select(this.blockOf(el.parentElement));
    else if (e.key === "Enter" && ["text", "shape", "box"].includes(kindOf(el))) this.startTyping(el);
    else if (mod && (e.key === "d" || e.key === "D")) this.duplicate();
    else if (mod && ["b", "i", "u"].includes(e.key.toLowerCase())) this.format({ b: "bold", i: "italic", u: "underline" }[e.key.toLowerCase()]);
    else if (!mod && e.key.startsWith("Arrow")) {
      const step = e.shiftKey ? 10 : 1;
      const dx = e.key === "ArrowLeft" ? -step : e.key === "ArrowRight" ? step : 0;
      const dy = e.key === "ArrowUp" ? -step : e.key === "ArrowDown" ? step : 0;
      // In a turned frame one press is a fraction of a pixel each way:
      // the place is kept unrounded from press to press and rounded once
      // as it is written, unless something else has moved it since.
      const d = back(turnsAbove(el, this.slide), dx, dy);
      const now = this.placeOf(el);
      const kept = this.nudged && this.nudged.el === el && this.nudged.x === now.x && this.nudged.y === now.y ? this.nudged.place : now;
      const place = { absolute: now.absolute, x: kept.x + d.x, y: kept.y + d.y };
      this.moveTo(el, place, 0, 0);
      const written = this.placeOf(el);
      this.nudged = { el, place, x: written.x, y: written.y };
      this.idOf(el);
      this.env.commit("Nudged " + this.label(el) + " on slide " + this.number());
      this.refresh();
    } else return false;
    e.preventDefault();
    return true;
  }
}

// The methods of each concern, kept in their own modules, are the class's
// own as if written in it (not enumerable, as class methods are).
for (const part of [Gestures, Changing, Typing, Adding, Bar])
  for (const name of Object.getOwnPropertyNames(part.prototype))
    if (name !== "constructor") Object.defineProperty(Editing.prototype, name, Object.getOwnPropertyDescriptor(part.prototype, name));
