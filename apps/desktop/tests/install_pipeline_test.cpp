// "install_addon" against a fake CurseForge and an archive host on loopback: the install,
// the update with its snapshot, the rollback and the reinstall of an add-on with one
// required dependency; the progress events; the record after each step; the alternative
// sources of a file without a download address and the browser download.
#include <gtest/gtest.h>

#include <future>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "common/text.hpp"
#include "curseforge_fake.hpp"
#include "installer/browser_download.hpp"
#include "installer/install_pipeline.hpp"
#include "installer/rollback.hpp"
#include "installer_fixture.hpp"
#include "records/record.hpp"
#include "sources/install_pipeline.hpp"
#include "store/state.hpp"
#include "xdg_open_stub.hpp"
#include "zip_builder.hpp"

namespace corvanthe {
namespace {

using testing::FakeCurseForge;
using testing::ZipBuilder;

std::string addon_zip(const std::string& folder, const std::string& version) {
  return ZipBuilder().file(folder + "/" + folder + ".toc", "## Version: " + version).build();
}

// Serves the archives a test puts under /files/NAME, and records what it was asked.
class ArchiveHost {
 public:
  ArchiveHost()
      : server_([this](httplib::Server& s) {
          s.Get("/files/(.*)", log_.handler([this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on the server's threads while the test thread may still call put(), so
            // both sides take the mutex around the map.
            std::lock_guard lock(mutex_);
            // The first capture of the route is the bare name: /files/libbag.zip looks up
            // "libbag.zip". A name that was never put answers 404, which the refusal test uses as
            // its dead download link.
            auto found = files_.find(req.matches[1]);
            if (found == files_.end()) {
              res.status = 404;
              return;
            }
            res.set_content(found->second, "application/zip");
          }));
        }) {}
  void put(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
  }
  std::string url(const std::string& name) const { return server_.url("/files/" + name); }
  const testing::RequestRecorder& log() const { return log_; }

 private:
  // The handler uses the mutex, the map and the log, so the server is declared after them: it is
  // built last and destroyed first, and no request can reach a member that is not there.
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  testing::RequestRecorder log_;
  testing::LoopbackServer server_;
};

// One entry of a mod's latestFilesIndexes. Its gameVersionTypeId is the id that the fixture's
// SetUp registers as wow_retail, which is what makes the file count as compatible with the Retail
// client. Names are pasted in unescaped, so they must not contain quotes or backslashes.
std::string index_json(std::uint32_t file_id, const std::string& filename) {
  return R"({"gameVersion": "11.0.2", "fileId": )" + std::to_string(file_id) + R"(, "filename": ")" + filename +
         R"(", "releaseType": 1, "gameVersionTypeId": 517})";
}

// The indexes are pasted as raw JSON, so several entries need their own commas. The slug is the
// name in lower case: "MyAddon" gives "myaddon", which returns in the download page address the
// browser tests expect. An empty source becomes null, meaning that the mod names no repository.
std::string mod_json(std::uint32_t id, const std::string& name, const std::string& indexes,
                     const std::string& source = "") {
  return R"({"id": )" + std::to_string(id) + R"(, "name": ")" + name + R"(", "slug": ")" + ascii_lower(name) +
         R"(", "summary": ")" + name + R"( summary", "authors": [{"name": "Author of )" + name +
         R"("}], "links": {"websiteUrl": "https://cf.test/)" + ascii_lower(name) + R"(", "sourceUrl": )" +
         (source.empty() ? "null" : "\"" + source + "\"") +
         R"(}, "logo": {"thumbnailUrl": "https://img.test/)" + ascii_lower(name) +
         R"(.png"}, "latestFilesIndexes": [)" + indexes + "]}";
}

// An absent url is written as null, the state that sends an install to the other sources or the
// browser. Dependencies are raw JSON objects separated by commas, and the default leaves the list
// empty.
std::string file_json(std::uint32_t mod_id, std::uint32_t file_id, const std::string& display,
                      const std::string& file_name, const std::optional<std::string>& url,
                      const std::string& dependencies = "") {
  return R"({"id": )" + std::to_string(file_id) + R"(, "modId": )" + std::to_string(mod_id) +
         R"(, "displayName": ")" + display + R"(", "fileName": ")" + file_name +
         R"(", "releaseType": 1, "fileDate": "2024-09-01T00:00:00Z", "downloadUrl": )" +
         (url ? "\"" + *url + "\"" : "null") + R"(, "gameVersions": ["11.0.2"], "dependencies": [)" + dependencies +
         "]}";
}

class InstallPipelineTest : public testing::CommandTest {
 protected:
  // Points the CurseForge API and key service at the loopback fake, so replies must be registered
  // there before a command asks for them. The site address is only a base for page links, and the
  // browser tests check the link built from it. The version-types reply is registered here because
  // file selection in every derived test relies on it.
  void SetUp() override {
    CommandTest::SetUp();
    addons_ = root() / "wow" / "_retail_" / "Interface" / "AddOns";
    fs::create_directories(addons_);
    state().endpoints.curseforge_api = cf_.api_base();
    state().endpoints.curseforge_key_service = cf_.key_service();
    state().endpoints.curseforge_site = "https://cf.test";
    cf_.data("GET /v1/games/1/version-types", R"([{"id": 517, "slug": "wow_retail", "name": "Retail"}])");
  }

