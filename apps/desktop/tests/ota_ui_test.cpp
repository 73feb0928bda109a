// Interface bundles: version texts, the manifest and bundle downloads from a download host of
// our own on loopback, the digest check, the unpacking and the activation.
#include "ota_ui/ota_ui.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "command_fixture.hpp"
#include "common/digest.hpp"
#include "loopback_server.hpp"
#include "test_env.hpp"
#include "zip_builder.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::RequestRecorder;
using testing::make_zip;
using testing::read_text;
using testing::write_text;

// The cases fix the reading rules: missing parts count as 0, a suffix after a dash and a fourth
// number are dropped, blanks around the text are ignored. A lower-case v may be followed by a
// capital V, but not the other way round. A plus sign is allowed before a number, not alone.
// 18446744073709551615 is the largest 64-bit value and one more is refused instead of wrapping to
// 0.
TEST(OtaVersions, ParseVersionTriplet) {
  struct Case {
    std::string text;
    // nullopt means the text must be refused as a whole, not read up to its bad part: "1.2." gives
    // nothing, not 1.2.0.
    std::optional<VersionTriplet> expected;
  };
  const Case cases[] = {
      {"v1.2", VersionTriplet{1, 2, 0}},
      {"1.2.3-beta.4", VersionTriplet{1, 2, 3}},
      {"1.2.3.9", VersionTriplet{1, 2, 3}},
      {" 0.108.0\n", VersionTriplet{0, 108, 0}},
      {"vV1.2", VersionTriplet{1, 2, 0}},
      {"+1.+2", VersionTriplet{1, 2, 0}},
      {"18446744073709551615", VersionTriplet{18446744073709551615ull, 0, 0}},
      {"1..3", std::nullopt},
      {"", std::nullopt},
      {"x1", std::nullopt},
      {"1.a", std::nullopt},
      {"Vv1.2", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"1.2.", std::nullopt},
      {"+", std::nullopt},
  };
  // The quotes make the empty text and the blanks around a number visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(parse_version_triplet(c.text), c.expected) << '"' << c.text << '"';
}

// The running version comes first and the offered one second. "0.108" compares as 0.108.0 and
// "1.0.0-rc1" as 1.0.0, so a pre-release counts like its release. A text that cannot be parsed on
// either side gives false, so a broken version does not lead to an update.
TEST(OtaVersions, IsNewerVersion) {
  EXPECT_FALSE(is_newer_version("0.107.5", "0.107.5"));
  EXPECT_TRUE(is_newer_version("0.107.5", "0.108"));
  EXPECT_TRUE(is_newer_version("0.107.5", "1.0.0-rc1"));
  EXPECT_FALSE(is_newer_version("0.107.5", "0.107.4"));
  EXPECT_FALSE(is_newer_version("0.107.5", "next"));
  EXPECT_FALSE(is_newer_version("broken", "9.9.9"));
}

TEST(OtaVersions, TrustedDownloadAddresses) {
  EXPECT_TRUE(is_trusted_download_url("https://download.example.org/x.zip"));
  EXPECT_TRUE(is_trusted_download_url("http://127.0.0.1:8123/x.zip"));
  EXPECT_TRUE(is_trusted_download_url("http://localhost/x.zip"));
  EXPECT_FALSE(is_trusted_download_url("http://download.example.org/x.zip"));
  EXPECT_FALSE(is_trusted_download_url("ftp://127.0.0.1/x.zip"));
  EXPECT_FALSE(is_trusted_download_url("file:///tmp/x.zip"));
  EXPECT_FALSE(is_trusted_download_url("not a url"));
}

// A download host: the manifest at its fixed path, bundles under /bundles/.
class OtaHost {
 public:
  // The handlers capture this and read the members when a request arrives, so a test changes the
  // next reply by setting a member, without restarting the server.
  OtaHost()
      : server_([this](httplib::Server& s) {
          s.Get("/latest/download/ui-manifest.json", recorder_.handler([this](const httplib::Request&, httplib::Response& res) {
            res.status = manifest_status_;
            res.set_content(manifest_body_, "application/json");
          }));
          // The pattern takes whatever path lies below /bundles/ and answers it with the same
          // bundle. The path and query a test chooses matter only for what the recorder sees.
          s.Get(R"(/bundles/(.+))", bundles_.handler([this](const httplib::Request&, httplib::Response& res) {
            res.status = bundle_status_;
            res.set_content(bundle_, "application/zip");
          }));
        }) {}

