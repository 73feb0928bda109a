// The shell's rules as plain functions over plain data: pending updates and their
// notifications, cooldown readiness, the companion check, the palette, the badges and the
// status texts. The controller (controller.js) keeps the state and calls these.
import { bareVersion, cleanVersion, clientProgressKey, compareVersions, countWords } from '../shared.js';
import { mergeRows } from '../views/backups/backups-logic.js';
import { webServiceAddressProblem } from '../views/settings/settings-model.js';

export const TOAST_MS = 4500;
export const FOCUS_GAP_MS = 3000;
export const UPDATE_CHECK_MS = 300_000;
export const APP_UPDATE_CHECK_MS = 3_600_000;
export const CLOCK_MS = 30_000;
export const CODEX_SYNC_DELAY_MS = 1800;
export const INSTALL_WORKERS = 8;

export const COMPANION_FOLDERS = [
  'CorvantheCompanion',
  'CorvantheCompanion_Codex',
  'CorvantheCompanion_Guide',
  'CorvantheCompanion_Cooldowns',
  'CorvantheCompanion_Armory',
  'CorvantheCompanion_LootCouncil',
];

// Views in sidebar order; `client` marks the views that need a selected client, `tooltip`
// the item's hover text.
export const SIDEBAR_ITEMS = [
  { id: 'installed', label: 'Addons', client: true },
  {
    id: 'companion',
    label: 'Companion',
    client: true,
    tooltip: 'Corvanthe Companion in-game WoW addon suite: Codex Collector, Leveling Guide HUD, Character Telemetry & Tradeskill Cooldowns',
  },
  { id: 'tradeskills', label: 'Trade Skills', client: true },
  { id: 'market', label: 'Market', client: true },
  { id: 'parses', label: 'Parses', client: true },
  { id: 'guide', label: 'Guide', client: true },
  { id: 'codex', label: 'Codex', client: true },
  { id: 'armory', label: 'Armory', client: true },
];
export const FOOTER_ITEMS = [
  { id: 'backups', label: 'WTF Backups', client: true },
  { id: 'settings', label: 'Settings', client: false },
];

// The sidebar item lit for a view: Addons stands for search and packs too.
export function sidebarItemFor(view) {
  return view === 'search' || view === 'packs' ? 'installed' : view;
}

export function viewNeedsClient(view) {
  return view !== 'settings';
}

// ---------------------------------------------------------------------------------------
// Clients

export function initialClientId(clients, settings) {
  const list = clients ?? [];
  const has = (id) => id && list.some((c) => c.id === id);
  if (has(settings?.favoriteClientId)) return settings.favoriteClientId;
  if (has(settings?.selectedClientId)) return settings.selectedClientId;
  return list.length ? list[0].id : '';
}

// ---------------------------------------------------------------------------------------
// Pending updates

export function pendingUpdates(installed) {
  return (installed ?? []).filter(
    (a) => a && a.status === 'update_available' && !a.pinned && a.externalId !== undefined && a.externalId !== null && a.externalId !== '',
  );
}

export function installableUpdates(pending) {
  return (pending ?? []).filter((a) => !a.manualDownloadUrl);
}

export function pendingSignature(pending) {
  return (pending ?? [])
    .map((a) => `${a.id}:${a.latestVersion ?? ''}`)
    .sort()
    .join('|');
}

export function updatesReadyNotification(pending, clientName) {
  const n = pending.length;
  const names = pending.slice(0, 3).map((a) => a.name);
  const more = n > 3 ? ` +${n - 3} more` : '';
  return {
    title: `Corvanthe — ${n} ${n === 1 ? 'update' : 'updates'} ready`,
    body: `${names.join(', ')}${more} for ${clientName}`,
  };
}

export function autoUpdatedText(count, clientName, background = false) {
  return background
    ? `Updated ${countWords(count)} in the background for ${clientName}`
    : `Automatically updated ${countWords(count)} for ${clientName}`;
}

export const ADDONS_UPDATED_TITLE = 'Corvanthe — Addons Updated';

// The install request of one add-on of the set.
export function installRequest(client, addon) {
  return {
    client,
    provider: addon.provider,
    externalId: addon.externalId,
    fileId: addon.latestFileId ?? null,
    progressKey: clientProgressKey(client, addon.id),
  };
}

// ---------------------------------------------------------------------------------------
// Install links

