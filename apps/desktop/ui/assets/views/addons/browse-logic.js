// The rules of the Browse & Install tab and the add-on detail modal, without the DOM:
// categories and sorts, the debounced search with its stale-answer guard and paging, short
// counts and ages, the Markdown converter and the sanitiser that rebuilds description and
// changelog HTML from an allow-list.

import { addonRowId, daysAgoText } from '../../shared.js';

export const SEARCH_PLACEHOLDER = 'Search addons or paste a CurseForge or GitHub link...';
export const SEARCH_DEBOUNCE_MS = 200;
export const FULL_PAGE_ROWS = 18;

// [label, CurseForge id, WoWInterface id or null]
export const CATEGORIES = [
  ['Boss Encounters', 1014, 26],
  ['Action Bars', 1018, 19],
  ['Bags & Inventory', 1009, 20],
  ['Combat', 1019, 25],
  ['Unit Frames', 1016, 21],
  ['Map & Minimap', 1011, 24],
  ['Quests & Leveling', 1013, 18],
  ['Auction & Economy', 1002, null],
  ['Buffs & Debuffs', 1005, 22],
  ['Professions', 1015, 40],
  ['Chat', 1001, null],
  ['PvP', 1004, null],
  ['UI & Misc', 1017, 27],
];

export const SORTS = [
  [2, 'Popular'],
  [6, 'Most Downloaded'],
  [3, 'Recently Updated'],
];
export const DEFAULT_SORT = 2;

// The category ids a search sends for the selected category indices, in selection order,
// each once.
export function categoryIdsFor(provider, selected) {
  const ids = [];
  const add = (id) => {
    if (id !== null && id !== undefined && !ids.includes(id)) ids.push(id);
  };
  for (const index of selected ?? []) {
    const row = CATEGORIES[index];
    if (!row) continue;
    const [, curse, wowi] = row;
    if (provider === 'all') {
      add(curse);
      add(wowi);
    } else if (provider === 'curseforge') {
      add(curse);
    } else if (provider === 'wowinterface' || provider === 'github') {
      add(wowi);
    }
  }
  return ids;
}

// Whether "Load More Addons" is offered after a page. The search answers it (`hasMore`: a
// catalogue holds results after this page), since the rows kept say nothing of it: pages of
// 50 and 24 are merged, and CurseForge projects without a file for the client are left out.
// Only a bare list is judged by its length.
export function moreAvailable(rows, provider, hasMore = undefined) {
  if (provider === 'tukui' || provider === 'github') return false;
  if (typeof hasMore === 'boolean') return hasMore;
  return (rows?.length ?? 0) >= FULL_PAGE_ROWS;
}

// A further page's rows appended to the shown ones, without add-ons already shown; each
// add-on once by the key its card is drawn under (a key drawn twice confuses the list's
// redraw, which then loses or repeats cards).
export function appendPage(shown, rows) {
  const seen = new Set(shown.map((row) => addonRowId(row.provider, row.externalId)));
  const out = [...shown];
  for (const row of rows ?? []) {
    const key = addonRowId(row.provider, row.externalId);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(row);
  }
  return out;
}

export function shortCount(count) {
  const n = Number(count);
  if (!Number.isFinite(n) || n <= 0) return '';
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(n);
}

// "Today", "3d ago", "2mo ago", "1y ago" for "ms:{milliseconds}" or a date text; '' when unreadable.
export function relativeTime(value, now = Date.now()) {
  if (value === undefined || value === null || value === '') return '';
  const text = String(value);
  const time = text.startsWith('ms:') ? Number(text.slice(3)) : Date.parse(text);
  if (!Number.isFinite(time)) return '';
  return daysAgoText(Math.floor((now - time) / 86_400_000));
}

// The rows, the catalogues that failed and whether more follow, of one answer of
// "search_addons" ({ results, failedSources: [{ source, error }], hasMore }; a bare list has
// no failures and leaves `more` to its length).
export function readSearchAnswer(answer) {
  if (Array.isArray(answer)) return { rows: answer, failed: [], more: undefined };
  return {
    rows: Array.from(answer?.results ?? []),
    failed: Array.from(answer?.failedSources ?? []),
    more: typeof answer?.hasMore === 'boolean' ? answer.hasMore : undefined,
  };
}

