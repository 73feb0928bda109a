#pragma once
// The Codex record sections: each reads one table of the companion's `codex` table, keeps
// in the file's cursor what it saw, and hands on only the records that are new or changed.
// Also the fixed readings of saved-variables values they share, and the record digests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codex/records.hpp"
#include "lua/saved_variables.hpp"

namespace corvanthe {

// A number as a signed integer (truncated, clamped, NaN 0); absent for anything else.
std::optional<std::int64_t> codex_integer(const LuaValue* value);
// A key text as a signed 64-bit decimal ("+17", "-3"); 0 when it does not read.
std::int64_t codex_id_text(std::string_view key);
// An entry timestamp: truncated into the unsigned range, at least 1; 1 when not a number.
std::uint64_t codex_timestamp(const LuaValue* value);
// The numbers of a list whose integer reading is 1 or more, by numeric key ascending.
std::vector<std::int64_t> lua_count_list(const LuaValue* value);

// Pins of an entry's `spawns` table: at most 24 entries visited, each usable one a pin.
std::vector<OutgoingSpawnPin> read_spawn_pins(const LuaValue* value);
// The half-percent map cell of a position: "zone in lower case:2x:2y".
std::string spawn_cell_key(std::string_view zone, double x, double y);
// Folds new pins into a waiting record's pins: a near pin of the same zone keeps the larger
// count, another is appended while fewer than 24 are held.
void merge_spawn_pins(std::vector<OutgoingSpawnPin>& pins, std::vector<OutgoingSpawnPin>&& fresh);

// The NPC identity array (without counters, positions and lists) and its digest.
std::string npc_identity_compact(const OutgoingIngestNpc& npc);
std::string npc_identity_hash(const OutgoingIngestNpc& npc);
std::string codex_compact(const OutgoingIngestNpc& record);
// The NPC section: identity changes send a full record, new pins and counter growth a
// counters-only one.
void read_codex_npcs(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestNpc>& out,
                     std::uint64_t& local_total);

// The object identity array (id, name, zone) and its digest; the object section.
std::string object_identity_compact(const OutgoingIngestObject& object);
std::string object_identity_hash(const OutgoingIngestObject& object);
std::string codex_compact(const OutgoingIngestObject& record);
// The id of an object known only by name: 900000000 plus the FNV-1a of the lowered name.
std::int64_t object_id_from_name(std::string_view name);
void read_codex_objects(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestObject>& out,
                        std::uint64_t& local_total);

// The lower-case hex SHA-256 of a record's compact JSON.
std::string codex_record_hash(const OutgoingIngestItem& record);
std::string codex_record_hash(const OutgoingIngestQuest& record);
std::string codex_compact(const OutgoingIngestItem& record);
std::string codex_compact(const OutgoingIngestQuest& record);
std::string codex_record_hash(const OutgoingIngestSpell& record);
std::string codex_compact(const OutgoingIngestSpell& record);
std::string codex_record_hash(const OutgoingIngestRecipe& record);
std::string codex_compact(const OutgoingIngestRecipe& record);
std::string codex_record_hash(const OutgoingIngestZoneMap& record);
std::string codex_compact(const OutgoingIngestZoneMap& record);

// The item, quest and spell sections. `local_total` grows by the table's number of keys.
void read_codex_items(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestItem>& out,
                      std::uint64_t& local_total);
void read_codex_quests(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestQuest>& out,
                       std::uint64_t& local_total);
void read_codex_spells(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestSpell>& out,
                       std::uint64_t& local_total);
// The recipe section: digests alone decide, and nothing is counted.
void read_codex_recipes(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestRecipe>& out);
// The zone-map section, the last of a file: digests alone decide.
void read_codex_zone_maps(const LuaTable& codex, FileSyncCursor& cursor, std::vector<OutgoingIngestZoneMap>& out);

}  // namespace corvanthe
