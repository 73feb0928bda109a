/*
 * Finds GitHub add-ons in two ways: by matching a built-in list of known repositories, which needs
 * no network, and by asking GitHub's repository search. Both give the same result records, with
 * the "owner/name" text as the id that the installed set is checked against. The list also serves
 * to recognise a curated repository and to find one from an add-on's name. The helpers at the end
 * turn typed text or links into that "owner/name" form and check it before it is used in a
 * request.
 */
#include "providers/github_catalog/catalog.hpp"

#include <algorithm>

#include "common/format.hpp"
#include "common/text.hpp"
#include "records/list_ops.hpp"

namespace corvanthe {

namespace {

// Owners and authors of the rows whose maintainers publish under their own accounts are
// those accounts as they stand on GitHub.
constexpr std::array<CuratedGithubAddon, 23> kCatalog = {{
    {"BigWigsMods/BigWigs", "BigWigs Bossmods", "BigWigsMods", "Boss Encounters",
     "Modular, lightweight, non-intrusive raid boss encounter warnings and timers.", 26, 1014, 0},
    {"BigWigsMods/LittleWigs", "LittleWigs", "BigWigsMods", "Boss Encounters",
     "Dungeon and Mythic+ boss encounter modules for BigWigs.", 26, 1014, 2},
    {"DeadlyBossMods/DeadlyBossMods", "Deadly Boss Mods (DBM)", "MysticalOS", "Boss Encounters",
     "Raid and dungeon boss timers, alerts, and voice warnings.", 26, 1014, 0},
    {"WeakAuras/WeakAuras2", "WeakAuras", "WeakAuras Team", "Combat",
     "Flexible framework for displaying customizable graphics for buffs, debuffs, and events.", 25, 1019, 1},
    {"Tercioo/Plater-Nameplates", "Plater Nameplates", "Terciob", "Unit Frames",
     "Highly customizable enemy & friendly nameplates with threat, castbars, and scripting.", 21, 1016, 0},
    {"Questie/Questie", "Questie", "Questie Team", "Quests",
     "Classic & Era quest helper showing available quests, objectives, and turn-ins on your map.", 18, 1013, 3},
    {"RaiderIO/raiderio-addon", "Raider.IO Mythic Plus & Raid Progress", "Raider.IO", "Combat",
     "In-game Mythic+ scores, raid progression, and tooltip stats.", 25, 1019, 2},
    {"Nnoggie/MythicDungeonTools", "Mythic Dungeon Tools", "Nnoggie", "Boss Encounters",
     "Plan and share Mythic+ dungeon routes, pulls, and enemy forces.", 26, 1014, 2},
    {"Nevcairiel/Bartender4", "Bartender4", "Nevcairiel", "Action Bars",
     "Full action bar replacement with custom layouts, keybinding, and visibility rules.", 19, 1018, 0},
    {"tullamods/Dominos", "Dominos", "Tuller", "Action Bars",
     "Clean, lightweight modular action bar and cast bar replacement.", 19, 1018, 0},
    {"tullamods/OmniCC", "OmniCC", "Tuller", "Action Bars",
     "Displays numeric cooldown timers directly on action buttons and items.", 19, 1018, 0},
    {"tullamods/tullaRange", "tullaRange", "Tuller", "Action Bars",
     "Colors action buttons when out of range or lacking mana/energy.", 19, 1018, 0},
    {"Cidan/BetterBags", "BetterBags", "Cidan", "Bags & Inventory",
     "Modern categorized all-in-one bag replacement inspired by AdiBags.", 20, 1009, 0},
    {"AdiAddons/AdiBags", "AdiBags", "AdiAddons", "Bags & Inventory",
     "Classic categorized bag addon grouping items automatically into sections.", 20, 1009, 0},
    {"Nevcairiel/ShadowedUnitFrames", "Shadowed Unit Frames", "Shadowed", "Unit Frames",
     "Lightweight, highly configurable unit frames for player, target, party, and raid.", 21, 1016, 0},
    {"Hekili/hekili", "Hekili Priority Helper", "Hekili", "Combat",
     "Real-time DPS and tank rotation priority recommendations.", 25, 1019, 2},
    {"Nevcairiel/Mapster", "Mapster", "Nevcairiel", "Map & Minimap",
     "Enhanced World Map with coordinates, fog-of-war clearing, and scaling.", 24, 1011, 0},
    {"Nevcairiel/GatherMate2", "GatherMate2", "Nevcairiel", "Map & Minimap",
     "Collects and displays herb, mining, fishing, and treasure nodes on your map and minimap.", 24, 1011, 0},
    {"Stanzilla/AdvancedInterfaceOptions", "AdvancedInterfaceOptions", "Stanzilla", "UI & Misc",
     "Restores hidden WoW interface settings and provides a CVar browser.", 27, 1017, 0},
    {"funkydude/BugSack", "BugSack", "funkydude", "UI & Misc",
     "Catches Lua errors cleanly in a minimap sack instead of interrupting gameplay.", 27, 1017, 0},
    {"funkydude/BasicChatMods", "BasicChatMods", "funkydude", "UI & Misc",
     "Minimalist chat improvements: copy text, timestamps, URLs, and history.", 27, 1001, 0},
    {"sylvanaar/prat-3-0", "Prat 3.0", "Sylvanaar", "UI & Misc",
     "Modular chat frame enhancement suite with class colors, copy, and sounds.", 27, 1001, 0},
    {"ketho-wow/KethoCombatLog", "KethoCombatLog", "Ketho", "Combat",
     "Clean, readable combat log viewer for World of Warcraft.", 25, 1019, 0},
}};

// Counts as curated for ranking, but is no row of the list.
constexpr std::string_view kDbmRetailRepo = "DeadlyBossMods/DBM-Retail";

// An empty needle is found in any text, which is why callers test normalised names for emptiness
// first.
bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

bool repo_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

}  // namespace

const std::array<CuratedGithubAddon, 23>& curated_github_addons() { return kCatalog; }

// Scope 0 fits all flavours, 1 all but Forever, 2 the retail ones and 3 the classic ones. An
// unknown flavour counts as retail, so Questie, with scope 3, is hidden for it. A number not
// listed here hides its row.
bool scope_allows(std::uint8_t scope, Flavor flavor) {
  switch (scope) {
    case 0:
      return true;
    case 1:
      return flavor != Flavor::Forever;
    case 2:
      return flavor == Flavor::Retail || flavor == Flavor::RetailPtr || flavor == Flavor::RetailBeta ||
             flavor == Flavor::Unknown;
    case 3:
      return flavor == Flavor::Classic || flavor == Flavor::ClassicEra || flavor == Flavor::ClassicAnniversary ||
             flavor == Flavor::Forever || flavor == Flavor::ClassicPtr;
    default:
      return false;
  }
}

std::vector<AddonSearchResult> search_curated_github_addons(std::string_view site, std::string_view query,
                                                            Flavor flavor, const std::vector<std::uint32_t>& category_ids,
                                                            const std::set<std::string>& installed_ids) {
  const std::string ql = ascii_lower(trim(query));
  // A second form of the query without punctuation or spaces, compared with names reduced in the
  // same way.
  const std::string qn = normalize_alnum_lower(ql);
  const std::vector<std::string> terms = split_whitespace(ql);

  std::vector<AddonSearchResult> results;
  for (const auto& row : kCatalog) {
    if (!scope_allows(row.scope, flavor)) continue;
    // No chosen category means no filter. Otherwise one id is enough, and it may be either
    // catalogue's number for the row's category.
    if (!category_ids.empty() &&
        std::find_if(category_ids.begin(), category_ids.end(), [&](std::uint32_t id) {
          return id == row.wowi_category_id || id == row.curseforge_category_id;
        }) == category_ids.end()) {
      continue;
    }
    const std::string text = ascii_lower(format("{} {} {} {}", row.name, row.repo, row.author, row.summary));
    // Any of four tests will do: an empty query, the whole query found in the text, the reduced
    // query found in the reduced name, or all words found in any order. "weak-auras" fits
    // WeakAuras through the reduced name, and "timers raid" fits BigWigs through its separate
    // words.
    const bool fits = ql.empty() || contains(text, ql) ||
                      (!qn.empty() && contains(normalize_alnum_lower(row.name), qn)) ||
                      (!terms.empty() && std::all_of(terms.begin(), terms.end(),
                                                     [&](const std::string& term) { return contains(text, term); }));
    if (!fits) continue;

    AddonSearchResult result;
    result.provider = AddonProvider::GitHub;
    result.external_id = std::string(row.repo);
    result.name = std::string(row.name);
    result.author = std::string(row.author);
    result.summary = std::string(row.summary);
    result.download_count = 0;
    result.website_url = format("{}/{}", site, row.repo);
    result.source_url = result.website_url;
    result.allow_mod_distribution = true;
    result.installed = installed_ids.contains(result.external_id);
    result.categories = {std::string(row.category)};
    results.push_back(std::move(result));
  }
  return results;
}

// A failed transfer and an unreadable body are errors, but a reply with a failure status, such as
// a rate limit, gives an empty list. Callers cannot tell that from a search without hits.
Result<std::vector<AddonSearchResult>> search_github_repositories(const GithubService& github, std::string_view query,
                                                                  const std::set<std::string>& installed_ids) {
  // The topic term keeps the search to repositories tagged for the game, even when the query is
  // empty. One page of at most 20 is asked for, with the most starred first.
  Request request = Request::get(with_query(join_url(github.api, "/search/repositories"),
                                            {{"q", format("{} topic:world-of-warcraft", trim(query))},
                                             {"sort", "stars"},
                                             {"per_page", "20"}}));
  // GitHub's API refuses requests that carry no user agent.
  request.user_agent = "Corvanthe/0.2";
  request.headers.set("Accept", "application/vnd.github+json");
  auto reply = github.http.exchange(request);
  if (!reply) return fail(service_transfer_failure("GitHub", reply.error()));
  if (!reply->ok()) return std::vector<AddonSearchResult>{};
  auto parsed = json::from_text<GhRepoSearchResponse>(reply->body);
  if (!parsed) return fail(service_unreadable("GitHub"));

  std::vector<AddonSearchResult> results;
  results.reserve(parsed->items.size());
  for (auto& item : parsed->items) {
    AddonSearchResult result;
    result.provider = AddonProvider::GitHub;
    // Copied, not moved, because full_name is needed again for the installed check below; html_url
    // is likewise copied once before it is moved.
    result.external_id = item.full_name;
    result.name = std::move(item.name);
    result.author = std::move(item.owner.login);
    result.summary = item.description.value_or("GitHub World of Warcraft addon repository");
    result.download_count = item.stargazers_count;
    result.thumbnail_url = std::move(item.owner.avatar_url);
    result.website_url = item.html_url;
    result.source_url = std::move(item.html_url);
    result.allow_mod_distribution = true;
    result.installed = installed_ids.contains(item.full_name);
    result.categories = {"GitHub"};
    result.last_updated = std::move(item.pushed_at);
    results.push_back(std::move(result));
  }
  return results;
}

// Letter case is ignored, as GitHub does not tell repository names apart by it. The extra
// repository is tested first because the list has no row for it.
bool is_curated_github_repo(std::string_view repo) {
  if (iequals_ascii(repo, kDbmRetailRepo)) return true;
  return std::any_of(kCatalog.begin(), kCatalog.end(), [&](const auto& row) { return iequals_ascii(repo, row.repo); });
}

// Returns the first fitting row in list order, so the order of the rows decides when several fit.
// A name with no letters or digits gives none.
std::optional<std::string> find_curated_github_repo(std::string_view addon_name, Flavor flavor) {
  const std::string nn = normalize_alnum_lower(addon_name);
  if (nn.empty()) return std::nullopt;
  for (const auto& row : kCatalog) {
    if (!scope_allows(row.scope, flavor)) continue;
    const std::string en = normalize_alnum_lower(row.name);
    const std::string rn = normalize_alnum_lower(github_repo_parts(row.repo).name);
    // The name may equal the row's title or its repository name: "WeakAuras2" fits by the latter
    // alone. The last two tests are looser, so that variants such as "Deadly Boss Mods - Core"
    // still reach their row.
    const bool matches = nn == en || nn == rn || (contains(nn, "deadlybossmods") && contains(en, "deadlybossmods")) ||
                         (nn.starts_with("mythicdung") && en.starts_with("mythicdung"));
    if (matches) return std::string(row.repo);
  }
  return std::nullopt;
}

// Reduces a link or a short form to "owner/name". Trailing slashes go before the ".git" ending, so
// "owner/name.git/" becomes "owner/name", while "owner/.git" is left without a name and gives
// none.
std::optional<std::string> parse_github_repo(std::string_view text, std::string_view site_host) {
  std::string_view rest = trim(text);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  while (rest.ends_with(".git")) rest.remove_suffix(4);
  const std::string host_prefix = format("{}/", site_host);
  // The loop stops after one prefix is removed, so a bare "owner/name", which has none of them,
  // passes through unchanged.
  for (const std::string& prefix : {"https://" + host_prefix, "http://" + host_prefix, host_prefix}) {
    if (rest.starts_with(prefix)) {
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view owner = rest.substr(0, slash);
  const std::string_view name = rest.substr(slash + 1);
  if (owner.empty() || name.empty()) return std::nullopt;
  // A slash is no repo_char, so a link to a deeper page such as "owner/name/issues" fails here
  // instead of being cut to its repository.
  if (!std::all_of(owner.begin(), owner.end(), repo_char) || !std::all_of(name.begin(), name.end(), repo_char)) {
    return std::nullopt;
  }
  return format("{}/{}", owner, name);
}

// Splits without checking: "a/b/c" gives "a" and "b", and a text without a slash serves as both
// owner and name.
GithubRepoParts github_repo_parts(std::string_view repo) {
  const auto slash = repo.find('/');
  if (slash == std::string_view::npos) return {std::string(repo), std::string(repo)};
  const std::string_view rest = repo.substr(slash + 1);
  return {std::string(repo.substr(0, slash)), std::string(rest.substr(0, rest.find('/')))};
}

// The text must already be in the exact form that parse_github_repo returns, so links, outer
// spaces and a ".git" ending are refused rather than tidied.
bool is_requestable_repo(std::string_view repo) {
  auto parsed = parse_github_repo(repo);
  if (!parsed || *parsed != repo) return false;
  // A slash is certain here, since the parsed text equals the input.
  const auto slash = repo.find('/');
  // Dots pass the character check, but a piece that is just "." or ".." would be read as a step in
  // a URL path and lead to another address. Names such as "a..b" stay allowed.
  for (std::string_view piece : {repo.substr(0, slash), repo.substr(slash + 1)}) {
    if (piece == "." || piece == "..") return false;
  }
  return true;
}

}  // namespace corvanthe
