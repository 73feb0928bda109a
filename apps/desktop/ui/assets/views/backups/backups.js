// The backups screen, "WTF Backups & SavedVariables": the selected client's WTF snapshots
// merged with their copies in Corvanthe Cloud (create, save to the cloud, reveal, restore,
// delete behind a confirmation), the cloud banner, and the SavedVariables bloat inspector,
// drawn through `render`. The rules live in backups-logic.js; text from commands goes in as
// text only.
import { h, mountView, useLayoutEffect, useRef, useRedraw } from '../../kit/h.js';
import { Dialog, Icon, ReadFailed, TabRow } from '../../kit/parts.js';
import {
  cloudBanner,
  computerPill,
  confirmationText,
  formatDate,
  formatSize,
  mergeRows,
  originalMachineText,
  rowView,
  runCreate,
  runDelete,
  runReset,
  runRestore,
  runSaveToCloud,
  runUploadUnsynced,
  savedVariablesLines,
  savedVariablesSummary,
  unsyncedSnapshots,
} from './backups-logic.js';

// Kept while the window lives: the tab, the label being typed, the pending reset and the
// cloud scope.
const kept = { tab: 'snapshots', label: '', resetPending: null, scope: 'client' };

const icon = (name) => h(Icon, { name });
// No view options looked at yet.
const UNSEEN = {};

function pill(text, kind = '', title) {
  return h('span', { class: `cv-pill${kind ? ` cv-pill-${kind}` : ''}`, text, title });
}

function richText(tag, attrs, parts) {
  return h(tag, attrs, ...parts.map((part) => {
    if (typeof part === 'string') return part;
    if (part.code !== undefined) return h('code', { text: part.code });
    return h('strong', { text: part.bold });
  }));
}

function meterBar(percent, bloated) {
  return h('div', { class: `cv-meter${bloated ? ' cv-meter-bloated' : ''}`, 'data-meter': percent }, h('div', { class: 'cv-meter-fill', style: { width: `${percent}%` } }));
}

function Banner({ screen, rows }) {
  const { shell, local, client } = screen;
  const c = client();
  const state = shell.state;
  const banner = cloudBanner({
    auth: state.auth, settings: state.settings, machine: state.machine, cloud: state.cloudBackups, client: c, total: state.cloudTotal,
    listed: Boolean(state.cloudListed),
  });
  const controls = [];
  if (banner.signedIn) {
    controls.push(h(
      'label',
      { class: 'cv-check cv-cloud-autosync' },
      h('input', { type: 'checkbox', id: 'cv-cloud-autosync', checked: banner.autoSync, onchange: (event) => screen.toggleAutoSync(event.currentTarget.checked) }),
      ' Automatically save new snapshots to Corvanthe Cloud',
    ));
    if (banner.scopeSwitch) {
      const scopeButton = (scope, text) => h('button', {
        type: 'button', class: `cv-segment${kept.scope === scope ? ' cv-active' : ''}`, 'data-scope': scope, text,
        onclick: () => screen.setScope(scope),
      });
      controls.push(h('div', { class: 'cv-segmented', id: 'cv-cloud-scope' }, scopeButton('client', banner.scopeSwitch.client), scopeButton('all', banner.scopeSwitch.all)));
    }
    const unsynced = unsyncedSnapshots(rows);
    controls.push(h(
      'div',
      { class: 'cv-backups-banner-buttons' },
      unsynced.length > 0
        ? h('button', {
            type: 'button', class: 'cv-button cv-primary', id: 'cv-upload-unsynced', title: 'Upload all local snapshots not yet saved in Corvanthe Cloud',
            text: local.uploadingAll ? 'Uploading...' : `Upload Unsynced (${unsynced.length})`,
            disabled: local.uploadingAll || local.busy || local.uploadingOne !== null,
            onclick: () => screen.uploadUnsynced(unsynced),
          })
        : null,
      h('button', {
        type: 'button', class: 'cv-button', id: 'cv-cloud-refresh', title: 'Refresh local and Cloud WTF snapshots',
        text: state.cloudSyncing ? 'Syncing...' : 'Refresh', disabled: Boolean(state.cloudSyncing),
        onclick: () => screen.refresh(),
      }),
    ));
  } else {
    controls.push(h('div', { class: 'cv-backups-banner-buttons' }, h('button', {
      type: 'button', class: 'cv-button cv-primary', id: 'cv-cloud-sign-in', text: 'Sign in for Cloud Backups', onclick: () => shell.requestSignIn(null),
    })));
  }
  return h(
    'div',
    { class: 'cv-card cv-backups-banner', id: 'cv-cloud-banner' },
    h(
      'div',
      { class: 'cv-backups-banner-head' },
      icon('cloud'),
      h('h3', { text: 'Corvanthe Cloud WTF Storage' }),
      pill(banner.pill.text, banner.pill.kind),
      banner.computer ? pill(banner.computer, 'current', `Machine ID: ${state.machine.machineId}`) : null,
    ),
    richText('p', { class: 'cv-muted', id: 'cv-cloud-line' }, banner.parts),
    h('div', { class: 'cv-backups-banner-controls' }, ...controls),
  );
}

