#pragma once
// Copies of WTF snapshots in the web service's cloud storage: listing them (and keeping each
// local snapshot's `cloudId` in step with the listing), uploading a local snapshot,
// downloading a copy into a new local snapshot (and restoring it), deleting a copy. Every
// request carries the signed-in session's bearer token; without one nothing is sent.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/snapshots.hpp"
#include "common/result.hpp"
#include "http/http_client.hpp"
#include "records/client.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

inline constexpr std::string_view kCloudSignIn = "Sign in with Battle.net first to store or restore Cloud WTF Backups.";
inline constexpr std::string_view kCloudChecksumMismatch =
    "Cloud WTF backup checksum mismatch — aborting to protect your local WTF settings.";
inline constexpr std::string_view kCloudNotZip = "Downloaded Cloud WTF archive is not a valid ZIP file.";
inline constexpr std::string_view kInvalidCloudBackupId = "Invalid Cloud WTF backup ID";
inline constexpr std::string_view kCloudAppVersion = "0.107.5";
inline constexpr std::string_view kCloudSnapshotLabel = "cloud_snapshot";

inline constexpr std::chrono::milliseconds kCloudListTimeout{15000};
inline constexpr std::chrono::milliseconds kCloudDeleteTimeout{15000};
inline constexpr std::chrono::milliseconds kCloudTransferTimeout{90000};
// A downloaded cloud backup is an archive kept in memory, not a JSON reply: it has an
// archive download's bound.
inline constexpr std::uint64_t kMaxCloudBackupBytes = std::uint64_t{2} << 30;  // 2 GiB

// The smallest zip: an end-of-central-directory record alone.
inline constexpr std::size_t kMinZipBytes = 22;

// One stored copy, as the web service describes it.
struct CloudWtfBackupSummary {
  std::string id;
  std::string flavor;
  std::string flavor_dir;
  std::string client_name;
  std::string label;
  std::string sha256;
  std::uint64_t size_bytes = 0;
  std::string machine_name;
  std::string machine_os;
  std::string machine_arch;
  std::string machine_id;
  std::string app_version;
  std::int64_t original_ts = 0;
  std::int64_t uploaded_at = 0;
  bool deduplicated = false;

  static constexpr std::string_view record_name = "CloudWtfBackupSummary";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CloudWtfBackupSummary;
    return std::make_tuple(
        required<&S::id>("id"), required<&S::flavor>("flavor"), required<&S::flavor_dir>("flavorDir"),
        required<&S::client_name>("clientName"), required<&S::label>("label"), required<&S::sha256>("sha256"),
        required<&S::size_bytes>("sizeBytes"), required<&S::machine_name>("machineName"),
        required<&S::machine_os>("machineOs"), required<&S::machine_arch>("machineArch"),
        required<&S::machine_id>("machineId"), required<&S::app_version>("appVersion"),
        required<&S::original_ts>("originalTs"), required<&S::uploaded_at>("uploadedAt"),
        defaulted<&S::deduplicated>("deduplicated"));
  }
};

// The listing's reply.
struct CloudWtfBackupListResponse {
  std::vector<CloudWtfBackupSummary> backups;
  std::uint64_t total_bytes = 0;
  std::uint64_t max_backups_per_flavor = 0;
  std::uint64_t max_bytes_per_backup = 0;

  static constexpr std::string_view record_name = "CloudWtfBackupListResponse";
  static constexpr auto record_fields() {
    using namespace json;
    using S = CloudWtfBackupListResponse;
    return std::make_tuple(required<&S::backups>("backups"), defaulted<&S::total_bytes>("totalBytes"),
                           defaulted<&S::max_backups_per_flavor>("maxBackupsPerFlavor"),
                           defaulted<&S::max_bytes_per_backup>("maxBytesPerBackup"));
  }
};

// The session token trimmed, or the sign-in message.
Result<std::string> require_cloud_session_token(const Store& store);

// Whether the settings ask for each new snapshot to be uploaded and a session exists.
bool cloud_auto_upload_enabled(const Store& store);

// `sha256` to cloud id; the last copy of a digest wins, empty digests are skipped.
std::map<std::string, std::string> map_cloud_backups_by_sha(const std::vector<CloudWtfBackupSummary>& backups);

// Brings the `cloudId` of the local meta entries in step with one listing. A listing
// filtered by flavour never removes a link.
void reconcile_cloud_backup_ids(const fs::path& backups_folder, const std::vector<CloudWtfBackupSummary>& backups,
                                bool unfiltered);

Result<CloudWtfBackupListResponse> list_cloud_wtf_backups(const HttpClient& http, const Store& store,
                                                          const std::optional<std::string>& flavor);

Result<CloudWtfBackupSummary> upload_local_wtf_backup(const HttpClient& http, const Store& store,
                                                      const WowClient& client, std::string_view backup_id);

// Downloads the copy into a new local snapshot, checked against its digest; with
// `restore_now` (the default) the snapshot then replaces the client's WTF folder.
// `game_running` is asked only when `restore_now` holds.
Result<WtfBackupSummary> restore_cloud_wtf_backup(const HttpClient& http, const Store& store, const WowClient& client,
                                                  const CloudWtfBackupSummary& cloud_backup,
                                                  std::optional<bool> restore_now,
                                                  const std::function<bool()>& game_running);

Status delete_cloud_wtf_backup(const HttpClient& http, const Store& store, std::string_view cloud_backup_id);

}  // namespace corvanthe
