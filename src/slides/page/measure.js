// Where everything on every shown slide is, in deck pixels, with its colours
// and fonts, for an export that lays the text out itself.

import { chartSpec, frameFor, mountSlide, readColour } from "./core.js";

const round2 = (v) => Math.round(v * 100) / 100;

function rgba(css) {
  const { r, g, b, a } = readColour(css);
  const hex = "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
  return { hex, alpha: Math.round(a * 1000) / 1000 };
}

const firstFamily = (font) => String(font).split(",")[0].trim().replace(/^["']|["']$/g, "");

function geometry(el, origin) {
  const r = el.getBoundingClientRect();
  return { x: round2(r.left - origin.left), y: round2(r.top - origin.top), w: round2(r.width), h: round2(r.height), rotate: 0 };
}

function run(node, text) {
  const el = node.nodeType === 3 ? node.parentElement : node;
  const s = getComputedStyle(el);
  const color = rgba(s.color);
  const link = el.closest("a");
  return {
    text,
    font: firstFamily(s.fontFamily),
    size: round2(parseFloat(s.fontSize)),
    bold: Number(s.fontWeight) >= 600,
    italic: s.fontStyle === "italic",
    underline: s.textDecorationLine.includes("underline"),
    strike: s.textDecorationLine.includes("line-through"),
    color: color.alpha === 0 ? "#000000" : color.hex,
    alpha: color.alpha,
    spacing: s.letterSpacing === "normal" ? 0 : round2(parseFloat(s.letterSpacing) || 0),
    link: link ? link.getAttribute("href") || "" : "",
    mono: /mono|courier|consolas|menlo/i.test(s.fontFamily),
  };
}

function paragraph(el) {
  const s = getComputedStyle(el);
  const runs = [];
  const walk = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === 3) {
        const text = child.textContent.replace(/\s+/g, " ");
        if (text.trim() || (runs.length && text === " ")) runs.push(run(child, text));
      } else if (child.nodeType === 1 && child.localName === "br") runs.push(run(child, "\n"));
      else if (child.nodeType === 1) walk(child);
    }
  };
  walk(el);
  if (!runs.length) runs.push(run(el, ""));
  const size = parseFloat(s.fontSize) || 1;
  const lh = s.lineHeight === "normal" ? 1.2 : parseFloat(s.lineHeight) / size;
  const li = el.localName === "li";
  const list = li ? el.parentElement : null;
  let level = 0;
  for (let at = el.parentElement; at; at = at.parentElement) if (at.localName === "ul" || at.localName === "ol") level++;
  const para = {
    align: ["center", "right", "justify"].includes(s.textAlign) ? s.textAlign : "left",
    bullet: li ? (list && list.localName === "ol" ? "number" : "bullet") : "none",
    level: li ? Math.max(0, level - 1) : 0,
    lineHeight: round2(lh),
    spaceAfter: round2(parseFloat(s.marginBottom) || 0),
    runs,
  };
  if (li) para.bulletColor = rgba(getComputedStyle(el, "::marker").color).hex;
  return para;
}

const TEXT = "h1,h2,h3,h4,h5,h6,p,li,blockquote,cite,figcaption,pre,span,div";

function measureSlide(slide, origin) {
  const items = [];
  const visit = (el) => {
    const tag = el.localName;
    const s = getComputedStyle(el);
    if (s.display === "none" || s.visibility === "hidden") return;
    if (el.hasAttribute("data-chart")) {
      const spec = chartSpec(el);
      if (spec) items.push(Object.assign({ kind: "chart" }, geometry(el, origin), { spec, colors: [], text: rgba(s.color).hex, font: firstFamily(s.fontFamily) }));
      return;
    }
    if (tag === "img") {
      items.push(Object.assign({ kind: "picture" }, geometry(el, origin), { src: el.getAttribute("src") || "", radius: round2(parseFloat(s.borderTopLeftRadius) || 0), crop: null }));
      return;
    }
    if (tag === "table") {
      const rows = [...el.rows].map((row) => ({
        h: round2(row.getBoundingClientRect().height),
        cells: [...row.cells].map((cell) => {
          const cs = getComputedStyle(cell);
          return {
            header: cell.localName === "th",
            colspan: cell.colSpan || 1,
            rowspan: cell.rowSpan || 1,
            fill: rgba(cs.backgroundColor).alpha ? rgba(cs.backgroundColor).hex : "",
            line: rgba(cs.borderBottomColor).hex,
            lineWidth: round2(parseFloat(cs.borderBottomWidth) || 0),
            pad: [cs.paddingTop, cs.paddingRight, cs.paddingBottom, cs.paddingLeft].map((v) => round2(parseFloat(v) || 0)),
            paragraph: Object.assign(paragraph(cell), { bullet: "none", level: 0 }),
          };
        }),
      }));
      const first = el.rows[0];
      const columns = first ? [...first.cells].map((c) => round2(c.getBoundingClientRect().width)) : [];
      items.push(Object.assign({ kind: "table" }, geometry(el, origin), { columns, rows }));
      return;
    }
    const bg = rgba(s.backgroundColor);
    const shape = el.getAttribute("data-shape");
    if (shape || bg.alpha > 0) {
      const stroke = parseFloat(s.borderTopWidth) || 0;
      items.push(
        Object.assign({ kind: "shape" }, geometry(el, origin), {
          shape: shape || (parseFloat(s.borderTopLeftRadius) > 0 ? "rounded" : "rect"),
          fill: bg.hex,
          fillAlpha: bg.alpha,
          stroke: stroke ? rgba(s.borderTopColor).hex : "",
          strokeWidth: stroke,
          radius: round2(parseFloat(s.borderTopLeftRadius) || 0),
          opacity: Math.round(Number(s.opacity) * 1000) / 1000,
        }),
      );
    }
    const ownText = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (ownText && el.matches(TEXT)) {
      items.push(
        Object.assign({ kind: "text" }, geometry(el, origin), {
          hang: 0,
          valign: shape ? "middle" : "top",
          wrap: s.whiteSpace !== "nowrap" && s.whiteSpace !== "pre",
          paragraphs: [paragraph(el)],
        }),
      );
      return;
    }
    for (const child of el.children) visit(child);
  };
  for (const child of slide.children) visit(child);
  return items;
}

export async function measureDeck({ look, deck, textOf, title }) {
  const holder = document.createElement("div");
  holder.style.cssText = "position:fixed;left:-100000px;top:0;";
  document.body.appendChild(holder);
  try {
    const out = { title: deck.title || title || "", size: deck.size, slides: [] };
    for (const s of deck.slides.filter((x) => !x.skip)) {
      const { frame, host } = frameFor();
      holder.replaceChildren(frame);
      const slide = mountSlide(host, textOf(s.file), deck.size, look);
      if (document.fonts) await document.fonts.ready;
      const origin = slide.getBoundingClientRect();
      const bg = rgba(getComputedStyle(slide).backgroundColor);
      out.slides.push({
        file: s.file,
        notes: s.notes || "",
        transition: s.transition || deck.transition || "",
        background: bg.alpha ? bg.hex : "#ffffff",
        items: measureSlide(slide, origin),
      });
    }
    return out;
  } finally {
    holder.remove();
  }
}
