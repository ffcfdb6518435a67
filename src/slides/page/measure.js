// Where everything on every shown slide is, in deck pixels, with its colours
// and fonts, for an export that lays the text out itself.

import { chartSpec, cropShares, cutsOf, mountSlide, paintOrder, readColour, safeLink, textOf } from "./core.js";

const two = (v) => Math.round(v * 100) / 100;
const num = (v) => parseFloat(v) || 0;
const INLINE = ["SPAN", "STRONG", "EM", "B", "I", "U", "A", "CODE", "SMALL", "MARK", "SUB", "SUP", "S", "BR"];

// A colour as "#rrggbb" and an alpha; no colour (alpha 0) is the empty text.
// The pixel read back is not premultiplied, so its channels are the colour's.
export function colourOf(css) {
  const { r, g, b, a } = readColour(String(css || ""));
  if (!a) return { hex: "", alpha: 0 };
  const channel = (v) => v.toString(16).padStart(2, "0");
  return { hex: "#" + channel(r) + channel(g) + channel(b), alpha: Math.round(a * 1000) / 1000 };
}

function firstColour(image) {
  const m = /(rgba?\([^)]*\)|#[0-9a-f]{3,8}\b|color\([^)]*\))/i.exec(String(image || ""));
  return m ? colourOf(m[1]) : { hex: "", alpha: 0 };
}

const firstFamily = (font) => String(font).split(",")[0].trim().replace(/^["']|["']$/g, "");

// An element's own turn, in degrees, from its transform: the engine has no
// "rotate" property, so a turn is always written as a transform.
// A mirrored one (an imported picture flipped) is flipped across first,
// then turned.
function turnOf(style) {
  const m = /^matrix\(([^)]+)\)$/.exec(style.transform || "");
  if (!m) return 0;
  const [a, b, c, d] = m[1].split(",").map(Number);
  const angle = a * d - b * c < 0 ? Math.atan2(-b, -a) : Math.atan2(b, a);
  return Math.round((angle * 180) / Math.PI * 10) / 10;
}

function flippedOf(style) {
  const m = /^matrix\(([^)]+)\)$/.exec(style.transform || "");
  if (!m) return false;
  const [a, b, c, d] = m[1].split(",").map(Number);
  return a * d - b * c < 0;
}

// Its place before the turn: the turned box's centre holds still, so the
// centre of what is drawn is the centre of the box. `turn` is what its
// parents are turned by, `mirrored` whether they mirror it, which turns its
// own turn the other way.
function geometryOf(el, style, origin, turn, mirrored) {
  const r = el.getBoundingClientRect();
  let rotate = turn + (mirrored ? -1 : 1) * turnOf(style);
  rotate = Math.round((((rotate % 360) + 540) % 360 - 180) * 10) / 10;
  // A drawing has no offset size: its own is its used width and height.
  const [ownW, ownH] = typeof el.offsetWidth === "number" ? [el.offsetWidth, el.offsetHeight] : [num(style.width), num(style.height)];
  if (rotate && ownW) {
    const cx = r.left + r.width / 2 - origin.left;
    const cy = r.top + r.height / 2 - origin.top;
    const w = Math.round(ownW);
    const h = Math.round(ownH);
    return { x: two(cx - w / 2), y: two(cy - h / 2), w, h, rotate };
  }
  return { x: two(r.left - origin.left), y: two(r.top - origin.top), w: two(r.width), h: two(r.height), rotate: 0 };
}

