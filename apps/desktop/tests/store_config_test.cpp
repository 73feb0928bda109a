// The settings file: where its folder is, its exact bytes, how it reads, and how it is
// replaced (atomically, owner-only, one read-modify-write at a time, a broken file kept
// aside before it is overwritten).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "common/format.hpp"
#include "http/http_client.hpp"
#include "store/config.hpp"
#include "store/state.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using testing::kept_aside;
using testing::temporary_files;

using testing::read_text;
using testing::write_text;

std::string golden(const char* name) { return read_text(fs::path(CORVANTHE_TEST_DATA) / name); }

// The record of tests/data/config_full.json: every key filled, texts that need escaping,
// the largest numbers the types hold, and both shapes of a custom pack.
AppConfig full_config() {
  AppConfig c;
  c.curseforge_api_key = "cf-7f3a9c";
  c.custom_paths = {"/home/ana/Games/World of Warcraft/_retail_", "/mnt/wow/\xC3\x96lm\xC3\xBChle \"classic\"\\era"};
  c.selected_client_id = "retail:/home/ana/Games/World of Warcraft/_retail_";
  c.default_channel = ReleaseChannel::Beta;
  c.close_to_tray = false;
  c.preferred_provider = AddonProvider::WowInterface;
  c.auto_backup_wtf = true;
  c.cloud_sync_wtf_backups = false;
  c.background_check_minutes = 4294967295u;
  c.auto_update_in_background = true;
  c.client_order = {"retail:/home/ana/Games/World of Warcraft/_retail_", "classic_era:/mnt/wow/_classic_era_"};
  c.favorite_client_id = "classic_era:/mnt/wow/_classic_era_";

  CustomAddonPack raid;
  raid.id = "pack-raid";
  raid.name = "Raid night";
  raid.tagline = "Tuesday\tprogress";
  raid.flavor = Flavor::Retail;
  raid.addons = {{AddonProvider::CurseForge, "3358", "Deadly Boss Mods (DBM)"},
                 {AddonProvider::GitHub, "WeakAuras/WeakAuras2", "WeakAuras"}};
  raid.server_id = "srv-0042";
  raid.author = "Thrall";
  raid.version = "1.2.0";
  raid.tags = {"raid", "pve"};
  raid.downloads = 18446744073709551615ull;
  raid.updated_at = 1717171717;
  CustomAddonPack bare;
  bare.id = "pack-bare";
  bare.name = "Bare";
  bare.flavor = Flavor::ClassicAnniversary;
  c.custom_packs = {raid, bare};

  c.custom_market_lists = {{"list-herbs", "Herbs", {{191460, "Hochenblume", "herb"}, {2589, "Linen Cloth", std::nullopt}}}};
  c.hidden_staple_ids = {2589, 0};
  c.extra_staple_items = {{4306, "Silk Cloth", "cloth"}};
  c.market_server_url = "https://market.example.test";
  c.market_region = "eu";
  c.market_ruleset = "hardcore";
  c.market_selected_realms = {{"retail:/home/ana/Games/World of Warcraft/_retail_", "Silvermoon"}};
  c.wcl_client_id = "9a7c1e";
  c.wcl_client_secret = "s3cr3t";
  c.wcl_linked_characters = {{98765432101ull, "Jaina", "Silvermoon", "silvermoon", "eu", "Mage", Flavor::Retail}};
  c.wcl_recent_reports = {
      {"aBcD1234", "Nerub-ar Palace", "Nerub-ar Palace", 1726000000000ull,
       "https://www.warcraftlogs.com/reports/aBcD1234", "Jaina"},
      {"zz9", "", "Molten Core", 0, "https://classic.warcraftlogs.com/reports/zz9", std::nullopt}};
  c.auth_session = CorvantheAuthSession{"tok-e2b1", {-7, "12345678", "Ana#1234", 1690000000}, 1700000123};
  return c;
}

CorvantheAuthSession session(const std::string& token, std::uint64_t logged_in_at) {
  return {token, {1, "sub", "Someone#1", 0}, logged_in_at};
}

