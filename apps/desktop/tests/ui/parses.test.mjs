// The parses view's rules under node: report codes typed into the search, the report list's
// query, the archive and upload toasts, live-logging passes, the fight a report opens on,
// the raw-events paging and the geometry of the timelines and the replay map.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { createServerApi } from '../../ui/assets/bridge.js';
import {
  archiveToast,
  changeRawFilter,
  keptSelection,
  liveToast,
  openFight,
  replayPoint,
  reportCodeFromSearch,
  reportListQuery,
  runLivePass,
  shownFights,
  sortedPlayers,
  stopLiveToast,
  timelinePoints,
  uploadToast,
  uploadedFight,
} from '../../ui/assets/views/parses/parses-logic.js';

const DESKTOP = { __CORVANTHE_IPC__: {}, location: { protocol: 'corvanthe:' } };

describe('report search and list', () => {
  it('opens a pasted CV code upper-cased and leaves other text as a filter', () => {
    for (const [text, code] of [
      ['cv0123456789ab', 'CV0123456789AB'],
      ['  CVab12CD34ef  ', 'CVAB12CD34EF'],
      ['CV0123456789abcdef', 'CV0123456789ABCDEF'],
      ['CV0123', null],
      ['CV0123456789abcdef0', null],
      ['CV012345678g', null],
      ['Molten Core', null],
    ]) {
      assert.equal(reportCodeFromSearch(text), code, text);
    }
  });

  it('asks for 40 reports, leaving out empty keys and the public scope', async () => {
    const calls = [];
    const server = createServerApi({ invoke: async (c, a) => (calls.push([c, a]), []), window: () => DESKTOP });
    const cases = [
      [{ flavor: 'classic_era', search: '  ', scope: 'public', guildId: 3 }, '/api/v1/logs/reports?flavor=classic_era&limit=40'],
      [{ flavor: 'forever', search: ' Hyjal ', scope: 'mine' }, '/api/v1/logs/reports?flavor=forever&scope=mine&q=Hyjal&limit=40'],
      [{ flavor: 'retail', search: '', scope: 'guild', guildId: 7 }, '/api/v1/logs/reports?flavor=retail&scope=guild&guildId=7&limit=40'],
      [{ flavor: 'retail', search: '', scope: 'guild', guildId: null }, '/api/v1/logs/reports?flavor=retail&scope=guild&limit=40'],
    ];
    for (const [input, path] of cases) {
      calls.length = 0;
      await server.listLogReports(reportListQuery(input));
      assert.deepEqual(calls, [['logs_fetch_json', { relPathAndQuery: path }]]);
    }
  });
});

describe('toasts', () => {
  it('say "rotated" only when the archive says so', () => {
    assert.equal(archiveToast({ fileName: 'WoWCombatLog-0412.txt.gz', sizeBytes: 2048, rotatedOriginal: true }),
      'Archived & rotated to CorvantheArchive/WoWCombatLog-0412.txt.gz (2.0 KB)!');
    assert.equal(archiveToast({ fileName: 'a.txt.gz', sizeBytes: 10, rotatedOriginal: false }), 'Archived to CorvantheArchive/a.txt.gz (10 B)!');
    assert.equal(archiveToast({ fileName: 'a.txt.gz', sizeBytes: 10 }), 'Archived to CorvantheArchive/a.txt.gz (10 B)!');
  });

  it('tell an upload in all its forms', () => {
    const base = { code: 'CVAB12CD34', overview: { title: 'Raid Night' } };
    const cases = [
      [{}, 'Cloud Report CVAB12CD34 (Raid Night)'],
      [{ merged: true, newFightsAdded: 3, duplicateFightsSkipped: 9 }, 'Cloud Report CVAB12CD34 (Raid Night) — merged (+3 new, 9 dupes skipped)'],
      [{ merged: true }, 'Cloud Report CVAB12CD34 (Raid Night) — merged (+0 new, 0 dupes skipped)'],
      [{ deduplicated: true }, 'Cloud Report CVAB12CD34 (Raid Night) — already uploaded (deduplicated)'],
      [{ merged: true, deduplicated: true, newFightsAdded: 1 }, 'Cloud Report CVAB12CD34 (Raid Night) — merged (+1 new, 0 dupes skipped)'],
      [{ archivedLocalPath: '/a.gz', rotatedActiveLog: true }, 'Cloud Report CVAB12CD34 (Raid Night) & rotated local log into CorvantheArchive (.txt.gz)'],
      [{ archivedLocalPath: '/a.gz', rotatedActiveLog: false, deduplicated: true },
        'Cloud Report CVAB12CD34 (Raid Night) — already uploaded (deduplicated) & saved local .txt.gz archive'],
      [{ rotatedActiveLog: true }, 'Cloud Report CVAB12CD34 (Raid Night)'],
    ];
    for (const [extra, text] of cases) assert.equal(uploadToast({ ...base, ...extra }), text);
  });

  it('tell live passes and stopping', () => {
    const overview = { fights: [{}, {}, {}] };
    assert.equal(liveToast({ code: 'CV1', newFightsAdded: 1, overview }, false), 'Live Log CV1: +1 new fight (3 total)');
    assert.equal(liveToast({ code: 'CV1', newFightsAdded: 2, overview }, false), 'Live Log CV1: +2 new fights (3 total)');
    assert.equal(liveToast({ code: 'CV1', newFightsAdded: 0, overview }, true), 'Live Log CV1: +0 new fights (3 total)');
    assert.equal(liveToast({ code: 'CV1', newFightsAdded: 0, overview }, false), null);
    assert.equal(stopLiveToast('CV1'), 'Stopped Live Logging for CV1. You can archive or rotate the local file now.');
    assert.equal(stopLiveToast(null), 'Stopped Live Logging.');
  });
});

