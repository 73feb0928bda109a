#pragma once
// Whole-file reads, the one writer for whole files, and the lock that serialises edits
// of a file between processes.
//
// The writer puts the content into a temporary file of its own beside the target (an
// unnamed one where the file system allows it), with its final mode before the first
// byte, gives it a temporary name, flushes it to disk (content and inode, with its link),
// renames it over the target and flushes the folder. Readers see the old or the new content, never a part, and writers that share
// no lock never touch each other's temporary files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace corvanthe::files {

namespace fs = std::filesystem;

// The sentence of a path that names something other than a regular file (a FIFO, a
// device, a folder, a socket).
inline constexpr std::string_view kNotRegularFile = "not a regular file";

// `path` opened for reading only when it is a regular file (after symbolic links): opened
// without waiting (a FIFO with no writer would hold the caller for good), then checked on
// the descriptor itself. Anything else answers kNotRegularFile or the system's error text.
// Every reader of files the user or another program puts in place goes through it.
Result<UniqueFd> open_regular(const fs::path& path);

// The whole regular file, or the operating system's error text (kNotRegularFile for
// anything else). With `max_bytes`, a file longer than that fails with "file too large".
Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes = 0);
// At most the first `max_bytes` of a regular file.
Result<std::string> read_file_prefix(const fs::path& path, std::uint64_t max_bytes);

// Replaces `path` with `content`; the file ends with `mode` (the umask does not apply).
// When `path` is a symbolic link, the file it leads to is replaced and the link stays.
// On failure answers the operating system's error text, leaves `path` as it was and
// leaves no temporary file behind; only a folder flush that fails after the rename answers
// its error with the new content in place. When it answers success, the new content is on disk
// under its name: a power cut afterwards leaves the new file, and one before it the old.
Status write_atomic(const fs::path& path, std::string_view content, mode_t mode = 0644);

// Flushes a folder's own entry list (names added, renamed, removed), so that what was
// linked into it or removed from it stays so after a power cut. A removal the user asked
// for is flushed this way before its command answers, once per folder it touched. File
// systems that cannot flush a folder (EINVAL) count as done.
Status sync_folder(const fs::path& folder);

// Copies an existing file aside as "NAME.bad-UNIXTIME" (owner-only, through the writer)
// so that a file that could not be read is not lost when the next write replaces it.
// Answers the copy's path; a copy made earlier in the same second is not replaced (the
// new one gets "-1", "-2", ... after the time).
Result<fs::path> keep_aside(const fs::path& path);

// An exclusive advisory lock (flock) on a lock file, held until the object goes. Every
// process that edits the same file through the same lock file takes turns. The lock is
// tied to its own open file, so two holders in one process exclude each other too.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Creates `lock_path` when missing (owner-only) and waits for the lock.
  static Result<FileLock> acquire(const fs::path& lock_path);

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace corvanthe::files
