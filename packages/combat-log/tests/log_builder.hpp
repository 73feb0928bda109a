#pragma once
// Hand-written combat logs for the tests: lines in the game's current layout at given
// offsets from 4/12 20:00:00.000, with the units named once.
#include <cstdint>
#include <string>

#include "combat_log/analysis.hpp"
#include "combat_log/source.hpp"
#include "common/format.hpp"
#include "records/record.hpp"

namespace corvanthe::combat_log::testing {

struct U {
  std::string guid;
  std::string name;
};

inline const U kThrall{"Player-1-00000001", "Thrall-Realm"};
inline const U kJaina{"Player-1-00000002", "Jaina-Realm"};
inline const U kAnduin{"Player-1-00000003", "Anduin-Realm"};
inline const U kWolf{"Creature-0-1-2-3-510-00000000AA", "Wolf"};
inline const U kRag{"Creature-0-1-2-3-11502-0000000001", "Ragnaros"};
inline const U kAdd{"Creature-0-1-2-3-123456-0000000002", "Lava Spawn"};
inline const U kNobody{"0000000000000000", "nil"};

// How the game writes damage and heal lines: the unit block advanced logging adds (of 13, 16,
// 17, 18 or 19 fields, or none) and whether a base amount follows the amount.
enum class Shape { None, V4, V9, Block17, Block18, Retail };

inline std::string header_of(Shape shape) {
  switch (shape) {
    case Shape::None:
      return "COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,0,BUILD_VERSION,1.15.5,PROJECT_ID,2";
    case Shape::V4:
      return "COMBAT_LOG_VERSION,4,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,7.3.5,PROJECT_ID,1";
    case Shape::V9:
      return "COMBAT_LOG_VERSION,9,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,1.13.7,PROJECT_ID,2";
    case Shape::Block17:
      return "COMBAT_LOG_VERSION,20,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,1.15.5,PROJECT_ID,2";
    case Shape::Block18:
      return "COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,1.15.5,PROJECT_ID,2";
    case Shape::Retail:
      return "COMBAT_LOG_VERSION,22,ADVANCED_LOG_ENABLED,1,BUILD_VERSION,12.0.0,PROJECT_ID,1";
  }
  return {};
}
inline bool has_base(Shape shape) { return shape == Shape::V9 || shape == Shape::Block18 || shape == Shape::Retail; }
inline std::size_t block_length(Shape shape) {
  switch (shape) {
    case Shape::V4:
      return 13;
    case Shape::V9:
      return 16;
    case Shape::Block17:
      return 17;
    case Shape::Block18:
      return 18;
    case Shape::Retail:
      return 19;
    default:
      return 0;
  }
}
// The unit block with its trailing comma; its current hit points are its third field.
inline std::string unit_block(Shape shape, const std::string& guid, std::uint64_t hp, std::uint64_t max) {
  switch (shape) {
    case Shape::V4:
      return format("{},0000000000000000,{},{},1180,320,0,4850,5000,35,-1770.18,1297.34,63,", guid, hp, max);
    case Shape::V9:
      return format("{},0000000000000000,{},{},1180,320,2210,0,4850,5000,35,-1770.18,1297.34,1409,3.3646,63,", guid,
                    hp, max);
    case Shape::Block17:
      return format("{},0000000000000000,{},{},1180,320,2210,0,0,4850,5000,35,-1770.18,1297.34,1409,3.3646,63,", guid,
                    hp, max);
    case Shape::Block18:
      return format("{},0000000000000000,{},{},1180,320,2210,0,0,0,4850,5000,35,-8341.93,2064.86,0,1.2897,71,", guid,
                    hp, max);
    case Shape::Retail:
      return format("{},0000000000000000,{},{},1180,320,2210,0,0,0,0,4850,5000,35,-1770.18,1297.34,2166,3.3646,489,",
                    guid, hp, max);
    case Shape::None:
      break;
  }
  return {};
}

// Tails (unit block and suffix) of damage and heal lines whose block reads as 13 fields and as
// 19: the two lengths' tails (x, y, level; x, y, map id, facing, level) share no field, so one
// line can carry both. A session that leaves the length open reads them as 19 fields.
//   Retail: a 19-field block whose power type and current power carry a point, as a 13-field
//     block's position does; read as 13 fields, no whole suffix follows. Damage 418 with a base
//     amount and an overkill of 12; heal 1000 with a base amount, 400 overheal, 50 absorbed.
//   Both: a 13-field block, then fields that also read whole as the rest of a 19-field block.
//     As 19 fields: damage 250, no overkill; heal 300, 20 overheal. As 13 fields (a version 4
//     session): damage 500, heal 700.
enum class TwoLengths { Retail, Both };
inline std::string two_length_tail(TwoLengths form, bool heal, const std::string& guid) {
  if (form == TwoLengths::Retail) {
    const std::string block =
        format("{},0000000000000000,900000,1000000,1180,320,2210,0,0,0,0.5,12.5,5000,35,-1770.18,1297.34,2166,3.3646,489,",
               guid);
    return block + (heal ? "1000,1007,400,50,nil" : "418,608,12,4,0,0,0,nil,nil,nil");
  }
  const std::string block = format("{},0000000000000000,900000,1000000,1180,320,0,4850,5000,35,-1770.18,1297.34,63,", guid);
  return block + (heal ? "700,12.5,4.5,1,2.5,33,300,20,0,nil" : "500,12.5,4.5,11,2.5,33,250,nil,4,0,0,0,nil,nil,nil");
}

class Log {
 public:
  std::string text;
  std::string end = "\n";
  Shape shape = Shape::None;  // how damage and heal lines are written
  std::uint64_t block_hp = 900000, block_max = 1000000;  // the unit block's hit points