function decoration(style, box, shape, items) {
  let fill = colourOf(style.backgroundColor);
  if (!fill.hex && /gradient/i.test(style.backgroundImage)) fill = firstColour(style.backgroundImage);
  const sides = ["top", "right", "bottom", "left"].map((side) => {
    const cap = side[0].toUpperCase() + side.slice(1);
    const width = num(style["border" + cap + "Width"]);
    const colour = colourOf(style["border" + cap + "Color"]);
    const kind = style["border" + cap + "Style"];
    return { side, width, colour, shown: width > 0 && kind !== "none" && kind !== "hidden" && !!colour.hex, drawn: false };
  });
  const around = sides.every((s) => s.shown && s.width === sides[0].width && s.colour.hex === sides[0].colour.hex);
  const shownSides = sides.filter((s) => s.shown);
  if (!fill.hex && !shownSides.length) return;
  const rawRadius = style.borderTopLeftRadius || "0";
  const small = Math.min(box.w, box.h);
  const radius = rawRadius.endsWith("%") ? (num(rawRadius) / 100) * small : num(rawRadius);
  const ellipse = rawRadius.endsWith("%") ? num(rawRadius) >= 50 : radius >= small / 2 - 0.5;
  const kind = shape || (ellipse ? "ellipse" : radius > 0 ? "rounded" : "rect");
  const opacity = Math.round(Number(style.opacity) * 1000) / 1000;
  const rect = Object.assign({}, box);
  const shapeItem = (b, extra) => Object.assign({ kind: "shape" }, b, { shape: kind, radius: two(radius), opacity }, extra);
  if (!around && shownSides.length === 1 && kind === "rounded" && fill.hex) {
    const s = shownSides[0];
    items.push(shapeItem(box, { fill: s.colour.hex, fillAlpha: s.colour.alpha, stroke: "", strokeWidth: 0 }));
    if (s.side === "top") (rect.y = two(rect.y + s.width)), (rect.h = two(rect.h - s.width));
    else if (s.side === "bottom") rect.h = two(rect.h - s.width);
    else if (s.side === "left") (rect.x = two(rect.x + s.width)), (rect.w = two(rect.w - s.width));
    else rect.w = two(rect.w - s.width);
    s.drawn = true;
  }
  if (fill.hex || around)
    items.push(
      shapeItem(rect, {
        fill: fill.hex,
        fillAlpha: fill.alpha,
        stroke: around ? sides[0].colour.hex : "",
        strokeWidth: around ? sides[0].width : 0,
      }),
    );
  if (around) return;
  for (const s of shownSides) {
    if (s.drawn) continue;
    const strip =
      s.side === "top"
        ? { x: box.x, y: box.y, w: box.w, h: s.width }
        : s.side === "bottom"
          ? { x: box.x, y: two(box.y + box.h - s.width), w: box.w, h: s.width }
          : s.side === "left"
            ? { x: box.x, y: box.y, w: s.width, h: box.h }
            : { x: two(box.x + box.w - s.width), y: box.y, w: s.width, h: box.h };
    items.push(Object.assign({ kind: "shape" }, strip, { rotate: box.rotate, shape: "rect", fill: s.colour.hex, fillAlpha: s.colour.alpha, stroke: "", strokeWidth: 0, radius: 0, opacity }));
  }
}

function pseudo(el, which, parentBox, items) {
  const style = getComputedStyle(el, which);
  const content = style.content;
  if (!content || content === "none" || content === "normal" || style.position !== "absolute" || style.display === "none") return;
  const w = num(style.width);
  const h = num(style.height);
  if (!(w > 0 && h > 0)) return;
  const left = style.left !== "auto" && !isNaN(parseFloat(style.left)) ? num(style.left) : parentBox.w - num(style.right) - w;
  const top = style.top !== "auto" && !isNaN(parseFloat(style.top)) ? num(style.top) : parentBox.h - num(style.bottom) - h;
  decoration(style, { x: two(parentBox.x + left), y: two(parentBox.y + top), w: two(w), h: two(h), rotate: 0 }, "", items);
}

function runStyle(el) {
  const s = getComputedStyle(el);
  const colour = colourOf(s.color);
  const a = el.closest("a");
  const href = a ? a.getAttribute("href") || "" : "";
  return {
    font: firstFamily(s.fontFamily),
    size: two(num(s.fontSize)),
    bold: Number(s.fontWeight) >= 600,
    italic: s.fontStyle === "italic",
    underline: s.textDecorationLine.includes("underline"),
    strike: s.textDecorationLine.includes("line-through"),
    color: colour.hex || "#000000",
    alpha: colour.alpha,
    spacing: s.letterSpacing === "normal" ? 0 : two(num(s.letterSpacing)),
    link: href && safeLink(href) ? href : "",
    mono: /mono|courier|consolas|menlo/i.test(s.fontFamily),
    // The words go as typed, with the capitals as their style: a file
    // read again gives back what was typed, not its capitals.
    caps: s.textTransform === "uppercase",
  };
}

const SAME = ["font", "size", "bold", "italic", "underline", "strike", "color", "alpha", "link", "spacing", "caps"];

// Whether the engine draws every space of the words as written.
const keepsSpaces = (el) => /^(pre|pre-wrap|break-spaces)$/.test(getComputedStyle(el).whiteSpace);

function runsOf(el) {
  const runs = [];
  const add = (text, from, kept) => {
    const style = runStyle(from);
    const last = runs[runs.length - 1];
    // The page draws one space where two runs' spaces meet.
    const words = last && !kept && /[ \n]$/.test(last.text) ? text.replace(/^ +/, "") : text;
    if (!words) return;
    if (last && SAME.every((k) => last[k] === style[k])) last.text += words;
    else runs.push(Object.assign({ text: words }, style));
  };
  const walk = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType === 3) {
        // Only the white space a page folds: a no-break space is a letter.
        const kept = keepsSpaces(child.parentElement);
        const text = kept ? child.textContent.replace(/\r\n?/g, "\n") : child.textContent.replace(/[ \t\n\r\f]+/g, " ");
        if (text) add(text, child.parentElement, kept);
      } else if (child.nodeType === 1 && child.tagName === "BR") add("\n", node, true);
      else if (child.nodeType === 1 && INLINE.includes(child.tagName) && getComputedStyle(child).display.startsWith("inline")) walk(child);
    }
  };
  walk(el);
  if (runs.length && !keepsSpaces(el)) {
    runs[0].text = runs[0].text.replace(/^ +/, "");
    runs[runs.length - 1].text = runs[runs.length - 1].text.replace(/ +$/, "");
  }
  return runs.filter((r) => r.text);
}

