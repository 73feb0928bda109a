/*
 * Implements the stop signal on a non-blocking pipe, each end owning its descriptor and holding -1
 * once empty or moved from.
 */
#include "account/stop_signal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corvanthe {

StopReceiver::~StopReceiver() {
  if (fd_ >= 0) ::close(fd_);
}

StopReceiver& StopReceiver::operator=(StopReceiver&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool StopReceiver::stopped() const {
  // An empty receiver counts as stopped, since no signal could ever reach it.
  if (fd_ < 0) return true;
  pollfd entry{fd_, POLLIN, 0};
  // poll reports a hang-up even though only POLLIN is asked for, so a dropped sender counts too.
  return ::poll(&entry, 1, 0) > 0 && entry.revents != 0;
}

StopSender::~StopSender() {
  if (fd_ >= 0) ::close(fd_);
}

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void StopSender::send() {
  if (fd_ < 0) return;
  const char byte = 1;
  // A full or broken pipe is no concern: closing the end below wakes the receiver anyway.
  [[maybe_unused]] auto written = ::write(fd_, &byte, 1);
  ::close(fd_);
  // Makes a second send a no-op and keeps the destructor from closing a reused descriptor number.
  fd_ = -1;
}

Result<StopChannel> make_stop_channel() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return fail(std::string("Could not create the sign-in stop signal: ") + std::strerror(errno));
  }
  return StopChannel{StopSender(fds[1]), StopReceiver(fds[0])};
}

}  // namespace corvanthe
