// The packs screen's "Community Directory" tab and the upload dialog. Every text that comes
// from the web service (names, taglines, descriptions, tags, BattleTags) is drawn as text,
// never as HTML. The rules are in community-logic.js.
import { countWords } from '../../shared.js';
import { LiveText } from './addon-details.js';
import { Dialog, Icon, ReadFailed } from '../../kit/parts.js';
import { h, useEffect, useLayoutEffect, useRecord, useRedraw, useRef, useState } from '../../kit/h.js';
import {
  SIGN_IN_TO_PUBLISH,
  cardMetaLine,
  communitySearchArgs,
  createDebouncer,
  deletedText,
  emptyDirectoryText,
  heldLocally,
  publishArgs,
  publishedText,
  pulledSelection,
  pulledText,
  searchSignature,
  summaryText,
  uploadDialogTexts,
  withServerIdCleared,
} from './community-logic.js';

function PackCard({ pack, customPacks, busy, installing, onPull, onRemove }) {
  return h(
    'article',
    { class: `cv-card cv-pack-card${pack.isOwner ? ' cv-pack-owned' : ''}`, 'data-community-pack': pack.id },
    h(
      'div',
      { class: 'cv-pack-head' },
      h('h2', { text: pack.name }),
      h('span', { class: 'cv-pill', text: `v${pack.version}` }),
      pack.isOwner ? h('span', { class: 'cv-pack-badge', text: 'Your Pack' }) : null,
    ),
    h('p', { class: 'cv-muted cv-pack-tagline', text: pack.tagline }),
    h('p', { class: 'cv-pack-meta', text: countWords(pack.itemCount) }),
    pack.description ? h('p', { class: 'cv-pack-tagline', text: pack.description }) : null,
    h(LiveText, { tag: 'p', class: 'cv-pack-meta', time: (nowMs) => cardMetaLine(pack, Math.floor(nowMs / 1000)) }),
    (pack.tags ?? []).length ? h('div', { class: 'cv-pack-tags' }, ...pack.tags.map((tag) => h('span', { key: tag, class: 'cv-pack-tag', text: `#${tag}` }))) : null,
    h(
      'div',
      { class: 'cv-pack-footer' },
      h('button', {
        type: 'button',
        class: 'cv-button cv-small',
        'data-action': 'pull',
        text: heldLocally(customPacks, pack.id) ? 'Sync Copy' : 'Pull Pack',
        title: 'Save a copy to My & Starter Packs so you can customize checkboxes',
        disabled: busy,
        onclick: () => onPull(pack, false),
      }),
      pack.isOwner
        ? h('button', {
            type: 'button',
            class: 'cv-button cv-small cv-icon-button',
            'data-action': 'delete-community',
            title: 'Delete your pack from the community server',
            'aria-label': 'Delete your pack from the community server',
            disabled: busy,
            onclick: () => onRemove(pack),
          }, h(Icon, { name: 'trash' }))
        : null,
      h('button', {
        type: 'button',
        class: 'cv-button cv-small cv-primary cv-push-end',
        'data-action': 'pull-install',
        text: busy ? 'Pulling...' : 'Pull & Install',
        disabled: busy || installing,
        onclick: () => onPull(pack, true),
      }),
    ),
  );
}

