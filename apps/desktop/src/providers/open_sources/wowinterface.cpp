/*
 * Searches WoWInterface's add-ons locally and loads the details of a single one. The whole file
 * list is downloaded, parsed, kept in a cache the caller owns and handed out as a shared read-only
 * list; the search then filters, scores, sorts and pages that list without touching the network.
 * Details take another path: the id is checked, its document is fetched and parsed, and the result
 * is mapped to the interface's record, from which the release notes are taken in turn. The state
 * that lasts between calls is the caller's cache.
 */
#include "providers/open_sources/wowinterface.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "common/format.hpp"
#include "common/text.hpp"
#include "discovery/clients.hpp"
#include "providers/open_sources/bbcode.hpp"
#include "records/list_ops.hpp"

namespace corvanthe {

namespace {

constexpr std::string_view kUserAgent = "Corvanthe/0.1";
constexpr std::size_t kPageSize = 24;

// Shared by the file list and the details fetch, so both send the same user agent and ask for
// JSON.
Request wowi_request(std::string url) {
  Request request = Request::get(std::move(url));
  request.user_agent = std::string(kUserAgent);
  request.headers.set("Accept", "application/json");
  return request;
}

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

// Each term may sit in either text: "bag" and "ann" match the title "bag helper" by "anna". An
// empty term list yields true, so callers test for that first.
bool all_terms_in(const std::vector<std::string>& terms, std::string_view first, std::string_view second = {}) {
  return std::all_of(terms.begin(), terms.end(),
                     [&](const std::string& term) { return contains(first, term) || contains(second, term); });
}

// The search's score of an entry (lower is better); none when it does not match.
std::optional<int> match_score(const WowiEntry& entry, const std::string& ql, const std::string& qn,
                               const std::vector<std::string>& terms) {
  // With no query everything matches equally, and the order rests on the sort field alone.
  if (ql.empty()) return 0;
  const std::string tl = ascii_lower(entry.title);
  const std::string tn = normalize_alnum_lower(entry.title);
  // An empty qn would be a prefix and a substring of any title, so each test on the normalized
  // title first checks that normalization left something.
  if (tl == ql || (!qn.empty() && tn == qn)) return 0;
  if (tl.starts_with(ql) || (!qn.empty() && tn.starts_with(qn))) return 1;
  if (contains(tl, ql) || (!qn.empty() && contains(tn, qn))) return 2;
  // Catches words in another order: "mods boss" finds "boss mods", which the substring test above
  // misses.
  if (!terms.empty() && all_terms_in(terms, tl)) return 2;
  const std::string al = ascii_lower(entry.author);
  if (contains(al, ql)) return 3;
  // Reached when the title alone lacks some term; the author may supply it, at the weakest score.
  if (!terms.empty() && all_terms_in(terms, tl, al)) return 3;
  return std::nullopt;
}

// Marks the number's unit in the text: 1500 becomes "ms:1500", and a missing time stays missing.
std::optional<std::string> ms_text(const std::optional<std::int64_t>& ms) {
  if (!ms) return std::nullopt;
  return format("ms:{}", *ms);
}

}  // namespace

std::string wowinterface_summary(std::string_view version) {
  return format("WoWInterface addon \u2014 v{}", version);
}

// Ids 17 and 27 share one name. For an id without a name the search leaves the result's categories
// empty.
std::optional<std::string_view> wowinterface_category_name(std::uint32_t category_id) {
  switch (category_id) {
    case 17: return "UI";
    case 18: return "Quests";
    case 19: return "Action Bars";
    case 20: return "Bags & Inventory";
    case 21: return "Unit Frames";
    case 22: return "Buffs & Debuffs";
    case 24: return "Map & Minimap";
    case 25: return "Combat";
    case 26: return "Boss Encounters";
    case 27: return "UI";
    case 40: return "Professions";
    case 112: return "Casting Bars";
    case 160: return "Classic";
    default: return std::nullopt;
  }
}

Result<std::vector<WowiEntry>> parse_wowinterface_file_list(std::string_view body) {
  return json::from_text<std::vector<WowiEntry>>(body);
}

Result<std::vector<WowiFileDetail>> parse_wowinterface_file_details(std::string_view body) {
  return json::from_text<std::vector<WowiFileDetail>>(body);
}

Result<WowiEntries> fetch_wowinterface_catalog(WowiCatalogCache& catalog, const HttpClient& http,
                                               const ServiceEndpoints& endpoints, const Clock& clock) {
  // Held across the download: callers that arrive meanwhile wait and take this fetch's list.
  auto cache = catalog.lock();
  // Read after the lock is taken, so time spent waiting for another caller's download counts
  // towards the list's age.
  const auto now = clock.now();
  if (*cache && now - (*cache)->fetched_at < kWowiCatalogLifetime) return (*cache)->entries;

  // A failure below returns before the cache is touched: the caller gets the message, not the
  // expired list, and the next call tries again.
  auto reply = http.send(wowi_request(join_url(endpoints.wowinterface_api, "/v4/game/WOW/filelist.json")));
  if (!reply) return fail("Could not reach WoWInterface right now.");
  if (!reply->ok()) return fail("WoWInterface is temporarily unavailable.");
  auto entries = parse_wowinterface_file_list(reply->body);
  if (!entries) return fail("Received an unexpected catalog response from WoWInterface.");

  // Callers keep this list after the lock is released. Since it is const and shared, a later
  // refresh replaces the cache's pointer without disturbing a search still reading the old list.
  auto shared = std::make_shared<const std::vector<WowiEntry>>(std::move(*entries));
  // An empty list is an answer, not a catalogue worth keeping: the next call asks again.
  if (shared->empty()) {
    // Also drops an expired list left from an earlier fetch.
    cache->reset();
  } else {
    *cache = WowiCatalog{shared, now};
  }
  return shared;
}

SearchPage search_wowinterface_catalog(const std::vector<WowiEntry>& entries,
                                                           std::string_view query, Flavor flavor,
                                                           const std::vector<std::uint32_t>& category_ids,
                                                           std::uint32_t sort_field, std::uint32_t page,
                                                           const std::set<std::string>& installed_ids) {
  const std::string ql = ascii_lower(trim(query));
  const std::string qn = normalize_alnum_lower(ql);
  const std::vector<std::string> terms = split_whitespace(ql);

  // Points into `entries` instead of copying; only the entries of the requested page are turned
  // into results.
  struct Scored {
    int score;
    const WowiEntry* entry;
  };
  std::vector<Scored> kept;
  for (const auto& entry : entries) {
    // Unknown switches the flavour filter off. For any other flavour an entry that lists no game
    // versions is left out, as none_of holds for an empty list.
    if (flavor != Flavor::Unknown &&
        std::none_of(entry.game_versions.begin(), entry.game_versions.end(),
                     [&](const std::string& version) { return version_matches_flavor(flavor, version); })) {
      continue;
    }
    // No chosen categories means no category filter; otherwise one match is enough.
    if (!category_ids.empty() &&
        std::find(category_ids.begin(), category_ids.end(), entry.category_id) == category_ids.end()) {
      continue;
    }
    if (auto score = match_score(entry, ql, qn, terms)) kept.push_back({*score, &entry});
  }

  // Score comes first, then the sort field. The stable sort keeps ties in file list order, so
  // pages cut by separate calls from the same list line up.
  std::stable_sort(kept.begin(), kept.end(), [sort_field](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score < b.score;
    // Value 3 puts the newest update first; other values sort by downloads, highest first.
    if (sort_field == 3) {
      const auto& x = a.entry->last_update;
      const auto& y = b.entry->last_update;
      if (x && y) return *x > *y;
      // Dated entries go before undated ones. Two undated entries compare as equal, which the sort
      // needs for a consistent order.
      return x.has_value() && !y.has_value();
    }
    return a.entry->downloads > b.entry->downloads;
  });

  std::vector<AddonSearchResult> results;
  // Widened to 64 bits before multiplying, so a large page number cannot wrap round to an early
  // page.
  const std::uint64_t skip = static_cast<std::uint64_t>(page) * kPageSize;
  if (skip >= kept.size()) return SearchPage{};
  // With 50 matches, page 1 covers 24 to 47 and reports more; page 2 covers 48 and 49 and reports
  // none left.
  const auto end = std::min<std::uint64_t>(kept.size(), skip + kPageSize);
  for (std::uint64_t i = skip; i < end; ++i) {
    const WowiEntry& entry = *kept[i].entry;
    AddonSearchResult result;
    result.provider = AddonProvider::WowInterface;
    result.external_id = std::to_string(entry.id);
    result.name = entry.title;
    result.author = entry.author;
    result.summary = wowinterface_summary(entry.version);
    result.download_count = entry.downloads;
    if (!entry.file_info_uri.empty()) result.website_url = entry.file_info_uri;
    result.latest_version = entry.version;
    // The version doubles as the file id, here and in the details record.
    result.latest_file_id = entry.version;
    result.allow_mod_distribution = true;
    result.installed = installed_ids.contains(result.external_id);
    if (auto name = wowinterface_category_name(entry.category_id)) result.categories = {std::string(*name)};
    // Keeps the first four versions at most; the minimum stops the end iterator running past a
    // shorter list.
    result.game_versions.assign(entry.game_versions.begin(),
                                entry.game_versions.begin() +
                                    static_cast<std::ptrdiff_t>(std::min<std::size_t>(entry.game_versions.size(), 4)));
    result.last_updated = ms_text(entry.last_update);
    results.push_back(std::move(result));
  }
  return SearchPage{std::move(results), end < kept.size()};
}

// all_of accepts an empty text, hence the separate check. Signs and spaces are refused as well.
bool is_wowinterface_id(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Result<WowiFileDetail> fetch_wowinterface_file_details(const WowInterfaceService& wowi, std::string_view id) {
  // Ids also come from share codes and other users' packs: only digits go into the path.
  if (!is_wowinterface_id(id)) return fail("Addon was not found on WoWInterface.");

  auto reply = wowi.http.send(wowi_request(join_url(wowi.api, format("/v4/game/WOW/filedetails/{}.json", id))));
  if (!reply) return fail("Could not reach WoWInterface to load addon details.");
  if (!reply->ok()) return fail("Could not load addon details from WoWInterface.");
  auto details = parse_wowinterface_file_details(reply->body);
  if (!details) return fail("Received invalid addon details from WoWInterface.");
  // Must come before back(), which is undefined on an empty vector.
  if (details->empty()) return fail("Addon was not found on WoWInterface.");
  return std::move(details->back());
}

// The slash is added here, so `site` must not end in one.
std::string wowinterface_page_url(std::string_view site, std::uint64_t id) {
  return format("{}/downloads/info{}.html", site, id);
}

Result<AddonDetails> wowinterface_addon_details(const WowInterfaceService& wowi, std::string_view id) {
  auto detail = fetch_wowinterface_file_details(wowi, id);
  if (!detail) return fail(std::move(detail.error()));
  AddonDetails details;
  details.provider = AddonProvider::WowInterface;
  details.external_id = std::to_string(detail->id);
  details.name = detail->title;
  details.author = detail->author;
  details.summary = wowinterface_summary(detail->version);
  details.description = bbcode_to_html(detail->description);
  // The parsed details document carries no download count, so 0 here does not mean that nobody
  // downloaded it.
  details.download_count = 0;
  details.website_url = wowinterface_page_url(wowi.site, detail->id);
  details.last_updated = ms_text(detail->last_update);
  // An image without a full-size address is skipped; one without a thumbnail shows the full-size
  // image in its place.
  for (const auto& image : detail->images) {
    if (image.image_url.empty()) continue;
    details.screenshots.push_back(
        CfScreenshot{image.description, image.thumb_url.empty() ? image.image_url : image.thumb_url, image.image_url});
  }
  details.allow_mod_distribution = true;
  details.latest_version = detail->version;
  details.latest_file_id = detail->version;
  // The details list a single file, made up from the current version: "2.1" gives the id "2.1" and
  // the display name "v2.1".
  details.files = {AddonFileEntry{detail->version, format("v{}", detail->version), "", ReleaseChannel::Release}};
  return details;
}

// Runs the whole details path, so each call sends its own request and fails with the same
// messages.
Result<std::string> wowinterface_addon_changelog(const WowInterfaceService& wowi, std::string_view id) {
  auto details = wowinterface_addon_details(wowi, id);
  if (!details) return fail(std::move(details.error()));
  return std::move(details->description);
}

}  // namespace corvanthe
