// Installing the companion suite into a client: the signed archive from a fake download
// host, the carried suite as the fallback, and keeping an installed suite current.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "command_fixture.hpp"
#include "common/files.hpp"
#include "companion/companion_install.hpp"
#include "companion/companion_suite.hpp"
#include "http/http_client.hpp"
#include "loopback_server.hpp"
#include "minisign_signer.hpp"
#include "test_env.hpp"
#include "zip_builder.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::MinisignSigner;
using testing::read_text;
using testing::write_text;

// 0.108.0 is newer than the carried suite's 0.107.5, which makes the archive eligible, and differs
// from the 0.109.1 passed to the install, so a test can tell whether the version line was
// rewritten.
const std::string kArchiveToc =
    "## Interface: 11507\n## Title: Corvanthe Companion\n## Version: 0.108.0\n\nCorvantheCompanion.lua\n";

struct TocCase {
  const char* what;
  const char* toc;
  const char* expected;
};

TEST(CompanionToc, VersionLinesAreSetAndRead) {
  const TocCase cases[] = {
      {"one line", "## Title: X\n## Version: 1.0\nA.lua\n", "## Title: X\n## Version: 2.5.0\nA.lua\n"},
      {"no line", "## Title: X\n\nA.lua", "## Version: 2.5.0\n## Title: X\n\nA.lua\n"},
      {"two lines", "## Version: 1\n## Version:\n", "## Version: 2.5.0\n## Version: 2.5.0\n"},
      {"carriage returns", "## Title: X\r\n## Version: 1\r\nA.lua\r\n", "## Title: X\n## Version: 2.5.0\nA.lua\n"},
      {"lower case is another line", "## version: 1\n", "## Version: 2.5.0\n## version: 1\n"},
      {"empty", "", "## Version: 2.5.0\n"},
  };
  // Every matching line is replaced, and when there is none a new one goes to the top. The result
  // always has plain newlines and a final one, so even "A.lua" without an ending gains it. The
  // match is case-sensitive, which is why "## version: 1" stays and a second line is added above
  // it.
  for (const auto& c : cases) EXPECT_EQ(set_toc_version(c.toc, "2.5.0"), c.expected) << c.what;

  // The first line has only blanks for a value and is passed over; the next gives 0.9.1 with its
  // spaces and carriage return trimmed.
  EXPECT_EQ(read_toc_version("## Version:   \n## Version:  0.9.1 \r\n"), "0.9.1");
  EXPECT_EQ(read_toc_version("## Title: x\n"), std::nullopt);
  // The space after the hashes is part of the match.
  EXPECT_EQ(read_toc_version("##Version: 1\n"), std::nullopt);
}

TEST(CompanionArchive, EntryNamesSplitAsPathsDo) {
  using V = std::vector<std::string>;
  EXPECT_EQ(archive_entry_components("A/b.lua"), (V{"A", "b.lua"}));
  // Doubled slashes and a dot inside the path vanish, so this still counts as a folder and a file.
  EXPECT_EQ(archive_entry_components("A//./b.lua"), (V{"A", "b.lua"}));
  // A leading dot, a leading slash and a parent step each stay as a component of their own. The
  // name then has three or more parts and no longer looks like folder/file.
  EXPECT_EQ(archive_entry_components("./A/b.lua"), (V{".", "A", "b.lua"}));
  EXPECT_EQ(archive_entry_components("/A/b.lua"), (V{"/", "A", "b.lua"}));
  EXPECT_EQ(archive_entry_components("A/../b.lua"), (V{"A", "..", "b.lua"}));
  // A backslash is an ordinary character here, so this is a single component with no folder.
  EXPECT_EQ(archive_entry_components("A\\b.lua"), (V{"A\\b.lua"}));
  // A component that is not valid UTF-8 is left out, and the rest of the path closes up around it.
  EXPECT_EQ(archive_entry_components("A/\xff/b.lua"), (V{"A", "b.lua"}));
}

