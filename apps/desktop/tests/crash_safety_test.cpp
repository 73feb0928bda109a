// Processes killed in the middle of an install, a rollback, a restore, a snapshot or a
// reset: at each step that changes the disk in turn, and at random moments. After the
// recovery that the next call runs, every add-on folder and WTF is whole (the old version
// or the new, never missing), and nothing temporary of the killed run is left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addons/toc.hpp"
#include "backup/cloud.hpp"
#include "backup/recovery.hpp"
#include "backup/restore.hpp"
#include "backup/saved_variables.hpp"
#include "backup/snapshots.hpp"
#include "combat_logs/local_logs.hpp"
#include "combat_logs/log_commands.hpp"
#include "command_fixture.hpp"
#include "common/folder_swap.hpp"
#include "common/folder_walk.hpp"
#include "common/format.hpp"
#include "guide/packs.hpp"
#include "guide/runtime.hpp"
#include "http/http_client.hpp"
#include "installer/local_zip.hpp"
#include "installer/rollback.hpp"
#include "installer/staged_install.hpp"
#include "installer/zip_archive.hpp"
#include "installer_fixture.hpp"
#include "process/process.hpp"
#include "loopback_server.hpp"
#include "runtime/runtime.hpp"
#include "store/config.hpp"
#include "test_env.hpp"
#include "zip_builder.hpp"

