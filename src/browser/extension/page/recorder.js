// Page script, injected on request: puts its entry point on
// globalThis.__quillmarch once, so that a second injection is harmless.
(() => {
  const space = (globalThis.__quillmarch = globalThis.__quillmarch || {});
  if (space.recorder) return;
  space.recorder = () => ({});
})();
