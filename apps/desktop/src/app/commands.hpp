#pragma once
// The rows of the command table, and the three bodies that live in the command layer
// itself: the uninstall hint, revealing a path in the file manager and the quick market
// catalog.
#include <optional>
#include <string>
#include <vector>

#include "app/deeplink.hpp"
#include "commands/command_table.hpp"
#include "common/result.hpp"
#include "records/market.hpp"
#include "store/keys.hpp"

namespace corvanthe {

// Adds every command whose body exists to the table. "handle_auth_deeplink_url" completes
// sign-ins through `complete_sign_in`.
void register_commands(CommandTable& table, AuthCompletion complete_sign_in = sign_in_unavailable);

// A table with every row, spawning asynchronous commands through `spawn`.
CommandTable make_command_table(CommandTable::Spawner spawn, AuthCompletion complete_sign_in = sign_in_unavailable);

// Body of "launch_uninstaller": how to remove the program; starts nothing.
std::string uninstall_instructions(const EnvLookup& env = process_env);

// Body of "reveal_in_file_manager": opens the folder that holds `path` (the path itself
// when it is the root) with xdg-open, without waiting for it. The path is resolved to its
// real, absolute form first, so xdg-open is only ever handed an existing folder.
Status reveal_in_file_manager(const std::string& path);

// Body of "get_market_catalog": the 120 items of the quick catalog in stored order.
std::vector<MarketListItem> market_catalog_items();

}  // namespace corvanthe
