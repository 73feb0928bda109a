// Ranking and merging of search results over lists built here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.hpp"
#include "search/merge.hpp"

namespace corvanthe {
namespace {

// Recognisers of the shapes the catalogues read: CurseForge add-on page links, GitHub
// addresses and bare pairs, and one curated repository.
SourceRecognizers test_recognizers() {
  // The three lambdas capture nothing, so the returned struct holds no references and each test
  // can build its own.
  SourceRecognizers r;
  r.curseforge_slug_from_link = [](std::string_view text) -> std::optional<std::string> {
    constexpr std::string_view marker = "curseforge.com/wow/addons/";
    auto at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + marker.size());
    // Cuts at the first path, query or fragment character. With none of them find_first_of gives
    // npos and substr keeps the whole rest, so ".../addons/details" and ".../addons/details?x=1"
    // both yield "details".
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.empty()) return std::nullopt;
    return ascii_lower(rest);
  };
  r.parse_github_repo = [](std::string_view text) -> std::optional<std::string> {
    std::string_view t = trim(text);
    // At most one prefix is removed, because the loop breaks on the first hit. A bare "owner/name"
    // matches none of them and passes through unchanged.
    for (std::string_view prefix : {"https://github.com/", "http://github.com/", "github.com/"}) {
      if (t.starts_with(prefix)) {
        t.remove_prefix(prefix.size());
        break;
      }
    }
    while (t.ends_with('/')) t.remove_suffix(1);
    auto slash = t.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == t.size() ||
        t.find('/', slash + 1) != std::string_view::npos || t.find(' ') != std::string_view::npos) {
      return std::nullopt;
    }
    // The letter case is kept as typed, so whoever compares two repositories has to ignore case.
    // The merge test with "Someone/Cool-Addon" relies on that.
    return std::string(t);
  };
  r.is_curated_github_repo = [](std::string_view repo) { return iequals_ascii(repo, "DeadlyBossMods/DBM-Retail"); };
  return r;
}

// Sets only what most tests vary. A test assigns summary, author, dates, versions or the installed
// flag on the returned value afterwards.
AddonSearchResult hit(AddonProvider provider, std::string id, std::string name, std::uint64_t downloads = 0) {
  AddonSearchResult r;
  r.provider = provider;
  r.external_id = std::move(id);
  r.name = std::move(name);
  r.download_count = downloads;
  return r;
}

// Keeps the order of the results, so comparing against a list of names checks ranking and
// membership in one go.
std::vector<std::string> names_of(const std::vector<AddonSearchResult>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r.name);
  return out;
}

