#include "common/files.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanthe::files {

namespace {
std::string os_error(int code) { return std::strerror(code); }
}  // namespace

Result<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  std::string out;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      return fail(os_error(code));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

fs::path temp_path_for(const fs::path& path) {
  fs::path tmp = path;
  tmp += ".tmp";
  return tmp;
}

Status write_atomic(const fs::path& path, std::string_view content, mode_t mode) {
  const fs::path tmp = temp_path_for(path);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(os_error(errno));
  // An existing temporary file keeps its old mode through O_CREAT; set it every time.
  if (::fchmod(fd, mode) != 0) {
    int code = errno;
    ::close(fd);
    return fail(os_error(code));
  }
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(os_error(code));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int code = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(os_error(code));
  }
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(tmp.c_str());
    return fail(os_error(code));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(os_error(errno));
  return {};
}

Result<fs::path> keep_aside(const fs::path& path) {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  fs::path aside = path;
  aside += ".bad-" + std::to_string(now.count() < 0 ? 0 : now.count());
  std::error_code ec;
  fs::copy_file(path, aside, fs::copy_options::overwrite_existing, ec);
  if (ec) return fail(ec.message());
  fs::permissions(aside, fs::perms::owner_read | fs::perms::owner_write, ec);
  return aside;
}

}  // namespace corvanthe::files
