// The thirty-second clock on a drawn frame: a tick redraws only the texts that show a time,
// and nothing when none is on screen.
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
  return { shell, timers, root, draws: () => draws };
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