// Lower tiers are better. In these rows 0 is an equal title or a tag, 1 a title that begins with
// the query as whole words or with only digits after it, 2 query words that begin title words, 3
// text inside the cleaned title, 4 text only in the full name, 5 the author, 6 the summary and 7
// no match.
TEST(SearchMatchTier, TableOfQueriesAndNames) {
  struct Case {
    const char* query;
    const char* name;
    const char* author;
    const char* summary;
    int tier;
  };
  // A row gives the best tier that applies. "threat castbar" reaches 6 although the summary has
  // the words in the other order and the longer "castbars", so summary words are matched one by
  // one and not as a phrase.
  const Case cases[] = {
      {"dbm", "Deadly Boss Mods", "", "", 0},                         // acronym tag
      {"dbm", "Deadly Boss Mods (DBM)", "", "", 0},                   // bracket tag
      {"weak", "WeakAuras", "", "", 2},
      {"weakauras", "WeakAuras 2", "", "", 1},                        // digits after the query
      {"bag addon", "Bagnon - Bag Addon", "", "", 4},                 // cleaned title is Bagnon
      {"classic", "Questie (Classic)", "", "", 4},                    // flavour words are no tag
      {"thing", "Thing for Retail", "", "", 0},
      {"thing", "Thing by Someone", "", "", 0},
      {"  WeakAuras  ", "weakauras", "", "", 0},                      // query trimmed and lower-cased
      {"weak auras", "WeakAuras", "", "", 0},                         // normalised equality
      {"deadly boss", "Deadly Boss Mods - Core", "", "", 1},          // leading tokens
      {"boss mods", "Deadly Boss Mods", "", "", 2},                   // tokens begin title tokens
      {"boss", "Little Boss Helper", "", "", 2},
      {"oss", "Bossframe", "", "", 3},                                // inside the cleaned title
      {"core", "Deadly Boss Mods - Core", "", "", 4},                 // only in the full name
      {"tercioo", "Bagnon", "Tercioo", "", 5},                        // the author
      {"terc", "Bagnon", "Tercioo", "", 5},                           // 3+ characters inside the author
      {"er", "Bagnon", "Tercioo", "", 7},                             // too short for author containment
      {"nameplate", "Plater", "", "Nameplate addon", 6},              // the summary
      {"threat castbar", "Plater", "", "with castbars and threat", 6},
      {"nothing", "Plater", "", "", 7},
      {"!bugsack", "!BugSack", "", "", 0},                            // equal as typed
      {"bugsack", "!BugSack", "", "", 0},                             // leading ! cleaned away
      {"mdt", "Mythic Dungeon Tools [MDT]", "", "", 0},
      {"ab", "Alpha (ab) Beta", "", "", 0},                           // a tag inside the name
      {"x", "Thing (x)", "", "", 4},                                  // a one-letter bracket is no tag
      {"https://www.curseforge.com/wow/addons/details", "Details", "", "", 0},  // tiered by its slug
      {"https://www.curseforge.com/wow/addons/deta", "Details", "", "", 2},
  };
  // Needed by the two rows with links: the second is reduced to the slug "deta" and then ranked as
  // if that had been typed, which begins "Details" and gives 2.
  const auto recognize = test_recognizers();
  for (const auto& c : cases) {
    // Provider and id are the same for each row, so only the texts can account for a different
    // tier.
    auto r = hit(AddonProvider::CurseForge, "1", c.name);
    r.author = c.author;
    r.summary = c.summary;
    EXPECT_EQ(search_match_tier(r, c.query, recognize), c.tier) << "query '" << c.query << "' name '" << c.name << "'";
  }
  // A query of blanks trims to nothing and puts any result in tier 0, not 7. A blank search
  // therefore has no misses to drop.
  EXPECT_EQ(search_match_tier(hit(AddonProvider::CurseForge, "1", "Anything"), "   ", recognize), 0);
}

TEST(SearchTitles, CleanedTitlesAndTokens) {
  // Only leading exclamation marks go, so "Details!" keeps its own. In "Made for by Me" cutting at
  // " by " first would have left "Made for"; cutting at " for " leaves "Made".
  const std::pair<const char*, const char*> cases[] = {
      {"Bagnon - Bag Addon", "Bagnon"},
      {"Thing for Retail", "Thing"},
      {"Thing by Someone", "Thing"},
      {"Questie (Classic)", "Questie"},
      {"Details! Damage Meter", "Details! Damage Meter"},
      {"  !!BugSack  ", "BugSack"},
      {"Atlas \u2013 Maps | Extra", "Atlas"},
      {" - leading dash kept", "- leading dash kept"},   // nothing before the separator
      {"For the Horde", "For the Horde"},                 // " for " needs text before it
      {"Made for by Me", "Made"},                         // " for " is tried before " by "
  };
  for (const auto& [name, cleaned] : cases) {
    EXPECT_EQ(clean_search_title(name), cleaned) << name;
  }
  // Everything but ASCII letters and digits separates, so "3.0" becomes two tokens. The run of
  // space, dash and space yields no empty token between "0" and "chat".
  EXPECT_EQ(search_tokens("Prat 3.0 — Chat!x"), (std::vector<std::string>{"prat", "3", "0", "chat", "x"}));
  // The accented letter is two UTF-8 bytes, neither of them an ASCII letter, so it splits the word
  // instead of being folded to "e".
  EXPECT_EQ(search_tokens("Caf\u00e9Bar"), (std::vector<std::string>{"caf", "bar"}));
}

