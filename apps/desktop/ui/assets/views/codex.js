// The Codex screen: the crowd-sourced game database of the web service. Search with kinds
// and zones, entry pages with relationships and comments, the user's item lists, and the
// Codex sync of the selected client. The rules live in codex-logic.js; every service text is
// put on the page as text, never parsed as markup.
import { PRODUCT_WEB_ORIGIN, isDesktop, serverBase } from '../bridge.js';
import { candleChart } from './charts.js';
import { copyText, h } from './dom-kit.js';
import { cacheItem, cachedItem, displayName, flavorInfo, iconUrl, itemHoverCard, normalizeFlavor, qualityColor } from './game-kit.js';
import * as C from './codex-logic.js';
import { zoneAreaId, zoneMapCandidates } from './codex-data.js';

const KINDS = [
  ['all', 'All'], ['item', 'Items'], ['spell', 'Spells'], ['quest', 'Quests'], ['npc', 'NPCs'], ['object', 'Objects'],
  ['zones', 'Zones'], ['factions', 'Factions'],
];
const PLURAL = { item: 'items', spell: 'spells', quest: 'quests', npc: 'npcs', object: 'objects', area: 'areas' };
const DETAIL = { item: 'getCodexItem', spell: 'getCodexSpell', quest: 'getCodexQuest', npc: 'getCodexNpc', object: 'getCodexObject', area: 'getCodexArea' };
const NOTICE_MS = 2800;

export const money = (copper) => {
  const c = Math.max(0, Math.floor(Number(copper) || 0));
  const g = Math.floor(c / 10000);
  const s = Math.floor((c % 10000) / 100);
  return [g ? `${g.toLocaleString('en-US')}g` : '', g || s ? `${s}s` : '', `${c % 100}c`].filter(Boolean).join(' ');
};

