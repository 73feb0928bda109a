#include "backup/snapshots.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "backup/machine.hpp"
#include "common/clock.hpp"
#include "common/cpus.hpp"
#include "common/digest.hpp"
#include "common/files.hpp"
#include "common/folder_swap.hpp"
#include "common/folder_walk.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "common/unique_fd.hpp"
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

// ---- entries compressed on several threads -----------------------------------------------
//
// libzip writes one entry after another and deflates each on the thread that closes the
// archive. Here the files are deflated ahead by a few threads, and each entry's source hands
// libzip the finished raw deflate stream with its sizes and CRC: libzip copies data whose
// source reports it compressed with the method the entry uses, as it does between archives.

// One file's deflated bytes, or why they could not be made.
struct Deflated {
  std::string bytes;
  std::uint64_t compressed = 0;  // the bytes' size, kept once they are dropped
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::optional<std::string> error;
};

std::optional<std::string> deflate_file(const fs::path& path, Deflated& out, std::string& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  UniqueFd held(fd);
  z_stream stream{};
  // Raw deflate (no zlib wrapper), as a zip entry holds it; the level `zip` uses by default.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::string("out of memory");
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    out.bytes.reserve(deflateBound(&stream, static_cast<uLong>(info.st_size)));
  }
  uLong crc = crc32(0, nullptr, 0);
  std::optional<std::string> error;
  for (bool end = false; !end && !error;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = os_error(errno);
      break;
    }
    end = n == 0;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    out.size += static_cast<std::uint64_t>(n);
    stream.next_in = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_in = static_cast<uInt>(n);
    do {
      char chunk[65536];
      stream.next_out = reinterpret_cast<Bytef*>(chunk);
      stream.avail_out = sizeof chunk;
      if (deflate(&stream, end ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) {
        error = std::string("compression failed");
        break;
      }
      out.bytes.append(chunk, sizeof chunk - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  out.crc = static_cast<std::uint32_t>(crc);
  out.compressed = out.bytes.size();
  return error;
}

// The files of one snapshot, deflated by a few threads in archive order while libzip writes
// the finished ones. An entry's bytes are dropped once libzip has read them.
class DeflatePool {
 public:
  explicit DeflatePool(std::vector<fs::path> paths) : paths_(std::move(paths)), slots_(paths_.size()) {
    const unsigned processors = usable_cpu_count();
    const std::size_t threads = std::min<std::size_t>(std::clamp<unsigned>(processors, 1, 8), paths_.size());
    for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { work(); });
  }
  ~DeflatePool() {
    stop_.store(true);
    {
      std::lock_guard lock(mutex_);
      consumed_ = paths_.size();
    }
    room_.notify_all();
    threads_.clear();  // joined
  }
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  // Waits for entry `at`; it stays until `release`.
  const Deflated& get(std::size_t at) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return slots_[at] != nullptr; });
    return *slots_[at];
  }
  // The earliest entry that could not be read, with the reason.
  std::optional<std::pair<std::size_t, std::string>> first_error() {
    std::lock_guard lock(mutex_);
    return error_;
  }
  // Drops the entry's bytes once libzip has read them; its sizes and CRC stay, for libzip
  // asks for them again after reading.
  void release(std::size_t at) {
    std::string gone;
    {
      std::lock_guard lock(mutex_);
      if (slots_[at]) {
        gone.swap(slots_[at]->bytes);
        pending_bytes_ -= std::min(pending_bytes_, gone.size());
      }
      consumed_ = std::max(consumed_, at + 1);
    }
    room_.notify_all();
  }

 private:
  // Deflated bytes that wait for libzip; past this the threads wait, so that a tree larger
  // than memory never sits in it whole.
  static constexpr std::size_t kMaxPendingBytes = 256u << 20;

  void work() {
    std::string buffer(256 * 1024, '\0');
    for (;;) {
      const std::size_t at = next_.fetch_add(1);
      if (at >= paths_.size() || stop_.load()) return;
      {
        // Never far ahead of the writer; the entry it waits for is always made.
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return stop_.load() || at <= consumed_ || pending_bytes_ < kMaxPendingBytes; });
        if (stop_.load()) return;
      }
      auto done = std::make_unique<Deflated>();
      if (auto error = deflate_file(paths_[at], *done, buffer)) done->error = std::move(error);
      {
        std::lock_guard lock(mutex_);
        if (done->error && (!error_ || at < error_->first)) error_.emplace(at, *done->error);
        pending_bytes_ += done->bytes.size();
        slots_[at] = std::move(done);
      }
      ready_.notify_all();
    }
  }

  std::vector<fs::path> paths_;
  std::vector<std::unique_ptr<Deflated>> slots_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::size_t consumed_ = 0;
  std::size_t pending_bytes_ = 0;
  std::optional<std::pair<std::size_t, std::string>> error_;
  std::vector<std::jthread> threads_;
};

