// The installed view's rules under node: filter and chips, header and row models, the
// Update All run with its texts and its eight workers, the share import's clean step, the
// clone ticks, and the install action over a fake desktopApi and shell; the view itself over
// the real shell controller for a row's failed Update.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { addonRowId, clientProgress, countWords, isAddonInstalled } from '../../ui/assets/shared.js';
import { applyProgress, installRequest } from '../../ui/assets/shell/logic.js';
import { resultKey } from '../../ui/assets/views/addons/browse-logic.js';
import {
  clientLine,
  createInstallAction,
  installAll,
  mergeInstalledRow,
  providerLabel,
  shareCodeNotes,
  tellOutcome,
} from '../../ui/assets/views/addons/addon-actions.js';
import { installedPackText } from '../../ui/assets/views/addons/packs-logic.js';
import {
  clonePicks,
  cloneTicked,
  emptyState,
  filterRows,
  headerAction,
  rowModel,
  runClone,
  runShareImport,
  runUpdateAll,
  toolsLabel,
  toolsMenu,
  updateTargets,
  versionLine,
  zipInstalledText,
} from '../../ui/assets/views/addons/installed-logic.js';

const CLIENT = { id: '/wow/_retail_/Interface/AddOns', name: 'Retail', flavor: 'retail', addonsPath: '\\\\?\\/wow/_retail_/Interface/AddOns' };

