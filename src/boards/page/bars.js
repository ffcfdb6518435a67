// The controls around the board: the tools down the left edge, the bar on
// top, the bar over the selection, the zoom corner, the menus, and the
// notes people pin to the board.

import { button, closeFloats, dialog, h, icon, keys, menu, popover, toast } from "/_artifact/kit/ui.js";
import { COLOUR_NAMES, SHAPES, SIZES, SIZE_NAMES, box, finder, outline, soft, strong, union } from "./shapes.js";
import {
  STICKERS,
  TEMPLATES,
  Timer,
  boardPicture,
  chime,
  drawMap,
  findStickers,
  lineUp,
  mapPlace,
  outlineText,
  sectionsInOrder,
  sendPicture,
  templateElements,
  tidyUp,
} from "./extras.js";

// tool, icon, name shown; a rule after the second
const TOOLS = [
  ["select", "cursor", "Select (V)"],
  ["hand", "hand", "Move the board (H)"],
  ["sticky", "sticky", "Note (S)"],
  ["text", "text", "Text (T)"],
  ["shape", "shapes", "Shape (R)"],
  ["line", "arrow", "Arrow (L)"],
  ["pen", "pen", "Pen (P)"],
  ["frame", "frame", "Section (F)"],
  ["table", "table", "Table"],
  ["sticker", "sticker", "Sticker (K)"],
  ["picture", "image", "Picture"],
];

const TOOL_HINTS = {
  sticky: "Click where the note goes, or drag out its size.",
  text: "Click where the words go.",
  shape: "Click for a shape, or drag out its size.",
  line: "Drag from one thing to another; ends dropped on a thing stay tied to it.",
  pen: "Draw. Press V (or Esc) when done.",
  marker: "Highlight. Press V (or Esc) when done.",
  eraser: "Rub over the pen's lines to remove them.",
  frame: "Drag out a section around things that belong together.",
  table: "Click for a table, or drag out its size.",
  sticker: "Click where the sticker goes.",
  comment: "Click the thing, or the spot, the note is about.",
  hand: "Drag to move over the board. (Holding Space does the same with any tool.)",
};

const ROUTES = [
  ["curve", "Curved", "routeCurve"],
  ["straight", "Straight", "routeStraight"],
  ["elbow", "Right angles", "routeElbow"],
];
const CAPS = [
  ["none", "Plain", "capNone"],
  ["arrow", "Arrow", "capArrow"],
  ["dot", "Dot", "capDot"],
];
const LINE_UP = [
  ["left", "Left edges", "alignL"],
  ["centre", "Middles across", "alignC"],
  ["right", "Right edges", "alignR"],
  ["top", "Top edges", "alignT"],
  ["middle", "Middles down", "alignM"],
  ["bottom", "Bottom edges", "alignB"],
  ["across", "Evenly across", "spreadH"],
  ["down", "Evenly down", "spreadV"],
];
const MAP_W = 200;
const MAP_H = 132;

export class Bars {
  constructor(model, view, root, stage) {
    this.model = model;
    this.view = view;
    this.tools = null;
    this.root = root;
    this.stage = stage;
    this.top = h("div", { class: "topbar" });
    root.prepend(this.top);
    this.left = h("div", { class: "tools" });
    this.selectionBar = h("div", { class: "selection-bar", hidden: true });
    this.corner = h("div", { class: "zoom-corner" });
    this.hint = h("div", { class: "empty-hint", hidden: true });
    this.toolHint = h("div", { class: "tool-hint", hidden: true });
    this.map = h("canvas", { class: "board-map", hidden: true, width: MAP_W * 2, height: MAP_H * 2 });
    this.walkBar = h("div", { class: "walk-bar", hidden: true });
    stage.append(this.left, this.selectionBar, this.corner, this.hint, this.toolHint, this.map, this.walkBar);
    this.timer = new Timer();
    this.walk = null;
    this.mapFrame = null;
    this.buildTop();
    this.buildTools();
    this.buildCorner();
    this.followMap();
    model.on("tool", () => {
      if (model.tool === "select") closeFloats();
      this.buildTools();
      this.buildTop();
      this.showToolHint();
    });
    model.on("history", () => this.buildTop());
    model.on("failed", () => this.buildTop());
    model.on("saved", () => this.buildTop());
    model.on("view", () => (this.buildCorner(), this.mapSoon()));
    for (const event of ["selection", "editing", "board", "marks"]) model.on(event, () => this.placeSelectionBar());
    model.on("board", () => (this.showHint(), this.mapSoon()));
  }

  get walking() {
    return !!this.walk;
  }

  showToolHint() {
    const words = this.model.owner && !this.walk ? TOOL_HINTS[this.model.tool] : null;
    this.toolHint.hidden = !words;
    this.toolHint.textContent = words || "";
  }

  toast(text, options) {
    return toast(text, options);
  }