// A libzip source over one entry of the pool: already deflated, with its sizes and CRC.
struct DeflatedSource {
  DeflatePool* pool;
  std::size_t at;
  std::uint64_t offset = 0;
  zip_error_t error;
};

zip_int64_t deflated_source(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<DeflatedSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->offset = 0;
      if (const auto& entry = source->pool->get(source->at); entry.error) {
        zip_error_set(&source->error, ZIP_ER_READ, EIO);
        return -1;
      }
      return 0;
    case ZIP_SOURCE_READ: {
      const Deflated& entry = source->pool->get(source->at);
      const std::uint64_t left = entry.bytes.size() - source->offset;
      const std::uint64_t n = std::min<std::uint64_t>(left, length);
      std::memcpy(data, entry.bytes.data() + source->offset, n);
      source->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      source->pool->release(source->at);
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      const Deflated& entry = source->pool->get(source->at);
      if (entry.error) {
        zip_error_set(&source->error, ZIP_ER_READ, EIO);
        return -1;
      }
      stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      stat->size = entry.size;
      stat->comp_size = entry.compressed;
      stat->crc = entry.crc;
      stat->comp_method = ZIP_CM_DEFLATE;
      stat->encryption_method = ZIP_EM_NONE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source->error);
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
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
  // The walk names the entries in their order; files are deflated only once it is whole.
  struct Planned {
    std::string name;
    bool folder = false;
    std::size_t file = 0;  // index into `walked`
  };
  std::vector<Planned> planned;
  std::vector<WalkedFile> walked;
  auto visit = [&](const files::WalkEntry& entry) -> Status {
    std::string name = lossy_utf8(entry.relative);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (entry.kind == files::EntryKind::Folder) {  // a link to a folder gives the folder entry only
      planned.push_back({std::move(name), true, 0});
      return {};
    }
    if (entry.kind != files::EntryKind::File) return {};  // a link to a file keeps the file's bytes
    // A file that cannot be opened is named when its compression fails.
    planned.push_back({std::move(name), false, walked.size()});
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
  std::vector<fs::path> paths;
  paths.reserve(walked.size());
  for (const auto& file : walked) paths.push_back(file.path);
  // Declared after the archive's handle: libzip reads the pool's entries while it closes.
  DeflatePool pool(std::move(paths));
  for (const auto& entry : planned) {
    if (entry.folder) {
      const zip_int64_t index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
      if (index >= 0) settle_entry(archive, index, kFolderMode);
      continue;
    }
    auto* state = new DeflatedSource{&pool, entry.file, 0, {}};
    zip_error_init(&state->error);
    zip_source_t* data = zip_source_function(archive, deflated_source, state);
    if (data == nullptr) delete state;
    const zip_int64_t index =
        data == nullptr ? -1 : zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      std::string words = zip_strerror(archive);
      if (data != nullptr) zip_source_free(data);
      zip_discard(archive);
      return fail(format("Failed adding {} to backup: {}", entry.name, words));
    }
    settle_entry(archive, index, kFileMode);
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
    // A file that could not be read while it was compressed is named.
    if (auto unreadable = pool.first_error()) {
      return fail(format("Failed reading {}: {}", lossy_utf8(walked[unreadable->first].path.string()), unreadable->second));
    }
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

Result<std::vector<WtfBackupSummary>> list_local_wtf_backups(const Store& store, const WowClient& client) {
  auto folder = backups_dir(store);
  if (!folder) return fail(std::move(folder.error()));
  const std::string key = client_backup_key(client);
  const MachineInfo machine = current_machine_info();
  auto lock = lock_backups_meta(*folder);
  BackupsMeta meta = load_backups_meta(*folder);
  bool changed = false;
  std::vector<WtfBackupSummary> rows;
  std::error_code ec;
  fs::directory_iterator list(*folder, ec);
  if (ec) return fail(format("Failed listing WTF backups in {}: {}", lossy_utf8(folder->string()), ec.message()));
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
  if (ec) return fail(format("Failed listing WTF backups in {}: {}", lossy_utf8(folder->string()), ec.message()));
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
  bool removed = false;
  if (fs::is_regular_file(archive, ec)) {
    fs::remove(archive, ec);
    if (ec) return fail(format("Failed deleting backup: {}", ec.message()));
    removed = true;
  }
  // The removal stays after a power cut: the list's rewrite flushes the folder, which holds
  // both; without one the folder is flushed for the removal alone.
  bool flushed = false;
  if (auto lock = lock_backups_meta(*folder)) {
    BackupsMeta meta = load_backups_meta(*folder);
    if (meta.erase(std::string(backup_id)) > 0) {
      save_backups_meta(*folder, meta);
      flushed = true;
    }
  }
  if (removed && !flushed) (void)files::sync_folder(*folder);
  return {};
}

}  // namespace corvanthe
