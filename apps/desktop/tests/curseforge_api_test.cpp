// The CurseForge request layer against a fake API: paths, queries, bodies, headers, and the
// message each operation gives for each outcome.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "curseforge_fake.hpp"
#include "providers/curseforge/api.hpp"

namespace corvanthe::curseforge {
namespace {

using testing::client_for;
using testing::error_of;
using testing::FakeCurseForge;

// A bare mod object with no `data` envelope. The "no envelope" case below serves it as it stands
// and expects every operation to refuse it.
const std::string kMod = R"({"id": 12, "name": "Bagnon", "slug": "bagnon"})";
const std::string kFile =
    R"({"id": 5, "modId": 12, "displayName": "Bagnon 1.0", "fileName": "bagnon.zip", "releaseType": 1,)"
    R"( "fileDate": "2024-01-01T00:00:00Z"})";

TEST(CurseForgeApi, SearchParameters) {
  // The comparison covers order as well as content, so moving a parameter in the builder fails
  // here. The fourth and fifth arguments become `pageSize` and `index`: 100 is the offset of the
  // first result, not a page number.
  auto plain = curseforge_search_params(517, {}, 2, 50, 100, "deadly boss");
  const QueryPairs expected = {{"gameId", "1"},      {"classId", "1"},   {"gameVersionTypeId", "517"},
                               {"searchFilter", "deadly boss"}, {"sortField", "2"}, {"sortOrder", "desc"},
                               {"pageSize", "50"},   {"index", "100"}};
  EXPECT_EQ(plain, expected);
  // The eight base pairs plus one category make nine, so an empty search text still keeps its
  // `searchFilter` pair. A single category goes out under the singular `categoryId`.
  auto one = curseforge_search_params(517, {1001}, 2, 50, 0, "");
  ASSERT_EQ(one.size(), 9u);
  EXPECT_EQ(one.back(), (std::pair<std::string, std::string>{"categoryId", "1001"}));
  // Several categories share one `categoryIds` pair holding a bracketed list, so the size stays at
  // nine instead of growing with each category.
  auto two = curseforge_search_params(517, {1001, 1017}, 2, 50, 0, "");
  ASSERT_EQ(two.size(), 9u);
  EXPECT_EQ(two.back(), (std::pair<std::string, std::string>{"categoryIds", "[1001,1017]"}));
  // Form encoding, not plain percent encoding: a space becomes `+`, which forces a literal plus to
  // `%2B`. `é` is escaped as its two UTF-8 bytes, `*` stays as it is, and `~` is escaped.
  EXPECT_EQ(form_urlencode({{"searchFilter", "a b+c/é*~"}, {"categoryIds", "[1,2]"}}),
            "searchFilter=a+b%2Bc%2F%C3%A9*%7E&categoryIds=%5B1%2C2%5D");
}

TEST(CurseForgeApi, SearchSendsTheQueryAndTheHeaders) {
  FakeCurseForge fake;
  fake.data("GET /v1/mods/search", "[" + kMod + "]");
  auto found = curseforge_search_mods(client_for(fake), curseforge_search_params(517, {1001, 1017}, 2, 50, 0, "a b"));
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->mods.size(), 1u);
  EXPECT_EQ(found->mods.at(0).slug, "bagnon");
  auto seen = fake.api_log().last();
  // The raw query is checked here, escapes included; the `param` check after it sees the same list
  // decoded.
  EXPECT_EQ(seen.query,
            "gameId=1&classId=1&gameVersionTypeId=517&searchFilter=a+b&sortField=2&sortOrder=desc&pageSize=50&index=0"
            "&categoryIds=%5B1001%2C1017%5D");
  EXPECT_EQ(seen.param("categoryIds"), "[1001,1017]");
  // The test hands over no key of its own. It is obtained while sending, which is why an
  // unreachable key service makes a fetch fail in MessagesOfEachOperation.
  EXPECT_EQ(seen.header("x-api-key"), "service-key");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("User-Agent"), "Corvanthe/0.1.0");
}

