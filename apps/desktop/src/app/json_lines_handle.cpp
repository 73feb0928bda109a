/*
 * Writes application events as flushed JSON lines and remembers the latest requested exit code,
 * with one mutex guarding both.
 */
#include "app/json_lines_handle.hpp"

#include "records/record.hpp"

namespace corvanthe {

void JsonLinesAppHandle::emit(const std::string& event, const Json& payload) {
  Json line = Json::object();
  line["event"] = event;
  line["payload"] = payload;
  // Serialised before locking, so the mutex covers just the write.
  const std::string text = json::to_compact(line);
  std::lock_guard lock(mutex_);
  out_ << text << '\n' << std::flush;
}

void JsonLinesAppHandle::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
}

std::optional<int> JsonLinesAppHandle::requested_exit() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace corvanthe
