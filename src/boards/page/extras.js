// What the board offers beside drawing: layouts to start from, stickers,
// the board as an outline of words, and the picture of the board that the
// thumbnail and the export are made of.

import {
  INK,
  WORDS_INK,
  allowedSrc,
  box,
  freehand,
  head,
  outline,
  outlineText,
  readingOrder,
  route,
  shapeWords,
  soft,
  strong,
  textSize,
  union,
  voteDots,
} from "./shapes.js";

export { outlineText };

// The stickers, each with the words it is found by; the first is its tooltip.
export const STICKERS = [
  ["👍", "yes agree thumbs up good like"],
  ["👎", "no disagree thumbs down bad dislike"],
  ["✅", "done check complete finished ok"],
  ["❌", "wrong cross cancel remove"],
  ["⭐", "star favourite important best"],
  ["❤️", "love heart care"],
  ["🔥", "fire hot urgent trending"],
  ["🎉", "party celebrate hooray success"],
  ["💡", "idea light bulb insight"],
  ["❓", "question unknown unclear ask"],
  ["❗", "exclamation important attention"],
  ["⚠️", "warning careful risk caution"],
  ["🚀", "rocket launch ship fast release"],
  ["🎯", "target goal aim focus"],
  ["🧠", "brain think smart knowledge"],
  ["👀", "eyes look watch review"],
  ["🙌", "hooray raised hands praise"],
  ["👏", "clap applause well done"],
  ["🤔", "thinking hmm consider doubt"],
  ["😀", "happy smile glad"],
  ["😕", "confused unsure puzzled"],
  ["😡", "angry mad frustrated"],
  ["😴", "sleepy tired bored slow"],
  ["🐛", "bug defect error"],
  ["🔧", "fix tool wrench repair"],
  ["🔒", "locked secure private closed"],
  ["🔑", "key access password secret"],
  ["📌", "pin pinned keep"],
  ["📎", "attachment clip paperclip link"],
  ["📈", "growth chart up rising increase"],
  ["📉", "decline chart down falling decrease"],
  ["📅", "calendar date schedule deadline"],
  ["⏰", "alarm clock time reminder"],
  ["⏳", "waiting hourglass pending time"],
  ["💬", "comment speech talk chat discuss"],
  ["📣", "announce megaphone shout news"],
  ["💰", "money cost budget price"],
  ["🧪", "experiment test trial lab"],
  ["🧩", "puzzle piece part fit"],
  ["🗑️", "bin trash delete discard"],
  ["🚧", "blocked construction work in progress"],
  ["🛑", "stop halt sign"],
  ["🟢", "green go ok ready"],
  ["🟡", "yellow wait caution maybe"],
  ["🔴", "red stop no dot"],
  ["1️⃣", "one first 1"],
  ["2️⃣", "two second 2"],
  ["3️⃣", "three third 3"],
  ["➕", "plus add more"],
  ["➖", "minus less subtract"],
  ["🏁", "finish flag end goal"],
  ["🏆", "trophy win award prize"],
  ["👤", "person user someone"],
  ["👥", "people team group users"],
  ["🤝", "deal agreement handshake partner"],
  ["☁️", "cloud server online"],
  ["💾", "save disk storage data"],
  ["📱", "phone mobile app"],
  ["💻", "computer laptop code"],
  ["🌍", "world globe earth international"],
];

export function findStickers(query) {
  const q = String(query).trim().toLowerCase();
  const found = STICKERS.filter(([, words]) => !q || words.includes(q)).map((s) => s[0]);
  if (!found.length && /\p{Extended_Pictographic}/u.test(query)) return [String(query).trim()];
  return found;
}

// ---- Layouts to start from, each made around the board point (0, 0) ----

const note = (id, x, y, color = "yellow", text = "") => ({ id, type: "sticky", x, y, w: 200, h: 200, text, color });
const frame = (id, x, y, w, h, title, color = "gray") => ({ id, type: "frame", x, y, w, h, title, color });
const shape = (id, kind, x, y, w, h, text, fill = "blue") => ({ id, type: "shape", shape: kind, x, y, w, h, text, fill, stroke: "none" });
const text = (id, x, y, w, words, more = {}) => ({ id, type: "text", x, y, w, h: 30, text: words, size: "m", ...more });
const line = (id, from, to, more = {}) => ({
  id,
  type: "line",
  from: typeof from === "string" ? { id: from } : from,
  to: typeof to === "string" ? { id: to } : to,
  route: "curve",
  end: "arrow",
  color: "ink",
  ...more,
});