// Whether a search has more after a page, as its `pagination` block tells; a reply without
// the block has more when it filled the page that was asked.
TEST(CurseForgeApi, SearchPagesEndShortOrAtTheTotal) {
  struct Case {
    const char* what;
    std::string pagination;  // the block's JSON, or empty for none
    std::size_t mods;        // in `data`
    bool more;
  };
  // There is more only when the page is full, index plus count is below the total, and that sum is
  // also below 10000. For example 9900 + 50 = 9950 still has more, while 9950 + 50 = 10000 has
  // none although the total is 50000. In each row with a block, `resultCount` equals `mods`.
  const std::vector<Case> cases = {
      {"first of three pages", R"({"index": 0, "pageSize": 50, "resultCount": 50, "totalCount": 120})", 50, true},
      {"second of three", R"({"index": 50, "pageSize": 50, "resultCount": 50, "totalCount": 120})", 50, true},
      {"the last, short", R"({"index": 100, "pageSize": 50, "resultCount": 20, "totalCount": 120})", 20, false},
      {"full, at the total", R"({"index": 50, "pageSize": 50, "resultCount": 50, "totalCount": 100})", 50, false},
      {"short, though the total says more", R"({"index": 0, "pageSize": 50, "resultCount": 30, "totalCount": 900})", 30,
       false},
      {"the search window's end", R"({"index": 9950, "pageSize": 50, "resultCount": 50, "totalCount": 50000})", 50,
       false},
      {"one page before it", R"({"index": 9900, "pageSize": 50, "resultCount": 50, "totalCount": 50000})", 50, true},
      {"no block, full page", "", 50, true},
      {"no block, short page", "", 49, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string data;
    for (std::size_t i = 0; i < c.mods; ++i) {
      // The comma goes before every item but the first, which keeps the JSON array valid. The
      // explicit std::string is needed because two character pointers can't be added.
      data += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(i + 1) + R"(, "name": "M", "slug": "m"})";
    }
    FakeCurseForge fake;
    // `pagination` sits beside `data` in the reply, so the whole body is written out here instead
    // of going through `fake.data`.
    fake.on("GET /v1/mods/search", 200,
            R"({"data": [)" + data + "]" + (c.pagination.empty() ? "" : R"(, "pagination": )" + c.pagination) + "}");
    // Each row asks for index 0, so the position has to come from the reply's block: "full, at the
    // total" would count 0 + 50 < 100 and claim more if the requested index were used. Without a
    // block, the requested size of 50 is the measure, so 49 mods end the search.
    auto page = curseforge_search_mods(client_for(fake), curseforge_search_params(517, {}, 2, 50, 0, ""));
    // A failed ASSERT leaves the whole test, so the rows after it don't run.
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->mods.size(), c.mods);
    EXPECT_EQ(page->more, c.more);
  }
}

