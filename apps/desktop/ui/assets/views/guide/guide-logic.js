// The leveling-guide screen as plain functions: the view's race, class and start tables, its
// completeness and audience tests, the route it builds itself, step statuses, the summary
// and the filtered list, the texts of the header, pills, live strip, class plan and step
// details, the poll's automatic selection and the backup's file name. No DOM here; guide.js
// draws what these answer.

export const GUIDE_HOST = 'guides.corvanthe.app';
export const POLL_MS = 4000;

export const HORDE_RACES = ['tauren', 'orc', 'troll', 'undead', 'skyborne'];
export const ALLIANCE_RACES = ['human', 'dwarf', 'nightelf', 'gnome', 'skyborne'];
export const ALL_RACES = ['tauren', 'orc', 'troll', 'undead', 'skyborne', 'human', 'dwarf', 'nightelf', 'gnome'];
export const CLASSES = ['druid', 'hunter', 'mage', 'paladin', 'priest', 'rogue', 'shaman', 'warlock', 'warrior'];
export const HORDE_STARTS = ['tauren', 'durotar'];
export const ALLIANCE_STARTS = ['elwynn', 'dunmorogh', 'teldrassil'];
export const START_LABELS = { tauren: 'Mulgore', durotar: 'Durotar', elwynn: 'Elwynn Forest', dunmorogh: 'Dun Morogh', teldrassil: 'Teldrassil' };
const ALLIANCE_ONLY = new Set(['human', 'dwarf', 'nightelf', 'gnome']);

const CLASSES_PER_RACE = {
  tauren: ['druid', 'hunter', 'shaman', 'warrior'],
  orc: ['hunter', 'mage', 'rogue', 'shaman', 'warlock', 'warrior'],
  troll: ['hunter', 'mage', 'priest', 'rogue', 'shaman', 'warlock', 'warrior'],
  undead: ['mage', 'paladin', 'priest', 'rogue', 'warlock', 'warrior'],
  skyborne: ['druid', 'hunter', 'mage', 'rogue', 'shaman', 'warrior'],
};

const CLASS_COLOURS = {
  WARRIOR: '#C69B6D', PALADIN: '#F48CBA', HUNTER: '#AAD372', ROGUE: '#FFF468', PRIEST: '#FFFFFF',
  DEATHKNIGHT: '#C41E3A', SHAMAN: '#0070DD', MAGE: '#3FC7EB', WARLOCK: '#8788EE', MONK: '#00FF98',
  DRUID: '#FF7C0A', DEMONHUNTER: '#A330C9', EVOKER: '#33937F',
};

export const CATEGORIES = [
  { key: 'accept', label: 'Accept quest', short: 'Accept', colour: '#eab308' },
  { key: 'objectives', label: 'Quest objectives', short: 'Objectives', colour: '#f97316' },
  { key: 'turn-in', label: 'Turn in quest', short: 'Turn in', colour: '#22c55e' },
  { key: 'travel', label: 'Travel', short: 'Travel', colour: '#38bdf8' },
  { key: 'train', label: 'Train and learn', short: 'Train', colour: '#a855f7' },
  { key: 'supplies', label: 'Supplies and inventory', short: 'Supplies', colour: '#14b8a6' },
  { key: 'note', label: 'Route note', short: 'Note', colour: '#94a3b8' },
];
export const category = (key) => CATEGORIES.find((c) => c.key === key) ?? CATEGORIES[6];

const ACTIONS = {
  progress: ['PROGRESS', 'Optional progress along the way. Continue even if incomplete.'],
  partial: ['PARTIALLY COMPLETE', 'Finish every listed objective now; other objectives come later.'],
  complete: ['COMPLETE', 'Finish the remaining quest objectives before moving on.'],
  start: ['START', 'Start the quest or its preparation as instructed.'],
  follow: ['FOLLOW', 'Follow the listed quest instruction.'],
};
export function objectiveAction(action) {
  const [badge, description] = ACTIONS[action] ?? ACTIONS.complete;
  return { badge, description };
}

