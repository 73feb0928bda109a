#pragma once
// CurseForge's numbers as the records carry them: the project and file ids held as text
// (a tracked add-on's external id, a TOC's "X-Curse-Project-ID") and the game-version type id
// each flavour has when the service's own list is not at hand. The TOC reader, the scan, the
// installer and the CurseForge client all read them the same way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/enums.hpp"

namespace corvanthe::curseforge {

// Reads a CurseForge id: an optional leading "+" then decimal digits only, at most 4294967295.
std::optional<std::uint32_t> parse_curseforge_id(std::string_view text);
std::optional<std::uint32_t> parse_optional_u32(const std::optional<std::string>& text);

// The flavour's built-in game-version type id (retail's for a flavour CurseForge does not know).
std::uint32_t fallback_version_type(Flavor flavor);

}  // namespace corvanthe::curseforge
