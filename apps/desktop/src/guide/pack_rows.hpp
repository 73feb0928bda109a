#pragma once
#include "commands/command_table.hpp"

namespace corvanthe {

// "list_leveling_packs", "activate_leveling_pack", "export_leveling_pack_json",
// "encode_leveling_pack_share_code", "import_leveling_pack_input",
// "delete_local_leveling_pack".
void add_leveling_pack_rows(CommandTable& table);

}  // namespace corvanthe