const CHAPTER_LABELS = {
  opening: '1–22 Opening', 'level-30': '22–30', 'level-35': '30–35', 'level-40': '35–40', 'level-45': '40–45',
  'level-50': '45–50', 'level-55': '50–55', 'level-60': '55–60 · Hyjal',
};
export const chapterLabel = (chapter) => CHAPTER_LABELS[chapter.id] ?? chapter.title;

export const VISIBILITY = [
  ['hidden', 'Hide'], ['recent-5', 'Last 5'], ['recent-10', 'Last 10'], ['recent-15', 'Last 15'], ['all', 'All'],
];

// ---- keys and names --------------------------------------------------------------------

export const displayName = (key) => (key === 'nightelf' ? 'Night Elf' : key ? key[0].toUpperCase() + key.slice(1) : '');

export function classColour(text) {
  return CLASS_COLOURS[String(text ?? '').replace(/\s+/g, '').toUpperCase()] ?? '#d4a853';
}

export const questLogSize = (flavor) => (flavor === 'forever' ? 40 : flavor === 'classic' ? 20 : 25);

export function isAllianceRace(race, faction) {
  return ALLIANCE_ONLY.has(race) || (race === 'skyborne' && faction === 'alliance');
}

// The view's class check; `faction` undefined applies no skyborne restriction.
export function classAllowed(race, cls, faction) {
  if (race === 'skyborne') {
    if (cls === 'mage' && faction === 'horde') return false;
    if (cls === 'shaman' && faction === 'alliance') return false;
  }
  return (CLASSES_PER_RACE[race] ?? []).includes(cls);
}

export function defaultStart(race, faction) {
  if (race === 'tauren') return 'tauren';
  if (race === 'skyborne') return faction === 'alliance' ? 'elwynn' : 'tauren';
  if (race === 'human') return 'elwynn';
  if (race === 'dwarf' || race === 'gnome') return 'dunmorogh';
  if (race === 'nightelf') return 'teldrassil';
  return 'durotar';
}

export function settingsComplete(settings) {
  if (!settings) return false;
  const { race = '', class: cls = '', start = '' } = settings;
  if (!classAllowed(race, cls)) return false;
  const trimmed = String(start).trim();
  if (ALLIANCE_ONLY.has(race) || (race === 'skyborne' && cls === 'mage')) return trimmed !== '';
  return start === 'tauren' || start === 'durotar' || (race === 'skyborne' && trimmed !== '');
}

const DEFAULT_SPECS = { warrior: 'arms', paladin: 'ret', druid: 'feral', hunter: 'bm', mage: 'frost', priest: 'shadow', rogue: 'combat', shaman: 'enhancement', warlock: 'affliction' };
export const defaultSpec = (cls) => DEFAULT_SPECS[String(cls ?? '').toLowerCase()] ?? '';
export function effectiveSpec(cls, chosen) {
  const c = String(cls ?? '').toLowerCase();
  const s = String(chosen ?? '').toLowerCase();
  if ((c === 'warrior' || c === 'paladin') && s === 'prot') return 'prot';
  return defaultSpec(c);
}

export const raceChoices = (faction) => (faction === 'alliance' ? ALLIANCE_RACES : faction === 'all' ? ALL_RACES : HORDE_RACES);
export const classChoices = (race, faction) => CLASSES.filter((cls) => classAllowed(race, cls, faction));
export const startChoices = (race, faction) => (isAllianceRace(race, faction) ? ALLIANCE_STARTS : HORDE_STARTS);

// ---- characters, packs and plans -------------------------------------------------------

export function currentCharacter(state) {
  const list = state?.characters ?? [];
  return list.find((c) => c.id === state?.lastCharacterId) ?? list[0] ?? null;
}

export function activePack(packList) {
  const packs = packList?.packs ?? [];
  return packs.find((p) => p.id === packList?.activePackId) ?? packs.find((p) => p.isActive) ?? packs[0] ?? null;
}

export const packFaction = (pack) => pack?.faction || 'horde';