// Merging groups results by this key, so a suffix missing from the rules leaves one add-on listed
// twice, and one that strips too much joins different add-ons. The separate 2 of "WeakAuras 2"
// goes, while the 4 that is part of "Bartender4" stays.
TEST(CanonicalAddonKey, SuffixesAndAliases) {
  const std::pair<const char*, const char*> cases[] = {
      {"WeakAuras", "weakauras"},
      {"WeakAuras 2", "weakauras"},
      {"Deadly Boss Mods (DBM)", "deadlybossmods"},
      {"Deadly Boss Mods DBM", "deadlybossmods"},
      {"Details! Damage Meter", "details"},
      {"Questie (Classic)", "questie"},
      {"Questie - Classic", "questie"},
      {"Atlas Classic", "atlas"},
      {"Leatrix Plus (Era)", "leatrixplus"},
      {"Bartender4 - Retail", "bartender4"},
      {"Bartender4 - Mists of Pandaria", "bartender4"},
      {"Mythic Dungeon Tools (MDT)", "mythicdungeontools"},
      {"Mythic Dungeon Tools MDT", "mythicdungeontools"},
      {"BigWigs Bossmods", "bigwigs"},
      {"Plater Nameplates", "plater"},
      {"Bagnon Addon", "bagnon"},
      {"Classic", "classic"},                       // nothing would be left: suffix kept
      {"Questie (Classic) Addon", "questieclassic"},  // each suffix is tried once, in table order
      {"Foo Addon (Classic)", "foo"},
      {"Foo Classic Classic", "fooclassic"},
      {"!!!", ""},
      {"\u00c9toile", "toile"},
  };
  // Two rows show the table order. "Foo Addon (Classic)" loses "(Classic)" first and then "Addon",
  // leaving "foo". In "Questie (Classic) Addon" the flavour is not yet at the end when it is
  // tried, so only "Addon" goes and "questieclassic" remains.
  for (const auto& [name, key] : cases) EXPECT_EQ(canonical_addon_key(name), key) << name;
}

// The smaller number is preferred when duplicates compete. GitHub holds two ranks, curated 3 and
// other repositories 5, with Local between them at 4.
TEST(ProviderPriority, OrderOfSources) {
  const auto recognize = test_recognizers();
  EXPECT_EQ(provider_priority(hit(AddonProvider::TukUi, "elvui", "ElvUI"), recognize), 0);
  EXPECT_EQ(provider_priority(hit(AddonProvider::CurseForge, "1", "A"), recognize), 1);
  EXPECT_EQ(provider_priority(hit(AddonProvider::WowInterface, "1", "A"), recognize), 2);
  // The id is in lower case while the curated name is mixed, so this also checks that the lookup
  // ignores case.
  EXPECT_EQ(provider_priority(hit(AddonProvider::GitHub, "deadlybossmods/dbm-retail", "A"), recognize), 3);
  EXPECT_EQ(provider_priority(hit(AddonProvider::Local, "x", "A"), recognize), 4);
  EXPECT_EQ(provider_priority(hit(AddonProvider::GitHub, "someone/addon", "A"), recognize), 5);
}

TEST(MergeSearchResults, SameKeyKeepsTheBetterSourceAndFillsItsGaps) {
  const auto recognize = test_recognizers();
  // The names differ, but both reduce to the key "weakauras", which makes the two results
  // duplicates.
  auto curse = hit(AddonProvider::CurseForge, "65387", "WeakAuras", 100);
  auto wowi = hit(AddonProvider::WowInterface, "24910", "WeakAuras 2", 500);
  wowi.thumbnail_url = "https://wowi/thumb.png";
  wowi.summary = "Powerful auras";
  wowi.categories = {"Combat"};
  wowi.last_updated = "2026-01-01";
  curse.website_url = "https://cf/weakauras";

  // The arguments after the list are the query, empty here so that matching plays no part, and the
  // sort field: 2 orders by downloads, 3 by last update.
  auto merged = merge_search_results({curse, wowi}, "", 2, recognize);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].provider, AddonProvider::CurseForge);
  EXPECT_EQ(merged[0].external_id, "65387");
  // The count is the larger of the two, max(100, 500), neither the kept result's own nor the sum
  // of 600.
  EXPECT_EQ(merged[0].download_count, 500u);
  // From here on the kept CurseForge result had no value of its own, so each one comes from the
  // duplicate that was merged away.
  EXPECT_EQ(merged[0].thumbnail_url, "https://wowi/thumb.png");
  EXPECT_EQ(merged[0].summary, "Powerful auras");
  EXPECT_EQ(merged[0].categories, std::vector<std::string>{"Combat"});
  EXPECT_EQ(merged[0].last_updated, "2026-01-01");
  // Set on the kept result and absent from the other, so filling gaps must not clear it.
  EXPECT_EQ(merged[0].website_url, "https://cf/weakauras");

  // The order of arrival does not change which one stays.
  auto reversed = merge_search_results({wowi, curse}, "", 2, recognize);
  ASSERT_EQ(reversed.size(), 1u);
  EXPECT_EQ(reversed[0].provider, AddonProvider::CurseForge);
}

