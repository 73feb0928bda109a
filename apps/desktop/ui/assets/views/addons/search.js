// The Browse & Install tab: the search with categories, sorts, grid or list and paging,
// and the add-on detail modal with its description, gallery, files and changelog.
import { addonTabs, clientLine, createInstallAction, providerLabel } from './addon-actions.js';
import { openDetailsModal, progressRow, thumb } from './addon-details.js';
import {
  CATEGORIES,
  DEFAULT_SORT,
  SEARCH_PLACEHOLDER,
  SORTS,
  createBrowseSearch,
  relativeTime,
  resultFromInstalled,
  resultKey,
  shortCount,
} from './browse-logic.js';
import { drawTabRow, dropdown, h } from '../../kit/dom-kit.js';
import { liveTime } from '../../live-time.js';

export function mount(container, initialCtx) {
  let ctx = initialCtx;
  const shell = () => ctx.shell;
  const api = () => ctx.api;
  const client = () => ctx.shell.selectedClient();
  const local = { query: '', sortField: DEFAULT_SORT, categories: [], layout: 'grid', busy: new Set(), view: null };
  let searchState = { results: [], page: 0, more: false, searching: false };
  let lastTrigger = '';
  let handledOptions = null;

  const search = createBrowseSearch({
    search: (query, sortField, categoryIds, page) =>
      api().searchAddons(client(), query, 'all', sortField, categoryIds, page),
    onState: (state) => {
      searchState = state;
      draw();
    },
    onError: (error) => shell().showStatus(String(error?.message ?? error), true),
  });
  const params = () => ({ query: local.query.trim(), sortField: local.sortField, categories: [...local.categories] });

  const setBusy = (key, busy) => {
    if (key === null || key === undefined) return;
    if (busy) local.busy.add(key);
    else local.busy.delete(key);
    draw();
    modal?.draw();
  };
  const install = (provider, externalId, fileId, progressKey, name = null) =>
    createInstallAction({
      api: api(),
      shell: shell(),
      client: client(),
      setBusy,
      markInstalled: (p, id) => {
        search.markInstalled(p, id);
        if (modal && modal.result.provider === p && modal.result.externalId === id) {
          modal.result = { ...modal.result, installed: true };
          modal.draw();
        }
      },
    })({ provider, externalId, fileId, progressKey, name });

  // ---- header, search bar ----
  const clientText = h('p', { class: 'cv-client-line' });
  const tabsHost = h('div', { class: 'cv-tabs-host' });
  const input = h('input', { type: 'search', class: 'cv-input cv-filter-input', id: 'cv-browse-search', placeholder: SEARCH_PLACEHOLDER });
  input.addEventListener('input', () => {
    local.query = input.value;
    trigger();
  });
  const status = h('span', { class: 'cv-search-status' });
  const clear = h('button', { type: 'button', class: 'cv-clear', id: 'cv-browse-clear', title: 'Clear search', text: '\u2715' });
  clear.addEventListener('click', () => {
    input.value = '';
    local.query = '';
    trigger();
  });
  const form = h('form', { class: 'cv-search-form' }, h('div', { class: 'cv-filter-box' }, input, clear), status);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    search.now(params());
  });

  const filterButton = h('button', { type: 'button', class: 'cv-button', title: 'Filter by category' });
  const filter = dropdown(filterButton, (menu) => {
    menu.replaceChildren(
      h('div', { class: 'cv-menu-head' }, h('strong', { text: 'Categories' }),
        local.categories.length
          ? h('button', { type: 'button', class: 'cv-link', text: 'Clear', onclick: () => { local.categories = []; filter.refresh(); trigger(); } })
          : null),
      ...CATEGORIES.map(([label], index) =>
        h('label', { class: 'cv-menu-toggle' },
          h('input', {
            type: 'checkbox',
            checked: local.categories.includes(index),
            onchange: () => {
              local.categories = local.categories.includes(index)
                ? local.categories.filter((i) => i !== index)
                : [...local.categories, index];
              filter.refresh();
              trigger();
            },
          }),
          h('span', { text: label })),
      ),
    );
  });
  const sortButton = h('button', { type: 'button', class: 'cv-button', title: 'Sort addons' });
  const sort = dropdown(sortButton, (menu, close) => {
    menu.replaceChildren(
      h('div', { class: 'cv-menu-head' }, h('strong', { text: 'Sort By' }),
        local.sortField !== DEFAULT_SORT
          ? h('button', { type: 'button', class: 'cv-link', text: 'Reset', onclick: () => { local.sortField = DEFAULT_SORT; close(); trigger(); } })
          : null),
      ...SORTS.map(([value, label]) =>
        h('button', {
          type: 'button',
          class: `cv-menu-item${local.sortField === value ? ' cv-active' : ''}`,
          text: label,
          onclick: () => { local.sortField = value; close(); trigger(); },
        })),
    );
  });
  const layoutButton = h('button', { type: 'button', class: 'cv-button', title: 'Toggle Grid / List view' });
  layoutButton.addEventListener('click', () => {
    local.layout = local.layout === 'grid' ? 'list' : 'grid';
    draw();
  });

  const results = h('div', { class: 'cv-browse-results' });
  const moreButton = h('button', { type: 'button', class: 'cv-button', id: 'cv-load-more' });
  moreButton.addEventListener('click', () => search.loadMore());

  const section = h(
    'section',
    { class: 'cv-view cv-addons cv-browse', 'data-view': 'search' },
    h('header', { class: 'cv-view-header' }, h('div', { class: 'cv-view-title' }, h('h1', { text: 'Addons' }), clientText)),
    tabsHost,
    h('div', { class: 'cv-filter-bar' }, form, filter.element, sort.element, layoutButton),
    h('div', { class: 'cv-view-scroll', id: 'cv-browse-scroll' }, results, h('div', { class: 'cv-load-more' }, moreButton)),
  );
  container.replaceChildren(section);

  function trigger() {
    const c = client();
    if (!c) return;
    search.schedule(params());
  }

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
    const cover = result.screenshots?.[0]?.thumbnailUrl || result.thumbnailUrl;
    const count = shortCount(result.downloadCount);
    const updatedAt = result.lastUpdated ?? result.dateModified;
    const shots = result.screenshots?.length ?? 0;
    const byline = (nowMs) => [result.author ? `by ${result.author}` : '', relativeTime(updatedAt, nowMs)].filter(Boolean).join(' \u2022 ');
    const footer = h(
      'div',
      { class: 'cv-card-footer', onclick: (event) => event.stopPropagation() },
      h('span', { class: 'cv-muted', text: shots ? `${shots} screenshot${shots > 1 ? 's' : ''}` : 'Details' }),
      installButton(result, result.installed ? 'Installed' : 'Install'),
    );
    return h(
      'article',
      { class: 'cv-addon-card', 'data-key': resultKey(result), onclick: () => openModal(result) },
      h('div', { class: 'cv-card-banner' }, thumb(cover, result.name, 'cv-card-cover'),
        h('span', { class: 'cv-badge', text: `${providerLabel(result.provider)}${count ? ` \u2022 ${count}` : ''}` })),
      h('h3', { text: result.name, title: result.name }),
      byline() ? liveTime(h('p', { class: 'cv-muted cv-card-byline' }), byline) : null,
      h('p', { class: 'cv-card-summary', text: result.summary ?? '' }),
      h('div', { class: 'cv-pills' },
        ...(result.categories ?? []).slice(0, 2).map((c) => h('span', { class: 'cv-pill', text: c })),
        ...(result.gameVersions ?? []).slice(0, 2).map((v) => h('span', { class: 'cv-pill cv-pill-version', text: v }))),
      // The slot keeps its height with or without a bar, so the card does not grow.
      h('div', { class: 'cv-progress-slot' }, progressRow(ctx.state.progress?.[resultKey(result)])),
      footer,
    );
  }

  function listRow(result) {
    const count = shortCount(result.downloadCount);
    const updatedAt = result.lastUpdated ?? result.dateModified;
    const meta = (nowMs) => [count, relativeTime(updatedAt, nowMs)].filter(Boolean).join(' \u2022 ');
    return h(
      'div',
      { class: 'cv-addon-row cv-browse-row cv-clickable', 'data-key': resultKey(result), onclick: () => openModal(result) },
      thumb(result.thumbnailUrl, result.name, 'cv-addon-icon'),
      h('div', { class: 'cv-addon-info' },
        h('div', { class: 'cv-addon-title' },
          h('span', { class: 'cv-addon-name', text: result.name, title: result.name }),
          h('span', { class: 'cv-provider', text: providerLabel(result.provider) }),
          meta() ? liveTime(h('span', { class: 'cv-addon-meta' }), meta) : null),
        h('p', { class: 'cv-addon-version cv-addon-summary', text: `${result.author ? `by ${result.author} \u2014 ` : ''}${result.summary ?? ''}` }),
        progressRow(ctx.state.progress?.[resultKey(result)])),
      h('div', { class: 'cv-addon-buttons cv-browse-action', onclick: (event) => event.stopPropagation() },
        installButton(result, result.installed ? 'Reinstall' : 'Install')),
    );
  }

  function draw() {
    const c = client();
    clientText.textContent = clientLine(c);
    clientText.title = clientText.textContent;
    drawTabRow(tabsHost, addonTabs('search', ctx.state.installed?.length ?? 0), (id) => shell().openView(id));
    status.textContent = searchState.searching ? 'Searching...' : '';
    clear.hidden = searchState.searching || !local.query;
    filterButton.textContent = local.categories.length ? `Categories (${local.categories.length})` : 'Categories';
    sortButton.textContent = local.sortField !== DEFAULT_SORT ? 'Sort (1)' : 'Sort';
    layoutButton.textContent = local.layout === 'grid' ? 'List' : 'Grid';
    if (!c) {
      results.replaceChildren(h('div', { class: 'cv-empty' }, h('h2', { text: 'No World of Warcraft client found' })));
      moreButton.hidden = true;
      return;
    }
    const rows = searchState.results;
    if (!rows.length) {
      results.className = 'cv-browse-results';
      results.replaceChildren(
        searchState.searching
          ? h('div', { class: 'cv-empty' }, h('h2', { text: 'Loading addons...' }), h('p', { text: 'Fetching compatible addons for your selected WoW client.' }))
          : h('div', { class: 'cv-empty' }, h('h2', { text: 'No matching addons' }), h('p', { text: 'Try a different search query, category, or addon source.' })),
      );
    } else {
      results.className = `cv-browse-results cv-${local.layout}`;
      results.replaceChildren(...rows.map((row) => (local.layout === 'grid' ? card(row) : listRow(row))));
    }
    moreButton.hidden = !searchState.more;
    moreButton.disabled = searchState.searching;
    moreButton.textContent = searchState.searching ? 'Loading...' : 'Load More Addons';
  }

  // ---- the detail modal ----
  let modal = null;
  function openModal(result, tab = 'description') {
    modal?.close();
    modal = openDetailsModal(
      {
        api,
        client,
        state: () => ctx.state,
        pushEscape: ctx.pushEscape,
        isBusy: (key) => local.busy.has(key),
        install,
        onClosed: (m) => {
          if (modal === m) modal = null;
        },
      },
      result,
      tab,
    );
  }

  function handleOptions() {
    const options = ctx.state.viewOptions;
    if (!options || options === handledOptions) return;
    handledOptions = options;
    if (typeof options.query === 'string') {
      input.value = options.query;
      local.query = options.query;
    }
    if (options.dialog === 'details' && options.addon) {
      const result = options.addon.id !== undefined && options.addon.installedVersion !== undefined
        ? resultFromInstalled(options.addon)
        : options.addon;
      openModal(result, options.tab ?? 'description');
    }
  }

  function maybeSearch() {
    const c = client();
    const signature = JSON.stringify([c?.id ?? null]);
    if (c && signature !== lastTrigger) {
      lastTrigger = signature;
      trigger();
    }
  }

  draw();
  handleOptions();
  maybeSearch();

  return {
    update(next) {
      ctx = next ?? ctx;
      draw();
      modal?.draw();
      handleOptions();
      maybeSearch();
    },
    unmount() {
      search.dispose();
      filter.destroy();
      sort.destroy();
      modal?.close();
    },
  };
}