  // Built from the same addons_ string that tracked() looks up, so the records an install writes
  // for this client are found again by the tests.
  WowClient client() const {
    return WowClient{addons_.string(), "Retail", Flavor::Retail, "_retail_", (root() / "wow").string(),
                     addons_.string(), false};
  }
  // A null file id leaves the choice of file to the command. With a null progress key the events
  // go out under provider and id, such as "CurseForge:100", which is the key the tests then pass
  // to stages().
  Json install_args(const std::string& provider, const std::string& id, Json file_id = nullptr,
                    Json progress_key = nullptr) {
    return Json{{"client", json::to_value(client())}, {"provider", provider}, {"externalId", id},
                {"fileId", std::move(file_id)}, {"progressKey", std::move(progress_key)}};
  }
  // Opens the store anew from the config folder on each call, so the tests see what a command has
  // saved there. A store that does not open reads as having no records.
  std::vector<TrackedAddon> tracked() const {
    auto store = open_store_at(config_dir());
    return store ? tracked_addons_for(*store, addons_.string()) : std::vector<TrackedAddon>{};
  }
  // Compares the external id alone, not the provider, so add-ons tracked within one test need ids
  // that differ across providers.
  std::optional<TrackedAddon> record(const std::string& id) const {
    for (auto& r : tracked()) {
      if (r.external_id == id) return r;
    }
    return std::nullopt;
  }
  // The stages sent under one key, "downloading" runs folded into one.
  std::vector<std::string> stages(const std::string& key) {
    std::vector<std::string> out;
    for (const auto& p : app().payloads("addon-progress")) {
      if (p["key"] != key) continue;
      const std::string stage = p["stage"];
      // Compares with the last kept stage only: repeats in a row fold into one, while a stage that
      // came back later would be listed a second time.
      if (!out.empty() && out.back() == stage) continue;
      out.push_back(stage);
    }
    return out;
  }
  std::string toc(const std::string& folder) const {
    return testing::read_text(addons_ / folder / (folder + ".toc"));
  }
  // Calls the pipeline directly instead of through the command table, so that a test can hand in
  // its own InstallOptions with a fake opener, a folder and short polling.
  Result<InstalledAddon> install_with(const std::string& id, const InstallOptions& options) {
    auto call = context();
    return install_provider_addon(call, CheckedClient::of(client()).value(), AddonProvider::CurseForge, id, std::nullopt, std::nullopt, options);
  }

  FakeCurseForge cf_;
  ArchiveHost host_;
  fs::path addons_;
};

