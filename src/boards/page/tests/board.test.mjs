// The page's pure parts: repair, outlines, routes, the outline text,
// merging and the joining of undo steps, saving against the file's mark, lining up and tidying, snapping,
// the stickers, the layouts and the timer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readBoard, merge, History, Model, boardText } from "../model.js";
import { outline, route, finder, freehand, allowedSrc, outlineText, strong, soft } from "../shapes.js";
import { pastedLines, noteGrid, snap } from "../tools.js";
import { STICKERS, TEMPLATES, Timer, findStickers, lineUp, mapPlace, sectionsInOrder, templateElements, tidyUp } from "../extras.js";

test("a board read from its file is repaired, not refused", () => {
  assert.equal(readBoard("["), null);
  assert.equal(readBoard('{"elements": {}}'), null);
  const board = readBoard(
    JSON.stringify({
      elements: [
        1,
        "x",
        { id: 7, type: "sticky" },
        { id: "7", type: "sticky", votes: "3.7" },
        { type: "sticky", votes: -2, text: null },
        { id: "l", type: "line", from: 4, to: { id: 5 } },
        { id: "d", type: "draw", points: [[1, 2], [1], "x", [3, 4]] },
        { id: "t", type: "table", rows: [["a", null], 3] },
        { id: "n", type: "triangle" },
      ],
    }),
  );
  const [a, b, c, line, draw, table, other] = board.elements;
  assert.equal(board.elements.length, 7);
  assert.equal(a.id, "7");
  assert.match(b.id, /^e[0-9a-z]{6}$/);
  assert.equal(b.votes, 3);
  assert.deepEqual([c.votes, c.text, c.x, c.y, c.w, c.h], [0, "", 0, 0, 200, 200]);
  assert.deepEqual(line.from, { x: 0, y: 0 });
  assert.deepEqual(line.to, { id: "5" });
  assert.deepEqual(draw.points, [[1, 2], [3, 4]]);
  assert.deepEqual(table.rows, [["a", ""]]);
  assert.equal(other.type, "triangle");
});

test("colours, pictures and outlines follow the board's names", () => {
  assert.equal(strong("#A1b2C3"), "#A1b2C3");
  assert.equal(soft("#A1b2C3"), "#dcdfe5");
  for (const src of ["https://example.com/a.png", "media/../x.png", "media/%2e%2e/x", "media/a.png?x"])
    assert.equal(allowedSrc(src), false, src);
  for (const src of ["media/a.png", "data:image/png;base64,AA", "blob:x"]) assert.equal(allowedSrc(src), true, src);
  assert.equal(outline("diamond", 100, 50), "M50 0L100 25L50 50L0 25Z");
  assert.equal(outline("nothing", 100, 50), outline("rounded", 100, 50));
  assert.equal(freehand([[1, 1]]), "M1 1l0.01 0");
});

test("lines run straight, at right angles or in a curve", () => {
  const elements = [
    { id: "n", type: "sticky", x: 0, y: 0, w: 200, h: 200 },
    { id: "e", type: "line", from: { id: "n" }, to: { x: 600, y: 400 }, route: "elbow" },
    { id: "b", type: "line", from: { id: "n", side: "bottom" }, to: { x: 600, y: 400 }, route: "elbow" },
    { id: "c", type: "line", from: { x: 0, y: 0 }, to: { x: 480, y: 0 }, route: "curve" },
    { id: "s", type: "line", from: { x: 0, y: 0 }, to: { x: 60, y: 0 }, route: "curve" },
    { id: "g", type: "line", from: { id: "gone" }, to: { x: 5, y: 6 } },
  ];
  const find = finder(elements);
  const elbow = route(elements[1], find);
  assert.deepEqual(elbow.via, [{ x: 400, y: 100 }, { x: 400, y: 400 }]);
  assert.deepEqual(route(elements[2], find).via, [{ x: 100, y: 400 }]);
  assert.deepEqual(route(elements[3], find).via, [{ x: 200, y: 0 }, { x: 280, y: 0 }]);
  assert.deepEqual(route(elements[4], find).via, [{ x: 40, y: 0 }, { x: 20, y: 0 }]);
  const dangling = route(elements[5], find);
  assert.deepEqual([dangling.a.x, dangling.a.y, dangling.b.x, dangling.b.y], [5, 6, 5, 6]);
});

