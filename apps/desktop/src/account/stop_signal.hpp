#pragma once
// A one-shot stop signal between the record of a sign-in and its callback listener: a pipe
// whose reading end becomes readable when the sender sends or when the sender is dropped
// (closing the writing end hangs the pipe up), so both end the listener.
#include <memory>
#include <utility>

#include "common/result.hpp"

namespace corvanthe {

class StopReceiver {
 public:
  StopReceiver() = default;
  explicit StopReceiver(int fd) : fd_(fd) {}
  ~StopReceiver();
  StopReceiver(StopReceiver&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  StopReceiver& operator=(StopReceiver&& other) noexcept;
  StopReceiver(const StopReceiver&) = delete;
  StopReceiver& operator=(const StopReceiver&) = delete;

  // The descriptor to wait on (readable or hung up once stopped); -1 when empty.
  int fd() const { return fd_; }
  // True once a value was sent or the sender is gone; does not wait.
  bool stopped() const;

 private:
  int fd_ = -1;
};

class StopSender {
 public:
  StopSender() = default;
  explicit StopSender(int fd) : fd_(fd) {}
  ~StopSender();
  StopSender(StopSender&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  StopSender& operator=(StopSender&& other) noexcept;
  StopSender(const StopSender&) = delete;
  StopSender& operator=(const StopSender&) = delete;

  // Signals the receiver; later calls do nothing.
  void send();

 private:
  int fd_ = -1;
};

struct StopChannel {
  StopSender sender;
  StopReceiver receiver;
};

Result<StopChannel> make_stop_channel();

}  // namespace corvanthe
