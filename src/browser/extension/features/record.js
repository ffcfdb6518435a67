// Recording a bug report or a workflow in a tab.

import * as link from "../lib/link.js";
import { runPageScript } from "../lib/page.js";
import { allowed } from "../lib/tabs.js";
import { sendItems } from "./send.js";

export async function saveWorkflow(name, startUrl, steps) {
  return link.ask("saveWorkflow", { name, startUrl, steps });
}

export async function startRecorder(tabId) {
  await allowed(tabId);
  await runPageScript(tabId, "page/recorder.js");
}

export async function sendRecording(title, webm) {
  return sendItems(title, [{ kind: "video", webm }]);
}

export function installRecording() {}
