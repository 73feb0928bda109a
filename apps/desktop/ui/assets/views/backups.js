// The backups screen, "WTF Backups & SavedVariables": local snapshots of the selected
// client's WTF folder (create, reveal, restore, delete behind a confirmation) and the
// SavedVariables bloat inspector. The rules live in backups-logic.js; text from commands
// goes in through textContent only.
import { dialog, h, icon, tabRow } from './dom-kit.js';
import {
  computerPill,
  confirmationText,
  formatDate,
  formatSize,
  originalMachineText,
  runCreate,
  runDelete,
  runReset,
  runRestore,
  savedVariablesLines,
  savedVariablesSummary,
  snapshotRows,
  thisComputerText,
} from './backups-logic.js';

// Kept while the window lives: the tab, the label being typed and the pending reset.
const kept = { tab: 'snapshots', label: '', resetPending: null };

export function mount(container, firstCtx) {
  let ctx = firstCtx;
  const { shell } = ctx;
  const client = () => shell.selectedClient();
  const deps = () => ({ api: ctx.api ?? {}, shell, client: client() });
  const local = { busy: false, resetting: null, confirm: null };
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
    tabsHost.replaceChildren(
      tabRow(
        [
          { id: 'snapshots', label: 'Snapshots', count: rows.length, active: kept.tab === 'snapshots' },
          { id: 'savedvars', label: 'SavedVariables', active: kept.tab === 'savedvars' },
        ],
        (id) => {
          kept.tab = id;
          if (id === 'savedvars') shell.refreshSavedVariables?.(client());
          draw();
        },
      ),
    );
    if (bloated > 0) {
      const tab = tabsHost.querySelector('[data-tab="savedvars"]');
      tab?.append(h('span', { class: 'cv-tab-count cv-hot', text: `${bloated} bloated` }));
    }
  }

  function drawBanner() {
    const machine = shell.state.machine;
    const signedIn = Boolean(shell.state.auth?.loggedIn);
    const pills = [pill(signedIn ? 'Manual Cloud Sync' : 'Local Disk Only')];
    const computer = thisComputerText(machine);
    if (computer) pills.push(pill(computer, 'current', `Machine ID: ${machine.machineId}`));
    return h(
      'div',
      { class: 'cv-card cv-backups-banner' },
      h('div', { class: 'cv-backups-banner-head' }, h('h3', { text: 'Corvanthe Cloud WTF Storage' }), ...pills),
      h('p', {
        class: 'cv-muted',
        text: 'Sign in with Battle.net to back up your WTF/ snapshots to Corvanthe Cloud so your ElvUI profiles, WeakAuras, and keybinds are never lost across PCs or OS reinstalls.',
      }),
      signedIn
        ? null
        : h('button', { type: 'button', class: 'cv-button cv-primary', text: 'Sign in for Cloud Backups', onclick: () => shell.requestSignIn?.() }),
    );
  }

  function drawRow(row) {
    const machine = shell.state.machine;
    const computer = computerPill(row, machine);
    const l = row.local;
    return h(
      'div',
      { class: 'cv-addon-row cv-snapshot-row', 'data-id': l.id },
      h('div', { class: 'cv-addon-icon cv-thumb', text: 'WTF' }),
      h(
        'div',
        { class: 'cv-addon-info' },
        h('div', { class: 'cv-addon-title' }, h('strong', { class: 'cv-addon-name', text: l.label }), pill(formatSize(l.sizeBytes)), pill('Local Only')),
        h(
          'div',
          { class: 'cv-muted cv-small' },
          h('span', { text: formatDate(row.createdAt) }),
          computer ? pill(computer.text, computer.current ? 'current' : 'remote', computer.title) : null,
        ),
      ),
      h(
        'div',
        { class: 'cv-addon-buttons' },
        h('button', { type: 'button', class: 'cv-icon-button', title: 'Show backup .zip in Explorer / Finder', 'data-action': 'reveal', onclick: () => reveal(l.path) }, icon('folder')),
        h('button', { type: 'button', class: 'cv-icon-button', title: 'Restore WTF snapshot', 'data-action': 'restore', disabled: local.busy, onclick: () => openConfirm('restore', row) }, icon('restore')),
        h('button', { type: 'button', class: 'cv-icon-button', title: 'Delete WTF snapshot', 'data-action': 'delete', disabled: local.busy, onclick: () => openConfirm('delete', row) }, icon('trash')),
      ),
    );
  }

  function reveal(path) {
    Promise.resolve(ctx.api?.revealInFileManager?.(path)).catch((error) => shell.showStatus(String(error?.message ?? error), true));
  }

  function drawSnapshots(rows) {
    const parts = [drawBanner()];
    if (rows.length === 0) {
      parts.push(
        h(
          'div',
          { class: 'cv-card cv-empty', id: 'cv-backups-empty' },
          h('h3', { text: 'No WTF backups yet' }),
          h('p', { class: 'cv-muted', text: 'Create a 1-click snapshot of your WTF/ folder to safeguard ElvUI profiles, WeakAuras, and addon settings.' }),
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
          h('div', { class: 'cv-addon-title' }, h('strong', { class: 'cv-addon-name', text: file.addonName }), pill(formatSize(file.sizeBytes)), pill(file.scope), file.isBloated ? pill('Bloated', 'warning') : null),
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
    const text = confirmationText(kind, row, c?.name ?? '');
    shownDialog = dialog({ id: 'cv-backup-confirm', title: text.title, onClose: closeConfirm, pushEscape: ctx.pushEscape });
    shownDialog.body.append(h('p', {}, ...text.parts.map((part) => (typeof part === 'string' ? part : h('strong', { text: part.bold })))));
    const origin = originalMachineText(row);
    if (origin) shownDialog.body.append(h('p', {}, pill(origin)));
    const go = h('button', {
      type: 'button', class: `cv-button ${kind === 'restore' ? 'cv-primary' : 'cv-danger'}`, 'data-action': 'confirm',
      text: local.busy ? text.busyAction : text.action, disabled: local.busy,
      onclick: async () => {
        local.busy = true;
        drawConfirm();
        const ok = kind === 'restore' ? await runRestore(deps(), row) : await runDelete(deps(), row);
        local.busy = false;
        if (ok) closeConfirm();
        else drawConfirm();
        draw();
      },
    });
    shownDialog.footer.append(
      h('button', { type: 'button', class: 'cv-button', text: 'Cancel', disabled: local.busy, onclick: closeConfirm }),
      go,
    );
  }

  function draw() {
    const c = client();
    const rows = snapshotRows(shell.state.backups);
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
