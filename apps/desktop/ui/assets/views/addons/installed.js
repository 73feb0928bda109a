// The installed view ("Addons", tab "My Addons"): header, filter, rows and the Folder
// Doctor, Share & Import and Clone dialogs. The rules live in installed-logic.js; this file
// only draws and wires them. Text from commands is drawn as text, never as markup.
import { clientProgress, isAddonInstalled } from '../../shared.js';
import { addonKey, addonTabs, clientLine, createInstallAction, providerLabel } from './addon-actions.js';
import { AddonName, DetailsModal, useBackdropClass } from './addon-details.js';
import { resultFromInstalled } from './browse-logic.js';
import { useShareNote } from './share-note.js';
import { copyText } from '../../kit/dom-kit.js';
import { AddonIcon, ConfirmDialog, Dialog, Dropdown, Icon, PickItem, TabRow } from '../../kit/parts.js';
import { h as vnode } from 'preact';
import { h, mountView, useEffect, useKept, useLayoutEffect, useRef, useState } from '../../kit/h.js';
import {
  CLONE_NEEDS_TWO,
  FILTER_CHIPS,
  FILTER_PLACEHOLDER,
  cleanedText,
  cloneButtonLabel,
  cloneCandidates,
  clonePicks,
  cloneSources,
  cloneTicked,
  emptyState,
  filterRows,
  headerAction,
  importButtonLabel,
  pinnedText,
  removedText,
  rollbackText,
  rowModel,
  runClone,
  runRowUpdate,
  runShareImport,
  runUpdateAll,
  toolsLabel,
  toolsMenu,
  zipInstalledText,
} from './installed-logic.js';

// Kept between mounts: the share box shows the last exported code until a new one arrives.
let lastExportedCode = '';

const message = (error) => String(error?.message ?? error);

// ---- Folder Doctor ----
function DoctorDialog({ client, issues, cleaning, canClean, onClean, onClose, pushEscape }) {
  const intro = h(
    'p',
    { class: 'cv-muted' },
    'Scans ',
    h('code', { text: 'Interface/AddOns' }),
    ' for empty or broken folders missing a ',
    h('code', { text: '.toc' }),
    ' file (never touches Blizzard or valid addons).',
  );
  const rows = issues.length
    ? h(
        'ul',
        { class: 'cv-issue-list' },
        ...issues.map((issue) =>
          h(
            'li',
            { key: issue.folderName, class: 'cv-issue', 'data-folder': issue.folderName },
            h('div', { class: 'cv-issue-text' }, h('strong', { text: issue.folderName }), h('span', { class: 'cv-muted', text: issue.reason })),
            canClean
              ? h('button', { type: 'button', class: 'cv-button cv-small', text: 'Remove', disabled: cleaning, onclick: () => onClean([issue.folderName]) })
              : null,
          ),
        ),
      )
    : h('p', { class: 'cv-all-clean', text: 'All clean! No empty or broken addon folders detected.' });
  return h(
    Dialog,
    {
      id: 'cv-doctor',
      title: `AddOn Folder Doctor — ${client.name}`,
      wide: true,
      onClose,
      pushEscape,
      footer: [
        h('button', { type: 'button', class: 'cv-button', text: 'Close', onclick: () => onClose() }),
        issues.length && canClean
          ? h('button', {
              type: 'button',
              class: 'cv-button cv-primary',
              'data-action': 'clean-all',
              text: cleaning ? 'Cleaning...' : `Clean All (${issues.length.toLocaleString()})`,
              disabled: cleaning,
              onclick: () => onClean(issues.map((i) => i.folderName)),
            })
          : null,
      ],
    },
    intro,
    rows,
  );
}

