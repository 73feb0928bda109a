#include "shell/run.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "account/bnet_login.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/deeplink.hpp"
#include "app/rasterizer.hpp"
#include "app/second_launch.hpp"
#include "backup/recovery.hpp"
#include "combat_log/source.hpp"
#include "runtime/runtime.hpp"
#include "shell/gl_renderer.hpp"
#include "shell/shell_app.hpp"
#include "shell/single_instance.hpp"

namespace corvanthe::shell {

namespace {

constexpr std::string_view kAppId = "dev.merrow.corvanthe";

bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value && std::string_view(value) == "1";
}

// Test runs use an id of their own, so that a running copy does not take their launches.
std::string application_id() {
  const char* value = std::getenv("CORVANTHE_APP_ID");
  if (value && g_application_id_is_valid(value)) return value;
  return std::string(kAppId);
}

// WebKit's rasteriser: the GL renderer is read on a thread of its own while GTK starts (it
// needs no display), and the choice is put into the environment before the runtime's
// threads start and before WebKit starts its web process, which inherits it.
class RasterizerProbe {
 public:
  RasterizerProbe() {
    if (const char* set = std::getenv(kCpuRasterizerVariable)) {
      user_ = set;
    } else {
      reading_ = std::jthread([this] { renderer_ = read_gl_renderer(); });
    }
  }

  void apply(ShellOptions& options) {
    if (reading_.joinable()) reading_.join();
    RasterizerChoice choice = choose_rasterizer(user_, renderer_);
    if (choice.cpu_rendering) ::setenv(kCpuRasterizerVariable, choice.cpu_rendering->c_str(), 1);
    options.rasterizer = std::string(choice.reason);
    if (options.test_mode) {
      std::fprintf(stderr, "corvanthe: GL renderer %s, rasteriser %s\n", renderer_.value_or("(not read)").c_str(),
                   options.rasterizer.c_str());
    }
  }

 private:
  std::optional<std::string> user_;
  std::optional<std::string> renderer_;
  std::jthread reading_;  // last: joined before the fields it writes go
};

}  // namespace

int run(int argc, char** argv) {
  combat_log::tune_heap();
  std::vector<std::string> args(argv, argv + argc);
  ShellOptions options;
  options.argv = args;
  options.app_id = application_id();
  options.test_mode = env_flag("CORVANTHE_TEST_MODE");
  options.automation = env_flag("CORVANTHE_AUTOMATION");
  if (options.test_mode) {
    // WebKit writes the page's console to standard output; test runs read it on stderr.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }

  auto state = init_app_state();
  if (!state) {
    std::fprintf(stderr, "%s\n", state.error().c_str());
    return 1;
  }

  std::unique_ptr<ShellApp> app;
  SingleInstance guard(options.app_id, args, [&app](std::vector<std::string> forwarded, std::string) {
    if (app) app->handle_deep_links(forwarded);
  });
  if (guard.role() == SingleInstance::Role::Forwarded) {
    if (!guard.forward_error().empty()) {
      std::fprintf(stderr, "Could not reach the running Corvanthe: %s\n", guard.forward_error().c_str());
      return 1;
    }
    return 0;
  }
  // Only the instance that stays clears what killed runs left behind.
  recover_at_start((*state)->store);

  RasterizerProbe rasterizer;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while building Corvanthe: cannot open the display\n");
    return 1;
  }
  rasterizer.apply(options);

  // Built once: the command "handle_auth_deeplink_url" and the sign-in links of second
  // launches complete a sign-in through the same function.
  const AuthCompletion complete_sign_in = complete_app_sign_in;

  Runtime runtime;
  CommandTable table = make_command_table(runtime.spawner(), complete_sign_in);

  options.start_link = lone_deep_link(args);
  app = std::make_unique<ShellApp>(std::move(options), **state, runtime, table, complete_sign_in);
  app->set_before_restart([&guard] { guard.release(); });
  app->create_window();
  app->setup();
  gtk_main();

  // Tasks still running (a slow request, an outside program) are not waited for, and the
  // shell stays in place for them until the process is gone.
  int code = app->exit_code();
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace corvanthe::shell
