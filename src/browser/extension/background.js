// The service worker: answers Quillmarch's requests (the tab group's
// commands and the DevTools relay for the tabs agents hold), tells it of tab
// and debugger events, and starts the features.

import * as link from "./lib/link.js";
import * as tabs from "./lib/tabs.js";
import { installRecording } from "./features/record.js";
import { act, installSending, rebuildMenus } from "./features/send.js";
import { installStatus } from "./features/status.js";

const PROTOCOL = "1.3";

export const ALLOWED_METHODS = new Set([
  "DOM.setFileInputFiles",
  "Emulation.clearDeviceMetricsOverride",
  "Emulation.clearGeolocationOverride",
  "Emulation.setCPUThrottlingRate",
  "Emulation.setDeviceMetricsOverride",
  "Emulation.setEmulatedMedia",
  "Emulation.setGeolocationOverride",
  "Emulation.setLocaleOverride",
  "Emulation.setTimezoneOverride",
  "Emulation.setTouchEmulationEnabled",
  "Fetch.continueRequest",
  "Fetch.disable",
  "Fetch.enable",
  "Fetch.failRequest",
  "Fetch.fulfillRequest",
  "Input.dispatchKeyEvent",
  "Input.dispatchMouseEvent",
  "Input.insertText",
  "Log.enable",
  "Network.emulateNetworkConditions",
  "Network.enable",
  "Network.getResponseBody",
  "Network.setCacheDisabled",
  "Page.addScriptToEvaluateOnNewDocument",
  "Page.captureScreenshot",
  "Page.createIsolatedWorld",
  "Page.enable",
  "Page.getFrameTree",
  "Page.getNavigationHistory",
  "Page.handleJavaScriptDialog",
  "Page.navigate",
  "Page.navigateToHistoryEntry",
  "Page.reload",
  "Page.setLifecycleEventsEnabled",
  "Performance.enable",
  "Performance.getMetrics",
  "Runtime.addBinding",
  "Runtime.enable",
  "Runtime.evaluate",
  "Runtime.getHeapUsage",
  "WebMCP.enable",
  "WebMCP.invokeTool",
]);

function attachRefusal(message) {
  const lower = message.toLowerCase();
  if (lower.includes("policy"))
    return `Your organisation's Chrome policy does not let extensions control this tab (Chrome said: ${message}). Ask the user: their IT admin can allow it, or use Quillmarch's own browser pane (the browser_ tools) meanwhile.`;
  if (lower.includes("another debugger") || lower.includes("already attached"))
    return "Chrome DevTools (or another extension) is debugging this tab. Ask the user to close DevTools on it, then try again.";
  return message;
}

async function attach(tabId) {
  await tabs.allowed(tabId);
  if (tabs.attached.has(tabId)) return {};
  let tab = null;
  try {
    tab = await chrome.tabs.get(tabId);
  } catch {
    tab = null;
  }
  if (tab && !tabs.webAddress(tabs.addressOf(tab)))
    throw new Error("that tab does not show a web page; agents can use only tabs that do");
  try {
    await chrome.debugger.attach({ tabId }, PROTOCOL);
  } catch (error) {
    throw new Error(attachRefusal(String(error?.message ?? error)));
  }
  tabs.attached.add(tabId);
  return {};
}

async function detach(tabId) {
  if (!tabs.attached.delete(tabId)) return;
  try {
    await chrome.debugger.detach({ tabId });
  } catch {
    // Letting go of a tab that went away is no failure.
  }
}

async function relay(request) {
  const { sessionId, method } = request;
  if (typeof sessionId !== "string" || !/^\d{1,12}$/.test(sessionId)) throw new Error("malformed request");
  const tabId = Number(sessionId);
  if (!tabs.attached.has(tabId)) throw new Error("Quillmarch is not attached to that tab");
  if (!ALLOWED_METHODS.has(method)) throw new Error(`${method} is not allowed`);
  const params = request.params ?? {};
  if (method === "Page.navigate" && !tabs.webAddress(typeof params.url === "string" ? params.url : ""))
    throw new Error("agents can open web addresses (http, https) and about:blank, nothing else");
  return chrome.debugger.sendCommand({ tabId }, method, params);
}

