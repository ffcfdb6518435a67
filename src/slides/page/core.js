// Reading and drawing a deck: deck.json, the look shared by every slide of a
// document, cleaned slides in shadow roots, charts, fitted text and scaling.

export const SIZE = [1920, 1080];

export function parseDeck(text) {
  let raw = {};
  if (text) {
    try {
      raw = JSON.parse(text);
    } catch (e) {
      raw = {};
    }
  }
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) raw = {};
  const deck = Object.assign({}, raw);
  deck.title = typeof raw.title === "string" ? raw.title : "";
  const size = raw.size;
  deck.size = Array.isArray(size) && Number(size[0]) >= 16 && Number(size[1]) >= 16 ? [Number(size[0]), Number(size[1])] : SIZE.slice();
  deck.slides = (Array.isArray(raw.slides) ? raw.slides : [])
    .filter((s) => s && typeof s === "object" && !Array.isArray(s) && typeof s.file === "string")
    .map((s) => Object.assign({}, s));
  return deck;
}

function kept(value) {
  return !(value === "" || value === false || value === null || value === undefined);
}

export function deckText(deck) {
  const out = {};
  for (const key of Object.keys(deck)) {
    if (!kept(deck[key])) continue;
    if (key === "slides") {
      out.slides = deck.slides.map((slide) => {
        const s = { file: slide.file };
        for (const k of Object.keys(slide)) if (k !== "file" && kept(slide[k])) s[k] = slide[k];
        return s;
      });
    } else out[key] = deck[key];
  }
  if (!out.slides) out.slides = [];
  return JSON.stringify(out, null, 2) + "\n";
}

// ---- The look ----

export class Look {
  constructor(doc = document) {
    this.doc = doc;
    this.baseText = "";
    this.deckText = "";
    this.modern = false;
    this.roots = new Set();
    try {
      this.base = new CSSStyleSheet();
      this.deck = new CSSStyleSheet();
      this.modern = "adoptedStyleSheets" in doc;
    } catch (e) {
      this.modern = false;
    }
    this.fonts = doc.createElement("style");
    this.fonts.setAttribute("data-deck-fonts", "");
    doc.head.appendChild(this.fonts);
  }
  setBase(css) {
    this.baseText = css;
    if (this.modern) this.base.replaceSync(css);
    else this.refresh();
  }
  set(css) {
    const text = String(css || "").replace(/:root\b/g, ":host");
    if (text === this.deckText) return;
    this.deckText = text;
    if (this.modern) {
      try {
        this.deck.replaceSync(text);
      } catch (e) {
        this.deck.replaceSync("");
      }
    } else this.refresh();
    this.fonts.textContent = (text.match(/@font-face\s*\{[^}]*\}/g) || []).join("\n");
  }
  adopt(root) {
    if (this.modern) {
      root.adoptedStyleSheets = [this.base, this.deck];
      return;
    }
    this.roots.add(new WeakRef(root));
    this.styleOf(root).textContent = this.baseText + "\n" + this.deckText;
  }
  styleOf(root) {
    let style = root.querySelector("style[data-look]");
    if (!style) {
      style = this.doc.createElement("style");
      style.setAttribute("data-look", "");
      root.prepend(style);
    }
    return style;
  }
  refresh() {
    for (const ref of [...this.roots]) {
      const root = ref.deref();
      if (!root) this.roots.delete(ref);
      else this.styleOf(root).textContent = this.baseText + "\n" + this.deckText;
    }
  }
}

// ---- What may be linked and shown ----

function schemeOf(address) {
  const cleaned = String(address).replace(/[\u0000-\u0020\u007f-\u00a0]/g, "");
  const m = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(cleaned);
  return m ? m[1].toLowerCase() : null;
}

export function safeLink(address) {
  const scheme = schemeOf(address);
  return scheme === null || ["http", "https", "mailto", "tel"].includes(scheme);
}

function safeSource(address) {
  const scheme = schemeOf(address);
  if (scheme === null || ["http", "https", "blob"].includes(scheme)) return true;
  return /^data:image\/(png|jpeg|jpg|gif|webp|avif|bmp|svg\+xml)[;,]/i.test(String(address).trim());
}

