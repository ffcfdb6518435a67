// The extension's own choices, kept in the browser's local extension storage
// under "settings". A stored value counts only when it has the default's
// type, so that what an older version kept cannot break the sending.

export const DEFAULTS = Object.freeze({ destination: "current", bringForward: true });
const KEY = "settings";

function merged(base, change) {
  const out = { ...base };
  if (!change || typeof change !== "object") return out;
  for (const [key, fallback] of Object.entries(DEFAULTS)) {
    if (key in change && typeof change[key] === typeof fallback) out[key] = change[key];
  }
  return out;
}

export async function settings() {
  try {
    const stored = await chrome.storage.local.get(KEY);
    return merged(DEFAULTS, stored?.[KEY]);
  } catch {
    return { ...DEFAULTS };
  }
}

export async function update(change) {
  const next = merged(await settings(), change);
  await chrome.storage.local.set({ [KEY]: next });
  return next;
}
