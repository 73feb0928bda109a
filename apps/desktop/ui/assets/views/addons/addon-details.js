// The add-on detail modal: header, description, gallery, files and changelog, with its own
// install buttons. Drawn by whichever screen opened it (Browse & Install or My Addons) as
// part of that screen's tree, so that closing it leaves that screen as it was. Also the
// pieces the add-on screens share: the picture with its initials, the progress row, a text
// that follows the clock, and the extra class of a dialog's backdrop.
import { cleanVersion, clientProgress, initials } from '../../shared.js';
import { progressBar } from '../../shell/logic.js';
import { providerLabel } from './addon-actions.js';
import { fileKey, isWebAddress, relativeTime, releaseLabel, resultKey, sanitizeRichText, shortCount } from './browse-logic.js';
import { Dialog, Picture, TabRow } from '../../kit/parts.js';
import { h, useEffect, useLayoutEffect, useRecord, useRedraw, useRef } from '../../kit/h.js';
import { liveTime } from '../../live-time.js';

const parseHtml = (html) => new DOMParser().parseFromString(html, 'text/html');

// Extra classes on the backdrop of the dialog `id` (the dialog draws its own classes; these
// are added once and stay, being no prop of it).
export function useBackdropClass(id, className) {
  useLayoutEffect(() => {
    const backdrop = typeof document === 'undefined' ? null : document.getElementById(id);
    if (backdrop) for (const name of className.split(' ')) backdrop.classList.add(name);
  }, [id, className]);
}

// The name of an add-on in a row or card. When the row or card opens the detail dialog on a
// click, the name is a real button, so that Tab reaches it and Enter or Space opens the
// dialog: it has no handler of its own, its click goes up to the row's.
export function AddonName({ name, opens }) {
  return opens
    ? h('button', { type: 'button', class: 'cv-addon-name cv-addon-open', text: name, title: name, 'aria-haspopup': 'dialog' })
    : h('span', { class: 'cv-addon-name', text: name, title: name });
}

// A text that depends on the time ("3d ago"): `time(nowMs)` draws it now, and the shell's
// clock tick draws it again (live-time.js) without a redraw of the screen.
export function LiveText({ tag = 'span', time, ...attributes }) {
  const node = useRef(null);
  const latest = useRef(time);
  latest.current = time;
  const registered = useRef(false);
  useLayoutEffect(() => {
    if (!node.current) return;
    if (!registered.current) {
      registered.current = true;
      liveTime(node.current, (nowMs) => latest.current(nowMs));
      return;
    }
    const text = time(Date.now());
    if (node.current.textContent !== text) node.current.textContent = text;
  });
  return h(tag, { ...attributes, ref: node });
}

// Rendered description or changelog HTML (`source`: `text` is the child of an element) (sanitised to an allow-list); links open in the
// browser through the bridge's opener.
function RichText({ source, empty, openPage }) {
  const html = sanitizeRichText(source, parseHtml) || empty;
  return h('div', {
    class: 'cv-rich-text',
    dangerouslySetInnerHTML: { __html: html },
    onclick: (event) => {
      const link = event.target.closest?.('a');
      if (!link) return;
      event.preventDefault();
      const href = link.getAttribute('href');
      if (isWebAddress(href)) openPage(href);
    },
  });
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
  return h(Picture, { key: url ?? '', url, class: className, fallback: h('div', { class: `${className} cv-initials`, text: initials(name) }) });
}

// The installed row of a result in the selected client's list, when there is one.
function installedRowOf(rows, result) {
  return (rows ?? []).find(
    (row) => row.provider === result.provider && row.externalId !== undefined && row.externalId !== null
      && String(row.externalId) === String(result.externalId),
  ) ?? null;
}

