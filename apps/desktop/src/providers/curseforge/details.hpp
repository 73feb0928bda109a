#pragma once
// CurseForge's side of the detail view: the mod, its HTML description and a file's notes.
#include <optional>
#include <string>

#include "providers/curseforge/keys.hpp"
#include "providers/details.hpp"

namespace corvanthe::curseforge {

inline constexpr std::string_view kDetailsBadId = "Could not look up that CurseForge addon.";
inline constexpr std::string_view kChangelogBadId = "Could not load release notes for that addon.";
inline constexpr std::string_view kNoReleaseNotes = "No release notes found for this WoW version.";
inline constexpr std::string_view kChangelogUnreachable = "Could not load changelog from CurseForge.";
inline constexpr std::string_view kChangelogUnavailable = "Changelog is currently unavailable on CurseForge.";
inline constexpr std::string_view kChangelogUnreadable = "Could not read changelog from CurseForge.";

Result<AddonDetails> curseforge_details(const CurseForgeClient& client, const DetailsRequest& request);
Result<std::string> curseforge_changelog(const CurseForgeClient& client, const DetailsRequest& request,
                                         const std::optional<std::string>& file_id);

// The entries of the details dispatch: the client built from the application state.
Result<AddonDetails> curseforge_addon_details(CallContext& call, const DetailsRequest& request);
Result<std::string> curseforge_addon_changelog(CallContext& call, const DetailsRequest& request,
                                               const std::optional<std::string>& file_id);

}  // namespace corvanthe::curseforge
