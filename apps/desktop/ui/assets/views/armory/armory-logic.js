// The rules of the armory screen, free of the page: classes, races and level caps per
// flavour, reputation bars, public links, the talent windows' rules, the stat estimate from
// gear, item scores and the upgrade checklist's comparisons. Every rounding rounds halves
// upward (toward positive infinity).
import { normalizeSiteFlavor, siteFlavor } from '../../bridge.js';
import { CLASS_TREES, LEGACY_TREES } from './armory-talents.js';

// ---- rounding ------------------------------------------------------------------------------

export function roundHalfUp(value, digits = 0) {
  const factor = 10 ** digits;
  // The product is taken to 12 significant digits first, so 1.005 × 100 counts as 100.5.
  return Math.floor(Number((Number(value) * factor).toPrecision(12)) + 0.5) / factor;
}

// ---- classes, races, levels ----------------------------------------------------------------

export const CLASSES = [
  { name: 'Warrior', power: 'Rage', older: true },
  { name: 'Paladin', power: 'Mana', older: true },
  { name: 'Hunter', power: 'Mana', older: true },
  { name: 'Rogue', power: 'Energy', older: true },
  { name: 'Priest', power: 'Mana', older: true },
  { name: 'Shaman', power: 'Mana', older: true },
  { name: 'Mage', power: 'Mana', older: true },
  { name: 'Warlock', power: 'Mana', older: true },
  { name: 'Druid', power: 'Mana', older: true },
  { name: 'Death Knight', power: 'Runic Power', older: false },
  { name: 'Monk', power: 'Energy', older: false },
  { name: 'Demon Hunter', power: 'Rage', older: false },
  { name: 'Evoker', power: 'Mana', older: false },
];

export function classInfo(name) {
  const key = String(name ?? '').trim().toLowerCase();
  return CLASSES.find((row) => row.name.toLowerCase() === key) ?? null;
}

export function classesForFlavor(flavor) {
  const id = normalizeSiteFlavor(flavor);
  if (id === 'retail') return CLASSES.map((row) => row.name);
  if (id === 'classic') return CLASSES.filter((row) => row.older || row.name === 'Death Knight' || row.name === 'Monk').map((row) => row.name);
  return CLASSES.filter((row) => row.older).map((row) => row.name);
}

const A = 'Alliance';
const H = 'Horde';
export function racesForFlavor(flavor) {
  const id = normalizeSiteFlavor(flavor);
  const alliance = [['Human', A], ['Dwarf', A], ['Night Elf', A], ['Gnome', A]];
  const horde = [['Orc', H], ['Undead', H], ['Tauren', H], ['Troll', H]];
  if (id === 'forever') alliance.push(['Skyborne', A]);
  if (id === 'classic_anniversary') {
    alliance.push(['Draenei', A]);
    horde.push(['Blood Elf', H]);
  }
  if (id === 'classic' || id === 'retail') {
    alliance.push(['Draenei', A], ['Worgen', A], ['Pandaren', A]);
    horde.push(['Blood Elf', H], ['Goblin', H]);
  }
  return [...alliance, ...horde].map(([name, faction]) => ({ name, faction }));
}

export function levelCap(flavor) {
  const id = normalizeSiteFlavor(flavor);
  return { classic_anniversary: 70, classic: 90, retail: 80 }[id] ?? 60;
}

// ---- reputations -----------------------------------------------------------------------------

export const STANDINGS = {
  1: ['Hated', '#dc2626'],
  2: ['Hostile', '#ea580c'],
  3: ['Unfriendly', '#f59e0b'],
  4: ['Neutral', '#eab308'],
  5: ['Friendly', '#22c55e'],
  6: ['Honored', '#10b981'],
  7: ['Revered', '#3b82f6'],
  8: ['Exalted', '#a855f7'],
};

export function reputationBar(rep) {
  const [label, color] = STANDINGS[rep?.standingId] ?? STANDINGS[4];
  const min = Number(rep?.barMin) || 0;
  const span = Math.max(1, (Number(rep?.barMax) || 0) - min);
  const progress = Math.min(span, Math.max(0, (Number(rep?.barValue) || 0) - min));
  return { label, color, span, progress, percent: (progress / span) * 100 };
}

export function sortReputations(reps, filter = '') {
  const needle = String(filter).trim().toLowerCase();
  return (Array.isArray(reps) ? reps : [])
    .filter((rep) => !needle || String(rep?.name ?? '').toLowerCase().includes(needle))
    .sort((a, b) => (b.standingId ?? 0) - (a.standingId ?? 0) || (b.barValue ?? 0) - (a.barValue ?? 0));
}

// ---- links and ages --------------------------------------------------------------------------

export function characterRoute(flavor, realmSlug, name) {
  const info = siteFlavor(flavor);
  let shown = String(name ?? '');
  if (info.id === 'forever') shown = shown.trim().toLowerCase().replace(/\s+/g, '-');
  return `/${info.slug}/armory/character/${encodeURIComponent(realmSlug ?? '')}/${encodeURIComponent(shown)}`;
}
export const buildRoute = (flavor, code) => `/${siteFlavor(flavor).slug}/armory/build/${encodeURIComponent(code ?? '')}`;

export function syncedAge(syncedAt, nowSeconds) {
  if (!(Number(syncedAt) > 0)) return 'Recently';
  const age = Math.max(0, nowSeconds - Number(syncedAt));
  if (age < 60) return 'Just now';
  if (age < 3600) return `${Math.floor(age / 60)}m ago`;
  if (age < 86400) return `${Math.floor(age / 3600)}h ago`;
  return `${Math.floor(age / 86400)}d ago`;
}

// The code in a pasted build link ("…/build/CODE"), else the whole trimmed text.
export function buildCodeFromText(text) {
  const trimmed = String(text ?? '').trim();
  const found = /\/build\/([A-Za-z0-9_-]+)/.exec(trimmed);
  return found ? found[1] : trimmed;
}

// ---- talents ---------------------------------------------------------------------------------

export const LEGACY_CAP = 16;
export const nodeKey = (node) => `${node.tier}:${node.col}`;
export const classTrees = (className) => CLASS_TREES[classInfo(className)?.name] ?? CLASS_TREES.Warrior;
export const legacyTrees = () => LEGACY_TREES;

export function rankPoints(ranks) {
  return Object.values(ranks ?? {}).reduce((sum, rank) => sum + (Number(rank) > 0 ? Number(rank) : 0), 0);
}