// Sections side by side, `apart` from left edge to left edge, centred on (0, 0).
function sections(titles, w, h, apart) {
  const x0 = -((titles.length - 1) * apart + w) / 2;
  return titles.map(([title, color], i) => frame("f" + i, x0 + i * apart, -h / 2, w, h, title, color));
}

function ideas() {
  const colours = ["blue", "teal", "green", "yellow", "orange", "pink"];
  const made = [shape("subject", "ellipse", -110, -50, 220, 100, "The subject", "purple")];
  colours.forEach((colour, i) => {
    const a = ((-90 + 60 * i) * Math.PI) / 180;
    const cx = Math.round(380 * Math.cos(a));
    const cy = Math.round(240 * Math.sin(a));
    made.push(shape("p" + i, "rounded", cx - 85, cy - 32, 170, 64, "A part", colour));
    made.push(line("l" + i, "subject", "p" + i, { end: "none" }));
  });
  return made;
}

function timeline() {
  const made = [];
  for (let i = 0; i < 5; i++) {
    const cx = -480 + 240 * i;
    made.push(shape("d" + i, "ellipse", cx - 14, -14, 28, 28, "", "blue"));
    made.push(text("t" + i, cx - 100, 30, 200, i ? "Milestone " + i : "The start", { bold: true, align: "center" }));
    made.push(text("w" + i, cx - 100, 64, 200, "When, and what", { size: "s", color: "gray", align: "center" }));
    if (i) made.push(line("l" + i, { id: "d" + (i - 1), side: "right" }, { id: "d" + i, side: "left" }, { route: "straight", end: "none" }));
  }
  return made;
}

export const TEMPLATES = [
  {
    name: "Flow",
    about: "Steps, a decision, and where each answer leads",
    make: () => [
      shape("start", "pill", -640, -32, 160, 64, "Start", "green"),
      shape("first", "rounded", -390, -40, 180, 80, "First step"),
      shape("ask", "diamond", -85, -60, 170, 120, "Is it right?", "yellow"),
      shape("carry", "rounded", 210, -40, 180, 80, "Carry on"),
      shape("done", "pill", 480, -32, 160, 64, "Done", "green"),
      shape("fix", "rounded", -90, 160, 180, 80, "Fix it", "red"),
      line("l1", "start", "first"),
      line("l2", "first", "ask"),
      line("l3", "ask", "carry", { text: "Yes" }),
      line("l4", "ask", "fix", { text: "No" }),
      line("l5", { id: "fix", side: "left" }, { id: "first", side: "bottom" }, { route: "elbow" }),
      line("l6", "carry", "done"),
    ],
  },
  {
    name: "Retrospective",
    about: "What went well, what to improve, what to do about it",
    make: () => {
      const made = sections([["Went well", "green"], ["To improve", "red"], ["Actions", "blue"]], 470, 560, 500);
      for (const f of made.slice()) made.push(note(f.id + "a", f.x + 20, f.y + 60, f.color), note(f.id + "b", f.x + 250, f.y + 60, f.color));
      return made;
    },
  },
  {
    name: "Task board",
    about: "To do, doing, in review, done",
    make: () => {
      const made = sections([["To do"], ["Doing"], ["In review"], ["Done"]], 256, 620, 280);
      const todo = made[0];
      made.push(note("n1", todo.x + 28, todo.y + 60, "yellow", "A task"), note("n2", todo.x + 28, todo.y + 290, "yellow", "Another"));
      return made;
    },
  },
  { name: "Map of ideas", about: "One subject in the middle, its parts around it", make: ideas },
  {
    name: "For and against",
    about: "Two sides of a decision",
    make: () => [
      text("t", -300, -300, 600, "The decision", { size: "l", bold: true, align: "center", h: 40 }),
      frame("for", -490, -240, 470, 520, "For", "green"),
      frame("against", 20, -240, 470, 520, "Against", "red"),
      note("n1", -470, -180, "green"),
      note("n2", 40, -180, "red"),
    ],
  },
  {
    name: "Two by two",
    about: "Sort things by two measures: effort and worth",
    make: () => [
      frame("q1", -430, -350, 420, 340, "Quick wins", "green"),
      frame("q2", 10, -350, 420, 340, "Big bets", "blue"),
      frame("q3", -430, 10, 420, 340, "Fill-ins", "gray"),
      frame("q4", 10, 10, 420, 340, "Not worth it", "red"),
      text("across", -150, -420, 300, "Effort →", { bold: true, align: "center" }),
      text("down", -570, -15, 120, "↑ Worth", { bold: true, align: "right" }),
    ],
  },
  { name: "Timeline", about: "What happens when, in a row", make: timeline },
  {
    name: "System",
    about: "Who uses it, the parts, and where the data lies",
    make: () => [
      shape("user", "person", -640, -70, 120, 140, "User", "gray"),
      shape("app", "rounded", -400, -55, 180, 110, "App", "teal"),
      shape("service", "rounded", -100, -55, 180, 110, "Service", "teal"),
      shape("db", "cylinder", 240, -260, 170, 130, "Database", "purple"),
      shape("other", "cloud", 230, 120, 200, 130, "Another system", "gray"),
      line("l1", "user", "app"),
      line("l2", "app", "service", { text: "asks" }),
      line("l3", "service", "db", { text: "reads, writes" }),
      line("l4", "service", "other", { dash: true }),
    ],
  },
];

