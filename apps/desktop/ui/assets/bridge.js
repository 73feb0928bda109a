// The interface's way into the program: command wrappers, event subscriptions, the desktop
// operations (dialogs, opener, notifications, restart) and the error humaniser. The view
// modules import the same objects, so every screen shares one bridge.
//
// Inside the desktop window the program injects two globals before any page script runs:
// `__CORVANTHE_IPC__` (invoke, listen) and `__CORVANTHE__` (the same plus the plug-in
// operations). Everything here looks them up at the moment of the call.

import { createAppUpdater } from './app-update.js';

const NOT_REGISTERED = 'The desktop bridge is not registered.';

export function isDesktop(win = globalThis.window) {
  return win !== undefined && win !== null && Boolean(win.__CORVANTHE_IPC__ || win.__CORVANTHE__);
}

// ---------------------------------------------------------------------------------------
// The command bridge: registered once when the shell module is evaluated.

let commandBridge = null;

export function registerCommandBridge(bridge) {
  commandBridge = bridge;
}

export async function invokeCommand(command, args = {}) {
  if (!commandBridge) throw new Error(NOT_REGISTERED);
  return commandBridge.invoke(command, args);
}

export async function openUrl(url) {
  if (!commandBridge) throw new Error(NOT_REGISTERED);
  return commandBridge.openUrl(url);
}

// The framework as the page sees it. Functions, so that a test can hand its own. Each call
// answers a promise, rejected when the page runs outside the desktop (no bridge).
export function windowFramework(win = globalThis.window) {
  const api = () => {
    const found = win && win.__CORVANTHE__;
    if (!found) throw new Error(NOT_REGISTERED);
    return found;
  };
  return {
    invoke: async (command, args) => api().invoke(command, args),
    listen: async (event, handler) => api().listen(event, handler),
    plugin: async (name, operation, args) => api().plugin(name, operation, args),
    notificationPermission: () =>
      win && win.Notification && typeof win.Notification.permission === 'string'
        ? win.Notification.permission
        : 'default',
  };
}

// ---------------------------------------------------------------------------------------
// The web service's base as the settings name it (`marketServerUrl`), set by the shell
// whenever that setting changes: trimmed, without trailing slashes; empty means none.

let serverBaseOverrideText = '';

export function setServerBaseOverride(text) {
  serverBaseOverrideText = String(text ?? '').trim().replace(/\/+$/, '');
}

export function serverBaseOverride() {
  return serverBaseOverrideText;
}

// ---------------------------------------------------------------------------------------
// Command wrappers. One row per command: the wrapper's name, the command's name and its
// parameters in order. A parameter is its key, or [key, default] where the default is used
// when the caller leaves the parameter out (undefined). A parameter left out without a
// default travels as an absent key. A fourth element `{ object: true }` makes the wrapper
// take one object and read the parameters from its keys.
//
// Add a row when a command's body lands in the program.

