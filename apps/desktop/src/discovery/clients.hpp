#pragma once
// Finding the game installs on this machine: every product folder (`_retail_`,
// `_classic_era_`, ...) that holds, or can hold, an `Interface/AddOns` folder, in the usual
// Wine, Steam (Proton) and Bottles prefixes under the home directory, in the install paths
// the Battle.net launcher records, and in the folders the user added by hand. Each run
// starts from the file system; nothing is kept between runs.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/client.hpp"
#include "records/enums.hpp"

namespace corvanthe {

namespace fs = std::filesystem;

// Every client found under `home` (none searched when there is no home) and the custom
// paths, sorted by name and then path. Never fails: unreadable folders and files are
// skipped. Creates a missing `Interface/AddOns` inside each recognised install.
std::vector<WowClient> discover_clients(const std::vector<std::string>& custom_paths,
                                        const std::optional<fs::path>& home);
// ... with the user's home directory (`home_directory()`).
std::vector<WowClient> discover_clients(const std::vector<std::string>& custom_paths);

// HOME when set and not empty, else the password database's home when not empty.
std::optional<fs::path> home_directory();

// Whether `folder` is an install; builds its record and adds its canonical AddOns path to
// `seen`. Nothing when it is no install or that AddOns folder was already seen.
std::optional<WowClient> classify_install(const fs::path& folder, Flavor flavor, std::string_view folder_name,
                                          bool manual, std::set<fs::path>& seen);

// The flavour of a product folder's name (ASCII case ignored), or nothing.
std::optional<Flavor> flavor_from_folder(std::string_view name);

// Whether a game-version text of the add-on catalogues belongs to the flavour.
bool version_matches_flavor(Flavor flavor, std::string_view game_version);

// The install paths named in a launcher database (`product.db`), in order of appearance.
std::vector<std::string> launcher_install_paths(std::string_view bytes);

// The display name of an install (the naming rules of discovery).
std::string client_display_name(const fs::path& folder, Flavor flavor, std::string_view folder_name);

}  // namespace corvanthe
