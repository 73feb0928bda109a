/*
 * Turns one Warcraft Logs report into a pull-by-pull analysis of one player and a list of worded
 * findings. The stages of run_wcl_report_coach feed each other: the report query gives pulls,
 * players and rankings; the chosen player and their pulls shape the event and table queries; top
 * parses of the same class and spec become a Benchmark per encounter; the per-pull rules compare
 * the two and add to the Accumulators, from which the findings are written. A failed report, event
 * or table query ends the run, while failed zone or benchmark queries just leave their part out.
 */
#include "wcl/wcl_coach.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>
#include <set>

#include "common/unicode.hpp"
#include "common/text.hpp"
#include "wcl/wcl_client.hpp"
#include "wcl/wcl_links.hpp"
#include "wcl/wcl_rankings.hpp"

namespace corvanthe {

using namespace wcl_json;

namespace {

constexpr std::uint32_t kBurningShadow = 18789;
constexpr std::uint32_t kWeaknessAnalyzer = 1291101;
constexpr std::uint32_t kShadowTrance = 17941;
constexpr std::uint32_t kShadowBolt = 11661;
constexpr std::uint32_t kAmplifyCurse = 18288;
// Damage events with this ability id are left out of the miss count, whatever their hit type says.
constexpr std::uint32_t kNeverAMiss = 1;

// An absent step yields the shared null and the remaining steps stay on it, so one test at the end
// covers the whole chain. The result refers into `value`, which has to outlive it.
const Json& path(const Json& value, std::initializer_list<std::string_view> keys) {
  const Json* at = &value;
  for (auto key : keys) at = &member(*at, key);
  return *at;
}

// Lets callers loop over a list that may be absent or of another type: the loop then runs zero
// times. The fallback is static so that the returned reference stays valid.
const Json& array_or_empty(const Json& value) {
  static const Json empty = Json::array();
  return value.is_array() ? value : empty;
}

double num(const Json& value, double fallback = 0) { return number(value).value_or(fallback); }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  return fmt::format("{}", fmt::join(parts, separator));
}

bool contains_id(const Json& list, std::uint32_t id) {
  for (const auto& v : array_or_empty(list)) {
    if (auto n = unsigned_int(v); n && *n == id) return true;
  }
  return false;
}

// Milliseconds. An absent time counts as 0, so a fight with neither time lasts 0 ms and fails the
// length limits used on pulls.
double fight_duration_ms(const Json& fight) { return num(member(fight, "endTime")) - num(member(fight, "startTime")); }

// A character's ranking in one particular fight, looked up by fight id and lower-case name.
struct FightRanking {
  std::optional<double> rank_percent;
  std::optional<std::string> spec;
  std::optional<std::uint32_t> total_parses;
};

// What the rankings say about a name across the whole report. Fields are filled separately, each
// keeping the first value found, so they may come from different fights.
struct NameRanking {
  std::optional<std::uint64_t> id;
  std::optional<std::string> spec;
  std::optional<std::string> server;
};

// A boss the player met, listed once. `duration` is in seconds, at least 1, and comes from the
// first of the player's pulls of that boss; the search for a reference log of similar length uses
// it.
struct EncounterRef {
  std::string boss;
  std::optional<std::uint32_t> parses;
  std::uint32_t id = 0;
  double duration = 1;
};

// One ability in the reference log: its percentage of that player's damage and its casts per
// minute. `ticks_per_cast` stays empty without ticks or casts, which keeps the tick rule from
// comparing it.
struct AbilityStat {
  std::string name;
  double share = 0;
  double cpm = 0;
  std::optional<double> ticks_per_cast;
};

// What a strong parse of one encounter looks like. It is filled from several replies that may each
// fall short, so a rule has to test the field it needs and not just that the Benchmark exists.
struct Benchmark {
  std::optional<double> top1;
  std::optional<std::string> top1_name;
  std::optional<double> t90, t95, t99;
  std::map<std::uint32_t, AbilityStat> abilities;
  std::optional<double> off_target;
  std::vector<std::pair<std::uint32_t, std::string>> consumables;
  std::map<std::size_t, std::uint32_t> enchants;  // gear slot -> permanent enchant
  bool temporary_enchant = false;

  // Duplicates are found by name, not by id, so the same consumable seen under a second id keeps
  // the first one. This lets the combatant snapshot and the buff table both feed the list.
  void add_consumable(std::uint32_t id, const std::string& name) {
    if (!is_raid_consumable_buff(name)) return;
    for (const auto& [_, known] : consumables) {
      if (iequals_ascii(known, name)) return;
    }
    consumables.emplace_back(id, name);
  }
};

// Rows that share a guid are added together, giving one cast total per ability.
std::map<std::uint32_t, double> casts_by_guid(const Json& table) {
  std::map<std::uint32_t, double> out;
  for (const auto& entry : array_or_empty(path(table, {"data", "entries"}))) {
    out[u32(member(entry, "guid"))] += num(member(entry, "total"));
  }
  return out;
}

// The target that took the largest share counts as the main one. With totals of 600, 300 and 100
// the result is 40 percent; without damage it is 0, which also avoids dividing by zero.
double off_target_pct(const std::map<std::string, double>& per_target) {
  double sum = 0, largest = 0;
  for (const auto& [_, total] : per_target) {
    sum += total;
    largest = std::max(largest, total);
  }
  return sum > 0 ? (sum - largest) / sum * 100 : 0;
}

// Builds a quoted string for names and report codes that are written into the query text itself;
// other queries pass their values as GraphQL variables.
std::string graphql_text(std::string_view text) { return "\"" + wcl_graphql_name(text) + "\""; }

// The label for an absent temporary weapon enchant. consumable_display_name knows "Wizard Oil" but
// has no rule for the other label, so only the former adds a term to the finding.
std::string class_of_weapon_oil(const std::string& class_name) {
  for (std::string_view caster : {"Mage", "Druid", "Priest", "Shaman", "Warlock", "Paladin"}) {
    if (class_name == caster) return "Wizard Oil";
  }
  return "Weapon Stone / Oil";
}

// `slot` is the position in the combatant's gear array. Positions from 16 on get the generic name
// instead of reading past the table.
std::string slot_name(std::size_t slot) {
  static constexpr std::string_view names[] = {"Head",  "Neck",    "Shoulder", "Gear Slot", "Chest", "Waist",
                                               "Legs",  "Feet",    "Wrist",    "Hands",     "Ring",  "Ring",
                                               "Trinket", "Trinket", "Back",   "Main Hand"};
  return slot < 16 ? std::string(names[slot]) : "Gear Slot";
}

// Report-wide tallies of the per-pull rules.
struct Accumulators {
  // The notes are stored fully worded, so the findings at the end just join them and need no
  // second look at the pulls.
  std::vector<std::string> cleave_notes, tick_notes, death_notes, mind_control_notes, amplify_items;
  std::vector<std::pair<std::string, std::uint32_t>> missed;  // consumable -> pulls, first-missed order
  std::uint32_t early_weakness = 0;
  std::uint64_t trance_procs = 0, trance_refreshes = 0;
  double shadow_bolts = 0;
  std::uint64_t friendly_casts = 0;
  std::uint64_t deaths = 0;

  // The linear search keeps the order of first misses, which the later stable sort preserves
  // between equal counts.
  void miss(const std::string& name) {
    for (auto& [known, count] : missed) {
      if (known == name) {
        ++count;
        return;
      }
    }
    missed.emplace_back(name, 1);
  }
};

}  // namespace

