#include "providers/curseforge/details.hpp"

#include <algorithm>
#include <set>

#include "common/format.hpp"
#include "providers/curseforge/api.hpp"
#include "providers/curseforge/search.hpp"
#include "records/list_ops.hpp"
#include "runtime/runtime.hpp"

namespace corvanthe::curseforge {

namespace {

Result<Response> get_through_keys(const CurseForgeClient& client, const std::string& path) {
  return send_with_curseforge_key(client, [&](const std::string& key) { return curseforge_get(client, path, key); });
}

// The HTML description; the summary whenever it cannot be had.
std::string description_of(const CurseForgeClient& client, const CfMod& mod) {
  auto reply = get_through_keys(client, format("/mods/{}/description", mod.id));
  if (reply && reply->ok()) {
    if (auto text = read_payload<std::string>(reply->body)) return std::move(*text);
  }
  return mod.summary;
}

}  // namespace

Result<AddonDetails> curseforge_details(const CurseForgeClient& client, const DetailsRequest& request) {
  auto id = parse_curseforge_id(request.external_id);
  if (!id) return fail(std::string(kDetailsBadId));
  auto fetched = fetch_curseforge_mod(client, *id);
  if (!fetched) return fail(std::move(fetched.error()));
  CfMod mod = std::move(*fetched);
  const Flavor flavor = request.client.flavor;
  const auto version_type = resolve_curseforge_version_type(client, flavor);
  std::string description = description_of(client, mod);
  const auto picked =
      pick_curseforge_file_index(mod.latest_files_indexes, version_type, flavor, request.settings.default_channel);

  std::vector<std::string> versions;
  for (const auto& index : mod.latest_files_indexes) versions.push_back(index.game_version);
  std::sort(versions.begin(), versions.end());

  auto files = curseforge_file_entries(mod.latest_files_indexes, version_type);
  if (files.empty()) {
    std::set<std::uint32_t> taken;
    for (const auto& index : mod.latest_files_indexes) {
      if (!taken.insert(index.file_id).second) continue;
      files.push_back({std::to_string(index.file_id), index.filename, index.game_version,
                       release_channel_of(index.release_type)});
    }
  }

  AddonDetails d;
  d.provider = AddonProvider::CurseForge;
  d.external_id = std::to_string(mod.id);
  d.name = std::move(mod.name);
  d.author = mod.authors.empty() ? "" : mod.authors.front().name;
  d.summary = std::move(mod.summary);
  d.description = std::move(description);
  d.download_count = saturating_count(mod.download_count);
  if (mod.logo) d.thumbnail_url = mod.logo->thumbnail_url;
  if (mod.links) {
    d.website_url = mod.links->website_url;
    d.source_url = mod.links->source_url;
  }
  if (mod.forbids_distribution() && picked) {
    d.manual_download_url = curseforge_download_page_url(client.endpoints.site, mod.slug, picked->file_id);
  }
  d.last_updated = std::move(mod.date_modified);
  for (auto& category : mod.categories) d.categories.push_back(std::move(category.name));
  d.game_versions = dedup_adjacent_texts(versions);
  d.screenshots = clean_curseforge_screenshots(std::move(mod.screenshots));
  d.allow_mod_distribution = !mod.forbids_distribution();
  if (picked) {
    d.latest_version = picked->filename;
    d.latest_file_id = std::to_string(picked->file_id);
  }
  d.files = std::move(files);
  return d;
}

Result<std::string> curseforge_changelog(const CurseForgeClient& client, const DetailsRequest& request,
                                         const std::optional<std::string>& file_id) {
  auto id = parse_curseforge_id(request.external_id);
  if (!id) return fail(std::string(kChangelogBadId));
  std::uint32_t file = 0;
  if (auto given = parse_optional_u32(file_id)) {
    file = *given;
  } else {
    auto mod = fetch_curseforge_mod(client, *id);
    if (!mod) return fail(std::move(mod.error()));
    const auto version_type = resolve_curseforge_version_type(client, request.client.flavor);
    auto picked = pick_curseforge_file_index(mod->latest_files_indexes, version_type, request.client.flavor,
                                             request.settings.default_channel);
    if (!picked) return fail(std::string(kNoReleaseNotes));
    file = picked->file_id;
  }
  auto reply = get_through_keys(client, format("/mods/{}/files/{}/changelog", *id, file));
  if (!reply) return fail(std::string(kChangelogUnreachable));
  if (!reply->ok()) return fail(std::string(kChangelogUnavailable));
  auto text = read_payload<std::string>(reply->body);
  if (!text) return fail(std::string(kChangelogUnreadable));
  return std::move(*text);
}

Result<AddonDetails> curseforge_addon_details(CallContext& call, const DetailsRequest& request) {
  return curseforge_details(curseforge_client(call), request);
}

Result<std::string> curseforge_addon_changelog(CallContext& call, const DetailsRequest& request,
                                               const std::optional<std::string>& file_id) {
  return curseforge_changelog(curseforge_client(call), request, file_id);
}

}  // namespace corvanthe::curseforge
