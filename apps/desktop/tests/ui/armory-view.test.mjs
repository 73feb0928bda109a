// The armory screen drawn on a small document: the planner's release field reaches the host,
// a seed from another release keeps what this one offers, the planner's intro and its save
// error above it, the shared build's first tab, and the paper doll's stats and estimate mark.
import { mock, test } from 'node:test';
import assert from 'node:assert/strict';

import { fakeDocument, find } from './fake-dom.mjs';
import * as A from '../../ui/assets/views/armory/armory-logic.js';

const page = fakeDocument();
globalThis.document = page.document;
const { mount } = await import('../../ui/assets/views/armory/armory.js');

const byId = (root, id) => find(root, (node) => node._attrs?.get?.('id') === id);
const byText = (root, text) => find(root, (node) => node.nodeType === 1 && node._children?.length === 1 && node.textContent === text);

function screen(armoryRoute, server = {}) {
  const routes = [];
  const state = { armoryRoute, auth: { loggedIn: true }, selectedClient: null };
  const ctx = {
    state,
    shell: { setArmoryRoute: (route, flavor) => routes.push({ route, flavor }), requestSignIn: () => {}, selectedClient: () => null, beginAction: () => {} },
    api: {},
    server,
  };
  const root = page.document.createElement('div');
  const view = mount(root, ctx);
  return { root, view, routes, ctx };
}

test('the release field hands the planner to another flavour with its work', () => {
  const { root, view, routes } = screen({ page: 'planner', flavor: 'forever' });
  byId(root, 'cv-armory-release').dispatchEvent({ type: 'change', target: { value: 'classic' } });
  assert.equal(routes.length, 1);
  assert.equal(routes[0].flavor, 'classic');
  assert.equal(routes[0].route.page, 'planner');
  assert.equal(routes[0].route.seed.title, 'Custom Gear & Talent Build');
  byText(root, '← Armory & Saved Builds').dispatchEvent({ type: 'click' });
  assert.equal(routes[1].flavor, 'forever', 'other modes keep the flavour');
  view.unmount();
});

test('the screen takes the armory flavour, else the selected client flavour, else forever', () => {
  for (const [route, client, kicker] of [
    [{ page: 'hub', flavor: 'classic' }, { flavor: 'retail' }, 'CHARACTER ARMORY · MISTS OF PANDARIA'],
    [{ page: 'hub' }, { flavor: 'classic_era' }, 'CHARACTER ARMORY · CLASSIC ERA'],
    [{ page: 'hub' }, { flavor: 'retail_ptr' }, 'CHARACTER ARMORY · RETAIL'],
    [{ page: 'hub' }, null, 'CHARACTER ARMORY · WOW FOREVER'],
  ]) {
    const { root, view, ctx } = screen(route);
    ctx.shell.selectedClient = () => client;
    view.update(ctx);
    assert.ok(byText(root, kicker), kicker);
    view.unmount();
  }
});

test('a planner seed keeps only the class, race and level its release offers', () => {
  const cases = [
    // [flavour, seed, class, race, level]
    ['forever', { title: 'T', className: 'Death Knight', race: 'Goblin', level: 85 }, 'Warrior', 'Human', 60],
    ['classic', { title: 'T', className: 'death knight', race: 'Goblin', level: 85 }, 'Death Knight', 'Goblin', 85],
    ['classic_anniversary', { title: 'T', className: 'Mage', race: 'Blood Elf', level: 0 }, 'Mage', 'Blood Elf', 60],
    ['forever', { title: 'T', className: 'Rogue', race: 'Skyborne', level: 42.7 }, 'Rogue', 'Skyborne', 42],
  ];
  for (const [flavor, seed, className, race, level] of cases) {
    const saved = [];
    const { root, view } = screen({ page: 'planner', flavor, seed }, { saveArmoryBuild: async (b) => { saved.push(b); return { code: 'x' }; } });
    byId(root, 'cv-armory-publish').dispatchEvent({ type: 'click' });
    assert.deepEqual([saved[0].className, saved[0].race, saved[0].level], [className, race, level], `${flavor} ${seed.className}`);
    view.unmount();
  }
});

