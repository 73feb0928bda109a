// The backups screen's rules under node: sizes, dates, counts, rows, the merge of local
// snapshots with cloud copies, the cloud banner, the computer pill, the confirmation texts,
// the SavedVariables summary with its 120-line cap and 3 % meter floor, the actions' texts
// (the cloud ones with their sign-in prompt), and a listing reply dropped when the user
// switched clients meanwhile.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  cloudBanner,
  computerPill,
  confirmationText,
  countText,
  flavorShortLabel,
  isOtherEdition,
  mergeRows,
  rowView,
  runSaveToCloud,
  runUploadUnsynced,
  unsyncedSnapshots,
  formatDate,
  formatSize,
  runCreate,
  runDelete,
  runReset,
  runRestore,
  sameClientCheck,
  savedVariablesLines,
  savedVariablesSummary,
  snapshotRows,
} from '../../ui/assets/views/backups/backups-logic.js';
import { client, settle, startedShell } from './client-fixtures.mjs';

const RETAIL = { id: '/wow/_retail_/Interface/AddOns', name: 'Retail', flavor: 'retail', flavorDir: '_retail_' };
const CLASSIC = { id: '/wow/_classic_/Interface/AddOns', name: 'Classic', flavor: 'classic', flavorDir: '_classic_' };
const MACHINE = { machineName: 'Box', machineOs: 'Linux', machineArch: 'x86_64', machineId: 'aaaaaaaaaaaa' };

function snapshot(id, createdAt, fields = {}) {
  return { id, label: 'snapshot', flavorDir: '_retail_', createdAt, sizeBytes: 2048, path: `/b/${id}`, sha256: 'f'.repeat(64), ...MACHINE, ...fields };
}

// A shell whose selection can change while a call is on its way, and whose listing
// applies a reply only while `current()` holds (as the controller's refreshBackups does).
function fakeShell(selected = RETAIL) {
  const shell = {
    state: { backups: [], auth: null, settings: {} },
    selected,
    toasts: [],
    errors: [],
    selectedClient: () => shell.selected,
    beginAction: () => {},
    showStatus: (text, isError) => (isError ? shell.errors : shell.toasts).push(text),
    listing: null,
    refreshBackups: (client, current) => {
      shell.listing = { client, current };
      return Promise.resolve();
    },
    refreshSavedVariables: () => Promise.resolve(),
  };
  return shell;
}

describe('formats', () => {
  it('sizes, dates and counts', () => {
    const cases = [[1048576, '1.0 MB'], [1048575, '1024 KB'], [1023, '1023 B'], [1024, '1 KB'], [12.34 * 1048576, '12.3 MB'], [0, '0 B']];
    for (const [bytes, text] of cases) assert.equal(formatSize(bytes), text, String(bytes));
    assert.equal(formatDate(0), 'Unknown date');
    assert.equal(formatDate(1700000000, 'en-US'), new Date(1700000000 * 1000).toLocaleString('en-US'));
    assert.equal(countText(1, 'WTF snapshot', 'en-US'), '1 WTF snapshot');
    assert.equal(countText(1200, 'WTF snapshot', 'en-US'), '1,200 WTF snapshots');
    assert.equal(countText(0, 'file', 'en-US'), '0 files');
  });
});

describe('snapshot rows', () => {
  it('newest first, equal times keep the listing order', () => {
    const rows = snapshotRows([snapshot('a', 5), snapshot('b', 9), snapshot('c', 5), snapshot('d', 0)]);
    assert.deepEqual(rows.map((r) => r.key), ['local:b', 'local:a', 'local:c', 'local:d']);
  });

  it('computer pill marks this computer and names another', () => {
    const mine = computerPill(snapshotRows([snapshot('a', 1)])[0], MACHINE);
    assert.equal(mine.text, 'Box · Linux (x86_64) · This Computer');
    assert.equal(mine.current, true);
    assert.equal(mine.title, `Originally created on Box (Linux · x86_64) • SHA-256 ${'f'.repeat(12)}…`);
    const other = computerPill(snapshotRows([snapshot('a', 1, { machineName: '', machineId: 'bbb', machineArch: '', sha256: '' })])[0], MACHINE);
    assert.equal(other.text, 'Box · Linux');  // this computer's name fills an empty one
    assert.equal(other.current, false);
    assert.equal(other.title, 'Originally created on Box');
  });
});

