// The bridge's own logic: the error humaniser, the command wrappers and their defaults,
// the routing of links, the install de-duplication and the notification permission.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:net';
import { describe, it } from 'node:test';

import {
  COMMAND_WRAPPERS,
  createCommandWrappers,
  createDesktopApi,
  createInstallDeduper,
  createLinkHandler,
  failureSentence,
  humanizeError,
  isServiceFailure,
  windowFramework,
} from '../../ui/assets/bridge.js';

describe('humanizeError', () => {
  const CONNECTION = 'Could not connect right now. Check your internet connection and try again.';
  const PERMISSION = "Corvanthe doesn't have permission to write to that WoW folder.";
  const LOCKED = 'A file is currently locked by World of Warcraft. Try again after closing WoW.';
  const GENERIC = 'Something went wrong. Please try again.';
  const cases = [
    ['error sending request: dns error: no record', CONNECTION],
    ['failed to lookup address information', CONNECTION],
    ['Network is unreachable', CONNECTION],
    ['CONNECT ERROR', CONNECTION],
    ['operation timed out', CONNECTION],
    ['Failed to write: Permission denied (os error 13)', PERMISSION],
    ['Access is denied.', PERMISSION],
    ['The process cannot access the file (os error 32)', LOCKED],
    ['sharing violation', LOCKED],
    ['file is being used by another process', LOCKED],
    // The first matching rule wins: a network failure that also mentions permissions.
    ['network: permission denied', CONNECTION],
    ['', GENERIC],
    ['   ', GENERIC],
    [null, GENERIC],
    [undefined, GENERIC],
    ['Error:', GENERIC],
    ['Addon is not tracked yet', 'Addon is not tracked yet'],
    ['Error:   Addon is not tracked yet', 'Addon is not tracked yet'],
    ['ERROR: Addon is not tracked yet ', 'Addon is not tracked yet'],
    [new Error('Addon is not tracked yet'), 'Addon is not tracked yet'],
    ['  Addon is not tracked yet  ', 'Addon is not tracked yet'],
    // A web service's sentence stands as the program made it, whatever its own text says.
    ['Corvanthe Codex answered with an error (HTTP 504): upstream request timed out.',
      'Corvanthe Codex answered with an error (HTTP 504): upstream request timed out.'],
    ['Error: Corvanthe Logs answered with an error (HTTP 503): network partition.',
      'Corvanthe Logs answered with an error (HTTP 503): network partition.'],
  ];
  for (const [input, expected] of cases) {
    it(`${JSON.stringify(input)} reads as ${JSON.stringify(expected)}`, () => {
      assert.equal(humanizeError(input), expected);
    });
  }

  // The words of the program's own HTTP client, as it reports a closed loopback port and a
  // host that cannot resolve. A name under .invalid would still be asked of the configured
  // name server, so its first label is 64 letters long: no DNS query can carry it, and the
  // resolver fails at once without sending anything.
  const invokeBin = process.env.CORVANTHE_INVOKE_BIN;
  it("meets the program's HTTP client failures", { skip: !invokeBin && 'CORVANTHE_INVOKE_BIN not set' }, async () => {
    const server = createServer();
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    await new Promise((resolve) => server.close(resolve));
    // No proxy: the requests must end on this machine.
    const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => !/proxy/i.test(key)));
    const failureOf = (url) => {
      try {
        execFileSync(invokeBin, ['--http-get', url], { env, stdio: ['ignore', 'pipe', 'pipe'] });
      } catch (error) {
        return error.stderr.toString().trim();
      }
      return null;
    };
    const refused = failureOf(`http://127.0.0.1:${port}/`);
    const unresolvable = `${'c'.repeat(64)}.invalid`;
    const unresolved = failureOf(`http://${unresolvable}/`);
    assert.match(refused ?? '', /^Failed to connect to 127\.0\.0\.1 port \d+/);
    assert.equal(unresolved, `Could not resolve host: ${unresolvable}`);
    assert.equal(humanizeError(refused), CONNECTION);
    assert.equal(humanizeError(unresolved), CONNECTION);
    assert.equal(humanizeError(`Error: ${refused}`), CONNECTION);
  });
});

function recorder(answer = () => null) {
  const calls = [];
  const invoke = async (command, args) => {
    calls.push([command, args]);
    return answer(command, args);
  };
  return { calls, invoke };
}