  buildTop() {
    const model = this.model;
    const top = this.top;
    top.textContent = "";
    const left = h("div", { class: "topbar-side" });
    const right = h("div", { class: "topbar-side" });
    if (model.owner) {
      left.append(
        button({ icon: "undo", title: keys("Undo (⌘Z)"), disabled: !model.canUndo, onClick: () => model.undo() }),
        button({ icon: "redo", title: keys("Redo (⇧⌘Z)"), disabled: !model.canRedo, onClick: () => model.redo() }),
        button({ icon: "template", label: "Templates", onClick: () => this.templates() }),
      );
    }
    left.append(h("span", { class: "board-title" }, model.board.title || model.config.title || "Board"));
    // Stays after the toast has gone, until a save goes through.
    if (model.owner && model.failing)
      left.append(h("span", { class: "board-unsaved", id: "board-unsaved", title: "Tried again with the next change, and every few seconds" }, "Not saved"));
    const shown = this.timer.shown();
    right.append(
      button({ icon: "timer", label: shown || undefined, title: "Timer", id: "board-timer", pressed: this.timer.running, onClick: (e, el) => this.timerBox(el) }),
      button({ icon: "present", title: "Walk through the sections, one at a time", id: "board-walk", onClick: () => this.startWalk() }),
    );
    if (model.owner) {
      right.append(
        h(
          "span",
          { class: "split" },
          button({ icon: "comment", title: "Pin a note (C)", id: "tool-comment", pressed: model.tool === "comment", onClick: () => model.setTool("comment") }),
          button({ icon: "down", title: "The notes on this board", id: "board-notes", onClick: (e, el) => this.notesList(el) }),
        ),
      );
    }
    if (model.owner) {
      right.append(
        button({
          icon: "share",
          label: "Share on your network",
          onClick: () => model.tell({ share: true }),
        }),
      );
    }
    right.append(button({ icon: "download", label: "Export", caret: true, onClick: (e, el) => this.exportMenu(el) }));
    if (model.preview) right.append(button({ icon: "open", label: "Open in Whiteboard", onClick: () => model.tell({ open: true }) }));
    top.append(left, right);
  }

  exportMenu(anchor) {
    const model = this.model;
    menu(anchor, [
      {
        label: "Picture of the whole board (.png)",
        onSelect: async () => {
          try {
            if (model.config.owner) await sendPicture(model, "export");
            else {
              const blob = await boardPicture(model, 1200, 750, 2);
              const link = h("a", { href: URL.createObjectURL(blob), download: (model.board.title || model.config.title || "Board") + ".png" });
              link.click();
            }
          } catch (error) {
            toast(error.message, { kind: "error" });
          }
        },
      },
      {
        label: "Copy as an outline (text)",
        onSelect: () => {
          copyText(outlineText(model.board, model.config.title));
          toast("Copied: the sections with their notes, as a list.");
        },
      },
    ]);
  }

  buildTools() {
    const model = this.model;
    const left = this.left;
    left.textContent = "";
    if (!model.owner) return;
    for (const [tool, name, title] of TOOLS) {
      if (tool === "sticky") left.append(h("div", { class: "tools-rule" }));
      const pressed = tool === "pen" ? ["pen", "marker", "eraser"].includes(model.tool) : model.tool === tool;
      left.append(
        button({
          icon: tool === "pen" && ["marker", "eraser"].includes(model.tool) ? model.tool : name,
          title,
          pressed,
          id: "tool-" + tool,
          onClick: (event, el) => this.pickTool(tool, el),
        }),
      );
    }
  }

  pickTool(tool, anchor) {
    const model = this.model;
    if (tool === "picture") return this.choosePictures();
    const again = model.tool === tool || (tool === "pen" && ["marker", "eraser"].includes(model.tool));
    if (!again) model.setTool(tool);
    if (again || ["shape", "pen", "sticker"].includes(tool)) this.toolChoices(tool, anchor);
  }

  toolChoices(tool, anchor) {
    const model = this.model;
    const grid = h("div", { class: "choices" });
    const pick = (fn) => () => {
      fn();
      this.buildTools();
    };
    if (tool === "sticky")
      for (const c of COLOUR_NAMES)
        grid.append(swatch(soft(c), c, pick(() => ((model.last.sticky = c), model.setTool("sticky")))));
    if (tool === "shape")
      for (const [name, label] of SHAPES)
        grid.append(shapeButton(name, label, pick(() => ((model.last.shape = name), model.setTool("shape")))));
    if (tool === "pen") {
      grid.append(
        button({ icon: "pen", title: "Pen (P)", pressed: model.tool === "pen", onClick: pick(() => model.setTool("pen")) }),
        button({ icon: "marker", title: "Highlighter (M)", pressed: model.tool === "marker", onClick: pick(() => model.setTool("marker")) }),
        button({ icon: "eraser", title: "Eraser (E)", pressed: model.tool === "eraser", onClick: pick(() => model.setTool("eraser")) }),
      );
      for (const c of ["ink", ...COLOUR_NAMES])
        grid.append(
          swatch(strong(c), c, pick(() => {
            model.last.pen = c;
            model.last.marker = c === "ink" ? "yellow" : c;
            model.setTool(model.tool === "marker" ? "marker" : "pen");
          })),
        );
      for (const w of [2, 3, 6, 10])
        grid.append(
          button({
            label: String(w),
            title: w + " points",
            pressed: model.last.width === w,
            onClick: pick(() => ((model.last.width = w), model.tool !== "pen" && model.setTool("pen"))),
          }),
        );
    }
    if (tool === "line") {
      for (const [route, label, name] of ROUTES)
        grid.append(
          button({ icon: name, title: label, pressed: (model.last.route || "curve") === route, onClick: pick(() => ((model.last.route = route), model.setTool("line"))) }),
        );
      for (const c of ["ink", ...COLOUR_NAMES]) grid.append(swatch(strong(c), c, pick(() => ((model.last.line = c), model.setTool("line")))));
    }
    if (tool === "sticker") return this.stickerPicker(anchor, (emoji) => ((model.last.sticker = emoji), model.setTool("sticker")));
    if (grid.childNodes.length) popover(anchor, grid, { place: "right" });
  }

