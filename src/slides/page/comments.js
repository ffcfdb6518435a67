// Comments in the editor: pins on the slide, threads at the pins, and the
// choice to send a comment to the agent.

import { button, h, icon, menu, popover, toast } from "/_artifact/kit/ui.js";
import * as store from "./store.js";
import { state } from "./store.js";

export function when(seconds, now = Date.now() / 1000) {
  const ago = now - seconds;
  if (ago < 90) return "now";
  if (ago < 3600) return Math.round(ago / 60) + " min ago";
  if (ago < 86400) return Math.round(ago / 3600) + " h ago";
  return new Date(seconds * 1000).toLocaleDateString(undefined, { day: "numeric", month: "short" });
}

function agentChoice() {
  try {
    return localStorage.getItem("deck.comment-agent") !== "off";
  } catch (e) {
    return true;
  }
}

export class Comments {
  constructor(env) {
    this.env = env; // { marks, frame, editing, view, commit, number, file }
    this.mode = false;
    this.hovered = null;
    this.showResolved = false;
    env.frame.addEventListener(
      "pointerdown",
      (e) => {
        if (!this.mode || e.button !== 0) return;
        e.preventDefault();
        e.stopImmediatePropagation();
        this.compose(env.editing.blockAt(e));
      },
      true,
    );
    env.frame.addEventListener("pointermove", (e) => {
      if (!this.mode) return;
      this.hovered = env.editing.blockAt(e);
      this.place();
    });
  }

  setMode(on) {
    this.mode = on;
    this.env.frame.classList.toggle("commenting", on);
    this.hovered = null;
    this.place();
  }

  refresh() {
    this.place();
  }

  place() {
    const marks = this.env.marks;
    for (const old of marks.querySelectorAll(".pin, .outline.comment")) old.remove();
    const slide = this.env.editing.slide;
    if (this.env.view.mode !== "single" || !slide) return;
    const origin = marks.getBoundingClientRect();
    if (this.mode && this.hovered && this.hovered.isConnected) {
      const r = this.hovered.getBoundingClientRect();
      marks.appendChild(h("div", { class: "outline comment", style: { left: r.left - origin.left + "px", top: r.top - origin.top + "px", width: r.width + "px", height: r.height + "px" } }));
    }
    const box = slide.getBoundingClientRect();
    let free = 0;
    state.comments
      .filter((c) => c.file === this.env.file())
      .forEach((c, i) => {
        if (c.resolved && !this.showResolved) return;
        const el = c.element ? slide.querySelector(`[data-id="${CSS.escape(c.element)}"]`) : null;
        let x;
        let y;
        if (el) {
          const r = el.getBoundingClientRect();
          x = r.right;
          y = r.top;
        } else {
          x = box.right - 16;
          y = box.top + 18 + 30 * free++;
        }
        const pin = h("button", { class: "pin" + (c.resolved ? " resolved" : ""), type: "button", title: c.text, "aria-label": "Comment " + (i + 1) + ": " + c.text, id: "deck-pin-" + c.id, style: { left: x - origin.left + "px", top: y - origin.top + "px" } }, String(i + 1));
        pin.addEventListener("pointerdown", (e) => e.stopPropagation());
        pin.addEventListener("click", () => this.open(c.id, pin));
        marks.appendChild(pin);
      });
  }

