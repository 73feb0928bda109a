// The HTTP client's bounds: servers that accept and go quiet, that trickle, that flood;
// what goes on the wire for paths and bodiless requests; redirects of downloads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "http/http_client.hpp"
#include "loopback_server.hpp"

using namespace corvanthe;
using namespace std::chrono_literals;
using corvanthe::testing::HandlerGate;
using corvanthe::testing::LoopbackServer;
using corvanthe::testing::RequestRecorder;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Bounds short enough to reach inside a test: the stall rule asks for 1 byte per second over a 2 s
// window. The stall test fits its server timings around that window, so a longer one here would
// let its /slow download, about 3 s in all, end before the rule could ever apply to it.
HttpLimits short_limits() {
  HttpLimits limits;
  limits.connect_timeout = 2s;
  limits.stall_limit = StallLimit{1, 2s};
  return limits;
}

}  // namespace

TEST(HttpLimits, StalledServersFailWithinTheStallLimitAndAMovingDownloadGoesOn) {
  HandlerGate gate;
  LoopbackServer server([&](httplib::Server& s) {
    // Accepts and never answers.
    s.Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
      gate.wait_for(60s);
      res.set_content("late", "text/plain");
    });
    // One byte, then one more only after far longer than the stall window.
    s.Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
        sink.write("x", 1);
        // Once the gate opens, returning false makes httplib abandon the chunked reply, so the
        // handler ends without waiting out its 60 s. Either way the second chunk comes far too
        // late for a 2 s window.
        if (gate.wait_for(60s)) return false;
        sink.done();
        return true;
      });
    });
    // Slow but moving: a few bytes every tenth of a second, for longer than the window.
    s.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
      // The content provider runs after this handler has returned, so the counter is shared and
      // captured by value; a local captured by reference would be gone by then. Thirty calls of 4
      // bytes give the 120 bytes expected below, and thirty sleeps of 100 ms stretch the download
      // to at least 3 s, past the 2 s window.
      auto sent = std::make_shared<int>(0);
      res.set_chunked_content_provider("application/octet-stream", [&, sent](size_t, httplib::DataSink& sink) {
        if (*sent == 30) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(100ms);
        sink.write("abcd", 4);
        ++*sent;
        return true;
      });
    });
  });
  // Declared after the server, so it is destroyed before the server and before the gate it refers
  // to.
  HandlerGate::Opener opener{gate};
  HttpClient client("Corvanthe-Test", short_limits());
  auto slow = client.get(server.url("/slow"));
  ASSERT_TRUE(slow) << slow.error();
  EXPECT_EQ(slow->body.size(), 120u);
  for (const char* path : {"/silent", "/trickle"}) {
    SCOPED_TRACE(path);
    const auto started = std::chrono::steady_clock::now();
    auto response = client.get(server.url(path));
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error(), HasSubstr("too slow"));
    // Leaves slack above the 2 s window, yet stays far below the 60 s the handlers may wait, so
    // passing means that the client gave up and not that the server let go.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  }
  // The same client carries on with a good download after the stalls.
  const auto started = std::chrono::steady_clock::now();
  auto again = client.get(server.url("/slow"));
  ASSERT_TRUE(again) << again.error() << " after "
                     << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
                     << " ms";
  EXPECT_EQ(again->body.size(), 120u);
}

TEST(HttpLimits, TheDefaultsAreTheProgramsBounds) {
  const HttpClient client;
  EXPECT_EQ(client.limits().connect_timeout, 15s);
  EXPECT_EQ(client.limits().stall_limit.bytes_per_second, 1u);
  EXPECT_EQ(client.limits().stall_limit.window, 30s);
  // The size cap belongs to each request and not to HttpLimits, which is why it is checked on a
  // fresh Request.
  EXPECT_EQ(Request::get("http://127.0.0.1/").max_body_bytes, kMaxJsonReplyBytes);
  EXPECT_EQ(kMaxJsonReplyBytes, 16u << 20);
}