export function linkInstalledText(addon, clientName) {
  const version = cleanVersion(addon?.installedVersion);
  return `Installed ${addon?.name ?? ''}${version ? ` (${version})` : ''} in ${clientName}`;
}

// ---------------------------------------------------------------------------------------
// Progress rows

export function applyProgress(rows, payload) {
  if (!payload || payload.key === undefined || payload.key === null) return rows;
  const next = { ...rows };
  if (payload.stage === 'done') delete next[payload.key];
  else next[payload.key] = payload;
  return next;
}

export function progressBar(row) {
  if (!row) return null;
  if (row.stage === 'extracting') return { percent: 100, label: 'Extracting...' };
  if (row.stage === 'browser_download') return { percent: 55, label: 'Finish download in browser...' };
  if (row.percent === undefined || row.percent === null) return { percent: 15, label: 'Downloading...' };
  return { percent: row.percent, label: `${row.percent}%` };
}

// ---------------------------------------------------------------------------------------
// Events with a status text

export function marketUploadedText(payload) {
  const realms = payload?.uploadedRealms ?? [];
  const where = realms.length ? ` for ${realms.join(', ')}` : '';
  return `Auto-uploaded market scan${where} (${countWords(payload?.totalAccepted ?? 0, 'item')})`;
}

export function codexUploadedText(payload) {
  const num = (v) => Number(v) || 0;
  const n =
    num(payload?.uploadedItems) +
    num(payload?.uploadedQuests) +
    num(payload?.uploadedNpcs) +
    num(payload?.uploadedObjects) +
    num(payload?.uploadedSpells);
  const drops = num(payload?.uploadedDropSamples);
  if (n <= 0 && drops <= 0) return null;
  const dropText = drops > 0 ? `, ${drops.toLocaleString()} drop samples` : '';
  return `Auto-uploaded Codex discoveries (${n.toLocaleString()} entities${dropText})`;
}

export function signedInText(status) {
  return `Signed in with Battle.net as ${status?.user?.battletag || 'Account'}`;
}

// ---------------------------------------------------------------------------------------
// Cooldown readiness. `observe` answers the cooldowns that became ready since the last pass
// and were not notified before; one that is ready when first seen is never notified.

export function createCooldownTracker() {
  const waiting = new Set();
  const notified = new Set();
  return {
    observe(clientId, data, clock) {
      const ready = [];
      for (const character of data?.characters ?? []) {
        for (const cooldown of character?.cooldowns ?? []) {
          const name = String(cooldown?.name ?? '');
          const key = `${clientId}:${character.account}:${character.key}:${name.trim().toLowerCase()}`;
          const eventKey = `${key}:${cooldown.readyAt}`;
          if (Number(cooldown.readyAt) > clock) {
            waiting.add(key);
          } else if (waiting.has(key)) {
            waiting.delete(key);
            if (!notified.has(eventKey)) {
              notified.add(eventKey);
              ready.push({ character: character.name, cooldown: name });
            }
          }
        }
      }
      return ready;
    },
  };
}

export function companionInstalledText(clientName) {
  return `Installed Corvanthe Companion suite in ${clientName} (Codex Collector, Leveling Guide HUD & Cooldowns). Type /reload or /cvc in-game.`;
}

// The install used the suite carried inside the program (no newer download could be had):
// the installed suite is not newer than the program.
export function companionCarriedText(clientName, version) {
  return `Installed the Corvanthe Companion suite carried inside Corvanthe (v${bareVersion(version)}) in ${clientName}; no newer download was available. Type /reload or /cvc in-game.`;
}

// What an install of the companion suite says once the add-ons are scanned again:
// `installed` the scanned add-ons, `appVersion` the program's.
export function companionInstallNotice(clientName, installed, appVersion) {
  const own = companionAddon(installed);
  const version = String(own?.installedVersion ?? '').trim();
  if (version && appVersion && compareVersions(version, appVersion) <= 0) return companionCarriedText(clientName, version);
  return companionInstalledText(clientName);
}

// The screens' own pass over "read_tradeskill_cooldowns": characters without a real name
// dropped, ready times repaired once more against their reference, cooldowns of one name
// merged (the later ready time) and ordered, and `hasData` recomputed. `clock` is the
// current Unix second.
const MAX_COOLDOWN = 1209600;
const WRAP_SECONDS = 4294967;
const LOOK_BACK = 7776000;