mode_t mode_of(const fs::path& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class ConfigFileTest : public testing::StoreHomeTest {
 protected:

  // A store of its own in a sub-folder, for cases that each need a fresh file.
  Store fresh_store(const std::string& name) {
    auto opened = open_store_at(root() / name);
    EXPECT_TRUE(opened) << opened.error();
    return *opened;
  }

  std::string file() const { return read_text(store_.config_path); }
  void put(const std::string& text) const { write_text(store_.config_path, text); }

};

// ---- the folder ------------------------------------------------------------------------

TEST(ConfigFolder, ResolutionMatrix) {
  using O = std::optional<std::string>;
  const O unset;
  struct Case {
    const char* label;
    O xdg_config, xdg_data, home, passwd_home;
    O expected;  // unset: "Could not locate OS config directory"
  };
  const Case cases[] = {
      {"absolute XDG_CONFIG_HOME wins", "/x/cfg", "/x/data", "/home/u", "/pw/u", "/x/cfg/corvanthe"},
      {"relative XDG_CONFIG_HOME is ignored", "rel/cfg", "/x/data", "/home/u", "/pw/u", "/home/u/.config/corvanthe"},
      {"empty XDG_CONFIG_HOME is ignored", "", "/x/data", "/home/u", "/pw/u", "/home/u/.config/corvanthe"},
      {"unset XDG_CONFIG_HOME", unset, unset, "/home/u", unset, "/home/u/.config/corvanthe"},
      {"HOME wins over the password database", unset, unset, "/home/u", "/pw/u", "/home/u/.config/corvanthe"},
      {"HOME is taken as it is", unset, unset, "rel/home", unset, "rel/home/.config/corvanthe"},
      {"empty HOME: password database", unset, "/x/data", "", "/pw/u", "/pw/u/.config/corvanthe"},
      {"unset HOME: password database", unset, "/x/data", unset, "/pw/u", "/pw/u/.config/corvanthe"},
      {"a home keeps XDG_DATA_HOME out", unset, "/x/data", "/home/u", unset, "/home/u/.config/corvanthe"},
      {"no home: XDG_DATA_HOME", unset, "/x/data", unset, unset, "/x/data/corvanthe"},
      {"empty HOME, empty database: XDG_DATA_HOME", unset, "/x/data", "", "", "/x/data/corvanthe"},
      {"relative config, no home: XDG_DATA_HOME", "rel/cfg", "/x/data", unset, unset, "/x/data/corvanthe"},
      {"no home, relative XDG_DATA_HOME", unset, "rel/data", unset, unset, unset},
      {"no home, empty XDG_DATA_HOME", "", "", "", "", unset},
      {"nothing at all", unset, unset, unset, unset, unset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DirectoryEnvironment env{c.xdg_config, c.xdg_data, c.home, c.passwd_home};
    auto folder = config_folder(env);
    if (c.expected) {
      ASSERT_TRUE(folder) << folder.error();
      EXPECT_EQ(folder->string(), *c.expected);
    } else {
      ASSERT_FALSE(folder) << folder->string();
      EXPECT_EQ(folder.error(), "Could not locate OS config directory");
      auto opened = open_store(env);
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), "Could not locate OS config directory");
    }
  }
}

TEST_F(ConfigFileTest, SymlinkedSettingsFilesStayLinksAcrossSaves) {
  write_text(root() / "dotfiles" / "config.json", "{}");
  write_text(root() / "dotfiles" / "state.json", "{}");
  fs::create_symlink(root() / "dotfiles" / "config.json", store_.config_path);
  fs::create_symlink(root() / "dotfiles" / "state.json", store_.state_path);
  ASSERT_TRUE(update_config(store_, [](AppConfig& config) -> Status {
    config.custom_paths = {"/games/wow"};
    return {};
  }));
  PersistedState state = load_state(store_);
  state.clients["/games/wow/_retail_/Interface/AddOns"] = {};
  ASSERT_TRUE(replace_state(store_, state));
  EXPECT_TRUE(fs::is_symlink(store_.config_path));
  EXPECT_TRUE(fs::is_symlink(store_.state_path));
  EXPECT_NE(read_text(root() / "dotfiles" / "config.json").find("/games/wow"), std::string::npos);
  EXPECT_NE(read_text(root() / "dotfiles" / "state.json").find("/games/wow/_retail_"), std::string::npos);
}