namespace corvanthe {
namespace {

using testing::tree_of;
using testing::write_text;
using testing::ZipBuilder;
using Tree = std::map<std::string, std::string>;

// Runs `work` in a child that is killed at its `step`-th disk step (1 is the first). True
// when it was killed there; false when the work ended before that step.
bool killed_at_step(int step, bool exchange, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    files::set_exchange_disabled_for_tests(!exchange);
    int seen = 0;
    files::set_step_hook_for_tests([&seen, step](std::string_view) {
      if (++seen == step) ::raise(SIGKILL);
    });
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Runs `work` in a child and kills it after `delay`; answers how long it ran.
void killed_after(std::chrono::microseconds delay, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

// How long one whole run of `work` takes in a child of its own.
std::chrono::microseconds child_run_time(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// Names in `folder` that a run leaves only while it is under way.
std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".corvanthe-") || files::is_writer_temporary(name) ||
        name.find(".partial") != std::string::npos) {
      out.push_back(name);
    }
  }
  return out;
}

Tree folder_tree(const fs::path& folder) { return fs::exists(folder) ? tree_of(folder) : Tree{{"", "missing"}}; }

class CrashSafetyTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    store_ = *open_store_at(config_dir());
    client_.flavor = Flavor::Retail;
    client_.flavor_dir = "_retail_";
    client_.name = "Retail";
    client_.path = (root() / "game" / "_retail_").string();
    client_.addons_path = client_.path + "/Interface/AddOns";
    client_.id = client_.addons_path;
    fs::create_directories(addons());
  }
  void TearDown() override {
    files::set_step_hook_for_tests({});
    files::set_exchange_disabled_for_tests(false);
    TempHomeTest::TearDown();
  }

  fs::path install() const { return client_.path; }
  fs::path addons() const { return client_.addons_path; }
  fs::path wtf() const { return install() / "WTF"; }
  fs::path backups() const { return config_dir() / "backups"; }

  // What the next call of any of the operations runs first.
  void recover() {
    files::recover_client_folders(install(), addons());
    auto lock = lock_client_wtf(backups(), client_);
    recover_backup_temporaries(backups(), client_backup_key(client_));
    files::recover_writer_temporaries(config_dir() / "rollback");
  }

  void expect_no_temporaries(const std::string& what) {
    for (const fs::path& folder : {addons(), install(), backups(), config_dir() / "rollback"}) {
      EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{}) << what << " in " << folder;
    }
  }

  // ------------------------------------------------------------------ a two-folder add-on

  static std::string version_zip(const std::string& v) {
    ZipBuilder zip;
    zip.file("A/A.toc", "## Version: " + v).file("A/core.lua", "core " + v).file("A/media/icon.tga", "icon " + v);
    zip.file("B/B.toc", "## Version: " + v).file("B/lib/lib.lua", "lib " + v);
    if (v == "1") zip.file("Gone/Gone.toc", "only in 1");
    for (int i = 0; i < 30; ++i) zip.file(format("B/data/f{}.lua", i), format("{} {}", v, i));
    return zip.build();
  }
  void put_version(const std::string& v) {
    for (const char* name : {"A", "B", "Gone"}) fs::remove_all(addons() / name);
    ASSERT_TRUE(install_addon_zip(version_zip(v), addons().string(), {}));
  }
  Tree folder_of(const std::string& name) { return folder_tree(addons() / name); }
  // Trees of every folder of each version, taken from a real install.
  void learn_versions() {
    for (const std::string v : {"1", "2"}) {
      put_version(v);
      for (const char* name : {"A", "B", "Gone"}) trees_[v][name] = folder_of(name);
    }
  }
  // Each folder holds one whole version; "Gone" is version 1 or absent.
  void expect_addon_whole(const std::string& what) {
    for (const char* name : {"A", "B"}) {
      const Tree now = folder_of(name);
      EXPECT_TRUE(now == trees_["1"][name] || now == trees_["2"][name]) << what << ": " << name;
    }
    const Tree gone = folder_of("Gone");
    EXPECT_TRUE(gone == trees_["1"]["Gone"] || gone == trees_["2"]["Gone"]) << what << ": Gone";
    std::set<std::string> shown;
    for (const auto& toc : scan_addon_folders(addons(), Flavor::Retail)) shown.insert(toc.folder_name);
    EXPECT_TRUE(shown.contains("A") && shown.contains("B")) << what << ": the scan lost a folder";
  }
  void update_to_2() {
    const std::vector<std::string> previous{"A", "B", "Gone"};
    (void)create_rollback_snapshot(store_, client_.addons_path, AddonProvider::WowInterface, "77", previous,
                                   RollbackVersion{"1", "1"});
    (void)install_addon_zip(version_zip("2"), addons().string(), previous);
  }
  void roll_back() {
    auto snapshot = read_rollback_snapshot(store_, client_.addons_path, AddonProvider::WowInterface, "77");
    if (snapshot) (void)install_addon_zip(*snapshot, addons().string(), {"A", "B"});
  }
  void install_local() {
    auto bytes = open_local_zip((root() / "v2.zip").string());
    if (bytes) (void)install_addon_zip(*bytes, addons().string(), {});
  }

  // ------------------------------------------------------------------------------- WTF

  static void write_wtf_state(const fs::path& wtf, const std::string& tag, int files) {
    fs::remove_all(wtf);
    write_text(wtf / "Config.wtf", "SET tag \"" + tag + "\"\n");
    for (int i = 0; i < files; ++i) {
      write_text(wtf / format("Account/ACC/Realm/Char{}/SavedVariables/Addon{}.lua", i % 4, i),
                 format("{}-{}-{}", tag, i, std::string(static_cast<std::size_t>(200 + i), 'x')));
    }
  }
  // A snapshot of the "new" state to restore, and WTF back at the "old" one.
  void prepare_restore() {
    write_wtf_state(wtf(), "new", 40);
    wtf_new_ = tree_of(wtf());
    auto row = create_local_wtf_backup(store_, client_, "new", 1700000000);
    ASSERT_TRUE(row) << row.error();
    new_id_ = row->id;
    new_bytes_ = testing::read_text(row->path);
    write_wtf_state(wtf(), "old", 25);
    wtf_old_ = tree_of(wtf());
  }
  void expect_wtf_whole(const std::string& what) {
    const Tree now = folder_tree(wtf());
    EXPECT_TRUE(now == wtf_old_ || now == wtf_new_) << what << ": WTF is " << (fs::exists(wtf()) ? "torn" : "missing");
  }

  // A cloud service of one copy: the snapshot of the "new" state.
  void start_cloud() {
    cloud_.emplace([this](httplib::Server& s) {
      s.Get(R"(/api/v1/wtf-backups/([^/]+)/download)", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(new_bytes_, "application/zip");
      });
    });
    ASSERT_NE(cloud_->port(), 0);
    AppConfig config = load_config(store_);
    config.market_server_url = cloud_->url() + "/";
    config.auth_session = CorvantheAuthSession{"tok", {42, "sub", "Ana#1", 0}, 1};
    ASSERT_TRUE(write_config(store_, config));
    cloud_record_ = *json::from_value<CloudWtfBackupSummary>(Json{
        {"id", "c1"}, {"flavor", "retail"}, {"flavorDir", "_retail_"}, {"clientName", "Retail"}, {"label", "cloud"},
        {"sha256", sha256_of(new_bytes_)}, {"sizeBytes", new_bytes_.size()}, {"machineName", "M"},
        {"machineOs", "Linux"}, {"machineArch", "x86_64"}, {"machineId", "abc"}, {"appVersion", "1"},
        {"originalTs", 1700000500}, {"uploadedAt", 1700000600}});
  }
  static std::string sha256_of(const std::string& bytes) {
    const fs::path file = testing::make_temp_dir("cv-sha") / "f";
    write_text(file, bytes);
    auto digest = file_sha256_hex(file);
    fs::remove_all(file.parent_path());
    return *digest;
  }
  void restore_from_cloud() {
    HttpClient http;
    (void)restore_cloud_wtf_backup(http, store_, client_, cloud_record_, true, [] { return false; });
  }

  // Runs `work` killed at every step in turn, with and without exchanges; `reset` puts the
  // state before the work back, `check` runs after the recovery.
  void kill_at_every_step(const std::string& what, const std::function<void()>& reset, const std::function<void()>& work,
                          const std::function<void(const std::string&)>& check) {
    for (const bool exchange : {true, false}) {
      int step = 1;
      for (; step < 400; ++step) {
        reset();
        const bool killed = killed_at_step(step, exchange, work);
        recover();
        const std::string where = format("{} ({}) killed at step {}", what, exchange ? "exchange" : "renames", step);
        check(where);
        expect_no_temporaries(where);
        if (!killed) break;
      }
      EXPECT_GT(step, 3) << what << ": too few steps seen";
      EXPECT_LT(step, 400) << what << ": never finished";
    }
  }

  Store store_;
  WowClient client_;
  std::map<std::string, std::map<std::string, Tree>> trees_;
  Tree wtf_old_, wtf_new_;
  std::string new_id_, new_bytes_;
  // In a process of its own: the children forked here must not inherit a lock held by one
  // of its threads.
  std::optional<testing::LoopbackServerProcess> cloud_;
  CloudWtfBackupSummary cloud_record_;
};

