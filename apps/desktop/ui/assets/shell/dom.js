// The frame on screen: sidebar, stage, banners, toast and palette, drawn through `render`,
// so a redraw patches the page in place. Text goes in as text only; nothing from a command
// or a server is parsed as markup.
//
// The views and the sidebar's pieces are modules mounted into a slot element of the frame
// (`mount(container, ctx)` → { update(ctx), unmount() }): the frame keeps the slot element
// across redraws and never touches what the module draws inside it, so a view built element
// by element and a view drawn through `render` both work.
import { el } from '../kit/el.js';
import { h, render, useLayoutEffect, useRef, useState } from '../kit/h.js';
import { LAZY_LOADING_TEXT, SLOT_MODULES, VIEW_MODULES, createModuleLoader } from '../views/registry.js';
import { createLayerStack } from './layers.js';
import { profileBannerShown } from '../views/account/account-logic.js';
import {
  FOOTER_ITEMS,
  PALETTE_PLACEHOLDER,
  SIDEBAR_ITEMS,
  accountItem,
  badges,
  bannerModel,
  filterPalette,
  isPaletteKey,
  moveSelection,
  paletteEntries,
  paletteShortcut,
  sidebarItemFor,
} from './logic.js';

const loadView = createModuleLoader(VIEW_MODULES);
const loadSlot = createModuleLoader(SLOT_MODULES);

// Mounts a module into `host` once loaded; answers a handle with update/unmount.
function mountModule(load, id, host, ctx, loadingText) {
  let mounted = null;
  let gone = false;
  if (loadingText !== undefined) host.replaceChildren(el('p', { class: 'cv-loading', text: loadingText }));
  load(id).then(
    async (module) => {
      if (gone) return;
      mounted = (await module.mount(host, ctx())) ?? null;
      if (gone) mounted?.unmount?.();
    },
    (error) => {
      if (gone) return;
      host.replaceChildren(el('p', { class: 'cv-error', text: `Could not load this screen: ${error?.message ?? error}` }));
    },
  );
  return {
    update: () => mounted?.update?.(ctx()),
    unmount: () => {
      gone = true;
      mounted?.unmount?.();
    },
  };
}

// The element a module draws into: mounted with the slot, told of every redraw of the frame
// after that, unmounted with it. Give it a `key` per module, so another module gets a fresh
// element.
function Slot({ load, id, ctx, loadingText, attributes, hostRef }) {
  const host = useRef(null);
  const handle = useRef(null);
  useLayoutEffect(() => {
    if (hostRef) hostRef.current = host.current;
    const mounted = mountModule(load, id, host.current, ctx, loadingText);
    handle.current = mounted;
    return () => {
      handle.current = null;
      mounted.unmount();
    };
  }, []);
  const drawn = useRef(false);
  useLayoutEffect(() => {
    if (drawn.current) handle.current?.update();
    drawn.current = true;
  });
  return h('div', { ...attributes, ref: host });
}

function NavButton({ item, lit, badge, onOpen }) {
  const preload = LAZY_LOADING_TEXT[item.id] ? () => loadView(item.id).catch(() => {}) : undefined;
  return h(
    'button',
    {
      type: 'button',
      class: `cv-nav-item${item.id === lit ? ' cv-active' : ''}`,
      'data-view': item.id,
      title: item.tooltip,
      onclick: () => onOpen(item.id),
      onpointerenter: preload,
      onfocus: preload,
    },
    h('span', { class: 'cv-nav-label', text: item.label }),
    h('span', { class: `cv-badge${badge?.hot ? ' cv-hot' : ''}`, hidden: !badge, text: badge?.text }),
  );
}

function Sidebar({ shell, state, ctx }) {
  const lit = sidebarItemFor(state.view);
  const counts = badges(shell.snapshot());
  const who = accountItem(state.auth);
  const nav = (item) => h(NavButton, { key: item.id, item, lit, badge: counts[item.id], onOpen: (id) => shell.openSidebarItem(id) });
  return h(
    'aside',
    { class: 'cv-sidebar' },
    h(
      'div',
      { class: 'cv-brand' },
      h('span', { class: 'cv-brand-name', text: 'Corvanthe' }),
      h('span', { class: 'cv-chip', id: 'cv-version', hidden: !state.appVersion, text: state.appVersion ? `v${state.appVersion}` : null }),
    ),
    h(Slot, { load: loadSlot, id: 'clientPicker', ctx, attributes: { class: 'cv-picker', id: 'cv-client-picker' } }),
    h('nav', { class: 'cv-nav' }, h('p', { class: 'cv-nav-section', text: 'Library' }), ...SIDEBAR_ITEMS.map(nav)),
    h(
      'div',
      { class: 'cv-sidebar-footer' },
      h(
        'button',
        { type: 'button', class: 'cv-nav-item cv-account', id: 'cv-account', title: who.tooltip, onclick: () => shell.requestSignIn(null) },
        h('span', { class: 'cv-online-dot', hidden: !who.online }),
        h('span', { class: 'cv-nav-label', text: who.text }),
      ),
      ...FOOTER_ITEMS.map(nav),
    ),
  );
}

