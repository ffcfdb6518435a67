// The toolbar popup: the link's state, the chats waiting, sending from the
// tab in front, recording in it, sharing it with agents, the agents at work
// in this browser and where what is sent goes. It keeps nothing: it draws
// what the service worker tells it through its port.

import { settings, update } from "./lib/settings.js";
import { inGroup, reachable } from "./lib/tabs.js";

const $ = (id) => document.getElementById(id);
const OUT_OF_REACH = "Chrome keeps this page out of reach of extensions.";
const NO_VIDEO = "Recording, without a video: Chrome did not let Quillmarch record this tab’s video.";
const NOTHING_RECORDING = "Nothing was being recorded.";
let status = { connected: false, busy: false, waiting: [], agents: [] };
let recording = null;
let tab = null;
let tabReadable = false;
let recTimer = null;

function result(text, tone = "muted") {
  const line = $("result");
  line.textContent = text;
  line.className = "result " + tone;
}

async function ask(message) {
  const answer = await chrome.runtime.sendMessage(message);
  if (!answer?.ok) throw new Error(answer?.error || "failed");
  return answer.result;
}

function enableActions() {
  const on = tabReadable && status.connected;
  for (const button of document.querySelectorAll("#send-section button, #record-section button")) button.disabled = !on;
  $("share").disabled = !on;
}

function elapsed(startedAt) {
  const seconds = Math.max(0, Math.floor((Date.now() - startedAt) / 1000));
  return Math.floor(seconds / 60) + ":" + String(seconds % 60).padStart(2, "0");
}

function drawRecording() {
  clearInterval(recTimer);
  $("recording").hidden = !recording;
  $("record-section").hidden = Boolean(recording);
  if (!recording) return;
  const titles = { bug: "Recording a bug report", workflow: "Recording a workflow" };
  $("rec-title").textContent = titles[recording.kind] ?? "Recording";
  $("rec-stop").textContent = recording.kind === "workflow" ? "Stop and save" : "Stop and send";
  const tick = () => {
    const steps = recording.steps === 1 ? "1 step" : recording.steps + " steps";
    $("rec-time").textContent = elapsed(recording.startedAt) + " · " + steps;
  };
  tick();
  recTimer = setInterval(tick, 1000);
}

function drawStatus() {
  $("link-state").classList.toggle("on", status.connected);
  $("link-text").textContent = status.connected ? "Connected" : "Not connected";
  const banner = $("banner");
  banner.hidden = status.connected;
  if (!status.connected) {
    $("banner-title").textContent = status.busy ? "Quillmarch is working with another browser." : "Quillmarch is not connected.";
    $("banner-text").textContent = status.busy
      ? " It takes one at a time: another Chrome profile, or another browser with this extension, is connected."
      : " Open Quillmarch. If it is open, set the extension up in its Settings → Chrome extension.";
  }
  const waiting = status.connected ? status.waiting.slice(0, 50) : [];
  $("waiting-section").hidden = waiting.length === 0;
  $("waiting").replaceChildren(
    ...waiting.map((chat) => {
      const row = document.createElement("div");
      row.className = "waiting-row";
      row.tabIndex = 0;
      row.title = "Open this chat in Quillmarch";
      const title = document.createElement("div");
      title.textContent = chat.title || "A chat";
      const line = document.createElement("div");
      line.className = "line";
      line.textContent = [chat.workspace, chat.line].filter(Boolean).join(" · ");
      row.append(title, line);
      const open = () => ask({ type: "openChat", tag: chat.tag }).finally(() => window.close());
      row.addEventListener("click", open);
      row.addEventListener("keydown", (e) => (e.key === "Enter" || e.key === " ") && open());
      return row;
    }),
  );
  const agents = status.connected ? status.agents : [];
  $("agents-section").hidden = agents.length === 0;
  $("agents").replaceChildren(...agents.map(agentRow));
  enableActions();
}

function agentRow(agent) {
  const box = document.createElement("div");
  box.className = "agent";
  const head = document.createElement("div");
  head.className = "head";
  const name = document.createElement("span");
  name.textContent = agent.label;
  const state = document.createElement("small");
  state.className = "muted";
  state.textContent = agent.paused ? "Stopped" : "Can act";
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = agent.paused ? "Continue" : "Stop";
  if (agent.paused) button.className = "primary";
  button.setAttribute("aria-label", agent.paused ? "Let " + agent.label + " continue" : "Stop " + agent.label);
  button.addEventListener("click", () =>
    ask({ type: "agent", owner: agent.owner, paused: !agent.paused }).catch((e) => result(e.message, "danger")),
  );
  head.append(name, state, button);
  box.append(head);
  for (const held of agent.tabs ?? []) {
    const a = document.createElement("a");
    a.title = held.url ?? "";
    a.textContent = held.title || held.url || "A tab";
    a.addEventListener("click", async () => {
      const shown = await chrome.tabs.update(held.tabId, { active: true });
      await chrome.windows.update(shown.windowId, { focused: true });
      window.close();
    });
    box.append(a);
  }
  return box;
}