TEST_F(ConfigFileTest, OpeningCreatesTheFolderAndNoFile) {
  // SetUp opened the store from the environment the fixture set.
  EXPECT_TRUE(fs::is_directory(config_dir()));
  EXPECT_EQ(store_.config_path, config_dir() / "config.json");
  EXPECT_EQ(store_.state_path, config_dir() / "state.json");
  EXPECT_EQ(data_dir(store_), config_dir());
  EXPECT_FALSE(fs::exists(store_.config_path));
  EXPECT_FALSE(fs::exists(store_.state_path));

  auto nested = open_store_at(root() / "a" / "b" / "c");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_TRUE(fs::is_directory(root() / "a" / "b" / "c"));
  EXPECT_TRUE(open_store_at(root() / "a" / "b" / "c")) << "an existing folder is fine";

  Store bare;
  bare.config_path = "config.json";
  EXPECT_EQ(data_dir(bare), fs::path("."));
}

TEST_F(ConfigFileTest, OpeningFailsWhenTheFolderCannotBeCreated) {
  write_text(root() / "plain", "a regular file");
  const fs::path folder = root() / "plain" / "corvanthe";
  auto opened = open_store_at(folder);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), format("Failed to create config directory {}: Not a directory", folder.string()));

  testing::ScopedEnv config_home("XDG_CONFIG_HOME", (root() / "plain").string());
  auto from_env = open_store();
  ASSERT_FALSE(from_env);
  EXPECT_TRUE(from_env.error().starts_with("Failed to create config directory " + folder.string() + ": "))
      << from_env.error();
}

// ---- the bytes of the file -------------------------------------------------------------

TEST_F(ConfigFileTest, FullRecordIsWrittenByteForByte) {
  const std::string expected = golden("config_full.json");
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(write_config(store_, full_config()));
  EXPECT_EQ(file(), expected);
  EXPECT_EQ(config_text(full_config()), expected);

  // It reads back as the same record, and "get_config" answers the same keys and values
  // except the session, whose token never reaches the page.
  EXPECT_EQ(json::to_compact(load_config(store_)), json::to_compact(full_config()));
  Json without_session = Json::parse(expected);
  ASSERT_TRUE(without_session.contains("authSession"));
  without_session.erase("authSession");
  Json answer = get_config(store_);
  EXPECT_FALSE(answer.contains("authSession"));
  EXPECT_EQ(json::to_pretty(answer), json::to_pretty(without_session));
}

TEST_F(ConfigFileTest, DefaultsAreWrittenWithNullsAndWithoutSession) {
  const std::string expected = golden("config_defaults.json");
  ASSERT_FALSE(expected.empty());
  // A missing file reads as the defaults; they write as the golden text.
  EXPECT_EQ(config_text(load_config(store_)), expected);
  ASSERT_TRUE(write_config(store_, default_app_config()));
  EXPECT_EQ(file(), expected);
  EXPECT_EQ(file().back(), '}');
  EXPECT_EQ(file().find("authSession"), std::string::npos);
  Json answer = get_config(store_);
  EXPECT_FALSE(answer.contains("authSession"));
  EXPECT_EQ(json::to_pretty(answer), expected);
}

TEST_F(ConfigFileTest, LoadAndWriteDropsUnknownKeysAndKeepsEverythingElse) {
  std::string with_extra = golden("config_full.json");
  with_extra.insert(with_extra.find('\n') + 1, "  \"theme\": {\"dark\": [1, null]},\n  \"unused\": null,\n");
  put(with_extra);
  ASSERT_TRUE(write_config(store_, load_config(store_)));
  EXPECT_EQ(file(), golden("config_full.json"));
}

// ---- reading ---------------------------------------------------------------------------

