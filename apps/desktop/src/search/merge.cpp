#include "search/merge.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "common/text.hpp"
#include "discovery/clients.hpp"
#include "records/list_ops.hpp"

namespace corvanthe {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

constexpr std::array<std::string_view, 8> kTitleSeparators = {
    " - ", " \u2013 ", " \u2014 ", " | ", ": ", " // ", " (", " [",
};

constexpr std::array<std::string_view, 8> kBracketWords = {
    "era", "mop", "tbc", "beta", "wotlk", "retail", "classic", "forever",
};

constexpr std::array<std::string_view, 16> kKeySuffixes = {
    " (classic)", " - classic", " classic",    " (forever)",          " - forever", " (era)",
    " - era",     " (retail)",  " - retail",   " - mists of pandaria", " (dbm)",     " (mdt)",
    " bossmods",  " nameplates", " damage meter", " addon",
};

struct KeyAlias {
  std::string_view from;
  std::string_view to;
};
constexpr std::array<KeyAlias, 3> kKeyAliases = {{
    {"weakauras2", "weakauras"},
    {"deadlybossmodsdbm", "deadlybossmods"},
    {"mythicdungeontoolsmdt", "mythicdungeontools"},
}};

// The bracketed words of a name that count as tags: 2 to 8 letters and digits, no
// flavour word.
std::vector<std::string> bracket_tags(std::string_view name) {
  std::vector<std::string> tags;
  std::size_t at = 0;
  while (at < name.size()) {
    std::size_t open = name.find_first_of("([", at);
    if (open == std::string_view::npos || open + 1 >= name.size()) break;
    char closer = name[open] == '(' ? ')' : ']';
    std::size_t close = name.find(closer, open + 1);
    if (close == std::string_view::npos) {
      at = open + 1;
      continue;
    }
    std::string tag = normalize_alnum_lower(name.substr(open + 1, close - open - 1));
    bool flavour_word = std::find(kBracketWords.begin(), kBracketWords.end(), tag) != kBracketWords.end();
    if (tag.size() >= 2 && tag.size() <= 8 && !flavour_word) tags.push_back(std::move(tag));
    at = close + 1;
  }
  return tags;
}

bool starts_with_tokens(const std::vector<std::string>& tokens, const std::vector<std::string>& prefix) {
  if (prefix.empty() || tokens.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), tokens.begin());
}

// Every query token equals or begins some title token.
bool tokens_begin_some(const std::vector<std::string>& query, const std::vector<std::string>& tokens) {
  if (query.empty()) return false;
  return std::all_of(query.begin(), query.end(), [&](const std::string& q) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) { return t.starts_with(q); });
  });
}

bool tokens_inside_some(const std::vector<std::string>& query, const std::vector<std::string>& tokens) {
  if (query.empty()) return false;
  return std::all_of(query.begin(), query.end(), [&](const std::string& q) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) { return contains(t, q); });
  });
}

bool is_listed_catalogue(AddonProvider provider) {
  return provider == AddonProvider::CurseForge || provider == AddonProvider::WowInterface ||
         provider == AddonProvider::TukUi;
}

bool has_generic_wowi_summary(std::string_view summary) { return summary.starts_with("WoWInterface addon"); }

}  // namespace

