// The packs screen's rules as plain functions: the starter packs, the cards of a flavour
// with their ticks, the share-code payload of a card, and the packs that creating and
// importing make. The DOM side is packs.js.
import { countWords, isAddonInstalled } from '../../shared.js';
import { addonKey, providerLabel } from './addon-actions.js';

const gh = (externalId, name, role) => ({ provider: 'git_hub', externalId, name, role });

const ALL_FLAVORS = ['retail', 'classic', 'classic_era', 'classic_anniversary', 'forever'];

export const STARTER_PACKS = [
  {
    id: 'mplus-raiding',
    name: 'Mythic+ & Raiding Essentials',
    tagline: 'Boss timers, dungeon alerts, custom auras, nameplates, and M+ score tracking for endgame groups.',
    badge: 'Endgame',
    flavors: ['retail', 'retail_ptr', 'retail_beta'],
    addons: [
      gh('BigWigsMods/BigWigs', 'BigWigs Bossmods', 'Raid boss timers'),
      gh('BigWigsMods/LittleWigs', 'LittleWigs', 'Dungeon & M+ boss alerts'),
      gh('WeakAuras/WeakAuras2', 'WeakAuras', 'Custom combat auras & HUDs'),
      gh('Tercioo/Plater-Nameplates', 'Plater Nameplates', 'Threat, castbars & debuffs'),
      gh('RaiderIO/raiderio-addon', 'Raider.IO', 'M+ score & raid progress'),
      gh('tullamods/OmniCC', 'OmniCC', 'Cooldown timers on buttons'),
    ],
  },
  {
    id: 'classic-leveling',
    name: 'Classic & Anniversary Leveling',
    tagline: 'Essential quest markers, clean bags, enhanced world map, and boss alerts for Classic realms.',
    badge: 'Classic',
    flavors: ['classic', 'classic_era', 'classic_anniversary', 'forever'],
    addons: [
      gh('Questie/Questie', 'Questie', 'Map quest markers & objectives'),
      gh('DeadlyBossMods/DeadlyBossMods', 'Deadly Boss Mods (DBM)', 'Dungeon & raid timers'),
      gh('Cidan/BetterBags', 'BetterBags', 'Categorized all-in-one bags'),
      gh('Nevcairiel/Mapster', 'Mapster', 'Map coordinates & fog reveal'),
      gh('tullamods/Dominos', 'Dominos', 'Lightweight action bars'),
      gh('tullamods/OmniCC', 'OmniCC', 'Numeric cooldown text'),
    ],
  },
  {
    id: 'minimalist-ui',
    name: 'Clean Minimalist UI',
    tagline: 'Complete dark UI overhaul with ElvUI, crisp nameplates, categorized bags, and silent Lua error capture.',
    badge: 'All Flavors',
    flavors: ALL_FLAVORS,
    addons: [
      { provider: 'tuk_ui', externalId: 'elvui', name: 'ElvUI', role: 'Complete modern UI suite' },
      gh('Tercioo/Plater-Nameplates', 'Plater Nameplates', 'Customizable nameplates'),
      gh('Cidan/BetterBags', 'BetterBags', 'Categorized inventory'),
      gh('funkydude/BugSack', 'BugSack', 'Silent Lua error sack'),
      gh('funkydude/BasicChatMods', 'BasicChatMods', 'Clean chat copy & URLs'),
    ],
  },
  {
    id: 'combat-qol',
    name: 'Combat & Quality of Life',
    tagline: 'Modular Blizzard-friendly upgrade with rotation helper, unit frames, action bars, and CVar tuning.',
    badge: 'All Flavors',
    flavors: ALL_FLAVORS,
    addons: [
      gh('DeadlyBossMods/DeadlyBossMods', 'Deadly Boss Mods (DBM)', 'Boss encounter warnings'),
      gh('Hekili/hekili', 'Hekili Priority Helper', 'Rotation recommendations'),
      gh('Nevcairiel/Bartender4', 'Bartender4', 'Flexible action bars'),
      gh('Nevcairiel/ShadowedUnitFrames', 'Shadowed Unit Frames', 'Clean unit & raid frames'),
      gh('tullamods/tullaRange', 'tullaRange', 'Out-of-range button tinting'),
      gh('Legacy-of-Sylvanaar/prat-3-0', 'Prat 3.0', 'Enhanced chat & history'),
      gh('Stanzilla/AdvancedInterfaceOptions', 'AdvancedInterfaceOptions', 'Hidden WoW CVar settings'),
    ],
  },
];

export const NO_ADDONS_SELECTED = 'Select at least one addon to include in the pack.';
export const EMPTY_CODE_TEXT = "That share code doesn't contain any downloadable addons.";

