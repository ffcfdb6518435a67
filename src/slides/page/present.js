// Presenting from the editor: the slides filling the page, or the
// presenter's view with the next slide, the notes and the time. Everyone on
// the deck's page is told where the presenter is.

import { Show, frameFor, fitFrame, mountSlide, onResize } from "./core.js";
import { button, h } from "/_artifact/kit/ui.js";
import { state, on, tell } from "./store.js";

function shownSlides() {
  return state.deck.slides
    .map((s, index) => ({ html: s.file in state.files ? state.files[s.file].text : null, transition: s.transition || "", file: s.file, notes: s.notes || "", index, skip: s.skip }))
    .filter((s) => !s.skip);
}

function roomSend(deck) {
  const room = window.artifact && window.artifact.room;
  if (room) room.send({ deck }).catch(() => {});
}

// Answers the presenting session, or nothing when the deck has no slides.
export function present({ look, notes = false, from = 0, onEnd }) {
  let slides = shownSlides();
  if (!slides.length) return null;
  let at = slides.findIndex((s) => s.index >= from);
  if (at < 0) at = 0;
  const stage = h("div", { class: notes ? "presenter-now" : "show-stage", id: "deck-show" });
  const count = h("span", { class: "tray-count" });
  const controls = [
    button({ icon: "left", title: "Back", onClick: () => show.previous() }),
    count,
    button({ icon: "right", title: "Next", onClick: () => show.next() }),
    button({ label: "End", title: "End presenting (Esc)", onClick: () => end() }),
  ];
  for (const c of controls) c.setAttribute("data-show-control", "");
  let view;
  let clock = null;
  let clockTimer = 0;
  const nextBox = frameFor();
  const notesBox = h("div", { class: "presenter-notes" });
  const nextWrap = h("div", { class: "presenter-next" }, h("span", { class: "presenter-label" }, "Next"), nextBox.frame);
  if (notes) {
    clock = h("span", { class: "presenter-clock" }, "0:00");
    const started = Date.now();
    clockTimer = setInterval(() => {
      const s = Math.floor((Date.now() - started) / 1000);
      clock.textContent = Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
    }, 1000);
    view = h(
      "div",
      { class: "presenter", id: "deck-presenter" },
      h("div", { class: "presenter-bar" }, clock, h("span", { class: "tray-space" }), ...controls),
      stage,
      h("div", { class: "presenter-side" }, nextWrap, notesBox),
    );
  } else {
    stage.appendChild(h("div", { class: "bar show-hud" }, ...controls));
    view = stage;
  }
  document.body.appendChild(view);
  const show = new Show(stage, {
    size: state.deck.size,
    look,
    slides,
    at,
    transition: state.deck.transition || "none",
    onChange: (place) => {
      roomSend({ at: slides[place].file });
      drawSide();
    },
    onExit: () => end(),
  });
  function drawSide() {
    count.textContent = show.at + 1 + " / " + slides.length;
    if (!notes) return;
    const next = slides[show.at + 1];
    nextWrap.hidden = !next;
    if (next) {
      mountSlide(nextBox.host, next.html, state.deck.size, look);
      fitNext();
    }
    notesBox.textContent = slides[show.at].notes || "No notes for this slide.";
  }
  // The preview follows its box, which the grid sizes only once the page
  // is laid out: fitted to an earlier size it stood small in a corner.
  function fitNext() {
    const r = nextWrap.getBoundingClientRect();
    if (!nextWrap.hidden && r.width > 0 && r.height > 0) fitFrame(nextBox.frame, state.deck.size, { width: r.width, height: r.height });
  }
  const nextSizes = notes ? onResize(nextWrap, fitNext) : null;
  const stopFollowing = on("deck", () => {
    slides = shownSlides();
    if (!slides.length) end();
    else {
      show.update(slides);
      drawSide();
    }
  });
  // The audience's window opens after this: it is told where to begin, and
  // whoever comes into the room later hears the place again.
  tell({ present: notes ? "notes" : "full", at: slides[show.at].file });
  const room = window.artifact && window.artifact.room;
  const stopGreeting = room ? room.on("people", () => roomSend({ presenting: true, at: slides[show.at].file })) : null;
  if (!notes && !(window.DECK && window.DECK.embedded) && view.requestFullscreen) view.requestFullscreen().catch(() => {});
  roomSend({ presenting: true, at: slides[show.at].file });
  requestAnimationFrame(drawSide);
  let ended = false;
  function end() {
    if (ended) return;
    ended = true;
    stopFollowing();
    if (nextSizes) nextSizes.disconnect();
    if (stopGreeting) stopGreeting();
    clearInterval(clockTimer);
    const last = slides[show.at];
    show.close();
    view.remove();
    roomSend({ presenting: false });
    tell({ present: false });
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    if (onEnd) onEnd(last ? last.index : from);
  }
  return { show, end, get ended() {
    return ended;
  } };
}
