// Item names from the catalogue, the cache and a fake tooltip service on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "command_fixture.hpp"
#include "loopback_server.hpp"
#include "market/market_catalog.hpp"
#include "market/market_items.hpp"
#include "store/store.hpp"

using namespace corvanthe;
namespace fs = std::filesystem;

namespace {

// Answers {"name": " Item {id} "} after a short wait; 404 for id 404, a non-JSON body for 500000.
struct FakeTooltips {
  // server is the last member, so these counters exist before its handler can touch them and
  // outlive it at teardown. total counts each request that reaches the handler, refused ids
  // included, and most holds the highest in_flight value met.
  std::atomic<int> in_flight{0}, most{0}, total{0};
  std::mutex lock;
  std::vector<int> group_sizes;
  corvanthe::testing::LoopbackServer server{[this](httplib::Server& s) {
    s.Get(R"(/tooltip/item/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int now = ++in_flight;
      int seen = most.load();
      // A failed exchange reloads seen, so the loop retries until this request's count is stored
      // or a higher peak stands. A plain store could let a request that counted 5 overwrite a 6
      // written in between.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {}
      ++total;
      // The wait makes requests overlap. If each one finished before the next arrived, the peak
      // would stay low and the check for eight at a time would prove nothing.
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      --in_flight;
      const std::string id = req.matches[1];
      EXPECT_EQ(req.get_param_value("dataEnv"), "4");
      EXPECT_EQ(req.get_param_value("locale"), "0");
      if (id == "404") {
        res.status = 404;
        return;
      }
      if (id == "500000") return res.set_content("<html>", "text/html");
      if (id == "600000") return res.set_content(R"({"name":"  "})", "application/json");
      // The padding shows where trimming happens: the list command gives back "Item 777", the
      // single-item command " Item 777 " as sent.
      res.set_content(Json{{"name", " Item " + id + " "}}.dump(), "application/json");
    });
  }};
};

class MarketNamesTest : public corvanthe::testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    state().endpoints.item_tooltip = fake_.server.url("");
  }
  FakeTooltips fake_;
};

std::string ascii_upper_for_test(std::string text) {
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TEST_F(MarketNamesTest, UnknownIdsAreLookedUpEightAtATimeAndCached) {
  Json ids = Json::array();
  // One id more than a call takes: 900030 is neither answered nor requested, so both the answer
  // and the request count stop at 30.
  for (int i = 0; i < 31; ++i) ids.push_back(900000 + i);
  auto answer = call("resolve_market_item_names", Json{{"itemIds", ids}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->size(), 30u);
  EXPECT_FALSE(answer->contains("900030"));
  EXPECT_EQ((*answer)["900000"], "Item 900000");
  EXPECT_EQ(fake_.total.load(), 30);
  EXPECT_EQ(fake_.most.load(), 8);
  const auto cache = market::load_item_name_cache(state().market.names, data_dir(state().store));
  EXPECT_EQ(cache.size(), 30u);

  // Cached names cost nothing; a catalogue id beats a cache entry; repeats are asked once.
  const std::uint32_t listed = market_catalog::items()[0].item_id;
  market::save_item_name_cache(state().market.names, data_dir(state().store), {{listed, "Wrong"}});
  answer = call("resolve_market_item_names",
                Json{{"itemIds", Json::array({900001, listed, 777, 777, 777, 404})}});
  ASSERT_TRUE(answer) << answer.error();
  // 30 earlier requests plus one for 777 and one for 404. 900001 comes from the cache and the
  // listed id from the catalogue.
  EXPECT_EQ(fake_.total.load(), 32);
  const auto names = answer->get<std::map<std::string, std::string>>();
  // The failed 404 is simply absent; it doesn't fail the call.
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"900001", "Item 900001"},
                                                       {std::to_string(listed), std::string(market_catalog::items()[0].name)},
                                                       {"777", "Item 777"}}));
}

TEST_F(MarketNamesTest, ResolveMarketItemMessages) {
  const auto row = market_catalog::items()[0];
  struct Case {
    std::string input;
    std::string error;  // empty: success
    Json want;
  };
  const std::vector<Case> cases = {
      {"   ", "Enter an item name, item ID, or Wowhead item URL.", {}},
      {"404", "Item #404 not found (HTTP 404 Not Found)", {}},
      {"500000", "", {}},
      {"600000", "Item #600000 not found in Classic database", {}},
      {"https://www.wowhead.com/classic/item=777/x", "", Json{{"itemId", 777}, {"name", " Item 777 "}, {"category", "Custom"}}},
      {std::to_string(row.item_id), "", Json{{"itemId", row.item_id}, {"name", row.name}, {"category", row.category}}},
      {"  " + ascii_upper_for_test(std::string(row.name)) + " ", "",
       Json{{"itemId", row.item_id}, {"name", row.name}, {"category", row.category}}},
      {" Zzqx Nothing ",
       "\"Zzqx Nothing\" wasn't in the quick catalog \u2014 enter its numeric Item ID or paste a Wowhead link to track "
       "any item.",
       {}},
  };
  for (const auto& c : cases) {
    auto answer = call("resolve_market_item", Json{{"input", c.input}});
    // This row has an empty error text like the successes, so it must be picked out before the
    // general branches.
    if (c.input == "500000") {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "The item database sent an answer that could not be read.");
    } else if (!c.error.empty()) {
      ASSERT_FALSE(answer) << c.input;
      EXPECT_EQ(answer.error(), c.error);
    } else {
      ASSERT_TRUE(answer) << c.input << ": " << answer.error();
      EXPECT_EQ(*answer, c.want) << c.input;
    }
  }
  // Changed last, because the cases above need the fake service. Nothing is expected to listen on
  // port 1, so the request fails without any HTTP status and gets the connection message.
  state().endpoints.item_tooltip = "http://127.0.0.1:1";
  auto unsent = call("resolve_market_item", Json{{"input", "42424"}});
  ASSERT_FALSE(unsent);
  EXPECT_EQ(unsent.error(), "The item database could not be reached. Check your internet connection and try again.");
}