test("the outline text reads sections, the rest and what leads to what", () => {
  const board = {
    title: "",
    elements: [
      { id: "f", type: "frame", x: 0, y: 0, w: 500, h: 500, title: "Ideas" },
      { id: "b", type: "sticky", x: 250, y: 20, w: 200, h: 200, text: "Second", votes: 3 },
      { id: "a", type: "sticky", x: 10, y: 30, w: 200, h: 200, text: "First\nline" },
      { id: "o", type: "shape", x: 900, y: 0, w: 100, h: 100, text: "Out" },
      { id: "l", type: "line", from: { id: "a" }, to: { id: "o" }, text: "then" },
    ],
  };
  assert.equal(
    outlineText(board, "Plan"),
    "Plan\n\n## Ideas\n- First\n  line\n- Second (3 votes)\n\n## Outside the sections\n- Out\n\n## What leads to what\n- First → Out (then)\n",
  );
  assert.equal(outlineText({ elements: [{ id: "t", type: "text", text: "x" }] }), "Board\n\n## On the board\n- x\n");
});

test("a merge keeps the page's work where the file left it alone", () => {
  const synced = new Map([
    ["a", JSON.stringify({ id: "a", text: "1" })],
    ["b", JSON.stringify({ id: "b", text: "1" })],
    ["c", JSON.stringify({ id: "c", text: "1" })],
  ]);
  const mine = [
    { id: "a", text: "mine" },
    { id: "b", text: "mine" },
    { id: "new", type: "frame" },
  ];
  const theirs = [
    { id: "a", text: "1" },
    { id: "b", text: "theirs" },
    { id: "c", text: "1" },
    { id: "agent", text: "x" },
  ];
  const { elements, kept, lost } = merge(mine, theirs, synced);
  assert.deepEqual(
    elements.map((e) => e.id + ":" + (e.text || "")),
    ["new:", "a:mine", "b:theirs", "agent:x"],
  );
  assert.equal(kept, 3, "a kept, c removed here, the new frame");
  assert.equal(lost, 1);
});

test("changes of one kind within 2 s are one undo step", () => {
  let now = 0;
  const history = new History(() => now);
  history.record("s0", "type");
  now = 1500;
  history.record("s1", "type");
  now = 4000;
  history.record("s2", "type");
  history.record("s3", null);
  history.record("s4", null);
  assert.deepEqual(history.undo, ["s0", "s2", "s3", "s4"]);
});

test("pasted lines become notes in rows", () => {
  assert.deepEqual(pastedLines("- one\n\n  2) two \n• three\n"), ["one", "two", "three"]);
  const places = noteGrid(3, { x: 0, y: 0 });
  assert.deepEqual(places, [
    { x: -220, y: -110 },
    { x: 0, y: -110 },
    { x: 220, y: -110 },
  ]);
});

const notes = (...xy) => xy.map(([x, y], i) => ({ id: "n" + i, type: "sticky", x, y, w: 200, h: 200 }));

test("lining up moves what is not locked against the selection's union", () => {
  const spread = notes([0, 0], [1000, 10], [100, 20]);
  assert.equal(lineUp(spread, "across"), null);
  assert.deepEqual(spread.map((e) => e.x), [0, 1000, 500], "the gaps are equal and the ends stay");
  const two = notes([0, 0], [300, 0]);
  assert.equal(lineUp(two, "down"), "Pick three or more to space them evenly.");
  assert.deepEqual(two.map((e) => e.y), [0, 0]);
  const cases = [
    ["left", "x", [0, 120, 120]],
    ["right", "x", [0, 350, 350]],
    ["centre", "x", [0, 235, 235]],
    ["bottom", "y", [0, 60, 60]],
  ];
  for (const [how, key, want] of cases) {
    const list = [{ id: "k", type: "sticky", x: 0, y: 0, w: 200, h: 200, locked: true }, ...notes([350, 0], [120, 60])];
    const line = { id: "l", type: "line", from: { x: 0, y: 0 }, to: { x: 9, y: 9 } };
    lineUp([...list, line], how);
    assert.deepEqual(list.map((e) => e[key]), want, how + ": the locked one stays");
    assert.deepEqual(line.from, { x: 0, y: 0 }, "lines are not moved");
  }
});

