// Archive downloads against a server of our own on loopback: the bytes, the request, and
// the "addon-progress" events sent on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "commands/event_sink.hpp"
#include "http/http_client.hpp"
#include "installer/download.hpp"
#include "loopback_server.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::RequestRecorder;

// Holds the events next to the result, so that a failed download can also be checked for what it
// reported before it failed.
struct DownloadRun {
  Result<std::string> bytes;
  std::vector<Json> events;
};

class DownloadTest : public ::testing::Test {
 protected:
  DownloadRun download(const std::string& url) {
    ProgressContext progress{*sink_, "CurseForge:42"};
    auto bytes = download_addon_archive(url, http_, progress);
    std::vector<Json> events;
    // Reads what the sink has gathered since it was created. A test that downloads more than once
    // therefore puts in a new sink before each further run.
    for (const auto& event : sink_->events()) {
      EXPECT_EQ(event.name, "addon-progress");
      events.push_back(event.payload);
    }
    return {std::move(bytes), std::move(events)};
  }
  // Builds the expected events from percentages alone. The key has to be the one that download()
  // passes in its ProgressContext.
  static std::vector<Json> downloading(std::vector<int> percents) {
    std::vector<Json> out;
    for (int p : percents) out.push_back(Json{{"key", "CurseForge:42"}, {"stage", "downloading"}, {"percent", p}});
    return out;
  }
  // Waits (bounded) until the sink holds `count` events.
  void wait_for_events(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink_->events().size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  HttpClient http_;
  std::unique_ptr<RecordingEventSink> sink_ = std::make_unique<RecordingEventSink>();
  RequestRecorder recorder_;
};

TEST_F(DownloadTest, KnownLengthReportsEveryFivePointsThenEachPieceFrom99) {
  // With 1000 bytes, one percent is 10 bytes and a step of five points is 50 bytes.
  constexpr std::size_t kSize = 1000;
  std::string body;
  for (std::size_t i = 0; i < kSize; ++i) body.push_back(static_cast<char>('a' + i % 26));
  // Bytes go out one by one; at each point where the rule reports, the server waits for the
  // event before the next byte, so the reported sequence does not depend on how the
  // network groups the bytes.
  auto expected_after = [](std::size_t received) {
    std::size_t n = 1;  // the opening 0
    for (std::size_t r = 50; r <= received && r <= 950; r += 50) ++n;
    if (received >= 990) n += received - 989;
    return n;
  };
  LoopbackServer server([&](httplib::Server& s) {
    // Sends the single bytes at once instead of letting the system hold them back to gather larger
    // packets.
    s.set_tcp_nodelay(true);
    s.Get("/a.zip", recorder_.handler([&](const httplib::Request&, httplib::Response& res) {
      // The library calls this again with a growing offset until kSize bytes are written, so one
      // byte per call is enough.
      res.set_content_provider(kSize, "application/zip", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (!sink.write(body.data() + offset, 1)) return false;
        const std::size_t received = offset + 1;
        // Waits only at a byte that raises the count, for example the 50th; the bytes between are
        // sent without a pause.
        if (expected_after(received) > expected_after(received - 1)) wait_for_events(expected_after(received));
        return true;
      });
    }));
  });

  auto run = download(server.url("/a.zip"));
  ASSERT_TRUE(run.bytes) << run.bytes.error();
  EXPECT_EQ(*run.bytes, body);
  std::vector<int> percents = {0};
  for (int p = 5; p <= 95; p += 5) percents.push_back(p);
  // The full 1000 bytes still report 99, not 100.
  for (int i = 0; i < 11; ++i) percents.push_back(99);  // after 990, 991, ..., 1000 bytes
  EXPECT_EQ(run.events, downloading(percents));
  EXPECT_EQ(recorder_.last().header("User-Agent"), "Corvanthe/0.4.0");
}

