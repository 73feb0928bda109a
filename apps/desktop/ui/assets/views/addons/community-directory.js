// The packs screen's "Community Directory" tab and the upload dialog. Every text that comes
// from the web service (names, taglines, descriptions, tags, BattleTags) is set through
// textContent, never as HTML. The rules are in community-logic.js.
import { countWords } from '../../shared.js';
import { dialog, h, icon } from '../../kit/dom-kit.js';
import { liveTime } from '../../live-time.js';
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

// `getCtx()` answers the current view context; `installSelection(selection)` installs a
// pack's add-ons that are not installed; `isInstalling()` tells whether a pack install runs;
// `onCreatePack()` opens the create dialog.
export function createCommunityDirectory({ getCtx, installSelection, isInstalling, onCreatePack, timers = globalThis }) {
  const shell = () => getCtx().shell;
  const api = () => getCtx().api ?? {};
  const fail = (error) => shell().showStatus(String(error?.message ?? error), true);
  const tab = { packs: [], total: 0, searching: false, query: '', scope: 'client', sort: 'popular', mineOnly: false, busyId: null };
  let shown = false;
  let lastSignature = null;
  let generation = 0;

  async function search() {
    const mine = ++generation;
    tab.searching = true;
    draw();
    try {
      const answer = await api().searchCommunityPacks(communitySearchArgs(tab, shell().selectedClient()));
      if (mine !== generation) return;
      tab.packs = answer?.packs ?? [];
      tab.total = Number(answer?.total ?? 0);
    } catch (error) {
      if (mine === generation) fail(error);
    } finally {
      if (mine === generation) {
        tab.searching = false;
        draw();
      }
    }
  }
  const debounced = createDebouncer(search, undefined, timers);

  // Schedules a search when the tab is shown and something it depends on changed.
  function maybeSearch(force = false) {
    if (!shown) return;
    const signature = searchSignature(tab, shell().selectedClient(), shell().state.auth);
    if (!force && signature === lastSignature) return;
    lastSignature = signature;
    debounced.schedule();
  }

  async function pull(pack, install) {
    tab.busyId = pack.id;
    shell().clearError();
    draw();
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
      draw();
    }
  }

  async function remove(pack) {
    tab.busyId = pack.id;
    shell().clearError();
    draw();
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
      draw();
    }
  }

  // ---- drawing ----
  const queryInput = h('input', { type: 'search', class: 'cv-input', id: 'cv-community-query', placeholder: 'Search community addon packs, BattleTag, or tag...' });
  const clearQuery = h('button', { type: 'button', class: 'cv-clear', id: 'cv-community-clear', text: '✕', title: 'Clear' });
  const scopeSelect = h('select', { class: 'cv-input', id: 'cv-community-scope', title: 'Filter by WoW flavor' });
  const sortSelect = h(
    'select',
    { class: 'cv-input', id: 'cv-community-sort', title: 'Sort community packs' },
    h('option', { value: 'popular', text: 'Most Popular' }),
    h('option', { value: 'recent', text: 'Recently Updated' }),
    h('option', { value: 'name', text: 'Name (A–Z)' }),
  );
  const mineButton = h('button', { type: 'button', class: 'cv-button cv-toggle', id: 'cv-community-mine', text: 'My Uploads' });
  const refreshButton = h('button', { type: 'button', class: 'cv-button cv-icon-button', id: 'cv-community-refresh', title: 'Refresh community directory', 'aria-label': 'Refresh community directory' }, icon('refresh'));
  const listHost = h('div', { class: 'cv-community-list', id: 'cv-community-list' });
  const element = h(
    'div',
    { class: 'cv-community', id: 'cv-community' },
    h('div', { class: 'cv-community-bar' }, h('div', { class: 'cv-search-box cv-filter-box' }, queryInput, clearQuery), scopeSelect, sortSelect, mineButton, refreshButton),
    listHost,
  );

  queryInput.addEventListener('input', () => {
    tab.query = queryInput.value;
    draw();
    maybeSearch();
  });
  clearQuery.addEventListener('click', () => {
    queryInput.value = '';
    tab.query = '';
    draw();
    maybeSearch();
  });
  scopeSelect.addEventListener('change', () => {
    tab.scope = scopeSelect.value;
    maybeSearch();
  });
  sortSelect.addEventListener('change', () => {
    tab.sort = sortSelect.value;
    maybeSearch();
  });
  mineButton.addEventListener('click', () => {
    tab.mineOnly = !tab.mineOnly;
    draw();
    maybeSearch();
  });
  refreshButton.addEventListener('click', () => debounced.now());

  function packCard(pack, nowSeconds) {
    const customPacks = shell().state.settings?.customPacks;
    const busy = tab.busyId === pack.id;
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
      liveTime(h('p', { class: 'cv-pack-meta' }), (nowMs) => cardMetaLine(pack, Math.floor(nowMs / 1000)), nowSeconds * 1000),
      (pack.tags ?? []).length ? h('div', { class: 'cv-pack-tags' }, ...pack.tags.map((tag) => h('span', { class: 'cv-pack-tag', text: `#${tag}` }))) : null,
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
          onclick: () => pull(pack, false),
        }),
        pack.isOwner
          ? h('button', {
              type: 'button',
              class: 'cv-button cv-small cv-icon-button',
              'data-action': 'delete-community',
              title: 'Delete your pack from the community server',
              'aria-label': 'Delete your pack from the community server',
              disabled: busy,
              onclick: () => remove(pack),
            }, icon('trash'))
          : null,
        h('button', {
          type: 'button',
          class: 'cv-button cv-small cv-primary cv-push-end',
          'data-action': 'pull-install',
          text: busy ? 'Pulling...' : 'Pull & Install',
          disabled: busy || isInstalling(),
          onclick: () => pull(pack, true),
        }),
      ),
    );
  }

  function draw() {
    const state = shell().state;
    const client = shell().selectedClient();
    clearQuery.hidden = !tab.query;
    scopeSelect.replaceChildren(
      h('option', { value: 'client', text: `${client?.name ?? ''} Only` }),
      h('option', { value: 'all', text: 'All WoW Flavors' }),
    );
    scopeSelect.value = tab.scope;
    sortSelect.value = tab.sort;
    mineButton.hidden = !state.auth?.loggedIn;
    mineButton.classList.toggle('cv-active', tab.mineOnly);
    refreshButton.disabled = tab.searching;

    if (tab.searching && !tab.packs.length) {
      listHost.replaceChildren(
        h('div', { class: 'cv-empty' }, h('h2', { text: 'Loading community addon packs...' }), h('p', { class: 'cv-muted', text: 'Fetching shared addon loadouts from the Corvanthe community directory.' })),
      );
      return;
    }
    if (!tab.packs.length) {
      const empty = emptyDirectoryText(tab, client?.name ?? '');
      listHost.replaceChildren(
        h(
          'div',
          { class: 'cv-empty' },
          h('h2', { text: empty.title }),
          h('p', { class: 'cv-muted', text: empty.text }),
          h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-community-create', text: 'Create & Upload Pack', onclick: () => onCreatePack() }),
        ),
      );
      return;
    }
    const nowSeconds = Math.floor(Date.now() / 1000);
    listHost.replaceChildren(
      h('p', { class: 'cv-community-summary', id: 'cv-community-summary' }, summaryText(tab.packs.length, tab.total),
        // The server answers one page: say how to reach the packs that are not listed.
        tab.packs.length < tab.total ? ' (refine the search or sort to see others)' : '',
        ' · ', 'Pull a pack to inspect its addons locally, or Pull & Install in one click'),
      h('div', { class: 'cv-pack-grid' }, ...tab.packs.map((pack) => packCard(pack, nowSeconds))),
    );
  }

  return {
    element,
    show() {
      shown = true;
      draw();
      maybeSearch(true);
    },
    hide() {
      shown = false;
      debounced.cancel();
    },
    get shown() {
      return shown;
    },
    update() {
      if (!shown) return;
      draw();
      maybeSearch();
    },
    refresh: () => shown && debounced.now(),
    destroy: () => debounced.cancel(),
  };
}