  stickerPicker(anchor, onPick) {
    const field = h("input", { class: "input", placeholder: "Find one, or type any emoji" });
    const grid = h("div", { class: "choices stickers" });
    let opened = null;
    const fill = () => {
      grid.textContent = "";
      for (const emoji of findStickers(field.value))
        grid.append(
          h("button", { class: "btn sticker-choice", type: "button", title: stickerName(emoji), onClick: () => (opened.close(), onPick(emoji)) }, emoji),
        );
    };
    field.addEventListener("input", fill);
    field.addEventListener("keydown", (event) => {
      if (event.key === "Enter") grid.querySelector("button")?.click();
    });
    fill();
    opened = popover(anchor, h("div", { class: "sticker-picker" }, field, grid), { place: "right" });
    field.focus();
  }

  choosePictures() {
    const chooser = h("input", { type: "file", accept: "image/*", multiple: true });
    chooser.addEventListener("change", () => this.tools.addPictures([...chooser.files], this.tools.middle()));
    chooser.click();
  }

  buildCorner() {
    const tools = this.tools;
    const corner = this.corner;
    corner.textContent = "";
    const percent = Math.round(this.model.view.scale * 100) + "%";
    corner.append(
      button({ icon: "map", title: "The map", id: "board-map-switch", pressed: !this.map.hidden, onClick: () => this.switchMap() }),
      button({ icon: "minus", title: "Zoom out", onClick: () => tools.zoomBy(0.8) }),
      button({
        label: percent,
        title: "Zoom",
        onClick: (event, el) =>
          menu(el, [
            { label: "Fit the board", hint: "⇧1", onSelect: () => tools.fit() },
            { label: "Zoom to what is selected", hint: "⇧2", disabled: !this.model.selection.size, onSelect: () => tools.zoomToSelection() },
            { separator: true },
            ...[0.25, 0.5, 1, 1.5, 2].map((s) => ({
              label: s * 100 + " %",
              checked: Math.abs(this.model.view.scale - s) < 0.005,
              onSelect: () => tools.zoomTo(s),
            })),
          ]),
      }),
      button({ icon: "plus", title: "Zoom in", onClick: () => tools.zoomBy(1.25) }),
      button({ icon: "fit", title: "Fit the board", onClick: () => tools.fit() }),
    );
  }

  showHint() {
    const model = this.model;
    const empty = !model.elements.some((e) => model.drawable(e));
    this.hint.hidden = !empty || !model.config.owner;
    this.hint.textContent = "";
    if (this.hint.hidden) return;
    if (model.preview) {
      this.hint.append(h("h2", null, "Nothing on this board yet"), h("p", null, "It shows here as the agent draws it."));
      return;
    }
    this.hint.append(
      h("h2", null, "An empty board"),
      h(
        "p",
        null,
        "Double-click anywhere for a note, or pick a tool at the left. Say in the chat what the board should show (a flow, a plan, the parts of a system) and the agent draws it; what either of you changes shows at once.",
      ),
      button({ label: "Start from a template", onClick: () => this.templates() }),
    );
  }

  templates() {
    const model = this.model;
    const list = h("div", { class: "templates" });
    let opened = null;
    for (const template of TEMPLATES)
      list.append(
        h(
          "button",
          {
            class: "template",
            type: "button",
            onClick: () => {
              opened.close();
              const made = templateElements(template, model);
              const own = finder(made);
              const b = union(made.map((e) => box(e, own)));
              const all = union(model.elements.filter((e) => model.drawable(e)).map((e) => box(e, model.find)));
              const m = this.tools.middle();
              const dx = all ? all.x + all.w + 160 - b.x : m.x - (b.x + b.w / 2);
              const dy = all ? all.y - b.y : m.y - (b.y + b.h / 2);
              // Lines are tied to what was made, and follow it.
              for (const e of made) if (e.type !== "line") (e.x += Math.round(dx)), (e.y += Math.round(dy));
              model.add(made);
              this.tools.show(union(made.map((e) => box(e, own))));
            },
          },
          h("strong", null, template.name),
          h("span", null, template.about),
        ),
      );
    opened = dialog({ title: "Start from a layout", content: list, width: 620 });
  }

