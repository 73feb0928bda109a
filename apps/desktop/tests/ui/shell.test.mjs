// The shell's logic and controller under node: update checks and their notifications,
// background installs, the palette, the toast, focus, cooldowns, the companion check and
// queued install links. The controller runs against a fake desktopApi and fake timers.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { countWords, isAddonInstalled, orderClients, runParallel, compareVersions } from '../../ui/assets/shared.js';
import {
  PALETTE_LIMIT,
  badges,
  bannerModel,
  codexUploadedText,
  companionIsCurrent,
  cooldownNotification,
  createCooldownTracker,
  filterPalette,
  initialClientId,
  keepKnownStatus,
  linkInstalledText,
  marketUploadedText,
  paletteEntries,
  paletteShortcut,
  pendingSignature,
  pendingUpdates,
  progressBar,
  readWatchlist,
  marketExtraItems,
  writeWatchlist,
  updatesReadyNotification,
} from '../../ui/assets/shell/logic.js';
import { createShell } from '../../ui/assets/shell/controller.js';
import { createCommandWrappers } from '../../ui/assets/bridge.js';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeTimers, settle } from './client-fixtures.mjs';

// ---------------------------------------------------------------------------------------
// Fixtures

const CLIENT_A = { id: '/wow/_retail_/Interface/AddOns', name: 'Retail', flavor: 'retail', path: '/wow/_retail_' };
const CLIENT_B = { id: '/wow/_classic_/Interface/AddOns', name: 'Classic', flavor: 'classic', path: '/wow/_classic_' };

const addon = (id, extra = {}) => ({
  id: `CurseForge:${id}`,
  provider: 'curse_forge',
  externalId: String(id),
  name: `Addon ${id}`,
  status: 'update_available',
  pinned: false,
  latestVersion: '2.0',
  latestFileId: `${id}00`,
  folders: [`Addon${id}`],
  installedVersion: '1.0',
  ...extra,
});

// A desktopApi whose members answer from `handlers` and record every call.
function fakeApi(handlers = {}) {
  const calls = [];
  const api = {};
  const defaults = {
    getConfig: () => ({ customPaths: [] }),
    getApiKeyStatus: () => ({}),
    discoverClients: () => [CLIENT_A],
    getAppVersion: () => '0.107.5',
    getMarketCatalog: () => [],
    getMachineInfo: () => null,
    scanInstalled: () => [],
    sendDesktopNotification: () => null,
  };
  for (const [name, fn] of Object.entries({ ...defaults, ...handlers })) {
    api[name] = async (...args) => {
      calls.push([name, ...args]);
      return fn(...args);
    };
  }
  const named = (name) => calls.filter(([n]) => n === name);
  const notes = () => named('sendDesktopNotification').map(([, title, body]) => ({ title, body }));
  return { api, calls, named, notes };
}

async function startedShell(handlers, { settings } = {}) {
  const timers = fakeTimers();
  const fake = fakeApi(settings ? { getConfig: () => settings, ...handlers } : handlers);
  const shell = createShell({ api: fake.api, timers, now: timers.now });
  shell.startTimers();
  await shell.start();
  await settle();
  return { shell, timers, ...fake };
}

// ---------------------------------------------------------------------------------------

