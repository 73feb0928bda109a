#pragma once
// The command row of the GitHub release check: "check_github_app_update".
namespace corvanthe {

class CommandTable;

void add_updater_rows(CommandTable& table);

}  // namespace corvanthe