// The layout's elements with ids of this board; lines keep to their ends.
export function templateElements(template, model) {
  const list = template.make();
  const ids = new Map(list.map((e) => [e.id, model.newId((e.type || "e")[0])]));
  for (const e of list) {
    e.id = ids.get(e.id);
    if (e.type === "line") for (const end of ["from", "to"]) if (e[end].id) e[end] = { ...e[end], id: ids.get(e[end].id) };
  }
  return list;
}

// ---- Lining up and tidying the selection ----

const NOT_ARRANGED = new Set(["line", "draw"]);
const shift = (e, dx, dy) => {
  e.x = Math.round((e.x || 0) + dx);
  e.y = Math.round((e.y || 0) + dy);
};

export const SPREAD_TOO_FEW = "Pick three or more to space them evenly.";

// Lines up the elements against their union: "left", "centre", "right",
// "top", "middle", "bottom", "across" or "down". Answers the sentence to
// show when it cannot, else nothing.
export function lineUp(chosen, how, find) {
  const list = chosen.filter((e) => !NOT_ARRANGED.has(e.type) && !e.locked);
  if (!list.length) return null;
  const u = union(list.map((e) => box(e, find)));
  if (how === "across" || how === "down") {
    if (list.length < 3) return SPREAD_TOO_FEW;
    const [pos, size] = how === "across" ? ["x", "w"] : ["y", "h"];
    const sorted = list.map((e) => ({ e, b: box(e, find) })).sort((p, q) => p.b[pos] - q.b[pos]);
    const gap = (u[size] - sorted.reduce((sum, s) => sum + s.b[size], 0)) / (sorted.length - 1);
    let at = u[pos];
    for (const { e, b } of sorted) {
      if (pos === "x") shift(e, at - b.x, 0);
      else shift(e, 0, at - b.y);
      at += b[size] + gap;
    }
    return null;
  }
  for (const e of list) {
    const b = box(e, find);
    const dx = { left: u.x - b.x, centre: u.x + u.w / 2 - (b.x + b.w / 2), right: u.x + u.w - (b.x + b.w) }[how] || 0;
    const dy = { top: u.y - b.y, middle: u.y + u.h / 2 - (b.y + b.h / 2), bottom: u.y + u.h - (b.y + b.h) }[how] || 0;
    shift(e, dx, dy);
  }
  return null;
}

// Puts the elements in rows, 20 points apart, from their union's top left.
export function tidyUp(chosen, find) {
  const list = chosen.filter((e) => !NOT_ARRANGED.has(e.type) && e.type !== "frame" && !e.locked);
  if (list.length < 2) return false;
  const boxes = new Map(list.map((e) => [e, box(e, find)]));
  const u = union([...boxes.values()]);
  const order = list.slice().sort((p, q) => {
    const a = boxes.get(p);
    const b = boxes.get(q);
    if (Math.abs(a.y - b.y) > Math.max(a.h, b.h) / 2) return a.y - b.y;
    return a.x - b.x;
  });
  const r = Math.min(2.4, Math.max(0.6, u.w / Math.max(u.h, 1)));
  const across = Math.max(1, Math.round(Math.sqrt(order.length * r)));
  let y = u.y;
  for (let i = 0; i < order.length; i += across) {
    const row = order.slice(i, i + across);
    let x = u.x;
    let tallest = 0;
    for (const e of row) {
      const b = boxes.get(e);
      shift(e, x - b.x, y - b.y);
      x += b.w + 20;
      tallest = Math.max(tallest, b.h);
    }
    y += tallest + 20;
  }
  return true;
}

