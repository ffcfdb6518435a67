// Editing on the stage's slide: selecting, typing, moving, deleting, and
// adding and restyling things. Every change is saved at once as one step.

import { slideTitle } from "./core.js";

const TEXTUAL = "h1,h2,h3,h4,h5,h6,p,li,td,th,blockquote,cite,figcaption,span,a,strong,em,div,pre,code";

export function shortName(el) {
  if (el.hasAttribute("data-shape")) return "the shape";
  if (el.hasAttribute("data-chart")) return "the chart";
  const tag = el.localName;
  if (tag === "img") return "the picture";
  if (tag === "h1" || tag === "h2") return "the title";
  if (tag === "li") return "a point";
  if (tag === "td" || tag === "th") return "a cell";
  if (tag === "blockquote") return "the quote";
  const words = (el.textContent || "").replace(/\s+/g, " ").trim();
  return words ? "“" + (words.length > 24 ? words.slice(0, 23) + "…" : words) + "”" : "the " + tag;
}

// The slide's file text as the editor writes it back.
export function slideText(slide) {
  const copy = slide.cloneNode(true);
  for (const el of [copy, ...copy.querySelectorAll("[contenteditable]")]) el.removeAttribute("contenteditable");
  for (const el of copy.querySelectorAll("svg.chart-drawn")) el.remove();
  return copy.outerHTML + "\n";
}

function nextId(slide) {
  let n = 0;
  for (const el of slide.querySelectorAll("[data-id]")) {
    const m = /^e(\d+)$/.exec(el.getAttribute("data-id"));
    if (m) n = Math.max(n, Number(m[1]));
  }
  return "e" + (n + 1);
}

export function ensureId(slide, el) {
  if (!el.getAttribute("data-id")) el.setAttribute("data-id", nextId(slide));
  return el.getAttribute("data-id");
}

export class Editing {
  // save(text, label) writes the stage's slide; number() is its place.
  constructor({ stage, overlay, save, number, onSelect }) {
    this.stage = stage;
    this.overlay = overlay;
    this.save = save;
    this.number = number;
    this.onSelect = onSelect || (() => {});
    this.slide = null;
    this.selected = null;
    this.editing = null;
    this.typingTimer = 0;
  }

  attach(slide) {
    this.slide = slide;
    this.selected = null;
    this.editing = null;
    slide.addEventListener("pointerdown", (e) => this.down(e));
    slide.addEventListener("dblclick", (e) => this.type(this.pick(e.target)));
    slide.addEventListener("input", () => this.typed());
    this.mark();
  }

  pick(target) {
    let el = target;
    while (el && el !== this.slide && el.parentElement !== this.slide && !el.hasAttribute("data-shape")) {
      if (el.matches(TEXTUAL) && [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) return el;
      el = el.parentElement;
    }
    return el && el !== this.slide ? el : null;
  }

  select(el) {
    if (this.editing && this.editing !== el) this.stopTyping();
    this.selected = el;
    this.mark();
    this.onSelect(el);
  }

  down(e) {
    const el = this.pick(e.target);
    if (this.editing && el === this.editing) return;
    if (el && el === this.selected && !el.hasAttribute("data-shape")) {
      this.type(el);
      return;
    }
    this.select(el);
    if (el) this.dragFrom(e, el);
  }

  dragFrom(e, el) {
    const scale = this.slide.getBoundingClientRect().width / this.slide.offsetWidth || 1;
    const start = { x: e.clientX, y: e.clientY };
    const m = /translate\(\s*(-?[\d.]+)px,\s*(-?[\d.]+)px\)/.exec(el.style.transform || "");
    const from = m ? [Number(m[1]), Number(m[2])] : [0, 0];
    let moved = false;
    const move = (ev) => {
      const dx = (ev.clientX - start.x) / scale;
      const dy = (ev.clientY - start.y) / scale;
      if (!moved && Math.hypot(dx, dy) < 4) return;
      moved = true;
      el.style.transform = `translate(${Math.round(from[0] + dx)}px, ${Math.round(from[1] + dy)}px)`;
      this.mark();
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (moved) this.commit("Moved " + shortName(el));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  }

  type(el) {
    if (!el || el.hasAttribute("data-chart") || el.localName === "img") return;
    this.select(el);
    this.editing = el;
    el.setAttribute("contenteditable", "true");
    el.focus();
  }

  typed() {
    if (!this.editing) return;
    clearTimeout(this.typingTimer);
    const el = this.editing;
    this.typingTimer = setTimeout(() => this.commit("Changed the text of " + shortName(el)), 300);
    this.mark();
  }

  stopTyping() {
    if (!this.editing) return;
    clearTimeout(this.typingTimer);
    const el = this.editing;
    this.editing = null;
    el.removeAttribute("contenteditable");
    this.commit("Changed the text of " + shortName(el));
  }

  commit(label) {
    if (!this.slide) return;
    if (this.selected) ensureId(this.slide, this.selected);
    this.save(slideText(this.slide), label + " on slide " + this.number());
  }

  remove() {
    const el = this.selected;
    if (!el || this.editing) return false;
    const label = "Deleted " + shortName(el);
    el.remove();
    this.selected = null;
    this.mark();
    this.commit(label);
    return true;
  }

  addShape(kind = "rect") {
    if (!this.slide) return null;
    const el = this.slide.ownerDocument.createElement("div");
    el.setAttribute("data-shape", kind);
    el.setAttribute("data-id", nextId(this.slide));
    el.setAttribute("style", "position: absolute; left: 760px; top: 390px; width: 400px; height: 300px");
    this.slide.appendChild(el);
    this.selected = el;
    this.commit("Added a shape");
    this.mark();
    return el;
  }

  addText() {
    if (!this.slide) return null;
    const el = this.slide.ownerDocument.createElement("p");
    el.setAttribute("data-id", nextId(this.slide));
    el.setAttribute("style", "position: absolute; left: 112px; top: 860px; width: 900px");
    el.textContent = "Text";
    this.slide.appendChild(el);
    this.selected = el;
    this.commit("Added a text");
    this.mark();
    return el;
  }

  restyle(property, value, what) {
    const el = this.selected;
    if (!el) return;
    el.style.setProperty(property, value);
    this.commit("Changed the " + what + " of " + shortName(el));
  }

  // The outline of the selection, over the stage.
  mark() {
    const box = this.overlay;
    if (!box) return;
    const el = this.selected;
    if (!el || !el.isConnected) {
      box.hidden = true;
      return;
    }
    const r = el.getBoundingClientRect();
    const s = this.stage.getBoundingClientRect();
    box.hidden = false;
    box.style.left = r.left - s.left + "px";
    box.style.top = r.top - s.top + "px";
    box.style.width = r.width + "px";
    box.style.height = r.height + "px";
    box.classList.toggle("typing", !!this.editing);
  }

  describe() {
    const el = this.selected;
    if (!el) return null;
    return { id: el.getAttribute("data-id") || "", label: shortName(el), text: (el.textContent || "").trim().slice(0, 200), title: slideTitle(this.slide) };
  }
}
