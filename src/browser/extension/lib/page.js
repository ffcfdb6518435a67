// Running the page scripts in a tab's isolated world, and pictures of the
// visible tab.

import { reachable } from "./tabs.js";

export async function runPageScript(tabId, file) {
  await chrome.scripting.executeScript({ target: { tabId }, files: [file] });
}

export async function callInPage(tabId, name, args) {
  const [result] = await chrome.scripting.executeScript({
    target: { tabId },
    func: (entry, input) => globalThis.__quillmarch?.[entry]?.(input),
    args: [name, args ?? {}],
  });
  return result?.result;
}

export async function visiblePicture(tab) {
  if (!reachable(tab.url ?? "")) throw new Error("Chrome keeps this page out of extensions' reach");
  return chrome.tabs.captureVisibleTab(tab.windowId, { format: "png" });
}
