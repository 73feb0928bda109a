// The path helper against names and paths from outside: separators, NUL, climbing out
// lexically and through symbolic links (existing and dangling).
#include "common/paths.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Only the exact names "." and ".." are refused for their dots; "..hidden.." and ".config" are
// ordinary names. A backslash counts as a separator on every platform.
TEST(CheckName, RefusesWhatIsNotOneName) {
  struct Case {
    std::string name;
    std::optional<std::string> error;
  };
  // The s suffix on the NUL cases keeps the bytes after the NUL, where a plain literal would end
  // at "ok". That name also holds slashes, yet the NUL is what must be reported, so it is checked
  // first.
  const std::vector<Case> cases = {
      {"Details", std::nullopt},
      {"..hidden..", std::nullopt},
      {".config", std::nullopt},
      {"name with spaces", std::nullopt},
      {"", "The name is empty"},
      {".", "The name \".\" is not allowed"},
      {"..", "The name \"..\" is not allowed"},
      {"a/b", "The name \"a/b\" contains a path separator"},
      {"a\\b", "The name \"a\\b\" contains a path separator"},
      {"/", "The name \"/\" contains a path separator"},
      {"ok\0/../x"s, "The name contains a NUL character"},
      {"\0"s, "The name contains a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = paths::check_name(c.name);
    if (c.error) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked) << checked.error();
    }
  }
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Canonical, because the answers are compared as text with paths built from base_. A link in
    // the temporary folder's own path would make right answers look wrong.
    base_ = fs::canonical(testing::make_temp_dir("cv-paths"));
    root_ = base_ / "root";
    testing::write_text(root_ / "AddOns" / "Details" / "Details.toc", "x");
    testing::write_text(base_ / "outside" / "secret", "x");
    // A relative target counts from the folder the link is in, so this leads to
    // root/AddOns/Details.
    fs::create_symlink("AddOns/Details", root_ / "inner-link");
    fs::create_symlink(base_ / "outside", root_ / "outer-link");
    fs::create_symlink(base_ / "outside" / "not-yet", root_ / "dangling-out");
    fs::create_symlink("AddOns/new-folder", root_ / "dangling-in");
    // The two links point at each other, so following either one does not end.
    fs::create_symlink("loop-b", root_ / "loop-a");
    fs::create_symlink("loop-a", root_ / "loop-b");
    // A root reached through a link of its own: answers are inside its real location.
    fs::create_symlink(root_, base_ / "root-link");
  }
  void TearDown() override {
    // The error code keeps a failed cleanup from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  fs::path base_, root_;
};

TEST_F(PathsTest, ResolveInsideAnswersTheRealPathOnlyInsideTheRoot) {
  struct Case {
    std::string relative;
    std::optional<fs::path> answer;  // relative to the real root
    std::string error;
  };
  // One slash at the end is allowed, two make an empty segment. "AddOns/../../root/AddOns" ends
  // inside the root but leaves it on the way, which is enough to refuse it. Missing files resolve
  // as long as they stay inside, also behind a dangling link: "dangling-in/sub/file" becomes
  // AddOns/new-folder/sub/file.
  const std::vector<Case> cases = {
      {"AddOns/Details/Details.toc", "AddOns/Details/Details.toc", ""},
      {"AddOns/Details/", "AddOns/Details", ""},
      {"AddOns/NotThereYet/file.lua", "AddOns/NotThereYet/file.lua", ""},
      {"./AddOns/./Details", "AddOns/Details", ""},
      {"AddOns/../AddOns/Details", "AddOns/Details", ""},
      {".", "", ""},
      {"inner-link/Details.toc", "AddOns/Details/Details.toc", ""},
      {"dangling-in", "AddOns/new-folder", ""},
      {"dangling-in/sub/file", "AddOns/new-folder/sub/file", ""},
      {"", std::nullopt, "The path is empty"},
      {"AddOns\0/../../outside"s, std::nullopt, "The path contains a NUL character"},
      {"/etc/passwd", std::nullopt, "The path \"/etc/passwd\" is absolute"},
      {"AddOns//Details", std::nullopt, "The path \"AddOns//Details\" has an empty segment"},
      {"AddOns/Details//", std::nullopt, "The path \"AddOns/Details//\" has an empty segment"},
      {"..", std::nullopt, "The path \"..\" leads outside its folder"},
      {"../outside/secret", std::nullopt, "The path \"../outside/secret\" leads outside its folder"},
      {"AddOns/../../root/AddOns", std::nullopt, "The path \"AddOns/../../root/AddOns\" leads outside its folder"},
      {"outer-link/secret", std::nullopt, "The path \"outer-link/secret\" leads outside its folder"},
      {"outer-link", std::nullopt, "The path \"outer-link\" leads outside its folder"},
      {"dangling-out", std::nullopt, "The path \"dangling-out\" leads outside its folder"},
      {"inner-link/../../../outside", std::nullopt,
       "The path \"inner-link/../../../outside\" leads outside its folder"},
  };
  // Three spellings of the same folder. The answers must be the same real paths under root_,
  // however the root was written.
  for (const fs::path& root : {root_, base_ / "root-link", base_ / "root-link" / "AddOns" / ".."}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(root.string() + " + " + c.relative);
      auto resolved = paths::resolve_inside(root, c.relative);
      if (c.answer) {
        ASSERT_TRUE(resolved) << resolved.error();
        // Joining an empty path would add a slash at the end and compare unequal to root_, so the
        // case "." is compared with root_ itself.
        EXPECT_EQ(*resolved, c.answer->empty() ? root_ : root_ / *c.answer);
      } else {
        ASSERT_FALSE(resolved) << *resolved;
        EXPECT_EQ(resolved.error(), c.error);
      }
    }
  }
}