function ProfileBanner({ shell, state }) {
  const starting = Boolean(state.signIn?.signInStarting);
  return h(
    'div',
    { class: 'cv-profile-banner', id: 'cv-profile-banner', hidden: !profileBannerShown(state) },
    h('span', { class: 'cv-banner-text' }, 'Grant Battle.net ', h('strong', { text: 'WoW Profile' }), ' access once to auto-sync your characters to Armory.'),
    h('button', {
      type: 'button',
      class: 'cv-button cv-primary cv-small',
      id: 'cv-profile-authorize',
      disabled: starting,
      text: starting ? 'Opening Battle.net…' : 'Authorize WoW Profile →',
      onclick: () => shell.authorizeProfile(),
    }),
    h('button', {
      type: 'button',
      class: 'cv-toast-close',
      text: '×',
      title: 'Dismiss',
      'aria-label': 'Dismiss WoW Profile banner',
      onclick: () => shell.dismissProfileBanner(),
    }),
  );
}

function UpdateBanner({ shell, state }) {
  const banner = bannerModel(state.offer, {
    currentVersion: state.appVersion,
    installing: state.busy.applyingUpdate,
    percent: state.offerProgress,
    error: state.offerError,
  });
  return h(
    'div',
    { class: 'cv-update-banner', id: 'cv-update-banner', hidden: !banner },
    h('span', { class: 'cv-banner-text' }, ...(banner ? ['Corvanthe ', h('strong', { text: banner.version }), ` is ready${banner.suffix}`] : [])),
    h('button', { type: 'button', class: 'cv-button cv-primary', disabled: Boolean(banner?.disabled), text: banner?.button, onclick: () => shell.applyUpdate() }),
    h('span', { class: 'cv-error', text: banner?.error || null }),
  );
}

// The toast: above every dialog and the palette while one is open (see app-entry.css), so a
// message raised from inside a dialog is never dimmed or hidden behind it; the pointer still
// reaches it then (it is left out of the inert page), the Tab key does not.
function Toast({ shell, state }) {
  const text = state.error || state.status;
  return h(
    'div',
    { class: `cv-toast${state.error ? ' cv-toast-error' : ''}`, id: 'cv-toast', role: 'status', hidden: !text, 'data-over-layers': true },
    h('span', { class: 'cv-toast-text', text: text || null }),
    h('button', { type: 'button', class: 'cv-toast-close', title: 'Dismiss', text: '×', onclick: () => shell.clearToast() }),
  );
}

function NoClientCard({ shell }) {
  return h(
    'section',
    { class: 'cv-card cv-empty-stage', id: 'cv-no-client' },
    h('h1', { text: 'No World of Warcraft client found' }),
    h(
      'p',
      {},
      'Point Corvanthe to your World of Warcraft directory (or any flavor folder like ',
      h('code', { text: '_retail_' }),
      ' or ',
      h('code', { text: '__forever__' }),
      ').',
    ),
    h('button', { type: 'button', class: 'cv-button cv-primary', text: 'Select WoW Folder', onclick: () => shell.addWowFolder() }),
  );
}

function ViewHost({ shell, state, ctx }) {
  const blocked = shell.needsClient(state.view) && !shell.selectedClient();
  return h(
    'div',
    { class: 'cv-view-host', id: 'cv-view' },
    blocked
      ? h(NoClientCard, { key: '(no client)', shell })
      : h(Slot, {
          key: state.view,
          load: loadView,
          id: state.view,
          ctx,
          loadingText: LAZY_LOADING_TEXT[state.view] ?? '',
          attributes: { class: 'cv-view-slot', 'data-view': state.view },
        }),
  );
}

// The palette, drawn afresh each time it opens (`key`): an empty query, the first entry
// selected, the input focused.
function Palette({ shell, open, shortcut, onClose, onRun, pushLayer }) {
  const [query, setQuery] = useState('');
  const [index, setIndex] = useState(0);
  const backdrop = useRef(null);
  const input = useRef(null);
  const list = useRef(null);
  const shown = open ? filterPalette(paletteEntries(shell.snapshot()), query) : [];
  const selected = index < shown.length ? index : 0;
  useLayoutEffect(() => (open ? pushLayer(onClose, backdrop.current) : undefined), [open]);
  useLayoutEffect(() => {
    if (open) input.current?.focus();
  }, [open]);
  useLayoutEffect(() => {
    if (open) list.current?.children[selected]?.scrollIntoView?.({ block: 'nearest' });
  }, [open, selected, query]);
  const run = (at) => {
    const entry = shown[at];
    if (entry) onRun(entry);
  };
  return h(
    'div',
    { ref: backdrop, class: 'cv-palette-backdrop', id: 'cv-palette', hidden: !open, onmousedown: (event) => event.target === event.currentTarget && onClose() },
    h(
      'div',
      { class: 'cv-palette', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Command palette' },
      h('input', {
        ref: input,
        type: 'text',
        class: 'cv-palette-input',
        placeholder: PALETTE_PLACEHOLDER,
        'aria-label': 'Command palette',
        value: query,
        oninput: (event) => {
          setQuery(event.currentTarget.value);
          setIndex(0);
        },
        onkeydown: (event) => {
          if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            setIndex(moveSelection(selected, shown.length, event.key === 'ArrowDown' ? 1 : -1));
          } else if (event.key === 'Enter') {
            event.preventDefault();
            run(selected);
          }
        },
      }),
      h(
        'div',
        { class: 'cv-palette-list', role: 'listbox', ref: list },
        shown.length
          ? shown.map((entry, at) =>
              h(
                'div',
                {
                  key: `${entry.group}\u0000${entry.label}\u0000${at}`,
                  class: `cv-palette-entry${at === selected ? ' cv-selected' : ''}`,
                  role: 'option',
                  'data-group': entry.group,
                  onmousemove: () => at !== selected && setIndex(at),
                  onclick: () => run(at),
                },
                entry.group === 'Client' ? h('span', { class: `cv-flavor-dot cv-flavor-${entry.flavor ?? 'unknown'}` }) : null,
                h('span', { class: 'cv-palette-label', text: entry.label }),
                h('span', { class: 'cv-palette-group', text: entry.group }),
              ),
            )
          : open
            ? h('p', { class: 'cv-palette-empty', text: 'No matching commands' })
            : null,
      ),
      h('div', { class: 'cv-palette-footer' }, h('span', { text: '↑↓ Navigate • ↵ Run' }), h('span', { text: `${shortcut} to toggle` })),
    ),
  );
}

