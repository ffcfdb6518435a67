// The extension's end of the link to Quillmarch: a native-messaging port to
// the host that Quillmarch registered, which relays every message to the
// running program and back. It says hello, keeps the link up with a back-off,
// answers the program's requests, hands its notes to the features, asks it
// questions, and joins large messages from their chunks.

export const HOST = "com.tamberline.quillmarch";
export const MAX_MESSAGE = 32 * 1024 * 1024;
export const MAX_CHUNKS = 256;
export const RETRY_MIN = 5000;
export const RETRY_MAX = 60000;
export const BUSY_PAUSE = 5 * 60 * 1000;
export const ASK_TIMEOUT = 15000;
export const ASKED_RETRY = 2000;

export const NOT_RUNNING = "Quillmarch is not running. Open Quillmarch, then try again.";
export const BUSY =
  "Quillmarch is working with another browser (another Chrome profile, or another browser with this extension): it takes one at a time. Try again in a few minutes.";

const state = {
  port: null,
  linked: false,
  retryDelay: RETRY_MIN,
  lastAttempt: 0,
  pausedUntil: 0,
  busy: false,
  instance: null,
  queued: null,
  chunks: new Map(),
  noteHandlers: new Map(),
  listeners: [],
  waiting: new Map(),
  nextRef: 1,
  requestHandler: async () => {
    throw new Error("not ready");
  },
  retryTimer: null,
};

export function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function tell(connectedNow, busyNow) {
  for (const listener of state.listeners) {
    try {
      listener(connectedNow, busyNow);
    } catch {
      // A listener's failure is its own.
    }
  }
}

// The browser's name and major version, as the hello reports it.
export function browserName(userAgent = navigator.userAgent, nav = globalThis.navigator) {
  const edge = /Edg\/(\d+)/.exec(userAgent);
  if (edge) return `Microsoft Edge ${edge[1]}`;
  const chrome = /Chrome\/(\d+)/.exec(userAgent);
  const version = chrome ? ` ${chrome[1]}` : "";
  if (nav && "brave" in nav) return `Brave${version}`;
  return `Chrome${version}`;
}

async function loadInstance() {
  try {
    const stored = await chrome.storage.local.get("instance");
    if (typeof stored.instance === "string" && stored.instance !== "") return stored.instance;
    const made = crypto.randomUUID();
    await chrome.storage.local.set({ instance: made });
    return made;
  } catch {
    return crypto.randomUUID();
  }
}

let instanceLoading = null;
function instanceId() {
  if (!instanceLoading)
    instanceLoading = loadInstance().then((id) => {
      state.instance = id;
      return id;
    });
  return instanceLoading;
}

function hello() {
  return {
    method: "Quillmarch.hello",
    params: { browser: browserName(), extension: chrome.runtime.getManifest().version, instance: state.instance },
  };
}

function failWaiting(message) {
  for (const [, entry] of state.waiting) {
    clearTimeout(entry.timer);
    entry.reject(new Error(message));
  }
  state.waiting.clear();
}

function dropPort() {
  state.port = null;
  state.queued = null;
  state.chunks.clear();
}

function scheduleRetry() {
  clearTimeout(state.retryTimer);
  state.retryTimer = setTimeout(() => connect(), state.retryDelay);
}

export function connect({ asked = false } = {}) {
  const now = Date.now();
  if (state.port || now < state.pausedUntil) return;
  if (state.busy) {
    state.busy = false;
    tell(false, false);
  }
  const backOff = asked ? Math.min(state.retryDelay, ASKED_RETRY) : state.retryDelay;
  if (state.lastAttempt !== 0 && now - state.lastAttempt < backOff) return;
  state.lastAttempt = now;
  let port;
  try {
    port = chrome.runtime.connectNative(HOST);
  } catch {
    return;
  }
  state.port = port;
  port.onMessage.addListener((message) => receive(port, message));
  port.onDisconnect.addListener(() => {
    if (state.port !== port) return;
    const wasLinked = state.linked;
    dropPort();
    failWaiting("Quillmarch is not running");
    state.retryDelay = Math.min(state.retryDelay * 2, RETRY_MAX);
    scheduleRetry();
    if (wasLinked) {
      state.linked = false;
      tell(false, false);
    }
  });
  if (state.instance) {
    port.postMessage(hello());
    return;
  }
  state.queued = [];
  instanceId().then(() => {
    if (state.port !== port || !state.queued) return;
    const waiting = state.queued;
    state.queued = null;
    port.postMessage(hello());
    for (const message of waiting) port.postMessage(message);
  });
}

export function connected() {
  return state.port !== null && state.linked;
}

