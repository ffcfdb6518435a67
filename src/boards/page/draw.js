// Draws the board: every element as a piece of the sheet, which is moved
// and scaled with the view, the marks of the selection over it in page
// pixels, and typing into an element's words. A piece is made again only
// when its element changed; a box that only moved is only moved.

import {
  INK,
  MUTED,
  WORDS_INK,
  allowedSrc,
  box,
  freehand,
  head,
  outline,
  route,
  shapeWords,
  soft,
  strong,
  textSize,
  union,
  voteDots,
  TIEABLE,
} from "./shapes.js";

const SVG = "http://www.w3.org/2000/svg";
const BOXED = new Set(["sticky", "shape", "text", "frame", "table", "sticker", "image"]);

function el(tag, cls, parent) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (parent) parent.append(node);
  return node;
}

function svg(tag, attrs, parent) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) if (v != null) node.setAttribute(k, String(v));
  if (parent) parent.append(node);
  return node;
}

function wordsStyle(node, e) {
  node.style.fontSize = textSize(e) + "px";
  if (e.bold) node.style.fontWeight = "650";
  if (e.italic) node.style.fontStyle = "italic";
  if (e.align) node.style.textAlign = e.align;
  if (e.list) node.classList.add("list");
}

function setWords(node, text, list) {
  node.textContent = "";
  if (!list) {
    node.textContent = text;
    return;
  }
  for (const line of String(text).split("\n")) el("div", "bullet", node).textContent = line;
}

export class View {
  constructor(model, stage) {
    this.model = model;
    this.stage = stage;
    this.canvas = el("div", "canvas", stage);
    this.canvas.tabIndex = 0;
    this.world = el("div", "world", this.canvas);
    this.marks = svg("svg", { class: "marks" }, this.canvas);
    this.pieces = new Map();
    this.frame = null;
    this.typing = null;
    this.temporary = { rect: null, guides: [], target: null };
    model.on("board", () => this.draw());
    model.on("view", () => this.placeView());
    model.on("selection", () => this.drawMarks());
    this.placeView();
  }

  size() {
    return { w: this.canvas.clientWidth, h: this.canvas.clientHeight };
  }
  // The board point under a page point given relative to the canvas.
  toBoard(px, py) {
    const v = this.model.view;
    return { x: px / v.scale + v.x, y: py / v.scale + v.y };
  }
  toPage(p) {
    const v = this.model.view;
    return { x: (p.x - v.x) * v.scale, y: (p.y - v.y) * v.scale };
  }
  pointOf(event) {
    const r = this.canvas.getBoundingClientRect();
    return { px: event.clientX - r.left, py: event.clientY - r.top };
  }

  placeView() {
    const { x, y, scale } = this.model.view;
    this.world.style.transform = `translate(${-x * scale}px, ${-y * scale}px) scale(${scale})`;
    this.world.style.setProperty("--inv", String(1 / scale));
    const step = 20 * (scale < 0.4 ? 4 : scale < 0.8 ? 2 : 1) * scale;
    this.canvas.style.backgroundSize = `${step}px ${step}px`;
    this.canvas.style.backgroundPosition = `${-x * scale}px ${-y * scale}px`;
    this.drawMarks();
  }

