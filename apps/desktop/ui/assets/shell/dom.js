// The frame on screen: sidebar, stage, toast and palette. Text goes in through textContent
// only; nothing from a command or a server is parsed as markup.
import { el as h } from '../kit/el.js';
import { LAZY_LOADING_TEXT, SLOT_MODULES, VIEW_MODULES, createModuleLoader } from '../views/registry.js';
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
  if (loadingText !== undefined) host.replaceChildren(h('p', { class: 'cv-loading', text: loadingText }));
  load(id).then(
    async (module) => {
      if (gone) return;
      mounted = (await module.mount(host, ctx())) ?? null;
    },
    (error) => {
      if (gone) return;
      host.replaceChildren(h('p', { class: 'cv-error', text: `Could not load this screen: ${error?.message ?? error}` }));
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

export function renderShell(root, { shell, api, server = {}, win = window }) {
  const escapeStack = [];
  // Views push a closer for their open dialog; Escape runs the newest one.
  const pushEscape = (close) => {
    escapeStack.push(close);
    return () => {
      const at = escapeStack.indexOf(close);
      if (at >= 0) escapeStack.splice(at, 1);
    };
  };
  const ctx = () => ({ state: shell.state, shell, api, server, pushEscape });

  // ---- sidebar ----
  const versionChip = h('span', { class: 'cv-chip', id: 'cv-version' });
  const pickerHost = h('div', { class: 'cv-picker', id: 'cv-client-picker' });
  const itemButtons = new Map();
  const itemBadges = new Map();
  const navButton = (item) => {
    const badge = h('span', { class: 'cv-badge' });
    const button = h(
      'button',
      { type: 'button', class: 'cv-nav-item', 'data-view': item.id, title: item.tooltip, onclick: () => shell.openSidebarItem(item.id) },
      h('span', { class: 'cv-nav-label', text: item.label }),
      badge,
    );
    if (LAZY_LOADING_TEXT[item.id]) {
      const preload = () => loadView(item.id).catch(() => {});
      button.addEventListener('pointerenter', preload);
      button.addEventListener('focus', preload);
    }
    itemButtons.set(item.id, button);
    itemBadges.set(item.id, badge);
    return button;
  };
  const accountLabel = h('span', { class: 'cv-nav-label' });
  const accountDot = h('span', { class: 'cv-online-dot' });
  const accountButton = h(
    'button',
    { type: 'button', class: 'cv-nav-item cv-account', id: 'cv-account', onclick: () => shell.requestSignIn(null) },
    accountDot,
    accountLabel,
  );
  const sidebar = h(
    'aside',
    { class: 'cv-sidebar' },
    h('div', { class: 'cv-brand' }, h('span', { class: 'cv-brand-name', text: 'Corvanthe' }), versionChip),
    pickerHost,
    h('nav', { class: 'cv-nav' }, h('p', { class: 'cv-nav-section', text: 'Library' }), ...SIDEBAR_ITEMS.map(navButton)),
    h('div', { class: 'cv-sidebar-footer' }, accountButton, ...FOOTER_ITEMS.map(navButton)),
  );

  // ---- stage ----
  const profileButton = h('button', { type: 'button', class: 'cv-button cv-primary cv-small', id: 'cv-profile-authorize', onclick: () => shell.authorizeProfile() });
  const profileBanner = h(
    'div',
    { class: 'cv-profile-banner', id: 'cv-profile-banner', hidden: true },
    h('span', { class: 'cv-banner-text' }, 'Grant Battle.net ', h('strong', { text: 'WoW Profile' }), ' access once to auto-sync your characters to Armory.'),
    profileButton,
    h('button', {
      type: 'button',
      class: 'cv-toast-close',
      text: '×',
      title: 'Dismiss',
      'aria-label': 'Dismiss WoW Profile banner',
      onclick: () => shell.dismissProfileBanner(),
    }),
  );
  const bannerText = h('span', { class: 'cv-banner-text' });
  const bannerButton = h('button', { type: 'button', class: 'cv-button cv-primary', onclick: () => shell.applyUpdate() });
  const bannerError = h('span', { class: 'cv-error' });
  const updateBanner = h('div', { class: 'cv-update-banner', id: 'cv-update-banner', hidden: true }, bannerText, bannerButton, bannerError);
  const viewHost = h('div', { class: 'cv-view-host', id: 'cv-view' });
  const toastText = h('span', { class: 'cv-toast-text' });
  const toast = h(
    'div',
    { class: 'cv-toast', id: 'cv-toast', role: 'status', hidden: true },
    toastText,
    h('button', { type: 'button', class: 'cv-toast-close', title: 'Dismiss', text: '×', onclick: () => shell.clearToast() }),
  );
  const stage = h('main', { class: 'cv-stage' }, profileBanner, updateBanner, viewHost, toast);

  // ---- palette ----
  const paletteInput = h('input', { type: 'text', class: 'cv-palette-input', placeholder: PALETTE_PLACEHOLDER, 'aria-label': 'Command palette' });
  const paletteList = h('div', { class: 'cv-palette-list', role: 'listbox' });
  const shortcut = paletteShortcut(win.navigator?.platform, win.navigator?.userAgent);
  const palette = h(
    'div',
    { class: 'cv-palette-backdrop', id: 'cv-palette', hidden: true, onmousedown: (e) => e.target === palette && closePalette() },
    h(
      'div',
      { class: 'cv-palette' },
      paletteInput,
      paletteList,
      h('div', { class: 'cv-palette-footer' }, h('span', { text: '↑↓ Navigate • ↵ Run' }), h('span', { text: `${shortcut} to toggle` })),
    ),
  );
  const accountHost = h('div', { class: 'cv-dialog-backdrop', id: 'cv-account-dialog', hidden: true });

  root.replaceChildren(h('div', { class: 'cv-frame' }, sidebar, stage), palette, accountHost);

  // ---- palette behaviour ----
  let paletteOpen = false;
  let paletteIndex = 0;
  let paletteShown = [];
  function drawPalette() {
    paletteShown = filterPalette(paletteEntries(shell.snapshot()), paletteInput.value);
    if (paletteIndex >= paletteShown.length) paletteIndex = 0;
    if (!paletteShown.length) {
      paletteList.replaceChildren(h('p', { class: 'cv-palette-empty', text: 'No matching commands' }));
      return;
    }
    paletteList.replaceChildren(
      ...paletteShown.map((entry, index) =>
        h(
          'div',
          {
            class: `cv-palette-entry${index === paletteIndex ? ' cv-selected' : ''}`,
            role: 'option',
            'data-group': entry.group,
            onmousemove: () => {
              if (paletteIndex !== index) {
                paletteIndex = index;
                drawPalette();
              }
            },
            onclick: () => runEntry(index),
          },
          entry.group === 'Client' ? h('span', { class: `cv-flavor-dot cv-flavor-${entry.flavor ?? 'unknown'}` }) : null,
          h('span', { class: 'cv-palette-label', text: entry.label }),
          h('span', { class: 'cv-palette-group', text: entry.group }),
        ),
      ),
    );
    paletteList.children[paletteIndex]?.scrollIntoView?.({ block: 'nearest' });
  }
  function openPalette() {
    paletteOpen = true;
    paletteInput.value = '';
    paletteIndex = 0;
    palette.hidden = false;
    drawPalette();
    paletteInput.focus();
  }
  function closePalette() {
    paletteOpen = false;
    palette.hidden = true;
  }
  function runEntry(index) {
    const entry = paletteShown[index];
    if (!entry) return;
    closePalette();
    shell.runPaletteEntry(entry);
  }
  paletteInput.addEventListener('input', () => {
    paletteIndex = 0;
    drawPalette();
  });
  paletteInput.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      paletteIndex = moveSelection(paletteIndex, paletteShown.length, event.key === 'ArrowDown' ? 1 : -1);
      drawPalette();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      runEntry(paletteIndex);
    }
  });

  const onKey = (event) => {
    if (isPaletteKey(event)) {
      event.preventDefault();
      if (paletteOpen) closePalette();
      else openPalette();
      return;
    }
    if (event.key === 'Escape') {
      if (paletteOpen) closePalette();
      else if (shell.state.accountOpen) shell.closeAccount({ cancel: false });
      else if (escapeStack.length) escapeStack.pop()();
      win.document.dispatchEvent(new win.CustomEvent('cv-close-dropdowns'));
    }
  };
  win.addEventListener('keydown', onKey);
  const onFocus = () => shell.onFocus();
  win.addEventListener('focus', onFocus);

  // ---- views ----
  let currentView = null;
  let currentHandle = null;
  let noClientCard = null;
  function showView(state) {
    const needsClient = shell.needsClient(state.view);
    const blocked = needsClient && !shell.selectedClient();
    const key = blocked ? '(no client)' : state.view;
    if (key === currentView) {
      currentHandle?.update();
      return;
    }
    currentHandle?.unmount();
    currentHandle = null;
    currentView = key;
    if (blocked) {
      noClientCard ??= h(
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
      viewHost.replaceChildren(noClientCard);
      return;
    }
    const host = h('div', { class: 'cv-view-slot', 'data-view': state.view });
    viewHost.replaceChildren(host);
    currentHandle = mountModule(loadView, state.view, host, ctx, LAZY_LOADING_TEXT[state.view] ?? '');
  }

  const picker = mountModule(loadSlot, 'clientPicker', pickerHost, ctx);
  let account = null;

  function draw() {
    const state = shell.state;
    versionChip.textContent = state.appVersion ? `v${state.appVersion}` : '';
    versionChip.hidden = !state.appVersion;

    const lit = sidebarItemFor(state.view);
    const counts = badges(shell.snapshot());
    for (const [id, button] of itemButtons) {
      button.classList.toggle('cv-active', id === lit);
      const badge = itemBadges.get(id);
      const value = counts[id];
      badge.textContent = value ? value.text : '';
      badge.hidden = !value;
      badge.classList.toggle('cv-hot', Boolean(value?.hot));
    }
    const who = accountItem(state.auth);
    accountLabel.textContent = who.text;
    accountDot.hidden = !who.online;
    accountButton.title = who.tooltip;

    profileBanner.hidden = !profileBannerShown(state);
    const starting = Boolean(state.signIn?.signInStarting);
    profileButton.textContent = starting ? 'Opening Battle.net…' : 'Authorize WoW Profile →';
    profileButton.disabled = starting;

    const banner = bannerModel(state.offer, {
      currentVersion: state.appVersion,
      installing: state.busy.applyingUpdate,
      percent: state.offerProgress,
      error: state.offerError,
    });
    updateBanner.hidden = !banner;
    if (banner) {
      bannerText.replaceChildren('Corvanthe ', h('strong', { text: banner.version }), ` is ready${banner.suffix}`);
      bannerButton.textContent = banner.button;
      bannerButton.disabled = banner.disabled;
      bannerError.textContent = banner.error;
    }

    const text = state.error || state.status;
    toast.hidden = !text;
    toast.classList.toggle('cv-toast-error', Boolean(state.error));
    toastText.textContent = text;

    showView(state);
    picker.update();

    accountHost.hidden = !state.accountOpen;
    if (state.accountOpen && !account) account = mountModule(loadSlot, 'accountDialog', accountHost, ctx);
    else if (!state.accountOpen && account) {
      account.unmount();
      account = null;
      accountHost.replaceChildren();
    } else account?.update();

    if (paletteOpen) drawPalette();
  }

  return {
    draw,
    openPalette,
    closePalette,
    pushEscape,
    destroy() {
      win.removeEventListener('keydown', onKey);
      win.removeEventListener('focus', onFocus);
      currentHandle?.unmount();
      picker.unmount();
      account?.unmount();
    },
  };
}
