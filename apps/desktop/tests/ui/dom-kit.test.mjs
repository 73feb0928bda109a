// The shared widgets that keep their elements across redraws, and the element calls they are
// drawn with.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { fakeDocument } from './fake-dom.mjs';

const page = fakeDocument();
globalThis.document = page.document;
const preact = await import('../../ui/assets/kit/h.js');
const { TabRow } = await import('../../ui/assets/kit/parts.js');

const click = (node) => node.dispatchEvent({ type: 'click', preventDefault() {}, stopPropagation() {} });
const shown = (host) => [...host.children[0].children].map((b) => [b.getAttribute('data-tab'), b.getAttribute('aria-selected'), b.textContent]);

describe('tab row', () => {
  it('patches its buttons in place, so a click that spans a redraw lands', () => {
    const host = page.document.createElement('div');
    const picked = [];
    const tabs = (active, count, hot) => [
      { id: 'snapshots', label: 'Snapshots', count, active: active === 'snapshots' },
      { id: 'savedvars', label: 'SavedVariables', hot, active: active === 'savedvars' },
    ];
    const draw = (list, onPick) => preact.render(preact.h(TabRow, { tabs: list, onPick }), host);
    draw(tabs('snapshots', 0), (id) => picked.push(['first', id]));
    const [first, second] = host.children[0].children;
    assert.deepEqual(shown(host), [['snapshots', 'true', 'Snapshots0'], ['savedvars', 'false', 'SavedVariables']]);

    // the list refreshed between the press and the release
    draw(tabs('snapshots', 2, '2 bloated'), (id) => picked.push(['second', id]));
    assert.equal(host.children[0].children[0], first);
    assert.equal(host.children[0].children[1], second);
    assert.deepEqual(shown(host), [['snapshots', 'true', 'Snapshots2'], ['savedvars', 'false', 'SavedVariables2 bloated']]);
    assert.equal(second.children[1].className, 'cv-tab-count cv-hot');

    click(second);
    click(first); // the active tab picks nothing
    assert.deepEqual(picked, [['second', 'savedvars']]);

    draw(tabs('savedvars', 2), () => {});
    assert.deepEqual(shown(host), [['snapshots', 'false', 'Snapshots2'], ['savedvars', 'true', 'SavedVariables']]);
    assert.equal(second.className, 'cv-tab cv-active');
    preact.render(null, host);
  });
});

describe('the rendered element calls', () => {
  it('give an element its text as a child and a component its text as a prop', async () => {
    const { h: vh, render } = await import('../../ui/assets/kit/h.js');
    const { ConfirmDialog } = await import('../../ui/assets/kit/parts.js');
    const host = page.document.createElement('div');
    const answers = [];
    render(vh('div', {},
      vh('p', { class: 'x', text: 'plain', hidden: false, 'data-flag': true }, ' and more'),
      vh(ConfirmDialog, { text: 'Remove Gromthar?', confirmLabel: 'Remove', onAnswer: (yes) => answers.push(yes) })), host);
    const [p, dialog] = host.children[0].children;
    assert.equal(p.textContent, 'plain and more');
    assert.equal(p.getAttribute('data-flag'), '');
    assert.equal(dialog.textContent.includes('Remove Gromthar?'), true, 'the confirmation shows its question');
    render(null, host);
  });
});

const { copyPendingText } = await import('../../ui/assets/kit/dom-kit.js');

describe('copy of a text still being made', () => {
  // A clipboard with ClipboardItem whose write `outcome` answers (after reading the text).
  const clipboard = (outcome) => {
    const written = [];
    globalThis.ClipboardItem = class {
      constructor(items) {
        this.items = items;
      }
    };
    Object.defineProperty(globalThis, 'navigator', {
      configurable: true,
      value: {
        clipboard: {
          write: async ([item]) => {
            const blob = await item.items['text/plain'];
            written.push(await blob.text());
            return outcome();
          },
        },
      },
    });
    return written;
  };

  it('copies the text, tells a refused write in plain words, and a failed command as itself', async () => {
    const refused = () => {
      const error = new Error('The request is not allowed by the user agent or the platform in the current context.');
      error.name = 'NotAllowedError';
      throw error;
    };
    try {
      const written = clipboard(() => undefined);
      await copyPendingText(Promise.resolve('CV1:pack'));
      assert.deepEqual(written, ['CV1:pack']);
      clipboard(refused);
      await assert.rejects(copyPendingText(Promise.resolve('CV1:pack')), { message: 'Could not copy to the clipboard.' });
      clipboard(refused);
      await assert.rejects(copyPendingText(Promise.reject(new Error('The pack could not be encoded.'))), { message: 'The pack could not be encoded.' });
    } finally {
      delete globalThis.ClipboardItem;
      delete globalThis.navigator;
    }
  });
});
