// The controls around the board: the tools down the left edge, the bar on
// top, the bar over the selection, the zoom corner, the menus, and the
// notes people pin to the board.

import { button, dialog, h, icon, keys, menu, popover, toast } from "/_artifact/kit/ui.js";
import { COLOUR_NAMES, SHAPES, SIZE_NAMES, box, outline, soft, strong, union } from "./shapes.js";
import { TEMPLATES, findStickers, outlineText, sendPicture, boardPicture, templateElements } from "./extras.js";

const TOOLS = [
  ["select", "cursor", "Select (V)"],
  ["hand", "hand", "Move around (H)"],
  ["sticky", "sticky", "Note (S)"],
  ["text", "text", "Text (T)"],
  ["shape", "shapes", "Shape (R)"],
  ["line", "arrow", "Arrow (L)"],
  ["pen", "pen", "Pen (P)"],
  ["frame", "frame", "Section (F)"],
  ["table", "table", "Table"],
  ["sticker", "sticker", "Sticker (K)"],
  ["comment", "comment", "Pin a note (C)"],
  ["picture", "image", "Picture"],
];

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
    stage.append(this.left, this.selectionBar, this.corner, this.hint);
    this.buildTop();
    this.buildTools();
    this.buildCorner();
    model.on("tool", () => this.buildTools());
    model.on("history", () => this.buildTop());
    model.on("view", () => this.buildCorner());
    for (const event of ["selection", "editing", "board", "marks"]) model.on(event, () => this.placeSelectionBar());
    model.on("board", () => this.showHint());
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
    if (model.config.owner) {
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
        button({ icon: "pen", title: "Pen", onClick: pick(() => model.setTool("pen")) }),
        button({ icon: "marker", title: "Highlighter", onClick: pick(() => model.setTool("marker")) }),
        button({ icon: "eraser", title: "Eraser", onClick: pick(() => model.setTool("eraser")) }),
      );
      for (const c of ["ink", ...COLOUR_NAMES])
        grid.append(
          swatch(strong(c), c, pick(() => {
            model.last.pen = c;
            model.last.marker = c === "ink" ? "yellow" : c;
            model.setTool(model.tool === "marker" ? "marker" : "pen");
          })),
        );
      for (const w of [2, 3, 6, 10]) grid.append(button({ label: String(w), title: w + " points", onClick: pick(() => (model.last.width = w)) }));
    }
    if (tool === "line")
      for (const [route, label] of [["curve", "Curved"], ["straight", "Straight"], ["elbow", "Right angles"]])
        grid.append(button({ label, onClick: pick(() => ((model.last.route = route), model.setTool("line"))) }));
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
        grid.append(h("button", { class: "btn sticker-choice", type: "button", onClick: () => (opened.close(), onPick(emoji)) }, emoji));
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
              const b = union(made.map((e) => box(e)));
              const all = union(model.elements.filter((e) => model.drawable(e)).map((e) => box(e, model.find)));
              const m = this.tools.middle();
              const dx = all ? all.x + all.w + 160 - b.x : m.x - (b.x + b.w / 2);
              const dy = all ? all.y - b.y : m.y - (b.y + b.h / 2);
              for (const e of made) (e.x += Math.round(dx)), (e.y += Math.round(dy));
              model.add(made);
              this.tools.show(union(made.map((e) => box(e))));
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
    bar.hidden = !model.owner || !chosen.length || !!model.editing || !!this.tools?.gesture;
    if (bar.hidden) return;
    bar.textContent = "";
    const allLocked = chosen.every((e) => e.locked);
    const change = (fn, kind) => model.edit(() => chosen.filter((e) => !e.locked).forEach(fn), kind);
    if (!allLocked) {
      const soft_ = chosen.filter((e) => ["sticky", "shape", "frame"].includes(e.type));
      if (soft_.length) {
        const withNone = soft_.some((e) => e.type === "shape");
        const colours = withNone ? [...COLOUR_NAMES, "none"] : COLOUR_NAMES;
        bar.append(
          button({
            icon: "sliders",
            title: "Colour",
            onClick: (event, el) =>
              popover(
                el,
                h(
                  "div",
                  { class: "choices" },
                  colours.map((c) =>
                    swatch(c === "none" ? "transparent" : soft(c), c, () =>
                      change((e) => {
                        if (e.type === "shape") (e.fill = c), (model.last.fill = c);
                        else if (c !== "none") e.color = c;
                      }),
                    ),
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
            onClick: (event, el) =>
              popover(el, h("div", { class: "choices" }, ["ink", ...COLOUR_NAMES].map((c) => swatch(strong(c), c, () => change((e) => (e.color = c)))))),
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
              model.edit(() => worded.filter((e) => !e.locked).forEach((e) => (all ? delete e[key] : (e[key] = true))));
            },
          });
        bar.append(
          button({
            label: "Aa",
            title: "Text size",
            onClick: (event, el) =>
              menu(el, Object.entries(SIZE_NAMES).map(([size, label]) => ({ label, onSelect: () => change((e) => worded.includes(e) && (e.size = size)) }))),
          }),
          style("bold", "bold", "Bold"),
          style("italic", "italic", "Italic"),
          style("list", "list", "A list: each line a point"),
        );
      }
      if (chosen.length === 1 && chosen[0].type === "line") {
        const line = chosen[0];
        bar.append(
          button({
            label: "Ends",
            onClick: (event, el) =>
              menu(el, [
                ...[["none", "Plain"], ["arrow", "Arrow"], ["dot", "Dot"]].map(([v, l]) => ({ label: "Ends: " + l, checked: (line.end || "arrow") === v, onSelect: () => change((e) => (e.end = v)) })),
                { separator: true },
                ...[["curve", "Curved"], ["straight", "Straight"], ["elbow", "Right angles"]].map(([v, l]) => ({
                  label: l,
                  checked: (line.route || "straight") === v,
                  onSelect: () => change((e) => ((e.route = v), (model.last.route = v))),
                })),
              ]),
          }),
          button({ label: "Write on it", onClick: () => this.view.startTyping(line.id) }),
        );
      }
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
    }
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
