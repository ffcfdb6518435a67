// The page's pure parts: repair, outlines, routes, the outline text,
// merging and the joining of undo steps.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readBoard, merge, History } from "../model.js";
import { outline, route, finder, freehand, allowedSrc, outlineText, strong, soft } from "../shapes.js";
import { pastedLines, noteGrid } from "../tools.js";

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
