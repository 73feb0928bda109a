// The leveling-guide screen's rules: route, statuses, list, texts, polling and the packs
// dialog's names and search, without a DOM.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import * as g from '../../ui/assets/views/guide/guide-logic.js';
import * as p from '../../ui/assets/views/guide/guide-packs-logic.js';
import { createDebouncer } from '../../ui/assets/views/addons/community-logic.js';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeTimers, fakeApi } from './client-fixtures.mjs';

const ORC_WARRIOR = { race: 'orc', class: 'warrior', start: 'durotar', spec: '' };
const step = (id, extra = {}) => ({ id, text: `Step ${id}`, section: 'Durotar', category: 'accept', ...extra });

describe('guide view: settings and choices', () => {
  it('checks classes per race and faction, and completeness', () => {
    assert.equal(g.classAllowed('skyborne', 'mage', 'alliance'), true);
    assert.equal(g.classAllowed('skyborne', 'shaman', 'alliance'), false);
    assert.equal(g.classAllowed('skyborne', 'shaman', 'horde'), true);
    assert.equal(g.classAllowed('skyborne', 'mage', 'horde'), false);
    assert.deepEqual(g.classChoices('human', 'alliance'), []);
    assert.deepEqual(g.raceChoices('alliance'), ['human', 'dwarf', 'nightelf', 'gnome', 'skyborne']);
    const cases = [
      [ORC_WARRIOR, true],
      [{ race: 'orc', class: 'paladin', start: 'durotar' }, false],
      [{ race: 'tauren', class: 'druid', start: 'elwynn' }, false],
      [{ race: 'skyborne', class: 'druid', start: 'elwynn' }, true],
      [{ race: 'skyborne', class: 'mage', start: '   ' }, false],
      [null, false],
    ];
    for (const [settings, complete] of cases) assert.equal(g.settingsComplete(settings), complete, JSON.stringify(settings));
  });

  it('builds settings from a choice', () => {
    // A human choice under an alliance pack clears the class: the view offers no human class.
    assert.deepEqual(g.chooseSetting(ORC_WARRIOR, 'race', 'human', 'alliance'), { race: 'human', class: '', start: '', spec: '' });
    assert.deepEqual(g.chooseSetting(ORC_WARRIOR, 'race', 'troll', 'horde'), { race: 'troll', class: 'warrior', start: 'durotar', spec: 'arms' });
    assert.deepEqual(g.chooseSetting({ race: 'tauren' }, 'class', 'warrior', 'horde'), { race: 'tauren', class: 'warrior', start: 'tauren', spec: 'arms' });
    assert.deepEqual(g.chooseSetting({ ...ORC_WARRIOR, spec: 'prot' }, 'start', 'tauren', 'horde').spec, 'prot');
    assert.deepEqual(g.raceRow({}, 'druid', 'horde'), { label: '1. Race (Levels 1–12) — Compatible with Druid', races: ['tauren', 'skyborne'] });
  });

  it('names keys, colours classes and sizes the quest log', () => {
    assert.equal(g.displayName('nightelf'), 'Night Elf');
    assert.equal(g.displayName('tauren'), 'Tauren');
    assert.equal(g.classColour('Death Knight'), '#C41E3A');
    assert.equal(g.classColour('bard'), '#d4a853');
    assert.deepEqual([g.questLogSize('forever'), g.questLogSize('classic'), g.questLogSize('retail')], [40, 20, 25]);
  });
});

