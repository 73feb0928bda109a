// The armory screen's rules: talent windows, the stat estimate, tooltip line rules, scores,
// item levels, deltas, links, reputation bars and the server API's armory reads.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import * as A from '../../ui/assets/views/armory/armory-logic.js';
import { CLASS_PRESETS, CLASS_TREES, LEGACY_PRESETS, LEGACY_TREES } from '../../ui/assets/views/armory/armory-talents.js';
import { createServerApi } from '../../ui/assets/bridge.js';

const warrior = () => ({ defs: CLASS_TREES.Warrior, allocations: CLASS_TREES.Warrior.map((t) => ({ name: t.name, points: 0, ranks: {} })), order: [], maxPoints: 51 });

test('talent trees carry the counts of their classes', () => {
  assert.deepEqual(CLASS_TREES.Warrior.map((t) => t.nodes.length), [17, 18, 18]);
  const arms = Object.fromEntries(CLASS_TREES.Warrior[0].nodes.map((n) => [A.nodeKey(n), n]));
  assert.equal(arms['0:0'].name, 'Improved Heroic Strike');
  assert.equal(arms['2:1'].req, '1:1');
  assert.equal(arms['3:2'].req, '2:2');
  assert.equal(arms['6:1'].name, 'Mortal Strike');
  for (const tree of LEGACY_TREES) assert.equal(tree.nodes.filter((n) => n.unknown).length, 2);
});

test('points available by level', () => {
  for (const [level, flavor, points] of [[9, 'forever', 0], [10, 'forever', 1], [60, 'forever', 51], [75, 'forever', 51], [75, 'classic_anniversary', 61], [80, 'retail', 71], [undefined, 'forever', 51], [59.9, 'forever', 50]]) {
    assert.equal(A.pointsAvailable(level, flavor), points, `level ${level} in ${flavor}`);
  }
});

test('tier and prerequisite gates', () => {
  let w = warrior();
  assert.equal(A.canLearn(w, 0, '1:1'), false, 'tier 1 needs 5 points in the tree');
  for (let i = 0; i < 3; i += 1) w = { ...w, ...A.learn(w, 0, '0:0') };
  for (let i = 0; i < 2; i += 1) w = { ...w, ...A.learn(w, 0, '0:1') };
  assert.equal(A.canLearn(w, 0, '1:1'), true);
  w = { ...w, ...A.learn(w, 0, '1:1') };
  for (let i = 0; i < 3; i += 1) w = { ...w, ...A.learn(w, 0, '0:1') };
  w = { ...w, ...A.learn(w, 0, '0:2') };
  assert.equal(A.rankPoints(w.allocations[0].ranks), 10);
  assert.equal(A.canLearn(w, 0, '2:1'), false, 'Anger Management needs Tactical Mastery at 5');
  for (let i = 0; i < 4; i += 1) w = { ...w, ...A.learn(w, 0, '1:1') };
  assert.equal(A.canLearn(w, 0, '2:1'), true);
  assert.equal(A.canLearn({ ...w, editable: false }, 0, '2:1'), false);
  assert.equal(A.canLearn({ ...w, maxPoints: 14 }, 0, '2:1'), false, 'no points left');
  assert.equal(w.order.length, 14);
});

test('unlearn keeps every used tier gated', () => {
  let w = warrior();
  for (const key of ['0:0', '0:0', '0:0', '0:1', '0:1', '1:1']) w = { ...w, ...A.learn(w, 0, key) };
  assert.equal(A.canUnlearn(w, 0, '0:0'), false, 'tier 1 would have only 4 points below it');
  assert.equal(A.canUnlearn(w, 0, '1:1'), true);
  const back = A.unlearn(w, 0, '1:1');
  assert.equal(back.allocations[0].ranks['1:1'], undefined);
  assert.equal(back.order.length, 5);
  assert.equal(A.canUnlearn({ ...w, ...back }, 0, '0:0'), true);
  assert.deepEqual(A.undo(w).order, back.order);
});

test('a preset at level 30 fills the trees in order', () => {
  const preset = CLASS_PRESETS.Warrior.find((p) => p.label === 'Protection Tank (11 / 5 / 35)');
  for (const [index, total] of [[0, 11], [1, 5], [2, 35]]) assert.equal(A.rankPoints(preset.trees[index]), total);
  const loaded = A.loadPreset(CLASS_TREES.Warrior, preset, A.pointsAvailable(30, 'forever'));
  assert.deepEqual(loaded.allocations.map((t) => t.points), [11, 5, 5]);
  assert.equal(loaded.order.length, 21);
  assert.equal(loaded.shownTree, 0);
  assert.deepEqual(loaded.order[0], { treeIdx: 0, key: '0:0' });
});

