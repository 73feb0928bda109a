#pragma once
// The enumerations shared by the settings, the tracked state and the add-on records.
#include <array>
#include <cstddef>
#include <string_view>

namespace corvanthe {

// The game edition; the order indexes the per-edition tables.
enum class Flavor { Retail, Classic, ClassicEra, ClassicAnniversary, Forever, RetailPtr, RetailBeta, ClassicPtr, Unknown };
constexpr std::array<std::string_view, 9> enum_texts(Flavor) {
  return {"retail", "classic", "classic_era", "classic_anniversary", "forever",
          "retail_ptr", "retail_beta", "classic_ptr", "unknown"};
}

// The edition's name as the catalogues' screens and messages show it.
constexpr std::string_view flavor_display_name(Flavor flavor) {
  constexpr std::array<std::string_view, 9> names = {
      "Retail",     "Classic: Mists of Pandaria", "Classic Era", "Classic: Burning Crusade", "WoW Forever",
      "Retail PTR", "Retail Beta",                "Classic PTR", "World of Warcraft"};
  return names[static_cast<std::size_t>(flavor)];
}

// Where an add-on comes from.
enum class AddonProvider { CurseForge, WowInterface, TukUi, GitHub, Local };
constexpr std::array<std::string_view, 5> enum_texts(AddonProvider) {
  return {"curse_forge", "wow_interface", "tuk_ui", "git_hub", "local"};
}
// The name the user reads (progress keys, snapshot file names).
constexpr std::string_view provider_display_name(AddonProvider provider) {
  constexpr std::array<std::string_view, 5> names = {"CurseForge", "WowInterface", "TukUi", "GitHub", "Local"};
  return names[static_cast<std::size_t>(provider)];
}

// The stability of a download, in order of growing instability.
enum class ReleaseChannel { Release, Beta, Alpha };
constexpr std::array<std::string_view, 3> enum_texts(ReleaseChannel) { return {"release", "beta", "alpha"}; }

// An installed add-on against its source. Only written.
enum class AddonUpdateStatus { UpToDate, UpdateAvailable, Pinned, ManualDownloadRequired, Unknown };
constexpr std::array<std::string_view, 5> enum_texts(AddonUpdateStatus) {
  return {"up_to_date", "update_available", "pinned", "manual_download_required", "unknown"};
}

}  // namespace corvanthe