function SnapshotRow({ screen, row }) {
  const { shell, local, client } = screen;
  const c = client();
  const computer = computerPill(row, shell.state.machine);
  const view = rowView(row, c);
  const l = row.local;
  const signedIn = Boolean(shell.state.auth?.loggedIn);
  const status = view.status === 'both'
    ? [pill('Local'), h('span', { class: 'cv-pill cv-pill-success', title: view.cloudTitle }, icon('cloud'), ' Cloud Saved')]
    : view.status === 'local'
      ? [pill('Local Only')]
      : [h('span', { class: 'cv-pill cv-pill-remote', title: view.cloudTitle }, icon('cloud'), ' Cloud')];
  const buttons = [];
  if (view.status === 'local') {
    const uploading = local.uploadingOne === l.id;
    buttons.push(h('button', {
      type: 'button', class: 'cv-button', 'data-action': 'save-cloud', disabled: local.busy || uploading,
      title: signedIn ? 'Upload this WTF snapshot to Corvanthe Cloud' : 'Sign in with Battle.net to save this snapshot to Corvanthe Cloud',
      onclick: () => screen.saveToCloud(l),
    }, icon('cloud'), uploading ? ' Saving...' : ' Save to Cloud'));
  }
  if (l) {
    buttons.push(h('button', { type: 'button', class: 'cv-icon-button', title: 'Show backup .zip in Explorer / Finder', 'data-action': 'reveal', onclick: () => screen.reveal(l.path) }, icon('folder')));
    buttons.push(h('button', { type: 'button', class: 'cv-icon-button', title: 'Restore WTF snapshot', 'data-action': 'restore', disabled: local.busy, onclick: () => screen.openConfirm('restore', row) }, icon('restore')));
  } else {
    buttons.push(h('button', {
      type: 'button', class: 'cv-button', title: 'Download from Corvanthe Cloud and restore WTF snapshot', 'data-action': 'restore', disabled: local.busy, onclick: () => screen.openConfirm('restore', row),
    }, icon('download'), ' Restore'));
  }
  buttons.push(h('button', { type: 'button', class: 'cv-icon-button', title: 'Delete WTF snapshot', 'data-action': 'delete', disabled: local.busy, onclick: () => screen.openConfirm('delete', row) }, icon('trash')));
  return h(
    'div',
    { class: `cv-addon-row cv-snapshot-row${l ? '' : ' cv-snapshot-cloud'}`, 'data-key': row.key, 'data-id': l?.id ?? row.cloud.id },
    l ? h('div', { class: 'cv-addon-icon cv-thumb', text: 'WTF' }) : h('div', { class: 'cv-addon-icon cv-thumb cv-thumb-cloud' }, icon('cloud')),
    h(
      'div',
      { class: 'cv-addon-info' },
      h('div', { class: 'cv-addon-title' },
        h('strong', { class: 'cv-addon-name', text: view.label, title: view.label }), pill(view.size), ...status,
        view.edition ? pill(view.edition, 'gold') : null),
      h(
        'div',
        { class: 'cv-muted cv-small' },
        h('span', { text: formatDate(row.createdAt) }),
        computer ? pill(computer.text, computer.current ? 'current' : 'remote', computer.title) : null,
      ),
    ),
    h('div', { class: 'cv-addon-buttons' }, ...buttons),
  );
}

