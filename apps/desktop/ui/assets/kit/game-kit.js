// What the game screens share: the flavour table, the display name of an account, item
// look-ups and the Codex item cache, and the item hover card. The cards and badges are drawn
// through `render`; `useHoverCard` and `useItemHover` give a rendered element its card.
import { formatMoney } from '../shared.js';
import { SITE_FLAVORS, normalizeSiteFlavor, siteFlavor, battletagDisplayName } from '../bridge.js';
import { h, render, useEffect, useRef } from './h.js';

export const FLAVORS = SITE_FLAVORS;
export { formatMoney };
export { normalizeSiteFlavor as normalizeFlavor, siteFlavor as flavorInfo, battletagDisplayName as displayName };

const CLASS_COLORS = {
  warrior: '#c69b6d', paladin: '#f48cba', hunter: '#aad372', rogue: '#fff468', priest: '#ffffff', shaman: '#0070dd',
  mage: '#3fc7eb', warlock: '#8788ee', druid: '#ff7c0a', deathknight: '#c41e3a', monk: '#00ff98', demonhunter: '#a330c9',
  evoker: '#33937f',
};
// The class colour by class name, spaces ignored and any case; unknown classes show plain.
export const classColor = (name) => CLASS_COLORS[String(name ?? '').replace(/\s+/g, '').toLowerCase()] ?? '#e6e6e6';

export const QUALITY_COLORS = ['#9d9d9d', '#ffffff', '#1eff00', '#0070dd', '#a335ee', '#ff8000', '#e6cc80', '#00ccff'];
export const qualityColor = (quality) => QUALITY_COLORS[Math.min(7, Math.max(0, Number(quality) || 0))] ?? '#ffffff';

// The interface's Codex items, by flavour and item id.
const itemCache = new Map();
const cacheKey = (flavor, itemId) => `${normalizeSiteFlavor(flavor)}:${Number(itemId)}`;
export function cacheItem(flavor, item, { custom = false } = {}) {
  if (!item || !(Number(item.itemId ?? item.id) > 0)) return;
  itemCache.set(cacheKey(flavor, item.itemId ?? item.id), { ...item, custom });
}
export const cachedItem = (flavor, itemId) => itemCache.get(cacheKey(flavor, itemId)) ?? null;

// Items of a character or build that carry tooltip lines; forever's own items (id 50000 and
// above) are marked as custom.
export function cacheCarriedItems(flavor, equipment) {
  for (const item of Array.isArray(equipment) ? equipment : []) {
    if (!Array.isArray(item?.tooltipLines) || !item.tooltipLines.length) continue;
    cacheItem(flavor, item, { custom: normalizeSiteFlavor(flavor) === 'forever' && Number(item.itemId) >= 50000 });
  }
}

const ICON_BASE = 'https://wow.zamimg.com/images/wow/icons/medium/';
export function iconUrl(icon) {
  const text = String(icon ?? '').trim().toLowerCase();
  if (!text || /^\d+$/.test(text) || !/^[a-z0-9_\-]+$/.test(text)) return '';
  return `${ICON_BASE}${text}.jpg`;
}

// One read of a Codex item or spell per flavour and id for the life of the interface; a
// failed read is kept as none. An item the cache holds with its tooltip lines needs no read;
// one cached from a search row (name and icon only) is read once for the rest. `server`: the
// interface's server API.
const entryReads = new Map();
function readEntry(server, kind, flavor, id) {
  const key = `${kind}:${cacheKey(flavor, id)}`;
  const held = kind === 'item' ? cachedItem(flavor, id) : null;
  if (held && Array.isArray(held.tooltipLines) && held.tooltipLines.length) return Promise.resolve(held);
  if (!entryReads.has(key)) {
    const member = kind === 'item' ? 'getCodexItem' : 'getCodexSpell';
    const read = Promise.resolve()
      .then(() => server?.[member]?.(Number(id), normalizeSiteFlavor(flavor)))
      .then((reply) => {
        const entry = reply?.[kind] ?? reply ?? null;
        if (!entry || typeof entry !== 'object') return null;
        if (kind === 'item') cacheItem(flavor, { ...entry, itemId: entry.id ?? Number(id) });
        return entry;
      })
      .catch(() => null);
    entryReads.set(key, read);
  }
  return entryReads.get(key);
}
export const loadCodexItem = (server, flavor, id) => readEntry(server, 'item', flavor, id);
export const loadCodexSpell = (server, flavor, id) => readEntry(server, 'spell', flavor, id);

// The spell hover card: name, rank, then the tooltip lines, as text.
export function spellHoverCard(spell) {
  return h(
    'div',
    { class: 'cv-item-card', role: 'tooltip' },
    h('div', { class: 'cv-item-card-name', text: spell?.name || `Spell #${spell?.id ?? ''}`, style: 'color:#71d5ff' }),
    spell?.rank ? h('div', { class: 'cv-muted', text: String(spell.rank) }) : null,
    ...(Array.isArray(spell?.tooltipLines) ? spell.tooltipLines : []).map((line) => h('div', { text: String(line) })),
  );
}