// A fake download host serving one archive and, when given, its signature.
class CompanionHost {
 public:
  // The handlers capture this object and read its members at request time, so serve() can change
  // the answers while the server runs. Without a signature the second path answers 404.
  CompanionHost(std::string archive, std::optional<std::string> signature)
      : archive_(std::move(archive)), signature_(std::move(signature)), server_([this](httplib::Server& s) {
          s.Get("/latest/download/CorvantheCompanion.zip", [this](const httplib::Request& req, httplib::Response& res) {
            // Requests are handled on the server's threads while the test calls serve() on its
            // own, so both sides take the mutex.
            std::lock_guard lock(mutex_);
            ++archive_requests;
            user_agent = req.get_header_value("User-Agent");
            cache_control = req.get_header_value("Cache-Control");
            t = req.get_param_value("t");
            res.set_content(archive_, "application/zip");
          });
          s.Get("/latest/download/CorvantheCompanion.zip.minisig",
                [this](const httplib::Request&, httplib::Response& res) {
                  std::lock_guard lock(mutex_);
                  if (!signature_) {
                    res.status = 404;
                    return;
                  }
                  res.set_content(*signature_, "text/plain");
                });
        }) {}
  std::string url() const { return server_.url(); }
  void serve(std::string archive, std::optional<std::string> signature) {
    std::lock_guard lock(mutex_);
    archive_ = std::move(archive);
    signature_ = std::move(signature);
  }

  // Atomic because the tests read the count without taking the mutex.
  std::atomic<int> archive_requests{0};
  std::string user_agent, cache_control, t;

 private:
  std::string archive_;
  std::optional<std::string> signature_;
  std::mutex mutex_;
  // Declared last so that it is built after, and destroyed before, the strings and the mutex that
  // its handlers use.
  testing::LoopbackServer server_;
};

// Builds an archive with entries that should be installed next to ones that should be skipped. The
// core toc is a parameter because its version decides whether the archive is used at all.
std::string suite_archive(const std::string& core_toc, bool with_guide = true) {
  testing::ZipBuilder zip;
  zip.file("CorvantheCompanion/CorvantheCompanion.toc", core_toc);
  zip.file("CorvantheCompanion/CorvantheCompanion.lua", "-- from the archive\n");
  if (with_guide) zip.file("CorvantheCompanion_Guide/Guide.lua", "-- guide from the archive\n");
  if (with_guide) zip.file("CorvantheCompanion_Guide/CorvantheGuideData.lua", "-- archive data\n");
  zip.file("CorvantheCompanion_Armory/CorvantheCompanion_Armory.toc", "## Version: 0.108.0\n");
  // This and the next three files must not reach the disk: one has no folder, one lies too deep,
  // one belongs to another add-on and one has a zero byte in its name.
  zip.file("Top.lua", "top");
  zip.file("CorvantheCompanion/deep/Three.lua", "deep");
  zip.file("OtherAddon/Other.lua", "other");
  // The explicit length of 27 keeps the zero byte and the ".lua" after it; without it the string
  // would end at "Nul".
  zip.file(std::string("CorvantheCompanion/Nul\0.lua", 27), "nul");
  // A folder entry with no files, so nothing from the archive fills the Codex folder.
  zip.dir("CorvantheCompanion_Codex/");
  return zip.build();
}

