// Changing the selected thing: removing, duplicating, ordering, tables,
// lists, links and text styles.

import { dress, linkOf, stacksOf } from "./core.js";
import { button, h, popover } from "/_artifact/kit/ui.js";
import { emit } from "./store.js";
import { STYLE_CLASSES, kindOf } from "./kinds.js";

// Methods of the editing layer (edit.js), which takes them in.
export class Changing {
  // ---- Changing ----

  change(what, make) {
    const el = this.selected;
    if (!el) return;
    make(el);
    this.idOf(el);
    dress(this.slide);
    this.env.commit(what + " " + this.label(el) + " on slide " + this.number());
    this.refresh();
    emit("selection", el);
    this.tellSelection();
  }

  remove() {
    const el = this.selected;
    if (!el) return;
    const label = this.label(el);
    const before = el.previousSibling;
    if (before && before.nodeType === 3 && !before.textContent.trim()) before.remove();
    el.remove();
    this.selected = null;
    this.env.commit("Deleted " + label + " from slide " + this.number());
    this.buildBar();
    this.refresh();
    emit("selection", null);
    this.tellSelection();
  }

  duplicate() {
    const el = this.selected;
    if (!el) return;
    const copy = el.cloneNode(true);
    copy.removeAttribute("data-id");
    for (const inner of copy.querySelectorAll("[data-id]")) inner.removeAttribute("data-id");
    for (const drawn of copy.querySelectorAll("svg.chart-drawn")) drawn.remove();
    el.after(el.ownerDocument.createTextNode("\n  "), copy);
    this.moveTo(copy, this.placeOf(el), 24, 24);
    this.idOf(copy);
    dress(this.slide);
    this.select(copy);
    this.env.commit("Duplicated " + this.label(el) + " on slide " + this.number());
  }

  order(front) {
    const slide = this.slide;
    const zs = [...slide.querySelectorAll("*")].map((e) => Number(getComputedStyle(e).zIndex)).filter((z) => Number.isFinite(z));
    const z = front ? Math.max(0, ...zs) + 1 : Math.min(0, ...zs) - 1;
    this.change(front ? "Brought to front" : "Sent to back", (el) => {
      if (getComputedStyle(el).position === "static") el.style.position = "relative";
      el.style.zIndex = String(z);
      // A negative layer goes beneath everything of the nearest stacking
      // context, the background of every box between included: its own
      // container is made one, so that it goes behind the container's other
      // things and stays above the container's own ground, at any depth.
      const parent = el.parentElement;
      if (!front && parent && parent !== slide) {
        const s = getComputedStyle(parent);
        const placed = s.position !== "static" && s.zIndex !== "auto";
        if (!placed && !stacksOf(s)) parent.style.isolation = "isolate";
      }
    });
  }

  tableRows(by) {
    const table = this.selected;
    if (!table || table.localName !== "table") return;
    this.change(by > 0 ? "Added a row to" : "Removed a row from", (t) => {
      const rows = [...t.rows];
      if (by > 0) {
        const last = rows[rows.length - 1];
        const body = t.tBodies[t.tBodies.length - 1] || t;
        const row = t.ownerDocument.createElement("tr");
        for (let i = 0; i < (last ? last.cells.length : 3); i++) row.appendChild(t.ownerDocument.createElement("td"));
        body.appendChild(row);
      } else if (rows.length > 1) rows[rows.length - 1].remove();
    });
    this.buildBar();
  }

  tableColumns(by) {
    const table = this.selected;
    if (!table || table.localName !== "table") return;
    this.change(by > 0 ? "Added a column to" : "Removed a column from", (t) => {
      for (const row of t.rows) {
        const cells = row.cells;
        if (by > 0) {
          const last = cells[cells.length - 1];
          row.appendChild(t.ownerDocument.createElement(last && last.localName === "th" ? "th" : "td"));
        } else if (cells.length > 1) cells[cells.length - 1].remove();
      }
    });
    this.buildBar();
  }

  tableSize(table) {
    return { rows: table.rows.length, columns: Math.max(0, ...[...table.rows].map((r) => r.cells.length)) };
  }