export function pointsAvailable(level, flavor) {
  let value = Math.floor(Number(level));
  if (level === null || level === undefined || level === '' || !Number.isFinite(value)) value = 60;
  value = Math.min(levelCap(flavor), Math.max(1, value));
  return value < 10 ? 0 : value - 9;
}

const treeOf = (defs, index) => defs[index] ?? { nodes: [] };
const nodeByKey = (def, key) => def.nodes.find((n) => nodeKey(n) === key) ?? null;
const spentIn = (allocations) => allocations.reduce((sum, tree) => sum + rankPoints(tree?.ranks), 0);

// Whether one more point may go into `key` of tree `treeIdx`.
export function canLearn({ defs, allocations, maxPoints, editable = true }, treeIdx, key) {
  const def = treeOf(defs, treeIdx);
  const n = nodeByKey(def, key);
  if (!editable || !n || n.unknown) return false;
  const ranks = allocations[treeIdx]?.ranks ?? {};
  if (spentIn(allocations) >= maxPoints) return false;
  if ((ranks[key] ?? 0) >= n.maxRank) return false;
  if (rankPoints(ranks) < n.tier * 5) return false;
  if (n.req) {
    const req = nodeByKey(def, n.req);
    if (!req || (ranks[n.req] ?? 0) < req.maxRank) return false;
  }
  return true;
}

export function canUnlearn({ defs, allocations }, treeIdx, key) {
  const def = treeOf(defs, treeIdx);
  const ranks = { ...(allocations[treeIdx]?.ranks ?? {}) };
  if (!((ranks[key] ?? 0) > 0)) return false;
  if (def.nodes.some((n) => n.req === key && (ranks[nodeKey(n)] ?? 0) > 0)) return false;
  ranks[key] -= 1;
  const perTier = [];
  for (const n of def.nodes) perTier[n.tier] = (perTier[n.tier] ?? 0) + (ranks[nodeKey(n)] > 0 ? ranks[nodeKey(n)] : 0);
  let highest = -1;
  perTier.forEach((points, tier) => {
    if (points > 0) highest = tier;
  });
  for (let t = 1; t <= highest; t += 1) {
    let below = 0;
    for (let i = 0; i < t; i += 1) below += perTier[i] ?? 0;
    if (below < t * 5) return false;
  }
  return true;
}

const withPoints = (tree, ranks) => ({ ...tree, ranks, points: rankPoints(ranks) });

export function learn(window, treeIdx, key) {
  if (!canLearn(window, treeIdx, key)) return null;
  const allocations = window.allocations.map((tree, i) =>
    i === treeIdx ? withPoints(tree, { ...tree.ranks, [key]: (tree.ranks?.[key] ?? 0) + 1 }) : tree,
  );
  return { allocations, order: [...(window.order ?? []), { treeIdx, key }] };
}

export function unlearn(window, treeIdx, key) {
  if (!canUnlearn(window, treeIdx, key)) return null;
  const allocations = window.allocations.map((tree, i) => {
    if (i !== treeIdx) return tree;
    const ranks = { ...tree.ranks, [key]: tree.ranks[key] - 1 };
    if (ranks[key] <= 0) delete ranks[key];
    return withPoints(tree, ranks);
  });
  const order = [...(window.order ?? [])];
  for (let i = order.length - 1; i >= 0; i -= 1) {
    if (order[i].treeIdx === treeIdx && order[i].key === key) {
      order.splice(i, 1);
      break;
    }
  }
  return { allocations, order };
}

export function undo(window) {
  const last = window.order?.[window.order.length - 1];
  return last ? unlearn(window, last.treeIdx, last.key) : null;
}

const byTierThenCol = (a, b) => a.tier - b.tier || a.col - b.col;

export function defaultOrder(defs, allocations) {
  const trees = defs.map((def, index) => ({ def, index, points: rankPoints(allocations[index]?.ranks) }));
  trees.sort((a, b) => b.points - a.points || a.index - b.index);
  const order = [];
  for (const { def, index } of trees) {
    for (const n of [...def.nodes].sort(byTierThenCol)) {
      const rank = Math.min(n.maxRank, allocations[index]?.ranks?.[nodeKey(n)] ?? 0);
      for (let r = 0; r < rank; r += 1) order.push({ treeIdx: index, key: nodeKey(n) });
    }
  }
  return order;
}

export function loadPreset(defs, preset, maxPoints) {
  let budget = maxPoints;
  const allocations = defs.map((def, index) => {
    const ranks = {};
    for (const n of [...def.nodes].sort(byTierThenCol)) {
      const rank = Math.min(n.maxRank, preset.trees?.[index]?.[nodeKey(n)] ?? 0, budget);
      if (rank > 0) {
        ranks[nodeKey(n)] = rank;
        budget -= rank;
      }
    }
    return { name: def.name, icon: def.icon, points: rankPoints(ranks), ranks };
  });
  let shown = 0;
  allocations.forEach((tree, i) => {
    if (tree.points > allocations[shown].points) shown = i;
  });
  return { allocations, order: defaultOrder(defs, allocations), shownTree: shown };
}

export function cleanOrder(defs, allocations, order) {
  const kept = [];
  const counts = new Map();
  for (const step of Array.isArray(order) ? order : []) {
    const def = defs[step?.treeIdx];
    if (!def || !nodeByKey(def, step.key)) continue;
    const id = `${step.treeIdx}|${step.key}`;
    const rank = allocations[step.treeIdx]?.ranks?.[step.key] ?? 0;
    if ((counts.get(id) ?? 0) >= rank) continue;
    counts.set(id, (counts.get(id) ?? 0) + 1);
    kept.push({ treeIdx: step.treeIdx, key: step.key });
  }
  return kept;
}

// ---- leveling order -------------------------------------------------------------------------

// The level (class talents) or point number (legacy) of step `index` (from 0).
export const stepAt = (index, firstLevel) => firstLevel + index;