TEST_F(CrashSafetyTest, AddonFoldersAreWholeAfterAKillAtEveryStep) {
  learn_versions();
  write_text(root() / "v2.zip", version_zip("2"));
  struct Case {
    const char* what;
    std::function<void()> reset;
    std::function<void()> work;
  };
  const std::vector<Case> cases{
      {"install_local_zip", [&] { put_version("1"); }, [&] { install_local(); }},
      {"install_addon update", [&] { put_version("1"); }, [&] { update_to_2(); }},
      {"rollback_addon",
       [&] {
         put_version("1");
         update_to_2();
       },
       [&] { roll_back(); }},
  };
  for (const auto& c : cases) {
    kill_at_every_step(c.what, c.reset, c.work, [&](const std::string& where) { expect_addon_whole(where); });
  }
}

TEST_F(CrashSafetyTest, ARollbackSnapshotAndItsVersionAgreeAfterAKillAtEveryStep) {
  const auto provider = AddonProvider::WowInterface;
  auto snapshot_of = [&](const std::string& v) {
    put_version(v);
    ASSERT_TRUE(create_rollback_snapshot(store_, client_.addons_path, provider, "77", {"A", "B"}, RollbackVersion{v, v}));
  };
  auto zip_now = [&] { return read_rollback_snapshot(store_, client_.addons_path, provider, "77").value_or(""); };
  snapshot_of("2");
  const std::string second = zip_now();
  snapshot_of("1");
  const std::string first = zip_now();
  kill_at_every_step(
      "create_rollback_snapshot",
      [&] {
        snapshot_of("1");
        put_version("2");
      },
      [&] {
        (void)create_rollback_snapshot(store_, client_.addons_path, provider, "77", {"A", "B"},
                                       RollbackVersion{"2", "2"});
      },
      [&](const std::string& where) {
        const std::string zip = zip_now();
        const auto version = read_rollback_version(store_, client_.addons_path, provider, "77");
        ASSERT_TRUE(zip == first || zip == second) << where << ": the snapshot is torn";
        if (version) EXPECT_EQ(version->installed_version, zip == first ? "1" : "2") << where;
      });
}

TEST_F(CrashSafetyTest, WtfIsWholeAfterAKillAtEveryStepOfARestore) {
  prepare_restore();
  start_cloud();
  auto reset = [&] { write_wtf_state(wtf(), "old", 25); };
  kill_at_every_step(
      "restore_wtf_backup", reset, [&] { (void)restore_local_wtf_backup(store_, client_, new_id_); },
      [&](const std::string& where) { expect_wtf_whole(where); });
  // A WTF that is a link to a folder elsewhere: the link stays, or the restored folder
  // takes its place; the folder it reaches is never touched.
  const fs::path elsewhere = root() / "elsewhere" / "WTF";
  kill_at_every_step(
      "restore_wtf_backup over a link",
      [&] {
        fs::remove_all(wtf());
        write_wtf_state(elsewhere, "old", 25);
        fs::create_directory_symlink(elsewhere, wtf());
      },
      [&] { (void)restore_local_wtf_backup(store_, client_, new_id_); },
      [&](const std::string& where) {
        EXPECT_EQ(tree_of(elsewhere), wtf_old_) << where;
        if (fs::is_symlink(wtf())) return;
        EXPECT_EQ(folder_tree(wtf()), wtf_new_) << where;
      });
  kill_at_every_step(
      "restore_cloud_wtf_backup", reset, [&] { restore_from_cloud(); },
      [&](const std::string& where) {
        expect_wtf_whole(where);
        // Every snapshot that lists is a whole archive.
        const auto snapshots = list_local_wtf_backups(store_, client_).value();
        for (const auto& row : snapshots) {
          EXPECT_EQ(testing::read_text(row.path), new_bytes_) << where << ": " << row.id;
        }
      });
}

