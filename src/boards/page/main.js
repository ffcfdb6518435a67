// Starts the board page: builds it, reads the board, hears the program's
// events, reports the page's errors, sends the thumbnail, and says when the
// page opened and when it has the focus.

import { h, toast } from "/_artifact/kit/ui.js";
import { Model, CALL } from "./model.js";
import { View } from "./draw.js";
import { Tools } from "./tools.js";
import { Bars } from "./bars.js";
import { sendPicture } from "./extras.js";

const config = window.BOARD || {};
const model = new Model({ config });
const root = document.getElementById("app");
root.classList.add("board");
if (!model.owner) root.classList.add("viewer");
const stage = h("div", { class: "stage" });
root.append(stage);
const view = new View(model, stage);
const bars = new Bars(model, view, root, stage);
const tools = new Tools(model, view, bars);
bars.tools = tools;
bars.buildCorner();
window.board = { model, view, tools, bars };

window.addEventListener("error", (event) =>
  model.tell({ error: String(event.message), at: `${event.filename}:${event.lineno}` }),
);
window.addEventListener("unhandledrejection", (event) =>
  model.tell({ error: String(event.reason && event.reason.message ? event.reason.message : event.reason) }),
);

model.on("failed", (message) => toast(message, { kind: "error", stay: 8000 }));
model.on("elsewhere", (message) => toast(message, { stay: 8000 }));
model.on("tool", () => stage.dataset.tool = model.tool);

// The picture in the artifacts list, a moment after the page shows something new.
let thumbnailTimer = null;
function thumbnailSoon(delay) {
  if (!config.owner) return;
  clearTimeout(thumbnailTimer);
  thumbnailTimer = setTimeout(() => {
    if (tools.gesture || model.editing || document.hidden) return thumbnailSoon(2000);
    sendPicture(model, "thumbnail").catch(() => {});
  }, delay);
}

// In preview the board stays in sight as the agent draws, until the user looks around.
let following = model.preview;
model.on("looked", () => (following = false));
model.on("board", () => {
  thumbnailSoon(4000);
  if (following) requestAnimationFrame(() => tools.fit());
});

function heard(event, fn) {
  window.artifact.kind.on(event, (data) => {
    try {
      fn(data || {});
    } catch (error) {
      console.error(error);
    }
  });
}

async function start() {
  try {
    await model.read();
  } catch (error) {
    stage.textContent = "";
    stage.append(h("div", { class: "open-failed" }, "The board could not be opened: " + (error.message || "The board could not be read.")));
    return;
  }
  view.draw();
  heard("board", (data) => {
    if (data.mark !== model.mark) model.read().catch((error) => toast(error.message, { kind: "error" }));
  });
  heard("chrome", (data) => {
    const style = document.getElementById("chrome");
    if (style && typeof data.css === "string") style.textContent = ":root{" + data.css + "}";
  });
  heard("command", (data) => {
    if (data.toast) toast(data.toast, { kind: data.error ? "error" : undefined });
    if (data.fit) tools.fit();
    if (Array.isArray(data.show)) {
      const ids = data.show.filter((id) => model.byId(id));
      model.select(ids);
      tools.zoomToSelection();
    }
  });
  model.tellSelection(true);
  requestAnimationFrame(() => tools.fit());
  model.tell({ opened: true, elements: model.elements.length });
  thumbnailSoon(800);
  if (config.embedded) {
    window.addEventListener("focus", () => model.tell({ focus: true }));
    if (document.hasFocus()) model.tell({ focus: true });
  }
}

document.addEventListener("visibilitychange", () => {
  if (document.hidden) {
    view.endTyping();
    model.saveNow();
  }
});
// The window's close waits for this answer.
window.quillmarchSettle = async () => {
  view.endTyping();
  const saved = await model.settle();
  model.tell({ settled: { saved } });
};
if (model.owner) model.tell({ settle: "ready" });
// The window asks before it closes on a board whose save failed.
let toldUnsaved = false;
model.on("failed", () => {
  if (!toldUnsaved) model.tell({ unsaved: true });
  toldUnsaved = true;
});
model.on("saved", () => {
  if (toldUnsaved) model.tell({ unsaved: false });
  toldUnsaved = false;
});
window.addEventListener("pagehide", () => {
  view.endTyping();
  model.saveNow();
});

export { CALL };
start();