// The listings that failed, each where its rows would be, with a Retry; the rows listed
// before stay below them.
function ListingFailures({ screen }) {
  const state = screen.shell.state;
  const failures = [];
  if (state.backupsError) {
    failures.push(h(ReadFailed, {
      key: 'local', id: 'cv-backups-failed', what: 'the WTF snapshots', service: 'the backups folder',
      error: state.backupsError, onRetry: () => screen.refresh(),
    }));
  }
  if (state.auth?.loggedIn && state.cloudError) {
    failures.push(h(ReadFailed, {
      key: 'cloud', id: 'cv-cloud-failed', what: 'the cloud snapshots', service: 'Corvanthe Cloud',
      error: state.cloudError, onRetry: () => screen.refresh(),
    }));
  }
  return failures.length ? h('div', { class: 'cv-backups-failures' }, ...failures) : null;
}

function Snapshots({ screen, rows }) {
  const { shell, local } = screen;
  const failures = h(ListingFailures, { key: 'failures', screen });
  const failed = Boolean(shell.state.backupsError) || Boolean(shell.state.auth?.loggedIn && shell.state.cloudError);
  // Only a listing that answered with nothing is an empty list.
  if (rows.length === 0 && failed) return [h(Banner, { key: 'banner', screen, rows }), failures];
  if (rows.length === 0) {
    const signedIn = Boolean(shell.state.auth?.loggedIn);
    return [
      h(Banner, { key: 'banner', screen, rows }),
      h(
        'div',
        { key: 'empty', class: 'cv-card cv-empty', id: 'cv-backups-empty' },
        h('h3', { text: 'No WTF backups yet' }),
        h('p', { class: 'cv-muted' }, 'Create a 1-click snapshot of your ', h('code', { text: 'WTF/' }),
          ` folder to safeguard ElvUI profiles, WeakAuras, and addon settings${signedIn ? ' — automatically backed up to Corvanthe Cloud under your Battle.net login.' : '.'}`),
        h('button', { type: 'button', class: 'cv-button cv-primary', text: 'Create First Snapshot', disabled: local.busy, onclick: () => screen.create() }),
      ),
    ];
  }
  return [
    h(Banner, { key: 'banner', screen, rows }),
    failures,
    h('div', { key: 'list', class: 'cv-addon-list', id: 'cv-snapshot-list' }, ...rows.map((row) => h(SnapshotRow, { key: row.key, screen, row }))),
  ];
}

function SavedVariables({ screen }) {
  const { shell, local } = screen;
  const files = shell.state.savedVariables ?? [];
  if (files.length === 0) {
    return h(
      'div',
      { class: 'cv-card cv-empty' },
      h('h3', { text: 'No SavedVariables files found' }),
      h('p', { class: 'cv-muted' }, 'Log into World of Warcraft once with addons enabled to generate ', h('code', { text: 'WTF/Account/*/SavedVariables/*.lua' }), '.'),
    );
  }
  const summary = savedVariablesSummary(files);
  const lines = savedVariablesLines(files).map(({ file, meter }) => {
    const pending = kept.resetPending === file.path;
    const resetting = local.resetting === file.path;
    const actions = pending
      ? [
          h('button', { type: 'button', class: 'cv-button cv-danger', 'data-action': 'confirm-reset', text: resetting ? 'Resetting...' : 'Confirm Backup & Reset', disabled: resetting, onclick: () => screen.reset(file) }),
          h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: () => screen.setResetPending(null) }),
        ]
      : [
          h('button', {
            type: 'button', class: `cv-button${file.isBloated ? ' cv-danger' : ''}`, 'data-action': 'reset', text: 'Backup & Reset', disabled: resetting,
            title: 'Takes a WTF snapshot first, then resets this SavedVariables file',
            onclick: () => screen.setResetPending(file.path),
          }),
        ];
    return h(
      'div',
      { key: file.path, class: 'cv-addon-row cv-sv-row', 'data-path': file.path },
      h('div', { class: 'cv-addon-icon cv-thumb', text: 'LUA' }),
      h(
        'div',
        { class: 'cv-addon-info' },
        h('div', { class: 'cv-addon-title' }, h('strong', { class: 'cv-addon-name', text: file.addonName, title: file.addonName }), pill(formatSize(file.sizeBytes)), pill(file.scope), file.isBloated ? pill('Bloated', 'warning') : null),
        h('div', { class: 'cv-muted cv-small', text: file.fileName }),
        meterBar(meter, file.isBloated),
      ),
      h(
        'div',
        { class: 'cv-addon-buttons' },
        h('button', { type: 'button', class: 'cv-button', text: 'Reveal', title: 'Reveal file in Finder / Explorer', onclick: () => screen.reveal(file.path) }),
        ...actions,
      ),
    );
  });
  return [
    h(
      'div',
      { key: 'summary', class: 'cv-card cv-sv-summary' },
      h('span', {}, 'Found ', h('strong', { text: summary.countText }), ' totaling ', h('strong', { text: summary.sizeText })),
      pill(summary.pill.text, summary.pill.kind),
    ),
    h('div', { key: 'list', class: 'cv-addon-list', id: 'cv-sv-list' }, ...lines),
  ];
}