// Archiving and uploading a combat log, saving guide progress and switching packs, killed at
// each step that changes the disk: the next command of the same kind removes every
// temporary the killed one left (a whole compressed copy of a log, a writer's file), and
// archiving loses no log.
class KilledTemporariesTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    temp_.emplace("TMPDIR", (root() / "tmp").string());
    fs::create_directories(root() / "tmp");
    const fs::path game = root() / "World of Warcraft" / "_classic_era_";
    client_.id = (game / "Interface" / "AddOns").string();
    client_.name = "Era";
    client_.flavor = Flavor::ClassicEra;
    client_.flavor_dir = "_classic_era_";
    client_.path = client_.id;
    client_.addons_path = client_.id;
    logs_ = game / "Logs";
    server_.emplace([](httplib::Server& s) {
      s.Post("/api/v1/logs/upload-raw", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"code":"CVab12CD34"})", "application/json");
      });
    });
    ASSERT_TRUE(update_config(state().store, [&](AppConfig& config) {
      config.market_server_url = server_->url();
      config.auth_session = CorvantheAuthSession{"tok", {1, "sub", "Ana#1234", 0}, 1};
      return Status{};
    }));
  }
  void TearDown() override {
    files::set_step_hook_for_tests({});
    server_.reset();
    temp_.reset();
    CommandTest::TearDown();
  }

  fs::path archive() const { return logs_ / "CorvantheArchive"; }
  fs::path log(const char* name) const { return logs_ / name; }
  // A log of some size, so that its compression takes real steps.
  void put_log(const fs::path& path) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
      text += format("4/12 20:00:{:02}.000  SPELL_DAMAGE,Player-1-{:08},\"Thrall-Realm\",0x511,0x0\n", i % 60, i);
    }
    write_text(path, text);
  }
  void upload(const fs::path& path, bool archived) {
    Runtime runtime(Runtime::Options{.workers = 1, .blocking_workers = 1});
    HttpClient http;
    UploadArguments args;
    args.log_path = path.string();
    args.archive_after_upload = archived;
    (void)upload_local_combat_log(runtime, http, state().store, client_, args);
  }
  std::vector<std::string> archives_of(std::string_view base) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(archive(), ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(base) && name.ends_with(".txt.gz")) out.push_back(name);
    }
    return out;
  }

  std::optional<testing::ScopedEnv> temp_;
  std::optional<testing::LoopbackServer> server_;
  WowClient client_;
  fs::path logs_;
};

TEST_F(KilledTemporariesTest, TheNextCommandRemovesWhatAKillLeft) {
  Store& store = state().store;
  GuideRuntime& guide = state().guide;
  const fs::path packs = leveling_packs_dir(store);
  ASSERT_TRUE(guide_import_pack_input(
      guide, store, std::nullopt,
      R"({"pack":{"id":"a","name":"A"},"dataset":{"id":"d","title":"D","steps":[{"id":"s1","text":"Go","section":"A","category":"note"}]}})",
      false));
  GuidePersistedState characters;
  characters.characters.push_back(GuideCharacterRecord{});
  characters.characters[0].id = "c1";
  characters.characters[0].name = "c1";
  characters.characters[0].progress = {{"s1", "done"}};
  auto save_progress = [&](const char* step) {
    auto lock = lock_guide_progress(guide, store);
    if (!lock) return;
    GuidePersistedState state = guide_load_state(store);
    state.characters[0].progress = {{step, "done"}};
    (void)guide_save_state(store, state);
  };
  auto no_loss = [&](const char* name, std::string_view base) {
    return [=, this](const std::string& where) {
      EXPECT_TRUE(fs::exists(log(name)) || !archives_of(base).empty()) << where << ": the log went unarchived";
    };
  };
  struct Case {
    const char* what;
    std::function<void()> reset;
    std::function<void()> work;
    std::function<void()> next;
    std::vector<fs::path> folders;
    std::function<void(const std::string&)> check;
  };
  const std::vector<Case> cases{
      {"archiving a text log",
       [&] {
         fs::remove_all(archive());
         put_log(log("WoWCombatLog-A.txt"));
         put_log(log("WoWCombatLog-B.txt"));
       },
       [&] { (void)archive_local_combat_log(client_, log("WoWCombatLog-A.txt").string(), true, 2); },
       [&] { ASSERT_TRUE(archive_local_combat_log(client_, log("WoWCombatLog-B.txt").string(), false, 1)); },
       {archive()}, no_loss("WoWCombatLog-A.txt", "WoWCombatLog-A-")},
      {"archiving a compressed log",
       [&] {
         fs::remove_all(archive());
         write_text(log("WoWCombatLog-C.txt.gz"), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20));
         put_log(log("WoWCombatLog-B.txt"));
       },
       [&] { (void)archive_local_combat_log(client_, log("WoWCombatLog-C.txt.gz").string(), true, 1); },
       [&] { ASSERT_TRUE(archive_local_combat_log(client_, log("WoWCombatLog-B.txt").string(), false, 1)); },
       {archive()}, [](const std::string&) {}},
      {"uploading a text log to archive it",
       [&] {
         fs::remove_all(archive());
         put_log(log("WoWCombatLog-A.txt"));
         put_log(log("WoWCombatLog-B.txt"));
       },
       [&] { upload(log("WoWCombatLog-A.txt"), true); }, [&] { upload(log("WoWCombatLog-B.txt"), true); },
       {archive(), root() / "tmp"}, no_loss("WoWCombatLog-A.txt", "WoWCombatLog-A-")},
      {"uploading a text log without archiving",
       [&] {
         fs::remove_all(archive());
         put_log(log("WoWCombatLog-A.txt"));
       },
       [&] { upload(log("WoWCombatLog-A.txt"), false); }, [&] { upload(log("WoWCombatLog-A.txt"), false); },
       {archive(), root() / "tmp"}, no_loss("WoWCombatLog-A.txt", "")},
      {"saving guide progress", [&] { ASSERT_TRUE(guide_save_state(store, characters)); },
       [&] { save_progress("s2"); }, [&] { save_progress("s3"); }, {data_dir(store)},
       [&](const std::string& where) {
         const auto progress = guide_load_state(store).characters.at(0).progress;
         EXPECT_TRUE(progress == (GuideStatusMap{{"s1", "done"}}) || progress == (GuideStatusMap{{"s2", "done"}}))
             << where;
       }},
      {"switching packs",
       [&] {
         fs::remove(packs / "pack_progress.json");
         ASSERT_TRUE(guide_save_state(store, characters));
       },
       [&] { (void)guide_activate_pack(guide, store, std::nullopt, "a"); },
       [&] { ASSERT_TRUE(guide_activate_pack(guide, store, std::nullopt, "")); }, {data_dir(store), packs},
       [&](const std::string& where) {
         // The built-in progress is in one place or the other, never in neither.
         const GuidePersistedState state = guide_load_state(store);
         if (state.active_pack_id == "a") {
           auto map = json::from_text<PackProgressMap>(testing::read_text(packs / "pack_progress.json"));
           ASSERT_TRUE(map) << where;
           EXPECT_EQ((*map)["c1"]["builtin-forever-1-60"], (GuideStatusMap{{"s1", "done"}})) << where;
         } else {
           EXPECT_EQ(state.characters.at(0).progress, (GuideStatusMap{{"s1", "done"}})) << where;
         }
       }},
  };
  for (const Case& c : cases) {
    int step = 1;
    for (; step < 100; ++step) {
      c.reset();
      const bool killed = killed_at_step(step, true, c.work);
      const std::string where = format("{} killed at step {}", c.what, step);
      c.check(where);
      c.next();
      for (const fs::path& folder : c.folders) {
        EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{}) << where << " in " << folder;
      }
      if (!killed) break;
    }
    EXPECT_GT(step, 2) << c.what << ": too few steps seen";
    EXPECT_LT(step, 100) << c.what << ": never finished";
  }
}

