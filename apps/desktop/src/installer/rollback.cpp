#include "installer/rollback.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/files.hpp"
#include "common/folder_swap.hpp"
#include "common/folder_walk.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "installer/addon_folders.hpp"

namespace corvanthe {

namespace {

std::string os_error(int code) { return std::strerror(code); }

// DOS date of 1980-01-01 (year 0, month 1, day 1) at 00:00:00.
constexpr zip_uint16_t kDosDate1980 = (1 << 5) | 1;
constexpr zip_uint16_t kDosTimeMidnight = 0;
constexpr zip_uint32_t kDosDirectoryAttribute = 0x10;

fs::path sidecar_path(const fs::path& zip_path) {
  fs::path out = zip_path;
  out.replace_extension(".json");
  return out;
}

// Entries carry a fixed time and no permissions.
void settle_entry(zip_t* archive, zip_int64_t index, bool directory) {
  const auto i = static_cast<zip_uint64_t>(index);
  zip_file_set_dostime(archive, i, kDosTimeMidnight, kDosDate1980, 0);
  zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_DOS, directory ? kDosDirectoryAttribute : 0);
}

// A zip archive built in memory; its bytes are taken once it is closed.
class MemoryZip {
 public:
  MemoryZip() {
    zip_error_t error;
    zip_error_init(&error);
    source_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (source_ != nullptr) {
      zip_source_keep(source_);
      archive_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error);
    }
    if (archive_ == nullptr) error_ = zip_error_strerror(&error);
    zip_error_fini(&error);
  }
  ~MemoryZip() {
    if (archive_ != nullptr) zip_discard(archive_);
    if (source_ != nullptr) zip_source_free(source_);
  }
  MemoryZip(const MemoryZip&) = delete;
  MemoryZip& operator=(const MemoryZip&) = delete;

  zip_t* get() const { return archive_; }
  const std::string& open_error() const { return error_; }

  // Writes the archive (compressing every entry now) and answers its bytes.
  Result<std::string> finish() {
    if (zip_close(archive_) != 0) return fail(zip_strerror(archive_));
    archive_ = nullptr;
    if (zip_source_open(source_) != 0) return fail(zip_error_strerror(zip_source_error(source_)));
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const zip_int64_t n = zip_source_read(source_, buffer, sizeof buffer);
      if (n < 0) {
        std::string words = zip_error_strerror(zip_source_error(source_));
        zip_source_close(source_);
        return fail(std::move(words));
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    zip_source_close(source_);
    return bytes;
  }

 private:
  zip_source_t* source_ = nullptr;
  zip_t* archive_ = nullptr;
  std::string error_;
};

Status add_file(zip_t* archive, const fs::path& file, const std::string& name) {
  // Checked now so that an unreadable file is named; libzip reads it while closing.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(format("Rollback zip read failed: {}", os_error(errno)));
  ::close(fd);
  zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
  if (source == nullptr) return fail(format("Rollback zip start_file failed: {}", zip_strerror(archive)));
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    return fail(format("Rollback zip start_file failed: {}", zip_strerror(archive)));
  }
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
  settle_entry(archive, index, false);
  return {};
}

void add_directory(zip_t* archive, const std::string& name) {
  const zip_int64_t index = zip_dir_add(archive, (name + "/").c_str(), ZIP_FL_ENC_UTF_8);
  if (index >= 0) settle_entry(archive, index, true);
}

