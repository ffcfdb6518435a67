// Quillmarch's status on the toolbar button: how many chats wait for the
// user, and a notice when an agent hands a tab over.

import * as link from "../lib/link.js";

export let lastStatus = { waiting: [], working: [], agents: [] };

export function installStatus() {
  link.onAppNote("Quillmarch.status", (params) => {
    lastStatus = {
      waiting: Array.isArray(params.waiting) ? params.waiting : [],
      working: Array.isArray(params.working) ? params.working : [],
      agents: Array.isArray(params.agents) ? params.agents : [],
    };
    const count = lastStatus.waiting.length;
    void chrome.action.setBadgeText({ text: count ? String(count) : "" });
  });
  link.onAppNote("Quillmarch.handoff", (params) => {
    if (typeof params.reason !== "string") return;
    void chrome.notifications.create({
      type: "basic",
      iconUrl: "icons/icon128.png",
      title: typeof params.agent === "string" ? params.agent : "Quillmarch",
      message: params.reason,
    });
  });
  link.onConnection((connected) => {
    if (!connected) void chrome.action.setBadgeText({ text: "" });
  });
}