TEST_F(ConfigFileTest, ReadsWhatTheFileSays) {
  struct Case {
    const char* label;
    std::string text;
    std::function<void(AppConfig&)> expected;  // applied to the defaults
  };
  const std::vector<Case> cases = {
      {"the two required keys only", R"({"customPaths": [], "defaultChannel": "beta"})",
       [](AppConfig& c) { c.default_channel = ReleaseChannel::Beta; }},
      {"null marketServerUrl reads as absent",
       R"({"customPaths": [], "defaultChannel": "release", "marketServerUrl": null})",
       [](AppConfig& c) { c.market_server_url.reset(); }},
      {"null optional texts and session read as absent",
       R"({"curseforgeApiKey": null, "customPaths": ["/a"], "defaultChannel": "alpha", "wclClientId": null,
           "favoriteClientId": null, "authSession": null})",
       [](AppConfig& c) {
         c.custom_paths = {"/a"};
         c.default_channel = ReleaseChannel::Alpha;
       }},
      {"unknown keys are skipped, whatever they hold",
       R"({"theme": {"dark": [true, {"x": null}]}, "customPaths": [], "CloseToTray": false,
           "defaultChannel": "release", "closeToTray": false, "zoom": null})",
       [](AppConfig& c) { c.close_to_tray = false; }},
      {"the largest minute count", R"({"customPaths": [], "defaultChannel": "release", "backgroundCheckMinutes": 4294967295})",
       [](AppConfig& c) { c.background_check_minutes = 4294967295u; }},
      {"market list items with a null or missing category read as having none",
       R"({"customPaths": [], "defaultChannel": "release",
           "extraStapleItems": [{"category": null, "name": "Lotus", "itemId": 13468, "note": 1}],
           "customMarketLists": [{"items": [{"itemId": 7, "name": ""}], "name": "Raid", "id": "ml-1767225600000"}],
           "hiddenStapleIds": [12360]})",
       [](AppConfig& c) {
         c.extra_staple_items = {{13468, "Lotus", std::nullopt}};
         c.custom_market_lists = {{"ml-1767225600000", "Raid", {{7, "", std::nullopt}}}};
         c.hidden_staple_ids = {12360};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    put(c.text);
    AppConfig expected = default_app_config();
    c.expected(expected);
    EXPECT_EQ(json::to_compact(load_config(store_)), json::to_compact(expected));
  }
}

TEST_F(ConfigFileTest, UnreadableFileReadsAsDefaultsAndIsLeftAlone) {
  std::string without_channel = golden("config_full.json");
  const std::string channel_line = "  \"defaultChannel\": \"beta\",\n";
  ASSERT_NE(without_channel.find(channel_line), std::string::npos);
  without_channel.erase(without_channel.find(channel_line), channel_line.size());
  std::string without_logged_in = golden("config_full.json");
  const std::string logged_in = ",\n    \"loggedInAt\": 1700000123";
  ASSERT_NE(without_logged_in.find(logged_in), std::string::npos);
  without_logged_in.erase(without_logged_in.find(logged_in), logged_in.size());

  const std::string head = R"({"customPaths": ["/x"], "defaultChannel": "beta", "closeToTray": false)";
  struct Case {
    const char* label;
    std::string text;
  };
  const Case cases[] = {
      {"every key but defaultChannel", without_channel},
      {"no customPaths", R"({"defaultChannel": "beta", "closeToTray": false})"},
      {"minutes below zero", head + R"(, "backgroundCheckMinutes": -1})"},
      {"minutes above 32 bits", head + R"(, "backgroundCheckMinutes": 4294967296})"},
      {"minutes with a fraction", head + R"(, "backgroundCheckMinutes": 5.0})"},
      {"unknown provider", head + R"(, "preferredProvider": "curseforge"})"},
      {"null closeToTray", R"({"customPaths": ["/x"], "defaultChannel": "beta", "closeToTray": null})"},
      {"session without loggedInAt", without_logged_in},
      {"pack without addons", head + R"(, "customPacks": [{"id": "p", "name": "n", "flavor": "retail"}]})"},
      {"market list without items", head + R"(, "customMarketLists": [{"id": "ml-1", "name": "Raid"}]})"},
      {"market list item given its id twice", head + R"(, "extraStapleItems": [{"itemId": 1, "itemId": 2, "name": ""}]})"},
      {"market list item without a name", head + R"(, "extraStapleItems": [{"itemId": 1}]})"},
      {"key given twice", head + R"(, "marketRegion": "eu", "marketRegion": "kr"})"},
      {"text after the object", head + "} {}"},
      {"not UTF-8", R"({"customPaths": ["/x/)" "\xC3\x28" R"("], "defaultChannel": "beta"})"},
      {"cut short", head.substr(0, 40)},
      {"empty", ""},
      {"not JSON", "customPaths = []"},
  };
  const std::string defaults = golden("config_defaults.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    put(c.text);
    EXPECT_EQ(config_text(load_config(store_)), defaults);
    EXPECT_EQ(file(), c.text) << "reading never writes";
    EXPECT_TRUE(kept_aside(store_.config_path).empty()) << "reading keeps nothing aside";
  }
}