// ---- Share & Import ----
function ShareDialog({ client, has, api, shell, deps, onClose, pushEscape }) {
  const [code, setCode] = useState(lastExportedCode);
  const [text, setText] = useState('');
  const [clean, setClean] = useState(false);
  const [busy, setBusy] = useState(false);
  const open = useRef(true);
  // Opening the dialog is the action its code's read belongs to.
  useEffect(() => {
    shell.beginAction();
    if (has('exportAddonList')) {
      api()
        .exportAddonList(client)
        .then(
          (exported) => {
            lastExportedCode = String(exported ?? '');
            if (open.current) setCode(lastExportedCode);
          },
          (error) => shell.showStatus(message(error), true),
        );
    }
    return () => { open.current = false; };
  }, []);
  const share = useShareNote('Import Anyway');
  const runImport = async () => {
    setBusy(true);
    await runShareImport(deps(), text, clean, onClose, share.ask);
    if (open.current) setBusy(false);
  };
  return h(
    Dialog,
    {
      id: 'cv-share',
      title: 'Share & Import Addon List',
      wide: true,
      onClose,
      pushEscape,
      footer: [
        h('button', { type: 'button', class: 'cv-button', text: 'Close', onclick: () => onClose() }),
        h('button', {
          type: 'button',
          class: 'cv-button cv-primary',
          id: 'cv-import',
          // Nothing is imported while the note waits for an answer.
          text: importButtonLabel(clean, busy && !share.waiting),
          hidden: !has('parseAddonPack') || !has('installAddon'),
          disabled: busy || !text.trim(),
          onclick: runImport,
        }),
      ],
    },
    h('p', { class: 'cv-field-label', text: `Export your current ${client.name} addon list (paste in Discord or another PC)` }),
    h('textarea', { class: 'cv-input cv-code', id: 'cv-share-code', readonly: true, rows: 3, value: code }),
    h('div', { class: 'cv-row-end' }, h('button', {
      type: 'button',
      class: 'cv-button',
      id: 'cv-copy-code',
      text: 'Copy Share Code',
      onclick: async () => {
        shell.beginAction();
        try {
          await copyText(code);
          shell.showStatus('Copied share code to clipboard!');
        } catch (error) {
          shell.showStatus(message(error), true);
        }
      },
    })),
    h('p', { class: 'cv-field-label', text: 'Import a Corvanthe share code' }),
    h('textarea', {
      class: 'cv-input cv-code',
      id: 'cv-import-text',
      rows: 3,
      placeholder: 'Paste Corvanthe share code here to install addons into this client...',
      value: text,
      oninput: share.onInput(setText),
    }),
    has('uninstallAddon')
      ? h('label', { class: 'cv-check' },
          h('input', { type: 'checkbox', id: 'cv-share-clean', checked: clean, onchange: (event) => setClean(event.currentTarget.checked) }),
          h('span', { text: 'Clean install: clear all existing addons before importing' }))
      : null,
    share.note,
  );
}

