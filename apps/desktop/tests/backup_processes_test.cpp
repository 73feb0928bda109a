// Snapshots of one client made by several processes at once (a second instance, the
// command tool beside the program): backups_meta.json keeps the entry of every snapshot
// that stays, and retention still keeps the newest ten.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "backup/snapshots.hpp"
#include "common/format.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using testing::write_text;

class BackupProcessesTest : public testing::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    client_.flavor_dir = "_retail_";
    client_.name = "Retail";
    client_.path = (root() / "game" / "_retail_").string();
    client_.addons_path = client_.path + "/Interface/AddOns";
    client_.id = client_.addons_path;
    const fs::path wtf = fs::path(client_.path) / "WTF";
    write_text(wtf / "Config.wtf", "SET a \"1\"\n");
    for (int i = 0; i < 20; ++i) {
      write_text(wtf / "Account/ANN/SavedVariables" / format("Addon{}.lua", i), std::string(4000 + i, 'v'));
    }
  }

  fs::path backups() const { return config_dir() / "backups"; }

  // Each child opens the store for itself, waits until all are forked, then makes its
  // snapshot at the time given; the answer is whether every child succeeded.
  bool snapshots_at_once(const std::vector<std::uint64_t>& times) {
    int gate[2];
    if (::pipe(gate) != 0) return false;
    std::vector<pid_t> children;
    for (const std::uint64_t time : times) {
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(gate[1]);
        char byte;
        (void)::read(gate[0], &byte, 1);  // returns once the parent closes its end
        int code = 1;
        try {
          auto store = open_store_at(config_dir());
          if (store) code = create_local_wtf_backup(*store, client_, format("p{}", time), time) ? 0 : 2;
        } catch (...) {
        }
        ::_exit(code);
      }
      if (child > 0) children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    bool all = children.size() == times.size();
    for (const pid_t child : children) {
      int status = 0;
      all = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
    }
    return all;
  }

  std::set<std::string> archives() const {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(backups())) {
      const std::string name = entry.path().filename().string();
      if (name != "backups_meta.json" && !name.ends_with(".lock")) out.insert(name);
    }
    return out;
  }
  std::set<std::string> meta_keys() const {
    std::set<std::string> out;
    for (const auto& [name, entry] : load_backups_meta(backups())) out.insert(name);
    return out;
  }

  WowClient client_;
};

std::set<std::string> names_for(const std::vector<std::uint64_t>& times) {
  std::set<std::string> out;
  for (const std::uint64_t t : times) out.insert(format("_retail___{}__p{}.zip", t, t));
  return out;
}

TEST_F(BackupProcessesTest, EverySnapshotKeepsItsMetaEntryWithinTheNewestTen) {
  const std::vector<std::uint64_t> first = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007};
  ASSERT_TRUE(snapshots_at_once(first));
  EXPECT_EQ(archives(), names_for(first));
  EXPECT_EQ(meta_keys(), names_for(first));
  for (const auto& [name, entry] : load_backups_meta(backups())) {
    EXPECT_EQ(entry.sha256, *file_sha256_hex(backups() / name)) << name;
  }

  // Six more, all newer: ten stay, the four oldest of the first round are gone with their
  // entries.
  const std::vector<std::uint64_t> second = {2000, 2001, 2002, 2003, 2004, 2005};
  ASSERT_TRUE(snapshots_at_once(second));
  const std::set<std::string> kept = names_for({1004, 1005, 1006, 1007, 2000, 2001, 2002, 2003, 2004, 2005});
  EXPECT_EQ(archives(), kept);
  EXPECT_EQ(meta_keys(), kept);
  std::vector<std::string> listed;
  const auto snapshots = list_local_wtf_backups(*open_store_at(config_dir()), client_).value();
  for (const auto& row : snapshots) listed.push_back(row.id);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), kept);
  EXPECT_EQ(listed.front(), "_retail___2005__p2005.zip");
}

}  // namespace
}  // namespace corvanthe
