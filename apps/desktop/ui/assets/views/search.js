// The Browse & Install tab: the search with categories, sorts, grid or list and paging,
// and the add-on detail modal with its description, gallery, files and changelog.
import { initials } from '../shared.js';
import { progressBar } from '../shell/logic.js';
import { addonTabs, clientLine, createInstallAction, providerLabel } from './addon-actions.js';
import {
  CATEGORIES,
  DEFAULT_SORT,
  SEARCH_PLACEHOLDER,
  SORTS,
  createBrowseSearch,
  fileKey,
  isWebAddress,
  relativeTime,
  releaseLabel,
  resultFromInstalled,
  resultKey,
  sanitizeRichText,
  shortCount,
} from './browse-logic.js';
import { dialog, dropdown, h, tabRow } from './dom-kit.js';
import { liveTime } from '../live-time.js';

const parseHtml = (html) => new DOMParser().parseFromString(html, 'text/html');

// Rendered description or changelog HTML in an element; links open in the browser.
function richText(text, empty, api) {
  const holder = h('div', { class: 'cv-rich-text' });
  holder.innerHTML = sanitizeRichText(text, parseHtml) || empty;
  holder.addEventListener('click', (event) => {
    const link = event.target.closest?.('a');
    if (!link) return;
    event.preventDefault();
    const href = link.getAttribute('href');
    if (isWebAddress(href)) api.openUrl?.(href);
  });
  return holder;
}

function progressRow(entry) {
  const bar = progressBar(entry);
  if (!bar) return null;
  return h(
    'div',
    { class: 'cv-progress' },
    h('div', { class: 'cv-progress-bar', style: `width: ${Math.max(0, Math.min(100, Number(bar.percent) || 0))}%` }),
    h('span', { class: 'cv-progress-label', text: bar.label }),
  );
}