TEST(CurseForgeApi, MessagesOfEachOperation) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    // The expected message of each operation for the same status and body.
    std::string search, mod, file;
  };
  // Search names the status and singles out 403 as a key problem, while the mod and file fetches
  // give one message for all three error statuses. A 200 whose body can't be read has its own
  // message in each operation.
  const std::vector<Case> cases = {
      {"server error", 500, "{}", "CurseForge is temporarily unavailable (status 500).",
       "Could not load addon details from CurseForge.", "Could not find that addon version on CurseForge."},
      {"not found", 404, "{}", "CurseForge is temporarily unavailable (status 404).",
       "Could not load addon details from CurseForge.", "Could not find that addon version on CurseForge."},
      {"refused", 403, "{}", "CurseForge rejected the API key. Check your CurseForge key in Settings.",
       "Could not load addon details from CurseForge.", "Could not find that addon version on CurseForge."},
      {"unreadable", 200, R"({"data": {"id": "x"}})", "Received an unexpected response from CurseForge.",
       "Received invalid addon details from CurseForge.", "Received invalid release metadata from CurseForge."},
      {"no envelope", 200, kMod, "Received an unexpected response from CurseForge.",
       "Received invalid addon details from CurseForge.", "Received invalid release metadata from CurseForge."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCurseForge fake;
    fake.on("GET /v1/mods/search", c.status, c.body);
    fake.on("GET /v1/mods/12", c.status, c.body);
    fake.on("GET /v1/mods/12/files/5", c.status, c.body);
    auto client = client_for(fake);
    EXPECT_EQ(error_of(curseforge_search_mods(client, {})), c.search);
    EXPECT_EQ(error_of(fetch_curseforge_mod(client, 12)), c.mod);
    EXPECT_EQ(error_of(fetch_curseforge_file(client, 12, 5)), c.file);
  }

  testing::ClosedPort closed;
  FakeCurseForge fake;
  auto client = client_for(fake);
  // Only the API address is moved to the closed port, so these failures come from the connection
  // and not from a status or body.
  client.endpoints.api = closed.url("/v1");
  EXPECT_EQ(error_of(curseforge_search_mods(client, {})),
            "Could not reach CurseForge. Please check your internet connection.");
  EXPECT_EQ(error_of(fetch_curseforge_mod(client, 12)), "Could not reach CurseForge right now.");
  EXPECT_EQ(error_of(fetch_curseforge_file(client, 12, 5)),
            "Could not reach CurseForge to fetch the addon release.");
  // The key service's own words are dropped too.
  auto no_key = client_for(fake);
  // Here the API address still points at the fake and only the key lookup fails, yet the caller
  // sees the same text as for an unreachable API.
  no_key.endpoints.key_service = closed.url("/api");
  EXPECT_EQ(error_of(fetch_curseforge_mod(no_key, 12)), "Could not reach CurseForge right now.");
}

TEST(CurseForgeApi, ModAndFileRead) {
  FakeCurseForge fake;
  fake.data("GET /v1/mods/12", kMod);
  fake.data("GET /v1/mods/12/files/5", kFile);
  auto client = client_for(fake);
  EXPECT_EQ(fetch_curseforge_mod(client, 12).value().name, "Bagnon");
  EXPECT_EQ(fetch_curseforge_file(client, 12, 5).value().file_name, "bagnon.zip");
}

