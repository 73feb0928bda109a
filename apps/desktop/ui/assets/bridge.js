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
// its command on the desktop; until then it is fetched directly like any other.
export const SERVER_GET_COMMANDS = new Set([]);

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

export function webAuthHeaders(win = globalThis.window) {
  const session = readWebAuth(win);
  return session && session.token !== 'cookie' ? { Authorization: `Bearer ${session.token}` } : {};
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
  const text = encodeURIComponent(String(value));
  return text === '.' ? '%2E' : text === '..' ? '%2E%2E' : text;
};

export function createServerApi({
  invoke = invokeCommand,
  fetch = (...args) => globalThis.fetch(...args),
  window: getWindow = () => globalThis.window,
  getCommands = SERVER_GET_COMMANDS,
} = {}) {
  const inFlight = new Map();
  const desktop = () => isDesktop(getWindow());
  const base = () => serverBase(getWindow());

  async function directGet(path) {
    const response = await fetch(`${base()}${path}`, {
      method: 'GET',
      credentials: 'same-origin',
      headers: { Accept: 'application/json', ...webAuthHeaders(getWindow()) },
    });
    if (!response.ok) throw await replyError(response, 'HTTP {}');
    const parsed = await replyJson(response);
    if (!parsed.ok) throw new Error('Invalid server JSON');
    return parsed.value;
  }

  async function getServerJson(path) {
    if (desktop()) {
      const codex = path.startsWith('/api/v1/db/') || path.startsWith('/api/v1/armory/');
      if (codex && getCommands.has('codex_fetch_json')) {
        try {
          return await invoke('codex_fetch_json', { relPathAndQuery: path });
        } catch {
          // fetched directly below
        }
      } else if (path.startsWith('/api/v1/logs/') && getCommands.has('logs_fetch_json')) {
        return invoke('logs_fetch_json', { relPathAndQuery: path });
      }
    }
    if (!getWindow()) return directGet(path);
    const pending = inFlight.get(path);
    if (pending) return pending;
    const request = directGet(path).finally(() => inFlight.delete(path));
    inFlight.set(path, request);
    return request;
  }

  // A write in a browser: the same method, the JSON body when there is one.
  async function directWrite(method, path, body, fallback = 'HTTP {}') {
    const headers = { Accept: 'application/json', ...webAuthHeaders(getWindow()) };
    const init = { method, credentials: 'same-origin', headers };
    if (body !== null && body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    const response = await fetch(`${base()}${path}`, init);
    if (!response.ok) throw await replyError(response, fallback);
    return replyJson(response);
  }

  async function write(method, path, body = null, { fallback, emptyBody } = {}) {
    if (desktop()) return invoke('server_api_request', { method, relPathAndQuery: path, body });
    const parsed = await directWrite(method, path, body, fallback);
    if (parsed.ok) return parsed.value;
    if (emptyBody !== undefined) return emptyBody;
    throw new Error('Invalid server JSON');
  }

  return {
    getServerJson,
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
    saveArmoryBuild: async (build) => {
      if (desktop()) {
        try {
          return await invoke('server_api_request', {
            method: 'POST',
            relPathAndQuery: '/api/v1/armory/builds',
            body: build,
          });
        } catch {
          // sent directly below
        }
      }
      const parsed = await directWrite('POST', '/api/v1/armory/builds', build, 'Failed saving build (HTTP {})');
      if (!parsed.ok) throw new Error('Invalid server JSON');
      return parsed.value;
    },
    deleteArmoryBuild: (buildId) =>
      write('DELETE', `/api/v1/armory/builds/${pathId(buildId)}`, null, {
        fallback: 'Delete failed (HTTP {})',
        emptyBody: { ok: true },
      }),
  };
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
  const lower = text.toLowerCase();
  for (const [needles, sentence] of HUMANISED) {
    if (needles.some((needle) => lower.includes(needle))) return sentence;
  }
  return text;
}