test("tidying puts things in rows 20 points apart, in reading order", () => {
  const square = notes([300, 300], [0, 0], [310, 5], [0, 290]);
  assert.equal(tidyUp(square), true);
  assert.deepEqual(
    square.map((e) => [e.x, e.y]),
    [
      [220, 220],
      [0, 0],
      [220, 0],
      [0, 220],
    ],
  );
  const frame = { id: "f", type: "frame", x: -500, y: -500, w: 100, h: 100 };
  assert.equal(tidyUp([frame, ...notes([0, 0])]), false, "sections are not tidied, and one thing is no rows");
  assert.deepEqual([frame.x, frame.y], [-500, -500]);
});

test("a move snaps to the nearest edge or middle within reach", () => {
  const others = [{ x: 100, y: 500, w: 200, h: 100 }];
  assert.deepEqual(snap({ x: 104, y: 0, w: 50, h: 50 }, others, 6).x, { by: -4, at: 100 });
  assert.deepEqual(snap({ x: 170, y: 0, w: 50, h: 50 }, others, 6).x, { by: 5, at: 200 }, "middles meet");
  assert.equal(snap({ x: 107, y: 0, w: 50, h: 50 }, others, 6).x, null);
  assert.deepEqual(snap({ x: 0, y: 556, w: 50, h: 40 }, others, 6).y, { by: 4, at: 600 }, "bottoms meet");
});

test("stickers are found by their words, or typed", () => {
  assert.equal(STICKERS.length, 60);
  assert.deepEqual(findStickers("stop"), ["🛑", "🔴"]);
  assert.deepEqual(findStickers(" BUG "), ["🐛"]);
  assert.equal(findStickers("").length, 60);
  assert.deepEqual(findStickers("🦄"), ["🦄"]);
  assert.deepEqual(findStickers("nothing like it"), []);
});

test("layouts come with ids of the board and lines tied to what they made", () => {
  let count = 0;
  const model = { newId: (prefix) => prefix + ++count };
  assert.deepEqual(
    TEMPLATES.map((t) => t.name),
    ["Flow", "Retrospective", "Task board", "Map of ideas", "For and against", "Two by two", "Timeline", "System"],
  );
  for (const template of TEMPLATES) {
    const made = templateElements(template, model);
    const ids = new Set(made.map((e) => e.id));
    assert.equal(ids.size, made.length, template.name);
    for (const line of made.filter((e) => e.type === "line"))
      for (const end of [line.from, line.to]) assert.ok(ids.has(end.id), template.name + " ties " + JSON.stringify(end));
  }
  const flow = templateElements(TEMPLATES[0], model);
  const back = flow.find((e) => e.type === "line" && e.route === "elbow");
  assert.deepEqual([back.from.side, back.to.side], ["left", "bottom"]);
  assert.equal(sectionsInOrder(templateElements(TEMPLATES[5], model)).map((f) => f.title).join(), "Quick wins,Big bets,Fill-ins,Not worth it");
});

test("the timer counts down from its end and stays within 1 to 99 minutes", () => {
  let now = 0;
  const timer = new Timer(() => now);
  assert.equal(timer.shown(), null);
  timer.start();
  now = 1000;
  assert.equal(timer.shown(), "04:59");
  timer.pause();
  now = 60000;
  assert.equal(timer.shown(), "04:59", "paused before the end");
  timer.start();
  now = 61000 + 299000;
  assert.equal(timer.tick(), true);
  assert.equal(timer.remaining(), 300);
  assert.equal(timer.tick(), false);
  timer.preset(1);
  timer.step(-1);
  assert.equal(timer.length, 60);
  for (let i = 0; i < 100; i++) timer.step(1);
  assert.equal(timer.length, 99 * 60);
  timer.step(1);
  assert.equal(timer.length, 99 * 60, "99 minutes do not grow");
});

