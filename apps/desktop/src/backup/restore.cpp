#include "backup/restore.hpp"

#include "common/files.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "backup/snapshots.hpp"
#include "common/cpus.hpp"
#include "common/folder_swap.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "installer/zip_archive.hpp"

namespace corvanthe {

namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

std::string path_text(const fs::path& path) { return lossy_utf8(path.string()); }

std::string restore_stamp() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return std::to_string(ns < 0 ? 0 : ns);
}

class ZipEntry {
 public:
  explicit ZipEntry(zip_file_t* file) : file_(file) {}
  ~ZipEntry() {
    if (file_ != nullptr) zip_fclose(file_);
  }
  ZipEntry(const ZipEntry&) = delete;
  ZipEntry& operator=(const ZipEntry&) = delete;
  zip_file_t* get() const { return file_; }

 private:
  zip_file_t* file_;
};

void remove_quietly(const fs::path& path) { files::remove_tree_quietly(path); }

}  // namespace

namespace {

// One file of the archive to write.
struct PlannedEntry {
  zip_uint64_t index = 0;
  fs::path destination;
  std::uint64_t declared = 0;
};

// Shared by the writers of one restore: the next entry to take, the bytes written against the
// cap, and the first failure (which stops the others at their next entry).
struct RestoreWork {
  const std::vector<PlannedEntry>& entries;
  const std::vector<StoredEntry>& stored;
  const std::vector<std::string>& names;
  std::uint64_t byte_cap;
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> written{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::optional<std::string> error;  // the failure of the earliest entry that failed
  std::size_t error_at = 0;

  void fail_at(std::size_t at, std::string message) {
    std::lock_guard lock(mutex);
    if (!error || at < error_at) {
      error = std::move(message);
      error_at = at;
    }
    failed.store(true, std::memory_order_relaxed);
  }
};

std::string cap_message(std::uint64_t byte_cap) {
  return format("Backup archive unpacks to more than {} GiB; not restoring it.", byte_cap >> 30);
}

// Writes one planned file into `out`, which it opens and leaves open for the flush; answers
// the failure's words. An entry stored or deflated plainly is read straight from the bytes;
// any other through the writer's own libzip handle.
std::optional<std::string> write_entry(std::string_view bytes, const StoredEntry& stored, zip_t* archive,
                                       const PlannedEntry& planned, const std::string& name, RestoreWork& work,
                                       std::string& buffer, UniqueFd& out) {
  const fs::path& destination = planned.destination;
  std::optional<ZipEntry> entry;
  if (!stored.direct) {
    entry.emplace(zip_fopen_index(archive, planned.index, 0));
    if (entry->get() == nullptr) return format("Failed reading backup entry: {}", zip_strerror(archive));
  }
  // A regular file only: nothing in the fresh staging folder is a link, and none is made.
  out = UniqueFd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) return format("Failed writing {}: {}", path_text(destination), os_error(errno));
  std::optional<std::string> failure;
  // One chunk of the entry's bytes: counted against the cap, then written.
  auto put = [&](std::string_view chunk) {
    if (work.written.fetch_add(chunk.size(), std::memory_order_relaxed) + chunk.size() > work.byte_cap) {
      failure = cap_message(work.byte_cap);
      return false;
    }
    if (int code = write_all(out.get(), chunk)) {
      failure = format("Failed extracting {}: {}", path_text(destination), os_error(code));
      return false;
    }
    return true;
  };
  const std::string too_long =
      format("Corrupt backup archive: {} holds more than the {} bytes it declares", lossy_utf8(name), planned.declared);
  if (stored.direct) {
    switch (read_entry_direct(bytes, stored, buffer, put)) {
      case EntryRead::Done: break;
      case EntryRead::Stopped: return failure;
      case EntryRead::TooLong: return too_long;
      case EntryRead::NotOpened: return std::string("Failed reading backup entry: the entry's data lies outside the archive");
      case EntryRead::Corrupt: return format("Failed extracting {}: CRC error or damaged data", path_text(destination));
    }
  } else {
    std::uint64_t copied = 0;
    for (;;) {
      const zip_int64_t n = zip_fread(entry->get(), buffer.data(), buffer.size());
      if (n < 0) return format("Failed extracting {}: {}", path_text(destination), zip_file_strerror(entry->get()));
      if (n == 0) break;
      copied += static_cast<std::uint64_t>(n);
      // More bytes than the entry declares: a forged archive, not a file to keep writing.
      if (copied > planned.declared) return too_long;
      if (!put(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return failure;
    }
  }
  return std::nullopt;
}

// Takes entries until none is left or one failed. `archive` is this writer's libzip handle,
// opened only when an entry needs one.
void write_entries(std::string_view bytes, zip_t* archive, RestoreWork& work, files::TreeFlush& durable) {
  std::string buffer(256 * 1024, '\0');
  std::optional<ZipReader> own;
  // Each file on its way to the disk while the next ones are written.
  while (!work.failed.load(std::memory_order_relaxed)) {
    const std::size_t at = work.next.fetch_add(1, std::memory_order_relaxed);
    if (at >= work.entries.size()) return;
    const PlannedEntry& planned = work.entries[at];
    const StoredEntry& stored = work.stored[static_cast<std::size_t>(planned.index)];
    if (archive == nullptr && !stored.direct) {
      auto reader = ZipReader::open(bytes);
      if (!reader) {
        work.fail_at(at, format("Corrupt backup archive: {}", reader.error()));
        return;
      }
      own.emplace(std::move(*reader));
      archive = own->get();
    }
    UniqueFd out;
    if (auto error = write_entry(bytes, stored, archive, planned, work.names[static_cast<std::size_t>(planned.index)],
                                 work, buffer, out)) {
      work.fail_at(at, std::move(*error));
    } else if (int code = durable.add(std::move(out), planned.destination, at)) {
      work.fail_at(at, format("Failed extracting {}: {}", path_text(planned.destination), os_error(code)));
    }
  }
}

// Writers for `entries` files of `bytes` in all: one for a small archive, else one per
// processor up to eight.
std::size_t writer_count(std::size_t entries, std::uint64_t bytes) {
  if (entries < 64 && bytes < (8u << 20)) return 1;
  const unsigned processors = usable_cpu_count();
  return std::min<std::size_t>(std::clamp<unsigned>(processors, 2, 8), entries);
}

}  // namespace

Result<std::vector<fs::path>> extract_backup_archive(std::string_view bytes, zip_t* archive,
                                                     const std::vector<std::string>& names, const fs::path& target,
                                                     std::uint64_t byte_cap) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0 || names.size() != static_cast<std::uint64_t>(count)) {
    return fail(std::string("Corrupt backup archive: entry names cannot be read"));
  }
  // Names, folders and declared sizes first, in archive order: nothing is written for an
  // archive that is refused.
  std::set<fs::path> folders;
  auto made = [&](fs::path folder) {
    for (; folder != target && folder.native().size() > target.native().size(); folder = folder.parent_path()) {
      if (!folders.insert(folder).second) break;
    }
  };
  std::vector<PlannedEntry> entries;
  std::uint64_t declared_total = 0;
  fs::path last_parent;  // the folder of the entry before, which exists
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0) {
      return fail(format("Failed reading backup entry: {}", zip_strerror(archive)));
    }
    // The name as the archive stores it: libzip would show a NUL in it as a space.
    const std::string& name = names[static_cast<std::size_t>(i)];
    if (!paths::is_safe_entry_name(name)) return fail(std::string(kUnsafeBackupPath));
    const fs::path destination = target / name;
    std::error_code ec;
    if (name.ends_with('/') || name.ends_with('\\')) {
      fs::create_directories(destination, ec);
      if (ec) return fail(format("Failed creating dir {}: {}", path_text(destination), ec.message()));
      made(destination);
      continue;
    }
    const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
    if (declared > byte_cap - declared_total) return fail(cap_message(byte_cap));
    declared_total += declared;
    // A folder made already (most files share theirs with the entry before) costs no look.
    if (fs::path parent = destination.parent_path(); !parent.empty() && parent != last_parent) {
      if (!folders.contains(parent)) {
        fs::create_directories(parent, ec);
        if (ec) return fail(format("Failed creating parent {}: {}", path_text(parent), ec.message()));
        made(parent);
      }
      last_parent = std::move(parent);
    }
    entries.push_back({index, destination, declared});
  }
  // Entries that name one file ("a.lua", "./a.lua", "x//a.lua" against "x/a.lua", "x/../a.lua")
  // are written once, the last of them, as the installer does. The path rule keeps a ".." of a
  // safe name inside, so the plain spelling of the path names the file.
  keep_last_entry_per_file(entries,
                           [](const PlannedEntry& entry) { return entry.destination.lexically_normal().native(); });

  // The directory once more, for the writers that read entries straight from the bytes.
  auto stored = central_directory_entries(bytes);
  if (!stored || stored->size() != names.size()) {
    return fail(std::string("Corrupt backup archive: entry names cannot be read"));
  }
  RestoreWork work{entries, *stored, names, byte_cap};
  const std::size_t writers = writer_count(entries.size(), declared_total);
  files::TreeFlush durable(target);
  {
    std::vector<std::jthread> threads;
    threads.reserve(writers - 1);
    for (std::size_t w = 1; w < writers; ++w) {
      threads.emplace_back([&] {
        try {
          write_entries(bytes, nullptr, work, durable);
        } catch (const std::exception& error) {
          work.fail_at(0, format("Failed restoring WTF: {}", error.what()));
        }
      });
    }
    write_entries(bytes, archive, work, durable);
  }  // every writer has ended here
  if (work.error) return fail(std::move(*work.error));
  // Every file on disk, many at once, now that all are written.
  if (int code = durable.flush_files()) {
    const std::size_t at = durable.failed_tag();
    return fail(format("Failed extracting {}: {}", path_text(entries[at].destination), os_error(code)));
  }
  // Deepest first: a folder's entry is flushed after what it holds.
  return std::vector<fs::path>(folders.rbegin(), folders.rend());
}

