// Cached items, names, candles, digests, the upload state and the scan assembly.
#include <gtest/gtest.h>

#include <fstream>

#include "common/files.hpp"
#include "market/market_items.hpp"
#include "market/market_scan.hpp"
#include "records/record.hpp"
#include "test_env.hpp"

using namespace corvanthe;
using namespace corvanthe::market;
namespace fs = std::filesystem;

namespace {

// Prices fall on consecutive days from first_day: {10, 20, 60} becomes days 1, 2 and 3. A current
// of 0 makes the built item take its last price instead.
MarketItemSeries series(std::uint64_t current, std::vector<std::uint64_t> prices, std::uint32_t first_day = 1) {
  MarketItemSeries s;
  s.current = current;
  for (std::size_t i = 0; i < prices.size(); ++i) s.points.emplace_back(first_day + i, prices[i]);
  return s;
}

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // Binary mode keeps line ends as given, so lengths and digests are the same on each platform.
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // caller reads them or sets the file's time.
  std::ofstream(path, std::ios::binary) << text;
}

CachedMarketItem item(std::uint32_t id, std::uint64_t c, std::optional<std::uint32_t> q,
                      std::vector<MarketDayRange> hl = {}) {
  CachedMarketItem i;
  i.id = id;
  i.c = c;
  i.q = q;
  i.hl = std::move(hl);
  return i;
}

}  // namespace

TEST(MarketSignals, MeansDeviationAndSignal) {
  std::vector<std::uint64_t> many;
  // Days 1 to 45 carry prices 100 to 144. Only the newest 30 points stay, which are days 16 to 45
  // with prices 115 to 144, and the minimum, maximum and a30 come from those.
  for (int i = 0; i < 45; ++i) many.push_back(100 + i);
  auto long_item = build_cached_market_item(1, series(0, many));
  EXPECT_EQ(long_item.h.size(), 30u);
  EXPECT_EQ(long_item.h.front().day, 16u);
  EXPECT_EQ(long_item.c, 144u);
  EXPECT_EQ(long_item.a7, (138u + 139 + 140 + 141 + 142 + 143 + 144) / 7);
  // The mean is 129.5 and integer division makes it 129, so prices are averaged with the fraction
  // dropped.
  EXPECT_EQ(long_item.a30, (115u + 144) * 30 / 2 / 30);
  EXPECT_EQ(long_item.mn, 115u);
  EXPECT_EQ(long_item.mx, 144u);

  struct Case {
    std::uint64_t current;
    std::vector<std::uint64_t> prices;
    double pct;
    std::string sig;
  };
  // Against a mean of 100, 90 is already a buy and 115 already a sell, so both limits belong to
  // the signal. The signal is chosen from the unrounded change, while pct is kept to one decimal.
  // In the last row the current price becomes 60 against a mean of 30, which is +100%.
  for (const Case& t : std::vector<Case>{{90, {100}, -10.0, "buy"},
                                         {115, {100}, 15.0, "sell"},
                                         {114, {100}, 14.0, "fair"},
                                         {9004, {10000}, -10.0, "fair"},  // -9.96 rounds to -10.0, still fair
                                         {0, {}, 0, "fair"},
                                         {50, {}, 0, "fair"},
                                         {0, {10, 20, 60}, 100.0, "sell"}}) {
    auto got = build_cached_market_item(7, series(t.current, t.prices));
    EXPECT_DOUBLE_EQ(got.pct, t.pct) << t.current;
    EXPECT_EQ(got.sig, t.sig) << t.current;
    // Without any history the mean falls back to the current price, so there is no division by
    // zero and the change stays 0.
    if (t.prices.empty()) EXPECT_EQ(got.a7, t.current);
  }
  // Both means divide by the points present, not by 7 or 30: 90 / 3 = 30.
  auto three = build_cached_market_item(2, series(0, {10, 20, 60}));
  EXPECT_EQ(three.a7, 30u);
  EXPECT_EQ(three.a30, 30u);
  MarketItemSeries bands;
  // The bands go in newest first, so the builder has to sort them before it cuts. The newest 90 of
  // days 1 to 100 begin at day 11.
  for (std::uint32_t d = 100; d > 0; --d) bands.hl.push_back({d, d, d * 2});
  bands.current = 5;
  EXPECT_EQ(build_cached_market_item(3, bands).hl.front().day, 11u);
  EXPECT_EQ(build_cached_market_item(3, bands).hl.size(), 90u);

  // The record's wire form: h and hl as arrays, q left out when unknown.
  auto cached = build_cached_market_item(4, series(0, {5}));
  cached.hl = {{1, 2, 3}};
  // The text is compared exactly, so field order, the 0.0 and the missing q are all part of the
  // expectation.
  EXPECT_EQ(json::to_compact(cached),
            R"({"id":4,"c":5,"a7":5,"a30":5,"mn":5,"mx":5,"pct":0.0,"sig":"fair","h":[[1,5]],"hl":[[1,2,3]]})");
  // Reading is more lenient than writing: h, hl and q may be absent and pct may be a whole number.
  auto back = json::from_text<CachedMarketItem>(R"({"id":4,"c":5,"a7":5,"a30":5,"mn":5,"mx":5,"pct":0,"sig":"fair"})");
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->q);
  EXPECT_TRUE(back->h.empty());
}