export const COMMAND_WRAPPERS = [
  // Application shell
  ['getAppVersion', 'get_app_version', []],
  ['checkOtaUiUpdate', 'check_ota_ui_update', []],
  ['installOtaUiUpdate', 'install_ota_ui_update', []],
  ['clearOtaUi', 'clear_ota_ui', []],
  ['checkGithubAppUpdate', 'check_github_app_update', []],
  ['parseDeeplinkUrl', 'parse_deeplink_url', ['url']],
  ['handleAuthDeeplinkUrl', 'handle_auth_deeplink_url', ['url']],
  ['launchUninstaller', 'launch_uninstaller', []],
  ['revealInFileManager', 'reveal_in_file_manager', ['path']],
  ['getMarketCatalog', 'get_market_catalog', []],
  ['syncMarketToServer', 'sync_market_to_server', ['client', 'realm']],
  ['checkMarketAutoSync', 'check_market_auto_sync', ['client', 'realm']],
  ['resolveMarketItemNames', 'resolve_market_item_names', ['itemIds']],
  ['resolveMarketItem', 'resolve_market_item', ['input']],
  ['readMarketSnapshot', 'read_market_snapshot', ['client', 'realm', 'extraItems']],
  ['searchAllMarketItems', 'search_all_market_items', ['client', 'realm', 'query', 'signalFilter', 'sortBy', ['limit', 80]]],
  ['getItemCandles', 'get_item_candles', ['client', 'realm', 'itemId', ['days', 30]]],
  // Configuration and game clients
  ['getConfig', 'get_config', []],
  ['saveConfig', 'save_config', ['config']],
  ['getApiKeyStatus', 'get_api_key_status', []],
  ['discoverClients', 'discover_wow_clients', []],
  ['addCustomPath', 'add_custom_wow_path', ['path']],
  ['removeCustomPath', 'remove_custom_wow_path', ['path']],
  ['launchWowClient', 'launch_wow_client', ['client']],
  ['isWowRunning', 'is_wow_running', []],
  // Add-on inventory
  ['scanInstalled', 'scan_installed_addons', ['client', 'checkRemote']],
  ['searchAddons', 'search_addons', ['client', 'query', 'provider', 'sortField', ['categoryIds', []], ['page', 0]]],
  ['scanAddonHealth', 'scan_addon_health', ['client']],
  ['cleanAddonFolders', 'clean_addon_folders', ['client', 'folders']],
  ['uninstallAddon', 'uninstall_addon', ['client', 'provider', 'externalId', 'folders']],
  ['togglePinAddon', 'toggle_pin_addon', ['client', 'provider', 'externalId', 'pinned']],
  ['encodeAddonPack', 'encode_addon_pack', ['pack']],
  ['parseAddonPack', 'parse_addon_pack', ['payload']],
  ['exportAddonList', 'export_addon_list', ['client']],
  // Add-on sources and installation
  ['getAddonDetails', 'get_addon_details', ['client', 'provider', 'externalId']],
  ['getAddonChangelog', 'get_addon_changelog', ['client', 'provider', 'externalId', 'fileId']],
  ['installAddon', 'install_addon', ['client', 'provider', 'externalId', 'fileId', ['progressKey', null]]],
  ['installLocalZip', 'install_local_zip', ['client', 'zipPath']],
  ['rollbackAddon', 'rollback_addon', ['client', 'provider', 'externalId']],
  // Account with the web service
  ['getCorvantheAuthStatus', 'get_corvanthe_auth_status', [['verify', false]]],
  ['startBnetOAuthLogin', 'start_bnet_oauth_login', []],
  ['pollBnetOAuthLogin', 'poll_bnet_oauth_login', ['pollToken']],
  ['cancelBnetOAuthLogin', 'cancel_bnet_oauth_login', []],
  ['logoutCorvantheAccount', 'logout_corvanthe_account', []],
  ['getAuthenticatedWebUrl', 'get_authenticated_web_url', [['relPath', null]]],
  // Community packs
  [
    'searchCommunityPacks',
    'search_community_packs',
    [['kind', null], ['flavor', null], ['faction', null], ['query', ''], ['sort', 'popular'], ['mineOnly', false]],
    { object: true },
  ],
  ['fetchCommunityPack', 'fetch_community_pack', ['packId', ['preview', false]]],
  [
    'publishAddonPackToServer',
    'publish_addon_pack_to_server',
    [['localPackId', null], ['serverPackId', null], 'name', 'tagline', ['description', ''], 'flavor', ['version', '1.0.0'], ['tags', []], 'addons'],
    { object: true },
  ],
  ['pullCommunityAddonPack', 'pull_community_addon_pack', ['serverPackId']],
  [
    'publishLevelingPackToServer',
    'publish_leveling_pack_to_server',
    ['localPackId', 'name', 'tagline', 'description', 'flavor', 'faction', 'version', 'tags'],
    { object: true },
  ],
  ['pullCommunityLevelingPack', 'pull_community_leveling_pack', [['client', null], 'serverPackId', ['activate', true]]],
  ['deleteCommunityPack', 'delete_community_pack', ['serverPackId']],
  // WTF backups and saved variables
  ['createWtfBackup', 'create_wtf_backup', ['client', ['label', null]]],
  ['getMachineInfo', 'get_machine_info', []],
  ['listWtfBackups', 'list_wtf_backups', ['client']],
  ['restoreWtfBackup', 'restore_wtf_backup', ['client', 'backupId']],
  ['deleteWtfBackup', 'delete_wtf_backup', ['backupId']],
  ['listCloudWtfBackups', 'list_cloud_wtf_backups', [['flavor', null]]],
  ['uploadWtfBackupToCloud', 'upload_wtf_backup_to_cloud', ['client', 'backupId']],
  ['restoreCloudWtfBackup', 'restore_cloud_wtf_backup', ['client', 'cloudBackup', ['restoreNow', true]]],
  ['deleteCloudWtfBackup', 'delete_cloud_wtf_backup', ['cloudBackupId']],
  ['scanSavedVariables', 'scan_saved_variables', ['client']],
  ['resetSavedVariable', 'reset_saved_variable', ['client', 'filePath', 'backupFirst']],
  // Warcraft Logs
  ['getWclAuthStatus', 'get_wcl_auth_status', ['flavor', ['verify', false]]],
  ['saveWclCredentials', 'save_wcl_credentials', ['clientId', 'clientSecret', 'flavor']],
  ['discoverWtfCharacters', 'discover_wtf_characters', ['client']],
  ['analyzeWclReport', 'analyze_wcl_report', ['client', 'reportInput', ['playerName', null]]],
  ['getWclSiteBases', 'get_wcl_site_bases', []],
  // Leveling guide
  ['getLevelingGuideDataset', 'get_leveling_guide_dataset', []],
  ['refreshLevelingGuide', 'refresh_leveling_guide', [['client', null]]],
  ['listLevelingPacks', 'list_leveling_packs', []],
  ['activateLevelingPack', 'activate_leveling_pack', [['client', null], 'packId']],
  ['exportLevelingPackJson', 'export_leveling_pack_json', [['packId', null]]],
  ['encodeLevelingPackShareCode', 'encode_leveling_pack_share_code', [['packId', null]]],
  ['importLevelingPackInput', 'import_leveling_pack_input', [['client', null], 'rawInput', ['activate', true]]],
  ['deleteLocalLevelingPack', 'delete_local_leveling_pack', [['client', null], 'packId']],
  ['getGuideState', 'get_guide_state', [['client', null], ['catchUpCharacterId', null]]],
  ['setGuideStepStatus', 'set_guide_step_status', [['client', null], 'characterId', 'stepId', ['status', null]]],
  ['setGuideActiveStep', 'set_guide_active_step', [['client', null], 'characterId', 'stepId']],
  ['setGuideStepNote', 'set_guide_step_note', [['client', null], 'characterId', 'stepId', 'note']],
  ['undoGuideProgress', 'undo_guide_progress', [['client', null], 'characterId']],
  ['redoGuideProgress', 'redo_guide_progress', [['client', null], 'characterId']],
  ['addGuideCharacter', 'add_guide_character', [['client', null], 'name']],
  ['renameGuideCharacter', 'rename_guide_character', [['client', null], 'characterId', 'name']],
  ['selectGuideCharacter', 'select_guide_character', [['client', null], 'characterId']],
  ['deleteGuideCharacter', 'delete_guide_character', [['client', null], 'characterId']],
  ['updateGuideRouteSettings', 'update_guide_route_settings', [['client', null], 'characterId', 'settings']],
  ['catchUpGuideByLevel', 'catch_up_guide_by_level', [['client', null], 'characterId', ['overrideLevel', null]]],
  ['exportGuideBackup', 'export_guide_backup', []],
  ['importGuideBackup', 'import_guide_backup', [['client', null], 'rawJson']],
  // Companion
  ['installCompanionAddon', 'install_companion_addon', ['client']],
  ['readTradeskillCooldowns', 'read_tradeskill_cooldowns', ['client']],
];

function wrapperArgs(params, values) {
  const args = {};
  params.forEach((param, index) => {
    const [key, fallback] = Array.isArray(param) ? param : [param, undefined];
    const value = values[index] === undefined ? fallback : values[index];
    if (value !== undefined) args[key] = value;
  });
  return args;
}

// Each wrapper answers a promise, also when `invoke` throws instead of rejecting.
export function createCommandWrappers(invoke, rows = COMMAND_WRAPPERS) {
  const api = {};
  for (const [name, command, params, options] of rows) {
    const keys = params.map((param) => (Array.isArray(param) ? param[0] : param));
    api[name] = options?.object
      ? async (given) => invoke(command, wrapperArgs(params, keys.map((key) => given?.[key])))
      : async (...values) => invoke(command, wrapperArgs(params, values));
  }
  // The client, then one object of the lookup's fields (each null when missing).
  api.fetchWclCharacterProfile = async (client, { characterId, name, realm, region, zoneId } = {}) =>
    invoke('fetch_wcl_character_profile', {
      client,
      characterId: characterId ?? null,
      name: name ?? null,
      realm: realm ?? null,
      region: region ?? null,
      zoneId: zoneId ?? null,
    });
  return api;
}

// ---------------------------------------------------------------------------------------
// Install links. The same link may arrive twice (the event and the link handler); an
// identical request (same add-on, same file) within this window is dropped.

export const INSTALL_REPEAT_WINDOW_MS = 10_000;

export function createInstallDeduper(now = () => Date.now(), windowMs = INSTALL_REPEAT_WINDOW_MS) {
  const seen = new Map();
  return (request) => {
    const key = `${request.addonId}\u0000${request.fileId ?? ''}`;
    const at = now();
    for (const [k, t] of seen) {
      if (at - t >= windowMs) seen.delete(k);
    }
    if (seen.has(key)) return false;
    seen.set(key, at);
    return true;
  };
}