namespace {

// The archive file mapped into memory for as long as the restore reads it.
class MappedFile {
 public:
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Answers 0 or errno; an empty file maps as no bytes.
  int map(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ == 0) return 0;
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return errno;
    data_ = data;
    return 0;
  }
  std::string_view bytes() const { return {static_cast<const char*>(data_), data_ == nullptr ? 0 : size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Swaps the staged folder in for WTF (there is one): in one exchange where the file
// system can, else through the set-aside name.
Status swap_in_wtf(const fs::path& install, const fs::path& staging, const fs::path& wtf, const fs::path& previous,
                   const fs::path& trash) {
  const int code = files::exchange_paths(staging, wtf);
  if (code == 0) {
    (void)files::sync_folder(install);
    remove_quietly(staging);  // the old settings, now under the staging name
    return {};
  }
  if (!files::exchange_unsupported(code)) {
    remove_quietly(staging);
    return fail(std::string("Could not replace your WTF folder — close World of Warcraft and try again."));
  }
  // Held before it moves, so that the set-aside folder is never taken for a stale one.
  auto held = files::TempHold::take(wtf);
  if (!held || !files::rename_path(wtf, previous)) {
    remove_quietly(staging);
    return fail(std::string("Could not replace your WTF folder — close World of Warcraft and try again."));
  }
  if (auto moved = files::rename_path(staging, wtf); !moved) {
    (void)files::rename_path(previous, wtf);
    remove_quietly(staging);
    return fail(format("Failed swapping restored WTF: {}", moved.error()));
  }
  (void)files::sync_folder(install);
  // A WTF that was a link: only the link goes, its target keeps its content.
  files::discard_folder(previous, trash);
  return {};
}

}  // namespace

Status restore_wtf_from_zip(const fs::path& backups_folder, const WowClient& client, std::string_view backup_id,
                            std::uint64_t byte_cap) {
  if (auto ok = check_backup_id(backup_id, client_backup_key(client)); !ok) return ok;
  // No snapshot, reset or other restore of this client meanwhile.
  auto client_lock = lock_client_wtf(backups_folder, client);
  if (!client_lock) return fail(format("Failed opening backup: {}", client_lock.error()));
  recover_backup_temporaries(backups_folder, client_backup_key(client));
  const fs::path archive_path = backups_folder / std::string(backup_id);
  std::error_code ec;
  if (!fs::is_regular_file(archive_path, ec)) return fail(std::string("Backup file not found"));

  auto opened = files::open_regular(archive_path);
  if (!opened) return fail(format("Failed opening backup: {}", opened.error()));
  UniqueFd fd = std::move(*opened);
  MappedFile mapped;
  if (int code = mapped.map(fd.get())) return fail(format("Failed opening backup: {}", os_error(code)));
  auto reader = ZipReader::open(mapped.bytes(), true);
  if (!reader) return fail(format("Corrupt backup archive: {}", reader.error()));
  auto names = raw_entry_names(*reader, mapped.bytes());
  if (!names) return fail(format("Corrupt backup archive: {}", names.error()));

  const fs::path install = client.path;
  const fs::path wtf = install / "WTF";
  fs::create_directories(install, ec);
  if (ec) return fail(format("Failed creating WTF staging dir: {}", ec.message()));
  // What a killed restore or install left goes first: a WTF set aside and not yet replaced
  // comes back.
  files::recover_client_folders(install, client.addons_path);

  const std::string stamp = restore_stamp();
  const fs::path staging = install / format("{}{}", files::kWtfStagePrefix, stamp);
  const fs::path previous = install / format("{}{}", files::kWtfPrevPrefix, stamp);
  const fs::path trash = install / format("{}{}", files::kWtfTrashPrefix, stamp);

  auto staging_hold = files::TempHold::make_folder(staging);
  if (!staging_hold) return fail(format("Failed creating WTF staging dir: {}", staging_hold.error()));
  auto extracted = extract_backup_archive(mapped.bytes(), reader->get(), *names, staging, byte_cap);
  if (!extracted) {
    remove_quietly(staging);
    return fail(std::move(extracted.error()));
  }
  // The restored settings are on disk before the old ones leave.
  if (auto synced = files::TreeFlush(staging).sync_folders(*extracted); !synced) {
    remove_quietly(staging);
    return fail(format("Failed swapping restored WTF: {}", synced.error()));
  }

  if (fs::exists(fs::symlink_status(wtf, ec))) return swap_in_wtf(install, staging, wtf, previous, trash);
  if (auto moved = files::rename_path(staging, wtf); !moved) {
    remove_quietly(staging);
    return fail(format("Failed swapping restored WTF: {}", moved.error()));
  }
  (void)files::sync_folder(install);
  return {};
}

Status restore_local_wtf_backup(const Store& store, const WowClient& client, std::string_view backup_id) {
  if (auto ok = check_backup_id(backup_id, client_backup_key(client)); !ok) return ok;
  auto folder = backups_dir(store);
  if (!folder) return fail(std::move(folder.error()));
  return restore_wtf_from_zip(*folder, client, backup_id);
}

}  // namespace corvanthe