// Runs the installer against a temporary home. SetUp only composes the client's paths and creates
// no folders, so each test decides what already exists before the install.
class CompanionInstallTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    client_.path = (root() / "World of Warcraft" / "_classic_era_").string();
    client_.addons_path = (fs::path(client_.path) / "Interface" / "AddOns").string();
    client_.id = client_.addons_path;
  }
  // The host and the key are what the tests vary. The fixed version and time come back in the
  // requests: 0.109.1 in the user agent and in every toc, 1234 as the t parameter.
  Status install(const std::string& host, std::string key) {
    CompanionInstall install;
    install.http = &http_;
    install.download_host = host;
    install.version = "0.109.1";
    install.now_seconds = 1234;
    install.public_key = std::move(key);
    // Writes nothing and only records the folder it was given, so guide_folder_ also shows whether
    // the install got as far as this step.
    install.write_guide_files = [this](const WowClient&, const fs::path& folder) {
      guide_folder_ = folder;
      return Status{};
    };
    return companion_install_suite(client_, install);
  }
  fs::path addons() const { return client_.addons_path; }
  std::string file(const std::string& relative) const { return read_text(addons() / relative); }
  bool has(const std::string& relative) const { return fs::is_regular_file(addons() / relative); }

  // Passes only for the carried suite: every listed file is there, each toc bears the install's
  // version, the placeholder files have their exact text and the archive's marker line is absent.
  void expect_embedded_suite() {
    for (const auto& row : companion_suite_files()) {
      ASSERT_TRUE(has(std::string(row.folder) + "/" + std::string(row.file))) << row.file;
      if (row.toc) {
        EXPECT_EQ(read_toc_version(file(std::string(row.folder) + "/" + std::string(row.file))), "0.109.1");
      }
    }
    // In Lua, "X = X or nil" keeps a value that is already set, so loading the placeholder does
    // not wipe existing data.
    EXPECT_EQ(file("CorvantheCompanion_Guide/CorvantheGuideData.lua"), "CorvantheGuideData = CorvantheGuideData or nil\n");
    EXPECT_EQ(file("CorvantheCompanion_Guide/CorvantheGuideSync.lua"),
              "CorvantheDesktopSync = CorvantheDesktopSync or nil\n");
    EXPECT_EQ(file("CorvantheCompanion_Codex/CorvantheCodexQueue.lua"),
              "CorvantheCodexQueue = CorvantheCodexQueue or nil\n");
    EXPECT_EQ(file("CorvantheCompanion/CorvantheCompanion.lua").find("-- from the archive"), std::string::npos);
    EXPECT_EQ(guide_folder_, addons() / "CorvantheCompanion_Guide");
  }

  WowClient client_;
  HttpClient http_;
  MinisignSigner signer_;
  fs::path guide_folder_;
};

TEST_F(CompanionInstallTest, AnUnreachableHostInstallsTheCarriedSuiteIntoANewAddOnsFolder) {
  // Pins the size of the carried list; adding or removing a suite file means changing this number.
  EXPECT_EQ(companion_suite_files().size(), 12u);
  fs::create_directories(addons() / "CorvantheCompanion");
  // A data file in the core folder, where an install must clear it away; the same file belongs in
  // the Guide folder.
  write_text(addons() / "CorvantheCompanion" / "CorvantheGuideData.lua", "legacy");
  // Nothing is expected to listen on port 1, so the download fails. The key is given so that the
  // download is attempted, and the install must still succeed.
  ASSERT_TRUE(install("http://127.0.0.1:1", signer_.public_key_base64()));
  expect_embedded_suite();
  EXPECT_FALSE(has("CorvantheCompanion/CorvantheGuideData.lua"));
  EXPECT_FALSE(has("CorvantheCompanion/CorvantheGuideSync.lua"));
}

TEST_F(CompanionInstallTest, ANewerSignedArchiveIsInstalledEntryByEntry) {
  const std::string archive = suite_archive(kArchiveToc);
  CompanionHost host(archive, signer_.signature_file(archive));
  // The archive has nothing for this folder, so its content must survive: entries are written one
  // by one and folders are not emptied first.
  fs::create_directories(addons() / "CorvantheCompanion_Cooldowns");
  write_text(addons() / "CorvantheCompanion_Cooldowns" / "Cooldowns.lua", "-- kept\n");
  ASSERT_TRUE(install(host.url(), signer_.public_key_base64()));

  EXPECT_EQ(host.archive_requests, 1);
  EXPECT_EQ(host.user_agent, "Corvanthe/0.109.1");
  EXPECT_EQ(host.cache_control, "no-cache");
  EXPECT_EQ(host.t, "1234");
  EXPECT_EQ(file("CorvantheCompanion/CorvantheCompanion.lua"), "-- from the archive\n");
  // The archive said 0.108.0; installed tocs take the version of the running install instead.
  EXPECT_EQ(read_toc_version(file("CorvantheCompanion/CorvantheCompanion.toc")), "0.109.1");
  EXPECT_EQ(read_toc_version(file("CorvantheCompanion_Armory/CorvantheCompanion_Armory.toc")), "0.109.1");
  EXPECT_EQ(file("CorvantheCompanion_Guide/CorvantheGuideData.lua"), "-- archive data\n");
  EXPECT_EQ(file("CorvantheCompanion_Cooldowns/Cooldowns.lua"), "-- kept\n");
  EXPECT_FALSE(has("Top.lua"));
  EXPECT_FALSE(fs::exists(addons() / "CorvantheCompanion" / "deep"));
  EXPECT_FALSE(fs::exists(addons() / "OtherAddon"));
  EXPECT_FALSE(has("CorvantheCompanion_Codex/CorvantheCodexQueue.lua"));  // no placeholders on this road
  // Looks at the real directory listing, since a name cut off at its zero byte would show up as a
  // file called "Nul".
  for (const auto& entry : fs::directory_iterator(addons() / "CorvantheCompanion")) {
    EXPECT_EQ(entry.path().filename().string().find("Nul"), std::string::npos);
  }
  EXPECT_EQ(guide_folder_, addons() / "CorvantheCompanion_Guide");
}