TEST(MergeSearchResults, SummaryRules) {
  const auto recognize = test_recognizers();
  auto wowi = hit(AddonProvider::WowInterface, "1", "Bagnon");
  // Text of this form counts as generic. It is recognised by its wording and not by the provider,
  // since the Tukui result below carries it too.
  wowi.summary = "WoWInterface addon \u2014 v1.0";
  auto tukui = hit(AddonProvider::TukUi, "bagnon", "Bagnon");
  tukui.summary = "WoWInterface addon \u2014 v2.0";
  auto curse = hit(AddonProvider::CurseForge, "2", "Bagnon");
  curse.summary = "Single bag window";

  // Kept: Tukui (priority 0); its generic summary gives way to a real one, never to another generic one.
  auto merged = merge_search_results({wowi, tukui}, "", 2, recognize);
  ASSERT_EQ(merged.size(), 1u);
  // Both summaries are generic, so the kept result holds on to its own v2.0 text.
  EXPECT_EQ(merged[0].summary, "WoWInterface addon \u2014 v2.0");
  merged = merge_search_results({wowi, tukui, curse}, "", 2, recognize);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].provider, AddonProvider::TukUi);
  // The CurseForge result loses on priority, 1 against 0, yet still supplies the summary.
  EXPECT_EQ(merged[0].summary, "Single bag window");
}

TEST(MergeSearchResults, UncuratedGithubDefersToCatalogueEntries) {
  const auto recognize = test_recognizers();
  // "Cool Addon" loses its suffix and shares the key "cool" with the catalogue entry. The large
  // download count would show up in the merged result if the repository were treated as an
  // ordinary duplicate.
  auto repo = hit(AddonProvider::GitHub, "Someone/Cool-Addon", "Cool Addon", 9999);
  repo.thumbnail_url = "https://avatars/someone.png";
  auto curse = hit(AddonProvider::CurseForge, "77", "Cool", 10);

  // No source address on the catalogue entry: the repository vanishes without filling anything.
  for (const auto& list : {std::vector{repo, curse}, std::vector{curse, repo}}) {
    // Both arrival orders matter: the repository must give way whether it is met before or after
    // the catalogue entry.
    auto merged = merge_search_results(list, "", 2, recognize);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].provider, AddonProvider::CurseForge);
    // Still 10 and not 9999, which tells deferring apart from merging, where the larger count
    // would be taken.
    EXPECT_EQ(merged[0].download_count, 10u);
    EXPECT_FALSE(merged[0].thumbnail_url);
  }

  // A source address naming another repository, or one that is no repository: still deferred.
  for (const char* source : {"https://github.com/other/cool-addon", "https://example.com/cool"}) {
    auto listed = curse;
    // The first address parses to "other/cool-addon", which differs in its owner. The second
    // parses to nothing, so there is no repository to compare with.
    listed.source_url = source;
    auto merged = merge_search_results({repo, listed}, "", 2, recognize);
    ASSERT_EQ(merged.size(), 1u) << source;
    EXPECT_FALSE(merged[0].thumbnail_url) << source;
  }

  // The same repository in other letter case: a normal duplicate, the catalogue entry wins by
  // priority and takes what it lacks.
  auto linked = curse;
  linked.source_url = "https://github.com/someone/cool-addon";
  auto merged = merge_search_results({repo, linked}, "", 2, recognize);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].provider, AddonProvider::CurseForge);
  // Now the larger count is carried over, max(10, 9999), as for any two duplicates.
  EXPECT_EQ(merged[0].download_count, 9999u);
  EXPECT_EQ(merged[0].thumbnail_url, "https://avatars/someone.png");

  // A curated repository never defers; with fewer downloads it still loses on priority to CurseForge.
  auto curated = hit(AddonProvider::GitHub, "DeadlyBossMods/DBM-Retail", "Deadly Boss Mods", 1);
  curated.thumbnail_url = "https://avatars/dbm.png";
  // The bracketed tag is dropped from the key, so both names give "deadlybossmods".
  auto dbm = hit(AddonProvider::CurseForge, "3358", "Deadly Boss Mods (DBM)", 5);
  merged = merge_search_results({curated, dbm}, "", 2, recognize);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].provider, AddonProvider::CurseForge);
  // The image comes from the repository, which shows that it was merged in and not discarded.
  EXPECT_EQ(merged[0].thumbnail_url, "https://avatars/dbm.png");
  // A local result is no catalogue: an uncurated repository beside it is a plain duplicate.
  auto local = hit(AddonProvider::Local, "cool", "Cool", 0);
  // Local has priority 4 against 5 for an uncurated repository, so the local result stays and
  // takes the larger download count.
  merged = merge_search_results({local, repo}, "", 2, recognize);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].provider, AddonProvider::Local);
  EXPECT_EQ(merged[0].download_count, 9999u);
}

