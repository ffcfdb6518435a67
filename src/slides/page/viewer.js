// The viewer: the deck read-only, a slide at a time, for guests, the
// audience's screen and previews. It follows the deck as it changes and,
// on the audience's screen, the presenter.

import { Look, Show, fetchText, fitFrame, frameFor, mountSlide, parseDeck } from "./core.js";

const app = document.getElementById("app");
const look = new Look();
const audience = new URLSearchParams(location.search).has("audience");
let files = {};
let version = 0;
let show = new Show(parseDeck(""));

app.innerHTML = `
  <div class="deck-viewer${audience ? " audience" : ""}" id="deck-viewer">
    <main class="deck-view-stage" id="deck-view-stage"></main>
    <footer class="deck-view-bar">
      <button class="deck-button" id="deck-view-back" title="Previous slide">‹</button>
      <span class="deck-view-count" id="deck-view-count"></span>
      <button class="deck-button" id="deck-view-next" title="Next slide">›</button>
    </footer>
  </div>`;
const stage = document.getElementById("deck-view-stage");
const { frame, host } = frameFor();
stage.appendChild(frame);

function draw() {
  const slide = show.slide;
  mountSlide(host, slide ? (slide.file in files ? files[slide.file] : null) : null, show.deck.size, look);
  const r = stage.getBoundingClientRect();
  fitFrame(frame, show.deck.size, { width: r.width, height: r.height }, audience ? 0 : 16);
  document.getElementById("deck-view-count").textContent = show.shown.length ? show.at + 1 + " / " + show.shown.length : "No slides yet";
}

async function read() {
  const r = await fetch("/_artifact/slides/deck", { cache: "no-store" });
  if (!r.ok) return;
  const body = await r.json();
  version = body.version;
  files = {};
  for (const [path, file] of Object.entries(body.files || {})) files[path] = file.text;
  look.set(files["deck.css"] || "");
  show.set(parseDeck(files["deck.json"]));
  draw();
}

document.addEventListener("keydown", (e) => {
  if (["ArrowRight", "ArrowDown", "PageDown", " "].includes(e.key)) show.next() && draw();
  else if (["ArrowLeft", "ArrowUp", "PageUp"].includes(e.key)) show.previous() && draw();
  else if (e.key === "Home") show.go(0) && draw();
  else if (e.key === "End") show.go(show.shown.length - 1) && draw();
  else return;
  e.preventDefault();
});
document.getElementById("deck-view-back").addEventListener("click", () => show.previous() && draw());
document.getElementById("deck-view-next").addEventListener("click", () => show.next() && draw());
window.addEventListener("resize", draw);

window.deckViewer = {
  get at() {
    return show.at;
  },
  get version() {
    return version;
  },
  get host() {
    return host;
  },
};

(async () => {
  look.setBase(await fetchText("/_artifact/slides/app/slide.css"));
  const kind = window.artifact && window.artifact.kind;
  if (kind) {
    kind.on("deck", (event) => {
      if (!event || event.version > version) read();
    });
    kind.on("chrome", (event) => {
      const style = document.getElementById("chrome");
      if (style && event && typeof event.css === "string") style.textContent = ":root {\n" + event.css + "\n}";
    });
  }
  const room = window.artifact && window.artifact.room;
  if (room && audience)
    room.on("message", (m) => {
      const told = m && (m.data || m);
      if (told && told.deck && typeof told.deck.at === "number") show.go(told.deck.at) && draw();
    });
  await read();
  document.documentElement.dataset.ready = "1";
})();
