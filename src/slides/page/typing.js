// Typing on a text thing of the stage's slide.

import { dress } from "./core.js";

// Methods of the editing layer (edit.js), which takes them in.
export class Typing {
  // ---- Typing ----

  isTyping() {
    return !!this.typing;
  }

  startTyping(el, { within, fresh } = {}) {
    this.stopTyping();
    if (within) {
      if (this.selected !== within) this.select(within);
    } else if (this.selected !== el) this.select(el);
    this.typing = el;
    this.typingFresh = !!fresh;
    el.setAttribute("contenteditable", "true");
    el.setAttribute("spellcheck", "false");
    el.focus({ preventScroll: true });
    const root = el.getRootNode();
    const sel = root.getSelection ? root.getSelection() : document.getSelection();
    if (sel) {
      sel.removeAllRanges();
      const range = document.createRange();
      range.selectNodeContents(el);
      sel.addRange(range);
    }
    this.typingKeys = (e) => this.typingKey(e, within);
    this.typingInput = () => {
      clearTimeout(this.typeTimer);
      // The program hears the words it is saved with, so what it tells
      // of the selection is not the words from before the pause.
      this.typeTimer = setTimeout(() => {
        this.env.commit("Edited text on slide " + this.number());
        this.tellSelection();
      }, 450);
      this.refresh();
    };
    this.typingBlur = () =>
      setTimeout(() => {
        const active = el.getRootNode().activeElement || document.activeElement;
        if (this.typing === el && active !== el && !el.contains(active)) this.stopTyping();
      });
    this.typingPaste = (e) => {
      e.preventDefault();
      e.stopPropagation();
      const text = (e.clipboardData && e.clipboardData.getData("text/plain")) || "";
      const lines = text.split(/\r?\n/);
      lines.forEach((line, i) => {
        if (i) document.execCommand("insertLineBreak");
        if (line) document.execCommand("insertText", false, line);
      });
    };
    el.addEventListener("keydown", this.typingKeys);
    el.addEventListener("input", this.typingInput);
    el.addEventListener("blur", this.typingBlur);
    el.addEventListener("paste", this.typingPaste);
    this.buildBar();
    this.refresh();
  }

  typingKey(e, within) {
    e.stopPropagation();
    if (e.key === "Escape") {
      e.preventDefault();
      this.stopTyping();
    } else if (e.key === "Tab" && within) {
      e.preventDefault();
      const cells = [...within.querySelectorAll("td, th")];
      const next = cells[cells.indexOf(this.typing) + (e.shiftKey ? -1 : 1)];
      if (next) this.startTyping(next, { within });
      else this.stopTyping();
    } else if (e.key === "Enter" && !e.shiftKey) {
      if (within) {
        e.preventDefault();
        this.stopTyping();
      } else if (!this.typing.closest("li, pre")) {
        e.preventDefault();
        document.execCommand("insertLineBreak");
      }
    }
  }

  stopTyping() {
    const el = this.typing;
    if (!el) return;
    clearTimeout(this.typeTimer);
    this.typing = null;
    el.removeEventListener("keydown", this.typingKeys);
    el.removeEventListener("input", this.typingInput);
    el.removeEventListener("blur", this.typingBlur);
    el.removeEventListener("paste", this.typingPaste);
    el.removeAttribute("contenteditable");
    el.removeAttribute("spellcheck");
    const root = el.getRootNode();
    const sel = root.getSelection ? root.getSelection() : document.getSelection();
    if (sel) sel.removeAllRanges();
    if (this.typingFresh && !el.textContent.trim()) {
      el.remove();
      this.selected = null;
    }
    this.typingFresh = false;
    dress(this.slide);
    this.env.commit("Edited text on slide " + this.number());
    this.buildBar();
    this.refresh();
    this.tellSelection();
  }
}