TEST_F(PathsTest, ResolveInsideRefusesALinkLoop) {
  auto resolved = paths::resolve_inside(root_, "loop-a/file");
  ASSERT_FALSE(resolved);
  EXPECT_TRUE(resolved.error().starts_with("Too many symbolic links in the path")) << resolved.error();
}

TEST_F(PathsTest, ResolveInsideDoesNotLetAPrefixOfTheRootPass) {
  // "root-sibling" starts with the root's text but is another folder.
  fs::create_directories(base_ / "root-sibling");
  // A plain text comparison would accept the target, since "root-sibling" begins with "root"; the
  // check has to compare whole segments.
  fs::create_symlink(base_ / "root-sibling", root_ / "to-sibling");
  auto resolved = paths::resolve_inside(root_, "to-sibling");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), "The path \"to-sibling\" leads outside its folder");
}

TEST_F(PathsTest, CheckedAbsoluteResolvesOrRefuses) {
  // Changing the directory does not update PWD, which would go on naming the old folder while the
  // test runs.
  testing::ScopedEnv pwd_guard("PWD", std::nullopt);
  const fs::path old_cwd = fs::current_path();
  // The relative case "AddOns/Details" is resolved against the working directory, so that must be
  // the root.
  fs::current_path(root_);
  struct Case {
    std::string text;
    std::optional<fs::path> answer;
    std::string error;
  };
  // There is no root to stay inside here, so ".." is allowed, and above "/" it stays at "/". Links
  // are followed and missing parts kept, as in gone/x.
  const std::vector<Case> cases = {
      {(root_ / "AddOns" / "Details").string(), root_ / "AddOns" / "Details", ""},
      {(base_ / "root-link" / "inner-link" / "Details.toc").string(), root_ / "AddOns/Details/Details.toc", ""},
      {(root_ / "AddOns" / ".." / "gone" / "x").string(), root_ / "gone" / "x", ""},
      {(root_ / "AddOns/Details/").string(), root_ / "AddOns" / "Details", ""},
      {"AddOns/Details", root_ / "AddOns" / "Details", ""},
      {"/", "/", ""},
      {"/..", "/", ""},
      {"", std::nullopt, "The path is empty"},
      {"/etc/passwd\0/does/not/exist"s, std::nullopt, "The path contains a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto resolved = paths::checked_absolute(c.text);
    if (c.answer) {
      ASSERT_TRUE(resolved) << resolved.error();
      EXPECT_EQ(*resolved, *c.answer);
    } else {
      ASSERT_FALSE(resolved) << *resolved;
      EXPECT_EQ(resolved.error(), c.error);
    }
  }
  // The test leaves the folder before TearDown removes it.
  fs::current_path(old_cwd);
}

}  // namespace
}  // namespace corvanthe
