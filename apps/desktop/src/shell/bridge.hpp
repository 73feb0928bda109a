#pragma once
// What the bridge, the window and the desktop operations share: the pending answer to one
// call of the page, and the readers of the page's arguments.
#include <webkit2/webkit2.h>

#include <string>
#include <thread>

#include "commands/command_table.hpp"
#include "common/json.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe::shell {

inline constexpr const char* kProductName = "Corvanthe";

// Compact JSON text for the page; bytes that are no UTF-8 are replaced.
inline std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A string member of an argument object, or the empty text.
inline std::string json_string_arg(const Json& args, const char* key) {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

// A boolean member of an argument object that is true.
inline bool json_bool_arg(const Json& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// One pending answer to the page. It answers on the main thread only; it gives its WebKit
// objects up when it answers, so the last reference may drop on any thread. One that goes
// away unanswered (a task dropped, a closure never run) answers with an error first, so the
// page's promise always settles and nothing leaks.
class ScriptReply {
 public:
  static constexpr const char* kDropped = "The call was dropped.";

  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context, Runtime& runtime, std::thread::id main_thread)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        runtime_(runtime),
        main_thread_(main_thread) {}
  ~ScriptReply() {
    if (!reply_) return;
    if (std::this_thread::get_id() == main_thread_) {
      deliver(reply_, context_, dropped_envelope());
      return;
    }
    runtime_.post_to_main([reply = reply_, context = context_] { deliver(reply, context, dropped_envelope()); });
  }
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  // Main thread only.
  void send(CommandReply answer) { send_envelope(reply_envelope(std::move(answer))); }
  // Main thread only: the envelope's text, written beforehand (on the worker that answered).
  void send_envelope(const std::string& envelope) {
    if (!reply_) return;
    deliver(reply_, context_, envelope);
    reply_ = nullptr;
    context_ = nullptr;
  }

 private:
  static std::string dropped_envelope() { return reply_envelope(fail(std::string(kDropped))); }

  // Returns the answer and releases both objects.
  static void deliver(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  Runtime& runtime_;
  std::thread::id main_thread_;
};

}  // namespace corvanthe::shell
