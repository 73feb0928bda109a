// The settings screen: cards of controls over the shell's copy of the settings, saved as
// they change (typed text shortly after typing stops). The rules live in settings-model.js.
import { createSettingsModel, companionInstalled, curseforgeLabel } from './settings-model.js';
import { h, mountView, useEffect, useListener, useRef, useRedraw } from '../../kit/h.js';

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

const labelled = (text, control, extra) => h('label', { class: 'cv-field' }, h('span', { class: 'cv-field-label' }, ...[].concat(text)), control, extra);

function Select({ id, options, value, onPick }) {
  return h(
    'select',
    { id, class: 'cv-input', value, onchange: (event) => onPick(event.currentTarget.value) },
    ...options.map(([option, label]) => h('option', { key: option, value: option, text: label })),
  );
}

// A text field over the model's copy of its text: what is typed goes to the model at once
// (saved shortly after typing stops, and when the field is left). A text the model refused
// marks the field, and `FieldProblem` says why beside it.
function TextField({ model, field, id, type, placeholder }) {
  const problem = model.problems[field];
  return h('input', {
    id,
    type,
    class: 'cv-input',
    placeholder,
    autocomplete: 'off',
    spellcheck: 'false',
    'aria-invalid': problem ? 'true' : undefined,
    'aria-describedby': problem ? `${id}-problem` : undefined,
    value: model.texts[field],
    oninput: (event) => model.type(field, event.currentTarget.value),
    onblur: () => model.flush(),
  });
}

function FieldProblem({ model, field, id }) {
  const problem = model.problems[field];
  return problem ? h('p', { class: 'cv-error cv-field-problem', id: `${id}-problem`, role: 'alert', text: problem }) : null;
}

function Check({ id, checked, onSet, children }) {
  return h(
    'label',
    { class: 'cv-check' },
    h('input', { id, type: 'checkbox', checked, onchange: (event) => onSet(event.currentTarget.checked) }),
    h('span', {}, ...children),
  );
}

function Folders({ model, paths }) {
  if (!paths.length) {
    return h('p', { class: 'cv-muted cv-note' }, 'No custom folders added. Use ', '"Add WoW Folder..."', ' in the client picker to add one.');
  }
  return paths.map((path) =>
    h(
      'div',
      { key: path, class: 'cv-folder-row' },
      h('code', { class: 'cv-folder-path', text: path, title: path }),
      h('button', { type: 'button', class: 'cv-button cv-small', text: 'Remove', onclick: () => model.removeCustomPath(path) }),
    ),
  );
}

function CompanionButtons({ shell, state, model }) {
  const client = shell.selectedClient();
  return h(
    'div',
    { class: 'cv-actions' },
    companionInstalled(state)
      ? h('span', { class: 'cv-ok', text: 'Installed · Auto-updates with Corvanthe' })
      : h('button', {
          type: 'button',
          class: 'cv-button cv-primary',
          id: 'cv-install-companion',
          disabled: !client || model.installing,
          text: model.installing ? 'Installing...' : `Install Companion into ${client ? client.name : 'WoW'}`,
          onclick: () => model.installCompanion(),
        }),
    h('button', { type: 'button', class: 'cv-button', disabled: !client, text: 'Open Companion Hub', onclick: () => shell.openView('companion') }),
  );
}

function AppButtons({ model }) {
  return h(
    'div',
    { class: 'cv-actions', id: 'cv-app-actions' },
    h('button', { type: 'button', class: 'cv-button', text: 'Check for App Updates', onclick: () => model.checkForAppUpdate() }),
    ...(model.uninstallConfirm
      ? [
          h('button', { type: 'button', class: 'cv-button cv-danger', text: 'Confirm Uninstall', onclick: () => model.confirmUninstall() }),
          h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: () => model.cancelUninstall() }),
        ]
      : [h('button', { type: 'button', class: 'cv-button cv-danger-outline', text: 'Uninstall Corvanthe', onclick: () => model.askUninstall() })]),
  );
}