  Log& header(std::int64_t at) { return raw(at, header_of(shape)); }
  // The block (describing `who`) and a damage suffix with distinct resisted, blocked and
  // absorbed values, so that a field read from the wrong place shows.
  std::string damage_tail(const U& who, std::uint64_t amount, std::int64_t overkill, bool crit,
                          bool crushing = false) const {
    const std::string base = has_base(shape) ? format("{},", amount + 190) + "" : std::string();
    return unit_block(shape, who.guid, block_hp, block_max) +
           format("{},{}{},4,11,22,33,{},nil,{}", amount, base, overkill, crit ? "1" : "nil", crushing ? "1" : "nil");
  }
  std::string heal_tail(const U& who, std::uint64_t amount, std::uint64_t overheal, std::uint64_t absorbed,
                        bool crit) const {
    const std::string base = has_base(shape) ? format("{},", amount + 7) : std::string();
    return unit_block(shape, who.guid, block_hp, block_max) +
           format("{},{}{},{},{}", amount, base, overheal, absorbed, crit ? "1" : "nil");
  }
  // A damage or heal line of any of these events: SWING_DAMAGE, RANGE_DAMAGE, SPELL_DAMAGE,
  // SPELL_PERIODIC_DAMAGE, DAMAGE_SHIELD, SPELL_HEAL, SPELL_PERIODIC_HEAL.
  Log& event(std::int64_t at, const std::string& name, const U& src, const U& dst, std::uint64_t amount,
             std::int64_t over, bool crit, std::uint64_t absorbed = 0) {
    if (name == "SWING_DAMAGE") return raw(at, format("{},{},{}", name, units(src, dst), damage_tail(src, amount, over, crit)));
    if (name.ends_with("_HEAL")) {
      return raw(at, format("{},{},2061,\"Flash Heal\",0x2,{}", name, units(src, dst),
                            heal_tail(dst, amount, static_cast<std::uint64_t>(over), absorbed, crit)));
    }
    std::string text = format("{},{},133,\"Fireball\",0x4,{}", name, units(src, dst), damage_tail(dst, amount, over, crit));
    if (shape == Shape::Retail) text += ",ST";
    return raw(at, text);
  }

