// The armory screen: the directory of synced characters, one character, a shared build and
// the gear & talent planner that publishes a public build link. The rules live in
// armory-logic.js; service texts are shown only as text. The page is drawn through `render`
// from the screen's own state (`local`) and the shell's, so a redraw patches it in place.
import { PRODUCT_WEB_ORIGIN, answerJson, failureSentence, isDesktop, isServiceFailure, serverBase, serviceOutcome } from '../../bridge.js';
import { copyText } from '../../kit/dom-kit.js';
import { pressKeys, pressable } from '../../kit/focus.js';
import { createRef, h, mountScreen } from '../../kit/h.js';
import { Loading, Picture, ReadFailed, Segmented } from '../../kit/parts.js';
import { cacheCarriedItems, cachedItem, cacheItem, classColor, displayName, flavorInfo, FLAVORS, iconUrl, isWebLink, itemHoverCard, normalizeFlavor, qualityColor, useItemHover } from '../../kit/game-kit.js';
import * as A from './armory-logic.js';
import { CLASS_PRESETS, LEGACY_PRESETS } from './armory-talents.js';

const SEARCH_DELAY_MS = 140;
const PICKER_DELAY_MS = 160;
const NOTICE_MS = 2800;
const COPIED_MS = 2200;
const STRING_COPIED_MS = 1800;
const SOURCE_LOOKUPS = 16;
const LEGACY_ACCENT = '#e0b341';
const POWER_COLORS = { Rage: '#c92a2a', Energy: '#c9a227', Mana: '#2f5fc9', 'Runic Power': '#1c9fbf' };

// A portrait: the avatar when it is a web address, else the class icon, else the initials.
function portrait(holder, size = 40) {
  const initials = String(holder?.name ?? holder?.className ?? '?').trim().slice(0, 2) || '?';
  const fallback = h('span', { class: 'cv-armory-initials', text: initials, style: `color:${classColor(holder?.className)};font-size:${Math.max(9, Math.round(size * 0.34))}px` });
  const avatar = isWebLink(holder?.avatarUrl) && /^https:/i.test(holder.avatarUrl) ? holder.avatarUrl : '';
  const classIcon = iconUrl(A.classIconName(holder?.className));
  const sources = [avatar, classIcon].filter(Boolean);
  const shown = sources.reduceRight((later, url) => h(Picture, { key: url, url, width: size, height: size, fallback: later }), fallback);
  return h('span', { class: 'cv-armory-portrait', style: `width:${size}px;height:${size}px;border-color:${classColor(holder?.className)}` }, shown);
}

// A chain-link mark drawn as SVG (no emoji font needed), in the text colour.
const linkIcon = () => h('svg', {
  class: 'cv-armory-link-icon', viewBox: '0 0 24 24', width: '15', height: '15', fill: 'none', stroke: 'currentColor',
  'stroke-width': '2.2', 'stroke-linecap': 'round', 'aria-hidden': 'true',
},
h('rect', { x: '2.5', y: '8.5', width: '11', height: '7', rx: '3.5', transform: 'rotate(-45 8 12)' }),
h('rect', { x: '10.5', y: '8.5', width: '11', height: '7', rx: '3.5', transform: 'rotate(-45 16 12)' }));

const freshTalentView = () => ({ preview: null, scrub: null, compare: null, inspect: null, everyPoint: false, copied: false });

