// The page kit: the controls the program's own pages are built from, drawn in
// the app's colours so that a page reads as part of the window it sits in.
// Everything floating (popovers, menus, dialogs, notes) lives in one layer at
// the end of the body.

const isMac = () => /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent || "");

export function keys(hint) {
  if (isMac()) return hint;
  return String(hint).replace("⇧⌘", "Ctrl+Shift+").replace("⌘", "Ctrl+").replace("↩", "Enter");
}

function append(el, children) {
  for (const child of children.flat(Infinity)) {
    if (child == null || child === false) continue;
    el.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

export function h(tag, props, ...children) {
  const el = document.createElement(tag);
  for (const [name, value] of Object.entries(props || {})) {
    if (value == null || value === false) continue;
    if (name === "class") el.className = value;
    else if (name === "style" && typeof value === "object") Object.assign(el.style, value);
    else if (name === "dataset") Object.assign(el.dataset, value);
    else if (name.startsWith("on") && typeof value === "function") el.addEventListener(name.slice(2).toLowerCase(), value);
    else if (name in el && typeof value !== "string" && name !== "list") el[name] = value;
    else el.setAttribute(name, value === true ? "" : String(value));
  }
  append(el, children);
  return el;
}

// Each drawing on the 24-unit grid: "M…" a path, "r x y w h [radius]" a
// rectangle, "c x y r" a circle, "e x y rx ry" an ellipse. A leading "~"
// washes the shape's body, a leading "." makes a solid dot.
const drawings = {
  // things put on a slide or a board
  text: ["M5 6V5h14v1", "M12 5v14", "M9 19h6"],
  image: ["~r 3 4 18 16 2", "c 9 10 1.8", "M21 16l-5-5-9 9"],
  video: ["~r 2 6 14 12 2", "M16 10l6-3v10l-6-3z"],
  table: ["~r 3 4 18 16 2", "M3 10h18", "M3 15h18", "M9 4v16"],
  chart: ["M4 4v16h16", "~r 7 12 3 5", "~r 12 8 3 9", "~r 17 5 3 12"],
  shapes: ["~c 8 8 4.5", "~r 12 12 9 9 1.5"],
  sticky: ["~M4 4h16v11l-5 5H4z", "M15 20v-5h5"],
  frame: ["M7 3v18", "M17 3v18", "M3 7h18", "M3 17h18"],
  pen: ["~M16.5 3.5l4 4L8 20H4v-4z", "M14 6l4 4"],
  marker: ["~M14 4l6 6-8 8H8v-4z", "M8 18l-3 3H3l3-5", "M12 6l6 6"],
  eraser: ["~M14 4l6 6-9 9H7l-3-3z", "M9 9l6 6", "M11 19h9"],
  arrow: ["M5 19L19 5", "M9 5h10v10"],
  sticker: ["~M20 12a8 8 0 1 1-8-8h8z", "M12 4v5a3 3 0 0 0 3 3h5", ".c 9 11 1", ".c 14 15 1"],
  cursor: ["~M5 3l14 8-6 2-2 6z"],
  hand: ["~M8 11V5a1.5 1.5 0 0 1 3 0v5V4a1.5 1.5 0 0 1 3 0v6V6a1.5 1.5 0 0 1 3 0v8a7 7 0 0 1-7 7h-.5a6 6 0 0 1-5-2.7L4 14a1.5 1.5 0 0 1 2.5-1.7z"],
  // what is done with the whole
  download: ["M12 4v11", "M7 10l5 5 5-5", "M5 20h14"],
  present: ["~r 3 4 18 12 1.5", "M12 16v4", "M8 20h8", "M10 8l4 2-4 2z"],
  play: ["~M7 4l13 8-13 8z"],
  open: ["M14 4h6v6", "M20 4l-9 9", "M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"],
  sliders: ["M4 7h10", "M18 7h2", "~c 16 7 2", "M4 17h2", "M10 17h10", "~c 8 17 2"],
  comment: ["~M4 5h16v11H9l-5 4z"],
  share: ["~c 18 5 2.5", "~c 6 12 2.5", "~c 18 19 2.5", "M8.2 10.8l7.6-4.6", "M8.2 13.2l7.6 4.6"],
  plus: ["M12 5v14", "M5 12h14"],
  minus: ["M5 12h14"],
  notes: ["~r 5 3 14 18 2", "M9 8h6", "M9 12h6", "M9 16h4"],
  single: ["~r 3 5 18 14 2"],
  grid: ["~r 4 4 7 7 1", "~r 13 4 7 7 1", "~r 4 13 7 7 1", "~r 13 13 7 7 1"],
  rail: ["~r 3 4 5 16 1", "r 11 4 10 16 1"],
  down: ["M6 9l6 6 6-6"],
  up: ["M6 15l6-6 6 6"],
  right: ["M9 6l6 6-6 6"],
  left: ["M15 6l-6 6 6 6"],
  close: ["M6 6l12 12", "M18 6L6 18"],
  undo: ["M9 14L4 9l5-5", "M4 9h10a6 6 0 0 1 0 12h-3"],
  redo: ["M15 14l5-5-5-5", "M20 9H10a6 6 0 0 0 0 12h3"],
  // text
  bold: ["M7 5h6a3.5 3.5 0 0 1 0 7H7z", "M7 12h7a3.5 3.5 0 0 1 0 7H7z"],
  italic: ["M10 5h8", "M6 19h8", "M14 5l-4 14"],
  underline: ["M7 4v7a5 5 0 0 0 10 0V4", "M5 20h14"],
  link: ["M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1", "M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"],
  list: [".c 5 7 1.2", ".c 5 12 1.2", ".c 5 17 1.2", "M9 7h11", "M9 12h11", "M9 17h11"],
  numbered: ["M4 5h1.5v4", "M4 9h3", "M4 14.5a1.5 1.5 0 0 1 3 .5L4 19h3", "M10 7h10", "M10 12h10", "M10 17h10"],
  alignLeft: ["M4 6h16", "M4 10h10", "M4 14h16", "M4 18h10"],
  alignCenter: ["M4 6h16", "M7 10h10", "M4 14h16", "M7 18h10"],
  alignRight: ["M4 6h16", "M10 10h10", "M4 14h16", "M10 18h10"],
  alignJustify: ["M4 6h16", "M4 10h16", "M4 14h16", "M4 18h16"],
  textSize: ["M3 19l5-14 5 14", "M5 14h6", "M15 19l3-8 3 8", "M16 16.5h4"],
  // what is done with what is selected
  more: [".c 5 12 1.6", ".c 12 12 1.6", ".c 19 12 1.6"],
  trash: ["M4 7h16", "M10 4h4", "~M6 7l1 13h10l1-13", "M10 11v5", "M14 11v5"],
  copy: ["~r 8 8 12 12 2", "M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3"],
  check: ["M5 12.5l4.5 4.5L19 7.5"],
  crop: ["M6 2v14a2 2 0 0 0 2 2h14", "M2 6h14a2 2 0 0 1 2 2v14"],
  corner: ["M4 20V10a6 6 0 0 1 6-6h10"],
  front: ["r 3 3 11 11 1.5", "~r 10 10 11 11 1.5"],
  back: ["~r 3 3 11 11 1.5", "r 10 10 11 11 1.5"],
  replace: ["~r 3 3 8 8 1", "r 13 13 8 8 1", "M14 4h3a3 3 0 0 1 3 3v2", "M18 7l2 2 2-2", "M10 20H7a3 3 0 0 1-3-3v-2", "M6 17l-2-2-2 2"],
  hidden: ["M3 3l18 18", "M10.6 6.1A9 9 0 0 1 12 6c5 0 9 6 9 6a15 15 0 0 1-2.6 3.2", "M6.5 7.7C4.3 9.3 3 12 3 12s4 6 9 6a8.6 8.6 0 0 0 4.3-1.2", "M9.9 10a3 3 0 0 0 4.2 4.2"],
  send: ["~M21 3L3 10l7 3 3 7z", "M10 13l11-10"],
  warning: ["~M12 3l10 18H2z", "M12 10v5", ".c 12 18 1"],
  fit: ["M4 9V4h5", "M15 4h5v5", "M20 15v5h-5", "M9 20H4v-5"],
  lock: ["~r 5 11 14 10 2", "M8 11V7a4 4 0 0 1 8 0v4"],
  unlock: ["~r 5 11 14 10 2", "M8 11V7a4 4 0 0 1 7.8-1.2"],
  group: ["r 3 3 18 18 2", "~r 7 7 5 5 1", "~r 12 12 5 5 1"],
  alignL: ["M4 3v18", "~r 7 6 12 4 1", "~r 7 14 7 4 1"],
  alignC: ["M12 3v18", "~r 5 6 14 4 1", "~r 8 14 8 4 1"],
  alignR: ["M20 3v18", "~r 5 6 12 4 1", "~r 10 14 7 4 1"],
  alignT: ["M3 4h18", "~r 6 7 4 12 1", "~r 14 7 4 7 1"],
  alignM: ["M3 12h18", "~r 6 5 4 14 1", "~r 14 8 4 8 1"],
  alignB: ["M3 20h18", "~r 6 5 4 12 1", "~r 14 10 4 7 1"],
  spreadH: ["M3 4v16", "M21 4v16", "~r 9 7 6 10 1"],
  spreadV: ["M4 3h16", "M4 21h16", "~r 7 9 10 6 1"],
  tidy: ["~r 4 4 6 6 1", "~r 14 4 6 6 1", "~r 4 14 6 6 1", "~r 14 14 6 6 1"],
  timer: ["~c 12 13 8", "M12 9v4l2.5 2.5", "M10 2h4"],
  map: ["~M3 6l6-3 6 3 6-3v15l-6 3-6-3-6 3z", "M9 3v15", "M15 6v15"],
  template: ["~r 3 3 18 6 1.5", "r 3 12 7 9 1.5", "r 13 12 8 9 1.5"],
  vote: ["~r 3 11 18 10 2", "M8 11l3 3 6-8", "M3 16h18"],
  focus: ["c 12 12 3", "M3 8V5a2 2 0 0 1 2-2h3", "M16 3h3a2 2 0 0 1 2 2v3", "M21 16v3a2 2 0 0 1-2 2h-3", "M8 21H5a2 2 0 0 1-2-2v-3"],
  solid: ["M3 12h18"],
  dashed: ["M3 12h4", "M10 12h4", "M17 12h4"],
  none: ["c 12 12 8", "M6.3 17.7L17.7 6.3"],
  capNone: ["M4 12h16"],
  capArrow: ["M4 12h16", "M15 7l5 5-5 5"],
  capDot: ["M4 12h12", ".c 18 12 2.6"],
  routeStraight: ["M5 19L19 5", ".c 5 19 1.6", ".c 19 5 1.6"],
  routeElbow: ["M5 19v-7h14V5", ".c 5 19 1.6", ".c 19 5 1.6"],
  routeCurve: ["M5 19C5 9 19 15 19 5", ".c 5 19 1.6", ".c 19 5 1.6"],
  // shapes
  rect: ["~r 4 6 16 12"],
  rounded: ["~r 4 6 16 12 3.5"],
  ellipse: ["~e 12 12 9 6.5"],
  pill: ["~r 3 8 18 8 4"],
  diamond: ["~M12 3l9 9-9 9-9-9z"],
  triangle: ["~M12 4l9 16H3z"],
  hexagon: ["~M7.5 4h9l4.5 8-4.5 8h-9L3 12z"],
  slant: ["~M7 6h14l-4 12H3z"],
  cylinder: ["~M5 6v12c0 1.7 3.1 3 7 3s7-1.3 7-3V6", "~e 12 6 7 3"],
  document: ["~M4 5h16v12c-3-2-5 3-8 1s-5-2-8 0z"],
  callout: ["~M4 4h16v12h-9l-5 4v-4H4z"],
  cloud: ["~M7 18a4 4 0 0 1-.6-8A6 6 0 0 1 18 9a4.5 4.5 0 0 1-.5 9z"],
  person: ["~c 12 8 4", "M4 21a8 8 0 0 1 16 0"],
  star: ["~M12 3l2.8 5.8 6.2.9-4.5 4.4 1.1 6.2L12 17.4l-5.6 2.9 1.1-6.2L3 9.7l6.2-.9z"],
  arrowRight: ["~M3 9h10V5l8 7-8 7v-4H3z"],
  arrowLeft: ["~M21 9H11V5l-8 7 8 7v-4h10z"],
  arrowUp: ["~M9 21V11H5l7-8 7 8h-4v10z"],
  arrowDown: ["~M9 3v10H5l7 8 7-8h-4V3z"],
  line: ["M5 19L19 5"],
  connector: ["M6 18c6 0 6-12 12-12", "~c 5 18 2", "~c 19 6 2"],
  palette: ["~M12 3a9 9 0 0 0 0 18c1.2 0 2-.8 2-1.8 0-1.3-1-1.7-1-2.9 0-1 .8-1.8 1.8-1.8H17a4 4 0 0 0 4-4c0-4.2-4-7.5-9-7.5z", ".c 7.5 11 1.2", ".c 10 7 1.2", ".c 15 7 1.2"],
  file: ["~M6 3h8l5 5v13H6z", "M14 3v5h5"],
  people: ["~c 9 8 3.5", "M2.5 20a6.5 6.5 0 0 1 13 0", "M16 4.5a3.5 3.5 0 0 1 0 7", "M18 14a6.5 6.5 0 0 1 3.5 6"],
  search: ["~c 10.5 10.5 6.5", "M15.5 15.5L20 20"],
};

function shape(drawn) {
  let kind = "";
  if (drawn[0] === "~" || drawn[0] === ".") (kind = drawn[0]), (drawn = drawn.slice(1));
  const look = kind === "~" ? ' fill="currentColor" fill-opacity="0.2"' : kind === "." ? ' fill="currentColor" stroke="none"' : "";
  if (drawn[0] === "M") return `<path d="${drawn}"${look}/>`;
  const [type, ...n] = drawn.split(" ");
  if (type === "r") return `<rect x="${n[0]}" y="${n[1]}" width="${n[2]}" height="${n[3]}" rx="${n[4] || 0}"${look}/>`;
  if (type === "c") return `<circle cx="${n[0]}" cy="${n[1]}" r="${n[2]}"${look}/>`;
  return `<ellipse cx="${n[0]}" cy="${n[1]}" rx="${n[2]}" ry="${n[3]}"${look}/>`;
}

export function icon(name, size = 18) {
  const span = h("span", { class: "icon" });
  const parts = drawings[name];
  if (!parts) return span;
  span.innerHTML =
    `<svg width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="currentColor" ` +
    `stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">` +
    parts.map(shape).join("") +
    "</svg>";
  return span;
}

export function button({ icon: name, label, title, onClick, pressed, kind, disabled, caret, id, size } = {}) {
  let cls = "btn";
  if (kind) cls += " btn-" + kind;
  if (!label) cls += " btn-icon";
  const el = h(
    "button",
    { class: cls, type: "button", title, id, disabled, "aria-label": !label ? title : null },
    name ? icon(name, size) : null,
    label ? h("span", { class: "btn-label" }, label) : null,
    caret ? icon("down", 12) : null,
  );
  if (pressed !== undefined) el.setAttribute("aria-pressed", pressed ? "true" : "false");
  if (onClick) el.addEventListener("click", (event) => onClick(event, el));
  return el;
}

// The floating layer and what is open in it, last opened last.
let layerElement = null;
let toastBox = null;
const floats = [];

function layer() {
  if (!layerElement || !layerElement.isConnected) {
    layerElement = h("div", { class: "layer" });
    document.body.append(layerElement);
  }
  return layerElement;
}

export function closeFloats() {
  for (const open of floats.slice().reverse()) open.close();
}

function anchorRect(anchor) {
  if (anchor instanceof Element) return anchor.getBoundingClientRect();
  const { x, y, width = 0, height = 0 } = anchor;
  return { left: x, top: y, right: x + width, bottom: y + height, width, height };
}

function place(box, anchor, where) {
  const a = anchorRect(anchor);
  const w = box.offsetWidth;
  const hgt = box.offsetHeight;
  const gap = 6;
  let x = a.left;
  let y = a.bottom + gap;
  if (where === "above") y = a.top - gap - hgt;
  else if (where === "right") (x = a.right + gap), (y = a.top);
  else if (where === "end") x = a.right - w;
  if (y + hgt > innerHeight - 8) y = a.top - gap - hgt;
  y = Math.max(8, y);
  x = Math.min(Math.max(8, x), innerWidth - w - 8);
  x = Math.max(8, x);
  box.style.left = x + "px";
  box.style.top = y + "px";
  return { x, y };
}

export function popover(anchor, content, { place: where = "below", className, keep, onClose } = {}) {
  if (!keep) closeFloats();
  const box = h("div", { class: "popover" + (className ? " " + className : ""), role: "dialog" }, content);
  layer().append(box);
  const position = place(box, anchor, where);
  let closed = false;
  const entry = { element: box, close };
  const index = () => floats.indexOf(entry);
  const onPointer = (event) => {
    if (box.contains(event.target)) return;
    // A box opened later from this one keeps it open.
    for (const later of floats.slice(index() + 1)) if (later.element.contains(event.target)) return;
    close();
  };
  const onKey = (event) => {
    if (event.key === "Escape" && floats[floats.length - 1] === entry) {
      event.stopPropagation();
      close();
    }
  };
  // The click that opened the box must not close it again.
  const watching = setTimeout(() => {
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey, true);
  }, 0);
  function close() {
    if (closed) return;
    closed = true;
    clearTimeout(watching);
    document.removeEventListener("pointerdown", onPointer, true);
    document.removeEventListener("keydown", onKey, true);
    const at = index();
    if (at >= 0) floats.splice(at, 1);
    box.remove();
    if (onClose) onClose();
  }
  floats.push(entry);
  return { element: box, position, close };
}

export function menu(anchor, items, options = {}) {
  const list = h("div", { class: "menu", role: "menu" });
  let opened = null;
  for (const item of items) {
    if (!item || Object.keys(item).length === 0) continue;
    if (item.separator) {
      list.append(h("div", { class: "menu-separator", role: "separator" }));
      continue;
    }
    if (item.heading) {
      list.append(h("div", { class: "menu-heading" }, item.heading));
      continue;
    }
    const checkable = item.checked !== undefined;
    const row = h(
      "button",
      {
        class: "menu-item" + (item.danger ? " danger" : ""),
        type: "button",
        role: checkable ? "menuitemcheckbox" : "menuitem",
        disabled: item.disabled,
        "aria-checked": checkable ? String(!!item.checked) : null,
      },
      checkable ? h("span", { class: "menu-check" }, item.checked ? icon("check", 14) : null) : item.icon ? icon(item.icon, 16) : null,
      h("span", { class: "menu-label" }, item.label),
      item.hint ? h("span", { class: "menu-hint" }, item.hint) : null,
    );
    row.addEventListener("click", (event) => {
      opened.close();
      if (item.onSelect) item.onSelect(event);
    });
    list.append(row);
  }
  list.addEventListener("keydown", (event) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const rows = [...list.querySelectorAll(".menu-item:not(:disabled)")];
    if (!rows.length) return;
    const at = rows.indexOf(document.activeElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    rows[(at + step + rows.length) % rows.length].focus();
  });
  const className = "popover-menu" + (options.className ? " " + options.className : "");
  opened = popover(anchor, list, { ...options, className });
  return opened;
}

export function dialog({ title, content, actions, width = 520, className, onClose } = {}) {
  for (const open of floats.slice()) open.close();
  const titleId = "ui-dialog-" + Math.random().toString(36).slice(2);
  const closeButton = button({ icon: "close", title: "Close", onClick: () => close() });
  const box = h(
    "div",
    {
      class: "dialog" + (className ? " " + className : ""),
      role: "dialog",
      "aria-modal": "true",
      "aria-labelledby": titleId,
      tabindex: "-1",
      style: { width: width + "px" },
    },
    h("div", { class: "dialog-head" }, h("h2", { class: "dialog-title", id: titleId }, title), closeButton),
    h("div", { class: "dialog-body" }, content),
    actions && actions.length ? h("div", { class: "dialog-foot" }, actions) : null,
  );
  const scrim = h("div", { class: "scrim" }, box);
  scrim.addEventListener("pointerdown", (event) => {
    if (event.target === scrim) close();
  });
  const onKey = (event) => {
    if (event.key === "Escape" && floats.length === 0) close();
  };
  document.addEventListener("keydown", onKey);
  layer().append(scrim);
  const first =
    box.querySelector("[autofocus]") || box.querySelector("input, textarea, .btn-primary") || box;
  first.focus();
  let closed = false;
  function close() {
    if (closed) return;
    closed = true;
    document.removeEventListener("keydown", onKey);
    scrim.remove();
    if (onClose) onClose();
  }
  return { element: box, close };
}

export function toast(text, { action, kind, stay = 4200 } = {}) {
  if (!toastBox || !toastBox.isConnected) {
    toastBox = h("div", { class: "toasts", role: "status", "aria-live": "polite" });
    layer().append(toastBox);
  }
  const note = h("div", { class: "toast" + (kind ? " " + kind : "") }, h("span", null, text));
  if (action) {
    note.append(
      h("button", { class: "toast-action", type: "button", onClick: (event) => {
        note.remove();
        action.onClick(event);
      } }, action.label),
    );
  }
  toastBox.append(note);
  setTimeout(() => {
    note.classList.add("leaving");
    setTimeout(() => note.remove(), 220);
  }, stay);
  return note;
}

let reader = null;
export function hex(colour) {
  if (!reader) reader = document.createElement("canvas").getContext("2d");
  reader.fillStyle = "#000000";
  reader.fillStyle = String(colour);
  const read = reader.fillStyle;
  if (read.startsWith("#")) return read;
  const m = read.match(/rgba?\(([^)]+)\)/);
  if (!m) return read;
  const [r, g, b, a = "1"] = m[1].split(",").map((s) => s.trim());
  const two = (n) => Math.round(Number(n)).toString(16).padStart(2, "0");
  const alpha = Number(a);
  return "#" + two(r) + two(g) + two(b) + (alpha < 1 ? two(alpha * 255) : "");
}

