// Presenting from the editor: the shown slides one at a time over the whole
// window, stepped with the keys, the audience's pages following.

import { Show, frameFor, mountSlide, fitFrame } from "./core.js";

export class Presenter {
  constructor({ look, deck, textOf, at, onEnd }) {
    this.look = look;
    this.textOf = textOf;
    this.onEnd = onEnd || (() => {});
    this.show = new Show(deck);
    this.show.go(at || 0);
    this.root = document.createElement("div");
    this.root.className = "deck-present";
    this.root.id = "deck-present";
    this.root.tabIndex = 0;
    const { frame, host } = frameFor();
    this.frame = frame;
    this.host = host;
    this.counter = document.createElement("div");
    this.counter.className = "deck-present-count";
    this.root.append(frame, this.counter);
    this.keys = (e) => this.key(e);
    this.sized = () => this.draw();
  }

  start() {
    document.body.appendChild(this.root);
    document.addEventListener("keydown", this.keys, true);
    window.addEventListener("resize", this.sized);
    if (this.root.requestFullscreen) this.root.requestFullscreen().catch(() => {});
    this.root.focus();
    this.draw();
  }

  end() {
    document.removeEventListener("keydown", this.keys, true);
    window.removeEventListener("resize", this.sized);
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    this.root.remove();
    // A full-screen request still on its way may put the root back.
    document.addEventListener("fullscreenchange", () => this.root.remove(), { once: true });
    this.tellRoom(false);
    this.onEnd(this.show.at);
  }

  key(e) {
    const next = ["ArrowRight", "ArrowDown", "PageDown", " ", "Enter"].includes(e.key);
    const back = ["ArrowLeft", "ArrowUp", "PageUp", "Backspace"].includes(e.key);
    if (e.key === "Escape") this.end();
    else if (next) this.show.next() && this.draw();
    else if (back) this.show.previous() && this.draw();
    else if (e.key === "Home") this.show.go(0) && this.draw();
    else if (e.key === "End") this.show.go(this.show.shown.length - 1) && this.draw();
    else return;
    e.preventDefault();
    e.stopImmediatePropagation();
  }

  draw() {
    const slide = this.show.slide;
    const size = this.show.deck.size;
    mountSlide(this.host, slide ? this.textOf(slide.file) : null, size, this.look);
    fitFrame(this.frame, size, { width: window.innerWidth, height: window.innerHeight });
    const into = this.show.transitionInto(slide);
    if (into && this.frame.animate)
      this.frame.animate(into === "slide" ? [{ transform: "translateX(6%)", opacity: 0 }, { transform: "none", opacity: 1 }] : [{ opacity: 0 }, { opacity: 1 }], { duration: 260 });
    this.counter.textContent = this.show.shown.length ? this.show.at + 1 + " / " + this.show.shown.length : "";
    this.tellRoom(true);
  }

  tellRoom(presenting) {
    const room = window.artifact && window.artifact.room;
    if (room && room.canSend) room.send({ deck: { presenting, at: this.show.at } }).catch(() => {});
  }
}