export function classKey(character) {
  if (character?.settings?.class) return character.settings.class;
  const file = character?.live?.classFile;
  return file && file !== 'UNKNOWN' ? file.toLowerCase() : '';
}

export function classPlan(dataset, cls) {
  if (!cls) return null;
  return (dataset?.classGuides ?? []).find((g) => String(g.class ?? '').toLowerCase() === cls) ?? null;
}

// The plan spec: the effective spec's entry, else the plan's first spec (`strict` drops the
// fall-back, as the pills do).
export function planSpec(plan, cls, spec, strict = false) {
  const specs = plan?.specs ?? [];
  const id = effectiveSpec(cls, spec);
  return specs.find((s) => s.id === id) ?? (strict ? null : specs[0] ?? null);
}

// ---- texts -----------------------------------------------------------------------------

export function relativeTime(t, nowSeconds) {
  if (!t) return 'never';
  const age = Math.max(0, nowSeconds - t);
  if (age < 60) return 'just now';
  if (age < 3600) return `${Math.floor(age / 60)}m ago`;
  if (age < 86400) return `${Math.floor(age / 3600)}h ago`;
  return `${Math.floor(age / 86400)}d ago`;
}

export const countText = (n) => Number(n ?? 0).toLocaleString('en-US');

export const backupFileName = (date) => `wow-forever-progress-${date.toISOString().slice(0, 10)}.json`;

export function subtitle(pack, clientName) {
  if (pack && !pack.isBuiltin) {
    return `${pack.tagline || 'Custom Leveling Pack'} • by ${pack.author ?? ''} • Synced with ${clientName} & In-Game HUD`;
  }
  return `WoW Forever 1–60 Route & Class Skill Planner • Synced with ${clientName} & In-Game HUD`;
}

export const packsButtonText = (count) => (count > 1 ? `Leveling Packs (${count})` : 'Leveling Packs');
export const updatedGuideText = (steps) => `Updated leveling guide from ${GUIDE_HOST}/guide (${countText(steps)} steps).`;
export const exportedBackupText = () => `Exported ${GUIDE_HOST}/guide compatible JSON backup.`;
export const INSTALLED_TEXT = 'Installed Corvanthe Companion with In-Game Leveling Guide HUD! Type /reload or /cvguide in WoW.';
export const SYNCED_TEXT = 'Synced with Corvanthe Companion SavedVariables & updated WoW sync file.';

// Characters shown as pills above the route; more than this and the character select holds
// them alone.
export const PILLS_SHOWN_UP_TO = 4;

export function characterBarLabel(characters) {
  const tracked = characters.filter((c) => (c.live?.lastSeen ?? 0) > 0).length;
  return tracked ? `Tracked Characters (${tracked})` : 'Character Select';
}

// One pill's texts for a character of `characters`.
export function pillModel(character, characters, dataset, nowSeconds) {
  const live = character.live ?? null;
  const cls = classKey(character);
  const settings = character.settings ?? {};
  const spec = planSpec(classPlan(dataset, cls), cls, settings.spec, true);
  const details = [
    live?.level > 0 ? `Lv ${live.level}` : '',
    displayName(settings.race ?? ''),
    spec?.shortName ?? '',
    displayName(cls),
  ].filter(Boolean).join(' ');
  const realms = new Set(characters.map((c) => c.live?.realm || c.realm || ''));
  const realm = live?.realm || character.realm || '';
  const newest = characters.reduce((best, c) => ((c.live?.lastSeen ?? 0) > (best?.live?.lastSeen ?? 0) ? c : best), null);
  let title;
  if (live) {
    title = `${character.name}${realm ? ` (${realm})` : ''} — Last synced ${relativeTime(live.lastSeen, nowSeconds)}${live.zone ? ` in ${live.zone}` : ''}`;
  } else title = `${character.name} (Manual / Imported)`;
  return {
    colour: classColour(live?.classFile || cls),
    name: character.name,
    details,
    realm: realms.size > 1 && realm ? `• ${realm}` : '',
    manual: !live,
    newest: Boolean(newest && newest.id === character.id && (live?.lastSeen ?? 0) > 0),
    title,
  };
}

