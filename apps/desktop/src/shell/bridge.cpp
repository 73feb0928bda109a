// The bridge between the page and the command table: calls from the page's message handler,
// answers back to their promises, events to every listener of the page.
#include <string>
#include <utility>

#include "app/app_state.hpp"
#include "records/record.hpp"
#include "shell/bridge.hpp"
#include "shell/shell_app.hpp"

namespace corvanthe::shell {

// ---------------------------------------------------------------------------------------
// Events

void ShellApp::emit(const std::string& event, const Json& payload) {
  std::string script = "window.__CORVANTHE_IPC__&&window.__CORVANTHE_IPC__.dispatch(" + json_text(Json(event)) + "," +
                       json_text(payload) + ");";
  runtime_.post_to_main([this, script = std::move(script)] { dispatch_event(script); });
}

void ShellApp::dispatch_event(const std::string& script) {
  if (!page_is_ours()) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------
// The bridge

gboolean ShellApp::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  auto pending = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value), app->runtime_, app->main_thread_);
  if (!app->page_is_ours()) {
    pending->send(fail(std::string("This page may not call Corvanthe.")));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    pending->send(fail(std::string("A call must be JSON text.")));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  app->handle_message(message, std::move(pending));
  return TRUE;
}

void ShellApp::answer(std::shared_ptr<ScriptReply> reply, CommandReply answer) {
  if (on_main_thread()) {
    reply->send(std::move(answer));
    return;
  }
  // The envelope is written here, on the worker that answered: the main thread only hands
  // its text to the page, however large the answer.
  runtime_.post_to_main([reply = std::move(reply), envelope = reply_envelope(std::move(answer))] {
    reply->send_envelope(envelope);
  });
}

void ShellApp::handle_message(const std::string& text, std::shared_ptr<ScriptReply> reply) {
  // The page's text is read by the program's own reader, whose nesting limit keeps a
  // hostile message from exhausting the stack in the parse or in any copy made later.
  auto parsed = json::parse(text);
  if (!parsed) {
    reply->send(fail("A call could not be read: " + parsed.error()));
    return;
  }
  if (!parsed->is_object()) {
    reply->send(fail(std::string("A call must be a JSON object.")));
    return;
  }
  const Json message = std::move(*parsed);
  if (auto plugin = message.find("plugin"); plugin != message.end() && plugin->is_string()) {
    Json args = message.value("args", Json::object());
    run_plugin(plugin->get<std::string>(), json_string_arg(message, "op"), args, std::move(reply));
    return;
  }
  auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) {
    reply->send(fail(std::string("A call must name a command.")));
    return;
  }
  Payload payload = Json::object();
  if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_string()) {
    gsize length = 0;
    guchar* raw = g_base64_decode(bytes->get_ref<const std::string&>().c_str(), &length);
    payload = std::vector<std::uint8_t>(raw, raw + length);
    g_free(raw);
  } else if (auto args = message.find("args"); args != message.end()) {
    payload = *args;
  }
  table_.invoke(CallContext{state_, *this, runtime_}, command->get<std::string>(), std::move(payload),
                [this, reply = std::move(reply)](CommandReply result) mutable { answer(reply, std::move(result)); });
}

}  // namespace corvanthe::shell
