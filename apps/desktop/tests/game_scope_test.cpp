// Game scopes: the normalised texts and the one comparison the loot-council upload uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/game_scope.hpp"

namespace corvanthe {
namespace {

TEST(GameScope, RegionFlavorAndRealm) {
  struct Case {
    const char* region;
    const char* expected;
  };
  // The region is trimmed, lowered and cut to eight characters. "!!é" keeps nothing and falls back
  // to "us", just as an empty region does, while an inner space, as in "k r", stays.
  for (const auto& c : std::vector<Case>{{"", "us"}, {"!!é", "us"}, {"  EU ", "eu"}, {"abcdefghijk", "abcdefgh"},
                                         {"k r", "k r"}, {"tw-1_", "tw-1_"}}) {
    EXPECT_EQ(build_game_scope("retail", c.region, "", "x").region, c.expected) << c.region;
  }
  const GameScope scope = build_game_scope("Classic ", "us", "hardcore", "  Stormrage-Alliance ");
  // The ruleset given as "hardcore" becomes "default" for this flavour, and the realm is only
  // trimmed: its capitals and its faction suffix stay in the scope.
  EXPECT_EQ(scope.flavor, "classic");
  EXPECT_EQ(scope.ruleset, "default");
  EXPECT_EQ(scope.realm, "Stormrage-Alliance");
}

TEST(GameScope, ForeverRulesets) {
  struct Case {
    const char* ruleset;
    const char* realm;
    const char* expected;
  };
  // A ruleset that is empty or "default" lets the realm decide; with both empty the result is
  // "pvp". Known short forms are mapped, other texts are lowered and dashed, and the result is cut
  // at 24 characters, so the alphabet ends at x.
  const std::vector<Case> cases = {
      {"RP PvP", "", "roleplay-pvp"},
      {"rp_pvp", "", "roleplay-pvp"},
      {"Hard Core!", "", "hard-core"},
      {"HC", "", "hardcore"},
      {"normal", "", "pve"},
      {"", "Hardcore-Horde", "hardcore"},
      {"", "", "pvp"},
      {"default", "RP PvP", "rp-pvp"},  // the realm table is read before any dashing
      {"", "roleplay_pvp", "roleplay-pvp"},
      {"", "Some Realm Name", "some-realm-name"},
      {"", "Nordanaar Neutral", "nordanaar"},
      {"abcdefghijklmnopqrstuvwxyz", "", "abcdefghijklmnopqrstuvwx"},
      {"seasonal", "", "seasonal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_ruleset("forever", c.ruleset, c.realm), c.expected) << c.ruleset << " / " << c.realm;
  }
}

TEST(GameScope, FactionSuffixes) {
  // The suffix may follow a dash or a space, in any letter case. A name that is nothing but the
  // suffix, like "-Horde", stays whole.
  EXPECT_EQ(strip_faction_suffix(" Stormrage-horde "), "Stormrage");
  EXPECT_EQ(strip_faction_suffix("Argent Dawn ALLIANCE"), "Argent Dawn");
  EXPECT_EQ(strip_faction_suffix("-Horde"), "-Horde");
  EXPECT_EQ(strip_faction_suffix("X-Horde-Alliance"), "X-Horde");  // only the first match goes
  EXPECT_EQ(strip_faction_suffix("Draenor"), "Draenor");
}

TEST(GameScope, SameScope) {
  // Forever scopes are compared by ruleset: "hc" and "hardcore" agree although region and realm
  // differ, while the same realm with "pvp" does not match.
  const GameScope hc_a = build_game_scope("forever", "us", "hardcore", "Doomhowl");
  const GameScope hc_b = build_game_scope("forever", "eu", "hc", "Soulseeker");
  const GameScope pvp = build_game_scope("forever", "us", "pvp", "Doomhowl");
  EXPECT_TRUE(same_game_scope(hc_a, hc_b));
  EXPECT_FALSE(same_game_scope(hc_a, pvp));

  // Retail scopes are compared by realm, without regard to region, faction suffix or letter case.
  // The test realm flavour counts as retail.
  const GameScope alliance = game_scope_for_flavor(Flavor::RetailPtr, "us", "", "Stormrage-Alliance");
  const GameScope plain = build_game_scope("retail", "kr", "", "stormrage");
  EXPECT_EQ(alliance.flavor, "retail");
  EXPECT_TRUE(same_game_scope(alliance, plain));
  EXPECT_FALSE(same_game_scope(plain, build_game_scope("classic", "kr", "", "stormrage")));
  // The key shows what the comparison rests on: the lowered realm for retail, the ruleset for
  // forever.
  EXPECT_EQ(game_scope_realm_key(plain), "stormrage");
  EXPECT_EQ(game_scope_realm_key(hc_a), "hardcore");
}

TEST(GameScope, FlavorKeys) {
  const std::vector<std::pair<Flavor, const char*>> cases = {
      {Flavor::Retail, "retail"},           {Flavor::RetailPtr, "retail"},       {Flavor::RetailBeta, "retail"},
      {Flavor::Unknown, "retail"},          {Flavor::Classic, "classic"},        {Flavor::ClassicPtr, "classic"},
      {Flavor::ClassicEra, "classic_era"},  {Flavor::ClassicAnniversary, "classic_anniversary"},
      {Flavor::Forever, "forever"},
  };
  for (const auto& [flavor, key] : cases) EXPECT_EQ(game_scope_flavor_key(flavor), key);
  // With no ruleset given, the realm name supplies it on this path too.
  EXPECT_EQ(game_scope_for_flavor(Flavor::Forever, "", "", "Hardcore").ruleset, "hardcore");
}

}  // namespace
}  // namespace corvanthe
