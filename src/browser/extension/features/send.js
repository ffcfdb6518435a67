// Sending from a tab to a chat of Quillmarch, only when the user asks: the
// page menu, the shortcuts and the popup all end in `act`, which runs one
// action and tells the user how it went.

import * as link from "../lib/link.js";
import { crop, dataOf, base64, inMainWorld, inPage, viewportWidth, visible } from "../lib/page.js";
import { settings } from "../lib/settings.js";
import { frontTab, inGroup, setShared } from "../lib/tabs.js";
import { cancelRecording, startRecording, stopRecording } from "./record.js";

const FLASH_MS = 2500;
const BADGE_COLOUR = "#d97706";
const PAGE_CUT_NOTE = "\n\n(The page is long: this is its first 200,000 characters.)";

export const MENU = [
  { id: "selection", title: "Send the selection", contexts: ["selection"] },
  { id: "link", title: "Send this link", contexts: ["link"] },
  { id: "image", title: "Send this image", contexts: ["image"] },
  { id: "page", title: "Send this page", contexts: ["page", "frame"] },
  { id: "area", title: "Screenshot an area…", contexts: ["page", "frame", "image", "link", "selection"] },
  { id: "element", title: "Pick an element…", contexts: ["page", "frame", "image", "link"] },
];

export function short(text) {
  const flat = String(text ?? "").replace(/\s+/g, " ").trim();
  return flat.length > 60 ? flat.slice(0, 57) + "…" : flat;
}

export function heading(tab) {
  const title = String(tab?.title ?? "").trim();
  const url = tab?.url ?? "";
  return title ? title + "\n" + url : url;
}

const nameOf = (tab) => short(tab?.title) || tab?.url || "";

export async function flash(tabId, ok, title) {
  if (tabId == null) return;
  try {
    await chrome.action.setBadgeBackgroundColor({ tabId, color: ok ? "#16a34a" : "#dc2626" });
    await chrome.action.setBadgeText({ tabId, text: ok ? "✓" : "!" });
    if (title) await chrome.action.setTitle({ tabId, title });
  } catch {
    return;
  }
  setTimeout(async () => {
    try {
      // The window-wide values come back before the tab's own text goes, so
      // the waiting count never shows in the flash colour.
      await chrome.action.setBadgeBackgroundColor({ tabId, color: await chrome.action.getBadgeBackgroundColor({}) });
      if (title) await chrome.action.setTitle({ tabId, title: await chrome.action.getTitle({}) });
      await chrome.action.setBadgeText({ tabId, text: "" });
    } catch {
      // The tab closed meanwhile.
    }
  }, FLASH_MS);
}

export async function failed(tab, error) {
  const message = String(error?.message ?? error);
  if (tab?.id != null) void flash(tab.id, false, message);
  try {
    await chrome.notifications.create("quillmarch-error-" + Date.now(), {
      type: "basic",
      iconUrl: "icons/icon128.png",
      title: "Quillmarch",
      message,
      priority: 1,
    });
  } catch {
    // Notifications switched off: the flash told it.
  }
}

export async function deliver(tab, items, title) {
  const choices = await settings();
  const answer = await link.ask("send", {
    to: choices.destination,
    bringForward: choices.bringForward,
    title: title ?? tab?.title ?? "",
    source: { url: tab?.url ?? "", title: tab?.title ?? "" },
    items,
  });
  void flash(tab?.id, true, answer?.where ? "Sent to " + answer.where : "Quillmarch");
  return answer;
}

export async function sendPage(tab) {
  const clip = await inPage(tab, "clip.js", "clip", [{}]);
  if (!clip?.markdown) throw new Error("This page has no text to send.");
  let text = heading(tab);
  if (clip.description) text += "\n\n> " + clip.description;
  text += "\n\n" + clip.markdown;
  if (clip.truncated) text += PAGE_CUT_NOTE;
  const label = (clip.kind === "selection" ? "Selection: " : "Page: ") + (short(clip.title) || nameOf(tab));
  return deliver(tab, [{ kind: "text", label, text }]);
}

export async function sendSelection(tab, fallback) {
  let markdown = "";
  try {
    markdown = (await inPage(tab, "clip.js", "clip", [{ selectionOnly: true }]))?.markdown ?? "";
  } catch (error) {
    if (!fallback) throw error;
  }
  if (!markdown) markdown = String(fallback ?? "");
  if (!markdown.trim()) throw new Error("Select some text first.");
  return deliver(tab, [{ kind: "text", label: "Selection: " + nameOf(tab), text: "From " + heading(tab) + "\n\n" + markdown }]);
}

export async function sendLink(tab, url, text) {
  const words = String(text ?? "").trim();
  const body = (words ? words + "\n" : "") + url + "\n\n(On " + heading(tab) + ")";
  return deliver(tab, [{ kind: "text", label: "Link: " + (short(words) || url), text: body }]);
}

async function fetchedPng(src) {
  try {
    const answer = await fetch(src);
    if (!answer.ok || !(answer.headers.get("content-type") ?? "").startsWith("image/")) return null;
    const picture = await createImageBitmap(await answer.blob());
    const canvas = new OffscreenCanvas(picture.width, picture.height);
    canvas.getContext("2d").drawImage(picture, 0, 0);
    return base64(await canvas.convertToBlob({ type: "image/png" }));
  } catch {
    return null;
  }
}