describe('saved variables', () => {
  const file = (i, size, isBloated = false) => ({ path: `/w/${i}.lua`, fileName: `${i}.lua`, addonName: `A${i}`, sizeBytes: size, scope: 'Account (ANN)', isBloated });

  it('caps the lines at 120 while the summary counts every file', () => {
    const files = Array.from({ length: 130 }, (_, i) => file(i, 1000 - i));
    const lines = savedVariablesLines(files);
    assert.equal(lines.length, 120);
    const summary = savedVariablesSummary(files);
    assert.equal(summary.count, 130);
    assert.equal(summary.countText, '130 SavedVariables files');
    assert.equal(summary.sizeText, formatSize(files.reduce((s, f) => s + f.sizeBytes, 0)));
    assert.equal(savedVariablesSummary([file(1, 5)]).countText, '1 SavedVariables files');
  });

  it('meter is a rounded share of the largest, never under 3 %', () => {
    const lines = savedVariablesLines([file(1, 1000), file(2, 505), file(3, 10), file(4, 0)]);
    assert.deepEqual(lines.map((l) => l.meter), [100, 51, 3, 3]);
    assert.deepEqual(savedVariablesLines([file(1, 0)]).map((l) => l.meter), [3]);
  });

  it('pill counts bloated files', () => {
    assert.deepEqual(savedVariablesSummary([file(1, 9e6, true)]).pill, { text: '1 file ≥ 5 MB (may slow WoW load screens)', kind: 'warning' });
    assert.equal(savedVariablesSummary([file(1, 9e6, true), file(2, 8e6, true)]).pill.text, '2 files ≥ 5 MB (may slow WoW load screens)');
    assert.deepEqual(savedVariablesSummary([file(1, 5)]).pill, { text: 'All files healthy (< 5 MB)', kind: 'success' });
  });
});

describe('actions', () => {
  it('create sends the trimmed label or null and names the size', async () => {
    const sent = [];
    const shell = fakeShell();
    const api = { createWtfBackup: async (client, label) => (sent.push(label), snapshot('n', 1, { sizeBytes: 1048576 })) };
    assert.equal(await runCreate({ api, shell, client: RETAIL }, '  raid night '), true);
    assert.equal(await runCreate({ api, shell, client: RETAIL }, '   '), true);
    assert.deepEqual(sent, ['raid night', null]);
    assert.deepEqual(shell.toasts, ['Saved WTF snapshot (1.0 MB) for Retail', 'Saved WTF snapshot (1.0 MB) for Retail']);
  });

  it('a listing reply after a client switch is dropped', async () => {
    const shell = fakeShell(RETAIL);
    const api = { createWtfBackup: async () => snapshot('n', 1) };
    await runCreate({ api, shell, client: RETAIL }, '');
    assert.equal(shell.listing.client, RETAIL);
    assert.equal(shell.listing.current(), true);
    shell.selected = CLASSIC;  // the user switched while the listing was on its way
    assert.equal(shell.listing.current(), false);
    assert.equal(sameClientCheck(shell, CLASSIC)(), true);
  });

  it('failures show the message and report false', async () => {
    const shell = fakeShell();
    const boom = async () => {
      throw new Error('Close World of Warcraft before restoring a WTF backup.');
    };
    const api = { createWtfBackup: boom, restoreWtfBackup: boom, deleteWtfBackup: boom, resetSavedVariable: boom };
    const row = snapshotRows([snapshot('a', 1)])[0];
    assert.equal(await runCreate({ api, shell, client: RETAIL }, 'x'), false);
    assert.equal(await runRestore({ api, shell, client: RETAIL }, row), false);
    assert.equal(await runDelete({ api, shell, client: RETAIL }, row), false);
    assert.equal(await runReset({ api, shell, client: RETAIL }, { path: '/p', addonName: 'A', sizeBytes: 1 }), false);
    assert.equal(shell.errors.length, 4);
    assert.equal(shell.toasts.length, 0);
  });

  it('restore, delete and reset texts', async () => {
    const shell = fakeShell();
    const calls = [];
    const api = {
      restoreWtfBackup: async (client, id) => calls.push(['restore', client.name, id]),
      deleteWtfBackup: async (id) => calls.push(['delete', id]),
      resetSavedVariable: async (client, path, backupFirst) => calls.push(['reset', path, backupFirst]),
    };
    const row = snapshotRows([snapshot('_retail___1__x.zip', 1, { label: 'x' })])[0];
    await runRestore({ api, shell, client: RETAIL }, row);
    await runDelete({ api, shell, client: RETAIL }, row);
    await runReset({ api, shell, client: RETAIL }, { path: '/w/Big.lua', addonName: 'Big', sizeBytes: 6 * 1048576 });
    assert.deepEqual(calls, [['restore', 'Retail', '_retail___1__x.zip'], ['delete', '_retail___1__x.zip'], ['reset', '/w/Big.lua', true]]);
    assert.deepEqual(shell.toasts, ['Restored WTF snapshot "x" for Retail', 'Deleted local WTF snapshot from disk', 'Backed up settings and reset Big (6.0 MB freed)']);
  });
});

