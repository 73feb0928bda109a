// The backups screen, "WTF Backups & SavedVariables": the selected client's WTF snapshots
// merged with their copies in Corvanthe Cloud (create, save to the cloud, reveal, restore,
// delete behind a confirmation), the cloud banner, and the SavedVariables bloat inspector. The rules live in backups-logic.js; text from commands
// goes in through textContent only.
import { dialog, drawTabRow, h, icon } from '../../kit/dom-kit.js';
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

export function mount(container, firstCtx) {
  let ctx = firstCtx;
  const { shell } = ctx;
  const client = () => shell.selectedClient();
  const deps = () => ({ api: ctx.api ?? {}, shell, client: client() });
  const local = { busy: false, resetting: null, confirm: null, uploadingOne: null, uploadingAll: false };
  let handledOptions = null;
  let shownDialog = null;

  const title = h('h1', { text: 'WTF Backups & SavedVariables' });
  const subtitle = h('p', { class: 'cv-client-line' });
  const labelInput = h('input', {
    class: 'cv-input', id: 'cv-snapshot-label', type: 'text', placeholder: 'Optional label (e.g. pre-patch)',
  });
  labelInput.value = kept.label;
  labelInput.addEventListener('input', () => (kept.label = labelInput.value));
  labelInput.addEventListener('keydown', (event) => event.key === 'Enter' && create());
  const createButton = h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-create-snapshot', onclick: () => create() });
  const rescanButton = h('button', { type: 'button', class: 'cv-button', id: 'cv-rescan', text: 'Rescan', onclick: () => shell.refreshSavedVariables?.(client()) });
  const headerActions = h('div', { class: 'cv-header-actions' });
  const header = h('header', { class: 'cv-view-header' }, h('div', { class: 'cv-view-title' }, title, subtitle), headerActions);
  const tabsHost = h('div');
  const body = h('div', { class: 'cv-backups-body' });
  const section = h('section', { class: 'cv-view cv-backups', 'data-view': 'backups' }, header, tabsHost, body);
  container.replaceChildren(section);

  async function create() {
    const c = client();
    if (!c || local.busy) return;
    local.busy = true;
    draw();
    if (await runCreate(deps(), kept.label)) {
      kept.label = '';
      labelInput.value = '';
    }
    local.busy = false;
    draw();
  }

  function pill(text, kind = '', title) {
    return h('span', { class: `cv-pill${kind ? ` cv-pill-${kind}` : ''}`, text, title });
  }

  function drawHeader(c) {
    subtitle.replaceChildren('Snapshots & SavedVariables bloat inspector for ', h('strong', { text: c?.name ?? '' }));
    createButton.textContent = local.busy ? 'Working...' : 'Create Snapshot';
    createButton.disabled = local.busy;
    headerActions.replaceChildren(...(kept.tab === 'snapshots' ? [labelInput, createButton] : [rescanButton]));
  }

  function drawTabs(rows) {
    const bloated = (shell.state.savedVariables ?? []).filter((f) => f.isBloated).length;
    drawTabRow(
      tabsHost,
      [
        { id: 'snapshots', label: 'Snapshots', count: rows.length, active: kept.tab === 'snapshots' },
        { id: 'savedvars', label: 'SavedVariables', active: kept.tab === 'savedvars', hot: bloated > 0 ? `${bloated} bloated` : undefined },
      ],
      (id) => {
        kept.tab = id;
        if (id === 'savedvars') shell.refreshSavedVariables?.(client());
        draw();
      },
    );
  }

  function richText(tag, attrs, parts) {
    return h(tag, attrs, ...parts.map((part) => {
      if (typeof part === 'string') return part;
      if (part.code !== undefined) return h('code', { text: part.code });
      return h('strong', { text: part.bold });
    }));
  }

  function drawBanner(rows) {
    const c = client();
    const state = shell.state;
    const banner = cloudBanner({
      auth: state.auth, settings: state.settings, machine: state.machine, cloud: state.cloudBackups, client: c, total: state.cloudTotal,
    });
    const pills = [pill(banner.pill.text, banner.pill.kind)];
    if (banner.computer) pills.push(pill(banner.computer, 'current', `Machine ID: ${state.machine.machineId}`));
    const parts = [
      h('div', { class: 'cv-backups-banner-head' }, icon('cloud'), h('h3', { text: 'Corvanthe Cloud WTF Storage' }), ...pills),
      richText('p', { class: 'cv-muted', id: 'cv-cloud-line' }, banner.parts),
    ];
    const controls = [];
    if (banner.signedIn) {
      const box = h('input', { type: 'checkbox', id: 'cv-cloud-autosync' });
      box.checked = banner.autoSync;
      box.addEventListener('change', () => toggleAutoSync(box.checked));
      controls.push(h('label', { class: 'cv-check cv-cloud-autosync' }, box, ' Automatically save new snapshots to Corvanthe Cloud'));
      if (banner.scopeSwitch) {
        const scopeButton = (scope, text) => h('button', {
          type: 'button', class: `cv-segment${kept.scope === scope ? ' cv-active' : ''}`, 'data-scope': scope, text,
          onclick: () => {
            kept.scope = scope;
            // The sidebar's badge counts the same rows as this list.
            shell.state.backupsScope = scope;
            shell.emit?.();
            draw();
          },
        });
        controls.push(h('div', { class: 'cv-segmented', id: 'cv-cloud-scope' }, scopeButton('client', banner.scopeSwitch.client), scopeButton('all', banner.scopeSwitch.all)));
      }
      const unsynced = unsyncedSnapshots(rows);
      const buttons = [];
      if (unsynced.length > 0) {
        buttons.push(h('button', {
          type: 'button', class: 'cv-button cv-primary', id: 'cv-upload-unsynced', title: 'Upload all local snapshots not yet saved in Corvanthe Cloud',
          text: local.uploadingAll ? 'Uploading...' : `Upload Unsynced (${unsynced.length})`,
          disabled: local.uploadingAll || local.busy || local.uploadingOne !== null,
          onclick: () => uploadUnsynced(unsynced),
        }));
      }
      buttons.push(h('button', {
        type: 'button', class: 'cv-button', id: 'cv-cloud-refresh', title: 'Refresh local and Cloud WTF snapshots',
        text: state.cloudSyncing ? 'Syncing...' : 'Refresh', disabled: Boolean(state.cloudSyncing),
        onclick: () => shell.refreshBackups?.(c),
      }));
      controls.push(h('div', { class: 'cv-backups-banner-buttons' }, ...buttons));
    } else {
      controls.push(h('div', { class: 'cv-backups-banner-buttons' }, h('button', {
        type: 'button', class: 'cv-button cv-primary', id: 'cv-cloud-sign-in', text: 'Sign in for Cloud Backups', onclick: () => shell.requestSignIn?.(null),
      })));
    }
    parts.push(h('div', { class: 'cv-backups-banner-controls' }, ...controls));
    return h('div', { class: 'cv-card cv-backups-banner', id: 'cv-cloud-banner' }, ...parts);
  }

  async function toggleAutoSync(on) {
    try {
      await shell.saveSettings?.({ ...(shell.state.settings ?? {}), cloudSyncWtfBackups: on });
      shell.showStatus(on ? 'Enabled automatic Cloud WTF backup sync' : 'Paused automatic Cloud WTF backup sync (manual uploads still available)');
    } catch (error) {
      shell.showStatus(String(error?.message ?? error ?? ''), true);
    }
    draw();
  }

  async function saveToCloud(snapshot) {
    const marks = {
      start: (id) => ((local.uploadingOne = id), draw()),
      end: () => ((local.uploadingOne = null), draw()),
    };
    await runSaveToCloud(deps(), snapshot, marks);
  }

  async function uploadUnsynced(snapshots) {
    const marks = {
      start: () => ((local.uploadingAll = true), draw()),
      end: () => ((local.uploadingAll = false), draw()),
    };
    await runUploadUnsynced(deps(), snapshots, marks);
  }

  function drawRow(row) {
    const c = client();
    const machine = shell.state.machine;
    const computer = computerPill(row, machine);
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
        onclick: () => saveToCloud(l),
      }, icon('cloud'), uploading ? ' Saving...' : ' Save to Cloud'));
    }
    if (l) {
      buttons.push(h('button', { type: 'button', class: 'cv-icon-button', title: 'Show backup .zip in Explorer / Finder', 'data-action': 'reveal', onclick: () => reveal(l.path) }, icon('folder')));
      buttons.push(h('button', { type: 'button', class: 'cv-icon-button', title: 'Restore WTF snapshot', 'data-action': 'restore', disabled: local.busy, onclick: () => openConfirm('restore', row) }, icon('restore')));
    } else {
      buttons.push(h('button', {
        type: 'button', class: 'cv-button', title: 'Download from Corvanthe Cloud and restore WTF snapshot', 'data-action': 'restore', disabled: local.busy, onclick: () => openConfirm('restore', row),
      }, icon('download'), ' Restore'));
    }
    buttons.push(h('button', { type: 'button', class: 'cv-icon-button', title: 'Delete WTF snapshot', 'data-action': 'delete', disabled: local.busy, onclick: () => openConfirm('delete', row) }, icon('trash')));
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

  function reveal(path) {
    Promise.resolve(ctx.api?.revealInFileManager?.(path)).catch((error) => shell.showStatus(String(error?.message ?? error), true));
  }

  function drawSnapshots(rows) {
    const parts = [drawBanner(rows)];
    if (rows.length === 0) {
      const signedIn = Boolean(shell.state.auth?.loggedIn);
      parts.push(
        h(
          'div',
          { class: 'cv-card cv-empty', id: 'cv-backups-empty' },
          h('h3', { text: 'No WTF backups yet' }),
          h('p', { class: 'cv-muted' }, 'Create a 1-click snapshot of your ', h('code', { text: 'WTF/' }),
            ` folder to safeguard ElvUI profiles, WeakAuras, and addon settings${signedIn ? ' — automatically backed up to Corvanthe Cloud under your Battle.net login.' : '.'}`),
          h('button', { type: 'button', class: 'cv-button cv-primary', text: 'Create First Snapshot', disabled: local.busy, onclick: () => create() }),
        ),
      );
    } else {
      parts.push(h('div', { class: 'cv-addon-list', id: 'cv-snapshot-list' }, ...rows.map(drawRow)));
    }
    body.replaceChildren(...parts);
  }

  function drawSavedVariables() {
    const files = shell.state.savedVariables ?? [];
    if (files.length === 0) {
      body.replaceChildren(
        h(
          'div',
          { class: 'cv-card cv-empty' },
          h('h3', { text: 'No SavedVariables files found' }),
          h('p', { class: 'cv-muted' }, 'Log into World of Warcraft once with addons enabled to generate ', h('code', { text: 'WTF/Account/*/SavedVariables/*.lua' }), '.'),
        ),
      );
      return;
    }
    const summary = savedVariablesSummary(files);
    const lines = savedVariablesLines(files).map(({ file, meter }) => {
      const pending = kept.resetPending === file.path;
      const resetting = local.resetting === file.path;
      const actions = pending
        ? [
            h('button', { type: 'button', class: 'cv-button cv-danger', 'data-action': 'confirm-reset', text: resetting ? 'Resetting...' : 'Confirm Backup & Reset', disabled: resetting, onclick: () => reset(file) }),
            h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: () => ((kept.resetPending = null), draw()) }),
          ]
        : [
            h('button', {
              type: 'button', class: `cv-button${file.isBloated ? ' cv-danger' : ''}`, 'data-action': 'reset', text: 'Backup & Reset', disabled: resetting,
              title: 'Takes a WTF snapshot first, then resets this SavedVariables file',
              onclick: () => ((kept.resetPending = file.path), draw()),
            }),
          ];
      return h(
        'div',
        { class: 'cv-addon-row cv-sv-row', 'data-path': file.path },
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
          h('button', { type: 'button', class: 'cv-button', text: 'Reveal', title: 'Reveal file in Finder / Explorer', onclick: () => reveal(file.path) }),
          ...actions,
        ),
      );
    });
    body.replaceChildren(
      h(
        'div',
        { class: 'cv-card cv-sv-summary' },
        h('span', {}, 'Found ', h('strong', { text: summary.countText }), ' totaling ', h('strong', { text: summary.sizeText })),
        pill(summary.pill.text, summary.pill.kind),
      ),
      h('div', { class: 'cv-addon-list', id: 'cv-sv-list' }, ...lines),
    );
  }

  function meterBar(percent, bloated) {
    const fill = h('div', { class: 'cv-meter-fill' });
    fill.style.width = `${percent}%`;
    return h('div', { class: `cv-meter${bloated ? ' cv-meter-bloated' : ''}`, 'data-meter': percent }, fill);
  }

  async function reset(file) {
    const c = client();
    if (!c) return;
    local.resetting = file.path;
    draw();
    if (await runReset(deps(), file)) kept.resetPending = null;
    local.resetting = null;
    draw();
  }

  function openConfirm(kind, row) {
    local.confirm = { kind, row };
    drawConfirm();
  }

  function closeConfirm() {
    local.confirm = null;
    shownDialog?.remove();
    shownDialog = null;
  }

  function drawConfirm() {
    shownDialog?.remove();
    shownDialog = null;
    if (!local.confirm) return;
    const { kind, row } = local.confirm;
    const c = client();
    const text = confirmationText(kind, row, c);
    shownDialog = dialog({ id: 'cv-backup-confirm', title: text.title, wide: text.buttons.length > 1 || Boolean(text.note), onClose: closeConfirm, pushEscape: ctx.pushEscape });
    shownDialog.body.append(richText('p', {}, text.parts));
    const origin = originalMachineText(row);
    if (origin) shownDialog.body.append(h('p', {}, pill(origin)));
    if (text.note) shownDialog.body.append(richText('div', { class: 'cv-error-banner', id: 'cv-backup-edition-note' }, text.note));
    const buttons = text.buttons.map((button) => h('button', {
      type: 'button',
      class: `cv-button${button.kind ? ` cv-${button.kind}` : ''}`,
      'data-action': 'confirm',
      'data-mode': button.mode,
      title: button.title,
      text: local.busy && button.busyText ? button.busyText : button.text,
      disabled: local.busy,
      onclick: async () => {
        local.busy = true;
        drawConfirm();
        draw();
        const ok = kind === 'restore' ? await runRestore(deps(), row) : await runDelete(deps(), row, button.mode);
        local.busy = false;
        if (ok) closeConfirm();
        else drawConfirm();
        draw();
      },
    }));
    shownDialog.footer.append(
      h('button', { type: 'button', class: 'cv-button', 'data-action': 'cancel', text: 'Cancel', onclick: closeConfirm }),
      ...buttons,
    );
  }

  function draw() {
    const c = client();
    const rows = mergeRows(shell.state.backups, shell.state.auth?.loggedIn ? shell.state.cloudBackups : [], c, kept.scope);
    drawHeader(c);
    drawTabs(rows);
    if (kept.tab === 'snapshots') drawSnapshots(rows);
    else drawSavedVariables();
  }

  function handleOptions() {
    const options = shell.state.viewOptions ?? {};
    if (options === handledOptions) return;
    handledOptions = options;
    if (options.tab === 'savedVariables' || options.tab === 'savedvars') kept.tab = 'savedvars';
    if (options.tab === 'snapshots') kept.tab = 'snapshots';
    if (options.action === 'snapshot') {
      kept.tab = 'snapshots';
      create();
    }
    draw();
  }

  draw();
  handleOptions();

  return {
    update(next) {
      ctx = next ?? ctx;
      draw();
      handleOptions();
    },
    unmount() {
      closeConfirm();
    },
  };
}
