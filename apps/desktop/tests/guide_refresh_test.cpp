// "refresh_leveling_guide" against a guide host of our own on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "command_fixture.hpp"
#include "guide/carried_data.hpp"
#include "guide/dataset.hpp"
#include "guide/refresh.hpp"
#include "guide/runtime.hpp"
#include "http/http_client.hpp"
#include "loopback_server.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::read_text;
using testing::write_text;

// The handler reads the status, body and stall flag when a request comes in, so a test changes the
// next answer by setting members between calls. server_ is declared last: members are built in
// order and destroyed in reverse, so the ones its handler uses exist before it starts and outlive
// it.
class GuideRefreshTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    testing::CommandTest::SetUp();
    // Runs after the base SetUp, which comes first so that the state is ready, and before any
    // command, so that the download goes to this server.
    state().endpoints.guide = server_.url();
  }
  void TearDown() override {
    // Lets a handler that is still stalling leave its loop before the rest is taken down.
    release_ = true;
    testing::CommandTest::TearDown();
  }
  std::string host() { return "127.0.0.1:" + std::to_string(server_.port()); }
  fs::path cache() { return data_dir(state().store) / "forever_guide_cache.json"; }

  // Set by the test and read while the server handles a request, hence atomic like the two flags
  // below.
  std::atomic<int> status_{200};
  // The default answer is the carried guide itself, so a test that changes nothing gets a download
  // that is accepted.
  std::string body_ = std::string(carried_forever_guide_text());
  std::string user_agent_, cache_control_;
  std::atomic<bool> stall_{false}, release_{false};
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get("/guide/guide.json", [this](const httplib::Request& req, httplib::Response& res) {
      user_agent_ = req.get_header_value("User-Agent");
      cache_control_ = req.get_header_value("Cache-Control");
      while (stall_ && !release_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      res.status = status_;
      res.set_content(body_, "application/json");
    });
  }};
};

