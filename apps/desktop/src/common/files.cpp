#include "common/files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/clock.hpp"
#include "common/folder_swap.hpp"
#include "common/unique_fd.hpp"

namespace corvanthe::files {

namespace {

std::string os_error(int code) { return std::strerror(code); }

// Sets the final mode and writes everything. Answers 0 or errno.
int fill(int fd, std::string_view content, mode_t mode) {
  // Held until the file has its final name, so that recovery leaves a live temporary alone.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  if (::fchmod(fd, mode) != 0) return errno;
  return write_all(fd, content);
}

// A name for a temporary file beside the target: "NAME.tmp-" and random letters.
std::string temporary_name(const std::string& target_name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^
                                      static_cast<std::uint64_t>(::getpid()) << 32};
  std::string name = target_name + ".tmp-";
  for (int i = 0; i < 12; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

// Some file systems cannot flush a folder (EINVAL); what they hold is in place either way.
Status flush_folder(int dir) {
  before_step("sync");
  if (::fsync(dir) != 0 && errno != EINVAL) return fail(os_error(errno));
  return {};
}

bool temporary_files_unsupported(int code) {
  // EISDIR: kernels older than O_TMPFILE read it as O_DIRECTORY. The others: file
  // systems without unnamed files.
  return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOSYS;
}

// Gives the unnamed file `fd` a temporary name in `dir`. Answers the name, or empty when
// it cannot be linked (for instance without /proc), and the caller writes a named file.
std::string link_unnamed(int fd, int dir, const std::string& target_name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name(target_name);
    before_step("link");
    if (::linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
    if (errno != EEXIST) break;
  }
  return {};
}

// A new, named temporary file in `dir`. Answers the descriptor and its name, or errno.
std::pair<int, std::string> create_named(int dir, const std::string& target_name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = temporary_name(target_name);
    int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return {fd, std::move(name)};
    if (errno != EEXIST) return {-errno, {}};
  }
  return {-EEXIST, {}};
}

}  // namespace

Result<UniqueFd> open_regular(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.open()) return fail(os_error(errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kNotRegularFile));
  // Reads of a regular file never wait; the flag only mattered for the open.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

namespace {

// Up to `limit` bytes (0: all) of an open file; `whole` asks that nothing lies beyond.
Result<std::string> read_open_file(int fd, std::uint64_t limit, bool whole) {
  std::string out;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (whole && limit != 0 && size > limit) return fail(std::string("file too large"));
    out.reserve(static_cast<std::size_t>(limit != 0 ? std::min(size, limit) : size));
  }
  // A whole read takes one byte more than the limit, to see whether the file goes on.
  const std::uint64_t stop = limit == 0 ? UINT64_MAX : whole ? limit + 1 : limit;
  char buf[65536];
  while (out.size() < stop) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, stop - out.size()));
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  if (whole && limit != 0 && out.size() > limit) return fail(std::string("file too large"));
  return out;
}

}  // namespace

Result<std::string> read_file(const fs::path& path, std::uint64_t max_bytes) {
  auto fd = open_regular(path);
  if (!fd) return fail(std::move(fd.error()));
  return read_open_file(fd->get(), max_bytes, true);
}

Result<std::string> read_file_prefix(const fs::path& path, std::uint64_t max_bytes) {
  auto fd = open_regular(path);
  if (!fd) return fail(std::move(fd.error()));
  if (max_bytes == 0) return std::string();
  return read_open_file(fd->get(), max_bytes, false);
}

namespace {

// Where a write to `path` lands: a final symbolic link is followed (a chain of them too)
// so that the link a dotfile manager put there stays a link.
fs::path write_target(const fs::path& path) {
  fs::path target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::error_code ec;
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) return target;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

}  // namespace

Status write_atomic(const fs::path& given, std::string_view content, mode_t mode) {
  const fs::path path = write_target(given);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string target_name = path.filename().string();
  if (target_name.empty() || target_name == "." || target_name == "..") return fail(os_error(EISDIR));

  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(os_error(errno));

  std::string temporary;
  // The temporary stays open (and locked) until it has been renamed. It is flushed once it
  // has its temporary name and before the rename: that one flush writes its content and
  // its inode with the link count of that name. (An unnamed file flushed before its link
  // is not durable: its inode reaches the disk with no link, and without a journal the
  // next repair removes the folder entry that leads to it, old content and new alike.)
  UniqueFd file;
  // First choice: an unnamed file, which vanishes by itself when the process dies before
  // it is linked.
  file.reset(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (file.get() < 0 && !temporary_files_unsupported(errno)) return fail(os_error(errno));
  if (file.get() >= 0) {
    if (int code = fill(file.get(), content, mode)) return fail(os_error(code));
    temporary = link_unnamed(file.get(), dir.get(), target_name);
    if (temporary.empty()) file.reset();
  }
  // Otherwise a named file of our own.
  if (temporary.empty()) {
    auto [fd, name] = create_named(dir.get(), target_name);
    if (fd < 0) return fail(os_error(-fd));
    file.reset(fd);
    if (int code = fill(file.get(), content, mode)) {
      before_step("unlink");
      ::unlinkat(dir.get(), name.c_str(), 0);
      return fail(os_error(code));
    }
    temporary = std::move(name);
  }
  before_step("sync");
  if (::fsync(file.get()) != 0) {
    int code = errno;
    before_step("unlink");
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return fail(os_error(code));
  }

  before_step("rename");
  if (::renameat(dir.get(), temporary.c_str(), dir.get(), target_name.c_str()) != 0) {
    int code = errno;
    before_step("unlink");
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return fail(os_error(code));
  }
  // The file was flushed whole before the rename; an error of the close changes nothing now.
  file.reset();
  // The rename itself reaches the disk only with the folder.
  return flush_folder(dir.get());
}

Status sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.open()) return fail(os_error(errno));
  return flush_folder(fd.get());
}

Result<fs::path> keep_aside(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return fail(std::move(text.error()));
  fs::path base = path;
  base += ".bad-" + std::to_string(unix_now());
  fs::path aside = base;
  std::error_code ec;
  for (int n = 1; fs::symlink_status(aside, ec).type() != fs::file_type::not_found; ++n) {
    aside = base;
    aside += "-" + std::to_string(n);
  }
  auto written = write_atomic(aside, *text, 0600);
  if (!written) return fail(std::move(written.error()));
  return aside;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the open file releases the lock
}

Result<FileLock> FileLock::acquire(const fs::path& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(os_error(errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int code = errno;
    ::close(fd);
    return fail(os_error(code));
  }
  return FileLock(fd);
}

}  // namespace corvanthe::files
