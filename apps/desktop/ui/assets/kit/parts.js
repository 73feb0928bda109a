// Pieces the screens share, drawn through `render`: the tab row, dialogs, a confirmation
// and dropdown menus. Being part of the rendered tree, their buttons stay the same elements
// across redraws, so a click that spans a data refresh still lands.
import { failureSentence } from '../bridge.js';
import { ICON_PATHS, failedPictures } from './dom-kit.js';
import { h, useEffect, useLayoutEffect, useListener, useRef, useState } from './h.js';

// A row of tabs: { id, label, active, count, hot }; `onPick(id)` on a click of one that is
// not the active one. A tab's `hot` text shows as a red chip.
export function TabRow({ tabs, onPick }) {
  return h(
    'nav',
    { class: 'cv-tabs', role: 'tablist' },
    ...tabs.map((tab) =>
      h(
        'button',
        {
          key: tab.id,
          type: 'button',
          role: 'tab',
          class: `cv-tab${tab.active ? ' cv-active' : ''}`,
          'data-tab': tab.id,
          'aria-selected': tab.active ? 'true' : 'false',
          onclick: () => !tab.active && onPick(tab.id),
        },
        h('span', { text: tab.label }),
        tab.count !== undefined ? h('span', { class: 'cv-tab-count', text: Number(tab.count).toLocaleString() }) : null,
        tab.hot ? h('span', { class: 'cv-tab-count cv-hot', text: tab.hot }) : null,
      ),
    ),
  );
}

// A modal dialog. `onClose` runs on Escape (through the shell's `pushEscape`), on a press on
// the backdrop and on the ✕ in the title row (left out with `closeButton: false`). `error`
// shows inside the dialog, above its footer, so it is never hidden behind the backdrop.
// `pushEscape` makes it a layer of the shell's one stack before it is first painted: drawn
// above every layer opened before it, the shell's own dialogs among them, and holding the
// keyboard while it is on top (the focus moves to its first field, else its primary button;
// Tab goes round its controls; closing gives the focus back to what opened it).
export function Dialog({ id, title, wide = false, onClose, pushEscape, closeButton = true, error, footer, children }) {
  const close = useRef(onClose);
  close.current = onClose;
  const backdrop = useRef(null);
  useLayoutEffect(() => (pushEscape ? pushEscape(() => close.current(), backdrop.current) : undefined), [pushEscape]);
  return h(
    'div',
    {
      ref: backdrop,
      class: 'cv-dialog-backdrop cv-view-dialog',
      id,
      onmousedown: (event) => event.target === event.currentTarget && onClose(),
    },
    h(
      'div',
      { class: `cv-dialog${wide ? ' cv-dialog-wide' : ''}`, role: 'dialog', 'aria-modal': 'true', 'aria-label': title, tabindex: '-1' },
      h('h2', { text: title }),
      closeButton
        ? h('button', { type: 'button', class: 'cv-icon-button cv-dialog-x', title: 'Close (Esc)', 'aria-label': 'Close', text: '\u2715', onclick: () => onClose() })
        : null,
      h('div', { class: 'cv-dialog-body' }, children),
      error ? h('p', { class: 'cv-error cv-dialog-error', role: 'alert', text: error }) : null,
      footer ? h('div', { class: 'cv-dialog-footer' }, footer) : null,
    ),
  );
}

// "Are you sure?" with Cancel and the confirming button; `onAnswer(true|false)`.
export function ConfirmDialog({ text, confirmLabel = 'Continue', onAnswer, pushEscape }) {
  return h(
    Dialog,
    {
      id: 'cv-confirm',
      title: 'Are you sure?',
      onClose: () => onAnswer(false),
      pushEscape,
      footer: [
        h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: () => onAnswer(false) }),
        h('button', { type: 'button', class: 'cv-button cv-danger', 'data-action': 'confirm', text: confirmLabel, onclick: () => onAnswer(true) }),
      ],
    },
    h('p', { text }),
  );
}