function row(id, fields = {}) {
  return {
    id,
    provider: 'curse_forge',
    externalId: id,
    name: id,
    author: '',
    installedVersion: '1.0',
    status: 'up_to_date',
    folders: [id],
    pinned: false,
    hasRollback: false,
    ...fields,
  };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

// A shell that records its toasts, errors and rescans.
function fakeShell(installed = [], settings = {}) {
  const log = [];
  const shell = {
    state: { installed, settings, clients: [CLIENT], busy: { scan: false }, progress: {} },
    log,
    statuses: [],
    errors: [],
    selectedClient: () => CLIENT,
    showStatus(text, isError = false) {
      (isError ? shell.errors : shell.statuses).push(text);
      log.push(`${isError ? 'error' : 'status'}: ${text}`);
    },
    beginAction() {},
    setInstalled(list) {
      shell.state.installed = list;
    },
    async fullRescan() {
      log.push('rescan');
    },
    async refreshBackups() {
      log.push('backups');
    },
  };
  return shell;
}

// An api whose installs wait a tick, counting how many run at once.
function fakeApi({ failing = new Set() } = {}) {
  const api = { running: 0, peak: 0, calls: [] };
  api.installAddon = async (client, provider, externalId, fileId, progressKey) => {
    api.calls.push(['install', provider, externalId, fileId, progressKey]);
    api.running += 1;
    api.peak = Math.max(api.peak, api.running);
    await tick();
    await tick();
    api.running -= 1;
    if (failing.has(externalId)) throw new Error(`Could not download ${externalId}`);
    // The install names its row by the provider's key, as the program does.
    return { ...row(`${provider}:${externalId}`), externalId: String(externalId), provider, name: `Addon ${externalId}`, installedVersion: 'v2.0.zip' };
  };
  api.uninstallAddon = async (client, provider, externalId, folders) => {
    api.calls.push(['uninstall', provider, externalId, folders]);
    await tick();
    return null;
  };
  api.createWtfBackup = async (client, label) => {
    api.calls.push(['backup', label]);
  };
  api.parseAddonPack = async (text) => {
    api.calls.push(['parse', text]);
    if (text === 'bad') throw new Error('That share code is not valid.');
    if (text === 'empty') return { version: 1, flavor: 'retail', name: null, tagline: null, addons: [] };
    return {
      version: 1,
      flavor: 'classic',
      name: 'Friends',
      tagline: null,
      addons: [
        { provider: 'curse_forge', externalId: '11', name: 'A' },
        { provider: 'git_hub', externalId: 'o/b', name: 'B' },
      ],
    };
  };
  return api;
}

const installWith = (api, shell) => createInstallAction({ api, shell, client: CLIENT });

describe('filter and chips', () => {
  const rows = [
    row('a', { name: 'WeakAuras', author: 'The WA Team', folders: ['WeakAuras', 'WeakAurasOptions'], status: 'update_available' }),
    row('b', { name: 'Details', status: 'pinned', pinned: true }),
    row('c', { name: 'MyTweaks', provider: 'local', externalId: null, status: 'unknown' }),
    row('d', { name: 'Bagnon', status: 'update_available', pinned: true }),
  ];
  it('matches the text in name, author and folders, case-blind and trimmed', () => {
    const names = (text, chips) => filterRows(rows, text, new Set(chips)).map((r) => r.name);
    assert.deepEqual(names(''), ['WeakAuras', 'Details', 'MyTweaks', 'Bagnon']);
    assert.deepEqual(names('  wa team '), ['WeakAuras']);
    assert.deepEqual(names('aurasoptions'), ['WeakAuras']);
    assert.deepEqual(names('auras weakaurasopt'), ['WeakAuras']); // joined with single spaces
    assert.deepEqual(names('zzz'), []);
    // Chips: any one that matches; "updates" leaves out pinned rows.
    assert.deepEqual(names('', ['updates']), ['WeakAuras']);
    assert.deepEqual(names('', ['pinned']), ['Details', 'Bagnon']);
    assert.deepEqual(names('', ['local']), ['MyTweaks']);
    assert.deepEqual(names('', ['updates', 'local']), ['WeakAuras', 'MyTweaks']);
    assert.deepEqual(names('bag', ['pinned', 'local']), ['Bagnon']);
  });

  it('shows the empty states', () => {
    assert.equal(emptyState([], [], true).title, 'Scanning Interface/AddOns...');
    assert.deepEqual(emptyState([], [], false).button, { id: 'browse', label: 'Browse Addons' });
    const none = emptyState(rows, [], false);
    assert.equal(none.title, 'No installed addons match your filter');
    assert.equal(none.text, 'Clear your search or filter selection to see all 4 installed addons.');
    assert.equal(none.button.label, 'Reset Filters');
    assert.equal(emptyState(rows, rows, false), null);
  });
});

describe('header, tools and rows', () => {
  it('counts updates without pinned rows and disables while scanning', () => {
    const rows = [
      row('a', { status: 'update_available' }),
      row('b', { status: 'update_available', pinned: true }),
      row('c', { status: 'update_available', externalId: null, provider: 'local' }),
    ];
    assert.deepEqual(headerAction(rows, false), { kind: 'updateAll', label: 'Update All (2)', disabled: false });
    assert.deepEqual(headerAction(rows, true), { kind: 'updateAll', label: 'Update All (2)', disabled: true });
    assert.deepEqual(headerAction([row('x')], true), { kind: 'scan', label: 'Scanning...', disabled: true });
    assert.deepEqual(headerAction([row('x')], false), { kind: 'scan', label: 'Scan for Updates', disabled: false });
    // Update All takes only the rows with an external id.
    assert.deepEqual(updateTargets(rows).map((r) => r.id), ['a']);
  });

  it('labels the tools and leaves out what has no command', () => {
    const issues = [{ folderName: 'x' }, { folderName: 'y' }];
    assert.equal(toolsLabel(issues), 'Tools (2)');
    assert.equal(toolsLabel([]), 'Tools');
    const all = () => true;
    assert.deepEqual(toolsMenu(issues, all).map((e) => e.label), [
      'Scan for Updates',
      'Install from .zip...',
      'Share / Import List',
      'Folder Doctor (2)',
    ]);
    assert.deepEqual(toolsMenu([], (name) => name === 'scanAddonHealth').map((e) => e.label), ['Scan for Updates', 'Folder Doctor']);
  });

  it('builds each row from its record', () => {
    const update = rowModel(
      row('65387', { name: 'weakAuras', status: 'update_available', installedVersion: ' 5.1.zip ', latestVersion: '5.2', folders: ['A', 'B', 'C'], hasRollback: true }),
      { progress: { 65387: { key: '65387', stage: 'downloading', percent: 40 } } },
    );
    assert.equal(update.initials, 'WE');
    assert.equal(update.provider, 'CurseForge');
    assert.equal(update.pill, 'Update available');
    assert.equal(update.version, '5.1 → 5.2 • 3 folders');
    assert.deepEqual(update.progress, { percent: 40, label: '40%' });
    assert.equal(update.detailsTab, 'changelog');
    assert.deepEqual(update.buttons.map((b) => b.id), ['update', 'rollback', 'pin', 'uninstall']);

    const pinned = rowModel(row('1', { status: 'pinned', pinned: true, latestVersion: '1.0' }), { busy: true });
    assert.equal(pinned.version, '1.0');
    assert.equal(pinned.pill, 'Pinned');
    assert.deepEqual(pinned.buttons.map((b) => [b.id, b.title, b.disabled]), [
      ['pin', 'Unpin version (allow updates)', true],
      ['uninstall', 'Uninstall addon', true],
    ]);

    const loose = rowModel(row('local:Foo', { provider: 'local', externalId: null, name: 'ö-tool', status: 'unknown', installedVersion: '' }));
    assert.equal(loose.initials, 'Ö-');
    assert.equal(loose.provider, 'Local');
    assert.equal(loose.pill, null);
    assert.equal(loose.version, 'Installed');
    assert.equal(loose.clickable, false);
    assert.deepEqual(loose.buttons.map((b) => b.id), ['uninstall']);

    // Buttons whose wrappers do not exist are not offered.
    const only = rowModel(row('2', { status: 'update_available', hasRollback: true }), { has: (n) => n === 'uninstallAddon' });
    assert.deepEqual(only.buttons.map((b) => b.id), ['uninstall']);
    assert.equal(versionLine(row('v', { installedVersion: '2.0', latestVersion: '2.0.ZIP' })), '2.0');
    // A current row keeps to its own version, whatever the file is called; an update or a
    // pinned row names the newer one.
    assert.equal(versionLine(row('v', { installedVersion: 'Details 2.0', latestVersion: 'Details-2.0.zip' })), 'Details 2.0');
    assert.equal(versionLine(row('v', { status: 'pinned', installedVersion: '1.0', latestVersion: 'x-2.0.zip' })), '1.0 → x-2.0');
    assert.equal(versionLine(row('v', { status: 'update_available', installedVersion: '1.0', latestVersion: '2.0' })), '1.0 → 2.0');
  });

  it('labels providers and the client line', () => {
    assert.deepEqual(['curse_forge', 'wow_interface', 'tuk_ui', 'git_hub', 'local', 'x'].map(providerLabel), [
      'CurseForge', 'WoWI', 'TukUI', 'GitHub', 'Local', 'Local',
    ]);
    assert.equal(clientLine(CLIENT), 'Retail • /wow/_retail_/Interface/AddOns');
    assert.equal(zipInstalledText(['Bagnon']), 'Installed Bagnon from .zip');
    assert.equal(zipInstalledText(['Bagnon', 'Bagnon_Config', 'Bagnon_GuildBank']), 'Installed Bagnon (+2 other folders) from .zip');
    assert.equal(zipInstalledText(['A', 'B']), 'Installed A (+1 other folder) from .zip');
    assert.equal(zipInstalledText([]), 'Installed addon from .zip');
  });
});

describe('count words and the installed-add-on test', () => {
  it('words counts', () => {
    assert.equal(countWords(1), '1 addon');
    assert.equal(countWords(0), '0 addons');
    assert.equal(countWords(1234), `${(1234).toLocaleString()} addons`);
    assert.equal(countWords(1, 'existing addon'), '1 existing addon');
    assert.equal(countWords(3, 'unused folder'), '3 unused folders');
  });

  it('matches by provider and id, or by the last segment of the id in names and folders', () => {
    const rows = [
      row('x', { provider: 'curse_forge', externalId: '1234', name: 'Details', folders: ['Details'] }),
      row('y', { provider: 'local', externalId: null, name: 'Stuff', folders: ['BigWigs'] }),
      row('z', { provider: 'git_hub', externalId: 'Owner/Repo', name: 'Repo Thing', folders: ['RT'] }),
    ];
    assert.equal(isAddonInstalled(rows, 'curse_forge', '1234'), true);
    assert.equal(isAddonInstalled(rows, 'wow_interface', '1234'), false); // another catalogue's 1234
    assert.equal(isAddonInstalled(rows, 'git_hub', 'owner/repo'), true); // lower-cased ids
    assert.equal(isAddonInstalled(rows, 'git_hub', 'BigWigsMods/BigWigs'), true); // folder of any provider
    assert.equal(isAddonInstalled(rows, 'tuk_ui', 'details'), true); // name, any provider
    assert.equal(isAddonInstalled(rows, 'git_hub', 'someone/other'), false);
  });
});

describe('row ids and progress keys', () => {
  it('take the scan form for every provider, from Browse, packs and the merged install row alike', async () => {
    const cases = [
      ['curse_forge', '301', 'CurseForge:301'],
      ['wow_interface', '12', 'WowInterface:12'],
      ['tuk_ui', 'elvui', 'TukUi:elvui'],
      ['git_hub', 'Owner/Repo', 'GitHub:Owner/Repo'],
      ['local', 'Foo', 'Local:Foo'],
    ];
    for (const [provider, externalId, id] of cases) {
      assert.equal(addonRowId(provider, externalId), id);
      assert.equal(resultKey({ provider, externalId }), id, 'a Browse result keys its bar by the row id');
      const merged = mergeInstalledRow([], null, { ...row(`${provider}:${externalId}`), provider, externalId });
      assert.equal(merged[0].id, id, 'the merged row keeps the id the next scan gives it');
    }
    const keys = [];
    await installAll(async ({ progressKey }) => keys.push(progressKey) > 0, [
      { provider: 'curse_forge', externalId: '301' },
      { provider: 'git_hub', externalId: 'o/r' },
    ]);
    assert.deepEqual(keys.sort(), ['CurseForge:301', 'GitHub:o/r']);
  });

  it('an install\'s bar shows on its own client\'s row only, not on another client\'s row of the same add-on', () => {
    const classic = { ...CLIENT, id: '/wow/_classic_/Interface/AddOns', name: 'Classic' };
    const { progressKey } = installRequest(CLIENT, row('CurseForge:301'));
    let progress = applyProgress({}, { key: progressKey, stage: 'downloading', percent: 40 });
    assert.deepEqual(rowModel(row('CurseForge:301', { status: 'update_available' }), { progress: clientProgress(progress, CLIENT) }).progress, { percent: 40, label: '40%' });
    assert.equal(rowModel(row('CurseForge:301', { status: 'update_available' }), { progress: clientProgress(progress, classic) }).progress, null);
    progress = applyProgress(progress, { key: progressKey, stage: 'done' });
    assert.deepEqual(clientProgress(progress, CLIENT), {});
  });
});

describe('the install action', () => {
  it('merges the row, keeps a pin, and when not quiet says so and rescans', async () => {
    const shell = fakeShell([row('cf:7', { externalId: '7', pinned: true, status: 'pinned' }), row('8')]);
    const api = fakeApi();
    const busy = [];
    const install = createInstallAction({ api, shell, client: CLIENT, setBusy: (k, b) => busy.push([k, b]) });
    assert.equal(await install({ provider: 'curse_forge', externalId: '7', fileId: '99', progressKey: 'cf:7' }), true);
    assert.deepEqual(api.calls[0], ['install', 'curse_forge', '7', '99', `${CLIENT.id}\ncf:7`]);
    assert.equal(shell.state.installed[0].status, 'pinned');
    assert.equal(shell.state.installed[0].name, 'Addon 7');
    assert.deepEqual(shell.statuses, ['Installed Addon 7 (v2.0)']);
    assert.deepEqual(shell.log.slice(-1), ['rescan']);
    assert.deepEqual(busy, [['cf:7', true], ['cf:7', false]]);

    // Matched by provider and id; a new add-on joins the list; failures go to the error line.
    assert.deepEqual(mergeInstalledRow([row('8')], 'x', { ...row('8'), name: 'New' }).map((r) => [r.name, r.status]), [['New', 'up_to_date']]);
    assert.equal(mergeInstalledRow([row('8')], 'x', row('9')).length, 2);
    const failing = fakeApi({ failing: new Set(['5']) });
    const quiet = createInstallAction({ api: failing, shell: fakeShell(), client: CLIENT });
    assert.equal(await quiet({ provider: 'curse_forge', externalId: '5', quiet: true }), false);
  });
});

describe('Update All', () => {
  it('runs 11 updates on at most 8 workers, counts failures and says how many were updated', async () => {
    const rows = Array.from({ length: 11 }, (_, i) => row(`u${i}`, { status: 'update_available', latestFileId: `f${i}` }));
    rows.push(row('pinned', { status: 'update_available', pinned: true }));
    rows.push(row('fresh'));
    const shell = fakeShell(rows, { autoBackupWtf: true });
    const api = fakeApi({ failing: new Set(['u3']) });
    const updated = await runUpdateAll({ api, shell, client: CLIENT, install: installWith(api, shell) });

    assert.equal(updated, 10);
    assert.equal(api.peak, 8);
    const installs = api.calls.filter((c) => c[0] === 'install');
    assert.equal(installs.length, 11);
    assert.deepEqual(installs[0], ['install', 'curse_forge', 'u0', 'f0', `${CLIENT.id}\nu0`]); // list order, latest file, client and row id as key
    assert.deepEqual(api.calls[0], ['backup', 'pre-update']);
    assert.equal(shell.statuses[0], 'Updating 0/11 addons in parallel…');
    const progress = shell.statuses.filter((s) => s.startsWith('Updating addons…'));
    assert.equal(progress.length, 10);
    assert.match(progress[0], /^Updating addons… 1\/11 done \(Addon u\d+ updated\)$|^Updating addons… 1\/11 done \(u\d+ updated\)$/);
    assert.ok(progress.some((s) => s.startsWith('Updating addons… 10/11 done')));
    assert.deepEqual(shell.errors, ['u3: Could not download u3', 'Updated 10 addons; 1 update failed:\nu3: Could not download u3']);
    assert.deepEqual(shell.statuses.slice(-2), ['Updated 10 addons', 'Updated 10 addons']);
    assert.equal(shell.log.filter((l) => l === 'rescan').length, 1); // quiet installs; one final rescan
  });

  it('ends naming every failed add-on with its reason, though each quiet install starts afresh', async () => {
    const rows = [
      row('ok1', { name: 'Details! Damage Meter', status: 'update_available' }),
      row('gone', { name: 'BigWigs Bossmods', status: 'update_available' }),
      row('browser', { name: 'WeakAuras', status: 'update_available' }),
      row('ok2', { name: 'Plater', status: 'update_available' }),
    ];
    const shell = fakeShell(rows);
    let cleared = 0;
    shell.beginAction = () => {
      cleared += 1;
      shell.errors.length = 0;
    };
    const api = fakeApi();
    const install = api.installAddon;
    api.installAddon = async (client, provider, externalId, ...rest) => {
      if (externalId === 'gone') throw new Error('The add-on source answered 404 (Not Found).');
      if (externalId === 'browser') throw new Error('Finish downloading WeakAuras in your browser, then install the .zip.');
      return install(client, provider, externalId, ...rest);
    };
    assert.equal(await runUpdateAll({ api, shell, client: CLIENT, install: installWith(api, shell) }), 2);
    assert.equal(cleared, 1); // once when the run starts, never by the quiet installs
    const last = shell.errors.at(-1);
    assert.equal(
      last,
      'Updated 2 addons; 2 updates failed:\nBigWigs Bossmods: The add-on source answered 404 (Not Found).\n'
        + 'WeakAuras: Finish downloading WeakAuras in your browser, then install the .zip.',
    );
    // Each failure also showed as it happened, named after its add-on.
    assert.ok(shell.errors.includes('BigWigs Bossmods: The add-on source answered 404 (Not Found).'));
    assert.deepEqual(shell.statuses.slice(-1), ['Updated 2 addons']);

    // A single install's failure names its add-on too; without a name the reason stands alone.
    const one = fakeShell([]);
    const single = createInstallAction({ api: fakeApi({ failing: new Set(['7']) }), shell: one, client: CLIENT });
    assert.equal(await single({ provider: 'curse_forge', externalId: '7', name: 'Bagnon' }), false);
    assert.equal(await single({ provider: 'curse_forge', externalId: '7' }), false);
    assert.deepEqual(one.errors, ['Bagnon: Could not download 7', 'Could not download 7']);
  });

  it('does nothing without updates and skips the snapshot when not asked', async () => {
    const shell = fakeShell([row('a', { status: 'update_available', pinned: true })]);
    const api = fakeApi();
    assert.equal(await runUpdateAll({ api, shell, client: CLIENT, install: installWith(api, shell) }), 0);
    assert.deepEqual(api.calls, []);
    const one = fakeShell([row('a', { status: 'update_available' })]);
    await runUpdateAll({ api, shell: one, client: CLIENT, install: installWith(api, one) });
    assert.ok(!api.calls.some((c) => c[0] === 'backup'));
    assert.deepEqual(one.statuses.slice(-2), ['Updated 1 addon', 'Updated 1 addon']);
  });
});

describe('share import', () => {
  const installed = () => [
    row('cf', { externalId: '11', folders: ['A'] }),
    row('local:Mine', { provider: 'local', externalId: null, folders: ['Mine'] }),
  ];

  it('clean import: snapshot, one confirmation, every row removed one by one, then every entry installed', async () => {
    const shell = fakeShell(installed(), { autoBackupWtf: true });
    const api = fakeApi();
    const asked = [];
    let accepted = false;
    const result = await runShareImport(
      { api, shell, client: CLIENT, install: installWith(api, shell), confirm: async (text) => (asked.push(text), true) },
      'CV1:x',
      true,
      () => (accepted = true),
    );
    assert.equal(result, 'done');
    assert.equal(accepted, true);
    assert.deepEqual(asked, ['1 local addon in Retail cannot be reinstalled from any source and will be deleted for good. Continue?']);
    assert.deepEqual(
      api.calls.map((c) => c.slice(0, 3)),
      [
        ['parse', 'CV1:x'],
        ['backup', 'pre-clean-import'],
        ['uninstall', 'curse_forge', '11'],
        ['uninstall', 'local', null],
        ['install', 'curse_forge', '11'],
        ['install', 'git_hub', 'o/b'],
      ],
    );
    assert.deepEqual(api.calls[5], ['install', 'git_hub', 'o/b', null, `${CLIENT.id}\nGitHub:o/b`]);
    assert.deepEqual(shell.statuses, ['Removing 2 existing addons before importing...', 'Importing 2 addons...', 'Imported 2 addons']);
  });

  it('stops when the confirmation is declined or an uninstall fails, and stays open on bad codes', async () => {
    const shell = fakeShell(installed());
    const api = fakeApi();
    const deps = { api, shell, client: CLIENT, install: installWith(api, shell), confirm: async () => false };
    assert.equal(await runShareImport(deps, 'CV1:x', true), 'stopped');
    assert.ok(!api.calls.some((c) => c[0] === 'uninstall' || c[0] === 'install'));

    let accepted = false;
    assert.equal(await runShareImport(deps, 'bad', false, () => (accepted = true)), 'parse-error');
    assert.equal(await runShareImport(deps, 'empty', false, () => (accepted = true)), 'empty');
    assert.equal(accepted, false);
    assert.deepEqual(shell.errors, ['That share code is not valid.']);
    assert.equal(shell.statuses.at(-1), "That share code doesn't contain any downloadable addons.");

    api.uninstallAddon = async () => {
      throw new Error("Could not delete 'A' — close World of Warcraft if it is open and try again.");
    };
    const stopped = await runShareImport({ ...deps, confirm: async () => true }, 'CV1:x', true);
    assert.equal(stopped, 'stopped');
    assert.ok(!api.calls.some((c) => c[0] === 'install'));
    assert.match(shell.errors.at(-1), /^Could not delete 'A'/);
  });

  it('tells a code of a later format or another edition first, and goes on only when the user does', () => {
    const era = { ...CLIENT, name: 'Classic Era', flavor: 'classic_era' };
    const ptr = { ...CLIENT, name: 'Retail PTR', flavor: 'retail_ptr' };
    const newer = 'This share code was made by a newer version of Corvanthe (format 2); parts of it may not be read as meant.';
    const cases = [
      // code version, code flavour, client, saving, notes
      [1, 'retail', CLIENT, false, []],
      [1, 'retail', ptr, false, []], // a PTR is its live client's edition
      [2, 'retail', CLIENT, false, [newer]],
      [1, 'classic_era', CLIENT, false, ['This share code was made for Classic Era, not Retail; its addons may not work in Retail.']],
      [2, 'retail', era, false, [newer, 'This share code was made for Retail, not Classic Era; its addons may not work in Classic Era.']],
      [1, 'unknown', CLIENT, false, ['This share code was made for another game edition, not Retail; its addons may not work in Retail.']],
      [1, 'classic_era', CLIENT, true, ['This pack was made for Classic Era: it will be listed under Classic Era clients, not under Retail.']],
      [0, 'retail', CLIENT, true, []],
    ];
    for (const [version, flavor, client, saving, notes] of cases) {
      assert.deepEqual(shareCodeNotes({ version, flavor, addons: [] }, client, { saving }), notes, `${version} ${flavor} in ${client.name}`);
    }
  });

  it('a declined note leaves the dialog open and installs nothing; an accepted one imports', async () => {
    const shell = fakeShell([]);
    const api = fakeApi(); // its code is made for classic
    const deps = { api, shell, client: CLIENT, install: installWith(api, shell), confirm: async () => true };
    const asked = [];
    let accepted = 0;
    const decline = async (notes) => (asked.push(notes), false);
    assert.equal(await runShareImport(deps, 'CV1:x', true, () => (accepted += 1), decline), 'declined');
    assert.deepEqual(asked, [['This share code was made for Classic: Mists of Pandaria, not Retail; its addons may not work in Retail.']]);
    assert.equal(accepted, 0);
    assert.ok(!api.calls.some((c) => c[0] === 'install' || c[0] === 'uninstall'));
    assert.equal(await runShareImport(deps, 'CV1:x', false, () => (accepted += 1), async () => true), 'done');
    assert.equal(accepted, 1);
    assert.equal(api.calls.filter((c) => c[0] === 'install').length, 2);
  });

  it('a plain import installs every entry, installed or not, with no confirmation', async () => {
    const shell = fakeShell(installed());
    const api = fakeApi();
    const deps = { api, shell, client: CLIENT, install: installWith(api, shell), confirm: async () => assert.fail('asked') };
    assert.equal(await runShareImport(deps, 'CV1:x', false), 'done');
    assert.deepEqual(api.calls.filter((c) => c[0] === 'install').map((c) => c[2]), ['11', 'o/b']);
  });
});

// Clone, share import and pack install end the same way: the whole outcome, each failed
// add-on named with its first reason, an error unless every add-on was installed.
describe('a run of installs tells its whole outcome', () => {
  const PICKS = [
    { provider: 'curse_forge', externalId: '11', name: 'BigWigs' },
    { provider: 'curse_forge', externalId: '12', name: 'Plater' },
    { provider: 'git_hub', externalId: 'o/b', name: 'WeakAuras' },
  ];
  const reasonOf = (id) => `Could not download ${id}`;
  const flows = {
    clone: async (deps) => runClone(deps, PICKS, false),
    import: async (deps) => {
      deps.api.parseAddonPack = async () => ({ version: 1, flavor: 'retail', name: 'Raid', tagline: null, addons: PICKS });
      return runShareImport(deps, 'CV1:x', false);
    },
    pack: async ({ shell, install }) => tellOutcome(shell, await installAll(install, PICKS), (count) => installedPackText(count, 'Bag Pack')),
  };
  const cases = [
    // flow, failing ids, the last message, told as an error
    ['clone', [], 'Cloned 3 addons into Retail', false],
    ['clone', ['12'], 'Cloned 2 of 3 addons into Retail\nPlater: Could not download 12', true],
    ['clone', ['11', '12', 'o/b'],
      'Cloned 0 of 3 addons into Retail\nBigWigs: Could not download 11\nPlater: Could not download 12\nWeakAuras: Could not download o/b', true],
    ['import', [], 'Imported 3 addons', false],
    ['import', ['11', 'o/b'], 'Imported 1 of 3 addons\nBigWigs: Could not download 11\nWeakAuras: Could not download o/b', true],
    ['import', ['11', '12', 'o/b'],
      'Imported 0 of 3 addons\nBigWigs: Could not download 11\nPlater: Could not download 12\nWeakAuras: Could not download o/b', true],
    ['pack', [], 'Installed 3 addons from Bag Pack', false],
    ['pack', ['o/b'], 'Installed 2 of 3 addons from Bag Pack\nWeakAuras: Could not download o/b', true],
    ['pack', ['11', '12', 'o/b'],
      'Installed 0 of 3 addons from Bag Pack\nBigWigs: Could not download 11\nPlater: Could not download 12\nWeakAuras: Could not download o/b', true],
  ];
  for (const [flow, failing, text, isError] of cases) {
    it(`${flow} with ${failing.length} of 3 failing`, async () => {
      const shell = fakeShell([]);
      const told = [];
      const record = shell.showStatus;
      shell.showStatus = (message, error = false, options = {}) => {
        told.push({ message, error, worded: Boolean(options.worded) });
        record(message, error);
      };
      const api = fakeApi({ failing: new Set(failing) });
      await flows[flow]({ api, shell, client: CLIENT, install: installWith(api, shell), confirm: async () => true });
      const last = told.at(-1);
      assert.deepEqual([last.message, last.error], [text, isError]);
      assert.equal(last.worded, true, 'the reasons are worded once, not the whole text again');
      // Each failure also showed as it happened.
      for (const id of failing) assert.ok(shell.errors.some((e) => e.endsWith(reasonOf(id))), id);
    });
  }

  it('names each failed add-on once, in list order, with the first line of its first reason, as the user reads it', async () => {
    const reasons = {
      a: 'Failed to connect to 127.0.0.1 port 9: Couldn\'t connect to server',
      b: 'No addon catalogue could be searched.\nCurseForge: timed out',
    };
    const install = async ({ externalId, onFail }) => {
      if (externalId === 'ok') return true;
      onFail(reasons[externalId] ?? 'second reason');
      return false;
    };
    const entries = [
      { provider: 'curse_forge', externalId: 'b', name: 'Bagnon' },
      { provider: 'curse_forge', externalId: 'ok', name: 'Fine' },
      { provider: 'curse_forge', externalId: 'a', name: '' },
      { provider: 'curse_forge', externalId: 'b', name: 'Bagnon' },
    ];
    const outcome = await installAll(install, entries);
    assert.deepEqual(outcome, {
      total: 4,
      installed: 1,
      failed: [
        { name: 'Bagnon', reason: 'No addon catalogue could be searched.' },
        { name: 'a', reason: 'Could not connect right now. Check your internet connection and try again.' },
      ],
    });
  });
});

describe('clone', () => {
  const here = [row('h1', { provider: 'curse_forge', externalId: '1', name: 'Shared' })];
  const source = [
    { provider: 'curse_forge', externalId: '1', name: 'Shared' },
    { provider: 'git_hub', externalId: 'o/new', name: 'New' },
  ];

  it('ticks what is missing with the switch off, and everything with it on', () => {
    assert.deepEqual(clonePicks(source, {}, here, false).map((a) => a.name), ['New']);
    assert.deepEqual(clonePicks(source, {}, here, true).map((a) => a.name), ['Shared', 'New']);
    // A flag set by the user wins either way.
    const flags = { 'curse_forge:1': false, 'git_hub:o/new': true };
    assert.equal(cloneTicked(source[0], flags, here, false), true);
    assert.equal(cloneTicked(source[1], flags, here, true), false);
  });

  it('clean clone removes every row first, then installs the picks', async () => {
    const shell = fakeShell(here);
    const api = fakeApi();
    const deps = { api, shell, client: CLIENT, install: installWith(api, shell), confirm: async () => assert.fail('no local rows') };
    assert.equal(await runClone(deps, clonePicks(source, {}, here, true), true), 'done');
    assert.deepEqual(api.calls.map((c) => c.slice(0, 3)), [
      ['uninstall', 'curse_forge', '1'],
      ['install', 'curse_forge', '1'],
      ['install', 'git_hub', 'o/new'],
    ]);
    assert.deepEqual(shell.statuses, [
      'Removing 1 existing addon before cloning...',
      'Cloning 2 addons into Retail...',
      'Cloned 2 addons into Retail',
    ]);
  });

  it('clean clone with auto-backup: the pre-clone snapshot is finished before the first removal, and its failure stops nothing', async () => {
    for (const failing of [false, true]) {
      const shell = fakeShell([...here, row('local:Mine', { provider: 'local', externalId: null, folders: ['Mine'] })], {
        autoBackupWtf: true,
      });
      const api = fakeApi();
      api.createWtfBackup = async (client, label) => {
        api.calls.push(['backup', label, client.id]);
        await tick();
        await tick();
        api.calls.push(['backup finished']);
        if (failing) throw new Error('Failed creating WTF backup: disk full');
      };
      const confirm = async () => (api.calls.push(['confirm']), true);
      const deps = { api, shell, client: CLIENT, install: installWith(api, shell), confirm };
      assert.equal(await runClone(deps, clonePicks(source, {}, here, true), true), 'done', `failing: ${failing}`);
      assert.deepEqual(api.calls.map((c) => c.slice(0, 3)), [
        ['confirm'],
        ['backup', 'pre-clone', CLIENT.id],
        ['backup finished'],
        ['uninstall', 'curse_forge', '1'],
        ['uninstall', 'local', null],
        ['install', 'curse_forge', '1'],
        ['install', 'git_hub', 'o/new'],
      ], `failing: ${failing}`);
      assert.deepEqual(shell.errors, []);
    }
  });

  it('takes no snapshot without auto-backup, for a clone that removes nothing, or once the removal is declined', async () => {
    const cases = [
      { settings: {}, clean: true, answer: true, removed: true },
      { settings: { autoBackupWtf: true }, clean: false, answer: true, removed: false },
      { settings: { autoBackupWtf: true }, clean: true, answer: false, removed: false },
    ];
    for (const c of cases) {
      const shell = fakeShell([...here, row('local:Mine', { provider: 'local', externalId: null, folders: ['Mine'] })], c.settings);
      const api = fakeApi();
      const deps = { api, shell, client: CLIENT, install: installWith(api, shell), confirm: async () => c.answer };
      await runClone(deps, clonePicks(source, {}, here, c.clean), c.clean);
      const label = JSON.stringify(c);
      assert.ok(!api.calls.some((call) => call[0] === 'backup'), label);
      assert.equal(api.calls.some((call) => call[0] === 'uninstall'), c.removed, label);
    }
  });
});

// The view itself, drawn by Preact into the fake document over the real shell controller.
describe('My Addons on the shell', () => {
  const walk = (node, found = []) => {
    for (const child of node.children ?? []) {
      found.push(child);
      walk(child, found);
    }
    return found;
  };
  const click = (node) => node.dispatchEvent({ type: 'click', target: node, currentTarget: node, stopPropagation() {}, preventDefault() {} });
  // Preact writes `disabled` as the attribute on these fake elements.
  const disabled = (node) => node.disabled === true || (node.getAttribute?.('disabled') ?? null) !== null;
  const retail = { id: '/wow/_retail_/Interface/AddOns', name: 'Retail', flavor: 'retail', flavorDir: '_retail_', path: '/wow/_retail_', addonsPath: '/wow/_retail_/Interface/AddOns', manual: false };
  // What the shell asks for as it starts, for one retail client, and `more`.
  const startApi = (more) => ({
    getConfig: async () => ({ customPaths: [], closeToTray: true }),
    getApiKeyStatus: async () => null,
    discoverClients: async () => [retail],
    getAppVersion: async () => '0.107.5',
    getMarketCatalog: async () => [],
    getMachineInfo: async () => null,
    ...more,
  });
  // A fresh fake document with the shell's pieces.
  const shellKit = async () => {
    const { fakeDocument } = await import('./fake-dom.mjs');
    const { createShell } = await import('../../ui/assets/shell/controller.js');
    const { fakeTimers, settle } = await import('./client-fixtures.mjs');
    globalThis.document = fakeDocument().document;
    return { createShell, fakeTimers, settle };
  };
  // The shell started on `api`, and the view `mount` draws mounted beside it.
  const mountOnShell = async ({ createShell, fakeTimers, settle }, mount, api) => {
    let view = null;
    const timers = fakeTimers();
    const shell = createShell({ api, timers, now: timers.now, onChange: () => view?.update({ state: shell.state, shell, api, pushEscape: () => () => {} }) });
    await shell.start();
    await settle();
    const host = document.createElement('div');
    view = mount(host, { state: shell.state, shell, api, pushEscape: () => () => {} });
    // The screen taken down and drawn afresh in a new element, as the shell does on a tab
    // switch; the shell's redraws go to the new one.
    const remount = () => {
      view.unmount();
      const again = document.createElement('div');
      view = mount(again, { state: shell.state, shell, api, pushEscape: () => () => {} });
      return { view, host: again };
    };
    return { shell, view, host, remount, timers };
  };

  it('a clone where one reason is an unreachable source still tells its whole outcome', async () => {
    const kit = await shellKit();
    const api = startApi({
      scanInstalled: async () => [],
      installAddon: async (client, provider, externalId) => {
        if (externalId === '1') throw new Error("Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server");
        throw new Error('Could not find that addon version on CurseForge.');
      },
    });
    const { shell } = await mountOnShell(kit, () => ({ update() {}, unmount() {} }), api);
    const install = createInstallAction({ api, shell, client: shell.selectedClient() });
    const picks = [
      { provider: 'curse_forge', externalId: '1', name: 'BigWigs' },
      { provider: 'curse_forge', externalId: '2', name: 'Network Meter' },
    ];
    await runClone({ api, shell, client: shell.selectedClient(), install, confirm: async () => true }, picks, false);
    assert.equal(
      shell.state.error,
      'Cloned 0 of 2 addons into Retail\n'
        + 'BigWigs: Could not connect right now. Check your internet connection and try again.\n'
        + 'Network Meter: Could not find that addon version on CurseForge.',
    );
  });

  it('a row\'s Update that fails after an Update All ends with "{name}: {reason}", after its rescan', async () => {
    const kit = await shellKit();
    const { settle } = kit;
    const { mount } = await import('../../ui/assets/views/addons/installed.js');

    const outdated = (id, name) => row(`curse_forge:${id}`, { externalId: id, name, status: 'update_available', latestFileId: `${id}1` });
    const rows = [outdated('101', 'Details! Damage Meter'), outdated('990', 'Vanished Raid Helper')];
    const reason = 'CurseForge answered HTTP 404 for this file.';
    const api = startApi({
      saveConfig: async () => null,
      scanInstalled: async () => rows.map((r) => ({ ...r })),
      getAddonDetails: async () => ({}),
      installAddon: async (client, provider, externalId) => {
        if (externalId === '990') throw new Error(reason);
        return { ...rows[0], installedVersion: '2.0' };
      },
    });
    const { shell, view, host } = await mountOnShell(kit, mount, api);
    await settle();
    const byAction = (id, action) => walk(host).find((n) => n.getAttribute?.('data-id') === id)
      && walk(walk(host).find((n) => n.getAttribute?.('data-id') === id)).find((n) => n.getAttribute?.('data-action') === action);
    assert.ok(byAction('curse_forge:990', 'update'), 'the outdated row offers Update');

    click(walk(host).find((n) => n.id === 'cv-main-action'));
    await settle();
    assert.equal(shell.state.error, `Updated 1 addon; 1 update failed:\nVanished Raid Helper: ${reason}`);

    click(byAction('curse_forge:990', 'update'));
    await settle();
    assert.equal(shell.state.busy.scan, false);
    assert.equal(shell.state.error, `Vanished Raid Helper: ${reason}`);
    view.unmount();
  });

  it('a tab switch keeps Browse\'s query and layout, and an install in flight stays busy: never a second install', async () => {
    const kit = await shellKit();
    const { settle } = kit;
    const { mount } = await import('../../ui/assets/views/addons/search.js');
    const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const installs = [];
    let finish = null;
    const bagnon = { provider: 'curse_forge', externalId: '7', name: 'Bagnon', summary: '', author: 'Tuller', installed: false, latestFileId: '70' };
    const api = startApi({
      scanInstalled: async () => [],
      searchAddons: async () => ({ results: [bagnon], failedSources: [] }),
      installAddon: (...args) => {
        installs.push(args);
        return new Promise((resolve) => (finish = resolve));
      },
    });
    const { shell, host, remount, timers } = await mountOnShell(kit, mount, api);
    // Before the first search has answered, the screen loads: never "No matching addons".
    assert.ok(!walk(host).some((n) => n._tag === 'h2' && n.textContent === 'No matching addons'), 'no empty text before the first answer');
    assert.ok(walk(host).some((n) => n._tag === 'h2' && n.textContent === 'Loading addons...'));
    await timers.advance(260);
    const input = walk(host).find((n) => n.id === 'cv-browse-search');
    input.value = 'bag';
    input.dispatchEvent({ type: 'input', target: input, currentTarget: input });
    click(walk(host).find((n) => n.getAttribute?.('title') === 'Toggle Grid / List view'));
    await timers.advance(260);
    const installButton = (root) => walk(root).find((n) => n._tag === 'button' && n.getAttribute?.('data-key') === resultKey(bagnon));
    click(installButton(host));
    await settle();
    assert.equal(installs.length, 1);
    // The screen drawn again, as the shell does after My Addons.
    const { view: back, host: again } = remount();
    await timers.advance(260);
    const button = installButton(again);
    assert.equal(walk(again).find((n) => n.id === 'cv-browse-search').value, 'bag', 'the query is kept');
    assert.ok(walk(again).some((n) => n.getAttribute?.('class')?.includes('cv-browse-row')), 'the list layout is kept');
    assert.equal(disabled(button), true, 'the running install keeps its button disabled');
    assert.equal(button.textContent, 'Installing...');
    click(button);
    await settle();
    assert.equal(installs.length, 1, 'one install only');
    finish({ ...bagnon, id: 'curse_forge:7', installedVersion: '1.0', folders: ['Bagnon'] });
    for (let i = 0; i < 100 && disabled(installButton(again)); i += 1) {
      await wait(10);
      await settle();
    }
    assert.equal(disabled(installButton(again)), false, 'the ended install frees the button on the screen shown now');
    back.unmount();
    shell.stop();
  });

  it('a file install held in the detail dialog keeps the card\'s Install from starting another', async () => {
    const kit = await shellKit();
    const { settle } = kit;
    const { mount } = await import('../../ui/assets/views/addons/search.js');
    const installs = [];
    const bagnon = { provider: 'curse_forge', externalId: '7', name: 'Bagnon', summary: '', author: 'Tuller', installed: false, latestFileId: '70' };
    const api = startApi({
      scanInstalled: async () => [],
      searchAddons: async () => ({ results: [bagnon], failedSources: [] }),
      getAddonDetails: async () => ({ files: [{ fileId: 69, displayName: 'Bagnon 10.2.7', releaseType: 1, gameVersion: '11.0.2' }] }),
      installAddon: (...args) => {
        installs.push(args);
        return new Promise(() => {});
      },
    });
    const { shell, view, host, timers } = await mountOnShell(kit, mount, api);
    await timers.advance(260);
    click(walk(host).find((n) => n._tag === 'article' && n.getAttribute?.('data-key') === resultKey(bagnon)));
    await settle();
    click(walk(host).find((n) => n.getAttribute?.('data-tab') === 'files'));
    await settle();
    const fileRow = walk(host).find((n) => n.getAttribute?.('class') === 'cv-file-row');
    click(walk(fileRow).find((n) => n._tag === 'button'));
    await settle();
    assert.equal(installs.length, 1);
    assert.equal(installs[0][3], '69', 'the file row installs its file');
    const card = walk(host).find((n) => n._tag === 'button' && n.getAttribute?.('data-key') === resultKey(bagnon));
    click(card);
    await settle();
    assert.equal(installs.length, 1, 'no second install of the same add-on');
    view.unmount();
    shell.stop();
  });

  it('a pack install held across a tab switch keeps every Install Selected disabled: one run only', async () => {
    const kit = await shellKit();
    const { settle } = kit;
    const { mount } = await import('../../ui/assets/views/addons/packs.js');
    const installs = [];
    const api = startApi({
      scanInstalled: async () => [],
      installAddon: (...args) => {
        installs.push(args);
        return new Promise(() => {});
      },
    });
    const { shell, host, remount } = await mountOnShell(kit, mount, api);
    await settle();
    const installButtons = (root) => walk(root).filter((n) => n._tag === 'button' && n.getAttribute?.('data-action') === 'install');
    assert.ok(installButtons(host).length >= 2, 'the starter packs offer Install Selected');
    click(installButtons(host)[0]);
    await settle();
    const started = installs.length;
    assert.ok(started >= 1);
    const { view: back, host: again } = remount();
    await settle();
    const buttons = installButtons(again);
    assert.equal(buttons[0].textContent, 'Installing...', 'the screen drawn again knows the run');
    assert.ok(buttons.every(disabled), 'no pack offers to install meanwhile');
    click(buttons[1]);
    await settle();
    assert.equal(installs.length, started, 'no second run');
    back.unmount();
    shell.stop();
  });

  it('Browse keeps each client\'s own rows and busy marks: an install in one client is not shown in another', async () => {
    const kit = await shellKit();
    const { settle } = kit;
    const { mount } = await import('../../ui/assets/views/addons/search.js');
    const classic = { ...retail, id: '/wow/_classic_/Interface/AddOns', name: 'Classic', flavor: 'classic', flavorDir: '_classic_', path: '/wow/_classic_', addonsPath: '/wow/_classic_/Interface/AddOns' };
    const installs = [];
    const finish = [];
    const bagnon = { provider: 'curse_forge', externalId: '7', name: 'Bagnon', summary: '', author: 'Tuller', installed: false, latestFileId: '70' };
    const api = startApi({
      discoverClients: async () => [retail, classic],
      scanInstalled: async () => [],
      searchAddons: async () => ({ results: [bagnon], failedSources: [] }),
      installAddon: (...args) => {
        installs.push(args);
        return new Promise((resolve) => finish.push(resolve));
      },
    });
    const { shell, host, timers } = await mountOnShell(kit, mount, api);
    await timers.advance(260);
    const button = () => walk(host).find((n) => n._tag === 'button' && n.getAttribute?.('data-key') === resultKey(bagnon));
    const first = shell.selectedClient();
    const other = first.id === retail.id ? classic : retail;
    click(button());
    await settle();
    assert.equal(button().textContent, 'Installing...');
    await shell.selectClient(other.id);
    await timers.advance(260);
    assert.equal(button().textContent, 'Install', 'the other client\'s card is its own');
    assert.equal(disabled(button()), false);
    finish[0]({ ...bagnon, id: 'curse_forge:7', installedVersion: '1.0', folders: ['Bagnon'] });
    await settle();
    assert.equal(button().textContent, 'Install', 'the first client\'s install marks none of the other\'s cards');
    await shell.selectClient(first.id);
    await settle();
    assert.equal(button().textContent, 'Installed', 'back on the first client, its card shows its install');
    assert.equal(installs[0][0].id, first.id);
    shell.stop();
  });

  it('a tab switch keeps My Addons\' filter, chips and an Update All in flight', async () => {
    const kit = await shellKit();
    const { settle } = kit;
    const { mount } = await import('../../ui/assets/views/addons/installed.js');
    const outdated = (id, name) => row(`curse_forge:${id}`, { externalId: id, name, status: 'update_available', latestFileId: `${id}1` });
    const rows = [outdated('101', 'Details'), outdated('102', 'Plater')];
    const finish = [];
    const api = startApi({
      saveConfig: async () => null,
      scanInstalled: async () => rows.map((r) => ({ ...r })),
      installAddon: () => new Promise((resolve) => finish.push(resolve)),
    });
    const { shell, host, remount } = await mountOnShell(kit, mount, api);
    await settle();
    const filter = walk(host).find((n) => n.id === 'cv-filter');
    filter.value = 'de';
    filter.dispatchEvent({ type: 'input', target: filter, currentTarget: filter });
    click(walk(host).find((n) => n.id === 'cv-main-action'));
    await settle();
    assert.equal(finish.length, 2);
    const { view: back, host: again } = remount();
    await settle();
    assert.equal(walk(again).find((n) => n.id === 'cv-filter').value, 'de', 'the filter is kept');
    const main = walk(again).find((n) => n.id === 'cv-main-action');
    assert.equal(disabled(main), true, 'the Update All in flight keeps its button disabled');
    click(main);
    await settle();
    assert.equal(finish.length, 2, 'no second run');
    for (const resolve of finish) resolve({ ...rows[0], installedVersion: '2.0' });
    await settle();
    back.unmount();
    shell.stop();
  });

  it('a Browse search that fails is told in the results\' place with Retry, never as no addons', async () => {
    const kit = await shellKit();
    const { settle } = kit;
    const { mount } = await import('../../ui/assets/views/addons/search.js');
    for (const failure of ['CurseForge answered HTTP 500.', 'Load failed']) {
      let down = true;
      const api = startApi({
        scanInstalled: async () => [],
        searchAddons: async () => {
          if (down) throw new Error(failure);
          return [{ provider: 'curse_forge', externalId: '7', name: 'Bagnon', summary: '', author: 'Tuller', downloads: 5 }];
        },
      });
      const { shell, view, host, timers } = await mountOnShell(kit, mount, api);
      await timers.advance(260);
      const failed = walk(host).find((n) => n.id === 'cv-browse-failed');
      assert.ok(failed?.textContent.startsWith('Could not load addons from the addon catalogues.'), failure);
      assert.ok(!walk(host).some((n) => n._tag === 'h2' && n.textContent === 'No matching addons'), 'never the empty text');
      assert.equal(shell.state.error, '', 'no toast beside it');
      down = false;
      click(walk(failed).find((n) => n.getAttribute?.('data-action') === 'retry'));
      await timers.advance(260);
      assert.equal(walk(host).find((n) => n.id === 'cv-browse-failed'), undefined);
      assert.ok(walk(host).some((n) => n.textContent === 'Bagnon'), 'Retry shows the results');
      view.unmount();
      shell.stop();
    }
  });
});
