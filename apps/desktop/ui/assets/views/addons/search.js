// The Browse & Install tab: the search with categories, sorts, grid or list and paging,
// and the add-on detail modal with its description, gallery, files and changelog.
import { clientProgress } from '../../shared.js';
import { addonTabs, clientLine, createInstallAction, providerLabel } from './addon-actions.js';
import { AddonName, DetailsModal, LiveText, progressRow, thumb } from './addon-details.js';
import {
  CATEGORIES,
  DEFAULT_SORT,
  SEARCH_PLACEHOLDER,
  SORTS,
  createBrowseSearch,
  emptyAnswerFailure,
  failedSourcesText,
  relativeTime,
  resultFromInstalled,
  resultKey,
  shortCount,
} from './browse-logic.js';
import { Dropdown, ReadFailed, TabRow } from '../../kit/parts.js';
import { h, mountView, useKept, useLayoutEffect, useRef } from '../../kit/h.js';

// What the user typed, chose and started here outlives the tab: the record is kept beside
// the shell (useKept), and the search, its answers and the installs in flight go on with it.
// One record per client: its rows, busy marks and installs are that client's alone.
function Browse({ ctx }) {
  const owner = ctx.shell.selectedClient();
  const [local, redraw] = useKept(ctx.shell, `search:${owner?.id ?? ''}`, () => ({
    live: ctx,
    client: owner,
    query: '',
    sortField: DEFAULT_SORT,
    categories: [],
    layout: 'grid',
    busy: new Set(),
    results: { results: [], page: 0, more: false, searching: false, answered: false, failed: [] },
    lastTrigger: '',
    handledOptions: null,
    modal: null,
    opened: 0,
    search: null,
    // The last search's failure while it has no rows to show: drawn in the results' place.
    searchError: null,
  }));
  local.live = ctx;
  const live = { get current() { return local.live; } };
  const shell = () => local.live.shell;
  const api = () => local.live.api;
  const client = () => local.live.shell.selectedClient();
  if (!local.search) {
    local.search = createBrowseSearch({
      search: (query, sortField, categoryIds, page) =>
        api().searchAddons(local.client, query, 'all', sortField, categoryIds, page),
      setTimer: (fn, ms) => shell().timers.setTimeout(fn, ms),
      clearTimer: (id) => shell().timers.clearTimeout(id),
      // A search that starts (typed, sorted, a further page) is the user's action.
      onState: (state) => {
        if (state.searching) {
          local.searchError = null;
          shell().beginAction();
        }
        local.results = state;
        redraw();
      },
      // A failed first page is told in the results' place; a failed further page, above the
      // rows already shown.
      // Not an action: the end of a search, whose start (onState) began it.
      onError: (error) => {
        if (local.results.results.length) shell().showStatus(String(error?.message ?? error), true);
        else local.searchError = error;
        redraw();
      },
    });
  }
  const search = local.search;
  // A dialog does not outlive the screen; a search drawn before is asked again on return, so
  // the installed marks follow what changed meanwhile.
  const returning = useRef(local.lastTrigger !== '');
  const shown = useRef(local);
  shown.current = local;
  useLayoutEffect(() => () => {
    shown.current.modal = null;
  }, []);
  const params = () => ({ query: local.query.trim(), sortField: local.sortField, categories: [...local.categories] });
  const trigger = () => {
    if (!client()) return;
    search.schedule(params());
  };

  const setBusy = (key, busy) => {
    if (key === null || key === undefined) return;
    if (busy) local.busy.add(key);
    else local.busy.delete(key);
    redraw();
  };
  // One install per add-on at a time, whichever button asks (card, row, or a file row of the
  // detail modal, whose keys are the card's key and ":" and the file id).
  const addonBusy = (provider, externalId) => {
    const key = resultKey({ provider, externalId });
    return [...local.busy].some((busy) => busy === key || busy.startsWith(`${key}:`));
  };
  const install = (provider, externalId, fileId, progressKey, name = null) =>
    addonBusy(provider, externalId) ? Promise.resolve(false) : createInstallAction({
      api: api(),
      shell: shell(),
      client: client(),
      setBusy,
      markInstalled: (p, id) => {
        search.markInstalled(p, id);
        const modal = local.modal;
        if (modal && modal.result.provider === p && modal.result.externalId === id) {
          local.modal = { ...modal, result: { ...modal.result, installed: true } };
          redraw();
        }
      },
    })({ provider, externalId, fileId, progressKey, name });

  function openModal(result, tab = 'description') {
    local.opened += 1;
    local.modal = { result, tab, key: local.opened };
    redraw();
  }

  // What opened the view (a query, a detail modal), and the first search of a client.
  useLayoutEffect(() => {
    const options = live.current.state.viewOptions;
    if (options && options !== local.handledOptions) {
      local.handledOptions = options;
      if (typeof options.query === 'string') {
        local.query = options.query;
        redraw();
      }
      if (options.dialog === 'details' && options.addon) {
        const result = options.addon.id !== undefined && options.addon.installedVersion !== undefined
          ? resultFromInstalled(options.addon)
          : options.addon;
        openModal(result, options.tab ?? 'description');
      }
    }
    const c = client();
    const signature = JSON.stringify([c?.id ?? null]);
    if (c && signature !== local.lastTrigger) {
      local.lastTrigger = signature;
      trigger();
    } else if (c && returning.current) {
      trigger();
    }
    returning.current = false;
  });

  const state = ctx.state;
  const c = client();
  const progress = clientProgress(state.progress, c);
  const searchState = local.results;

  // ---- cards and rows ----
  function installButton(result, label) {
    const key = resultKey(result);
    const busy = local.busy.has(key);
    // An installed add-on's button is quiet: it reinstalls, which is not the main action.
    const installed = result.installed && !busy;
    return h('button', {
      type: 'button',
      class: `cv-button cv-small cv-install${installed ? ' cv-installed' : ' cv-primary'}`,
      'data-key': key,
      title: installed ? 'Installed \u2014 click to reinstall' : undefined,
      disabled: busy,
      text: busy ? 'Installing...' : label,
      onclick: (event) => {
        event.stopPropagation();
        install(result.provider, result.externalId, result.latestFileId ?? null, key, result.name);
      },
    });
  }

  function card(result) {
    const key = resultKey(result);
    const cover = result.screenshots?.[0]?.thumbnailUrl || result.thumbnailUrl;
    const count = shortCount(result.downloadCount);
    const updatedAt = result.lastUpdated ?? result.dateModified;
    const shots = result.screenshots?.length ?? 0;
    const byline = (nowMs) => [result.author ? `by ${result.author}` : '', relativeTime(updatedAt, nowMs)].filter(Boolean).join(' \u2022 ');
    return h(
      'article',
      { key, class: 'cv-addon-card', 'data-key': key, onclick: () => openModal(result) },
      h('div', { class: 'cv-card-banner' }, thumb(cover, result.name, 'cv-card-cover'),
        h('span', { class: 'cv-badge', text: `${providerLabel(result.provider)}${count ? ` \u2022 ${count}` : ''}` })),
      h('h3', { title: result.name }, h(AddonName, { name: result.name, opens: true })),
      byline(Date.now()) ? h(LiveText, { tag: 'p', class: 'cv-muted cv-card-byline', time: byline }) : null,
      h('p', { class: 'cv-card-summary', text: result.summary ?? '' }),
      h('div', { class: 'cv-pills' },
        ...(result.categories ?? []).slice(0, 2).map((c) => h('span', { class: 'cv-pill', text: c })),
        ...(result.gameVersions ?? []).slice(0, 2).map((v) => h('span', { class: 'cv-pill cv-pill-version', text: v }))),
      // The slot keeps its height with or without a bar, so the card does not grow.
      h('div', { class: 'cv-progress-slot' }, progressRow(progress[key])),
      h(
        'div',
        { class: 'cv-card-footer', onclick: (event) => event.stopPropagation() },
        h('span', { class: 'cv-muted', text: shots ? `${shots} screenshot${shots > 1 ? 's' : ''}` : 'Details' }),
        installButton(result, result.installed ? 'Installed' : 'Install'),
      ),
    );
  }

  function listRow(result) {
    const key = resultKey(result);
    const count = shortCount(result.downloadCount);
    const updatedAt = result.lastUpdated ?? result.dateModified;
    const meta = (nowMs) => [count, relativeTime(updatedAt, nowMs)].filter(Boolean).join(' \u2022 ');
    return h(
      'div',
      { key, class: 'cv-addon-row cv-browse-row cv-clickable', 'data-key': key, onclick: () => openModal(result) },
      thumb(result.thumbnailUrl, result.name, 'cv-addon-icon'),
      h('div', { class: 'cv-addon-info' },
        h('div', { class: 'cv-addon-title' },
          h(AddonName, { name: result.name, opens: true }),
          h('span', { class: 'cv-provider', text: providerLabel(result.provider) }),
          meta(Date.now()) ? h(LiveText, { class: 'cv-addon-meta', time: meta }) : null),
        h('p', { class: 'cv-addon-version cv-addon-summary', text: `${result.author ? `by ${result.author} \u2014 ` : ''}${result.summary ?? ''}` }),
        progressRow(progress[key])),
      h('div', { class: 'cv-addon-buttons cv-browse-action', onclick: (event) => event.stopPropagation() },
        installButton(result, result.installed ? 'Reinstall' : 'Install')),
    );
  }

  // ---- header, search bar ----
  const form = h(
    'form',
    {
      class: 'cv-search-form',
      onsubmit: (event) => {
        event.preventDefault();
        search.now(params());
      },
    },
    h(
      'div',
      { class: 'cv-filter-box' },
      h('input', {
        type: 'search',
        class: 'cv-input cv-filter-input',
        id: 'cv-browse-search',
        placeholder: SEARCH_PLACEHOLDER,
        value: local.query,
        oninput: (event) => {
          local.query = event.currentTarget.value;
          redraw();
          trigger();
        },
      }),
      h('button', {
        type: 'button',
        class: 'cv-clear',
        id: 'cv-browse-clear',
        title: 'Clear search',
        text: '\u2715',
        hidden: searchState.searching || !local.query,
        onclick: () => {
          local.query = '';
          redraw();
          trigger();
        },
      }),
    ),
    h('span', { class: 'cv-search-status', text: searchState.searching ? 'Searching...' : '' }),
  );
  const filter = h(Dropdown, {
    button: { class: 'cv-button', title: 'Filter by category' },
    label: local.categories.length ? `Categories (${local.categories.length})` : 'Categories',
    menu: () => [
      h('div', { key: 'head', class: 'cv-menu-head' }, h('strong', { text: 'Categories' }),
        local.categories.length
          ? h('button', { type: 'button', class: 'cv-link', text: 'Clear', onclick: () => { local.categories = []; redraw(); trigger(); } })
          : null),
      ...CATEGORIES.map(([label], index) =>
        h('label', { key: label, class: 'cv-menu-toggle' },
          h('input', {
            type: 'checkbox',
            checked: local.categories.includes(index),
            onchange: () => {
              local.categories = local.categories.includes(index)
                ? local.categories.filter((i) => i !== index)
                : [...local.categories, index];
              redraw();
              trigger();
            },
          }),
          h('span', { text: label })),
      ),
    ],
  });
  const sort = h(Dropdown, {
    button: { class: 'cv-button', title: 'Sort addons' },
    label: local.sortField !== DEFAULT_SORT ? 'Sort (1)' : 'Sort',
    menu: (close) => [
      h('div', { key: 'head', class: 'cv-menu-head' }, h('strong', { text: 'Sort By' }),
        local.sortField !== DEFAULT_SORT
          ? h('button', { type: 'button', class: 'cv-link', text: 'Reset', onclick: () => { local.sortField = DEFAULT_SORT; close(); redraw(); trigger(); } })
          : null),
      ...SORTS.map(([value, label]) =>
        h('button', {
          key: value,
          type: 'button',
          class: `cv-menu-item${local.sortField === value ? ' cv-active' : ''}`,
          text: label,
          onclick: () => { local.sortField = value; close(); redraw(); trigger(); },
        })),
    ],
  });
  const layoutButton = h('button', {
    type: 'button',
    class: 'cv-button',
    title: 'Toggle Grid / List view',
    text: local.layout === 'grid' ? 'List' : 'Grid',
    onclick: () => {
      local.layout = local.layout === 'grid' ? 'list' : 'grid';
      redraw();
    },
  });

  let results;
  const rows = searchState.results;
  if (!c) {
    results = h('div', { class: 'cv-browse-results' }, h('div', { class: 'cv-empty' }, h('h2', { text: 'No World of Warcraft client found' })));
  } else if (!rows.length) {
    // Until the first search has answered, the screen is loading, not empty.
    const loading = searchState.searching || (!searchState.answered && !local.searchError);
    const sourcesFailed = emptyAnswerFailure(searchState.failed);
    results = h('div', { class: 'cv-browse-results' },
      loading
        ? h('div', { class: 'cv-empty' }, h('h2', { text: 'Loading addons...' }), h('p', { text: 'Fetching compatible addons for your selected WoW client.' }))
        : local.searchError
          ? h(ReadFailed, { id: 'cv-browse-failed', what: 'addons', service: 'the addon catalogues', error: local.searchError, onRetry: trigger })
          : sourcesFailed
            ? h(ReadFailed, { id: 'cv-browse-failed', what: 'addons', service: sourcesFailed.service, error: sourcesFailed.error, onRetry: trigger })
          : h('div', { class: 'cv-empty' }, h('h2', { text: 'No matching addons' }), h('p', { text: 'Try a different search query, category, or addon source.' })));
  } else {
    results = h('div', { class: `cv-browse-results cv-${local.layout}` }, ...rows.map((row) => (local.layout === 'grid' ? card(row) : listRow(row))));
  }
  const more = Boolean(c) && searchState.more;

  const modal = local.modal
    ? h(DetailsModal, {
        key: local.modal.key,
        result: local.modal.result,
        tab: local.modal.tab,
        deps: { api, client, state: () => live.current.state, pushEscape: ctx.pushEscape, openPage: (url) => shell().openPage(url), isBusy: (key) => local.busy.has(key), install },
        onClose: () => {
          local.modal = null;
          redraw();
        },
      })
    : null;

  return h(
    'section',
    { class: 'cv-view cv-addons cv-browse', 'data-view': 'search' },
    h('header', { class: 'cv-view-header' }, h('div', { class: 'cv-view-title' }, h('h1', { text: 'Addons' }), h('p', { class: 'cv-client-line', text: clientLine(c), title: clientLine(c) }))),
    h('div', { class: 'cv-tabs-host' }, h(TabRow, { tabs: addonTabs('search', state.installed?.length ?? 0), onPick: (id) => shell().openView(id) })),
    h('div', { class: 'cv-filter-bar' }, form, filter, sort, layoutButton),
    h(
      'div',
      { class: 'cv-view-scroll', id: 'cv-browse-scroll' },
      c && rows.length && failedSourcesText(searchState.failed)
        ? h('p', {
            class: 'cv-note cv-browse-partial',
            id: 'cv-browse-partial',
            role: 'status',
            text: failedSourcesText(searchState.failed),
            title: searchState.failed.map((f) => `${f.source}: ${f.error ?? ''}`).join('\n'),
          })
        : null,
      results,
      h('div', { class: 'cv-load-more' }, h('button', {
        type: 'button',
        class: 'cv-button',
        id: 'cv-load-more',
        hidden: !more,
        disabled: searchState.searching,
        text: searchState.searching ? 'Loading...' : 'Load More Addons',
        onclick: () => search.loadMore(),
      })),
    ),
    modal,
  );
}

export const mount = mountView(Browse);