test('stored ranks keyed by node name read as node keys', () => {
  for (const key of ['Deflection', 'name:Deflection', 'deflection', '0:1']) {
    const talents = A.normalizeTalents({ trees: [{ name: 'Arms', points: 0, ranks: { [key]: key === '0:1' ? 3 : 9 } }] }, 'Warrior');
    assert.equal(talents.trees[0].ranks['0:1'], key === '0:1' ? 3 : 5, key);
  }
  const talents = A.normalizeTalents({ trees: [{ name: 'fury', points: 12, ranks: {} }], pointOrder: [{ treeIdx: 1, key: '0:2' }, { treeIdx: 9, key: '0:0' }] }, 'warrior');
  assert.equal(talents.specName, 'Fury');
  assert.equal(talents.summary, '0 / 12 / 0');
  assert.deepEqual(talents.pointOrder, []);
});

test('legacy perks are capped at 16 and unknown nodes never take points', () => {
  const stored = LEGACY_TREES.map((tree) => ({ name: tree.name, ranks: Object.fromEntries(tree.nodes.map((n) => [A.nodeKey(n), 9])) }));
  const talents = A.normalizeTalents({ legacyTrees: stored }, 'Mage');
  assert.equal(talents.legacyTrees.reduce((sum, t) => sum + t.points, 0), 16);
  for (const [index, tree] of LEGACY_TREES.entries()) {
    for (const n of tree.nodes.filter((x) => x.unknown)) assert.equal(talents.legacyTrees[index].ranks[A.nodeKey(n)], undefined);
  }
  const w = { defs: LEGACY_TREES, allocations: talents.legacyTrees, maxPoints: A.LEGACY_CAP };
  assert.equal(A.canLearn(w, 2, '0:0'), false);
  for (const preset of LEGACY_PRESETS) {
    assert.ok(A.loadPreset(LEGACY_TREES, preset, 16).allocations.reduce((s, t) => s + t.points, 0) <= 16);
  }
});

test('rank texts and preset comparison', () => {
  const dw = CLASS_TREES.Warrior[0].nodes.find((n) => n.name === 'Deep Wounds');
  assert.match(A.rankText(dw, 2), /40% of your weapon damage/);
  assert.equal(A.rankText({ maxRank: 3, desc: 'Adds 1.5% per rank.' }, 3), 'Adds 4.5%.');
  assert.equal(A.rankText({ maxRank: 2, desc: 'Lasts 5/10 sec, 1/2/3 ignored.' }, 2), 'Lasts 10 sec, 1/2/3 ignored.');
  const cmp = A.compareWithPreset(CLASS_TREES.Warrior, [{ ranks: { '0:0': 3, '0:1': 1 } }, { ranks: {} }, { ranks: {} }], { trees: [{ '0:0': 2, '0:1': 5 }, {}, {}] });
  assert.deepEqual([cmp.matched, cmp.higher, cmp.missing], [3, 1, 4]);
});

test('a level-30 Warrior without gear', () => {
  const s = A.estimateCharacterStats('warrior', 30, []);
  assert.equal(s.strength, 60);
  assert.equal(s.stamina, 55);
  assert.equal(s.health, 1215);
  assert.equal(s.power, 100);
  assert.equal(s.defense, 150);
  const mage = A.estimateCharacterStats('Mage', 60, [{ tooltipLines: ['+10 Intellect'], enchantText: '+20 Spell Power' }]);
  assert.equal(mage.intellect, 135);
  assert.equal(mage.spellPower, 20);
  assert.equal(mage.power, 1273 + 115 * 15 + 20);
  assert.equal(A.estimateCharacterStats('Nobody', 60, []).strength, 120);
});