export function linkOf(typed) {
  let text = String(typed || "")
    .trim()
    .replace(/[<>"'`\s]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"));
  if (!text) return "";
  const m = /^(https:\/\/|http:\/\/|mailto:|tel:)/i.exec(text);
  if (m) return m[1].toLowerCase() + text.slice(m[1].length);
  if (text.startsWith("#")) return text;
  if (/^[^\s@/:?#]+@[^\s@/:?#]+\.[^\s@/:?#]+$/.test(text) && /^[^@]+@[^@]*[^.@]\.[^@]*[^.]$/.test(text)) return "mailto:" + text;
  return "https://" + text;
}

const REMOVED = "script,iframe,frame,frameset,object,embed,applet,portal,link,meta,base,form,animate,set,animateTransform,animateMotion";
const ADDRESSES = ["href", "xlink:href", "src", "poster", "data", "background", "action", "formaction", "ping"];

function clean(root) {
  for (const el of [...root.querySelectorAll(REMOVED)]) el.remove();
  for (const el of [root, ...root.querySelectorAll("*")]) {
    for (const attr of [...el.attributes]) {
      const name = attr.name.toLowerCase();
      if (name.startsWith("on") || name === "srcdoc") {
        el.removeAttribute(attr.name);
        continue;
      }
      if (!ADDRESSES.includes(name)) continue;
      const tag = el.localName;
      let ok;
      if (tag === "use") ok = attr.value.trim().startsWith("#");
      else if (name === "action" || name === "formaction" || name === "ping") ok = safeLink(attr.value);
      else if ((name === "href" || name === "xlink:href") && (tag === "a" || tag === "area")) ok = safeLink(attr.value);
      else ok = safeSource(attr.value);
      if (!ok) el.removeAttribute(attr.name);
    }
  }
  return root;
}

export function parseSlide(text, doc = document) {
  if (text === null || text === undefined) {
    const missing = doc.createElement("section");
    missing.className = "slide slide-missing";
    missing.textContent = "This slide's file is missing.";
    return missing;
  }
  const parsed = new DOMParser().parseFromString(String(text), "text/html");
  let section = parsed.querySelector("section");
  if (section) {
    section.classList.add("slide");
  } else {
    section = parsed.createElement("section");
    section.className = "slide";
    for (const node of [...parsed.head.childNodes, ...parsed.body.childNodes]) section.appendChild(node);
  }
  clean(section);
  return doc.adoptNode(section);
}

export function carried(el) {
  const tree = (node) => {
    if (node.nodeType === 3) return node.textContent;
    if (node.nodeType !== 1) return null;
    const attrs = {};
    for (const a of node.attributes) attrs[a.name] = a.value;
    return { tag: node.localName, attrs, children: [...node.childNodes].map(tree).filter((c) => c !== null) };
  };
  return encodeURIComponent(JSON.stringify(tree(el)));
}

const SVG = "http://www.w3.org/2000/svg";
export function elementFrom(form, doc = document) {
  let data;
  try {
    data = JSON.parse(decodeURIComponent(form));
  } catch (e) {
    return null;
  }
  const scratch = document.implementation.createHTMLDocument("");
  const build = (entry, depth, svg) => {
    if (typeof entry === "string") return scratch.createTextNode(entry);
    if (!entry || typeof entry !== "object" || depth > 80 || !/^[a-zA-Z][a-zA-Z0-9-]*$/.test(entry.tag || "")) return null;
    const inSvg = svg || entry.tag === "svg";
    const el = inSvg ? scratch.createElementNS(SVG, entry.tag) : scratch.createElement(entry.tag);
    for (const [name, value] of Object.entries(entry.attrs || {})) {
      try {
        if (name === "xlink:href") el.setAttributeNS("http://www.w3.org/1999/xlink", name, String(value));
        else el.setAttribute(name, String(value));
      } catch (e) {}
    }
    for (const child of entry.children || []) {
      const made = build(child, depth + 1, inSvg && entry.tag !== "foreignObject");
      if (made) el.appendChild(made);
    }
    return el;
  };
  const el = build(data, 0, false);
  if (!el || el.nodeType !== 1) return null;
  const holder = scratch.createElement("section");
  holder.appendChild(el);
  clean(holder);
  return doc.adoptNode(el);
}

// ---- Drawing ----

export function mountSlide(host, text, size, look) {
  host.style.setProperty("--deck-w", size[0] + "px");
  host.style.setProperty("--deck-h", size[1] + "px");
  const root = host.shadowRoot || host.attachShadow({ mode: "open" });
  const slide = parseSlide(text, host.ownerDocument);
  const keep = root.querySelector("style[data-look]");
  root.replaceChildren(...(keep ? [keep] : []), slide);
  look.adopt(root);
  dress(slide);
  return slide;
}

export function dress(slide) {
  for (const chart of slide.querySelectorAll("[data-chart]")) paintChart(chart);
  fitText(slide);
}

export function fitText(slide) {
  for (const el of slide.querySelectorAll('[data-fit="shrink"]')) {
    el.style.removeProperty("font-size");
    if (!el.isConnected || !el.clientHeight) continue;
    const fits = () => el.scrollHeight <= el.clientHeight + 1 && el.scrollWidth <= el.clientWidth + 1;
    if (fits()) continue;
    const full = parseFloat(getComputedStyle(el).fontSize) || 34;
    let low = 0.3;
    let high = 1;
    for (let i = 0; i < 7; i++) {
      const mid = (low + high) / 2;
      el.style.fontSize = full * mid + "px";
      if (fits()) low = mid;
      else high = mid;
    }
    el.style.fontSize = Math.floor(full * low) + "px";
  }
}

export function chartSpec(el) {
  let raw;
  try {
    raw = JSON.parse(el.getAttribute("data-chart"));
  } catch (e) {
    return null;
  }
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return null;
  const types = ["bar", "hbar", "stacked", "line", "area", "pie", "donut"];
  const labels = Array.isArray(raw.labels) ? raw.labels.map(String) : [];
  let series = Array.isArray(raw.series) ? raw.series : Array.isArray(raw.values) ? [{ name: "", values: raw.values }] : [];
  series = series.map((s) => ({
    name: s && s.name != null ? String(s.name) : "",
    values: labels.map((_, i) => {
      const v = Number(s && Array.isArray(s.values) ? s.values[i] : 0);
      return Number.isFinite(v) ? v : 0;
    }),
  }));
  if (!labels.length || !series.length) return null;
  return { type: types.includes(raw.type) ? raw.type : "bar", labels, series, unit: typeof raw.unit === "string" ? raw.unit : "" };
}

// The series' colours: a deck sets them as --chart-1 to --chart-6, and
// without them they are mixed here from the look's own colours (the engine
// inside the program has no colour mixing in CSS), so every engine draws the
// same chart.
const CHART_MIXES = [
  ["--accent", "#4f7cff", 1],
  ["--accent", "#4f7cff", 0.55, "--fg", "#111111"],
  ["--accent", "#4f7cff", 0.45, "--bg", "#ffffff"],
  ["--muted", "#777777", 1],
  ["--fg", "#111111", 0.7, "--bg", "#ffffff"],
  ["--accent", "#4f7cff", 0.25, "--bg", "#ffffff"],
];

export function chartColours(el) {
  const style = el && el.isConnected ? getComputedStyle(el) : null;
  const read = (name, stand) => {
    const value = style ? style.getPropertyValue(name).trim() : "";
    const c = readColour(value || stand);
    return c.a > 0 ? c : readColour(stand);
  };
  return CHART_MIXES.map(([first, firstStand, share, second, secondStand], i) => {
    const own = style ? style.getPropertyValue("--chart-" + (i + 1)).trim() : "";
    if (own) return `var(--chart-${i + 1})`;
    const a = read(first, firstStand);
    const b = second ? read(second, secondStand) : a;
    const mix = (x, y) => Math.round(x * share + y * (1 - share));
    return `rgb(${mix(a.r, b.r)}, ${mix(a.g, b.g)}, ${mix(a.b, b.b)})`;
  });
}

const esc = (t) => String(t).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

export function shortNumber(v, unit = "") {
  const trim = (x) => String(Number(x.toFixed(1)));
  const a = Math.abs(v);
  let t;
  if (a >= 1e9) t = trim(v / 1e9) + "B";
  else if (a >= 1e6) t = trim(v / 1e6) + "M";
  else if (a >= 1e4) t = trim(v / 1e3) + "k";
  else if (a < 10) t = trim(v);
  else t = String(Math.round(v));
  return t + unit;
}

function niceTop(max) {
  if (max <= 0) return 1;
  const p = Math.pow(10, Math.floor(Math.log10(max)));
  for (const m of [1, 2, 2.5, 5, 10]) if (m * p >= max) return m * p;
  return 10 * p;
}

export function chartMarkup(spec, W, H, colours = chartColours(null)) {
  const T = Math.min(26, Math.max(18, Math.round(H / 22)));
  const label = `font-size="${T}" fill="var(--muted,#777)" font-family="var(--font-body,sans-serif)"`;
  const number = `font-size="${T}" font-weight="650" fill="var(--fg,#111)" font-family="var(--font-body,sans-serif)"`;
  const colour = (i) => colours[i % colours.length];
  let out = "";
  if (spec.type === "pie" || spec.type === "donut") {
    const values = spec.series[0].values.map((v) => Math.max(0, v));
    const total = values.reduce((a, b) => a + b, 0) || 1;
    const r = Math.min(H, 0.55 * W) / 2 - 4;
    const cx = r + 4;
    const cy = H / 2;
    let angle = 0;
    values.forEach((v, i) => {
      const share = v / total;
      if (share <= 0) return;
      if (Math.abs(share - 1) < 1e-6) out += `<circle cx="${cx}" cy="${cy}" r="${r}" fill="${colour(i)}"/>`;
      else {
        const a0 = angle * 2 * Math.PI;
        const a1 = (angle + share) * 2 * Math.PI;
        const p = (a) => [(cx + r * Math.sin(a)).toFixed(1), (cy - r * Math.cos(a)).toFixed(1)];
        const [x0, y0] = p(a0);
        const [x1, y1] = p(a1);
        out += `<path d="M${cx} ${cy}L${x0} ${y0}A${r} ${r} 0 ${share > 0.5 ? 1 : 0} 1 ${x1} ${y1}Z" fill="${colour(i)}"/>`;
      }
      angle += share;
    });
    if (spec.type === "donut") out += `<circle cx="${cx}" cy="${cy}" r="${0.58 * r}" fill="var(--bg,#fff)"/>`;
    const x = 2 * r + 4 + 2 * T;
    const rows = spec.labels.length;
    spec.labels.forEach((l, i) => {
      const base = H / 2 - (rows * 1.9 * T) / 2 + T + i * 1.9 * T;
      out += `<rect x="${x}" y="${base - 0.8 * T}" width="${0.8 * T}" height="${0.8 * T}" rx="4" fill="${colour(i)}"/>`;
      out += `<text x="${x + 1.3 * T}" y="${base}" ${label}>${esc(l)}</text>`;
      out += `<text x="${W}" y="${base}" text-anchor="end" ${number}>${Math.round((values[i] / total) * 100)}%</text>`;
    });
    return out;
  }
  const legend = spec.series.length > 1 ? 2 * T : 0;
  let lx = 0;
  if (legend)
    spec.series.forEach((s, i) => {
      out += `<rect x="${lx}" y="${0.25 * T}" width="${0.8 * T}" height="${0.8 * T}" rx="4" fill="${colour(i)}"/>`;
      out += `<text x="${lx + 1.2 * T}" y="${T}" ${label}>${esc(s.name)}</text>`;
      lx += 1.2 * T + s.name.length * T * 0.58 + 1.6 * T;
    });
  const stacked = spec.type === "stacked";
  const all = spec.series.flatMap((s) => s.values);
  const max = stacked ? Math.max(...spec.labels.map((_, i) => spec.series.reduce((a, s) => a + Math.max(0, s.values[i]), 0))) : Math.max(...all);
  const top = niceTop(max);
  const bottom = stacked ? 0 : Math.min(0, Math.min(...all));
  const span = top - bottom || 1;
  const n = spec.labels.length;
  if (spec.type === "hbar") {
    const left = Math.min(0.36 * W, Math.max(...spec.labels.map((l) => l.length)) * T * 0.56 + T);
    const plot = W - left - 3.5 * T;
    const band = (H - legend) / n;
    const k = spec.series.length;
    const thick = Math.min(0.62 * band, 64) / (k > 1 ? k : 1);
    spec.labels.forEach((l, i) => {
      const mid = legend + band * i + band / 2;
      out += `<text x="${left - 0.7 * T}" y="${mid + 0.35 * T}" text-anchor="end" ${label}>${esc(l)}</text>`;
      spec.series.forEach((s, j) => {
        const y = mid - (thick * k) / 2 + j * thick;
        const len = Math.max(2, (Math.max(0, s.values[i]) / span) * plot);
        out += `<rect x="${left}" y="${y}" width="${len}" height="${Math.max(0, thick - 4)}" rx="6" fill="${colour(j)}"/>`;
        out += `<text x="${left + len + 0.4 * T}" y="${y + thick / 2 + 0.3 * T}" ${number}>${shortNumber(s.values[i], spec.unit)}</text>`;
      });
    });
    return out;
  }
  const left = 3.2 * T;
  const baseY = H - 2 * T;
  const plotTop = legend + T;
  const yOf = (v) => baseY - ((v - bottom) / span) * (baseY - plotTop);
  for (let k = 0; k <= 4; k++) {
    const v = bottom + (span * k) / 4;
    const y = yOf(v);
    out += `<line x1="${left}" x2="${W}" y1="${y}" y2="${y}" stroke="var(--line,#ddd)" stroke-width="${k === 0 ? 2 : 1}"/>`;
    out += `<text x="${left - 0.6 * T}" y="${y + 0.35 * T}" text-anchor="end" ${label}>${shortNumber(v, spec.unit)}</text>`;
  }
  const band = (W - left) / n;
  spec.labels.forEach((l, i) => {
    out += `<text x="${left + band * i + band / 2}" y="${H - 0.4 * T}" text-anchor="middle" ${label}>${esc(l)}</text>`;
  });
  if (spec.type === "line" || spec.type === "area") {
    spec.series.forEach((s, j) => {
      const pts = s.values.map((v, i) => [left + band * i + band / 2, yOf(v)]);
      if (spec.type === "area")
        out += `<polygon points="${pts.map((p) => p.join(",")).join(" ")} ${pts[pts.length - 1][0]},${baseY} ${pts[0][0]},${baseY}" fill="${colour(j)}" opacity="0.22"/>`;
      out += `<polyline points="${pts.map((p) => p.join(",")).join(" ")}" fill="none" stroke="${colour(j)}" stroke-width="5" stroke-linejoin="round" stroke-linecap="round"/>`;
      for (const [x, y] of pts) out += `<circle cx="${x}" cy="${y}" r="7" fill="${colour(j)}"/>`;
    });
    return out;
  }
  const groups = stacked ? 1 : spec.series.length;
  const thick = Math.min((0.7 * band) / groups, 140);
  spec.labels.forEach((l, i) => {
    let run = 0;
    spec.series.forEach((s, j) => {
      const v = s.values[i];
      const x = left + band * i + band / 2 - (thick * groups) / 2 + (stacked ? 0 : j * thick) + 3;
      let y0;
      let y1;
      if (stacked) {
        const pos = Math.max(0, v);
        y1 = yOf(run);
        y0 = yOf(run + pos);
        run += pos;
      } else {
        y0 = yOf(Math.max(v, 0));
        y1 = yOf(Math.min(v, 0));
      }
      const h = Math.max(2, y1 - y0);
      out += `<rect x="${x}" y="${y1 - h}" width="${Math.max(0, thick - 6)}" height="${h}" rx="${stacked ? 0 : 6}" fill="${colour(j)}"/>`;
      if (!stacked && thick > 2.2 * T)
        out += `<text x="${x + (thick - 6) / 2}" y="${y1 - h - 0.4 * T}" text-anchor="middle" ${number}>${shortNumber(v, spec.unit)}</text>`;
    });
  });
  return out;
}

const painted = new WeakMap();
let sizes = null;
// A chart is painted again when its size changes, in the next frame rather
// than in the observer's turn (see onResize). A thumbnail's charts are not
// watched: a thumbnail lays its slide out only once it is in sight, so they
// would first get their size while the observer reports, which the engine
// logs as a loop; and a thumbnail is drawn again with every change.
const resized = new Set();
function paintChart(el) {
  if (!painted.has(el) && typeof ResizeObserver === "function" && !inThumbnail(el)) {
    sizes =
      sizes ||
      new ResizeObserver((entries) => {
        if (!resized.size)
          requestAnimationFrame(() => {
            const charts = [...resized];
            resized.clear();
            charts.forEach((chart) => chart.isConnected && paintChart(chart));
          });
        entries.forEach((e) => resized.add(e.target));
      });
    sizes.observe(el);
  }
  const text = el.getAttribute("data-chart");
  const W = el.clientWidth;
  const H = el.clientHeight;
  const colours = chartColours(el);
  const tint = colours.join(" ");
  const last = painted.get(el);
  if (last && last.text === text && last.W === W && last.H === H && last.tint === tint) return;
  painted.set(el, { text, W, H, tint });
  for (const old of el.querySelectorAll(":scope > svg.chart-drawn")) old.remove();
  const spec = chartSpec(el);
  if (!spec || W < 40 || H < 40) return;
  const svg = el.ownerDocument.createElementNS(SVG, "svg");
  svg.setAttribute("class", "chart-drawn");
  svg.setAttribute("viewBox", `0 0 ${W} ${H}`);
  svg.setAttribute("role", "img");
  svg.setAttribute("aria-label", spec.series.map((s) => s.name).filter(Boolean).join(", ") || "Chart");
  svg.innerHTML = chartMarkup(spec, W, H, colours);
  el.appendChild(svg);
}

export function fitFrame(frame, size, place, margin = 0) {
  const scale = Math.max(0.01, Math.min((place.width - 2 * margin) / size[0], (place.height - 2 * margin) / size[1]));
  scaleFrame(frame, size, scale);
  return scale;
}

export function scaleFrame(frame, size, scale) {
  frame.style.width = size[0] * scale + "px";
  frame.style.height = size[1] * scale + "px";
  const host = frame.firstElementChild;
  if (host) {
    host.style.transformOrigin = "0 0";
    host.style.transform = `scale(${scale})`;
  }
}

// Elements whose words stand apart from their neighbours' even with nothing
// between them in the file, as imported slides write them.
const BLOCK_TAGS = new Set([
  "address", "article", "aside", "blockquote", "br", "caption", "dd", "div", "dl", "dt", "figcaption", "figure", "footer",
  "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "li", "main", "nav", "ol", "p", "pre", "section", "table", "tbody",
  "td", "text", "tfoot", "th", "thead", "tr", "ul",
]);

// The words of a node as they read: blocks apart, white space made single
// spaces, style sheets and scripts left out.
export function textOf(node, { drawings = true } = {}) {
  const parts = [];
  const walk = (n) => {
    if (n.nodeType === 3) {
      parts.push(n.data);
      return;
    }
    if (n.nodeType !== 1 && n.nodeType !== 11) return;
    const tag = n.localName;
    if (tag === "style" || tag === "script" || tag === "template") return;
    if (!drawings && n !== node && (tag === "svg" || (n.hasAttribute && n.hasAttribute("data-chart")))) return;
    const block = BLOCK_TAGS.has(tag);
    if (block) parts.push(" ");
    for (const child of n.childNodes) walk(child);
    if (block) parts.push(" ");
  };
  if (node) walk(node);
  return parts.join("").replace(/\s+/g, " ").trim();
}

// Whether a box's style makes it a stacking context apart from a z-index:
// what it holds with a negative z-index is painted above its background.
export function stacksOf(s) {
  return s.transform !== "none" || Number(s.opacity) < 1 || s.isolation === "isolate" || s.filter !== "none" || s.clipPath !== "none" || s.mixBlendMode !== "normal";
}

// The slide's elements in the order the engine paints them, back to front.
// Each stands in the stacking context it belongs to by its band there (a
// negative z-index first, then what flows, then what is placed, then a
// positive z-index) and by document order within a band; what flows
// inside a placed box without a z-index is painted with that box.
export function paintOrder(slide) {
  const keyed = [];
  let seq = 0;
  const visit = (el, context, carried) => {
    const s = getComputedStyle(el);
    const placed = s.position !== "static";
    const z = placed && s.zIndex !== "auto" ? Number(s.zIndex) || 0 : null;
    const stacks = z !== null || stacksOf(s);
    const n = seq++;
    let key;
    if (stacks || placed) key = context.concat(z < 0 ? [0, z, n] : z > 0 ? [3, z, n] : [2, 0, n]);
    else key = carried ? carried.concat([n]) : context.concat([1, 0, n]);
    keyed.push({ el, key });
    if (el.localName === "svg") return;
    for (const child of el.children) visit(child, stacks ? key : context, stacks ? null : placed ? key : carried);
  };
  for (const child of slide.children) visit(child, [], null);
  const before = (a, b) => {
    for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) return a[i] - b[i];
    return a.length - b.length;
  };
  const order = keyed.sort((a, b) => before(a.key, b.key)).map((k) => k.el);
  // Where the slide's own ::before and ::after come: first and last of
  // what is placed without a z-index.
  const under = (band) => keyed.filter((k) => k.key[0] < band).length;
  order.before = under(2) - 0.5;
  order.after = under(3) - 0.5;
  return order;
}

// The user's crop, in shares of the box cut from each side: the inset of
// the clip, or what a picture with an outline of its own keeps in `--crop`.
// Null for none.
export function cropShares(el) {
  if (typeof el.offsetWidth !== "number") return null;
  const kept = el.style.getPropertyValue("--crop").trim();
  const m = kept ? [kept, kept] : /^inset\(([^)]*)\)$/.exec(getComputedStyle(el).clipPath || "");
  if (!m) return null;
  const values = m[1].split(/\s+round\s+/)[0].trim().split(/\s+/);
  const share = (v, whole) => (/%$/.test(v) ? (parseFloat(v) || 0) / 100 : (parseFloat(v) || 0) / (whole || 1));
  const [top, right = top, bottom = top, left = right] = values;
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  const cut = { top: share(top, h), right: share(right, w), bottom: share(bottom, h), left: share(left, w) };
  if (cut.left + cut.right >= 1 || cut.top + cut.bottom >= 1) return null;
  return Object.values(cut).some((v) => v > 0) ? cut : null;
}

