// The Browse & Install rules under node: the debounced search with its stale-answer guard
// and paging, Load More, category ids, short counts and ages, the progress reducer, the
// Markdown converter and the sanitiser over a node tree of the test's own.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { applyProgress, progressBar } from '../../ui/assets/shell/logic.js';
import {
  appendPage,
  categoryIdsFor,
  createBrowseSearch,
  emptyAnswerFailure,
  failedSourcesText,
  markdownToHtml,
  moreAvailable,
  rebuildNodes,
  relativeTime,
  sanitizeRichText,
  shortCount,
  unwrapLinkout,
} from '../../ui/assets/views/addons/browse-logic.js';

const rows = (n, from = 0, provider = 'curse_forge') =>
  Array.from({ length: n }, (_, i) => ({ provider, externalId: String(from + i), name: `A${from + i}` }));

// Timers the test fires by hand.
function manualTimers() {
  let next = 1;
  const pending = new Map();
  return {
    setTimer: (fn, ms) => {
      pending.set(next, { fn, ms });
      return next++;
    },
    clearTimer: (id) => pending.delete(id),
    fire() {
      const due = [...pending.values()];
      pending.clear();
      due.forEach((t) => t.fn());
      return due.map((t) => t.ms);
    },
    get count() {
      return pending.size;
    },
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

describe('browse search', () => {
  it('waits 200 ms after the last change and searches once', async () => {
    const timers = manualTimers();
    const calls = [];
    const search = createBrowseSearch({ ...timers, search: async (...args) => (calls.push(args), rows(3)) });
    for (const query of ['b', 'ba', 'bag']) search.schedule({ query, sortField: 2, categories: [2] });
    assert.equal(timers.count, 1);
    assert.deepEqual(timers.fire(), [200]);
    await settle();
    assert.deepEqual(calls, [['bag', 2, [1009, 20], 0]]);
    assert.equal(search.state.results.length, 3);
    assert.equal(search.state.searching, false);
  });

  it('drops a slow answer to an older search', async () => {
    const answers = {};
    const search = createBrowseSearch({
      search: (query) => new Promise((resolve) => (answers[query] = resolve)),
    });
    const old = search.now({ query: 'old', sortField: 2, categories: [] });
    const fresh = search.now({ query: 'new', sortField: 2, categories: [] });
    answers.new(rows(2, 100));
    await fresh;
    assert.equal(search.state.searching, false);
    answers.old(rows(5));
    await old;
    assert.deepEqual(search.state.results.map((r) => r.externalId), ['100', '101']);
  });

  it('shows only the latest error and keeps searching until the latest answers', async () => {
    const errors = [];
    const answers = [];
    const search = createBrowseSearch({
      search: () => new Promise((resolve, reject) => answers.push({ resolve, reject })),
      onError: (e) => errors.push(e),
    });
    const first = search.now({ query: 'a', sortField: 2, categories: [] });
    search.now({ query: 'b', sortField: 2, categories: [] });
    answers[0].reject(new Error('old failure'));
    await first;
    assert.deepEqual(errors, []);
    assert.equal(search.state.searching, true);
  });

  it('is answered only once a search has ended, and keeps the failed catalogues of the shown page', async () => {
    const answers = [];
    const search = createBrowseSearch({ search: () => new Promise((resolve, reject) => answers.push({ resolve, reject })), onError: () => {} });
    assert.equal(search.state.answered, false, 'nothing asked yet: not "no results"');
    const first = search.now({ query: '', sortField: 2, categories: [] });
    assert.equal(search.state.answered, false);
    const cf = { source: 'CurseForge', error: 'CurseForge answered with an error (HTTP 500).' };
    answers[0].resolve({ results: rows(2), failedSources: [cf] });
    await first;
    assert.deepEqual([search.state.answered, search.state.results.length, search.state.failed], [true, 2, [cf]]);
    // A bare list (the single catalogues) has no failures; a failed search is an answer too.
    const second = search.now({ query: 'x', sortField: 2, categories: [] });
    answers[1].resolve(rows(1));
    await second;
    assert.deepEqual(search.state.failed, []);
    const third = search.now({ query: 'y', sortField: 2, categories: [] });
    answers[2].reject(new Error('down'));
    await third;
    assert.equal(search.state.answered, true);
  });

  it('names the catalogues that failed: a note beside results, a failure in place of none', () => {
    const failed = [
      { source: 'CurseForge', error: 'CurseForge answered with an error (HTTP 500).' },
      { source: 'WoWInterface', error: 'Could not reach WoWInterface.' },
      { source: 'GitHub', error: 'GitHub is down.' },
    ];
    const cases = [
      [[], '', null],
      [failed.slice(0, 1), 'CurseForge could not be searched; showing results from the other catalogues.', 'CurseForge'],
      [failed.slice(0, 2), 'CurseForge and WoWInterface could not be searched; showing results from the other catalogues.', 'CurseForge and WoWInterface'],
      [failed, 'CurseForge, WoWInterface and GitHub could not be searched; showing results from the other catalogues.', 'CurseForge, WoWInterface and GitHub'],
    ];
    for (const [list, note, service] of cases) {
      assert.equal(failedSourcesText(list), note);
      assert.equal(emptyAnswerFailure(list)?.service ?? null, service);
    }
    // Each catalogue named once: a reason that begins with its name is not prefixed again.
    assert.equal(emptyAnswerFailure(failed.slice(0, 1)).error.message, 'CurseForge answered with an error (HTTP 500).');
    assert.equal(
      emptyAnswerFailure(failed).error.message,
      'CurseForge answered with an error (HTTP 500). WoWInterface: Could not reach WoWInterface. GitHub is down.',
    );
  });

  it('pages on with the same parameters and never shows an add-on twice', async () => {
    const calls = [];
    const pages = [rows(18, 0), [...rows(2, 16), ...rows(15, 18)]];
    const search = createBrowseSearch({ search: async (...args) => (calls.push(args), pages[args[3]]) });
    await search.now({ query: 'x', sortField: 3, categories: [7] });
    assert.equal(search.state.more, true);
    await search.loadMore();
    assert.deepEqual(calls[1], ['x', 3, [1002], 1]);
    assert.equal(search.state.results.length, 33);
    assert.equal(new Set(search.state.results.map((r) => r.externalId)).size, 33);
    assert.equal(search.state.more, false);  // 17 rows: the last page
  });
});

// The answers of "search_addons" say whether more follow (`hasMore`); the rows kept do not.
describe('paging by the answer', () => {
  // 120 results served in pages of 50, the first widened by a lookup that repeats some of
  // the later pages' results and an add-on twice within it.
  const answerOf = (page) => {
    const results = rows(50, page * 50).filter((r) => Number(r.externalId) < 120);
    if (page === 0) results.push(...rows(5, 60), ...rows(1, 3));
    return { results, failedSources: [], hasMore: (page + 1) * 50 < 120 };
  };

  it('shows 1..120 each once across the pages, and no more after the last', async () => {
    const asked = [];
    const search = createBrowseSearch({ search: async (...args) => (asked.push(args[3]), answerOf(args[3])) });
    await search.now({ query: 'paged', sortField: 2, categories: [] });
    const counts = [search.state.results.length];
    while (search.state.more) {
      await search.loadMore();
      counts.push(search.state.results.length);
    }
    assert.deepEqual(asked, [0, 1, 2]);
    assert.deepEqual(counts, [55, 100, 120]);
    const ids = search.state.results.map((r) => Number(r.externalId));
    assert.deepEqual([...ids].sort((a, b) => a - b), Array.from({ length: 120 }, (_, i) => i));
    await search.loadMore();
    assert.deepEqual(asked, [0, 1, 2], 'nothing is asked past the end');
  });

  it('follows hasMore whatever the rows kept, and a bare list by its length', () => {
    const cases = [
      // rows, provider, hasMore, offered
      [3, 'all', true, true], // a full page whose projects were mostly left out
      [50, 'all', false, false], // a full last page
      [0, 'all', true, true],
      [40, 'tukui', true, false],
      [40, 'github', true, false],
      [17, 'all', undefined, false],
      [18, 'all', undefined, true],
    ];
    for (const [n, provider, hasMore, offered] of cases) {
      assert.equal(moreAvailable(rows(n), provider, hasMore), offered, `${n} rows, ${provider}, ${hasMore}`);
    }
  });
});

describe('load more and categories', () => {
  it('offers more only after a full page outside tukui and github', () => {
    assert.equal(moreAvailable(rows(17), 'all'), false);
    assert.equal(moreAvailable(rows(18), 'all'), true);
    assert.equal(moreAvailable(rows(40), 'tukui'), false);
    assert.equal(moreAvailable(rows(40), 'github'), false);
    assert.deepEqual(appendPage(rows(2), [...rows(1, 1), ...rows(1, 5)]).map((r) => r.externalId), ['0', '1', '5']);
  });

  it('sends the ids of each provider in selection order, each once', () => {
    // Auction & Economy (7) has no WoWInterface id; Bags (2), Boss (0).
    const cases = [
      ['all', [2, 7, 0, 2], [1009, 20, 1002, 1014, 26]],
      ['curseforge', [2, 7, 0], [1009, 1002, 1014]],
      ['wowinterface', [2, 7, 0], [20, 26]],
      ['github', [12], [27]],
      ['tukui', [2], []],
    ];
    for (const [provider, selected, ids] of cases) assert.deepEqual(categoryIdsFor(provider, selected), ids, provider);
  });
});

describe('counts, ages and progress', () => {
  it('shortens counts and ages', () => {
    const cases = [[0, ''], [-3, ''], [999, '999'], [1000, '1.0K'], [15_250, '15.3K'], [2_450_000, '2.5M']];
    for (const [n, text] of cases) assert.equal(shortCount(n), text, String(n));
    const now = Date.parse('2025-06-01T12:00:00Z');
    const day = 86_400_000;
    const ages = [[`ms:${now}`, 'Today'], [`ms:${now + day}`, 'Today'], [`ms:${now - day}`, '1d ago'],
      [`ms:${now - 29 * day}`, '29d ago'], [`ms:${now - 65 * day}`, '2mo ago'], [`ms:${now - 800 * day}`, '2y ago'],
      ['2025-05-25T12:00:00Z', '7d ago'], ['not a date', ''], [null, '']];
    for (const [value, text] of ages) assert.equal(relativeTime(value, now), text, String(value));
  });

  it('keeps the last event per key until its done', () => {
    let map = {};
    map = applyProgress(map, { key: 'curse_forge:1', stage: 'downloading', percent: 0 });
    map = applyProgress(map, { key: 'curse_forge:1', stage: 'downloading', percent: 45 });
    map = applyProgress(map, { key: 'git_hub:a/b', stage: 'browser_download', percent: null });
    assert.deepEqual(progressBar(map['curse_forge:1']), { percent: 45, label: '45%' });
    assert.deepEqual(progressBar(map['git_hub:a/b']), { percent: 55, label: 'Finish download in browser...' });
    map = applyProgress(map, { key: 'curse_forge:1', stage: 'extracting', percent: null });
    assert.deepEqual(progressBar(map['curse_forge:1']), { percent: 100, label: 'Extracting...' });
    map = applyProgress(map, { key: 'curse_forge:1', stage: 'done', percent: 100 });
    assert.deepEqual(Object.keys(map), ['git_hub:a/b']);
  });
});

describe('markdown', () => {
  it('turns blocks and inline marks into HTML', () => {
    assert.equal(markdownToHtml('# Title\n- one\n- two'), '<h1>Title</h1>\n<ul><li>one</li><li>two</li></ul>');
    assert.equal(
      markdownToHtml('Line **bold** and *em*, `a<b>`\nnext <tag> & "q"\r\n\r\n> quoted\n> more\n1. first\n---'),
      '<p>Line <strong>bold</strong> and <em>em</em>, <code>a&lt;b&gt;</code><br />next &lt;tag&gt; &amp; &quot;q&quot;</p>\n' +
        '<blockquote>quoted<br />more</blockquote>\n<ol><li>first</li></ol>\n<hr />',
    );
    assert.equal(
      markdownToHtml('See [site](https://a.test/x) ![pic](https://img.test/p.png) https://b.test ~~old~~ __s__'),
      '<p>See <a href="https://a.test/x">site</a> <img src="https://img.test/p.png" alt="pic" loading="lazy" /> ' +
        '<a href="https://b.test">https://b.test</a> <del>old</del> <strong>s</strong></p>',
    );
    assert.equal(markdownToHtml('```\n<x>\n  y\n```\n[js](javascript:alert(1))'),
      '<pre><code>&lt;x&gt;\n  y</code></pre>\n<p>[js](javascript:alert(1))</p>');
  });
});

// A tiny tree: elements { nodeType 1, tagName, attrs, childNodes }, texts { nodeType 3 }.
const el = (tag, attrs = {}, ...children) => ({
  nodeType: 1,
  tagName: tag.toUpperCase(),
  attrs,
  childNodes: children.map((c) => (typeof c === 'string' ? { nodeType: 3, nodeValue: c } : c)),
  getAttribute(name) {
    return Object.hasOwn(this.attrs, name) ? this.attrs[name] : null;
  },
});
const fakeDoc = {
  createElement(tag) {
    return { tag, attrs: {}, children: [], setAttribute(k, v) { this.attrs[k] = v; }, appendChild(c) { this.children.push(c); } };
  },
  createTextNode(text) {
    return { text };
  },
};
const serialize = (node) =>
  node.text !== undefined
    ? node.text
    : `<${node.tag}${Object.entries(node.attrs).map(([k, v]) => ` ${k}="${v}"`).join('')}>${node.children.map(serialize).join('')}</${node.tag}>`;

describe('sanitiser', () => {
  it('rebuilds only the allowed elements and attributes', () => {
    const source = el('body', {},
      el('script', {}, 'alert(1)'),
      el('p', { onclick: 'x()', style: 'background:url(https://evil.test/a.png)', class: 'c' }, 'Hello ', el('b', {}, 'you')),
      el('a', { href: 'javascript:alert(1)' }, 'bad'),
      el('a', { href: ' HTTPS://ok.test/x ' }, 'good'),
      el('a', { href: 'https://www.curseforge.com/linkout?remoteUrl=https%3A%2F%2Fgithub.com%2Fa%2Fb' }, 'out'),
      el('img', { src: 'data:image/png;base64,AAA' }),
      el('img', { src: 'https://img.test/p.png', alt: 'pic', onerror: 'x()' }),
      el('font', { color: 'red' }, el('em', {}, 'kept'), el('iframe', {}, 'gone')),
      { nodeType: 8, nodeValue: 'comment' },
    );
    const out = rebuildNodes(source, fakeDoc.createElement('div'), fakeDoc);
    assert.equal(
      out.children.map(serialize).join(''),
      '<p>Hello <b>you</b></p><a rel="noopener noreferrer">bad</a>' +
        '<a href="HTTPS://ok.test/x" rel="noopener noreferrer">good</a>' +
        '<a href="https://github.com/a/b" rel="noopener noreferrer">out</a>' +
        '<img src="https://img.test/p.png" loading="lazy" alt="pic"></img><em>kept</em>',
    );
  });

  it('unwraps only web addresses out of CurseForge linkouts and renders empty text as nothing', () => {
    assert.equal(unwrapLinkout('https://curseforge.com/linkout?remoteUrl=javascript%3Aalert(1)'),
      'https://curseforge.com/linkout?remoteUrl=javascript%3Aalert(1)');
    assert.equal(unwrapLinkout('https://evil.test/linkout?remoteUrl=https%3A%2F%2Fx.test'), 'https://evil.test/linkout?remoteUrl=https%3A%2F%2Fx.test');
    assert.equal(sanitizeRichText('   ', () => assert.fail('nothing to parse')), '');
  });

  it('converts text without tags from Markdown before parsing', () => {
    const seen = [];
    const parse = (html) => {
      seen.push(html);
      const body = el('body', {});
      return { body, createElement: (tag) => ({ ...fakeDoc.createElement(tag), get innerHTML() { return this.children.map(serialize).join(''); } }), createTextNode: fakeDoc.createTextNode };
    };
    sanitizeRichText('# Head\n- item', parse);
    sanitizeRichText('<P>html</P>', parse);
    assert.deepEqual(seen, ['<h1>Head</h1>\n<ul><li>item</li></ul>', '', '<P>html</P>', '']);
  });
});
