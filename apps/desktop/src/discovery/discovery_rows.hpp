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

// Whether `path` may be added as a custom folder: not empty, absolute, and a folder where
// discovery finds a game client (the folder alone, as it reads the folders the user added);
// otherwise the sentence that says why.
Status check_custom_wow_path(const std::string& path);
// Body of "add_custom_wow_path": refuses what `check_custom_wow_path` refuses; appends
// `path` to `customPaths` unless an equal entry is there (then nothing is written) and
// answers the discovery over the new list.
Result<std::vector<WowClient>> add_custom_wow_path(const Store& store, const std::string& path);
// Body of "remove_custom_wow_path": drops every equal entry, always writes, answers the
// discovery over the new list.
Result<std::vector<WowClient>> remove_custom_wow_path(const Store& store, const std::string& path);

}  // namespace corvanthe