export async function sendImage(tab, src) {
  let png = await fetchedPng(src);
  if (!png) {
    const place = await inMainWorld(
      tab,
      (wanted) => {
        const image = [...document.images].find((i) => i.currentSrc === wanted || i.src === wanted);
        if (!image) return null;
        image.scrollIntoView({ block: "nearest", inline: "nearest" });
        const r = image.getBoundingClientRect();
        return { rect: { x: r.x, y: r.y, width: r.width, height: r.height }, viewport: window.innerWidth };
      },
      [src],
    );
    if (!place) throw new Error("That image could not be found on the page.");
    png = await crop(await visible(tab), place.rect, place.viewport);
  }
  return deliver(tab, [
    { kind: "image", label: "Image from " + nameOf(tab), png },
    { kind: "text", label: "About the image", text: "Image " + src + "\non " + heading(tab) },
  ]);
}

export async function sendArea(tab) {
  const box = await inPage(tab, "area.js", "area");
  if (!box) return undefined;
  const shot = await visible(tab);
  const png = box.whole ? dataOf(shot) : await crop(shot, box, await viewportWidth(tab));
  return deliver(tab, [
    { kind: "image", label: (box.whole ? "Screenshot of " : "Area of ") + nameOf(tab), png },
    { kind: "text", label: "About the screenshot", text: "Screenshot of " + heading(tab) },
  ]);
}

// The component a development build names for the element, read where the
// page's own objects live.
function componentOf(selector) {
  let element = null;
  try {
    element = document.querySelector(selector);
  } catch {
    return null;
  }
  let name = "";
  let source = "";
  try {
    for (let el = element; el; el = el.parentElement) {
      const svelte = el.__svelte_meta?.loc;
      if (svelte?.file) return { name, source: svelte.file + ":" + svelte.line };
      const fiberKey = Object.keys(el).find((k) => k.startsWith("__reactFiber$"));
      if (fiberKey) {
        for (let fiber = el[fiberKey]; fiber; fiber = fiber.return) {
          if (!name && fiber.type && typeof fiber.type !== "string")
            name = fiber.type.displayName || fiber.type.name || "";
          if (!source && fiber._debugSource)
            source = fiber._debugSource.fileName + ":" + fiber._debugSource.lineNumber;
        }
        return { name, source };
      }
      const vue = el.__vueParentComponent;
      if (vue?.type) return { name: vue.type.name || vue.type.__name || "", source: vue.type.__file || "" };
    }
  } catch {
    return { name, source: "" };
  }
  return name ? { name, source } : null;
}

export async function sendElement(tab) {
  const picked = await inPage(tab, "picker.js", "pick");
  if (!picked) return undefined;
  const component = await inMainWorld(tab, componentOf, [picked.selector]);
  const source = component?.source || picked.source || "";
  const label = "<" + picked.tag + "> element";
  const items = [];
  try {
    const shot = await visible(tab);
    items.push({ kind: "image", label, png: await crop(shot, picked.rect, await viewportWidth(tab), 8) });
  } catch {
    // Without a picture the details still go.
  }
  const lines = [
    "Element on " + picked.url,
    "Selector: " + picked.selector,
    "Text: " + picked.text,
    "Style: " + picked.styles,
  ];
  if (picked.css) lines.push("CSS: " + picked.css);
  if (component?.name) lines.push("Component: " + component.name);
  if (source) lines.push("Source: " + source);
  const text = lines.join("\n") + "\n\n```html\n" + picked.html + "\n```";
  items.push({ kind: "text", label, text });
  return deliver(tab, items);
}

// Runs one of the user's actions on a tab; `shown` when the popup is open
// and tells the outcome itself.
export async function act(action, tab, click = {}, shown = false) {
  try {
    switch (action) {
      case "page":
        return await sendPage(tab);
      case "selection":
        return await sendSelection(tab, click.selectionText);
      case "link":
        return await sendLink(tab, click.linkUrl, click.selectionText || click.linkText);
      case "image":
        return await sendImage(tab, click.srcUrl);
      case "area":
        return await sendArea(tab);
      case "element":
        return await sendElement(tab);
      case "bug":
      case "workflow":
        return await startRecording(action, tab, click.streamId);
      case "stop":
        return await stopRecording();
      case "cancel":
        return await cancelRecording();
      case "share":
        return await setShared(tab, typeof click.checked === "boolean" ? click.checked : !(await inGroup(tab)));
      default:
        throw new Error("unknown action " + action);
    }
  } catch (error) {
    if (shown) void flash(tab?.id, false, String(error?.message ?? error));
    else void failed(tab, error);
    throw error;
  }
}

export function rebuildMenus() {
  chrome.contextMenus.removeAll(() => {
    for (const entry of MENU) {
      chrome.contextMenus.create(entry, () => void chrome.runtime.lastError);
    }
  });
}

async function targetTab(tab) {
  if (tab?.id != null) return tab;
  return frontTab();
}

async function hasSelection(tab) {
  try {
    const [result] = await chrome.scripting.executeScript({
      target: { tabId: tab.id },
      func: () => String(getSelection() ?? "").trim().length > 0,
    });
    return result?.result === true;
  } catch {
    return false;
  }
}

export function installSending() {
  chrome.contextMenus.onClicked.addListener((info, tab) => {
    if (tab?.id == null || !MENU.some((m) => m.id === info.menuItemId)) return;
    link.connect({ asked: true });
    act(String(info.menuItemId), tab, info).catch(() => {});
  });
  chrome.commands.onCommand.addListener(async (command, given) => {
    if (!["send-to-quillmarch", "screenshot-area", "pick-element"].includes(command)) return;
    link.connect({ asked: true });
    const tab = await targetTab(given);
    if (!tab) return;
    let action = command === "screenshot-area" ? "area" : "element";
    if (command === "send-to-quillmarch") action = (await hasSelection(tab)) ? "selection" : "page";
    act(action, tab).catch(() => {});
  });
  void chrome.action.setBadgeBackgroundColor({ color: BADGE_COLOUR }).catch(() => {});
}