// ---- writing ---------------------------------------------------------------------------

// A write that cannot finish leaves the old file as it was: refused by the system (the
// writer answers an error) or killed in the middle (the process dies on SIGXFSZ).
TEST_F(ConfigFileTest, WriteThatFailsMidwayLeavesTheOldFile) {
  ASSERT_TRUE(write_config(store_, full_config()));
  const std::string old_text = file();

  AppConfig big = full_config();
  for (int i = 0; i < 3000; ++i) big.custom_paths.push_back(format("/mnt/games/library-{:04}/World of Warcraft/_retail_", i));
  const std::string big_text = config_text(big);
  constexpr rlim_t kLimit = 64 * 1024;
  ASSERT_GT(big_text.size(), 2 * kLimit);
  ASSERT_LT(old_text.size(), kLimit);

  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed in the middle" : "refused by the system");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
      struct rlimit small{kLimit, kLimit};
      ::setrlimit(RLIMIT_FSIZE, &small);
      auto written = write_config(store_, big);
      if (written) ::_exit(10);
      ::_exit(written.error() == "Failed to write config: File too large" ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (killed) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
      // The settings themselves are whole. (The partial temporary file was unnamed and
      // went with the process, where the file system has unnamed files.)
      for (const auto& tmp : temporary_files(store_.config_path)) EXPECT_LT(fs::file_size(tmp), big_text.size());
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the write succeeded; 11: another message";
      EXPECT_TRUE(temporary_files(store_.config_path).empty()) << "a refused write cleans up";
    }
    EXPECT_EQ(file(), old_text);
    EXPECT_EQ(json::to_compact(load_config(store_)), json::to_compact(full_config()));
    EXPECT_EQ(mode_of(store_.config_path), 0600u);
  }

  // The next write goes through despite anything the crash left behind.
  const auto left_by_crash = temporary_files(store_.config_path).size();
  ASSERT_TRUE(write_config(store_, big));
  EXPECT_EQ(file(), big_text);
  EXPECT_EQ(mode_of(store_.config_path), 0600u);
  EXPECT_EQ(temporary_files(store_.config_path).size(), left_by_crash);
  EXPECT_TRUE(kept_aside(store_.config_path).empty());
}

TEST_F(ConfigFileTest, WriteFailureNamesTheSystemsReason) {
  write_text(root() / "plain", "a regular file");
  Store blocked;
  blocked.config_path = root() / "plain" / "config.json";
  auto written = write_config(blocked, default_app_config());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Failed to write config: Not a directory");
}