TEST_F(GuideRefreshTest, AnAcceptedGuideBecomesTheDatasetAndTheCache) {
  WowClient client;
  client.addons_path = (root() / "AddOns").string();
  client.id = client.addons_path;
  const fs::path folder = root() / "AddOns" / "CorvantheCompanion_Guide";
  write_text(folder / "CorvantheCompanion_Guide.toc", "## Title: g\n");

  auto answer = call("refresh_leveling_guide", Json{{"client", json::to_value(client)}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(user_agent_, "Corvanthe/0.107.5");
  EXPECT_EQ(cache_control_, "no-cache");
  const LoadedGuideDataset now = guide_read_dataset(state().guide);
  EXPECT_EQ(now.source, "live-cache");
  // The command answers with the same dataset that a later read of the runtime gives.
  EXPECT_EQ(json::to_value(now.dataset), *answer);
  // The dataset in use has the expansion merged in, while the cache checked next holds the base
  // guide without it.
  EXPECT_EQ(now.dataset, merge_guide_expansion(carried_base_dataset()));
  EXPECT_EQ(read_text(cache()), json::to_compact(carried_base_dataset()));
  EXPECT_NE(read_text(folder / "CorvantheGuideData.lua").find("CorvanthePackMarker: builtin-forever-1-60"),
            std::string::npos);
  EXPECT_EQ(guide_active_pack(state().guide).id, "builtin-forever-1-60");

  // Without a client nothing is written into the game.
  fs::remove(folder / "CorvantheGuideData.lua");
  // The file was removed just above, so finding it after this call would mean that the call had
  // written it.
  ASSERT_TRUE(call("refresh_leveling_guide", Json{{"client", nullptr}}));
  EXPECT_FALSE(fs::exists(folder / "CorvantheGuideData.lua"));
}

TEST_F(GuideRefreshTest, RefusedDownloadsChangeNothing) {
  // A complete guide with nothing but its id changed, so the id has to be the reason for refusing
  // it. The text below is the reverse case: the right id, but no steps.
  const std::string other_id = [] {
    auto d = carried_base_dataset();
    d.id = "forever-session-2";
    return json::to_compact(d);
  }();
  const std::string no_steps = R"({"id":"forever-session-1","title":"T","steps":[]})";
  struct Case {
    int status;
    std::string body;
    std::string message;  // a prefix
  };
  // 503 has a standard phrase and 599 has none, so the second shows the fallback wording. The last
  // two bodies parse as valid datasets and are refused for their content.
  const std::vector<Case> cases = {
      {503, "down", host() + "/guide returned HTTP 503 Service Unavailable"},
      {599, "odd", host() + "/guide returned HTTP 599 <unknown status code>"},
      {200, "{not json", "Invalid guide.json schema: "},
      {200, other_id, "Downloaded guide data did not match forever-session-1."},
      {200, no_steps, "Downloaded guide data did not match forever-session-1."},
  };
  // Taken before the loop, so the comparison afterwards covers all the refused downloads together.
  const auto before = guide_read_dataset(state().guide);
  for (const Case& c : cases) {
    status_ = c.status;
    body_ = c.body;
    auto answer = call("refresh_leveling_guide", Json{{"client", nullptr}});
    ASSERT_FALSE(answer) << c.status;
    EXPECT_TRUE(answer.error().starts_with(c.message)) << answer.error();
    // A message that ends in a full stop is complete and must match exactly. The others are
    // checked as beginnings, since parser details can follow.
    if (c.message.back() == '.') {
      EXPECT_EQ(answer.error(), c.message);
    }
  }
  EXPECT_EQ(guide_read_dataset(state().guide).source, before.source);
  EXPECT_EQ(guide_read_dataset(state().guide).dataset, before.dataset);
  EXPECT_FALSE(fs::exists(cache()));
}

TEST_F(GuideRefreshTest, UnreachableStalledAndOversizedHosts) {
  // One byte over the limit. The expected error is about reading the response and not about its
  // schema, so the size stops the download before the text is parsed.
  body_ = std::string(kMaxGuideDownloadBytes + 1, ' ');
  auto big = call("refresh_leveling_guide", Json{{"client", nullptr}});
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().starts_with("Failed reading guide response: ")) << big.error();

  // A host that stops sending is given up after two quiet seconds.
  state().http = std::make_shared<HttpClient>("test", HttpLimits{std::chrono::milliseconds(2000),
                                                                  StallLimit{1, std::chrono::seconds(2)}});
  // The handler waits before it sets a status or body, so no part of an answer has arrived when
  // the client gives up. That is why the message says the host could not be reached.
  stall_ = true;
  auto stalled = call("refresh_leveling_guide", Json{{"client", nullptr}});
  ASSERT_FALSE(stalled);
  EXPECT_TRUE(stalled.error().starts_with("Failed to reach " + host() + "/guide: ")) << stalled.error();
  // Frees the waiting handler before the next case.
  release_ = true;

  // A server is started and dropped at once, which leaves a port number with nothing listening on
  // it.
  int closed_port = 0;
  { LoopbackServer gone([](httplib::Server&) {}); closed_port = gone.port(); }
  state().endpoints.guide = "http://127.0.0.1:" + std::to_string(closed_port);
  auto refused = call("refresh_leveling_guide", Json{{"client", nullptr}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Failed to reach 127.0.0.1:" + std::to_string(closed_port) + "/guide: "))
      << refused.error();
  // Checked once after the three failures, none of which may leave a cache file behind.
  EXPECT_FALSE(fs::exists(cache()));
}

TEST(GuideRefreshWords, HostNamesAndPhrases) {
  EXPECT_EQ(guide_host_name("https://guides.corvanthe.app"), "guides.corvanthe.app");
  // The scheme and the closing slash go, but the port stays, which is how the error messages in
  // the tests above name the host.
  EXPECT_EQ(guide_host_name("http://127.0.0.1:8080/"), "127.0.0.1:8080");
  EXPECT_EQ(standard_status_phrase(404), "Not Found");
  EXPECT_EQ(standard_status_phrase(299), "<unknown status code>");
}

}  // namespace
}  // namespace corvanthe