// The directory. `ctx` the view context; `shown` whether its tab is the one on screen (it
// stays mounted meanwhile, keeping its query and packs); `installSelection(selection)`
// installs a pack's add-ons that are not installed; `installing` whether a pack install
// runs; `onCreatePack()` opens the create dialog; a new `refreshes` count searches again.
export function CommunityDirectory({ ctx, shown, installSelection, installing, onCreatePack, refreshes = 0 }) {
  const redraw = useRedraw();
  const live = useRef(ctx);
  live.current = ctx;
  const shell = () => live.current.shell;
  const api = () => live.current.api ?? {};
  const fail = (error) => shell().showStatus(String(error?.message ?? error), true);
  const tab = useRecord(() => ({
    packs: [], total: 0, searching: false, query: '', scope: 'client', sort: 'popular', mineOnly: false, busyId: null,
    lastSignature: null, generation: 0, debounced: null, wasShown: false, refreshes,
  }));

  async function search() {
    shell().beginAction();
    const mine = ++tab.generation;
    tab.searching = true;
    tab.error = null;
    redraw();
    try {
      const answer = await api().searchCommunityPacks(communitySearchArgs(tab, shell().selectedClient()));
      if (mine !== tab.generation) return;
      tab.packs = answer?.packs ?? [];
      tab.total = Number(answer?.total ?? 0);
    } catch (error) {
      // With no packs to show the failure takes the list's place; with packs, a toast.
      if (mine === tab.generation) {
        if (tab.packs.length) fail(error);
        else tab.error = error;
      }
    } finally {
      if (mine === tab.generation) {
        tab.searching = false;
        redraw();
      }
    }
  }
  if (!tab.debounced) tab.debounced = createDebouncer(() => search());
  const debounced = tab.debounced;
  useEffect(() => () => {
    debounced.cancel();
    tab.generation += 1;
  }, []);

  // A search when the tab comes into view, when something it depends on changed, and when
  // the screen asks for one (after an upload).
  useEffect(() => {
    if (!shown) {
      if (tab.wasShown) debounced.cancel();
      tab.wasShown = false;
      return;
    }
    const signature = searchSignature(tab, shell().selectedClient(), shell().state.auth);
    const asked = refreshes !== tab.refreshes;
    tab.refreshes = refreshes;
    if (asked) {
      tab.lastSignature = signature;
      debounced.now();
    } else if (!tab.wasShown || signature !== tab.lastSignature) {
      tab.lastSignature = signature;
      debounced.schedule();
    }
    tab.wasShown = true;
  });

  async function pull(pack, install) {
    tab.busyId = pack.id;
    shell().beginAction();
    redraw();
    try {
      const pulled = await api().pullCommunityAddonPack(pack.id);
      try {
        await shell().reloadConfig();
      } catch {
        // the copy we have stays
      }
      pack.downloads = Number(pack.downloads ?? 0) + 1;
      if (install && shell().selectedClient()) {
        await installSelection(pulledSelection(pulled));
      } else {
        shell().showStatus(pulledText(pulled?.name ?? pack.name));
      }
    } catch (error) {
      fail(error);
    } finally {
      tab.busyId = null;
      redraw();
    }
  }

  async function remove(pack) {
    tab.busyId = pack.id;
    shell().beginAction();
    redraw();
    try {
      await api().deleteCommunityPack(pack.id);
      tab.packs = tab.packs.filter((p) => p.id !== pack.id);
      tab.total = Math.max(0, tab.total - 1);
      const settings = shell().state.settings;
      if (settings) await shell().saveSettings(withServerIdCleared(settings, pack.id));
      shell().showStatus(deletedText(pack.name));
    } catch (error) {
      fail(error);
    } finally {
      tab.busyId = null;
      redraw();
    }
  }

  const state = ctx.shell.state;
  const client = ctx.shell.selectedClient();
  let list;
  if (tab.searching && !tab.packs.length) {
    list = h('div', { class: 'cv-empty' }, h('h2', { text: 'Loading community addon packs...' }), h('p', { class: 'cv-muted', text: 'Fetching shared addon loadouts from the Corvanthe community directory.' }));
  } else if (!tab.packs.length && tab.error) {
    list = h(ReadFailed, { id: 'cv-community-failed', what: 'community addon packs', service: 'the Corvanthe community directory', error: tab.error, onRetry: () => search() });
  } else if (!tab.packs.length) {
    const empty = emptyDirectoryText(tab, client?.name ?? '');
    list = h(
      'div',
      { class: 'cv-empty' },
      h('h2', { text: empty.title }),
      h('p', { class: 'cv-muted', text: empty.text }),
      h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-community-create', text: 'Create & Upload Pack', onclick: () => onCreatePack() }),
    );
  } else {
    const customPacks = state.settings?.customPacks;
    list = [
      h('p', { key: 'summary', class: 'cv-community-summary', id: 'cv-community-summary' }, summaryText(tab.packs.length, tab.total),
        // The server answers one page: say how to reach the packs that are not listed.
        tab.packs.length < tab.total ? ' (refine the search or sort to see others)' : '',
        ' · ', 'Pull a pack to inspect its addons locally, or Pull & Install in one click'),
      h('div', { key: 'grid', class: 'cv-pack-grid' }, ...tab.packs.map((pack) =>
        h(PackCard, { key: pack.id, pack, customPacks, busy: tab.busyId === pack.id, installing, onPull: pull, onRemove: remove }))),
    ];
  }
  const changed = (apply) => (event) => {
    apply(event.currentTarget);
    redraw();
  };
  return h(
    'div',
    { class: 'cv-community', id: 'cv-community', hidden: !shown },
    h(
      'div',
      { class: 'cv-community-bar' },
      h(
        'div',
        { class: 'cv-search-box cv-filter-box' },
        h('input', {
          type: 'search',
          class: 'cv-input',
          id: 'cv-community-query',
          placeholder: 'Search community addon packs, BattleTag, or tag...',
          value: tab.query,
          oninput: changed((input) => { tab.query = input.value; }),
        }),
        h('button', { type: 'button', class: 'cv-clear', id: 'cv-community-clear', text: '✕', title: 'Clear', hidden: !tab.query, onclick: () => { tab.query = ''; redraw(); } }),
      ),
      h('select', { class: 'cv-input', id: 'cv-community-scope', title: 'Filter by WoW flavor', value: tab.scope, onchange: changed((select) => { tab.scope = select.value; }) },
        h('option', { value: 'client', text: `${client?.name ?? ''} Only` }),
        h('option', { value: 'all', text: 'All WoW Flavors' })),
      h('select', { class: 'cv-input', id: 'cv-community-sort', title: 'Sort community packs', value: tab.sort, onchange: changed((select) => { tab.sort = select.value; }) },
        h('option', { value: 'popular', text: 'Most Popular' }),
        h('option', { value: 'recent', text: 'Recently Updated' }),
        h('option', { value: 'name', text: 'Name (A–Z)' })),
      h('button', {
        type: 'button',
        class: `cv-button cv-toggle${tab.mineOnly ? ' cv-active' : ''}`,
        id: 'cv-community-mine',
        text: 'My Uploads',
        hidden: !state.auth?.loggedIn,
        onclick: () => { tab.mineOnly = !tab.mineOnly; redraw(); },
      }),
      h('button', {
        type: 'button',
        class: 'cv-button cv-icon-button',
        id: 'cv-community-refresh',
        title: 'Refresh community directory',
        'aria-label': 'Refresh community directory',
        disabled: tab.searching,
        onclick: () => debounced.now(),
      }, h(Icon, { name: 'refresh' })),
    ),
    h('div', { class: 'cv-community-list', id: 'cv-community-list' }, list),
  );
}