// The turn and mirror of a box on the screen: its transforms and those of
// the boxes holding it, without their moves.
function turnOn(el, slide) {
  let m = new DOMMatrix();
  for (let at = el; at && at !== slide; at = at.parentElement) {
    const t = getComputedStyle(at).transform;
    if (!t || t === "none") continue;
    try {
      const k = new DOMMatrix(t);
      m = new DOMMatrix([k.a, k.b, k.c, k.d, 0, 0]).multiply(m);
    } catch (e) {}
  }
  return m;
}

// Where a point of a box's own border box stands on the screen, by its
// share of the width and the height, however it and the boxes holding it
// are turned: the middle of the box is the middle of the rectangle around
// it on the screen.
export function pointsOf(el, slide) {
  const r = el.getBoundingClientRect();
  const m = turnOn(el, slide);
  const scale = slide.offsetWidth ? slide.getBoundingClientRect().width / slide.offsetWidth : 1;
  const [w, h] = typeof el.offsetWidth === "number" ? [el.offsetWidth, el.offsetHeight] : [r.width / scale, r.height / scale];
  const [cx, cy] = [r.left + r.width / 2, r.top + r.height / 2];
  return (fx, fy) => {
    const p = m.transformPoint(new DOMPoint((fx - 0.5) * w, (fy - 0.5) * h));
    return { x: cx + p.x * scale, y: cy + p.y * scale };
  };
}