function copy(id, sha256, fields = {}) {
  return {
    id, flavor: 'retail', flavorDir: '_retail_', clientName: 'Retail', label: `cloud-${id}`, sha256, sizeBytes: 4096,
    machineName: 'Laptop', machineOs: 'Windows', machineArch: 'x86_64', machineId: 'bbbbbbbbbbbb', appVersion: '0.107.5',
    originalTs: 100, uploadedAt: 200, deduplicated: false, ...fields,
  };
}
const sha = (c) => c.repeat(64);

describe('merged rows', () => {
  it('pairs by cloudId, then flavour and digest (last wins), then digest (first wins)', () => {
    const cloud = [
      copy('x-classic', sha('a'), { flavor: 'classic', flavorDir: '_classic_' }),
      copy('a-first', sha('a')),
      copy('a-last', sha('a')),
      copy('b-classic-1', sha('b'), { flavor: 'classic', flavorDir: '_classic_' }),
      copy('b-classic-2', sha('b'), { flavor: 'classic', flavorDir: '_classic_' }),
      copy('linked', sha('c'), { flavor: 'classic', flavorDir: '_classic_' }),
    ];
    const local = [
      snapshot('by-id', 50, { sha256: sha('z'), cloudId: 'linked' }),
      snapshot('by-flavour', 40, { sha256: sha('a') }),
      snapshot('by-digest', 30, { sha256: sha('b') }),
      snapshot('stale-id', 20, { sha256: sha('b'), cloudId: 'gone' }),
      snapshot('none', 10, { sha256: sha('q') }),
    ];
    const rows = mergeRows(local, cloud, RETAIL, 'all');
    const pairs = Object.fromEntries(rows.filter((r) => r.local).map((r) => [r.local.id, r.cloud?.id ?? null]));
    assert.deepEqual(pairs, { 'by-id': 'linked', 'by-flavour': 'a-last', 'by-digest': 'b-classic-1', 'stale-id': 'b-classic-1', none: null });
    // Copies nobody paired, in the scope "all": both editions.
    assert.deepEqual(rows.filter((r) => !r.local).map((r) => r.key), ['cloud:x-classic', 'cloud:a-first', 'cloud:b-classic-2']);
    assert.deepEqual(unsyncedSnapshots(rows).map((s) => s.id), ['none']);
  });

  it('the scope "client" hides cloud-only copies of other editions; empty digests never pair', () => {
    const cloud = [
      copy('mine', sha('m')),
      copy('dir-match', sha('d'), { flavor: 'retail_ptr', flavorDir: '_RETAIL_' }),
      copy('theirs', sha('t'), { flavor: 'classic_era', flavorDir: '_classic_era_', clientName: '' }),
      copy('blank', ''),
    ];
    const local = [snapshot('no-digest', 5, { sha256: '' })];
    const client = mergeRows(local, cloud, RETAIL, 'client');
    assert.deepEqual(client.map((r) => r.key), ['cloud:mine', 'cloud:dir-match', 'cloud:blank', 'local:no-digest']);
    const all = mergeRows(local, cloud, RETAIL, 'all');
    const theirs = all.find((r) => r.key === 'cloud:theirs');
    assert.equal(isOtherEdition(theirs, RETAIL), true);
    assert.equal(rowView(theirs, RETAIL).edition, 'Classic Era');
    assert.equal(isOtherEdition(all.find((r) => r.key === 'cloud:dir-match'), RETAIL), false);
    assert.equal(isOtherEdition({ local: snapshot('l', 1), cloud: cloud[2] }, RETAIL), false);
  });

  it('createdAt falls back to originalTs, then uploadedAt; rows sort newest first', () => {
    const cloud = [
      copy('paired', sha('p'), { originalTs: 300 }),
      copy('orig', sha('o'), { originalTs: 250, uploadedAt: 999 }),
      copy('upl', sha('u'), { originalTs: 0, uploadedAt: 260 }),
      copy('neg', sha('n'), { originalTs: -4, uploadedAt: 0 }),
    ];
    const rows = mergeRows([snapshot('l0', 0, { sha256: sha('p') }), snapshot('l1', 270, { sha256: sha('x') })], cloud, RETAIL);
    assert.deepEqual(rows.map((r) => [r.key, r.createdAt]), [
      ['local:l0', 300], ['local:l1', 270], ['cloud:upl', 260], ['cloud:orig', 250], ['cloud:neg', 0],
    ]);
  });

  it('two local snapshots of one digest both show Cloud Saved', () => {
    const rows = mergeRows([snapshot('a', 2), snapshot('b', 1)], [copy('c', sha('f'), { uploadedAt: 0 })], RETAIL);
    assert.deepEqual(rows.map((r) => rowView(r, RETAIL).status), ['both', 'both']);
    assert.equal(rowView(rows[0], RETAIL).cloudTitle, 'Stored in Corvanthe Cloud');
  });

  it('row presentation', () => {
    const [both] = mergeRows([snapshot('a', 2, { label: 'mine', sizeBytes: 10 })], [copy('c', sha('f'))], RETAIL);
    assert.deepEqual({ ...rowView(both, RETAIL), cloudTitle: undefined },
      { label: 'mine', size: '10 B', status: 'both', cloudTitle: undefined, edition: null });
    assert.equal(rowView(both, RETAIL).cloudTitle, `Synced to Corvanthe Cloud ${formatDate(200)}`);
    // The cloud copy's computer wins over the local one's.
    assert.equal(computerPill(both, MACHINE).text, 'Laptop · Windows (x86_64)');
    const [cloudOnly] = mergeRows([], [copy('c', sha('f'), { sizeBytes: 2048 })], RETAIL);
    assert.deepEqual(rowView(cloudOnly, RETAIL), {
      label: 'cloud-c', size: '2 KB', status: 'cloud', edition: null,
      cloudTitle: 'Stored in Corvanthe Cloud — click Restore to download and apply to this computer',
    });
    const labels = ['retail', 'retail_ptr', 'retail_beta', 'classic', 'classic_ptr', 'classic_era', 'classic_anniversary', 'forever', 'unknown'].map(flavorShortLabel);
    assert.deepEqual(labels, ['Retail', 'Retail', 'Retail', 'Mists of Pandaria', 'Mists of Pandaria', 'Classic Era', 'Burning Crusade', 'WoW Forever', 'WoW Forever']);
  });
});