test("the map fits the board and the seen part with a margin", () => {
  const elements = [{ id: "a", type: "sticky", x: 0, y: 0, w: 200, h: 200 }, { id: "l", type: "line", from: { x: 0, y: 0 }, to: { x: 5000, y: 0 } }];
  const place = mapPlace(elements, finder(elements), { x: 0, y: 0, w: 200, h: 100 }, 200, 132);
  assert.deepEqual(place.shown.map((e) => e.id), ["a"], "lines are left out");
  assert.equal(place.scale, 132 / 280);
  const middle = place.toBoard(100, 66);
  assert.ok(Math.abs(middle.x - 100) < 1e-9 && Math.abs(middle.y - 100) < 1e-9);
});

// A board's file as the program keeps it: a save is taken only against the
// mark of the text on disk, and the other pages are told of each new text.
// Every answer and every word to a page waits until `deliver` sends it, in
// whatever order a test likes; the pages' timers wait for `fire`.
function boardFile(pageCount) {
  const marks = new Map();
  const markOf = (text) => (marks.has(text) || marks.set(text, "m" + marks.size), marks.get(text));
  const file = {
    text: boardText({ version: 1, title: "", elements: [] }),
    held: [],
    timers: [],
    pages: [],
    refusals: 0,
    // The changes the pages handed over, and the calls not answered yet.
    handed: [],
    handing: [],
  };
  file.tell = (from) => {
    const mark = markOf(file.text);
    for (const page of file.pages)
      if (page !== from) file.held.push(() => mark !== page.mark && page.read().catch(() => {}));
  };
  file.agentAdds = (text) => {
    const board = JSON.parse(file.text);
    board.elements.push({ id: "agent-" + text, type: "sticky", x: 0, y: 0, w: 10, h: 10, text });
    file.text = boardText(board);
    file.tell(null);
  };
  const answer = (page, path, options) => {
    if (path.endsWith("/board")) return [200, { text: file.text, mark: markOf(file.text) }];
    if (!path.endsWith("/save")) return [200, {}];
    if (file.refusals > 0) return file.refusals--, [500, { error: "could not write board.json: No space left on device" }];
    const { text, base } = JSON.parse(options.body);
    if (base !== markOf(file.text)) return [409, { text: file.text, mark: markOf(file.text) }];
    const changed = text !== file.text;
    file.text = text;
    if (changed) file.tell(page);
    return [200, { mark: markOf(text) }];
  };
  for (let i = 0; i < pageCount; i++) {
    const page = new Model({
      config: { owner: true },
      call: async (path, options) => {
        if (path.endsWith("/unsent")) {
          file.handed.push(JSON.parse(options.body));
          await new Promise((resolve) => file.handing.push(resolve));
          return { ok: true, status: 200, json: async () => ({}) };
        }
        const [status, body] = answer(page, path, options);
        await new Promise((resolve) => file.held.push(resolve));
        return { ok: status === 200, status, json: async () => body };
      },
      later: (fn) => {
        const timer = { fn };
        file.timers.push(timer);
        return timer;
      },
    });
    page.cancel = (timer) => file.timers.includes(timer) && file.timers.splice(file.timers.indexOf(timer), 1);
    file.pages.push(page);
  }
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  file.deliver = async (at = 0) => (file.held.splice(at, 1)[0](), settle());
  file.fire = async (at = 0) => (file.timers.splice(at, 1)[0].fn(), settle());
  file.quiet = async () => {
    while (file.held.length || file.timers.length) await (file.held.length ? file.deliver() : file.fire());
  };
  file.handedOver = async () => (file.handing.shift()(), settle());
  file.texts = () => JSON.parse(file.text).elements.map((e) => e.text);
  return file;
}
const sticky = (text) => ({ type: "sticky", x: 0, y: 0, w: 10, h: 10, text });

test("a save asked for while one is out follows it, and the first one's saved comes first", async () => {
  const file = boardFile(1);
  const [page] = file.pages;
  const reading = page.read();
  await file.quiet();
  await reading;
  const saved = [];
  page.on("saved", () => saved.push(file.texts().join(",")));
  page.add([sticky("undo's")]);
  await file.fire(file.timers.indexOf(page.saveTimer));
  page.add([sticky("c")]);
  await file.fire(file.timers.indexOf(page.saveTimer));
  assert.equal(page.saveAgain, true, "the second save waits for the first");
  await file.deliver();
  assert.deepEqual(saved, ["undo's"], "the first saved is heard before the later change is on disk");
  await file.quiet();
  assert.deepEqual(saved, ["undo's", "undo's,c"]);
});

