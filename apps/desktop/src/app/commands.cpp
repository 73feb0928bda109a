#include "app/commands.hpp"

#include <utility>

#include "account/account_rows.hpp"
#include "addons/addons_rows.hpp"
#include "app/deeplink.hpp"
#include "backup/backup_rows.hpp"
#include "codex/codex_server.hpp"
#include "codex/sync.hpp"
#include "combat_logs/log_commands.hpp"
#include "guide/guide_rows.hpp"
#include "community/community_rows.hpp"
#include "companion/companion_rows.hpp"
#include "desktop/desktop_rows.hpp"
#include "discovery/discovery_rows.hpp"
#include "installer/installer_rows.hpp"
#include "market/market_rows.hpp"
#include "ota_ui/ota_ui_rows.hpp"
#include "search/search_rows.hpp"
#include "sources/details.hpp"
#include "sources/install_pipeline.hpp"
#include "sources/remote_sources.hpp"
#include "sources/search_sources.hpp"
#include "store/store_rows.hpp"
#include "updater/updater_rows.hpp"
#include "wcl/wcl_rows.hpp"

namespace corvanthe {

void register_commands(CommandTable& table, AuthCompletion complete_sign_in) {
  // "get_app_version", "get_active_ota_ui", "check_ota_ui_update", "install_ota_ui_update",
  // "clear_ota_ui"
  add_ota_ui_rows(table);
  // "check_github_app_update"
  add_updater_rows(table);
  // "parse_deeplink_url", "handle_auth_deeplink_url"
  add_deeplink_rows(table, std::move(complete_sign_in));
  // "launch_uninstaller", "reveal_in_file_manager"
  add_desktop_rows(table);
  // "get_market_catalog" (the market's other rows join it)
  add_market_rows(table);
  // "get_config", "save_config", "get_api_key_status"
  add_store_rows(table);
  // "discover_wow_clients", "add_custom_wow_path", "remove_custom_wow_path",
  // "launch_wow_client", "is_wow_running"
  add_discovery_rows(table);
  // "scan_installed_addons", "scan_addon_health", "clean_addon_folders", "uninstall_addon",
  // "toggle_pin_addon", "encode_addon_pack", "parse_addon_pack", "export_addon_list"
  add_addons_rows(table, make_remote_sources);
  // "search_addons"
  add_search_rows(table, default_search_sources());
  // "get_addon_details", "get_addon_changelog"
  add_details_rows(table);
  // "get_corvanthe_auth_status", "start_bnet_oauth_login", "poll_bnet_oauth_login",
  // "cancel_bnet_oauth_login", "logout_corvanthe_account", "get_authenticated_web_url",
  // "server_api_request"
  add_account_rows(table);
  // "search_community_packs", "fetch_community_pack", "publish_addon_pack_to_server",
  // "pull_community_addon_pack", "delete_community_pack"
  add_community_rows(table);
  // "install_addon"
  add_install_rows(table);
  // "install_local_zip", "rollback_addon"
  add_installer_rows(table);
  // "create_wtf_backup", "get_machine_info", "list_wtf_backups", "restore_wtf_backup",
  // "delete_wtf_backup", "scan_saved_variables", "reset_saved_variable", "list_cloud_wtf_backups",
  // "upload_wtf_backup_to_cloud", "restore_cloud_wtf_backup", "delete_cloud_wtf_backup"
  add_backup_rows(table);
  // "get_leveling_guide_dataset"
  add_guide_rows(table);
  // "read_tradeskill_cooldowns", "install_companion_addon" (after the guide's rows)
  add_companion_rows(table);
  // "sync_codex_from_client" (after the companion's rows)
  add_codex_rows(table);
  // "codex_fetch_json", "codex_post_comment", "codex_delete_comment"
  add_codex_server_rows(table);
  // "inspect_local_combat_logs", "enable_client_advanced_logging", "preview_local_combat_log",
  // "query_local_combat_log_events", "archive_local_combat_log", "delete_local_combat_log_file",
  // "upload_local_combat_log"
  add_combat_log_rows(table);
  // "get_wcl_auth_status", "save_wcl_credentials", "discover_wtf_characters",
  // "fetch_wcl_character_profile", "analyze_wcl_report", "get_wcl_site_bases"
  add_wcl_rows(table);
  // Add-on inventory, sources and installation, account and packs, WTF backups, guide,
  // companion, Codex, combat logs and Warcraft Logs add their rows here, in the order of
  // app/command_list.hpp.
}

CommandTable make_command_table(CommandTable::Spawner spawn, AuthCompletion complete_sign_in) {
  CommandTable table(std::move(spawn));
  register_commands(table, std::move(complete_sign_in));
  return table;
}

}  // namespace corvanthe