// A hover card beside `anchor` while the pointer (or focus) rests on it: `load()` answers the
// card (a rendered tree), or null for none. `side` 'below' opens it under the anchor (above
// when the window has no room), 'beside' to its right (left when there is no room). The card
// goes when the pointer leaves, on a click, and when a redraw takes the anchor away. Answers
// the function that takes the card and its listeners off the anchor again.
export function attachHoverCard(anchor, load, { side = 'below' } = {}) {
  let card = null;
  let inside = false;
  const place = () => {
    const box = anchor.getBoundingClientRect();
    const width = card.offsetWidth || 280;
    const height = card.offsetHeight || 120;
    const roomX = globalThis.innerWidth ?? 1024;
    const roomY = globalThis.innerHeight ?? 768;
    let left;
    let top;
    if (side === 'beside') {
      left = box.right + 8 + width <= roomX ? box.right + 8 : Math.max(4, box.left - 8 - width);
      top = Math.max(4, Math.min(box.top, roomY - height - 4));
    } else {
      left = Math.max(4, Math.min(box.left, roomX - width - 8));
      top = box.bottom + height + 8 > roomY ? Math.max(4, box.top - height - 6) : box.bottom + 6;
    }
    card.style.left = `${left}px`;
    card.style.top = `${top}px`;
  };
  const observer = typeof MutationObserver === 'function' ? new MutationObserver(() => { if (!anchor.isConnected) hide(); }) : null;
  async function show() {
    inside = true;
    observer?.observe(document.body, { childList: true, subtree: true });
    let built = null;
    try {
      built = await load();
    } catch {
      built = null;
    }
    if (!inside || !built || !anchor.isConnected) return;
    clearHoverCards();
    card = document.createElement('div');
    card.className = 'cv-hover-card';
    document.body.append(card);
    render(built, card);
    place();
  }
  function hide() {
    inside = false;
    observer?.disconnect();
    const shown = card;
    card = null;
    if (shown) {
      shown.remove();
      try {
        render(null, shown);
      } catch {
        // the card is out of the page already
      }
    }
  }
  const events = [['mouseenter', show], ['focus', show], ['mouseleave', hide], ['blur', hide], ['click', hide]];
  for (const [type, fn] of events) anchor.addEventListener(type, fn);
  return () => {
    hide();
    for (const [type, fn] of events) anchor.removeEventListener(type, fn);
  };
}

// The hover card of a rendered element: put the answered ref on the anchor; `load()` as for
// `attachHoverCard` (the newest one given is called). `enabled: false` gives no card.
export function useHoverCard(load, { side = 'below', enabled = true } = {}) {
  const anchor = useRef(null);
  const latest = useRef(load);
  latest.current = load;
  useEffect(() => {
    if (!enabled || !anchor.current) return undefined;
    return attachHoverCard(anchor.current, () => latest.current(), { side });
  }, [enabled, side]);
  return anchor;
}

// Removes every hover card shown (a redraw can take a link away under the pointer).
export function clearHoverCards() {
  for (const shown of document.querySelectorAll?.('.cv-hover-card') ?? []) shown.remove();
}

// A faction badge: Alliance, Horde or another faction's name, as text.
export function factionBadge(faction) {
  const text = String(faction ?? '').trim();
  if (!text) return null;
  const side = /alliance/i.test(text) ? 'alliance' : /horde/i.test(text) ? 'horde' : 'neutral';
  return h('span', { class: `cv-badge cv-faction cv-faction-${side}`, text });
}

// The item hover card: the name in its quality colour, then the tooltip lines, as text.
export function itemHoverCard(item) {
  return h(
    'div',
    { class: 'cv-item-card', role: 'tooltip' },
    h('div', { class: 'cv-item-card-name', text: item?.name || `Item #${item?.itemId ?? ''}`, style: `color:${qualityColor(item?.quality)}` }),
    Number(item?.itemLevel) > 0 ? h('div', { class: 'cv-muted', text: `Item Level ${item.itemLevel}` }) : null,
    ...(Array.isArray(item?.tooltipLines) ? item.tooltipLines : []).map((line) => h('div', { text: String(line) })),
    item?.enchantText ? h('div', { class: 'cv-item-card-enchant', text: `✦ ${item.enchantText}` }) : null,
  );
}

// Only http(s) addresses open outside the program.
export const isWebLink = (url) => /^https?:\/\//i.test(String(url ?? ''));

// The item hover card: the card reads the Codex item cache; an item the cache lacks is loaded
// once through `load(id)` (a failure keeps the item's own lines).
async function itemCardOf({ flavor, item, load }) {
  let shown = cachedItem(flavor, item.itemId) ?? item;
  if (!(Array.isArray(shown.tooltipLines) && shown.tooltipLines.length) && load) {
    try {
      const loaded = await load(item.itemId);
      if (loaded && typeof loaded === 'object') {
        shown = { ...item, ...loaded, enchantText: item.enchantText };
        if (Array.isArray(loaded.tooltipLines) && loaded.tooltipLines.length) cacheItem(flavor, { ...loaded, itemId: item.itemId });
      }
    } catch {
      // the item's own lines stay
    }
  }
  return itemHoverCard({ ...shown, enchantText: item.enchantText ?? shown.enchantText });
}

// The item hover card beside `anchor`; answers the function that takes it off again.
export function attachItemHover(anchor, { flavor, item, load }) {
  return attachHoverCard(anchor, () => itemCardOf({ flavor, item, load }), { side: 'beside' });
}

// The item hover card of a rendered element (the answered ref goes on it); no card without
// an item.
export function useItemHover({ flavor, item, load }) {
  return useHoverCard(() => (item ? itemCardOf({ flavor, item, load }) : null), { side: 'beside', enabled: Boolean(item) });
}
