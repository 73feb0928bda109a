// corvanthe-invoke NAME ['JSON-PAYLOAD']
// corvanthe-invoke --list
// corvanthe-invoke --http-get URL
//
// Runs one command through the program's command table without a window: the state is
// built as at start-up (configuration folder from HOME / XDG_CONFIG_HOME), asynchronous
// commands run on the task pool, and the tool waits for the one answer.
//
// The answer goes to stdout as compact JSON; an error's message goes to stderr and the exit
// status is 1 (2 for a usage mistake). Every event a command emits is written to stderr as
// one JSON line {"event": NAME, "payload": VALUE}.
//
// With --list the tool prints every command of the table, one a line: its name, a space
// and its mode ("sync" or "async"), in name order. Nothing is built or run.
//
// With --http-get the tool sends one GET through the program's HTTP client and prints the
// reply's status line words ("HTTP 200 OK"), or the client's failure text on stderr with
// status 1: the words the interface's error humaniser has to read.
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "account/bnet_login.hpp"
#include "combat_log/source.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/json_lines_handle.hpp"
#include "commands/command_table.hpp"
#include "http/http_client.hpp"
#include "records/record.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace corvanthe;

int usage() {
  std::cerr << "usage: corvanthe-invoke NAME ['JSON-PAYLOAD']\n       corvanthe-invoke --list\n       corvanthe-invoke --http-get URL\n";
  return 2;
}

int list_commands() {
  CommandTable table = make_command_table([](std::function<void()>) {}, complete_app_sign_in);
  for (const auto& name : table.names()) {
    std::cout << name << ' ' << (table.mode(name) == CommandMode::Async ? "async" : "sync") << '\n';
  }
  std::cout << std::flush;
  return 0;
}

int http_get(const std::string& url) {
  auto response = HttpClient::shared().get(url);
  if (!response) {
    std::cerr << response.error() << '\n';
    return 1;
  }
  std::cout << describe_status(*response) << '\n' << std::flush;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  combat_log::tune_heap();
  if (argc < 2 || argc > 3) return usage();
  const std::string name = argv[1];
  if (name == "--list") return argc == 2 ? list_commands() : usage();
  if (name == "--http-get") return argc == 3 ? http_get(argv[2]) : usage();
  const std::string payload_text = argc == 3 ? argv[2] : "{}";

  auto payload = json::parse(payload_text);
  if (!payload) {
    std::cerr << "Invalid JSON payload: " << payload.error() << '\n';
    return 2;
  }

  auto state = init_app_state();
  if (!state) {
    std::cerr << state.error() << '\n';
    return 1;
  }

  JsonLinesAppHandle app(std::cerr);
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<CommandReply> answer;
  bool main_work = false;

  // Declared last so its tasks finish before anything they reach goes away.
  Runtime runtime;
  // This thread stands in for the main loop: closures posted to the main thread run here
  // while the tool waits for the answer.
  runtime.main_queue().set_wakeup([&] {
    std::lock_guard lock(mutex);
    main_work = true;
    changed.notify_all();
  });

  CommandTable table = make_command_table(runtime.spawner(), complete_app_sign_in);
  table.invoke(CallContext{**state, app, runtime}, name, std::move(*payload), [&](CommandReply result) {
    std::lock_guard lock(mutex);
    answer = std::move(result);
    changed.notify_all();
  });

  for (;;) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return answer.has_value() || main_work; });
    if (answer) break;
    main_work = false;
    lock.unlock();
    runtime.main_queue().drain();
  }
  runtime.main_queue().drain();
  // A sign-in started here cannot be completed once the tool ends: its listener stops now
  // instead of holding the exit for its whole life.
  cancel_pending_bnet_login(*(*state)->bnet_login);

  if (!*answer) {
    std::cerr << answer->error() << '\n';
    return 1;
  }
  // A written answer goes out as it is; a value is written here.
  if (const std::string* text = answer->text()) {
    std::cout.write(text->data(), static_cast<std::streamsize>(text->size()));
  } else {
    std::cout << json::to_compact(*answer->value_answer());
  }
  std::cout << '\n' << std::flush;
  return app.requested_exit().value_or(0);
}
