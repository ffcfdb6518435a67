// What Quillmarch says of its agents, shown in the browser: the number of
// chats waiting on the toolbar button, the hand-off of a tab when an agent
// needs the user in it, and the popup's port and requests.

import * as link from "../lib/link.js";
import { act, failed } from "./send.js";
import * as record from "./record.js";

const BADGE_COLOUR = "#d97706";
const LIST_LIMIT = 50;
const HANDOFF = "quillmarch-handoff|";
const FIELDS = ["connected", "busy", "waiting", "working", "agents"];

let state = { connected: false, busy: false, waiting: [], working: [], agents: [] };
// Fields set since the worker started; what was kept from before never undoes them.
const live = new Set();
const watchers = new Set();

export function status() {
  return { ...state };
}

export function watch(watcher) {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

export function badgeOf(current) {
  const count = current.connected ? current.waiting.length : 0;
  if (!count) return { text: "", title: "Quillmarch" };
  return {
    text: count > 99 ? "99+" : String(count),
    title: count === 1 ? "A chat is waiting for you in Quillmarch" : count + " chats are waiting for you in Quillmarch",
  };
}

async function drawBadge() {
  const badge = badgeOf(state);
  try {
    await chrome.action.setBadgeBackgroundColor({ color: BADGE_COLOUR });
    await chrome.action.setBadgeText({ text: badge.text });
    await chrome.action.setTitle({ title: badge.title });
  } catch {
    // The worker is closing.
  }
}

function change(fields) {
  for (const key of Object.keys(fields)) live.add(key);
  state = { ...state, ...fields };
  void chrome.storage.session.set({ status: state }).catch(() => {});
  void drawBadge();
  for (const watcher of [...watchers]) {
    try {
      watcher(status());
    } catch {
      watchers.delete(watcher);
    }
  }
}

const list = (value) => (Array.isArray(value) ? value.slice(0, LIST_LIMIT) : []);

async function handOff(params) {
  const tabId = params.tabId;
  if (!Number.isInteger(tabId)) return;
  let tab = null;
  try {
    tab = await chrome.tabs.get(tabId);
  } catch {
    return;
  }
  try {
    await chrome.tabs.update(tabId, { active: true });
    await chrome.windows.update(tab.windowId, { drawAttention: true });
  } catch {
    // The window may be gone; the notification still says it.
  }
  const agent = typeof params.agent === "string" && params.agent ? params.agent.slice(0, 60) : "An agent";
  const reason =
    typeof params.reason === "string" && params.reason
      ? params.reason.slice(0, 300)
      : "Finish this step in the tab, then tell the agent to go on.";
  try {
    await chrome.notifications.create(HANDOFF + tabId, {
      type: "basic",
      iconUrl: "icons/icon128.png",
      title: agent + " needs you in Chrome",
      message: reason,
      priority: 2,
      requireInteraction: true,
    });
  } catch {
    // Notifications switched off.
  }
}

async function handOffClicked(id) {
  if (!id.startsWith(HANDOFF)) return;
  const tabId = Number(id.slice(HANDOFF.length));
  void chrome.notifications.clear(id).catch(() => {});
  try {
    const tab = await chrome.tabs.update(tabId, { active: true });
    await chrome.windows.update(tab.windowId, { focused: true });
  } catch {
    // The tab closed.
  }
}

async function request(message) {
  switch (message.type) {
    case "status":
      return status();
    case "act":
      return act(message.action, await chrome.tabs.get(message.tabId), { streamId: message.streamId, checked: message.checked }, true);
    case "start": {
      if (message.action !== "area" && message.action !== "element") throw new Error("unknown request");
      const tab = await chrome.tabs.get(message.tabId);
      act(message.action, tab).catch(() => {});
      return {};
    }
    case "recording":
      return record.current();
    case "agent":
      link.post({ method: "Quillmarch.agentControl", params: { owner: String(message.owner), paused: message.paused === true } });
      return {};
    case "openChat":
      link.post({ method: "Quillmarch.openChat", params: { tag: String(message.tag) } });
      return {};
    default:
      throw new Error("unknown request");
  }
}

function fromOwnExtension(sender) {
  return sender?.id === chrome.runtime.id && !sender.tab;
}

export async function install() {
  try {
    const kept = (await chrome.storage.session.get("status"))?.status;
    if (kept && typeof kept === "object") {
      const restored = {};
      for (const key of FIELDS) {
        if (key === "connected" || key === "busy" || live.has(key) || !(key in kept)) continue;
        restored[key] = list(kept[key]);
      }
      state = { ...state, ...restored };
    }
  } catch {
    // Nothing kept.
  }
  void drawBadge();
  link.onConnection((connected, busy) => {
    if (connected) change({ connected: true, busy: false });
    else change({ connected: false, busy: Boolean(busy), waiting: [], working: [], agents: [] });
  });
  link.onAppNote("Quillmarch.status", (params) =>
    change({ waiting: list(params.waiting), working: list(params.working), agents: list(params.agents) }),
  );
  link.onAppNote("Quillmarch.handoff", (params) => void handOff(params));
  chrome.notifications.onClicked.addListener((id) => void handOffClicked(id));
  record.onBarFinish(async (keep) => {
    const shown = record.current();
    try {
      return await record.finish(keep);
    } catch (error) {
      let tab = null;
      try {
        tab = shown ? await chrome.tabs.get(shown.tabId) : null;
      } catch {
        tab = null;
      }
      void failed(tab, error);
      throw error;
    }
  });
  chrome.runtime.onMessage.addListener((message, sender, reply) => {
    if (!message || typeof message.type !== "string" || message.target === "offscreen") return false;
    if (message.type.startsWith("recorder-") || !fromOwnExtension(sender)) return false;
    request(message).then(
      (result) => reply({ ok: true, result }),
      (error) => reply({ ok: false, error: String(error?.message ?? "") || "failed" }),
    );
    return true;
  });
  chrome.runtime.onConnect.addListener((port) => {
    if (port.name !== "popup" || !fromOwnExtension(port.sender)) return;
    link.connect({ asked: true });
    const send = (message) => {
      try {
        port.postMessage(message);
        return true;
      } catch {
        return false;
      }
    };
    const stops = [];
    const stop = () => stops.splice(0).forEach((s) => s());
    stops.push(watch((s) => send({ type: "status", status: s }) || stop()));
    stops.push(record.watch((r) => send({ type: "recording", recording: r }) || stop()));
    port.onDisconnect.addListener(stop);
    send({ type: "status", status: status() });
    send({ type: "recording", recording: record.current() });
  });
}

export const installStatus = install;
