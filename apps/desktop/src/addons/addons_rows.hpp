#pragma once
// The command rows of the add-on inventory.
#include <functional>

#include "addons/remote_check.hpp"
#include "commands/command_table.hpp"

namespace corvanthe {

// "scan_installed_addons", "scan_addon_health", "clean_addon_folders", "uninstall_addon",
// "toggle_pin_addon", "encode_addon_pack", "parse_addon_pack", "export_addon_list".
// `remote` gives the catalogue lookups of a call's update check.
using RemoteSourcesOf = std::function<RemoteSources(CallContext& call)>;
void add_addons_rows(CommandTable& table, RemoteSourcesOf remote);

}  // namespace corvanthe
