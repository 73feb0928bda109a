// The market screen: the selected client's Auction House prices on one realm, with the
// staples, the watchlist, the user's own lists and a search of every scanned item; the
// profit of the profession cooldowns; and the raid shopping list. The rules live in
// market-logic.js; names and service texts go in as text only. The screen keeps its state
// here and draws all of it, dialogs included, through `render`: a redraw patches the page in
// place, so typing, focus, scroll and clicks survive it.
import { sparkline, priceCandleChart } from '../../kit/charts.js';
import { h, render } from '../../kit/h.js';
import { ConfirmDialog, Dialog, Loading, ReadFailed, TabRow } from '../../kit/parts.js';
import { failureSentence, humanizeError } from '../../bridge.js';
import {
  CHART_DAYS, RAID_PRESETS, SEARCH_DELAY_MS, SEARCH_LIMIT, SIGNAL_FILTERS, SORTS, STAPLE_CATEGORIES,
  addToList, addToStaples, candleGeometry, cooldownHeading, countText, createList, customListRows, deleteList,
  dipPillText, formatCopper, listSummary, marketSubtitle, parseQuantity, postedText, raidShopping,
  raidTotalLabel, realmLabel, removeFromList, removeFromStaples, renameList, restoreStaples, rowName,
  searchSummary, selectedRealm, signedPercent, stapleRows, toggleWatched, unresolvedIds, uploadPill,
  watchlistRows, withSelectedRealm,
} from './market-logic.js';

const TABS = [
  { id: 'trends', label: 'Trends & Watchlist' },
  { id: 'cooldowns', label: 'Cooldown Profits' },
  { id: 'raid', label: 'Raid Shopping List' },
];
const SIGNAL_TEXT = { buy: 'Buy Dip', sell: 'Sell Spike', fair: 'Fair' };
const CHART_W = 600;
const CHART_H = 250;

const localTime = (unix) => new Date(Number(unix) * 1000).toLocaleString();

