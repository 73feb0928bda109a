// The built-in interface. For now a frame that shows the program booted and that the
// bridge answers: the settings ("get_config"), the quick market catalog
// ("get_market_catalog") and the install links that reach the window.
import {
  desktopApi,
  humanizeError,
  invokeCommand,
  isDesktop,
  openUrl,
  registerCommandBridge,
} from './bridge.js';

export { desktopApi, humanizeError } from './bridge.js';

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

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'class') node.className = value;
    else node.setAttribute(name, value);
  }
  for (const child of children) node.append(child);
  return node;
}

function section(id, title) {
  const body = element('div', { class: 'cv-body', id }, 'Loading…');
  return { node: element('section', { class: 'cv-card' }, element('h2', {}, title), body), body };
}

function showError(body, error) {
  body.replaceChildren(element('p', { class: 'cv-error' }, humanizeError(error)));
}

function renderCatalog(body, items) {
  const table = element('table', {}, element('tr', {}, element('th', {}, 'Item'), element('th', {}, 'Name'), element('th', {}, 'Category')));
  for (const item of items.slice(0, 12)) {
    table.append(element('tr', {}, element('td', {}, String(item.itemId)), element('td', {}, item.name), element('td', {}, item.category ?? '')));
  }
  body.replaceChildren(element('p', { id: 'cv-catalog-count' }, `${items.length} items`), table);
}

// Keys and the signed-in session are never put on screen.
const SECRET_KEYS = new Set(['curseforgeApiKey', 'wclClientSecret', 'authSession', 'token']);
function hideSecrets(key, value) {
  return SECRET_KEYS.has(key) && value !== null && value !== undefined ? '(hidden)' : value;
}

let mounted = null;

export function mountCorvanthe(root) {
  if (!root) return;
  if (mounted === root) return;
  mounted = root;

  const status = element('p', { id: 'cv-status', class: 'cv-status' }, 'Starting…');
  const config = section('cv-config', 'Settings');
  const catalog = section('cv-catalog', 'Market catalog');
  const installs = section('cv-installs', 'Install links');
  installs.body.replaceChildren(element('p', { class: 'cv-muted' }, 'None yet.'));

  root.replaceChildren(
    element('header', { class: 'cv-header' }, element('h1', {}, 'Corvanthe'), status),
    element('main', { class: 'cv-grid' }, config.node, catalog.node, installs.node),
  );

  if (!isDesktop()) {
    status.textContent = 'Open Corvanthe from the desktop to use it.';
    return;
  }

  const installList = element('ul', { id: 'cv-install-list' });
  desktopApi.subscribeDeeplinks((install) => {
    if (!installList.isConnected) installs.body.replaceChildren(installList);
    installList.append(element('li', {}, `Add-on ${install.addonId}${install.fileId ? `, file ${install.fileId}` : ''}`));
  });

  const configCall = desktopApi.getConfig().then(
    (value) => {
      config.body.replaceChildren(element('pre', {}, JSON.stringify(value, hideSecrets, 2)));
      return value;
    },
    (error) => {
      showError(config.body, error);
      throw error;
    },
  );
  const catalogCall = desktopApi.getMarketCatalog().then(
    (items) => {
      renderCatalog(catalog.body, items);
      return items;
    },
    (error) => {
      showError(catalog.body, error);
      throw error;
    },
  );

  Promise.allSettled([configCall, catalogCall]).then(([configResult, catalogResult]) => {
    const ok = configResult.status === 'fulfilled' && catalogResult.status === 'fulfilled';
    status.textContent = ok ? 'Ready' : 'Started with errors';
    status.dataset.state = ok ? 'ready' : 'error';
    const report = {
      config: configResult.status === 'fulfilled' ? 'ok' : String(configResult.reason),
      catalog: catalogResult.status === 'fulfilled' ? catalogResult.value.length : String(catalogResult.reason),
    };
    // Reported once the answers are on screen: after the next frame has been painted.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        report.paintedAtMs = Math.round(performance.now());
        window.__CORVANTHE__.plugin('shell', 'report_booted', report).catch(() => {});
      }),
    );
  });
}

window.__CORVANTHE_MOUNT__ = mountCorvanthe;

// Kept for the views loaded on demand.
export { invokeCommand, openUrl };