export function mount(container, firstCtx) {
  let ctx = firstCtx;
  const section = h('section', { class: 'cv-view cv-codex', 'data-view': 'codex' });
  container.replaceChildren(section);
  const local = {
    query: '',
    kind: 'all',
    zone: '',
    unverified: true,
    results: [],
    searched: false,
    searching: false,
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
  };
  const debounce = C.debouncer();

  const client = () => ctx.shell.selectedClient?.() ?? null;
  const flavor = () => normalizeFlavor(client()?.flavor ?? ctx.state.codexFlavor ?? 'forever');
  const info = () => flavorInfo(flavor());
  const user = () => (ctx.state.auth?.loggedIn ? ctx.state.auth.user ?? null : null);
  const entity = () => ctx.state.codexEntity ?? null;
  const select = (next) => ctx.shell.selectCodexEntity?.(next);
  const storage = () => globalThis.window?.localStorage;
  const button = (text, onclick, { primary = false, id, disabled = false, title, cls = '' } = {}) =>
    h('button', { type: 'button', class: `cv-button${primary ? ' cv-primary' : ''}${cls ? ` ${cls}` : ''}`, id, text, title, disabled, onclick });

  function notice(text, isError = false) {
    if (isError) {
      ctx.shell.showStatus?.(text, true);
      return;
    }
    local.notice = text;
    if (local.noticeTimer) clearTimeout(local.noticeTimer);
    local.noticeTimer = setTimeout(() => {
      local.notice = '';
      local.noticeTimer = null;
      drawNotice();
    }, NOTICE_MS);
    drawNotice();
  }
  async function copy(text, message) {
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
    drawBody();
  }
  const uploadedSum = (s) =>
    ['uploadedItems', 'uploadedQuests', 'uploadedNpcs', 'uploadedObjects', 'uploadedSpells'].reduce((n, k) => n + (Number(s?.[k]) || 0), 0) +
    Math.max(0, Number(s?.uploadedDropSamples) || 0);

  async function runSync({ automatic = false } = {}) {
    const current = client();
    if (!current || local.syncing) return;
    local.syncing = true;
    drawHeader();
    try {
      const status = await ctx.server.syncPassiveCodexFromClient(current);
      local.status = status;
      const pending = C.pendingOf(status);
      const uploaded = (Number(status?.uploadedItems) || 0) + (Number(status?.uploadedQuests) || 0) + (Number(status?.uploadedNpcs) || 0) + Math.max(0, Number(status?.uploadedDropSamples) || 0);
      if (automatic) {
        if (uploaded > 0) {
          notice(`Synced ${status.uploadedItems} items, ${status.uploadedQuests} quests & ${status.uploadedDropSamples} loot samples to Corvanthe DB.`);
          readZones();
        }
      } else if (status?.requiresAuth || !user()) {
        notice(pending > 0
          ? `Saved ${pending.toLocaleString('en-US')} Companion discoveries locally on disk — sign in with Battle.net to sync them to Corvanthe Codex.`
          : 'Sign in with Battle.net to sync Companion discoveries to Corvanthe Codex.');
        ctx.shell.requestSignIn?.(() => runSync());
      } else if (uploaded === 0) {
        notice(`Codex is up to date (${status.localItemsTracked ?? 0} items, ${status.localQuestsTracked ?? 0} quests & ${status.localNpcsTracked ?? 0} NPCs tracked locally).`);
      } else {
        notice(`Uploaded ${status.uploadedItems} items, ${status.uploadedQuests} quests, ${status.uploadedNpcs} NPCs & ${status.uploadedDropSamples} drop samples!`);
        readZones();
      }
    } catch (error) {
      if (!automatic) notice(String(error?.message ?? error), true);
    } finally {
      local.syncing = false;
      drawHeader();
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
  const header = h('div', { class: 'cv-codex-header' });
  function drawHeader() {
    const current = client();
    const installed = Boolean(ctx.state.cooldowns?.companionInstalled);
    const status = local.status ?? ctx.state.codex;
    header.replaceChildren(
      h('div', {},
        h('h1', { text: `${info().label} Codex` }),
        h('p', { class: 'cv-muted', text: 'Items, spells, quests, NPC loot tables, object nodes, and community notes.' })),
      current && isDesktop(globalThis.window)
        ? h('div', { class: 'cv-row' },
          installed
            ? button('● Companion Active', () => ctx.shell.openView?.('companion', {}), { cls: 'cv-codex-companion' })
            : button('Install Companion Addon', () => ctx.shell.openView?.('companion', { install: true })),
          button(C.syncButtonLabel(status, Boolean(user()), local.syncing), () => runSync(), { primary: true, id: 'cv-codex-sync', disabled: local.syncing }))
        : null,
    );
  }

  // ---- toolbar ------------------------------------------------------------------------
  const input = h('input', {
    type: 'search',
    class: 'cv-input',
    id: 'cv-codex-search',
    placeholder: 'Search item names, tooltip stats (+hit, spell power), spells, quests, NPCs, nodes, or #ID...',
    oninput: (event) => {
      local.query = event.target.value;
      if (entity()) select(null);
      scheduleSearch();
    },
  });
  const pills = h('div', { class: 'cv-pill-row cv-codex-kinds' });
  const unverified = h('label', { class: 'cv-codex-unverified' });
  function drawToolbar() {
    pills.replaceChildren(
      ...KINDS.map(([id, label]) =>
        button(label, () => {
          local.kind = id;
          if (id === 'item' || id === 'spell') local.zone = '';
          if (entity()) select(null);
          if (['quest', 'npc', 'object'].includes(id) && !local.zones.length) readZones();
          drawToolbar();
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
    unverified.replaceChildren(box, ' Include unverified datamined');
    unverified.hidden = !['all', 'item', 'spell'].includes(local.kind);
  }
  const toolbar = h('div', { class: 'cv-codex-toolbar' },
    h('div', { class: 'cv-search-box' }, input,
      button('×', () => {
        input.value = '';
        local.query = '';
        scheduleSearch();
      }, { title: 'Clear', cls: 'cv-codex-clear' })),
    pills, unverified);

  // ---- search -------------------------------------------------------------------------
  function scheduleSearch() {
    local.token += 1;
    const delay = ['zones', 'factions'].includes(local.kind) ? C.SEARCH_DELAY_MS : C.searchDelay(local.query, local.zone);
    if (delay === null) {
      debounce.cancel();
      local.results = [];
      local.searched = false;
      local.searching = false;
      drawBody();
      return;
    }
    debounce.schedule(delay, runSearch);
  }
  async function runSearch() {
    const token = ++local.token;
    local.searching = true;
    drawBody();
    let results = [];
    try {
      if (local.kind === 'zones') {
        const reply = await ctx.server.listCodexAreas({ flavor: flavor(), q: local.query.trim() || undefined, limit: 200 });
        results = reply?.areas ?? [];
      } else if (local.kind === 'factions') {
        const reply = await ctx.server.getServerJson(`/api/v1/db/factions?flavor=${encodeURIComponent(flavor())}${local.query.trim() ? `&q=${encodeURIComponent(local.query.trim())}` : ''}&limit=150`);
        results = reply?.factions ?? [];
      } else {
        const reply = await ctx.server.searchCodex({
          q: local.query.trim() || undefined,
          kind: local.kind,
          flavor: flavor(),
          zone: local.zone || undefined,
          limit: 60,
          includeUnverified: local.unverified,
        });
        results = Array.isArray(reply?.results) ? reply.results : [];
      }
    } catch (error) {
      if (token === local.token) notice(String(error?.message ?? error), true);
    }
    if (token !== local.token) return;
    local.results = Array.isArray(results) ? results : [];
    local.searched = true;
    local.searching = false;
    drawBody();
  }

  function entryLink(kind, id, name, quality) {
    return h('a', {
      href: '#',
      class: 'cv-codex-link',
      style: kind === 'item' && quality !== undefined ? `color:${qualityColor(quality)}` : undefined,
      text: name || `${kind} #${id}`,
      onclick: (event) => {
        event.preventDefault();
        select({ kind, id: Number(id) });
      },
    });
  }
  const iconOf = (icon) => {
    const url = iconUrl(icon);
    return url ? h('img', { class: 'cv-codex-icon', src: url, alt: '', loading: 'lazy' }) : h('span', { class: 'cv-codex-icon cv-codex-icon-blank' });
  };

  function resultRow(row) {
    const level = Number(row.level) > 0 ? (row.kind === 'item' ? `iLvl ${row.level}` : `Lv ${row.level}`) : '';
    return h('div', { class: 'cv-codex-result', 'data-kind': row.kind, 'data-id': String(row.id) },
      iconOf(row.icon),
      h('div', { class: 'cv-codex-result-main' },
        h('div', { class: 'cv-codex-result-name' }, entryLink(row.kind, row.id, row.name, row.quality),
          row.crowdsourced === false ? h('span', { class: 'cv-badge cv-codex-datamined', title: 'Present in client files, not yet confirmed in-game by a player', text: 'Datamined' }) : null,
          row.isCustomForever ? h('span', { class: 'cv-badge', text: 'Forever' }) : null),
        h('div', { class: 'cv-muted cv-codex-sub', text: [row.kind, row.subtitle, row.zone, row.faction].filter(Boolean).join(' · ') }),
        row.matchedLine ? h('div', { class: 'cv-codex-matched', text: `Matched: “${row.matchedLine}”` }) : null),
      h('div', { class: 'cv-codex-level', text: level }),
      Number(row.marketCopper) > 0
        ? button(money(row.marketCopper), () => ctx.shell.openView?.('market', { search: row.name }), { title: 'Latest Auction House Buyout — click to open in Market', cls: 'cv-codex-price' })
        : h('span', {}),
    );
  }

  function searchPage() {
    const parts = [];
    if (['quest', 'npc', 'object'].includes(local.kind) && local.zones.length) {
      parts.push(h('div', { class: 'cv-pill-row cv-codex-zones' }, h('span', { class: 'cv-muted', text: 'Zones:' }),
        button('All Zones', () => { local.zone = ''; scheduleSearch(); }, { primary: !local.zone, cls: 'cv-codex-pill' }),
        ...local.zones.slice(0, 14).map((z) => {
          const range = z.minLevel === z.maxLevel ? ` (${z.minLevel})` : ` (${z.minLevel}-${z.maxLevel})`;
          return button(`${z.zoneName}${z.minLevel ? range : ''}`, () => {
            local.zone = local.zone === z.zoneName ? '' : z.zoneName;
            scheduleSearch();
          }, { primary: local.zone === z.zoneName, cls: 'cv-codex-pill' });
        })));
    }
    const q = local.query.trim();
    if (local.searching) {
      parts.push(h('p', { class: 'cv-loading', text: 'Searching Corvanthe Codex...' }));
    } else if (local.kind === 'zones' && local.searched) {
      parts.push(local.results.length
        ? h('div', { class: 'cv-codex-cards' }, ...local.results.map((a) => h('div', { class: 'cv-card cv-codex-area' },
          entryLink('area', a.areaId, a.name), h('div', { class: 'cv-muted', text: `${a.explorationLevel ? `Lv ${a.explorationLevel} · ` : ''}${a.parentName || 'Zone / Instance'}` }))))
        : h('p', { class: 'cv-muted', text: 'No zones or dungeons matched that search.' }));
    } else if (local.kind === 'factions' && local.searched) {
      parts.push(local.results.length
        ? h('div', { class: 'cv-codex-cards' }, ...local.results.map((f) => h('div', { class: 'cv-card' }, h('strong', { text: f.name }), h('div', { class: 'cv-muted', text: `${Number(f.sampleCount || 0).toLocaleString('en-US')} seen` }))))
        : h('p', { class: 'cv-muted', text: `No factions recorded yet for this edition. Sync a character with CorvantheCompanion_Armory enabled to populate reputations automatically.` }));
    } else if (local.searched && !local.results.length) {
      const what = q || local.zone;
      parts.push(h('div', { class: 'cv-empty' },
        h('p', { text: `No matching ${local.unverified ? '' : 'in-game verified '}entries found for “${what}” in ${info().shortLabel}.` }),
        local.unverified
          ? h('p', { class: 'cv-muted', text: 'Try a broader name, a numeric WoW ID, or switch the category tab above.' })
          : h('div', {}, h('p', { class: 'cv-muted', text: 'Corvanthe hides unverified client-datamined items & spells by default so results only reflect what exists live in-game.' }),
            button('Include unverified datamined entries', () => { local.unverified = true; drawToolbar(); scheduleSearch(); }))));
    } else if (local.searched) {
      parts.push(h('p', { class: 'cv-muted cv-codex-caption', text: `Showing ${local.results.length} ${local.unverified ? '' : 'in-game verified '}matches${local.zone ? ` in ${local.zone}` : ''}` }));
      parts.push(h('div', { class: 'cv-codex-results' }, ...local.results.map(resultRow)));
    } else {
      parts.push(listsPage());
    }
    return parts;
  }

  // ---- item lists ---------------------------------------------------------------------
  function listsPage() {
    const lists = C.readLists(storage(), flavor());
    const name = h('input', { class: 'cv-input', maxlength: '48', placeholder: 'New list name', id: 'cv-codex-new-list' });
    const create = (text) => {
      const list = { id: C.newListId(), name: C.listName(text), itemIds: [], createdAt: Date.now() };
      C.writeLists(storage(), flavor(), [list, ...lists]);
      notice(`Created list “${list.name}”`);
      drawBody();
    };
    return h('div', { class: 'cv-codex-lists' },
      h('h2', { text: 'Your Lists' }),
      h('div', { class: 'cv-row' }, name, button('Create & Open', () => create(name.value), { primary: true })),
      lists.length
        ? h('div', { class: 'cv-codex-cards' }, ...lists.map((l) => h('div', { class: 'cv-card' }, h('strong', { text: l.name }),
          h('div', { class: 'cv-muted', text: `${l.itemIds.length} items · Live AH Prices` }))))
        : h('div', { class: 'cv-row' }, ...['Raid Consumables', 'Crafting & Trade Mats', 'Pre-Raid BiS'].map((s) => button(s, () => create(s)))),
    );
  }

  // ---- entry pages --------------------------------------------------------------------
  async function loadEntity(next) {
    const key = `${flavor()}:${next.kind}:${next.id}`;
    if (key === local.detailKey) return;
    local.detailKey = key;
    local.detail = null;
    local.detailError = '';
    local.detailLoading = true;
    local.edges = [];
    local.spawns = [];
    local.spawnZone = 0;
    local.pinFilter = 'all';
    local.comments = [];
    local.commentsLoading = true;
    drawBody();
    const fresh = () => local.detailKey === key;
    const member = DETAIL[next.kind];
    try {
      const reply = await ctx.server[member](next.id, flavor());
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
    drawBody();
    if (local.detailError) return;
    const commentKind = next.kind === 'area' ? 'zone' : next.kind;
    const commentId = next.kind === 'area' ? C.areaCommentId(local.detail?.name) : next.id;
    if (local.commentsLoading) {
      try {
        const reply = await ctx.server.listCodexComments(commentKind, commentId, flavor());
        if (fresh()) local.comments = Array.isArray(reply?.comments) ? reply.comments : [];
      } catch {
        if (fresh()) local.comments = [];
      }
      if (fresh()) local.commentsLoading = false;
    }
    try {
      const reply = await ctx.server.getServerJson(`/api/v1/db/edges/${encodeURIComponent(next.kind)}/${encodeURIComponent(next.id)}?flavor=${encodeURIComponent(flavor())}&limit=150`);
      if (fresh()) local.edges = Array.isArray(reply?.edges) ? reply.edges : [];
    } catch {
      // relationships are optional
    }
    if (next.kind !== 'area') {
      try {
        const reply = await ctx.server.getServerJson(`/api/v1/db/spawns/${encodeURIComponent(next.kind)}/${encodeURIComponent(next.id)}?flavor=${encodeURIComponent(flavor())}`);
        if (fresh()) local.spawns = Array.isArray(reply?.zones) ? reply.zones : [];
      } catch {
        // no spawn maps
      }
    }
    if (fresh()) drawBody();
  }

  function facts(rows) {
    const shown = rows.filter(([, value]) => value !== undefined && value !== null && value !== '' && value !== 0);
    return h('dl', { class: 'cv-codex-facts' }, ...shown.flatMap(([label, value]) => [h('dt', { text: label }), h('dd', { text: String(value) })]));
  }

  function itemMain(item) {
    return [
      h('div', { class: 'cv-codex-tooltip' }, itemHoverCard({ ...item, itemId: item.id })),
    ];
  }
  function itemSide(item) {
    const market = item.market ?? {};
    const price = Number(market.latestCopper ?? item.marketCopper) || 0;
    return [
      h('div', { class: 'cv-card' }, h('h3', { text: 'Quick Facts' }),
        facts([['Item Level', item.itemLevel], ['Requires Level', item.requiredLevel], ['Type', item.itemType ?? item.type], ['Slot', item.slot ?? item.equipLocation], ['Sell Price', Number(item.sellPrice) > 0 ? money(item.sellPrice) : ''], ['Patch', item.patchTag ?? item.patch]])),
      marketBox(item),
      h('div', { class: 'cv-card' }, h('h3', { text: 'My Lists' }), myLists(item)),
      h('div', { class: 'cv-card' }, h('h3', { text: 'In-Game Macros' }),
        button('Copy In-Game Item Link', () => copy(C.itemLinkMacro(item.id, item.name), 'Copied in-game chat item link command!'), { id: 'cv-codex-copy-link' })),
    ];
  }
  function marketBox(item) {
    const market = item.market ?? {};
    const price = Number(market.latestCopper ?? item.marketCopper) || 0;
    const days = C.marketDays(globalThis.document?.cookie);
    const bars = C.candleBars(market.candles ?? item.candles, days);
    const lows = bars.map((b) => b.low).filter((v) => v > 0);
    const highs = bars.map((b) => b.high).filter((v) => v > 0);
    const realms = Array.isArray(market.realms) ? market.realms : [];
    const pick = (d) => {
      globalThis.document.cookie = C.marketDaysCookie(d, globalThis.location?.protocol === 'https:');
      drawBody();
    };
    return h('div', { class: 'cv-card cv-codex-market' },
      h('div', { class: 'cv-row cv-codex-market-head' }, h('h3', { text: 'Auction House' }),
        h('div', { class: 'cv-row' }, ...C.MARKET_DAYS.map((d) => button(`${d}d`, () => pick(d), { primary: d === days, cls: 'cv-codex-pill' })))),
      price > 0
        ? h('div', {},
          h('div', { class: 'cv-codex-money', text: money(price) }),
          h('div', { class: 'cv-muted', text: [market.realm, market.day, market.qty ? `${market.qty} listed` : ''].filter(Boolean).join(' · ') }),
          lows.length && highs.length ? h('div', { class: 'cv-muted', text: `${days}d range: ${money(Math.min(...lows))} – ${money(Math.max(...highs))}` }) : null,
          bars.length >= 2 ? candleChart({ candles: bars }) : null,
          realms.length > 1 ? h('div', {}, h('h4', { text: 'Realm Breakdown' }),
            ...realms.slice(0, 6).map((r) => h('div', { class: 'cv-codex-realm' }, h('span', { text: r.realm ?? r.name ?? '' }), h('span', { text: money(r.copper ?? r.c) })))) : null)
        : h('p', { class: 'cv-muted', text: 'No recent Auction House scans uploaded for this item (likely Bind on Pickup or unauctioned).' }));
  }
  function myLists(item) {
    const lists = C.readLists(storage(), flavor());
    const save = (next) => {
      C.writeLists(storage(), flavor(), next);
      drawBody();
    };
    return h('div', { class: 'cv-row cv-codex-mylists' },
      ...lists.map((l) => {
        const inside = l.itemIds.includes(Number(item.id));
        return button(`${inside ? '✓' : '+'} ${l.name}`, () => {
          save(lists.map((x) => (x.id === l.id ? (inside ? C.withoutItem(x, item.id) : C.withItem(x, item.id)) : x)));
          notice(`${inside ? 'Removed' : 'Added'} ${item.name} ${inside ? 'from' : 'to'} “${l.name}”`);
        }, { primary: inside });
      }),
      button('+ New', () => {
        const list = { id: C.newListId(), name: C.listName(item.name), itemIds: [Number(item.id)], createdAt: Date.now() };
        save([list, ...lists]);
        notice(`Created list “${list.name}”`);
      }));
  }

  function genericFacts(kind, d) {
    if (kind === 'spell') {
      return [facts([['Rank', d.rank], ['School', d.school], ['Class', d.className], ['Required Level', d.requiredLevel], ['Cost', d.cost], ['Range', d.range], ['Cast Time', d.castTime], ['Cooldown', d.cooldown]]),
        ...(d.tooltipLines ?? []).map((line) => h('p', { text: String(line) })),
        button('Copy /cast Macro', () => { const t = C.castMacro(d.name, d.rank); copy(t, `Copied macro: ${t}`); })];
    }
    if (kind === 'quest') {
      return [facts([['Level', d.level], ['Required Level', d.requiredLevel], ['Zone', d.zoneName ?? d.zone], ['Class', d.className]]),
        d.objectives ? h('div', {}, h('h3', { text: 'Objectives' }), h('p', { text: String(d.objectives) })) : null,
        d.description ? h('div', {}, h('h3', { text: 'Description' }), h('p', { text: String(d.description) })) : null];
    }
    if (kind === 'npc') {
      const rank = Number(d.rank);
      const chip = rank >= 3 ? 'Boss' : rank === 1 ? 'Elite' : rank === 2 || rank === 4 ? 'Rare' : '';
      return [chip ? h('span', { class: 'cv-badge', text: chip }) : null,
        facts([['Level', d.minLevel && d.maxLevel && d.minLevel !== d.maxLevel ? `${d.minLevel}-${d.maxLevel}` : d.level ?? d.minLevel], ['Classification:', d.classification], ['Type:', d.creatureType ?? d.type], ['Health:', d.health], ['Zone:', d.zoneName], ['Looted Kills Sampled', d.killSamples]]),
        button('Copy /way Macro', () => copy(C.npcWayMacro(d), `Copied /way macro for ${d.name}`))];
    }
    if (kind === 'area') return [h('p', { class: 'cv-kicker', text: 'ZONE / AREA' }), facts([['Exploration Level', d.explorationLevel], ['Part of', d.parentName]])];
    return [facts([['Type', d.type], ['Zone', d.zoneName]])];
  }

  function relationships() {
    const tabs = C.relationTabs(local.edges);
    if (!tabs.length) return null;
    return h('div', { class: 'cv-card cv-codex-relations' }, h('h3', { text: 'Relationships' }),
      ...tabs.map((tab) => h('details', { open: tab === tabs[0] },
        h('summary', { text: `${tab.label} (${tab.rows.length})` }),
        h('table', { class: 'cv-codex-table' }, ...tab.rows.map((r) => {
          const rate = C.dropRate(r.count, r.samples);
          return h('tr', {}, h('td', {}, entryLink(r.entityType, r.entityId, r.name, r.quality)), h('td', { class: 'cv-muted', text: r.zoneName ?? '' }),
            h('td', { text: rate !== null ? `${rate.toFixed(1)}% (${r.count} / ${r.samples})` : Number(r.count) > 1 ? `×${r.count}` : r.entityType }));
        })))));
  }

  // ---- zone maps ----------------------------------------------------------------------
  function zoneMap(zoneName, pins, { filterBar = false } = {}) {
    const shown = pins.filter((p) => C.pinPosition(p));
    const filter = C.PIN_FILTERS.find(([id]) => id === local.pinFilter) ?? C.PIN_FILTERS[0];
    const visible = shown.filter(filter[2]);
    // The page's policy loads images over https only.
    const candidates = zoneMapCandidates(serverBase(globalThis.window), zoneName, 0, false).filter((url) => url.startsWith('https:'));
    const readout = h('span', { class: 'cv-muted cv-codex-readout', text: visible[0] ? `${Number(visible[0].x).toFixed(1)}, ${Number(visible[0].y).toFixed(1)}` : '0.0, 0.0' });
    const placeholder = h('div', { class: 'cv-codex-topo' }, h('span', { text: zoneName || 'Unknown zone' }));
    const loading = h('div', { class: 'cv-codex-map-loading', text: `Loading ${zoneName} map…` });
    const img = h('img', { class: 'cv-codex-map-img', alt: '' });
    let tried = 0;
    const next = () => {
      if (tried >= candidates.length) {
        img.remove();
        loading.remove();
        return;
      }
      img.src = candidates[tried++];
    };
    img.addEventListener('error', next);
    img.addEventListener('load', () => { loading.remove(); placeholder.remove(); });
    const drawing = candidates.length ? [img, loading] : [];
    next();
    const stage = h('div', { class: 'cv-codex-map-stage' }, placeholder, ...drawing,
      ...visible.map((p) => {
        const pos = C.pinPosition(p);
        const [glyph, label] = C.pinKind(p);
        const pin = h('button', {
          type: 'button',
          class: `cv-codex-pin cv-codex-pin-${p.category ?? 'npc'}`,
          style: `left:${pos.left}%;top:${pos.top}%`,
          title: [p.name, p.subtitle ? `<${p.subtitle}>` : '', label, p.minLevel ? `Lv ${p.minLevel}${p.maxLevel && p.maxLevel !== p.minLevel ? `-${p.maxLevel}` : ''}` : '', `${Number(p.x).toFixed(1)}, ${Number(p.y).toFixed(1)}`].filter(Boolean).join('\n'),
          text: glyph,
          onclick: (event) => {
            event.stopPropagation();
            if (p.kind && p.id && DETAIL[p.kind]) select({ kind: p.kind, id: Number(p.id) });
            else copy(C.wayLine(zoneName, p.x, p.y, p.name));
          },
        });
        return pin;
      }));
    stage.addEventListener('mousemove', (event) => {
      const box = stage.getBoundingClientRect();
      const x = Math.min(100, Math.max(0, ((event.clientX - box.left) / box.width) * 100));
      const y = Math.min(100, Math.max(0, ((event.clientY - box.top) / box.height) * 100));
      readout.textContent = `${x.toFixed(1)}, ${y.toFixed(1)}`;
    });
    stage.addEventListener('click', (event) => {
      const box = stage.getBoundingClientRect();
      copy(C.wayLine(zoneName, ((event.clientX - box.left) / box.width) * 100, ((event.clientY - box.top) / box.height) * 100));
    });
    const counts = filterBar ? C.filterCounts(pins) : [];
    const wayAll = visible.slice(0, 8).map((p) => C.wayLine(zoneName, p.x, p.y, p.name)).join('\n');
    return h('div', { class: 'cv-card cv-codex-map' },
      h('div', { class: 'cv-row cv-codex-map-head' },
        h('strong', { text: zoneName }),
        h('span', { class: 'cv-muted', text: `${visible.length} ${visible.length === 1 ? 'pin' : 'pins'}` }),
        readout,
        visible.length ? button(visible.length === 1 ? 'Copy /way' : 'Copy /way Pins', () => copy(wayAll, visible.length === 1 ? undefined : `${Math.min(8, visible.length)} /way pins in ${zoneName}`)) : null),
      counts.length ? h('div', { class: 'cv-pill-row cv-codex-pin-filters' }, ...counts.map((f) =>
        button(`${f.label} (${f.count})`, () => { local.pinFilter = f.id; drawBody(); }, { primary: local.pinFilter === f.id, cls: 'cv-codex-pill' }))) : null,
      stage);
  }

  function spawnMaps(current, d) {
    const fallback = current.kind === 'item'
      ? [...(d.droppedBy ?? []), ...(d.containedIn ?? []), ...(d.soldBy ?? [])].filter((p) => p.zoneName && Number(p.x) > 0)
      : [];
    const zones = C.spawnZones(local.spawns, local.spawns.length ? [] : fallback);
    if (!zones.length) return null;
    const index = Math.min(local.spawnZone, zones.length - 1);
    const zone = zones[index];
    const areaId = zone.areaId ?? zoneAreaId(zone.zoneName);
    const name = d.name || `${current.kind} #${current.id}`;
    return h('div', { class: 'cv-codex-spawns' },
      h('h3', { text: current.kind === 'item' ? `Where to Find ${name}` : `${name} Locations` }),
      h('p', { class: 'cv-muted', text: zones.length > 1 ? `Found across ${zones.length} zones — pick a map below` : `Found in ${zone.zoneName}: ${zone.pins.length} ${zone.pins.length === 1 ? 'location' : 'locations'}` }),
      zones.length > 1 ? h('div', { class: 'cv-pill-row' }, ...zones.map((z, i) => button(`${z.zoneName} (${z.pins.length})`, () => { local.spawnZone = i; drawBody(); }, { primary: i === index, cls: 'cv-codex-pill' }))) : null,
      areaId ? button(`Open ${zone.zoneName} Zone →`, () => select({ kind: 'area', id: areaId })) : null,
      zoneMap(zone.zoneName, zone.pins, { filterBar: zone.pins.length > 6 }));
  }

  // ---- comments -----------------------------------------------------------------------
  function markup(body) {
    return C.tokenizeBody(body).map((line) => {
      if (line.type === 'blank') return h('div', { class: 'cv-codex-gap' });
      const nodes = line.parts.map((p) => {
        if (p.t === 'entry') return entryLink(p.kind, p.id, p.name || `${p.kind} #${p.id}`);
        if (p.t === 'code') return h('code', { text: p.text });
        if (p.t === 'bold') return h('strong', { text: p.text });
        if (p.t === 'coords') return h('span', { class: 'cv-codex-coords', text: `${p.x.toFixed(1)}, ${p.y.toFixed(1)}` });
        return document.createTextNode(p.text);
      });
      return h(line.type === 'quote' ? 'blockquote' : 'p', {}, ...nodes);
    });
  }
  async function vote(comment, pressed) {
    if (!user()) {
      ctx.shell.requestSignIn?.(null);
      return;
    }
    const next = C.castVote(comment, pressed);
    comment.score = next.score;
    comment.viewerVote = next.viewerVote;
    drawBody();
    try {
      const reply = await ctx.server.voteCodexComment(comment.id, next.vote);
      if (reply && typeof reply.score === 'number') comment.score = reply.score;
      if (reply && typeof reply.viewerVote === 'number') comment.viewerVote = reply.viewerVote;
    } catch (error) {
      comment.score = next.previous.score;
      comment.viewerVote = next.previous.viewerVote;
      notice(String(error?.message ?? error), true);
    }
    drawBody();
  }
  function commentNode(node, nowMs) {
    const c = node.comment;
    const author = c.isDeleted ? '[deleted]' : displayName(c.authorName || c.authorBattletag);
    return h('div', { class: 'cv-codex-comment', 'data-comment-id': String(c.id) },
      h('div', { class: 'cv-codex-comment-head' },
        h('strong', { text: author }),
        c.patchTag ? h('span', { class: 'cv-badge', text: `Patch ${c.patchTag}` }) : null,
        h('span', { class: 'cv-muted', text: C.relativeTime(c.createdAt, nowMs) }),
        Number(c.updatedAt) > Number(c.createdAt) ? h('span', { class: 'cv-muted', text: '(edited)' }) : null),
      h('div', { class: 'cv-codex-comment-body' }, ...markup(c.isDeleted ? '[Comment deleted by author]' : c.body)),
      h('div', { class: 'cv-codex-votes' },
        button('▲', () => vote(c, 1), { title: 'Upvote helpful tip', primary: c.viewerVote === 1 }),
        h('span', { class: 'cv-codex-score', text: String(c.score ?? 0) }),
        button('▼', () => vote(c, -1), { title: 'Downvote inaccurate info', primary: c.viewerVote === -1 })),
      node.replies.length ? h('div', { class: 'cv-codex-replies' }, ...node.replies.map((r) => commentNode(r, nowMs))) : null);
  }
  async function post(current) {
    const body = local.draft.trim();
    if (!C.canPost(body) || local.posting) return;
    local.posting = true;
    drawBody();
    try {
      const kind = current.kind === 'area' ? 'zone' : current.kind;
      const id = current.kind === 'area' ? C.areaCommentId(local.detail?.name) : current.id;
      const reply = await ctx.server.postCodexComment({ flavor: flavor(), kind, id, body, parentId: null, patchTag: info().patchTag });
      const comment = reply?.comment ?? reply;
      if (comment && comment.id !== undefined) local.comments = [...local.comments, comment];
      local.draft = '';
      notice('Posted comment to Codex.');
    } catch (error) {
      notice(String(error?.message ?? error), true);
    }
    local.posting = false;
    drawBody();
  }
  function commentsPanel(current) {
    const me = user();
    const tabs = h('div', { class: 'cv-pill-row' }, ...[['top', 'Top'], ['newest', 'Newest'], ['oldest', 'Oldest']].map(([id, label]) =>
      button(label, () => { local.order = id; drawBody(); }, { primary: local.order === id, cls: 'cv-codex-pill' })));
    let writer;
    if (me) {
      const area = h('textarea', {
        class: 'cv-input cv-codex-draft',
        id: 'cv-codex-comment-input',
        rows: '3',
        placeholder: 'Share a tip, drop location or strategy…',
        oninput: (event) => {
          local.draft = event.target.value;
          postButton.disabled = !C.canPost(local.draft) || local.posting;
        },
        onkeydown: (event) => {
          if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) post(current);
        },
      });
      area.value = local.draft;
      const insert = (text) => {
        local.draft = local.draft.trim() ? `${local.draft} ${text}` : text;
        drawBody();
      };
      const postButton = button(local.posting ? 'Posting…' : 'Post Comment', () => post(current), { primary: true, id: 'cv-codex-post', disabled: !C.canPost(local.draft) || local.posting });
      writer = h('div', { class: 'cv-codex-writer' },
        h('div', { class: 'cv-muted', text: `Commenting as ${displayName(me.battletag)} · Patch ${info().patchTag}` }),
        area,
        h('div', { class: 'cv-row' },
          button('+ Coords', () => insert('45.0, 52.0')),
          current.kind !== 'area' ? button('+ Link Entry', () => insert(`[${current.kind}=${current.id}:${C.gameSafeText(local.detail?.name).replace(/[\]]/g, '')}]`)) : null,
          button('+ Code', () => insert('``')),
          postButton));
    } else {
      writer = h('div', { class: 'cv-codex-signin' }, button('Sign in to Comment', () => ctx.shell.requestSignIn?.(null), { primary: true }));
    }
    const nowMs = Date.now();
    const roots = C.commentTree(local.comments, local.order);
    return h('div', { class: 'cv-card cv-codex-comments' },
      h('h3', { text: 'Community Notes & Discussion' }),
      writer, tabs,
      local.commentsLoading
        ? h('p', { class: 'cv-loading', text: 'Loading discussion threads…' })
        : roots.length ? h('div', {}, ...roots.map((r) => commentNode(r, nowMs))) : h('p', { class: 'cv-muted', text: 'No community notes or threads yet. Start the first discussion above.' }));
  }

  function entryPage(current) {
    const crumb = h('div', { class: 'cv-row cv-codex-crumb' },
      button('← Back to Results', () => select(null), { id: 'cv-codex-back' }),
      button('Copy Web Link', () => {
        const link = `${PRODUCT_WEB_ORIGIN}/${info().slug}/codex/${PLURAL[current.kind]}/${encodeURIComponent(current.id)}`;
        copy(link, `Copied permalink: ${link}`);
      }));
    if (local.detailLoading) return [crumb, h('p', { class: 'cv-loading', text: `Loading ${current.kind}…` })];
    if (local.detailError) return [crumb, h('p', { class: 'cv-error', text: local.detailError }), button('Back to Search', () => select(null))];
    const d = local.detail ?? {};
    const main = current.kind === 'item' ? itemMain(d) : genericFacts(current.kind, d);
    const side = current.kind === 'item' ? itemSide(d) : [];
    return [
      crumb,
      h('div', { class: 'cv-codex-title' }, iconOf(d.icon), h('h2', { text: d.name || `${current.kind} #${current.id}`, style: current.kind === 'item' ? `color:${qualityColor(d.quality)}` : undefined })),
      d.crowdsourced === false ? h('p', { class: 'cv-codex-datamined-note', text: 'Datamined from game client files — not yet confirmed in-game by a player.' }) : null,
      h('div', { class: 'cv-codex-entry' },
        h('div', { class: 'cv-codex-main' }, ...main.filter(Boolean), relationships(), spawnMaps(current, d),
          current.kind === 'area' && Array.isArray(d.pins) ? zoneMap(d.name, d.pins, { filterBar: true }) : null, commentsPanel(current)),
        side.length ? h('aside', { class: 'cv-codex-side' }, ...side) : null),
    ];
  }

  // ---- drawing ------------------------------------------------------------------------
  const body = h('div', { class: 'cv-codex-body' });
  const noticeBox = h('div', { class: 'cv-notice', role: 'status' });
  function drawNotice() {
    noticeBox.textContent = local.notice;
    noticeBox.hidden = !local.notice;
  }
  function drawBody() {
    const current = entity();
    if (current && DETAIL[current.kind]) {
      loadEntity(current);
      body.replaceChildren(...entryPage(current).filter(Boolean));
    } else {
      local.detailKey = '';
      body.replaceChildren(...searchPage());
    }
  }
  function draw() {
    if (local.flavorSeen !== null && local.flavorSeen !== flavor()) local.zone = '';
    local.flavorSeen = flavor();
    drawHeader();
    drawToolbar();
    drawBody();
    drawNotice();
  }

  section.replaceChildren(header, toolbar, body, noticeBox);
  const onLists = () => { if (!entity()) drawBody(); };
  globalThis.window?.addEventListener?.(C.LISTS_EVENT, onLists);
  draw();
  autoSync();
  return {
    update(next) {
      const before = ctx.state.codex;
      ctx = next;
      if (ctx.state.codex && ctx.state.codex !== before) {
        local.status = ctx.state.codex;
        if (uploadedSum(ctx.state.codex) > 0) readZones();
      }
      draw();
      autoSync();
    },
    unmount() {
      debounce.cancel();
      if (local.noticeTimer) clearTimeout(local.noticeTimer);
      globalThis.window?.removeEventListener?.(C.LISTS_EVENT, onLists);
    },
  };
}

export { cachedItem };
