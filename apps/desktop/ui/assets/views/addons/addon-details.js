// The add-on detail modal: header, description, gallery, files and changelog, with its own
// install buttons. Shown over whichever screen opened it (Browse & Install or My Addons), so
// that closing it leaves that screen as it was. Also the picture and the progress row the
// add-on screens share.
import { cleanVersion, initials } from '../../shared.js';
import { progressBar } from '../../shell/logic.js';
import { providerLabel } from './addon-actions.js';
import { fileKey, isWebAddress, relativeTime, releaseLabel, resultKey, sanitizeRichText, shortCount } from './browse-logic.js';
import { dialog, h, picture, tabRow } from '../../kit/dom-kit.js';
import { liveTime } from '../../live-time.js';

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

// The progress row of one key, or null when nothing runs under it.
export function progressRow(entry) {
  const bar = progressBar(entry);
  if (!bar) return null;
  return h(
    'div',
    { class: 'cv-progress' },
    h('div', { class: 'cv-progress-bar', style: `width: ${Math.max(0, Math.min(100, Number(bar.percent) || 0))}%` }),
    h('span', { class: 'cv-progress-label', text: bar.label }),
  );
}

// A picture of an add-on: the image, or its initials when there is none or it fails to load.
export function thumb(url, name, className) {
  const fallback = () => h('div', { class: `${className} cv-initials`, text: initials(name) });
  return (url && picture(url, { class: className }, (img) => img.replaceWith(fallback()))) || fallback();
}

// The installed row of a result in the selected client's list, when there is one.
function installedRowOf(rows, result) {
  return (rows ?? []).find(
    (row) => row.provider === result.provider && row.externalId !== undefined && row.externalId !== null
      && String(row.externalId) === String(result.externalId),
  ) ?? null;
}

// Opens the modal. `deps`: { api(), client(), state(), pushEscape, isBusy(key),
// install(provider, externalId, fileId, key), onClosed() }. Answers the modal: { result,
// draw(), close() }.
export function openDetailsModal(deps, result, tab = 'description') {
  const shown = dialog({ id: 'cv-addon-details', title: result.name, wide: true, closeButton: false, onClose: () => m.close(), pushEscape: deps.pushEscape });
  shown.element.classList.add('cv-details-dialog');
  const m = {
    result,
    details: null,
    loading: true,
    tab,
    changelog: null,
    changelogLoading: false,
    gallery: 0,
    closed: false,
    close() {
      if (m.closed) return;
      m.closed = true;
      shown.remove();
      deps.onClosed?.(m);
    },
    draw: () => !m.closed && drawModal(deps, m, shown),
  };
  // The buttons that stay the same live through redraws (progress events redraw often), so
  // that a press on them is never lost to a redraw between its press and its release.
  m.xButton = h('button', { type: 'button', class: 'cv-icon-button cv-dialog-close', title: 'Close (Esc)', 'aria-label': 'Close', text: '\u2715', onclick: () => m.close() });
  m.closeButton = h('button', { type: 'button', class: 'cv-button', text: 'Close', onclick: () => m.close() });
  m.installButton = h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-detail-install' });
  m.installButton.addEventListener('click', () => {
    const d = m.details ?? {};
    const r = m.result;
    deps.install(r.provider, r.externalId, d.latestFileId ?? r.latestFileId ?? null, resultKey(r), r.name);
  });
  shown.footer.replaceChildren(m.closeButton, m.installButton);
  if (tab === 'changelog') loadChangelog(deps, m, result.latestFileId);
  deps
    .api()
    .getAddonDetails(deps.client(), result.provider, result.externalId)
    .then((details) => { m.details = details; })
    .catch(() => {})
    .finally(() => { m.loading = false; m.draw(); });
  m.draw();
  return m;
}

function loadChangelog(deps, m, fileId) {
  m.changelogLoading = true;
  deps
    .api()
    .getAddonChangelog(deps.client(), m.result.provider, m.result.externalId, fileId ?? null)
    .then((text) => { m.changelog = String(text ?? '').trim() ? text : '<p>No changelog provided for this release.</p>'; })
    .catch(() => { m.changelog = '<p>Changelog not available for this release.</p>'; })
    .finally(() => { m.changelogLoading = false; m.draw(); });
}

