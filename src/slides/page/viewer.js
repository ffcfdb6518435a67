// The page for someone who looks at the deck: a guest through the shared
// link, the audience's window while the owner presents, or the owner beside
// a chat. It follows the deck as it changes and follows the presenter.

import { Look, Show, fetchText, fitFrame, frameFor, mountSlide, onResize, parseDeck, scaleFrame } from "./core.js";
import { button, h, icon } from "/_artifact/kit/ui.js";

const app = document.getElementById("app");
const asked = new URLSearchParams(location.search);
const audience = asked.has("audience");
const beside = !!(window.DECK && window.DECK.preview);
const look = new Look();
// `wanted`: the presenter's slide, kept until the deck is read to find it
// in; the audience's window opens on the slide the presenter began on.
const view = { deck: parseDeck(""), files: {}, version: 0, at: 0, following: false, tracking: true, show: null, showStage: null, loaded: false, wanted: audience ? asked.get("at") : null };

const shown = () =>
  view.deck.slides.filter((s) => !s.skip).map((s) => ({ html: s.file in view.files ? view.files[s.file] : null, transition: s.transition || "", file: s.file }));

app.classList.add("viewer");
const { frame, host } = frameFor();
const emptyView = h("div", { class: "empty", hidden: true }, h("h2", {}, "This deck has no slides yet"), beside ? h("p", {}, "They show here as the agent writes them.") : null);
const stage = h("div", { class: "stage", id: "deck-view-stage" }, frame, emptyView);
const count = h("span", { class: "tray-count", id: "deck-view-count" });
const nav = h("span", { class: "tray-nav" }, button({ icon: "left", title: "Back", onClick: () => go(view.at - 1, true) }), count, button({ icon: "right", title: "Next", onClick: () => go(view.at + 1, true) }));
const following = h("span", { class: "following", hidden: true }, icon("people", 16), "Following the presenter");
const action = beside
  ? button({ label: "Open in Slides", kind: "primary", onClick: () => tellApp({ open: true }) })
  : button({ icon: "present", label: "Present", kind: "primary", id: "deck-view-present", onClick: () => present() });
const strip = h("div", { class: "strip", role: "listbox", "aria-label": "Slides" });
const trayBar = h("div", { class: "tray-bar" }, nav, following, h("span", { class: "tray-space" }), action);
const tray = h("div", { class: "tray" }, trayBar, strip);
if (!audience) app.replaceChildren(stage, tray);

function tellApp(what) {
  const kind = window.artifact && window.artifact.kind;
  const opts = { method: "POST", body: JSON.stringify(what), headers: { "Content-Type": "application/json" } };
  (kind ? kind.call("/_artifact/slides/tell", opts) : fetch("/_artifact/slides/tell", opts)).catch((e) => console.error(e));
}

function draw() {
  document.title = view.deck.title || (window.DECK && window.DECK.title) || "Slides";
  if (audience) return;
  const slides = shown();
  emptyView.hidden = slides.length > 0;
  frame.hidden = !slides.length;
  if (slides.length) mountSlide(host, slides[view.at].html, view.deck.size, look);
  strip.replaceChildren(
    ...slides.map((s, i) => {
      const { frame: box, host: tileHost } = frameFor();
      box.classList.add("thumb");
      mountSlide(tileHost, s.html, view.deck.size, look);
      scaleFrame(box, view.deck.size, 70 / view.deck.size[1]);
      const tile = h("button", { class: "slide-tile" + (i === view.at ? " current" : ""), type: "button", "aria-label": "Slide " + (i + 1) }, box, h("span", { class: "tile-number" }, String(i + 1)));
      tile.addEventListener("click", () => go(i, true));
      return tile;
    }),
  );
  const current = strip.querySelector(".current");
  if (current && current.scrollIntoView) current.scrollIntoView({ block: "nearest", inline: "nearest" });
  count.textContent = slides.length ? view.at + 1 + " / " + slides.length : "";
  nav.hidden = slides.length < 2;
  following.hidden = !view.following;
  fit();
}

function fit() {
  if (audience || frame.hidden) return;
  const r = stage.getBoundingClientRect();
  fitFrame(frame, view.deck.size, { width: Math.max(1, r.width - 48), height: Math.max(1, r.height - 48) });
}