function connect() {
  let port;
  try {
    port = chrome.runtime.connect({ name: "popup" });
  } catch {
    // The extension was reloaded: this popup is closing.
    return;
  }
  port.onMessage.addListener((message) => {
    if (message.type === "status") {
      status = message.status;
      drawStatus();
    } else if (message.type === "recording") {
      recording = message.recording;
      drawRecording();
    }
  });
  port.onDisconnect.addListener(() => setTimeout(connect, 1000));
}

async function drawChoices() {
  const choices = await settings();
  for (const segment of document.querySelectorAll("[data-destination]")) {
    segment.setAttribute("role", "radio");
    segment.setAttribute("aria-checked", String(segment.dataset.destination === choices.destination));
    segment.onclick = async () => {
      await update({ destination: segment.dataset.destination });
      await drawChoices();
    };
  }
  $("bring-forward").checked = choices.bringForward;
  $("bring-forward").onchange = () => update({ bringForward: $("bring-forward").checked });
}

async function drawShortcuts() {
  const keys = { "send-to-quillmarch": "key-page", "screenshot-area": "key-area", "pick-element": "key-element" };
  try {
    for (const command of await chrome.commands.getAll())
      if (keys[command.name]) $(keys[command.name]).textContent = command.shortcut || "";
  } catch {
    // No shortcuts to show.
  }
}

async function drawTab() {
  const [front] = await chrome.tabs.query({ active: true, currentWindow: true });
  tab = front ?? null;
  tabReadable = Boolean(tab) && reachable(tab.url ?? "");
  enableActions();
  if (!tabReadable) {
    result(OUT_OF_REACH);
    return;
  }
  $("share").checked = await inGroup(tab).catch(() => false);
  try {
    const [check] = await chrome.scripting.executeScript({
      target: { tabId: tab.id },
      func: () => String(getSelection() ?? "").trim().length > 0,
    });
    $("send-selection").hidden = check?.result !== true;
  } catch {
    $("send-selection").hidden = true;
  }
}

function wire() {
  for (const button of document.querySelectorAll("#send-section button")) {
    const action = button.dataset.action;
    button.addEventListener("click", async () => {
      if (action === "area" || action === "element") {
        result("");
        await ask({ type: "start", action, tabId: tab.id }).catch(() => {});
        window.close();
        return;
      }
      result("Sending…");
      try {
        const answer = await ask({ type: "act", action, tabId: tab.id });
        result(answer?.where ? "Sent to " + answer.where + "." : "Sent to Quillmarch.", "success");
        setTimeout(() => window.close(), 900);
      } catch (error) {
        result(error.message, "danger");
      }
    });
  }
  $("record-bug").addEventListener("click", async () => {
    let streamId = null;
    try {
      // In the click itself: Chrome records a tab only on the user's gesture.
      streamId = await chrome.tabCapture.getMediaStreamId({ targetTabId: tab.id });
    } catch {
      streamId = null;
    }
    try {
      await ask({ type: "act", action: "bug", tabId: tab.id, streamId });
      if (streamId) window.close();
      else result(NO_VIDEO);
    } catch (error) {
      result(error.message, "danger");
    }
  });
  $("record-workflow").addEventListener("click", async () => {
    try {
      await ask({ type: "act", action: "workflow", tabId: tab.id });
      window.close();
    } catch (error) {
      result(error.message, "danger");
    }
  });
  $("rec-stop").addEventListener("click", async () => {
    result(recording?.kind === "workflow" ? "Saving…" : "Sending…");
    try {
      const answer = await ask({ type: "act", action: "stop", tabId: recording?.tabId ?? tab.id });
      if (answer?.stopped === false) result(NOTHING_RECORDING);
      else result(answer?.where ? "Sent to " + answer.where + "." : "Done.", "success");
    } catch (error) {
      result(error.message, "danger");
    }
  });
  $("rec-cancel").addEventListener("click", async () => {
    try {
      const answer = await ask({ type: "act", action: "cancel", tabId: recording?.tabId ?? tab.id });
      result(answer?.stopped === false ? NOTHING_RECORDING : "Recording cancelled.");
    } catch (error) {
      result(error.message, "danger");
    }
  });
  $("share").addEventListener("change", async () => {
    const wanted = $("share").checked;
    try {
      await ask({ type: "act", action: "share", tabId: tab.id, checked: wanted });
    } catch (error) {
      $("share").checked = !wanted;
      result(error.message, "danger");
    }
  });
}

wire();
connect();
drawStatus();
void drawTab().then(drawChoices).then(drawShortcuts);