// The screen's own state and what draws it; `draw()` draws the page again (at once, or just
// after a drawing in progress).
function createArmory(firstCtx, draw) {
  let ctx = firstCtx;
  const local = {
    routeKey: '',
    query: '',
    className: '',
    results: [],
    searching: false,
    searchToken: 0,
    searchTimer: null,
    loaded: null,
    loading: false,
    error: '',
    loadFailure: null,
    tab: 'gear',
    notice: '',
    noticeTimer: null,
    planner: null,
    publishing: false,
    publishError: '',
    publicLink: '',
    treeTab: { class: null, legacy: null },
    talentView: { class: freshTalentView(), legacy: freshTalentView() },
    layout: 'cards',
    // The picker's backdrop (a layer of the shell's stack while open) and its search field,
    // focused when the picker opens; the save error, shown when set.
    pickerBackdrop: createRef(),
    pickerField: createRef(),
    publishErrorBox: createRef(),
    // Whether the last press on a talent was a touch.
    touch: false,
  };

  const route = () => ctx.state.armoryRoute ?? { page: 'hub' };
  // The armory's own flavour, else the selected game client's, else forever.
  const flavor = () => normalizeFlavor(route().flavor ?? ctx.shell.selectedClient()?.flavor ?? 'forever');
  const label = () => flavorInfo(flavor()).shortLabel;
  // A mode change keeps the flavour unless it names another (the planner's release field).
  const go = (next, nextFlavor = flavor()) => ctx.shell.setArmoryRoute(next, normalizeFlavor(nextFlavor));
  const signedIn = () => Boolean(ctx.state.auth?.loggedIn);
  const origin = () => (isDesktop(globalThis.window) ? PRODUCT_WEB_ORIGIN : (globalThis.location?.origin ?? PRODUCT_WEB_ORIGIN));
  const button = (text, onclick, { primary = false, id, disabled = false, title, cls = '' } = {}) =>
    h('button', { type: 'button', class: `cv-button${primary ? ' cv-primary' : ''}${cls ? ` ${cls}` : ''}`, id, text, title, disabled, onclick });
  // One look per kind of control: actions are buttons (the main one gold), a filter or a
  // choice among several (class, order view) is a row of chips, a two-way toggle (layout) is
  // segmented, and the pages of a screen are tabs.
  const pill = (text, onclick, { active = false, id, title } = {}) =>
    h('button', { type: 'button', class: `cv-button cv-armory-pill${active ? ' cv-active' : ''}`, id, title, text, onclick, 'aria-pressed': active ? 'true' : 'false' });
  const tab = (text, badge, onclick, { active = false, id } = {}) =>
    h('button', { type: 'button', role: 'tab', class: `cv-tab cv-armory-tab${active ? ' cv-active' : ''}`, id, 'aria-selected': active ? 'true' : 'false', onclick },
      h('span', { class: 'cv-armory-tab-label', text }),
      badge ? h('span', { class: 'cv-armory-tab-sep', text: ' · ' }) : null,
      badge ? h('span', { class: 'cv-armory-tab-badge', text: badge }) : null);
  const tabRow = (...tabs) => h('div', { class: 'cv-tabs cv-armory-tabs', role: 'tablist' }, ...tabs);
  // An action with a mark before its text; a narrow window shows the mark alone (the text
  // stays its tooltip and name).
  const markedButton = (mark, text, onclick, { primary = false, id, disabled = false } = {}) =>
    h('button', { type: 'button', class: `cv-button cv-armory-marked${primary ? ' cv-primary' : ''}`, id, title: text, 'aria-label': text, disabled, onclick },
      mark, h('span', { class: 'cv-armory-action-text', text }));
  const glyph = (text) => h('span', { class: 'cv-armory-glyph', 'aria-hidden': 'true', text });

  // Every action the user starts clears the error an earlier one left in the toast.
  const begin = () => ctx.shell.beginAction();
  function notice(text, ms = NOTICE_MS) {
    local.notice = text;
    if (local.noticeTimer) clearTimeout(local.noticeTimer);
    local.noticeTimer = setTimeout(() => {
      local.notice = '';
      local.noticeTimer = null;
      draw();
    }, ms);
    draw();
  }
  async function copyLink(link, text, ms = NOTICE_MS) {
    begin();
    try {
      await copyText(link);
    } catch {
      // clipboard failures are ignored
    }
    notice(text, ms);
  }
  function openLink(url) {
    if (isWebLink(url)) ctx.shell.openPage(url);
  }

  // ---- directory ----------------------------------------------------------------------
  function scheduleSearch(immediate) {
    if (local.searchTimer) clearTimeout(local.searchTimer);
    local.searchTimer = null;
    const q = local.query.trim();
    if (!q && !local.className) {
      local.searchToken += 1;
      local.results = [];
      local.searching = false;
      local.searchError = null;
      draw();
      return;
    }
    const run = async () => {
      const token = ++local.searchToken;
      local.searching = true;
      draw();
      let results = [];
      let failed = null;
      try {
        const reply = await ctx.server.listArmoryCharacters({ flavor: flavor(), q, className: local.className || undefined, limit: 40 });
        results = Array.isArray(reply?.characters) ? reply.characters : [];
      } catch (error) {
        failed = error ?? new Error('');
      }
      if (token !== local.searchToken) return;
      local.results = results;
      // A failed read is told in the results' place; "No characters found" only follows a read that worked.
      local.searchError = failed;
      local.searching = false;
      draw();
    };
    if (immediate) run();
    else local.searchTimer = setTimeout(run, SEARCH_DELAY_MS);
  }

  function hub() {
    const info = flavorInfo(flavor());
    const input = h('input', {
      type: 'search',
      class: 'cv-input cv-armory-search',
      id: 'cv-armory-search',
      placeholder: `Search ${info.shortLabel} characters by name, realm, or guild...`,
      value: local.query,
      oninput: (event) => {
        local.query = event.target.value;
        scheduleSearch(false);
      },
    });
    const pills = h(
      'div',
      { class: 'cv-pill-row' },
      pill('All Classes', () => {
        local.className = '';
        scheduleSearch(true);
      }, { active: !local.className }),
      ...A.classesForFlavor(flavor()).map((name) =>
        pill(name, () => {
          local.className = local.className === name ? '' : name;
          scheduleSearch(true);
        }, { active: local.className === name }),
      ),
    );
    let body;
    if (!local.query.trim() && !local.className) {
      body = h('div', { class: 'cv-empty' }, h('h3', { text: `Search the ${info.shortLabel} Armory` }),
        h('p', { text: 'Start typing a character name, realm, or guild — or filter by class above — to view live Armory profiles.' }));
    } else if (local.searching) {
      body = Loading({ text: 'Searching Armory...', id: 'cv-armory-loading' });
    } else if (local.searchError) {
      body = ReadFailed({ what: 'characters', service: 'the Corvanthe Armory', error: local.searchError?.message ?? local.searchError, onRetry: () => scheduleSearch(true), id: 'cv-armory-failed' });
    } else if (!local.results.length) {
      body = h('p', { class: 'cv-muted', text: `No characters found in ${info.shortLabel} for ${local.query.trim() || local.className}.` });
    } else {
      body = local.layout === 'list'
        ? h('div', { class: 'cv-table-wrap' }, h('table', { class: 'cv-table cv-armory-list' },
          h('thead', {}, h('tr', {}, ...['Character', 'Class / Spec', 'Guild & Realm', 'Level / iLvl', 'Share'].map((text) => h('th', { text })))),
          h('tbody', {}, ...local.results.map(resultRow))))
        : h('div', { class: 'cv-armory-results' }, ...local.results.map(resultCard));
    }
    return [
      h('p', { class: 'cv-kicker', text: `CHARACTER ARMORY · ${info.shortLabel.toUpperCase()}` }),
      h('h1', { text: `${info.shortLabel} Character Armory` }),
      h('p', { class: 'cv-muted', text: 'Search live synced characters by name, realm, or guild to inspect equipment, talents, reputations, and raid history.' }),
      h('div', { class: 'cv-row' },
        button('⚒ Gear & Talent Planner', () => go({ page: 'planner' }), { primary: true, id: 'cv-armory-open-planner' }),
        signedIn()
          ? button('My Characters', () => openLink(`${origin()}/${info.slug}/characters`), { id: 'cv-armory-my-characters' })
          : button('Sign in with Battle.net', () => ctx.shell.requestSignIn(null))),
      h('div', { class: 'cv-armory-search-row' }, input,
        local.query ? button('×', () => {
          local.query = '';
          scheduleSearch(false);
        }, { title: 'Clear', id: 'cv-armory-search-clear' }) : null),
      h(Segmented, { label: 'Result layout', cls: 'cv-armory-layout', options: [
        { text: '▦ Cards', onPick: () => { local.layout = 'cards'; draw(); }, active: local.layout === 'cards', id: 'cv-armory-layout-cards' },
        { text: '☰ List', onPick: () => { local.layout = 'list'; draw(); }, active: local.layout === 'list', id: 'cv-armory-layout-list' },
      ] }),
      pills,
      body,
    ];
  }

  const entryLink = (entry) => `${origin()}${A.characterRoute(entry.flavor ?? flavor(), entry.realmSlug ?? entry.realm, entry.name)}`;
  const openEntry = (entry) => go({ page: 'character', realm: entry.realmSlug ?? entry.realm, name: entry.name });
  const shareButton = (entry) => button('Share', (event) => {
    event.stopPropagation();
    copyLink(entryLink(entry), 'Public armory link copied!');
  });

  // A list cell's text in two lines at most, told in full by its tooltip.
  const clamped = (text) => h('div', { class: 'cv-armory-clamp', title: text, text });
  const entryKey = (entry) => `${entry.flavor ?? ''}|${entry.realmSlug ?? entry.realm ?? ''}|${entry.name ?? ''}`;
  function resultRow(entry) {
    return h('tr', { key: entryKey(entry), class: 'cv-armory-row', ...pressable(() => openEntry(entry), { role: null }) },
      h('td', {}, h('div', { class: 'cv-armory-who' }, portrait(entry, 24),
        h('strong', { class: 'cv-armory-name', text: String(entry.name ?? ''), title: String(entry.name ?? ''), style: `color:${classColor(entry.className)}` }))),
      h('td', {}, clamped([entry.className, entry.specName].filter(Boolean).join(' · '))),
      h('td', {}, entry.guildName
        ? h('div', { title: `<${entry.guildName}> · ${entry.realm ?? ''}` },
          h('div', { class: 'cv-armory-clamp cv-armory-line', text: `<${entry.guildName}>` }),
          h('div', { class: 'cv-armory-clamp cv-armory-line cv-muted', text: String(entry.realm ?? '') }))
        : clamped(String(entry.realm ?? ''))),
      h('td', { class: 'cv-armory-level' }, h('span', { class: 'cv-nowrap', text: `${entry.level ?? ''}${Number(entry.avgItemLevel) > 0 ? ' ·' : ''}` }),
        Number(entry.avgItemLevel) > 0 ? ' ' : null, Number(entry.avgItemLevel) > 0 ? h('span', { class: 'cv-nowrap', text: `iLvl ${entry.avgItemLevel}` }) : null),
      h('td', {}, shareButton(entry)));
  }

  function resultCard(entry) {
    const open = () => openEntry(entry);
    return h(
      'div',
      { key: entryKey(entry), class: 'cv-armory-card', ...pressable(open),
        title: [entry.name, [entry.level, entry.race, entry.className, entry.specName].filter(Boolean).join(' '),
          `${entry.guildName ? `<${entry.guildName}> · ` : ''}${entry.realm ?? ''}`].filter(Boolean).join('\n') },
      portrait(entry, 40),
      h('div', { class: 'cv-armory-card-text' },
        h('strong', { class: 'cv-armory-name', text: String(entry.name ?? ''), style: `color:${classColor(entry.className)}` }),
        h('div', { class: 'cv-armory-card-head' },
          Number(entry.avgItemLevel) > 0 ? h('span', { class: 'cv-pill cv-pill-gold', text: `iLvl ${entry.avgItemLevel}` }) : null,
          h('span', { class: 'cv-muted cv-ellipsis', text: [entry.level, entry.race, entry.className, entry.specName].filter(Boolean).join(' ') })),
        h('div', { class: 'cv-muted cv-ellipsis', text: `${entry.guildName ? `<${entry.guildName}> · ` : ''}${entry.realm ?? ''}` })),
      shareButton(entry),
    );
  }

  // ---- loading a character or a build ----------------------------------------------------
  async function load(kind) {
    const r = route();
    const key = JSON.stringify([kind, r.realm, r.name, r.code, flavor()]);
    if (local.routeKey === key) return;
    local.routeKey = key;
    local.loaded = null;
    local.error = '';
    local.loadFailure = null;
    const held = kind === 'character' ? r.character : r.build;
    if (held && (kind === 'character' ? held.name === r.name : held.code === r.code)) {
      accept(kind, held);
      return;
    }
    local.loading = true;
    draw();
    try {
      const reply = kind === 'character' ? await ctx.server.getArmoryCharacter(r.realm, r.name, flavor()) : await ctx.server.getArmoryBuild(r.code);
      if (local.routeKey !== key) return;
      // An empty reply reads as not found.
      if (!reply || typeof reply !== 'object' || Array.isArray(reply) || !Object.keys(reply).length) throw new Error('');
      accept(kind, reply);
    } catch (error) {
      if (local.routeKey !== key) return;
      local.error = String(error?.message ?? '');
      // the service failed (no answer, or an error other than not found): told with a Retry
      local.loadFailure = isServiceFailure(error) ? error : null;
      local.loaded = null;
    }
    local.loading = false;
    draw();
  }
  function accept(kind, record) {
    local.talentView = { class: freshTalentView(), legacy: freshTalentView() };
    local.treeTab = { class: null, legacy: null };
    local.loaded = { ...record, talents: A.normalizeTalents(record.talents, record.className) };
    cacheCarriedItems(flavor(), record.equipment);
    local.tab = 'gear';
    if (kind === 'build') {
      const classPoints = local.loaded.talents.trees.reduce((s, t) => s + t.points, 0);
      const legacyPoints = local.loaded.talents.legacyTrees.reduce((s, t) => s + t.points, 0);
      if (!(record.equipment ?? []).length && classPoints > 0) local.tab = 'talents';
      else if (!(record.equipment ?? []).length && legacyPoints > 0) local.tab = 'legacy';
    }
    local.loading = false;
  }

  function notFound(title, fallback, extra, what) {
    if (local.loadFailure) {
      return [
        ReadFailed({ what, service: 'the Corvanthe Armory', error: local.loadFailure, onRetry: () => { local.routeKey = ''; draw(); }, id: 'cv-armory-failed' }),
        h('div', { class: 'cv-row' }, ...extra),
      ];
    }
    return [
      h('h2', { text: title }),
      h('p', { class: 'cv-muted', text: local.error || fallback }),
      h('div', { class: 'cv-row' }, ...extra),
    ];
  }

  // ---- paper doll and stats --------------------------------------------------------------
  // One slot of the paper doll, with the hover card of its item.
  function SlotCard({ holder, slot, editable }) {
    const info = A.slotInfo(slot);
    const item = (holder.equipment ?? []).find((e) => Number(e.slot) === slot);
    const anchor = useItemHover({ flavor: flavor(), item, load: (id) => ctx.server.getCodexItem(id, flavor()) });
    // The icon framed in the item's quality colour; a picture that fails leaves the frame.
    const img = (icon, quality) => {
      const url = iconUrl(icon);
      return h('span', { class: `cv-armory-icon${item ? '' : ' cv-armory-icon-empty'}`, style: item ? `border-color:${qualityColor(quality)}` : '' },
        url ? h(Picture, { key: url, url, width: 32, height: 32 }) : null);
    };
    // The planner opens the picker; elsewhere an equipped card opens its item in the Codex.
    const open = editable ? () => openPicker(slot)
      : item && Number(item.itemId) > 0 && ctx.shell.selectCodexEntity ? () => ctx.shell.selectCodexEntity({ kind: 'item', id: Number(item.itemId) }) : null;
    return h(
      'div',
      {
        class: `cv-slot${item ? ' cv-slot-filled' : ''}`, 'data-slot': String(slot), ref: anchor,
        tabindex: editable || open ? '0' : null, role: editable ? 'button' : open ? 'link' : null,
        onclick: open ? (event) => { if (!event.target?.closest?.('a')) open(); } : null,
        onkeydown: open ? pressKeys(open) : null,
      },
      item ? img(item.icon, item.quality) : img(info.emptyIcon),
      h('span', { class: 'cv-muted cv-slot-label', text: info.short }),
      item
        ? h('div', { class: 'cv-slot-text' }, h('div', { class: 'cv-slot-line' }, Number(item.itemLevel) > 0 ? h('span', { class: 'cv-muted', text: `iLvl ${item.itemLevel} ` }) : null,
          editable || !ctx.shell.selectCodexEntity
            ? h('span', { text: item.name || `Item #${item.itemId}`, style: `color:${qualityColor(item.quality)}` })
            : h('a', { href: '#', class: 'cv-armory-codex-link', title: 'Open in Codex', text: item.name || `Item #${item.itemId}`,
              style: `color:${qualityColor(item.quality)}`,
              onclick: (event) => {
                event.preventDefault();
                ctx.shell.selectCodexEntity({ kind: 'item', id: Number(item.itemId) });
              } })),
          h('div', { class: 'cv-muted cv-slot-enchant', text: item.enchantText ? `✦ ${item.enchantText}` : editable ? 'Click to swap or enchant' : '' }))
        : h('div', { class: 'cv-muted', text: editable ? `+ Select ${info.short}` : 'Empty' }),
    );
  }
  const slotCard = (holder, slot, editable) => h(SlotCard, { key: slot, holder, slot, editable });

  function paperDoll(holder, editable, build = false) {
    const group = (name) => A.SLOTS.filter((s) => s.group === name).map((s) => slotCard(holder, s.slot, editable));
    const { stats, mark } = A.dollStats(holder, { build });
    const avg = Number(holder.avgItemLevel) > 0 ? holder.avgItemLevel : A.averageItemLevel(holder.equipment);
    const line = (name, value) => h('div', { class: 'cv-stat-line' }, h('span', { text: name }), h('strong', { text: String(value) }));
    const resourceBar = (name, value, colour) => h('div', { class: 'cv-resource-bar', style: `background:${Number(value) > 0 ? colour : 'var(--cv-panel-2)'}` },
      h('span', { text: name }), h('strong', { text: Number(value) > 0 ? Number(value).toLocaleString() : '—' }));
    const fixed2 = (v) => `${A.roundHalfUp(Number(v) || 0, 2).toFixed(2)}%`;
    const centre = h(
      'div',
      { class: 'cv-doll-centre' },
      h('div', { class: 'cv-doll-who' }, portrait(holder, 48),
        h('div', {}, h('div', { text: `Level ${holder.level ?? 60} ${holder.race ?? ''} ${holder.className ?? ''}`.replace(/\s+/g, ' ') }),
          h('div', { class: 'cv-muted', text: `Average Item Level: ${avg > 0 ? avg : '—'}` }))),
      mark ? h('span', { class: 'cv-pill', text: 'Live Gear Estimate' }) : null,
      resourceBar('Health', stats.health, '#2f9e44'),
      resourceBar(A.classInfo(holder.className)?.power ?? stats.powerType ?? 'Power', stats.power,
        POWER_COLORS[A.classInfo(holder.className)?.power ?? stats.powerType] ?? '#3b6fd8'),
      h('h4', { text: 'Character Attributes' }),
      line('Strength', stats.strength ?? 0),
      line('Agility', stats.agility ?? 0),
      line('Stamina', stats.stamina ?? 0),
      line('Intellect', stats.intellect ?? 0),
      line('Spirit', stats.spirit ?? 0),
      line('Armor', stats.armor ?? 0),
      line('Attack Power', stats.attackPower ?? 0),
      line('Spell Power', stats.spellPower ?? 0),
      Number(stats.healingPower) > 0 && stats.healingPower !== stats.spellPower ? line('+Healing', stats.healingPower) : null,
      line('Melee Crit', fixed2(stats.critPct)),
      line('Spell Crit', fixed2(stats.spellCritPct)),
      Number(stats.hitPct) > 0 ? line('+Hit Bonus', `${A.roundHalfUp(stats.hitPct, 1).toFixed(1)}%`) : null,
      line('Mana / 5s', stats.mp5 ?? 0),
      Number(stats.defense) > 0 ? line('Defense', stats.defense) : null,
      Number(stats.dodgePct) > 0 ? line('Dodge', fixed2(stats.dodgePct)) : null,
      professions(holder),
    );
    return h('div', { class: 'cv-paper-doll' },
      h('div', { class: 'cv-doll-column' }, ...group('left')), centre, h('div', { class: 'cv-doll-column' }, ...group('right')),
      h('div', { class: 'cv-doll-weapons' }, ...group('weapons')));
  }

  function professions(holder) {
    const list = Array.isArray(holder.professions) ? holder.professions : [];
    if (!list.length) return null;
    return h('div', {}, h('h4', { text: 'Professions' }), ...list.map((p) => {
      const max = Number(p.maxRank) || 0;
      const percent = max > 0 ? Math.min(100, ((Number(p.rank) || 0) / max) * 100) : 100;
      return h('div', { class: 'cv-bar-row' }, h('span', { text: `${p.name} ${p.rank ?? 0}${max > 0 ? ` / ${max}` : ''}` }),
        h('div', { class: 'cv-bar' }, h('div', { class: 'cv-bar-fill', style: `width:${percent}%` })));
    }));
  }

  function reputationsAndPvp(holder) {
    const pvp = holder.pvp ?? {};
    const reps = Array.isArray(holder.reputations) ? holder.reputations : [];
    const noPvp = !pvp.rank && !pvp.lifetimeKills && !pvp.lifetimeHighestRank && !pvp.rankName;
    if (noPvp && !reps.length) {
      return h('div', { class: 'cv-card' }, h('h3', { text: 'Reputations & PvP Standing' }),
        h('p', {}, 'Not synced yet. Battle.net doesn\'t expose Forever reputations or PvP standing — enable', ' ',
          h('strong', { text: 'CorvantheCompanion_Armory' }), ' in-game and keep Corvanthe Desktop running to sync automatically.'));
    }
    const rows = A.sortReputations(reps, local.repFilter ?? '').map((rep) => {
      const bar = A.reputationBar(rep);
      return h('div', { class: 'cv-bar-row' }, h('span', { text: `${rep.name} · ${bar.label} · ${bar.progress} / ${bar.span}` }),
        h('div', { class: 'cv-bar' }, h('div', { class: 'cv-bar-fill', style: `width:${bar.percent}%;background:${bar.color}` })));
    });
    return h('div', { class: 'cv-card' },
      h('h3', { text: 'PvP Standing' }),
      h('div', { text: pvp.rank > 0 ? `${pvp.rankName ?? ''} (Rank ${pvp.rank})` : `Rank ${pvp.rank ?? 0}` }),
      h('div', { text: `Lifetime HKs: ${pvp.lifetimeKills ?? 0}` }),
      h('div', { text: `Highest Rank: ${pvp.lifetimeHighestRank > 0 ? pvp.lifetimeHighestRank : '—'}` }),
      h('div', { text: `Yesterday: ${pvp.yesterdayKills ?? 0} HK${pvp.yesterdayHonor > 0 ? ` · ${pvp.yesterdayHonor} Honor` : ''}` }),
      h('h3', { text: `Reputations (${reps.length})` }),
      reps.length > 6 ? h('input', { class: 'cv-input', id: 'cv-armory-rep-filter', placeholder: 'Filter factions…', value: local.repFilter ?? '', oninput: (e) => { local.repFilter = e.target.value; draw(); } }) : null,
      ...rows);
  }

  // ---- talent windows ------------------------------------------------------------------
  function talentWindow({ system, holder, editable, onChange, subtitle = '' }) {
    const legacy = system === 'legacy';
    const defs = legacy ? A.legacyTrees() : A.classTrees(holder.className);
    const talents = holder.talents;
    const realAllocations = legacy ? talents.legacyTrees : talents.trees;
    const order = (legacy ? talents.legacyOrder : talents.pointOrder) ?? [];
    const maxPoints = legacy ? A.LEGACY_CAP : A.pointsAvailable(holder.level, flavor());
    const firstLevel = legacy ? 1 : 10;
    const view = local.talentView[system];
    const previewing = view.preview !== null && order.length >= 2;
    const allocations = previewing ? A.previewAllocations(defs, order, view.preview) : realAllocations;
    const canEdit = editable && !previewing;
    const win = { defs, allocations, order, maxPoints, editable: canEdit };
    const spent = allocations.reduce((s, t) => s + t.points, 0);
    const title = legacy ? 'Legacy Perks' : `${A.classInfo(holder.className)?.name ?? 'Warrior'} Talents`;
    let shown = local.treeTab[system];
    if (shown === null || shown >= defs.length) {
      shown = 0;
      allocations.forEach((t, i) => { if (t.points > allocations[shown].points) shown = i; });
    }
    const change = (next) => {
      if (!next) return;
      view.preview = null;
      onChange?.(next.allocations, next.order);
    };
    const presets = legacy ? LEGACY_PRESETS : CLASS_PRESETS[A.classInfo(holder.className)?.name] ?? [];
    const compared = view.compare !== null ? presets[view.compare] : null;
    const comparison = compared ? A.compareWithPreset(defs, allocations, compared) : null;
    const firstSteps = A.firstSteps(order);
    const def = defs[shown];
    const ranks = allocations[shown]?.ranks ?? {};
    const tiers = Math.max(legacy ? 4 : 7, ...def.nodes.map((n) => n.tier + 1));
    const at = (key) => def.nodes.find((x) => A.nodeKey(x) === key);

    const learnOrInspect = (key, touch) => {
      // On a touch screen the first tap inspects and a second tap on the same node learns.
      if (touch && view.inspect !== key) {
        view.inspect = key;
        draw();
        return;
      }
      view.inspect = key;
      if (canEdit) change(A.learn(win, shown, key));
      else draw();
    };

    const cells = [];
    for (let tier = 0; tier < tiers; tier += 1) {
      for (let col = 0; col < 4; col += 1) {
        const n = def.nodes.find((x) => x.tier === tier && x.col === col);
        if (!n) {
          cells.push(h('div', { key: `${tier}:${col}`, class: 'cv-talent-empty' }));
          continue;
        }
        const key = A.nodeKey(n);
        const rank = ranks[key] ?? 0;
        const open = canEdit ? A.canLearn(win, shown, key) : A.reachable(def, ranks, n);
        const state = rank >= n.maxRank ? 'maxed' : rank > 0 ? 'active' : open ? 'available' : 'locked';
        const req = n.req ? at(n.req) : null;
        let arrow = null;
        if (req) {
          const reqMaxed = (ranks[n.req] ?? 0) >= req.maxRank;
          const colour = rank > 0 ? 'gold' : reqMaxed && A.rankPoints(ranks) >= n.tier * 5 ? 'green' : 'grey';
          const dir = req.tier === n.tier ? '→' : req.col === n.col ? '↓' : req.col < n.col ? '↘' : '↙';
          arrow = h('span', { class: `cv-talent-arrow cv-arrow-${colour}`, title: `Requires ${req.name}`, text: dir });
        }
        const first = firstSteps.get(`${shown}|${key}`);
        const pip = first
          ? h('span', { class: 'cv-talent-pip', text: legacy ? `#${first}` : `L${firstLevel + first - 1}`,
            title: legacy ? `First unlocked at Legacy Point #${first}` : `First learned at Level ${firstLevel + first - 1}` })
          : null;
        const diff = comparison?.nodes[`${shown}|${key}`];
        const diffChip = diff
          ? h('span', { class: `cv-talent-diff ${diff > 0 ? 'cv-good' : 'cv-bad'}`, text: diff > 0 ? `+${diff}` : String(diff),
            title: `vs. ${compared.label}: ${rank} vs ${compared.trees?.[shown]?.[key] ?? 0}` })
          : null;
        cells.push(h('div', {
          key: `${tier}:${col}`,
          class: `cv-talent cv-talent-${state}${view.inspect === key ? ' cv-talent-inspected' : ''}`,
          role: 'button', tabindex: '0', 'data-key': key, 'data-state': state,
          onpointerdown: (event) => { local.touch = event.pointerType === 'touch'; },
          onmouseenter: () => {
            if (view.inspect === key) return;
            view.inspect = key;
            draw();
          },
          onclick: () => learnOrInspect(key, local.touch),
          // Keys pressed on the "−" inside are the button's own (it unlearns).
          onkeydown: pressKeys(() => learnOrInspect(key, false)),
          oncontextmenu: (event) => {
            event.preventDefault();
            if (canEdit) change(A.unlearn(win, shown, key));
          },
        }, arrow, h('span', { class: 'cv-talent-name', text: n.name }), h('span', { class: 'cv-talent-rank', text: `${rank}/${n.maxRank}` }), pip, diffChip,
        canEdit && rank > 0 ? h('button', { type: 'button', class: 'cv-talent-minus', text: '−', title: '− Unlearn', onclick: (event) => {
          event.stopPropagation();
          change(A.unlearn(win, shown, key));
        } }) : null));
      }
    }
    const grid = h('div', { class: 'cv-talent-grid', 'data-tree': def.name, style: `grid-template-rows: repeat(${tiers}, auto)` }, ...cells);

    function tooltip() {
      const n = view.inspect ? at(view.inspect) : null;
      if (!n) return h('div', { class: 'cv-talent-tip cv-muted', text: 'Hover or tap a talent to inspect it.' });
      const key = A.nodeKey(n);
      const rank = ranks[key] ?? 0;
      const req = n.req ? at(n.req) : null;
      const next = rank < n.maxRank ? A.rankText(n, rank + 1) : '';
      const current = A.rankText(n, Math.max(1, rank));
      let learnText = `+ Learn Rank ${rank + 1}`;
      if (rank >= n.maxRank) learnText = '✓ Max Rank Learned';
      else if (spent >= maxPoints) learnText = `Cap Reached (${maxPoints})`;
      return h('div', { class: 'cv-talent-tip', 'data-key': key },
        h('strong', { text: n.name }),
        h('div', { class: 'cv-muted', text: `Rank ${rank}/${n.maxRank}` }),
        n.tier > 0 ? h('div', { class: A.rankPoints(ranks) >= n.tier * 5 ? 'cv-good' : 'cv-bad', text: `Requires ${n.tier * 5} points in ${def.name}` }) : null,
        req ? h('div', { class: (ranks[n.req] ?? 0) >= req.maxRank ? 'cv-good' : 'cv-bad', text: `Requires ${req.maxRank} point(s) in ${req.name}` }) : null,
        h('p', { text: current }),
        next && rank > 0 && next !== current ? h('div', {}, h('div', { class: 'cv-muted', text: 'Next rank:' }), h('p', { text: next })) : null,
        canEdit ? h('div', { class: 'cv-row' },
          button(learnText, () => change(A.learn(win, shown, key)), { disabled: !A.canLearn(win, shown, key) }),
          button('− Unlearn', () => change(A.unlearn(win, shown, key)), { disabled: !A.canUnlearn(win, shown, key) })) : null);
    }

    const presetPick = editable && presets.length
      ? h('select', { class: 'cv-input', 'aria-label': 'Load preset', onchange: (e) => {
          const preset = presets[Number(e.target.value)];
          if (!preset) return;
          const loaded = A.loadPreset(defs, preset, maxPoints);
          local.treeTab[system] = loaded.shownTree;
          change(loaded);
        } }, h('option', { value: '', text: '✦ Load Preset…' }), ...presets.map((p, i) => h('option', { value: String(i), text: p.label })))
      : null;
    const comparePick = presets.length
      ? h('select', { class: 'cv-input', 'aria-label': 'Compare with preset', onchange: (e) => {
          view.compare = e.target.value === '' ? null : Number(e.target.value);
          draw();
        } }, h('option', { value: '', text: '⇄ Compare Build…' }), ...presets.map((p, i) => h('option', { value: String(i), text: p.label, selected: view.compare === i })))
      : null;
    const compareStrip = comparison
      ? h('div', { class: 'cv-compare-strip', role: 'status' },
        h('strong', { text: `Comparing vs. ${compared.label}` }),
        h('span', { class: 'cv-pill', text: `${comparison.matched} matched` }),
        h('span', { class: 'cv-pill cv-good', text: `+${comparison.higher} higher` }),
        h('span', { class: 'cv-pill cv-bad', text: `−${comparison.missing} missing` }),
        button('✕ Clear', () => { view.compare = null; draw(); }))
      : null;

    // Read-only notes: totals without ranks, and the empty legacy window.
    let note = null;
    const shownTree = allocations[shown];
    if (!editable && shownTree?.points > 0 && !A.rankPoints(shownTree.ranks)) {
      note = h('p', { class: 'cv-note' }, `Only tree point totals (${shownTree.points} pts) were returned for this import. Click `,
        h('strong', { text: 'Sync Now' }), ' or log in with Corvanthe Companion to capture individual talent ranks.');
    } else if (!editable && legacy && spent === 0) {
      note = h('p', { class: 'cv-note' }, "Legacy perk allocations aren't exposed by Battle.net's API yet. You can inspect all 3 trees below or click ",
        h('strong', { text: 'Plan Gear & Talents' }), ' above to configure and share a 16-point Legacy build.');
    }

    return h('div', { class: 'cv-talent-window', 'data-system': system },
      h('div', { class: 'cv-row cv-talent-head' },
        h('strong', { class: 'cv-talent-title', style: `color:${legacy ? LEGACY_ACCENT : classColor(holder.className)}`,
          text: `${title} (${defs.map((_, i) => realAllocations[i]?.points ?? 0).join(' / ')})` }),
        legacy ? h('span', { class: 'cv-pill', text: '16-Point Character Cap' }) : null,
        h('span', { class: 'cv-talent-points', text: `${legacy ? 'Legacy Points:' : 'Talent Points:'} ${spent} / ${maxPoints} (${maxPoints - spent} left)` })),
      subtitle ? h('p', { class: 'cv-muted cv-talent-subtitle', text: subtitle }) : null,
      h('div', { class: 'cv-row' },
        presetPick,
        comparePick,
        editable ? button('↶ Undo', () => change(A.undo(win)), { title: 'Undo last spent point', disabled: !order.length }) : null,
        editable ? button('Reset All', () => change({ allocations: realAllocations.map((t) => ({ ...t, points: 0, ranks: {} })), order: [] })) : null,
        editable && realAllocations[shown]?.points > 0 ? button(`✕ Reset ${def.name}`, () => change({
          allocations: realAllocations.map((t, i) => (i === shown ? { ...t, points: 0, ranks: {} } : t)),
          order: order.filter((step) => step.treeIdx !== shown),
        })) : null,
        editable && spent > 0 && !order.length ? button('✦ Generate Order from Tree', () => change({ allocations: realAllocations, order: A.defaultOrder(defs, realAllocations) })) : null),
      compareStrip,
      note,
      tabRow(...defs.map((d, i) => ({ d, i })).sort((a, b) => (allocations[b.i]?.points ?? 0) - (allocations[a.i]?.points ?? 0) || a.i - b.i)
        .map(({ d, i }) => tab(`${d.name} (${allocations[i]?.points ?? 0})`, d.role, () => { local.treeTab[system] = i; view.inspect = null; draw(); }, { active: i === shown }))),
      h('p', { class: 'cv-muted', text: `Points spent in ${def.name}: ${allocations[shown]?.points ?? 0}` }),
      h('div', { class: 'cv-talent-body' }, grid, tooltip()),
      levelingOrder({ system, legacy, defs, allocations: realAllocations, order, maxPoints, firstLevel, title, editable, view }));
  }

  function levelingOrder({ system, legacy, defs, allocations, order, maxPoints, firstLevel, title, editable, view }) {
    if (!order.length) {
      return h('p', { class: 'cv-muted', text: editable
        ? (legacy ? 'Click perks in the order you plan to unlock your 16 Legacy Points — your unlock path saves with your shared build link.'
          : 'Click talents in the order you want to learn them from Level 10 onward — your exact leveling sequence will be saved & shared with your public build link.')
        : 'Open or fork this build in the Gear & Talent Planner to record a shareable Level 10–60 talent leveling order.' });
    }
    const last = firstLevel + order.length - 1;
    const previewText = (n) => (legacy ? `Previewing: ${n} / ${maxPoints} pts` : `Previewing Level ${firstLevel + n - 1}`);
    const groups = A.orderGroups(defs, order);
    const rows = view.everyPoint
      ? order.map((step, index) => {
        const g = { ...A.orderGroups(defs, order.slice(0, index + 1)).pop() };
        const one = { ...g, first: index + 1, last: index + 1, fromRank: g.toRank };
        return h('li', { text: `${A.groupRange(one, { legacy, firstLevel })}: ${one.name} (${A.groupRanks(one)}) [${one.treeName}]` });
      })
      : groups.map((g) => h('li', { text: `${A.groupRange(g, { legacy, firstLevel })}: ${g.name} (${A.groupRanks(g)}) [${g.treeName}]` }));
    const slider = order.length >= 2
      ? h('div', { class: 'cv-preview' },
        h('span', { text: legacy ? `Scrub Unlock Progress (1–${order.length})` : `Preview Build by Level (Lv ${firstLevel}–${last})` }),
        // Dragging only retitles the mark; letting go (or a key) previews that step.
        h('input', { type: 'range', min: 1, max: order.length, value: String(view.scrub ?? view.preview ?? order.length), 'aria-label': 'Preview step',
          id: `cv-armory-preview-${system}`,
          oninput: (e) => {
            view.scrub = Number(e.target.value);
            draw();
          },
          onchange: (e) => { view.preview = Number(e.target.value); view.scrub = null; draw(); } }),
        h('span', { class: 'cv-pill cv-preview-mark', hidden: (view.scrub ?? view.preview) === null, text: (view.scrub ?? view.preview) === null ? '' : previewText(view.scrub ?? view.preview) }),
        view.preview !== null ? button('Full', () => { view.preview = null; draw(); }) : null)
      : null;
    return h('div', { class: 'cv-leveling-order', 'data-system': system },
      h('h4', { text: legacy ? 'Legacy Point Unlock Order' : 'Leveling Talent Order' }),
      h('p', { class: 'cv-muted', text: legacy ? `${order.length} / ${maxPoints} points recorded in click sequence` : `Lv ${firstLevel} → Lv ${last} (${order.length} pts recorded)` }),
      h('div', { class: 'cv-row' },
        pill('Milestones', () => { view.everyPoint = false; draw(); }, { active: !view.everyPoint }),
        pill('Every Point', () => { view.everyPoint = true; draw(); }, { active: view.everyPoint }),
        button(view.copied ? '✓ Copied!' : 'Copy Order', async () => {
          try {
            await copyText(A.copyOrderText(title, defs, allocations, order, { legacy, firstLevel }));
          } catch {
            // clipboard failures are ignored
          }
          view.copied = true;
          draw();
          setTimeout(() => { view.copied = false; draw(); }, COPIED_MS);
        })),
      slider,
      h('ol', { class: 'cv-order-list' }, ...rows));
  }

  // ---- upgrade checklist ----------------------------------------------------------------
  function checklist(holder) {
    const key = JSON.stringify([flavor(), holder.className]);
    const state = local.checklist?.key === key ? local.checklist : (local.checklist = { key, builds: null, target: null, error: '', loading: false, paste: '', token: 0 });
    const loadTarget = async (code) => {
      const token = ++state.token;
      state.loading = true;
      state.error = '';
      draw();
      try {
        const build = await ctx.server.getArmoryBuild(code);
        if (token !== state.token) return;
        state.target = build && typeof build === 'object' ? build : null;
        cacheCarriedItems(flavor(), state.target?.equipment);
      } catch (error) {
        if (token !== state.token) return;
        state.error = String(error?.message ?? error);
        state.target = null;
      }
      state.loading = false;
      draw();
    };
    if (state.builds === null) {
      state.builds = 'loading';
      ctx.server.listArmoryBuilds({ flavor: flavor(), className: holder.className, limit: 40 })
        .then((reply) => Array.isArray(reply?.builds) ? reply.builds : [])
        .catch(() => [])
        .then((builds) => {
          if (local.checklist !== state) return;
          state.builds = builds;
          if (builds[0]?.code) loadTarget(builds[0].code);
          else draw();
        });
    }
    const builds = Array.isArray(state.builds) ? state.builds : [];
    const placeholder = state.builds === 'loading' ? 'Loading builds...' : builds.length ? 'Select a target BiS / Planner build...' : `No ${holder.className ?? ''} builds yet`;
    const picker = h('div', { class: 'cv-row' },
      h('select', { class: 'cv-input', 'aria-label': 'Target build', onchange: (e) => { if (e.target.value) loadTarget(e.target.value); } },
        h('option', { value: '', text: placeholder }),
        ...builds.map((b) => h('option', { value: String(b.code ?? ''), selected: state.target?.code === b.code,
          text: `${b.title ?? ''} (${b.specName || b.className || ''} · iLvl ${b.avgItemLevel ?? A.averageItemLevel(b.equipment)})` }))),
      h('input', { class: 'cv-input', placeholder: 'Paste build code / URL', value: state.paste, oninput: (e) => { state.paste = e.target.value; },
        onkeydown: (e) => { if (e.key === 'Enter') loadTarget(A.buildCodeFromText(state.paste)); } }),
      button('Load', () => loadTarget(A.buildCodeFromText(state.paste))));
    const head = [
      h('h3', { text: 'Upgrade Checklist vs. Target Build' }),
      h('p', { class: 'cv-muted', text: `Compare ${holder.name || holder.title || 'this build'} against any Gear Planner / BiS build to see missing slots, enchants, stat deltas & Codex drop sources.` }),
      picker,
    ];
    if (state.loading) return h('div', { class: 'cv-checklist' }, ...head, h('p', { class: 'cv-loading', text: 'Comparing gear against target build...' }));
    if (state.error) return h('div', { class: 'cv-checklist' }, ...head, h('p', { class: 'cv-error', text: state.error }));
    const target = state.target;
    if (!target) {
      return h('div', { class: 'cv-checklist' }, ...head, h('p', { class: 'cv-muted',
        text: 'Select a saved or community Gear & Talent Planner build above (or paste a shareable build code) to generate an upgrade checklist with Codex drop sources.' }));
    }
    const rows = A.checklistRows(holder, target);
    const count = (status) => rows.filter((r) => r.status === status).length;
    const deltas = A.statDeltas(A.shownStats(holder, { armor: false }).stats, A.shownStats(target, { armor: false }).stats).slice(0, 12);
    const pill = { matched: '✓ BiS', enchant: '✦ Enchant', upgrade: '⬆ Upgrade' };
    // Where each upgrade comes from: at most 16 Codex look-ups per change of the list; a
    // failure counts as looked up.
    state.sources ??= new Map();
    const listKey = JSON.stringify([target.code, rows.map((r) => [r.slot, r.status, Number(r.target.itemId)])]);
    const lookups = state.sourcesKey === listKey ? [] : A.sourcesToLoad(rows, state.sources, SOURCE_LOOKUPS);
    state.sourcesKey = listKey;
    for (const id of lookups) {
      state.sources.set(id, '');
      ctx.server.getCodexItem(id, flavor())
        .then((item) => {
          if (local.checklist !== state) return;
          state.sources.set(id, A.itemSourceLine(item));
          if (state.sources.get(id)) draw();
        })
        .catch(() => {});
    }
    return h('div', { class: 'cv-checklist' }, ...head,
      h('div', { class: 'cv-row' },
        h('span', { class: 'cv-pill cv-good', text: `✓ ${count('matched')} Matched` }),
        count('upgrade') > 0 ? h('span', { class: 'cv-pill', text: `⬆ ${count('upgrade')} Gear Upgrades` }) : null,
        count('enchant') > 0 ? h('span', { class: 'cv-pill', text: `✦ ${count('enchant')} Missing Enchants` }) : null,
        button('Open Target Build →', () => go({ page: 'build', code: target.code, build: target }))),
      deltas.length ? h('div', { class: 'cv-row cv-deltas' }, ...deltas.map((d) =>
        h('span', { class: d.diff > 0 ? 'cv-good' : 'cv-bad', text: `${d.diff > 0 ? `+${d.diff}` : d.diff}${d.suffix} ${d.label}` }))) : null,
      h('div', { class: 'cv-table-wrap' }, h('table', { class: 'cv-table cv-checklist-rows' }, h('tbody', {}, ...rows.map((r) => {
        const want = r.target;
        const enchant = String(want.enchantText ?? '').trim();
        let detail = `Current: ${r.current?.name || 'Empty'}${enchant ? ` · Target enchant: ${enchant}` : ''}`;
        if (r.status === 'matched') detail = 'Equipped & matched';
        if (r.status === 'enchant') detail = `Item matched — needs enchant: ${enchant}`;
        const source = r.status === 'upgrade' ? state.sources.get(Number(want.itemId)) : '';
        return h('tr', { 'data-status': r.status, 'data-slot': String(r.slot) },
          h('td', { class: 'cv-checklist-slot', text: r.label }),
          h('td', { class: 'cv-checklist-item' }, codexItemLink(want.itemId, want.name, { style: `color:${qualityColor(want.quality)}` }),
            Number(want.itemLevel) > 0 ? h('span', { class: 'cv-muted', text: ` iLvl ${want.itemLevel}` }) : null),
          h('td', { class: 'cv-muted' }, h('div', { text: detail }), source ? h('div', { class: 'cv-checklist-source', text: source }) : null),
          h('td', {}, h('span', { class: `cv-pill${r.status === 'matched' ? ' cv-good' : ''}`, text: pill[r.status] })));
      })))));
  }

  function tabsFor(holder, { editable, onTalents, character = false, kind = editable ? 'planner' : character ? 'character' : 'build' }) {
    const talents = holder.talents;
    const spent = talents.trees.reduce((s, t) => s + t.points, 0);
    const legacySpent = talents.legacyTrees.reduce((s, t) => s + t.points, 0);
    const equipped = (holder.equipment ?? []).length;
    const avg = Number(holder.avgItemLevel) > 0 ? holder.avgItemLevel : A.averageItemLevel(holder.equipment);
    // Outside forever the planner offers no legacy perks; a character or build shows its spent ones.
    const showLegacy = flavor() === 'forever' || (!editable && legacySpent > 0);
    if (local.tab === 'legacy' && !showLegacy) local.tab = 'talents';
    const tabs = [
      ['gear', 'Character & Gear', avg > 0 ? `iLvl ${avg}` : `${equipped}/19`],
      ['talents', talents.specName ? `${talents.specName} Talents` : 'Class Talents', spent > 0 ? talents.summary : `${spent} / ${A.pointsAvailable(holder.level, flavor())}`],
      showLegacy ? ['legacy', 'Legacy Perks', legacySpent > 0 ? `${talents.legacySummary} (${legacySpent}/16)` : `${legacySpent} / 16 Cap`] : null,
      ['checklist', 'Upgrade Checklist', 'BiS Diff'],
    ].filter(Boolean);
    const row = tabRow(...tabs.map(([id, text, badge]) =>
      tab(text, badge, () => { local.tab = id; draw(); }, { active: local.tab === id, id: `cv-armory-tab-${id}` })));
    let body;
    const subtitle = A.talentSubtitle(kind, { spent, available: A.pointsAvailable(holder.level, flavor()), level: holder.level ?? 60,
      className: A.classInfo(holder.className)?.name ?? holder.className ?? 'Warrior', orderLength: talents.pointOrder?.length ?? 0 });
    if (local.tab === 'talents') body = talentWindow({ system: 'class', holder, editable, subtitle, onChange: onTalents && ((a, o) => onTalents('class', a, o)) });
    else if (local.tab === 'legacy') body = talentWindow({ system: 'legacy', holder, editable, onChange: onTalents && ((a, o) => onTalents('legacy', a, o)) });
    else if (local.tab === 'checklist') body = checklist(holder);
    else {
      body = h('div', { class: 'cv-armory-gear' }, paperDoll(holder, editable, kind === 'build'),
        editable ? h('div', { class: 'cv-row' }, button('Clear All Gear', () => { local.planner.equipment = []; draw(); }, { id: 'cv-armory-clear-gear' })) : null,
        character ? reputationsAndPvp(holder) : null,
        character ? panelView(holder) : null,
        character ? killsCard(holder) : null);
    }
    return [row, body];
  }

  // ---- character and build ---------------------------------------------------------------
  function characterView() {
    load('character');
    const r = route();
    if (local.loading) return [h('p', { class: 'cv-loading', text: 'Loading Character Armory...' })];
    const c = local.loaded;
    if (!c) {
      return notFound('Character Armory Not Found', 'This character has not been synced to the Corvanthe Armory yet.', [
        button('← Back to Armory Directory', () => go({ page: 'hub' })),
        button('⚒ Open Standalone Gear & Talent Planner', () => go({ page: 'planner' })),
      ], 'this character');
    }
    const link = `${origin()}${A.characterRoute(flavor(), c.realmSlug ?? r.realm, c.name)}`;
    const source = c.source === 'bnet' ? 'Battle.net' : 'Corvanthe Companion';
    return [
      h('div', { class: 'cv-row cv-armory-head-row' },
        button('← Back to Armory Directory', () => go({ page: 'hub' })),
        h('div', { class: 'cv-armory-head-actions' },
          markedButton(linkIcon(), 'Copy Public Armory Link', () => copyLink(link, 'Public armory link copied!'), { id: 'cv-armory-copy-link' }),
          markedButton(glyph('⚒'), 'Clone to Gear & Talent Planner', () => go({ page: 'planner', seed: {
            title: `${c.name} (${c.realm}) — Upgrade Plan`, notes: `Cloned from ${c.name} on ${c.realm}.`,
            className: c.className || 'Warrior', race: c.race || 'Human', faction: c.faction, level: c.level || 60,
            equipment: c.equipment ?? [], talents: c.talents } }), { id: 'cv-armory-clone' }),
          // Shown only where the host can open a character's logs (the desktop's parses view).
          ctx.shell.openCharacterLogs
            ? markedButton(glyph('⚔'), 'Raid Logs', () => ctx.shell.openCharacterLogs({ name: c.name, realm: c.realm }), { id: 'cv-armory-raid-logs' })
            : null)),
      h('div', { class: 'cv-armory-banner' },
        portrait(c, 56),
        h('div', { class: 'cv-armory-banner-text' },
          h('div', { class: 'cv-armory-banner-head' },
            h('h1', { text: String(c.name ?? ''), style: `color:${classColor(c.className)}` }),
            c.title ? h('span', { class: 'cv-muted', text: String(c.title) }) : null,
            Number(c.avgItemLevel) > 0 || A.averageItemLevel(c.equipment) > 0
              ? h('span', { class: 'cv-pill cv-pill-gold', text: `iLvl ${Number(c.avgItemLevel) > 0 ? c.avgItemLevel : A.averageItemLevel(c.equipment)}` }) : null),
          h('div', { text: `${c.guildName ? `<${c.guildName}> ` : ''}Level ${c.level ?? '?'} ${c.race ?? ''} ${c.className ?? ''}` }),
          h('div', { class: 'cv-muted', text: `${c.talents.specName || c.specName || ''}${c.talents.summary ? ` (${c.talents.summary})` : ''} · ${c.realm ?? ''} (${label()}) · Synced ${A.syncedAge(c.syncedAt, Math.floor(Date.now() / 1000))} via ${source}` }))),
      ...tabsFor(c, { editable: false, character: true }),
    ];
  }

  // ---- parses, loot and strings: direct reads ---------------------------------------------
  // The character screen gives this panel no token, so its requests carry no account header
  // and the string form cannot publish.
  const panelToken = null;
  async function direct(path, { method = 'GET', body } = {}) {
    const headers = { Accept: 'application/json' };
    if (panelToken) headers.Authorization = `Bearer ${panelToken}`;
    const init = { method, headers };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    return (ctx.fetch ?? globalThis.fetch)(`${serverBase()}${path}`, init);
  }
  const panelWho = (c) => ({ realm: c.realm, realmSlug: c.realmSlug ?? route().realm ?? c.realm, name: c.name, className: c.className, flavor: flavor() });

  async function loadPanel(c, tab, { again = false } = {}) {
    const panel = local.panel;
    if (!again && (panel.loaded[tab] !== undefined || panel.loading[tab])) return;
    panel.loading[tab] = true;
    const path = A.characterPanelPath(tab, panelWho(c));
    try {
      const reply = await answerJson(direct(path), ARMORY);
      if (local.panel !== panel) return;
      panel.loaded[tab] = reply && typeof reply === 'object' ? reply : {};
      panel.failed[tab] = null;
    } catch (error) {
      if (local.panel !== panel) return;
      // Nothing recorded is a 404; any other failure is told in the list's place, with Retry.
      const nothing = serviceOutcome(error)?.status === 404;
      panel.loaded[tab] = nothing ? {} : null;
      panel.failed[tab] = nothing ? null : error;
    }
    panel.loading[tab] = false;
    draw();
  }

  function killsCard(c) {
    const key = JSON.stringify([flavor(), c.realm, c.name]);
    if (local.kills?.key !== key) {
      const kills = { key, bosses: null };
      local.kills = kills;
      direct(A.characterPanelPath('kills', panelWho(c)))
        .then((response) => (response.ok ? response.json() : {}))
        .then((reply) => {
          if (local.kills !== kills) return;
          kills.bosses = Array.isArray(reply?.bosses) ? reply.bosses : [];
          draw();
        })
        .catch(() => {});
    }
    const bosses = local.kills.bosses ?? [];
    if (!bosses.length) return null;
    const total = bosses.reduce((sum, b) => sum + (Number(b.kills) || 0), 0);
    return h('div', { class: 'cv-card cv-armory-kills', id: 'cv-armory-kills' },
      h('h3', { text: `Boss Kills & Fastest Times (${total} logged)` }),
      h('div', { class: 'cv-table-wrap' }, h('table', { class: 'cv-table' },
        h('thead', {}, h('tr', {}, ...['Boss', 'Zone', 'Kills', 'Best Time'].map((text) => h('th', { text })))),
        h('tbody', {}, ...bosses.map((b) => h('tr', {},
          h('td', { class: 'cv-armory-cell-name', text: String(b.bossName ?? b.name ?? '') }),
          h('td', { class: 'cv-muted', text: String(b.zoneName ?? b.zone ?? '') }),
          h('td', { text: String(Number(b.kills) || 0) }),
          h('td', { text: A.minutesSeconds(b.bestDurationMs) })))))));
  }

  const codexItemLink = (id, name, attrs = {}) => {
    const text = String(name ?? '') || `Item #${id}`;
    if (!(Number(id) > 0) || !ctx.shell.selectCodexEntity) return h('span', { ...attrs, text });
    return h('a', { ...attrs, href: '#', class: `cv-armory-codex-link ${attrs.class ?? ''}`, title: 'Open in Codex', text,
      onclick: (event) => {
        event.preventDefault();
        ctx.shell.selectCodexEntity({ kind: 'item', id: Number(id) });
      } });
  };

  function parsesBody(c, reply) {
    const rows = Array.isArray(reply?.parses) ? reply.parses : [];
    if (!rows.length) return h('p', { class: 'cv-muted', text: `No logged boss kills found for ${c.name} yet.` });
    return h('div', { class: 'cv-table-wrap' }, h('table', { class: 'cv-table cv-armory-parses' },
      h('thead', {}, h('tr', {}, ...['Boss', 'Best %', 'Spec', 'Kills', 'Fastest', 'Best DPS / HPS', 'Replay'].map((text) => h('th', { text })))),
      h('tbody', {}, ...rows.map((r) => h('tr', {},
        h('td', { class: 'cv-armory-cell-name' }, h('div', { text: String(r.bossName ?? r.encounterName ?? '') }), h('div', { class: 'cv-muted', text: String(r.zoneName ?? r.zone ?? '') })),
        h('td', {}, h('strong', { text: String(A.roundHalfUp(Number(r.bestParse) || 0)), style: `color:${A.parseColor(r.bestParse)}` })),
        h('td', { text: String(r.specName || r.role || '') }),
        h('td', { text: String(Number(r.kills) || 0) }),
        h('td', { text: A.minutesSeconds(r.fastestKillMs) }),
        h('td', { text: A.parseAmount(r).toLocaleString() }),
        h('td', {}, r.reportCode
          ? h('a', { href: '#', class: 'cv-armory-replay', text: 'View PB →', onclick: (event) => {
            event.preventDefault();
            openLink(`${origin()}${A.replayRoute(flavor(), r.reportCode, r.fightId)}`);
          } })
          : null))))));
  }

  function lootBody(c, reply) {
    const reserves = Array.isArray(reply?.activeReserves) ? reply.activeReserves : [];
    const awards = Array.isArray(reply?.awards) ? reply.awards : [];
    const exportLink = (format) => `${serverBase()}${A.characterPanelPath('loot', { ...panelWho(c), format })}`;
    const when = (seconds) => (Number(seconds) > 0 ? new Date(Number(seconds) * 1000).toLocaleDateString() : '');
    return h('div', { class: 'cv-armory-loot' },
      h('div', { class: 'cv-row cv-armory-exports' },
        h('a', { href: '#', text: 'Export CSV', onclick: (event) => { event.preventDefault(); openLink(exportLink('csv')); } }),
        h('a', { href: '#', text: 'Export JSON', onclick: (event) => { event.preventDefault(); openLink(exportLink('json')); } })),
      h('h4', { text: `Active Soft Reserves (${reserves.length})` }),
      reserves.length
        ? h('ul', { class: 'cv-armory-list-plain' }, ...reserves.map((r) => h('li', {},
          codexItemLink(r.srItemId, r.srItem, { class: 'cv-armory-item-name' }),
          h('span', { class: 'cv-muted', text: ` · ${r.eventTitle ?? ''}` }),
          r.status ? h('span', { class: 'cv-pill', text: String(r.status) }) : null)))
        : h('p', { class: 'cv-muted', text: 'No active Soft Reserves on upcoming raids.' }),
      h('h4', { text: `Awarded Loot History (${awards.length})` }),
      awards.length
        ? h('ul', { class: 'cv-armory-list-plain cv-armory-awards' }, ...awards.map((a) => h('li', { class: 'cv-armory-award' },
          h('div', { class: 'cv-armory-award-main' },
            codexItemLink(a.itemId, a.itemName, { class: 'cv-armory-item-name', style: `color:${qualityColor(a.quality ?? 4)}` }),
            a.bossName ? h('span', { class: 'cv-muted', text: ` (${a.bossName})` }) : null),
          h('span', { class: 'cv-muted cv-armory-date', text: when(a.awardedAt) }),
          a.note ? h('div', { class: 'cv-armory-note', text: String(a.note) }) : null)))
        : h('p', { class: 'cv-muted', text: `No loot awards recorded for ${c.name} yet.` }));
  }

  function stringsBody(c, reply) {
    const panel = local.panel;
    const strings = Array.isArray(reply?.strings) ? reply.strings : [];
    const form = panel.form;
    let formCard = null;
    if (form) {
      const publish = async () => {
        begin();
        const check = A.stringPost({ token: panelToken, flavor: flavor(), className: c.className, kind: form.kind, title: form.title, bodyText: form.bodyText });
        if (check.error) {
          form.error = check.error;
          draw();
          return;
        }
        form.error = '';
        try {
          const response = await direct('/api/v1/strings', { method: 'POST', body: check.body });
          if (!response.ok) {
            let message = '';
            try {
              message = String((await response.json())?.error ?? '');
            } catch {
              message = '';
            }
            form.error = message || 'Could not publish string.';
            draw();
            return;
          }
        } catch {
          form.error = 'Network error publishing string.';
          draw();
          return;
        }
        panel.form = null;
        notice('Published!');
        loadPanel(c, 'strings', { again: true });
      };
      formCard = h('div', { class: 'cv-card cv-armory-string-form' },
        h('select', { class: 'cv-input', 'aria-label': 'Kind', onchange: (e) => { form.kind = e.target.value; } },
          ...A.STRING_KINDS.map((k) => h('option', { value: k.id, text: k.label, selected: k.id === form.kind }))),
        h('input', { class: 'cv-input', required: true, placeholder: `Title (e.g. ${c.className ?? ''} Mouseover Macro)`, value: form.title,
          oninput: (e) => { form.title = e.target.value; } }),
        h('textarea', { class: 'cv-input', required: true, rows: 4, placeholder: 'Paste macro, WeakAura, Plater, ElvUI, or MRT string…', value: form.bodyText,
          oninput: (e) => { form.bodyText = e.target.value; } }),
        h('div', { class: 'cv-row' }, button('Publish String', publish, { primary: true, id: 'cv-armory-publish-string' })),
        form.error ? h('p', { class: 'cv-error', text: form.error }) : null);
    }
    return h('div', { class: 'cv-armory-strings' },
      h('div', { class: 'cv-row' }, button(form ? 'Cancel' : '+ Share String', () => {
        panel.form = form ? null : { kind: 'macro', title: '', bodyText: '', error: '' };
        draw();
      }, { id: 'cv-armory-share-string' })),
      formCard,
      strings.length
        ? h('ul', { class: 'cv-armory-list-plain' }, ...strings.map((item) => h('li', { class: 'cv-armory-string' },
          h('div', { class: 'cv-armory-string-text' },
            h('strong', { text: String(item.title ?? '') }),
            h('span', { class: 'cv-pill', text: A.STRING_KINDS.find((k) => k.id === item.kind)?.label ?? String(item.kind ?? '') }),
            h('div', { class: 'cv-muted', text: `by ${displayName(item.authorName)} · v${item.version ?? 1} · ${Number(item.downloads) || 0} copies` })),
          button(panel.copied === item.id ? 'Copied!' : 'Copy String', async () => {
            try {
              await copyText(String(item.bodyText ?? ''));
            } catch {
              // clipboard failures are ignored
            }
            item.downloads = (Number(item.downloads) || 0) + 1;
            panel.copied = item.id;
            direct(`/api/v1/strings/${encodeURIComponent(item.id ?? '')}/copy`, { method: 'POST' }).catch(() => {});
            draw();
            setTimeout(() => {
              if (panel.copied === item.id) {
                panel.copied = '';
                draw();
              }
            }, STRING_COPIED_MS);
          }))))
        : h('p', { class: 'cv-muted', text: `No UI or macro strings shared for ${c.className ?? ''} yet.` }));
  }

  const ARMORY = 'the Corvanthe Armory';
  const PANEL_WHAT = { parses: 'the boss parses', loot: 'the loot awards', strings: 'the shared strings' };

  function panelView(c) {
    const key = JSON.stringify([flavor(), c.realm, c.name]);
    if (local.panel?.key !== key) local.panel = { key, tab: 'parses', loaded: {}, loading: {}, failed: {}, form: null, copied: '' };
    const panel = local.panel;
    loadPanel(c, panel.tab);
    const tabs = tabRow(...[['parses', 'Boss Parses'], ['loot', 'Loot & Reserves'], ['strings', 'UI & Macros']]
      .map(([id, text]) => tab(text, '', () => {
        panel.tab = id;
        loadPanel(c, id, { again: true });
        draw();
      }, { active: panel.tab === id, id: `cv-armory-panel-${id}` })));
    const reply = panel.loaded[panel.tab];
    const failed = panel.failed[panel.tab];
    let body;
    if (reply === undefined || panel.loading[panel.tab]) body = h('p', { class: 'cv-loading', text: 'Loading…' });
    else if (failed) {
      body = ReadFailed({
        what: PANEL_WHAT[panel.tab], service: ARMORY, error: failed, id: 'cv-armory-panel-failed',
        onRetry: () => {
          loadPanel(c, panel.tab, { again: true });
          draw();
        },
      });
    } else if (panel.tab === 'parses') body = parsesBody(c, reply ?? {});
    else if (panel.tab === 'loot') body = lootBody(c, reply ?? {});
    else body = stringsBody(c, reply ?? {});
    return h('div', { class: 'cv-card cv-armory-panel', id: 'cv-armory-panel', 'data-tab': panel.tab }, tabs, body);
  }

  function buildView() {
    load('build');
    if (local.loading) return [h('p', { class: 'cv-loading', text: 'Loading Shared Armory Build...' })];
    const b = local.loaded;
    if (!b) return notFound('Shared Build Not Found', 'This Armory planner link does not exist.', [button('⚒ Create a Gear & Talent Build', () => go({ page: 'planner' }))], 'this shared build');
    const link = `${origin()}${A.buildRoute(b.flavor ?? flavor(), b.code)}`;
    const legacySpent = b.talents.legacyTrees.reduce((s, t) => s + t.points, 0);
    return [
      h('div', { class: 'cv-armory-banner' },
        portrait({ className: b.className, name: b.className }, 56),
        h('div', { class: 'cv-armory-banner-text' },
        h('h1', { text: String(b.title ?? '') }),
        h('div', { text: `Avg iLvl ${b.avgItemLevel ?? A.averageItemLevel(b.equipment)} · Level ${b.level ?? 60} ${b.race ?? ''} ${b.className ?? ''}` }),
        h('div', { class: 'cv-muted', text: `${b.talents.specName} (${b.talents.summary})${legacySpent > 0 ? ` · Legacy (${b.talents.legacySummary})` : ''} · Shared by ${displayName(b.authorName)} · ${b.views ?? 0} views` }),
        b.notes ? h('p', { class: 'cv-armory-notes', text: String(b.notes) }) : null)),
      h('div', { class: 'cv-row' },
        markedButton(linkIcon(), 'Copy Public Build Link', () => copyLink(link, 'Public build link copied!'), { id: 'cv-armory-copy-link' }),
        b.isOwner
          ? button('✎ Edit Build in Planner', () => go({ page: 'planner', seed: { ...b } }))
          : button('⚒ Fork / Customize in Planner', () => go({ page: 'planner', seed: { ...b, code: undefined, title: `${b.title} (Fork)` } }))),
      ...tabsFor(b, { editable: false }),
    ];
  }

  // ---- planner ----------------------------------------------------------------------------
  function startPlanner() {
    const r = route();
    const key = JSON.stringify(['planner', r.seed ?? null, flavor()]);
    if (local.routeKey === key && local.planner) return;
    local.routeKey = key;
    const seed = r.seed;
    const races = A.racesForFlavor(flavor());
    // A seed carried over from another release keeps only what this release offers.
    const offered = A.classesForFlavor(flavor());
    const asked = A.classInfo(seed?.className || r.className)?.name;
    const className = asked && offered.includes(asked) ? asked : 'Warrior';
    const seedLevel = Math.floor(Number(seed?.level));
    local.planner = {
      code: seed?.code,
      title: seed ? seed.title || `${className} Gear & Talent Build` : 'Custom Gear & Talent Build',
      notes: seed?.notes ?? '',
      className,
      race: races.some((row) => row.name === seed?.race) ? seed.race : races[0].name,
      level: seed ? Math.min(A.levelCap(flavor()), Math.max(1, seedLevel > 0 ? seedLevel : 60)) : A.levelCap(flavor()),
      equipment: [...(seed?.equipment ?? [])],
      talents: A.normalizeTalents(className === asked ? seed?.talents ?? {} : { legacyTrees: seed?.talents?.legacyTrees, legacyOrder: seed?.talents?.legacyOrder }, className),
    };
    local.publicLink = '';
    local.publishError = '';
    local.tab = 'gear';
    local.talentView = { class: freshTalentView(), legacy: freshTalentView() };
    local.treeTab = { class: null, legacy: null };
  }

  async function publish() {
    begin();
    const p = local.planner;
    if (!p.title.trim()) {
      local.publishError = 'Enter a title for your build before saving.';
      draw();
      showPublishError();
      return;
    }
    local.publishing = true;
    local.publishError = '';
    draw();
    const race = A.racesForFlavor(flavor()).find((row) => row.name === p.race);
    const build = {
      code: p.code ?? null,
      flavor: flavor(),
      title: p.title.trim(),
      notes: p.notes.trim(),
      className: p.className,
      race: p.race,
      faction: race?.faction ?? null,
      level: p.level,
      equipment: p.equipment,
      talents: p.talents,
      stats: A.estimateCharacterStats(p.className, p.level, p.equipment),
    };
    try {
      const reply = await ctx.server.saveArmoryBuild(build);
      p.code = reply?.code ?? p.code;
      local.publicLink = `${origin()}${A.buildRoute(reply?.flavor ?? flavor(), p.code)}`;
      try {
        await copyText(local.publicLink);
      } catch {
        // clipboard failures are ignored
      }
      notice('Build saved & public share link copied!');
    } catch (error) {
      local.publishError = failureSentence(error, 'the Corvanthe Armory');
    }
    local.publishing = false;
    draw();
    if (local.publishError) showPublishError();
  }
  // The error sits above the planner; the button that raised it is at its foot.
  function showPublishError() {
    local.publishErrorBox.current?.scrollIntoView?.({ block: 'nearest' });
  }

  // ---- item picker ------------------------------------------------------------------------
  const weightsStore = () => {
    try {
      return globalThis.localStorage ?? null;
    } catch {
      return null;
    }
  };

  function openPicker(slot) {
    const presets = A.presetsForClass(local.planner.className);
    const current = (local.planner.equipment ?? []).find((e) => Number(e.slot) === Number(slot));
    local.picker = {
      slot: Number(slot), query: '', results: [], token: 0, searching: false, timer: null, allSlots: false, sortByScore: true,
      presetId: presets[0].id, weights: A.readWeights(weightsStore(), presets[0].id), editWeights: false,
      enchant: current?.enchantText ?? '', equipping: false, weightText: {},
    };
    draw();
    local.pickerEscape = ctx.pushEscape(closePicker, local.pickerBackdrop.current);
    pickerSearch();
    local.pickerField.current?.focus();
  }

  function closePicker() {
    if (local.picker?.timer) clearTimeout(local.picker.timer);
    local.picker = null;
    local.pickerEscape?.();
    local.pickerEscape = null;
    draw();
  }

  async function pickerSearch() {
    const pick = local.picker;
    if (!pick) return;
    const token = ++pick.token;
    pick.searching = true;
    draw();
    let results = [];
    try {
      const reply = await ctx.server.searchCodex({ q: pick.query.trim(), kind: 'item', flavor: flavor(), slot: pick.allSlots ? undefined : pick.slot, limit: 40 });
      results = Array.isArray(reply?.results) ? reply.results : [];
    } catch {
      results = [];
    }
    if (local.picker !== pick || token !== pick.token) return;
    pick.results = results;
    pick.searching = false;
    draw();
  }

  async function equipResult(result) {
    const pick = local.picker;
    if (!pick || pick.equipping) return;
    const p = local.planner;
    let detail = null;
    if (!(Array.isArray(result?.tooltipLines) && result.tooltipLines.length)) {
      pick.equipping = true;
      draw();
      try {
        detail = await ctx.server.getCodexItem(Number(result.id ?? result.itemId), flavor());
      } catch {
        detail = null; // the result's own lines stay
      }
      if (local.picker !== pick) return;
    }
    const item = A.equippedFromResult(pick.slot, result, pick.enchant, detail);
    p.equipment = A.equipItem(p.equipment, item);
    if (item.tooltipLines.length) cacheItem(flavor(), item);
    closePicker();
  }

  function pickerView() {
    const pick = local.picker;
    if (!pick) return null;
    const info = A.slotInfo(pick.slot);
    const p = local.planner;
    const current = (p.equipment ?? []).find((e) => Number(e.slot) === pick.slot) ?? null;
    const saveEnchant = (text) => {
      pick.enchant = text;
      if (current) p.equipment = p.equipment.map((e) => (e === current ? { ...e, enchantText: String(text).trim() } : e));
      draw();
    };

    const searchField = h('input', { type: 'search', class: 'cv-input', id: 'cv-armory-picker-search', placeholder: `Search ${info.label} items in Codex...`,
      ref: local.pickerField, value: pick.query,
      oninput: (e) => {
        pick.query = e.target.value;
        clearTimeout(pick.timer);
        pick.timer = pick.query.trim() ? setTimeout(pickerSearch, PICKER_DELAY_MS) : null;
        if (!pick.query.trim()) pickerSearch();
      } });
    const enchantField = h('input', { class: 'cv-input', id: 'cv-armory-enchant', value: pick.enchant,
      placeholder: current ? `Optional ${info.short} Enchant or Gem (e.g. +30 Spell Power)` : `Optional ${info.short} Enchant to apply on equip (e.g. Crusader, +4 All Stats)`,
      oninput: (e) => { pick.enchant = e.target.value; },
      onkeydown: (e) => { if (e.key === 'Enter' && current) saveEnchant(pick.enchant); } });
    const presets = A.presetsForClass(p.className);
    const suggestions = A.suggestedEnchants(pick.slot);
    const weightsEditor = pick.editWeights
      ? h('div', { class: 'cv-armory-weights', id: 'cv-armory-weights' }, ...A.WEIGHTED_STATS.map(({ key, short, label }) => h('label', { class: 'cv-armory-weight', title: label },
        h('span', { text: short }),
        // The field shows what is typed (a half-typed "1." stays); the scores use its number.
        h('input', { type: 'number', step: '0.1', class: 'cv-input', id: `cv-armory-weight-${key}`, 'data-stat': key, value: pick.weightText[key] ?? String(pick.weights[key] ?? 0),
          oninput: (e) => {
            pick.weightText[key] = e.target.value;
            pick.weights = { ...pick.weights, [key]: A.weightsFromFields({ [key]: e.target.value })[key] };
            A.saveWeights(weightsStore(), pick.presetId, pick.weights);
            draw();
          } }))))
      : null;

    function resultsList() {
      const fresh = A.scoreResults(pick.results, pick.weights, pick.sortByScore);
      const base = current ? A.scoreItemStats(A.parseItemStatLines(current.tooltipLines, current.enchantText), pick.weights) : 0;
      const chipFor = (score) => {
        const shown = A.scoreChip(score, base);
        return shown ? h('span', { class: `cv-pill cv-armory-score${shown.tone ? ` cv-${shown.tone}` : ''}`, title: shown.title, text: shown.text }) : null;
      };
      if (pick.searching) return h('div', { id: 'cv-armory-picker-results' }, h('p', { class: 'cv-loading', text: 'Searching Codex items...' }));
      if (!fresh.length) {
        return h('div', { id: 'cv-armory-picker-results' }, h('p', { class: 'cv-muted',
          text: pick.allSlots ? "No matching items found in this flavor's Codex yet." : `No matching ${info.label} items found in this flavor's Codex yet.` }),
        pick.allSlots ? null : button('Search across all item types', () => { pick.allSlots = true; pickerSearch(); }));
      }
      return h('ul', { class: 'cv-armory-picker-results', id: 'cv-armory-picker-results' }, ...fresh.map(({ result: r, score }) => {
        const meta = `${Number(r.itemLevel ?? r.level) > 0 ? `iLvl ${r.itemLevel ?? r.level} · ` : ''}${Number(r.reqLevel) > 0 ? `Req Lv ${r.reqLevel} · ` : ''}${A.equipLocationLabel(r.equipLoc) || String(r.subtitle ?? '')}`;
        const icon = iconUrl(r.icon);
        return h('li', { key: String(r.id ?? r.itemId ?? ''), class: 'cv-armory-result', 'data-id': String(r.id ?? r.itemId ?? '') },
          h('span', { class: 'cv-armory-icon', style: `border-color:${qualityColor(r.quality)}` }, icon ? h(Picture, { key: icon, url: icon, width: 28, height: 28 }) : null),
          h('div', { class: 'cv-armory-result-text' },
            h('div', { class: 'cv-ellipsis', text: String(r.name ?? ''), style: `color:${qualityColor(r.quality)}` }),
            h('div', { class: 'cv-muted cv-ellipsis', text: meta }),
            r.matchedLine ? h('div', { class: 'cv-armory-matched cv-ellipsis', text: String(r.matchedLine) }) : null),
          chipFor(score),
          button(pick.equipping ? '…' : 'Equip', () => equipResult(r), { disabled: pick.equipping }));
      }));
    }

    const dialogBox = h('div', { class: 'cv-dialog cv-armory-picker', id: 'cv-armory-picker', role: 'dialog', 'aria-modal': 'true', 'aria-label': `Select ${info.label}` },
      h('div', { class: 'cv-armory-picker-head' },
        h('h2', { text: `Select ${info.label}` }),
        button('✕ Close', closePicker, { id: 'cv-armory-picker-close' })),
      h('p', { class: 'cv-muted' }, 'Search Codex items by name or stat (e.g. ', h('em', { text: 'spell hit, stamina, crit' }), ')'),
      h('div', { class: 'cv-armory-picker-body' },
        current ? h('div', { class: 'cv-armory-current' },
          h('span', { class: 'cv-muted', text: 'Currently Equipped' }),
          h('strong', { class: 'cv-ellipsis', text: current.name || `Item #${current.itemId}`, style: `color:${qualityColor(current.quality)}` }),
          button('Unequip Slot', () => { p.equipment = p.equipment.filter((e) => e !== current); closePicker(); }, { id: 'cv-armory-unequip' })) : null,
        h('div', { class: 'cv-armory-enchant-row' }, enchantField,
          current ? button('Save Enchant', () => saveEnchant(pick.enchant), { id: 'cv-armory-save-enchant' }) : null),
        suggestions.length ? h('div', { class: 'cv-pill-row cv-armory-suggestions' }, ...suggestions.map((text) =>
          button(text, () => {
            if (current) saveEnchant(text);
            else {
              pick.enchant = text;
              draw();
            }
          }, { cls: 'cv-armory-suggestion' }))) : null,
        h('div', { class: 'cv-armory-search-row' }, searchField),
        h('div', { class: 'cv-row cv-armory-picker-options' },
          h('label', { class: 'cv-check' }, h('input', { type: 'checkbox', id: 'cv-armory-all-slots', checked: pick.allSlots, onchange: (e) => { pick.allSlots = e.target.checked; pickerSearch(); } }), ' All item slots'),
          h('label', { class: 'cv-check' }, h('input', { type: 'checkbox', id: 'cv-armory-sort-score', checked: pick.sortByScore, onchange: (e) => { pick.sortByScore = e.target.checked; draw(); } }), ' Sort by Upgrade Score')),
        h('div', { class: 'cv-row cv-armory-weight-row' }, h('span', { text: 'Stat Weights:' }),
          h('select', { class: 'cv-input', id: 'cv-armory-weight-preset', 'aria-label': 'Stat weights', onchange: (e) => {
            pick.presetId = e.target.value;
            pick.weights = A.readWeights(weightsStore(), pick.presetId);
            pick.weightText = {};
            draw();
          } }, ...presets.map((preset) => h('option', { value: preset.id, selected: preset.id === pick.presetId,
            text: A.classInfo(p.className)?.name === preset.className ? preset.label : `${preset.className} · ${preset.label}` }))),
          button(pick.editWeights ? 'Hide Weights' : 'Edit Weights', () => { pick.editWeights = !pick.editWeights; draw(); }, { id: 'cv-armory-edit-weights' })),
        weightsEditor,
        resultsList()));
    return h('div', {
      class: 'cv-dialog-backdrop cv-view-dialog cv-armory-picker-backdrop',
      ref: local.pickerBackdrop,
      onmousedown: (event) => { if (event.target === event.currentTarget) closePicker(); },
    }, dialogBox);
  }

  function plannerView() {
    startPlanner();
    const p = local.planner;
    const info = flavorInfo(flavor());
    const forever = info.id === 'forever';
    const field = (labelText, input) => h('label', { class: 'cv-field' }, h('span', { text: labelText }), input);
    const onTalents = (system, allocations, order) => {
      const record = system === 'legacy'
        ? { ...p.talents, legacyTrees: allocations, legacyOrder: order }
        : { ...p.talents, trees: allocations, pointOrder: order };
      p.talents = A.normalizeTalents(record, p.className);
      draw();
    };
    return [
      button('← Armory & Saved Builds', () => go({ page: 'hub' })),
      h('p', { class: 'cv-kicker', text: `STANDALONE GEAR & TALENT PLANNER · ${info.shortLabel.toUpperCase()}` }),
      h('h1', { text: forever ? 'Theorycraft Gear, Class Talents & 16-Point Legacy Perks' : 'Theorycraft Gear, Enchants & Tabbed Class Talents' }),
      h('p', { class: 'cv-muted', text: forever
        ? "Switch seamlessly between your 19-slot Paperdoll, Tabbed Class Talents (with automatic Level 10–60 click-order recording), and WoW Forever's 16-point Legacy Perk Trees — then publish one shareable link."
        : 'Switch seamlessly between your 19-slot Paperdoll and Tabbed Class Talents with automatic leveling click-order recording — then publish a public link anyone can view or fork.' }),
      local.publishError ? h('p', { class: 'cv-error', id: 'cv-armory-publish-error', role: 'alert', ref: local.publishErrorBox, text: local.publishError }) : null,
      field('Build Title', h('input', { class: 'cv-input', id: 'cv-armory-title', placeholder: 'e.g. Phase 3 Pre-Raid BiS Fury Warrior', value: p.title, oninput: (e) => { p.title = e.target.value; } })),
      field('Game Release', h('select', { class: 'cv-input', id: 'cv-armory-release', onchange: (e) => go({ page: 'planner', seed: { ...p } }, e.target.value) },
        ...FLAVORS.map((f) => h('option', { value: f.id, text: f.label, selected: f.id === info.id })))),
      field('Race', h('select', { class: 'cv-input', onchange: (e) => { p.race = e.target.value; } },
        ...A.racesForFlavor(flavor()).map((r) => h('option', { value: r.name, text: `${r.name} (${r.faction})`, selected: r.name === p.race })))),
      field('Level', h('input', { class: 'cv-input', type: 'number', min: 1, max: A.levelCap(flavor()), value: String(p.level), onchange: (e) => {
        const value = Math.floor(Number(e.target.value));
        p.level = Math.min(A.levelCap(flavor()), Math.max(1, Number.isFinite(value) && e.target.value !== '' ? value : 60));
        p.talents = A.normalizeTalents(p.talents, p.className);
        draw();
      } })),
      h('div', { class: 'cv-pill-row' }, ...A.classesForFlavor(flavor()).map((name) => pill(name, () => {
        if (name === p.className) return;
        p.className = name;
        p.talents = A.normalizeTalents({ legacyTrees: p.talents.legacyTrees, legacyOrder: p.talents.legacyOrder }, name);
        local.treeTab.class = null;
        draw();
      }, { active: name === p.className }))),
      field('Build Notes (optional — visible on public share page)', h('textarea', { class: 'cv-input', placeholder: 'Stat priorities, hit cap notes, rotation tips, or raid swap pieces...', value: p.notes, oninput: (e) => { p.notes = e.target.value; } })),
      ...tabsFor({ ...p, avgItemLevel: A.averageItemLevel(p.equipment) }, { editable: true, onTalents }),
      h('button', { type: 'button', class: 'cv-button cv-primary cv-armory-marked', id: 'cv-armory-publish', disabled: local.publishing, onclick: publish },
        local.publishing ? null : linkIcon(), h('span', { text: local.publishing ? 'Publishing...' : p.code ? 'Update & Copy Public Link' : 'Publish & Copy Public Link' })),
      local.publicLink
        ? h('div', { class: 'cv-card', id: 'cv-armory-public-link' }, h('strong', { text: 'Public Shareable Armory Link Ready:' }), h('code', { text: local.publicLink }),
          button('Copy URL', () => copyLink(local.publicLink, 'Link copied!', COPIED_MS)), button('Open Public Page →', () => openLink(local.publicLink)))
        : null,
      pickerView(),
    ];
  }

  function view() {
    const page = route().page;
    let body;
    if (page === 'character') body = characterView();
    else if (page === 'build') body = buildView();
    else if (page === 'planner') body = plannerView();
    else {
      local.routeKey = '';
      body = hub();
    }
    return h('section', { class: 'cv-view cv-armory', 'data-view': 'armory' },
      ...body.filter(Boolean), local.notice ? h('div', { class: 'cv-notice', role: 'status', text: local.notice }) : null);
  }

  return {
    view,
    takeState(next) {
      ctx = next;
    },
    stop() {
      if (local.searchTimer) clearTimeout(local.searchTimer);
      if (local.noticeTimer) clearTimeout(local.noticeTimer);
      if (local.picker?.timer) clearTimeout(local.picker.timer);
      local.pickerEscape?.();
    },
  };
}

// The screen in `container`.
export const mount = mountScreen(createArmory);

export { itemHoverCard };
