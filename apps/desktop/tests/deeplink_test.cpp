/*
 * Checks how links given to the program are sorted into add-on installs, sign-in callbacks and
 * guide links, and what a second launch or a restart does with them. The three parsers are run
 * over tables of links, where an empty expectation means that the parser must leave the link to
 * others. The launch tests then feed whole argument lists to the planner, which uses the same
 * distinctions to choose between acting on a link and broadcasting it. One test goes through the
 * command tool in a separate process, to show that the callback rules hold there too.
 */
#include "app/deeplink.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/second_launch.hpp"
#include "process/process.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

// "expected" is empty when the link must not start an install. Its first part is the add-on id and
// the second the file id, which may be missing. Both are kept as text.
struct InstallCase {
  std::string link;
  std::optional<DeepLinkInstall> expected;
};

class ParseDeeplinkTest : public ::testing::TestWithParam<InstallCase> {};

TEST_P(ParseDeeplinkTest, ReadsInstallLinks) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_deeplink(c.link), c.expected) << c.link;
}

// Stays above both tables that use it, since objects in one source file are initialised in the
// order they are defined.
const DeepLinkInstall kAddon12{"12", std::nullopt};

// The keys for the add-on id share one slot, and the last valid value wins whatever its key:
// "addonid=5&projectId=6" gives 6, and the reverse order gives 5. In a path the first numeric part
// is the add-on and the next the file, so "abc/12/34" gives 12 and 34. With "12/34?addonId=7" the
// path is dropped as a whole, so 34 is not paired with an add-on it does not belong to.
INSTANTIATE_TEST_SUITE_P(
    Links, ParseDeeplinkTest,
    ::testing::Values(
        InstallCase{"curseforge://install?addonId=123&fileId=456", DeepLinkInstall{"123", "456"}},
        InstallCase{"curseforge://install?projectId=123", DeepLinkInstall{"123", std::nullopt}},
        InstallCase{"curseforge://install/123/456", DeepLinkInstall{"123", "456"}},
        InstallCase{"curseforge://install?addonId=abc", std::nullopt},
        InstallCase{"corvanthe://install?modId=77", DeepLinkInstall{"77", std::nullopt}},
        InstallCase{"corvanthe://install?addonId=12", kAddon12},
        // A non-digit file id is skipped, not an error.
        InstallCase{"curseforge://install?addonId=12&fileId=x", kAddon12},
        InstallCase{"curseforge://install?ADDONID=5", DeepLinkInstall{"5", std::nullopt}},
        InstallCase{"curseforge://install?addonid=5&projectId=6", DeepLinkInstall{"6", std::nullopt}},
        InstallCase{"curseforge://install?projectId=6&addonId=5", DeepLinkInstall{"5", std::nullopt}},
        // A skipped value neither sets nor clears the earlier one.
        InstallCase{"curseforge://install?id=5&id=x1", DeepLinkInstall{"5", std::nullopt}},
        InstallCase{"curseforge://install/abc/12/34", DeepLinkInstall{"12", "34"}},
        // The query's file id wins over the path's; a query add-on id ignores the path.
        InstallCase{"curseforge://install/12/34?fileId=99", DeepLinkInstall{"12", "99"}},
        InstallCase{"curseforge://install/12/34?addonId=7", DeepLinkInstall{"7", std::nullopt}},
        InstallCase{"curseforge://install/", std::nullopt},
        InstallCase{"curseforge://install", std::nullopt},
        // Values are form-decoded and trimmed; an empty value counts as absent.
        InstallCase{"curseforge://install?addonId=%2012+&fileId=", DeepLinkInstall{"12", std::nullopt}},
        InstallCase{"  curseforge://install?addonId=8  ", DeepLinkInstall{"8", std::nullopt}},
        InstallCase{"CurseForge://install?addonId=8", DeepLinkInstall{"8", std::nullopt}},
        InstallCase{"corvanthe://guide?id=starter", std::nullopt},
        InstallCase{"corvanthe://guide-pack/12?pack=x", std::nullopt},
        // A guide host without a pack id is not a guide link: read as an install link.
        InstallCase{"corvanthe://guide/12", DeepLinkInstall{"12", std::nullopt}},
        InstallCase{"corvanthe://auth/callback?code=abc&addonId=12", std::nullopt},
        InstallCase{"https://www.curseforge.com/install?addonId=12", std::nullopt},
        InstallCase{"not a link", std::nullopt},
        InstallCase{"", std::nullopt},
        InstallCase{"curseforge://in stall?addonId=12", std::nullopt},
        InstallCase{"1curseforge://install?addonId=12", std::nullopt}));

// The expected parts are the code, the state and the error text, each of which may be missing.
struct AuthCase {
  std::string link;
  std::optional<AuthCallbackParams> expected;
};

class AuthCallbackTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthCallbackTest, RecognisesSignInCallbacks) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_auth_callback_url(c.link), c.expected) << c.link;
}