// The folder and everything below it. A part of the tree that cannot be read (other than
// for want of permission) fails the snapshot: a short one would lose files on rollback.
Status add_folder(zip_t* archive, const fs::path& addons, const std::string& name) {
  const fs::path root = addons / name;
  add_directory(archive, name);
  bool added_failed = false;
  auto walked = files::walk_folder(root, {}, [&](const files::WalkEntry& entry) -> Status {
    std::string text = name + "/" + entry.relative;
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
    if (entry.kind == files::EntryKind::Folder) {  // a link to a folder is kept as a folder entry only
      add_directory(archive, text);
    } else if (entry.kind == files::EntryKind::File) {  // a link to a file is kept with the file's bytes
      auto added = add_file(archive, entry.path, text);
      added_failed = !added;
      return added;
    }
    return {};
  });
  if (!walked && !added_failed) return fail(format("Rollback zip read failed: {}", walked.error()));
  return walked;
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

Result<fs::path> rollback_zip_path(const Store& store, std::string_view addons_path, AddonProvider provider,
                                   std::string_view external_id) {
  auto base = ensure_data_dir(store);
  if (!base) return fail(std::move(base.error()));
  const fs::path dir = *base / "rollback";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(format("Failed creating rollback dir: {}", ec.message()));
  return dir / format("{:016x}_{}_{}.zip", fnv1a_64(ascii_lower(addons_path)), provider_display_name(provider),
                      sanitize_file_component(external_id));
}

bool has_rollback_snapshot(const Store& store, std::string_view addons_path, AddonProvider provider,
                           std::string_view external_id) {
  auto path = rollback_zip_path(store, addons_path, provider, external_id);
  if (!path) return false;
  std::error_code ec;
  return fs::is_regular_file(*path, ec);
}

Result<std::string> read_rollback_snapshot(const Store& store, std::string_view addons_path, AddonProvider provider,
                                           std::string_view external_id) {
  auto path = rollback_zip_path(store, addons_path, provider, external_id);
  if (!path) return fail(std::move(path.error()));
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return fail(std::string(kNoRollbackSnapshot));
  const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(format("Failed opening rollback zip: {}", os_error(errno)));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return fail(format("Failed reading rollback zip: {}", os_error(code)));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::optional<RollbackVersion> read_rollback_version(const Store& store, std::string_view addons_path,
                                                     AddonProvider provider, std::string_view external_id) {
  auto path = rollback_zip_path(store, addons_path, provider, external_id);
  if (!path) return std::nullopt;
  auto text = files::read_file(sidecar_path(*path));
  if (!text) return std::nullopt;
  auto version = json::from_text<RollbackVersion>(*text);
  if (!version) return std::nullopt;
  return std::move(*version);
}

bool rollback_offers_other_version(const Store& store, std::string_view addons_path, AddonProvider provider,
                                   std::string_view external_id, std::string_view installed_version) {
  if (!has_rollback_snapshot(store, addons_path, provider, external_id)) return false;
  const auto kept = read_rollback_version(store, addons_path, provider, external_id);
  return !kept || trim(kept->installed_version) != trim(installed_version);
}

Status create_rollback_snapshot(const Store& store, std::string_view addons_path, AddonProvider provider,
                                std::string_view external_id, const std::vector<std::string>& folders,
                                const std::optional<RollbackVersion>& version) {
  const fs::path addons(addons_path);
  std::vector<std::string> kept;
  for (const auto& name : folders) {
    // Names come from the tracked state: only plain folder names inside AddOns are read.
    std::error_code ec;
    if (is_safe_folder_name(name) && fs::is_directory(addons / name, ec)) kept.push_back(name);
  }
  if (kept.empty()) return {};

  auto path = rollback_zip_path(store, addons_path, provider, external_id);
  if (!path) return fail(std::move(path.error()));
  files::recover_writer_temporaries(path->parent_path());

  MemoryZip zip;
  if (zip.get() == nullptr) return fail(format("Failed creating rollback zip: {}", zip.open_error()));
  for (const auto& name : kept) {
    if (auto added = add_folder(zip.get(), addons, name); !added) return added;
  }
  auto bytes = zip.finish();
  if (!bytes) return fail(format("Rollback zip finish failed: {}", bytes.error()));
  // The version beside it describes this snapshot or nothing: a stale one would put the
  // wrong version back into the record. It goes before the new snapshot comes and is
  // written after it, so that at every moment the two describe one version.
  const fs::path side = sidecar_path(*path);
  std::error_code ec;
  files::before_step("unlink");
  fs::remove(side, ec);
  if (ec) return fail(format("Failed creating rollback zip: {}", ec.message()));
  // The old snapshot stays whole until the new one is complete on disk.
  if (auto written = files::write_atomic(*path, *bytes, 0644); !written) {
    return fail(format("Failed creating rollback zip: {}", written.error()));
  }
  if (version) (void)files::write_atomic(side, json::to_pretty(*version), 0644);
  return {};
}

}  // namespace corvanthe