TEST(CurseForgeApi, BuildersMakeThePostBodies) {
  FakeCurseForge fake;
  fake.data("POST /v1/mods", "[" + kMod + "]");
  fake.data("POST /v1/fingerprints/1", R"({"exactMatches": []})");
  auto client = client_for(fake);
  // The sender obtains the key and passes it to the callback, which builds the request with it.
  // What comes back is the raw reply, so the body still has to be parsed by the caller.
  auto mods = send_with_curseforge_key(client, [&](const std::string& key) {
    return build_curseforge_mods_request(client, {12, 7}, key);
  });
  ASSERT_TRUE(mods);
  // Mod 7 was asked for too, but the reply holds only mod 12; a list shorter than the request
  // still reads.
  EXPECT_TRUE(read_payload<std::vector<CfMod>>(mods->body));
  auto prints = send_with_curseforge_key(client, [&](const std::string& key) {
    // 4294967295 is the largest 32-bit value and must reach the body as an unsigned number; a
    // signed conversion would write -1.
    return build_curseforge_fingerprint_request(client, {4294967295u, 3}, key);
  });
  ASSERT_TRUE(prints);
  auto seen = fake.api_log().seen();
  // Exactly two entries: the key lookup doesn't appear in this log, so the indexes below follow
  // the order of the two sends.
  ASSERT_EQ(seen.size(), 2u);
  // The ids keep the caller's order, 12 before 7, and are not sorted.
  EXPECT_EQ(seen[0].body, R"({"modIds":[12,7]})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_EQ(seen[1].body, R"({"fingerprints":[4294967295,3]})");
  EXPECT_EQ(seen[1].header("x-api-key"), "service-key");
  EXPECT_EQ(seen[1].header("Accept"), "application/json");
}

TEST(CurseForgeApi, VersionTypes) {
  // Both of the first two slugs contain "classic", so a loose match would take id 1 for Classic.
  // Entry 3 matches only if case is ignored, and entry 4 only through its name, since its slug
  // says nothing.
  const std::string types = R"([{"id": 1, "slug": "wow-cataclysm-classic", "name": "Cata"},)"
                            R"( {"id": 2, "slug": "wow-mists-of-pandaria-classic", "name": "MoP"},)"
                            R"( {"id": 3, "slug": "WOW-RETAIL", "name": "Retail"},)"
                            R"( {"id": 4, "slug": "something", "name": "WoW FOREVER realm"}])";
  FakeCurseForge fake;
  // Any status: a body that holds the list is used.
  fake.on("GET /v1/games/1/version-types", 500, R"({"data": )" + types + "}");
  auto client = client_for(fake);
  EXPECT_EQ(resolve_curseforge_version_type(client, Flavor::Classic), 2u);
  EXPECT_EQ(resolve_curseforge_version_type(client, Flavor::ClassicPtr), 2u);
  EXPECT_EQ(resolve_curseforge_version_type(client, Flavor::Retail), 3u);
  EXPECT_EQ(resolve_curseforge_version_type(client, Flavor::Forever), 4u);
  // No entry fits this flavor, so the built-in id is used, even though other slugs in the list
  // contain "classic".
  EXPECT_EQ(resolve_curseforge_version_type(client, Flavor::ClassicEra), 67408u);
  EXPECT_EQ(resolve_curseforge_version_type(client, Flavor::Unknown), 517u);
  // Six calls make six requests: the list is not kept between calls, and it is fetched even for
  // Unknown.
  EXPECT_EQ(fake.seen("GET /v1/games/1/version-types").size(), 6u);

  // An entry with neither slug nor name leads to the built-in id, not to an error.
  fake.on("GET /v1/games/1/version-types", 200, R"({"data": [{"id": 1}]})");
  EXPECT_EQ(resolve_curseforge_version_type(client, Flavor::ClassicAnniversary), 73246u);

  testing::ClosedPort closed;
  client.endpoints.api = closed.url("/v1");
  // With no reply at all, each flavor has a built-in id. The test and beta flavors share the id of
  // their live counterpart, such as 79434 for both Classic and ClassicPtr.
  const std::vector<std::pair<Flavor, std::uint32_t>> fallbacks = {
      {Flavor::Retail, 517},      {Flavor::Classic, 79434},    {Flavor::ClassicEra, 67408},
      {Flavor::ClassicAnniversary, 73246}, {Flavor::Forever, 88568}, {Flavor::RetailPtr, 517},
      {Flavor::RetailBeta, 517},  {Flavor::ClassicPtr, 79434}, {Flavor::Unknown, 517}};
  for (auto [flavor, id] : fallbacks) EXPECT_EQ(resolve_curseforge_version_type(client, flavor), id);
}

TEST(CurseForgeApi, IdsReadAsUnsigned32BitDecimals) {
  EXPECT_EQ(parse_curseforge_id("+123"), 123u);
  EXPECT_EQ(parse_curseforge_id("4294967295"), 4294967295u);
  // The whole text must be digits after at most one plus sign; spaces, a minus or trailing
  // characters refuse it. 4294967296 is one past the 32-bit maximum and is refused, not wrapped to
  // 0.
  for (const char* bad : {"", "+", "-1", "-123", "12a", " 1", "4294967296", "99999999999", "1.0", "++1"}) {
    EXPECT_FALSE(parse_curseforge_id(bad)) << bad;
  }
  EXPECT_FALSE(parse_optional_u32(std::nullopt));
  EXPECT_EQ(parse_optional_u32(std::string("7")), 7u);
}

TEST(CurseForgeApi, OptionalIdTextIsDecimalTextOnly) {
  // Missing and malformed text both give no value, which stays distinct from "0" reading as 0.
  // Leading zeros are accepted and still decimal, so "007" is 7. The twenty nines exceed 64 bits
  // as well, so overflow must be caught even in a wider type.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::uint32_t>>> cases = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},          {" 12", std::nullopt},
      {"12 ", std::nullopt},        {"-1", std::nullopt},        {"+", std::nullopt},
      {"-", std::nullopt},          {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"1e3", std::nullopt},        {"+12", 12u},                {"0", 0u},
      {"007", 7u},                  {"4294967295", 4294967295u},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_optional_u32(text), value) << text.value_or("(none)");
}

}  // namespace
}  // namespace corvanthe::curseforge
