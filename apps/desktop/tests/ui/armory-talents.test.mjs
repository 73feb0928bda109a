// Every class's talent trees and presets against the planner's own rules: tree names, roles
// and node counts, tiers and columns, prerequisites, rank texts, and presets that the planner
// can learn point by point within the points of a level-60 character.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import * as A from '../../ui/assets/views/armory/armory-logic.js';
import { CLASS_PRESETS, CLASS_TREES, LEGACY_PRESETS, LEGACY_TREES } from '../../ui/assets/views/armory/armory-talents.js';

const EXPECTED = {
  Warrior: [['Arms', 'Melee DPS', 17], ['Fury', 'Melee DPS', 18], ['Protection', 'Tank', 18]],
  Paladin: [['Holy', 'Healer', 17], ['Protection', 'Tank', 17], ['Retribution', 'Melee DPS', 17]],
  Hunter: [['Beast Mastery', 'Ranged DPS', 16], ['Marksmanship', 'Ranged DPS', 16], ['Survival', 'Ranged DPS', 18]],
  Rogue: [['Assassination', 'Melee DPS', 17], ['Combat', 'Melee DPS', 19], ['Subtlety', 'Melee DPS', 18]],
  Priest: [['Discipline', 'Healer / Support', 18], ['Holy', 'Healer', 17], ['Shadow', 'Caster DPS', 17]],
  Shaman: [['Elemental', 'Caster DPS', 16], ['Enhancement', 'Melee DPS', 18], ['Restoration', 'Healer', 16]],
  Mage: [['Arcane', 'Caster DPS', 18], ['Fire', 'Caster DPS', 17], ['Frost', 'Caster DPS', 18]],
  Warlock: [['Affliction', 'Caster DPS', 17], ['Demonology', 'Caster DPS', 19], ['Destruction', 'Caster DPS', 16]],
  Druid: [['Balance', 'Caster DPS', 16], ['Feral Combat', 'Tank / Melee', 20], ['Restoration', 'Healer', 16]],
  'Death Knight': [['Blood', 'Tank', 8], ['Frost', 'Melee DPS', 7], ['Unholy', 'Melee DPS', 6]],
  Monk: [['Brewmaster', 'Tank', 4], ['Mistweaver', 'Healer', 4], ['Windwalker', 'Melee DPS', 4]],
  'Demon Hunter': [['Havoc', 'Melee DPS', 4], ['Vengeance', 'Tank', 4]],
  Evoker: [['Devastation', 'Ranged DPS', 3], ['Preservation', 'Healer', 3], ['Augmentation', 'Support DPS', 3]],
};

const PRESET_LABELS = {
  Warrior: ['Fury / Arms (17 / 34 / 0)', 'Arms Mortal Strike (31 / 20 / 0)', 'Protection Tank (11 / 5 / 35)'],
  Paladin: ['Holy Healer (31 / 20 / 0)', 'Protection Tank (11 / 31 / 9)', 'Retribution DPS (11 / 9 / 31)'],
  Hunter: ['Marksmanship Raid (20 / 31 / 0)', 'Beast Mastery (31 / 20 / 0)'],
  Rogue: ['Combat Swords (19 / 32 / 0)', 'Assassination (31 / 20 / 0)'],
  Priest: ['Discipline / Holy (31 / 20 / 0)', 'Shadow DPS (13 / 0 / 38)'],
  Shaman: ['Restoration Raid (0 / 5 / 46)', 'Elemental / Resto (30 / 0 / 21)'],
  Mage: ['Arcane / Frost (18 / 0 / 33)', 'Fire Raid (17 / 31 / 3)'],
  Warlock: ['Affliction / Destro (30 / 0 / 21)', 'Destruction Raid (17 / 0 / 34)'],
  Druid: ['Feral / Resto (0 / 30 / 21)', 'Restoration Healer (20 / 0 / 31)'],
};
const OLDER = Object.keys(PRESET_LABELS);

// The structural rules one tree must keep; `maxTier` is 6 for class trees and 3 for legacy.
function checkTree(where, tree, maxTier) {
  const keys = new Set();
  const names = new Set();
  const byKey = new Map(tree.nodes.map((n) => [A.nodeKey(n), n]));
  const perTier = [];
  for (const n of tree.nodes) {
    const at = `${where} ${n.name} (${A.nodeKey(n)})`;
    assert.ok(Number.isInteger(n.tier) && n.tier >= 0 && n.tier <= maxTier, `${at}: tier`);
    assert.ok(Number.isInteger(n.col) && n.col >= 0 && n.col <= 3, `${at}: column`);
    assert.ok(Number.isInteger(n.maxRank) && n.maxRank >= 1 && n.maxRank <= 5, `${at}: max rank`);
    assert.ok(!keys.has(A.nodeKey(n)), `${at}: one node per cell`);
    keys.add(A.nodeKey(n));
    assert.ok(n.desc.length > 0, `${at}: text`);
    if (!n.unknown) {
      assert.ok(!names.has(n.name.toLowerCase()), `${at}: names are unique in a tree (ranks may be keyed by name)`);
      names.add(n.name.toLowerCase());
      if (n.maxRank > 1) assert.notEqual(A.rankText(n, 1), A.rankText(n, n.maxRank), `${at}: the text changes with the rank`);
      perTier[n.tier] = (perTier[n.tier] ?? 0) + n.maxRank;
    }
    if (n.req) {
      const req = byKey.get(n.req);
      assert.ok(req, `${at}: prerequisite ${n.req} exists`);
      assert.ok(req.tier < n.tier || (req.tier === n.tier && req.col < n.col), `${at}: prerequisite comes first in tier and column order`);
      assert.equal(Boolean(req.unknown), Boolean(n.unknown), `${at}: prerequisite of the same kind`);
    }
  }
  // Every learnable node's tier gate can be met by the tiers below it.
  let below = 0;
  for (let t = 0; t <= maxTier; t += 1) {
    if (tree.nodes.some((n) => n.tier === t && !n.unknown)) assert.ok(below >= t * 5, `${where}: tier ${t} reachable`);
    below += perTier[t] ?? 0;
  }
}