// `circle()` as the engine gives it, in the box's own pixels: the middle
// and the radius, or null for any other clip.
export function circleOf(clip, w, h) {
  const m = /^circle\(([^)]*)\)$/.exec(String(clip || "").trim());
  if (!m) return null;
  const [size = "", at = ""] = m[1].trim().split(/(?:^|\s+)at\s+/);
  const place = (v, whole) =>
    v === "left" || v === "top" ? 0 : v === "right" || v === "bottom" ? whole : v === "center" || !v ? whole / 2 : /%$/.test(v) ? (parseFloat(v) / 100) * whole : parseFloat(v) || 0;
  const [px = "", py = ""] = at.trim().split(/\s+/);
  const cx = place(px, w);
  const cy = place(py, h);
  const sides = [cx, w - cx, cy, h - cy];
  const radius = size.trim();
  const r =
    !radius || radius === "closest-side"
      ? Math.min(...sides)
      : radius === "farthest-side"
        ? Math.max(...sides)
        : /%$/.test(radius)
          ? (parseFloat(radius) / 100) * Math.hypot(w, h) / Math.SQRT2
          : parseFloat(radius) || 0;
  return { cx, cy, r };
}

// What cuts a box's painting on the screen: every box holding it whose
// overflow is not visible (to its padding box) and its own or a holder's
// `clip-path: circle()` (to that circle, its square as `rect`). `turned`
// where the cutting box is turned, so its rectangle on the screen is only
// the one around it.
export function cutsOf(el, slide) {
  const cuts = [];
  const scale = slide && slide.offsetWidth ? slide.getBoundingClientRect().width / slide.offsetWidth : 1;
  for (let at = el; at && at !== slide && at.nodeType === 1; at = at.parentElement) {
    const style = getComputedStyle(at);
    const flat = at !== el && (style.overflowX !== "visible" || style.overflowY !== "visible");
    const circle = typeof at.offsetWidth === "number" ? circleOf(style.clipPath, at.offsetWidth, at.offsetHeight) : null;
    if (!flat && !circle) continue;
    const m = turnOn(at, slide);
    const turned = Math.abs(m.b) > 1e-6 || Math.abs(m.c) > 1e-6;
    const r = at.getBoundingClientRect();
    if (flat) {
      const inset = (side) => (parseFloat(style["border" + side + "Width"]) || 0) * scale;
      cuts.push({ turned, rect: { left: r.left + inset("Left"), top: r.top + inset("Top"), right: r.right - inset("Right"), bottom: r.bottom - inset("Bottom") } });
    }
    if (circle) {
      const cx = m.a < 0 ? r.right - circle.cx * scale : r.left + circle.cx * scale;
      const cy = m.d < 0 ? r.bottom - circle.cy * scale : r.top + circle.cy * scale;
      const radius = circle.r * scale;
      cuts.push({ turned, circle: { x: cx, y: cy, r: radius }, rect: { left: cx - radius, top: cy - radius, right: cx + radius, bottom: cy + radius } });
    }
  }
  return cuts;
}

