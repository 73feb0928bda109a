// The packs screen ("Addon Packs"): the user's and the starter packs of the client's
// flavour as cards, share codes, deletes, installs and uploads, the "Create Shareable Pack"
// and "Import Shared Pack" dialogs, and the "Community Directory" tab
// (community-directory.js). The rules live in packs-logic.js and community-logic.js.
import { isAddonInstalled } from '../../shared.js';
import { addonKey, addonTabs, clientLine, createInstallAction, installAll, providerLabel, shareCodeNotes, tellOutcome } from './addon-actions.js';
import { useShareNote } from './share-note.js';
import { useBackdropClass } from './addon-details.js';
import { copyPendingText } from '../../kit/dom-kit.js';
import { Dialog, Icon, PickItem, TabRow } from '../../kit/parts.js';
import { h, mountView, useKept, useRecord, useRedraw, useRef, useState } from '../../kit/h.js';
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
  savedCopyFailedText,
  savedLocalText,
  withPackFirst,
  withoutPack,
} from './packs-logic.js';
import { CommunityDirectory, UploadDialog, requestPublish } from './community-directory.js';
import { cardUploadForm, createdUploadForm } from './community-logic.js';

const message = (error) => String(error?.message ?? error);

// ---- create ----
function CreateDialog({ client, installed, has, onSave, onClose, pushEscape }) {
  const [name, setName] = useState(`${client.name} Setup`);
  const [tagline, setTagline] = useState('');
  const [exclusions, setExclusions] = useState({});
  useBackdropClass('cv-create', 'cv-list-dialog cv-create-dialog');
  const rows = createCandidates(installed);
  const list = rows.length
    ? [
        h('p', { key: 'count', class: 'cv-field-label', id: 'cv-create-count', text: `Addons in this pack (${rows.length.toLocaleString()})` }),
        h(
          'ul',
          { key: 'list', class: 'cv-picks cv-pick-scroll' },
          ...rows.map((row) => {
            const key = addonKey(row.provider, row.externalId);
            const box = h('input', {
              type: 'checkbox',
              checked: createTicked(row, exclusions),
              onchange: (event) => {
                const ticked = event.currentTarget.checked;
                setExclusions((before) => ({ ...before, [key]: !ticked }));
              },
            });
            return h(PickItem, { key, id: key, box, name: row.name, installed: false, role: providerLabel(row.provider) });
          }),
        ),
      ]
    : h('p', { class: 'cv-muted', text: `No tracked remote addons installed in ${client.name} yet.` });
  const save = (then) => onSave({ name, tagline, exclusions }, then);
  return h(
    Dialog,
    {
      id: 'cv-create',
      title: 'Create Shareable Pack',
      wide: true,
      onClose,
      pushEscape,
      footer: [
        h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: () => onClose() }),
        h('button', { type: 'button', class: 'cv-button', id: 'cv-save-local', text: 'Save Local', onclick: () => save('local') }),
        has('encodeAddonPack')
          ? h('button', { type: 'button', class: 'cv-button', id: 'cv-save-copy', text: 'Save & Copy Code', onclick: () => save('copy') })
          : null,
        has('publishAddonPackToServer')
          ? h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-save-upload', text: 'Save & Upload to Server', onclick: () => save('upload') })
          : null,
      ],
    },
    h('label', { class: 'cv-field' }, h('span', { class: 'cv-field-label', text: 'Pack Name' }),
      h('input', { type: 'text', class: 'cv-input', id: 'cv-create-name', value: name, oninput: (event) => setName(event.currentTarget.value) })),
    h('label', { class: 'cv-field' }, h('span', { class: 'cv-field-label', text: 'Short Tagline' }),
      h('input', { type: 'text', class: 'cv-input', id: 'cv-create-tagline', placeholder: 'Short tagline (optional)', value: tagline, oninput: (event) => setTagline(event.currentTarget.value) })),
    h('div', { class: 'cv-pick-list' }, list),
  );
}