// Consecutive steps on one node form a group: its first and last step numbers (from 1) and
// the ranks it takes the node from and to.
export function orderGroups(defs, order) {
  const groups = [];
  const seen = new Map();
  (order ?? []).forEach((step, index) => {
    const id = `${step.treeIdx}|${step.key}`;
    const rank = (seen.get(id) ?? 0) + 1;
    seen.set(id, rank);
    const last = groups[groups.length - 1];
    if (last && last.treeIdx === step.treeIdx && last.key === step.key) {
      last.last = index + 1;
      last.toRank = rank;
      return;
    }
    const def = defs[step.treeIdx];
    const n = def ? nodeByKey(def, step.key) : null;
    groups.push({ treeIdx: step.treeIdx, key: step.key, first: index + 1, last: index + 1, fromRank: rank, toRank: rank,
      name: n?.name ?? step.key, maxRank: n?.maxRank ?? rank, treeName: def?.name ?? '' });
  });
  return groups;
}

export function groupRange(group, { legacy, firstLevel, copy = false }) {
  const a = legacy ? group.first : firstLevel + group.first - 1;
  const b = legacy ? group.last : firstLevel + group.last - 1;
  if (legacy && copy) return a === b ? `Pt ${a}` : `Pts ${a}–${b}`;
  const mark = legacy ? '#' : 'Lv ';
  return a === b ? `${mark}${a}` : `${mark}${a}–${b}`;
}

export const groupRanks = (group) =>
  group.fromRank === group.toRank ? `${group.toRank}/${group.maxRank}` : `${group.fromRank}→${group.toRank}/${group.maxRank}`;

// The clipboard text of "Copy Order": the title with the points per tree, then one line per group.
export function copyOrderText(title, defs, allocations, order, { legacy, firstLevel }) {
  const head = `${title} (${defs.map((_, i) => allocations[i]?.points ?? 0).join(' / ')})`;
  const lines = orderGroups(defs, order).map((g) => `${groupRange(g, { legacy, firstLevel, copy: true })}: ${g.name} (${groupRanks(g)}) [${g.treeName}]`);
  return [head, ...lines].join('\n');
}

// The allocations after the first `count` steps of the order.
export function previewAllocations(defs, order, count) {
  const ranks = defs.map(() => ({}));
  for (const step of (order ?? []).slice(0, Math.max(0, count))) {
    if (!ranks[step.treeIdx]) continue;
    ranks[step.treeIdx][step.key] = (ranks[step.treeIdx][step.key] ?? 0) + 1;
  }
  return defs.map((def, i) => ({ name: def.name, icon: def.icon, points: rankPoints(ranks[i]), ranks: ranks[i] }));
}

// The step number (from 1) at which each node took its first point, keyed "treeIdx|key".
export function firstSteps(order) {
  const out = new Map();
  (order ?? []).forEach((step, index) => {
    const id = `${step.treeIdx}|${step.key}`;
    if (!out.has(id)) out.set(id, index + 1);
  });
  return out;
}

// Whether a node is reachable by the tier and prerequisite rules alone (read-only windows).
export function reachable(def, ranks, n) {
  if (n.unknown) return false;
  if (rankPoints(ranks) < n.tier * 5) return false;
  if (!n.req) return true;
  const req = nodeByKey(def, n.req);
  return Boolean(req) && (ranks?.[n.req] ?? 0) >= req.maxRank;
}

// Stored ranks against a tree: node keys kept, names ("Deflection" or "name:Deflection")
// mapped to their node's key with the rank held to its maximum.
function normalizeRanks(def, stored) {
  const ranks = {};
  for (const [rawKey, rawRank] of Object.entries(stored ?? {})) {
    const rank = Number(rawRank);
    if (!(rank > 0)) continue;
    if (/^\d+:\d+$/.test(rawKey)) {
      ranks[rawKey] = rank;
      continue;
    }
    const name = rawKey.replace(/^name:/i, '').trim().toLowerCase();
    const n = def.nodes.find((candidate) => candidate.name.toLowerCase() === name);
    if (n) ranks[nodeKey(n)] = Math.min(n.maxRank, Math.floor(rank));
  }
  return ranks;
}

function matchStoredTree(def, stored, index, sameCount) {
  const name = String(def.name).trim().toLowerCase();
  const byName = stored.find((tree) => String(tree?.name ?? '').trim().toLowerCase() === name);
  if (byName) return byName;
  const byPrefix = stored.find((tree) => {
    const other = String(tree?.name ?? '').trim().toLowerCase();
    return other && (other.startsWith(name) || name.startsWith(other));
  });
  if (byPrefix) return byPrefix;
  return sameCount ? stored[index] : null;
}

export function normalizeTalents(record, className) {
  const defs = classTrees(className);
  const stored = Array.isArray(record?.trees) ? record.trees : [];
  const trees = defs.map((def, index) => {
    const match = matchStoredTree(def, stored, index, stored.length === defs.length);
    const ranks = normalizeRanks(def, match?.ranks);
    return { name: def.name, icon: def.icon || match?.icon || '', points: Math.max(rankPoints(ranks), Number(match?.points) || 0), ranks };
  });
  let best = -1;
  trees.forEach((tree, i) => {
    if (tree.points > 0 && (best < 0 || tree.points > trees[best].points)) best = i;
  });
  const storedLegacy = Array.isArray(record?.legacyTrees) ? record.legacyTrees : [];
  let budget = LEGACY_CAP;
  const legacy = LEGACY_TREES.map((def, index) => {
    const match = matchStoredTree(def, storedLegacy, index, storedLegacy.length === LEGACY_TREES.length);
    const wanted = normalizeRanks(def, match?.ranks);
    const ranks = {};
    for (const n of def.nodes) {
      if (n.unknown) continue;
      const rank = Math.min(n.maxRank, Math.floor(wanted[nodeKey(n)] ?? 0), budget);
      if (rank > 0) {
        ranks[nodeKey(n)] = rank;
        budget -= rank;
      }
    }
    return { name: def.name, icon: def.icon, points: rankPoints(ranks), ranks };
  });
  return {
    specName: best >= 0 ? trees[best].name : String(record?.specName ?? ''),
    summary: trees.map((tree) => tree.points).join(' / '),
    trees,
    pointOrder: cleanOrder(defs, trees, record?.pointOrder),
    legacyTrees: legacy,
    legacySummary: legacy.map((tree) => tree.points).join(' / '),
    legacyOrder: cleanOrder(LEGACY_TREES, legacy, record?.legacyOrder),
  };
}

export const emptyTalents = (className) => normalizeTalents({}, className);