test('the planner explains itself and shows a failed save above its fields', async () => {
  for (const [flavor, line] of [
    ['forever', "Switch seamlessly between your 19-slot Paperdoll, Tabbed Class Talents (with automatic Level 10–60 click-order recording), and WoW Forever's 16-point Legacy Perk Trees — then publish one shareable link."],
    ['retail', 'Switch seamlessly between your 19-slot Paperdoll and Tabbed Class Talents with automatic leveling click-order recording — then publish a public link anyone can view or fork.'],
  ]) {
    const { root, view } = screen({ page: 'planner', flavor }, { saveArmoryBuild: async () => { throw 'The Corvanthe Armory answered with an error (HTTP 500).'; } });
    assert.ok(byText(root, line), flavor);
    byId(root, 'cv-armory-publish').dispatchEvent({ type: 'click' });
    await new Promise((resolve) => setTimeout(resolve, 5));
    const section = root._children[0];
    const at = (id) => section._children.findIndex((child) => find(child, (node) => node._attrs?.get?.('id') === id));
    assert.equal(byId(root, 'cv-armory-publish-error').textContent, 'The Corvanthe Armory answered with an error (HTTP 500).');
    assert.ok(at('cv-armory-publish-error') < at('cv-armory-title'), 'the error stands above the planner');
    assert.equal(byId(root, 'cv-armory-tab-legacy') !== null, flavor === 'forever', 'legacy perks only in forever');
    view.unmount();
  }
  // A service that does not listen (WebKit's words), and the service's own reason.
  for (const [failure, told] of [
    [new TypeError('Load failed'), 'The Corvanthe Armory could not be reached. Check your internet connection and try again.'],
    [new Error('A build title may hold at most 80 characters.'), 'A build title may hold at most 80 characters.'],
  ]) {
    const { root, view } = screen({ page: 'planner', flavor: 'forever' }, { saveArmoryBuild: async () => { throw failure; } });
    byId(root, 'cv-armory-publish').dispatchEvent({ type: 'click' });
    await new Promise((resolve) => setTimeout(resolve, 5));
    assert.equal(byId(root, 'cv-armory-publish-error').textContent, told);
    view.unmount();
  }
});

test('a shared build opens on the tab its content asks for', () => {
  const trees = (points) => ['Holy', 'Protection', 'Retribution'].map((name, i) => ({ name, points: points[i], ranks: {} }));
  const gear = [{ slot: 1, itemId: 5, name: 'Crown', itemLevel: 70 }];
  for (const [label, build, tab] of [
    ['class totals without ranks', { equipment: [], talents: { trees: trees([31, 20, 0]) } }, 'talents'],
    ['only legacy points', { equipment: [], talents: { trees: trees([0, 0, 0]), legacyTrees: [{ name: 'Professions', ranks: { '0:0': 3 } }] } }, 'legacy'],
    ['gear and talents', { equipment: gear, talents: { trees: trees([31, 20, 0]) } }, 'gear'],
    ['nothing', { equipment: [], talents: {} }, 'gear'],
  ]) {
    const held = { code: 'b1', title: 'B', className: 'Paladin', level: 60, ...build };
    const { root, view } = screen({ page: 'build', code: 'b1', build: held, flavor: 'classic_era' });
    const chosen = find(root, (node) => node._attrs?.get?.('id')?.startsWith('cv-armory-tab-') && node.getAttribute('aria-selected') === 'true');
    assert.equal(chosen?._attrs.get('id'), `cv-armory-tab-${tab}`, label);
    view.unmount();
  }
});

test('an empty reply reads as a character that is not there', async () => {
  for (const reply of [null, {}, []]) {
    const { root, view } = screen({ page: 'character', realm: 'ashfall', name: 'Nobody', flavor: 'forever' }, { getArmoryCharacter: async () => reply });
    await new Promise((resolve) => setTimeout(resolve, 5));
    assert.ok(byText(root, 'Character Armory Not Found'), JSON.stringify(reply));
    assert.ok(byText(root, 'This character has not been synced to the Corvanthe Armory yet.'));
    view.unmount();
  }
});

