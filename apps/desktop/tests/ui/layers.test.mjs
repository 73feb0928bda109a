// One order of the page's modal layers: the palette, the shell's account dialog and the
// views' dialogs. A layer opened later is drawn above the ones before it and takes the first
// Escape, whichever of the shell or a view opened it.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { fakeApi, fakeTimers, settle } from './client-fixtures.mjs';
import { fakeDocument, fakeWindow, find } from './fake-dom.mjs';

const page = fakeDocument();
globalThis.document = page.document;
const { renderShell } = await import('../../ui/assets/shell/dom.js');
const { createShell } = await import('../../ui/assets/shell/controller.js');
const { createLayerStack } = await import('../../ui/assets/shell/layers.js');

const z = (node) => Number(node.style.zIndex);

async function frameWithShell() {
  const timers = fakeTimers();
  const { api } = fakeApi({ getCorvantheAuthStatus: () => ({ loggedIn: false }) });
  const win = fakeWindow(page.document);
  const keys = [];
  const listen = win.addEventListener;
  win.addEventListener = (type, fn) => {
    if (type === 'keydown') keys.push(fn);
    listen(type, fn);
  };
  const root = page.document.createElement('div');
  let frame = null;
  const shell = createShell({ api, timers, now: timers.now, onChange: () => frame?.draw() });
  frame = renderShell(root, { shell, api, win });
  await shell.start();
  await settle();
  const escape = () => keys.forEach((fn) => fn({ key: 'Escape', preventDefault() {} }));
  return { shell, frame, root, escape };
}

describe('modal layers', () => {
  it('the account dialog opened from a view dialog is drawn above it and closes first on Escape', async () => {
    const { shell, frame, root, escape } = await frameWithShell();
    const packs = page.document.createElement('div');
    let packsOpen = true;
    const removePacks = frame.context().pushEscape(() => {
      packsOpen = false;
      removePacks();
    }, packs);
    shell.requestSignIn(null);
    await settle();
    const account = find(root, (node) => node._attrs?.get?.('id') === 'cv-account-dialog');
    assert.equal(shell.state.accountOpen, true);
    assert.ok(z(account) > z(packs), `account ${z(account)} above packs ${z(packs)}`);
    escape();
    assert.equal(shell.state.accountOpen, false, 'the newest layer closes first');
    assert.equal(packsOpen, true);
    escape();
    assert.equal(packsOpen, false);
    frame.destroy();
    shell.stop();
  });

  it('the palette opened over a dialog is drawn above it and takes the first Escape', async () => {
    const { shell, frame, root, escape } = await frameWithShell();
    const dialog = page.document.createElement('div');
    let open = true;
    frame.context().pushEscape(() => { open = false; }, dialog);
    frame.openPalette();
    const palette = find(root, (node) => node._attrs?.get?.('id') === 'cv-palette');
    assert.ok(z(palette) > z(dialog));
    escape();
    assert.ok(palette.hidden === true || palette.hasAttribute('hidden'), 'the palette closed');
    assert.equal(open, true);
    escape();
    assert.equal(open, false);
    frame.destroy();
    shell.stop();
  });

  it('the stack: later layers above earlier ones, a removal closes the gap, Escape takes the newest', () => {
    const stack = createLayerStack();
    const closed = [];
    const node = () => ({ style: {} });
    const [a, b, c] = [node(), node(), node()];
    stack.push(() => closed.push('a'), a);
    const removeB = stack.push(() => closed.push('b'), b);
    stack.push(() => closed.push('c'), c);
    assert.ok(z(a) < z(b) && z(b) < z(c));
    removeB();
    assert.ok(z(a) < z(c));
    assert.equal(stack.size, 2);
    assert.equal(stack.closeTop(), true);
    assert.equal(stack.closeTop(), true);
    assert.equal(stack.closeTop(), false);
    assert.deepEqual(closed, ['c', 'a']);
  });
});
