/*
 * Registers the command that checks GitHub for an app release, looking up the active interface
 * version when the command is called, not when the row is added.
 */
#include "updater/updater_rows.hpp"

#include "store/config.hpp"
#include "commands/command_table.hpp"
#include "ota_ui/ota_ui.hpp"
#include "updater/github_release.hpp"

namespace corvanthe {

void add_updater_rows(CommandTable& table) {
  table.add("check_github_app_update", CommandMode::Async, bind_command([](CallContext& call) {
              return check_github_app_update(*call.http, call.endpoints.github_api,
                                             active_ui_version(ota_root_dir()));
            }));
}

}  // namespace corvanthe
