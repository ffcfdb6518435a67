// The editing layer of the owner's editor: selecting, moving, resizing and
// typing on the stage's slide, and adding and restyling things on it.
// Every change is made on the stage's slide element and saved at once.

import { carried, chartSpec, dress, elementFrom, linkOf, readColour, stacksOf, textOf } from "./core.js";
import { button, closeFloats, colourPicker, dialog, h, menu, popover, toast } from "/_artifact/kit/ui.js";
import { state, emit, tell, upload } from "./store.js";

export const SHAPES = [
  { id: "rect", name: "Rectangle", icon: "rect", key: "R" },
  { id: "rounded", name: "Rounded rectangle", icon: "rounded", key: "⇧R" },
  { id: "ellipse", name: "Ellipse", icon: "ellipse", key: "O" },
  { id: "diamond", name: "Diamond", icon: "diamond", key: "D" },
  { id: "arrow-right", name: "Arrow right", icon: "arrowRight" },
  { id: "arrow-left", name: "Arrow left", icon: "arrowLeft" },
  { id: "arrow-up", name: "Arrow up", icon: "arrowUp" },
  { id: "arrow-down", name: "Arrow down", icon: "arrowDown" },
  { id: "line", name: "Line", icon: "line", key: "L" },
  { id: "connector", name: "Connector", icon: "connector", key: "⇧L" },
];

export const TEXT_STYLES = [
  { id: "h1", name: "Heading 1", tag: "h1", cls: "" },
  { id: "h2", name: "Heading 2", tag: "h2", cls: "" },
  { id: "h3", name: "Heading 3", tag: "h3", cls: "" },
  { id: "body", name: "Body", tag: "p", cls: "" },
  { id: "lead", name: "Lead", tag: "p", cls: "lead" },
  { id: "small", name: "Caption", tag: "p", cls: "small" },
  { id: "eyebrow", name: "Eyebrow", tag: "p", cls: "eyebrow" },
  { id: "quote", name: "Quote", tag: "blockquote", cls: "" },
];
const STYLE_CLASSES = ["lead", "small", "eyebrow", "caption"];

// The text alignments: value, icon, name.
export const ALIGNS = [["left", "alignLeft", "Left"], ["center", "alignCenter", "Centre"], ["right", "alignRight", "Right"], ["justify", "alignJustify", "Justified"]];

const INLINE = ["span", "strong", "em", "b", "i", "u", "a", "code", "br", "small", "mark", "sub", "sup", "s", "tspan"];
const TEXT_TAGS = ["h1", "h2", "h3", "h4", "h5", "h6", "p", "ul", "ol", "li", "blockquote", "pre", "figcaption", "cite", "td", "th"];

const words = (el, most) => {
  const text = textOf(el);
  return text.length > most ? text.slice(0, most - 1) + "…" : text;
};

