// The screens' element calls, drawn by Preact. `h(tag, attributes, ...children)` keeps the
// shape the screens are written in: `text` is the element's first child (text, never
// markup), `class` and `on…` handlers are passed as written, and false, null or undefined
// leave an attribute or a child out. A screen draws its whole state through `render`, so a
// redraw patches the page in place and whatever the user holds (typing, focus, caret,
// selection, scroll, a click between press and release) survives it.
import { Fragment, createRef, h as createElement, render } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';

export { Fragment, createRef, render, useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState };

export function h(tag, attributes, ...children) {
  // A component takes its props as they are (a `text` prop is its own to read).
  if (typeof tag === 'function') return createElement(tag, attributes, ...children);
  const props = {};
  const kids = [];
  if (attributes) {
    for (const name of Object.keys(attributes)) {
      const value = attributes[name];
      if (value === undefined || value === null) continue;
      if (name === 'text') {
        // An empty text is no child (an empty text node would be written again on each redraw).
        if (value !== false && value !== '') kids.push(String(value));
      } else if (value === true && name.includes('-')) {
        // data-… and aria-… flags, written as present
        props[name] = '';
      } else if (value === false && name.includes('-')) {
        continue;
      } else {
        props[name] = value;
      }
    }
  }
  for (const child of children) {
    if (child !== undefined && child !== null && child !== false && child !== true) kids.push(child);
  }
  return createElement(tag, props, ...kids);
}

// A view module's `mount(container, ctx)` for a component `View({ ctx })`: the first call
// draws it, `update(ctx)` draws it again with the shell's new state (in place), `unmount()`
// takes it out.
export function mountView(View) {
  return (container, firstCtx) => {
    // The shell's loading line is not part of the rendered tree: it goes first.
    container.replaceChildren();
    const draw = (ctx) => render(createElement(View, { ctx }), container);
    draw(firstCtx);
    return {
      update: draw,
      unmount: () => render(null, container),
    };
  };
}

// A view module's `mount(container, ctx)` for a screen kept as one object:
// `create(ctx, draw)` answers { view(), takeState(ctx), start?(), stop(), drawn?() }, and the
// screen calls `draw()` whenever its state changed. A redraw asked for while the page is being
// drawn (a read that starts from the drawing) follows right after it, a few passes at most;
// `drawn()` runs after each drawing.
export function mountScreen(create) {
  const Page = ({ screen }) => screen.view();
  return (container, firstCtx) => {
    let drawing = false;
    let again = false;
    let gone = false;
    let screen = null;
    const draw = () => {
      if (gone || !screen) return;
      if (drawing) {
        again = true;
        return;
      }
      drawing = true;
      try {
        for (let pass = 0; pass === 0 || (again && !gone && pass < 4); pass += 1) {
          again = false;
          render(createElement(Page, { screen }), container);
        }
      } finally {
        drawing = false;
      }
      screen.drawn?.();
    };
    // What the shell showed while the screen loaded goes: the page is drawn from scratch.
    container.replaceChildren();
    screen = create(firstCtx, draw);
    screen.start?.();
    draw();
    return {
      update(next) {
        screen.takeState(next);
        draw();
      },
      unmount() {
        gone = true;
        screen.stop();
        render(null, container);
      },
    };
  };
}

// Calls `listener` for `type` events of `target` (document, window) while mounted.
export function useListener(target, type, listener) {
  const latest = useRef(listener);
  latest.current = listener;
  useEffect(() => {
    if (!target) return undefined;
    const call = (event) => latest.current(event);
    target.addEventListener(type, call);
    return () => target.removeEventListener(type, call);
  }, [target, type]);
}

// A screen's own state kept across its redraws (a mutable record made once) and the call
// that draws it again after the record changed.
export function useRecord(make) {
  const record = useRef(null);
  if (record.current === null) record.current = make();
  return record.current;
}
export function useRedraw() {
  const [, bump] = useReducer((n) => n + 1, 0);
  return bump;
}

// A screen's state kept for the life of the page, beside the shell object `owner`: the
// shell draws a screen afresh on every tab switch, and what the user typed, chose and
// started (a search, its filters, an install or an Update All in flight) is found again.
// Answers [record, redraw]: `redraw` draws whichever instance of the screen is on the page
// now, and nothing while none is (work that ends meanwhile only changes the record).
const keptRecords = new WeakMap();
export function keptRecord(owner, name, make) {
  let records = keptRecords.get(owner);
  if (!records) keptRecords.set(owner, (records = new Map()));
  let entry = records.get(name);
  if (!entry) records.set(name, (entry = { record: make(), draw: () => {}, redraw: () => entry.draw() }));
  return entry;
}
export function useKept(owner, name, make) {
  const bump = useRedraw();
  const entry = keptRecord(owner, name, make);
  entry.draw = bump;
  useLayoutEffect(() => {
    entry.draw = bump;
    return () => {
      if (entry.draw === bump) entry.draw = () => {};
    };
  }, [entry]);
  return [entry.record, entry.redraw];
}
