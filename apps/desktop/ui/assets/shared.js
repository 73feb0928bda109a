// Small pieces every screen shares: count words, the parallel runner, the installed-add-on
// test, the client order and a few text helpers. No DOM here, so they run under node too.

// "1 addon", "12 addons"; the number with the interface's digit grouping.
export function countWords(count, word = 'addon', plural = `${word}s`) {
  const n = Number(count) || 0;
  return `${n.toLocaleString()} ${n === 1 ? word : plural}`;
}

// "Today", "1d ago", "3d ago", "2mo ago", "1y ago" for an age in whole days.
export function daysAgoText(days) {
  if (days <= 0) return 'Today';
  if (days < 30) return `${days}d ago`;
  if (days < 365) return `${Math.floor(days / 30)}mo ago`;
  return `${Math.floor(days / 365)}y ago`;
}

// Runs `action` over `items` with min(limit, items.length) workers; each worker takes the
// next item in list order until none is left. Resolves once every worker has finished. An
// action that fails does not stop the others.
export async function runParallel(items, action, limit = 8) {
  const list = Array.from(items ?? []);
  let next = 0;
  const worker = async () => {
    while (next < list.length) {
      const index = next++;
      try {
        await action(list[index], index);
      } catch {
        // each action reports its own failures
      }
    }
  };
  const workers = Math.min(limit, list.length);
  await Promise.all(Array.from({ length: workers }, worker));
}

const lower = (value) => String(value ?? '').toLowerCase();

// Whether the installed list holds the add-on `externalId` of `provider`: same provider
// and external id, or a name or folder equal to the id's last "/" segment (any provider).
export function isAddonInstalled(rows, provider, externalId) {
  const id = lower(externalId);
  const last = id.split('/').pop();
  for (const row of rows ?? []) {
    if (!row) continue;
    if (row.provider === provider && row.externalId !== undefined && row.externalId !== null && lower(row.externalId) === id) {
      return true;
    }
    if (last && lower(row.name) === last) return true;
    if (last && (row.folders ?? []).some((folder) => lower(folder) === last)) return true;
  }
  return false;
}

// The display order of the clients: those named in `clientOrder` first in that order, the
// others after them by name; discovery's order when no order is kept.
export function orderClients(clients, clientOrder) {
  const list = Array.from(clients ?? []);
  if (!Array.isArray(clientOrder) || clientOrder.length === 0) return list;
  const rank = new Map();
  clientOrder.forEach((id, index) => {
    if (!rank.has(id)) rank.set(id, index);
  });
  const listed = list.filter((c) => rank.has(c.id)).sort((a, b) => rank.get(a.id) - rank.get(b.id));
  const others = list
    .filter((c) => !rank.has(c.id))
    .sort((a, b) => String(a.name ?? '').localeCompare(String(b.name ?? '')));
  return [...listed, ...others];
}

// The first two characters of a name, upper-cased: the picture of an add-on without one.
export function initials(name) {
  return Array.from(String(name ?? '')).slice(0, 2).join('').toUpperCase();
}

// An installed version for display: trimmed, without a trailing ".zip".
export function cleanVersion(version) {
  const text = String(version ?? '').trim();
  return text.toLowerCase().endsWith('.zip') ? text.slice(0, -4) : text;
}

// A version without blanks and without one leading "v" or "V".
export function bareVersion(version) {
  return String(version ?? '').trim().replace(/^[vV]/, '');
}

// Compares versions by their first three dot-separated numbers (leading "v" removed, a
// part that is not a number counts as 0): negative, zero or positive.
export function compareVersions(a, b) {
  const parts = (v) => {
    const bits = bareVersion(v).split('.');
    return [0, 1, 2].map((i) => {
      const n = Number.parseInt(bits[i] ?? '0', 10);
      return Number.isFinite(n) ? n : 0;
    });
  };
  const [x, y] = [parts(a), parts(b)];
  for (let i = 0; i < 3; i++) {
    if (x[i] !== y[i]) return x[i] - y[i];
  }
  return 0;
}

// The id the scan gives a tracked add-on's row ("CurseForge:1234"), which is also the
// program's default progress key of its install. Every install a view starts sends it as
// the progress key, so a My Addons row shows the bar of its add-on whoever started it.
const ROW_ID_NAMES = {
  curse_forge: 'CurseForge',
  wow_interface: 'WowInterface',
  tuk_ui: 'TukUi',
  git_hub: 'GitHub',
  local: 'Local',
};
export const addonRowId = (provider, externalId) => `${ROW_ID_NAMES[provider] ?? 'Local'}:${externalId}`;

// Copper as gold, silver and copper, zero parts left out ("12g 5s", "3s 20c", "45c"; "0c" for
// nothing): the one money format of every screen.
export function formatMoney(copper) {
  const c = Math.max(0, Math.round(Number(copper) || 0));
  const g = Math.floor(c / 10000);
  const s = Math.floor((c % 10000) / 100);
  const rest = c % 100;
  const parts = [];
  if (g) parts.push(`${g.toLocaleString('en-US')}g`);
  if (s) parts.push(`${s}s`);
  if (rest) parts.push(`${rest}c`);
  return parts.length ? parts.join(' ') : '0c';
}

// An install's progress belongs to its client: the key sent with an install names the client
// and the add-on's row, so another client's row of the same add-on shows no bar.
export function clientProgressKey(client, key) {
  return key === null || key === undefined ? null : `${client?.id ?? ''}\n${key}`;
}

// The progress rows of one client, by the keys its screens gave.
export function clientProgress(progress, client) {
  const prefix = `${client?.id ?? ''}\n`;
  const mine = {};
  for (const [key, row] of Object.entries(progress ?? {})) if (key.startsWith(prefix)) mine[key.slice(prefix.length)] = row;
  return mine;
}

// The game edition of a flavour, named as the client list names it; a PTR or a beta is the
// edition of its live client. Null for a flavour this program does not know.
const EDITIONS = {
  retail: 'Retail',
  retail_ptr: 'Retail',
  retail_beta: 'Retail',
  classic: 'Classic: Mists of Pandaria',
  classic_ptr: 'Classic: Mists of Pandaria',
  classic_era: 'Classic Era',
  classic_anniversary: 'Classic: Burning Crusade',
  forever: 'WoW Forever',
};
export const editionName = (flavor) => EDITIONS[flavor] ?? null;
