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
  route,
  soft,
  strong,
  textSize,
  union,
} from "./shapes.js";

export { outlineText };

// name and the words it is found by
export const STICKERS = [
  ["👍", "yes good agree thumbs up"],
  ["👎", "no bad disagree thumbs down"],
  ["❤️", "love heart like"],
  ["⭐", "star favourite important"],
  ["✅", "done check yes"],
  ["❌", "no wrong cross"],
  ["⚠️", "warning careful risk"],
  ["🛑", "stop halt"],
  ["🔴", "red stop dot"],
  ["💡", "idea light bulb"],
  ["🎯", "goal target aim"],
  ["🚀", "launch ship fast"],
  ["🔥", "hot fire urgent"],
  ["❓", "question unknown"],
  ["🎉", "party celebrate done"],
  ["👀", "look eyes watch"],
];

export function findStickers(query) {
  const q = query.trim().toLowerCase();
  const found = STICKERS.filter(([, words]) => !q || words.split(" ").some((w) => w.startsWith(q))).map((s) => s[0]);
  if (!found.length && /\p{Extended_Pictographic}/u.test(query)) return [query.trim()];
  return found;
}

const sticky = (x, y, text, color = "yellow") => ({ type: "sticky", x, y, w: 200, h: 200, text, color });
const frame = (x, y, w, h, title, color) => ({ type: "frame", x, y, w, h, title, color });

export const TEMPLATES = [
  {
    name: "Kanban",
    about: "To do, doing and done, in three sections",
    make: () => [
      frame(0, 0, 300, 560, "To do", "gray"),
      frame(340, 0, 300, 560, "Doing", "blue"),
      frame(680, 0, 300, 560, "Done", "green"),
      sticky(50, 60, ""),
    ],
  },
  {
    name: "For and against",
    about: "Two sides of a decision",
    make: () => [
      frame(0, 80, 470, 520, "For", "green"),
      frame(510, 80, 470, 520, "Against", "red"),
      { type: "text", x: 190, y: 0, w: 600, h: 40, text: "The decision", size: "xl", bold: true, align: "center" },
      sticky(40, 140, "", "green"),
      sticky(550, 140, "", "red"),
    ],
  },
];

// The template's elements with ids of this board, lines following their ends.
export function templateElements(template, model) {
  const list = template.make();
  for (const e of list) e.id = model.newId((e.type || "e")[0]);
  return list;
}

// ---- The picture of the board ----

function lines(ctx, text, width, list) {
  const out = [];
  for (const para of String(text || "").split("\n")) {
    const words = para.split(" ");
    let line = list ? "• " : "";
    for (const word of words) {
      const next = line && !/^• $/.test(line) ? line + " " + word : line + word;
      if (ctx.measureText(next).width > width && line && !/^• $/.test(line)) {
        out.push(line);
        line = word;
      } else line = next;
    }
    out.push(line);
  }
  return out;
}

function words(ctx, e, b, { pad, centred, colour }) {
  const size = e.type === "table" ? 13 : textSize(e);
  ctx.font = `${e.italic ? "italic " : ""}${e.bold ? 650 : 400} ${size}px system-ui, sans-serif`;
  ctx.fillStyle = colour;
  ctx.textBaseline = "top";
  const rows = lines(ctx, e.text, b.w - 2 * pad, e.list);
  const step = size * 1.3;
  let y = centred ? b.y + (b.h - rows.length * step) / 2 : b.y + pad;
  for (const row of rows) {
    const w = ctx.measureText(row).width;
    const x = centred || e.align === "center" ? b.x + (b.w - w) / 2 : e.align === "right" ? b.x + b.w - pad - w : b.x + pad;
    ctx.fillText(row, x, y);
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
        ctx.font = "600 14px system-ui, sans-serif";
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
        words(ctx, e, b, { pad: 14, centred: false, colour: WORDS_INK });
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
        words(ctx, e, b, { pad: 10, centred: true, colour: filled ? WORDS_INK : ink });
      } else if (e.type === "text") {
        words(ctx, e, b, { pad: 0, centred: false, colour: e.color ? stroke(e.color) : ink });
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
            words(ctx, { type: "table", text: row[c] || "", bold: r === 0 }, cell, { pad: 8, colour: ink });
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
          ctx.font = "13px system-ui, sans-serif";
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