  std::string stamp(std::int64_t ms) const {
    const std::int64_t total = 20 * 3600 * 1000 + ms;
    return format("4/12 {:02}:{:02}:{:02}.{:03}", total / 3600000, total / 60000 % 60, total / 1000 % 60, total % 1000);
  }
  Log& raw(std::int64_t at, const std::string& event_text) {
    text += stamp(at) + "  " + event_text + end;
    return *this;
  }
  static std::string units(const U& a, const U& b) {
    return format("{},\"{}\",0x511,0x0,{},\"{}\",0x10a48,0x0", a.guid, a.name, b.guid, b.name);
  }
  Log& damage(std::int64_t at, const U& src, const U& dst, std::uint64_t amount, std::int64_t overkill = -1,
              const std::string& spell = "Fireball", std::uint32_t id = 133, bool crit = false) {
    if (shape != Shape::None) {
      std::string text = format("SPELL_DAMAGE,{},{},\"{}\",0x4,{}", units(src, dst), id, spell, damage_tail(dst, amount, overkill, crit));
      if (shape == Shape::Retail) text += ",ST";
      return raw(at, text);
    }
    return raw(at, format("SPELL_DAMAGE,{},{},\"{}\",0x4,{},{},4,0,0,0,{},nil,nil", units(src, dst), id, spell, amount,
                          overkill, crit ? "1" : "nil"));
  }
  Log& swing(std::int64_t at, const U& src, const U& dst, std::uint64_t amount, bool crushing = false) {
    if (shape != Shape::None) return raw(at, format("SWING_DAMAGE,{},{}", units(src, dst), damage_tail(src, amount, -1, false, crushing)));
    return raw(at, format("SWING_DAMAGE,{},{},-1,1,0,0,0,nil,nil,{}", units(src, dst), amount, crushing ? "1" : "nil"));
  }
  Log& miss(std::int64_t at, const U& src, const U& dst, const std::string& type) {
    return raw(at, format("SWING_MISSED,{},{},nil", units(src, dst), type));
  }
  Log& heal(std::int64_t at, const U& src, const U& dst, std::uint64_t amount, std::uint64_t overheal = 0,
            std::uint64_t absorbed = 0, const std::string& spell = "Flash Heal") {
    if (shape != Shape::None) {
      return raw(at, format("SPELL_HEAL,{},2061,\"{}\",0x2,{}", units(src, dst), spell, heal_tail(dst, amount, overheal, absorbed, false)));
    }
    return raw(at, format("SPELL_HEAL,{},2061,\"{}\",0x2,{},{},{},nil", units(src, dst), spell, amount, overheal, absorbed));
  }
  Log& cast(std::int64_t at, const U& src, const std::string& spell, std::uint32_t id = 1) {
    return raw(at, format("SPELL_CAST_SUCCESS,{},{},\"{}\",0x1", units(src, kNobody), id, spell));
  }
  Log& aura(std::int64_t at, const std::string& kind, const U& dst, std::uint32_t id, const std::string& name) {
    return raw(at, format("SPELL_AURA_{},{},{},\"{}\",0x1,BUFF", kind, units(dst, dst), id, name));
  }
  Log& summon(std::int64_t at, const U& owner, const U& pet) {
    return raw(at, format("SPELL_SUMMON,{},883,\"Call Pet\",0x1", units(owner, pet)));
  }
  Log& died(std::int64_t at, const U& who, bool feign = false) {
    return raw(at, format("UNIT_DIED,{},{}", units(kNobody, who), feign ? "1" : "0"));
  }
  Log& interrupt(std::int64_t at, const U& src, const U& dst) {
    return raw(at, format("SPELL_INTERRUPT,{},1766,\"Kick\",0x1,19778,\"Fireblast\",4", units(src, dst)));
  }
  Log& encounter_start(std::int64_t at, std::uint32_t id, const std::string& name) {
    return raw(at, format("ENCOUNTER_START,{},\"{}\",9,40,409", id, name));
  }
  Log& encounter_end(std::int64_t at, std::uint32_t id, const std::string& name, bool kill) {
    return raw(at, format("ENCOUNTER_END,{},\"{}\",9,40,{}", id, name, kill ? 1 : 0));
  }
  Log& zone(std::int64_t at, const std::string& name) { return raw(at, format("ZONE_CHANGE,409,\"{}\",9", name)); }
};

inline Result<CombatLogAnalysis> analyze_text(const std::string& text, unsigned workers = 0,
                                              std::string flavor = "classic_era") {
  auto source = memory_source(text, false);
  AnalysisInput input;
  input.flavor = std::move(flavor);
  input.workers = workers;
  return analyze_combat_log(*source, input);
}

// The analysis as the preview writes it: every fight, then the log's own values.
inline std::string analysis_json(const CombatLogAnalysis& a) {
  Json out = Json::object();
  out["title"] = a.title;
  out["flavor"] = a.flavor;
  out["realm"] = a.realm;
  out["zoneName"] = a.zone_name;
  out["startedAt"] = a.started_at;
  out["durationMs"] = a.duration_ms;
  out["bossKills"] = a.boss_kills;
  out["wipes"] = a.wipes;
  out["participants"] = json::to_value(a.participants);
  out["fights"] = json::to_value(a.fights);
  return out.dump(1);
}

}  // namespace corvanthe::combat_log::testing
