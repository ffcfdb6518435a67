// Page script: records what the user does in the page (clicks, typing,
// choices, Enter and Escape, files chosen) as steps for the extension, and
// shows the bar with Stop and Cancel. Secret fields are never read.
(() => {
  const space = (globalThis.__quillmarch = globalThis.__quillmarch || {});
  if (space.recorder) return;

  const MAX_TEXT = 2000;
  const MAX_LABEL = 80;
  const CLICKABLE_ROLES = ["button", "link", "tab", "menuitem", "option", "checkbox", "switch"];
  const NOT_TYPED = ["checkbox", "radio", "submit", "button", "reset", "file"];
  const everPassword = new WeakSet();
  let started = false;
  let bar = null;
  let timer = null;
  const listeners = [];

  const clean = (text, limit) => String(text ?? "").replace(/\s+/g, " ").trim().slice(0, limit);
  const escape = (value) => (globalThis.CSS?.escape ? CSS.escape(value) : String(value).replace(/["\\]/g, "\\$&"));
  const stableId = (id) => id && !/\d{3,}/.test(id);

  function selectorOf(el) {
    for (const attribute of ["data-testid", "data-test", "data-cy"]) {
      const value = el.getAttribute?.(attribute);
      if (value) return "[" + attribute + '="' + escape(value) + '"]';
    }
    if (stableId(el.id)) return "#" + escape(el.id);
    const tag = el.tagName.toLowerCase();
    if (["input", "select", "textarea", "button"].includes(tag) && el.getAttribute("name"))
      return tag + '[name="' + escape(el.getAttribute("name")) + '"]';
    const parts = [];
    for (let node = el, depth = 0; node && node.nodeType === 1 && depth < 5; node = node.parentElement, depth++) {
      if (stableId(node.id)) {
        parts.unshift("#" + escape(node.id));
        break;
      }
      let part = node.tagName.toLowerCase();
      const siblings = node.parentElement ? [...node.parentElement.children].filter((c) => c.tagName === node.tagName) : [];
      if (siblings.length > 1) part += ":nth-of-type(" + (siblings.indexOf(node) + 1) + ")";
      parts.unshift(part);
    }
    return parts.join(" > ");
  }

  const typedInto = (el) =>
    el.tagName === "TEXTAREA" ||
    (el.tagName === "INPUT" && !["button", "submit", "reset", "image", "checkbox", "radio"].includes(el.type));

  function labelOf(el) {
    const first = el.labels?.[0]?.innerText;
    const candidates = [el.getAttribute("aria-label"), first, el.getAttribute("placeholder")];
    if (typedInto(el)) candidates.push(el.title, el.getAttribute("name"), el.id);
    else candidates.push(el.innerText, el.value, el.title, el.getAttribute("alt"), el.getAttribute("name"));
    for (const c of candidates) {
      const text = clean(c, MAX_LABEL);
      if (text) return text;
    }
    return "";
  }

  function luhn(digits) {
    let sum = 0;
    for (let i = 0; i < digits.length; i++) {
      let d = Number(digits[digits.length - 1 - i]);
      if (i % 2 === 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
      sum += d;
    }
    return sum % 10 === 0;
  }

  const SECRET_NAME = /pass|pwd|secret|token|otp|card|cc-|cvc|cvv|iban|api.?key/i;
  function secret(el) {
    if (el.type === "password" || everPassword.has(el)) return true;
    const autocomplete = el.getAttribute("autocomplete") || "";
    if (/cc-|one-time-code|current-password|new-password/.test(autocomplete)) return true;
    if ([autocomplete, el.getAttribute("name"), el.id].some((v) => v && SECRET_NAME.test(v))) return true;
    const digits = String(el.value ?? "").replace(/[\s-]/g, "");
    return /^\d{13,19}$/.test(digits) && luhn(digits);
  }

  function post(message) {
    try {
      if (typeof globalThis.__quillmarchRecorder === "function") globalThis.__quillmarchRecorder(JSON.stringify(message));
      else void chrome.runtime.sendMessage(message).catch(() => {});
    } catch {
      // The extension was reloaded: nobody listens any more.
    }
  }

  function step(fields) {
    const out = { at: Date.now() };
    for (const [key, value] of Object.entries(fields)) {
      if (value == null) continue;
      out[key] = typeof value === "string" ? value.slice(0, MAX_TEXT) : value;
    }
    post({ type: "recorder-step", step: out });
  }

  const fromBar = (event) => bar && event.composedPath().includes(bar);

  function changed(el) {
    if (el.tagName === "SELECT") {
      const chosen = [...el.selectedOptions].map((o) => clean(o.text, MAX_TEXT)).join(", ");
      step({ type: "select", selector: selectorOf(el), text: labelOf(el), value: chosen });
    } else if (el.tagName === "INPUT" && el.type === "file") {
      const files = [...(el.files ?? [])].slice(0, 20).map((f) => f.name.slice(0, 200));
      step({ type: "upload", selector: selectorOf(el), text: labelOf(el), files });
    } else if (el.tagName === "TEXTAREA" || (el.tagName === "INPUT" && !NOT_TYPED.includes(el.type))) {
      const hide = secret(el);
      step({ type: "fill", selector: selectorOf(el), text: labelOf(el), value: hide ? null : String(el.value).slice(0, MAX_TEXT), secret: hide });
    }
  }

  const handlers = {
    focusin: (e) => e.target?.type === "password" && everPassword.add(e.target),
    input: (e) => e.target?.type === "password" && everPassword.add(e.target),
    click: (e) => {
      if (!e.isTrusted || fromBar(e) || !(e.target instanceof Element)) return;
      const target =
        e.target.closest("a[href], button, input, select, label, summary, " +
          CLICKABLE_ROLES.map((r) => '[role="' + r + '"]').join(", ")) || e.target;
      if (target.isContentEditable || target.tagName === "TEXTAREA" || target.tagName === "SELECT") return;
      if (target.tagName === "INPUT" && typedInto(target)) return;
      step({ type: "click", selector: selectorOf(target), text: labelOf(target), tag: target.tagName.toLowerCase() });
    },
    change: (e) => {
      if (!e.isTrusted || fromBar(e) || !(e.target instanceof Element)) return;
      changed(e.target);
    },
    keydown: (e) => {
      if (!e.isTrusted || fromBar(e) || (e.key !== "Enter" && e.key !== "Escape")) return;
      const target = e.target instanceof Element ? e.target : null;
      // Enter commits a field before its change event: the fill comes first.
      if (e.key === "Enter" && target?.tagName === "INPUT") changed(target);
      step({ type: "press", key: e.key, selector: target && target !== document.body ? selectorOf(target) : null });
    },
  };

  function clock(startedAt) {
    const seconds = Math.max(0, Math.floor((Date.now() - startedAt) / 1000));
    return Math.floor(seconds / 60) + ":" + String(seconds % 60).padStart(2, "0");
  }

  function buildBar({ label, stopLabel, startedAt }) {
    if (bar || window.top !== window) return;
    bar = document.createElement("quillmarch-recorder");
    for (const [p, v] of [["position", "fixed"], ["left", "16px"], ["bottom", "16px"], ["z-index", "2147483647"]])
      bar.style.setProperty(p, v, "important");
    const root = bar.attachShadow({ mode: "closed" });
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(`
      .bar { display: flex; gap: 10px; align-items: center; padding: 8px 12px; border-radius: 10px;
        background: #1d1b26; color: #ece9f5; font: 13px system-ui, sans-serif; box-shadow: 0 4px 16px rgba(0,0,0,.35); }
      .dot { width: 10px; height: 10px; border-radius: 50%; background: #ef4444; animation: pulse 1.4s infinite; }
      @keyframes pulse { 50% { opacity: .35; } }
      @media (prefers-reduced-motion: reduce) { .dot { animation: none; } }
      .time { font-variant-numeric: tabular-nums; color: #a29eb3; }
      button { font: inherit; border: 0; border-radius: 6px; padding: 4px 10px; cursor: pointer; }
      .stop { background: #7c4ddb; color: #fff; } .cancel { background: transparent; color: #ece9f5; }`);
    root.adoptedStyleSheets = [sheet];
    const box = document.createElement("div");
    box.className = "bar";
    const dot = document.createElement("span");
    dot.className = "dot";
    const text = document.createElement("span");
    text.textContent = label;
    const time = document.createElement("span");
    time.className = "time";
    time.textContent = "0:00";
    const stop = document.createElement("button");
    stop.className = "stop";
    stop.textContent = stopLabel;
    stop.addEventListener("click", () => post({ type: "recorder-stop" }));
    const cancel = document.createElement("button");
    cancel.className = "cancel";
    cancel.textContent = "Cancel";
    cancel.addEventListener("click", () => post({ type: "recorder-cancel" }));
    box.append(dot, text, time, stop, cancel);
    root.append(box);
    document.documentElement.append(bar);
    timer = setInterval(() => (time.textContent = clock(startedAt)), 1000);
  }

  space.recorder = {
    start(options) {
      if (started) return;
      started = true;
      for (const [type, handler] of Object.entries(handlers)) {
        window.addEventListener(type, handler, true);
        listeners.push([type, handler]);
      }
      if (window.top !== window) return;
      if (document.body) buildBar(options);
      else document.addEventListener("DOMContentLoaded", () => started && buildBar(options), { once: true });
    },
    stop() {
      clearInterval(timer);
      for (const [type, handler] of listeners.splice(0)) window.removeEventListener(type, handler, true);
      bar?.remove();
      bar = null;
      started = false;
    },
  };
})();
