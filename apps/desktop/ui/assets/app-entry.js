// The built-in interface: registers the command bridge and mounts the shell (sidebar,
// stage, toast and palette) into the page. The views load on demand from ./views/.
import {
  desktopApi,
  humanizeError,
  invokeCommand,
  isDesktop,
  openUrl,
  registerCommandBridge,
  serverApi,
  setServerBaseOverride,
} from './bridge.js';
import { createShell } from './shell/controller.js';
import { h, render } from './kit/h.js';
import { renderShell } from './shell/dom.js';
import { refreshTimes } from './live-time.js';

export { desktopApi, humanizeError, serverApi } from './bridge.js';

registerCommandBridge({
  invoke: (command, args) => {
    const api = window.__CORVANTHE__;
    return api ? api.invoke(command, args) : Promise.reject(new Error('The desktop bridge is not registered.'));
  },
  openUrl: (url) => {
    const api = window.__CORVANTHE__;
    return api ? api.plugin('opener', 'open_url', { url }) : Promise.reject(new Error('The desktop bridge is not registered.'));
  },
});

let mounted = null;

export function mountCorvanthe(root) {
  if (!root) return;
  if (mounted === root) return;
  mounted = root;

  if (!isDesktop()) {
    render(h('p', { class: 'cv-muted cv-outside', text: 'Open Corvanthe from the desktop to use it.' }), root);
    return;
  }

  // One redraw per frame however many changes arrive.
  let frame = null;
  let scheduled = false;
  const shell = createShell({
    api: desktopApi,
    server: serverApi,
    setServerBase: setServerBaseOverride,
    onChange: () => {
      if (scheduled || !frame) return;
      scheduled = true;
      requestAnimationFrame(() => {
        scheduled = false;
        frame.draw();
      });
    },
    onClock: (nowMs) => refreshTimes(nowMs),
  });
  // The start-up commands go out first; the frame draws while the core answers them.
  shell.listen();
  shell.startTimers();
  const started = shell.start();
  frame = renderShell(root, { shell, api: desktopApi, server: serverApi });
  frame.draw();
  window.__CORVANTHE_SHELL__ = shell;

  started.then((report) => {
    root.dataset.booted = shell.state.error ? 'error' : 'ready';
    // Reported once the first answers are on screen: after the next frame has been painted.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        report.paintedAtMs = Math.round(performance.now());
        report.timeOrigin = performance.timeOrigin;
        window.__CORVANTHE__.plugin('shell', 'report_booted', report).catch(() => {});
      }),
    );
  });
}

window.__CORVANTHE_MOUNT__ = mountCorvanthe;

// Kept for the views loaded on demand.
export { invokeCommand, openUrl };
