// The settings screen's model against the real shell controller: the save queue, the
// typing debounce and flush, trimmed or null texts, the follow-ups, custom folders and the
// two-step uninstall.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import {
  NO_KEY_LABEL,
  SAVED_SHOWN_MS,
  TYPING_DEBOUNCE_MS,
  WEB_SERVICE_ADDRESS_RULE,
  createSettingsModel,
  curseforgeLabel,
  fieldChanges,
  webServiceAddressProblem,
} from '../../ui/assets/views/settings/settings-model.js';
import { BASE_SETTINGS, client, settle, startedShell } from './client-fixtures.mjs';

const A = client('_retail_', 'Retail: Midnight');
const B = client('_classic_', 'Classic: Mists of Pandaria', 'classic');

// A started shell and the screen's model over it; `saveConfig` may be held back.
async function screen(handlers = {}, settings = {}) {
  const started = await startedShell({ getConfig: () => ({ ...BASE_SETTINGS, ...settings }), ...handlers });
  const model = createSettingsModel({ shell: started.shell, api: started.api, timers: started.timers });
  return { ...started, model, saves: () => started.named('saveConfig').map(([record]) => record) };
}

describe('saving', () => {
  it('every save writes backgroundCheckMinutes 0 and shows the change before it is written', async () => {
    let release;
    const held = new Promise((r) => (release = r));
    const { shell, model, saves } = await screen({ saveConfig: () => held });
    assert.equal(shell.state.settings.backgroundCheckMinutes, 15);
    const done = model.save({ closeToTray: false });
    assert.equal(shell.state.settings.closeToTray, false, 'shown at once');
    assert.equal(model.saveStatus, 'saving');
    assert.equal(model.statusText(), 'Saving…');
    release(null);
    await done;
    assert.deepEqual(saves().map((r) => [r.closeToTray, r.backgroundCheckMinutes]), [[false, 0]]);
    assert.equal(model.statusText(), 'Saved');
  });

  it('two quick changes are written in order, the second record holding the first change', async () => {
    const gates = [];
    const { model, saves, timers } = await screen({ saveConfig: () => new Promise((r) => gates.push(r)) });
    model.save({ autoBackupWtf: true });
    const second = model.save({ defaultChannel: 'beta' });
    await settle();
    assert.equal(gates.length, 1, 'the second waits for the first');
    gates[0](null);
    await settle();
    assert.equal(gates.length, 2);
    gates[1](null);
    await second;
    assert.deepEqual(saves().map((r) => [r.autoBackupWtf, r.defaultChannel]), [[true, 'release'], [true, 'beta']]);
    assert.equal(model.saveStatus, 'saved');
    await timers.advance(SAVED_SHOWN_MS - 1);
    assert.equal(model.saveStatus, 'saved');
    await timers.advance(1);
    assert.equal(model.saveStatus, 'idle');
  });

  it('a failed save returns to idle with the error shown and does not stop the next', async () => {
    let attempt = 0;
    const { shell, model, saves } = await screen({
      saveConfig: () => {
        attempt += 1;
        if (attempt === 1) throw new Error('Failed to write config: No space left on device');
        return null;
      },
    });
    const first = model.save({ autoUpdateInBackground: true });
    await first;
    assert.equal(model.saveStatus, 'idle');
    assert.equal(shell.state.error, 'Failed to write config: No space left on device');
    assert.equal(shell.state.settings.autoUpdateInBackground, true, 'the screen keeps the new value');
    await model.save({ closeToTray: false });
    assert.equal(saves().length, 2);
    assert.equal(saves()[1].autoUpdateInBackground, true, 'the next save writes the shown record');
    assert.equal(model.saveStatus, 'saved');
  });

  it('a list change rescans the selected client after the save', async () => {
    const { model, named } = await screen({ discoverClients: () => [A] });
    const before = named('scanInstalled').filter(([, remote]) => remote).length;
    await model.save({ preferredProvider: 'git_hub' }, { rescan: true });
    await settle();
    assert.equal(named('scanInstalled').filter(([, remote]) => remote).length, before + 1);
  });
});