// The steps build on each other: every command works on the folders, records and snapshot that the
// one before it left, so they cannot be reordered or run alone.
TEST_F(InstallPipelineTest, InstallUpdateRollbackAndReinstallWithADependency) {
  // Mod 100 needs mod 200 (relation 3); 300 is optional (2); 100 lists itself.
  const std::string deps = R"({"modId": 200, "relationType": 3}, {"modId": 300, "relationType": 2},)"
                           R"( {"modId": 100, "relationType": 3})";
  // The index names only file 1001, so an install without a file id picks 1.0. File 1002 has a
  // reply of its own below but is reached only when its id is passed in.
  cf_.data("GET /v1/mods/100", mod_json(100, "Bagnon", index_json(1001, "Bagnon-1.0.zip")));
  cf_.data("GET /v1/mods/100/files/1001",
           file_json(100, 1001, "Bagnon 1.0", "Bagnon-1.0.zip", host_.url("bagnon-1.0.zip"), deps));
  cf_.data("GET /v1/mods/100/files/1002",
           file_json(100, 1002, "Bagnon 2.0", "Bagnon-2.0.zip", host_.url("bagnon-2.0.zip"), deps));
  cf_.data("GET /v1/mods/200", mod_json(200, "LibBag", index_json(2001, "LibBag-1.zip")));
  cf_.data("GET /v1/mods/200/files/2001", file_json(200, 2001, "LibBag 1", "LibBag-1.zip", host_.url("libbag.zip")));
  cf_.data("GET /v1/mods/300", mod_json(300, "Optional", index_json(3001, "Optional.zip")));
  host_.put("bagnon-1.0.zip", addon_zip("Bagnon", "1.0"));
  host_.put("bagnon-2.0.zip", addon_zip("Bagnon", "2.0"));
  host_.put("libbag.zip", addon_zip("LibBag", "1"));

  // First install: the id with leading zeros is recorded as 100, the file is picked.
  auto first = call("install_addon", install_args("curse_forge", "0100"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["id"], "curse_forge:100");
  EXPECT_EQ((*first)["externalId"], "100");
  EXPECT_EQ((*first)["installedVersion"], "Bagnon 1.0");
  EXPECT_EQ((*first)["latestFileId"], "1001");
  EXPECT_EQ((*first)["summary"], "Bagnon summary (+ installed dependencies: LibBag)");
  EXPECT_EQ((*first)["gameVersion"], "11.0.2");
  EXPECT_EQ((*first)["status"], "up_to_date");
  // Nothing was installed before, so there was no earlier version to take a snapshot of.
  EXPECT_EQ((*first)["hasRollback"], false);
  // The event key carries the id as the caller wrote it, "0100", although the record is stored
  // under "100". An interface that listens under its own spelling therefore still gets its events.
  EXPECT_EQ(stages("CurseForge:0100"), (std::vector<std::string>{"downloading", "extracting", "done"}));
  EXPECT_EQ(app().payloads("addon-progress").front(),
            (Json{{"key", "CurseForge:0100"}, {"stage", "downloading"}, {"percent", 0}}));
  EXPECT_EQ(app().payloads("addon-progress").back(),
            (Json{{"key", "CurseForge:0100"}, {"stage", "done"}, {"percent", 100}}));
  EXPECT_EQ(toc("Bagnon"), "## Version: 1.0");
  EXPECT_EQ(toc("LibBag"), "## Version: 1");
  EXPECT_EQ(cf_.seen("GET /v1/mods/300").size(), 0u);  // optional dependencies are never fetched
  ASSERT_EQ(tracked().size(), 2u);
  auto main = record("100");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->name, "Bagnon");
  EXPECT_EQ(main->author, "Author of Bagnon");
  EXPECT_EQ(main->installed_file_id, "1001");
  EXPECT_EQ(main->folders, std::vector<std::string>{"Bagnon"});
  EXPECT_EQ(main->website_url, "https://cf.test/bagnon");
  EXPECT_EQ(main->thumbnail_url, "https://img.test/bagnon.png");
  EXPECT_FALSE(main->pinned);
  auto dep = record("200");
  ASSERT_TRUE(dep);
  EXPECT_EQ(dep->installed_version, "LibBag 1");
  EXPECT_EQ(dep->folders, std::vector<std::string>{"LibBag"});

  // Update to file 1002 under the interface's own key: the snapshot of 1.0 is kept first;
  // the dependency is tracked now, so it is not installed again.
  const auto downloads_before = host_.log().count();
  // The file id is read as a number: "+1002" is accepted and recorded as "1002". The explicit
  // progress key replaces the one made of provider and id, so the events are looked up under
  // "row-100".
  auto update = call("install_addon", install_args("curse_forge", "100", "+1002", "row-100"));
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ((*update)["installedVersion"], "Bagnon 2.0");
  EXPECT_EQ((*update)["summary"], "Bagnon summary");
  EXPECT_EQ((*update)["hasRollback"], true);
  // Exactly one more download, the new archive. Fetching the tracked dependency again would make
  // it two, and the summary above would name it again.
  EXPECT_EQ(host_.log().count(), downloads_before + 1);
  EXPECT_EQ(stages("row-100"), (std::vector<std::string>{"downloading", "extracting", "done"}));
  EXPECT_EQ(toc("Bagnon"), "## Version: 2.0");
  EXPECT_EQ(record("100")->installed_file_id, "1002");

  // The same version again under another key keeps the snapshot of 1.0: a copy of 2.0
  // would leave nothing to roll back to.
  auto twice = call("install_addon", install_args("curse_forge", "100", "1002", "row-100b"));
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(read_rollback_version(state().store, addons_.string(), AddonProvider::CurseForge, "100")->installed_version,
            "Bagnon 1.0");

  // Roll back: 1.0 again, pinned.
  auto rolled = call("rollback_addon", Json{{"client", json::to_value(client())}, {"provider", "curse_forge"},
                                            {"externalId", "100"}});
  ASSERT_TRUE(rolled) << rolled.error();
  // The file on disk is checked as well as the record, since a rollback has to restore both.
  EXPECT_EQ(toc("Bagnon"), "## Version: 1.0");
  EXPECT_TRUE(record("100")->pinned);
  EXPECT_EQ(record("100")->installed_version, "Bagnon 1.0");

  // Reinstall of the pinned add-on: installed, and still pinned.
  auto again = call("install_addon", install_args("curse_forge", "100", "1002"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["pinned"], true);
  // A pin does not block an install the user asks for, and that install does not clear it. The
  // version moves to 2.0 while the flag set by the rollback stays.
  EXPECT_TRUE(record("100")->pinned);
  EXPECT_EQ(record("100")->installed_version, "Bagnon 2.0");
  EXPECT_EQ(toc("Bagnon"), "## Version: 2.0");
  // Checked once at the end, so a leftover from any step of the sequence would show here.
  EXPECT_FALSE(testing::has_install_leftovers(addons_));
}

TEST_F(InstallPipelineTest, RefusalsAndTheirEvents) {
  // The only file of mod 7 has a version type other than the one registered for retail, so the
  // lookup succeeds but leaves nothing to choose for this client.
  cf_.data("GET /v1/mods/7", mod_json(7, "Classic Only", R"({"gameVersion": "1.15.4", "fileId": 70,)"
                                                         R"( "filename": "c.zip", "releaseType": 1,)"
                                                         R"( "gameVersionTypeId": 67408})"));
  cf_.data("GET /v1/mods/8", mod_json(8, "Broken", index_json(80, "b.zip")));
  // The name is never put on the archive host, so the address is well formed and the download
  // itself fails with 404.
  cf_.data("GET /v1/mods/8/files/80", file_json(8, 80, "Broken 1", "b.zip", host_.url("missing.zip")));
  // Each case pairs an error with the exact stages sent. The two malformed ids fail before any
  // event: "12a" ends in a letter, and 4294967296 is one more than a 32-bit unsigned number can
  // hold. The local provider is refused as well, yet still sends "done".
  struct Case {
    std::string provider, id, error;
    std::vector<std::string> stages;
  } cases[] = {
      {"local", "MyFolder", "Local-only addons cannot be updated online.", {"done"}},
      {"curse_forge", "12a", "Could not look up that CurseForge addon.", {}},
      {"curse_forge", "4294967296", "Could not look up that CurseForge addon.", {}},
      {"curse_forge", "7", "Classic Only does not have a compatible release for Retail yet.", {}},
      // A failed download sends no "done".
      {"curse_forge", "8", "The addon download link is temporarily unavailable. Please try again.", {"downloading"}},
  };
  for (const auto& c : cases) {
    auto answer = call("install_addon", install_args(c.provider, c.id));
    ASSERT_FALSE(answer) << c.id;
    EXPECT_EQ(answer.error(), c.error) << c.id;
    // Rebuilds the default event key, which spells the provider differently from the argument:
    // "curse_forge" with id 7 reports under "CurseForge:7".
    const std::string key = (c.provider == "local" ? "Local:" : "CurseForge:") + c.id;
    EXPECT_EQ(stages(key), c.stages) << c.id;
  }
  EXPECT_TRUE(tracked().empty());
}

class BrowserFallbackTest : public InstallPipelineTest {
 protected:
  // File 6001 has no download address and mod 60 names no repository, so installs of it in these
  // tests end up at the browser step.
  void SetUp() override {
    InstallPipelineTest::SetUp();
    downloads_ = root() / "Downloads";
    fs::create_directories(downloads_);
    cf_.data("GET /v1/mods/60", mod_json(60, "MyAddon", index_json(6001, "MyAddon-1.2.3.zip")));
    cf_.data("GET /v1/mods/60/files/6001", file_json(60, 6001, "MyAddon 1.2.3", "MyAddon-1.2.3.zip", std::nullopt));
  }
  // Replaces the parts that touch the desktop: the Downloads folder is the test's own, and the
  // opener is a callback that returns whether the page could be opened. Polls come 5 ms apart; how
  // many are made is left to each test. The folder callback holds the fixture, so the options must
  // not outlive it.
  InstallOptions options(std::function<bool(const std::string&)> open) {
    InstallOptions o;
    o.browser.downloads_folder = [this] { return std::optional<fs::path>(downloads_); };
    o.browser.open_url = std::move(open);
    o.browser.interval = std::chrono::milliseconds(5);
    return o;
  }
  fs::path downloads_;
};

TEST_F(BrowserFallbackTest, AcceptsTheSavedArchiveOnceItsCompanionIsGone) {
  // Already there before the page opened: never taken, although its name matches.
  testing::write_text(downloads_ / "MyAddon-1.2.3.zip", addon_zip("MyAddon", "old"));
  testing::write_text(downloads_ / "Other.zip", addon_zip("Other", "1"));
  std::thread browser;
  std::string opened;
  // The opener stands in for the browser. It starts the saving on another thread and returns at
  // once, because the pipeline begins to poll only after the page was opened.
  auto o = options([&](const std::string& url) {
    opened = url;
    browser = std::thread([this] {
      // The browser saves "(1)" beside the old copy, behind a companion file at first.
      const fs::path saved = downloads_ / "MyAddon-1.2.3 (1).zip";
      // The companion is created before the archive, so there is no moment at which the archive
      // stands alone and looks finished.
      testing::write_text(fs::path(saved.string() + ".crdownload"), "");
      testing::write_text(saved, addon_zip("MyAddon", "new"));
      // Sixty milliseconds cover roughly a dozen polls, so the installer has many chances to take
      // the archive too early while the companion is still beside it.
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      fs::remove(fs::path(saved.string() + ".crdownload"));
    });
    return true;
  });
  o.browser.polls = 100000;  // the test's own bound is the companion's removal
  auto installed = install_with("60", o);
  // Joined before the first assertion: a failing ASSERT leaves the function, and destroying a
  // thread that is still joinable would end the whole program.
  browser.join();
  ASSERT_TRUE(installed) << installed.error();
  // The page address is made of the site, the mod's slug and the chosen file id.
  EXPECT_EQ(opened, "https://cf.test/wow/addons/myaddon/download/6001");
  // The archive that was there beforehand says "old", so the text shows which of the two matching
  // files was taken.
  EXPECT_EQ(toc("MyAddon"), "## Version: new");
  EXPECT_EQ(stages("CurseForge:60"), (std::vector<std::string>{"browser_download", "extracting", "done"}));
  EXPECT_TRUE(fs::exists(downloads_ / "MyAddon-1.2.3 (1).zip"));  // nothing is removed from Downloads
  EXPECT_EQ(record("60")->installed_version, "MyAddon 1.2.3");
}

// Waits on a browser and sign-ins waiting on a person hold no worker: with more of them
// than the task pool has workers, other commands still answer at once.
TEST_F(BrowserFallbackTest, StalledWaitsLeaveThePoolFreeForOtherCommands) {
  // One more wait than there are workers is the smallest number that would block the pool if each
  // wait held a worker.
  const std::size_t workers = runtime().tasks().size();
  auto o = options([](const std::string&) { return true; });
  o.browser.polls = 100000;
  std::vector<std::future<Result<InstalledAddon>>> installs;
  for (std::size_t i = 0; i < workers + 1; ++i) {
    // Projects of their own (one install of a project waits for another), all of them
    // saved by the browser under the same file name.
    const std::uint32_t id = 70 + static_cast<std::uint32_t>(i);
    // File ids are the mod id times 100: mod 70 gets file 7000, mod 71 gets 7100. No two projects
    // share a reply, and none meets file 6001 of the fixture.
    cf_.data("GET /v1/mods/" + std::to_string(id), mod_json(id, "MyAddon", index_json(id * 100, "MyAddon-1.2.3.zip")));
    cf_.data("GET /v1/mods/" + std::to_string(id) + "/files/" + std::to_string(id * 100),
             file_json(id, id * 100, "MyAddon 1.2.3", "MyAddon-1.2.3.zip", std::nullopt));
    // A promise can only be moved, so it sits behind a shared pointer, which keeps the task
    // copyable and the promise alive until the task has set its value.
    auto done = std::make_shared<std::promise<Result<InstalledAddon>>>();
    installs.push_back(done->get_future());
    runtime().tasks().spawn([this, o, done, id] { done->set_value(install_with(std::to_string(id), o)); });
  }
  // The pool's own table: asynchronous commands run on its workers.
  const CommandTable pooled = make_command_table(runtime().spawner());
  // Turns the callback style of the command table into a future, so the test can send several
  // commands first and put a time bound on each answer afterwards.
  const auto ask = [&](const std::string& name, Json args) {
    auto answer = std::make_shared<std::promise<CommandAnswer>>();
    auto future = answer->get_future();
    pooled.invoke(context(), name, std::move(args), [answer](CommandAnswer a) { answer->set_value(std::move(a)); });
    return future;
  };
  // Starts as many sign-ins as installs on the same pool. Each start has to be answered within the
  // bound even though the installs are already queued or waiting.
  for (std::size_t i = 0; i < workers + 1; ++i) {
    auto started = ask("start_bnet_oauth_login", Json::object());
    ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(started.get());
  }
  // Every install is waiting on the Downloads folder by now.
  while (runtime().tasks().spares() < workers + 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Sent only after the spare count has reached workers + 1, so the commands meet the pool in its
  // most loaded state. Both are sent before either is awaited.
  auto scan = ask("scan_installed_addons", Json{{"client", json::to_value(client())}, {"checkRemote", false}});
  // The link carries an error, so its outcome does not matter and is dropped below; only that an
  // answer arrives is tested.
  auto link = ask("handle_auth_deeplink_url", Json{{"url", "corvanthe://auth/callback?error=nope"}});
  // A bound against a hang, not a measure of speed.
  ASSERT_EQ(scan.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(link.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(scan.get());
  (void)link.get();

  // The browser delivers; every waiting install takes the archive and ends.
  testing::write_text(downloads_ / "MyAddon-1.2.3.zip", addon_zip("MyAddon", "new"));
  // One archive can serve all the installs because none of them removes it from Downloads. It had
  // to be written this late, since a file present before a page opens belongs to that install's
  // snapshot and is never taken.
  for (auto& install : installs) {
    ASSERT_EQ(install.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    auto installed = install.get();
    EXPECT_TRUE(installed) << installed.error();
  }
  // Ends the sign-in still waiting for a person, so that it does not run on past the test.
  EXPECT_TRUE(call("cancel_bnet_oauth_login"));
}

TEST_F(BrowserFallbackTest, GivesUpAfterThePollsAndWhenTheBrowserCannotOpen) {
  // Matching names that appear once the page is open and never qualify: empty, not a zip
  // inside, still downloading.
  auto o = options([this](const std::string&) {
    testing::write_text(downloads_ / "MyAddon-1.2.3.zip", "");
    testing::write_text(downloads_ / "myaddon-extra.zip", "not a zip");
    testing::write_text(downloads_ / "MyAddon-1.2.3 (2).zip", addon_zip("MyAddon", "x"));
    testing::write_text(downloads_ / "MyAddon-1.2.3 (2).zip.part", "");
    return true;
  });
  // Four polls at 5 ms make the wait about 20 ms. The opener wrote all the files before it
  // returned, so even the first poll sees them.
  o.browser.polls = 4;
  auto gave_up = install_with("60", o);
  ASSERT_FALSE(gave_up);
  EXPECT_EQ(gave_up.error(),
            "Opened MyAddon in your browser to download. Once it finishes, add it via Tools \u2192 Install from .zip.");
  // Giving up still ends with "done", unlike a failed direct download, which stops at
  // "downloading".
  EXPECT_EQ(stages("CurseForge:60"), (std::vector<std::string>{"browser_download", "done"}));
  EXPECT_FALSE(fs::exists(addons_ / "MyAddon"));

  // An opener that returns false gets a message of its own: no page was opened, so telling the
  // user to wait for a download would be wrong.
  auto closed = install_with("60", options([](const std::string&) { return false; }));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Could not open your browser to download MyAddon.");

  auto no_folder = options([](const std::string&) { return true; });
  // Without a known Downloads folder there is nothing to watch. The page was opened all the same,
  // so the user gets the same advice as after a wait that ran out.
  no_folder.browser.downloads_folder = [] { return std::optional<fs::path>(); };
  auto unknown = install_with("60", no_folder);
  EXPECT_EQ(unknown.error(), gave_up.error());
  EXPECT_TRUE(tracked().empty());
}

TEST_F(BrowserFallbackTest, DefaultOpenerAndDownloadsFolderOfTheUserDirsFile) {
  testing::write_text(root() / ".config" / "user-dirs.dirs",
                      "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  // The result shows $HOME from the file expanded to the test's root, so the real user's Downloads
  // folder is not involved.
  EXPECT_EQ(xdg_download_dir(), downloads_);
  testing::XdgOpenStub stub(root() / "stub");
  // The default opener finds xdg-open through PATH, so the stub has to be in place before the
  // install runs.
  testing::ScopedEnv path("PATH", stub.path_with_stub());
  auto call = context();
  auto o = default_install_options(call);
  // Nothing will be saved in this test, so two polls of 1 ms are enough; the install is expected
  // to fail, and only the opened address matters.
  o.browser.polls = 2;
  o.browser.interval = std::chrono::milliseconds(1);
  auto answer = install_with("60", o);
  ASSERT_FALSE(answer);
  // The stub is a separate process and may record its arguments after the install has given up, so
  // the test waits for the call instead of reading at once.
  auto args = stub.wait_for_call();
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, std::vector<std::string>{"https://cf.test/wow/addons/myaddon/download/6001"});

  // A user-dirs file without the download entry gives no folder at all, not a guessed default.
  testing::write_text(root() / ".config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
  EXPECT_EQ(xdg_download_dir(), std::nullopt);
}

TEST_F(BrowserFallbackTest, ArchiveSavedByTheBrowserThatTheDefaultOpenerStarted) {
  testing::write_text(root() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  const std::string archive = addon_zip("MyAddon", "from the browser");
  // Kept outside the watched folder, so the source copy cannot itself be taken for a download.
  const fs::path source = root() / "stub" / "served.zip";
  testing::write_text(source, archive);
  const fs::path saved = downloads_ / "MyAddon-1.2.3.zip";
  const fs::path companion = downloads_ / "MyAddon-1.2.3.zip.crdownload";
  const fs::path finished = root() / "stub" / "finished";
  // What the browser does once xdg-open has handed it the page: a moment later the file
  // grows beside its companion, sits whole for a while, and only then is the companion
  // gone ("finished" is written just before).
  const std::string half = std::to_string(archive.size() / 2);
  // The script writes the archive in two parts. head copies the first half, and tail -c +N counts
  // from 1, so it must start one byte later: for 201 bytes, head writes 1 to 100 and tail starts
  // at 101. The last sleep leaves a complete, valid zip beside its companion, which catches an
  // installer that checks only whether the archive opens.
  testing::XdgOpenStub stub(root() / "stub",
                            "sleep 0.1\n"
                            ": > '" + companion.string() + "'\n"
                            "head -c " + half + " '" + source.string() + "' > '" + saved.string() + "'\n"
                            "sleep 0.2\n"
                            "tail -c +" + std::to_string(archive.size() / 2 + 1) + " '" + source.string() + "' >> '" +
                            saved.string() + "'\n"
                            "sleep 0.3\n"
                            ": > '" + finished.string() + "'\n"
                            "rm '" + companion.string() + "'\n");
  testing::ScopedEnv path("PATH", stub.path_with_stub());
  auto call = context();
  auto o = default_install_options(call);
  // The script sleeps 0.6 s in all, around sixty polls at this interval, so the limit of 1000
  // leaves ample room on a busy machine.
  o.browser.interval = std::chrono::milliseconds(10);
  o.browser.polls = 1000;  // ten seconds at most

  auto installed = install_with("60", o);
  // Read as soon as the install returns, because the script would create the marker a little later
  // in any case. It is written before the companion is removed, so an install that waited for the
  // removal must find it.
  const bool companion_was_gone = fs::exists(finished);
  ASSERT_TRUE(installed) << installed.error();
  auto args = stub.wait_for_call();
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, std::vector<std::string>{"https://cf.test/wow/addons/myaddon/download/6001"});
  EXPECT_TRUE(companion_was_gone) << "taken while the browser was still writing it";
  EXPECT_EQ(toc("MyAddon"), "## Version: from the browser");
  EXPECT_EQ(stages("CurseForge:60"), (std::vector<std::string>{"browser_download", "extracting", "done"}));
  EXPECT_EQ(testing::read_text(saved), archive);  // left where the browser put it
  EXPECT_EQ(record("60")->installed_version, "MyAddon 1.2.3");
}

TEST(DownloadMatching, FileKeysAndSnapshots) {
  // The key is the name in lower case with the ending cut and punctuation dropped, so a browser's
  // different separators do not matter. In the "Bag.Zip" case the ending is not recognised; only
  // its dot goes, which leaves "bagzip".
  EXPECT_EQ(download_file_key("MyAddon-1.2.3.zip"), "myaddon123");
  EXPECT_EQ(download_file_key("Bag.ZIP"), "bag");
  EXPECT_EQ(download_file_key("Bag.Zip"), "bagzip");  // only ".zip" and ".ZIP" are cut
  auto dir = testing::make_temp_dir("cv-dl");
  testing::write_text(dir / "a.zip", "1");
  testing::write_text(dir / "B.ZIP", "22");
  testing::write_text(dir / "c.zip.crdownload", "3");
  testing::write_text(dir / "d.zipx", "4");
  const auto snapshot = snapshot_download_zips(dir);
  // Only a.zip and B.ZIP count. The other two names merely contain ".zip" followed by more text.
  ASSERT_EQ(snapshot.size(), 2u);
  // The first value is the size in bytes: "22" was written, hence 2.
  EXPECT_EQ(snapshot.at(dir / "B.ZIP").first, 2u);
  EXPECT_TRUE(snapshot.at(dir / "a.zip").second.has_value());
  // A folder that does not exist gives an empty snapshot rather than an error.
  EXPECT_TRUE(snapshot_download_zips(dir / "missing").empty());
  fs::remove_all(dir);
}

TEST(ReleaseIdentity, InstalledVersionAgainstLatestName) {
  // The rows show the comparison after tidying: outer spaces and leading v's go, case is ignored,
  // and the installed text may be just a part of the latest name, so "1.2" matches "1.2.3". A text
  // that tidies to nothing, such as "v", matches nothing. Zip endings are cut from the latest name
  // only, which is why "1.0.zip" does not match "1.0".
  struct Case {
    const char* installed;
    const char* latest;
    bool match;
  } cases[] = {
      {"1.2.3", "1.2.3", true},         {" v1.2.3 ", "V1.2.3.zip", true},  {"1.2.3", "MyAddon-1.2.3.zip.zip", true},
      {"VV2.0", "vvv2.0", true},        {"1.2", "1.2.3", true},            {"1.2.4", "1.2.3", false},
      {"", "anything", false},          {"v", "v1", false},                {"1.0", "1.0.ZIP", true},
      {"beta", "MyAddon-BETA.zip", true}, {"1.0.zip", "1.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(release_matches_version(c.installed, c.latest), c.match) << c.installed << " / " << c.latest;
  }
}

}  // namespace
}  // namespace corvanthe

namespace corvanthe {
namespace {

// WoWInterface, Tukui and GitHub on one loopback server, each at its real paths.
class OtherSourcesTest : public InstallPipelineTest {
 protected:
  // All three APIs share one base address, and their different paths keep the replies apart. The
  // site addresses differ because they appear in the website links the tests compare.
  void SetUp() override {
    InstallPipelineTest::SetUp();
    state().endpoints.wowinterface_api = catalogues_.url();
    state().endpoints.wowinterface_site = "https://wowi.test";
    state().endpoints.tukui_api = catalogues_.url();
    state().endpoints.tukui_site = "https://tukui.test";
    state().endpoints.github_api = catalogues_.url();
    replies_["/v4/game/WOW/filedetails/42.json"] =
        R"([{"id":42,"title":"Obscure Thing","author":"wowi-author","version":"3.1","downloadUri":")" +
        host_.url("wowi.zip") + R"("}])";
    // Two entries of nearly the same title, and the order matters: the one listed first, spelt
    // exactly like the mod, has only a classic game version. A search that took the first title
    // would pick 41 instead of 42.
    replies_["/v4/game/WOW/filelist.json"] =
        R"([{"id":41,"title":"Obscure Thing","version":"1","gameVersions":["1.15.4"]},)"
        R"({"id":42,"title":"Obscure-Thing","version":"3.1","gameVersions":["11.0.2"]}])";
    // Author and web address are null on purpose, so the install has to fill in "Tukui" and a link
    // built from the site and the id.
    replies_["/v1/addon/elvui"] = R"({"name":"ElvUI","version":"13.74","url":")" + host_.url("elvui.zip") +
                                  R"(","author":null,"web_url":null,"patch":["11.0.2"]})";
    replies_["/repos/o/Repo/releases/latest"] =
        R"({"tag_name":"v2.0","html_url":"https://gh.test/o/Repo/releases/v2.0","body":"First line\nmore",)"
        R"("assets":[{"name":"Repo-v2.0.zip","browser_download_url":")" + host_.url("gh.zip") + R"("}]})";
    host_.put("wowi.zip", addon_zip("Obscure", "3.1"));
    host_.put("elvui.zip", addon_zip("ElvUI", "13.74"));
    host_.put("gh.zip", addon_zip("Repo", "2.0"));
  }
  // Changes an answer once the server is running.
  void reply(const std::string& path, std::optional<std::string> body) {
    std::lock_guard lock(replies_mutex_);
    if (body) {
      replies_[path] = std::move(*body);
    } else {
      // Removing the entry makes the path answer 404 from now on, which is how a test takes a
      // release away between two installs.
      replies_.erase(path);
    }
  }
  // The paths the catalogues were asked for that begin with `prefix`, in order.
  std::vector<std::string> asked(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& seen : catalogue_log_.seen()) {
      if (seen.path.starts_with(prefix)) out.push_back(seen.path);
    }
    return out;
  }

  // The catalogue server is declared after the lock, the replies and the log that its handler
  // uses, so it starts last and stops first.
  std::mutex replies_mutex_;
  std::map<std::string, std::string> replies_;
  testing::RequestRecorder catalogue_log_;
  testing::LoopbackServer catalogues_{[this](httplib::Server& s) {
    s.Get(".*", catalogue_log_.handler([this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(replies_mutex_);
      // Looked up by the exact path, so a request at any other address gets the 404 below and
      // shows up as a failed install.
      auto found = replies_.find(req.path);
      if (found == replies_.end()) {
        res.status = 404;  // GitHub's own words for a repository without releases
        res.set_content(R"({"message":"Not Found","documentation_url":"https://docs.github.com/rest/releases/)"
                        R"(releases#get-the-latest-release","status":"404"})",
                        "application/json");
        return;
      }
      res.set_content(found->second, "application/json");
    }));
  }};
};

