// The file a restart executes and the desktop entry runs: the AppImage when the program runs
// from one, else the executable without the " (deleted)" mark of a replaced binary.
#include "desktop/program_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using corvanthe::testing::make_temp_dir;
using corvanthe::testing::write_text;

// One row for choose_program_path. The temporary folder's name is known only once SetUp has run,
// so rows hold placeholders that fill turns into real paths, in the expected value as well as in
// the inputs.
struct ProgramPathCase {
  const char* label;
  // "{file}", "{dir}", "{missing}" and "{relative}" stand for an existing file, an existing
  // folder, an absent path (all absolute) and the existing file named relative to the
  // working folder.
  std::optional<std::string> appimage;
  // Text of the /proc/self/exe link, to which Linux appends " (deleted)" once the running binary
  // has been unlinked or replaced.
  std::optional<std::string> exe_link;
  // Nullopt means that neither input yields a path.
  std::optional<std::string> expected;
};

// GoogleTest builds a new fixture object for each test, so every test gets its own root_ and may
// add files to it without affecting the others.
class ProgramPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir("cv-program");
    write_text(root_ / "Corvanthe.AppImage", "image");
    fs::create_directories(root_ / "folder");
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Only a text equal to a whole placeholder is replaced; anything else, the empty string
  // included, comes back unchanged. Nullopt stays nullopt, which keeps "unset" and "set but empty"
  // apart as separate cases.
  std::optional<std::string> fill(const std::optional<std::string>& text) const {
    if (!text) return std::nullopt;
    if (*text == "{file}") return (root_ / "Corvanthe.AppImage").string();
    if (*text == "{dir}") return (root_ / "folder").string();
    if (*text == "{missing}") return (root_ / "Gone.AppImage").string();
    // The file can be reached from the working folder through this path, so a row that rejects it
    // does so because the path is relative, not because the file is absent.
    if (*text == "{relative}") return fs::relative(root_ / "Corvanthe.AppImage").string();
    return text;
  }

  fs::path root_;
};

// These rows give no APPDIR: "{file}" wins although the executable lies outside root_. Whether an
// AppImage may be believed at all is settled separately, by trusted_appimage.
TEST_F(ProgramPathTest, ChoosesTheAppImageOrTheExecutable) {
  const std::string mounted = "/tmp/.mount_CorvaX1/usr/bin/corvanthe";
  const ProgramPathCase cases[] = {
      {"plain executable", std::nullopt, "/usr/bin/corvanthe", "/usr/bin/corvanthe"},
      {"replaced binary loses the mark", std::nullopt, "/usr/bin/corvanthe (deleted)", "/usr/bin/corvanthe"},
      {"the mark only counts at the end", std::nullopt, "/opt/a (deleted)/corvanthe", "/opt/a (deleted)/corvanthe"},
      {"the mark is removed once", std::nullopt, "/usr/bin/c (deleted) (deleted)", "/usr/bin/c (deleted)"},
      {"an existing AppImage wins", "{file}", mounted, "{file}"},
      {"an AppImage without an executable link", "{file}", std::nullopt, "{file}"},
      {"empty AppImage variable", "", mounted, mounted},
      {"AppImage that is gone", "{missing}", mounted, mounted},
      {"AppImage that is a folder", "{dir}", mounted, mounted},
      {"relative AppImage path", "{relative}", mounted, mounted},
      {"AppImage gone and binary replaced", "{missing}", "/usr/bin/corvanthe (deleted)", "/usr/bin/corvanthe"},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt},
      {"empty executable link", std::nullopt, "", std::nullopt},
      {"nothing but the mark", std::nullopt, " (deleted)", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_program_path(fill(c.appimage), fill(c.exe_link)), fill(c.expected)) << c.label;
  }
}

TEST_F(ProgramPathTest, ReadsTheEnvironmentAndThisProcess) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const std::string image = (root_ / "Corvanthe.AppImage").string();
  std::map<std::string, std::string> vars;
  // The lookup captures vars by reference, so each later change to the map is seen by the next
  // call. A name not in the map gives nullopt rather than an empty string.
  EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    auto found = vars.find(name);
    return found == vars.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  EXPECT_EQ(program_path(env), self.string());
  // APPIMAGE alone is what any AppImage passes on to the programs it starts.
  vars["APPIMAGE"] = image;
  EXPECT_EQ(program_path(env), self.string());
  EXPECT_EQ(trusted_appimage(env), std::nullopt);
  // root_ holds the image but not this test executable, so the pair is still rejected: what counts
  // is where the executable lies, not the image.
  vars["APPDIR"] = root_.string();
  EXPECT_EQ(program_path(env), self.string());
  // The runtime's own pair: this executable lies inside APPDIR.
  vars["APPDIR"] = self.parent_path().parent_path().string();
  // Going two levels up from /b/tests/t, for example, gives /b as APPDIR, which contains the
  // executable.
  EXPECT_EQ(program_path(env), image);
  EXPECT_EQ(trusted_appimage(env), image);
}

TEST_F(ProgramPathTest, AppImageIsBelievedOnlyFromInsideItsMount) {
  const std::string image = (root_ / "Corvanthe.AppImage").string();
  fs::create_directories(root_ / "mount" / "usr" / "bin");
  fs::create_directories(root_ / "mountain");
  // Through the link, APPDIR shares no text with the executable's path beyond "mount", so the row
  // using it passes only if links are resolved before comparing.
  fs::create_directory_symlink(root_ / "mount", root_ / "mount-link");
  // Only the folders above this path are created, not the file itself, so the rows expecting trust
  // must hold without the executable existing on disk.
  const std::string exe = (root_ / "mount" / "usr" / "bin" / "corvanthe").string();
  struct Case {
    const char* label;
    std::optional<std::string> appdir;
    std::optional<std::string> exe_link;
    bool trusted;
  };
  const Case cases[] = {
      {"executable inside APPDIR", (root_ / "mount").string(), exe, true},
      {"APPDIR through a link", (root_ / "mount-link").string(), exe, true},
      {"APPDIR with a trailing slash", (root_ / "mount").string() + "/", exe, true},
      {"no APPDIR", std::nullopt, exe, false},
      {"empty APPDIR", "", exe, false},
      {"relative APPDIR", "mount", exe, false},
      {"APPDIR elsewhere", (root_ / "folder").string(), exe, false},
      {"a name that only starts alike", (root_ / "mountain").string(), exe, false},
      {"APPDIR that is gone", (root_ / "gone").string(), exe, false},
      {"APPDIR is the executable itself", exe, exe, false},
      {"no executable link", (root_ / "mount").string(), std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trusted_appimage(image, c.appdir, c.exe_link).has_value(), c.trusted) << c.label;
  }
  // With no image there is nothing to return, even though the executable does lie inside APPDIR.
  EXPECT_EQ(trusted_appimage(std::nullopt, (root_ / "mount").string(), exe), std::nullopt);
}

}  // namespace
}  // namespace corvanthe