describe('typing', () => {
  it('debounces 450 ms, saves trimmed text, refreshes the key status and rescans', async () => {
    let keyStatus = { configured: true, source: 'built-in key' };
    const { shell, model, saves, timers, named } = await screen({
      discoverClients: () => [A],
      getApiKeyStatus: () => keyStatus,
      saveConfig: (record) => {
        keyStatus = { configured: true, source: record.curseforgeApiKey ? 'your personal API key' : 'built-in key' };
        return null;
      },
    });
    const scans = () => named('scanInstalled').filter(([, remote]) => remote).length;
    const scansBefore = scans();
    model.type('curseforgeApiKey', '  abc');
    await timers.advance(200);
    model.type('curseforgeApiKey', '  abc123  ');
    await timers.advance(TYPING_DEBOUNCE_MS - 1);
    assert.equal(saves().length, 0, 'each keystroke restarts the wait');
    await timers.advance(1);
    await settle();
    assert.deepEqual(saves().map((r) => r.curseforgeApiKey), ['abc123']);
    assert.equal(curseforgeLabel(shell.state.keyStatus), 'Connected (your personal API key)');
    assert.equal(scans(), scansBefore + 1);
    assert.equal(model.texts.curseforgeApiKey, 'abc123', 'the field follows the stored value');

    model.type('curseforgeApiKey', '   ');
    await timers.advance(TYPING_DEBOUNCE_MS);
    assert.equal(saves().at(-1).curseforgeApiKey, null, 'a cleared field saves null');
    assert.equal(curseforgeLabel(shell.state.keyStatus), 'Connected (built-in key)');
    assert.equal(model.texts.curseforgeApiKey, '');
  });

  it('a flush (blur, leaving, unload) saves before the debounce; the same value saves nothing', async () => {
    const { model, saves, timers } = await screen({}, { marketServerUrl: 'https://corvanthe.app' });
    model.type('marketServerUrl', 'https://mirror.example ');
    await model.flush();
    assert.deepEqual(saves().map((r) => r.marketServerUrl), ['https://mirror.example']);
    await timers.advance(TYPING_DEBOUNCE_MS * 2);
    assert.equal(saves().length, 1, 'the flush cancelled the typing timer');
    model.type('marketServerUrl', ' https://mirror.example');
    await timers.advance(TYPING_DEBOUNCE_MS);
    await model.flush();
    assert.equal(saves().length, 1, 'typing the stored value again saves nothing');
  });

  it('Warcraft Logs texts hand the credentials over only with a selected client', async () => {
    const without = await screen({ saveWclCredentials: () => ({}) });
    without.model.type('wclClientId', ' id-1 ');
    await without.model.flush();
    await settle();
    assert.equal(without.saves().at(-1).wclClientId, 'id-1');
    assert.equal(without.named('saveWclCredentials').length, 0);

    const withClient = await screen({ discoverClients: () => [B], saveWclCredentials: () => ({}) });
    withClient.model.type('wclClientSecret', 'sec');
    await withClient.model.flush();
    await settle();
    assert.deepEqual(withClient.named('saveWclCredentials'), [[null, 'sec', 'classic']]);

    // Without the wrapper the save still happens and nothing else is called.
    const absent = await screen({ discoverClients: () => [B] });
    absent.model.type('wclClientId', 'x');
    await absent.model.flush();
    assert.equal(absent.saves().at(-1).wclClientId, 'x');
  });

  it('field texts follow the record unless typing is under way', async () => {
    const { shell, model, timers } = await screen({}, { wclClientId: 'old' });
    assert.equal(model.texts.wclClientId, 'old');
    assert.equal(model.texts.wclClientSecret, '', 'an absent key shows empty');
    model.type('wclClientId', 'typing');
    shell.keepSettings({ ...shell.state.settings, wclClientId: 'elsewhere' });
    model.follow();
    assert.equal(model.texts.wclClientId, 'typing');
    await timers.advance(TYPING_DEBOUNCE_MS);
    assert.equal(shell.state.settings.wclClientId, 'typing');
    assert.equal(model.texts.wclClientId, 'typing');
  });

  it('changes of several fields go into one save', () => {
    const { changes, follow, changed } = fieldChanges(
      { curseforgeApiKey: 'k', marketServerUrl: null },
      { curseforgeApiKey: ' k ', marketServerUrl: ' https://u.example ', wclClientId: '', wclClientSecret: 's' },
    );
    assert.equal(changed, true);
    assert.deepEqual(changes, { marketServerUrl: 'https://u.example', wclClientSecret: 's' });
    assert.deepEqual(follow, { rescan: false, refreshKey: false, credentials: true });
    assert.equal(curseforgeLabel(null), NO_KEY_LABEL);
  });
});