// The modal. `deps`: { api(), client(), state(), pushEscape, openPage(url), isBusy(key),
// install(provider, externalId, fileId, key, name) }; `result` the add-on (its `installed`
// flag follows the opener's installs); `tab` the first tab; `onClose()` takes it away. The
// opener gives it a new `key` for each add-on it opens, so each opening reads afresh.
export function DetailsModal({ deps, result, tab = 'description', onClose }) {
  const redraw = useRedraw();
  const m = useRecord(() => ({ details: null, loading: true, tab, changelog: null, changelogLoading: false, gallery: 0, alive: true }));
  const latest = useRef(deps);
  latest.current = deps;
  const r = result;

  const loadChangelog = (fileId) => {
    m.changelogLoading = true;
    const d = latest.current;
    d.api()
      .getAddonChangelog(d.client(), r.provider, r.externalId, fileId ?? null)
      .then((text) => { m.changelog = String(text ?? '').trim() ? text : '<p>No changelog provided for this release.</p>'; })
      .catch(() => { m.changelog = '<p>Changelog not available for this release.</p>'; })
      .finally(() => { m.changelogLoading = false; if (m.alive) redraw(); });
  };
  useEffect(() => {
    const d = latest.current;
    if (m.tab === 'changelog') loadChangelog(r.latestFileId);
    d.api()
      .getAddonDetails(d.client(), r.provider, r.externalId)
      .then((details) => { m.details = details; })
      .catch(() => {})
      .finally(() => { m.loading = false; if (m.alive) redraw(); });
    return () => { m.alive = false; };
  }, []);
  useBackdropClass('cv-addon-details', 'cv-details-dialog');

  const state = deps.state();
  const progress = clientProgress(state.progress, deps.client());
  const d = m.details ?? {};
  const pick = (list, fallback) => (Array.isArray(list) && list.length ? list : fallback ?? []);
  const screenshots = pick(d.screenshots, r.screenshots);
  const categories = pick(d.categories, r.categories);
  const versions = pick(d.gameVersions, r.gameVersions);
  const files = d.files ?? [];
  const latestVersion = cleanVersion(d.latestVersion ?? r.latestVersion);
  const installedRow = installedRowOf(state.installed, r);
  const installed = cleanVersion(installedRow?.installedVersion ?? r.installedVersion);
  const updatedAt = d.lastUpdated ?? r.lastUpdated ?? r.dateModified;
  const count = shortCount(r.downloadCount);
  const key = resultKey(r);
  const busy = deps.isBusy(key);
  const byline = (nowMs) => {
    const updated = relativeTime(updatedAt, nowMs);
    return [
      r.author ? `by ${r.author}` : '',
      installed ? `Installed: ${installed}` : '',
      latestVersion ? `Latest: ${latestVersion}` : '',
      updated ? `Updated ${updated}` : '',
    ].filter(Boolean).join(' \u2022 ');
  };
  const head = h('div', { class: 'cv-detail-head' },
    thumb(r.thumbnailUrl, r.name, 'cv-addon-icon'),
    h('div', { class: 'cv-detail-title' },
      h('div', { class: 'cv-detail-name' }, h('strong', { text: r.name, title: r.name }), h('span', { class: 'cv-pill', text: providerLabel(r.provider) }),
        count ? h('span', { class: 'cv-muted', text: `${count} downloads` }) : null),
      h(LiveText, { tag: 'p', class: 'cv-muted', time: byline })),
    h('button', { type: 'button', class: 'cv-icon-button cv-dialog-close', title: 'Close (Esc)', 'aria-label': 'Close', text: '\u2715', onclick: () => onClose() }));
  const tabs = h(TabRow, {
    tabs: [
      { id: 'description', label: 'Description', active: m.tab === 'description' },
      { id: 'gallery', label: 'Gallery', count: screenshots.length, active: m.tab === 'gallery' },
      { id: 'files', label: 'Files', count: files.length, active: m.tab === 'files' },
      { id: 'changelog', label: 'Changelog', active: m.tab === 'changelog' },
    ],
    onPick: (id) => {
      m.tab = id;
      if (id === 'changelog' && m.changelog === null && !m.changelogLoading) loadChangelog(d.latestFileId ?? r.latestFileId);
      redraw();
    },
  });
  let content;
  if (m.tab === 'description') {
    content = h('div', {},
      categories.length || versions.length
        ? h('div', { class: 'cv-pills' }, ...categories.map((c) => h('span', { class: 'cv-pill', text: c })),
          ...versions.slice(0, 6).map((v) => h('span', { class: 'cv-pill cv-pill-version', text: v })))
        : null,
      m.loading ? h('p', { class: 'cv-muted', text: 'Loading full description & files...' })
        : h(RichText, { source: d.description ?? r.summary ?? '', empty: '<p>No description provided.</p>', openPage: deps.openPage }));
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
            h('button', { key: i, type: 'button', class: `cv-gallery-thumb${i === m.gallery ? ' cv-active' : ''}`, 'aria-label': `Screenshot ${i + 1}`,
              'aria-pressed': i === m.gallery ? 'true' : 'false', onclick: () => { m.gallery = i; redraw(); } },
              h('img', { src: s.thumbnailUrl || s.url, alt: '' }))))
          : null);
    }
  } else if (m.tab === 'files') {
    if (m.loading) content = h('p', { class: 'cv-muted', text: 'Loading compatible files...' });
    else if (!files.length) content = h('p', { class: 'cv-muted', text: 'No individual file versions listed for this source. Use the Install button below to install the latest release.' });
    else content = h('div', { class: 'cv-file-list' }, ...files.map((file) => {
      const fk = fileKey(r, file.fileId);
      const fileBusy = deps.isBusy(fk);
      return h('div', { class: 'cv-file-row', key: String(file.fileId) },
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
      : h(RichText, { source: m.changelog, empty: '<p>No changelog provided for this release.</p>', openPage: deps.openPage });
  }
  return h(
    Dialog,
    {
      id: 'cv-addon-details',
      title: r.name,
      wide: true,
      closeButton: false,
      onClose,
      pushEscape: deps.pushEscape,
      footer: [
        h('button', { type: 'button', class: 'cv-button', text: 'Close', onclick: () => onClose() }),
        h('button', {
          type: 'button',
          class: 'cv-button cv-primary',
          id: 'cv-detail-install',
          disabled: busy,
          text: busy ? 'Installing...' : r.installed ? 'Reinstall' : 'Install',
          onclick: () => deps.install(r.provider, r.externalId, d.latestFileId ?? r.latestFileId ?? null, key, r.name),
        }),
      ],
    },
    head,
    tabs,
    h('div', { class: 'cv-detail-content' }, content),
    progressRow(progress[key]),
  );
}
