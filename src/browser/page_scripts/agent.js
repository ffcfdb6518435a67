// The agent's helper in the page's "quillmarch" world: numbers the visible
// interactive elements, describes them, finds the one a tool names and does
// the small page operations the tools need. It shares the document with the
// page but none of the page's variables.
(() => {
  if (window.__qmAgent) return;

  const refs = new Map();
  let nextRef = 1;
  // A field stays secret after the page turns it into plain text ("show
  // password"), so its value never reaches a description.
  const formerPasswords = new WeakSet();

  const isPasswordInput = (el) =>
    el instanceof HTMLInputElement && (el.type || '').toLowerCase() === 'password';

  const notePassword = (event) => {
    const el = event.composedPath ? event.composedPath()[0] : event.target;
    if (isPasswordInput(el)) formerPasswords.add(el);
  };
  window.addEventListener('focusin', notePassword, true);
  window.addEventListener('input', notePassword, true);

  // What a person typed with real keys (a trusted input while no agent
  // types; a script's value makes no trusted input): a password field so
  // filled keeps the agent's scripts off the page while it holds text. Where
  // the field lies in a closed shadow root the event names its host, which
  // then stands for every field within.
  // Only these elements can hold a shadow root: typing seen on one that is
  // no field went into a closed root of it.
  const shadowHosts = new Set(['ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'BODY', 'DIV', 'FOOTER', 'H1', 'H2', 'H3', 'H4',
    'H5', 'H6', 'HEADER', 'MAIN', 'NAV', 'P', 'SECTION', 'SPAN']);
  const mayHostShadow = (el) => el.tagName.includes('-') || shadowHosts.has(el.tagName);
  const typedByUser = new WeakSet();
  const typedRefs = [];
  // Until when the keys are the agent's: a dialog that stops its typing may
  // keep the end from being told, and the user's keys after are theirs.
  let agentTypingUntil = 0;
  // What a person types into a password field is told to the program, which
  // masks it wherever the page's logs would show it (a page that logs or
  // reports its own form). Only a settled value is told (the field left, the
  // form sent, a pause), so that no start of it is taken for the whole.
  const settling = new Set();
  let settleTimer = 0;
  const tellSettled = () => {
    clearTimeout(settleTimer);
    for (const el of settling) {
      const value = el.value;
      if (value && typeof window.__qmTypedSecret === 'function') {
        try {
          window.__qmTypedSecret(JSON.stringify({ value: String(value) }));
        } catch (_) {}
      }
    }
    settling.clear();
  };
  const settleLater = (el) => {
    settling.add(el);
    clearTimeout(settleTimer);
    settleTimer = setTimeout(tellSettled, 1500);
  };
  for (const name of ['change', 'submit', 'pagehide']) window.addEventListener(name, tellSettled, true);
  window.addEventListener(
    'keydown',
    (event) => {
      if (event.key === 'Enter') tellSettled();
    },
    true
  );
  const noteTyping = (event) => {
    if (!event.isTrusted) return;
    const el = event.composedPath ? event.composedPath()[0] : event.target;
    if (!(el instanceof Element)) return;
    if (performance.now() < agentTypingUntil) {
      typedByUser.delete(el);
      return;
    }
    if (!typedByUser.has(el)) {
      typedByUser.add(el);
      typedRefs.push(new WeakRef(el));
    }
    if (isPasswordInput(el) || formerPasswords.has(el)) settleLater(el);
  };
  window.addEventListener('input', noteTyping, true);
  let wheelsSeen = 0;
  window.addEventListener(
    'wheel',
    () => {
      wheelsSeen += 1;
    },
    { capture: true, passive: true }
  );
  // While the agent's keys go in where no password may take them, what would
  // reach a password field is stopped here, as it arrives: the focus a click
  // moved can still be on its way into a frame when the field was asked
  // about. An input that cannot be cancelled is undone.
  let guardUntil = 0;
  let guardStopped = 0;
  const undone = new Map();
  const guarding = () => performance.now() < guardUntil;
  window.addEventListener(
    'beforeinput',
    (event) => {
      if (!event.isTrusted || !guarding()) return;
      const el = event.composedPath ? event.composedPath()[0] : event.target;
      if (!isPasswordInput(el) && !formerPasswords.has(el)) return;
      guardStopped += 1;
      if (event.cancelable) event.preventDefault();
      else if (!undone.has(el)) undone.set(el, el.value);
    },
    true
  );
  window.addEventListener(
    'input',
    (event) => {
      const el = event.composedPath ? event.composedPath()[0] : event.target;
      if (!undone.has(el)) return;
      el.value = undone.get(el);
      undone.delete(el);
    },
    true
  );
  // A world made into a document already shown (a tab handed over, a frame
  // reached late) cannot tell who filled its password fields: one holding
  // text then is taken for the user's.
  if (document.readyState !== 'loading') {
    const noteFilled = (root) => {
      for (const el of root.querySelectorAll('*')) {
        if (isPasswordInput(el) && el.value && !typedByUser.has(el)) {
          typedByUser.add(el);
          typedRefs.push(new WeakRef(el));
        }
        if (el.shadowRoot) noteFilled(el.shadowRoot);
      }
    };
    noteFilled(document);
  }

  const clean = (text) => String(text == null ? '' : text).trim().replace(/\s+/g, ' ');
  const cut = (text, n) => (text.length > n ? text.slice(0, n) : text);

  const rendered = (el) => (el && (el.innerText !== undefined ? el.innerText : el.textContent)) || '';

  const labelOf = (el) => {
    let text = el.getAttribute('aria-label') || '';
    if (!text && el.hasAttribute('aria-labelledby')) {
      text = el
        .getAttribute('aria-labelledby')
        .split(/\s+/)
        .filter(Boolean)
        .map((id) => {
          // An id names an element of the same tree, a shadow root's own.
          const scope = el.getRootNode();
          const other = (scope.getElementById ? scope : document).getElementById(id);
          return other ? rendered(other) : '';
        })
        .join(' ');
    }
    if (!text && el.labels && el.labels.length) text = rendered(el.labels[0]);
    if (!text) {
      const tag = el.tagName.toLowerCase();
      const own = tag === 'select' || tag === 'input' || tag === 'textarea' ? '' : rendered(el);
      const type = (el.getAttribute('type') || '').toLowerCase();
      const buttonValue =
        tag === 'input' && (type === 'submit' || type === 'button' || type === 'reset') ? el.value : '';
      text =
        [own, buttonValue, el.getAttribute('placeholder'), el.getAttribute('title'), el.getAttribute('alt'),
          el.getAttribute('name'), el.id].find((t) => t && String(t).length) || '';
    }
    return cut(clean(text), 80);
  };

  const visible = (el) => {
    const box = el.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none' && style.opacity !== '0';
  };

  const interactiveSelector = [
    'a[href]', 'button', 'input:not([type=hidden])', 'select', 'textarea', 'summary', '[role=button]',
    '[role=link]', '[role=tab]', '[role=menuitem]', '[role=checkbox]', '[role=radio]', '[role=switch]',
    '[role=option]', '[role=combobox]', '[role=textbox]', '[contenteditable=""]', '[contenteditable=true]',
    '[onclick]', '[tabindex]:not([tabindex="-1"])',
  ].join(',');

  const kindOf = (el) => {
    if (el.hasAttribute('role')) return el.getAttribute('role');
    const tag = el.tagName.toLowerCase();
    if (tag === 'a') return 'link';
    if (tag === 'input') return 'input[' + ((el.getAttribute('type') || '').toLowerCase() || 'text') + ']';
    if (el.isContentEditable) return 'editable';
    return tag;
  };

  const isSecret = (el) => {
    if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement)) return false;
    if (isPasswordInput(el)) {
      formerPasswords.add(el);
      return true;
    }
    if (formerPasswords.has(el)) return true;
    const auto = (el.getAttribute('autocomplete') || '').toLowerCase();
    return auto.includes('password') || auto.includes('one-time-code') || auto.includes('cc-');
  };

  const describe = (el, n) => {
    let line = '[' + n + '] ' + kindOf(el) + ' "' + labelOf(el) + '"';
    const tag = el.tagName.toLowerCase();
    if (tag === 'input' || tag === 'textarea') {
      const type = (el.type || '').toLowerCase();
      if (tag === 'input' && (type === 'checkbox' || type === 'radio')) {
        line += el.checked ? ' (checked)' : ' (not checked)';
      } else if (isPasswordInput(el)) {
        if (el.value) line += ' = (password, filled)';
      } else if (isSecret(el)) {
        if (el.value) line += ' = (hidden, filled)';
      } else if (el.value) {
        line += ' = "' + cut(clean(el.value), 80) + '"';
      }
    } else if (tag === 'select') {
      const chosen = el.selectedOptions && el.selectedOptions[0];
      const options = Array.from(el.options);
      const shown = options.slice(0, 12).map((o) => '"' + clean(o.text) + '"').join(', ');
      line += ' = "' + (chosen ? clean(chosen.text) : '') + '" of [' + shown + (options.length > 12 ? ', …' : '') + ']';
    }
    const expanded = el.getAttribute('aria-expanded');
    if (expanded) line += expanded === 'true' ? ' (expanded)' : ' (collapsed)';
    if (el.disabled || el.getAttribute('aria-disabled') === 'true') line += ' (disabled)';
    if (tag === 'a') {
      const href = el.getAttribute('href') || '';
      if (href && !href.startsWith('javascript:')) line += ' → ' + cut(href, 120);
    }
    return line;
  };

  const scrollState = () => {
    const root = document.scrollingElement || document.documentElement;
    return { y: Math.round(root.scrollTop), height: Math.round(root.scrollHeight), view: window.innerHeight };
  };

  const textLookup = (words) => {
    const wanted = clean(words).toLowerCase();
    const candidates = Array.from(document.querySelectorAll(interactiveSelector + ',label')).filter(visible);
    const exact = candidates.find((el) => labelOf(el).toLowerCase() === wanted);
    if (exact) return exact;
    const partial = candidates.find((el) => labelOf(el).toLowerCase().includes(wanted));
    if (partial) return partial;
    const root = document.body || document.documentElement;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const parent = node.parentElement;
      if (parent && clean(node.textContent).toLowerCase().includes(wanted) && visible(parent)) return parent;
    }
    return null;
  };

  // The role a test step names an element by: its own role attribute, else
  // the one its tag stands for.
  const inputRoles = {
    button: 'button', submit: 'button', reset: 'button', image: 'button', checkbox: 'checkbox',
    radio: 'radio', range: 'slider', number: 'spinbutton', search: 'searchbox', hidden: '',
  };
  const tagRoles = {
    button: 'button', textarea: 'textbox', h1: 'heading', h2: 'heading', h3: 'heading', h4: 'heading',
    h5: 'heading', h6: 'heading', ul: 'list', ol: 'list', menu: 'list', li: 'listitem', nav: 'navigation',
    main: 'main', header: 'banner', footer: 'contentinfo', aside: 'complementary', form: 'form',
    article: 'article', dialog: 'dialog', table: 'table', tr: 'row', td: 'cell', th: 'columnheader',
    option: 'option', progress: 'progressbar', p: 'paragraph', hr: 'separator', summary: 'button',
  };
  const roleOf = (el) => {
    const own = (el.getAttribute('role') || '').trim().split(/\s+/)[0];
    if (own) return own.toLowerCase();
    const tag = el.tagName.toLowerCase();
    if (tag === 'a' || tag === 'area') return el.hasAttribute('href') ? 'link' : '';
    if (tag === 'input') {
      const type = (el.getAttribute('type') || '').toLowerCase();
      return type in inputRoles ? inputRoles[type] : 'textbox';
    }
    if (tag === 'select') return el.multiple || el.size > 1 ? 'listbox' : 'combobox';
    if (tag === 'img') return el.getAttribute('alt') === '' ? 'presentation' : 'img';
    if (el.isContentEditable && !(el.parentElement && el.parentElement.isContentEditable)) return 'textbox';
    return tagRoles[tag] || '';
  };

  const present = (value) => value !== undefined && value !== null;

  const stepWording = (t) => {
    let what = present(t.role) ? 'a ' + t.role : 'an element';
    if (present(t.name)) what += ' named "' + t.name + '"';
    if (typeof t.selector === 'string' && t.selector) what += ' matching `' + t.selector + '`';
    if (present(t.within)) what += ' near "' + t.within + '"';
    return what;
  };

  // Among several matches, `within` keeps those whose closest enclosing
  // element that shows the words holds the least text.
  const nearest = (matches, words) => {
    const wanted = clean(words).toLowerCase();
    let best = Infinity;
    let kept = [];
    for (const el of matches) {
      let around = el.parentElement;
      while (around && !clean(rendered(around)).toLowerCase().includes(wanted)) around = around.parentElement;
      if (!around) continue;
      const size = clean(rendered(around)).length;
      if (size < best) {
        best = size;
        kept = [el];
      } else if (size === best) {
        kept.push(el);
      }
    }
    return kept;
  };

  // A web test step's element: by role and name (exactly, else a part of
  // the name), narrowed by a selector, by nearby words and by its index.
  const stepLookup = (t) => {
    let matches = Array.from(
      typeof t.selector === 'string' && t.selector ? document.querySelectorAll(t.selector) : document.querySelectorAll('*'),
    );
    if (present(t.role)) {
      const role = String(t.role).toLowerCase();
      matches = matches.filter((el) => roleOf(el) === role);
    }
    matches = matches.filter(visible);
    if (present(t.name)) {
      const wanted = clean(t.name).toLowerCase();
      const named = matches.map((el) => [el, labelOf(el).toLowerCase()]);
      const exact = named.filter(([, label]) => label === wanted).map(([el]) => el);
      matches = exact.length ? exact : named.filter(([, label]) => label.includes(wanted)).map(([el]) => el);
      // Text names every element around it too: keep what can be used,
      // and of nested matches the innermost.
      const usable = matches.filter((el) => el.matches(interactiveSelector));
      if (usable.length) matches = usable;
      matches = matches.filter((el) => !matches.some((other) => other !== el && el.contains(other)));
    }
    if (present(t.within)) matches = nearest(matches, t.within);
    if (!matches.length) throw new Error('nothing on the page is ' + stepWording(t));
    const nth = present(t.nth) ? Number(t.nth) : 0;
    if (nth >= matches.length) {
      throw new Error('`nth` ' + nth + ' asks for match ' + (nth + 1) + ' of ' + matches.length + ': ' + stepWording(t));
    }
    return matches[nth];
  };

  const find = (target) => {
    const t = target || {};
    if (present(t.role) || present(t.name) || present(t.within) || present(t.nth)) return stepLookup(t);
    if (t.ref !== undefined && t.ref !== null) {
      const held = refs.get(Number(t.ref));
      const el = held && held.deref();
      if (!el || !el.isConnected) throw new Error('element [' + t.ref + '] is gone: read the page again (chrome_snapshot)');
      return el;
    }
    if (typeof t.selector === 'string' && t.selector) {
      const el = document.querySelector(t.selector);
      if (!el) throw new Error('no element matches `' + t.selector + '`');
      return el;
    }
    if (typeof t.text === 'string' && t.text) {
      const el = textLookup(t.text);
      if (!el) throw new Error('nothing on the page says "' + t.text + '"');
      return el;
    }
    throw new Error('name an element: `ref` (from chrome_snapshot), `selector` or `text`');
  };

  // The element that really has the focus: through open shadow roots and
  // into frames of the same origin. A frame of another origin answers for
  // itself in its own world.
  const deepFocus = () => {
    let el = document.activeElement;
    for (;;) {
      if (el && el.shadowRoot && el.shadowRoot.activeElement) {
        el = el.shadowRoot.activeElement;
        continue;
      }
      if (el && (el.tagName === 'IFRAME' || el.tagName === 'FRAME')) {
        let inner = null;
        try {
          inner = el.contentDocument;
        } catch (_) {
          inner = null;
        }
        if (inner && inner.activeElement) {
          el = inner.activeElement;
          continue;
        }
      }
      return el;
    }
  };

  const cssPath = (el) => {
    if (el.id && /^[A-Za-z][\w-]*$/.test(el.id)) return '#' + el.id;
    const parts = [];
    for (let node = el; node && node.nodeType === 1 && node !== document.documentElement; node = node.parentElement) {
      if (node.id && /^[A-Za-z][\w-]*$/.test(node.id)) {
        parts.unshift('#' + node.id);
        break;
      }
      const tag = node.tagName.toLowerCase();
      const parent = node.parentElement;
      const same = parent ? Array.from(parent.children).filter((c) => c.tagName === node.tagName) : [];
      parts.unshift(same.length > 1 ? tag + ':nth-of-type(' + (same.indexOf(node) + 1) + ')' : tag);
    }
    return parts.join(' > ');
  };

  // The visible interactive elements in tree order, inside open shadow
  // roots and the closed ones the browser side handed over (each given by a
  // node within it), which no script of the page can reach.
  function* interactive(root, closedHosts) {
    for (const el of root.querySelectorAll('*')) {
      if (el.matches(interactiveSelector) && visible(el)) yield el;
      const inner = el.shadowRoot || closedHosts.get(el);
      if (inner) yield* interactive(inner, closedHosts);
    }
  }

  const closedHostsOf = (members) => {
    const hosts = new Map();
    for (const node of members || []) {
      const root = node && node.getRootNode();
      if (root instanceof ShadowRoot) hosts.set(root.host, root);
    }
    return hosts;
  };

  const pageText = () => {
    const body = document.body;
    return (body ? body.innerText : '').replace(/\n{3,}/g, '\n\n').slice(0, 6000);
  };

  window.__qmAgent = {
    snapshot(limit, closedMembers) {
      refs.clear();
      nextRef = 1;
      const elements = [];
      for (const el of interactive(document, closedHostsOf(closedMembers))) {
        if (elements.length >= limit) break;
        const n = nextRef++;
        refs.set(n, new WeakRef(el));
        elements.push(describe(el, n));
      }
      const active = document.activeElement;
      return {
        title: document.title,
        url: location.href,
        elements,
        text: pageText(),
        scroll: scrollState(),
        frames: document.querySelectorAll('iframe').length,
        focused: active && active !== document.body ? labelOf(active) : null,
      };
    },
    // The built-in browser's tools name elements by CSS selector.
    // A selector reaches no shadow root: an element in one is named by
    // where it is shown.
    selectorSnapshot(limit, closedMembers) {
      const elements = [];
      for (const el of interactive(document, closedHostsOf(closedMembers))) {
        if (elements.length >= limit) break;
        const line = kindOf(el) + ' "' + labelOf(el) + '"';
        let host = null;
        for (let root = el.getRootNode(); root instanceof ShadowRoot; root = host.getRootNode()) host = root.host;
        if (!host) {
          elements.push(cssPath(el) + ' ' + line);
          continue;
        }
        const box = el.getBoundingClientRect();
        const x = Math.round(box.x + box.width / 2);
        const y = Math.round(box.y + box.height / 2);
        elements.push('in a shadow root of ' + cssPath(host) + ' (click it at x ' + x + ', y ' + y + '): ' + line);
      }
      return { title: document.title, url: location.href, elements, text: pageText() };
    },
    locate(target) {
      const el = find(target);
      el.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
      const box = el.getBoundingClientRect();
      if (box.width <= 0 && box.height <= 0) throw new Error('the element is not visible');
      return { x: box.x + box.width / 2, y: box.y + box.height / 2, label: labelOf(el), tag: el.tagName.toLowerCase() };
    },
    focus(target, clear) {
      const el = find(target);
      el.scrollIntoView({ block: 'center', behavior: 'instant' });
      el.focus();
      if (clear) {
        if (typeof el.select === 'function') {
          el.select();
        } else if (el.isContentEditable) {
          const range = document.createRange();
          range.selectNodeContents(el);
          const selection = window.getSelection();
          selection.removeAllRanges();
          selection.addRange(range);
        }
      }
      return { password: isPasswordInput(el) || isPasswordInput(deepFocus()) };
    },
    // True only in the document whose field has the focus, so every frame
    // can be asked and a yes comes from where the keys would go.
    focusedIsPassword() {
      if (!document.hasFocus()) return false;
      const el = deepFocus();
      return !!el && (isPasswordInput(el) || formerPasswords.has(el));
    },
    // The element with the focus as far as scripts see, for the browser side
    // to look into: the host of a closed shadow root when the focus lies in
    // it, which no script can open.
    focusedElement() {
      return document.hasFocus() ? deepFocus() : null;
    },
    // The element with the focus in a shadow root the browser side handed
    // over, through the open roots below it.
    focusWithin(root) {
      let el = root.activeElement;
      while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
      return el;
    },
    isPassword(el) {
      return !!el && (isPasswordInput(el) || formerPasswords.has(el));
    },
    // The agent's own keys follow, until told otherwise or ten seconds at most:
    // what they type is the agent's.
    agentTypes(typing) {
      agentTypingUntil = typing ? performance.now() + 10000 : 0;
      return true;
    },
    // The agent's keys that follow may not go into a password field, until
    // told otherwise or ten seconds at most; the end answers how many inputs
    // were stopped.
    guardPasswords(on) {
      const stopped = guardStopped;
      guardStopped = 0;
      guardUntil = on ? performance.now() + 10000 : 0;
      return on ? 0 : stopped;
    },
    // Whether a password field of this document holds text a person typed:
    // {held}, or {closed} when one was typed into behind a shadow root that
    // must be handed over (`closedMembers`) to be looked into.
    userTypedPassword(closedMembers) {
      const closed = closedHostsOf(closedMembers);
      const filled = (root) => {
        for (const el of root.querySelectorAll('*')) {
          if ((isPasswordInput(el) || formerPasswords.has(el)) && el.value) return true;
          const inner = el.shadowRoot || closed.get(el);
          if (inner && filled(inner)) return true;
        }
        return false;
      };
      let behind = false;
      for (const ref of typedRefs) {
        const el = ref.deref();
        if (!el || !el.isConnected || !typedByUser.has(el)) continue;
        if (isPasswordInput(el) || formerPasswords.has(el)) {
          if (el.value) return { held: true };
          continue;
        }
        const root = el.shadowRoot || closed.get(el);
        if (root) {
          if (filled(root)) return { held: true };
        } else if (mayHostShadow(el) && !el.isContentEditable) {
          behind = true;
        }
      }
      return { held: false, closed: behind };
    },
    select(target, values) {
      const el = find(target);
      if (!(el instanceof HTMLSelectElement)) throw new Error('that element is not a list to choose from (select)');
      const wanted = values.map((v) => clean(v).toLowerCase());
      const matches = (o) => wanted.includes(o.value.toLowerCase()) || wanted.includes(clean(o.text).toLowerCase());
      const options = Array.from(el.options);
      if (!options.some(matches)) throw new Error('no option is ' + values.map((v) => '"' + v + '"').join(' or '));
      if (el.multiple) {
        for (const o of options) o.selected = matches(o);
      } else {
        options.find(matches).selected = true;
      }
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
      return Array.from(el.selectedOptions).map((o) => clean(o.text));
    },
    element(target) {
      return find(target);
    },
    has(target) {
      try {
        return visible(find(target));
      } catch (_) {
        return false;
      }
    },
    scrollBy(target, dx, dy) {
      const el = target ? find(target) : document.scrollingElement || document.documentElement;
      el.scrollBy({ left: dx, top: dy, behavior: 'instant' });
      return scrollState();
    },
    // How many wheel events the page has had, so that a wheel sent can be
    // told from one not yet arrived.
    wheelsSeen() {
      return wheelsSeen;
    },
    // The page's scroll once the wheel after `seen` others has arrived and
    // its scrolling ended: the browser scrolls on its own thread, smoothly,
    // and the page learns where it got only frame by frame, so the position
    // is read once it has held for three frames (two seconds at most, for a
    // page that keeps moving or a wheel that never comes).
    async scrollSettled(seen) {
      const el = document.scrollingElement || document.documentElement;
      const frame = () => new Promise((done) => {
        if (document.visibilityState === 'visible') requestAnimationFrame(done);
        else setTimeout(done, 50);
      });
      const started = performance.now();
      const within = () => performance.now() - started < 2000;
      while (wheelsSeen <= seen && within()) await frame();
      let last = [el.scrollLeft, el.scrollTop];
      for (let held = 0; held < 3 && within();) {
        await frame();
        const now = [el.scrollLeft, el.scrollTop];
        held = now[0] === last[0] && now[1] === last[1] ? held + 1 : 0;
        last = now;
      }
      return scrollState();
    },
    humanCheck() {
      const host = location.hostname;
      if (/\/sorry\//.test(location.pathname) && /(^|\.)google\.[a-z.]+$/.test(host)) return true;
      if (/^just a moment/i.test(document.title)) return true;
      return Array.from(document.querySelectorAll('iframe')).some((f) => {
        const src = f.getAttribute('src') || '';
        const challenge = src.includes('recaptcha') || src.includes('hcaptcha.com') || src.includes('challenges.cloudflare.com');
        return challenge && !src.includes('size=invisible') && visible(f);
      });
    },
  };
})();