// The sections in reading order, as the walk goes through them.
export function sectionsInOrder(elements) {
  return readingOrder(
    elements.filter((e) => e.type === "frame"),
    (p, q) => Math.min(box(p).h, box(q).h) / 2,
  );
}

// ---- The timer ----

// A spell of work counted down from the moment it ends; `now` is the clock.
export class Timer {
  constructor(now = () => Date.now()) {
    this.now = now;
    this.length = 300;
    this.left = 300;
    this.ends = null;
    this.chimes = true;
  }
  get running() {
    return this.ends !== null;
  }
  remaining() {
    return this.running ? Math.max(0, Math.ceil((this.ends - this.now()) / 1000)) : this.left;
  }
  // What its button shows: the time left while it runs or was paused before the end.
  shown() {
    const left = this.remaining();
    if (!this.running && left === this.length) return null;
    const two = (v) => String(v).padStart(2, "0");
    return two(Math.floor(left / 60)) + ":" + two(left % 60);
  }
  // A minute more or less: of the length, or while running of the time left.
  step(minutes) {
    const bound = (s) => Math.min(99 * 60, Math.max(60, s));
    if (this.running) this.ends = this.now() + bound(this.remaining() + 60 * minutes) * 1000;
    else this.left = this.length = bound(this.length + 60 * minutes);
  }
  preset(minutes) {
    this.left = this.length = minutes * 60;
    if (this.running) this.ends = this.now() + this.length * 1000;
  }
  start() {
    if (!this.running) this.ends = this.now() + this.left * 1000;
  }
  pause() {
    if (!this.running) return;
    this.left = this.remaining();
    this.ends = null;
  }
  reset() {
    this.ends = null;
    this.left = this.length;
  }
  // Looked at while it runs; true once, when it reaches zero.
  tick() {
    if (!this.running || this.remaining() > 0) return false;
    this.reset();
    return true;
  }
}

// ---- The picture of the board ----

// The rows the window's words make (`white-space: pre-wrap`,
// `overflow-wrap: anywhere`): a break at a space, spaces at a row's end
// hanging past it, and a word wider than the row broken where it must be.
export function lines(ctx, text, width, list) {
  const out = [];
  const fits = (t) => ctx.measureText(t.replace(/ +$/, "")).width <= width;
  for (const para of String(text || "").split("\n")) {
    let line = list ? "• " : "";
    let fresh = true;
    for (const word of para.split(" ")) {
      const next = fresh ? line + word : line + " " + word;
      if (fresh || fits(next)) {
        line = next;
      } else {
        out.push(line);
        line = word;
      }
      fresh = false;
      // A word alone too wide for a row: as many of its letters as fit.
      while (!fits(line) && Array.from(line).length > 1) {
        const letters = Array.from(line);
        let n = letters.length - 1;
        while (n > 1 && !fits(letters.slice(0, n).join(""))) n--;
        out.push(letters.slice(0, n).join(""));
        line = letters.slice(n).join("");
      }
    }
    out.push(line);
  }
  return out;
}

// The window's type: its family, as the page's style gives it.
export function pageFamily() {
  const app = document.getElementById("app");
  return (app && getComputedStyle(app).fontFamily) || "system-ui, sans-serif";
}
const fontOf = (e, size, family) => `${e.italic ? "italic " : ""}${e.bold ? 650 : 400} ${size}px ${family}`;

