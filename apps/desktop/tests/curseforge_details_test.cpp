// "get_addon_details" and "get_addon_changelog" for CurseForge and local add-ons, through
// the command table, against a fake CurseForge on loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "curseforge_fake.hpp"
#include "records/record.hpp"

namespace corvanthe {
namespace {

using testing::FakeCurseForge;

const std::string kClient = R"({"id": "/g/_retail_/Interface/AddOns", "name": "Retail", "flavor": "retail",)"
                            R"( "flavorDir": "_retail_", "path": "/g/_retail_", "addonsPath": "/g/_retail_/Interface/AddOns",)"
                            R"( "manual": false})";

const std::string kMod = R"({
  "id": 12, "name": "Bagnon", "slug": "bagnon", "summary": "Bags in one", "downloadCount": 1234.9,
  "allowModDistribution": false,
  "links": {"websiteUrl": "https://site/bagnon", "sourceUrl": "https://github.com/tullamods/bagnon"},
  "logo": {"thumbnailUrl": "https://img/logo.png"},
  "screenshots": [{"title": "a", "thumbnailUrl": "", "url": "https://img/1.png"}, {"title": "b", "url": ""}],
  "categories": [{"name": "Bags"}, {"name": "Inventory"}],
  "dateModified": "2024-09-01T10:00:00Z",
  "authors": [{"name": "Jaliborc"}, {"name": "Tuller"}],
  "latestFilesIndexes": [
    {"gameVersion": "11.0.2", "fileId": 501, "filename": "Bagnon-11.0.2b.zip", "releaseType": 2, "gameVersionTypeId": 517},
    {"gameVersion": "1.15.4", "fileId": 401, "filename": "Bagnon-1.15.zip", "releaseType": 1, "gameVersionTypeId": 67408},
    {"gameVersion": "11.0.2", "fileId": 500, "filename": "Bagnon-11.0.2.zip", "releaseType": 1, "gameVersionTypeId": 517},
    {"gameVersion": "11.0.2", "fileId": 500, "filename": "Bagnon-11.0.2.zip", "releaseType": 1, "gameVersionTypeId": 517}
  ]})";

class DetailsCommandTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    state().endpoints.curseforge_api = fake_.api_base();
    state().endpoints.curseforge_key_service = fake_.key_service();
    state().endpoints.curseforge_site = "https://cf.test";
    fake_.data("GET /v1/mods/12", kMod);
    fake_.data("GET /v1/games/1/version-types", R"([{"id": 517, "slug": "game", "name": "WoW"}])");
    fake_.data("GET /v1/mods/12/description", R"("<p>Long text</p>")");
    fake_.data("GET /v1/mods/12/files/500/changelog", R"("<ul><li>Fixes</li></ul>")");
  }
  CommandAnswer details(const std::string& provider, const std::string& id) {
    return call("get_addon_details", Json::parse(R"({"client": )" + kClient + R"(, "provider": ")" + provider +
                                                 R"(", "externalId": ")" + id + R"("})"));
  }
  CommandAnswer changelog(const std::string& provider, const std::string& id, Json file_id = nullptr) {
    auto args = Json::parse(R"({"client": )" + kClient + R"(, "provider": ")" + provider + R"(", "externalId": ")" +
                            id + R"("})");
    args["fileId"] = std::move(file_id);
    return call("get_addon_changelog", args);
  }

  FakeCurseForge fake_;
};

