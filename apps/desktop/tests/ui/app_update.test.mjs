// The three roads of the application update check and the installs of each kind.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { RATE_LIMIT_TEXT, UPDATER_PROGRESS_EVENT, createAppUpdater } from '../../ui/assets/app-update.js';

function framework({ plugin = {}, invoke = {} } = {}) {
  const log = [];
  const listeners = new Map();
  const answer = (table, key, args) => {
    const found = table[key];
    if (found === undefined) return Promise.reject(new Error(`Command ${key} not found`));
    return Promise.resolve().then(() => (typeof found === 'function' ? found(args) : found));
  };
  return {
    log,
    emit: (event, payload) => listeners.get(event)?.(payload),
    fw: {
      invoke: (command, args) => {
        log.push(['invoke', command]);
        return answer(invoke, command, args);
      },
      plugin: (name, op, args) => {
        log.push(['plugin', `${name}|${op}`, args]);
        return answer(plugin, `${name}|${op}`, { args, listeners });
      },
      listen: async (event, handler) => {
        listeners.set(event, handler);
        return () => listeners.delete(event);
      },
    },
  };
}

const linux = { navigator: { userAgent: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', platform: 'Linux x86_64' } };

describe('checkAppUpdate', () => {
  const release = { currentVersion: '0.107.5', latestVersion: '0.109.0', releaseUrl: 'https://r', downloadUrl: 'https://d.deb', notes: '' };
  const cases = [
    ['the signed self-update first', { plugin: { 'updater|check': { version: '0.110.0' } }, invoke: { check_ota_ui_update: { version: '0.108.0' } } }, { version: '0.110.0', kind: 'binary_ota' }],
    ['a failing updater passes to the bundle', { plugin: { 'updater|check': () => Promise.reject(new Error('offline')) }, invoke: { check_ota_ui_update: { version: '0.108.0', notes: '', backendApiVersion: 32 } } }, { version: '0.108.0', kind: 'ota_ui' }],
    ['no bundle passes to GitHub', { plugin: { 'updater|check': null }, invoke: { check_ota_ui_update: null, check_github_app_update: release } }, { version: '0.109.0', kind: 'fallback' }],
    ['every road answering nothing is no offer', { plugin: { 'updater|check': null }, invoke: { check_ota_ui_update: null, check_github_app_update: null } }, null],
    ['a road that offers wins over one that failed', { plugin: { 'updater|check': null }, invoke: { check_ota_ui_update: () => Promise.reject(new Error('x')), check_github_app_update: release } }, { version: '0.109.0', kind: 'fallback' }],
  ];
  for (const [name, roads, expected] of cases) {
    it(name, async () => {
      const { fw } = framework(roads);
      const offer = await createAppUpdater(fw, { win: linux }).checkAppUpdate();
      assert.deepEqual(offer && { version: offer.version, kind: offer.kind }, expected);
    });
  }

  // No offer: "nothing newer" when any road answered, though others failed.
  const failing = (reason) => () => Promise.reject(new Error(reason));
  for (const [name, roads] of [
    ['the bundle check failing, GitHub with no newer release', { plugin: { 'updater|check': failing('offline') }, invoke: { check_ota_ui_update: failing('The update service answered with an error (HTTP 500).'), check_github_app_update: null } }],
    ['the release check failing after no bundle', { plugin: { 'updater|check': null }, invoke: { check_ota_ui_update: null, check_github_app_update: failing('GitHub answered with an error (HTTP 500)') } }],
  ]) {
    it(`${name} is no offer`, async () => {
      const { fw } = framework(roads);
      assert.equal(await createAppUpdater(fw, { win: linux }).checkAppUpdate(), null);
    });
  }

  // No offer and no road that answered: the check failed, never "no update"; the reason is the
  // first road's, unless a later one was rate-limited, which tells the user what to do.
  for (const [name, roads, reason] of [
    ['every road failing', { plugin: { 'updater|check': failing('offline') }, invoke: { check_ota_ui_update: failing('x'), check_github_app_update: failing('y') } }, 'offline'],
    // The updater answers nothing without a key too: no check of its own.
    ['both services failing beside an updater with nothing', { plugin: { 'updater|check': null }, invoke: { check_ota_ui_update: failing('The update service answered with an error (HTTP 500).'), check_github_app_update: failing('y') } }, 'The update service answered with an error (HTTP 500).'],
    ['the bundle host failing, the release host rate-limited', { plugin: { 'updater|check': null }, invoke: { check_ota_ui_update: failing('Update server is temporarily unavailable.'), check_github_app_update: failing(RATE_LIMIT_TEXT) } }, RATE_LIMIT_TEXT],
    ['the updater rate-limited, the bundle host failing', { plugin: { 'updater|check': failing(RATE_LIMIT_TEXT) }, invoke: { check_ota_ui_update: failing('Update server is temporarily unavailable.'), check_github_app_update: failing('y') } }, RATE_LIMIT_TEXT],
  ]) {
    it(`${name} rejects`, async () => {
      const { fw } = framework(roads);
      await assert.rejects(createAppUpdater(fw, { win: linux }).checkAppUpdate(), (e) => e.message === reason);
    });
  }
});

describe('installAppUpdate', () => {
  it('an interface bundle: 50, install, 100, reload', async () => {
    const { fw, log } = framework({ invoke: { install_ota_ui_update: '0.108.0' } });
    const seen = [];
    let reloaded = 0;
    await createAppUpdater(fw, { win: linux, reload: () => reloaded++ }).installAppUpdate({ kind: 'ota_ui', version: '0.108.0' }, (p) => seen.push(p));
    assert.deepEqual(seen, [50, 100]);
    assert.equal(reloaded, 1);
    assert.deepEqual(log.map(([, what]) => what), ['install_ota_ui_update']);
  });

  it('the signed update reports progress capped at 99, then 100, and restarts', async () => {
    const { fw, log, emit } = framework({
      plugin: {
        'updater|download_and_install': () => {
          emit(UPDATER_PROGRESS_EVENT, { event: 'Started', contentLength: 1000 });
          emit(UPDATER_PROGRESS_EVENT, { event: 'Progress', chunkLength: 333 });
          emit(UPDATER_PROGRESS_EVENT, { event: 'Progress', chunkLength: 662 });
          emit(UPDATER_PROGRESS_EVENT, { event: 'Progress', chunkLength: 5 });
          emit(UPDATER_PROGRESS_EVENT, { event: 'Finished' });
          return null;
        },
        'process|restart': null,
      },
    });
    const seen = [];
    await createAppUpdater(fw, { win: linux }).installAppUpdate({ kind: 'binary_ota', version: '0.110.0' }, (p) => seen.push(p));
    assert.deepEqual(seen, [0, 33, 99, 99, 100]);
    assert.deepEqual(log.map(([, what]) => what), ['updater|download_and_install', 'process|restart']);
  });

  it('no restart on Windows, and a failed install fails without restarting', async () => {
    const windows = { navigator: { userAgent: 'Mozilla/5.0 (Windows NT 10.0)', platform: 'Win32' } };
    const ok = framework({ plugin: { 'updater|download_and_install': null } });
    await createAppUpdater(ok.fw, { win: windows }).installAppUpdate({ kind: 'binary_ota', version: '1' });
    assert.deepEqual(ok.log.map(([, what]) => what), ['updater|download_and_install']);
    const broken = framework({ plugin: { 'updater|download_and_install': () => Promise.reject(new Error('bad signature')) } });
    await assert.rejects(createAppUpdater(broken.fw, { win: linux }).installAppUpdate({ kind: 'binary_ota', version: '1' }), /bad signature/);
    assert.deepEqual(broken.log.map(([, what]) => what), ['updater|download_and_install']);
  });

  it('a GitHub release opens its package, or the release page without one', async () => {
    for (const [update, url] of [
      [{ downloadUrl: 'https://d/x.deb', releaseUrl: 'https://r' }, 'https://d/x.deb'],
      [{ downloadUrl: null, releaseUrl: 'https://r' }, 'https://r'],
    ]) {
      const { fw, log } = framework({ plugin: { 'opener|open_url': null } });
      await createAppUpdater(fw, { win: linux }).installAppUpdate({ kind: 'fallback', version: '1', update });
      assert.deepEqual(log[0][2], { url });
    }
  });
});
