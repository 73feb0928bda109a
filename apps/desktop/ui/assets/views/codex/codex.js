// The Codex screen: the crowd-sourced game database of the web service. Search with kinds
// and zones, entry pages with relationships and comments, the user's item lists, and the
// Codex sync of the selected client. The rules live in codex-logic.js; every service text is
// put on the page as text, never parsed as markup. The page is drawn through `render` from
// the screen's own state (`local`) and the shell's, so a redraw patches it in place.
import { PRODUCT_WEB_ORIGIN, SERVER_GETS, failureSentence, isDesktop, serverBase } from '../../bridge.js';
import { candleChart, sparkline } from '../../kit/charts.js';
import { h, mountScreen, useEffect, useLayoutEffect, useListener, useRef, useState } from '../../kit/h.js';
import { copyText } from '../../kit/dom-kit.js';
import { ConfirmDialog, Loading, ReadFailed, Segmented } from '../../kit/parts.js';
import {
  cacheItem, clearHoverCards, cachedItem, displayName, factionBadge, flavorInfo, formatMoney, iconUrl, isWebLink, itemHoverCard,
  loadCodexItem, loadCodexSpell, normalizeFlavor, qualityColor, spellHoverCard, useHoverCard,
} from '../../kit/game-kit.js';
import * as C from './codex-logic.js';
import { GEAR_BUILDS, INSTANCE_GUIDES, LEVELING_BUILDS, zoneAreaId, zoneMapCandidates } from './codex-data.js';

const KINDS = [
  ['all', 'All'], ['item', 'Items'], ['spell', 'Spells'], ['quest', 'Quests'], ['npc', 'NPCs'], ['object', 'Objects'],
  ['zones', 'Zones'], ['factions', 'Factions'],
];
const PLURAL = { item: 'items', spell: 'spells', quest: 'quests', npc: 'npcs', object: 'objects', area: 'areas' };
const DETAIL = { item: 'getCodexItem', spell: 'getCodexSpell', quest: 'getCodexQuest', npc: 'getCodexNpc', object: 'getCodexObject', area: 'getCodexArea' };
const NOTICE_MS = 2800;
// The timeframe chosen last, for pages whose cookies are not kept.
let chosenDays = null;

export const money = formatMoney;
const GUIDE_TABLES = { leveling: LEVELING_BUILDS, gear: GEAR_BUILDS, instances: INSTANCE_GUIDES };
// Icons by name from the public icon service, by icon id from the web service (https only:
// the page loads pictures over https).
function codexIconUrl(icon) {
  const text = String(icon ?? '').trim();
  if (/^\d+$/.test(text)) {
    const base = serverBase(globalThis.window);
    return base.startsWith('https:') ? `${base}/api/v1/db/icon/${text}` : '';
  }
  return iconUrl(text);
}

