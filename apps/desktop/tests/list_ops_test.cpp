// The shared list operations.
#include <gtest/gtest.h>

#include "records/list_ops.hpp"

namespace corvanthe {
namespace {

// Bytes other than ASCII letters and digits are dropped, so the two bytes of "É" vanish and "Élan
// Vital" gives "lanvital".
TEST(ListOps, NormalizeAlnumLower) {
  const std::pair<const char*, const char*> cases[] = {
      {"Deadly Boss Mods", "deadlybossmods"},
      {"WeakAuras-2 (Retail)", "weakauras2retail"},
      {"Élan Vital", "lanvital"},
      {"", ""},
      {"!!!", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normalize_alnum_lower(in), out) << in;
}

TEST(ListOps, ScreenshotsAndTexts) {
  // An empty thumbnail takes the full address, so "a" gets "u1"; "b" has no full address and is
  // dropped.
  auto shots = clean_curseforge_screenshots({{"a", "", "u1"}, {"b", "t2", ""}, {"c", "t3", "u3"}});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0].thumbnail_url, "u1");
  EXPECT_EQ(shots[1].title, "c");
  EXPECT_EQ(shots[1].thumbnail_url, "t3");

  // Only neighbours collapse: the second "1.14.4" stays because "10.2" stands between.
  EXPECT_EQ(dedup_adjacent_texts({"1.14.4", "1.14.4", "10.2", "1.14.4", "10.2", "10.2"}),
            (std::vector<std::string>{"1.14.4", "10.2", "1.14.4", "10.2"}));
  EXPECT_EQ(decimal_id_texts({0, 42, 4294967295u}), (std::vector<std::string>{"0", "42", "4294967295"}));
}

TEST(ListOps, FolderAndTermMatching) {
  EXPECT_TRUE(find_folder_ignore_case({"ElvUI", "Details"}, "elvui"));
  // The whole folder name has to match, not just its start.
  EXPECT_FALSE(find_folder_ignore_case({"ElvUI_Options"}, "elvui"));
  EXPECT_FALSE(find_folder_ignore_case({}, "x"));

  // With no terms there is nothing to fail, so everything matches.
  EXPECT_TRUE(terms_in_name_or_summary({}, "", ""));
  EXPECT_TRUE(terms_in_name_or_summary({"boss", "mods"}, "deadly boss mods", ""));
  EXPECT_TRUE(terms_in_name_or_summary({"boss", "tandanu"}, "deadly boss mods", "tandanu"));
  // Terms are compared as given, so callers must lower-case them first.
  EXPECT_FALSE(terms_in_name_or_summary({"Boss"}, "deadly boss mods", "tandanu"));
}

}  // namespace
}  // namespace corvanthe
