// The leveling-packs dialog of the guide screen: the local packs (template, file import,
// paste box, cards with activate, export, share code, upload and delete), the upload form and
// the community directory of leveling packs. The rules are in guide-packs-logic.js; every
// text from a pack or the web service goes in as text.
import { humanizeError } from '../../bridge.js';
import { copyPendingText } from '../../kit/dom-kit.js';
import { el } from '../../kit/el.js';
import { Fragment, h, render } from '../../kit/h.js';
import { ConfirmDialog, Dialog, TabRow } from '../../kit/parts.js';
import { createDebouncer, SEARCH_DEBOUNCE_MS } from '../addons/community-logic.js';
import { countText } from './guide-logic.js';
import * as L from './guide-packs-logic.js';

// Saves `text` as the file `name` in the user's Downloads folder (the shell takes the page's
// own blob: downloads).
export function saveDownload(name, text) {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const link = el('a', { href: url, download: name, class: 'cv-offscreen' });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// The dialog's state lives with the view, so it survives closing and reopening.
export function packsDialogState() {
  return {
    tab: 'local',
    pasteOpen: false,
    pasteText: '',
    filters: { query: '', faction: 'all', scope: 'client', sort: 'popular', mineOnly: false },
    busy: '',
    community: null,
    searching: false,
    signature: null,
    upload: null,
    uploading: false,
    // Failures shown inside the dialog they belong to: the paste box's, the dialog's own and
    // the upload form's.
    pasteError: '',
    error: '',
    uploadError: '',
    confirm: null,
  };
}

// deps: { api, client(), auth(), packList(), fullReload(), reloadPacks(), toast(text, isError),
// begin() (the shell's start of an action: clears the toast's error), requestLogin(action),
// pushEscape }
export function openPacksDialog(st, deps) {
  const { api } = deps;
  const toast = deps.toast;
  const begin = deps.begin;
  // The dialog's own failures show inside it, never as a toast behind its backdrop.
  const fail = (error) => {
    st.error = humanizeError(error);
    draw();
  };
  let shown = null;
  const search = createDebouncer(() => runSearch(), SEARCH_DEBOUNCE_MS);

  const button = (text, onclick, { primary = false, danger = false, disabled = false, title, action } = {}) =>
    h('button', { type: 'button', class: `cv-button${primary ? ' cv-primary' : ''}${danger ? ' cv-danger' : ''}`, text, title, disabled, 'data-action': action, onclick });

  async function runSearch() {
    st.searching = true;
    draw();
    try {
      st.community = await api.searchCommunityPacks(L.communityArgs(st.filters, deps.client()));
    } catch (error) {
      fail(error);
    } finally {
      st.searching = false;
      draw();
    }
  }

  function maybeSearch() {
    if (st.tab !== 'community') return;
    const signature = L.communitySignature(st.filters, deps.client(), deps.auth());
    if (signature === st.signature) return;
    st.signature = signature;
    search.schedule();
  }

  function confirm(text, confirmLabel) {
    return new Promise((resolve) => {
      st.confirm = { text, confirmLabel, answer: (yes) => {
        st.confirm = null;
        draw();
        resolve(yes);
      } };
      draw();
    });
  }

  async function busyRun(marker, work, { onError = fail } = {}) {
    begin();
    st.busy = marker;
    st.error = '';
    draw();
    try {
      await work();
    } catch (error) {
      onError(error);
    } finally {
      st.busy = '';
      draw();
    }
  }

  async function importText(text, activate) {
    if (!String(text ?? '').trim() || st.busy === 'import') return;
    st.pasteError = '';
    await busyRun('import', async () => {
      const summary = await api.importLevelingPackInput(deps.client(), text, activate);
      st.pasteOpen = false;
      st.pasteText = '';
      await deps.fullReload().catch(fail);
      toast(L.importedText(summary, activate));
    }, {
      // A bad paste or file is the paste box's failure: shown under it.
      onError: (error) => {
        st.pasteOpen = true;
        st.pasteError = humanizeError(error);
      },
    });
  }

  function pickFile() {
    const input = el('input', { type: 'file', accept: '.json,application/json', class: 'cv-offscreen' });
    input.addEventListener('change', async () => {
      const file = input.files?.[0];
      input.remove();
      if (file) await importText(await file.text(), true);
    });
    document.body.append(input);
    input.click();
  }

  function openUpload(pack) {
    begin();
    const open = () => {
      st.upload = L.uploadForm(pack, deps.client(), deps.auth());
      st.uploadError = '';
      draw();
    };
    if (!deps.auth()?.loggedIn) {
      toast(L.SIGN_IN_TO_UPLOAD);
      deps.requestLogin(open);
      return;
    }
    open();
  }

  function closeUpload() {
    st.upload = null;
    st.uploadError = '';
    draw();
  }

  async function submitUpload() {
    const args = L.publishArgs(st.upload ?? {});
    if (!args || st.uploading) return;
    begin();
    st.uploading = true;
    st.uploadError = '';
    draw();
    try {
      const result = await api.publishLevelingPackToServer(args);
      await deps.reloadPacks().catch(() => {});
      closeUpload();
      toast(L.publishedText(result ?? args));
      if (st.tab === 'community') search.now();
    } catch (error) {
      st.uploadError = humanizeError(error);
    } finally {
      st.uploading = false;
      draw();
    }
  }

  function uploadDialog() {
    const form = st.upload;
    if (!form) return null;
    const blank = () => st.uploading || !String(form.name ?? '').trim();
    const field = (label, key, tag, attributes, ...children) => h('label', { class: 'cv-field' }, h('span', { text: label }),
      h(tag, {
        ...attributes,
        value: form[key] ?? '',
        oninput: (event) => {
          form[key] = event.currentTarget.value;
          draw();
        },
      }, ...children));
    const options = (list) => list.map(([value, label]) => h('option', { value, text: label }));
    return h(Dialog, {
      id: 'cv-leveling-upload',
      title: form.update ? 'Update Leveling Pack on Server' : 'Upload Leveling Pack to Server',
      onClose: closeUpload,
      pushEscape: deps.pushEscape,
      error: st.uploadError,
      footer: [
        button('Cancel', closeUpload),
        button(st.uploading ? 'Uploading...' : form.update ? 'Push Pack Update' : 'Upload Leveling Pack', submitUpload, {
          primary: true, disabled: blank(), action: 'upload-submit',
        }),
      ],
    },
    h('p', { class: 'cv-muted', text: 'Your BattleTag is never shown publicly on uploaded packs' }),
    field('Pack Name', 'name', 'input', { type: 'text', required: true, 'data-field': 'name' }),
    field('Tagline', 'tagline', 'input', { type: 'text' }),
    field('Description / Route Notes (optional)', 'description', 'textarea', { rows: 3 }),
    field('Faction', 'faction', 'select', {}, ...options(L.FACTIONS)),
    field('WoW Flavor', 'flavor', 'select', {}, ...options(L.FLAVORS)),
    field('Version', 'version', 'input', { type: 'text' }),
    field('Tags (comma-separated)', 'tags', 'input', { type: 'text' }));
  }

  function packCard(pack, list) {
    const active = pack.id === list?.activePackId || (!list?.activePackId && pack.isActive);
    const b = st.busy;
    const pill = (text, kind = '') => h('span', { class: `cv-pill${kind ? ` cv-pill-${kind}` : ''}`, text });
    const canUpdate = L.canUpdateOnServer(pack, deps.auth());
    return h(
      'div',
      { key: pack.id, class: `cv-card cv-guide-pack${active ? ' cv-active' : ''}`, 'data-pack': pack.id },
      h('div', { class: 'cv-card-head' },
        h('h3', { text: pack.name }),
        pill(`v${pack.version}`),
        active ? pill('● Active & Synced', 'ok') : null,
        pack.isBuiltin ? pill('Official Built-in') : null,
        pack.serverId ? pill('Server Linked') : null,
        pack.faction ? pill(pack.faction) : null,
        h('span', { class: 'cv-muted', text: `${countText(pack.stepCount)} steps · ${countText(pack.chapterCount)} ch` })),
      pack.tagline ? h('p', { class: 'cv-guide-tagline', text: pack.tagline }) : null,
      pack.description ? h('p', { class: 'cv-muted', text: pack.description }) : null,
      h('div', { class: 'cv-guide-tags' },
        pack.isBuiltin && pack.author ? h('span', { class: 'cv-muted', text: `by ${pack.author}` }) : null,
        pack.flavor ? pill(pack.flavor) : null,
        ...(pack.tags ?? []).map((tag) => h('span', { class: 'cv-tag', text: `#${tag}` }))),
      h('div', { class: 'cv-card-actions' },
        active
          ? button('Active', null, { disabled: true })
          : button(b === `activate:${pack.id}` ? 'Activating...' : 'Activate', () => busyRun(`activate:${pack.id}`, async () => {
            await api.activateLevelingPack(deps.client(), pack.id);
            await deps.fullReload().catch(fail);
            toast(L.activatedText(pack));
          }), { primary: true, disabled: Boolean(b), action: 'activate' }),
        button('Export JSON', () => busyRun(`export:${pack.id}`, async () => {
          const text = await api.exportLevelingPackJson(pack.id);
          saveDownload(L.packFileName(pack), text);
          toast(L.exportedText(pack));
        }), { disabled: Boolean(b), action: 'export' }),
        button('Share Code', async () => {
          begin();
          try {
            await copyPendingText(api.encodeLevelingPackShareCode(pack.id));
            toast(L.sharedText(pack));
          } catch (error) {
            fail(error);
          }
        }, { action: 'share' }),
        button(canUpdate ? 'Update Server' : 'Upload', () => openUpload(pack), { action: 'upload' }),
        pack.isBuiltin ? null : button('Delete', async () => {
          if (!(await confirm(`Delete local leveling pack "${pack.name}"?`, 'Delete'))) return;
          await busyRun(`delete:${pack.id}`, async () => {
            await api.deleteLocalLevelingPack(deps.client(), pack.id);
            await deps.fullReload().catch(fail);
            toast(L.deletedLocalText(pack));
          });
        }, { danger: true, disabled: Boolean(b), action: 'delete' }),
      ),
    );
  }

  function localTab() {
    const list = deps.packList();
    const importing = st.busy === 'import';
    const out = [
      h('div', { class: 'cv-guide-row' },
        button('JSON Template', () => {
          begin();
          saveDownload(L.TEMPLATE_FILE, JSON.stringify(L.templatePack(deps.client()), null, 2));
          toast(L.TEMPLATE_TEXT);
        }, { action: 'template' }),
        button('Import .json File', pickFile, { disabled: importing, action: 'import-file' }),
        button('Paste JSON / Code', () => {
          st.pasteOpen = !st.pasteOpen;
          draw();
        }, { action: 'paste' })),
    ];
    if (st.pasteOpen) {
      const blank = !st.pasteText.trim() || importing;
      const area = h('textarea', {
        rows: 4, class: 'cv-guide-paste', 'data-field': 'paste', value: st.pasteText,
        placeholder: '{\n  "format": "corvanthe-leveling-pack",\n  ...\n}\nJSON or CVG1:... share code here...',
        'aria-invalid': st.pasteError ? 'true' : undefined,
        oninput: (event) => {
          st.pasteText = event.currentTarget.value;
          draw();
        },
      });
      out.push(h('div', { class: 'cv-guide-pastebox' },
        h('label', {}, 'Paste a Leveling Pack JSON document or an ', h('code', { text: 'CVG1:...' }), ' share code:'),
        area,
        st.pasteError ? h('p', { class: 'cv-error cv-guide-paste-error', role: 'alert', text: st.pasteError }) : null,
        h('div', { class: 'cv-card-actions' }, button('Cancel', () => {
          st.pasteOpen = false;
          st.pasteError = '';
          draw();
        }),
        button('Save to Library', () => importText(st.pasteText, false), { disabled: blank, action: 'save-library' }),
        button(importing ? 'Importing...' : 'Import & Activate', () => importText(st.pasteText, true), { primary: true, disabled: blank, action: 'import-activate' }))));
    }
    out.push(h('div', { class: 'cv-guide-packlist' }, ...(list?.packs ?? []).map((pack) => packCard(pack, list))));
    return out;
  }

  function communityTab() {
    const f = st.filters;
    const auth = deps.auth();
    const client = deps.client();
    const query = h('input', {
      type: 'search', placeholder: 'Search leveling packs, BattleTag, faction, or tag...', 'data-field': 'community-query', value: f.query,
      oninput: (event) => {
        f.query = event.currentTarget.value;
        maybeSearch();
      },
    });
    const select = (key, options) => h('select', {
      'data-field': `community-${key}`, value: f[key],
      onchange: (event) => {
        f[key] = event.currentTarget.value;
        maybeSearch();
        draw();
      },
    }, ...options.map(([value, label]) => h('option', { value, text: label })));
    const filters = h('div', { class: 'cv-guide-row' },
      query,
      button('✕', () => {
        f.query = '';
        maybeSearch();
        draw();
      }, { title: 'Clear search' }),
      select('faction', [['all', 'All Factions'], ['horde', 'Horde'], ['alliance', 'Alliance']]),
      select('scope', [['client', client?.name ?? 'This client'], ['all', 'All Flavors']]),
      select('sort', [['popular', 'Most Popular'], ['recent', 'Recently Updated'], ['name', 'Name (A–Z)']]),
      auth?.loggedIn ? button('My Uploads', () => {
        f.mineOnly = !f.mineOnly;
        maybeSearch();
        draw();
      }, { primary: f.mineOnly }) : null,
      button('Refresh', () => search.now(), { disabled: st.searching, action: 'community-refresh' }));
    const result = st.community;
    const packs = result?.packs ?? [];
    let body;
    if (!packs.length && st.searching) {
      body = h('div', { class: 'cv-empty' }, h('h3', { text: 'Loading community leveling packs...' }), h('p', { text: 'Searching routes uploaded to the Corvanthe community server.' }));
    } else if (!packs.length) {
      body = h('div', { class: 'cv-empty' },
        h('h3', { text: 'No community leveling packs found' }),
        h('p', { text: L.emptyCommunityText(f) }),
        button('Open My Packs & JSON Builder', () => {
          st.tab = 'local';
          draw();
        }));
    } else {
      body = h('div', {},
        h('p', { class: 'cv-muted' }, `${L.communitySummary(packs.length, result.total ?? packs.length)} — `, h('b', { text: 'Pull & Activate' }), ' compiles the pack into CorvantheCompanion (/reload in WoW).'),
        ...packs.map(communityCard));
    }
    return [filters, body];
  }

  function communityCard(pack) {
    const pulling = st.busy === `pull:${pack.id}`;
    const pill = (text, kind = '') => h('span', { class: `cv-pill${kind ? ` cv-pill-${kind}` : ''}`, text });
    const pull = (activate) => busyRun(`pull:${pack.id}`, async () => {
      const pulled = await api.pullCommunityLevelingPack(deps.client(), pack.id, activate);
      await deps.fullReload().catch(fail);
      st.community = L.withDownloadCounted(st.community, pack.id);
      toast(L.pulledText(pulled?.name ?? pack.name, activate));
    });
    return h('div', { key: pack.id, class: 'cv-card cv-guide-pack', 'data-community-pack': pack.id },
      h('div', { class: 'cv-card-head' },
        h('h3', { text: pack.name }), pill(`v${pack.version}`),
        pack.isOwner ? pill('Your Upload', 'ok') : null,
        pack.faction ? pill(pack.faction) : null,
        pack.flavor ? pill(pack.flavor) : null,
        h('span', { class: 'cv-muted', text: `${countText(pack.itemCount)} steps` })),
      pack.tagline ? h('p', { class: 'cv-guide-tagline', text: pack.tagline }) : null,
      pack.description ? h('p', { class: 'cv-muted', text: pack.description }) : null,
      h('div', { class: 'cv-guide-tags' },
        h('span', { class: 'cv-muted', text: `v${pack.version}` }),
        h('span', { class: 'cv-muted', text: `↓ ${countText(pack.downloads)} downloads` }),
        ...(pack.tags ?? []).map((tag) => h('span', { class: 'cv-tag', text: `#${tag}` }))),
      h('div', { class: 'cv-card-actions' },
        button(pulling ? 'Pulling...' : 'Pull & Activate', () => pull(true), { primary: true, disabled: pulling, action: 'pull-activate' }),
        button('Pull to Library', () => pull(false), { disabled: pulling, action: 'pull' }),
        pack.isOwner ? button('Delete', async () => {
          if (!(await confirm(`Delete "${pack.name}" from the community server? Existing local copies will stay intact.`, 'Delete'))) return;
          await busyRun(`del-srv:${pack.id}`, async () => {
            await api.deleteCommunityPack(pack.id);
            st.community = L.withoutCommunityPack(st.community, pack.id);
            await deps.reloadPacks().catch(() => {});
            toast(L.deletedServerText(pack.name));
          });
        }, { danger: true, action: 'delete-server' }) : null));
  }

  function close() {
    search.cancel();
    st.upload = null;
    st.confirm = null;
    if (shown) render(null, shown);
    shown?.remove();
    shown = null;
  }

  // The dialog (with its upload form and confirmation) drawn in place into a layer of its own.
  function draw() {
    if (!shown) return;
    const auth = deps.auth();
    const signIn = auth?.loggedIn
      ? button(auth.user?.battletag ?? 'Signed in', () => deps.requestLogin(null), { title: `Signed in as ${auth.user?.battletag ?? ''}` })
      : button('Battle.net Sign In', () => deps.requestLogin(null), { title: 'Sign in with Blizzard Battle.net' });
    render(h(Fragment, {},
      h(Dialog, {
        id: 'cv-leveling-packs',
        title: 'Leveling Packs — JSON Builder & Community Directory',
        wide: true,
        onClose: close,
        pushEscape: deps.pushEscape,
        error: st.error,
        footer: [
          h('p', { class: 'cv-muted', text: 'Per-character quest progress is saved separately for each leveling pack so you can switch freely without losing progress.' }),
          button('Close', close, { action: 'close-packs' }),
        ],
      },
      h('div', { class: 'cv-guide-row' },
        h('p', { class: 'cv-muted', text: 'Build or customise leveling packs as JSON, sync them into CorvantheCompanion in-game, and publish or pull community routes under your Battle.net login.' }),
        signIn),
      h(TabRow, {
        tabs: [
          { id: 'local', label: L.localTabLabel(deps.packList()), active: st.tab === 'local' },
          { id: 'community', label: 'Community Directory', active: st.tab === 'community' },
        ],
        onPick: (tab) => {
          st.tab = tab;
          st.error = '';
          draw();
          maybeSearch();
        },
      }),
      ...(st.tab === 'local' ? localTab() : communityTab())),
      uploadDialog(),
      st.confirm ? h(ConfirmDialog, { text: st.confirm.text, confirmLabel: st.confirm.confirmLabel, onAnswer: st.confirm.answer, pushEscape: deps.pushEscape }) : null,
    ), shown);
  }

  shown = el('div', { class: 'cv-guide-packs-layer' });
  document.body.append(shown);
  st.signature = null;
  st.error = '';
  draw();
  maybeSearch();
  return {
    redraw: () => {
      draw();
      maybeSearch();
    },
    close,
    get open() {
      return shown !== null;
    },
  };
}
