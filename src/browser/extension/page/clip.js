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
  const HEADINGS = new Map([["H1", 1], ["H2", 2], ["H3", 3], ["H4", 4], ["H5", 5], ["H6", 6]]);
  const PARAGRAPHS = new Set(["P", "FIGCAPTION", "DT", "DD", "SUMMARY"]);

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

  // Whether the element's visible text, trimmed, is longer than `limit`: the
  // text its laid-out boxes show, read only as far as the limit, since the
  // whole text of a long page costs as much as reading its visible text
  // (innerText) once more.
  const visibleTextLonger = (root, limit) => {
    if (!root.checkVisibility()) return (root.innerText || "").trim().length > limit;
    let text = "";
    const visit = (el, shown) => {
      for (let child = el.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === Node.TEXT_NODE) {
          if (!shown) continue;
          text += inlineText(child.data);
          if (text.length > limit && text.trim().length > limit) return true;
        } else if (child.nodeType === Node.ELEMENT_NODE) {
          const style = getComputedStyle(child);
          if (style.display === "none") continue;
          if (visit(child, style.visibility === "visible")) return true;
        }
      }
      return false;
    };
    return visit(root, getComputedStyle(root).visibility === "visible");
  };

  const mainOf = () => {
    for (const selector of MAIN_SELECTORS) {
      const found = document.querySelector(selector);
      if (found && visibleTextLonger(found, MAIN_THRESHOLD)) return found;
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

  const inlineNode = (node, live) => {
    if (node.nodeType === Node.TEXT_NODE) return inlineText(node.data);
    if (node.nodeType !== Node.ELEMENT_NODE) return "";
    if (SKIP.has(tagOf(node)) || (live && hidden(node))) return "";
    return inlineElement(node, live);
  };

  function inlineOf(node, live) {
    let out = "";
    for (let child = node.firstChild; child; child = child.nextSibling) out += inlineNode(child, live);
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
      // The item's own line leaves its nested lists out; an item without
      // any is read as it stands, with no copy.
      let nested = 0;
      for (const child of item.children) if (isList(child)) nested++;
      let own = item;
      if (nested) {
        own = item.cloneNode(true);
        for (const child of [...own.children]) if (isList(child)) child.remove();
      }
      const marker = ordered ? counter++ + "." : "-";
      lines.push("  ".repeat(depth) + marker + " " + inlineOf(own, false).trim());
      if (!nested) continue;
      for (const child of item.children) {
        if (!isList(child)) continue;
        const inner = listOf(child, live, depth + 1);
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

  const hasBlockChild = (el) => {
    for (const child of el.children) if (BLOCKS.has(tagOf(child))) return true;
    return false;
  };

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
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (writer.full) return;
      if (child.nodeType === Node.TEXT_NODE) {
        const text = inlineText(child.data).trim();
        if (text) writer.add(" " + text + " ");
        continue;
      }
      if (child.nodeType !== Node.ELEMENT_NODE) continue;
      const tag = tagOf(child);
      if (SKIP.has(tag) || (live && hidden(child))) continue;
      if (writer.skipBoilerplate && BOILERPLATE.has(tag)) continue;
      const level = HEADINGS.get(tag);
      if (level) {
        writer.block("#".repeat(level) + " " + inlineOf(child, live).trim());
      } else if (PARAGRAPHS.has(tag)) {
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
      } else if (tag === "IMG" || tag === "A" || !hasBlockChild(child)) {
        if (BLOCKS.has(tag)) {
          writer.block(inlineOf(child, live));
        } else {
          const text = inlineElement(child, live).trim();
          if (text) writer.add(" " + text + " ");
        }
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
