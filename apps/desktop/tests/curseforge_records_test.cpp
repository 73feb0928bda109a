// CurseForge replies read through the record framework: the reading rules of every record,
// and one bad element failing the whole reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/curseforge/records.hpp"

namespace corvanthe::curseforge {
namespace {

TEST(CurseForgeRecords, AModWithOnlyItsRequiredKeysTakesTheDefaults) {
  auto mod = json::from_text<CfMod>(R"({"id": 12, "name": "Bagnon", "slug": "bagnon"})");
  ASSERT_TRUE(mod) << mod.error();
  EXPECT_EQ(mod->id, 12u);
  EXPECT_EQ(mod->summary, "");
  EXPECT_EQ(mod->download_count, 0.0);
  EXPECT_FALSE(mod->allow_mod_distribution);
  EXPECT_FALSE(mod->links);
  EXPECT_FALSE(mod->logo);
  EXPECT_FALSE(mod->date_modified);
  EXPECT_TRUE(mod->screenshots.empty());
  EXPECT_TRUE(mod->latest_files_indexes.empty());
  EXPECT_FALSE(mod->forbids_distribution());
}

TEST(CurseForgeRecords, NullsReadAsEmptyWhereTheModSaysSo) {
  auto mod = json::from_text<CfMod>(
      R"({"id": 1, "name": "A", "slug": "a", "summary": null, "screenshots": null, "authors": null,)"
      R"( "downloadCount": 1234.5, "allowModDistribution": false, "logo": null, "links": null})");
  ASSERT_TRUE(mod) << mod.error();
  EXPECT_EQ(mod->summary, "");
  EXPECT_TRUE(mod->authors.empty());
  EXPECT_EQ(mod->download_count, 1234.5);
  EXPECT_TRUE(mod->forbids_distribution());
}

// Reply bodies that must not read, each for its own reason.
TEST(CurseForgeRecords, RefusedReplyTexts) {
  struct Case {
    const char* what;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"fractional id", R"({"data": {"id": 1.0, "name": "A", "slug": "a"}})"},
      {"exponent id", R"({"data": {"id": 1e3, "name": "A", "slug": "a"}})"},
      {"negative id", R"({"data": {"id": -5, "name": "A", "slug": "a"}})"},
      {"id beyond 32 bits", R"({"data": {"id": 4294967296, "name": "A", "slug": "a"}})"},
      {"id as a string", R"({"data": {"id": "12", "name": "A", "slug": "a"}})"},
      {"download count as a string", R"({"data": {"id": 1, "name": "A", "slug": "a", "downloadCount": "12"}})"},
      {"duplicate key in the mod", R"({"data": {"id": 1, "name": "A", "name": "B", "slug": "a"}})"},
      {"duplicate name in a category",
       R"({"data": {"id": 1, "name": "A", "slug": "a", "categories": [{"name": "x", "name": "y"}]}})"},
      {"duplicate data", R"({"data": {"id": 1, "name": "A", "slug": "a"}, "data": null})"},
      {"missing data", R"({"result": {"id": 1, "name": "A", "slug": "a"}})"},
      {"trailing text", R"({"data": {"id": 1, "name": "A", "slug": "a"}} x)"},
      {"missing slug", R"({"data": {"id": 1, "name": "A"}})"},
      {"null element in screenshots", R"({"data": {"id": 1, "name": "A", "slug": "a", "screenshots": [null]}})"},
      {"logo as a string", R"({"data": {"id": 1, "name": "A", "slug": "a", "logo": "x"}})"},
      {"file index as four elements",
       R"({"data": {"id": 1, "name": "A", "slug": "a", "latestFilesIndexes": [["11.0.2", 5, "f.zip", 1]]}})"},
      {"links as an array of one text",
       R"({"data": {"id": 1, "name": "A", "slug": "a", "links": ["https://w"]}})"},
      {"array with too many elements", R"({"data": [1, "A", "a", "", 0, null, null, null, [], [], null, [], [], [], 9]})"},
      {"array shorter than its required part", R"({"data": [1, "A"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read_payload<CfMod>(c.body));
  }
}

TEST(CurseForgeRecords, ArrayFormsReadInDeclaredOrder) {
  auto mod = read_payload<CfMod>(
      R"([[7, "Name", "slug", "Sum", 3, true, ["https://site", null], [null], [{}, []], [["Bags"]], null,)"
      R"( [["Author"]], [], [["11.0.2", 99, "f.zip", 2, null]]]])");
  ASSERT_TRUE(mod) << mod.error();
  EXPECT_EQ(mod->id, 7u);
  EXPECT_EQ(mod->summary, "Sum");
  ASSERT_TRUE(mod->links);
  EXPECT_EQ(mod->links->website_url, "https://site");
  EXPECT_FALSE(mod->links->source_url);
  ASSERT_TRUE(mod->logo);
  EXPECT_FALSE(mod->logo->thumbnail_url);
  ASSERT_EQ(mod->screenshots.size(), 2u);
  EXPECT_EQ(mod->screenshots[0].url, "");
  EXPECT_EQ(mod->screenshots[1].title, "");
  EXPECT_EQ(mod->categories.at(0).name, "Bags");
  ASSERT_EQ(mod->latest_files_indexes.size(), 1u);
  EXPECT_EQ(mod->latest_files_indexes[0].file_id, 99u);
  EXPECT_FALSE(mod->latest_files_indexes[0].game_version_type_id);

  // Nulls follow the same rules in the array form; the optional tail may be left off.
  auto nulls = read_payload<CfMod>(R"([[7, "Name", "slug", null, null, null, null, null, null]])");
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(nulls->summary, "");
  EXPECT_TRUE(nulls->screenshots.empty());
  EXPECT_FALSE(read_payload<CfMod>(R"([[7, null, "slug"]])"));
}

TEST(CurseForgeRecords, OneBadModFailsTheWholeSearchPage) {
  const std::string good = R"({"id": 1, "name": "A", "slug": "a"})";
  EXPECT_TRUE(read_payload<std::vector<CfMod>>("{\"data\": [" + good + "," + good + "]}"));
  EXPECT_FALSE(read_payload<std::vector<CfMod>>("{\"data\": [" + good + R"(, {"id": 2, "name": "B"}]})"));
}

TEST(CurseForgeRecords, FingerprintMatchesAndTheirNullRules) {
  const std::string file =
      R"({"id": 5, "modId": 1, "displayName": "D", "fileName": "d.zip", "releaseType": 1, "fileDate": "2024",)"
      R"( "modules": [{"name": "Foo", "fingerprint": 4294967296}], "unknownKey": {"deep": [1, 2]}})";
  auto ok = read_payload<CfFingerprintResult>(R"({"data": {"exactMatches": [{"id": 1, "file": )" + file + "}]}}");
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->exact_matches.size(), 1u);
  EXPECT_EQ(ok->exact_matches[0].file.modules.at(0).fingerprint, 4294967296ull);
  EXPECT_FALSE(ok->exact_matches[0].file.download_url);
  EXPECT_TRUE(ok->partial_matches.empty());

  std::string null_versions = file;
  null_versions.insert(1, R"("gameVersions": null, )");
  EXPECT_FALSE(read_payload<CfFingerprintResult>(R"({"data": {"exactMatches": [{"id": 1, "file": )" +
                                                  null_versions + "}]}}"));
  EXPECT_FALSE(read_payload<CfFingerprintResult>(R"({"data": {"exactMatches": [{"id": 1, "file": )" + file +
                                                  R"(, "latestFiles": null}]}})"));
  EXPECT_FALSE(read_payload<CfFingerprintResult>(R"({"data": {"exactMatches": null}})"));
}

TEST(CurseForgeRecords, KeyServiceReplies) {
  auto blank = json::from_text<ProxiedKeyResponse>(R"({"token": "   "})");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->token, "   ");
  auto empty = json::from_text<ProxiedKeyResponse>("{}");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->token);
  auto array = json::from_text<ProxiedKeyResponse>("[null]");
  ASSERT_TRUE(array);
  EXPECT_FALSE(array->token);
  EXPECT_FALSE(json::from_text<ProxiedKeyResponse>("[]"));
  EXPECT_FALSE(json::from_text<ProxiedKeyResponse>(R"({"token": "k"} {})"));
}

TEST(CurseForgeRecords, TextPayloadsAndVersionTypes) {
  auto text = read_payload<std::string>(R"({"data": "<p>Hi</p>"})");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "<p>Hi</p>");
  EXPECT_TRUE(read_payload<std::string>(R"(["<p>Hi</p>"])"));
  EXPECT_FALSE(read_payload<std::string>(R"({"data": 5})"));
  auto types = read_payload<std::vector<CfVersionType>>(R"({"data": [{"id": 517, "slug": "game", "name": "WoW"}]})");
  ASSERT_TRUE(types);
  EXPECT_EQ(types->at(0).id, 517u);
}

}  // namespace
}  // namespace corvanthe::curseforge
