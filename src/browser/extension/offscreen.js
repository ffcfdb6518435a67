// Records a tab's video for a bug report, on the stream id the service worker
// hands over, as WebM, with a few still frames taken meanwhile.

const FRAME_EVERY_MS = 2000;
const FRAMES_SENT = 4;
let session = null;

async function still(video) {
  const canvas = new OffscreenCanvas(video.videoWidth || 1, video.videoHeight || 1);
  canvas.getContext("2d").drawImage(video, 0, 0);
  return blobBase64(await canvas.convertToBlob({ type: "image/png" }));
}

async function blobBase64(blob) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// The first, the last and evenly spread ones between.
export function chosenFrames(frames, count = FRAMES_SENT) {
  if (frames.length <= count) return frames;
  const out = [];
  for (let i = 0; i < count; i++) out.push(frames[Math.round((i * (frames.length - 1)) / (count - 1))]);
  return out;
}

async function start(streamId) {
  if (session) throw new Error("a recording is already under way");
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: false,
    video: { mandatory: { chromeMediaSource: "tab", chromeMediaSourceId: streamId } },
  });
  const recorder = new MediaRecorder(stream, { mimeType: "video/webm" });
  const chunks = [];
  recorder.ondataavailable = (event) => event.data.size && chunks.push(event.data);
  const video = document.createElement("video");
  video.muted = true;
  video.srcObject = stream;
  await video.play().catch(() => {});
  const frames = [];
  const timer = setInterval(() => still(video).then((f) => frames.push(f), () => {}), FRAME_EVERY_MS);
  recorder.start(1000);
  session = { stream, recorder, chunks, video, frames, timer };
  return {};
}

async function stop(keep) {
  const taken = session;
  session = null;
  if (!taken) return { video: null, frames: [] };
  clearInterval(taken.timer);
  if (keep) {
    try {
      taken.frames.push(await still(taken.video));
    } catch {
      // No frame at the stop.
    }
  }
  const ended = new Promise((resolve) => (taken.recorder.onstop = resolve));
  if (taken.recorder.state !== "inactive") taken.recorder.stop();
  await ended;
  for (const track of taken.stream.getTracks()) track.stop();
  if (!keep) return { video: null, frames: [] };
  const video = taken.chunks.length ? await blobBase64(new Blob(taken.chunks, { type: "video/webm" })) : null;
  return { video, frames: chosenFrames(taken.frames) };
}

chrome.runtime.onMessage.addListener((message, _sender, reply) => {
  if (message?.target !== "offscreen") return false;
  const run = message.type === "start" ? start(message.streamId) : message.type === "stop" ? stop(message.keep) : null;
  if (!run) {
    reply({ ok: false, error: "unknown request" });
    return false;
  }
  run.then(
    (result) => reply({ ok: true, result }),
    (error) => reply({ ok: false, error: String(error?.message ?? error) }),
  );
  return true;
});
