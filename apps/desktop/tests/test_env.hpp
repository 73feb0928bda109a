#pragma once
// A temporary folder per test, with HOME and the XDG variables pointed into it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace corvanthe::testing {

namespace fs = std::filesystem;

inline fs::path make_temp_dir(const std::string& tag = "cv") {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(dir);
  return dir;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fixture whose HOME, XDG_CONFIG_HOME and XDG_DATA_HOME live in a fresh temporary folder.
class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = make_temp_dir("cv-home");
    home_.emplace("HOME", root_.string());
    config_.emplace("XDG_CONFIG_HOME", (root_ / ".config").string());
    data_.emplace("XDG_DATA_HOME", (root_ / ".local/share").string());
  }
  void TearDown() override {
    data_.reset();
    config_.reset();
    home_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root() const { return root_; }
  fs::path config_dir() const { return root_ / ".config" / "corvanthe"; }

 private:
  fs::path root_;
  std::optional<ScopedEnv> home_, config_, data_;
};

}  // namespace corvanthe::testing