// A code or an error is what makes a callback; a state alone does not. The scheme and host ignore
// case but must match in full, so "authx" is refused. Values are decoded and trimmed, which turns
// "%20x%20" into "x" and a blank state into none. With a repeated code the last one wins.
INSTANTIATE_TEST_SUITE_P(
    Links, AuthCallbackTest,
    ::testing::Values(
        AuthCase{"corvanthe://auth/callback?code=abc&state=s1", AuthCallbackParams{"abc", "s1", {}}},
        // One slot for both error keys: the last of them wins, and either alone is a callback.
        AuthCase{"corvanthe://auth/callback?error=access_denied&error_description=User+said+no",
                 AuthCallbackParams{{}, {}, "User said no"}},
        AuthCase{"corvanthe://auth/callback?error_description=No+thanks&error=access_denied&state=s1",
                 AuthCallbackParams{{}, "s1", "access_denied"}},
        AuthCase{"corvanthe://auth/callback?error_description=Consent+withdrawn&state=s1",
                 AuthCallbackParams{{}, "s1", "Consent withdrawn"}},
        AuthCase{"CORVANTHE://AUTH?code=x", AuthCallbackParams{"x", {}, {}}},
        AuthCase{"corvanthe://callback?code=x", AuthCallbackParams{"x", {}, {}}},
        AuthCase{"corvanthe://login/OAuth-Callback?code=x", AuthCallbackParams{"x", {}, {}}},
        AuthCase{"  corvanthe://auth?code=%20x%20&state=  ", AuthCallbackParams{"x", {}, {}}},
        AuthCase{"corvanthe://auth?code=a&code=b", AuthCallbackParams{"b", {}, {}}},
        AuthCase{"corvanthe://auth", std::nullopt},
        AuthCase{"corvanthe://auth?state=s1", std::nullopt},
        AuthCase{"corvanthe://authx?code=x", std::nullopt},
        AuthCase{"curseforge://auth?code=x", std::nullopt},
        AuthCase{"corvanthe://install?addonId=12", std::nullopt}));

// Through the program's command tool: a link with either error key is a sign-in callback,
// so with no sign-in pending it fails on the state; without either key it answers null.
class AuthLinkInvokeTest : public testing::TempHomeTest {};

TEST_F(AuthLinkInvokeTest, EitherErrorKeyMakesACallback) {
  // Seeing this message proves that the link got past the parser: with no sign-in pending, the
  // state "s1" has nothing to match.
  const std::string mismatch = "Battle.net sign-in state did not match active session.";
  struct Case {
    std::string query;
    std::optional<std::string> error;  // nothing: the answer is null
  };
  // The third case has the key with an empty value, which counts as absent, so the link is not a
  // callback and the command succeeds with null.
  for (const auto& c : {Case{"error_description=Consent+withdrawn&state=s1", mismatch},
                        Case{"error=access_denied&error_description=No&state=s1", mismatch},
                        Case{"error_description=&state=s1", std::nullopt}, Case{"state=s1", std::nullopt}}) {
    // Built through the JSON library so that the link is escaped correctly whatever its query
    // holds.
    const std::string payload = Json{{"url", "corvanthe://auth/callback?" + c.query}}.dump();
    auto run = run_process({CORVANTHE_INVOKE_BIN, "handle_auth_deeplink_url", payload},
                           RunOptions{.timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(run) << run.error();
    if (c.error) {
      EXPECT_NE(run->exit_code, 0) << c.query;
      // A non-zero exit alone could come from a crash or a bad argument, so the message is looked
      // for as well.
      EXPECT_NE(run->err.find(*c.error), std::string::npos) << c.query << ": " << run->err;
    } else {
      EXPECT_EQ(run->exit_code, 0) << c.query << ": " << run->err;
      // Compares just the start, so a line break after the value does not matter. Taking a
      // substring from position 0 is valid even when the output is empty.
      EXPECT_EQ(run->out.substr(0, 4), "null") << c.query;
    }
  }
}

struct GuideCase {
  std::string link;
  std::optional<GuideLink> expected;
};

class GuideLinkTest : public ::testing::TestWithParam<GuideCase> {};

TEST_P(GuideLinkTest, RecognisesGuideLinks) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_guide_link(c.link), c.expected) << c.link;
}

// "id", "slug" and "pack" all name the pack, and the flavour is optional. A flavour without a pack
// is not a guide link, and the "curseforge" scheme is refused although install links accept it.
INSTANTIATE_TEST_SUITE_P(
    Links, GuideLinkTest,
    ::testing::Values(GuideCase{"corvanthe://guide?id=starter", GuideLink{"starter", std::nullopt}},
                      GuideCase{"corvanthe://Guide-Pack?slug=a&flavor=classic", GuideLink{"a", "classic"}},
                      GuideCase{" corvanthe://guide?pack=p ", GuideLink{"p", std::nullopt}},
                      GuideCase{"corvanthe://guide?flavor=classic", std::nullopt},
                      GuideCase{"curseforge://guide?id=starter", std::nullopt}));

