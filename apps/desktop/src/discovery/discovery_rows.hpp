#pragma once
// The command rows of the game clients.

namespace corvanthe {

class CommandTable;

// "is_wow_running".
void add_discovery_rows(CommandTable& table);

}  // namespace corvanthe
