// Recording what the user does in one tab, only when they start it from the
// popup: a bug report (steps, a video of the tab and a few still frames) is
// sent into a chat's composer; a workflow (the steps alone) is saved in
// Quillmarch for agents to run again.

import * as link from "../lib/link.js";
import { inPage, notInvoked, visible } from "../lib/page.js";
import { reachable } from "../lib/tabs.js";
import { deliver, flash } from "./send.js";

const LIMIT_MINUTES = { bug: 3, workflow: 10 };
const MAX_STEPS = 500;
const LABELS = {
  bug: { label: "Recording a bug report", stopLabel: "Stop and send" },
  workflow: { label: "Recording a workflow", stopLabel: "Stop and save" },
};
const SECRET_PARAM = /token|secret|key|pass|session|auth|code|sig/i;

let recording = null;
let lettingGo = Promise.resolve();
const watchers = new Set();
let barFinish = (keep) => finish(keep);

export function redact(address) {
  const text = String(address ?? "");
  try {
    const url = new URL(text);
    for (const name of [...url.searchParams.keys()]) if (SECRET_PARAM.test(name)) url.searchParams.set(name, "••••");
    if (url.hash.includes("=")) url.hash = "";
    return decodeURI(url.href).slice(0, 500);
  } catch {
    return text.slice(0, 500);
  }
}

export function shortTitle(text) {
  const flat = String(text ?? "").replace(/\s+/g, " ").trim();
  return flat.length > 50 ? flat.slice(0, 47) + "…" : flat;
}

export function current() {
  if (!recording) return null;
  return { kind: recording.kind, tabId: recording.tabId, startedAt: recording.startedAt, steps: recording.steps.length };
}

function tell() {
  for (const watcher of [...watchers]) {
    try {
      watcher(current());
    } catch {
      watchers.delete(watcher);
    }
  }
}