  // ---- The bar over the selection ----

  placeSelectionBar() {
    const model = this.model;
    const bar = this.selectionBar;
    const chosen = model.selected();
    bar.hidden = !model.owner || !chosen.length || !!model.editing || !!this.tools?.gesture || !!this.walk;
    if (bar.hidden) return;
    bar.textContent = "";
    const allLocked = chosen.every((e) => e.locked);
    const change = (fn, kind) => model.edit(() => chosen.filter((e) => !e.locked).forEach(fn), kind);
    if (!allLocked) this.selectionChoices(bar, chosen, change);
    bar.append(
      button({ icon: allLocked ? "lock" : "unlock", title: allLocked ? "Locked in place: unlock" : "Lock in place", onClick: () => this.lock() }),
      button({ icon: "more", title: "More", onClick: (event, el) => this.moreMenu(el) }),
    );
    const u = this.view.pageBox(union(chosen.map((e) => box(e, model.find))));
    const width = bar.offsetWidth || 200;
    const { w } = this.view.size();
    let top = u.y - 30 - (bar.offsetHeight || 36);
    if (top < 8) top = u.y + u.h + 30;
    bar.style.left = Math.max(64, Math.min(w - 8 - width, u.x + u.w / 2 - width / 2)) + "px";
    bar.style.top = Math.max(8, top) + "px";
  }

  // What applies to the selection, in the bar's order.
  selectionChoices(bar, chosen, change) {
    const model = this.model;
    const single = chosen.length === 1 ? chosen[0] : null;
    const choicePop = (el, items) => popover(el, h("div", { class: "choices" }, items));
    if (single && single.type === "shape")
      bar.append(
        button({
          icon: "shapes",
          title: "Shape",
          onClick: (event, el) => choicePop(el, SHAPES.map(([name, label]) => shapeButton(name, label, () => change((e) => (e.shape = name))))),
        }),
      );
    const soft_ = chosen.filter((e) => ["sticky", "shape", "frame"].includes(e.type));
    if (soft_.length) {
      const colours = soft_.some((e) => e.type === "shape") ? [...COLOUR_NAMES, "none"] : COLOUR_NAMES;
      bar.append(
        button({
          icon: "sliders",
          title: "Colour",
          onClick: (event, el) =>
            choicePop(
              el,
              colours.map((c) =>
                swatch(c === "none" ? "transparent" : soft(c), c, () =>
                  change((e) => {
                    if (e.type === "shape") (e.fill = c), (model.last.fill = c);
                    else if (c !== "none" && soft_.includes(e)) e.color = c;
                  }),
                ),
              ),
            ),
        }),
      );
    } else if (chosen.some((e) => ["line", "draw", "text"].includes(e.type))) {
      bar.append(
        button({
          icon: "sliders",
          title: "Colour",
          onClick: (event, el) => choicePop(el, ["ink", ...COLOUR_NAMES].map((c) => swatch(strong(c), c, () => change((e) => (e.color = c))))),
        }),
      );
    }
    if (single && single.type === "shape") {
      const dashed = !!single.dash;
      bar.append(
        button({
          icon: dashed ? "dashed" : "solid",
          title: "Outline",
          onClick: (event, el) =>
            choicePop(el, [
              button({ icon: "solid", title: "Solid", pressed: !dashed, onClick: () => change((e) => delete e.dash) }),
              button({
                icon: "dashed",
                title: "Dashed",
                pressed: dashed,
                onClick: () =>
                  change((e) => {
                    e.dash = true;
                    if (!e.stroke || e.stroke === "none") e.stroke = "ink";
                  }),
              }),
              ...["ink", ...COLOUR_NAMES, "none"].map((c) => swatch(c === "none" ? "transparent" : strong(c), c, () => change((e) => (e.stroke = c)))),
            ]),
        }),
      );
    }
    const worded = chosen.filter((e) => ["sticky", "shape", "text"].includes(e.type));
    if (worded.length) {
      const style = (key, name, title) =>
        button({
          icon: name,
          title,
          pressed: worded.every((e) => e[key]),
          onClick: () => {
            const all = worded.every((e) => e[key]);
            change((e) => worded.includes(e) && (all ? delete e[key] : (e[key] = true)));
          },
        });
      const align = worded[0].align || (worded[0].type === "sticky" ? "left" : "center");
      bar.append(
        button({
          label: "Aa",
          title: "Text size",
          onClick: (event, el) =>
            menu(
              el,
              Object.entries(SIZE_NAMES).map(([size, label]) => ({
                label,
                hint: SIZES[size] + " pt",
                checked: worded.every((e) => (e.size || "m") === size),
                onSelect: () => change((e) => worded.includes(e) && (e.size = size)),
              })),
            ),
        }),
        style("bold", "bold", "Bold"),
        style("italic", "italic", "Italic"),
        style("list", "list", "A list: each line a point"),
        button({
          icon: { left: "alignL", center: "alignC", right: "alignR" }[align] || "alignL",
          title: "Alignment",
          onClick: (event, el) =>
            menu(
              el,
              [["left", "Left"], ["center", "Center"], ["right", "Right"]].map(([value, label]) => ({
                label,
                checked: worded.every((e) => e.align === value),
                onSelect: () => change((e) => worded.includes(e) && (e.align = value)),
              })),
            ),
        }),
      );
    }
    if (single && single.type === "line") {
      const cap = (key, title, fallback) =>
        button({
          icon: (CAPS.find(([v]) => v === (single[key] || fallback)) || CAPS[0])[2],
          title,
          onClick: (event, el) =>
            menu(el, CAPS.map(([value, label]) => ({ label, checked: (single[key] || fallback) === value, onSelect: () => change((e) => (e[key] = value)) }))),
        });
      const route = single.route || "curve";
      bar.append(
        cap("start", "How it starts", "none"),
        cap("end", "How it ends", "arrow"),
        button({
          icon: (ROUTES.find(([v]) => v === route) || ROUTES[0])[2],
          title: "How it runs",
          onClick: (event, el) =>
            menu(
              el,
              ROUTES.map(([value, label]) => ({
                label,
                checked: route === value,
                onSelect: () => ((model.last.route = value), change((e) => (e.route = value))),
              })),
            ),
        }),
        button({
          icon: single.dash ? "dashed" : "solid",
          title: single.dash ? "Dashed: make it solid" : "Solid: make it dashed",
          pressed: !!single.dash,
          onClick: () => change((e) => (e.dash ? delete e.dash : (e.dash = true))),
        }),
        button({ label: "Write on it", onClick: () => this.view.startTyping(single.id) }),
      );
    }
    if (single && single.type === "table") bar.append(...this.tableButtons(change));
    if (single && single.type === "sticker")
      bar.append(
        button({
          icon: "sticker",
          title: "Another sticker",
          onClick: (event, el) => this.stickerPicker(el, (emoji) => change((e) => (e.emoji = emoji))),
        }),
      );
    if (chosen.every((e) => e.type === "sticky"))
      bar.append(
        button({
          icon: "vote",
          title: "Vote (Shift: one fewer)",
          onClick: (event) =>
            change((e) => {
              const v = Math.max(0, (Number(e.votes) || 0) + (event.shiftKey ? -1 : 1));
              if (v) e.votes = v;
              else delete e.votes;
            }, "vote"),
        }),
      );
    if (chosen.length > 1)
      bar.append(
        button({
          icon: "alignL",
          title: "Line them up",
          onClick: (event, el) => menu(el, LINE_UP.map(([how, label, name]) => ({ label, icon: name, onSelect: () => this.lineUp(how) }))),
        }),
        button({ icon: "tidy", title: "Tidy up: in rows, evenly apart", onClick: () => this.tidyUp() }),
      );
  }