TEST(HttpLimits, AReplyLargerThanItsCapIsRefusedWithoutBeingKept) {
  // One byte over the cap, 16,777,217 bytes, is the smallest reply that must be refused. The
  // handler holds the string by reference, so it is declared before the server and outlives it.
  const std::string big((kMaxJsonReplyBytes) + 1, 'a');
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/big", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "application/json"); });
  });
  HttpClient client;
  auto response = client.get(server.url("/big"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "The reply from 127.0.0.1 is larger than 16 MiB; it was not read.");

  auto request = Request::get(server.url("/big"));
  // Zero means no cap. The same body now arrives whole, which ties the refusal above to the cap
  // alone.
  request.max_body_bytes = 0;  // uncapped on request
  auto whole = client.send(request);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->body.size(), big.size());
}

TEST(HttpLimits, PathsGoOutAsWrittenAndBodilessRequestsNameNoContentType) {
  RequestRecorder recorder;
  LoopbackServer server([&](httplib::Server& s) {
    // Answering before routing lets one handler take every method and path, with no route that
    // would have to match the dotted path.
    s.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
      recorder.handler()(req, res);
      return httplib::Server::HandlerResponse::Handled;
    });
  });
  HttpClient client;
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
    Request request;
    request.method = method;
    // A client that tidied the path would send /api/auth/logout, since the three ".." remove
    // comments, db and v1. The recorder must see the dots instead.
    request.url = server.url("/api/v1/db/comments/../../../auth/./logout");
    ASSERT_TRUE(client.send(request));
  }
  ASSERT_TRUE(client.send(Request::post(server.url("/api/v1/x"), "{}", "application/json")));
  const auto seen = recorder.seen();
  ASSERT_EQ(seen.size(), 5u);
  // The sends run one after another, so entries 0 to 3 are the bodiless requests and entry 4 is
  // the POST with a body, which shows that a content type does go out when one is given.
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(seen[i].method);
    EXPECT_EQ(seen[i].path, "/api/v1/db/comments/../../../auth/./logout");
    EXPECT_EQ(seen[i].header("Content-Type"), "<absent>");
  }
  EXPECT_EQ(seen[4].header("Content-Type"), "application/json");
}

TEST(HttpUrl, DotSegmentsAreEncodedAsPathSegments) {
  // Only a segment that is exactly "." or ".." has its dots encoded. In "a/../b" the slashes
  // become %2F, so the whole is one segment and its dots can stay.
  EXPECT_EQ(url_path_segment("."), "%2E");
  EXPECT_EQ(url_path_segment(".."), "%2E%2E");
  EXPECT_EQ(url_path_segment("..."), "...");
  EXPECT_EQ(url_path_segment("a/../b"), "a%2F..%2Fb");
  EXPECT_EQ(url_path_segment(".hidden"), ".hidden");
}

TEST(HttpLimits, DownloadRedirectsStayOnSecureOrLoopbackAddresses) {
  RequestRecorder target;
  LoopbackServer other([&](httplib::Server& s) { s.Get("/file", target.handler("zip")); });
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/to-loopback", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other.url("/file")); });
    // A name that never resolves: the refusal comes before any lookup or request.
    s.Get("/to-plain", [&](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://download.example.invalid/file");
    });
  });
  HttpClient client;
  auto request = Request::get(server.url("/to-plain"));
  request.secure_redirects_only = true;
  auto refused = client.send(request);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("Refused a redirect from " + server.url("/to-plain")));

  // The request keeps secure_redirects_only, so this hop shows that plain HTTP between two
  // loopback ports passes the same check that refused the other one.
  request.url = server.url("/to-loopback");
  auto followed = client.send(request);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->body, "zip");

  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  // In these rows an https target is accepted from either start, while an http target needs
  // loopback on both ends. The third row is the subtle one: loopback is refused when the download
  // began on https.
  for (const Case& c : std::initializer_list<Case>{
           {"https://cdn.example/a.zip", "https://edge.example/a.zip", true},
           {"https://cdn.example/a.zip", "http://edge.example/a.zip", false},
           {"https://cdn.example/a.zip", "http://127.0.0.1:8080/a.zip", false},
           {"http://127.0.0.1:1/a.zip", "http://127.0.0.1:2/a.zip", true},
           {"http://127.0.0.1:1/a.zip", "http://edge.example/a.zip", false},
           {"http://127.0.0.1:1/a.zip", "https://edge.example/a.zip", true},
       }) {
    EXPECT_EQ(is_secure_redirect(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
  }
}