  writer(placeholder, post) {
    const area = h("textarea", { class: "input", rows: 3, placeholder, style: { width: "100%" } });
    const agent = h("input", { type: "checkbox", checked: agentChoice() });
    const send = () => {
      const text = area.value.trim();
      if (!text) return;
      try {
        localStorage.setItem("deck.comment-agent", agent.checked ? "on" : "off");
      } catch (e) {}
      post(text, agent.checked);
    };
    area.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter" && !e.shiftKey) {
        e.preventDefault();
        send();
      }
    });
    const el = h("div", { class: "writer" }, area, h("div", { class: "writer-foot" }, h("label", { class: "check" }, agent, " Send to the agent"), button({ label: "Post", kind: "primary", onClick: send })));
    return { el, area };
  }

  compose(el) {
    const slide = this.env.editing.slide;
    if (!slide) return;
    const n = this.env.number();
    const about = "Slide " + n + (el ? " · " + this.env.editing.label(el) : "");
    const { el: w, area } = this.writer("What should change here?", async (text, agent) => {
      pop.close();
      let element = "";
      let label = "";
      if (el) {
        element = this.env.editing.idOf(el);
        label = this.env.editing.label(el);
        this.env.commit("");
      }
      try {
        await store.comment({ op: "add", file: this.env.file(), element, label, text, agent });
      } catch (e) {
        toast(e.message, { kind: "error", stay: 7000 });
      }
    });
    const pop = popover(el || this.env.frame, h("div", { class: "thread" }, h("div", { class: "thread-about" }, about), w), { place: el ? "right" : "below" });
    area.focus();
  }

  open(id, anchor) {
    const c = state.comments.find((x) => x.id === id);
    if (!c) return;
    const run = async (op) => {
      pop.close();
      try {
        await store.comment(op);
      } catch (e) {
        toast(e.message, { kind: "error", stay: 7000 });
      }
    };
    const entries = [c, ...(c.replies || [])].map((r) => h("div", { class: "thread-entry" }, h("div", {}, h("b", {}, r.author), " ", h("span", { class: "thread-when" }, when(r.at))), h("div", { class: "thread-text" }, r.text)));
    const more = button({ icon: "more", title: "More", onClick: (e, b) => menu(b, [{ label: "Delete comment", icon: "trash", danger: true, onSelect: () => run({ op: "delete", id }) }], { keep: true }) });
    const head = h(
      "div",
      { class: "thread-head" },
      h("span", { class: "thread-about" }, c.label || "Slide " + this.env.number()),
      button({ icon: "check", title: c.resolved ? "Open it again" : "Resolve", pressed: !!c.resolved, onClick: () => run({ op: "resolve", id, resolved: !c.resolved }) }),
      more,
    );
    const reply = c.resolved ? null : this.writer("Reply…", (text, agent) => run({ op: "reply", id, text, agent })).el;
    const pop = popover(anchor, h("div", { class: "thread" }, head, ...entries, reply), { place: "right" });
  }

  list(anchor) {
    const sorted = state.comments.slice().sort((a, b) => (a.resolved !== b.resolved ? (a.resolved ? 1 : -1) : b.at - a.at));
    const open = state.comments.filter((c) => !c.resolved).length;
    const toggle = h("input", { type: "checkbox", checked: this.showResolved });
    toggle.addEventListener("change", () => {
      this.showResolved = toggle.checked;
      this.place();
    });
    const rows = sorted.map((c) => {
      const at = state.deck.slides.findIndex((s) => s.file === c.file);
      const where = (at >= 0 ? "Slide " + (at + 1) : "A slide that is gone") + (c.label ? " · " + c.label : "");
      const replies = (c.replies || []).length;
      const meta = [c.author, when(c.at), replies ? (replies === 1 ? "1 reply" : replies + " replies") : "", c.resolved ? "resolved" : ""].filter(Boolean).join(" · ");
      const row = h("button", { class: "comment-row" + (c.resolved ? " resolved" : ""), type: "button" }, h("div", { class: "comment-where" }, where), h("div", {}, c.text), h("div", { class: "comment-meta" }, meta));
      row.addEventListener("click", () => {
        pop.close();
        if (at < 0) return;
        store.go(at);
        requestAnimationFrame(() => {
          if (c.resolved) this.showResolved = true;
          this.place();
          const pin = document.getElementById("deck-pin-" + c.id);
          if (pin) this.open(c.id, pin);
        });
      });
      return row;
    });
    const pop = popover(
      anchor,
      h(
        "div",
        { class: "comment-list", style: { width: "320px" } },
        h("div", { class: "comment-list-head" }, h("span", {}, open ? open + " open" : "No comments yet"), h("label", { class: "check" }, toggle, " Show resolved on the slide")),
        ...(rows.length ? rows : [h("p", { class: "muted" }, "Press the comment button, then click what the comment is about.")]),
      ),
      { place: "end" },
    );
  }

  start(el) {
    this.compose(el);
  }
}