TEST(MarketNames, DisplayNamesLinksDaysAndMerge) {
  // The catalogue wins over a cached name and brings its own category. Ids outside it get "AH",
  // with the cached name if there is one and otherwise a name made from the id.
  EXPECT_EQ(market_item_display_name(12360, {{12360, "Other"}}), (std::pair<std::string, std::string>{"Arcanite Bar", "Cooldowns & Mats"}));
  EXPECT_EQ(market_item_display_name(99, {{99, "Cached"}}), (std::pair<std::string, std::string>{"Cached", "AH"}));
  EXPECT_EQ(market_item_display_name(98, {}), (std::pair<std::string, std::string>{"Item #98", "AH"}));
  struct Link {
    std::string text;
    std::optional<std::uint32_t> want;
  };
  // An id is either the whole trimmed text or the digits after "item=", up to the first other
  // character. Zero is refused, and so is 4294967296, one more than 32 bits can hold, instead of
  // wrapping round to 0.
  for (const Link& t : std::vector<Link>{{"12360", 12360},
                                         {" +12360 ", 12360},
                                         {"0", std::nullopt},
                                         {"https://x/?item=19019/foo", 19019},
                                         {"item=abc", std::nullopt},
                                         {"item=", std::nullopt},
                                         {"4294967296", std::nullopt},
                                         {"item=4294967296", std::nullopt}}) {
    EXPECT_EQ(parse_item_link_id(t.text), t.want) << t.text;
  }
  EXPECT_EQ(format_market_day(0), "1970-01-01");
  // Seconds before 1970 must round down to the day before; division that truncates toward zero
  // would give 1970-01-01.
  EXPECT_EQ(format_market_day(-1), "1969-12-31");
  EXPECT_EQ(format_market_day(1577836800), "2020-01-01");
  EXPECT_EQ(format_market_day(951782400), "2000-02-29");

  CachedMarketItem local = item(5, 100, 3);
  local.h = {{1, 100}};
  CachedMarketItem remote = item(5, 80, 9);
  remote.h = {{1, 80}, {2, 70}};
  // The local item wins when it is newer and also on a tie, so both pairs of times expect its
  // price and quantity.
  for (auto [local_time, community_time] : {std::pair{20, 10}, std::pair{10, 10}}) {
    auto merged = merge_market_item_lists({remote}, community_time, {local}, local_time);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].c, 100u);
    EXPECT_EQ(merged[0].q, 3u);
  }
  auto older = merge_market_item_lists({remote}, 20, {local}, 10);
  EXPECT_EQ(older[0].c, 80u);
}