export function selectorEntry(character) {
  const live = character.live;
  const s = character.settings;
  const level = live ? `Lv ${live.level} ` : '';
  let rest;
  if (settingsComplete(s)) rest = `${displayName(s.race)} ${displayName(s.class)} · ${s.start === 'tauren' ? 'Mulgore' : 'Durotar'}`;
  else if (classKey(character)) rest = `${displayName(classKey(character))} · Pick race`;
  else rest = 'Setup needed';
  return `${character.name} — ${level}${rest}`;
}

export function routeButtonText(settings, spec) {
  if (!settingsComplete(settings)) return 'Configure Route ▾';
  return `${displayName(settings.race)} ${spec?.shortName ?? ''} ${displayName(settings.class)} · ${START_LABELS[settings.start] ?? displayName(settings.start)} ▾`.replace(/  +/g, ' ');
}

const oneDecimal = (n) => {
  const text = (Math.round(Number(n) * 10) / 10).toFixed(1);
  return text.endsWith('.0') ? text.slice(0, -2) : text;
};

export function liveStrip(live, flavor, nowSeconds) {
  if (!live) return null;
  let level = `Level ${live.level}`;
  if (live.xp !== undefined && live.xp !== null && live.xpMax > 0) level += ` (${Math.round((live.xp / live.xpMax) * 100)}% XP)`;
  let zone = '';
  if (live.zone) {
    zone = `Zone: ${live.zone}${live.subZone ? ` — ${live.subZone}` : ''}`;
    if (typeof live.x === 'number' && typeof live.y === 'number') zone += ` (${live.x.toFixed(1)}, ${live.y.toFixed(1)})`;
  }
  return {
    seen: `Last seen ${relativeTime(live.lastSeen, nowSeconds)}`,
    level,
    zone,
    quests: `${(live.completedQuestIds ?? []).length} turned in • ${(live.activeQuests ?? []).length} / ${questLogSize(flavor)} in log`,
  };
}

// ---- polling -----------------------------------------------------------------------------

export function seenSnapshot(state) {
  const snapshot = new Map();
  for (const c of state?.characters ?? []) snapshot.set(c.id, c.live?.lastSeen ?? 0);
  return snapshot;
}

// The character that the game played since the last snapshot (never a first sighting).
export function freshlySeen(state, snapshot) {
  let best = null;
  for (const c of state?.characters ?? []) {
    const seen = c.live?.lastSeen ?? 0;
    const before = snapshot.get(c.id) ?? 0;
    if (seen > 0 && before > 0 && seen > before && (!best || seen > (best.live?.lastSeen ?? 0))) best = c;
  }
  return best;
}

// ---- route setup -----------------------------------------------------------------------

// The settings after choosing `value` for `field` in the route setup.
export function chooseSetting(current, field, value, faction) {
  const s = { race: '', class: '', start: '', spec: '', ...(current ?? {}) };
  const next = { ...s, [field]: value };
  if (field === 'race') {
    if (classAllowed(value, s.class, faction)) {
      const keep = s.start && isAllianceRace(value, faction) === isAllianceRace(s.race, faction);
      next.start = keep ? s.start : defaultStart(value, faction);
      next.spec = effectiveSpec(s.class, s.spec);
    } else {
      next.class = '';
      next.start = '';
      next.spec = '';
    }
  } else if (field === 'class') {
    if (!s.start) next.start = defaultStart(s.race, faction);
    next.spec = defaultSpec(value);
  } else if (field === 'start') {
    next.spec = effectiveSpec(s.class, s.spec);
  }
  return { race: next.race, class: next.class, start: next.start, spec: next.spec };
}

