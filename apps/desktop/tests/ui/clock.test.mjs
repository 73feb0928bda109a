// The thirty-second clock on a drawn frame: a tick redraws only the texts that show a time,
// and nothing when none is on screen. And the frame's redraws: in place, nothing changed
// where nothing is new.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { client, fakeApi, fakeTimers, settle } from './client-fixtures.mjs';
import { fakeDocument, fakeWindow } from './fake-dom.mjs';

const page = fakeDocument();
globalThis.document = page.document;
const { el: h } = await import('../../ui/assets/kit/el.js');
const { renderShell } = await import('../../ui/assets/shell/dom.js');
const { createShell } = await import('../../ui/assets/shell/controller.js');
const { liveTime, refreshTimes } = await import('../../ui/assets/live-time.js');
const { daysAgoText } = await import('../../ui/assets/shared.js');

const DAY = 86_400_000;

// The frame wired to its shell the way the built-in interface mounts it, without a client:
// the sidebar, the no-client card and the toast.
async function drawnShell() {
  const timers = fakeTimers();
  const { api } = fakeApi();
  const root = page.document.createElement('div');
  page.document.body.replaceChildren(root);
  let frame = null;
  let draws = 0;
  const shell = createShell({
    api,
    timers,
    now: timers.now,
    onChange: () => {
      draws++;
      frame.draw();
    },
    onClock: (nowMs) => refreshTimes(nowMs),
  });
  frame = renderShell(root, { shell, api, win: fakeWindow(page.document) });
  frame.draw();
  shell.startTimers();
  await shell.start();
  // The frame mounts the client picker once its module has loaded, which is real file
  // reading of unbounded time on a first load: waited for here, or the picker coming in on
  // a later tick would read as a redraw made by the tick.
  await import('../../ui/assets/views/addons/client-picker.js');
  await settle();
  return { shell, timers, root, frame, draws: () => draws };
}

describe('clock tick', () => {
  it('with no time shown, ticks change nothing in the page', async () => {
    const { shell, timers, draws } = await drawnShell();
    const drawn = draws();
    const clock = shell.state.clock;
    page.changes.length = 0;
    await timers.advance(4 * 30_000);
    assert.equal(shell.state.clock, clock + 120, 'the clock still follows the time');
    assert.deepEqual(page.changes, []);
    assert.equal(draws(), drawn);
    shell.stop();
  });

  it('with an age shown, a tick changes only that text, and only when it reads differently', async () => {
    const { shell, timers, root } = await drawnShell();
    // Two days and 23 h 59 min 20 s old: "2d ago" until the second tick.
    const updated = timers.now() - 3 * DAY + 40_000;
    const age = liveTime(h('span', { id: 'cv-age' }), (nowMs) => daysAgoText(Math.floor((nowMs - updated) / DAY)), timers.now());
    // A text that showed a time but left the page stays as it is.
    const gone = liveTime(h('span', { id: 'cv-gone' }), (nowMs) => String(nowMs), timers.now());
    const before = gone.textContent;
    root.append(age, gone);
    gone.remove();
    assert.equal(age.textContent, '2d ago');
    page.changes.length = 0;

    await timers.advance(30_000);
    assert.deepEqual(page.changes, []);
    await timers.advance(30_000);
    assert.deepEqual(page.changes, ['span#cv-age text']);
    assert.equal(age.textContent, '3d ago');
    assert.equal(gone.textContent, before);
    shell.stop();
  });

  it('redraws the frame when a cooldown turns ready on a tick, and only then', async () => {
    const start = Math.floor(fakeTimers().now() / 1000);
    const cooldowns = {
      companionInstalled: true,
      characters: [{ name: 'Thrall', account: 'ACC', key: 'Thrall-Realm', cooldowns: [{ name: 'Mooncloth', readyAt: start + 45 }] }],
    };
    const timers = fakeTimers();
    const { api } = fakeApi({
      discoverClients: () => [client('retail', 'Retail')],
      readTradeskillCooldowns: () => cooldowns,
      sendDesktopNotification: () => null,
    });
    let draws = 0;
    const shell = createShell({ api, timers, now: timers.now, onChange: () => draws++ });
    shell.startTimers();
    await shell.start();
    await settle();
    assert.ok(shell.state.cooldowns, 'the cooldowns were read');
    const drawn = draws;
    await timers.advance(30_000);
    assert.equal(draws, drawn, 'not ready yet: nothing to redraw');
    await timers.advance(30_000);
    assert.equal(draws, drawn + 1, 'the trade-skill badge counts one ready cooldown');
    await timers.advance(30_000);
    assert.equal(draws, drawn + 1);
    shell.stop();
  });
});

