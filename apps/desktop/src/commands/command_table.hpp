#pragma once
// The one door from the interface into the program: commands found by exact name,
// arguments decoded from one JSON object, one JSON answer or one error sentence back.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/event_sink.hpp"
#include "commands/module_states.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "http/http_client.hpp"
#include "http/service_endpoints.hpp"
#include "records/record.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe {

// Declared in store/, whose rows include this header.
struct Store;

// What a body that takes the application handle reaches: the main window and the events.
class AppHandle : public EventSink {
 public:
  virtual void show_main_window() = 0;
  // Ends the process after the current call has answered.
  virtual void request_exit(int code) = 0;
};

enum class CommandMode { Sync, Async };

// A call carries a JSON value or raw bytes; every command that reads an argument refuses bytes.
using Payload = std::variant<Json, std::vector<std::uint8_t>>;
using CommandAnswer = Result<Json>;

// What a call answers: a JSON value, or the same answer already written as compact JSON
// text. A large record is written straight to text with the record writer on the worker,
// once: no value tree is built for it, and whoever passes the answer on (the window's
// bridge, the invoke tool) hands the text over as it is.
class CommandReply {
 public:
  CommandReply(CommandAnswer answer) : answer_(std::move(answer)) {}
  CommandReply(Json value) : answer_(std::move(value)) {}
  CommandReply(std::unexpected<std::string> error) : answer_(std::move(error)) {}
  // Compact JSON text, exactly as `json::to_compact` writes the value.
  static CommandReply written(std::string text) {
    CommandReply reply{CommandAnswer(Json(nullptr))};
    reply.text_ = std::move(text);
    return reply;
  }

  bool ok() const { return answer_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return answer_.error(); }
  // The written text; null for an answer that is a value (or an error).
  const std::string* text() const { return text_ ? &*text_ : nullptr; }
  std::string take_text() { return std::move(*text_); }
  const CommandAnswer& value_answer() const { return answer_; }

  // The answer as a value: written text is read back. For callers that look inside.
  CommandAnswer answer() const;
  operator CommandAnswer() const { return answer(); }
  // The answer's compact text (a value is written here).
  std::string compact_text() const;

 private:
  CommandAnswer answer_;
  std::optional<std::string> text_;
};

using Responder = std::function<void(CommandReply)>;

// The text the window hands to the page for one answer: {"ok":true,"value":...} or
// {"ok":false,"error":"..."}. A written answer is wrapped as it is (its bytes that are no
// UTF-8 replaced by U+FFFD, as the value's writer does); the wrapping moves the text, so
// it costs one pass and no second copy.
std::string reply_envelope(CommandReply reply);

// What a body reaches: the shared services (the store, the one HTTP client, the bases of the
// outside services), the window and events, the runtime (the blocking pool for file and
// archive work through `run_blocking`, the timers, the clock) and, through `module_state<T>()`, the
// state a module declares for itself, looked up in what the program provided at start-up.
struct CallContext {
  CallContext(const ModuleStates& states, AppHandle& app, Runtime& runtime)
      : store(states.get<Store>()),
        http(states.get<std::shared_ptr<HttpClient>>()),
        endpoints(states.get<ServiceEndpoints>()),
        app(app),
        runtime(runtime),
        states(states) {}

  Store& store;
  // Handles of the one client share its connection pool.
  const std::shared_ptr<HttpClient>& http;
  const ServiceEndpoints& endpoints;
  AppHandle& app;
  Runtime& runtime;
  const ModuleStates& states;

  template <class T>
  T& module_state() const {
    return states.get<T>();
  }
};