TEST(MarketNames, NameCacheFile) {
  const fs::path dir = corvanthe::testing::make_temp_dir("cv-names");
  ItemNameMemo memo;
  EXPECT_TRUE(load_item_name_cache(memo, dir).empty());
  // A blank name is dropped, and with nothing left to store no file is created.
  save_item_name_cache(memo, dir, {{1, "  "}});
  EXPECT_FALSE(fs::exists(dir / kItemNamesFile));
  save_item_name_cache(memo, dir, {{12360, "Arcanite Bar"}});
  auto text = files::read_file(dir / kItemNamesFile);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"12360":"Arcanite Bar"})");
  const auto before = fs::last_write_time(dir / kItemNamesFile);
  // Backdating the file makes a rewrite visible: saving the same names again has to leave this
  // time alone. Without the hour's gap, a rewrite within the clock's resolution could pass
  // unnoticed.
  fs::last_write_time(dir / kItemNamesFile, before - std::chrono::hours(1));
  save_item_name_cache(memo, dir, {{12360, "Arcanite Bar"}});
  EXPECT_EQ(fs::last_write_time(dir / kItemNamesFile), before - std::chrono::hours(1));
  // This memo has seen no load or save, so the name can only come from the file.
  ItemNameMemo fresh;
  EXPECT_EQ(load_item_name_cache(fresh, dir).at(12360), "Arcanite Bar");
  fs::remove_all(dir);
}

TEST(MarketCandles, ItemsFromServerCandles) {
  // Days are counted from 2020-01-01 as day 0, and earlier dates have no number. A month of 13 is
  // not refused but rolls over into January of the next year.
  EXPECT_EQ(parse_market_day_date("2020-01-01"), 0u);
  EXPECT_EQ(parse_market_day_date("2020-01-02"), 1u);
  EXPECT_EQ(parse_market_day_date("2024-13-01"), parse_market_day_date("2025-01-01"));
  EXPECT_FALSE(parse_market_day_date("2024-05"));
  EXPECT_FALSE(parse_market_day_date("2024-+-01"));
  EXPECT_FALSE(parse_market_day_date("2019-12-31"));

  // Zero stands for a missing price. The first candle has no close and is priced at its high, 120.
  // The second closes at 80 with no low and a high of 50, so both ends of its range become 80. The
  // third has no price at all and is skipped, along with its quantity of 9.
  OhlcCandle close_zero{"2020-01-03", 0, 120, 100, 0, 4, 1};
  OhlcCandle low_zero{"2020-01-04", 0, 50, 0, 80, std::nullopt, 1};
  OhlcCandle unusable{"2020-01-05", 0, 0, 0, 0, 9, 1};
  auto built = market_item_from_candles(9, {close_zero, low_zero, unusable});
  ASSERT_TRUE(built);
  EXPECT_EQ(built->h, (std::vector<MarketDayPrice>{{2, 120}, {3, 80}}));
  EXPECT_EQ(built->hl, (std::vector<MarketDayRange>{{2, 100, 120}, {3, 80, 80}}));
  EXPECT_EQ(built->c, 80u);
  // The newest usable candle has no quantity, so the one from the day before is kept.
  EXPECT_EQ(built->q, 4u);
  EXPECT_FALSE(market_item_from_candles(9, {unusable}));

  // With no current price, a candle without prices and one with an unreadable date leave nothing
  // to build from.
  EXPECT_FALSE(market_item_from_wire_candles(3, 0, std::nullopt, {{"2020-01-02", 0, 0, 0}, {"bad", 5, 5, 5}}));
  // The current price sent by the server is kept over the candle's 100, and the absent ends of the
  // range are filled with the candle's price.
  auto wire = market_item_from_wire_candles(3, 500, 2, {{"2020-01-02", 100, 0, 0}});
  ASSERT_TRUE(wire);
  EXPECT_EQ(wire->c, 500u);
  EXPECT_EQ(wire->hl, (std::vector<MarketDayRange>{{1, 100, 100}}));
  // In the JSON array the price comes last, after the date and two other numbers.
  auto reply = json::from_text<ServerMarketItemWire>(R"({"id":3,"c":0,"candles":[["2020-01-02",1,2,3]]})");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->candles.at(0).price, 3u);
}