describe('guide view: route and statuses', () => {
  it('reads statuses from the progress map and completionFrom', () => {
    const s = step('c', { completionFrom: ['a', 'b'] });
    const cases = [
      [{ a: 'done' }, null],
      [{ a: 'done', b: 'skipped' }, 'skipped'],
      [{ a: 'done', b: 'deferred' }, 'deferred'],
      [{ a: 'done', b: 'done' }, 'done'],
      [{ a: 'done', b: 'done', c: '' }, null],
    ];
    for (const [progress, status] of cases) assert.equal(g.stepStatus(s, progress), status, JSON.stringify(progress));
    const tracked = step('t', { questTracking: { variants: [] }, orderBefore: 'u' });
    assert.equal(g.stepStatus(tracked, { u: 'skipped' }), 'skipped');
  });

  it('orders by anchors, puts a self-anchored step first and ignores an empty anyOf', () => {
    const steps = [
      step('a'), step('b', { orderAfter: [{ stepId: 'd' }] }), step('c'), step('d'),
      step('e', { orderAfter: [{ stepId: 'e' }] }),
      step('x', { audience: { anyOf: [], races: ['troll'] } }),
      step('y', { audience: { anyOf: [], races: ['orc'] } }),
      step('z', { orderBefore: 'a' }),
    ];
    assert.deepEqual(g.buildRoute(ORC_WARRIOR, steps).map((s) => s.id), ['e', 'z', 'a', 'c', 'd', 'b', 'y']);
    assert.deepEqual(g.buildRoute({ race: 'orc', class: 'paladin', start: 'durotar' }, steps), []);
  });

  it('summarizes and lists: deferred steps apart, recent finished steps, search and paths', () => {
    const route = Array.from({ length: 10 }, (_, i) => step(`s${i}`, i >= 7 ? { path: i === 9 ? 'nowhere' : 'dungeon-wc' } : {}));
    const progress = { s0: 'done', s1: 'done', s2: 'skipped', s3: 'done', s4: 'done', s5: 'done', s6: 'deferred' };
    const summary = g.summarize(route, progress);
    assert.equal(summary.next.id, 's7');
    assert.deepEqual(summary.deferred.map((s) => s.id), ['s6']);
    assert.deepEqual(g.progressTexts(summary), { percent: 60, headline: '60% Complete', counts: '5 done • 1 skipped • 1 do later • 10 total steps' });
    const filters = { search: '', visibility: 'recent-5', chapter: 'all', category: 'all' };
    const ids = (f) => g.listedSteps(route, summary, f, ORC_WARRIOR).map((e) => e.step.id);
    assert.deepEqual(ids(filters), ['s1', 's2', 's3', 's4', 's5', 's7', 's8', 's9']);
    assert.deepEqual(ids({ ...filters, search: 'step s0' }), ['s0']);
    assert.deepEqual(ids({ ...filters, visibility: 'hidden' }), ['s7', 's8', 's9']);
    const groups = g.groupListed(g.listedSteps(route, summary, { ...filters, visibility: 'hidden' }, ORC_WARRIOR), [{ id: 'dungeon-wc', title: 'Wailing Caverns' }]);
    assert.equal(groups.length, 2);
    assert.equal(groups[0].path.id, 'dungeon-wc');
    assert.equal(groups[0].tag, 'Steps 8–9 · 2 remaining');
    assert.equal(groups[1].path, null);
    assert.deepEqual(g.progressTexts(g.summarize([], {})).percent, 0);
  });

  it('writes instructions, locations, tracker commands, train levels and quest ids', () => {
    assert.equal(g.instructionText('Complete: Kill 8 boars'), 'Kill 8 boars');
    assert.equal(g.instructionText('partially complete:  Loot 4'), 'Loot 4');
    assert.equal(g.locationText({ zone: 'Durotar', coordinates: [45, 7.25] }), 'Durotar (45, 7.3)');
    assert.equal(g.locationText({ zone: 'Barrens', area: [10, 20, 30, 40], note: 'roam' }), 'Barrens (10–30, 20–40) — roam');
    const tracked = step('t', { questTracking: { variants: [{ audience: { races: ['troll'] }, quests: [{ id: 1, name: 'A' }] }, { quests: [{ id: 5, name: 'B' }, { id: 6, name: 'C' }] }] } });
    const variant = g.trackerVariant(tracked, ORC_WARRIOR);
    assert.match(g.trackerCommand(variant), /ipairs\(\{5,6\}\) do if q\.IsOnQuest/);
    assert.equal(g.trainLevel(step('r', { category: 'train', text: 'Train Level 12 skills' })), 12);
    assert.equal(g.trainLevel(step('r', { category: 'train', text: 'Visit', section: 'Level 61 trip' })), null);
    const objectives = step('o', { category: 'objectives', questId: 7, questIds: [7, 0, 8], questObjectives: [{ quest: 'P', questId: 7, action: 'progress' }, { quest: 'Q', questId: 9, action: 'complete' }] });
    assert.deepEqual(g.questIds(objectives, ORC_WARRIOR), [8, 9]);
    assert.equal(g.displayText(step('v', { textVariants: [{ text: 'Orcs go', audience: { races: ['orc'] } }] }), ORC_WARRIOR), 'Orcs go');
  });

  it('gives the route notes of off-race routes', () => {
    assert.deepEqual(g.routeNotes(ORC_WARRIOR), []);
    assert.deepEqual(g.routeNotes({ race: 'human', class: 'warrior', start: 'elwynn' }), []);
    const cases = [
      [{ race: 'tauren', class: 'hunter', start: 'durotar' }, ['This route adds', 'At level 10, return to Bloodhoof']],
      [{ race: 'orc', class: 'hunter', start: 'tauren' }, ['This route adds', 'At level 10, return to Razor Hill']],
      [{ race: 'tauren', class: 'druid', start: 'durotar' }, ['This route adds', 'Durotar has no Druid']],
      [{ race: 'troll', class: 'priest', start: 'tauren' }, ['This route adds', 'Bloodhoof Village has no trainer', 'Hex of Weakness']],
      [{ race: 'orc', class: 'warlock', start: 'tauren' }, ['This route adds', 'Mulgore Warlocks']],
      [{ race: 'orc', class: 'warrior', start: 'tauren' }, ['This route adds', 'Defensive Stance']],
      [{ race: 'orc', class: 'shaman', start: 'tauren' }, ['This route adds', 'The level 10 Fire Totem']],
      [{ race: 'undead', class: 'paladin', start: 'durotar' }, ['Paladins keep a Brill hearth']],
      [{ race: 'skyborne', class: 'druid', start: 'tauren' }, []],
      [{ race: 'skyborne', class: 'mage', start: 'tauren' }, ['Bloodhoof Village has no trainer']],
    ];
    for (const [settings, starts] of cases) {
      const notes = g.routeNotes(settings);
      assert.equal(notes.length, starts.length, JSON.stringify(settings));
      starts.forEach((text, i) => assert.ok(notes[i].startsWith(text), notes[i]));
    }
  });

  it('takes the class plan level from the live level or the next step', () => {
    const spec = {
      shortName: 'Arms',
      talents: [{ startLevel: 10, endLevel: 14, tree: 'Arms', talent: 'Deflection', points: '5/5' }, { startLevel: 55, endLevel: 60, tree: 'Arms', talent: 'Mortal Strike', points: '1/1' }],
      training: [{ level: 10, priority: 'essential', train: ['Rend', 'Thunder Clap', 'Charge'] }, { level: 60, priority: 'skip-visit', train: [] }],
    };
    const nine = g.planChips(spec, 9);
    assert.equal(nine.talentLabel, 'Lv 10 First Talent:');
    assert.equal(nine.skillsLevel, 10);
    assert.equal(nine.skills, 'Rend, Thunder Clap +1');
    assert.equal(nine.talent, 'Arms — Deflection (5/5)');
    const high = g.planChips(spec, 61);
    assert.equal(high.talentLabel, 'Lv 60 Talent:');
    assert.equal(high.skillsLevel, 60);
    assert.equal(high.skills, '⊘ Skip Trainer Visit (Save Gold)');
    assert.equal(g.planLevel({ level: 0 }, { targetLevel: 12 }), 12);
    assert.equal(g.planLevel(null, null), 1);
    assert.deepEqual(g.trainingRows(spec, 12, false).map((r) => r.level), [10, 60]);
    assert.deepEqual(g.trainingRows(spec, 13, false).map((r) => r.level), [60]);
  });

  it('offers catch-up two levels past the next step, and checks the typed level', () => {
    assert.equal(g.catchUpBanner({ level: 12 }, { targetLevel: 10 }).button, '⚡ Catch Up to Lv 12');
    assert.equal(g.catchUpBanner({ level: 11 }, { targetLevel: 10 }), null);
    assert.equal(g.catchUpBanner({ level: 2 }, { targetLevel: 0 }), null);
    assert.deepEqual(['1', '2', '60', '61', 'x'].map(g.catchUpLevel), [null, 2, 60, null, null]);
  });
});

