#pragma once
// The command rows of the companion: "read_tradeskill_cooldowns" and
// "install_companion_addon".
namespace corvanthe {

class CommandTable;

void add_companion_rows(CommandTable& table);

}  // namespace corvanthe
