// What the board's things look like and where their parts lie: colours and
// sizes by name, the outlines of shapes, the boxes of elements, where a line
// meets what it is tied to and the way it runs, and the board as an outline
// of words. Nothing here touches the page, so it runs under node as well.

export const WORDS_INK = "#1d1e22";

export const COLOURS = {
  yellow: ["#ffe27a", "#d99a00"],
  orange: ["#ffc48f", "#e8730c"],
  red: ["#ffb0ab", "#dc3b32"],
  pink: ["#ffb5d6", "#d23a78"],
  purple: ["#d3c4ff", "#7550e0"],
  blue: ["#b1d2ff", "#2476d6"],
  teal: ["#a3e6dc", "#0d9488"],
  green: ["#b4e4ac", "#2f9a48"],
  gray: ["#dcdfe5", "#7c8591"],
};
export const COLOUR_NAMES = Object.keys(COLOURS);
export const INK = "var(--ui-fg, #1d1e22)";
export const MUTED = "var(--ui-muted, #7c8591)";

export function soft(name) {
  return (COLOURS[name] || COLOURS.gray)[0];
}

// A name, else "#" and 3 to 8 hexadecimal digits as written, else the ink.
export function strong(name) {
  if (COLOURS[name]) return COLOURS[name][1];
  if (typeof name === "string" && /^#[0-9a-fA-F]{3,8}$/.test(name)) return name;
  return INK;
}

export const SIZES = { s: 13, m: 16, l: 24, xl: 40, xxl: 72 };
export const SIZE_NAMES = { s: "Small", m: "Medium", l: "Large", xl: "Extra large", xxl: "Huge" };
export function textSize(el) {
  return SIZES[el && el.size] || SIZES.m;
}
// A note's votes as its foot shows them: a dot each, the count past five.
export function voteDots(el) {
  const votes = Math.floor(Number(el && el.votes) || 0);
  return votes > 0 ? "●".repeat(Math.min(5, votes)) + (votes > 5 ? " " + votes : "") : "";
}

export const START_SIZES = {
  sticky: [200, 200],
  shape: [180, 110],
  text: [240, 30],
  frame: [640, 420],
  table: [420, 132],
  sticker: [72, 72],
  image: [320, 240],
};
export function startSize(type) {
  return START_SIZES[type] || [160, 100];
}
export const BOXED = Object.keys(START_SIZES);
export const TIEABLE = new Set(BOXED);
export const DRAWN = new Set([...BOXED, "line", "draw", "comment"]);

// name, what the page calls it, inset around the words, where they sit.
export const SHAPES = [
  ["rounded", "Rounded rectangle", 0, "middle"],
  ["rect", "Rectangle", 0, "middle"],
  ["ellipse", "Ellipse", 0.15, "middle"],
  ["pill", "Pill", 0, "middle"],
  ["diamond", "Diamond", 0.24, "middle"],
  ["triangle", "Triangle", 0.22, "low"],
  ["hexagon", "Hexagon", 0.14, "middle"],
  ["slant", "Parallelogram", 0.14, "middle"],
  ["cylinder", "Cylinder", 0, "low"],
  ["document", "Document", 0, "middle"],
  ["callout", "Callout", 0, "high"],
  ["cloud", "Cloud", 0.16, "middle"],
  ["person", "Person", 0, "low"],
  ["star", "Star", 0.3, "middle"],
];
export function shapeOf(name) {
  return SHAPES.find((s) => s[0] === name) || SHAPES[0];
}

// Where a shape's words sit in its box of w by h: the padding across and
// down (the shape's inset and a margin) and whether they stand high, in
// the middle or low. The window and the picture both set them so.
export function shapeWords(shape, w, h) {
  const [, , inset, place] = shapeOf(shape);
  return { across: Math.round(w * inset) + 10, down: Math.round(h * inset) + 8, place };
}

const n = (v) => Math.round(v * 10) / 10;
const pt = (x, y) => `${n(x)} ${n(y)}`;

function roundedRect(w, h, r) {
  return (
    `M${pt(r, 0)}H${n(w - r)}Q${pt(w, 0)} ${pt(w, r)}V${n(h - r)}Q${pt(w, h)} ${pt(w - r, h)}` +
    `H${n(r)}Q${pt(0, h)} ${pt(0, h - r)}V${n(r)}Q${pt(0, 0)} ${pt(r, 0)}Z`
  );
}

function polygon(points) {
  return "M" + points.map(([x, y]) => pt(x, y)).join("L") + "Z";
}

// The outline of a shape in a box of w by h, as an SVG path.
export function outline(shape, w, h) {
  switch (shapeOf(shape)[0]) {
    case "rect":
      return polygon([[0, 0], [w, 0], [w, h], [0, h]]);
    case "ellipse":
      return `M${pt(0, h / 2)}A${pt(w / 2, h / 2)} 0 1 0 ${pt(w, h / 2)}A${pt(w / 2, h / 2)} 0 1 0 ${pt(0, h / 2)}Z`;
    case "pill":
      return roundedRect(w, h, Math.min(w, h) / 2);
    case "diamond":
      return polygon([[w / 2, 0], [w, h / 2], [w / 2, h], [0, h / 2]]);
    case "triangle":
      return polygon([[w / 2, 0], [w, h], [0, h]]);
    case "hexagon":
      return polygon([[0.22 * w, 0], [0.78 * w, 0], [w, h / 2], [0.78 * w, h], [0.22 * w, h], [0, h / 2]]);
    case "slant":
      return polygon([[0.18 * w, 0], [w, 0], [0.82 * w, h], [0, h]]);
    case "cylinder": {
      const r = Math.min(0.16 * h, 22);
      return (
        `M${pt(0, r)}A${pt(w / 2, r)} 0 1 0 ${pt(w, r)}A${pt(w / 2, r)} 0 1 0 ${pt(0, r)}Z` +
        `M${pt(0, r)}V${n(h - r)}A${pt(w / 2, r)} 0 0 0 ${pt(w, h - r)}V${n(r)}`
      );
    }
    case "document":
      return (
        `M0 0H${n(w)}V${n(0.86 * h)}C${pt(0.75 * w, 0.72 * h)} ${pt(0.62 * w, h)} ${pt(0.38 * w, 0.92 * h)}` +
        `C${pt(0.2 * w, 0.86 * h)} ${pt(0.1 * w, 0.9 * h)} ${pt(0, h)}Z`
      );
    case "callout": {
      const b = 0.8 * h;
      const r = Math.min(12, w / 4, b / 4);
      return (
        `M${pt(r, 0)}H${n(w - r)}Q${pt(w, 0)} ${pt(w, r)}V${n(b - r)}Q${pt(w, b)} ${pt(w - r, b)}` +
        `H${n(0.34 * w)}L${pt(0.18 * w, h)}L${pt(0.18 * w, b)}H${n(r)}Q${pt(0, b)} ${pt(0, b - r)}V${n(r)}Q${pt(0, 0)} ${pt(r, 0)}Z`
      );
    }
    case "cloud": {
      const p = (x, y) => pt(x * w, y * h);
      return (
        `M${p(0.25, 0.9)}C${p(0.02, 0.9)} ${p(-0.02, 0.5)} ${p(0.18, 0.44)}` +
        `C${p(0.14, 0.12)} ${p(0.44, 0.02)} ${p(0.56, 0.24)}` +
        `C${p(0.7, 0.04)} ${p(0.96, 0.2)} ${p(0.86, 0.46)}` +
        `C${p(1.04, 0.52)} ${p(1.0, 0.9)} ${p(0.78, 0.9)}Z`
      );
    }
    case "person": {
      const r = Math.min(0.22 * w, 0.2 * h);
      const top = 2 * r + 0.04 * h;
      return (
        `M${pt(w / 2 - r, r)}A${pt(r, r)} 0 1 0 ${pt(w / 2 + r, r)}A${pt(r, r)} 0 1 0 ${pt(w / 2 - r, r)}Z` +
        `M${pt(0, h)}C${pt(0, top + 0.1 * (h - top))} ${pt(0.2 * w, top)} ${pt(w / 2, top)}` +
        `C${pt(0.8 * w, top)} ${pt(w, top + 0.1 * (h - top))} ${pt(w, h)}Z`
      );
    }
    case "star": {
      const points = [];
      for (let i = 0; i < 10; i++) {
        const a = (i * Math.PI) / 5 - Math.PI / 2;
        const R = i % 2 === 0 ? 0.5 : 0.21;
        points.push([w * (0.5 + R * Math.cos(a)), h * (0.52 + 1.05 * R * Math.sin(a))]);
      }
      return polygon(points);
    }
    default:
      return roundedRect(w, h, Math.min(14, w / 4, h / 4));
  }
}

const finite = (v) => typeof v === "number" && Number.isFinite(v);

// A picture is fetched only from the board's own media, or from data the
// page holds; a "%" could spell a way out of media/ once decoded.
export function allowedSrc(src) {
  if (typeof src !== "string" || src.includes("..")) return false;
  if (src.startsWith("data:image/") || src.startsWith("blob:")) return true;
  return src.startsWith("media/") && src.length > 6 && !/[?#%]/.test(src);
}

// The finder of elements by id, made again when the list changes.
export function finder(elements) {
  let list = null;
  let length = -1;
  let table = new Map();
  return (id) => {
    if (list !== elements || length !== elements.length) {
      list = elements;
      length = elements.length;
      table = new Map();
      for (const el of elements) if (typeof el.id === "string" && !table.has(el.id)) table.set(el.id, el);
    }
    const found = table.get(id);
    if (found && found.id === id) return found;
    return elements.find((el) => el.id === id);
  };
}

// The box of an element in board points; lines and drawings from their parts.
export function box(el, find) {
  if (!el) return { x: 0, y: 0, w: 0, h: 0 };
  if (el.type === "comment") return { x: (el.x || 0) - 12, y: (el.y || 0) - 12, w: 24, h: 24 };
  if (el.type === "draw") {
    const pts = Array.isArray(el.points) ? el.points : [];
    if (!pts.length) return { x: 0, y: 0, w: 0, h: 0 };
    return union(pts.map(([x, y]) => ({ x, y, w: 0, h: 0 })));
  }
  if (el.type === "line") {
    const r = route(el, find);
    return union([r.a, r.b, ...r.via].map((p) => ({ x: p.x, y: p.y, w: 0, h: 0 })));
  }
  const [sw, sh] = startSize(el.type);
  return {
    x: finite(el.x) ? el.x : 0,
    y: finite(el.y) ? el.y : 0,
    w: finite(el.w) && el.w > 0 ? el.w : sw,
    h: finite(el.h) && el.h > 0 ? el.h : sh,
  };
}

export function union(boxes) {
  if (!boxes.length) return null;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const b of boxes) {
    x0 = Math.min(x0, b.x);
    y0 = Math.min(y0, b.y);
    x1 = Math.max(x1, b.x + b.w);
    y1 = Math.max(y1, b.y + b.h);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

export const middleOf = (b) => ({ x: b.x + b.w / 2, y: b.y + b.h / 2 });

export function overlaps(a, b) {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

function sidePoint(b, side) {
  if (side === "top") return { x: b.x + b.w / 2, y: b.y };
  if (side === "bottom") return { x: b.x + b.w / 2, y: b.y + b.h };
  if (side === "left") return { x: b.x, y: b.y + b.h / 2 };
  return { x: b.x + b.w, y: b.y + b.h / 2 };
}

// The side of a box that faces a point, against the box's own proportions.
export function facingSide(b, p) {
  const m = middleOf(b);
  const dx = p.x - m.x;
  const dy = p.y - m.y;
  if (Math.abs(dx) * b.h >= Math.abs(dy) * b.w) return dx >= 0 ? "right" : "left";
  return dy >= 0 ? "bottom" : "top";
}

const SIDES = new Set(["top", "right", "bottom", "left"]);

function tiedTo(end, find) {
  if (!end || typeof end.id !== "string" || !find) return null;
  const el = find(end.id);
  return el && TIEABLE.has(el.type) ? el : null;
}

// Both ends of a line as points with the side each leaves by (none for a loose end).
export function ends(line, find) {
  const from = line.from || {};
  const to = line.to || {};
  const fromEl = tiedTo(from, find);
  const toEl = tiedTo(to, find);
  const loose = (end, otherEl, other) => {
    if (finite(end.x) && finite(end.y)) return { x: end.x, y: end.y };
    if (otherEl) return middleOf(box(otherEl, find));
    if (other && finite(other.x) && finite(other.y)) return { x: other.x, y: other.y };
    return { x: 0, y: 0 };
  };
  // A tied end without a side faces the other end's middle (or point).
  const aim = (el, otherEl, other) => (otherEl ? middleOf(box(otherEl, find)) : loose(other, null, null));
  const place = (end, el, otherEl, other) => {
    if (!el) return { ...loose(end, otherEl, other), side: null };
    const b = box(el, find);
    const side = SIDES.has(end.side) ? end.side : facingSide(b, aim(el, otherEl, other));
    return { ...sidePoint(b, side), side };
  };
  return { a: place(from, fromEl, toEl, to), b: place(to, toEl, fromEl, from) };
}

const across = (side) => side === "left" || side === "right";
const outward = { top: [0, -1], bottom: [0, 1], left: [-1, 0], right: [1, 0] };

// The way a line runs: its ends, the corners or handles between, its path,
// its label point and the directions in which it runs into each end.
export function route(line, find) {
  const { a, b } = ends(line, find);
  const kind = line.route === "elbow" || line.route === "curve" ? line.route : "straight";
  let via = [];
  let d;
  let label;
  if (kind === "curve") {
    const reach = Math.max(40, Math.hypot(b.x - a.x, b.y - a.y) / 2.4);
    const handle = (p, q) => {
      if (p.side) return { x: p.x + outward[p.side][0] * reach, y: p.y + outward[p.side][1] * reach };
      const len = Math.hypot(q.x - p.x, q.y - p.y) || 1;
      return { x: p.x + ((q.x - p.x) / len) * reach, y: p.y + ((q.y - p.y) / len) * reach };
    };
    const c1 = handle(a, b);
    const c2 = handle(b, a);
    via = [c1, c2];
    d = `M${pt(a.x, a.y)}C${pt(c1.x, c1.y)} ${pt(c2.x, c2.y)} ${pt(b.x, b.y)}`;
    label = { x: (a.x + 3 * c1.x + 3 * c2.x + b.x) / 8, y: (a.y + 3 * c1.y + 3 * c2.y + b.y) / 8 };
  } else {
    if (kind === "elbow") {
      const wide = Math.abs(b.x - a.x) >= Math.abs(b.y - a.y);
      const startAcross = a.side ? across(a.side) : wide;
      const endAcross = b.side ? across(b.side) : wide;
      if (startAcross && endAcross) {
        const m = (a.x + b.x) / 2;
        via = [{ x: m, y: a.y }, { x: m, y: b.y }];
      } else if (!startAcross && !endAcross) {
        const m = (a.y + b.y) / 2;
        via = [{ x: a.x, y: m }, { x: b.x, y: m }];
      } else {
        via = [startAcross ? { x: b.x, y: a.y } : { x: a.x, y: b.y }];
      }
    }
    const points = [a, ...via, b];
    d = "M" + points.map((p) => pt(p.x, p.y)).join("L");
    let best = -1;
    for (let i = 0; i + 1 < points.length; i++) {
      const len = Math.hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
      if (len > best) {
        best = len;
        label = { x: (points[i].x + points[i + 1].x) / 2, y: (points[i].y + points[i + 1].y) / 2 };
      }
    }
  }
  const intoEnd = via.length ? via[via.length - 1] : a;
  const intoStart = via.length ? via[0] : b;
  return { kind, a, b, via, d, label, intoEnd, intoStart };
}

// The head of a line at point p, run into from q.
export function head(kind, p, q, width) {
  if (kind === "dot") return { dot: { x: p.x, y: p.y, r: 3 + width } };
  if (kind !== "arrow") return null;
  const angle = Math.atan2(p.y - q.y, p.x - q.x);
  const len = 6 + 2.2 * width;
  const wing = (s) => ({ x: p.x - len * Math.cos(angle + s * 0.45), y: p.y - len * Math.sin(angle + s * 0.45) });
  const l = wing(1);
  const r = wing(-1);
  return { d: `M${pt(l.x, l.y)}L${pt(p.x, p.y)}L${pt(r.x, r.y)}` };
}

// A freehand line through its points, smoothed by quadratic curves.
export function freehand(points) {
  const pts = Array.isArray(points) ? points : [];
  if (!pts.length) return "";
  if (pts.length === 1) return `M${pt(pts[0][0], pts[0][1])}l0.01 0`;
  if (pts.length === 2) return `M${pt(pts[0][0], pts[0][1])}L${pt(pts[1][0], pts[1][1])}`;
  let d = `M${pt(pts[0][0], pts[0][1])}`;
  for (let i = 1; i + 1 < pts.length; i++) {
    const [x, y] = pts[i];
    const [nx, ny] = pts[i + 1];
    d += `Q${pt(x, y)} ${pt((x + nx) / 2, (y + ny) / 2)}`;
  }
  const last = pts[pts.length - 1];
  return d + `L${pt(last[0], last[1])}`;
}

// The frame that holds an element: the last whose box holds its middle.
export function frameOf(el, elements, find) {
  if (!el || el.type === "frame") return null;
  if (el.type === "line") return null;
  const m = el.type === "comment" ? { x: el.x || 0, y: el.y || 0 } : middleOf(box(el, find));
  for (let i = elements.length - 1; i >= 0; i--) {
    const f = elements[i];
    if (f.type !== "frame") continue;
    const b = box(f, find);
    if (b.x <= m.x && m.x <= b.x + b.w && b.y <= m.y && m.y <= b.y + b.h) return f;
  }
  return null;
}

// The words of an element as the outline and labels read them.
export function wordsOf(el) {
  if (!el) return "";
  if (el.type === "table") return (el.rows || []).map((row) => (row || []).join(" | ")).join("\n  ");
  if (el.type === "frame") return el.title || "";
  if (el.type === "sticker") return el.emoji || "";
  return typeof el.text === "string" ? el.text : "";
}

export function readingOrder(list, gap) {
  return list.slice().sort((p, q) => {
    const dy = (p.y || 0) - (q.y || 0);
    if (Math.abs(dy) > gap(p, q)) return dy;
    return (p.x || 0) - (q.x || 0);
  });
}

// The board as words: its sections with what they hold, the rest, and what leads to what.
export function outlineText(board, pageTitle) {
  const elements = board.elements || [];
  const find = finder(elements);
  const out = [board.title || pageTitle || "Board", ""];
  const frames = readingOrder(
    elements.filter((e) => e.type === "frame"),
    (p, q) => Math.min(box(p).h, box(q).h) / 2,
  );
  const itemsOf = (list) =>
    readingOrder(
      list.filter((e) => !["line", "draw", "comment", "image", "frame"].includes(e.type) && wordsOf(e).trim()),
      () => 40,
    ).map((e) => {
      let line = "- " + wordsOf(e).replace(/\n(?! {2})/g, "\n  ");
      const votes = Math.floor(Number(e.votes) || 0);
      if (votes > 0) line += ` (${votes} ${votes === 1 ? "vote" : "votes"})`;
      return line;
    });
  for (const frame of frames) {
    out.push("## " + (frame.title || "Section"));
    out.push(...itemsOf(elements.filter((e) => frameOf(e, elements, find) === frame)));
    out.push("");
  }
  out.push(frames.length ? "## Outside the sections" : "## On the board");
  out.push(...itemsOf(elements.filter((e) => !frameOf(e, elements, find))));
  out.push("");
  const leads = elements.filter(
    (e) => e.type === "line" && e.from && e.to && find(e.from.id) && find(e.to.id),
  );
  if (leads.length) {
    out.push("## What leads to what");
    const name = (el) => (wordsOf(el).split("\n")[0] || el.type).trim() || el.type;
    for (const l of leads)
      out.push(`- ${name(find(l.from.id))} → ${name(find(l.to.id))}` + (l.text ? ` (${l.text})` : ""));
    out.push("");
  }
  return out.join("\n").replace(/\s+$/, "") + "\n";
}