const meet = (a, b) => {
  const left = Math.max(a.left, b.left);
  const top = Math.max(a.top, b.top);
  const right = Math.max(left, Math.min(a.right, b.right));
  const bottom = Math.max(top, Math.min(a.bottom, b.bottom));
  return { left, top, right, bottom, width: right - left, height: bottom - top };
};

// Where the part of a box that shows stands on the screen, as a rectangle
// around it: its whole border box, or what a crop leaves of it, cut to
// what the boxes holding it let show.
export function shownBox(el, slide) {
  let r = ownShownBox(el, slide);
  for (const cut of cutsOf(el, slide)) r = meet(r, cut.rect);
  return r;
}

// Whether a point of the screen shows the box: within what shows of it and
// inside every circle that cuts it.
export function showsAt(el, slide, x, y) {
  const b = shownBox(el, slide);
  if (x < b.left || x > b.right || y < b.top || y > b.bottom) return false;
  return cutsOf(el, slide).every((cut) => !cut.circle || Math.hypot(x - cut.circle.x, y - cut.circle.y) <= cut.circle.r);
}

function ownShownBox(el, slide) {
  const cut = cropShares(el);
  if (!cut) return el.getBoundingClientRect();
  const at = pointsOf(el, slide);
  const corners = [];
  for (const fx of [cut.left, 1 - cut.right]) for (const fy of [cut.top, 1 - cut.bottom]) corners.push(at(fx, fy));
  const [left, top] = [Math.min(...corners.map((p) => p.x)), Math.min(...corners.map((p) => p.y))];
  const [right, bottom] = [Math.max(...corners.map((p) => p.x)), Math.max(...corners.map((p) => p.y))];
  return { left, top, right, bottom, width: right - left, height: bottom - top };
}

