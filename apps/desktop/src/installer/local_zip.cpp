#include "installer/local_zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "installer/staged_install.hpp"
#include "installer/zip_archive.hpp"

namespace corvanthe {

Result<std::string> open_local_zip(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::string(kLocalZipNotOpened));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(std::string(kLocalZipNotRead));
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxArchiveBytes) {
    ::close(fd);
    return fail(std::string(kInvalidArchive));
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail(std::string(kLocalZipNotRead));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxArchiveBytes) {
      ::close(fd);
      return fail(std::string(kInvalidArchive));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::optional<std::string> read_valid_local_zip(const std::string& path) {
  auto bytes = open_local_zip(path);
  if (!bytes || !ZipReader::open(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace corvanthe
