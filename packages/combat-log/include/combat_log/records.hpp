#pragma once
// The records in which the analysis and the raw event query hand over their results; they
// are only ever written to JSON, in the key order declared here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace corvanthe::combat_log {

struct AbilityBreakdown {
  std::uint32_t spell_id = 0;
  std::string name;
  std::uint64_t total = 0;
  std::uint64_t overheal = 0;
  std::uint32_t hits = 0;
  std::uint32_t crits = 0;
  std::uint32_t glancing = 0;
  std::uint32_t crushing = 0;
  std::uint32_t misses = 0;
  std::uint32_t dodges = 0;
  std::uint32_t parries = 0;
  std::uint64_t max_hit = 0;
  bool is_pet = false;

  static constexpr std::string_view record_name = "AbilityBreakdown";
  static constexpr auto record_fields() {
    using namespace json;
    using S = AbilityBreakdown;
    return std::make_tuple(required<&S::spell_id>("spellId"), required<&S::name>("name"),
                           required<&S::total>("total"), required<&S::overheal>("overheal"),
                           required<&S::hits>("hits"), required<&S::crits>("crits"),
                           required<&S::glancing>("glancing"), required<&S::crushing>("crushing"),
                           required<&S::misses>("misses"), required<&S::dodges>("dodges"),
                           required<&S::parries>("parries"), required<&S::max_hit>("maxHit"),
                           required<&S::is_pet>("isPet"));
  }
};

struct BuffUptime {
  std::uint32_t spell_id = 0;
  std::string name;
  double uptime_pct = 0;
  std::uint32_t applications = 0;
  bool is_consumable = false;
  bool is_world_buff = false;

  static constexpr std::string_view record_name = "BuffUptime";
  static constexpr auto record_fields() {
    using namespace json;
    using S = BuffUptime;
    return std::make_tuple(required<&S::spell_id>("spellId"), required<&S::name>("name"),
                           required<&S::uptime_pct>("uptimePct"), required<&S::applications>("applications"),
                           required<&S::is_consumable>("isConsumable"), required<&S::is_world_buff>("isWorldBuff"));
  }
};

struct DeathRecapEvent {
  std::int64_t offset_ms = 0;
  std::string kind;
  std::string source_name;
  std::string ability_name;
  std::uint32_t spell_id = 0;
  std::uint64_t amount = 0;
  std::uint64_t overkill = 0;
  bool crit = false;
  bool crushing = false;

  static constexpr std::string_view record_name = "DeathRecapEvent";
  static constexpr auto record_fields() {
    using namespace json;
    using S = DeathRecapEvent;
    return std::make_tuple(required<&S::offset_ms>("offsetMs"), required<&S::kind>("kind"),
                           required<&S::source_name>("sourceName"), required<&S::ability_name>("abilityName"),
                           required<&S::spell_id>("spellId"), required<&S::amount>("amount"),
                           required<&S::overkill>("overkill"), required<&S::crit>("crit"),
                           required<&S::crushing>("crushing"));
  }
};

struct DeathRecap {
  std::string player_name;
  std::string player_class;
  std::int64_t offset_ms = 0;
  std::string killing_source;
  std::string killing_ability;
  std::uint64_t killing_amount = 0;
  std::vector<DeathRecapEvent> events;

  static constexpr std::string_view record_name = "DeathRecap";
  static constexpr auto record_fields() {
    using namespace json;
    using S = DeathRecap;
    return std::make_tuple(required<&S::player_name>("playerName"), required<&S::player_class>("playerClass"),
                           required<&S::offset_ms>("offsetMs"), required<&S::killing_source>("killingSource"),
                           required<&S::killing_ability>("killingAbility"),
                           required<&S::killing_amount>("killingAmount"), required<&S::events>("events"));
  }
};

struct MechanicEvent {
  std::int64_t offset_ms = 0;
  std::string kind;
  std::string actor_name;
  std::string actor_class;
  std::string target_name;
  std::string extra_spell_name;

  static constexpr std::string_view record_name = "MechanicEvent";
  static constexpr auto record_fields() {
    using namespace json;
    using S = MechanicEvent;
    return std::make_tuple(required<&S::offset_ms>("offsetMs"), required<&S::kind>("kind"),
                           required<&S::actor_name>("actorName"), required<&S::actor_class>("actorClass"),
                           required<&S::target_name>("targetName"),
                           required<&S::extra_spell_name>("extraSpellName"));
  }
};

struct CoachTip {
  std::string severity;
  std::string category;
  std::optional<std::string> target_player;
  std::string title;
  std::string detail;
  std::optional<std::string> market_query;

  static constexpr std::string_view record_name = "CoachTip";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CoachTip;
    return std::make_tuple(required<&S::severity>("severity"), required<&S::category>("category"),
                           optional<&S::target_player>("targetPlayer"), required<&S::title>("title"),
                           required<&S::detail>("detail"), defaulted<&S::market_query, Omit::IfNone>("marketQuery"));
  }
};