function paragraphStyle(el) {
  const s = getComputedStyle(el);
  const align = s.textAlign === "start" ? "left" : s.textAlign === "end" ? "right" : ["left", "center", "right", "justify"].includes(s.textAlign) ? s.textAlign : "left";
  const size = num(s.fontSize) || 16;
  return { align, lineHeight: two(s.lineHeight === "normal" ? 1.2 : num(s.lineHeight) / size), spaceAfter: two(num(s.marginBottom)) };
}

// Words of its own, or in what is set inline in it: a paragraph whose every
// word is in a span of its style is still one paragraph of runs.
const hasWords = (el) =>
  [...el.childNodes].some(
    (n) =>
      (n.nodeType === 3 && n.textContent.trim()) ||
      (n.nodeType === 1 && INLINE.includes(n.tagName) && getComputedStyle(n).display === "inline" && hasWords(n)),
  );

// The text area of a triangle or a diamond, in its own pixels: the
// stylesheet's middle column across, and down the lower half of a triangle
// or the middle half of a diamond, as the file format places it.
function textArea(el, style) {
  const shape = el.getAttribute("data-shape");
  if ((shape !== "triangle" && shape !== "diamond") || style.display !== "grid") return null;
  const columns = style.gridTemplateColumns.split(/\s+/).map(num);
  if (columns.length < 2) return null;
  const inset = (side) => num(style["padding" + side]) + num(style["border" + side + "Width"]);
  const inner = el.offsetHeight - inset("Top") - inset("Bottom");
  const top = inset("Top") + inner * (shape === "triangle" ? 0.5 : 0.25);
  return { left: inset("Left") + columns[0], top, w: columns[1], h: inner / 2 };
}

function textBox(el, style, box, taken) {
  const list = el.tagName === "UL" || el.tagName === "OL";
  const paragraphs = [];
  let hang = 0;
  if (list) {
    const listLeft = el.getBoundingClientRect().left;
    const items = (l, level) => {
      for (const li of l.children) {
        if (li.tagName !== "LI") continue;
        taken.add(li);
        const runs = runsOf(li);
        if (runs.length) {
          const marker = colourOf(getComputedStyle(li, "::marker").color).hex;
          paragraphs.push(Object.assign({ bullet: l.tagName === "OL" ? "number" : "bullet", level, bulletColor: marker }, paragraphStyle(li), { runs }));
          const edge = li.getBoundingClientRect().left + num(getComputedStyle(li).paddingLeft) - listLeft;
          if (!hang && edge) hang = two(edge);
        }
        for (const inner of li.children) if (inner.tagName === "UL" || inner.tagName === "OL") items(inner, level + 1);
      }
    };
    items(el, 0);
  } else if (hasWords(el)) {
    const runs = runsOf(el);
    if (runs.length) paragraphs.push(Object.assign({ bullet: "none", level: 0 }, paragraphStyle(el), { runs }));
  }
  if (!paragraphs.length) return null;
  const inset = (side) => num(style["padding" + side]) + num(style["border" + side + "Width"]);
  const out = {
    kind: "text",
    x: two(box.x + (list ? 0 : inset("Left"))),
    y: two(box.y + inset("Top")),
    w: two(box.w - (list ? 0 : inset("Left")) - inset("Right")),
    h: two(box.h - inset("Top") - inset("Bottom")),
    rotate: box.rotate,
    hang,
    valign: style.display.includes("flex") && style.alignItems === "center" ? "middle" : "top",
    paragraphs,
  };
  const area = textArea(el, style);
  if (area) {
    // Placed about the box's middle, which a turn keeps.
    const dx = area.left + area.w / 2 - box.w / 2;
    const dy = area.top + area.h / 2 - box.h / 2;
    const a = (box.rotate * Math.PI) / 180;
    const cx = box.x + box.w / 2 + dx * Math.cos(a) - dy * Math.sin(a);
    const cy = box.y + box.h / 2 + dx * Math.sin(a) + dy * Math.cos(a);
    Object.assign(out, { x: two(cx - area.w / 2), y: two(cy - area.h / 2), w: two(area.w), h: two(area.h) });
    out.valign = /center/.test(style.alignContent) ? "middle" : /end/.test(style.alignContent) ? "bottom" : "top";
  }
  const first = paragraphs[0];
  // A box whose words are told not to wrap keeps them on their lines.
  const unwrapped = (e) => /^(nowrap|pre)$/.test(getComputedStyle(e).whiteSpace);
  const inner = list ? [] : [...el.querySelectorAll("*")].filter((e) => !INLINE.includes(e.tagName));
  if (unwrapped(el) && inner.every(unwrapped)) out.wrap = false;
  else out.wrap = paragraphs.length > 1 || out.h > 1.5 * first.runs[0].size * first.lineHeight;
  return out;
}

