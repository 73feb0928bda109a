// The market screen's rules without the page: prices as gold, silver and copper, the edits
// of the market lists kept in the settings, the rows each list shows, the summaries, the raid
// shopping list and the geometry of the candle chart.

import { formatMoney } from '../../shared.js';

export const STAPLE_CATEGORIES = ['Cooldowns & Mats', 'Herbs & Flasks', 'Consumables'];
export const WATCHLIST_CATEGORY = 'Watchlist';
export const SEARCH_LIMIT = 80;
export const SEARCH_DELAY_MS = 100;
export const NAME_LOOKUP_LIMIT = 30;
export const CHART_DAYS = [14, 30, 90];
export const DIP_PERCENT = -10;

export const SIGNAL_FILTERS = [
  { id: 'all', label: 'All Signals' },
  { id: 'buy', label: 'Buy Dips' },
  { id: 'sell', label: 'Sell Spikes' },
];
export const SORTS = [
  { id: 'dip', label: 'Sort: Biggest Dip' },
  { id: 'spike', label: 'Sort: Biggest Spike' },
  { id: 'price', label: 'Sort: Highest Price' },
  { id: 'qty', label: 'Sort: Most Posted' },
];

// Raid presets: item names (their ids come from the catalogue) and default quantities.
export const RAID_PRESETS = [
  {
    id: 'melee', label: 'Melee DPS', items: [
      ['Elixir of the Mongoose', 4], ['Juju Power', 4], ['Juju Might', 4], ['Winterfall Firewater', 4],
      ['Smoked Desert Dumplings', 5], ['Elemental Sharpening Stone', 2], ['Limited Invulnerability Potion', 3],
      ['Free Action Potion', 2], ['Greater Fire Protection Potion', 2], ['Greater Nature Protection Potion', 2],
      ['Greater Shadow Protection Potion', 2],
    ],
  },
  {
    id: 'caster', label: 'Caster DPS', items: [
      ['Flask of Supreme Power', 1], ['Greater Arcane Elixir', 4], ['Brilliant Wizard Oil', 1], ['Major Mana Potion', 10],
      ['Dark Rune', 5], ['Runn Tum Tuber Surprise', 5], ['Mageblood Potion', 2], ['Limited Invulnerability Potion', 2],
      ['Greater Fire Protection Potion', 2], ['Greater Shadow Protection Potion', 2],
    ],
  },
  {
    id: 'healer', label: 'Healer', items: [
      ['Flask of Distilled Wisdom', 1], ['Mageblood Potion', 4], ['Major Mana Potion', 15], ['Dark Rune', 8],
      ['Brilliant Mana Oil', 1], ['Nightfin Soup', 6], ['Greater Fire Protection Potion', 2],
      ['Greater Nature Protection Potion', 2], ['Greater Shadow Protection Potion', 2],
    ],
  },
  {
    id: 'tank', label: 'Tank', items: [
      ['Flask of the Titans', 1], ['Elixir of the Mongoose', 4], ['Elixir of Giants', 4], ['Winterfall Firewater', 4],
      ['Smoked Desert Dumplings', 5], ['Dense Sharpening Stone', 2], ['Major Healing Potion', 5],
      ['Limited Invulnerability Potion', 3], ['Greater Fire Protection Potion', 3], ['Greater Nature Protection Potion', 2],
      ['Greater Shadow Protection Potion', 2],
    ],
  },
];

// ---- texts ----------------------------------------------------------------------------

// Copper as "12g 5s", "3s 20c", "45c": the kit's one money writer.
export const formatCopper = formatMoney;

// The deviation as a signed percentage with one decimal; a dash when there is none.
export function signedPercent(pct) {
  if (pct === null || pct === undefined || !Number.isFinite(Number(pct))) return '—';
  // Rounded first, so that a deviation too small to show is "0.0%" and never "-0.0%".
  const raw = Number(pct);
  const value = (Math.sign(raw) * Math.round(Math.abs(raw) * 10)) / 10 || 0;
  return `${value > 0 ? '+' : ''}${value.toFixed(1)}%`;
}