// The race row: its label and races (only the class's compatible ones before a race is set).
export function raceRow(settings, cls, faction) {
  const races = raceChoices(faction);
  if (!settings?.race && cls) {
    const fit = races.filter((race) => classAllowed(race, cls, faction));
    if (fit.length) return { label: `1. Race (Levels 1–12) — Compatible with ${displayName(cls)}`, races: fit };
  }
  return { label: '1. Race (Levels 1–12)', races };
}

export function specRowLabel(plan) {
  const specs = plan?.specs ?? [];
  const tail = specs.length > 1
    ? ` — Both ${specs.map((s) => s.shortName).join(' & ')} are viable in WoW Forever`
    : ' — Opinionated Meta Leveling Build';
  return `4. Leveling Spec & Gold-Saver Skill Plan${tail}`;
}

// ---- audiences and the route -------------------------------------------------------------

const startLeg = (start) => (start === 'tauren' ? 'mulgore' : start === 'durotar' || !start ? 'durotar' : start);

export function audienceMatches(audience, settings) {
  if (!settingsComplete(settings)) return false;
  return matches(audience, settings);
}

function matches(audience, s) {
  if (!audience) return true;
  if (Array.isArray(audience.anyOf) && audience.anyOf.length) return audience.anyOf.some((a) => matches(a, s));
  const has = (list, value) => !list || list.includes(value);
  return (
    has(audience.starts, s.start) &&
    has(audience.legs, startLeg(s.start)) &&
    has(audience.races, s.race) &&
    has(audience.classes, s.class) &&
    has(audience.specs, effectiveSpec(s.class, s.spec)) &&
    !(audience.excludeClasses ?? []).includes(s.class)
  );
}

export function buildRoute(settings, steps) {
  if (!settingsComplete(settings)) return [];
  const route = (steps ?? []).filter((step) => matches(step.audience, settings));
  const anchors = new Map();
  const todo = [];
  for (const step of route) {
    if (!step.orderAfter) continue;
    const rule = step.orderAfter.find((r) => !r.audience || matches(r.audience, settings));
    if (!rule) continue;
    anchors.set(step.id, rule.stepId);
    todo.push(step.id);
  }
  const placed = new Set();
  const inProgress = new Set();
  const place = (id) => {
    if (placed.has(id) || !anchors.has(id) || inProgress.has(id)) return;
    inProgress.add(id);
    const anchor = anchors.get(id);
    place(anchor);
    const at = route.findIndex((s) => s.id === id);
    if (at >= 0 && route.some((s) => s.id === anchor)) {
      const [step] = route.splice(at, 1);
      const behind = route.findIndex((s) => s.id === anchor);
      // A step anchored to itself goes to the front of the route.
      route.splice(behind >= 0 ? behind + 1 : 0, 0, step);
    }
    inProgress.delete(id);
    placed.add(id);
  };
  for (const id of todo) place(id);
  const pairs = route.filter((s) => s.orderBefore).map((s) => [s.id, s.orderBefore]);
  for (const [id, target] of pairs) {
    if (target === id || !route.some((s) => s.id === target)) continue;
    const [step] = route.splice(route.findIndex((s) => s.id === id), 1);
    route.splice(route.findIndex((s) => s.id === target), 0, step);
  }
  return route;
}

// ---- statuses and the summary ----------------------------------------------------------

export function stepStatus(step, progress) {
  const map = progress ?? {};
  if (Object.hasOwn(map, step.id)) return map[step.id] || null;
  if (step.questTracking && step.orderBefore) {
    const before = map[step.orderBefore];
    if (before === 'done' || before === 'skipped') return before;
  }
  const from = step.completionFrom ?? [];
  if (from.length) {
    const all = from.map((id) => map[id]);
    if (all.some((v) => !v)) return null;
    if (all.includes('deferred')) return 'deferred';
    if (all.every((v) => v === 'done')) return 'done';
    return 'skipped';
  }
  return null;
}

