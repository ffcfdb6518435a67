// Running the page scripts in a tab, pictures of the visible tab and their
// cropping.

import { reachable } from "./tabs.js";

export const OUT_OF_REACH =
  "Chrome does not let extensions read this page (its own pages, the Web Store and other extensions’ pages).";
const NOT_YET =
  "Quillmarch may not read this page yet. Click Quillmarch in the toolbar, or right-click the page and use the Quillmarch menu.";
const NOT_INVOKED =
  "Chrome lets Quillmarch take screenshots only when you ask from the page: press Alt+Shift+S (unless you changed the shortcut) or right-click the page and use the Quillmarch menu.";

const messageOf = (error) => String(error?.message ?? error ?? "");

function scriptingFailure(error) {
  if (/cannot access|cannot be scripted|permission/i.test(messageOf(error))) return new Error(NOT_YET);
  return error instanceof Error ? error : new Error(messageOf(error));
}

// A refusal because the user did not point at this tab.
export function notInvoked(error) {
  return /activetab|all_urls|not been invoked/i.test(messageOf(error));
}

function readable(tab) {
  if (!reachable(tab?.url ?? tab?.pendingUrl ?? "")) throw new Error(OUT_OF_REACH);
}

// Runs page/<file> in the tab's isolated world, then the call there.
export async function inPage(tab, file, call, args = []) {
  readable(tab);
  try {
    await chrome.scripting.executeScript({ target: { tabId: tab.id }, files: ["page/" + file] });
    const [result] = await chrome.scripting.executeScript({
      target: { tabId: tab.id },
      func: (entry, input) => {
        const path = entry.split(".");
        let owner = globalThis.__quillmarch;
        for (const part of path.slice(0, -1)) owner = owner[part];
        return owner[path[path.length - 1]](...input);
      },
      args: [call, args],
    });
    return result?.result;
  } catch (error) {
    throw scriptingFailure(error);
  }
}

// Reads in the page's own world, where its scripts' data lives; any
// failure gives nothing.
export async function inMainWorld(tab, func, args = []) {
  try {
    const [result] = await chrome.scripting.executeScript({ target: { tabId: tab.id }, world: "MAIN", func, args });
    return result?.result;
  } catch {
    return undefined;
  }
}

export async function visible(tab) {
  readable(tab);
  try {
    return await chrome.tabs.captureVisibleTab(tab.windowId, { format: "png" });
  } catch (error) {
    if (notInvoked(error)) throw new Error(NOT_INVOKED);
    throw scriptingFailure(error);
  }
}

export function dataOf(dataUrl) {
  const comma = dataUrl.indexOf(",");
  return comma < 0 ? dataUrl : dataUrl.slice(comma + 1);
}

export async function base64(blob) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export async function viewportWidth(tab) {
  return (await inMainWorld(tab, () => window.innerWidth)) ?? 0;
}

// The rectangle is in CSS pixels of a viewport `viewport` pixels wide; the
// picture may be larger on a high-density screen.
export async function crop(dataUrl, rect, viewport, pad = 0) {
  const picture = await createImageBitmap(await (await fetch(dataUrl)).blob());
  const scale = viewport > 0 ? picture.width / viewport : 1;
  const left = Math.max(0, Math.floor((rect.x - pad) * scale));
  const top = Math.max(0, Math.floor((rect.y - pad) * scale));
  const width = Math.min(picture.width - left, Math.ceil((rect.width + 2 * pad) * scale));
  const height = Math.min(picture.height - top, Math.ceil((rect.height + 2 * pad) * scale));
  if (width < 1 || height < 1) throw new Error("That area is outside the visible page.");
  const canvas = new OffscreenCanvas(width, height);
  canvas.getContext("2d").drawImage(picture, left, top, width, height, 0, 0, width, height);
  return base64(await canvas.convertToBlob({ type: "image/png" }));
}
