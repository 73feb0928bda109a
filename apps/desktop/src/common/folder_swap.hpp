#pragma once
// Swapping a staged folder in for a live one so that a process killed at any moment leaves
// the old folder or the new one in place, never none, and the recovery that puts a
// killed swap right.
//
// Every temporary folder (staging, set-aside, trash) and every temporary file of the file
// writer is held with an flock while its process uses it. Recovery therefore tells a
// stale temporary, left by a process that died, from a live one of another process that is
// mid-install: it touches only what it can lock itself.
//
//   AddOns:          ".corvanthe-stage-*", ".corvanthe-backup-*", ".corvanthe-trash-*"
//   install folder:  ".corvanthe-wtf-stage-*", ".corvanthe-wtf-prev-*", ".corvanthe-wtf-trash-*"
//   data folders:    the writer's "NAME.tmp-XXXXXXXXXXXX" files
//   other folders:   ".corvanthe-XXXXXX" files of `make_held_file` (a log's archive folder,
//                    the system's temporary folder)
//
// A stale set-aside folder ("backup", "prev") whose live folder is missing is moved back;
// every other stale temporary is removed.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"
#include <unistd.h>

namespace corvanthe::files {

namespace fs = std::filesystem;

inline constexpr std::string_view kAddonStagePrefix = ".corvanthe-stage-";
inline constexpr std::string_view kAddonBackupPrefix = ".corvanthe-backup-";
inline constexpr std::string_view kAddonTrashPrefix = ".corvanthe-trash-";
inline constexpr std::string_view kWtfStagePrefix = ".corvanthe-wtf-stage-";
inline constexpr std::string_view kWtfPrevPrefix = ".corvanthe-wtf-prev-";
inline constexpr std::string_view kWtfTrashPrefix = ".corvanthe-wtf-trash-";
inline constexpr std::string_view kHeldFilePrefix = ".corvanthe-";

// For tests: called before every step that changes what the disk holds ("rename",
// "exchange", "link", "unlink", "remove", "sync"), so that a test can stop the process
// at each one in turn.
void set_step_hook_for_tests(std::function<void(std::string_view)> hook);
void before_step(std::string_view step);
// For tests: swaps with two renames even where the file system can exchange.
void set_exchange_disabled_for_tests(bool disabled);

// An exclusive flock on a temporary folder or file, held until the object goes.
class TempHold {
 public:
  TempHold() = default;
  TempHold(TempHold&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TempHold& operator=(TempHold&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  TempHold(const TempHold&) = delete;
  TempHold& operator=(const TempHold&) = delete;
  ~TempHold() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Creates the folder `path` (it must not exist yet) and holds it. Recovery of its
  // parent cannot run between the two.
  static Result<TempHold> make_folder(const fs::path& path);
  // Holds an existing folder or file without waiting: nothing when another open file
  // holds it (or it cannot be opened). A link is followed only with `follow_link` (a WTF
  // that is a link is held through it while it is set aside).
  static std::optional<TempHold> try_take(const fs::path& path, bool follow_link = false);
  // Holds an existing folder or file, waiting while another holds it.
  static Result<TempHold> take(const fs::path& path);
  // Holds an open descriptor's file; waits for it.
  static Result<TempHold> of_descriptor(int fd);

  bool held() const { return fd_ >= 0; }

 private:
  explicit TempHold(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// How `swap_into_place` put the staged folder in.
enum class SwapKind {
  Exchanged,  // staged and target traded places: the staged name now holds the old folder
  SetAside,   // the target went to the set-aside name, the staged folder took its place
  MovedIn,    // there was no target
};

// Puts the folder `staged` at `target` (both in one file system). With a target in place it
// trades them in one step where the file system can (renameat2 RENAME_EXCHANGE), else it
// renames the target to `aside` and the staged folder to the target. On failure nothing
// has moved.
Result<SwapKind> swap_into_place(const fs::path& staged, const fs::path& target, const fs::path& aside);

// Trades two paths in one step: 0, or the errno (see `exchange_unsupported`).
int exchange_paths(const fs::path& a, const fs::path& b);
// Whether an exchange failed only because the file system (or the kernel) has none.
bool exchange_unsupported(int code);

// Undoes a successful `swap_into_place`; failures are ignored.
void undo_swap(SwapKind kind, const fs::path& staged, const fs::path& target, const fs::path& aside);

// One rename through the step hook; answers the error text.
Status rename_path(const fs::path& from, const fs::path& to);

// Removes a temporary folder: renamed to `trash` first (one step, so that recovery never
// mistakes a half-removed set-aside folder for one to move back), then removed. Errors
// are ignored.
void discard_folder(const fs::path& folder, const fs::path& trash);
void remove_tree_quietly(const fs::path& path);

// Brings a tree that one process has just written (a staging folder) to disk before it is
// swapped in, flushing only what was written, the same way on every file system: no folder
// names a file in place before the file's data and size are on disk.
//
// The writer threads hand over each file they have written (`add`, from any thread): its
// writing-out starts at once (sync_file_range, no wait) and it is closed. Once they all
// have ended, `flush_files` waits until each file is on disk (fdatasync), many files at
// once on threads of its own, and `sync_folders` flushes the tree's folders. The files are
// flushed after the last is written, and many together, because a flush of a file also
// writes its inode's block and its folder's: flushed amid writing, every file would write
// those blocks again, each a wait, while together they share them, and the block layer
// serves the waiting flushes of the disk's cache with one.
class TreeFlush {
 public:
  explicit TreeFlush(const fs::path& root);
  TreeFlush(const TreeFlush&) = delete;
  TreeFlush& operator=(const TreeFlush&) = delete;

  // Takes the written file `fd` at `path`, which the caller knows as `tag`. Answers 0, or
  // the errno of its close.
  int add(UniqueFd fd, fs::path path, std::size_t tag);
  // Flushes every file handed over. Answers 0, or the errno of a file whose flush failed:
  // `failed_tag()`.
  int flush_files();
  std::size_t failed_tag() const { return failed_tag_; }

  // Flushes each of `folders` (the new ones below the root), then the root.
  Status sync_folders(const std::vector<fs::path>& folders) const;

 private:
  struct Written {
    fs::path path;
    std::size_t tag = 0;
  };
  fs::path root_;
  std::mutex mutex_;
  std::vector<Written> written_;
  std::size_t failed_tag_ = 0;
};
// For tests: called with the descriptor of every file that `TreeFlush::flush_files`
// flushes, from the thread that flushes it, right before its fdatasync.
void set_file_flush_hook_for_tests(std::function<void(int fd)> hook);

// Recovery of one client: its AddOns folder and the WTF folder of its install folder.
void recover_addons_folder(const fs::path& addons);
void recover_wtf_folder(const fs::path& install);
void recover_client_folders(const fs::path& install, const fs::path& addons);
// A new temporary file "{folder}/.corvanthe-XXXXXX" (six random letters), open for reading
// and writing, owner-only, and held while the descriptor is open. It is made under the
// folder's shared lock, so recovery never meets it before it is held.
struct HeldFile {
  UniqueFd fd;
  fs::path path;
};
Result<HeldFile> make_held_file(const fs::path& folder);
// Removes the stale files of `make_held_file` in `folder` (not below it): those no open
// descriptor holds any more.
void recover_held_files(const fs::path& folder);

// Removes the file writer's stale temporary files in `folder` (not below it).
void recover_writer_temporaries(const fs::path& folder);
// Whether `name` is one of the file writer's temporary names.
bool is_writer_temporary(std::string_view name);

}  // namespace corvanthe::files