  tableButtons(change) {
    const rows = (e) => (Array.isArray(e.rows) && e.rows.length ? e.rows : [[""]]);
    const across = (e) => Math.max(1, ...rows(e).map((r) => r.length));
    return [
      button({
        label: "+ Row",
        onClick: () =>
          change((e) => {
            e.rows = [...rows(e), Array(across(e)).fill("")];
            e.h = (Number(e.h) || 132) + 44;
          }),
      }),
      button({
        label: "+ Column",
        onClick: () =>
          change((e) => {
            const n = across(e);
            e.rows = rows(e).map((r) => [...r, ...Array(n + 1 - r.length).fill("")]);
            e.w = (Number(e.w) || 420) + 140;
          }),
      }),
      button({
        label: "−",
        title: "Remove the last row",
        onClick: () =>
          change((e) => {
            if (rows(e).length < 2) return;
            e.rows = rows(e).slice(0, -1);
            e.h = Math.max(44, (Number(e.h) || 132) - 44);
          }),
      }),
      button({
        label: "⊟",
        title: "Remove the last column",
        onClick: () =>
          change((e) => {
            const n = across(e);
            if (n < 2) return;
            e.rows = rows(e).map((r) => r.slice(0, n - 1));
            e.w = Math.max(140, (Number(e.w) || 420) - 140);
          }),
      }),
    ];
  }

  lineUp(how) {
    const model = this.model;
    let refused = null;
    model.edit(() => (refused = lineUp(model.selected(), how, model.find)));
    if (refused) toast(refused);
  }

  tidyUp() {
    const model = this.model;
    model.edit(() => tidyUp(model.selected(), model.find));
  }

  // ---- The timer ----

