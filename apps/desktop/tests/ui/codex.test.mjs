// The Codex screen's rules: comment markup, macro texts, ids, lists, relationship tabs, pins,
// slots, the comment tree and votes, search timing.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';

import * as C from '../../ui/assets/views/codex/codex-logic.js';
import { createServerApi } from '../../ui/assets/bridge.js';
import { GEAR_BUILDS, INSTANCE_GUIDES, LEVELING_BUILDS } from '../../ui/assets/views/codex/codex-data.js';

const DESKTOP = { __CORVANTHE_IPC__: {}, location: { protocol: 'corvanthe:' } };

describe('comment markup', () => {
  it('turns tags, code, bold and coordinates into parts, and leaves everything else text', () => {
    assert.deepEqual(C.tokenizeLine('Drops [item=19019:Thunderfury] at 45.5, 52 with `/cvc` **rarely**'), [
      { t: 'text', text: 'Drops ' },
      { t: 'entry', kind: 'item', id: 19019, name: 'Thunderfury' },
      { t: 'text', text: ' at ' },
      { t: 'coords', x: 45.5, y: 52 },
      { t: 'text', text: ' with ' },
      { t: 'code', text: '/cvc' },
      { t: 'text', text: ' ' },
      { t: 'bold', text: 'rarely' },
    ]);
    // Out-of-range coordinates, three-digit numbers, unknown kinds and non-numeric ids stay text.
    for (const text of ['at 145.0, 52', 'at 99, 101', '[zone=12]', '[item=abc]', '1.25, 3']) {
      assert.ok(C.tokenizeLine(text).every((p) => p.t === 'text'), text);
    }
    const lines = C.tokenizeBody('> quoted [npc=448]\n\n  \nplain');
    assert.deepEqual(lines.map((l) => l.type), ['quote', 'blank', 'blank', 'line']);
    assert.deepEqual(lines[0].parts[1], { t: 'entry', kind: 'npc', id: 448, name: '' });
  });

  it('keeps an injection attempt as plain text parts', () => {
    const body = '<img src=x onerror=alert(1)> [item=5:<script>alert(1)</script>] **<b>x</b>**';
    const parts = C.tokenizeLine(body);
    assert.equal(parts[0].t, 'text');
    assert.equal(parts[0].text, '<img src=x onerror=alert(1)> ');
    assert.deepEqual(parts[1], { t: 'entry', kind: 'item', id: 5, name: '<script>alert(1)</script>' });
    assert.deepEqual(parts.at(-1), { t: 'bold', text: '<b>x</b>' });
    // Every part's text is carried as a string for textContent; no part holds markup to parse.
    assert.ok(parts.every((p) => ['text', 'entry', 'bold', 'code', 'coords'].includes(p.t)));
  });
});

