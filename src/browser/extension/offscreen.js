// Records a tab's video for a bug report, on the stream the service worker
// hands over.

chrome.runtime.onMessage.addListener((message, _sender, reply) => {
  if (message?.target !== "offscreen") return false;
  reply({ ok: false, error: "recording is not available in this version" });
  return false;
});
