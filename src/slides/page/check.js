// What a reader would stumble over on a slide as drawn: text off the slide,
// text cut off in its box, text too small or too faint, a picture that did
// not load, a missing file.

import { paintOrder, pointsOf, readColour as colour, shownBox, showsAt, slideTitle, textOf } from "./core.js";

export const MOST = 5;

function luminance({ r, g, b }) {
  const c = (v) => {
    v /= 255;
    return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * c(r) + 0.7152 * c(g) + 0.0722 * c(b);
}

// The ground words are read on: what is painted beneath their middle, the
// nearest first: their own box, then whatever the engine paints before them
// there (a box sent to the back is beneath even when it comes later), and
// at last the slide. A picture or a gradient beneath cannot be judged by one
// colour (null: no finding). A cropped picture, or one cut by the box
// holding it, is beneath only where it shows.
function ground(el, slide, order) {
  const r = shownBox(el, slide);
  const x = r.left + r.width / 2;
  const y = r.top + r.height / 2;
  const own = fill(el);
  if (own !== undefined) return own;
  for (let i = order.indexOf(el) - 1; i >= 0; i--) {
    const at = order[i];
    if (!shown(at, slide)) continue;
    // A box holding the words is beneath them wherever they are in it.
    if (!at.contains(el) && !showsAt(at, slide, x, y)) continue;
    const under = fill(at);
    if (under !== undefined) return under;
  }
  const base = fill(slide);
  return base !== undefined ? base : { r: 255, g: 255, b: 255, a: 1 };
}

// Whether a box's ground hides what is painted before it: a picture or
// gradient, or a colour all but opaque.
function covers(el) {
  const style = getComputedStyle(el);
  return (style.backgroundImage && style.backgroundImage !== "none") || colour(style.backgroundColor).a > 0.9;
}

// The box holding a thing whose ground the engine paints over it: a
// negative z-index in a box that is no stacking context of its own goes
// beneath that box's ground (and a click reaches only the box). Null for
// none.
function buriedUnder(el, slide, order) {
  const r = shownBox(el, slide);
  const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
  const mine = order.indexOf(el);
  for (let at = el.parentElement; at && at !== slide; at = at.parentElement) {
    if (order.indexOf(at) < mine || !covers(at)) continue;
    if (showsAt(at, slide, x, y)) return at;
  }
  return null;
}

const PICTURES = ["IMG", "VIDEO", "CANVAS", "PICTURE", "IFRAME", "OBJECT", "EMBED"];

// What one box paints: a colour, null for a picture or a see-through
// colour, undefined for nothing.
function fill(el) {
  const style = getComputedStyle(el);
  if (PICTURES.includes(el.tagName) || el.localName === "svg") return null;
  if (style.backgroundImage && style.backgroundImage !== "none") return null;
  const bg = colour(style.backgroundColor);
  if (bg.a > 0.9) return bg;
  if (bg.a > 0.05) return null;
  return undefined;
}

// Whether a box is painted at all: not inside a drawing, and neither it nor
// a box holding it hidden or see-through.
function shown(el, slide) {
  if (el.localName !== "svg" && el.closest("svg")) return false;
  if (getComputedStyle(el).visibility === "hidden") return false;
  for (let at = el; at && at !== slide; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (style.display === "none" || Number(style.opacity) === 0) return false;
  }
  return true;
}

// Whether the outline of the shape holding words (a triangle's, a
// diamond's, an arrow's clip) cuts them: a point of one of their lines, a
// little inside its ends and its height, falls outside the outline.
function cutByOutline(el, slide) {
  const shape = el.closest("[data-shape]");
  if (!shape || !slide.contains(shape)) return false;
  const m = /^polygon\(([^)]*)\)$/.exec(getComputedStyle(shape).clipPath || "");
  if (!m) return false;
  const [w, h] = [shape.offsetWidth || 1, shape.offsetHeight || 1];
  const share = (v, whole) => (/%$/.test(v) ? parseFloat(v) / 100 : parseFloat(v) / whole);
  const at = pointsOf(shape, slide);
  const outline = m[1].split(",").map((p) => p.trim().split(/\s+/)).filter((p) => p.length === 2).map(([x, y]) => at(share(x, w), share(y, h)));
  if (outline.length < 3 || outline.some((p) => !Number.isFinite(p.x + p.y))) return false;
  const inside = (x, y) => {
    let within = false;
    for (let i = 0, j = outline.length - 1; i < outline.length; j = i++) {
      const [a, b] = [outline[i], outline[j]];
      if (a.y > y !== b.y > y && x < ((b.x - a.x) * (y - a.y)) / (b.y - a.y) + a.x) within = !within;
    }
    return within;
  };
  const range = document.createRange();
  for (const node of el.childNodes) {
    if (node.nodeType !== 3 || !node.textContent.trim()) continue;
    range.selectNodeContents(node);
    for (const line of range.getClientRects()) {
      if (line.width < 2 || line.height < 2) continue;
      for (const x of [line.left + 1, line.right - 1])
        for (const y of [line.top + line.height * 0.3, line.bottom - line.height * 0.3]) if (!inside(x, y)) return true;
    }
  }
  return false;
}