describe('guide view: texts and polling', () => {
  it('writes relative times and the backup name', () => {
    const now = 1_000_000;
    const cases = [[0, 'never'], [now - 59, 'just now'], [now - 61, '1m ago'], [now - 7200, '2h ago'], [now - 90_000, '1d ago'], [now + 50, 'just now']];
    for (const [t, text] of cases) assert.equal(g.relativeTime(t, now), text);
    assert.equal(g.backupFileName(new Date(Date.UTC(2024, 2, 5, 23, 59))), 'wow-forever-progress-2024-03-05.json');
  });

  it('shows the live strip and the pill marks', () => {
    const live = { level: 12, xp: 0, xpMax: 0, zone: 'Durotar', subZone: 'Razor Hill', x: 52.04, y: 43.96, lastSeen: 100, completedQuestIds: [1, 2], activeQuests: [{ questId: 3 }] };
    assert.deepEqual(g.liveStrip(live, 'forever', 160), { seen: 'Last seen 1m ago', level: 'Level 12', zone: 'Zone: Durotar — Razor Hill (52.0, 44.0)', quests: '2 turned in • 1 / 40 in log' });
    assert.equal(g.liveStrip({ ...live, xp: 50, xpMax: 200 }, 'forever', 160).level, 'Level 12 (25% XP)');
    const characters = [{ id: 'a', name: 'Grom', live: { ...live, realm: 'Nek', classFile: 'WARRIOR' } }, { id: 'b', name: 'Manual', realm: 'Other', settings: ORC_WARRIOR }];
    const pill = g.pillModel(characters[1], characters, { classGuides: [] }, 160);
    assert.equal(pill.manual, true);
    assert.equal(pill.realm, '• Other');
    assert.equal(pill.title, 'Manual (Manual / Imported)');
    assert.equal(g.pillModel(characters[0], characters, {}, 160).newest, true);
  });

  it('selects a character the game played since the last poll, never a first sighting', () => {
    const state = (a, b) => ({ characters: [{ id: 'a', live: { lastSeen: a } }, { id: 'b', live: b ? { lastSeen: b } : undefined }] });
    const snapshot = g.seenSnapshot(state(100, 0));
    assert.equal(g.freshlySeen(state(100, 500), snapshot), null);
    assert.equal(g.freshlySeen(state(200, 0), snapshot).id, 'a');
    const both = g.seenSnapshot(state(100, 50));
    assert.equal(g.freshlySeen(state(150, 300), both).id, 'b');
    assert.equal(g.freshlySeen(state(100, 50), both), null);
  });

  it('recomputes only when its inputs change', () => {
    let runs = 0;
    const route = g.memo((settings, steps) => (runs++, g.buildRoute(settings, steps)));
    const steps = [step('a')];
    route(ORC_WARRIOR, steps);
    route(ORC_WARRIOR, steps);
    assert.equal(runs, 1);
    route({ ...ORC_WARRIOR }, steps);
    assert.equal(runs, 2);
  });
});

