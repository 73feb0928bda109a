/*
 * Fills the CurseForge entries of a `RemoteSources` with closures, so that the scan can ask
 * CurseForge without knowing its client or reply types. The fingerprint and mod lookups build a
 * request for a given key, check the reply and convert it into the scan's own records. The file
 * choice converts the scan's records to the provider's type, lets the provider pick, and converts
 * the pick back.
 */
#include "sources/curseforge_lookups.hpp"

#include <memory>
#include <utility>

#include "providers/curseforge/api.hpp"
#include "providers/curseforge/search.hpp"

namespace corvanthe::curseforge {

namespace {

// A reply of any status but 2xx, or a body that does not read, fails the lookup.
template <class T>
Result<T> read_success(Result<Response> outcome) {
  // The three ways to fail are told apart in order: no reply at all, a reply with a bad status,
  // and a body that cannot be parsed. The body of a bad status is not parsed as `T`.
  if (!outcome) return fail(std::move(outcome.error()));
  if (!outcome->ok()) return fail(describe_status(*outcome));
  return read_payload<T>(outcome->body);
}

// The fields are filled by position, here and in `from_scan_index`. A field added to the types
// must go into both functions, or it is lost on the way through the file choice.
CurseForgeFileIndex to_scan_index(const CfFileIndex& index) {
  return {index.game_version, index.file_id, index.filename, index.release_type, index.game_version_type_id};
}

CfFileIndex from_scan_index(const CurseForgeFileIndex& index) {
  return {index.game_version, index.file_id, index.filename, index.release_type, index.game_version_type_id};
}

// Takes the mod by value so that its strings can be moved out. Without links or a logo, the
// matching address keeps its default.
CurseForgeProject to_project(CfMod mod) {
  CurseForgeProject project;
  project.id = mod.id;
  project.name = std::move(mod.name);
  project.slug = std::move(mod.slug);
  project.summary = std::move(mod.summary);
  project.allow_mod_distribution = mod.allow_mod_distribution;
  if (mod.links) project.website_url = mod.links->website_url;
  if (mod.logo) project.thumbnail_url = mod.logo->thumbnail_url;
  for (auto& author : mod.authors) project.author_names.push_back(std::move(author.name));
  for (const auto& index : mod.latest_files_indexes) project.latest_files_indexes.push_back(to_scan_index(index));
  return project;
}

}  // namespace

void add_curseforge_lookups(RemoteSources& sources, CurseForgeClient client) {
  // The closures run after this function has returned; the shared pointer keeps the one client
  // alive as long as any closure holding it exists.
  auto shared = std::make_shared<const CurseForgeClient>(std::move(client));

  sources.curseforge_fingerprints =
      [shared](const std::vector<std::uint32_t>& fingerprints) -> Result<std::vector<CurseForgeMatch>> {
    // The request is built inside the callback because it depends on the key that
    // `send_with_curseforge_key` passes in.
    auto result = read_success<CfFingerprintResult>(send_with_curseforge_key(*shared, [&](const std::string& key) {
      return build_curseforge_fingerprint_request(*shared, fingerprints, key);
    }));
    if (!result) return fail(std::move(result.error()));
    std::vector<CurseForgeMatch> matches;
    for (auto& match : result->exact_matches) {
      // The module fingerprints start empty and are filled below, one per module of the matched
      // file. No exact match gives an empty list, not an error.
      CurseForgeMatch out{match.id, match.file.id, std::move(match.file.display_name), {}};
      for (const auto& module : match.file.modules) out.module_fingerprints.push_back(module.fingerprint);
      matches.push_back(std::move(out));
    }
    return matches;
  };

  sources.curseforge_mods =
      [shared](const std::vector<std::uint32_t>& ids) -> Result<std::vector<CurseForgeProject>> {
    auto mods = read_success<std::vector<CfMod>>(send_with_curseforge_key(
        *shared, [&](const std::string& key) { return build_curseforge_mods_request(*shared, ids, key); }));
    if (!mods) return fail(std::move(mods.error()));
    std::vector<CurseForgeProject> projects;
    for (auto& mod : *mods) projects.push_back(to_project(std::move(mod)));
    return projects;
  };

  sources.curseforge_version_type = [shared](Flavor flavor) {
    return resolve_curseforge_version_type(*shared, flavor);
  };

  sources.pick_curseforge_file = [](const std::vector<CurseForgeFileIndex>& indexes, std::uint32_t version_type,
                                    Flavor flavor, ReleaseChannel channel) -> std::optional<CurseForgeFileIndex> {
    std::vector<CfFileIndex> own;
    own.reserve(indexes.size());
    for (const auto& index : indexes) own.push_back(from_scan_index(index));
    auto picked = pick_curseforge_file_index(own, version_type, flavor, channel);
    if (!picked) return std::nullopt;
    return to_scan_index(*picked);
  };

  // Copies just the site address, so this closure works without holding the client.
  sources.curseforge_download_page_url = [site = shared->endpoints.site](std::string_view slug,
                                                                         std::uint32_t file_id) {
    return curseforge_download_page_url(site, slug, file_id);
  };
}

}  // namespace corvanthe::curseforge