describe('shared pieces', () => {
  it('count words', () => {
    assert.equal(countWords(1), '1 addon');
    assert.equal(countWords(0), '0 addons');
    assert.equal(countWords(12), '12 addons');
    assert.equal(countWords(1, 'item'), '1 item');
    assert.equal(countWords(1234, 'item'), `${(1234).toLocaleString()} items`);
  });

  it('the parallel runner takes items in list order with at most 8 workers, through failures', async () => {
    let running = 0;
    let most = 0;
    const started = [];
    await runParallel(Array.from({ length: 11 }, (_, i) => i), async (n) => {
      started.push(n);
      running++;
      most = Math.max(most, running);
      await settle();
      running--;
      if (n === 2) throw new Error('one failure');
    });
    assert.equal(most, 8);
    assert.deepEqual(started, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    let few = 0;
    await runParallel([1, 2], async () => {
      few++;
    });
    assert.equal(few, 2);
  });

  it('installed-add-on test: provider and id, or the last id segment as name or folder', () => {
    const rows = [
      { provider: 'curse_forge', externalId: '123', name: 'Details', folders: ['Details'] },
      { provider: 'git_hub', externalId: 'Owner/WeakAuras2', name: 'WeakAuras', folders: ['WeakAuras', 'WeakAurasOptions'] },
    ];
    const cases = [
      ['curse_forge', '123', true],
      ['wowinterface', '123', false],
      ['git_hub', 'owner/weakauras2', true],
      ['curse_forge', 'someone/details', true], // name, any provider
      ['tukui', 'x/WEAKAURASOPTIONS', true], // folder, any provider
      ['git_hub', 'owner/other', false],
    ];
    for (const [provider, id, expected] of cases) {
      assert.equal(isAddonInstalled(rows, provider, id), expected, `${provider} ${id}`);
    }
  });

  it('client order: listed ids first in order, the others by name', () => {
    const c = (id, name) => ({ id, name });
    const clients = [c('a', 'Delta'), c('b', 'Alpha'), c('c', 'Charlie'), c('d', 'Bravo')];
    assert.deepEqual(orderClients(clients, ['c', 'a']).map((x) => x.id), ['c', 'a', 'b', 'd']);
    assert.deepEqual(orderClients(clients, []).map((x) => x.id), ['a', 'b', 'c', 'd']);
    assert.equal(initialClientId(clients, { favoriteClientId: 'd', selectedClientId: 'b' }), 'd');
    assert.equal(initialClientId(clients, { favoriteClientId: 'gone', selectedClientId: 'b' }), 'b');
    assert.equal(initialClientId(clients, {}), 'a');
    assert.equal(initialClientId([], { selectedClientId: 'b' }), '');
  });
});

describe('pending updates and texts', () => {
  it('pending leaves out pinned rows and rows without an external id; the signature is sorted', () => {
    const list = [
      addon(2, { latestVersion: '3.1' }),
      addon(1),
      addon(3, { pinned: true }),
      addon(4, { externalId: null }),
      addon(5, { status: 'up_to_date' }),
      addon(6, { latestVersion: null }),
    ];
    const pending = pendingUpdates(list);
    assert.deepEqual(pending.map((a) => a.externalId), ['2', '1', '6']);
    assert.equal(pendingSignature(pending), 'CurseForge:1:2.0|CurseForge:2:3.1|CurseForge:6:');
  });

  it('notification texts by count', () => {
    const one = updatesReadyNotification([addon(1)], 'Retail');
    assert.deepEqual(one, { title: 'Corvanthe — 1 update ready', body: 'Addon 1 for Retail' });
    const five = updatesReadyNotification([1, 2, 3, 4, 5].map((n) => addon(n)), 'Retail');
    assert.deepEqual(five, { title: 'Corvanthe — 5 updates ready', body: 'Addon 1, Addon 2, Addon 3 +2 more for Retail' });
  });

  it('status texts of links and uploads', () => {
    assert.equal(linkInstalledText({ name: 'Details', installedVersion: ' 1.2.3.zip ' }, 'Retail'), 'Installed Details (1.2.3) in Retail');
    assert.equal(linkInstalledText({ name: 'Details', installedVersion: '' }, 'Retail'), 'Installed Details in Retail');
    assert.equal(
      marketUploadedText({ uploaded: true, uploadedRealms: ['Doomhowl', 'Soulseeker'], totalAccepted: 1 }),
      'Auto-uploaded market scan for Doomhowl, Soulseeker (1 item)',
    );
    assert.equal(marketUploadedText({ uploaded: true, uploadedRealms: [], totalAccepted: 5 }), 'Auto-uploaded market scan (5 items)');
    assert.equal(
      codexUploadedText({ uploadedItems: 2, uploadedQuests: 1, uploadedNpcs: 0, uploadedDropSamples: 4 }),
      'Auto-uploaded Codex discoveries (3 entities, 4 drop samples)',
    );
    assert.equal(codexUploadedText({ uploadedItems: 0, uploadedQuests: 0, uploadedNpcs: 0 }), null);
  });

  it('progress bar labels', () => {
    assert.deepEqual(progressBar({ stage: 'extracting', percent: 40 }), { percent: 100, label: 'Extracting...' });
    assert.deepEqual(progressBar({ stage: 'browser_download' }), { percent: 55, label: 'Finish download in browser...' });
    assert.deepEqual(progressBar({ stage: 'downloading' }), { percent: 15, label: 'Downloading...' });
    assert.deepEqual(progressBar({ stage: 'downloading', percent: 42 }), { percent: 42, label: '42%' });
  });

  it('update banner texts', () => {
    const offer = { version: '0.108.0', kind: 'fallback' };
    assert.deepEqual(bannerModel(offer, { currentVersion: '0.107.5' }), {
      version: 'v0.108.0',
      suffix: ' (currently v0.107.5)',
      button: 'Download Update',
      disabled: false,
      error: '',
    });
    assert.equal(bannerModel({ ...offer, kind: 'ota_ui' }).button, 'Apply Update');
    assert.equal(bannerModel({ ...offer, kind: 'binary_ota' }).button, 'Update & Relaunch');
    assert.equal(bannerModel(offer, { installing: true }).button, 'Updating...');
    assert.equal(bannerModel(offer, { installing: true, percent: 40 }).button, 'Updating (40%)...');
    assert.equal(bannerModel(offer, { error: 'boom' }).error, 'Could not install update: boom');
  });

  it('market watchlist from local storage', () => {
    const storage = (value) => ({ getItem: () => value });
    assert.deepEqual(readWatchlist(storage('[1, "2", 3, null]')), [1, 3]);
    assert.deepEqual(readWatchlist(storage('{"a":1}')), []);
    assert.deepEqual(readWatchlist(storage('not json')), []);
    assert.deepEqual(readWatchlist(storage(null)), []);
  });
});

describe('five-minute check', () => {
  it('two ticks with the same pending updates notify once; a new latest version notifies again', async () => {
    let list = [addon(1), addon(2)];
    const { shell, timers, notes } = await startedShell({ scanInstalled: () => list });
    await timers.advance(300_000);
    await timers.advance(300_000);
    assert.equal(notes().length, 1);
    assert.deepEqual(notes()[0], { title: 'Corvanthe — 2 updates ready', body: 'Addon 1, Addon 2 for Retail' });
    list = [addon(1), addon(2, { latestVersion: '2.1' })];
    await timers.advance(300_000);
    assert.equal(notes().length, 2);
    shell.stop();
  });

  it('installs eleven updates at most eight at once when the game is not running, then reports', async () => {
    let running = 0;
    let most = 0;
    const installed = [];
    let scans = 0;
    const { timers, named, notes, shell } = await startedShell(
      {
        scanInstalled: (client, remote) => {
          if (remote) scans++;
          return remote && scans <= 2 ? Array.from({ length: 11 }, (_, i) => addon(i + 1)) : [];
        },
        isWowRunning: () => false,
        createWtfBackup: () => ({}),
        installAddon: async (client, provider, externalId, fileId, progressKey) => {
          running++;
          most = Math.max(most, running);
          installed.push([client.id, provider, externalId, fileId, progressKey]);
          await settle();
          running--;
          return {};
        },
      },
      { settings: { autoUpdateInBackground: true, autoBackupWtf: true } },
    );
    await timers.advance(300_000);
    assert.equal(installed.length, 11);
    assert.equal(most, 8);
    assert.deepEqual(installed[0], [CLIENT_A.id, 'curse_forge', '1', '100', `${CLIENT_A.id}\nCurseForge:1`]); // the progress key names the client
    assert.deepEqual(named('createWtfBackup').map(([, , label]) => label), ['auto-update']);
    assert.equal(shell.state.status, 'Automatically updated 11 addons for Retail');
    assert.deepEqual(notes(), [{ title: 'Corvanthe — Addons Updated', body: 'Automatically updated 11 addons for Retail' }]);
    shell.stop();
  });

  it('installs nothing when "is_wow_running" fails, or the game runs, and notifies instead', async () => {
    for (const isWowRunning of [() => Promise.reject(new Error('pgrep failed')), () => true]) {
      const { timers, named, notes, shell } = await startedShell(
        { scanInstalled: (c, remote) => (remote ? [addon(1)] : []), isWowRunning, installAddon: () => ({}) },
        { settings: { autoUpdateInBackground: true } },
      );
      await timers.advance(300_000);
      assert.equal(named('installAddon').length, 0);
      assert.equal(named('isWowRunning').length, 1);
      assert.equal(notes().length, 1);
      shell.stop();
    }
  });

  it('with every pending update a manual download, it notifies without asking whether the game runs', async () => {
    const { timers, named, notes, shell } = await startedShell(
      { scanInstalled: () => [addon(1, { manualDownloadUrl: 'https://example.invalid/x' })], isWowRunning: () => false },
      { settings: { autoUpdateInBackground: true } },
    );
    await timers.advance(300_000);
    assert.equal(named('isWowRunning').length, 0);
    assert.equal(notes().length, 1);
    shell.stop();
  });

  it('the background tick uses its payload and its own text', async () => {
    const { shell, named } = await startedShell(
      { scanInstalled: (c, remote) => (remote ? [addon(1)] : []), isWowRunning: () => true, installAddon: () => ({}) },
      { settings: { autoUpdateInBackground: true } },
    );
    await shell.backgroundTick(false);
    await settle();
    assert.equal(named('isWowRunning').length, 0);
    assert.equal(named('installAddon').length, 1);
    assert.equal(shell.state.status, 'Updated 1 addon in the background for Retail');
    shell.stop();
  });
});

describe('selection', () => {
  it('a client switch empties the installed list at once; a stale first scan is dropped', async () => {
    let release;
    const slow = new Promise((r) => (release = r));
    const { shell } = await startedShell({
      discoverClients: () => [CLIENT_A, CLIENT_B],
      scanInstalled: (client) => (client.id === CLIENT_A.id ? slow.then(() => [addon(1)]) : [addon(2)]),
    });
    shell.selectClient(CLIENT_B.id);
    assert.deepEqual(shell.state.installed, []);
    await settle();
    assert.deepEqual(shell.state.installed.map((a) => a.externalId), ['2']);
    release();
    await settle();
    assert.deepEqual(shell.state.installed.map((a) => a.externalId), ['2']);
    shell.stop();
  });

  it('an install link without a client waits for the first client selected, then installs', async () => {
    let clients = [];
    const { shell, named } = await startedShell({
      discoverClients: () => clients,
      installAddon: () => ({ name: 'Details', installedVersion: '1.0.zip' }),
    });
    await shell.installFromLink({ addonId: '12', fileId: null });
    await shell.installFromLink({ addonId: '13', fileId: '5' });
    assert.equal(named('installAddon').length, 0);
    assert.equal(shell.state.queuedLinks.length, 2);
    clients = [CLIENT_A];
    shell.setClients(clients);
    shell.selectClient(CLIENT_A.id);
    await settle();
    assert.deepEqual(
      named('installAddon').map(([, client, provider, id, file, key]) => [client.id, provider, id, file, key]),
      [
        [CLIENT_A.id, 'curse_forge', '12', null, null],
        [CLIENT_A.id, 'curse_forge', '13', '5', null],
      ],
    );
    assert.equal(shell.state.queuedLinks.length, 0);
    assert.equal(shell.state.status, 'Installed Details (1.0) in Retail');
    shell.stop();
  });

  it('a start-up failure shows in the error line and selects nothing', async () => {
    const { shell } = await startedShell({ discoverClients: () => Promise.reject(new Error('Could not read product.db')) });
    assert.equal(shell.state.error, 'Could not read product.db');
    assert.equal(shell.state.selectedClientId, '');
    shell.stop();
  });

  it('commands whose wrappers have not landed answer empty', async () => {
    const timers = fakeTimers();
    const shell = createShell({ api: { getConfig: async () => ({}) }, timers, now: timers.now });
    const report = await shell.start();
    assert.deepEqual(report, { config: 'ok', catalog: 0 });
    assert.equal(shell.state.error, '');
    assert.deepEqual(shell.state.clients, []);
    shell.stop();
  });
});

describe('toast, focus and clock', () => {
  it('a status clears after 4.5 s, restarted by a new status; an error stays', async () => {
    const { shell, timers } = await startedShell({});
    shell.showStatus('first');
    await timers.advance(3000);
    shell.showStatus('second');
    await timers.advance(3000);
    assert.equal(shell.state.status, 'second');
    await timers.advance(1500);
    assert.equal(shell.state.status, '');
    shell.showStatus('broken', true);
    await timers.advance(60_000);
    assert.equal(shell.state.error, 'broken');
    shell.clearToast();
    assert.equal(shell.state.error, '');
    shell.stop();
  });

  it('the toast tells an error before a status until an action begins, which clears the error', async () => {
    const { shell } = await startedShell({});
    shell.showStatus('Update failed', true);
    shell.showStatus('Synced');
    assert.equal(shell.state.error || shell.state.status, 'Update failed', 'a status under an error is not told');
    shell.beginAction();
    assert.equal(shell.state.error, '');
    shell.showStatus('Synced again');
    assert.equal(shell.state.error || shell.state.status, 'Synced again');
    shell.stop();
  });

  it('a page opens through the bridge\'s opener, and an opener that fails is told as an error', async () => {
    const opened = [];
    let refuse = false;
    const shell = createShell({
      api: {
        getConfig: async () => ({}),
        openExternal: async (url) => {
          if (refuse) throw new Error('Error: No browser could be started.');
          opened.push(url);
        },
      },
      timers: fakeTimers(),
    });
    await shell.openPage('https://www.warcraftlogs.com/reports/abc');
    assert.deepEqual(opened, ['https://www.warcraftlogs.com/reports/abc']);
    assert.equal(shell.state.error, '');
    refuse = true;
    await shell.openPage('https://www.warcraftlogs.com/profile');
    assert.equal(shell.state.error, 'No browser could be started.');
    shell.stop();
  });

  it('focus events less than 3 s apart re-read once', async () => {
    const { shell, timers, named } = await startedShell({ readTradeskillCooldowns: () => null, checkMarketAutoSync: () => ({}) });
    const before = named('readTradeskillCooldowns').length;
    shell.onFocus();
    await timers.advance(2000);
    shell.onFocus();
    await timers.advance(1000);
    shell.onFocus();
    await settle();
    assert.equal(named('readTradeskillCooldowns').length - before, 2);
    assert.equal(named('checkMarketAutoSync').length, 2);
    shell.stop();
  });

  it('a cooldown that becomes ready is notified once; one ready at first sight never', async () => {
    const start = 1_700_000_000;
    const data = {
      companionInstalled: true,
      characters: [
        {
          name: 'Thrall',
          account: 'ACC',
          key: 'Thrall-Realm',
          cooldowns: [
            { name: ' Transmute: Arcanite ', readyAt: start + 60 },
            { name: 'Mooncloth', readyAt: start - 10 },
          ],
        },
      ],
    };
    const { shell, timers, notes } = await startedShell({ readTradeskillCooldowns: () => data });
    assert.equal(notes().length, 0);
    await timers.advance(30_000);
    assert.equal(notes().length, 0);
    await timers.advance(60_000);
    assert.deepEqual(notes(), [{ title: 'Corvanthe — Tradeskill Cooldown Ready!', body: "Thrall's  Transmute: Arcanite " }]);
    await timers.advance(60_000);
    shell.refreshCooldowns();
    await settle();
    assert.equal(notes().length, 1);
    shell.stop();
  });

  it('the tracker groups four ready cooldowns into one text', () => {
    const tracker = createCooldownTracker();
    const data = (readyAt) => ({
      characters: [{ name: 'A', account: 'x', key: 'k', cooldowns: ['one', 'two', 'three', 'four'].map((name) => ({ name, readyAt })) }],
    });
    assert.deepEqual(tracker.observe('c', data(100), 50), []);
    const ready = tracker.observe('c', data(100), 150);
    assert.equal(cooldownNotification(ready).body, "A's one, A's two, A's three +1 more");
    assert.deepEqual(tracker.observe('c', data(100), 150), []);
  });
});

describe('companion', () => {
  const all = ['CorvantheCompanion', 'CorvantheCompanion_Codex', 'CorvantheCompanion_Guide', 'CorvantheCompanion_Cooldowns', 'CorvantheCompanion_Armory', 'CorvantheCompanion_LootCouncil'];
  it('current when not older and owning all six folders (any case)', () => {
    const cases = [
      [{ installedVersion: '0.107.5', folders: all }, true],
      [{ installedVersion: 'v0.108', folders: all.map((f) => f.toLowerCase()) }, true],
      [{ installedVersion: '0.107.4', folders: all }, false],
      [{ installedVersion: '', folders: all }, true],
      [{ installedVersion: '0.200.0', folders: all.slice(0, 5) }, false],
      [{ installedVersion: '0.107.5-beta', folders: all }, true],
    ];
    for (const [own, expected] of cases) assert.equal(companionIsCurrent(own, '0.107.5'), expected, JSON.stringify(own));
    assert.equal(compareVersions('1.x.3', '1.0.3'), 0);
  });

  it('upgrades an old companion once per client and version; a failure is tried again on the next change', async () => {
    let fail = true;
    const { shell, named } = await startedShell({
      discoverClients: () => [CLIENT_A],
      scanInstalled: () => [{ ...addon(9), status: 'up_to_date', installedVersion: '0.100.0', folders: all }],
      installCompanionAddon: () => (fail ? Promise.reject(new Error('disk full')) : null),
    });
    assert.equal(named('installCompanionAddon').length, 1);
    fail = false;
    shell.setClients([CLIENT_A]);
    await settle();
    assert.equal(named('installCompanionAddon').length, 2);
    assert.equal(shell.state.status, 'Auto-updated Corvanthe Companion to v0.107.5 in Retail.');
    shell.setClients([CLIENT_A]);
    await settle();
    assert.equal(named('installCompanionAddon').length, 2);
    shell.stop();
  });

  it('compares against the version the program answers, a leading "v" removed', async () => {
    // [answer of get_app_version, installed suite version, installs]
    const cases = [
      ['0.107.5', '0.107.5', 0],
      ['v0.108.0', '0.107.5', 1],
      ['0.108.0', '0.108.0', 0],
      ['0.108.0', '0.109.0', 0],
    ];
    for (const [answer, installed, installs] of cases) {
      const { shell, named } = await startedShell({
        discoverClients: () => [CLIENT_A],
        getAppVersion: () => answer,
        scanInstalled: () => [{ ...addon(9), status: 'up_to_date', installedVersion: installed, folders: all }],
        installCompanionAddon: () => null,
      });
      assert.equal(named('installCompanionAddon').length, installs, `${answer} over ${installed}`);
      if (installs) assert.equal(shell.state.status, `Auto-updated Corvanthe Companion to v${answer.replace(/^v/, '')} in Retail.`);
      shell.stop();
    }
  });

  // Against the program itself: the version it answers is the one its install writes into
  // the suite, so a suite it has just installed is current, and an older one is installed
  // once.
  const invokeBin = process.env.CORVANTHE_INVOKE_BIN;
  it("stays in step with the program's version", { skip: !invokeBin && 'CORVANTHE_INVOKE_BIN not set' }, async () => {
    const home = mkdtempSync(join(tmpdir(), 'cv-companion-'));
    try {
      const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), XDG_DATA_HOME: join(home, 'data') };
      const program = createCommandWrappers(async (command, args) =>
        JSON.parse(execFileSync(invokeBin, [command, JSON.stringify(args)], { env, stdio: ['ignore', 'pipe', 'pipe'] }).toString()));
      const game = join(home, 'World of Warcraft', '_retail_');
      const addons = join(game, 'Interface', 'AddOns');
      mkdirSync(addons, { recursive: true });
      const retail = { id: addons, name: 'Retail', flavor: 'retail', flavorDir: '_retail_', path: game, addonsPath: addons, manual: false };
      await program.installCompanionAddon(retail);
      const toc = join(addons, 'CorvantheCompanion', 'CorvantheCompanion.toc');
      writeFileSync(toc, readFileSync(toc, 'utf8').replace(/^## Version: .*$/m, '## Version: 0.1.0'));

      const version = await program.getAppVersion();
      const cmake = readFileSync(new URL('../../../../CMakeLists.txt', import.meta.url), 'utf8');
      assert.equal(version, /project\(corvanthe VERSION ([0-9.]+)/.exec(cmake)[1], 'the version the build gives the program');
      const { shell, named } = await startedShell({
        discoverClients: () => [retail],
        getAppVersion: () => program.getAppVersion(),
        scanInstalled: (client) => program.scanInstalled(client, false),
        installCompanionAddon: (client) => program.installCompanionAddon(client),
      });
      assert.equal(named('installCompanionAddon').length, 1, 'the old suite is installed again');
      assert.equal(shell.state.status, `Auto-updated Corvanthe Companion to v${version} in Retail.`);
      shell.setAppVersion(version);
      await settle();
      assert.equal(named('installCompanionAddon').length, 1);
      shell.stop();
      // A new window: the suite the program installed counts as current.
      const next = await startedShell({
        discoverClients: () => [retail],
        getAppVersion: () => program.getAppVersion(),
        scanInstalled: (client) => program.scanInstalled(client, false),
        installCompanionAddon: (client) => program.installCompanionAddon(client),
      });
      assert.equal(next.named('installCompanionAddon').length, 0);
      next.shell.stop();
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});

describe('palette', () => {
  const state = {
    selectedClient: CLIENT_A,
    clients: [CLIENT_A, CLIENT_B],
    installed: [addon(1), addon(2, { provider: 'local' }), addon(3, { externalId: null }), ...Array.from({ length: 30 }, (_, i) => addon(100 + i, { status: 'up_to_date' }))],
    cooldowns: { companionInstalled: false, characters: [] },
    auth: null,
  };

  it('lists the actions, clients and installed add-ons in order, capped at 30', () => {
    const entries = paletteEntries(state);
    assert.deepEqual(entries.slice(0, 3).map((e) => e.label), ['Launch Retail', 'Update All (3 pending)', 'Check for Addon Updates']);
    assert.ok(entries.some((e) => e.label === 'Switch to Classic' && e.group === 'Client'));
    assert.ok(!entries.some((e) => e.label === 'Switch to Retail'));
    const installed = entries.filter((e) => e.group === 'Installed').map((e) => e.label);
    assert.equal(installed[0], 'Addon 1');
    assert.ok(!installed.includes('Addon 2') && !installed.includes('Addon 3'));
    assert.equal(filterPalette(entries, '').length, PALETTE_LIMIT);
  });

  it('a query matches labels and group names in any case, and adds the search entry', () => {
    const entries = paletteEntries(state);
    const navigate = filterPalette(entries, '  NAVIGATE ');
    const groups = new Set(navigate.map((e) => e.group));
    assert.deepEqual([...groups], ['Navigate', 'Search']);
    assert.equal(navigate.length, entries.filter((e) => e.group === 'Navigate').length + 1);
    const last = navigate.at(-1);
    assert.equal(last.label, 'Search Browse & Install for "NAVIGATE"');
    assert.deepEqual(last.run, { kind: 'search', query: 'NAVIGATE' });
    assert.deepEqual(filterPalette(entries, 'zzz').map((e) => e.group), ['Search']);
  });

  it('without a client only the entries that need none', () => {
    const labels = paletteEntries({ selectedClient: null, clients: [CLIENT_A], installed: [], auth: { loggedIn: true, user: { battletag: 'Thrall#1' } } }).map((e) => e.label);
    assert.deepEqual(labels, [
      'Browse Addon Packs & Community Directory',
      'Battle.net Account (Thrall#1)',
      'Open SavedVariables Bloat Inspector',
      'Open Settings',
      'Switch to Retail',
    ]);
  });

  it('shortcut text by platform', () => {
    assert.equal(paletteShortcut('MacIntel', ''), '⌘K');
    assert.equal(paletteShortcut('', 'Mozilla/5.0 (iPad; CPU OS 17_0)'), '⌘K');
    assert.equal(paletteShortcut('Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64)'), 'Ctrl+K');
  });

  it('palette search opens the search view with the query', async () => {
    const { shell } = await startedShell({});
    shell.runPaletteEntry(filterPalette(paletteEntries({ ...state, selectedClient: shell.selectedClient() }), 'weak').at(-1));
    assert.equal(shell.state.view, 'search');
    assert.equal(shell.state.searchQuery, 'weak');
    shell.stop();
  });
});

describe('badges', () => {
  it('counts updates, cooldowns, buys, reports and backups', () => {
    const b = badges({
      selectedClient: CLIENT_A,
      installed: [addon(1), addon(2, { pinned: true }), { ...addon(3), status: 'up_to_date', folders: ['CorvantheCompanion'], installedVersion: 'v0.107.5' }],
      cooldowns: { companionInstalled: true, characters: [{ cooldowns: [{ readyAt: 10 }, { readyAt: 500 }] }] },
      clock: 100,
      market: { items: [{ signal: 'buy' }, { signal: 'sell' }] },
      settings: { wclRecentReports: [{}, {}] },
      backups: [],
    });
    assert.deepEqual(b.installed, { text: '1', hot: true });
    assert.deepEqual(b.companion, { text: 'v0.107.5', hot: false });
    assert.deepEqual(b.tradeskills, { text: '1', hot: true });
    assert.deepEqual(b.market, { text: '1', hot: true });
    assert.deepEqual(b.parses, { text: '2', hot: false });
    assert.equal(b.backups, undefined);
    const none = badges({ selectedClient: CLIENT_A, installed: [{ ...addon(1), status: 'up_to_date' }], cooldowns: null, clock: 0 });
    assert.deepEqual(none.installed, { text: '1', hot: false });
    assert.deepEqual(none.companion, { text: 'Install', hot: true });
    assert.equal(none.tradeskills, undefined);
  });

  it('counts the backup rows of the scope the backups screen shows', () => {
    const cloud = [
      { id: 'c1', flavor: CLIENT_A.flavor, flavorDir: CLIENT_A.flavorDir, originalTs: 5 },
      { id: 'c2', flavor: 'other_flavor', flavorDir: '_other_', originalTs: 6 },
      { id: 'c3', flavor: 'other_flavor', flavorDir: '_other_', originalTs: 7 },
    ];
    const state = { selectedClient: CLIENT_A, installed: [], auth: { loggedIn: true }, backups: [{ id: 'l1', createdAt: 1 }], cloudBackups: cloud };
    assert.deepEqual(badges(state).backups, { text: '2', hot: false });
    assert.deepEqual(badges({ ...state, backupsScope: 'all' }).backups, { text: '4', hot: false });
    assert.deepEqual(badges({ ...state, auth: { loggedIn: false }, backupsScope: 'all' }).backups, { text: '1', hot: false });
  });
});

describe('application update offers', () => {
  const memory = (entries = {}) => ({ getItem: (k) => entries[k] ?? null, setItem: (k, v) => (entries[k] = v) });
  async function shellWith(offer, storage = memory()) {
    const timers = fakeTimers();
    const fake = fakeApi({ checkAppUpdate: () => offer, installAppUpdate: () => null });
    const shell = createShell({ api: fake.api, timers, now: timers.now, storage });
    shell.startTimers();
    await shell.start();
    await settle();
    return { shell, timers, ...fake };
  }

  it('a bundle is applied at once with its status; a release goes to the banner and notifies hourly once', async () => {
    const bundle = await shellWith({ kind: 'ota_ui', version: '0.108.0' });
    assert.equal(bundle.named('installAppUpdate').length, 1);
    assert.equal(bundle.shell.state.status, 'Applying Corvanthe v0.108.0...');
    bundle.shell.stop();

    const release = await shellWith({ kind: 'fallback', version: '0.109.0' });
    assert.equal(release.named('installAppUpdate').length, 0);
    assert.equal(release.shell.state.offer.version, '0.109.0');
    assert.equal(release.notes().length, 0, 'no notification at start-up');
    await release.timers.advance(3_600_000);
    await release.timers.advance(3_600_000);
    assert.deepEqual(release.notes(), [{ title: 'Corvanthe v0.109.0 available', body: 'Open Corvanthe to download the new release.' }]);
    release.shell.stop();
  });

  it('a check the user asks for puts a bundle in the banner', async () => {
    const offer = { kind: 'ota_ui', version: '0.108.0' };
    const { api, named } = fakeApi({ checkAppUpdate: () => offer, installAppUpdate: () => null });
    const shell = createShell({ api, timers: fakeTimers() });
    assert.deepEqual(await shell.checkAppUpdate(), offer);
    assert.equal(shell.state.offer, offer);
    assert.equal(named('installAppUpdate').length, 0);
    shell.stop();
  });

  it('a bundle that failed to mount is not installed again by itself', async () => {
    const { shell, named } = await shellWith({ kind: 'ota_ui', version: '0.108.1' }, memory({ 'cv:otaMountFailed': '0.108.1' }));
    assert.equal(named('installAppUpdate').length, 0);
    assert.equal(shell.state.offer.version, '0.108.1');
    shell.stop();
  });
});

describe('server base', () => {
  it('follows marketServerUrl, trimmed and without trailing slashes, once per change', async () => {
    const bases = [];
    const timers = fakeTimers();
    const fake = fakeApi({ getConfig: () => ({ marketServerUrl: '  https://srv.example.org//  ' }) });
    const shell = createShell({ api: fake.api, timers, now: timers.now, setServerBase: (b) => bases.push(b) });
    await shell.start();
    shell.keepSettings({ marketServerUrl: 'https://srv.example.org/' });
    shell.keepSettings({ marketServerUrl: null });
    shell.keepSettings({ marketServerUrl: 'http://127.0.0.1:7000' });
    // An address the settings may not hold is never the base: the built-in one serves.
    shell.keepSettings({ marketServerUrl: 'javascript:alert(1)' });
    assert.deepEqual(bases, ['https://srv.example.org', '', 'http://127.0.0.1:7000', '']);
    shell.stop();
  });
});

describe('snapshot', () => {
  it('carries the selected client for the palette and the badges', async () => {
    const { shell } = await startedShell({});
    const model = shell.snapshot();
    assert.equal(model.selectedClient.id, CLIENT_A.id);
    assert.equal(paletteEntries(model)[0].label, 'Launch Retail');
    assert.deepEqual(badges(model).companion, { text: 'Install', hot: true });
    shell.stop();
  });
});

describe('market extra items', () => {
  it('sends extra staples, list items, then unseen watched ids, each id once', () => {
    const settings = {
      extraStapleItems: [{ itemId: 13468, name: 'Black Lotus', category: 'Herbs & Flasks' }],
      customMarketLists: [
        { id: 'ml-1', name: 'Raid', items: [{ itemId: 13468, name: 'Again' }, { itemId: 12360, name: 'Arcanite' }] },
        { id: 'ml-2', name: 'Other', items: [{ itemId: 7076, name: '' }] },
      ],
    };
    assert.deepEqual(marketExtraItems(settings, [12360, 99001, 99001]), [
      { itemId: 13468, name: 'Black Lotus', category: 'Herbs & Flasks' },
      { itemId: 12360, name: 'Arcanite' },
      { itemId: 7076, name: '' },
      { itemId: 99001, name: '', category: 'Watchlist' },
    ]);
    assert.deepEqual(marketExtraItems(null, []), []);
  });

  it('writes the watchlist so a re-read finds it, and survives a failing storage', () => {
    const store = new Map();
    const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
    assert.equal(writeWatchlist(storage, [5, 7]), true);
    assert.deepEqual(readWatchlist(storage), [5, 7]);
    const broken = { setItem: () => { throw new Error('full'); } };
    assert.equal(writeWatchlist(broken, [1]), false);
  });
});

describe('account dialog errors', () => {
  it('a failed sign-out shows its reason on the dialog\'s error line while it is open, as a toast once closed', async () => {
    const { shell } = await startedShell({
      getCorvantheAuthStatus: () => ({ loggedIn: true, user: { battletag: 'Ana#1234' }, serverUrl: 'http://127.0.0.1:1' }),
      logoutCorvantheAccount: () => {
        throw new Error('The server did not answer');
      },
    });
    assert.equal(shell.state.auth?.loggedIn, true);
    shell.requestSignIn(null);
    await settle();
    await shell.signOut();
    assert.equal(shell.state.signIn.authError, 'The server did not answer');
    assert.equal(shell.state.error, '', 'no toast under the dialog');

    // Tried again: the old reason goes while it runs, the new one shows.
    const again = shell.signOut();
    assert.equal(shell.state.signIn.authError, null);
    await again;
    assert.equal(shell.state.signIn.authError, 'The server did not answer');

    shell.closeAccount();
    await shell.signOut();
    assert.equal(shell.state.error, 'The server did not answer');
    shell.stop();
  });
});

describe('a local rescan keeps the known update status', () => {
  const addon = (id, fields = {}) => ({ id, provider: 'curse_forge', externalId: id, name: id, installedVersion: '1.0', status: 'unknown', folders: [id], ...fields });
  it('carries status and latest file over rows that did not change, and nothing else', () => {
    const before = [
      addon('a', { status: 'update_available', latestVersion: '2.0', latestFileId: 'a2' }),
      addon('b', { status: 'up_to_date', latestVersion: '1.0', latestFileId: 'b1' }),
      addon('c', { status: 'update_available', latestVersion: '2.0', latestFileId: 'c2' }),
      addon('d', { status: 'update_available', latestVersion: '3.0', latestFileId: 'd3', manualDownloadUrl: 'https://d' }),
      addon('gone', { status: 'update_available', latestVersion: '2.0', latestFileId: 'g2' }),
    ];
    const scanned = [
      addon('a'),                                  // untouched: keeps its update
      addon('b'),                                  // untouched: keeps up to date
      addon('c', { installedVersion: '2.0' }),     // updated meanwhile: the scan's own word
      addon('d', { status: 'pinned' }),            // a pin the scan knows stays a pin
      addon('new'),                                // new row: nothing to keep
    ];
    const kept = keepKnownStatus(before, scanned);
    assert.deepEqual(kept.map((r) => [r.id, r.status, r.latestFileId ?? null]), [
      ['a', 'update_available', 'a2'],
      ['b', 'up_to_date', 'b1'],
      ['c', 'unknown', null],
      ['d', 'pinned', null],
      ['new', 'unknown', null],
    ]);
    assert.equal(kept[0].latestVersion, '2.0');
    assert.deepEqual(keepKnownStatus(null, scanned), scanned);
  });

  it("an uninstall's rescan leaves the other add-ons' updates and Update All", async () => {
    const rows = [
      addon('a', { status: 'update_available', latestVersion: '2.0', latestFileId: 'a2' }),
      addon('b', { status: 'update_available', latestVersion: '2.0', latestFileId: 'b2' }),
      addon('c', { status: 'up_to_date' }),
    ];
    const local = () => rows.filter((r) => r.id !== 'c').map((r) => addon(r.id));
    const { shell } = await startedShell({ scanInstalled: (client, remote) => (remote ? rows.map((r) => ({ ...r })) : local()) });
    await shell.fullRescan();
    await shell.rescanLocal();
    assert.deepEqual(shell.state.installed.map((r) => [r.id, r.status]), [['a', 'update_available'], ['b', 'update_available']]);
    assert.equal(pendingUpdates(shell.state.installed).length, 2);
    shell.stop();
  });
});

describe('the account dialog', () => {
  it('opens the armory on the page each link names: the hub, or the planner', async () => {
    const { fakeDocument } = await import('./fake-dom.mjs');
    globalThis.document = fakeDocument().document;
    const { mount } = await import('../../ui/assets/views/account/account-dialog.js');
    const walk = (node, found = []) => {
      for (const child of node.children ?? []) {
        found.push(child);
        walk(child, found);
      }
      return found;
    };
    for (const [id, page] of [['cv-account-armory', 'hub'], ['cv-account-planner', 'planner']]) {
      const asked = [];
      const shell = {
        closeAccount: () => asked.push(['close']),
        setArmoryRoute: (route) => asked.push(['route', route]),
        openView: (view) => asked.push(['view', view]),
      };
      const state = { auth: { loggedIn: true, user: { battletag: 'Hero#1234' } } };
      const host = document.createElement('div');
      const view = mount(host, { state, shell });
      const button = walk(host).find((n) => n.id === id);
      button.dispatchEvent({ type: 'click', target: button, currentTarget: button, stopPropagation() {}, preventDefault() {} });
      assert.deepEqual(asked, [['close'], ['route', { page }], ['view', 'armory']], id);
      view.unmount();
    }
  });
});
