// The deck's own colours and the field that picks one.

import { colourPicker, h } from "/_artifact/kit/ui.js";

export function palette(slide) {
  const names = [["Text", "--fg"], ["Background", "--bg"], ["Accent", "--accent"], ["On accent", "--accent-fg"], ["Muted", "--muted"], ["Surface", "--surface"], ["Line", "--line"]];
  if (!slide) return [];
  const style = getComputedStyle(slide);
  return names.map(([name, variable]) => ({ name, variable, value: style.getPropertyValue(variable).trim() })).filter((c) => c.value);
}

function colourText(value) {
  const v = String(value || "").trim();
  if (!v || v === "rgba(0, 0, 0, 0)" || v === "transparent") return "None";
  const m = /^var\(--([\w-]+)\)$/.exec(v);
  if (m) return m[1];
  const rgb = /^rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(v);
  if (rgb) return "#" + rgb.slice(1, 4).map((n) => Number(n).toString(16).padStart(2, "0").toUpperCase()).join("");
  return v;
}

// A button showing a chip of a colour that opens the kit's picker with the
// deck's own colours. With `keep`, pressing in the picker leaves the focus
// (and so the words selected while typing) where it is.
export function colourField(name, value, { slide, onPick, allowNone = true, keep = false, onOpen }) {
  // The deck's own colours are variables of the slide, unknown out here.
  const shown = (v) => {
    const m = /^var\((--[\w-]+)\)$/.exec(String(v || "").trim());
    return (m && slide && getComputedStyle(slide).getPropertyValue(m[1]).trim()) || v || "transparent";
  };
  const chip = h("span", { class: "chip", style: { background: shown(value) } });
  const text = h("span", { class: "chip-text" }, colourText(value));
  const field = h("button", { class: "colour-field", type: "button", title: name, "aria-label": name }, chip, text);
  field.addEventListener("click", () => {
    if (onOpen) onOpen();
    const opened = colourPicker(field, {
      value,
      palette: palette(slide).map((c) => ({ name: c.name, value: "var(" + c.variable + ")" })),
      allowNone,
      onPick: (picked) => {
        onPick(picked);
        chip.style.background = shown(picked);
        text.textContent = colourText(picked);
      },
    });
    if (keep)
      opened.element.addEventListener("pointerdown", (e) => {
        if (e.target.localName !== "input") e.preventDefault();
      });
  });
  return field;
}
