// The boot module: which interface mounts, and what a failed bundle leaves behind.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { boot, ROLLBACK_MESSAGE } from '../../ui/assets/index.js';

function fakeEnv({ bundle = null, getError = null, importFails = false, bundleMount = 'mounts' } = {}) {
  const log = [];
  const links = [{ rel: 'stylesheet', href: '/assets/app-entry.css' }];
  const head = [];
  const app = { id: 'app' };
  const win = {};
  const urls = new Map();
  let nextUrl = 0;
  const document = {
    getElementById: (id) => (id === 'app' ? app : null),
    querySelectorAll: () => links.map((link) => ({ ...link, remove: () => links.splice(links.indexOf(link), 1) })),
    createElement: (tag) => ({ tag, dataset: {}, textContent: '' }),
    head: { appendChild: (node) => head.push(node) },
  };
  const env = {
    window: win,
    document,
    console: { error: (...args) => log.push(['console.error', ...args]) },
    URL: {
      createObjectURL: (blob) => {
        const url = `blob:${nextUrl++}`;
        urls.set(url, blob);
        log.push(['createObjectURL', url]);
        return url;
      },
      revokeObjectURL: (url) => log.push(['revokeObjectURL', url]),
    },
    Blob: class {
      constructor(parts, options) {
        this.parts = parts;
        this.type = options.type;
      }
    },
    invoke: async (command) => {
      log.push(['invoke', command]);
      if (command === 'get_active_ota_ui') {
        if (getError) throw getError;
        return bundle;
      }
      if (command === 'clear_ota_ui') throw 'clearing failed';
      return null;
    },
    importModule: async (url) => {
      log.push(['import', url, urls.get(url).type]);
      if (importFails) throw new Error('SyntaxError in bundle');
      if (bundleMount === 'mounts') win.__CORVANTHE_MOUNT__ = (root) => log.push(['bundle mount', root.id]);
      if (bundleMount === 'throws')
        win.__CORVANTHE_MOUNT__ = () => {
          throw new Error('mount failed');
        };
    },
    loadBuiltIn: async () => (root) => log.push(['built-in mount', root.id]),
  };
  return { env, log, links, head };
}

const only = (log, kind) => log.filter(([k]) => k === kind);

describe('boot', () => {
  it('mounts the built-in interface when no bundle is installed, leaving the style links', async () => {
    const { env, log, links } = fakeEnv();
    assert.equal(await boot(env), 'built-in');
    assert.deepEqual(only(log, 'built-in mount'), [['built-in mount', 'app']]);
    assert.equal(links.length, 1);
    assert.deepEqual(only(log, 'console.error'), []);
  });

  it('treats a program without bundle support as no bundle', async () => {
    const { env, log } = fakeEnv({ getError: 'Command get_active_ota_ui not found' });
    assert.equal(await boot(env), 'built-in');
    assert.deepEqual(only(log, 'console.error'), []);
    assert.deepEqual(only(log, 'invoke'), [['invoke', 'get_active_ota_ui']]);
  });

  it('mounts a bundle without style text and keeps the built-in style links', async () => {
    const { env, log, links, head } = fakeEnv({ bundle: { version: '0.108.0', js: 'export {}', css: '' } });
    assert.equal(await boot(env), 'bundle');
    assert.deepEqual(only(log, 'bundle mount'), [['bundle mount', 'app']]);
    assert.deepEqual(only(log, 'built-in mount'), []);
    assert.equal(links.length, 1);
    assert.equal(head.length, 0);
    assert.deepEqual(only(log, 'import'), [['import', 'blob:0', 'text/javascript']]);
    assert.deepEqual(only(log, 'revokeObjectURL'), [['revokeObjectURL', 'blob:0']]);
  });

  it('a bundle with style text replaces the style links with its own style element', async () => {
    const { env, links, head } = fakeEnv({ bundle: { version: '0.108.0', js: 'export {}', css: 'body{}' } });
    await boot(env);
    assert.equal(links.length, 0);
    assert.deepEqual(head.map((n) => [n.tag, n.textContent, n.dataset.cvOta]), [['style', 'body{}', '0.108.0']]);
  });

  it('a bundle that throws on import rolls back once: message, clear, built-in, URL revoked', async () => {
    const { env, log } = fakeEnv({ bundle: { version: '0.108.0', js: 'oops', css: '' }, importFails: true });
    assert.equal(await boot(env), 'built-in');
    const errors = only(log, 'console.error');
    assert.equal(errors.length, 1);
    assert.equal(errors[0][1], ROLLBACK_MESSAGE);
    assert.deepEqual(only(log, 'invoke'), [['invoke', 'get_active_ota_ui'], ['invoke', 'clear_ota_ui']]);
    assert.deepEqual(only(log, 'revokeObjectURL'), [['revokeObjectURL', 'blob:0']]);
    assert.deepEqual(only(log, 'built-in mount'), [['built-in mount', 'app']]);
  });

  it('a bundle whose mount throws keeps its style element while the built-in interface mounts', async () => {
    const { env, log, head } = fakeEnv({
      bundle: { version: '0.108.0', js: 'export {}', css: 'body{}' },
      bundleMount: 'throws',
    });
    assert.equal(await boot(env), 'built-in');
    assert.equal(head.length, 1);
    assert.deepEqual(only(log, 'invoke').at(-1), ['invoke', 'clear_ota_ui']);
    assert.deepEqual(only(log, 'built-in mount'), [['built-in mount', 'app']]);
  });

  it('a bundle that leaves no mount function is not a failure: nothing is cleared', async () => {
    const { env, log } = fakeEnv({ bundle: { version: '0.108.0', js: 'export {}', css: '' }, bundleMount: 'none' });
    assert.equal(await boot(env), 'built-in');
    assert.deepEqual(only(log, 'console.error'), []);
    assert.deepEqual(only(log, 'invoke'), [['invoke', 'get_active_ota_ui']]);
    assert.deepEqual(only(log, 'revokeObjectURL'), [['revokeObjectURL', 'blob:0']]);
  });
});