export function watch(watcher) {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

export function onBarFinish(handler) {
  barFinish = handler;
}

export function describe(step) {
  const element = step.text ? "“" + step.text + "”" : "an element";
  switch (step.type) {
    case "click":
      return "Clicked " + element + " (" + (step.selector ?? "") + ")";
    case "fill":
      return step.secret ? "Typed a password or secret into " + element : "Typed “" + (step.value ?? "") + "” into " + element;
    case "select":
      return "Chose “" + (step.value ?? "") + "” in " + element;
    case "press":
      return "Pressed " + step.key;
    case "upload":
      return "Chose file(s) " + (step.files ?? []).join(", ") + " for " + element;
    case "navigate":
      return "Went to " + step.url;
    default:
      return String(step.type);
  }
}

async function offscreen(message) {
  const answer = await chrome.runtime.sendMessage({ target: "offscreen", ...message });
  if (!answer?.ok) throw new Error(answer?.error || "failed");
  return answer.result;
}

async function startVideo(tab, streamId) {
  try {
    const id = streamId || (await chrome.tabCapture.getMediaStreamId({ targetTabId: tab.id }));
    if (!(await chrome.offscreen.hasDocument?.()))
      await chrome.offscreen.createDocument({
        url: "offscreen.html",
        reasons: ["USER_MEDIA"],
        justification: "Records the tab for a bug report the user asked for.",
      });
    await offscreen({ type: "start", streamId: id });
    recording.video = true;
  } catch (error) {
    recording.notes.push(
      notInvoked(error)
        ? "No video: Chrome did not let Quillmarch record this tab’s video."
        : "No video: " + String(error?.message ?? error).replace(/\.+$/, "") + ".",
    );
  }
}

export async function start(kind, tab, streamId) {
  while (recording) {
    await lettingGo;
    if (recording) throw new Error("A recording is already under way. Stop it first.");
  }
  await lettingGo;
  if (!reachable(tab?.url ?? "")) throw new Error("Chrome does not let extensions record this page.");
  recording = {
    kind,
    tabId: tab.id,
    startedAt: Date.now(),
    startUrl: redact(tab.url),
    startTitle: tab.title ?? "",
    steps: [],
    notes: [],
    video: false,
    lastUrl: tab.url,
    timer: null,
  };
  try {
    if (kind === "bug") await startVideo(tab, streamId);
    // Only the first page is followed: the recorder lives in the extension's
    // own world of that page, and later addresses come as navigation steps.
    await inPage(tab, "recorder.js", "recorder.start", [{ ...LABELS[kind], startedAt: recording.startedAt }]);
  } catch (error) {
    await finish(false);
    throw error;
  }
  const minutes = LIMIT_MINUTES[kind];
  recording.timer = setTimeout(() => {
    if (!recording) return;
    recording.notes.push("The recording stopped by itself after " + minutes + " minutes.");
    finish(true).catch(() => {});
  }, minutes * 60 * 1000);
  tell();
  return {};
}

function take(step) {
  if (!recording || typeof step?.type !== "string" || recording.steps.length >= MAX_STEPS) return;
  if (step.type === "fill") {
    const recent = recording.steps.slice(-3);
    if (recent.some((s) => s.type === "fill" && s.selector === step.selector && s.value === step.value)) return;
  }
  recording.steps.push(step);
  tell();
}

export function fromRecorder(message, sender) {
  if (!recording || sender?.tab?.id !== recording.tabId) return;
  if (message.type === "recorder-step") take(message.step);
  else if (message.type === "recorder-stop") void Promise.resolve(barFinish(true)).catch(() => {});
  else if (message.type === "recorder-cancel") void Promise.resolve(barFinish(false)).catch(() => {});
}

async function letGo(taken, keep) {
  try {
    await chrome.scripting.executeScript({
      target: { tabId: taken.tabId, allFrames: true },
      func: () => globalThis.__quillmarch?.recorder?.stop?.(),
    });
  } catch {
    // The tab closed.
  }
  let media = { video: null, frames: [] };
  if (taken.video) {
    try {
      media = await offscreen({ type: "stop", keep });
    } catch {
      // The offscreen page went away; there is nothing to keep.
    }
  }
  try {
    await chrome.offscreen.closeDocument();
  } catch {
    // None was open.
  }
  return media;
}

function elapsed(ms) {
  const seconds = Math.max(0, Math.round(ms / 1000));
  return Math.floor(seconds / 60) + ":" + String(seconds % 60).padStart(2, "0");
}

function reportText(taken, tab) {
  const lines = [
    "Bug report recorded in Chrome",
    "Page: " + (tab?.title || taken.startTitle),
    tab ? redact(tab.url) : taken.startUrl,
    "Recorded for " + elapsed(Date.now() - taken.startedAt) + " on " + new Date(taken.startedAt).toLocaleString() + ".",
    "",
    "What I did:",
  ];
  if (!taken.steps.length) lines.push("(no clicks or typing)");
  taken.steps.forEach((step, i) => lines.push(i + 1 + ". " + describe(step)));
  if (taken.notes.length) lines.push("", ...taken.notes);
  return lines.join("\n");
}

export async function finish(keep) {
  if (!recording) return undefined;
  const taken = recording;
  recording = null;
  clearTimeout(taken.timer);
  tell();
  const letting = letGo(taken, keep);
  lettingGo = letting.then(() => {}, () => {});
  const media = await letting;
  if (!keep) return undefined;
  if (taken.kind === "workflow") {
    if (!taken.steps.length) throw new Error("Nothing was recorded: no clicks or typing.");
    let host = "";
    try {
      host = new URL(taken.startUrl).host;
    } catch {
      host = "";
    }
    const answer = await link.ask("saveWorkflow", {
      name: taken.startTitle || host,
      startUrl: taken.startUrl,
      steps: taken.steps,
    });
    void flash(taken.tabId, true, "Saved the workflow “" + answer.name + "” in Quillmarch");
    return { where: "Quillmarch’s workflows as “" + answer.name + "”", name: answer.name };
  }
  let tab = null;
  try {
    tab = await chrome.tabs.get(taken.tabId);
  } catch {
    tab = null;
  }
  const items = [];
  media.frames.forEach((png, i) =>
    items.push({
      kind: "image",
      label: i === media.frames.length - 1 ? "Bug report: the end" : "Bug report: frame " + (i + 1),
      png,
    }),
  );
  if (!media.frames.length && tab?.active) {
    try {
      const shot = await visible(tab);
      items.push({ kind: "image", label: "Bug report: the page", png: shot.slice(shot.indexOf(",") + 1) });
    } catch {
      // Without the picture the report still goes.
    }
  }
  if (media.video) items.push({ kind: "video", label: "Bug report: video", webm: media.video });
  items.push({ kind: "text", label: "Bug report: " + (shortTitle(taken.startTitle) || taken.startUrl), text: reportText(taken, tab) });
  const source = tab ? { ...tab, url: redact(tab.url) } : { id: taken.tabId, url: taken.startUrl, title: taken.startTitle };
  return deliver(source, items, taken.startTitle);
}

// The service worker's actions.
export const startRecording = (kind, tab, streamId) => start(kind, tab, streamId);
export const stopRecording = () => finish(true);
export const cancelRecording = () => finish(false);

export function install() {
  chrome.tabs.onUpdated.addListener((tabId, change) => {
    if (!recording || tabId !== recording.tabId || !change.url || change.url === recording.lastUrl) return;
    recording.lastUrl = change.url;
    if (!recording.steps.length || recording.steps.length >= MAX_STEPS) return;
    recording.steps.push({ type: "navigate", url: redact(change.url), at: Date.now() });
    tell();
  });
  chrome.tabs.onRemoved.addListener((tabId) => {
    if (recording && tabId === recording.tabId) finish(true).catch(() => {});
  });
  chrome.runtime.onMessage.addListener((message, sender) => {
    if (typeof message?.type === "string" && message.type.startsWith("recorder-")) fromRecorder(message, sender);
    return false;
  });
  // A video nobody will stop any more ends with the page left from before.
  chrome.offscreen.closeDocument().catch(() => {});
}

export const installRecording = install;