  std::string base() const { return server_.url(); }
  // Publishes `zip` under the bundle path `path`; `digest` defaults to its SHA-256.
  void publish(const std::string& zip, const std::string& version = "0.108.0", std::uint32_t api = 32,
               const std::string& path = "/bundles/ui.zip", std::optional<std::string> digest = std::nullopt) {
    // Bundle and manifest are replaced together so that the default digest fits the bytes served.
    // The strings carry no lock, so change them between commands, as the tests here do.
    bundle_ = zip;
    Json manifest = {{"uiVersion", version},
                     {"backendApiVersion", api},
                     {"sha256", digest.value_or(sha256_hex(zip))},
                     {"bundleUrl", server_.url(path)},
                     {"notes", "Faster lists"}};
    manifest_body_ = manifest.dump();
    // Undoes an error status left by manifest_reply. The bundle status is not touched: after
    // bundle_status(503) downloads go on failing until it is set again.
    manifest_status_ = 200;
  }
  // Serves a manifest that publish could not produce, such as broken JSON or a missing field. The
  // bundle stays as it was.
  void manifest_reply(int status, std::string body) {
    manifest_status_ = status;
    manifest_body_ = std::move(body);
  }
  void bundle_status(int status) { bundle_status_ = status; }

  RequestRecorder& manifests() { return recorder_; }
  RequestRecorder& bundles() { return bundles_; }

 private:
  RequestRecorder recorder_;
  RequestRecorder bundles_;
  // A fresh host answers 404 for the manifest until something is published.
  std::atomic<int> manifest_status_{404};
  std::string manifest_body_;
  std::string bundle_;
  std::atomic<int> bundle_status_{200};
  // Declared last, so it is built after the recorders and reply members its handlers use and
  // stopped before they are destroyed. Moving it up would let a handler touch members that are
  // gone.
  LoopbackServer server_;
};

const std::string kScript = "export const mounted = true;\n";
const std::string kStyle = "body { color: gold; }\n";

class OtaCommands : public testing::CommandTest {
 protected:
  // host_ is built with the fixture, before SetUp runs, so its address is known here. Each test
  // gets a host of its own, with nothing published yet.
  void SetUp() override {
    CommandTest::SetUp();
    state().endpoints.download_host = host_.base();
  }
  fs::path current() const { return ota_current_dir(ota_root_dir()); }

  OtaHost host_;
};