// The sign and the empty string matter because common number parsers accept "+1", and a check that
// every character is a digit is true of no characters at all.
TEST(AllAsciiDigits, AcceptsOnlyNonEmptyDigitRuns) {
  EXPECT_TRUE(all_ascii_digits("0123456789"));
  EXPECT_FALSE(all_ascii_digits(""));
  EXPECT_FALSE(all_ascii_digits("12a"));
  EXPECT_FALSE(all_ascii_digits("+1"));
  EXPECT_FALSE(all_ascii_digits("\xd9\xa3"));  // an Arabic-Indic digit is not ASCII
}

// "argv" includes the program's own path, so a lone link means two entries. "broadcast" is the
// text passed on to the interface, if any. Sign-ins are compared by number only, not by content.
// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct LaunchCase {
  std::string name;
  std::vector<std::string> argv;
  std::optional<std::string> broadcast;
  std::vector<DeepLinkInstall> installs;
  std::size_t sign_ins;
};

class SecondLaunchTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(SecondLaunchTest, DeliversEachLinkOnce) {
  const auto& c = GetParam();
  auto plan = plan_second_launch(c.argv);
  EXPECT_EQ(plan.broadcast, c.broadcast);
  EXPECT_EQ(plan.installs, c.installs);
  EXPECT_EQ(plan.sign_ins.size(), c.sign_ins);
}

// A lone guide link is broadcast with its surrounding blanks removed. An option or a link of
// another scheme is dropped without a broadcast. In the last case one launch yields two installs,
// in the order given, and one sign-in.
INSTANTIATE_TEST_SUITE_P(
    Launches, SecondLaunchTest,
    ::testing::Values(
        LaunchCase{"NoArguments", {"/usr/bin/corvanthe"}, std::nullopt, {}, 0},
        // The lone install link is announced once, by the event, and not broadcast as well.
        LaunchCase{"LoneInstallLink", {"/usr/bin/corvanthe", "corvanthe://install?addonId=12"}, std::nullopt,
                   {kAddon12}, 0},
        LaunchCase{"LoneSignInCallback", {"/usr/bin/corvanthe", "corvanthe://auth/callback?code=c&state=s"},
                   std::nullopt, {}, 1},
        // A lone link that nothing here acts on still reaches the interface.
        LaunchCase{"LoneGuideLink", {"/usr/bin/corvanthe", " corvanthe://guide?id=starter "},
                   "corvanthe://guide?id=starter", {}, 0},
        LaunchCase{"LoneNonLink", {"/usr/bin/corvanthe", "--verbose"}, std::nullopt, {}, 0},
        LaunchCase{"LoneOtherScheme", {"/usr/bin/corvanthe", "https://example.com/?addonId=1"}, std::nullopt, {}, 0},
        // Several arguments: no broadcast, every link acted on in order.
        LaunchCase{"SeveralLinks",
                   {"/usr/bin/corvanthe", "curseforge://install/5/6", "corvanthe://auth?code=x",
                    "corvanthe://install?addonId=12"},
                   std::nullopt,
                   {DeepLinkInstall{"5", "6"}, kAddon12},
                   1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvanthe

namespace corvanthe {
namespace {

// A restart must not act again on the link that opened the program.
TEST(RestartArguments, DropTheLinksTheProgramWasOpenedWith) {
  using Args = std::vector<std::string>;
  // "kept" is the argument list for the new process, with the program's path still first.
  struct Case {
    Args given;
    Args kept;
  };
  // Both schemes are dropped, in any case and with blanks around them, while options, file names
  // and other links stay in their order. In the third case only the install link goes, and
  // "notes.txt" moves up behind "--verbose". An empty list stays empty, so the function may not
  // assume that a program path is there.
  const std::vector<Case> cases = {
      {{"/usr/bin/corvanthe", "curseforge://install/7"}, {"/usr/bin/corvanthe"}},
      {{"/usr/bin/corvanthe", " corvanthe://auth/callback?code=c&state=s "}, {"/usr/bin/corvanthe"}},
      {{"/usr/bin/corvanthe", "--verbose", "CORVANTHE://install?addonId=3", "notes.txt"},
       {"/usr/bin/corvanthe", "--verbose", "notes.txt"}},
      {{"/usr/bin/corvanthe", "https://example.invalid/x"}, {"/usr/bin/corvanthe", "https://example.invalid/x"}},
      {{"/usr/bin/corvanthe"}, {"/usr/bin/corvanthe"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restart_arguments(c.given), c.kept) << ::testing::PrintToString(c.given);
  }
}

}  // namespace
}  // namespace corvanthe