describe('cloud banner and dialog', () => {
  const text = (parts) => parts.map((p) => (typeof p === 'string' ? p : p.bold ?? p.code)).join('');
  const auth = { loggedIn: true, user: { battletag: 'Ana#1234' } };

  it('signed in: pill, counts, total and the scope switch', () => {
    const cloud = [copy('a', sha('a')), copy('b', sha('b'), { flavor: 'classic', flavorDir: '_classic_' })];
    const banner = cloudBanner({ auth, settings: {}, machine: MACHINE, cloud, client: RETAIL, total: 1048576, locale: 'en-US' });
    assert.deepEqual(banner.pill, { text: 'Auto-Sync On', kind: 'success' });
    assert.equal(text(banner.parts), 'Private to Ana#1234 • 1 cloud snapshot for Retail (2 across all WoW editions) • 1.0 MB stored. Each backup keeps the computer name & OS where it was originally created.');
    assert.deepEqual(banner.scopeSwitch, { client: 'Retail (1)', all: 'All Cloud (2)' });
    const manual = cloudBanner({ auth, settings: { cloudSyncWtfBackups: false }, cloud: [cloud[0]], client: RETAIL, total: 0 });
    assert.equal(manual.pill.text, 'Manual Cloud Sync');
    assert.equal(manual.autoSync, false);
    assert.equal(manual.scopeSwitch, null);
    assert.ok(text(manual.parts).startsWith('Private to Ana#1234 • 1 cloud snapshot for Retail • 0 B stored.'));
    const out = cloudBanner({ auth: { loggedIn: false }, cloud: [], client: RETAIL });
    assert.equal(out.pill.text, 'Local Disk Only');
    assert.ok(text(out.parts).startsWith('Sign in with Battle.net to back up your WTF/ snapshots'));
  });

  it('confirmation texts for each kind of row', () => {
    const l = snapshot('l', 1, { label: 'raid', sizeBytes: 1024 });
    const c = copy('c', sha('f'), { label: 'raid', sizeBytes: 1024, clientName: '', flavor: 'classic_era', flavorDir: '_classic_era_' });
    const restoreCloud = confirmationText('restore', { local: null, cloud: c }, RETAIL);
    assert.equal(restoreCloud.title, 'Download & Restore Cloud WTF Snapshot?');
    assert.equal(text(restoreCloud.parts), 'This will overwrite your current WTF/ folder for Retail with snapshot raid (1 KB) downloaded from Corvanthe Cloud.');
    assert.equal(text(restoreCloud.note), 'Note: This Cloud backup was captured from Classic Era (_classic_era_), which differs from Retail.');
    assert.deepEqual(restoreCloud.buttons.map((b) => b.text), ['Download & Restore']);
    const restoreLocal = confirmationText('restore', { local: l, cloud: null }, RETAIL);
    assert.equal(restoreLocal.title, 'Restore WTF Snapshot?');
    assert.equal(restoreLocal.note, null);
    assert.deepEqual(restoreLocal.buttons.map((b) => b.text), ['Restore Snapshot']);
    const both = confirmationText('delete', { local: l, cloud: c }, RETAIL);
    assert.equal(text(both.parts), 'Snapshot raid (1 KB) is stored both on local disk and in Corvanthe Cloud. Choose where to remove it:');
    assert.deepEqual(both.buttons.map((b) => [b.mode, b.text]), [['local', 'Remove Local Copy'], ['cloud', 'Remove from Cloud'], ['both', 'Delete Everywhere']]);
    const cloudOnly = confirmationText('delete', { local: null, cloud: c }, RETAIL);
    assert.equal(text(cloudOnly.parts), 'Permanently delete snapshot raid (1 KB) from Corvanthe Cloud?');
    assert.deepEqual(cloudOnly.buttons.map((b) => [b.mode, b.text]), [['cloud', 'Delete from Cloud']]);
    const localOnly = confirmationText('delete', { local: l, cloud: null }, RETAIL);
    assert.deepEqual(localOnly.buttons.map((b) => [b.mode, b.text]), [['local', 'Delete Snapshot']]);
  });
});