describe('command wrappers', () => {
  const camel = (name) => name.replace(/_([a-z])/g, (_, c) => c.toUpperCase());
  const RENAMED = {
    discover_wow_clients: 'discoverClients',
    add_custom_wow_path: 'addCustomPath',
    remove_custom_wow_path: 'removeCustomPath',
    scan_installed_addons: 'scanInstalled',
    start_bnet_oauth_login: 'startBnetOAuthLogin',
    poll_bnet_oauth_login: 'pollBnetOAuthLogin',
    cancel_bnet_oauth_login: 'cancelBnetOAuthLogin',
  };

  it('names each wrapper after its command, with the fixed exceptions', () => {
    for (const [name, command] of COMMAND_WRAPPERS) {
      assert.equal(name, RENAMED[command] ?? camel(command), command);
    }
    const names = COMMAND_WRAPPERS.map(([name]) => name);
    assert.equal(new Set(names).size, names.length, 'wrapper names are unique');
  });

  // With the program's command-line door at hand (CTest passes it), every wrapper must name a
  // command that the program has. The tool lists the table; no command is run.
  const invokeBin = process.env.CORVANTHE_INVOKE_BIN;
  it('every wrapper names a command of the program', { skip: !invokeBin && 'CORVANTHE_INVOKE_BIN not set' }, () => {
    const listed = execFileSync(invokeBin, ['--list'], { stdio: ['ignore', 'pipe', 'pipe'] })
      .toString()
      .split('\n')
      .filter(Boolean)
      .map((line) => line.split(' '));
    const modes = new Map(listed);
    assert.ok(modes.size > 0, 'the program lists its commands');
    for (const mode of modes.values()) assert.ok(mode === 'sync' || mode === 'async', mode);
    const missing = COMMAND_WRAPPERS.map(([, command]) => command).filter((command) => !modes.has(command));
    assert.deepEqual(missing, [], 'wrappers without a command');
  });

  it('sends positional parameters under the command keys', async () => {
    const { calls, invoke } = recorder();
    const api = createCommandWrappers(invoke);
    await api.getConfig();
    await api.revealInFileManager('/games/wow');
    await api.parseDeeplinkUrl('curseforge://install/1');
    await api.saveConfig({ closeToTray: false });
    assert.deepEqual(calls, [
      ['get_config', {}],
      ['reveal_in_file_manager', { path: '/games/wow' }],
      ['parse_deeplink_url', { url: 'curseforge://install/1' }],
      ['save_config', { config: { closeToTray: false } }],
    ]);
  });

  it('leaves a parameter out as an absent key, or sends its default', async () => {
    const { calls, invoke } = recorder();
    const api = createCommandWrappers(invoke, [
      ['installAddon', 'install_addon', ['client', 'provider', 'externalId', 'fileId', ['progressKey', null]]],
      ['searchAllMarketItems', 'search_all_market_items', ['query', ['limit', 80]]],
    ]);
    await api.installAddon({ id: 'c' }, 'curse_forge', '42');
    await api.installAddon({ id: 'c' }, 'curse_forge', '42', '7', 'k1');
    await api.searchAllMarketItems('lotus');
    await api.searchAllMarketItems('lotus', 5);
    await api.searchAllMarketItems('lotus', null);
    assert.deepEqual(calls, [
      ['install_addon', { client: { id: 'c' }, provider: 'curse_forge', externalId: '42', progressKey: null }],
      ['install_addon', { client: { id: 'c' }, provider: 'curse_forge', externalId: '42', fileId: '7', progressKey: 'k1' }],
      ['search_all_market_items', { query: 'lotus', limit: 80 }],
      ['search_all_market_items', { query: 'lotus', limit: 5 }],
      ['search_all_market_items', { query: 'lotus', limit: null }],
    ]);
    assert.ok(!('fileId' in calls[0][1]));
  });

  it('passes the command answer and refusal through unchanged', async () => {
    const api = createCommandWrappers(async (command) => {
      if (command === 'get_config') return { closeToTray: true };
      throw 'Command get_market_catalog not found';
    });
    assert.deepEqual(await api.getConfig(), { closeToTray: true });
    await assert.rejects(api.getMarketCatalog(), (e) => e === 'Command get_market_catalog not found');
  });
});

