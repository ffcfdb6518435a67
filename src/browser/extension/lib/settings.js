// The extension's two choices, kept in the browser's own storage.

const DEFAULTS = { bringForward: true, sendTo: "screen" };

export async function readSettings() {
  try {
    const stored = await chrome.storage.local.get(Object.keys(DEFAULTS));
    return { ...DEFAULTS, ...stored };
  } catch {
    return { ...DEFAULTS };
  }
}

export async function saveSetting(key, value) {
  if (!(key in DEFAULTS)) return;
  await chrome.storage.local.set({ [key]: value });
}