// The handler of a list of links: a sign-in callback is completed by the program, an install
// link goes to `onInstall`; a failure on one link does not stop the next.
export function createLinkHandler(invoke, onInstall) {
  return async (links) => {
    if (!Array.isArray(links)) return;
    for (const url of links) {
      try {
        let auth = null;
        try {
          auth = await invoke('handle_auth_deeplink_url', { url });
        } catch {
          auth = null;
        }
        if (auth !== null && auth !== undefined) continue;
        const install = await invoke('parse_deeplink_url', { url });
        if (install) onInstall(install);
      } catch {
        // the next link
      }
    }
  };
}

// ---------------------------------------------------------------------------------------

async function safeListen(framework, event, handler) {
  try {
    const unlisten = await framework.listen(event, handler);
    return typeof unlisten === 'function' ? unlisten : () => {};
  } catch {
    return () => {};
  }
}

// Every member answers a promise; none throws.
export function createDesktopApi(framework, { now = () => Date.now(), win = globalThis.window, reload } = {}) {
  const api = createCommandWrappers((command, args) => framework.invoke(command, args));
  const updater = createAppUpdater(framework, { win, ...(reload ? { reload } : {}) });
  api.checkAppUpdate = () => updater.checkAppUpdate();
  api.installAppUpdate = (offer, onProgress) => updater.installAppUpdate(offer, onProgress);

  api.subscribeCorvantheAuth = (callback) =>
    safeListen(framework, 'corvanthe-auth-updated', (payload) => {
      if (payload !== null && payload !== undefined) callback(payload);
    });
  api.onTrayCheckUpdates = (callback) => safeListen(framework, 'tray-check-updates', () => callback());
  api.onAddonProgress = (callback) => safeListen(framework, 'addon-progress', callback);
  api.onBackgroundUpdateTick = (callback) => safeListen(framework, 'background-update-tick', callback);
  api.onMarketAutoUploaded = (callback) => safeListen(framework, 'market-auto-uploaded', callback);
  api.onCodexAutoUploaded = (callback) => safeListen(framework, 'codex-auto-uploaded', callback);

  api.subscribeDeeplinks = async (callback) => {
    const fresh = createInstallDeduper(now);
    const deliver = (install) => {
      if (install && install.addonId && fresh(install)) callback(install);
    };
    const handleLinks = createLinkHandler((command, args) => framework.invoke(command, args), deliver);
    // Listening first: handling the start-up links can take seconds (a sign-in exchange),
    // and a link that arrives meanwhile must not be lost.
    const stopLinks = await safeListen(framework, 'deep-link://new-url', (links) => handleLinks(links));
    const stopInstalls = await safeListen(framework, 'deep-link-install', (payload) => deliver(payload));
    try {
      await handleLinks(await framework.plugin('deep-link', 'get_current', {}));
    } catch {
      // no start-up link
    }
    return () => {
      stopLinks();
      stopInstalls();
    };
  };

  api.pickFolder = async () => {
    const picked = await framework.plugin('dialog', 'open', { directory: true, multiple: false });
    return typeof picked === 'string' ? picked : null;
  };
  api.pickZipFile = async () => {
    const picked = await framework.plugin('dialog', 'open', {
      directory: false,
      multiple: false,
      filters: [{ name: 'WoW Addon ZIP', extensions: ['zip'] }],
    });
    return typeof picked === 'string' ? picked : null;
  };
  api.openExternal = async (url) => framework.plugin('opener', 'open_url', { url });
  api.restartApp = async () => framework.plugin('process', 'restart', {});

  api.sendDesktopNotification = async (title, body) => {
    try {
      const permission = framework.notificationPermission();
      let granted =
        permission === 'default'
          ? Boolean(await framework.plugin('notification', 'is_permission_granted', {}))
          : permission === 'granted';
      if (!granted) {
        granted = (await framework.plugin('notification', 'request_permission', {})) === 'granted';
      }
      if (granted) await framework.plugin('notification', 'notify', { title, body });
    } catch {
      // notifications are best effort
    }
  };

  return api;
}

export const desktopApi = createDesktopApi(windowFramework());

// ---------------------------------------------------------------------------------------
// The web service's REST endpoints. Inside the desktop window the writes go through
// "server_api_request", which attaches the signed-in session itself; in a browser they are
// plain HTTP requests with the web session's header.

// The product's web origin (a setting of the build).
export const PRODUCT_WEB_ORIGIN = 'https://corvanthe.app';
const WEB_AUTH_KEY = 'corvanthe_web_auth_v1';

// The GET pass-through commands that exist in the program. A path they cover goes through
// its command on the desktop; any other is fetched directly.
export const SERVER_GET_COMMANDS = new Set(['codex_fetch_json', 'logs_fetch_json']);

// The web site's flavours, for links into the site.
export const SITE_FLAVORS = [
  { id: 'forever', slug: 'forever', label: 'WoW Forever', shortLabel: 'WoW Forever', patchTag: '1.60' },
  { id: 'classic_era', slug: 'classic', label: 'Classic Era', shortLabel: 'Classic Era', patchTag: '1.15' },
  { id: 'classic_anniversary', slug: 'tbc', label: 'Classic: Burning Crusade', shortLabel: 'Burning Crusade', patchTag: '2.5' },
  { id: 'classic', slug: 'mop', label: 'Classic: Mists of Pandaria', shortLabel: 'Mists of Pandaria', patchTag: '5.5' },
  { id: 'retail', slug: 'retail', label: 'Retail', shortLabel: 'Retail', patchTag: '12.0' },
];

const FLAVOR_ALIASES = {
  forever: 'forever',
  classic: 'classic',
  classic_era: 'classic_era',
  'classic-era': 'classic_era',
  vanilla: 'classic_era',
  classic_anniversary: 'classic_anniversary',
  'classic-anniversary': 'classic_anniversary',
  anniversary: 'classic_anniversary',
  tbc: 'classic_anniversary',
  bcc: 'classic_anniversary',
  mop: 'classic',
  'mop-classic': 'classic',
  mists: 'classic',
  classic_ptr: 'classic',
  retail: 'retail',
  retail_ptr: 'retail',
  retail_beta: 'retail',
  mainline: 'retail',
};

// A flavour text as a row id of `SITE_FLAVORS`; anything unknown is "forever".
export function normalizeSiteFlavor(flavor) {
  return FLAVOR_ALIASES[String(flavor ?? '').trim().toLowerCase()] ?? 'forever';
}

export function siteFlavor(flavor) {
  const id = normalizeSiteFlavor(flavor);
  return SITE_FLAVORS.find((row) => row.id === id);
}

export const siteFlavorSlug = (flavor) => siteFlavor(flavor).slug;

// The name a screen shows for a BattleTag: the part before "#".
export function battletagDisplayName(battletag) {
  const text = String(battletag ?? '').trim();
  if (text === '[deleted]') return text;
  return text.split('#')[0].trim() || 'Adventurer';
}

