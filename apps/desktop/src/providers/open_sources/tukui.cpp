/*
 * Fetches Tukui add-ons one slug at a time and maps the reply to search results, a details record
 * or notes. All of these go through fetch_tukui_addon, which checks the slug, sends the request
 * and words the failures. Search filters a fixed list of slugs locally and then sends one request
 * for each slug that fits. No reply is kept between calls, so details and notes for the same
 * add-on cost a request each.
 */
#include "providers/open_sources/tukui.hpp"

#include <algorithm>

#include "common/format.hpp"
#include "common/text.hpp"
#include "discovery/clients.hpp"

namespace corvanthe {

namespace {

// The minimum keeps the end iterator within the vector: two texts give both, six give the first
// four.
std::vector<std::string> first_four(const std::vector<std::string>& texts) {
  return {texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(texts.size(), 4))};
}

}  // namespace

std::string tukui_page_url(const TukuiService& tukui, const TukuiEntry& entry, std::string_view slug) {
  return entry.web_url ? *entry.web_url : format("{}/{}", tukui.site, slug);
}

// Admits no "/", "." or "%", so a slug can't add pieces to the request path. Capitals are refused
// as well: "elvui" passes, "ElvUI" does not. The empty test is needed because all_of is true for
// an empty range.
bool is_tukui_slug(std::string_view slug) {
  return !slug.empty() && std::all_of(slug.begin(), slug.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

Result<TukuiEntry> fetch_tukui_addon(const TukuiService& tukui, std::string_view slug) {
  // Slugs also come from share codes and other users' packs: only a plain slug goes into
  // the request path.
  if (!is_tukui_slug(slug)) return fail(format("Addon was not found on {}.", tukui.site_name));

  Request request = Request::get(join_url(tukui.api, format("/v1/addon/{}", slug)));
  request.user_agent = "Corvanthe/0.1";
  // The messages tell three cases apart: no reply at all, a reply with an error status, and a body
  // that does not parse as an entry.
  auto reply = tukui.http.send(request);
  if (!reply) return fail(format("Could not reach {} right now.", tukui.site_name));
  if (!reply->ok()) return fail(format("{} is temporarily unavailable.", tukui.site_name));
  auto entry = json::from_text<TukuiEntry>(reply->body);
  if (!entry) return fail(format("Received an invalid addon response from {}.", tukui.site_name));
  return std::move(*entry);
}

std::vector<AddonSearchResult> search_tukui(const TukuiService& tukui, std::string_view query, Flavor flavor,
                                            const std::set<std::string>& installed_ids) {
  const std::string ql = ascii_lower(trim(query));
  std::vector<AddonSearchResult> results;
  for (std::string_view slug : kTukuiSlugs) {
    // Matches in both directions: for a slug "elvui", the query "elv" fits as a part of it and
    // "elvui options" fits because it contains it. A blank query fits every slug.
    const bool fits = ql.empty() || slug.find(ql) != std::string_view::npos || ql.find(slug) != std::string::npos;
    if (!fits) continue;
    auto entry = fetch_tukui_addon(tukui, slug);
    // A failed fetch drops this slug alone, so the search returns what it could get and an
    // unreachable service gives an empty list, not an error.
    if (!entry) continue;
    // An unknown flavour skips the version test. For a known one an entry without any patch is
    // left out, because none_of is true for an empty list.
    if (flavor != Flavor::Unknown &&
        std::none_of(entry->patch.begin(), entry->patch.end(),
                     [&](const std::string& patch) { return version_matches_flavor(flavor, patch); })) {
      continue;
    }
    AddonSearchResult result;
    result.provider = AddonProvider::TukUi;
    result.external_id = std::string(slug);
    result.name = entry->name;
    result.author = entry->author.value_or("Tukui");
    result.summary = entry->small_desc ? *entry->small_desc : format("Official UI replacement from {}", tukui.site_name);
    result.download_count = 0;
    result.website_url = tukui_page_url(tukui, *entry, slug);
    // The version doubles as the file id, here and in the details record, so a new version also
    // means a new file id.
    result.latest_version = entry->version;
    result.latest_file_id = entry->version;
    result.allow_mod_distribution = true;
    result.installed = installed_ids.contains(result.external_id);
    result.categories = {"UI Suite"};
    result.game_versions = first_four(entry->patch);
    result.last_updated = entry->last_update;
    results.push_back(std::move(result));
  }
  return results;
}

Result<AddonDetails> tukui_addon_details(const TukuiService& tukui, std::string_view external_id) {
  auto entry = fetch_tukui_addon(tukui, external_id);
  if (!entry) return fail(std::move(entry.error()));
  AddonDetails details;
  details.provider = AddonProvider::TukUi;
  details.external_id = std::string(external_id);
  details.name = entry->name;
  details.author = entry->author.value_or("Tukui");
  details.summary = entry->small_desc.value_or("");
  // Prefers the long text, then the short one, then nothing. The summary above likewise stays
  // empty without a short text, whereas search_tukui puts a stock sentence there.
  details.description = entry->desc ? *entry->desc : entry->small_desc.value_or("");
  details.download_count = 0;
  details.website_url = tukui_page_url(tukui, *entry, external_id);
  details.last_updated = entry->last_update;
  details.categories = {"UI Suite"};
  details.game_versions = entry->patch;
  details.allow_mod_distribution = true;
  details.latest_version = entry->version;
  details.latest_file_id = entry->version;
  // One entry stands for the current version; "1.2" is written into it as "1.2" and as "v1.2".
  details.files = {AddonFileEntry{entry->version, format("v{}", entry->version), "", ReleaseChannel::Release}};
  return details;
}

// The notes are the add-on's description, or its short text without one. An entry with neither
// gives an empty string as a success; only a failed fetch is a failure.
Result<std::string> tukui_addon_changelog(const TukuiService& tukui, std::string_view external_id) {
  auto entry = fetch_tukui_addon(tukui, external_id);
  if (!entry) return fail(std::move(entry.error()));
  if (entry->desc) return *entry->desc;
  return entry->small_desc.value_or("");
}

}  // namespace corvanthe
