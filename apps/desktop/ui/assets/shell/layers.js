// The open modal layers of the page, oldest first: the palette, the shell's account dialog
// and every dialog a view opens share this one order. A layer opened later is drawn above
// the ones before it (its backdrop's z-index follows its place) and takes the first Escape.
//
// With the page's document, the stack also holds the keyboard to the top layer: the focus
// moves into a layer when it opens, Tab and Shift+Tab go round its controls, the page
// outside it is inert while it is open (save what is marked `data-over-layers`, the toast),
// and the focus goes back to the control that opened it when it closes.
import { focusFirst, initialFocus, isTabKey, nextStop, returnTargets, tabbables, trailOf } from '../kit/focus.js';

// The z-index of the oldest layer; each later one is drawn one above. Below the toast, which
// stays readable above every dialog (app-entry.css).
export const LAYER_BASE_Z = 20;

const isElement = (node) => Boolean(node) && node.nodeType === 1;

export function createLayerStack(doc = null) {
  const layers = [];
  const top = () => layers[layers.length - 1] ?? null;
  const within = (layer, node) => Boolean(layer && isElement(layer.node) && node && layer.node.contains(node));

  // ---- the page outside the top layer, made inert ----
  const marked = new Set();
  let watcher = null;
  const live = () => (doc && typeof doc.querySelectorAll === 'function' ? [...doc.querySelectorAll('[data-over-layers]')] : []);
  function shutOutside() {
    const layer = top();
    const keep = layer && isElement(layer.node) && doc?.body ? [layer.node, ...live()] : [];
    const now = new Set();
    const containers = [];
    const walk = (container) => {
      containers.push(container);
      for (const child of container.children ?? []) {
        if (keep.includes(child)) continue;
        if (keep.some((node) => child.contains(node))) walk(child);
        else now.add(child);
      }
    };
    if (keep.length && doc.body.contains(layer.node)) walk(doc.body);
    for (const node of marked) if (!now.has(node)) node.inert = false;
    for (const node of now) if (!marked.has(node) && !node.inert) node.inert = true;
    marked.clear();
    for (const node of now) if (node.inert) marked.add(node);
    // A child added beside the way to the layer (a banner, a new section) is shut as well.
    watcher?.disconnect();
    if (containers.length && typeof MutationObserver === 'function') {
      watcher ??= new MutationObserver(() => shutOutside());
      for (const container of containers) watcher.observe(container, { childList: true });
    }
  }

  const restack = () => {
    layers.forEach((layer, at) => {
      if (layer.node?.style) layer.node.style.zIndex = String(LAYER_BASE_Z + at);
    });
    if (doc) shutOutside();
  };

  // ---- the focus ----
  let lastTrail = [];
  // What opens a layer: the focused element, or the one that was focused last when it has
  // left the page meanwhile (a menu entry whose menu closed on the click).
  function openerTrail() {
    const active = doc?.activeElement;
    if (isElement(active) && active !== doc.body) return trailOf(active);
    return lastTrail.length && lastTrail[0].isConnected === false ? lastTrail : [];
  }
  function focusInto(layer) {
    if (!doc || !isElement(layer.node) || layer !== top()) return false;
    if (within(layer, doc.activeElement)) return true;
    const target = (layer.lastInside?.isConnected && layer.node.contains(layer.lastInside) ? layer.lastInside : null) ?? initialFocus(layer.node);
    return Boolean(target && focusFirst([target], doc));
  }
  // The focus goes back where it was when the layer opened: to the control that opened it
  // (or, when that is gone, to the nearest place of it still on the page), inside the layer
  // now on top when there is one, unless the focus is in that layer already.
  function giveBack(layer) {
    if (!doc) return;
    const active = doc.activeElement;
    const above = top();
    if (above && within(above, active)) return;
    const stray = !isElement(active) || active === doc.body || active.isConnected === false || within(layer, active);
    if (!stray && !above) return;
    const back = returnTargets(layer.opener).filter((node) => !above || within(above, node));
    if (!focusFirst(back, doc) && above) focusInto(above);
  }

  // The layer's content may arrive after it opened (a module still loading): the focus goes
  // in once it has a control to take it.
  function focusWhenReady(layer) {
    if (focusInto(layer) || typeof MutationObserver !== 'function') return;
    layer.waiting = new MutationObserver(() => {
      if (layer !== top()) return;
      if (focusInto(layer)) {
        layer.waiting.disconnect();
        layer.waiting = null;
      }
    });
    layer.waiting.observe(layer.node, { childList: true, subtree: true, attributes: true });
  }
  const forget = (layer) => {
    layer.waiting?.disconnect();
    layer.waiting = null;
  };

  if (doc && typeof doc.addEventListener === 'function') {
    doc.addEventListener('focusin', (event) => {
      const target = event.target;
      if (!isElement(target)) return;
      const layer = top();
      if (layer && isElement(layer.node) && !within(layer, target) && !live().some((node) => node.contains(target))) {
        // Nothing outside the top layer takes the focus while it is open.
        focusInto(layer);
        return;
      }
      if (layer && within(layer, target)) layer.lastInside = target;
      lastTrail = trailOf(target);
    });
  }

  return {
    // Puts a layer on top: `close()` closes it, `node` (optional) is its backdrop element,
    // whose z-index follows the layer's place and which holds the focus while it is on top.
    // Answers the layer's removal.
    push(close, node = null) {
      const layer = { close, node, opener: openerTrail(), lastInside: null, waiting: null };
      layers.push(layer);
      restack();
      if (doc && isElement(node)) focusWhenReady(layer);
      return () => {
        const at = layers.indexOf(layer);
        if (at < 0) return;
        layers.splice(at, 1);
        forget(layer);
        restack();
        giveBack(layer);
      };
    },
    // Escape: takes the newest layer off and closes it; answers whether there was one.
    closeTop() {
      const layer = layers.pop();
      if (!layer) return false;
      forget(layer);
      restack();
      layer.close();
      giveBack(layer);
      return true;
    },
    // Tab and Shift+Tab while a layer is open go round the top layer's controls; answers
    // whether the key was taken.
    handleKey(event) {
      const layer = top();
      if (!isTabKey(event) || !doc || !layer || !isElement(layer.node) || event.altKey || event.ctrlKey || event.metaKey) return false;
      const stops = tabbables(layer.node);
      event.preventDefault();
      const at = nextStop(stops.length, stops.indexOf(doc.activeElement), event.shiftKey);
      if (at >= 0) focusFirst([stops[at]], doc);
      return true;
    },
    get size() {
      return layers.length;
    },
  };
}
