/*
 * Binds the game-client commands to the command table and edits the stored list of custom folders.
 * Adding checks the path, changes the list through `update_config` and then runs discovery over
 * the resulting list. Removing skips the check, so an entry whose folder is gone can still be
 * dropped.
 */
#include "discovery/discovery_rows.hpp"

#include <algorithm>

#include "commands/command_table.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "discovery/clients.hpp"
#include "discovery/game_running.hpp"
#include "discovery/launch.hpp"
#include "store/config.hpp"

namespace corvanthe {

Status check_custom_wow_path(const std::string& path) {
  if (is_blank(path)) return fail(std::string("No folder was chosen."));
  // C system calls end a path at the first NUL, so the folder looked at could differ from the text
  // stored.
  if (path.find('\0') != std::string::npos) return fail(std::string("The path contains a NUL character"));
  // Only the first byte is tested: "~/Games" and "Games" are both refused, as nothing here expands
  // or resolves them.
  if (!path.starts_with('/')) return fail(format("\"{}\" is not a full folder path: it must start with /.", path));
  // The folder alone, as discovery reads a folder the user added: no home folders.
  if (discover_clients({path}, std::nullopt).empty()) {
    return fail(format("No World of Warcraft install found in {}.", path));
  }
  return {};
}

Result<std::vector<WowClient>> add_custom_wow_path(const Store& store, const std::string& path) {
  if (auto usable = check_custom_wow_path(path); !usable) return fail(std::move(usable.error()));
  // Compares exact text, so "/games/wow" and "/games/wow/" count as two entries.
  const auto holds = [&](const AppConfig& config) {
    return std::find(config.custom_paths.begin(), config.custom_paths.end(), path) != config.custom_paths.end();
  };
  AppConfig current = load_config(store);
  if (!holds(current)) {
    auto written = update_config(store, [&](AppConfig& config) -> Status {
      // Tested again on the config handed to the update, which may have changed since
      // `load_config` read it.
      if (!holds(config)) config.custom_paths.push_back(path);
      // Carries the updated list out of the callback for the discovery below.
      current = config;
      return {};
    });
    if (!written) return fail(std::move(written.error()));
  }
  return discover_clients(current.custom_paths);
}

Result<std::vector<WowClient>> remove_custom_wow_path(const Store& store, const std::string& path) {
  std::vector<std::string> paths;
  auto written = update_config(store, [&](AppConfig& config) -> Status {
    // A path that isn't listed changes nothing and still counts as success.
    std::erase(config.custom_paths, path);
    paths = config.custom_paths;
    return {};
  });
  if (!written) return fail(std::move(written.error()));
  return discover_clients(paths);
}

void add_discovery_rows(CommandTable& table) {
  table.add("discover_wow_clients", CommandMode::Sync, bind_command([](CallContext& call) {
              return discover_clients(load_config(call.store).custom_paths);
            }));
  table.add("add_custom_wow_path", CommandMode::Sync,
            bind_command([](CallContext& call, std::string path) { return add_custom_wow_path(call.store, path); },
                         Req<std::string>{"path"}));
  table.add("remove_custom_wow_path", CommandMode::Sync,
            bind_command(
                [](CallContext& call, std::string path) { return remove_custom_wow_path(call.store, path); },
                Req<std::string>{"path"}));
  table.add("launch_wow_client", CommandMode::Sync,
            bind_command([](CallContext&, WowClient client) { return launch_wow_client(client); },
                         Req<WowClient>{"client"}));
  table.add("is_wow_running", CommandMode::Sync, bind_command([](CallContext&) { return wow_process_running(); }));
}

}  // namespace corvanthe
