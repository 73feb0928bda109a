// The packs screen ("Addon Packs"): the user's and the starter packs of the client's
// flavour as cards, share codes, deletes, installs and uploads, the "Create Shareable Pack"
// and "Import Shared Pack" dialogs, and the "Community Directory" tab
// (community-directory.js). The rules live in packs-logic.js and community-logic.js.
import { isAddonInstalled } from '../../shared.js';
import { addonKey, addonTabs, clientLine, createInstallAction, installEach, providerLabel } from './addon-actions.js';
import { copyText, dialog, drawTabRow, h, icon, pickItem } from '../../kit/dom-kit.js';
import {
  cardCodePack,
  cardKey,
  cardPicks,
  cardTicked,
  copiedCardText,
  createCandidates,
  createTicked,
  createdPack,
  importedPack,
  importedText,
  installButton,
  installedPackText,
  installingPackText,
  noCardsText,
  packCards,
  savedAndCopiedText,
  savedLocalText,
  withPackFirst,
  withoutPack,
} from './packs-logic.js';
import { createCommunityDirectory, openUploadDialog, requestPublish } from './community-directory.js';
import { cardUploadForm, createdUploadForm } from './community-logic.js';

export function mount(container, firstCtx) {
  let ctx = firstCtx;
  const { shell } = ctx;
  const api = () => ctx.api ?? {};
  const has = (name) => typeof api()[name] === 'function';
  const client = () => shell.selectedClient();
  const local = { exclusions: {}, installing: null, source: ctx.state?.viewOptions?.tab === 'community' ? 'community' : 'local' };
  const dialogs = {};
  const fail = (error) => shell.showStatus(String(error?.message ?? error), true);
  const now = () => Date.now();

  const clientText = h('p', { class: 'cv-client-line' });
  const accountButton = h('button', { type: 'button', class: 'cv-button', id: 'cv-packs-account', onclick: () => shell.requestSignIn(null) });
  const importButton = h('button', { type: 'button', class: 'cv-button', id: 'cv-import-code', text: 'Import Code', onclick: () => openImport() });
  const createButton = h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-create-pack', text: 'Create Pack', onclick: () => openCreate() });
  const header = h(
    'header',
    { class: 'cv-view-header' },
    h('div', { class: 'cv-view-title' }, h('h1', { text: 'Addons' }), clientText),
    h('div', { class: 'cv-header-actions' }, accountButton, importButton, createButton),
  );
  const tabsHost = h('div', { class: 'cv-tabs-host' });
  const cardsHost = h('div', { class: 'cv-pack-grid', id: 'cv-pack-cards' });
  const hasCommunity = () => has('searchCommunityPacks');
  const community = createCommunityDirectory({
    getCtx: () => ctx,
    installSelection: (selection) => installCard(selection, { onlyMissing: true }),
    isInstalling: () => Boolean(local.installing),
    onCreatePack: () => openCreate(),
  });
  const localTab = h('button', { type: 'button', class: 'cv-subtab', id: 'cv-packs-local', text: 'My & Starter Packs', onclick: () => setSource('local') });
  const communityTab = h('button', { type: 'button', class: 'cv-subtab', id: 'cv-packs-community', text: 'Community Directory', onclick: () => setSource('community') });
  const noCommunityText = h('span', { class: 'cv-muted', text: 'Build a custom pack from your installed addons and upload it to the server under your Battle.net login' });
  const section = h(
    'section',
    { class: 'cv-view cv-addons cv-packs', 'data-view': 'packs' },
    header,
    tabsHost,
    h('nav', { class: 'cv-subtabs' }, localTab, communityTab, noCommunityText),
    h('div', { class: 'cv-view-scroll', id: 'cv-packs-scroll' }, cardsHost, community.element),
  );
  container.replaceChildren(section);

  function setSource(source) {
    if (local.source === source) return;
    local.source = source;
    draw();
  }

  // ---- uploads ----
  function openUpload(form) {
    if (dialogs.upload) dialogs.upload.remove();
    dialogs.upload = openUploadDialog({
      ctx,
      form,
      onPublished: () => {
        dialogs.upload = null;
        community.refresh();
      },
    });
  }
  const publish = (form) => requestPublish(ctx, form, openUpload);

  async function saveSettings(next) {
    await shell.saveSettings(next);
  }

  // ---- card actions ----
  async function copyCardCode(card) {
    shell.clearError();
    try {
      const code = await api().encodeAddonPack(cardCodePack(card));
      await copyText(String(code ?? ''));
      shell.showStatus(copiedCardText(card.name));
    } catch (error) {
      fail(error);
    }
  }

  async function deleteCard(card) {
    shell.clearError();
    try {
      await saveSettings(withoutPack(shell.state.settings, card.id));
      shell.showStatus('Removed custom pack');
    } catch (error) {
      fail(error);
    }
  }

  async function installCard(card, { onlyMissing = false } = {}) {
    const c = client();
    if (!c || local.installing) return;
    const picks = onlyMissing
      ? card.addons.filter((addon) => !isAddonInstalled(shell.state.installed, addon.provider, addon.externalId))
      : cardPicks(card, local.exclusions, shell.state.installed);
    if (!picks.length) return;
    local.installing = card.id;
    draw();
    shell.showStatus(installingPackText(picks.length, card.name));
    const install = createInstallAction({ api: api(), shell, client: c, setBusy: () => {} });
    let installed = 0;
    try {
      installed = await installEach(install, picks);
      await shell.fullRescan();
      shell.showStatus(installedPackText(installed, card.name));
    } finally {
      local.installing = null;
      draw();
    }
  }

  // ---- create ----
  function openCreate() {
    const c = client();
    if (!c || dialogs.create) return;
    const state = { exclusions: {} };
    const close = () => {
      dialogs.create?.remove();
      dialogs.create = null;
    };
    const shown = dialog({ id: 'cv-create', title: 'Create Shareable Pack', wide: true, onClose: close, pushEscape: ctx.pushEscape });
    shown.element.classList.add('cv-list-dialog', 'cv-create-dialog');
    const name = h('input', { type: 'text', class: 'cv-input', id: 'cv-create-name' });
    name.value = `${c.name} Setup`;
    const tagline = h('input', { type: 'text', class: 'cv-input', id: 'cv-create-tagline', placeholder: 'Short tagline (optional)' });
    const listHost = h('div', { class: 'cv-pick-list' });
    const drawList = () => {
      const rows = createCandidates(shell.state.installed);
      const key = JSON.stringify(rows.map((r) => [r.provider, r.externalId, r.name]));
      if (listHost.dataset.key === key) return;
      listHost.dataset.key = key;
      if (!rows.length) {
        listHost.replaceChildren(h('p', { class: 'cv-muted', text: `No tracked remote addons installed in ${c.name} yet.` }));
        return;
      }
      listHost.replaceChildren(
        h('p', { class: 'cv-field-label', id: 'cv-create-count', text: `Addons in this pack (${rows.length.toLocaleString()})` }),
        h(
          'ul',
          { class: 'cv-picks cv-pick-scroll' },
          ...rows.map((row) => {
            const key = addonKey(row.provider, row.externalId);
            const box = h('input', { type: 'checkbox', checked: createTicked(row, state.exclusions) });
            box.addEventListener('change', () => {
              state.exclusions = { ...state.exclusions, [key]: !box.checked };
            });
            return pickItem(key, box, row.name, false, providerLabel(row.provider));
          }),
        ),
      );
    };
    const save = async (then) => {
      const made = createdPack({ name: name.value, tagline: tagline.value, client: c, rows: shell.state.installed, exclusions: state.exclusions, now: now() });
      if (made.error) {
        shell.showStatus(made.error, true);
        return;
      }
      shell.clearError();
      try {
        await saveSettings(withPackFirst(shell.state.settings, made.pack));
      } catch (error) {
        fail(error);
        return;
      }
      close();
      if (then === 'upload') {
        publish(createdUploadForm(made.pack));
        return;
      }
      if (then !== 'copy') {
        shell.showStatus(savedLocalText(made.pack.name));
        return;
      }
      try {
        const { flavor, name: packName, tagline: packTagline, addons } = made.pack;
        const code = await api().encodeAddonPack({ version: 1, flavor, name: packName, tagline: packTagline, addons });
        await copyText(String(code ?? ''));
        shell.showStatus(savedAndCopiedText(made.pack.name));
      } catch (error) {
        fail(error);
      }
    };
    shown.body.append(
      h('label', { class: 'cv-field' }, h('span', { class: 'cv-field-label', text: 'Pack Name' }), name),
      h('label', { class: 'cv-field' }, h('span', { class: 'cv-field-label', text: 'Short Tagline' }), tagline),
      listHost,
    );
    shown.footer.append(
      h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: close }),
      h('button', { type: 'button', class: 'cv-button', id: 'cv-save-local', text: 'Save Local', onclick: () => save('local') }),
      has('encodeAddonPack')
        ? h('button', { type: 'button', class: 'cv-button', id: 'cv-save-copy', text: 'Save & Copy Code', onclick: () => save('copy') })
        : null,
      has('publishAddonPackToServer')
        ? h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-save-upload', text: 'Save & Upload to Server', onclick: () => save('upload') })
        : null,
    );
    shown.redraw = drawList;
    dialogs.create = shown;
    drawList();
  }

  // ---- import ----
  function openImport() {
    if (dialogs.import) return;
    const close = () => {
      dialogs.import?.remove();
      dialogs.import = null;
    };
    const shown = dialog({ id: 'cv-import-pack', title: 'Import Shared Pack', onClose: close, pushEscape: ctx.pushEscape });
    const text = h('textarea', { class: 'cv-input cv-code', id: 'cv-import-pack-text', rows: 4, placeholder: 'CV1:...' });
    const saveButton = h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-import-pack-save', text: 'Save to My Packs' });
    const refresh = () => {
      saveButton.disabled = !text.value.trim() || !has('parseAddonPack');
    };
    text.addEventListener('input', refresh);
    saveButton.addEventListener('click', async () => {
      shell.clearError();
      let code;
      try {
        code = await api().parseAddonPack(text.value);
      } catch (error) {
        fail(error);
        return;
      }
      const made = importedPack(code, now());
      if (made.error) {
        shell.showStatus(made.error, true);
        return;
      }
      try {
        await saveSettings(withPackFirst(shell.state.settings, made.pack));
      } catch (error) {
        fail(error);
        return;
      }
      close();
      shell.showStatus(importedText(made.pack.name));
    });
    shown.body.append(h('p', { class: 'cv-muted', text: "Paste a friend's share code to save it as a reusable pack card" }), text);
    shown.footer.append(h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: close }), saveButton);
    dialogs.import = shown;
    refresh();
  }

  // ---- drawing ----
  function uploadButton(card) {
    const stored = card.custom ? (shell.state.settings?.customPacks ?? []).find((pack) => pack.id === card.id) : null;
    const made = cardUploadForm(card, stored, shell.state.auth?.loggedIn ? shell.state.auth?.user?.battletag : null, client()?.flavor);
    return h('button', { type: 'button', class: 'cv-button cv-small', 'data-action': 'upload', text: made.label, title: made.title, onclick: () => publish(made.form) });
  }

  function drawCard(card) {
    const installed = shell.state.installed;
    const picks = cardPicks(card, local.exclusions, installed);
    const button = installButton(picks.length, local.installing === card.id, Boolean(local.installing));
    const items = card.addons.map((addon) => {
      const key = cardKey(card.id, addon.externalId);
      const box = h('input', { type: 'checkbox', checked: cardTicked(card, addon, local.exclusions, installed) });
      box.addEventListener('change', () => {
        local.exclusions = { ...local.exclusions, [key]: !box.checked };
        draw();
      });
      return pickItem(key, box, addon.name, isAddonInstalled(installed, addon.provider, addon.externalId), addon.role);
    });
    return h(
      'article',
      { class: 'cv-card cv-pack-card', 'data-pack': card.id },
      h(
        'div',
        { class: 'cv-pack-head' },
        h('h2', { text: card.name, title: card.name }),
        h('span', { class: `cv-pack-badge${card.custom ? ' cv-pack-custom' : ''}`, text: card.badge }),
        card.version ? h('span', { class: 'cv-pill', text: card.version }) : null,
      ),
      card.tagline ? h('p', { class: 'cv-muted cv-pack-tagline', text: card.tagline }) : null,
      h('ul', { class: 'cv-picks' }, ...items),
      h(
        'div',
        { class: 'cv-pack-footer' },
        has('publishAddonPackToServer') ? uploadButton(card) : null,
        has('encodeAddonPack')
          ? h('button', { type: 'button', class: 'cv-button cv-small', 'data-action': 'code', text: 'Code', onclick: () => copyCardCode(card) })
          : null,
        card.custom
          ? h('button', {
              type: 'button',
              class: 'cv-button cv-small cv-icon-button',
              'data-action': 'delete',
              title: 'Delete pack',
              'aria-label': 'Delete pack',
              onclick: () => deleteCard(card),
            }, icon('trash'))
          : null,
        has('installAddon')
          ? h('button', {
              type: 'button',
              class: 'cv-button cv-small cv-primary cv-push-end',
              'data-action': 'install',
              text: button.label,
              disabled: button.disabled,
              onclick: () => installCard(card),
            })
          : null,
      ),
    );
  }

  function draw() {
    const state = shell.state;
    const c = client();
    clientText.textContent = clientLine(c);
    clientText.title = clientText.textContent;
    const tag = state.auth?.loggedIn ? state.auth?.user?.battletag || 'Account' : null;
    accountButton.textContent = tag ?? 'Battle.net Sign In';
    accountButton.title = tag ? `Signed in as ${tag}` : 'Sign in with Battle.net to upload and sync packs';
    const onCommunity = hasCommunity() && local.source === 'community';
    communityTab.hidden = !hasCommunity();
    noCommunityText.hidden = hasCommunity();
    localTab.classList.toggle('cv-active', !onCommunity);
    communityTab.classList.toggle('cv-active', onCommunity);
    cardsHost.hidden = onCommunity;
    community.element.hidden = !onCommunity;
    if (onCommunity) {
      if (!community.shown) community.show();
      else community.update();
    } else if (community.shown) community.hide();
    importButton.hidden = !has('parseAddonPack');
    const count = (state.installed ?? []).length;
    drawTabRow(tabsHost, addonTabs('packs', count), (id) => shell.openView(id));
    const cards = c ? packCards(state.settings?.customPacks, c.flavor) : [];
    // Redrawn only when what the cards show changes, so that no press is lost to a redraw.
    const key = JSON.stringify([cards, local.exclusions, local.installing, (state.installed ?? []).map((r) => [r.provider, r.externalId, r.name, r.folders]), has('installAddon'), has('encodeAddonPack')]);
    if (cardsHost.dataset.key === key) {
      dialogs.create?.redraw?.();
      return;
    }
    cardsHost.dataset.key = key;
    if (!cards.length) {
      const empty = noCardsText(c?.name ?? '');
      cardsHost.replaceChildren(h('div', { class: 'cv-empty' }, h('h2', { text: empty.title }), h('p', { class: 'cv-muted', text: empty.text })));
    } else {
      cardsHost.replaceChildren(...cards.map(drawCard));
    }
    dialogs.create?.redraw?.();
  }

  draw();
  return {
    update(next) {
      ctx = next ?? ctx;
      draw();
    },
    unmount() {
      community.destroy();
      for (const key of Object.keys(dialogs)) dialogs[key]?.remove();
    },
  };
}

