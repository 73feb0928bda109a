#pragma once
// The settings file config.json: one AppConfig, read whole from disk on every use.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/origin.hpp"
#include "common/result.hpp"
#include "records/account.hpp"
#include "records/addon.hpp"
#include "records/enums.hpp"
#include "records/market.hpp"
#include "records/record.hpp"
#include "records/wcl.hpp"
#include "store/store.hpp"

namespace corvanthe {


struct AppConfig {
  std::optional<std::string> curseforge_api_key;
  std::vector<std::string> custom_paths;
  std::optional<std::string> selected_client_id;
  ReleaseChannel default_channel = ReleaseChannel::Release;
  bool close_to_tray = true;
  AddonProvider preferred_provider = AddonProvider::CurseForge;
  bool auto_backup_wtf = false;
  bool cloud_sync_wtf_backups = true;
  std::uint32_t background_check_minutes = 0;
  bool auto_update_in_background = false;
  std::vector<std::string> client_order;
  std::optional<std::string> favorite_client_id;
  std::vector<CustomAddonPack> custom_packs;
  std::vector<CustomMarketList> custom_market_lists;
  std::vector<std::uint32_t> hidden_staple_ids;
  std::vector<MarketListItem> extra_staple_items;
  std::optional<std::string> market_server_url = std::string(kDefaultServerOrigin);
  std::string market_region = "us";
  std::string market_ruleset = "default";
  std::map<std::string, std::string> market_selected_realms;
  std::optional<std::string> wcl_client_id;
  std::optional<std::string> wcl_client_secret;
  std::vector<WclLinkedCharacter> wcl_linked_characters;
  std::vector<WclSavedReport> wcl_recent_reports;
  std::optional<CorvantheAuthSession> auth_session;

  static constexpr std::string_view record_name = "AppConfig";
  static constexpr auto record_fields() {
    using namespace json;
    using S = AppConfig;
    return std::make_tuple(
        optional<&S::curseforge_api_key>("curseforgeApiKey"), required<&S::custom_paths>("customPaths"),
        optional<&S::selected_client_id>("selectedClientId"), required<&S::default_channel>("defaultChannel"),
        defaulted<&S::close_to_tray>("closeToTray"), defaulted<&S::preferred_provider>("preferredProvider"),
        defaulted<&S::auto_backup_wtf>("autoBackupWtf"), defaulted<&S::cloud_sync_wtf_backups>("cloudSyncWtfBackups"),
        defaulted<&S::background_check_minutes>("backgroundCheckMinutes"),
        defaulted<&S::auto_update_in_background>("autoUpdateInBackground"),
        defaulted<&S::client_order>("clientOrder"), defaulted<&S::favorite_client_id>("favoriteClientId"),
        defaulted<&S::custom_packs>("customPacks"), defaulted<&S::custom_market_lists>("customMarketLists"),
        defaulted<&S::hidden_staple_ids>("hiddenStapleIds"), defaulted<&S::extra_staple_items>("extraStapleItems"),
        defaulted<&S::market_server_url>("marketServerUrl"), defaulted<&S::market_region>("marketRegion"),
        defaulted<&S::market_ruleset>("marketRuleset"),
        defaulted<&S::market_selected_realms>("marketSelectedRealms"),
        defaulted<&S::wcl_client_id>("wclClientId"), defaulted<&S::wcl_client_secret>("wclClientSecret"),
        defaulted<&S::wcl_linked_characters>("wclLinkedCharacters"),
        defaulted<&S::wcl_recent_reports>("wclRecentReports"),
        defaulted<&S::auth_session, Omit::IfNone>("authSession"));
  }
};

AppConfig default_app_config();

// The settings as the file holds them, or the defaults when they cannot be read; a stored
// `marketServerUrl` that `check_web_service_address` refuses reads as the built-in address.
// Never fails, never writes.
AppConfig load_config(const Store& store);

// Replaces the file's content with the whole record (atomically, owner-only); a record whose
// `marketServerUrl` is no usable web-service address is refused, and nothing is written. A file
// that exists but does not read is kept aside first. Takes the settings lock, so it
// never overlaps another write. Callers that read, change and write the settings go
// through `update_config` instead.
Status write_config(const Store& store, const AppConfig& config);

// One read-modify-write of config.json under the process-wide settings lock. `change`
// may refuse with a message, and then nothing is written; it must not write the
// settings itself (the lock is held).
Status update_config(const Store& store, const std::function<Status(AppConfig&)>& change);

// The settings file's text for a record: pretty, keys in declared order.
std::string config_text(const AppConfig& config);

// Bodies of "get_config" and "save_config". "get_config" leaves `authSession` out.
Json get_config(const Store& store);

// The web service's base address, from the settings as they are on disk now.
std::string server_base_url(const Store& store);
// Writes the interface's whole copy of the settings, keeping the session that the file
// holds: the interface never edits the session.
Status save_config(const Store& store, AppConfig config);

}  // namespace corvanthe