// The arguments of one call, decoded on demand in the command's parameter order.
class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

  // A required argument: absent (or a bytes payload) is refused, as is a value of the wrong kind.
  template <class T>
  Result<T> required(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return fail(found.error());
    if (*found == nullptr) return fail(missing_message(key));
    auto value = json::from_value<T>(**found);
    if (!value) return fail(invalid_message(key, value.error()));
    return std::move(*value);
  }

  // An optional argument: absent or null counts as not given.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return fail(found.error());
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
    auto value = json::from_value<T>(**found);
    if (!value) return fail(invalid_message(key, value.error()));
    return std::optional<T>(std::move(*value));
  }

  std::string_view command() const { return command_; }
  const Payload& payload() const { return payload_; }

 private:
  Result<const Json*> lookup(std::string_view key) const;
  std::string missing_message(std::string_view key) const;
  std::string invalid_message(std::string_view key, const std::string& why) const;

  std::string_view command_;
  const Payload& payload_;
};

using CommandBody = std::function<CommandReply(CallContext&, const Args&)>;

// Turns a body's value into the JSON answer: records as objects, nothing as null.
template <class T>
CommandAnswer to_answer(Result<T> result) {
  if (!result) return fail(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return json::to_value(*result);
  }
}

// A body's record written straight to compact text: the same bytes as
// `json::to_compact(json::to_value(record))`, without the value tree.
template <class T>
CommandReply to_written_answer(Result<T> result) {
  if (!result) return fail(std::move(result.error()));
  return CommandReply::written(json::to_compact(*result));
}

// Typed parameters for `bind_command`: `Req<WowClient>{"client"}`, `Opt<std::string>{"fileId"}`.
template <class T>
struct Req {
  using type = T;
  std::string_view key;
  Result<T> decode(const Args& args) const { return args.required<T>(key); }
};
template <class T>
struct Opt {
  using type = std::optional<T>;
  std::string_view key;
  Result<std::optional<T>> decode(const Args& args) const { return args.optional<T>(key); }
};

// A body from a function of the call context and the decoded arguments, which are decoded
// in parameter order; the first failure is the answer. The function answers a `Result<T>`
// (or a plain value), turned into JSON by `to_answer`.
template <class Fn, class... P>
CommandBody bind_command(Fn fn, P... params) {
  return [fn = std::move(fn), params...](CallContext& context, const Args& args) -> CommandReply {
    std::tuple<std::optional<typename P::type>...> values;
    std::optional<std::string> error;
    auto decode_one = [&](const auto& param, auto& slot) {
      if (error) return;
      auto value = param.decode(args);
      if (!value) {
        error = std::move(value.error());
      } else {
        slot = std::move(*value);
      }
    };
    std::apply([&](auto&... slots) { (decode_one(params, slots), ...); }, values);
    if (error) return CommandReply(fail(std::move(*error)));
    auto result = std::apply([&](auto&... slots) { return fn(context, std::move(*slots)...); }, values);
    using R = decltype(result);
    if constexpr (std::is_same_v<R, CommandAnswer> || std::is_same_v<R, CommandReply>) {
      return result;
    } else if constexpr (requires { result.has_value(); result.error(); }) {
      return to_answer(std::move(result));
    } else {
      return CommandAnswer(json::to_value(result));
    }
  };
}

class CommandTable {
 public:
  using Spawner = std::function<void(std::function<void()>)>;

  // `spawn` starts a task for an asynchronous command; it must not run the task inline on
  // the main thread when the caller expects to keep the interface responsive.
  explicit CommandTable(Spawner spawn) : spawn_(std::move(spawn)) {}

  void add(std::string name, CommandMode mode, CommandBody body);

  // Runs one call. The responder is called exactly once: before `invoke` returns for a
  // synchronous command or an unknown name, later from a task for an asynchronous command.
  void invoke(CallContext context, const std::string& name, Payload payload, Responder respond) const;

  bool contains(const std::string& name) const { return rows_.contains(name); }
  std::optional<CommandMode> mode(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  struct Row {
    CommandMode mode;
    CommandBody body;
  };
  Spawner spawn_;
  std::map<std::string, Row, std::less<>> rows_;
};

}  // namespace corvanthe