describe('cloud actions', () => {
  it('Save to Cloud signed out asks for a sign-in and uploads once it completes', async () => {
    const shell = fakeShell();
    let after = null;
    shell.requestSignIn = (action) => (after = action);
    const sent = [];
    const api = { uploadWtfBackupToCloud: async (client, id) => (sent.push([client.name, id]), copy('n', sha('f'), { sizeBytes: 2048 })) };
    const l = snapshot('s1', 1, { label: 'raid' });
    assert.equal(await runSaveToCloud({ api, shell, client: RETAIL }, l), false);
    assert.deepEqual(shell.toasts, ['Sign in with Battle.net to save WTF backups to Corvanthe Cloud']);
    assert.deepEqual(sent, []);
    shell.state.auth = { loggedIn: true };
    assert.equal(await after(), true);
    assert.deepEqual(sent, [['Retail', 's1']]);
    assert.equal(shell.toasts.at(-1), 'Saved "raid" (2 KB) to Corvanthe Cloud');
    api.uploadWtfBackupToCloud = async () => copy('n', sha('f'), { deduplicated: true });
    await runSaveToCloud({ api, shell, client: RETAIL }, l);
    assert.equal(shell.toasts.at(-1), 'Snapshot "raid" is already up to date in Corvanthe Cloud');
  });

  it('Upload Unsynced uploads in order and stops at the first failure', async () => {
    const shell = fakeShell();
    shell.state.auth = { loggedIn: true };
    const sent = [];
    const api = {
      uploadWtfBackupToCloud: async (client, id) => {
        sent.push(id);
        if (id === 'b') throw new Error('Quota exceeded');
        return copy(id, sha('f'));
      },
    };
    const marks = [];
    assert.equal(await runUploadUnsynced({ api, shell, client: RETAIL }, [snapshot('a', 3), snapshot('b', 2), snapshot('c', 1)],
      { start: () => marks.push('start'), end: () => marks.push('end') }), false);
    assert.deepEqual(sent, ['a', 'b']);
    assert.deepEqual(shell.errors, ['Quota exceeded']);
    assert.equal(shell.listing, null);  // no refresh after a failure
    assert.deepEqual(marks, ['start', 'end']);
    sent.length = 0;
    assert.equal(await runUploadUnsynced({ api, shell, client: RETAIL }, [snapshot('a', 3), snapshot('c', 1)], {}, 'en-US'), true);
    assert.equal(shell.toasts.at(-1), 'Synced 2 WTF snapshots to Corvanthe Cloud');
  });

  it('cloud restore downloads with restoreNow and names the machine; delete modes', async () => {
    const shell = fakeShell();
    const calls = [];
    const api = {
      restoreCloudWtfBackup: async (client, cloud, now) => calls.push(['cloud-restore', cloud.id, now]),
      deleteWtfBackup: async (id) => calls.push(['delete', id]),
      deleteCloudWtfBackup: async (id) => {
        calls.push(['delete-cloud', id]);
        if (id === 'bad') throw new Error('Not yours');
      },
    };
    const c = copy('c1', sha('f'), { label: 'raid', machineName: '' });
    assert.equal(await runRestore({ api, shell, client: RETAIL }, { local: null, cloud: c }), true);
    assert.equal(shell.toasts.at(-1), 'Downloaded & restored Cloud WTF snapshot "raid" (from Cloud)');
    const row = { local: snapshot('l1', 1), cloud: c };
    for (const [mode, toast] of [['local', 'Deleted local WTF snapshot from disk'], ['cloud', 'Removed WTF snapshot from Corvanthe Cloud'], ['both', 'Deleted WTF snapshot from disk and Corvanthe Cloud']]) {
      assert.equal(await runDelete({ api, shell, client: RETAIL }, row, mode), true);
      assert.equal(shell.toasts.at(-1), toast);
    }
    assert.deepEqual(calls, [['cloud-restore', 'c1', true], ['delete', 'l1'], ['delete-cloud', 'c1'], ['delete', 'l1'], ['delete-cloud', 'c1']]);
    // Everywhere with a refused cloud delete: the local copy is gone, the error shows.
    calls.length = 0;
    shell.listing = null;
    assert.equal(await runDelete({ api, shell, client: RETAIL }, { local: snapshot('l2', 1), cloud: copy('bad', sha('f')) }, 'both'), false);
    assert.deepEqual(calls, [['delete', 'l2'], ['delete-cloud', 'bad']]);
    assert.equal(shell.errors.at(-1), 'Not yours');
    assert.equal(shell.listing, null);
  });
});

