/*
 * Holds the plain value records that carry one coaching result, and declares the entry point that
 * fills them. WclReportAnalysis is the root: it owns players, findings and pulls, and each pull
 * owns its ability and buff rows, so a copy or move takes the whole tree along. Every record also
 * gives its name and a tuple that pairs members with camelCase JSON keys. In those tuples
 * optional<> goes with std::optional members and required<> with the others, so a member's type
 * and its entry have to change together.
 */
#pragma once
// The Report Coach: one Warcraft Logs report, one player in it, every boss pull measured and
// compared with the best same-class, same-spec parses of the encounter; then the notes and
// findings drawn from those numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "wcl/wcl_client.hpp"
#include "records/record.hpp"
#include "records/wcl.hpp"
#include "wcl/wcl_characters.hpp"

namespace corvanthe {

struct WclReportPlayer {
  std::uint32_t id = 0;
  // Empty means no id, which keeps that case apart from an id of 0.
  std::optional<std::uint64_t> wcl_character_id;
  std::string name;
  std::string class_name = "Unknown";
  std::optional<std::string> spec;
  std::optional<std::string> server;

  static constexpr std::string_view record_name = "WclReportPlayer";
  // A member missing from this tuple has no JSON key, so a new field needs an entry here as well.
  // The key strings are the outside contract: a member can be renamed freely, a key can't.
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclReportPlayer;
    return std::make_tuple(required<&S::id>("id"), optional<&S::wcl_character_id>("wclCharacterId"),
                           required<&S::name>("name"), required<&S::class_name>("className"),
                           optional<&S::spec>("spec"), optional<&S::server>("server"));
  }
};

// One ability row of a pull. The player's own figures are plain values, while the benchmark
// figures may be missing, so a comparison has to test them first.
struct WclAbilityBreakdown {
  std::uint32_t ability_id = 0;
  std::string name = "Ability";
  std::uint64_t total = 0;
  double share_pct = 0;
  std::uint32_t casts = 0;
  double cpm = 0;
  std::uint32_t hits = 0;
  std::uint32_t ticks = 0;
  // Optional because a ratio over casts has no value when casts is 0; empty is not the same as 0
  // ticks per cast.
  std::optional<double> ticks_per_cast;
  double crit_pct = 0;
  std::uint32_t misses = 0;
  // Without a benchmark figure for this ability there is nothing to set against share_pct and cpm,
  // and a 0 here would read as a benchmark that never used it.
  std::optional<double> top_benchmark_share_pct;
  std::optional<double> top_benchmark_cpm;
  std::string targets_summary;

  static constexpr std::string_view record_name = "WclAbilityBreakdown";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclAbilityBreakdown;
    return std::make_tuple(
        required<&S::ability_id>("abilityId"), required<&S::name>("name"), required<&S::total>("total"),
        required<&S::share_pct>("sharePct"), required<&S::casts>("casts"), required<&S::cpm>("cpm"),
        required<&S::hits>("hits"), required<&S::ticks>("ticks"), optional<&S::ticks_per_cast>("ticksPerCast"),
        required<&S::crit_pct>("critPct"), required<&S::misses>("misses"),
        optional<&S::top_benchmark_share_pct>("topBenchmarkSharePct"),
        optional<&S::top_benchmark_cpm>("topBenchmarkCpm"), required<&S::targets_summary>("targetsSummary"));
  }
};

struct WclBuffUsage {
  std::uint32_t ability_id = 0;
  std::string name = "Buff";
  double uptime_pct = 0;
  std::uint32_t uses = 0;

  static constexpr std::string_view record_name = "WclBuffUsage";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclBuffUsage;
    return std::make_tuple(required<&S::ability_id>("abilityId"), required<&S::name>("name"),
                           required<&S::uptime_pct>("uptimePct"), required<&S::uses>("uses"));
  }
};

// One pull with its measurements, texts and rows. Nothing is worked out here: the struct only
// stores what it is given and doesn't enforce that related fields agree.
struct WclFightAnalysis {
  std::uint32_t fight_id = 0;
  std::uint32_t encounter_id = 0;
  std::string boss_name = "Boss";
  bool kill = false;
  std::optional<double> boss_pct;
  // Starts at 1, not 0, so that dividing by the duration of a default record is defined:
  // total_damage 0 over 1 second gives the default dps of 0.
  double duration_sec = 1;
  double dps = 0;
  std::uint64_t total_damage = 0;
  // Neither count is optional, so 0 is also what an unfilled record shows.
  std::uint64_t raid_rank = 0;
  std::uint64_t raid_dps_count = 0;
  std::optional<double> parse_percent;
  std::optional<std::string> spec;
  double active_pct = 0;
  double cpm = 0;
  std::uint32_t miss_count = 0;
  std::uint32_t friendly_cast_count = 0;
  bool died = false;
  // The type doesn't tie this to died, so test the optional itself before using the time.
  std::optional<double> death_time_sec;
  std::optional<std::string> death_ability;
  std::optional<double> estimated_death_dps_loss;
  double off_target_damage_pct = 0;
  std::optional<double> top_benchmark_off_target_pct;
  std::optional<double> top1_dps;
  std::optional<std::string> top1_player;
  // Three independent optionals: one can be set while another is empty, so test the one you read.
  std::optional<double> target90_dps, target95_dps, target99_dps;
  std::optional<double> dps_to90;
  // The lists have no unset state: an empty one still maps under its required key.
  std::vector<std::string> missing_consumables;
  std::vector<std::string> pull_notes;
  std::vector<WclAbilityBreakdown> abilities;
  std::vector<WclBuffUsage> buffs;
  std::string fight_web_url;

