// Sending pages, selections and pictures to Quillmarch's chats.

import * as link from "../lib/link.js";
import { visiblePicture } from "../lib/page.js";
import { readSettings } from "../lib/settings.js";

export async function sendItems(title, items) {
  const settings = await readSettings();
  return link.ask("send", { to: settings.sendTo, bringForward: settings.bringForward, title, items });
}

export async function sendScreenshot(tab) {
  const png = await visiblePicture(tab);
  return sendItems(tab.title ?? "", [{ kind: "image", png: png.replace(/^data:image\/png;base64,/, "") }]);
}

// The page menu's entries, made afresh when the extension is installed and
// when the browser starts.
export function rebuildMenus() {
  chrome.contextMenus.removeAll();
}

export function installSending() {}
