#include "backup/snapshots.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>

#include "backup/machine.hpp"
#include "common/clock.hpp"
#include "common/digest.hpp"
#include "common/files.hpp"
#include "common/folder_swap.hpp"
#include "common/folder_walk.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

namespace corvanthe {

namespace {

constexpr zip_uint16_t kDosDate1980 = 0x0021;
constexpr zip_uint16_t kDosMidnight = 0;
constexpr zip_uint32_t kFileMode = 0100644;
constexpr zip_uint32_t kFolderMode = 040755;

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// An unsigned decimal with an optional "+"; anything else, or too large, reads as 0.
std::uint64_t read_time_part(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

// Owner-only folder, with any missing parents made as usual.
Status make_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int code = errno;
    if (code != EEXIST || !fs::is_directory(dir, ec)) return fail(os_error(code == EEXIST ? ENOTDIR : code));
  }
  return {};
}

void settle_entry(zip_t* archive, zip_int64_t index, zip_uint32_t mode) {
  const auto i = static_cast<zip_uint64_t>(index);
  zip_file_set_dostime(archive, i, kDosMidnight, kDosDate1980, 0);
  zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, mode << 16);
}

// A file as the walk found it, to be compared once libzip has read it.
struct WalkedFile {
  fs::path path;
  off_t size = 0;
  struct timespec modified {};
};

bool unchanged(const WalkedFile& file) {
  struct stat now {};
  return ::stat(file.path.c_str(), &now) == 0 && now.st_size == file.size &&
         now.st_mtim.tv_sec == file.modified.tv_sec && now.st_mtim.tv_nsec == file.modified.tv_nsec;
}

Status flush_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  const int code = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (code != 0) return fail(os_error(code));
  return {};
}

// Writes the zip of everything below `source` to `target`, flushed to disk. A walk that
// cannot read part of the tree (other than for want of permission), or files that change
// while they are read, fail it: a short archive would wipe the rest on its restore.
Status write_wtf_zip(const fs::path& source, const fs::path& target) {
  int error_code = 0;
  zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    std::string words = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(format("Failed creating WTF backup: {}", words));
  }
  std::vector<WalkedFile> walked;
  auto visit = [&](const files::WalkEntry& entry) -> Status {
    std::string name = lossy_utf8(entry.relative);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (entry.kind == files::EntryKind::Folder) {  // a link to a folder gives the folder entry only
      const zip_int64_t index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      if (index >= 0) settle_entry(archive, index, kFolderMode);
      return {};
    }
    if (entry.kind != files::EntryKind::File) return {};  // a link to a file keeps the file's bytes
    // Opened now so that an unreadable file is named; libzip reads it while closing.
    const int fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(format("Failed reading {}: {}", lossy_utf8(entry.path.string()), os_error(errno)));
    ::close(fd);
    zip_source_t* data = zip_source_file(archive, entry.path.c_str(), 0, -1);
    const zip_int64_t index =
        data == nullptr ? -1 : zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      std::string words = zip_strerror(archive);
      if (data != nullptr) zip_source_free(data);
      return fail(format("Failed adding {} to backup: {}", name, words));
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    settle_entry(archive, index, kFileMode);
    walked.push_back({entry.path, entry.info.st_size, entry.info.st_mtim});
    return {};
  };
  bool entry_failed = false;  // its own message, as opposed to an error of the walk
  auto walked_all = files::walk_folder(source, {}, [&](const files::WalkEntry& entry) -> Status {
    auto done = visit(entry);
    entry_failed = !done;
    return done;
  });
  if (!walked_all) {
    zip_discard(archive);
    if (entry_failed) return walked_all;
    return fail(format("Could not read the whole WTF folder ({}); no backup was made.", walked_all.error()));
  }
  // An empty archive is not written by libzip at all; the file must still be a valid zip.
  if (zip_get_num_entries(archive, 0) == 0) {
    zip_discard(archive);
    // The end-of-central-directory record alone: a valid archive without entries.
    static constexpr char kEmptyZip[22] = {'P', 'K', 5, 6};
    auto written = files::write_atomic(target, std::string_view(kEmptyZip, sizeof kEmptyZip), 0600);
    if (!written) return fail(format("Failed finalizing WTF backup: {}", written.error()));
    return {};
  }
  if (zip_close(archive) != 0) {
    std::string words = zip_strerror(archive);
    zip_discard(archive);
    return fail(format("Failed finalizing WTF backup: {}", words));
  }
  // libzip read every file only now; one that changed since the walk may be torn.
  for (const auto& file : walked) {
    if (!unchanged(file)) {
      return fail(format("{} changed while the backup was made; no backup was made. Try again with World of Warcraft closed.",
                         lossy_utf8(file.path.string())));
    }
  }
  if (auto flushed = flush_file(target); !flushed) return fail(format("Failed finalizing WTF backup: {}", flushed.error()));
  return {};
}

