// The installed view ("Addons", tab "My Addons"): header, filter, rows and the Folder
// Doctor, Share & Import and Clone dialogs. The rules live in installed-logic.js; this file
// only draws and wires them. Text from commands goes in through textContent only.
import { countWords, isAddonInstalled } from '../../shared.js';
import { addonKey, addonTabs, clientLine, createInstallAction, providerLabel } from './addon-actions.js';
import { openDetailsModal } from './addon-details.js';
import { resultFromInstalled } from './browse-logic.js';
import { addonIcon, confirmDialog, copyText, dialog, drawTabRow, dropdown, h, icon, pickItem } from '../../kit/dom-kit.js';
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
  runShareImport,
  runUpdateAll,
  toolsLabel,
  toolsMenu,
  zipInstalledText,
} from './installed-logic.js';

// Kept between mounts: the share box shows the last exported code until a new one arrives.
let lastExportedCode = '';

export function mount(container, firstCtx) {
  let ctx = firstCtx;
  const { shell } = ctx;
  const api = () => ctx.api ?? {};
  const has = (name) => typeof api()[name] === 'function';
  const client = () => shell.selectedClient();
  const local = { filter: '', chips: new Set(), busy: new Set(), cleaning: false, updatingAll: false };
  let handledOptions = null;
  const dialogs = {};

  const setBusy = (key, busy) => {
    if (key === null || key === undefined) return;
    if (busy) local.busy.add(key);
    else local.busy.delete(key);
    draw();
    details?.draw();
  };
  const installAction = () =>
    createInstallAction({ api: api(), shell, client: client(), setBusy, markInstalled: () => {} });
  const confirm = (text) => confirmDialog(text, { pushEscape: ctx.pushEscape, confirmLabel: 'Delete and continue' });
  const deps = () => ({ api: api(), shell, client: client(), install: installAction(), confirm });
  const fail = (error) => shell.showStatus(String(error?.message ?? error), true);

  // ---- header ----
  const clientText = h('p', { class: 'cv-client-line' });
  const toolsButton = h('button', { type: 'button', class: 'cv-button', id: 'cv-tools' });
  const tools = dropdown(toolsButton, (menu, close) => {
    menu.replaceChildren(
      ...toolsMenu(shell.state.healthIssues, has).map((entry) =>
        h('button', {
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
    );
  });
  const mainButton = h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-main-action' });
  mainButton.addEventListener('click', () => {
    const action = headerAction(shell.state.installed, shell.state.busy.scan, has('installAddon'));
    if (action.kind === 'updateAll') updateAll();
    else shell.fullRescan();
  });
  const header = h(
    'header',
    { class: 'cv-view-header' },
    h('div', { class: 'cv-view-title' }, h('h1', { text: 'Addons' }), clientText),
    h('div', { class: 'cv-header-actions' }, tools.element, mainButton),
  );
  const tabsHost = h('div', { class: 'cv-tabs-host' });

  // ---- filter ----
  const filterInput = h('input', { type: 'search', class: 'cv-input cv-filter-input', id: 'cv-filter', placeholder: FILTER_PLACEHOLDER });
  filterInput.addEventListener('input', () => {
    local.filter = filterInput.value;
    draw();
  });
  const clearFilter = h('button', {
    type: 'button',
    class: 'cv-clear',
    id: 'cv-filter-clear',
    title: 'Clear filter',
    text: '✕',
    onclick: () => {
      filterInput.value = '';
      local.filter = '';
      draw();
    },
  });
  const chipButton = h('button', { type: 'button', class: 'cv-button', id: 'cv-chips' });
  const chips = dropdown(chipButton, (menu) => {
    menu.replaceChildren(
      ...FILTER_CHIPS.map((chip) => {
        const box = h('input', { type: 'checkbox', checked: local.chips.has(chip.id) });
        box.addEventListener('change', () => {
          if (box.checked) local.chips.add(chip.id);
          else local.chips.delete(chip.id);
          draw();
        });
        return h('label', { class: 'cv-menu-item cv-menu-check', 'data-chip': chip.id }, box, h('span', { text: chip.label }));
      }),
      h('button', {
        type: 'button',
        class: 'cv-menu-item',
        text: 'Clear',
        onclick: () => {
          local.chips.clear();
          chips.refresh();
          draw();
        },
      }),
    );
  });
  const filterBar = h(
    'div',
    { class: 'cv-filter-bar' },
    h('div', { class: 'cv-filter-box' }, filterInput, clearFilter),
    chips.element,
  );

  const list = h('div', { class: 'cv-addon-list', id: 'cv-installed-list' });
  // Header, tabs and filter stay in place; only the list scrolls.
  const scroller = h('div', { class: 'cv-view-scroll', id: 'cv-installed-scroll' }, list);
  const section = h('section', { class: 'cv-view cv-addons', 'data-view': 'installed' }, header, tabsHost, filterBar, scroller);
  container.replaceChildren(section);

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
    draw();
    try {
      await runUpdateAll(deps());
    } finally {
      local.updatingAll = false;
      draw();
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
    shell.clearError();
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
    if (id === 'update') {
      const ok = await installAction()({ provider: row.provider, externalId: row.externalId, fileId: row.latestFileId ?? null, progressKey: row.id, name: row.name });
      // A failed update may have replaced the snapshot with the installed version: the scan
      // tells whether a roll back is still offered.
      if (!ok) await shell.fullRescan();
      return;
    }
    shell.clearError();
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
  let details = null;
  const canOpenDetails = () => has('getAddonDetails');
  function openDetails(row, tab) {
    if (!row || row.provider === 'local' || row.externalId === undefined || row.externalId === null || !canOpenDetails()) return;
    details?.close();
    const install = (provider, externalId, fileId, progressKey, name) =>
      createInstallAction({ api: api(), shell, client: client(), setBusy, markInstalled: () => {} })({ provider, externalId, fileId, progressKey, name });
    details = openDetailsModal(
      {
        api,
        client,
        state: () => shell.state,
        pushEscape: ctx.pushEscape,
        isBusy: (key) => local.busy.has(key) || local.busy.has(row.id),
        install,
        onClosed: (m) => {
          if (details === m) details = null;
        },
      },
      resultFromInstalled(row),
      tab ?? 'description',
    );
  }

  // ---- Folder Doctor ----
  function openDoctor() {
    const c = client();
    if (!c || dialogs.doctor) return;
    const close = () => {
      dialogs.doctor?.remove();
      dialogs.doctor = null;
    };
    const shown = dialog({ id: 'cv-doctor', title: `AddOn Folder Doctor — ${c.name}`, wide: true, onClose: close, pushEscape: ctx.pushEscape });
    shown.close = close;
    dialogs.doctor = shown;
    drawDoctor();
  }
  async function cleanFolders(names) {
    const c = client();
    if (!c || local.cleaning) return;
    local.cleaning = true;
    drawDoctor();
    shell.clearError();
    try {
      const removed = await api().cleanAddonFolders(c, names);
      shell.showStatus(cleanedText((removed ?? []).length));
      await shell.refreshHealth(c);
      await shell.rescanLocal();
    } catch (error) {
      fail(error);
    } finally {
      local.cleaning = false;
      drawDoctor();
    }
  }
  function drawDoctor() {
    const shown = dialogs.doctor;
    if (!shown) return;
    const issues = shell.state.healthIssues ?? [];
    const key = JSON.stringify([issues, local.cleaning, has('cleanAddonFolders')]);
    if (shown.key === key) return;
    shown.key = key;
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
              { class: 'cv-issue', 'data-folder': issue.folderName },
              h('div', { class: 'cv-issue-text' }, h('strong', { text: issue.folderName }), h('span', { class: 'cv-muted', text: issue.reason })),
              has('cleanAddonFolders')
                ? h('button', {
                    type: 'button',
                    class: 'cv-button cv-small',
                    text: 'Remove',
                    disabled: local.cleaning,
                    onclick: () => cleanFolders([issue.folderName]),
                  })
                : null,
            ),
          ),
        )
      : h('p', { class: 'cv-all-clean', text: 'All clean! No empty or broken addon folders detected.' });
    shown.body.replaceChildren(intro, rows);
    shown.footer.replaceChildren(
      h('button', { type: 'button', class: 'cv-button', text: 'Close', onclick: shown.close }),
      issues.length && has('cleanAddonFolders')
        ? h('button', {
            type: 'button',
            class: 'cv-button cv-primary',
            'data-action': 'clean-all',
            text: local.cleaning ? 'Cleaning...' : `Clean All (${issues.length.toLocaleString()})`,
            disabled: local.cleaning,
            onclick: () => cleanFolders(issues.map((i) => i.folderName)),
          })
        : null,
    );
  }

  // ---- Share & Import ----
  function openShare() {
    const c = client();
    if (!c || dialogs.share) return;
    const share = { busy: false, clean: false };
    const close = () => {
      dialogs.share?.remove();
      dialogs.share = null;
    };
    const shown = dialog({ id: 'cv-share', title: 'Share & Import Addon List', wide: true, onClose: close, pushEscape: ctx.pushEscape });
    const code = h('textarea', { class: 'cv-input cv-code', id: 'cv-share-code', readonly: true, rows: 3 });
    code.value = lastExportedCode;
    const copy = h('button', {
      type: 'button',
      class: 'cv-button',
      id: 'cv-copy-code',
      text: 'Copy Share Code',
      onclick: async () => {
        try {
          await copyText(code.value);
          shell.showStatus('Copied share code to clipboard!');
        } catch (error) {
          fail(error);
        }
      },
    });
    const input = h('textarea', {
      class: 'cv-input cv-code',
      id: 'cv-import-text',
      rows: 3,
      placeholder: 'Paste Corvanthe share code here to install addons into this client...',
    });
    const cleanBox = h('input', { type: 'checkbox', id: 'cv-share-clean' });
    const importButton = h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-import' });
    const refresh = () => {
      importButton.textContent = importButtonLabel(share.clean, share.busy);
      importButton.hidden = !has('parseAddonPack') || !has('installAddon');
      importButton.disabled = share.busy || !input.value.trim();
    };
    input.addEventListener('input', refresh);
    cleanBox.addEventListener('change', () => {
      share.clean = cleanBox.checked;
      refresh();
    });
    importButton.addEventListener('click', async () => {
      share.busy = true;
      refresh();
      await runShareImport(deps(), input.value, share.clean, close);
      share.busy = false;
      if (dialogs.share) refresh();
    });
    shown.body.append(
      h('p', { class: 'cv-field-label', text: `Export your current ${c.name} addon list (paste in Discord or another PC)` }),
      code,
      h('div', { class: 'cv-row-end' }, copy),
      h('p', { class: 'cv-field-label', text: 'Import a Corvanthe share code' }),
      input,
      has('uninstallAddon')
        ? h('label', { class: 'cv-check' }, cleanBox, h('span', { text: 'Clean install: clear all existing addons before importing' }))
        : null,
    );
    shown.footer.append(h('button', { type: 'button', class: 'cv-button', text: 'Close', onclick: close }), importButton);
    dialogs.share = shown;
    refresh();
    if (has('exportAddonList')) {
      api()
        .exportAddonList(c)
        .then(
          (text) => {
            lastExportedCode = String(text ?? '');
            code.value = lastExportedCode;
          },
          (error) => fail(error),
        );
    }
  }

  // ---- Clone ----
  function openClone() {
    const target = client();
    if (!target || dialogs.clone) return;
    const sources = cloneSources(shell.state.clients, target.id);
    if (!sources.length) {
      shell.showStatus(CLONE_NEEDS_TWO);
      return;
    }
    const clone = { sourceId: sources[0].id, rows: [], exclusions: {}, clean: false, scanning: false, busy: false, generation: 0 };
    const close = () => {
      dialogs.clone?.remove();
      dialogs.clone = null;
    };
    const shown = dialog({ id: 'cv-clone', title: `Clone Addons into ${target.name}`, wide: true, onClose: close, pushEscape: ctx.pushEscape });
    const select = h(
      'select',
      { class: 'cv-input', id: 'cv-clone-source' },
      ...sources.map((s) => h('option', { value: s.id, text: s.name })),
    );
    const listHost = h('div', { class: 'cv-pick-list', id: 'cv-clone-list' });
    const cleanBox = h('input', { type: 'checkbox', id: 'cv-clone-clean' });
    const cloneButton = h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-clone-go' });
    const load = async () => {
      const generation = ++clone.generation;
      const source = sources.find((s) => s.id === clone.sourceId);
      clone.rows = [];
      clone.exclusions = {};
      clone.scanning = true;
      redraw();
      try {
        const rows = await api().scanInstalled(source, false);
        if (generation === clone.generation) clone.rows = cloneCandidates(rows);
      } catch (error) {
        fail(error);
      } finally {
        if (generation === clone.generation) {
          clone.scanning = false;
          redraw();
        }
      }
    };
    const redraw = () => {
      const installed = shell.state.installed;
      const picks = clonePicks(clone.rows, clone.exclusions, installed, clone.clean);
      const key = JSON.stringify([clone.rows, clone.exclusions, clone.clean, clone.scanning, clone.busy, installed.map((r) => r.id)]);
      if (shown.key === key) return;
      shown.key = key;
      let content;
      if (clone.scanning) content = h('p', { class: 'cv-muted', text: 'Scanning source client...' });
      else if (!clone.rows.length) content = h('p', { class: 'cv-muted', text: 'No tracked remote addons found in that WoW client.' });
      else {
        content = h(
          'div',
          { class: 'cv-pick-section' },
          h('p', { class: 'cv-field-label', text: `Remote addons found (${clone.rows.length.toLocaleString()})` }),
          h(
            'ul',
            { class: 'cv-picks cv-pick-scroll' },
            ...clone.rows.map((addon) => {
              const key = addonKey(addon.provider, addon.externalId);
              const box = h('input', { type: 'checkbox', checked: cloneTicked(addon, clone.exclusions, installed, clone.clean) });
              box.addEventListener('change', () => {
                clone.exclusions = { ...clone.exclusions, [key]: !box.checked };
                redraw();
              });
              return pickItem(key, box, addon.name, isAddonInstalled(installed, addon.provider, addon.externalId), providerLabel(addon.provider));
            }),
          ),
        );
      }
      listHost.replaceChildren(content);
      cloneButton.textContent = cloneButtonLabel(picks.length, clone.clean, clone.busy);
      cloneButton.hidden = !has('installAddon');
      cloneButton.disabled = clone.busy || picks.length === 0;
    };
    select.addEventListener('change', () => {
      clone.sourceId = select.value;
      load();
    });
    cleanBox.addEventListener('change', () => {
      clone.clean = cleanBox.checked;
      redraw();
    });
    cloneButton.addEventListener('click', async () => {
      const picks = clonePicks(clone.rows, clone.exclusions, shell.state.installed, clone.clean);
      if (!picks.length) return;
      const clean = clone.clean;
      clone.busy = true;
      close();
      await runClone(deps(), picks, clean);
    });
    shown.element.classList.add('cv-list-dialog');
    shown.body.append(
      h('label', { class: 'cv-field' }, h('span', { class: 'cv-field-label', text: 'Copy addon setup from' }), select),
      listHost,
      has('uninstallAddon')
        ? h('label', { class: 'cv-check cv-clean-switch', id: 'cv-clone-clean-switch' }, cleanBox, h('span', { text: `Clean install: clear existing addons in ${target.name} first` }))
        : null,
    );
    shown.footer.append(h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: close }), cloneButton);
    shown.redraw = redraw;
    dialogs.clone = shown;
    load();
  }

  // ---- drawing ----
  // Rows are rebuilt only when what they show changes, so that a press on a button is not
  // lost to a redraw (progress events redraw often).
  const rowCache = new Map();
  let emptyKey = null;

  function drawRows(shown) {
    const state = shell.state;
    const rows = state.installed ?? [];
    const empty = emptyState(rows, shown, state.busy.scan);
    if (!empty) emptyKey = null;
    if (empty) {
      const key = JSON.stringify(empty);
      if (key === emptyKey) return;
      emptyKey = key;
      rowCache.clear();
      list.replaceChildren(
        h(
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
                    filterInput.value = '';
                    local.chips.clear();
                    draw();
                  }
                },
              })
            : null,
        ),
      );
      return;
    }
    const clickableRows = canOpenDetails();
    const elements = shown.map((row) => {
      const model = rowModel(row, { progress: state.progress, busy: local.busy.has(row.id), has });
      const key = JSON.stringify([model, row.status, row.provider, clickableRows]);
      const cached = rowCache.get(row.id);
      if (cached && cached.key === key) {
        cached.row = row;
        return cached.element;
      }
      const entry = { key, row, element: null };
      entry.element = buildRow(entry, model);
      rowCache.set(row.id, entry);
      return entry.element;
    });
    for (const id of [...rowCache.keys()]) if (!shown.some((row) => row.id === id)) rowCache.delete(id);
    const current = [...list.children];
    if (current.length !== elements.length || current.some((node, i) => node !== elements[i])) list.replaceChildren(...elements);
  }

  function buildRow(entry, model) {
    const row = entry.row;
    const info = h(
      'div',
      { class: 'cv-addon-info' },
      h(
        'div',
        { class: 'cv-addon-title' },
        h('span', { class: 'cv-addon-name', text: model.name, title: model.name }),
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
    );
    const buttons = h(
      'div',
      { class: 'cv-addon-buttons' },
      ...model.buttons.map((b) =>
        h(
          'button',
          {
            type: 'button',
            class: `cv-button cv-small${b.primary ? ' cv-primary' : ' cv-icon-button'}`,
            'data-action': b.id,
            title: b.title,
            'aria-label': b.title ?? b.label,
            text: b.label,
            disabled: b.disabled,
            onclick: (event) => {
              event.stopPropagation();
              rowAction(entry.row, b.id);
            },
          },
          b.icon ? icon(b.icon) : null,
        ),
      ),
    );
    const clickable = model.clickable && canOpenDetails();
    const open = () => openDetails(entry.row, model.detailsTab);
    return h(
      'div',
      {
        class: `cv-addon-row${clickable ? ' cv-clickable' : ''}`,
        'data-id': row.id,
        'data-provider': row.provider,
        onclick: clickable ? open : undefined,
      },
      addonIcon(model.thumbnail, model.initials),
      info,
      buttons,
    );
  }

  function draw() {
    const state = shell.state;
    const rows = state.installed ?? [];
    clientText.textContent = clientLine(client());
    clientText.title = clientText.textContent;
    const toolsText = toolsLabel(state.healthIssues);
    if (toolsButton.textContent !== toolsText) {
      toolsButton.textContent = toolsText;
      tools.refresh();
    }
    const action = headerAction(rows, state.busy.scan, has('installAddon'));
    mainButton.textContent = action.label;
    mainButton.disabled = action.disabled || (action.kind === 'updateAll' && local.updatingAll);
    drawTabRow(tabsHost, addonTabs('installed', rows.length), (id) => shell.openView(id));
    chipButton.textContent = local.chips.size ? `Filter Installed (${local.chips.size})` : 'Filter Installed';
    clearFilter.hidden = !local.filter;
    drawRows(filterRows(rows, local.filter, local.chips));
    drawDoctor();
    dialogs.clone?.redraw?.();
    details?.draw();
  }

  function handleOptions() {
    const options = shell.state.viewOptions;
    if (!options || options === handledOptions) return;
    handledOptions = options;
    if (typeof options.filter === 'string') {
      local.filter = options.filter;
      filterInput.value = options.filter;
      draw();
    }
    if (options.action === 'updateAll') updateAll();
    if (options.dialog === 'doctor') openDoctor();
    if (options.dialog === 'share') openShare();
    if (options.dialog === 'clone') openClone();
    if (options.dialog === 'details' && options.addon) openDetails(options.addon, options.tab);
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
      tools.destroy();
      chips.destroy();
      for (const key of Object.keys(dialogs)) dialogs[key]?.remove();
      details?.close();
    },
  };
}

