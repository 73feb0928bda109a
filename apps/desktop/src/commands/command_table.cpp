#include "commands/command_table.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <stdexcept>
#include "common/format.hpp"
#include "common/utf8.hpp"

namespace corvanthe {

CommandAnswer CommandReply::answer() const {
  if (!text_ || !answer_) return answer_;
  return json::parse(*text_);
}

std::string CommandReply::compact_text() const {
  if (text_) return *text_;
  return answer_ ? json::to_compact(*answer_) : std::string();
}

namespace {

constexpr std::string_view kHead = R"({"ok":true,"value":)";

// A written text this long is checked as UTF-8 on several threads.
constexpr std::size_t kSideBySideBytes = 8 << 20;

// Whether a long text is well-formed UTF-8, checked in pieces on several threads. The pieces
// start at bytes that begin a sequence, so that they are well-formed each exactly when the
// whole text is (a piece that starts inside a sequence longer than any is ill-formed, as is
// the text).
bool valid_utf8_side_by_side(std::string_view text) {
  constexpr std::size_t kPieces = 8;
  const std::size_t n = text.size();
  std::array<std::size_t, kPieces + 1> at{};
  at[kPieces] = n;
  for (std::size_t k = 1; k < kPieces; ++k) {
    std::size_t b = std::max(at[k - 1], n / kPieces * k);
    for (int step = 0; b < n && step < 4 && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80; ++step) ++b;
    at[k] = b;
  }
  std::atomic<bool> valid{true};
  json::for_each_side_by_side(kPieces, [&](std::size_t k) {
    if (!is_valid_utf8(text.substr(at[k], at[k + 1] - at[k]))) valid = false;
  });
  return valid;
}

}  // namespace

std::string reply_envelope(CommandReply reply) {
  if (!reply.text()) {
    const CommandAnswer& answer = reply.value_answer();
    Json envelope = answer ? Json{{"ok", true}, {"value", *answer}} : Json{{"ok", false}, {"error", answer.error()}};
    return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  std::string text = reply.take_text();
  const bool valid = text.size() >= kSideBySideBytes ? valid_utf8_side_by_side(text) : is_valid_utf8(text);
  if (!valid) text = lossy_utf8(text);
  // In place: the writer's text mostly has the room already.
  text.reserve(text.size() + kHead.size() + 1);
  text.insert(0, kHead);
  text += '}';
  return text;
}

Result<const Json*> Args::lookup(std::string_view key) const {
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload_)) {
    return fail(invalid_message(
        key, format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
  }
  const Json& object = std::get<Json>(payload_);
  if (!object.is_object()) return static_cast<const Json*>(nullptr);
  auto it = object.find(std::string(key));
  if (it == object.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

std::string Args::missing_message(std::string_view key) const {
  return invalid_message(key, format("command {} missing required key {}", command_, key));
}

std::string Args::invalid_message(std::string_view key, const std::string& why) const {
  return format("invalid args `{}` for command `{}`: {}", key, command_, why);
}

void CommandTable::add(std::string name, CommandMode mode, CommandBody body) {
  // A name registered twice is a mistake in the registration code, caught at start-up.
  if (rows_.contains(name)) throw std::logic_error("command registered twice: " + name);
  rows_.emplace(std::move(name), Row{mode, std::move(body)});
}

std::optional<CommandMode> CommandTable::mode(const std::string& name) const {
  auto it = rows_.find(name);
  if (it == rows_.end()) return std::nullopt;
  return it->second.mode;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(rows_.size());
  for (const auto& [name, row] : rows_) out.push_back(name);
  return out;
}

namespace {

// A body that throws answers with a message; nothing ends the process.
CommandReply run_body(const CommandBody& body, CallContext& context, const std::string& name, const Payload& payload) {
  try {
    Args args(name, payload);
    return body(context, args);
  } catch (const std::exception& error) {
    return CommandReply(fail(format("Command {} failed: {}", name, error.what())));
  } catch (...) {
    return CommandReply(fail(format("Command {} failed", name)));
  }
}

}  // namespace

void CommandTable::invoke(CallContext context, const std::string& name, Payload payload, Responder respond) const {
  auto it = rows_.find(name);
  if (it == rows_.end()) {
    respond(fail(format("Command {} not found", name)));
    return;
  }
  const Row& row = it->second;
  if (row.mode == CommandMode::Sync) {
    respond(run_body(row.body, context, name, payload));
    return;
  }
  // Arguments of an asynchronous command are decoded inside its task.
  spawn_([body = row.body, context, name, payload = std::move(payload), respond = std::move(respond)]() mutable {
    respond(run_body(body, context, name, payload));
  });
}

}  // namespace corvanthe