// The upload dialog for `form`. `onClose()` takes it away; `onPublished()` runs after a
// successful upload (the dialog is closed by then).
export function UploadDialog({ ctx, form, onClose, onPublished }) {
  const { shell } = ctx;
  // The fields keep their own values (each the same element across redraws); the name is
  // followed for the title and the submit button.
  const nodes = { name: useRef(null), tagline: useRef(null), description: useRef(null), version: useRef(null), tagsInput: useRef(null) };
  const [name, setName] = useState(form.name ?? '');
  const [publishing, setPublishing] = useState(false);
  const open = useRef(true);
  useLayoutEffect(() => {
    for (const key of Object.keys(nodes)) if (nodes[key].current) nodes[key].current.value = form[key] ?? '';
    return () => { open.current = false; };
  }, []);
  const current = () => {
    const values = {};
    for (const key of Object.keys(nodes)) values[key] = nodes[key].current?.value ?? form[key] ?? '';
    return { ...form, ...values };
  };
  const texts = uploadDialogTexts({ ...form, name }, publishing);
  const submit = async () => {
    shell.beginAction();
    const made = publishArgs(current());
    if (made.error) {
      shell.showStatus(made.error, true);
      return;
    }
    setPublishing(true);
    try {
      const stored = await ctx.api.publishAddonPackToServer(made.args);
      try {
        await shell.reloadConfig();
      } catch {
        // the copy we have stays
      }
      onClose();
      shell.showStatus(publishedText(stored));
      onPublished?.();
    } catch (error) {
      shell.showStatus(String(error?.message ?? error), true);
    } finally {
      if (open.current) setPublishing(false);
    }
  };
  const input = (id, key, attributes = {}) => h('input', { type: 'text', class: 'cv-input', id, ref: nodes[key], ...attributes });
  const field = (label, node) => h('label', { class: 'cv-field' }, h('span', { class: 'cv-field-label', text: label }), node);
  return h(
    Dialog,
    {
      id: 'cv-upload-pack',
      title: texts.title,
      onClose,
      pushEscape: ctx.pushEscape,
      closeButton: false,
      footer: [
        h('button', { type: 'button', class: 'cv-button', id: 'cv-upload-cancel', text: 'Cancel', onclick: () => onClose() }),
        h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-upload-submit', text: texts.submit, disabled: texts.submitDisabled, onclick: submit }),
      ],
    },
    // Placed against the dialog's box (it is positioned), beside the title.
    h('button', { type: 'button', class: 'cv-icon-button cv-dialog-x', id: 'cv-upload-close', title: 'Close', text: '✕', onclick: () => onClose() }),
    h('p', { class: 'cv-muted', id: 'cv-upload-subtitle', text: texts.subtitle }),
    field('Pack Name', input('cv-upload-name', 'name', { required: true, oninput: (event) => setName(event.currentTarget.value) })),
    field('Short Tagline', input('cv-upload-tagline', 'tagline', { placeholder: 'e.g. Clean WoW Forever raid & leveling UI essentials' })),
    field('Description / Setup Notes (optional)', h('textarea', { class: 'cv-input', id: 'cv-upload-description', ref: nodes.description, rows: 3, placeholder: 'Optional notes on included addons, slash commands, or intended role...' })),
    field('Version', input('cv-upload-version', 'version', { placeholder: '1.0.0' })),
    field('Tags (comma-separated)', input('cv-upload-tags', 'tagsInput', { placeholder: 'raiding, leveling, forever, minimal' })),
  );
}

// The upload guard: signed in, the dialog opens; otherwise the sign-in comes first.
export function requestPublish(ctx, form, open) {
  if (ctx.shell.state.auth?.loggedIn) {
    open(form);
    return;
  }
  ctx.shell.showStatus(SIGN_IN_TO_PUBLISH);
  ctx.shell.requestSignIn(() => open(form));
}
