// The views of the stage and the pieces the sidebar holds, each a module loaded on first
// use. A module exports `mount(container, ctx)` and may answer `{ update(ctx), unmount() }`;
// the shell calls `update` whenever its state changes.
//
// A module may build its elements itself or draw a component through `render` (kit/h.js
// `mountView`); the shell keeps the container across redraws and leaves what is inside it to
// the module.
//
// `ctx` = { state, shell, api, server, pushEscape }: `state` is the shell's state (read it,
// never write it), `shell` its controller (selectClient, setClients, openView,
// showStatus(text, isError), beginAction, openPage(url), reloadConfig, saveSettings,
// fullRescan, refreshCooldowns, refreshMarket, refreshBackups, requestSignIn(action),
// addWowFolder, launchSelected, timers, ...), `api` the bridge's desktopApi, `server` its
// server API, and `pushEscape(close, backdrop)` makes an open dialog a layer of the shell's
// one stack: drawn above the layers opened before it, closed by the next Escape (answers its
// removal). An
// action the user starts begins with `shell.beginAction()`, which clears the toast's error,
// before it shows any status or error (tests/ui/view_actions.test.mjs checks; a function that
// tells what happened on its own, a timer's or a background read's, says so in a comment
// starting "Not an action:"); a page opens in the browser through `shell.openPage(url)`,
// which tells a failure.
// `state.viewOptions` carries what opened the view (an action, a dialog or a tab to show
// first). Call only members these objects have (tests/ui/view_members.test.mjs checks).
//
// A screen plugs in by replacing its own file in this folder; the table below names them.
// Dropdowns close on the "cv-close-dropdowns" event of `document` (Escape).

export const VIEW_MODULES = {
  installed: () => import('./addons/installed.js'),
  search: () => import('./addons/search.js'),
  packs: () => import('./addons/packs.js'),
  companion: () => import('./companion/companion.js'),
  tradeskills: () => import('./companion/tradeskills.js'),
  market: () => import('./market/market.js'),
  parses: () => import('./parses/parses.js'),
  guide: () => import('./guide/guide.js'),
  codex: () => import('./codex/codex.js'),
  armory: () => import('./armory/armory.js'),
  backups: () => import('./backups/backups.js'),
  settings: () => import('./settings/settings.js'),
};

// Pieces outside the stage: the client picker at the top of the sidebar and the account
// dialog.
export const SLOT_MODULES = {
  clientPicker: () => import('./addons/client-picker.js'),
  accountDialog: () => import('./account/account-dialog.js'),
};

// Loaded only when opened (or when the pointer or focus reaches their sidebar item), with
// the text shown meanwhile.
export const LAZY_LOADING_TEXT = {
  parses: 'Loading Parses…',
  guide: 'Loading Leveling Guide…',
  codex: 'Loading Codex…',
  armory: 'Loading Armory…',
};

export const VIEW_TITLES = {
  installed: 'Addons',
  search: 'Browse & Install',
  packs: 'Addon Packs',
  companion: 'Companion',
  tradeskills: 'Trade Skills',
  market: 'Market',
  parses: 'Parses',
  guide: 'Guide',
  codex: 'Codex',
  armory: 'Armory',
  backups: 'WTF Backups',
  settings: 'Settings',
};

// One promise per module, so that a view is loaded once.
export function createModuleLoader(table) {
  const loaded = new Map();
  return (id) => {
    if (!loaded.has(id)) {
      const load = table[id];
      const promise = load ? Promise.resolve().then(load) : Promise.reject(new Error(`No module for ${id}`));
      // A failed load may be tried again.
      promise.catch(() => loaded.delete(id));
      loaded.set(id, promise);
    }
    return loaded.get(id);
  };
}
