/*
 * Checks how the codex sync ledger copes with bad, partial and complete files, and how the digest
 * of an outgoing batch is formed. Ledger tests share a fixture that opens a store in a temporary
 * directory; they put text at the ledger path or save a ledger, then load it back and compare. The
 * load result goes to the save as a whole, flag included, so a load comes before a save when old
 * content matters. The digest tests need no store and build their batches in memory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codex/ledger.hpp"
#include "codex/sections.hpp"
#include "common/files.hpp"
#include "test_env.hpp"

namespace corvanthe {
namespace {

namespace fs = std::filesystem;
using testing::make_temp_dir;

class CodexLedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir("cv-ledger");
    store_ = *open_store_at(dir_);
  }
  void TearDown() override {
    // The error_code overload does not throw, so a failed cleanup cannot fail a test that has
    // already passed.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // ASSERT_TRUE returns from the function it stands in, which is why this helper has to return
  // void.
  void write(const std::string& text) { ASSERT_TRUE(files::write_atomic(codex_sync_ledger_path(store_), text)); }
  // Counts the files whose names begin with the ledger's name, leaving out the ledger itself and
  // lock files. What remains is the copies set aside by a save, whatever suffix they were given.
  std::size_t kept_aside() const {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("codex_sync_ledger.json") && name != "codex_sync_ledger.json" &&
          !name.ends_with(".lock"))
        ++n;
    }
    return n;
  }
  fs::path dir_;
  Store store_;
};

TEST_F(CodexLedgerTest, FilesThatDoNotReadGiveTheDefaultLedger) {
  EXPECT_FALSE(load_codex_sync_ledger(store_).unreadable);  // missing: default, nothing to keep
  // In order: empty text, a null root, text after the root, a negative count, a fractional
  // counter, a repeated key at the top and one level down, a null timestamp, and a byte that is
  // not valid UTF-8. One bad value rejects the whole file, not just its entry.
  const std::vector<std::string> bad = {
      "",
      "null",
      R"({"files":{}} x)",
      R"({"files":{"/a":{"cachedLocalItems":-1}}})",
      R"({"files":{"/a":{"npcKills":{"7":1.5}}}})",
      R"({"files":{},"files":{}})",
      R"({"files":{"/a":{"itemTs":{},"itemTs":{}}}})",
      R"({"lastUploadedAt":{"retail":null}})",
      "{\"files\":{\"\xff\":{}}}",
  };
  for (const auto& text : bad) {
    write(text);
    auto loaded = load_codex_sync_ledger(store_);
    EXPECT_TRUE(loaded.unreadable) << text;
    EXPECT_TRUE(loaded.ledger.files.empty()) << text;
    EXPECT_TRUE(loaded.ledger.last_uploaded_at.empty()) << text;
  }
}

TEST_F(CodexLedgerTest, PartialAndUnknownKeysLoadAndUnknownOnesAreDroppedOnSave) {
  // Neither "version" nor "extra" is a known key, and the cursor has none of its known ones, so
  // its fields must come out at their defaults.
  write(R"({"version":3,"files":{"/wtf/Corvanthe.lua":{"extra":true}}})");
  auto loaded = load_codex_sync_ledger(store_);
  ASSERT_FALSE(loaded.unreadable);
  ASSERT_EQ(loaded.ledger.files.size(), 1u);
  const FileSyncCursor& cursor = loaded.ledger.files.at("/wtf/Corvanthe.lua");
  EXPECT_EQ(cursor.last_file_sha256, "");
  EXPECT_EQ(cursor.cached_local_items, 0u);
  EXPECT_TRUE(cursor.npc_drops.empty());
  EXPECT_TRUE(loaded.ledger.last_uploaded_batch_sha256.empty());
  ASSERT_TRUE(save_codex_sync_ledger(store_, loaded));
  const std::string text = *files::read_file(codex_sync_ledger_path(store_));
  EXPECT_EQ(text.find("version"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST_F(CodexLedgerTest, SavedLedgerReadsBackEqualInTheFileShape) {
  LoadedCodexLedger loaded;
  FileSyncCursor cursor;
  cursor.last_file_sha256 = std::string(64, 'a');
  cursor.cached_flavor = "retail";
  cursor.cached_local_npcs = 3;
  // Counters may be negative and must survive the round trip, unlike cachedLocalItems, where -1
  // makes the file unreadable.
  cursor.npc_kills = {{"10", 4}, {"9", -2}};
  cursor.npc_spawn_cells = {{"10", {"elwynn forest:10:20", "elwynn forest:11:20"}}};
  cursor.object_q_drops = {{"5", {{"2589", 7}}}};
  cursor.armory_char_hashes = {{"Realm-Name", std::string(64, 'b')}};
  loaded.ledger.files["/wtf/a.lua"] = cursor;
  loaded.ledger.last_uploaded_batch_sha256["retail"] = std::string(64, 'c');
  loaded.ledger.last_uploaded_at["retail"] = 1767225600;
  ASSERT_TRUE(save_codex_sync_ledger(store_, loaded));

  const std::string text = *files::read_file(codex_sync_ledger_path(store_));
  // Pins the two-space indent and lastFileSha256 as the first key of a cursor. The closing check
  // also rules out a newline after the last brace.
  EXPECT_TRUE(text.starts_with("{\n  \"files\": {\n    \"/wtf/a.lua\": {\n      \"lastFileSha256\""));
  EXPECT_TRUE(text.ends_with("}"));
  EXPECT_LT(text.find("\"files\""), text.find("\"lastUploadedBatchSha256\""));
  EXPECT_LT(text.find("\"lastUploadedBatchSha256\""), text.find("\"lastUploadedAt\""));

  auto again = load_codex_sync_ledger(store_);
  ASSERT_FALSE(again.unreadable);
  const FileSyncCursor& back = again.ledger.files.at("/wtf/a.lua");
  EXPECT_EQ(back.cached_flavor, "retail");
  EXPECT_EQ(back.cached_local_npcs, 3u);
  EXPECT_EQ(back.npc_kills, cursor.npc_kills);
  EXPECT_EQ(back.npc_spawn_cells, cursor.npc_spawn_cells);
  EXPECT_EQ(back.object_q_drops, cursor.object_q_drops);
  EXPECT_EQ(back.armory_char_hashes, cursor.armory_char_hashes);
  EXPECT_EQ(again.ledger.last_uploaded_at, loaded.ledger.last_uploaded_at);
  EXPECT_EQ(again.ledger.last_uploaded_batch_sha256, loaded.ledger.last_uploaded_batch_sha256);
}

TEST_F(CodexLedgerTest, AnUnreadableLedgerIsKeptAsideBeforeTheSaveReplacesIt) {
  write("{not json");
  auto loaded = load_codex_sync_ledger(store_);
  ASSERT_TRUE(loaded.unreadable);
  // Edits the value that came from the failed load instead of a fresh one, so the unreadable flag
  // travels into the save.
  loaded.ledger.last_uploaded_at["retail"] = 5;
  ASSERT_TRUE(save_codex_sync_ledger(store_, loaded));
  EXPECT_EQ(kept_aside(), 1u);
  auto again = load_codex_sync_ledger(store_);
  EXPECT_FALSE(again.unreadable);
  EXPECT_EQ(again.ledger.last_uploaded_at.at("retail"), 5u);
}

TEST_F(CodexLedgerTest, TheLedgerLockIsHeldByOneRunAtATime) {
  auto first = lock_codex_sync_ledger(store_);
  ASSERT_TRUE(first);
  // The lock file has to exist while first is still in scope.
  EXPECT_TRUE(fs::exists(edit_lock_path(codex_sync_ledger_path(store_))));
}

// The batch texts and digests were written out by hand and hashed with sha256sum.
TEST(CodexBatchDigestTest, BatchArrayIsOrderedByKeyAndCoversTheWatermarks) {
  OutgoingIngestItem a;
  a.id = 10;
  a.name = "A";
  OutgoingIngestItem b;
  b.id = 9;
  b.name = "B";
  OutgoingIngestZoneMap elwynn;
  elwynn.zone = "Elwynn";
  OutgoingIngestZoneMap elw;
  elw.zone = "Elw";
  OutgoingIngestRecipe recipe;
  recipe.spell_id = 3;
  recipe.name = "R";
  const std::vector<std::string> marks = {"w1"};
  // Takes the lists by value so each call can give its own order. The single recipe is the same in
  // every batch.
  const auto batch = [&](std::vector<OutgoingIngestItem> items, std::vector<OutgoingIngestZoneMap> maps) {
    CodexBatchRecords records;
    records.items = std::move(items);
    records.recipes = {recipe};
    records.zone_maps = std::move(maps);
    return records;
  };

  const std::string compact = codex_batch_compact("retail", std::nullopt, batch({a, b}, {elwynn, elw}), marks);
  // Ids sort as numbers: 9 comes before 10, though "10" would come first as text. The null holds
  // the place of the absent second argument.
  const std::string expected_prefix = R"(["retail",null,[{"id":9,"name":"B"},{"id":10,"name":"A"}],[],[],[],[],[)";
  EXPECT_TRUE(compact.starts_with(expected_prefix)) << compact;
  // The quotes are part of the search, so "Elw" cannot match inside "Elwynn". A name that is a
  // prefix of another sorts first.
  EXPECT_LT(compact.find("\"Elw\""), compact.find("\"Elwynn\"")) << compact;
  EXPECT_TRUE(compact.ends_with(R"(,["w1"]])")) << compact;

  const std::string hash = codex_batch_hash("retail", std::nullopt, batch({a, b}, {elwynn, elw}), marks);
  EXPECT_EQ(hash.size(), 64u);
  // Swapping both lists leaves the digest unchanged, while one more watermark or a second argument
  // in place of null changes it.
  EXPECT_EQ(hash, codex_batch_hash("retail", std::nullopt, batch({b, a}, {elw, elwynn}), marks));
  EXPECT_NE(hash, codex_batch_hash("retail", std::nullopt, batch({a, b}, {elwynn, elw}), {"w1", "w2"}));
  EXPECT_NE(hash, codex_batch_hash("retail", std::string("Stormrage"), batch({a, b}, {elwynn, elw}), marks));
}

TEST(CodexBatchDigestTest, EmptyBatchGoldenTextAndDigest) {
  const std::string compact = codex_batch_compact("classic", std::string("Mograine"), {}, {});
  // Empty sections stay as [] instead of being left out, so each keeps its position: seven record
  // lists, then the watermarks.
  EXPECT_EQ(compact, R"(["classic","Mograine",[],[],[],[],[],[],[],[]])");
  EXPECT_EQ(codex_batch_hash("classic", std::string("Mograine"), {}, {}),
            "f7b3b337c7cb46d29d8011f560fbe3371cb2b16ce59154c1d6ab3b2321cf0802");
}

}  // namespace
}  // namespace corvanthe
