// The key order of CurseForge requests against a fake key service and a fake API on
// loopback: service key first, one renewal after a refusal, then the user's own key.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "curseforge_fake.hpp"
#include "loopback_server.hpp"
#include "providers/curseforge/keys.hpp"

namespace corvanthe::curseforge {
namespace {

using testing::LoopbackServer;
using testing::RequestRecorder;
using namespace std::chrono_literals;

// The key service hands out the queued tokens in turn (the last one again when the queue
// runs dry); the API answers each key with the status the test gives it, 200 by default.
class KeyedFake {
 public:
  KeyedFake()
      : keys_([this](httplib::Server& s) {
          s.Get("/api", key_log_.handler([this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.status = key_status_;
            std::string token = tokens_.empty() ? "" : tokens_.front();
            if (tokens_.size() > 1) tokens_.pop_front();
            res.set_content(key_body_.empty() ? "{\"token\": \"" + token + "\"}" : key_body_, "application/json");
          }));
        }),
        api_([this](httplib::Server& s) {
          s.Get("/v1/thing", api_log_.handler([this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            auto key = req.get_header_value("x-api-key");
            auto found = statuses_.find(key);
            res.status = found == statuses_.end() ? 200 : found->second;
            res.set_content("{\"data\": \"answer for " + key + "\"}", "application/json");
          }));
        }) {}

  void tokens(std::deque<std::string> list) {
    std::lock_guard lock(mutex_);
    tokens_ = std::move(list);
  }
  void key_reply(int status, std::string body = "") {
    std::lock_guard lock(mutex_);
    key_status_ = status;
    key_body_ = std::move(body);
  }
  void refuse(const std::string& key, int status) {
    std::lock_guard lock(mutex_);
    statuses_[key] = status;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    tokens_ = {"svc1"};
    key_status_ = 200;
    key_body_.clear();
    statuses_.clear();
    key_base_ = key_log_.count();
    api_base_ = api_log_.count();
  }

  CurseForgeEndpoints endpoints() const { return {api_.url("/v1"), keys_.url("/api"), "https://www.curseforge.com"}; }
  std::vector<std::string> keys_sent() const {
    std::vector<std::string> out;
    auto seen = api_log_.seen();
    for (std::size_t i = api_base_; i < seen.size(); ++i) out.push_back(seen[i].header("x-api-key"));
    return out;
  }
  std::size_t key_fetches() const { return key_log_.count() - key_base_; }
  const RequestRecorder& api_log() const { return api_log_; }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> tokens_{"svc1"};
  int key_status_ = 200;
  std::string key_body_;
  std::map<std::string, int> statuses_;
  std::size_t key_base_ = 0;
  std::size_t api_base_ = 0;
  RequestRecorder key_log_;
  RequestRecorder api_log_;
  LoopbackServer keys_;
  LoopbackServer api_;
};


class CurseForgeKeysTest : public ::testing::Test {
 protected:
  CurseForgeClient client(std::optional<std::string> user_key, bool with_cache = true) {
    CurseForgeClient c;
    c.user_key = std::move(user_key);
    c.http = http_;
    if (with_cache) c.keys = cache_;
    c.clock = &clock_;
    c.endpoints = fake_.endpoints();
    return c;
  }
  Result<Response> send(const CurseForgeClient& c) {
    return send_with_curseforge_key(c, [&](const std::string& key) {
      auto request = Request::get(c.endpoints.api + "/thing");
      attach_api_key(request, c, key);
      return request;
    });
  }

