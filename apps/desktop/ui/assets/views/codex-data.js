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