TEST_F(ConfigFileTest, FileIsOwnerOnlyAfterEveryWrite) {
  ASSERT_TRUE(write_config(store_, default_app_config()));
  EXPECT_EQ(mode_of(store_.config_path), 0600u) << "on creation";

  struct Writer {
    const char* label;
    std::function<Status(const Store&)> write;
  };
  const Writer writers[] = {
      {"write_config", [](const Store& s) { return write_config(s, full_config()); }},
      {"update_config", [](const Store& s) { return update_config(s, [](AppConfig& c) -> Status {
                                              c.market_region = "kr";
                                              return {};
                                            }); }},
      {"save_config", [](const Store& s) { return save_config(s, default_app_config()); }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.label);
    fs::permissions(store_.config_path, fs::perms(0644));
    // A temporary file of the old fixed name, left by an earlier crash, readable by
    // everyone, and a umask that would make new files so.
    const fs::path stale = store_.config_path.string() + ".tmp";
    write_text(stale, "stale");
    fs::permissions(stale, fs::perms(0666));
    const mode_t old_umask = ::umask(0);
    ASSERT_EQ(mode_of(store_.config_path), 0644u);
    ASSERT_TRUE(w.write(store_));
    ::umask(old_umask);
    EXPECT_EQ(mode_of(store_.config_path), 0600u);
  }
}

TEST_F(ConfigFileTest, ConcurrentUpdatesLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::atomic<int> writers_left{kThreads};
  std::atomic<bool> reader_saw_regression{false};

  // A reader that runs alongside: each update appends, so the list it sees never shrinks,
  // and it never meets a half-written file (which would read as the defaults).
  std::thread reader([&] {
    std::size_t seen = 0;
    while (writers_left.load() > 0) {
      std::size_t now = load_config(store_).custom_paths.size();
      if (now < seen) reader_saw_regression = true;
      seen = std::max(seen, now);
    }
  });

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread opens its own store on the same folder: the lock is the process's.
      auto mine = open_store_at(config_dir());
      ASSERT_TRUE(mine);
      for (int i = 0; i < kEach; ++i) {
        auto updated = update_config(*mine, [&](AppConfig& c) -> Status {
          c.custom_paths.push_back(format("/thread-{}/path-{}", t, i));
          return {};
        });
        EXPECT_TRUE(updated) << updated.error();
      }
      --writers_left;
    });
  }
  for (auto& th : threads) th.join();
  reader.join();

  AppConfig final = load_config(store_);
  std::set<std::string> got(final.custom_paths.begin(), final.custom_paths.end());
  EXPECT_EQ(final.custom_paths.size(), std::size_t(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(got.contains(format("/thread-{}/path-{}", t, i))) << t << "/" << i;
  }
  EXPECT_FALSE(reader_saw_regression.load());
  EXPECT_TRUE(kept_aside(store_.config_path).empty());
}

// Whole-record writes that overlap one another and the updates: each succeeds, and the
// file always holds one whole record.
TEST_F(ConfigFileTest, OverlappingWritesNeitherFailNorTear) {
  constexpr int kThreads = 8;
  std::vector<std::string> texts;
  for (int t = 0; t < kThreads; ++t) {
    AppConfig c = default_app_config();
    for (int i = 0; i < 100 * (t + 1); ++i) c.custom_paths.push_back(format("/writer-{}/{}", t, i));
    texts.push_back(config_text(c));
  }
  std::atomic<int> writers_left{kThreads + 1};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (writers_left.load() > 0) {
      auto text = files::read_file(store_.config_path);
      if (text && !json::from_text<AppConfig>(*text)) ++torn;
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      AppConfig mine = *json::from_text<AppConfig>(texts[t]);
      for (int k = 0; k < 20; ++k) {
        auto written = write_config(store_, mine);
        EXPECT_TRUE(written) << written.error();
      }
      --writers_left;
    });
  }
  threads.emplace_back([&] {
    for (int k = 0; k < 20; ++k) {
      auto updated = update_config(store_, [](AppConfig& c) -> Status {
        c.market_region = "tw";
        return {};
      });
      EXPECT_TRUE(updated) << updated.error();
    }
    --writers_left;
  });
  for (auto& th : threads) th.join();
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  AppConfig last = load_config(store_);
  EXPECT_FALSE(last.custom_paths.empty()) << "the file holds one of the records";
  EXPECT_TRUE(temporary_files(store_.config_path).empty());
  EXPECT_TRUE(kept_aside(store_.config_path).empty());
}

