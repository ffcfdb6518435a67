// Placing, moving, resizing, turning and cropping a thing on the stage's
// slide with the pointer, with the guides it snaps to.

import { dress } from "./core.js";
import { h, menu } from "/_artifact/kit/ui.js";
import { emit } from "./store.js";
import { back, cropOf, linear, ownSize, px, transformOf, turnsAbove, writeCrop } from "./geometry.js";
import { kindOf } from "./kinds.js";

// Methods of the editing layer (edit.js), which takes them in.
export class Gestures {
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
}
