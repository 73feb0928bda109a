#pragma once
// An armory snapshot of one game character as the companion last recorded it: identity, gear,
// talents, statistics, professions, reputations, PvP standing and known recipes. The written
// bytes are hashed to notice changes, so key order, the omitted keys and the number forms are
// fixed here once for every writer and reader.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"

namespace corvanthe {

struct OutgoingArmoryEquippedItem {
  std::int64_t slot = 0;
  std::int64_t item_id = 0;
  std::string name;
  std::int64_t quality = 0;
  std::int64_t item_level = 0;
  std::int64_t req_level = 0;
  std::string icon;
  std::string equip_loc;
  std::string type_label;
  std::string subtype_label;
  std::int64_t enchant_id = 0;
  std::string enchant_text;
  std::vector<std::string> tooltip_lines;

  static constexpr std::string_view record_name = "OutgoingArmoryEquippedItem";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingArmoryEquippedItem;
    return std::make_tuple(required<&S::slot>("slot"), required<&S::item_id>("itemId"),
                           defaulted<&S::name>("name"), defaulted<&S::quality>("quality"),
                           defaulted<&S::item_level>("itemLevel"), defaulted<&S::req_level>("reqLevel"),
                           defaulted<&S::icon>("icon"), defaulted<&S::equip_loc>("equipLoc"),
                           defaulted<&S::type_label>("typeLabel"), defaulted<&S::subtype_label>("subtypeLabel"),
                           defaulted<&S::enchant_id>("enchantId"),
                           defaulted<&S::enchant_text, Omit::IfEmpty>("enchantText"),
                           defaulted<&S::tooltip_lines, Omit::IfEmpty>("tooltipLines"));
  }
};

struct OutgoingArmoryTalentTree {
  std::string name;
  std::int64_t points = 0;
  std::string icon;
  std::map<std::string, std::int64_t> ranks;

  static constexpr std::string_view record_name = "OutgoingArmoryTalentTree";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingArmoryTalentTree;
    return std::make_tuple(required<&S::name>("name"), defaulted<&S::points>("points"),
                           defaulted<&S::icon, Omit::IfEmpty>("icon"),
                           defaulted<&S::ranks, Omit::IfEmpty>("ranks"));
  }
};

struct OutgoingArmoryTalents {
  std::string spec_name;
  std::string summary;
  std::vector<OutgoingArmoryTalentTree> trees;

  static constexpr std::string_view record_name = "OutgoingArmoryTalents";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingArmoryTalents;
    return std::make_tuple(defaulted<&S::spec_name>("specName"), defaulted<&S::summary>("summary"),
                           defaulted<&S::trees>("trees"));
  }
};

struct OutgoingArmoryStats {
  std::int64_t health = 0;
  std::int64_t power = 0;
  std::string power_type;
  std::int64_t armor = 0;
  std::int64_t strength = 0;
  std::int64_t agility = 0;
  std::int64_t stamina = 0;
  std::int64_t intellect = 0;
  std::int64_t spirit = 0;
  std::int64_t attack_power = 0;
  std::int64_t spell_power = 0;
  std::int64_t healing_power = 0;
  double crit_pct = 0.0;
  double spell_crit_pct = 0.0;
  double dodge_pct = 0.0;
  double parry_pct = 0.0;
  double block_pct = 0.0;
  std::int64_t defense = 0;

  static constexpr std::string_view record_name = "OutgoingArmoryStats";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingArmoryStats;
    return std::make_tuple(
        defaulted<&S::health>("health"), defaulted<&S::power>("power"), defaulted<&S::power_type>("powerType"),
        defaulted<&S::armor>("armor"), defaulted<&S::strength>("strength"), defaulted<&S::agility>("agility"),
        defaulted<&S::stamina>("stamina"), defaulted<&S::intellect>("intellect"), defaulted<&S::spirit>("spirit"),
        defaulted<&S::attack_power>("attackPower"), defaulted<&S::spell_power>("spellPower"),
        defaulted<&S::healing_power>("healingPower"), defaulted<&S::crit_pct>("critPct"),
        defaulted<&S::spell_crit_pct>("spellCritPct"), defaulted<&S::dodge_pct>("dodgePct"),
        defaulted<&S::parry_pct>("parryPct"), defaulted<&S::block_pct>("blockPct"),
        defaulted<&S::defense>("defense"));
  }
};

struct OutgoingArmoryProfession {
  std::string name;
  std::int64_t rank = 0;
  std::int64_t max_rank = 0;

  static constexpr std::string_view record_name = "OutgoingArmoryProfession";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingArmoryProfession;
    return std::make_tuple(required<&S::name>("name"), defaulted<&S::rank>("rank"),
                           defaulted<&S::max_rank>("maxRank"));
  }
};

