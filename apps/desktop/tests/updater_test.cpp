// The application update roads: the GitHub release check, the minisign verifier and the
// signed self-update, against servers of our own on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "command_fixture.hpp"
#include "addons/inventory.hpp"
#include "loopback_server.hpp"
#include "minisign_signer.hpp"
#include "ota_ui/ota_ui.hpp"
#include "test_env.hpp"
#include "updater/github_release.hpp"
#include "updater/minisign.hpp"
#include "updater/self_update.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::MinisignSigner;
using testing::RequestRecorder;
using testing::read_text;
using testing::write_text;

// The signer makes a key pair and signs in several forms, so accepted and refused input both come
// from one known key. Refusals are compared as whole Status values, which pins the exact message
// as well as the failure.
TEST(Minisign, VerifiesPackagesSignedWithTheKeyAndNothingElse) {
  const MinisignSigner signer;
  const std::string package = "#!/bin/sh\necho new Corvanthe\n";
  // Each form of the key has to parse to something that verifies the same three signatures, so
  // neither the key's form nor the signature's form depends on the other.
  for (const std::string& form : {signer.public_key_file(), signer.public_key_base64()}) {
    auto key = minisign::parse_public_key(form);
    ASSERT_TRUE(key) << key.error();
    EXPECT_TRUE(minisign::verify(package, signer.signature_file(package), *key));
    EXPECT_TRUE(minisign::verify(package, signer.signature_base64(package), *key)) << "signature in base64";
    EXPECT_TRUE(minisign::verify(package, signer.signature_file(package, false), *key)) << "legacy form";
  }
  auto key = *minisign::parse_public_key(signer.public_key_base64());

  const std::string mismatch = "The update's signature does not match the package.";
  // One added space changes the signed bytes while the key id still fits, so the answer is the
  // mismatch message and not the one about a foreign key.
  EXPECT_EQ(minisign::verify(package + " ", signer.signature_file(package), key), Status(fail(mismatch)));

  // Another key pair under another id, and one that borrows this key's id.
  const MinisignSigner stranger("\x09\x09\x09\x09\x09\x09\x09\x09");
  // The stranger's signature would fail the check against this key too. Expecting the other
  // message shows that the key id is compared first, and that a foreign id is reported as a
  // foreign key.
  EXPECT_EQ(minisign::verify(package, stranger.signature_file(package), key),
            Status(fail("The update was not signed with Corvanthe's release key.")));
  // A signer built without an id has the same id as the first one but its own key pair. The id
  // check lets it through and the signature check has to refuse it.
  const MinisignSigner impostor;
  EXPECT_EQ(minisign::verify(package, impostor.signature_file(package), key), Status(fail(mismatch)));

  // The trusted comment is covered by the global signature.
  std::string file = signer.signature_file(package);
  // Only the comment text changes, at equal length, and the signature over the package stays as it
  // was. The signer must write "file:" into its trusted comment: without it find gives npos and
  // replace throws std::out_of_range.
  file.replace(file.find("file:"), 5, "fyle:");
  EXPECT_EQ(minisign::verify(package, file, key), Status(fail(mismatch)));

  // Text with the wrong number of lines and text with the right opening but a payload that is too
  // short end in one message, apart from the mismatch: unreadable is not the same as wrong.
  for (const std::string& bad : {std::string(""), std::string("garbage"), std::string("untrusted comment: x\nAAAA\n")}) {
    EXPECT_EQ(minisign::verify(package, bad, key), Status(fail("The update signature cannot be read."))) << bad;
  }
  // A bad key is refused when it is parsed, so verify does not have to deal with a half-read one.
  EXPECT_FALSE(minisign::parse_public_key(""));
  EXPECT_FALSE(minisign::parse_public_key("untrusted comment: k\nRWQ=\n"));
}

