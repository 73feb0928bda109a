#pragma once
#include "commands/command_table.hpp"

namespace corvanthe {

// "create_wtf_backup", "get_machine_info", "list_wtf_backups", "restore_wtf_backup",
// "delete_wtf_backup", "scan_saved_variables", "reset_saved_variable".
void add_backup_rows(CommandTable& table);

}  // namespace corvanthe