describe('the web-service address', () => {
  it('is an https address with a host, or http to this computer; empty is the built-in one', () => {
    const refused = [
      'not a url', 'ftp://files.example', 'http://', 'https://', 'javascript:alert(1)', 'https:corvanthe.app',
      '//corvanthe.app', 'corvanthe.app', 'http://files.example', 'http://192.168.1.5:8080',
      'http://localhost.files.example', 'http://127.0.0.1.files.example', 'https://exa mple.org',
    ];
    const taken = [
      'https://market.example.org', '  HTTPS://Market.Example.org/  ', 'https://example.test/market/',
      'http://127.0.0.1:8080', 'http://127.4.5.6/', 'http://localhost:5000', 'http://[::1]:9000', '', ' \t', null,
    ];
    for (const text of refused) assert.equal(webServiceAddressProblem(text), WEB_SERVICE_ADDRESS_RULE, text);
    for (const text of taken) assert.equal(webServiceAddressProblem(text), null, String(text));
  });

  it('a refused address is told beside the field and not saved; the stored one stays', async () => {
    const stored = 'https://market.example.org';
    const { shell, model, saves, timers } = await screen({}, { marketServerUrl: stored });
    for (const typed of ['not a url', 'ftp://files.example', 'http://', 'javascript:alert(1)']) {
      model.type('marketServerUrl', typed);
      await timers.advance(TYPING_DEBOUNCE_MS);
      await settle();
      assert.equal(model.problems.marketServerUrl, WEB_SERVICE_ADDRESS_RULE, typed);
      assert.equal(model.texts.marketServerUrl, typed, 'the field keeps what was typed');
      assert.equal(shell.state.settings.marketServerUrl, stored);
      // Leaving the field saves nothing either.
      await model.flush();
      assert.equal(saves().length, 0, typed);
    }
    // A change of another field is saved beside the refused text, without it.
    model.type('wclClientId', 'id-9');
    await model.flush();
    assert.deepEqual(saves().map((r) => [r.wclClientId, r.marketServerUrl]), [['id-9', stored]]);
    assert.equal(model.problems.marketServerUrl, WEB_SERVICE_ADDRESS_RULE);

    model.type('marketServerUrl', 'http://127.0.0.1:7000/');
    await model.flush();
    assert.equal(saves().at(-1).marketServerUrl, 'http://127.0.0.1:7000/');
    assert.equal(model.problems.marketServerUrl, undefined, 'the sentence goes with the text it was about');
    model.type('marketServerUrl', '  ');
    await model.flush();
    assert.equal(saves().at(-1).marketServerUrl, null, 'an empty field means the built-in address');
  });
});

