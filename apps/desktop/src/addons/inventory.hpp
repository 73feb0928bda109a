#pragma once
// What the installed view does to the add-ons of one client: pin and uninstall, the
// folder doctor, and add-on lists as share codes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "installer/addons_folder.hpp"
#include "records/addon.hpp"
#include "records/client.hpp"
#include "store/store.hpp"

namespace corvanthe {

// Sets or clears the pin of a tracked add-on; answers the new value.
Result<bool> toggle_addon_pin(const Store& store, const WowClient& client, AddonProvider provider,
                              std::string_view external_id, bool pinned);

// Forgets the add-on's tracked record, then deletes the given folders and the record's own
// folders, sparing every folder another tracked add-on claims.
Status uninstall_tracked_addon(const Store& store, const AddonsFolder& addons, AddonProvider provider,
                               const std::optional<std::string>& external_id, const std::vector<std::string>& folders);

inline constexpr std::string_view kEmptyFolderReason = "Empty directory left behind in Interface/AddOns";
inline constexpr std::string_view kMissingTocReason = "Untracked folder with no .toc file (WoW cannot load it)";

// Folders of the client's AddOns folder that the game cannot use, sorted by lower-cased name.
Result<std::vector<AddonIssue>> scan_addon_health(const Store& store, const WowClient& client);

// Removes the named folders of the client's AddOns folder that pass the name rules; answers
// the names removed, in the given order.
Result<std::vector<std::string>> clean_addon_folders(const AddonsFolder& addons, const std::vector<std::string>& folders);

inline constexpr std::string_view kShareCodePrefix = "CV1:";

Result<std::string> encode_addon_pack(const ExportedAddonPack& pack);
Result<ExportedAddonPack> parse_addon_pack(std::string_view payload);
Result<std::string> export_addon_list(const Store& store, const WowClient& client);


}  // namespace corvanthe
