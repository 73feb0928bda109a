// The file a restart executes and the desktop entry runs: the AppImage when the program runs
// from one, else the executable without the " (deleted)" mark of a replaced binary.
#include "app/program_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using corvanthe::testing::make_temp_dir;
using corvanthe::testing::write_text;

struct ProgramPathCase {
  const char* label;
  // "{file}", "{dir}", "{missing}" and "{relative}" stand for an existing file, an existing
  // folder, an absent path (all absolute) and the existing file named relative to the
  // working folder.
  std::optional<std::string> appimage;
  std::optional<std::string> exe_link;
  std::optional<std::string> expected;
};

class ProgramPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir("cv-program");
    write_text(root_ / "Corvanthe.AppImage", "image");
    fs::create_directories(root_ / "folder");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::optional<std::string> fill(const std::optional<std::string>& text) const {
    if (!text) return std::nullopt;
    if (*text == "{file}") return (root_ / "Corvanthe.AppImage").string();
    if (*text == "{dir}") return (root_ / "folder").string();
    if (*text == "{missing}") return (root_ / "Gone.AppImage").string();
    if (*text == "{relative}") return fs::relative(root_ / "Corvanthe.AppImage").string();
    return text;
  }

  fs::path root_;
};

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
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string image = (root_ / "Corvanthe.AppImage").string();
  std::optional<std::string> appimage;
  std::string asked;
  EnvLookup env = [&](const char* name) {
    asked = name;
    return appimage;
  };
  EXPECT_EQ(program_path(env), self);
  EXPECT_EQ(asked, "APPIMAGE");
  appimage = image;
  EXPECT_EQ(program_path(env), image);
}

}  // namespace
}  // namespace corvanthe