const four = (v) => Math.round(v * 10000) / 10000;

// What object-fit: cover cuts from the picture, in shares of it.
function coverOf(img, style) {
  if (style.objectFit !== "cover" || !img.naturalWidth) return null;
  const shown = img.offsetWidth / (img.offsetHeight || 1);
  const own = img.naturalWidth / (img.naturalHeight || 1);
  if (Math.abs(shown - own) < 0.01) return null;
  if (own > shown) {
    const cut = four((1 - shown / own) / 2);
    return { left: cut, right: cut, top: 0, bottom: 0 };
  }
  const cut = four((1 - own / shown) / 2);
  return { left: 0, right: 0, top: cut, bottom: cut };
}

// A picture as its item: the box that shows (cut by the crop, its middle
// moved along the picture's own turned axes), what of the picture is cut
// away in all (the crop over what cover already cut), and a clip polygon
// in shares of the box that shows.
function pictureBox(img, style, box, flipped) {
  const cover = coverOf(img, style);
  const cut = cropShares(img);
  // A circle is a cut like a holder's (`cutTo`).
  let clip = style.clipPath && style.clipPath !== "none" && !/^circle\(/.test(style.clipPath) ? style.clipPath : "";
  if (!cut) return { box, crop: cover, clip };
  if (/^inset\(/.test(clip)) clip = "";
  const base = cover || { left: 0, right: 0, top: 0, bottom: 0 };
  const across = 1 - base.left - base.right;
  const down = 1 - base.top - base.bottom;
  const crop = {
    left: four(base.left + cut.left * across),
    right: four(base.right + cut.right * across),
    top: four(base.top + cut.top * down),
    bottom: four(base.bottom + cut.bottom * down),
  };
  const fw = 1 - cut.left - cut.right;
  const fh = 1 - cut.top - cut.bottom;
  const dx = ((cut.left - cut.right) / 2) * box.w * (flipped ? -1 : 1);
  const dy = ((cut.top - cut.bottom) / 2) * box.h;
  const a = (box.rotate * Math.PI) / 180;
  const cx = box.x + box.w / 2 + dx * Math.cos(a) - dy * Math.sin(a);
  const cy = box.y + box.h / 2 + dx * Math.sin(a) + dy * Math.cos(a);
  const w = box.w * fw;
  const h = box.h * fh;
  const shown = Object.assign({}, box, { x: two(cx - w / 2), y: two(cy - h / 2), w: two(w), h: two(h) });
  const m = /^polygon\(([^)]*)\)$/.exec(clip);
  if (m) {
    const share = (v, whole) => (/%$/.test(v) ? num(v) / 100 : num(v) / (whole || 1));
    const corners = m[1].split(",").map((p) => p.trim().split(/\s+/)).filter((p) => p.length === 2);
    const pct = (v) => Math.round(v * 10000) / 100 + "%";
    clip = "polygon(" + corners.map(([x, y]) => pct((share(x, box.w) - cut.left) / fw) + " " + pct((share(y, box.h) - cut.top) / fh)).join(", ") + ")";
  }
  return { box: shown, crop, clip };
}

// A picture as what of it the boxes holding it let show (their overflow, a
// circle): cut upright by its crop, round by its outline (an ellipse in
// the circle's square). Null where nothing of it shows. Its own rounded
// corners stay on what shows. What the file cannot cut (a turn, an outline
// of its own besides, a circle it does not fill) is written whole and said.
function cutTo(el, item, at, flipped) {
  const cuts = cutsOf(el, at.slide);
  if (!cuts.length) return item;
  const o = at.origin;
  const own = { left: item.x + o.left, top: item.y + o.top, right: item.x + item.w + o.left, bottom: item.y + item.h + o.top };
  const around = el.getBoundingClientRect();
  const inside = (r, c) => r.left >= c.left - 0.5 && r.top >= c.top - 0.5 && r.right <= c.right + 0.5 && r.bottom <= c.bottom + 0.5;
  const whole = (why) => {
    at.left.push(described(el) + " is cut by " + why + ", which the file cannot do; it is written whole");
    return item;
  };
  if (item.rotate || cuts.some((c) => c.turned)) {
    const cut = cuts.find((c) => !inside(around, c.rect));
    return cut ? whole(cut.circle ? "a circle" : "the box holding it") : item;
  }
  let shown = Object.assign({}, own);
  for (const c of cuts) {
    shown.left = Math.max(shown.left, c.rect.left);
    shown.top = Math.max(shown.top, c.rect.top);
    shown.right = Math.min(shown.right, c.rect.right);
    shown.bottom = Math.min(shown.bottom, c.rect.bottom);
  }
  if (shown.right - shown.left < 0.5 || shown.bottom - shown.top < 0.5) return null;
  const corners = [[own.left, own.top], [own.right, own.top], [own.left, own.bottom], [own.right, own.bottom]];
  const holds = (c) => corners.every(([x, y]) => Math.hypot(x - c.circle.x, y - c.circle.y) <= c.circle.r + 0.5);
  const circles = cuts.filter((c) => c.circle && !holds(c));
  const round = circles.length === 1 && inside(circles[0].rect, shown) ? circles[0] : null;
  if (circles.length && !round) return whole("a circle it does not fill");
  const cut = own.right - shown.right > 0.5 || shown.left - own.left > 0.5 || shown.top - own.top > 0.5 || own.bottom - shown.bottom > 0.5;
  if (!cut && !round) return item;
  if (item.clip) return whole("the box holding it besides its own outline");
  const base = item.crop || { left: 0, right: 0, top: 0, bottom: 0 };
  const across = 1 - base.left - base.right;
  const down = 1 - base.top - base.bottom;
  const [fromLeft, fromRight] = [(shown.left - own.left) / item.w, (own.right - shown.right) / item.w];
  const [fromTop, fromBottom] = [(shown.top - own.top) / item.h, (own.bottom - shown.bottom) / item.h];
  const crop = {
    left: four(base.left + (flipped ? fromRight : fromLeft) * across),
    right: four(base.right + (flipped ? fromLeft : fromRight) * across),
    top: four(base.top + fromTop * down),
    bottom: four(base.bottom + fromBottom * down),
  };
  const w = two(shown.right - shown.left);
  const h = two(shown.bottom - shown.top);
  return Object.assign(item, { x: two(shown.left - o.left), y: two(shown.top - o.top), w, h, crop, radius: round ? two(Math.min(w, h) / 2) : item.radius });
}

function redrawn(img) {
  if (!img.naturalWidth) return null;
  const svg = /\.svg([?#].*)?$/i.test(img.getAttribute("src") || "");
  const r = img.getBoundingClientRect();
  const canvas = document.createElement("canvas");
  canvas.width = svg ? Math.ceil(r.width * 2) : img.naturalWidth;
  canvas.height = svg ? Math.ceil(r.height * 2) : img.naturalHeight;
  try {
    canvas.getContext("2d").drawImage(img, 0, 0, canvas.width, canvas.height);
    return canvas.toDataURL("image/png");
  } catch (e) {
    return null;
  }
}

// A file the drawing names (a picture of the deck, another drawing) as a
// data address: a drawing drawn alone as a picture loads nothing from
// outside itself. Null where it cannot be read.
async function dataOf(address) {
  try {
    const answer = await fetch(new URL(address, document.baseURI).href);
    if (!answer.ok) return null;
    const blob = await answer.blob();
    return await new Promise((done) => {
      const reader = new FileReader();
      reader.onload = () => done(String(reader.result));
      reader.onerror = () => done(null);
      reader.readAsDataURL(blob);
    });
  } catch (e) {
    return null;
  }
}

// What of an element's computed style its own picture cannot do without.
// The root's place, size, turn, box and ground are the item's, not the
// picture's.
const ROOT_OWN = /^(position|left|top|right|bottom|inset|margin|padding|border|outline|background|box-shadow|transform|translate|rotate|scale|perspective|width|height|min-|max-|float|clear|display|z-index|clip|clip-path|overflow|overflow-.*|contain|content-visibility|isolation|inline-size|block-size|vertical-align|grid.*|flex.*|order|align-.*|justify-.*|place-.*|offset.*|will-change|mix-blend-mode|resize|cursor|pointer-events|user-select)$/;
const LINKED = /url\((["']?)([^"')#]*)#([^"')]+)\1\)/g;

// The style the engine gives a bare element of a kind, outside any slide,
// to tell what a drawing's own rules gave its parts.
function bareStyle(holder, cache, name) {
  if (!cache.has(name)) {
    const bare = document.createElementNS("http://www.w3.org/2000/svg", name);
    holder.appendChild(bare);
    const s = getComputedStyle(bare);
    const values = new Map();
    for (let i = 0; i < s.length; i++) values.set(s[i], s.getPropertyValue(s[i]));
    cache.set(name, values);
  }
  return cache.get(name);
}

// Each part's computed style onto its copy: the root's (less its place),
// and every property of a part that its parent or a bare part of its kind
// does not already give it, so what a class gives (a dash, caps, a fill's
// opacity, a turn) is kept. The fragments its values name come back.
function copyStyle(from, to, linked) {
  const here = document.baseURI.split("#")[0];
  const holder = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  holder.style.cssText = "position:absolute;left:-10000px;top:0;width:0;height:0";
  document.body.appendChild(holder);
  const cache = new Map();
  try {
    from.forEach((node, i) => {
      const s = getComputedStyle(node);
      const parent = i && node.parentElement ? getComputedStyle(node.parentElement) : null;
      const bare = i ? bareStyle(holder, cache, node.localName) : null;
      for (let k = 0; k < s.length; k++) {
        const p = s[k];
        if (p.startsWith("--")) continue;
        const v = s.getPropertyValue(p);
        if (!i) {
          if (ROOT_OWN.test(p)) continue;
        } else if (v === parent.getPropertyValue(p) && v === bare.get(p)) continue;
        // A fragment of the page is the picture's own fragment there.
        const local = v.replace(LINKED, (all, quote, address, id) => {
          if (address && address !== here) return all;
          linked.add(id);
          return 'url("#' + id + '")';
        });
        to[i].style.setProperty(p, local);
      }
    });
  } finally {
    holder.remove();
  }
}

// A drawing as a picture of its own content at the size the slide shows it.
// Where it stands (a position with left and top, a margin, a turn, a
// mirroring) is the item's box; on the root of a picture drawn alone it
// would shift the drawing out of that picture, so the root keeps none of
// the element's own style, only its ground and what its content inherits.
// The files it names go in as data addresses, and the fragments it names
// elsewhere on the slide as its own definitions. Gives { data, lost }:
// `data` null where nothing could be drawn, `lost` the files that could
// not be read.
async function svgPicture(el, box) {
  const copy = el.cloneNode(true);
  for (const name of ["style", "class", "transform", "x", "y"]) copy.removeAttribute(name);
  const from = [el, ...el.querySelectorAll("*")];
  const to = [copy, ...copy.querySelectorAll("*")];
  const linked = new Set();
  copyStyle(from, to, linked);
  // Its ground is part of the drawing.
  const ground = getComputedStyle(el).backgroundColor;
  if (colourOf(ground).alpha) copy.style.setProperty("background-color", ground);
  const XLINK = "http://www.w3.org/1999/xlink";
  const lost = [];
  for (const node of to) {
    for (const [space, name] of [[null, "href"], [XLINK, "href"], [null, "src"]]) {
      const value = (space ? node.getAttributeNS(space, name) : node.getAttribute(name)) || "";
      if (!value.trim()) continue;
      if (value.trim().startsWith("#")) {
        linked.add(value.trim().slice(1));
        continue;
      }
      if (/^data:/i.test(value.trim())) continue;
      const data = await dataOf(value.trim());
      if (data) space ? node.setAttributeNS(space, "xlink:" + name, data) : node.setAttribute(name, data);
      else {
        if (!lost.includes(value)) lost.push(value);
        space ? node.removeAttributeNS(space, name) : node.removeAttribute(name);
      }
    }
  }
  // A fragment named from inside but defined elsewhere on the slide (a
  // gradient or a symbol in another drawing) comes along as a definition.
  const root = el.getRootNode();
  const defs = document.createElementNS("http://www.w3.org/2000/svg", "defs");
  for (const id of linked) {
    if (copy.querySelector("[id=\"" + CSS.escape(id) + "\"]")) continue;
    const found = root.getElementById ? root.getElementById(id) : null;
    if (found && !el.contains(found)) defs.appendChild(found.cloneNode(true));
  }
  if (defs.childNodes.length) copy.insertBefore(defs, copy.firstChild);
  copy.setAttribute("xmlns", "http://www.w3.org/2000/svg");
  copy.setAttribute("width", String(box.w));
  copy.setAttribute("height", String(box.h));
  const image = new Image();
  const loaded = new Promise((done) => {
    image.onload = () => done(true);
    image.onerror = () => done(false);
  });
  image.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(new XMLSerializer().serializeToString(copy));
  if (!(await loaded)) return { data: null, lost };
  const canvas = document.createElement("canvas");
  canvas.width = Math.ceil(box.w * 2);
  canvas.height = Math.ceil(box.h * 2);
  try {
    canvas.getContext("2d").drawImage(image, 0, 0, canvas.width, canvas.height);
    return { data: canvas.toDataURL("image/png"), lost };
  } catch (e) {
    return { data: null, lost };
  }
}

// How an item is named in what an export tells: its kind, its words.
function described(el) {
  let words = textOf(el);
  if (words.length > 40) words = words.slice(0, 39) + "…";
  if (el.localName === "img") return "the picture " + ((el.getAttribute("src") || "").startsWith("data:") ? "<img>" : el.getAttribute("src") || "<img>");
  return "the drawing <" + el.localName + ">" + (words ? " “" + words + "”" : "");
}

function chartColours(el, spec) {
  const want = spec.type === "pie" || spec.type === "donut" ? spec.labels.length : spec.series.length;
  const colours = [];
  for (const mark of el.querySelectorAll("svg.chart-drawn rect, svg.chart-drawn path, svg.chart-drawn polyline")) {
    if (colours.length >= want) break;
    const s = getComputedStyle(mark);
    const c = colourOf(mark.tagName.toLowerCase() === "polyline" ? s.stroke : s.fill).hex;
    if (c && !colours.includes(c)) colours.push(c);
  }
  return colours;
}

function table(el, box) {
  const rows = [...el.querySelectorAll("tr")];
  const whole = rows.find((r) => [...r.cells].every((c) => c.colSpan === 1)) || rows[0];
  return Object.assign({ kind: "table" }, box, {
    columns: whole ? [...whole.cells].map((c) => two(c.getBoundingClientRect().width)) : [],
    rows: rows.map((row) => ({
      h: two(row.getBoundingClientRect().height),
      cells: [...row.children].map((cell) => {
        const s = getComputedStyle(cell);
        const own = colourOf(s.backgroundColor);
        const fill = own.hex || colourOf(getComputedStyle(row).backgroundColor).hex;
        return {
          header: cell.tagName === "TH",
          colspan: cell.colSpan || 1,
          rowspan: cell.rowSpan || 1,
          fill,
          line: colourOf(s.borderBottomColor).hex,
          lineWidth: s.borderBottomStyle === "none" ? 0 : two(num(s.borderBottomWidth)),
          pad: [s.paddingTop, s.paddingRight, s.paddingBottom, s.paddingLeft].map((v) => two(num(v))),
          paragraph: Object.assign({ bullet: "none", level: 0 }, paragraphStyle(cell), { runs: runsOf(cell) }),
        };
      }),
    })),
  });
}

// Each item is written where its element is painted (`at.ranks`, its place
// back to front), so a box sent to the back is under the others in the
// file as on the page; `at.paint` keeps the place of every item.
async function walk(el, origin, items, turn, at, mirrored = false) {
  const from = items.length;
  await walkOne(el, origin, items, turn, at, mirrored);
  const rank = at.ranks.has(el) ? at.ranks.get(el) : 0;
  for (let i = from; i < items.length; i++) if (!at.paint.has(items[i])) at.paint.set(items[i], rank);
}

async function walkOne(el, origin, items, turn, at, mirrored) {
  const style = getComputedStyle(el);
  const r = el.getBoundingClientRect();
  if (style.display === "none" || style.visibility !== "visible" || Number(style.opacity) === 0 || !(r.width > 0.5 && r.height > 0.5)) return;
  const box = geometryOf(el, style, origin, turn, mirrored);
  // Mirrored by itself or by a box holding it, once each.
  const flipped = mirrored !== flippedOf(style);
  const tag = el.tagName;
  if (tag === "STYLE") return;
  if (tag === "IMG") {
    const src = el.getAttribute("src") || "";
    const corner = style.borderTopLeftRadius || "0";
    const radius = corner.endsWith("%") ? (num(corner) / 100) * Math.min(box.w, box.h) : num(corner);
    // The clip goes as the engine gives it, in the box that shows; the
    // file's writer knows which polygons it has an outline for.
    const shown = pictureBox(el, style, box, flipped);
    const item = cutTo(el, Object.assign({ kind: "picture" }, shown.box, { src, radius: two(radius), crop: shown.crop, clip: shown.clip }), at, flipped);
    if (!item) return;
    if (flipped) item.flipH = true;
    if (!/\.(png|jpe?g|gif)([?#].*)?$/i.test(src) || /^(data:|https?:)/i.test(src)) {
      const data = redrawn(el);
      if (!data) return;
      item.data = data;
      item.src = "";
    }
    items.push(item);
    return;
  }
  if (tag === "VIDEO" || tag === "AUDIO") {
    items.push(Object.assign({ kind: "shape" }, box, { shape: "rounded", fill: "#1c1c1e", fillAlpha: 1, stroke: "", strokeWidth: 0, radius: 16, opacity: 1 }));
    const name = (el.getAttribute("src") || "").split("/").pop();
    const run = Object.assign({ text: (tag === "VIDEO" ? "Video: " : "Sound: ") + name }, runStyle(el), { color: "#ffffff", alpha: 1 });
    delete run.caps;
    items.push(Object.assign({ kind: "text" }, box, { hang: 0, valign: "middle", wrap: true, paragraphs: [{ align: "center", bullet: "none", level: 0, lineHeight: 1.2, spaceAfter: 0, runs: [run] }] }));
    return;
  }
  if (el.hasAttribute("data-chart")) {
    const spec = chartSpec(el);
    if (!spec) return;
    const muted = colourOf(style.getPropertyValue("--muted").trim()).hex || colourOf(style.color).hex;
    items.push(Object.assign({ kind: "chart" }, box, { spec, colors: chartColours(el, spec), text: muted, font: firstFamily(style.fontFamily) }));
    return;
  }
  if (el.localName === "svg") {
    // Mirrored as a picture is (by itself or its holder): drawn as it
    // reads, flipped by the file.
    const item = cutTo(el, Object.assign({ kind: "picture" }, box, { radius: 0, crop: null }), at, flipped);
    if (!item) return;
    const { data, lost } = await svgPicture(el, box);
    if (!data) {
      at.left.push(described(el) + " could not be drawn and is left out");
      return;
    }
    if (lost.length) at.left.push(described(el) + " is drawn without " + lost.join(", ") + ", which could not be read");
    item.data = data;
    if (flipped) item.flipH = true;
    items.push(item);
    return;
  }
  if (tag === "TABLE") {
    items.push(table(el, box));
    return;
  }
  const shape = el.getAttribute("data-shape") || "";
  const line = shape === "line" || shape === "connector";
  if (!line) pseudo(el, "::before", box, items);
  decoration(style, box, shape, items);
  if (line) return;
  const taken = new Set();
  const text = textBox(el, style, box, taken);
  if (text) items.push(text);
  for (const child of el.children) {
    if (text && (INLINE.includes(child.tagName) || taken.has(child))) continue;
    if (taken.has(child)) continue;
    await walk(child, origin, items, box.rotate, at, flipped);
  }
  // Its ::after is placed, so it comes over all it holds.
  const tail = items.length;
  pseudo(el, "::after", box, items);
  if (items.length > tail) {
    let top = at.ranks.get(el) || 0;
    for (const inner of el.querySelectorAll("*")) top = Math.max(top, at.ranks.get(inner) || 0);
    for (let i = tail; i < items.length; i++) at.paint.set(items[i], top + 0.5);
  }
}

async function settle(slide) {
  // Laying the slide out starts the loads of the fonts it uses, and only
  // those started count for `fonts.ready`: measured before them, a table's
  // columns came out a little different from one export to the next.
  slide.getBoundingClientRect();
  if (document.fonts) await document.fonts.ready;
  const pictures = [...slide.querySelectorAll("img")].filter((img) => !img.complete);
  await Promise.all(
    pictures.map(
      (img) =>
        new Promise((done) => {
          img.addEventListener("load", done, { once: true });
          img.addEventListener("error", done, { once: true });
        }),
    ),
  );
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
}

export async function measureDeck({ look, deck, textOf, title }) {
  const [w, h] = deck.size;
  const holder = document.createElement("div");
  holder.style.cssText = `position:fixed;left:-100000px;top:0;width:${w}px;height:${h}px;overflow:hidden;pointer-events:none`;
  const host = document.createElement("div");
  holder.appendChild(host);
  document.body.appendChild(holder);
  try {
    if (document.fonts) await document.fonts.ready;
    const out = { title: deck.title || title || "", size: deck.size, slides: [] };
    for (const s of deck.slides) {
      if (s.skip) continue;
      const slide = mountSlide(host, textOf(s.file), deck.size, look);
      await settle(slide);
      const origin = slide.getBoundingClientRect();
      const style = getComputedStyle(slide);
      let background = colourOf(style.backgroundColor).hex;
      if (!background && style.backgroundImage !== "none") background = firstColour(style.backgroundImage).hex;
      const drawn = [];
      const whole = { x: 0, y: 0, w: origin.width, h: origin.height, rotate: 0 };
      const order = paintOrder(slide);
      const at = { ranks: new Map(order.map((e, i) => [e, i])), paint: new Map(), left: [], slide, origin };
      pseudo(slide, "::before", whole, drawn);
      for (const item of drawn) at.paint.set(item, order.before);
      for (const child of slide.children) await walk(child, origin, drawn, 0, at);
      const tail = drawn.length;
      pseudo(slide, "::after", whole, drawn);
      for (let i = tail; i < drawn.length; i++) at.paint.set(drawn[i], order.after);
      // Sorting is stable: what one element draws keeps its own order.
      const items = drawn.slice().sort((a, b) => at.paint.get(a) - at.paint.get(b));
      out.slides.push({ file: s.file, notes: s.notes || "", transition: s.transition || deck.transition || "", background: background || "#ffffff", items, left: at.left });
    }
    return out;
  } finally {
    holder.remove();
  }
}