test("a character whose read fails at the service is told with Retry; a 404 is a character that is not there", async () => {
  const tick = () => new Promise((resolve) => setTimeout(resolve, 5));
  for (const [failure, told] of [
    // the program's sentences, as its HTTP layer words them
    ...[
      'The Corvanthe Armory answered with an error (HTTP 500).',
      'The Corvanthe Armory answered with an error (HTTP 504): upstream request timed out.',
      'The Corvanthe Armory could not be reached. Check your internet connection and try again.',
      'The Corvanthe Armory did not answer in time. Try again.',
      'The Corvanthe Armory sent an answer that could not be read.',
    ].map((sentence) => [sentence, sentence]),
  ]) {
    let down = true;
    const { root, view } = screen({ page: 'character', realm: 'ashfall', name: 'Brambleton', flavor: 'forever' }, {
      getArmoryCharacter: async () => {
        if (down) throw failure;
        return { name: 'Brambleton', realm: 'Ashfall', realmSlug: 'ashfall', className: 'Paladin', level: 60, equipment: [], talents: {} };
      },
    });
    await tick();
    const failed = byId(root, 'cv-armory-failed');
    assert.ok(failed?.textContent.startsWith(`Could not load this character from the Corvanthe Armory.${told}`), failed?.textContent);
    assert.ok(!failed.textContent.includes('Load failed'));
    assert.equal(byText(root, 'Character Armory Not Found'), null, 'a failing service is not a missing character');
    assert.ok(byText(root, '← Back to Armory Directory'), 'the way back stays');
    down = false;
    find(failed, (n) => n._attrs?.get?.('data-action') === 'retry').dispatchEvent({ type: 'click' });
    await tick();
    assert.equal(byId(root, 'cv-armory-failed'), null);
    assert.ok(find(root, (n) => n._className?.includes?.('cv-armory-banner')), 'Retry shows the character');
    view.unmount();
  }
  const { root, view } = screen({ page: 'character', realm: 'ashfall', name: 'Nobody', flavor: 'forever' }, {
    getArmoryCharacter: async () => { throw new Error('The Corvanthe Armory answered with an error (HTTP 404): Character not found.'); },
  });
  await tick();
  assert.ok(byText(root, 'Character Armory Not Found'));
  assert.equal(byId(root, 'cv-armory-failed'), null);
  view.unmount();
});

test("a shared build's checklist names the build", async () => {
  const build = { code: 'b1', title: 'Phase 3 Fury Prep', className: 'Warrior', level: 60, equipment: [{ slot: 1, itemId: 7, name: 'Helm', itemLevel: 60 }], talents: {} };
  const { root, view } = screen({ page: 'build', code: 'b1', build, flavor: 'forever' }, {
    listArmoryBuilds: async () => ({ builds: [] }),
    getArmoryBuild: async () => build,
  });
  byId(root, 'cv-armory-tab-checklist').dispatchEvent({ type: 'click' });
  await new Promise((resolve) => setTimeout(resolve, 5));
  assert.ok(byText(root, 'Compare Phase 3 Fury Prep against any Gear Planner / BiS build to see missing slots, enchants, stat deltas & Codex drop sources.'));
  view.unmount();
});

test('the paper doll: own stats, the estimate, and the estimate mark', () => {
  const gear = [{ slot: 1, tooltipLines: ['+10 Strength'] }];
  const estimate = A.estimateCharacterStats('Warrior', 60, gear);
  for (const [label, holder, build, own, mark] of [
    ['synced stats', { stats: { health: 4000, stamina: 200, armor: 0 } }, false, true, false],
    ['only armour synced', { stats: { health: 0, stamina: 0, armor: 900 } }, false, true, true],
    ['stamina alone', { stats: { health: 0, stamina: 50 } }, false, true, false],
    ['nothing synced', { stats: { health: 0, stamina: 0, armor: 0 } }, false, false, true],
    ['no stats at all', {}, false, false, true],
    ['a build with saved stats', { stats: { health: 1, stamina: 1 } }, true, false, false],
  ]) {
    const holder1 = { className: 'Warrior', level: 60, equipment: gear, ...holder };
    const shown = A.dollStats(holder1, { build });
    assert.equal(shown.mark, mark, `${label}: mark`);
    assert.deepEqual(shown.stats, own ? holder1.stats : estimate, `${label}: stats`);
  }
});

test('the directory waits 140 ms after typing, searches at once for a class, and asks nothing when cleared', async () => {
  mock.timers.enable({ apis: ['setTimeout'] });
  try {
    const asked = [];
    const { root, view } = screen({ page: 'hub', flavor: 'forever' }, {
      listArmoryCharacters: async (query) => { asked.push(query); return { characters: [] }; },
    });
    const type = (value) => byId(root, 'cv-armory-search').dispatchEvent({ type: 'input', target: { value } });
    type('br');
    mock.timers.tick(100);
    type('bra');
    mock.timers.tick(139);
    assert.equal(asked.length, 0, 'nothing before 140 ms of quiet');
    mock.timers.tick(1);
    assert.deepEqual(asked.map((q) => [q.q, q.className, q.limit]), [['bra', undefined, 40]]);
    type('');
    mock.timers.tick(500);
    assert.equal(asked.length, 1, 'no text and no class asks nothing');
    byText(root, 'Mage').dispatchEvent({ type: 'click' });
    assert.deepEqual(asked.map((q) => [q.q, q.className]).slice(1), [['', 'Mage']], 'a class searches at once');
    await Promise.resolve();
    byText(root, 'Mage').dispatchEvent({ type: 'click' });
    mock.timers.tick(500);
    assert.equal(asked.length, 2, 'a second click clears the class, and with it the search');
    assert.ok(byText(root, 'Search the WoW Forever Armory'));
    view.unmount();
  } finally {
    mock.timers.reset();
  }
});

