#pragma once
// The CurseForge search (pasted links, the mirror, the API with its widened first page) and
// the one rule by which a mod's file is chosen for a client.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "addon_client/records.hpp"
#include "common/result.hpp"
#include "providers/curseforge/keys.hpp"
#include "providers/curseforge/records.hpp"
#include "records/addon.hpp"
#include "records/enums.hpp"
#include "search/sources.hpp"

namespace corvanthe::curseforge {

inline constexpr std::uint32_t kSearchPageSize = 50;

struct CurseForgeSearch {
  std::string query;
  std::vector<std::uint32_t> category_ids;
  std::uint32_t sort_field = 2;
  std::uint32_t page = 0;
  Flavor flavor = Flavor::Unknown;
  ReleaseChannel channel = ReleaseChannel::Release;
};

// One page of results, with whether the search holds more after it.
SearchList search_curseforge(const CurseForgeClient& client, const CurseForgeSearch& search,
                             const InstalledRefs& installed);

// Whether an index is for the client: its game-version type, or (unless the flavour is
// unknown) its game version's prefix.
bool index_matches_client(const CfFileIndex& index, std::uint32_t version_type_id, Flavor flavor);

// The first index for the client that the channel admits; else the first for the client.
std::optional<CfFileIndex> pick_curseforge_file_index(const std::vector<CfFileIndex>& indexes,
                                                      std::uint32_t version_type_id, Flavor flavor,
                                                      ReleaseChannel channel);

std::optional<AddonSearchResult> curseforge_mod_to_search_result(CfMod mod, std::uint32_t version_type_id,
                                                                 Flavor flavor, ReleaseChannel channel,
                                                                 const InstalledRefs& installed, std::string_view site);

// None when the record's id is not a whole number from 1 to 4294967295.
std::optional<AddonSearchResult> mirror_mod_to_search_result(addon_client::CfCompatMod mod,
                                                             const InstalledRefs& installed);

// The file rows of the details view: the indexes of the version type, each file once.
std::vector<AddonFileEntry> curseforge_file_entries(const std::vector<CfFileIndex>& indexes,
                                                    std::uint32_t version_type_id);

ReleaseChannel release_channel_of(std::uint32_t release_type);

// `site` + "/wow/addons/{slug}/download/{file_id}".
std::string curseforge_download_page_url(std::string_view site, std::string_view slug, std::uint32_t file_id);

// The slug of a pasted link to an add-on page, when made of ASCII letters, digits, - and _.
std::optional<std::string> curseforge_slug_from_link(std::string_view text);

// A slug guessed from a query: 2 to 40 characters, words joined by "-".
std::optional<std::string> slugify_search_text(std::string_view text);

// A floating-point download count as a whole count: NaN and negatives 0, saturating above.
std::uint64_t saturating_count(double value);

// The CurseForge entry of the search across catalogues, with the command's client.
SearchList curseforge_search_source(CallContext& call, const std::string& query, const SearchFilters& filters,
                                    const InstalledRefs& installed);

// The mirror's popularity search on the web service at `origin`, with its 2.5 s budget and
// no key; every failure gives the empty list.
std::vector<addon_client::CfCompatMod> search_curseforge_mirror(const HttpClient& http, std::string_view origin,
                                                                std::string_view query, Flavor flavor,
                                                                std::uint32_t page);

}  // namespace corvanthe::curseforge
