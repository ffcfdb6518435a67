// What the user sees while an agent works in the tab: a violet glow around
// the view, the agent's pointer, a ripple where it clicks, and a bar naming
// the agent with its Stop button. All of it lives in a closed shadow root so
// the page's styles cannot reach it.
(() => {
  if (window.__qmOverlay) return;

  const VIOLET = '139, 92, 246';
  const FONTS = "-apple-system, BlinkMacSystemFont, 'Segoe UI', system-ui, sans-serif";
  const STYLE = `
:host { all: initial; }
.frame { position: fixed; inset: 0; pointer-events: none; opacity: 0; transition: opacity .8s ease;
  box-shadow: inset 0 0 0 2px rgba(${VIOLET}, .85), inset 0 0 22px 5px rgba(${VIOLET}, .38); }
.on .frame { opacity: 1; animation: breathe 2.4s ease-in-out infinite; }
@keyframes breathe {
  0%, 100% { box-shadow: inset 0 0 0 2px rgba(${VIOLET}, .8), inset 0 0 18px 4px rgba(${VIOLET}, .3); }
  50% { box-shadow: inset 0 0 0 2px rgba(${VIOLET}, 1), inset 0 0 34px 9px rgba(${VIOLET}, .5); }
}
.pointer { position: fixed; width: 24px; height: 24px; left: -40px; top: -40px; pointer-events: none; opacity: 0;
  transition: left .22s ease, top .22s ease, opacity .25s ease; filter: drop-shadow(0 1px 2px rgba(0, 0, 0, .45)); }
.on .pointer.placed { opacity: 1; }
.ripple { position: fixed; width: 30px; height: 30px; margin: -15px 0 0 -15px; border-radius: 50%;
  border: 2px solid rgba(${VIOLET}, .95); pointer-events: none; animation: ripple .5s ease-out 1 forwards; }
@keyframes ripple { from { transform: scale(.3); opacity: 1; } to { transform: scale(1.4); opacity: 0; } }
.bar { position: fixed; left: 50%; bottom: 16px; transform: translateX(-50%); display: flex; gap: 10px;
  align-items: center; padding: 5px 5px 5px 12px; border-radius: 999px; background: rgba(22, 18, 36, .94);
  color: #fff; font: 500 12px/1.2 ${FONTS}; white-space: nowrap; opacity: 0; pointer-events: none;
  transition: opacity .25s ease; box-shadow: 0 6px 22px rgba(0, 0, 0, .35), 0 0 0 1px rgba(${VIOLET}, .55); }
.on .bar, .paused .bar { opacity: 1; pointer-events: auto; }
.through .bar { pointer-events: none; }
.dot { width: 8px; height: 8px; border-radius: 50%; background: rgb(${VIOLET}); animation: blink 1.2s ease-in-out infinite; }
@keyframes blink { 50% { opacity: .35; } }
.paused .dot { animation: none; background: #f5b74e; }
button { all: unset; cursor: pointer; padding: 5px 11px; border-radius: 999px; background: #fff; color: #17131f;
  font: 600 12px/1.2 ${FONTS}; }
button:hover { background: #ece8f7; }
`;

  const state = { label: 'An agent', on: false, paused: false, through: false };
  let host = null;
  let parts = null;

  const build = () => {
    if (host && host.isConnected) return;
    if (!host) {
      host = document.createElement('quillmarch-overlay');
      for (const [name, value] of [['position', 'fixed'], ['inset', '0'], ['z-index', '2147483647'],
        ['pointer-events', 'none'], ['display', 'block'], ['margin', '0'], ['padding', '0']]) {
        host.style.setProperty(name, value, 'important');
      }
      const root = host.attachShadow({ mode: 'closed' });
      try {
        const sheet = new CSSStyleSheet();
        sheet.replaceSync(STYLE);
        root.adoptedStyleSheets = [sheet];
      } catch (_) {
        // Without constructed sheets the overlay works unstyled.
      }
      const wrapper = document.createElement('div');
      const frame = document.createElement('div');
      frame.className = 'frame';
      const svgNs = 'http://www.w3.org/2000/svg';
      const pointer = document.createElementNS(svgNs, 'svg');
      pointer.setAttribute('class', 'pointer');
      pointer.setAttribute('viewBox', '0 0 24 24');
      const path = document.createElementNS(svgNs, 'path');
      path.setAttribute('d', 'M3 2 L3 19 L7.6 14.8 L10.4 21.2 L13.4 19.9 L10.6 13.6 L17 13.6 Z');
      path.setAttribute('fill', `rgb(${VIOLET})`);
      path.setAttribute('stroke', 'white');
      path.setAttribute('stroke-width', '1.5');
      path.setAttribute('stroke-linejoin', 'round');
      pointer.appendChild(path);
      const bar = document.createElement('div');
      bar.className = 'bar';
      const dot = document.createElement('span');
      dot.className = 'dot';
      const text = document.createElement('span');
      const button = document.createElement('button');
      button.addEventListener('click', (event) => {
        event.preventDefault();
        event.stopPropagation();
        if (typeof window.__quillmarchControl === 'function') {
          window.__quillmarchControl(state.paused ? 'continue' : 'stop');
        }
      }, true);
      bar.append(dot, text, button);
      wrapper.append(frame, pointer, bar);
      root.appendChild(wrapper);
      parts = { wrapper, pointer, text, button };
    }
    (document.documentElement || document).appendChild(host);
  };

  const render = () => {
    if (!parts) return;
    let name = state.paused ? 'paused' : state.on ? 'on' : '';
    if (state.through) name += ' through';
    parts.wrapper.className = name.trim();
    parts.text.textContent = state.label + (state.paused ? ' is paused' : ' is using this tab');
    parts.button.textContent = state.paused ? 'Let it continue' : 'Stop';
  };

  window.__qmOverlay = {
    show(label, paused) {
      if (label) state.label = label;
      state.on = !paused;
      state.paused = !!paused;
      build();
      render();
    },
    hide() {
      state.on = false;
      state.through = false;
      render();
    },
    move(x, y) {
      build();
      parts.pointer.style.left = x - 3 + 'px';
      parts.pointer.style.top = y - 2 + 'px';
      parts.pointer.classList.add('placed');
    },
    pulse(x, y) {
      if (!parts) return;
      const ripple = document.createElement('div');
      ripple.className = 'ripple';
      ripple.style.left = x + 'px';
      ripple.style.top = y + 'px';
      parts.wrapper.appendChild(ripple);
      setTimeout(() => ripple.remove(), 600);
    },
    through(on) {
      state.through = !!on;
      render();
    },
    conceal(hidden) {
      if (host) host.style.setProperty('display', hidden ? 'none' : 'block', 'important');
    },
  };
})();