// The rows the window shows for an element's words, as the engine laid
// them out: each row's middle and the pieces it is drawn in (a tab starts
// a piece where the window puts it), in the board's pixels from the
// element's corner. Null when the element's words are not laid out here.
function shownRows(e) {
  const node = document.querySelector(`.el[data-id="${CSS.escape(String(e.id))}"]`);
  const words = node && node.querySelector(".words");
  const r = node && node.getBoundingClientRect();
  if (!words || !r.width || !node.offsetWidth) return null;
  const k = node.offsetWidth / r.width;
  const rows = [];
  const range = document.createRange();
  const walk = document.createTreeWalker(words, NodeFilter.SHOW_TEXT);
  for (let text = walk.nextNode(); text; text = walk.nextNode()) {
    const bullet = !!text.parentElement.closest(".bullet");
    let part = null;
    for (let i = 0; i < text.length; i++) {
      const letter = text.data[i];
      range.setStart(text, i);
      range.setEnd(text, i + 1);
      const c = range.getClientRects()[0];
      if (!c || letter === "\n" || letter === "\t") {
        part = null;
        continue;
      }
      const top = (c.top - r.top) * k;
      let row = rows[rows.length - 1];
      if (!row || top > row.top + 2) {
        row = { top, y: (c.top + c.height / 2 - r.top) * k, parts: [] };
        rows.push(row);
        part = null;
      }
      if (!part) {
        part = { x: (c.left - r.left) * k, text: "", bullet: bullet && i === 0 };
        row.parts.push(part);
      }
      part.text += letter;
    }
  }
  return rows;
}

// An element's words: where the window shows them, or else rows of the
// same measuring in the same padding and place.
function words(ctx, e, b, { across, down, place, colour, family }) {
  const size = e.type === "table" ? 13 : textSize(e);
  ctx.font = fontOf(e, size, family);
  ctx.fillStyle = colour;
  ctx.textBaseline = "middle";
  const shown = e.type === "table" ? null : shownRows(e);
  if (shown) {
    for (const row of shown)
      for (const part of row.parts) {
        const text = part.text.replace(/ +$/, "");
        if (part.bullet) ctx.fillText("• " + text, b.x + part.x - ctx.measureText("• ").width, b.y + row.y);
        else ctx.fillText(text, b.x + part.x, b.y + row.y);
      }
    return;
  }
  const rows = lines(ctx, e.text, b.w - 2 * across, e.list);
  const step = size * 1.3;
  const tall = rows.length * step;
  let y = place === "middle" ? b.y + (b.h - tall) / 2 : place === "low" ? b.y + b.h - down - tall : b.y + down;
  const centred = place === "middle" || place === "low" || place === "high";
  for (const row of rows) {
    const w = ctx.measureText(row).width;
    const x = centred || e.align === "center" ? b.x + (b.w - w) / 2 : e.align === "right" ? b.x + b.w - across - w : b.x + across;
    ctx.fillText(row, x, y + step / 2);
    y += step;
  }
}

function cssColour(value, fallback) {
  if (!String(value).startsWith("var(")) return value;
  const name = String(value).slice(4, String(value).indexOf(","));
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim() || fallback;
}

function loadPicture(src) {
  return new Promise((resolve) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => resolve(null);
    picture.src = src;
  });
}