describe('in-game macro texts', () => {
  it('builds the chat link, /cast and /way texts', () => {
    assert.equal(
      C.itemLinkMacro(19019, 'Thunderfury, Blessed Blade of the Windseeker'),
      '/run DEFAULT_CHAT_FRAME:AddMessage("\\124cffffffff\\124Hitem:19019:0:0:0\\124h[Thunderfury, Blessed Blade of the Windseeker]\\124h\\124r")',
    );
    assert.equal(C.castMacro('Frostbolt', 'Rank 4'), '/cast Frostbolt(Rank 4)');
    assert.equal(C.castMacro('Blink', ''), '/cast Blink');
    assert.equal(C.wayLine('Elwynn Forest', 41.14, 50, 'Hogger'), '/way Elwynn Forest 41.1 50.0 Hogger');
    assert.equal(C.wayLine('', 41.14, 50, 'Hogger'), '/way 41.1 50.0 Hogger');
    const spawns = Array.from({ length: 9 }, (_, i) => ({ zoneName: 'Westfall', x: 10 + i, y: 20 }));
    const lines = C.npcWayMacro({ name: 'Defias Trapper', spawns: [{ zoneName: 'Westfall', x: 0, y: 5 }, ...spawns] }).split('\n');
    assert.equal(lines.length, 6);
    assert.equal(lines[0], '/way Westfall 10.0 20.0 Defias Trapper');
    // Without spawns the NPC's own place; with no place at all, no text.
    const own = [
      [{ name: 'Hogger', zoneName: 'Elwynn Forest', x: 27, y: 86.5 }, '/way Elwynn Forest 27.0 86.5 Hogger'],
      [{ name: 'Hogger', zoneName: 'Elwynn Forest', spawns: [{ x: 0, y: 0 }] }, ''],
      [{ name: 'Hogger', zoneName: 'Elwynn Forest' }, ''],
      [{ name: 'Hogger', x: 27, y: 0 }, ''],
    ];
    for (const [npc, want] of own) assert.equal(C.npcWayMacro(npc), want, JSON.stringify(npc));
  });

  it('strips what could end the text or add a command from service names', () => {
    const evil = 'Bad")\n/run RemoveAll()\\ |cffff0000|Hitem:1|h';
    const macro = C.itemLinkMacro('5; /run x', evil);
    assert.ok(!macro.includes('\n'));
    assert.equal(macro.match(/"/g).length, 2, 'only the macro\'s own quotes');
    assert.ok(macro.includes('item:0:0:0:0'), 'an id that is not an integer becomes 0');
    assert.ok(!/\|/.test(macro));
    const way = C.npcWayMacro({ name: 'X\n/script Evil()', spawns: [{ zoneName: 'Zone\r\n/dance', x: 1, y: 2 }] });
    assert.equal(way.split('\n').length, 1);
    assert.equal(way, '/way Zone /dance 1.0 2.0 X /script Evil()');
    assert.ok(!C.castMacro('Fireball"\n/quit', 'R"1').includes('\n'));
  });
});

describe('ids and times', () => {
  it('hashes a zone name for its comments', () => {
    // FNV-1a of "" is the offset basis; shifted right it is not 0.
    assert.equal(C.areaCommentId(''), 2166136261 >>> 1);
    assert.equal(C.areaCommentId('  Elwynn Forest '), C.areaCommentId('elwynn forest'));
    // "a": (2166136261 ^ 97) * 16777619 mod 2^32 = 0xe40c292c.
    assert.equal(C.areaCommentId('a'), 0xe40c292c >>> 1);
    // UTF-16 code units, not bytes: one unit for "é".
    let h = 2166136261;
    h = Math.imul(h ^ 0xe9, 16777619) >>> 0;
    assert.equal(C.areaCommentId('É'), h >>> 1);
  });

  it('tells relative times', () => {
    const now = Date.UTC(2026, 0, 20, 12, 0, 0);
    const at = (seconds) => now / 1000 - seconds;
    const cases = [
      [0, 'just now'], [59, 'just now'], [60, '1m ago'], [3599, '59m ago'], [3600, '1h ago'], [86399, '23h ago'],
      [86400, '1d ago'], [13 * 86400, '13d ago'], [14 * 86400, 'Jan 6, 2026'], [-30, 'just now'],
    ];
    for (const [age, text] of cases) assert.equal(C.relativeTime(at(age), now), text, String(age));
  });
});

describe('item lists', () => {
  const storage = (text) => ({ data: { 'cv_market_lists_v1:tbc': text }, getItem(k) { return this.data[k] ?? null; }, setItem(k, v) { this.data[k] = v; } });

  it('reads what it can and drops the rest', () => {
    const raw = JSON.stringify([
      { id: 'list-1', name: '  Raid Consumables ' + 'x'.repeat(60), itemIds: [13452, '13452', -1, 0, 'x', 9e999, 22.5, 8545] },
      { id: 2, name: 'bad id', itemIds: [] },
      { id: 'list-3', name: 'no ids' },
      { id: 'list-4', name: '   ', itemIds: [] },
      null,
    ]);
    const lists = C.readLists(storage(raw), 'tbc');
    assert.equal(lists.length, 2);
    assert.equal(lists[0].name.length, 48);
    assert.ok(lists[0].name.startsWith('Raid Consumables'));
    assert.deepEqual(lists[0].itemIds, [13452, 22.5, 8545]);
    assert.equal(lists[1].name, 'Untitled List');
    for (const broken of ['{', '{"a":1}', null]) assert.deepEqual(C.readLists(storage(broken), 'tbc'), []);
    assert.equal(C.listsKey(''), 'cv_market_lists_v1:forever');
  });

  it('makes list ids, adds to the front once, and prices only the first 40', () => {
    assert.equal(C.newListId(1700000000000, () => 0.5), `list-${(1700000000000).toString(36)}-iiii`);
    assert.match(C.newListId(), /^list-[0-9a-z]+-[0-9a-z]{4}$/);
    const list = { id: 'l', name: 'L', itemIds: [2, 3] };
    assert.deepEqual(C.withItem(list, 3).itemIds, [3, 2]);
    assert.deepEqual(C.withoutItem(list, 2).itemIds, [3]);
    const big = { itemIds: Array.from({ length: 45 }, (_, i) => i + 1) };
    assert.deepEqual(C.pricedItemIds(big), big.itemIds.slice(0, 40));
  });

  it('announces a write', () => {
    const events = [];
    const win = { CustomEvent: class { constructor(type, init) { this.type = type; this.detail = init.detail; } }, dispatchEvent: (e) => events.push(e) };
    const s = storage('[]');
    C.writeLists(s, 'tbc', [{ id: 'a', name: 'A', itemIds: [1] }], win);
    assert.equal(events[0].type, 'cv-codex-lists-changed');
    assert.equal(events[0].detail, 'tbc');
    assert.equal(C.readLists(s, 'tbc')[0].id, 'a');
  });
});

describe('relationships', () => {
  it('labels, orders and de-duplicates the tabs', () => {
    const rows = [
      { direction: 'in', rel: 'drops', entityType: 'npc', entityId: 1, name: 'Ragnaros' },
      { direction: 'in', rel: 'drops', entityType: 'npc', entityId: 1, name: 'Ragnaros' },
      { direction: 'out', rel: 'drops', entityType: 'item', entityId: 2 },
      { direction: 'in', rel: 'summoned_by', entityType: 'npc', entityId: 3 },
      { direction: 'in', rel: 'located_in', entityType: 'area', entityId: 4 },
      { direction: 'out', rel: 'sells', entityType: 'item', entityId: 5 },
    ];
    const tabs = C.relationTabs(rows);
    assert.deepEqual(tabs.map((t) => [t.label, t.rows.length]), [
      ['Dropped By', 1], ['Drops', 1], ['Sells', 1], ['Found Here', 1], ['Summoned By (From)', 1],
    ]);
    assert.deepEqual(C.relationLabel('summoned_by', 'out'), { label: 'Summoned By', order: 95 });
    assert.equal(C.dropRate(3, 10), 30);
    assert.equal(C.dropRate(12, 10), 100);
    assert.equal(C.dropRate(0, 10), null);
  });
});

describe('map pins', () => {
  it('clamps, hides pins at 0, de-duplicates within 0.25 and counts filters', () => {
    assert.equal(C.pinPosition({ x: 0, y: 50 }), null);
    assert.deepEqual(C.pinPosition({ x: 99.5, y: 1 }), { left: 98, top: 3 });
    assert.deepEqual(C.pinPosition({ x: 1, y: 99 }), { left: 2, top: 97 });
    const zones = C.spawnZones(
      [
        { zoneName: 'Elwynn Forest', pins: [{ kind: 'npc', id: 448, x: 41.1, y: 50.0 }, { kind: 'npc', id: 448, x: 41.3, y: 50.2 }] },
        { zoneName: 'Westfall', pins: [{ id: 1, x: 5, y: 5 }, { id: 2, x: 6, y: 6 }] },
      ],
      [{ zoneName: 'elwynn forest', kind: 'npc', id: 448, x: 60, y: 60 }, { zoneName: 'Westfall', id: 3, x: 7, y: 7 }],
    );
    assert.deepEqual(zones.map((z) => [z.zoneName, z.pins.length]), [['Westfall', 3], ['Elwynn Forest', 2]]);
    const counts = C.filterCounts([
      { category: 'quest', x: 10, y: 10 },
      { category: 'boss', x: 10, y: 10 },
      { category: 'npc', rank: 2, x: 10, y: 10 },
      { category: 'npc', x: 0, y: 10 },
      { category: 'npc', x: 20, y: 20 },
    ]);
    assert.deepEqual(counts.map((c) => [c.label, c.count]), [['All', 4], ['! Quests', 1], ['★ Rares & Bosses', 2], ['● NPCs', 1]]);
  });
});

describe('equip slots', () => {
  it('maps equip locations to character slots', () => {
    const cases = [
      ['INVTYPE_HEAD', [1]], ['Neck', [2]], ['Shoulder', [3]], ['Back', [15]], ['INVTYPE_CLOAK', [15]], ['Chest', [5]],
      ['INVTYPE_ROBE', [5]], ['Wrist', [9]], ['Hands', [10]], ['Waist', [6]], ['Legs', [7]], ['Feet', [8]],
      ['Finger', [11, 12]], ['Trinket', [13, 14]], ['One-Hand', [16, 17]], ['INVTYPE_WEAPON', [16, 17]], ['Two-Hand', [16]],
      ['Main Hand', [16]], ['Off Hand', [17]], ['Shield', [17]], ['Held In Off-hand', [17]], ['Ranged', [18]],
      ['INVTYPE_RANGEDRIGHT', [18]], ['Thrown', [18]], ['Relic', [18]], ['Bag', []], ['', []],
      ['One-Hand Weapon', [16, 17]], ['Two-Hand Weapon', [16]], ['Right-Hand Ranged', [18]], ['Held in Off Hand', [17]],
    ];
    for (const [location, slots] of cases) assert.deepEqual(C.slotsForEquipLocation(location), slots, location);
  });
});

describe('comments', () => {
  const c = (id, parentId, createdAt, score = 0, isDeleted = false) => ({ id, parentId, createdAt, score, isDeleted });
  const comments = [c(1, null, 100, 2), c(2, null, 300, 5), c(3, null, 200, 5, true), c(4, 1, 150), c(5, 1, 120), c(6, 99, 50, 9), c(7, 7, 400, -1), c(8, 4, 500)];

  it('builds the tree in each of its orders', () => {
    const ids = (roots) => roots.map((r) => r.comment.id);
    assert.deepEqual(ids(C.commentTree(comments, 'top')), [6, 2, 3, 1, 7]);
    assert.deepEqual(ids(C.commentTree(comments, 'newest')), [7, 2, 3, 1, 6]);
    assert.deepEqual(ids(C.commentTree(comments, 'oldest')), [6, 1, 3, 2, 7]);
    const first = C.commentTree(comments, 'oldest')[1];
    assert.deepEqual(first.replies.map((r) => r.comment.id), [5, 4]);
    assert.equal(C.descendantCount(first), 3);
  });

  it('counts votes and keeps the old values for a roll-back', () => {
    const up = C.castVote({ score: 4, viewerVote: 0 }, 1);
    assert.deepEqual([up.vote, up.score], [1, 5]);
    const again = C.castVote({ score: 5, viewerVote: 1 }, 1);
    assert.deepEqual([again.vote, again.score], [0, 4]);
    const flip = C.castVote({ score: 5, viewerVote: 1 }, -1);
    assert.deepEqual([flip.vote, flip.score, flip.previous], [-1, 3, { score: 5, viewerVote: 1 }]);
    assert.equal(C.canPost('ab   '), false);
    assert.equal(C.canPost(' abc '), true);
  });
});

describe('search timing', () => {
  it('waits 140 ms after typing, 10 ms for a zone alone, and a newer change cancels', () => {
    assert.equal(C.searchDelay('ab', ''), 140);
    assert.equal(C.searchDelay('  ', 'Elwynn Forest'), 10);
    assert.equal(C.searchDelay('', ''), null);
    const waiting = new Map();
    let next = 1;
    const timers = { setTimeout: (fn, ms) => (waiting.set(next, { fn, ms }), next++), clearTimeout: (id) => waiting.delete(id) };
    const runs = [];
    const d = C.debouncer(timers);
    d.schedule(140, () => runs.push('ab'));
    d.schedule(140, () => runs.push('abc'));
    assert.equal(waiting.size, 1);
    for (const { fn } of waiting.values()) fn();
    assert.deepEqual(runs, ['abc']);
  });

  it('labels the sync button', () => {
    const status = { pendingItems: 1200, pendingQuests: 3, pendingNpcs: 0, pendingObjects: 1, pendingSpells: 0 };
    assert.equal(C.syncButtonLabel(status, true, false), 'Sync Discoveries (1,204)');
    assert.equal(C.syncButtonLabel(status, false, false), 'Sign in to Sync (1,204 local)');
    assert.equal(C.syncButtonLabel(null, true, false), 'Sync Discoveries');
    assert.equal(C.syncButtonLabel(null, false, false), 'Sign in to Sync');
    assert.equal(C.syncButtonLabel(status, true, true), 'Syncing...');
  });
});

describe('the Codex reads', () => {
  it('encode their paths and go through codex_fetch_json', async () => {
    const calls = [];
    const api = createServerApi({ window: () => DESKTOP, invoke: async (cmd, args) => (calls.push([cmd, args]), {}) });
    await api.searchCodex({ q: 'Thunder fury&x=1', kind: 'all', flavor: 'forever', zone: 'Elwynn Forest', limit: 60, includeUnverified: false });
    await api.getCodexNpc('../448', 'tbc');
    await api.listCodexComments('zone', C.areaCommentId('Elwynn Forest'), 'retail');
    assert.deepEqual(calls.map(([, a]) => a.relPathAndQuery), [
      '/api/v1/db/search?q=Thunder+fury%26x%3D1&flavor=forever&zone=Elwynn+Forest&limit=60&includeUnverified=false',
      '/api/v1/db/npc/..%2F448?flavor=tbc',
      `/api/v1/db/comments?kind=zone&id=${C.areaCommentId('Elwynn Forest')}&flavor=retail`,
    ]);
    assert.ok(calls.every(([cmd]) => cmd === 'codex_fetch_json'));
  });
});

describe('market box', () => {
  it('keeps the timeframe cookie and opens each candle at the previous close', () => {
    // [cookie, the timeframe chosen last in this window, days]: the cookie wins; without one
    // (the desktop's scheme keeps none) the last choice holds.
    const days = [
      ['a=1; cv_market_days=14', null, 14], ['cv_market_days=9', null, 7], ['', null, 7],
      ['', 30, 30], ['cv_market_days=14', 30, 14], ['', 9, 7], [undefined, 14, 14],
    ];
    for (const [cookie, remembered, want] of days) assert.equal(C.marketDays(cookie, remembered), want, `${cookie} / ${remembered}`);
    assert.equal(C.marketDaysCookie(30, true), 'cv_market_days=30; path=/; max-age=31536000; SameSite=Lax; Secure');
    const candles = Array.from({ length: 10 }, (_, i) => ({ day: `d${i}`, low: i, high: i + 5, close: i + 2, qty: 3 }));
    const bars = C.candleBars(candles, 7);
    assert.equal(bars.length, 7);
    assert.deepEqual([bars[0].label, bars[0].open, bars[0].close], ['d3', 5, 5]);
    assert.equal(bars[1].open, 5);
    assert.deepEqual(bars.map((b) => b.qty), [undefined, undefined, undefined, undefined, undefined, undefined, 3]);
  });
});

describe('search extras', () => {
  it('reads quick searches and labels zone buttons', () => {
    const config = { quickSearches: [{ kind: 'item', q: ' +hit ', label: '' }, { kind: 'weird', q: 'Hogger', label: 'Hogger!' }, { kind: 'npc', q: '  ' }, null] };
    assert.deepEqual(C.quickSearches(config), [{ kind: 'item', q: '+hit', label: '+hit' }, { kind: 'all', q: 'Hogger', label: 'Hogger!' }]);
    assert.deepEqual(C.quickSearches(null), []);
    const cases = [[{ zoneName: 'Elwynn Forest', minLevel: 1, maxLevel: 10 }, 'Elwynn Forest (1-10)'], [{ zoneName: 'Silithus', minLevel: 55, maxLevel: 55 }, 'Silithus (55)'],
      [{ zoneName: 'Moonglade' }, 'Moonglade'], [{ zoneName: 'Ashenvale', minLevel: 0, maxLevel: 30 }, 'Ashenvale (30)']];
    for (const [zone, label] of cases) assert.equal(C.zoneButtonLabel(zone), label);
  });
});

describe('upgrades and compare', () => {
  const ring = { id: 5, itemLevel: 70, equipLocation: 'INVTYPE_FINGER', tooltipLines: ['+12 Stamina', '+10 Agility', '+1% Crit', 'Equip: +20 Attack Power'] };
  const char = (equipment) => ({ equipment });
  it('compares with the lowest item of the slots and lists up to 4 stat changes', () => {
    const worn = char([
      { slot: 11, itemId: 1, itemLevel: 66, name: 'Band A', tooltipLines: ['+8 Stamina', '+4 Strength'] },
      { slot: 12, itemId: 2, itemLevel: 74, name: 'Band B', tooltipLines: ['+20 Stamina'] },
    ]);
    const v = C.upgradeVerdict(ring, worn);
    assert.equal(v.label, '+4 ilvl');
    assert.equal(v.equipped.name, 'Band A');
    assert.deepEqual(v.diffs.map((d) => d.text), ['+10 Agility', '-4 Strength', '+4 Stamina', '+1 Crit']);
    assert.equal(C.upgradeVerdict({ ...ring, itemLevel: 60 }, worn).label, '-6 ilvl');
    assert.equal(C.upgradeVerdict({ ...ring, itemLevel: 66 }, worn).label, 'Even ilvl');
    assert.equal(C.upgradeVerdict({ ...ring, id: 1 }, worn).label, 'Equipped');
    assert.equal(C.upgradeVerdict(ring, char([{ slot: 11, itemId: 1, itemLevel: 66 }])).label, 'Empty Slot');
    assert.equal(C.upgradeVerdict({ ...ring, equipLocation: 'INVTYPE_BAG' }, worn), null);
    assert.deepEqual(C.tooltipStats(['+5 Spell Power', '+3 Spell Power', '+2 Hit', 'Durability 40 / 40']), { 'Spell Power': 8, Hit: 2 });
  });

  it('pins at most three, dropping the oldest, and picks the lines to compare', () => {
    let pins = [];
    for (const id of [1, 2, 3, 2, 4]) pins = C.pinCompare(pins, id);
    assert.deepEqual(pins, [2, 3, 4]);
    const lines = ['Binds when picked up', 'Unique', '44 - 115 Damage   Speed 1.90', '+5 Agility', 'Armor 120', 'Speed 2.60',
      'Equip: Improves your chance to hit by 1%.', 'Use: Restores 100 health.', '+8 Stamina', 'Durability 100 / 100'];
    assert.deepEqual(C.compareLines(lines), lines.slice(2, 8));
  });
});

describe('loot, quests and zones', () => {
  it('sorts a loot table by rate, value, quality and name', () => {
    const rows = [
      { name: 'Linen Cloth', quality: 1, dropCount: 30, killSamples: 100, sellPrice: 13 },
      { name: 'Observed Gem', quality: 3 },
      { name: 'Boots', quality: 2, dropCount: 5, killSamples: 100, marketCopper: 5000 },
      { name: 'Also Thirty', quality: 2, dropCount: 60, killSamples: 200, marketCopper: 10 },
    ];
    const names = (key) => C.sortLoot(rows, key).map((r) => r.name);
    assert.deepEqual(names('rate'), ['Also Thirty', 'Linen Cloth', 'Boots', 'Observed Gem']);
    assert.deepEqual(names('value'), ['Boots', 'Linen Cloth', 'Also Thirty', 'Observed Gem']);
    assert.deepEqual(names('quality'), ['Observed Gem', 'Also Thirty', 'Boots', 'Linen Cloth']);
    assert.deepEqual(names('name'), ['Also Thirty', 'Boots', 'Linen Cloth', 'Observed Gem']);
    assert.equal(C.lootRateText(rows[0]), '30.0% (30 / 100)');
    assert.equal(C.lootRateText(rows[1]), 'Observed');
  });

  it('builds the quest chain with its totals', () => {
    const chain = C.questChain({ id: 2, name: 'Two', rewardXp: 500, rewardMoney: 100, prerequisites: [{ id: 1, name: 'One', rewardXp: 250 }], followUps: [{ id: 3, name: 'Three', rewardMoney: 50 }] });
    assert.deepEqual(chain.steps.map((s) => [s.mark, s.role, s.name]), [['←', 'Prereq', 'One'], ['●', 'Current', 'Two'], ['→', 'Follow-up', 'Three']]);
    assert.deepEqual([chain.xp, chain.money], [750, 150]);
    assert.deepEqual(C.questChain({ id: 2, name: 'Alone' }).steps, []);
  });

  it('opens the first zone tab with entries, filters by name and writes coordinates', () => {
    const area = { name: 'Elwynn Forest', npcs: [], objects: [{ name: 'Peacebloom', x: 10, y: 0 }, { name: 'Copper Vein', x: 20.04, y: 30 }], quests: [{ name: 'Wolves Across the Border' }] };
    const { tabs, open } = C.areaTabs(area);
    assert.deepEqual(tabs.map((t) => [t.label, t.rows.length]), [['NPCs & Bosses', 0], ['Herbs & Objects', 2], ['Quests', 1]]);
    assert.equal(open, 'objects');
    assert.equal(tabs[0].empty, 'No NPCs indexed in Elwynn Forest yet.');
    assert.deepEqual(C.areaTabs(area, 'VEIN').tabs[1].rows.map((r) => r.name), ['Copper Vein']);
    assert.equal(C.areaTabs({ ...area, subZones: [{ name: 'Goldshire' }] }).tabs.at(-1).label, 'Sub-Zones');
    assert.equal(C.coordText(20.04, 30), '20.0, 30.0');
    assert.equal(C.coordText(10, 0), '—');
  });
});

describe('maps and relationship columns', () => {
  it('places callouts, reads floors and the pointer readout', () => {
    assert.deepEqual(C.calloutSide({ x: 62, y: 72 }), { left: false, up: false });
    assert.deepEqual(C.calloutSide({ x: 62.1, y: 72.5 }), { left: true, up: true });
    assert.deepEqual(C.calloutLines({ name: 'Hogger', subtitle: 'Gnoll', category: 'rare', minLevel: 11, maxLevel: 11, x: 27, y: 86.44 }),
      ['Hogger', '<Gnoll>', 'Rare', 'Lv 11', '27.0, 86.4']);
    assert.equal(C.readoutText({ x: 104, y: -3 }), '100.0, 0.0');
    assert.equal(C.readoutText(null, [{ x: 12.34, y: 5 }]), '12.3, 5.0');
    assert.equal(C.readoutText(null, []), '0.0, 0.0');
    assert.deepEqual(C.mapFloors({ floors: [{ uiMapId: 1, floor: '0', label: 'Upper' }, { floor: 'x' }, { floor: 1 }] }).map((f) => [f.floor, f.label]), [[0, 'Upper'], [1, 'Floor 1']]);
  });

  it('shows the columns rows have, and the info in its priority', () => {
    const rows = [
      { entityType: 'npc', name: 'Kobold Miner', zoneName: 'Elwynn Forest', count: 3, samples: 40, meta: { minLevel: 6, maxLevel: 7 } },
      { entityType: 'spell', name: 'Smelt Copper', meta: { profession: 'Mining', reagents: [{ count: 2, name: 'Copper Ore' }] } },
    ];
    assert.deepEqual(C.relationColumns(rows).map((c) => c.label), ['Reagents', 'Skill', 'Zone', 'Level']);
    assert.equal(C.relationColumns(rows)[0].value(rows[1]), '2× Copper Ore');
    assert.deepEqual(C.filterRelationRows(rows, 'mining').map((r) => r.name), ['Smelt Copper']);
    assert.deepEqual(C.filterRelationRows(rows, 'ELWYNN').map((r) => r.name), ['Kobold Miner']);
    const money = (c) => `${c}c`;
    const info = (row) => C.relationInfo(row, money);
    assert.deepEqual(info(rows[0]), { text: '7.5% (3 / 40)' });
    assert.deepEqual(info({ meta: { questDropCount: 1, questKillSamples: 4 } }), { text: '25.0% (1 / 4)', chip: 'Quest Only' });
    assert.deepEqual(info({ meta: { price: 500, profit: 3 } }), { text: '500c' });
    assert.deepEqual(info({ meta: { profit: -40 } }), { text: '-40c' });
    assert.deepEqual(info({ meta: { cost: 90 } }), { text: '90c' });
    assert.deepEqual(info({ meta: { threshold: 'Boss' } }), { chip: 'Boss' });
    assert.deepEqual(info({ count: 4, entityType: 'item' }), { text: '×4' });
    assert.deepEqual(info({ count: 1, entityType: 'item' }), { text: 'item' });
    const edges = C.itemDetailEdges({ droppedBy: [{ id: 7, name: 'Hogger', dropCount: 2, killSamples: 8, rank: 2 }], soldBy: [{ npcId: 9, name: 'Vendor', price: 100 }], createdBy: [{ spellId: 0 }] });
    assert.deepEqual(edges.map((e) => [e.rel, e.direction, e.entityId, e.meta.rankChip]), [['drops', 'in', 7, 'Rare'], ['sells', 'in', 9, '']]);
    assert.deepEqual([0, 1, 2, 3, 4, 5].map(C.rankChip), ['', 'Elite', 'Rare', 'Boss', 'Rare', 'Boss']);
  });
});

describe('open lists', () => {
  it('chooses realms of the flavour and region, and reads price rows', () => {
    const realms = [
      { flavor: 'tbc', region: 'EU', realm: 'Firemaw', ruleset: 'pvp' },
      { flavor: 'tbc', region: 'us', realm: 'Nightfall', ruleset: 'pve' },
      { flavor: 'tbc', region: 'US', realm: 'Whitemane', ruleset: 'pvp' },
      { flavor: 'retail', region: 'us', realm: 'Area 52', ruleset: 'default' },
    ];
    assert.deepEqual(C.listRealms(realms, 'tbc', 'us', ''), { realms: C.listRealms(realms, 'tbc').realms, chosen: 'Nightfall|pve' });
    assert.equal(C.listRealms(realms, 'tbc', 'us', 'WHITEMANE').chosen, 'Whitemane|pvp');
    assert.equal(C.listRealms(realms, 'tbc', 'us', 'Whitemane|pvp').chosen, 'Whitemane|pvp');
    assert.deepEqual(C.listRealms(realms, 'tbc', 'kr').realms.map((r) => r.realm), ['Firemaw', 'Nightfall', 'Whitemane']);
    assert.equal(C.listRealms([], 'tbc').chosen, '');
    const reply = { items: [{ id: 13443, c: 10 }, { id: 13444, c: 900, candles: [{ close: 5 }, { close: 0 }, { c: 7 }] }] };
    assert.equal(C.priceRow(reply, '13444').c, 900);
    assert.equal(C.priceRow(reply, 1), null);
    assert.deepEqual(C.candleCloses(C.priceRow(reply, 13444)), [5, 7]);
  });
});

describe('related guides', () => {
  const tables = { leveling: LEVELING_BUILDS, gear: GEAR_BUILDS, instances: INSTANCE_GUIDES };
  const titles = (entry, detail, context) => C.relatedGuides(entry, detail, tables, context).map((g) => g.title);
  it('carries the eleven builds of each kind and nine instances with checked item ids', () => {
    assert.deepEqual([LEVELING_BUILDS.length, GEAR_BUILDS.length, INSTANCE_GUIDES.length], [11, 11, 9]);
    for (const g of GEAR_BUILDS) for (const p of [...g.phase1, ...g.preRaid]) assert.ok(Number.isInteger(p.itemId) && p.itemId > 0 && p.name, `${g.id} ${p.slot}`);
  });
  it('matches gear by item id, bosses and zones by name, instances by area id, and spells to train', () => {
    assert.deepEqual(titles({ kind: 'item', id: 18404 }, { name: 'Onyxia Tooth Pendant' }), ['Fury Warrior Gear', 'Marksmanship Hunter Gear', 'Combat Rogue Gear', 'Feral Druid Gear',
      // the boss rule: "Onyxia" is contained in the item's name
      "Onyxia's Lair"]);
    assert.deepEqual(titles({ kind: 'npc', id: 10184 }, { name: 'Onyxia' }), ["Onyxia's Lair"]);
    assert.deepEqual(titles({ kind: 'item', id: 1 }, { name: 'Cruel Barb' }, { names: ['Edwin VanCleef'] }), ['The Deadmines']);
    assert.deepEqual(titles({ kind: 'area', id: 2017 }, { name: 'Somewhere' }), ['Stratholme']);
    assert.deepEqual(titles({ kind: 'quest', id: 5 }, { name: 'A quest', zoneName: 'Tanaris' }), ["Zul'Farrak"]);
    assert.deepEqual(titles({ kind: 'spell', id: 116 }, { name: 'Frostbolt', zoneName: 'Tanaris' }), ['Frost Mage Leveling']);
    assert.deepEqual(titles({ kind: 'spell', id: 1 }, { name: 'Rend' }), ['Arms Warrior Leveling']);
    assert.deepEqual(titles({ kind: 'spell', id: 2 }, { name: '' }), []);
    const linked = { leveling: [{ ...LEVELING_BUILDS[0], summary: 'Tame [see codex:npc:1140] first' }], gear: [], instances: [] };
    assert.equal(C.relatedGuides({ kind: 'npc', id: 1140 }, { name: 'Razormane' }, linked).length, 1);
    assert.equal(C.relatedGuides({ kind: 'npc', id: 114 }, { name: 'Razormane' }, linked).length, 0);
    assert.equal(C.relatedGuides({ kind: 'item', id: 18404 }, {}, { gear: GEAR_BUILDS.concat(GEAR_BUILDS) }).length, 6);
  });
});

describe('the shared item and spell reads', () => {
  it('read each entry once per flavour and keep a failed read as none', async () => {
    const { loadCodexItem, loadCodexSpell, cachedItem } = await import('../../ui/assets/kit/game-kit.js');
    const calls = [];
    const server = {
      getCodexItem: async (id, flavor) => (calls.push(['item', id, flavor]), { item: { id, name: `Item ${id}`, quality: 4 } }),
      getCodexSpell: async (id, flavor) => {
        calls.push(['spell', id, flavor]);
        throw new Error('HTTP 404');
      },
    };
    const [a, b] = await Promise.all([loadCodexItem(server, 'tbc', 777001), loadCodexItem(server, 'bcc', 777001)]);
    assert.equal(a.name, 'Item 777001');
    assert.equal(b, a);
    assert.equal(cachedItem('classic_anniversary', 777001).quality, 4);
    assert.equal(await loadCodexItem(server, 'retail', 777001).then((i) => i.name), 'Item 777001');
    assert.equal(await loadCodexSpell(server, 'tbc', 116), null);
    assert.equal(await loadCodexSpell(server, 'tbc', 116), null);
    assert.deepEqual(calls, [['item', 777001, 'classic_anniversary'], ['item', 777001, 'retail'], ['spell', 116, 'classic_anniversary']]);

    // [what the cache holds, reads made, tooltip lines answered]: a search row (the item
    // picker caches one) is read once for its lines; an item with its lines is not read.
    const { cacheItem } = await import('../../ui/assets/kit/game-kit.js');
    const lined = { getCodexItem: async (id) => (calls.push(['lined', id]), { item: { id, name: 'Full', tooltipLines: ['+5 Stamina'] } }) };
    const cases = [
      [777002, { itemId: 777002, name: 'Row', icon: 'inv_misc_herb_01' }, 1, ['+5 Stamina']],
      [777003, { itemId: 777003, name: 'Carried', tooltipLines: ['+9 Agility'] }, 0, ['+9 Agility']],
    ];
    for (const [id, held, reads, lines] of cases) {
      cacheItem('retail', held);
      calls.length = 0;
      const first = await loadCodexItem(lined, 'retail', id);
      const again = await loadCodexItem(lined, 'retail', id);
      assert.equal(calls.length, reads, String(id));
      assert.deepEqual([first.tooltipLines, again.tooltipLines], [lines, lines], String(id));
    }
  });
});

describe('hover cards of a rendered tree', () => {
  it('show on hover, go on leaving, and go with their anchor', async () => {
    const { fakeDocument } = await import('./fake-dom.mjs');
    const page = fakeDocument();
    globalThis.document = page.document;
    const { h, render } = await import('../../ui/assets/kit/h.js');
    const { useHoverCard, useItemHover } = await import('../../ui/assets/kit/game-kit.js');
    const loads = [];
    function Anchors({ item }) {
      const plain = useHoverCard(async () => h('strong', { text: 'Spell card' }));
      const itemRef = useItemHover({ flavor: 'tbc', item, load: async (id) => (loads.push(id), { name: 'Loaded', tooltipLines: ['+5 Agility'] }) });
      return h('div', {}, h('a', { ref: plain, id: 'plain', text: 'spell' }), h('span', { ref: itemRef, id: 'item', text: 'item' }));
    }
    const host = page.document.createElement('div');
    page.document.body.append(host);
    render(h(Anchors, { item: { itemId: 424242, name: 'Blade', quality: 4 } }), host);
    await wait(60); // effects run after the next frame
    const find = (node, id) => (node._attrs?.get?.('id') === id ? node : (node._children ?? []).map((c) => find(c, id)).find(Boolean) ?? null);
    const cards = () => page.document.body._children.filter((n) => n._className === 'cv-hover-card').map((n) => n.textContent);
    const fire = (id, type) => find(host, id).dispatchEvent({ type, target: find(host, id) });
    // [anchor, event, the cards shown after it]
    const steps = [
      ['plain', 'mouseenter', ['Spell card']],
      ['plain', 'mouseleave', []],
      ['item', 'mouseenter', ['Loaded+5 Agility']],
      ['item', 'click', []],
      ['item', 'focus', ['Loaded+5 Agility']],
    ];
    for (const [id, type, shown] of steps) {
      fire(id, type);
      await wait(2);
      assert.deepEqual(cards(), shown, `${id} ${type}`);
    }
    assert.deepEqual(loads, [424242], 'the item is read once, then taken from the cache');
    render(null, host);
    await wait(60); // (a taken-away anchor's cleanup runs after the next frame)
    assert.deepEqual(cards(), [], 'the card goes with its anchor');
    delete globalThis.document;
  });
});

describe("the view's own paths", () => {
  it('encode every segment and value', () => {
    const P = C.CODEX_PATHS;
    assert.equal(P.factions('tbc', ''), '/api/v1/db/factions?flavor=tbc&limit=150');
    assert.equal(P.factions('tbc', ' Argent & Dawn '), '/api/v1/db/factions?flavor=tbc&q=Argent%20%26%20Dawn&limit=150');
    assert.equal(P.config('retail'), '/api/v1/config/codex?flavor=retail');
    assert.equal(P.zoneOverview('forever', "Un'Goro Crater&x=1"), "/api/v1/db/zone?flavor=forever&name=Un'Goro%20Crater%26x%3D1");
    assert.equal(P.edges('npc', '../1?x', 'tbc'), '/api/v1/db/edges/npc/..%2F1%3Fx?flavor=tbc&limit=150');
    assert.equal(P.spawns('item', 19019, 'tbc'), '/api/v1/db/spawns/item/19019?flavor=tbc');
    assert.equal(P.floors('Blackrock Depths#2'), '/api/v1/db/zone-map/floors?zone=Blackrock%20Depths%232');
    assert.equal(P.itemPrice('/api/v1/market?flavor=tbc', '13444'), '/api/v1/market?flavor=tbc&q=%2313444');
    assert.equal(P.itemPrice('/api/v1/market?flavor=tbc', '1&q=2'), '/api/v1/market?flavor=tbc&q=%230');
  });
});

// The real screen on the small document: the mounted view and ways to find its nodes.
async function mountScreen(ctx) {
  const { fakeDocument } = await import('./fake-dom.mjs');
  const page = fakeDocument();
  globalThis.document = page.document;
  const { mount } = await import('../../ui/assets/views/codex/codex.js');
  const root = page.document.createElement('div');
  const view = mount(root, ctx);
  const find = (node, test) => (test(node) ? node : (node._children ?? []).map((c) => find(c, test)).find(Boolean) ?? null);
  return {
    root,
    view,
    find: (test) => find(root, test),
    byId: (id) => find(root, (n) => n._attrs?.get?.('id') === id),
    buttonText: (text) => find(root, (n) => n._tag === 'button' && n.textContent === text),
  };
}
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('the Codex screen under node', () => {
  it('searches once 140 ms after the last key, and 10 ms after choosing a zone alone', async () => {
    const searches = [];
    const server = {
      searchCodex: async (args) => (searches.push({ ...args, at: Date.now() }), { results: [] }),
      listCodexZones: async () => ({ zones: [{ zoneName: 'Elwynn Forest', minLevel: 1, maxLevel: 10 }] }),
      getServerJson: async () => ({}),
    };
    const ctx = { state: { auth: null, codex: null }, shell: { selectedClient: () => null, selectCodexEntity: () => {} }, api: {}, server };
    const { view, find, byId } = await mountScreen(ctx);
    const input = byId('cv-codex-search');
    for (const text of ['Th', 'Thu']) {
      input.value = text;
      input.dispatchEvent({ type: 'input', target: input });
      await wait(60);
    }
    assert.equal(searches.length, 0, 'nothing before 140 ms have passed since the last key');
    await wait(150);
    assert.deepEqual(searches.map((s) => s.q), ['Thu']);

    input.value = '';
    input.dispatchEvent({ type: 'input', target: input });
    byId('cv-codex-kind-npc').dispatchEvent({ type: 'click' });
    await wait(20);
    const zone = find((n) => n._tag === 'button' && n.textContent === 'Elwynn Forest (1-10)');
    assert.ok(zone, 'the zone buttons show for NPCs');
    const before = searches.length;
    const pressed = Date.now();
    zone.dispatchEvent({ type: 'click' });
    await wait(40);
    const zoned = searches.slice(before);
    assert.equal(zoned.length, 1);
    assert.deepEqual([zoned[0].q, zoned[0].zone, zoned[0].kind], [undefined, 'Elwynn Forest', 'npc']);
    assert.ok(zoned[0].at - pressed < 40);
    view.unmount();
  });
});

describe('the Codex search when its read fails', () => {
  // [kind, how a read fails, the row class of the data]
  const cases = [
    ['all', new Error('Corvanthe Codex answered with an error (HTTP 500).'), 'cv-codex-result'],
    ['all', new Error('Corvanthe Codex answered with an error (HTTP 504): upstream request timed out.'), 'cv-codex-result'],
    ['all', new Error('Corvanthe Codex sent an answer that could not be read.'), 'cv-codex-result'],
    ['zones', new Error('Corvanthe Codex did not answer in time. Try again.'), 'cv-codex-area'],
    ['factions', new Error('Corvanthe Codex could not be reached. Check your internet connection and try again.'), 'cv-card'],
  ];
  for (const [kind, failure, rowClass] of cases) {
    it(`${kind}, ${failure.message}: the failure with Retry in the list's place, then the data`, async () => {
      let down = true;
      const answer = (data) => (down ? Promise.reject(failure) : Promise.resolve(data));
      const server = {
        searchCodex: () => answer({ results: [{ kind: 'item', id: 19019, name: 'Thunderfury', quality: 5 }] }),
        listCodexAreas: () => answer({ areas: [{ areaId: 1, name: 'Silithus' }] }),
        getServerJson: (path) => (path.includes('/factions') ? answer({ factions: [{ name: 'Cenarion Circle', sampleCount: 3 }] }) : Promise.resolve({})),
        listCodexZones: async () => ({ zones: [] }),
      };
      const ctx = { state: { auth: null, codex: null }, shell: { selectedClient: () => null, selectCodexEntity: () => {} }, api: {}, server };
      const { view, find, byId } = await mountScreen(ctx);
      const input = byId('cv-codex-search');
      input.value = 'Thunder';
      input.dispatchEvent({ type: 'input', target: input });
      if (kind !== 'all') byId(`cv-codex-kind-${kind}`).dispatchEvent({ type: 'click' });
      await wait(170);
      const failed = byId('cv-codex-failed');
      const what = { all: 'search results', zones: 'zones & dungeons', factions: 'factions' }[kind];
      assert.ok(failed, 'the failure is drawn');
      assert.match(failed.textContent, new RegExp(`^Could not load ${what} from Corvanthe Codex\\.`));
      assert.ok(!failed.textContent.includes('Load failed'), `the failure in the one wording (${failed.textContent})`);
      assert.equal(find((n) => n._className === 'cv-empty'), null, 'never the empty text');
      assert.equal(find((n) => /No (matching|zones|factions)/.test(n.textContent ?? '') && n._tag === 'p'), null);
      down = false;
      find((n) => n._attrs?.get?.('data-action') === 'retry').dispatchEvent({ type: 'click' });
      await wait(5);
      assert.equal(byId('cv-codex-failed'), null, 'Retry takes the failure away');
      assert.ok(find((n) => n._className?.split(' ').includes(rowClass)), 'and shows the data');
      view.unmount();
    });
  }

  it('an entry page whose read fails tells it with Retry, then shows the entry', async () => {
    let down = true;
    const server = {
      getCodexItem: async (id) => {
        if (down) throw new Error('Corvanthe Codex answered with an error (HTTP 500).');
        return { id, name: 'Thunderfury', quality: 5, tooltipLines: [] };
      },
      listCodexComments: async () => ({ comments: [] }),
      listGuidesForEntity: async () => ({ guides: [] }),
      getServerJson: async () => ({}),
      listCodexZones: async () => ({ zones: [] }),
    };
    const ctx = { state: { auth: null, codex: null, codexEntity: { kind: 'item', id: 19019 } }, shell: { selectedClient: () => null, selectCodexEntity: () => {} }, api: {}, server };
    const { view, find, byId } = await mountScreen(ctx);
    await wait(5);
    assert.match(byId('cv-codex-failed')?.textContent ?? '', /^Could not load this item from Corvanthe Codex\.Corvanthe Codex answered with an error \(HTTP 500\)\.Retry$/);
    down = false;
    find((n) => n._attrs?.get?.('data-action') === 'retry').dispatchEvent({ type: 'click' });
    await wait(5);
    assert.equal(byId('cv-codex-failed'), null);
    assert.equal(find((n) => n._tag === 'h2' && n.textContent === 'Thunderfury')?.textContent, 'Thunderfury');
    view.unmount();
  });

  it('a comment edit shows Saving… with its button disabled while it is on its way, and a failed one is told as the reads are', async () => {
    let finish;
    const edits = [];
    const me = { id: 7, battletag: 'Bram#2211' };
    const server = {
      getCodexItem: async (id) => ({ id, name: 'Thunderfury', quality: 5, tooltipLines: [] }),
      listCodexComments: async () => ({ comments: [{ id: 31, authorUserId: 7, authorName: 'Bram', body: 'Drops in MC', score: 0, createdAt: 1700000000 }] }),
      listGuidesForEntity: async () => ({ guides: [] }),
      getServerJson: async () => ({}),
      listCodexZones: async () => ({ zones: [] }),
      editCodexComment: (id, body) => {
        edits.push([id, body]);
        return new Promise((resolve, reject) => { finish = { resolve, reject }; });
      },
    };
    const toasts = [];
    let begun = 0;
    const shell = { selectedClient: () => null, selectCodexEntity: () => {}, showStatus: (text, isError) => toasts.push([text, Boolean(isError)]), beginAction: () => { begun += 1; } };
    const ctx = { state: { auth: { loggedIn: true, user: me }, codex: null, codexEntity: { kind: 'item', id: 19019 } }, shell, api: {}, server };
    const { view, find, buttonText } = await mountScreen(ctx);
    await wait(5);
    buttonText('Edit').dispatchEvent({ type: 'click' });
    await wait(1);
    const box = find((n) => n._attrs?.get?.('id') === 'cv-codex-edit-31');
    box.value = 'Drops in MC, from Garr';
    box.dispatchEvent({ type: 'input', target: box });
    buttonText('Save').dispatchEvent({ type: 'click' });
    await wait(1);
    const saving = buttonText('Saving…');
    assert.ok(saving, 'the button reads Saving… at once');
    assert.ok(saving.disabled === true || saving._attrs?.get?.('disabled') !== undefined, 'and is disabled');
    saving.dispatchEvent({ type: 'click' });
    await wait(1);
    assert.deepEqual(edits, [[31, 'Drops in MC, from Garr']], 'a second press sends nothing');
    assert.ok(begun >= 1, 'the edit begins an action');
    finish.reject(new Error('Corvanthe Codex answered with an error (HTTP 500): comment is locked.'));
    await wait(5);
    assert.deepEqual(toasts.at(-1), ['Corvanthe Codex answered with an error (HTTP 500): comment is locked.', true]);
    assert.ok(buttonText('Save'), 'the edit can be tried again');
    view.unmount();
  });

  it('shows the search in flight as one, and the empty text only after a read that found nothing', async () => {
    let answer;
    const server = {
      searchCodex: () => new Promise((resolve) => { answer = resolve; }),
      getServerJson: async () => ({}),
      listCodexZones: async () => ({ zones: [] }),
    };
    const ctx = { state: { auth: null, codex: null }, shell: { selectedClient: () => null, selectCodexEntity: () => {} }, api: {}, server };
    const { view, find, byId } = await mountScreen(ctx);
    const input = byId('cv-codex-search');
    input.value = 'Thunder';
    input.dispatchEvent({ type: 'input', target: input });
    await wait(170);
    const loading = byId('cv-codex-loading');
    assert.equal(loading?._attrs.get('role'), 'status');
    assert.ok(find((n) => n._className === 'cv-spinner'), 'a spinner beside its text');
    assert.equal(loading.textContent, 'Searching Corvanthe Codex...');
    assert.equal(find((n) => n._className === 'cv-empty'), null);
    answer({ results: [] });
    await wait(5);
    assert.equal(byId('cv-codex-loading'), null);
    assert.ok(find((n) => n._className === 'cv-empty').textContent.startsWith('No matching entries found for “Thunder”'));
    view.unmount();
  });
});

describe('the Codex screen after the edition changes', () => {
  it('searches again for the new edition', async () => {
    const searches = [];
    let picked = { id: 'c1', flavor: 'classic_era' };
    const server = {
      searchCodex: async (args) => (searches.push(args), { results: [] }),
      listCodexZones: async () => ({ zones: [] }),
      getServerJson: async () => ({}),
    };
    const ctx = { state: { auth: null, codex: null }, shell: { selectedClient: () => picked, selectCodexEntity: () => {} }, api: {}, server };
    const { view, byId } = await mountScreen(ctx);
    const input = byId('cv-codex-search');
    input.value = 'Hogger';
    input.dispatchEvent({ type: 'input', target: input });
    await wait(160);
    picked = { id: 'c2', flavor: 'retail' };
    view.update({ ...ctx });
    await wait(160);
    assert.deepEqual(searches.map((s) => [s.q, s.flavor, s.zone]), [['Hogger', 'classic_era', undefined], ['Hogger', 'retail', undefined]]);
    view.unmount();
  });
});

describe('the Codex screen on the desktop under node', () => {
  it('installs the companion from its button, and an item page marks its lists at once', async () => {
    const stored = new Map([['cv_market_lists_v1:forever', JSON.stringify([{ id: 'list-a', name: 'Raid Mats', itemIds: [] }])]]);
    const heard = new Map();
    globalThis.window = {
      ...DESKTOP,
      localStorage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, String(v)) },
      addEventListener: (type, fn) => heard.set(type, [...(heard.get(type) ?? []), fn]),
      removeEventListener: () => {},
      dispatchEvent: (event) => (heard.get(event.type) ?? []).forEach((fn) => fn(event)),
      CustomEvent: class { constructor(type, init) { this.type = type; this.detail = init?.detail; } },
    };
    try {
      const opened = [];
      const server = {
        getCodexItem: async (id) => ({ id, name: 'Thunderfury', quality: 5, tooltipLines: [] }),
        listCodexComments: async () => ({ comments: [] }),
        listGuidesForEntity: async () => ({ guides: [] }),
        getServerJson: async () => ({}),
        listCodexZones: async () => ({ zones: [] }),
        syncPassiveCodexFromClient: async () => ({}),
      };
      const ctx = {
        state: { auth: null, codex: null, cooldowns: { companionInstalled: false }, codexEntity: { kind: 'item', id: 19019 } },
        shell: { selectedClient: () => ({ id: 'c1', flavor: 'forever' }), selectCodexEntity: () => {}, openView: (...args) => opened.push(args), showStatus: () => {}, beginAction: () => {} },
        api: {},
        server,
      };
      const { view, buttonText, find } = await mountScreen(ctx);

      buttonText('Install Companion Addon').dispatchEvent({ type: 'click' });
      assert.deepEqual(opened, [['companion', { action: 'install' }]], 'the companion screen opens to install');

      await wait(20);
      const ids = () => JSON.parse(stored.get('cv_market_lists_v1:forever')).map((l) => [l.name, l.itemIds]);
      // [button pressed, button shown after it, the lists stored, the message]
      const steps = [
        ['+ Raid Mats', '✓ Raid Mats', [['Raid Mats', [19019]]], 'Added Thunderfury to "Raid Mats"'],
        ['✓ Raid Mats', '+ Raid Mats', [['Raid Mats', []]], 'Removed Thunderfury from "Raid Mats"'],
        ['+ New', '✓ Thunderfury', [['Thunderfury', [19019]], ['Raid Mats', []]], 'Created list "Thunderfury"'],
      ];
      for (const [press, shown, lists, message] of steps) {
        buttonText(press).dispatchEvent({ type: 'click' });
        assert.ok(buttonText(shown), `${press} shows ${shown}`);
        assert.deepEqual(ids(), lists, press);
        assert.equal(find((n) => n._className === 'cv-notice').textContent, message);
      }
      view.unmount();
    } finally {
      delete globalThis.window;
    }
  });
});

