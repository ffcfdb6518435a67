// The toolbar popup: whether the link is up, and sharing the tab in front.

import { readSettings } from "./lib/settings.js";
import { frontTab, inGroup, reachable, setShared } from "./lib/tabs.js";

const state = document.getElementById("link-state");
const share = document.getElementById("share");

async function draw() {
  await readSettings();
  const tab = await frontTab();
  if (!tab || !reachable(tab.url ?? "")) {
    share.disabled = true;
    state.textContent = "This page cannot be shared.";
    return;
  }
  const shared = await inGroup(tab);
  share.textContent = shared ? "Stop sharing this tab" : "Share this tab with agents";
  share.onclick = async () => {
    await setShared(tab, !shared);
    await draw();
  };
}

void draw();
