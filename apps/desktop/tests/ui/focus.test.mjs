// The keyboard in the page's modal layers: a dialog of the kit takes the focus when it opens
// (its first field, else its primary button, else its footer's first button), Tab and
// Shift+Tab go round its controls, the page outside it is inert save the toast, and closing
// it (Escape, Cancel) gives the focus back to the control that opened it, or to the nearest
// place of it when it is gone. And an element that opens something on a click answers Enter
// and Space pressed on itself only.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { fakeDocument, find } from './fake-dom.mjs';

const page = fakeDocument();
globalThis.document = page.document;
const doc = page.document;
const { h, render } = await import('../../ui/assets/kit/h.js');
const { ConfirmDialog, Dialog } = await import('../../ui/assets/kit/parts.js');
const { createLayerStack } = await import('../../ui/assets/shell/layers.js');
const { nextStop, pressKeys, pressable } = await import('../../ui/assets/kit/focus.js');

const byId = (id) => find(doc.body, (node) => node._attrs?.get?.('id') === id);
const focused = () => doc.activeElement?._attrs?.get('id') ?? doc.activeElement?._tag;
// Shift+Tab as WebKitGTK gives it: the key "Unidentified" (ISO_Left_Tab), the code "Tab".
const tab = (stack, shiftKey = false) => {
  const event = { key: shiftKey ? 'Unidentified' : 'Tab', code: 'Tab', shiftKey, prevented: false, preventDefault() { this.prevented = true; } };
  const taken = stack.handleKey(event);
  return taken && event.prevented;
};
const button = (id, attributes = {}) => h('button', { type: 'button', id, text: id, ...attributes });

// A page like the frame: a sidebar, a view with a control of its own and its dialog, and the
// toast. `dialog(pushEscape)` draws the open dialog, or null.
function frame() {
  for (const child of [...doc.body.children]) child.remove();
  doc.activeElement = doc.body;
  const stack = createLayerStack(doc);
  const pushEscape = (close, node) => stack.push(close, node);
  const app = doc.createElement('div');
  doc.body.append(app);
  const draw = ({ dialog = null, menu = false } = {}) => render(
    h('div', { class: 'cv-frame' },
      h('nav', { id: 'sidebar' }, button('opener'), button('other')),
      h('main', {},
        h('div', { id: 'view' },
          button('behind'),
          h('div', { id: 'tools' }, button('tools-toggle'), menu ? h('div', { id: 'menu' }, button('menu-entry')) : null),
          dialog ? dialog(pushEscape) : null),
        h('div', { id: 'toast', 'data-over-layers': true }, button('toast-close')))),
    app);
  draw();
  return { stack, draw };
}

const footer = (...buttons) => buttons;

// The dialogs of the table: what they hold and where the focus lands.
const DIALOGS = [
  {
    name: 'a field first, past a code only to read',
    dialog: (onClose) => (pushEscape) => h(Dialog, { id: 'd', title: 'Share', onClose, pushEscape, footer: footer(button('close', { onclick: onClose }), button('import', { class: 'cv-button cv-primary' })) },
      h('textarea', { id: 'code', readonly: true }),
      h('input', { type: 'hidden', id: 'secret' }),
      h('textarea', { id: 'paste' })),
    first: 'paste',
    stops: ['(close)', 'code', 'paste', 'close', 'import'],
  },
  {
    name: 'no field: the primary button',
    dialog: (onClose) => (pushEscape) => h(Dialog, { id: 'd', title: 'Doctor', onClose, pushEscape, footer: footer(button('close', { onclick: onClose }), button('clean', { class: 'cv-button cv-primary' })) },
      h('p', { text: 'All clean!' })),
    first: 'clean',
    stops: ['(close)', 'close', 'clean'],
  },
  {
    name: 'a confirmation with no primary: its first footer button (Cancel), never the danger one',
    dialog: (onClose) => (pushEscape) => h(ConfirmDialog, { text: 'Delete it?', confirmLabel: 'Delete', onAnswer: onClose, pushEscape }),
    first: 'Cancel',
    stops: ['(close)', 'Cancel', 'Delete'],
  },
  {
    name: 'a disabled primary and a hidden part are passed over',
    dialog: (onClose) => (pushEscape) => h(Dialog, { id: 'd', title: 'Clone', closeButton: false, onClose, pushEscape, footer: footer(button('cancel', { onclick: onClose }), button('go', { class: 'cv-button cv-primary', disabled: true })) },
      h('div', { hidden: true }, h('input', { id: 'ghost' }))),
    first: 'cancel',
    stops: ['cancel'],
  },
];

const stopName = (node) => node._attrs.get('id') ?? (node._attrs.get('aria-label') === 'Close' ? '(close)' : node.textContent);