// The choice rests on the file name's ending: a .deb wins over an AppImage wherever it stands in
// the list, an AppImage is the second choice, and anything else gives no package.
TEST(GithubRelease, PicksTheLinuxPackage) {
  using Assets = std::vector<GhAsset>;
  // The URL is built from the name, so the returned URL tells which asset was picked.
  const auto a = [](std::string name) { return GhAsset{name, "https://dl/" + name}; };
  EXPECT_EQ(pick_linux_release_asset(Assets{a("Corvanthe.AppImage"), a("corvanthe_0.108.0_amd64.deb")}),
            std::optional<std::string>("https://dl/corvanthe_0.108.0_amd64.deb"));
  // The ending is compared without regard to case, so .APPIMAGE counts.
  EXPECT_EQ(pick_linux_release_asset(Assets{a("Corvanthe.exe"), a("Corvanthe_x86_64.APPIMAGE")}),
            std::optional<std::string>("https://dl/Corvanthe_x86_64.APPIMAGE"));
  // "notes.debx" contains ".deb" but does not end with it; a plain substring search would wrongly
  // offer it.
  EXPECT_EQ(pick_linux_release_asset(Assets{a("Corvanthe.dmg"), a("notes.debx")}), std::nullopt);
  EXPECT_EQ(pick_linux_release_asset(Assets{}), std::nullopt);
}

// Runs the update command against a loopback server whose status and body a test can change
// between calls. The request recorder keeps what the command sent.
class GithubCheck : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The server is a member and is already listening when SetUp runs, so its URL is known here.
    state().endpoints.github_api = server_.url();
  }
  void reply(int status, std::string body) {
    // The handler reads status_ and body_ on the server's thread, so both sides take the mutex.
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  // The assets and body arguments are pasted in as raw JSON. A string body must therefore bring
  // its own quotes, as the default does, and "null" gives a real JSON null.
  static std::string release(const std::string& tag, const std::string& assets, const std::string& body = "\"Notes\"") {
    return R"({"tag_name":")" + tag + R"(","html_url":"https://github.com/merrow/corvanthe/releases/tag/)" + tag +
           R"(","body":)" + body + R"(,"assets":)" + assets + R"(,"draft":false})";
  }

  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  RequestRecorder seen_;
  // Declared last because the handler uses the members above: they are built before the server
  // starts and destroyed after it stops.
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get("/repos/merrow/corvanthe/releases/latest", seen_.handler([this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.status = status_;
      res.set_content(body_, "application/json");
    }));
  }};
};

// The AppImage stands first, so an answer with b.deb shows a preference for .deb and not just the
// first match.
const std::string kBothPackages =
    R"([{"name":"Corvanthe_0.108.0_amd64.AppImage","browser_download_url":"https://dl/a.AppImage"},)"
    R"({"name":"corvanthe_0.108.0_amd64.deb","browser_download_url":"https://dl/b.deb"}])";

