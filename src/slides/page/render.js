// The slide painter: the deck drawn out of sight for the program to take
// pictures and PDF files of, to measure for an export and to check.

import { Look, fetchText, frameFor, mountSlide, parseDeck, scaleFrame } from "./core.js";
import { inspect, report } from "./check.js";
import { measureDeck } from "./measure.js";

const key = new URLSearchParams(location.search).get("render") || "";
const look = new Look();

function tell(value) {
  const body = JSON.stringify(Object.assign({}, value, { key }));
  const kind = window.artifact && window.artifact.kind;
  const opts = { method: "POST", body, headers: { "Content-Type": "application/json" } };
  return (kind ? kind.call("/_artifact/slides/tell", opts) : fetch("/_artifact/slides/tell", opts)).catch(() => {});
}

async function read() {
  const r = await fetch("/_artifact/slides/deck", { cache: "no-store" });
  if (!r.ok) throw new Error("The deck could not be read.");
  const body = await r.json();
  const files = {};
  for (const [path, file] of Object.entries(body.files || {})) files[path] = file.text;
  look.set(files["deck.css"] || "");
  return { version: body.version, files, deck: parseDeck(files["deck.json"]) };
}

function draw(read, file) {
  const { frame, host } = frameFor();
  frame.style.position = "relative";
  frame.style.overflow = "hidden";
  frame.style.flex = "none";
  // The editor's frame stands out from its stage by a blurred shadow; here
  // it is the page itself, and a print would carry that blur on every
  // page as a soft mask of the page's size.
  frame.style.boxShadow = "none";
  document.body.appendChild(frame);
  const slide = mountSlide(host, file in read.files ? read.files[file] : null, read.deck.size, look);
  scaleFrame(frame, read.deck.size, window.innerWidth / read.deck.size[0]);
  return slide;
}

async function settle(slides) {
  // The loads of the fonts a slide uses start when it is laid out.
  for (const s of slides) s.getBoundingClientRect();
  if (document.fonts) await document.fonts.ready;
  const pictures = slides.flatMap((s) => [...s.querySelectorAll("img")]).filter((img) => !img.complete);
  const loaded = (img) =>
    new Promise((done) => {
      img.addEventListener("load", done, { once: true });
      img.addEventListener("error", done, { once: true });
    });
  await Promise.all(pictures.map(loaded));
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
}

// Below a shown slide, a strip of a colour of its own: the program takes
// the slide's picture once its view shows the strip, since a frame reaches
// the view some frames after the page drew it.
let marks = 0;
function mark() {
  marks += 1;
  const colour = [30 + ((marks * 67) % 200), 30 + ((marks * 131) % 200), 30 + ((marks * 29) % 200)];
  const strip = document.createElement("div");
  strip.style.cssText = `position:relative;z-index:1;flex:none;width:100%;height:${MARK_HEIGHT}px;background:rgb(${colour.join(",")})`;
  document.body.appendChild(strip);
  return colour;
}
const MARK_HEIGHT = 4;

function rect(deck) {
  const scale = window.innerWidth / deck.size[0];
  return [[0, 0, deck.size[0] * scale, deck.size[1] * scale]];
}

async function guarded(token, body) {
  try {
    return await body();
  } catch (e) {
    tell({ rendered: token, error: (e && e.message) || String(e) });
  }
}

window.deckRender = {
  show: (file, token) =>
    guarded(token, async () => {
      const r = await read();
      document.body.replaceChildren();
      const slide = draw(r, file);
      const colour = mark();
      await settle([slide]);
      tell({ rendered: token, rects: rect(r.deck), mark: colour });
    }),
  pages: (token) =>
    guarded(token, async () => {
      const r = await read();
      document.body.replaceChildren();
      const scale = window.innerWidth / r.deck.size[0];
      const style = document.createElement("style");
      // A flex container's children take no page breaks, and a body of the
      // window's height that hides its overflow prints one page: the slides
      // are blocks of a body as long as they are while they print.
      style.textContent = `@page { size: ${r.deck.size[0] * scale}px ${r.deck.size[1] * scale}px; margin: 0; } html, body { background: none; height: auto !important; overflow: visible !important; } body { display: block !important; } body > div { break-after: page; break-inside: avoid; }`;
      document.body.appendChild(style);
      const shown = r.deck.slides.filter((s) => !s.skip);
      await settle(shown.map((s) => draw(r, s.file)));
      tell({ rendered: token, rects: rect(r.deck), pages: shown.length });
    }),
  measure: (token) =>
    guarded(token, async () => {
      const r = await read();
      document.body.replaceChildren();
      const measured = await measureDeck({ look, deck: r.deck, textOf: (f) => (f in r.files ? r.files[f] : null), title: window.DECK.title });
      tell({ rendered: token, measured });
    }),
  check: (token) =>
    guarded(token, async () => {
      const r = await read();
      const found = {};
      const slides = {};
      for (const s of r.deck.slides) {
        document.body.replaceChildren();
        const slide = draw(r, s.file);
        await settle([slide]);
        found[s.file] = inspect(slide, r.deck.size);
        slides[s.file] = slide.cloneNode(true);
      }
      document.body.replaceChildren();
      const made = report(r.deck, r.version, (f) => slides[f] || null, (f) => found[f] || []);
      tell({ rendered: token, report: made });
      return made;
    }),
};

(async () => {
  document.documentElement.style.background = "#fff";
  document.body.style.cssText = "margin:0;display:flex;flex-direction:column;align-items:flex-start;background:#fff";
  const app = document.getElementById("app");
  if (app) app.remove();
  try {
    look.setBase(await fetchText("/_artifact/slides/app/slide.css"));
    tell({ render: "ready" });
    document.documentElement.dataset.ready = "1";
  } catch (e) {
    tell({ render: "failed", error: (e && e.message) || String(e) });
  }
})();