describe('live logging passes', () => {
  const file = (path, sizeBytes) => ({ path, fileName: path.slice(1), sizeBytes, modifiedUnix: 1 });
  function service(files) {
    const uploads = [];
    let fail = null;
    return {
      uploads,
      failNext: (error) => (fail = error),
      inspect: async () => ({ files }),
      upload: async (path, code) => {
        uploads.push([path, code]);
        if (fail) {
          const error = fail;
          fail = null;
          throw new Error(error);
        }
        return { code: 'CVLIVE', newFightsAdded: uploads.length === 1 ? 2 : 1, overview: { fights: [{}, {}] } };
      },
    };
  }

  it('forces the first pass, then uploads only when the file grew', async () => {
    const svc = service([file('/new.txt', 500), file('/old.txt', 90)]);
    const live = { on: true, code: null, lastSize: 500, lastSyncAt: null, busy: false };
    // The first pass sends even a file the size of the last upload.
    const first = await runLivePass(live, { force: true, selectedPath: '/old.txt', inspect: svc.inspect, upload: svc.upload, now: () => 7 });
    assert.deepEqual(svc.uploads, [['/old.txt', null]]);
    assert.equal(first.toast, 'Live Log CVLIVE: +2 new fights (2 total)');
    assert.deepEqual({ code: live.code, lastSize: live.lastSize, lastSyncAt: live.lastSyncAt }, { code: 'CVLIVE', lastSize: 90, lastSyncAt: 7 });
    // Nothing new: nothing is sent.
    assert.equal((await runLivePass(live, { force: false, selectedPath: '/old.txt', inspect: svc.inspect, upload: svc.upload })).skipped, 'unchanged');
    // The selected file gone: the first (newest) one is taken, merged into the live report.
    const next = await runLivePass(live, { force: false, selectedPath: '/gone.txt', inspect: svc.inspect, upload: svc.upload });
    assert.deepEqual(svc.uploads.at(-1), ['/new.txt', 'CVLIVE']);
    assert.equal(next.toast, 'Live Log CVLIVE: +1 new fight (2 total)');
  });

  it('stops on no file or an empty one, and keeps code and size after a failure', async () => {
    const live = { on: true, code: 'CVLIVE', lastSize: 100, lastSyncAt: 1, busy: false };
    assert.equal((await runLivePass(live, { force: true, inspect: async () => ({ files: [] }), upload: assert.fail })).skipped, 'no file');
    assert.equal((await runLivePass(live, { force: true, inspect: async () => ({ files: [file('/a', 0)] }), upload: assert.fail })).skipped, 'empty');
    const svc = service([file('/a', 300)]);
    svc.failNext('Corvanthe Logs server returned HTTP 502');
    assert.deepEqual(await runLivePass(live, { force: false, inspect: svc.inspect, upload: svc.upload }), { error: null });
    assert.deepEqual([live.code, live.lastSize, live.busy], ['CVLIVE', 100, false]);
    svc.failNext('down');
    assert.deepEqual(await runLivePass(live, { force: true, inspect: svc.inspect, upload: svc.upload }), { error: 'down' });
    // The next pass sends the same file again into the same report.
    await runLivePass(live, { force: false, inspect: svc.inspect, upload: svc.upload });
    assert.deepEqual(svc.uploads, [['/a', 'CVLIVE'], ['/a', 'CVLIVE'], ['/a', 'CVLIVE']]);
    assert.equal(live.lastSize, 300);
  });

  it('never runs two passes at once', async () => {
    const live = { on: true, code: null, lastSize: null, lastSyncAt: null, busy: false };
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const uploads = [];
    const deps = {
      force: true,
      inspect: async () => ({ files: [file('/a', 10)] }),
      upload: async (path) => (uploads.push(path), await held, { code: 'CV9' }),
    };
    const first = runLivePass(live, deps);
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(await runLivePass(live, deps), { skipped: 'busy' });
    release();
    await first;
    assert.deepEqual(uploads, ['/a']);
    assert.equal((await runLivePass({ ...live, on: false }, deps)).skipped, 'busy');
  });
});