  timerBox(anchor) {
    const timer = this.timer;
    const content = h("div", { class: "timer-box" });
    const fill = () => {
      content.textContent = "";
      const minutes = Math.ceil(timer.remaining() / 60);
      const chimes = h("input", { type: "checkbox", checked: timer.chimes });
      chimes.addEventListener("change", () => (timer.chimes = chimes.checked));
      content.append(
        h(
          "div",
          { class: "timer-length" },
          button({ icon: "minus", title: "A minute less", onClick: () => (timer.step(-1), this.timerChanged(), fill()) }),
          h("strong", { class: "timer-left" }, timer.shown() || minutes + " min"),
          button({ icon: "plus", title: "A minute more", onClick: () => (timer.step(1), this.timerChanged(), fill()) }),
        ),
        h(
          "div",
          { class: "timer-presets" },
          [1, 3, 5, 10, 15].map((m) =>
            button({ label: m + " min", pressed: timer.length === m * 60, onClick: () => (timer.preset(m), this.timerChanged(), fill()) }),
          ),
        ),
        h("label", { class: "check" }, chimes, " Chime at the end"),
        h(
          "div",
          { class: "timer-actions" },
          button({ label: "Reset", onClick: () => (timer.reset(), this.timerChanged(), fill()) }),
          timer.running
            ? button({ label: "Pause", kind: "primary", onClick: () => (timer.pause(), this.timerChanged(), fill()) })
            : button({ label: "Start", kind: "primary", onClick: () => (this.startTimer(), fill()) }),
        ),
      );
    };
    fill();
    popover(anchor, content, { place: "end" });
  }

  startTimer() {
    const timer = this.timer;
    try {
      this.audio = this.audio || new AudioContext();
      this.audio.resume().catch(() => {});
    } catch {
      this.audio = null;
    }
    timer.start();
    this.timerChanged();
  }

  timerChanged() {
    clearInterval(this.ticking);
    this.ticking = null;
    if (this.timer.running)
      this.ticking = setInterval(() => {
        if (this.timer.tick()) {
          this.timerChanged();
          if (this.timer.chimes && this.audio) chime(this.audio);
          toast("Time is up.", { stay: 8000 });
        }
        const label = document.querySelector("#board-timer .btn-label");
        if (label) label.textContent = this.timer.shown() || "";
        const left = document.querySelector(".timer-left");
        if (left && this.timer.running) left.textContent = this.timer.shown();
      }, 250);
    this.buildTop();
  }

  // ---- The map ----

  switchMap() {
    this.map.hidden = !this.map.hidden;
    this.buildCorner();
    this.mapSoon();
  }

  mapSoon() {
    if (this.map.hidden || this.mapFrame) return;
    this.mapFrame = requestAnimationFrame(() => {
      this.mapFrame = null;
      this.drawMap();
    });
  }

  placeOfMap() {
    const model = this.model;
    return mapPlace(model.elements, model.find, this.tools.seen(), MAP_W, MAP_H);
  }

  drawMap() {
    const ctx = this.map.getContext("2d");
    ctx.setTransform(2, 0, 0, 2, 0, 0);
    ctx.clearRect(0, 0, MAP_W, MAP_H);
    const css = getComputedStyle(document.documentElement);
    const colour = (name, fallback) => css.getPropertyValue(name).trim() || fallback;
    drawMap(ctx, this.placeOfMap(), this.tools.seen(), this.model.find, {
      muted: colour("--ui-muted", "#7c8591"),
      accent: colour("--ui-accent", "#2476d6"),
    });
  }

  followMap() {
    const centre = (event) => {
      const r = this.map.getBoundingClientRect();
      const at = this.placeOfMap().toBoard(event.clientX - r.left, event.clientY - r.top);
      const { w, h: height } = this.view.size();
      const s = this.model.view.scale;
      this.model.setView({ x: at.x - w / 2 / s, y: at.y - height / 2 / s });
      this.model.emit("looked");
    };
    this.map.addEventListener("pointerdown", (event) => {
      this.map.setPointerCapture(event.pointerId);
      this.mapDragging = true;
      centre(event);
    });
    this.map.addEventListener("pointermove", (event) => this.mapDragging && centre(event));
    const end = () => (this.mapDragging = false);
    this.map.addEventListener("pointerup", end);
    this.map.addEventListener("pointercancel", end);
  }

  // ---- The walk through the sections ----

  startWalk() {
    const model = this.model;
    const sections = sectionsInOrder(model.elements);
    if (!sections.length) {
      toast("A walk goes from section to section: draw sections (F) around the parts of the board first.");
      return;
    }
    closeFloats();
    this.view.endTyping();
    model.select([]);
    const onKey = (event) => {
      event.stopImmediatePropagation();
      const k = event.key;
      if (["ArrowRight", "ArrowDown", " ", "Enter", "PageDown"].includes(k)) event.preventDefault(), this.walkTo(this.walk.at + 1);
      else if (["ArrowLeft", "ArrowUp", "PageUp"].includes(k)) event.preventDefault(), this.walkTo(this.walk.at - 1);
      else if (k === "Escape") event.preventDefault(), this.endWalk();
    };
    document.addEventListener("keydown", onKey, true);
    this.walk = { sections, at: 0, before: { ...model.view }, onKey };
    this.root.classList.add("walking");
    this.showToolHint();
    this.placeSelectionBar();
    this.walkTo(0);
  }

