#include "ota_ui/ota_ui_rows.hpp"

#include "store/config.hpp"
#include "commands/command_table.hpp"
#include "common/clock.hpp"
#include "ota_ui/ota_ui.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe {

void add_ota_ui_rows(CommandTable& table) {
  table.add("get_app_version", CommandMode::Sync,
            bind_command([](CallContext&) { return active_ui_version(ota_root_dir()); }));

  table.add("get_active_ota_ui", CommandMode::Sync,
            bind_command([](CallContext&) { return load_active_ota_bundle(ota_root_dir()); }));

  table.add("check_ota_ui_update", CommandMode::Async, bind_command([](CallContext& call) {
              return check_ota_ui_update(*call.http, call.endpoints.download_host, ota_root_dir(),
                                         unix_now());
            }));

  table.add("install_ota_ui_update", CommandMode::Async, bind_command([](CallContext& call) {
              Runtime& runtime = call.runtime;
              return install_ota_ui_update(
                  *call.http, call.endpoints.download_host, ota_root_dir(), unix_now(),
                  [&runtime](const std::function<Status()>& work) { return run_blocking(runtime, work); });
            }));

  table.add("clear_ota_ui", CommandMode::Sync,
            bind_command([](CallContext&) { return clear_ota_bundle(ota_root_dir()); }));
}

}  // namespace corvanthe