// The cards for a client's flavour: its own packs in stored order, then the starter packs.
export function packCards(customPacks, flavor) {
  const own = (customPacks ?? [])
    .filter((pack) => pack && pack.flavor === flavor)
    .map((pack) => ({
      id: pack.id,
      custom: true,
      name: pack.name,
      tagline: pack.tagline ?? '',
      badge: pack.serverId ? 'Synced' : 'Custom',
      version: `v${pack.version || '1.0.0'}`,
      flavor: pack.flavor,
      addons: (pack.addons ?? []).map((a) => ({ provider: a.provider, externalId: a.externalId, name: a.name, role: providerLabel(a.provider) })),
    }));
  const starters = STARTER_PACKS.filter((pack) => pack.flavors.includes(flavor)).map((pack) => ({
    id: pack.id,
    custom: false,
    name: pack.name,
    tagline: pack.tagline,
    badge: pack.badge,
    version: null,
    flavor: pack.flavors[0],
    addons: pack.addons.map((a) => ({ ...a })),
  }));
  return [...own, ...starters];
}

export function noCardsText(clientName) {
  return {
    title: `No starter packs for ${clientName} yet`,
    text: "Create a custom pack from your installed addons, browse the Community Directory, or import a friend's share code.",
  };
}

// Card ticks are keyed "{pack id}:{external id}"; with no flag yet, a box is ticked when
// the add-on is not installed.
export const cardKey = (cardId, externalId) => `${cardId}:${externalId}`;

export function cardTicked(card, addon, exclusions, installedRows) {
  const flag = exclusions?.[cardKey(card.id, addon.externalId)];
  if (flag !== undefined) return !flag;
  return !isAddonInstalled(installedRows, addon.provider, addon.externalId);
}

export function cardPicks(card, exclusions, installedRows) {
  return card.addons.filter((addon) => cardTicked(card, addon, exclusions, installedRows));
}

export function installButton(count, installingThis, anyInstalling) {
  let label = count > 0 ? `Install Selected (${count.toLocaleString()})` : 'All Installed';
  if (installingThis) label = 'Installing...';
  return { label, disabled: count === 0 || anyInstalling };
}

const entriesOf = (addons) => (addons ?? []).map((a) => ({ provider: a.provider, externalId: a.externalId, name: a.name }));

// The share-code payload of a card.
export function cardCodePack(card) {
  return { version: 1, flavor: card.flavor, name: card.name, tagline: card.tagline, addons: entriesOf(card.addons) };
}

export function withPackFirst(settings, pack) {
  return { ...settings, customPacks: [pack, ...(settings?.customPacks ?? [])] };
}

export function withoutPack(settings, id) {
  return { ...settings, customPacks: (settings?.customPacks ?? []).filter((pack) => pack.id !== id) };
}

// The installed add-ons a pack can be made of: from a source, with an external id.
export function createCandidates(rows) {
  return (rows ?? []).filter((row) => row.provider !== 'local' && row.externalId !== undefined && row.externalId !== null && row.externalId !== '');
}

export function createTicked(row, exclusions) {
  return !exclusions?.[addonKey(row.provider, row.externalId)];
}

// The pack "Create Shareable Pack" saves, or { error }.
export function createdPack({ name, tagline, client, rows, exclusions, now }) {
  const picks = createCandidates(rows).filter((row) => createTicked(row, exclusions));
  if (!picks.length) return { error: NO_ADDONS_SELECTED };
  return {
    pack: {
      id: `custom-${now}`,
      name: String(name ?? '').trim() || `${client.name} Setup`,
      tagline: String(tagline ?? '').trim() || `Custom ${client.name} loadout (${countWords(picks.length)})`,
      flavor: client.flavor,
      addons: entriesOf(picks),
    },
  };
}

// The pack "Import Shared Pack" saves from a parsed code, or { error }.
export function importedPack(code, now) {
  const addons = code?.addons ?? [];
  if (!addons.length) return { error: EMPTY_CODE_TEXT };
  return {
    pack: {
      id: `imported-${now}`,
      name: String(code.name ?? '').trim() || 'Shared Community Pack',
      tagline: String(code.tagline ?? '').trim() || `Imported loadout (${countWords(addons.length)})`,
      flavor: code.flavor,
      addons: entriesOf(addons),
    },
  };
}

export const savedLocalText = (name) => `Saved custom pack "${name}"`;
export const savedAndCopiedText = (name) => `Saved "${name}" and copied share code to clipboard`;
// A saved pack whose code did not reach the clipboard: the save stands, the copy failed.
export const savedCopyFailedText = (name, reason) => `Saved "${name}", but its share code was not copied: ${reason}`;
export const importedText = (name) => `Saved "${name}" to your Starter Packs`;
export const copiedCardText = (name) => `Copied share code for "${name}" to clipboard`;
export const installingPackText = (count, name) => `Installing ${countWords(count)} from ${name}...`;
// `count` in words: "2 addons", or "1 of 2 addons" when some failed.
export const installedPackText = (count, name) => `Installed ${count} from ${name}`;