  walkTo(at) {
    const walk = this.walk;
    walk.at = Math.max(0, Math.min(walk.sections.length - 1, at));
    const section = walk.sections[walk.at];
    const bar = this.walkBar;
    bar.hidden = false;
    bar.textContent = "";
    bar.append(
      button({ icon: "left", title: "The section before (←)", disabled: walk.at === 0, onClick: () => this.walkTo(walk.at - 1) }),
      h("span", { class: "walk-place" }, walk.at + 1 + " of " + walk.sections.length + (section.title ? " · " + section.title : "")),
      button({ icon: "right", title: "The next section (→)", disabled: walk.at === walk.sections.length - 1, onClick: () => this.walkTo(walk.at + 1) }),
      button({ label: "End the walk (Esc)", onClick: () => this.endWalk() }),
    );
    this.tools.show(box(section, this.model.find), 4, 48);
  }

  endWalk() {
    const walk = this.walk;
    if (!walk) return;
    document.removeEventListener("keydown", walk.onKey, true);
    this.walk = null;
    this.walkBar.hidden = true;
    this.root.classList.remove("walking");
    this.model.setView(walk.before);
    this.showToolHint();
  }

  // ---- The list of pinned notes ----

  notesList(anchor) {
    const model = this.model;
    const notes = model.elements.filter((e) => e.type === "comment");
    let opened = null;
    const list = h("div", { class: "notes-list" });
    if (!notes.length)
      list.append(
        h("p", { class: "muted" }, "No notes are pinned to this board."),
        button({ label: "Pin one…", onClick: () => (opened.close(), model.setTool("comment")) }),
      );
    for (const note of notes) {
      const replies = Array.isArray(note.replies) ? note.replies.length : 0;
      list.append(
        h(
          "button",
          {
            class: "note-row" + (note.resolved === true ? " resolved" : ""),
            type: "button",
            onClick: () => {
              opened.close();
              this.tools.show({ x: (note.x || 0) - 200, y: (note.y || 0) - 150, w: 400, h: 300 }, 1, 0);
              this.openThread(note);
            },
          },
          h("strong", null, note.by || "Someone"),
          h("span", { class: "muted" }, replies === 1 ? "1 reply" : replies + " replies"),
          h("span", { class: "note-text" }, String(note.text || "")),
        ),
      );
    }
    opened = popover(anchor, list, { place: "end" });
  }

  lock() {
    const model = this.model;
    const chosen = model.selected();
    if (!chosen.length) return;
    const all = chosen.every((e) => e.locked);
    model.edit(() => chosen.forEach((e) => (all ? delete e.locked : (e.locked = true))));
  }

  group(join) {
    const model = this.model;
    const chosen = model.selected();
    if (join && chosen.length < 2) return;
    const id = model.newId("g");
    model.edit(() => chosen.forEach((e) => (join ? (e.group = id) : delete e.group)));
  }

  order(front) {
    const model = this.model;
    const chosen = new Set(model.selection);
    model.edit((list) => {
      const moving = list.filter((e) => chosen.has(e.id));
      const rest = list.filter((e) => !chosen.has(e.id));
      let at = rest.length;
      if (!front) {
        at = 0;
        while (at < rest.length && rest[at].type === "frame") at++;
      }
      rest.splice(at, 0, ...moving);
      list.splice(0, list.length, ...rest);
    });
  }

  moreMenu(anchor) {
    const model = this.model;
    const chosen = model.selected();
    const allLocked = chosen.every((e) => e.locked);
    menu(anchor, [
      { label: allLocked ? "Unlock" : "Lock in place", hint: keys("⇧⌘L"), onSelect: () => this.lock() },
      { label: "Duplicate", hint: keys("⌘D"), disabled: allLocked, onSelect: () => this.tools.duplicate() },
      { label: "Bring to the front", hint: "]", onSelect: () => this.order(true) },
      { label: "Send to the back", hint: "[", onSelect: () => this.order(false) },
      chosen.length > 1 ? { label: "Group", hint: keys("⌘G"), onSelect: () => this.group(true) } : null,
      chosen.some((e) => e.group) ? { label: "Ungroup", hint: keys("⇧⌘G"), onSelect: () => this.group(false) } : null,
      chosen.some((e) => e.votes)
        ? { label: "Clear the votes", onSelect: () => model.edit(() => chosen.filter((e) => !e.locked).forEach((e) => delete e.votes)) }
        : null,
      {
        label: "Pin a note here…",
        onSelect: () => {
          const u = union(chosen.map((e) => box(e, model.find)));
          this.pinNote({ x: u.x + u.w, y: u.y }, chosen[0]);
        },
      },
      { label: "Zoom to it", hint: "⇧2", onSelect: () => this.tools.zoomToSelection() },
      { separator: true },
      { label: "Delete", hint: "⌫", danger: true, disabled: allLocked, onSelect: () => model.removeSelected() },
    ]);
  }

  contextMenu(event, at, under) {
    const anchor = { getBoundingClientRect: () => new DOMRect(event.clientX, event.clientY, 0, 0) };
    if (under) return this.moreMenu(anchor);
    if (!this.model.owner) return;
    menu(anchor, [
      { label: "Select everything", hint: keys("⌘A"), onSelect: () => this.model.select(this.model.elements.map((e) => e.id)) },
      { label: "Fit the board", hint: "⇧1", onSelect: () => this.tools.fit() },
      { label: "Pin a note here…", onSelect: () => this.pinNote(at, null) },
      { label: "Templates…", onSelect: () => this.templates() },
    ]);
  }