export function slideTitle(node) {
  const slide = node.matches && node.matches(".slide") ? node : node.querySelector ? node.querySelector(".slide") || node : node;
  const head = slide.querySelector ? slide.querySelector("h1, h2, h3, blockquote") : null;
  // Without a heading, the slide's own words: a chart's axis labels and a
  // drawing's words name nothing.
  const text = head ? textOf(head) : textOf(slide, { drawings: false });
  return text.length > 80 ? text.slice(0, 79) + "…" : text;
}

function inThumbnail(el) {
  const host = el.getRootNode().host;
  return !!(host && host.closest(".thumb"));
}

// ---- Presenting ----

// Calls `fit` once the element's size has changed, in the next frame. A
// fit made within the observer's own turn changes the layout the observer
// is reporting, which the engine reports as a loop into the page's errors;
// a size that is as it was asks for nothing.
export function onResize(element, fit) {
  if (typeof ResizeObserver !== "function") return null;
  let last = "";
  let frame = 0;
  const observer = new ResizeObserver((entries) => {
    const r = entries[entries.length - 1].contentRect;
    const size = r.width + "x" + r.height;
    if (size === last) return;
    last = size;
    if (!frame)
      frame = requestAnimationFrame(() => {
        frame = 0;
        fit();
      });
  });
  observer.observe(element);
  return {
    disconnect() {
      cancelAnimationFrame(frame);
      observer.disconnect();
    },
  };
}