export function repairCooldownData(data, clock) {
  if (!data) return null;
  const characters = (data.characters ?? [])
    .filter((c) => {
      const name = String(c?.name ?? '').trim();
      return name !== '' && name.toLowerCase() !== 'unknown' && !String(c?.key ?? '').endsWith(' - Unknown');
    })
    .map((c) => {
      const merged = new Map();
      for (const cooldown of c.cooldowns ?? []) {
        const recordedAt = Number(cooldown.recordedAt) || 0;
        const lastSeen = Number(c.lastSeen) || 0;
        const reference = recordedAt > 0 ? recordedAt : lastSeen > 0 ? lastSeen : clock;
        let readyAt = Number(cooldown.readyAt) || 0;
        if (reference > 0 && readyAt > reference + MAX_COOLDOWN) {
          const candidate = readyAt - WRAP_SECONDS;
          readyAt = candidate >= reference - LOOK_BACK && candidate <= reference + MAX_COOLDOWN ? candidate : reference;
        }
        const repaired = { ...cooldown, readyAt };
        const key = String(cooldown.name ?? '').trim().toLowerCase();
        const held = merged.get(key);
        if (!held || repaired.readyAt > held.readyAt) merged.set(key, repaired);
      }
      const cooldowns = [...merged.values()].sort(
        (a, b) => a.readyAt - b.readyAt || String(a.name ?? '').localeCompare(String(b.name ?? '')),
      );
      return { ...c, cooldowns };
    });
  return { ...data, characters, hasData: characters.some((c) => c.cooldowns.length > 0) };
}

export function cooldownNotification(ready) {
  if (!ready.length) return null;
  const listed = ready.slice(0, 3).map((r) => `${r.character}'s ${r.cooldown}`);
  const more = ready.length > 3 ? ` +${ready.length - 3} more` : '';
  return { title: 'Corvanthe — Tradeskill Cooldown Ready!', body: `${listed.join(', ')}${more}` };
}

// ---------------------------------------------------------------------------------------
// Companion

const lowerText = (v) => String(v ?? '').toLowerCase();

export function companionAddon(installed) {
  return (installed ?? []).find((a) => (a?.folders ?? []).some((f) => lowerText(f) === 'corvanthecompanion')) ?? null;
}

// Current: not older than `version` and owning all six folders. An empty installed version
// is never older.
export function companionIsCurrent(addon, version) {
  if (!addon) return false;
  const owned = new Set((addon.folders ?? []).map(lowerText));
  if (!COMPANION_FOLDERS.every((f) => owned.has(f.toLowerCase()))) return false;
  const installedVersion = String(addon.installedVersion ?? '').trim();
  if (!installedVersion) return true;
  return compareVersions(installedVersion, version) >= 0;
}

// ---------------------------------------------------------------------------------------
// Badges

// The cooldowns whose `readyAt` is not after `clock`: all that the frame draws from the clock.
export function readyCooldownCount(cooldowns, clock) {
  const all = (cooldowns?.characters ?? []).flatMap((c) => c.cooldowns ?? []);
  return all.filter((c) => !(Number(c.readyAt) > clock)).length;
}

export function badges(state) {
  const installed = state.installed ?? [];
  const out = {};
  const updates = installed.filter((a) => a.status === 'update_available' && !a.pinned).length;
  out.installed = updates > 0 ? { text: String(updates), hot: true } : { text: String(installed.length), hot: false };

  if (state.selectedClient) {
    if (state.cooldowns?.companionInstalled) {
      const own = companionAddon(installed);
      const version = own && String(own.installedVersion ?? '').trim() ? bareVersion(own.installedVersion) : '';
      out.companion = { text: version ? `v${version}` : 'Active', hot: false };
    } else {
      out.companion = { text: 'Install', hot: true };
    }
  }
  if (state.cooldowns) {
    const all = (state.cooldowns.characters ?? []).flatMap((c) => c.cooldowns ?? []);
    const ready = readyCooldownCount(state.cooldowns, state.clock);
    out.tradeskills = ready > 0 ? { text: String(ready), hot: true } : { text: String(all.length), hot: false };
  }
  const buys = (state.market?.items ?? []).filter((i) => i.signal === 'buy').length;
  if (buys > 0) out.market = { text: String(buys), hot: true };
  const reports = (state.settings?.wclRecentReports ?? []).length;
  if (reports > 0) out.parses = { text: String(reports), hot: false };
  // The backups screen's rows: local snapshots with the cloud-only copies of the scope that
  // screen shows (the client's, or "All Cloud").
  const scope = state.backupsScope === 'all' ? 'all' : 'client';
  const backups = mergeRows(state.backups, state.auth?.loggedIn ? state.cloudBackups : [], state.selectedClient, scope).length;
  if (backups > 0) out.backups = { text: String(backups), hot: false };
  return out;
}