test('the checklist looks up at most 16 drop sources for one list of upgrades', async () => {
  const target = { code: 't1', title: 'BiS', className: 'Mage', level: 60, talents: {},
    equipment: A.SLOTS.map(({ slot }) => ({ slot, itemId: 1000 + slot, name: `Item ${slot}`, itemLevel: 70 })) };
  const looked = [];
  const character = { name: 'Ann', realm: 'Ashfall', realmSlug: 'ashfall', className: 'Mage', level: 60, equipment: [], talents: {} };
  const { root, view } = screen({ page: 'character', realm: 'ashfall', name: 'Ann', character, flavor: 'forever' }, {
    listArmoryBuilds: async () => ({ builds: [{ code: 't1', title: 'BiS' }] }),
    getArmoryBuild: async () => target,
    getCodexItem: async (id) => { looked.push(id); return { droppedBy: [{ name: `Boss ${id}` }] }; },
  });
  const realFetch = globalThis.fetch;
  globalThis.fetch = async () => ({ ok: false, json: async () => ({}) }); // the panel's direct reads
  byId(root, 'cv-armory-tab-checklist').dispatchEvent({ type: 'click' });
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setTimeout(resolve, 1));
  assert.equal(target.equipment.length, 19);
  assert.equal(looked.length, 16, 'sixteen look-ups, and no more when their answers redraw the list');
  assert.ok(byText(root, 'Drops: Boss 1001'));
  view.unmount();
  globalThis.fetch = realFetch;
});

test("the character screen's Raid Logs open the parses view's character lookup with its name and realm", async () => {
  const { startedShell, client, settle } = await import('./client-fixtures.mjs');
  const { mount: mountParses } = await import('../../ui/assets/views/parses/parses.js');
  const realFetch = globalThis.fetch;
  globalThis.fetch = async () => ({ ok: false, json: async () => ({}) }); // the panel's direct reads
  try {
    const retail = client('_retail_', 'Retail', 'retail');
    const { shell } = await startedShell({ discoverClients: () => [retail] });
    const character = { name: 'Old Timer', realm: 'Ashfall Keep', realmSlug: 'ashfall-keep', className: 'Mage', level: 60, equipment: [], talents: {} };
    shell.setArmoryRoute({ page: 'character', realm: 'ashfall-keep', name: 'Old Timer', character }, 'forever');
    const root = page.document.createElement('div');
    const armory = mount(root, { state: shell.state, shell, api: {}, server: {} });
    const raidLogs = byId(root, 'cv-armory-raid-logs');
    assert.equal(raidLogs.textContent, '⚔Raid Logs', 'the mark and the words, as the other actions');
    raidLogs.dispatchEvent({ type: 'click' });
    armory.unmount();
    assert.equal(shell.state.view, 'parses');
    assert.deepEqual(shell.state.viewOptions, { character: { name: 'Old Timer', realm: 'Ashfall Keep' } });

    // The parses view mounted for that state looks the character up at once.
    const asked = [];
    const server = new Proxy({}, {
      get: (_, name) => async (...args) => {
        if (name === 'getCharacterLogsProfile') asked.push(args[0]);
        return name === 'getCharacterLogsProfile' ? { name: 'Old Timer', realm: 'Ashfall Keep', parses: [] } : [];
      },
    });
    const host = page.document.createElement('div');
    const parses = mountParses(host, { state: shell.state, shell, api: {}, server });
    await settle();
    assert.deepEqual(asked, [{ flavor: 'retail', realm: 'Ashfall Keep', name: 'Old Timer' }]);
    assert.equal(byId(host, 'cv-char-name').value, 'Old Timer');
    assert.equal(byId(host, 'cv-char-realm').value, 'Ashfall Keep');
    const modePill = find(host, (node) => node._attrs?.get?.('data-mode') === 'character');
    assert.ok(modePill.className.includes('cv-active'), 'the Character Parses mode is shown');
    assert.ok(byText(host, 'Old Timer — Ashfall Keep'));
    parses.unmount();
    shell.stop();
  } finally {
    globalThis.fetch = realFetch;
  }
});

test('the character screen has no Raid Logs where the host cannot open a character\'s logs', () => {
  const character = { name: 'Ann', realm: 'Ashfall', realmSlug: 'ashfall', className: 'Mage', level: 60, equipment: [], talents: {} };
  const realFetch = globalThis.fetch;
  globalThis.fetch = async () => ({ ok: false, json: async () => ({}) });
  try {
    const { root, view } = screen({ page: 'character', realm: 'ashfall', name: 'Ann', character, flavor: 'forever' });
    assert.ok(byId(root, 'cv-armory-clone'), 'the character screen is shown');
    assert.equal(byId(root, 'cv-armory-raid-logs'), null);
    view.unmount();
  } finally {
    globalThis.fetch = realFetch;
  }
});

