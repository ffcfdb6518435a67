// Page script, injected on request: the page's main text, or the selection,
// as Markdown. Puts its entry point on globalThis.__quillmarch once, so that
// a second injection is harmless.
(() => {
  const space = (globalThis.__quillmarch = globalThis.__quillmarch || {});
  if (space.clip) return;
  space.clip = () => {
    const selection = String(globalThis.getSelection?.() ?? "");
    const text = selection || document.body?.innerText || "";
    return { title: document.title, url: location.href, markdown: text.trim() };
  };
})();