export function summarize(route, progress) {
  const statuses = new Map();
  let done = 0;
  let skipped = 0;
  const deferred = [];
  const finished = [];
  let next = null;
  route.forEach((step) => {
    const status = stepStatus(step, progress);
    statuses.set(step.id, status);
    if (status === 'done') done++;
    if (status === 'skipped') skipped++;
    if (status === 'deferred') deferred.push(step);
    if (status === 'done' || status === 'skipped') finished.push(step.id);
    if (!status && !next) next = step;
  });
  return { statuses, done, skipped, deferred, finished, next, total: route.length };
}

export function progressTexts(summary) {
  const { done, skipped, deferred, total } = summary;
  const percent = total ? Math.round(((done + skipped) / total) * 100) : 0;
  return {
    percent,
    headline: `${percent}% Complete`,
    counts: `${done} done • ${skipped} skipped • ${deferred.length} do later • ${total} total steps`,
  };
}

export function displayText(step, settings) {
  if (settingsComplete(settings)) {
    const variant = (step.textVariants ?? []).find((v) => matches(v.audience, settings));
    if (variant) return variant.text;
  }
  return step.text;
}

export function trainLevel(step) {
  if (step.category !== 'train') return null;
  const found = /train level (\d+)/i.exec(step.text ?? '') ?? /level (\d+)/i.exec(step.section ?? '');
  const level = found ? Number(found[1]) : NaN;
  return level >= 2 && level <= 60 ? level : null;
}

const matching = (list, settings) => (list ?? []).filter((entry) => audienceMatches(entry.audience, settings));

export function questIds(step, settings) {
  const objectives = matching(step.questObjectives, settings);
  const excluded = new Set();
  if (step.category === 'objectives') {
    for (const o of objectives) if (o.action === 'progress' && o.questId > 0) excluded.add(o.questId);
    for (const o of objectives) if (o.action !== 'progress') excluded.delete(o.questId);
  }
  const ids = [];
  const add = (id) => {
    if (id > 0 && !excluded.has(id) && !ids.includes(id)) ids.push(id);
  };
  add(step.questId);
  for (const id of step.questIds ?? []) add(id);
  for (const o of objectives) if (o.action !== 'progress') add(o.questId);
  return ids;
}

export function locationText(location) {
  let text = location.zone ?? '';
  const c = location.coordinates ?? [];
  const a = location.area ?? [];
  if (c.length >= 2) text += ` (${oneDecimal(c[0])}, ${oneDecimal(c[1])})`;
  else if (a.length >= 4) text += ` (${oneDecimal(a[0])}–${oneDecimal(a[2])}, ${oneDecimal(a[1])}–${oneDecimal(a[3])})`;
  if (location.note) text += ` — ${location.note}`;
  return text;
}

export function trackerVariant(step, settings) {
  if (!step.questTracking || !settingsComplete(settings)) return null;
  return (step.questTracking.variants ?? []).find((v) => matches(v.audience, settings) && (v.quests ?? []).length) ?? null;
}

export function trackerCommand(variant) {
  const ids = variant.quests.map((q) => q.id).join(',');
  return `/run local q=C_QuestLog for i=q.GetNumQuestWatches(),1,-1 do q.RemoveQuestWatch(q.GetQuestIDForQuestWatchIndex(i)) end for _,id in ipairs({${ids}}) do if q.IsOnQuest(id) then q.AddQuestWatch(id) end end`;
}

export const instructionText = (text) => String(text ?? '').replace(/^\s*(progress|partially complete|complete|start|follow)\s*:\s*/i, '');

// ---- route notes ---------------------------------------------------------------------------

