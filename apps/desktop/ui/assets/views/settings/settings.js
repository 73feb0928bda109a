// The settings screen: cards of controls over the shell's copy of the settings, saved as
// they change (typed text shortly after typing stops). The rules live in settings-model.js.
import { createSettingsModel, companionInstalled, curseforgeLabel } from './settings-model.js';
import { h } from '../../kit/dom-kit.js';

const PROVIDERS = [
  ['curse_forge', 'CurseForge'],
  ['git_hub', 'GitHub Releases'],
  ['wow_interface', 'WoWInterface'],
  ['tuk_ui', 'TukUI / ElvUI'],
];
const CHANNELS = [
  ['release', 'Release (Stable)'],
  ['beta', 'Beta'],
  ['alpha', 'Alpha'],
];
const REGIONS = [
  ['us', 'US'],
  ['eu', 'EU'],
  ['kr', 'KR'],
  ['tw', 'TW'],
];
// The web service the program talks to when the settings name no other.
export const DEFAULT_SERVER_ORIGIN = 'https://corvanthe.app';
// The redirect address to enter when registering a Warcraft Logs client for this program.
export const WCL_CALLBACK_URL = 'http://localhost:1420/wcl/callback';

const card = (title, ...children) => h('section', { class: 'cv-card cv-settings-card' }, h('h2', { text: title }), ...children);

