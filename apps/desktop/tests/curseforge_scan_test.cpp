// The installed-add-on scan's remote check for CurseForge, through "scan_installed_addons",
// against a fake CurseForge on loopback: fingerprint batches of 40, one mods request, the
// statuses and ids of the rows, and nothing reachable at all.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "addons/fingerprint.hpp"
#include "command_fixture.hpp"
#include "curseforge_fake.hpp"
#include "loopback_server.hpp"
#include <future>
#include "records/record.hpp"

namespace corvanthe {
namespace {

using testing::FakeCurseForge;
namespace fs = std::filesystem;

// 41 is one more than the batch size of 40, so the scan needs a second fingerprint request holding
// a single value. Index 40, the last folder, is also the project that forbids distribution.
constexpr int kFolders = 41;

// Pads to two digits, so 2 gives "Addon02" and 40 gives "Addon40". The tests spell these names out
// in row ids and versions, so the padding is part of what they expect.
std::string folder_name(int i) { return "Addon" + std::string(i < 10 ? "0" : "") + std::to_string(i); }

// Builds a retail client with 41 small add-ons on disk and points the program's endpoints at the
// fake, whose replies are derived from the same folder index. A row can therefore be predicted
// from its index alone. A fatal failure in SetUp keeps the test body from running.
class CurseForgeScanTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    addons_ = root() / "game" / "_retail_" / "Interface" / "AddOns";
    // Name and version go into the files, so the contents differ from folder to folder. The
    // fingerprints have to differ too: equal ones would share a key in the map, and two folders
    // would then be matched to one project.
    for (int i = 0; i < kFolders; ++i) {
      const auto name = folder_name(i);
      testing::write_text(addons_ / name / (name + ".toc"),
                          "## Interface: 110002\n## Title: " + name + "\n## Version: 1.0." + std::to_string(i) +
                              "\n## Author: Someone\nMain.lua\n");
      testing::write_text(addons_ / name / "Main.lua", "print('" + name + "')\n");
      // Taken after both files are written, because the value must equal the one the scan computes
      // from the finished folder. The program's own function is used, so these tests check the
      // matching and not the hash itself.
      auto fp = addon_fingerprint(addons_, addons_ / name);
      ASSERT_TRUE(fp);
      fingerprints_[*fp] = i;
    }
    client_ = Json::parse(R"({"name": "Retail", "flavor": "retail", "flavorDir": "_retail_", "manual": false})");
    client_["id"] = addons_.string();
    client_["path"] = (root() / "game" / "_retail_").string();
    client_["addonsPath"] = addons_.string();

    // Has to happen before a scan, which reads its addresses from this state. The site address is
    // not served by anything here; it serves as the start of the manual download link.
    state().endpoints.curseforge_api = fake_.api_base();
    state().endpoints.curseforge_key_service = fake_.key_service();
    state().endpoints.curseforge_site = "https://cf.test";
    fake_.data("GET /v1/games/1/version-types", R"([{"id": 517, "slug": "game", "name": "WoW"}])");
    // Folder i is project 1000 + i, installed as file 5000 + i. Even projects have that file
    // as their latest; odd ones a newer file 9000 + i; project 1040 forbids other programs.
    fake_.on("POST /v1/fingerprints/1", [this](const httplib::Request& req, httplib::Response& res) {
      Json matches = Json::array();
      const Json asked = Json::parse(req.body);
      // A fingerprint that is not in the map is left out of the reply instead of failing the
      // request, so an answer may hold fewer matches than were asked for.
      for (const auto& value : asked["fingerprints"]) {
        auto found = fingerprints_.find(value.get<std::uint32_t>());
        if (found == fingerprints_.end()) continue;
        const int i = found->second;
        Json module = Json::object();
        module["name"] = folder_name(i);
        module["fingerprint"] = value;
        Json file = Json::object();
        file["id"] = 5000 + i;
        file["modId"] = 1000 + i;
        file["displayName"] = folder_name(i) + " r" + std::to_string(i);
        file["fileName"] = "f.zip";
        file["releaseType"] = 1;
        file["fileDate"] = "2024";
        file["modules"] = Json::array({module});
        Json match = Json::object();
        match["id"] = 1000 + i;
        match["file"] = file;
        matches.push_back(match);
      }
      Json result = Json::object();
      result["exactMatches"] = matches;
      result["partialMatches"] = Json::array();
      res.set_content(Json({{"data", result}}).dump(), "application/json");
    });
    fake_.on("POST /v1/mods", [](const httplib::Request& req, httplib::Response& res) {
      Json mods = Json::array();
      const Json asked = Json::parse(req.body);
      for (const auto& value : asked["modIds"]) {
        const int i = value.get<int>() - 1000;
        // Project 1003 gives i = 3, which is odd, so its latest file is 9003 against the installed
        // 5003: an update. Project 1002 gives 5002, the file already installed, so it is up to
        // date.
        const int latest = i % 2 == 0 ? 5000 + i : 9000 + i;
        Json index = Json::object();
        index["gameVersion"] = "11.0.2";
        index["fileId"] = latest;
        index["filename"] = "p" + std::to_string(latest) + ".zip";
        index["releaseType"] = 1;
        index["gameVersionTypeId"] = 517;
        Json author = Json::object();
        author["name"] = "Remote author";
        Json mod = Json::object();
        mod["id"] = 1000 + i;
        mod["name"] = "Project " + std::to_string(i);
        mod["slug"] = "project-" + std::to_string(i);
        mod["summary"] = "Remote summary";
        mod["authors"] = Json::array({author});
        mod["latestFilesIndexes"] = Json::array({index});
        // The other projects omit the flag, so they also cover its default. As 40 is even, this
        // project's latest file is the installed 5040.
        if (i == 40) mod["allowModDistribution"] = false;
        mods.push_back(mod);
      }
      res.set_content(Json({{"data", mods}}).dump(), "application/json");
    });
  }

