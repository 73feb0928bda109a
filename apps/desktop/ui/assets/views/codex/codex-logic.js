// The Codex screen's rules, free of the page: comment markup, in-game macro texts, the
// zone comment id, item lists in local storage, relationship tabs, map pins, equip slots,
// the comment tree and votes, and the search timing.

// ---- comment markup ----------------------------------------------------------------------

const ENTRY_KINDS = new Set(['item', 'quest', 'spell', 'npc', 'object']);
// [kind=id] or [kind=id:name]; `code`; **bold**; "x, y" coordinates.
const INLINE = /\[(item|quest|spell|npc|object)=(\d{1,10})(?::([^\]\n]{1,120}))?\]|`([^`\n]+)`|\*\*([^*\n]+)\*\*|(?<![\d.])(\d{1,2}(?:\.\d)?),\s?(\d{1,2}(?:\.\d)?)(?![\d.])/g;

// One line as parts: { t: 'text' | 'code' | 'bold', text }, { t: 'entry', kind, id, name },
// { t: 'coords', x, y }. Nothing here is markup: the page builds nodes from the parts.
export function tokenizeLine(line) {
  const parts = [];
  let last = 0;
  const text = String(line ?? '');
  for (const match of text.matchAll(INLINE)) {
    const [whole, kind, id, name, code, bold, x, y] = match;
    let part = null;
    if (kind && ENTRY_KINDS.has(kind)) part = { t: 'entry', kind, id: Number(id), name: name ? name.trim() : '' };
    else if (code !== undefined) part = { t: 'code', text: code };
    else if (bold !== undefined) part = { t: 'bold', text: bold };
    else if (x !== undefined && Number(x) <= 100 && Number(y) <= 100) part = { t: 'coords', x: Number(x), y: Number(y) };
    if (!part) continue;
    if (match.index > last) parts.push({ t: 'text', text: text.slice(last, match.index) });
    parts.push(part);
    last = match.index + whole.length;
  }
  if (last < text.length) parts.push({ t: 'text', text: text.slice(last) });
  return parts;
}

// A body as lines: { type: 'quote' | 'line', parts } or { type: 'blank' }.
export function tokenizeBody(body) {
  return String(body ?? '')
    .split(/\r?\n/)
    .map((line) => {
      if (!line.trim()) return { type: 'blank' };
      if (line.startsWith('>')) return { type: 'quote', parts: tokenizeLine(line.slice(1).trimStart()) };
      return { type: 'line', parts: tokenizeLine(line) };
    });
}

// ---- texts pasted into the game ----------------------------------------------------------

// A name or zone from the service as it may stand inside a macro: no line breaks, quotes,
// backslashes or "|" escape codes, so it can never end the text or start a command.
export function gameSafeText(text) {
  return String(text ?? '')
    .replace(/[\r\n\u2028\u2029]+/g, ' ')
    .replace(/["\\|]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

const positiveId = (id) => {
  const n = Number(id);
  return Number.isSafeInteger(n) && n > 0 ? n : 0;
};

export function itemLinkMacro(id, name) {
  const link = `\\124cffffffff\\124Hitem:${positiveId(id)}:0:0:0\\124h[${gameSafeText(name)}]\\124h\\124r`;
  return `/run DEFAULT_CHAT_FRAME:AddMessage("${link}")`;
}

export function castMacro(name, rank) {
  const r = gameSafeText(rank);
  return `/cast ${gameSafeText(name)}${r ? `(${r})` : ''}`;
}

const coord = (value) => (Math.round(Number(value) * 10) / 10).toFixed(1);

export function wayLine(zone, x, y, name) {
  const z = gameSafeText(zone);
  const n = gameSafeText(name);
  return ['/way', z, coord(x), coord(y), n].filter(Boolean).join(' ');
}

// An NPC's "/way" lines: at most 6 spawns with both coordinates above 0, else its own place;
// the empty text when it has no place at all.
export function npcWayMacro(npc) {
  const placed = (p) => Number(p?.x) > 0 && Number(p?.y) > 0;
  const spawns = (Array.isArray(npc?.spawns) ? npc.spawns : []).filter(placed);
  const places = (spawns.length ? spawns.slice(0, 6) : [{ zoneName: npc?.zoneName, x: npc?.x, y: npc?.y }]).filter(placed);
  return places.map((p) => wayLine(p.zoneName ?? p.zone ?? npc?.zoneName, p.x, p.y, npc?.name)).join('\n');
}

// ---- the zone comment id -----------------------------------------------------------------

// FNV-1a over the UTF-16 code units of the trimmed, lower-cased name, shifted right by one.
export function areaCommentId(name) {
  const text = String(name ?? '').trim().toLowerCase();
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 1 || 1;
}

// ---- times -------------------------------------------------------------------------------

export function relativeTime(seconds, nowMs = Date.now()) {
  const at = Number(seconds) * 1000;
  const age = Math.max(0, Math.floor((nowMs - at) / 1000));
  if (age < 60) return 'just now';
  if (age < 3600) return `${Math.floor(age / 60)}m ago`;
  if (age < 86400) return `${Math.floor(age / 3600)}h ago`;
  if (age < 14 * 86400) return `${Math.floor(age / 86400)}d ago`;
  return new Date(at).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
}

// ---- item lists ----------------------------------------------------------------------------

export const LISTS_EVENT = 'cv-codex-lists-changed';
export const listsKey = (flavor) => `cv_market_lists_v1:${String(flavor ?? '').trim() || 'forever'}`;
export const listName = (name) => String(name ?? '').trim().slice(0, 48) || 'Untitled List';

export function newListId(nowMs = Date.now(), random = Math.random) {
  let tail = '';
  for (let i = 0; i < 4; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `list-${Math.floor(nowMs).toString(36)}-${tail}`;
}

const cleanIds = (ids) => [...new Set(ids.map(Number).filter((n) => Number.isFinite(n) && n > 0))];

export function readLists(storage, flavor) {
  let raw;
  try {
    raw = JSON.parse(storage?.getItem(listsKey(flavor)) ?? '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((l) => l && typeof l.id === 'string' && typeof l.name === 'string' && Array.isArray(l.itemIds))
    .map((l) => ({ ...l, name: listName(l.name), itemIds: cleanIds(l.itemIds) }));
}

// Writes the lists and tells every open lists page.
export function writeLists(storage, flavor, lists, win = globalThis.window) {
  try {
    storage?.setItem(listsKey(flavor), JSON.stringify(lists));
  } catch {
    // storage is best effort
  }
  win?.dispatchEvent?.(new win.CustomEvent(LISTS_EVENT, { detail: flavor }));
}

export const withItem = (list, itemId) => ({ ...list, itemIds: cleanIds([itemId, ...list.itemIds]) });
export const withoutItem = (list, itemId) => ({ ...list, itemIds: list.itemIds.filter((id) => id !== Number(itemId)) });

export const PRICED_ITEMS = 40;
export const pricedItemIds = (list) => (list?.itemIds ?? []).slice(0, PRICED_ITEMS);

// ---- relationships -------------------------------------------------------------------------

export const RELATIONS = {
  drops: ['Drops', 'Dropped By', 10],
  contains: ['Contains', 'Contained In', 15],
  sells: ['Sells', 'Sold By', 20],
  rewards: ['Rewards', 'Reward From', 25],
  reward_choice: ['Choice Rewards', 'Choice Reward', 26],
  requires: ['Requires', 'Objective Of', 30],
  starts: ['Starts Quest', 'Started By', 35],
  ends: ['Ends Quest', 'Turned In To', 36],
  casts: ['Abilities', 'Cast By NPCs', 38],
  creates: ['Creates', 'Created By', 40],
  reagent: ['Reagents', 'Reagent For', 45],
  teaches: ['Teaches', 'Taught By', 50],
  on_use: ['On Use', 'Used By Items', 55],
  on_equip: ['Equip Effect', 'Equipped On', 56],
  chance_on_hit: ['Chance on Hit', 'Procced By', 57],
  part_of: ['Item Set', 'Set Pieces', 60],
  grants: ['Set Bonuses', 'Granted By Set', 62],
  in_skill: ['Skill / Profession', 'Abilities & Recipes', 65],
  disenchants_into: ['Disenchants Into', 'Disenchanted From', 70],
  currency_for: ['Currency For', 'Bought With', 75],
  located_in: ['Located In', 'Found Here', 80],
  child_of: ['Parent', 'Sub-Entries', 85],
  in_map: ['Instance / Map', 'Areas', 90],
};

export function relationLabel(rel, direction) {
  const known = RELATIONS[rel];
  const incoming = direction === 'in';
  if (known) return { label: incoming ? known[1] : known[0], order: known[2] };
  const words = String(rel ?? '')
    .split('_')
    .filter(Boolean)
    .map((w) => w[0].toUpperCase() + w.slice(1));
  return { label: `${words.join(' ')}${incoming ? ' (From)' : ''}`, order: 95 };
}

// Rows grouped into tabs by direction and relation, each entry once per tab, ordered by
// order, then label.
export function relationTabs(rows) {
  const tabs = new Map();
  for (const row of Array.isArray(rows) ? rows : []) {
    const direction = row?.direction === 'in' ? 'in' : 'out';
    const key = `${direction}:${row?.rel}`;
    if (!tabs.has(key)) tabs.set(key, { key, ...relationLabel(row?.rel, direction), rows: [], seen: new Set() });
    const tab = tabs.get(key);
    const entry = `${row.entityType}:${row.entityId}`;
    if (tab.seen.has(entry)) continue;
    tab.seen.add(entry);
    tab.rows.push(row);
  }
  return [...tabs.values()]
    .map(({ seen, ...tab }) => tab)
    .sort((a, b) => a.order - b.order || a.label.localeCompare(b.label));
}

// The drop rate in percent (one decimal), when both counts are above 0.
export function dropRate(count, samples) {
  const c = Number(count);
  const s = Number(samples);
  if (!(c > 0 && s > 0)) return null;
  return Math.min(100, (c / s) * 100);
}

// ---- map pins ------------------------------------------------------------------------------

export const PIN_KINDS = {
  quest: ['!', 'Quest Giver'],
  boss: ['☠', 'Boss'],
  rare: ['★', 'Rare'],
  vendor: ['$', 'Vendor'],
  object: ['◆', 'World Object / Node'],
  npc: ['●', 'NPC'],
};
export const pinKind = (pin) => PIN_KINDS[pin?.category] ?? PIN_KINDS.npc;

// Where a pin is drawn, in percent; none for a pin at 0 or less.
export function pinPosition(pin) {
  const x = Number(pin?.x);
  const y = Number(pin?.y);
  if (!(x > 0 && y > 0)) return null;
  return { left: Math.min(98, Math.max(2, x)), top: Math.min(97, Math.max(3, y)) };
}

// Drops a pin of the same kind and id within 0.25 of an earlier one in both x and y.
export function dedupePins(pins) {
  const kept = [];
  for (const pin of pins) {
    const near = kept.some(
      (k) =>
        (k.kind ?? k.category) === (pin.kind ?? pin.category) &&
        k.id === pin.id &&
        Math.abs(Number(k.x) - Number(pin.x)) <= 0.25 &&
        Math.abs(Number(k.y) - Number(pin.y)) <= 0.25,
    );
    if (!near) kept.push(pin);
  }
  return kept;
}

export const PIN_FILTERS = [
  ['all', 'All', () => true],
  ['quest', '! Quests', (p) => p.category === 'quest'],
  ['rare', '★ Rares & Bosses', (p) => p.category === 'boss' || p.category === 'rare' || Number(p.rank) >= 2],
  ['vendor', '$ Vendors', (p) => p.category === 'vendor'],
  ['object', '◆ Nodes & Chests', (p) => p.category === 'object'],
  ['npc', '● NPCs', (p) => !['quest', 'boss', 'rare', 'vendor', 'object'].includes(p.category) && !(Number(p.rank) >= 2)],
];

// The filter buttons with their counts of drawable pins; those with none are left out.
export function filterCounts(pins) {
  const shown = pins.filter((p) => pinPosition(p));
  return PIN_FILTERS.map(([id, label, test]) => ({ id, label, count: shown.filter(test).length })).filter((f) => f.count > 0);
}

// Spawn pins grouped by zone (case-insensitive), de-duplicated, most pins first, then name.
export function spawnZones(zones, fallback = []) {
  const byName = new Map();
  const add = (zoneName, pins, areaId) => {
    const key = String(zoneName ?? '').trim().toLowerCase();
    if (!byName.has(key)) byName.set(key, { zoneName: String(zoneName ?? '').trim(), areaId, pins: [] });
    const zone = byName.get(key);
    zone.areaId ??= areaId;
    zone.pins.push(...pins);
  };
  for (const z of Array.isArray(zones) ? zones : []) add(z.zoneName, Array.isArray(z.pins) ? z.pins : [], z.areaId);
  for (const pin of fallback) add(pin.zoneName, [pin], undefined);
  return [...byName.values()]
    .map((z) => ({ ...z, pins: dedupePins(z.pins) }))
    .sort((a, b) => b.pins.length - a.pins.length || a.zoneName.localeCompare(b.zoneName));
}

// ---- equip slots ---------------------------------------------------------------------------

const SLOTS = {
  head: [1], neck: [2], shoulder: [3], cloak: [15], back: [15], chest: [5], robe: [5], wrist: [9],
  hand: [10], hands: [10], waist: [6], legs: [7], feet: [8], finger: [11, 12], trinket: [13, 14],
  weapon: [16, 17], onehand: [16, 17], onehandweapon: [16, 17], '1hweapon': [16, 17], twohand: [16], twohandweapon: [16], '2hweapon': [16], mainhand: [16],
  weaponmainhand: [16], offhand: [17], weaponoffhand: [17], shield: [17], holdable: [17], heldinoffhand: [17],
  ranged: [18], rangedright: [18], righthandranged: [18], thrown: [18], relic: [18],
};

// The character slots an equip location ("INVTYPE_HEAD", "Two-Hand", "Held In Off-hand") fills.
export function slotsForEquipLocation(location) {
  const key = String(location ?? '').toLowerCase().replace(/^invtype_/, '').replace(/[\s_-]+/g, '');
  return SLOTS[key] ?? [];
}

// ---- comments ------------------------------------------------------------------------------

const byCreated = (a, b) => Number(a.createdAt) - Number(b.createdAt) || Number(a.id) - Number(b.id);
export const COMMENT_ORDERS = {
  top: (a, b) => Number(b.score) - Number(a.score) || Number(!!a.isDeleted) - Number(!!b.isDeleted) || byCreated(b, a),
  newest: (a, b) => byCreated(b, a),
  oldest: byCreated,
};

// The tree: roots in the chosen order, replies oldest first under their parents. A comment
// whose parent is missing, or is itself, is a root.
export function commentTree(comments, order = 'top') {
  const list = Array.isArray(comments) ? comments : [];
  const ids = new Set(list.map((c) => c.id));
  const nodes = new Map(list.map((c) => [c.id, { comment: c, replies: [] }]));
  const roots = [];
  for (const c of list) {
    const parent = c.parentId;
    if (parent !== null && parent !== undefined && parent !== c.id && ids.has(parent)) nodes.get(parent).replies.push(nodes.get(c.id));
    else roots.push(nodes.get(c.id));
  }
  const sortReplies = (node) => {
    node.replies.sort((a, b) => byCreated(a.comment, b.comment));
    node.replies.forEach(sortReplies);
  };
  roots.forEach(sortReplies);
  roots.sort((a, b) => (COMMENT_ORDERS[order] ?? COMMENT_ORDERS.top)(a.comment, b.comment));
  return roots;
}

export const descendantCount = (node) => node.replies.reduce((n, r) => n + 1 + descendantCount(r), 0);

// Pressing a vote: the vote to send (the current one again clears it) and the score shown
// at once.
export function castVote(comment, pressed) {
  const old = Number(comment.viewerVote) || 0;
  const vote = old === pressed ? 0 : pressed;
  return { vote, score: (Number(comment.score) || 0) + vote - old, viewerVote: vote, previous: { score: comment.score, viewerVote: old } };
}

export const canPost = (body) => String(body ?? '').trim().length >= 3;

// ---- search timing -------------------------------------------------------------------------

export const SEARCH_DELAY_MS = 140;
export const ZONE_ONLY_DELAY_MS = 10;

// The delay before a search, or null when there is nothing to search for.
export function searchDelay(query, zone) {
  if (String(query ?? '').trim()) return SEARCH_DELAY_MS;
  if (zone) return ZONE_ONLY_DELAY_MS;
  return null;
}

// A debounced runner: `schedule(delay, fn)` cancels the one waiting.
export function debouncer(timers = globalThis) {
  let timer = null;
  return {
    schedule(delay, fn) {
      if (timer !== null) timers.clearTimeout(timer);
      timer = delay === null ? null : timers.setTimeout(() => {
        timer = null;
        fn();
      }, delay);
    },
    cancel() {
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
  };
}

// ---- sync button ---------------------------------------------------------------------------

export const pendingOf = (s) =>
  ['pendingItems', 'pendingQuests', 'pendingNpcs', 'pendingObjects', 'pendingSpells'].reduce((n, k) => n + (Number(s?.[k]) || 0), 0);

export function syncButtonLabel(status, signedIn, running) {
  if (running) return 'Syncing...';
  const pending = pendingOf(status);
  const n = pending.toLocaleString('en-US');
  if (signedIn) return pending > 0 ? `Sync Discoveries (${n})` : 'Sync Discoveries';
  return pending > 0 ? `Sign in to Sync (${n} local)` : 'Sign in to Sync';
}

// ---- market ----------------------------------------------------------------------------

export const MARKET_DAYS = [7, 14, 30];
export const MARKET_COOKIE = 'cv_market_days';

// The timeframe from the cookie; where the page keeps no cookie (the desktop's own scheme),
// the one chosen last in this window; else 7.
export function marketDays(cookie, remembered = null) {
  const match = /(?:^|;\s*)cv_market_days=(\d+)/.exec(String(cookie ?? ''));
  const days = match ? Number(match[1]) : Number(remembered);
  return MARKET_DAYS.includes(days) ? days : 7;
}
export const marketDaysCookie = (days, secure) =>
  `${MARKET_COOKIE}=${days}; path=/; max-age=31536000; SameSite=Lax${secure ? '; Secure' : ''}`;

// The detail's candles (day, low, high, close) as drawn: the last `days`, each opening at
// the previous close (the first at its own), the quantity only on the last.
export function candleBars(candles, days) {
  const list = (Array.isArray(candles) ? candles : []).slice(-days);
  return list.map((c, i) => ({
    label: c.day,
    open: Number(i === 0 ? c.close : list[i - 1].close) || 0,
    close: Number(c.close) || 0,
    low: Number(c.low) || 0,
    high: Number(c.high) || 0,
    qty: i === list.length - 1 ? c.qty : undefined,
  }));
}

// ---- quick searches and zones --------------------------------------------------------------

// The "Popular:" buttons of the Codex settings: entries with a query, labelled by their label
// or query; a kind the toolbar does not know searches all kinds.
export function quickSearches(config) {
  const known = new Set(['all', 'item', 'spell', 'quest', 'npc', 'object', 'zones', 'factions']);
  return (Array.isArray(config?.quickSearches) ? config.quickSearches : [])
    .filter((s) => s && String(s.q ?? '').trim())
    .map((s) => ({ kind: known.has(s.kind) ? s.kind : 'all', q: String(s.q).trim(), label: String(s.label ?? '').trim() || String(s.q).trim() }));
}

// A zone button's text: the name and its level range, or the single level when both ends agree.
export function zoneButtonLabel(zone) {
  const min = Number(zone?.minLevel) || 0;
  const max = Number(zone?.maxLevel) || 0;
  const name = String(zone?.zoneName ?? '');
  if (!min && !max) return name;
  if (!min || !max || min === max) return `${name} (${min || max})`;
  return `${name} (${min}-${max})`;
}

// ---- upgrade for my characters -------------------------------------------------------------

export const UPGRADE_STATS = ['Strength', 'Agility', 'Stamina', 'Intellect', 'Spirit', 'Armor', 'Attack Power', 'Spell Power', 'Healing', 'Defense', 'Crit', 'Hit'];

// The stats of tooltip lines that read "+N Stat", summed per stat ("+12 Attack Power",
// "+1% Crit" counts as Crit).
export function tooltipStats(lines) {
  const sums = {};
  for (const line of Array.isArray(lines) ? lines : []) {
    const match = /^\+\s*(\d+(?:\.\d+)?)%?\s+(.+?)\s*$/.exec(String(line ?? '').trim());
    if (!match) continue;
    const text = match[2].toLowerCase();
    const stat = UPGRADE_STATS.find((s) => text === s.toLowerCase() || text.startsWith(`${s.toLowerCase()} `) ||
      (s === 'Crit' && /critical|crit/.test(text)) || (s === 'Hit' && /^hit\b|chance to hit/.test(text)));
    if (stat) sums[stat] = (sums[stat] ?? 0) + Number(match[1]);
  }
  return sums;
}

// Up to 4 stat changes of the item over the equipped one, largest first.
export function statDiffs(itemLines, equippedLines) {
  const a = tooltipStats(itemLines);
  const b = tooltipStats(equippedLines);
  return UPGRADE_STATS.map((stat) => ({ stat, diff: (a[stat] ?? 0) - (b[stat] ?? 0) }))
    .filter((d) => d.diff !== 0)
    .sort((x, y) => Math.abs(y.diff) - Math.abs(x.diff))
    .slice(0, 4)
    .map((d) => ({ ...d, text: `${d.diff > 0 ? '+' : ''}${d.diff} ${d.stat}` }));
}

// One character against the item: the equipped item of lowest item level in the item's
// slots, the verdict text, and the stat changes.
export function upgradeVerdict(item, character) {
  const slots = slotsForEquipLocation(item?.equipLocation ?? item?.inventoryType ?? item?.slot);
  if (!slots.length) return null;
  const equipment = Array.isArray(character?.equipment) ? character.equipment : [];
  const inSlots = slots.map((slot) => equipment.find((e) => Number(e?.slot) === slot) ?? null);
  const worn = inSlots.filter((e) => e && Number(e.itemId) > 0);
  if (worn.length < inSlots.length) return { label: 'Empty Slot', delta: null, equipped: null, diffs: statDiffs(item?.tooltipLines, []) };
  const lowest = worn.reduce((a, b) => (Number(b.itemLevel) < Number(a.itemLevel) ? b : a));
  if (Number(lowest.itemId) === Number(item?.id ?? item?.itemId)) return { label: 'Equipped', delta: 0, equipped: lowest, diffs: [] };
  const delta = (Number(item?.itemLevel) || 0) - (Number(lowest.itemLevel) || 0);
  const label = delta > 0 ? `+${delta} ilvl` : delta < 0 ? `${delta} ilvl` : 'Even ilvl';
  return { label, delta, equipped: lowest, diffs: statDiffs(item?.tooltipLines, lowest.tooltipLines) };
}

// ---- compare -------------------------------------------------------------------------------

export const COMPARE_MAX = 3;
// Pinning a fourth item drops the oldest; pinning a pinned one keeps the set.
export function pinCompare(ids, id) {
  const n = Number(id);
  if (ids.includes(n)) return ids;
  return [...ids, n].slice(-COMPARE_MAX);
}
// The tooltip lines worth comparing: the first 6 of "+", "Equip:", "Use:", "Armor", a damage
// range or "Speed".
export function compareLines(lines) {
  return (Array.isArray(lines) ? lines : [])
    .map((l) => String(l ?? '').trim())
    .filter((l) => /^(\+|Equip:|Use:|Armor|Speed|\d+\s*-\s*\d+\b)/.test(l))
    .slice(0, 6);
}

// ---- loot tables ---------------------------------------------------------------------------

const rateOf = (row) => dropRate(row?.dropCount ?? row?.count, row?.killSamples ?? row?.samples);
export const LOOT_SORTS = {
  rate: (a, b) => {
    const ra = rateOf(a);
    const rb = rateOf(b);
    if (ra === null && rb !== null) return 1;
    if (rb === null && ra !== null) return -1;
    return (rb ?? 0) - (ra ?? 0) || (Number(b.dropCount ?? b.count) || 0) - (Number(a.dropCount ?? a.count) || 0);
  },
  value: (a, b) => (Number(b.marketCopper) || Number(b.sellPrice) || 0) - (Number(a.marketCopper) || Number(a.sellPrice) || 0),
  quality: (a, b) => (Number(b.quality) || 0) - (Number(a.quality) || 0) || LOOT_SORTS.rate(a, b),
  name: (a, b) => String(a.name ?? '').localeCompare(String(b.name ?? '')),
};
export const sortLoot = (rows, key = 'rate') => [...(Array.isArray(rows) ? rows : [])].sort(LOOT_SORTS[key] ?? LOOT_SORTS.rate);

// A loot row's rate text: "12.5% (5 / 40)", or "Observed" without a rate.
export function lootRateText(row) {
  const rate = rateOf(row);
  if (rate === null) return 'Observed';
  return `${rate.toFixed(1)}% (${row.dropCount ?? row.count} / ${row.killSamples ?? row.samples})`;
}

// ---- quests --------------------------------------------------------------------------------

// The chain: prerequisites (←), the quest (●) and follow-ups (→), and the totals of
// experience and money when above 0.
export function questChain(quest) {
  const pre = (Array.isArray(quest?.prerequisites) ? quest.prerequisites : []).map((q) => ({ ...q, mark: '←', role: 'Prereq' }));
  const next = (Array.isArray(quest?.followUps) ? quest.followUps : []).map((q) => ({ ...q, mark: '→', role: 'Follow-up' }));
  const steps = [...pre, { id: quest?.id, name: quest?.name, level: quest?.level, xp: quest?.rewardXp, money: quest?.rewardMoney, mark: '●', role: 'Current' }, ...next];
  const xp = steps.reduce((n, s) => n + (Number(s.xp ?? s.rewardXp) || 0), 0);
  const money = steps.reduce((n, s) => n + (Number(s.money ?? s.rewardMoney) || 0), 0);
  return { steps: pre.length || next.length ? steps : [], xp, money };
}

// ---- areas ---------------------------------------------------------------------------------

export const coordText = (x, y) => (Number(x) > 0 && Number(y) > 0 ? `${coord(x)}, ${coord(y)}` : '—');

// The zone page's tabs with their rows filtered by name; the sub-zone tab only when there
// are sub-zones. `open` is the first tab with rows.
export function areaTabs(area, filter = '') {
  const text = String(filter ?? '').trim().toLowerCase();
  const keep = (rows) => (Array.isArray(rows) ? rows : []).filter((r) => !text || String(r?.name ?? '').toLowerCase().includes(text));
  const zone = area?.name ?? '';
  const tabs = [
    { id: 'npcs', label: 'NPCs & Bosses', rows: keep(area?.npcs), empty: `No NPCs indexed in ${zone} yet.` },
    { id: 'objects', label: 'Herbs & Objects', rows: keep(area?.objects), empty: `No herbs, veins, or objects indexed in ${zone} yet.` },
    { id: 'quests', label: 'Quests', rows: keep(area?.quests), empty: `No quests indexed in ${zone} yet.` },
  ];
  if (Array.isArray(area?.subZones) && area.subZones.length) tabs.push({ id: 'subzones', label: 'Sub-Zones', rows: keep(area.subZones), empty: '' });
  const open = tabs.find((t) => t.rows.length)?.id ?? tabs[0].id;
  return { tabs, open };
}

// ---- map callouts and floors ---------------------------------------------------------------

// Where a pin's callout opens: right and below, left when x is above 62, above when y is above 72.
export const calloutSide = (pin) => ({ left: Number(pin?.x) > 62, up: Number(pin?.y) > 72 });

export function calloutLines(pin) {
  const [, label] = pinKind(pin);
  const min = Number(pin?.minLevel) || 0;
  const max = Number(pin?.maxLevel) || 0;
  const level = min ? `Lv ${min}${max && max !== min ? `-${max}` : ''}` : '';
  return [pin?.name ?? '', pin?.subtitle ? `<${pin.subtitle}>` : '', label, level, `${coord(pin?.x)}, ${coord(pin?.y)}`].filter(Boolean);
}

// The pointer readout: the pointer's place clamped to 0..100, else the first pin's, else 0, 0.
export function readoutText(point, pins = []) {
  const clamp = (v) => Math.min(100, Math.max(0, Number(v) || 0));
  const at = point ?? pins[0] ?? { x: 0, y: 0 };
  return `${clamp(at.x).toFixed(1)}, ${clamp(at.y).toFixed(1)}`;
}

export const mapFloors = (reply) =>
  (Array.isArray(reply?.floors) ? reply.floors : []).filter((f) => f && Number.isFinite(Number(f.floor))).map((f) => ({ ...f, floor: Number(f.floor), label: String(f.label ?? `Floor ${f.floor}`) }));

// ---- relationship columns ------------------------------------------------------------------

export const RELATION_FILTER_MIN = 9;
// Rows matching a filter text by name, zone or profession.
export function filterRelationRows(rows, text) {
  const t = String(text ?? '').trim().toLowerCase();
  if (!t) return rows;
  return rows.filter((r) => [r?.name, r?.zoneName, r?.meta?.profession, r?.profession].some((v) => String(v ?? '').toLowerCase().includes(t)));
}

const metaOf = (r) => (r?.meta && typeof r.meta === 'object' ? r.meta : {});
const levelText = (r) => {
  const m = metaOf(r);
  const min = Number(m.minLevel ?? r.minLevel) || 0;
  const max = Number(m.maxLevel ?? r.maxLevel) || 0;
  const one = Number(m.level ?? r.level) || 0;
  if (min && max && min !== max) return `${min}-${max}`;
  return String(min || max || one || '');
};
// The optional columns of a tab: those some row of it has.
export function relationColumns(rows) {
  const has = (fn) => rows.some((r) => String(fn(r) ?? '').trim() !== '');
  return [
    ['Reagents', (r) => (Array.isArray(metaOf(r).reagents) ? metaOf(r).reagents.map((g) => `${g.count ?? 1}× ${g.name ?? `Item #${g.itemId}`}`).join(', ') : '')],
    ['Skill', (r) => metaOf(r).skill ?? metaOf(r).profession ?? ''],
    ['Zone', (r) => r.zoneName ?? ''],
    ['Level', levelText],
    ['Faction', (r) => metaOf(r).faction ?? r.faction ?? ''],
  ].filter(([, fn]) => has(fn)).map(([label, value]) => ({ label, value }));
}

// The Info cell: drop rate, price, craft profit, craft cost, threshold, count, else the type.
export function relationInfo(row, money = String) {
  const m = metaOf(row);
  const rate = dropRate(row?.count, row?.samples);
  if (rate !== null) return { text: `${rate.toFixed(1)}% (${row.count} / ${row.samples})` };
  const questRate = dropRate(m.questDropCount, m.questKillSamples);
  if (questRate !== null) return { text: `${questRate.toFixed(1)}% (${m.questDropCount} / ${m.questKillSamples})`, chip: 'Quest Only' };
  if (Number(m.price ?? m.buyPrice) > 0) return { text: money(m.price ?? m.buyPrice) };
  if (Number.isFinite(Number(m.profit)) && m.profit !== null && m.profit !== undefined && m.profit !== '') {
    const p = Number(m.profit);
    return { text: `${p >= 0 ? '+' : '-'}${money(Math.abs(p))}` };
  }
  if (Number(m.cost) > 0) return { text: money(m.cost) };
  if (m.threshold) return { chip: String(m.threshold) };
  if (Number(row?.count) > 1) return { text: `×${row.count}` };
  return { text: String(row?.entityType ?? '') };
}

// An NPC rank's chip: Boss for 3 and above, Elite for 1, Rare for 2 and 4.
export function rankChip(rank) {
  const n = Number(rank);
  if (n === 2 || n === 4) return 'Rare';
  if (n >= 3) return 'Boss';
  if (n === 1) return 'Elite';
  return '';
}

// Item-page rows from the item detail's own lists, shaped like relationship rows.
export function itemDetailEdges(item) {
  const rows = [];
  const add = (list, rel, direction, entityType, map = (r) => ({})) => {
    for (const r of Array.isArray(list) ? list : []) {
      const id = Number(r?.id ?? r?.npcId ?? r?.objectId ?? r?.questId ?? r?.spellId ?? r?.itemId);
      if (!(id > 0)) continue;
      rows.push({
        direction, rel, entityType: r.kind ?? entityType, entityId: id, name: r.name, icon: r.icon, quality: r.quality, zoneName: r.zoneName,
        count: r.dropCount ?? r.count, samples: r.killSamples ?? r.samples,
        meta: { minLevel: r.minLevel, maxLevel: r.maxLevel, faction: r.faction, questDropCount: r.questDropCount, questKillSamples: r.questKillSamples, rankChip: rankChip(r.rank), ...map(r) },
      });
    }
  };
  add(item?.droppedBy, 'drops', 'in', 'npc');
  add(item?.containedIn, 'contains', 'in', 'object');
  add(item?.soldBy, 'sells', 'in', 'npc', (r) => ({ price: r.price }));
  add(item?.rewardFrom, 'rewards', 'in', 'quest');
  add(item?.createdBy, 'creates', 'in', 'spell', (r) => ({ reagents: r.reagents, skill: r.profession ?? r.skill }));
  add(item?.reagentFor, 'reagent', 'out', 'spell', (r) => ({ reagents: r.reagents, skill: r.profession ?? r.skill }));
  return rows;
}

// ---- open list -----------------------------------------------------------------------------

// The realms of a flavour in the region ("us" unless given, compared without case), else all
// of the flavour; each with its key "realm|ruleset". The chosen key: the given realm (by name
// without case, or by key), else the first.
export function listRealms(realms, flavor, region = 'us', given = '') {
  const ofFlavor = (Array.isArray(realms) ? realms : []).filter((r) => String(r?.flavor ?? '').toLowerCase() === String(flavor).toLowerCase());
  const inRegion = ofFlavor.filter((r) => String(r?.region ?? '').toLowerCase() === String(region || 'us').toLowerCase());
  const list = (inRegion.length ? inRegion : ofFlavor).map((r) => ({ ...r, key: `${r.realm}|${r.ruleset ?? ''}` }));
  const g = String(given ?? '').trim().toLowerCase();
  const chosen = (g && list.find((r) => r.key.toLowerCase() === g || String(r.realm).toLowerCase() === g)) || list[0];
  return { realms: list, chosen: chosen?.key ?? '' };
}

// The row of the realm prices reply that is the item.
export const priceRow = (reply, itemId) => (Array.isArray(reply?.items) ? reply.items : []).find((i) => Number(i?.id) === Number(itemId)) ?? null;

// The closes of a price row's candles above 0, for the sparkline.
export const candleCloses = (row) => (Array.isArray(row?.candles) ? row.candles : []).map((c) => Number(c?.close ?? c?.c) || 0).filter((v) => v > 0);

export const PICKER_MIN = 2;
export const PICKER_DELAY_MS = 180;

// ---- related guides ------------------------------------------------------------------------

const lower = (v) => String(v ?? '').trim().toLowerCase();
const nameMatch = (a, b) => {
  const x = lower(a);
  const y = lower(b);
  return Boolean(x && y) && (x === y || x.includes(y) || y.includes(x));
};
const gearIds = (g) => [...g.phase1, ...g.preRaid].flatMap((p) => [p.itemId, ...p.alternatives.map((a) => a.itemId)]);

// The built-in guides (at most 6) that name an entry: gear lists by item id, Codex links in
// the texts, an instance by its area id, a boss by name (the entry's or an NPC's), an instance
// by name or by one of the entry's zones (not for spells), and for spell names of four or more
// letters the builds that train or skip them. `context`: { names, zones } from the detail.
export function relatedGuides(entry, detail, tables, context = {}) {
  const kind = entry?.kind;
  const id = Number(entry?.id);
  const name = detail?.name ?? '';
  const names = [name, ...(context.names ?? [])].filter((n) => lower(n));
  const zones = [detail?.zoneName, ...(context.zones ?? [])].map(lower).filter(Boolean);
  const linkKinds = kind === 'area' ? ['area', 'zone'] : [kind];
  const linked = (guide) => {
    const text = JSON.stringify(guide);
    return linkKinds.some((k) => new RegExp(`(?:/codex/${k}/|codex:${k}:)${id}(?!\\d)`).test(text));
  };
  const matches = (guide) => {
    if (linked(guide)) return true;
    if (guide.kind === 'gear') return kind === 'item' && gearIds(guide).includes(id);
    if (guide.kind === 'leveling') {
      if (kind !== 'spell' || lower(name).length < 4) return false;
      return [...guide.train, ...guide.skip].some((s) => lower(s) === lower(name));
    }
    if (kind === 'area' && Number(guide.areaId) === id) return true;
    if (guide.bosses.some((boss) => names.some((n) => nameMatch(boss, n)))) return true;
    if (kind === 'spell') return false;
    return nameMatch(guide.name, name) || zones.includes(lower(guide.name)) || zones.includes(lower(guide.zone));
  };
  const all = [...(tables?.leveling ?? []), ...(tables?.gear ?? []), ...(tables?.instances ?? [])];
  return all.filter(matches).slice(0, 6);
}

// ---- the view's own reads ------------------------------------------------------------------

// The paths the Codex view reads beside the server API's members; every segment and value
// URI-encoded, each optional key sent only with a value.
const enc = (value) => encodeURIComponent(String(value ?? '').trim());
export const CODEX_PATHS = {
  factions: (flavor, query) => `/api/v1/db/factions?flavor=${enc(flavor)}${String(query ?? '').trim() ? `&q=${enc(query)}` : ''}&limit=150`,
  config: (flavor) => `/api/v1/config/codex?flavor=${enc(flavor)}`,
  zoneOverview: (flavor, name) => `/api/v1/db/zone?flavor=${enc(flavor)}&name=${enc(name)}`,
  edges: (kind, id, flavor) => `/api/v1/db/edges/${enc(kind)}/${enc(id)}?flavor=${enc(flavor)}&limit=150`,
  spawns: (kind, id, flavor) => `/api/v1/db/spawns/${enc(kind)}/${enc(id)}?flavor=${enc(flavor)}`,
  floors: (zone) => `/api/v1/db/zone-map/floors?zone=${enc(zone)}`,
  // The realm prices of one item: the market read with `q` = "#" and the id.
  itemPrice: (marketPath, itemId) => `${marketPath}&q=${enc(`#${Number(itemId) || 0}`)}`,
};