struct PlayerSummary {
  std::string guid;
  std::string name;
  std::string realm;
  std::string class_name;
  std::string spec_name;
  std::string role;
  std::uint64_t damage_done = 0;
  double dps = 0;
  double damage_pct = 0;
  std::uint64_t healing_done = 0;
  std::uint64_t raw_healing = 0;
  double overheal_pct = 0;
  double hps = 0;
  std::uint64_t damage_taken = 0;
  std::uint32_t deaths = 0;
  std::uint32_t casts = 0;
  double cpm = 0;
  std::uint64_t active_time_ms = 0;
  double active_pct = 0;
  std::uint32_t interrupts = 0;
  std::uint32_t dispels = 0;
  std::optional<double> parse_pct;
  std::vector<std::string> consumables;
  std::vector<std::string> world_buffs;
  std::vector<AbilityBreakdown> damage_abilities;
  std::vector<AbilityBreakdown> healing_abilities;
  std::vector<AbilityBreakdown> damage_taken_abilities;
  std::vector<BuffUptime> buffs;

  static constexpr std::string_view record_name = "PlayerSummary";
  static constexpr auto record_fields() {
    using namespace json;
    using S = PlayerSummary;
    return std::make_tuple(
        required<&S::guid>("guid"), required<&S::name>("name"), required<&S::realm>("realm"),
        required<&S::class_name>("className"), required<&S::spec_name>("specName"), required<&S::role>("role"),
        required<&S::damage_done>("damageDone"), required<&S::dps>("dps"), required<&S::damage_pct>("damagePct"),
        required<&S::healing_done>("healingDone"), required<&S::raw_healing>("rawHealing"),
        required<&S::overheal_pct>("overhealPct"), required<&S::hps>("hps"),
        required<&S::damage_taken>("damageTaken"), required<&S::deaths>("deaths"), required<&S::casts>("casts"),
        required<&S::cpm>("cpm"), required<&S::active_time_ms>("activeTimeMs"),
        required<&S::active_pct>("activePct"), required<&S::interrupts>("interrupts"),
        required<&S::dispels>("dispels"), optional<&S::parse_pct>("parsePct"),
        required<&S::consumables>("consumables"), required<&S::world_buffs>("worldBuffs"),
        required<&S::damage_abilities>("damageAbilities"), required<&S::healing_abilities>("healingAbilities"),
        required<&S::damage_taken_abilities>("damageTakenAbilities"), required<&S::buffs>("buffs"));
  }
};

struct FightSummary {
  std::uint32_t fight_id = 0;
  std::uint32_t encounter_id = 0;
  std::string name;
  bool is_boss = false;
  bool kill = false;
  std::int64_t start_offset_ms = 0;
  std::uint64_t duration_ms = 0;
  std::uint32_t raid_size = 0;
  double raid_dps = 0;
  double raid_hps = 0;
  std::uint64_t total_damage = 0;
  std::uint64_t total_healing = 0;
  std::uint32_t deaths_count = 0;
  std::uint64_t raw_start_line = 0;
  std::uint64_t raw_end_line = 0;

  static constexpr std::string_view record_name = "FightSummary";
  static constexpr auto record_fields() {
    using namespace json;
    using S = FightSummary;
    return std::make_tuple(
        required<&S::fight_id>("fightId"), required<&S::encounter_id>("encounterId"), required<&S::name>("name"),
        required<&S::is_boss>("isBoss"), required<&S::kill>("kill"), required<&S::start_offset_ms>("startOffsetMs"),
        required<&S::duration_ms>("durationMs"), required<&S::raid_size>("raidSize"),
        required<&S::raid_dps>("raidDps"), required<&S::raid_hps>("raidHps"),
        required<&S::total_damage>("totalDamage"), required<&S::total_healing>("totalHealing"),
        required<&S::deaths_count>("deathsCount"), required<&S::raw_start_line>("rawStartLine"),
        required<&S::raw_end_line>("rawEndLine"));
  }
};

struct ReplayBounds {
  std::uint32_t ui_map_id = 0;
  float min_x = 0;
  float max_x = 0;
  float min_y = 0;
  float max_y = 0;

  static constexpr std::string_view record_name = "ReplayBounds";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ReplayBounds;
    return std::make_tuple(required<&S::ui_map_id>("uiMapId"), required<&S::min_x>("minX"),
                           required<&S::max_x>("maxX"), required<&S::min_y>("minY"), required<&S::max_y>("maxY"));
  }
};

struct ReplayActor {
  std::string actor_name;
  std::string class_name;
  std::string role;
  bool is_boss = false;
  float x = 0;
  float y = 0;
  std::uint8_t hp_pct = 0;

