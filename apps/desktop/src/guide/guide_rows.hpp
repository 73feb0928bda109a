#pragma once
#include "commands/command_table.hpp"

namespace corvanthe {

// "get_leveling_guide_dataset".
void add_guide_rows(CommandTable& table);

}  // namespace corvanthe
