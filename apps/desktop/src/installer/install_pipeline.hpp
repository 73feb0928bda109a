#pragma once
// What "install_addon" is given and shares with its callers: the messages, the other sources
// of a file without a download address, the browser hooks, and the record helpers. The
// install itself asks the catalogue clients and lives above them (sources/install_pipeline.hpp).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "installer/addons_folder.hpp"
#include "records/addon.hpp"
#include "records/client.hpp"
#include "records/enums.hpp"
#include "store/state.hpp"

namespace corvanthe {

inline constexpr std::string_view kLocalNotUpdatable = "Local-only addons cannot be updated online.";
inline constexpr std::string_view kCurseForgeIdInvalid = "Could not look up that CurseForge addon.";
// Filled with the mod name and the flavour's display name.
inline constexpr std::string_view kNoCompatibleRelease = "{} does not have a compatible release for {} yet.";
// Filled with the mod name.
inline constexpr std::string_view kBrowserNotOpened = "Could not open your browser to download {}.";
inline constexpr std::string_view kBrowserManualInstall =
    "Opened {} in your browser to download. Once it finishes, add it via Tools \u2192 Install from .zip.";

// The other places a CurseForge file without a download address may be found. Each lookup
// left empty is a source that has nothing; every failure only moves on to the next source.
struct AlternativeSources {
  // The owner/name repository of a project's source address.
  std::function<std::optional<std::string>(std::string_view source_url)> github_repo_of_link;
  // The repository the built-in GitHub list gives for an add-on name and flavour.
  std::function<std::optional<std::string>(std::string_view addon_name, Flavor flavor)> curated_github_repo;
  // The archive address of the repository's latest release for the flavour.
  std::function<Result<std::string>(const std::string& repo, Flavor flavor)> github_release_archive;
  // The archive address of the WoWInterface add-on whose title names the same add-on and
  // that lists a game version of the flavour.
  std::function<Result<std::string>(std::string_view addon_name, Flavor flavor)> wowinterface_archive;
};

// The user's browser downloading the file from its page, watched in the Downloads folder.
struct BrowserDownload {
  // The Downloads folder; none when unknown. Default: the XDG user-dirs file.
  std::function<std::optional<std::filesystem::path>()> downloads_folder;
  // Opens the address in the default browser; false when that could not start.
  // Default: xdg-open, detached.
  std::function<bool(const std::string& url)> open_url;
  std::chrono::milliseconds interval{500};
  std::uint32_t polls = 180;
};

struct InstallOptions {
  AlternativeSources alternatives;
  BrowserDownload browser;
};

// "{display name}:{id}".
std::string default_progress_key(AddonProvider provider, std::string_view external_id);

// Removes and answers the first record of that provider and id (compared byte for byte).
std::optional<TrackedAddon> take_tracked_addon(std::vector<TrackedAddon>& list, AddonProvider provider,
                                               std::string_view external_id);

// Whether an installed version text names the latest release (a file or release name).
bool release_matches_version(std::string_view installed_version, std::string_view latest_name);

}  // namespace corvanthe
