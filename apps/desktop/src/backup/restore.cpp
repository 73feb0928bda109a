#include "backup/restore.hpp"

#include "common/files.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "backup/snapshots.hpp"
#include "common/format.hpp"
#include "common/paths.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

namespace corvanthe {

namespace {

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

std::string path_text(const fs::path& path) { return lossy_utf8(path.string()); }

std::string zip_words(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string words = zip_error_strerror(&error);
  zip_error_fini(&error);
  return words;
}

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

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

Status extract_backup_archive(zip_t* archive, const fs::path& target, std::uint64_t byte_cap) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::uint64_t written = 0;
  std::string buffer(65536, '\0');
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    ZipEntry entry(zip_fopen_index(archive, index, 0));
    if (entry.get() == nullptr) return fail(format("Failed reading backup entry: {}", zip_strerror(archive)));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      return fail(format("Failed reading backup entry: {}", zip_strerror(archive)));
    }
    const std::string_view name = stat.name;
    if (!paths::is_safe_entry_name(name)) return fail(std::string(kUnsafeBackupPath));
    const fs::path destination = target / std::string(name);
    std::error_code ec;
    if (name.ends_with('/') || name.ends_with('\\')) {
      fs::create_directories(destination, ec);
      if (ec) return fail(format("Failed creating dir {}: {}", path_text(destination), ec.message()));
      continue;
    }
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > byte_cap - written) {
      return fail(format("Backup archive unpacks to more than {} GiB; not restoring it.", byte_cap >> 30));
    }
    if (destination.has_parent_path()) {
      fs::create_directories(destination.parent_path(), ec);
      if (ec) return fail(format("Failed creating parent {}: {}", path_text(destination.parent_path()), ec.message()));
    }
    // A regular file only: nothing in the fresh staging folder is a link, and none is made.
    UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0) return fail(format("Failed writing {}: {}", path_text(destination), os_error(errno)));
    for (;;) {
      const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
      if (n < 0) {
        return fail(format("Failed extracting {}: {}", path_text(destination), zip_file_strerror(entry.get())));
      }
      if (n == 0) break;
      written += static_cast<std::uint64_t>(n);
      if (written > byte_cap) {
        return fail(format("Backup archive unpacks to more than {} GiB; not restoring it.", byte_cap >> 30));
      }
      if (int code = write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
        return fail(format("Failed extracting {}: {}", path_text(destination), os_error(code)));
      }
    }
    if (int code = out.close_now()) {
      return fail(format("Failed extracting {}: {}", path_text(destination), os_error(code)));
    }
  }
  return {};
}

Status restore_wtf_from_zip(const fs::path& backups_folder, const WowClient& client, std::string_view backup_id,
                            std::uint64_t byte_cap) {
  if (auto ok = check_backup_id(backup_id, client_backup_key(client)); !ok) return ok;
  const fs::path archive_path = backups_folder / std::string(backup_id);
  std::error_code ec;
  if (!fs::is_regular_file(archive_path, ec)) return fail(std::string("Backup file not found"));

  auto opened = files::open_regular(archive_path);
  if (!opened) return fail(format("Failed opening backup: {}", opened.error()));
  const int fd = opened->release();
  int error_code = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_CHECKCONS | ZIP_RDONLY, &error_code);
  if (archive == nullptr) {
    ::close(fd);
    return fail(format("Corrupt backup archive: {}", zip_words(error_code)));
  }
  struct Closer {
    zip_t* archive;
    ~Closer() { zip_discard(archive); }
  } closer{archive};

  const fs::path install = client.path;
  const std::string stamp = restore_stamp();
  const fs::path staging = install / format(".corvanthe-wtf-stage-{}", stamp);
  const fs::path previous = install / format(".corvanthe-wtf-prev-{}", stamp);
  const fs::path wtf = install / "WTF";

  fs::create_directories(staging, ec);
  if (ec) return fail(format("Failed creating WTF staging dir: {}", ec.message()));
  if (auto extracted = extract_backup_archive(archive, staging, byte_cap); !extracted) {
    remove_quietly(staging);
    return extracted;
  }

  if (fs::exists(wtf, ec)) {
    fs::rename(wtf, previous, ec);
    if (ec) {
      remove_quietly(staging);
      return fail(std::string("Could not replace your WTF folder — close World of Warcraft and try again."));
    }
    fs::rename(staging, wtf, ec);
    if (ec) {
      std::error_code ignored;
      fs::rename(previous, wtf, ignored);
      remove_quietly(staging);
      return fail(format("Failed swapping restored WTF: {}", ec.message()));
    }
    // A WTF that was a link: only the link goes, its target keeps its content.
    remove_quietly(previous);
    return {};
  }
  fs::rename(staging, wtf, ec);
  if (ec) {
    remove_quietly(staging);
    return fail(format("Failed swapping restored WTF: {}", ec.message()));
  }
  return {};
}

Status restore_local_wtf_backup(const Store& store, const WowClient& client, std::string_view backup_id) {
  if (auto ok = check_backup_id(backup_id, client_backup_key(client)); !ok) return ok;
  auto folder = backups_dir(store);
  if (!folder) return fail(std::move(folder.error()));
  return restore_wtf_from_zip(*folder, client, backup_id);
}

}  // namespace corvanthe