export function post(message) {
  if (!state.port) return false;
  if (state.queued) {
    state.queued.push(message);
    return true;
  }
  try {
    state.port.postMessage(message);
    return true;
  } catch {
    return false;
  }
}

function cannotPost() {
  return new Error(state.busy ? BUSY : NOT_RUNNING);
}

export async function send(method, params) {
  connect({ asked: true });
  if (!post({ method, params: params ?? {} })) throw cannotPost();
}

export function ask(method, params) {
  connect({ asked: true });
  const ref = state.nextRef++;
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      state.waiting.delete(ref);
      reject(new Error("Quillmarch did not answer"));
    }, ASK_TIMEOUT);
    state.waiting.set(ref, { resolve, reject, timer });
    if (!post({ method: "Quillmarch.ask", params: { ref, method, params: params ?? {} } })) {
      clearTimeout(timer);
      state.waiting.delete(ref);
      reject(cannotPost());
    }
  });
}

export function setRequestHandler(handler) {
  state.requestHandler = handler;
}

export function onAppNote(method, handler) {
  state.noteHandlers.set(method, handler);
}

export function onConnection(listener) {
  state.listeners.push(listener);
}

const METHOD = /^[A-Za-z]+\.[A-Za-z]+$/;

function receive(port, message) {
  if (!isObject(message)) return;
  if (message.method !== "Quillmarch.unavailable" && message.method !== "Quillmarch.busy") {
    state.retryDelay = RETRY_MIN;
    if (!state.linked) {
      state.linked = true;
      tell(true, false);
    }
  }
  if (isObject(message.chunk)) {
    const whole = joinChunk(message.chunk);
    if (whole) handle(port, whole);
    return;
  }
  handle(port, message);
}

// Stores one piece; gives the whole message once every piece is there.
export function joinChunk(chunk) {
  const { id, index, count, data } = chunk;
  if (!Number.isSafeInteger(id) || !Number.isSafeInteger(count) || !Number.isSafeInteger(index)) return null;
  if (count < 1 || count > MAX_CHUNKS || index < 0 || index >= count || typeof data !== "string") return null;
  let entry = state.chunks.get(id);
  if (!entry) {
    entry = { count, came: 0, length: 0, pieces: new Array(count) };
    state.chunks.set(id, entry);
  }
  if (entry.count !== count || entry.pieces[index] !== undefined) return null;
  entry.pieces[index] = data;
  entry.came += 1;
  entry.length += data.length;
  if (entry.length > MAX_MESSAGE) {
    state.chunks.delete(id);
    return null;
  }
  if (entry.came < count) return null;
  state.chunks.delete(id);
  try {
    const whole = JSON.parse(entry.pieces.join(""));
    return isObject(whole) ? whole : null;
  } catch {
    return null;
  }
}

function handle(port, message) {
  if (!("id" in message)) return handleNote(port, message);
  const { id } = message;
  if (!Number.isSafeInteger(id) || id < 1) return;
  const { method, params } = message;
  const wellFormed =
    typeof method === "string" && method.length <= 100 && METHOD.test(method) && (params === undefined || isObject(params));
  if (!wellFormed) {
    reply(port, { id, error: { message: "malformed request" } });
    return;
  }
  Promise.resolve()
    .then(() => state.requestHandler(message))
    .then(
      (result) => reply(port, { id, result: result ?? {} }),
      (error) => reply(port, { id, error: { message: String(error?.message ?? error) } }),
    );
}

function reply(port, message) {
  if (state.port !== port) return;
  try {
    port.postMessage(message);
  } catch {
    // The close handling takes over.
  }
}

function handleNote(port, message) {
  const { method, params } = message;
  if (method === "Quillmarch.busy") {
    if (state.port !== port) return;
    state.pausedUntil = Date.now() + BUSY_PAUSE;
    dropPort();
    try {
      port.disconnect();
    } catch {
      // Already gone.
    }
    state.linked = false;
    state.busy = true;
    tell(false, true);
    return;
  }
  if (method === "Quillmarch.answer") {
    if (!isObject(params)) return;
    const entry = state.waiting.get(params.ref);
    if (!entry) return;
    state.waiting.delete(params.ref);
    clearTimeout(entry.timer);
    if (isObject(params.error)) entry.reject(new Error(params.error.message ?? "failed"));
    else entry.resolve(params.result ?? {});
    return;
  }
  const handler = state.noteHandlers.get(method);
  if (!handler || (params !== undefined && !isObject(params))) return;
  try {
    handler(params ?? {});
  } catch {
    // A feature's failure stays its own.
  }
}

export function isBusy() {
  return state.busy;
}