// The upload dialog. `onPublished()` runs after a successful upload.
export function openUploadDialog({ ctx, form, onPublished }) {
  const { shell } = ctx;
  let publishing = false;
  let shownDialog = null;
  const close = () => shownDialog?.remove();
  shownDialog = dialog({ id: 'cv-upload-pack', title: '', onClose: close, pushEscape: ctx.pushEscape, closeButton: false });
  const subtitle = h('p', { class: 'cv-muted', id: 'cv-upload-subtitle' });
  const input = (id, value, attrs = {}) => {
    const node = h('input', { type: 'text', class: 'cv-input', id, ...attrs });
    node.value = value ?? '';
    return node;
  };
  const name = input('cv-upload-name', form.name, { required: true });
  const tagline = input('cv-upload-tagline', form.tagline, { placeholder: 'e.g. Clean WoW Forever raid & leveling UI essentials' });
  const description = h('textarea', { class: 'cv-input', id: 'cv-upload-description', rows: 3, placeholder: 'Optional notes on included addons, slash commands, or intended role...' });
  description.value = form.description ?? '';
  const version = input('cv-upload-version', form.version, { placeholder: '1.0.0' });
  const tags = input('cv-upload-tags', form.tagsInput, { placeholder: 'raiding, leveling, forever, minimal' });
  const submit = h('button', { type: 'button', class: 'cv-button cv-primary', id: 'cv-upload-submit' });
  const current = () => ({ ...form, name: name.value, tagline: tagline.value, description: description.value, version: version.value, tagsInput: tags.value });
  const refresh = () => {
    const texts = uploadDialogTexts(current(), publishing);
    shownDialog.setTitle(texts.title);
    subtitle.textContent = texts.subtitle;
    submit.textContent = texts.submit;
    submit.disabled = texts.submitDisabled;
  };
  name.addEventListener('input', refresh);
  submit.addEventListener('click', async () => {
    const made = publishArgs(current());
    if (made.error) {
      shell.showStatus(made.error, true);
      return;
    }
    publishing = true;
    shell.clearError();
    refresh();
    try {
      const stored = await ctx.api.publishAddonPackToServer(made.args);
      try {
        await shell.reloadConfig();
      } catch {
        // the copy we have stays
      }
      close();
      shell.showStatus(publishedText(stored));
      onPublished?.();
    } catch (error) {
      shell.showStatus(String(error?.message ?? error), true);
    } finally {
      publishing = false;
      refresh();
    }
  });
  const field = (label, node) => h('label', { class: 'cv-field' }, h('span', { class: 'cv-field-label', text: label }), node);
  shownDialog.body.append(
    subtitle,
    field('Pack Name', name),
    field('Short Tagline', tagline),
    field('Description / Setup Notes (optional)', description),
    field('Version', version),
    field('Tags (comma-separated)', tags),
  );
  shownDialog.footer.append(
    h('button', { type: 'button', class: 'cv-button', id: 'cv-upload-cancel', text: 'Cancel', onclick: close }),
    submit,
  );
  const heading = shownDialog.element.querySelector('h2');
  heading?.after(h('button', { type: 'button', class: 'cv-icon-button cv-dialog-x', id: 'cv-upload-close', title: 'Close', text: '✕', onclick: close }));
  refresh();
  return shownDialog;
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
