// Authored Codex data: zone names with their area ids, for map images by area id.

// Lower-case zone names and their area ids.
export const ZONE_AREA_IDS = [
  // Eastern Kingdoms
  ['dun morogh', 1], ['badlands', 3], ['blasted lands', 4], ['swamp of sorrows', 8], ['duskwood', 10], ['wetlands', 11],
  ['elwynn forest', 12], ['alterac mountains', 36], ['loch modan', 38], ['westfall', 40], ['deadwind pass', 41],
  ['redridge mountains', 44], ['arathi highlands', 45], ['burning steppes', 46], ['the hinterlands', 47], ['searing gorge', 51],
  ['western plaguelands', 28], ['stranglethorn vale', 33], ['tirisfal glades', 85], ['silverpine forest', 130],
  ['eastern plaguelands', 139], ['hillsbrad foothills', 267], ['stormwind city', 1519], ['ironforge', 1537],
  ['undercity', 1497],
  // Kalimdor
  ['durotar', 14], ['dustwallow marsh', 15], ['azshara', 16], ['the barrens', 17], ['teldrassil', 141], ['darkshore', 148],
  ['mulgore', 215], ['ashenvale', 331], ['feralas', 357], ['felwood', 361], ['thousand needles', 400], ['desolace', 405],
  ['stonetalon mountains', 406], ['tanaris', 440], ["un'goro crater", 490], ['moonglade', 493], ['winterspring', 618],
  ['silithus', 1377], ['orgrimmar', 1637], ['thunder bluff', 1638], ['darnassus', 1657],
  // Dungeons and raids
  ['shadowfang keep', 209], ['the stockade', 717], ['wailing caverns', 718], ['blackfathom deeps', 719], ['gnomeregan', 721],
  ['razorfen downs', 722], ['razorfen kraul', 491], ['scarlet monastery', 796], ['zul\'farrak', 1176], ['uldaman', 1337],
  ['the temple of atal\'hakkar', 1477], ['the deadmines', 1581], ['blackrock spire', 1583], ['blackrock depths', 1584],
  ['zul\'gurub', 1977], ['stratholme', 2017], ['scholomance', 2057], ['maraudon', 2100], ["onyxia's lair", 2159],
  ['ragefire chasm', 2437], ['dire maul', 2557], ['blackwing lair', 2677], ['molten core', 2717],
  ['temple of ahn\'qiraj', 3428], ['ruins of ahn\'qiraj', 3429], ['naxxramas', 3456],
  // Outland and the Burning Crusade starting lands
  ['eversong woods', 3430], ['ghostlands', 3433], ['hellfire peninsula', 3483], ['silvermoon city', 3487],
  ['nagrand', 3518], ['terokkar forest', 3519], ['shadowmoon valley', 3520], ['zangarmarsh', 3521],
  ["blade's edge mountains", 3522], ['netherstorm', 3523], ['azuremyst isle', 3524], ['bloodmyst isle', 3525],
  ['the exodar', 3557], ['shattrath city', 3703],
  // Northrend
  ['dalaran', 4395],
];

// The area id of a zone name: the exact name, else the first whose name contains it or is
// contained in it; none when nothing matches.
export function zoneAreaId(zoneName) {
  const name = String(zoneName ?? '').trim().toLowerCase();
  if (!name) return null;
  const exact = ZONE_AREA_IDS.find(([n]) => n === name);
  if (exact) return exact[1];
  const near = ZONE_AREA_IDS.find(([n]) => n.includes(name) || name.includes(n));
  return near ? near[1] : null;
}

const CURRENT_MAPS = 'https://wow.zamimg.com/images/wow/maps/enus/original';
const CLASSIC_MAPS = 'https://wow.zamimg.com/images/wow/classic/maps/enus/original';

// The map images to try for a zone, in order: the web service's, then the public ones by
// area id (the current game's first for id 616 and ids from 3400 up, the classic one's otherwise).
export function zoneMapCandidates(base, zoneName, floor, hasFloors) {
  const query = `zone=${encodeURIComponent(String(zoneName ?? '').trim())}${hasFloors ? `&floor=${encodeURIComponent(floor ?? 0)}` : ''}`;
  const list = [`${base}/api/v1/db/zone-map?${query}`];
  const id = zoneAreaId(zoneName);
  if (id) {
    const current = `${CURRENT_MAPS}/${id}.jpg`;
    const classic = `${CLASSIC_MAPS}/${id}.jpg`;
    list.push(...(id === 616 || id >= 3400 ? [current, classic] : [classic, current]));
  }
  return list;
}

