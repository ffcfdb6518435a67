// Page script: lets the user drag a box over the page for a screenshot. The
// layer is a closed shadow root with an adopted sheet, so that pages with a
// strict content policy show it too. Resolves with the box, the whole
// visible page for a click, or nothing when the user pressed Escape.
(() => {
  const space = (globalThis.__quillmarch = globalThis.__quillmarch || {});
  if (space.area) return;

  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

  space.area = () =>
    new Promise((resolve) => {
      const host = document.createElement("quillmarch-area");
      for (const [p, v] of [["position", "fixed"], ["inset", "0"], ["z-index", "2147483647"]])
        host.style.setProperty(p, v, "important");
      const root = host.attachShadow({ mode: "closed" });
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(`
        .veil { position: fixed; inset: 0; cursor: crosshair; background: rgba(15, 12, 30, 0.28); }
        .box { position: fixed; border: 2px solid rgb(139, 92, 246); box-shadow: 0 0 0 9999px rgba(15, 12, 30, 0.35); display: none; }
        .size { position: fixed; font: 12px system-ui, sans-serif; color: #fff; background: rgb(139, 92, 246); padding: 1px 6px; border-radius: 4px; display: none; }
        .hint { position: fixed; top: 16px; left: 50%; transform: translateX(-50%); font: 13px system-ui, sans-serif;
          color: #fff; background: rgba(15, 12, 30, 0.85); padding: 6px 12px; border-radius: 8px; }`);
      root.adoptedStyleSheets = [sheet];
      const veil = document.createElement("div");
      veil.className = "veil";
      const box = document.createElement("div");
      box.className = "box";
      const size = document.createElement("div");
      size.className = "size";
      const hint = document.createElement("div");
      hint.className = "hint";
      hint.textContent = "Drag over the part to send to Quillmarch · Esc to cancel";
      root.append(veil, box, size, hint);
      document.documentElement.append(host);

      let start = null;
      let rect = null;
      const end = async (value) => {
        window.removeEventListener("keydown", onKey, true);
        host.remove();
        // Gone from the screen before the screenshot is taken.
        await frames();
        resolve(value);
      };
      const onKey = (event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        event.stopImmediatePropagation();
        void end(null);
      };
      window.addEventListener("keydown", onKey, true);
      veil.addEventListener("pointerdown", (event) => {
        veil.setPointerCapture(event.pointerId);
        start = { x: event.clientX, y: event.clientY };
        hint.style.display = "none";
      });
      veil.addEventListener("pointermove", (event) => {
        if (!start) return;
        rect = {
          x: Math.min(start.x, event.clientX),
          y: Math.min(start.y, event.clientY),
          width: Math.abs(event.clientX - start.x),
          height: Math.abs(event.clientY - start.y),
        };
        Object.assign(box.style, { display: "block", left: rect.x + "px", top: rect.y + "px", width: rect.width + "px", height: rect.height + "px" });
        Object.assign(size.style, { display: "block", left: rect.x + "px", top: Math.max(0, rect.y - 22) + "px" });
        size.textContent = Math.round(rect.width) + " × " + Math.round(rect.height);
      });
      veil.addEventListener("pointerup", () => {
        if (!start) return;
        if (!rect || rect.width < 4 || rect.height < 4)
          void end({ x: 0, y: 0, width: window.innerWidth, height: window.innerHeight, whole: true });
        else void end(rect);
      });
    });
})();
