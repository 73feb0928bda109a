// Small DOM pieces the add-on screens share: elements from data (text through textContent
// only), the tab row, dialogs, menus that close on an outside click or Escape, a
// confirmation, and copying to the clipboard.
import { el as h } from './el.js';

export { h };

// A row of tabs; `onPick(id)` on a click of one that is not the active one.
export function tabRow(tabs, onPick) {
  const host = h('div');
  drawTabRow(host, tabs, onPick);
  return host.children[0];
}

// Draws `tabs` into `host`, keeping the buttons already there when the same tabs are drawn
// again: a redraw while a tab is being clicked would otherwise swap the button between the
// press and the release, and the click would be lost. A tab's `hot` text shows as a red chip.
export function drawTabRow(host, tabs, onPick) {
  const nav = host.children[0];
  const buttons = nav ? [...nav.children] : [];
  const same = nav?.classList.contains('cv-tabs') && buttons.length === tabs.length
    && tabs.every((tab, i) => buttons[i].getAttribute('data-tab') === tab.id);
  if (!same) {
    host.replaceChildren(h('nav', { class: 'cv-tabs', role: 'tablist' }, ...tabs.map(({ id }) => {
      const button = h('button', { type: 'button', role: 'tab', class: 'cv-tab', 'data-tab': id, 'aria-selected': 'false' }, h('span'));
      button.addEventListener('click', () => button.getAttribute('aria-selected') !== 'true' && host.cvPickTab?.(id));
      return button;
    })));
  }
  host.cvPickTab = onPick;
  [...host.children[0].children].forEach((button, i) => {
    const tab = tabs[i];
    const className = `cv-tab${tab.active ? ' cv-active' : ''}`;
    if (button.className !== className) button.className = className;
    const selected = tab.active ? 'true' : 'false';
    if (button.getAttribute('aria-selected') !== selected) button.setAttribute('aria-selected', selected);
    const chips = [];
    if (tab.count !== undefined) chips.push(['cv-tab-count', Number(tab.count).toLocaleString()]);
    if (tab.hot) chips.push(['cv-tab-count cv-hot', tab.hot]);
    const [label, ...old] = button.children;
    if (label.textContent !== tab.label) label.textContent = tab.label;
    const unchanged = old.length === chips.length
      && old.every((chip, j) => chip.className === chips[j][0] && chip.textContent === chips[j][1]);
    if (!unchanged) button.replaceChildren(label, ...chips.map(([cls, text]) => h('span', { class: cls, text })));
  });
}

// A dropdown anchored to `button`: toggles on click, closes on a click outside or on the
// shell's "cv-close-dropdowns" event. `fill(menu, close)` draws the entries each time it opens.
export function dropdown(button, fill) {
  const menu = h('div', { class: 'cv-menu', role: 'menu', hidden: true });
  const wrap = h('div', { class: 'cv-menu-wrap' }, button, menu);
  const close = () => {
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
  };
  const open = () => {
    fill(menu, close);
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
  };
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    if (menu.hidden) open();
    else close();
  });
  const outside = (event) => {
    if (!menu.hidden && !wrap.contains(event.target)) close();
  };
  document.addEventListener('mousedown', outside);
  document.addEventListener('cv-close-dropdowns', close);
  return {
    element: wrap,
    close,
    refresh: () => !menu.hidden && fill(menu, close),
    destroy() {
      document.removeEventListener('mousedown', outside);
      document.removeEventListener('cv-close-dropdowns', close);
    },
  };
}

// A modal dialog on the stage. `onClose` runs on Escape, on the close buttons and on the ✕
// in the title row (left out with `closeButton: false` where the dialog draws its own).
export function dialog({ id, title, wide = false, onClose, pushEscape, closeButton = true }) {
  const body = h('div', { class: 'cv-dialog-body' });
  const footer = h('div', { class: 'cv-dialog-footer' });
  const heading = h('h2', { text: title });
  const close = closeButton
    ? h('button', { type: 'button', class: 'cv-icon-button cv-dialog-x', title: 'Close (Esc)', 'aria-label': 'Close', text: '\u2715', onclick: () => onClose() })
    : null;
  const box = h('div', { class: `cv-dialog${wide ? ' cv-dialog-wide' : ''}`, role: 'dialog', 'aria-label': title }, heading, close, body, footer);
  const backdrop = h('div', { class: 'cv-dialog-backdrop cv-view-dialog', id }, box);
  backdrop.addEventListener('mousedown', (event) => {
    if (event.target === backdrop) onClose();
  });
  const removeEscape = pushEscape ? pushEscape(onClose) : () => {};
  document.body.append(backdrop);
  return {
    element: backdrop,
    body,
    footer,
    setTitle: (text) => (heading.textContent = text),
    remove() {
      removeEscape();
      backdrop.remove();
    },
  };
}

