// The members the screens use on the objects they are handed: the shell controller, the view
// context, the bridge's desktopApi and its server API. Each use found in the screens' sources
// must name a member that the real object has, so that a misspelt or missing member fails
// here instead of doing nothing on screen behind an optional call.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';
import { describe, it } from 'node:test';

import { fakeDocument, fakeWindow } from './fake-dom.mjs';
import { VIEWS, sources } from './view-sources.mjs';

const page = fakeDocument();
globalThis.document = page.document;
const { desktopApi, serverApi } = await import('../../ui/assets/bridge.js');
const { createShell } = await import('../../ui/assets/shell/controller.js');
const { renderShell } = await import('../../ui/assets/shell/dom.js');

// `shell.x`, `shell().x`, `ctx.shell.x`, `cur().shell.x`, `api().x`, `ctx.api?.x`, `server().x`,
// `ctx.x`, `ctx().x`, `cur().x` (the views' one name for the context behind a ref): the
// object's name, then the member. A member read with an explicit fallback (`ctx.fetch ??
// globalThis.fetch`, a hook for tests) is optional by design and left out.
const USE = /(?<![\w$])(shell|api|server|ctx|cur\(\))(?:\(\))?\??\.(?=([A-Za-z_$][\w$]*)(\s*\?\?)?)/g;

function usesIn(path) {
  const text = readFileSync(path, 'utf8');
  const uses = [];
  for (const match of text.matchAll(USE)) {
    if (match[3]) continue;
    const line = text.slice(0, match.index).split('\n').length;
    uses.push({ object: match[1] === 'cur()' ? 'ctx' : match[1], member: match[2], where: `${relative(VIEWS, path)}:${line}` });
  }
  return uses;
}

describe('members the screens use', () => {
  it('exist on the real shell, view context, desktopApi and server API', () => {
    const root = page.document.createElement('div');
    const shell = createShell({ api: desktopApi, server: serverApi });
    const frame = renderShell(root, { shell, api: desktopApi, server: serverApi, win: fakeWindow(page.document) });
    const ctx = frame.context();
    const objects = { shell, ctx, api: desktopApi, server: serverApi };
    try {
      const uses = sources(VIEWS).flatMap(usesIn);
      // The scan finds the screens' uses of each object (so a change of naming that hides
      // them from it fails too).
      for (const object of Object.keys(objects)) {
        assert.ok(uses.filter((use) => use.object === object).length >= 3, `uses of ${object} found`);
      }
      const missing = uses.filter((use) => !(use.member in objects[use.object])).map((use) => `${use.where} ${use.object}.${use.member}`);
      assert.deepEqual(missing, []);
    } finally {
      frame.destroy();
      shell.stop();
    }
  });

  it('the scan catches a member that is not there, through every way the screens reach the objects', () => {
    const cases = [
      ['cur().shell.openExternal?.(url)', 'shell', 'openExternal'],
      ['pushEscape: cur().shell.pushEscape,', 'shell', 'pushEscape'],
      ['api.openUrl?.(href)', 'api', 'openUrl'],
      ['ctx.api?.openLink(url)', 'api', 'openLink'],
      ['await server().fetchThing(id)', 'server', 'fetchThing'],
      ['deps.api().getThing(client)', 'api', 'getThing'],
      ['ctx().escapeStack', 'ctx', 'escapeStack'],
    ];
    const objects = { shell: createShell({ api: desktopApi, server: serverApi }), api: desktopApi, server: serverApi, ctx: { state: {}, shell: {}, api: {}, server: {}, pushEscape() {} } };
    for (const [text, object, member] of cases) {
      const found = [...text.matchAll(USE)].filter((m) => !m[3]).map((m) => ({ object: m[1] === 'cur()' ? 'ctx' : m[1], member: m[2] }));
      const wrong = found.filter((use) => !(use.member in objects[use.object]));
      assert.deepEqual(wrong, [{ object, member }], text);
    }
    assert.deepEqual([...'(ctx.fetch ?? globalThis.fetch)(url)'.matchAll(USE)].filter((m) => !m[3]), []);
  });
});