describe('reports and fights', () => {
  const fight = (fightId, isBoss, kill) => ({ fightId, isBoss, kill, name: `F${fightId}` });

  it('opens the asked fight, else the first boss kill, then boss, then first', () => {
    const all = [fight(1, false, false), fight(2, true, false), fight(3, true, true), fight(4, true, true)];
    assert.equal(openFight(all, 2).fightId, 2);
    assert.equal(openFight(all, 99).fightId, 3);
    assert.equal(openFight(all, null).fightId, 3);
    assert.equal(openFight([fight(1, false, false), fight(2, true, false)], null).fightId, 2);
    assert.equal(openFight([fight(5, false, false), fight(6, false, true)], null).fightId, 5);
    assert.equal(openFight([], null), null);
    // An upload opens its first boss fight, kill or not.
    assert.equal(uploadedFight(all).fightId, 2);
    assert.equal(uploadedFight([fight(8, false, true)]).fightId, 8);
  });

  it('lists boss fights only, unless trash is asked for or there is no boss', () => {
    const all = [fight(1, false, false), fight(2, true, true)];
    assert.deepEqual(shownFights(all, false).map((f) => f.fightId), [2]);
    assert.deepEqual(shownFights(all, true).map((f) => f.fightId), [1, 2]);
    assert.deepEqual(shownFights([fight(1, false, false)], false).map((f) => f.fightId), [1]);
  });

  it('sorts players by the tab, largest first', () => {
    const players = [
      { name: 'A', damageDone: 5, healingDone: 9, damageTaken: 1, casts: 3 },
      { name: 'B', damageDone: 8, healingDone: 1, damageTaken: 7, casts: 2 },
    ];
    assert.deepEqual(sortedPlayers(players, 'damage').map((p) => p.name), ['B', 'A']);
    assert.deepEqual(sortedPlayers(players, 'healing').map((p) => p.name), ['A', 'B']);
    assert.deepEqual(sortedPlayers(players, 'taken').map((p) => p.name), ['B', 'A']);
    assert.deepEqual(sortedPlayers(players, 'casts').map((p) => p.name), ['A', 'B']);
  });

  it('keeps the selected log while it is listed', () => {
    const inv = { files: [{ path: '/new' }, { path: '/old' }] };
    assert.equal(keptSelection(inv, '/old'), '/old');
    assert.equal(keptSelection(inv, '/gone'), '/new');
    assert.equal(keptSelection({ files: [] }, '/old'), null);
    assert.equal(keptSelection(null, null), null);
  });

  it('returns the raw-events page to 0 on any filter change, not on paging', () => {
    const start = { eventType: 'all', actor: '', q: '', whole: false, offset: 300 };
    for (const change of [{ eventType: 'death' }, { actor: 'Thrall' }, { q: 'Fire' }, { whole: true }, {}]) {
      assert.equal(changeRawFilter(start, change).offset, 0, JSON.stringify(change));
    }
    assert.deepEqual(changeRawFilter(start, { offset: 450 }), { ...start, offset: 450 });
    assert.equal(start.offset, 300);
  });
});

describe('chart geometry', () => {
  it('places a timeline over its width and height, top at the peak', () => {
    assert.deepEqual(timelinePoints([0, 50, 100], 200, 100), { points: '0,100 100,50 200,0', peak: 100 });
    assert.deepEqual(timelinePoints([], 200, 100), { points: '', peak: 0 });
    assert.deepEqual(timelinePoints([0, 0], 10, 10), { points: '0,10 10,10', peak: 0 });
    // A shorter series on a shared axis and a shared peak.
    assert.deepEqual(timelinePoints([40, 20], 300, 100, { count: 4, peak: 80 }), { points: '0,50 100,75', peak: 80 });
  });

  it('maps replay positions inside the fight bounds, y upwards', () => {
    const bounds = { minX: 100, maxX: 300, minY: -50, maxY: 50 };
    assert.deepEqual(replayPoint(bounds, 100, -50, 400, 200), { x: 0, y: 200 });
    assert.deepEqual(replayPoint(bounds, 300, 50, 400, 200), { x: 400, y: 0 });
    assert.deepEqual(replayPoint(bounds, 200, 0, 400, 200), { x: 200, y: 100 });
    // A fight where nobody moved stays on the map.
    assert.deepEqual(replayPoint({ minX: 5, maxX: 5, minY: 5, maxY: 5 }, 5, 5, 400, 200), { x: 0, y: 200 });
  });
});

