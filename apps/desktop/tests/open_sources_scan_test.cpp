// The installed-add-on scan's remote check over every source at once, through
// "scan_installed_addons": tracked CurseForge, WoWInterface and GitHub add-ons and an
// untracked ElvUI folder, each against its own loopback service, on a clock moved by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "curseforge_fake.hpp"
#include "records/record.hpp"
#include "store/state.hpp"

namespace corvanthe {
namespace {

using testing::FakeCurseForge;
using testing::LoopbackServer;
using testing::RequestRecorder;
namespace fs = std::filesystem;

TrackedAddon tracked(AddonProvider provider, std::string id, std::string folder, std::string version,
                     std::optional<std::string> file_id = std::nullopt) {
  TrackedAddon record;
  record.provider = provider;
  record.external_id = std::move(id);
  record.name = folder;
  record.author = "someone";
  record.installed_version = std::move(version);
  record.installed_file_id = std::move(file_id);
  record.folders = {std::move(folder)};
  return record;
}

class MixedSourcesScanTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    addons_ = root() / "game" / "_retail_" / "Interface" / "AddOns";
    auto addon = [&](const std::string& name, const std::string& version, const std::string& extra = "") {
      testing::write_text(addons_ / name / (name + ".toc"), "## Interface: 110002\n## Title: " + name +
                                                                "\n## Version: " + version + "\n" + extra + "Main.lua\n");
      testing::write_text(addons_ / name / "Main.lua", "-- " + name + "\n");
    };
    addon("DBM-Core", "11.0.1");
    addon("Bagnon", "1.0");
    addon("BugSack", "v10");
    addon("ElvUI", "13.70");
    addon("Details", "2.0", "## X-WoWI-ID: 777\n");
    const auto key = addons_.string();
    ASSERT_TRUE(upsert_tracked_addon(state().store, key, tracked(AddonProvider::CurseForge, "1234", "DBM-Core", "11.0.1", "5")));
    ASSERT_TRUE(upsert_tracked_addon(state().store, key, tracked(AddonProvider::WowInterface, "555", "Bagnon", "1.0")));
    ASSERT_TRUE(upsert_tracked_addon(state().store, key, tracked(AddonProvider::GitHub, "funkydude/BugSack", "BugSack", "v10")));

    client_ = Json::parse(R"({"name": "Retail", "flavor": "retail", "flavorDir": "_retail_", "manual": false})");
    client_["id"] = key;
    client_["path"] = (root() / "game" / "_retail_").string();
    client_["addonsPath"] = key;

    auto& endpoints = state().endpoints;
    endpoints.curseforge_api = cf_.api_base();
    endpoints.curseforge_key_service = cf_.key_service();
    endpoints.wowinterface_api = services_.url("/wowi");
    endpoints.tukui_api = services_.url("/tukui");
    endpoints.tukui_site = "https://tukui.example";
    endpoints.github_api = services_.url("/gh");
    state().http = std::make_shared<HttpClient>();

