// The packs screen's rules under node: the starter table, the cards of each flavour with
// their badges and ticks, the install button, share-code payloads, and the packs that
// creating and importing make.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  STARTER_PACKS,
  cardCodePack,
  cardPicks,
  createdPack,
  importedPack,
  installButton,
  noCardsText,
  packCards,
  withPackFirst,
  withoutPack,
} from '../../ui/assets/views/addons/packs-logic.js';

const REPO = /^[A-Za-z0-9_.-]+\/[A-Za-z0-9_.-]+$/;

const custom = (id, flavor, fields = {}) => ({
  id,
  name: id,
  tagline: '',
  flavor,
  addons: [{ provider: 'wow_interface', externalId: '5', name: 'Bagnon' }],
  ...fields,
});

describe('starter packs', () => {
  it('hold four packs whose entries are repositories, ElvUI from Tukui', () => {
    assert.deepEqual(STARTER_PACKS.map((p) => [p.id, p.addons.length]), [
      ['mplus-raiding', 6],
      ['classic-leveling', 6],
      ['minimalist-ui', 5],
      ['combat-qol', 7],
    ]);
    for (const pack of STARTER_PACKS) {
      for (const addon of pack.addons) {
        if (addon.provider === 'tuk_ui') assert.equal(addon.externalId, 'elvui');
        else {
          assert.equal(addon.provider, 'git_hub');
          assert.match(addon.externalId, REPO, addon.name);
        }
        assert.ok(addon.role, addon.name);
      }
    }
  });
});

describe('cards per flavour', () => {
  const packs = [
    custom('custom-2', 'retail', { serverId: 's1', version: '2.3.0', tagline: 'Mine' }),
    custom('imported-1', 'classic'),
    custom('custom-1', 'retail'),
  ];
  const ids = (flavor) => packCards(packs, flavor).map((c) => c.id);

  it('shows the own packs of the flavour in stored order, then the starters of the flavour', () => {
    assert.deepEqual(ids('retail'), ['custom-2', 'custom-1', 'mplus-raiding', 'minimalist-ui', 'combat-qol']);
    assert.deepEqual(ids('retail_ptr'), ['mplus-raiding']);
    assert.deepEqual(ids('classic'), ['imported-1', 'classic-leveling', 'minimalist-ui', 'combat-qol']);
    assert.deepEqual(ids('forever'), ['classic-leveling', 'minimalist-ui', 'combat-qol']);
    assert.deepEqual(ids('classic_ptr'), []);
    assert.deepEqual(noCardsText('Classic PTR'), {
      title: 'No starter packs for Classic PTR yet',
      text: "Create a custom pack from your installed addons, browse the Community Directory, or import a friend's share code.",
    });
  });

  it('badges and versions own packs, with provider labels as roles', () => {
    const [synced, plain] = packCards(packs, 'retail');
    assert.deepEqual([synced.badge, synced.version, plain.badge, plain.version], ['Synced', 'v2.3.0', 'Custom', 'v1.0.0']);
    assert.equal(plain.addons[0].role, 'WoWI');
    const starter = packCards([], 'retail')[0];
    assert.deepEqual([starter.badge, starter.version, starter.custom], ['Endgame', null, false]);
    assert.equal(starter.addons[0].role, 'Raid boss timers');
  });

  it('ticks what is not installed until the user says otherwise', () => {
    const card = packCards([], 'retail').find((c) => c.id === 'minimalist-ui');
    const installed = [
      { provider: 'tuk_ui', externalId: 'elvui', name: 'ElvUI', folders: ['ElvUI'] },
      { provider: 'curse_forge', externalId: '1', name: 'Other', folders: ['BugSack'] }, // BugSack's folder
    ];
    assert.deepEqual(cardPicks(card, {}, installed).map((a) => a.name), ['Plater Nameplates', 'BetterBags', 'BasicChatMods']);
    const flags = { 'minimalist-ui:elvui': false, 'minimalist-ui:Cidan/BetterBags': true };
    assert.deepEqual(cardPicks(card, flags, installed).map((a) => a.name), ['ElvUI', 'Plater Nameplates', 'BasicChatMods']);
    // Flags are per card: the same add-on on another card keeps its own tick.
    const other = packCards([], 'retail').find((c) => c.id === 'mplus-raiding');
    assert.equal(cardPicks(other, flags, installed).length, 6);
  });

  it('labels the install button', () => {
    assert.deepEqual(installButton(3, false, false), { label: 'Install Selected (3)', disabled: false });
    assert.deepEqual(installButton(0, false, false), { label: 'All Installed', disabled: true });
    assert.deepEqual(installButton(3, true, true), { label: 'Installing...', disabled: true });
    assert.deepEqual(installButton(3, false, true), { label: 'Install Selected (3)', disabled: true });
  });

  it('codes a card as a version 1 pack of its flavour', () => {
    const starter = packCards([], 'classic_era').find((c) => c.id === 'minimalist-ui');
    const code = cardCodePack(starter);
    assert.equal(code.version, 1);
    assert.equal(code.flavor, 'retail'); // a starter's first flavour
    assert.equal(code.addons[0].role, undefined);
    assert.deepEqual(Object.keys(code.addons[0]), ['provider', 'externalId', 'name']);
    assert.equal(cardCodePack(packCards(packs, 'classic')[0]).flavor, 'classic');
  });
});