test('the line rules', () => {
  const cases = [
    ['1,234 Armor', { armor: 1234 }],
    ['+12 All Stats', { strength: 12, agility: 12, stamina: 12, intellect: 12, spirit: 12 }],
    ['-5 Agility', { agility: -5 }],
    ['+7  stamina', { stamina: 7 }],
    ['Equip: +30 Attack Power.', { attackPower: 30 }],
    ['Increases attack power by 44.', { attackPower: 44 }],
    ['Equip: Increases damage and healing done by magical spells and effects by up to 23.', { spellPower: 23, healingPower: 23 }],
    ['+18 Spell Power', { spellPower: 18, healingPower: 18 }],
    ['+9 Spell Damage', { spellPower: 9, healingPower: 9 }],
    ['Increases damage done by Fire spells and effects by up to 20.', { spellPower: 20 }],
    ['Equip: Increases healing done by spells and effects by up to 44.', { healingPower: 44 }],
    ['+33 Healing', { healingPower: 33 }],
    ['Improves your chance to hit by 1%.', { hitPct: 1 }],
    ['Improves your chance to hit with spells by 1.5%.', { hitPct: 1.5 }],
    ['Improves your chance to get a critical strike with spells by 2%.', { spellCritPct: 2 }],
    ['Improves your chance to get a critical strike by 1%.', { critPct: 1 }],
    ['Restores 6 mana per 5 sec.', { mp5: 6 }],
    ['+4 MP5', { mp5: 4 }],
    ['Increased Defense +7.', { defense: 7 }],
    ['Increases your chance to dodge an attack by 1%.', { dodgePct: 1 }],
    ['Increases your chance to parry an attack by 2%.', { parryPct: 2 }],
    ['Increases your chance to block attacks with a shield by 3%.', { blockPct: 3 }],
    ['(2) Set: +10 Strength', {}],
    ['(3) +10 Strength', {}],
    ['Durability 100 / 100', {}],
  ];
  for (const [line, expected] of cases) {
    const stats = A.parseItemStatLines([line]);
    const nonZero = Object.fromEntries(Object.entries(stats).filter(([, v]) => v !== 0));
    assert.deepEqual(nonZero, expected, line);
  }
});

test('scores, average item level and deltas', () => {
  const stats = A.parseItemStatLines(['+10 Strength', '+5 Agility'], '+8 Strength');
  assert.equal(A.scoreItemStats(stats, { strength: 2, agility: 1.1, stamina: 5 }), 41.5);
  assert.equal(A.scoreItemStats({ critPct: 0.05 }, { critPct: 1 }), 0.1);
  assert.equal(A.averageItemLevel([{ slot: 1, itemLevel: 60 }, { slot: 2, itemLevel: 61 }, { slot: 4, itemLevel: 1 }, { slot: 19, itemLevel: 1 }, { slot: 5, itemLevel: 0 }]), 61);
  assert.equal(A.averageItemLevel([]), 0);
  const deltas = A.statDeltas({ health: 100, critPct: 5.04, armor: 10 }, { health: 150, critPct: 5.09, armor: 10.04 });
  assert.deepEqual(deltas.map((d) => [d.label, d.diff, d.suffix]), [['Health', 50, ''], ['Melee Crit', 0.1, '%']]);
});

test('rounding takes halves upward', () => {
  assert.equal(A.roundHalfUp(2.5), 3);
  assert.equal(A.roundHalfUp(-2.5), -2);
  assert.equal(A.roundHalfUp(1.005, 2), 1.01);
  assert.equal(A.roundHalfUp(-0.05, 1), 0);
  assert.equal(A.roundHalfUp(1214.5), 1215);
});

test('links, ages, build codes and reputation bars', () => {
  assert.equal(A.characterRoute('forever', 'stormrage', ' Old   Timer '), '/forever/armory/character/stormrage/old-timer');
  assert.equal(A.characterRoute('classic', 'x', 'Old Timer'), '/mop/armory/character/x/Old%20Timer');
  assert.equal(A.buildRoute('classic_anniversary', 'ab_1'), '/tbc/armory/build/ab_1');
  assert.equal(A.buildCodeFromText(' https://corvanthe.app/forever/armory/build/Ab-9_x?x=1 '), 'Ab-9_x');
  assert.equal(A.buildCodeFromText('  CODE1 '), 'CODE1');
  assert.deepEqual([0, 59, 60, 7200, 90000].map((age) => A.syncedAge(age ? 1000 : 0, 1000 + age)), ['Recently', 'Just now', '1m ago', '2h ago', '1d ago']);
  assert.deepEqual(A.reputationBar({ standingId: 6, barMin: 3000, barMax: 3000, barValue: 3000 }), { label: 'Honored', color: '#10b981', span: 1, progress: 0, percent: 0 });
  assert.deepEqual(A.reputationBar({ standingId: 99, barMin: -3000, barMax: 0, barValue: 500 }).progress, 3000);
  assert.equal(A.reputationBar({ standingId: 99 }).label, 'Neutral');
  assert.deepEqual(A.sortReputations([{ name: 'A', standingId: 5, barValue: 1 }, { name: 'B', standingId: 8 }, { name: 'C', standingId: 5, barValue: 9 }], '').map((r) => r.name), ['B', 'C', 'A']);
});

