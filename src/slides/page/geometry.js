// A thing's own geometry on a slide: its turns, the size its box is
// written with, and a picture's crop.

export const px = (v) => Math.round(v * 10) / 10 + "px";

// ---- Turns ----
// A turned thing has axes of its own: a drag on the screen is turned back
// into them, and its marks stand on its own outline. Only the transform
// property turns things here (the engine inside the program knows no
// "rotate" property).

// The whole of an element's own transform, about the origin it is drawn
// from, with that origin in its own pixels.
export function transformOf(el) {
  const style = getComputedStyle(el);
  const t = style.transform;
  const [ox, oy] = (style.transformOrigin || "0 0").split(/\s+/).map((v) => parseFloat(v) || 0);
  let m = null;
  try {
    m = t && t !== "none" ? new DOMMatrix(t) : null;
  } catch (err) {}
  return { m: m || new DOMMatrix(), ox, oy };
}

export const linear = (m) => new DOMMatrix([m.a, m.b, m.c, m.d, 0, 0]);

// The turns of the element's ancestors up to the slide, as one matrix
// from the pixels of its parent's frame (where its left and top count) to
// the slide's.
export function turnsAbove(el, slide) {
  let m = new DOMMatrix();
  for (let at = el.parentElement; at && at !== slide; at = at.parentElement) m = linear(transformOf(at).m).multiply(m);
  return m;
}

// A screen vector taken into a frame whose pixels the matrix takes to
// the screen's.
export function back(m, x, y) {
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

// ---- Crops ----

// A picture's crop, in percent of its box cut from each side, read as
// margins are (one to four values): the inset of its own clip path, or,
// for a picture with an outline of its own, what it keeps in `--crop`.
export function cropOf(el) {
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
export function writeCrop(el, crop) {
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
