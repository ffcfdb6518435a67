// Adding things to the stage's slide: shapes, text, media and charts,
// and the clipboard's copy, cut and paste.

import { carried, chartSpec, dress, elementFrom } from "./core.js";
import { button, dialog, h, toast } from "/_artifact/kit/ui.js";
import { state, upload } from "./store.js";
import { linear, ownSize, px, transformOf, turnsAbove } from "./geometry.js";
import { SHAPES, kindOf, words } from "./kinds.js";

// Methods of the editing layer (edit.js), which takes them in.
export class Adding {
  // ---- Adding ----

  spot(width, height) {
    const [W, H] = state.deck.size;
    const placed = [...this.slide.children].filter((c) => getComputedStyle(c).position === "absolute").length % 8;
    const x = Math.round((W - width) / 2 + 28 * placed);
    const y = Math.round((H - height) / 2 + 28 * placed);
    return "position:absolute;left:" + x + "px;top:" + y + "px";
  }

  add(html) {
    const slide = this.slide;
    const holder = slide.ownerDocument.createElement("div");
    holder.innerHTML = html;
    const el = holder.firstElementChild;
    if (!el) return null;
    this.idOf(el);
    while (slide.lastChild && slide.lastChild.nodeType === 3 && !slide.lastChild.textContent.trim()) slide.lastChild.remove();
    slide.append(slide.ownerDocument.createTextNode("\n  "), el, slide.ownerDocument.createTextNode("\n"));
    dress(slide);
    return el;
  }