  // At most one drawing a frame, for changes that come with the pointer.
  soon() {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = null;
      this.draw();
    });
  }

  draw() {
    const model = this.model;
    const seen = new Set();
    let before = null;
    for (const e of model.elements) {
      if (!model.drawable(e)) continue;
      seen.add(e.id);
      if (this.typing && this.typing.id === e.id) {
        before = this.pieces.get(e.id)?.node || before;
        continue;
      }
      const signature = this.signature(e);
      let piece = this.pieces.get(e.id);
      try {
        if (!piece || piece.signature !== signature) {
          const node = this.make(e);
          if (piece) piece.node.replaceWith(node);
          piece = { node, signature };
          this.pieces.set(e.id, piece);
        }
        if (BOXED.has(e.type)) {
          piece.node.style.left = (e.x || 0) + "px";
          piece.node.style.top = (e.y || 0) + "px";
        }
      } catch (error) {
        console.error(error);
        continue;
      }
      // Pieces stay in list order, the last on top.
      const want = before ? before.nextSibling : this.world.firstChild;
      if (piece.node !== want) this.world.insertBefore(piece.node, want);
      before = piece.node;
    }
    for (const [id, piece] of this.pieces)
      if (!seen.has(id)) {
        piece.node.remove();
        this.pieces.delete(id);
      }
    this.measure();
    this.drawMarks();
    model.emit("drawn");
  }

  signature(e) {
    const typing = this.typing && this.typing.id === e.id ? "*" : "";
    if (e.type === "line") return JSON.stringify(e) + typing + route(e, this.model.find).d;
    if (BOXED.has(e.type)) {
      const { x, y, ...rest } = e;
      return JSON.stringify(rest) + typing;
    }
    return JSON.stringify(e) + typing;
  }

  // A text's height is its words'; the next change saves it.
  measure() {
    for (const e of this.model.elements) {
      if (e.type !== "text" || (this.typing && this.typing.id === e.id)) continue;
      const piece = this.pieces.get(e.id);
      if (!piece) continue;
      const drawn = piece.node.offsetHeight;
      if (drawn && Math.abs(drawn - (e.h || 0)) > 1) e.h = drawn;
    }
  }

  make(e) {
    const node = el("div", "el el-" + e.type);
    node.dataset.id = e.id;
    if (e.locked) node.classList.add("locked");
    const b = box(e, this.model.find);
    if (BOXED.has(e.type)) {
      node.style.width = b.w + "px";
      node.style.height = e.type === "text" ? "auto" : b.h + "px";
    }
    switch (e.type) {
      case "sticky": {
        node.style.background = soft(e.color);
        const words = el("div", "words", node);
        wordsStyle(words, e);
        setWords(words, e.text || "", e.list);
        if (!e.text) words.dataset.empty = "Type a note";
        const foot = el("div", "foot", node);
        el("span", "by", foot).textContent = e.by || "";
        const votes = voteDots(e);
        if (votes) el("span", "votes", foot).textContent = votes;
        break;
      }
      case "shape": {
        const filled = e.fill && e.fill !== "none";
        const drawing = svg("svg", { class: "outline", viewBox: `0 0 ${b.w} ${b.h}`, preserveAspectRatio: "none" }, node);
        const noStroke = !e.stroke || e.stroke === "none";
        svg(
          "path",
          {
            d: outline(e.shape, b.w, b.h),
            fill: filled ? soft(e.fill) : "none",
            stroke: noStroke ? (filled ? "none" : INK) : strong(e.stroke),
            "stroke-width": 2,
            "vector-effect": "non-scaling-stroke",
            "stroke-dasharray": e.dash ? "7 6" : null,
          },
          drawing,
        );
        const { across, down, place } = shapeWords(e.shape, b.w, b.h);
        const words = el("div", "words " + place, node);
        words.style.padding = `${down}px ${across}px`;
        words.style.color = filled ? WORDS_INK : INK;
        wordsStyle(words, e);
        setWords(words, e.text || "", e.list);
        break;
      }
      case "text": {
        const words = el("div", "words", node);
        words.style.color = e.color ? strong(e.color) : INK;
        wordsStyle(words, e);
        setWords(words, e.text || "", e.list);
        if (!e.text) words.dataset.empty = "Type something";
        break;
      }
      case "frame": {
        const colour = !e.color || e.color === "gray" ? MUTED : strong(e.color);
        node.style.setProperty("--frame", colour);
        // Only the rim takes the pointer: what lies inside is reached through it.
        const rim = svg("svg", { class: "rim" }, node);
        svg("rect", { x: 0, y: 0, width: "100%", height: "100%", class: "hit", "stroke-width": 12 }, rim);
        const title = el("div", "frame-title", node);
        title.textContent = e.title || "";
        if (!e.title) title.dataset.empty = "Section";
        break;
      }
      case "table": {
        const rows = Array.isArray(e.rows) ? e.rows : [[""]];
        const columns = Math.max(1, ...rows.map((r) => r.length));
        const grid = el("div", "grid", node);
        grid.style.gridTemplateColumns = `repeat(${columns}, 1fr)`;
        rows.forEach((row, r) => {
          for (let c = 0; c < columns; c++) {
            const cell = el("div", "cell" + (r === 0 ? " heading" : ""), grid);
            cell.textContent = row[c] || "";
          }
        });
        break;
      }
      case "sticker":
        node.textContent = e.emoji || "⭐";
        node.style.fontSize = Math.min(b.w, b.h) * 0.82 + "px";
        node.style.lineHeight = b.h + "px";
        break;
      case "image":
        if (allowedSrc(e.src)) {
          const picture = el("img", null, node);
          picture.draggable = false;
          picture.src = e.src;
          picture.alt = "";
        }
        break;
      case "comment": {
        node.classList.toggle("resolved", e.resolved === true);
        node.style.left = (e.x || 0) + "px";
        node.style.top = (e.y || 0) + "px";
        node.title = e.text || "";
        el("div", "pin", node);
        break;
      }
      case "line":
        this.makeLine(node, e);
        break;
      case "draw": {
        const width = Number(e.width) || 3;
        const pad = width + 4;
        const d = box(e);
        node.style.left = d.x - pad + "px";
        node.style.top = d.y - pad + "px";
        const drawing = svg("svg", { width: d.w + 2 * pad, height: d.h + 2 * pad }, node);
        const g = svg("g", { transform: `translate(${pad - d.x} ${pad - d.y})` }, drawing);
        const path = freehand(e.points);
        svg("path", { d: path, class: "hit", "stroke-width": Math.max(14, width + 8) }, g);
        svg(
          "path",
          { d: path, stroke: strong(e.color || "ink"), "stroke-width": width, opacity: e.marker ? 0.42 : null, class: "ink" },
          g,
        );
        break;
      }
    }
    return node;
  }

  makeLine(node, e) {
    const r = route(e, this.model.find);
    const width = Number(e.width) || 2;
    const b = union([r.a, r.b, ...r.via].map((p) => ({ x: p.x, y: p.y, w: 0, h: 0 })));
    const pad = 24;
    node.style.left = b.x - pad + "px";
    node.style.top = b.y - pad + "px";
    const drawing = svg("svg", { width: b.w + 2 * pad, height: b.h + 2 * pad }, node);
    const g = svg("g", { transform: `translate(${pad - b.x} ${pad - b.y})` }, drawing);
    const colour = strong(e.color || "ink");
    svg("path", { d: r.d, class: "hit", "stroke-width": 16 }, g);
    svg(
      "path",
      {
        d: r.d,
        class: "ink",
        stroke: colour,
        "stroke-width": width,
        "stroke-dasharray": e.dash ? `${width * 3} ${width * 3}` : null,
      },
      g,
    );
    for (const [kind, p, q] of [
      [e.end || "arrow", r.b, r.intoEnd],
      [e.start || "none", r.a, r.intoStart],
    ]) {
      const drawn = head(kind, p, q, width);
      if (!drawn) continue;
      if (drawn.dot) svg("circle", { cx: drawn.dot.x, cy: drawn.dot.y, r: drawn.dot.r, fill: colour }, g);
      else svg("path", { d: drawn.d, class: "ink", stroke: colour, "stroke-width": width }, g);
    }
    if (e.text) {
      const label = el("div", "line-label", node);
      label.textContent = e.text;
      label.style.left = r.label.x - b.x + pad + "px";
      label.style.top = r.label.y - b.y + pad + "px";
    }
  }

  // ---- Marks ----

  drawMarks() {
    const model = this.model;
    const marks = this.marks;
    marks.textContent = "";
    const chosen = model.selected();
    const several = chosen.length > 1;
    const boxes = [];
    for (const e of chosen) {
      const b = this.pageBox(box(e, model.find));
      boxes.push(b);
      if (e.type === "line" && !several) continue;
      svg(
        "rect",
        {
          x: b.x,
          y: b.y,
          width: b.w,
          height: b.h,
          class: "mark" + (e.locked ? " locked" : "") + (several ? " faint" : ""),
        },
        marks,
      );
    }
    if (several) {
      const u = union(boxes);
      svg("rect", { x: u.x - 4, y: u.y - 4, width: u.w + 8, height: u.h + 8, class: "mark union" }, marks);
    }
    if (chosen.length === 1 && model.owner && !chosen[0].locked && model.editing !== chosen[0].id) {
      const e = chosen[0];
      if (e.type === "line") {
        const r = route(e, model.find);
        for (const [end, p] of [
          ["from", r.a],
          ["to", r.b],
        ]) {
          const q = this.toPage(p);
          svg("circle", { cx: q.x, cy: q.y, r: 6, class: "handle end", "data-end": end }, marks);
        }
      } else if (BOXED.has(e.type)) {
        const b = boxes[0];
        const corners =
          e.type === "text"
            ? [["w", b.x, b.y + b.h / 2], ["e", b.x + b.w, b.y + b.h / 2]]
            : [["nw", b.x, b.y], ["ne", b.x + b.w, b.y], ["sw", b.x, b.y + b.h], ["se", b.x + b.w, b.y + b.h]];
        for (const [corner, x, y] of corners)
          svg("rect", { x: x - 5, y: y - 5, width: 10, height: 10, class: "handle", "data-corner": corner }, marks);
        if (TIEABLE.has(e.type))
          for (const [side, x, y] of [
            ["top", b.x + b.w / 2, b.y - 16],
            ["right", b.x + b.w + 16, b.y + b.h / 2],
            ["bottom", b.x + b.w / 2, b.y + b.h + 16],
            ["left", b.x - 16, b.y + b.h / 2],
          ]) {
            const dot = svg("circle", { cx: x, cy: y, r: 6, class: "handle tie", "data-side": side }, marks);
            svg("title", {}, dot).textContent = "Drag: a line from here. Click: the same again, joined by an arrow.";
          }
      }
    }
    const t = this.temporary;
    if (t.target) {
      const b = this.pageBox(box(t.target, model.find));
      svg("rect", { x: b.x, y: b.y, width: b.w, height: b.h, class: "target" }, marks);
    }
    if (t.rect) svg("rect", { ...t.rect, class: "drag-rect" }, marks);
    for (const g of t.guides)
      svg("line", g.x !== undefined ? { x1: g.x, x2: g.x, y1: 0, y2: "100%", class: "guide" } : { x1: 0, x2: "100%", y1: g.y, y2: g.y, class: "guide" }, marks);
    model.emit("marks");
  }

  pageBox(b) {
    const p = this.toPage(b);
    const s = this.model.view.scale;
    return { x: p.x, y: p.y, w: b.w * s, h: b.h * s };
  }

  // ---- Typing ----

  canType(e) {
    return this.model.owner && e && !e.locked && ["sticky", "shape", "text", "frame", "line", "table"].includes(e.type);
  }

  startTyping(id) {
    const model = this.model;
    const e = model.byId(id);
    if (!this.canType(e)) return false;
    this.endTyping();
    const piece = this.pieces.get(id);
    if (!piece) return false;
    model.begin();
    let field;
    if (e.type === "table") field = piece.node.querySelector(".grid");
    else if (e.type === "frame") field = piece.node.querySelector(".frame-title");
    else if (e.type === "line") field = piece.node.querySelector(".line-label") || this.addLabel(piece.node, e);
    else field = piece.node.querySelector(".words");
    const cells = e.type === "table" ? [...field.querySelectorAll(".cell")] : [field];
    for (const cell of cells) {
      cell.contentEditable = "plaintext-only";
      cell.removeAttribute("data-empty");
      if (e.type !== "table" && e.list) cell.textContent = e.text || "";
    }
    this.typing = { id, field, cells };
    model.editing = id;
    model.emit("editing");
    const target = cells[0];
    target.focus();
    const range = document.createRange();
    range.selectNodeContents(target);
    range.collapse(false);
    const sel = getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
    const keys = (event) => {
      if (event.key === "Escape" || (event.key === "Enter" && (event.ctrlKey || event.metaKey))) {
        event.preventDefault();
        this.endTyping();
        this.canvas.focus();
      }
      event.stopPropagation();
    };
    const leave = () =>
      setTimeout(() => {
        if (this.typing && !this.typing.field.contains(document.activeElement)) this.endTyping();
      });
    // The words go to the program as they are typed, not only once the
    // typing ends: the page may not be asked again before the program ends.
    const typed = () => {
      const now = model.byId(id);
      if (!now || !this.typing) return;
      const fields = this.typedFields(now, this.typing);
      const elements = fields.removed
        ? model.elements.filter((x) => x !== now)
        : model.elements.map((x) => (x === now ? { ...now, ...fields } : x));
      model.handOver({ ...model.board, elements });
    };
    field.addEventListener("keydown", keys);
    field.addEventListener("focusout", leave);
    field.addEventListener("input", typed);
    this.typing.unhook = () => {
      field.removeEventListener("keydown", keys);
      field.removeEventListener("focusout", leave);
      field.removeEventListener("input", typed);
    };
    this.drawMarks();
    return true;
  }

  addLabel(node, e) {
    const r = route(e, this.model.find);
    const b = union([r.a, r.b, ...r.via].map((p) => ({ x: p.x, y: p.y, w: 0, h: 0 })));
    const label = el("div", "line-label", node);
    label.style.left = r.label.x - b.x + 24 + "px";
    label.style.top = r.label.y - b.y + 24 + "px";
    return label;
  }

  // What the typing changes in its element; `removed` for a text left empty.
  typedFields(e, typing) {
    const plain = (node) => node.innerText.replace(/\u00a0/g, " ").replace(/\n$/, "");
    if (e.type === "table") {
      const columns = Math.max(1, ...(e.rows || [[""]]).map((r) => r.length));
      const cells = typing.cells.map(plain);
      const rows = [];
      for (let i = 0; i < cells.length; i += columns) rows.push(cells.slice(i, i + columns));
      return JSON.stringify(rows) !== JSON.stringify(e.rows) ? { rows } : {};
    }
    const key = e.type === "frame" ? "title" : "text";
    const text = plain(typing.field);
    if (text === (e[key] || "")) return {};
    const fields = { [key]: text };
    if (e.type === "sticky") fields.h = Math.max(e.h || 0, Math.ceil(typing.field.scrollHeight) + 38);
    if (e.type === "text") {
      if (!text.trim()) return { removed: true };
      fields.h = Math.max(24, typing.field.scrollHeight);
    }
    return fields;
  }

  endTyping() {
    const typing = this.typing;
    if (!typing) return;
    this.typing = null;
    typing.unhook();
    const model = this.model;
    const e = model.byId(typing.id);
    model.editing = null;
    if (e) {
      const fields = this.typedFields(e, typing);
      if (fields.removed) model.remove([e.id]);
      else Object.assign(e, fields);
    }
    model.emit("editing");
    model.commit("type");
    this.draw();
  }
}