export function compareWithPreset(defs, allocations, preset) {
  const result = { matched: 0, higher: 0, missing: 0, nodes: {} };
  defs.forEach((def, index) => {
    for (const n of def.nodes) {
      const key = nodeKey(n);
      const a = allocations[index]?.ranks?.[key] ?? 0;
      const p = preset.trees?.[index]?.[key] ?? 0;
      if (a === p) {
        result.matched += a;
        continue;
      }
      result.matched += Math.min(a, p);
      if (a > p) result.higher += a - p;
      else result.missing += p - a;
      result.nodes[`${index}|${key}`] = a - p;
    }
  });
  return result;
}

// A node's text at rank r: the "1/2/3" groups with as many values as ranks become their r-th
// value; else "{n} per rank" becomes n × r.
export function rankText(n, rank) {
  const text = String(n.desc ?? '');
  if (n.maxRank <= 1) return text;
  const r = Math.min(n.maxRank, Math.max(1, rank));
  let replaced = false;
  const out = text.replace(/\d+(?:\.\d+)?%?(?:\/\d+(?:\.\d+)?%?)+/g, (group) => {
    const values = group.split('/');
    if (values.length !== n.maxRank) return group;
    replaced = true;
    const value = values[r - 1];
    return group.endsWith('%') && !value.endsWith('%') ? `${value}%` : value;
  });
  if (replaced) return out;
  return text.replace(/(\d+(?:\.\d+)?)(%?) per rank/g, (_, value, percent) => `${roundHalfUp(Number(value) * r, 2)}${percent}`);
}

// ---- gear and stats --------------------------------------------------------------------------

export const SLOTS = [
  [1, 'Head', 'Head', 'inv_helmet_03', 'left'],
  [2, 'Neck', 'Neck', 'inv_jewelry_amulet_03', 'left'],
  [3, 'Shoulder', 'Shoulder', 'inv_shoulder_02', 'left'],
  [15, 'Back', 'Back', 'inv_misc_cape_18', 'left'],
  [5, 'Chest', 'Chest', 'inv_chest_plate04', 'left'],
  [4, 'Shirt', 'Shirt', 'inv_shirt_white_01', 'left'],
  [19, 'Tabard', 'Tabard', 'inv_shirt_guildtabard_01', 'left'],
  [9, 'Wrist', 'Wrist', 'inv_bracer_07', 'left'],
  [10, 'Hands', 'Hands', 'inv_gauntlets_04', 'right'],
  [6, 'Waist', 'Waist', 'inv_belt_03', 'right'],
  [7, 'Legs', 'Legs', 'inv_pants_04', 'right'],
  [8, 'Feet', 'Feet', 'inv_boots_05', 'right'],
  [11, 'Finger 1', 'Ring 1', 'inv_jewelry_ring_03', 'right'],
  [12, 'Finger 2', 'Ring 2', 'inv_jewelry_ring_05', 'right'],
  [13, 'Trinket 1', 'Trinket 1', 'inv_jewelry_talisman_07', 'right'],
  [14, 'Trinket 2', 'Trinket 2', 'inv_jewelry_talisman_08', 'right'],
  [16, 'Main Hand', 'Main Hand', 'inv_sword_04', 'weapons'],
  [17, 'Off Hand', 'Off Hand', 'inv_shield_06', 'weapons'],
  [18, 'Ranged / Relic', 'Ranged', 'inv_weapon_bow_07', 'weapons'],
].map(([slot, label, short, emptyIcon, group]) => ({ slot, label, short, emptyIcon, group }));

export function slotInfo(slot) {
  return SLOTS.find((row) => row.slot === Number(slot)) ?? { slot, label: `Slot ${slot}`, short: `Slot ${slot}`, emptyIcon: 'inv_misc_questionmark', group: '' };
}

export const WEIGHTED_STATS = [
  ['strength', 'Strength', 'STR'], ['agility', 'Agility', 'AGI'], ['stamina', 'Stamina', 'STA'],
  ['intellect', 'Intellect', 'INT'], ['spirit', 'Spirit', 'SPI'], ['attackPower', 'Attack Power', 'AP'],
  ['spellPower', 'Spell Power', 'SP'], ['healingPower', '+Healing', 'HEAL'], ['hitPct', 'Hit %', 'HIT%'],
  ['critPct', 'Melee Crit %', 'CRIT%'], ['spellCritPct', 'Spell Crit %', 'SCRIT%'], ['mp5', 'MP5', 'MP5'],
  ['defense', 'Defense', 'DEF'], ['dodgePct', 'Dodge %', 'DODGE%'], ['parryPct', 'Parry %', 'PARRY%'],
  ['blockPct', 'Block %', 'BLK%'], ['armor', 'Armor', 'ARM'],
].map(([key, label, short]) => ({ key, label, short }));

const emptyWeighted = () => Object.fromEntries(WEIGHTED_STATS.map(({ key }) => [key, 0]));

const NUM = '(\\d+)';
const PCT = '(\\d+(?:\\.\\d+)?)%';
const re = (text) => new RegExp(text.replace(/ /g, '\\s+'), 'i');
const LINE_RULES = [
  [re(`^([\\d,]+) armor$`), (s, m) => { s.armor += Number(m[1].replace(/,/g, '')); }],
  [re(`^\\+?${NUM} all stats$`), (s, m) => { for (const k of ['strength', 'agility', 'stamina', 'intellect', 'spirit']) s[k] += Number(m[1]); }],
  [re(`^([+-]?)${NUM} (strength|agility|stamina|intellect|spirit)$`), (s, m) => { s[m[3].toLowerCase()] += (m[1] === '-' ? -1 : 1) * Number(m[2]); }],
  [[re(`\\+${NUM} attack power`), re(`increases attack power by ${NUM}`)], (s, m) => { s.attackPower += Number(m[1]); }],
  [[re(`damage and healing done by magical spells and effects by up to ${NUM}`), re(`\\+${NUM} spell power`), re(`\\+${NUM} spell damage`), re(`increases spell power by ${NUM}`)],
    (s, m) => { s.spellPower += Number(m[1]); s.healingPower += Number(m[1]); }],
  [re(`damage done by (?:frost|fire|shadow|nature|arcane|holy) spells and effects by up to ${NUM}`), (s, m) => { s.spellPower += Number(m[1]); }],
  [[re(`healing done by (?:magical )?spells and effects by up to ${NUM}`), re(`\\+${NUM} healing`)], (s, m) => { s.healingPower += Number(m[1]); }],
  [re(`chance to hit (?:with spells )?by ${PCT}`), (s, m) => { s.hitPct += Number(m[1]); }],
  [re(`critical strike with spells by ${PCT}`), (s, m) => { s.spellCritPct += Number(m[1]); }],
  [re(`critical strike by ${PCT}`), (s, m) => { s.critPct += Number(m[1]); }],
  [[re(`restores ${NUM} mana per 5 sec`), re(`\\+${NUM} mp5`)], (s, m) => { s.mp5 += Number(m[1]); }],
  [re(`defense \\+${NUM}`), (s, m) => { s.defense += Number(m[1]); }],
  [[re(`dodge an attack by ${PCT}`), re(`parry an attack by ${PCT}`), re(`block attacks with a shield by ${PCT}`)],
    (s, m, which) => { s[['dodgePct', 'parryPct', 'blockPct'][which]] += Number(m[1]); }],
];