TEST_F(ConfigFileTest, RefusedUpdateWritesNothing) {
  auto refused = update_config(store_, [](AppConfig& c) -> Status {
    c.market_region = "kr";
    return fail("Path is already listed");
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Path is already listed");
  EXPECT_FALSE(fs::exists(store_.config_path));

  ASSERT_TRUE(write_config(store_, full_config()));
  const std::string before = file();
  EXPECT_FALSE(update_config(store_, [](AppConfig& c) -> Status {
    c.custom_paths.clear();
    return fail("no");
  }));
  EXPECT_EQ(file(), before);
}

TEST_F(ConfigFileTest, SaveConfigKeepsTheStoredSession) {
  struct Case {
    const char* label;
    std::optional<CorvantheAuthSession> stored;
    std::optional<CorvantheAuthSession> incoming;
  };
  const Case cases[] = {
      {"a different session comes in", session("stored-token", 111), session("other-token", 222)},
      {"none comes in", session("stored-token", 111), std::nullopt},
      {"the file holds none", std::nullopt, session("other-token", 222)},
      {"neither has one", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    AppConfig on_disk = full_config();
    on_disk.auth_session = c.stored;
    ASSERT_TRUE(write_config(store_, on_disk));

    AppConfig edited = default_app_config();
    edited.custom_paths = {"/games/wow"};
    edited.market_region = "kr";
    edited.close_to_tray = false;
    edited.auth_session = c.incoming;
    ASSERT_TRUE(save_config(store_, edited));

    // Everything but the session is the interface's copy; the session is the file's.
    AppConfig expected = edited;
    expected.auth_session = c.stored;
    EXPECT_EQ(json::to_compact(load_config(store_)), json::to_compact(expected));
    EXPECT_EQ(file().find("authSession") != std::string::npos, c.stored.has_value());
  }
}

// ---- the web service's address -----------------------------------------------------------

TEST_F(ConfigFileTest, SaveConfigTakesOnlyAnHttpsOrLoopbackServerAddress) {
  struct Case {
    std::optional<std::string> address;
    std::optional<std::string> base;  // what the calls then use; unset: refused
  };
  const Case cases[] = {
      // Refused: no URL, another scheme, no host, a script, plain http to another computer.
      {"not a url", std::nullopt},
      {"ftp://files.example", std::nullopt},
      {"http://", std::nullopt},
      {"https://", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https:corvanthe.app", std::nullopt},
      {"//corvanthe.app", std::nullopt},
      {"corvanthe.app", std::nullopt},
      {"http://files.example", std::nullopt},
      {"http://192.168.1.5:8080", std::nullopt},
      {"http://localhost.files.example", std::nullopt},
      {"http://127.0.0.1.files.example", std::nullopt},
      {"https://exa mple.org", std::nullopt},
      // Taken: https with a host, plain http to this computer, empty or none for the built-in.
      {"https://market.example.org", "https://market.example.org"},
      {"  HTTPS://Market.Example.org/  ", "HTTPS://Market.Example.org"},
      {"https://example.test/market/", "https://example.test/market"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.4.5.6/", "http://127.4.5.6"},
      {"http://localhost:5000", "http://localhost:5000"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"", "https://corvanthe.app"},
      {" \t", "https://corvanthe.app"},
      {std::nullopt, "https://corvanthe.app"},
  };
  for (const auto& c : cases) {
    const std::string shown = c.address.value_or("(none)");
    SCOPED_TRACE(shown);
    ASSERT_TRUE(write_config(store_, full_config()));
    const std::string before = file();
    AppConfig edited = load_config(store_);
    edited.market_server_url = c.address;
    const auto saved = save_config(store_, edited);
    if (!c.base) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), kWebServiceAddressRule);
      EXPECT_EQ(file(), before) << "nothing is written";
      EXPECT_EQ(server_base_url(store_), "https://market.example.test");
      continue;
    }
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(load_config(store_).market_server_url, c.address);
    EXPECT_EQ(server_base_url(store_), *c.base);
  }
}

TEST_F(ConfigFileTest, StoredUnusableServerAddressReadsAsTheBuiltInOne) {
  // A file from a version that saved any text: the other settings still read.
  put(R"json({"customPaths": ["/games/wow"], "defaultChannel": "beta", "closeToTray": false,
              "marketServerUrl": "javascript:alert(1)", "marketRegion": "eu"})json");
  const AppConfig loaded = load_config(store_);
  EXPECT_EQ(loaded.custom_paths, std::vector<std::string>{"/games/wow"});
  EXPECT_EQ(loaded.default_channel, ReleaseChannel::Beta);
  EXPECT_FALSE(loaded.close_to_tray);
  EXPECT_EQ(loaded.market_region, "eu");
  EXPECT_EQ(loaded.market_server_url, std::optional<std::string>("https://corvanthe.app"));
  EXPECT_EQ(server_base_url(store_), "https://corvanthe.app");
  EXPECT_EQ(get_config(store_)["marketServerUrl"], "https://corvanthe.app");

  // Any writer stores the built-in address in its place, and the rest as it was.
  ASSERT_TRUE(update_config(store_, [](AppConfig& c) -> Status {
    c.market_region = "kr";
    return {};
  }));
  EXPECT_EQ(file().find("javascript"), std::string::npos) << file();
  EXPECT_EQ(load_config(store_).custom_paths, std::vector<std::string>{"/games/wow"});
  EXPECT_EQ(load_config(store_).market_region, "kr");
}

// ---- keeping an unreadable file aside ----------------------------------------------------

TEST_F(ConfigFileTest, UnreadableFileIsKeptAsideBeforeTheFirstWrite) {
  struct Case {
    const char* label;
    std::optional<std::string> before;  // unset: no file
    bool kept;
  };
  const Case cases[] = {
      {"no file", std::nullopt, false},
      {"a good file", golden("config_defaults.json"), false},
      {"not JSON", "{\"customPaths\": [", true},
      {"JSON but not settings", R"({"customPaths": ["/x"]})", true},
      {"not UTF-8", "{\"customPaths\": [\"\xFF\"], \"defaultChannel\": \"beta\"}", true},
      {"empty", "", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Store store = fresh_store(format("case-{}", n++));
    if (c.before) write_text(store.config_path, *c.before);

    const auto t0 = unix_now();
    ASSERT_TRUE(update_config(store, [](AppConfig& cfg) -> Status {
      cfg.custom_paths.push_back("/first");
      return {};
    }));
    const auto t1 = unix_now();

    auto kept = kept_aside(store.config_path);
    ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      const std::string name = kept[0].filename().string();
      const std::string digits = name.substr(std::string("config.json.bad-").size());
      ASSERT_FALSE(digits.empty());
      ASSERT_TRUE(std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) << name;
      const auto stamp = std::stoll(digits);
      EXPECT_GE(stamp, t0);
      EXPECT_LE(stamp, t1);
      EXPECT_EQ(read_text(kept[0]), *c.before);
      EXPECT_EQ(mode_of(kept[0]) & 0077, 0u) << "the copy may hold credentials";
    }
    EXPECT_EQ(load_config(store).custom_paths, std::vector<std::string>{"/first"});

    // The file reads now: later writes keep nothing more aside.
    ASSERT_TRUE(update_config(store, [](AppConfig& cfg) -> Status {
      cfg.custom_paths.push_back("/second");
      return {};
    }));
    ASSERT_TRUE(save_config(store, load_config(store)));
    EXPECT_EQ(kept_aside(store.config_path).size(), c.kept ? 1u : 0u);
  }
}

TEST_F(ConfigFileTest, EveryWriterKeepsAnUnreadableFileAside) {
  struct Writer {
    const char* label;
    std::function<Status(const Store&)> write;
  };
  const Writer writers[] = {
      {"write_config", [](const Store& s) { return write_config(s, full_config()); }},
      {"save_config", [](const Store& s) { return save_config(s, full_config()); }},
  };
  int n = 0;
  for (const auto& w : writers) {
    SCOPED_TRACE(w.label);
    Store store = fresh_store(format("writer-{}", n++));
    write_text(store.config_path, "{broken");
    ASSERT_TRUE(w.write(store));
    auto kept = kept_aside(store.config_path);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_text(kept[0]), "{broken");
  }
}

}  // namespace
}  // namespace corvanthe