  KeyedFake fake_;
  std::shared_ptr<HttpClient> http_ = std::make_shared<HttpClient>();
  std::shared_ptr<CurseForgeKeyCache> cache_ = std::make_shared<CurseForgeKeyCache>(http_);
  ManualClock clock_;
};

TEST_F(CurseForgeKeysTest, KeyOrderAfterRefusals) {
  struct Case {
    const char* what;
    std::deque<std::string> tokens;
    std::map<std::string, int> refusals;
    std::optional<std::string> user_key;
    std::vector<std::string> expected_keys;
    long expected_status;
    std::size_t expected_fetches;
  };
  const std::vector<Case> cases = {
      {"service key accepted", {"svc1"}, {}, "mine", {"svc1"}, 200, 1},
      {"401 renews once", {"svc1", "svc2"}, {{"svc1", 401}}, std::nullopt, {"svc1", "svc2"}, 200, 2},
      {"403 renews once", {"svc1", "svc2"}, {{"svc1", 403}}, "mine", {"svc1", "svc2"}, 200, 2},
      {"same key again falls back to the user's", {"svc1"}, {{"svc1", 403}}, "mine", {"svc1", "mine"}, 200, 2},
      {"same key again without a user key", {"svc1"}, {{"svc1", 403}}, std::nullopt, {"svc1"}, 403, 2},
      {"renewed key refused too", {"svc1", "svc2"}, {{"svc1", 401}, {"svc2", 403}}, "mine",
       {"svc1", "svc2", "mine"}, 200, 2},
      {"every key refused", {"svc1", "svc2"}, {{"svc1", 401}, {"svc2", 401}, {"mine", 403}}, "mine",
       {"svc1", "svc2", "mine"}, 403, 2},
      {"renewed key refused without a user key", {"svc1", "svc2"}, {{"svc1", 401}, {"svc2", 403}}, std::nullopt,
       {"svc1", "svc2"}, 403, 2},
      {"other statuses are the outcome", {"svc1"}, {{"svc1", 500}}, "mine", {"svc1"}, 500, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.reset();
    fake_.tokens(c.tokens);
    for (const auto& [key, status] : c.refusals) fake_.refuse(key, status);
    auto cf = client(c.user_key);
    cf.keys = std::make_shared<CurseForgeKeyCache>(http_);
    auto outcome = send(cf);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->status, c.expected_status);
    EXPECT_EQ(fake_.keys_sent(), c.expected_keys);
    EXPECT_EQ(fake_.key_fetches(), c.expected_fetches);
  }
}

TEST_F(CurseForgeKeysTest, TheServerSeesTheKeyAndTheUserAgent) {
  auto outcome = send(client("mine"));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->body, R"({"data": "answer for svc1"})");
  auto seen = fake_.api_log().last();
  EXPECT_EQ(seen.header("x-api-key"), "svc1");
  EXPECT_EQ(seen.header("User-Agent"), "Corvanthe/0.1.0");
}

TEST_F(CurseForgeKeysTest, KeyServiceFailures) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"server error", 500, "{}", std::string(kKeyServiceUnreachable)},
      {"client error", 404, "{}", std::string(kKeyServiceUnreachable)},
      {"not JSON", 200, "<html>", std::string(kKeyServiceInvalid)},
      {"trailing text", 200, R"({"token": "k"} x)", std::string(kKeyServiceInvalid)},
      {"no token", 200, "{}", std::string(kKeyServiceEmpty)},
      {"null token", 200, R"({"token": null})", std::string(kKeyServiceEmpty)},
      {"blank token", 200, R"({"token": "   "})", std::string(kKeyServiceEmpty)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.key_reply(c.status, c.body);
    auto outcome = send(client(std::nullopt));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.message);
  }
  EXPECT_TRUE(fake_.keys_sent().empty());

  fake_.key_reply(200, R"({"token": "  padded  "})");
  auto key = fetch_curseforge_service_key(*http_, fake_.endpoints().key_service);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, "padded");
}

