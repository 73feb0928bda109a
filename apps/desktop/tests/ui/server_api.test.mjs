// `serverApi`: the web service's base (override, window, desktop), the GET routing with its
// in-flight sharing, and the twelve writes through "server_api_request" or plain HTTP.
import assert from 'node:assert/strict';
import { afterEach, describe, it } from 'node:test';

import {
  PRODUCT_WEB_ORIGIN,
  createServerApi,
  serverBase,
  setServerBaseOverride,
  webAuthHeaders,
} from '../../ui/assets/bridge.js';

const DESKTOP = { __CORVANTHE_IPC__: {}, location: { protocol: 'corvanthe:' } };
const storage = (value) => ({ getItem: () => value });
const BROWSER = { location: { protocol: 'https:' }, localStorage: storage(null) };

function reply(status, body) {
  const text = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
  return { ok: status >= 200 && status < 300, status, text: async () => text };
}

// A fetch that records its calls and answers from `answer(url, init)`; with `hold`, replies
// wait until `release()`.
function fakeFetch(answer = () => reply(200, { ok: true }), { hold = false } = {}) {
  const calls = [];
  const waiting = [];
  const fetch = (url, init) => {
    calls.push({ url, ...init });
    if (!hold) return Promise.resolve(answer(url, init));
    return new Promise((resolve) => waiting.push(() => resolve(answer(url, init))));
  };
  return { calls, fetch, release: () => waiting.splice(0).forEach((go) => go()) };
}

function recorder(answer = () => ({ ok: true })) {
  const calls = [];
  const invoke = async (command, args) => {
    calls.push([command, args]);
    return answer(command, args);
  };
  return { calls, invoke };
}

afterEach(() => setServerBaseOverride(''));

describe('serverBase', () => {
  it('prefers the override, then the edition', () => {
    assert.equal(serverBase(undefined), 'http://127.0.0.1:8080');
    assert.equal(serverBase(BROWSER), '');
    assert.equal(serverBase({ location: { protocol: 'file:' } }), PRODUCT_WEB_ORIGIN);
    assert.equal(serverBase(DESKTOP), PRODUCT_WEB_ORIGIN);
    // The shell hands over marketServerUrl: trimmed, without trailing slashes.
    setServerBaseOverride('  http://127.0.0.1:9000///  ');
    for (const win of [undefined, BROWSER, DESKTOP]) assert.equal(serverBase(win), 'http://127.0.0.1:9000');
    setServerBaseOverride('   ');
    assert.equal(serverBase(DESKTOP), PRODUCT_WEB_ORIGIN);
  });

  it('sends the web session only in a browser, never for a cookie session', () => {
    const session = JSON.stringify({ token: 'web-1', user: { battletag: 'Ana#1' } });
    assert.deepEqual(webAuthHeaders({ ...BROWSER, localStorage: storage(session) }), { Authorization: 'Bearer web-1' });
    assert.deepEqual(webAuthHeaders({ ...DESKTOP, localStorage: storage(session) }), {});
    const cookie = JSON.stringify({ token: 'cookie', user: { battletag: 'Ana#1' } });
    assert.deepEqual(webAuthHeaders({ ...BROWSER, localStorage: storage(cookie) }), {});
    for (const broken of ['{', JSON.stringify({ token: 't', user: {} })]) {
      assert.deepEqual(webAuthHeaders({ ...BROWSER, localStorage: storage(broken) }), {});
    }
  });
});

