// corvanthe-invoke as a user runs it, with every catalogue on loopback: "search_addons"
// across all four sources merges them, a later page asks only CurseForge and WoWInterface,
// and the details of the other three sources come from their own services.
#include <gtest/gtest.h>

#include <set>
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
using testing::LoopbackServer;
using testing::RequestRecorder;
using testing::ScopedEnv;

const std::string kClient = R"({"id": "/g/AddOns", "name": "Retail", "flavor": "retail", "flavorDir": "_retail_",)"
                            R"( "path": "/g", "addonsPath": "/g/AddOns", "manual": false})";

std::string wowi_file_list() {
  Json list = Json::array();
  list.push_back({{"id", 555}, {"title", "Bagnon"}, {"version", "10.2"}, {"downloads", 50},
                  {"gameVersions", {"11.0.2"}}, {"categoryId", 20}});
  for (int i = 1; i <= 30; ++i) {
    list.push_back({{"id", 1000 + i}, {"title", "Wowi Addon " + std::to_string(i)}, {"version", "1"},
                    {"downloads", 40 - i}, {"gameVersions", {"11.0.2"}}});
  }
  return list.dump();
}

class OpenSourcesInvokeTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    cf_.data("GET /v1/games/1/version-types", R"([{"id": 517, "slug": "game", "name": "WoW"}])");
    cf_.data("GET /v1/mods/search", R"([{"id": 40, "name": "Bagnon", "slug": "bagnon", "summary": "Bags",
        "downloadCount": 500, "latestFilesIndexes": [{"gameVersion": "11.0.2", "fileId": 400,
        "filename": "Bagnon.zip", "releaseType": 1, "gameVersionTypeId": 517}]}])");
    Json overlay = Json::object();
    for (const char* key : {"downloadHost", "githubSite", "guide", "itemTooltip"}) overlay[key] = closed_.url();
    overlay["curseforgeApi"] = cf_.api_base();
    overlay["curseforgeKeyService"] = cf_.key_service();
    overlay["curseforgeSite"] = "https://cf.test";
    overlay["wowinterfaceApi"] = services_.url("/wowi");
    overlay["wowinterfaceSite"] = "https://wowi.test";
    overlay["tukuiApi"] = services_.url("/tukui");
    overlay["tukuiSite"] = "https://tukui.test";
    overlay["tukuiSiteName"] = "tukui.test";
    overlay["githubApi"] = services_.url("/gh");
    overlay_ = overlay;
    endpoints_.emplace("CORVANTHE_TEST_ENDPOINTS", overlay.dump());
  }
  // One service moved to another address for the rest of the test.
  void move_service(const std::string& key, const std::string& url) {
    overlay_[key] = url;
    endpoints_.reset();
    endpoints_.emplace("CORVANTHE_TEST_ENDPOINTS", overlay_.dump());
  }

  Json invoke(const std::string& name, const std::string& payload) { return testing::invoke_tool(name, payload); }
  // The whole answer: { results, failedSources }.
  Json search_answer(int page) {
    return invoke("search_addons", R"({"client": )" + kClient +
                                       R"(, "query": "", "provider": "all", "sortField": 2, "page": )" +
                                       std::to_string(page) + "}");
  }
  Json search(int page) {
    Json answer = search_answer(page);
    EXPECT_EQ(answer.value("failedSources", Json()), Json::array()) << answer.dump();
    return answer.value("results", Json());
  }
  std::size_t asked(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& seen : log_.seen()) n += seen.path.starts_with(prefix);
    return n;
  }
  static std::set<std::string> providers(const Json& list) {
    std::set<std::string> out;
    for (const auto& r : list) out.insert(r["provider"].get<std::string>());
    return out;
  }

  FakeCurseForge cf_;
  testing::ClosedPort closed_;
  testing::ClosedPort no_mirror_;
  RequestRecorder log_;
  LoopbackServer services_{[this](httplib::Server& s) {
    s.Get("/wowi/v4/game/WOW/filelist.json", log_.handler(wowi_file_list(), "application/json"));
    s.Get("/wowi/v4/game/WOW/filedetails/555.json",
          log_.handler(R"([{"id": 555, "title": "Bagnon", "version": "10.2", "downloadUri": "https://wowi.test/dl",
                           "description": "[b]Bags[/b]"}])",
                       "application/json"));
    s.Get("/tukui/v1/addon/elvui", log_.handler(R"({"name": "ElvUI", "version": "13.74", "url": "https://t/e.zip",
                                                   "patch": ["11.0.2"], "desc": "The suite"})",
                                                "application/json"));
    s.Get("/tukui/v1/addon/tukui", log_.handler(R"({"name": "Tukui", "version": "20.1", "url": "https://t/t.zip",
                                                   "patch": ["11.0.2"]})",
                                                "application/json"));
    s.Get(R"(/cf-down/.*)", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content(R"({"error": "internal"})", "application/json");
    });
    s.Get("/gh/repos/funkydude/BugSack/releases/latest",
          log_.handler(R"({"tag_name": "v11", "html_url": "https://gh.test/r", "body": "Fixes\nMore",
                          "assets": [{"name": "BugSack.zip", "browser_download_url": "https://gh.test/b.zip"}]})",
                       "application/json"));
  }};
  ScopedEnv test_mode_{"CORVANTHE_TEST_MODE", "1"};
  ScopedEnv mirror_{"CORVANTHE_CF_MIRROR_URL", no_mirror_.url("/cf")};
  std::optional<ScopedEnv> endpoints_;
  Json overlay_;
};

