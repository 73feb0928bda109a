// The parses view, "Combat Logs": the client's local combat logs (preview, upload, archive,
// live logging), the web service's reports with their fight tabs and raw events, boss
// rankings and character parses. The rules live in parses-logic.js; every text from a log or
// from the service goes in as text only. The screen keeps its state in `s` and draws all of
// it through `render`, so a redraw patches the page in place (typing, focus, scroll and a
// click between press and release survive it).
import { PRODUCT_WEB_ORIGIN, siteFlavor } from '../../bridge.js';
import { lineChart, scatter } from '../../kit/charts.js';
import { pressable } from '../../kit/focus.js';
import { h, render } from '../../kit/h.js';
import { Loading, ReadFailed } from '../../kit/parts.js';
import {
  LIST_DELAY_MS,
  LIVE_INTERVAL_MS,
  RAW_DELAY_MS,
  RAW_PAGE,
  archiveToast,
  changeRawFilter,
  formatDate,
  formatDuration,
  formatNumber,
  formatSize,
  guildLabel,
  keptSelection,
  liveStatus,
  openFight,
  replayPoint,
  reportCodeFromSearch,
  reportListQuery,
  runLivePass,
  shownFights,
  sortedPlayers,
  uploadedFight,
  stopLiveToast,
  uploadToast,
  visibilityToast,
} from './parses-logic.js';
import { WCL_KIND } from './wcl-tab.js';

// The view's two kinds, each a tab of the header. The Warcraft Logs kind plugs in here as a
// component `View({ ctx, guide })`.
export const PARSES_KINDS = [
  { id: 'native', label: 'Corvanthe Logs', View: null },
  WCL_KIND,
];

const SHARING = [
  ['public', 'Public (Listed & Ranked)'],
  ['guild', 'Guild Only'],
  ['private', 'Private (Only Me)'],
];
const FIGHT_TABS = [
  ['summary', 'Summary'],
  ['damage', 'Damage Done'],
  ['healing', 'Healing'],
  ['taken', 'Damage Taken'],
  ['deaths', 'Deaths'],
  ['replay', 'Replay & Map'],
  ['compare', 'Compare Pulls'],
  ['buffs', 'Buffs & Consumables'],
  ['casts', 'Casts & Interrupts'],
  ['raw', 'Raw Events'],
  ['coach', 'Raid Coach'],
];
const EVENT_TYPES = ['all', 'damage', 'heal', 'cast', 'aura', 'death', 'interrupt'];
const CLASS_COLORS = {
  Warrior: '#c69b6d', Paladin: '#f48cba', Hunter: '#aad372', Rogue: '#fff468', Priest: '#ffffff',
  Shaman: '#0070dd', Mage: '#3fc7eb', Warlock: '#8788ee', Druid: '#ff7c0a', 'Death Knight': '#c41e3a', Monk: '#00ff98',
};
const classColor = (name) => CLASS_COLORS[name] ?? '#8d93a0';
const PULL_COLORS = ['#c59b45', '#3fc7eb', '#e0675b', '#7fbf7f', '#8788ee', '#ff7c0a'];

// Kept while the window lives: the last character looked up.
const kept = { charName: '', charRealm: '' };

const button = (label, onclick, attrs = {}) => h('button', { type: 'button', class: 'cv-button', onclick, text: label, ...attrs });
const pill = (label, active, onclick, attrs = {}) =>
  h('button', { type: 'button', class: `cv-subtab${active ? ' cv-active' : ''}`, onclick, text: label, ...attrs });
const chip = (text, kind = '') => h('span', { class: `cv-pill${kind ? ` cv-pill-${kind}` : ''}`, text });

function table(columns, rows, attrs = {}) {
  return h(
    'div',
    { class: 'cv-table-wrap' },
    h(
      'table',
      { class: 'cv-table', ...attrs },
      h('thead', {}, h('tr', {}, ...columns.map((c) => h('th', { text: c })))),
      h('tbody', {}, ...rows),
    ),
  );
}
// Phrases a narrow cell may break between, never inside ("Molten Core" · "Stormrage").
const phrases = (parts, between) => parts.filter(Boolean).flatMap((part, i) => [i ? between : null, h('span', { class: 'cv-nowrap', text: part })]).filter(Boolean);
const cell = (...children) => h('td', {}, ...children.map((c) => (typeof c === 'string' || typeof c === 'number' ? String(c) : c)));
const SEARCH_PLACEHOLDER = 'Search reports or paste a report code (e.g. Hyjal Summit, Barrow Deeps, CV8A9C...)...';