export function mount(container, firstCtx) {
  // The shell's loading line goes: the view draws the whole host.
  container.replaceChildren();
  let ctx = firstCtx;
  const shell = ctx.shell;
  const api = () => ctx.api;

  const view = { tab: 'trends', list: 'staples', category: 'All', filter: '', query: '', signal: 'all', sort: 'dip', preset: 'melee' };
  let search = null;
  let searchError = null;
  let searching = false;
  let retrying = false;
  let searchTimer = null;
  let searchGeneration = 0;
  let refreshing = false;
  let shownClientId = null;
  let shownRealm = null;
  let seenOptions = null;
  let seen = [];
  let chart = null; // { row, name, days, answer, loading, generation }
  let editor = null; // { id, title, hint, placeholder, value, confirm, action, error, busy }
  let asking = null; // { text, confirmLabel, answer(yes) }
  let alive = true;
  const resolvedNames = new Map();
  const askedNames = new Set();
  const quantities = new Map();

  const state = () => shell.state;
  const client = () => shell.selectedClient();
  const snapshot = () => state().market;
  const realm = () => snapshot()?.activeRealm || selectedRealm(state().settings, client()?.id) || '';
  const settings = () => state().settings ?? {};
  const watchlist = () => state().marketWatchlist ?? [];
  const pill = (text, kind = '', attrs = {}) => h('span', { class: `cv-pill${kind ? ` cv-pill-${kind}` : ''}`, text, ...attrs });
  const button = (text, onclick, attrs = {}) => h('button', { type: 'button', class: 'cv-button', text, onclick, ...attrs });
  const toast = (text, isError = false) => shell.showStatus(text, isError);
  // Each action the user starts clears the error an earlier one left in the toast.
  const begin = () => shell.beginAction();


  // ---- reads --------------------------------------------------------------------------
  function scheduleSearch() {
    if (searchTimer !== null) clearTimeout(searchTimer);
    searchTimer = setTimeout(() => {
      searchTimer = null;
      runSearch();
    }, SEARCH_DELAY_MS);
  }

  async function runSearch() {
    const c = client();
    if (!c || !alive) return;
    const generation = ++searchGeneration;
    searching = true;
    draw();
    try {
      const result = await api().searchAllMarketItems(c, realm() || undefined, view.query, view.signal, view.sort, SEARCH_LIMIT);
      if (generation !== searchGeneration || !alive) return;
      search = result ?? null;
      searchError = null;
    } catch (error) {
      if (generation !== searchGeneration || !alive) return;
      search = null;
      searchError = error ?? new Error('');
    }
    searching = false;
    draw();
    resolveNames(search?.items ?? []);
  }

  async function resolveNames(rows) {
    const ids = unresolvedIds(rows, askedNames);
    if (!ids.length) return;
    for (const id of ids) askedNames.add(id);
    try {
      const names = await api().resolveMarketItemNames(ids);
      for (const [id, name] of Object.entries(names ?? {})) if (name) resolvedNames.set(Number(id), String(name));
      if (alive) draw();
    } catch {
      // the rows keep their "Item #" names
    }
  }

  async function refresh() {
    const c = client();
    if (!c || refreshing) return;
    begin();
    refreshing = true;
    draw();
    try {
      await api().checkMarketAutoSync(c, selectedRealm(state().settings, c.id)).catch(() => {});
      await shell.refreshMarket(c);
    } finally {
      refreshing = false;
      if (alive) {
        draw();
        if (view.list === 'all_ah') runSearch();
      }
    }
  }

  // The screen's settings edits are saved one after another, each made on the settings the
  // one before left, so that two quick edits never save over each other. `edit` turns the
  // settings into the ones to save. The turn answers { next } when saved, { next, error }
  // when the save failed, and { next: null } when there was nothing to save (no settings
  // read yet, so nothing whole to save, or an edit that changes nothing).
  let settingsTurn = Promise.resolve();
  function editSettings(edit) {
    const turn = settingsTurn.then(async () => {
      const current = state().settings;
      const next = current ? edit(current) : null;
      if (!next) return { next: null };
      try {
        await shell.saveSettings(next);
        return { next };
      } catch (error) {
        return { next, error };
      }
    });
    settingsTurn = turn.catch(() => null);
    return turn;
  }

  async function chooseRealm(value) {
    const c = client();
    if (!c) return;
    const { next, error } = await editSettings((current) => withSelectedRealm(current, c.id, value));
    // a failed save is ignored: the choice holds for this run
    if (error) shell.keepSettings(next);
    await shell.refreshMarket(c);
    api().checkMarketAutoSync(c, value).catch(() => {});
  }

  // Saves the settings after an edit of the market lists, then reads the snapshot again.
  // Answers true when saved, false when there was nothing to save, and the failure's text
  // when the save failed (told in a toast, unless `quiet`: a dialog shows it in its box).
  async function saveLists(edit, text, quiet = false) {
    begin();
    const { next, error } = await editSettings(edit);
    if (!next) return false;
    if (error) {
      const problem = humanizeError(error);
      if (!quiet) toast(problem, true);
      return problem;
    }
    if (text) toast(text);
    shell.refreshMarket(client());
    return true;
  }

  // Reads the snapshot again after a failed read.
  async function retrySnapshot() {
    const c = client();
    if (!c || retrying) return;
    begin();
    retrying = true;
    draw();
    try {
      await shell.refreshMarket(c);
    } finally {
      retrying = false;
      if (alive) draw();
    }
  }

  function setWatched(itemId) {
    shell.setMarketWatchlist(toggleWatched(watchlist(), itemId));
    shell.refreshMarket(client());
  }

  // ---- dialogs ------------------------------------------------------------------------
  function closeEditor() {
    editor = null;
    draw();
  }

  // One text field with an action; the action answers an error text to show in the dialog,
  // under its field, or nothing (the dialog closes).
  function textDialog({ id, title, hint, placeholder, value = '', action, confirm }) {
    editor = { id, title, hint, placeholder, value, action, confirm, error: '', busy: false, field: null };
    draw();
  }

  async function submitEditor() {
    const shown = editor;
    if (!shown || shown.busy) return;
    shown.busy = true;
    shown.error = '';
    draw();
    const problem = await shown.action(shown.field?.value ?? shown.value);
    if (editor !== shown) return;
    shown.busy = false;
    if (problem) {
      shown.error = problem;
      draw();
    } else closeEditor();
  }

  function drawEditor() {
    const e = editor;
    return h(Dialog, {
      id: e.id, title: e.title, onClose: closeEditor, pushEscape: ctx.pushEscape,
      footer: [
        button('Cancel', closeEditor),
        h('button', { type: 'button', class: 'cv-button cv-primary', id: `${e.id}-go`, text: e.confirm, disabled: e.busy, onclick: submitEditor }),
      ],
    },
    e.hint ? h('p', { class: 'cv-muted', text: e.hint }) : null,
    // The field keeps what is typed in itself (a redraw never sets its value again).
    h('input', {
      type: 'text', class: 'cv-input', id: `${e.id}-input`, placeholder: e.placeholder, defaultValue: e.value,
      ref: (node) => {
        if (node && e.field !== node) {
          e.field = node;
          node.focus();
        }
      },
      onkeydown: (event) => event.key === 'Enter' && submitEditor(),
    }),
    h('p', { class: 'cv-error', id: `${e.id}-error`, role: 'alert', hidden: !e.error, text: e.error }));
  }

  // A failed save of the lists answers its text, shown in the dialog.
  const saveProblem = (result) => (typeof result === 'string' ? result : '');

  function currentList() {
    return (settings().customMarketLists ?? []).find((list) => list.id === view.list) ?? null;
  }

  function openAddItem() {
    const list = currentList();
    const watching = !list && view.list === 'watchlist';
    textDialog({
      id: 'cv-market-add', title: list ? `Add Item to ${list.name}` : watching ? 'Add Item to Watchlist' : 'Add Item to Staples',
      hint: 'Add any Classic / WoW Forever item by name, Item ID, or Wowhead link.',
      placeholder: 'Black Lotus, 13468 or a Wowhead link', confirm: 'Add Item',
      action: async (text) => {
        let item;
        try {
          item = await api().resolveMarketItem(text);
        } catch (error) {
          return humanizeError(error);
        }
        if (!item) return 'Enter an item name, item ID, or Wowhead item URL.';
        if (list) {
          return saveProblem(await saveLists((current) => addToList(current, list.id, item), `Added ${item.name} to ${list.name}`, true));
        }
        if (watching) {
          if (!watchlist().some((id) => Number(id) === Number(item.itemId))) shell.setMarketWatchlist([...watchlist(), Number(item.itemId)]);
          toast(`Added ${item.name} to Watchlist`);
          shell.refreshMarket(client());
          return null;
        }
        return saveProblem(await saveLists((current) => addToStaples(current, item), `Added ${item.name} to Staples`, true));
      },
    });
  }

  function openNewList() {
    textDialog({
      id: 'cv-market-new-list', title: 'New Market List', placeholder: 'List name', confirm: 'Create List',
      action: async (text) => {
        const at = Date.now();
        const made = createList(settings(), text, at);
        if (!made) return 'Enter a name for the list.';
        const saved = await saveLists((current) => createList(current, text, at).settings, `Created market list "${made.list.name}"`, true);
        if (saved === true) {
          view.list = made.list.id;
          draw();
        }
        return saveProblem(saved);
      },
    });
  }

  function openRename(list) {
    textDialog({
      id: 'cv-market-rename', title: 'Rename List', placeholder: 'List name', value: list.name, confirm: 'Rename',
      action: async (text) => {
        if (!renameList(settings(), list.id, text)) return 'Enter a name for the list.';
        return saveProblem(await saveLists((current) => renameList(current, list.id, text), `Renamed list to "${String(text).trim()}"`, true));
      },
    });
  }

  function confirmed(text, confirmLabel) {
    return new Promise((resolve) => {
      asking = {
        text, confirmLabel,
        answer: (yes) => {
          asking = null;
          draw();
          resolve(yes);
        },
      };
      draw();
    });
  }

  async function removeList(list) {
    if (!(await confirmed(`Delete the market list "${list.name}"?`, 'Delete'))) return;
    if ((await saveLists((current) => deleteList(current, list.id), 'Deleted custom market list')) === true) {
      view.list = 'staples';
      draw();
    }
  }

  // The price chart of one row: the service's or the local scan's daily candles.
  function openChart(row) {
    if (!client()) return;
    chart = { row, name: rowName(row, resolvedNames), days: 30, answer: null, error: null, loading: true, generation: 0 };
    loadChart(30);
  }

  function closeChart() {
    chart = null;
    draw();
  }

  async function loadChart(days) {
    const shown = chart;
    const c = client();
    if (!shown || !c) return;
    shown.days = days;
    const mine = ++shown.generation;
    shown.answer = null;
    shown.error = null;
    shown.loading = true;
    draw();
    let answer = null;
    let failure = null;
    try {
      answer = await api().getItemCandles(c, realm() || undefined, Number(shown.row.itemId), days);
    } catch (error) {
      failure = error ?? new Error('');
    }
    if (chart !== shown || mine !== shown.generation) return;
    shown.answer = answer;
    shown.error = failure;
    shown.loading = false;
    draw();
  }

  function drawChart() {
    const { row, name, days, answer, error, loading } = chart;
    const candles = answer?.candles ?? [];
    let plot;
    if (error) plot = h(ReadFailed, { what: 'the price history', service: 'Corvanthe Market', error, onRetry: () => loadChart(days) });
    else if (loading) plot = h('p', { class: 'cv-muted cv-market-chart-loading', text: 'Loading daily candlestick history...' });
    else if (!candles.length) plot = h('p', { class: 'cv-muted cv-market-chart-empty', text: 'No candlestick history available yet for this item.' });
    else {
      const geometry = candleGeometry(candles, { width: CHART_W, height: CHART_H });
      const last = candles.at(-1);
      plot = [
        priceCandleChart({ geometry, width: CHART_W, height: CHART_H, format: formatCopper }),
        h('div', { class: 'cv-market-chart-facts' },
          h('span', { text: `${countText(candles.length, 'day')}` }),
          h('span', { text: `Last close ${formatCopper(last.close)}` }),
          Number(last.qty) > 0 ? h('span', { text: `${Number(last.qty).toLocaleString('en-US')} posted` }) : null),
      ];
    }
    return h(Dialog, {
      id: 'cv-market-chart', title: name, wide: true, onClose: closeChart, pushEscape: ctx.pushEscape,
      footer: h('p', { class: 'cv-muted cv-market-chart-legend', text: 'Green = price rose • Red = price fell • Thin lines = daily high & low' }),
    },
    h('div', { class: 'cv-market-chart-meta' },
      h('span', { class: 'cv-muted', text: `Item #${row.itemId} • ${row.category || 'Custom'}` }),
      answer ? pill(answer.source === 'community' ? 'Community History' : 'Local Scan', answer.source === 'community' ? 'remote' : 'muted', { 'data-source': answer.source }) : null,
      h('span', { class: 'cv-market-days' }, ...CHART_DAYS.map((d) => h('button', {
        key: d, type: 'button', class: `cv-subtab${d === days ? ' cv-active' : ''}`, 'data-days': String(d), text: `${d}d`,
        onclick: () => d !== days && loadChart(d),
      })))),
    h('div', { class: 'cv-market-chart-plot' }, plot));
  }

  // ---- drawing ------------------------------------------------------------------------
  function header(snap, c) {
    const signedIn = Boolean(state().auth?.loggedIn);
    const upload = uploadPill(snap, signedIn, localTime);
    const realms = snap?.realms ?? [];
    const actions = [];
    if (realms.length) {
      const select = h('select', {
        class: 'cv-input cv-market-realm', id: 'cv-market-realm', 'aria-label': 'Realm', value: snap.activeRealm || realms[0],
        onchange: (event) => chooseRealm(event.currentTarget.value),
      }, ...realms.map((r) => h('option', { key: r, value: r, text: r })));
      actions.push(h('label', { class: 'cv-market-realm-label', for: 'cv-market-realm', text: realmLabel(c.flavor) }), select);
    }
    actions.push(button(refreshing ? 'Refreshing...' : 'Refresh', refresh, { id: 'cv-market-refresh', disabled: refreshing }));
    return h('header', { class: 'cv-view-header cv-market-header' },
      h('div', { class: 'cv-view-title' },
        h('h1', { text: 'Market' }),
        h('p', { class: 'cv-client-line cv-market-subtitle', text: marketSubtitle(snap, c.name, localTime), title: marketSubtitle(snap, c.name, localTime) }),
        upload || !signedIn ? h('div', { class: 'cv-market-status' },
          upload ? pill(upload.text, upload.kind, { id: 'cv-market-upload', title: snap.localScanSha256 ?? '' }) : null,
          !signedIn ? button('Sign in with Battle.net', () => shell.requestSignIn(null), { id: 'cv-market-signin', class: 'cv-button cv-market-signin' }) : null,
          !signedIn ? h('span', { class: 'cv-muted cv-market-hint', text: 'Sign in with Battle.net to sync queued local scans to Corvanthe Market',
            title: 'Sign in with Battle.net to sync queued local scans to Corvanthe Market' }) : null) : null),
      h('div', { class: 'cv-header-actions cv-market-actions' }, ...actions));
  }

  function itemRow(row, { removable }) {
    const watched = watchlist().some((id) => Number(id) === Number(row.itemId));
    const name = rowName(row, resolvedNames);
    const history = (row.history ?? []).map((p) => p.copper);
    const line = row.priced ? sparkline(history, { width: 64, height: 22 }) : null;
    const signal = row.priced ? row.signal : '';
    return h('li', { key: row.itemId, class: `cv-market-row${row.priced ? '' : ' cv-market-unpriced'}`, 'data-item-id': String(row.itemId) },
      h('button', {
        type: 'button', class: `cv-market-star${watched ? ' cv-active' : ''}`, text: watched ? '★' : '☆',
        title: watched ? 'Remove from Watchlist' : 'Add to Watchlist', 'aria-pressed': watched ? 'true' : 'false',
        onclick: () => setWatched(row.itemId),
      }),
      h('div', { class: 'cv-market-name' },
        h('span', { class: 'cv-market-item-name', text: name }),
        h('span', { class: 'cv-muted cv-market-meta', text: `${row.category || 'Custom'}${postedText(row)}` })),
      h('div', { class: 'cv-market-cell cv-market-current' },
        h('span', { class: 'cv-market-cell-label', text: 'Current' }),
        h('span', { class: 'cv-market-money', text: row.priced ? formatCopper(row.currentCopper) : '—' })),
      h('div', { class: 'cv-market-cell cv-market-avg' },
        h('span', { class: 'cv-market-cell-label', text: '7d / 30d Avg' }),
        // The two averages break between each other, never inside one.
        row.priced
          ? h('span', { class: 'cv-market-avg-pair' },
            h('span', { text: `${formatCopper(row.avg7dCopper)} /` }), ' ', h('span', { text: formatCopper(row.avg30dCopper) }))
          : h('span', { text: '—' })),
      h('button', {
        type: 'button', class: 'cv-market-cell cv-market-trend', title: 'Show the price chart', disabled: !row.priced,
        onclick: () => openChart({ ...row, name }),
      },
        h('span', { class: 'cv-market-cell-label', text: '30d Trend' }),
        h('span', { class: 'cv-market-trend-line' }, line,
          h('span', { class: `cv-market-pct cv-market-sig-${signal || 'none'}`, text: row.priced ? signedPercent(row.pctVsAvg) : '—' }))),
      signal ? pill(SIGNAL_TEXT[signal] ?? signal, '', { class: `cv-pill cv-market-signal cv-market-sig-${signal}` }) : h('span', { class: 'cv-market-signal-gap' }),
      removable ? h('button', { type: 'button', class: 'cv-icon-button cv-market-remove', title: 'Remove from this list', 'aria-label': 'Remove', text: '✕', onclick: () => removable(row) }) : null,
    );
  }

  function listButtons() {
    const lists = settings().customMarketLists ?? [];
    const pick = (id) => {
      if (view.list === id) return;
      view.list = id;
      draw();
      if (id === 'all_ah') runSearch();
    };
    const chip = (id, text, extra = {}) => h('button', { key: id, type: 'button', class: `cv-market-list${view.list === id ? ' cv-active' : ''}`, 'data-list': id, text, onclick: () => pick(id), ...extra });
    return h('div', { class: 'cv-market-lists' },
      chip('staples', 'Staples'),
      chip('watchlist', 'Watchlist'),
      ...lists.map((list) => chip(list.id, list.name, { title: list.name })),
      h('button', { key: '+new', type: 'button', class: 'cv-market-list cv-market-new-list', id: 'cv-market-new-list', text: '+ New List', onclick: openNewList }),
      chip('all_ah', 'Search All AH Items'));
  }

  function trendsBody(snap) {
    const parts = [listButtons()];
    const where = snap.activeRealm || realm();
    const addButton = () => button('+ Add Item', openAddItem, { id: 'cv-market-add-item' });
    let rows = [];
    let removable = null;
    let summary = '';
    let empty = '';
    let failed = null;
    if (view.list === 'all_ah') {
      const signals = h('div', { class: 'cv-market-filters' }, ...SIGNAL_FILTERS.map((f) => h('button', {
        type: 'button', class: `cv-subtab${view.signal === f.id ? ' cv-active' : ''}`, 'data-signal': f.id, text: f.label,
        onclick: () => {
          if (view.signal === f.id) return;
          view.signal = f.id;
          draw();
          scheduleSearch();
        },
      })));
      const searchInput = h('input', {
        type: 'search', class: 'cv-input', id: 'cv-market-search', placeholder: 'Search every scanned item by name or item ID...',
        value: view.query,
        oninput: (event) => {
          view.query = event.currentTarget.value;
          scheduleSearch();
        },
      });
      const sortSelect = h('select', {
        class: 'cv-input cv-market-sort', id: 'cv-market-sort', value: view.sort,
        onchange: (event) => {
          view.sort = event.currentTarget.value;
          scheduleSearch();
        },
      }, ...SORTS.map((s) => h('option', { value: s.id, text: s.label })));
      parts.push(h('div', { class: 'cv-market-toolbar' }, h('div', { class: 'cv-market-search-box' }, searchInput), signals, sortSelect));
      rows = (search?.items ?? []).map((row) => ({ ...row, priced: true }));
      summary = search ? searchSummary(search, search.activeRealm || where) : searching ? 'Searching...' : '';
      empty = searching && !search ? '' : 'No scanned item matches this search.';
      if (searchError && !searching) {
        failed = h(ReadFailed, { what: 'the scanned items', service: 'Corvanthe Market', error: searchError, onRetry: runSearch, id: 'cv-market-search-failed' });
        summary = '';
      }
    } else {
      const list = currentList();
      if (view.list === 'staples' || (!list && view.list !== 'watchlist')) {
        view.list = 'staples';
        const cats = h('div', { class: 'cv-market-filters' }, ...['All', ...STAPLE_CATEGORIES].map((c) => h('button', {
          type: 'button', class: `cv-subtab${view.category === c ? ' cv-active' : ''}`, 'data-category': c, text: c,
          onclick: () => {
            view.category = c;
            draw();
          },
        })));
        const filterInput = h('input', {
          type: 'search', class: 'cv-input', id: 'cv-market-filter', placeholder: 'Filter items...', value: view.filter,
          oninput: (event) => {
            view.filter = event.currentTarget.value;
            draw();
          },
        });
        parts.push(h('div', { class: 'cv-market-toolbar' }, h('div', { class: 'cv-market-search-box' }, filterInput), cats,
          h('div', { class: 'cv-market-toolbar-actions' }, addButton(),
            button('Reset Staples', async () => {
              await saveLists(restoreStaples, 'Restored built-in WoW Forever Staples');
            }, { id: 'cv-market-reset-staples' }))));
        rows = stapleRows(snap, settings(), { category: view.category, filter: view.filter });
        removable = (row) => saveLists((current) => removeFromStaples(current, row.itemId), `Removed ${rowName(row, resolvedNames)} from Staples`);
        summary = listSummary(rows, 'Staples', where);
        empty = 'No staples match this filter.';
      } else if (view.list === 'watchlist') {
        parts.push(h('div', { class: 'cv-market-toolbar' }, h('div', { class: 'cv-market-toolbar-actions' }, addButton())));
        rows = watchlistRows(snap, watchlist(), state().catalog);
        summary = listSummary(rows, 'Watchlist', where);
        empty = 'Your Watchlist is empty';
      } else {
        parts.push(h('div', { class: 'cv-market-toolbar' },
          h('div', { class: 'cv-market-toolbar-actions' }, addButton(),
            button('Rename', () => openRename(list), { id: 'cv-market-rename-list' }),
            button('Delete List', () => removeList(list), { id: 'cv-market-delete-list', class: 'cv-button cv-danger' }))));
        rows = customListRows(snap, list);
        removable = (row) => saveLists((current) => removeFromList(current, list.id, row.itemId), `Removed ${rowName(row, resolvedNames)} from ${list.name}`);
        summary = listSummary(rows, list.name, where);
        empty = 'This list is empty — add items with + Add Item.';
      }
    }
    parts.push(h('p', { class: 'cv-muted cv-market-summary', id: 'cv-market-summary', text: summary }));
    parts.push(failed ?? (rows.length
      ? h('ul', { class: 'cv-market-rows' }, ...rows.map((row) => itemRow(row, { removable })))
      : empty ? h('div', { class: 'cv-card cv-market-empty-list', text: empty }) : null));
    return parts;
  }

  function cooldownsBody(snap) {
    const rows = snap.cooldownProfits ?? [];
    if (!rows.length) {
      return [h('div', { class: 'cv-card cv-market-empty' },
        h('h3', { text: 'Not Enough Price Data for Cooldown Crafts' }),
        h('p', { class: 'cv-muted', text: 'Run a full AH scan in Auctionator so Corvanthe has prices for cooldown outputs and reagents.' }))];
    }
    return [
      h('p', { class: 'cv-market-summary' }, h('strong', { text: cooldownHeading(snap.activeRealm) }), h('span', { class: 'cv-muted cv-market-cut', text: ' (before 5% AH cut)' })),
      h('ul', { class: 'cv-market-cooldowns' }, ...rows.map((row, i) => {
        const profit = Number(row.profitCopper) || 0;
        return h('li', { key: row.matchKey ?? i, class: 'cv-market-cooldown', 'data-match-key': row.matchKey },
          h('div', { class: 'cv-market-name' },
            h('span', { class: 'cv-market-name-line' },
              h('span', { class: 'cv-market-item-name', text: row.name }),
              i === 0 && profit > 0 ? pill('Best Profit', 'ok', { class: 'cv-pill cv-pill-ok cv-market-best' }) : null),
            h('span', { class: 'cv-muted cv-market-meta', text: `${row.profession} • ${row.reagentsSummary}` })),
          h('div', { class: 'cv-market-cell' }, h('span', { class: 'cv-market-cell-label', text: 'Output' }), h('span', { text: formatCopper(row.outputCopper) })),
          h('div', { class: 'cv-market-cell' }, h('span', { class: 'cv-market-cell-label', text: 'Reagents' }), h('span', { text: formatCopper(row.reagentCopper) })),
          h('div', { class: 'cv-market-cell cv-market-profit' }, h('span', { class: 'cv-market-cell-label', text: 'Profit' }),
            h('span', { class: profit >= 0 ? 'cv-market-gain' : 'cv-market-loss', text: `${profit < 0 ? '-' : '+'}${formatCopper(Math.abs(profit))}` })));
      })),
    ];
  }

  function raidBody(snap) {
    const preset = RAID_PRESETS.find((p) => p.id === view.preset) ?? RAID_PRESETS[0];
    const shop = raidShopping(preset, snap, state().catalog, quantities);
    const presets = h('div', { class: 'cv-market-filters' }, ...RAID_PRESETS.map((p) => h('button', {
      type: 'button', class: `cv-subtab${p.id === preset.id ? ' cv-active' : ''}`, 'data-preset': p.id, text: p.label,
      onclick: () => {
        view.preset = p.id;
        draw();
      },
    })));
    const reset = button('Reset Quantities', () => {
      for (const key of [...quantities.keys()]) if (key.startsWith(`${preset.id}:`)) quantities.delete(key);
      draw();
    }, { id: 'cv-market-reset-quantities' });
    const lines = shop.lines.map((line) => {
      const qty = h('input', {
        type: 'number', min: '0', max: '999', class: 'cv-input cv-market-qty', value: String(line.qty), 'aria-label': `Quantity of ${line.name}`,
        onchange: (event) => {
          quantities.set(line.key, parseQuantity(event.currentTarget.value));
          draw();
        },
      });
      return h('li', { key: line.key, class: 'cv-market-raid-line', 'data-item-id': String(line.itemId) },
        h('div', { class: 'cv-market-name' },
          h('span', { class: 'cv-market-item-name', text: line.name }),
          h('span', { class: 'cv-muted cv-market-meta', text: line.priced ? `${formatCopper(line.unit)} each • ${signedPercent(line.pct)} vs 30d` : 'Not in recent AH scan' })),
        line.dip ? pill('Dip', 'ok') : null,
        qty,
        h('span', { class: 'cv-market-money cv-market-subtotal', text: formatCopper(line.subtotal) }));
    });
    return [
      h('div', { class: 'cv-market-toolbar' }, presets, h('div', { class: 'cv-market-toolbar-actions' }, reset)),
      h('div', { class: 'cv-card cv-market-raid-total' },
        h('div', { class: 'cv-market-name' },
          h('span', { class: 'cv-muted', id: 'cv-market-raid-label', text: raidTotalLabel(preset, snap.activeRealm) }),
          h('strong', { class: 'cv-market-raid-sum', id: 'cv-market-raid-sum', text: formatCopper(shop.total) })),
        shop.dips > 0 ? pill(dipPillText(shop.dips), 'ok', { id: 'cv-market-dips' }) : null),
      h('ul', { class: 'cv-market-raid' }, ...lines),
    ];
  }

  function draw() {
    if (!alive) return;
    render(h('section', { class: 'cv-view cv-market', 'data-view': 'market' }, ...screen(),
      editor ? drawEditor() : null,
      chart ? drawChart() : null,
      asking ? h(ConfirmDialog, { text: asking.text, confirmLabel: asking.confirmLabel, onAnswer: asking.answer, pushEscape: ctx.pushEscape }) : null), container);
  }

  function screen() {
    const c = client();
    if (!c) return [];
    const snap = snapshot();
    const parts = [header(snap, c)];
    // The empty text only after a read that answered; a failed read says so, with a Retry.
    if (!snap) {
      const failure = state().marketError;
      parts.push(failure && !retrying
        ? h(ReadFailed, { what: 'the market prices', service: 'Corvanthe Market', error: failure, onRetry: retrySnapshot, id: 'cv-market-failed' })
        : h(Loading, { text: 'Reading market prices...', id: 'cv-market-loading' }));
      return parts;
    }
    // The community read failed: in the empty state's place when nothing else shows, else
    // as a note beside the local data.
    const community = snap.communityError;
    if (!snap.hasData && community) {
      parts.push(retrying
        ? h(Loading, { text: 'Reading market prices...', id: 'cv-market-loading' })
        : h(ReadFailed, { what: 'the community market prices', service: 'Corvanthe Market', error: community, onRetry: retrySnapshot, id: 'cv-market-failed' }));
      return parts;
    }
    if (!snap.hasData) {
      parts.push(h('div', { class: 'cv-card cv-market-empty', id: 'cv-market-empty' },
        h('h3', { text: 'No Market Prices Available Yet' }),
        h('p', { class: 'cv-muted', text: `Install Auctionator in ${c.name}, run a full Auction House scan, then log out or /reload so the game writes the scan to its saved variables. Community prices show here when the Corvanthe Market has them for your realm.` })));
      return parts;
    }
    if (community) {
      parts.push(h('div', { class: 'cv-note cv-market-community-note', id: 'cv-market-community-failed', role: 'status' },
        h('span', { text: `Community prices could not be refreshed: ${failureSentence(community, 'Corvanthe Market')} Showing ${snap.hasLocalScan ? 'your local scan' : 'the last prices read'}.` }),
        h('button', { type: 'button', class: 'cv-button cv-small', 'data-action': 'retry', text: retrying ? 'Retrying...' : 'Retry', disabled: retrying, onclick: retrySnapshot })));
    }
    parts.push(h(TabRow, {
      tabs: TABS.map((t) => ({ ...t, active: t.id === view.tab })),
      onPick: (id) => {
        view.tab = id;
        draw();
      },
    }));
    parts.push(h('div', { class: 'cv-market-body' },
      ...(view.tab === 'cooldowns' ? cooldownsBody(snap) : view.tab === 'raid' ? raidBody(snap) : trendsBody(snap)).filter(Boolean)));
    return parts;
  }

  // What another screen asked for: a search, or a tab.
  function applyOptions(options) {
    if (options?.search !== undefined) {
      view.tab = 'trends';
      view.list = 'all_ah';
      view.query = String(options.search ?? '');
      search = null;
      runSearch();
    } else if (options?.tab && TABS.some((t) => t.id === options.tab)) {
      view.tab = options.tab;
    }
  }

  function update() {
    const s = state();
    if (s.viewOptions !== seenOptions) {
      seenOptions = s.viewOptions;
      applyOptions(s.viewOptions);
    }
    const c = client();
    const id = c?.id ?? null;
    if (id !== shownClientId) {
      shownClientId = id;
      search = null;
      if (view.list === 'all_ah' && c) runSearch();
    }
    const r = snapshot()?.activeRealm ?? null;
    if (r !== shownRealm) {
      shownRealm = r;
      if (view.list === 'all_ah' && c && search) runSearch();
    }
    const now = [s.market, s.marketError, s.settings, s.marketWatchlist, s.auth?.loggedIn, s.catalog, id, s.viewOptions];
    if (now.length === seen.length && now.every((v, i) => v === seen[i])) return;
    seen = now;
    draw();
  }

  seenOptions = state().viewOptions;
  shownClientId = client()?.id ?? null;
  shownRealm = snapshot()?.activeRealm ?? null;
  applyOptions(seenOptions);
  if (client() && !snapshot()) shell.refreshMarket(client());
  update();
  draw();

  return {
    update(next) {
      if (next) ctx = next;
      update();
    },
    unmount() {
      alive = false;
      if (searchTimer !== null) clearTimeout(searchTimer);
      chart = null;
      editor = null;
      render(null, container);
    },
  };
}