// ---- Clone ----
function CloneDialog({ target, sources, installed, has, api, shell, deps, onClose, pushEscape }) {
  const [sourceId, setSourceId] = useState(sources[0].id);
  const [rows, setRows] = useState([]);
  const [exclusions, setExclusions] = useState({});
  const [clean, setClean] = useState(false);
  const [scanning, setScanning] = useState(true);
  const generation = useRef(0);
  useBackdropClass('cv-clone', 'cv-list-dialog');
  // Opening the dialog or picking another source is the action the source's scan belongs to.
  useEffect(() => {
    shell.beginAction();
    const mine = ++generation.current;
    const source = sources.find((s) => s.id === sourceId);
    setRows([]);
    setExclusions({});
    setScanning(true);
    api()
      .scanInstalled(source, false)
      .then(
        (found) => mine === generation.current && setRows(cloneCandidates(found)),
        (error) => shell.showStatus(message(error), true),
      )
      .finally(() => mine === generation.current && setScanning(false));
    return () => { generation.current += 1; };
  }, [sourceId]);
  const picks = clonePicks(rows, exclusions, installed, clean);
  let content;
  if (scanning) content = h('p', { class: 'cv-muted', text: 'Scanning source client...' });
  else if (!rows.length) content = h('p', { class: 'cv-muted', text: 'No tracked remote addons found in that WoW client.' });
  else {
    content = h(
      'div',
      { class: 'cv-pick-section' },
      h('p', { class: 'cv-field-label', text: `Remote addons found (${rows.length.toLocaleString()})` }),
      h(
        'ul',
        { class: 'cv-picks cv-pick-scroll' },
        ...rows.map((addon) => {
          const key = addonKey(addon.provider, addon.externalId);
          const box = h('input', {
            type: 'checkbox',
            checked: cloneTicked(addon, exclusions, installed, clean),
            onchange: (event) => setExclusions({ ...exclusions, [key]: !event.currentTarget.checked }),
          });
          return h(PickItem, { key, id: key, box, name: addon.name, installed: isAddonInstalled(installed, addon.provider, addon.externalId), role: providerLabel(addon.provider) });
        }),
      ),
    );
  }
  return h(
    Dialog,
    {
      id: 'cv-clone',
      title: `Clone Addons into ${target.name}`,
      wide: true,
      onClose,
      pushEscape,
      footer: [
        h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: () => onClose() }),
        h('button', {
          type: 'button',
          class: 'cv-button cv-primary',
          id: 'cv-clone-go',
          text: cloneButtonLabel(picks.length, clean, false),
          hidden: !has('installAddon'),
          disabled: picks.length === 0,
          onclick: () => {
            if (!picks.length) return;
            onClose();
            runClone(deps(), picks, clean);
          },
        }),
      ],
    },
    h('label', { class: 'cv-field' }, h('span', { class: 'cv-field-label', text: 'Copy addon setup from' }),
      h('select', { class: 'cv-input', id: 'cv-clone-source', value: sourceId, onchange: (event) => setSourceId(event.currentTarget.value) },
        ...sources.map((s) => h('option', { key: s.id, value: s.id, text: s.name })))),
    h('div', { class: 'cv-pick-list', id: 'cv-clone-list' }, content),
    has('uninstallAddon')
      ? h('label', { class: 'cv-check cv-clean-switch', id: 'cv-clone-clean-switch' },
          h('input', { type: 'checkbox', id: 'cv-clone-clean', checked: clean, onchange: (event) => setClean(event.currentTarget.checked) }),
          h('span', { text: `Clean install: clear existing addons in ${target.name} first` }))
      : null,
  );
}

// ---- one row ----
// A row that opens the detail dialog does so on a click anywhere but its buttons, and from
// the keyboard through its name, a real button (Enter and Space) whose click is the row's.
function AddonRow({ row, model, clickable, onAction, onOpen }) {
  return h(
    'div',
    {
      class: `cv-addon-row${clickable ? ' cv-clickable' : ''}`,
      'data-id': row.id,
      'data-provider': row.provider,
      onclick: clickable ? onOpen : undefined,
    },
    h(AddonIcon, { thumbnail: model.thumbnail, initials: model.initials }),
    h(
      'div',
      { class: 'cv-addon-info' },
      h(
        'div',
        { class: 'cv-addon-title' },
        h(AddonName, { name: model.name, opens: clickable }),
        h('span', { class: 'cv-provider', text: model.provider }),
        model.pill ? h('span', { class: `cv-pill cv-pill-${row.status}`, text: model.pill }) : null,
      ),
      h('div', { class: 'cv-addon-version', text: model.version }),
      model.progress
        ? h(
            'div',
            { class: 'cv-progress' },
            h('div', { class: 'cv-progress-bar', style: `width: ${Math.max(0, Math.min(100, Number(model.progress.percent) || 0))}%` }),
            h('span', { class: 'cv-progress-label', text: model.progress.label }),
          )
        : null,
    ),
    h(
      'div',
      { class: 'cv-addon-buttons' },
      ...model.buttons.map((b) =>
        h(
          'button',
          {
            key: b.id,
            type: 'button',
            class: `cv-button cv-small${b.primary ? ' cv-primary' : ' cv-icon-button'}`,
            'data-action': b.id,
            title: b.title,
            'aria-label': b.title ?? b.label,
            text: b.label,
            disabled: b.disabled,
            onclick: (event) => {
              event.stopPropagation();
              onAction(b.id);
            },
          },
          b.icon ? h(Icon, { name: b.icon }) : null,
        ),
      ),
    ),
  );
}

