#include "addons/inventory.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "common/base64.hpp"
#include "common/files.hpp"
#include "common/unicode.hpp"
#include "common/utf8.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "installer/addon_folders.hpp"
#include "store/state.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

namespace {

// The game's own folders: "blizzard_" and more, after full lower-casing.
bool is_game_folder(std::string_view name) {
  const std::string lower = unicode_lower(name);
  return lower.size() >= 9 && lower.starts_with("blizzard_");
}

bool has_toc_extension(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext.size() == 4 && iequals_ascii(std::string_view(ext).substr(1), "toc");
}

}  // namespace

Result<bool> toggle_addon_pin(const Store& store, const WowClient& client, AddonProvider provider,
                              std::string_view external_id, bool pinned) {
  return set_tracked_addon_pinned(store, client.addons_path, provider, external_id, pinned);
}

Status uninstall_tracked_addon(const Store& store, const AddonsFolder& addons, AddonProvider provider,
                               const std::optional<std::string>& external_id, const std::vector<std::string>& folders) {
  const std::set<std::string> protected_folders = folders_owned_by_others(store, addons.key(), provider, external_id);
  std::vector<std::string> deletion = folders;
  if (external_id) {
    auto removed = remove_tracked_addon(store, addons.key(), provider, *external_id);
    if (removed && *removed) {
      for (const auto& folder : (*removed)->folders) {
        if (std::find(deletion.begin(), deletion.end(), folder) == deletion.end()) deletion.push_back(folder);
      }
    }
  }
  std::erase_if(deletion, [&](const std::string& name) { return protected_folders.contains(ascii_lower(name)); });
  return delete_addon_folders(addons.path().string(), deletion);
}

Result<std::vector<AddonIssue>> scan_addon_health(const Store& store, const WowClient& client) {
  const fs::path addons{client.addons_path};
  std::error_code error;
  (void)fs::status(addons, error);
  if (error) return std::vector<AddonIssue>{};

  std::set<std::string> tracked;
  for (const auto& record : tracked_addons_for(store, client.addons_path)) tracked.merge(lowercase_folder_set(record));

  fs::directory_iterator it(addons, error);
  if (error) return fail(format("Failed to read AddOns directory: {}", error.message()));

  std::vector<AddonIssue> issues;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    std::error_code kind_error;
    if (!fs::is_directory(it->path(), kind_error)) continue;
    const std::string raw_name = it->path().filename().string();
    if (raw_name.starts_with('.') || is_game_folder(raw_name)) continue;
    const std::string name = lossy_utf8(raw_name);

    bool any_entry = false;
    bool has_toc = false;
    std::error_code list_error;
    fs::directory_iterator inner(it->path(), list_error);
    if (!list_error) {
      for (const fs::directory_iterator inner_end; inner != inner_end; inner.increment(list_error)) {
        if (list_error) break;
        any_entry = true;
        if (has_toc_extension(inner->path().filename())) {
          has_toc = true;
          break;
        }
      }
    }
    if (!any_entry) {
      issues.push_back({name, "empty_folder", std::string(kEmptyFolderReason)});
    } else if (!has_toc && !tracked.contains(ascii_lower(raw_name))) {
      issues.push_back({name, "missing_toc", std::string(kMissingTocReason)});
    }
  }
  stable_sort_by_key(issues, [](const AddonIssue& issue) { return unicode_lower(issue.folder_name); });
  return issues;
}

Result<std::vector<std::string>> clean_addon_folders(const AddonsFolder& folder, const std::vector<std::string>& folders) {
  // Normalised: a trailing "/" in the client's text makes no difference.
  const fs::path& addons = folder.path();
  std::vector<std::string> removed;
  std::optional<std::string> failure;
  bool touched = false;
  for (const auto& name : folders) {
    // Plain visible names only: never ".", a hidden folder, or a path that leaves AddOns.
    if (!is_safe_folder_name(name) || is_game_folder(name)) continue;
    const fs::path target = addons / name;
    if (target.parent_path() != addons) continue;
    std::error_code error;
    if (!fs::is_directory(target, error)) continue;
    // remove_all unlinks a symbolic link itself and never descends into its target.
    touched = true;
    fs::remove_all(target, error);
    if (error) {
      failure = format("Failed to remove '{}': {}", name, error.message());
      break;
    }
    removed.push_back(name);
  }
  // Flushed once, after the last removal, as the uninstall does.
  if (touched) (void)files::sync_folder(addons);
  if (failure) return fail(std::move(*failure));
  return removed;
}


Result<std::string> encode_addon_pack(const ExportedAddonPack& pack) {
  try {
    return format("{}{}", kShareCodePrefix, base64_encode(json::to_compact(pack)));
  } catch (...) {
    return fail("Could not create a share code for this addon list.");
  }
}

Result<ExportedAddonPack> parse_addon_pack(std::string_view payload) {
  const std::string_view text = trim(payload);
  if (text.starts_with(kShareCodePrefix)) {
    auto decoded = base64_decode_strict(trim(text.substr(kShareCodePrefix.size())));
    if (!decoded) return fail("That share code looks incomplete or damaged. Try copying it again.");
    auto pack = json::from_text<ExportedAddonPack>(*decoded);
    if (!pack) return fail("That share code could not be read. Make sure you copied the full code.");
    return std::move(*pack);
  }
  auto pack = json::from_text<ExportedAddonPack>(text);
  if (!pack) return fail("Could not read that share code. Paste a valid Corvanthe share code and try again.");
  return std::move(*pack);
}

Result<std::string> export_addon_list(const Store& store, const WowClient& client) {
  ExportedAddonPack pack;
  pack.version = 1;
  pack.flavor = client.flavor;
  pack.name = format("{} Setup", client.name);
  for (const auto& record : tracked_addons_for(store, client.addons_path)) {
    if (record.provider == AddonProvider::Local) continue;
    pack.addons.push_back({record.provider, record.external_id, record.name});
  }
  return encode_addon_pack(pack);
}

}  // namespace corvanthe