// The kept duplicate is chosen by four keys in turn, each used only when the ones before it are
// equal: the installed flag, source priority, downloads and position in the input.
TEST(MergeSearchResults, InstalledThenPriorityThenDownloadsThenFirst) {
  const auto recognize = test_recognizers();
  auto big = hit(AddonProvider::CurseForge, "1", "Bagnon", 1000);
  auto small = hit(AddonProvider::CurseForge, "2", "Bagnon", 10);
  small.installed = true;
  auto merged = merge_search_results({big, small}, "", 2, recognize);
  ASSERT_EQ(merged.size(), 1u);
  // The installed result stays with 10 downloads against 1000, so the user's own copy is not
  // replaced by a more popular listing. The count itself is still raised to 1000.
  EXPECT_EQ(merged[0].external_id, "2");
  EXPECT_TRUE(merged[0].installed);
  EXPECT_EQ(merged[0].download_count, 1000u);

  // Installed beats priority too.
  auto wowi = hit(AddonProvider::WowInterface, "9", "Bagnon", 1);
  wowi.installed = true;
  // WoWInterface has priority 2 against CurseForge's 1 and far fewer downloads, so only the
  // installed flag can put it first.
  merged = merge_search_results({big, wowi}, "", 2, recognize);
  EXPECT_EQ(merged[0].provider, AddonProvider::WowInterface);

  // Neither installed, one provider: more downloads, then the first one.
  auto uninstalled = small;
  uninstalled.installed = false;
  // The result with fewer downloads arrives first, so position alone would have kept the wrong
  // one.
  merged = merge_search_results({uninstalled, big}, "", 2, recognize);
  EXPECT_EQ(merged[0].external_id, "1");
  auto twin_a = hit(AddonProvider::CurseForge, "a", "Twin", 5);
  auto twin_b = hit(AddonProvider::CurseForge, "b", "Twin", 5);
  // With all other keys equal the earlier result stays. The swapped call below expects "b", which
  // rules out the id as a hidden tie-breaker.
  merged = merge_search_results({twin_a, twin_b}, "", 2, recognize);
  EXPECT_EQ(merged[0].external_id, "a");
  merged = merge_search_results({twin_b, twin_a}, "", 2, recognize);
  EXPECT_EQ(merged[0].external_id, "b");

  // Both installed: installed stays true, priority decides.
  auto both_a = wowi;
  auto both_b = big;
  both_b.installed = true;
  // The flag is equal on both sides and no longer decides, so priority 1 beats 2 although the
  // WoWInterface result arrives first.
  merged = merge_search_results({both_a, both_b}, "", 2, recognize);
  EXPECT_EQ(merged[0].provider, AddonProvider::CurseForge);
  EXPECT_TRUE(merged[0].installed);
}

TEST(MergeSearchResults, EmptyKeysAreLeftOut) {
  // "!!!" has an empty key. Were such results kept, unrelated names made only of symbols would all
  // share that key and collapse into one.
  auto merged = merge_search_results({hit(AddonProvider::CurseForge, "1", "!!!"), hit(AddonProvider::CurseForge, "2", "Ok")},
                                     "", 2, test_recognizers());
  EXPECT_EQ(names_of(merged), std::vector<std::string>{"Ok"});
}

