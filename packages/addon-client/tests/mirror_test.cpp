// The mirror client: its base address, search address, encoding, pasted links, the reading
// of its replies, and the search against a mirror on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "addon_client/mirror.hpp"
#include "loopback_server.hpp"

namespace addon_client {
namespace {

constexpr std::string_view kOrigin = "https://corvanthe.app";

// The variable is passed in as an argument, so the environment of the test run has no influence.
TEST(MirrorBase, FromTheVariableElseTheServiceOrigin) {
  const std::string fallback = "https://corvanthe.app/api/v1/cf";
  EXPECT_EQ(mirror_base_url(kOrigin, std::nullopt), fallback);
  EXPECT_EQ(mirror_base_url(kOrigin, std::string("   ")), fallback);
  EXPECT_EQ(mirror_base_url(kOrigin, std::string("///")), fallback);
  // 0xFF cannot start a UTF-8 sequence, so the value counts as unset.
  EXPECT_EQ(mirror_base_url(kOrigin, std::string("\xff\xfe")), fallback);
  // Trimming exposes the two slashes, which are then dropped; the one inside the address stays.
  EXPECT_EQ(mirror_base_url(kOrigin, std::string("  http://127.0.0.1:9/cf//  ")), "http://127.0.0.1:9/cf");
}

TEST(MirrorSearchUrl, BuiltFromItsParts) {
  // The base's trailing slash must not double the one before "mods".
  EXPECT_EQ(build_mod_search_url("https://m/cf/", "deadly boss", "mop_classic", 50, 50),
            "https://m/cf/mods/search?gameId=1&index=50&pageSize=50&sortField=2&sortOrder=desc"
            "&searchFilter=deadly%20boss&flavor=mop_classic");
  // A filter of blanks and an empty flavor leave out their parameters altogether, rather than
  // sending them empty.
  EXPECT_EQ(build_mod_search_url("https://m/cf", "  ", "", 0, 50),
            "https://m/cf/mods/search?gameId=1&index=0&pageSize=50&sortField=2&sortOrder=desc");
  // The accented letter is two bytes in UTF-8 and gives two escapes; "~" is unreserved and stays.
  EXPECT_EQ(percent_encode("é+~ a/"), "%C3%A9%2B~%20a%2F");
  EXPECT_EQ(mirror_flavor_text("classic_ptr"), "mop_classic");
  EXPECT_EQ(mirror_flavor_text("classic_anniversary"), "tbc_classic");
  EXPECT_EQ(mirror_flavor_text("retail_beta"), "retail");
  EXPECT_FALSE(mirror_flavor_text("unknown"));
}

TEST(MirrorLinks, SlugsOfPastedLinks) {
  struct Case {
    std::string link;
    std::optional<std::string> slug;
  };
  // The marker may stand anywhere in the link, so scheme and subdomain do not matter. Case is
  // folded before the search, and the slug ends at the first "/", "?" or "#". With "addons//" the
  // slug ends before it begins, which gives none.
  const std::vector<Case> cases = {
      {"https://www.CurseForge.com/wow/addons/Deadly-Boss-Mods?page=2", "deadly-boss-mods"},
      {"  curseforge.com/wow/addons/bagnon/files#x ", "bagnon"},
      {"ftp://legacy.curseforge.com/wow/addons/a.b", "a.b"},
      {"https://www.curseforge.com/wow/addons/", std::nullopt},
      {"https://www.curseforge.com/wow/addons//", std::nullopt},
      {"https://www.wowinterface.com/wow/addons/bagnon", std::nullopt},
      {"bagnon", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(slug_from_curseforge_url(c.link), c.slug) << c.link;
}

// Just the five required fields, so that the defaults of the others show. It is also spliced into
// the reply bodies below.
const std::string kGood = R"({"id": 7, "name": "A", "slug": "a", "summary": "s", "downloadCount": 10})";

TEST(MirrorRecords, ReadingRules) {
  auto mod = read_compat_mod(Json::parse(kGood));
  ASSERT_TRUE(mod) << mod.error;
  EXPECT_EQ(mod.value->provider, "curseforge");
  EXPECT_FALSE(mod.value->mirrored);
  EXPECT_EQ(mod.value->search_score, 0.0f);

  // A negative id is stored by the parser as signed and takes the reader's second integer branch.
  auto negative = read_compat_mod(Json::parse(R"({"id": -3, "name": "A", "slug": "a", "summary": "", "downloadCount": 0})"));
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative.value->id, -3);

  // The later "name" replaces the earlier one in the parsed document, before the reader sees it.
  auto twice = read_compat_mod(Json::parse(R"({"id": 1, "name": "First", "slug": "a", "summary": "", "downloadCount": 0, "name": "Second"})"));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice.value->name, "Second");

  // Nine of the fourteen positions, with nested records in array form too. The null leaves logo
  // empty but still takes up its place, so links is read from the ninth value; the last five
  // fields keep their defaults.
  auto array = read_compat_mod(Json::parse(R"([1, "A", "a", "s", 5, [["Au"]], [[3, "Bags", "bags"]], null, ["https://w"]])"));
  ASSERT_TRUE(array) << array.error;
  EXPECT_EQ(array.value->authors.at(0).name, "Au");
  EXPECT_FALSE(array.value->logo);
  EXPECT_EQ(array.value->links->website_url, "https://w");

  // In order: a number with a fraction, null for three members that are not optional (summary,
  // searchScore and authors, with an empty logo object before the last), a negative unsigned id, a
  // file index of four values instead of five, a missing downloadCount, arrays of 4 and of 15
  // values, and a bare string.
  const std::vector<std::string> refused = {
      R"({"id": 2.0, "name": "A", "slug": "a", "summary": "", "downloadCount": 0})",
      R"({"id": 1, "name": "A", "slug": "a", "summary": null, "downloadCount": 0})",
      R"({"id": 1, "name": "A", "slug": "a", "summary": "", "downloadCount": 0, "searchScore": null})",
      R"({"id": 1, "name": "A", "slug": "a", "summary": "", "downloadCount": 0, "logo": {}})",
      R"({"id": 1, "name": "A", "slug": "a", "summary": "", "downloadCount": 0, "authors": null})",
      R"({"id": 1, "name": "A", "slug": "a", "summary": "", "downloadCount": 0, "categories": [{"id": -1, "name": "x", "slug": "x"}]})",
      R"({"id": 1, "name": "A", "slug": "a", "summary": "", "downloadCount": 0, "latestFilesIndexes": [["11.0", 1, "f", 1]]})",
      R"({"id": 1, "name": "A", "slug": "a", "summary": ""})",
      R"([1, "A", "a", "s"])",
      R"([1, "A", "a", "s", 5, [], [], null, null, null, [], 0, "curseforge", false, "extra"])",
      R"("a mod")",
  };
  for (const auto& text : refused) EXPECT_FALSE(read_compat_mod(Json::parse(text))) << text;
}

TEST(MirrorRecords, RepliesSkipBadElementsAndRefuseBadShapes) {
  // The middle element fails on its null summary; its neighbours must survive in their order.
  auto mods = read_mod_search_reply(
      R"({"data": [)" + kGood + R"(, {"id": 8, "name": "B", "slug": "b", "summary": null, "downloadCount": 1}, )" +
      R"({"id": 9, "name": "C", "slug": "c", "summary": "", "downloadCount": 2}], "pagination": {}})");
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0].id, 7);
  EXPECT_EQ(mods[1].id, 9);
  // The last body has the right shape but no readable element, so it gives an empty list by
  // skipping, whereas the others are turned down as a whole.
  for (const char* body : {"not json", "[]", R"({"items": []})", R"({"data": {}})", R"({"data": [1, null]})"}) {
    EXPECT_TRUE(read_mod_search_reply(body).empty()) << body;
  }
}

TEST(MirrorSearch, AsksTheMirrorOnLoopback) {
  // `seen` and `status` are declared before the server, so they are destroyed after it; the
  // handler refers to both.
  corvanthe::testing::RequestRecorder seen;
  int status = 200;
  corvanthe::testing::LoopbackServer mirror([&](httplib::Server& s) {
    s.Get("/cf/mods/search", seen.handler([&](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(R"({"data": [)" + kGood + "]}", "application/json");
    }));
  });
  // httplib's own client performs the exchange here; the program hands in its shared client.
  MirrorExchange exchange = [&](const MirrorRequest& request) -> std::optional<MirrorReply> {
    httplib::Client client("127.0.0.1", mirror.port());
    client.set_read_timeout(request.time_limit);
    // The client is already bound to host and port and wants just the path with its query, so
    // everything before "/cf/" is cut off.
    auto path = request.url.substr(request.url.find("/cf/"));
    auto reply = client.Get(path, {{"Accept", "application/json"}});
    // A false result means that no response came, which search_mods expects as an empty optional;
    // an error status is still a reply.
    if (!reply) return std::nullopt;
    return MirrorReply{reply->status, reply->body};
  };
  auto mods = search_mods(exchange, mirror.url("/cf"), "deadly boss", "mop_classic", 1);
  ASSERT_EQ(mods.size(), 1u);
  // Page 1 starts at index 1 * 50 = 50, and the recorded query is compared in its encoded form.
  EXPECT_EQ(seen.last().query,
            "gameId=1&index=50&pageSize=50&sortField=2&sortOrder=desc&searchFilter=deadly%20boss&flavor=mop_classic");
  EXPECT_EQ(seen.last().header("Accept"), "application/json");

  // No flavor and an empty query drop both optional parameters, and page 0 starts at index 0.
  auto unflavoured = search_mods(exchange, mirror.url("/cf"), "", std::nullopt, 0);
  EXPECT_EQ(seen.last().query, "gameId=1&index=0&pageSize=50&sortField=2&sortOrder=desc");
  EXPECT_EQ(unflavoured.size(), 1u);

  // The handler reads `status` by reference, so the next request gets a 404. Its body still holds
  // a good record, which shows that the status alone empties the list.
  status = 404;
  EXPECT_TRUE(search_mods(exchange, mirror.url("/cf"), "x", std::nullopt, 0).empty());
}

}  // namespace
}  // namespace addon_client
