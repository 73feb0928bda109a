/*
 * Builds a character's profile from a chain of GraphQL requests made one after another. The loader
 * first settles on a character id or a name, realm and region, and the reply to that lookup
 * supplies the id and class name that the later requests rely on. The zone list and recent reports
 * then decide which zone's rankings are fetched, and those rankings name the encounters whose
 * target damage is looked up last. Failures of the character and rankings requests end the load,
 * while a missing zone list or missing targets only leave parts of the profile empty.
 */
#include "wcl/wcl_profile.hpp"

#include <algorithm>
#include <set>

#include "common/text.hpp"
#include "wcl/wcl_client.hpp"
#include "wcl/wcl_links.hpp"
#include "wcl/wcl_rankings.hpp"

namespace corvanthe {

using namespace wcl_json;

namespace {

// Shared by the by-id and by-name queries, so both replies have the same shape and one block of
// code can read either.
constexpr std::string_view kCharacterFields =
    "id name classID level server { name slug region { slug compactName } } "
    "recentReports(limit: 10) { data { code title startTime endTime zone { id name } } }";

// Cuts everything up to and including "://", for showing in a message. A base without a scheme
// comes back unchanged.
std::string host_of(const std::string& base) {
  const auto scheme = base.find("://");
  return scheme == std::string::npos ? base : base.substr(scheme + 3);
}

// Accepts a zone only if it has a non-zero id, at least one encounter and a name without "Complete
// Raid". `out` is written only on success, so callers must check the result before using it.
bool keep_zone(const Json& zone, WclZone& out) {
  auto id = unsigned_int(member(zone, "id"));
  const Json& encounters = member(zone, "encounters");
  const std::string name = trimmed(text(member(zone, "name")).value_or(""));
  if (!id || *id == 0 || !encounters.is_array() || encounters.empty()) return false;
  if (name.find("Complete Raid") != std::string::npos) return false;
  out = WclZone{static_cast<std::uint32_t>(*id), name, encounters.size()};
  return true;
}

}  // namespace

// Ids count from 1 and the table from 0, so id 2 reads names[1], "Druid". The upper bound of 13 is
// the table's length and has to grow with it.
std::string wcl_class_name(const Json& class_id) {
  static constexpr std::string_view names[] = {"DeathKnight", "Druid",  "Hunter",  "Mage",    "Monk",
                                               "Paladin",     "Priest", "Rogue",   "Shaman",  "Warlock",
                                               "Warrior",     "DemonHunter", "Evoker"};
  auto id = unsigned_int(class_id);
  if (!id || *id < 1 || *id > 13) return "Unknown";
  return std::string(names[*id - 1]);
}

// The two flavours differ in reply shape and in rules. Forever reads one expansion, makes names
// unique and sorts the result; the others keep the reply's order, take the first two expansions
// and stop adding at 16 zones. A reply without the expected array gives an empty list.
std::vector<WclZone> wcl_profile_zones(const Json& world_data, bool forever) {
  std::vector<WclZone> kept;
  if (forever) {
    const Json& zones = member(member(world_data, "expansion"), "zones");
    if (!zones.is_array()) return kept;
    // Holds pointers into world_data, so sorting rearranges only the pointers and the reply must
    // outlive this list.
    std::vector<const Json*> ordered;
    for (const auto& zone : zones) ordered.push_back(&zone);
    auto order_id = [](const Json* zone) -> std::int64_t {
      const Json& id = member(*zone, "id");
      return id.is_number_integer() ? id.get<std::int64_t>() : 99999;
    };
    // Ascending order decides who keeps a plain name when names repeat: with ids 3 and 7 both
    // called "Vault", 3 stays "Vault" and 7 becomes "Vault (#7)". The comparison ignores ASCII
    // case.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const Json* a, const Json* b) { return order_id(a) < order_id(b); });
    std::set<std::string> names;
    for (const Json* zone : ordered) {
      WclZone out;
      if (!keep_zone(*zone, out) || iequals_ascii(out.name, "Dungeons")) continue;
      if (!names.insert(ascii_lower(out.name)).second) out.name = out.name + " (#" + std::to_string(out.id) + ")";
      kept.push_back(std::move(out));
    }
    // Zones with two or more encounters come first, and within each group the higher id leads. Ids
    // 5 (1 encounter), 3 (8) and 4 (6) end up as 4, 3, 5. The first entry matters because the
    // loader falls back to it when no report suggests a zone.
    std::stable_sort(kept.begin(), kept.end(), [](const WclZone& a, const WclZone& b) {
      const bool a_many = a.encounter_count >= 2, b_many = b.encounter_count >= 2;
      if (a_many != b_many) return a_many;
      return a.id > b.id;
    });
    return kept;
  }
  const Json& expansions = member(world_data, "expansions");
  if (!expansions.is_array()) return kept;
  for (std::size_t e = 0; e < expansions.size() && e < 2; ++e) {
    const Json& zones = member(expansions[e], "zones");
    if (!zones.is_array()) continue;
    for (const auto& zone : zones) {
      WclZone out;
      // Here "Dungeons" anywhere in the name drops the zone, whereas the Forever branch drops only
      // a name equal to it.
      if (!keep_zone(zone, out) || out.name.find("Dungeons") != std::string::npos) continue;
      if (kept.size() < 16) kept.push_back(std::move(out));
    }
  }
  return kept;
}

// Works through seven numbered steps, with up to four requests: character, zones, rankings and
// targets. All of them use the same endpoint, which depends on the site named in a pasted link.
Result<std::pair<WclCharacterProfile, WclLinkedCharacter>> load_wcl_character_profile(
    const WclServices& services, const std::string& access_token, Flavor flavor, const std::vector<WclLinkedCharacter>& linked,
    const WclProfileRequest& request) {
  // 1. Which character.
  std::optional<std::uint64_t> id = request.character_id;
  std::optional<std::string> site;
  struct Lookup {
    std::string name, server, region;
  };
  std::optional<Lookup> lookup;
  // The name field may hold a pasted character link. An id found in it replaces
  // request.character_id; a link without one fills `lookup`, which is used only if no id is known.
  if (request.name) {
    if (auto link = parse_wcl_character_url(*request.name)) {
      site = link->site;
      if (link->id) {
        id = link->id;
      } else {
        lookup = Lookup{link->name, link->realm, link->region};
      }
    }
  }
  if (!id && !lookup) {
    const std::string name = request.name ? trimmed(*request.name) : std::string();
    if (name.empty()) return fail("Select a character or paste your Warcraft Logs character/report URL.");
    // A character linked earlier supplies its id, which spares the lookup by name. The search
    // stops at the first match, so the order of `linked` matters.
    for (const auto& character : linked) {
      if (!iequals_ascii(character.name, name)) continue;
      if (character.flavor == flavor || !request.realm ||
          iequals_ascii(character.server_name, *request.realm) || character.server_slug == wcl_slug(*request.realm)) {
        id = character.id;
        break;
      }
    }
    if (!id) {
      // The emptiness test comes after slugging, so a realm that is absent and one whose slug is
      // empty both become "pvp". A missing or blank region becomes "us" in the same way.
      std::string server = request.realm ? wcl_slug(*request.realm) : std::string();
      if (server.empty()) server = "pvp";
      std::string region = request.region ? ascii_lower(trim(*request.region)) : std::string();
      if (region.empty()) region = "us";
      lookup = Lookup{name, server, region};
    }
  }
  const std::string endpoint = wcl_api_endpoint(services.endpoints, flavor, site);
  const std::string base = wcl_site_base(services.endpoints, flavor, site);
  const HttpClient& http = services.http;

  // 2. The character.
  Result<Json> reply = fail("");
  // An id takes precedence over a name lookup. Either branch overwrites the placeholder failure in
  // `reply`.
  if (id) {
    reply = wcl_graphql(http, access_token, endpoint,
                        "query($id: Int!) { characterData { character(id: $id) { " + std::string(kCharacterFields) +
                            " } } }",
                        Json{{"id", *id}});
  } else {
    reply = wcl_graphql(http, access_token, endpoint,
                        "query($name: String!, $server: String!, $region: String!) { characterData { "
                        "character(name: $name, serverSlug: $server, serverRegion: $region) { " +
                            std::string(kCharacterFields) + " } } }",
                        Json{{"name", lookup->name}, {"server", lookup->server}, {"region", lookup->region}});
  }
  if (!reply) return fail(reply.error());
  // This and the references taken from it below point into `reply`, which therefore has to stay
  // alive and unchanged through step 3.
  const Json& character = member(member(*reply, "characterData"), "character");
  // The request can succeed and still hold no character, so this case gets its own message instead
  // of reply.error(). For Forever the message explains how to link a character.
  if (!character.is_object()) {
    if (flavor == Flavor::Forever) {
      return fail("WoW Forever characters must be linked once via a Raid Report URL or your WCL Character URL (e.g. " +
                  host_of(wcl_site_base(services.endpoints, Flavor::Forever)) +
                  "/character/id/...). Paste any report you appeared in under 'Report Coach' and Corvanthe will link "
                  "your character automatically!");
    }
    return fail(
        "Character not found on Warcraft Logs. Check character name, realm, and region\u2014or paste a WCL report "
        "URL you appeared in.");
  }

  // 3. The character and its reports.
  WclCharacterProfile profile;
  profile.id = unsigned_int(member(character, "id")).value_or(0);
  profile.name = text(member(character, "name")).value_or("Unknown");
  profile.class_name = wcl_class_name(member(character, "classID"));
  profile.level = u32(member(character, "level"));
  const Json& server = member(character, "server");
  profile.server_name = text(member(server, "name")).value_or("Unknown");
  profile.server_slug = text(member(server, "slug")).value_or("unknown");
  const Json& region = member(server, "region");
  // The compact name is preferred, then the slug, and "US" if the reply has neither.
  auto region_text = text(member(region, "compactName"));
  if (!region_text) region_text = text(member(region, "slug"));
  profile.region = region_text.value_or("US");
  profile.web_url = base + "/character/id/" + std::to_string(profile.id);
  profile.claim_url = base + "/profile";
  const Json& reports = member(member(character, "recentReports"), "data");
  if (reports.is_array()) {
    for (const auto& report : reports) {
      auto code = text(member(report, "code"));
      // The code is what the report's web address is built from, so an entry without one is left
      // out. Other missing fields take defaults.
      if (!code || code->empty()) continue;
      WclReportRef ref;
      ref.code = *code;
      ref.title = text(member(report, "title")).value_or("Raid Report");
      ref.start_time = unsigned_int(member(report, "startTime")).value_or(0);
      ref.end_time = unsigned_int(member(report, "endTime")).value_or(0);
      ref.zone_id = u32(member(member(report, "zone"), "id"));
      ref.zone_name = text(member(member(report, "zone"), "name")).value_or("Raid / Dungeon");
      ref.web_url = base + "/reports/" + ref.code;
      profile.recent_reports.push_back(std::move(ref));
    }
  }

  // 4. Zones; a failure leaves the list empty.
  const bool forever = flavor == Flavor::Forever;
  auto zones = wcl_graphql(http, access_token, endpoint,
                           forever ? "query { worldData { expansion(id: 3001) { zones { id name encounters { id } } } } }"
                                   : "query { worldData { expansions { id zones { id name encounters { id } } } } }");
  if (zones) profile.available_zones = wcl_profile_zones(member(*zones, "worldData"), forever);

  // 5. Zone choice.
  auto listed = [&](std::uint32_t zone) {
    return std::any_of(profile.available_zones.begin(), profile.available_zones.end(),
                       [&](const WclZone& z) { return z.id == zone; });
  };
  std::optional<std::uint32_t> zone = request.zone_id;
  // A zone given in the request is used as it is, without checking it against the list. Otherwise
  // the first report, in reply order, whose zone is in the list and is not named "Dungeons"
  // decides.
  if (!zone) {
    for (const auto& report : profile.recent_reports) {
      if (report.zone_id != 0 && !iequals_ascii(report.zone_name, "Dungeons") && listed(report.zone_id)) {
        zone = report.zone_id;
        break;
      }
    }
  }
  // Second pass without the list check. It covers an empty zone list, for example after a failed
  // zones request, where the first pass can match nothing.
  if (!zone) {
    for (const auto& report : profile.recent_reports) {
      if (report.zone_id != 0 && !iequals_ascii(report.zone_name, "Dungeons")) {
        zone = report.zone_id;
        break;
      }
    }
  }
  if (!zone && !profile.available_zones.empty()) zone = profile.available_zones.front().id;
  // The fixed id applies only when the request, the reports and the zone list all gave nothing, so
  // the rankings query below has a zone id in every case.
  profile.zone_id = zone.value_or(3003);
  // A name made from the number stands until a better one is found: first the zone list's, then
  // that of a report from the same zone.
  profile.zone_name = "Zone #" + std::to_string(profile.zone_id);
  bool named = false;
  for (const auto& z : profile.available_zones) {
    if (z.id == profile.zone_id) {
      profile.zone_name = z.name;
      named = true;
      break;
    }
  }
  if (!named) {
    for (const auto& report : profile.recent_reports) {
      if (report.zone_id == profile.zone_id) {
        profile.zone_name = report.zone_name;
        break;
      }
    }
  }

  // 6. Rankings.
  auto rankings = wcl_graphql(http, access_token, endpoint,
                              "query($id: Int!, $zid: Int!) { characterData { character(id: $id) { "
                              "zoneRankings(zoneID: $zid, metric: dps) } } }",
                              Json{{"id", profile.id}, {"zid", profile.zone_id}});
  // Unlike the zones request, a failure here fails the whole load, even though the character and
  // its reports are already known.
  if (!rankings) return fail(rankings.error());
  const Json& zone_rankings = member(member(member(*rankings, "characterData"), "character"), "zoneRankings");
  profile.best_avg = number(member(zone_rankings, "bestPerformanceAverage"));
  profile.median_avg = number(member(zone_rankings, "medianPerformanceAverage"));
  const Json& all_stars = member(zone_rankings, "allStars");
  // Only the first all-stars entry is read; with an empty array both all-stars fields stay unset.
  if (all_stars.is_array() && !all_stars.empty()) {
    if (auto rank = unsigned_int(member(all_stars[0], "rank"))) profile.all_stars_rank = static_cast<std::uint32_t>(*rank);
    profile.all_stars_percent = number(member(all_stars[0], "rankPercent"));
  }
  std::vector<WclSpecEncounter> items;
  const Json& rows = member(zone_rankings, "rankings");
  if (rows.is_array()) {
    for (const auto& row : rows) {
      WclEncounterRanking boss;
      const Json& encounter = member(row, "encounter");
      boss.encounter_id = u32(member(encounter, "id"));
      boss.encounter_name = text(member(encounter, "name")).value_or("Boss");
      boss.rank_percent = number(member(row, "rankPercent"));
      boss.median_percent = number(member(row, "medianPercent"));
      boss.best_dps = number(member(row, "bestAmount")).value_or(0);
      boss.total_kills = u32(member(row, "totalKills"));
      // A fastest kill of 0 is treated as no time and left unset.
      if (auto fastest = unsigned_int(member(row, "fastestKill")); fastest && *fastest != 0) {
        boss.fastest_kill_ms = fastest;
      }
      auto spec = text(member(row, "bestSpec"));
      if (!spec) spec = text(member(row, "spec"));
      if (spec && !spec->empty()) boss.spec = spec;
      // Targets can be requested only with a known class, a spec and a non-zero encounter id. A
      // boss lacking one of these is still listed in the profile, but without targets.
      if (profile.class_name != "Unknown" && boss.spec && boss.encounter_id != 0) {
        // If the row gives no total, this stays empty and wcl_rank_plan uses its own default
        // count.
        std::optional<std::uint32_t> ranked;
        if (auto total = unsigned_int(member(member(row, "allStars"), "total"))) {
          ranked = static_cast<std::uint32_t>(*total);
        }
        items.push_back(WclSpecEncounter{*boss.spec, boss.encounter_id, ranked});
      }
      profile.bosses.push_back(std::move(boss));
    }
  }

  // 7. Targets.
  const auto targets = fetch_top_spec_rankings(http, access_token, endpoint, profile.class_name, items);
  // Matching is by encounter id. If the targets request failed the map is empty, and the bosses
  // keep their own figures without targets.
  for (auto& boss : profile.bosses) {
    auto found = targets.find(boss.encounter_id);
    if (found == targets.end()) continue;
    boss.target90_dps = found->second.p90;
    boss.target95_dps = found->second.p95;
    boss.target99_dps = found->second.p99;
    // A missing percentage counts as 0 and so aims for the 90% tier. At 99 or above there is no
    // further tier and no label.
    const double p = boss.rank_percent.value_or(0);
    std::optional<std::string> label;
    std::optional<double> target;
    if (p < 90) {
      label = "90%", target = found->second.p90;
    } else if (p < 95) {
      label = "95%", target = found->second.p95;
    } else if (p < 99) {
      label = "99%", target = found->second.p99;
    }
    // The gap is reported only while best damage is below the target. At 92 percent with 1000 best
    // damage and a p95 of 1200, the label is "95%" and the gap 200; with 1300 best damage both
    // fields stay unset.
    if (label && target && boss.best_dps < *target) {
      boss.next_tier_label = label;
      boss.dps_to_next_tier = *target - boss.best_dps;
    }
  }

  // The link copies its values out of the profile, so it must be built before the return statement
  // moves the profile away.
  WclLinkedCharacter link{profile.id,          profile.name,   profile.server_name, profile.server_slug,
                          profile.region,      profile.class_name, flavor};
  return std::pair{std::move(profile), std::move(link)};
}

}  // namespace corvanthe