function go(place, own) {
  const slides = shown();
  const next = Math.max(0, Math.min(place, slides.length - 1));
  if (own) {
    view.following = false;
    view.tracking = next === slides.length - 1;
  }
  view.at = next;
  if (view.show) view.show.go(next, false);
  draw();
}

async function read(written = []) {
  const r = await fetch("/_artifact/slides/deck", { cache: "no-store" });
  if (!r.ok) throw new Error("The deck could not be read.");
  const body = await r.json();
  const before = shown()[view.at];
  view.version = body.version;
  view.loaded = true;
  view.files = {};
  for (const [path, file] of Object.entries(body.files || {})) view.files[path] = file.text;
  view.deck = parseDeck(view.files["deck.json"]);
  look.set(view.files["deck.css"] || "");
  const slides = shown();
  const same = before ? slides.findIndex((s) => s.file === before.file) : -1;
  view.at = same >= 0 ? same : Math.max(0, Math.min(view.at, slides.length - 1));
  if (view.wanted) {
    const wanted = slides.findIndex((s) => s.file === view.wanted);
    if (wanted >= 0) view.at = wanted;
    view.wanted = null;
  }
  if (beside && view.tracking && !view.show && written.length) {
    const last = slides.map((s, i) => [s, i]).filter(([s]) => written.includes(s.file)).pop();
    if (last) view.at = last[1];
  }
  draw();
  if (view.show) view.show.update(slides);
}

function present() {
  const slides = shown();
  if (view.show || !slides.length) return;
  const showStage = h("div", { class: "show-stage", id: "deck-show" });
  document.body.appendChild(showStage);
  view.showStage = showStage;
  view.show = new Show(showStage, {
    size: view.deck.size,
    look,
    slides,
    at: view.at,
    transition: view.deck.transition || "none",
    onChange: (place) => {
      view.at = place;
      view.following = false;
      draw();
    },
    onExit: () => {
      if (audience) return;
      view.show.close();
      view.show = null;
      showStage.remove();
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    },
  });
  if (!audience && showStage.requestFullscreen) showStage.requestFullscreen().catch(() => {});
}

document.addEventListener("keydown", (e) => {
  if (view.show || e.ctrlKey || e.metaKey || e.altKey) return;
  if (["ArrowRight", "ArrowDown", "PageDown", " "].includes(e.key)) go(view.at + 1, true);
  else if (["ArrowLeft", "ArrowUp", "PageUp"].includes(e.key)) go(view.at - 1, true);
  else return;
  e.preventDefault();
});
onResize(stage, () => fit());

window.deckViewer = {
  view,
  go,
  present,
  get host() {
    return host;
  },
};

(async () => {
  look.setBase(await fetchText("/_artifact/slides/app/slide.css"));
  const artifact = window.artifact;
  if (artifact && artifact.kind) {
    artifact.kind.on("deck", (event) => {
      if (!event || typeof event.version !== "number" || event.version > view.version) read(event && event.by === "outside" ? event.files || [] : []).catch((e) => console.error(e));
    });
    artifact.kind.on("chrome", (event) => {
      const style = document.getElementById("chrome");
      if (style && event && typeof event.css === "string") style.textContent = ":root{" + event.css + "}";
    });
  }
  if (artifact && artifact.room)
    artifact.room.on("message", (message) => {
      const data = message && message.data;
      if (!data || !data.deck) return;
      const sender = artifact.room.people().find((p) => p.id === message.from);
      if (!sender || !sender.host) return;
      if (data.deck.presenting === false) {
        view.following = false;
        draw();
        return;
      }
      if (typeof data.deck.at !== "string") return;
      const at = shown().findIndex((s) => s.file === data.deck.at);
      if (at < 0) {
        if (!view.loaded) view.wanted = data.deck.at;
        return;
      }
      view.following = true;
      go(at, false);
    });
  await read();
  if (audience) present();
  document.documentElement.dataset.ready = "1";
})().catch((error) => {
  console.error(error);
  app.replaceChildren(document.createTextNode("The deck could not be opened: " + ((error && error.message) || error)));
});