test('classes, races and caps per flavour', () => {
  assert.equal(A.classesForFlavor('retail').length, 13);
  assert.deepEqual(A.classesForFlavor('classic').slice(-2), ['Death Knight', 'Monk']);
  assert.equal(A.classesForFlavor('forever').length, 9);
  assert.deepEqual(A.racesForFlavor('forever').map((r) => r.name).slice(3, 6), ['Gnome', 'Skyborne', 'Orc']);
  assert.deepEqual(A.racesForFlavor('classic_anniversary').map((r) => r.name).slice(-1), ['Blood Elf']);
  assert.deepEqual([A.levelCap('classic_anniversary'), A.levelCap('classic'), A.levelCap('retail'), A.levelCap('forever')], [70, 90, 80, 60]);
});

test('checklist rows and stored weights', () => {
  const rows = A.checklistRows(
    { equipment: [{ slot: 1, itemId: 5, enchantText: '+8 stamina' }, { slot: 16, itemId: 9 }] },
    { equipment: [{ slot: 16, itemId: 9, enchantText: 'Crusader' }, { slot: 1, itemId: 5, enchantText: '+8 Stamina' }, { slot: 5, itemId: 7 }] },
  );
  assert.deepEqual(rows.map((r) => [r.slot, r.status]), [[1, 'matched'], [5, 'upgrade'], [16, 'enchant']]);
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  A.saveWeights(storage, 'warrior_fury', { strength: 3 });
  assert.equal(A.readWeights(storage, 'warrior_fury').strength, 3);
  assert.equal(A.readWeights(storage, 'warrior_fury').agility, 0);
  assert.equal(A.readWeights(storage, 'warrior_prot').stamina, 2.2);
  store.set(A.WEIGHTS_KEY, '{broken');
  assert.equal(A.readWeights(storage, 'warrior_fury').strength, 2);
});

test('the armory reads of the server API go through getServerJson paths', async () => {
  const seen = [];
  const api = createServerApi({
    window: () => null,
    fetch: async (url) => {
      seen.push(url);
      return { ok: true, status: 200, text: async () => '{"characters":[],"builds":[]}', json: async () => ({}) };
    },
  });
  await api.listArmoryCharacters({ flavor: 'forever', q: 'ann', className: 'Mage', limit: 40 });
  await api.getArmoryCharacter('Storm Rage', 'Ann', 'forever');
  await api.listArmoryBuilds({ flavor: 'forever', className: 'Mage', limit: 40 });
  await api.getArmoryBuild('A/B');
  await api.getCodexItem(19019, 'forever');
  await api.searchCodex({ q: 'crit', kind: 'item', flavor: 'forever', slot: 1, limit: 40 });
  const paths = seen.map((url) => url.replace('http://127.0.0.1:8080', ''));
  assert.match(paths[0], /^\/api\/v1\/armory\/characters\?flavor=forever&q=ann&class=Mage&limit=40$/);
  assert.equal(paths[1], '/api/v1/armory/character/Storm%20Rage/Ann?flavor=forever');
  assert.match(paths[2], /^\/api\/v1\/armory\/builds\?flavor=forever&class=Mage/);
  assert.equal(paths[3], '/api/v1/armory/builds/A%2FB');
  assert.match(paths[4], /^\/api\/v1\/db\/item\/19019\?flavor=forever$/);
  assert.match(paths[5], /^\/api\/v1\/db\/search\?q=crit/);
});

