// The companion and trade-skill screens' logic: the screens' repair of the cooldown read,
// relative times, module states, spool texts and notices, and the shell's companion
// install.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { createShell } from '../../ui/assets/shell/controller.js';
import { repairCooldownData } from '../../ui/assets/shell/logic.js';
import {
  charactersBySoonest,
  classColor,
  cooldownProfit,
  moduleInstalled,
  queuedCount,
  relativeReady,
  signedMoney,
  shortReadyDate,
  spoolPill,
  syncNotice,
  syncedText,
  tradeSkillSummary,
  trackedLine,
} from '../../ui/assets/views/companion/companion-logic.js';
import { fakeTimers, settle } from './client-fixtures.mjs';

const R = 1_700_000_000;
const WRAP = 4294967;
const character = (key, name, cooldowns, extra = {}) => ({ key, name, realm: 'Realm', classFile: 'MAGE', level: 60, account: 'A', lastSeen: R, cooldowns, ...extra });
const cd = (name, readyAt, extra = {}) => ({ id: `cd:${name.toLowerCase()}`, name, profession: 'Alchemy', readyAt, duration: 0, recordedAt: R, ...extra });

describe('the screens repair of the cooldown read', () => {
  it('repairs ready times against their reference', () => {
    const cases = [
      ['one wrap too far', cd('A', R + WRAP + 3600), R + 3600],
      ['far off and not the wrap', cd('A', R + 70 * 86400), R],
      ['ten days ahead', cd('A', R + 10 * 86400), R + 10 * 86400],
      ['the last seen time without a record time', cd('A', R + WRAP + 60, { recordedAt: 0 }), R + 60],
    ];
    for (const [what, cooldown, expected] of cases) {
      const data = repairCooldownData({ companionInstalled: true, hasData: true, characters: [character('Realm - X', 'X', [cooldown])] }, R);
      assert.equal(data.characters[0].cooldowns[0].readyAt, expected, what);
    }
    const noReference = repairCooldownData({ characters: [character('Realm - X', 'X', [cd('A', R + WRAP, { recordedAt: 0 })], { lastSeen: 0 })] }, R);
    assert.equal(noReference.characters[0].cooldowns[0].readyAt, R);
  });

  it('hides unknown characters, keeps one key in two accounts twice, merges names and recomputes hasData', () => {
    const data = repairCooldownData(
      {
        companionInstalled: true,
        hasData: true,
        characters: [
          character('Realm - Unknown', 'Someone', [cd('A', R)]),
          character('Realm - U', ' Unknown ', [cd('A', R)]),
          character('Realm - B', '  ', [cd('A', R)]),
          character('Realm - Z', 'Zed', [cd('Mooncloth', R + 100), cd(' mooncloth', R + 500), cd('Arcanite', R + 50)]),
          character('Realm - Z', 'Zed', [], { account: 'B' }),
        ],
      },
      R,
    );
    assert.equal(data.characters.length, 2);
    assert.deepEqual(data.characters[0].cooldowns.map((c) => [c.name, c.readyAt]), [['Arcanite', R + 50], [' mooncloth', R + 500]]);
    assert.equal(data.hasData, true);
    assert.equal(repairCooldownData({ hasData: true, characters: [character('Realm - Z', 'Zed', [])] }, R).hasData, false);
    assert.equal(repairCooldownData(null, R), null);
  });
});

describe('screen texts', () => {
  it('gives relative ready times', () => {
    const cases = [[0, 'Ready!'], [-5, 'Ready!'], [30, '1m'], [90 * 60, '1h 30m'], [26 * 3600, '1d 2h'], [59 * 60 + 59, '59m']];
    for (const [left, text] of cases) assert.equal(relativeReady(R + left, R), text, String(left));
  });

  it('colours classes and falls back to gold', () => {
    assert.equal(classColor('mage'), '#3FC7EB');
    assert.equal(classColor('DEATHKNIGHT'), '#C41E3A');
    assert.equal(classColor('UNKNOWN'), '#e8c474');
  });

  it('counts a module installed by its folder once the installed list is known', () => {
    const rows = [{ folders: ['CorvantheCompanion', 'CorvantheCompanion_Guide'] }];
    assert.equal(moduleInstalled([], true, 'corvanthecompanion_codex'), true);
    assert.equal(moduleInstalled(rows, true, 'corvanthecompanion_codex'), false);
    assert.equal(moduleInstalled(rows, true, 'corvanthecompanion_guide'), true);
    assert.equal(moduleInstalled(rows, false, 'corvanthecompanion_guide'), false);
  });

  it('names the spool state and the sync outcome', () => {
    const codex = { pendingItems: 2, pendingQuests: 1, pendingNpcs: 0, pendingObjects: 1, pendingSpells: 1, fileSha256: 'abcdef0123456789', batchSha256: '9876543210fedcba' };
    assert.equal(queuedCount(codex), 5);
    assert.deepEqual(spoolPill(codex, false), { text: '5 Queued Locally', title: '' });
    assert.equal(spoolPill({}, false).text, 'Local Disk Mode');
    assert.equal(spoolPill(codex, true).title, 'SavedVariables SHA-256 abcdef0123… • Batch SHA-256 9876543210… • Checked automatically every 10 minutes');
    assert.equal(spoolPill(null, true).title, 'Companion SavedVariables & entity contents are SHA-256 hashed and auto-uploaded every 10 minutes');
    assert.equal(syncNotice({ requiresAuth: true, pendingItems: 1200 }), `Harvested ${(1200).toLocaleString()} Companion discoveries to local disk spool — sign in with Battle.net to sync them to Corvanthe Cloud.`);
    assert.equal(syncNotice({ requiresAuth: true }), 'Synced local Companion SavedVariables on disk.');
    assert.equal(syncNotice({ uploadedItems: 3, uploadedDropSamples: 1 }), 'Synced Companion: uploaded 3 items, 0 quests, 0 NPCs & 1 drop samples!');
    assert.equal(syncNotice(null), 'Companion local data & Cloud sync are up to date.');
  });

  it('summarises cooldowns and matches profits', () => {
    const data = { characters: [character('R - A', 'A', [cd('X', R - 1), cd('Y', R + 10)]), character('R - B', 'B', [])] };
    assert.equal(tradeSkillSummary(data, R), '1 ready now • 1 cooling down across 1 character');
    assert.equal(trackedLine(data, R), 'Characters tracked: 2 • 1 cooldown ready now');
    const profits = [{ matchKey: 'arcanite', profitCopper: 123456, reagentsSummary: 'x' }];
    assert.equal(cooldownProfit(profits, 'Transmute: Arcanite').profitCopper, 123456);
    assert.equal(cooldownProfit(profits, 'Mooncloth'), null);
    assert.equal(signedMoney(123456), '+12g 34s 56c');
    assert.equal(signedMoney(-5), '-5c');
    // the market's format: zero parts left out
    assert.equal(signedMoney(-60000), '-6g');
    assert.equal(signedMoney(30500), '+3g 5s');
    assert.equal(signedMoney(0), '+0c');
  });
});