export function routeNotes(settings) {
  if (!settingsComplete(settings)) return [];
  const { race, class: cls, start } = settings;
  if (ALLIANCE_ONLY.has(race)) return [];
  const S = start === 'tauren';
  if ((race === 'tauren' && S) || ((race === 'orc' || race === 'troll') && start === 'durotar')) return [];
  const notes = [];
  const add = (when, text) => when && notes.push(text);
  add((race === 'tauren' && !S) || ((race === 'orc' || race === 'troll') && S),
    "This route adds travel after your native starting area. Levels 1–6 still follow your race's opening quests.");
  add(cls === 'hunter' && race === 'tauren' && !S,
    'At level 10, return to Bloodhoof Village for Tauren pet taming and Thunder Bluff pet training, then rejoin Durotar.');
  add(cls === 'hunter' && race !== 'tauren' && S,
    'At level 10, return to Razor Hill for Orc/Troll pet taming and Orgrimmar pet training, then rejoin Mulgore.');
  add(cls === 'druid' && !S, 'Durotar has no Druid trainer. Level 8 training waits until the level 10 Thunder Bluff & Bear Form trip.');
  add(['mage', 'priest', 'rogue'].includes(cls) && S,
    'Bloodhoof Village has no trainer for your class. Level 8 training waits until the level 10 Thunder Bluff visit.');
  add(cls === 'warlock' && S, 'Mulgore Warlocks postpone level 8 training until the level 10 Orgrimmar trip (including Skull Rock & Voidwalker).');
  add(cls === 'warrior' && S, 'Defensive Stance at level 10 requires an excursion to Far Watch Post and Thunder Ridge in Durotar.');
  add(cls === 'shaman' && S, 'The level 10 Fire Totem chain requires a Barrens & Durotar excursion before returning to Mulgore.');
  add(cls === 'priest' && race === 'troll' && S, 'Hex of Weakness requires an additional level 10 visit to Orgrimmar before returning to Mulgore.');
  add(cls === 'paladin', 'Paladins keep a Brill hearth for level 10 training and return to Eastern Kingdoms at level 12 for Redemption.');
  return notes;
}

// ---- class plan ----------------------------------------------------------------------------

export function planLevel(live, next) {
  if (live?.level > 0) return live.level;
  return next?.targetLevel || 1;
}

export function planChips(spec, L) {
  const talentLevel = Math.min(60, Math.max(10, L));
  const talent = (spec.talents ?? []).find((t) => t.startLevel <= talentLevel && talentLevel <= t.endLevel) ?? null;
  const skillsLevel = Math.min(60, Math.max(2, L % 2 === 0 ? L : L + 1));
  const training = (spec.training ?? []).find((t) => t.level === skillsLevel) ?? null;
  let skills = '';
  if (training) {
    if (training.priority === 'skip-visit') skills = '⊘ Skip Trainer Visit (Save Gold)';
    else {
      const train = training.train ?? [];
      skills = train.slice(0, 2).join(', ') + (train.length > 2 ? ` +${train.length - 2}` : '');
    }
  }
  return {
    talentLabel: L >= 10 ? `Lv ${Math.min(60, L)} Talent:` : 'Lv 10 First Talent:',
    talent: talent ? `${talent.tree} — ${talent.talent} (${talent.points})` : '',
    skillsLabel: `Lv ${skillsLevel} Skills:`,
    skills,
    skillsLevel,
  };
}

export const trainingVerdict = (priority) =>
  priority === 'skip-visit' ? '⊘ Skip Visit' : priority === 'essential' ? '★ Must Train' : '● If In Town';

export function trainingRows(spec, L, showAll) {
  const from = Math.max(2, L - 2);
  return (spec.training ?? []).filter((row) => showAll || row.level >= from);
}

export function trainBox(step, spec) {
  const N = trainLevel(step);
  const row = N && (spec?.training ?? []).find((t) => t.level === N);
  if (!row) return null;
  const verdict = row.priority === 'skip-visit'
    ? '⊘ SKIP TRAINER VISIT — SAVE MOUNT GOLD'
    : row.priority === 'essential'
      ? `★ MUST TRAIN (${spec.shortName} Lv ${N})`
      : `● TRAIN IF PASSING TOWN (${spec.shortName} Lv ${N})`;
  const talent = N >= 10 ? (spec.talents ?? []).find((t) => t.startLevel <= N && N <= t.endLevel) ?? null : null;
  return { level: N, row, verdict, talent };
}

export function catchUpBanner(live, next) {
  const T = next?.targetLevel;
  if (!live || live.level < 3 || !T || live.level < T + 2) return null;
  return {
    heading: `⚡ Level ${live.level} Detected on Level ${T} Route Steps`,
    button: `⚡ Catch Up to Lv ${live.level}`,
  };
}