// Asked at every request.
export function serverBase(win = globalThis.window) {
  const override = serverBaseOverride();
  if (override) return override;
  if (win === undefined || win === null) return 'http://127.0.0.1:8080';
  if (!isDesktop(win)) {
    const protocol = win.location && win.location.protocol;
    if (protocol === 'http:' || protocol === 'https:') return '';
  }
  return PRODUCT_WEB_ORIGIN;
}

// The origin of links into the web site: the page's own in a browser, the product's on the
// desktop.
function siteOrigin(win) {
  if (win && !isDesktop(win) && win.location && typeof win.location.origin === 'string') return win.location.origin;
  return PRODUCT_WEB_ORIGIN;
}

// The browser edition's stored web session; never read inside the desktop window.
export function readWebAuth(win = globalThis.window) {
  if (!win || isDesktop(win)) return null;
  try {
    const raw = win.localStorage && win.localStorage.getItem(WEB_AUTH_KEY);
    if (!raw) return null;
    const session = JSON.parse(raw);
    return session && session.token && session.user && session.user.battletag ? session : null;
  } catch {
    return null;
  }
}

// Stores the browser's web session, or removes it for null; nothing on the desktop.
export function storeWebAuth(session, win = globalThis.window) {
  if (!win || isDesktop(win) || !win.localStorage) return;
  try {
    if (session === null || session === undefined) win.localStorage.removeItem(WEB_AUTH_KEY);
    else win.localStorage.setItem(WEB_AUTH_KEY, JSON.stringify(session));
  } catch {
    // storage is best effort
  }
}

function authHeadersOf(session) {
  return session && session.token !== 'cookie' ? { Authorization: `Bearer ${session.token}` } : {};
}

export function webAuthHeaders(win = globalThis.window) {
  return authHeadersOf(readWebAuth(win));
}