// A dropdown: `button` (attributes of the toggle and its children) opens `menu(close)`,
// which draws the entries; a press outside or the shell's "cv-close-dropdowns" event
// (Escape) closes it.
export function Dropdown({ button, label, menu }) {
  const [open, setOpen] = useState(false);
  const wrap = useRef(null);
  const close = () => setOpen(false);
  useListener(typeof document === 'undefined' ? null : document, 'mousedown', (event) => {
    if (open && wrap.current && !wrap.current.contains(event.target)) close();
  });
  useListener(typeof document === 'undefined' ? null : document, 'cv-close-dropdowns', close);
  return h(
    'div',
    { class: 'cv-menu-wrap', ref: wrap },
    h('button', {
      type: 'button',
      ...button,
      'aria-expanded': open ? 'true' : 'false',
      onclick: (event) => {
        event.stopPropagation();
        setOpen(!open);
      },
    }, label),
    open ? h('div', { class: 'cv-menu', role: 'menu' }, menu(close)) : null,
  );
}

// A read that failed, drawn where its data would be: what could not be loaded, from which
// service, why (in the one wording every screen uses), and a Retry. An empty list is only
// ever drawn after a read that succeeded.
// A choice of one among a few (a layout, a timeframe): one segmented control, the chosen
// segment marked. `options`: [{ text, active, onPick, id, title }].
export function Segmented({ label, options, cls = '' }) {
  return h(
    'div',
    { class: `cv-segmented${cls ? ` ${cls}` : ''}`, role: 'group', 'aria-label': label },
    ...options.map(({ text, active, onPick, id, title }) =>
      h('button', { type: 'button', class: `cv-segment${active ? ' cv-active' : ''}`, id, title, text, onclick: onPick, 'aria-pressed': active ? 'true' : 'false' })),
  );
}

export function ReadFailed({ what, service, error, onRetry, id }) {
  return h(
    'div',
    { class: 'cv-read-failed', role: 'alert', id },
    h('p', { class: 'cv-read-failed-title', text: `Could not load ${what} from ${service}.` }),
    h('p', { class: 'cv-muted cv-read-failed-reason', text: failureSentence(error, service) }),
    onRetry ? h('button', { type: 'button', class: 'cv-button cv-small', 'data-action': 'retry', text: 'Retry', onclick: onRetry }) : null,
  );
}

// A read in flight, seen as one: a spinner with its text, for lists whose reply may take
// seconds.
export function Loading({ text, id }) {
  return h('div', { class: 'cv-loading-state', role: 'status', id }, h('span', { class: 'cv-spinner', 'aria-hidden': 'true' }), h('span', { text }));
}

// A line icon drawn as SVG (no font needed), 24 x 24, stroked in the text colour.
export function Icon({ name }) {
  return h(
    'svg',
    {
      viewBox: '0 0 24 24', width: '16', height: '16', fill: 'none', stroke: 'currentColor',
      'stroke-width': '2', 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true',
    },
    ...(ICON_PATHS[name] ?? []).map((d) => h('path', { d })),
  );
}

// A picture of `url` that shows `fallback` instead when it does not load (at once when the
// address failed before: rows and cards are drawn often).
export function Picture({ url, fallback = null, ...attributes }) {
  const [failed, setFailed] = useState(() => !url || failedPictures.has(url));
  if (failed || !url || failedPictures.has(url)) return fallback;
  return h('img', {
    ...attributes,
    src: url,
    alt: '',
    loading: 'lazy',
    referrerpolicy: 'no-referrer',
    onerror: () => {
      failedPictures.add(url);
      setFailed(true);
    },
  });
}

// The picture of an add-on: its thumbnail, or its initials when there is none or it fails.
export function AddonIcon({ thumbnail, initials }) {
  return h('div', { class: 'cv-addon-icon' }, h(Picture, { url: thumbnail, fallback: h('span', { class: 'cv-addon-initials', text: initials }) }));
}

// One add-on in a list to tick: its box, its name, an "Installed" pill when it is there
// already, and its role or source.
export function PickItem({ id, box, name, installed, role }) {
  return h(
    'li',
    { 'data-key': id },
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