export function mount(container, ctx) {
  let current = ctx;
  const { shell, api } = ctx;
  // The shell's error line humanises what it is given.
  const model = createSettingsModel({ shell, api, onChange: () => draw() });

  // ---- header ----
  const status = h('span', { class: 'cv-save-status', id: 'cv-save-status' });
  const header = h(
    'header',
    { class: 'cv-view-header' },
    h('div', {}, h('h1', { text: 'Settings' }), h('p', { class: 'cv-muted', text: 'Preferred addon source, background updates, and desktop behavior' })),
    status,
  );

  // ---- controls ----
  const select = (id, options, onchange) => {
    const node = h('select', { id, class: 'cv-input', onchange: () => onchange(node.value) });
    for (const [value, label] of options) node.append(h('option', { value, text: label }));
    return node;
  };
  const labelled = (text, control, extra) => h('label', { class: 'cv-field' }, h('span', { class: 'cv-field-label' }, ...[].concat(text)), control, extra);
  const textField = (key, id, type, placeholder) => {
    const input = h('input', { id, type, class: 'cv-input', placeholder, autocomplete: 'off', spellcheck: 'false' });
    input.addEventListener('input', () => model.type(key, input.value));
    input.addEventListener('blur', () => model.flush());
    return input;
  };
  const checkbox = (id, key, ...label) => {
    const box = h('input', { id, type: 'checkbox', onchange: () => model.save({ [key]: box.checked }) });
    return { box, row: h('label', { class: 'cv-check' }, box, h('span', {}, ...label)) };
  };

  const provider = select('cv-set-provider', PROVIDERS, (value) => model.save({ preferredProvider: value }, { rescan: true }));
  const channel = select('cv-set-channel', CHANNELS, (value) => model.save({ defaultChannel: value }, { rescan: true }));
  const cfKey = textField('curseforgeApiKey', 'cv-set-cf-key', 'password', 'Optional: paste a personal CurseForge API key');
  const cfLabel = h('span');
  const wclId = textField('wclClientId', 'cv-set-wcl-id', 'text', 'Paste WCL v2 Client ID');
  const wclSecret = textField('wclClientSecret', 'cv-set-wcl-secret', 'password', 'Paste WCL v2 Client Secret');
  const tray = checkbox('cv-set-tray', 'closeToTray', 'Close to system tray (keep running in background for deeplinks & checks)');
  const backup = checkbox('cv-set-backup', 'autoBackupWtf', 'Auto-backup ', h('code', { text: 'WTF/' }), ' before Update All');
  const cloud = checkbox(
    'cv-set-cloud',
    'cloudSyncWtfBackups',
    'Sync ',
    h('code', { text: 'WTF/' }),
    " snapshots to Corvanthe Cloud when signed into Battle.net (tagged with this computer's info)",
  );
  const autoUpdate = checkbox('cv-set-auto-update', 'autoUpdateInBackground', 'Auto-update unpinned addons in background (only when WoW is not running)');
  const folders = h('div', { class: 'cv-folder-list', id: 'cv-custom-folders' });
  const server = textField('marketServerUrl', 'cv-set-server', 'url', DEFAULT_SERVER_ORIGIN);
  const region = select('cv-set-region', REGIONS, (value) => model.save({ marketRegion: value }));

  const companionButtons = h('div', { class: 'cv-actions' });
  const appButtons = h('div', { class: 'cv-actions', id: 'cv-app-actions' });

  const body = h(
    'div',
    { class: 'cv-settings-grid' },
    card(
      'Preferred Addon Provider',
      h(
        'div',
        { class: 'cv-settings-pair' },
        labelled('Default source for browsing and adopting newly detected addons', provider),
        labelled('Default Release Channel', channel),
      ),
    ),
    card('CurseForge Connection', labelled(cfLabel, cfKey)),
    card(
      'Warcraft Logs Connection',
      h('button', {
        type: 'button',
        class: 'cv-button cv-small',
        text: '(?) Setup Guide',
        onclick: () => shell.openView('parses', { tab: 'wclSetup', guide: true }),
      }),
      labelled(['Client ID (Callback URL: ', h('code', { text: WCL_CALLBACK_URL }), ')'], wclId),
      labelled('Client Secret (leave Public Client unchecked)', wclSecret),
    ),
    card(
      'Background Mode & Safety',
      tray.row,
      backup.row,
      cloud.row,
      h('p', { class: 'cv-muted cv-note', text: 'Addon updates are checked automatically every 5 minutes and Corvanthe app updates every hour while open.' }),
      autoUpdate.row,
    ),
    card('Custom WoW Folders', folders),
    card(
      'Community Market Server',
      h(
        'p',
        { class: 'cv-muted cv-note' },
        'Automatically loads historic Auction House prices and checks local scan file SHA-256 hashes every 10 minutes to auto-upload new scans by ',
        h('strong', { text: 'Ruleset' }),
        ' (WoW Forever) or ',
        h('strong', { text: 'Server' }),
        ' (Retail & Classic) under your Battle.net BattleTag.',
      ),
      h('div', { class: 'cv-settings-pair' }, labelled('Server URL', server), labelled('Region', region)),
    ),
    card(
      'Corvanthe Companion Suite',
      h(
        'p',
        { class: 'cv-muted cv-note' },
        'Four in-game addons in one: the Codex Collector, the Leveling Guide HUD, tradeskill Cooldowns and the Armory. Type ',
        h('code', { text: '/cvc' }),
        ' for the hub or ',
        h('code', { text: '/cvguide' }),
        ' for the guide.',
      ),
      companionButtons,
    ),
    card('Corvanthe Application', appButtons),
  );

  const view = h('section', { class: 'cv-view cv-settings', 'data-view': 'settings' }, header, body);
  container.replaceChildren(view);

  // Typed text is never lost: written before the page goes away.
  const onUnload = () => model.flush();
  window.addEventListener('beforeunload', onUnload);
  window.addEventListener('pagehide', onUnload);

  const setValue = (input, value) => {
    // The field being typed into keeps what the user sees.
    if (input.value !== value && document.activeElement !== input) input.value = value;
    else if (input.value !== value && !model.typing()) input.value = value;
  };

  function drawFolders(settings) {
    const paths = settings.customPaths ?? [];
    if (!paths.length) {
      folders.replaceChildren(
        h('p', { class: 'cv-muted cv-note' }, 'No custom folders added. Use ', '"Add WoW Folder..."', ' in the client picker to add one.'),
      );
      return;
    }
    folders.replaceChildren(
      ...paths.map((path) =>
        h(
          'div',
          { class: 'cv-folder-row' },
          h('code', { class: 'cv-folder-path', text: path, title: path }),
          h('button', { type: 'button', class: 'cv-button cv-small', text: 'Remove', onclick: () => model.removeCustomPath(path) }),
        ),
      ),
    );
  }

  function drawCompanion(state) {
    const client = shell.selectedClient();
    const buttons = [];
    if (companionInstalled(state)) {
      buttons.push(h('span', { class: 'cv-ok', text: 'Installed · Auto-updates with Corvanthe' }));
    } else {
      buttons.push(
        h('button', {
          type: 'button',
          class: 'cv-button cv-primary',
          id: 'cv-install-companion',
          disabled: !client || model.installing,
          text: model.installing ? 'Installing...' : `Install Companion into ${client ? client.name : 'WoW'}`,
          onclick: () => model.installCompanion(),
        }),
      );
    }
    buttons.push(
      h('button', {
        type: 'button',
        class: 'cv-button',
        disabled: !client,
        text: 'Open Companion Hub',
        onclick: () => shell.openView('companion'),
      }),
    );
    companionButtons.replaceChildren(...buttons);
  }

  function drawApp() {
    const buttons = [h('button', { type: 'button', class: 'cv-button', text: 'Check for App Updates', onclick: () => model.checkForAppUpdate() })];
    if (model.uninstallConfirm) {
      buttons.push(
        h('button', { type: 'button', class: 'cv-button cv-danger', text: 'Confirm Uninstall', onclick: () => model.confirmUninstall() }),
        h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: () => model.cancelUninstall() }),
      );
    } else {
      buttons.push(h('button', { type: 'button', class: 'cv-button cv-danger-outline', text: 'Uninstall Corvanthe', onclick: () => model.askUninstall() }));
    }
    appButtons.replaceChildren(...buttons);
  }

  function draw() {
    const state = current.state;
    const settings = state.settings;
    view.hidden = !settings;
    if (!settings) return;
    model.follow();
    status.textContent = model.statusText();
    status.dataset.state = model.saveStatus;
    provider.value = settings.preferredProvider ?? 'curse_forge';
    channel.value = settings.defaultChannel ?? 'release';
    cfLabel.textContent = curseforgeLabel(state.keyStatus);
    setValue(cfKey, model.texts.curseforgeApiKey);
    setValue(wclId, model.texts.wclClientId);
    setValue(wclSecret, model.texts.wclClientSecret);
    setValue(server, model.texts.marketServerUrl);
    tray.box.checked = Boolean(settings.closeToTray);
    backup.box.checked = Boolean(settings.autoBackupWtf);
    cloud.box.checked = settings.cloudSyncWtfBackups !== false;
    autoUpdate.box.checked = Boolean(settings.autoUpdateInBackground);
    region.value = settings.marketRegion ?? 'us';
    drawFolders(settings);
    drawCompanion(state);
    drawApp();
  }

  draw();
  return {
    update(next) {
      current = next ?? current;
      draw();
    },
    unmount() {
      // Leaving the screen writes what was typed.
      model.flush();
      model.dispose();
      window.removeEventListener('beforeunload', onUnload);
      window.removeEventListener('pagehide', onUnload);
    },
  };
}