describe('link routing', () => {
  const AUTH = 'corvanthe://auth/callback?code=c&state=s';
  const INSTALL = 'curseforge://install?addonId=12';

  it('a completed sign-in callback goes no further', async () => {
    const { calls, invoke } = recorder((command) => (command === 'handle_auth_deeplink_url' ? { loggedIn: true } : null));
    const installs = [];
    await createLinkHandler(invoke, (i) => installs.push(i))([AUTH]);
    assert.deepEqual(calls, [['handle_auth_deeplink_url', { url: AUTH }]]);
    assert.deepEqual(installs, []);
  });

  it('an install link is offered to sign-in first, then parsed and handed on', async () => {
    const { calls, invoke } = recorder((command) =>
      command === 'parse_deeplink_url' ? { addonId: '12', fileId: null } : null,
    );
    const installs = [];
    await createLinkHandler(invoke, (i) => installs.push(i))([INSTALL]);
    assert.deepEqual(calls, [
      ['handle_auth_deeplink_url', { url: INSTALL }],
      ['parse_deeplink_url', { url: INSTALL }],
    ]);
    assert.deepEqual(installs, [{ addonId: '12', fileId: null }]);
  });

  it('a failed sign-in counts as no callback, and one failing link does not stop the next', async () => {
    const invoke = async (command, { url }) => {
      if (command === 'handle_auth_deeplink_url') throw 'Missing Battle.net callback code.';
      if (url === 'bad') throw 'boom';
      return { addonId: url, fileId: null };
    };
    const installs = [];
    await createLinkHandler(invoke, (i) => installs.push(i.addonId))(['1', 'bad', '2']);
    assert.deepEqual(installs, ['1', '2']);
  });
});

describe('install de-duplication', () => {
  it('drops an identical request within 10 seconds only', () => {
    let now = 1_000;
    const fresh = createInstallDeduper(() => now);
    assert.equal(fresh({ addonId: '12', fileId: null }), true);
    now += 9_999;
    assert.equal(fresh({ addonId: '12', fileId: null }), false);
    assert.equal(fresh({ addonId: '12', fileId: '5' }), true, 'another file is another request');
    assert.equal(fresh({ addonId: '13', fileId: null }), true, 'another add-on is another request');
    now += 1;
    assert.equal(fresh({ addonId: '12', fileId: null }), true, 'ten seconds after the first it counts again');
  });
});