// Adds what one tooltip line says to `stats`; true when a rule matched.
export function readStatLine(stats, rawLine) {
  const line = String(rawLine ?? '').trim();
  if (!line || line.startsWith('(') || /\(\d+\)\s*set:/i.test(line)) return false;
  for (const [patterns, apply] of LINE_RULES) {
    const list = Array.isArray(patterns) ? patterns : [patterns];
    for (let i = 0; i < list.length; i += 1) {
      const m = list[i].exec(line);
      if (m) {
        apply(stats, m, i);
        return true;
      }
    }
  }
  return false;
}

export function parseItemStatLines(lines, enchantText) {
  const stats = emptyWeighted();
  for (const line of Array.isArray(lines) ? lines : []) readStatLine(stats, line);
  if (enchantText) readStatLine(stats, enchantText);
  return stats;
}

const BASES = {
  Warrior: [120, 80, 110, 30, 45, 1689, 100],
  Paladin: [105, 65, 100, 70, 75, 1381, 1512],
  Hunter: [55, 125, 90, 65, 70, 1467, 1720],
  Rogue: [80, 130, 75, 35, 50, 1523, 100],
  Priest: [35, 40, 50, 120, 125, 1387, 1436],
  Shaman: [85, 55, 95, 90, 100, 1280, 1520],
  Mage: [30, 35, 45, 125, 120, 1360, 1273],
  Warlock: [45, 50, 65, 110, 115, 1414, 1373],
  Druid: [65, 60, 70, 100, 110, 1483, 1244],
};
const OTHER_BASE = [90, 90, 95, 85, 80, 1500, 1400];

export function estimateCharacterStats(className, level, equipment) {
  const info = classInfo(className) ?? classInfo('Warrior');
  const base = BASES[info.name] ?? OTHER_BASE;
  const lvl = Number(level) > 0 ? Number(level) : 60;
  const scale = Math.min(2.2, Math.max(0.2, lvl / 60));
  const [str, agi, sta, int, spi, health, mana] = base;
  const s = {
    ...emptyWeighted(),
    strength: roundHalfUp(str * scale),
    agility: roundHalfUp(agi * scale),
    stamina: roundHalfUp(sta * scale),
    intellect: roundHalfUp(int * scale),
    spirit: roundHalfUp(spi * scale),
    critPct: 5,
    spellCritPct: 4,
    defense: Math.max(5, lvl * 5),
    dodgePct: 4,
    parryPct: 5,
    blockPct: 5,
  };
  for (const item of Array.isArray(equipment) ? equipment : []) {
    for (const line of Array.isArray(item?.tooltipLines) ? item.tooltipLines : []) readStatLine(s, line);
    if (item?.enchantText) readStatLine(s, item.enchantText);
  }
  s.armor += s.agility * 2;
  s.critPct = roundHalfUp(s.critPct + s.agility / 29, 2);
  s.spellCritPct = roundHalfUp(s.spellCritPct + s.intellect / 59.5, 2);
  s.dodgePct = roundHalfUp(s.dodgePct + s.agility / 20, 2);
  s.hitPct = roundHalfUp(s.hitPct, 2);
  const strFactor = ['Warrior', 'Paladin', 'Shaman', 'Druid'].includes(info.name) ? 2 : 1;
  const agiAp = ['Rogue', 'Hunter'].includes(info.name) ? s.agility : 0;
  s.attackPower = Math.max(0, s.strength * strFactor + agiAp + s.attackPower);
  const rageLike = ['Rage', 'Energy', 'Runic Power'].includes(info.power);
  return {
    ...s,
    health: roundHalfUp(health * scale + Math.max(0, s.stamina - 20) * 10 + 20),
    power: rageLike ? 100 : roundHalfUp(mana * scale + Math.max(0, s.intellect - 20) * 15 + 20),
    powerType: info.power,
    hastePct: 0,
  };
}

export function scoreItemStats(stats, weights) {
  let sum = 0;
  for (const { key } of WEIGHTED_STATS) {
    const stat = Number(stats?.[key]) || 0;
    const weight = Number(weights?.[key]) || 0;
    if (stat !== 0 && weight !== 0) sum += stat * weight;
  }
  return roundHalfUp(sum, 1);
}

export function averageItemLevel(equipment) {
  const levels = (Array.isArray(equipment) ? equipment : [])
    .filter((item) => item && item.slot !== 4 && item.slot !== 19 && Number(item.itemLevel) > 0)
    .map((item) => Number(item.itemLevel));
  return levels.length ? roundHalfUp(levels.reduce((a, b) => a + b, 0) / levels.length) : 0;
}

const DELTAS = [
  ['health', 'Health', ''], ['strength', 'Strength', ''], ['agility', 'Agility', ''], ['stamina', 'Stamina', ''],
  ['intellect', 'Intellect', ''], ['spirit', 'Spirit', ''], ['attackPower', 'Attack Power', ''],
  ['spellPower', 'Spell Power', ''], ['healingPower', '+Healing', ''], ['critPct', 'Melee Crit', '%'],
  ['spellCritPct', 'Spell Crit', '%'], ['hitPct', 'Hit', '%'], ['mp5', 'MP5', ''], ['defense', 'Defense', ''],
  ['dodgePct', 'Dodge', '%'], ['armor', 'Armor', ''],
];

export function statDeltas(current, target) {
  const out = [];
  for (const [key, label, suffix] of DELTAS) {
    const diff = roundHalfUp((Number(target?.[key]) || 0) - (Number(current?.[key]) || 0), 1);
    if (Math.abs(diff) >= 0.1) out.push({ key, label, suffix, diff });
  }
  return out;
}