TEST_F(CompanionInstallTest, ArchivesThatMayNotBeUsedFallBackToTheCarriedSuite) {
  const MinisignSigner stranger("\x07\x07\x07\x07\x07\x07\x07\x07");
  struct Case {
    const char* what;
    std::string archive;
    int signature;  // 0 none, 1 ours, 2 another key's, 3 garbage
  };
  // The first four archives and the last carry a good signature, so only their content can rule
  // them out. 0.107.5 is not newer than the carried suite, and 0.99.0 is older because the parts
  // compare as numbers: 99 is less than 107, though as text it would sort after it.
  const Case cases[] = {
      {"the carried version", suite_archive("## Version: 0.107.5\n"), 1},
      {"an older version", suite_archive("## Version: 0.99.0\n"), 1},
      {"no version line", suite_archive("## Title: x\n"), 1},
      {"no guide entry", suite_archive(kArchiveToc, false), 1},
      {"no signature", suite_archive(kArchiveToc), 0},
      {"another key's signature", suite_archive(kArchiveToc), 2},
      {"a signature that is no signature", suite_archive(kArchiveToc), 3},
      {"no zip archive", "not a zip", 1},
  };
  CompanionHost host("", std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> signature;
    if (c.signature == 1) signature = signer_.signature_file(c.archive);
    if (c.signature == 2) signature = stranger.signature_file(c.archive);
    if (c.signature == 3) signature = "untrusted comment: x\nnope\n";
    host.serve(c.archive, signature);
    // Starts each case from nothing, so that files left by the previous one cannot satisfy the
    // checks.
    fs::remove_all(addons());
    // Falling back is a success, not an error, for every one of these causes.
    ASSERT_TRUE(install(host.url(), signer_.public_key_base64()));
    expect_embedded_suite();
  }
}

TEST_F(CompanionInstallTest, WithoutAReleaseKeyNothingIsDownloaded) {
  const std::string archive = suite_archive(kArchiveToc);
  CompanionHost host(archive, signer_.signature_file(archive));
  ASSERT_TRUE(install(host.url(), ""));
  // The archive and its signature are good, so the zero shows that the missing key stops the
  // install before any request.
  EXPECT_EQ(host.archive_requests, 0);
  expect_embedded_suite();
}

TEST_F(CompanionInstallTest, AnArchiveOverTheSizeLimitIsNotUsed) {
  std::string archive = suite_archive(kArchiveToc);
  const std::string signature = signer_.signature_file(archive);
  // Adding the whole limit as padding puts the body over it whatever the size of the archive
  // itself.
  archive.append(kCompanionArchiveMaxBytes, ' ');
  CompanionHost host(archive, signature);
  ASSERT_TRUE(install(host.url(), signer_.public_key_base64()));
  expect_embedded_suite();
}

TEST_F(CompanionInstallTest, FailuresNameWhatCouldNotBeMade) {
  // A plain file in place of a parent folder makes creating the AddOns path fail.
  write_text(root() / "World of Warcraft", "a file where the install folder should be");
  auto answer = install("http://127.0.0.1:1", "");
  ASSERT_FALSE(answer);
  // rfind with position 0 tests for a prefix; the rest of the message comes from the system and
  // varies.
  EXPECT_EQ(answer.error().rfind("Failed creating AddOns directory: ", 0), 0u) << answer.error();

  fs::remove(root() / "World of Warcraft");
  fs::create_directories(addons());
  // Blocks one suite folder while the core folder can still be written, so the install stops part
  // of the way through and leaves the earlier files in place.
  write_text(addons() / "CorvantheCompanion_Cooldowns", "a file where a folder should be");
  answer = install("http://127.0.0.1:1", "");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().rfind("Failed creating CorvantheCompanion_Cooldowns folder: ", 0), 0u) << answer.error();
  EXPECT_TRUE(has("CorvantheCompanion/CorvantheCompanion.lua"));  // written before the failure
  // The guide step comes after the suite's files, so neither failed install reached it.
  EXPECT_TRUE(guide_folder_.empty());
}