function thumb(url, name, className) {
  return url
    ? h('img', { class: className, src: url, alt: '', loading: 'lazy' })
    : h('div', { class: `${className} cv-initials`, text: initials(name) });
}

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
  const install = (provider, externalId, fileId, progressKey) =>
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
    })({ provider, externalId, fileId, progressKey });

  // ---- header, search bar ----
  const clientText = h('p', { class: 'cv-client-line' });
  const tabsHost = h('div', { class: 'cv-tabs-host' });
  const input = h('input', { type: 'search', class: 'cv-input', id: 'cv-browse-search', placeholder: SEARCH_PLACEHOLDER });
  input.addEventListener('input', () => {
    local.query = input.value;
    trigger();
  });
  const status = h('span', { class: 'cv-search-status' });
  const clear = h('button', { type: 'button', class: 'cv-icon-button', title: 'Clear search', text: '\u2715' });
  clear.addEventListener('click', () => {
    input.value = '';
    local.query = '';
    trigger();
  });
  const form = h('form', { class: 'cv-search-form' }, input, status, clear);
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
    results,
    h('div', { class: 'cv-load-more' }, moreButton),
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
    return h('button', {
      type: 'button',
      class: 'cv-button cv-primary cv-install',
      'data-key': key,
      disabled: busy,
      text: busy ? 'Installing...' : label,
      onclick: (event) => {
        event.stopPropagation();
        install(result.provider, result.externalId, result.latestFileId ?? null, key);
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
      h('h3', { text: result.name }),
      byline() ? liveTime(h('p', { class: 'cv-muted' }), byline) : null,
      h('p', { class: 'cv-card-summary', text: result.summary ?? '' }),
      h('div', { class: 'cv-pills' },
        ...(result.categories ?? []).slice(0, 2).map((c) => h('span', { class: 'cv-pill', text: c })),
        ...(result.gameVersions ?? []).slice(0, 2).map((v) => h('span', { class: 'cv-pill cv-pill-version', text: v }))),
      progressRow(ctx.state.progress?.[resultKey(result)]),
      footer,
    );
  }

  function listRow(result) {
    const count = shortCount(result.downloadCount);
    const updatedAt = result.lastUpdated ?? result.dateModified;
    return h(
      'div',
      { class: 'cv-addon-row cv-browse-row', 'data-key': resultKey(result), onclick: () => openModal(result) },
      thumb(result.thumbnailUrl, result.name, 'cv-addon-icon'),
      h('div', { class: 'cv-addon-main' },
        h('div', {}, h('strong', { text: result.name }), h('span', { class: 'cv-pill', text: providerLabel(result.provider) }),
          count ? h('span', { class: 'cv-muted', text: ` ${count}` }) : null,
          relativeTime(updatedAt) ? liveTime(h('span', { class: 'cv-muted' }), (nowMs) => ` \u2022 ${relativeTime(updatedAt, nowMs)}`) : null),
        h('p', { class: 'cv-muted', text: `${result.author ? `by ${result.author} \u2014 ` : ''}${result.summary ?? ''}` }),
        progressRow(ctx.state.progress?.[resultKey(result)])),
      h('div', { onclick: (event) => event.stopPropagation() }, installButton(result, result.installed ? 'Reinstall' : 'Install')),
    );
  }

  function draw() {
    const c = client();
    clientText.textContent = clientLine(c);
    tabsHost.replaceChildren(tabRow(addonTabs('search', ctx.state.installed?.length ?? 0), (id) => shell().openView(id)));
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
    const shown = dialog({ id: 'cv-addon-details', title: result.name, wide: true, onClose: () => modal?.close(), pushEscape: ctx.pushEscape });
    const m = {
      result,
      details: null,
      loading: true,
      tab,
      changelog: null,
      changelogLoading: false,
      gallery: 0,
      close() {
        shown.remove();
        if (modal === m) modal = null;
      },
      draw: () => drawModal(m, shown),
    };
    modal = m;
    if (tab === 'changelog') loadChangelog(m, result.latestFileId);
    api()
      .getAddonDetails(client(), result.provider, result.externalId)
      .then((details) => { m.details = details; })
      .catch(() => {})
      .finally(() => { m.loading = false; m.draw(); });
    m.draw();
  }

  function loadChangelog(m, fileId) {
    m.changelogLoading = true;
    api()
      .getAddonChangelog(client(), m.result.provider, m.result.externalId, fileId ?? null)
      .then((text) => { m.changelog = String(text ?? '').trim() ? text : '<p>No changelog provided for this release.</p>'; })
      .catch(() => { m.changelog = '<p>Changelog not available for this release.</p>'; })
      .finally(() => { m.changelogLoading = false; m.draw(); });
  }

  function drawModal(m, shown) {
    const r = m.result;
    const d = m.details ?? {};
    const pick = (list, fallback) => (Array.isArray(list) && list.length ? list : fallback ?? []);
    const screenshots = pick(d.screenshots, r.screenshots);
    const categories = pick(d.categories, r.categories);
    const versions = pick(d.gameVersions, r.gameVersions);
    const files = d.files ?? [];
    const latest = d.latestVersion ?? r.latestVersion;
    const updatedAt = d.lastUpdated ?? r.lastUpdated ?? r.dateModified;
    const count = shortCount(r.downloadCount);
    const key = resultKey(r);
    const busy = local.busy.has(key);
    const head = h('div', { class: 'cv-detail-head' },
      thumb(r.thumbnailUrl, r.name, 'cv-addon-icon'),
      h('div', {},
        h('div', {}, h('strong', { text: r.name }), h('span', { class: 'cv-pill', text: providerLabel(r.provider) }),
          count ? h('span', { class: 'cv-muted', text: ` ${count} downloads` }) : null),
        liveTime(h('p', { class: 'cv-muted' }), (nowMs) => {
          const updated = relativeTime(updatedAt, nowMs);
          return [r.author ? `by ${r.author}` : '', latest ? `Latest: ${latest}` : '', updated ? `Updated ${updated}` : ''].filter(Boolean).join(' \u2022 ');
        })),
      h('button', { type: 'button', class: 'cv-icon-button cv-dialog-close', title: 'Close (Esc)', text: '\u2715', onclick: () => m.close() }));
    const tabs = tabRow(
      [
        { id: 'description', label: 'Description', active: m.tab === 'description' },
        { id: 'gallery', label: 'Gallery', count: screenshots.length, active: m.tab === 'gallery' },
        { id: 'files', label: 'Files', count: files.length, active: m.tab === 'files' },
        { id: 'changelog', label: 'Changelog', active: m.tab === 'changelog' },
      ],
      (id) => {
        m.tab = id;
        if (id === 'changelog' && m.changelog === null && !m.changelogLoading) loadChangelog(m, d.latestFileId ?? r.latestFileId);
        m.draw();
      },
    );
    let content;
    if (m.tab === 'description') {
      content = h('div', {},
        h('div', { class: 'cv-pills' }, ...categories.map((c) => h('span', { class: 'cv-pill', text: c })),
          ...versions.slice(0, 6).map((v) => h('span', { class: 'cv-pill cv-pill-version', text: v }))),
        m.loading ? h('p', { class: 'cv-muted', text: 'Loading full description & files...' })
          : richText(d.description ?? r.summary ?? '', '<p>No description provided.</p>', api()));
    } else if (m.tab === 'gallery') {
      if (m.loading && !screenshots.length) content = h('p', { class: 'cv-muted', text: 'Loading screenshots...' });
      else if (!screenshots.length) content = h('p', { class: 'cv-muted', text: 'No screenshots provided for this addon.' });
      else {
        const shot = screenshots[Math.min(m.gallery, screenshots.length - 1)];
        content = h('div', { class: 'cv-gallery' },
          h('img', { class: 'cv-gallery-main', src: shot.url || shot.thumbnailUrl, alt: shot.title ?? '' }),
          shot.title ? h('p', { class: 'cv-muted', text: shot.title }) : null,
          screenshots.length > 1
            ? h('div', { class: 'cv-gallery-thumbs' }, ...screenshots.map((s, i) =>
              h('img', { src: s.thumbnailUrl || s.url, alt: '', class: i === m.gallery ? 'cv-active' : '', onclick: () => { m.gallery = i; m.draw(); } })))
            : null);
      }
    } else if (m.tab === 'files') {
      if (m.loading) content = h('p', { class: 'cv-muted', text: 'Loading compatible files...' });
      else if (!files.length) content = h('p', { class: 'cv-muted', text: 'No individual file versions listed for this source. Use the Install button below to install the latest release.' });
      else content = h('div', { class: 'cv-file-list' }, ...files.map((file) => {
        const fk = fileKey(r, file.fileId);
        const fileBusy = local.busy.has(fk);
        return h('div', { class: 'cv-file-row' },
          h('strong', { text: file.displayName }),
          h('span', { class: 'cv-pill', text: releaseLabel(file.releaseType) }),
          h('span', { class: 'cv-muted', text: file.gameVersion ?? '' }),
          progressRow(ctx.state.progress?.[fk]),
          h('button', { type: 'button', class: 'cv-button', disabled: fileBusy || busy, text: fileBusy ? 'Installing...' : 'Install',
            onclick: () => install(r.provider, r.externalId, String(file.fileId), fk) }));
      }));
    } else {
      content = m.changelogLoading || m.changelog === null
        ? h('p', { class: 'cv-muted', text: 'Loading release changelog...' })
        : richText(m.changelog, '<p>No changelog provided for this release.</p>', api());
    }
    shown.body.replaceChildren(head, tabs, h('div', { class: 'cv-detail-content' }, content), progressRow(ctx.state.progress?.[key]) ?? '');
    shown.footer.replaceChildren(
      h('button', { type: 'button', class: 'cv-button', text: 'Close', onclick: () => m.close() }),
      h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-detail-install', disabled: busy,
        text: busy ? 'Installing...' : r.installed ? 'Reinstall' : 'Install',
        onclick: () => install(r.provider, r.externalId, d.latestFileId ?? r.latestFileId ?? null, key) }),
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