TEST_F(GithubCheck, NewerReleasesWithALinuxPackage) {
  reply(200, release("v0.108.0", kBothPackages));
  // The "v" of the tag is dropped from latestVersion, while releaseUrl keeps the tag as GitHub
  // sent it.
  EXPECT_EQ(call("check_github_app_update"),
            CommandAnswer(Json({{"currentVersion", "0.107.5"},
                                {"latestVersion", "0.108.0"},
                                {"releaseUrl", "https://github.com/merrow/corvanthe/releases/tag/v0.108.0"},
                                {"downloadUrl", "https://dl/b.deb"},
                                {"notes", "Notes"}})));
  const auto seen = seen_.last();
  EXPECT_EQ(seen.header("User-Agent"), "Corvanthe/0.107.5");
  EXPECT_EQ(seen.header("Accept"), "application/vnd.github+json");

  // A tag with spaces around it and no "v" is still read, as 0.109.1, and a release without a .deb
  // falls back to the AppImage.
  reply(200, release(" 0.109.1 ", R"([{"name":"Corvanthe.APPIMAGE","browser_download_url":"https://dl/c"}])", "null"));
  auto answer = call("check_github_app_update");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["downloadUrl"], "https://dl/c");
  EXPECT_EQ((*answer)["latestVersion"], "0.109.1");
  EXPECT_EQ((*answer)["notes"], "") << "a null body";
}

TEST_F(GithubCheck, NoOfferAndFailures) {
  struct Case {
    int status;
    std::string body;
    CommandAnswer expected;
  };
  const std::string none = "Could not check for app updates right now.";
  const std::string limited = "GitHub rate limit reached. Please wait a minute and try again.";
  const std::string odd = "Received an unexpected update response from GitHub.";
  // Three outcomes are told apart: JSON null when there is nothing to offer (same version, a tag
  // that is no version, or no Linux package), an error for a failing status, with 403 and 429
  // reported as the rate limit, and an error for a success status whose body lacks the expected
  // fields.
  const Case cases[] = {
      {200, release("v0.107.5", kBothPackages), Json(nullptr)},
      {200, release("latest", kBothPackages), Json(nullptr)},
      {200, release("v0.200.0", R"([{"name":"Corvanthe.dmg","browser_download_url":"https://dl/d"}])"), Json(nullptr)},
      {200, release("v0.200.0", "[]"), Json(nullptr)},
      {403, "{}", fail(limited)},
      {429, "{}", fail(limited)},
      {500, "{}", fail(none)},
      {404, "{}", fail(none)},
      {200, "null", fail(odd)},
      {200, R"({"tag_name":"v1.0.0"})", fail(odd)},
  };
  for (const auto& c : cases) {
    reply(c.status, c.body);
    EXPECT_EQ(call("check_github_app_update"), c.expected) << c.status << " " << c.body;
  }
  // Nothing is expected to listen on this port, so the connection fails, which gives the same
  // message as a 404 or 500.
  state().endpoints.github_api = "http://127.0.0.1:1";
  EXPECT_EQ(call("check_github_app_update"), CommandAnswer(fail(none)));
}

TEST_F(GithubCheck, AnActiveBundleIsTheCurrentVersion) {
  // The manifest in the current bundle folder raises the current version from 0.107.5 to 0.108.0.
  // Release 0.108.0 is then no longer newer, and the User-Agent carries the bundle's version too.
  write_text(ota_current_dir(ota_root_dir()) / "manifest.json",
             R"({"uiVersion":"0.108.0","backendApiVersion":32,"sha256":"x","bundleUrl":"https://x"})");
  reply(200, release("v0.108.0", kBothPackages));
  EXPECT_EQ(call("check_github_app_update"), CommandAnswer(Json(nullptr)));
  EXPECT_EQ(seen_.last().header("User-Agent"), "Corvanthe/0.108.0");
  // 0.109.0 is newer than the bundle, so the offer returns and names the bundle's version as the
  // current one.
  reply(200, release("v0.109.0", kBothPackages));
  auto answer = call("check_github_app_update");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["currentVersion"], "0.108.0");
}

// A download host with latest.json and one package.
class SelfUpdateTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    appimage_ = root() / "Corvanthe-x86_64.AppImage";
    write_text(appimage_, kOld);
    ::chmod(appimage_.c_str(), 0700);
  }
  // Builds a manifest with a single platform entry. The signature goes in unchecked, so tests can
  // publish bad ones, and the package URL is always this server's own.
  void publish(const std::string& version, const std::string& signature, const std::string& platform = "linux-x86_64") {
    std::lock_guard lock(mutex_);
    manifest_ = Json({{"version", version},
                      {"notes", "Signed build"},
                      {"pub_date", "2026-12-31T12:00:00Z"},
                      {"platforms", {{platform, {{"url", server_.url("/pkg/Corvanthe.AppImage")}, {"signature", signature}}}}}})
                    .dump();
  }
  void serve_package(std::string bytes) {
    std::lock_guard lock(mutex_);
    package_ = std::move(bytes);
  }
  // The result has three outcomes: an error, success without an update, and success with one.
  // Tests therefore test the Result first and the optional inside it second.
  Result<std::optional<SelfUpdate>> check() {
    return check_self_update(HttpClient::shared(), server_.url(), "0.107.5", running_appimage(appimage_.string()));
  }

  const std::string kOld = "old image";
  // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
  // of the escape. The image is 14 + 100000 = 100014 bytes long.
  const std::string kNew = std::string("\x7f" "ELF new image ", 14) + std::string(100000, 'x');
  MinisignSigner signer_;
  fs::path appimage_;
  std::mutex mutex_;
  std::string manifest_;
  std::string package_;
  RequestRecorder seen_;
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get("/latest/download/latest.json", seen_.handler([this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Until publish() has been called the manifest is empty and the host answers 404, like a
      // host with nothing released.
      if (manifest_.empty()) {
        res.status = 404;
        return;
      }
      res.set_content(manifest_, "application/json");
    }));
    // This route bypasses the recorder, so seen_ counts and shows manifest requests only.
    s.Get("/pkg/Corvanthe.AppImage", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(package_, "application/octet-stream");
    });
  }};
};