// Keeps the newest ten of the client's archives (by the time in their names).
void apply_retention(const fs::path& folder, std::string_view key, BackupsMeta& meta) {
  std::vector<std::pair<std::uint64_t, std::string>> found;
  std::error_code ec;
  fs::directory_iterator list(folder, ec);
  if (ec) return;
  for (auto it = list; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (auto read = parse_client_backup_file(name, key, NameReading::Retention)) {
      found.emplace_back(read->created_at, std::move(name));
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = kKeptSnapshots; i < found.size(); ++i) {
    std::error_code ignored;
    fs::remove(folder / found[i].second, ignored);
    meta.erase(found[i].second);
  }
}

constexpr std::string_view kPartialSuffix = ".partial";

std::mutex& meta_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Result<fs::path> backups_dir(const Store& store) {
  auto base = ensure_data_dir(store);
  if (!base) return fail(std::move(base.error()));
  fs::path dir = *base / "backups";
  if (auto made = make_private_dir(dir); !made) return fail(format("Failed creating backups dir: {}", made.error()));
  return dir;
}

std::string client_backup_key(const WowClient& client) { return sanitize_file_component(client.flavor_dir); }

std::string snapshot_label(const std::optional<std::string>& label) {
  if (!label || is_blank(*label)) return "snapshot";
  return sanitize_file_component(trim(*label));
}

std::optional<BackupName> parse_client_backup_file(std::string_view file_name, std::string_view client_key,
                                                   NameReading reading) {
  const std::string prefix = std::string(client_key) + "__";
  if (!file_name.starts_with(prefix) || !file_name.ends_with(".zip")) return std::nullopt;
  std::string_view rest = file_name;
  if (reading == NameReading::Listing) rest.remove_suffix(4);
  rest.remove_prefix(prefix.size());
  BackupName out;
  const auto split = rest.find("__");
  if (split == std::string_view::npos) {
    out.created_at = read_time_part(rest);
    out.label = "snapshot";
  } else {
    out.created_at = read_time_part(rest.substr(0, split));
    out.label = std::string(rest.substr(split + 2));
  }
  if (reading == NameReading::Retention) out.label.clear();
  return out;
}

Status check_backup_id(std::string_view id, std::optional<std::string_view> client_key) {
  const bool bad = id.find('/') != std::string_view::npos || id.find('\\') != std::string_view::npos ||
                   id.find("..") != std::string_view::npos || !id.ends_with(".zip") || id.starts_with('.') ||
                   id.find('\0') != std::string_view::npos;
  if (bad) return fail(std::string(kInvalidBackupId));
  if (client_key && !id.starts_with(std::string(*client_key) + "__")) return fail(std::string(kInvalidBackupId));
  return {};
}

Result<std::string> file_sha256_hex(const fs::path& path) {
  const std::string text = lossy_utf8(path.string());
  auto opened = files::open_regular(path);
  if (!opened) return fail(format("Failed opening {}: {}", text, opened.error()));
  const int fd = opened->get();
  Sha256 hasher;
  std::string buffer(32768, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(format("Failed reading {}: {}", text, os_error(errno)));
    }
    if (n == 0) break;
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return hasher.hex();
}

BackupsMeta load_backups_meta(const fs::path& folder) {
  auto text = files::read_file(folder / kBackupsMetaFile);
  if (!text) return {};
  auto meta = json::from_text<BackupsMeta>(*text);
  return meta ? std::move(*meta) : BackupsMeta{};
}

void save_backups_meta(const fs::path& folder, const BackupsMeta& meta) {
  (void)files::write_atomic(folder / kBackupsMetaFile, json::to_pretty(meta), 0600);
}

Result<EditLock> lock_backups_meta(const fs::path& folder) {
  return EditLock::take(meta_mutex(), folder / kBackupsMetaFile);
}

void recover_backup_temporaries(const fs::path& folder, std::string_view key) {
  files::recover_writer_temporaries(folder);
  const std::string prefix = std::string(key) + "__";
  std::error_code ec;
  fs::directory_iterator list(folder, ec);
  for (auto it = list; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.find(".zip.partial") == std::string::npos) continue;
    files::before_step("unlink");
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

Result<files::FileLock> lock_client_wtf(const fs::path& folder, const WowClient& client) {
  return files::FileLock::acquire(folder / format(".{}.wtf.lock", client_backup_key(client)));
}

Result<WtfBackupSummary> create_local_wtf_backup(const Store& store, const WowClient& client,
                                                 const std::optional<std::string>& label,
                                                 std::optional<std::uint64_t> now_seconds) {
  auto folder = backups_dir(store);
  if (!folder) return fail(std::move(folder.error()));
  // No restore, reset or other snapshot of this client meanwhile.
  auto client_lock = lock_client_wtf(*folder, client);
  if (!client_lock) return fail(format("Failed creating WTF backup: {}", client_lock.error()));
  return create_local_wtf_backup_locked(store, client, label, now_seconds);
}

Result<WtfBackupSummary> create_local_wtf_backup_locked(const Store& store, const WowClient& client,
                                                        const std::optional<std::string>& label,
                                                        std::optional<std::uint64_t> now_seconds) {
  auto folder = backups_dir(store);
  if (!folder) return fail(std::move(folder.error()));
  const MachineInfo machine = current_machine_info();
  const fs::path source = fs::path(client.path) / "WTF";
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return fail(std::string(kNoWtfFolder));

  const std::uint64_t created = now_seconds.value_or(unix_now());
  const std::string key = client_backup_key(client);
  const std::string used_label = snapshot_label(label);
  const std::string name = format("{}__{}__{}.zip", key, created, used_label);
  const fs::path archive = *folder / name;

  // What a killed snapshot, restore or install left behind goes first.
  files::recover_client_folders(client.path, client.addons_path);
  recover_backup_temporaries(*folder, key);

  // Written under a name that no listing, retention or restore reads, flushed to disk, and
  // renamed once whole; its digest is recorded only then.
  fs::path partial = archive;
  partial += kPartialSuffix;
  if (auto written = write_wtf_zip(source, partial); !written) {
    fs::remove(partial, ec);
    return fail(std::move(written.error()));
  }
  ::chmod(partial.c_str(), 0600);
  if (auto renamed = files::rename_path(partial, archive); !renamed) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return fail(format("Failed finalizing WTF backup: {}", renamed.error()));
  }
  if (auto synced = files::sync_folder(*folder); !synced) {
    return fail(format("Failed finalizing WTF backup: {}", synced.error()));
  }

  WtfBackupSummary row;
  row.id = name;
  row.label = used_label;
  row.flavor_dir = client.flavor_dir;
  row.created_at = created;
  row.path = lossy_utf8(archive.string());
  const auto size = fs::file_size(archive, ec);
  row.size_bytes = ec ? 0 : size;
  row.sha256 = file_sha256_hex(archive).value_or(std::string());
  row.machine_name = machine.machine_name;
  row.machine_os = machine.machine_os;
  row.machine_arch = machine.machine_arch;
  row.machine_id = machine.machine_id;

  if (auto lock = lock_backups_meta(*folder)) {
    BackupsMeta meta = load_backups_meta(*folder);
    meta[name] = StoredBackupMeta{row.sha256, machine.machine_name, machine.machine_os, machine.machine_arch,
                                  machine.machine_id, std::nullopt};
    apply_retention(*folder, key, meta);
    save_backups_meta(*folder, meta);
  }
  return row;
}

std::vector<WtfBackupSummary> list_local_wtf_backups(const Store& store, const WowClient& client) {
  auto folder = backups_dir(store);
  if (!folder) return {};
  const std::string key = client_backup_key(client);
  const MachineInfo machine = current_machine_info();
  auto lock = lock_backups_meta(*folder);
  BackupsMeta meta = load_backups_meta(*folder);
  bool changed = false;
  std::vector<WtfBackupSummary> rows;
  std::error_code ec;
  fs::directory_iterator list(*folder, ec);
  if (ec) return {};
  for (auto it = list; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto read = parse_client_backup_file(name, key, NameReading::Listing);
    if (!read) continue;
    WtfBackupSummary row;
    row.id = name;
    row.label = read->label;
    row.flavor_dir = client.flavor_dir;
    row.created_at = read->created_at;
    row.path = lossy_utf8(it->path().string());
    struct stat info {};  // the entry's own size; a link is not followed
    row.size_bytes = ::lstat(it->path().c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    auto found = meta.find(name);
    if (found == meta.end()) {
      found = meta.emplace(name, StoredBackupMeta{file_sha256_hex(it->path()).value_or(std::string()),
                                                  machine.machine_name, machine.machine_os, machine.machine_arch,
                                                  machine.machine_id, std::nullopt})
                  .first;
      changed = true;
    } else if (found->second.sha256.empty()) {
      found->second.sha256 = file_sha256_hex(it->path()).value_or(std::string());
      changed = true;
    }
    const StoredBackupMeta& entry = found->second;
    row.sha256 = entry.sha256;
    row.cloud_id = entry.cloud_id;
    row.machine_name = entry.machine_name.empty() ? machine.machine_name : entry.machine_name;
    row.machine_os = entry.machine_os.empty() ? machine.machine_os : entry.machine_os;
    row.machine_arch = entry.machine_arch.empty() ? machine.machine_arch : entry.machine_arch;
    row.machine_id = entry.machine_id.empty() ? machine.machine_id : entry.machine_id;
    rows.push_back(std::move(row));
  }
  if (changed && lock) save_backups_meta(*folder, meta);
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.created_at > b.created_at; });
  return rows;
}

Status delete_local_wtf_backup(const Store& store, std::string_view backup_id) {
  if (auto ok = check_backup_id(backup_id); !ok) return ok;
  auto folder = backups_dir(store);
  if (!folder) return fail(std::move(folder.error()));
  const fs::path archive = *folder / std::string(backup_id);
  std::error_code ec;
  if (fs::is_regular_file(archive, ec)) {
    fs::remove(archive, ec);
    if (ec) return fail(format("Failed deleting backup: {}", ec.message()));
  }
  auto lock = lock_backups_meta(*folder);
  if (!lock) return {};
  BackupsMeta meta = load_backups_meta(*folder);
  if (meta.erase(std::string(backup_id)) > 0) save_backups_meta(*folder, meta);
  return {};
}

}  // namespace corvanthe