describe('serverApi GET routing', () => {
  it('shares one request among identical GETs in flight and follows the override', async () => {
    setServerBaseOverride('http://127.0.0.1:9000/');
    const { calls, fetch, release } = fakeFetch(() => reply(200, { stats: 1 }), { hold: true });
    const api = createServerApi({ fetch, window: () => DESKTOP, invoke: recorder().invoke });
    const first = api.getServerJson('/api/v1/db/stats?flavor=forever');
    const second = api.getServerJson('/api/v1/db/stats?flavor=forever');
    const other = api.getServerJson('/api/v1/news?flavor=forever');
    assert.equal(calls.length, 2);
    assert.equal(calls[0].url, 'http://127.0.0.1:9000/api/v1/db/stats?flavor=forever');
    assert.equal(calls[0].headers.Accept, 'application/json');
    assert.equal(calls[0].credentials, 'same-origin');
    assert.equal(calls[0].headers.Authorization, undefined, 'the desktop sends no session header itself');
    release();
    assert.deepEqual(await first, { stats: 1 });
    assert.deepEqual(await second, { stats: 1 });
    await other;
    // Settled entries leave the map: the next GET is a new request.
    const again = api.getServerJson('/api/v1/db/stats?flavor=forever');
    release();
    await again;
    assert.equal(calls.length, 3);
  });

  it('fails with the reply error or the status, and shares a failure too', async () => {
    const { fetch, release, calls } = fakeFetch(
      (url) => (url.endsWith('/a') ? reply(404, { error: 'No such zone.' }) : reply(500, 'oops')),
      { hold: true },
    );
    const api = createServerApi({ fetch, window: () => BROWSER });
    const a1 = api.getServerJson('/api/v1/db/a');
    const a2 = api.getServerJson('/api/v1/db/a');
    const b = api.getServerJson('/api/v1/db/b');
    release();
    await assert.rejects(a1, { message: 'No such zone.' });
    await assert.rejects(a2, { message: 'No such zone.' });
    await assert.rejects(b, { message: 'HTTP 500' });
    assert.equal(calls.length, 2);
    assert.equal(calls[0].url, '/api/v1/db/a', 'a browser asks its own origin');
  });

  it('uses the pass-through commands once they exist', async () => {
    const { calls: fetched, fetch } = fakeFetch(() => reply(200, { direct: true }));
    const { calls, invoke } = recorder((command) => {
      if (command === 'codex_fetch_json') throw 'Failed reaching Corvanthe DB server: down';
      if (command === 'logs_fetch_json') throw 'Corvanthe Logs returned HTTP 500';
      return null;
    });
    const getCommands = new Set(['codex_fetch_json', 'logs_fetch_json']);
    const api = createServerApi({ fetch, invoke, window: () => DESKTOP, getCommands });
    // A failed Codex command falls back to a direct GET of the same path.
    assert.deepEqual(await api.getServerJson('/api/v1/db/item/19019?flavor=forever'), { direct: true });
    assert.deepEqual(calls, [['codex_fetch_json', { relPathAndQuery: '/api/v1/db/item/19019?flavor=forever' }]]);
    assert.equal(fetched.length, 1);
    // A failed logs command is the answer; nothing is fetched.
    await assert.rejects(api.getServerJson('/api/v1/logs/reports/AB'), /HTTP 500/);
    assert.equal(fetched.length, 1);

    // Until the commands exist, the same paths are fetched directly.
    const plain = createServerApi({ fetch, invoke: recorder().invoke, window: () => DESKTOP });
    await plain.getServerJson('/api/v1/logs/reports/AB');
    assert.equal(fetched.length, 2);
  });
});