// The account dialog: a layer of the page's one stack while open, so that opened from a
// view's dialog it is drawn above that dialog and takes the first Escape (which only forgets
// a sign-in under way).
function AccountHost({ shell, state, ctx, pushLayer }) {
  const backdrop = useRef(null);
  const open = Boolean(state.accountOpen);
  useLayoutEffect(() => (open ? pushLayer(() => shell.closeAccount({ cancel: false }), backdrop.current) : undefined), [open]);
  // A press on the backdrop itself closes (and cancels); presses inside the box do not.
  const onclick = (event) => event.target === event.currentTarget && shell.closeAccount();
  if (!open) return h('div', { class: 'cv-dialog-backdrop', id: 'cv-account-dialog', hidden: true });
  return h(Slot, { key: 'account', load: loadSlot, id: 'accountDialog', ctx, hostRef: backdrop, attributes: { class: 'cv-dialog-backdrop', id: 'cv-account-dialog', onclick } });
}

function Frame({ shell, ctx, palette, pushLayer }) {
  const state = shell.state;
  return [
    h(
      'div',
      { key: 'frame', class: 'cv-frame' },
      h(Sidebar, { shell, state, ctx }),
      h(
        'main',
        { class: 'cv-stage' },
        h(ProfileBanner, { shell, state }),
        h(UpdateBanner, { shell, state }),
        h(ViewHost, { shell, state, ctx }),
        h(Toast, { shell, state }),
      ),
    ),
    h(Palette, { key: `palette-${palette.opened}`, shell, open: palette.open, shortcut: palette.shortcut, onClose: palette.close, onRun: palette.run, pushLayer }),
    h(AccountHost, { key: 'account', shell, state, ctx, pushLayer }),
  ];
}

export function renderShell(root, { shell, api, server = {}, win = window }) {
  // The page's modal layers: the palette, the account dialog and the views' dialogs. A view
  // puts a closer for its open dialog on it (`pushEscape(close, backdrop)`, answering the
  // removal); the newest layer is drawn on top, holds the keyboard and Escape closes it.
  const layers = createLayerStack(win.document);
  const pushEscape = (close, node) => layers.push(close, node);
  const ctx = () => ({ state: shell.state, shell, api, server, pushEscape });

  const palette = {
    open: false,
    opened: 0,
    shortcut: paletteShortcut(win.navigator?.platform, win.navigator?.userAgent),
    close: () => closePalette(),
    run: (entry) => {
      closePalette();
      shell.runPaletteEntry(entry);
    },
  };

  let live = true;
  function draw() {
    if (live) render(h(Frame, { shell, ctx, palette, pushLayer: pushEscape }), root);
  }
  function openPalette() {
    palette.open = true;
    palette.opened += 1;
    draw();
  }
  function closePalette() {
    if (!palette.open) return;
    palette.open = false;
    draw();
  }

  const onKey = (event) => {
    if (layers.handleKey(event)) return;
    if (isPaletteKey(event)) {
      event.preventDefault();
      if (palette.open) closePalette();
      else openPalette();
      return;
    }
    if (event.key === 'Escape') {
      if (palette.open) closePalette();
      else layers.closeTop();
      win.document.dispatchEvent(new win.CustomEvent('cv-close-dropdowns'));
    }
  };
  win.addEventListener('keydown', onKey);
  const onFocus = () => shell.onFocus();
  win.addEventListener('focus', onFocus);

  draw();

  return {
    draw,
    openPalette,
    closePalette,
    pushEscape,
    // The context every view and slot module is mounted with.
    context: ctx,
    destroy() {
      win.removeEventListener('keydown', onKey);
      win.removeEventListener('focus', onFocus);
      live = false;
      render(null, root);
    },
  };
}