// "CurseForge", "CurseForge and GitHub", "CurseForge, Tukui and GitHub".
export function sourceNames(failed) {
  const names = (failed ?? []).map((f) => f.source).filter(Boolean);
  return names.length <= 1 ? names.join('') : `${names.slice(0, -1).join(', ')} and ${names.at(-1)}`;
}

// The note above results that some catalogues could not give: '' when all answered.
export function failedSourcesText(failed) {
  const names = sourceNames(failed);
  return names ? `${names} could not be searched; showing results from the other catalogues.` : '';
}

// An answer with no rows and catalogues that failed is told as their failure (with Retry),
// not as "No matching addons": { service, error } for the failure's place, or null.
export function emptyAnswerFailure(failed) {
  if (!failed?.length) return null;
  return { service: sourceNames(failed), error: new Error(failed.map(failureText).join(' ')) };
}

// One catalogue's failure named once: "CurseForge: timed out", and "CurseForge answered with
// an error (HTTP 500)." as it came when its reason already begins with the name.
function failureText({ source, error }) {
  const reason = String(error ?? '');
  return source && !reason.startsWith(source) ? `${source}: ${reason}` : reason;
}

// The search of the Browse tab. `deps`: { search(query, sortField, categoryIds, page) →
// promise of an answer (readSearchAnswer), onState(state), onError(error), setTimer,
// clearTimer }. Only the latest request's answer is applied; `schedule` waits 200 ms, a newer
// change restarting the wait. `answered` turns true once a search has ended (rows or error),
// so the screen tells "still loading" from "nothing found"; `failed` lists the catalogues
// the shown page could not ask.
export function createBrowseSearch(deps) {
  const setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = deps.clearTimer ?? ((id) => clearTimeout(id));
  const state = { results: [], page: 0, more: false, searching: false, answered: false, failed: [], request: 0 };
  let timer = null;
  let last = { query: '', sortField: DEFAULT_SORT, categories: [] };
  const provider = 'all';
  const publish = () => deps.onState?.({ ...state });

  async function run(params, page) {
    last = params;
    const request = ++state.request;
    state.searching = true;
    publish();
    try {
      const answer = await deps.search(params.query, params.sortField, categoryIdsFor(provider, params.categories), page);
      if (request !== state.request) return;
      const { rows, failed, more } = readSearchAnswer(answer);
      state.failed = failed;
      state.results = page === 0 ? appendPage([], rows) : appendPage(state.results, rows);
      state.page = page;
      state.more = moreAvailable(rows, provider, more);
    } catch (error) {
      if (request === state.request) deps.onError?.(error);
    } finally {
      if (request === state.request) {
        state.searching = false;
        state.answered = true;
        publish();
      }
    }
  }

  return {
    state,
    schedule(params) {
      if (timer !== null) clearTimer(timer);
      timer = setTimer(() => {
        timer = null;
        run(params, 0);
      }, SEARCH_DEBOUNCE_MS);
    },
    now(params) {
      if (timer !== null) clearTimer(timer);
      timer = null;
      return run(params, 0);
    },
    loadMore() {
      if (state.searching || !state.more) return Promise.resolve();
      return run(last, state.page + 1);
    },
    markInstalled(providerId, externalId) {
      state.results = state.results.map((row) =>
        row.provider === providerId && row.externalId === externalId ? { ...row, installed: true } : row,
      );
      publish();
    },
  };
}

// The progress keys of the screens; a result's is the id of its My Addons row, so both
// show the same install's bar.
export const resultKey = (result) => addonRowId(result.provider, result.externalId);
export const fileKey = (result, fileId) => `${resultKey(result)}:${fileId}`;

export function releaseLabel(releaseType) {
  const text = String(releaseType ?? '').toLowerCase();
  if (text === 'release' || releaseType === 1) return 'Release';
  if (text === 'beta' || releaseType === 2) return 'Beta';
  return 'Alpha';
}

