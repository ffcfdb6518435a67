// Recording what the user does in one tab, only when they start it from the
// popup: a bug report (steps, a video of the tab and a few still frames) is
// sent into a chat's composer; a workflow (the steps alone) is saved in
// Quillmarch for agents to run again.

import * as link from "../lib/link.js";
import { inPage, notInvoked, visible } from "../lib/page.js";
import { attached, reachable } from "../lib/tabs.js";
import { deliver, flash } from "./send.js";

const LIMIT_MINUTES = { bug: 3, workflow: 10 };
const MAX_STEPS = 500;
const LABELS = {
  bug: { label: "Recording a bug report", stopLabel: "Stop and send" },
  workflow: { label: "Recording a workflow", stopLabel: "Stop and save" },
};
const SECRET_PARAM = /token|secret|key|pass|session|auth|code|sig/i;
const RECORDER_WORLD = "quillmarch-recorder";
const BINDING = "__quillmarchRecorder";
const LOG_ENTRIES = 200;
const LOG_ENTRY_CHARS = 600;
const REMEMBERED_REQUESTS = 2000;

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
    // The recording's own debugger follows the tab from page to page and
    // reads its console and requests.
    debugger: false,
    contexts: new Set(),
    console: [],
    failed: [],
    requests: new Map(),
    requestCount: 0,
  };
  try {
    if (kind === "bug") await startVideo(tab, streamId);
    const options = { ...LABELS[kind], startedAt: recording.startedAt };
    let followed = false;
    if (attached.has(tab.id)) {
      recording.notes.push(
        "An agent is using this tab, so only the first page was recorded, and its console and requests are in that agent’s logs.",
      );
    } else {
      const failure = await follow(tab, kind, options);
      followed = failure === null;
      if (!followed)
        recording.notes.push(
          "Chrome’s debugger could not follow the tab (" + failure + "), so only the first page was recorded.",
        );
    }
    // Without the debugger the recorder lives in the extension's own world of
    // this page, and later addresses come only as navigation steps.
    if (!followed) await inPage(tab, "recorder.js", "recorder.start", [options]);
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

function command(tabId, method, params = {}) {
  return chrome.debugger.sendCommand({ tabId }, method, params);
}

// Attaches the recording's debugger and runs the recorder in a world of its
// own on this page and every later one; gives why not, detached again, or null.
async function follow(tab, kind, options) {
  try {
    await chrome.debugger.attach({ tabId: tab.id }, "1.3");
  } catch (error) {
    return String(error?.message ?? error);
  }
  recording.debugger = true;
  try {
    await command(tab.id, "Page.enable");
    await command(tab.id, "Runtime.enable");
    if (kind === "bug") {
      await command(tab.id, "Log.enable");
      await command(tab.id, "Network.enable");
    }
    await command(tab.id, "Runtime.addBinding", { name: BINDING, executionContextName: RECORDER_WORLD });
    const script = await (await fetch(chrome.runtime.getURL("page/recorder.js"))).text();
    const source = script + "\n;globalThis.__quillmarch.recorder.start(" + JSON.stringify(options) + ");";
    await command(tab.id, "Page.addScriptToEvaluateOnNewDocument", { source, worldName: RECORDER_WORLD });
    const tree = await command(tab.id, "Page.getFrameTree");
    const world = await command(tab.id, "Page.createIsolatedWorld", {
      frameId: tree.frameTree.frame.id,
      worldName: RECORDER_WORLD,
    });
    await command(tab.id, "Runtime.evaluate", { expression: source, contextId: world.executionContextId });
    return null;
  } catch (error) {
    if (recording) recording.debugger = false;
    try {
      await chrome.debugger.detach({ tabId: tab.id });
    } catch {
      // It went with the tab.
    }
    return String(error?.message ?? error);
  }
}

function logEntry(list, text) {
  if (list.length < LOG_ENTRIES) list.push(String(text).slice(0, LOG_ENTRY_CHARS));
}

// " (file.js:3:7)", counting from 1; nothing for a frame without an address.
function place(url, line, column) {
  if (!url) return "";
  let file = url;
  try {
    file = new URL(url).pathname.split("/").pop() || url;
  } catch {
    file = url;
  }
  return " (" + file + ":" + ((line ?? 0) + 1) + ":" + ((column ?? 0) + 1) + ")";
}

function topFramePlace(stack) {
  const frame = stack?.callFrames?.[0];
  return frame ? place(frame.url, frame.lineNumber, frame.columnNumber) : "";
}

export function fromDebugger(source, method, params) {
  if (!recording?.debugger || source.tabId !== recording.tabId || source.sessionId !== undefined) return;
  const taken = recording;
  switch (method) {
    case "Runtime.executionContextCreated":
      if (params.context?.name === RECORDER_WORLD) taken.contexts.add(params.context.id);
      return;
    case "Runtime.executionContextDestroyed":
      taken.contexts.delete(params.executionContextId);
      return;
    case "Runtime.executionContextsCleared":
      taken.contexts.clear();
      return;
    case "Runtime.bindingCalled": {
      if (params.name !== BINDING) return;
      let message = null;
      try {
        message = JSON.parse(params.payload);
      } catch {
        return;
      }
      if (typeof message?.type === "string") fromRecorder(message, { tab: { id: taken.tabId } });
      return;
    }
    case "Runtime.consoleAPICalled": {
      if (!["error", "warning", "assert"].includes(params.type)) return;
      const words = (params.args ?? []).map((arg) => (arg.value !== undefined ? String(arg.value) : arg.description ?? ""));
      logEntry(taken.console, "[" + params.type + "] " + words.join(" ") + topFramePlace(params.stackTrace));
      return;
    }
    case "Runtime.exceptionThrown": {
      const details = params.exceptionDetails ?? {};
      const first = String(details.exception?.description ?? "").split("\n")[0];
      const where = details.stackTrace
        ? topFramePlace(details.stackTrace)
        : place(details.url, details.lineNumber, details.columnNumber);
      logEntry(taken.console, "[uncaught] " + (first || details.text || "Uncaught error") + where);
      return;
    }
    case "Log.entryAdded": {
      const entry = params.entry ?? {};
      if (entry.level === "error" && entry.source !== "network")
        logEntry(taken.console, "[" + entry.source + "] " + (entry.text ?? ""));
      return;
    }
    case "Network.requestWillBeSent":
      taken.requestCount += 1;
      if (taken.requests.size < REMEMBERED_REQUESTS)
        taken.requests.set(params.requestId, {
          method: params.request?.method || "GET",
          url: redact(params.request?.url ?? ""),
        });
      return;
    case "Network.responseReceived": {
      const status = params.response?.status ?? 0;
      if (status < 400) return;
      const known = taken.requests.get(params.requestId);
      const url = known?.url ?? redact(params.response?.url ?? "");
      logEntry(
        taken.failed,
        ((known?.method ?? "GET") + " " + url + " → " + status + " " + (params.response?.statusText ?? "")).trim(),
      );
      return;
    }
    case "Network.loadingFailed": {
      if (params.canceled) return;
      const known = taken.requests.get(params.requestId);
      logEntry(
        taken.failed,
        (known?.method ?? "GET") + " " + (known?.url ?? "(a request)") + " → " + (params.errorText || "failed"),
      );
      return;
    }
    default:
  }
}

function removeBar(tabId) {
  return chrome.scripting.executeScript({
    target: { tabId },
    func: () => document.querySelectorAll("quillmarch-recorder").forEach((bar) => bar.remove()),
  });
}

// The user closed the debugging bar, or Chrome let go: the page in front
// goes on being recorded the page-only way.
async function debuggerLetGo(source, reason) {
  if (!recording?.debugger || source.tabId !== recording.tabId) return;
  const taken = recording;
  taken.debugger = false;
  taken.contexts.clear();
  if (reason === "target_closed") return;
  taken.notes.push(
    "Chrome’s debugging bar was closed, so the console and requests stopped there, and only that page was recorded after it.",
  );
  try {
    await removeBar(taken.tabId);
    const tab = await chrome.tabs.get(taken.tabId);
    await inPage(tab, "recorder.js", "recorder.start", [{ ...LABELS[taken.kind], startedAt: taken.startedAt }]);
  } catch {
    if (recording !== taken) return;
    taken.notes.push("Steps after that may be missing: Quillmarch could not go on recording the page.");
    void Promise.resolve(barFinish(true)).catch(() => {});
  }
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
  const followed = taken.debugger;
  try {
    if (followed) {
      for (const contextId of taken.contexts)
        await command(taken.tabId, "Runtime.evaluate", {
          expression: "globalThis.__quillmarch?.recorder?.stop?.()",
          contextId,
        }).catch(() => {});
    } else {
      await chrome.scripting.executeScript({
        target: { tabId: taken.tabId, allFrames: true },
        func: () => globalThis.__quillmarch?.recorder?.stop?.(),
      });
    }
  } catch {
    // The tab closed.
  }
  // A recorder the user cut off from its world cannot remove its own bar.
  await removeBar(taken.tabId).catch(() => {});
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
  if (followed) await chrome.debugger.detach({ tabId: taken.tabId }).catch(() => {});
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
  if (taken.followedToEnd) {
    lines.push("", "Console errors and warnings (" + taken.console.length + "):");
    lines.push(...(taken.console.length ? taken.console.map((entry) => "- " + entry) : ["(none)"]));
    lines.push("", "Failed requests (" + taken.failed.length + " of " + taken.requestCount + "):");
    lines.push(...(taken.failed.length ? taken.failed.map((entry) => "- " + entry) : ["(none)"]));
  }
  if (taken.notes.length) lines.push("", ...taken.notes);
  return lines.join("\n");
}

export async function finish(keep) {
  if (!recording) return undefined;
  const taken = recording;
  recording = null;
  taken.followedToEnd = taken.debugger;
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

// The service worker's actions. A stop or a cancel that found nothing
// recording says so, for no one to call it done.
const NOTHING_RECORDING = { stopped: false };
export const startRecording = (kind, tab, streamId) => start(kind, tab, streamId);
export const stopRecording = async () => (recording ? finish(true) : NOTHING_RECORDING);
export const cancelRecording = async () => (recording ? finish(false) : NOTHING_RECORDING);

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
  chrome.debugger.onEvent.addListener((source, method, params) => fromDebugger(source, method, params ?? {}));
  chrome.debugger.onDetach.addListener((source, reason) => void debuggerLetGo(source, reason));
  chrome.runtime.onMessage.addListener((message, sender) => {
    if (typeof message?.type === "string" && message.type.startsWith("recorder-")) fromRecorder(message, sender);
    return false;
  });
  // A video nobody will stop any more ends with the page left from before.
  chrome.offscreen.closeDocument().catch(() => {});
}

export const installRecording = install;
