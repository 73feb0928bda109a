#pragma once
#include "commands/command_table.hpp"

namespace corvanthe {

// "get_guide_state", the progress and character commands and the level catch-up.
void add_guide_state_rows(CommandTable& table);

}  // namespace corvanthe