  // Runs the command with the remote check on and keys the rows by id. Rows sharing an id would
  // collapse into one, so a test that compares the size with 41 also catches duplicates. EXPECT is
  // used because ASSERT cannot stand in a function that returns a value; the test on the answer
  // then guards the dereference, and a failed call gives an empty map.
  std::map<std::string, Json> scan() {
    auto answer = call("scan_installed_addons", Json{{"client", client_}, {"checkRemote", true}});
    EXPECT_TRUE(answer) << answer.error();
    std::map<std::string, Json> rows;
    if (answer) {
      for (const auto& row : *answer) rows[row["id"].get<std::string>()] = row;
    }
    return rows;
  }

  fs::path addons_;
  Json client_;
  // Fingerprint to folder index. SetUp fills it before the handler that reads it is registered,
  // and it is not changed afterwards.
  std::map<std::uint32_t, int> fingerprints_;
  // Declared last and so destroyed first, before the map that its fingerprint handler reaches
  // through "this".
  FakeCurseForge fake_;
};

TEST_F(CurseForgeScanTest, FortyOneFoldersMakeTwoFingerprintBatchesAndOneModsRequest) {
  auto rows = scan();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFolders));

  // The sizes are checked by position, so the full batch has to arrive before the remainder.
  auto batches = fake_.seen("POST /v1/fingerprints/1");
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(Json::parse(batches[0].body)["fingerprints"].size(), 40u);
  EXPECT_EQ(Json::parse(batches[1].body)["fingerprints"].size(), 1u);
  auto mods = fake_.seen("POST /v1/mods");
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(Json::parse(mods[0].body)["modIds"].size(), static_cast<std::size_t>(kFolders));
  for (const auto& seen : fake_.api_log().seen()) {
    EXPECT_EQ(seen.header("x-api-key"), "service-key");
    EXPECT_EQ(seen.header("Accept"), "application/json");
  }
  // The key is fetched once and reused for the fingerprint batches and the mods request alike.
  EXPECT_EQ(fake_.key_log().count(), 1u);

  // The name comes from the mods reply and not from the title "Addon02" in the .toc. The installed
  // version is the matched file's display name, "Addon02 r2", and not the "1.0.2" written on disk.
  const auto& even = rows.at("cf:1002");
  EXPECT_EQ(even["status"], "up_to_date");
  EXPECT_EQ(even["name"], "Project 2");
  EXPECT_EQ(even["installedVersion"], "Addon02 r2");
  EXPECT_EQ(even["latestFileId"], "5002");
  EXPECT_EQ(even["manualDownloadUrl"], nullptr);
  const auto& odd = rows.at("cf:1003");
  EXPECT_EQ(odd["status"], "update_available");
  EXPECT_EQ(odd["latestVersion"], "p9003.zip");
  EXPECT_EQ(odd["gameVersion"], "11.0.2");
  const auto& manual = rows.at("cf:1040");
  EXPECT_EQ(manual["status"], "up_to_date");
  EXPECT_EQ(manual["latestFileId"], "5040");
  EXPECT_EQ(manual["manualDownloadUrl"], nullptr) << "its installed file is the latest";

  // The next scan shows the adopted projects as tracked rows.
  auto again = scan();
  // The same project has the id "cf:1003" in the first scan and "CurseForge:1003" in the second,
  // so a row id cannot be carried over from one scan to the next.
  EXPECT_TRUE(again.contains("CurseForge:1003"));
  EXPECT_EQ(again.at("CurseForge:1003")["status"], "update_available");
}