// The result the modal shows for a row of "My Addons".
export function resultFromInstalled(row) {
  return {
    provider: row.provider,
    externalId: row.externalId,
    name: row.name,
    author: row.author,
    summary: row.summary ?? '',
    downloadCount: 0,
    thumbnailUrl: row.thumbnailUrl ?? null,
    websiteUrl: row.websiteUrl ?? null,
    latestVersion: row.latestVersion ?? row.installedVersion,
    installedVersion: row.installedVersion ?? null,
    latestFileId: row.latestFileId ?? null,
    allowModDistribution: true,
    installed: true,
    categories: [],
    gameVersions: row.gameVersion ? [row.gameVersion] : [],
    screenshots: [],
  };
}

// ---------------------------------------------------------------------------------------
// Markdown

export function escapeHtml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

const URL_RE = 'https?:\\/\\/[^\\s)]+';

function inline(text) {
  const codes = [];
  let out = String(text).replace(/`([^`]+)`/g, (_, code) => {
    codes.push(`<code>${escapeHtml(code)}</code>`);
    return `\u0000${codes.length - 1}\u0000`;
  });
  out = escapeHtml(out);
  out = out.replace(new RegExp(`!\\[([^\\]]*)\\]\\((${URL_RE})\\)`, 'g'), (_, alt, src) => `<img src="${src}" alt="${alt}" loading="lazy" />`);
  out = out.replace(new RegExp(`\\[([^\\]]+)\\]\\((${URL_RE})\\)`, 'g'), (_, label, href) => `<a href="${href}">${label}</a>`);
  out = out.replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>').replace(/__(.+?)__/g, '<strong>$1</strong>');
  out = out.replace(/~~(.+?)~~/g, '<del>$1</del>');
  out = out.replace(/(^|[\s(])\*([^*\s][^*]*?)\*(?=[\s).,!?:;]|$)/g, '$1<em>$2</em>');
  out = out.replace(new RegExp(`(^|[\\s(]|&gt;)(${URL_RE})`, 'g'), (_, lead, url) => `${lead}<a href="${url}">${url}</a>`);
  return out.replace(/\u0000(\d+)\u0000/g, (_, i) => codes[Number(i)]);
}

export function markdownToHtml(text) {
  const lines = String(text ?? '').replace(/\r\n/g, '\n').split('\n');
  const blocks = [];
  const isRule = (line) => /^(-{3,}|\*{3,}|_{3,})\s*$/.test(line.trim());
  const heading = (line) => /^(#{1,6}) (.*)$/.exec(line);
  const quote = (line) => line.startsWith('>');
  const bullet = (line) => /^[-*+] /.test(line);
  const ordered = (line) => /^\d+\. /.test(line);
  const fence = (line) => line.trim().startsWith('```');
  const startsBlock = (line) => fence(line) || isRule(line) || heading(line) || quote(line) || bullet(line) || ordered(line);
  for (let i = 0; i < lines.length; ) {
    const line = lines[i];
    if (fence(line)) {
      const code = [];
      i += 1;
      while (i < lines.length && !fence(lines[i])) code.push(escapeHtml(lines[i++]));
      i += 1;
      blocks.push(`<pre><code>${code.join('\n')}</code></pre>`);
    } else if (line.trim() === '') {
      i += 1;
    } else if (isRule(line)) {
      blocks.push('<hr />');
      i += 1;
    } else if (heading(line)) {
      const [, marks, rest] = heading(line);
      blocks.push(`<h${marks.length}>${inline(rest)}</h${marks.length}>`);
      i += 1;
    } else if (quote(line)) {
      const parts = [];
      while (i < lines.length && quote(lines[i])) parts.push(inline(lines[i++].replace(/^>\s?/, '')));
      blocks.push(`<blockquote>${parts.join('<br />')}</blockquote>`);
    } else if (bullet(line) || ordered(line)) {
      const test = bullet(line) ? bullet : ordered;
      const tag = bullet(line) ? 'ul' : 'ol';
      const items = [];
      while (i < lines.length && test(lines[i])) items.push(`<li>${inline(lines[i++].replace(/^([-*+]|\d+\.) /, ''))}</li>`);
      blocks.push(`<${tag}>${items.join('')}</${tag}>`);
    } else {
      const parts = [];
      while (i < lines.length && lines[i].trim() !== '' && !startsBlock(lines[i])) parts.push(inline(lines[i++]));
      blocks.push(`<p>${parts.join('<br />')}</p>`);
    }
  }
  return blocks.join('\n');
}

