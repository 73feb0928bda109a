/*
 * Holds the records that the profile loader fills and the request that steers it. Each record
 * lists its members in record_fields() with the JSON key used for each, marked required or
 * optional to match whether the member is a std::optional. A profile owns its zones, bosses and
 * reports by value, tied together by zone_id, which names the single zone the bosses belong to.
 */
#pragma once
// One character's Warcraft Logs standing: who it is, its recent reports, the zones it can be
// ranked in, and per boss of one zone its parse, best damage and the next tier's target.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "wcl/wcl_client.hpp"
#include "records/record.hpp"
#include "records/wcl.hpp"

namespace corvanthe {

// A zone that passed the filters in wcl_profile_zones, so there its id is non-zero and its
// encounter count at least 1. The name may carry a " (#id)" ending that tells it from another zone
// of the same name.
struct WclZone {
  std::uint32_t id = 0;
  std::string name;
  std::uint64_t encounter_count = 0;

  static constexpr std::string_view record_name = "WclZone";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclZone;
    return std::make_tuple(required<&S::id>("id"), required<&S::name>("name"),
                           required<&S::encounter_count>("encounterCount"));
  }
};

// One boss row of the chosen zone. The loader takes everything up to `spec` from the rankings
// reply and the rest from a later request, so the target fields can be empty in an otherwise full
// row.
struct WclEncounterRanking {
  std::uint32_t encounter_id = 0;
  std::string encounter_name = "Boss";
  std::optional<double> rank_percent;
  std::optional<double> median_percent;
  // 0 when the reply has no amount, which then counts as below any positive target.
  double best_dps = 0;
  std::uint32_t total_kills = 0;
  // Unset, never 0, when the loader has no kill time.
  std::optional<std::uint64_t> fastest_kill_ms;
  std::optional<std::string> spec;
  // Damage at the top 10, 5 and 1 percent of the rankings for this boss's spec. Each can be
  // missing on its own.
  std::optional<double> target90_dps, target95_dps, target99_dps;
  // Set together with dps_to_next_tier or not at all. Its values are "90%", "95%" and "99%".
  std::optional<std::string> next_tier_label;
  std::optional<double> dps_to_next_tier;

  static constexpr std::string_view record_name = "WclEncounterRanking";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclEncounterRanking;
    return std::make_tuple(
        required<&S::encounter_id>("encounterId"), required<&S::encounter_name>("encounterName"),
        optional<&S::rank_percent>("rankPercent"), optional<&S::median_percent>("medianPercent"),
        required<&S::best_dps>("bestDps"), required<&S::total_kills>("totalKills"),
        optional<&S::fastest_kill_ms>("fastestKillMs"), optional<&S::spec>("spec"),
        optional<&S::target90_dps>("target90Dps"), optional<&S::target95_dps>("target95Dps"),
        optional<&S::target99_dps>("target99Dps"), optional<&S::next_tier_label>("nextTierLabel"),
        optional<&S::dps_to_next_tier>("dpsToNextTier"));
  }
};

// One recent report. The loader skips reports without a code, so `code` and the web address made
// from it are filled; the other fields fall back to the defaults here.
struct WclReportRef {
  std::string code;
  std::string title = "Raid Report";
  std::uint64_t start_time = 0;
  std::uint64_t end_time = 0;
  // 0 means the zone is unknown, and such a report has no say in the choice of zone.
  std::uint32_t zone_id = 0;
  std::string zone_name = "Raid / Dungeon";
  std::string web_url;

  static constexpr std::string_view record_name = "WclReportRef";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclReportRef;
    return std::make_tuple(required<&S::code>("code"), required<&S::title>("title"),
                           required<&S::start_time>("startTime"), required<&S::end_time>("endTime"),
                           required<&S::zone_id>("zoneId"), required<&S::zone_name>("zoneName"),
                           required<&S::web_url>("webUrl"));
  }
};

// The defaults match what the loader puts in for fields missing from the reply, so "Unknown" can
// mean either not loaded or not supplied. A class name of "Unknown" also means that no boss gets
// targets.
struct WclCharacterProfile {
  std::uint64_t id = 0;
  std::string name = "Unknown";
  std::string class_name = "Unknown";
  std::uint32_t level = 0;
  std::string server_name = "Unknown";
  std::string server_slug = "unknown";
  std::string region = "US";
  std::string web_url;
  std::string claim_url;
  // Always filled by the loader, but not necessarily one of available_zones: it can come from the
  // request, a report or the fixed fallback.
  std::uint32_t zone_id = 0;
  std::string zone_name;
  std::vector<WclZone> available_zones;
  std::optional<double> best_avg;
  std::optional<double> median_avg;
  std::optional<std::uint32_t> all_stars_rank;
  std::optional<double> all_stars_percent;
  std::vector<WclEncounterRanking> bosses;
  std::vector<WclReportRef> recent_reports;

  static constexpr std::string_view record_name = "WclCharacterProfile";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WclCharacterProfile;
    return std::make_tuple(
        required<&S::id>("id"), required<&S::name>("name"), required<&S::class_name>("className"),
        required<&S::level>("level"), required<&S::server_name>("serverName"),
        required<&S::server_slug>("serverSlug"), required<&S::region>("region"), required<&S::web_url>("webUrl"),
        required<&S::claim_url>("claimUrl"), required<&S::zone_id>("zoneId"), required<&S::zone_name>("zoneName"),
        required<&S::available_zones>("availableZones"), optional<&S::best_avg>("bestAvg"),
        optional<&S::median_avg>("medianAvg"), optional<&S::all_stars_rank>("allStarsRank"),
        optional<&S::all_stars_percent>("allStarsPercent"), required<&S::bosses>("bosses"),
        required<&S::recent_reports>("recentReports"));
  }
};

// All fields are optional, but the loader needs character_id or a non-blank name. rows.cpp fills
// this by position, so the order of the members matters.
struct WclProfileRequest {
  std::optional<std::uint64_t> character_id;
  std::optional<std::string> name;
  std::optional<std::string> realm;
  std::optional<std::string> region;
  std::optional<std::uint32_t> zone_id;
};

// "DeathKnight" for 1 … "Evoker" for 13; "Unknown" otherwise.
std::string wcl_class_name(const Json& class_id);

// The zones offered for a flavour, from the worldData reply of its zones request.
std::vector<WclZone> wcl_profile_zones(const Json& world_data, bool forever);

// Returns the profile along with a short link record that carries the same identity plus the
// flavour. On success the profile may still lack zones or targets; an error means that no
// character was named, or that the character or rankings step failed.
Result<std::pair<WclCharacterProfile, WclLinkedCharacter>> load_wcl_character_profile(
    const WclServices& services, const std::string& access_token, Flavor flavor, const std::vector<WclLinkedCharacter>& linked,
    const WclProfileRequest& request);

}  // namespace corvanthe