// A kill at a named step; true when the child died there.
bool killed_at_named_step(std::string_view name, const std::function<void()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    files::set_step_hook_for_tests([name](std::string_view step) {
      if (step == name) ::raise(SIGKILL);
    });
    work();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

TEST_F(KilledTemporariesTest, StartUpRemovesWhatAKillLeft) {
  Store& store = state().store;
  const fs::path game = logs_.parent_path();
  fs::create_directories(game / "WTF");
  ASSERT_TRUE(update_config(store, [&](AppConfig& config) {
    config.custom_paths = {game.parent_path().string()};
    return Status{};
  }));
  ASSERT_TRUE(guide_import_pack_input(
      state().guide, store, std::nullopt,
      R"({"pack":{"id":"a","name":"A"},"dataset":{"id":"d","title":"D","steps":[{"id":"s1","text":"Go","section":"A","category":"note"}]}})",
      false));
  put_log(log("WoWCombatLog-A.txt"));
  // The upload first: its own recovery would clear the archive folder too.
  ASSERT_TRUE(killed_at_named_step("sync", [&] { upload(log("WoWCombatLog-A.txt"), false); }));
  ASSERT_TRUE(killed_at_named_step("link", [&] {
    (void)archive_local_combat_log(client_, log("WoWCombatLog-A.txt").string(), false, 1);
  }));
  ASSERT_TRUE(killed_at_named_step("rename", [&] {
    (void)guide_activate_pack(state().guide, store, std::nullopt, "a");
  }));
  const std::vector<fs::path> folders{archive(), root() / "tmp", leveling_packs_dir(store)};
  for (const fs::path& folder : folders) ASSERT_EQ(temporaries_in(folder).size(), 1u) << folder;
  recover_at_start(store);
  for (const fs::path& folder : folders) EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{}) << folder;
  EXPECT_TRUE(fs::exists(log("WoWCombatLog-A.txt")));
}