bool is_raid_consumable_buff(std::string_view raw) {
  const std::string name = unicode_lower(trim(raw));
  // These exclusions come first because the words below match as substrings: a longer name holding
  // one of them would otherwise be accepted.
  if (name.empty() || name.find("xp boost") != std::string::npos || name.find("noggenfogger") != std::string::npos) {
    return false;
  }
  static constexpr std::string_view words[] = {
      "supreme power", "distilled wisdom", "flask of", "shadow power", "greater arcane elixir", "arcane elixir",
      "greater firepower", "fire power", "frost power", "elixir of the mongoose", "elixir of giants",
      "elixir of brute force", "greater agility", "mageblood", "major spellblasting potion",
      "potion of elemental purging", "destruction potion", "haste potion", "potion of speed",
      "potion of wild magic", "mighty rage", "winterfall firewater", "juju power", "juju might", "well fed",
      "blessed sunfruit", "increased intellect", "cerebral cortex", "gizzard gum", "roids", "ground scorpok"};
  for (auto word : words) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> consumable_display_name(std::string_view raw) {
  const std::string name = unicode_lower(raw);
  static constexpr std::pair<std::string_view, std::string_view> rules[] = {
      {"supreme power", "Flask of Supreme Power"},
      {"distilled wisdom", "Flask of Distilled Wisdom"},
      {"shadow power", "Elixir of Shadow Power"},
      {"greater arcane elixir", "Greater Arcane Elixir"},
      {"mongoose", "Elixir of the Mongoose"},
      {"spellblasting", "Major Spellblasting Potion"},
      {"elemental purging", "Potion of Elemental Purging"},
      {"wizard oil", "Wizard Oil"},
      {"firepower", "Elixir of Greater Firepower"},
      {"giants", "Elixir of Giants"},
      {"firewater", "Winterfall Firewater"},
      {"mighty rage", "Mighty Rage Potion"},
      {"destruction potion", "Destruction Potion"},
      {"haste potion", "Haste Potion"},
  };
  // The first rule that matches as a substring decides. A name without a rule gives nullopt; the
  // finding then still lists the consumable but adds no term for it.
  for (const auto& [word, display] : rules) {
    if (name.find(word) != std::string::npos) return std::string(display);
  }
  return std::nullopt;
}

// Returns the analysis together with the local characters whose Warcraft Logs id the rankings
// revealed; storing those is left to the caller. `token` must already be valid for the API, since
// nothing here renews it.
Result<std::pair<WclReportAnalysis, std::vector<WclLinkedCharacter>>> run_wcl_report_coach(
    const WclServices& services, const std::string& token, const std::string& report_input,
    const std::optional<std::string>& player_name_input, Flavor flavor,
    const std::vector<WtfCharacter>& local_characters) {
  // 1. Inputs.
  auto link = parse_wcl_report_input(report_input);
  // A site word found in the link outranks `flavor`, so the queries and the web links follow the
  // report's own site.
  if (!link) return fail(link.error());
  const std::string code = link->code;
  const std::string endpoint = wcl_api_endpoint(services.endpoints, flavor, link->site);
  const std::string base = wcl_site_base(services.endpoints, flavor, link->site);
  const HttpClient& http = services.http;
  auto graphql = [&](const std::string& query, const Json& variables) {
    return wcl_graphql(http, token, endpoint, query, variables);
  };

  // 2. The report.
  auto first = graphql(
      "query($code: String!) { reportData { report(code: $code) { title startTime endTime zone { id name } "
      "masterData { actors(type: \"Player\") { id name subType server } npcs: actors(type: \"NPC\") { id gameID "
      "name subType } abilities { gameID name type } } fights { id encounterID name kill startTime endTime "
      "bossPercentage fightPercentage friendlyPlayers } rankings } } }",
      Json{{"code", code}});
  if (!first) return fail(first.error());
  // This is a copy, and the fight pointers collected below refer into it. It must stay alive and
  // unchanged until the pulls have been analysed.
  const Json report = path(*first, {"reportData", "report"});
  // The query itself can succeed while the report member is null, so this case needs a message of
  // its own.
  if (!report.is_object()) {
    return fail("Report not found on Warcraft Logs (check the report code or whether it is marked private).");
  }
  WclReportAnalysis analysis;
  analysis.code = code;
  analysis.title = text(member(report, "title")).value_or("Raid Report");
  analysis.start_time = unsigned_int(member(report, "startTime")).value_or(0);
  analysis.zone_name = text(path(report, {"zone", "name"})).value_or("Raid");
  analysis.web_url = base + "/reports/" + code;

  std::map<std::uint32_t, std::string> ability_names;
  for (const auto& ability : array_or_empty(path(report, {"masterData", "abilities"}))) {
    auto name = text(member(ability, "name"));
    // An ability needs both an id and a name to be kept, and emplace keeps the first name given
    // for an id.
    if (unsigned_int(member(ability, "gameID")) && name) ability_names.emplace(u32(member(ability, "gameID")), *name);
  }

  // The same ranking rows go into two indexes: one for a percentile in a given fight, the other
  // for the spec, id and server known from the report as a whole.
  std::map<std::pair<std::uint32_t, std::string>, FightRanking> by_fight;
  std::map<std::string, NameRanking> by_name;
  std::vector<WclLinkedCharacter> discovered;
  for (const auto& fight_rankings : array_or_empty(path(report, {"rankings", "data"}))) {
    const std::uint32_t fight_id = u32(member(fight_rankings, "fightID"));
    const Json& roles = member(fight_rankings, "roles");
    if (!roles.is_object()) continue;
    for (const auto& [_, role] : roles.items()) {
      for (const auto& character : array_or_empty(member(role, "characters"))) {
        auto name = text(member(character, "name"));
        if (!name) continue;
        const std::string lower = unicode_lower(*name);
        std::optional<std::uint64_t> id = unsigned_int(member(character, "id"));
        // An id of 0 is treated as none, so that a later fight may still supply a real one.
        if (id && *id == 0) id.reset();
        std::optional<std::uint32_t> parses;
        if (auto total = unsigned_int(member(character, "totalParses"))) parses = static_cast<std::uint32_t>(*total);
        const auto spec = text(member(character, "spec"));
        const auto server_name = text(path(character, {"server", "name"}));
        const auto server_region = text(path(character, {"server", "region"}));
        by_fight[{fight_id, lower}] = FightRanking{number(member(character, "rankPercent")), spec, parses};
        auto& merged = by_name[lower];
        // Only empty fields are filled, so a spec absent from the first fight can come from a
        // later one.
        if (!merged.id) merged.id = id;
        if (!merged.spec) merged.spec = spec;
        if (!merged.server) merged.server = server_name;
        // A link needs an id and a server name, and the name must belong to a local character. The
        // search by id keeps a character ranked in several fights from being recorded more than
        // once.
        if (id && server_name) {
          for (const auto& local : local_characters) {
            if (!iequals_ascii(local.name, *name)) continue;
            const bool known = std::any_of(discovered.begin(), discovered.end(),
                                           [&](const WclLinkedCharacter& c) { return c.id == *id; });
            if (!known) {
              discovered.push_back(WclLinkedCharacter{*id, *name, *server_name, wcl_slug(*server_name),
                                                      server_region.value_or("US"),
                                                      text(member(character, "class")).value_or("Unknown"), flavor});
            }
            break;
          }
        }
      }
    }
  }

  // 3. Boss pulls.
  std::vector<const Json*> pulls;
  for (const auto& fight : array_or_empty(member(report, "fights"))) {
    // Only fights with a positive encounter id count as boss pulls; the rest of the report is left
    // out of the analysis.
    if (auto e = unsigned_int(member(fight, "encounterID")); e && *e > 0) pulls.push_back(&fight);
  }
  // Stubs are removed only when some pull clearly is real, with at least 15 s and 4 players. That
  // pull also meets the looser limits below, so the list cannot become empty here. An 8 s pull is
  // then dropped, while one of 12 s with three players stays. Without such a real pull the list is
  // kept whole, so a report of short or small pulls can still be analysed.
  if (pulls.size() >= 2) {
    const bool real_pull = std::any_of(pulls.begin(), pulls.end(), [](const Json* f) {
      return fight_duration_ms(*f) >= 15000 && array_or_empty(member(*f, "friendlyPlayers")).size() >= 4;
    });
    if (real_pull) {
      std::erase_if(pulls, [](const Json* f) {
        const Json& friends = member(*f, "friendlyPlayers");
        return !(fight_duration_ms(*f) >= 10000 && friends.is_array() && friends.size() > 2);
      });
    }
  }
  if (pulls.empty()) return fail("This report doesn't contain any boss pulls (only trash or short stub fights).");
  std::set<std::uint32_t> friendly;
  // Gathers the ids of the players present in the remaining pulls. An empty set means the report
  // named nobody, and the filter on players is then not applied.
  for (const Json* fight : pulls) {
    for (const auto& id : array_or_empty(member(*fight, "friendlyPlayers"))) {
      if (auto n = unsigned_int(id)) friendly.insert(static_cast<std::uint32_t>(*n));
    }
  }

  // 4. Players.
  std::set<std::uint32_t> player_ids;
  for (const auto& actor : array_or_empty(path(report, {"masterData", "actors"}))) {
    WclReportPlayer player;
    player.id = u32(member(actor, "id"));
    player.name = trimmed(text(member(actor, "name")).value_or(""));
    player.class_name = text(member(actor, "subType")).value_or("Unknown");
    // Actors without an id or name, and those marked as NPC, Pet or Unknown, cannot be analysed as
    // players.
    if (player.id == 0 || player.name.empty() || player.class_name == "NPC" || player.class_name == "Pet" ||
        player.class_name == "Unknown") {
      continue;
    }
    // The id is recorded before the presence filter, so a cast on a player who is left out of the
    // list is still recognised as a cast on a teammate.
    player_ids.insert(player.id);
    if (!friendly.empty() && !friendly.contains(player.id)) continue;
    const auto found = by_name.find(unicode_lower(player.name));
    if (found != by_name.end()) {
      player.wcl_character_id = found->second.id;
      player.spec = found->second.spec;
    }
    player.server = text(member(actor, "server"));
    // The actor's own server is preferred; the one from the rankings fills the gap.
    if (!player.server && found != by_name.end()) player.server = found->second.server;
    analysis.players.push_back(std::move(player));
  }
  // Sorting makes the choice below repeatable, because several of its steps take the first player
  // that fits.
  stable_sort_by_key(analysis.players, [](const WclReportPlayer& p) { return unicode_lower(p.name); });
  if (analysis.players.empty()) return fail("No friendly players were found in the boss pulls of this report.");

  // 5. The selected player.
  const WclReportPlayer* selected = nullptr;
  // The player is chosen by falling through five tests: exact name, part of a name, a local
  // character, a player with a known spec, and finally the first in the list. A requested name
  // that matches nobody therefore leads to the automatic choice and not to an error.
  const std::string wanted = player_name_input ? trimmed(*player_name_input) : std::string();
  if (!wanted.empty()) {
    for (const auto& p : analysis.players) {
      if (iequals_ascii(p.name, wanted)) {
        selected = &p;
        break;
      }
    }
    if (!selected) {
      // The exact pass over the whole list comes first, so a short name is not taken over by a
      // longer one that contains it and sorts earlier.
      const std::string lower = unicode_lower(wanted);
      for (const auto& p : analysis.players) {
        if (unicode_lower(p.name).find(lower) != std::string::npos) {
          selected = &p;
          break;
        }
      }
    }
  }
  if (!selected) {
    for (const auto& p : analysis.players) {
      if (std::any_of(local_characters.begin(), local_characters.end(),
                      [&](const WtfCharacter& c) { return iequals_ascii(c.name, p.name); })) {
        selected = &p;
        break;
      }
    }
  }
  if (!selected) {
    for (const auto& p : analysis.players) {
      if (p.spec) {
        selected = &p;
        break;
      }
    }
  }
  if (!selected) selected = &analysis.players.front();
  // `selected` points into the players list, so the record is copied, and `player` refers to the
  // copy inside `analysis`. That reference holds until `analysis` is moved out at the end.
  analysis.selected_player = *selected;
  const WclReportPlayer& player = analysis.selected_player;
  const std::string player_lower = unicode_lower(player.name);

  std::vector<const Json*> mine;
  for (const Json* fight : pulls) {
    const Json& friends = member(*fight, "friendlyPlayers");
    // A fight without a list of friendly players is assumed to include the player. If no pull is
    // left even so, the line after the loop falls back to the whole list.
    if (!friends.is_array() || friends.empty() || contains_id(friends, player.id)) mine.push_back(fight);
  }
  if (mine.empty()) mine = pulls;
  std::vector<std::string> fight_ids;
  for (const Json* fight : mine) fight_ids.push_back(std::to_string(u32(member(*fight, "id"))));
  const std::string fight_list = join(fight_ids, ",");

  // 6. The player's events.
  const Json pid_vars = Json{{"code", code}, {"pid", player.id}};
  // Aliases let one request return five event streams for the player. The events of the different
  // fights arrive mixed in one list per stream, which is why the rules later pick them out by
  // time. Doubled braces are fmt's escape for the literal braces of GraphQL.
  auto events_reply = graphql(
      fmt::format("query($code: String!, $pid: Int!) {{ reportData {{ report(code: $code) {{ "
                  "ci: events(fightIDs: [{0}], dataType: CombatantInfo, sourceID: $pid, limit: 100) {{ data }} "
                  "deaths: events(fightIDs: [{0}], dataType: Deaths, targetID: $pid, limit: 100) {{ data }} "
                  "casts: events(fightIDs: [{0}], dataType: Casts, sourceID: $pid, limit: 10000) {{ data }} "
                  "dmg: events(fightIDs: [{0}], dataType: DamageDone, sourceID: $pid, limit: 10000) {{ data }} "
                  "buffs: events(fightIDs: [{0}], dataType: Buffs, targetID: $pid, limit: 5000) {{ data }} }} }} }}",
                  fight_list),
      pid_vars);
  if (!events_reply) return fail(events_reply.error());
  const Json& event_report = path(*events_reply, {"reportData", "report"});
  const Json ci_events = array_or_empty(path(event_report, {"ci", "data"}));
  const Json death_events = array_or_empty(path(event_report, {"deaths", "data"}));
  const Json cast_events = array_or_empty(path(event_report, {"casts", "data"}));
  const Json damage_events = array_or_empty(path(event_report, {"dmg", "data"}));
  const Json buff_events = array_or_empty(path(event_report, {"buffs", "data"}));

  // 7. The tables, five fights a request.
  struct Tables {
    // The four tables of one fight: the raid's damage, then the player's own damage, casts and
    // buffs.
    Json raid, pdmg, pcasts, pbuffs;
  };
  std::map<std::uint32_t, Tables> tables;
  // Each fight asks for four tables, so a request carries at most 20 of them. Twelve pulls take
  // three requests, with five, five and two fights.
  for (std::size_t at = 0; at < mine.size(); at += 5) {
    std::vector<std::string> parts;
    for (std::size_t i = at; i < std::min(mine.size(), at + 5); ++i) {
      const std::uint32_t n = u32(member(*mine[i], "id"));
      parts.push_back(fmt::format(
          "f{0}_raid: table(fightIDs: [{0}], dataType: DamageDone) f{0}_pdmg: table(fightIDs: [{0}], dataType: "
          "DamageDone, sourceID: $pid) f{0}_pcasts: table(fightIDs: [{0}], dataType: Casts, sourceID: $pid) "
          "f{0}_pbuffs: table(fightIDs: [{0}], dataType: Buffs, sourceID: $pid)",
          n));
    }
    auto chunk = graphql(fmt::format("query($code: String!, $pid: Int!) {{ reportData {{ report(code: $code) {{ {} }} }} }}",
                                     join(parts, "\n")),
                         pid_vars);
    if (!chunk) return fail(chunk.error());
    const Json& r = path(*chunk, {"reportData", "report"});
    for (std::size_t i = at; i < std::min(mine.size(), at + 5); ++i) {
      const std::uint32_t n = u32(member(*mine[i], "id"));
      // The alias has to be built exactly as in the query above; a different spelling would read
      // as null and leave the tables empty.
      const std::string f = "f" + std::to_string(n);
      tables[n] = Tables{member(r, f + "_raid"), member(r, f + "_pdmg"), member(r, f + "_pcasts"),
                         member(r, f + "_pbuffs")};
    }
  }

  // 8. Spec, encounters, dungeon zone.
  std::optional<std::string> player_spec = player.spec;
  if (!player_spec) {
    if (auto found = by_name.find(player_lower); found != by_name.end()) player_spec = found->second.spec;
  }
  std::vector<EncounterRef> encounters;
  for (const Json* fight : mine) {
    const std::uint32_t e = u32(member(*fight, "encounterID"));
    // Later pulls of the same boss are skipped, so the first one supplies the duration and the
    // parse count.
    if (e == 0 || std::any_of(encounters.begin(), encounters.end(), [&](const EncounterRef& x) { return x.id == e; })) {
      continue;
    }
    std::optional<std::uint32_t> parses;
    if (auto found = by_fight.find({u32(member(*fight, "id")), player_lower}); found != by_fight.end()) {
      parses = found->second.total_parses;
    }
    encounters.push_back(EncounterRef{text(member(*fight, "name")).value_or("Boss"), parses, e,
                                      std::max(fight_duration_ms(*fight) / 1000, 1.0)});
  }
  // "Dungeons" is a collective name, so the zone of the first encounter is asked for instead. If
  // that query fails or gives no name, the general one stays.
  if (iequals_ascii(analysis.zone_name, "Dungeons") && !encounters.empty()) {
    auto zone = graphql("query($e: Int!) { worldData { encounter(id: $e) { zone { name } } } }",
                        Json{{"e", encounters.front().id}});
    if (zone) {
      if (auto name = text(path(*zone, {"worldData", "encounter", "zone", "name"})); name && !name->empty()) {
        analysis.zone_name = *name;
      }
    }
  }

  // 9. Benchmarks.
  std::map<std::uint32_t, Benchmark> benchmarks;
  // Rankings are asked for by class and spec, so without a known spec there are no benchmarks. The
  // rules that compare then stay silent, and the others still run.
  if (player_spec && !encounters.empty() && player.class_name != "Unknown") {
    std::vector<WclSpecEncounter> items;
    for (const auto& e : encounters) items.push_back(WclSpecEncounter{*player_spec, e.id, e.parses});
    const auto targets = fetch_top_spec_rankings(http, token, endpoint, player.class_name, items);
    std::vector<std::string> aliases;
    for (const auto& e : encounters) {
      aliases.push_back(fmt::format(
          "e{0}: encounter(id: {0}) {{ characterRankings(className: {1}, specName: {2}, metric: dps, page: 1) }}", e.id,
          graphql_text(player.class_name), graphql_text(*player_spec)));
    }
    auto tops = graphql(fmt::format("query {{ worldData {{ {} }} }}", join(aliases, " ")), Json::object());
    // From here on, each failed or empty reply ends the nested work without an error. What was
    // already stored in the benchmarks remains usable.
    if (tops) {
      // The reference log chosen for one encounter: where to find it and the name of the ranked
      // player in it.
      struct Parse {
        std::string code;
        std::uint32_t encounter = 0;
        std::uint32_t fight = 0;
        std::string name;
      };
      std::vector<Parse> parses;
      for (const auto& e : encounters) {
        // The entry is created even when no rankings follow, so a later lookup can succeed and
        // still find its fields empty.
        Benchmark& b = benchmarks[e.id];
        if (auto found = targets.find(e.id); found != targets.end()) {
          b.t90 = found->second.p90, b.t95 = found->second.p95, b.t99 = found->second.p99;
        }
        const Json& rankings =
            array_or_empty(path(*tops, {"worldData", "e" + std::to_string(e.id), "characterRankings", "rankings"}));
        if (!rankings.empty()) {
          // The top figure comes from rank one, while the detailed comparison below may use a
          // lower-ranked log of more suitable length.
          b.top1 = number(member(rankings[0], "amount"));
          b.top1_name = text(member(rankings[0], "name"));
        }
        // A ranking entry can serve as a reference only if it names a report and a fight to query.
        auto usable = [](const Json& entry) {
          auto c = text(path(entry, {"report", "code"}));
          auto f = unsigned_int(path(entry, {"report", "fightID"}));
          return c && !c->empty() && f && *f > 0;
        };
        // A much shorter fight would distort casts per minute and shares, so the reference must
        // last at least 68 percent of the player's pull and no less than 45 s. A 200 s pull needs
        // 136 s; a 60 s pull would need 40.8 s and gets the 45 s floor.
        const double min_ms = std::max(0.68 * e.duration * 1000, 45000.0);
        const Json* pick = nullptr;
        for (std::size_t i = 0; i < rankings.size() && i < 25 && !pick; ++i) {
          auto d = number(member(rankings[i], "duration"));
          if (usable(rankings[i]) && d && *d >= min_ms) pick = &rankings[i];
        }
        // If none of the first 25 entries is long enough, the first usable one among the top 15
        // serves regardless of its length. When `pick` is already set this loop does not run.
        for (std::size_t i = 0; i < rankings.size() && i < 15 && !pick; ++i) {
          if (usable(rankings[i])) pick = &rankings[i];
        }
        if (pick) {
          // The code can be dereferenced because `usable` has established that it is present.
          parses.push_back(Parse{*text(path(*pick, {"report", "code"})), e.id,
                                 u32(path(*pick, {"report", "fightID"})), text(member(*pick, "name")).value_or("")});
        }
      }
      if (!parses.empty()) {
        std::vector<std::string> report_aliases;
        for (std::size_t i = 0; i < parses.size(); ++i) {
          // Aliases carry the position in `parses`, so a reply can be traced to its encounter even
          // when two encounters use the same report.
          report_aliases.push_back(fmt::format(
              "r{0}: report(code: {1}) {{ masterData {{ actors(type: \"Player\") {{ id name }} }} fights(fightIDs: "
              "[{2}]) {{ id startTime endTime }} ci: events(fightIDs: [{2}], dataType: CombatantInfo, limit: 50) {{ "
              "data }} }}",
              i, graphql_text(parses[i].code), parses[i].fight));
        }
        auto reports = graphql(fmt::format("query {{ reportData {{ {} }} }}", join(report_aliases, "\n")), Json::object());
        if (reports) {
          struct TableAlias {
            std::size_t index;
            std::uint32_t encounter;
            double duration;
          };
          std::vector<std::string> table_aliases;
          std::vector<TableAlias> table_refs;
          for (std::size_t i = 0; i < parses.size(); ++i) {
            const Json& r = path(*reports, {"reportData", "r" + std::to_string(i)});
            std::optional<std::uint64_t> actor;
            // Actor ids belong to a single report, so the ranked player has to be found by name in
            // each one. Without a match the parse is skipped, and its encounter keeps just the
            // ranking figures.
            for (const auto& a : array_or_empty(path(r, {"masterData", "actors"}))) {
              if (text(member(a, "name")) == parses[i].name) {
                actor = unsigned_int(member(a, "id"));
                break;
              }
            }
            if (!actor) continue;
            Benchmark& b = benchmarks[parses[i].encounter];
            const Json& fights = array_or_empty(member(r, "fights"));
            // A fight absent from the reply is taken as 120 s long; otherwise the floor of one
            // second keeps the per-minute division below from dividing by zero.
            const double duration = fights.empty() ? 120 : std::max(fight_duration_ms(fights[0]) / 1000, 1.0);
            for (const auto& event : array_or_empty(path(r, {"ci", "data"}))) {
              // `actor` holds a value here, so an event without a source id cannot match. The
              // break at the end of the body means that only the player's first combatant snapshot
              // is used.
              if (unsigned_int(member(event, "sourceID")) != actor) continue;
              const Json& gear = array_or_empty(member(event, "gear"));
              for (std::size_t slot = 0; slot < gear.size(); ++slot) {
                if (auto p = unsigned_int(member(gear[slot], "permanentEnchant")); p && *p > 0) {
                  // Enchants are stored by gear position, because the later comparison looks at
                  // the same position in the player's own gear.
                  b.enchants[slot] = static_cast<std::uint32_t>(*p);
                }
                if (auto t = unsigned_int(member(gear[slot], "temporaryEnchant")); t && *t > 0) {
                  b.temporary_enchant = true;
                }
              }
              for (const auto& aura : array_or_empty(member(event, "auras"))) {
                b.add_consumable(u32(member(aura, "ability")), trimmed(text(member(aura, "name")).value_or("")));
              }
              break;
            }
            table_aliases.push_back(fmt::format(
                "d{0}: report(code: {1}) {{ pdmg: table(fightIDs: [{2}], dataType: DamageDone, sourceID: {3}) "
                "pcasts: table(fightIDs: [{2}], dataType: Casts, sourceID: {3}) pbuffs: table(fightIDs: [{2}], "
                "dataType: Buffs, sourceID: {3}) }}",
                i, graphql_text(parses[i].code), parses[i].fight, *actor));
            // Remembers which alias was really requested. Skipped parses leave gaps in the
            // numbering, so the replies cannot simply be counted through.
            table_refs.push_back(TableAlias{i, parses[i].encounter, duration});
          }
          if (!table_aliases.empty()) {
            auto bench_tables =
                graphql(fmt::format("query {{ reportData {{ {} }} }}", join(table_aliases, "\n")), Json::object());
            if (bench_tables) {
              for (const auto& ref : table_refs) {
                const Json& d = path(*bench_tables, {"reportData", "d" + std::to_string(ref.index)});
                Benchmark& b = benchmarks[ref.encounter];
                const auto casts = casts_by_guid(member(d, "pcasts"));
                const Json& entries = array_or_empty(path(d, {"pdmg", "data", "entries"}));
                double sum = 0;
                // The sum has to be complete before the next loop, which divides each ability's
                // total by it.
                for (const auto& entry : entries) sum += num(member(entry, "total"));
                std::map<std::string, double> per_target;
                for (const auto& entry : entries) {
                  const std::uint32_t guid = u32(member(entry, "guid"));
                  const double total = num(member(entry, "total"));
                  double cast_count = 0;
                  // The cast table is the first source for the count; "uses" from the damage table
                  // stands in for an ability without a cast row.
                  if (auto found = casts.find(guid); found != casts.end()) {
                    cast_count = found->second;
                  } else {
                    cast_count = num(member(entry, "uses"));
                  }
                  const double ticks = num(member(entry, "tickCount"));
                  // Thirty casts in a 120 s fight give 15 per minute, and 250 damage out of 1000
                  // is a share of 25 percent.
                  AbilityStat stat{text(member(entry, "name")).value_or("Ability"), sum > 0 ? total / sum * 100 : 0,
                                   cast_count / (ref.duration / 60), std::nullopt};
                  // For example, 240 ticks from 50 casts give 4.8 ticks per cast.
                  if (ticks > 0 && cast_count > 0) stat.ticks_per_cast = ticks / cast_count;
                  b.abilities[guid] = stat;
                  for (const auto& target : array_or_empty(member(entry, "targets"))) {
                    per_target[text(member(target, "name")).value_or("Target")] += num(member(target, "total"));
                  }
                }
                double target_sum = 0;
                for (const auto& [_, t] : per_target) target_sum += t;
                // off_target_pct answers 0 for no data as well as for a single target. Testing the
                // sum first keeps absent target data as an empty value, so no rule reads it as a
                // real 0.
                if (target_sum > 0) b.off_target = off_target_pct(per_target);
                for (const auto& aura : array_or_empty(path(d, {"pbuffs", "data", "auras"}))) {
                  // The buff table covers the fight itself and so adds consumables used after the
                  // snapshot; add_consumable drops the names already listed.
                  b.add_consumable(u32(member(aura, "guid")), trimmed(text(member(aura, "name")).value_or("")));
                }
              }
            }
          }
        }
      }
    }
  }

  // 10. Per pull.
  Accumulators acc;
  // The buff is searched for across the whole report, because the rule on its absence applies only
  // if the player had it at some point.
  bool report_has_burning_shadow = false;
  for (const auto& event : buff_events) {
    if (u32(member(event, "abilityGameID")) == kBurningShadow) report_has_burning_shadow = true;
  }
  std::map<std::string, std::uint32_t> misses_by_name;
  // The map sorts by name, so this list keeps the order in which the misses were first seen, for
  // ties in the finding.
  std::vector<std::string> miss_name_order;
  std::vector<double> kill_parses;
  std::vector<std::string> idle_items;
  for (const Json* fight_json : mine) {
    const Json& fight = *fight_json;
    WclFightAnalysis pull;
    pull.fight_id = u32(member(fight, "id"));
    pull.encounter_id = u32(member(fight, "encounterID"));
    pull.boss_name = text(member(fight, "name")).value_or("Boss");
    pull.kill = member(fight, "kill").is_boolean() && member(fight, "kill").get<bool>();
    pull.boss_pct = number(member(fight, "bossPercentage"));
    const double start = num(member(fight, "startTime")), end = num(member(fight, "endTime"));
    // The floor of one second keeps the divisions by `duration_sec` and `minutes` below from
    // dividing by zero.
    pull.duration_sec = std::max((end - start) / 1000, 1.0);
    const double minutes = pull.duration_sec / 60;
    const Tables& t = tables[pull.fight_id];

    // Raid table.
    std::vector<const Json*> raid;
    for (const auto& entry : array_or_empty(path(t.raid, {"data", "entries"}))) raid.push_back(&entry);
    // Sorting by damage, highest first, turns the position in the list plus one into the player's
    // raid rank.
    std::stable_sort(raid.begin(), raid.end(),
                     [](const Json* a, const Json* b) { return num(member(*a, "total")) > num(member(*b, "total")); });
    pull.raid_dps_count = raid.size();
    // If the player is not found in the table, the rank stays last, or 1 for an empty table, and
    // the damage stays 0.
    pull.raid_rank = raid.empty() ? 1 : raid.size();
    double active_ms = 0;
    for (std::size_t i = 0; i < raid.size(); ++i) {
      if (unsigned_int(member(*raid[i], "id")) == player.id) {
        pull.raid_rank = i + 1;
        // An integer total is taken as it is. A fractional one goes through double, with negatives
        // raised to 0 because the target type is unsigned.
        pull.total_damage = unsigned_int(member(*raid[i], "total")).value_or(
            static_cast<std::uint64_t>(std::max(num(member(*raid[i], "total")), 0.0)));
        active_ms = num(member(*raid[i], "activeTime"));
        break;
      }
    }
    pull.active_pct = std::clamp(active_ms / (pull.duration_sec * 1000) * 100, 0.0, 100.0);
    pull.dps = static_cast<double>(pull.total_damage) / pull.duration_sec;

    // Ranking.
    if (auto found = by_fight.find({pull.fight_id, player_lower}); found != by_fight.end()) {
      pull.parse_percent = found->second.rank_percent;
      pull.spec = found->second.spec;
    }
    if (!pull.spec) pull.spec = player_spec;
    // Only kills feed the average and best parse, so a percentile on a wipe does not affect them.
    if (pull.kill && pull.parse_percent) kill_parses.push_back(*pull.parse_percent);

    // Casts.
    const auto casts = casts_by_guid(t.pcasts);
    double cast_sum = 0;
    for (const auto& [_, c] : casts) cast_sum += c;
    pull.cpm = cast_sum / minutes;

    // Picks one fight's events out of the report-wide lists; both bounds are included. An event
    // without a timestamp gets -1 and falls before a fight that starts at 0 or later.
    auto in_window = [&](const Json& event) {
      const double ts = number(member(event, "timestamp")).value_or(-1);
      return ts >= start && ts <= end;
    };
    std::map<std::uint32_t, std::uint32_t> misses_by_id;
    for (const auto& event : damage_events) {
      if (!in_window(event)) continue;
      const Json& hit = member(event, "hitType");
      // Only an explicit integer 0 is counted as a full miss. An absent hit type must not pass for
      // 0, hence the type test before the value is read.
      if (!hit.is_number_integer() || hit.get<std::int64_t>() != 0) continue;
      const std::uint32_t ability = u32(member(event, "abilityGameID"));
      if (ability == kNeverAMiss) continue;
      ++pull.miss_count;
      ++misses_by_id[ability];
      auto name_it = ability_names.find(ability);
      const std::string name = name_it != ability_names.end() ? name_it->second : fmt::format("Ability #{}", ability);
      // The old count is 0 only on the first miss under a name, so each name enters the order list
      // once.
      if (misses_by_name[name]++ == 0) miss_name_order.push_back(name);
    }
    for (const auto& event : cast_events) {
      if (!in_window(event) || text(member(event, "type")) != "cast") continue;
      const auto target = unsigned_int(member(event, "targetID")).value_or(0);
      const auto source = unsigned_int(member(event, "sourceID")).value_or(0);
      // Counts casts on another player of the report. Casts without a target, on the player's own
      // character and on non-players do not qualify.
      if (target != 0 && target != source && player_ids.contains(static_cast<std::uint32_t>(target))) {
        ++pull.friendly_cast_count;
      }
    }
    for (const auto& event : death_events) {
      if (!in_window(event)) continue;
      pull.died = true;
      // Only the first death event inside the window counts. Its time is given in seconds from the
      // start of the pull, so a death at 95,000 ms in a fight that began at 35,000 ms is noted at
      // 60 s.
      pull.death_time_sec = std::max((num(member(event, "timestamp")) - start) / 1000, 0.0);
      auto found = ability_names.find(u32(member(event, "killingAbilityGameID")));
      pull.death_ability = found != ability_names.end() ? found->second : "Boss Mechanic";
      break;
    }

    // Player damage.
    const Json& entries = array_or_empty(path(t.pdmg, {"data", "entries"}));
    double ability_sum = 0;
    for (const auto& entry : entries) ability_sum += num(member(entry, "total"));
    std::map<std::string, double> per_target;
    const Benchmark* bench = nullptr;
    // No entry leaves `bench` null, and the comparisons below test for that.
    if (auto found = benchmarks.find(pull.encounter_id); found != benchmarks.end()) bench = &found->second;
    for (const auto& entry : entries) {
      WclAbilityBreakdown a;
      a.ability_id = u32(member(entry, "guid"));
      a.name = text(member(entry, "name")).value_or("Ability");
      const double total = num(member(entry, "total"));
      a.total = unsigned_int(member(entry, "total")).value_or(static_cast<std::uint64_t>(std::max(total, 0.0)));
      a.share_pct = ability_sum > 0 ? total / ability_sum * 100 : 0;
      if (auto c = casts.find(a.ability_id); c != casts.end()) {
        // The same order of sources as for the benchmark, cast table first and "uses" second, so
        // the two rates are comparable.
        a.casts = static_cast<std::uint32_t>(c->second);
      } else {
        a.casts = u32(member(entry, "uses"));
      }
      a.cpm = a.casts / minutes;
      a.hits = u32(member(entry, "hitCount"));
      a.ticks = u32(member(entry, "tickCount"));
      if (a.ticks > 0 && a.casts > 0) a.ticks_per_cast = static_cast<double>(a.ticks) / a.casts;
      // Direct hits and ticks are taken together: 40 hits and 60 ticks with 25 crits among them
      // make 25 percent.
      const double hits = static_cast<double>(a.hits) + a.ticks;
      const double crits = num(member(entry, "critHitCount")) + num(member(entry, "critTickCount"));
      a.crit_pct = hits > 0 ? crits / hits * 100 : 0;
      // The lookup inserts a zero for an ability without misses, so no test is needed.
      a.misses = misses_by_id[a.ability_id];
      if (bench) {
        if (auto s = bench->abilities.find(a.ability_id); s != bench->abilities.end()) {
          a.top_benchmark_share_pct = s->second.share;
          a.top_benchmark_cpm = s->second.cpm;
        }
      }
      std::vector<std::pair<std::string, double>> targets;
      for (const auto& target : array_or_empty(member(entry, "targets"))) {
        const std::string name = text(member(target, "name")).value_or("Target");
        const double amount = num(member(target, "total"));
        // `per_target` runs on across the abilities for the off-target figure, while `targets`
        // starts anew for each ability and serves its short summary.
        per_target[name] += amount;
        targets.emplace_back(name, amount);
      }
      std::stable_sort(targets.begin(), targets.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
      std::vector<std::string> summary;
      for (std::size_t i = 0; i < targets.size() && i < 3; ++i) {
        // The three largest targets are named, each with its share of this ability's damage rather
        // than of the whole pull.
        summary.push_back(fmt::format("{}: {:.0f}%", targets[i].first, total > 0 ? targets[i].second / total * 100 : 0));
      }
      a.targets_summary = join(summary, ", ");
      pull.abilities.push_back(std::move(a));
    }
    pull.off_target_damage_pct = off_target_pct(per_target);
    std::stable_sort(pull.abilities.begin(), pull.abilities.end(),
                     [](const auto& x, const auto& y) { return x.total > y.total; });

    // Buffs and the aura sets.
    std::set<std::uint32_t> aura_ids;
    // Two sets, by id and by lower-case name, record the auras seen in the pull. The buff table
    // and the combatant snapshot both add to them, so an aura found in either one counts as
    // present.
    std::set<std::string> aura_names;
    for (const auto& aura : array_or_empty(path(t.pbuffs, {"data", "auras"}))) {
      WclBuffUsage b;
      b.ability_id = u32(member(aura, "guid"));
      b.name = text(member(aura, "name")).value_or("Buff");
      b.uptime_pct = std::clamp(num(member(aura, "totalUptime")) / (pull.duration_sec * 1000) * 100, 0.0, 100.0);
      b.uses = u32(member(aura, "totalUses"));
      aura_ids.insert(b.ability_id);
      aura_names.insert(unicode_lower(b.name));
      pull.buffs.push_back(std::move(b));
    }
    std::stable_sort(pull.buffs.begin(), pull.buffs.end(),
                     [](const auto& x, const auto& y) { return x.uptime_pct > y.uptime_pct; });
    const Json* combatant = nullptr;
    for (const auto& event : ci_events) {
      // Snapshots are matched by fight id, not by time. Without one `combatant` stays null, and
      // the rule that needs gear is skipped.
      if (unsigned_int(member(event, "fight")) == pull.fight_id) {
        combatant = &event;
        break;
      }
    }
    if (combatant) {
      for (const auto& aura : array_or_empty(member(*combatant, "auras"))) {
        aura_ids.insert(u32(member(aura, "ability")));
        if (auto name = text(member(aura, "name"))) aura_names.insert(unicode_lower(*name));
      }
    }
    if (bench) {
      pull.top_benchmark_off_target_pct = bench->off_target;
      pull.top1_dps = bench->top1;
      pull.top1_player = bench->top1_name;
      pull.target90_dps = bench->t90, pull.target95_dps = bench->t95, pull.target99_dps = bench->t99;
    }
    // The gap is 0 once the player is above the target, and it stays empty when no target is
    // known.
    if (pull.target90_dps) pull.dps_to90 = std::max(*pull.target90_dps - pull.dps, 0.0);
    pull.fight_web_url = fmt::format("{}/reports/{}?type=damage-done&fight={}&source={}", base, code, pull.fight_id,
                                     player.id);

    // The rules, in order.
    bool death_loss = false;
    if (pull.died) {
      ++acc.deaths;
      acc.death_notes.push_back(
          fmt::format("{} (#{} at {:.0f}s to {})", pull.boss_name, pull.fight_id, *pull.death_time_sec, *pull.death_ability));
      // A loss is estimated only for a kill, with the death after more than 15 s and more than 8 s
      // before the end. The DPS up to the death is set against the DPS over the whole pull: 90,000
      // damage with a death at 100 s of 150 s gives 900 against 600, a loss of 300.
      if (pull.kill && *pull.death_time_sec > 15 && pull.duration_sec - *pull.death_time_sec > 8) {
        pull.estimated_death_dps_loss =
            std::max(static_cast<double>(pull.total_damage) / *pull.death_time_sec - pull.dps, 0.0);
        death_loss = true;
      }
    }
    // One or two casts on teammates are ignored. The total grows only together with a note, so the
    // finding does not quote a number without naming the pull.
    if (pull.friendly_cast_count >= 3) {
      acc.mind_control_notes.push_back(
          fmt::format("{} (#{} \u2014 {} casts on teammates)", pull.boss_name, pull.fight_id, pull.friendly_cast_count));
      acc.friendly_casts += pull.friendly_cast_count;
    }
    // Both conditions must hold: the benchmark dealt at least 22 percent off its main target, and
    // the player was at least 18 points lower. A benchmark of 40 triggers against 20 but not
    // against 25.
    if (pull.kill && bench && bench->off_target && *bench->off_target >= 22 &&
        *bench->off_target - pull.off_target_damage_pct >= 18) {
      std::vector<std::string> missed_abilities;
      for (const auto& [id, stat] : bench->abilities) {
        // Only abilities worth at least a tenth of the benchmark's damage are named, and only if
        // the player did no damage with them in this pull.
        if (stat.share < 10) continue;
        const bool has = std::any_of(pull.abilities.begin(), pull.abilities.end(),
                                     [&](const WclAbilityBreakdown& a) { return a.ability_id == id && a.total > 0; });
        if (!has) missed_abilities.push_back(fmt::format("{} ({:.0f}% of top parse)", stat.name, stat.share));
      }
      acc.cleave_notes.push_back(fmt::format(
          "{}: top {} dealt {:.0f}% multi-target/cleave damage{} vs. your {:.0f}%", pull.boss_name,
          pull.spec.value_or(player.class_name), *bench->off_target,
          missed_abilities.empty() ? std::string() : " + " + join(missed_abilities, ", "), pull.off_target_damage_pct));
    }
    if (pull.kill && bench) {
      for (const auto& a : pull.abilities) {
        if (!a.ticks_per_cast) continue;
        auto s = bench->abilities.find(a.ability_id);
        if (s == bench->abilities.end() || !s->second.ticks_per_cast) continue;
        // The limits of 15 percent share and 12 casts keep rarely used abilities out. At 4.2 ticks
        // per cast against 4.8 the gap is 0.6 and is noted; at 4.4 the gap of 0.4 is not.
        if (a.share_pct >= 15 && a.casts >= 12 && *s->second.ticks_per_cast - *a.ticks_per_cast >= 0.55) {
          acc.tick_notes.push_back(fmt::format("{} on {} ({:.2f} ticks/cast vs. {:.2f} on #1 benchmark)", a.name,
                                               pull.boss_name, *a.ticks_per_cast, *s->second.ticks_per_cast));
        }
      }
    }
    if (bench) {
      for (const auto& [id, name] : bench->consumables) {
        // Either a matching id or a matching name is enough, so the same buff under another spell
        // id does not count as missed.
        if (aura_ids.contains(id) || aura_names.contains(unicode_lower(name))) continue;
        pull.missing_consumables.push_back(name);
        acc.miss(name);
      }
      // A snapshot is required because without gear data an absent enchant cannot be told from an
      // unknown one.
      if (combatant && bench->temporary_enchant) {
        bool has_temporary = false;
        for (const auto& piece : array_or_empty(member(*combatant, "gear"))) {
          if (auto v = unsigned_int(member(piece, "temporaryEnchant")); v && *v > 0) has_temporary = true;
        }
        if (!has_temporary) {
          const std::string oil = class_of_weapon_oil(player.class_name);
          pull.missing_consumables.push_back(oil);
          acc.miss(oil);
        }
      }
    }
    // This rule needs the buff to occur elsewhere in the report, a death in this pull, the
    // Affliction spec and no damage row for either listed ability id.
    if (report_has_burning_shadow && pull.died && !aura_ids.contains(kBurningShadow) && pull.spec == "Affliction" &&
        std::none_of(pull.abilities.begin(), pull.abilities.end(),
                     [](const WclAbilityBreakdown& a) { return a.ability_id == 688 || a.ability_id == 712; })) {
      pull.pull_notes.push_back("Missing Burning Shadow (+15% Shadow) & no active pet!");
      acc.miss("Burning Shadow (Demonic Sacrifice +15%)");
    }
    bool applied_known = false;
    double applied = 0;
    std::uint64_t procs = 0, refreshes = 0;
    for (const auto& event : buff_events) {
      if (!in_window(event)) continue;
      const std::uint32_t ability = u32(member(event, "abilityGameID"));
      const auto type = text(member(event, "type")).value_or("");
      if (ability == kWeaknessAnalyzer) {
        // The application time is kept until the matching removal. A removal without an
        // application in this pull is ignored, since the holding time would be unknown.
        if (type == "applybuff") {
          applied = num(member(event, "timestamp"));
          applied_known = true;
        } else if (type == "removebuff" && applied_known) {
          const double held = (num(member(event, "timestamp")) - applied) / 1000;
          applied_known = false;
          // A removal after more than 0.5 s and less than 17.5 s counts as early. Applied at
          // 10,000 ms and removed at 16,500 ms, the buff was held for 6.5 s and gets a note; one
          // held for 18 s does not.
          if (held > 0.5 && held < 17.5) {
            ++acc.early_weakness;
            pull.pull_notes.push_back(fmt::format("Weakness Analyzer consumed early after {:.1f}s / 20s by a direct crit", held));
          }
        }
      } else if (ability == kShadowTrance) {
        if (type == "applybuff") ++procs;
        // A refresh is a new proc arriving while the previous one is still up, so it counts both
        // as a proc and as a refresh.
        if (type == "refreshbuff") ++procs, ++refreshes;
      }
    }
    // The proc and bolt totals are gathered from the same pulls, a Warlock's kills, because the
    // finding compares them directly.
    if (player.class_name == "Warlock" && pull.kill) {
      acc.trance_procs += procs;
      acc.trance_refreshes += refreshes;
      auto bolt = casts.find(kShadowBolt);
      acc.shadow_bolts += bolt == casts.end() ? 0 : bolt->second;
      auto amplify = casts.find(kAmplifyCurse);
      // The aura must have been seen in the pull, so a player without the ability is not told to
      // use it more.
      if (pull.duration_sec >= 198 && aura_ids.contains(kAmplifyCurse) &&
          (amplify == casts.end() ? 0 : amplify->second) < 2) {
        acc.amplify_items.push_back(fmt::format("{} ({:.0f}s)", pull.boss_name, pull.duration_sec));
      }
    }
    if (pull.miss_count > 0) pull.pull_notes.push_back(fmt::format("{} full spell/attack miss(es)", pull.miss_count));
    if (pull.friendly_cast_count >= 3) {
      pull.pull_notes.push_back(fmt::format("{} casts into charmed teammates (0 boss DPS credit)", pull.friendly_cast_count));
    }
    if (death_loss) {
      pull.pull_notes.push_back(fmt::format("Died {:.0f}s before kill (~{:.0f} DPS lost)",
                                            pull.duration_sec - *pull.death_time_sec, *pull.estimated_death_dps_loss));
    }
    // Pulls with a death are left out because dying lowers active time on its own.
    if (pull.kill && !pull.died && pull.active_pct < 95) {
      idle_items.push_back(fmt::format("{} ({:.1f}% active)", pull.boss_name, pull.active_pct));
    }
    analysis.total_misses += pull.miss_count;
    // The pull is moved away here, so nothing after this line may read it.
    analysis.pulls.push_back(std::move(pull));
  }

  // 11. Totals, enchant gaps and findings.
  for (const auto& pull : analysis.pulls) analysis.kills_count += pull.kill ? 1 : 0;
  // Every analysed pull that is not a kill counts as a wipe.
  analysis.wipes_count = analysis.pulls.size() - analysis.kills_count;
  analysis.total_deaths = acc.deaths;
  // The test also protects the average from a division by zero and max_element from an empty
  // range; without kill parses both fields stay unset.
  if (!kill_parses.empty()) {
    double sum = 0;
    for (double p : kill_parses) sum += p;
    analysis.avg_kill_parse = sum / kill_parses.size();
    analysis.best_kill_parse = *std::max_element(kill_parses.begin(), kill_parses.end());
  }
  if (!ci_events.empty()) {
    std::map<std::size_t, std::uint32_t> enchants;
    for (const auto& e : encounters) {
      auto found = benchmarks.find(e.id);
      if (found == benchmarks.end()) continue;
      // emplace keeps the first enchant found for a slot, so when benchmarks differ, the encounter
      // the player met first decides.
      for (const auto& [slot, id] : found->second.enchants) enchants.emplace(slot, id);
    }
    // The gear comes from the player's first snapshot in the report, so a later change of
    // equipment does not show here.
    const Json& gear = array_or_empty(member(ci_events[0], "gear"));
    for (const auto& [slot, bench_enchant] : enchants) {
      // Only head, chest, legs, feet, wrist, hands and main hand are compared, and only if a
      // benchmark log has an enchant there.
      if (slot != 0 && slot != 4 && slot != 6 && slot != 7 && slot != 8 && slot != 9 && slot != 15) continue;
      if (slot >= gear.size()) continue;
      const auto item = unsigned_int(member(gear[slot], "id"));
      // An empty slot holds no item to enchant and is not a gap.
      if (!item || *item == 0) continue;
      const std::uint64_t mine_enchant = unsigned_int(member(gear[slot], "permanentEnchant")).value_or(0);
      // An unenchanted item is reported in each compared slot. An enchant that merely differs from
      // the benchmark's is not, apart from the two specific id pairs below.
      if (mine_enchant == 0) {
        analysis.missing_enchants.push_back(slot_name(slot) + " (unenchanted)");
      } else if (bench_enchant == 7665 && slot == 8 && mine_enchant == 929) {
        analysis.missing_enchants.push_back("Wrist (+7 Stamina equipped \u2014 top parses run +16 Greater Spellpower)");
      } else if (bench_enchant == 7662 && slot == 15 && mine_enchant == 8217 && player_spec == "Affliction") {
        analysis.missing_enchants.push_back(
            "Weapon (Revelation non-periodic crit proc equipped \u2014 top Affliction parses run 2H +65 Spellblasting "
            "or +30 Spell Power)");
      }
    }
    std::sort(analysis.missing_enchants.begin(), analysis.missing_enchants.end());
  }

  const std::size_t pull_count = analysis.pulls.size();
  auto& findings = analysis.findings;
  if (!acc.cleave_notes.empty()) {
    findings.push_back(WclFinding{
        "high", "Cleave & Target Priority", "Massive Multi-Target / Cleave Damage Left on the Table",
        "+120 to +300 DPS on multi-target bosses", join(acc.cleave_notes, " \u2022 "),
        "All boss & add damage on these encounters counts toward WCL rankings. Maintain multi-DoTs / cleave on "
        "secondary bosses and long-lived adds (e.g. Bane of Doom on one boss + Bane of Agony on the second, plus "
        "Corruption/cleave on adds living \u226512s).",
        {}});
  }
  if (!acc.missed.empty()) {
    auto missed = acc.missed;
    std::stable_sort(missed.begin(), missed.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> listed;
    std::vector<std::string> terms;
    for (std::size_t i = 0; i < missed.size(); ++i) {
      // At most six consumables are named, those missed on the most pulls, but the terms are
      // collected for the whole list. With eight missed, six appear in the text and up to eight in
      // the terms.
      if (i < 6) listed.push_back(fmt::format("{} (missed on {}/{} pulls)", missed[i].first, missed[i].second, pull_count));
      if (auto display = consumable_display_name(missed[i].first)) terms.push_back(*display);
    }
    findings.push_back(WclFinding{
        "high", "Consumables & Pre-Pull", "Missing Consumables or Post-Wipe Buffs vs. Top-10 Logs", "+75 to +140 DPS",
        fmt::format("Compared against #1 same-spec logs on these bosses, you missed: {}.", join(listed, ", ")),
        "Use a pre-pull ready-check list after every wipe so full stacking elixirs, weapon oil, combat spell/haste "
        "potions, and permanent class buffs (like Demonic Sacrifice / auras) have 100% uptime from Boss #1.",
        terms});
  }
  // Four misses or a single enchant gap are enough for this finding. It becomes high at ten misses
  // or two gaps, so five misses with one gap stay medium.
  if (analysis.total_misses >= 4 || !analysis.missing_enchants.empty()) {
    std::string detail;
    if (analysis.total_misses > 0) {
      std::vector<std::pair<std::string, std::uint32_t>> ranked;
      for (const auto& name : miss_name_order) ranked.emplace_back(name, misses_by_name[name]);
      // Names with equal counts keep the order in which they were first missed, and five of them
      // at most are listed.
      std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      std::vector<std::string> top;
      for (std::size_t i = 0; i < ranked.size() && i < 5; ++i) top.push_back(fmt::format("{}: {}", ranked[i].first, ranked[i].second));
      detail += fmt::format("{} full misses across {} pulls ({}). ", analysis.total_misses, pull_count, join(top, ", "));
    }
    if (!analysis.missing_enchants.empty()) {
      detail += fmt::format("Gear enchant gaps vs. top parses: {}.", join(analysis.missing_enchants, "; "));
    }
    const bool high = analysis.total_misses >= 10 || analysis.missing_enchants.size() >= 2;
    findings.push_back(WclFinding{
        high ? "high" : "medium", "Gear & Hit Cap", "Full Misses (Under Hit Cap) & Enchant Upgrades", "+45 to +85 DPS",
        trimmed(detail),
        "Prioritize hit-rating pieces toward the +3 boss hit cap (e.g. +6% gear spell hit with 5/5 Suppression) and "
        "fill every throughput enchant slot (Head +8 SP, Bracers +16 SP, 2H +65 Spellblasting / +30 SP).",
        {}});
  }
  if (acc.deaths > 0 || acc.friendly_casts > 0) {
    std::vector<std::string> parts;
    if (acc.deaths > 0) {
      // Only the first five deaths are spelled out, while the count in the text covers them all.
      // The min keeps the end iterator inside the list.
      std::vector<std::string> first_five(acc.death_notes.begin(),
                                          acc.death_notes.begin() + std::min<std::size_t>(5, acc.death_notes.size()));
      parts.push_back(fmt::format("Died {} time(s): {}", acc.deaths, join(first_five, ", ")));
    }
    if (acc.friendly_casts > 0) {
      parts.push_back(fmt::format(
          "Spent {} casts attacking mind-controlled teammates on {} (0 WCL boss DPS credit, and persistent DoTs keep "
          "ticking on teammates after MC breaks)",
          acc.friendly_casts, join(acc.mind_control_notes, ", ")));
    }
    findings.push_back(WclFinding{
        "high", "Survival & Mechanics", "Early Deaths & Zero-Credit Mind-Control Swaps",
        "+80 to +160 DPS on affected bosses", join(parts, ". "),
        "Pre-move using instant GCDs (Life Tap / instant refreshes) + proactive Healthstone/wards for lethal "
        "mechanics. On mind-control bosses, let melee/instant shocks & slows break charms\u2014never apply persistent "
        "DoTs or Death Coil to teammates.",
        {}});
  }
  // Up to two procs without a bolt are tolerated: 10 procs with 8 bolts open no finding, 10 with 7
  // do.
  const bool nothing_to_tune = acc.early_weakness == 0 && acc.tick_notes.empty() && acc.amplify_items.empty() &&
                               idle_items.empty() && acc.shadow_bolts + 2 >= static_cast<double>(acc.trance_procs);
  if (!nothing_to_tune) {
    std::vector<std::string> parts;
    if (!acc.tick_notes.empty()) parts.push_back("Lower ticks/cast on channeled filler: " + join(acc.tick_notes, "; "));
    if (acc.early_weakness > 0) {
      parts.push_back(fmt::format(
          "Weakness Analyzer (+5% crit for 20s) was deleted early on {} pull(s) by a non-periodic direct crit",
          acc.early_weakness));
    }
    // The margin is one smaller than in the test above. A proc gap that opens the finding by
    // itself therefore always produces text here, and a gap of two is mentioned when something
    // else has opened it.
    if (acc.shadow_bolts + 1 < static_cast<double>(acc.trance_procs)) {
      parts.push_back(fmt::format("On kills, procced {} Shadow Trance (Nightfall) buffs ({} munched) vs. {} total Shadow "
                                  "Bolts cast",
                                  acc.trance_procs, acc.trance_refreshes, acc.shadow_bolts));
    }
    if (!acc.amplify_items.empty()) {
      parts.push_back("Only used 1 Amplify Curse (3m CD) on >3:15 kills: " + join(acc.amplify_items, ", "));
    }
    if (!idle_items.empty()) parts.push_back("Movement/idle downtime on kills: " + join(idle_items, ", "));
    findings.push_back(WclFinding{
        "medium", "Cast Efficiency & Cooldowns", "Opener Sequencing, Channel Sub-Ticks & Proc Discipline",
        "+35 to +70 DPS", join(parts, " \u2022 "),
        "Pre-cast on pull (-2.5s), pop 20s burst trinkets/potions AFTER DoTs are applied (and hold direct Shadow "
        "Bolts while Weakness Analyzer is active), use `[nochanneling:Wrack]` on Wrack so you never self-clip tick #6 "
        "while clipping right *after* a tick bar for DoTs/procs, and spend movement GCDs on Life Tap.",
        {}});
  }
  // The positive entry appears only when no rule has produced a finding, so the list handed to the
  // caller is not empty.
  if (findings.empty()) {
    findings.push_back(WclFinding{
        "good", "Execution", "Clean Fundamentals Across Boss Pulls", std::nullopt,
        "High active time, clean consumable/enchant coverage, and solid target selection compared to top same-spec "
        "benchmarks.",
        "Focus on tighter raid kill times, pre-casting at -2.5s on pull, and syncing 2nd combat potions with "
        "execute/cooldown windows.",
        {}});
  }
  // `player` refers into `analysis`, so the move has to come last.
  return std::pair{std::move(analysis), std::move(discovered)};
}

}  // namespace corvanthe
