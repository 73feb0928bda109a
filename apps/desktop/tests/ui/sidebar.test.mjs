// The sidebar of the drawn frame: each navigation item's label and hover text.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { fakeApi, fakeTimers, settle } from './client-fixtures.mjs';
import { fakeDocument, fakeWindow, find } from './fake-dom.mjs';

const page = fakeDocument();
globalThis.document = page.document;
const { renderShell } = await import('../../ui/assets/shell/dom.js');
const { createShell } = await import('../../ui/assets/shell/controller.js');


describe('sidebar', () => {
  it('the Companion item names the suite in its tooltip; the other items carry none', async () => {
    const timers = fakeTimers();
    const { api } = fakeApi();
    const root = page.document.createElement('div');
    let frame = null;
    const shell = createShell({ api, timers, now: timers.now, onChange: () => frame?.draw() });
    frame = renderShell(root, { shell, api, win: fakeWindow(page.document) });
    await shell.start();
    await settle();
    const item = (view) => find(root, (node) => node._attrs?.get?.('data-view') === view && node._className?.includes('cv-nav-item'));
    assert.equal(
      item('companion').getAttribute('title'),
      'Corvanthe Companion in-game WoW addon suite: Codex Collector, Leveling Guide HUD, Character Telemetry & Tradeskill Cooldowns',
    );
    for (const view of ['installed', 'tradeskills', 'market', 'parses', 'guide', 'codex', 'armory', 'backups', 'settings']) {
      assert.ok(item(view), view);
      assert.equal(item(view).getAttribute('title'), null, view);
    }
    shell.stop();
  });
});
