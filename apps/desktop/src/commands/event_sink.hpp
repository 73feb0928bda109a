#pragma once
// Events go from command bodies to every listener in the web view.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/json.hpp"

namespace corvanthe {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // May be called from any thread.
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

// Keeps every event it is given; for tests and the command-line tool.
class RecordingEventSink : public EventSink {
 public:
  struct Event {
    std::string name;
    Json payload;
  };
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload});
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace corvanthe