describe('an open item list under node', () => {
  it('redraws its rows about once per item name that arrives, not once per earlier redraw', async () => {
    const ids = Array.from({ length: 12 }, (_, i) => 1000 + i);
    const key = 'cv_market_lists_v1:forever';
    const stored = new Map([[key, JSON.stringify([{ id: 'list-a', name: 'Raid Mats', itemIds: ids }])]]);
    let listReads = 0;
    globalThis.window = {
      ...DESKTOP,
      localStorage: {
        getItem: (k) => (k === key && listReads++, stored.get(k) ?? null),
        setItem: (k, v) => stored.set(k, String(v)),
      },
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => {},
      CustomEvent: class { constructor(type, init) { this.type = type; this.detail = init?.detail; } },
    };
    try {
      const names = [];
      const server = {
        // the names arrive one at a time, 3 ms apart
        getCodexItem: (id) => new Promise((resolve) => setTimeout(() => {
          names.push(id);
          resolve({ id, name: `Item ${id}`, quality: 2, tooltipLines: ['Binds when picked up'] });
        }, (id - 999) * 3)),
        getServerJson: async () => ({}),
        listCodexZones: async () => ({ zones: [] }),
      };
      const ctx = {
        state: { auth: null, codex: null },
        shell: { selectedClient: () => ({ id: 'c1', flavor: 'forever' }), selectCodexEntity: () => {} },
        api: {},
        server,
      };
      const { view, find, byId } = await mountScreen(ctx);
      byId('cv-codex-kind-all')?.dispatchEvent({ type: 'click' });
      await wait(10);
      find((n) => n._className?.includes?.('cv-codex-list-card')).dispatchEvent({ type: 'click' });
      const opened = listReads;
      await wait(ids.length * 3 + 60);
      assert.equal(names.length, ids.length, 'each name is read once');
      assert.ok(find((n) => n.textContent === `Item ${ids.at(-1)}`), 'the last name is shown');
      // two reads of the stored lists per redraw of the rows
      assert.ok(listReads - opened <= 4 * ids.length, `${listReads - opened} reads of the lists for ${ids.length} names`);
      view.unmount();
    } finally {
      delete globalThis.window;
    }
  });
});