// A framework double: records plug-in calls, keeps listeners, answers commands.
function fakeFramework({ current = null, answer = () => null, permission = 'default', plugins = {} } = {}) {
  const listeners = new Map();
  const calls = [];
  return {
    calls,
    listeners,
    fire(event, payload) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    invoke: async (command, args) => {
      calls.push([command, args]);
      return answer(command, args);
    },
    listen: async (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    plugin: async (name, op, args) => {
      calls.push([`${name}|${op}`, args]);
      if (name === 'deep-link' && op === 'get_current') return current;
      const handler = plugins[`${name}|${op}`];
      return handler ? handler(args) : null;
    },
    notificationPermission: () => permission,
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('subscribeDeeplinks', () => {
  it('handles the start-up link, both event roads, and drops a repeat within the window', async () => {
    let now = 0;
    const framework = fakeFramework({
      current: ['curseforge://install?addonId=1'],
      answer: (command, { url }) =>
        command === 'parse_deeplink_url' ? { addonId: new URL(url).searchParams.get('addonId'), fileId: null } : null,
    });
    const api = createDesktopApi(framework, { now: () => now });
    const got = [];
    const stop = await api.subscribeDeeplinks((install) => got.push(install.addonId));
    assert.deepEqual(got, ['1']);

    framework.fire('deep-link-install', { addonId: '12', fileId: null });
    framework.fire('deep-link://new-url', ['corvanthe://install?addonId=12']);
    await settle();
    assert.deepEqual(got, ['1', '12'], 'the same link by the second road is dropped');

    framework.fire('deep-link-install', { fileId: '3' });
    await settle();
    assert.deepEqual(got, ['1', '12'], 'a payload without addonId is ignored');

    now += 10_000;
    framework.fire('deep-link-install', { addonId: '12', fileId: null });
    assert.deepEqual(got, ['1', '12', '12']);

    stop();
    framework.fire('deep-link-install', { addonId: '99', fileId: null });
    framework.fire('deep-link://new-url', ['corvanthe://install?addonId=98']);
    await settle();
    assert.deepEqual(got, ['1', '12', '12'], 'unsubscribed from both events');
  });

  it('listens before it handles the start-up links, so a link arriving meanwhile is kept', async () => {
    const framework = fakeFramework({
      current: ['corvanthe://auth/callback?code=c&state=s'],
      answer: (command, { url }) =>
        command === 'parse_deeplink_url' ? { addonId: new URL(url).searchParams.get('addonId'), fileId: null } : null,
    });
    // The start-up sign-in exchange stays pending until the test lets it finish.
    let finishSignIn;
    const signIn = new Promise((resolve) => {
      finishSignIn = resolve;
    });
    const answer = framework.invoke;
    framework.invoke = (command, args) =>
      command === 'handle_auth_deeplink_url' && args.url.includes('auth/callback')
        ? signIn
        : answer(command, args);

    const got = [];
    const subscribed = createDesktopApi(framework).subscribeDeeplinks((install) => got.push(install.addonId));
    await settle();
    assert.equal(framework.calls.filter(([op]) => op === 'deep-link|get_current').length, 1);
    framework.fire('deep-link-install', { addonId: '12', fileId: null });
    framework.fire('deep-link://new-url', ['curseforge://install?addonId=13']);
    await settle();
    assert.deepEqual(got, ['12', '13'], 'both roads deliver while the start-up link is still being handled');

    finishSignIn({ loggedIn: true });
    const stop = await subscribed;
    assert.deepEqual(got, ['12', '13']);
    stop();
  });

  it('a failing subscription resolves to a function that does nothing', async () => {
    const framework = fakeFramework();
    framework.listen = async () => {
      throw 'no events here';
    };
    const api = createDesktopApi(framework);
    const stop = await api.onAddonProgress(() => {});
    assert.equal(typeof stop, 'function');
    stop();
  });

  it('the auth subscription skips null payloads and the tray event carries none', async () => {
    const framework = fakeFramework();
    const api = createDesktopApi(framework);
    const auth = [];
    const tray = [];
    await api.subscribeCorvantheAuth((status) => auth.push(status));
    await api.onTrayCheckUpdates((...args) => tray.push(args));
    framework.fire('corvanthe-auth-updated', null);
    framework.fire('corvanthe-auth-updated', { loggedIn: true });
    framework.fire('tray-check-updates', null);
    assert.deepEqual(auth, [{ loggedIn: true }]);
    assert.deepEqual(tray, [[]]);
  });
});

describe('desktop operations', () => {
  const notifyCases = [
    // [web permission, plug-in says granted, request answer, shown]
    ['default', true, 'denied', true],
    ['default', false, 'granted', true],
    ['default', false, 'denied', false],
    ['granted', false, 'denied', true],
    ['denied', false, 'granted', true],
    ['denied', true, 'denied', false],
  ];
  for (const [permission, granted, request, shown] of notifyCases) {
    it(`notification with permission ${permission}, plug-in ${granted}, request ${request}: shown ${shown}`, async () => {
      const framework = fakeFramework({
        permission,
        plugins: {
          'notification|is_permission_granted': () => granted,
          'notification|request_permission': () => request,
        },
      });
      await createDesktopApi(framework).sendDesktopNotification('Title', 'Body');
      const notified = framework.calls.filter(([op]) => op === 'notification|notify');
      assert.deepEqual(notified, shown ? [['notification|notify', { title: 'Title', body: 'Body' }]] : []);
    });
  }

  it('a failing notification is swallowed', async () => {
    const framework = fakeFramework({ plugins: { 'notification|is_permission_granted': () => { throw 'no bus'; } } });
    await createDesktopApi(framework).sendDesktopNotification('Title', 'Body');
  });

  it('the pickers ask for one folder or one zip file and answer null on cancel', async () => {
    const framework = fakeFramework({ plugins: { 'dialog|open': (args) => (args.directory ? '/games' : null) } });
    const api = createDesktopApi(framework);
    assert.equal(await api.pickFolder(), '/games');
    assert.equal(await api.pickZipFile(), null);
    assert.deepEqual(framework.calls, [
      ['dialog|open', { directory: true, multiple: false }],
      ['dialog|open', { directory: false, multiple: false, filters: [{ name: 'WoW Addon ZIP', extensions: ['zip'] }] }],
    ]);
  });
});

describe('outside the desktop', () => {
  const NOT_REGISTERED = 'The desktop bridge is not registered.';
  const rejectsUnregistered = (promise) =>
    assert.rejects(promise, (e) => e instanceof Error && e.message === NOT_REGISTERED);

  // Members that reach the program reject; those that swallow failures by design resolve.
  const SETTLES = {
    subscribeCorvantheAuth: 'resolves',
    onTrayCheckUpdates: 'resolves',
    onAddonProgress: 'resolves',
    onBackgroundUpdateTick: 'resolves',
    onMarketAutoUploaded: 'resolves',
    onCodexAutoUploaded: 'resolves',
    subscribeDeeplinks: 'resolves',
    sendDesktopNotification: 'resolves',
  };

  for (const [label, win] of [
    ['a window without the bridge', {}],
    ['no window at all', undefined],
  ]) {
    it(`every member answers a promise and none throws: ${label}`, async () => {
      const api = createDesktopApi(windowFramework(win));
      const members = Object.entries(api).filter(([, member]) => typeof member === 'function');
      assert.ok(members.length >= COMMAND_WRAPPERS.length + 12);
      for (const [name, member] of members) {
        let answered;
        assert.doesNotThrow(() => {
          answered = member(() => {});
        }, name);
        assert.ok(answered instanceof Promise, `${name} answers a promise`);
        if (SETTLES[name] === 'resolves') {
          await answered;
        } else {
          await rejectsUnregistered(answered);
        }
      }
    });
  }

  it('the framework calls reject instead of throwing', async () => {
    const framework = windowFramework({});
    await rejectsUnregistered(framework.invoke('get_config', {}));
    await rejectsUnregistered(framework.listen('addon-progress', () => {}));
    await rejectsUnregistered(framework.plugin('dialog', 'open', {}));
  });

  it('a wrapper over an invoke that throws rejects', async () => {
    const api = createCommandWrappers(() => {
      throw 'thrown, not rejected';
    });
    let answered;
    assert.doesNotThrow(() => {
      answered = api.getConfig();
    });
    await assert.rejects(answered, (e) => e === 'thrown, not rejected');
  });
});

describe('failureSentence', () => {
  const REACH = (who) => `${who} could not be reached. Check your internet connection and try again.`;
  // [failure, service, sentence, a failure of the service rather than of the thing asked for]
  const cases = [
    // The program's sentences, as its HTTP layer words them where the answer arrives, come
    // through as they are: no word of a service's own text is taken for a network failure.
    ...[
      [REACH('Corvanthe Market'), true],
      ['Corvanthe Codex did not answer in time. Try again.', true],
      ['Corvanthe Codex answered with an error (HTTP 504): upstream request timed out.', true],
      ['Corvanthe Logs answered with an error (HTTP 503): Database unavailable.', true],
      ['The Corvanthe Armory answered with an error (HTTP 500).', true],
      ['The Corvanthe Armory sent an answer that could not be read.', true],
      ['The Corvanthe Armory answered with an error (HTTP 404): Character not found.', false],
      // the service's own text ends like the sentence of a service that was not reached
      ['Corvanthe Codex answered with an error (HTTP 502): the search index did not answer in time. Try again.', true],
      ['The Corvanthe Armory answered with an error (HTTP 404): realm could not be reached. Check your internet connection and try again.', false],
    ].map(([sentence, serviceFailed]) => [sentence, 'the Corvanthe Armory', sentence, serviceFailed]),
    // WebKit's own failure of a fetch that met no server
    [new TypeError('Load failed'), 'Corvanthe Market', REACH('Corvanthe Market'), false],
    // a local failure, as the humaniser tells it; a text of no known shape stands as it is
    ['Failed to write: Permission denied (os error 13)', 'Corvanthe Market', "Corvanthe doesn't have permission to write to that WoW folder.", false],
    ['Character not synced yet.', 'the Corvanthe Armory', 'Character not synced yet.', false],
    [null, 'Corvanthe Market', 'Something went wrong. Please try again.', false],
  ];
  for (const [failure, service, sentence, serviceFailed] of cases) {
    it(`${String(failure?.message ?? failure)} -> ${sentence}`, () => {
      assert.equal(failureSentence(failure, service), sentence);
      assert.equal(isServiceFailure(failure), serviceFailed);
    });
  }
});