TEST(MarketDigests, FilesRealmsAndScope) {
  const fs::path dir = corvanthe::testing::make_temp_dir("cv-digest");
  write(dir / "B" / "Auctionator.lua", "xyz");
  write(dir / "a" / "Auc-Stat-Simple.lua", "hello");
  write(dir / "empty" / "Auctionator.lua", "");
  write(dir / "one" / "Auctionator.lua", "Q");
  const MarketScanFile upper{dir / "B" / "Auctionator.lua", 0, 3, 0};
  const MarketScanFile lower{dir / "a" / "Auc-Stat-Simple.lua", 0, 5, 1};
  const MarketScanFile missing{dir / "gone.lua", 0, 5, 2};
  const std::string want = "4870a5e71f3d257eda7ce66775f372476d9bb2591f6488857c173e7df5d0a9f9";
  // The list may come in any order, and a file that can't be found adds nothing, so both calls
  // must give the same digest.
  EXPECT_EQ(hash_market_scan_files({upper, lower}), want);
  EXPECT_EQ(hash_market_scan_files({lower, missing, upper}), want);
  EXPECT_FALSE(hash_market_scan_files({}));
  // An empty file and a missing one leave no bytes to hash, which gives no digest rather than the
  // digest of nothing.
  EXPECT_FALSE(hash_market_scan_files({{dir / "empty" / "Auctionator.lua", 0, 0, 0}, missing}));
  EXPECT_EQ(hash_market_scan_files({{dir / "one" / "Auctionator.lua", 0, 1, 0}}),
            "685a6b93eb07cde9bb9d8c3d644a2b9f48570f7da304d37686df2fb35fd350de");
  fs::remove_all(dir);

  const std::vector<CachedMarketItem> realm = {item(2, 300, std::nullopt, {{5, 10, 20}}), item(1, 7, 0)};
  const std::string realm_want = "e6306372f2b61fd20588c7b4fd756bc613494c0aa543682ecf24b5d7d72ff474";
  EXPECT_EQ(hash_market_realm(realm), realm_want);
  // Items are put in a fixed order before hashing, so a realm scanned in another order doesn't
  // look changed.
  EXPECT_EQ(hash_market_realm({realm[1], realm[0]}), realm_want);
  auto changed_point = realm;
  // The price history is not part of the digest; a new point alone leaves it the same.
  changed_point[0].h = {{9, 1}};
  EXPECT_EQ(hash_market_realm(changed_point), realm_want);
  // A realm without items still has a digest, unlike an empty list of files.
  EXPECT_EQ(hash_market_realm({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  struct Scope {
    Flavor flavor;
    std::string key;
    std::string ruleset;
    std::string realm;
  };
  // For Forever the faction ending is taken off and the rest becomes the ruleset: "RP PvP-Horde"
  // gives "rp-pvp". The realm keeps its faction, always joined by a hyphen. A key that leaves an
  // empty slug falls back to "pvp", and Classic gives "default" whatever the key says.
  for (const Scope& t : std::vector<Scope>{{Flavor::Forever, "Hardcore-Horde", "hardcore", "Hardcore-Horde"},
                                           {Flavor::Forever, "Hardcore Alliance", "hardcore", "Hardcore-Alliance"},
                                           {Flavor::Forever, "PvP", "pvp", "PvP"},
                                           {Flavor::Forever, "Shadow Crag", "shadow-crag", "Shadow Crag"},
                                           {Flavor::Forever, "RP PvP-Horde", "rp-pvp", "RP PvP-Horde"},
                                           {Flavor::Forever, "Roleplay PvP", "roleplay-pvp", "Roleplay PvP"},
                                           {Flavor::Forever, "!!!", "pvp", "!!!"},
                                           {Flavor::Classic, "Hardcore-Horde", "default", "Hardcore-Horde"}}) {
    EXPECT_EQ(market_realm_scope(t.flavor, t.key), (std::pair{t.ruleset, t.realm})) << t.key;
  }
  // The space becomes a hyphen, underscore and hyphen stay, and the "!" and the two bytes of the
  // accented letter are dropped. Slugs are cut at 24 characters.
  EXPECT_EQ(realm_slug("a b!c_d-\xC3\xA9"), "a-bc_d-");
  EXPECT_EQ(realm_slug(std::string(30, 'x')), std::string(24, 'x'));
  EXPECT_EQ(realm_slug("!?."), "");
}

TEST(MarketDigests, UploadStateFile) {
  const fs::path dir = corvanthe::testing::make_temp_dir("cv-state");
  // A missing file, broken JSON and an object without clients each load as an empty state, so the
  // caller has no error to handle.
  EXPECT_TRUE(load_market_upload_state(dir).clients.empty());
  write(dir / kUploadStateFile, "{not json");
  EXPECT_TRUE(load_market_upload_state(dir).clients.empty());
  write(dir / kUploadStateFile, "{}");
  EXPECT_TRUE(load_market_upload_state(dir).clients.empty());
  PersistedMarketUploadState state;
  state.clients["/c"] = ClientUploadRecord{"abc", {{"realm", "d"}}, "http://s", "us", std::nullopt, 5};
  save_market_upload_state(dir, state);
  auto text = files::read_file(dir / kUploadStateFile);
  ASSERT_TRUE(text);
  // An unset optional is left out of the file, not written as null.
  EXPECT_EQ(text->find("uploaderBattletag"), std::string::npos);
  // Six spaces are three levels of two: the clients object, the "/c" record, then its field. The
  // file is therefore written indented.
  EXPECT_NE(text->find("\n      \"fileSha256\": \"abc\""), std::string::npos);
  EXPECT_EQ(load_market_upload_state(dir).clients.at("/c"), state.clients.at("/c"));
  auto bare = json::from_text<ClientUploadRecord>(R"({"fileSha256":"","serverUrl":"u","region":"us","lastUploadedAt":0})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->realm_hashes.empty());
  fs::remove_all(dir);
}

class MarketScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = corvanthe::testing::make_temp_dir("cv-scan");
    // The id doubles as the add-ons path, and the cache file's name is made from it. WTF is not
    // created here, so a test starts without any account folder.
    client_.id = (root_ / "game" / "_retail_" / "Interface" / "AddOns").string();
    client_.path = (root_ / "game" / "_retail_").string();
    client_.addons_path = client_.id;
    data_ = root_ / "data";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path account(std::string_view name) { return root_ / "game" / "_retail_" / "WTF" / "Account" / name; }
  void auctionator(std::string_view account_name, std::string_view realm, std::uint64_t price,
                   fs::file_time_type::duration age) {
    const fs::path path = account(account_name) / "SavedVariables" / "Auctionator.lua";
    // The same price goes in as the current value and as the history point of day 10, so a test
    // can tell by c alone which file was used.
    write(path, "AUCTIONATOR_PRICE_DATABASE = {\n [\"" + std::string(realm) + "\"] = { [\"12360\"] = { m = " +
                    std::to_string(price) + ", h = { [10] = " + std::to_string(price) + " } } },\n}\n");
    // Set after the write, which would otherwise reset it. The age decides which account's file
    // counts as newer.
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
  }
  fs::path root_;
  fs::path data_;
  WowClient client_;
};

TEST_F(MarketScanTest, ReadsMemoisesAndCaches) {
  MarketScanMemo memo;
  EXPECT_EQ(read_market_scan(memo, client_, data_), nullptr);
  EXPECT_TRUE(scanned_market_item_ids(memo, client_, data_).empty());
  // This text is 29 bytes long.
  write(account("TINY") / "SavedVariables" / "Auctionator.lua", "AUCTIONATOR_PRICE_DATABASE={}");
  EXPECT_EQ(read_market_scan(memo, client_, data_), nullptr);  // under 32 bytes

  // "Realm Horde" and "Realm-Horde" are two spellings of one realm, so the files meet under the
  // hyphenated key and the newer price of 200 replaces 100.
  auctionator("A", "Realm Horde", 100, std::chrono::hours(2));
  auctionator("B", "Realm-Horde", 200, std::chrono::hours(1));
  auto scan = read_market_scan(memo, client_, data_);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->realms, std::vector<std::string>{"Realm-Horde"});
  EXPECT_EQ(scan->by_realm.at("Realm-Horde").at(0).c, 200u);  // the newer file is read last
  EXPECT_EQ(scan->source_sha256.size(), 64u);
  EXPECT_EQ(scanned_market_item_ids(memo, client_, data_), (std::set<std::uint32_t>{12360}));
  // Compares pointers, not contents: a second read with unchanged files has to return the same
  // object.
  EXPECT_EQ(read_market_scan(memo, client_, data_), scan);  // the memo's own copy

  const fs::path cache = data_ / market_cache_file_name(client_.id);
  ASSERT_TRUE(fs::exists(cache));
  auto reread = json::from_text<MarketCacheFile>(*files::read_file(cache));
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *scan);

  // A fresh memo is answered by the cache file; a digest that differs rebuilds.
  MarketScanMemo fresh;
  auto from_cache = read_market_scan(fresh, client_, data_);
  EXPECT_EQ(*from_cache, *scan);
  // The caller's digest is compared with the one in the cache file. As they differ the scan is
  // built again, and the given text is recorded as its digest without being recomputed.
  auto rebuilt = read_market_scan(fresh, client_, data_, std::string_view("0000"));
  EXPECT_NE(rebuilt, from_cache);
  EXPECT_EQ(rebuilt->source_sha256, "0000");

  // A cache file with an empty digest is never accepted when a digest is given.
  auto blank = *scan;
  blank.source_sha256.clear();
  // The altered price marks the source of an answer: 1 means the cache file, 200 a new reading of
  // the saved variables. Without a digest the blank one is accepted; with one it is not.
  blank.by_realm.at("Realm-Horde").at(0).c = 1;
  ASSERT_TRUE(files::write_atomic(cache, json::to_compact(blank)));
  MarketScanMemo third;
  EXPECT_EQ(read_market_scan(third, client_, data_)->by_realm.at("Realm-Horde").at(0).c, 1u);
  MarketScanMemo fourth;
  EXPECT_EQ(read_market_scan(fourth, client_, data_, scan->source_sha256)->by_realm.at("Realm-Horde").at(0).c, 200u);

  // Touching a file misses memo and cache.
  auctionator("B", "Realm-Horde", 300, std::chrono::minutes(1));
  EXPECT_EQ(read_market_scan(memo, client_, data_)->by_realm.at("Realm-Horde").at(0).c, 300u);
}

TEST_F(MarketScanTest, OrdersRealmsAndListsRealmFolders) {
  // Realms with more items come first. Alpha reaches two through the statistics file below and
  // stands with Zeta, ahead of the single-item realms. Gamma precedes Beta, against the alphabet,
  // because its last point is on day 9 and Beta's on day 5. Empty has no plain item id and is left
  // out.
  write(account("A") / "SavedVariables" / "Auctionator.lua",
        "AUCTIONATOR_PRICE_DATABASE = {\n [\"Zeta\"] = { [\"1\"] = {m=1}, [\"2\"] = {m=2} },\n"
        " [\"Beta\"] = { [\"1\"] = {m=1, h={[5]=1}} },\n [\"Alpha\"] = { [\"1\"] = {m=1, h={[9]=1}} },\n"
        " [\"Gamma\"] = { [\"1\"] = {m=1, h={[9]=1}} },\n [\"Empty\"] = { [\"p:1\"] = {m=1} } }\n");
  // This file lies in a character's folder, so the scan has to look below the realm folders as
  // well as in the account's own SavedVariables.
  write(account("A") / "Realm One" / "Char" / "SavedVariables" / "Auc-Stat-StdDev.lua",
        "AucAdvancedStatStdDevData = {\n [\"RealmData\"] = { [\"Alpha\"] = { means = { [\"7\"] = \"0:5\" } } } }\n");
  MarketScanMemo memo;
  auto scan = read_market_scan(memo, client_, data_);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->realms, (std::vector<std::string>{"Alpha", "Zeta", "Gamma", "Beta"}));

  // Differs from "Realm One" only in case. Whether the file system keeps one folder or two, the
  // realm is listed once.
  fs::create_directories(account("A") / "realm one" / "Other");
  // A realm whose only character folder is "Unknown" isn't listed, nor are the account's
  // SavedVariables folder and anything under an account name that starts with a dot. Spaces around
  // a realm's name are trimmed.
  fs::create_directories(account("A") / "Lonely" / "Unknown");
  fs::create_directories(account("A") / "SavedVariables" / "X");
  fs::create_directories(account("B") / " Aerie Peak " / "Char");
  fs::create_directories(account(".hidden") / "Hidden" / "Char");
  EXPECT_EQ(list_wtf_realm_names(client_), (std::vector<std::string>{"Aerie Peak", "Realm One"}));
}

TEST(MarketScanNames, CacheFileNameFoldsCase) {
  // The exact name is fixed because a different hash or folding would leave caches already on disk
  // unfound. Paths that differ only in case share one file.
  EXPECT_EQ(market_cache_file_name("/Games/WoW/_retail_/Interface/AddOns"), "market-cache-8257778da20e4701.json");
  EXPECT_EQ(market_cache_file_name("/games/wow/_RETAIL_/interface/addons"), "market-cache-8257778da20e4701.json");
}
