// Checks the page as it is now for accessibility, search-engine and
// best-practice problems; called with the wanted category names. Reads the
// DOM, styles, boxes and resource timing, and changes nothing.
(wanted) => {
  const MAX = 30;
  const doc = document;
  const finding = (rule, element, detail) => ({
    rule,
    selector: element ? selectorOf(element) : null,
    detail: detail === undefined || detail === null || detail === '' ? null : String(detail),
  });
  function selectorOf(element) {
    if (element.id) return '#' + CSS.escape(element.id);
    const parts = [];
    let at = element;
    for (let level = 0; at && at.nodeType === 1 && level < 4; level++) {
      if (at.id) {
        parts.unshift('#' + CSS.escape(at.id));
        break;
      }
      let part = at.localName;
      const parent = at.parentElement;
      if (parent) {
        const same = Array.from(parent.children).filter((child) => child.localName === at.localName);
        if (same.length > 1) part += ':nth-of-type(' + (same.indexOf(at) + 1) + ')';
      }
      parts.unshift(part);
      at = parent;
    }
    return parts.join(' > ');
  }
  const visible = (element) => {
    const box = element.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) return false;
    const style = getComputedStyle(element);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  const all = (selector) => Array.from(doc.querySelectorAll(selector));
  const nameOf = (element) => {
    const labelledBy = element.getAttribute('aria-labelledby');
    if (labelledBy) {
      return labelledBy.split(/\s+/).filter(Boolean)
        .map((id) => { const named = doc.getElementById(id); return named ? named.textContent : ''; })
        .join(' ').trim();
    }
    const label = element.labels && element.labels[0] ? element.labels[0].textContent : '';
    const images = Array.from(element.querySelectorAll ? element.querySelectorAll('img[alt]') : [])
      .map((img) => img.getAttribute('alt')).join(' ');
    const choices = [element.getAttribute('aria-label'), label, element.getAttribute('title'), element.textContent,
      element.getAttribute('alt'), images, element.getAttribute('placeholder'), element.value];
    const first = choices.find((choice) => typeof choice === 'string' && choice !== '');
    return (first || '').trim();
  };
  const colour = (text) => {
    const numbers = (String(text).match(/[\d.]+/g) || []).map(Number);
    if (!numbers.length) return [0, 0, 0, 1];
    return numbers;
  };
  const luminance = (rgb) => {
    const [r, g, b] = rgb.slice(0, 3).map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const backgroundOf = (element) => {
    for (let at = element; at && at.nodeType === 1; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (style.backgroundImage && style.backgroundImage !== 'none') return null;
      const bg = colour(style.backgroundColor);
      const alpha = bg.length > 3 ? bg[3] : 1;
      if (alpha >= 0.95) return bg;
    }
    return [255, 255, 255, 1];
  };
  const cut = (text, n) => String(text || '').slice(0, n);
  const lang = doc.documentElement.lang;
  const result = {};

  if (wanted.includes('accessibility')) {
    const out = [];
    if (!lang) out.push(finding('The page has no lang attribute', null, '<html lang="…">'));
    for (const img of all('img')) {
      if (visible(img) && !img.hasAttribute('alt')) out.push(finding('Image without alt text', img, cut(img.currentSrc || img.src, 120)));
    }
    for (const el of all('button, a[href], [role=button], [role=link]')) {
      if (visible(el) && !nameOf(el)) out.push(finding('Button or link without a name', el, cut(el.outerHTML, 120)));
    }
    for (const field of all('input:not([type=hidden]):not([type=submit]):not([type=button]), select, textarea')) {
      if (!visible(field)) continue;
      const labelled = (field.labels && field.labels.length > 0) ||
        ['aria-label', 'aria-labelledby', 'title'].some((name) => field.getAttribute(name));
      if (!labelled) {
        out.push(finding('Form field without a label', field,
          field.hasAttribute('placeholder') ? 'a placeholder is not a label' : null));
      }
    }
    const ids = new Map();
    for (const el of all('[id]')) {
      if (!ids.has(el.id)) ids.set(el.id, []);
      ids.get(el.id).push(el);
    }
    for (const [id, elements] of ids) {
      if (elements.length > 1) out.push(finding('Duplicate id', elements[0], '#' + id + ' is used ' + elements.length + ' times'));
    }
    let before = 0;
    for (const heading of all('h1, h2, h3, h4, h5, h6')) {
      const level = Number(heading.localName[1]);
      if (before && level > before + 1) out.push(finding('Heading level skipped', heading, 'h' + before + ' then h' + level));
      before = level;
    }
    for (const el of all('[tabindex]')) {
      if (Number(el.getAttribute('tabindex')) > 0) out.push(finding('Positive tabindex (changes the keyboard order)', el));
    }
    for (const el of all('[aria-hidden=true] a[href], [aria-hidden=true] button, [aria-hidden=true] input')) {
      out.push(finding('Focusable element inside aria-hidden', el));
    }
    for (const frame of all('iframe')) {
      if (!frame.title) out.push(finding('Frame without a title', frame));
    }
    const viewport = doc.querySelector('meta[name=viewport]');
    const viewportContent = viewport ? viewport.getAttribute('content') || '' : '';
    if (/user-scalable\s*=\s*no|maximum-scale\s*=\s*1(\.0)?\b/.test(viewportContent)) {
      out.push(finding('Zooming is turned off', null, viewportContent));
    }
    let lowContrast = 0;
    for (const el of all('p, span, a, button, label, li, td, th, h1, h2, h3, h4, h5, h6')) {
      if (lowContrast >= 10) break;
      if (!visible(el)) continue;
      const hasText = Array.from(el.childNodes).some((node) => node.nodeType === 3 && node.textContent.trim());
      if (!hasText) continue;
      const bg = backgroundOf(el);
      if (!bg) continue;
      const style = getComputedStyle(el);
      const a = luminance(colour(style.color));
      const b = luminance(bg);
      const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      const size = parseFloat(style.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
      const needs = large ? 3 : 4.5;
      if (ratio < needs) {
        lowContrast++;
        out.push(finding('Low text contrast', el, ratio.toFixed(2) + ':1, needs ' + needs + ':1'));
      }
    }
    for (const el of all('button, a[href], [role=button], input[type=checkbox], input[type=radio]')) {
      if (!visible(el)) continue;
      const box = el.getBoundingClientRect();
      if (box.width < 24 && box.height < 24) {
        out.push(finding('Small touch target (under 24×24 px)', el, Math.round(box.width) + '×' + Math.round(box.height)));
      }
    }
    result.accessibility = out.slice(0, MAX);
  }

  if (wanted.includes('seo')) {
    const out = [];
    const title = doc.title.trim();
    if (!title) out.push(finding('No title', null));
    else if (title.length > 65) out.push(finding('Long title', null, title.length + ' characters'));
    const description = doc.querySelector('meta[name=description]');
    const text = description ? (description.getAttribute('content') || '').trim() : '';
    if (!text) out.push(finding('No meta description', null));
    else if (text.length > 160) out.push(finding('Long meta description', null, text.length + ' characters'));
    const h1 = doc.getElementsByTagName('h1').length;
    if (h1 === 0) out.push(finding('No h1', null, '0 found'));
    else if (h1 > 1) out.push(finding('More than one h1', null, h1 + ' found'));
    if (!doc.querySelector('link[rel=canonical]')) out.push(finding('No canonical link', null));
    const robots = doc.querySelector('meta[name=robots]');
    const robotsContent = robots ? robots.getAttribute('content') || '' : '';
    if (/noindex/i.test(robotsContent)) out.push(finding('The page asks not to be indexed', null, robotsContent));
    if (!doc.querySelector('meta[name=viewport]')) out.push(finding('No viewport meta tag (not mobile friendly)', null));
    for (const link of all('a[href]')) {
      if (!visible(link)) continue;
      const words = link.textContent.trim();
      if (['click here', 'here', 'more', 'read more', 'link'].includes(words.toLowerCase())) {
        out.push(finding('Link text says nothing', link, words));
      }
    }
    if (!lang) out.push(finding('No lang attribute', null));
    result.seo = out.slice(0, MAX);
  }

  if (wanted.includes('best-practices')) {
    const out = [];
    const host = location.hostname;
    if (location.protocol === 'http:' && !(host.startsWith('localhost') || host.startsWith('127.') || host.startsWith('[::1]'))) {
      out.push(finding('The page is not served over HTTPS', null));
    }
    if (location.protocol === 'https:') {
      for (const entry of performance.getEntriesByType('resource')) {
        if (entry.name.startsWith('http:')) out.push(finding('Mixed content (an http resource on an https page)', null, cut(entry.name, 160)));
      }
    }
    for (const img of all('img')) {
      if (!visible(img) || !(img.naturalWidth > 0)) continue;
      const shown = img.getBoundingClientRect().width;
      if (img.naturalWidth > shown * devicePixelRatio * 2 && img.naturalWidth > 600) {
        out.push(finding('Image much larger than shown', img, img.naturalWidth + 'px wide, shown at ' + Math.round(shown) + 'px'));
      }
      const sized = img.getAttribute('width') || img.getAttribute('height') || (img.style.width && img.style.height);
      if (!sized && !getComputedStyle(img).aspectRatio.includes('/')) {
        out.push(finding('Image without width and height (shifts the layout as it loads)', img));
      }
    }
    if (doc.compatMode !== 'CSS1Compat') out.push(finding('The page is in quirks mode (no <!doctype html>)', null));
    if (location.protocol === 'http:' && doc.querySelector('input[type=password]')) {
      out.push(finding('Password field on a page without HTTPS', null));
    }
    result['best-practices'] = out.slice(0, MAX);
  }
  return result;
}