  listAs(kind) {
    const el = this.selected;
    if (!el || kindOf(el) !== "text") return;
    this.stopTyping();
    const isList = el.localName === "ul" || el.localName === "ol";
    if (kind === "none" && !isList) return;
    const doc = el.ownerDocument;
    const made = doc.createElement(kind === "none" ? "p" : kind === "numbers" ? "ol" : "ul");
    for (const attr of el.attributes) if (!(kind !== "none" && !isList && attr.name === "class")) made.setAttribute(attr.name, attr.value);
    if (kind === "none") {
      [...el.children].forEach((li, i) => {
        if (i) made.appendChild(doc.createElement("br"));
        while (li.firstChild) made.appendChild(li.firstChild);
      });
    } else {
      const items = isList ? [...el.children] : splitLines(el);
      for (const item of items) {
        const li = item.localName === "li" ? item : doc.createElement("li");
        if (li !== item) for (const node of item) li.appendChild(node);
        made.append(doc.createTextNode("\n    "), li);
      }
      made.append(doc.createTextNode("\n  "));
    }
    el.replaceWith(made);
    this.selected = made;
    this.idOf(made);
    this.env.commit((kind === "none" ? "Made a paragraph of " : kind === "numbers" ? "Numbered " : "Made a list of ") + this.label(made) + " on slide " + this.number());
    this.buildBar();
    this.refresh();
    emit("selection", made);
  }

  link(anchor) {
    const el = this.selected;
    if (!el) return;
    const around = el.closest("a") || el.querySelector("a");
    const field = h("input", { class: "input", type: "text", placeholder: "https://…", value: around ? around.getAttribute("href") || "" : "", style: { width: "260px" } });
    const apply = () => {
      const address = linkOf(field.value);
      pop.close();
      this.change(address ? "Linked" : "Unlinked", (target) => {
        const a = target.closest("a") || target.querySelector("a");
        if (a && !address) a.replaceWith(...a.childNodes);
        else if (a) a.setAttribute("href", address);
        else if (address) {
          const made = target.ownerDocument.createElement("a");
          made.setAttribute("href", address);
          while (target.firstChild) made.appendChild(target.firstChild);
          target.appendChild(made);
        }
      });
    };
    field.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter") apply();
    });
    const pop = popover(anchor, h("div", { class: "link-box" }, field, button({ label: "Apply", kind: "primary", onClick: apply })), { keep: true });
    field.focus();
  }

  format(kind) {
    if (this.typing) {
      document.execCommand(kind);
      return;
    }
    const props = { bold: ["font-weight", "700", "400"], italic: ["font-style", "italic", "normal"], underline: ["text-decoration", "underline", "none"] }[kind];
    const [prop, on, off] = props;
    this.change("Restyled", (el) => {
      const now = getComputedStyle(el).getPropertyValue(prop);
      el.style.setProperty(prop, now.includes(on) || (kind === "bold" && Number(now) >= 600) ? off : on);
    });
    this.buildBar();
  }

  restyle(style) {
    const el = this.selected;
    if (!el || !style || kindOf(el) !== "text") return;
    this.stopTyping();
    const was = this.label(el);
    let made = el;
    if (el.localName !== style.tag && el.localName !== "ul" && el.localName !== "ol") {
      made = el.ownerDocument.createElement(style.tag);
      for (const attr of el.attributes) made.setAttribute(attr.name, attr.value);
      while (el.firstChild) made.appendChild(el.firstChild);
      el.replaceWith(made);
    }
    for (const c of STYLE_CLASSES) made.classList.remove(c);
    if (style.cls) made.classList.add(style.cls);
    if (!made.getAttribute("class")) made.removeAttribute("class");
    this.selected = made;
    this.idOf(made);
    this.env.commit("Made " + was + " on slide " + this.number() + " a " + style.name);
    this.buildBar();
    this.refresh();
    emit("selection", made);
  }
}

// The lines of a text thing as lists of nodes, split at its line breaks.
function splitLines(el) {
  const lines = [[]];
  for (const node of [...el.childNodes]) {
    if (node.nodeType === 1 && node.localName === "br") lines.push([]);
    else lines[lines.length - 1].push(node);
  }
  return lines.filter((line) => line.some((n) => (n.textContent || "").trim()));
}