test('the planner publishes its build and shows the public link', async () => {
  const { fakeDocument } = await import('./fake-dom.mjs');
  const page = fakeDocument();
  globalThis.document = page.document;
  const { mount } = await import('../../ui/assets/views/armory/armory.js');
  const saved = [];
  const state = { armoryRoute: { page: 'planner', flavor: 'forever' }, auth: { loggedIn: true }, selectedClient: null };
  const ctx = {
    state,
    shell: { setArmoryRoute: () => {}, requestSignIn: () => {}, beginAction: () => {} },
    api: {},
    server: { saveArmoryBuild: async (build) => { saved.push(build); return { code: 'ab12', flavor: 'forever' }; } },
  };
  const root = page.document.createElement('div');
  const view = mount(root, ctx);
  const find = (node, id) => {
    if (node._attrs?.get?.('id') === id) return node;
    for (const child of node._children ?? []) {
      const hit = find(child, id);
      if (hit) return hit;
    }
    return null;
  };
  find(root, 'cv-armory-publish').dispatchEvent({ type: 'click' });
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal(saved.length, 1);
  assert.equal(saved[0].title, 'Custom Gear & Talent Build');
  assert.equal(saved[0].className, 'Warrior');
  assert.equal(saved[0].race, 'Human');
  assert.equal(saved[0].faction, 'Alliance');
  assert.equal(saved[0].level, 60);
  assert.equal(saved[0].stats.health, A.estimateCharacterStats('Warrior', 60, []).health);
  const panel = find(root, 'cv-armory-public-link');
  assert.ok(panel);
  assert.match(panel.textContent, /https:\/\/corvanthe\.app\/forever\/armory\/build\/ab12/);
  view.unmount();
});

test('the leveling order: groups, copied text, preview and first-step pips', () => {
  const defs = CLASS_TREES.Warrior;
  const order = [
    ...Array(3).fill({ treeIdx: 0, key: '0:0' }),
    { treeIdx: 0, key: '0:1' },
    { treeIdx: 0, key: '0:1' },
    { treeIdx: 1, key: '0:2' },
    { treeIdx: 0, key: '0:1' },
  ];
  const allocations = A.previewAllocations(defs, order, order.length);
  assert.deepEqual(allocations.map((t) => t.points), [6, 1, 0]);
  const groups = A.orderGroups(defs, order);
  assert.deepEqual(groups.map((g) => [g.name, g.first, g.last, A.groupRanks(g)]), [
    ['Improved Heroic Strike', 1, 3, '1→3/3'], ['Deflection', 4, 5, '1→2/5'], ['Cruelty', 6, 6, '1/5'], ['Deflection', 7, 7, '3/5'],
  ]);
  assert.equal(A.groupRange(groups[0], { legacy: false, firstLevel: 10 }), 'Lv 10–12');
  assert.equal(A.groupRange(groups[2], { legacy: false, firstLevel: 10 }), 'Lv 15');
  assert.equal(A.groupRange(groups[0], { legacy: true, firstLevel: 1 }), '#1–3');
  assert.equal(A.copyOrderText('Warrior Talents', defs, allocations, order, { legacy: false, firstLevel: 10 }),
    'Warrior Talents (6 / 1 / 0)\nLv 10–12: Improved Heroic Strike (1→3/3) [Arms]\nLv 13–14: Deflection (1→2/5) [Arms]\nLv 15: Cruelty (1/5) [Fury]\nLv 16: Deflection (3/5) [Arms]');
  assert.equal(A.copyOrderText('Legacy Perks', LEGACY_TREES, A.previewAllocations(LEGACY_TREES, order.slice(0, 4), 4), order.slice(0, 4), { legacy: true, firstLevel: 1 }),
    'Legacy Perks (4 / 0 / 0)\nPts 1–3: Gatherer (1→3/3) [Professions]\nPt 4: Quick Hands (1/3) [Professions]');
  assert.deepEqual(A.previewAllocations(defs, order, 4).map((t) => t.ranks), [{ '0:0': 3, '0:1': 1 }, {}, {}]);
  const pips = A.firstSteps(order);
  assert.equal(pips.get('0|0:1'), 4);
  assert.equal(pips.get('1|0:2'), 6);
  const arms = defs[0];
  const anger = arms.nodes.find((n) => n.name === 'Anger Management');
  assert.equal(A.reachable(arms, { '0:0': 3, '0:1': 2, '1:1': 5 }, anger), true);
  assert.equal(A.reachable(arms, { '0:0': 3, '0:1': 5, '1:1': 2 }, anger), false, 'prerequisite below its maximum');
});

