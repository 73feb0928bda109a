// The shared widgets that keep their elements across redraws: the element-built tab row and
// the rendered one (the backups screen's).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { fakeDocument } from './fake-dom.mjs';

const page = fakeDocument();
globalThis.document = page.document;
const { drawTabRow, h } = await import('../../ui/assets/kit/dom-kit.js');
const preact = await import('../../ui/assets/kit/h.js');
const { TabRow } = await import('../../ui/assets/kit/parts.js');

const click = (node) => node.dispatchEvent({ type: 'click', preventDefault() {}, stopPropagation() {} });
const shown = (host) => [...host.children[0].children].map((b) => [b.getAttribute('data-tab'), b.getAttribute('aria-selected'), b.textContent]);

describe('tab row', () => {
  it('a redraw keeps the buttons, so a click that spans it still lands', () => {
    const host = h('div');
    const picked = [];
    const tabs = (active, count, hot) => [
      { id: 'a', label: 'Snapshots', count, active: active === 'a' },
      { id: 'b', label: 'SavedVariables', hot, active: active === 'b' },
    ];
    drawTabRow(host, tabs('a', 0), (id) => picked.push(['first', id]));
    const [first, second] = host.children[0].children;
    assert.deepEqual(shown(host), [['a', 'true', 'Snapshots0'], ['b', 'false', 'SavedVariables']]);

    // data arrives between the press and the release: counts and chips change in place
    drawTabRow(host, tabs('a', 2, '2 bloated'), (id) => picked.push(['second', id]));
    assert.equal(host.children[0].children[0], first);
    assert.equal(host.children[0].children[1], second);
    assert.deepEqual(shown(host), [['a', 'true', 'Snapshots2'], ['b', 'false', 'SavedVariables2 bloated']]);
    assert.equal(second.children[1].className, 'cv-tab-count cv-hot');

    click(second);
    click(first);  // the active tab picks nothing
    assert.deepEqual(picked, [['second', 'b']]);

    drawTabRow(host, tabs('b', 2), () => {});
    assert.deepEqual(shown(host), [['a', 'false', 'Snapshots2'], ['b', 'true', 'SavedVariables']]);
    assert.equal(second.className, 'cv-tab cv-active');

    // another set of tabs draws new buttons
    drawTabRow(host, [{ id: 'c', label: 'Other', active: true }], () => {});
    assert.notEqual(host.children[0].children[0], first);
    assert.deepEqual(shown(host), [['c', 'true', 'Other']]);
  });

  it('the rendered tab row patches its buttons in place, so a click that spans a redraw lands', () => {
    const host = h('div');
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

describe('TabRow', () => {
  it('patches the same buttons across redraws, so a click that spans one lands on the newest pick', async () => {
    const { TabRow } = await import('../../ui/assets/kit/parts.js');
    const { h: vnode, render } = await import('../../ui/assets/kit/h.js');
    const host = page.document.createElement('div');
    const picked = [];
    const tabs = (active, count) => [
      { id: 'installed', label: 'My Addons', count, active: active === 'installed' },
      { id: 'search', label: 'Browse & Install', active: active === 'search' },
      { id: 'packs', label: 'Addon Packs', active: active === 'packs' },
    ];
    const draw = (active, count, name) => render(vnode(TabRow, { tabs: tabs(active, count), onPick: (id) => picked.push([name, id]) }), host);
    const buttons = () => [...host.children[0].children];
    draw('installed', 44, 'first');
    const [mine, browse] = buttons();
    assert.deepEqual(buttons().map((b) => [b.getAttribute('data-tab'), b.getAttribute('aria-selected'), b.textContent]),
      [['installed', 'true', 'My Addons44'], ['search', 'false', 'Browse & Install'], ['packs', 'false', 'Addon Packs']]);

    // the rows arrive between the press and the release: the count changes in place
    draw('installed', 1234, 'second');
    assert.equal(buttons()[0], mine);
    assert.equal(buttons()[1], browse);
    assert.equal(mine.textContent, `My Addons${(1234).toLocaleString()}`);
    click(browse);
    click(mine); // the active tab picks nothing
    assert.deepEqual(picked, [['second', 'search']]);

    draw('search', 1234, 'third');
    assert.equal(buttons()[1], browse);
    assert.deepEqual([mine.className, browse.className], ['cv-tab', 'cv-tab cv-active']);
    render(null, host);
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