TEST_F(SelfUpdateTest, ASignedPackageReplacesTheAppImage) {
  publish("0.108.0", signer_.signature_base64(kNew));
  serve_package(kNew);
  auto found = check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  // The whole object is compared, so the JSON form is fixed to these four fields: pub_date appears
  // as date, and the package URL and signature stay out of it.
  EXPECT_EQ(json::to_value(**found), Json({{"version", "0.108.0"},
                                           {"currentVersion", "0.107.5"},
                                           {"notes", "Signed build"},
                                           {"date", "2026-12-31T12:00:00Z"}}));
  EXPECT_EQ(seen_.last().header("User-Agent"), "Corvanthe/0.107.5");

  // Starts empty, so the later comparison with the package size holds only if the first callback
  // reported a size.
  std::optional<std::uint64_t> total;
  std::uint64_t received = 0;
  int finished = 0;
  // The callbacks receive the total size, then the size of each chunk, then the end. Chunk sizes
  // are increments and not a running total, which is why they are summed here.
  UpdateProgress progress{[&](std::optional<std::uint64_t> t) { total = t; },
                          [&](std::uint64_t chunk) { received += chunk; }, [&] { ++finished; }};
  ASSERT_EQ(install_self_update(HttpClient::shared(), **found, signer_.public_key_base64(), appimage_, progress),
            Status());
  EXPECT_EQ(read_text(appimage_), kNew);
  struct stat st {};
  ASSERT_EQ(::stat(appimage_.c_str(), &st), 0);
  // The old image had mode 0700, so 0755 shows that the install sets the mode itself and does not
  // keep the old file's.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(total, std::optional<std::uint64_t>(kNew.size()));
  // The chunks must add up to exactly the package, 100014 bytes, with the end reported once.
  EXPECT_EQ(received, kNew.size());
  EXPECT_EQ(finished, 1);
}