TEST_F(OtaCommands, ManifestRequestAndCheckAnswers) {
  host_.publish(make_zip({{"ui-bundle.js", kScript}}));
  auto checked = call("check_ota_ui_update");
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(*checked, Json({{"version", "0.108.0"}, {"notes", "Faster lists"}, {"backendApiVersion", 32}}));

  // last() is the request the check above has just made, so read it before the loop below sends
  // more.
  auto seen = host_.manifests().last();
  EXPECT_EQ(seen.header("User-Agent"), "Corvanthe");
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("Cache-Control"), "no-cache");
  const std::string t = seen.param("t");
  // stoull throws on an empty text, so this has to stop the test first.
  ASSERT_FALSE(t.empty());
  EXPECT_GT(std::stoull(t), 1'700'000'000ull);

  struct Reply {
    int status;
    std::string body;
    std::optional<std::string> error;  // nullopt: the check answers null
  };
  // The last two replies are complete manifests that are still no offer: 0.109.0 asks for backend
  // API 31 where 32 is needed, and 0.107.5 is not newer than the built-in version. Both answer
  // null like a 404, not an error, so the interface stays silent.
  const Reply replies[] = {
      {404, "", std::nullopt},
      {500, "{}", "Update server is temporarily unavailable."},
      {200, "{\"uiVersion\":\"0.108.0\"}", "Received an invalid update manifest."},
      {200, "not json", "Received an invalid update manifest."},
      {200, R"({"uiVersion":"0.109.0","backendApiVersion":31,"sha256":"00","bundleUrl":"https://x/y.zip"})", std::nullopt},
      {200, R"({"uiVersion":"0.107.5","backendApiVersion":32,"sha256":"00","bundleUrl":"https://x/y.zip"})", std::nullopt},
  };
  for (const auto& r : replies) {
    host_.manifest_reply(r.status, r.body);
    auto answer = call("check_ota_ui_update");
    if (r.error) {
      // The whole answer is compared, so a success or another error text fails here alike.
      EXPECT_EQ(answer, CommandAnswer(fail(*r.error))) << r.status << " " << r.body;
    } else {
      EXPECT_EQ(answer, CommandAnswer(Json(nullptr))) << r.status << " " << r.body;
    }
  }
}

TEST_F(OtaCommands, InstallRefusalsLeaveNothingBehind) {
  host_.manifest_reply(404, "");
  EXPECT_EQ(call("install_ota_ui_update"), CommandAnswer(fail("No OTA UI manifest published yet")));
  // The same API mismatch that the check answers with null is an error here, since the user asked
  // for the install.
  host_.publish(make_zip({{"ui-bundle.js", kScript}}), "0.109.0", 31);
  EXPECT_EQ(call("install_ota_ui_update"),
            CommandAnswer(fail("A full Corvanthe app update is required for this version.")));
  // Both refusals must come from the manifest alone. The count has to be read before the next
  // publish, whose install does download the bundle.
  EXPECT_EQ(host_.bundles().count(), 0u);

  // The digest has the length of a SHA-256 in hex, so the refusal comes from comparing it with the
  // zip and not from its form.
  host_.publish(make_zip({{"ui-bundle.js", kScript}}), "0.108.0", 32, "/bundles/ui.zip", std::string(64, '0'));
  EXPECT_EQ(call("install_ota_ui_update"),
            CommandAnswer(fail("Downloaded update failed integrity check. Please try again.")));
  EXPECT_FALSE(fs::exists(ota_root_dir())) << "nothing unpacked after a wrong digest";

  host_.publish(make_zip({{"ui-bundle.js", kScript}}));
  // The manifest is good again, so only the bundle download can fail, and its message differs from
  // that of a failed check.
  host_.bundle_status(503);
  EXPECT_EQ(call("install_ota_ui_update"), CommandAnswer(fail("Update download is temporarily unavailable.")));

  // Nothing is expected to listen on port 1, so the manifest request itself fails. This comes last
  // because it turns the commands away from host_.
  state().endpoints.download_host = "http://127.0.0.1:1";
  EXPECT_EQ(call("install_ota_ui_update"), CommandAnswer(fail("Could not check for app updates right now.")));
}

TEST_F(OtaCommands, InstallsBundlesAndTheBootModuleReadsThem) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string path;
    std::string expected_query_prefix;
    std::string css;
  };
  // The cases differ in what the unpacking must cope with: an extra README.md, no style sheet, and
  // both files below dist/ in different folders. The second address has a query of its own.
  const Case cases[] = {
      {"with css", {{"ui-bundle.js", kScript}, {"ui-bundle.css", kStyle}, {"README.md", "skip"}}, "/bundles/a.zip", "t=", kStyle},
      {"script only", {{"ui-bundle.js", kScript}}, "/bundles/b.zip?channel=beta", "channel=beta&t=", ""},
      {"nested", {{"dist/", ""}, {"dist/ui-bundle.js", kScript}, {"dist/css/ui-bundle.css", kStyle}}, "/bundles/c.zip", "t=", kStyle},
  };
  // Each round ends with clear_ota_ui, so the next one installs into a root without an active
  // bundle.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = make_zip(c.entries);
    // Capitals and a trailing newline in the published digest still match.
    std::string digest = sha256_hex(zip);
    for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    host_.publish(zip, "0.108.0", 32, c.path, digest + "\n");
    ASSERT_EQ(call("install_ota_ui_update"), CommandAnswer(Json("0.108.0")));

    const auto seen = host_.bundles().last();
    // rfind with start 0 finds the prefix only at the very front. "/bundles/b.zip?channel=beta"
    // must keep its query and gain "&t=", while an address without a query begins with "t=".
    EXPECT_EQ(seen.query.rfind(c.expected_query_prefix, 0), 0u) << seen.query;
    EXPECT_EQ(seen.header("User-Agent"), "Corvanthe");
    EXPECT_EQ(seen.header("Cache-Control"), "no-cache");

    // Without a style sheet css is an empty string, not null or a missing key.
    EXPECT_EQ(call("get_active_ota_ui"), CommandAnswer(Json({{"version", "0.108.0"}, {"js", kScript}, {"css", c.css}})));
    EXPECT_EQ(call("get_app_version"), CommandAnswer(Json("0.108.0")));
    auto manifest = json::parse(read_text(current() / "manifest.json"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ((*manifest)["uiVersion"], "0.108.0");
    // A line break and two spaces before the key show that the file is written indented.
    EXPECT_NE(read_text(current() / "manifest.json").find("\n  \"uiVersion\""), std::string::npos) << "pretty";
    // Only the active bundle is left in the root.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ota_root_dir())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"current"});
    ASSERT_EQ(call("clear_ota_ui"), CommandAnswer(Json(nullptr)));
  }
  EXPECT_EQ(call("get_active_ota_ui"), CommandAnswer(Json(nullptr)));
  // The loop has already cleared the last bundle, so this second call finds nothing to remove.
  EXPECT_EQ(call("clear_ota_ui"), CommandAnswer(Json(nullptr))) << "clearing nothing succeeds";
  EXPECT_EQ(call("get_app_version"), CommandAnswer(Json(std::string(kBuiltinUiVersion))));
}

TEST_F(OtaCommands, ABrokenBundleLeavesTheActiveOneInPlace) {
  host_.publish(make_zip({{"ui-bundle.js", kScript}}));
  ASSERT_EQ(call("install_ota_ui_update"), CommandAnswer(Json("0.108.0")));

  // The digest fits this zip, so it passes the integrity check and fails only in the unpacking,
  // where the script is missing.
  host_.publish(make_zip({{"ui-bundle.css", kStyle}}), "0.109.0");
  EXPECT_EQ(call("install_ota_ui_update"), CommandAnswer(fail("OTA UI bundle zip is missing ui-bundle.js")));
  // publish hashes these bytes too, so the text gets past the digest and reaches the zip reader.
  host_.publish("this is no zip", "0.109.0");
  auto invalid = call("install_ota_ui_update");
  ASSERT_FALSE(invalid);
  // Only the beginning is fixed; the detail behind it may vary.
  EXPECT_EQ(invalid.error().rfind("Invalid OTA UI zip: ", 0), 0u) << invalid.error();
  EXPECT_EQ(call("get_app_version"), CommandAnswer(Json("0.108.0")));
  EXPECT_EQ(read_text(current() / "ui-bundle.js"), kScript);
  // Neither failed extraction left its staging folder behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(ota_root_dir())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"current"});

  // A bundle address that is neither https nor loopback is never asked.
  host_.manifest_reply(200, Json({{"uiVersion", "0.110.0"}, {"backendApiVersion", 32},
                                  {"sha256", "00"}, {"bundleUrl", "http://bundles.example.org/ui.zip"}}).dump());
  EXPECT_EQ(call("install_ota_ui_update"),
            CommandAnswer(fail("The update package must come over a secure connection.")));
}

TEST_F(OtaCommands, AFailedActivationPutsTheOldBundleBack) {
  host_.publish(make_zip({{"ui-bundle.js", kScript}}));
  ASSERT_EQ(call("install_ota_ui_update"), CommandAnswer(Json("0.108.0")));
  // The folder is named but not created, so it cannot be moved into place. The old bundle must be
  // in current/ afterwards, whatever was done with it in between.
  const fs::path missing = ota_root_dir() / "staging-gone";
  // Called directly, because the install command offers no way to pass a staging folder.
  auto activated = activate_ota_bundle(ota_root_dir(), missing);
  ASSERT_FALSE(activated);
  EXPECT_EQ(activated.error().rfind("Failed to activate OTA UI bundle: ", 0), 0u) << activated.error();
  EXPECT_EQ(call("get_app_version"), CommandAnswer(Json("0.108.0")));
  EXPECT_EQ(read_text(current() / "ui-bundle.js"), kScript);
}

TEST_F(OtaCommands, UnusableInstalledBundlesAreRemovedOnLoad) {
  // Writes the files straight into current/, past the install and its checks. The digest "x" in
  // the manifests shows that loading does not verify it: the last manifest below still yields its
  // version.
  const auto install = [&](const std::string& manifest) {
    write_text(current() / "manifest.json", manifest);
    write_text(current() / "ui-bundle.js", kScript);
  };
  // Another API version, and a version not newer than the built-in one.
  for (const std::string manifest :
       {R"({"uiVersion":"0.108.0","backendApiVersion":31,"sha256":"x","bundleUrl":"https://x"})",
        R"({"uiVersion":"0.107.5","backendApiVersion":32,"sha256":"x","bundleUrl":"https://x"})"}) {
    install(manifest);
    // The version is asked before the bundle is loaded, since loading removes the folder. Reading
    // the version must fall back to the built-in one and leave the folder alone.
    EXPECT_EQ(call("get_app_version"), CommandAnswer(Json(std::string(kBuiltinUiVersion))));
    EXPECT_TRUE(fs::exists(current())) << "the version reads only";
    EXPECT_EQ(call("get_active_ota_ui"), CommandAnswer(Json(nullptr)));
    EXPECT_FALSE(fs::exists(current())) << manifest;
  }
  // An unreadable manifest: no bundle, nothing removed. A usable one without its script: no bundle.
  install("{broken");
  EXPECT_EQ(call("get_active_ota_ui"), CommandAnswer(Json(nullptr)));
  EXPECT_TRUE(fs::exists(current()));
  install(R"({"uiVersion":"0.108.0","backendApiVersion":32,"sha256":"x","bundleUrl":"https://x"})");
  fs::remove(current() / "ui-bundle.js");
  EXPECT_EQ(call("get_active_ota_ui"), CommandAnswer(Json(nullptr)));
  // The version comes from the manifest alone, so it is still 0.108.0 although no script can be
  // loaded.
  EXPECT_EQ(call("get_app_version"), CommandAnswer(Json("0.108.0")));
}

// Installing does not compare versions, so 0.107.5 succeeds where the check would have answered
// null. The comparison with the built-in version happens on load, which then removes the folder.
TEST_F(OtaCommands, ABundleNotNewerInstallsAndIsDroppedAtTheNextLoad) {
  host_.publish(make_zip({{"ui-bundle.js", kScript}}), "0.107.5");
  ASSERT_EQ(call("install_ota_ui_update"), CommandAnswer(Json("0.107.5")));
  EXPECT_EQ(call("get_active_ota_ui"), CommandAnswer(Json(nullptr)));
  EXPECT_FALSE(fs::exists(current()));
}

TEST(OtaFolders, RootFromTheDataDirectory) {
  // The directories are passed as a value, so the test does not depend on the variables of the
  // process.
  DirectoryEnvironment env;
  env.xdg_data_home = "/data";
  env.home = "/home/u";
  EXPECT_EQ(ota_root_dir(env), fs::path("/data/Corvanthe/ota-ui"));
  // A relative XDG_DATA_HOME is ignored, not joined to the home folder, and .local/share below
  // home is used instead.
  env.xdg_data_home = "relative";
  EXPECT_EQ(ota_root_dir(env), fs::path("/home/u/.local/share/Corvanthe/ota-ui"));
  // The data folder is still the relative one, so neither source is usable and the root falls back
  // to the working directory.
  env.home.reset();
  EXPECT_EQ(ota_root_dir(env), fs::path("./Corvanthe/ota-ui"));
}

}  // namespace
}  // namespace corvanthe