test('parse rows: colours, times, amounts, replays and the panel paths', () => {
  for (const [best, colour] of [[99, '#e268a8'], [98.5, '#e268a8'], [95, '#ff8000'], [94.4, '#a335ee'], [75, '#a335ee'], [50, '#0070dd'],
    [25, '#1eff00'], [24.4, '#9d9d9d'], [undefined, '#9d9d9d']]) {
    assert.equal(A.parseColor(best), colour, `best ${best}`);
  }
  assert.equal(A.minutesSeconds(125999), '2:05');
  assert.equal(A.minutesSeconds(0), '—');
  assert.equal(A.parseAmount({ role: 'healer', bestDps: 200.5, bestHps: 900.5 }), 901, 'a healer who healed more shows healing');
  assert.equal(A.parseAmount({ role: 'healer', bestDps: 950, bestHps: 900 }), 950);
  assert.equal(A.parseAmount({ role: 'dps', bestDps: 300, bestHps: 900 }), 300, 'only healers show healing');
  assert.equal(A.replayRoute('tbc', 'ab/c', 7), '/classic_anniversary/logs/report/ab%2Fc/7');
  const who = { realm: 'Old Ironwood', realmSlug: 'old-ironwood', name: 'Bram wen', className: 'Druid', flavor: 'classic_era' };
  assert.equal(A.characterPanelPath('parses', who), '/api/v1/armory/character/old-ironwood/Bram%20wen/parses?flavor=classic_era');
  assert.equal(A.characterPanelPath('loot', { ...who, format: 'csv' }), '/api/v1/armory/character/old-ironwood/Bram%20wen/loot?flavor=classic_era&format=csv');
  assert.equal(A.characterPanelPath('kills', who), '/api/v1/armory/character/Old%20Ironwood/Bram%20wen/kills?flavor=classic_era');
  assert.equal(A.characterPanelPath('kills', { name: 'X' }), '/api/v1/armory/character/pvp/X/kills?flavor=forever', 'no realm or flavour');
  assert.equal(A.characterPanelPath('strings', who), '/api/v1/strings?flavor=classic_era&class=Druid');
});

test('publishing a string needs a token, a title and the text', () => {
  const form = { flavor: 'forever', className: 'Mage', kind: 'weakaura', title: ' Frost Nova Timer ', bodyText: ' !WA:2!abc ' };
  assert.deepEqual(A.stringPost({ ...form, token: null }), { error: 'Sign in with Battle.net to publish strings.' });
  assert.deepEqual(A.stringPost({ ...form, token: '  ' }), { error: 'Sign in with Battle.net to publish strings.' });
  assert.ok(A.stringPost({ ...form, token: 't', title: '  ' }).error);
  assert.deepEqual(A.stringPost({ ...form, token: 't' }).body,
    { flavor: 'forever', className: 'Mage', kind: 'weakaura', title: 'Frost Nova Timer', bodyText: '!WA:2!abc', visibility: 'public' });
});