describe('creating and importing', () => {
  const client = { id: '/c', name: 'Classic Era', flavor: 'classic_era' };
  const rows = [
    { provider: 'curse_forge', externalId: '1', name: 'Questie' },
    { provider: 'local', externalId: null, name: 'Mine' },
    { provider: 'git_hub', externalId: 'o/r', name: 'Repo' },
  ];

  it('names a created pack from the inputs or the client, and refuses an empty one', () => {
    const { pack } = createdPack({ name: '  ', tagline: '', client, rows, exclusions: {}, now: 1700 });
    assert.deepEqual(pack, {
      id: 'custom-1700',
      name: 'Classic Era Setup',
      tagline: 'Custom Classic Era loadout (2 addons)',
      flavor: 'classic_era',
      addons: [
        { provider: 'curse_forge', externalId: '1', name: 'Questie' },
        { provider: 'git_hub', externalId: 'o/r', name: 'Repo' },
      ],
    });
    const named = createdPack({ name: ' Raid Night ', tagline: ' Fast ', client, rows, exclusions: { 'git_hub:o/r': true }, now: 5 }).pack;
    assert.deepEqual([named.name, named.tagline, named.addons.length], ['Raid Night', 'Fast', 1]);
    assert.equal(createdPack({ name: 'x', tagline: '', client, rows, exclusions: {}, now: 1 }).pack.tagline.endsWith('(2 addons)'), true);
    const one = createdPack({ name: '', tagline: '', client, rows: [rows[0]], exclusions: {}, now: 1 }).pack;
    assert.equal(one.tagline, 'Custom Classic Era loadout (1 addon)');
    assert.deepEqual(createdPack({ name: '', tagline: '', client, rows, exclusions: { 'curse_forge:1': true, 'git_hub:o/r': true }, now: 1 }), {
      error: 'Select at least one addon to include in the pack.',
    });
  });

  it('names an imported pack from the code, and refuses a code without add-ons', () => {
    const code = { version: 1, flavor: 'classic', name: null, tagline: '  ', addons: [{ provider: 'tuk_ui', externalId: 'elvui', name: 'ElvUI' }] };
    assert.deepEqual(importedPack(code, 42).pack, {
      id: 'imported-42',
      name: 'Shared Community Pack',
      tagline: 'Imported loadout (1 addon)',
      flavor: 'classic',
      addons: code.addons,
    });
    assert.equal(importedPack({ ...code, name: ' Ours ', tagline: ' Go ' }, 1).pack.name, 'Ours');
    assert.deepEqual(importedPack({ ...code, addons: [] }, 1), { error: "That share code doesn't contain any downloadable addons." });
  });

  it('puts new packs first and deletes every pack of an id, keeping the other settings', () => {
    const settings = { closeToTray: true, customPacks: [custom('a', 'retail'), custom('b', 'retail'), custom('a', 'classic')] };
    const added = withPackFirst(settings, custom('c', 'retail'));
    assert.deepEqual(added.customPacks.map((p) => p.id), ['c', 'a', 'b', 'a']);
    assert.equal(added.closeToTray, true);
    assert.deepEqual(withoutPack(added, 'a').customPacks.map((p) => p.id), ['c', 'b']);
    assert.deepEqual(withPackFirst({}, custom('z', 'retail')).customPacks.map((p) => p.id), ['z']);
    // A saved pack carries only the five keys the screen writes.
    assert.deepEqual(Object.keys(importedPack({ flavor: 'retail', addons: [{ provider: 'local', externalId: 'x', name: 'x' }] }, 1).pack), [
      'id', 'name', 'tagline', 'flavor', 'addons',
    ]);
  });
});
