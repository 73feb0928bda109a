#pragma once
// The tracked-add-on state file state.json: for each client's AddOns folder, the add-ons
// this program installed or matched there.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "records/enums.hpp"
#include "records/record.hpp"
#include "store/store.hpp"

namespace corvanthe {

struct TrackedAddon {
  AddonProvider provider = AddonProvider::Local;
  std::string external_id;
  std::string name;
  std::string author;
  std::string installed_version;
  std::optional<std::string> installed_file_id;
  std::vector<std::string> folders;
  std::optional<std::string> website_url;
  std::optional<std::string> thumbnail_url;
  ReleaseChannel release_channel = ReleaseChannel::Release;
  bool pinned = false;

  bool same_identity(AddonProvider p, std::string_view id) const { return provider == p && external_id == id; }

  static constexpr std::string_view record_name = "TrackedAddon";
  static constexpr auto record_fields() {
    using namespace json;
    using S = TrackedAddon;
    return std::make_tuple(
        required<&S::provider>("provider"), required<&S::external_id>("externalId"), required<&S::name>("name"),
        required<&S::author>("author"), required<&S::installed_version>("installedVersion"),
        optional<&S::installed_file_id>("installedFileId"), required<&S::folders>("folders"),
        optional<&S::website_url>("websiteUrl"), optional<&S::thumbnail_url>("thumbnailUrl"),
        required<&S::release_channel>("releaseChannel"), defaulted<&S::pinned>("pinned"));
  }
};

struct PersistedState {
  std::map<std::string, std::vector<TrackedAddon>> clients;

  static constexpr std::string_view record_name = "PersistedState";
  static constexpr auto record_fields() {
    using namespace json;
    return std::make_tuple(required<&PersistedState::clients>("clients"));
  }
};

// Trimmed, without leading "\\?\" prefixes and without trailing separators.
std::string normalize_install_key(std::string_view path);

// The file's content, or an empty state when it is missing or does not read.
PersistedState load_state(const Store& store);
// Replaces the whole state under the edit lock (an unreadable file is kept aside first,
// as by every edit). The edits below are the program's writers; this one is for tools
// and tests that set a state up.
Status replace_state(const Store& store, const PersistedState& state);

std::vector<TrackedAddon> tracked_addons_for(const Store& store, std::string_view addons_path);

// Folder names (ASCII lower case) of every tracked add-on of the install but the one
// identified; with no id given, of every tracked add-on.
std::set<std::string> folders_owned_by_others(const Store& store, std::string_view addons_path,
                                              AddonProvider provider, const std::optional<std::string>& external_id);

Status upsert_tracked_addon(const Store& store, std::string_view addons_path, TrackedAddon record);
// Adds the record only when the install has no record of that provider and id, decided
// under the write lock, so a record written meanwhile (a pin, say) is never replaced.
// Answers whether it was added.
Result<bool> add_tracked_addon_if_absent(const Store& store, std::string_view addons_path, TrackedAddon record);
Result<std::optional<TrackedAddon>> remove_tracked_addon(const Store& store, std::string_view addons_path,
                                                         AddonProvider provider, std::string_view external_id);
Result<bool> set_tracked_addon_pinned(const Store& store, std::string_view addons_path, AddonProvider provider,
                                      std::string_view external_id, bool pinned);

// Under the write lock, changes the client's record of this identity with `edit` and saves;
// fails with "Addon is not tracked yet" when there is none.
Status edit_tracked_addon(const Store& store, std::string_view addons_path, AddonProvider provider,
                          std::string_view external_id, const std::function<void(TrackedAddon&)>& edit);

// The folder names of a record, each lower-cased in ASCII.
std::set<std::string> lowercase_folder_set(const TrackedAddon& record);

}  // namespace corvanthe