function Confirm({ screen }) {
  const { local, client, ctx } = screen;
  const { kind, row } = local.confirm;
  const text = confirmationText(kind, row, client());
  const origin = originalMachineText(row);
  return h(
    Dialog,
    {
      id: 'cv-backup-confirm',
      title: text.title,
      wide: text.buttons.length > 1 || Boolean(text.note),
      onClose: () => screen.closeConfirm(),
      pushEscape: ctx().pushEscape,
      footer: [
        h('button', { key: 'cancel', type: 'button', class: 'cv-button', 'data-action': 'cancel', text: 'Cancel', onclick: () => screen.closeConfirm() }),
        ...text.buttons.map((button) => h('button', {
          key: button.mode ?? button.text,
          type: 'button',
          class: `cv-button${button.kind ? ` cv-${button.kind}` : ''}`,
          'data-action': 'confirm',
          'data-mode': button.mode,
          title: button.title,
          text: local.busy && button.busyText ? button.busyText : button.text,
          disabled: local.busy,
          onclick: () => screen.answer(kind, row, button.mode),
        })),
      ],
    },
    richText('p', {}, text.parts),
    origin ? h('p', {}, pill(origin)) : null,
    text.note ? richText('div', { class: 'cv-error-banner', id: 'cv-backup-edition-note' }, text.note) : null,
  );
}

// The screen's actions over the newest ctx, the kept choices and the screen's own marks
// (`local`); each change redraws.
function useScreen(ctx) {
  const redraw = useRedraw();
  const latest = useRef(ctx);
  latest.current = ctx;
  const made = useRef(null);
  if (made.current) return made.current;
  const shell = ctx.shell;
  const client = () => shell.selectedClient();
  const deps = () => ({ api: latest.current.api ?? {}, shell, client: client() });
  const local = { busy: false, resetting: null, confirm: null, uploadingOne: null, uploadingAll: false };
  const screen = {
    shell,
    local,
    client,
    ctx: () => latest.current,
    redraw,
    async create() {
      const c = client();
      if (!c || local.busy) return;
      local.busy = true;
      redraw();
      if (await runCreate(deps(), kept.label)) kept.label = '';
      local.busy = false;
      redraw();
    },
    // Refresh and Retry: the local listing again, then (signed in) the cloud's.
    refresh() {
      shell.beginAction();
      return shell.refreshBackups(client());
    },
    setLabel(text) {
      kept.label = text;
      redraw();
    },
    pickTab(id) {
      kept.tab = id;
      if (id === 'savedvars') shell.refreshSavedVariables(client());
      redraw();
    },
    setScope(scope) {
      kept.scope = scope;
      // The sidebar's badge counts the same rows as this list.
      shell.state.backupsScope = scope;
      shell.emit();
      redraw();
    },
    async toggleAutoSync(on) {
      shell.beginAction();
      try {
        await shell.saveSettings({ ...(shell.state.settings ?? {}), cloudSyncWtfBackups: on });
        shell.showStatus(on ? 'Enabled automatic Cloud WTF backup sync' : 'Paused automatic Cloud WTF backup sync (manual uploads still available)');
      } catch (error) {
        shell.showStatus(String(error?.message ?? error ?? ''), true);
      }
      redraw();
    },
    async saveToCloud(snapshot) {
      await runSaveToCloud(deps(), snapshot, {
        start: (id) => ((local.uploadingOne = id), redraw()),
        end: () => ((local.uploadingOne = null), redraw()),
      });
    },
    async uploadUnsynced(snapshots) {
      await runUploadUnsynced(deps(), snapshots, {
        start: () => ((local.uploadingAll = true), redraw()),
        end: () => ((local.uploadingAll = false), redraw()),
      });
    },
    reveal(path) {
      shell.beginAction();
      Promise.resolve(latest.current.api.revealInFileManager(path)).catch((error) => shell.showStatus(String(error?.message ?? error), true));
    },
    setResetPending(path) {
      kept.resetPending = path;
      redraw();
    },
    async reset(file) {
      if (!client()) return;
      local.resetting = file.path;
      redraw();
      if (await runReset(deps(), file)) kept.resetPending = null;
      local.resetting = null;
      redraw();
    },
    openConfirm(kind, row) {
      local.confirm = { kind, row };
      redraw();
    },
    closeConfirm() {
      local.confirm = null;
      redraw();
    },
    async answer(kind, row, mode) {
      local.busy = true;
      redraw();
      const ok = kind === 'restore' ? await runRestore(deps(), row) : await runDelete(deps(), row, mode);
      local.busy = false;
      if (ok) local.confirm = null;
      redraw();
    },
  };
  made.current = screen;
  return screen;
}

