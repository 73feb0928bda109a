#pragma once
// What the log does not say itself: which auras are consumables or world buffs, which casts
// are combat consumables, which creatures are bosses and where, and which spells reveal a
// player's class, specialisation and role. Fixed tables, pure lookups.
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanthe::combat_log {

struct BuffClass {
  bool is_consumable = false;
  bool is_world_buff = false;
};

struct BossEntry {
  std::uint32_t encounter_id = 0;
  std::string_view zone;
};

struct ClassEntry {
  std::string_view class_name;
  std::string_view spec_name;
  std::string_view role;
};

BuffClass classify_buff(std::string_view aura_name);
bool classify_combat_consumable(std::string_view spell_name);
std::optional<BossEntry> boss_encounter_for_npc(std::uint32_t npc_id, std::string_view npc_name);
std::optional<ClassEntry> infer_class_spec_role(std::string_view spell_name);
// The same as a pointer into the built-in table (null for no value).
const ClassEntry* infer_class_entry(std::string_view spell_name);

}  // namespace corvanthe::combat_log