// ---- built-in guides ---------------------------------------------------------------------
// Leveling builds, gear builds and instance guides for the original game's content, shown
// under "Related Guides" on the entries they name.

const build = (id, className, spec, role, summary, stats, rotation, train, skip, talents) =>
  ({ id, kind: 'leveling', title: `${spec} ${className} Leveling`, className, spec, role, summary, stats, rotation, train, skip, talents });

export const LEVELING_BUILDS = [
  build('hunter-bm', 'Hunter', 'Beast Mastery', 'Ranged DPS',
    'The fastest and safest solo leveler: the pet tanks while you shoot, and you rarely stop to rest.',
    ['Agility', 'Attack Power', 'Stamina', 'Intellect'],
    ["Send the pet in and let it build threat", 'Hunter\'s Mark, then Serpent Sting', 'Auto Shot with Arcane Shot weaving', 'Mend Pet between pulls; Wing Clip and step back when something reaches you'],
    ['Serpent Sting', 'Arcane Shot', "Hunter's Mark", 'Mend Pet', 'Aspect of the Hawk', 'Feign Death', 'Multi-Shot', 'Aimed Shot'],
    ['Raptor Strike', 'Mongoose Bite', 'Scorpid Sting'],
    ['Improved Aspect of the Hawk 5/5', 'Endurance Training 5/5', 'Thick Hide 3/3', 'Unleashed Fury 5/5', 'Ferocity 5/5', 'Bestial Wrath at 40']),
  build('warrior-arms', 'Warrior', 'Arms', 'Melee DPS',
    'Big two-handed hits and Sweeping Strikes for pairs of mobs; eat between pulls and keep the best weapon you can find.',
    ['Strength', 'Stamina', 'Agility', 'Critical Strike'],
    ['Charge in, Rend on anything that lives long', 'Overpower whenever it lights up', 'Heroic Strike to spend rage, Execute below 20%', 'Sweeping Strikes when two or more are in front of you'],
    ['Rend', 'Overpower', 'Execute', 'Sweeping Strikes', 'Mortal Strike', 'Thunder Clap', 'Heroic Strike', 'Battle Shout'],
    ['Shield Bash', 'Revenge', 'Shield Block'],
    ['Improved Heroic Strike 3/3', 'Tactical Mastery 5/5', 'Deep Wounds 3/3', 'Two-Handed Weapon Specialization 5/5', 'Sweeping Strikes at 30', 'Mortal Strike at 40']),
  build('warrior-prot', 'Warrior', 'Protection', 'Tank',
    'Slower alone but strong in dungeons: sword and board, steady threat and very few deaths.',
    ['Stamina', 'Defense', 'Armor', 'Strength'],
    ['Charge, then swap to Defensive Stance', 'Sunder Armor on the main target', 'Revenge whenever it lights up, Shield Block to keep it lit', 'Thunder Clap and Demoralizing Shout on groups'],
    ['Sunder Armor', 'Revenge', 'Shield Block', 'Taunt', 'Shield Bash', 'Thunder Clap', 'Demoralizing Shout', 'Shield Slam'],
    ['Sweeping Strikes', 'Intercept'],
    ['Shield Specialization 5/5', 'Anticipation 5/5', 'Toughness 5/5', 'Improved Shield Block 3/3', 'Last Stand at 20', 'Shield Slam at 40']),
  build('mage-frost', 'Mage', 'Frost', 'Ranged DPS',
    'Kite and control with slows and roots; conjure food and water so rest costs nothing.',
    ['Intellect', 'Spell Power', 'Stamina', 'Spirit'],
    ['Frostbolt from range', 'Frost Nova when it closes in, step back, Frostbolt again', 'Fire Blast and Cone of Cold to finish', 'Blizzard for area pulls at higher levels'],
    ['Frostbolt', 'Frost Nova', 'Fire Blast', 'Cone of Cold', 'Blizzard', 'Blink', 'Conjure Water', 'Arcane Intellect'],
    ['Fireball', 'Scorch', 'Flamestrike'],
    ['Improved Frostbolt 5/5', 'Ice Shards 5/5', 'Permafrost 3/3', 'Shatter 5/5', 'Ice Block at 30', 'Improved Cone of Cold 3/3']),
  build('priest-shadow', 'Priest', 'Shadow', 'Ranged DPS',
    'Damage over time and a shield, with Spirit Tap turning every kill into free mana.',
    ['Intellect', 'Spirit', 'Spell Power', 'Stamina'],
    ['Power Word: Shield first', 'Shadow Word: Pain, then Mind Blast', 'Mind Flay to finish', 'Wand when mana is low and Spirit Tap is up'],
    ['Shadow Word: Pain', 'Mind Blast', 'Mind Flay', 'Power Word: Shield', 'Renew', 'Shadowform', 'Psychic Scream', 'Inner Fire'],
    ['Holy Fire', 'Smite'],
    ['Spirit Tap 5/5', 'Improved Shadow Word: Pain 2/2', 'Shadow Focus 5/5', 'Mind Flay at 20', 'Shadowform at 40', 'Wand Specialization 5/5']),
  build('rogue-combat', 'Rogue', 'Combat', 'Melee DPS',
    'Steady sword damage with good defenses; bandages and Evasion keep you going between rests.',
    ['Agility', 'Attack Power', 'Strength', 'Stamina'],
    ['Open with Cheap Shot or Sinister Strike', 'Slice and Dice at two or three points', 'Sinister Strike to build, Eviscerate to finish', 'Evasion and Sprint when a pull goes wrong'],
    ['Sinister Strike', 'Slice and Dice', 'Eviscerate', 'Evasion', 'Kick', 'Sprint', 'Blade Flurry', 'Riposte'],
    ['Garrote', 'Ambush', 'Rupture'],
    ['Improved Sinister Strike 2/2', 'Lightning Reflexes 5/5', 'Precision 5/5', 'Sword Specialization 5/5', 'Blade Flurry at 30', 'Adrenaline Rush at 40']),
  build('warlock-affliction', 'Warlock', 'Affliction', 'Ranged DPS',
    'Curses and corruptions on everything while the voidwalker tanks; Life Tap and Drain Life mean you almost never drink.',
    ['Stamina', 'Intellect', 'Spell Power', 'Spirit'],
    ['Send the voidwalker, then Corruption and Curse of Agony', 'Immolate on single tough mobs', 'Drain Life while dots run', 'Drain Soul on the last tick for shards'],
    ['Corruption', 'Curse of Agony', 'Drain Life', 'Life Tap', 'Drain Soul', 'Fear', 'Siphon Life', 'Dark Pact'],
    ['Searing Pain', 'Rain of Fire'],
    ['Improved Corruption 5/5', 'Improved Drain Life 5/5', 'Fel Concentration 5/5', 'Amplify Curse at 20', 'Siphon Life at 30', 'Dark Pact at 40']),
  build('paladin-ret', 'Paladin', 'Retribution', 'Melee DPS',
    'Seal and judge with a slow two-hander; Blessing of Wisdom keeps mana up between pulls.',
    ['Strength', 'Stamina', 'Intellect', 'Critical Strike'],
    ['Seal of Righteousness, then Judgement', 'Seal of the Crusader judged on long fights', 'Holy Light between pulls', 'Hammer of Justice to stop runners and casters'],
    ['Seal of Righteousness', 'Judgement', 'Seal of the Crusader', 'Seal of Command', 'Blessing of Might', 'Hammer of Justice', 'Consecration', 'Divine Protection'],
    ['Holy Shock', 'Turn Undead'],
    ['Benediction 5/5', 'Improved Judgement 2/2', 'Conviction 5/5', 'Seal of Command at 20', 'Two-Handed Weapon Specialization 3/3', 'Repentance at 40']),
  build('paladin-prot', 'Paladin', 'Protection', 'Tank',
    'Consecration and Blessing of Sanctuary pull groups that other classes cannot; best once you have a shield and spell power.',
    ['Stamina', 'Defense', 'Intellect', 'Spell Power'],
    ['Gather the pull around you', 'Consecration, then Seal of Righteousness', 'Holy Shield to keep the blocks coming', 'Judgement when mana allows'],
    ['Consecration', 'Holy Shield', 'Blessing of Sanctuary', 'Seal of Righteousness', 'Righteous Fury', 'Judgement', 'Devotion Aura', 'Lay on Hands'],
    ['Seal of Command', 'Repentance'],
    ['Redoubt 5/5', 'Toughness 5/5', 'Improved Righteous Fury 3/3', 'Blessing of Sanctuary at 30', 'Reckoning 5/5', 'Holy Shield at 40']),
  build('druid-feral', 'Druid', 'Feral', 'Melee DPS',
    'Cat form for damage, bear form when it gets hairy, travel form between quests; the most flexible leveler.',
    ['Strength', 'Agility', 'Stamina', 'Intellect'],
    ['Prowl, then Ravage or Claw', 'Rake early, Claw to build points', 'Ferocious Bite to finish', 'Bear form and Demoralizing Roar on bad pulls'],
    ['Claw', 'Rake', 'Ferocious Bite', 'Prowl', 'Bear Form', 'Maul', 'Swipe', 'Faerie Fire (Feral)'],
    ['Starfire', 'Hurricane', 'Tranquility'],
    ['Ferocity 5/5', 'Feral Instinct 5/5', 'Sharpened Claws 3/3', 'Blood Frenzy 2/2', 'Feral Charge at 20', 'Leader of the Pack at 40']),
  build('shaman-enhancement', 'Shaman', 'Enhancement', 'Melee DPS',
    'Windfury two-handers with shocks and totems; heal yourself when needed and keep going.',
    ['Strength', 'Agility', 'Intellect', 'Stamina'],
    ['Windfury Weapon or Rockbiter on the weapon', 'Strength of Earth Totem on long pulls', 'Earth Shock to interrupt, Flame Shock on runners', 'Lightning Shield on at all times'],
    ['Windfury Weapon', 'Earth Shock', 'Flame Shock', 'Lightning Shield', 'Strength of Earth Totem', 'Stormstrike', 'Healing Wave', 'Ghost Wolf'],
    ['Chain Heal', 'Mana Tide Totem'],
    ['Ancestral Knowledge 5/5', 'Shield Specialization 5/5', 'Thundering Strikes 5/5', 'Flurry 5/5', 'Two-Handed Axes and Maces', 'Stormstrike at 40']),
];