describe('an open item list without a realm that has prices', () => {
  it('shows Loading... while the realms are read, then No recent AH data', async () => {
    const key = 'cv_market_lists_v1:forever';
    const stored = new Map([[key, JSON.stringify([{ id: 'list-a', name: 'Raid Mats', itemIds: [13468, 13463] }])]]);
    globalThis.window = {
      ...DESKTOP,
      localStorage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, String(v)) },
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => {},
      CustomEvent: class { constructor(type, init) { this.type = type; this.detail = init?.detail; } },
    };
    try {
      let answerRealms = null;
      const server = {
        getCodexItem: async (id) => ({ id, name: `Item ${id}`, quality: 2, tooltipLines: [] }),
        // realms of another edition only: none for this list's
        listRealms: () => new Promise((resolve) => { answerRealms = () => resolve({ realms: [{ flavor: 'retail', region: 'us', realm: 'Area 52', ruleset: 'default' }] }); }),
        getServerJson: async () => ({}),
        listCodexZones: async () => ({ zones: [] }),
      };
      const ctx = { state: { auth: null, codex: null }, shell: { selectedClient: () => ({ id: 'c1', flavor: 'forever' }), selectCodexEntity: () => {} }, api: {}, server };
      const { view, find } = await mountScreen(ctx);
      find((n) => n._className?.includes?.('cv-codex-list-card')).dispatchEvent({ type: 'click' });
      await wait(5);
      const prices = () => { const out = []; const walk = (n) => { if (n._className === 'cv-codex-list-price') out.push(n.textContent); (n._children ?? []).forEach(walk); }; walk(find(() => true)); return out; };
      assert.deepEqual(prices(), ['Loading...', 'Loading...'], 'while the realms are read');
      answerRealms();
      await wait(10);
      assert.deepEqual(prices(), ['No recent AH data', 'No recent AH data'], 'no realm has prices: nothing to wait for');
      assert.ok(find((n) => n._tag === 'option' && n.textContent === 'No realms with prices'));
      view.unmount();
    } finally {
      delete globalThis.window;
    }
  });
});