TEST_F(SelfUpdateTest, ATamperedPackageOrAnotherKeyChangesNothing) {
  const MinisignSigner stranger("\x07\x07\x07\x07\x07\x07\x07\x07");
  struct Case {
    std::string name;
    std::string served;
    std::string signature;
    std::string error;
  };
  // Each case breaks one thing: the bytes served, the key that signed them, or the signature text.
  // The errors are the verifier's own messages, passed on unchanged.
  const Case cases[] = {
      {"tampered", kNew + "!", signer_.signature_base64(kNew), "The update's signature does not match the package."},
      {"other key", kNew, stranger.signature_base64(kNew), "The update was not signed with Corvanthe's release key."},
      {"no signature", kNew, "", "The update signature cannot be read."},
  };
  for (const auto& c : cases) {
    publish("0.108.0", c.signature);
    serve_package(c.served);
    auto found = check();
    // The check finds the update even when its signature is bad; the signature is judged only at
    // install, once the package bytes are there.
    ASSERT_TRUE(found && found->has_value()) << c.name;
    EXPECT_EQ(install_self_update(HttpClient::shared(), **found, signer_.public_key_base64(), appimage_),
              Status(fail(c.error)))
        << c.name;
    // The old image is read back after each refusal, which shows that verification comes before
    // the file is replaced.
    EXPECT_EQ(read_text(appimage_), kOld) << c.name;
  }
  publish("0.108.0", signer_.signature_base64(kNew));
  auto found = check();
  // Package and signature fit each other here, so the refusal comes from the key argument alone.
  EXPECT_EQ(install_self_update(HttpClient::shared(), **found, "", appimage_),
            Status(fail("The update signing key is missing.")));
  EXPECT_EQ(read_text(appimage_), kOld);
}

TEST_F(SelfUpdateTest, NoUpdateWithoutANewerVersionThisPlatformOrAnAppImage) {
  EXPECT_EQ(check(), Result<std::optional<SelfUpdate>>(std::nullopt)) << "404: nothing published";
  // The published version equals the running one, and only a newer one counts as an update.
  publish("0.107.5", "sig");
  EXPECT_EQ(check(), Result<std::optional<SelfUpdate>>(std::nullopt));
  // The version is newer, but the manifest has no entry for this platform. That is "no update" and
  // not an error.
  publish("0.108.0", "sig", "windows-x86_64");
  EXPECT_EQ(check(), Result<std::optional<SelfUpdate>>(std::nullopt));
  publish("0.108.0", "sig");
  // A newer version for this platform is published now, so only the AppImage path can stop the
  // check. The count is taken here because the earlier checks did ask the host.
  const std::size_t asked = seen_.count();
  // Among these are an unset variable, a relative path, a path where no file exists, and root(),
  // which is a directory and not a file.
  for (const std::optional<std::string>& env :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("relative.AppImage"),
        std::optional<std::string>((root() / "missing.AppImage").string()), std::optional<std::string>(root().string())}) {
    auto none = check_self_update(HttpClient::shared(), server_.url(), "0.107.5", running_appimage(env));
    EXPECT_EQ(none, Result<std::optional<SelfUpdate>>(std::nullopt));
  }
  EXPECT_EQ(seen_.count(), asked) << "without an AppImage the host is not asked";
}

}  // namespace
}  // namespace corvanthe

namespace corvanthe {
namespace {

// The key from the environment replaces the built-in one only when the test mode is "1" and a key
// is given; in the other combinations the built-in key stays.
TEST(SelfUpdateKey, ATestKeyOnlyInTestRuns) {
  const auto env = [](std::optional<std::string> mode, std::optional<std::string> key) {
    // Captures by copy, because the returned lookup is called after env's parameters are gone.
    return [=](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "CORVANTHE_TEST_MODE") return mode;
      if (std::string_view(name) == "CORVANTHE_TEST_UPDATER_KEY") return key;
      return std::nullopt;
    };
  };
  // The built-in key is read through the function itself, so the test need not repeat it and
  // survives a change of key.
  const std::string built_in = updater_public_key(env(std::nullopt, std::nullopt));
  EXPECT_EQ(updater_public_key(env("1", "dGVzdA==")), "dGVzdA==");
  EXPECT_EQ(updater_public_key(env(std::nullopt, "dGVzdA==")), built_in);
  // A mode variable that is set but holds "0" does not count as a test run.
  EXPECT_EQ(updater_public_key(env("0", "dGVzdA==")), built_in);
  EXPECT_EQ(updater_public_key(env("1", "")), built_in);
}

}  // namespace
}  // namespace corvanthe
