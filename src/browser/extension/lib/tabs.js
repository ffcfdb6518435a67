// The Quillmarch tab group: which tabs agents may reach, opening a tab for an
// agent and sharing a tab from the popup.

export const GROUP_TITLE = "Quillmarch";
export const GROUP_COLOUR = "purple";

// Tabs the debugger is attached to for agents.
export const attached = new Set();
// Popup windows opened by a tab an agent drives: in reach though ungroupable.
export const popups = new Set();
// Tabs in reach that the program has heard of.
export const known = new Set();

export function webAddress(url) {
  if (url === "about:blank") return true;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:";
  } catch {
    return false;
  }
}

const STORE_HOSTS = new Set(["chrome.google.com", "chromewebstore.google.com"]);

// What the user's own actions may read.
export function reachable(url) {
  try {
    const parsed = new URL(url);
    if (parsed.protocol === "file:") return true;
    if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return false;
    return !STORE_HOSTS.has(parsed.hostname);
  } catch {
    return false;
  }
}

export function addressOf(tab) {
  return tab.pendingUrl || tab.url || "about:blank";
}

export async function groups() {
  const all = await chrome.tabGroups.query({});
  return all.filter((group) => group.title === GROUP_TITLE);
}

export async function inGroup(tab) {
  if (tab.groupId === undefined || tab.groupId === -1) return false;
  try {
    const group = await chrome.tabGroups.get(tab.groupId);
    return group.title === GROUP_TITLE;
  } catch {
    return false;
  }
}

export async function allowed(tabId) {
  if (!Number.isSafeInteger(tabId)) throw new Error("give a tabId");
  if (popups.has(tabId)) return;
  let tab;
  try {
    tab = await chrome.tabs.get(tabId);
  } catch {
    throw new Error("that tab is closed");
  }
  if (!(await inGroup(tab))) throw new Error("that tab is not in the Quillmarch group: the user has not shared it");
}

async function lastWindow() {
  try {
    return await chrome.windows.getLastFocused({ windowTypes: ["normal", "popup"] });
  } catch {
    return null;
  }
}

function describe(tab, last) {
  return {
    tabId: tab.id,
    url: tab.url || tab.pendingUrl || "",
    title: tab.title || "",
    active: Boolean(tab.active),
    focused: Boolean(last && tab.windowId === last.id && last.focused),
  };
}

export async function allowedTabs() {
  const last = await lastWindow();
  const listed = [];
  for (const group of await groups()) {
    for (const tab of await chrome.tabs.query({ groupId: group.id })) listed.push(describe(tab, last));
  }
  for (const id of popups) {
    try {
      listed.push(describe(await chrome.tabs.get(id), last));
    } catch {
      popups.delete(id);
    }
  }
  for (const tab of listed) known.add(tab.tabId);
  return listed;
}

async function newGroup(tabId) {
  const groupId = await chrome.tabs.group({ tabIds: [tabId] });
  await chrome.tabGroups.update(groupId, { title: GROUP_TITLE, color: GROUP_COLOUR, collapsed: false });
}

export async function openTab(url) {
  if (url !== undefined && url !== "about:blank") throw new Error("new tabs start blank; navigate them after");
  let normal = null;
  try {
    normal = await chrome.windows.getLastFocused({ windowTypes: ["normal"] });
  } catch {
    normal = null;
  }
  const all = await groups();
  const target = all.find((group) => normal && group.windowId === normal.id) ?? all[0];
  let tab;
  if (target) {
    tab = await chrome.tabs.create({ windowId: target.windowId, url: "about:blank", active: true });
    await chrome.tabs.group({ groupId: target.id, tabIds: [tab.id] });
  } else if (normal) {
    tab = await chrome.tabs.create({ windowId: normal.id, url: "about:blank", active: true });
    await newGroup(tab.id);
  } else {
    const window = await chrome.windows.create({ url: "about:blank", focused: false });
    tab = window.tabs[0];
    await newGroup(tab.id);
  }
  known.add(tab.id);
  return tab.id;
}

export async function setShared(tab, share) {
  if ((await inGroup(tab)) === share) return;
  if (!share) {
    await chrome.tabs.ungroup([tab.id]);
    return;
  }
  const own = (await groups()).find((group) => group.windowId === tab.windowId);
  if (own) await chrome.tabs.group({ groupId: own.id, tabIds: [tab.id] });
  else await newGroup(tab.id);
}

export async function frontTab() {
  const last = await lastWindow();
  if (!last) return null;
  const [tab] = await chrome.tabs.query({ windowId: last.id, active: true });
  return tab ?? null;
}