export function catchUpLevel(text) {
  const level = Number(String(text ?? '').trim());
  return Number.isInteger(level) && level >= 2 && level <= 60 ? level : null;
}
export const LEVEL_RANGE_ERROR = 'Enter a level between 2 and 60.';

export function liveQuestMarks(ids, live) {
  if (!live || !(live.lastSeen > 0)) return [];
  const done = new Set(live.completedQuestIds ?? []);
  const marks = [];
  for (const id of ids) {
    if (done.has(id)) marks.push({ id, kind: 'done', text: `✓ Turned In (#${id})` });
    else {
      const active = (live.activeQuests ?? []).find((q) => q.questId === id);
      if (active) {
        const base = active.complete ? '✓ Complete in Log' : '● In Quest Log';
        marks.push({ id, kind: active.complete ? 'complete' : 'log', text: active.objectivesText ? `${base} — ${active.objectivesText}` : base });
      }
    }
  }
  return marks;
}

// ---- the list ------------------------------------------------------------------------------

// Listed steps, in route order, with their positions: deferred steps never, finished ones only
// as the visibility allows while no search or filter is set.
export function listedSteps(route, summary, filters, settings) {
  const search = String(filters.search ?? '').trim().toLowerCase();
  const unfiltered = !search && filters.chapter === 'all' && filters.category === 'all';
  let visible = null;
  if (unfiltered && filters.visibility !== 'all') {
    const n = filters.visibility === 'hidden' ? 0 : Number(String(filters.visibility).split('-')[1]) || 0;
    visible = new Set(n ? summary.finished.slice(-n) : []);
  }
  const out = [];
  route.forEach((step, index) => {
    const status = summary.statuses.get(step.id);
    if (status === 'deferred') return;
    if (filters.chapter !== 'all' && step.chapter !== filters.chapter) return;
    if (filters.category !== 'all' && step.category !== filters.category && !(step.secondaryCategories ?? []).includes(filters.category)) return;
    if (search && !stepMatchesSearch(step, settings, search)) return;
    if (visible && (status === 'done' || status === 'skipped') && !visible.has(step.id)) return;
    out.push({ step, position: index + 1, status });
  });
  return out;
}

function stepMatchesSearch(step, settings, search) {
  const texts = [displayText(step, settings), step.section];
  for (const l of step.locations ?? []) texts.push(l.name, l.zone);
  for (const o of step.questObjectives ?? []) texts.push(o.quest);
  return texts.some((t) => String(t ?? '').toLowerCase().includes(search));
}

// Consecutive listed steps of one known path form a group; the rest stand alone.
export function groupListed(listed, paths) {
  const known = new Map((paths ?? []).map((p) => [p.id, p]));
  const groups = [];
  for (const entry of listed) {
    const path = entry.step.path && known.get(entry.step.path);
    const last = groups[groups.length - 1];
    if (path && last?.path?.id === path.id) last.entries.push(entry);
    else groups.push({ path: path || null, entries: [entry] });
  }
  return groups.map((g) => (g.path
    ? {
        ...g,
        tag: `Steps ${g.entries[0].position}–${g.entries[g.entries.length - 1].position} · ${g.entries.filter((e) => !e.status).length} remaining`,
      }
    : g));
}

export function activeStepOptions(route, settings) {
  return route.map((step, i) => `${i + 1}. ${step.targetLevel ? `[Lv ${step.targetLevel}] ` : ''}${displayText(step, settings)}`);
}

export const noteKey = (characterId, stepId) => `${characterId}:${stepId}`;

// Remembers the last answer of `fn` for the same inputs (compared by identity).
export function memo(fn) {
  let inputs = null;
  let value;
  return (...args) => {
    if (!inputs || inputs.length !== args.length || inputs.some((v, i) => v !== args[i])) {
      inputs = args;
      value = fn(...args);
    }
    return value;
  };
}