export async function answer(request) {
  if ("sessionId" in request) return relay(request);
  const params = request.params ?? {};
  switch (request.method) {
    case "Quillmarch.listTabs":
      return { tabs: await tabs.allowedTabs() };
    case "Quillmarch.openTab":
      return { tabId: await tabs.openTab(params.url) };
    case "Quillmarch.closeTab":
      await tabs.allowed(params.tabId);
      await chrome.tabs.remove(params.tabId);
      return {};
    case "Quillmarch.attach":
      return attach(params.tabId);
    case "Quillmarch.detach":
      await detach(params.tabId);
      return {};
    case "Quillmarch.activate": {
      await tabs.allowed(params.tabId);
      await chrome.tabs.update(params.tabId, { active: true });
      return {};
    }
    default:
      throw new Error(`unknown method ${request.method}`);
  }
}

function note(method, params) {
  link.post({ method, params });
}

function tabNote(tab) {
  return { tabId: tab.id, url: tab.url || tab.pendingUrl || "", title: tab.title || "" };
}

function leave(tabId) {
  tabs.known.delete(tabId);
  if (tabs.attached.has(tabId)) void detach(tabId);
  note("Quillmarch.tabLeft", { tabId });
}

async function joinedFromOpener(tab) {
  const opener = tab.openerTabId;
  if (opener === undefined || !tabs.known.has(opener) || tabs.known.has(tab.id)) return;
  if (!(await tabs.inGroup(tab))) {
    let window = null;
    try {
      window = await chrome.windows.get(tab.windowId);
    } catch {
      window = null;
    }
    if (!tabs.attached.has(opener) || !window || window.type !== "popup") return;
    tabs.popups.add(tab.id);
  }
  tabs.known.add(tab.id);
  if (tabs.attached.has(opener)) note("Quillmarch.tabCreated", { ...tabNote(tab), openerTabId: opener });
  else note("Quillmarch.tabJoined", tabNote(tab));
}

chrome.tabs.onCreated.addListener((tab) => {
  link.connect();
  void joinedFromOpener(tab);
});

chrome.tabs.onUpdated.addListener(async (tabId, change, tab) => {
  link.connect();
  if ("groupId" in change) {
    if (tabs.popups.has(tabId)) return;
    const grouped = await tabs.inGroup(tab);
    if (grouped && !tabs.known.has(tabId)) {
      if (tab.openerTabId !== undefined && tabs.known.has(tab.openerTabId)) return joinedFromOpener(tab);
      tabs.known.add(tabId);
      note("Quillmarch.tabJoined", tabNote(tab));
    } else if (!grouped && tabs.known.has(tabId)) {
      leave(tabId);
    }
    return;
  }
  if (!tabs.known.has(tabId)) return;
  if ("url" in change && !tabs.webAddress(change.url) && tabs.attached.has(tabId)) {
    await detach(tabId);
    note("Quillmarch.detached", { tabId, reason: "not_a_web_page" });
  }
  if ("url" in change || "title" in change) note("Quillmarch.tabUpdated", tabNote(tab));
});

chrome.tabs.onRemoved.addListener((tabId) => {
  tabs.popups.delete(tabId);
  tabs.attached.delete(tabId);
  if (tabs.known.delete(tabId)) note("Quillmarch.tabRemoved", { tabId });
});

chrome.tabs.onActivated.addListener(() => link.connect());

chrome.tabGroups.onUpdated.addListener(async (group) => {
  if (group.title === tabs.GROUP_TITLE) return;
  for (const tab of await chrome.tabs.query({ groupId: group.id })) if (tabs.known.has(tab.id)) leave(tab.id);
});

chrome.debugger.onEvent.addListener((source, method, params) => {
  // Events of frames and workers come with a child session of their own.
  if (source.sessionId !== undefined || !tabs.attached.has(source.tabId)) return;
  link.post({ method, params: params ?? {}, sessionId: String(source.tabId) });
});

chrome.debugger.onDetach.addListener((source, reason) => {
  if (!tabs.attached.delete(source.tabId)) return;
  note("Quillmarch.detached", { tabId: source.tabId, reason });
});

link.onConnection((connectedNow) => {
  if (connectedNow) return;
  for (const tabId of [...tabs.attached]) void detach(tabId);
  tabs.attached.clear();
  tabs.known.clear();
});

link.setRequestHandler(answer);

chrome.runtime.onInstalled.addListener(async () => {
  rebuildMenus();
  try {
    await chrome.scripting.unregisterContentScripts({ ids: ["quillmarch-site-buttons"] });
  } catch {
    // Versions since 0.7 register none.
  }
  link.connect();
});

chrome.runtime.onStartup.addListener(() => {
  rebuildMenus();
  link.connect();
});

installStatus();
installRecording();
installSending();
link.connect();

// The user's actions by name, for a look at the worker from DevTools: a
// module's own names are out of an evaluation's reach.
globalThis.quillmarch = Object.freeze({ act });
