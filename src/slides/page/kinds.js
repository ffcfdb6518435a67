// What the things on a slide are: the shapes and text styles the editor
// offers, and the kind and text style of a thing on a slide.

import { textOf } from "./core.js";

export const SHAPES = [
  { id: "rect", name: "Rectangle", icon: "rect", key: "R" },
  { id: "rounded", name: "Rounded rectangle", icon: "rounded", key: "⇧R" },
  { id: "ellipse", name: "Ellipse", icon: "ellipse", key: "O" },
  { id: "diamond", name: "Diamond", icon: "diamond", key: "D" },
  { id: "arrow-right", name: "Arrow right", icon: "arrowRight" },
  { id: "arrow-left", name: "Arrow left", icon: "arrowLeft" },
  { id: "arrow-up", name: "Arrow up", icon: "arrowUp" },
  { id: "arrow-down", name: "Arrow down", icon: "arrowDown" },
  { id: "line", name: "Line", icon: "line", key: "L" },
  { id: "connector", name: "Connector", icon: "connector", key: "⇧L" },
];

export const TEXT_STYLES = [
  { id: "h1", name: "Heading 1", tag: "h1", cls: "" },
  { id: "h2", name: "Heading 2", tag: "h2", cls: "" },
  { id: "h3", name: "Heading 3", tag: "h3", cls: "" },
  { id: "body", name: "Body", tag: "p", cls: "" },
  { id: "lead", name: "Lead", tag: "p", cls: "lead" },
  { id: "small", name: "Caption", tag: "p", cls: "small" },
  { id: "eyebrow", name: "Eyebrow", tag: "p", cls: "eyebrow" },
  { id: "quote", name: "Quote", tag: "blockquote", cls: "" },
];
export const STYLE_CLASSES = ["lead", "small", "eyebrow", "caption"];

// The text alignments: value, icon, name.
export const ALIGNS = [["left", "alignLeft", "Left"], ["center", "alignCenter", "Centre"], ["right", "alignRight", "Right"], ["justify", "alignJustify", "Justified"]];

export const INLINE = ["span", "strong", "em", "b", "i", "u", "a", "code", "br", "small", "mark", "sub", "sup", "s", "tspan"];
export const TEXT_TAGS = ["h1", "h2", "h3", "h4", "h5", "h6", "p", "ul", "ol", "li", "blockquote", "pre", "figcaption", "cite", "td", "th"];

export const words = (el, most) => {
  const text = textOf(el);
  return text.length > most ? text.slice(0, most - 1) + "…" : text;
};

export function kindOf(el) {
  if (el.hasAttribute("data-shape")) return "shape";
  if (el.hasAttribute("data-chart")) return "chart";
  const tag = el.localName;
  if (tag === "img") return "image";
  if (tag === "video" || tag === "audio") return "video";
  if (tag === "table") return "table";
  if (tag === "svg") return "drawing";
  if (TEXT_TAGS.includes(tag)) return "text";
  if ([...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) return "text";
  return "box";
}

export function textStyleOf(el) {
  const tag = el.localName;
  const own = TEXT_STYLES.find((s) => s.tag === tag && s.cls && el.classList.contains(s.cls));
  if (own) return own;
  const plain = TEXT_STYLES.find((s) => s.tag === tag && !s.cls && !STYLE_CLASSES.some((c) => el.classList.contains(c)));
  return plain || TEXT_STYLES.find((s) => s.tag === tag) || null;
}