export function kindOf(el) {
  if (el.hasAttribute("data-shape")) return "shape";
  if (el.hasAttribute("data-chart")) return "chart";
  const tag = el.localName;
  if (tag === "img") return "image";
  if (tag === "video" || tag === "audio") return "video";
  if (tag === "table") return "table";
  if (tag === "svg") return "drawing";
  if (TEXT_TAGS.includes(tag)) return "text";
  if ([...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) return "text";
  return "box";
}

export function textStyleOf(el) {
  const tag = el.localName;
  const own = TEXT_STYLES.find((s) => s.tag === tag && s.cls && el.classList.contains(s.cls));
  if (own) return own;
  const plain = TEXT_STYLES.find((s) => s.tag === tag && !s.cls && !STYLE_CLASSES.some((c) => el.classList.contains(c)));
  return plain || TEXT_STYLES.find((s) => s.tag === tag) || null;
}

export function palette(slide) {
  const names = [["Text", "--fg"], ["Background", "--bg"], ["Accent", "--accent"], ["On accent", "--accent-fg"], ["Muted", "--muted"], ["Surface", "--surface"], ["Line", "--line"]];
  if (!slide) return [];
  const style = getComputedStyle(slide);
  return names.map(([name, variable]) => ({ name, variable, value: style.getPropertyValue(variable).trim() })).filter((c) => c.value);
}

function colourText(value) {
  const v = String(value || "").trim();
  if (!v || v === "rgba(0, 0, 0, 0)" || v === "transparent") return "None";
  const m = /^var\(--([\w-]+)\)$/.exec(v);
  if (m) return m[1];
  const rgb = /^rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(v);
  if (rgb) return "#" + rgb.slice(1, 4).map((n) => Number(n).toString(16).padStart(2, "0").toUpperCase()).join("");
  return v;
}

// A button showing a chip of a colour that opens the kit's picker with the
// deck's own colours. With `keep`, pressing in the picker leaves the focus
// (and so the words selected while typing) where it is.
export function colourField(name, value, { slide, onPick, allowNone = true, keep = false, onOpen }) {
  // The deck's own colours are variables of the slide, unknown out here.
  const shown = (v) => {
    const m = /^var\((--[\w-]+)\)$/.exec(String(v || "").trim());
    return (m && slide && getComputedStyle(slide).getPropertyValue(m[1]).trim()) || v || "transparent";
  };
  const chip = h("span", { class: "chip", style: { background: shown(value) } });
  const text = h("span", { class: "chip-text" }, colourText(value));
  const field = h("button", { class: "colour-field", type: "button", title: name, "aria-label": name }, chip, text);
  field.addEventListener("click", () => {
    if (onOpen) onOpen();
    const opened = colourPicker(field, {
      value,
      palette: palette(slide).map((c) => ({ name: c.name, value: "var(" + c.variable + ")" })),
      allowNone,
      onPick: (picked) => {
        onPick(picked);
        chip.style.background = shown(picked);
        text.textContent = colourText(picked);
      },
    });
    if (keep)
      opened.element.addEventListener("pointerdown", (e) => {
        if (e.target.localName !== "input") e.preventDefault();
      });
  });
  return field;
}


const px = (v) => Math.round(v * 10) / 10 + "px";

// ---- Turns ----
// A turned thing has axes of its own: a drag on the screen is turned back
// into them, and its marks stand on its own outline. Only the transform
// property turns things here (the engine inside the program knows no
// "rotate" property).

// The whole of an element's own transform, about the origin it is drawn
// from, with that origin in its own pixels.
function transformOf(el) {
  const style = getComputedStyle(el);
  const t = style.transform;
  const [ox, oy] = (style.transformOrigin || "0 0").split(/\s+/).map((v) => parseFloat(v) || 0);
  let m = null;
  try {
    m = t && t !== "none" ? new DOMMatrix(t) : null;
  } catch (err) {}
  return { m: m || new DOMMatrix(), ox, oy };
}

const linear = (m) => new DOMMatrix([m.a, m.b, m.c, m.d, 0, 0]);

// The turns of the element's ancestors up to the slide, as one matrix
// from the pixels of its parent's frame (where its left and top count) to
// the slide's.
function turnsAbove(el, slide) {
  let m = new DOMMatrix();
  for (let at = el.parentElement; at && at !== slide; at = at.parentElement) m = linear(transformOf(at).m).multiply(m);
  return m;
}

// A screen vector taken into a frame whose pixels the matrix takes to
// the screen's.
function back(m, x, y) {
  const inverse = m.inverse();
  if (![inverse.a, inverse.b, inverse.c, inverse.d].every(Number.isFinite)) return { x, y };
  const p = inverse.transformPoint(new DOMPoint(x, y));
  return { x: p.x, y: p.y };
}

// The size of an element's own box, as its width and height write it
// (every box on a slide is sized by its border box), before any turn.
export function ownSize(el, scale) {
  if (typeof el.offsetWidth !== "number") {
    const r = el.getBoundingClientRect();
    return { w: r.width / scale, h: r.height / scale };
  }
  const style = getComputedStyle(el);
  const w = parseFloat(style.width);
  const h = parseFloat(style.height);
  return { w: Number.isFinite(w) ? w : el.offsetWidth, h: Number.isFinite(h) ? h : el.offsetHeight };
}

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

  // ---- Placing and moving ----

  // Things laid out by the look move by an offset of their own, so nothing
  // else on the slide shifts: a relative position, which every engine knows
  // (the one inside the program has no "translate" property, so a slide
  // saved from a newer browser must not hold one). An offset a newer browser
  // once kept as a "translate" is taken into the position at the next move.
  placeOf(el) {
    const style = getComputedStyle(el);
    if (style.position === "absolute" || style.position === "fixed") return { absolute: true, x: parseFloat(style.left) || 0, y: parseFloat(style.top) || 0 };
    const [tx, ty] = (el.style.translate || "").split(/\s+/).map((v) => parseFloat(v) || 0);
    return { absolute: false, x: (parseFloat(el.style.left) || 0) + (tx || 0), y: (parseFloat(el.style.top) || 0) + (ty || 0) };
  }

  moveTo(el, place, dx, dy) {
    const x = Math.round(place.x + dx);
    const y = Math.round(place.y + dy);
    if (place.absolute) {
      // Only its left and top are written, as the guide tells agents; a
      // right or bottom from the look that would now stretch it is undone.
      const [w, hgt] = [el.offsetWidth, el.offsetHeight];
      el.style.left = x + "px";
      el.style.top = y + "px";
      el.style.removeProperty("right");
      el.style.removeProperty("bottom");
      if (el.offsetWidth !== w) el.style.right = "auto";
      if (el.offsetHeight !== hgt) el.style.bottom = "auto";
      return;
    }
    el.style.removeProperty("translate");
    if (x === 0 && y === 0) {
      for (const p of ["position", "left", "top"]) el.style.removeProperty(p);
    } else {
      el.style.position = "relative";
      el.style.left = x + "px";
      el.style.top = y + "px";
    }
  }

  down(e) {
    if (e.button !== 0 || this.env.view.commenting) return;
    if (this.typing && e.composedPath().includes(this.typing)) return;
    const el = this.blockAt(e);
    if (!el) {
      this.select(null);
      return;
    }
    this.select(el);
    e.preventDefault();
    try {
      this.env.frame.setPointerCapture(e.pointerId);
    } catch (err) {}
    // Its left and top count in its parent's frame, which may be turned.
    this.drag = { id: e.pointerId, x: e.clientX, y: e.clientY, place: this.placeOf(el), box: el.getBoundingClientRect(), turn: turnsAbove(el, this.slide), moved: false, el };
  }

  move(e) {
    const drag = this.drag;
    if (!drag || drag.id !== e.pointerId) {
      if (!this.typing && !this.env.view.commenting && !drag) this.hover(this.blockAt(e));
      return;
    }
    let dx = e.clientX - drag.x;
    let dy = e.clientY - drag.y;
    if (!drag.moved && Math.hypot(dx, dy) < 4) return;
    if (!drag.moved && this.bar) this.bar.hidden = true;
    drag.moved = true;
    if (e.shiftKey) Math.abs(dx) > Math.abs(dy) ? (dy = 0) : (dx = 0);
    const snaps = [];
    if (!(e.ctrlKey || e.metaKey)) {
      const boxes = [this.env.frame.getBoundingClientRect()];
      for (const child of this.slide.children) if (child !== drag.el && !child.contains(drag.el)) boxes.push(child.getBoundingClientRect());
      const snap = (start, size, lines) => {
        let best = null;
        for (const mine of [start, start + size / 2, start + size]) for (const line of lines) {
          const d = line - mine;
          if (Math.abs(d) <= 6 && (!best || Math.abs(d) < Math.abs(best.d))) best = { d, line };
        }
        return best;
      };
      const sx = snap(drag.box.left + dx, drag.box.width, boxes.flatMap((b) => [b.left, b.left + b.width / 2, b.right]));
      const sy = snap(drag.box.top + dy, drag.box.height, boxes.flatMap((b) => [b.top, b.top + b.height / 2, b.bottom]));
      if (sx) (dx += sx.d), snaps.push([true, sx.line]);
      if (sy) (dy += sy.d), snaps.push([false, sy.line]);
    }
    const s = this.scale();
    const d = back(drag.turn, dx / s, dy / s);
    this.moveTo(drag.el, drag.place, d.x, d.y);
    this.refresh();
    for (const [vertical, at] of snaps) this.guide(vertical, at);
  }

  up(e) {
    const drag = this.drag;
    if (!drag || drag.id !== e.pointerId) return;
    this.drag = null;
    if (drag.moved) {
      this.idOf(drag.el);
      this.env.commit("Moved " + this.label(drag.el) + " on slide " + this.number());
    }
    this.buildBar();
    this.refresh();
  }

  // A handle dragged: the drag is taken into the thing's own axes, and the
  // side or corner across from the handle stays where it is on the slide,
  // however the thing is turned. The gesture ends in one change.
  resizeFrom(e, at) {
    const el = this.selected;
    if (!el) return;
    // A gesture whose end never came (its capture refused) ends here.
    if (this.resizing) this.resizing.end();
    e.preventDefault();
    e.stopPropagation();
    const handle = e.currentTarget;
    const id = e.pointerId;
    try {
      handle.setPointerCapture(id);
    } catch (err) {}
    const s = this.scale();
    const size = ownSize(el, s);
    const start = { x: e.clientX, y: e.clientY, w: size.w, h: size.h, place: this.placeOf(el) };
    const kind = kindOf(el);
    const ratio = start.w / (start.h || 1);
    const crop = cropOf(el);
    const cropping = this.cropping;
    const shape = el.getAttribute("data-shape");
    // A line's thickness is its own: only its length follows the hand.
    const upright = kind === "text" || kind === "table" || shape === "line" || shape === "connector";
    // From the thing's own pixels to the slide's, and from its parent's.
    const above = typeof el.offsetWidth === "number" ? turnsAbove(el, this.slide) : new DOMMatrix();
    const own = typeof el.offsetWidth === "number" ? transformOf(el) : { m: new DOMMatrix(), ox: 0, oy: 0 };
    const turn = above.multiply(linear(own.m));
    // The point that stays, by its share of the width and the height: the
    // far side; a side handle keeps the top (the words below reflow).
    const fx = at.includes("e") ? 0 : at.includes("w") ? 1 : 0;
    const fy = at.includes("s") ? 0 : at.includes("n") ? 1 : 0;
    // Where a point of the box is drawn in the parent's frame, apart from
    // the box's own place there.
    const drawn = (t, w, hgt) => t.m.transformPoint(new DOMPoint(fx * w - t.ox, fy * hgt - t.oy));
    const kept = drawn(own, start.w, start.h);
    this.resizing = { el, at, handle, end: () => end() };
    let changed = false;
    let shifted = false;
    const move = (ev) => {
      if (ev.pointerId !== id) return;
      const d = back(turn, (ev.clientX - start.x) / s, (ev.clientY - start.y) / s);
      if (cropping) {
        const next = Object.assign({}, crop);
        const side = { n: "top", s: "bottom", w: "left", e: "right" }[at];
        const opposite = { top: "bottom", bottom: "top", left: "right", right: "left" }[side];
        const by = side === "top" ? d.y / start.h : side === "bottom" ? -d.y / start.h : side === "left" ? d.x / start.w : -d.x / start.w;
        next[side] = Math.max(0, Math.min(95 - next[opposite], crop[side] + by * 100));
        writeCrop(el, next);
        changed = true;
        this.refresh();
        return;
      }
      let w = start.w + (at.includes("e") ? d.x : at.includes("w") ? -d.x : 0);
      let hgt = start.h + (at.includes("s") ? d.y : at.includes("n") ? -d.y : 0);
      w = Math.max(8, w);
      hgt = Math.max(8, hgt);
      if ((kind === "image" || kind === "video") && at.length === 2 && !ev.shiftKey) hgt = w / ratio;
      el.style.width = px(w);
      if (!upright) el.style.height = px(hgt);
      if (el.parentElement && getComputedStyle(el.parentElement).display.includes("flex")) el.style.flex = "none";
      dress(this.slide);
      // The box's own origin and transform as they are at the new size
      // (an origin or a shift in percent moves with it).
      const now = ownSize(el, s);
      const t = typeof el.offsetWidth === "number" ? transformOf(el) : own;
      const drawnNow = drawn(t, now.w, now.h);
      const dx = own.ox + kept.x - (t.ox + drawnNow.x);
      const dy = own.oy + kept.y - (t.oy + drawnNow.y);
      // A thing whose place stays is left as it is written.
      shifted = shifted || Math.round(start.place.x + dx) !== Math.round(start.place.x) || Math.round(start.place.y + dy) !== Math.round(start.place.y);
      if (shifted) this.moveTo(el, start.place, dx, dy);
      changed = true;
      this.refresh();
    };
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      handle.removeEventListener("pointermove", move);
      handle.removeEventListener("pointerup", up);
      handle.removeEventListener("pointercancel", up);
      handle.removeEventListener("lostpointercapture", end);
      if (this.resizing && this.resizing.handle === handle) this.resizing = null;
      if (changed && el.isConnected) {
        this.idOf(el);
        this.env.commit((cropping ? "Cropped " : "Resized ") + this.label(el) + " on slide " + this.number());
      }
      this.refresh();
      emit("selection", this.selected);
    };
    const up = (ev) => {
      if (ev.pointerId === id) end();
    };
    handle.addEventListener("pointermove", move);
    handle.addEventListener("pointerup", up);
    handle.addEventListener("pointercancel", up);
    handle.addEventListener("lostpointercapture", end);
  }

  double(e) {
    if (this.env.view.commenting) return;
    // A double click in the words being typed picks a word, as anywhere.
    if (this.typing && e.composedPath().includes(this.typing)) return;
    const hit = this.elementAt(e);
    const el = this.blockOf(hit);
    if (!el) return;
    const kind = kindOf(el);
    if (kind === "chart") this.editChart(el);
    else if (kind === "image" || kind === "video") this.replaceMedia(el);
    else if (kind === "table") {
      const cell = hit.closest("td, th");
      if (cell && el.contains(cell)) this.startTyping(cell, { within: el });
    } else if (kind === "text" || kind === "shape" || kind === "box") this.startTyping(el);
  }

  context(e) {
    if (this.typing) return;
    e.preventDefault();
    const el = this.blockAt(e);
    const at = { x: e.clientX, y: e.clientY };
    if (!el) {
      this.select(null);
      if (this.clip) menu(at, [{ label: "Paste", onSelect: () => this.pasteClip() }]);
      return;
    }
    this.select(el);
    menu(at, [
      { label: "Duplicate", hint: "Ctrl+D", onSelect: () => this.duplicate() },
      { label: "Copy", hint: "Ctrl+C", onSelect: () => this.copyNow() },
      { label: "Paste", hint: "Ctrl+V", disabled: !this.clip, onSelect: () => this.pasteClip() },
      { separator: true },
      { label: "Bring to front", icon: "front", onSelect: () => this.order(true) },
      { label: "Send to back", icon: "back", onSelect: () => this.order(false) },
      { separator: true },
      { label: "Comment", icon: "comment", onSelect: () => this.env.comment(el) },
      { label: "Delete", hint: "⌫", danger: true, onSelect: () => this.remove() },
    ]);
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

  // ---- Changing ----

  change(what, make) {
    const el = this.selected;
    if (!el) return;
    make(el);
    this.idOf(el);
    dress(this.slide);
    this.env.commit(what + " " + this.label(el) + " on slide " + this.number());
    this.refresh();
    emit("selection", el);
    this.tellSelection();
  }

  remove() {
    const el = this.selected;
    if (!el) return;
    const label = this.label(el);
    const before = el.previousSibling;
    if (before && before.nodeType === 3 && !before.textContent.trim()) before.remove();
    el.remove();
    this.selected = null;
    this.env.commit("Deleted " + label + " from slide " + this.number());
    this.buildBar();
    this.refresh();
    emit("selection", null);
    this.tellSelection();
  }

  duplicate() {
    const el = this.selected;
    if (!el) return;
    const copy = el.cloneNode(true);
    copy.removeAttribute("data-id");
    for (const inner of copy.querySelectorAll("[data-id]")) inner.removeAttribute("data-id");
    for (const drawn of copy.querySelectorAll("svg.chart-drawn")) drawn.remove();
    el.after(el.ownerDocument.createTextNode("\n  "), copy);
    this.moveTo(copy, this.placeOf(el), 24, 24);
    this.idOf(copy);
    dress(this.slide);
    this.select(copy);
    this.env.commit("Duplicated " + this.label(el) + " on slide " + this.number());
  }

  order(front) {
    const slide = this.slide;
    const zs = [...slide.querySelectorAll("*")].map((e) => Number(getComputedStyle(e).zIndex)).filter((z) => Number.isFinite(z));
    const z = front ? Math.max(0, ...zs) + 1 : Math.min(0, ...zs) - 1;
    this.change(front ? "Brought to front" : "Sent to back", (el) => {
      if (getComputedStyle(el).position === "static") el.style.position = "relative";
      el.style.zIndex = String(z);
      // A negative layer goes beneath everything of the nearest stacking
      // context, the background of every box between included: its own
      // container is made one, so that it goes behind the container's other
      // things and stays above the container's own ground, at any depth.
      const parent = el.parentElement;
      if (!front && parent && parent !== slide) {
        const s = getComputedStyle(parent);
        const placed = s.position !== "static" && s.zIndex !== "auto";
        if (!placed && !stacksOf(s)) parent.style.isolation = "isolate";
      }
    });
  }

  tableRows(by) {
    const table = this.selected;
    if (!table || table.localName !== "table") return;
    this.change(by > 0 ? "Added a row to" : "Removed a row from", (t) => {
      const rows = [...t.rows];
      if (by > 0) {
        const last = rows[rows.length - 1];
        const body = t.tBodies[t.tBodies.length - 1] || t;
        const row = t.ownerDocument.createElement("tr");
        for (let i = 0; i < (last ? last.cells.length : 3); i++) row.appendChild(t.ownerDocument.createElement("td"));
        body.appendChild(row);
      } else if (rows.length > 1) rows[rows.length - 1].remove();
    });
    this.buildBar();
  }

  tableColumns(by) {
    const table = this.selected;
    if (!table || table.localName !== "table") return;
    this.change(by > 0 ? "Added a column to" : "Removed a column from", (t) => {
      for (const row of t.rows) {
        const cells = row.cells;
        if (by > 0) {
          const last = cells[cells.length - 1];
          row.appendChild(t.ownerDocument.createElement(last && last.localName === "th" ? "th" : "td"));
        } else if (cells.length > 1) cells[cells.length - 1].remove();
      }
    });
    this.buildBar();
  }

  tableSize(table) {
    return { rows: table.rows.length, columns: Math.max(0, ...[...table.rows].map((r) => r.cells.length)) };
  }

  listAs(kind) {
    const el = this.selected;
    if (!el || kindOf(el) !== "text") return;
    this.stopTyping();
    const isList = el.localName === "ul" || el.localName === "ol";
    if (kind === "none" && !isList) return;
    const doc = el.ownerDocument;
    const made = doc.createElement(kind === "none" ? "p" : kind === "numbers" ? "ol" : "ul");
    for (const attr of el.attributes) if (!(kind !== "none" && !isList && attr.name === "class")) made.setAttribute(attr.name, attr.value);
    if (kind === "none") {
      [...el.children].forEach((li, i) => {
        if (i) made.appendChild(doc.createElement("br"));
        while (li.firstChild) made.appendChild(li.firstChild);
      });
    } else {
      const items = isList ? [...el.children] : splitLines(el);
      for (const item of items) {
        const li = item.localName === "li" ? item : doc.createElement("li");
        if (li !== item) for (const node of item) li.appendChild(node);
        made.append(doc.createTextNode("\n    "), li);
      }
      made.append(doc.createTextNode("\n  "));
    }
    el.replaceWith(made);
    this.selected = made;
    this.idOf(made);
    this.env.commit((kind === "none" ? "Made a paragraph of " : kind === "numbers" ? "Numbered " : "Made a list of ") + this.label(made) + " on slide " + this.number());
    this.buildBar();
    this.refresh();
    emit("selection", made);
  }

  link(anchor) {
    const el = this.selected;
    if (!el) return;
    const around = el.closest("a") || el.querySelector("a");
    const field = h("input", { class: "input", type: "text", placeholder: "https://…", value: around ? around.getAttribute("href") || "" : "", style: { width: "260px" } });
    const apply = () => {
      const address = linkOf(field.value);
      pop.close();
      this.change(address ? "Linked" : "Unlinked", (target) => {
        const a = target.closest("a") || target.querySelector("a");
        if (a && !address) a.replaceWith(...a.childNodes);
        else if (a) a.setAttribute("href", address);
        else if (address) {
          const made = target.ownerDocument.createElement("a");
          made.setAttribute("href", address);
          while (target.firstChild) made.appendChild(target.firstChild);
          target.appendChild(made);
        }
      });
    };
    field.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter") apply();
    });
    const pop = popover(anchor, h("div", { class: "link-box" }, field, button({ label: "Apply", kind: "primary", onClick: apply })), { keep: true });
    field.focus();
  }

  format(kind) {
    if (this.typing) {
      document.execCommand(kind);
      return;
    }
    const props = { bold: ["font-weight", "700", "400"], italic: ["font-style", "italic", "normal"], underline: ["text-decoration", "underline", "none"] }[kind];
    const [prop, on, off] = props;
    this.change("Restyled", (el) => {
      const now = getComputedStyle(el).getPropertyValue(prop);
      el.style.setProperty(prop, now.includes(on) || (kind === "bold" && Number(now) >= 600) ? off : on);
    });
    this.buildBar();
  }

  restyle(style) {
    const el = this.selected;
    if (!el || !style || kindOf(el) !== "text") return;
    this.stopTyping();
    const was = this.label(el);
    let made = el;
    if (el.localName !== style.tag && el.localName !== "ul" && el.localName !== "ol") {
      made = el.ownerDocument.createElement(style.tag);
      for (const attr of el.attributes) made.setAttribute(attr.name, attr.value);
      while (el.firstChild) made.appendChild(el.firstChild);
      el.replaceWith(made);
    }
    for (const c of STYLE_CLASSES) made.classList.remove(c);
    if (style.cls) made.classList.add(style.cls);
    if (!made.getAttribute("class")) made.removeAttribute("class");
    this.selected = made;
    this.idOf(made);
    this.env.commit("Made " + was + " on slide " + this.number() + " a " + style.name);
    this.buildBar();
    this.refresh();
    emit("selection", made);
  }

  // ---- Typing ----

  isTyping() {
    return !!this.typing;
  }

  startTyping(el, { within, fresh } = {}) {
    this.stopTyping();
    if (within) {
      if (this.selected !== within) this.select(within);
    } else if (this.selected !== el) this.select(el);
    this.typing = el;
    this.typingFresh = !!fresh;
    el.setAttribute("contenteditable", "true");
    el.setAttribute("spellcheck", "false");
    el.focus({ preventScroll: true });
    const root = el.getRootNode();
    const sel = root.getSelection ? root.getSelection() : document.getSelection();
    if (sel) {
      sel.removeAllRanges();
      const range = document.createRange();
      range.selectNodeContents(el);
      sel.addRange(range);
    }
    this.typingKeys = (e) => this.typingKey(e, within);
    this.typingInput = () => {
      clearTimeout(this.typeTimer);
      // The program hears the words it is saved with, so what it tells
      // of the selection is not the words from before the pause.
      this.typeTimer = setTimeout(() => {
        this.env.commit("Edited text on slide " + this.number());
        this.tellSelection();
      }, 450);
      this.refresh();
    };
    this.typingBlur = () =>
      setTimeout(() => {
        const active = el.getRootNode().activeElement || document.activeElement;
        if (this.typing === el && active !== el && !el.contains(active)) this.stopTyping();
      });
    this.typingPaste = (e) => {
      e.preventDefault();
      e.stopPropagation();
      const text = (e.clipboardData && e.clipboardData.getData("text/plain")) || "";
      const lines = text.split(/\r?\n/);
      lines.forEach((line, i) => {
        if (i) document.execCommand("insertLineBreak");
        if (line) document.execCommand("insertText", false, line);
      });
    };
    el.addEventListener("keydown", this.typingKeys);
    el.addEventListener("input", this.typingInput);
    el.addEventListener("blur", this.typingBlur);
    el.addEventListener("paste", this.typingPaste);
    this.buildBar();
    this.refresh();
  }

  typingKey(e, within) {
    e.stopPropagation();
    if (e.key === "Escape") {
      e.preventDefault();
      this.stopTyping();
    } else if (e.key === "Tab" && within) {
      e.preventDefault();
      const cells = [...within.querySelectorAll("td, th")];
      const next = cells[cells.indexOf(this.typing) + (e.shiftKey ? -1 : 1)];
      if (next) this.startTyping(next, { within });
      else this.stopTyping();
    } else if (e.key === "Enter" && !e.shiftKey) {
      if (within) {
        e.preventDefault();
        this.stopTyping();
      } else if (!this.typing.closest("li, pre")) {
        e.preventDefault();
        document.execCommand("insertLineBreak");
      }
    }
  }

  stopTyping() {
    const el = this.typing;
    if (!el) return;
    clearTimeout(this.typeTimer);
    this.typing = null;
    el.removeEventListener("keydown", this.typingKeys);
    el.removeEventListener("input", this.typingInput);
    el.removeEventListener("blur", this.typingBlur);
    el.removeEventListener("paste", this.typingPaste);
    el.removeAttribute("contenteditable");
    el.removeAttribute("spellcheck");
    const root = el.getRootNode();
    const sel = root.getSelection ? root.getSelection() : document.getSelection();
    if (sel) sel.removeAllRanges();
    if (this.typingFresh && !el.textContent.trim()) {
      el.remove();
      this.selected = null;
    }
    this.typingFresh = false;
    dress(this.slide);
    this.env.commit("Edited text on slide " + this.number());
    this.buildBar();
    this.refresh();
    this.tellSelection();
  }

  // ---- Adding ----

  spot(width, height) {
    const [W, H] = state.deck.size;
    const placed = [...this.slide.children].filter((c) => getComputedStyle(c).position === "absolute").length % 8;
    const x = Math.round((W - width) / 2 + 28 * placed);
    const y = Math.round((H - height) / 2 + 28 * placed);
    return "position:absolute;left:" + x + "px;top:" + y + "px";
  }

  add(html) {
    const slide = this.slide;
    const holder = slide.ownerDocument.createElement("div");
    holder.innerHTML = html;
    const el = holder.firstElementChild;
    if (!el) return null;
    this.idOf(el);
    while (slide.lastChild && slide.lastChild.nodeType === 3 && !slide.lastChild.textContent.trim()) slide.lastChild.remove();
    slide.append(slide.ownerDocument.createTextNode("\n  "), el, slide.ownerDocument.createTextNode("\n"));
    dress(slide);
    return el;
  }

  insert(kind, options = {}) {
    if (!this.slide) {
      toast("Add a slide first.");
      return null;
    }
    const n = this.number();
    if (kind === "text") {
      const el = this.add(`<p style="${this.spot(760, 60)};width:760px;margin:0">Text</p>`);
      this.select(el);
      this.startTyping(el, { fresh: true });
      return el;
    }
    if (kind === "shape") {
      const shape = SHAPES.find((s) => s.id === options.shape) || SHAPES[0];
      const [w, hgt] = shape.id === "line" || shape.id === "connector" ? [480, 6] : shape.id.startsWith("arrow") ? [360, 200] : [360, 240];
      const el = this.add(`<div data-shape="${shape.id}" style="${this.spot(w, hgt)};width:${w}px;height:${hgt}px"></div>`);
      this.select(el);
      this.env.commit("Added a " + shape.name.toLowerCase() + " to slide " + n);
      return el;
    }
    if (kind === "table") {
      const el = this.add(
        `<table style="${this.spot(1200, 320)};width:1200px"><thead><tr><th>Item</th><th>Status</th><th>Owner</th></tr></thead>` +
          `<tbody><tr><td>First</td><td></td><td></td></tr><tr><td>Second</td><td></td><td></td></tr></tbody></table>`,
      );
      this.select(el);
      this.env.commit("Added a table to slide " + n);
      return el;
    }
    if (kind === "chart") {
      const spec = JSON.stringify({ type: "bar", labels: ["A", "B", "C", "D"], series: [{ name: "Series 1", values: [12, 18, 9, 22] }] }).replace(/'/g, "&#39;");
      const el = this.add(`<figure data-chart='${spec}' style="${this.spot(960, 540)};width:960px;height:540px;margin:0"></figure>`);
      this.select(el);
      this.env.commit("Added a chart to slide " + n);
      this.editChart(el);
      return el;
    }
    if (kind === "image" || kind === "video") {
      const take = (file) => file && this.addMedia(file, options.at);
      if (options.file) take(options.file);
      else pickFile(kind === "image" ? "image/*" : "video/*,audio/*").then(take);
    }
    return null;
  }

  async addMedia(file, at) {
    const video = /^(video|audio)\//.test(file.type || "") || /\.(mp4|webm|mov|m4v|mp3|wav|m4a)$/i.test(file.name || "");
    let path;
    try {
      path = await upload(file);
    } catch (e) {
      toast(e.message, { kind: "error", stay: 7000 });
      return null;
    }
    const [W, H] = state.deck.size;
    let w = Math.round(W / 2);
    let hgt = Math.round((w * 9) / 16);
    if (!video) {
      const probe = new Image();
      const loaded = await new Promise((done) => {
        probe.onload = () => done(true);
        probe.onerror = () => done(false);
        probe.src = path;
      });
      if (loaded && probe.naturalWidth) {
        const k = Math.min(1, (0.6 * W) / probe.naturalWidth, (0.6 * H) / probe.naturalHeight);
        w = Math.round(probe.naturalWidth * k);
        hgt = Math.round(probe.naturalHeight * k);
      }
    }
    const place = at ? `position:absolute;left:${Math.round(at.x - w / 2)}px;top:${Math.round(at.y - hgt / 2)}px` : this.spot(w, hgt);
    const alt = (file.name || "").replace(/\.[^.]*$/, "").replace(/[-_]+/g, " ").replace(/["<>&]/g, "");
    const el = video
      ? this.add(`<video src="${path}" controls style="${place};width:${w}px;height:${hgt}px"></video>`)
      : this.add(`<img src="${path}" alt="${alt}" style="${place};width:${w}px;height:${hgt}px">`);
    this.select(el);
    this.env.commit("Added a " + (video ? "video" : "picture") + " to slide " + this.number());
    return el;
  }

  // Files dropped on the slide, at the drop point in slide pixels.
  dropped(e) {
    const files = [...(e.dataTransfer ? e.dataTransfer.files : [])];
    if (!files.length || !this.slide) return false;
    e.preventDefault();
    const f = this.env.frame.getBoundingClientRect();
    const s = this.scale();
    const x = (e.clientX - f.left) / s;
    const y = (e.clientY - f.top) / s;
    files.forEach((file, i) => this.addMedia(file, { x: x + 32 * i, y: y + 32 * i }));
    return true;
  }

  replaceMedia(el) {
    pickFile(el.localName === "img" ? "image/*" : "video/*,audio/*").then(async (file) => {
      if (!file) return;
      try {
        const path = await upload(file);
        this.change("Replaced", (target) => target.setAttribute("src", path));
      } catch (e) {
        toast(e.message, { kind: "error", stay: 7000 });
      }
    });
  }

  editChart(el) {
    const read = chartSpec(el);
    const spec = read
      ? { type: read.type, labels: read.labels.slice(), series: read.series.map((x) => ({ name: x.name, values: x.values.slice() })), unit: read.unit }
      : { type: "bar", labels: ["A"], series: [{ name: "Series 1", values: [1] }], unit: "" };
    const types = [["bar", "Columns"], ["hbar", "Bars"], ["stacked", "Stacked columns"], ["line", "Line"], ["area", "Area"], ["pie", "Pie"], ["donut", "Doughnut"]];
    const type = h("select", { class: "input select" }, ...types.map(([v, label]) => h("option", { value: v, selected: v === spec.type }, label)));
    type.addEventListener("change", () => (spec.type = type.value));
    const unit = h("input", { class: "input", type: "text", placeholder: "%", value: spec.unit, style: { width: "70px" } });
    unit.addEventListener("input", () => (spec.unit = unit.value));
    const sheet = h("div", { class: "chart-sheet" });
    const field = (value, placeholder, onInput, decimal) => {
      const input = h("input", { class: "input", type: "text", value: String(value), placeholder, inputMode: decimal ? "decimal" : null });
      input.addEventListener("input", () => onInput(input.value));
      input.addEventListener("keydown", (e) => e.stopPropagation());
      return input;
    };
    const draw = () => {
      sheet.style.cssText = `display:grid;gap:4px;grid-template-columns:minmax(90px,1.4fr) repeat(${spec.series.length}, minmax(70px,1fr))`;
      sheet.replaceChildren(
        h("span"),
        ...spec.series.map((x) => field(x.name, "Series", (v) => (x.name = v))),
        ...spec.labels.flatMap((label, i) => [
          field(label, "Label", (v) => (spec.labels[i] = v)),
          ...spec.series.map((x) => field(x.values[i], "0", (v) => (x.values[i] = Number(v) || 0), true)),
        ]),
      );
    };
    draw();
    const step = (fn) => () => {
      fn();
      draw();
    };
    const steppers = h(
      "div",
      { class: "chart-steppers" },
      button({ icon: "plus", label: "Row", kind: "outline", onClick: step(() => {
        spec.labels.push("");
        for (const x of spec.series) x.values.push(0);
      }) }),
      button({ icon: "minus", label: "Row", kind: "outline", onClick: step(() => {
        if (spec.labels.length > 1) {
          spec.labels.pop();
          for (const x of spec.series) x.values.pop();
        }
      }) }),
      button({ icon: "plus", label: "Series", kind: "outline", onClick: step(() => spec.series.push({ name: "Series " + (spec.series.length + 1), values: spec.labels.map(() => 0) })) }),
      button({ icon: "minus", label: "Series", kind: "outline", onClick: step(() => spec.series.length > 1 && spec.series.pop()) }),
    );
    const d = dialog({
      title: "Chart",
      width: 560,
      content: h("div", { class: "chart-dialog" }, h("div", { class: "chart-head" }, type, h("span", { class: "muted" }, "Unit"), unit), sheet, steppers),
      actions: [
        button({ label: "Cancel", onClick: () => d.close() }),
        button({
          label: "Done",
          kind: "primary",
          onClick: () => {
            d.close();
            const next = { type: spec.type, labels: spec.labels, series: spec.series };
            if (spec.unit) next.unit = spec.unit;
            this.select(el);
            this.change("Changed the numbers of", (target) => target.setAttribute("data-chart", JSON.stringify(next)));
          },
        }),
      ],
    });
  }

  // ---- The clipboard ----

  copyNow() {
    this.copyEl(this.selected);
    document.execCommand("copy");
  }

  copyEl(el) {
    if (!el) return;
    const copy = el.cloneNode(true);
    for (const drawn of copy.querySelectorAll("svg.chart-drawn")) drawn.remove();
    if (this.slide && el.parentElement && el.parentElement !== this.slide && typeof el.offsetWidth === "number") this.placeAsShown(el, copy);
    this.clip = copy.outerHTML;
    this.carry = carried(copy);
  }

  // A thing copied out of a box (a turned group, a card) is pasted on the
  // slide itself, so its copy is placed where and as it shows there: by its
  // own left and top on the slide, at its own size, turned by its own turn
  // and all those above it (a mirror kept after the turn), about its own
  // origin.
  placeAsShown(el, copy) {
    const slide = this.slide;
    const s = this.scale();
    const own = transformOf(el);
    const m = turnsAbove(el, slide).multiply(linear(own.m));
    const size = ownSize(el, s);
    const r = el.getBoundingClientRect();
    const o = slide.getBoundingClientRect();
    // The middle of its own box is the middle of what is drawn.
    const middle = { x: (r.left + r.width / 2 - o.left) / s, y: (r.top + r.height / 2 - o.top) / s };
    const turned = m.transformPoint(new DOMPoint(size.w / 2 - own.ox, size.h / 2 - own.oy));
    const flipped = m.a * m.d - m.b * m.c < 0;
    const angle = Math.round(((flipped ? Math.atan2(-m.b, -m.a) : Math.atan2(m.b, m.a)) * 180) / Math.PI * 10) / 10;
    const transform = [angle ? `rotate(${angle}deg)` : "", flipped ? "scaleX(-1)" : ""].filter(Boolean).join(" ");
    for (const p of ["right", "bottom", "translate", "flex"]) copy.style.removeProperty(p);
    copy.style.position = "absolute";
    copy.style.left = px(middle.x - own.ox - turned.x);
    copy.style.top = px(middle.y - own.oy - turned.y);
    copy.style.margin = "0";
    copy.style.width = px(size.w);
    if (kindOf(el) !== "text") copy.style.height = px(size.h);
    if (transform) copy.style.transform = transform;
    else copy.style.removeProperty("transform");
  }

  clipboard(e) {
    const t = e.target;
    if (t && (t.localName === "input" || t.localName === "textarea" || t.isContentEditable)) return;
    if (this.typing || this.env.view.mode !== "single" || document.querySelector(".scrim")) return;
    if (e.type === "paste") {
      const data = e.clipboardData;
      const files = [...(data ? data.files : [])].filter((f) => /^(image|video|audio)\//.test(f.type));
      e.preventDefault();
      if (files.length) return files.forEach((f) => this.addMedia(f));
      const html = data ? data.getData("text/html") : "";
      const m = /data-deck-element="([A-Za-z0-9%._~!*'()-]+)"/.exec(html || "");
      const el = m ? elementFrom(m[1]) : null;
      if (el) {
        this.clip = el.outerHTML;
        this.carry = m[1];
        return this.pasteClip();
      }
      const text = data ? data.getData("text/plain").trim() : "";
      if (!text || !this.slide) return;
      const p = this.add(`<p style="${this.spot(900, 80)};width:900px;margin:0"></p>`);
      p.textContent = text;
      this.select(p);
      this.env.commit("Pasted text on slide " + this.number());
      return;
    }
    if (!this.selected) return;
    e.preventDefault();
    this.copyEl(this.selected);
    e.clipboardData.setData("text/plain", words(this.selected, 100000));
    e.clipboardData.setData("text/html", `<div data-deck-element="${this.carry}">${this.clip}</div>`);
    if (e.type === "cut") this.remove();
  }

  pasteClip() {
    if (!this.clip || !this.slide) return;
    const holder = this.slide.ownerDocument.createElement("div");
    holder.innerHTML = this.clip;
    const el = holder.firstElementChild;
    if (!el) return;
    el.removeAttribute("data-id");
    const placed = this.add(el.outerHTML);
    this.moveTo(placed, this.placeOf(placed), 24, 24);
    this.select(placed);
    this.env.commit("Pasted " + this.label(placed) + " on slide " + this.number());
  }

  // ---- The bar at the selection ----

  // Text colour on the words selected while typing goes through the
  // browser's own command, so the colour is resolved on the slide first;
  // anything else sets the property on the whole thing.
  colourButton(name, prop, el, allowNone) {
    const shown = el.style.getPropertyValue(prop) || getComputedStyle(el).getPropertyValue(prop === "background" ? "background-color" : prop);
    let words = null;
    return colourField(name, shown, {
      slide: this.slide,
      allowNone,
      keep: true,
      onOpen: () => {
        const root = el.getRootNode();
        const sel = root.getSelection ? root.getSelection() : document.getSelection();
        words = prop === "color" && this.typing && sel && sel.rangeCount && !sel.isCollapsed ? sel.getRangeAt(0).cloneRange() : null;
      },
      onPick: (picked) => {
        if (words && this.typing) {
          const probe = el.ownerDocument.createElement("span");
          probe.style.color = picked;
          this.slide.appendChild(probe);
          const { r, g, b } = readColour(getComputedStyle(probe).color);
          probe.remove();
          const root = el.getRootNode();
          const sel = root.getSelection ? root.getSelection() : document.getSelection();
          sel.removeAllRanges();
          sel.addRange(words);
          document.execCommand("styleWithCSS", false, true);
          document.execCommand("foreColor", false, "#" + [r, g, b].map((n) => n.toString(16).padStart(2, "0")).join(""));
          return;
        }
        this.change("Recoloured", (t) => t.style.setProperty(prop, picked || "transparent"));
      },
    });
  }


  buildBar() {
    if (this.bar) this.bar.remove();
    this.bar = null;
    const el = this.selected;
    if (!el || this.env.view.mode === "grid") return;
    const kind = kindOf(el);
    const items = [];
    if (kind === "text") {
      const s = getComputedStyle(el);
      const list = el.localName === "ol" ? "numbers" : el.localName === "ul" ? "bullets" : "none";
      const style = textStyleOf(el);
      items.push(
        button({
          icon: "text",
          label: list !== "none" ? "List" : style ? style.name : "Text",
          caret: true,
          title: "Text style",
          onClick: (e, b) => menu(b, TEXT_STYLES.map((t) => ({ label: t.name, checked: t === style, onSelect: () => this.restyle(t) }))),
        }),
      );
      items.push(this.colourButton("Text colour", "color", el, false));
      items.push(button({ icon: "bold", title: "Bold (Ctrl+B)", pressed: Number(s.fontWeight) >= 600, onClick: () => this.format("bold") }));
      items.push(button({ icon: "italic", title: "Italic (Ctrl+I)", pressed: s.fontStyle === "italic", onClick: () => this.format("italic") }));
      items.push(button({ icon: "underline", title: "Underline (Ctrl+U)", pressed: s.textDecorationLine.includes("underline"), onClick: () => this.format("underline") }));
      items.push(button({ icon: "link", title: "Link", onClick: (e, b) => this.link(b) }));
      items.push(h("span", { class: "bar-rule" }));
      items.push(
        button({
          icon: list === "numbers" ? "numbered" : "list",
          title: "List",
          pressed: list !== "none",
          onClick: (e, b) =>
            menu(b, [
              { label: "No list", checked: list === "none", onSelect: () => this.listAs("none") },
              { label: "Bullets", checked: list === "bullets", onSelect: () => this.listAs("bullets") },
              { label: "Numbers", checked: list === "numbers", onSelect: () => this.listAs("numbers") },
            ]),
        }),
      );
      const align = s.textAlign === "start" ? "left" : s.textAlign;
      items.push(
        button({
          icon: (ALIGNS.find(([v]) => v === align) || ALIGNS[0])[1],
          title: "Align",
          onClick: (e, b) =>
            menu(b, ALIGNS.map(([v, icon, label]) => ({ label, icon, onSelect: () => {
              this.change("Aligned", (t) => (t.style.textAlign = v));
              this.buildBar();
            } }))),
        }),
      );
    }
    if (kind === "shape" || kind === "box" || kind === "drawing") {
      const line = ["line", "connector"].includes(el.getAttribute("data-shape"));
      items.push(this.colourButton(line ? "Colour" : "Fill", "background", el, true));
      if (!line) items.push(this.colourButton("Text colour", "color", el, false));
    }
    if (kind === "table") {
      const size = this.tableSize(el);
      const plural = (n, w) => n + " " + w + (n === 1 ? "" : "s");
      items.push(button({ icon: "minus", title: "One row fewer", onClick: () => this.tableRows(-1) }), h("span", { class: "bar-count" }, plural(size.rows, "row")), button({ icon: "plus", title: "One row more", onClick: () => this.tableRows(1) }));
      items.push(h("span", { class: "bar-rule" }));
      items.push(button({ icon: "minus", title: "One column fewer", onClick: () => this.tableColumns(-1) }), h("span", { class: "bar-count" }, plural(size.columns, "column")), button({ icon: "plus", title: "One column more", onClick: () => this.tableColumns(1) }));
    }
    if (kind === "image") {
      items.push(button({ icon: "crop", title: "Crop", pressed: this.cropping, onClick: () => {
        this.cropping = !this.cropping;
        this.buildBar();
        this.refresh();
      } }));
      const corners = [["Square", "0"], ["Slightly round", "12px"], ["Round", "28px"], ["Very round", "64px"], ["Circle", "50%"]];
      items.push(button({ icon: "corner", title: "Corners", onClick: (e, b) => menu(b, corners.map(([label, value]) => ({ label, onSelect: () => this.change("Rounded", (t) => (t.style.borderRadius = value)) }))) }));
    }
    if (kind === "chart") items.push(button({ icon: "chart", label: "Numbers", title: "Change the chart's numbers", onClick: () => this.editChart(el) }));
    if (kind === "image" || kind === "video") items.unshift(button({ icon: "replace", title: "Replace", onClick: () => this.replaceMedia(el) }));
    if (kind !== "text") {
      items.push(h("span", { class: "bar-rule" }));
      items.push(button({ icon: "front", title: "Bring to front", onClick: () => this.order(true) }));
      items.push(button({ icon: "back", title: "Send to back", onClick: () => this.order(false) }));
    }
    items.push(h("span", { class: "bar-rule" }));
    items.push(button({ icon: "comment", title: "Comment on this", onClick: () => this.env.comment(el) }));
    items.push(button({ icon: "more", title: "How it looks", onClick: () => this.env.showPanel && this.env.showPanel() }));
    this.bar = h("div", { class: "bar selection-bar", id: "deck-selection-bar", role: "toolbar", "aria-label": "The selected " + kind }, ...items);
    this.bar.addEventListener("pointerdown", (e) => e.preventDefault());
    this.env.marks.appendChild(this.bar);
  }
}

// A picture's crop, in percent of its box cut from each side, read as
// margins are (one to four values): the inset of its own clip path, or,
// for a picture with an outline of its own, what it keeps in `--crop`.
function cropOf(el) {
  const kept = el.style.getPropertyValue("--crop").trim();
  const m = kept ? [kept, kept] : /inset\(([^)]*)\)/.exec(el.style.clipPath || "");
  const v = m ? m[1].trim().split(/\s+/).map((x) => parseFloat(x) || 0) : [0];
  const [top, right = top, bottom = top, left = right] = v;
  return { top, right, bottom, left };
}

// The corners of a polygon clip in percent of the box ("50% 0, 100% 100%"),
// or null for any other clip.
function polygonOf(clip, w, hgt) {
  const m = /^polygon\((?:\s*(?:nonzero|evenodd)\s*,)?([^)]*)\)$/.exec(String(clip || "").trim());
  if (!m) return null;
  const share = (v, whole) => (/%$/.test(v) ? parseFloat(v) : (parseFloat(v) / (whole || 1)) * 100);
  const corners = m[1].split(",").map((p) => p.trim().split(/\s+/));
  if (corners.some((c) => c.length !== 2 || c.some((v) => !Number.isFinite(parseFloat(v))))) return null;
  return corners.map(([x, y]) => [share(x, w), share(y, hgt)]);
}

// A polygon cut to a box (Sutherland and Hodgman: one side at a time).
function clipPolygon(corners, box) {
  const sides = [
    [(p) => p[0] >= box.left, (a, b) => [box.left, a[1] + ((b[1] - a[1]) * (box.left - a[0])) / (b[0] - a[0])]],
    [(p) => p[0] <= box.right, (a, b) => [box.right, a[1] + ((b[1] - a[1]) * (box.right - a[0])) / (b[0] - a[0])]],
    [(p) => p[1] >= box.top, (a, b) => [a[0] + ((b[0] - a[0]) * (box.top - a[1])) / (b[1] - a[1]), box.top]],
    [(p) => p[1] <= box.bottom, (a, b) => [a[0] + ((b[0] - a[0]) * (box.bottom - a[1])) / (b[1] - a[1]), box.bottom]],
  ];
  let out = corners;
  for (const [inside, cross] of sides) {
    const was = out;
    out = [];
    was.forEach((p, i) => {
      const q = was[(i + 1) % was.length];
      if (inside(p)) out.push(p);
      if (inside(p) !== inside(q)) out.push(cross(p, q));
    });
  }
  return out;
}

const percent = (v) => Math.round(v * 100) / 100 + "%";
const polygonText = (corners) => "polygon(" + corners.map(([x, y]) => percent(x) + " " + percent(y)).join(", ") + ")";

// A picture with an outline of its own (a triangle, a diamond) keeps it
// when cropped: what shows is the outline cut to the cropped box, the
// outline waits in `--outline` and the crop in `--crop`, so that the crop
// can be undone by hand.
function writeCrop(el, crop) {
  const sum = crop.top + crop.right + crop.bottom + crop.left;
  const sides = ["top", "right", "bottom", "left"].map((k) => percent(Math.round(crop[k] * 100) / 100));
  const outline = el.style.getPropertyValue("--outline").trim() || (polygonOf(el.style.clipPath, el.offsetWidth, el.offsetHeight) ? el.style.clipPath : "");
  if (outline) {
    if (sum < 0.05) {
      el.style.clipPath = outline;
      el.style.removeProperty("--outline");
      el.style.removeProperty("--crop");
      return;
    }
    const corners = polygonOf(outline, el.offsetWidth, el.offsetHeight);
    const box = { left: crop.left, right: 100 - crop.right, top: crop.top, bottom: 100 - crop.bottom };
    const left = clipPolygon(corners, box);
    // A crop that leaves nothing of the outline shows nothing.
    el.style.clipPath = polygonText(left.length >= 3 ? left : [[0, 0], [0, 0], [0, 0]]);
    el.style.setProperty("--outline", outline);
    el.style.setProperty("--crop", sides.join(" "));
    return;
  }
  if (sum < 0.05) el.style.removeProperty("clip-path");
  else el.style.clipPath = "inset(" + sides.join(" ") + ")";
}

// The lines of a text thing as lists of nodes, split at its line breaks.
function splitLines(el) {
  const lines = [[]];
  for (const node of [...el.childNodes]) {
    if (node.nodeType === 1 && node.localName === "br") lines.push([]);
    else lines[lines.length - 1].push(node);
  }
  return lines.filter((line) => line.some((n) => (n.textContent || "").trim()));
}

// The file the user picks, or null when they close the chooser without one.
// The engine tells no cancel: the chooser holds the window's focus while it
// is open, so the focus coming back, or the page being used again, with no
// file chosen is the cancel. A choice's change event can come just after
// the focus does, so the focus waits a moment for it.
export function pickFile(accept) {
  return new Promise((done) => {
    const input = h("input", { type: "file", accept, style: { display: "none" } });
    let timer = 0;
    const finish = (file) => {
      clearTimeout(timer);
      window.removeEventListener("focus", focused);
      window.removeEventListener("pointerdown", used, true);
      window.removeEventListener("keydown", used, true);
      input.remove();
      done(file);
    };
    const used = () => finish(input.files[0] || null);
    const focused = () => {
      clearTimeout(timer);
      timer = setTimeout(used, 400);
    };
    input.addEventListener("change", () => finish(input.files[0] || null), { once: true });
    document.body.appendChild(input);
    input.click();
    window.addEventListener("focus", focused);
    window.addEventListener("pointerdown", used, true);
    window.addEventListener("keydown", used, true);
  });
}