// ---- import ----
function ImportDialog({ has, onSave, onClose, pushEscape }) {
  const [text, setText] = useState('');
  const share = useShareNote('Save Anyway');
  return h(
    Dialog,
    {
      id: 'cv-import-pack',
      title: 'Import Shared Pack',
      onClose,
      pushEscape,
      footer: [
        h('button', { type: 'button', class: 'cv-button', text: 'Cancel', onclick: () => onClose() }),
        h('button', {
          type: 'button',
          class: 'cv-button cv-primary',
          id: 'cv-import-pack-save',
          text: 'Save to My Packs',
          disabled: !text.trim() || !has('parseAddonPack'),
          onclick: () => onSave(text, share.ask),
        }),
      ],
    },
    h('p', { class: 'cv-muted', text: "Paste a friend's share code to save it as a reusable pack card" }),
    h('textarea', {
      class: 'cv-input cv-code',
      id: 'cv-import-pack-text',
      rows: 4,
      placeholder: 'CV1:...',
      value: text,
      oninput: share.onInput(setText),
    }),
    share.note,
  );
}

// ---- one card ----
function PackCard({ card, installed, exclusions, installing, has, uploadForm, onTick, onUpload, onCode, onDelete, onInstall }) {
  const picks = cardPicks(card, exclusions, installed);
  const button = installButton(picks.length, installing === card.id, Boolean(installing));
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
    h('ul', { class: 'cv-picks' }, ...card.addons.map((addon) => {
      const key = cardKey(card.id, addon.externalId);
      const box = h('input', { type: 'checkbox', checked: cardTicked(card, addon, exclusions, installed), onchange: (event) => onTick(key, event.currentTarget.checked) });
      return h(PickItem, { key, id: key, box, name: addon.name, installed: isAddonInstalled(installed, addon.provider, addon.externalId), role: addon.role });
    })),
    h(
      'div',
      { class: 'cv-pack-footer' },
      uploadForm
        ? h('button', { type: 'button', class: 'cv-button cv-small', 'data-action': 'upload', text: uploadForm.label, title: uploadForm.title, onclick: () => onUpload(uploadForm.form) })
        : null,
      has('encodeAddonPack')
        ? h('button', { type: 'button', class: 'cv-button cv-small', 'data-action': 'code', text: 'Code', onclick: () => onCode(card) })
        : null,
      card.custom
        ? h('button', {
            type: 'button',
            class: 'cv-button cv-small cv-icon-button',
            'data-action': 'delete',
            title: 'Delete pack',
            'aria-label': 'Delete pack',
            onclick: () => onDelete(card),
          }, h(Icon, { name: 'trash' }))
        : null,
      has('installAddon')
        ? h('button', {
            type: 'button',
            class: 'cv-button cv-small cv-primary cv-push-end',
            'data-action': 'install',
            text: button.label,
            disabled: button.disabled,
            onclick: () => onInstall(card),
          })
        : null,
    ),
  );
}