TEST_F(OtherSourcesTest, WowInterfaceTukuiAndGithubRoads) {
  struct Case {
    std::string provider, id, result_id, name, author, version, website, summary, folder;
  } cases[] = {
      {"wow_interface", "42", "wow_interface:42", "Obscure Thing", "wowi-author", "3.1",
       "https://wowi.test/downloads/info42.html", "", "Obscure"},
      {"tuk_ui", "elvui", "tuk_ui:elvui", "ElvUI", "Tukui", "13.74", "https://tukui.test/elvui", "", "ElvUI"},
      {"git_hub", "o/Repo", "git_hub:o/Repo", "Repo", "o", "v2.0", "https://gh.test/o/Repo/releases/v2.0",
       "First line", "Repo"},
  };
  for (const auto& c : cases) {
    auto answer = call("install_addon", install_args(c.provider, c.id));
    ASSERT_TRUE(answer) << c.provider << ": " << answer.error();
    EXPECT_EQ((*answer)["id"], c.result_id);
    EXPECT_EQ((*answer)["name"], c.name);
    EXPECT_EQ((*answer)["author"], c.author);
    EXPECT_EQ((*answer)["installedVersion"], c.version);
    // These sources have no numeric file id here, so the version text stands in both fields.
    EXPECT_EQ((*answer)["latestFileId"], c.version);
    EXPECT_EQ((*answer)["websiteUrl"], c.website);
    EXPECT_EQ((*answer)["summary"], c.summary);
    EXPECT_EQ((*answer)["folders"], Json::array({c.folder}));
    // The event keys use the provider's other spelling, so "tuk_ui" with elvui reports as
    // "TukUi:elvui".
    const std::string key = std::string(c.provider == "wow_interface" ? "WowInterface" : c.provider == "tuk_ui" ? "TukUi" : "GitHub") + ":" + c.id;
    EXPECT_EQ(stages(key), (std::vector<std::string>{"downloading", "extracting", "done"})) << c.provider;
    auto stored = record(c.id);
    ASSERT_TRUE(stored) << c.provider;
    EXPECT_EQ(stored->release_channel, ReleaseChannel::Release);
    EXPECT_EQ(stored->thumbnail_url, std::nullopt);
  }
  auto missing = call("install_addon", install_args("git_hub", "o/Missing"));
  ASSERT_FALSE(missing);
  // Still the three from the loop: the repository without a reply has left no record.
  EXPECT_TRUE(tracked().size() == 3u);
}

