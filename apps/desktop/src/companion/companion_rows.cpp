/*
 * Connects the companion reader and installer to the command table. Reading cooldowns is a
 * synchronous command that only needs the client. Installing is asynchronous: it gathers the
 * download settings, active version, key and guide writer from the call, then hands them to
 * companion_install_suite.
 */
#include "companion/companion_rows.hpp"

#include <filesystem>
#include <functional>

#include "store/config.hpp"
#include "commands/command_table.hpp"
#include "common/clock.hpp"
#include "companion/companion_data.hpp"
#include "companion/companion_install.hpp"
#include "ota_ui/ota_ui.hpp"
#include "records/client.hpp"
#include "runtime/runtime.hpp"
#include "updater/self_update.hpp"

namespace corvanthe {
namespace {

Status install_companion(CallContext& call, WowClient client) {
  Runtime& runtime = call.runtime;
  CompanionInstall install;
  install.http = call.http.get();
  install.download_host = call.endpoints.download_host;
  install.version = active_ui_version(ota_root_dir());
  install.now_seconds = unix_now();
  install.public_key = updater_public_key();
  // Disk work goes through run_blocking so that slow writes do not hold up the task running this
  // command; the runtime is captured by reference and must outlive the install.
  install.file_work = [&runtime](const std::function<Status()>& work) { return run_blocking(runtime, work); };
  // The guide's generated files for the client, written after the suite.
  install.write_guide_files = call.module_state<CompanionGuideWriter>().write;
  return companion_install_suite(client, install);
}

}  // namespace

void add_companion_rows(CommandTable& table) {
  table.add("read_tradeskill_cooldowns", CommandMode::Sync,
            bind_command([](CallContext&, WowClient client) { return read_companion_data(client); },
                         Req<WowClient>{"client"}));

  table.add("install_companion_addon", CommandMode::Async,
            bind_command(install_companion, Req<WowClient>{"client"}));
}

}  // namespace corvanthe
