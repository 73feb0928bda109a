#include "sources/remote_sources.hpp"

#include "installer/install_pipeline.hpp"
#include "providers/open_sources/open_sources.hpp"
#include "sources/curseforge_lookups.hpp"

namespace corvanthe {

RemoteSources make_remote_sources(CallContext& call) {
  RemoteSources sources;
  // Each catalogue client adds its lookups here: CurseForge (fingerprints, mods, version
  // type, file choice, download page), then WoWInterface, Tukui and GitHub with the
  // curated GitHub list.
  curseforge::add_curseforge_lookups(sources, curseforge::curseforge_client(call));
  add_open_source_lookups(sources, call);
  sources.release_matches_version = [](std::string_view installed, std::string_view latest) {
    return release_matches_version(installed, latest);
  };
  return sources;
}

}  // namespace corvanthe