// A character's or build's own stats when they hold health, stamina or armour, else the estimate.
export function shownStats(holder, { armor = true } = {}) {
  const own = holder?.stats;
  if (own && (Number(own.health) > 0 || Number(own.stamina) > 0 || (armor && Number(own.armor) > 0))) return { stats: own, estimated: false };
  return { stats: estimateCharacterStats(holder?.className, holder?.level, holder?.equipment), estimated: true };
}

// The paper doll's attributes: a shared build shows the estimate from its gear, a character
// its own stats (as `shownStats` picks them). The "Live Gear Estimate" mark goes with a holder
// whose own health and stamina are both 0.
export function dollStats(holder, { build = false } = {}) {
  const stats = build ? estimateCharacterStats(holder?.className, holder?.level, holder?.equipment) : shownStats(holder).stats;
  const mark = !(Number(holder?.stats?.health) > 0) && !(Number(holder?.stats?.stamina) > 0);
  return { stats, mark };
}

// The checklist rows: per slot that the target fills, in paper-doll order.
export function checklistRows(character, target) {
  const mine = new Map((character?.equipment ?? []).map((item) => [Number(item.slot), item]));
  const theirs = new Map((target?.equipment ?? []).map((item) => [Number(item.slot), item]));
  const rows = [];
  for (const { slot, label } of SLOTS) {
    const want = theirs.get(slot);
    if (!want) continue;
    const have = mine.get(slot) ?? null;
    let status = 'upgrade';
    if (have && Number(have.itemId) === Number(want.itemId)) {
      const wantEnchant = String(want.enchantText ?? '').trim();
      status = wantEnchant && wantEnchant.toLowerCase() !== String(have.enchantText ?? '').trim().toLowerCase() ? 'enchant' : 'matched';
    }
    rows.push({ slot, label, target: want, current: have, status });
  }
  return rows;
}

// ---- weights -----------------------------------------------------------------------------------

export const WEIGHTS_KEY = 'cv_armory_stat_weights_v1';
export const WEIGHT_PRESETS = [
  ['warrior_fury', 'Warrior', 'Fury / Arms DPS', { strength: 2, agility: 1.1, attackPower: 1, critPct: 24, hitPct: 22, stamina: 0.3 }],
  ['warrior_prot', 'Warrior', 'Protection Tank', { stamina: 2.2, defense: 2.4, dodgePct: 16, parryPct: 18, blockPct: 10, strength: 1, agility: 1.4, hitPct: 14, armor: 0.08 }],
  ['paladin_holy', 'Paladin', 'Holy Healer', { healingPower: 1, spellPower: 0.35, intellect: 1.2, mp5: 3.4, spellCritPct: 16, stamina: 0.25 }],
  ['paladin_ret', 'Paladin', 'Retribution DPS', { strength: 2, agility: 0.9, attackPower: 1, critPct: 20, hitPct: 18, spellPower: 0.5, intellect: 0.4 }],
  ['paladin_prot', 'Paladin', 'Protection Tank', { stamina: 2.2, defense: 2, spellPower: 0.9, blockPct: 10, dodgePct: 14, parryPct: 14, armor: 0.08 }],
  ['hunter_dps', 'Hunter', 'Marks / BM DPS', { agility: 2.5, attackPower: 1, critPct: 26, hitPct: 24, intellect: 0.4, mp5: 0.8, stamina: 0.2 }],
  ['rogue_dps', 'Rogue', 'Combat / Assassination', { agility: 2.1, strength: 1, attackPower: 1, critPct: 24, hitPct: 26, stamina: 0.2 }],
  ['priest_holy', 'Priest', 'Holy / Disc Healer', { healingPower: 1, intellect: 1.1, spirit: 1.2, mp5: 3.6, spellCritPct: 11, stamina: 0.25 }],
  ['priest_shadow', 'Priest', 'Shadow DPS', { spellPower: 1, spellCritPct: 9, hitPct: 16, intellect: 0.6, spirit: 0.3, mp5: 1.2, stamina: 0.2 }],
  ['shaman_ele', 'Shaman', 'Elemental DPS', { spellPower: 1, spellCritPct: 13, hitPct: 17, intellect: 0.65, mp5: 1.4, stamina: 0.2 }],
  ['shaman_enh', 'Shaman', 'Enhancement DPS', { strength: 2, agility: 1.1, attackPower: 1, critPct: 21, hitPct: 20, spellPower: 0.35 }],
  ['shaman_resto', 'Shaman', 'Restoration Healer', { healingPower: 1, mp5: 3.8, intellect: 1, spellCritPct: 12, spirit: 0.5, stamina: 0.25 }],
  ['mage_dps', 'Mage', 'Fire / Frost DPS', { spellPower: 1, spellCritPct: 14, hitPct: 18, intellect: 0.55, spirit: 0.15, mp5: 0.8, stamina: 0.15 }],
  ['warlock_dps', 'Warlock', 'Affliction / Destro', { spellPower: 1, spellCritPct: 11, hitPct: 16, intellect: 0.45, stamina: 0.4, spirit: 0.1 }],
  ['druid_feral', 'Druid', 'Feral Cat / Bear', { strength: 2, agility: 2, attackPower: 1, critPct: 20, hitPct: 18, stamina: 1.1, armor: 0.05 }],
  ['druid_balance', 'Druid', 'Balance DPS', { spellPower: 1, spellCritPct: 13, hitPct: 16, intellect: 0.6, mp5: 1.5 }],
  ['druid_resto', 'Druid', 'Restoration Healer', { healingPower: 1, mp5: 3.5, spirit: 1.1, intellect: 0.9, spellCritPct: 8, stamina: 0.2 }],
].map(([id, className, label, weights]) => ({ id, className, label, weights: { ...emptyWeighted(), ...weights } }));

export function presetsForClass(className) {
  const own = WEIGHT_PRESETS.filter((preset) => preset.className === classInfo(className)?.name);
  return own.length ? own : WEIGHT_PRESETS;
}