const NEXT_KEYS = ["ArrowRight", "ArrowDown", " ", "PageDown", "Enter", "n", "N"];
const BACK_KEYS = ["ArrowLeft", "ArrowUp", "PageUp", "Backspace", "p", "P"];

// The presenting engine: the slides one at a time filling a stage, with
// transitions, keys, clicks and blanking.
export class Show {
  constructor(stage, { size, look, slides, at = 0, transition = "fade", onChange, onExit } = {}) {
    Object.assign(this, { stage, size, look, slides: slides || [], transition, onChange, onExit });
    this.at = Math.max(0, Math.min(at, this.slides.length - 1));
    this.layer = null;
    stage.classList.add("show");
    this.layer = this.frame(this.slides[this.at]);
    this.keys = (e) => this.key(e);
    this.clicks = (e) => this.click(e);
    document.addEventListener("keydown", this.keys, true);
    stage.addEventListener("click", this.clicks);
    this.sizes = onResize(stage, () => this.fit());
  }
  frame(slide) {
    const box = document.createElement("div");
    box.className = "show-frame";
    const host = document.createElement("div");
    host.className = "host";
    box.appendChild(host);
    this.stage.appendChild(box);
    mountSlide(host, slide ? slide.html : null, this.size, this.look);
    this.fitOne(box);
    return box;
  }
  fitOne(box) {
    const r = this.stage.getBoundingClientRect();
    fitFrame(box, this.size, { width: r.width, height: r.height });
  }
  fit() {
    for (const box of this.stage.querySelectorAll(":scope > .show-frame")) this.fitOne(box);
  }
  go(index, told = true) {
    const next = Math.max(0, Math.min(index, this.slides.length - 1));
    if (!this.slides.length || next === this.at) return false;
    const forward = next > this.at;
    this.at = next;
    const slide = this.slides[next];
    const kind = (slide && slide.transition) || this.transition || "none";
    const old = this.layer;
    this.layer = this.frame(slide);
    const still = kind === "none" || !this.layer.animate || matchMedia("(prefers-reduced-motion: reduce)").matches;
    if (still) old && old.remove();
    else {
      const timing = { duration: 320, easing: "cubic-bezier(.2,.7,.2,1)" };
      const shift = (forward ? 1 : -1) * 6;
      if (kind === "slide") {
        this.layer.animate([{ transform: `translateX(${shift}%)`, opacity: 0 }, { transform: "none", opacity: 1 }], timing);
        if (old) old.animate([{ opacity: 1 }, { transform: `translateX(${-shift}%)`, opacity: 0 }], timing).finished.then(() => old.remove(), () => old.remove());
      } else {
        this.layer.animate([{ opacity: 0 }, { opacity: 1 }], timing);
        if (old) old.animate([{ opacity: 1 }, { opacity: 0 }], timing).finished.then(() => old.remove(), () => old.remove());
      }
    }
    if (told && this.onChange) this.onChange(next);
    return true;
  }
  next() {
    return this.go(this.at + 1);
  }
  previous() {
    return this.go(this.at - 1);
  }
  update(slides) {
    this.slides = slides;
    this.at = Math.max(0, Math.min(this.at, slides.length - 1));
    const old = this.layer;
    this.layer = this.frame(slides[this.at]);
    if (old) old.remove();
  }
  key(e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (NEXT_KEYS.includes(e.key)) this.next();
    else if (BACK_KEYS.includes(e.key)) this.previous();
    else if (e.key === "Home") this.go(0);
    else if (e.key === "End") this.go(this.slides.length - 1);
    else if (e.key === "b" || e.key === "B" || e.key === ".") this.stage.classList.toggle("show-blank");
    else if (e.key === "Escape") {
      if (this.onExit) this.onExit();
    } else return;
    e.preventDefault();
    e.stopImmediatePropagation();
  }
  click(e) {
    const path = e.composedPath();
    const link = path.find((n) => n.localName === "a" && n.getAttribute && n.getAttribute("href"));
    if (link) {
      e.preventDefault();
      if (safeLink(link.getAttribute("href"))) window.open(link.href, "_blank", "noopener");
      return;
    }
    if (path.some((n) => n.localName === "button" || n.localName === "video" || n.localName === "audio" || (n.hasAttribute && n.hasAttribute("data-show-control")))) return;
    this.next();
  }
  close() {
    if (this.sizes) this.sizes.disconnect();
    document.removeEventListener("keydown", this.keys, true);
    this.stage.removeEventListener("click", this.clicks);
    this.stage.classList.remove("show", "show-blank");
    for (const box of this.stage.querySelectorAll(":scope > .show-frame")) box.remove();
  }
}

// One framed slide: a box with overflow hidden whose only child is the host.
export function frameFor(doc = document) {
  const frame = doc.createElement("div");
  frame.className = "frame";
  const host = doc.createElement("div");
  host.className = "host";
  frame.appendChild(host);
  return { frame, host };
}

// Any CSS colour as red, green, blue (0 to 255) and alpha (0 to 1), read back
// from one pixel painted with it; a colour the browser cannot read is clear.
let painter = null;
export function readColour(css) {
  if (!painter) {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 1;
    painter = canvas.getContext("2d", { willReadFrequently: true });
  }
  painter.clearRect(0, 0, 1, 1);
  painter.fillStyle = "rgba(0,0,0,0)";
  painter.fillStyle = css;
  painter.fillRect(0, 0, 1, 1);
  const [r, g, b, a] = painter.getImageData(0, 0, 1, 1).data;
  return { r, g, b, a: a / 255 };
}

export async function fetchText(path) {
  const r = await fetch(path, { cache: "no-cache" });
  return r.ok ? r.text() : "";
}