function nameOf(el) {
  let text = textOf(el);
  if (text.length > 48) text = text.slice(0, 47) + "…";
  return "<" + el.localName.toLowerCase() + ">" + (text ? " “" + text + "”" : "");
}

export function inspect(slide, size) {
  const issues = [];
  const add = (kind, text) => {
    if (issues.length < MOST && !issues.some((i) => i.text === text)) issues.push({ kind, text });
  };
  if (slide.classList.contains("slide-missing")) return [{ kind: "missing", text: "The slide's file is missing or is not listed under slides/." }];
  const box = slide.getBoundingClientRect();
  if (!box.width) return issues;
  const [W, H] = size;
  const scale = box.width / W;
  const order = paintOrder(slide);
  for (const el of slide.querySelectorAll("*")) {
    if (issues.length >= MOST) break;
    const tag = el.tagName;
    if (tag === "STYLE" || tag === "BR" || (el.closest("svg") && el.localName !== "svg")) continue;
    const words = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (!words && !["IMG", "VIDEO", "TABLE"].includes(tag) && el.localName !== "svg" && !el.hasAttribute("data-chart")) continue;
    // What shows: a cropped picture's hidden part may lie off the slide.
    const r = shownBox(el, slide);
    if (!r.width && !r.height) continue;
    const left = (r.left - box.left) / scale;
    const top = (r.top - box.top) / scale;
    const right = left + r.width / scale;
    const bottom = top + r.height / scale;
    const over = Math.max(right - W, bottom - H, -left, -top);
    if (over > 3) {
      const side = [
        ["right", right - W],
        ["bottom", bottom - H],
        ["left", -left],
        ["top", -top],
      ].find(([, v]) => v === over)[0];
      add("overflow", `${nameOf(el)} runs ${Math.round(over)}px off the ${side} of the slide.`);
      continue;
    }
    const buried = buriedUnder(el, slide, order);
    if (buried && shown(el, slide)) {
      const box = "<" + buried.localName + ">";
      add("hidden", `${nameOf(el)} is hidden behind the ground of the ${box} holding it: its negative z-index puts it beneath; give the ${box} isolation: isolate, or use Send to back.`);
      continue;
    }
    if (tag === "IMG" && el.complete && el.naturalWidth === 0) {
      add("picture", `The picture ${el.getAttribute("src") || ""} did not load.`);
      continue;
    }
    if (!words) continue;
    const style = getComputedStyle(el);
    if (style.overflowY !== "visible" && el.scrollHeight - el.clientHeight > 3)
      add("clipped", `${nameOf(el)} is cut off: its text is ${Math.round(el.scrollHeight - el.clientHeight)}px taller than its box.`);
    if (cutByOutline(el, slide)) add("clipped", `${nameOf(el)} is cut by the outline of its shape.`);
    const px = parseFloat(style.fontSize);
    if (px < H * 0.0165) add("small", `${nameOf(el)} is set in ${Math.round(px)}px, too small to read from a seat (use ${Math.round(H * 0.02)}px or more).`);
    const fg = colour(style.color);
    const bg = ground(el, slide, order);
    if (bg && fg.a > 0.5) {
      const [a, b] = [luminance(fg), luminance(bg)].sort((x, y) => y - x);
      const ratio = (a + 0.05) / (b + 0.05);
      const large = px >= 44 || (px >= 34 && Number(style.fontWeight) >= 600);
      if (ratio < (large ? 2.4 : 3.2)) add("contrast", `${nameOf(el)} is hard to read on its ground (contrast ${ratio.toFixed(1)} to 1).`);
    }
  }
  return issues;
}

export function report(deck, version, slideOf, issuesOf) {
  return {
    version,
    size: deck.size,
    slides: deck.slides.map((s, i) => {
      const slide = slideOf(s.file);
      return {
        slide: i + 1,
        file: s.file,
        title: slide ? slideTitle(slide) : "",
        skipped: !!s.skip,
        notes: !!s.notes,
        issues: issuesOf(s.file).map((x) => x.text),
      };
    }),
  };
}

export class Checks {
  // tiles: file → { host, box }, kept current by the editor.
  constructor({ tiles }) {
    this.tiles = tiles;
    this.timer = 0;
  }
  soon() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.now(), 700);
  }
  async now() {
    clearTimeout(this.timer);
    const store = await import("./store.js");
    const { state } = store;
    const found = {};
    const slideOf = (file) => {
      const tile = this.tiles.get(file);
      return tile && tile.host.shadowRoot ? tile.host.shadowRoot.querySelector(".slide") : null;
    };
    for (const s of state.deck.slides) {
      const slide = slideOf(s.file);
      const issues = slide ? inspect(slide, state.deck.size) : [];
      if (issues.length) found[s.file] = issues;
    }
    state.issues = found;
    store.emit("issues");
    const made = report(state.deck, state.version, slideOf, (f) => found[f] || []);
    store.tell({ report: made });
    return made;
  }
}
