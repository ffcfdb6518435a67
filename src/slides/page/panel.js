// The side panel: the slide's speaker notes and whether it is shown, and the
// deck's look.

import { deckText } from "./core.js";
import { state, write } from "./store.js";

export class Panel {
  constructor(root, { file, number, kit }) {
    this.root = root;
    this.file = file;
    this.number = number;
    this.kit = kit;
    root.innerHTML = `
      <label class="deck-panel-label" for="deck-notes">Speaker notes</label>
      <textarea id="deck-notes" class="deck-notes" rows="6" placeholder="What the presenter says"></textarea>
      <label class="deck-check"><input type="checkbox" id="deck-skip"> Leave out when presenting</label>
      <label class="deck-panel-label" for="deck-look">Look</label>
      <select id="deck-look" class="deck-look"></select>`;
    this.notes = root.querySelector("#deck-notes");
    this.skip = root.querySelector("#deck-skip");
    this.look = root.querySelector("#deck-look");
    let timer = 0;
    this.notes.addEventListener("input", () => {
      clearTimeout(timer);
      timer = setTimeout(() => this.change((s) => (s.notes = this.notes.value), "Changed the notes of slide "), 400);
    });
    this.skip.addEventListener("change", () =>
      this.change((s) => (s.skip = this.skip.checked), this.skip.checked ? "Left out slide " : "Showed slide "),
    );
    this.look.addEventListener("change", () => {
      const look = (this.kit().looks || []).find((l) => l.id === this.look.value);
      if (look) write({ "deck.css": look.css }, "Changed the look to " + look.name);
    });
  }

  change(edit, label) {
    const deck = state.deck;
    const slide = deck.slides.find((s) => s.file === this.file());
    if (!slide) return;
    edit(slide);
    write({ "deck.json": deckText(deck) }, label + this.number());
  }

  draw() {
    const slide = state.deck.slides.find((s) => s.file === this.file());
    if (document.activeElement !== this.notes) this.notes.value = (slide && slide.notes) || "";
    this.skip.checked = !!(slide && slide.skip);
    const css = state.files["deck.css"] || "";
    const looks = this.kit().looks || [];
    const current = looks.find((l) => css.includes("look (" + l.name + ")"));
    this.look.replaceChildren(
      ...(current ? [] : [new Option("The deck's own", "")]),
      ...looks.map((l) => new Option(l.name, l.id)),
    );
    this.look.value = current ? current.id : "";
  }
}
