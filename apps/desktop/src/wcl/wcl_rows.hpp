#pragma once
#include "commands/command_table.hpp"

namespace corvanthe {

// "get_wcl_auth_status", "save_wcl_credentials", "discover_wtf_characters",
// "fetch_wcl_character_profile", "analyze_wcl_report"
void add_wcl_rows(CommandTable& table);

}  // namespace corvanthe
