#pragma once
// An AddOns folder in a temporary directory, and a listing of everything in it that shows
// what an install changed (folders, files with their content, links with their target).
#include <filesystem>
#include <map>
#include <string>

#include "test_env.hpp"
#include "zip_builder.hpp"

namespace corvanthe::testing {

// "dir", "file:CONTENT" or "link:TARGET" for every path below `root`, keyed by the path
// relative to it; links are not followed.
inline std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(root).generic_string();
    if (it->is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "dir";
    } else {
      out[rel] = "file:" + read_text(it->path());
    }
  }
  return out;
}

// Whether the installer left a staging or backup folder behind.
inline bool has_install_leftovers(const fs::path& addons) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(addons, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".corvanthe-stage-") || name.starts_with(".corvanthe-backup-")) return true;
  }
  return false;
}

class AddonsFolderTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    addons_ = root() / "wow" / "_retail_" / "Interface" / "AddOns";
  }
  const fs::path& addons() const { return addons_; }

 private:
  fs::path addons_;
};

}  // namespace corvanthe::testing
