#include "common/folder_swap.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/files.hpp"

namespace corvanthe::files {

namespace {

std::function<void(std::string_view)>& step_hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

std::string os_error(int code) { return std::strerror(code); }


bool missing(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// An flock on a folder's own open file: shared while a temporary is made and held in it,
// exclusive while recovery looks through it.
class FolderLock {
 public:
  FolderLock(const fs::path& folder, int how) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.open()) {
      while (::flock(fd_.get(), how) != 0 && errno == EINTR) {
      }
    }
  }
  bool open() const { return fd_.open(); }

 private:
  UniqueFd fd_;
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// Moves every folder of a stale set-aside folder whose live name is free back to `live`;
// answers whether nothing is left that still has to go back.
bool move_back_children(const fs::path& aside, const fs::path& live) {
  bool all = true;
  for (const auto& name : names_in(aside)) {
    if (!missing(live / name)) continue;
    if (!rename_path(aside / name, live / name)) all = false;
  }
  return all;
}

bool& exchange_disabled() {
  static bool disabled = false;
  return disabled;
}

}  // namespace

void set_step_hook_for_tests(std::function<void(std::string_view)> hook) { step_hook() = std::move(hook); }

void before_step(std::string_view step) {
  if (auto& hook = step_hook()) hook(step);
}

Result<TempHold> TempHold::make_folder(const fs::path& path) {
  FolderLock parent(path.parent_path(), LOCK_SH);
  if (::mkdir(path.c_str(), 0777) != 0) return fail(os_error(errno));
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int code = errno;
    ::rmdir(path.c_str());
    return fail(os_error(code));
  }
  return of_descriptor(fd);
}

std::optional<TempHold> TempHold::try_take(const fs::path& path, bool follow_link) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return TempHold(fd);
}

Result<TempHold> TempHold::take(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(os_error(errno));
  return of_descriptor(fd);
}

Result<TempHold> TempHold::of_descriptor(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    ::close(fd);
    return fail(os_error(code));
  }
  return TempHold(fd);
}

