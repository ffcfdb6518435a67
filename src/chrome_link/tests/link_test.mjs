// The extension's link module under node, with a small fake of Chrome's
// native messaging and storage. Run by the C++ tests with node --test.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, mock, test } from "node:test";
import { pathToFileURL } from "node:url";

const linkUrl = pathToFileURL(`${process.env.QM_EXTENSION_DIR}/lib/link.js`).href;
let loads = 0;

// A fresh module with its own state, over a fresh fake browser.
async function freshLink({ stored = { instance: "profile-1" } } = {}) {
  const ports = [];
  globalThis.navigator = { userAgent: "Mozilla/5.0 Chrome/120.0.1 Safari/537.36" };
  globalThis.chrome = {
    runtime: {
      getManifest: () => ({ version: "0.8.2" }),
      connectNative(host) {
        assert.equal(host, "com.tamberline.quillmarch");
        const listeners = { message: [], disconnect: [] };
        const port = {
          sent: [],
          closed: false,
          onMessage: { addListener: (f) => listeners.message.push(f) },
          onDisconnect: { addListener: (f) => listeners.disconnect.push(f) },
          postMessage(m) {
            this.sent.push(structuredClone(m));
          },
          disconnect() {
            this.closed = true;
          },
          receive: (m) => listeners.message.forEach((f) => f(m)),
          close: () => listeners.disconnect.forEach((f) => f()),
        };
        ports.push(port);
        return port;
      },
    },
    storage: { local: { get: async () => ({ ...stored }), set: async (v) => Object.assign(stored, v) } },
  };
  const link = await import(`${linkUrl}?load=${++loads}`);
  return { link, ports };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

// Debian's own Node.js is older than the fake clock with dates.
const fakeClock = (() => {
  try {
    mock.timers.enable({ apis: ["setTimeout", "Date"] });
    mock.timers.reset();
    return true;
  } catch {
    return false;
  }
})();
const needsClock = { skip: fakeClock ? false : "this Node.js has no fake clock with dates" };

test("the hello goes first on every port, also before notes posted while the instance loads", async () => {
  const { link, ports } = await freshLink();
  link.connect();
  assert.equal(link.post({ method: "Quillmarch.tabJoined", params: { tabId: 1 } }), true);
  await settle();
  assert.deepEqual(ports[0].sent, [
    { method: "Quillmarch.hello", params: { browser: "Chrome 120", extension: "0.8.2", instance: "profile-1" } },
    { method: "Quillmarch.tabJoined", params: { tabId: 1 } },
  ]);
});

test("the browser's name comes from its user agent", async () => {
  const { link } = await freshLink();
  assert.equal(link.browserName("x Chrome/121.0 Edg/121.0.2", {}), "Microsoft Edge 121");
  assert.equal(link.browserName("x Chrome/119.5", { brave: {} }), "Brave 119");
  assert.equal(link.browserName("x Chrome/119.5", {}), "Chrome 119");
  assert.equal(link.browserName("x", {}), "Chrome");
});

test("attempts back off while the program is away and an action of the user tries sooner", needsClock, async () => {
  mock.timers.enable({ apis: ["setTimeout", "Date"], now: 1_000_000 });
  try {
    const { link, ports } = await freshLink();
    link.connect();
    const attempts = [Date.now()];
    const fail = () => {
      const port = ports.at(-1);
      port.receive({ method: "Quillmarch.unavailable", params: { message: "Quillmarch is not running" } });
      port.close();
    };
    for (let i = 0; i < 5; ++i) {
      fail();
      const before = ports.length;
      while (ports.length === before) mock.timers.tick(1000);
      attempts.push(Date.now());
    }
    const gaps = attempts.slice(1).map((t, i) => (t - attempts[i]) / 1000);
    assert.deepEqual(gaps, [10, 20, 40, 60, 60]);
    fail();
    mock.timers.tick(1000);
    const before = ports.length;
    link.connect({ asked: true });
    assert.equal(ports.length, before);
    mock.timers.tick(1000);
    link.connect({ asked: true });
    assert.equal(ports.length, before + 1);
  } finally {
    mock.timers.reset();
  }
});

test("busy pauses every attempt and send for five minutes", needsClock, async () => {
  mock.timers.enable({ apis: ["setTimeout", "Date"], now: 5_000_000 });
  try {
    const { link, ports } = await freshLink();
    const told = [];
    link.onConnection((connected, busy) => told.push([connected, busy]));
    link.connect();
    ports[0].receive({ method: "Quillmarch.busy" });
    assert.equal(ports[0].closed, true);
    assert.deepEqual(told, [[false, true]]);
    await assert.rejects(link.send("Quillmarch.openChat", { tag: "x" }), { message: link.BUSY });
    mock.timers.tick(5 * 60 * 1000 - 1);
    link.connect();
    assert.equal(ports.length, 1);
    mock.timers.tick(1);
    link.connect();
    assert.deepEqual(told.at(-1), [false, false]);
    assert.equal(ports.length, 2);
  } finally {
    mock.timers.reset();
  }
});

test("requests get replies, and malformed ones the malformed text", async () => {
  const { link, ports } = await freshLink();
  link.setRequestHandler(async (request) => (request.method === "Quillmarch.listTabs" ? { tabs: [] } : undefined));
  link.connect();
  await settle();
  const port = ports[0];
  port.sent.length = 0;
  for (const id of [0, 1.5, "7", -1]) port.receive({ id, method: "Page.navigate", params: {} });
  const cases = [
    [1, "Quillmarch.listTabs", { id: 1, result: { tabs: [] } }],
    [2, "Page.navigate", { id: 2, result: {} }],
    [3, "Page", { id: 3, error: { message: "malformed request" } }],
    [4, "A.b.c", { id: 4, error: { message: "malformed request" } }],
    [5, "Page.nav1gate", { id: 5, error: { message: "malformed request" } }],
  ];
  for (const [id, method] of cases) port.receive({ id, method, params: {} });
  port.receive({ id: 6, method: "Page.enable", params: [] });
  await settle();
  await settle();
  // Malformed requests are answered at once, the others when their handler ends.
  const byId = (a, b) => a.id - b.id;
  assert.deepEqual(
    port.sent.sort(byId),
    [...cases.map((c) => c[2]), { id: 6, error: { message: "malformed request" } }].sort(byId),
  );
});

test("questions are answered by ref, and fail when the port closes", needsClock, async () => {
  // The retry after the close waits on the fake clock, not on the test.
  mock.timers.enable({ apis: ["setTimeout"] });
  after(() => mock.timers.reset());
  const { link, ports } = await freshLink();
  link.connect();
  await settle();
  const asked = link.ask("send", { items: [] });
  const question = ports[0].sent.at(-1);
  assert.equal(question.method, "Quillmarch.ask");
  ports[0].receive({ method: "Quillmarch.answer", params: { ref: question.params.ref, result: { where: "the chat" } } });
  assert.deepEqual(await asked, { where: "the chat" });
  const second = link.ask("send", {});
  ports[0].close();
  await assert.rejects(second, { message: "Quillmarch is not running" });
});

test("chunks join in any order, once, within their limits", async () => {
  const { link, ports } = await freshLink();
  const notes = [];
  link.onAppNote("Quillmarch.status", (params) => notes.push(params));
  link.connect();
  const text = JSON.stringify({ method: "Quillmarch.status", params: { n: 1 } });
  const pieces = [text.slice(0, 5), text.slice(5, 20), text.slice(20)];
  for (const index of [2, 0, 0, 1]) ports[0].receive({ chunk: { id: 4, index, count: 3, data: pieces[index] } });
  assert.deepEqual(notes, [{ n: 1 }]);
  assert.equal(link.joinChunk({ id: 5, index: 0, count: 0, data: "" }), null);
  assert.equal(link.joinChunk({ id: 5, index: 0, count: 257, data: "" }), null);
  assert.equal(link.joinChunk({ id: 5, index: 1.5, count: 2, data: "" }), null);
});

test("the host's own chunked output joins back into its message", { skip: !process.env.QM_CHUNKS_FILE }, async () => {
  const { link } = await freshLink();
  const chunks = JSON.parse(readFileSync(process.env.QM_CHUNKS_FILE, "utf8"));
  const whole = JSON.parse(readFileSync(process.env.QM_WHOLE_FILE, "utf8"));
  let joined = null;
  for (const message of chunks.reverse()) joined = link.joinChunk(message.chunk) ?? joined;
  assert.deepEqual(joined, whole);
});
