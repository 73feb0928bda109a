/*
 * Normalises loosely written edition, region, ruleset and realm texts into a `GameScope` and
 * compares two of them. `build_game_scope` fixes the flavour key first, because the ruleset
 * depends on it. For "forever" the ruleset comes from the ruleset text or, when that says nothing,
 * from the realm, and it then serves as the comparison key.
 */
#include "discovery/game_scope.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "common/text.hpp"

namespace corvanthe {

namespace {

constexpr std::array<std::string_view, 6> kFactionSuffixes = {"-Horde", "-Alliance", "-Neutral",
                                                              " Horde", " Alliance", " Neutral"};

std::string dashed(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '-');
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

template <std::size_t N>
std::optional<std::string_view> lookup(const std::pair<std::string_view, std::string_view> (&table)[N],
                                       std::string_view key) {
  for (const auto& [from, to] : table) {
    if (from == key) return to;
  }
  return std::nullopt;
}

// An empty realm gives "pvp", and "HC-Horde" loses its suffix and gives "hardcore". A realm
// outside the table becomes the ruleset itself, so "Some Realm" gives "some-realm".
std::string ruleset_from_realm(std::string_view realm) {
  static constexpr std::pair<std::string_view, std::string_view> kRealms[] = {
      {"", "pvp"},
      {"default", "pvp"},
      {"hc", "hardcore"},
      {"hardcore", "hardcore"},
      {"rp", "roleplay"},
      {"roleplay", "roleplay"},
      {"pve", "pve"},
      {"normal", "pve"},
      {"pvp", "pvp"},
      {"rppvp", "roleplay-pvp"},
      {"rp-pvp", "roleplay-pvp"},
      {"rp_pvp", "roleplay-pvp"},
      {"roleplay pvp", "roleplay-pvp"},
      {"roleplay-pvp", "roleplay-pvp"},
      {"roleplay_pvp", "roleplay-pvp"},
  };
  // Looked up before dashes replace spaces and underscores, which is why the table lists those
  // spellings separately.
  const std::string text = ascii_lower(strip_faction_suffix(realm));
  if (auto known = lookup(kRealms, text)) return std::string(*known);
  return dashed(normalize_scope_token(text, 24));
}

}  // namespace

std::string normalize_scope_token(std::string_view text, std::size_t limit) {
  // Lower-casing comes before the filter, which would otherwise drop capital letters.
  const std::string lower = ascii_lower(trim(text));
  std::string out;
  for (char c : lower) {
    // Counts kept bytes only; dropped characters don't use up the limit.
    if (out.size() >= limit) break;
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
    if (keep) out += c;
  }
  // The cut can leave a space at the end: "us east 1" with limit 8 stops at "us east " and becomes
  // "us east".
  return trimmed(out);
}

std::string normalize_ruleset(std::string_view flavor_key, std::string_view ruleset, std::string_view realm) {
  if (flavor_key != "forever") return "default";
  static constexpr std::pair<std::string_view, std::string_view> kRulesets[] = {
      {"hc", "hardcore"}, {"hardcore", "hardcore"},         {"rp", "roleplay"},
      {"roleplay", "roleplay"}, {"pve", "pve"},              {"normal", "pve"},
      {"pvp", "pvp"},     {"rppvp", "roleplay-pvp"},        {"rp-pvp", "roleplay-pvp"},
      {"roleplay-pvp", "roleplay-pvp"},
  };
  // Dashes are put in before the lookup, so the table needs only dashed spellings: "RP_PvP"
  // becomes "rp-pvp" and then "roleplay-pvp".
  const std::string token = dashed(normalize_scope_token(ruleset, 24));
  if (token.empty() || token == "default") return ruleset_from_realm(realm);
  if (auto known = lookup(kRulesets, token)) return std::string(*known);
  // An unknown ruleset is kept as its cleaned token, not refused.
  return token;
}

std::string strip_faction_suffix(std::string_view realm) {
  const std::string_view text = trim(realm);
  for (auto suffix : kFactionSuffixes) {
    // A text that is nothing but a suffix, such as "-Horde", stays whole, so stripping never
    // empties a realm.
    if (text.size() <= suffix.size()) continue;
    if (iequals_ascii(text.substr(text.size() - suffix.size()), suffix)) {
      // Only one suffix goes: "Area 52-Horde" gives "Area 52", but "X-Horde-Horde" gives
      // "X-Horde".
      return trimmed(text.substr(0, text.size() - suffix.size()));
    }
  }
  return std::string(text);
}

GameScope build_game_scope(std::string_view flavor_key, std::string_view region, std::string_view ruleset,
                           std::string_view realm) {
  GameScope scope;
  // Must be set before `normalize_ruleset` runs, which compares the key with lower-case "forever".
  scope.flavor = ascii_lower(trim(flavor_key));
  scope.region = normalize_scope_token(region, 8);
  if (scope.region.empty()) scope.region = "us";
  scope.ruleset = normalize_ruleset(scope.flavor, ruleset, realm);
  scope.realm = trimmed(realm);
  return scope;
}

std::string_view game_scope_flavor_key(Flavor flavor) {
  switch (flavor) {
    case Flavor::Classic:
    case Flavor::ClassicPtr:
      return "classic";
    case Flavor::ClassicEra:
      return "classic_era";
    case Flavor::ClassicAnniversary:
      return "classic_anniversary";
    case Flavor::Forever:
      return "forever";
    case Flavor::Retail:
    case Flavor::RetailPtr:
    case Flavor::RetailBeta:
    case Flavor::Unknown:
      return "retail";
  }
  // Reached only by a value outside the enumerators.
  return "retail";
}

GameScope game_scope_for_flavor(Flavor flavor, std::string_view region, std::string_view ruleset,
                                std::string_view realm) {
  return build_game_scope(game_scope_flavor_key(flavor), region, ruleset, realm);
}

// Outside "forever", "Area 52-Horde" and "area 52" give the same key.
std::string game_scope_realm_key(const GameScope& scope) {
  if (scope.flavor == "forever") return scope.ruleset;
  return ascii_lower(strip_faction_suffix(scope.realm));
}

// Flavour keys are compared as stored, so scopes not made by `build_game_scope` must already hold
// them trimmed and lower-cased.
bool same_game_scope(const GameScope& a, const GameScope& b) {
  return a.flavor == b.flavor && game_scope_realm_key(a) == game_scope_realm_key(b);
}

}  // namespace corvanthe
