// The shell's state and everything it runs: start-up, the selection and the work that
// follows it, the five-minute update check, the hourly application update check, the
// clock, the focus re-read, cooldown notifications, the companion upgrade, the events and
// the install links. It touches no DOM: `onChange` hands the state to the renderer.
//
// `api` is the bridge's desktopApi. A command whose wrapper has not landed in the bridge
// yet is not called: the shell takes the empty answer given for it here instead.
import { PRODUCT_WEB_ORIGIN as WEB_ORIGIN, humanizeError as defaultHumanize } from '../bridge.js';
import { orderClients, runParallel, bareVersion } from '../shared.js';
import { createSignInFlow, openAction, signedOutText } from '../views/account/account-logic.js';
import {
  ADDONS_UPDATED_TITLE,
  APP_UPDATE_CHECK_MS,
  CLOCK_MS,
  CODEX_SYNC_DELAY_MS,
  FOCUS_GAP_MS,
  INSTALL_WORKERS,
  TOAST_MS,
  UPDATE_CHECK_MS,
  appUpdateNotification,
  applyProgress,
  applyingText,
  autoUpdatedText,
  codexUploadedText,
  companionAddon,
  companionIsCurrent,
  cooldownNotification,
  createCooldownTracker,
  repairCooldownData,
  companionInstallNotice,
  initialClientId,
  installRequest,
  installableUpdates,
  keepKnownStatus,
  linkInstalledText,
  marketUploadedText,
  pendingSignature,
  pendingUpdates,
  readWatchlist,
  writeWatchlist,
  marketExtraItems,
  readyCooldownCount,
  serverBaseOverride,
  signedInText,
  updatesReadyNotification,
  viewNeedsClient,
} from './logic.js';

const EMPTY = Symbol('empty');
// Written by the boot module when a bundle failed to mount (index.js).
const FAILED_BUNDLE_KEY = 'cv:otaMountFailed';

function defaultStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function createShell({
  api,
  server = {},
  timers = globalThis,
  now = () => Date.now(),
  onChange = () => {},
  // The clock tick's hook for the texts that show a time (live-time.js), with the time in ms.
  onClock = () => {},
  humanize = defaultHumanize,
  setServerBase = () => {},
  storage = defaultStorage(),
} = {}) {
  const state = {
    booted: false,
    clients: [],
    selectedClientId: '',
    settings: null,
    keyStatus: null,
    view: 'installed',
    viewOptions: {},
    installed: [],
    progress: {},
    status: '',
    error: '',
    busy: { scan: false, updateCheck: false, applyingUpdate: false },
    appVersion: '',
    catalog: [],
    machine: null,
    auth: null,
    cooldowns: null,
    market: null,
    // Why the last read of the market snapshot failed (null after one that answered).
    marketError: null,
    codex: null,
    backups: [],
    // Why the last listing of the selected client's snapshots failed (null after one that
    // answered); the rows listed before stay.
    backupsError: null,
    cloudBackups: [],
    // `totalBytes` of the last cloud listing, and whether one is on its way.
    cloudTotal: 0,
    cloudSyncing: false,
    // Why the last cloud listing failed (null after one that answered), and whether one has
    // answered since the sign-in: until then no count of the cloud is known.
    cloudError: null,
    cloudListed: false,
    healthIssues: [],
    savedVariables: [],
    clock: Math.floor(now() / 1000),
    offer: null,
    offerProgress: null,
    offerError: '',
    queuedLinks: [],
    armoryRoute: { page: 'hub' },
    // The Codex entry shown in detail ({ kind, id }), or null for the search.
    codexEntity: null,
    accountOpen: false,
    // The Battle.net sign-in under way: { pendingSignIn, signInStarting, authError }.
    signIn: null,
    hasBnetProfileScope: true,
    profileBannerDismissed: false,
    searchQuery: '',
    // The market view's watched item ids, kept in local storage.
    marketWatchlist: readWatchlist(storage),
  };

  let lastPendingSignature = '';
  let lastNotifiedAppVersion = '';
  const companionAttempts = new Set();
  const cooldowns = createCooldownTracker();
  let pendingSignIn = null;
  let tickRunning = false;
  let lastFocusAt = -Infinity;
  let statusTimer = null;
  let codexTimer = null;
  let selectionGeneration = 0;
  let companionGeneration = 0;
  let lastServerBase = null;
  const stops = [];

  const emit = () => onChange(state);

  // A wrapper that exists is called; one that does not answers `fallback` (or the empty answer).
  function call(name, fallback, ...args) {
    const fn = api?.[name];
    if (typeof fn !== 'function') return Promise.resolve(fallback === EMPTY ? null : fallback);
    try {
      return Promise.resolve(fn(...args));
    } catch (error) {
      return Promise.reject(error);
    }
  }
  const has = (name) => typeof api?.[name] === 'function';

  const selectedClient = () => state.clients.find((c) => c.id === state.selectedClientId) ?? null;

  // ---- armory route -----------------------------------------------------------------
  // The armory screen's mode ({ page, realm, name, code, seed, character, build }) and its
  // flavour (kept across modes until the sidebar opens the screen again).
  function setArmoryRoute(route, flavor) {
    const keep = flavor === undefined ? state.armoryRoute?.flavor : flavor;
    state.armoryRoute = { page: 'hub', ...route, ...(keep ? { flavor: keep } : {}) };
    emit();
  }

  // Opens the parses view's character lookup for one character ({ name, realm }), as the
  // armory's character screen asks.
  function openCharacterLogs(character) {
    const name = String(character?.name ?? '').trim();
    if (!name) return;
    openView('parses', { character: { name, realm: String(character?.realm ?? '').trim() } });
  }

  // Shows one Codex entry ({ kind, id }), or the search for null, and opens the Codex.
  function selectCodexEntity(entity) {
    const id = Number(entity?.id);
    state.codexEntity = entity && typeof entity.kind === 'string' && Number.isSafeInteger(id) ? { kind: entity.kind, id } : null;
    if (state.view !== 'codex') {
      state.view = 'codex';
      state.viewOptions = {};
    }
    emit();
  }

  // ---- toast ------------------------------------------------------------------------
  // An error is told in the interface's words; `worded` marks a text whose parts are told so
  // already (a run's outcome naming each failed add-on), which is shown as it is.
  function showStatus(text, isError = false, { worded = false } = {}) {
    if (isError) {
      state.error = text ? (worded ? String(text) : humanize(text)) : '';
      emit();
      return;
    }
    state.status = text ?? '';
    if (statusTimer !== null) timers.clearTimeout(statusTimer);
    statusTimer = text
      ? timers.setTimeout(() => {
          statusTimer = null;
          state.status = '';
          emit();
        }, TOAST_MS)
      : null;
    emit();
  }
  function clearError() {
    if (state.error) {
      state.error = '';
      emit();
    }
  }
  // Every action the user starts, in the shell or in a view, begins here: the error text of
  // an earlier one is cleared, so that the toast (which shows an error before a status) tells
  // what this one brings.
  function beginAction() {
    clearError();
  }
  function clearToast() {
    state.error = '';
    showStatus('');
  }

  function notify(note) {
    if (!note) return;
    call('sendDesktopNotification', null, note.title, note.body).catch(() => {});
  }

  // ---- settings ---------------------------------------------------------------------
  function keepSettings(settings) {
    state.settings = settings;
    const base = serverBaseOverride(settings?.marketServerUrl);
    if (base !== lastServerBase) {
      lastServerBase = base;
      setServerBase(base);
    }
  }
  async function reloadConfig() {
    const settings = await call('getConfig', null);
    if (settings) keepSettings(settings);
    emit();
    return settings;
  }
  async function saveSettings(settings) {
    await call('saveConfig', null, settings);
    keepSettings(settings);
    emit();
  }

  // ---- clients and selection ----------------------------------------------------------
  function setClients(list, { ordered = false } = {}) {
    state.clients = ordered ? Array.from(list ?? []) : orderClients(list, state.settings?.clientOrder);
    emit();
    companionUpgrade();
  }

  function selectClient(id, { save = true } = {}) {
    const changed = id !== state.selectedClientId;
    state.selectedClientId = id ?? '';
    if (save && state.settings) {
      const next = { ...state.settings, selectedClientId: id || null };
      saveSettings(next).catch(() => {});
    }
    if (changed) selectionChanged();
    else emit();
  }

  function selectionChanged() {
    const generation = ++selectionGeneration;
    const client = selectedClient();
    // A switch empties the list at once, so that no row of the old client acts on the new one.
    state.installed = [];
    if (codexTimer !== null) timers.clearTimeout(codexTimer);
    codexTimer = null;
    // Nor a snapshot of the old client, nor its failure.
    state.backups = [];
    state.backupsError = null;
    if (!client) {
      state.cloudBackups = state.auth?.loggedIn ? state.cloudBackups : [];
      state.healthIssues = [];
      state.savedVariables = [];
      state.cooldowns = null;
      state.market = null;
      state.marketError = null;
      state.codex = null;
      emit();
      return;
    }
    const current = () => generation === selectionGeneration;
    emit();

    call('scanInstalled', [], client, false).then(
      (list) => {
        if (current() && state.installed.length === 0 && Array.isArray(list)) {
          state.installed = list;
          emit();
        }
      },
      () => {},
    );
    fullRescan();
    refreshBackups(client, current);
    call('scanAddonHealth', [], client).then(
      (issues) => current() && ((state.healthIssues = issues ?? []), emit()),
      () => current() && ((state.healthIssues = []), emit()),
    );
    call('scanSavedVariables', [], client).then(
      (files) => current() && ((state.savedVariables = files ?? []), emit()),
      () => current() && ((state.savedVariables = []), emit()),
    );
    refreshCooldowns(client, current);
    refreshMarket(client, current);
    codexTimer = timers.setTimeout(() => {
      codexTimer = null;
      syncCodex(client);
    }, CODEX_SYNC_DELAY_MS);

    const queued = state.queuedLinks.splice(0);
    (async () => {
      for (const link of queued) await installFromLink(link, client);
    })();
  }

  // One listing of `client`'s snapshots, taken while `current()` holds: the rows, or the
  // failure beside the rows listed before.
  function listBackups(client, current) {
    return call('listWtfBackups', [], client).then(
      (rows) => current() && ((state.backups = rows ?? []), (state.backupsError = null), emit()),
      (error) => current() && ((state.backupsError = error ?? new Error('')), emit()),
    );
  }
  // The local snapshots of `client`; then, when signed in, the cloud copies (not awaited).
  function refreshBackups(client = selectedClient(), current = () => true) {
    if (!client) return Promise.resolve();
    return listBackups(client, current).then(() => {
      if (state.auth?.loggedIn) refreshCloudBackups();
    });
  }
  // Only the newest cloud listing is taken: an older one that answers later (a listing
  // started by the sign-in or the window's focus, or one from before a sign-out) never covers
  // the answer of the one the user pressed.
  let cloudListing = 0;
  function forgetCloudBackups() {
    cloudListing += 1;
    state.cloudSyncing = false;
    state.cloudBackups = [];
    state.cloudTotal = 0;
    state.cloudError = null;
    state.cloudListed = false;
  }
  // Every edition's cloud copies; the listing may relink local snapshots, so the selected
  // client's snapshots are listed again and taken while it is still the selected one. A
  // failed listing keeps the copies listed before, its failure beside them.
  async function refreshCloudBackups() {
    const mine = ++cloudListing;
    const newest = () => mine === cloudListing;
    if (!state.auth?.loggedIn) {
      forgetCloudBackups();
      emit();
      return;
    }
    state.cloudSyncing = true;
    emit();
    try {
      let reply;
      try {
        reply = await call('listCloudWtfBackups', null);
      } catch (error) {
        if (newest()) state.cloudError = error ?? new Error('');
        return;
      }
      if (!newest()) return;
      state.cloudBackups = reply?.backups ?? [];
      state.cloudTotal = Number(reply?.totalBytes) || 0;
      state.cloudError = null;
      state.cloudListed = true;
      emit();
      const client = selectedClient();
      if (client) await listBackups(client, () => newest() && selectedClient()?.id === client.id);
    } finally {
      if (newest()) {
        state.cloudSyncing = false;
        emit();
      }
    }
  }
  function sameClient(client) {
    return state.selectedClientId === client.id;
  }
  function refreshCooldowns(client = selectedClient(), current = () => sameClient(client)) {
    if (!client) return Promise.resolve();
    return call('readTradeskillCooldowns', null, client).then(
      (data) => {
        if (!current()) return;
        state.cooldowns = repairCooldownData(data ?? null, state.clock);
        checkCooldowns();
        emit();
      },
      () => {
        if (!current()) return;
        state.cooldowns = null;
        emit();
      },
    );
  }
  function marketRealm(client) {
    const realms = state.settings?.marketSelectedRealms;
    const realm = realms && typeof realms === 'object' ? realms[client.id] : undefined;
    return realm ?? undefined;
  }
  function refreshMarket(client = selectedClient(), current = () => sameClient(client)) {
    if (!client) return Promise.resolve();
    const extras = marketExtraItems(state.settings, state.marketWatchlist);
    return call('readMarketSnapshot', null, client, marketRealm(client), extras).then(
      (snapshot) => current() && ((state.market = snapshot ?? null), (state.marketError = null), emit()),
      (error) => current() && ((state.market = null), (state.marketError = error ?? new Error('')), emit()),
    );
  }
  // The market view's star: kept in local storage, and in memory when storage fails.
  function setMarketWatchlist(ids) {
    state.marketWatchlist = Array.from(ids ?? []);
    writeWatchlist(storage, state.marketWatchlist);
    emit();
  }
  function syncCodex(client) {
    const fn = server?.syncPassiveCodexFromClient;
    if (typeof fn !== 'function') return Promise.resolve();
    return Promise.resolve()
      .then(() => fn(client))
      .then(
        (summary) => {
          if (sameClient(client)) {
            state.codex = summary ?? null;
            emit();
          }
        },
        () => {},
      );
  }

  // ---- scans and installs -------------------------------------------------------------
  async function fullRescan() {
    const client = selectedClient();
    if (!client) return;
    state.busy.scan = true;
    state.error = '';
    emit();
    try {
      const list = await call('scanInstalled', [], client, true);
      if (sameClient(client)) state.installed = list ?? [];
    } catch (error) {
      if (sameClient(client)) state.error = humanize(error);
    } finally {
      state.busy.scan = false;
      emit();
    }
  }

  // The screens' own changes of the rows and the folder health of the selected client.
  function setInstalled(list) {
    state.installed = Array.from(list ?? []);
    emit();
  }
  async function rescanLocal() {
    const client = selectedClient();
    if (!client) return;
    try {
      const list = await call('scanInstalled', [], client, false);
      if (sameClient(client)) setInstalled(keepKnownStatus(state.installed, list));
    } catch (error) {
      if (sameClient(client)) showStatus(humanize(error), true);
    }
  }
  async function refreshHealth(client = selectedClient()) {
    if (!client) return [];
    let issues = [];
    try {
      issues = (await call('scanAddonHealth', [], client)) ?? [];
    } catch {
      issues = [];
    }
    if (sameClient(client)) {
      state.healthIssues = issues;
      emit();
    }
    return issues;
  }

  function installSet(client, addons) {
    return runParallel(
      addons,
      async (addon) => {
        const r = installRequest(client, addon);
        await call('installAddon', null, r.client, r.provider, r.externalId, r.fileId, r.progressKey);
      },
      INSTALL_WORKERS,
    );
  }

  // The shared body of the five-minute check and the background tick.
  async function runUpdateCheck({ background, gameRunning }) {
    const client = selectedClient();
    if (!client) return;
    if (background && !state.settings) return;
    let list;
    try {
      list = await call('scanInstalled', [], client, true);
    } catch {
      return;
    }
    if (!background) {
      if (!sameClient(client)) return;
      state.installed = list ?? [];
      emit();
      refreshCooldowns(client);
      refreshMarket(client);
    } else if (sameClient(client)) {
      state.installed = list ?? [];
      emit();
    }
    const pending = pendingUpdates(list);
    if (!pending.length) return;
    const installable = installableUpdates(pending);
    const auto = Boolean(state.settings?.autoUpdateInBackground) && installable.length > 0;
    let running = true;
    if (auto) {
      if (background) running = Boolean(gameRunning);
      else {
        try {
          running = Boolean(await call('isWowRunning', true));
        } catch {
          running = true;
        }
      }
    }
    if (auto && !running) {
      if (state.settings?.autoBackupWtf) {
        try {
          await call('createWtfBackup', null, client, 'auto-update');
        } catch {
          // the update goes on without the snapshot
        }
      }
      await installSet(client, installable);
      await fullRescan();
      const text = autoUpdatedText(installable.length, client.name, background);
      showStatus(text);
      notify({ title: ADDONS_UPDATED_TITLE, body: text });
      return;
    }
    const signature = pendingSignature(pending);
    if (signature !== lastPendingSignature) {
      lastPendingSignature = signature;
      notify(updatesReadyNotification(pending, client.name));
    }
  }

  async function fiveMinuteTick() {
    if (!selectedClient() || tickRunning) return;
    tickRunning = true;
    try {
      await runUpdateCheck({ background: false });
    } catch {
      // background work fails silently
    } finally {
      tickRunning = false;
    }
  }

  async function backgroundTick(gameRunning) {
    try {
      await runUpdateCheck({ background: true, gameRunning });
    } catch {
      // background work fails silently
    }
  }

  // ---- application updates -----------------------------------------------------------
  // The timers' check (`apply`) installs a bundle or a signed update at once; a check the
  // user asked for (the settings screen) puts any offer in the banner. A failed check
  // rejects: the timers drop it, the settings screen tells it.
  async function checkAppUpdate({ hourly = false, apply = false } = {}) {
    const offer = await call('checkAppUpdate', null);
    if (!offer) return null;
    let failedBundle = null;
    try {
      failedBundle = storage?.getItem(FAILED_BUNDLE_KEY) ?? null;
    } catch {
      failedBundle = null;
    }
    // A bundle that already failed to mount is offered in the banner, not installed again.
    const automatic =
      apply && (offer.kind === 'binary_ota' || (offer.kind === 'ota_ui' && offer.version !== failedBundle));
    if (automatic) {
      state.offer = offer;
      await applyUpdate(offer, { automatic: true });
    } else {
      state.offer = offer;
      state.offerError = '';
      emit();
      if (hourly && offer.kind === 'fallback' && offer.version !== lastNotifiedAppVersion) {
        lastNotifiedAppVersion = offer.version;
        notify(appUpdateNotification(offer.version));
      }
    }
    return offer;
  }

  async function applyUpdate(offer = state.offer, { automatic = false } = {}) {
    if (!offer || state.busy.applyingUpdate) return;
    state.busy.applyingUpdate = true;
    state.offerProgress = null;
    state.offerError = '';
    if (offer.kind !== 'fallback') showStatus(applyingText(offer));
    emit();
    try {
      await call('installAppUpdate', null, offer, (percent) => {
        state.offerProgress = percent;
        emit();
      });
      if (offer.kind === 'fallback') {
        state.busy.applyingUpdate = false;
        emit();
      }
    } catch (error) {
      state.busy.applyingUpdate = false;
      state.offer = offer;
      if (!automatic) state.offerError = String(error?.message ?? error);
      emit();
    }
  }

  // ---- cooldowns, clock and focus -----------------------------------------------------
  function checkCooldowns() {
    const client = selectedClient();
    if (!client || !state.cooldowns?.characters?.length) return;
    notify(cooldownNotification(cooldowns.observe(client.id, state.cooldowns, state.clock)));
  }

  // The frame redraws only when what it draws from the clock (the count of ready cooldowns)
  // changed; texts that show a time are refreshed in place through `onClock`.
  function tickClock() {
    const ready = readyCooldownCount(state.cooldowns, state.clock);
    state.clock = Math.floor(now() / 1000);
    checkCooldowns();
    if (readyCooldownCount(state.cooldowns, state.clock) !== ready) emit();
    onClock(now());
  }

  function onFocus() {
    const client = selectedClient();
    if (!client) return;
    const at = now();
    if (at - lastFocusAt < FOCUS_GAP_MS) return;
    lastFocusAt = at;
    refreshCooldowns(client);
    refreshMarket(client);
    call('checkMarketAutoSync', null, client, undefined).catch(() => {});
    syncCodex(client);
  }

  // ---- companion upgrade --------------------------------------------------------------
  async function companionUpgrade() {
    const generation = ++companionGeneration;
    // The version "get_app_version" answered: the one the install writes into the suite.
    const version = bareVersion(state.appVersion);
    if (!version || !state.clients.length || !has('installCompanionAddon')) return;
    for (const client of state.clients.slice()) {
      if (generation !== companionGeneration) return;
      const attempt = `${client.id}:${version}`;
      if (companionAttempts.has(attempt)) continue;
      companionAttempts.add(attempt);
      try {
        const list = await call('scanInstalled', [], client, false);
        const own = companionAddon(list);
        if (!own || companionIsCurrent(own, version)) continue;
        await call('installCompanionAddon', null, client);
        if (sameClient(client)) {
          showStatus(`Auto-updated Corvanthe Companion to v${version} in ${client.name}.`);
          refreshCooldowns(client);
          call('scanInstalled', [], client, false).then(
            (rows) => sameClient(client) && ((state.installed = keepKnownStatus(state.installed, rows)), emit()),
            () => {},
          );
        }
      } catch {
        companionAttempts.delete(attempt);
      }
    }
  }

  // ---- companion install --------------------------------------------------------------
  // Installs the companion suite into `client`; answers whether it succeeded. The failure
  // goes to the error line.
  async function installCompanion(client = selectedClient()) {
    if (!client || !has('installCompanionAddon')) return false;
    state.companionInstalling = true;
    beginAction();
    emit();
    try {
      await call('installCompanionAddon', null, client);
      let rows = null;
      await Promise.all([
        refreshCooldowns(client),
        call('scanInstalled', [], client, false).then(
          (scanned) => {
            rows = scanned ?? [];
            if (sameClient(client)) {
              state.installed = keepKnownStatus(state.installed, rows);
              emit();
            }
          },
          () => {},
        ),
      ]);
      // Said once the suite on disk is known: the carried copy or a newer download.
      showStatus(companionInstallNotice(client.name, rows, state.appVersion));
      return true;
    } catch (error) {
      showStatus(humanize(error), true);
      return false;
    } finally {
      state.companionInstalling = false;
      emit();
    }
  }

  // ---- install links ------------------------------------------------------------------
  async function installFromLink(link, client = selectedClient()) {
    if (!client) {
      state.queuedLinks.push(link);
      emit();
      return;
    }
    showStatus('Installing addon from CurseForge link...');
    beginAction();
    try {
      const addon = await call('installAddon', null, client, 'curse_forge', link.addonId, link.fileId ?? null, null);
      showStatus(linkInstalledText(addon, client.name));
      await fullRescan();
    } catch (error) {
      showStatus(humanize(error), true);
    }
  }

  // ---- sign-in ------------------------------------------------------------------------
  const openExternal = (url) => call('openExternal', null, url);
  // A page the user asked for, in the browser through the bridge's opener; a failure is told
  // as an error (never a silent nothing).
  function openPage(url) {
    return Promise.resolve()
      .then(() => openExternal(url))
      .catch((error) => showStatus(String(error?.message ?? error), true));
  }
  const signIn = createSignInFlow({
    api: new Proxy({}, { get: (_, name) => (...args) => call(name, null, ...args) }),
    humanize: (error) => humanize(error),
    openExternal,
    onSignedIn: (status) => onAuth(status),
    onChange: () => emit(),
    timers,
  });
  state.signIn = signIn.state;

  // Whether the signed-in account granted the game-profile scope, from the armory's list of
  // the user's characters.
  let scopeUserId = null;
  function checkProfileScope(status) {
    const fn = server?.getMyArmoryCharacters;
    if (!status?.loggedIn || typeof fn !== 'function') return;
    scopeUserId = status.user?.id ?? null;
    Promise.resolve()
      .then(() => fn())
      .then(
        (answer) => {
          if (typeof answer?.hasBnetProfileScope === 'boolean') {
            state.hasBnetProfileScope = answer.hasBnetProfileScope;
            emit();
          }
        },
        () => {},
      );
  }
  function keepAuth(status) {
    const was = state.auth;
    state.auth = status ?? null;
    if (!state.auth?.loggedIn) {
      state.hasBnetProfileScope = true;
      state.profileBannerDismissed = false;
      scopeUserId = null;
    } else if (!was?.loggedIn || (state.auth.user?.id ?? null) !== scopeUserId) {
      checkProfileScope(state.auth);
    }
  }

  function onAuth(status) {
    if (!status?.loggedIn) {
      keepAuth(status);
      emit();
      return;
    }
    keepAuth(status);
    signIn.signedIn();
    const action = pendingSignIn;
    pendingSignIn = null;
    state.accountOpen = false;
    emit();
    (async () => {
      try {
        await reloadConfig();
      } catch {
        // keep the copy we have
      }
      const targets = state.clients.length ? state.clients : selectedClient() ? [selectedClient()] : [];
      for (const client of targets) {
        call('checkMarketAutoSync', null, client, undefined).catch(() => {});
        syncCodex(client);
      }
      refreshCloudBackups();
      showStatus(signedInText(status));
      if (typeof action === 'function') {
        try {
          await action();
        } catch {
          // the action reports its own failure
        }
      }
    })();
  }

  // Opens the account dialog; `action` runs once after the next successful sign-in.
  function requestSignIn(action) {
    if (action) pendingSignIn = action;
    state.accountOpen = true;
    signIn.clearError();
    if (openAction(state.auth, signIn.state) === 'start') {
      signIn.start();
    } else {
      call('getCorvantheAuthStatus', null, false).then(
        (status) => {
          if (status) keepAuth(status);
          emit();
        },
        () => {},
      );
    }
    emit();
  }
  // ✕, the backdrop and "Cancel" cancel a sign-in under way; Escape (`cancel` false) only
  // forgets it, so a sign-in finished in the browser later still arrives.
  function closeAccount({ cancel = true } = {}) {
    state.accountOpen = false;
    if (cancel) signIn.cancel();
    else signIn.dismiss();
    emit();
  }
  // The profile banner's button: a new sign-in without the dialog.
  function authorizeProfile() {
    if (signIn.state.signInStarting) return;
    signIn.clearError();
    signIn.start();
  }
  function dismissProfileBanner() {
    state.profileBannerDismissed = true;
    emit();
  }
  async function signOut() {
    beginAction();
    if (signIn.state.authError) signIn.clearError();
    try {
      const status = await call('logoutCorvantheAccount', null);
      keepAuth(status);
      signIn.stop();
      forgetCloudBackups();
      try {
        await reloadConfig();
      } catch {
        // keep the copy we have
      }
      showStatus(signedOutText);
    } catch (error) {
      // Asked from the account dialog: its error line says it, inside the dialog.
      if (state.accountOpen) signIn.fail(humanize(error));
      else showStatus(humanize(error), true);
    }
  }
  async function openWebApp() {
    let url;
    try {
      url = await call('getAuthenticatedWebUrl', null, '/');
    } catch {
      url = null;
    }
    if (!url) url = state.auth?.serverUrl || WEB_ORIGIN;
    openExternal(url).catch(() => {});
  }

  // ---- start-up -----------------------------------------------------------------------
  async function start() {
    const settled = await Promise.allSettled([
      call('getConfig', null),
      call('getApiKeyStatus', null),
      call('discoverClients', []),
      call('getAppVersion', ''),
      call('getMarketCatalog', []).catch(() => []),
      call('getMachineInfo', null).catch(() => null),
    ]);
    const [config, keyStatus, clients, version, catalog, machine] = settled;
    state.catalog = catalog.value ?? [];
    state.machine = machine.value ?? null;
    const failed = [config, keyStatus, clients, version].find((r) => r.status === 'rejected');
    if (failed) {
      state.error = humanize(failed.reason);
    } else {
      state.appVersion = version.value ?? '';
      keepSettings(config.value);
      state.keyStatus = keyStatus.value;
      state.clients = orderClients(clients.value ?? [], state.settings?.clientOrder);
      call('getCorvantheAuthStatus', null, true).then(
        (status) => {
          keepAuth(status);
          if (status?.loggedIn) refreshCloudBackups();
          emit();
        },
        () => {},
      );
      state.booted = true;
      const id = initialClientId(state.clients, state.settings);
      if (id) selectClient(id, { save: false });
      companionUpgrade();
    }
    state.booted = true;
    emit();
    checkAppUpdate({ apply: true }).catch(() => {});
    return {
      config: config.status === 'fulfilled' ? 'ok' : String(config.reason),
      catalog: catalog.status === 'fulfilled' ? state.catalog.length : String(catalog.reason),
    };
  }

  async function listen() {
    const subscribe = (name, handler) => {
      if (has(name)) stops.push(call(name, null, handler));
    };
    subscribe('subscribeDeeplinks', (link) => installFromLink(link));
    subscribe('onTrayCheckUpdates', () => {
      if (!selectedClient()) return;
      openView('installed');
      fullRescan();
    });
    subscribe('onAddonProgress', (payload) => {
      state.progress = applyProgress(state.progress, payload);
      emit();
    });
    subscribe('onBackgroundUpdateTick', (payload) => backgroundTick(payload));
    subscribe('onMarketAutoUploaded', (payload) => {
      if (!payload?.uploaded) return;
      const client = selectedClient();
      if (client && payload.clientId === client.id) refreshMarket(client);
      showStatus(marketUploadedText(payload));
    });
    subscribe('onCodexAutoUploaded', (payload) => {
      const client = selectedClient();
      if (!payload?.clientId || (client && payload.clientId === client.id)) {
        state.codex = payload;
        emit();
      }
      const text = codexUploadedText(payload);
      if (text) showStatus(text);
    });
    subscribe('subscribeCorvantheAuth', (status) => onAuth(status));
  }

  function startTimers() {
    const every = (ms, fn) => {
      const id = timers.setInterval(fn, ms);
      stops.push(Promise.resolve(() => timers.clearInterval(id)));
    };
    every(UPDATE_CHECK_MS, () => fiveMinuteTick());
    every(APP_UPDATE_CHECK_MS, () => checkAppUpdate({ hourly: true, apply: true }).catch(() => {}));
    every(CLOCK_MS, () => tickClock());
  }

  // ---- actions of the sidebar, the palette and the empty stage ------------------------
  function openSidebarItem(id) {
    const client = selectedClient();
    if (id === 'companion' && client) {
      refreshCooldowns(client);
      syncCodex(client);
    } else if (id === 'tradeskills' && client) {
      refreshCooldowns(client);
      refreshMarket(client);
    } else if (id === 'market' && client) {
      refreshMarket(client);
    } else if (id === 'armory') {
      state.armoryRoute = { page: 'hub' };
    } else if (id === 'backups' && client) {
      refreshBackups(client);
      refreshSavedVariables(client);
    }
    openView(id);
  }

  function refreshSavedVariables(client = selectedClient()) {
    if (!client) return Promise.resolve();
    return call('scanSavedVariables', [], client).then(
      (files) => sameClient(client) && ((state.savedVariables = files ?? []), emit()),
      () => sameClient(client) && ((state.savedVariables = []), emit()),
    );
  }

  // "Select WoW Folder": the folder chooser, then `addFolderPath` with its answer.
  async function addWowFolder() {
    beginAction();
    let path = null;
    try {
      path = await call('pickFolder', null);
    } catch {
      path = null;
    }
    if (!path) return;
    await addFolderPath(path);
  }
  // "add_custom_wow_path": a folder without a game client in it is refused there, with the
  // sentence that says so, and nothing is stored.
  async function addFolderPath(path) {
    try {
      const list = await call('addCustomPath', [], path);
      try {
        await reloadConfig();
      } catch {
        // the list still shows
      }
      setClients(list ?? []);
      if (!selectedClient() && state.clients.length) selectClient(state.clients[0].id);
      showStatus(`Added WoW folder: ${path}`);
    } catch (error) {
      showStatus(humanize(error), true);
    }
  }

  async function launchSelected() {
    const client = selectedClient();
    if (!client) return;
    beginAction();
    try {
      showStatus(String((await call('launchWowClient', '', client)) ?? ''));
    } catch (error) {
      showStatus(humanize(error), true);
    }
  }

  function runPaletteEntry(entry) {
    const run = entry?.run ?? {};
    const client = selectedClient();
    switch (run.kind) {
      case 'launch':
        return launchSelected();
      case 'updateAll':
        return openView('installed', { action: 'updateAll' });
      case 'checkUpdates':
        openView('installed');
        return fullRescan();
      case 'snapshot':
        return openView('backups', { action: 'snapshot' });
      case 'doctor':
        openView('installed');
        return call('scanAddonHealth', [], client).then(
          (issues) => {
            state.healthIssues = issues ?? [];
            openView('installed', { dialog: 'doctor' });
          },
          (error) => showStatus(humanize(error), true),
        );
      case 'clone':
        return openView('installed', { dialog: 'clone' });
      case 'share':
        return openView('installed', { dialog: 'share' });
      case 'installCompanion':
        return openView('companion', { action: 'install' });
      case 'account':
        return requestSignIn(null);
      case 'savedVariables':
        openView('backups', { tab: 'savedVariables' });
        return refreshSavedVariables(client);
      case 'select':
        return selectClient(run.clientId);
      case 'details':
        return openView('installed', {
          dialog: 'details',
          addon: run.addon,
          tab: run.addon?.status === 'update_available' ? 'changelog' : 'description',
        });
      case 'search':
        state.searchQuery = run.query;
        return openView('search', { query: run.query });
      case 'view':
        if (run.view === 'market' && client) refreshMarket(client);
        return openView(run.view);
      default:
        return undefined;
    }
  }

  // ---- views --------------------------------------------------------------------------
  function openView(view, options = {}) {
    state.view = view;
    state.viewOptions = options;
    emit();
  }

  function stop() {
    for (const pending of stops.splice(0)) {
      Promise.resolve(pending).then((unlisten) => typeof unlisten === 'function' && unlisten(), () => {});
    }
    if (statusTimer !== null) timers.clearTimeout(statusTimer);
    if (codexTimer !== null) timers.clearTimeout(codexTimer);
    signIn.stop();
  }

  // Sets the application version (for tests and for a re-read after an update).
  function setAppVersion(version) {
    state.appVersion = version ?? '';
    emit();
    companionUpgrade();
  }

  // The state with the selected client itself, as the palette and the badges read it.
  const snapshot = () => ({ ...state, selectedClient: selectedClient() });

  return {
    state,
    snapshot,
    start,
    listen,
    startTimers,
    stop,
    selectedClient,
    selectClient,
    setClients,
    openView,
    setArmoryRoute,
    openCharacterLogs,
    selectCodexEntity,
    showStatus,
    beginAction,
    clearToast,
    openPage,
    timers,
    reloadConfig,
    saveSettings,
    keepSettings,
    fullRescan,
    setInstalled,
    rescanLocal,
    refreshHealth,
    refreshCooldowns,
    refreshMarket,
    setMarketWatchlist,
    refreshBackups,
    refreshCloudBackups,
    syncCodex,
    installFromLink,
    fiveMinuteTick,
    backgroundTick,
    checkAppUpdate,
    applyUpdate,
    onFocus,
    tickClock,
    requestSignIn,
    closeAccount,
    signInFlow: signIn,
    authorizeProfile,
    dismissProfileBanner,
    signOut,
    openWebApp,
    setAppVersion,
    companionUpgrade,
    installCompanion,
    needsClient: viewNeedsClient,
    openSidebarItem,
    refreshSavedVariables,
    addWowFolder,
    addFolderPath,
    launchSelected,
    runPaletteEntry,
    emit,
  };
}
