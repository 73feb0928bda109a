// `serverApi`: the web service's base (override, window, desktop), the GET routing with its
// in-flight sharing, the twelve writes through "server_api_request" or plain HTTP, and every
// other member's method, path and query; the browser's web session and the site helpers.
import assert from 'node:assert/strict';
import { afterEach, describe, it } from 'node:test';

import {
  PRODUCT_WEB_ORIGIN,
  SITE_FLAVORS,
  battletagDisplayName,
  createServerApi,
  normalizeSiteFlavor,
  readWebAuth,
  serverBase,
  setServerBaseOverride,
  siteFlavor,
  siteFlavorSlug,
  storeWebAuth,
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
    const api = createServerApi({ fetch, window: () => DESKTOP, invoke: recorder().invoke, getCommands: new Set() });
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

  it('words its own failures as the program does (status and reason, unreadable, unreached), and shares a failure too', async () => {
    const { fetch, release, calls } = fakeFetch(
      (url) => (url.endsWith('/a') ? reply(404, { error: 'No such zone.' }) : reply(500, 'oops')),
      { hold: true },
    );
    const api = createServerApi({ fetch, window: () => BROWSER });
    const a1 = api.getServerJson('/api/v1/db/a');
    const a2 = api.getServerJson('/api/v1/db/a');
    const b = api.getServerJson('/api/v1/db/b');
    release();
    await assert.rejects(a1, { message: 'Corvanthe Codex answered with an error (HTTP 404): No such zone.' });
    await assert.rejects(a2, { message: 'Corvanthe Codex answered with an error (HTTP 404): No such zone.' });
    await assert.rejects(b, { message: 'Corvanthe Codex answered with an error (HTTP 500).' });
    assert.equal(calls.length, 2);
    assert.equal(calls[0].url, '/api/v1/db/a', 'a browser asks its own origin');
    const unreadable = createServerApi({ fetch: fakeFetch(() => reply(200, '{"items": [')).fetch, window: () => BROWSER });
    await assert.rejects(unreadable.getArmoryCharacter('Nightfall', 'Ana', 'forever'), {
      message: 'The Corvanthe Armory sent an answer that could not be read.',
    });
    const refused = createServerApi({ fetch: fakeFetch(() => Promise.reject(new TypeError('Load failed'))).fetch, window: () => BROWSER });
    await assert.rejects(refused.listLogReports({}), {
      message: 'Corvanthe Logs could not be reached. Check your internet connection and try again.',
    });
  });

  it('uses the pass-through commands once they exist', async () => {
    const { calls: fetched, fetch } = fakeFetch(() => reply(200, { direct: true }));
    const { calls, invoke } = recorder((command) => {
      // a request the program did not make (a refused path has none of the four shapes)
      if (command === 'codex_fetch_json') throw 'Failed reaching Corvanthe DB server: refused path /api/v1/db/x';
      if (command === 'logs_fetch_json') throw 'Corvanthe Logs answered with an error (HTTP 500).';
      return null;
    });
    const getCommands = new Set(['codex_fetch_json', 'logs_fetch_json']);
    const api = createServerApi({ fetch, invoke, window: () => DESKTOP, getCommands });
    // A Codex command that did not make its request falls back to a direct GET of the same path.
    assert.deepEqual(await api.getServerJson('/api/v1/db/item/19019?flavor=forever'), { direct: true });
    assert.deepEqual(calls, [['codex_fetch_json', { relPathAndQuery: '/api/v1/db/item/19019?flavor=forever' }]]);
    assert.equal(fetched.length, 1);
    // A failed logs command is the answer; nothing is fetched.
    await assert.rejects(api.getServerJson('/api/v1/logs/reports/AB'), /HTTP 500/);
    assert.equal(fetched.length, 1);

    // By default both kinds go through their commands; nothing is fetched.
    const routed = recorder(() => ({ reports: [] }));
    const plain = createServerApi({ fetch, invoke: routed.invoke, window: () => DESKTOP });
    assert.deepEqual(await plain.listLogReports({ flavor: 'forever', q: 'mc', limit: 40 }), { reports: [] });
    await plain.getArmoryCharacter('Nightfall', 'Ana', 'forever');
    await plain.getServerJson('/api/v1/db/item/1');
    assert.deepEqual(routed.calls, [
      ['logs_fetch_json', { relPathAndQuery: '/api/v1/logs/reports?flavor=forever&q=mc&limit=40' }],
      ['codex_fetch_json', { relPathAndQuery: '/api/v1/armory/character/Nightfall/Ana?flavor=forever' }],
      ['codex_fetch_json', { relPathAndQuery: '/api/v1/db/item/1' }],
    ]);
    assert.equal(fetched.length, 1);
    // Equal reads in flight share one command call.
    routed.calls.length = 0;
    await Promise.all([plain.getCodexItem(19019, 'tbc'), plain.getCodexItem(19019, 'tbc')]);
    assert.deepEqual(routed.calls, [['codex_fetch_json', { relPathAndQuery: '/api/v1/db/item/19019?flavor=tbc' }]]);
    // Other paths are fetched directly even on the desktop.
    await plain.getServerJson('/api/v1/news');
    assert.equal(fetched.length, 2);
  });

  it("tells the program's own reason, with no request of the page, when the service answered or was not reached", async () => {
    // A request of the page would meet the same service (and WebKit words its own failures
    // as "Load failed"): the command's reason is the one told.
    const { fetch, calls: fetched } = fakeFetch(() => Promise.reject(new TypeError('Load failed')));
    for (const reason of [
      'The Corvanthe Armory answered with an error (HTTP 500).',
      'The Corvanthe Armory answered with an error (HTTP 504): upstream request timed out.',
      'The Corvanthe Armory answered with an error (HTTP 404).',
      'The Corvanthe Armory could not be reached. Check your internet connection and try again.',
      'The Corvanthe Armory did not answer in time. Try again.',
      'The Corvanthe Armory sent an answer that could not be read.',
    ]) {
      const { invoke } = recorder(() => {
        throw new Error(reason);
      });
      const api = createServerApi({ fetch, invoke, window: () => DESKTOP });
      await assert.rejects(api.getArmoryCharacter('Nightfall', 'Ana', 'forever'), { message: reason });
      await assert.rejects(api.saveArmoryBuild({ talents: 'x' }), { message: reason });
    }
    assert.equal(fetched.length, 0);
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
    // A write is sent once per press: whatever the command's failure (an unreadable answer
    // of a service that may have stored the build, or none of the four shapes), the page
    // sends nothing of its own.
    for (const reason of ['The Corvanthe Armory sent an answer that could not be read.', 'Command server_api_request not found']) {
      const once = createServerApi({ invoke: recorder(() => { throw reason; }).invoke, fetch, window: () => DESKTOP });
      await assert.rejects(once.saveArmoryBuild({ talents: 'x' }), (error) => error === reason);
    }
    assert.equal(fetched.length, 0);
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

// ---------------------------------------------------------------------------------------
// The whole surface: every member with its method, path and query.

describe('serverApi members', () => {
  const GETS = [
    ['getCodexStats', [], '/api/v1/db/stats?flavor=forever'],
    ['listCodexZones', ['classic'], '/api/v1/db/zones?flavor=classic'],
    ['getCodexZoneOverview', ['Elwynn Forest'], '/api/v1/db/zone?name=Elwynn+Forest&flavor=forever'],
    ['searchCodex', [{ q: 'thunder fury', kind: 'all', slot: 20, includeUnverified: 'yes' }], '/api/v1/db/search?q=thunder+fury&flavor=forever'],
    [
      'searchCodex',
      [{ q: 'x', kind: 'item', flavor: 'retail', zone: 12, slot: 19, limit: 40, includeUnverified: false }],
      '/api/v1/db/search?q=x&kind=item&flavor=retail&zone=12&slot=19&limit=40&includeUnverified=false',
    ],
    ['searchCodex', [{ slot: 1 }], '/api/v1/db/search?flavor=forever&slot=1'],
    ['getCodexItem', [19019], '/api/v1/db/item/19019?flavor=forever'],
    ['getCodexQuest', [7, 'retail'], '/api/v1/db/quest/7?flavor=retail'],
    ['getCodexNpc', ['a/b'], '/api/v1/db/npc/a%2Fb?flavor=forever'],
    ['getCodexObject', [3], '/api/v1/db/object/3?flavor=forever'],
    ['getCodexArea', [4], '/api/v1/db/area/4?flavor=forever'],
    ['getCodexSpell', [5], '/api/v1/db/spell/5?flavor=forever'],
    ['listCodexAreas', [{ q: 'elwynn', limit: 10 }], '/api/v1/db/areas?flavor=forever&q=elwynn&limit=10'],
    ['listCodexComments', ['item', 19019], '/api/v1/db/comments?kind=item&id=19019&flavor=forever'],
    ['listCodexFactions', [], '/api/v1/db/factions'],
    ['listCodexFactions', ['retail'], '/api/v1/db/factions?flavor=retail'],
    ['listGuildRankings', [{ region: 'all', realm: 'Hero' }], '/api/v1/guilds/rankings?flavor=forever&realm=Hero'],
    ['listNews', [{ limit: 5 }], '/api/v1/news?flavor=forever&limit=5'],
    ['getNewsPost', [42], '/api/v1/news/42'],
    ['searchAddonCatalog', [{ q: 'dbm', category: 'all', sort: 'popular' }], '/api/v1/addons/catalog?q=dbm&flavor=forever&sort=popular'],
    ['listRealms', [{ region: 'eu' }], '/api/v1/realms?region=eu'],
    ['getRealmMarket', [{ flavor: 'retail', region: 'us', ruleset: 'pvp', realm: 'Hero' }], '/api/v1/market?flavor=retail&region=us&ruleset=pvp&realm=Hero&days=30'],
    ['getRealmMarket', [{ flavor: 'retail', region: 'us', ruleset: 'pvp', realm: 'Hero', days: 7, limit: 0 }], '/api/v1/market?flavor=retail&region=us&ruleset=pvp&realm=Hero&days=7'],
    ['getRealmMarket', [{ flavor: 'retail', region: 'us', ruleset: 'pvp', realm: 'Hero', limit: 50 }], '/api/v1/market?flavor=retail&region=us&ruleset=pvp&realm=Hero&days=30&limit=50'],
    ['listCommunityPacks', [{ kind: 'addon', flavor: 'all', faction: 'all', q: 'raid', sort: 'new' }], '/api/v1/packs?kind=addon&q=raid&sort=new'],
    ['getCommunityPackDetail', [' p 1 '], '/api/v1/packs/p%201'],
    ['listLogReports', [{ scope: 'public', q: 'mc' }], '/api/v1/logs/reports?q=mc'],
    ['listLogReports', [{ scope: 'guild', guildId: 3 }], '/api/v1/logs/reports?scope=guild&guildId=3'],
    ['getLogReportOverview', ['AB'], '/api/v1/logs/reports/AB'],
    ['getLogFightDetail', ['AB', 4], '/api/v1/logs/reports/AB/fights/4'],
    ['getLogRawEvents', ['AB', { fightId: 0, eventType: 'all', limit: 100 }], '/api/v1/logs/reports/AB/events?limit=100'],
    ['getLogRawEvents', ['AB', { fightId: 2, eventType: 'SPELL_DAMAGE' }], '/api/v1/logs/reports/AB/events?fightId=2&eventType=SPELL_DAMAGE'],
    ['getLogRankings', [{ encounterId: 663, className: 'Mage' }], '/api/v1/logs/rankings?flavor=forever&encounterId=663&className=Mage'],
    ['getLogRankings', [{ flavor: 'classic_era', encounterId: 672, className: 'all', specName: 'Fire', metric: 'hps' }], '/api/v1/logs/rankings?flavor=classic_era&encounterId=672&specName=Fire&metric=hps'],
    ['getCharacterLogsProfile', [{ region: 'us', realm: 'Hero', name: 'Ana' }], '/api/v1/logs/character?flavor=forever&region=us&realm=Hero&name=Ana'],
    ['getMyArmoryCharacters', [], '/api/v1/armory/my-characters'],
    ['listCrafters', [{ profession: 'all', q: 'flask' }], '/api/v1/armory/crafters?q=flask'],
    ['listArmoryCharacters', [{ flavor: 'retail', q: 'an', className: 'Mage', limit: 20 }], '/api/v1/armory/characters?flavor=retail&q=an&class=Mage&limit=20'],
    ['getArmoryCharacter', ['Hero', 'Ana'], '/api/v1/armory/character/Hero/Ana'],
    ['getArmoryCharacter', ['Zul Jin', 'Ana', 'retail'], '/api/v1/armory/character/Zul%20Jin/Ana?flavor=retail'],
    ['listArmoryBuilds', [{ className: 'all', scope: 'public' }], '/api/v1/armory/builds'],
    ['listArmoryBuilds', [{ flavor: 'retail', scope: 'mine' }], '/api/v1/armory/builds?flavor=retail&scope=mine'],
    ['getArmoryBuild', ['B-1'], '/api/v1/armory/builds/B-1'],
    ['listCloudWtfBackups', [], '/api/v1/wtf-backups'],
    ['listCloudWtfBackups', ['retail'], '/api/v1/wtf-backups?flavor=retail'],
  ];

  // [member, arguments, method, path with query, body]; on the site's origin when marked.
  const HTTP = [
    ['listDiscordNewsFeeds', [], 'GET', '/api/v1/news/discord-feeds', undefined],
    ['createDiscordNewsFeed', [{ name: 'f' }], 'POST', '/api/v1/news/discord-feeds', { name: 'f' }],
    ['updateDiscordNewsFeed', [5, { name: 'g' }], 'PUT', '/api/v1/news/discord-feeds/5', { name: 'g' }],
    ['deleteDiscordNewsFeed', [5], 'DELETE', '/api/v1/news/discord-feeds/5', undefined],
    ['syncDiscordNewsFeed', [5], 'POST', '/api/v1/news/discord-feeds/5/sync', undefined],
    ['deleteCloudWtfBackup', ['a b'], 'DELETE', '/api/v1/wtf-backups/a%20b', undefined],
    ['exchangeWebAuthCode', ['  c0de '], 'POST', '/api/v1/auth/exchange', { code: 'c0de' }],
    ['verifyWebAuthSession', [], 'GET', '/api/v1/auth/me', undefined],
    ['logoutWebSession', [], 'POST', '/api/v1/auth/logout', undefined],
    ['deleteLogReport', ['AB'], 'DELETE', '/api/v1/logs/reports/AB', undefined],
    ['listCommunityGuides', [{ flavor: 'all', q: 'lvl' }], 'GET', 'SITE/api/v1/guides?q=lvl', undefined],
    ['getCommunityGuide', [9], 'GET', 'SITE/api/v1/guides/9', undefined],
    ['createCommunityGuide', [{ title: 't' }], 'POST', 'SITE/api/v1/guides', { title: 't' }],
    ['updateCommunityGuide', [9, { title: 'u' }], 'PUT', 'SITE/api/v1/guides/9', { title: 'u' }],
    ['deleteCommunityGuide', [9], 'DELETE', 'SITE/api/v1/guides/9', undefined],
    ['listPendingGuides', [], 'GET', 'SITE/api/v1/guides/pending', undefined],
    ['reviewCommunityGuide', [9, { approve: true }], 'POST', 'SITE/api/v1/guides/9/review', { approve: true }],
    ['listGuidesForEntity', ['npc', 448], 'GET', 'SITE/api/v1/db/guides-for?kind=npc&id=448&flavor=forever', undefined],
  ];

  // [member, arguments, command, its argument object].
  const CLIENT = { id: 'c1', name: 'Retail' };
  const LOCAL = [
    ['syncPassiveCodexFromClient', [CLIENT], 'sync_codex_from_client', { client: CLIENT }],
    ['inspectDesktopCombatLogs', [CLIENT], 'inspect_local_combat_logs', { client: CLIENT }],
    ['enableDesktopAdvancedLogging', [CLIENT], 'enable_client_advanced_logging', { client: CLIENT }],
    [
      'uploadDesktopCombatLog',
      [CLIENT, '/l.txt', '  ', undefined, undefined, undefined, ' ', 'yes'],
      'upload_local_combat_log',
      { client: CLIENT, logPath: '/l.txt', title: null, archiveAfterUpload: true, visibility: 'public', guildId: null, reportCode: null, autoMerge: null },
    ],
    [
      'uploadDesktopCombatLog',
      [CLIENT, '/l.txt', ' Raid ', false, 'guild', 3, ' AB ', true],
      'upload_local_combat_log',
      { client: CLIENT, logPath: '/l.txt', title: 'Raid', archiveAfterUpload: false, visibility: 'guild', guildId: 3, reportCode: 'AB', autoMerge: true },
    ],
    ['previewDesktopCombatLog', [CLIENT, '/l.txt', ' T '], 'preview_local_combat_log', { client: CLIENT, logPath: '/l.txt', title: 'T' }],
    [
      'queryDesktopLocalRawEvents',
      ['/l.txt'],
      'query_local_combat_log_events',
      { logPath: '/l.txt', startLine: null, endLine: null, eventType: 'all', actor: '', q: '', offset: 0, limit: 150 },
    ],
    [
      'queryDesktopLocalRawEvents',
      ['/l.txt', { startLine: 5, endLine: 9, eventType: 'SPELL_HEAL', actor: ' Ana ', q: ' x ', offset: 10, limit: 20 }],
      'query_local_combat_log_events',
      { logPath: '/l.txt', startLine: 5, endLine: 9, eventType: 'SPELL_HEAL', actor: 'Ana', q: 'x', offset: 10, limit: 20 },
    ],
    ['archiveDesktopCombatLog', [CLIENT, '/l.txt'], 'archive_local_combat_log', { client: CLIENT, logPath: '/l.txt', rotateOriginal: true }],
    ['deleteDesktopCombatLogFile', [CLIENT, '/old.txt'], 'delete_local_combat_log_file', { client: CLIENT, filePath: '/old.txt' }],
    ['revealDesktopPath', ['/wow'], 'reveal_in_file_manager', { path: '/wow' }],
    ['deleteLogReport', ['AB'], 'logs_delete_report', { code: 'AB' }],
  ];

  const WRITE_NAMES = [
    'postCodexComment', 'editCodexComment', 'voteCodexComment', 'deleteCodexComment', 'listMyGuilds', 'createGuild',
    'joinGuild', 'leaveGuild', 'updateLogReportVisibility', 'syncBnetCharacters', 'saveArmoryBuild', 'deleteArmoryBuild',
  ];
  const ADDRESS_NAMES = ['getNewsRssUrl', 'getRawLogDownloadUrl', 'getWebReportUrl', 'getCloudWtfBackupDownloadUrl', 'getWebBnetSignInUrl', 'openExternalUrl'];
  const OTHER_HTTP = ['uploadRawBrowserCombatLog', 'downloadCloudWtfBackup'];

  it('has the 81 members of its table, and getServerJson', () => {
    const api = createServerApi({ window: () => BROWSER });
    const named = new Set([
      ...GETS.map(([m]) => m),
      ...WRITE_NAMES,
      ...LOCAL.map(([m]) => m),
      ...HTTP.map(([m]) => m),
      ...OTHER_HTTP,
      ...ADDRESS_NAMES,
    ]);
    assert.equal(named.size, 81);
    assert.deepEqual(Object.keys(api).sort(), [...named, 'getServerJson'].sort());
    for (const name of Object.keys(api)) assert.equal(typeof api[name], 'function', name);
  });

  it('read their paths and queries, from the desktop (the base) and from a browser (its origin)', async () => {
    setServerBaseOverride('http://127.0.0.1:9000');
    const { calls, fetch } = fakeFetch(() => reply(200, { rankings: [{ id: 1 }] }));
    const desktop = createServerApi({ fetch, window: () => DESKTOP, invoke: recorder().invoke, getCommands: new Set() });
    for (const [member, args, path] of GETS) {
      calls.length = 0;
      await desktop[member](...args);
      assert.deepEqual(calls.map((c) => [c.method, c.url]), [['GET', `http://127.0.0.1:9000${path}`]], member);
    }
    // With the program's commands, the logs reads become "logs_fetch_json" of the same path.
    const routed = recorder(() => ({}));
    const logs = createServerApi({ fetch, window: () => DESKTOP, invoke: routed.invoke });
    calls.length = 0;
    const commandOf = (path) =>
      path.startsWith('/api/v1/logs/')
        ? 'logs_fetch_json'
        : path.startsWith('/api/v1/db/') || path.startsWith('/api/v1/armory/')
          ? 'codex_fetch_json'
          : null;
    for (const [member, args, path] of GETS.filter(([, , path]) => commandOf(path))) {
      routed.calls.length = 0;
      await logs[member](...args);
      assert.deepEqual(routed.calls, [[commandOf(path), { relPathAndQuery: path }]], member);
    }
    assert.equal(calls.length, 0);
    setServerBaseOverride('');
    const browser = createServerApi({ fetch, window: () => BROWSER });
    calls.length = 0;
    assert.deepEqual(await browser.listGuildRankings(), [{ id: 1 }]);
    assert.equal(calls[0].url, '/api/v1/guilds/rankings?flavor=forever');
  });

  it('send their plain HTTP requests to the base, and the guides to the product site', async () => {
    setServerBaseOverride('http://127.0.0.1:9000');
    const session = JSON.stringify({ token: 'web-1', user: { battletag: 'Ana#1' } });
    const win = { ...BROWSER, localStorage: { getItem: () => session, setItem() {}, removeItem() {} } };
    const { calls, fetch } = fakeFetch(() => reply(200, { feed: { id: 1 }, user: { battletag: 'Ana#1' } }));
    const api = createServerApi({ fetch, window: () => win, invoke: recorder().invoke });
    for (const [member, args, method, path, body] of HTTP) {
      calls.length = 0;
      await api[member](...args);
      const url = path.startsWith('SITE') ? PRODUCT_WEB_ORIGIN + path.slice(4) : `http://127.0.0.1:9000${path}`;
      assert.deepEqual(calls.map((c) => [c.method, c.url]), [[method, url]], member);
      assert.equal(calls[0].body, body === undefined ? undefined : JSON.stringify(body), member);
    }
  });

  it('call their local commands on the desktop; a missing command answers as the table does', async () => {
    const { calls, invoke } = recorder();
    const api = createServerApi({ invoke, window: () => DESKTOP, fetch: () => assert.fail('no HTTP') });
    for (const [member, args, command, sent] of LOCAL) {
      calls.length = 0;
      await api[member](...args);
      assert.deepEqual(calls, [[command, sent]], member);
    }
    const missing = createServerApi({
      window: () => DESKTOP,
      invoke: async (command) => {
        throw `Command ${command} not found`;
      },
    });
    await assert.rejects(missing.syncPassiveCodexFromClient(CLIENT), (e) => e === 'Command sync_codex_from_client not found');
    // In a browser: revealing does nothing; deleting a report is an HTTP DELETE with its own text.
    const { calls: fetched, fetch } = fakeFetch(() => reply(500, { error: 'never read' }));
    const browser = createServerApi({ fetch, window: () => BROWSER, invoke: () => assert.fail('no command') });
    assert.equal(await browser.revealDesktopPath('/wow'), null);
    await assert.rejects(browser.deleteLogReport('AB'), { message: 'Delete failed (HTTP 500)' });
    assert.deepEqual(fetched.map((c) => [c.method, c.url]), [['DELETE', '/api/v1/logs/reports/AB']]);
  });

  it('build their addresses', async () => {
    const desktop = createServerApi({ window: () => DESKTOP });
    const site = { ...BROWSER, location: { protocol: 'https:', origin: 'https://site.test' } };
    const browser = createServerApi({ window: () => site });
    assert.equal(desktop.getNewsRssUrl(), `${PRODUCT_WEB_ORIGIN}/forever/rss.xml?region=us`);
    assert.equal(browser.getNewsRssUrl(' Retail ', 'EU'), 'https://site.test/retail/rss.xml?region=eu');
    assert.equal(desktop.getRawLogDownloadUrl(' A B '), `${PRODUCT_WEB_ORIGIN}/api/v1/logs/reports/A%20B/raw`);
    assert.equal(browser.getCloudWtfBackupDownloadUrl('x/y'), '/api/v1/wtf-backups/x%2Fy/download');
    assert.equal(desktop.getWebReportUrl('AB'), `${PRODUCT_WEB_ORIGIN}/logs/report/AB`);
    assert.equal(browser.getWebReportUrl('AB', 3, 'tbc'), 'https://site.test/tbc/logs/report/AB/3');
    assert.equal(desktop.getWebReportUrl('AB', null, 'mists'), `${PRODUCT_WEB_ORIGIN}/mop/logs/report/AB`);
    assert.equal(desktop.getWebBnetSignInUrl('/codex?x=1'), `${PRODUCT_WEB_ORIGIN}/api/v1/auth/bnet/authorize?return_to=%2Fcodex%3Fx%3D1`);
    for (const unsafe of ['//evil.test', '/a<b', 'relative', 42, '/\\x', `/${'a'.repeat(512)}`]) {
      assert.equal(browser.getWebBnetSignInUrl(unsafe), '/api/v1/auth/bnet/authorize?return_to=%2F', String(unsafe));
    }
    assert.equal(browser.getWebBnetSignInUrl('\u200b /ok\ufeff'), '/api/v1/auth/bnet/authorize?return_to=%2Fok');
    setServerBaseOverride('http://127.0.0.1:9000');
    assert.equal(desktop.getWebReportUrl('AB'), 'http://127.0.0.1:9000/logs/report/AB');
    assert.equal(desktop.getNewsRssUrl(), `${PRODUCT_WEB_ORIGIN}/forever/rss.xml?region=us`, 'the feed ignores the override');
    assert.equal(browser.getWebBnetSignInUrl(), 'http://127.0.0.1:9000/api/v1/auth/bnet/authorize?return_to=%2F');

    const opened = [];
    const viaOpener = createServerApi({ window: () => DESKTOP, open: async (url) => opened.push(url) });
    await viaOpener.openExternalUrl('https://x.test/');
    const tabs = [];
    const inTab = createServerApi({ window: () => ({ ...BROWSER, open: (...args) => tabs.push(args) }) });
    await inTab.openExternalUrl('https://x.test/');
    assert.deepEqual([opened, tabs], [['https://x.test/'], [['https://x.test/', '_blank', 'noopener,noreferrer']]]);
  });
});

describe('the web session and the site helpers', () => {
  function memoryStorage(initial = null) {
    const box = { value: initial };
    return {
      box,
      getItem: () => box.value,
      setItem: (_, value) => (box.value = value),
      removeItem: () => (box.value = null),
    };
  }

  it('stores an exchanged session, verifies it, forgets it on a 401 and on sign-out', async () => {
    const store = memoryStorage();
    const win = { ...BROWSER, localStorage: store };
    let next = reply(200, { token: 'web-9', user: { battletag: 'Ana#1' } });
    const { calls, fetch } = fakeFetch(() => next);
    const api = createServerApi({ fetch, window: () => win });
    assert.deepEqual(await api.exchangeWebAuthCode(' c '), { token: 'web-9', user: { battletag: 'Ana#1' } });
    assert.deepEqual(readWebAuth(win), { token: 'web-9', user: { battletag: 'Ana#1' } });

    next = reply(200, { battletag: 'Ana#1', id: 5 });
    assert.deepEqual(await api.verifyWebAuthSession(), { token: 'web-9', user: { battletag: 'Ana#1', id: 5 } });
    assert.equal(calls[1].headers.Authorization, 'Bearer web-9');
    next = reply(503, 'down');
    assert.equal((await api.verifyWebAuthSession()).token, 'web-9', 'another failure keeps the session');
    next = reply(401, { error: 'expired' });
    assert.equal(await api.verifyWebAuthSession(), null);
    assert.equal(store.box.value, null);

    storeWebAuth({ token: 'web-2', user: { battletag: 'B#2' } }, win);
    next = reply(500, 'x');
    await api.logoutWebSession();
    assert.equal(store.box.value, null);
    assert.equal(calls.at(-1).headers.Authorization, 'Bearer web-2', 'sign-out carries the removed session');

    next = reply(400, 'no');
    await assert.rejects(api.exchangeWebAuthCode('c'), { message: 'Sign-in failed (HTTP 400)' });
    // The desktop never stores a web session.
    const desktopStore = memoryStorage();
    storeWebAuth({ token: 't', user: { battletag: 'x' } }, { ...DESKTOP, localStorage: desktopStore });
    assert.equal(desktopStore.box.value, null);
  });

  it('reads flavours and BattleTags for the screens', () => {
    const cases = [
      ['forever', 'forever'], [' Classic ', 'mop'], ['classic-era', 'classic'], ['vanilla', 'classic'],
      ['BCC', 'tbc'], ['anniversary', 'tbc'], ['mists', 'mop'], ['classic_ptr', 'mop'], ['mainline', 'retail'],
      ['retail_beta', 'retail'], ['wotlk', 'forever'], [null, 'forever'],
    ];
    for (const [flavor, slug] of cases) assert.equal(siteFlavorSlug(flavor), slug, String(flavor));
    assert.equal(siteFlavor('tbc').label, 'Classic: Burning Crusade');
    assert.equal(SITE_FLAVORS.length, 5);
    assert.equal(normalizeSiteFlavor('bcc'), 'classic_anniversary');
    for (const [tag, name] of [[' Ana#1234 ', 'Ana'], ['[deleted]', '[deleted]'], ['#1', 'Adventurer'], ['', 'Adventurer'], ['Bo', 'Bo']]) {
      assert.equal(battletagDisplayName(tag), name);
    }
  });
});

describe('the browser-only transfers', () => {
  const session = JSON.stringify({ token: 'web-1', user: { battletag: 'Ana#1' } });

  it('uploads a raw log with its query, gzip as it comes or compressed, and only when signed in', async () => {
    const win = { ...BROWSER, localStorage: storage(session) };
    const { calls, fetch } = fakeFetch(() => reply(200, { code: 'AB' }));
    const api = createServerApi({ fetch, window: () => win });
    const gz = { name: 'WoWCombatLog.TXT.GZ' };
    assert.deepEqual(
      await api.uploadRawBrowserCombatLog({ file: gz, realm: 'Hero', uploader: ' Ana ', reportCode: ' AB ', autoMerge: false }),
      { code: 'AB' },
    );
    assert.equal(calls[0].method, 'POST');
    assert.equal(calls[0].url, '/api/v1/logs/upload-raw?flavor=forever&realm=Hero&uploader=Ana&reportCode=AB&autoMerge=false');
    assert.equal(calls[0].body, gz, 'a gzip file goes unchanged');
    assert.equal(calls[0].headers['Content-Encoding'], 'gzip');
    assert.equal(calls[0].headers.Authorization, 'Bearer web-1');

    const text = new Blob(['12/24 20:00:00.000  COMBAT_LOG_VERSION,22\n']);
    text.name = 'WoWCombatLog.txt';
    await api.uploadRawBrowserCombatLog({ file: text });
    assert.equal(calls[1].headers['Content-Encoding'], 'gzip');
    const packed = Buffer.from(await calls[1].body.arrayBuffer());
    assert.deepEqual([...packed.subarray(0, 2)], [0x1f, 0x8b], 'compressed by the browser');

    const failing = createServerApi({ fetch: fakeFetch(() => reply(413, 'too big')).fetch, window: () => win });
    await assert.rejects(failing.uploadRawBrowserCombatLog({ file: gz }), { message: 'Upload failed (HTTP 413)' });
    const signedOut = createServerApi({ fetch: fakeFetch(() => reply(401, {})).fetch, window: () => BROWSER });
    await assert.rejects(signedOut.uploadRawBrowserCombatLog({ file: gz }), {
      message: 'Sign in with Battle.net first to upload combat logs.',
    });
  });

  it('saves a cloud backup under its cleaned name and revokes the address later', async () => {
    const clicked = [];
    const revoked = [];
    const later = [];
    const win = {
      ...BROWSER,
      localStorage: storage(session),
      URL: { createObjectURL: () => 'blob:1', revokeObjectURL: (url) => revoked.push(url) },
      setTimeout: (fn, ms) => later.push([fn, ms]),
      document: {
        body: { appendChild() {} },
        createElement: () => ({ click() { clicked.push([this.href, this.download]); }, remove() {} }),
      },
    };
    const { calls, fetch } = fakeFetch(() => ({ ...reply(200, 'PK'), blob: async () => new Blob(['PK']) }));
    const api = createServerApi({ fetch, window: () => win });
    await api.downloadCloudWtfBackup({ id: 'c 1', flavorDir: '_retail_', originalTs: 1700000000, label: 'raid night/1' });
    assert.equal(calls[0].url, '/api/v1/wtf-backups/c%201/download');
    assert.equal(calls[0].headers.Authorization, 'Bearer web-1');
    assert.deepEqual(clicked, [['blob:1', '_retail___1700000000__raid_night_1.zip']]);
    assert.equal(later[0][1], 4000);
    later[0][0]();
    assert.deepEqual(revoked, ['blob:1']);
  });
});
