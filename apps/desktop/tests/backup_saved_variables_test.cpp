// The saved-variables scan and the guarded reset.
#include <gtest/gtest.h>

#include "backup/saved_variables.hpp"
#include "backup/snapshots.hpp"
#include "backup_fixture.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

using namespace corvanthe::testing;

class SavedVariablesTest : public RetailClientTest {
 protected:
  fs::path account() const { return fs::path(client_.path) / "WTF/Account"; }
  fs::path put(const std::string& relative, std::size_t size) {
    const fs::path path = account() / relative;
    write_text(path, std::string(size, 'x'));
    return path;
  }
};

TEST_F(SavedVariablesTest, ScanListsSortsAndScopes) {
  EXPECT_TRUE(list_saved_variables_files(client_).empty());  // no WTF/Account
  put("ANN/SavedVariables/beta.lua", 100);
  put("ANN/SavedVariables/Alpha.lua", 100);
  put("ANN/SavedVariables/Details.lua", kBloatedSavedVariablesBytes);
  put("ANN/SavedVariables/Details.lua.bak", kBloatedSavedVariablesBytes - 1);
  put("ANN/Realm/Char/SavedVariables/WeakAuras.LUA", 200);
  put("ANN/Realm/Char/savedvariables/Lower.lua", 1);
  put("ANN/Realm/Char/Extra/SavedVariables/TooDeep.lua", 999);
  put("ANN/SavedVariables/notes.txt", 5);
  put("ANN/Other/Stray.lua", 5);
  fs::create_directories(account() / "ANN/SavedVariables/Foo.lua");

  const auto rows = list_saved_variables_files(client_);
  std::vector<std::tuple<std::string, std::string, std::string, std::uint64_t, bool>> got;
  for (const auto& r : rows) got.emplace_back(r.addon_name, r.file_name, r.scope, r.size_bytes, r.is_bloated);
  using T = std::tuple<std::string, std::string, std::string, std::uint64_t, bool>;
  EXPECT_EQ(got, (std::vector<T>{
                     T{"Details", "Details.lua", "Account (ANN)", kBloatedSavedVariablesBytes, true},
                     T{"Details", "Details.lua.bak", "Account (ANN)", kBloatedSavedVariablesBytes - 1, false},
                     T{"WeakAuras", "WeakAuras.LUA", "Realm / Char", 200, false},
                     T{"Alpha", "Alpha.lua", "Account (ANN)", 100, false},
                     T{"beta", "beta.lua", "Account (ANN)", 100, false},
                     T{"Lower", "Lower.lua", "Realm / Char", 1, false},
                 }));
  EXPECT_EQ(rows[0].path, (account() / "ANN/SavedVariables/Details.lua").string());
}

TEST(SavedVariablesNames, AddonNameDropsEndings) {
  for (const auto& [file, addon] : std::vector<std::pair<std::string, std::string>>{
           {"Details.lua.bak", "Details"}, {"Details.LUA.bak", "Details"}, {"Details.lua.lua", "Details"},
           {"Details.Lua", "Details.Lua"}, {".lua", ""}}) {
    EXPECT_EQ(saved_variables_addon_name(file), addon) << file;
  }
}

TEST_F(SavedVariablesTest, ResetDeletesTheFileAndItsBackupAfterASnapshot) {
  const fs::path lua = put("ANN/SavedVariables/Details.lua", 10);
  const fs::path bak = put("ANN/SavedVariables/Details.lua.bak", 10);
  const fs::path other = put("ANN/SavedVariables/Other.lua.bak", 10);
  write_text(account() / "../Config.wtf", "c");
  ASSERT_TRUE(reset_saved_variables_file(store_, client_, lua.string(), true));
  EXPECT_FALSE(fs::exists(lua));
  EXPECT_FALSE(fs::exists(bak));
  const auto backups = list_local_wtf_backups(store_, client_).value();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].label, "pre-sv-reset");

  // A .lua.bak leaves its .lua.
  const fs::path keep = put("ANN/SavedVariables/Other.lua", 10);
  ASSERT_TRUE(reset_saved_variables_file(store_, client_, other.string(), false));
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(SavedVariablesTest, ResetRefusals) {
  const fs::path config = fs::path(client_.path) / "WTF/Config.wtf";
  write_text(config, "c");
  const fs::path outside = root() / "Outside.lua";
  write_text(outside, "o");
  fs::create_directories(account() / "ANN/SavedVariables");
  fs::create_symlink(outside, account() / "ANN/SavedVariables/Link.lua");
  fs::create_directories(account() / "ANN/SavedVariables/Dir.lua");
  struct Case {
    fs::path path;
    std::string error;
  };
  for (const auto& c : std::vector<Case>{
           {config, "Only .lua / .lua.bak SavedVariables files can be reset"},
           {outside, "Refusing to remove file outside this client's WTF directory"},
           {account() / "ANN/SavedVariables/Link.lua", "Refusing to remove file outside this client's WTF directory"},
           {account() / "ANN/SavedVariables/Dir.lua", "Refusing to remove file outside this client's WTF directory"},
           {account() / "ANN/SavedVariables/Gone.lua", "SavedVariables file not found"},
       }) {
    EXPECT_EQ(reset_saved_variables_file(store_, client_, c.path.string(), true), fail(c.error)) << c.path;
  }
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(config));
  EXPECT_TRUE(list_local_wtf_backups(store_, client_).value().empty());

  fs::remove_all(fs::path(client_.path) / "WTF");
  EXPECT_EQ(reset_saved_variables_file(store_, client_, outside.string(), false),
            fail(std::string("WTF folder does not exist for this client")));
}

TEST_F(SavedVariablesTest, FailedSnapshotDeletesNothing) {
  const fs::path lua = put("ANN/SavedVariables/Details.lua", 10);
  // The backups folder cannot be made: a file stands in its place.
  write_text(config_dir() / "backups", "in the way");
  auto reset = reset_saved_variables_file(store_, client_, lua.string(), true);
  ASSERT_FALSE(reset);
  EXPECT_TRUE(reset.error().starts_with("Failed creating backups dir: ")) << reset.error();
  EXPECT_TRUE(fs::exists(lua));
}

}  // namespace
}  // namespace corvanthe