describe('listings through the shell', () => {
  const A = client('_retail_', 'Retail: Midnight');
  const B = client('_classic_', 'Classic', 'classic');
  const text = (parts) => parts.map((p) => (typeof p === 'string' ? p : p.bold ?? p.code)).join('');
  const failing = (message) => () => {
    throw new Error(message);
  };
  // A signed-in shell whose listings answer from `replies` ({ local, cloud }), changed as the test goes.
  async function signedIn(replies) {
    const started = await startedShell({
      discoverClients: () => [A, B],
      getCorvantheAuthStatus: () => ({ loggedIn: true, user: { id: 1, battletag: 'Ana#1234' } }),
      listWtfBackups: (...args) => replies.local(...args),
      listCloudWtfBackups: (...args) => replies.cloud(...args),
    });
    await settle();
    return started;
  }
  const banner = (shell) => text(cloudBanner({
    auth: shell.state.auth, settings: {}, cloud: shell.state.cloudBackups, client: A, total: shell.state.cloudTotal,
    listed: shell.state.cloudListed,
  }).parts);

  it('a failed local listing is kept beside the rows listed before; one that answers clears it', async () => {
    const replies = { local: () => [snapshot('a', 5)], cloud: () => ({ backups: [], totalBytes: 0 }) };
    const { shell } = await signedIn(replies);
    assert.deepEqual(shell.state.backups.map((b) => b.id), ['a']);
    assert.equal(shell.state.backupsError, null);

    replies.local = failing('Failed creating backups dir: Not a directory (os error 20)');
    await shell.refreshBackups(A);
    await settle();
    assert.equal(shell.state.backupsError?.message, 'Failed creating backups dir: Not a directory (os error 20)');
    assert.deepEqual(shell.state.backups.map((b) => b.id), ['a'], 'what was listed before stays');

    replies.local = () => [snapshot('a', 5), snapshot('b', 6)];
    await shell.refreshBackups(A);
    await settle();
    assert.equal(shell.state.backupsError, null);
    assert.deepEqual(shell.state.backups.map((b) => b.id), ['a', 'b']);

    // Another client shows neither the rows nor the failure of the one before.
    replies.local = failing('Failed listing WTF backups in /b: Input/output error');
    await shell.refreshBackups(A);
    await settle();
    let release;
    replies.local = () => new Promise((r) => (release = r));
    shell.selectClient(B.id);
    assert.deepEqual([shell.state.backups, shell.state.backupsError], [[], null]);
    release([snapshot('c', 7, { flavorDir: '_classic_' })]);
    await settle();
    assert.deepEqual(shell.state.backups.map((b) => b.id), ['c']);
    shell.stop();
  });

  it('a failed cloud listing keeps the copies listed before, and before any answer names no count', async () => {
    const replies = { local: () => [], cloud: failing('Cloud WTF Backups returned HTTP 500') };
    const { shell } = await signedIn(replies);
    assert.equal(shell.state.cloudError?.message, 'Cloud WTF Backups returned HTTP 500');
    assert.equal(shell.state.cloudListed, false);
    assert.equal(shell.state.cloudSyncing, false);
    assert.equal(banner(shell), 'Private to Ana#1234. Each backup keeps the computer name & OS where it was originally created.');

    const stored = { id: 'c1', flavor: 'retail', flavorDir: '_retail_', sha256: 'e'.repeat(64), originalTs: 9 };
    replies.cloud = () => ({ backups: [stored], totalBytes: 2048 });
    await shell.refreshCloudBackups();
    assert.deepEqual([shell.state.cloudError, shell.state.cloudListed, shell.state.cloudBackups.length], [null, true, 1]);
    assert.ok(banner(shell).startsWith('Private to Ana#1234 • 1 cloud snapshot for Retail: Midnight • 2 KB stored.'));

    for (const reason of [
      'Failed reaching Corvanthe Cloud Backups: Empty reply from server',
      'Invalid Cloud WTF Backups response: expected value at line 1 column 1',
    ]) {
      replies.cloud = failing(reason);
      await shell.refreshCloudBackups();
      assert.equal(shell.state.cloudError?.message, reason);
      assert.deepEqual([shell.state.cloudBackups, shell.state.cloudTotal], [[stored], 2048], 'the copies listed before stay');
      assert.equal(shell.state.cloudSyncing, false);
    }
    shell.stop();
  });

  it('the newest cloud listing is the one taken, whichever answers last', async () => {
    const stored = { id: 'c1', flavor: 'retail', flavorDir: '_retail_', sha256: 'e'.repeat(64), originalTs: 9 };
    const replies = { local: () => [], cloud: () => ({ backups: [stored], totalBytes: 2048 }) };
    const { shell } = await signedIn(replies);
    // An older listing (the focus's, say) still on its way while the user's Refresh fails.
    let answerOlder;
    replies.cloud = () => new Promise((resolve) => (answerOlder = resolve));
    const older = shell.refreshCloudBackups();
    replies.cloud = failing('Corvanthe Cloud Backups answered with an error (HTTP 500).');
    await shell.refreshCloudBackups();
    assert.equal(shell.state.cloudError?.message, 'Corvanthe Cloud Backups answered with an error (HTTP 500).');
    answerOlder({ backups: [], totalBytes: 0 });
    await older;
    await settle();
    assert.equal(shell.state.cloudError?.message, 'Corvanthe Cloud Backups answered with an error (HTTP 500).',
      'the older answer does not cover the failure');
    assert.deepEqual(shell.state.cloudBackups, [stored], 'nor the copies listed before');
    assert.equal(shell.state.cloudSyncing, false);
    shell.stop();
  });
});