// Every element under `node` (itself first).
const walk = (node) => [node, ...node.children.flatMap(walk)];
const find = (root, test) => walk(root).find(test) ?? null;
const fire = (node, type, extra = {}) =>
  node.dispatchEvent({ type, target: node, currentTarget: node, preventDefault() {}, stopPropagation() {}, ...extra });
const tick = () => new Promise((r) => setTimeout(r));
const isHidden = (node) => node.hidden === true || node.hasAttribute('hidden');

describe('frame redraws', () => {
  it('a redraw with nothing new changes nothing in the page; a toast changes the toast alone', async () => {
    const { shell, root, frame } = await drawnShell();
    const settings = find(root, (n) => n.getAttribute('data-view') === 'settings' && n.className.startsWith('cv-nav-item'));
    assert.ok(settings, 'the sidebar has its Settings item');
    // The client picker in the sidebar is a module of its own that sets its fields on each
    // update; the frame's own elements are what is checked here.
    const frameChanges = () => page.changes.filter((change) => !/cv-picker|cv-flavor-dot/.test(change));
    page.changes.length = 0;
    frame.draw();
    assert.deepEqual(frameChanges(), []);

    page.changes.length = 0;
    shell.showStatus('Found 4 WoW installations');
    const toast = find(root, (n) => n.id === 'cv-toast');
    assert.equal(toast.textContent, 'Found 4 WoW installations×');
    assert.ok(frameChanges().length > 0 && frameChanges().every((change) => change.startsWith('div#cv-toast') || change.startsWith('span.cv-toast-text')),
      `only the toast changed (${frameChanges()})`);
    assert.equal(find(root, (n) => n.getAttribute('data-view') === 'settings' && n.className.startsWith('cv-nav-item')), settings,
      'the sidebar keeps its buttons');
    shell.stop();
  });

  it('the palette keeps its input and what is typed in it across redraws, and filters by it', async () => {
    const { shell, root, frame } = await drawnShell();
    frame.openPalette();
    const palette = find(root, (n) => n.id === 'cv-palette');
    assert.equal(isHidden(palette), false);
    const input = find(palette, (n) => n.className === 'cv-palette-input');
    input.value = 'se';
    fire(input, 'input');
    await tick();
    shell.showStatus('Redraw');
    await shell.reloadConfig();
    input.value = 'sett';
    fire(input, 'input');
    await tick();
    frame.draw();
    assert.equal(find(root, (n) => n.className === 'cv-palette-input'), input, 'the same input element');
    assert.equal(input.value, 'sett');
    const labels = () => walk(palette).filter((n) => n.className === 'cv-palette-label').map((n) => n.textContent);
    assert.deepEqual(labels(), ['Open Settings', 'Search Browse & Install for "sett"']);

    // Enter runs the selected entry and closes the palette; opened again, it starts empty.
    fire(input, 'keydown', { key: 'Enter' });
    await tick();
    assert.equal(shell.state.view, 'settings');
    assert.equal(isHidden(palette), true);
    frame.openPalette();
    assert.equal(find(root, (n) => n.className === 'cv-palette-input').value, '');
    frame.closePalette();
    shell.stop();
  });
});
