// The configuration folder made again when it has gone while the program runs: owner-only,
// with its missing parents, and the error when it cannot be made.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "store/store.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using testing::write_text;

// The process's file-creation mask for the life of the object.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class DataDirTest : public testing::TempHomeTest {};

TEST_F(DataDirTest, MissingFolderIsMadeAgainOwnerOnly) {
  auto opened = open_store();
  ASSERT_TRUE(opened) << opened.error();
  const Store store = *opened;
  ASSERT_EQ(data_dir(store), config_dir());

  // A permissive mask: only the mode the program asks for keeps others out.
  const ScopedUmask permissive(0);
  for (const fs::path& gone : {config_dir(), config_dir().parent_path()}) {
    SCOPED_TRACE(gone.string());
    fs::remove_all(gone);
    auto made = ensure_data_dir(store);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, config_dir());
    EXPECT_TRUE(fs::is_directory(config_dir()));
    EXPECT_EQ(mode_of(config_dir()), 0700u);
  }

  // A folder that is there is used as it is, files and all.
  write_text(config_dir() / "config.json", "{}");
  ASSERT_TRUE(ensure_data_dir(store));
  EXPECT_EQ(testing::read_text(config_dir() / "config.json"), "{}");
}

TEST_F(DataDirTest, FolderThatCannotBeMadeNamesTheSystemsReason) {
  struct Case {
    const char* label;
    fs::path folder;
    fs::path regular_file;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"its parent is a regular file", root() / "plain" / "corvanthe", root() / "plain",
       "Failed creating data dir: Not a directory"},
      {"a regular file has its name", root() / "taken" / "corvanthe", root() / "taken" / "corvanthe",
       "Failed creating data dir: File exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Store store;
    store.config_path = c.folder / "config.json";
    store.state_path = c.folder / "state.json";
    write_text(c.regular_file, "a regular file");
    auto made = ensure_data_dir(store);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), c.error);
    EXPECT_EQ(testing::read_text(c.regular_file), "a regular file");
  }
}

}  // namespace
}  // namespace corvanthe
