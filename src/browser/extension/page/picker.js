// Page script: lets the user point at an element and click it; the click
// never reaches the page. Resolves with the element's description, or
// nothing when the user pressed Escape.
(() => {
  const space = (globalThis.__quillmarch = globalThis.__quillmarch || {});
  if (space.pick) return;

  const FIELDS = ["INPUT", "TEXTAREA"];
  const NOTABLE = ["position", "flex-direction", "align-items", "justify-content", "gap", "margin", "padding", "border",
    "border-radius", "box-shadow", "font-weight", "line-height", "text-align", "opacity", "z-index", "overflow"];
  const PLAIN = new Set(["none", "normal", "auto", "static", "0px", "1", "visible", "start", "stretch", "400", "row"]);
  const escape = (v) => (globalThis.CSS?.escape ? CSS.escape(v) : String(v));
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

  function selectorOf(el) {
    for (const attribute of ["data-testid", "data-test", "data-cy"]) {
      const value = el.getAttribute(attribute);
      if (value) return "[" + attribute + '="' + escape(value) + '"]';
    }
    const parts = [];
    for (let node = el, depth = 0; node && node.nodeType === 1 && depth < 5; node = node.parentElement, depth++) {
      if (node.id) {
        parts.unshift("#" + escape(node.id));
        break;
      }
      let part = node.tagName.toLowerCase();
      const same = node.parentElement ? [...node.parentElement.children].filter((c) => c.tagName === node.tagName) : [];
      if (same.length > 1) part += ":nth-of-type(" + (same.indexOf(node) + 1) + ")";
      parts.unshift(part);
    }
    return parts.join(" > ");
  }

  function wordsOf(el) {
    const field = FIELDS.includes(el.tagName);
    const button = el.tagName === "INPUT" && ["submit", "button", "reset"].includes(el.type);
    const candidates = [el.getAttribute("aria-label")];
    if (field) candidates.push(el.labels?.[0]?.innerText);
    else candidates.push(el.innerText);
    if (button) candidates.push(el.value);
    candidates.push(el.getAttribute("placeholder"), el.title, el.getAttribute("alt"));
    if (field) candidates.push(el.getAttribute("name"), el.id);
    for (const c of candidates) {
      const text = String(c ?? "").replace(/\s+/g, " ").trim();
      if (text) return text.slice(0, 120);
    }
    return "";
  }

  function sourceOf(el) {
    for (let node = el; node; node = node.parentElement) {
      try {
        const svelte = node.__svelte_meta?.loc;
        if (svelte?.file) return svelte.file + ":" + svelte.line;
        const attribute = node.getAttribute("data-source") || node.getAttribute("data-inspector-relative-path");
        if (attribute) return attribute;
      } catch {
        // A property the page made unreadable.
      }
    }
    return null;
  }

  function describe(el) {
    const style = getComputedStyle(el);
    const r = el.getBoundingClientRect();
    const css = NOTABLE.map((name) => [name, style.getPropertyValue(name)])
      .filter(([, v]) => v && !PLAIN.has(v) && !v.startsWith("0px none"))
      .map(([n, v]) => n + ": " + v)
      .join("; ");
    return {
      selector: selectorOf(el),
      tag: el.tagName.toLowerCase(),
      text: wordsOf(el),
      html: el.outerHTML.slice(0, 1500),
      styles: style.display + "; " + style.width + " × " + style.height + "; font " + style.fontSize + " " +
        style.fontFamily.split(",")[0].trim() + "; color " + style.color + "; background " + style.backgroundColor,
      css,
      source: sourceOf(el),
      rect: { x: r.x, y: r.y, width: r.width, height: r.height },
      url: location.href,
      title: document.title,
    };
  }

  space.pick = () =>
    new Promise((resolve) => {
      const host = document.createElement("quillmarch-picker");
      for (const [p, v] of [["position", "fixed"], ["inset", "0"], ["z-index", "2147483647"], ["pointer-events", "none"]])
        host.style.setProperty(p, v, "important");
      const root = host.attachShadow({ mode: "closed" });
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(`
        .box { position: fixed; border: 2px solid rgb(139, 92, 246); background: rgba(139, 92, 246, 0.08); display: none; }
        .label { position: fixed; font: 12px ui-monospace, monospace; color: #fff; background: rgb(139, 92, 246);
          padding: 1px 6px; border-radius: 4px; max-width: 60vw; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; display: none; }
        .hint { position: fixed; top: 16px; left: 50%; transform: translateX(-50%); font: 13px system-ui, sans-serif;
          color: #fff; background: rgba(15, 12, 30, 0.85); padding: 6px 12px; border-radius: 8px; }`);
      root.adoptedStyleSheets = [sheet];
      const box = document.createElement("div");
      box.className = "box";
      const label = document.createElement("div");
      label.className = "label";
      const hint = document.createElement("div");
      hint.className = "hint";
      hint.textContent = "Click an element to send it to Quillmarch · Esc to cancel";
      root.append(box, label, hint);
      document.documentElement.append(host);

      let shown = null;
      const show = (el) => {
        if (!el || el === shown || el === host) return;
        shown = el;
        const r = el.getBoundingClientRect();
        Object.assign(box.style, { display: "block", left: r.x + "px", top: r.y + "px", width: r.width + "px", height: r.height + "px" });
        label.textContent = selectorOf(el) + "  " + Math.round(r.width) + " × " + Math.round(r.height);
        Object.assign(label.style, {
          display: "block",
          left: Math.max(0, r.x) + "px",
          top: (r.y > 24 ? r.y - 22 : r.bottom + 4) + "px",
        });
      };
      const swallow = (event) => {
        event.preventDefault();
        event.stopImmediatePropagation();
      };
      const listeners = {
        pointermove: (e) => show(document.elementFromPoint(e.clientX, e.clientY)),
        pointerdown: swallow,
        pointerup: swallow,
        mousedown: swallow,
        mouseup: swallow,
        click: (e) => {
          swallow(e);
          const el = document.elementFromPoint(e.clientX, e.clientY) || shown;
          void end(el && el !== host ? describe(el) : null);
        },
        keydown: (e) => {
          if (e.key !== "Escape") return;
          swallow(e);
          void end(null);
        },
      };
      for (const [type, handler] of Object.entries(listeners)) window.addEventListener(type, handler, true);
      const end = async (value) => {
        for (const [type, handler] of Object.entries(listeners)) window.removeEventListener(type, handler, true);
        host.remove();
        await frames();
        resolve(value);
      };
    });
})();
