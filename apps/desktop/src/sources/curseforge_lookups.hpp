#pragma once
// CurseForge's lookups for the installed-add-on scan: fingerprint matches, mods by id, the
// version type, the file choice and the manual download page, all with the key order of
// `send_with_curseforge_key`.
#include "addons/remote_check.hpp"
#include "providers/curseforge/keys.hpp"

namespace corvanthe::curseforge {

// Fills the CurseForge entries of `sources`; the client is shared by every lookup of one scan.
void add_curseforge_lookups(RemoteSources& sources, CurseForgeClient client);

}  // namespace corvanthe::curseforge
