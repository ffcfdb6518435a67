// The bar at the selection: the selected thing's quick changes.

import { readColour } from "./core.js";
import { button, h, menu } from "/_artifact/kit/ui.js";
import { colourField } from "./colours.js";
import { ALIGNS, TEXT_STYLES, kindOf, textStyleOf, words } from "./kinds.js";

// Methods of the editing layer (edit.js), which takes them in.
export class Bar {
  // ---- The bar at the selection ----

  // Text colour on the words selected while typing goes through the
  // browser's own command, so the colour is resolved on the slide first;
  // anything else sets the property on the whole thing.
  colourButton(name, prop, el, allowNone) {
    const shown = el.style.getPropertyValue(prop) || getComputedStyle(el).getPropertyValue(prop === "background" ? "background-color" : prop);
    let words = null;
    return colourField(name, shown, {
      slide: this.slide,
      allowNone,
      keep: true,
      onOpen: () => {
        const root = el.getRootNode();
        const sel = root.getSelection ? root.getSelection() : document.getSelection();
        words = prop === "color" && this.typing && sel && sel.rangeCount && !sel.isCollapsed ? sel.getRangeAt(0).cloneRange() : null;
      },
      onPick: (picked) => {
        if (words && this.typing) {
          const probe = el.ownerDocument.createElement("span");
          probe.style.color = picked;
          this.slide.appendChild(probe);
          const { r, g, b } = readColour(getComputedStyle(probe).color);
          probe.remove();
          const root = el.getRootNode();
          const sel = root.getSelection ? root.getSelection() : document.getSelection();
          sel.removeAllRanges();
          sel.addRange(words);
          document.execCommand("styleWithCSS", false, true);
          document.execCommand("foreColor", false, "#" + [r, g, b].map((n) => n.toString(16).padStart(2, "0")).join(""));
          return;
        }
        this.change("Recoloured", (t) => t.style.setProperty(prop, picked || "transparent"));
      },
    });
  }


  buildBar() {
    if (this.bar) this.bar.remove();
    this.bar = null;
    const el = this.selected;
    if (!el || this.env.view.mode === "grid") return;
    const kind = kindOf(el);
    const items = [];
    if (kind === "text") {
      const s = getComputedStyle(el);
      const list = el.localName === "ol" ? "numbers" : el.localName === "ul" ? "bullets" : "none";
      const style = textStyleOf(el);
      items.push(
        button({
          icon: "text",
          label: list !== "none" ? "List" : style ? style.name : "Text",
          caret: true,
          title: "Text style",
          onClick: (e, b) => menu(b, TEXT_STYLES.map((t) => ({ label: t.name, checked: t === style, onSelect: () => this.restyle(t) }))),
        }),
      );
      items.push(this.colourButton("Text colour", "color", el, false));
      items.push(button({ icon: "bold", title: "Bold (Ctrl+B)", pressed: Number(s.fontWeight) >= 600, onClick: () => this.format("bold") }));
      items.push(button({ icon: "italic", title: "Italic (Ctrl+I)", pressed: s.fontStyle === "italic", onClick: () => this.format("italic") }));
      items.push(button({ icon: "underline", title: "Underline (Ctrl+U)", pressed: s.textDecorationLine.includes("underline"), onClick: () => this.format("underline") }));
      items.push(button({ icon: "link", title: "Link", onClick: (e, b) => this.link(b) }));
      items.push(h("span", { class: "bar-rule" }));
      items.push(
        button({
          icon: list === "numbers" ? "numbered" : "list",
          title: "List",
          pressed: list !== "none",
          onClick: (e, b) =>
            menu(b, [
              { label: "No list", checked: list === "none", onSelect: () => this.listAs("none") },
              { label: "Bullets", checked: list === "bullets", onSelect: () => this.listAs("bullets") },
              { label: "Numbers", checked: list === "numbers", onSelect: () => this.listAs("numbers") },
            ]),
        }),
      );
      const align = s.textAlign === "start" ? "left" : s.textAlign;
      items.push(
        button({
          icon: (ALIGNS.find(([v]) => v === align) || ALIGNS[0])[1],
          title: "Align",
          onClick: (e, b) =>
            menu(b, ALIGNS.map(([v, icon, label]) => ({ label, icon, onSelect: () => {
              this.change("Aligned", (t) => (t.style.textAlign = v));
              this.buildBar();
            } }))),
        }),
      );
    }
    if (kind === "shape" || kind === "box" || kind === "drawing") {
      const line = ["line", "connector"].includes(el.getAttribute("data-shape"));
      items.push(this.colourButton(line ? "Colour" : "Fill", "background", el, true));
      if (!line) items.push(this.colourButton("Text colour", "color", el, false));
    }
    if (kind === "table") {
      const size = this.tableSize(el);
      const plural = (n, w) => n + " " + w + (n === 1 ? "" : "s");
      items.push(button({ icon: "minus", title: "One row fewer", onClick: () => this.tableRows(-1) }), h("span", { class: "bar-count" }, plural(size.rows, "row")), button({ icon: "plus", title: "One row more", onClick: () => this.tableRows(1) }));
      items.push(h("span", { class: "bar-rule" }));
      items.push(button({ icon: "minus", title: "One column fewer", onClick: () => this.tableColumns(-1) }), h("span", { class: "bar-count" }, plural(size.columns, "column")), button({ icon: "plus", title: "One column more", onClick: () => this.tableColumns(1) }));
    }
    if (kind === "image") {
      items.push(button({ icon: "crop", title: "Crop", pressed: this.cropping, onClick: () => {
        this.cropping = !this.cropping;
        this.buildBar();
        this.refresh();
      } }));
      const corners = [["Square", "0"], ["Slightly round", "12px"], ["Round", "28px"], ["Very round", "64px"], ["Circle", "50%"]];
      items.push(button({ icon: "corner", title: "Corners", onClick: (e, b) => menu(b, corners.map(([label, value]) => ({ label, onSelect: () => this.change("Rounded", (t) => (t.style.borderRadius = value)) }))) }));
    }
    if (kind === "chart") items.push(button({ icon: "chart", label: "Numbers", title: "Change the chart's numbers", onClick: () => this.editChart(el) }));
    if (kind === "image" || kind === "video") items.unshift(button({ icon: "replace", title: "Replace", onClick: () => this.replaceMedia(el) }));
    if (kind !== "text") {
      items.push(h("span", { class: "bar-rule" }));
      items.push(button({ icon: "front", title: "Bring to front", onClick: () => this.order(true) }));
      items.push(button({ icon: "back", title: "Send to back", onClick: () => this.order(false) }));
    }
    items.push(h("span", { class: "bar-rule" }));
    items.push(button({ icon: "comment", title: "Comment on this", onClick: () => this.env.comment(el) }));
    items.push(button({ icon: "more", title: "How it looks", onClick: () => this.env.showPanel && this.env.showPanel() }));
    this.bar = h("div", { class: "bar selection-bar", id: "deck-selection-bar", role: "toolbar", "aria-label": "The selected " + kind }, ...items);
    this.bar.addEventListener("pointerdown", (e) => e.preventDefault());
    this.env.marks.appendChild(this.bar);
  }
}
