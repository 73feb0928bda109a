#include "discovery/discovery_rows.hpp"

#include "commands/command_table.hpp"
#include "discovery/game_running.hpp"

namespace corvanthe {

void add_discovery_rows(CommandTable& table) {
  table.add("is_wow_running", CommandMode::Sync, bind_command([](CallContext&) { return wow_process_running(); }));
}

}  // namespace corvanthe