export function countText(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

const SUBTITLES = {
  community: 'Community historic Auction House prices, cooldown profits & raid shopping for ',
  hybrid: 'Local + community Auction House prices, cooldown profits & raid shopping for ',
};

export function marketSubtitle(snapshot, clientName, formatTime) {
  const start = SUBTITLES[snapshot?.source] ?? 'Auction House price trends, cooldown profits & raid shopping for ';
  const at = Number(snapshot?.lastScannedAt);
  return `${start}${clientName ?? ''}${at > 0 ? ` • Updated ${formatTime(at)}` : ''}`;
}

export const realmLabel = (flavor) => (flavor === 'forever' ? 'Ruleset:' : 'Server:');

// The pill of the local scan: uploaded or still queued, with the scan's first ten digits.
export function uploadPill(snapshot, signedIn, formatTime) {
  if (!snapshot?.hasLocalScan) return null;
  const digest = String(snapshot.localScanSha256 ?? '').slice(0, 10);
  const at = Number(snapshot.lastAutoUploadedAt);
  const text = at > 0 ? `Uploaded ${formatTime(at)}` : signedIn ? 'Local scan queued for upload' : 'Local scan queued';
  return { text: digest ? `${text} • ${digest}` : text, kind: at > 0 ? 'ok' : 'gold' };
}

export const rowName = (row, resolved) => {
  const name = String(row?.name ?? '');
  if (name.startsWith('Item #') && resolved?.has(Number(row.itemId))) return resolved.get(Number(row.itemId));
  return name || `Item #${row?.itemId}`;
};

export function postedText(row) {
  const qty = Number(row?.availableQty);
  return !row?.priced || !(qty > 0) ? ' • Not in recent AH scan' : ` • ${qty.toLocaleString('en-US')} posted`;
}

export function listSummary(rows, listName, realm) {
  const buys = rows.filter((r) => r.signal === 'buy').length;
  const sells = rows.filter((r) => r.signal === 'sell').length;
  return `${rows.length} items in ${listName} on ${realm} • ${buys} buy dips • ${sells} high sell windows`;
}

export function searchSummary(result, realm) {
  const n = result?.items?.length ?? 0;
  return `Showing ${n} of ${Number(result?.totalMatched) || 0} matched (${Number(result?.totalScannedItems) || 0} cached items on ${realm})`;
}

export const cooldownHeading = (realm) => `Live net profit for WoW Forever long cooldowns on ${realm}`;

export function dipPillText(count) {
  return `${count} ${count === 1 ? 'item' : 'items'} on dip — stock up now`;
}

// ---- settings: the selected realm and the market lists --------------------------------

export function selectedRealm(settings, clientId) {
  const realms = settings?.marketSelectedRealms;
  const realm = realms && typeof realms === 'object' ? realms[clientId] : undefined;
  return typeof realm === 'string' ? realm : undefined;
}

export function withSelectedRealm(settings, clientId, realm) {
  return { ...settings, marketSelectedRealms: { ...(settings?.marketSelectedRealms ?? {}), [clientId]: realm } };
}

const listOf = (value) => (Array.isArray(value) ? value : []);
const sameId = (a, b) => Number(a) === Number(b);
const listItem = (item) => ({ itemId: Number(item.itemId), name: String(item.name ?? ''), category: item.category ?? null });

// A new list "ml-{ms}" with the trimmed name; null for a blank name.
export function createList(settings, name, nowMs) {
  const trimmed = String(name ?? '').trim();
  if (!trimmed) return null;
  const list = { id: `ml-${Math.floor(nowMs)}`, name: trimmed, items: [] };
  return { settings: { ...settings, customMarketLists: [...listOf(settings?.customMarketLists), list] }, list };
}

const mapLists = (settings, id, change) => ({
  ...settings,
  customMarketLists: listOf(settings?.customMarketLists).map((list) => (list.id === id ? change(list) : list)),
});

export function renameList(settings, id, name) {
  const trimmed = String(name ?? '').trim();
  if (!trimmed) return null;
  return mapLists(settings, id, (list) => ({ ...list, name: trimmed }));
}

export function deleteList(settings, id) {
  return { ...settings, customMarketLists: listOf(settings?.customMarketLists).filter((list) => list.id !== id) };
}

export function addToStaples(settings, item) {
  const extras = listOf(settings?.extraStapleItems);
  return {
    ...settings,
    hiddenStapleIds: listOf(settings?.hiddenStapleIds).filter((id) => !sameId(id, item.itemId)),
    extraStapleItems: extras.some((e) => sameId(e.itemId, item.itemId)) ? extras : [...extras, listItem(item)],
  };
}

export function addToList(settings, listId, item) {
  return mapLists(settings, listId, (list) =>
    listOf(list.items).some((e) => sameId(e.itemId, item.itemId)) ? list : { ...list, items: [...listOf(list.items), listItem(item)] });
}

export function removeFromStaples(settings, itemId) {
  const hidden = listOf(settings?.hiddenStapleIds);
  return {
    ...settings,
    extraStapleItems: listOf(settings?.extraStapleItems).filter((e) => !sameId(e.itemId, itemId)),
    hiddenStapleIds: hidden.some((id) => sameId(id, itemId)) ? hidden : [...hidden, Number(itemId)],
  };
}

export function removeFromList(settings, listId, itemId) {
  return mapLists(settings, listId, (list) => ({ ...list, items: listOf(list.items).filter((e) => !sameId(e.itemId, itemId)) }));
}

export function restoreStaples(settings) {
  return { ...settings, hiddenStapleIds: [], extraStapleItems: [] };
}

// The watchlist with `id` toggled: added at the end, or removed.
export function toggleWatched(watchlist, id) {
  const list = listOf(watchlist);
  return list.some((w) => sameId(w, id)) ? list.filter((w) => !sameId(w, id)) : [...list, Number(id)];
}

// ---- the rows of each list ------------------------------------------------------------

const priced = (row) => ({ ...row, priced: true });
const unpriced = (itemId, name, category) => ({
  itemId: Number(itemId), name, category, priced: false, currentCopper: 0, avg7dCopper: 0, avg30dCopper: 0,
  pctVsAvg: null, signal: '', availableQty: null, history: [],
});

function rowsById(snapshot) {
  const map = new Map();
  for (const row of listOf(snapshot?.items)) if (!map.has(Number(row.itemId))) map.set(Number(row.itemId), row);
  return map;
}

// The staples: the snapshot's staple rows (all rows when none is a staple) and the extra
// staples, less the hidden ids; extras the snapshot lacks show without prices. Then the
// category button and the text filter.
export function stapleRows(snapshot, settings, { category = 'All', filter = '' } = {}) {
  const hidden = new Set(listOf(settings?.hiddenStapleIds).map(Number));
  const extras = listOf(settings?.extraStapleItems);
  const extraIds = new Set(extras.map((e) => Number(e.itemId)));
  const rows = listOf(snapshot?.items);
  const anyStaple = rows.some((r) => STAPLE_CATEGORIES.includes(r.category));
  const shown = rows
    .filter((r) => !anyStaple || STAPLE_CATEGORIES.includes(r.category) || extraIds.has(Number(r.itemId)))
    .map(priced);
  const present = new Set(shown.map((r) => Number(r.itemId)));
  for (const extra of extras) {
    const id = Number(extra.itemId);
    if (present.has(id)) continue;
    present.add(id);
    shown.push(unpriced(id, extra.name || `Item #${id}`, extra.category || 'Custom'));
  }
  const needle = String(filter ?? '').trim().toLowerCase();
  return shown.filter((r) =>
    !hidden.has(Number(r.itemId)) &&
    (category === 'All' || r.category === category) &&
    (!needle || String(r.name).toLowerCase().includes(needle)));
}

// The watched ids in order: the snapshot row, else the catalogue name, else "Item #{id}".
export function watchlistRows(snapshot, watchlist, catalog) {
  const rows = rowsById(snapshot);
  const names = new Map(listOf(catalog).map((c) => [Number(c.itemId), c.name]));
  return listOf(watchlist).map((id) => {
    const row = rows.get(Number(id));
    return row ? priced(row) : unpriced(id, names.get(Number(id)) ?? `Item #${id}`, WATCHLIST_CATEGORY);
  });
}

export function customListRows(snapshot, list) {
  const rows = rowsById(snapshot);
  return listOf(list?.items).map((item) => {
    const row = rows.get(Number(item.itemId));
    const name = item.name || row?.name || `Item #${item.itemId}`;
    const category = item.category || row?.category || 'Custom';
    return row ? { ...priced(row), name, category } : unpriced(item.itemId, name, category);
  });
}

// At most 30 ids of rows still named "Item #…" that were not looked up yet.
export function unresolvedIds(rows, asked) {
  const out = [];
  for (const row of listOf(rows)) {
    const id = Number(row.itemId);
    if (out.length >= NAME_LOOKUP_LIMIT) break;
    if (String(row.name ?? '').startsWith('Item #') && !asked.has(id) && !out.includes(id)) out.push(id);
  }
  return out;
}

// ---- raid shopping list ---------------------------------------------------------------

export const quantityKey = (presetId, itemId) => `${presetId}:${itemId}`;

// The preset's lines with unit price (0 when the snapshot lacks the item), quantity (the
// changed one, else the default), subtotal and dip; the total and the count of dips bought.
export function raidShopping(preset, snapshot, catalog, quantities) {
  const ids = new Map(listOf(catalog).map((c) => [String(c.name).toLowerCase(), Number(c.itemId)]));
  const rows = rowsById(snapshot);
  const lines = preset.items.map(([name, defaultQty]) => {
    const itemId = ids.get(name.toLowerCase()) ?? 0;
    const row = itemId ? rows.get(itemId) : undefined;
    const key = quantityKey(preset.id, itemId || name);
    const qty = quantities?.has(key) ? quantities.get(key) : defaultQty;
    const unit = Number(row?.currentCopper) || 0;
    const pct = row?.pctVsAvg;
    const dip = pct !== null && pct !== undefined && Number.isFinite(Number(pct)) && Number(pct) <= DIP_PERCENT;
    return { key, itemId, name, qty, unit, subtotal: unit * qty, dip, pct: row ? pct : null, priced: Boolean(row) };
  });
  return {
    lines,
    total: lines.reduce((sum, line) => sum + line.subtotal, 0),
    dips: lines.filter((line) => line.dip && line.qty > 0).length,
  };
}

export const raidTotalLabel = (preset, realm) => `Estimated Weekly Raid Cost (${preset.label} • ${realm})`;

// A quantity typed by the user: a whole number from 0 to 999.
export function parseQuantity(text) {
  const n = Math.floor(Number(String(text ?? '').trim()));
  return Number.isFinite(n) ? Math.min(999, Math.max(0, n)) : 0;
}

// ---- candle chart ---------------------------------------------------------------------

export const RISE_COLOR = '#7fbf7f';
export const FALL_COLOR = '#e0675b';

// Where each candle goes in a width × height drawing with `left` pixels kept for the price
// axis: the wick from high to low, the body from open to close (at least 1 pixel), green
// when the close is not below the open, red otherwise.
export function candleGeometry(candles, { width = 640, height = 240, left = 64, top = 8, bottom = 22 } = {}) {
  const list = listOf(candles).map((c) => ({
    day: String(c.day ?? ''), open: Number(c.open) || 0, high: Number(c.high) || 0, low: Number(c.low) || 0,
    close: Number(c.close) || 0, qty: c.qty,
  }));
  const plotW = Math.max(1, width - left - 8);
  const plotH = Math.max(1, height - top - bottom);
  if (!list.length) return { bars: [], ticks: [], plot: { left, top, width: plotW, height: plotH } };
  let max = Math.max(...list.map((c) => Math.max(c.high, c.open, c.close)));
  let min = Math.min(...list.map((c) => Math.min(c.low || c.close, c.open || c.close, c.close)));
  if (max === min) {
    max += Math.max(1, max * 0.05);
    min = Math.max(0, min - Math.max(1, min * 0.05));
  }
  const tenth = (v) => Math.round(v * 10) / 10;
  const y = (v) => tenth(top + plotH * (1 - (v - min) / (max - min)));
  const step = plotW / list.length;
  const bodyW = Math.max(1, Math.min(18, step * 0.64));
  const bars = list.map((c, i) => {
    const x = tenth(left + step * i + step / 2);
    const rising = c.close >= c.open;
    const bodyTop = y(Math.max(c.open, c.close));
    const bodyBottom = y(Math.min(c.open, c.close));
    return {
      ...c, x, rising, color: rising ? RISE_COLOR : FALL_COLOR,
      wick: { y1: y(Math.max(c.high, c.open, c.close)), y2: y(Math.min(c.low || Math.min(c.open, c.close), c.open, c.close)) },
      body: { x: tenth(x - bodyW / 2), y: bodyTop, width: tenth(bodyW), height: Math.max(1, tenth(bodyBottom - bodyTop)) },
    };
  });
  const ticks = [0, 0.5, 1].map((f) => ({ value: Math.round(min + (max - min) * f), y: y(min + (max - min) * f) }));
  return { bars, ticks, plot: { left, top, width: plotW, height: plotH } };
}