TEST_F(CurseForgeScanTest, AForbiddenProjectWithANewerFileIsDownloadedByHand) {
  // Project 1040's installed file is older than its latest.
  fake_.on("POST /v1/mods", [](const httplib::Request&, httplib::Response& res) {
    // This reply comes back whatever ids are asked. The fingerprint handler still reports 5040 as
    // installed, so 7777 differs from it and counts as an update.
    res.set_content(R"({"data": [{"id": 1040, "name": "Forty", "slug": "forty", "allowModDistribution": false,
      "latestFilesIndexes": [{"gameVersion": "11.0.2", "fileId": 7777, "filename": "new.zip", "releaseType": 1}]}]})",
                    "application/json");
  });
  auto rows = scan();
  EXPECT_EQ(rows.at("cf:1040")["status"], "update_available");
  // The link is built from the site address, the slug and the latest file id, not the installed
  // one.
  EXPECT_EQ(rows.at("cf:1040")["manualDownloadUrl"], "https://cf.test/wow/addons/forty/download/7777");
}

TEST_F(CurseForgeScanTest, NothingReachableGivesUnknownRowsAndNoFailure) {
  testing::ClosedPort closed;
  // Both addresses are closed, so neither the key nor the matches can be had. The folders must
  // still be listed from what is on disk, under "local:" ids.
  state().endpoints.curseforge_api = closed.url("/v1");
  state().endpoints.curseforge_key_service = closed.url("/api");
  auto rows = scan();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFolders));
  for (const auto& [id, row] : rows) {
    EXPECT_EQ(row["status"], "unknown") << id;
    EXPECT_EQ(row["latestVersion"], nullptr) << id;
  }
  EXPECT_TRUE(rows.contains("local:Addon00"));
}

// A CurseForge that takes the request and never answers, or answers a byte and then
// nothing: the scan still answers, with the remote lookups dropped, once the stall limit
// (here one second; thirty in the program) has passed. (curl averages the speed over a
// few seconds, so the request body sent first keeps a stalled exchange alive a little
// longer than the window.)
TEST_F(CurseForgeScanTest, StalledServersLeaveTheRemoteLookupsOutOfTheScan) {
  // Declared before the server because its handlers hold a reference to it. Locals are destroyed
  // in reverse order, so the opener goes first, while server and gate still exist.
  testing::HandlerGate gate;
  testing::LoopbackServer stalled([&](httplib::Server& s) {
    s.Post("/silent/.*", [&gate](const httplib::Request&, httplib::Response& res) {
      gate.wait_for(std::chrono::seconds(60));
      res.set_content("{}", "application/json");
    });
    s.Post("/trickle/.*", [&gate](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [&gate](size_t, httplib::DataSink& sink) {
        // The one byte makes this differ from the silent case: the response has started, so a
        // limit on the wait for a first byte alone would not end it. Returning false afterwards
        // ends the transfer.
        sink.write("{", 1);
        gate.wait_for(std::chrono::seconds(60));
        return false;
      });
    });
  });
  testing::HandlerGate::Opener opener{gate};
  use_stall_limit(std::chrono::seconds(1));
  // The second pass scans the same folders again, so the first must not have left anything behind
  // that turns the local rows into tracked ones.
  for (const char* base : {"/silent/v1", "/trickle/v1"}) {
    SCOPED_TRACE(base);
    state().endpoints.curseforge_api = stalled.url(base);
    auto rows = scan();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFolders));
    for (const auto& [id, row] : rows) EXPECT_EQ(row["latestVersion"], nullptr) << id;
    EXPECT_TRUE(rows.contains("local:Addon00"));
  }
}

}  // namespace
}  // namespace corvanthe
