/*
 * Maps leveling packs to and from JSON: what a pack file holds, and what the index and the pack
 * list say about it. In each type record_fields ties a JSON key to a member, and the choice of
 * required or defaulted there decides whether a missing key fails the read or leaves the member's
 * initial value. A pack's header and dataset are the source from which index entries are made, so
 * a summary repeats header values and adds step and chapter counts. A field added to one of these
 * types also needs its entry in that type's record_fields.
 */
#pragma once
// Leveling packs: a guide dataset with a header, the store's index entries and the list the
// pack commands answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guide/records.hpp"
#include "records/record.hpp"

namespace corvanthe {

inline constexpr std::string_view kLevelingPackFormat = "corvanthe-leveling-pack";

// The id and name keys must be present, but their text may still be blank. Storing a pack then
// replaces a blank name and an id that yields nothing usable.
struct LevelingPackMeta {
  std::string id;
  std::string name;
  std::string tagline;
  std::string description;
  std::string flavor = "forever";
  std::string faction = "horde";
  std::string version = "1.0.0";
  std::vector<std::string> tags;
  std::string author;
  std::optional<std::string> server_id;  // null reads as none; left out when none
  // Set again from the clock when a pack is stored or its publishing is recorded. An index rebuilt
  // from the pack files is sorted by it.
  std::uint64_t updated_at = 0;

  bool operator==(const LevelingPackMeta&) const = default;

  static constexpr std::string_view record_name = "LevelingPackMeta";
  static constexpr auto record_fields() {
    using namespace json;
    using S = LevelingPackMeta;
    return std::make_tuple(required<&S::id>("id"), required<&S::name>("name"), defaulted<&S::tagline>("tagline"),
                           defaulted<&S::description>("description"), defaulted<&S::flavor>("flavor"),
                           defaulted<&S::faction>("faction"), defaulted<&S::version>("version"),
                           defaulted<&S::tags>("tags"), defaulted<&S::author>("author"),
                           defaulted<&S::server_id, Omit::IfNone>("serverId"),
                           defaulted<&S::updated_at>("updatedAt"));
  }
};

// A pack file, an exported pack, the content of a share code and a community payload.
struct LevelingPackFile {
  std::string format = std::string(kLevelingPackFormat);
  std::uint32_t format_version = 1;
  LevelingPackMeta pack;
  // A dataset without steps still reads as a record; the parsing and storing code turns it away.
  GuideDataset dataset;

  bool operator==(const LevelingPackFile&) const = default;

  static constexpr std::string_view record_name = "LevelingPackFile";
  static constexpr auto record_fields() {
    using namespace json;
    using S = LevelingPackFile;
    return std::make_tuple(defaulted<&S::format>("format"), defaulted<&S::format_version>("formatVersion"),
                           required<&S::pack>("pack"), required<&S::dataset>("dataset"));
  }
};

// One entry of the store's index and of the pack list; every key but `serverId` is required.
struct LevelingPackSummary {
  std::string id;
  std::string name;
  std::string tagline;
  std::string description;
  std::string flavor;
  std::string faction;
  std::string version;
  std::vector<std::string> tags;
  std::string author;
  std::uint64_t step_count = 0;
  std::uint64_t chapter_count = 0;
  // The two flags are saved with the index entries, but the pack list works them out anew, so what
  // the index file says of them is not relied on there.
  bool is_builtin = false;
  bool is_active = false;
  std::optional<std::string> server_id;
  std::uint64_t updated_at = 0;

  bool operator==(const LevelingPackSummary&) const = default;

  static constexpr std::string_view record_name = "LevelingPackSummary";
  static constexpr auto record_fields() {
    using namespace json;
    using S = LevelingPackSummary;
    return std::make_tuple(required<&S::id>("id"), required<&S::name>("name"), required<&S::tagline>("tagline"),
                           required<&S::description>("description"), required<&S::flavor>("flavor"),
                           required<&S::faction>("faction"), required<&S::version>("version"),
                           required<&S::tags>("tags"), required<&S::author>("author"),
                           required<&S::step_count>("stepCount"), required<&S::chapter_count>("chapterCount"),
                           required<&S::is_builtin>("isBuiltin"), required<&S::is_active>("isActive"),
                           defaulted<&S::server_id, Omit::IfNone>("serverId"),
                           required<&S::updated_at>("updatedAt"));
  }
};

// The id of the running pack, with the built-in pack as the first entry and the local packs after
// it.
struct LevelingPackList {
  std::string active_pack_id;
  std::vector<LevelingPackSummary> packs;

  bool operator==(const LevelingPackList&) const = default;

  static constexpr std::string_view record_name = "LevelingPackList";
  static constexpr auto record_fields() {
    using namespace json;
    using S = LevelingPackList;
    return std::make_tuple(required<&S::active_pack_id>("activePackId"), required<&S::packs>("packs"));
  }
};

}  // namespace corvanthe