bool exchange_unsupported(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

int exchange_paths(const fs::path& a, const fs::path& b) {
  if (exchange_disabled()) return ENOSYS;
  before_step("exchange");
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

Status rename_path(const fs::path& from, const fs::path& to) {
  before_step("rename");
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error(errno));
  return {};
}

void set_exchange_disabled_for_tests(bool disabled) { exchange_disabled() = disabled; }

Result<SwapKind> swap_into_place(const fs::path& staged, const fs::path& target, const fs::path& aside) {
  if (missing(target)) {
    if (auto moved = rename_path(staged, target); !moved) return fail(std::move(moved.error()));
    return SwapKind::MovedIn;
  }
  if (const int code = exchange_paths(staged, target); code == 0) {
    return SwapKind::Exchanged;
  } else if (!exchange_unsupported(code)) {
    return fail(os_error(code));
  }
  if (auto moved = rename_path(target, aside); !moved) return fail(std::move(moved.error()));
  if (auto moved = rename_path(staged, target); !moved) {
    (void)rename_path(aside, target);
    return fail(std::move(moved.error()));
  }
  return SwapKind::SetAside;
}

void undo_swap(SwapKind kind, const fs::path& staged, const fs::path& target, const fs::path& aside) {
  switch (kind) {
    case SwapKind::Exchanged:
      (void)exchange_paths(staged, target);
      break;
    case SwapKind::SetAside:
      if (rename_path(target, staged)) (void)rename_path(aside, target);
      break;
    case SwapKind::MovedIn:
      (void)rename_path(target, staged);
      break;
  }
}

void remove_tree_quietly(const fs::path& path) {
  before_step("remove");
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void discard_folder(const fs::path& folder, const fs::path& trash) {
  if (missing(folder)) return;
  if (rename_path(folder, trash)) {
    remove_tree_quietly(trash);
  } else {
    remove_tree_quietly(folder);
  }
}

namespace {

std::function<void(int)>& file_flush_hook() {
  static std::function<void(int)> hook;
  return hook;
}

}  // namespace

void set_file_flush_hook_for_tests(std::function<void(int fd)> hook) { file_flush_hook() = std::move(hook); }

TreeFlush::TreeFlush(const fs::path& root) : root_(root) {}

namespace {
// How many files are flushed at once: the more wait together, the fewer flushes of the
// disk's cache per file. Each needs a descriptor only while it is flushed, so this many stay
// far from the process's limit of open files.
std::size_t flusher_count(std::size_t files) {
  return std::min<std::size_t>(64, files);
}
}  // namespace

int TreeFlush::add(UniqueFd fd, fs::path path, std::size_t tag) {
  // Only a head start: a failure of the writing-out shows in the fdatasync, through the
  // descriptor opened for it.
  (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (const int closed = fd.close_now()) return closed;
  std::lock_guard lock(mutex_);
  written_.push_back({std::move(path), tag});
  return 0;
}

int TreeFlush::flush_files() {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  int error = 0;
  std::mutex error_mutex;
  auto flush_some = [&] {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t at = next.fetch_add(1, std::memory_order_relaxed);
      if (at >= written_.size()) return;
      const Written& file = written_[at];
      int code = 0;
      UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!fd.open()) {
        code = errno;
      } else {
        if (auto& hook = file_flush_hook()) hook(fd.get());
        if (::fdatasync(fd.get()) != 0 && errno != EINVAL) code = errno;
      }
      if (code != 0) {
        std::lock_guard lock(error_mutex);
        if (!failed.exchange(true)) {
          error = code;
          failed_tag_ = file.tag;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  const std::size_t count = flusher_count(written_.size());
  threads.reserve(count);
  for (std::size_t i = 1; i < count; ++i) {
    try {
      threads.emplace_back(flush_some);
    } catch (const std::system_error&) {
      break;  // fewer threads then; this one flushes too
    }
  }
  flush_some();
  for (auto& thread : threads) thread.join();
  written_.clear();
  return error;
}

Status TreeFlush::sync_folders(const std::vector<fs::path>& folders) const {
  for (const auto& folder : folders) {
    if (auto synced = sync_folder(folder); !synced) return synced;
  }
  return sync_folder(root_);
}

void recover_addons_folder(const fs::path& addons) {
  FolderLock guard(addons, LOCK_EX);
  if (!guard.open()) return;
  for (const auto& name : names_in(addons)) {
    const bool backup = name.starts_with(kAddonBackupPrefix);
    if (!backup && !name.starts_with(kAddonStagePrefix) && !name.starts_with(kAddonTrashPrefix)) continue;
    const fs::path path = addons / name;
    auto hold = TempHold::try_take(path);
    if (!hold) continue;  // a live install of another process, or not ours to open
    if (backup && !move_back_children(path, addons)) continue;
    remove_tree_quietly(path);
  }
}

void recover_wtf_folder(const fs::path& install) {
  FolderLock guard(install, LOCK_EX);
  if (!guard.open()) return;
  std::vector<std::string> names = names_in(install);
  // The newest set-aside folder is the WTF of the latest restore that was cut short.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a > b;
  });
  const fs::path wtf = install / "WTF";
  for (const auto& name : names) {
    const bool prev = name.starts_with(kWtfPrevPrefix);
    if (!prev && !name.starts_with(kWtfStagePrefix) && !name.starts_with(kWtfTrashPrefix)) continue;
    const fs::path path = install / name;
    struct stat own {};
    if (!prev && ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) {
      // A WTF link that an exchange moved to the staging name: nothing holds a link, and
      // the live WTF is in place.
      before_step("unlink");
      ::unlink(path.c_str());
      continue;
    }
    auto hold = TempHold::try_take(path, prev);
    if (!hold) continue;
    if (prev && missing(wtf)) {
      (void)rename_path(path, wtf);
      continue;
    }
    remove_tree_quietly(path);
  }
}

void recover_client_folders(const fs::path& install, const fs::path& addons) {
  std::error_code ec;
  if (!addons.empty() && fs::is_directory(addons, ec)) recover_addons_folder(addons);
  if (!install.empty() && fs::is_directory(install, ec)) recover_wtf_folder(install);
}

namespace {

// ".corvanthe-" and the six letters of mkstemp.
bool is_held_file_name(std::string_view name) {
  if (!name.starts_with(kHeldFilePrefix)) return false;
  const std::string_view letters = name.substr(kHeldFilePrefix.size());
  return letters.size() == 6 && std::all_of(letters.begin(), letters.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

}  // namespace

Result<HeldFile> make_held_file(const fs::path& folder) {
  FolderLock parent(folder, LOCK_SH);
  std::string name = (folder / kHeldFilePrefix).string() + "XXXXXX";
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.open()) return fail(os_error(errno));
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    ::unlink(name.c_str());
    return fail(os_error(code));
  }
  return HeldFile{std::move(fd), fs::path(std::move(name))};
}

void recover_held_files(const fs::path& folder) {
  FolderLock guard(folder, LOCK_EX);
  if (!guard.open()) return;
  for (const auto& name : names_in(folder)) {
    if (!is_held_file_name(name)) continue;
    const fs::path path = folder / name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    auto hold = TempHold::try_take(path);
    if (!hold) continue;  // in use by a live process
    before_step("unlink");
    ::unlink(path.c_str());
  }
}

bool is_writer_temporary(std::string_view name) {
  const auto at = name.rfind(".tmp-");
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view letters = name.substr(at + 5);
  return letters.size() == 12 && std::all_of(letters.begin(), letters.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

void recover_writer_temporaries(const fs::path& folder) {
  for (const auto& name : names_in(folder)) {
    if (!is_writer_temporary(name)) continue;
    const fs::path path = folder / name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    auto hold = TempHold::try_take(path);
    if (!hold) continue;  // a write of another process, under way
    before_step("unlink");
    ::unlink(path.c_str());
  }
}

}  // namespace corvanthe::files