TEST_F(DetailsCommandTest, CurseForgeDetailsMapTheMod) {
  auto answer = details("curse_forge", "+12");
  ASSERT_TRUE(answer) << answer.error();
  const Json expected = Json::parse(R"({
    "provider": "curse_forge", "externalId": "12", "name": "Bagnon", "author": "Jaliborc", "summary": "Bags in one",
    "description": "<p>Long text</p>", "downloadCount": 1234, "thumbnailUrl": "https://img/logo.png",
    "websiteUrl": "https://site/bagnon", "manualDownloadUrl": "https://cf.test/wow/addons/bagnon/download/500",
    "sourceUrl": "https://github.com/tullamods/bagnon", "lastUpdated": "2024-09-01T10:00:00Z",
    "categories": ["Bags", "Inventory"], "gameVersions": ["1.15.4", "11.0.2"],
    "screenshots": [{"title": "a", "thumbnailUrl": "https://img/1.png", "url": "https://img/1.png"}],
    "allowModDistribution": false, "latestVersion": "Bagnon-11.0.2.zip", "latestFileId": "500",
    "files": [{"fileId": "501", "displayName": "Bagnon-11.0.2b.zip", "gameVersion": "11.0.2", "releaseType": "beta"},
              {"fileId": "500", "displayName": "Bagnon-11.0.2.zip", "gameVersion": "11.0.2", "releaseType": "release"}]
  })");
  EXPECT_EQ(*answer, expected);
  EXPECT_EQ(fake_.routes_seen(), (std::vector<std::string>{"GET /v1/mods/12", "GET /v1/games/1/version-types",
                                                            "GET /v1/mods/12/description"}));
  EXPECT_EQ(fake_.api_log().last().header("x-api-key"), "service-key");
}

TEST_F(DetailsCommandTest, DescriptionFallsBackToTheSummaryAndFilesToEveryIndex) {
  fake_.on("GET /v1/mods/12/description", 403, "{}");
  // No index carries the version type: every distinct file is listed.
  fake_.data("GET /v1/games/1/version-types", R"([{"id": 9, "slug": "game", "name": "WoW"}])");
  auto answer = details("curse_forge", "12");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["description"], "Bags in one");
  EXPECT_EQ((*answer)["files"].size(), 3u);
  EXPECT_EQ((*answer)["files"][1]["fileId"], "401");
  EXPECT_EQ((*answer)["latestFileId"], "500");
}

TEST_F(DetailsCommandTest, BadIdsAndFailedLookups) {
  for (const char* id : {"", "-1", "12a", "4294967296"}) {
    SCOPED_TRACE(id);
    auto d = details("curse_forge", id);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), "Could not look up that CurseForge addon.");
    auto c = changelog("curse_forge", id);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "Could not load release notes for that addon.");
  }
  fake_.on("GET /v1/mods/12", 404, "{}");
  EXPECT_EQ(details("curse_forge", "12").error(), "Could not load addon details from CurseForge.");
  EXPECT_EQ(changelog("curse_forge", "12").error(), "Could not load addon details from CurseForge.");
}

TEST_F(DetailsCommandTest, LocalAddons) {
  EXPECT_EQ(details("local", "x").error(), "Details aren't available for local-only addons.");
  auto c = changelog("local", "x");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, "");
}

TEST_F(DetailsCommandTest, ChangelogOfAGivenOrPickedFile) {
  auto given = changelog("curse_forge", "12", "500");
  ASSERT_TRUE(given) << given.error();
  EXPECT_EQ(*given, "<ul><li>Fixes</li></ul>");
  EXPECT_EQ(fake_.routes_seen(), std::vector<std::string>{"GET /v1/mods/12/files/500/changelog"});

  // An unreadable file id behaves as none: the mod's latest fitting file is used.
  auto picked = changelog("curse_forge", "12", "abc");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(*picked, "<ul><li>Fixes</li></ul>");
  EXPECT_EQ(fake_.routes_seen().size(), 4u);

  fake_.data("GET /v1/mods/12", R"({"id": 12, "name": "B", "slug": "b"})");
  EXPECT_EQ(changelog("curse_forge", "12").error(), "No release notes found for this WoW version.");
}

TEST_F(DetailsCommandTest, TheThreeChangelogMessages) {
  fake_.on("GET /v1/mods/12/files/500/changelog", 500, "{}");
  EXPECT_EQ(changelog("curse_forge", "12", "500").error(), "Changelog is currently unavailable on CurseForge.");
  fake_.on("GET /v1/mods/12/files/500/changelog", 200, R"({"data": 5})");
  EXPECT_EQ(changelog("curse_forge", "12", "500").error(), "Could not read changelog from CurseForge.");
  testing::ClosedPort closed;
  state().endpoints.curseforge_api = closed.url("/v1");
  EXPECT_EQ(changelog("curse_forge", "12", "500").error(), "Could not load changelog from CurseForge.");
}

}  // namespace
}  // namespace corvanthe