TEST_F(DownloadTest, UnknownAndZeroLengthsReportOnlyTheStart) {
  // Sent chunked, so no length is announced and no percentage can be worked out, however many
  // pieces arrive.
  const std::string body(300'000, 'z');
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/chunked.zip", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/zip", [&](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        return sink.write(body.data() + offset, std::min<std::size_t>(10'000, body.size() - offset));
      });
    });
    s.Get("/empty.zip", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/zip"); });
  });

  auto chunked = download(server.url("/chunked.zip"));
  ASSERT_TRUE(chunked.bytes) << chunked.bytes.error();
  EXPECT_EQ(chunked.bytes->size(), body.size());
  EXPECT_EQ(chunked.events, downloading({0}));

  // The old sink still holds the opening 0 of the first download, which would otherwise be counted
  // again.
  sink_ = std::make_unique<RecordingEventSink>();
  auto empty = download(server.url("/empty.zip"));
  ASSERT_TRUE(empty.bytes) << empty.bytes.error();
  EXPECT_EQ(*empty.bytes, "");
  EXPECT_EQ(empty.events, downloading({0}));
}

TEST_F(DownloadTest, FailuresNameTheirCause) {
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/missing.zip", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      // The error page has a body of 5000 bytes, yet it must not show up as progress: only the
      // opening 0 is expected.
      res.set_content(std::string(5000, 'x'), "text/html");
    });
    s.Get("/empty-404.zip", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get("/short.zip", [](const httplib::Request&, httplib::Response& res) {
      // Announces 1000 bytes but delivers 500, so the client reports 50 and then has to treat the
      // early end as an interruption rather than a short file.
      res.set_content_provider(1000, "application/zip", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset >= 500) return false;  // the connection drops half way
        return sink.write(std::string(500, 'p').data(), 500);
      });
    });
  });
  // A port that was just free: nothing answers there.
  std::string closed;
  {
    // The server lives only within this block. Its address is kept after it has stopped, which
    // gives a port that refuses connections.
    LoopbackServer gone([](httplib::Server&) {});
    closed = gone.url("/a.zip");
  }

  struct Case {
    std::string url;
    std::string_view message;
    std::vector<int> percents;  // what was reported before the failure
  };
  for (const auto& c : std::vector<Case>{{server.url("/missing.zip"), kDownloadUnavailable, {0}},
                                         {server.url("/empty-404.zip"), kDownloadUnavailable, {0}},
                                         {server.url("/short.zip"), kDownloadInterrupted, {0, 50}},
                                         {closed, kDownloadUnreachable, {0}}}) {
    SCOPED_TRACE(c.url);
    sink_ = std::make_unique<RecordingEventSink>();
    auto run = download(c.url);
    ASSERT_FALSE(run.bytes);
    EXPECT_EQ(run.bytes.error(), c.message);
    EXPECT_EQ(run.events, downloading(c.percents));
  }
}

TEST(DownloadProgressRuleTest, LimitsOfTheRule) {
  // An announced size of zero must give no value, as there is nothing to divide by.
  DownloadProgressRule zero(0);
  EXPECT_EQ(zero.after(0), std::nullopt);
  DownloadProgressRule unknown(std::nullopt);
  EXPECT_EQ(unknown.after(1'000'000), std::nullopt);
  // A body longer than announced never reports 100: that belongs to "done".
  DownloadProgressRule small(10);
  // The argument is the total received so far, not the size of a piece: 3 of 10 gives 30, then 4
  // of 10 gives 40.
  EXPECT_EQ(small.after(3), std::optional<std::uint8_t>(30));
  EXPECT_EQ(small.after(4), std::optional<std::uint8_t>(40));
  EXPECT_EQ(small.after(20), std::optional<std::uint8_t>(99));
  // Large sizes do not overflow the ratio.
  DownloadProgressRule large(std::uint64_t{3} << 40);
  // Half of the announced size must give 50; neither number fits in 32 bits.
  EXPECT_EQ(large.after(std::uint64_t{3} << 39), std::optional<std::uint8_t>(50));
}

}  // namespace
}  // namespace corvanthe
