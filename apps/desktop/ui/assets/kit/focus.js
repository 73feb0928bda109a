// Keyboard focus for the page's modal layers and for the elements that open something on a
// click: which controls of a dialog the Tab key walks, where the focus goes when a dialog
// opens and where it goes back to when it closes, and the key handling of a clickable
// element that is no button. Walks elements through `children` and their attributes only.

const NATURAL = new Set(['BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'SUMMARY']);
const FIELDS = new Set(['INPUT', 'SELECT', 'TEXTAREA']);
const NO_FIELD_TYPES = new Set(['hidden', 'button', 'submit', 'reset', 'image']);

const attribute = (node, name) => (typeof node.getAttribute === 'function' ? node.getAttribute(name) : null);
const has = (node, name) => typeof node.hasAttribute === 'function' && node.hasAttribute(name);

// Hidden as a whole (with what it holds): the `hidden` flag or `inert`.
function shut(node) {
  return node.hidden === true || has(node, 'hidden') || node.inert === true || has(node, 'inert');
}

// Laid out: an element drawn with no box (display: none, here or above) has no client rects.
function drawn(node) {
  return typeof node.getClientRects !== 'function' || node.getClientRects().length > 0;
}

function tabIndexOf(node) {
  const value = attribute(node, 'tabindex');
  return value === null || value === undefined || value === '' ? null : Number(value);
}

// Whether Tab stops at `node` (its own properties; `tabbables` leaves out what is shut).
export function isTabbable(node) {
  if (!node || node.nodeType !== 1 || node.disabled === true || has(node, 'disabled')) return false;
  const tag = node.tagName;
  const index = tabIndexOf(node);
  if (index !== null && index < 0) return false;
  if (tag === 'INPUT' && String(node.type ?? attribute(node, 'type') ?? '').toLowerCase() === 'hidden') return false;
  const natural = NATURAL.has(tag) || (tag === 'A' && has(node, 'href')) || attribute(node, 'contenteditable') === 'true';
  return (natural || index !== null) && drawn(node);
}

// The stops of Tab inside `root`, in document order (`root` itself left out).
export function tabbables(root) {
  const found = [];
  const walk = (node) => {
    for (const child of node?.children ?? []) {
      if (child.nodeType !== 1 || shut(child)) continue;
      if (isTabbable(child)) found.push(child);
      walk(child);
    }
  };
  if (root) walk(root);
  return found;
}

// A field the user types into or sets (not one only to read).
function isField(node) {
  if (!FIELDS.has(node.tagName) || node.readOnly === true || has(node, 'readonly')) return false;
  return !(node.tagName === 'INPUT' && NO_FIELD_TYPES.has(String(node.type ?? attribute(node, 'type') ?? 'text').toLowerCase()));
}

const hasClass = (node, name) => String(node.className ?? '').split(/\s+/).includes(name);
const inFooter = (node, root) => {
  for (let at = node.parentNode; at && at !== root; at = at.parentNode) if (hasClass(at, 'cv-dialog-footer')) return true;
  return false;
};

// Where the focus goes when `root` opens: its first field, else its primary button, else the
// first button of its footer, else its first stop; null when it has none.
export function initialFocus(root) {
  const stops = tabbables(root);
  return stops.find(isField)
    ?? stops.find((node) => hasClass(node, 'cv-primary'))
    ?? stops.find((node) => inFooter(node, root))
    ?? stops[0]
    ?? null;
}

// Whether a key event is Tab or Shift+Tab. WebKitGTK names the key of Shift+Tab (the
// keyboard's ISO_Left_Tab) "Unidentified"; its code is still "Tab".
export function isTabKey(event) {
  return event.key === 'Tab' || event.code === 'Tab';
}

// Index of the stop that Tab (or Shift+Tab, `backward`) moves to from the stop at `at` among
// `count` stops, wrapping at both ends; from outside the stops (`at` -1) Tab goes to the first
// and Shift+Tab to the last. -1 when there is no stop.
export function nextStop(count, at, backward) {
  if (count <= 0) return -1;
  if (at < 0 || at >= count) return backward ? count - 1 : 0;
  return (at + (backward ? count - 1 : 1)) % count;
}

// The element and its ancestors, nearest first: kept when it takes the focus, so that the
// place is found again once the element itself is gone (a menu entry that closed its menu).
export function trailOf(node) {
  const trail = [];
  for (let at = node; at && at.nodeType === 1; at = at.parentNode) trail.push(at);
  return trail;
}

const connected = (node) => node.isConnected !== false;

// The elements to give the focus back to, best first, from the trail of the element that had
// it: that element while it is still on the page, else the stops of its nearest ancestor on
// the page that has any (a closed menu's entry gives way to the menu's button).
export function returnTargets(trail) {
  if (!trail?.length) return [];
  const [own, ...above] = trail;
  if (connected(own)) return [own];
  for (const place of above) {
    if (!connected(place) || shut(place)) continue;
    if (place.tagName === 'BODY' || place.tagName === 'HTML') break;
    const stops = tabbables(place);
    if (stops.length) return stops;
  }
  return [];
}

// Focuses the first of `targets` that takes it; answers the one that did, or null.
export function focusFirst(targets, doc) {
  for (const target of targets) {
    if (!target || typeof target.focus !== 'function') continue;
    target.focus({ preventScroll: false });
    if (!doc || doc.activeElement === undefined || doc.activeElement === target) return target;
  }
  return null;
}

// What an element that opens something on a click, but is no button, needs to answer the
// keyboard as a button does: a Tab stop, a role and Enter or Space on it. Keys pressed on a
// control inside it (a row's own buttons) are that control's, and left alone.
export function pressKeys(onPress) {
  return (event) => {
    if (event.target !== event.currentTarget || event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    onPress(event);
  };
}
export function pressable(onPress, { role = 'button', label } = {}) {
  return { tabindex: '0', role: role ?? undefined, 'aria-label': label, onclick: onPress, onkeydown: pressKeys(onPress) };
}