TEST_F(OpenSourcesInvokeTest, AllSourcesMergeAndALaterPageAsksOnlyTwo) {
  const Json first = search(0);
  ASSERT_TRUE(first.is_array());
  EXPECT_EQ(providers(first), (std::set<std::string>{"curse_forge", "wow_interface", "tuk_ui", "git_hub"}));
  // Bagnon from CurseForge and WoWInterface is one result, CurseForge's, first by downloads.
  std::size_t bagnons = 0;
  for (const auto& r : first) bagnons += r["name"] == "Bagnon";
  EXPECT_EQ(bagnons, 1u);
  EXPECT_EQ(first[0]["name"], "Bagnon");
  EXPECT_EQ(first[0]["provider"], "curse_forge");
  // 1 CurseForge + 24 WoWInterface (Bagnon merged away) + 2 Tukui + 22 curated GitHub.
  EXPECT_EQ(first.size(), 1u + 23u + 2u + 22u);
  EXPECT_EQ(asked("/tukui/"), 2u);

  const Json second = search(1);
  ASSERT_TRUE(second.is_array());
  EXPECT_EQ(providers(second), (std::set<std::string>{"curse_forge", "wow_interface"}));
  EXPECT_EQ(second.size(), 1u + 7u);
  EXPECT_EQ(asked("/tukui/"), 2u) << "page 1 leaves Tukui out";
  EXPECT_EQ(asked("/gh/"), 0u);
}

// CurseForge answering 500: the other catalogues' results, and CurseForge named with the
// reason it gave.
TEST_F(OpenSourcesInvokeTest, AFailingCatalogueIsNamedBesideTheOthersResults) {
  move_service("curseforgeApi", services_.url("/cf-down"));
  const Json answer = search_answer(0);
  ASSERT_TRUE(answer.contains("results")) << answer.dump();
  EXPECT_EQ(providers(answer["results"]), (std::set<std::string>{"wow_interface", "tuk_ui", "git_hub"}));
  ASSERT_EQ(answer["failedSources"].size(), 1u) << answer.dump();
  EXPECT_EQ(answer["failedSources"][0]["source"], "CurseForge");
  EXPECT_NE(answer["failedSources"][0]["error"].get<std::string>().find("500"), std::string::npos) << answer.dump();
}

TEST_F(OpenSourcesInvokeTest, DetailsAndNotesOfTheOtherSources) {
  auto details = [&](const std::string& provider, const std::string& id) {
    return invoke("get_addon_details", R"({"client": )" + kClient + R"(, "provider": ")" + provider +
                                           R"(", "externalId": ")" + id + R"("})");
  };
  auto notes = [&](const std::string& provider, const std::string& id) {
    return invoke("get_addon_changelog", R"({"client": )" + kClient + R"(, "provider": ")" + provider +
                                             R"(", "externalId": ")" + id + R"("})");
  };
  const Json wowi = details("wow_interface", "555");
  EXPECT_EQ(wowi["description"], "<strong>Bags</strong>");
  EXPECT_EQ(wowi["websiteUrl"], "https://wowi.test/downloads/info555.html");
  EXPECT_EQ(notes("wow_interface", "555"), "<strong>Bags</strong>");

  const Json elvui = details("tuk_ui", "elvui");
  EXPECT_EQ(elvui["description"], "The suite");
  EXPECT_EQ(elvui["websiteUrl"], "https://tukui.test/elvui");
  EXPECT_EQ(notes("tuk_ui", "elvui"), "The suite");

  const Json bugsack = details("git_hub", "funkydude/BugSack");
  EXPECT_EQ(bugsack["name"], "BugSack");
  EXPECT_EQ(bugsack["author"], "funkydude");
  EXPECT_EQ(bugsack["summary"], "Fixes");
  EXPECT_EQ(bugsack["files"], Json::parse(R"([{"fileId":"v11","displayName":"v11","gameVersion":"Retail",)"
                                          R"("releaseType":"release"}])"));
  EXPECT_EQ(notes("git_hub", "funkydude/BugSack"), "Fixes");
}

}  // namespace
}  // namespace corvanthe