function drawModal(deps, m, shown) {
  const api = deps.api();
  const progress = deps.state().progress ?? {};
  const r = m.result;
  const d = m.details ?? {};
  const pick = (list, fallback) => (Array.isArray(list) && list.length ? list : fallback ?? []);
  const screenshots = pick(d.screenshots, r.screenshots);
  const categories = pick(d.categories, r.categories);
  const versions = pick(d.gameVersions, r.gameVersions);
  const files = d.files ?? [];
  const latest = cleanVersion(d.latestVersion ?? r.latestVersion);
  const installedRow = installedRowOf(deps.state().installed, r);
  const installed = cleanVersion(installedRow?.installedVersion ?? r.installedVersion);
  const updatedAt = d.lastUpdated ?? r.lastUpdated ?? r.dateModified;
  const count = shortCount(r.downloadCount);
  const key = resultKey(r);
  const busy = deps.isBusy(key);
  // Redrawn only when something shown changes: the modal is asked to draw on every change
  // of the shell's state, and a rebuilt body would lose a selection or a scrolled text.
  const fileState = files.map((file) => {
    const fk = fileKey(r, file.fileId);
    return [progress[fk] ?? null, deps.isBusy(fk)];
  });
  const drawKey = JSON.stringify([m.details, m.loading, m.tab, m.changelog, m.changelogLoading, m.gallery, busy,
    progress[key] ?? null, fileState, installed, Boolean(r.installed)]);
  if (m.drawKey === drawKey) return;
  m.drawKey = drawKey;
  const byline = (nowMs) => {
    const updated = relativeTime(updatedAt, nowMs);
    return [
      r.author ? `by ${r.author}` : '',
      installed ? `Installed: ${installed}` : '',
      latest ? `Latest: ${latest}` : '',
      updated ? `Updated ${updated}` : '',
    ].filter(Boolean).join(' \u2022 ');
  };
  const head = h('div', { class: 'cv-detail-head' },
    thumb(r.thumbnailUrl, r.name, 'cv-addon-icon'),
    h('div', { class: 'cv-detail-title' },
      h('div', { class: 'cv-detail-name' }, h('strong', { text: r.name, title: r.name }), h('span', { class: 'cv-pill', text: providerLabel(r.provider) }),
        count ? h('span', { class: 'cv-muted', text: `${count} downloads` }) : null),
      liveTime(h('p', { class: 'cv-muted' }), byline)),
    m.xButton);
  const tabs = tabRow(
    [
      { id: 'description', label: 'Description', active: m.tab === 'description' },
      { id: 'gallery', label: 'Gallery', count: screenshots.length, active: m.tab === 'gallery' },
      { id: 'files', label: 'Files', count: files.length, active: m.tab === 'files' },
      { id: 'changelog', label: 'Changelog', active: m.tab === 'changelog' },
    ],
    (id) => {
      m.tab = id;
      if (id === 'changelog' && m.changelog === null && !m.changelogLoading) loadChangelog(deps, m, d.latestFileId ?? r.latestFileId);
      m.draw();
    },
  );
  let content;
  if (m.tab === 'description') {
    content = h('div', {},
      categories.length || versions.length
        ? h('div', { class: 'cv-pills' }, ...categories.map((c) => h('span', { class: 'cv-pill', text: c })),
          ...versions.slice(0, 6).map((v) => h('span', { class: 'cv-pill cv-pill-version', text: v })))
        : null,
      m.loading ? h('p', { class: 'cv-muted', text: 'Loading full description & files...' })
        : richText(d.description ?? r.summary ?? '', '<p>No description provided.</p>', api));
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
      const fileBusy = deps.isBusy(fk);
      return h('div', { class: 'cv-file-row' },
        h('strong', { text: file.displayName, title: file.displayName }),
        h('span', { class: 'cv-pill', text: releaseLabel(file.releaseType) }),
        h('span', { class: 'cv-muted', text: file.gameVersion ?? '' }),
        progressRow(progress[fk]),
        h('button', { type: 'button', class: 'cv-button cv-small', disabled: fileBusy || busy, text: fileBusy ? 'Installing...' : 'Install',
          onclick: () => deps.install(r.provider, r.externalId, String(file.fileId), fk, r.name) }));
    }));
  } else {
    content = m.changelogLoading || m.changelog === null
      ? h('p', { class: 'cv-muted', text: 'Loading release changelog...' })
      : richText(m.changelog, '<p>No changelog provided for this release.</p>', api);
  }
  shown.body.replaceChildren(head, tabs, h('div', { class: 'cv-detail-content' }, content), progressRow(progress[key]) ?? '');
  m.installButton.disabled = busy;
  m.installButton.textContent = busy ? 'Installing...' : r.installed ? 'Reinstall' : 'Install';
}