TEST(MergeSearchResults, WeakMatchesDroppedOnlyWithEnoughGoodOnes) {
  const auto recognize = test_recognizers();
  // The id repeats the name, so the results have different ids as long as the names differ.
  // Downloads stay 0, which leaves the order to the tiers.
  auto by_summary = [](std::string name, std::string summary) {
    auto r = hit(AddonProvider::CurseForge, name, name);
    r.summary = std::move(summary);
    return r;
  };
  // Tiers 3, 7, 7: nothing dropped; the misses go last.
  auto kept = merge_search_results({hit(AddonProvider::CurseForge, "x", "Zeta", 50), hit(AddonProvider::CurseForge, "y", "Yak", 40),
                                    hit(AddonProvider::CurseForge, "b", "Abossb", 1)},
                                   "boss", 2, recognize);
  // One match in tier 3 is not enough to drop the misses. The tier outranks downloads, so "Abossb"
  // leads with 1, and the two misses follow by their counts, 50 before 40.
  EXPECT_EQ(names_of(kept), (std::vector<std::string>{"Abossb", "Zeta", "Yak"}));
  // Tiers 2, 3, 5, 7: more than two matches, the miss is dropped.
  auto author = hit(AddonProvider::CurseForge, "a", "Plater", 1);
  // "boss" is found inside the author's name, ignoring case, and has at least the three characters
  // this needs. That gives tier 5, which still counts as a match.
  author.author = "TheBossman";
  auto four = merge_search_results({by_summary("Abossb", ""), by_summary("Deadly Boss Mods - Core", ""),
                                    author, by_summary("Zeta", "")},
                                   "boss", 2, recognize);
  // "Boss" begins a word of the first title (2), lies inside the second (3) and in the author of
  // the third (5). With three matches "Zeta" goes.
  EXPECT_EQ(names_of(four), (std::vector<std::string>{"Deadly Boss Mods - Core", "Abossb", "Plater"}));
  // Tiers 1, 7: the miss is dropped.
  auto strong = merge_search_results({hit(AddonProvider::CurseForge, "w", "WeakAuras 2"), hit(AddonProvider::CurseForge, "z", "Zeta", 99)},
                                     "weakauras", 2, recognize);
  // A single match suffices when it is a strong one: "WeakAuras 2" is tier 1. The 99 downloads do
  // not save "Zeta".
  EXPECT_EQ(names_of(strong), std::vector<std::string>{"WeakAuras 2"});
}

TEST(MergeSearchResults, OrderWithinTiersAndForBlankQueries) {
  const auto recognize = test_recognizers();
  // The five keys differ, so nothing merges and only the order is tested. For the blank query
  // Delta leads with 500 downloads. The other four tie at 10 and go by priority: Epsilon 0, Alpha
  // and Gamma 1 and then by name, beta 2.
  std::vector<AddonSearchResult> list = {
      hit(AddonProvider::WowInterface, "1", "beta", 10), hit(AddonProvider::CurseForge, "2", "Alpha", 10),
      hit(AddonProvider::CurseForge, "3", "Gamma", 10), hit(AddonProvider::GitHub, "o/delta", "Delta", 500),
      hit(AddonProvider::TukUi, "eps", "Epsilon", 10)};
  // Blank query: downloads, then priority, then the lower-cased name.
  EXPECT_EQ(names_of(merge_search_results(list, "  ", 2, recognize)),
            (std::vector<std::string>{"Delta", "Epsilon", "Alpha", "Gamma", "beta"}));

  // Recently updated: dated results first, the newest first, then downloads; undated last
  // whatever their downloads.
  list[0].last_updated = "2026-03-01T00:00:00Z";
  list[1].last_updated = "2026-05-01T00:00:00Z";
  list[2].last_updated = "2026-03-01T00:00:00Z";
  // Gamma and beta share a date, so this makes downloads, 20 against 10, decide between them.
  list[2].download_count = 20;
  // Delta's 500 downloads place it only ahead of Epsilon, the other undated result.
  EXPECT_EQ(names_of(merge_search_results(list, "", 3, recognize)),
            (std::vector<std::string>{"Alpha", "Gamma", "beta", "Delta", "Epsilon"}));

  // With a query the tier comes first; sort field 3 orders within a tier.
  auto auras = hit(AddonProvider::CurseForge, "w1", "WeakAuras", 1);
  // "Weak" is a whole leading word here and in "Weak Pack", so both are tier 1, while "WeakAuras"
  // only begins with it and is tier 2.
  auto kit = hit(AddonProvider::CurseForge, "w2", "Weak UI Kit", 1);
  kit.last_updated = "2026-06-01";
  auto pack = hit(AddonProvider::CurseForge, "w3", "Weak Pack", 1000);
  // Within tier 1 the dated kit precedes the undated pack despite 1 download against 1000.
  // "WeakAuras" stays last because the sort field never lifts a result over a better tier.
  EXPECT_EQ(names_of(merge_search_results({pack, kit, auras}, "weak", 3, recognize)),
            (std::vector<std::string>{"Weak UI Kit", "Weak Pack", "WeakAuras"}));
  // The same input sorted by downloads swaps the two tier 1 results; the kit's date no longer
  // counts.
  EXPECT_EQ(names_of(merge_search_results({pack, kit, auras}, "weak", 2, recognize)),
            (std::vector<std::string>{"Weak Pack", "Weak UI Kit", "WeakAuras"}));
}