export function readWeights(storage, presetId) {
  const preset = WEIGHT_PRESETS.find((row) => row.id === presetId);
  try {
    const stored = JSON.parse(storage?.getItem(WEIGHTS_KEY) ?? 'null');
    const entry = stored && typeof stored === 'object' ? stored[presetId] : null;
    if (entry && typeof entry === 'object') return { ...emptyWeighted(), ...entry };
  } catch {
    // an unreadable value gives the preset's own weights
  }
  return { ...(preset?.weights ?? emptyWeighted()) };
}

export function saveWeights(storage, presetId, weights) {
  let stored = {};
  try {
    const parsed = JSON.parse(storage?.getItem(WEIGHTS_KEY) ?? '{}');
    if (parsed && typeof parsed === 'object') stored = parsed;
  } catch {
    stored = {};
  }
  const clean = Object.fromEntries(WEIGHTED_STATS.map(({ key }) => [key, Number(weights?.[key]) || 0]));
  stored[presetId] = clean;
  try {
    storage?.setItem(WEIGHTS_KEY, JSON.stringify(stored));
  } catch {
    // storage full or refused: the weights live for this session only
  }
}

// ---- parses, kills, loot and strings -----------------------------------------------------------

// The colour of a best parse percentage (rounded first).
export function parseColor(best) {
  const value = roundHalfUp(Number(best) || 0);
  if (value >= 99) return '#e268a8';
  if (value >= 95) return '#ff8000';
  if (value >= 75) return '#a335ee';
  if (value >= 50) return '#0070dd';
  if (value >= 25) return '#1eff00';
  return '#9d9d9d';
}