export async function boardPicture(model, W, H, S) {
  const list = model.elements.filter((e) => model.drawable(e) && e.type !== "comment");
  const area = union(list.map((e) => box(e, model.find))) || { x: -W / 2, y: -H / 2, w: W, h: H };
  const scale = Math.min(2, (W - 80) / Math.max(area.w, 1), (H - 80) / Math.max(area.h, 1));
  const canvas = document.createElement("canvas");
  canvas.width = W * S;
  canvas.height = H * S;
  const ctx = canvas.getContext("2d");
  const ink = cssColour(INK, "#1d1e22");
  ctx.fillStyle = cssColour("var(--ui-stage,", "#f4f5f7") || "#f4f5f7";
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  ctx.scale(S, S);
  ctx.translate(W / 2, H / 2);
  ctx.scale(scale, scale);
  ctx.translate(-(area.x + area.w / 2), -(area.y + area.h / 2));
  ctx.lineJoin = ctx.lineCap = "round";
  // Measured in a face not yet loaded, the words would wrap in another.
  const family = pageFamily();
  if (document.fonts) {
    const faces = new Set([fontOf({}, 11, family), fontOf({}, 13, family), fontOf({ bold: true }, 13, family)]);
    for (const e of list) if (e.text) faces.add(fontOf(e, textSize(e), family));
    await Promise.all([...faces].map((face) => document.fonts.load(face).catch(() => null)));
  }
  const pictures = new Map();
  for (const e of list) if (e.type === "image" && allowedSrc(e.src)) pictures.set(e.id, await loadPicture(e.src));
  for (const e of list) {
    ctx.save();
    try {
      const b = box(e, model.find);
      const stroke = (c) => cssColour(strong(c), ink);
      if (e.type === "frame") {
        const c = !e.color || e.color === "gray" ? cssColour("var(--ui-muted,", "#7c8591") : stroke(e.color);
        ctx.strokeStyle = c;
        ctx.lineWidth = 1.5;
        ctx.beginPath();
        ctx.roundRect(b.x, b.y, b.w, b.h, 10);
        ctx.globalAlpha = 0.07;
        ctx.fillStyle = c;
        ctx.fill();
        ctx.globalAlpha = 1;
        ctx.stroke();
        ctx.font = `600 14px ${family}`;
        ctx.fillStyle = c;
        ctx.textBaseline = "bottom";
        ctx.fillText(e.title || "", b.x + 4, b.y - 5);
      } else if (e.type === "sticky") {
        ctx.shadowColor = "rgba(0,0,0,0.25)";
        ctx.shadowBlur = 10;
        ctx.shadowOffsetY = 4;
        ctx.fillStyle = soft(e.color);
        ctx.beginPath();
        ctx.roundRect(b.x, b.y, b.w, b.h, [3, 3, 14, 3]);
        ctx.fill();
        ctx.shadowColor = "transparent";
        words(ctx, e, b, { across: 14, down: 14, place: "top", colour: WORDS_INK, family });
        // The foot: who wrote it and its votes, 16 px above the lower padding.
        ctx.font = fontOf({}, 11, family);
        ctx.globalAlpha = 0.7;
        ctx.textBaseline = "middle";
        if (e.by) ctx.fillText(e.by, b.x + 14, b.y + b.h - 16);
        const votes = voteDots(e);
        if (votes) ctx.fillText(votes, b.x + b.w - 14 - ctx.measureText(votes).width, b.y + b.h - 16);
        ctx.globalAlpha = 1;
      } else if (e.type === "shape") {
        ctx.translate(b.x, b.y);
        const path = new Path2D(outline(e.shape, b.w, b.h));
        const filled = e.fill && e.fill !== "none";
        if (filled) {
          ctx.fillStyle = soft(e.fill);
          ctx.fill(path);
        }
        const noStroke = !e.stroke || e.stroke === "none";
        if (!noStroke || !filled) {
          ctx.strokeStyle = noStroke ? ink : stroke(e.stroke);
          ctx.lineWidth = 2;
          if (e.dash) ctx.setLineDash([7, 6]);
          ctx.stroke(path);
        }
        ctx.translate(-b.x, -b.y);
        words(ctx, e, b, Object.assign(shapeWords(e.shape, b.w, b.h), { colour: filled ? WORDS_INK : ink, family }));
      } else if (e.type === "text") {
        words(ctx, e, b, { across: 0, down: 0, place: "top", colour: e.color ? stroke(e.color) : ink, family });
      } else if (e.type === "table") {
        const rows = e.rows || [[""]];
        const columns = Math.max(1, ...rows.map((r) => r.length));
        const cw = b.w / columns;
        const rh = b.h / rows.length;
        ctx.fillStyle = cssColour("var(--ui-surface,", "#ffffff");
        ctx.fillRect(b.x, b.y, b.w, b.h);
        ctx.strokeStyle = cssColour("var(--ui-border,", "#dcdfe5");
        ctx.lineWidth = 1;
        rows.forEach((row, r) => {
          for (let c = 0; c < columns; c++) {
            const cell = { x: b.x + c * cw, y: b.y + r * rh, w: cw, h: rh };
            ctx.strokeRect(cell.x, cell.y, cell.w, cell.h);
            words(ctx, { type: "table", text: row[c] || "", bold: r === 0 }, cell, { across: 8, down: 8, place: "top", colour: ink, family });
          }
        });
      } else if (e.type === "sticker") {
        ctx.font = `${Math.min(b.w, b.h) * 0.82}px sans-serif`;
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(e.emoji || "⭐", b.x + b.w / 2, b.y + b.h / 2);
      } else if (e.type === "image") {
        const picture = pictures.get(e.id);
        if (picture) ctx.drawImage(picture, b.x, b.y, b.w, b.h);
      } else if (e.type === "draw") {
        ctx.globalAlpha = e.marker ? 0.42 : 1;
        ctx.strokeStyle = stroke(e.color || "ink");
        ctx.lineWidth = Number(e.width) || 3;
        ctx.stroke(new Path2D(freehand(e.points)));
      } else if (e.type === "line") {
        const r = route(e, model.find);
        const width = Number(e.width) || 2;
        const c = stroke(e.color || "ink");
        ctx.strokeStyle = ctx.fillStyle = c;
        ctx.lineWidth = width;
        if (e.dash) ctx.setLineDash([width * 3, width * 3]);
        ctx.stroke(new Path2D(r.d));
        ctx.setLineDash([]);
        for (const [kind, p, q] of [
          [e.end || "arrow", r.b, r.intoEnd],
          [e.start || "none", r.a, r.intoStart],
        ]) {
          const drawn = head(kind, p, q, width);
          if (drawn && drawn.dot) {
            ctx.beginPath();
            ctx.arc(drawn.dot.x, drawn.dot.y, drawn.dot.r, 0, 2 * Math.PI);
            ctx.fill();
          } else if (drawn) ctx.stroke(new Path2D(drawn.d));
        }
        if (e.text) {
          ctx.font = `13px ${family}`;
          const w = ctx.measureText(e.text).width + 12;
          ctx.fillStyle = cssColour("var(--ui-stage,", "#f4f5f7");
          ctx.fillRect(r.label.x - w / 2, r.label.y - 10, w, 20);
          ctx.fillStyle = ink;
          ctx.textAlign = "center";
          ctx.textBaseline = "middle";
          ctx.fillText(e.text, r.label.x, r.label.y);
        }
      }
    } catch (error) {
      console.error(error);
    }
    ctx.restore();
  }
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("The picture could not be made.");
  return blob;
}