test("two pages and an agent writing, read and answered in any order, lose no note", async () => {
  for (let seed = 1; seed <= 300; seed++) {
    let r = seed;
    const pick = (n) => ((r = (r * 1103515245 + 12345) % 2147483648), r % n);
    const file = boardFile(2);
    for (const page of file.pages) {
      const reading = page.read();
      await file.quiet();
      await reading;
    }
    const made = [];
    for (let step = 0; step < 60; step++) {
      const what = pick(10);
      const text = "n" + made.length;
      if (what < 3) file.pages[pick(2)].add([sticky(text)]), made.push(text);
      else if (what === 3) file.agentAdds(text), made.push(text);
      else if (what === 4) file.pages[pick(2)].saveNow();
      else if (what < 7 && file.timers.length) await file.fire(pick(file.timers.length));
      else if (file.held.length) await file.deliver(pick(file.held.length));
    }
    await file.quiet();
    assert.deepEqual(made.filter((t) => !file.texts().includes(t)), [], `seed ${seed}: on disk`);
    for (const page of file.pages)
      assert.deepEqual(made.filter((t) => !page.elements.some((e) => e.text === t)), [], `seed ${seed}: on the page`);
  }
});

test("a refused save keeps the note, is told once, and goes with the retry, the next change or the closing", async () => {
  for (const way of ["retry", "change", "closing"]) {
    const file = boardFile(1);
    const [page] = file.pages;
    const reading = page.read();
    await file.quiet();
    await reading;
    const told = [];
    page.on("failed", (message) => told.push(message));
    file.refusals = 2;
    page.add([sticky("mine")]);
    await file.fire(file.timers.indexOf(page.saveTimer));
    await file.deliver();
    await file.fire(file.timers.indexOf(page.retryTimer));
    await file.deliver();
    assert.deepEqual(told, ["could not write board.json: No space left on device"], way);
    assert.deepEqual(file.texts(), [], way);
    assert.ok(page.elements.some((e) => e.text === "mine"), way);

    if (way === "retry") await file.fire(file.timers.indexOf(page.retryTimer));
    if (way === "change") page.add([sticky("more")]), await file.fire(file.timers.indexOf(page.saveTimer));
    if (way === "closing") page.saveNow();
    await file.deliver();
    assert.deepEqual(file.texts(), way === "change" ? ["mine", "more"] : ["mine"], way);
    assert.equal(told.length, 1, way);
    await file.quiet();
    assert.equal(page.unsaved, false, way);
  }
});

test("each change is handed over as it is made, before its save, one call at a time and then the latest", async () => {
  const file = boardFile(1);
  const [page] = file.pages;
  page.add([sticky("before the read")]);
  assert.deepEqual(file.handed, [], "nothing is handed over before the board is read: it has no mark");
  const reading = page.read();
  await file.quiet();
  await reading;
  file.handed.length = 0;
  const mark = page.mark;
  const texts = (at) => JSON.parse(file.handed[at].text).elements.map((e) => e.text);
  page.add([sticky("a")]);
  assert.equal(file.handed.length, 1, "at once, while the save waits for its pause");
  assert.ok(page.saveTimer);
  assert.equal(file.handed[0].base, mark);
  page.add([sticky("b")]);
  page.add([sticky("c")]);
  assert.equal(file.handed.length, 1, "one call at a time");
  await file.handedOver();
  assert.equal(file.handed.length, 2);
  assert.deepEqual(texts(1).slice(-3), ["a", "b", "c"], "then the latest alone");
  await file.handedOver();
  assert.equal(file.handing.length, 0);
  // A board shown with words still being typed into it goes as it is.
  page.handOver({ ...page.board, elements: [...page.elements, { id: "t", type: "sticky", text: "Call the l" }] });
  assert.deepEqual(texts(2).slice(-1), ["Call the l"]);
  await file.handedOver();
  await file.quiet();
  assert.deepEqual(file.texts().slice(-3), ["a", "b", "c"], "the save still goes after its pause");
});