// The return path of a sign-in: "/" unless it is a plain path of this site.
const INVISIBLE = /[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u2069\ufeff]/g;
export function safeReturnPath(path) {
  if (typeof path !== 'string') return '/';
  const text = path.replace(INVISIBLE, '').trim();
  if (!text || text.length > 512 || !text.startsWith('/') || text.startsWith('//')) return '/';
  if (/[\\<>"']/.test(text)) return '/';
  return text;
}

async function replyJson(response) {
  try {
    const text = await response.text();
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false, value: undefined };
  }
}

// A reply outside 2xx: the body's `error` text when it has one, else the fallback.
async function replyError(response, fallback) {
  const body = await replyJson(response);
  const error = body.ok && body.value && typeof body.value === 'object' ? body.value.error : undefined;
  return new Error(typeof error === 'string' ? error : fallback.replace('{}', String(response.status)));
}

// One path segment; "." and ".." stay a name rather than a step within the path.
const pathId = (value) => {
  const text = encodeURIComponent(String(value ?? '').trim());
  return text === '.' ? '%2E' : text === '..' ? '%2E%2E' : text;
};
const given = (value) => value !== undefined && value !== null && value !== '';

// A query from [key, value, rule] rows, in order. A value counts when the caller gave it;
// rule 'filter' leaves out "all", 'scope' leaves out "public", a function decides itself.
export function queryString(rows) {
  const params = new URLSearchParams();
  for (const [key, value, rule] of rows) {
    if (!given(value)) continue;
    if (rule === 'filter' && String(value).toLowerCase() === 'all') continue;
    if (rule === 'scope' && String(value).toLowerCase() === 'public') continue;
    if (typeof rule === 'function' && !rule(value)) continue;
    params.append(key, String(value));
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

const FOREVER = (flavor) => (given(flavor) ? flavor : 'forever');
const above0 = (value) => Number(value) > 0;
const slotRange = (value) => Number.isInteger(Number(value)) && Number(value) >= 1 && Number(value) <= 19;

// The 34 reads, each a member name and the path with its query from the member's arguments.
export const SERVER_GETS = {
  getCodexStats: (flavor) => `/api/v1/db/stats${queryString([['flavor', FOREVER(flavor)]])}`,
  listCodexZones: (flavor) => `/api/v1/db/zones${queryString([['flavor', FOREVER(flavor)]])}`,
  getCodexZoneOverview: (zone, flavor) =>
    `/api/v1/db/zone${queryString([['name', zone], ['flavor', FOREVER(flavor)]])}`,
  searchCodex: ({ q, kind, flavor, zone, slot, limit, includeUnverified } = {}) =>
    `/api/v1/db/search${queryString([
      ['q', q],
      ['kind', kind, 'filter'],
      ['flavor', FOREVER(flavor)],
      ['zone', zone, 'filter'],
      ['slot', slot, slotRange],
      ['limit', limit],
      ['includeUnverified', typeof includeUnverified === 'boolean' ? includeUnverified : undefined],
    ])}`,
  getCodexItem: (id, flavor) => `/api/v1/db/item/${pathId(id)}${queryString([['flavor', FOREVER(flavor)]])}`,
  getCodexQuest: (id, flavor) => `/api/v1/db/quest/${pathId(id)}${queryString([['flavor', FOREVER(flavor)]])}`,
  getCodexNpc: (id, flavor) => `/api/v1/db/npc/${pathId(id)}${queryString([['flavor', FOREVER(flavor)]])}`,
  getCodexObject: (id, flavor) => `/api/v1/db/object/${pathId(id)}${queryString([['flavor', FOREVER(flavor)]])}`,
  getCodexArea: (id, flavor) => `/api/v1/db/area/${pathId(id)}${queryString([['flavor', FOREVER(flavor)]])}`,
  getCodexSpell: (id, flavor) => `/api/v1/db/spell/${pathId(id)}${queryString([['flavor', FOREVER(flavor)]])}`,
  listCodexAreas: ({ flavor, q, limit } = {}) =>
    `/api/v1/db/areas${queryString([['flavor', FOREVER(flavor)], ['q', q], ['limit', limit]])}`,
  listCodexComments: (kind, id, flavor) =>
    `/api/v1/db/comments${queryString([['kind', kind], ['id', id], ['flavor', FOREVER(flavor)]])}`,
  listCodexFactions: (flavor) => `/api/v1/db/factions${queryString([['flavor', flavor]])}`,
  listGuildRankings: ({ flavor, region, realm, limit } = {}) =>
    `/api/v1/guilds/rankings${queryString([['flavor', FOREVER(flavor)], ['region', region, 'filter'], ['realm', realm, 'filter'], ['limit', limit]])}`,
  listNews: ({ flavor, region, limit } = {}) =>
    `/api/v1/news${queryString([['flavor', FOREVER(flavor)], ['region', region, 'filter'], ['limit', limit]])}`,
  getNewsPost: (id) => `/api/v1/news/${pathId(id)}`,
  searchAddonCatalog: ({ q, flavor, category, sort, page, limit } = {}) =>
    `/api/v1/addons/catalog${queryString([
      ['q', q],
      ['flavor', FOREVER(flavor)],
      ['category', category, 'filter'],
      ['sort', sort],
      ['page', page],
      ['limit', limit],
    ])}`,
  listRealms: ({ flavor, region } = {}) => `/api/v1/realms${queryString([['flavor', flavor], ['region', region, 'filter']])}`,
  getRealmMarket: ({ flavor, region, ruleset, realm, days, limit } = {}) => {
    const always = (value) => String(value ?? '');
    const params = new URLSearchParams();
    params.append('flavor', always(flavor));
    params.append('region', always(region));
    params.append('ruleset', always(ruleset));
    params.append('realm', always(realm));
    params.append('days', String(given(days) ? days : 30));
    if (above0(limit)) params.append('limit', String(limit));
    return `/api/v1/market?${params.toString()}`;
  },
  listCommunityPacks: ({ kind, flavor, faction, q, sort, limit } = {}) =>
    `/api/v1/packs${queryString([
      ['kind', kind, 'filter'],
      ['flavor', flavor, 'filter'],
      ['faction', faction, 'filter'],
      ['q', q],
      ['sort', sort],
      ['limit', limit],
    ])}`,
  getCommunityPackDetail: (id) => `/api/v1/packs/${pathId(id)}`,
  listLogReports: ({ flavor, scope, guildId, q, limit, offset } = {}) =>
    `/api/v1/logs/reports${queryString([
      ['flavor', flavor, 'filter'],
      ['scope', scope, 'scope'],
      ['guildId', guildId],
      ['q', q],
      ['limit', limit],
      ['offset', offset],
    ])}`,
  getLogReportOverview: (code) => `/api/v1/logs/reports/${pathId(code)}`,
  getLogFightDetail: (code, fightId) => `/api/v1/logs/reports/${pathId(code)}/fights/${pathId(fightId)}`,
  getLogRawEvents: (code, { fightId, eventType, actor, q, offset, limit } = {}) =>
    `/api/v1/logs/reports/${pathId(code)}/events${queryString([
      ['fightId', fightId, above0],
      ['eventType', eventType, 'filter'],
      ['actor', actor],
      ['q', q],
      ['offset', offset],
      ['limit', limit],
    ])}`,
  getLogRankings: ({ flavor, encounterId, metric, className, specName, limit } = {}) =>
    `/api/v1/logs/rankings${queryString([
      ['flavor', FOREVER(flavor)],
      ['encounterId', encounterId],
      ['className', className, 'filter'],
      ['specName', specName, 'filter'],
      ['metric', metric],
      ['limit', limit],
    ])}`,
  getCharacterLogsProfile: ({ flavor, region, realm, name } = {}) =>
    `/api/v1/logs/character${queryString([['flavor', FOREVER(flavor)], ['region', region], ['realm', realm], ['name', name]])}`,
  getMyArmoryCharacters: () => '/api/v1/armory/my-characters',
  listCrafters: ({ flavor, realm, profession, q, limit } = {}) =>
    `/api/v1/armory/crafters${queryString([
      ['flavor', flavor],
      ['realm', realm, 'filter'],
      ['profession', profession, 'filter'],
      ['q', q],
      ['limit', limit],
    ])}`,
  listArmoryCharacters: ({ flavor, q, className, limit } = {}) =>
    `/api/v1/armory/characters${queryString([['flavor', flavor], ['q', q], ['class', className, 'filter'], ['limit', limit]])}`,
  getArmoryCharacter: (realm, name, flavor) =>
    `/api/v1/armory/character/${pathId(realm)}/${pathId(name)}${queryString([['flavor', flavor]])}`,
  listArmoryBuilds: ({ flavor, className, scope, q, limit } = {}) =>
    `/api/v1/armory/builds${queryString([
      ['flavor', flavor],
      ['class', className, 'filter'],
      ['scope', scope, 'scope'],
      ['q', q],
      ['limit', limit],
    ])}`,
  getArmoryBuild: (code) => `/api/v1/armory/builds/${pathId(code)}`,
  listCloudWtfBackups: (flavor) => `/api/v1/wtf-backups${queryString([['flavor', flavor]])}`,
};

// Members that answer one list out of the reply.
const LIST_OF = { listGuildRankings: 'rankings' };

const trimmedOrNull = (value) => {
  const text = typeof value === 'string' ? value.trim() : '';
  return text ? text : null;
};

export function createServerApi({
  invoke = invokeCommand,
  fetch = (...args) => globalThis.fetch(...args),
  window: getWindow = () => globalThis.window,
  getCommands = SERVER_GET_COMMANDS,
  open = (url) => openUrl(url),
} = {}) {
  const inFlight = new Map();
  const desktop = () => isDesktop(getWindow());
  const base = () => serverBase(getWindow());
  const jsonHeaders = () => ({ Accept: 'application/json', ...webAuthHeaders(getWindow()) });

  // A read of the page itself, its failure worded as the program words its own.
  async function directGet(path) {
    return answerJson(fetch(`${base()}${path}`, { method: 'GET', credentials: 'same-origin', headers: jsonHeaders() }), serviceNameOf(path));
  }

  async function readOnce(path) {
    if (desktop()) {
      const codex = path.startsWith('/api/v1/db/') || path.startsWith('/api/v1/armory/');
      if (codex && getCommands.has('codex_fetch_json')) {
        try {
          return await invoke('codex_fetch_json', { relPathAndQuery: path });
        } catch (commandError) {
          // Whatever the service did (answered, or could not be reached) is the answer: a
          // request of the page would meet the same. Only a request the program did not make
          // at all is fetched directly below.
          if (!requestNotMade(commandError)) throw commandError;
        }
      } else if (path.startsWith('/api/v1/logs/') && getCommands.has('logs_fetch_json')) {
        return invoke('logs_fetch_json', { relPathAndQuery: path });
      }
    }
    return directGet(path);
  }

  // Equal reads in flight at the same time share one answer.
  async function getServerJson(path) {
    if (!getWindow()) return readOnce(path);
    const pending = inFlight.get(path);
    if (pending) return pending;
    const request = readOnce(path).finally(() => inFlight.delete(path));
    inFlight.set(path, request);
    return request;
  }

  // One direct request: the method, the JSON body when there is one. `origin` replaces the
  // web-service base (the community guides live on the product's own site).
  async function request(method, path, body = null, { fallback = 'HTTP {}', origin, readError = true, headers } = {}) {
    const sent = { ...(headers ?? jsonHeaders()) };
    const init = { method, credentials: 'same-origin', headers: sent };
    if (body !== null && body !== undefined) {
      sent['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const response = await fetch(`${origin ?? base()}${path}`, init);
    if (!response.ok) {
      if (!readError) throw new Error(fallback.replace('{}', String(response.status)));
      throw await replyError(response, fallback);
    }
    return replyJson(response);
  }

  async function requestJson(method, path, body, options) {
    const parsed = await request(method, path, body, options);
    if (!parsed.ok) throw new Error(unreadableSentence(serviceNameOf(path)));
    return parsed.value;
  }

  async function write(method, path, body = null, { fallback, emptyBody } = {}) {
    if (desktop()) return invoke('server_api_request', { method, relPathAndQuery: path, body });
    const parsed = await request(method, path, body, { fallback });
    if (parsed.ok) return parsed.value;
    if (emptyBody !== undefined) return emptyBody;
    throw new Error(unreadableSentence(serviceNameOf(path)));
  }

  const api = { getServerJson };
  for (const [name, pathOf] of Object.entries(SERVER_GETS)) {
    const key = LIST_OF[name];
    api[name] = key
      ? async (...args) => {
          const reply = await getServerJson(pathOf(...args));
          return Array.isArray(reply?.[key]) ? reply[key] : [];
        }
      : async (...args) => getServerJson(pathOf(...args));
  }

  // ---- the twelve writes ----
  Object.assign(api, {
    postCodexComment: (comment) => write('POST', '/api/v1/db/comments', comment),
    editCodexComment: (commentId, body) => write('POST', `/api/v1/db/comments/${pathId(commentId)}/edit`, { body }),
    voteCodexComment: (commentId, vote) => write('POST', `/api/v1/db/comments/${pathId(commentId)}/vote`, { vote }),
    deleteCodexComment: (commentId) =>
      write('DELETE', `/api/v1/db/comments/${pathId(commentId)}`, null, { emptyBody: { ok: true } }),
    listMyGuilds: async () => {
      try {
        const reply = await write('GET', '/api/v1/guilds');
        return Array.isArray(reply && reply.guilds) ? reply.guilds : [];
      } catch {
        return [];
      }
    },
    createGuild: (guild) => write('POST', '/api/v1/guilds', guild),
    joinGuild: (inviteCode) => write('POST', '/api/v1/guilds/join', { inviteCode }),
    leaveGuild: async (guildId) => {
      await write('DELETE', `/api/v1/guilds/${pathId(guildId)}`, null, { emptyBody: null });
    },
    updateLogReportVisibility: (code, visibility, guildId) =>
      write('POST', `/api/v1/logs/reports/${pathId(code)}/visibility`, { visibility, guildId: guildId ?? null }),
    syncBnetCharacters: () =>
      write('POST', '/api/v1/armory/sync-bnet', {}, { fallback: 'Character sync failed (HTTP {})' }),
    // A write is sent once per press: a failure of the program's request is the answer,
    // never a second request of the page (the service may have stored the first).
    saveArmoryBuild: async (build) => {
      if (desktop()) return invoke('server_api_request', { method: 'POST', relPathAndQuery: '/api/v1/armory/builds', body: build });
      return requestJson('POST', '/api/v1/armory/builds', build, { fallback: 'Failed saving build (HTTP {})' });
    },
    deleteArmoryBuild: (buildId) =>
      write('DELETE', `/api/v1/armory/builds/${pathId(buildId)}`, null, {
        fallback: 'Delete failed (HTTP {})',
        emptyBody: { ok: true },
      }),
  });

  // ---- local commands (desktop) ----
  Object.assign(api, {
    syncPassiveCodexFromClient: (client) => invoke('sync_codex_from_client', { client }),
    inspectDesktopCombatLogs: (client) => invoke('inspect_local_combat_logs', { client }),
    enableDesktopAdvancedLogging: (client) => invoke('enable_client_advanced_logging', { client }),
    uploadDesktopCombatLog: (
      client,
      logPath,
      title,
      archiveAfterUpload = true,
      visibility = 'public',
      guildId,
      reportCode,
      autoMerge,
    ) =>
      invoke('upload_local_combat_log', {
        client,
        logPath,
        title: trimmedOrNull(title),
        archiveAfterUpload,
        visibility,
        guildId: guildId ?? null,
        reportCode: trimmedOrNull(reportCode),
        autoMerge: typeof autoMerge === 'boolean' ? autoMerge : null,
      }),
    previewDesktopCombatLog: (client, logPath, title) =>
      invoke('preview_local_combat_log', { client, logPath, title: trimmedOrNull(title) }),
    queryDesktopLocalRawEvents: (logPath, { startLine, endLine, eventType, actor, q, offset, limit } = {}) =>
      invoke('query_local_combat_log_events', {
        logPath,
        startLine: startLine ?? null,
        endLine: endLine ?? null,
        eventType: eventType || 'all',
        actor: typeof actor === 'string' ? actor.trim() : '',
        q: typeof q === 'string' ? q.trim() : '',
        offset: offset ?? 0,
        limit: limit ?? 150,
      }),
    archiveDesktopCombatLog: (client, logPath, rotateOriginal = true) =>
      invoke('archive_local_combat_log', { client, logPath, rotateOriginal }),
    deleteDesktopCombatLogFile: (client, filePath) => invoke('delete_local_combat_log_file', { client, filePath }),
    revealDesktopPath: async (path) => {
      if (!desktop()) return null;
      return invoke('reveal_in_file_manager', { path });
    },
    deleteLogReport: async (code) => {
      if (desktop()) return invoke('logs_delete_report', { code });
      const parsed = await request('DELETE', `/api/v1/logs/reports/${pathId(code)}`, null, {
        fallback: 'Delete failed (HTTP {})',
        readError: false,
      });
      return parsed.ok ? parsed.value : { ok: true };
    },
  });

  // ---- plain HTTP on the web-service base ----
  const FEEDS = '/api/v1/news/discord-feeds';
  Object.assign(api, {
    listDiscordNewsFeeds: () => requestJson('GET', FEEDS),
    createDiscordNewsFeed: async (feed) => {
      const reply = await requestJson('POST', FEEDS, feed);
      if (!reply || typeof reply !== 'object' || !reply.feed) throw new Error('The server did not return the feed.');
      return reply.feed;
    },
    updateDiscordNewsFeed: (feedId, feed) => requestJson('PUT', `${FEEDS}/${pathId(feedId)}`, feed),
    deleteDiscordNewsFeed: async (feedId) => {
      const parsed = await request('DELETE', `${FEEDS}/${pathId(feedId)}`);
      return parsed.ok ? parsed.value : { ok: true };
    },
    syncDiscordNewsFeed: async (feedId) => {
      const reply = (await request('POST', `${FEEDS}/${pathId(feedId)}/sync`)).value ?? {};
      return { ok: reply.ok, posted: reply.posted ?? 0, edited: reply.edited ?? 0, error: reply.error };
    },
    uploadRawBrowserCombatLog: async (options = {}) => {
      let session = readWebAuth(getWindow());
      if (!session?.user) session = await api.verifyWebAuthSession();
      if (!session?.user) throw new Error('Sign in with Battle.net first to upload combat logs.');
      const { file } = options;
      const query = queryString([
        ['flavor', FOREVER(options.flavor)],
        ['realm', options.realm],
        ['title', options.title],
        ['uploader', typeof options.uploader === 'string' ? options.uploader.trim() : options.uploader],
        ['visibility', options.visibility],
        ['guildId', options.guildId],
        ['reportCode', typeof options.reportCode === 'string' ? options.reportCode.trim() : options.reportCode],
        ['autoMerge', typeof options.autoMerge === 'boolean' ? String(options.autoMerge) : undefined],
      ]);
      const headers = { Accept: 'application/json', ...authHeadersOf(session) };
      let body = file;
      if (/\.gz$/i.test(String(file?.name ?? ''))) {
        headers['Content-Encoding'] = 'gzip';
      } else if (typeof globalThis.CompressionStream === 'function' && file?.stream) {
        body = await new Response(file.stream().pipeThrough(new globalThis.CompressionStream('gzip'))).blob();
        headers['Content-Encoding'] = 'gzip';
      }
      const response = await fetch(`${base()}/api/v1/logs/upload-raw${query}`, {
        method: 'POST',
        credentials: 'same-origin',
        headers,
        body,
      });
      if (!response.ok) throw await replyError(response, 'Upload failed (HTTP {})');
      return (await replyJson(response)).value;
    },
    downloadCloudWtfBackup: async (backup) => {
      const win = getWindow();
      const response = await fetch(api.getCloudWtfBackupDownloadUrl(backup?.id), {
        method: 'GET',
        credentials: 'same-origin',
        headers: webAuthHeaders(win),
      });
      if (!response.ok) throw await replyError(response, 'Download failed (HTTP {})');
      const blob = await response.blob();
      const part = (value) => String(value).replace(/[^A-Za-z0-9_-]/g, '_');
      const name = `${part(backup?.flavorDir || backup?.flavor || 'wtf')}__${backup?.originalTs}__${part(backup?.label || 'snapshot')}.zip`;
      const url = win.URL.createObjectURL(blob);
      const link = win.document.createElement('a');
      link.href = url;
      link.download = name;
      win.document.body.appendChild(link);
      link.click();
      link.remove();
      win.setTimeout(() => win.URL.revokeObjectURL(url), 4000);
      return name;
    },
    deleteCloudWtfBackup: async (backupId) => {
      const parsed = await request('DELETE', `/api/v1/wtf-backups/${pathId(backupId)}`, null, {
        fallback: 'Delete failed (HTTP {})',
      });
      return parsed.ok ? parsed.value : { ok: true };
    },
    exchangeWebAuthCode: async (code) => {
      const session = await requestJson('POST', '/api/v1/auth/exchange', { code: String(code ?? '').trim() }, {
        fallback: 'Sign-in failed (HTTP {})',
        headers: { Accept: 'application/json' },
      });
      storeWebAuth(session, getWindow());
      return session;
    },
    verifyWebAuthSession: async () => {
      const win = getWindow();
      const stored = readWebAuth(win);
      try {
        const response = await fetch(`${base()}/api/v1/auth/me`, {
          method: 'GET',
          credentials: 'same-origin',
          headers: { Accept: 'application/json', ...authHeadersOf(stored) },
        });
        if (response.status === 401) {
          storeWebAuth(null, win);
          return null;
        }
        if (!response.ok) return stored;
        const user = await replyJson(response);
        if (!user.ok) return stored;
        const session = { token: stored?.token ?? 'cookie', user: user.value };
        storeWebAuth(session, win);
        return session;
      } catch {
        return stored;
      }
    },
    logoutWebSession: async () => {
      const win = getWindow();
      const headers = { Accept: 'application/json', ...authHeadersOf(readWebAuth(win)) };
      storeWebAuth(null, win);
      try {
        await fetch(`${base()}/api/v1/auth/logout`, { method: 'POST', credentials: 'same-origin', headers });
      } catch {
        // signed out here either way
      }
    },
  });

  // ---- community guides, on the product's own site whatever the base ----
  const guides = { origin: PRODUCT_WEB_ORIGIN, fallback: 'Failed ({})' };
  const plainGuides = { ...guides, readError: false };
  Object.assign(api, {
    listCommunityGuides: ({ flavor, faction, q, sort, limit } = {}) =>
      requestJson(
        'GET',
        `/api/v1/guides${queryString([['flavor', flavor, 'filter'], ['faction', faction, 'filter'], ['q', q], ['sort', sort], ['limit', limit]])}`,
        null,
        plainGuides,
      ),
    getCommunityGuide: (guideId) => requestJson('GET', `/api/v1/guides/${pathId(guideId)}`, null, plainGuides),
    createCommunityGuide: (guide) => requestJson('POST', '/api/v1/guides', guide, guides),
    updateCommunityGuide: (guideId, guide) => requestJson('PUT', `/api/v1/guides/${pathId(guideId)}`, guide, guides),
    deleteCommunityGuide: async (guideId) => {
      const parsed = await request('DELETE', `/api/v1/guides/${pathId(guideId)}`, null, guides);
      return parsed.ok ? parsed.value : { ok: true };
    },
    listPendingGuides: () => requestJson('GET', '/api/v1/guides/pending', null, guides),
    reviewCommunityGuide: (guideId, review) =>
      requestJson('POST', `/api/v1/guides/${pathId(guideId)}/review`, review, guides),
    listGuidesForEntity: async (kind, id, flavor) => {
      try {
        return await requestJson(
          'GET',
          `/api/v1/db/guides-for${queryString([['kind', kind], ['id', id], ['flavor', FOREVER(flavor)]])}`,
          null,
          guides,
        );
      } catch {
        return { guides: [] };
      }
    },
  });

  // ---- addresses ----
  const code = (value) => encodeURIComponent(String(value ?? '').trim());
  Object.assign(api, {
    getNewsRssUrl: (flavor = 'forever', region = 'us') => {
      const part = (value) => encodeURIComponent(String(value ?? '').trim().toLowerCase());
      return `${siteOrigin(getWindow())}/${part(flavor)}/rss.xml?region=${part(region)}`;
    },
    getRawLogDownloadUrl: (reportCode) => `${base()}/api/v1/logs/reports/${code(reportCode)}/raw`,
    getCloudWtfBackupDownloadUrl: (backupId) => `${base()}/api/v1/wtf-backups/${code(backupId)}/download`,
    getWebReportUrl: (reportCode, fightId, flavor) => {
      const origin = serverBaseOverride() || siteOrigin(getWindow());
      const slug = given(flavor) ? `/${siteFlavorSlug(flavor)}` : '';
      const fight = given(fightId) ? `/${code(fightId)}` : '';
      return `${origin}${slug}/logs/report/${code(reportCode)}${fight}`;
    },
    getWebBnetSignInUrl: (returnPath = '/') => {
      const origin = serverBaseOverride() || (desktop() ? PRODUCT_WEB_ORIGIN : '');
      return `${origin}/api/v1/auth/bnet/authorize?return_to=${encodeURIComponent(safeReturnPath(returnPath))}`;
    },
    openExternalUrl: async (url) => {
      if (desktop()) return open(url);
      getWindow()?.open?.(url, '_blank', 'noopener,noreferrer');
      return null;
    },
  });

  return api;
}

export const serverApi = createServerApi();

// ---------------------------------------------------------------------------------------
// The error humaniser: the sentence a screen shows for a failure.

const CONNECTION = 'Could not connect right now. Check your internet connection and try again.';
const PERMISSION = "Corvanthe doesn't have permission to write to that WoW folder.";
const LOCKED = 'A file is currently locked by World of Warcraft. Try again after closing WoW.';
const GENERIC = 'Something went wrong. Please try again.';

// Each list holds the words of several platforms' network stacks; the program's own HTTP
// client (libcurl) says "Could not resolve host: X" and "Failed to connect to X port N after
// T ms: Couldn't connect to server".
const HUMANISED = [
  [
    [
      'dns error',
      'failed to lookup address',
      'network',
      'connect error',
      'timed out',
      'could not resolve host',
      "couldn't resolve host",
      'could not resolve proxy',
      'failed to connect to',
      "couldn't connect to server",
      'connection refused',
      // a connection dropped before the answer (libcurl)
      'empty reply from server',
      'connection reset',
      'recv failure',
      // WebKit's own words for a fetch that reached no server
      'load failed',
    ],
    CONNECTION,
  ],
  [['os error 13', 'permission denied', 'access is denied'], PERMISSION],
  [['os error 32', 'sharing violation', 'being used by another process'], LOCKED],
];

export function humanizeError(error) {
  const raw = error === null || error === undefined ? '' : String(error);
  const text = raw.replace(/^error:\s*/i, '').trim();
  if (!text) return GENERIC;
  // A web service's failure already comes in its one sentence, whatever words its own text
  // holds ("upstream request timed out" is no network failure of ours).
  if (serviceOutcome(text)) return text;
  const lower = text.toLowerCase();
  for (const [needles, sentence] of HUMANISED) {
    if (needles.some((needle) => lower.includes(needle))) return sentence;
  }
  return text;
}

// ---------------------------------------------------------------------------------------
// A failed web-service request is told in one of four sentences, made where its answer
// arrives: by the program's HTTP layer for the requests the program makes, by `directGet`
// for the page's own. Each names the service as the screens do.

const capitalised = (service) => {
  const name = String(service);
  return name.charAt(0).toUpperCase() + name.slice(1);
};
export const unreachableSentence = (service) =>
  `${capitalised(service)} could not be reached. Check your internet connection and try again.`;
export const timedOutSentence = (service) => `${capitalised(service)} did not answer in time. Try again.`;
export const unreadableSentence = (service) => `${capitalised(service)} sent an answer that could not be read.`;
export function errorAnswerSentence(service, status, reason) {
  const head = `${capitalised(service)} answered with an error (HTTP ${status})`;
  const text = typeof reason === 'string' ? reason.replace(/\s+/g, ' ').trim() : '';
  if (!text) return `${head}.`;
  return /[.!?]$/.test(text) ? `${head}: ${text}` : `${head}: ${text}.`;
}

// The parts of the web service as the screens name them, by path.
const SERVICE_NAMES = [
  ['/api/v1/db/', 'Corvanthe Codex'],
  ['/api/v1/armory/', 'the Corvanthe Armory'],
  ['/api/v1/logs/', 'Corvanthe Logs'],
  ['/api/v1/market', 'Corvanthe Market'],
  ['/api/v1/realms', 'Corvanthe Market'],
  ['/api/v1/packs', 'the Corvanthe community directory'],
  ['/api/v1/wtf-backups', 'Corvanthe Cloud Backups'],
];
export function serviceNameOf(path) {
  const text = String(path ?? '');
  return SERVICE_NAMES.find(([prefix]) => text.startsWith(prefix))?.[1] ?? 'the Corvanthe server';
}

// The body's own reason of an error answer: its `error` text, else its `message` text.
async function replyReason(response) {
  const body = await replyJson(response);
  const value = body.ok && body.value && typeof body.value === 'object' ? body.value : {};
  for (const key of ['error', 'message']) {
    if (typeof value[key] === 'string' && value[key].trim()) return value[key];
  }
  return undefined;
}

// The JSON of a fetch of the page's own (its promise of a response), or a failure in one of
// the four sentences, worded where the answer arrives.
export async function answerJson(pending, service) {
  let response;
  try {
    response = await pending;
  } catch {
    throw new Error(unreachableSentence(service));
  }
  if (!response.ok) throw new Error(errorAnswerSentence(service, response.status, await replyReason(response)));
  const parsed = await replyJson(response);
  if (!parsed.ok) throw new Error(unreadableSentence(service));
  return parsed.value;
}

// The four sentences' shapes, read back: the page's one marker of how a request met its
// service, so that nothing has to guess from a service's own words.
// An answer with a status comes first: it is the one sentence that carries a service's own
// text, which may end like one of the others.
const OUTCOMES = [
  [/^[^:]*? answered with an error \(HTTP (\d{3})\)(?:\.|: [^]*)$/, (found) => ({ reached: true, status: Number(found[1]) })],
  [/ could not be reached\. Check your internet connection and try again\.$/, () => ({ reached: false })],
  [/ did not answer in time\. Try again\.$/, () => ({ reached: false, timedOut: true })],
  [/ sent an answer that could not be read\.$/, () => ({ reached: true, unreadable: true })],
];

// How a request met its service: { reached: false } when no answer came (also for a time-out),
// { reached: true, status } for an answer outside 2xx, { reached: true, unreadable: true } for
// one that did not read, null when the failure is none of the four (the request was not made).
export function serviceOutcome(error) {
  const text = String(error?.message ?? error ?? '').trim();
  for (const [shape, outcome] of OUTCOMES) {
    const found = shape.exec(text);
    if (found) return outcome(found);
  }
  return null;
}

// Whether the program could not make a request at all (a path or an argument it refused, a
// command it does not have): the one failure a read of the page itself may stand in for.
export const requestNotMade = (error) => serviceOutcome(error) === null;

// Whether a failure is the service's rather than the thing asked for: no answer at all, or
// an answer outside 2xx other than "not found".
export function isServiceFailure(error) {
  const met = serviceOutcome(error);
  return Boolean(met) && met.status !== 404;
}

// The one sentence every screen shows for a failed read or write of a web service: the
// sentence the failure came with (worded where the answer arrived) as it is; a failure that
// is not a service's (a local one) is told as `humanizeError` tells it. `service` names the
// service for a fetch that met no server at all (WebKit's own TypeError).
export function failureSentence(error, service = 'the service') {
  const raw = error === null || error === undefined ? '' : String(error?.message ?? error);
  const text = raw.replace(/^error:\s*/i, '').trim();
  if (serviceOutcome(text)) return text;
  if (error instanceof TypeError) return unreachableSentence(service);
  return humanizeError(text);
}