// Learns a preset point by point through the planner's own rules, walking tier then column.
function learnPreset(defs, preset, maxPoints) {
  let w = { defs, allocations: defs.map((d) => ({ name: d.name, points: 0, ranks: {} })), order: [], maxPoints, editable: true };
  defs.forEach((def, treeIdx) => {
    const nodes = [...def.nodes].sort((a, b) => a.tier - b.tier || a.col - b.col);
    for (const n of nodes) {
      for (let r = 0; r < (preset.trees[treeIdx]?.[A.nodeKey(n)] ?? 0); r += 1) {
        const next = A.learn(w, treeIdx, A.nodeKey(n));
        assert.ok(next, `${preset.label}: ${def.name} ${n.name} rank ${r + 1} can be learned`);
        w = { ...w, ...next };
      }
    }
  });
  return w;
}

test('every class has its trees with their roles and node counts', () => {
  assert.deepEqual(Object.keys(CLASS_TREES), A.CLASSES.map((c) => c.name));
  for (const [className, trees] of Object.entries(EXPECTED)) {
    assert.deepEqual(CLASS_TREES[className].map((t) => [t.name, t.role, t.nodes.length]), trees, className);
  }
  assert.equal(A.classTrees('Tinker'), CLASS_TREES.Warrior, 'an unknown class falls back to the Warrior');
});

test('every tree keeps the planner rules: cells, tiers, prerequisites, rank texts', () => {
  for (const [className, trees] of Object.entries(CLASS_TREES)) {
    for (const tree of trees) checkTree(`${className} ${tree.name}`, tree, 6);
    if (OLDER.includes(className)) {
      for (const tree of trees) assert.ok(tree.nodes.some((n) => n.tier === 6), `${className} ${tree.name} reaches tier 6`);
    }
  }
  for (const tree of LEGACY_TREES) {
    checkTree(`legacy ${tree.name}`, tree, 3);
    assert.ok(tree.nodes.length >= 9 && tree.nodes.length <= 10, `${tree.name}: 7 to 8 perks and two unknown nodes`);
  }
});

test('every preset matches its label and is learnable within its cap', () => {
  assert.deepEqual(Object.keys(CLASS_PRESETS).sort(), [...OLDER].sort(), 'the later classes have no presets');
  const check = (defs, presets, labels, cap) => {
    assert.deepEqual(presets.map((p) => p.label), labels);
    for (const preset of presets) {
      assert.equal(preset.trees.length, defs.length, preset.label);
      const totals = /\(([\d /]+)\)$/.exec(preset.label)[1].split(' / ').map(Number);
      assert.deepEqual(preset.trees.map((ranks) => A.rankPoints(ranks)), totals, `${preset.label}: totals`);
      assert.ok(totals.reduce((a, b) => a + b, 0) <= cap, `${preset.label}: within ${cap} points`);
      preset.trees.forEach((ranks, i) => {
        for (const key of Object.keys(ranks)) assert.ok(defs[i].nodes.some((n) => A.nodeKey(n) === key), `${preset.label}: ${defs[i].name} has ${key}`);
      });
      const learned = learnPreset(defs, preset, cap);
      const loaded = A.loadPreset(defs, preset, cap);
      assert.deepEqual(loaded.allocations.map((t) => t.ranks), learned.allocations.map((t) => t.ranks), `${preset.label}: loads whole`);
      assert.equal(loaded.order.length, totals.reduce((a, b) => a + b, 0));
    }
  };
  for (const className of OLDER) check(CLASS_TREES[className], CLASS_PRESETS[className], PRESET_LABELS[className], A.pointsAvailable(60, 'forever'));
  check(LEGACY_TREES, LEGACY_PRESETS, ['Raider & Buffer (0 / 0 / 16)', 'Fast Leveling Alt (0 / 16 / 0)', 'Open-World & Flight Speed (0 / 16 / 0)', 'Gatherer & Crafter (16 / 0 / 0)'], A.LEGACY_CAP);
});
