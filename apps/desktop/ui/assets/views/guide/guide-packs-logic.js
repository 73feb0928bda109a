// The leveling-packs dialog as plain functions: export file names, the starter template,
// toast texts, the upload form and its publish arguments, the community search's arguments
// and its empty-list texts. guide-packs.js draws the dialog.
import { splitTags } from '../addons/community-logic.js';
import { countText } from './guide-logic.js';

export const FACTIONS = [['horde', 'Horde'], ['alliance', 'Alliance'], ['all', 'Both / Neutral']];
export const FLAVORS = [
  ['forever', 'WoW Forever'], ['classic_era', 'Classic Era'], ['anniversary', 'Anniversary'], ['tbc', 'Burning Crusade'],
  ['wrath', 'Wrath Classic'], ['cata', 'Cataclysm Classic'], ['mists', 'Mists Classic'], ['retail', 'Retail'],
];
export const TEMPLATE_FILE = 'corvanthe-leveling-pack-template.json';

export function packSlug(name) {
  return String(name ?? '').toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '') || 'leveling-pack';
}
export const packFileName = (pack) => `${packSlug(pack.name)}-v${pack.version}.json`;

export const importedText = (summary, activate) => (activate
  ? `Imported & activated "${summary.name}" (${countText(summary.stepCount)} steps) — synced to Companion!`
  : `Imported "${summary.name}" (${countText(summary.stepCount)} steps) to your pack library.`);
export const activatedText = (pack) => `Activated "${pack.name}" (${countText(pack.stepCount)} steps) & synced to Corvanthe Companion.`;
export const exportedText = (pack) => `Exported "${pack.name}" as JSON.`;
export const sharedText = (pack) => `Copied CVG1 share code for "${pack.name}" to clipboard.`;
export const deletedLocalText = (pack) => `Deleted local pack "${pack.name}".`;
export const publishedText = (result) => `Published "${result.name}" (v${result.version})!`;
export const pulledText = (name, activate) => (activate ? `Pulled & activated "${name}" — synced to Corvanthe Companion!` : `Pulled "${name}" to My Packs.`);
export const deletedServerText = (name) => `Deleted "${name}" from community server.`;
export const TEMPLATE_TEXT = 'Downloaded starter Leveling Pack JSON template.';
export const SIGN_IN_TO_UPLOAD = 'Sign in with Battle.net to upload leveling packs under your BattleTag.';

export const localTabLabel = (packList) => `My Packs & JSON (${packList ? packList.packs.length : 1})`;

export function canUpdateOnServer(pack, auth) {
  if (!pack.serverId) return false;
  return !pack.author || pack.author === auth?.user?.battletag;
}

export function uploadForm(pack, client, auth) {
  const flavor = pack.flavor || client?.flavor || '';
  const faction = pack.faction || 'horde';
  return {
    packId: pack.id,
    name: pack.isBuiltin ? `${pack.name} (Community Edition)` : pack.name,
    tagline: pack.tagline ?? '',
    description: pack.description ?? '',
    flavor,
    faction,
    version: pack.version || '1.0.0',
    tags: pack.tags?.length ? pack.tags.join(', ') : `${client?.flavor ?? ''}, ${faction}, leveling`,
    update: canUpdateOnServer(pack, auth),
  };
}

// The arguments of "publish_leveling_pack_to_server"; null for a blank name.
export function publishArgs(form) {
  const name = String(form.name ?? '').trim();
  if (!name) return null;
  return {
    localPackId: form.packId,
    name,
    tagline: String(form.tagline ?? '').trim(),
    description: String(form.description ?? '').trim(),
    flavor: form.flavor,
    faction: form.faction,
    version: String(form.version ?? '').trim() || '1.0.0',
    tags: splitTags(form.tags),
  };
}

export function communityArgs(filters, client) {
  return {
    kind: 'leveling',
    flavor: filters.scope === 'client' ? client?.flavor ?? null : null,
    faction: filters.faction === 'all' ? null : filters.faction,
    query: String(filters.query ?? '').trim(),
    sort: filters.sort,
    mineOnly: Boolean(filters.mineOnly),
  };
}

export const communitySignature = (filters, client, auth) =>
  JSON.stringify([filters.query, filters.faction, filters.scope, filters.sort, Boolean(filters.mineOnly), client?.flavor ?? null, Boolean(auth?.loggedIn)]);

export function emptyCommunityText(filters) {
  return String(filters.query ?? '').trim() || filters.mineOnly || filters.faction !== 'all'
    ? 'No packs matched your search filters. Try clearing your query or switching to All Factions / All Flavors.'
    : 'Export any pack as JSON, customize your route, and click Upload on the My Packs & JSON tab to share the first community pack under your BattleTag!';
}

export const communitySummary = (shown, total) => `Showing ${shown} of ${total} community leveling pack${total === 1 ? '' : 's'}`;

// The list after a community pack was deleted: the card gone, the total never below 0.
export function withoutCommunityPack(result, id) {
  const packs = (result?.packs ?? []).filter((p) => p.id !== id);
  return { ...result, packs, total: Math.max(0, (result?.total ?? 0) - 1) };
}

export function withDownloadCounted(result, id) {
  return { ...result, packs: (result?.packs ?? []).map((p) => (p.id === id ? { ...p, downloads: (p.downloads ?? 0) + 1 } : p)) };
}

// The starter pack the "JSON Template" button saves: three steps of the Valley of Trials.
export function templatePack(client) {
  const flavor = client?.flavor ?? 'forever';
  const step = (id, category, text, extra) => ({
    id, text, section: 'Valley of Trials', category, secondaryCategories: [], chapter: 'ch-opening', noteLabel: '', conditions: [], ...extra,
  });
  return {
    format: 'corvanthe-leveling-pack',
    formatVersion: 1,
    pack: {
      id: `custom-${flavor}-pack`,
      name: `My ${client?.name ?? 'WoW'} Leveling Pack`,
      tagline: 'Custom questing route with in-game Corvanthe Companion HUD sync',
      description: 'Edit chapters and steps in your favorite JSON editor, then import or upload to Corvanthe.',
      flavor,
      faction: 'horde',
      version: '1.0.0',
      tags: [flavor, 'custom', '1-60'],
      author: '',
    },
    dataset: {
      id: `custom-${flavor}-pack`,
      title: `My ${client?.name ?? 'WoW'} Leveling Pack`,
      paths: [],
      chapters: [{ id: 'ch-opening', title: 'Chapter 1: Opening Hub (Lv 1–12)' }],
      classGuides: [],
      steps: [
        step('ch1-001', 'accept', 'Accept Your Place from Kaltunk', {
          targetLevel: 1, questId: 4641,
          locations: [{ name: 'Kaltunk', zone: 'Durotar', purpose: 'Pick up', coordinates: [43.3, 68.5] }],
        }),
        step('ch1-002', 'turn-in', 'Turn in Your Place to Gornek', {
          targetLevel: 1, questId: 4641,
          locations: [{ name: 'Gornek', zone: 'Durotar', purpose: 'Turn in', coordinates: [42.1, 68.3] }],
        }),
        step('ch1-003', 'objectives', 'Kill 10 Mottled Boars for Cutting Teeth', {
          targetLevel: 2, questId: 788,
          questObjectives: [{ quest: 'Cutting Teeth', questId: 788, action: 'complete', instruction: 'Complete: Kill 10 Mottled Boars', requirements: ['Mottled Boar slain: 10'] }],
        }),
      ],
    },
  };
}