describe('the Codex results while a new search is in flight', () => {
  it('keep their rows to press, and an entry opened meanwhile stays open when the search answers', async () => {
    const reads = [];
    const server = {
      searchCodex: (args) => new Promise((resolve) => reads.push({ args, resolve })),
      listCodexAreas: (args) => new Promise((resolve) => reads.push({ args, resolve })),
      getCodexItem: async (id) => ({ id, name: `Item ${id}`, quality: 4, tooltipLines: [] }),
      listCodexComments: async () => ({ comments: [] }),
      listGuidesForEntity: async () => ({ guides: [] }),
      getServerJson: async () => ({}),
      listCodexZones: async () => ({ zones: [] }),
    };
    let view = null;
    const state = { auth: null, codex: null, codexEntity: null };
    // As the shell does: the entry goes in its state and the screen is drawn again on the next frame.
    const shell = { selectedClient: () => null, selectCodexEntity: (entity) => { state.codexEntity = entity; setTimeout(() => view.update(ctx)); } };
    const ctx = { state, shell, api: {}, server };
    const screen = await mountScreen(ctx);
    ({ view } = screen);
    const { find, byId } = screen;
    const within = (node, test) => (test(node) ? node : (node._children ?? []).map((c) => within(c, test)).find(Boolean) ?? null);
    const row = (id) => find((n) => n._className === 'cv-codex-result' && n._attrs.get('data-id') === String(id));
    const type = (text) => {
      const input = byId('cv-codex-search');
      input.value = text;
      input.dispatchEvent({ type: 'input', target: input });
    };
    const click = (node) => node.dispatchEvent({ type: 'click', stopPropagation() {}, preventDefault() {} });
    const results = (...ids) => ({ results: ids.map((id) => ({ kind: 'item', id, name: `Item ${id}`, quality: 4, level: 60 })) });

    type('Thunder');
    await wait(170);
    reads.at(-1).resolve(results(19019, 19020, 19021));
    await wait(5);
    const shown = row(19019);
    assert.ok(shown, 'the results show');

    // A refined query: while its read is out, the rows shown stay under the line that says so,
    // the same elements (a press begun on one ends on it).
    type('Thunderfury');
    await wait(170);
    assert.equal(reads.length, 2);
    assert.equal(byId('cv-codex-loading')?.textContent, 'Searching Corvanthe Codex...');
    assert.equal(row(19019), shown, 'the row pressed is still there while the search is in flight');
    const link = within(shown, (n) => n._className === 'cv-codex-link');
    click(link);
    await wait(5);
    assert.deepEqual(state.codexEntity, { kind: 'item', id: 19019 });
    assert.ok(byId('cv-codex-back'), 'the entry opens');

    // The answer arriving after the entry was opened leaves the entry on the page.
    reads.at(-1).resolve(results(19019, 19022));
    await wait(5);
    assert.ok(byId('cv-codex-back'), 'the entry stays open');
    assert.equal(find((n) => n._tag === 'h2')?.textContent, 'Item 19019');
    assert.equal(row(19019), null, 'no result row is drawn over the entry');
    click(byId('cv-codex-back'));
    await wait(5);
    assert.equal(find((n) => n._className === 'cv-muted cv-codex-caption')?.textContent, 'Showing 2 matches');
    assert.ok(row(19022) && !row(19020), 'back on the results: the answer of the refined query');

    // Rows of another kind are not kept: a zone search in flight shows only its line.
    click(byId('cv-codex-kind-zones'));
    await wait(170);
    assert.equal(reads.length, 3);
    assert.equal(byId('cv-codex-loading')?.textContent, 'Loading zones & dungeons…');
    assert.equal(row(19019), null);
    reads.at(-1).resolve({ areas: [{ areaId: 490, name: "Un'Goro Crater" }] });
    await wait(5);
    assert.ok(find((n) => n._className === 'cv-card cv-codex-area'), 'the zones show');
    view.unmount();
  });
});
