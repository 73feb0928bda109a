// The boot module: which interface mounts, and what a failed bundle leaves behind.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { BOOT_FAILED_MESSAGE, FAILED_BUNDLE_KEY, boot, ROLLBACK_MESSAGE } from '../../ui/assets/index.js';

// Reads the selectors the boot module asks for: a tag name and attribute tests with `=` or
// `~=` (a word of a blank-separated list), each optionally with the `i` flag (any letter case).
function matches(selector, element) {
  const whole = /^([a-z]+)((?:\[[^\]]*\])*)$/.exec(selector.trim());
  if (!whole) throw new Error(`the fake document cannot read ${selector}`);
  const tests = [...whole[2].matchAll(/\[\s*([a-z-]+)\s*(~?=)\s*"([^"]*)"\s*(i)?\s*\]/g)];
  if (tests.length !== (whole[2].match(/\[/g) ?? []).length) throw new Error(`the fake document cannot read ${selector}`);
  if (element.tag !== whole[1]) return false;
  return tests.every(([, name, op, value, flag]) => {
    if (typeof element[name] !== 'string') return false;
    const fold = (text) => (flag ? text.toLowerCase() : text);
    const actual = fold(element[name]);
    return op === '=' ? actual === fold(value) : actual.split(/\s+/).includes(fold(value));
  });
}

const BUILT_IN_LINKS = [{ tag: 'link', rel: 'stylesheet', href: '/assets/app-entry.css' }];

function fakeEnv({ bundle = null, getError = null, importFails = false, bundleMount = 'mounts', links: given } = {}) {
  const log = [];
  const links = [...(given ?? BUILT_IN_LINKS)];
  const head = [];
  const app = { id: 'app' };
  const win = {};
  const urls = new Map();
  let nextUrl = 0;
  const document = {
    getElementById: (id) => (id === 'app' ? app : null),
    querySelectorAll: (selector) =>
      links
        .filter((link) => matches(selector, link))
        .map((link) => ({ ...link, remove: () => links.splice(links.indexOf(link), 1) })),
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

  it('a bundle with style text removes every style sheet link, whatever its letter case or other words', async () => {
    const link = (rel, href) => ({ tag: 'link', rel, href });
    const { env, links } = fakeEnv({
      bundle: { version: '0.108.0', js: 'export {}', css: 'body{}' },
      links: [
        link('stylesheet', '/a.css'),
        link('StyleSheet', '/b.css'),
        link('alternate stylesheet', '/c.css'),
        link('STYLESHEET  preload', '/d.css'),
        link('icon', '/favicon.ico'),
        link('preload', '/e.css'),
        link('stylesheets', '/f.css'),
        { tag: 'meta', rel: 'stylesheet', href: '/g.css' },
      ],
    });
    await boot(env);
    assert.deepEqual(
      links.map((l) => l.href),
      ['/favicon.ico', '/e.css', '/f.css', '/g.css'],
    );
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

  it('a failed bundle leaves its version in storage, so the shell does not install it again', async () => {
    for (const failure of [{ importFails: true }, { bundleMount: 'throws' }]) {
      const { env } = fakeEnv({ bundle: { version: '0.108.1', js: 'x', css: '' }, ...failure });
      const stored = new Map();
      env.storage = { setItem: (k, v) => stored.set(k, v) };
      assert.equal(await boot(env), 'built-in');
      assert.deepEqual([...stored], [[FAILED_BUNDLE_KEY, '0.108.1']]);
    }
    const { env } = fakeEnv({ bundle: { version: '0.108.1', js: 'x', css: '' } });
    const stored = new Map();
    env.storage = { setItem: (k, v) => stored.set(k, v) };
    assert.equal(await boot(env), 'bundle');
    assert.equal(stored.size, 0);
  });

  it('a bundle that leaves no mount function is not a failure: nothing is cleared', async () => {
    const { env, log } = fakeEnv({ bundle: { version: '0.108.0', js: 'export {}', css: '' }, bundleMount: 'none' });
    assert.equal(await boot(env), 'built-in');
    assert.deepEqual(only(log, 'console.error'), []);
    assert.deepEqual(only(log, 'invoke'), [['invoke', 'get_active_ota_ui']]);
    assert.deepEqual(only(log, 'revokeObjectURL'), [['revokeObjectURL', 'blob:0']]);
  });
});

describe('boot in a page', () => {
  it('a boot that fails even for the built-in interface is logged, not left unhandled', async () => {
    const pageLog = [];
    const errors = [];
    const document = {
      getElementById: (id) => (id === 'app' ? { id } : null),
      querySelector: () => {
        throw new Error('no style sheets here');
      },
    };
    // A page without the desktop bridge: no bundle, and the built-in interface cannot load.
    globalThis.window = { document, console: { error: (...args) => pageLog.push(args) } };
    globalThis.document = document;
    const consoleError = console.error;
    console.error = (...args) => errors.push(args);
    try {
      await import('../../ui/assets/index.js?in-a-page');
      await new Promise((resolve) => setImmediate(resolve));
    } finally {
      console.error = consoleError;
      delete globalThis.window;
      delete globalThis.document;
    }
    assert.deepEqual(pageLog.map(([message]) => message), [ROLLBACK_MESSAGE]);
    assert.equal(errors.length, 1);
    assert.equal(errors[0][0], BOOT_FAILED_MESSAGE);
    assert.equal(errors[0][1].message, 'no style sheets here');
  });
});
