// Comments pinned to the stage's slide or to one element of it.

import { state, comment, on } from "./store.js";

export class Comments {
  constructor(root, { file, selection }) {
    this.root = root;
    this.file = file;
    this.selection = selection;
    root.innerHTML = `
      <div class="deck-panel-label">Comments</div>
      <div class="deck-comment-list" id="deck-comment-list"></div>
      <textarea id="deck-comment-text" class="deck-notes" rows="3" placeholder="Comment on this slide"></textarea>
      <label class="deck-check"><input type="checkbox" id="deck-comment-agent"> Send to the agent</label>
      <button class="deck-button" id="deck-comment-add">Comment</button>
      <div class="deck-error" id="deck-comment-error" hidden></div>`;
    this.list = root.querySelector("#deck-comment-list");
    this.text = root.querySelector("#deck-comment-text");
    this.agent = root.querySelector("#deck-comment-agent");
    this.error = root.querySelector("#deck-comment-error");
    root.querySelector("#deck-comment-add").addEventListener("click", () => this.add());
    on("comments", () => this.draw());
  }

  async run(op) {
    this.error.hidden = true;
    try {
      await comment(op);
    } catch (e) {
      this.error.textContent = e.message;
      this.error.hidden = false;
    }
  }

  add() {
    const picked = this.selection() || {};
    this.run({ op: "add", file: this.file(), element: picked.id || "", label: picked.label || "", text: this.text.value, agent: this.agent.checked }).then(() => {
      if (this.error.hidden) this.text.value = "";
    });
  }

  draw() {
    const here = state.comments.filter((c) => c.file === this.file());
    this.list.replaceChildren(
      ...here.map((c) => {
        const item = document.createElement("div");
        item.className = "deck-comment" + (c.resolved ? " resolved" : "");
        item.id = "deck-comment-" + c.id;
        const head = document.createElement("div");
        head.className = "deck-comment-head";
        head.textContent = c.author + (c.label ? " on " + c.label : "");
        const body = document.createElement("div");
        body.textContent = c.text;
        const replies = (c.replies || []).map((r) => {
          const line = document.createElement("div");
          line.className = "deck-reply";
          line.textContent = r.author + ": " + r.text;
          return line;
        });
        const resolve = document.createElement("button");
        resolve.className = "deck-link";
        resolve.textContent = c.resolved ? "Reopen" : "Resolve";
        resolve.addEventListener("click", () => this.run({ op: "resolve", id: c.id, resolved: !c.resolved }));
        const remove = document.createElement("button");
        remove.className = "deck-link";
        remove.textContent = "Delete";
        remove.addEventListener("click", () => this.run({ op: "delete", id: c.id }));
        item.append(head, body, ...replies, resolve, remove);
        return item;
      }),
    );
  }
}
