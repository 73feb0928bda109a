#pragma once
// The command rows of the interface bundles: "get_app_version", "get_active_ota_ui",
// "check_ota_ui_update", "install_ota_ui_update" and "clear_ota_ui".
namespace corvanthe {

class CommandTable;

void add_ota_ui_rows(CommandTable& table);

}  // namespace corvanthe
