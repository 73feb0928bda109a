// The backups screen's rules under node: sizes, dates, counts, rows, the computer pill, the
// SavedVariables summary with its 120-line cap and 3 % meter floor, the actions' texts, and
// a listing reply dropped when the user switched clients meanwhile.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  computerPill,
  countText,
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
} from '../../ui/assets/views/backups-logic.js';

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
    clearError: () => {},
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
