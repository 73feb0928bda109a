/*
 * Reads a zip from disk whole into memory, up to the archive size limit. One function reports why
 * a read failed; the other builds on it, adds a trial opening as an archive and turns each of
 * those failures into an empty answer.
 */
#include "installer/local_zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.hpp"
#include "installer/staged_install.hpp"
#include "installer/zip_archive.hpp"

namespace corvanthe {

Result<std::string> open_local_zip(const std::string& path) {
  // A FIFO or a device named as the archive is refused before anything is read from it.
  auto opened = files::open_regular(path);
  if (!opened) {
    return fail(std::string(opened.error() == files::kNotRegularFile ? kLocalZipNotRead : kLocalZipNotOpened));
  }
  const int fd = opened->get();
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(std::string(kLocalZipNotRead));
  // Checked before the reserve, so that an oversized file claims no memory.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxArchiveBytes) return fail(std::string(kLocalZipInvalid));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::string(kLocalZipNotRead));
    }
    if (n == 0) break;
    // The file may have grown since fstat, so the limit also holds for the bytes read.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxArchiveBytes) return fail(std::string(kLocalZipInvalid));
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::optional<std::string> read_valid_local_zip(const std::string& path) {
  auto bytes = open_local_zip(path);
  if (!bytes || !ZipReader::open(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace corvanthe