const standardColours = [
  "#000000", "#434a54", "#8a93a0", "#cfd4dc", "#ffffff", "#e03131", "#f08c00", "#f2c200",
  "#2f9e44", "#1098ad", "#1c7ed6", "#4263eb", "#7048e8", "#c2255c", "#a8431f", "#5b4636",
];

export function colourPicker(anchor, { value, palette = [], onPick, allowNone } = {}) {
  const current = value ? hex(value) : null;
  let opened = null;
  const pick = (picked, close) => {
    if (onPick) onPick(picked);
    if (close) opened.close();
  };
  const swatch = (shown, picked, name) =>
    h("button", {
      class: "swatch" + (current && hex(shown) === current ? " picked" : ""),
      type: "button",
      title: name || shown,
      style: { background: shown },
      onClick: () => pick(picked, true),
    });
  const parts = [];
  if (palette.length) {
    parts.push(h("div", { class: "colours-heading" }, "This deck"));
    parts.push(h("div", { class: "swatches" }, palette.map((p) => swatch(p.value, p.variable ? "var(" + p.variable + ")" : p.value, p.name))));
  }
  parts.push(h("div", { class: "colours-heading" }, "Standard"));
  parts.push(h("div", { class: "swatches" }, standardColours.map((c) => swatch(c, c))));
  const any = h("input", { class: "colour-any", type: "color", "aria-label": "Any colour", value: current ? current.slice(0, 7) : "#000000" });
  any.addEventListener("input", () => pick(any.value, false));
  const typed = h("input", { class: "input colour-hex", type: "text", "aria-label": "Colour as hex", value: current || "" });
  typed.addEventListener("change", () => {
    const digits = typed.value.trim().replace(/^#/, "");
    if (/^[0-9a-fA-F]{3,8}$/.test(digits)) pick("#" + digits, false);
  });
  const row = h("div", { class: "colours-row" }, any, typed,
    allowNone ? button({ label: "None", onClick: () => pick("", true) }) : null);
  parts.push(row);
  opened = popover(anchor, h("div", { class: "colours" }, parts), { className: "popover-colours", keep: true });
  return opened;
}

export function numberField({ value, min = -Infinity, max = Infinity, step = 1, unit, onChange, label } = {}) {
  const input = h("input", { class: "input number", type: "text", inputMode: "decimal", "aria-label": label, value: value ?? "" });
  const clamp = (n) => Math.min(max, Math.max(min, n));
  input.addEventListener("change", () => {
    const n = Number(input.value);
    if (input.value.trim() !== "" && Number.isFinite(n)) {
      const v = clamp(n);
      input.value = String(v);
      if (onChange) onChange(v);
    }
  });
  input.addEventListener("keydown", (event) => {
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    event.preventDefault();
    const by = (event.shiftKey ? 10 : 1) * step * (event.key === "ArrowUp" ? 1 : -1);
    const base = Number.isFinite(Number(input.value)) ? Number(input.value) : 0;
    const v = clamp(Math.round((base + by) * 1000) / 1000);
    input.value = String(v);
    if (onChange) onChange(v);
  });
  return h("label", { class: "field-number" }, input, unit ? h("span", { class: "unit" }, unit) : null);
}

export function select({ value, options = [], onChange, label } = {}) {
  const el = h("select", { class: "input select", "aria-label": label },
    options.map((o) => h("option", { value: o.value, selected: String(o.value) === String(value) }, o.label)));
  el.addEventListener("change", () => onChange && onChange(el.value));
  return el;
}