  static constexpr std::string_view record_name = "ReplayActor";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ReplayActor;
    return std::make_tuple(required<&S::actor_name>("actorName"), required<&S::class_name>("className"),
                           required<&S::role>("role"), required<&S::is_boss>("isBoss"), required<&S::x>("x"),
                           required<&S::y>("y"), required<&S::hp_pct>("hpPct"));
  }
};

struct ReplayFrame {
  std::uint64_t offset_ms = 0;
  std::vector<ReplayActor> samples;

  static constexpr std::string_view record_name = "ReplayFrame";
  static constexpr auto record_fields() {
    using namespace json;
    using S = ReplayFrame;
    return std::make_tuple(required<&S::offset_ms>("offsetMs"), required<&S::samples>("samples"));
  }
};

struct FightAnalysis {
  FightSummary summary;
  std::uint32_t bucket_sec = 2;
  std::vector<std::uint32_t> timeline_dps;
  std::vector<std::uint32_t> timeline_hps;
  std::vector<PlayerSummary> players;
  std::vector<DeathRecap> deaths;
  std::vector<MechanicEvent> mechanics;
  std::vector<CoachTip> coach_tips;
  std::optional<ReplayBounds> replay_bounds;
  std::vector<ReplayFrame> replay_frames;

  static constexpr std::string_view record_name = "FightAnalysis";
  static constexpr auto record_fields() {
    using namespace json;
    using S = FightAnalysis;
    return std::make_tuple(required<&S::summary>("summary"), required<&S::bucket_sec>("bucketSec"),
                           required<&S::timeline_dps>("timelineDps"), required<&S::timeline_hps>("timelineHps"),
                           required<&S::players>("players"), required<&S::deaths>("deaths"),
                           required<&S::mechanics>("mechanics"), required<&S::coach_tips>("coachTips"),
                           defaulted<&S::replay_bounds, Omit::IfNone>("replayBounds"),
                           defaulted<&S::replay_frames, Omit::IfEmpty>("replayFrames"));
  }
};

}  // namespace corvanthe::combat_log

// A log's fights are written side by side: a long log's answer is mostly fights.
template <>
inline constexpr bool corvanthe::json::kWrittenSideBySide<corvanthe::combat_log::FightAnalysis> = true;

namespace corvanthe::combat_log {

struct FightPlayerRow {
  std::string name;
  std::string class_name;
  std::string spec_name;
  std::string role;
  std::uint64_t total_damage = 0;
  std::uint64_t total_healing = 0;
  std::uint32_t deaths = 0;

  static constexpr std::string_view record_name = "FightPlayerRow";
  static constexpr auto record_fields() {
    using namespace json;
    using S = FightPlayerRow;
    return std::make_tuple(required<&S::name>("name"), required<&S::class_name>("className"),
                           required<&S::spec_name>("specName"), required<&S::role>("role"),
                           required<&S::total_damage>("totalDamage"), required<&S::total_healing>("totalHealing"),
                           required<&S::deaths>("deaths"));
  }
};

// The whole-log result; not written itself.
struct CombatLogAnalysis {
  std::string title;
  std::string flavor;
  std::string realm;
  std::string zone_name;
  std::vector<FightPlayerRow> participants;
  std::vector<FightAnalysis> fights;
  std::int64_t started_at = 0;
  std::uint64_t duration_ms = 0;
  std::uint32_t boss_kills = 0;
  std::uint32_t wipes = 0;
};

struct RawLogEvent {
  std::uint64_t line_no = 0;
  std::string timestamp;
  std::string subevent;
  std::string source_name;
  std::string dest_name;
  std::uint32_t spell_id = 0;
  std::string spell_name;
  std::optional<std::uint64_t> amount;
  std::string detail;
  std::string raw_line;

  static constexpr std::string_view record_name = "RawLogEvent";
  static constexpr auto record_fields() {
    using namespace json;
    using S = RawLogEvent;
    return std::make_tuple(required<&S::line_no>("lineNo"), required<&S::timestamp>("timestamp"),
                           required<&S::subevent>("subevent"), required<&S::source_name>("sourceName"),
                           required<&S::dest_name>("destName"), required<&S::spell_id>("spellId"),
                           required<&S::spell_name>("spellName"), optional<&S::amount>("amount"),
                           required<&S::detail>("detail"), required<&S::raw_line>("rawLine"));
  }
};

struct RawEventPage {
  bool has_raw_log = true;
  std::uint64_t total_matched = 0;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  std::vector<RawLogEvent> events;

  static constexpr std::string_view record_name = "RawEventPage";
  static constexpr auto record_fields() {
    using namespace json;
    using S = RawEventPage;
    return std::make_tuple(required<&S::has_raw_log>("hasRawLog"), required<&S::total_matched>("totalMatched"),
                           required<&S::offset>("offset"), required<&S::limit>("limit"),
                           required<&S::events>("events"));
  }
};

}  // namespace corvanthe::combat_log
