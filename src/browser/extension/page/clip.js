// Page script, run in the extension's own world of the page (or in a world
// the program makes): the page's main text, or the user's selection, as
// Markdown. Only `globalThis.__quillmarch.clip` is visible outside; a second
// run in the same world keeps the first function.
(() => {
  const space = (globalThis.__quillmarch = globalThis.__quillmarch || {});
  if (space.clip) return;

  const MAX = 200000;
  const TABLE_ROWS = 200;
  const MAIN_THRESHOLD = 200;
  const SKIP = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEMPLATE", "SVG", "CANVAS", "IFRAME", "OBJECT", "EMBED",
    "BUTTON", "SELECT", "INPUT", "TEXTAREA", "DIALOG", "VIDEO", "AUDIO"]);
  const BOILERPLATE = new Set(["NAV", "HEADER", "FOOTER", "ASIDE", "FORM"]);
  const BLOCKS = new Set(["P", "DIV", "SECTION", "ARTICLE", "MAIN", "H1", "H2", "H3", "H4", "H5", "H6", "UL", "OL",
    "LI", "PRE", "BLOCKQUOTE", "TABLE", "HR", "FIGURE", "FIGCAPTION", "DL", "DT", "DD", "HEADER", "FOOTER", "NAV",
    "ASIDE", "DETAILS", "SUMMARY"]);
  const MAIN_SELECTORS = ["main", "article", "[role=main]", "#content", "#main", ".content", ".markdown-body"];

  // SVG elements report their tag in lower case.
  const tagOf = (el) => el.tagName.toUpperCase();

  const hidden = (el) => {
    if (el.hidden || el.getAttribute("aria-hidden") === "true") return true;
    const style = getComputedStyle(el);
    return style.display === "none" || style.visibility === "hidden";
  };

  const absolute = (address) => {
    try {
      return new URL(address, document.baseURI).href;
    } catch {
      return address;
    }
  };

  const inlineText = (text) => text.replace(/\s+/g, " ");

  const mainOf = () => {
    for (const selector of MAIN_SELECTORS) {
      const found = document.querySelector(selector);
      if (found && (found.innerText || "").trim().length > MAIN_THRESHOLD) return found;
    }
    return document.body || document.documentElement;
  };

  class Writer {
    constructor(skipBoilerplate) {
      this.pieces = [];
      this.skipBoilerplate = skipBoilerplate;
      this.length = 0;
      this.full = false;
    }
    add(piece) {
      if (this.full) return;
      this.length += piece.length;
      if (this.length > MAX) {
        this.full = true;
        return;
      }
      this.pieces.push(piece);
    }
    block(text) {
      const clean = text.replace(/[ \t]+\n/g, "\n").trim();
      if (clean) this.add("\n\n" + clean + "\n\n");
    }
    result() {
      return this.pieces.join("").replace(/\n{3,}/g, "\n\n").trim();
    }
  }

  const codeSpan = (text) => {
    const flat = text.replace(/\s+/g, " ");
    if (!flat) return "";
    return flat.includes("`") ? "`` " + flat + " ``" : "`" + flat + "`";
  };

  const inlineElement = (el, live) => {
    switch (tagOf(el)) {
      case "BR":
        return "  \n";
      case "A": {
        const inner = inlineOf(el, live).trim();
        const href = el.getAttribute("href");
        const address = href == null ? "" : absolute(href);
        if (inner && /^(https?|mailto):/i.test(address)) return "[" + inner + "](" + address + ")";
        return inner;
      }
      case "IMG": {
        const src = el.getAttribute("src");
        if (!src || src.startsWith("data:")) return "";
        return "![" + inlineText(el.getAttribute("alt") || "") + "](" + absolute(src) + ")";
      }
      case "CODE":
      case "KBD":
      case "SAMP":
        return codeSpan(el.textContent || "");
      case "STRONG":
      case "B": {
        const inner = inlineOf(el, live).trim();
        return inner ? "**" + inner + "**" : "";
      }
      case "EM":
      case "I": {
        const inner = inlineOf(el, live).trim();
        return inner ? "*" + inner + "*" : "";
      }
      default:
        return inlineOf(el, live);
    }
  };

  function inlineOf(node, live) {
    let out = "";
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        out += inlineText(child.textContent);
        continue;
      }
      if (child.nodeType !== Node.ELEMENT_NODE) continue;
      if (SKIP.has(tagOf(child)) || (live && hidden(child))) continue;
      out += inlineElement(child, live);
    }
    return out;
  }

  const isList = (el) => tagOf(el) === "UL" || tagOf(el) === "OL";

  function listOf(list, live, depth) {
    const ordered = tagOf(list) === "OL";
    let counter = parseInt(list.getAttribute("start"), 10);
    if (!counter) counter = 1;
    const lines = [];
    for (const item of list.children) {
      if (tagOf(item) !== "LI" || (live && hidden(item))) continue;
      const copy = item.cloneNode(true);
      for (const nested of [...copy.children]) if (isList(nested)) nested.remove();
      const marker = ordered ? counter++ + "." : "-";
      lines.push("  ".repeat(depth) + marker + " " + inlineOf(copy, false).trim());
      for (const nested of item.children) {
        if (!isList(nested)) continue;
        const inner = listOf(nested, live, depth + 1);
        if (inner) lines.push(inner);
      }
    }
    return lines.join("\n");
  }

  const cellText = (cell) => inlineOf(cell, false).trim().replace(/\\/g, "\\\\").replace(/\|/g, "\\|");

  function tableOf(table) {
    const rows = [...table.querySelectorAll("tr")].slice(0, TABLE_ROWS).map((row) => [...row.children].map(cellText));
    if (!rows.length) return "";
    const width = Math.max(...rows.map((r) => r.length));
    const line = (cells) => "| " + [...cells, ...Array(width - cells.length).fill("")].join(" | ") + " |";
    return [line(rows[0]), line(Array(width).fill("---")), ...rows.slice(1).map(line)].join("\n");
  }

  const hasBlockChild = (el) => [...el.children].some((c) => BLOCKS.has(tagOf(c)));

  function fenced(pre) {
    const code = pre.querySelector("code");
    const classes = (code ? code.className + " " : "") + pre.className;
    const language = (typeof classes === "string" && classes.match(/(?:language|lang)-([\w+#-]+)/)) || null;
    const text = ((code || pre).textContent || "").replace(/\n+$/, "");
    const fence = text.includes("```") ? "~~~~" : "```";
    return fence + (language ? language[1] : "") + "\n" + text + "\n" + fence;
  }

  function walk(node, writer, live) {
    if (writer.full) return;
    for (const child of node.childNodes) {
      if (writer.full) return;
      if (child.nodeType === Node.TEXT_NODE) {
        const text = inlineText(child.textContent).trim();
        if (text) writer.add(" " + text + " ");
        continue;
      }
      if (child.nodeType !== Node.ELEMENT_NODE) continue;
      const tag = tagOf(child);
      if (SKIP.has(tag) || (live && hidden(child))) continue;
      if (writer.skipBoilerplate && BOILERPLATE.has(tag)) continue;
      const heading = /^H([1-6])$/.exec(tag);
      if (heading) {
        writer.block("#".repeat(Number(heading[1])) + " " + inlineOf(child, live).trim());
      } else if (["P", "FIGCAPTION", "DT", "DD", "SUMMARY"].includes(tag)) {
        writer.block(inlineOf(child, live));
      } else if (tag === "UL" || tag === "OL") {
        writer.block(listOf(child, live, 0));
      } else if (tag === "PRE") {
        writer.block(fenced(child));
      } else if (tag === "BLOCKQUOTE") {
        const inner = new Writer(false);
        walk(child, inner, live);
        writer.block(inner.result().split("\n").map((l) => "> " + l).join("\n"));
      } else if (tag === "TABLE") {
        writer.block(tableOf(child));
      } else if (tag === "HR") {
        writer.block("---");
      } else if (tag === "IMG" || tag === "A" || (!BLOCKS.has(tag) && !hasBlockChild(child))) {
        const holder = { childNodes: [child] };
        const text = inlineOf(holder, live).trim();
        if (text) writer.add(" " + text + " ");
      } else if (BLOCKS.has(tag) && !hasBlockChild(child)) {
        writer.block(inlineOf(child, live));
      } else {
        walk(child, writer, live);
      }
    }
  }

  const selectionCopy = () => {
    const selection = globalThis.getSelection ? getSelection() : null;
    if (!selection || selection.isCollapsed || !selection.rangeCount) return null;
    const div = document.createElement("div");
    for (let i = 0; i < selection.rangeCount; i++) div.appendChild(selection.getRangeAt(i).cloneContents());
    return { div, text: String(selection) };
  };

  space.clip = (options = {}) => {
    const base = { title: document.title, url: location.href };
    const selected = selectionCopy();
    if (selected) {
      const writer = new Writer(false);
      walk(selected.div, writer, false);
      const markdown = writer.result() || selected.text.trim();
      return { ...base, kind: "selection", markdown, truncated: writer.full };
    }
    if (options && options.selectionOnly === true) return { ...base, kind: "selection", markdown: "" };
    const writer = new Writer(true);
    walk(mainOf(), writer, true);
    let markdown = writer.result();
    if (!markdown) markdown = document.body ? (document.body.innerText || "").slice(0, MAX) : "";
    const meta = document.querySelector('meta[name="description"]');
    const description = ((meta && meta.getAttribute("content")) || "").trim();
    return { ...base, kind: "page", markdown, description, truncated: writer.full };
  };
})();