function Packs({ ctx }) {
  const redraw = useRedraw();
  const live = useRef(ctx);
  live.current = ctx;
  const { shell } = ctx;
  const api = () => live.current.api ?? {};
  const has = (name) => typeof api()[name] === 'function';
  const client = () => shell.selectedClient();
  // The ticks, the tab and a pack install in flight outlive a tab switch (useKept), so the
  // screen drawn again never offers to start an install that is running; dialogs do not.
  // A tab named by what opened the screen is shown first.
  const [kept, redrawKept] = useKept(shell, 'packs', () => ({ exclusions: {}, installing: null, source: 'local' }));
  const local = useRecord(() => {
    const tab = ctx.state?.viewOptions?.tab;
    if (tab === 'community' || tab === 'local') kept.source = tab;
    return { dialog: null, uploadForm: null, uploads: 0, refreshes: 0 };
  });
  const fail = (error) => shell.showStatus(message(error), true);
  const now = () => Date.now();
  const pushEscape = ctx.pushEscape;
  const setDialog = (name) => {
    local.dialog = name;
    redraw();
  };

  // ---- uploads ----
  const openUpload = (form) => {
    local.uploads += 1;
    local.uploadForm = { form, key: local.uploads };
    redraw();
  };
  const publish = (form) => requestPublish(live.current, form, openUpload);

  // ---- card actions ----
  // The clipboard is asked within the click, the code following from the command.
  async function copyCardCode(card) {
    shell.beginAction();
    try {
      await copyPendingText(api().encodeAddonPack(cardCodePack(card)));
      shell.showStatus(copiedCardText(card.name));
    } catch (error) {
      fail(error);
    }
  }

  async function deleteCard(card) {
    shell.beginAction();
    try {
      await shell.saveSettings(withoutPack(shell.state.settings, card.id));
      shell.showStatus('Removed custom pack');
    } catch (error) {
      fail(error);
    }
  }

  async function installCard(card, { onlyMissing = false } = {}) {
    const c = client();
    if (!c || kept.installing) return;
    const picks = onlyMissing
      ? card.addons.filter((addon) => !isAddonInstalled(shell.state.installed, addon.provider, addon.externalId))
      : cardPicks(card, kept.exclusions, shell.state.installed);
    if (!picks.length) return;
    shell.beginAction();
    kept.installing = card.id;
    redrawKept();
    shell.showStatus(installingPackText(picks.length, card.name));
    const install = createInstallAction({ api: api(), shell, client: c, setBusy: () => {} });
    try {
      const outcome = await installAll(install, picks);
      await shell.fullRescan();
      tellOutcome(shell, outcome, (count) => installedPackText(count, card.name));
    } finally {
      kept.installing = null;
      redrawKept();
    }
  }

  async function saveCreated({ name, tagline, exclusions }, then) {
    const c = client();
    if (!c) return;
    shell.beginAction();
    const made = createdPack({ name, tagline, client: c, rows: shell.state.installed, exclusions, now: now() });
    if (made.error) {
      shell.showStatus(made.error, true);
      return;
    }
    const saving = shell.saveSettings(withPackFirst(shell.state.settings, made.pack));
    // Save & Copy asks the clipboard now, within the click; the code is made once saved.
    let copying = null;
    if (then === 'copy') {
      const { flavor, name: packName, tagline: packTagline, addons } = made.pack;
      copying = copyPendingText(saving.then(() => api().encodeAddonPack({ version: 1, flavor, name: packName, tagline: packTagline, addons })));
      copying.catch(() => {});
    }
    try {
      await saving;
    } catch (error) {
      fail(error);
      return;
    }
    setDialog(null);
    if (then === 'upload') {
      publish(createdUploadForm(made.pack));
      return;
    }
    if (then !== 'copy') {
      shell.showStatus(savedLocalText(made.pack.name));
      return;
    }
    try {
      await copying;
      shell.showStatus(savedAndCopiedText(made.pack.name));
    } catch (error) {
      // The pack is saved: only the copy failed.
      shell.showStatus(savedCopyFailedText(made.pack.name, message(error)), true);
    }
  }

  // A code of a later format version or of another edition is told inside the dialog first.
  async function saveImported(text, ask = async () => true) {
    shell.beginAction();
    let code;
    try {
      code = await api().parseAddonPack(text);
    } catch (error) {
      fail(error);
      return;
    }
    const made = importedPack(code, now());
    if (made.error) {
      shell.showStatus(made.error, true);
      return;
    }
    const notes = shareCodeNotes(code, client(), { saving: true });
    if (notes.length && !(await ask(notes))) return;
    try {
      await shell.saveSettings(withPackFirst(shell.state.settings, made.pack));
    } catch (error) {
      fail(error);
      return;
    }
    setDialog(null);
    shell.showStatus(importedText(made.pack.name));
  }

  // ---- drawing ----
  const state = shell.state;
  const c = client();
  const installed = state.installed ?? [];
  const hasCommunity = has('searchCommunityPacks');
  const onCommunity = hasCommunity && kept.source === 'community';
  const tag = state.auth?.loggedIn ? state.auth?.user?.battletag || 'Account' : null;
  const setSource = (source) => {
    if (kept.source === source) return;
    kept.source = source;
    redraw();
  };
  const header = h(
    'header',
    { class: 'cv-view-header' },
    h('div', { class: 'cv-view-title' }, h('h1', { text: 'Addons' }), h('p', { class: 'cv-client-line', text: clientLine(c), title: clientLine(c) })),
    h(
      'div',
      { class: 'cv-header-actions' },
      h('button', {
        type: 'button',
        class: 'cv-button',
        id: 'cv-packs-account',
        text: tag ?? 'Battle.net Sign In',
        title: tag ? `Signed in as ${tag}` : 'Sign in with Battle.net to upload and sync packs',
        onclick: () => shell.requestSignIn(null),
      }),
      h('button', { type: 'button', class: 'cv-button', id: 'cv-import-code', text: 'Import Code', hidden: !has('parseAddonPack'), onclick: () => setDialog('import') }),
      h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-create-pack', text: 'Create Pack', onclick: () => c && setDialog('create') }),
    ),
  );

  const cards = c ? packCards(state.settings?.customPacks, c.flavor) : [];
  const battletag = state.auth?.loggedIn ? state.auth?.user?.battletag : null;
  let cardsBody;
  if (!cards.length) {
    const empty = noCardsText(c?.name ?? '');
    cardsBody = h('div', { class: 'cv-empty' }, h('h2', { text: empty.title }), h('p', { class: 'cv-muted', text: empty.text }));
  } else {
    cardsBody = cards.map((card) => {
      const stored = card.custom ? (state.settings?.customPacks ?? []).find((pack) => pack.id === card.id) : null;
      return h(PackCard, {
        key: card.id,
        card,
        installed,
        exclusions: kept.exclusions,
        installing: kept.installing,
        has,
        uploadForm: has('publishAddonPackToServer') ? cardUploadForm(card, stored, battletag, c?.flavor) : null,
        onTick: (key, ticked) => {
          kept.exclusions = { ...kept.exclusions, [key]: !ticked };
          redraw();
        },
        onUpload: publish,
        onCode: copyCardCode,
        onDelete: deleteCard,
        onInstall: (picked) => installCard(picked),
      });
    });
  }

  let dialog = null;
  if (local.dialog === 'create' && c) {
    dialog = h(CreateDialog, { key: c.id, client: c, installed, has, onSave: saveCreated, onClose: () => setDialog(null), pushEscape });
  } else if (local.dialog === 'import') {
    dialog = h(ImportDialog, { has, onSave: saveImported, onClose: () => setDialog(null), pushEscape });
  }
  const upload = local.uploadForm
    ? h(UploadDialog, {
        key: local.uploadForm.key,
        ctx,
        form: local.uploadForm.form,
        onClose: () => {
          local.uploadForm = null;
          redraw();
        },
        onPublished: () => {
          local.refreshes += 1;
          redraw();
        },
      })
    : null;

  return h(
    'section',
    { class: 'cv-view cv-addons cv-packs', 'data-view': 'packs' },
    header,
    h('div', { class: 'cv-tabs-host' }, h(TabRow, { tabs: addonTabs('packs', installed.length), onPick: (id) => shell.openView(id) })),
    h(
      'nav',
      { class: 'cv-subtabs' },
      h('button', { type: 'button', class: `cv-subtab${onCommunity ? '' : ' cv-active'}`, id: 'cv-packs-local', text: 'My & Starter Packs', onclick: () => setSource('local') }),
      h('button', { type: 'button', class: `cv-subtab${onCommunity ? ' cv-active' : ''}`, id: 'cv-packs-community', text: 'Community Directory', hidden: !hasCommunity, onclick: () => setSource('community') }),
      h('span', { class: 'cv-muted', text: 'Build a custom pack from your installed addons and upload it to the server under your Battle.net login', hidden: hasCommunity }),
    ),
    h(
      'div',
      { class: 'cv-view-scroll', id: 'cv-packs-scroll' },
      h('div', { class: 'cv-pack-grid', id: 'cv-pack-cards', hidden: onCommunity }, cardsBody),
      h(CommunityDirectory, {
        ctx,
        shown: onCommunity,
        installSelection: (selection) => installCard(selection, { onlyMissing: true }),
        installing: Boolean(kept.installing),
        onCreatePack: () => c && setDialog('create'),
        refreshes: local.refreshes,
      }),
    ),
    dialog,
    upload,
  );
}

export const mount = mountView(Packs);
