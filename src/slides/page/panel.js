// The panel "How it looks": with a thing selected, how that thing looks;
// else the deck (size, look, transition) and the slide on the stage.

import { button, dialog, h, numberField, select } from "/_artifact/kit/ui.js";
import * as store from "./store.js";
import { state } from "./store.js";
import { ALIGNS, TEXT_STYLES, colourField, kindOf, ownSize, textStyleOf } from "./edit.js";

const FONTS = [
  ["", "As the deck sets it"],
  ["var(--font-head)", "The deck's headings"],
  ["var(--font-body)", "The deck's text"],
  ["var(--font-code)", "The deck's code"],
  ["Inter, sans-serif", "Inter"],
  ['"Helvetica Neue", Arial, sans-serif', "Helvetica"],
  ["Georgia, serif", "Georgia"],
  ['"Iowan Old Style", Palatino, serif', "Palatino"],
  ['"Times New Roman", Times, serif', "Times"],
  ["Verdana, sans-serif", "Verdana"],
  ['"JetBrains Mono", monospace', "JetBrains Mono"],
  ['"Courier New", monospace', "Courier"],
];
const WEIGHTS = [["300", "Light"], ["400", "Regular"], ["500", "Medium"], ["600", "Semibold"], ["700", "Bold"], ["800", "Extra bold"]];
const SIZES = [["1920x1080", "Widescreen 16:9"], ["1440x1080", "Standard 4:3"], ["1920x1200", "Wide 16:10"], ["1754x1240", "A4 landscape"], ["1080x1080", "Square 1:1"], ["1080x1920", "Tall 9:16"]];
const TRANSITIONS = [["none", "None"], ["fade", "Fade"], ["slide", "Slide"]];
const KINDS = [["", "Plain"], ["title", "Title"], ["section", "Section"], ["quote", "Quote"], ["picture", "Picture beside text"], ["closing", "Closing"]];

const one = (v) => Math.round((parseFloat(v) || 0) * 10) / 10;
const options = (list) => list.map(([value, label]) => ({ value, label }));

export class Panel {
  constructor(root, env) {
    this.root = root;
    this.env = env; // { editing, view, look, commit, drawStage }
  }

  row(name, ...controls) {
    return h("div", { class: "row" }, h("span", { class: "name" }, name), h("div", { class: "pair" }, ...controls));
  }

  section(title, ...rows) {
    return h("section", { class: "panel-section" }, h("div", { class: "panel-title" }, title), ...rows);
  }

  colourField(name, value, onPick, allowNone = true) {
    return colourField(name, value, { slide: this.env.editing.slide, onPick, allowNone });
  }

  draw() {
    const editing = this.env.editing;
    const sections = [];
    if (this.env.view.mode === "grid" || !state.deck.slides.length) sections.push(this.deckSection());
    else if (editing.selected) sections.push(...this.thingSections(editing.selected));
    else sections.push(this.deckSection(), this.slideSection());
    this.root.replaceChildren(...sections);
  }