// The picture sent to the program: the thumbnail or the export.
export async function sendPicture(model, purpose) {
  const [W, H, S] = purpose === "export" ? [2400, 1500, 2] : [1280, 800, 1];
  const blob = await boardPicture(model, W / S, H / S, S);
  const response = await model.call("/_artifact/whiteboard/picture?for=" + purpose, { method: "POST", body: blob });
  if (!response.ok) {
    const answer = await response.json().catch(() => ({}));
    throw new Error(answer.error || "The picture could not be sent.");
  }
}

// Three rising tones, woken by the timer's start since a sound first made
// by a timer stays silent in some browsers.
export function chime(audio) {
  const t = audio.currentTime;
  [523.25, 659.25, 783.99].forEach((frequency, i) => {
    const at = t + 0.22 * i;
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.frequency.value = frequency;
    gain.gain.setValueAtTime(0.0001, at);
    gain.gain.exponentialRampToValueAtTime(0.22, at + 0.03);
    gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.7);
    tone.connect(gain).connect(audio.destination);
    tone.start(at);
    tone.stop(at + 0.75);
  });
}

// ---- The map ----

// Where the board lies on a map of W by H: everything on it and the seen
// part, 40 points around, scaled to fit and centred.
export function mapPlace(elements, find, seen, W, H) {
  const shown = elements.filter((e) => MAPPED.has(e.type));
  const all = union([...shown.map((e) => box(e, find)), seen]);
  const area = { x: all.x - 40, y: all.y - 40, w: all.w + 80, h: all.h + 80 };
  const scale = Math.min(W / area.w, H / area.h);
  const ox = (W - area.w * scale) / 2 - area.x * scale;
  const oy = (H - area.h * scale) / 2 - area.y * scale;
  return {
    shown,
    scale,
    toMap: (b) => ({ x: ox + b.x * scale, y: oy + b.y * scale, w: b.w * scale, h: b.h * scale }),
    toBoard: (px, py) => ({ x: (px - ox) / scale, y: (py - oy) / scale }),
  };
}
const MAPPED = new Set(["frame", "sticky", "shape", "text", "table", "sticker", "image"]);

export function drawMap(ctx, place, seen, find, colours) {
  for (const e of place.shown) {
    const b = place.toMap(box(e, find));
    if (e.type === "frame") {
      ctx.strokeStyle = colours.muted;
      ctx.lineWidth = 1;
      ctx.strokeRect(b.x, b.y, b.w, b.h);
      continue;
    }
    const tone = e.type === "sticky" ? e.color : e.type === "shape" && e.fill && e.fill !== "none" ? e.fill : null;
    ctx.fillStyle = tone ? soft(tone) : colours.muted;
    ctx.fillRect(b.x, b.y, Math.max(b.w, 1), Math.max(b.h, 1));
  }
  const s = place.toMap(seen);
  ctx.strokeStyle = colours.accent;
  ctx.lineWidth = 1.5;
  ctx.strokeRect(s.x, s.y, s.w, s.h);
}
