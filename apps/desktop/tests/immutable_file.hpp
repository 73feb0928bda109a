#pragma once
// Makes a file that even the superuser cannot remove (the ext4 immutable flag), so tests
// can show what happens when a removal fails. Tests skip when the file system or the
// user's rights do not allow it.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace corvanthe::testing {

inline bool set_immutable(const std::filesystem::path& file, bool on) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Holds one file immutable for the life of the object.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::filesystem::path file) : file_(std::move(file)), held_(set_immutable(file_, true)) {}
  ~ImmutableFile() {
    if (held_) set_immutable(file_, false);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool held() const { return held_; }

 private:
  std::filesystem::path file_;
  bool held_;
};

}  // namespace corvanthe::testing