TEST_F(CompanionInstallTest, KeepingCurrentRewritesOnlyAnIncompleteOrOlderSuite) {
  // With no suite present there is nothing to keep current, and the check must not install one or
  // even create the folder.
  EXPECT_FALSE(ensure_companion_addon_current(client_, "0.109.1"));
  EXPECT_FALSE(fs::exists(addons()));

  ASSERT_TRUE(write_embedded_companion_files(addons(), "0.107.5"));
  // 0.107.5 counts as current although 0.109.1 is passed in: the comparison is with the carried
  // suite, and the argument is only what a rewrite stamps into the tocs.
  EXPECT_FALSE(ensure_companion_addon_current(client_, "0.109.1"));

  // One file gone from an existing folder makes the suite incomplete, so it is rewritten even
  // though its version is current.
  fs::remove(addons() / "CorvantheCompanion_Codex" / "Codex.lua");
  EXPECT_TRUE(ensure_companion_addon_current(client_, "0.109.1"));
  EXPECT_TRUE(has("CorvantheCompanion_Codex/Codex.lua"));
  EXPECT_EQ(read_toc_version(file("CorvantheCompanion/CorvantheCompanion.toc")), "0.109.1");

  const fs::path toc = addons() / "CorvantheCompanion" / "CorvantheCompanion.toc";
  struct Case {
    const char* version_line;
    bool rewrites;
  };
  // Older than 0.107.5 or without a version line means a rewrite. Equal, newer or unreadable
  // versions are left alone, so a newer suite from an archive is not put back to the carried one.
  const Case cases[] = {{"## Version: 0.107.4\n", true},  {"## Version: 0.107.5\n", false},
                        {"## Version: 0.108.0\n", false}, {"## Version: not.a.version\n", false},
                        {"## Title: none\n", true}};
  for (const auto& c : cases) {
    // Sets the toc anew each time, because a rewrite in the previous case has stamped 0.109.1 into
    // it.
    write_text(toc, c.version_line);
    EXPECT_EQ(ensure_companion_addon_current(client_, "0.109.1"), c.rewrites) << c.version_line;
  }

  // With this whole folder absent and the core version current nothing is rewritten, unlike
  // Codex.lua missing from a folder that is there.
  fs::remove_all(addons() / "CorvantheCompanion_LootCouncil");
  write_text(toc, "## Version: 0.107.5\n");
  EXPECT_FALSE(ensure_companion_addon_current(client_, "0.109.1"));
}

class CompanionInstallCommandTest : public testing::CommandTest {};

TEST_F(CompanionInstallCommandTest, InstallsThroughTheTableAndAnswersNull) {
  // Both variables must be set before the command runs, and the scoped objects keep them set until
  // the test ends. The key has to belong to the signer that signs the archive below.
  testing::ScopedEnv mode("CORVANTHE_TEST_MODE", "1");
  MinisignSigner signer;
  testing::ScopedEnv key("CORVANTHE_TEST_UPDATER_KEY", signer.public_key_base64());
  const std::string archive = suite_archive(kArchiveToc);
  CompanionHost host(archive, signer.signature_file(archive));
  state().endpoints.download_host = host.url();

  WowClient client;
  client.path = (root() / "game").string();
  client.addons_path = client.id = (root() / "game" / "Interface" / "AddOns").string();
  auto answer = call("install_companion_addon", Json{{"client", json::to_value(client)}});
  ASSERT_TRUE(answer) << answer.error();
  // A successful install has no data to return, so the answer is JSON null.
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(host.archive_requests, 1);
  // Through the command the version is the application's own, not the 0.109.1 that the fixture
  // above passes in.
  EXPECT_EQ(host.user_agent, "Corvanthe/0.107.5");
  EXPECT_EQ(read_text(fs::path(client.addons_path) / "CorvantheCompanion" / "CorvantheCompanion.lua"),
            "-- from the archive\n");
  // Without a client there is no folder to install into, and the call must fail.
  EXPECT_FALSE(call("install_companion_addon", Json::object()));
}

}  // namespace
}  // namespace corvanthe
