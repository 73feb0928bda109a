// The rules of the companion and trade-skill screens: which modules count as installed, the
// queued Codex count and the spool texts, the "Sync Now" notice, relative ready times,
// class colours, cooldown profits and the trade-skill summary. Pure functions of their
// arguments.
import { formatMoney } from '../../shared.js';

export const CLASS_COLORS = {
  WARRIOR: '#C69B6D',
  PALADIN: '#F48CBA',
  HUNTER: '#AAD372',
  ROGUE: '#FFF468',
  PRIEST: '#FFFFFF',
  DEATHKNIGHT: '#C41E3A',
  SHAMAN: '#0070DD',
  MAGE: '#3FC7EB',
  WARLOCK: '#8788EE',
  MONK: '#00FF98',
  DRUID: '#FF7C0A',
  DEMONHUNTER: '#A330C9',
  EVOKER: '#33937F',
};

export function classColor(classFile) {
  return CLASS_COLORS[String(classFile ?? '').toUpperCase()] ?? '#e8c474';
}

// A module counts as installed when the suite is, and either no installed add-ons are
// known yet or some record holds the module's folder.
export function moduleInstalled(installed, suiteInstalled, folder) {
  if (!suiteInstalled) return false;
  const rows = installed ?? [];
  if (!rows.length) return true;
  const wanted = folder.toLowerCase();
  return rows.some((row) => (row?.folders ?? []).some((f) => String(f).toLowerCase() === wanted));
}

export function queuedCount(codex) {
  if (!codex) return 0;
  return ['pendingItems', 'pendingQuests', 'pendingNpcs', 'pendingObjects', 'pendingSpells']
    .map((key) => Number(codex[key]) || 0)
    .reduce((a, b) => a + b, 0);
}

function localDateTime(seconds) {
  return new Date(Number(seconds) * 1000).toLocaleString();
}

export function spoolPill(codex, signedIn) {
  const queued = queuedCount(codex);
  if (!signedIn) return { text: queued > 0 ? `${queued} Queued Locally` : 'Local Disk Mode', title: '' };
  let title;
  if (codex?.fileSha256) {
    title = `SavedVariables SHA-256 ${String(codex.fileSha256).slice(0, 10)}…`;
    if (codex.batchSha256) title += ` • Batch SHA-256 ${String(codex.batchSha256).slice(0, 10)}…`;
    if (codex.lastUploadedAt) title += ` • Last uploaded ${localDateTime(codex.lastUploadedAt)}`;
    title += ' • Checked automatically every 10 minutes';
  } else {
    title = 'Companion SavedVariables & entity contents are SHA-256 hashed and auto-uploaded every 10 minutes';
  }
  return { text: 'Auto-Sync (10m)', title };
}

export function signInLabel(codex) {
  const queued = queuedCount(codex);
  return queued > 0 ? `Sign in to Sync (${queued})` : 'Sign in with Battle.net';
}

export function syncNotice(status) {
  if (status?.requiresAuth) {
    const queued = queuedCount(status);
    return queued > 0
      ? `Harvested ${queued.toLocaleString()} Companion discoveries to local disk spool — sign in with Battle.net to sync them to Corvanthe Cloud.`
      : 'Synced local Companion SavedVariables on disk.';
  }
  const n = (key) => Number(status?.[key]) || 0;
  if (n('uploadedItems') > 0 || n('uploadedQuests') > 0 || n('uploadedNpcs') > 0 || n('uploadedDropSamples') > 0) {
    return `Synced Companion: uploaded ${n('uploadedItems')} items, ${n('uploadedQuests')} quests, ${n('uploadedNpcs')} NPCs & ${n('uploadedDropSamples')} drop samples!`;
  }
  return 'Companion local data & Cloud sync are up to date.';
}

// "Ready!", else the two largest units of the time left ("1d 2h", "1h 30m", "1m" at least).
export function relativeReady(readyAt, clock) {
  const left = Number(readyAt) - clock;
  if (left <= 0) return 'Ready!';
  const d = Math.floor(left / 86400);
  const h = Math.floor((left % 86400) / 3600);
  const m = Math.floor((left % 3600) / 60);
  if (d > 0) return `${d}d ${h}h`;
  if (h > 0) return `${h}h ${m}m`;
  return `${Math.max(1, m)}m`;
}

export const isReady = (cooldown, clock) => !(Number(cooldown?.readyAt) > clock);

export function cooldownProfit(profits, name) {
  const lower = String(name ?? '').toLowerCase();
  return (profits ?? []).find((row) => row?.matchKey && lower.includes(String(row.matchKey))) ?? null;
}

// Copper as gold, silver and copper, with a sign.
export function signedMoney(copper) {
  const value = Math.round(Number(copper) || 0);
  return `${value < 0 ? '-' : '+'}${formatMoney(Math.abs(value))}`;
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function tradeSkillSummary(data, clock) {
  const withCooldowns = (data?.characters ?? []).filter((c) => (c.cooldowns ?? []).length > 0);
  const all = withCooldowns.flatMap((c) => c.cooldowns);
  const ready = all.filter((c) => isReady(c, clock)).length;
  return `${ready} ready now • ${all.length - ready} cooling down across ${plural(withCooldowns.length, 'character')}`;
}

export function trackedLine(data, clock) {
  const characters = data?.characters ?? [];
  const ready = characters.flatMap((c) => c.cooldowns ?? []).filter((c) => isReady(c, clock)).length;
  let text = `Characters tracked: ${characters.length}`;
  if (ready > 0) text += ` • ${ready} cooldown${ready === 1 ? '' : 's'} ready now`;
  return text;
}

// One way of writing a moment on these screens: "Jan 1, 10:44 AM".
export function shortReadyDate(readyAt) {
  return new Date(Number(readyAt) * 1000).toLocaleString(undefined, {
    month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit',
  });
}

export function syncedText(lastSeen) {
  return Number(lastSeen) > 0 ? `Synced ${shortReadyDate(lastSeen)}` : 'Synced recently';
}

// The characters with cooldowns, the one whose next cooldown is ready soonest first (ties
// keep their order).
export function charactersBySoonest(characters) {
  const soonest = (c) => Math.min(...(c.cooldowns ?? []).map((cd) => Number(cd.readyAt) || 0));
  return (characters ?? [])
    .filter((c) => (c.cooldowns ?? []).length > 0)
    .map((c, i) => [soonest(c), i, c])
    .sort((a, b) => a[0] - b[0] || a[1] - b[1])
    .map(([, , c]) => c);
}