    cf_.data("GET /v1/games/1/version-types", R"([{"id": 517, "slug": "game", "name": "WoW"}])");
    cf_.data("POST /v1/fingerprints/1", R"({"exactMatches": [], "partialMatches": []})");
    cf_.data("POST /v1/mods", R"([{"id": 1234, "name": "Deadly Boss Mods", "slug": "dbm", "summary": "Timers",
        "authors": [{"name": "MysticalOS"}], "latestFilesIndexes": [{"gameVersion": "11.0.2", "fileId": 6,
        "filename": "DBM-11.0.2.zip", "releaseType": 1, "gameVersionTypeId": 517}]}])");
  }

  // One scan through the command table, on the test's clock.
  std::map<std::string, Json> scan() {
    std::vector<CommandAnswer> answers;
    table().invoke(CallContext{state(), app(), runtime_}, "scan_installed_addons",
                   Json{{"client", client_}, {"checkRemote", true}},
                   [&](CommandAnswer answer) { answers.push_back(std::move(answer)); });
    EXPECT_EQ(answers.size(), 1u);
    std::map<std::string, Json> rows;
    if (answers.size() == 1 && answers[0]) {
      for (const auto& row : *answers[0]) rows[row["id"].get<std::string>()] = row;
    }
    return rows;
  }
  std::size_t requests_to(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& seen : log_.seen()) n += seen.path == path;
    return n;
  }

  fs::path addons_;
  Json client_;
  FakeCurseForge cf_;
  std::string elvui_version_ = "13.74";
  RequestRecorder log_;
  LoopbackServer services_{[this](httplib::Server& s) {
    s.Get("/wowi/v4/game/WOW/filelist.json", log_.handler([](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"([{"id": 555, "title": "Bagnon", "version": "1.1", "gameVersions": ["11.0.2"]},
                          {"id": 777, "title": "Details", "version": "2.0", "fileInfoUri": "https://wowi.example/777"}])",
                      "application/json");
    }));
    s.Get("/tukui/v1/addon/elvui", log_.handler([this](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"name": "ElvUI", "version": ")" + elvui_version_ + R"(", "url": "https://tukui.example/e.zip"})",
                      "application/json");
    }));
    s.Get("/gh/repos/funkydude/BugSack/releases/latest", log_.handler([this](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"tag_name": "v10", "html_url": "https://github.example/r", "assets": [
          {"name": "BugSack-v10.zip", "browser_download_url": ")" + services_.url("/dl/BugSack-v10.zip") + R"("}]})",
                      "application/json");
    }));
  }};
  ManualClock clock_;
  Runtime runtime_{Runtime::Options{.workers = 2, .blocking_workers = 2, .clock = &clock_}};
};

TEST_F(MixedSourcesScanTest, EverySourceGivesItsLatestVersionAndStatus) {
  auto rows = scan();
  ASSERT_EQ(rows.size(), 5u);
  struct Expect {
    std::string id;
    std::string latest;
    std::string status;
  };
  for (const auto& e : {Expect{"CurseForge:1234", "DBM-11.0.2.zip", "update_available"},
                        Expect{"WowInterface:555", "1.1", "update_available"},
                        Expect{"GitHub:funkydude/BugSack", "v10", "up_to_date"},
                        Expect{"tukui:elvui", "13.74", "update_available"},
                        Expect{"wowi:777", "2.0", "up_to_date"}}) {
    ASSERT_TRUE(rows.contains(e.id)) << e.id;
    EXPECT_EQ(rows[e.id]["latestVersion"], e.latest) << e.id;
    EXPECT_EQ(rows[e.id]["status"], e.status) << e.id;
  }
  EXPECT_EQ(rows["CurseForge:1234"]["latestFileId"], "6");
  EXPECT_EQ(rows["tukui:elvui"]["websiteUrl"], "https://tukui.example");
  EXPECT_EQ(rows["wowi:777"]["websiteUrl"], "https://wowi.example/777");
  EXPECT_EQ(rows["GitHub:funkydude/BugSack"]["latestFileId"], "v10");
}

TEST_F(MixedSourcesScanTest, TheFileListIsFetchedOnceAnHourAcrossScans) {
  for (int i = 0; i < 4; ++i) {
    auto rows = scan();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows["WowInterface:555"]["latestVersion"], "1.1");
    clock_.advance(std::chrono::minutes(14));
  }
  EXPECT_EQ(requests_to("/wowi/v4/game/WOW/filelist.json"), 1u);
  // Tukui and GitHub are asked on every scan.
  EXPECT_EQ(requests_to("/tukui/v1/addon/elvui"), 4u);
  EXPECT_EQ(requests_to("/gh/repos/funkydude/BugSack/releases/latest"), 4u);

  clock_.advance(std::chrono::minutes(5));
  scan();
  EXPECT_EQ(requests_to("/wowi/v4/game/WOW/filelist.json"), 2u);

  // A Tukui that cannot answer leaves the row with its local values.
  elvui_version_ = "\"";
  auto rows = scan();
  EXPECT_EQ(rows["tukui:elvui"]["status"], "unknown");
  EXPECT_EQ(rows["tukui:elvui"]["latestVersion"], nullptr);
}

}  // namespace
}  // namespace corvanthe