// Asks once; answers a promise of true (go on) or false.
export function confirmDialog(text, { pushEscape, confirmLabel = 'Continue' } = {}) {
  return new Promise((resolve) => {
    let done = false;
    const finish = (answer) => {
      if (done) return;
      done = true;
      shown.remove();
      resolve(answer);
    };
    const shown = dialog({ id: 'cv-confirm', title: 'Are you sure?', onClose: () => finish(false), pushEscape });
    shown.body.append(h('p', { text }));
    shown.footer.append(
      h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: () => finish(false) }),
      h('button', { type: 'button', class: 'cv-button cv-danger', 'data-action': 'confirm', text: confirmLabel, onclick: () => finish(true) }),
    );
  });
}

export async function copyText(text) {
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    // the fallback below
  }
  const area = h('textarea', { class: 'cv-offscreen', readonly: true });
  area.value = text;
  document.body.append(area);
  area.select();
  const ok = document.execCommand('copy');
  area.remove();
  if (!ok) throw new Error('Could not copy to the clipboard.');
}

// Line icons drawn as SVG elements (no font needed), 24 x 24, stroked in the text colour.
export const ICON_PATHS = {
  pin: ['M9 3h6', 'M10 3l-1 7-3 3h12l-3-3-1-7', 'M12 13v8'],
  lock: ['M6 11h12v9H6z', 'M8.5 11V8a3.5 3.5 0 0 1 7 0v3'],
  trash: ['M4 7h16', 'M9 7V4h6v3', 'M6 7l1 13h10l1-13', 'M10 11v6', 'M14 11v6'],
  undo: ['M9 14L4 9l5-5', 'M4 9h10a6 6 0 0 1 0 12h-3'],
  refresh: ['M20 11a8 8 0 1 0-2.3 5.7', 'M20 4v7h-7'],
  folder: ['M3 6h6l2 2h10v11H3z'],
  restore: ['M3 12a9 9 0 1 0 3-6.7', 'M3 4v5h5'],
  cloud: ['M7 18h10a4 4 0 0 0 .5-7.97A6 6 0 0 0 6.1 9.2 4.5 4.5 0 0 0 7 18z'],
  download: ['M12 4v11', 'M7 10l5 5 5-5', 'M5 20h14'],
};
const SVG = 'http://www.w3.org/2000/svg';

export function icon(name) {
  const svg = document.createElementNS(SVG, 'svg');
  for (const [key, value] of Object.entries({
    viewBox: '0 0 24 24', width: '16', height: '16', fill: 'none', stroke: 'currentColor',
    'stroke-width': '2', 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true',
  })) svg.setAttribute(key, value);
  for (const d of ICON_PATHS[name] ?? []) {
    const path = document.createElementNS(SVG, 'path');
    path.setAttribute('d', d);
    svg.append(path);
  }
  return svg;
}

// Pictures that failed once: the screens redraw their rows and cards often, and a failed
// picture shows its initials at once instead of an empty frame while it fails again.
export const failedPictures = new Set();

// An <img> of `url` that calls `failed()` (after noting the address) when it does not load;
// null when the address failed before.
export function picture(url, attributes, failed) {
  if (failedPictures.has(url)) return null;
  const img = h('img', { ...attributes, src: url, alt: '', loading: 'lazy', referrerpolicy: 'no-referrer' });
  img.addEventListener('error', () => {
    failedPictures.add(url);
    failed(img);
  });
  return img;
}

// The picture of an add-on: its thumbnail, or its initials when there is none or it fails.
export function addonIcon(thumbnail, initials) {
  const fallback = h('span', { class: 'cv-addon-initials', text: initials });
  const icon = h('div', { class: 'cv-addon-icon' });
  const img = thumbnail ? picture(thumbnail, {}, () => icon.replaceChildren(fallback)) : null;
  icon.append(img ?? fallback);
  return icon;
}

// One add-on in a list to tick: its box, its name, an "Installed" pill when it is there
// already, and its role or source.
export function pickItem(key, box, name, installed, role) {
  return h(
    'li',
    { 'data-key': key },
    h(
      'label',
      { class: 'cv-pick' },
      box,
      h('span', { class: 'cv-pick-name', text: name }),
      installed ? h('span', { class: 'cv-pill cv-pill-ok', text: 'Installed' }) : null,
      h('span', { class: 'cv-pick-role', text: role }),
    ),
  );
}
