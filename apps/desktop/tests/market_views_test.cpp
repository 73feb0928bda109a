// The market screen's reads: snapshot rows and cooldown profits, the all-items search, and
// item candles from a fake web service on loopback or built from the local scan.
#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.hpp"
#include "loopback_server.hpp"
#include "market/market_views.hpp"
#include "records/record.hpp"
#include "store/config.hpp"
#include "store/store.hpp"

using namespace corvanthe;
using namespace corvanthe::market;
namespace fs = std::filesystem;

namespace {

CachedMarketItem item(std::uint32_t id, std::uint64_t c, std::optional<std::uint32_t> q = std::nullopt,
                      double pct = 0, std::string sig = "fair") {
  CachedMarketItem out;
  out.id = id;
  out.c = c;
  out.q = q;
  out.pct = pct;
  out.sig = std::move(sig);
  return out;
}

LoadedMarketSnapshot loaded(std::vector<CachedMarketItem> items) {
  LoadedMarketSnapshot out;
  out.realms = {"Alpha"};
  out.active_realm = "Alpha";
  out.source = "local";
  out.total_scanned_items = items.size();
  out.items = std::move(items);
  return out;
}

std::vector<std::uint32_t> ids_of(const std::vector<MarketItemRow>& rows) {
  std::vector<std::uint32_t> ids;
  for (const auto& row : rows) ids.push_back(row.item_id);
  return ids;
}

}  // namespace

TEST(MarketSnapshotRows, StaplesInOrderThenExtrasOnceAndCooldownProfits) {
  // Mooncloth (14342) before Felcloth (14256) in the scan; rows follow the staple table.
  const auto snap = market_snapshot_rows(
      loaded({item(14342, 50000), item(14256, 30000), item(7077, 1000), item(7068, 400), item(900001, 5),
              item(900002, 6)}),
      {{14256, "Mine", std::string("Mine")}, {900001, "  ", std::nullopt}, {900001, "Again", std::nullopt},
       {900002, "Named", std::string("Herbs")}, {900003, "Absent", std::nullopt}},
      {{900001, "Cached Name"}});
  EXPECT_TRUE(snap.has_data);
  ASSERT_EQ(snap.items.size(), 6u);
  EXPECT_EQ(snap.items[4].item_id, 900001u);
  EXPECT_EQ(snap.items[4].name, "Cached Name");
  EXPECT_EQ(snap.items[4].category, "Custom");
  EXPECT_EQ(snap.items[5].name, "Named");
  EXPECT_EQ(snap.items[5].category, "Herbs");
  for (const auto& row : snap.items) {
    if (row.item_id == 14256) EXPECT_EQ(row.name, "Felcloth");  // the staple, not the extra
  }

  ASSERT_EQ(snap.cooldown_profits.size(), 2u);
  const auto& fire = snap.cooldown_profits[0];  // profit 200 sorts before -10000
  EXPECT_EQ(fire.name, "Transmute: Elemental Fire");
  EXPECT_EQ(fire.output_copper, 1200u);
  EXPECT_EQ(fire.profit_copper, 200);
  EXPECT_EQ(fire.reagents_summary, "Heart of Fire");
  const auto& moon = snap.cooldown_profits[1];
  EXPECT_EQ(moon.match_key, "mooncloth");
  EXPECT_EQ(moon.profession, "Tailoring");
  EXPECT_EQ(moon.reagent_copper, 60000u);
  EXPECT_EQ(moon.output_copper, 50000u);
  EXPECT_EQ(moon.profit_copper, -10000);
  EXPECT_EQ(moon.reagents_summary, "2x Felcloth");
  const Json written = json::to_value(snap);
  EXPECT_EQ(written["cooldownProfits"][1]["profitCopper"], -10000);
  EXPECT_FALSE(written.contains("localScanSha256"));
  EXPECT_TRUE(written["lastScannedAt"].is_null());
}

TEST(MarketSnapshotRows, WithoutStaplesOrExtrasThe36MostPostedShowAndNoCooldowns) {
  std::vector<CachedMarketItem> items;
  for (std::uint32_t i = 0; i < 40; ++i) items.push_back(item(800000 + i, 100 + i, i % 2 ? std::optional(i) : std::nullopt));
  items.push_back(item(799999, 7, 39));  // ties with 800039 on quantity; more daily points win
  items.back().h = {{1, 5}, {2, 6}};
  const auto snap = market_snapshot_rows(loaded(items), {}, {});
  ASSERT_EQ(snap.items.size(), 36u);
  EXPECT_EQ(snap.items[0].item_id, 799999u);
  EXPECT_EQ(snap.items[1].item_id, 800039u);
  EXPECT_EQ(snap.items[0].name, "Item #799999");
  EXPECT_EQ(snap.items[0].category, "AH");
  // The twenty without a quantity come last, by price descending.
  EXPECT_EQ(snap.items[21].item_id, 800038u);
  EXPECT_TRUE(snap.cooldown_profits.empty());
}

