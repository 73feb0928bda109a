/*
 * Turns a typed query or a pasted link into a page of CurseForge results. search_curseforge tries
 * its ways in order: a link is looked up by its slug, plain text in the default sorting goes to
 * the mirror, and the rest goes to the API. API records pass through map_mods, which drops those
 * with no file for the client; mirror records have a mapping of their own. Both the file choice
 * and the order of the game versions rest on index_matches_client, so a change there moves both.
 */
#include "providers/curseforge/search.hpp"

#include <cmath>
#include <future>
#include <limits>
#include <set>

#include "addon_client/mirror.hpp"
#include "runtime/runtime.hpp"
#include "common/format.hpp"
#include "common/origin.hpp"
#include "common/text.hpp"
#include "discovery/clients.hpp"
#include "providers/curseforge/api.hpp"
#include "records/list_ops.hpp"

namespace corvanthe::curseforge {

namespace {

constexpr std::size_t kCategoryLimit = 3;
constexpr std::size_t kGameVersionLimit = 4;

std::string first_author(const std::vector<CfAuthor>& authors) { return authors.empty() ? "" : authors.front().name; }

// The slug lookup: exactly these three pairs, nothing else.
QueryPairs slug_pairs(const std::string& slug) { return {{"gameId", "1"}, {"classId", "1"}, {"slug", slug}}; }

std::vector<AddonSearchResult> map_mods(std::vector<CfMod> mods, std::uint32_t version_type, const CurseForgeSearch& s,
                                        const InstalledRefs& installed, std::string_view site) {
  std::vector<AddonSearchResult> results;
  for (auto& mod : mods) {
    if (auto result = curseforge_mod_to_search_result(std::move(mod), version_type, s.flavor, s.channel, installed, site)) {
      results.push_back(std::move(*result));
    }
  }
  return results;
}

}  // namespace

// NaN fails every comparison, so it needs its own test. The upper bound is 2^64, one above the
// largest count, because the largest count has no exact double and converting a value out of range
// is undefined. Fractions are cut: 1234.7 gives 1234.
std::uint64_t saturating_count(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

bool index_matches_client(const CfFileIndex& index, std::uint32_t version_type_id, Flavor flavor) {
  // The type is optional, so it is tested before it is read; an index without one can still match
  // by its version text.
  if (index.game_version_type_id && *index.game_version_type_id == version_type_id) return true;
  return flavor != Flavor::Unknown && version_matches_flavor(flavor, index.game_version);
}

// One pass in list order: an admitted match returns at once, and the first match outside the
// channel is remembered, so a client with nothing but alpha files still gets one.
std::optional<CfFileIndex> pick_curseforge_file_index(const std::vector<CfFileIndex>& indexes,
                                                      std::uint32_t version_type_id, Flavor flavor,
                                                      ReleaseChannel channel) {
  // The highest release type the channel lets through: a channel numbered 1 admits types 1 and 2,
  // and a type 3 file can then be just the fallback. This needs the channels to be numbered from
  // most to least stable.
  const std::uint32_t admitted = static_cast<std::uint32_t>(channel) + 1;
  const CfFileIndex* fallback = nullptr;
  for (const auto& index : indexes) {
    if (!index_matches_client(index, version_type_id, flavor)) continue;
    if (index.release_type <= admitted) return index;
    if (!fallback) fallback = &index;
  }
  if (fallback) return *fallback;
  return std::nullopt;
}

std::string curseforge_download_page_url(std::string_view site, std::string_view slug, std::uint32_t file_id) {
  std::string base(site);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return format("{}/wow/addons/{}/download/{}", base, slug, file_id);
}

std::optional<AddonSearchResult> curseforge_mod_to_search_result(CfMod mod, std::uint32_t version_type_id,
                                                                 Flavor flavor, ReleaseChannel channel,
                                                                 const InstalledRefs& installed,
                                                                 std::string_view site) {
  auto picked = pick_curseforge_file_index(mod.latest_files_indexes, version_type_id, flavor, channel);
  if (!picked) return std::nullopt;
  AddonSearchResult r;
  r.provider = AddonProvider::CurseForge;
  r.external_id = std::to_string(mod.id);
  r.name = std::move(mod.name);
  r.author = first_author(mod.authors);
  r.summary = std::move(mod.summary);
  r.download_count = saturating_count(mod.download_count);
  if (mod.logo) r.thumbnail_url = mod.logo->thumbnail_url;
  if (mod.links) {
    r.website_url = mod.links->website_url;
    r.source_url = mod.links->source_url;
  }
  // Uses the file picked above, so the manual link, the latest version and the file id all speak
  // of one file.
  if (mod.forbids_distribution()) r.manual_download_url = curseforge_download_page_url(site, mod.slug, picked->file_id);
  r.latest_version = picked->filename;
  r.latest_file_id = std::to_string(picked->file_id);
  r.allow_mod_distribution = !mod.forbids_distribution();
  r.installed = is_installed(installed, AddonProvider::CurseForge, r.external_id);
  for (std::size_t i = 0; i < mod.categories.size() && i < kCategoryLimit; ++i) r.categories.push_back(mod.categories[i].name);

  // Versions for the client first, then the others; each text once within its part.
  std::vector<std::string> matching, others;
  std::set<std::string> seen_matching, seen_others;
  for (const auto& index : mod.latest_files_indexes) {
    if (index_matches_client(index, version_type_id, flavor)) {
      if (seen_matching.insert(index.game_version).second) matching.push_back(index.game_version);
    } else if (seen_others.insert(index.game_version).second) {
      others.push_back(index.game_version);
    }
  }
  // Fills at most four places. With 11.0.2 and 11.0.5 matching and 1.15.3, 3.4.3 and 4.4.0 as the
  // others, 4.4.0 is the one left out.
  for (auto* part : {&matching, &others}) {
    for (auto& version : *part) {
      if (r.game_versions.size() < kGameVersionLimit) r.game_versions.push_back(std::move(version));
    }
  }
  r.last_updated = std::move(mod.date_modified);
  r.screenshots = clean_curseforge_screenshots(std::move(mod.screenshots));
  return r;
}

// Unlike the API mapping, this does not ask for a file that fits the client: a record without
// indexes is kept, with its version and file id left at their defaults.
std::optional<AddonSearchResult> mirror_mod_to_search_result(addon_client::CfCompatMod mod,
                                                             const InstalledRefs& installed) {
  // Only ids that CurseForge itself could hold: a result that could never be looked up or
  // installed is left out.
  if (mod.id < 1 || mod.id > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  AddonSearchResult r;
  r.provider = AddonProvider::CurseForge;
  r.external_id = std::to_string(mod.id);
  r.name = std::move(mod.name);
  r.author = mod.authors.empty() ? "" : mod.authors.front().name;
  r.summary = std::move(mod.summary);
  // A negative count becomes 0; cast straight to unsigned, -1 would turn into the largest count.
  r.download_count = mod.download_count > 0 ? static_cast<std::uint64_t>(mod.download_count) : 0;
  if (mod.logo) r.thumbnail_url = mod.logo->thumbnail_url;
  if (mod.links) r.website_url = mod.links->website_url;
  if (!mod.latest_files_indexes.empty()) {
    r.latest_version = mod.latest_files_indexes.front().filename;
    r.latest_file_id = std::to_string(mod.latest_files_indexes.front().file_id);
  }
  r.allow_mod_distribution = true;
  r.installed = is_installed(installed, AddonProvider::CurseForge, r.external_id);
  for (auto& category : mod.categories) r.categories.push_back(std::move(category.name));
  // The version texts are moved out here, after the first index has been read for its file name
  // and id.
  for (auto& index : mod.latest_files_indexes) {
    if (!index.game_version.empty()) r.game_versions.push_back(std::move(index.game_version));
  }
  r.last_updated = std::move(mod.date_modified);
  return r;
}

ReleaseChannel release_channel_of(std::uint32_t release_type) {
  if (release_type == 2) return ReleaseChannel::Beta;
  if (release_type == 3) return ReleaseChannel::Alpha;
  return ReleaseChannel::Release;
}

// Stricter than index_matches_client: the index must carry the version type itself, and a fitting
// version text is not enough.
std::vector<AddonFileEntry> curseforge_file_entries(const std::vector<CfFileIndex>& indexes,
                                                    std::uint32_t version_type_id) {
  std::vector<AddonFileEntry> entries;
  std::set<std::uint32_t> taken;
  for (const auto& index : indexes) {
    if (!index.game_version_type_id || *index.game_version_type_id != version_type_id) continue;
    // If file 500 is listed for two game versions of this type, its first index makes the row and
    // the second is skipped, along with its version text.
    if (!taken.insert(index.file_id).second) continue;
    entries.push_back({std::to_string(index.file_id), index.filename, index.game_version,
                       release_channel_of(index.release_type)});
  }
  return entries;
}

// Adds the character check to the shared link parser. On none, search_curseforge goes on with the
// text as an ordinary query.
std::optional<std::string> curseforge_slug_from_link(std::string_view text) {
  auto slug = addon_client::slug_from_curseforge_url(text);
  if (!slug) return std::nullopt;
  for (char c : *slug) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  return slug;
}

std::optional<std::string> slugify_search_text(std::string_view text) {
  std::string out;
  bool last_was_separator = false;
  for (unsigned char c : trim(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      last_was_separator = false;
    } else if (c >= '0' && c <= '9') {
      out += static_cast<char>(c);
      last_was_separator = false;
    } else if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '-' || c == '_') {
      // A run of separators gives one hyphen, and none at the start. Dropped characters leave the
      // flag alone, so "a - & - b" still becomes "a-b".
      if (!out.empty() && !last_was_separator) {
        out += '-';
        last_was_separator = true;
      }
    }
    // Anything else is dropped without a trace.
  }
  if (!out.empty() && out.back() == '-' && last_was_separator) out.pop_back();
  // Measured on the finished slug, not on the typed text: "a!" shrinks to one character and gives
  // none.
  if (out.size() < 2 || out.size() > 40) return std::nullopt;
  return out;
}

std::vector<addon_client::CfCompatMod> search_curseforge_mirror(const HttpClient& http, std::string_view origin,
                                                                std::string_view query, Flavor flavor,
                                                                std::uint32_t page) {
  const auto base = addon_client::mirror_base_url(origin);
  // Fits the app's HTTP client to the callback that the mirror search expects. A failed transfer
  // becomes none, while a reply of any status is passed on with its body.
  auto exchange = [&http](const addon_client::MirrorRequest& request) -> std::optional<addon_client::MirrorReply> {
    auto get = Request::get(request.url);
    get.headers.set("Accept", "application/json");
    get.timeout = request.time_limit;
    auto reply = http.send(get);
    if (!reply) return std::nullopt;
    return addon_client::MirrorReply{reply->status, std::move(reply->body)};
  };
  return addon_client::search_mods(exchange, base, query, addon_client::mirror_flavor_text(json::enum_text(flavor)),
                                   page);
}

SearchList search_curseforge(const CurseForgeClient& client, const CurseForgeSearch& s, const InstalledRefs& installed) {
  const std::string query = trimmed(s.query);
  const std::string_view site = client.endpoints.site;

  if (auto slug = curseforge_slug_from_link(query)) {
    const auto version_type = resolve_curseforge_version_type(client, s.flavor);
    auto mods = curseforge_search_mods(client, slug_pairs(*slug));
    if (!mods) return fail(std::move(mods.error()));
    return map_mods(std::move(mods->mods), version_type, s, installed, site);
  }

  // A non-empty mirror answer ends the search before a version type has to be resolved. An empty
  // one, which may also mean a failure, falls through to the API. The mirror call takes no
  // categories or sorting, so searches that set them skip it.
  if (s.category_ids.empty() && !query.empty() && s.sort_field == 2) {
    auto mirrored = search_curseforge_mirror(*client.http, client.endpoints.mirror, query, s.flavor, s.page);
    if (!mirrored.empty()) {
      // The mirror pages as the API does: a full page may have more behind it.
      const bool more = mirrored.size() >= addon_client::kMirrorPageSize;
      std::vector<AddonSearchResult> results;
      for (auto& mod : mirrored) {
        if (auto result = mirror_mod_to_search_result(std::move(mod), installed)) results.push_back(std::move(*result));
      }
      return SearchPage{std::move(results), more};
    }
  }

  // Whether more pages follow is told by the main search's own page, before any project is
  // left out for having no file for the client.
  const auto version_type = resolve_curseforge_version_type(client, s.flavor);
  const auto main_pairs =
      curseforge_search_params(version_type, s.category_ids, s.sort_field, kSearchPageSize, s.page * kSearchPageSize, query);
  // The extra lookups below start at offset 0, so on later pages they would bring the same
  // projects again.
  if (s.page != 0 || query.empty()) {
    auto mods = curseforge_search_mods(client, main_pairs);
    if (!mods) return fail(std::move(mods.error()));
    return SearchPage{map_mods(std::move(mods->mods), version_type, s, installed, site), mods->more};
  }

  // The first page of a text search is widened by a broad lookup and a slug lookup, sent
  // at the same time as the main one; the order of the lists is fixed whatever ends first.
  const auto guess = slugify_search_text(query);
  // Declared after the values that the tasks capture by reference. A future from std::async waits
  // in its destructor, so on an early exit the tasks still end before those values are gone.
  std::future<Result<CfModPage>> broad, slug;
  // The broad lookup sorts by field 1, so a main search sorted that way already covers its 25
  // places with 50.
  if (s.sort_field != 1) {
    broad = std::async(std::launch::async, [&] {
      return curseforge_search_mods(client, curseforge_search_params(version_type, s.category_ids, 1, 25, 0, query));
    });
  }
  // The slug lookup carries no category, so with one chosen it could bring in projects from
  // outside it.
  if (s.category_ids.empty() && guess) {
    slug = std::async(std::launch::async, [&] { return curseforge_search_mods(client, slug_pairs(*guess)); });
  }
  // Runs on this thread while the others are under way. A lookup that was not started counts as an
  // empty page in the joining below.
  auto main = curseforge_search_mods(client, main_pairs);
  auto slug_mods = slug.valid() ? slug.get() : Result<CfModPage>(CfModPage{});
  auto broad_mods = broad.valid() ? broad.get() : Result<CfModPage>(CfModPage{});
  if (!main) return fail(std::move(main.error()));

  std::vector<CfMod> joined;
  std::set<std::uint32_t> taken;
  for (auto* list : {&slug_mods, &main, &broad_mods}) {
    // A failed extra lookup just adds nothing; a failed main search has already returned its
    // error.
    if (!*list) continue;
    for (auto& mod : (*list)->mods) {
      // The first list to hold a project wins its place, so a slug match comes on top even where
      // the main search ranks it lower.
      if (taken.insert(mod.id).second) joined.push_back(std::move(mod));
    }
  }
  return SearchPage{map_mods(std::move(joined), version_type, s, installed, site), main->more};
}

SearchList curseforge_search_source(CallContext& call, const std::string& query, const SearchFilters& filters,
                                    const InstalledRefs& installed) {
  // Filled by position, so the values must keep the field order of CurseForgeSearch; sort_field
  // and page share a type and are easily swapped.
  CurseForgeSearch search{query,         filters.category_ids, filters.sort_field, filters.page,
                          filters.flavor, filters.default_channel};
  return search_curseforge(curseforge_client(call), search, installed);
}

}  // namespace corvanthe::curseforge
