#pragma once
// The command rows of the community pack directory.

namespace corvanthe {

class CommandTable;

// "search_community_packs", "fetch_community_pack", "publish_addon_pack_to_server",
// "pull_community_addon_pack", "delete_community_pack".
void add_community_rows(CommandTable& table);

}  // namespace corvanthe
