// The rules of the parses view that need no page: report codes typed into the search box,
// the report list's query, the toasts of uploads, archives and live logging, the fight a
// report opens on, the raw-events paging and the geometry of the timelines and the replay.

export const LIVE_INTERVAL_MS = 30_000;
export const LIST_DELAY_MS = 100;
export const RAW_DELAY_MS = 120;
export const RAW_PAGE = 150;

// "CV" and 10 to 16 hexadecimal digits, any case, is a report code to open (upper-cased).
export function reportCodeFromSearch(text) {
  const trimmed = String(text ?? '').trim();
  return /^CV[0-9a-f]{10,16}$/i.test(trimmed) ? trimmed.toUpperCase() : null;
}

// The report list's read; the bridge leaves out empty keys and a "public" scope.
export function reportListQuery({ flavor, search, scope, guildId }) {
  const q = String(search ?? '').trim();
  return {
    flavor,
    q: q || undefined,
    scope: scope || 'public',
    guildId: scope === 'guild' && guildId ? guildId : undefined,
    limit: 40,
  };
}

export function formatSize(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  if (n < 1024 ** 3) return `${(n / 1024 / 1024).toFixed(1)} MB`;
  return `${(n / 1024 ** 3).toFixed(2)} GB`;
}

export function formatDuration(ms) {
  const total = Math.max(0, Math.round((Number(ms) || 0) / 1000));
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

export function formatDate(unix) {
  const n = Number(unix);
  if (!n) return '—';
  const d = new Date(n * 1000);
  const two = (v) => String(v).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export function formatNumber(value) {
  const n = Number(value) || 0;
  if (Math.abs(n) >= 1e6) return `${(n / 1e6).toFixed(2)}M`;
  if (Math.abs(n) >= 1e4) return `${(n / 1e3).toFixed(1)}k`;
  return Math.round(n).toLocaleString('en-US');
}

// A guild as the menus show it: its name in angle brackets, its realm in brackets.
export const guildLabel = (guild) => `<${guild?.name ?? ''}>${guild?.realm ? ` [${guild.realm}]` : ''}`;

export function archiveToast(archive) {
  const size = formatSize(archive?.sizeBytes);
  return archive?.rotatedOriginal === true
    ? `Archived & rotated to CorvantheArchive/${archive.fileName} (${size})!`
    : `Archived to CorvantheArchive/${archive?.fileName} (${size})!`;
}

export function uploadToast(reply) {
  let text = `Cloud Report ${reply?.code} (${reply?.overview?.title ?? reply?.title ?? ''})`;
  if (reply?.merged === true) {
    text += ` — merged (+${reply.newFightsAdded ?? 0} new, ${reply.duplicateFightsSkipped ?? 0} dupes skipped)`;
  } else if (reply?.deduplicated === true) {
    text += ' — already uploaded (deduplicated)';
  }
  if (reply?.archivedLocalPath) {
    text += reply.rotatedActiveLog === true
      ? ' & rotated local log into CorvantheArchive (.txt.gz)'
      : ' & saved local .txt.gz archive';
  }
  return text;
}

// The log a rescan keeps selected: the same file while listed, else the newest, else none.
export function keptSelection(inventory, current) {
  const files = inventory?.files ?? [];
  if (current && files.some((file) => file.path === current)) return current;
  return files[0]?.path ?? null;
}

// What a live pass does with the file it found: null to upload, else why it stops.
export function livePassSkip({ force, file, lastSize }) {
  if (!file) return 'no file';
  const size = Number(file.sizeBytes) || 0;
  if (size === 0) return 'empty';
  if (!force && lastSize !== null && lastSize !== undefined && size <= lastSize) return 'unchanged';
  return null;
}

// The toast of a live pass, or null when it stays quiet.
export function liveToast(reply, force) {
  const added = Number(reply?.newFightsAdded) || 0;
  if (!force && added <= 0) return null;
  const total = reply?.overview?.fights?.length ?? 0;
  return `Live Log ${reply?.code}: +${added} new ${added === 1 ? 'fight' : 'fights'} (${total} total)`;
}

// One live-logging pass over `live` ({ on, code, lastSize, lastSyncAt, busy }). `inspect()`
// lists the client's logs, `upload(path, code)` sends one with merging. A pass while another
// runs does nothing; a failed pass keeps the code and the size, so the next one sends again.
// Answers { skipped, uploaded, toast, error, reply }.
export async function runLivePass(live, { force, selectedPath, inspect, upload, now = () => Date.now() }) {
  if (live.busy || !live.on) return { skipped: 'busy' };
  live.busy = true;
  try {
    const inventory = await inspect();
    const files = inventory?.files ?? [];
    const file = files.find((f) => f.path === selectedPath) ?? files[0] ?? null;
    const skipped = livePassSkip({ force, file, lastSize: live.lastSize });
    if (skipped) return { skipped, inventory };
    const reply = await upload(file.path, live.code);
    live.lastSize = Number(file.sizeBytes) || 0;
    if (typeof reply?.code === 'string' && reply.code) live.code = reply.code;
    live.lastSyncAt = now();
    return { uploaded: true, inventory, reply, toast: liveToast(reply, force) };
  } catch (error) {
    return { error: force ? String(error?.message ?? error) : null };
  } finally {
    live.busy = false;
  }
}

export const stopLiveToast = (code) =>
  code ? `Stopped Live Logging for ${code}. You can archive or rotate the local file now.` : 'Stopped Live Logging.';

// The fight a report opens on: the asked one when the report has it, else the first boss
// kill, else the first boss fight, else the first fight.
export function openFight(fights, wanted) {
  const list = fights ?? [];
  return (
    list.find((f) => wanted !== null && wanted !== undefined && f.fightId === wanted) ??
    list.find((f) => f.isBoss && f.kill) ??
    list.find((f) => f.isBoss) ??
    list[0] ??
    null
  );
}

// The fight an upload opens on: the first boss fight, else the first fight.
export const uploadedFight = (fights) => (fights ?? []).find((f) => f.isBoss) ?? (fights ?? [])[0] ?? null;

// The fights the list shows: boss fights only unless trash is asked for or there is none.
export function shownFights(fights, showTrash) {
  const list = fights ?? [];
  const bosses = list.filter((f) => f.isBoss);
  return showTrash || bosses.length === 0 ? list : bosses;
}

const SORT_KEY = { damage: 'damageDone', healing: 'healingDone', taken: 'damageTaken', casts: 'casts' };
export function sortedPlayers(players, tab) {
  const key = SORT_KEY[tab] ?? 'damageDone';
  return [...(players ?? [])].sort((a, b) => (Number(b[key]) || 0) - (Number(a[key]) || 0));
}

// The raw-events filter after a change: a change of anything but the page starts again at 0.
export function changeRawFilter(filter, change) {
  const next = { ...filter, ...change };
  if (!('offset' in change)) next.offset = 0;
  return next;
}

// A timeline as SVG polyline points over width × height (y grows downwards). `count` is the
// number of buckets the x axis spans and `peak` the value at the top (both default to the
// series' own), so several series can share one chart.
export function timelinePoints(values, width, height, { count, peak } = {}) {
  const list = (values ?? []).map((v) => Number(v) || 0);
  const top = peak ?? Math.max(0, ...list);
  const span = Math.max(1, (count ?? list.length) - 1);
  const y = (v) => (top > 0 ? height - (Math.min(v, top) / top) * height : height);
  const points = list.map((v, i) => `${round((i * width) / span)},${round(y(v))}`).join(' ');
  return { points, peak: top };
}

// A replay position inside the fight's bounds as a point on a width × height map; the map's
// y axis points up like the game's.
export function replayPoint(bounds, x, y, width, height) {
  const spanX = bounds.maxX - bounds.minX || 1;
  const spanY = bounds.maxY - bounds.minY || 1;
  return {
    x: round(((x - bounds.minX) / spanX) * width),
    y: round(height - ((y - bounds.minY) / spanY) * height),
  };
}

const round = (v) => Math.round(v * 10) / 10;

export function liveStatus(live, now = Date.now()) {
  if (live.busy) return 'Syncing…';
  if (live.lastSyncAt) {
    const d = new Date(live.lastSyncAt);
    const two = (v) => String(v).padStart(2, '0');
    void now;
    return `Synced ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())} · ${formatSize(live.lastSize)}`;
  }
  return 'Waiting for combat data…';
}

export function visibilityToast(visibility, guild) {
  return `Updated report visibility to ${visibility}.${guild ? ` (<${guild.name}>)` : ''}`;
}
