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

class Log {
 public:
  std::string text;
  std::string end = "\n";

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
    return raw(at, format("SPELL_DAMAGE,{},{},\"{}\",0x4,{},{},4,0,0,0,{},nil,nil", units(src, dst), id, spell, amount,
                          overkill, crit ? "1" : "nil"));
  }
  Log& swing(std::int64_t at, const U& src, const U& dst, std::uint64_t amount, bool crushing = false) {
    return raw(at, format("SWING_DAMAGE,{},{},-1,1,0,0,0,nil,nil,{}", units(src, dst), amount, crushing ? "1" : "nil"));
  }
  Log& miss(std::int64_t at, const U& src, const U& dst, const std::string& type) {
    return raw(at, format("SWING_MISSED,{},{},nil", units(src, dst), type));
  }
  Log& heal(std::int64_t at, const U& src, const U& dst, std::uint64_t amount, std::uint64_t overheal = 0,
            std::uint64_t absorbed = 0, const std::string& spell = "Flash Heal") {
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