export function mount(container, firstCtx) {
  // The shell's loading line goes: the view draws the whole host.
  container.replaceChildren();
  let ctx = firstCtx;
  const shell = () => ctx.shell;
  const server = () => ctx.server;
  const client = () => shell().selectedClient() ?? null;
  const userId = () => ctx.state?.auth?.user?.id ?? null;
  const signedIn = () => userId() !== null && userId() !== undefined;
  const flavor = () => client()?.flavor ?? 'forever';
  const toastError = (error) => shell().showStatus(String(error?.message ?? error), true);
  const toast = (text) => shell().showStatus(text, false);
  // Each action the user starts clears the error an earlier one left in the toast.
  const begin = () => shell().beginAction();

  const s = {
    kind: 'native',
    route: { mode: 'reports', reportCode: null, fightId: null, charName: null, charRealm: null },
    inventory: null,
    logPath: null,
    sharing: 'public',
    guildId: null,
    guilds: [],
    autoArchive: true,
    drawerOpen: false,
    busy: null, // 'upload' | 'archive' | 'preview'
    uploadOpen: false,
    preview: null,
    overview: null,
    fight: null,
    fightTab: 'summary',
    showTrash: false,
    live: { on: false, code: null, lastSize: null, lastSyncAt: null, busy: false },
    scope: 'public',
    listGuild: null,
    reports: null,
    rawFilter: { eventType: 'all', actor: '', q: '', whole: false, offset: 0 },
    rawPage: null,
    replayFrame: 0,
    reportsError: null,
    rankings: null,
    rankingsError: null,
    rankFilter: { encounterId: '', className: '', metric: 'dps' },
    encounterDraft: '',
    character: null,
    characterError: null,
    compare: null,
    title: '',
    search: '',
    guide: 0,
  };
  let alive = true;

  function showKind(id) {
    s.kind = id;
    draw();
  }

  // ---------------------------------------------------------------- timers
  const timers = new Set();
  function later(fn, ms) {
    const id = setTimeout(() => {
      timers.delete(id);
      fn();
    }, ms);
    timers.add(id);
    return id;
  }
  function cancel(id) {
    if (id) {
      clearTimeout(id);
      timers.delete(id);
    }
  }

  // ---------------------------------------------------------------- local logs
  async function rescan() {
    const c = client();
    if (!c) return;
    try {
      const inventory = await server().inspectDesktopCombatLogs(c);
      s.inventory = inventory;
      s.logPath = keptSelection(inventory, s.logPath);
    } catch {
      // the card keeps what it showed
    }
    draw();
  }

  async function loadGuilds() {
    if (!signedIn()) {
      s.guilds = [];
      return;
    }
    s.guilds = await server().listMyGuilds();
    if (s.guilds.length && !s.guilds.some((g) => g.id === s.guildId)) s.guildId = s.guilds[0].id;
    draw();
  }

  async function enableLogging() {
    begin();
    try {
      await server().enableDesktopAdvancedLogging(client());
      toast('Enabled SET advancedCombatLogging "1" in WTF/Config.wtf! Type /combatlog in-game during raids.');
    } catch (error) {
      toastError(error);
    }
    rescan();
  }

  async function previewLog(path) {
    if (s.busy || !path) return;
    begin();
    s.busy = 'preview';
    draw();
    try {
      const preview = await server().previewDesktopCombatLog(client(), path, s.title);
      s.preview = preview;
      const fight = openFight(preview.overview.fights, null);
      openReport('LOCAL', fight?.fightId ?? null);
      toast(`Opened instant local preview (${preview.overview.fights.length} pulls parsed offline).`);
    } catch (error) {
      toastError(error);
    } finally {
      s.busy = null;
      draw();
    }
  }

  async function archiveLog() {
    if (s.busy || !s.logPath) return;
    begin();
    s.busy = 'archive';
    draw();
    try {
      const archive = await server().archiveDesktopCombatLog(client(), s.logPath, true);
      toast(archiveToast(archive));
      s.drawerOpen = true;
    } catch (error) {
      toastError(error);
    } finally {
      s.busy = null;
    }
    await rescan();
  }

  async function deleteArchive(archive) {
    begin();
    try {
      await server().deleteDesktopCombatLogFile(client(), archive.path);
      toast(`Deleted local archive ${archive.fileName}.`);
    } catch (error) {
      toastError(error);
    }
    rescan();
  }

  async function upload(path, { reportCode } = {}) {
    if (!path || s.busy) return;
    begin();
    if (!signedIn()) {
      toast('Sign in with Battle.net to upload combat logs to Corvanthe Cloud. Local preview and local .txt.gz archiving remain available offline.');
      shell().requestSignIn(() => upload(path, { reportCode }));
      return;
    }
    s.busy = 'upload';
    draw();
    try {
      const guildId = s.sharing === 'guild' ? (s.guildId ?? s.guilds[0]?.id ?? null) : null;
      const reply = await server().uploadDesktopCombatLog(client(), path, s.title, s.autoArchive, s.sharing, guildId, reportCode);
      s.title = '';
      toast(uploadToast(reply));
      s.busy = null;
      await rescan();
      if (reply?.overview) {
        s.overview = reply.overview;
        openReport(reply.code, uploadedFight(reply.overview.fights)?.fightId ?? null, reply.overview);
      } else if (reply?.code) {
        openReport(reply.code, null);
      }
    } catch (error) {
      toastError(error);
    } finally {
      s.busy = null;
      draw();
    }
  }

  // ---------------------------------------------------------------- live logging
  let liveTimer = null;
  function startLive() {
    begin();
    if (!signedIn()) {
      toast('Sign in with Battle.net first to start Live Logging.');
      shell().requestSignIn(() => startLive());
      return;
    }
    if (!s.logPath) {
      toastError('Select an active WoWCombatLog.txt file to live log.');
      return;
    }
    s.live = { on: true, code: null, lastSize: null, lastSyncAt: null, busy: false };
    restartLive();
  }
  function restartLive() {
    cancel(liveTimer);
    liveTimer = null;
    if (!s.live.on) return;
    livePass(true);
  }
  function scheduleLive() {
    cancel(liveTimer);
    if (s.live.on) liveTimer = later(() => livePass(false), LIVE_INTERVAL_MS);
  }
  function stopLive() {
    begin();
    const code = s.live.code;
    s.live.on = false;
    cancel(liveTimer);
    liveTimer = null;
    toast(stopLiveToast(code));
    draw();
  }
  // Not an action: the live upload's passes, begun by the start (startLive) and run on its timer.
  async function livePass(force) {
    const c = client();
    const pass = runLivePass(s.live, {
      force,
      selectedPath: s.logPath,
      inspect: () => server().inspectDesktopCombatLogs(c),
      upload: (path, code) => server().uploadDesktopCombatLog(c, path, s.title, false, s.sharing,
        s.sharing === 'guild' ? s.guildId : null, code, true),
    });
    draw();
    const result = await pass;
    if (result.skipped === 'busy') return;
    if (result.inventory) s.inventory = result.inventory;
    if (result.toast) toast(result.toast);
    if (result.error) toastError(result.error);
    if (result.reply?.overview && s.live.code && (s.route.reportCode === null || s.route.reportCode === s.live.code)) {
      openReport(s.live.code, s.route.fightId, result.reply.overview);
    }
    draw();
    scheduleLive();
  }

  // ---------------------------------------------------------------- report list
  let listTimer = null;
  let listAsked = 0;
  function reloadListSoon() {
    cancel(listTimer);
    listTimer = later(loadList, LIST_DELAY_MS);
  }
  // A failed read is drawn in the list's place with a Retry; the empty text only follows a
  // read that answered. The rows shown stay while the next read runs, so the list keeps its
  // height and scroll position.
  async function loadList() {
    const asked = ++listAsked;
    if (s.reportsError) {
      s.reportsError = null;
      s.reports = null;
    }
    draw();
    try {
      const reply = await server().listLogReports(reportListQuery({ flavor: flavor(), search: s.search, scope: s.scope, guildId: s.listGuild }));
      if (asked !== listAsked) return;
      s.reports = Array.isArray(reply) ? reply : (reply?.reports ?? []);
    } catch (error) {
      if (asked !== listAsked) return;
      s.reportsError = error;
    }
    draw();
  }
  function typeSearch(value) {
    const code = reportCodeFromSearch(value);
    if (code) {
      s.search = '';
      openReport(code, null);
      return;
    }
    s.search = value;
    reloadListSoon();
  }
  function pickScope(scope) {
    begin();
    if (scope !== 'public' && !signedIn()) {
      toastError(scope === 'guild' ? 'Sign in with Battle.net to view Guild reports.' : 'Sign in with Battle.net to view your reports.');
      return;
    }
    s.scope = scope;
    if (scope === 'guild') loadGuilds();
    reloadListSoon();
    draw();
  }

  // ---------------------------------------------------------------- report page
  let openAsked = 0;
  async function openReport(code, fightId, overview) {
    begin();
    const asked = ++openAsked;
    s.route = { ...s.route, mode: 'reports', reportCode: code, fightId };
    s.fightTab = s.fightTab ?? 'summary';
    s.rawFilter = changeRawFilter(s.rawFilter, {});
    s.rawPage = null;
    s.compare = null;
    if (code === 'LOCAL') s.overview = s.preview?.overview ?? null;
    else if (overview) s.overview = overview;
    else {
      s.overview = null;
      draw();
      try {
        s.overview = await server().getLogReportOverview(code);
      } catch (error) {
        if (asked === openAsked) {
          toastError(error);
          s.route.reportCode = null;
          draw();
        }
        return;
      }
      if (asked !== openAsked) return;
    }
    await openFightOf(s.route.fightId);
  }
  async function openFightOf(fightId) {
    begin();
    const fight = openFight(s.overview?.fights, fightId);
    s.route.fightId = fight?.fightId ?? null;
    s.fight = null;
    s.replayFrame = 0;
    draw();
    if (!fight) return;
    if (s.route.reportCode === 'LOCAL') {
      const fights = s.preview?.fights ?? [];
      s.fight = fights.find((f) => f.summary.fightId === fight.fightId) ?? fights[0] ?? null;
    } else {
      const code = s.route.reportCode;
      try {
        const detail = await server().getLogFightDetail(code, fight.fightId);
        if (s.route.reportCode !== code || s.route.fightId !== fight.fightId) return;
        s.fight = detail;
      } catch (error) {
        toastError(error);
      }
    }
    if (s.fightTab === 'raw') loadRawSoon();
    if (s.fightTab === 'compare') loadCompare();
    draw();
  }
  function backToList() {
    // A raw page asked for the report left behind is not read any more.
    cancel(rawTimer);
    rawTimer = null;
    rawAsked += 1;
    s.route = { ...s.route, reportCode: null, fightId: null };
    s.overview = null;
    s.fight = null;
    draw();
    reloadListSoon();
  }
  const isAuthor = () => s.overview && signedIn() && s.overview.authorUserId === userId();

  async function setVisibility(visibility, guild) {
    begin();
    try {
      await server().updateLogReportVisibility(s.route.reportCode, visibility, guild?.id ?? null);
      s.overview = { ...s.overview, visibility, guildId: guild?.id ?? null, guildName: guild?.name ?? null };
      toast(visibilityToast(visibility, guild));
    } catch (error) {
      toastError(error);
    }
    draw();
  }
  async function deleteReport() {
    begin();
    const code = s.route.reportCode;
    try {
      await server().deleteLogReport(code);
      toast(`Deleted report ${code}.`);
      backToList();
    } catch (error) {
      toastError(error);
    }
  }
  async function shareLink() {
    begin();
    const url = server().getWebReportUrl(s.route.reportCode, s.route.fightId, flavor());
    try {
      await navigator.clipboard.writeText(url);
    } catch {
      // the toast still shows the link
    }
    toast(`Copied Cloud Web link: ${url}`);
  }
  const openLink = (url) => /^https?:\/\//i.test(url) && shell().openPage(url);

  // ---------------------------------------------------------------- raw events
  let rawTimer = null;
  let rawAsked = 0;
  function loadRawSoon() {
    cancel(rawTimer);
    rawTimer = later(loadRaw, RAW_DELAY_MS);
  }
  function changeRaw(change) {
    begin();
    s.rawFilter = changeRawFilter(s.rawFilter, change);
    loadRawSoon();
    draw();
  }
  // Not an action: the raw page's read, begun by what asked for it (loadRawSoon's callers).
  async function loadRaw() {
    if (!s.route.reportCode) return;
    const asked = ++rawAsked;
    const f = s.rawFilter;
    const summary = s.fight?.summary ?? openFight(s.overview?.fights, s.route.fightId);
    try {
      let page;
      if (s.route.reportCode === 'LOCAL') {
        page = await server().queryDesktopLocalRawEvents(s.preview.sourcePath, {
          startLine: f.whole ? null : (summary?.rawStartLine ?? null),
          endLine: f.whole ? null : (summary?.rawEndLine ?? null),
          eventType: f.eventType, actor: f.actor, q: f.q, offset: f.offset, limit: RAW_PAGE,
        });
      } else {
        page = await server().getLogRawEvents(s.route.reportCode, {
          fightId: f.whole ? 0 : summary?.fightId, eventType: f.eventType, actor: f.actor.trim(), q: f.q.trim(), offset: f.offset, limit: RAW_PAGE,
        });
      }
      if (asked === rawAsked) s.rawPage = page;
    } catch (error) {
      if (asked === rawAsked) toastError(error);
    }
    draw();
  }

  // ---------------------------------------------------------------- rankings, character
  let rankAsked = 0;
  async function loadRankings() {
    const asked = ++rankAsked;
    s.rankings = null;
    s.rankingsError = null;
    draw();
    try {
      const f = s.rankFilter;
      const reply = await server().getLogRankings({ flavor: flavor(), encounterId: f.encounterId || undefined, className: f.className || undefined, metric: f.metric });
      if (asked === rankAsked) s.rankings = reply;
    } catch (error) {
      if (asked === rankAsked) s.rankingsError = error;
    }
    draw();
  }
  let lookupAsked = 0;
  async function lookupCharacter() {
    const name = kept.charName.trim();
    if (!name) return;
    const asked = ++lookupAsked;
    const realm = kept.charRealm.trim();
    s.route = { ...s.route, charName: name, charRealm: realm };
    s.characterError = null;
    try {
      const found = await server().getCharacterLogsProfile({ flavor: flavor(), realm: realm || undefined, name });
      if (asked === lookupAsked) s.character = found;
    } catch (error) {
      if (asked === lookupAsked) {
        s.character = null;
        s.characterError = error;
      }
    }
    draw();
  }
  function pickMode(mode) {
    s.route = { ...s.route, mode };
    if (mode === 'rankings') loadRankings();
    if (mode === 'character' && kept.charName.trim()) lookupCharacter();
    if (mode === 'reports' && !s.route.reportCode) reloadListSoon();
    draw();
  }

  // ================================================================ drawing
  function draw() {
    if (!alive) return;
    render(view(), container);
  }

  function view() {
    const kind = PARSES_KINDS.find((k) => k.id === s.kind);
    const header = h(
      'header',
      { class: 'cv-view-header' },
      h(
        'div',
        { class: 'cv-view-title' },
        h('h1', {}, 'Combat Logs ', h('span', { class: 'cv-chip', text: siteFlavor(flavor()).label })),
        h('p', { class: 'cv-muted cv-parses-lede', text: 'Encounter timelines, spell breakdowns, death recaps, buff uptimes, and boss rankings.',
          title: 'Encounter timelines, spell breakdowns, death recaps, buff uptimes, and boss rankings.' }),
      ),
      h('div', { class: 'cv-parses-kinds' }, ...PARSES_KINDS.map((k) => pill(k.label, s.kind === k.id, () => s.kind !== k.id && showKind(k.id), { key: k.id, 'data-kind': k.id }))),
    );
    return h('section', { class: 'cv-view cv-parses', 'data-view': 'parses' }, header,
      s.kind === 'native' || !kind?.View
        ? h('div', { class: 'cv-parses-native' }, drawNative())
        : h('div', { class: 'cv-parses-kind' }, h(kind.View, { ctx, guide: s.guide })));
  }

  function drawNative() {
    const modes = h(
      'div',
      { class: 'cv-subtabs cv-parses-modes' },
      pill('Reports & Upload', s.route.mode === 'reports', () => pickMode('reports'), { 'data-mode': 'reports' }),
      pill('Boss Rankings', s.route.mode === 'rankings', () => pickMode('rankings'), { 'data-mode': 'rankings' }),
      pill('Character Parses', s.route.mode === 'character', () => pickMode('character'), { 'data-mode': 'character' }),
    );
    let body;
    if (s.route.mode === 'rankings') body = drawRankings();
    else if (s.route.mode === 'character') body = drawCharacter();
    else if (s.route.reportCode) body = drawReport();
    else body = h('div', { key: 'home', class: 'cv-parses-home' }, drawUploadCard(), drawDrawer(), drawList());
    return [modes, body];
  }

  function drawUploadCard() {
    const inv = s.inventory;
    const files = inv?.files ?? [];
    const archives = inv?.archives ?? [];
    const busy = s.busy !== null;
    const sharing = h('select', {
      class: 'cv-input', id: 'cv-log-sharing', value: s.sharing,
      onchange: (event) => {
        begin();
        const value = event.currentTarget.value;
        if (value !== 'public' && !signedIn()) {
          toastError('Sign in with Battle.net first to upload Private or Guild logs.');
          s.sharing = 'public';
          event.currentTarget.value = 'public';
        } else {
          s.sharing = value;
          if (s.sharing === 'guild') loadGuilds();
        }
        draw();
      },
    }, ...SHARING.map(([v, label]) => h('option', { value: v, text: label })));
    let guildPart = null;
    if (s.sharing === 'guild') {
      if (s.guilds.length) {
        guildPart = h('select', {
          class: 'cv-input', id: 'cv-log-guild', value: String(s.guildId ?? ''),
          onchange: (event) => (s.guildId = s.guilds.find((g) => String(g.id) === event.currentTarget.value)?.id ?? null),
        }, ...s.guilds.map((g) => h('option', { key: g.id, value: String(g.id), text: guildLabel(g) })));
      } else {
        guildPart = h('span', { class: 'cv-muted' }, 'Join a guild on Corvanthe Web first ',
          button('Create or Join Guild', () => openLink(`${PRODUCT_WEB_ORIGIN}/guilds`)));
      }
    }
    const fileMenu = h('select', {
      class: 'cv-input', id: 'cv-log-file', value: s.logPath ?? '',
      onchange: (event) => {
        s.logPath = event.currentTarget.value;
        if (s.live.on) restartLive();
      },
    }, ...files.map((f) =>
      h('option', { key: f.path, value: f.path, text: `${f.fileName} · ${formatSize(f.sizeBytes)} · ${formatDate(f.modifiedUnix)}` })));
    const autoArchive = h('input', { type: 'checkbox', id: 'cv-auto-archive', checked: s.autoArchive, onchange: (event) => (s.autoArchive = event.currentTarget.checked) });
    const titleInput = h('input', {
      class: 'cv-input', id: 'cv-log-title', type: 'text', placeholder: 'Optional report title (e.g. Guild Hyjal Clear)',
      value: s.title, oninput: (event) => (s.title = event.currentTarget.value),
    });
    const liveButton = s.live.on
      ? button(`● Stop Live Log${s.live.code ? ` (${s.live.code})` : ''}`, stopLive, { class: 'cv-button cv-live-on', id: 'cv-live' })
      : button('● Start Live Logging', startLive, { id: 'cv-live' });
    // In a low window the card shows the log, its title and the two main actions on one row;
    // "More Options" shows the rest (CSS hides the parts marked cv-log-extra there).
    const extra = (name) => `${name} cv-log-extra`;
    return h(
      'div',
      { class: `cv-card cv-log-card${files.length ? ' cv-has-files' : ''}${s.uploadOpen ? ' cv-open' : ''}` },
      h('div', { class: extra('cv-log-card-head') },
        h('div', {}, h('h3', { text: 'Upload Combat Log' }),
          h('p', { class: 'cv-muted', text: 'Type /combatlog in chat before raid pulls so the game writes Logs/WoWCombatLog.txt.' })),
        h('div', { class: 'cv-log-card-actions' },
          button(`Local Archives (${archives.length})`, () => { s.drawerOpen = !s.drawerOpen; draw(); }, { id: 'cv-archives-toggle' }),
          inv && inv.advancedLoggingEnabled === false ? button('Enable Advanced Combat Logging (Config.wtf)', enableLogging, { id: 'cv-enable-logging' }) : null,
          inv ? button('Open Logs Folder', () => server().revealDesktopPath(inv.logsDir)) : null)),
      files.length
        ? h('div', { class: 'cv-log-form' },
          h('div', { class: 'cv-log-row cv-log-main' },
            fileMenu,
            titleInput,
            button(s.busy === 'preview' ? 'Parsing...' : 'Preview Locally', () => previewLog(s.logPath), { id: 'cv-preview', disabled: busy }),
            button(s.busy === 'upload' ? 'Uploading Raw to Cloud...' : signedIn() ? 'Upload Raw to Cloud' : 'Sign in to Upload to Cloud', () => upload(s.logPath), { id: 'cv-upload', class: 'cv-button cv-primary', disabled: busy }),
            button(s.uploadOpen ? 'Fewer Options' : 'More Options', () => { s.uploadOpen = !s.uploadOpen; draw(); },
              { class: 'cv-button cv-log-more', id: 'cv-log-more', 'aria-expanded': s.uploadOpen ? 'true' : 'false' })),
          h('div', { class: extra('cv-log-row') }, sharing, guildPart,
            h('label', { class: 'cv-log-switch' }, autoArchive, ' Auto-archive & rotate local WoWCombatLog.txt into Logs/CorvantheArchive/*.txt.gz after Cloud upload (~92% disk saved)')),
          h('div', { class: `cv-log-row cv-live-row${s.live.on ? '' : ' cv-log-extra'}` },
            button(s.busy === 'archive' ? 'Archiving...' : 'Archive Locally (.txt.gz)', archiveLog, { id: 'cv-archive', disabled: busy }),
            liveButton,
            s.live.on ? h('span', { class: 'cv-muted', id: 'cv-live-status', text: liveStatus(s.live) }) : null))
        : h('p', { class: 'cv-muted', text: inv ? 'No combat logs in this client\'s Logs folder yet.' : 'Looking for combat logs…' }),
    );
  }

  function drawDrawer() {
    const inv = s.inventory;
    if (!inv) return null;
    const archives = inv.archives ?? [];
    const open = s.drawerOpen || (archives.length > 0 && (inv.files ?? []).length === 0);
    if (!open) return null;
    const rows = archives.map((a) => h('tr', { key: a.path },
      cell(h('span', { class: 'cv-cell-name', text: a.fileName, title: a.fileName })),
      cell(formatSize(a.sizeBytes)),
      cell(a.reportCode ? button(`#${a.reportCode}`, () => openReport(a.reportCode, null), { class: 'cv-link' }) : h('span', { class: 'cv-muted', text: 'Local only' })),
      cell(formatDate(a.modifiedUnix)),
      cell(h('div', { class: 'cv-row-actions' },
        button('Preview', () => previewLog(a.path), { disabled: s.busy !== null }),
        button(!signedIn() ? 'Sign in to Upload' : a.reportCode ? 'Re-Upload' : 'Upload to Cloud', () => upload(a.path), { disabled: s.busy !== null }),
        button('✕', () => deleteArchive(a), { title: 'Delete local .txt.gz archive', 'aria-label': 'Delete local .txt.gz archive' }))),
    ));
    return h('div', { class: 'cv-card cv-archive-drawer', id: 'cv-archive-drawer' },
      h('div', { class: 'cv-log-card-head' },
        h('div', {}, h('h3', { text: `Local Compressed Archives (${archives.length})` }), h('p', { class: 'cv-muted cv-path', text: inv.archiveDir })),
        h('div', { class: 'cv-log-card-actions' },
          button('Reveal Archive Folder', () => server().revealDesktopPath(inv.archiveDir)),
          button('Rescan', rescan))),
      archives.length ? table(['Archived File', 'Compressed Size', 'Cloud Report', 'Archived Date', 'Actions'], rows)
        : h('p', { class: 'cv-muted', text: 'No archived logs yet.' }));
  }

  function drawList() {
    const scopes = h('div', { class: 'cv-subtabs' },
      pill('Public', s.scope === 'public', () => pickScope('public')),
      pill('Guild', s.scope === 'guild', () => pickScope('guild')),
      pill('My Reports', s.scope === 'mine', () => pickScope('mine')));
    let guildMenu = null;
    if (s.scope === 'guild' && s.guilds.length > 1) {
      guildMenu = h('select', {
        class: 'cv-input cv-narrow', value: String(s.listGuild ?? ''),
        onchange: (event) => {
          s.listGuild = s.guilds.find((g) => String(g.id) === event.currentTarget.value)?.id ?? null;
          reloadListSoon();
        },
      }, h('option', { value: '', text: 'All My Guilds' }),
      ...s.guilds.map((g) => h('option', { key: g.id, value: String(g.id), text: guildLabel(g) })));
    }
    let content;
    if (s.reportsError) content = h(ReadFailed, { what: 'the combat reports', service: 'Corvanthe Logs', error: s.reportsError, onRetry: loadList, id: 'cv-reports-failed' });
    else if (s.reports === null) content = h(Loading, { text: 'Loading combat reports...' });
    else if (s.reports.length === 0) content = h('p', { class: 'cv-muted', id: 'cv-reports-empty', text: 'No combat reports uploaded for this filter yet.' });
    else {
      // Each report is two rows of one group: its title with its code and tags across the
      // table (it wraps, whole), then its figures in their columns.
      const columns = ['Zone / Raid', 'Bosses', 'Players', 'Duration', 'Date'];
      content = h('div', { class: 'cv-table-wrap' },
        h('table', { class: 'cv-table cv-report-table' },
          h('thead', {}, h('tr', {}, ...columns.map((c) => h('th', { text: c })))),
          ...s.reports.map((r) => h('tbody', { key: r.code, class: 'cv-click-row cv-report-entry', ...pressable(() => openReport(r.code, null), { role: null }) },
            h('tr', { class: 'cv-report-title-row', 'data-code': r.code },
              h('td', { colspan: String(columns.length) },
                h('span', { class: 'cv-report-name', text: r.title || r.zoneName || r.code }),
                h('span', { class: 'cv-muted cv-report-code', text: `#${r.code}` }),
                r.visibility === 'private' ? chip('Private') : null,
                r.visibility === 'guild' ? chip(`Guild <${r.guildName ?? ''}>`, 'remote') : null,
                r.hasRawLog ? chip('Cloud Raw', 'ok') : null)),
            h('tr', { class: 'cv-report-figures' },
              cell(...phrases([r.zoneName, r.realm], ' · ')),
              cell(...phrases([`${r.bossKills ?? 0} Kills`, r.wipes ? `${r.wipes} Wipes` : ''], ' · ')),
              cell(String(r.playerCount ?? r.participants?.length ?? '—')),
              cell(formatDuration(r.durationMs)),
              cell(...phrases(formatDate(r.createdAt).split(' '), ' ')))))));
    }
    return h('div', { class: 'cv-card cv-report-list' },
      h('div', { class: 'cv-log-card-head' }, h('h3', { class: 'cv-report-list-title', text: 'Raid & Dungeon Reports' }),
        h('div', { class: 'cv-log-card-actions' }, scopes, guildMenu, button('Refresh', loadList))),
      h('input', {
        class: 'cv-input', id: 'cv-report-search', type: 'search', placeholder: SEARCH_PLACEHOLDER,
        value: s.search, oninput: (event) => typeSearch(event.currentTarget.value),
      }),
      content);
  }

  function drawReport() {
    const o = s.overview;
    const code = s.route.reportCode;
    const local = code === 'LOCAL';
    const back = button('← All Reports', backToList, { id: 'cv-back' });
    if (!o) {
      return h('div', { key: `report ${code}` }, h('div', { class: 'cv-report-head' }, back, h('span', { class: 'cv-muted', text: 'Loading report…' })));
    }
    const chips = [];
    const actions = [];
    if (local) {
      chips.push(chip('Local Offline Preview', 'gold'));
      actions.push(button(s.busy === 'upload' ? 'Publishing to Cloud...' : signedIn() ? 'Publish to Cloud & Web' : 'Sign in to Publish to Cloud',
        () => upload(s.preview?.sourcePath), { class: 'cv-button cv-primary', id: 'cv-publish', disabled: s.busy !== null }));
    } else {
      chips.push(h('span', { class: 'cv-chip', id: 'cv-report-code', text: `Code: ${code}` }), chip(o.visibility === 'guild' ? `Guild <${o.guildName ?? ''}>` : o.visibility === 'private' ? 'Private' : 'Public'));
      if (isAuthor()) {
        const shared = o.visibility === 'guild' ? `guild:${o.guildId}` : o.visibility === 'private' ? 'private' : 'public';
        actions.push(h('select', {
          class: 'cv-input cv-narrow', 'aria-label': 'Sharing', value: shared,
          onchange: (event) => {
            const [visibility, id] = event.currentTarget.value.split(':');
            setVisibility(visibility, id ? s.guilds.find((g) => String(g.id) === id) : null);
          },
        },
        h('option', { value: 'public', text: 'Share: Public' }),
        ...s.guilds.map((g) => h('option', { key: g.id, value: `guild:${g.id}`, text: `Share: Guild <${g.name}>` })),
        h('option', { value: 'private', text: 'Share: Private' })));
      }
      if (o.hasRawLog) chips.push(chip(`Cloud Raw Log ${formatSize(o.rawGzBytes)}`, 'ok'));
      actions.push(
        button('Open Web View', () => openLink(server().getWebReportUrl(code, s.route.fightId, flavor()))),
        button('Download Raw (.txt.gz)', () => openLink(server().getRawLogDownloadUrl(code))),
        button('Share Link', shareLink));
      if (isAuthor()) actions.push(button('Delete Report', deleteReport, { class: 'cv-button cv-danger-outline', id: 'cv-delete-report' }));
    }
    const head = h('div', { class: 'cv-report-head' }, back,
      h('div', { class: 'cv-report-title' },
        h('h2', { text: o.title || o.zoneName || code, title: o.title || o.zoneName || code }),
        h('p', { class: 'cv-muted', text: [o.zoneName, o.realm, o.authorName, formatDuration(o.durationMs), `${o.bossKills ?? 0} kills · ${o.wipes ?? 0} wipes`].filter(Boolean).join(' · ') })),
      h('div', { class: 'cv-report-chips' }, ...chips),
      h('div', { class: 'cv-row-actions cv-wrap' }, ...actions));

    const fights = shownFights(o.fights, s.showTrash);
    const trash = h('input', { type: 'checkbox', checked: s.showTrash, onchange: (event) => { s.showTrash = event.currentTarget.checked; draw(); } });
    const fightList = h('div', { class: 'cv-fight-list' },
      h('label', { class: 'cv-muted cv-trash' }, trash, ' Show Trash Pulls'),
      ...fights.map((f) => h('button', {
        key: f.fightId, type: 'button', class: `cv-fight${f.fightId === s.route.fightId ? ' cv-active' : ''}`, 'data-fight': f.fightId,
        onclick: () => openFightOf(f.fightId),
      }, h('span', { class: 'cv-cell-name', text: f.name }),
      h('span', { class: `cv-fight-result ${f.isBoss ? (f.kill ? 'cv-kill' : 'cv-wipe') : ''}`, text: `${f.isBoss ? (f.kill ? 'Kill' : 'Wipe') : 'Trash'} · ${formatDuration(f.durationMs)}` }))));
    const fa = s.fight;
    const tabs = h('nav', { class: 'cv-tabs cv-fight-tabs', role: 'tablist' }, ...FIGHT_TABS.map(([id, label]) => {
      let text = label;
      if (id === 'deaths' && fa) text = `${label} (${fa.deaths.length})`;
      if (id === 'coach' && fa) text = `${label} (${fa.coachTips.length})`;
      return h('button', { key: id, type: 'button', role: 'tab', class: `cv-tab${s.fightTab === id ? ' cv-active' : ''}`, 'data-tab': id,
        onclick: () => { s.fightTab = id; if (id === 'raw') loadRawSoon(); if (id === 'compare') loadCompare(); draw(); } }, text);
    }));
    const content = fa ? drawFightTab(fa) : h('p', { class: 'cv-muted', text: fights.length ? 'Loading fight…' : 'This report has no fights.' });
    return h('div', { key: `report ${code}`, class: 'cv-report-page' }, head,
      h('div', { class: 'cv-report-body' }, fightList, h('div', { class: 'cv-fight-main' }, tabs, h('div', { key: s.fightTab, class: 'cv-fight-tab' }, content))));
  }

  function figures(list) {
    return h('div', { class: 'cv-figures' }, ...list.map(([label, value]) => h('div', { class: 'cv-figure' }, h('span', { class: 'cv-muted', text: label }), h('strong', { text: value }))));
  }

  function playerTable(fa, tab) {
    const players = sortedPlayers(fa.players, tab);
    const key = { damage: 'damageDone', healing: 'healingDone', taken: 'damageTaken' }[tab];
    const rate = { damage: 'dps', healing: 'hps' }[tab];
    const top = Math.max(1, ...players.map((p) => Number(p[key]) || 0));
    return table(['Player', tab === 'taken' ? 'Taken' : 'Amount', rate ? rate.toUpperCase() : 'Deaths', 'Top Abilities'], players.map((p) => {
      const abilities = tab === 'healing' ? p.healingAbilities : tab === 'taken' ? p.damageTakenAbilities : p.damageAbilities;
      return h('tr', {},
        cell(h('span', { class: 'cv-cell-name', style: `color:${classColor(p.className)}`, text: p.name }), h('span', { class: 'cv-muted cv-small cv-player-spec', text: `${p.specName} ${p.className}` })),
        cell(h('div', { class: 'cv-bar-cell' }, h('div', { class: 'cv-bar', style: `width:${Math.round((Number(p[key]) || 0) / top * 100)}%;background:${classColor(p.className)}` }), h('span', { text: formatNumber(p[key]) }))),
        cell(rate ? formatNumber(p[rate]) : String(p.deaths)),
        cell(h('span', { class: 'cv-cell-name cv-muted', text: (abilities ?? []).slice(0, 3).map((a) => `${a.name} ${formatNumber(a.total)}`).join(' · ') })));
    }));
  }

  function drawFightTab(fa) {
    const sum = fa.summary;
    switch (s.fightTab) {
      case 'damage':
      case 'healing':
      case 'taken':
        return playerTable(fa, s.fightTab);
      case 'deaths':
        return fa.deaths.length
          ? h('div', { class: 'cv-deaths' }, ...fa.deaths.map((d) => h('div', { class: 'cv-card cv-death' },
            h('div', { class: 'cv-death-head' }, h('strong', { style: `color:${classColor(d.playerClass)}`, text: d.playerName }),
              h('span', { class: 'cv-muted', text: ` ${formatDuration(d.offsetMs)} — ${d.killingAbility} by ${d.killingSource} (${formatNumber(d.killingAmount)})` })),
            h('ul', { class: 'cv-recap' }, ...d.events.slice(-8).map((e) => h('li', { class: e.kind === 'heal' ? 'cv-heal' : '' },
              h('span', { class: 'cv-muted', text: `${formatDuration(e.offsetMs)} ` }), `${e.abilityName} (${e.sourceName}) ${e.kind === 'heal' ? '+' : '-'}${formatNumber(e.amount)}`))))))
          : h('p', { class: 'cv-muted', text: 'Nobody died in this fight.' });
      case 'replay':
        return drawReplay(fa);
      case 'compare':
        return drawCompare();
      case 'buffs':
        return table(['Player', 'Consumables', 'World Buffs', 'Top Buff Uptimes'], sortedPlayers(fa.players, 'damage').map((p) => h('tr', {},
          cell(h('span', { class: 'cv-cell-name', style: `color:${classColor(p.className)}`, text: p.name })),
          cell(h('span', { class: 'cv-cell-name', text: p.consumables.join(', ') || '—' })),
          cell(h('span', { class: 'cv-cell-name', text: p.worldBuffs.join(', ') || '—' })),
          cell(h('span', { class: 'cv-cell-name cv-muted', text: p.buffs.slice(0, 3).map((b) => `${b.name} ${Math.round(b.uptimePct)}%`).join(' · ') || '—' })))));
      case 'casts':
        return h('div', {},
          table(['Player', 'Casts', 'CPM', 'Active', 'Interrupts', 'Dispels'], sortedPlayers(fa.players, 'casts').map((p) => h('tr', {},
            cell(h('span', { class: 'cv-cell-name', style: `color:${classColor(p.className)}`, text: p.name })),
            cell(String(p.casts)), cell(p.cpm.toFixed(1)), cell(`${p.activePct.toFixed(1)}%`), cell(String(p.interrupts)), cell(String(p.dispels))))),
          fa.mechanics.length ? h('ul', { class: 'cv-recap' }, ...fa.mechanics.slice(0, 40).map((m) => h('li', {},
            h('span', { class: 'cv-muted', text: `${formatDuration(m.offsetMs)} ` }), `${m.actorName} ${m.kind} ${m.targetName}${m.extraSpellName ? ` (${m.extraSpellName})` : ''}`))) : null);
      case 'raw':
        return drawRaw();
      case 'coach':
        return fa.coachTips.length
          ? h('div', { class: 'cv-tips' }, ...fa.coachTips.map((t) => h('div', { class: `cv-card cv-tip cv-tip-${t.severity}` },
            h('div', {}, chip(t.severity), ' ', chip(t.category), t.targetPlayer ? h('span', { class: 'cv-muted', text: ` ${t.targetPlayer}` }) : null),
            h('strong', { text: t.title }), h('p', { class: 'cv-muted', text: t.detail }),
            t.marketQuery ? button(`Check AH Prices: ${t.marketQuery}`, () => shell().openView('market', { search: t.marketQuery })) : null)))
          : h('p', { class: 'cv-muted', text: 'No coaching tips for this fight.' });
      default: {
        const top = sortedPlayers(fa.players, 'damage').slice(0, 8);
        return h('div', {},
          figures([
            ['Duration', formatDuration(sum.durationMs)],
            ['Raid DPS', formatNumber(sum.raidDps)],
            ['Raid HPS', formatNumber(sum.raidHps)],
            ['Deaths', String(sum.deathsCount)],
            ['Raid Size', String(sum.raidSize)],
          ]),
          h('div', { class: 'cv-card cv-chart-card' }, h('h4', { text: 'DPS / HPS Timeline' }),
            lineChart({ series: [{ values: fa.timelineDps, color: '#e0675b', label: 'DPS' }, { values: fa.timelineHps, color: '#7fbf7f', label: 'HPS' }], bucketSec: fa.bucketSec })),
          playerTable({ ...fa, players: top }, 'damage'));
      }
    }
  }

  function drawReplay(fa) {
    const frames = fa.replayFrames ?? [];
    const bounds = fa.replayBounds;
    if (!bounds || frames.length === 0) return h('p', { class: 'cv-muted', text: 'No positions were logged for this fight (Advanced Combat Logging records them).' });
    const index = Math.min(s.replayFrame, frames.length - 1);
    const frame = frames[index];
    const W = 480;
    const H = 320;
    const dots = frame.samples.map((a) => ({ ...replayPoint(bounds, a.x, a.y, W, H), r: a.isBoss ? 7 : 4, color: a.isBoss ? '#e0675b' : classColor(a.className), label: `${a.actorName} ${Math.round(a.hpPct)}%` }));
    const slider = h('input', { type: 'range', min: 0, max: frames.length - 1, value: index, class: 'cv-replay-slider',
      oninput: (event) => { s.replayFrame = Number(event.currentTarget.value); draw(); } });
    return h('div', { class: 'cv-replay' },
      scatter({ dots, width: W, height: H }),
      h('div', { class: 'cv-row-actions' },
        button('◀', () => { s.replayFrame = Math.max(0, index - 1); draw(); }),
        slider,
        button('▶', () => { s.replayFrame = Math.min(frames.length - 1, index + 1); draw(); }),
        h('span', { class: 'cv-muted', text: `${formatDuration(frame.offsetMs)} · frame ${index + 1}/${frames.length}` })));
  }

  async function loadCompare() {
    const current = s.fight?.summary;
    if (!current) return;
    const pulls = (s.overview?.fights ?? []).filter((f) => f.isBoss && f.encounterId === current.encounterId).slice(0, 6);
    if (s.route.reportCode === 'LOCAL') {
      s.compare = pulls.map((p) => (s.preview?.fights ?? []).find((f) => f.summary.fightId === p.fightId)).filter(Boolean);
      return;
    }
    const code = s.route.reportCode;
    const details = await Promise.all(pulls.map((p) => server().getLogFightDetail(code, p.fightId).catch(() => null)));
    if (s.route.reportCode === code) s.compare = details.filter(Boolean);
    draw();
  }

  function drawCompare() {
    if (!s.compare) return h('p', { class: 'cv-muted', text: 'Loading pulls…' });
    if (s.compare.length === 0) return h('p', { class: 'cv-muted', text: 'No other pulls of this boss in the report.' });
    return h('div', {},
      h('div', { class: 'cv-card cv-chart-card' }, h('h4', { text: 'Raid DPS per Pull' }),
        lineChart({ series: s.compare.map((f, i) => ({ values: f.timelineDps, color: PULL_COLORS[i % PULL_COLORS.length], label: `Pull ${i + 1}` })), bucketSec: s.compare[0].bucketSec })),
      table(['Pull', 'Result', 'Duration', 'Raid DPS', 'Raid HPS', 'Deaths'], s.compare.map((f, i) => h('tr', {},
        cell(h('span', { style: `color:${PULL_COLORS[i % PULL_COLORS.length]}`, text: `Pull ${i + 1}` })),
        cell(f.summary.kill ? 'Kill' : 'Wipe'), cell(formatDuration(f.summary.durationMs)),
        cell(formatNumber(f.summary.raidDps)), cell(formatNumber(f.summary.raidHps)), cell(String(f.summary.deathsCount))))));
  }

  function drawRaw() {
    const f = s.rawFilter;
    const type = h('select', { class: 'cv-input cv-narrow', id: 'cv-raw-type', value: f.eventType, onchange: (event) => changeRaw({ eventType: event.currentTarget.value }) },
      ...EVENT_TYPES.map((t) => h('option', { value: t, text: t === 'all' ? 'All Events' : t })));
    const whole = h('select', { class: 'cv-input cv-narrow', id: 'cv-raw-scope', value: f.whole ? 'all' : 'fight', onchange: (event) => changeRaw({ whole: event.currentTarget.value === 'all' }) },
      h('option', { value: 'fight', text: 'This Fight' }), h('option', { value: 'all', text: 'Entire Report' }));
    const rawActor = h('input', { class: 'cv-input', id: 'cv-raw-actor', type: 'text', placeholder: 'Actor', value: f.actor, oninput: (event) => changeRaw({ actor: event.currentTarget.value }) });
    const rawQ = h('input', { class: 'cv-input', id: 'cv-raw-q', type: 'search', placeholder: 'Search events', value: f.q, oninput: (event) => changeRaw({ q: event.currentTarget.value }) });
    const page = s.rawPage;
    const total = page?.totalMatched ?? 0;
    const pager = h('div', { class: 'cv-row-actions' },
      button('← Prev', () => changeRaw({ offset: Math.max(0, f.offset - RAW_PAGE) }), { disabled: f.offset === 0, id: 'cv-raw-prev' }),
      h('span', { class: 'cv-muted', id: 'cv-raw-range', text: page ? `${total ? f.offset + 1 : 0}–${Math.min(total, f.offset + RAW_PAGE)} of ${total.toLocaleString('en-US')}` : 'Loading…' }),
      button('Next →', () => changeRaw({ offset: f.offset + RAW_PAGE }), { disabled: f.offset + RAW_PAGE >= total, id: 'cv-raw-next' }));
    const rows = (page?.events ?? []).map((e) => h('tr', { key: e.lineNo },
      cell(String(e.lineNo)), cell(h('span', { class: 'cv-mono', text: e.timestamp })), cell(h('span', { class: 'cv-mono', text: e.subevent })),
      cell(h('span', { class: 'cv-cell-name', text: e.sourceName || '—' })), cell(h('span', { class: 'cv-cell-name', text: e.destName || '—' })),
      cell(h('span', { class: 'cv-cell-name', text: e.detail, title: e.rawLine }))));
    return h('div', { class: 'cv-raw' },
      h('div', { class: 'cv-log-row cv-raw-filters' }, type, whole, rawActor, rawQ),
      pager,
      page && page.hasRawLog === false ? h('p', { class: 'cv-muted', text: 'This report has no raw log.' }) : table(['Line', 'Time', 'Event', 'Source', 'Target', 'Detail'], rows, { id: 'cv-raw-table' }));
  }

  function drawRankings() {
    const f = s.rankFilter;
    const enc = h('input', {
      class: 'cv-input cv-narrow', type: 'text', placeholder: 'Encounter id', value: s.encounterDraft,
      oninput: (event) => (s.encounterDraft = event.currentTarget.value),
      onchange: () => { f.encounterId = s.encounterDraft.trim(); loadRankings(); },
    });
    const cls = h('select', { class: 'cv-input cv-narrow', value: f.className, onchange: (event) => { f.className = event.currentTarget.value; loadRankings(); } },
      h('option', { value: '', text: 'All Classes' }), ...Object.keys(CLASS_COLORS).map((c) => h('option', { value: c, text: c })));
    const metric = h('div', { class: 'cv-subtabs' }, pill('DPS', f.metric === 'dps', () => { f.metric = 'dps'; loadRankings(); }), pill('HPS', f.metric === 'hps', () => { f.metric = 'hps'; loadRankings(); }));
    const list = Array.isArray(s.rankings) ? s.rankings : (s.rankings?.rankings ?? null);
    return h('div', { key: 'rankings', class: 'cv-card' },
      h('div', { class: 'cv-log-row' }, enc, cls, metric),
      s.rankingsError ? h(ReadFailed, { what: 'the boss rankings', service: 'Corvanthe Logs', error: s.rankingsError, onRetry: loadRankings })
        : list === null ? h(Loading, { text: 'Loading rankings…' })
        : list.length === 0 ? h('p', { class: 'cv-muted', text: 'No rankings for this filter yet.' })
          : table(['#', 'Player', 'Class', 'Boss', f.metric.toUpperCase(), 'Report'], list.map((r, i) => h('tr', {},
            cell(String(i + 1)), cell(h('span', { class: 'cv-cell-name', style: `color:${classColor(r.className)}`, text: r.name ?? r.playerName ?? '' })),
            cell(`${r.specName ?? ''} ${r.className ?? ''}`.trim()), cell(h('span', { class: 'cv-cell-name', text: r.encounterName ?? r.bossName ?? '' })),
            cell(formatNumber(r.amount ?? r.dps ?? r.hps)),
            cell(r.reportCode ? button(`#${r.reportCode}`, () => openReport(r.reportCode, r.fightId ?? null), { class: 'cv-link' }) : '—')))));
  }

  function drawCharacter() {
    const go = button('Lookup Character', lookupCharacter, { class: 'cv-button cv-primary' });
    const field = (key, id, placeholder) => h('input', {
      class: 'cv-input', id, type: 'text', placeholder, value: kept[key],
      oninput: (event) => (kept[key] = event.currentTarget.value),
      onkeydown: (event) => event.key === 'Enter' && lookupCharacter(),
    });
    const charName = field('charName', 'cv-char-name', 'Character name');
    const charRealm = field('charRealm', 'cv-char-realm', 'Realm (optional)');
    const c = s.character;
    const parses = c?.parses ?? c?.rankings ?? [];
    return h('div', { key: 'character', class: 'cv-card' },
      h('div', { class: 'cv-log-row' }, charName, charRealm, go),
      s.characterError ? h(ReadFailed, { what: 'the character\'s parses', service: 'Corvanthe Logs', error: s.characterError, onRetry: lookupCharacter })
        : !c ? h('p', { class: 'cv-muted', text: 'Look up a character to see their parses.' })
        : h('div', {}, h('h3', { text: [c.name, c.realm].filter(Boolean).join(' — ') }),
          parses.length ? table(['Boss', 'Spec', 'DPS', 'Parse', 'Report'], parses.map((p) => h('tr', {},
            cell(h('span', { class: 'cv-cell-name', text: p.encounterName ?? p.bossName ?? '' })), cell(`${p.specName ?? ''} ${p.className ?? ''}`.trim()),
            cell(formatNumber(p.dps ?? p.amount)), cell(p.parsePct !== undefined && p.parsePct !== null ? `${Math.round(p.parsePct)}%` : '—'),
            cell(p.reportCode ? button(`#${p.reportCode}`, () => { s.route.mode = 'reports'; openReport(p.reportCode, p.fightId ?? null); }, { class: 'cv-link' }) : '—'))))
            : h('p', { class: 'cv-muted', text: 'No parses for this character yet.' })));
  }

  // ---------------------------------------------------------------- lifecycle
  let lastClientId = client()?.id ?? null;
  let lastUser = userId();
  let handledOptions = null;
  // The shell may ask for the Warcraft Logs help (it lives in that kind), or for one
  // character's parses ({ name, realm }: the character lookup with those inputs).
  function followOptions() {
    const options = ctx.state?.viewOptions;
    if (!options || options === handledOptions) return;
    handledOptions = options;
    const asked = options.character;
    if (asked && String(asked.name ?? '').trim()) {
      if (s.kind !== 'native') showKind('native');
      kept.charName = String(asked.name).trim();
      kept.charRealm = String(asked.realm ?? '').trim();
      s.route = { ...s.route, mode: 'character' };
      s.character = null;
      lookupCharacter();
      draw();
    }
    if (options.tab === 'wcl' || options.tab === 'wclSetup' || options.dialog === 'wclHelp') {
      s.kind = 'wcl';
      if (options.guide || options.dialog === 'wclHelp') s.guide += 1;
    }
  }
  followOptions();
  draw();
  rescan();
  loadGuilds();
  reloadListSoon();

  return {
    update(next) {
      ctx = next;
      const id = client()?.id ?? null;
      const user = userId();
      if (id !== lastClientId) {
        lastClientId = id;
        s.logPath = null;
        s.reports = null;
        rescan();
        reloadListSoon();
        if (s.route.mode === 'rankings') loadRankings();
        if (s.live.on) restartLive();
      }
      if (user !== lastUser) {
        lastUser = user;
        loadGuilds();
        if (s.live.on) restartLive();
      }
      followOptions();
      draw();
    },
    unmount() {
      alive = false;
      s.live.on = false;
      for (const id of timers) clearTimeout(id);
      timers.clear();
      render(null, container);
    },
  };
}

export { mount as ParsesView };