test('a directory search that fails is told in the results\' place with Retry, never as no characters', async () => {
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  for (const failure of [new Error('Failed loading armory (HTTP 500)'), new Error('Load failed')]) {
    let down = true;
    const { root, view } = screen({ page: 'hub', flavor: 'forever' }, {
      listArmoryCharacters: async () => {
        if (down) throw failure;
        return { characters: [{ name: 'Brambleton', realm: 'Ashfall', realmSlug: 'ashfall', className: 'Paladin', level: 60 }] };
      },
    });
    byId(root, 'cv-armory-search').dispatchEvent({ type: 'input', target: { value: 'bra' } });
    assert.equal(byId(root, 'cv-armory-loading'), null, 'nothing in flight before the pause');
    await wait(160);
    const failed = byId(root, 'cv-armory-failed');
    assert.ok(failed?.textContent.startsWith('Could not load characters from the Corvanthe Armory.'), failure.message);
    assert.equal(find(root, (n) => /^No characters found/.test(n.textContent ?? '') && n._tag === 'p'), null, 'never the empty text');
    down = false;
    find(root, (n) => n._attrs?.get?.('data-action') === 'retry').dispatchEvent({ type: 'click' });
    assert.equal(byId(root, 'cv-armory-loading')?.textContent, 'Searching Armory...', 'the retry in flight');
    await wait(5);
    assert.equal(byId(root, 'cv-armory-failed'), null);
    assert.ok(byText(root, 'Brambleton'), 'Retry shows the characters');
    view.unmount();
  }
});

test("the Loot & Reserves tab tells a failed read with Retry; a 404 is no awards recorded", async () => {
  const tick = () => new Promise((resolve) => setTimeout(resolve, 5));
  const character = { name: 'Brambleton', realm: 'Ashfall', realmSlug: 'ashfall', className: 'Paladin', level: 60, equipment: [], talents: {} };
  const answer = (status, text) => ({ ok: status >= 200 && status < 300, status, text: async () => text });
  const realFetch = globalThis.fetch;
  let loot = answer(500, '<html>Internal Server Error</html>');
  globalThis.fetch = async (url) => {
    if (!String(url).includes('/loot')) return answer(200, '{}');
    if (loot.refused) throw new TypeError('Load failed');
    return loot;
  };
  try {
    for (const [reply, told] of [
      [answer(500, '<html>Internal Server Error</html>'), 'The Corvanthe Armory answered with an error (HTTP 500).'],
      [answer(504, '{"error": "upstream request timed out"}'), 'The Corvanthe Armory answered with an error (HTTP 504): upstream request timed out.'],
      [answer(200, '{"awards": ['), 'The Corvanthe Armory sent an answer that could not be read.'],
      [{ refused: true }, 'The Corvanthe Armory could not be reached. Check your internet connection and try again.'],
    ]) {
      loot = reply;
      const { root, view } = screen({ page: 'character', realm: 'ashfall', name: 'Brambleton', flavor: 'forever', character });
      await tick();
      byId(root, 'cv-armory-panel-loot').dispatchEvent({ type: 'click' });
      await tick();
      const failed = byId(root, 'cv-armory-panel-failed');
      assert.ok(failed?.textContent.includes(told), failed?.textContent);
      assert.equal(byText(root, 'No loot awards recorded for Brambleton yet.'), null, told);
      loot = answer(200, '{"awards": []}');
      find(failed, (n) => n._attrs?.get?.('data-action') === 'retry').dispatchEvent({ type: 'click' });
      await tick();
      assert.equal(byId(root, 'cv-armory-panel-failed'), null, 'Retry reads again');
      assert.ok(byText(root, 'No loot awards recorded for Brambleton yet.'));
      view.unmount();
    }
    loot = answer(404, '{"error": "No such character"}');
    const { root, view } = screen({ page: 'character', realm: 'ashfall', name: 'Brambleton', flavor: 'forever', character });
    await tick();
    byId(root, 'cv-armory-panel-loot').dispatchEvent({ type: 'click' });
    await tick();
    assert.equal(byId(root, 'cv-armory-panel-failed'), null);
    assert.ok(byText(root, 'No loot awards recorded for Brambleton yet.'));
    view.unmount();
  } finally {
    globalThis.fetch = realFetch;
  }
});
