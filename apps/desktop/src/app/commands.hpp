#pragma once
// The command table as the program builds it: every module's rows, added in the order of the
// command surface (app/command_list.hpp).
#include "account/bnet_login.hpp"
#include "app/deeplink.hpp"
#include "commands/command_table.hpp"

namespace corvanthe {

// Adds every command whose body exists to the table. "handle_auth_deeplink_url" completes
// sign-ins through `complete_sign_in`.
void register_commands(CommandTable& table, AuthCompletion complete_sign_in = complete_app_sign_in);

// A table with every row, spawning asynchronous commands through `spawn`.
CommandTable make_command_table(CommandTable::Spawner spawn, AuthCompletion complete_sign_in = complete_app_sign_in);

}  // namespace corvanthe