TEST(MarketSearch, FiltersSortsAndLimits) {
  const auto data = loaded({item(5123, 10, 1, -30, "buy"), item(9, 50, 9, 40, "sell"), item(12300, 20, 3, -30, "buy"),
                            item(7, 90, std::nullopt, 0, "fair")});
  const ItemNames names{{9, "Rune 123 Shard"}, {7, "Plain"}};
  struct Case {
    MarketSearch search;
    std::vector<std::uint32_t> ids;
    std::uint64_t matched;
  } cases[] = {
      {{"", std::nullopt, std::nullopt, std::nullopt}, {12300, 5123, 7, 9}, 4},
      {{"", std::nullopt, std::string("spike"), std::nullopt}, {9, 7, 12300, 5123}, 4},
      {{"", std::nullopt, std::string("price"), std::nullopt}, {7, 9, 12300, 5123}, 4},
      {{"", std::nullopt, std::string("qty"), std::nullopt}, {9, 12300, 5123, 7}, 4},
      {{" 123 ", std::nullopt, std::nullopt, std::nullopt}, {12300, 5123, 9}, 3},
      {{"RUNE", std::nullopt, std::nullopt, std::nullopt}, {9}, 1},
      {{"", std::string("buy"), std::nullopt, std::nullopt}, {12300, 5123}, 2},
      {{"", std::string("dip"), std::nullopt, std::nullopt}, {}, 0},
      {{"", std::nullopt, std::nullopt, 0u}, {12300}, 4},
  };
  for (const auto& c : cases) {
    const auto result = search_market_items(data, c.search, names);
    EXPECT_EQ(ids_of(result.items), c.ids) << c.search.query << " " << c.search.sort_by.value_or("-");
    EXPECT_EQ(result.total_matched, c.matched);
    EXPECT_EQ(result.active_realm, "Alpha");
  }
  std::vector<CachedMarketItem> many;
  for (std::uint32_t i = 1; i <= 300; ++i) many.push_back(item(i, i));
  const auto capped = search_market_items(loaded(many), {"", std::nullopt, std::nullopt, 500u}, {});
  EXPECT_EQ(capped.items.size(), 200u);
  EXPECT_EQ(capped.total_matched, 300u);
}

TEST(MarketLocalCandles, RangesDaysAndTheCurrentPrice) {
  CachedMarketItem ranged = item(1, 130, 4);
  ranged.hl = {{15000, 100, 120}, {15001, 0, 80}, {19723, 90, 200}};
  const auto candles = local_item_candles(ranged, 30, 0);
  ASSERT_EQ(candles.size(), 3u);
  EXPECT_EQ(candles[0].day, "2061-01-25");
  EXPECT_EQ(candles[1].day, "2011-01-27");
  EXPECT_EQ(candles[2].day, "2024-01-01");
  EXPECT_EQ(candles[0].open, 100u);
  EXPECT_EQ(candles[0].close, 110u);
  EXPECT_EQ(candles[1].low, 80u);  // a zero low takes the high
  EXPECT_EQ(candles[1].open, 80u);  // the previous close clamped into the range
  EXPECT_EQ(candles[2].open, 90u);
  EXPECT_EQ(candles[2].close, 130u);  // the current price closes the last day
  EXPECT_EQ(candles[2].qty, 4u);
  EXPECT_EQ(candles[1].samples, 1u);
  EXPECT_EQ(local_item_candles(ranged, 1, 0).size(), 1u);

  CachedMarketItem points = item(2, 0);
  points.h = {{10, 50}, {11, 70}};
  const auto from_points = local_item_candles(points, 30, 0);
  ASSERT_EQ(from_points.size(), 2u);
  EXPECT_EQ(from_points[1].low, 70u);
  EXPECT_EQ(from_points[1].high, 70u);
  EXPECT_EQ(from_points[1].open, 70u);

  const auto current_only = local_item_candles(ranged, 0, 1704067200);
  ASSERT_EQ(current_only.size(), 1u);
  EXPECT_EQ(current_only[0].day, "2024-01-01");
  EXPECT_EQ(current_only[0].open, 130u);
  EXPECT_EQ(current_only[0].qty, 4u);
}