export function Settings({ ctx }) {
  const { shell, api } = ctx;
  const state = ctx.state;
  const redraw = useRedraw();
  const kept = useRef(null);
  // The shell's error line humanises what it is given.
  kept.current ??= createSettingsModel({ shell, api, onChange: () => redraw() });
  const model = kept.current;

  // Typed text is never lost: written before the page goes away, and when the screen is left.
  const flush = () => model.flush();
  useListener(typeof window === 'undefined' ? null : window, 'beforeunload', flush);
  useListener(typeof window === 'undefined' ? null : window, 'pagehide', flush);
  useEffect(() => () => {
    model.flush();
    model.dispose();
  }, []);

  const settings = state.settings;
  if (settings) model.follow();
  const text = (field, id, type, placeholder) => h(TextField, { model, field, id, type, placeholder });
  const save = (changes, followUps) => model.save(changes, followUps);

  return h(
    'section',
    { class: 'cv-view cv-settings', 'data-view': 'settings', hidden: !settings },
    h(
      'header',
      { class: 'cv-view-header' },
      h('div', {}, h('h1', { text: 'Settings' }), h('p', { class: 'cv-muted', text: 'Preferred addon source, background updates, and desktop behavior' })),
      h('span', { class: 'cv-save-status', id: 'cv-save-status', 'data-state': model.saveStatus, text: settings ? model.statusText() : null }),
    ),
    settings
      ? h(
          'div',
          { class: 'cv-settings-grid' },
          card(
            'Preferred Addon Provider',
            h(
              'div',
              { class: 'cv-settings-pair' },
              labelled(
                'Default source for browsing and adopting newly detected addons',
                h(Select, { id: 'cv-set-provider', options: PROVIDERS, value: settings.preferredProvider ?? 'curse_forge', onPick: (value) => save({ preferredProvider: value }, { rescan: true }) }),
              ),
              labelled(
                'Default Release Channel',
                h(Select, { id: 'cv-set-channel', options: CHANNELS, value: settings.defaultChannel ?? 'release', onPick: (value) => save({ defaultChannel: value }, { rescan: true }) }),
              ),
            ),
          ),
          card(
            'CurseForge Connection',
            labelled(h('span', { text: curseforgeLabel(state.keyStatus) }), text('curseforgeApiKey', 'cv-set-cf-key', 'password', 'Optional: paste a personal CurseForge API key')),
          ),
          card(
            'Warcraft Logs Connection',
            h('button', {
              type: 'button',
              class: 'cv-button cv-small',
              text: '(?) Setup Guide',
              onclick: () => shell.openView('parses', { tab: 'wclSetup', guide: true }),
            }),
            labelled(['Client ID (Callback URL: ', h('code', { text: WCL_CALLBACK_URL }), ')'], text('wclClientId', 'cv-set-wcl-id', 'text', 'Paste WCL v2 Client ID')),
            labelled('Client Secret (leave Public Client unchecked)', text('wclClientSecret', 'cv-set-wcl-secret', 'password', 'Paste WCL v2 Client Secret')),
          ),
          card(
            'Background Mode & Safety',
            h(Check, { id: 'cv-set-tray', checked: Boolean(settings.closeToTray), onSet: (on) => save({ closeToTray: on }) }, 'Close to system tray (keep running in background for deeplinks & checks)'),
            h(Check, { id: 'cv-set-backup', checked: Boolean(settings.autoBackupWtf), onSet: (on) => save({ autoBackupWtf: on }) }, 'Auto-backup ', h('code', { text: 'WTF/' }), ' before Update All'),
            h(
              Check,
              { id: 'cv-set-cloud', checked: settings.cloudSyncWtfBackups !== false, onSet: (on) => save({ cloudSyncWtfBackups: on }) },
              'Sync ',
              h('code', { text: 'WTF/' }),
              " snapshots to Corvanthe Cloud when signed into Battle.net (tagged with this computer's info)",
            ),
            h('p', { class: 'cv-muted cv-note', text: 'Addon updates are checked automatically every 5 minutes and Corvanthe app updates every hour while open.' }),
            h(
              Check,
              { id: 'cv-set-auto-update', checked: Boolean(settings.autoUpdateInBackground), onSet: (on) => save({ autoUpdateInBackground: on }) },
              'Auto-update unpinned addons in background (only when WoW is not running)',
            ),
          ),
          card('Custom WoW Folders', h('div', { class: 'cv-folder-list', id: 'cv-custom-folders' }, h(Folders, { model, paths: settings.customPaths ?? [] }))),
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
            h(
              'div',
              { class: 'cv-settings-pair' },
              labelled('Server URL', text('marketServerUrl', 'cv-set-server', 'url', DEFAULT_SERVER_ORIGIN)),
              labelled('Region', h(Select, { id: 'cv-set-region', options: REGIONS, value: settings.marketRegion ?? 'us', onPick: (value) => save({ marketRegion: value }) })),
            ),
            // Below the pair, so that the two fields stay side by side.
            h(FieldProblem, { model, field: 'marketServerUrl', id: 'cv-set-server' }),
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
            h(CompanionButtons, { shell, state, model }),
          ),
          card('Corvanthe Application', h(AppButtons, { model })),
        )
      : null,
  );
}

export const mount = mountView(Settings);