test('the item picker: score chips, sorting, weights from the editor and equipping', () => {
  for (const [score, current, chip] of [
    [0, 0, null],
    [12.5, 0, { text: 'Score 12.5', tone: '' }],
    [12.5, 10, { text: '+2.5', tone: 'good' }],
    [10.05, 10, { text: '+0.1', tone: '' }],
    [8, 10, { text: '-2', tone: 'bad' }],
    [0, 10, { text: '-10', tone: 'bad' }],
  ]) {
    const shown = A.scoreChip(score, current);
    if (chip === null) assert.equal(shown, null);
    else assert.deepEqual({ text: shown.text, tone: shown.tone }, chip, `${score} vs ${current}`);
  }
  assert.equal(A.scoreChip(3, 1).title, 'Score 3 vs current slot 1');

  const weights = { ...A.readWeights(null, 'mage_dps') };
  const results = [
    { id: 1, itemLevel: 60, tooltipLines: ['+10 Intellect'] },
    { id: 2, itemLevel: 66, tooltipLines: ['+20 Spell Damage'] },
    { id: 3, itemLevel: 70, tooltipLines: ['+20 Spell Damage'] },
    { id: 4, itemLevel: 80, tooltipLines: [] },
  ];
  assert.deepEqual(A.scoreResults(results, weights, true).map((r) => r.result.id), [3, 2, 1, 4], 'score, then item level');
  assert.deepEqual(A.scoreResults(results, weights, false).map((r) => r.result.id), [1, 2, 3, 4], 'the service order when not sorting');
  assert.deepEqual(A.scoreResults(results, weights, true).map((r) => r.score), [20, 20, 5.5, 0]);

  const edited = A.weightsFromFields({ strength: '2.5', agility: '', stamina: 'abc', intellect: '-1' });
  assert.equal(edited.strength, 2.5);
  assert.equal(edited.agility, 0);
  assert.equal(edited.stamina, 0);
  assert.equal(edited.intellect, -1);
  assert.equal(Object.keys(edited).length, 17);

  const bare = { id: 30000, name: 'Circlet', icon: 'inv_helmet_01', itemLevel: 62, reqLevel: 57, subtitle: 'Cloth Head', equipLoc: 'INVTYPE_HEAD' };
  const item = A.equippedFromResult(1, bare, '  +8 Stamina ', { equipLoc: 'INVTYPE_HEAD', tooltipLines: ['+20 Intellect'] });
  assert.deepEqual(item, { slot: 1, itemId: 30000, name: 'Circlet', quality: 1, itemLevel: 62, reqLevel: 57, icon: 'inv_helmet_01',
    equipLoc: 'INVTYPE_HEAD', typeLabel: 'Cloth Head', subtypeLabel: '', enchantId: 0, enchantText: '+8 Stamina', tooltipLines: ['+20 Intellect'] });
  assert.deepEqual(A.equippedFromResult(1, { ...bare, quality: 0, tooltipLines: ['+1 Spirit'] }, '', null).tooltipLines, ['+1 Spirit']);
  assert.equal(A.equippedFromResult(1, { ...bare, quality: 0 }, '', null).quality, 0, 'a poor item stays poor');
  const gear = A.equipItem([{ slot: 16, itemId: 9 }, { slot: 1, itemId: 8 }, { slot: 5, itemId: 7 }], item);
  assert.deepEqual(gear.map((e) => [e.slot, e.itemId]), [[1, 30000], [5, 7], [16, 9]]);
  assert.equal(A.equipLocationLabel('invtype_cloak'), 'Back');
  assert.equal(A.equipLocationLabel(''), '');
  assert.deepEqual(A.suggestedEnchants(18), ['+7 Scope Damage', '+3% Hit Scope']);
  assert.deepEqual(A.suggestedEnchants(2), []);
});

test('checklist sources: the first drop, else a vendor; at most 16 look-ups', () => {
  assert.equal(A.itemSourceLine({ droppedBy: [{ name: 'Ragnaros', zoneName: 'Molten Core', count: 3, samples: 16 }] }), 'Drops: Ragnaros (Molten Core) · 18.8%');
  assert.equal(A.itemSourceLine({ droppedBy: [{ name: ' ' }, { name: 'Nefarian', count: 4 }] }), 'Drops: Nefarian', 'no zone, no chance without samples');
  assert.equal(A.itemSourceLine({ droppedBy: [{ name: 'Onyxia', count: 40, samples: 20 }] }), 'Drops: Onyxia · 100.0%', 'held at 100');
  assert.equal(A.itemSourceLine({ droppedBy: [], soldBy: [{ name: 'Quartermaster', zoneName: 'Eastern Plaguelands' }] }), 'Vendor: Quartermaster (Eastern Plaguelands)');
  assert.equal(A.itemSourceLine(null), '');
  const rows = Array.from({ length: 20 }, (_, i) => ({ status: i === 0 ? 'matched' : 'upgrade', target: { itemId: i === 5 ? 1004 : 1000 + i } }));
  const looked = new Map([[1001, '']]);
  const ids = A.sourcesToLoad(rows, looked);
  assert.equal(ids.length, 16);
  assert.ok(!ids.includes(1000) && !ids.includes(1001), 'matched rows and looked-up items are skipped');
  assert.equal(new Set(ids).size, ids.length, 'each item once');
  assert.equal(A.classIconName('death knight'), 'classicon_deathknight');
});

test('the class window subtitles of a character and a build', () => {
  const base = { spent: 51, available: 51, level: 60, className: 'Paladin', orderLength: 0 };
  assert.equal(A.talentSubtitle('character', base), '51 talent points allocated at Level 60');
  assert.equal(A.talentSubtitle('character', { ...base, spent: 0 }), 'Paladin specialization trees');
  assert.equal(A.talentSubtitle('build', { ...base, orderLength: 41 }), 'Includes Level 10–50 leveling talent order');
  assert.equal(A.talentSubtitle('build', { ...base, spent: 12 }), '12 / 51 talent points allocated');
  assert.equal(A.talentSubtitle('planner', base), '');
});