// Items per slot: [slot, item id, name, alternatives [[id, name]]].
const gear = (id, className, spec, role, summary, phase1, preRaid) => ({ id, kind: 'gear', title: `${spec} ${className} Gear`, className, spec, role, summary, phase1, preRaid });
const piece = (slot, itemId, name, ...alternatives) => ({ slot, itemId, name, alternatives: alternatives.map(([i, n]) => ({ itemId: i, name: n })) });

export const GEAR_BUILDS = [
  gear('warrior-fury', 'Warrior', 'Fury', 'Melee DPS', 'Hit to 9%, then Strength and critical strike; dual wield swords or maces for the weapon skill.',
    [piece('Head', 12640, 'Lionheart Helm', [16866, 'Helm of Might']), piece('Neck', 18404, 'Onyxia Tooth Pendant'), piece('Shoulder', 12927, 'Truestrike Shoulders'),
      piece('Back', 13340, 'Cape of the Black Baron'), piece('Chest', 11726, 'Savage Gladiator Chain'), piece('Hands', 14551, "Edgemaster's Handguards", [15063, 'Devilsaur Gauntlets']),
      piece('Waist', 19137, 'Onslaught Girdle'), piece('Legs', 15062, 'Devilsaur Leggings'), piece('Finger', 18821, 'Quick Strike Ring', [17063, 'Band of Accuria']),
      piece('Trinket', 11815, 'Hand of Justice', [13965, "Blackhand's Breadth"]), piece('Main Hand', 18832, 'Brutality Blade', [17075, "Vis'kag the Bloodletter"]),
      piece('Off Hand', 18816, "Perdition's Blade"), piece('Ranged', 17069, "Striker's Mark")],
    [piece('Head', 12640, 'Lionheart Helm'), piece('Neck', 15411, 'Mark of Fordring'), piece('Shoulder', 12927, 'Truestrike Shoulders'), piece('Back', 13340, 'Cape of the Black Baron'),
      piece('Chest', 11726, 'Savage Gladiator Chain'), piece('Hands', 15063, 'Devilsaur Gauntlets'), piece('Legs', 15062, 'Devilsaur Leggings'),
      piece('Trinket', 11815, 'Hand of Justice', [13965, "Blackhand's Breadth"]), piece('Main Hand', 11684, 'Ironfoe', [12940, 'Dal\'Rend\'s Sacred Charge']),
      piece('Off Hand', 12939, "Dal'Rend's Tribal Guardian")]),
  gear('warrior-prot', 'Warrior', 'Protection', 'Tank', 'Defense to 440 so bosses cannot crit you, then Stamina and armor; keep some threat gear for trash.',
    [piece('Head', 16866, 'Helm of Might'), piece('Shoulder', 16868, 'Pauldrons of Might'), piece('Chest', 16865, 'Breastplate of Might'), piece('Wrist', 16861, 'Bracers of Might'),
      piece('Hands', 16863, 'Gauntlets of Might'), piece('Waist', 16864, 'Belt of Might'), piece('Legs', 16867, 'Legplates of Might'), piece('Feet', 16862, 'Sabatons of Might'),
      piece('Main Hand', 18348, "Quel'Serrar"), piece('Off Hand', 17066, 'Drillborer Disk')],
    [piece('Head', 16731, 'Helm of Valor'), piece('Shoulder', 16733, 'Spaulders of Valor'), piece('Chest', 16730, 'Breastplate of Valor'), piece('Wrist', 16735, 'Bracers of Valor'),
      piece('Hands', 16737, 'Gauntlets of Valor'), piece('Waist', 16736, 'Belt of Valor'), piece('Legs', 16732, 'Legplates of Valor'), piece('Feet', 16734, 'Boots of Valor')]),
  gear('hunter-mm', 'Hunter', 'Marksmanship', 'Ranged DPS', 'Agility above all, hit to 9%; Rhok\'delar is the phase-1 goal.',
    [piece('Head', 16846, "Giantstalker's Helmet", [18817, 'Crown of Destruction']), piece('Neck', 18404, 'Onyxia Tooth Pendant'), piece('Shoulder', 16848, "Giantstalker's Epaulets"),
      piece('Chest', 16845, "Giantstalker's Breastplate"), piece('Wrist', 16850, "Giantstalker's Bracers"), piece('Hands', 16852, "Giantstalker's Gloves", [15063, 'Devilsaur Gauntlets']),
      piece('Waist', 16851, "Giantstalker's Belt"), piece('Legs', 16847, "Giantstalker's Leggings", [15062, 'Devilsaur Leggings']), piece('Feet', 16849, "Giantstalker's Boots"),
      piece('Finger', 17063, 'Band of Accuria'), piece('Ranged', 18713, "Rhok'delar, Longbow of the Ancient Keepers")],
    [piece('Head', 16677, "Beaststalker's Cap"), piece('Shoulder', 16679, "Beaststalker's Mantle"), piece('Chest', 16674, "Beaststalker's Tunic"), piece('Hands', 16676, "Beaststalker's Gloves"),
      piece('Legs', 15062, 'Devilsaur Leggings'), piece('Trinket', 11815, 'Hand of Justice'), piece('Ranged', 18323, "Satyr's Bow", [12651, 'Blackcrow'])]),
  gear('rogue-combat', 'Rogue', 'Combat', 'Melee DPS', 'Hit to 9% with swords, then Agility; Nightslayer four pieces for the Vanish bonus.',
    [piece('Head', 16821, 'Nightslayer Cover'), piece('Neck', 18404, 'Onyxia Tooth Pendant'), piece('Shoulder', 16823, 'Nightslayer Shoulder Pads'), piece('Chest', 16820, 'Nightslayer Chestpiece'),
      piece('Hands', 15063, 'Devilsaur Gauntlets', [16826, 'Nightslayer Gloves']), piece('Legs', 15062, 'Devilsaur Leggings', [16822, 'Nightslayer Pants']),
      piece('Finger', 18821, 'Quick Strike Ring'), piece('Main Hand', 18832, 'Brutality Blade'), piece('Off Hand', 17075, "Vis'kag the Bloodletter")],
    [piece('Head', 16707, 'Shadowcraft Cap'), piece('Shoulder', 16708, 'Shadowcraft Spaulders'), piece('Chest', 16721, 'Shadowcraft Tunic'), piece('Hands', 15063, 'Devilsaur Gauntlets'),
      piece('Legs', 15062, 'Devilsaur Leggings'), piece('Trinket', 11815, 'Hand of Justice'), piece('Main Hand', 12940, "Dal'Rend's Sacred Charge"), piece('Off Hand', 12939, "Dal'Rend's Tribal Guardian")]),
  gear('mage', 'Mage', 'Fire / Frost', 'Ranged DPS', 'Spell damage and hit; Talisman of Ephemeral Power and a spell-power dagger carry phase 1.',
    [piece('Head', 16795, 'Arcanist Crown'), piece('Neck', 18814, 'Choker of the Fire Lord'), piece('Shoulder', 16797, 'Arcanist Mantle'), piece('Chest', 19145, 'Robe of Volatile Power', [16798, 'Arcanist Robes']),
      piece('Waist', 19136, 'Mana Igniting Cord'), piece('Legs', 16796, 'Arcanist Leggings'), piece('Finger', 19147, 'Ring of Spell Power'), piece('Trinket', 18820, 'Talisman of Ephemeral Power'),
      piece('Main Hand', 17103, 'Azuresong Mageblade', [18842, 'Staff of Dominance']), piece('Off Hand', 19142, 'Fire Runed Grimoire')],
    [piece('Head', 16686, 'Magister\'s Crown'), piece('Shoulder', 16689, 'Magister\'s Mantle'), piece('Chest', 16688, 'Magister\'s Robes'), piece('Trinket', 12930, 'Briarwood Reed'),
      piece('Main Hand', 18878, 'Sorcerous Dagger'), piece('Off Hand', 13968, 'Eye of the Beast'), piece('Finger', 12103, 'Star of Mystaria')]),
  gear('warlock', 'Warlock', 'Destruction', 'Ranged DPS', 'Spell damage first, then hit and Stamina; Felheart is a solid start.',
    [piece('Head', 16808, 'Felheart Horns'), piece('Neck', 18814, 'Choker of the Fire Lord'), piece('Shoulder', 16807, 'Felheart Shoulder Pads'), piece('Chest', 19145, 'Robe of Volatile Power', [16809, 'Felheart Robes']),
      piece('Waist', 19136, 'Mana Igniting Cord'), piece('Legs', 16810, 'Felheart Pants'), piece('Trinket', 18820, 'Talisman of Ephemeral Power'), piece('Main Hand', 17103, 'Azuresong Mageblade'),
      piece('Off Hand', 19142, 'Fire Runed Grimoire')],
    [piece('Head', 16698, 'Dreadmist Mask'), piece('Shoulder', 16701, 'Dreadmist Mantle'), piece('Chest', 16700, 'Dreadmist Robe'), piece('Trinket', 12930, 'Briarwood Reed'),
      piece('Main Hand', 18878, 'Sorcerous Dagger'), piece('Off Hand', 13968, 'Eye of the Beast')]),
  gear('priest', 'Priest', 'Holy', 'Healer', 'Healing power and Spirit for the five-second rule; mana per five once the raid runs long.',
    [piece('Head', 16813, 'Circlet of Prophecy'), piece('Shoulder', 16816, 'Mantle of Prophecy'), piece('Chest', 16815, 'Robes of Prophecy'), piece('Wrist', 16819, 'Vambraces of Prophecy'),
      piece('Hands', 16812, 'Gloves of Prophecy'), piece('Waist', 16817, 'Girdle of Prophecy'), piece('Legs', 16814, 'Pants of Prophecy'), piece('Feet', 16811, 'Boots of Prophecy')],
    [piece('Head', 16693, 'Devout Crown'), piece('Shoulder', 16695, 'Devout Mantle'), piece('Chest', 16690, 'Devout Robe'), piece('Hands', 16692, 'Devout Gloves'), piece('Legs', 16694, 'Devout Skirt'),
      piece('Feet', 16691, 'Devout Sandals')]),
  gear('paladin-holy', 'Paladin', 'Holy', 'Healer', 'Healing power and Intellect for Illumination crits; Lawbringer eight pieces in phase 1.',
    [piece('Head', 16854, 'Lawbringer Helm'), piece('Shoulder', 16856, 'Lawbringer Spaulders'), piece('Chest', 16853, 'Lawbringer Chestguard'), piece('Wrist', 16857, 'Lawbringer Bracers'),
      piece('Hands', 16860, 'Lawbringer Gauntlets'), piece('Waist', 16858, 'Lawbringer Belt'), piece('Legs', 16855, 'Lawbringer Legplates'), piece('Feet', 16859, 'Lawbringer Boots')],
    [piece('Head', 16727, 'Lightforge Helm'), piece('Shoulder', 16729, 'Lightforge Spaulders'), piece('Chest', 16726, 'Lightforge Breastplate'), piece('Hands', 16724, 'Lightforge Gauntlets'),
      piece('Legs', 16728, 'Lightforge Legplates'), piece('Feet', 16725, 'Lightforge Boots')]),
  gear('shaman-resto', 'Shaman', 'Restoration', 'Healer', 'Healing power and mana per five for Chain Heal all night; Earthfury in phase 1.',
    [piece('Head', 16842, 'Earthfury Helmet'), piece('Shoulder', 16844, 'Earthfury Epaulets'), piece('Chest', 16841, 'Earthfury Vestments'), piece('Wrist', 16840, 'Earthfury Bracers'),
      piece('Hands', 16839, 'Earthfury Gauntlets'), piece('Waist', 16838, 'Earthfury Belt'), piece('Legs', 16843, 'Earthfury Legguards'), piece('Feet', 16837, 'Earthfury Boots')],
    [piece('Head', 16667, 'Coif of Elements'), piece('Shoulder', 16669, 'Pauldrons of Elements'), piece('Chest', 16666, 'Vest of Elements'), piece('Hands', 16672, 'Gauntlets of Elements'),
      piece('Legs', 16668, 'Kilt of Elements'), piece('Feet', 16670, 'Boots of Elements')]),
  gear('druid-resto', 'Druid', 'Restoration', 'Healer', 'Healing power and Intellect; Cenarion for the Rejuvenation bonus, Spirit for regeneration.',
    [piece('Head', 16834, 'Cenarion Helm'), piece('Shoulder', 16836, 'Cenarion Spaulders'), piece('Chest', 16833, 'Cenarion Vestments'), piece('Wrist', 16830, 'Cenarion Bracers'),
      piece('Hands', 16831, 'Cenarion Gloves'), piece('Waist', 16828, 'Cenarion Belt'), piece('Legs', 16835, 'Cenarion Leggings'), piece('Feet', 16829, 'Cenarion Boots')],
    [piece('Head', 16720, 'Wildheart Cowl'), piece('Shoulder', 16718, 'Wildheart Spaulders'), piece('Chest', 16706, 'Wildheart Vest'), piece('Hands', 16717, 'Wildheart Gloves'),
      piece('Legs', 16719, 'Wildheart Kilt'), piece('Feet', 16715, 'Wildheart Boots')]),
  gear('druid-feral', 'Druid', 'Feral', 'Tank / Melee DPS', 'Strength and Agility for cat, armor and Stamina for bear; Manual Crowd Pummeler for burst.',
    [piece('Head', 8345, 'Wolfshead Helm'), piece('Neck', 18404, 'Onyxia Tooth Pendant'), piece('Hands', 15063, 'Devilsaur Gauntlets'), piece('Legs', 15062, 'Devilsaur Leggings'),
      piece('Finger', 17063, 'Band of Accuria'), piece('Trinket', 13965, "Blackhand's Breadth"), piece('Main Hand', 9449, 'Manual Crowd Pummeler')],
    [piece('Head', 8345, 'Wolfshead Helm'), piece('Chest', 11726, 'Savage Gladiator Chain'), piece('Hands', 15063, 'Devilsaur Gauntlets'), piece('Legs', 15062, 'Devilsaur Leggings'),
      piece('Trinket', 11815, 'Hand of Justice'), piece('Main Hand', 9449, 'Manual Crowd Pummeler')]),
];

