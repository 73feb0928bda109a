#pragma once
// The CurseForge API requests: addresses, headers, bodies, the envelope, and the message
// each operation gives for each outcome.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "http/http_client.hpp"
#include "providers/curseforge/keys.hpp"
#include "providers/curseforge/records.hpp"
#include "records/curseforge_ids.hpp"
#include "records/enums.hpp"

namespace corvanthe::curseforge {

inline constexpr std::uint32_t kWowGameId = 1;

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The form encoding of the URL standard: spaces as "+", only * - . _ and alphanumerics bare.
std::string form_urlencode(const QueryPairs& pairs);

QueryPairs curseforge_search_params(std::uint32_t version_type_id, const std::vector<std::uint32_t>& category_ids,
                                    std::uint32_t sort_field, std::uint32_t page_size, std::uint32_t index,
                                    const std::string& search_filter);

// A GET of the API base followed by `path`, with the key and "Accept: application/json".
Request curseforge_get(const CurseForgeClient& client, std::string_view path, const std::string& key);

Request build_curseforge_mods_request(const CurseForgeClient& client, const std::vector<std::uint32_t>& mod_ids,
                                      const std::string& key);
Request build_curseforge_fingerprint_request(const CurseForgeClient& client,
                                             const std::vector<std::uint32_t>& fingerprints,
                                             const std::string& key);

// CurseForge serves no search result past this many (index plus page size).
inline constexpr std::uint64_t kSearchWindow = 10'000;

// One page of a search, and whether the search holds more after it: the page came back
// full and its `pagination` says the total lies further (without that block, a full page).
struct CfModPage {
  std::vector<CfMod> mods;
  bool more = false;
};

bool more_after(const CfPagination& page);

Result<CfModPage> curseforge_search_mods(const CurseForgeClient& client, const QueryPairs& query_pairs);
Result<CfMod> fetch_curseforge_mod(const CurseForgeClient& client, std::uint32_t mod_id);
Result<CfFile> fetch_curseforge_file(const CurseForgeClient& client, std::uint32_t mod_id, std::uint32_t file_id);

// The flavour's game-version type id, asked every time; never fails (built-in ids of
// records/curseforge_ids.hpp).
std::uint32_t pick_version_type(const std::vector<CfVersionType>& types, Flavor flavor);
std::uint32_t resolve_curseforge_version_type(const CurseForgeClient& client, Flavor flavor);

}  // namespace corvanthe::curseforge