TEST_F(OtherSourcesTest, CurseForgeFileFromTheWowInterfaceCatalogueByDefault) {
  // The mod names no source repository and its file has no address, so the search goes to the
  // WoWInterface list by title, then to the details of entry 42 for the archive.
  cf_.data("GET /v1/mods/90", mod_json(90, "Obscure Thing", index_json(9001, "Obscure-1.zip")));
  cf_.data("GET /v1/mods/90/files/9001", file_json(90, 9001, "Obscure 1", "Obscure-1.zip", std::nullopt));
  auto answer = call("install_addon", install_args("curse_forge", "90"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["id"], "curse_forge:90");
  EXPECT_EQ(toc("Obscure"), "## Version: 3.1");  // entry 42: the retail one of the same name
  // The bytes are version 3.1 from the other catalogue, but the record keeps the name of the
  // CurseForge file, so later update checks compare like with like.
  EXPECT_EQ(record("90")->installed_version, "Obscure 1");
}

TEST_F(OtherSourcesTest, CurseForgeFileWithoutDownloadAddressFromItsGithubReleaseThenWowInterface) {
  // The source link and the built-in list name the same repository in different case: one
  // repository, asked once.
  cf_.data("GET /v1/mods/50", mod_json(50, "Plater Nameplates", index_json(5001, "Plater-1.zip"),
                                       "https://github.com/tercioo/plater-nameplates"));
  cf_.data("GET /v1/mods/50/files/5001", file_json(50, 5001, "Plater 1", "Plater-1.zip", std::nullopt));
  // The latest release as GitHub sends it, with the packager's description of its builds:
  // the classic build comes first, the description picks the retail one.
  const std::string latest = "/repos/tercioo/plater-nameplates/releases/latest";
  // Builds one release asset whose download address leads to the archive host, so each fetch of an
  // asset can be checked in host_.log().
  auto asset = [&](int id, const std::string& name, const std::string& type) {
    return R"({"url":"https://api.github.com/repos/Tercioo/Plater-Nameplates/releases/assets/)" +
           std::to_string(id) + R"(","id":)" + std::to_string(id) + R"(,"name":")" + name +
           R"(","label":"","uploader":{"login":"github-actions[bot]","id":41898282,"type":"Bot"},)"
           R"("content_type":")" + type + R"(","state":"uploaded","size":1234,"download_count":17,)"
           R"("created_at":"2024-09-01T10:00:00Z","updated_at":"2024-09-01T10:00:01Z","browser_download_url":")" +
           host_.url(name) + R"("})";
  };
  reply(latest,
        R"({"url":"https://api.github.com/repos/Tercioo/Plater-Nameplates/releases/170000001",)"
        R"("assets_url":"https://api.github.com/repos/Tercioo/Plater-Nameplates/releases/170000001/assets",)"
        R"("html_url":"https://github.com/Tercioo/Plater-Nameplates/releases/tag/Plater-v600","id":170000001,)"
        R"("author":{"login":"Tercioo","id":1,"type":"User"},"node_id":"RE_kwDOA","tag_name":"Plater-v600",)"
        R"("target_commitish":"master","name":"Plater-v600","draft":false,"prerelease":false,)"
        R"("created_at":"2024-09-01T09:59:00Z","published_at":"2024-09-01T10:00:02Z","assets":[)" +
            asset(1, "release.json", "application/json") + "," + asset(2, "Plater-v600-classic.zip", "application/zip") +
            "," + asset(3, "Plater-v600.zip", "application/zip") +
            R"(],"tarball_url":"https://api.github.com/repos/Tercioo/Plater-Nameplates/tarball/Plater-v600",)"
            R"("zipball_url":"https://api.github.com/repos/Tercioo/Plater-Nameplates/zipball/Plater-v600",)"
            R"("body":"Plater-v600\n- fixes"})");
  host_.put("release.json",
            R"({"releases":[{"name":"Plater","version":"Plater-v600","filename":"Plater-v600-classic.zip",)"
            R"("nolib":false,"metadata":[{"flavor":"classic","interface":11504}]},)"
            R"({"name":"Plater","version":"Plater-v600","filename":"Plater-v600.zip","nolib":false,)"
            R"("metadata":[{"flavor":"mainline","interface":110002}]}]})");
  host_.put("Plater-v600-classic.zip", addon_zip("Plater", "gh-classic"));
  host_.put("Plater-v600.zip", addon_zip("Plater", "gh-retail"));
  host_.put("plater-wowi.zip", addon_zip("Plater", "wowi"));
  // Never the browser: xdg-open is a stub that only records.
  testing::XdgOpenStub browser(root() / "stub");
  testing::ScopedEnv path("PATH", browser.path_with_stub());

  auto from_github = call("install_addon", install_args("curse_forge", "50"));
  ASSERT_TRUE(from_github) << from_github.error();
  // A single request, although both the source link and the built-in list lead to this repository;
  // counting the two spellings apart would ask twice.
  EXPECT_EQ(asked("/repos/"), std::vector<std::string>{latest});
  EXPECT_EQ(catalogue_log_.last().header("Accept"), "application/vnd.github+json");
  // The description has to be fetched before an archive can be chosen, so it comes first in the
  // log and the retail zip last.
  EXPECT_EQ(host_.log().seen().at(0).path, "/files/release.json");
  EXPECT_EQ(host_.log().last().path, "/files/Plater-v600.zip");
  EXPECT_EQ(toc("Plater"), "## Version: gh-retail");
  // The CurseForge add-on is what is recorded, whatever source served the bytes.
  EXPECT_EQ((*from_github)["id"], "curse_forge:50");
  EXPECT_EQ((*from_github)["installedVersion"], "Plater 1");
  EXPECT_EQ(record("50")->provider, AddonProvider::CurseForge);
  EXPECT_EQ(stages("CurseForge:50"), (std::vector<std::string>{"downloading", "extracting", "done"}));
  EXPECT_TRUE(asked("/v4/").empty()) << "the first source that serves the file ends the search";

  // The repository has no release any more: the WoWInterface entry of the same name.
  reply(latest, std::nullopt);
  // Again the classic entry comes first under the same title, so only the game version leads to
  // entry 45.
  reply("/v4/game/WOW/filelist.json",
        R"([{"id":44,"title":"Plater Nameplates","version":"599","gameVersions":["1.15.4"]},)"
        R"({"id":45,"title":"Plater Nameplates","version":"600","gameVersions":["11.0.2"]}])");
  reply("/v4/game/WOW/filedetails/45.json",
        R"([{"id":45,"title":"Plater Nameplates","author":"Terciob","version":"600","downloadUri":")" +
            host_.url("plater-wowi.zip") + R"("}])");
  auto from_wowi = call("install_addon", install_args("curse_forge", "50"));
  ASSERT_TRUE(from_wowi) << from_wowi.error();
  // The second install asks GitHub again before it moves on: the first answer was not reused, and
  // the 404 did not end the install.
  EXPECT_EQ(asked("/repos/"), (std::vector<std::string>{latest, latest}));
  // The list comes first because it supplies the id, 45, that the details request needs.
  EXPECT_EQ(asked("/v4/"), (std::vector<std::string>{"/v4/game/WOW/filelist.json", "/v4/game/WOW/filedetails/45.json"}));
  EXPECT_EQ(toc("Plater"), "## Version: wowi");
  EXPECT_EQ(record("50")->provider, AddonProvider::CurseForge);
  // Installed from a different source than before, the add-on is still recorded under the
  // CurseForge file's name.
  EXPECT_EQ(record("50")->installed_version, "Plater 1");
  EXPECT_FALSE(browser.called());
}

}  // namespace
}  // namespace corvanthe