// ---------------------------------------------------------------------------------------
// The sanitiser

const HTML_TAG = /<\/?(p|div|br|h[1-6]|ul|ol|li|a|img|strong|b|em|i|blockquote|pre|table)(\s[^>]*)?\/?>/i;
export function looksLikeHtml(text) {
  return HTML_TAG.test(String(text ?? ''));
}

const DROPPED = new Set(['script', 'style', 'iframe', 'object', 'embed', 'form', 'input', 'button', 'textarea', 'select', 'svg', 'noscript']);
const ALLOWED = new Set([
  'p', 'br', 'div', 'span', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'strong', 'b', 'em', 'i', 'u', 's', 'del', 'code',
  'pre', 'blockquote', 'ul', 'ol', 'li', 'a', 'img', 'hr', 'table', 'thead', 'tbody', 'tr', 'th', 'td',
]);

export const isWebAddress = (value) => /^https?:\/\//i.test(String(value ?? '').trim());

// A CurseForge "linkout" address replaced by the address it carries.
export function unwrapLinkout(href) {
  const text = String(href ?? '').trim();
  try {
    const url = new URL(text);
    const host = url.hostname.toLowerCase();
    if ((host === 'curseforge.com' || host.endsWith('.curseforge.com')) && url.pathname === '/linkout') {
      const remote = url.searchParams.get('remoteUrl');
      if (remote && isWebAddress(remote)) return remote;
    }
  } catch {
    // not an address: kept as it is, and refused below unless it is a web address
  }
  return text;
}

// Rebuilds `source` (a parsed tree: nodes with nodeType 1 element / 3 text, tagName,
// getAttribute, childNodes) into `target` through `doc` (createElement, createTextNode).
export function rebuildNodes(source, target, doc) {
  for (const node of Array.from(source.childNodes ?? [])) {
    if (node.nodeType === 3) {
      target.appendChild(doc.createTextNode(node.nodeValue ?? node.textContent ?? ''));
      continue;
    }
    if (node.nodeType !== 1) continue;
    const tag = String(node.tagName ?? '').toLowerCase();
    if (DROPPED.has(tag)) continue;
    if (!ALLOWED.has(tag)) {
      rebuildNodes(node, target, doc);
      continue;
    }
    if (tag === 'img') {
      const src = node.getAttribute('src');
      if (!isWebAddress(src)) continue;
      const img = doc.createElement('img');
      img.setAttribute('src', String(src).trim());
      img.setAttribute('loading', 'lazy');
      const alt = node.getAttribute('alt');
      if (alt !== null && alt !== undefined) img.setAttribute('alt', alt);
      target.appendChild(img);
      continue;
    }
    const element = doc.createElement(tag);
    if (tag === 'a') {
      const href = unwrapLinkout(node.getAttribute('href'));
      if (isWebAddress(href)) element.setAttribute('href', href);
      element.setAttribute('rel', 'noopener noreferrer');
    }
    rebuildNodes(node, element, doc);
    target.appendChild(element);
  }
  return target;
}

// The HTML of a description or changelog, rebuilt from the allow-list; '' for empty text.
// `parse(html)` answers a document whose body holds the parsed nodes (DOMParser in the view).
export function sanitizeRichText(text, parse) {
  const trimmed = String(text ?? '').trim();
  if (!trimmed) return '';
  const html = looksLikeHtml(trimmed) ? trimmed : markdownToHtml(trimmed);
  const parsed = parse(html);
  const fresh = parse('');
  const holder = fresh.createElement('div');
  rebuildNodes(parsed.body, holder, fresh);
  return holder.innerHTML;
}