  insert(kind, options = {}) {
    if (!this.slide) {
      toast("Add a slide first.");
      return null;
    }
    const n = this.number();
    if (kind === "text") {
      const el = this.add(`<p style="${this.spot(760, 60)};width:760px;margin:0">Text</p>`);
      this.select(el);
      this.startTyping(el, { fresh: true });
      return el;
    }
    if (kind === "shape") {
      const shape = SHAPES.find((s) => s.id === options.shape) || SHAPES[0];
      const [w, hgt] = shape.id === "line" || shape.id === "connector" ? [480, 6] : shape.id.startsWith("arrow") ? [360, 200] : [360, 240];
      const el = this.add(`<div data-shape="${shape.id}" style="${this.spot(w, hgt)};width:${w}px;height:${hgt}px"></div>`);
      this.select(el);
      this.env.commit("Added a " + shape.name.toLowerCase() + " to slide " + n);
      return el;
    }
    if (kind === "table") {
      const el = this.add(
        `<table style="${this.spot(1200, 320)};width:1200px"><thead><tr><th>Item</th><th>Status</th><th>Owner</th></tr></thead>` +
          `<tbody><tr><td>First</td><td></td><td></td></tr><tr><td>Second</td><td></td><td></td></tr></tbody></table>`,
      );
      this.select(el);
      this.env.commit("Added a table to slide " + n);
      return el;
    }
    if (kind === "chart") {
      const spec = JSON.stringify({ type: "bar", labels: ["A", "B", "C", "D"], series: [{ name: "Series 1", values: [12, 18, 9, 22] }] }).replace(/'/g, "&#39;");
      const el = this.add(`<figure data-chart='${spec}' style="${this.spot(960, 540)};width:960px;height:540px;margin:0"></figure>`);
      this.select(el);
      this.env.commit("Added a chart to slide " + n);
      this.editChart(el);
      return el;
    }
    if (kind === "image" || kind === "video") {
      const take = (file) => file && this.addMedia(file, options.at);
      if (options.file) take(options.file);
      else pickFile(kind === "image" ? "image/*" : "video/*,audio/*").then(take);
    }
    return null;
  }

  async addMedia(file, at) {
    const video = /^(video|audio)\//.test(file.type || "") || /\.(mp4|webm|mov|m4v|mp3|wav|m4a)$/i.test(file.name || "");
    let path;
    try {
      path = await upload(file);
    } catch (e) {
      toast(e.message, { kind: "error", stay: 7000 });
      return null;
    }
    const [W, H] = state.deck.size;
    let w = Math.round(W / 2);
    let hgt = Math.round((w * 9) / 16);
    if (!video) {
      const probe = new Image();
      const loaded = await new Promise((done) => {
        probe.onload = () => done(true);
        probe.onerror = () => done(false);
        probe.src = path;
      });
      if (loaded && probe.naturalWidth) {
        const k = Math.min(1, (0.6 * W) / probe.naturalWidth, (0.6 * H) / probe.naturalHeight);
        w = Math.round(probe.naturalWidth * k);
        hgt = Math.round(probe.naturalHeight * k);
      }
    }
    const place = at ? `position:absolute;left:${Math.round(at.x - w / 2)}px;top:${Math.round(at.y - hgt / 2)}px` : this.spot(w, hgt);
    const alt = (file.name || "").replace(/\.[^.]*$/, "").replace(/[-_]+/g, " ").replace(/["<>&]/g, "");
    const el = video
      ? this.add(`<video src="${path}" controls style="${place};width:${w}px;height:${hgt}px"></video>`)
      : this.add(`<img src="${path}" alt="${alt}" style="${place};width:${w}px;height:${hgt}px">`);
    this.select(el);
    this.env.commit("Added a " + (video ? "video" : "picture") + " to slide " + this.number());
    return el;
  }

  // Files dropped on the slide, at the drop point in slide pixels.
  dropped(e) {
    const files = [...(e.dataTransfer ? e.dataTransfer.files : [])];
    if (!files.length || !this.slide) return false;
    e.preventDefault();
    const f = this.env.frame.getBoundingClientRect();
    const s = this.scale();
    const x = (e.clientX - f.left) / s;
    const y = (e.clientY - f.top) / s;
    files.forEach((file, i) => this.addMedia(file, { x: x + 32 * i, y: y + 32 * i }));
    return true;
  }

  replaceMedia(el) {
    pickFile(el.localName === "img" ? "image/*" : "video/*,audio/*").then(async (file) => {
      if (!file) return;
      try {
        const path = await upload(file);
        this.change("Replaced", (target) => target.setAttribute("src", path));
      } catch (e) {
        toast(e.message, { kind: "error", stay: 7000 });
      }
    });
  }

  editChart(el) {
    const read = chartSpec(el);
    const spec = read
      ? { type: read.type, labels: read.labels.slice(), series: read.series.map((x) => ({ name: x.name, values: x.values.slice() })), unit: read.unit }
      : { type: "bar", labels: ["A"], series: [{ name: "Series 1", values: [1] }], unit: "" };
    const types = [["bar", "Columns"], ["hbar", "Bars"], ["stacked", "Stacked columns"], ["line", "Line"], ["area", "Area"], ["pie", "Pie"], ["donut", "Doughnut"]];
    const type = h("select", { class: "input select" }, ...types.map(([v, label]) => h("option", { value: v, selected: v === spec.type }, label)));
    type.addEventListener("change", () => (spec.type = type.value));
    const unit = h("input", { class: "input", type: "text", placeholder: "%", value: spec.unit, style: { width: "70px" } });
    unit.addEventListener("input", () => (spec.unit = unit.value));
    const sheet = h("div", { class: "chart-sheet" });
    const field = (value, placeholder, onInput, decimal) => {
      const input = h("input", { class: "input", type: "text", value: String(value), placeholder, inputMode: decimal ? "decimal" : null });
      input.addEventListener("input", () => onInput(input.value));
      input.addEventListener("keydown", (e) => e.stopPropagation());
      return input;
    };
    const draw = () => {
      sheet.style.cssText = `display:grid;gap:4px;grid-template-columns:minmax(90px,1.4fr) repeat(${spec.series.length}, minmax(70px,1fr))`;
      sheet.replaceChildren(
        h("span"),
        ...spec.series.map((x) => field(x.name, "Series", (v) => (x.name = v))),
        ...spec.labels.flatMap((label, i) => [
          field(label, "Label", (v) => (spec.labels[i] = v)),
          ...spec.series.map((x) => field(x.values[i], "0", (v) => (x.values[i] = Number(v) || 0), true)),
        ]),
      );
    };
    draw();
    const step = (fn) => () => {
      fn();
      draw();
    };
    const steppers = h(
      "div",
      { class: "chart-steppers" },
      button({ icon: "plus", label: "Row", kind: "outline", onClick: step(() => {
        spec.labels.push("");
        for (const x of spec.series) x.values.push(0);
      }) }),
      button({ icon: "minus", label: "Row", kind: "outline", onClick: step(() => {
        if (spec.labels.length > 1) {
          spec.labels.pop();
          for (const x of spec.series) x.values.pop();
        }
      }) }),
      button({ icon: "plus", label: "Series", kind: "outline", onClick: step(() => spec.series.push({ name: "Series " + (spec.series.length + 1), values: spec.labels.map(() => 0) })) }),
      button({ icon: "minus", label: "Series", kind: "outline", onClick: step(() => spec.series.length > 1 && spec.series.pop()) }),
    );
    const d = dialog({
      title: "Chart",
      width: 560,
      content: h("div", { class: "chart-dialog" }, h("div", { class: "chart-head" }, type, h("span", { class: "muted" }, "Unit"), unit), sheet, steppers),
      actions: [
        button({ label: "Cancel", onClick: () => d.close() }),
        button({
          label: "Done",
          kind: "primary",
          onClick: () => {
            d.close();
            const next = { type: spec.type, labels: spec.labels, series: spec.series };
            if (spec.unit) next.unit = spec.unit;
            this.select(el);
            this.change("Changed the numbers of", (target) => target.setAttribute("data-chart", JSON.stringify(next)));
          },
        }),
      ],
    });
  }

  // ---- The clipboard ----

  copyNow() {
    this.copyEl(this.selected);
    document.execCommand("copy");
  }

  copyEl(el) {
    if (!el) return;
    const copy = el.cloneNode(true);
    for (const drawn of copy.querySelectorAll("svg.chart-drawn")) drawn.remove();
    if (this.slide && el.parentElement && el.parentElement !== this.slide && typeof el.offsetWidth === "number") this.placeAsShown(el, copy);
    this.clip = copy.outerHTML;
    this.carry = carried(copy);
  }

  // A thing copied out of a box (a turned group, a card) is pasted on the
  // slide itself, so its copy is placed where and as it shows there: by its
  // own left and top on the slide, at its own size, turned by its own turn
  // and all those above it (a mirror kept after the turn), about its own
  // origin.
  placeAsShown(el, copy) {
    const slide = this.slide;
    const s = this.scale();
    const own = transformOf(el);
    const m = turnsAbove(el, slide).multiply(linear(own.m));
    const size = ownSize(el, s);
    const r = el.getBoundingClientRect();
    const o = slide.getBoundingClientRect();
    // The middle of its own box is the middle of what is drawn.
    const middle = { x: (r.left + r.width / 2 - o.left) / s, y: (r.top + r.height / 2 - o.top) / s };
    const turned = m.transformPoint(new DOMPoint(size.w / 2 - own.ox, size.h / 2 - own.oy));
    const flipped = m.a * m.d - m.b * m.c < 0;
    const angle = Math.round(((flipped ? Math.atan2(-m.b, -m.a) : Math.atan2(m.b, m.a)) * 180) / Math.PI * 10) / 10;
    const transform = [angle ? `rotate(${angle}deg)` : "", flipped ? "scaleX(-1)" : ""].filter(Boolean).join(" ");
    for (const p of ["right", "bottom", "translate", "flex"]) copy.style.removeProperty(p);
    copy.style.position = "absolute";
    copy.style.left = px(middle.x - own.ox - turned.x);
    copy.style.top = px(middle.y - own.oy - turned.y);
    copy.style.margin = "0";
    copy.style.width = px(size.w);
    if (kindOf(el) !== "text") copy.style.height = px(size.h);
    if (transform) copy.style.transform = transform;
    else copy.style.removeProperty("transform");
  }

  clipboard(e) {
    const t = e.target;
    if (t && (t.localName === "input" || t.localName === "textarea" || t.isContentEditable)) return;
    if (this.typing || this.env.view.mode !== "single" || document.querySelector(".scrim")) return;
    if (e.type === "paste") {
      const data = e.clipboardData;
      const files = [...(data ? data.files : [])].filter((f) => /^(image|video|audio)\//.test(f.type));
      e.preventDefault();
      if (files.length) return files.forEach((f) => this.addMedia(f));
      const html = data ? data.getData("text/html") : "";
      const m = /data-deck-element="([A-Za-z0-9%._~!*'()-]+)"/.exec(html || "");
      const el = m ? elementFrom(m[1]) : null;
      if (el) {
        this.clip = el.outerHTML;
        this.carry = m[1];
        return this.pasteClip();
      }
      const text = data ? data.getData("text/plain").trim() : "";
      if (!text || !this.slide) return;
      const p = this.add(`<p style="${this.spot(900, 80)};width:900px;margin:0"></p>`);
      p.textContent = text;
      this.select(p);
      this.env.commit("Pasted text on slide " + this.number());
      return;
    }
    if (!this.selected) return;
    e.preventDefault();
    this.copyEl(this.selected);
    e.clipboardData.setData("text/plain", words(this.selected, 100000));
    e.clipboardData.setData("text/html", `<div data-deck-element="${this.carry}">${this.clip}</div>`);
    if (e.type === "cut") this.remove();
  }

  pasteClip() {
    if (!this.clip || !this.slide) return;
    const holder = this.slide.ownerDocument.createElement("div");
    holder.innerHTML = this.clip;
    const el = holder.firstElementChild;
    if (!el) return;
    el.removeAttribute("data-id");
    const placed = this.add(el.outerHTML);
    this.moveTo(placed, this.placeOf(placed), 24, 24);
    this.select(placed);
    this.env.commit("Pasted " + this.label(placed) + " on slide " + this.number());
  }
}

// The file the user picks, or null when they close the chooser without one.
// The engine tells no cancel: the chooser holds the window's focus while it
// is open, so the focus coming back, or the page being used again, with no
// file chosen is the cancel. A choice's change event can come just after
// the focus does, so the focus waits a moment for it.
export function pickFile(accept) {
  return new Promise((done) => {
    const input = h("input", { type: "file", accept, style: { display: "none" } });
    let timer = 0;
    const finish = (file) => {
      clearTimeout(timer);
      window.removeEventListener("focus", focused);
      window.removeEventListener("pointerdown", used, true);
      window.removeEventListener("keydown", used, true);
      input.remove();
      done(file);
    };
    const used = () => finish(input.files[0] || null);
    const focused = () => {
      clearTimeout(timer);
      timer = setTimeout(used, 400);
    };
    input.addEventListener("change", () => finish(input.files[0] || null), { once: true });
    document.body.appendChild(input);
    input.click();
    window.addEventListener("focus", focused);
    window.addEventListener("pointerdown", used, true);
    window.addEventListener("keydown", used, true);
  });
}
