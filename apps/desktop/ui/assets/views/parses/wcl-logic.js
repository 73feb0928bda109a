import { CLASS_COLORS } from '../companion/companion-logic.js';

// What the Warcraft Logs tab computes from the commands' answers: colours, the connection
// pill, pull rows and filters, the scorecard's gap bar, and error texts.

export const PARSE_COLORS = [
  [100, '#e5cc80'],
  [99, '#e268a8'],
  [95, '#ff8000'],
  [75, '#a335ee'],
  [50, '#0070ff'],
  [25, '#1eff00'],
];

export function parseColor(percent) {
  if (percent === null || percent === undefined || !Number.isFinite(Number(percent))) return '#71717a';
  for (const [floor, color] of PARSE_COLORS) if (Number(percent) >= floor) return color;
  return '#9d9d9d';
}


export function classColor(name) {
  const key = String(name ?? '').replace(/\s+/g, '').toUpperCase();
  return CLASS_COLORS[key] ?? '#a5b4fc';
}

// The site word of a flavour's links (claim link, example texts).
export function linkSite(flavor) {
  switch (flavor) {
    case 'forever':
      return 'forever';
    case 'classic_anniversary':
      return 'fresh';
    case 'classic_era':
      return 'vanilla';
    case 'classic':
    case 'classic_ptr':
      return 'classic';
    default:
      return 'www';
  }
}

// The base of a flavour's site: the configured one of its site word in `bases` (the answer
// of "get_wcl_site_bases"), else the public site.
export function siteBase(flavor, bases = null) {
  const site = linkSite(flavor);
  const configured = bases && typeof bases === 'object' ? bases[site] : null;
  return typeof configured === 'string' && configured ? configured : `https://${site}.warcraftlogs.com`;
}

export const NO_STATUS = {
  configured: false,
  source: 'none',
  clientIdPreview: null,
  verified: false,
  limitPerHour: null,
  pointsSpentThisHour: null,
  pointsResetInSec: null,
  error: null,
};

export function failedStatus(error) {
  return { ...NO_STATUS, error: String(error?.message ?? error ?? '') };
}

export function isConnected(status) {
  return Boolean(status?.configured) && !status?.error;
}

export function pointsLeft(status) {
  if (status?.limitPerHour === null || status?.limitPerHour === undefined) return null;
  return Math.max(0, status.limitPerHour - Math.round(Number(status.pointsSpentThisHour ?? 0)));
}

// The header pill: its text and tooltip.
export function connectionPill(status) {
  if (!isConnected(status)) return { text: 'Setup Required', title: '', connected: false };
  const left = pointsLeft(status);
  const source = status.source === 'env' ? 'WCL_CLIENT_ID env var' : 'saved credentials';
  const used = Math.round(Number(status.pointsSpentThisHour ?? 0));
  return {
    text: left === null ? 'WCL Connected' : `WCL Connected • ${left}`,
    title: `Using ${source} • ${used} points used this hour`,
    connected: true,
  };
}

// A command failure as the red alert shows it.
export function errorText(error) {
  return String(error?.message ?? error ?? '').replace(/^\s*Error:\s*/, '');
}

export function formatDuration(seconds) {
  const total = Math.max(0, Math.round(Number(seconds) || 0));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

export function filterPulls(pulls, filter) {
  const list = Array.isArray(pulls) ? pulls : [];
  if (filter === 'kills') return list.filter((p) => p.kill);
  if (filter === 'wipes') return list.filter((p) => !p.kill);
  return list;
}

export function pullCounts(pulls) {
  const list = Array.isArray(pulls) ? pulls : [];
  const kills = list.filter((p) => p.kill).length;
  return { all: list.length, kills, wipes: list.length - kills };
}

// The pull to open first: the first kill, else the first pull.
export function firstExpandedPull(analysis) {
  const pulls = analysis?.pulls ?? [];
  return (pulls.find((p) => p.kill) ?? pulls[0])?.fightId ?? null;
}

// One pull row's texts.
export function pullRow(pull) {
  const outcome = pull.kill
    ? `Kill • ${formatDuration(pull.durationSec)}`
    : `Wipe${pull.bossPct === null || pull.bossPct === undefined ? '' : ` (${Number(pull.bossPct).toFixed(1)}%)`} • ${formatDuration(pull.durationSec)}`;
  const missing = pull.missingConsumables ?? [];
  const tags = [];
  if (pull.died) tags.push(`Died ${Math.round(pull.deathTimeSec ?? 0)}s • ${pull.deathAbility ?? 'Boss Mechanic'}`);
  tags.push(...missing.slice(0, 3));
  if (missing.length > 3) tags.push(`+${missing.length - 3} more missing`);
  tags.push(...(pull.pullNotes ?? []).filter((note) => !note.startsWith('Died ')).slice(0, 3));
  const target = pull.target90Dps;
  return {
    boss: pull.bossName,
    outcome,
    dps: `${Math.round(pull.dps)} (${pull.raidRank}/${pull.raidDpsCount})`,
    parse: pull.parsePercent === null || pull.parsePercent === undefined ? '—' : String(Math.round(pull.parsePercent)),
    parseColor: parseColor(pull.parsePercent),
    target: target === null || target === undefined ? '—' : String(Math.round(target)),
    targetGap: target !== null && target !== undefined && pull.dps < target ? `-${Math.round(target - pull.dps)}` : null,
    active: `${Number(pull.activePct).toFixed(1)}%`,
    activeWarn: pull.activePct < 90,
    misses: String(pull.missCount),
    missesWarn: pull.missCount > 0,
    tags,
  };
}

export function severityLabel(severity) {
  if (severity === 'high') return 'High Impact';
  if (severity === 'medium') return 'Medium Impact';
  return 'Strength';
}

// The scorecard's gap bar text, or the top-bracket note, or nothing.
export function gapText(boss) {
  if (boss.dpsToNextTier !== null && boss.dpsToNextTier !== undefined && boss.nextTierLabel) {
    return `+${Number(boss.dpsToNextTier).toFixed(1)} DPS needed for ${boss.nextTierLabel}`;
  }
  if (Number(boss.rankPercent) >= 99) return '99%+ Top Bracket Achieved';
  return null;
}