struct OutgoingArmoryReputation {
  std::string name;
  std::int64_t standing_id = 0;
  std::int64_t bar_min = 0;
  std::int64_t bar_max = 0;
  std::int64_t bar_value = 0;

  static constexpr std::string_view record_name = "OutgoingArmoryReputation";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingArmoryReputation;
    return std::make_tuple(required<&S::name>("name"), defaulted<&S::standing_id>("standingId"),
                           defaulted<&S::bar_min>("barMin"), defaulted<&S::bar_max>("barMax"),
                           defaulted<&S::bar_value>("barValue"));
  }
};

struct OutgoingArmoryPvpSummary {
  std::int64_t rank = 0;
  std::string rank_name;
  double rank_progress = 0.0;
  std::int64_t lifetime_kills = 0;
  std::int64_t lifetime_highest_rank = 0;
  std::int64_t yesterday_kills = 0;
  std::int64_t yesterday_honor = 0;

  static constexpr std::string_view record_name = "OutgoingArmoryPvpSummary";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingArmoryPvpSummary;
    return std::make_tuple(defaulted<&S::rank>("rank"), defaulted<&S::rank_name>("rankName"),
                           defaulted<&S::rank_progress>("rankProgress"),
                           defaulted<&S::lifetime_kills>("lifetimeKills"),
                           defaulted<&S::lifetime_highest_rank>("lifetimeHighestRank"),
                           defaulted<&S::yesterday_kills>("yesterdayKills"),
                           defaulted<&S::yesterday_honor>("yesterdayHonor"));
  }
};

struct OutgoingArmoryRecipeItem {
  std::string name;
  std::int64_t item_id = 0;

  static constexpr std::string_view record_name = "OutgoingArmoryRecipeItem";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingArmoryRecipeItem;
    return std::make_tuple(required<&S::name>("name"), defaulted<&S::item_id>("itemId"));
  }
};

struct OutgoingArmoryRecipeBook {
  std::int64_t skill = 0;
  std::int64_t updated_at = 0;
  std::vector<OutgoingArmoryRecipeItem> items;

  static constexpr std::string_view record_name = "OutgoingArmoryRecipeBook";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingArmoryRecipeBook;
    return std::make_tuple(defaulted<&S::skill>("skill"), defaulted<&S::updated_at>("updatedAt"),
                           defaulted<&S::items>("items"));
  }
};

struct OutgoingArmoryCharacter {
  std::string name;
  std::string realm;
  std::optional<std::int64_t> level;
  std::optional<std::string> race;
  std::optional<std::string> class_name;
  std::optional<std::string> faction;
  std::optional<std::string> guild_name;
  std::optional<std::string> title;
  std::vector<OutgoingArmoryEquippedItem> equipment;
  OutgoingArmoryTalents talents;
  OutgoingArmoryStats stats;
  std::vector<OutgoingArmoryProfession> professions;
  std::vector<OutgoingArmoryReputation> reputations;
  OutgoingArmoryPvpSummary pvp;
  std::map<std::string, OutgoingArmoryRecipeBook> recipes;

  static constexpr std::string_view record_name = "OutgoingArmoryCharacter";
  static constexpr auto record_fields() {
    using namespace json;
    using S = OutgoingArmoryCharacter;
    return std::make_tuple(
        required<&S::name>("name"), required<&S::realm>("realm"), defaulted<&S::level, Omit::IfNone>("level"),
        defaulted<&S::race, Omit::IfNone>("race"), defaulted<&S::class_name, Omit::IfNone>("className"),
        defaulted<&S::faction, Omit::IfNone>("faction"), defaulted<&S::guild_name, Omit::IfNone>("guildName"),
        defaulted<&S::title, Omit::IfNone>("title"), defaulted<&S::equipment, Omit::IfEmpty>("equipment"),
        defaulted<&S::talents>("talents"), defaulted<&S::stats>("stats"),
        defaulted<&S::professions, Omit::IfEmpty>("professions"),
        defaulted<&S::reputations, Omit::IfEmpty>("reputations"), defaulted<&S::pvp>("pvp"),
        defaulted<&S::recipes, Omit::IfEmpty>("recipes"));
  }
};

// The three written forms of a snapshot. Doubles are written in their shortest form,
// positionally from 1e-5 up to 1e16 and with an exponent outside that range.
void write_outgoing_armory_character_json(std::string& out, const OutgoingArmoryCharacter& character);
std::string armory_character_compact(const OutgoingArmoryCharacter& character);
std::string armory_character_pretty(const OutgoingArmoryCharacter& character);
// The document form: every object's keys in ascending byte order.
Json armory_character_document(const OutgoingArmoryCharacter& character);
Result<OutgoingArmoryCharacter> read_armory_character(std::string_view text);

}  // namespace corvanthe
