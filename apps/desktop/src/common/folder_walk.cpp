/*
 * Walks a folder tree by recursion, one Walker per call of walk_folder. Walker::walk opens a
 * folder, stats each name relative to that open descriptor, hands the filled entry to the visitor
 * and only then descends into it. System errors pass through skip_or_fail, which turns them into
 * success or a failure; a failure from there, from the visitor or from a deeper level is returned
 * straight up and ends the walk.
 */
#include "common/folder_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvanthe::files {

namespace {

// Holds the test hook in a function-local static, so it exists from first use. It is shared by all
// walks in the process, so set it while none is running.
std::function<int(const fs::path&)>& walk_fault() {
  static std::function<int(const fs::path&)> fault;
  return fault;
}

struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir != nullptr) ::closedir(dir);
  }
};

Status walk_error(const fs::path& path, int code) {
  return fail(path.string() + ": " + std::strerror(code));
}

class Walker {
 public:
  Walker(const WalkOptions& options, const std::function<Status(const WalkEntry&)>& visit)
      : options_(options), visit_(visit) {}

  // Lists `folder` (already known to be one) at `depth` (its entries' depth).
  Status walk(const fs::path& folder, const std::string& relative, std::size_t depth) {
    int code = 0;
    if (auto& fault = walk_fault()) code = fault(folder);
    int fd = -1;
    if (code == 0) {
      fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) code = errno;
    }
    if (code != 0) return skip_or_fail(folder, code);
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      // Saved before close, which may change errno. fdopendir takes over the descriptor only on
      // success, so here it is still ours to close.
      code = errno;
      ::close(fd);
      return skip_or_fail(folder, code);
    }
    DirCloser closer{dir};
    for (;;) {
      // readdir answers null both at the end and on an error; only an errno cleared beforehand
      // tells the two apart.
      errno = 0;
      const dirent* item = ::readdir(dir);
      if (item == nullptr) {
        if (errno != 0) return skip_or_fail(folder, errno);
        break;
      }
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      WalkEntry entry;
      entry.path = folder / std::string(name);
      entry.relative = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
      entry.depth = depth;
      struct stat own {};
      if (::fstatat(::dirfd(dir), item->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        const int why = errno;
        if (why == EACCES) continue;
        if (auto handled = skip_or_fail(entry.path, why); !handled) return handled;
        continue;
      }
      entry.is_link = S_ISLNK(own.st_mode);
      entry.info = own;
      if (entry.is_link && ::fstatat(::dirfd(dir), item->d_name, &entry.info, 0) != 0) {
        entry.kind = EntryKind::Other;  // a dangling link
      } else if (S_ISDIR(entry.info.st_mode)) {
        entry.kind = EntryKind::Folder;
      } else if (S_ISREG(entry.info.st_mode)) {
        entry.kind = EntryKind::File;
      }
      if (auto visited = visit_(entry); !visited) return visited;
      // With max_depth 2, a folder at depth 1 is entered (1 < 2), while one at depth 2 is visited
      // but not listed.
      const bool enter = entry.kind == EntryKind::Folder && !entry.is_link &&
                         (options_.max_depth == 0 || depth < options_.max_depth);
      if (enter) {
        // This level's directory stream stays open during the recursion, so open descriptors grow
        // with the depth of the tree.
        if (auto inner = walk(entry.path, entry.relative, depth + 1); !inner) return inner;
      }
    }
    return {};
  }

 private:
  Status skip_or_fail(const fs::path& path, int code) {
    if (code == EACCES || code == EPERM || options_.on_error == OnWalkError::Skip) return {};
    return walk_error(path, code);
  }

  const WalkOptions& options_;
  const std::function<Status(const WalkEntry&)>& visit_;
};

}  // namespace

Status walk_folder(const fs::path& root, const WalkOptions& options,
                   const std::function<Status(const WalkEntry&)>& visit) {
  Walker walker(options, visit);
  return walker.walk(root, std::string(), 1);
}

void set_walk_fault_for_tests(std::function<int(const fs::path&)> fault) { walk_fault() = std::move(fault); }

}  // namespace corvanthe::files