export function Backups({ ctx }) {
  const screen = useScreen(ctx);
  const { shell, local } = screen;
  const c = screen.client();
  const rows = mergeRows(shell.state.backups, shell.state.auth?.loggedIn ? shell.state.cloudBackups : [], c, kept.scope);
  const bloated = (shell.state.savedVariables ?? []).filter((f) => f.isBloated).length;

  // What opened the screen (a tab to show, a snapshot to take), once per opening.
  const handled = useRef(UNSEEN);
  useLayoutEffect(() => {
    const given = shell.state.viewOptions;
    if (given === handled.current) return;
    handled.current = given;
    const options = given ?? {};
    if (options.tab === 'savedVariables' || options.tab === 'savedvars') kept.tab = 'savedvars';
    if (options.tab === 'snapshots') kept.tab = 'snapshots';
    if (options.action === 'snapshot') {
      kept.tab = 'snapshots';
      screen.create();
    }
    screen.redraw();
  });

  return h(
    'section',
    { class: 'cv-view cv-backups', 'data-view': 'backups' },
    h(
      'header',
      { class: 'cv-view-header' },
      h(
        'div',
        { class: 'cv-view-title' },
        h('h1', { text: 'WTF Backups & SavedVariables' }),
        h('p', { class: 'cv-client-line' }, 'Snapshots & SavedVariables bloat inspector for ', h('strong', { text: c?.name })),
      ),
      h(
        'div',
        { class: 'cv-header-actions' },
        ...(kept.tab === 'snapshots'
          ? [
              h('input', {
                key: 'label',
                class: 'cv-input', id: 'cv-snapshot-label', type: 'text', placeholder: 'Optional label (e.g. pre-patch)',
                value: kept.label,
                oninput: (event) => screen.setLabel(event.currentTarget.value),
                onkeydown: (event) => event.key === 'Enter' && screen.create(),
              }),
              h('button', { key: 'create', type: 'button', class: 'cv-button cv-primary', id: 'cv-create-snapshot', text: local.busy ? 'Working...' : 'Create Snapshot', disabled: local.busy, onclick: () => screen.create() }),
            ]
          : [h('button', { key: 'rescan', type: 'button', class: 'cv-button', id: 'cv-rescan', text: 'Rescan', onclick: () => shell.refreshSavedVariables(c) })]),
      ),
    ),
    h(
      'div',
      {},
      h(TabRow, {
        tabs: [
          { id: 'snapshots', label: 'Snapshots', count: rows.length, active: kept.tab === 'snapshots' },
          { id: 'savedvars', label: 'SavedVariables', active: kept.tab === 'savedvars', hot: bloated > 0 ? `${bloated} bloated` : undefined },
        ],
        onPick: (id) => screen.pickTab(id),
      }),
    ),
    h('div', { class: 'cv-backups-body' }, kept.tab === 'snapshots' ? h(Snapshots, { screen, rows }) : h(SavedVariables, { screen })),
    local.confirm ? h(Confirm, { screen }) : null,
  );
}

export const mount = mountView(Backups);