export function accountItem(auth) {
  if (auth?.loggedIn) {
    const tag = auth.user?.battletag || 'Account';
    return { text: tag, online: true, tooltip: `Signed in with Battle.net as ${tag}` };
  }
  return {
    text: 'Battle.net Sign In',
    online: false,
    tooltip: 'Sign in with Blizzard Battle.net to publish & sync community packs',
  };
}

// ---------------------------------------------------------------------------------------
// Command palette

export const PALETTE_LIMIT = 30;
export const PALETTE_PLACEHOLDER = 'Type a command, WoW client, or addon name...';

// Entries in display order; `run` names the action the controller carries out.
export function paletteEntries(state) {
  const entries = [];
  const client = state.selectedClient;
  const add = (label, group, run, extra = {}) => entries.push({ label, group, run, ...extra });
  if (client) {
    add(`Launch ${client.name}`, 'Action', { kind: 'launch' });
    const pending = (state.installed ?? []).filter((a) => a.status === 'update_available' && !a.pinned).length;
    if (pending > 0) add(`Update All (${pending} pending)`, 'Action', { kind: 'updateAll' });
    add('Check for Addon Updates', 'Action', { kind: 'checkUpdates' });
    add(`Create WTF Snapshot for ${client.name}`, 'Action', { kind: 'snapshot' });
    add('Run AddOn Folder Doctor', 'Action', { kind: 'doctor' });
    if ((state.clients ?? []).length > 1) add(`Clone Addon Setup into ${client.name}...`, 'Action', { kind: 'clone' });
    add('Open Corvanthe Companion Hub (Codex Collector, Guide HUD & Cooldowns)', 'Navigate', { kind: 'view', view: 'companion' });
    if (!state.cooldowns?.companionInstalled) {
      add(`Install Corvanthe Companion Addon (${client.name})`, 'Action', { kind: 'installCompanion' });
    }
    if (state.cooldowns) add('Open Trade Skills Cooldowns', 'Navigate', { kind: 'view', view: 'tradeskills' });
    add('Open Auction House Market Trends', 'Navigate', { kind: 'view', view: 'market' });
    add('Open Warcraft Logs Parses & Raid Coach', 'Navigate', { kind: 'view', view: 'parses' });
    add('Open Corvanthe Codex DB (Items, Quests, NPCs & Drop Rates)', 'Navigate', { kind: 'view', view: 'codex' });
    add('Open WoW Forever Leveling Guide & Companion Sync', 'Navigate', { kind: 'view', view: 'guide' });
    add('Share or Import Addon List', 'Action', { kind: 'share' });
  }
  add('Browse Addon Packs & Community Directory', 'Navigate', { kind: 'view', view: 'packs' });
  const tag = state.auth?.loggedIn ? state.auth.user?.battletag : null;
  add(tag ? `Battle.net Account (${tag})` : 'Sign in with Blizzard Battle.net', 'Account', { kind: 'account' });
  add('Open SavedVariables Bloat Inspector', 'Navigate', { kind: 'savedVariables' });
  add('Open Settings', 'Navigate', { kind: 'view', view: 'settings' });
  for (const other of state.clients ?? []) {
    if (client && other.id === client.id) continue;
    add(`Switch to ${other.name}`, 'Client', { kind: 'select', clientId: other.id }, { flavor: other.flavor });
  }
  for (const addon of state.installed ?? []) {
    if (!addon.externalId || addon.provider === 'local') continue;
    add(addon.name, 'Installed', { kind: 'details', addon });
  }
  return entries;
}

export function filterPalette(entries, query) {
  const q = String(query ?? '').trim().toLowerCase();
  const kept = q
    ? entries.filter((e) => e.label.toLowerCase().includes(q) || e.group.toLowerCase().includes(q))
    : entries.slice();
  if (q) {
    const text = String(query).trim();
    kept.push({ label: `Search Browse & Install for "${text}"`, group: 'Search', run: { kind: 'search', query: text } });
  }
  return kept.slice(0, PALETTE_LIMIT);
}