// ---- the view itself, on a fake document and a fake service ------------------------------

describe('failed reads', async () => {
  const { fakeDocument } = await import('./fake-dom.mjs');
  globalThis.document ??= fakeDocument().document;
  const { mount } = await import('../../ui/assets/views/parses/parses.js');
  const walk = (node, out = []) => {
    out.push(node);
    for (const child of node.childNodes ?? []) walk(child, out);
    return out;
  };
  const find = (host, test) => walk(host).find((n) => n.nodeType === 1 && test(n));
  const texts = (host) => walk(host).filter((n) => n.nodeType === 1).map((n) => n.textContent);
  const click = (node) => node.dispatchEvent({ type: 'click', preventDefault() {}, stopPropagation() {} });
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const CLIENT = { id: 'c1', name: 'Retail', flavor: 'retail' };
  const REPORT = { code: 'CVA1B2C3D4E5', title: 'Hyjal Summit Full Clear', zoneName: 'Hyjal Summit', bossKills: 5, durationMs: 60000, createdAt: 1700000000 };

  // Each read of the view: how to start it, what it shows when it answered with nothing, and
  // what it shows when it answered with data.
  const READS = [
    { name: 'report list', method: 'listLogReports', data: { reports: [REPORT] }, empty: 'No combat reports uploaded for this filter yet.',
      shown: 'Hyjal Summit Full Clear', what: 'Could not load the combat reports from Corvanthe Logs.', start: async () => {} },
    { name: 'boss rankings', method: 'getLogRankings', data: { rankings: [{ name: 'Jaina', className: 'Mage', encounterName: 'Archimonde', amount: 2400 }] },
      empty: 'No rankings for this filter yet.', shown: 'Jaina', what: 'Could not load the boss rankings from Corvanthe Logs.',
      start: async (host) => click(find(host, (n) => n.getAttribute('data-mode') === 'rankings')) },
    { name: 'character parses', method: 'getCharacterLogsProfile', data: { name: 'Jaina', realm: 'Stormrage', parses: [{ encounterName: 'Archimonde', dps: 1800 }] },
      empty: 'No parses for this character yet.', shown: 'Archimonde', what: "Could not load the character's parses from Corvanthe Logs.",
      start: async (host) => {
        click(find(host, (n) => n.getAttribute('data-mode') === 'character'));
        await wait(0);
        const name = find(host, (n) => n.getAttribute('id') === 'cv-char-name');
        name.value = 'Jaina';
        name.dispatchEvent({ type: 'input' });
        click(find(host, (n) => n.tagName === 'BUTTON' && n.textContent === 'Lookup Character'));
      } },
  ];
  const FAILURES = [['HTTP 500', () => new Error('Corvanthe Logs server returned HTTP 500')], ['closed port', () => new TypeError('Load failed')]];

  for (const read of READS) {
    for (const [kind, failure] of FAILURES) {
      it(`${read.name}, ${kind}: the failure with a Retry in the list's place; Retry shows the data`, async () => {
        let fail = true;
        const toasts = [];
        const server = {
          inspectDesktopCombatLogs: async () => ({ files: [], archives: [] }),
          listMyGuilds: async () => [],
          listLogReports: async () => ({ reports: [] }),
          getLogRankings: async () => ({ rankings: [] }),
          getCharacterLogsProfile: async () => ({ name: 'Jaina', parses: [] }),
          [read.method]: async () => {
            if (fail) throw failure();
            return read.data;
          },
        };
        const shell = { selectedClient: () => CLIENT, showStatus: (text, error) => toasts.push([text, error]), requestSignIn() {}, openView() {} };
        const host = document.createElement('div');
        const view = mount(host, { shell, server, state: { auth: null, viewOptions: null } });
        await wait(150);
        await read.start(host);
        await wait(150);
        const failed = find(host, (n) => n.className === 'cv-read-failed');
        assert.ok(failed, `the failure is drawn (${texts(host)[0]})`);
        assert.ok(texts(failed).includes(read.what));
        assert.ok(!texts(host).includes(read.empty), 'never the empty text');
        assert.ok(!texts(host).some((t) => t.includes('Load failed')));
        fail = false;
        click(find(failed, (n) => n.getAttribute('data-action') === 'retry'));
        await wait(150);
        assert.equal(find(host, (n) => n.className === 'cv-read-failed'), undefined);
        assert.ok(texts(host).includes(read.shown), `${read.shown} shows after Retry`);
        view.unmount();
      });
    }
  }
});