describe('folders and actions', () => {
  it('removing a folder shows the list in discovery order and the settings read again', async () => {
    let config = { ...BASE_SETTINGS, customPaths: ['/a', '/b'], clientOrder: [B.id, A.id] };
    const { shell, model } = await screen({
      getConfig: () => config,
      discoverClients: () => [A, B],
      removeCustomPath: (path) => {
        config = { ...config, customPaths: config.customPaths.filter((p) => p !== path) };
        return [A, B];
      },
    });
    assert.deepEqual(shell.state.clients.map((c) => c.id), [B.id, A.id]);
    await model.removeCustomPath('/a');
    assert.deepEqual(shell.state.clients.map((c) => c.id), [A.id, B.id]);
    assert.deepEqual(shell.state.settings.customPaths, ['/b']);
  });

  it('a failed removal shows the error and keeps the shown record', async () => {
    const { shell, model } = await screen(
      {
        removeCustomPath: () => {
          throw new Error('Failed to write config: Permission denied');
        },
      },
      { customPaths: ['/a'] },
    );
    await model.removeCustomPath('/a');
    assert.deepEqual(shell.state.settings.customPaths, ['/a']);
    assert.equal(shell.state.error, "Corvanthe doesn't have permission to write to that WoW folder.");
  });

  it('uninstall takes two steps; a save clears the confirmation', async () => {
    const { shell, model, named } = await screen({ launchUninstaller: () => 'Run `sudo apt remove corvanthe`' });
    model.askUninstall();
    assert.equal(model.uninstallConfirm, true);
    model.cancelUninstall();
    assert.equal(model.uninstallConfirm, false);
    model.askUninstall();
    await model.save({ closeToTray: false });
    assert.equal(model.uninstallConfirm, false);
    assert.equal(named('launchUninstaller').length, 0);
    model.askUninstall();
    await model.confirmUninstall();
    assert.equal(named('launchUninstaller').length, 1);
    assert.equal(shell.state.status, 'Run `sudo apt remove corvanthe`');
  });

  it('the companion install needs its wrapper and a client', async () => {
    const { model, named } = await screen({ discoverClients: () => [A] });
    await model.installCompanion();
    assert.equal(named('installCompanionAddon').length, 0);
    const ready = await screen({ discoverClients: () => [A], installCompanionAddon: () => null });
    await ready.model.installCompanion();
    assert.deepEqual(ready.named('installCompanionAddon'), [[A]]);
    assert.match(ready.shell.state.status, /^Installed Corvanthe Companion suite in Retail: Midnight /);
    assert.equal(ready.model.installing, false);
  });

  it('an application update check says up to date only when it answered; a failed one says it failed', async () => {
    const { shell, model } = await screen({ checkAppUpdate: () => null });
    await model.checkForAppUpdate();
    assert.equal(shell.state.status, 'Corvanthe is up to date.');
    const failed = await screen({ checkAppUpdate: () => Promise.reject(new Error('Could not check for app updates right now.')) });
    await failed.model.checkForAppUpdate();
    assert.equal(failed.shell.state.error, 'Could not check for Corvanthe updates: Could not check for app updates right now.');
    assert.notEqual(failed.shell.state.status, 'Corvanthe is up to date.');
  });

  it('through the real update roads: up to date when one check answered, failed only when every one failed', async () => {
    const { createAppUpdater } = await import('../../ui/assets/app-update.js');
    const down = (reason) => () => Promise.reject(new Error(reason));
    // The roads' framework: the updater plug-in and the two commands, each an answer or a failure.
    const roads = ({ updater, bundle, github }) => createAppUpdater({
      plugin: async () => updater(),
      invoke: async (name) => (name === 'check_ota_ui_update' ? bundle() : github()),
      listen: async () => () => {},
    }, { win: { navigator: { userAgent: 'X11; Linux', platform: 'Linux x86_64' } } });
    const cases = [
      [{ updater: down('No updater here.'), bundle: down('The update service answered with an error (HTTP 500).'), github: () => null }, 'status', 'Corvanthe is up to date.'],
      [{ updater: down('No updater here.'), bundle: down('The update service answered with an error (HTTP 500).'), github: down('Could not reach GitHub.') }, 'error', 'Could not check for Corvanthe updates: No updater here.'],
    ];
    for (const [answers, field, text] of cases) {
      const updater = roads(answers);
      const { shell, model } = await screen({ checkAppUpdate: () => updater.checkAppUpdate() });
      await model.checkForAppUpdate();
      assert.equal(shell.state[field], text, JSON.stringify(field));
      if (field === 'error') assert.notEqual(shell.state.status, 'Corvanthe is up to date.');
    }
  });

  it('nothing is saved before the settings are loaded', async () => {
    const { model, saves } = await screen({
      getConfig: () => {
        throw new Error('unreadable');
      },
    });
    await model.save({ closeToTray: false });
    model.type('marketServerUrl', 'x');
    await model.flush();
    assert.equal(saves().length, 0);
  });
});