// The filter, the chips, the rows' busy marks and an Update All in flight are kept for the
// life of the page (useKept): a tab switch draws the screen again, and a run that goes on
// meanwhile keeps its buttons disabled when the screen is back. One record per client: a
// run of one client never marks the rows of another.
function Installed({ ctx }) {
  const [local, redraw] = useKept(ctx.shell, `installed:${ctx.shell.selectedClient()?.id ?? ''}`, () => ({
    filter: '',
    chips: new Set(),
    busy: new Set(),
    cleaning: false,
    updatingAll: false,
    dialog: null,
    details: null,
    opened: 0,
    confirm: null,
    handledOptions: null,
    live: ctx,
  }));
  local.live = ctx;
  const drawn = useRef(local);
  drawn.current = local;
  // The dialogs belong to this drawing of the screen: they close with it (a question left
  // open is answered no).
  useLayoutEffect(() => () => {
    const kept = drawn.current;
    kept.dialog = null;
    kept.details = null;
    const asked = kept.confirm;
    kept.confirm = null;
    asked?.resolve(false);
  }, []);
  const { shell } = ctx;
  const api = () => local.live.api ?? {};
  const has = (name) => typeof api()[name] === 'function';
  const client = () => shell.selectedClient();
  const state = shell.state;
  const rows = state.installed ?? [];
  const pushEscape = ctx.pushEscape;

  const setBusy = (key, busy) => {
    if (key === null || key === undefined) return;
    if (busy) local.busy.add(key);
    else local.busy.delete(key);
    redraw();
  };
  const installAction = () => createInstallAction({ api: api(), shell, client: client(), setBusy, markInstalled: () => {} });
  const confirm = (text) =>
    new Promise((resolve) => {
      local.confirm = { text, resolve };
      redraw();
    });
  const deps = () => ({ api: api(), shell, client: client(), install: installAction(), confirm });
  const fail = (error) => shell.showStatus(message(error), true);
  const setDialog = (name) => {
    local.dialog = name;
    redraw();
  };

  // ---- actions ----
  async function runTool(id) {
    if (id === 'scan') return shell.fullRescan();
    if (id === 'zip') return installZip();
    if (id === 'share') return openShare();
    if (id === 'doctor') {
      await shell.refreshHealth();
      return openDoctor();
    }
    return undefined;
  }

  // One run at a time: the button stays disabled until the run has ended.
  async function updateAll() {
    const c = client();
    if (!c || local.updatingAll) return;
    local.updatingAll = true;
    redraw();
    try {
      await runUpdateAll(deps());
    } finally {
      local.updatingAll = false;
      redraw();
    }
  }

  async function installZip() {
    const c = client();
    if (!c) return;
    let path = null;
    try {
      path = await api().pickZipFile();
    } catch {
      path = null;
    }
    if (!path) return;
    shell.beginAction();
    try {
      const folders = await api().installLocalZip(c, path);
      shell.showStatus(zipInstalledText(folders));
      await shell.fullRescan();
    } catch (error) {
      fail(error);
    }
  }

  async function rowAction(row, id) {
    const c = client();
    if (!c || local.busy.has(row.id)) return;
    shell.beginAction();
    if (id === 'update') {
      await runRowUpdate({ shell, install: installAction() }, row);
      return;
    }
    if (id === 'pin') {
      try {
        const pinned = await api().togglePinAddon(c, row.provider, row.externalId, !row.pinned);
        shell.showStatus(pinnedText(row.name, Boolean(pinned)));
        await shell.fullRescan();
      } catch (error) {
        fail(error);
      }
      return;
    }
    setBusy(row.id, true);
    try {
      if (id === 'rollback') {
        await api().rollbackAddon(c, row.provider, row.externalId);
        shell.showStatus(rollbackText(row.name));
        await shell.fullRescan();
      } else if (id === 'uninstall') {
        await api().uninstallAddon(c, row.provider, row.externalId ?? null, row.folders ?? []);
        shell.showStatus(removedText(row.name));
        await shell.rescanLocal();
      }
    } catch (error) {
      fail(error);
    } finally {
      setBusy(row.id, false);
    }
  }

  // The detail modal opens over this screen, which keeps its filter and scroll meanwhile.
  const canOpenDetails = () => has('getAddonDetails');
  function openDetails(row, tab) {
    if (!row || row.provider === 'local' || row.externalId === undefined || row.externalId === null || !canOpenDetails()) return;
    local.opened += 1;
    local.details = { row, tab: tab ?? 'description', key: local.opened };
    redraw();
  }

  function openDoctor() {
    if (!client()) return;
    setDialog('doctor');
  }
  async function cleanFolders(names) {
    const c = client();
    if (!c || local.cleaning) return;
    local.cleaning = true;
    redraw();
    shell.beginAction();
    try {
      const removed = await api().cleanAddonFolders(c, names);
      shell.showStatus(cleanedText((removed ?? []).length));
      await shell.refreshHealth(c);
      await shell.rescanLocal();
    } catch (error) {
      fail(error);
    } finally {
      local.cleaning = false;
      redraw();
    }
  }
  function openShare() {
    if (!client()) return;
    setDialog('share');
  }
  function openClone() {
    const target = client();
    if (!target) return;
    if (!cloneSources(shell.state.clients, target.id).length) {
      shell.beginAction();
      shell.showStatus(CLONE_NEEDS_TWO);
      return;
    }
    setDialog('clone');
  }

  // What opened the view: a filter, an action or a dialog to show first.
  useLayoutEffect(() => {
    const options = shell.state.viewOptions;
    if (!options || options === local.handledOptions) return;
    local.handledOptions = options;
    if (typeof options.filter === 'string') {
      local.filter = options.filter;
      redraw();
    }
    if (options.action === 'updateAll') updateAll();
    if (options.dialog === 'doctor') openDoctor();
    if (options.dialog === 'share') openShare();
    if (options.dialog === 'clone') openClone();
    if (options.dialog === 'details' && options.addon) openDetails(options.addon, options.tab);
  });

  // ---- drawing ----
  const c = client();
  const action = headerAction(rows, state.busy.scan, has('installAddon'));
  const tools = h(Dropdown, {
    button: { class: 'cv-button', id: 'cv-tools' },
    label: toolsLabel(state.healthIssues),
    menu: (close) =>
      toolsMenu(state.healthIssues, has).map((entry) =>
        h('button', {
          key: entry.id,
          type: 'button',
          class: 'cv-menu-item',
          role: 'menuitem',
          'data-action': entry.id,
          text: entry.label,
          onclick: () => {
            close();
            runTool(entry.id);
          },
        }),
      ),
  });
  const header = h(
    'header',
    { class: 'cv-view-header' },
    h('div', { class: 'cv-view-title' }, h('h1', { text: 'Addons' }), h('p', { class: 'cv-client-line', text: clientLine(c), title: clientLine(c) })),
    h(
      'div',
      { class: 'cv-header-actions' },
      tools,
      h('button', {
        type: 'button',
        class: 'cv-button cv-primary',
        id: 'cv-main-action',
        text: action.label,
        disabled: action.disabled || (action.kind === 'updateAll' && local.updatingAll),
        onclick: () => {
          const now = headerAction(shell.state.installed, shell.state.busy.scan, has('installAddon'));
          if (now.kind === 'updateAll') updateAll();
          else shell.fullRescan();
        },
      }),
    ),
  );

  const chips = h(Dropdown, {
    button: { class: 'cv-button', id: 'cv-chips' },
    label: local.chips.size ? `Filter Installed (${local.chips.size})` : 'Filter Installed',
    menu: () => [
      ...FILTER_CHIPS.map((chip) =>
        h('label', { key: chip.id, class: 'cv-menu-item cv-menu-check', 'data-chip': chip.id },
          h('input', {
            type: 'checkbox',
            checked: local.chips.has(chip.id),
            onchange: (event) => {
              if (event.currentTarget.checked) local.chips.add(chip.id);
              else local.chips.delete(chip.id);
              redraw();
            },
          }),
          h('span', { text: chip.label })),
      ),
      h('button', {
        key: 'clear',
        type: 'button',
        class: 'cv-menu-item',
        text: 'Clear',
        onclick: () => {
          local.chips.clear();
          redraw();
        },
      }),
    ],
  });
  const filterBar = h(
    'div',
    { class: 'cv-filter-bar' },
    h(
      'div',
      { class: 'cv-filter-box' },
      h('input', {
        type: 'search',
        class: 'cv-input cv-filter-input',
        id: 'cv-filter',
        placeholder: FILTER_PLACEHOLDER,
        value: local.filter,
        oninput: (event) => {
          local.filter = event.currentTarget.value;
          redraw();
        },
      }),
      h('button', {
        type: 'button',
        class: 'cv-clear',
        id: 'cv-filter-clear',
        title: 'Clear filter',
        text: '✕',
        hidden: !local.filter,
        onclick: () => {
          local.filter = '';
          redraw();
        },
      }),
    ),
    chips,
  );

  const shown = filterRows(rows, local.filter, local.chips);
  const empty = emptyState(rows, shown, state.busy.scan);
  let listBody;
  if (empty) {
    listBody = h(
      'div',
      { class: 'cv-empty', id: 'cv-installed-empty' },
      h('h2', { text: empty.title }),
      h('p', { class: 'cv-muted', text: empty.text }),
      empty.button
        ? h('button', {
            type: 'button',
            class: 'cv-button cv-primary',
            text: empty.button.label,
            onclick: () => {
              if (empty.button.id === 'browse') shell.openView('search');
              else {
                local.filter = '';
                local.chips.clear();
                redraw();
              }
            },
          })
        : null,
    );
  } else {
    const canOpen = canOpenDetails();
    listBody = shown.map((row) => {
      const model = rowModel(row, { progress: clientProgress(state.progress, client()), busy: local.busy.has(row.id), has });
      return h(AddonRow, {
        key: row.id,
        row,
        model,
        clickable: model.clickable && canOpen,
        onAction: (id) => rowAction(row, id),
        onOpen: () => openDetails(row, model.detailsTab),
      });
    });
  }

  const closeDialog = () => setDialog(null);
  let dialog = null;
  if (local.dialog === 'doctor' && c) {
    dialog = h(DoctorDialog, {
      client: c,
      issues: state.healthIssues ?? [],
      cleaning: local.cleaning,
      canClean: has('cleanAddonFolders'),
      onClean: cleanFolders,
      onClose: closeDialog,
      pushEscape,
    });
  } else if (local.dialog === 'share' && c) {
    dialog = h(ShareDialog, { client: c, has, api, shell, deps, onClose: closeDialog, pushEscape });
  } else if (local.dialog === 'clone' && c) {
    const sources = cloneSources(state.clients, c.id);
    if (sources.length) dialog = h(CloneDialog, { key: c.id, target: c, sources, installed: rows, has, api, shell, deps, onClose: closeDialog, pushEscape });
  }

  const details = local.details
    ? h(DetailsModal, {
        key: local.details.key,
        result: resultFromInstalled(local.details.row),
        tab: local.details.tab,
        deps: {
          api,
          client,
          state: () => shell.state,
          pushEscape,
          openPage: (url) => shell.openPage(url),
          isBusy: (key) => local.busy.has(key) || local.busy.has(local.details?.row.id),
          install: (provider, externalId, fileId, progressKey, name) =>
            installAction()({ provider, externalId, fileId, progressKey, name }),
        },
        onClose: () => {
          local.details = null;
          redraw();
        },
      })
    : null;

  const asked = local.confirm;
  const confirmation = asked
    ? // through Preact itself: `h` would hand `text` over as the child
      vnode(ConfirmDialog, {
        text: asked.text,
        confirmLabel: 'Delete and continue',
        pushEscape,
        onAnswer: (answer) => {
          local.confirm = null;
          redraw();
          asked.resolve(answer);
        },
      })
    : null;

  return h(
    'section',
    { class: 'cv-view cv-addons', 'data-view': 'installed' },
    header,
    h('div', { class: 'cv-tabs-host' }, h(TabRow, { tabs: addonTabs('installed', rows.length), onPick: (id) => shell.openView(id) })),
    filterBar,
    // Header, tabs and filter stay in place; only the list scrolls.
    h('div', { class: 'cv-view-scroll', id: 'cv-installed-scroll' }, h('div', { class: 'cv-addon-list', id: 'cv-installed-list' }, listBody)),
    dialog,
    details,
    confirmation,
  );
}

export const mount = mountView(Installed);
