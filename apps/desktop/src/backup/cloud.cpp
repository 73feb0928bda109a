/*
 * Lists, uploads, downloads and deletes snapshot copies on the web service and keeps the local
 * metadata file in step with them. Each of the four operations takes the session token from the
 * store and stops with a sign-in message when there is none. The server is asked first; cloud ids
 * recorded for the local archives change only after its answer. The metadata is loaded afresh for
 * each edit, after `lock_backups_meta` has been called, and the SHA-256 digest is what ties a
 * local archive to its cloud copy in a listing.
 */
#include "backup/cloud.hpp"

#include <sys/stat.h>

#include <chrono>
#include <utility>

#include "account/account.hpp"
#include "store/config.hpp"
#include "backup/machine.hpp"
#include "backup/restore.hpp"
#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/files.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "store/config.hpp"

namespace corvanthe {

namespace {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

std::string with_form_query(std::string url, const QueryPairs& pairs) {
  if (pairs.empty()) return url;
  return url + "?" + form_query(pairs);
}

// The trimmed cloud id, refused when it would not name one copy in a path segment.
Result<std::string> checked_cloud_id(std::string_view id) {
  std::string trimmed_id = trimmed(id);
  // The id becomes one path segment of the request. An empty one would address the collection
  // itself, and "." or ".." are dot segments that URL handling may fold away:
  // "wtf-backups/../download" would turn into "download".
  if (trimmed_id.empty() || trimmed_id == "." || trimmed_id == "..") return fail(std::string(kInvalidCloudBackupId));
  return trimmed_id;
}

std::string os_error(const std::error_code& ec) { return ec.message(); }

bool looks_like_zip(std::string_view body) {
  // Only the first bytes are looked at: a local file header, or the end record that an empty
  // archive starts with. A body too short to be an archive is refused before that.
  if (body.size() < kMinZipBytes) return false;
  return body.starts_with(std::string_view("PK\x03\x04", 4)) || body.starts_with(std::string_view("PK\x05\x06", 4));
}

// The snapshot's time and label read from its id: by the client's key when the id carries
// it, else by the text before the id's first "__".
BackupName upload_name_parts(std::string_view backup_id, const std::string& client_key) {
  // An id "old__1700000000__raid.zip" offered with the key "new" is not read here but below, with
  // "old" taken from the id itself.
  if (auto read = parse_client_backup_file(backup_id, client_key)) return *read;
  const auto split = backup_id.find("__");
  if (split != std::string_view::npos) {
    if (auto read = parse_client_backup_file(backup_id, backup_id.substr(0, split))) return *read;
  }
  // Time 0 marks the time as unknown, and the upload then leaves `originalTs` out.
  return BackupName{0, "snapshot"};
}

// "{key}__{time}__{label}.zip", or with "_2", "_3", ... after the label when a snapshot of
// that name already holds different bytes.
std::string free_snapshot_name(const fs::path& folder, const std::string& key, std::int64_t time,
                               const std::string& label, const std::string& digest, std::string& used_label) {
  for (int n = 1;; ++n) {
    used_label = n == 1 ? label : format("{}_{}", label, n);
    std::string name = format("{}__{}__{}.zip", key, time, used_label);
    std::error_code ec;
    const fs::path path = folder / name;
    // `symlink_status` does not follow links, so a link or a directory of this name counts as
    // taken, and the next number is tried.
    if (!fs::exists(fs::symlink_status(path, ec))) return name;
    if (fs::is_regular_file(fs::symlink_status(path, ec))) {
      auto existing = file_sha256_hex(path);
      // With the same bytes the name is reused, so downloading a copy again under the same time
      // and label does not leave a second archive. A file that cannot be read cannot be compared,
      // and the next number is tried.
      if (existing && iequals_ascii(*existing, digest)) return name;
    }
  }
}

Result<CloudWtfBackupListResponse> fetch_listing(const HttpClient& http, const std::string& base,
                                                 const std::string& token, const std::string& flavor) {
  std::string url = base + "/api/v1/wtf-backups";
  if (auto parsed = parse_url(url); !parsed) return fail(format("Invalid server URL: {}", parsed.error()));
  if (!flavor.empty()) url = with_form_query(std::move(url), {{"flavor", flavor}});
  auto reply = send_to_service(http, web_service_request("GET", url, base, token, kCloudListTimeout),
                               kCloudBackupsService);
  if (!reply) return fail(std::move(reply.error()));
  auto listing = json::from_text<CloudWtfBackupListResponse>(reply->body);
  if (!listing) return fail(service_unreadable(kCloudBackupsService));
  return std::move(*listing);
}

}  // namespace

Result<std::string> require_cloud_session_token(const Store& store) {
  // A missing session and a token of blanks get the same sign-in message.
  const auto session = load_config(store).auth_session;
  if (!session) return fail(std::string(kCloudSignIn));
  std::string token = trimmed(session->token);
  if (token.empty()) return fail(std::string(kCloudSignIn));
  return token;
}

bool cloud_auto_upload_enabled(const Store& store) {
  const AppConfig config = load_config(store);
  // Besides the setting this asks for a non-blank token, the same condition as in
  // `require_cloud_session_token`, so a snapshot made while signed out starts no upload.
  return config.cloud_sync_wtf_backups && config.auth_session && !is_blank(config.auth_session->token);
}

std::map<std::string, std::string> map_cloud_backups_by_sha(const std::vector<CloudWtfBackupSummary>& backups) {
  std::map<std::string, std::string> by_sha;
  for (const auto& backup : backups) {
    // Copies without a digest cannot be matched. When two copies share a digest the later one in
    // the list wins: ids a, then b, give b.
    if (!backup.sha256.empty()) by_sha[backup.sha256] = backup.id;
  }
  return by_sha;
}

void reconcile_cloud_backup_ids(const fs::path& backups_folder, const std::vector<CloudWtfBackupSummary>& backups,
                                bool unfiltered) {
  // Best effort: without the lock nothing is changed, and the caller is not told.
  auto lock = lock_backups_meta(backups_folder);
  if (!lock) return;
  BackupsMeta meta = load_backups_meta(backups_folder);
  if (meta.empty()) return;
  const auto by_sha = map_cloud_backups_by_sha(backups);
  bool changed = false;
  for (auto& [name, entry] : meta) {
    if (entry.sha256.empty()) continue;
    auto found = by_sha.find(entry.sha256);
    if (found != by_sha.end()) {
      if (entry.cloud_id != found->second) {
        entry.cloud_id = found->second;
        changed = true;
      }
    } else if (unfiltered && entry.cloud_id) {
      // A digest absent from a listing shows that the copy is gone only when the listing was
      // unfiltered. In a listing of one flavor, a snapshot of another flavor is missing as a
      // matter of course and keeps its id.
      entry.cloud_id.reset();
      changed = true;
    }
  }
  if (changed) save_backups_meta(backups_folder, meta);
}

Result<CloudWtfBackupListResponse> list_cloud_wtf_backups(const HttpClient& http, const Store& store,
                                                          const std::optional<std::string>& flavor) {
  auto token = require_cloud_session_token(store);
  if (!token) return fail(std::move(token.error()));
  // A blank and a missing flavor both become the empty string, which leaves the query out and
  // marks the listing as unfiltered.
  const std::string wanted = flavor ? trimmed(*flavor) : std::string();
  auto listing = fetch_listing(http, server_base_url(store), *token, wanted);
  if (!listing) return listing;
  if (auto folder = backups_dir(store)) reconcile_cloud_backup_ids(*folder, listing->backups, wanted.empty());
  return listing;
}

Result<CloudWtfBackupSummary> upload_local_wtf_backup(const HttpClient& http, const Store& store,
                                                      const WowClient& client, std::string_view backup_id) {
  auto folder = backups_dir(store);
  if (!folder) return fail(std::move(folder.error()));
  if (auto ok = check_backup_id(backup_id); !ok) return fail(std::move(ok.error()));
  auto token = require_cloud_session_token(store);
  if (!token) return fail(std::move(token.error()));

  const fs::path archive = *folder / std::string(backup_id);
  std::error_code ec;
  if (!fs::is_regular_file(archive, ec)) return fail(std::string("Local WTF backup archive not found."));
  auto bytes = files::read_file(archive);
  if (!bytes) return fail(format("Failed reading local WTF backup: {}", bytes.error()));

  const BackupName name = upload_name_parts(backup_id, client_backup_key(client));
  const MachineInfo machine = current_machine_info();
  StoredBackupMeta recorded;
  {
    // Read here just to pick the machine fields. The entry is loaded again under the lock once the
    // transfer is over, as the file may have changed by then.
    const BackupsMeta meta = load_backups_meta(*folder);
    if (auto found = meta.find(std::string(backup_id)); found != meta.end()) recorded = found->second;
  }
  // The machine recorded with the snapshot wins over this one, field by field: an archive made on
  // A and downloaded to B is uploaded from B still under A's name.
  auto pick = [](const std::string& stored, const std::string& mine) { return stored.empty() ? mine : stored; };

  QueryPairs query{{"flavor", std::string(json::enum_text(client.flavor))},
                   {"flavorDir", client.flavor_dir},
                   {"clientName", client.name},
                   {"label", name.label}};
  if (name.created_at > 0) query.emplace_back("originalTs", std::to_string(name.created_at));
  query.emplace_back("machineName", pick(recorded.machine_name, machine.machine_name));
  query.emplace_back("machineOs", pick(recorded.machine_os, machine.machine_os));
  query.emplace_back("machineArch", pick(recorded.machine_arch, machine.machine_arch));
  query.emplace_back("machineId", pick(recorded.machine_id, machine.machine_id));
  query.emplace_back("appVersion", std::string(kCloudAppVersion));

  const std::string base = server_base_url(store);
  std::string url = base + "/api/v1/wtf-backups/upload";
  if (auto parsed = parse_url(url); !parsed) return fail(format("Invalid server URL: {}", parsed.error()));
  auto request = web_service_request("POST", with_form_query(std::move(url), query), base, *token, kCloudTransferTimeout);
  request.body = RequestBody{std::move(*bytes), "application/zip"};
  auto reply = send_to_service(http, request, kCloudBackupsService);
  if (!reply) return fail(std::move(reply.error()));
  auto summary = json::from_text<CloudWtfBackupSummary>(reply->body);
  if (!summary) return fail(service_unreadable(kCloudBackupsService));

  // The upload has succeeded by now, so a failed lock only means that the cloud id is not
  // recorded; the summary is returned either way.
  if (auto lock = lock_backups_meta(*folder)) {
    BackupsMeta meta = load_backups_meta(*folder);
    StoredBackupMeta& entry = meta[std::string(backup_id)];
    // A recorded digest or machine is kept and only gaps are filled; the four machine fields are
    // filled together, judged by the name alone. The cloud id is replaced each time, so it points
    // to the newest upload.
    if (entry.sha256.empty()) entry.sha256 = summary->sha256;
    if (entry.machine_name.empty()) {
      entry.machine_name = summary->machine_name;
      entry.machine_os = summary->machine_os;
      entry.machine_arch = summary->machine_arch;
      entry.machine_id = summary->machine_id;
    }
    entry.cloud_id = summary->id;
    save_backups_meta(*folder, meta);
  }
  return std::move(*summary);
}

Result<WtfBackupSummary> restore_cloud_wtf_backup(const HttpClient& http, const Store& store, const WowClient& client,
                                                  const CloudWtfBackupSummary& cloud_backup,
                                                  std::optional<bool> restore_now,
                                                  const std::function<bool()>& game_running) {
  const bool now = restore_now.value_or(true);
  // Asked before any request, so a running game costs no download. With `restore_now` false the
  // archive is only stored, and a running game is no obstacle.
  if (now && game_running()) return fail(std::string(kCloseGameBeforeRestore));
  auto folder = backups_dir(store);
  if (!folder) return fail(std::move(folder.error()));
  auto token = require_cloud_session_token(store);
  if (!token) return fail(std::move(token.error()));
  auto id = checked_cloud_id(cloud_backup.id);
  if (!id) return fail(std::move(id.error()));
  const std::string base = server_base_url(store);

  // The digest the download must match; a record without one takes it from a fresh listing.
  std::string expected = trimmed(cloud_backup.sha256);
  if (expected.empty()) {
    auto listing = fetch_listing(http, base, *token, "");
    if (!listing) return fail(std::move(listing.error()));
    for (const auto& listed : listing->backups) {
      if (trim(listed.id) == *id) expected = trimmed(listed.sha256);
    }
    // Without a digest there is nothing to compare the download with, so it is refused before the
    // transfer starts.
    if (expected.empty()) return fail(std::string(kCloudChecksumMismatch));
  }

  bool body_started = false;
  auto request =
      web_service_request("GET", base + "/api/v1/wtf-backups/" + form_encode(*id) + "/download", base, *token,
                    kCloudTransferTimeout);
  request.max_body_bytes = kMaxCloudBackupBytes;
  // Remembers whether the answer's body had begun, so that a transfer cut off midway gets a
  // different message from a request that never got that far. The flag is captured by reference
  // and must outlive the exchange.
  request.on_body_start = [&body_started](long, const Headers&, std::optional<std::uint64_t>) {
    body_started = true;
    return true;
  };
  auto reply = http.exchange(request);
  if (!reply) {
    const std::string why = service_transfer_failure(kCloudBackupsService, reply.error());
    if (body_started) return fail("The download of the Cloud WTF backup was cut off. " + why);
    return fail(why);
  }
  if (!reply->ok()) return fail(service_error_answer(kCloudBackupsService, *reply));
  const std::string& body = reply->body;
  // The zip marker and the digest are both checked in memory; nothing is written to the folder
  // until they pass.
  if (!looks_like_zip(body)) return fail(std::string(kCloudNotZip));
  const std::string digest = sha256_hex(body);
  if (!iequals_ascii(expected, digest)) return fail(std::string(kCloudChecksumMismatch));

  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(format("Failed creating local backups dir: {}", os_error(ec)));

  const std::string key = client_backup_key(client);
  // The copy keeps its original time; one without it (0 or less) is stamped with the present time.
  const std::int64_t time = cloud_backup.original_ts > 0 ? cloud_backup.original_ts : static_cast<std::int64_t>(unix_now());
  const std::string label_text = trimmed(cloud_backup.label);
  const std::string label =
      label_text.empty() ? std::string(kCloudSnapshotLabel) : sanitize_file_component(label_text);

  WtfBackupSummary row;
  std::string name;
  {
    // Client before meta file, in the order a snapshot takes them.
    auto client_lock = lock_client_wtf(*folder, client);
    if (!client_lock) return fail(format("Failed saving downloaded WTF backup: {}", client_lock.error()));
    recover_backup_temporaries(*folder, key);
    auto lock = lock_backups_meta(*folder);
    // The name is chosen and the file written while the client lock is held, so another holder of
    // that lock cannot take the name in between. `row.label` receives the label actually used,
    // with "_2" if one was added.
    name = free_snapshot_name(*folder, key, time, label, digest, row.label);
    const fs::path archive = *folder / name;
    if (auto written = files::write_atomic(archive, body, 0600); !written) {
      return fail(format("Failed saving downloaded WTF backup: {}", written.error()));
    }
    BackupsMeta meta = load_backups_meta(*folder);
    // Replaces the whole entry when the name is reused, so the machine and the cloud id come from
    // the copy just downloaded.
    meta[name] = StoredBackupMeta{digest,
                                  cloud_backup.machine_name,
                                  cloud_backup.machine_os,
                                  cloud_backup.machine_arch,
                                  cloud_backup.machine_id,
                                  cloud_backup.id};
    save_backups_meta(*folder, meta);
    row.path = lossy_utf8(archive.string());
  }

  // Both locks were released at the end of the block above. If the restore fails, its error is
  // returned but the archive stays in the folder, so it can be restored later without another
  // download.
  if (now) {
    if (auto restored = restore_wtf_from_zip(*folder, client, name); !restored) return fail(std::move(restored.error()));
  }

  row.id = name;
  row.flavor_dir = client.flavor_dir;
  row.created_at = static_cast<std::uint64_t>(time);
  row.size_bytes = body.size();
  row.sha256 = digest;
  row.machine_name = cloud_backup.machine_name;
  row.machine_os = cloud_backup.machine_os;
  row.machine_arch = cloud_backup.machine_arch;
  row.machine_id = cloud_backup.machine_id;
  row.cloud_id = cloud_backup.id;
  return row;
}

Status delete_cloud_wtf_backup(const HttpClient& http, const Store& store, std::string_view cloud_backup_id) {
  auto token = require_cloud_session_token(store);
  if (!token) return fail(std::move(token.error()));
  auto id = checked_cloud_id(cloud_backup_id);
  if (!id) return fail(std::move(id.error()));
  const std::string base = server_base_url(store);
  // The server's copy goes first: if that fails, the local cloud ids stay. Once it has succeeded,
  // a missing folder or lock no longer changes the answer, hence the plain success returns below.
  auto reply = send_to_service(
      http, web_service_request("DELETE", base + "/api/v1/wtf-backups/" + form_encode(*id), base, *token, kCloudDeleteTimeout),
      kCloudBackupsService);
  if (!reply) return fail(std::move(reply.error()));

  auto folder = backups_dir(store);
  if (!folder) return {};
  auto lock = lock_backups_meta(*folder);
  if (!lock) return {};
  BackupsMeta meta = load_backups_meta(*folder);
  bool changed = false;
  for (auto& [name, entry] : meta) {
    // Several archives with the same bytes can carry one cloud id, since reconciling goes by
    // digest, so the loop does not stop at the first match.
    if (entry.cloud_id && *entry.cloud_id == *id) {
      entry.cloud_id.reset();
      changed = true;
    }
  }
  if (changed) save_backups_meta(*folder, meta);
  return {};
}

}  // namespace corvanthe