describe('leveling packs dialog', () => {
  it('names export files by slug', () => {
    assert.equal(p.packFileName({ name: 'My Route!! 2', version: '1.2' }), 'my-route-2-v1.2.json');
    assert.equal(p.packFileName({ name: '!!!', version: '1.0.0' }), 'leveling-pack-v1.0.0.json');
  });

  it('fills the upload form and its publish arguments', () => {
    const client = { name: 'WoW Forever', flavor: 'forever' };
    const builtin = { id: 'b', name: 'Forever Route', isBuiltin: true, tags: [], faction: '', version: '' };
    const form = p.uploadForm(builtin, client, { loggedIn: true, user: { battletag: 'Me#1' } });
    assert.equal(form.name, 'Forever Route (Community Edition)');
    assert.equal(form.tags, 'forever, horde, leveling');
    assert.equal(form.version, '1.0.0');
    assert.equal(p.canUpdateOnServer({ serverId: 's', author: 'Other#2' }, { user: { battletag: 'Me#1' } }), false);
    assert.equal(p.canUpdateOnServer({ serverId: 's', author: '' }, { user: { battletag: 'Me#1' } }), true);
    assert.deepEqual(p.publishArgs({ ...form, version: ' ', tags: 'a, ,b ' }).tags, ['a', 'b']);
    assert.equal(p.publishArgs({ ...form, version: ' ' }).version, '1.0.0');
    assert.equal(p.publishArgs({ ...form, name: '  ' }), null);
  });

  it('searches the community 180 ms after the last change, with its filters', async () => {
    const timers = fakeTimers();
    const fake = fakeApi({ searchCommunityPacks: () => ({ total: 1, packs: [{ id: 'x', downloads: 2 }] }) });
    const filters = { query: ' wc ', faction: 'horde', scope: 'client', sort: 'recent', mineOnly: false };
    const search = createDebouncer(() => fake.api.searchCommunityPacks(p.communityArgs(filters, { flavor: 'forever' })), 180, timers);
    search.schedule();
    await timers.advance(100);
    search.schedule();
    await timers.advance(179);
    assert.equal(fake.named('searchCommunityPacks').length, 0);
    await timers.advance(1);
    assert.deepEqual(fake.named('searchCommunityPacks'), [[{ kind: 'leveling', flavor: 'forever', faction: 'horde', query: 'wc', sort: 'recent', mineOnly: false }]]);
    assert.deepEqual(p.communityArgs({ ...filters, scope: 'all', faction: 'all' }, null).flavor, null);
  });

  it('keeps community totals and hints right', () => {
    const one = { total: 1, packs: [{ id: 'x', downloads: 2 }] };
    assert.deepEqual(p.withoutCommunityPack(one, 'x'), { total: 0, packs: [] });
    assert.equal(p.withoutCommunityPack({ total: 0, packs: [] }, 'x').total, 0);
    assert.equal(p.withDownloadCounted(one, 'x').packs[0].downloads, 3);
    assert.equal(p.communitySummary(1, 1), 'Showing 1 of 1 community leveling pack');
    assert.match(p.emptyCommunityText({ query: '', faction: 'horde' }), /^No packs matched/);
    assert.match(p.emptyCommunityText({ query: '', faction: 'all' }), /^Export any pack/);
    assert.equal(p.importedText({ name: 'R', stepCount: 1234 }, true), 'Imported & activated "R" (1,234 steps) — synced to Companion!');
  });

  it('gives a template of three steps under the client flavour', () => {
    const template = p.templatePack({ name: 'WoW Forever', flavor: 'forever' });
    assert.equal(template.format, 'corvanthe-leveling-pack');
    assert.equal(template.pack.id, 'custom-forever-pack');
    assert.equal(template.pack.name, 'My WoW Forever Leveling Pack');
    assert.deepEqual(template.dataset.steps.map((s) => s.category), ['accept', 'turn-in', 'objectives']);
  });

  const invokeBin = process.env.CORVANTHE_INVOKE_BIN;
  it('the template imports back as a pack of three steps', { skip: !invokeBin && 'CORVANTHE_INVOKE_BIN not set' }, () => {
    const home = mkdtempSync(join(tmpdir(), 'cv-template-'));
    try {
      const rawInput = JSON.stringify(p.templatePack({ name: 'WoW Forever', flavor: 'forever' }), null, 2);
      const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data') };
      const out = execFileSync(invokeBin, ['import_leveling_pack_input', JSON.stringify({ client: null, rawInput, activate: false })], { env });
      const summary = JSON.parse(out.toString());
      assert.equal(summary.stepCount, 3);
      assert.equal(summary.chapterCount, 1);
      assert.equal(summary.id, 'custom-forever-pack');
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