  static constexpr std::string_view record_name = "WclFightAnalysis";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclFightAnalysis;
    return std::make_tuple(
        required<&S::fight_id>("fightId"), required<&S::encounter_id>("encounterId"),
        required<&S::boss_name>("bossName"), required<&S::kill>("kill"), optional<&S::boss_pct>("bossPct"),
        required<&S::duration_sec>("durationSec"), required<&S::dps>("dps"),
        required<&S::total_damage>("totalDamage"), required<&S::raid_rank>("raidRank"),
        required<&S::raid_dps_count>("raidDpsCount"), optional<&S::parse_percent>("parsePercent"),
        optional<&S::spec>("spec"), required<&S::active_pct>("activePct"), required<&S::cpm>("cpm"),
        required<&S::miss_count>("missCount"), required<&S::friendly_cast_count>("friendlyCastCount"),
        required<&S::died>("died"), optional<&S::death_time_sec>("deathTimeSec"),
        optional<&S::death_ability>("deathAbility"), optional<&S::estimated_death_dps_loss>("estimatedDeathDpsLoss"),
        required<&S::off_target_damage_pct>("offTargetDamagePct"),
        optional<&S::top_benchmark_off_target_pct>("topBenchmarkOffTargetPct"), optional<&S::top1_dps>("top1Dps"),
        optional<&S::top1_player>("top1Player"), optional<&S::target90_dps>("target90Dps"),
        optional<&S::target95_dps>("target95Dps"), optional<&S::target99_dps>("target99Dps"),
        optional<&S::dps_to90>("dpsTo90"), required<&S::missing_consumables>("missingConsumables"),
        required<&S::pull_notes>("pullNotes"), required<&S::abilities>("abilities"), required<&S::buffs>("buffs"),
        required<&S::fight_web_url>("fightWebUrl"));
  }
};

// Advice in text form. severity and category are open strings, so the compiler won't catch a
// misspelt value.
struct WclFinding {
  std::string severity;
  std::string category;
  std::string title;
  // Text rather than a number, unlike estimated_death_dps_loss, so gains can't be summed or sorted
  // without parsing.
  std::optional<std::string> estimated_dps_gain;
  std::string detail;
  std::string action;
  std::vector<std::string> market_search_terms;

  static constexpr std::string_view record_name = "WclFinding";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclFinding;
    return std::make_tuple(required<&S::severity>("severity"), required<&S::category>("category"),
                           required<&S::title>("title"), optional<&S::estimated_dps_gain>("estimatedDpsGain"),
                           required<&S::detail>("detail"), required<&S::action>("action"),
                           required<&S::market_search_terms>("marketSearchTerms"));
  }
};

// The root record. analyze_wcl_report copies code, title, zone_name, start_time, web_url and the
// selected player's name from it into the recent-report entry, so those have to be filled before
// it is returned.
struct WclReportAnalysis {
  std::string code;
  std::string title = "Raid Report";
  std::string zone_name = "Raid";
  std::uint64_t start_time = 0;
  std::string web_url;
  std::vector<WclReportPlayer> players;
  // A copy, not a pointer or index into players, so it stays valid when the record is moved, but a
  // change to one of the two doesn't reach the other. Being held by value, it needs
  // WclReportPlayer to be defined above.
  WclReportPlayer selected_player;
  std::uint64_t kills_count = 0;
  std::uint64_t wipes_count = 0;
  // Empty covers a report without parses to average: 80 and 90 average 85, but no parses average
  // nothing, and a 0 would read as a very low parse.
  std::optional<double> avg_kill_parse;
  std::optional<double> best_kill_parse;
  std::uint32_t total_misses = 0;
  std::uint64_t total_deaths = 0;
  std::vector<std::string> missing_enchants;
  std::vector<WclFinding> findings;
  std::vector<WclFightAnalysis> pulls;

  static constexpr std::string_view record_name = "WclReportAnalysis";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclReportAnalysis;
    return std::make_tuple(
        required<&S::code>("code"), required<&S::title>("title"), required<&S::zone_name>("zoneName"),
        required<&S::start_time>("startTime"), required<&S::web_url>("webUrl"), required<&S::players>("players"),
        required<&S::selected_player>("selectedPlayer"), required<&S::kills_count>("killsCount"),
        required<&S::wipes_count>("wipesCount"), optional<&S::avg_kill_parse>("avgKillParse"),
        optional<&S::best_kill_parse>("bestKillParse"), required<&S::total_misses>("totalMisses"),
        required<&S::total_deaths>("totalDeaths"), required<&S::missing_enchants>("missingEnchants"),
        required<&S::findings>("findings"), required<&S::pulls>("pulls"));
  }
};

bool is_raid_consumable_buff(std::string_view name);
// An empty result means there is no display name, so test it before use.
std::optional<std::string> consumable_display_name(std::string_view name);

// Returns the analysis together with the characters found on the way, which analyze_wcl_report
// upserts into the settings. When this fails, that caller passes the error on and records nothing.
// player_name may be empty; the player the analysis is about is given in selected_player.
Result<std::pair<WclReportAnalysis, std::vector<WclLinkedCharacter>>> run_wcl_report_coach(
    const WclServices& services, const std::string& access_token, const std::string& report_input,
    const std::optional<std::string>& player_name, Flavor flavor, const std::vector<WtfCharacter>& local_characters);

}  // namespace corvanthe
