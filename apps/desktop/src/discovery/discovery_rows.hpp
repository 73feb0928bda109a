#pragma once
// The command rows of the game clients: discovery, the custom folders, launch and the
// game-running check.
#include <string>
#include <vector>

#include "common/result.hpp"
#include "records/client.hpp"
#include "store/store.hpp"

namespace corvanthe {

class CommandTable;

// "discover_wow_clients", "add_custom_wow_path", "remove_custom_wow_path",
// "launch_wow_client", "is_wow_running".
void add_discovery_rows(CommandTable& table);

// Body of "add_custom_wow_path": appends `path` to `customPaths` unless an equal entry is
// there (then nothing is written) and answers the discovery over the new list.
Result<std::vector<WowClient>> add_custom_wow_path(const Store& store, const std::string& path);
// Body of "remove_custom_wow_path": drops every equal entry, always writes, answers the
// discovery over the new list.
Result<std::vector<WowClient>> remove_custom_wow_path(const Store& store, const std::string& path);

}  // namespace corvanthe