const instance = (id, name, type, levels, zone, size, summary, bosses, areaId) => ({ id, kind: 'instance', title: name, name, type, levels, zone, size, summary, bosses, areaId });

export const INSTANCE_GUIDES = [
  instance('deadmines', 'The Deadmines', 'Dungeon', '17-26', 'Westfall', 5, 'The Defias hideout under Moonbrook: a long run through the mine to the ship in the cove. Bring a rogue or engineer for the doors or go the long way.',
    ["Rhahk'Zor", "Sneed's Shredder", 'Gilnid', 'Mr. Smite', 'Captain Greenskin', 'Edwin VanCleef', 'Cookie'], 1581),
  instance('scarlet-monastery', 'Scarlet Monastery', 'Dungeon', '26-45', 'Tirisfal Glades', 5, 'Four wings of Crusaders: Graveyard, Library, Armory and Cathedral. Run them in that order as you level.',
    ['Interrogator Vishas', 'Bloodmage Thalnos', 'Houndmaster Loksey', 'Arcanist Doan', 'Herod', 'High Inquisitor Fairbanks', 'Scarlet Commander Mograine', 'High Inquisitor Whitemane'], 796),
  instance('zulfarrak', "Zul'Farrak", 'Dungeon', '44-54', 'Tanaris', 5, 'A troll city in the desert; the pyramid event on the stairs is the hardest fight, Gahz\'rilla needs the Mallet of Zul\'Farrak.',
    ["Antu'sul", 'Theka the Martyr', "Witch Doctor Zum'rah", 'Nekrum Gutchewer', "Shadowpriest Sezz'ziz", 'Sergeant Bly', 'Hydromancer Velratha', "Gahz'rilla", 'Chief Ukorz Sandscalp'], 1176),
  instance('brd', 'Blackrock Depths', 'Dungeon', '52-60', 'Blackrock Mountain', 5, 'The Dark Iron capital, the largest dungeon of the game; many quests, the Lyceum and the Emperor at the end.',
    ['High Interrogator Gerstahn', 'Lord Roccor', "Bael'Gar", 'Lord Incendius', 'Fineous Darkvire', 'General Angerforge', 'Golem Lord Argelmach', 'Phalanx', 'Ambassador Flamelash', 'Magmus', 'Emperor Dagran Thaurissan'], 1584),
  instance('stratholme', 'Stratholme', 'Dungeon', '58-60', 'Eastern Plaguelands', 5, 'The burned city: the living side with the Scarlet bastion and Balnazzar, the undead side with the Baron and his 45-minute run.',
    ['Timmy the Cruel', 'Malor the Zealous', 'Cannon Master Willey', 'Archivist Galford', 'Balnazzar', 'Baroness Anastari', "Nerub'enkan", 'Maleki the Pallid', 'Magistrate Barthilas', 'Ramstein the Gorger', 'Baron Rivendare'], 2017),
  instance('onyxia', "Onyxia's Lair", 'Raid', '60', 'Dustwallow Marsh', 40, 'One dragon in three phases: tank her sideways, stay out of the breath, and watch the whelps and the deep breath in phase two.',
    ['Onyxia'], 2159),
  instance('zulgurub', "Zul'Gurub", 'Raid', '60', 'Stranglethorn Vale', 20, 'The Gurubashi capital with the Blood God Hakkar; five priests, optional bosses, and reputation with the Zandalar Tribe.',
    ['High Priestess Jeklik', 'High Priest Venoxis', "High Priestess Mar'li", 'Bloodlord Mandokir', 'High Priest Thekal', 'High Priestess Arlokk', "Jin'do the Hexxer", 'Hakkar'], 1977),
  instance('bwl', 'Blackwing Lair', 'Raid', '60', 'Blackrock Mountain', 40, 'Nefarian\'s lair at the top of the mountain: Razorgore\'s eggs, the Vaelastrasz burn, the drakes and Chromaggus before Nefarian himself.',
    ['Razorgore the Untamed', 'Vaelastrasz the Corrupt', 'Broodlord Lashlayer', 'Firemaw', 'Ebonroc', 'Flamegor', 'Chromaggus', 'Nefarian'], 2677),
  instance('naxxramas', 'Naxxramas', 'Raid', '60', 'Eastern Plaguelands', 40, 'The floating necropolis: four wings (Arachnid, Plague, Military, Construct), then Sapphiron and Kel\'Thuzad.',
    ["Anub'Rekhan", 'Grand Widow Faerlina', 'Maexxna', 'Noth the Plaguebringer', 'Heigan the Unclean', 'Loatheb', 'Instructor Razuvious', 'Gothik the Harvester', 'The Four Horsemen', 'Patchwerk', 'Grobbulus', 'Gluth', 'Thaddius', 'Sapphiron', "Kel'Thuzad"], 3456),
];