// The screen's own state and what draws it; `redraw()` draws the page again (at once, or just
// after a drawing in progress).
function createCodex(firstCtx, redraw) {
  let ctx = firstCtx;
  const local = {
    query: '',
    kind: 'all',
    zone: '',
    unverified: true,
    results: [],
    // The kind the results shown were read for.
    resultsKind: '',
    searched: false,
    searching: false,
    // The error of the last search when it failed (drawn in the results' place, with Retry).
    searchError: null,
    token: 0,
    zones: [],
    detail: null,
    detailKey: '',
    detailError: '',
    detailLoading: false,
    edges: [],
    spawns: [],
    spawnZone: 0,
    pinFilter: 'all',
    comments: [],
    commentsLoading: false,
    order: 'top',
    draft: '',
    posting: false,
    syncing: false,
    status: null,
    autoKey: '',
    notice: '',
    noticeTimer: null,
    flavorSeen: null,
    externalSeen: firstCtx.state.codex ?? null,
    drawnKey: '',
    viewMode: 'list',
    config: null,
    configFlavor: '',
    overview: null,
    overviewKey: '',
    compare: [],
    compareOpen: true,
    myChars: null,
    upgrades: null,
    upgradeKey: '',
    lootSort: 'rate',
    areaTab: '',
    areaFilter: '',
    relFilters: {},
    floors: new Map(),
    floorOf: {},
    guides: [],
    replyTo: null,
    replyDraft: '',
    collapsed: new Set(),
    editing: null,
    editDraft: '',
    openList: '',
    realms: null,
    realmKey: '',
    prices: new Map(),
    pricesKey: '',
    // Items of the open list whose names are being read: each read redraws the rows once.
    listReads: new Set(),
    newListName: '',
    // The confirmation asked: { text, confirmLabel, answer(yes) }.
    confirm: null,
  };
  const debounce = C.debouncer();

  const client = () => ctx.shell.selectedClient() ?? null;
  const flavor = () => normalizeFlavor(client()?.flavor ?? ctx.state.codexFlavor ?? 'forever');
  const info = () => flavorInfo(flavor());
  const user = () => (ctx.state.auth?.loggedIn ? ctx.state.auth.user ?? null : null);
  const entity = () => ctx.state.codexEntity ?? null;
  const select = (next) => ctx.shell.selectCodexEntity(next);
  const storage = () => globalThis.window?.localStorage;
  const server = () => ctx.server;
  const fetchJson = (path) => ctx.server.getServerJson(path);
  const q = (value) => encodeURIComponent(String(value ?? ''));
  const button = (text, onclick, { primary = false, id, disabled = false, title, cls = '' } = {}) =>
    h('button', { type: 'button', class: `cv-button${primary ? ' cv-primary' : ''}${cls ? ` ${cls}` : ''}`, id, text, title, disabled, onclick });

  // Every action the user starts clears the error an earlier one left in the toast.
  const begin = () => ctx.shell.beginAction();
  // A comment write that failed, told as the screen's reads tell theirs.
  const writeFailed = (error) => notice(failureSentence(error, 'Corvanthe Codex'), true);
  function notice(text, isError = false) {
    if (isError) {
      ctx.shell.showStatus(text, true);
      return;
    }
    local.notice = text;
    if (local.noticeTimer) clearTimeout(local.noticeTimer);
    local.noticeTimer = setTimeout(() => {
      local.notice = '';
      local.noticeTimer = null;
      redraw();
    }, NOTICE_MS);
    redraw();
  }
  // "Are you sure?" in the screen's own tree; answers true or false.
  const confirmDialog = (text, { confirmLabel } = {}) => new Promise((resolve) => {
    local.confirm = {
      text,
      confirmLabel,
      answer: (yes) => {
        local.confirm = null;
        redraw();
        resolve(yes);
      },
    };
    redraw();
  });
  async function copy(text, message) {
    begin();
    try {
      await copyText(text);
    } catch {
      // clipboard failures are ignored
    }
    notice(message ?? `Copied: ${text}`);
  }

  // ---- sync ---------------------------------------------------------------------------
  async function readZones() {
    try {
      const reply = await ctx.server.listCodexZones(flavor());
      local.zones = Array.isArray(reply?.zones) ? reply.zones : Array.isArray(reply) ? reply : [];
    } catch {
      local.zones = [];
    }
    redraw();
  }
  const uploadedSum = (s) =>
    ['uploadedItems', 'uploadedQuests', 'uploadedNpcs', 'uploadedObjects', 'uploadedSpells'].reduce((n, k) => n + (Number(s?.[k]) || 0), 0) +
    Math.max(0, Number(s?.uploadedDropSamples) || 0);

  const count = (n) => Number(n) || 0;
  async function runSync({ automatic = false } = {}) {
    const current = client();
    if (!current || local.syncing) return;
    if (!automatic) begin();
    local.syncing = true;
    redraw();
    try {
      const status = await ctx.server.syncPassiveCodexFromClient(current);
      local.status = status;
      const pending = C.pendingOf(status);
      const uploaded = (Number(status?.uploadedItems) || 0) + (Number(status?.uploadedQuests) || 0) + (Number(status?.uploadedNpcs) || 0) + Math.max(0, Number(status?.uploadedDropSamples) || 0);
      if (automatic) {
        if (uploaded > 0) {
          notice(`Synced ${count(status.uploadedItems)} items, ${count(status.uploadedQuests)} quests & ${count(status.uploadedDropSamples)} loot samples to Corvanthe DB.`);
          readZones();
        }
      } else if (status?.requiresAuth || !user()) {
        notice(pending > 0
          ? `Saved ${pending.toLocaleString('en-US')} Companion discoveries locally on disk — sign in with Battle.net to sync them to Corvanthe Codex.`
          : 'Sign in with Battle.net to sync Companion discoveries to Corvanthe Codex.');
        ctx.shell.requestSignIn(() => runSync());
      } else if (uploaded === 0) {
        notice(`Codex is up to date (${count(status.localItemsTracked)} items, ${count(status.localQuestsTracked)} quests & ${count(status.localNpcsTracked)} NPCs tracked locally).`);
      } else {
        notice(`Uploaded ${count(status.uploadedItems)} items, ${count(status.uploadedQuests)} quests, ${count(status.uploadedNpcs)} NPCs & ${count(status.uploadedDropSamples)} drop samples!`);
        readZones();
      }
    } catch (error) {
      if (!automatic) notice(String(error?.message ?? error), true);
    } finally {
      local.syncing = false;
      redraw();
    }
  }
  function autoSync() {
    const current = client();
    if (!isDesktop(globalThis.window) || !current) return;
    const key = `${current.id}|${user()?.id ?? ''}`;
    if (key === local.autoKey) return;
    local.autoKey = key;
    runSync({ automatic: true });
  }

  // ---- header -------------------------------------------------------------------------
  function headerView() {
    const current = client();
    const installed = Boolean(ctx.state.cooldowns?.companionInstalled);
    const status = local.status ?? ctx.state.codex;
    return h('div', { class: 'cv-codex-header' },
      h('div', {},
        h('h1', { text: `${info().label} Codex` }),
        h('p', { class: 'cv-muted', text: 'Items, spells, quests, NPC loot tables, object nodes, and community notes.' })),
      current && isDesktop(globalThis.window)
        ? h('div', { class: 'cv-row' },
          installed
            ? button('● Companion Active', () => ctx.shell.openView('companion', {}), { cls: 'cv-codex-companion' })
            : button('Install Companion Addon', () => ctx.shell.openView('companion', { action: 'install' })),
          button(C.syncButtonLabel(status, Boolean(user()), local.syncing), () => runSync(), { primary: true, id: 'cv-codex-sync', disabled: local.syncing }))
        : null,
    );
  }

  // ---- toolbar ------------------------------------------------------------------------
  function toolbarView() {
    const input = h('input', {
      type: 'search',
      class: 'cv-input',
      id: 'cv-codex-search',
      placeholder: 'Search item names, tooltip stats (+hit, spell power), spells, quests, NPCs, nodes, or #ID...',
      value: local.query,
      oninput: (event) => {
        local.query = event.target.value;
        if (entity()) select(null);
        scheduleSearch();
      },
    });
    const pills = h('div', { class: 'cv-pill-row cv-codex-kinds' },
      ...KINDS.map(([id, label]) =>
        button(label, () => {
          local.kind = id;
          if (id === 'item' || id === 'spell') local.zone = '';
          if (entity()) select(null);
          if (['quest', 'npc', 'object'].includes(id) && !local.zones.length) readZones();
          redraw();
          scheduleSearch();
        }, { primary: local.kind === id, cls: 'cv-codex-pill', id: `cv-codex-kind-${id}` }),
      ),
    );
    const box = h('input', {
      type: 'checkbox',
      checked: local.unverified,
      onchange: (event) => {
        local.unverified = event.target.checked;
        scheduleSearch();
      },
    });
    const unverified = h('label', { class: 'cv-codex-unverified', hidden: !['all', 'item', 'spell'].includes(local.kind) }, box, ' Include unverified datamined');
    return h('div', { class: 'cv-codex-toolbar' },
      h('div', { class: 'cv-search-box' }, input,
        button('×', () => {
          local.query = '';
          redraw();
          scheduleSearch();
        }, { title: 'Clear', cls: 'cv-codex-clear' })),
      pills, unverified);
  }

    // ---- search -------------------------------------------------------------------------
  function scheduleSearch() {
    local.token += 1;
    const delay = ['zones', 'factions'].includes(local.kind) ? C.SEARCH_DELAY_MS : C.searchDelay(local.query, local.zone);
    if (delay === null) {
      debounce.cancel();
      local.results = [];
      local.searched = false;
      local.searching = false;
      local.searchError = null;
      redraw();
      return;
    }
    debounce.schedule(delay, runSearch);
  }
  // The read of the kind shown: the search, the zones or the factions.
  function readResults() {
    if (local.kind === 'zones') {
      return ctx.server.listCodexAreas({ flavor: flavor(), q: local.query.trim() || undefined, limit: 200 }).then((reply) => reply?.areas ?? []);
    }
    if (local.kind === 'factions') return fetchJson(C.CODEX_PATHS.factions(flavor(), local.query)).then((reply) => reply?.factions ?? []);
    return ctx.server.searchCodex({
      q: local.query.trim() || undefined,
      kind: local.kind,
      flavor: flavor(),
      zone: local.zone || undefined,
      limit: 60,
      includeUnverified: local.unverified,
    }).then((reply) => (Array.isArray(reply?.results) ? reply.results : []));
  }
  async function runSearch() {
    const token = ++local.token;
    const kind = local.kind;
    // The read goes out first; the page shows it in flight meanwhile.
    let reading;
    try {
      reading = Promise.resolve(readResults());
    } catch (error) {
      reading = Promise.reject(error);
    }
    local.searching = true;
    redraw();
    let results = [];
    let failed = null;
    try {
      results = await reading;
    } catch (error) {
      failed = error ?? new Error('');
    }
    if (token !== local.token) return;
    local.results = !failed && Array.isArray(results) ? results : [];
    local.resultsKind = kind;
    local.searchError = failed;
    local.searched = true;
    local.searching = false;
    redraw();
  }
  function searchFor(kind, query) {
    local.kind = kind;
    local.query = query;
    if (kind === 'item' || kind === 'spell') local.zone = '';
    if (entity()) select(null);
    redraw();
    scheduleSearch();
  }
  // The zone search from an entry page: items and spells fall back to all kinds.
  function searchZone(zoneName) {
    if (local.kind === 'item' || local.kind === 'spell' || local.kind === 'zones' || local.kind === 'factions') local.kind = 'all';
    local.zone = String(zoneName ?? '').trim();
    if (!local.zones.length) readZones();
    select(null);
    redraw();
    scheduleSearch();
  }

  async function readConfig() {
    const f = flavor();
    if (local.configFlavor === f) return;
    local.configFlavor = f;
    local.config = null;
    try {
      const reply = await fetchJson(C.CODEX_PATHS.config(f));
      if (local.configFlavor === f) local.config = reply ?? null;
    } catch {
      // no quick searches
    }
    if (local.configFlavor === f) redraw();
  }
  async function readOverview() {
    const key = `${flavor()}:${local.zone}`;
    if (!local.zone || key === local.overviewKey) return;
    local.overviewKey = key;
    local.overview = null;
    try {
      const reply = await fetchJson(C.CODEX_PATHS.zoneOverview(flavor(), local.zone));
      if (local.overviewKey === key) local.overview = reply ?? null;
    } catch {
      // no overview
    }
    if (local.overviewKey === key && !entity()) redraw();
  }

  // An entry's link. Item and spell links show their hover card (read on the first hover);
  // `rich` ones also take their icon, quality colour and name from the read at once.
  function EntryLink({ kind, id, name, quality, rich = false, hover = true }) {
    const carded = (rich || hover) && (kind === 'item' || kind === 'spell') && Number(id) > 0;
    const read = () => (kind === 'item' ? loadCodexItem(server(), flavor(), id) : loadCodexSpell(server(), flavor(), id));
    const [entry, setEntry] = useState(null);
    useEffect(() => {
      if (!rich || !carded) return undefined;
      let live = true;
      read().then((found) => live && found && setEntry(found));
      return () => { live = false; };
    }, [rich, carded, kind, id]);
    const anchor = useHoverCard(async () => {
      const found = await read();
      if (!found) return null;
      return kind === 'item' ? itemHoverCard({ ...found, itemId: found.id ?? id }) : spellHoverCard(found);
    }, { enabled: carded });
    const shownQuality = rich && entry && kind === 'item' ? entry.quality : quality;
    const link = h('a', {
      href: '#',
      class: 'cv-codex-link',
      'data-kind': kind,
      ref: anchor,
      style: kind === 'item' && shownQuality !== undefined ? `color:${qualityColor(shownQuality)}` : undefined,
      // A name cut short in a narrow column is told in full by the hover card, else by a tooltip.
      title: !carded && name ? name : undefined,
      text: name || (rich && entry?.name) || `${kind} #${id}`,
      onclick: (event) => {
        event.preventDefault();
        select({ kind, id: Number(id) });
      },
    });
    if (!rich || !carded) return link;
    const url = entry ? codexIconUrl(entry.icon) : '';
    return h('span', { class: 'cv-codex-rich' }, url ? h('img', { class: 'cv-codex-icon-sm', src: url, alt: '', loading: 'lazy' }) : null, link);
  }
  const entryLink = (kind, id, name, quality, { rich = false, hover = true } = {}) => h(EntryLink, { kind, id, name, quality, rich, hover });
  const iconOf = (icon, small = false) => {
    const url = codexIconUrl(icon);
    const cls = small ? 'cv-codex-icon-sm' : 'cv-codex-icon';
    return url ? h('img', { class: cls, src: url, alt: '', loading: 'lazy' }) : h('span', { class: `${cls} cv-codex-icon-blank` });
  };
  // The market screen, searching for the item's name.
  const jumpToMarket = (name) => ctx.shell.openView('market', { search: name });

  function resultParts(row) {
    const level = Number(row.level) > 0 ? (row.kind === 'item' ? `iLvl ${row.level}` : `Lv ${row.level}`) : '';
    return {
      name: h('div', { class: 'cv-codex-result-name' }, entryLink(row.kind, row.id, row.name, row.quality),
        row.crowdsourced === false ? h('span', { class: 'cv-badge cv-codex-datamined', title: 'Present in client files, not yet confirmed in-game by a player', text: 'Datamined' }) : null,
        row.isCustomForever ? h('span', { class: 'cv-badge', text: 'Forever' }) : null),
      sub: h('div', { class: 'cv-muted cv-codex-sub', text: [row.kind, row.subtitle, row.zone].filter(Boolean).join(' · ') }),
      matched: row.matchedLine ? h('div', { class: 'cv-codex-matched', text: `Matched: “${row.matchedLine}”` }) : null,
      level: h('div', { class: 'cv-codex-level', text: level }),
      faction: factionBadge(row.faction),
      price: Number(row.marketCopper) > 0
        ? button(money(row.marketCopper), () => jumpToMarket(row.name), { title: 'Latest Auction House Buyout — click to open in Market', cls: 'cv-codex-price' })
        : h('span', {}),
    };
  }
  function resultRow(row) {
    const p = resultParts(row);
    return h('div', { key: `${row.kind}:${row.id}`, class: 'cv-codex-result', 'data-kind': row.kind, 'data-id': String(row.id) },
      iconOf(row.icon),
      h('div', { class: 'cv-codex-result-main' }, p.name, p.sub, p.matched),
      h('div', { class: 'cv-codex-result-end' }, p.faction, p.level),
      p.price);
  }
  function resultCard(row) {
    const p = resultParts(row);
    return h('div', { key: `${row.kind}:${row.id}`, class: 'cv-card cv-codex-result-card', 'data-kind': row.kind, 'data-id': String(row.id) },
      h('div', { class: 'cv-row cv-codex-card-top' }, iconOf(row.icon), h('div', { class: 'cv-codex-result-main' }, p.name, p.sub)),
      p.matched,
      h('div', { class: 'cv-row cv-codex-card-foot' }, p.level, p.faction, p.price));
  }
  function viewToggle() {
    const pick = (mode) => {
      // The mode lives while the screen is shown; it opens in the list view again.
      local.viewMode = mode;
      redraw();
    };
    return h(Segmented, { label: 'Result layout', cls: 'cv-codex-toggle', options: [
      { text: '▦', title: 'Rich card view', onPick: () => pick('cards'), active: local.viewMode === 'cards', id: 'cv-codex-mode-cards' },
      { text: '☰', title: 'Simple list view', onPick: () => pick('list'), active: local.viewMode === 'list', id: 'cv-codex-mode-list' },
    ] });
  }

  // The market timeframe, in days.
  const timeframeToggle = (days) => h(Segmented, { label: 'Timeframe', cls: 'cv-codex-timeframe', options: C.MARKET_DAYS.map((d) => ({ text: `${d}d`, onPick: () => setTimeframe(d), active: d === days })) });

  function zonesRow() {
    return h('div', { class: 'cv-pill-row cv-codex-zones' }, h('span', { class: 'cv-muted', text: 'Zones:' }),
      button('All Zones', () => { local.zone = ''; scheduleSearch(); redraw(); }, { primary: !local.zone, cls: 'cv-codex-pill' }),
      ...local.zones.slice(0, 14).map((z) => button(C.zoneButtonLabel(z), () => {
        local.zone = local.zone === z.zoneName ? '' : z.zoneName;
        scheduleSearch();
      }, { primary: local.zone === z.zoneName, cls: 'cv-codex-pill' })));
  }
  function overviewPanel() {
    const o = local.overview;
    if (!o) return null;
    const zoneName = o.zoneName || local.zone;
    const drops = (Array.isArray(o.notableDrops) ? o.notableDrops : []).slice(0, 12);
    return h('div', { key: 'overview', class: 'cv-codex-overview' },
      Array.isArray(o.pins) && o.pins.length ? zoneMap(zoneName, o.pins, { filterBar: true }) : null,
      drops.length ? h('div', { class: 'cv-card' }, h('h3', { text: `Notable Drops in ${zoneName}` }),
        h('div', { class: 'cv-codex-drops' }, ...drops.map((d) => h('div', { class: 'cv-codex-drop' }, iconOf(d.icon, true),
          entryLink('item', d.itemId ?? d.id, d.name, d.quality),
          C.dropRate(d.dropCount, d.killSamples) !== null ? h('span', { class: 'cv-muted', text: C.lootRateText(d) }) : null)))) : null);
  }

  function searchPage() {
    const parts = [];
    const query = local.query.trim();
    const quick = C.quickSearches(local.config);
    if (!query && !local.zone && quick.length && !['zones', 'factions'].includes(local.kind)) {
      parts.push(h('div', { class: 'cv-pill-row cv-codex-popular' }, h('span', { class: 'cv-muted', text: 'Popular:' }),
        ...quick.map((s) => button(s.label, () => searchFor(s.kind, s.q), { cls: 'cv-codex-pill' }))));
    }
    if (['quest', 'npc', 'object'].includes(local.kind) && local.zones.length) parts.push(zonesRow());
    if (local.zone) readOverview();
    const loadingText = { zones: 'Loading zones & dungeons…', factions: 'Loading factions…' }[local.kind] ?? 'Searching Corvanthe Codex...';
    const what = { zones: 'zones & dungeons', factions: 'factions' }[local.kind] ?? 'search results';
    // While a new read is out, the rows of the last one (of the same kind) stay under its line
    // until it answers, so a row being pressed does not vanish from under the pointer.
    const keep = local.searching && local.searched && !local.searchError && local.results.length > 0 && local.resultsKind === local.kind;
    if (local.searching) parts.push(Loading({ text: loadingText, id: 'cv-codex-loading' }));
    if (local.searching && !keep) return parts;
    if (local.searchError && local.searched) {
      // A failed read is told in the results' place; the empty texts only follow a read that worked.
      parts.push(h(ReadFailed, { what, service: 'Corvanthe Codex', error: local.searchError?.message ?? local.searchError, onRetry: () => runSearch(), id: 'cv-codex-failed' }));
    } else if (local.kind === 'zones' && local.searched) {
      parts.push(local.results.length
        ? h('div', { key: 'areas', class: 'cv-codex-cards' }, ...local.results.map((a) => h('div', { class: 'cv-card cv-codex-area' },
          entryLink('area', a.areaId, a.name), h('div', { class: 'cv-muted', text: `${a.explorationLevel ? `Lv ${a.explorationLevel} · ` : ''}${a.parentName || 'Zone / Instance'}` }))))
        : h('p', { class: 'cv-muted', text: 'No zones or dungeons matched that search.' }));
    } else if (local.kind === 'factions' && local.searched) {
      parts.push(local.results.length
        ? h('div', { key: 'factions', class: 'cv-codex-cards' }, ...local.results.map((f) => h('div', { class: 'cv-card' }, h('strong', { text: f.name }), h('div', { class: 'cv-muted', text: `${Number(f.sampleCount || 0).toLocaleString('en-US')} seen` }))))
        : h('p', { class: 'cv-muted' }, 'No factions recorded yet for this edition. Sync a character with ', h('code', { text: 'CorvantheCompanion_Armory' }), ' enabled to populate reputations automatically.'));
    } else if (local.kind === 'zones' || local.kind === 'factions') {
      parts.push(Loading({ text: loadingText, id: 'cv-codex-loading' }));
    } else if (local.searched && !local.results.length) {
      const what = query || local.zone;
      parts.push(h('div', { class: 'cv-empty' },
        h('p', { text: `No matching ${local.unverified ? '' : 'in-game verified '}entries found for “${what}” in ${info().shortLabel}.` }),
        local.unverified
          ? h('p', { class: 'cv-muted', text: 'Try a broader name, a numeric WoW ID, or switch the category tab above.' })
          : h('div', {}, h('p', { class: 'cv-muted', text: 'Corvanthe hides unverified client-datamined items & spells by default so results only reflect what exists live in-game.' }),
            button('Include unverified datamined entries', () => { local.unverified = true; redraw(); scheduleSearch(); }))));
    } else if (local.searched) {
      if (local.zone && local.results.length) parts.push(overviewPanel());
      // (keyed, so the line of a read in flight above them leaves the rows' elements as they are)
      parts.push(h('div', { key: 'caption', class: 'cv-row cv-codex-caption-row' },
        h('p', { class: 'cv-muted cv-codex-caption', text: `Showing ${local.results.length} ${local.unverified ? '' : 'in-game verified '}matches${local.zone ? ` in ${local.zone}` : ''}` }),
        viewToggle()));
      parts.push(local.viewMode === 'cards'
        ? h('div', { key: 'result-cards', class: 'cv-codex-cards cv-codex-result-cards' }, ...local.results.map(resultCard))
        : h('div', { key: 'results', class: 'cv-codex-results' }, ...local.results.map(resultRow)));
    } else if (!local.zone) {
      parts.push(local.openList ? openListPage() : listsPage());
    }
    return parts;
  }
  // ---- item lists ---------------------------------------------------------------------
  function createList(name, itemIds = []) {
    begin();
    const lists = C.readLists(storage(), flavor());
    const list = { id: C.newListId(), name: C.listName(name), itemIds: itemIds.map(Number), createdAt: Date.now() };
    C.writeLists(storage(), flavor(), [list, ...lists]);
    notice(`Created list "${list.name}"`);
    return list;
  }
  function listsPage() {
    const lists = C.readLists(storage(), flavor());
    const open = (text) => {
      local.openList = createList(text).id;
      local.newListName = '';
      redraw();
    };
    const name = h('input', {
      class: 'cv-input', maxlength: '48', placeholder: 'New list name', id: 'cv-codex-new-list', value: local.newListName,
      oninput: (event) => { local.newListName = event.target.value; },
      onkeydown: (event) => { if (event.key === 'Enter') open(event.target.value); },
    });
    return h('div', { class: 'cv-codex-lists' },
      h('h2', { text: 'Your Lists' }),
      h('div', { class: 'cv-row cv-codex-new-list' }, h('label', { class: 'cv-muted', for: 'cv-codex-new-list', text: 'New List' }), name, button('Create & Open', () => open(local.newListName), { primary: true, id: 'cv-codex-create-list' })),
      lists.length
        ? h('div', { class: 'cv-codex-cards' }, ...lists.map((l) => h('button', {
          type: 'button', class: 'cv-card cv-codex-list-card', 'data-list-id': l.id,
          onclick: () => { local.openList = l.id; redraw(); },
        }, h('strong', { text: l.name }), h('div', { class: 'cv-muted', text: `${l.itemIds.length} ${l.itemIds.length === 1 ? 'item' : 'items'} · Live AH Prices` }))))
        : h('div', { class: 'cv-row cv-codex-suggest' }, ...['Raid Consumables', 'Crafting & Trade Mats', 'Pre-Raid BiS'].map((s) => button(s, () => open(s)))),
    );
  }

  const region = () => String(ctx.state.settings?.marketRegion ?? '').trim() || 'us';
  // The market timeframe of the item pages and the open list: one cookie that outlives the view.
  const timeframe = () => C.marketDays(globalThis.document?.cookie, chosenDays);
  const setTimeframe = (days) => {
    chosenDays = days;
    try {
      globalThis.document.cookie = C.marketDaysCookie(days, globalThis.location?.protocol === 'https:');
    } catch {
      // a page without cookies keeps the default
    }
    redraw();
  };
  const givenRealm = () => {
    const id = client()?.id;
    const realm = id ? ctx.state.settings?.marketSelectedRealms?.[id] : '';
    return String(realm ?? '').replace(/[\s-](Alliance|Horde|Neutral)$/i, '').trim();
  };
  async function readRealms() {
    if (local.realms) return;
    local.realms = { list: [], loading: true };
    try {
      const reply = await ctx.server.listRealms({});
      local.realms = { list: Array.isArray(reply?.realms) ? reply.realms : Array.isArray(reply) ? reply : [] };
    } catch {
      local.realms = { list: [] };
    }
    redraw();
  }
  // Prices of the first 40 items for the chosen realm and timeframe.
  async function readPrices(list, realm) {
    const ids = C.pricedItemIds(list);
    const key = `${flavor()}:${realm?.key}:${timeframe()}:${ids.join(',')}`;
    if (key === local.pricesKey) return;
    if (!realm) {
      // No realm has prices (once the realms have answered): nothing to wait for.
      if (local.realms && !local.realms.loading) {
        local.pricesKey = key;
        local.prices = new Map(ids.map((id) => [id, 'none']));
      }
      return;
    }
    local.pricesKey = key;
    local.prices = new Map();
    await Promise.all(ids.map(async (id) => {
      let row = null;
      try {
        const path = C.CODEX_PATHS.itemPrice(SERVER_GETS.getRealmMarket({ flavor: flavor(), region: realm.region ?? region(), ruleset: realm.ruleset, realm: realm.realm, days: timeframe(), limit: 1 }), id);
        row = C.priceRow(await fetchJson(path), id);
      } catch {
        row = null;
      }
      if (local.pricesKey !== key) return;
      local.prices.set(id, row ?? 'none');
    }));
    if (local.pricesKey === key) refreshListRows();
  }
  // The item picker of the open list: a field whose matches open in a menu below it.
  function ItemPicker({ onPick }) {
    const [text, setText] = useState('');
    const [rows, setRows] = useState([]);
    const [open, setOpen] = useState(false);
    const wrap = useRef(null);
    const timer = useRef(null);
    const token = useRef(0);
    timer.current ??= C.debouncer();
    useEffect(() => () => timer.current.cancel(), []);
    useListener(typeof document === 'undefined' ? null : document, 'mousedown', (event) => {
      if (open && wrap.current && !wrap.current.contains(event.target)) setOpen(false);
    });
    const typed = (value) => {
      setText(value);
      const wanted = value.trim();
      token.current += 1;
      if (wanted.length < C.PICKER_MIN) {
        timer.current.cancel();
        setOpen(false);
        return;
      }
      timer.current.schedule(C.PICKER_DELAY_MS, async () => {
        const mine = ++token.current;
        let found = [];
        try {
          const reply = await ctx.server.searchCodex({ q: wanted, kind: 'item', flavor: flavor(), limit: 8, includeUnverified: local.unverified });
          found = Array.isArray(reply?.results) ? reply.results.filter((r) => r.kind === 'item' || !r.kind) : [];
        } catch {
          found = [];
        }
        if (mine !== token.current) return;
        setRows(found);
        setOpen(found.length > 0);
      });
    };
    return h('div', { class: 'cv-codex-picker', ref: wrap },
      h('input', {
        class: 'cv-input', id: 'cv-codex-picker', placeholder: 'Add an item by name or #ID…', autocomplete: 'off', value: text,
        oninput: (event) => typed(event.target.value),
        onkeydown: (event) => { if (event.key === 'Escape') setOpen(false); },
      }),
      h('div', { class: 'cv-codex-picker-menu', hidden: !open }, ...rows.map((r) => h('button', {
        key: r.id,
        type: 'button', class: 'cv-codex-picker-option', 'data-item-id': String(r.id),
        onclick: () => { setOpen(false); setText(''); onPick(r); },
      }, iconOf(r.icon, true), h('span', { class: 'cv-codex-picker-name', text: r.name, style: `color:${qualityColor(r.quality)}` }),
      h('span', { class: 'cv-muted', text: [Number(r.level) > 0 ? `ilvl ${r.level}` : '', r.subtitle].filter(Boolean).join(' · ') })))));
  }

  function openListPage() {
    const lists = C.readLists(storage(), flavor());
    const list = lists.find((l) => l.id === local.openList);
    const back = button('← All Lists', () => { local.openList = ''; redraw(); }, { id: 'cv-codex-all-lists' });
    if (!list) {
      return h('div', { class: 'cv-codex-open-list' },
        h('p', { class: 'cv-muted', text: `This saved list was not found in your browser for ${info().shortLabel}.` }),
        button('← Back to Codex Lists', () => { local.openList = ''; redraw(); }));
    }
    readRealms();
    const { realms, chosen } = C.listRealms(local.realms?.list, flavor(), region(), local.realmKey || givenRealm());
    const realm = realms.find((r) => r.key === chosen) ?? null;
    readPrices(list, realm);
    const picker = h(ItemPicker, {
      key: list.id,
      onPick: (row) => {
        begin();
        cacheItem(flavor(), { ...row, itemId: row.id, itemLevel: row.level });
        const current = C.readLists(storage(), flavor()).find((l) => l.id === list.id);
        if (!current) return;
        C.writeLists(storage(), flavor(), C.readLists(storage(), flavor()).map((l) => (l.id === list.id ? C.withItem(current, row.id) : l)));
        notice(`Added ${row.name} to "${list.name}"`);
      },
    });
    const realmSelect = h('select', {
      class: 'cv-input cv-codex-realm-select',
      onchange: (event) => { local.realmKey = event.target.value; redraw(); },
    }, ...(realms.length ? realms : [{ key: '', realm: 'No realms with prices' }]).map((r) => h('option', { value: r.key, selected: r.key === chosen, text: r.ruleset && r.ruleset !== 'default' ? `${r.realm} (${r.ruleset})` : r.realm })));
    const listRows = h('div', { class: 'cv-codex-list-rows' }, listRowsView(list));
    return h('div', { class: 'cv-codex-open-list', 'data-list-id': list.id },
      h('div', { class: 'cv-row cv-codex-list-head' }, back,
        h('h2', { text: list.name }),
        h('span', { class: 'cv-muted', text: `${list.itemIds.length} ${list.itemIds.length === 1 ? 'item' : 'items'} · ${region().toUpperCase()}` })),
      h('div', { class: 'cv-row cv-codex-list-tools' },
        timeframeToggle(timeframe()),
        realmSelect, viewToggle(),
        button('Delete List', async () => {
          begin();
          if (!(await confirmDialog(`Delete the list “${list.name}”?`, { confirmLabel: 'Delete' }))) return;
          C.writeLists(storage(), flavor(), C.readLists(storage(), flavor()).filter((l) => l.id !== list.id));
          local.openList = '';
          notice(`Deleted list "${list.name}"`);
          redraw();
        }, { cls: 'cv-danger', id: 'cv-codex-delete-list' })),
      picker,
      listRows);
  }
  // Names that arrive together redraw the rows once.
  let listRefresh = null;
  const refreshListRowsSoon = () => {
    listRefresh ??= setTimeout(() => {
      listRefresh = null;
      refreshListRows();
    }, 0);
  };
  const refreshListRows = () => {
    if (!entity()) redraw();
  };
  const cancelListRefresh = () => {
    if (listRefresh) clearTimeout(listRefresh);
    listRefresh = null;
  };
  function listRowsView(list) {
    const lists = C.readLists(storage(), flavor());
    const save = (next) => C.writeLists(storage(), flavor(), lists.map((l) => (l.id === list.id ? next : l)));
    const rows = list.itemIds.map((id, index) => {
      const item = cachedItem(flavor(), id);
      if (!item && !local.listReads.has(id)) {
        local.listReads.add(id);
        loadCodexItem(server(), flavor(), id).then((found) => {
          local.listReads.delete(id);
          if (found) refreshListRowsSoon();
        });
      }
      const priced = index < C.PRICED_ITEMS;
      const price = priced ? local.prices.get(id) : 'none';
      return { id, item, price, closes: price && price !== 'none' ? C.candleCloses(price) : [] };
    });
    const remove = (id, name) => { begin(); save(C.withoutItem(list, id)); notice(`Removed ${name} from "${list.name}"`); };
    const priceText = (r) => (r.price === undefined ? 'Loading...' : r.price === 'none' || !(Number(r.price.c) > 0) ? 'No recent AH data' : money(r.price.c));
    const nameOf = (r) => r.item?.name || `Item #${r.id}`;
    const body = local.viewMode === 'cards'
      ? h('div', { class: 'cv-codex-cards' }, ...rows.map((r) => h('div', { key: r.id, class: 'cv-card cv-codex-list-item', 'data-item-id': String(r.id) },
        h('div', { class: 'cv-row cv-codex-card-top' }, iconOf(r.item?.icon), h('div', { class: 'cv-codex-result-main' },
          entryLink('item', r.id, nameOf(r), r.item?.quality), h('div', { class: 'cv-muted cv-codex-sub', text: [r.item?.itemType ?? r.item?.subtitle, Number(r.item?.itemLevel) > 0 ? `ilvl ${r.item.itemLevel}` : ''].filter(Boolean).join(' · ') }))),
        h('div', { class: 'cv-row cv-codex-card-foot' }, h('strong', { class: 'cv-codex-list-price', text: priceText(r) }),
          r.price && r.price !== 'none' && Number(r.price.q) > 0 ? h('span', { class: 'cv-muted', text: `${Number(r.price.q).toLocaleString('en-US')} listed` }) : null,
          r.closes.length >= 2 ? sparkline(r.closes) : null,
          button('✕', () => remove(r.id, nameOf(r)), { title: 'Remove from list', cls: 'cv-codex-pill' })))))
      : h('table', { class: 'cv-codex-table cv-codex-list-table' },
        h('thead', {}, h('tr', {}, ...['Item', 'Type', 'Buyout', `${timeframe()}d Trend`, 'Supply', ''].map((t) => h('th', { text: t })))),
        h('tbody', {}, ...rows.map((r) => h('tr', { key: r.id, 'data-item-id': String(r.id) },
          h('td', {}, h('span', { class: 'cv-codex-cell-name' }, iconOf(r.item?.icon, true), entryLink('item', r.id, nameOf(r), r.item?.quality))),
          h('td', { class: 'cv-muted', text: r.item?.itemType ?? r.item?.subtitle ?? '' }),
          h('td', { class: 'cv-codex-list-price', text: priceText(r) }),
          h('td', {}, r.closes.length >= 2 ? sparkline(r.closes) : null),
          h('td', { class: 'cv-muted', text: r.price && r.price !== 'none' && Number(r.price.q) > 0 ? `${Number(r.price.q).toLocaleString('en-US')} listed` : '' }),
          h('td', {}, button('✕', () => remove(r.id, nameOf(r)), { title: 'Remove from list', cls: 'cv-codex-pill' }))))));
    return list.itemIds.length ? body : h('p', { class: 'cv-muted', text: 'No items yet. Add one with the picker above.' });
  }
  // ---- entry pages --------------------------------------------------------------------
  async function loadEntity(next) {
    const key = `${flavor()}:${next.kind}:${next.id}`;
    if (key === local.detailKey) return;
    local.detailKey = key;
    Object.assign(local, {
      detail: null, detailError: '', detailLoading: true, edges: [], spawns: [], spawnZone: 0, pinFilter: 'all', comments: [],
      commentsLoading: true, guides: [], lootSort: 'rate', areaTab: '', areaFilter: '', relFilters: {}, replyTo: null, replyDraft: '',
      editing: null, editDraft: '', collapsed: new Set(), upgrades: null, upgradeKey: '',
    });
    redraw();
    const fresh = () => local.detailKey === key;
    try {
      const reply = await ctx.server[DETAIL[next.kind]](next.id, flavor());
      if (!fresh()) return;
      const detail = reply?.[next.kind] ?? reply;
      local.detail = detail;
      if (next.kind === 'item') cacheItem(flavor(), { ...detail, itemId: detail?.id ?? next.id });
      if (Array.isArray(reply?.comments)) {
        local.comments = reply.comments;
        local.commentsLoading = false;
      }
    } catch (error) {
      if (!fresh()) return;
      local.detailError = String(error?.message ?? error);
    }
    local.detailLoading = false;
    redraw();
    if (local.detailError) return;
    const commentKind = next.kind === 'area' ? 'zone' : next.kind;
    const commentId = next.kind === 'area' ? C.areaCommentId(local.detail?.name) : next.id;
    const reads = [];
    if (local.commentsLoading) {
      reads.push(ctx.server.listCodexComments(commentKind, commentId, flavor()).then(
        (reply) => fresh() && (local.comments = Array.isArray(reply?.comments) ? reply.comments : []),
        () => fresh() && (local.comments = []),
      ).then(() => fresh() && (local.commentsLoading = false)));
    }
    reads.push(fetchJson(C.CODEX_PATHS.edges(next.kind, next.id, flavor())).then(
      (reply) => fresh() && (local.edges = Array.isArray(reply?.edges) ? reply.edges : []),
      () => {},
    ));
    if (next.kind !== 'area') {
      reads.push(fetchJson(C.CODEX_PATHS.spawns(next.kind, next.id, flavor())).then(
        (reply) => fresh() && (local.spawns = Array.isArray(reply?.zones) ? reply.zones : []),
        () => {},
      ));
    }
    reads.push(Promise.resolve(ctx.server.listGuidesForEntity(next.kind, next.id, flavor())).then(
      (reply) => fresh() && (local.guides = Array.isArray(reply?.guides) ? reply.guides : []),
      () => {},
    ));
    await Promise.all(reads);
    if (fresh()) redraw();
  }

  function facts(rows) {
    const shown = rows.filter(([, value]) => value !== undefined && value !== null && value !== '' && value !== 0);
    if (!shown.length) return null;
    return h('dl', { class: 'cv-codex-facts' }, ...shown.flatMap(([label, value]) => [h('dt', { text: label }), h('dd', {}, typeof value === 'object' ? value : String(value))]));
  }
  const card = (title, ...children) => h('div', { class: 'cv-card' }, title ? h('h3', { text: title }) : null, ...children);
  const levelRange = (min, max, one) => (Number(min) && Number(max) && Number(min) !== Number(max) ? `${min}-${max}` : String(Number(one) || Number(min) || Number(max) || ''));

  // ---- items ----
  function itemMain(item) {
    return [
      h('div', { class: 'cv-codex-tooltip' }, itemHoverCard({ ...item, itemId: item.id })),
      upgradePanel(item),
    ];
  }
  function itemAfter(item) {
    const revisions = Array.isArray(item.revisions) ? item.revisions : [];
    if (!revisions.length) return [];
    return [card(`Patch History (${revisions.length})`,
      h('table', { class: 'cv-codex-table cv-codex-history' },
        h('thead', {}, h('tr', {}, ...['Version', 'Patch', 'Date', 'iLvl', 'Changed'].map((t) => h('th', { text: t })))),
        h('tbody', {}, ...revisions.map((r) => h('tr', {},
          h('td', { text: `v${r.version ?? ''}` }),
          h('td', { text: r.patchTag ?? '' }),
          h('td', { class: 'cv-muted', text: r.changedAt ? new Date(Number(r.changedAt) * 1000).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' }) : r.date ?? '' }),
          h('td', { text: Number(r.itemLevel) > 0 ? String(r.itemLevel) : '' }),
          h('td', { class: 'cv-codex-wrap', text: (Array.isArray(r.changedFields) ? r.changedFields : Array.isArray(r.changes) ? r.changes : []).join(', ') }))))))];
  }
  function itemSide(item) {
    const pinned = local.compare.includes(Number(item.id));
    const starts = Array.isArray(item.startsQuests) ? item.startsQuests : item.startsQuest ? [item.startsQuest] : [];
    return [
      card('Quick Facts',
        facts([['Item Level', item.itemLevel], ['Requires Level', item.requiredLevel], ['Type', item.itemType ?? item.type], ['Slot', item.slot ?? item.equipLocation], ['Sell Price', Number(item.sellPrice) > 0 ? money(item.sellPrice) : ''], ['Patch', item.patchTag ?? item.patch]])),
      marketBox(item),
      button(pinned ? 'Remove from Compare' : '+ Pin to Compare (max 3)', () => {
        local.compare = pinned ? local.compare.filter((id) => id !== Number(item.id)) : C.pinCompare(local.compare, item.id);
        local.compareOpen = true;
        redraw();
      }, { id: 'cv-codex-compare-pin', cls: 'cv-codex-wide' }),
      card('My Lists', myLists(item)),
      starts.length ? card('Starts Quest', ...starts.map((s) => h('div', { class: 'cv-codex-side-row' }, h('span', { class: 'cv-codex-mark', text: '!' }), entryLink('quest', s.id, s.name)))) : null,
      card('In-Game Macros',
        button('Copy In-Game Item Link', () => copy(C.itemLinkMacro(item.id, item.name), 'Copied in-game chat item link command!'), { id: 'cv-codex-copy-link' })),
    ];
  }
  function marketBox(item) {
    const market = item.market ?? {};
    const price = Number(market.latestCopper ?? item.marketCopper) || 0;
    const days = timeframe();
    const bars = C.candleBars(market.candles ?? item.candles, days);
    const lows = bars.map((b) => b.low).filter((v) => v > 0);
    const highs = bars.map((b) => b.high).filter((v) => v > 0);
    const realms = Array.isArray(market.realms) ? market.realms : [];
    return h('div', { class: 'cv-card cv-codex-market' },
      h('div', { class: 'cv-row cv-codex-market-head' }, h('h3', { text: 'Auction House' }),
        timeframeToggle(days)),
      price > 0
        ? h('div', {},
          button(money(price), () => jumpToMarket(item.name), { cls: 'cv-codex-money', title: 'Latest Auction House Buyout — click to open in Market' }),
          h('div', { class: 'cv-muted', text: [market.realm, market.day, market.qty ? `${market.qty} listed` : ''].filter(Boolean).join(' · ') }),
          lows.length && highs.length ? h('div', { class: 'cv-muted', text: `${days}d range: ${money(Math.min(...lows))} – ${money(Math.max(...highs))}` }) : null,
          bars.length >= 2 ? candleChart({ candles: bars }) : null,
          realms.length > 1 ? h('div', {}, h('h4', { text: 'Realm Breakdown' }),
            ...realms.slice(0, 6).map((r) => h('div', { class: 'cv-codex-realm' }, h('span', { text: r.realm ?? r.name ?? '' }), h('span', { text: money(r.copper ?? r.c) })))) : null)
        : h('p', { class: 'cv-muted', text: 'No recent Auction House scans uploaded for this item (likely Bind on Pickup or unauctioned).' }));
  }
  function myLists(item) {
    const lists = C.readLists(storage(), flavor());
    return h('div', { class: 'cv-row cv-codex-mylists' },
      ...lists.map((l) => {
        const inside = l.itemIds.includes(Number(item.id));
        return button(`${inside ? '✓' : '+'} ${l.name}`, () => {
          begin();
          C.writeLists(storage(), flavor(), lists.map((x) => (x.id === l.id ? (inside ? C.withoutItem(x, item.id) : C.withItem(x, item.id)) : x)));
          notice(`${inside ? 'Removed' : 'Added'} ${item.name} ${inside ? 'from' : 'to'} "${l.name}"`);
          redraw();
        }, { primary: inside, cls: 'cv-codex-list-toggle' });
      }),
      button('+ New', () => {
        createList(item.name, [item.id]);
        redraw();
      }));
  }

  // "Upgrade for My Characters": the signed-in user's characters of this edition (up to 6).
  async function readUpgrades(item) {
    const key = `${flavor()}:${item.id}:${user()?.id}`;
    if (key === local.upgradeKey) return;
    local.upgradeKey = key;
    local.upgrades = null;
    const fresh = () => local.upgradeKey === key;
    try {
      if (!local.myChars) {
        local.myChars = Promise.resolve(ctx.server.getMyArmoryCharacters()).then((r) => (Array.isArray(r?.characters) ? r.characters : []), () => []);
      }
      const mine = (await local.myChars).filter((c) => normalizeFlavor(c.flavor) === flavor()).slice(0, 6);
      const rows = await Promise.all(mine.map(async (c) => {
        try {
          const record = await ctx.server.getArmoryCharacter(c.realmSlug || c.realm, c.name, flavor());
          return { character: { ...c, ...record }, verdict: C.upgradeVerdict(item, record) };
        } catch {
          return null;
        }
      }));
      if (fresh()) local.upgrades = rows.filter((r) => r && r.verdict);
    } catch {
      if (fresh()) local.upgrades = [];
    }
    if (fresh()) redraw();
  }
  function upgradePanel(item) {
    if (!user() || !C.slotsForEquipLocation(item.equipLocation ?? item.inventoryType ?? item.slot).length) return null;
    readUpgrades(item);
    const rows = local.upgrades;
    return card('Upgrade for My Characters',
      rows === null ? Loading({ text: 'Checking your characters…' })
        : !rows.length ? h('p', { class: 'cv-muted', text: `No ${info().shortLabel} characters synced to your account yet.` })
          : h('div', { class: 'cv-codex-upgrades' }, ...rows.map(({ character: c, verdict: v }) => h('div', { class: 'cv-codex-upgrade' },
            h('div', { class: 'cv-codex-upgrade-who' }, h('strong', { text: c.name }),
              h('span', { class: 'cv-muted', text: [c.level ? `Lv ${c.level}` : '', c.specName, c.className, c.realm].filter(Boolean).join(' · ') })),
            h('span', { class: `cv-badge ${v.delta > 0 || v.label === 'Empty Slot' ? 'cv-codex-up' : v.delta < 0 ? 'cv-codex-down' : ''}`, text: v.label }),
            v.equipped ? h('span', { class: 'cv-muted cv-codex-upgrade-vs', text: `vs ${v.equipped.name ?? `Item #${v.equipped.itemId}`} (${v.equipped.itemLevel ?? '?'})` }) : null,
            h('span', { class: 'cv-codex-upgrade-stats' }, ...v.diffs.map((d) => h('span', { class: d.diff > 0 ? 'cv-codex-good' : 'cv-codex-bad', text: d.text })))))),
      h('div', { class: 'cv-row' }, button('Copy for Soft-Reserve', () => copy(`${item.name} (Item #${item.id})`, `Copied ${item.name} for soft-reserve / wishlist`))));
  }

  // The compare drawer over the pinned items.
  function compareDrawer() {
    if (!local.compare.length) return null;
    const items = local.compare.map((id) => cachedItem(flavor(), id) ?? { id, name: `Item #${id}` });
    const topDrop = (item) => {
      const best = C.sortLoot((item.droppedBy ?? []).map((d) => ({ ...d, count: d.dropCount ?? d.count, samples: d.killSamples ?? d.samples })))[0];
      if (!best) return '—';
      const rate = C.dropRate(best.count, best.samples);
      return rate !== null ? `${best.name} (${rate.toFixed(1)}%)` : best.name;
    };
    const ahMin = (item) => {
      const prices = [item.market?.latestCopper, ...(item.market?.realms ?? []).map((r) => r.copper ?? r.c)].map(Number).filter((v) => v > 0);
      return prices.length ? money(Math.min(...prices)) : '—';
    };
    const rows = [
      ['Slot / Type', (i) => [i.slot ?? i.equipLocation, i.itemType].filter(Boolean).join(' / ') || '—'],
      ['iLvl / Req', (i) => `${i.itemLevel ?? '—'} / ${i.requiredLevel ?? '—'}`],
      ['AH Min', ahMin],
      ['Vendor', (i) => (Number(i.sellPrice) > 0 ? money(i.sellPrice) : '—')],
      ['Top Drop', topDrop],
    ];
    return h('div', { class: 'cv-card cv-codex-compare', id: 'cv-codex-compare' },
      h('div', { class: 'cv-row cv-codex-compare-head' },
        button(`${local.compareOpen ? '▾' : '▸'} Compare (${local.compare.length}/${C.COMPARE_MAX})`, () => { local.compareOpen = !local.compareOpen; redraw(); }, { cls: 'cv-codex-plain' }),
        button('Clear', () => { local.compare = []; redraw(); }, { cls: 'cv-codex-pill' })),
      local.compareOpen ? h('div', { class: 'cv-codex-compare-scroll' }, h('table', { class: 'cv-codex-table cv-codex-compare-table' },
        h('thead', {}, h('tr', {}, h('th', {}), ...items.map((i) => h('th', {}, entryLink('item', i.id, i.name, i.quality),
          button('✕', () => { local.compare = local.compare.filter((id) => id !== Number(i.id)); redraw(); }, { title: 'Remove from Compare', cls: 'cv-codex-pill' }))))),
        h('tbody', {},
          ...rows.map(([label, fn]) => h('tr', {}, h('th', { class: 'cv-muted', text: label }), ...items.map((i) => h('td', { text: fn(i) })))),
          h('tr', {}, h('th', { class: 'cv-muted', text: 'Stats' }), ...items.map((i) => h('td', {}, ...C.compareLines(i.tooltipLines).map((l) => h('div', { text: l })))))))) : null);
  }

  // ---- spells, quests, NPCs, objects, areas ----
  function spellMain(d) {
    const ranks = Array.isArray(d.ranks) ? d.ranks : [];
    const label = (key) => String(key).replace(/([a-z])([A-Z])/g, '$1 $2').replace(/_/g, ' ').replace(/^./, (c) => c.toUpperCase());
    const meta = d.metadata && typeof d.metadata === 'object'
      ? Object.entries(d.metadata).filter(([, v]) => ['string', 'number', 'boolean'].includes(typeof v)).map(([k, v]) => [label(k), String(v)])
      : [];
    return [
      h('div', { class: 'cv-codex-tooltip' }, h('div', { class: 'cv-item-card cv-codex-spell-card' },
        h('div', { class: 'cv-item-card-name', text: d.name ?? '', style: 'color:#71d5ff' }),
        facts([['Rank', d.rank], ['School', d.school], ['Class', d.className], ['Required Level', d.requiredLevel], ['Cost', d.cost], ['Range', d.range], ['Cast Time', d.castTime], ['Cooldown', d.cooldown]]),
        ...(d.tooltipLines ?? []).map((line) => h('p', { class: 'cv-codex-spell-line', text: String(line) })))),
      ranks.length > 1 ? card(`Rank Progression (${ranks.length})`, h('table', { class: 'cv-codex-table' },
        h('thead', {}, h('tr', {}, ...['Rank', 'Level', 'Cost', 'Effect'].map((t) => h('th', { text: t })))),
        h('tbody', {}, ...ranks.map((r) => h('tr', { class: Number(r.id) === Number(d.id) ? 'cv-codex-current' : '' },
          h('td', {}, Number(r.id) > 0 && Number(r.id) !== Number(d.id) ? entryLink('spell', r.id, r.rank || `Rank ${r.level ?? ''}`) : h('strong', { text: r.rank ?? '' })),
          h('td', { text: r.requiredLevel ?? r.level ?? '' }), h('td', { text: r.cost ?? '' }), h('td', { class: 'cv-codex-wrap', text: r.effect ?? r.summary ?? '' })))))) : null,
      card('Spell Metadata', facts([['Spell ID', d.id], ['Icon', d.icon], ['Duration', d.duration], ['Power Type', d.powerType], ['Category', d.category], ...meta])),
      button('Copy /cast Macro', () => { const t = C.castMacro(d.name, d.rank); copy(t, `Copied macro: ${t}`); }, { id: 'cv-codex-copy-cast' }),
    ];
  }
  const rewardRow = (r) => h('div', { class: 'cv-codex-reward' }, iconOf(r.icon, true), entryLink('item', r.itemId ?? r.id, r.name, r.quality),
    Number(r.count) > 1 ? h('span', { class: 'cv-muted', text: `×${r.count}` }) : null);
  const placeLink = (p) => h('div', { class: 'cv-codex-side-row' }, entryLink(p.kind ?? 'npc', p.id, p.name),
    p.zoneName ? h('span', { class: 'cv-muted', text: ` ${p.zoneName}${Number(p.x) > 0 ? ` (${C.coordText(p.x, p.y)})` : ''}` }) : null);
  function questMain(d) {
    const rewards = Array.isArray(d.rewards) ? d.rewards : [];
    const choices = Array.isArray(d.choiceRewards) ? d.choiceRewards : [];
    const starts = Array.isArray(d.startsAt) ? d.startsAt : [];
    const ends = Array.isArray(d.endsAt) ? d.endsAt : [];
    const giver = starts.find((s) => s.zoneName && Number(s.x) > 0);
    const chain = C.questChain(d);
    const reward = [Number(d.rewardXp) > 0 ? `${Number(d.rewardXp).toLocaleString('en-US')} XP` : '', Number(d.rewardMoney) > 0 ? money(d.rewardMoney) : ''].filter(Boolean).join(' · ');
    return [
      card('', facts([['Level', d.level], ['Required Level', d.requiredLevel], ['Zone', d.zoneName ? button(d.zoneName, () => searchZone(d.zoneName), { cls: 'cv-codex-plain' }) : ''], ['Class', d.className], ['Reward', reward]])),
      d.objectives ? card('Objectives', h('p', { class: 'cv-codex-prose', text: String(d.objectives) })) : null,
      d.description ? card('Description', h('p', { class: 'cv-codex-prose', text: String(d.description) })) : null,
      rewards.length || choices.length ? card('Rewards',
        rewards.length ? h('div', {}, h('h4', { text: 'Rewards:' }), ...rewards.map(rewardRow)) : null,
        choices.length ? h('div', {}, h('h4', { text: 'Choose One of:' }), ...choices.map(rewardRow)) : null) : null,
      starts.length || ends.length ? card('Quest Givers & Turn-In',
        starts.length ? h('div', {}, h('h4', { text: 'Starts at:' }), ...starts.map(placeLink)) : null,
        ends.length ? h('div', {}, h('h4', { text: 'Ends at:' }), ...ends.map(placeLink)) : null,
        giver ? zoneMap(giver.zoneName, [{ ...giver, kind: giver.kind ?? 'npc', category: 'quest' }], { single: true }) : null) : null,
      chain.steps.length ? card('Quest Chain',
        h('ol', { class: 'cv-codex-chain' }, ...chain.steps.map((s) => h('li', { class: s.role === 'Current' ? 'cv-codex-current' : '' },
          h('span', { class: 'cv-codex-mark', text: s.mark }),
          s.role === 'Current' ? h('strong', { text: s.name ?? '' }) : entryLink('quest', s.id, s.name),
          s.level ? h('span', { class: 'cv-muted', text: `Lv ${s.level}` }) : null,
          h('span', { class: 'cv-badge', text: s.role })))),
        chain.xp > 0 || chain.money > 0 ? h('p', { class: 'cv-muted', text: `Total: ${[chain.xp > 0 ? `${chain.xp.toLocaleString('en-US')} XP` : '', chain.money > 0 ? money(chain.money) : ''].filter(Boolean).join(' · ')}` }) : null) : null,
    ];
  }
  function lootTable(rows, { sortable }) {
    const list = sortable ? C.sortLoot(rows, local.lootSort) : rows;
    if (!list.length) return null;
    const sorts = [['rate', 'Drop %'], ['value', 'AH Value'], ['quality', 'Quality'], ['name', 'Name']];
    return card(`Loot Table (${list.length})`,
      sortable ? h('div', { class: 'cv-pill-row cv-codex-loot-sorts' }, ...sorts.map(([id, label]) =>
        button(label, () => { local.lootSort = id; redraw(); }, { primary: local.lootSort === id, cls: 'cv-codex-pill' }))) : null,
      h('table', { class: 'cv-codex-table cv-codex-loot' }, h('tbody', {}, ...list.map((r) => h('tr', {},
        h('td', {}, h('span', { class: 'cv-codex-cell-name' }, iconOf(r.icon, true), entryLink('item', r.itemId ?? r.id, r.name, r.quality))),
        h('td', { class: 'cv-codex-num', text: Number(r.marketCopper) > 0 ? money(r.marketCopper) : Number(r.sellPrice) > 0 ? money(r.sellPrice) : '' }),
        h('td', { class: 'cv-codex-num', text: C.lootRateText(r) }))))));
  }
  function npcMain(d) {
    const chip = C.rankChip(d.rank);
    return [
      card('',
        h('div', { class: 'cv-row cv-codex-chips' }, chip ? h('span', { class: 'cv-badge cv-codex-rank', text: chip }) : null, factionBadge(d.faction),
          h('span', { class: 'cv-muted', text: `Level ${levelRange(d.minLevel, d.maxLevel, d.level)}` })),
        facts([['Classification:', d.classification], ['Type:', d.creatureType ?? d.type], ['Health:', Number(d.health) > 0 ? Number(d.health).toLocaleString('en-US') : ''],
          ['Zone:', d.zoneName ? button(d.zoneName, () => searchZone(d.zoneName), { cls: 'cv-codex-plain', id: 'cv-codex-npc-zone' }) : ''],
          ['Est. Value / Kill:', Number(d.estValueCopper ?? d.valuePerKill) > 0 ? money(d.estValueCopper ?? d.valuePerKill) : ''],
          ['Looted Kills Sampled', Number(d.killSamples) > 0 ? Number(d.killSamples).toLocaleString('en-US') : '']]),
        C.npcWayMacro(d) ? h('div', { class: 'cv-row' }, button('Copy /way Macro', () => copy(C.npcWayMacro(d), `Copied /way macro for ${d.name}`), { id: 'cv-codex-copy-way' })) : null),
    ];
  }
  function objectSide(d) {
    const starts = Array.isArray(d.startsQuests) ? d.startsQuests : [];
    const ends = Array.isArray(d.endsQuests) ? d.endsQuests : [];
    return [
      starts.length ? card('Starts Quests', ...starts.map((s) => h('div', { class: 'cv-codex-side-row' }, h('span', { class: 'cv-codex-mark', text: '!' }), entryLink('quest', s.id, s.name)))) : null,
      ends.length ? card('Ends Quests', ...ends.map((s) => h('div', { class: 'cv-codex-side-row' }, h('span', { class: 'cv-codex-mark', text: '?' }), entryLink('quest', s.id, s.name)))) : null,
    ].filter(Boolean);
  }
  function areaMain(d) {
    const counts = [[d.npcCount ?? d.npcs?.length, 'NPCs'], [d.objectCount ?? d.objects?.length, 'objects & herbs'], [d.questCount ?? d.quests?.length, 'quests']];
    const { tabs, open } = C.areaTabs(d, '');
    const tabId = tabs.some((t) => t.id === local.areaTab) ? local.areaTab : open;
    const areaRows = () => {
      const tab = C.areaTabs(d, local.areaFilter).tabs.find((t) => t.id === tabId);
      const kind = { npcs: 'npc', objects: 'object', quests: 'quest', subzones: 'area' }[tabId];
      return h('div', { class: 'cv-codex-area-rows' }, tab.rows.length
        ? h('table', { class: 'cv-codex-table' }, h('tbody', {}, ...tab.rows.map((r) => h('tr', {},
          h('td', {}, entryLink(kind, kind === 'area' ? r.areaId ?? r.id : r.id, r.name)),
          h('td', { class: 'cv-muted', text: kind === 'area' ? (r.explorationLevel ? `Lv ${r.explorationLevel}` : '') : levelRange(r.minLevel, r.maxLevel, r.level) }),
          h('td', { class: 'cv-muted', text: r.subtitle ?? r.type ?? '' }),
          h('td', { class: 'cv-codex-num', text: kind === 'area' ? '' : C.coordText(r.x, r.y) })))))
        : h('p', { class: 'cv-muted', text: tab.empty || 'Nothing matched that filter.' }));
    };
    const filter = h('input', {
      class: 'cv-input cv-codex-filter', placeholder: `Filter in ${d.name ?? 'zone'}…`, value: local.areaFilter, id: 'cv-codex-area-filter',
      oninput: (event) => { local.areaFilter = event.target.value; redraw(); },
    });
    return [
      card('',
        h('p', { class: 'cv-kicker', text: 'ZONE / AREA' }),
        facts([['Exploration Level', d.explorationLevel],
          ['Part of', d.parentName ? (Number(d.parentId) > 0 ? entryLink('area', d.parentId, d.parentName) : d.parentName) : '']]),
        h('div', { class: 'cv-row cv-codex-counts' }, ...counts.filter(([n]) => Number(n) >= 0 && n !== undefined).map(([n, label]) => h('span', { class: 'cv-badge', text: `${Number(n).toLocaleString('en-US')} ${label}` })))),
      Array.isArray(d.pins) && d.pins.length ? zoneMap(d.name, d.pins, { filterBar: true }) : null,
      h('div', { class: 'cv-card cv-codex-area-tabs' },
        h('div', { class: 'cv-pill-row' }, ...tabs.map((t) => button(`${t.label} (${t.rows.length})`, () => { local.areaTab = t.id; redraw(); }, { primary: t.id === tabId, cls: 'cv-codex-pill' }))),
        filter, areaRows()),
    ];
  }
  // ---- relationships ------------------------------------------------------------------
  function relationships(current, d) {
    const rows = current.kind === 'item' ? [...local.edges, ...C.itemDetailEdges(d)] : local.edges;
    const tabs = C.relationTabs(rows);
    if (!tabs.length) return null;
    return h('div', { class: 'cv-card cv-codex-relations' }, h('h3', { text: 'Relationships' }),
      ...tabs.map((tab, index) => {
        const columns = C.relationColumns(tab.rows);
        const tbody = h('tbody', {}, ...C.filterRelationRows(tab.rows, local.relFilters[tab.key]).map((r) => {
          const info = C.relationInfo(r, money);
          return h('tr', {},
            h('td', {}, h('span', { class: 'cv-codex-cell-name' }, r.icon ? iconOf(r.icon, true) : null, entryLink(r.entityType, r.entityId, r.name, r.quality),
              r.meta?.rankChip ? h('span', { class: 'cv-badge', text: r.meta.rankChip }) : null)),
            ...columns.map((c) => h('td', { class: `cv-muted ${c.label === 'Level' ? 'cv-codex-num' : 'cv-codex-wrap'}`, text: String(c.value(r) ?? '') })),
            h('td', { class: 'cv-codex-num' }, info.text ? h('span', { text: info.text }) : null, info.chip ? h('span', { class: 'cv-badge', text: info.chip }) : null));
        }));
        const filter = tab.rows.length >= C.RELATION_FILTER_MIN
          ? h('input', {
            class: 'cv-input cv-codex-filter', placeholder: `Filter ${tab.label}…`, value: local.relFilters[tab.key] ?? '',
            oninput: (event) => { local.relFilters[tab.key] = event.target.value; redraw(); },
          })
          : null;
        const opened = `open:${tab.key}`;
        return h('details', {
          key: tab.key,
          open: local.relFilters[opened] ?? index === 0,
          ontoggle: (event) => { local.relFilters[opened] = event.currentTarget.open; },
        },
          h('summary', { text: `${tab.label} (${tab.rows.length})` }),
          filter,
          h('div', { class: 'cv-codex-table-scroll' }, h('table', { class: 'cv-codex-table' },
            h('thead', {}, h('tr', {}, h('th', { text: 'Name' }), ...columns.map((c) => h('th', { text: c.label })), h('th', { text: 'Info' }))),
            tbody)));
      }));
  }

  // ---- zone maps ----------------------------------------------------------------------
  async function readFloors(zoneName) {
    const key = String(zoneName ?? '').trim().toLowerCase();
    if (!key || local.floors.has(key)) return;
    local.floors.set(key, []);
    try {
      const reply = await fetchJson(C.CODEX_PATHS.floors(zoneName));
      local.floors.set(key, C.mapFloors(reply));
    } catch {
      return;
    }
    if (local.floors.get(key).length > 1) redraw();
  }
  // A zone map with its pins. The callout and the coordinate readout follow the pointer on
  // their own elements, without drawing the page again.
  function ZoneMap({ zoneName, pins, filterBar = false, single = false }) {
    const zoneKey = String(zoneName ?? '').trim().toLowerCase();
    readFloors(zoneName);
    const floors = local.floors.get(zoneKey) ?? [];
    const floor = floors.length > 1 ? (local.floorOf[zoneKey] ?? floors[0].floor) : 0;
    const shown = pins.filter((p) => C.pinPosition(p));
    const filter = C.PIN_FILTERS.find(([id]) => id === local.pinFilter) ?? C.PIN_FILTERS[0];
    const visible = filterBar ? shown.filter(filter[2]) : shown;
    // The page's policy loads images over https only.
    const candidates = zoneMapCandidates(serverBase(globalThis.window), zoneName, floor, floors.length > 1).filter((url) => url.startsWith('https:'));
    const picture = candidates.join('\n');
    // [the candidates tried, the index of the one shown, whether it loaded]
    const [tried, setTried] = useState({ picture, index: 0, loaded: false });
    const attempt = tried.picture === picture ? tried : { picture, index: 0, loaded: false };
    const readout = useRef(null);
    const callout = useRef(null);
    const stage = useRef(null);
    const idleText = C.readoutText(null, visible);
    const idle = useRef(idleText);
    idle.current = idleText;
    const tell = (text) => { if (readout.current) readout.current.textContent = text; };
    useLayoutEffect(() => {
      tell(idle.current);
      if (callout.current) callout.current.hidden = true;
    }, [idleText]);
    const failed = attempt.index >= candidates.length;
    const drawing = candidates.length && !failed
      ? [h('img', {
        key: 'map', class: 'cv-codex-map-img', alt: '', src: candidates[attempt.index],
        onerror: () => setTried({ picture, index: attempt.index + 1, loaded: false }),
        onload: () => setTried({ picture, index: attempt.index, loaded: true }),
      }), attempt.loaded ? null : h('div', { key: 'loading', class: 'cv-codex-map-loading', text: `Loading ${zoneName} map…` })]
      : [];
    const pointAt = (event) => {
      const box = stage.current.getBoundingClientRect();
      return { x: ((event.clientX - box.left) / box.width) * 100, y: ((event.clientY - box.top) / box.height) * 100 };
    };
    const open = (p, pos) => {
      const box = callout.current;
      if (!box) return;
      const side = C.calloutSide(p);
      box.replaceChildren(...C.calloutLines(p).map((line, i) => {
        const row = document.createElement(i === 0 ? 'strong' : 'div');
        row.textContent = line;
        return row;
      }));
      box.className = `cv-codex-callout${side.left ? ' cv-codex-callout-left' : ''}${side.up ? ' cv-codex-callout-up' : ''}`;
      box.style.left = `${pos.left}%`;
      box.style.top = `${pos.top}%`;
      box.hidden = false;
      tell(C.readoutText(p));
    };
    const stageView = h('div', {
      class: 'cv-codex-map-stage',
      ref: stage,
      onmousemove: (event) => { if (!callout.current || !callout.current.hidden) return; tell(C.readoutText(pointAt(event))); },
      onmouseleave: () => tell(idle.current),
      onclick: (event) => {
        const at = pointAt(event);
        copy(C.wayLine(zoneName, Math.min(100, Math.max(0, at.x)), Math.min(100, Math.max(0, at.y))));
      },
    },
    attempt.loaded ? null : h('div', { key: 'topo', class: 'cv-codex-topo' }, h('span', { text: zoneName || 'Unknown zone' })),
    ...drawing,
    ...visible.map((p, i) => {
      const pos = C.pinPosition(p);
      const [glyph] = C.pinKind(p);
      return h('button', {
        key: `${p.kind ?? ''}:${p.id ?? ''}:${i}`,
        type: 'button',
        class: `cv-codex-pin cv-codex-pin-${p.category ?? 'npc'}`,
        style: `left:${pos.left}%;top:${pos.top}%`,
        'aria-label': C.calloutLines(p).join(', '),
        text: glyph,
        onmouseenter: () => open(p, pos),
        onmouseleave: () => { if (callout.current) callout.current.hidden = true; },
        onclick: (event) => {
          event.stopPropagation();
          if (p.kind && Number(p.id) > 0 && DETAIL[p.kind]) select({ kind: p.kind, id: Number(p.id) });
          else copy(C.wayLine(zoneName, p.x, p.y, p.name));
        },
      });
    }),
    // Its lines, place and side are set by the pin under the pointer.
    h('div', { key: 'callout', class: 'cv-codex-callout', hidden: true, ref: callout }));
    const counts = filterBar ? C.filterCounts(pins) : [];
    const wayAll = visible.slice(0, 8).map((p) => C.wayLine(zoneName, p.x, p.y, p.name)).join('\n');
    const place = single && visible[0] ? h('span', { class: 'cv-muted', text: `${visible[0].name ?? ''} ${C.coordText(visible[0].x, visible[0].y)}`.trim() }) : null;
    return h('div', { class: 'cv-card cv-codex-map', 'data-zone': zoneName },
      h('div', { class: 'cv-row cv-codex-map-head' },
        h('strong', { text: zoneName }),
        h('span', { class: 'cv-muted', text: `${visible.length} ${visible.length === 1 ? 'pin' : 'pins'}` }),
        place,
        single ? null : h('span', { class: 'cv-muted cv-codex-readout', ref: readout }),
        visible.length ? button(visible.length === 1 ? 'Copy /way' : 'Copy /way Pins', () => copy(wayAll, visible.length === 1 ? undefined : `${Math.min(8, visible.length)} /way pins in ${zoneName}`), { cls: 'cv-codex-pill' }) : null),
      floors.length > 1 ? h('div', { class: 'cv-pill-row cv-codex-floors' }, ...floors.map((f) =>
        button(f.label, () => { local.floorOf[zoneKey] = f.floor; redraw(); }, { primary: f.floor === floor, cls: 'cv-codex-pill' }))) : null,
      counts.length ? h('div', { class: 'cv-pill-row cv-codex-pin-filters' }, ...counts.map((f) =>
        button(`${f.label} (${f.count})`, () => { local.pinFilter = f.id; redraw(); }, { primary: local.pinFilter === f.id, cls: 'cv-codex-pill' }))) : null,
      stageView);
  }
  const zoneMap = (zoneName, pins, { filterBar = false, single = false } = {}) => h(ZoneMap, { key: `${zoneName}`, zoneName, pins, filterBar, single });

  function spawnMaps(current, d) {
    const fallback = current.kind === 'item'
      ? [...(d.droppedBy ?? []).map((p) => ({ ...p, kind: 'npc' })), ...(d.containedIn ?? []).map((p) => ({ ...p, kind: 'object', category: 'object' })), ...(d.soldBy ?? []).map((p) => ({ ...p, kind: 'npc', category: 'vendor' }))]
        .filter((p) => p.zoneName && Number(p.x) > 0)
      : current.kind === 'npc' && Array.isArray(d.spawns)
        ? d.spawns.map((p) => ({ ...p, zoneName: p.zoneName ?? d.zoneName, kind: 'npc', id: d.id, name: d.name }))
        : [];
    // The detail's own places fill the zones where the spawn read has no pins.
    const served = new Set(local.spawns.filter((z) => Array.isArray(z.pins) && z.pins.length).map((z) => String(z.zoneName ?? '').trim().toLowerCase()));
    const zones = C.spawnZones(local.spawns, fallback.filter((p) => !served.has(String(p.zoneName).trim().toLowerCase())));
    if (!zones.length) return null;
    const index = Math.min(local.spawnZone, zones.length - 1);
    const zone = zones[index];
    const areaId = zone.areaId ?? zoneAreaId(zone.zoneName);
    const name = d.name || `${current.kind} #${current.id}`;
    return h('div', { class: 'cv-codex-spawns' },
      h('h3', { text: current.kind === 'item' ? `Where to Find ${name}` : `${name} Locations` }),
      h('p', { class: 'cv-muted', text: zones.length > 1 ? `Found across ${zones.length} zones — pick a map below` : `Found in ${zone.zoneName}: ${zone.pins.length} ${zone.pins.length === 1 ? 'location' : 'locations'}` }),
      zones.length > 1 ? h('div', { class: 'cv-pill-row' }, ...zones.map((z, i) => button(`${z.zoneName} (${z.pins.length})`, () => { local.spawnZone = i; local.pinFilter = 'all'; redraw(); }, { primary: i === index, cls: 'cv-codex-pill' }))) : null,
      areaId ? h('div', { class: 'cv-row' }, button(`Open ${zone.zoneName} Zone →`, () => select({ kind: 'area', id: areaId }), { cls: 'cv-codex-pill' })) : null,
      zoneMap(zone.zoneName, zone.pins, { filterBar: zone.pins.length > 6 }));
  }

  // ---- related guides -----------------------------------------------------------------
  function guideDetails(g) {
    const list = (title, items) => (items?.length ? h('div', {}, h('h4', { text: title }), h('ul', {}, ...items.map((t) => h('li', { text: t })))) : null);
    const gearRows = (title, pieces) => h('div', {}, h('h4', { text: title }), h('table', { class: 'cv-codex-table' }, h('tbody', {}, ...pieces.map((p) => h('tr', {},
      h('td', { class: 'cv-muted', text: p.slot }),
      h('td', {}, entryLink('item', p.itemId, p.name),
        ...p.alternatives.flatMap((a) => [h('span', { class: 'cv-muted', text: ' or ' }), entryLink('item', a.itemId, a.name)])))))));
    if (g.kind === 'leveling') {
      return [h('p', { text: g.summary }), h('p', { class: 'cv-muted', text: `${g.role} · Stats: ${g.stats.join(' > ')}` }),
        list('Rotation', g.rotation), list('Always train', g.train), list('Skip', g.skip), list('Talents', g.talents)];
    }
    if (g.kind === 'gear') return [h('p', { text: g.summary }), gearRows('Phase 1', g.phase1), gearRows('Pre-Raid', g.preRaid)];
    return [h('p', { class: 'cv-muted', text: `${g.type} · Level ${g.levels} · ${g.zone} · ${g.size}-player` }), h('p', { text: g.summary }),
      g.areaId ? button(`Open ${g.name} →`, () => select({ kind: 'area', id: g.areaId }), { cls: 'cv-codex-pill' }) : null,
      list('Bosses', g.bosses)];
  }
  function relatedGuides(current, d) {
    const names = [...(d.droppedBy ?? []), ...(d.startsAt ?? []), ...(d.endsAt ?? [])].map((x) => x?.name).filter(Boolean);
    const zones = [...local.spawns.map((z) => z.zoneName), ...(d.droppedBy ?? []).map((x) => x.zoneName)].filter(Boolean);
    const builtIn = C.relatedGuides(current, d, GUIDE_TABLES, { names, zones });
    const community = local.guides.filter((g) => g && g.slug && g.title);
    if (!builtIn.length && !community.length) return null;
    const openGuide = (slug) => {
      const url = `${PRODUCT_WEB_ORIGIN}/${info().slug}/guides?tab=community&guide=${q(slug)}`;
      if (isWebLink(url)) ctx.shell.openPage(url);
    };
    return card('Related Guides',
      ...community.map((g) => h('div', { class: 'cv-codex-guide' },
        h('a', { href: '#', class: 'cv-codex-link', text: g.title, onclick: (event) => { event.preventDefault(); openGuide(g.slug); } }),
        g.visibility === 'guild' || g.visibility === 'private' ? h('span', { class: 'cv-badge', text: g.visibility === 'guild' ? 'Guild' : 'Private' }) : null,
        h('div', { class: 'cv-muted', text: [g.category, g.authorName ? `by ${displayName(g.authorName)}` : '', g.summary].filter(Boolean).join(' · ') }))),
      ...builtIn.map((g) => h('details', { class: 'cv-codex-guide' },
        h('summary', {}, h('strong', { text: g.title }), h('span', { class: 'cv-muted', text: ` ${g.kind === 'instance' ? 'Instance Guide' : g.kind === 'gear' ? 'Gear Build' : 'Leveling Build'}` })),
        ...guideDetails(g).filter(Boolean))));
  }
  // ---- comments -----------------------------------------------------------------------
  function markup(body) {
    return C.tokenizeBody(body).map((line) => {
      if (line.type === 'blank') return h('div', { class: 'cv-codex-gap' });
      const nodes = line.parts.map((p) => {
        if (p.t === 'entry') return entryLink(p.kind, p.id, p.name || '', undefined, { rich: true });
        if (p.t === 'code') return h('code', { text: p.text });
        if (p.t === 'bold') return h('strong', { text: p.text });
        if (p.t === 'coords') return h('span', { class: 'cv-codex-coords', text: `${p.x.toFixed(1)}, ${p.y.toFixed(1)}` });
        return p.text;
      });
      return h(line.type === 'quote' ? 'blockquote' : 'p', {}, ...nodes);
    });
  }
  const commentTarget = (current) => ({
    kind: current.kind === 'area' ? 'zone' : current.kind,
    id: current.kind === 'area' ? C.areaCommentId(local.detail?.name) : current.id,
  });
  async function vote(comment, pressed) {
    begin();
    if (!user()) {
      ctx.shell.requestSignIn(null);
      return;
    }
    const next = C.castVote(comment, pressed);
    comment.score = next.score;
    comment.viewerVote = next.viewerVote;
    redraw();
    try {
      const reply = await ctx.server.voteCodexComment(comment.id, next.vote);
      if (reply && typeof reply.score === 'number') comment.score = reply.score;
      if (reply && typeof reply.viewerVote === 'number') comment.viewerVote = reply.viewerVote;
    } catch (error) {
      comment.score = next.previous.score;
      comment.viewerVote = next.previous.viewerVote;
      writeFailed(error);
    }
    redraw();
  }
  async function post(current, parentId = null) {
    const body = (parentId === null ? local.draft : local.replyDraft).trim();
    if (!C.canPost(body) || local.posting) return;
    begin();
    local.posting = true;
    redraw();
    try {
      const target = commentTarget(current);
      const reply = await ctx.server.postCodexComment({ flavor: flavor(), kind: target.kind, id: target.id, body, parentId, patchTag: info().patchTag });
      const comment = reply?.comment ?? reply;
      if (comment && comment.id !== undefined) local.comments = [...local.comments, comment];
      if (parentId === null) local.draft = '';
      else {
        local.replyDraft = '';
        local.replyTo = null;
        local.collapsed.delete(parentId);
      }
      notice(parentId === null ? 'Posted comment to Codex.' : 'Posted reply.');
    } catch (error) {
      writeFailed(error);
    }
    local.posting = false;
    redraw();
  }
  async function saveEdit(comment) {
    const body = local.editDraft.trim();
    if (!C.canPost(body) || local.posting) return;
    begin();
    local.posting = true;
    redraw();
    try {
      const reply = await ctx.server.editCodexComment(comment.id, body);
      const edited = reply?.comment ?? reply ?? {};
      comment.body = typeof edited.body === 'string' ? edited.body : body;
      comment.updatedAt = Number(edited.updatedAt) || Math.floor(Date.now() / 1000);
      local.editing = null;
      notice('Updated comment.');
    } catch (error) {
      writeFailed(error);
    }
    local.posting = false;
    redraw();
  }
  async function remove(comment) {
    begin();
    if (!(await confirmDialog('Delete this comment?', { confirmLabel: 'Delete' }))) return;
    try {
      const reply = await ctx.server.deleteCodexComment(comment.id);
      if (reply?.softDeleted) {
        comment.isDeleted = true;
        comment.body = '[Comment deleted by author]';
      } else {
        local.comments = local.comments.filter((c) => c.id !== comment.id);
      }
      notice('Comment deleted.');
    } catch (error) {
      writeFailed(error);
    }
    redraw();
  }
  // A text box with the insert buttons; `draft` and `setDraft` hold its text across redraws.
  function WriterBox({ current, id, draft, setDraft, submit, cancel, label, busyLabel = 'Posting…', rows = '3', submitId }) {
    const area = useRef(null);
    const text = draft();
    const insert = (more) => {
      setDraft(text.trim() ? `${text} ${more}` : more);
      redraw();
      area.current?.focus();
    };
    const tag = `[${current.kind}=${current.id}:${C.gameSafeText(local.detail?.name).replace(/[\][]/g, '')}]`;
    return h('div', { class: 'cv-codex-writer' },
      h('textarea', {
        class: 'cv-input cv-codex-draft', id, rows, placeholder: 'Share a tip, drop location or strategy…', ref: area, value: text,
        oninput: (event) => {
          setDraft(event.target.value);
          redraw();
        },
        onkeydown: (event) => {
          if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) submit();
          else if (event.key === 'Escape' && cancel) {
            event.stopPropagation();
            cancel();
          }
        },
      }),
      h('div', { class: 'cv-row cv-codex-writer-tools' },
        button('+ Coords', () => insert('45.0, 52.0'), { cls: 'cv-codex-pill' }),
        current.kind !== 'area' ? button('+ Link Entry', () => insert(tag), { cls: 'cv-codex-pill' }) : null,
        button('+ Code', () => insert('``'), { cls: 'cv-codex-pill' }),
        cancel ? button('Cancel', cancel, { cls: 'cv-codex-pill' }) : null,
        button(local.posting ? busyLabel : label, submit, { primary: true, id: submitId, disabled: !C.canPost(text) || local.posting })));
  }
  // A text box with the insert buttons; `draft` and `setDraft` hold its text across redraws.
  const writerBox = (current, { submitId, ...rest }) => h(WriterBox, { key: rest.id, current, submitId: submitId ?? `${rest.id}-submit`, ...rest });
  function commentNode(node, nowMs, current) {
    const c = node.comment;
    const me = user();
    const mine = me && !c.isDeleted && Number(c.authorUserId) === Number(me.id);
    const author = c.isDeleted ? '[deleted]' : displayName(c.authorName || c.authorBattletag);
    const collapsed = local.collapsed.has(c.id);
    const below = C.descendantCount(node);
    const toggle = node.replies.length
      ? button(collapsed ? `[+] ${below} ${below === 1 ? 'reply' : 'replies'}` : '[–]', () => {
        if (collapsed) local.collapsed.delete(c.id);
        else local.collapsed.add(c.id);
        redraw();
      }, { cls: 'cv-codex-plain cv-codex-collapse' })
      : null;
    const editing = local.editing === c.id;
    const bodyNode = editing
      ? writerBox(current, { id: `cv-codex-edit-${c.id}`, draft: () => local.editDraft, setDraft: (t) => (local.editDraft = t), submit: () => saveEdit(c), cancel: () => { local.editing = null; redraw(); }, label: 'Save', busyLabel: 'Saving…' })
      : h('div', { class: 'cv-codex-comment-body' }, ...markup(c.isDeleted ? '[Comment deleted by author]' : c.body));
    return h('div', { key: c.id, class: 'cv-codex-comment', 'data-comment-id': String(c.id) },
      h('div', { class: 'cv-codex-comment-head' },
        toggle,
        h('strong', { text: author }),
        c.patchTag ? h('span', { class: 'cv-badge', text: `Patch ${c.patchTag}` }) : null,
        h('span', { class: 'cv-muted', text: C.relativeTime(c.createdAt, nowMs) }),
        Number(c.updatedAt) > Number(c.createdAt) ? h('span', { class: 'cv-muted', text: '(edited)' }) : null),
      collapsed ? null : bodyNode,
      collapsed ? null : h('div', { class: 'cv-codex-votes' },
        button('▲', () => vote(c, 1), { title: 'Upvote helpful tip', primary: c.viewerVote === 1, cls: 'cv-codex-vote-up' }),
        h('span', { class: 'cv-codex-score', text: String(c.score ?? 0) }),
        button('▼', () => vote(c, -1), { title: 'Downvote inaccurate info', primary: c.viewerVote === -1, cls: 'cv-codex-vote-down' }),
        c.isDeleted ? null : button('Reply', () => {
          if (!me) {
            ctx.shell.requestSignIn(null);
            return;
          }
          local.replyTo = c.id;
          local.replyDraft = '';
          redraw();
          globalThis.document?.getElementById?.(`cv-codex-reply-${c.id}`)?.focus();
        }, { cls: 'cv-codex-plain cv-codex-reply' }),
        mine && !editing ? button('Edit', () => { local.editing = c.id; local.editDraft = c.body ?? ''; redraw(); }, { cls: 'cv-codex-plain cv-codex-edit' }) : null,
        mine ? button('Delete', () => remove(c), { cls: 'cv-codex-plain cv-codex-delete' }) : null),
      !collapsed && local.replyTo === c.id && me
        ? writerBox(current, { id: `cv-codex-reply-${c.id}`, rows: '2', draft: () => local.replyDraft, setDraft: (t) => (local.replyDraft = t), submit: () => post(current, c.id), cancel: () => { local.replyTo = null; redraw(); }, label: 'Post Reply' })
        : null,
      !collapsed && node.replies.length ? h('div', { class: 'cv-codex-replies' }, ...node.replies.map((r) => commentNode(r, nowMs, current))) : null);
  }
  function commentsPanel(current) {
    const me = user();
    const tabs = h('div', { class: 'cv-pill-row' }, ...[['top', 'Top'], ['newest', 'Newest'], ['oldest', 'Oldest']].map(([id, label]) =>
      button(label, () => { local.order = id; redraw(); }, { primary: local.order === id, cls: 'cv-codex-pill' })));
    const writer = me
      ? h('div', {},
        h('div', { class: 'cv-muted', text: `Commenting as ${displayName(me.battletag)} · Patch ${info().patchTag}` }),
        writerBox(current, { id: 'cv-codex-comment-input', draft: () => local.draft, setDraft: (t) => (local.draft = t), submit: () => post(current), label: 'Post Comment', submitId: 'cv-codex-post' }))
      : h('div', { class: 'cv-codex-signin' }, button('Sign in to Comment', () => ctx.shell.requestSignIn(null), { primary: true }));
    const nowMs = Date.now();
    const roots = C.commentTree(local.comments, local.order);
    return h('div', { class: 'cv-card cv-codex-comments' },
      h('h3', { text: 'Community Notes & Discussion' }),
      writer, tabs,
      local.commentsLoading
        ? Loading({ text: 'Loading discussion threads…' })
        : roots.length ? h('div', {}, ...roots.map((r) => commentNode(r, nowMs, current))) : h('p', { class: 'cv-muted', text: 'No community notes or threads yet. Start the first discussion above.' }));
  }

  function entryPage(current) {
    const crumb = h('div', { class: 'cv-row cv-codex-crumb' },
      button('← Back to Results', () => select(null), { id: 'cv-codex-back' }),
      button('Copy Web Link', () => {
        const link = `${PRODUCT_WEB_ORIGIN}/${info().slug}/codex/${PLURAL[current.kind]}/${encodeURIComponent(current.id)}`;
        copy(link, `Copied permalink: ${link}`);
      }));
    if (local.detailLoading) return [crumb, Loading({ text: `Loading ${current.kind}…`, id: 'cv-codex-loading' })];
    if (local.detailError) {
      return [crumb,
        h(ReadFailed, { what: `this ${current.kind}`, service: 'Corvanthe Codex', error: local.detailError, onRetry: () => { local.detailKey = ''; redraw(); }, id: 'cv-codex-failed' }),
        button('Back to Search', () => select(null))];
    }
    const d = local.detail ?? {};
    const kind = current.kind;
    const main = kind === 'item' ? itemMain(d) : kind === 'spell' ? spellMain(d) : kind === 'quest' ? questMain(d) : kind === 'npc' ? npcMain(d) : kind === 'area' ? areaMain(d) : [card('', facts([['Type', d.type], ['Zone', d.zoneName ? button(d.zoneName, () => searchZone(d.zoneName), { cls: 'cv-codex-plain' }) : '']]))];
    const loot = kind === 'npc' ? lootTable(d.loot ?? [], { sortable: true }) : kind === 'object' ? lootTable(d.loot ?? [], { sortable: false }) : null;
    const side = kind === 'item' ? itemSide(d) : kind === 'object' ? objectSide(d) : [];
    return [
      crumb,
      h('div', { class: 'cv-codex-title' }, d.icon || kind === 'item' ? iconOf(d.icon) : null, h('h2', { text: d.name || `${kind} #${current.id}`, style: kind === 'item' ? `color:${qualityColor(d.quality)}` : undefined })),
      d.crowdsourced === false ? h('p', { class: 'cv-codex-datamined-note', text: 'Datamined from game client files — not yet confirmed in-game by a player.' }) : null,
      h('div', { class: `cv-codex-entry${side.length ? '' : ' cv-codex-entry-wide'}` },
        h('div', { class: 'cv-codex-main' }, ...main.filter(Boolean), kind !== 'area' ? spawnMaps(current, d) : null, loot,
          ...(kind === 'item' ? itemAfter(d) : []), relationships(current, d), relatedGuides(current, d), commentsPanel(current)),
        side.length ? h('aside', { class: 'cv-codex-side' }, ...side.filter(Boolean)) : null),
    ];
  }

  // ---- drawing ------------------------------------------------------------------------
  function bodyView() {
    const current = entity();
    const drawer = compareDrawer();
    if (current && DETAIL[current.kind]) {
      loadEntity(current);
      return h('div', { class: 'cv-codex-body' }, ...[drawer, ...entryPage(current)].filter(Boolean));
    }
    local.detailKey = '';
    readConfig();
    return h('div', { class: 'cv-codex-body' }, ...[drawer, ...searchPage()].filter(Boolean));
  }
  // What a new state of the shell changes before the page is drawn again.
  function takeState(next) {
    ctx = next;
    // The shell's state object is changed in place: compare with the status seen last.
    const before = local.externalSeen;
    local.externalSeen = ctx.state.codex;
    if (ctx.state.codex && ctx.state.codex !== before) {
      local.status = ctx.state.codex;
      if (uploadedSum(ctx.state.codex) > 0) readZones();
    }
    const flavorChanged = local.flavorSeen !== null && local.flavorSeen !== flavor();
    if (flavorChanged) {
      local.zone = '';
      local.zones = [];
      local.realms = null;
      local.overviewKey = '';
      local.pricesKey = '';
    }
    local.flavorSeen = flavor();
    // Results and zones shown were read for the edition before: read them for this one.
    if (flavorChanged) {
      if (['quest', 'npc', 'object'].includes(local.kind)) readZones();
      scheduleSearch();
    }
  }
  function view() {
    const page = entity() ? `${entity().kind}:${entity().id}` : '';
    if (page !== local.drawnPage) clearHoverCards();
    local.drawnPage = page;
    return h('section', { class: 'cv-view cv-codex', 'data-view': 'codex' },
      headerView(),
      toolbarView(),
      bodyView(),
      h('div', { class: 'cv-notice', role: 'status', hidden: !local.notice, text: local.notice }),
      local.confirm
        ? ConfirmDialog({ text: local.confirm.text, confirmLabel: local.confirm.confirmLabel, onAnswer: local.confirm.answer, pushEscape: ctx.pushEscape })
        : null);
  }
  const onLists = () => { if (!entity()) redraw(); };
  const onStorage = (event) => { if (event.key === C.listsKey(flavor())) onLists(); };
  takeState(firstCtx);
  return {
    view,
    takeState,
    // After each drawing: the automatic sync of the client shown.
    drawn: autoSync,
    start() {
      globalThis.window?.addEventListener?.(C.LISTS_EVENT, onLists);
      globalThis.window?.addEventListener?.('storage', onStorage);
    },
    stop() {
      debounce.cancel();
      cancelListRefresh();
      clearHoverCards();
      if (local.noticeTimer) clearTimeout(local.noticeTimer);
      globalThis.window?.removeEventListener?.(C.LISTS_EVENT, onLists);
      globalThis.window?.removeEventListener?.('storage', onStorage);
    },
  };
}

// The screen in `container`.
export const mount = mountScreen(createCodex);

export { cachedItem };