// Milliseconds as minutes and seconds ("m:ss"); "—" for none.
export function minutesSeconds(ms) {
  const total = Math.floor((Number(ms) || 0) / 1000);
  if (!(total > 0)) return '—';
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, '0')}`;
}

const isHealer = (row) => /heal/i.test(String(row?.role ?? '')) || /^(holy|restoration|discipline|mistweaver|preservation)$/i.test(String(row?.specName ?? '').trim());

// The amount a parse row shows: a healer's best healing when it beats the best damage.
export function parseAmount(row) {
  const hps = Number(row?.bestHps) || 0;
  const dps = Number(row?.bestDps) || 0;
  return roundHalfUp(isHealer(row) && hps > dps ? hps : dps);
}

// The public replay of a parse: "/{flavor}/logs/report/{code}/{fight}".
export const replayRoute = (flavor, reportCode, fightId) =>
  `/${normalizeSiteFlavor(flavor)}/logs/report/${encodeURIComponent(reportCode ?? '')}/${encodeURIComponent(fightId ?? '')}`;

// The direct paths of a character's panel; the kills path falls back to the realm "pvp" and
// the flavour "forever".
export function characterPanelPath(kind, { realm, realmSlug, name, className, flavor, format } = {}) {
  const who = (place) => `/api/v1/armory/character/${encodeURIComponent(place)}/${encodeURIComponent(name ?? '')}`;
  const q = (rows) => {
    const parts = rows.filter(([, v]) => v !== undefined && v !== null && v !== '').map(([k, v]) => `${k}=${encodeURIComponent(v)}`);
    return parts.length ? `?${parts.join('&')}` : '';
  };
  if (kind === 'kills') return `${who(String(realm ?? '').trim() || 'pvp')}/kills${q([['flavor', flavor || 'forever']])}`;
  if (kind === 'strings') return `/api/v1/strings${q([['flavor', flavor], ['class', className]])}`;
  return `${who(realmSlug ?? realm ?? '')}/${kind}${q([['flavor', flavor], ['format', format]])}`;
}

export const STRING_KINDS = [
  ['macro', 'Macro'], ['weakaura', 'WeakAura'], ['plater', 'Plater'], ['elvui', 'ElvUI'], ['mrt', 'MRT Note'],
].map(([id, label]) => ({ id, label }));

// The body of a published string, or the sentence that stops it.
export function stringPost({ token, flavor, className, kind, title, bodyText }) {
  if (!String(token ?? '').trim()) return { error: 'Sign in with Battle.net to publish strings.' };
  const cleanTitle = String(title ?? '').trim();
  const cleanBody = String(bodyText ?? '').trim();
  if (!cleanTitle || !cleanBody) return { error: 'Enter a title and the string to publish.' };
  return { body: { flavor, className, kind: STRING_KINDS.some((k) => k.id === kind) ? kind : 'macro', title: cleanTitle, bodyText: cleanBody, visibility: 'public' } };
}

// ---- item picker ----------------------------------------------------------------------------------

// Quick enchant choices, per slot.
export const SUGGESTED_ENCHANTS = {
  1: ['+100 Health', '+8 Strength', '+8 Agility', '+18 Spell Power & +1% Hit'],
  3: ['+30 Attack Power', '+18 Spell Power', '+33 Healing', '+5 All Resistances'],
  5: ['+4 All Stats', '+100 Health', '+100 Mana'],
  7: ['+100 Health', '+8 Strength', '+18 Spell Power'],
  8: ['Minor Speed', '+7 Agility', '+7 Stamina'],
  9: ['+9 Stamina', '+9 Strength', '+7 Intellect', '+24 Healing'],
  10: ['+15 Agility', '+7 Strength', '+20 Fire Power', '+20 Frost Power', '+20 Shadow Power'],
  15: ['+3 Agility', '+5 All Resistances', '+70 Armor'],
  16: ['Crusader', '+30 Spell Power', '+55 Healing', '+15 Agility', '+25 Agility'],
  17: ['+7 Stamina', '+9 Spirit', '+15 Agility'],
  18: ['+7 Scope Damage', '+3% Hit Scope'],
};
export const suggestedEnchants = (slot) => SUGGESTED_ENCHANTS[Number(slot)] ?? [];

// A weight set from the editor's fields: an empty or invalid entry counts as 0.
export function weightsFromFields(fields) {
  return Object.fromEntries(WEIGHTED_STATS.map(({ key }) => {
    const value = Number(String(fields?.[key] ?? '').trim());
    return [key, String(fields?.[key] ?? '').trim() !== '' && Number.isFinite(value) ? value : 0];
  }));
}

// The score chip of a result against the slot's current item: the difference when the current
// item scores, else the score; none when both are 0.
export function scoreChip(score, currentScore) {
  const title = `Score ${score} vs current slot ${currentScore}`;
  if (score === 0 && currentScore === 0) return null;
  if (currentScore > 0) {
    const diff = roundHalfUp(score - currentScore, 1);
    return { text: diff > 0 ? `+${diff}` : String(diff), tone: diff > 0.1 ? 'good' : diff < -0.1 ? 'bad' : '', title };
  }
  return { text: `Score ${score}`, tone: '', title };
}

// Search results with their scores, sorted by score then item level (both descending) when asked.
export function scoreResults(results, weights, sortByScore) {
  const scored = (Array.isArray(results) ? results : []).map((result) => ({
    result,
    score: scoreItemStats(parseItemStatLines(result?.tooltipLines), weights),
  }));
  if (sortByScore) scored.sort((a, b) => b.score - a.score || (Number(b.result.itemLevel) || 0) - (Number(a.result.itemLevel) || 0));
  return scored;
}

// The equipment after `item` takes its slot: whatever the slot held goes, sorted by slot.
export function equipItem(equipment, item) {
  return [...(Array.isArray(equipment) ? equipment : []).filter((e) => Number(e.slot) !== Number(item.slot)), item]
    .sort((a, b) => Number(a.slot) - Number(b.slot));
}

// The record a Codex search result becomes when equipped; `detail` is the loaded Codex item
// (its lines and equip location win when it has lines).
export function equippedFromResult(slot, result, enchantText, detail) {
  const lines = Array.isArray(result?.tooltipLines) && result.tooltipLines.length ? result.tooltipLines
    : Array.isArray(detail?.tooltipLines) ? detail.tooltipLines : [];
  return {
    slot: Number(slot),
    itemId: Number(result?.id ?? result?.itemId) || 0,
    name: String(result?.name ?? ''),
    quality: Number.isFinite(Number(result?.quality)) && result?.quality !== null && result?.quality !== undefined ? Number(result.quality) : 1,
    itemLevel: Number(result?.itemLevel ?? result?.level) || 0,
    reqLevel: Number(result?.reqLevel) || 0,
    icon: String(result?.icon ?? ''),
    equipLoc: String(detail?.equipLoc ?? result?.equipLoc ?? ''),
    typeLabel: String(result?.subtitle ?? ''),
    subtypeLabel: '',
    enchantId: 0,
    enchantText: String(enchantText ?? '').trim(),
    tooltipLines: lines,
  };
}

const EQUIP_LOCATIONS = {
  INVTYPE_HEAD: 'Head', INVTYPE_NECK: 'Neck', INVTYPE_SHOULDER: 'Shoulder', INVTYPE_BODY: 'Shirt', INVTYPE_CHEST: 'Chest',
  INVTYPE_ROBE: 'Chest', INVTYPE_WAIST: 'Waist', INVTYPE_LEGS: 'Legs', INVTYPE_FEET: 'Feet', INVTYPE_WRIST: 'Wrist',
  INVTYPE_HAND: 'Hands', INVTYPE_FINGER: 'Finger', INVTYPE_TRINKET: 'Trinket', INVTYPE_CLOAK: 'Back', INVTYPE_WEAPON: 'One-Hand',
  INVTYPE_SHIELD: 'Off Hand', INVTYPE_2HWEAPON: 'Two-Hand', INVTYPE_WEAPONMAINHAND: 'Main Hand', INVTYPE_WEAPONOFFHAND: 'Off Hand',
  INVTYPE_HOLDABLE: 'Held In Off-hand', INVTYPE_RANGED: 'Ranged', INVTYPE_RANGEDRIGHT: 'Ranged', INVTYPE_THROWN: 'Thrown',
  INVTYPE_RELIC: 'Relic', INVTYPE_TABARD: 'Tabard', INVTYPE_BAG: 'Bag', INVTYPE_AMMO: 'Ammo', INVTYPE_QUIVER: 'Quiver',
};
// The label of an equip location ("INVTYPE_HEAD" gives "Head"); '' for none or unknown.
export const equipLocationLabel = (loc) => EQUIP_LOCATIONS[String(loc ?? '').trim().toUpperCase()] ?? '';

// ---- checklist sources -------------------------------------------------------------------------------

const firstNamed = (list) => (Array.isArray(list) ? list : []).find((row) => String(row?.name ?? '').trim());
const withZone = (row) => `${String(row.name).trim()}${String(row.zoneName ?? row.zone ?? '').trim() ? ` (${String(row.zoneName ?? row.zone).trim()})` : ''}`;

// The first source of a Codex item: the creature that drops it (with its zone and the drop
// chance, count over kill samples, when above 0), else the vendor that sells it. The Codex
// item reply carries `droppedBy` and `soldBy` (as the Codex view reads them); it carries no
// list of the quests that reward the item, so no "Quest:" line can be made from it.
export function itemSourceLine(item) {
  const drop = firstNamed(item?.droppedBy);
  if (drop) {
    const count = Number(drop.count) || 0;
    const samples = Number(drop.samples) || 0;
    const chance = count > 0 && samples > 0 ? Math.min(100, (count / samples) * 100) : 0;
    return `Drops: ${withZone(drop)}${chance > 0 ? ` · ${roundHalfUp(chance, 1).toFixed(1)}%` : ''}`;
  }
  const vendor = firstNamed(item?.soldBy);
  if (vendor) return `Vendor: ${withZone(vendor)}`;
  return '';
}

// The item ids of upgrade rows still to look up, at most `limit`.
export function sourcesToLoad(rows, looked, limit = 16) {
  const ids = [];
  for (const row of rows) {
    const id = Number(row?.target?.itemId);
    if (row.status !== 'upgrade' || !(id > 0) || looked.has(id) || ids.includes(id)) continue;
    ids.push(id);
    if (ids.length >= limit) break;
  }
  return ids;
}

// ---- pictures ---------------------------------------------------------------------------------------

// The icon name of a class ("classicon_deathknight").
export const classIconName = (className) => {
  const info = classInfo(className);
  return info ? `classicon_${info.name.replace(/\s+/g, '').toLowerCase()}` : 'inv_misc_questionmark';
};

// The subtitle of the class window: a character's points at its level (or its class's trees
// when none are spent); a build's recorded leveling order, else its points.
export function talentSubtitle(kind, { spent, available, level, className, orderLength }) {
  if (kind === 'character') return spent > 0 ? `${spent} talent points allocated at Level ${level}` : `${className} specialization trees`;
  if (kind === 'build') return orderLength > 0 ? `Includes Level 10–${9 + orderLength} leveling talent order` : `${spent} / ${available} talent points allocated`;
  return '';
}