TEST(CompareSearchResults, EqualOnlyWhenEveryKeyIsEqual) {
  const auto recognize = test_recognizers();
  // A ranked result pairs a result with the tier already worked out, so the comparison reads the
  // tier and does not need the query.
  RankedResult a{hit(AddonProvider::CurseForge, "1", "Same", 5), 2};
  RankedResult b{hit(AddonProvider::CurseForge, "2", "SAME", 5), 2};
  // The names differ only in case and the ids are no sort key, so equivalent here means equal in
  // rank and not the same add-on.
  EXPECT_EQ(compare_search_results(a, b, true, 2, recognize), std::weak_ordering::equivalent);
  b.tier = 1;
  // The third argument says whether tiers count. With it a has 2 against 1 and sorts later;
  // without it, as in the next check, the two tie again.
  EXPECT_EQ(compare_search_results(a, b, true, 2, recognize), std::weak_ordering::greater);
  EXPECT_EQ(compare_search_results(a, b, false, 2, recognize), std::weak_ordering::equivalent);
  a.result.last_updated = "2026";
  // Less means placed earlier: under field 3 a result with a date precedes one without. Field 2
  // ignores the date, so the last check finds a tie.
  EXPECT_EQ(compare_search_results(a, b, false, 3, recognize), std::weak_ordering::less);
  EXPECT_EQ(compare_search_results(a, b, false, 2, recognize), std::weak_ordering::equivalent);
}

TEST(DropWeakMatches, RemovesTierSevenInPlace) {
  std::vector<RankedResult> list = {{hit(AddonProvider::CurseForge, "1", "a"), 7},
                                    {hit(AddonProvider::CurseForge, "2", "b"), 3},
                                    {hit(AddonProvider::CurseForge, "3", "c"), 7},
                                    {hit(AddonProvider::CurseForge, "4", "d"), 0}};
  drop_weak_matches(list);
  ASSERT_EQ(list.size(), 2u);
  // The survivors keep their input order. "b" with tier 3 stays ahead of "d" with tier 0, so
  // sorting is a separate step.
  EXPECT_EQ(list[0].result.name, "b");
  EXPECT_EQ(list[1].result.name, "d");
}

TEST(FindResultByCanonicalKey, FirstFittingResult) {
  auto retail = hit(AddonProvider::CurseForge, "1", "Questie", 5);
  retail.game_versions = {"11.0.2"};
  auto era = hit(AddonProvider::WowInterface, "2", "Questie (Classic)", 5);
  // The fitting version is second in the list and has a leading space, so the lookup has to go
  // through the versions and trim each one it compares.
  era.game_versions = {"4.4.0", " 1.15.4"};
  const std::vector<AddonSearchResult> list = {retail, era};

  // Both names give the key "questie". Unknown sets no condition on the game version, so the first
  // in the list is returned.
  EXPECT_EQ(find_result_by_canonical_key(list, "questie", Flavor::Unknown)->external_id, "1");
  // The retail entry comes first but lists only 11.0.2, so it is passed over for the one with
  // 1.15.4.
  EXPECT_EQ(find_result_by_canonical_key(list, "questie", Flavor::ClassicEra)->external_id, "2");
  EXPECT_EQ(find_result_by_canonical_key(list, "questie", Flavor::Retail)->external_id, "1");
  // The key matches twice, but neither version list fits this flavour. The answer is then empty
  // and does not fall back to the first key match.
  EXPECT_FALSE(find_result_by_canonical_key(list, "questie", Flavor::Forever));
  EXPECT_FALSE(find_result_by_canonical_key(list, "", Flavor::Unknown));
  // The name's own key is empty as well, so plain equality would have matched. An empty key has to
  // be refused explicitly.
  EXPECT_FALSE(find_result_by_canonical_key({hit(AddonProvider::CurseForge, "3", "!!!")}, "", Flavor::Unknown));
}

}  // namespace
}  // namespace corvanthe