namespace {

struct FakeCandles {
  int status = 200;
  std::string body = R"({"itemId":12360,"candles":[{"day":"2026-12-30","open":1,"high":3,"low":1,"close":2,"samples":4}]})";
  corvanthe::testing::RequestRecorder seen;
  corvanthe::testing::LoopbackServer server{[this](httplib::Server& s) {
    s.Get(R"(/api/v1/item/(\d+)/candles)", seen.handler([this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    }));
  }};
};

class MarketCommandsTest : public corvanthe::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    client_.id = (root() / "game" / "Interface" / "AddOns").string();
    client_.path = (root() / "game").string();
    client_.flavor = Flavor::ClassicEra;
    ASSERT_TRUE(update_config(state().store, [&](AppConfig& config) {
      config.market_server_url = fake_.server.url("");
      config.market_region = " eu west ";
      config.market_selected_realms[client_.id] = "Old Blanchy";
      return Status{};
    }));
    const fs::path scan = root() / "game" / "WTF" / "Account" / "ACC" / "SavedVariables" / "Auctionator.lua";
    fs::create_directories(scan.parent_path());
    std::ofstream(scan) << "AUCTIONATOR_PRICE_DATABASE = {\n [\"Old Blanchy\"] = { [\"12360\"] = { m = 100 },"
                           " [\"14256\"] = { m = 30000 }, [\"14342\"] = { m = 50000 } },\n}\n";
  }
  Json client() { return json::to_value(client_); }
  FakeCandles fake_;
  WowClient client_;
};

}  // namespace

TEST_F(MarketCommandsTest, CandlesComeFromTheServiceElseFromTheLocalScan) {
  auto answer = call("get_item_candles", Json{{"client", client()}, {"itemId", 12360}, {"days", 0}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["source"], "community");
  EXPECT_EQ((*answer)["candles"][0]["samples"], 4);
  const auto request = fake_.seen.seen().back();
  EXPECT_EQ(request.path, "/api/v1/item/12360/candles");
  EXPECT_EQ(request.query, "flavor=classic_era&region=eu%20west&ruleset=default&realm=Old%20Blanchy&days=1");
  EXPECT_EQ(request.header("User-Agent"), "Corvanthe/1.0");

  call("get_item_candles", Json{{"client", client()}, {"itemId", 12360}, {"days", 15000}});
  EXPECT_EQ(fake_.seen.seen().back().param("days"), "365");
  call("get_item_candles", Json{{"client", client()}, {"itemId", 12360}});
  EXPECT_EQ(fake_.seen.seen().back().param("days"), "30");

  fake_.body = R"({"candles":[]})";
  answer = call("get_item_candles", Json{{"client", client()}, {"itemId", 12360}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["source"], "local");
  ASSERT_EQ((*answer)["candles"].size(), 1u);
  EXPECT_EQ((*answer)["candles"][0]["close"], 100);
  fake_.status = 503;
  answer = call("get_item_candles", Json{{"client", client()}, {"itemId", 4242}});
  EXPECT_EQ(*answer, (Json{{"itemId", 4242}, {"source", "community"}, {"candles", Json::array()}}));
}

TEST_F(MarketCommandsTest, SnapshotAndSearchUseTheSelectedRealm) {
  auto answer = call("read_market_snapshot",
                     Json{{"client", client()}, {"extraItems", Json::array({Json{{"itemId", 14256}, {"name", "x"}}})}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["activeRealm"], "Old Blanchy");
  EXPECT_EQ((*answer)["hasData"], true);
  ASSERT_EQ((*answer)["items"].size(), 3u);
  EXPECT_EQ((*answer)["items"][0]["name"], "Arcanite Bar");
  EXPECT_EQ((*answer)["cooldownProfits"][0]["name"], "Mooncloth");
  EXPECT_EQ((*answer)["localScanSha256"].get<std::string>().size(), 64u);

  answer = call("search_all_market_items", Json{{"client", client()}, {"query", " 14256 "}, {"limit", 80}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["totalMatched"], 1);
  EXPECT_EQ((*answer)["items"][0]["itemId"], 14256);
  EXPECT_EQ((*answer)["totalScannedItems"], 3);
}

TEST_F(MarketCommandsTest, ExtraItemsAreReadByTheListItemRules) {
  struct Case {
    const char* label;
    Json item;
    const char* error;  // empty when the call goes through
  } cases[] = {
      {"keys in any order, unknown ones skipped, null category", Json{{"name", ""}, {"zz", 1}, {"category", nullptr}, {"itemId", 14256}}, ""},
      {"no name", Json{{"itemId", 14256}}, "missing field `name`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto answer = call("read_market_snapshot", Json{{"client", client()}, {"extraItems", Json::array({c.item})}});
    if (*c.error == '\0') {
      EXPECT_TRUE(answer) << answer.error();
    } else {
      ASSERT_FALSE(answer);
      EXPECT_NE(answer.error().find("invalid args `extraItems` for command `read_market_snapshot`"), std::string::npos)
          << answer.error();
      EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
    }
  }
}
