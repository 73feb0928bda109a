#pragma once
// The command rows of the settings.

namespace corvanthe {

class CommandTable;

// "get_config", "save_config", "get_api_key_status".
void add_store_rows(CommandTable& table);

}  // namespace corvanthe
