// The Community Directory tab and the upload dialog as plain functions: the search's
// arguments and its 180 ms debounce, the summary and card texts, ages, the upload forms of
// the cards and of the create dialog, the publish arguments, and what a pull hands to the
// pack install. The DOM side is in packs.js.
import { countWords, daysAgoText } from '../../shared.js';
import { providerLabel } from './addon-actions.js';

export const SEARCH_DEBOUNCE_MS = 180;
export const NAME_REQUIRED = 'Pack name is required.';
export const SIGN_IN_TO_PUBLISH = 'Sign in with Battle.net to publish packs under your BattleTag';

// Runs `fn` `delay` ms after the last `schedule()`; `now()` runs it at once.
export function createDebouncer(fn, delay = SEARCH_DEBOUNCE_MS, timers = globalThis) {
  let timer = null;
  const clear = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };
  return {
    schedule() {
      clear();
      timer = timers.setTimeout(() => {
        timer = null;
        fn();
      }, delay);
    },
    now() {
      clear();
      return fn();
    },
    cancel: clear,
    get pending() {
      return timer !== null;
    },
  };
}

// The arguments of "search_community_packs" for the tab's state.
export function communitySearchArgs({ query, scope, sort, mineOnly }, client) {
  return {
    kind: 'addon',
    flavor: scope === 'client' ? client?.flavor ?? null : null,
    faction: null,
    query: String(query ?? '').trim(),
    sort: sort || 'popular',
    mineOnly: Boolean(mineOnly),
  };
}

// What changes a search: the tab's filters, the client's flavour and the signed-in state.
export function searchSignature({ query, scope, sort, mineOnly }, client, auth) {
  return JSON.stringify([query ?? '', scope, sort, Boolean(mineOnly), client?.flavor ?? null, Boolean(auth?.loggedIn)]);
}

// "raiding, , leveling ," -> ["raiding", "leveling"]
export function splitTags(text) {
  return String(text ?? '')
    .split(',')
    .map((tag) => tag.trim())
    .filter(Boolean);
}

export function defaultTagline(count, flavor) {
  return `${countWords(count)} for ${flavor}`;
}

// Age of `updatedAt` (Unix seconds) in whole days.
export function ageText(updatedAt, nowSeconds) {
  return daysAgoText(Math.floor((Number(nowSeconds) - Number(updatedAt)) / 86400));
}

export function summaryText(shown, total) {
  return `Showing ${Number(shown).toLocaleString()} of ${Number(total).toLocaleString()} community addon pack${total === 1 ? '' : 's'}`;
}

// The line under a card's description.
export function cardMetaLine(pack, nowSeconds) {
  let line = `v${pack.version} • ${pack.flavor} • ↓ ${Number(pack.downloads ?? 0).toLocaleString()}`;
  if (Number(pack.updatedAt) > 0) line += ` • ${ageText(pack.updatedAt, nowSeconds)}`;
  return line;
}

export function emptyDirectoryText({ query, mineOnly }, clientName) {
  const filtered = Boolean(String(query ?? '').trim()) || Boolean(mineOnly);
  return {
    title: 'No community addon packs found',
    text: filtered
      ? 'No packs matched your current search filters. Try clearing your query or switching to All WoW Flavors.'
      : `Be the first to publish an addon pack for ${clientName}! Click Create Pack above to build and upload one under your BattleTag.`,
  };
}

// Whether a local pack already carries this directory entry.
export function heldLocally(customPacks, serverId) {
  return (customPacks ?? []).some((pack) => pack?.serverId && pack.serverId === serverId);
}

const entries = (addons) => (addons ?? []).map((a) => ({ provider: a.provider, externalId: a.externalId, name: a.name }));

// The upload form of a "My & Starter Packs" card (`stored` is its custom pack, if any).
export function cardUploadForm(card, stored, battletag, flavor) {
  const updates = Boolean(stored?.serverId) && (!stored.author || stored.author === battletag);
  const tags = stored?.tags ?? [];
  return {
    form: {
      localPackId: card.custom ? card.id : null,
      serverPackId: updates ? stored.serverId : null,
      name: card.name,
      tagline: card.tagline ?? '',
      description: '',
      flavor,
      version: stored?.version || '1.0.0',
      tagsInput: tags.length ? tags.join(', ') : flavor,
      addons: entries(card.addons),
    },
    label: updates ? 'Update' : 'Upload',
    title: updates
      ? 'Push an updated version of this pack to the community server'
      : 'Upload this addon pack to the community server under your BattleTag',
  };
}

// The form that "Save & Upload to Server" of the create dialog opens.
export function createdUploadForm(pack) {
  return {
    localPackId: pack.id,
    serverPackId: null,
    name: pack.name,
    tagline: pack.tagline ?? '',
    description: '',
    flavor: pack.flavor,
    version: '1.0.0',
    tagsInput: pack.flavor,
    addons: entries(pack.addons),
  };
}

// The arguments of "publish_addon_pack_to_server", or { error } for a blank name.
export function publishArgs(form) {
  const name = String(form.name ?? '').trim();
  if (!name) return { error: NAME_REQUIRED };
  const addons = entries(form.addons);
  return {
    args: {
      localPackId: form.localPackId ?? null,
      serverPackId: form.serverPackId ?? null,
      name,
      tagline: String(form.tagline ?? '').trim() || defaultTagline(addons.length, form.flavor),
      description: String(form.description ?? '').trim(),
      flavor: form.flavor,
      version: String(form.version ?? '').trim() || '1.0.0',
      tags: splitTags(form.tagsInput),
      addons,
    },
  };
}

export function uploadDialogTexts(form, publishing) {
  const updating = Boolean(form.serverPackId);
  return {
    title: updating ? 'Update Addon Pack on Server' : 'Upload Addon Pack to Server',
    subtitle: `Your BattleTag is never shown publicly on uploaded packs • ${countWords((form.addons ?? []).length)}`,
    submit: publishing ? 'Uploading...' : updating ? 'Push Pack Update' : 'Upload Pack',
    submitDisabled: publishing || !String(form.name ?? '').trim(),
  };
}

// What "Pull & Install" hands to the pack install.
export function pulledSelection(pack) {
  return {
    id: pack.id,
    name: pack.name,
    tagline: pack.tagline ?? '',
    badge: 'Community',
    flavors: [pack.flavor],
    addons: (pack.addons ?? []).map((a) => ({ provider: a.provider, externalId: a.externalId, name: a.name, role: providerLabel(a.provider) })),
  };
}

// The settings after a directory delete: no custom pack keeps that server id.
export function withServerIdCleared(settings, serverId) {
  return {
    ...settings,
    customPacks: (settings?.customPacks ?? []).map((pack) => (pack.serverId === serverId ? { ...pack, serverId: null } : pack)),
  };
}

export const pulledText = (name) => `Pulled "${name}" to My Packs`;
export const deletedText = (name) => `Deleted "${name}" from community server`;
export const publishedText = (pack) => `Published "${pack.name}" (v${pack.version})`;