TEST_F(CurseForgeKeysTest, UnreachableKeyServiceUsesTheUserKeyOrFails) {
  testing::ClosedPort closed;
  auto with_user = client("mine");
  with_user.endpoints.key_service = closed.url("/api");
  auto outcome = send(with_user);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(fake_.keys_sent(), std::vector<std::string>{"mine"});

  auto without = client(std::nullopt);
  without.endpoints.key_service = closed.url("/api");
  auto failed = send(without);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kKeyServiceUnreachable);

  auto no_keys = send(client(std::nullopt, /*with_cache=*/false));
  ASSERT_FALSE(no_keys);
  EXPECT_EQ(no_keys.error(), kNoApiKey);
}

TEST_F(CurseForgeKeysTest, ATransportFailureEndsAtOnce) {
  // The first request waits at the server until the test lets it go, long after the
  // request's own time limit has ended it on this side.
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool released = false;
  RequestRecorder seen;
  LoopbackServer api([&](httplib::Server& s) {
    s.Get("/v1/thing", seen.handler([&](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(gate_mutex);
      gate.wait_for(lock, 30s, [&] { return released; });
      res.set_content(R"({"data": "late"})", "application/json");
    }));
  });
  auto cf = client("mine");
  cf.endpoints.api = api.url("/v1");
  auto outcome = send_with_curseforge_key(cf, [&](const std::string& key) {
    auto request = Request::get(cf.endpoints.api + "/thing");
    request.timeout = 200ms;
    attach_api_key(request, cf, key);
    return request;
  });
  {
    std::lock_guard lock(gate_mutex);
    released = true;
  }
  gate.notify_all();
  EXPECT_FALSE(outcome);
  ASSERT_EQ(seen.count(), 1u);
  EXPECT_EQ(seen.last().header("x-api-key"), "svc1");
}

TEST_F(CurseForgeKeysTest, TheCachedKeyLivesFewerThan43200Seconds) {
  fake_.tokens({"svc1", "svc2", "svc3"});
  const auto url = fake_.endpoints().key_service;
  EXPECT_EQ(curseforge_service_key(*cache_, clock_, url).value_or(""), "svc1");
  clock_.advance(43199s);
  EXPECT_EQ(curseforge_service_key(*cache_, clock_, url).value_or(""), "svc1");
  EXPECT_EQ(fake_.key_fetches(), 1u);
  clock_.advance(1s);
  EXPECT_EQ(curseforge_service_key(*cache_, clock_, url).value_or(""), "svc2");
  EXPECT_EQ(fake_.key_fetches(), 2u);

  // A failed lookup keeps the stale entry; a failed renewal empties the cache.
  clock_.advance(43200s);
  fake_.key_reply(503);
  EXPECT_FALSE(curseforge_service_key(*cache_, clock_, url));
  EXPECT_TRUE(cache_->key.lock()->has_value());
  EXPECT_FALSE(refresh_curseforge_service_key(*cache_, clock_, url, "svc2"));
  EXPECT_FALSE(cache_->key.lock()->has_value());
}

TEST_F(CurseForgeKeysTest, ARenewalThatFindsAnotherFreshKeyReturnsItWithoutFetching) {
  fake_.tokens({"svc1", "svc2"});
  const auto url = fake_.endpoints().key_service;
  ASSERT_TRUE(curseforge_service_key(*cache_, clock_, url));
  EXPECT_EQ(refresh_curseforge_service_key(*cache_, clock_, url, "old").value_or(""), "svc1");
  EXPECT_EQ(fake_.key_fetches(), 1u);
  EXPECT_EQ(refresh_curseforge_service_key(*cache_, clock_, url, "svc1").value_or(""), "svc2");
  EXPECT_EQ(fake_.key_fetches(), 2u);
}

TEST_F(CurseForgeKeysTest, ParallelRequestsShareOneKeyFetch) {
  auto cf = client(std::nullopt);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      if (auto outcome = send(cf); outcome && outcome->status == 200) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 3);
  EXPECT_EQ(fake_.key_fetches(), 1u);
  EXPECT_EQ(fake_.keys_sent(), (std::vector<std::string>{"svc1", "svc1", "svc1"}));
}

}  // namespace
}  // namespace corvanthe::curseforge