std::vector<std::string> search_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    if (is_ascii_alnum(c)) {
      current.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (!current.empty()) {
      tokens.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

std::string clean_search_title(std::string_view name) {
  std::string_view text = name;
  for (std::string_view separator : kTitleSeparators) {
    std::size_t at = text.find(separator);
    if (at != std::string_view::npos && !is_blank(text.substr(0, at))) text = text.substr(0, at);
  }
  const std::string lower = ascii_lower(text);
  for (std::string_view word : {std::string_view(" for "), std::string_view(" by ")}) {
    std::size_t at = lower.find(word);
    if (at != std::string::npos && !is_blank(text.substr(0, at))) {
      text = text.substr(0, at);
      break;
    }
  }
  text = trim(text);
  while (!text.empty() && text.front() == '!') text.remove_prefix(1);
  return std::string(trim(text));
}

std::string canonical_addon_key(std::string_view name) {
  std::string text = ascii_lower(trim(name));
  for (std::string_view suffix : kKeySuffixes) {
    if (!text.ends_with(suffix)) continue;
    std::string_view before = trim(std::string_view(text).substr(0, text.size() - suffix.size()));
    if (!before.empty()) text = std::string(before);
  }
  std::string key = normalize_alnum_lower(text);
  for (const auto& alias : kKeyAliases) {
    if (key == alias.from) return std::string(alias.to);
  }
  return key;
}

MatchTier search_match_tier(const AddonSearchResult& result, std::string_view query,
                            const SourceRecognizers& recognize) {
  const std::string q = ascii_lower(trim(query));
  if (q.empty()) return 0;
  if (auto slug = recognize.slug_of(q)) return search_match_tier(result, *slug, recognize);

  const std::string qn = normalize_alnum_lower(q);
  const std::vector<std::string> qt = search_tokens(q);
  const std::string_view n = trim(result.name);
  const std::string nl = ascii_lower(n);
  const std::string nn = normalize_alnum_lower(n);
  const std::vector<std::string> nt = search_tokens(n);
  const std::string author = ascii_lower(result.author);
  const std::string summary = ascii_lower(result.summary);

  std::vector<std::string> tags = bracket_tags(n);
  const std::string c = clean_search_title(n);
  const std::vector<std::string> ct = search_tokens(c);
  if (ct.size() >= 3) {
    std::string acronym;
    for (const auto& token : ct) acronym.push_back(token.front());
    if (acronym.size() >= 2 && acronym.size() <= 6 && std::find(tags.begin(), tags.end(), acronym) == tags.end()) {
      tags.push_back(std::move(acronym));
    }
  }
  const std::string cl = ascii_lower(c);
  const std::string cn = normalize_alnum_lower(c);

  if (nl == q || cl == q) return 0;
  if (!qn.empty() && (qn == nn || qn == cn || std::find(tags.begin(), tags.end(), qn) != tags.end())) return 0;

  if (!qn.empty() && cn.size() > qn.size() && cn.starts_with(qn) &&
      std::all_of(cn.begin() + static_cast<std::ptrdiff_t>(qn.size()), cn.end(), is_ascii_digit)) {
    return 1;
  }
  if (starts_with_tokens(ct, qt)) return 1;

  if (cl.starts_with(q) || (!qn.empty() && cn.starts_with(qn)) || tokens_begin_some(qt, ct)) return 2;
  if (contains(cl, q) || (!qn.empty() && contains(cn, qn))) return 3;
  if (contains(nl, q) || (!qn.empty() && contains(nn, qn)) || tokens_inside_some(qt, nt)) return 4;
  if (author == q || (qn.size() >= 3 && contains(author, q))) return 5;
  if (contains(summary, q)) return 6;
  if (!qt.empty() && std::all_of(qt.begin(), qt.end(), [&](const std::string& t) { return contains(summary, t); })) {
    return 6;
  }
  return kNoMatch;
}

int provider_priority(const AddonSearchResult& result, const SourceRecognizers& recognize) {
  switch (result.provider) {
    case AddonProvider::TukUi: return 0;
    case AddonProvider::CurseForge: return 1;
    case AddonProvider::WowInterface: return 2;
    case AddonProvider::GitHub: return recognize.curated(result.external_id) ? 3 : 5;
    case AddonProvider::Local: return 4;
  }
  return 5;
}

bool defers_to_listed_source(const AddonSearchResult& a, const AddonSearchResult& b,
                             const SourceRecognizers& recognize) {
  if (a.provider != AddonProvider::GitHub || recognize.curated(a.external_id)) return false;
  if (!is_listed_catalogue(b.provider)) return false;
  if (!b.source_url) return true;
  auto repo = recognize.repo_of(*b.source_url);
  return !repo || !iequals_ascii(*repo, a.external_id);
}

void merge_search_duplicate(AddonSearchResult& kept, const AddonSearchResult& dropped) {
  kept.download_count = std::max(kept.download_count, dropped.download_count);
  if (!kept.thumbnail_url) kept.thumbnail_url = dropped.thumbnail_url;
  if (!kept.website_url) kept.website_url = dropped.website_url;
  if (!kept.source_url) kept.source_url = dropped.source_url;
  if (!kept.last_updated) kept.last_updated = dropped.last_updated;
  if (kept.screenshots.empty()) kept.screenshots = dropped.screenshots;
  if (kept.categories.empty()) kept.categories = dropped.categories;
  if ((kept.summary.empty() || has_generic_wowi_summary(kept.summary)) && !dropped.summary.empty() &&
      !has_generic_wowi_summary(dropped.summary)) {
    kept.summary = dropped.summary;
  }
  kept.installed = kept.installed || dropped.installed;
}

std::weak_ordering compare_search_results(const RankedResult& a, const RankedResult& b, bool query_given,
                                          std::uint32_t sort_field, const SourceRecognizers& recognize) {
  if (query_given && a.tier != b.tier) return a.tier <=> b.tier;
  const AddonSearchResult& x = a.result;
  const AddonSearchResult& y = b.result;
  if (sort_field == 3) {
    if (x.last_updated.has_value() != y.last_updated.has_value()) {
      return x.last_updated ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    if (x.last_updated && *x.last_updated != *y.last_updated) {
      return *x.last_updated > *y.last_updated ? std::weak_ordering::less : std::weak_ordering::greater;
    }
    return y.download_count <=> x.download_count;
  }
  if (x.download_count != y.download_count) return y.download_count <=> x.download_count;
  const int px = provider_priority(x, recognize);
  const int py = provider_priority(y, recognize);
  if (px != py) return px <=> py;
  const int names = ascii_lower(x.name).compare(ascii_lower(y.name));
  return names < 0 ? std::weak_ordering::less : names > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

void drop_weak_matches(std::vector<RankedResult>& results) {
  std::erase_if(results, [](const RankedResult& r) { return r.tier >= kNoMatch; });
}

std::vector<AddonSearchResult> merge_search_results(std::vector<AddonSearchResult> results, std::string_view query,
                                                    std::uint32_t sort_field, const SourceRecognizers& recognize) {
  // Kept in the order keys were first seen, so equal results keep a stable order.
  std::vector<AddonSearchResult> kept;
  std::unordered_map<std::string, std::size_t> by_key;
  for (auto& incoming : results) {
    std::string key = canonical_addon_key(incoming.name);
    if (key.empty()) continue;
    auto [slot, fresh] = by_key.try_emplace(std::move(key), kept.size());
    if (fresh) {
      kept.push_back(std::move(incoming));
      continue;
    }
    AddonSearchResult& existing = kept[slot->second];
    if (defers_to_listed_source(incoming, existing, recognize)) continue;
    if (defers_to_listed_source(existing, incoming, recognize)) {
      existing = std::move(incoming);
      continue;
    }
    bool take_incoming;
    if (existing.installed != incoming.installed) {
      take_incoming = incoming.installed;
    } else {
      const int pe = provider_priority(existing, recognize);
      const int pn = provider_priority(incoming, recognize);
      take_incoming = pn != pe ? pn < pe : incoming.download_count > existing.download_count;
    }
    if (take_incoming) std::swap(existing, incoming);
    merge_search_duplicate(existing, incoming);
  }

  const bool query_given = !is_blank(query);
  std::vector<RankedResult> ranked;
  ranked.reserve(kept.size());
  for (auto& result : kept) {
    MatchTier tier = query_given ? search_match_tier(result, query, recognize) : 0;
    ranked.push_back({std::move(result), tier});
  }
  if (query_given) {
    const bool strong = std::any_of(ranked.begin(), ranked.end(), [](const RankedResult& r) { return r.tier <= 1; });
    const auto matching = std::count_if(ranked.begin(), ranked.end(), [](const RankedResult& r) { return r.tier < kNoMatch; });
    if (strong || matching > 2) drop_weak_matches(ranked);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [&](const RankedResult& a, const RankedResult& b) {
    return compare_search_results(a, b, query_given, sort_field, recognize) < 0;
  });

  std::vector<AddonSearchResult> out;
  out.reserve(ranked.size());
  for (auto& r : ranked) out.push_back(std::move(r.result));
  return out;
}

std::optional<AddonSearchResult> find_result_by_canonical_key(const std::vector<AddonSearchResult>& results,
                                                              std::string_view key, Flavor flavor) {
  if (key.empty()) return std::nullopt;
  for (const auto& result : results) {
    if (canonical_addon_key(result.name) != key) continue;
    if (flavor == Flavor::Unknown) return result;
    for (const auto& version : result.game_versions) {
      if (version_matches_flavor(flavor, version)) return result;
    }
  }
  return std::nullopt;
}

}  // namespace corvanthe