export function paletteShortcut(platform, userAgent) {
  return /mac|iphone|ipad/i.test(`${platform ?? ''} ${userAgent ?? ''}`) ? '⌘K' : 'Ctrl+K';
}

export function isPaletteKey(event) {
  return (event.ctrlKey || event.metaKey) && String(event.key ?? '').toLowerCase() === 'k';
}

// Arrow movement with wrap-around.
export function moveSelection(index, count, step) {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}

// ---------------------------------------------------------------------------------------
// Update banner

export function bannerModel(offer, { currentVersion, installing, percent, error } = {}) {
  if (!offer) return null;
  const button = installing
    ? percent === undefined || percent === null
      ? 'Updating...'
      : `Updating (${percent}%)...`
    : offer.kind === 'ota_ui'
      ? 'Apply Update'
      : offer.kind === 'binary_ota'
        ? 'Update & Relaunch'
        : 'Download Update';
  return {
    version: `v${offer.version}`,
    suffix: currentVersion ? ` (currently v${currentVersion})` : '',
    button,
    disabled: Boolean(installing),
    error: error ? `Could not install update: ${error}` : '',
  };
}

export function applyingText(offer) {
  return offer.kind === 'binary_ota'
    ? `Updating Corvanthe to v${offer.version} and restarting...`
    : `Applying Corvanthe v${offer.version}...`;
}

export function appUpdateNotification(version) {
  return { title: `Corvanthe v${version} available`, body: 'Open Corvanthe to download the new release.' };
}

// ---------------------------------------------------------------------------------------
// Local storage of the market view

export const WATCHLIST_KEY = 'cv:marketWatchlist';

export function readWatchlist(storage) {
  try {
    const parsed = JSON.parse(storage?.getItem(WATCHLIST_KEY) ?? 'null');
    return Array.isArray(parsed) ? parsed.filter((v) => typeof v === 'number' && Number.isFinite(v)) : [];
  } catch {
    return [];
  }
}

// Stores the watched ids; a storage failure leaves them in memory only.
export function writeWatchlist(storage, ids) {
  try {
    storage?.setItem(WATCHLIST_KEY, JSON.stringify(ids));
    return true;
  } catch {
    return false;
  }
}

// The extra items a market read sends: the extra staples, the items of every custom list,
// then each watched id not yet present, each id once.
export function marketExtraItems(settings, watchlist) {
  const out = [];
  const seen = new Set();
  const add = (item) => {
    const id = Number(item?.itemId);
    if (!Number.isInteger(id) || id <= 0 || seen.has(id)) return;
    seen.add(id);
    const entry = { itemId: id, name: String(item.name ?? '') };
    if (item.category != null) entry.category = String(item.category);
    out.push(entry);
  };
  for (const item of Array.isArray(settings?.extraStapleItems) ? settings.extraStapleItems : []) add(item);
  for (const list of Array.isArray(settings?.customMarketLists) ? settings.customMarketLists : []) {
    for (const item of Array.isArray(list?.items) ? list.items : []) add(item);
  }
  for (const id of Array.isArray(watchlist) ? watchlist : []) add({ itemId: id, name: '', category: 'Watchlist' });
  return out;
}

// The server API's base from the settings: trimmed, without trailing slashes; empty (the
// built-in one) for an address the settings may not hold.
export function serverBaseOverride(url) {
  if (webServiceAddressProblem(url)) return '';
  return String(url ?? '').trim().replace(/\/+$/, '');
}

// A local rescan (no remote check) knows no update status: each of its rows that the last
// list held with the same installed version keeps that row's known status and latest file,
// so an uninstall or a folder clean-up leaves the other add-ons' updates in place.
const REMOTE_FIELDS = ['latestVersion', 'latestFileId', 'manualDownloadUrl'];
export function keepKnownStatus(previous, scanned) {
  const before = new Map((previous ?? []).map((row) => [row.id, row]));
  return Array.from(scanned ?? []).map((row) => {
    const known = before.get(row.id);
    if (!known || row.status !== 'unknown' || known.installedVersion !== row.installedVersion) return row;
    if (known.status !== 'update_available' && known.status !== 'up_to_date') return row;
    const kept = { ...row, status: known.status };
    for (const field of REMOTE_FIELDS) {
      if (known[field] !== undefined && known[field] !== null && (kept[field] === undefined || kept[field] === null)) kept[field] = known[field];
    }
    return kept;
  });
}
