// The page's own timeline as one record: vitals, what shifted, long frames
// with their scripts, blocking and heavy requests, page weight and DOM size.
// Runs in the page's world, changes nothing, and takes about 100 ms.
(async () => {
  const cut = (text, n) => String(text || '').slice(0, n);
  const round3 = (v) => Math.round(v * 1000) / 1000;
  const byLonger = (key) => (a, b) => (b[key] || 0) - (a[key] || 0);

  const selectorOf = (node) => {
    if (!node || node.nodeType !== 1) return null;
    if (node.id) return '#' + node.id;
    const parts = [];
    let at = node;
    while (at && at.nodeType === 1 && parts.length < 4) {
      if (at.id) {
        parts.unshift('#' + at.id);
        break;
      }
      const classes = Array.from(at.classList).slice(0, 2).map((c) => '.' + c).join('');
      parts.unshift(at.localName + classes);
      at = at.parentElement;
    }
    return parts.join(' > ');
  };

  const observe = (type) =>
    new Promise((resolve) => {
      const seen = [];
      let observer;
      try {
        observer = new PerformanceObserver((list) => seen.push(...list.getEntries()));
        observer.observe({ type, buffered: true });
      } catch (e) {
        resolve([]);
        return;
      }
      setTimeout(() => {
        seen.push(...observer.takeRecords());
        observer.disconnect();
        resolve(seen);
      }, 100);
    });

  const [paints, shifts, frames, events] = await Promise.all(
    ['largest-contentful-paint', 'layout-shift', 'long-animation-frame', 'event'].map(observe));

  const nav = performance.getEntriesByType('navigation')[0] || null;
  const fcpEntry = performance.getEntriesByName('first-contentful-paint')[0];
  const last = paints[paints.length - 1];
  let lcp = null;
  if (last) {
    lcp = { ms: last.startTime, element: selectorOf(last.element) || (last.url ? last.url : null) };
  }

  let cls = 0;
  let windowSum = 0;
  let lastShift = 0;
  let firstShift = 0;
  const shiftSources = [];
  for (const shift of shifts) {
    if (shift.hadRecentInput) continue;
    if (shift.startTime - lastShift > 1000 || shift.startTime - firstShift > 5000) {
      windowSum = 0;
      firstShift = shift.startTime;
    }
    windowSum += shift.value;
    lastShift = shift.startTime;
    cls = Math.max(cls, windowSum);
    for (const source of shift.sources || []) {
      if (source.node) shiftSources.push({ selector: selectorOf(source.node), value: round3(shift.value) });
    }
  }

  let inp = 0;
  for (const event of events) {
    if (event.interactionId) inp = Math.max(inp, event.duration);
  }

  const resources = performance.getEntriesByType('resource');
  const brief = (entry) => ({
    url: cut(entry.name, 200),
    ms: Math.round(entry.duration),
    kb: Math.round((entry.transferSize || 0) / 1024),
    type: entry.initiatorType,
  });
  const transferred = resources.reduce((sum, entry) => sum + (entry.transferSize || 0), 0) +
    ((nav && nav.transferSize) || 0);

  const longFrames = frames.slice().sort(byLonger('duration')).slice(0, 5).map((frame) => ({
    ms: Math.round(frame.duration),
    blocking: Math.round(frame.blockingDuration || 0),
    scripts: Array.from(frame.scripts || []).sort(byLonger('duration')).slice(0, 3).map((script) => ({
      ms: Math.round(script.duration),
      source: (script.sourceURL || '?') + (script.sourceFunctionName ? ' ' + script.sourceFunctionName : ''),
      invoker: script.invoker || '',
    })),
  }));

  return {
    url: location.href,
    ttfb: nav ? nav.responseStart : null,
    fcp: fcpEntry ? fcpEntry.startTime : null,
    lcp,
    cls: round3(cls),
    shiftSources: shiftSources.slice(0, 5),
    inp: inp > 0 ? inp : null,
    domContentLoaded: nav ? nav.domContentLoadedEventEnd : null,
    load: nav ? nav.loadEventEnd : null,
    requests: resources.length,
    totalKb: Math.round(transferred / 1024),
    slow: resources.slice().sort(byLonger('duration')).slice(0, 6).map(brief),
    heavy: resources.slice().sort(byLonger('transferSize')).slice(0, 6).map(brief),
    blocking: resources.filter((entry) => entry.renderBlockingStatus === 'blocking').slice(0, 10)
      .map((entry) => cut(entry.name, 200)),
    longFrames,
    domNodes: document.getElementsByTagName('*').length,
  };
})()
