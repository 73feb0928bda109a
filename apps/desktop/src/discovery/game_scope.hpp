#pragma once
// Which game world a character or guild lives in (edition, region, ruleset, realm), built
// from loosely written texts and normalised so that two scopes compare. For the "forever"
// edition the ruleset takes the place of the realm in comparisons.
#include <cstddef>
#include <string>
#include <string_view>

#include "records/enums.hpp"

namespace corvanthe {

struct GameScope {
  std::string flavor;   // trimmed, ASCII lower-cased flavour key
  std::string region;   // at most 8 bytes; "us" when nothing is left
  std::string ruleset;  // "default" for every flavour key but "forever"
  std::string realm;    // trimmed; case and faction suffix kept
};

GameScope build_game_scope(std::string_view flavor_key, std::string_view region, std::string_view ruleset,
                           std::string_view realm);

// The flavour key of a client's edition: the test and beta editions count as their base.
std::string_view game_scope_flavor_key(Flavor flavor);
GameScope game_scope_for_flavor(Flavor flavor, std::string_view region, std::string_view ruleset,
                                std::string_view realm);

// What two scopes are compared by besides the flavour key.
std::string game_scope_realm_key(const GameScope& scope);
// Same flavour key and same realm key; the region plays no part.
bool same_game_scope(const GameScope& a, const GameScope& b);

// Trimmed and lower-cased, keeping ASCII letters, digits, space, `-` and `_`, at most
// `limit` bytes, trimmed again.
std::string normalize_scope_token(std::string_view text, std::size_t limit);
std::string normalize_ruleset(std::string_view flavor_key, std::string_view ruleset, std::string_view realm);
// The realm without a trailing "-Horde", " Alliance", ... (the first that matches).
std::string strip_faction_suffix(std::string_view realm);

}  // namespace corvanthe