describe('a dialog holds the keyboard', () => {
  for (const row of DIALOGS) {
    it(`${row.name}: focus in, Tab round, the page inert, Escape and the close give the focus back`, () => {
      for (const how of ['escape', 'close']) {
        const { stack, draw } = frame();
        let open = true;
        const onClose = () => {
          open = false;
          draw();
        };
        byId('opener').focus();
        draw({ dialog: row.dialog(onClose) });
        const box = byId('d') ?? byId('cv-confirm');
        assert.equal(box.children[0].getAttribute('aria-modal'), 'true');
        assert.equal(stopName(doc.activeElement), row.first, 'the focus moved into the dialog');

        // Tab goes round the dialog's stops and never leaves it, both ways.
        const seen = [stopName(doc.activeElement)];
        for (let i = 0; i < row.stops.length; i += 1) {
          assert.ok(tab(stack), 'Tab is taken');
          seen.push(stopName(doc.activeElement));
        }
        const at = row.stops.indexOf(row.first);
        const forward = [...row.stops.slice(at), ...row.stops.slice(0, at), row.first];
        assert.deepEqual(seen, forward, 'Tab wraps from the last stop to the first');
        const back = [stopName(doc.activeElement)];
        for (let i = 0; i < row.stops.length; i += 1) {
          tab(stack, true);
          back.push(stopName(doc.activeElement));
        }
        assert.deepEqual(back, [...forward].reverse(), 'Shift+Tab wraps from the first stop to the last');

        // Everything outside the dialog is inert, save the toast.
        for (const id of ['sidebar', 'behind', 'tools']) assert.equal(byId(id).inert, true, `${id} is inert`);
        assert.notEqual(byId('toast').inert, true, 'the toast stays live');
        assert.notEqual(box.inert, true);
        // A focus that strays behind (a field focused by the page) is taken back in.
        byId('other').focus();
        assert.ok(box.contains(doc.activeElement), 'the focus is pulled back into the dialog');

        if (how === 'escape') assert.equal(stack.closeTop(), true);
        else {
          const close = find(box, (node) => node._tag === 'button' && ['close', 'cancel', 'Cancel'].includes(stopName(node)));
          close.dispatchEvent({ type: 'click' });
        }
        assert.equal(open, false, `${how} closed the dialog`);
        assert.equal(focused(), 'opener', `after ${how} the focus is back on the opener`);
        for (const id of ['sidebar', 'behind', 'tools']) assert.notEqual(byId(id).inert, true, `${id} is live again`);
        assert.equal(stack.size, 0);
      }
    });
  }

  it('opened from a menu entry that closed its menu, the focus goes back to the menu button', () => {
    const { stack, draw } = frame();
    draw({ menu: true });
    byId('menu-entry').focus();
    draw({ menu: false });
    doc.activeElement = doc.body; // the browser's focus fix-up once the entry left the page
    const onClose = () => draw();
    draw({ dialog: (pushEscape) => h(Dialog, { id: 'd', title: 'Doctor', onClose, pushEscape, footer: [button('close')] }, 'text') });
    assert.equal(focused(), 'close');
    stack.closeTop();
    assert.equal(focused(), 'tools-toggle');
  });

  it('a layer over a dialog gives the focus back into that dialog, which holds it again', () => {
    const { stack, draw } = frame();
    let second = false;
    const drawBoth = () => draw({
      dialog: (pushEscape) => [
        h(Dialog, { key: 'a', id: 'a', title: 'A', onClose: () => {}, pushEscape, footer: [button('open-b'), button('a-primary', { class: 'cv-primary' })] }, 'a'),
        second ? h(Dialog, { key: 'b', id: 'b', title: 'B', onClose: () => { second = false; drawBoth(); }, pushEscape, footer: [button('b-close')] }, 'b') : null,
      ],
    });
    byId('opener').focus();
    drawBoth();
    assert.equal(focused(), 'a-primary');
    byId('open-b').focus();
    second = true;
    drawBoth();
    assert.equal(focused(), 'b-close');
    assert.equal(byId('a').inert, true, 'the dialog below is inert under the one on top');
    stack.closeTop();
    assert.equal(focused(), 'open-b', 'back on the control of the first dialog that opened the second');
    assert.notEqual(byId('a').inert, true);
    assert.equal(byId('sidebar').inert, true, 'the page stays inert under the first dialog');
  });

  it('Tab wraps over the stops: a table of moves', () => {
    const cases = [
      [3, 0, false, 1], [3, 2, false, 0], [3, 0, true, 2], [3, 1, true, 0],
      [3, -1, false, 0], [3, -1, true, 2], [1, 0, false, 0], [1, 0, true, 0], [0, -1, false, -1],
    ];
    for (const [count, at, backward, want] of cases) assert.equal(nextStop(count, at, backward), want, `${count} stops, from ${at}, ${backward ? 'back' : 'on'}`);
  });
});

describe('an element that opens on a click answers the keyboard', () => {
  it('Enter and Space on itself press it; keys on a control inside it, or other keys, are left alone', () => {
    const row = { id: 'row' };
    const inner = { id: 'minus' };
    const cases = [
      ['Enter', row, 1, true],
      [' ', row, 1, true],
      ['Enter', inner, 0, false],
      [' ', inner, 0, false],
      ['a', row, 0, false],
      ['Escape', row, 0, false],
    ];
    for (const [key, target, presses, prevented] of cases) {
      let pressed = 0;
      const event = { key, target, currentTarget: row, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } };
      pressKeys(() => { pressed += 1; })(event);
      assert.equal(pressed, presses, `${JSON.stringify(key)} on ${target.id}`);
      assert.equal(event.defaultPrevented, prevented, `${JSON.stringify(key)} on ${target.id}: the default action ${prevented ? 'is' : 'is not'} taken`);
    }
    const props = pressable(() => {});
    assert.equal(props.tabindex, '0');
    assert.equal(props.role, 'button');
    assert.equal(pressable(() => {}, { role: null }).role, undefined, 'a table row keeps its own role');
  });
});
