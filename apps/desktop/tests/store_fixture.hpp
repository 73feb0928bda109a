#pragma once
// A temporary home with the program's store opened in it, and helpers shared by the
// settings, state and key tests.
#include <filesystem>
#include <string>
#include <vector>

#include "store/store.hpp"
#include "test_env.hpp"

namespace corvanthe::testing {

class StoreHomeTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    auto opened = open_store();
    ASSERT_TRUE(opened) << opened.error();
    store_ = *opened;
  }

  Store store_;
};

// Files beside `path` named "NAME.bad-..." (the copies kept of unreadable files).
inline std::vector<fs::path> kept_aside(const fs::path& path) {
  std::vector<fs::path> out;
  const std::string prefix = path.filename().string() + ".bad-";
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  }
  return out;
}

// Temporary files of the writer beside `path` ("NAME.tmp-...").
inline std::vector<fs::path> temporary_files(const fs::path& path) {
  std::vector<fs::path> out;
  const std::string prefix = path.filename().string() + ".tmp";
  for (const auto& entry : fs::directory_iterator(path.parent_path())) {
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  }
  return out;
}

}  // namespace corvanthe::testing