describe('the shell companion install', () => {
  const CLIENT = { id: '/wow/_retail_/Interface/AddOns', name: 'Retail', flavor: 'retail', path: '/wow/_retail_' };
  async function started(install, scanned = []) {
    const calls = [];
    const handlers = {
      getConfig: () => ({ customPaths: [] }),
      getApiKeyStatus: () => ({}),
      discoverClients: () => [CLIENT],
      getAppVersion: () => '0.107.5',
      getMarketCatalog: () => [],
      getMachineInfo: () => null,
      scanInstalled: () => scanned,
      sendDesktopNotification: () => null,
      readTradeskillCooldowns: () => ({ companionInstalled: true, hasData: false, characters: [] }),
      installCompanionAddon: install,
    };
    const api = {};
    for (const [name, fn] of Object.entries(handlers)) {
      api[name] = async (...args) => {
        calls.push(name);
        return fn(...args);
      };
    }
    const timers = fakeTimers();
    const shell = createShell({ api, timers, now: timers.now });
    await shell.start();
    await settle();
    return { shell, calls };
  }

  it('answers success, names the client, and reloads the cooldowns and installed add-ons', async () => {
    const { shell, calls } = await started(() => null);
    calls.length = 0;
    assert.equal(await shell.installCompanion(), true);
    assert.deepEqual(calls, ['installCompanionAddon', 'readTradeskillCooldowns', 'scanInstalled']);
    assert.equal(shell.state.status, 'Installed Corvanthe Companion suite in Retail (Codex Collector, Leveling Guide HUD & Cooldowns). Type /reload or /cvc in-game.');
    assert.equal(shell.state.companionInstalling, false);
    shell.stop();
  });

  it('says whether the suite on disk is the carried copy or a newer download', async () => {
    const suite = (installedVersion) => [{ name: 'Corvanthe Companion', folders: ['CorvantheCompanion', 'CorvantheCompanion_Codex'], installedVersion }];
    const carried = 'Installed the Corvanthe Companion suite carried inside Corvanthe (v0.107.5) in Retail; no newer download was available. Type /reload or /cvc in-game.';
    const downloaded = 'Installed Corvanthe Companion suite in Retail (Codex Collector, Leveling Guide HUD & Cooldowns). Type /reload or /cvc in-game.';
    const cases = [
      ['the carried version', suite('0.107.5'), carried],
      ['the carried version with a v', suite('v0.107.5'), carried],
      ['a newer download', suite('0.108.0'), downloaded],
      ['no version read', suite(''), downloaded],
      ['no suite found by the scan', [], downloaded],
    ];
    for (const [what, scanned, text] of cases) {
      const { shell } = await started(() => null, scanned);
      assert.equal(await shell.installCompanion(), true, what);
      assert.equal(shell.state.status, text, what);
      shell.stop();
    }
  });

  it('answers failure with the reworded error in the error line', async () => {
    const { shell } = await started(() => Promise.reject(new Error('Failed writing CorvantheCompanion/CorvantheCompanion.lua: disk full')));
    assert.equal(await shell.installCompanion(), false);
    assert.match(shell.state.error, /disk full/);
    shell.stop();
  });
});

describe('the trade-skill cards', () => {
  it('come soonest ready first, keeping the order of ties, without characters lacking cooldowns', () => {
    const list = [
      character('R - Late', 'Late', [cd('A', R + 9000)]),
      character('R - None', 'None', []),
      character('R - Soon', 'Soon', [cd('B', R + 7200), cd('C', R + 100)]),
      character('R - Tie', 'Tie', [cd('D', R + 100)]),
    ];
    assert.deepEqual(charactersBySoonest(list).map((c) => c.name), ['Soon', 'Tie', 'Late']);
  });

  it('write the synced and ready moments in one format', () => {
    assert.equal(syncedText(R), `Synced ${shortReadyDate(R)}`);
    assert.equal(syncedText(0), 'Synced recently');
  });
});
