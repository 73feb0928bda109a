#pragma once
// Local snapshots of a client's WTF folder: one zip archive each in the backups folder,
// described by an entry of `backups_meta.json` (digest and the machine that made it); the
// newest ten of each client stay.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.hpp"
#include "common/result.hpp"
#include "records/client.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

inline constexpr std::string_view kBackupsMetaFile = "backups_meta.json";
inline constexpr std::string_view kInvalidBackupId = "Invalid backup ID";
inline constexpr std::string_view kNoWtfFolder = "No WTF settings folder found yet — log into World of Warcraft once first.";
inline constexpr std::string_view kCreateUnfinished = "Could not finish creating the WTF backup.";
inline constexpr std::size_t kKeptSnapshots = 10;

// One value of `backups_meta.json`.
struct StoredBackupMeta {
  std::string sha256;
  std::string machine_name;
  std::string machine_os;
  std::string machine_arch;
  std::string machine_id;
  std::optional<std::string> cloud_id;

  static constexpr std::string_view record_name = "StoredBackupMeta";
  static constexpr auto record_fields() {
    using namespace json;
    using S = StoredBackupMeta;
    return std::make_tuple(defaulted<&S::sha256>("sha256"), defaulted<&S::machine_name>("machineName"),
                           defaulted<&S::machine_os>("machineOs"), defaulted<&S::machine_arch>("machineArch"),
                           defaulted<&S::machine_id>("machineId"), defaulted<&S::cloud_id, Omit::IfNone>("cloudId"));
  }
};

using BackupsMeta = std::map<std::string, StoredBackupMeta>;

// One local snapshot as the interface lists it.
struct WtfBackupSummary {
  std::string id;
  std::string label;
  std::string flavor_dir;
  std::uint64_t created_at = 0;
  std::uint64_t size_bytes = 0;
  std::string path;
  std::string sha256;
  std::string machine_name;
  std::string machine_os;
  std::string machine_arch;
  std::string machine_id;
  std::optional<std::string> cloud_id;

  static constexpr std::string_view record_name = "WtfBackupSummary";
  static constexpr auto record_fields() {
    using namespace json;
    using S = WtfBackupSummary;
    return std::make_tuple(required<&S::id>("id"), required<&S::label>("label"), required<&S::flavor_dir>("flavorDir"),
                           required<&S::created_at>("createdAt"), required<&S::size_bytes>("sizeBytes"),
                           required<&S::path>("path"), required<&S::sha256>("sha256"),
                           required<&S::machine_name>("machineName"), required<&S::machine_os>("machineOs"),
                           required<&S::machine_arch>("machineArch"), required<&S::machine_id>("machineId"),
                           defaulted<&S::cloud_id, Omit::IfNone>("cloudId"));
  }
};

// The backups folder inside the configuration folder, created (owner-only) when missing.
Result<fs::path> backups_dir(const Store& store);

// `sanitize_file_component` of the client's edition folder.
std::string client_backup_key(const WowClient& client);

// The label a snapshot is named with: "snapshot" for none or blank, else trimmed and sanitised.
std::string snapshot_label(const std::optional<std::string>& label);

// A backup file name read for client key K; nothing when it is not one of K's.
struct BackupName {
  std::uint64_t created_at = 0;
  std::string label;
};
enum class NameReading { Listing, Retention };
std::optional<BackupName> parse_client_backup_file(std::string_view file_name, std::string_view client_key,
                                                   NameReading reading = NameReading::Listing);

// Checks an id that names a file in the backups folder: no "/", "\" or "..", ends in
// ".zip", does not begin with "."; with a client key it must also begin with "KEY__".
Status check_backup_id(std::string_view id, std::optional<std::string_view> client_key = std::nullopt);

Result<std::string> file_sha256_hex(const fs::path& path);

BackupsMeta load_backups_meta(const fs::path& folder);
void save_backups_meta(const fs::path& folder, const BackupsMeta& meta);

// Held around each load-change-write of `backups_meta.json` (threads and processes).
Result<EditLock> lock_backups_meta(const fs::path& folder);

// The lock one client's snapshots, restores and resets take turns on (threads and
// processes): an flock on ".KEY.wtf.lock" in the backups folder.
Result<files::FileLock> lock_client_wtf(const fs::path& folder, const WowClient& client);

// Under that lock every temporary of the client's snapshots is stale: the archives that
// were being written (and libzip's own temporaries beside them) go, and so do the file
// writer's temporaries that no process holds.
void recover_backup_temporaries(const fs::path& folder, std::string_view key);

Result<WtfBackupSummary> create_local_wtf_backup(const Store& store, const WowClient& client,
                                                 const std::optional<std::string>& label,
                                                 std::optional<std::uint64_t> now_seconds = std::nullopt);
// The same, for a caller that holds `lock_client_wtf` already.
Result<WtfBackupSummary> create_local_wtf_backup_locked(const Store& store, const WowClient& client,
                                                        const std::optional<std::string>& label,
                                                        std::optional<std::uint64_t> now_seconds = std::nullopt);
// The client's snapshots, newest first. A backups folder that cannot be made or listed to
// its end fails with a sentence: an empty answer only ever means no snapshot.
Result<std::vector<WtfBackupSummary>> list_local_wtf_backups(const Store& store, const WowClient& client);
Status delete_local_wtf_backup(const Store& store, std::string_view backup_id);

}  // namespace corvanthe
