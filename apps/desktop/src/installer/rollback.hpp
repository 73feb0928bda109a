#pragma once
// Previous-version snapshots: before an update replaces an add-on's folders they are zipped
// into the configuration folder's `rollback` folder, one file per client and add-on, with a
// small JSON file beside it naming the version they hold. "rollback_addon" puts them back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/enums.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

inline constexpr std::string_view kNoRollbackSnapshot = "No rollback snapshot available for this addon";
inline constexpr std::string_view kRollbackReadLost = "Could not read the previous version backup.";

// 64-bit FNV-1a over the bytes of the text.
std::uint64_t fnv1a_64(std::string_view bytes);

// "{hash of the lower-cased AddOns path}_{provider}_{sanitised id}.zip" in the rollback
// folder, which is created on the way.
Result<fs::path> rollback_zip_path(const Store& store, std::string_view addons_path, AddonProvider provider,
                                   std::string_view external_id);

// Whether a snapshot file is there; false on every failure.
bool has_rollback_snapshot(const Store& store, std::string_view addons_path, AddonProvider provider,
                           std::string_view external_id);

// Whether the snapshot would put back another version than `installed_version`: it is there
// and the version kept beside it, when one reads, differs. A snapshot taken before an update
// that then failed holds the installed version itself.
bool rollback_offers_other_version(const Store& store, std::string_view addons_path, AddonProvider provider,
                                   std::string_view external_id, std::string_view installed_version);

// The whole snapshot file.
Result<std::string> read_rollback_snapshot(const Store& store, std::string_view addons_path, AddonProvider provider,
                                           std::string_view external_id);

// The tracked version a snapshot holds.
struct RollbackVersion {
  std::string installed_version;
  std::optional<std::string> installed_file_id;

  static constexpr std::string_view record_name = "RollbackVersion";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&RollbackVersion::installed_version>("installedVersion"),
                           optional<&RollbackVersion::installed_file_id>("installedFileId"));
  }
};

// The version stored beside the snapshot, when there is one that reads.
std::optional<RollbackVersion> read_rollback_version(const Store& store, std::string_view addons_path,
                                                     AddonProvider provider, std::string_view external_id);

// Zips the named folders of AddOns (those that are directories) into the snapshot, written
// whole to a temporary file and renamed over the old snapshot only when complete; with no
// such folder nothing is touched. `version` (the tracked record's) is stored beside it.
Status create_rollback_snapshot(const Store& store, std::string_view addons_path, AddonProvider provider,
                                std::string_view external_id, const std::vector<std::string>& folders,
                                const std::optional<RollbackVersion>& version = std::nullopt);

}  // namespace corvanthe