// One operation per test, so that the rounds of the operations run side by side.
class RandomKills : public CrashSafetyTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RandomKills, LoseNothingAndTheNextRunLeavesNoTemporaries) {
  learn_versions();
  write_text(root() / "v2.zip", version_zip("2"));
  prepare_restore();
  start_cloud();
  const fs::path saved = wtf() / "Account/ACC/Realm/Char1/SavedVariables/Addon1.lua";
  struct Case {
    const char* what;
    std::function<void()> reset;
    std::function<void()> work;
    std::function<void(const std::string&)> check;
  };
  auto addon_whole = [&](const std::string& where) { expect_addon_whole(where); };
  auto wtf_whole = [&](const std::string& where) { expect_wtf_whole(where); };
  auto old_wtf = [&] { write_wtf_state(wtf(), "old", 25); };
  const std::vector<Case> cases{
      {"install_local_zip", [&] { put_version("1"); }, [&] { install_local(); }, addon_whole},
      {"install_addon update", [&] { put_version("1"); }, [&] { update_to_2(); }, addon_whole},
      {"rollback_addon", [&] { put_version("1"); update_to_2(); }, [&] { roll_back(); }, addon_whole},
      {"restore_wtf_backup", old_wtf, [&] { (void)restore_local_wtf_backup(store_, client_, new_id_); }, wtf_whole},
      {"restore_cloud_wtf_backup", old_wtf, [&] { restore_from_cloud(); }, wtf_whole},
      {"create_wtf_backup", old_wtf, [&] { (void)create_local_wtf_backup(store_, client_, "r"); },
       [&](const std::string& where) {
         EXPECT_EQ(folder_tree(wtf()), wtf_old_) << where;
         const auto snapshots = list_local_wtf_backups(store_, client_).value();
         for (const auto& row : snapshots) {
           auto bytes = testing::read_text(row.path);
           auto reader = ZipReader::open(bytes, true);
           ASSERT_TRUE(reader) << where << ": " << row.id;
           const std::uint64_t count = reader->entry_count();
           EXPECT_TRUE(count == wtf_new_.size() || count == wtf_old_.size()) << where << ": " << row.id;
         }
       }},
      {"reset_saved_variable", old_wtf,
       [&] { (void)reset_saved_variables_file(store_, client_, saved.string(), true); },
       [&](const std::string& where) {
         if (fs::exists(saved)) return;
         // Gone only with a snapshot that holds it.
         bool kept = false;
         const auto snapshots = list_local_wtf_backups(store_, client_).value();
         for (const auto& row : snapshots) {
           auto bytes = testing::read_text(row.path);
           auto reader = ZipReader::open(bytes);
           kept = kept || (reader && zip_name_locate(reader->get(), "Account/ACC/Realm/Char1/SavedVariables/Addon1.lua",
                                                     0) >= 0);
         }
         EXPECT_TRUE(kept) << where << ": the file went without its snapshot";
       }},
  };
  std::mt19937_64 random(2026);
  for (const auto& c : cases) {
    if (c.what != GetParam()) continue;
    c.reset();
    const auto whole = child_run_time(c.work);
    for (int round = 0; round < 30; ++round) {
      c.reset();
      const auto delay = std::chrono::microseconds(random() % static_cast<std::uint64_t>(whole.count() + 1));
      killed_after(delay, c.work);
      const std::string where = format("{} killed after {} us", c.what, delay.count());
      recover();
      c.check(where);
      // The next run clears what the killed one left.
      c.reset();
      c.work();
      expect_no_temporaries(where);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, RandomKills,
                         ::testing::Values("install_local_zip", "install_addon update", "rollback_addon",
                                           "restore_wtf_backup", "restore_cloud_wtf_backup", "create_wtf_backup",
                                           "reset_saved_variable"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

TEST_F(CrashSafetyTest, SnapshotWalksThatMeetAVanishedFolderFailOrStayWhole) {
  write_wtf_state(wtf(), "old", 40);
  put_version("1");
  ASSERT_TRUE(create_rollback_snapshot(store_, client_.addons_path, AddonProvider::WowInterface, "77", {"A", "B"},
                                       RollbackVersion{"1", "1"}));
  const std::string rollback_before =
      *read_rollback_snapshot(store_, client_.addons_path, AddonProvider::WowInterface, "77");
  struct Case {
    const char* what;
    fs::path vanished;
  };
  const std::vector<Case> cases{
      {"an add-on subfolder", addons() / "B/data"},
      {"a WTF subfolder", wtf() / "Account/ACC/Realm/Char2"},
      {"a WTF SavedVariables folder", wtf() / "Account/ACC/Realm/Char0/SavedVariables"},
  };
  for (const auto& c : cases) {
    files::set_walk_fault_for_tests([&](const fs::path& folder) { return folder == c.vanished ? ENOENT : 0; });
    auto row = create_local_wtf_backup(store_, client_, "walk", 1700000100);
    auto rollback = create_rollback_snapshot(store_, client_.addons_path, AddonProvider::WowInterface, "77",
                                             {"A", "B"}, RollbackVersion{"9", "9"});
    const auto listed = list_saved_variables_files(client_);
    files::set_walk_fault_for_tests({});

    const bool under_wtf = c.vanished.string().starts_with(wtf().string());
    if (under_wtf) {
      ASSERT_FALSE(row) << c.what;
      EXPECT_NE(row.error().find("no backup was made"), std::string::npos) << row.error();
      EXPECT_TRUE(list_local_wtf_backups(store_, client_).value().empty()) << c.what;
      // The saved-variables list skips what it cannot read and walks on: one character's
      // ten files are missing, the other thirty are there.
      EXPECT_EQ(listed.size(), 30u) << c.what;
      EXPECT_TRUE(rollback) << c.what;
    } else {
      ASSERT_TRUE(row) << row.error();
      EXPECT_EQ(listed.size(), 40u);
      ASSERT_FALSE(rollback) << c.what;
      EXPECT_TRUE(rollback.error().starts_with("Rollback zip read failed: ")) << rollback.error();
      // The snapshot and its version stay those of before.
      EXPECT_EQ(*read_rollback_snapshot(store_, client_.addons_path, AddonProvider::WowInterface, "77"),
                rollback_before);
      EXPECT_EQ(read_rollback_version(store_, client_.addons_path, AddonProvider::WowInterface, "77")->installed_version,
                "1");
      (void)delete_local_wtf_backup(store_, row->id);
    }
  }
}

TEST_F(CrashSafetyTest, SnapshotsTakenWhileAnotherProcessRestoresHoldOneState) {
  // Large enough that a restore takes a while; the two states differ in every file.
  write_wtf_state(wtf(), "beta", 1000);
  const Tree beta = tree_of(wtf());
  const std::string beta_id = create_local_wtf_backup(store_, client_, "beta", 1600000000)->id;
  write_wtf_state(wtf(), "alpha", 1000);
  const Tree alpha = tree_of(wtf());
  const std::string alpha_id = create_local_wtf_backup(store_, client_, "alpha", 1600000001)->id;

  // The snapshots start at points spread over the time a restore takes.
  const auto restore_time = child_run_time([&] { (void)restore_local_wtf_backup(store_, client_, alpha_id); });
  for (int round = 0; round < 8; ++round) {
    const std::string target = round % 2 == 0 ? beta_id : alpha_id;
    const pid_t restorer = ::fork();
    if (restorer == 0) {
      auto store = open_store_at(config_dir());
      ::_exit(store && restore_local_wtf_backup(*store, client_, target) ? 0 : 1);
    }
    const pid_t snapshotter = ::fork();
    if (snapshotter == 0) {
      std::this_thread::sleep_for(restore_time * round / 8);
      auto store = open_store_at(config_dir());
      ::_exit(store && create_local_wtf_backup(*store, client_, format("r{}", round), 1700000000 + round) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(restorer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
    ::waitpid(snapshotter, &status, 0);
  }
  // Every snapshot that succeeded restores to exactly one of the two states.
  int checked = 0;
  const auto snapshots = list_local_wtf_backups(store_, client_).value();
  for (const auto& row : snapshots) {
    if (row.id == alpha_id || row.id == beta_id) continue;
    ASSERT_TRUE(restore_local_wtf_backup(store_, client_, row.id)) << row.id;
    const Tree now = tree_of(wtf());
    EXPECT_TRUE(now == alpha || now == beta) << row.id << " holds a torn state";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(CrashSafetyTest, InstallsAndRestoresFlushBeforeTheySwap) {
  prepare_restore();
  put_version("1");
  struct Case {
    const char* what;
    std::function<void()> work;
  };
  const std::vector<Case> cases{
      {"restore", [&] { ASSERT_TRUE(restore_local_wtf_backup(store_, client_, new_id_)); }},
      {"install", [&] { ASSERT_TRUE(install_addon_zip(version_zip("2"), addons().string(), {"A", "B", "Gone"})); }},
  };
  // The files handed to the flush, by name, from the flushing threads; and how many were
  // flushed when the first folder moved.
  std::mutex mutex;
  std::vector<std::string> flushed;
  std::optional<std::size_t> flushed_at_swap;
  files::set_file_flush_hook_for_tests([&](int fd) {
    std::error_code ec;
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    std::lock_guard lock(mutex);
    flushed.push_back(path.filename().string());
  });
  for (const bool exchange : {true, false}) {
    for (const auto& c : cases) {
      std::vector<std::string> steps;
      flushed.clear();
      flushed_at_swap.reset();
      files::set_exchange_disabled_for_tests(!exchange);
      files::set_step_hook_for_tests([&](std::string_view step) {
        steps.emplace_back(step);
        std::lock_guard lock(mutex);
        if ((step == "exchange" || step == "rename") && !flushed_at_swap) flushed_at_swap = flushed.size();
      });
      c.work();
      files::set_step_hook_for_tests({});
      // Every file of the new tree, once each, before anything moved.
      std::vector<std::string> names;
      for (const auto& [path, kind] : c.what == std::string("restore") ? tree_of(wtf()) : tree_of(addons())) {
        if (kind.starts_with("file:")) names.push_back(fs::path(path).filename().string());
      }
      std::sort(names.begin(), names.end());
      std::sort(flushed.begin(), flushed.end());
      EXPECT_EQ(flushed, names) << c.what;
      EXPECT_EQ(flushed_at_swap, flushed.size()) << c.what << ": files flushed after the swap began";
      const auto swap = std::find_if(steps.begin(), steps.end(),
                                     [](const std::string& s) { return s == "exchange" || s == "rename"; });
      ASSERT_NE(swap, steps.end()) << c.what;
      EXPECT_NE(std::find(steps.begin(), swap, "sync"), swap) << c.what << ": nothing flushed before the swap";
      EXPECT_NE(std::find(swap, steps.end(), "sync"), steps.end()) << c.what << ": the folder is not flushed after it";
    }
    files::set_exchange_disabled_for_tests(false);
  }
  files::set_file_flush_hook_for_tests({});
}

// The same seen from outside: the system calls of the command tool under strace. Every file
// of the new tree is flushed whole (fdatasync or fsync: a writing-out merely started is not
// on disk), and the staged folders are flushed, before the swap;
// nothing flushes the whole file system.
TEST_F(CrashSafetyTest, StraceShowsEachWrittenFileFlushedBeforeTheSwap) {
  prepare_restore();
  put_version("1");
  write_text(root() / "v2.zip", version_zip("2"));
  const Json client = json::to_value(client_);
  struct Case {
    const char* command;
    Json payload;
    const char* staged;  // the staged name that the swap moves
    std::function<Tree()> written;  // the files of the new tree, by their path inside it
  };
  const std::vector<Case> cases{
      {"restore_wtf_backup", Json{{"client", client}, {"backupId", new_id_}}, ".corvanthe-wtf-stage-",
       [&] { return tree_of(wtf()); }},
      {"install_local_zip", Json{{"client", client}, {"zipPath", (root() / "v2.zip").string()}}, ".corvanthe-stage-",
       [&] {
         Tree files;
         for (const char* folder : {"A", "B"}) {
           for (const auto& [path, bytes] : tree_of(addons() / folder)) files[std::string(folder) + "/" + path] = bytes;
         }
         return files;
       }},
  };
  for (const auto& c : cases) {
    const fs::path log = root() / (std::string(c.command) + ".strace");
    auto run = run_process({"strace", "-f", "-qq", "-y", "-s", "4096", "-o", log.string(), "-e",
                            "trace=openat,fsync,fdatasync,sync_file_range,syncfs,sync,rename,renameat,renameat2",
                            CORVANTHE_INVOKE_BIN, c.command, c.payload.dump()},
                           RunOptions{.timeout = std::chrono::seconds(60)});
    if (!run || !fs::exists(log) || run->err.find("ptrace") != std::string::npos) {
      GTEST_SKIP() << "strace cannot trace here";
    }
    ASSERT_EQ(run->exit_code, 0) << run->out << run->err;
    // Paths inside the staged folder that a thread created, and those flushed.
    std::map<std::string, std::string> writer;
    std::set<std::string> flusher;
    bool folder_flushed = false;
    bool swapped = false;
    std::istringstream lines(testing::read_text(log));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.find("syncfs("), std::string::npos) << c.command << ": " << line;
      // "812 openat(AT_FDCWD, "/home/.../.corvanthe-stage-1-2/A/A.toc", O_WRONLY|O_CREAT|..."
      // and "814 fdatasync(5</home/.../.corvanthe-stage-1-2/A/A.toc>) = 0": the thread, then
      // the call.
      const std::string thread = line.substr(0, line.find(' '));
      const std::size_t staged = line.find(c.staged);
      auto inside_path = [&](char end) -> std::optional<std::string> {
        const std::size_t inside = line.find('/', staged);
        const std::size_t close = line.find(end, staged);
        if (inside == std::string::npos || close == std::string::npos || inside > close) return std::nullopt;
        return line.substr(inside + 1, close - inside - 1);
      };
      const bool file_flush = line.find(" fdatasync(") != std::string::npos || line.find(" fsync(") != std::string::npos;
      if (staged != std::string::npos && line.find(" openat(") != std::string::npos &&
          line.find("O_CREAT") != std::string::npos) {
        if (auto path = inside_path('"')) writer[*path] = thread;
      } else if (file_flush && staged != std::string::npos) {
        if (auto path = inside_path('>'); path && writer.contains(*path)) flusher.insert(*path);
      }
      if (line.find(" fsync(") != std::string::npos && staged != std::string::npos) folder_flushed = true;
      if (line.find("rename") != std::string::npos && staged != std::string::npos) {
        EXPECT_TRUE(folder_flushed) << c.command << ": swapped before the staged folders were flushed: " << line;
        swapped = true;
        break;
      }
    }
    EXPECT_TRUE(swapped) << c.command << ": no swap seen";
    const Tree written = c.written();
    EXPECT_FALSE(written.empty()) << c.command;
    for (const auto& [path, bytes] : written) {
      if (!bytes.starts_with("file:")) continue;
      ASSERT_TRUE(writer.contains(path)) << c.command << ": " << path << " was not seen written";
      EXPECT_TRUE(flusher.contains(path)) << c.command << ": " << path << " was not flushed before the swap";
    }
  }
  EXPECT_EQ(testing::read_text(addons() / "A/A.toc"), "## Version: 2");
  EXPECT_EQ(tree_of(wtf()), wtf_new_);
}

}  // namespace
}  // namespace corvanthe