describe('serverApi writes', () => {
  const WRITES = [
    ['postCodexComment', [{ kind: 'item', id: 1, body: 'hi' }], 'POST', '/api/v1/db/comments', { kind: 'item', id: 1, body: 'hi' }],
    ['editCodexComment', [7, 'new text'], 'POST', '/api/v1/db/comments/7/edit', { body: 'new text' }],
    ['voteCodexComment', [7, 1], 'POST', '/api/v1/db/comments/7/vote', { vote: 1 }],
    ['deleteCodexComment', [7], 'DELETE', '/api/v1/db/comments/7', null],
    ['listMyGuilds', [], 'GET', '/api/v1/guilds', null],
    ['createGuild', [{ name: 'G' }], 'POST', '/api/v1/guilds', { name: 'G' }],
    ['joinGuild', ['INV-1'], 'POST', '/api/v1/guilds/join', { inviteCode: 'INV-1' }],
    ['leaveGuild', [3], 'DELETE', '/api/v1/guilds/3', null],
    ['updateLogReportVisibility', ['AB/c', 'guild'], 'POST', '/api/v1/logs/reports/AB%2Fc/visibility', { visibility: 'guild', guildId: null }],
    ['syncBnetCharacters', [], 'POST', '/api/v1/armory/sync-bnet', {}],
    ['saveArmoryBuild', [{ talents: 'x' }], 'POST', '/api/v1/armory/builds', { talents: 'x' }],
    ['deleteArmoryBuild', [9], 'DELETE', '/api/v1/armory/builds/9', null],
    ['leaveGuild', ['..'], 'DELETE', '/api/v1/guilds/%2E%2E', null],
    ['deleteArmoryBuild', ['.'], 'DELETE', '/api/v1/armory/builds/%2E', null],
  ];

  it('go through "server_api_request" on the desktop', async () => {
    const { calls, invoke } = recorder(() => ({ guilds: [{ id: 1 }] }));
    const { calls: fetched, fetch } = fakeFetch();
    const api = createServerApi({ invoke, fetch, window: () => DESKTOP });
    for (const [member, args, method, relPathAndQuery, body] of WRITES) {
      calls.length = 0;
      await api[member](...args);
      assert.deepEqual(calls, [['server_api_request', { method, relPathAndQuery, body }]], member);
    }
    assert.equal(fetched.length, 0);
    assert.deepEqual(await api.listMyGuilds(), [{ id: 1 }]);
    assert.equal(await api.leaveGuild(3), undefined);
  });

  it('keep their fixed answers when the desktop command fails', async () => {
    const { invoke } = recorder(() => {
      throw 'Corvanthe server returned HTTP 500';
    });
    const { calls: fetched, fetch } = fakeFetch(() => reply(200, { id: 'build-1' }));
    const api = createServerApi({ invoke, fetch, window: () => DESKTOP });
    assert.deepEqual(await api.listMyGuilds(), []);
    await assert.rejects(api.joinGuild('X'), (error) => error === 'Corvanthe server returned HTTP 500');
    assert.equal(fetched.length, 0);
    // The one second attempt: a build is saved by plain HTTP.
    assert.deepEqual(await api.saveArmoryBuild({ talents: 'x' }), { id: 'build-1' });
    assert.equal(fetched.length, 1);
    assert.equal(fetched[0].url, `${PRODUCT_WEB_ORIGIN}/api/v1/armory/builds`);
    assert.equal(fetched[0].body, JSON.stringify({ talents: 'x' }));
  });

  it('are plain HTTP in a browser with their own failure texts', async () => {
    const session = JSON.stringify({ token: 'web-1', user: { battletag: 'Ana#1' } });
    const win = { ...BROWSER, localStorage: storage(session) };
    let next = reply(200, { ok: 1 });
    const { calls, fetch } = fakeFetch(() => next);
    const api = createServerApi({ invoke: recorder().invoke, fetch, window: () => win });

    await api.joinGuild('INV-1');
    assert.equal(calls[0].method, 'POST');
    assert.equal(calls[0].url, '/api/v1/guilds/join');
    assert.equal(calls[0].headers.Authorization, 'Bearer web-1');
    assert.equal(calls[0].headers['Content-Type'], 'application/json');
    assert.equal(calls[0].body, '{"inviteCode":"INV-1"}');

    next = reply(204);
    assert.deepEqual(await api.deleteCodexComment(7), { ok: true });
    assert.equal(calls[1].body, undefined);
    assert.equal(calls[1].headers['Content-Type'], undefined);

    for (const [member, args, text] of [
      ['syncBnetCharacters', [], 'Character sync failed (HTTP 502)'],
      ['deleteArmoryBuild', [9], 'Delete failed (HTTP 502)'],
      ['saveArmoryBuild', [{}], 'Failed saving build (HTTP 502)'],
      ['createGuild', [{}], 'HTTP 502'],
    ]) {
      next = reply(502, 'bad gateway');
      await assert.rejects(api[member](...args), { message: text }, member);
    }
    next = reply(403, { error: 'Not a member.' });
    await assert.rejects(api.createGuild({}), { message: 'Not a member.' });
    next = reply(500, { error: 'x' });
    assert.deepEqual(await api.listMyGuilds(), []);
  });
});
