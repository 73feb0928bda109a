// corvanthe-invoke against fake CurseForge services: the program as a separate process,
// its service addresses overlaid in test mode, answering search_addons, get_addon_details
// and get_addon_changelog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curseforge_fake.hpp"
#include "invoke_tool.hpp"
#include "process/process.hpp"
#include "records/record.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using testing::FakeCurseForge;
using testing::ScopedEnv;

const std::string kClient = R"({"id": "/g/AddOns", "name": "Retail", "flavor": "retail", "flavorDir": "_retail_",)"
                            R"( "path": "/g", "addonsPath": "/g/AddOns", "manual": false})";

std::string mod(std::uint32_t id, const std::string& name, std::uint64_t downloads) {
  return R"({"id": )" + std::to_string(id) + R"(, "name": ")" + name + R"(", "slug": "slug-)" + std::to_string(id) +
         R"(", "summary": "About )" + name + R"(", "downloadCount": )" + std::to_string(downloads) +
         R"(, "latestFilesIndexes": [{"gameVersion": "11.0.2", "fileId": )" + std::to_string(id * 10) +
         R"(, "filename": ")" + name + R"(.zip", "releaseType": 1, "gameVersionTypeId": 517}]})";
}

class CurseForgeInvokeTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    fake_.data("GET /v1/games/1/version-types", R"([{"id": 517, "slug": "game", "name": "WoW"}])");
    fake_.on("GET /v1/mods/search", [](const httplib::Request& req, httplib::Response& res) {
      std::string list;
      if (req.has_param("slug")) {
        list = mod(30, "Details! Damage Meter", 10);
      } else if (req.has_param("categoryId")) {
        list = mod(40, "Bagnon", 500) + "," + mod(41, "AdiBags", 900);
      } else {
        list = mod(10, "Deadly Boss Mods Classic", 100) + "," + mod(11, "Deadly Boss Mods", 50) + "," +
               mod(12, "Unrelated Thing", 9000);
      }
      res.set_content(R"({"data": [)" + list + "]}", "application/json");
    });
    fake_.data("GET /v1/mods/30", mod(30, "Details! Damage Meter", 10));
    fake_.data("GET /v1/mods/30/description", R"("<p>Meter</p>")");
    fake_.data("GET /v1/mods/30/files/300/changelog", R"("<p>Notes</p>")");
    // Every other service points at a closed port, so nothing leaves the machine.
    Json overlay = Json::object();
    for (const char* key : {"downloadHost", "githubApi", "githubSite", "wowinterfaceApi", "wowinterfaceSite",
                            "tukuiApi", "tukuiSite", "guide", "itemTooltip"}) {
      overlay[key] = closed_.url();
    }
    overlay["curseforgeApi"] = fake_.api_base();
    overlay["curseforgeKeyService"] = fake_.key_service();
    overlay["curseforgeSite"] = "https://cf.test";
    endpoints_.emplace("CORVANTHE_TEST_ENDPOINTS", overlay.dump());
  }

  Json invoke(const std::string& name, const std::string& payload) { return testing::invoke_tool(name, payload); }
  Json search(const std::string& query, const std::string& categories = "[]") {
    return invoke("search_addons", R"({"client": )" + kClient + R"(, "query": ")" + query +
                                       R"(", "provider": "all", "sortField": 2, "categoryIds": )" + categories + "}")["results"];
  }
  static std::vector<std::string> names(const Json& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r["name"].get<std::string>());
    return out;
  }

  FakeCurseForge fake_;
  testing::ClosedPort closed_;
  testing::ClosedPort no_mirror_;
  ScopedEnv test_mode_{"CORVANTHE_TEST_MODE", "1"};
  ScopedEnv mirror_{"CORVANTHE_CF_MIRROR_URL", no_mirror_.url("/cf")};
  std::optional<ScopedEnv> endpoints_;
};

TEST_F(CurseForgeInvokeTest, SearchesMergeAndRankCurseForgeResults) {
  // The two editions share one key; the better-ranked title comes first, the weak match last.
  auto query = search("deadly boss mods");
  EXPECT_EQ(names(query), (std::vector<std::string>{"Deadly Boss Mods Classic"}));
  ASSERT_EQ(query.size(), 1u);
  EXPECT_EQ(query[0]["provider"], "curse_forge");
  EXPECT_EQ(query[0]["downloadCount"], 100);

  auto link = search("https://www.curseforge.com/wow/addons/details");
  EXPECT_EQ(names(link), std::vector<std::string>{"Details! Damage Meter"});
  EXPECT_EQ(fake_.seen("GET /v1/mods/search").back().query, "gameId=1&classId=1&slug=details");

  // The built-in GitHub list has two chat add-ons of that CurseForge category; they follow
  // by downloads.
  auto category = search("", "[1001]");
  EXPECT_EQ(names(category), (std::vector<std::string>{"AdiBags", "Bagnon", "BasicChatMods", "Prat 3.0"}));
  for (const auto& seen : fake_.api_log().seen()) EXPECT_EQ(seen.header("x-api-key"), "service-key");
}

TEST_F(CurseForgeInvokeTest, DetailsAndChangelog) {
  auto details = invoke("get_addon_details",
                        R"({"client": )" + kClient + R"(, "provider": "curse_forge", "externalId": "30"})");
  EXPECT_EQ(details["name"], "Details! Damage Meter");
  EXPECT_EQ(details["description"], "<p>Meter</p>");
  EXPECT_EQ(details["latestFileId"], "300");
  auto notes = invoke("get_addon_changelog",
                      R"({"client": )" + kClient + R"(, "provider": "curse_forge", "externalId": "30"})");
  EXPECT_EQ(notes, "<p>Notes</p>");
}

}  // namespace
}  // namespace corvanthe