  // ---- Pinned notes ----

  pinNote(at, about) {
    const model = this.model;
    const text = h("textarea", { class: "input", rows: 3, placeholder: "What should be said, changed or looked at?" });
    const send = h("input", { type: "checkbox", checked: true });
    let opened = null;
    const pin = () => {
      const words = text.value.trim();
      opened.close();
      if (!words) return;
      const note = {
        id: model.newId("c"),
        type: "comment",
        x: Math.round(at.x),
        y: Math.round(at.y),
        text: words,
        by: (window.artifact && window.artifact.me && window.artifact.me.name) || "You",
        at: new Date().toISOString(),
        replies: [],
      };
      if (about) note.on = about.id;
      model.add([note]);
      if (send.checked) {
        this.ask(note);
        toast("Sent to the agent.");
      }
    };
    text.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) pin();
    });
    const p = this.view.toPage(at);
    const r = this.view.canvas.getBoundingClientRect();
    const anchor = { getBoundingClientRect: () => new DOMRect(r.left + p.x, r.top + p.y, 0, 0) };
    opened = popover(
      anchor,
      h(
        "div",
        { class: "pin-box" },
        about ? h("div", { class: "pin-about" }, "About " + labelOf(about)) : null,
        text,
        h("label", { class: "check" }, send, " Send to the agent"),
        button({ label: "Pin it", kind: "primary", onClick: pin }),
      ),
    );
    text.focus();
  }

  ask(note) {
    const model = this.model;
    const about = note.on ? model.byId(note.on) : null;
    const replies = Array.isArray(note.replies) ? note.replies : [];
    model.tell({
      ask: {
        id: note.id,
        text: replies.length ? replies[replies.length - 1].text : note.text,
        on: about ? about.id : null,
        about: about ? [about.type, about.id, labelOf(about)].join(" ") : `the spot (${note.x}, ${note.y})`,
      },
    });
  }

  openThread(note) {
    const model = this.model;
    const entries = [{ by: note.by, text: note.text, at: note.at }, ...(note.replies || [])];
    const when = (at) => (at ? new Date(at).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" }) : "");
    const thread = h(
      "div",
      { class: "thread" },
      entries.map((r) => h("div", { class: "reply" }, h("strong", null, r.by || "Someone"), " ", h("span", { class: "muted" }, when(r.at)), h("p", null, r.text || ""))),
    );
    const actions = [];
    let opened = null;
    if (model.owner) {
      const reply = h("textarea", { class: "input", rows: 2, placeholder: "Reply" });
      thread.append(reply);
      const addReply = () => {
        const text = reply.value.trim();
        if (!text) return false;
        model.edit(() => {
          const e = model.byId(note.id);
          if (!Array.isArray(e.replies)) e.replies = [];
          e.replies.push({ by: (window.artifact && window.artifact.me && window.artifact.me.name) || "You", text, at: new Date().toISOString() });
        });
        return true;
      };
      actions.push(
        button({
          label: note.resolved === true ? "Open it again" : "Done: resolve it",
          onClick: () => {
            model.edit(() => {
              const e = model.byId(note.id);
              if (e.resolved === true) delete e.resolved;
              else e.resolved = true;
            });
            opened.close();
          },
        }),
        button({ label: "Delete the note", kind: "danger", onClick: () => (model.edit(() => model.remove([note.id])), opened.close()) }),
        button({ label: "To the agent", onClick: () => (addReply(), this.ask(model.byId(note.id)), toast("Sent to the agent."), opened.close()) }),
        button({ label: "Reply", kind: "primary", onClick: () => addReply() && opened.close() }),
      );
    }
    opened = dialog({ title: "A note on the board", content: thread, actions });
  }
}

// A sticker's tooltip: the first of the words it is found by.
function stickerName(emoji) {
  const found = STICKERS.find(([e]) => e === emoji);
  return found ? found[1].split(" ")[0] : emoji;
}

function labelOf(e) {
  const words = String(e.text || e.title || e.emoji || "").split("\n")[0].slice(0, 40);
  return words ? "“" + words + "”" : "the " + e.type;
}

function swatch(colour, name, onClick) {
  const b = h("button", { class: "swatch", type: "button", title: name, onClick });
  b.style.background = colour;
  return b;
}

function shapeButton(name, label, onClick) {
  const b = h("button", { class: "btn btn-icon shape-choice", type: "button", title: label, onClick });
  b.innerHTML = `<svg width="22" height="16" viewBox="-1 -1 24 18"><path d="${outline(name, 22, 16)}" fill="none" stroke="currentColor" stroke-width="1.4"/></svg>`;
  return b;
}

// Through the copy event, which the embedded view passes to the system.
export function copyText(text) {
  const put = (event) => {
    event.clipboardData.setData("text/plain", text);
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  document.addEventListener("copy", put, { capture: true, once: true });
  document.execCommand("copy");
  document.removeEventListener("copy", put, { capture: true });
}

export { icon };