  thingSections(el) {
    const editing = this.env.editing;
    const s = getComputedStyle(el);
    const kind = kindOf(el);
    const change = (what, make) => editing.change(what, make);
    const out = [];
    if (kind === "text" || kind === "shape" || kind === "box") {
      const rows = [];
      if (kind === "text" && !["ul", "ol"].includes(el.localName)) {
        const current = textStyleOf(el);
        rows.push(this.row("Text style", select({ label: "Text style", value: current ? current.id : "body", options: TEXT_STYLES.map((t) => ({ value: t.id, label: t.name })), onChange: (id) => editing.restyle(TEXT_STYLES.find((t) => t.id === id)) })));
      }
      const own = el.style.fontFamily;
      const fonts = FONTS.slice();
      if (own && !fonts.some(([v]) => v === own)) fonts.unshift([own, own.split(",")[0].replace(/["']/g, "").trim()]);
      rows.push(this.row("Font", select({ label: "Font", value: own, options: options(fonts), onChange: (v) => change("Changed the font of", (e) => (v ? (e.style.fontFamily = v) : e.style.removeProperty("font-family"))) })));
      rows.push(this.row("Weight", select({ label: "Weight", value: String(Math.round((Number(s.fontWeight) || 400) / 100) * 100), options: options(WEIGHTS), onChange: (v) => change("Changed the weight of", (e) => (e.style.fontWeight = v)) })));
      rows.push(this.row("Size", numberField({ label: "Size", value: one(s.fontSize), min: 6, max: 600, unit: "px", onChange: (v) => change("Resized the text of", (e) => (e.style.fontSize = v + "px")) })));
      const size = parseFloat(s.fontSize) || 1;
      const lh = s.lineHeight === "normal" ? 1.2 : Math.round((parseFloat(s.lineHeight) / size) * 100) / 100;
      rows.push(
        this.row(
          "Spacing",
          numberField({ label: "Line height", value: lh, min: 0.6, max: 4, step: 0.05, onChange: (v) => change("Changed the line height of", (e) => (e.style.lineHeight = String(v))) }),
          numberField({ label: "Letter spacing", value: s.letterSpacing === "normal" ? 0 : one(s.letterSpacing), min: -20, max: 60, step: 0.5, unit: "px", onChange: (v) => change("Changed the letter spacing of", (e) => (e.style.letterSpacing = v + "px")) }),
        ),
      );
      rows.push(this.row("Colour", this.colourField("Text colour", el.style.color || s.color, (v) => change("Recoloured", (e) => (e.style.color = v)), false)));
      const align = s.textAlign === "start" ? "left" : s.textAlign;
      rows.push(this.row("Align", h("div", { class: "segmented" }, ...ALIGNS.map(([v, icon, title]) => button({ icon, title, size: 15, pressed: align === v, onClick: () => {
        change("Aligned", (e) => (e.style.textAlign = v));
        this.draw();
      } })))));
      const shrink = el.getAttribute("data-fit") === "shrink";
      rows.push(
        this.row(
          "When full",
          select({
            label: "When there is too much text",
            value: shrink ? "shrink" : "keep",
            options: [{ value: "keep", label: "Keep the size" }, { value: "shrink", label: "Shrink text to fit" }],
            onChange: (v) =>
              change("Changed the fitting of", (e) => {
                if (v === "shrink") {
                  e.setAttribute("data-fit", "shrink");
                  if (!e.style.height) e.style.height = Math.round(e.offsetHeight) + "px";
                  e.style.overflow = "hidden";
                } else {
                  e.removeAttribute("data-fit");
                  e.style.removeProperty("font-size");
                  e.style.removeProperty("overflow");
                }
              }),
          }),
        ),
      );
      out.push(this.section("Text", ...rows));
    }
    // Its own size, as the fields write it, not the box a turn takes up.
    const box = ownSize(el, this.env.view.scale || 1);
    const turned = /rotate\((-?[\d.]+)deg\)/.exec(el.style.transform || "");
    const rotate = turned ? Number(turned[1]) : 0;
    out.push(
      this.section(
        "Layout",
        this.row(
          "Size",
          numberField({ label: "Width", value: Math.round(box.w), min: 4, max: 9999, unit: "w", onChange: (v) => change("Resized", (e) => (e.style.width = v + "px")) }),
          numberField({ label: "Height", value: Math.round(box.h), min: 4, max: 9999, unit: "h", onChange: (v) => change("Resized", (e) => (e.style.height = v + "px")) }),
        ),
        this.row("Padding", numberField({ label: "Padding", value: one(s.paddingTop), min: 0, max: 600, unit: "px", onChange: (v) => change("Padded", (e) => (e.style.padding = v + "px")) })),
        this.row("Margin", numberField({ label: "Margin", value: one(s.marginBottom), min: -600, max: 600, unit: "px", onChange: (v) => change("Changed the margin of", (e) => (e.style.marginBottom = v + "px")) })),
        this.row("Turn", numberField({ label: "Turned by", value: rotate, min: -360, max: 360, unit: "°", onChange: (v) =>
              change("Turned", (e) => {
                const rest = (e.style.transform || "").replace(/\s*rotate\([^)]*\)/, "").trim();
                const next = (rest + (v ? " rotate(" + v + "deg)" : "")).trim();
                if (next) e.style.transform = next;
                else e.style.removeProperty("transform");
              }),
          }),
        ),
      ),
    );
    const shadow = s.boxShadow === "none" ? "none" : (el.style.boxShadow || "").includes("60px") ? "strong" : "soft";
    out.push(
      this.section(
        "Appearance",
        this.row("Fill", this.colourField("Fill", el.style.background || s.backgroundColor, (v) => change("Filled", (e) => (e.style.background = v || "transparent")))),
        this.row("Opacity", numberField({ label: "Opacity", value: Math.round((Number(s.opacity) || 1) * 100), min: 0, max: 100, unit: "%", onChange: (v) => change("Changed the opacity of", (e) => (e.style.opacity = String(v / 100))) })),
        this.row("Corners", numberField({ label: "Corner radius", value: one(s.borderTopLeftRadius), min: 0, max: 999, unit: "px", onChange: (v) => change("Rounded", (e) => (e.style.borderRadius = v + "px")) })),
        this.row(
          "Border",
          numberField({ label: "Border width", value: one(s.borderTopWidth), min: 0, max: 80, unit: "px", onChange: (v) => change("Changed the border of", (e) => (v ? ((e.style.borderWidth = v + "px"), (e.style.borderStyle = "solid")) : (e.style.borderStyle = "none"))) }),
          this.colourField("Border colour", el.style.borderColor, (v) =>
            change("Changed the border of", (e) => {
              e.style.borderColor = v || "transparent";
              if (!parseFloat(getComputedStyle(e).borderTopWidth)) {
                e.style.borderWidth = "3px";
                e.style.borderStyle = "solid";
              }
            }),
          ),
        ),
        this.row(
          "Shadow",
          select({
            label: "Shadow",
            value: shadow,
            options: [{ value: "none", label: "None" }, { value: "soft", label: "Soft" }, { value: "strong", label: "Strong" }],
            onChange: (v) => change("Changed the shadow of", (e) => (e.style.boxShadow = v === "none" ? "none" : v === "soft" ? "0 8px 24px rgb(0 0 0 / 0.18)" : "0 24px 60px rgb(0 0 0 / 0.35)")),
          }),
        ),
        h("div", { class: "panel-actions" }, button({ icon: "copy", label: "Duplicate", kind: "outline", onClick: () => editing.duplicate() }), button({ icon: "trash", label: "Delete", kind: "outline", onClick: () => editing.remove() })),
      ),
    );
    return out;
  }

  deckSection() {
    const [w, hgt] = state.deck.size;
    const sizes = SIZES.slice();
    const key = w + "x" + hgt;
    if (!sizes.some(([v]) => v === key)) sizes.unshift([key, w + " × " + hgt]);
    const css = store.textOf("deck.css") || "";
    const current = state.kit.looks.find((l) => css.includes("look (" + l.name + ")"));
    const looks = (current ? [] : [["", "The deck's own"]]).concat(state.kit.looks.map((l) => [l.id, l.name]));
    return this.section(
      "Presentation",
      this.row("Size", select({ label: "Slide size", value: key, options: options(sizes), onChange: (v) => store.setDeck((d) => (d.size = v.split("x").map(Number)), "Changed the deck's size") })),
      this.row("Look", select({ label: "Look", value: current ? current.id : "", options: options(looks), onChange: (id) => this.changeLook(id) })),
      this.row("Transition", select({ label: "Transition between slides", value: state.deck.transition || "none", options: options(TRANSITIONS), onChange: (v) => store.setDeck((d) => (v === "none" ? delete d.transition : (d.transition = v)), "Changed the deck's transition") })),
    );
  }

  changeLook(id) {
    const look = state.kit.looks.find((l) => l.id === id);
    if (!look) return;
    const css = store.textOf("deck.css") || "";
    const apply = () => store.write([{ path: "deck.css", text: look.css }], "Changed the deck's look to " + look.name);
    if (!css.trim() || state.kit.looks.some((l) => l.css === css)) return apply();
    const d = dialog({
      title: "Change the look to " + look.name + "?",
      width: 420,
      content: h("p", {}, "This deck's look was changed by hand or by the agent. Another look replaces all of it. Undo brings it back."),
      actions: [
        button({ label: "Cancel", onClick: () => {
          d.close();
          this.draw();
        } }),
        button({ label: "Change the look", kind: "primary", onClick: () => {
          d.close();
          apply();
        } }),
      ],
    });
  }

  slideSection() {
    const index = state.current;
    const record = state.deck.slides[index];
    const slide = this.env.editing.slide;
    if (!record || !slide) return h("div");
    const n = index + 1;
    const save = (words, make) => {
      make(slide);
      this.env.commit(words + " slide " + n);
      this.env.drawStage();
    };
    const kindNow = (KINDS.find(([v]) => v && slide.classList.contains(v)) || [""])[0];
    const own = slide.style.background;
    return this.section(
      "Slide " + n,
      this.row("Kind", select({ label: "Kind of slide", value: kindNow, options: options(KINDS), onChange: (v) => save("Changed the kind of", (el) => {
        for (const [k] of KINDS) if (k) el.classList.remove(k);
        if (v) el.classList.add(v);
      }) })),
      this.row("Colours", select({ label: "Colours", value: slide.classList.contains("dark") ? "dark" : "", options: [{ value: "", label: "As the deck" }, { value: "dark", label: "Turned around" }], onChange: (v) => save("Recoloured", (el) => el.classList.toggle("dark", v === "dark")) })),
      this.row("Background", this.colourField("Background", own, (v) => save("Changed the background of", (el) => (v ? (el.style.background = v) : el.style.removeProperty("background"))))),
      this.row("Transition", select({ label: "Transition into this slide", value: record.transition || "", options: [{ value: "", label: "As the deck" }, ...options(TRANSITIONS)], onChange: (v) => store.setSlide(index, (s) => (s.transition = v), "Changed the transition of slide " + n) })),
      this.row("Presenting", select({ label: "When presenting", value: record.skip ? "skip" : "show", options: [{ value: "show", label: "Shown" }, { value: "skip", label: "Skipped" }], onChange: (v) => store.setSlide(index, (s) => (s.skip = v === "skip"), (v === "skip" ? "Skipped" : "Showed") + " slide " + n) })),
    );
  }
}
