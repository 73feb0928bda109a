/*
 * Runs an HTTP client against small cpp-httplib servers on the loopback interface, so that
 * requests cross a real socket, and checks the credential and URL helpers as plain functions. A
 * typical networked test registers handlers, sends through the client, then compares both ends:
 * the returned result, and what a recorder or a captured variable saw on the server side. Handlers
 * run on the server's threads while the test blocks in the call, and they hold references to the
 * test's locals. For that reason those locals are declared before the server, which is then
 * destroyed first. Tables of cases carry the rules, with the loops under them only applying each
 * row.
 */
#include "http/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "loopback_server.hpp"

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using namespace corvanthe;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

using corvanthe::testing::LoopbackServer;
using corvanthe::testing::RequestRecorder;

// Fills the body with a repeating alphabet, so index 0 is 'a', 25 is 'z' and 26 is 'a' again.
// Since 65536 leaves a remainder of 16 when divided by 26, neighbouring 64 KiB pieces start on
// different letters, and swapping them would change the text.
std::string big_body(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

}  // namespace

// ------------------------------------------------------------------------------ what is sent

TEST(HttpClient, SendsTheDefaultUserAgentUnlessTheClientOrRequestNamesAnother) {
  // Declared before the server so that it is destroyed after it: the handler taken from the
  // recorder must not outlive it.
  RequestRecorder recorder;
  LoopbackServer server([&](httplib::Server& s) { s.Get("/agent", recorder.handler()); });
  struct Case {
    std::optional<std::string> client_agent;
    std::optional<std::string> request_agent;
    std::string expected;
  };
  // The four combinations of two optional settings fix the precedence: the request's agent beats
  // the client's, and the client's beats the built-in default. With "Tooling/1" on the client and
  // "Override/3" on the request, "Override/3" must arrive.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "Corvanthe/0.1.0"},
      {std::nullopt, "Corvanthe-Companion/2.0", "Corvanthe-Companion/2.0"},
      {"Tooling/1", std::nullopt, "Tooling/1"},
      {"Tooling/1", "Override/3", "Override/3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    HttpClient client = c.client_agent ? HttpClient(*c.client_agent) : HttpClient();
    auto request = Request::get(server.url("/agent"));
    request.user_agent = c.request_agent;
    auto response = client.send(request);
    // ASSERT_TRUE leaves the test on failure, which is what makes the dereferences of the response
    // below it valid. An EXPECT here would carry on into a result that holds an error.
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(recorder.last().header("User-Agent"), c.expected);
  }
  EXPECT_EQ(HttpClient::shared().user_agent(), "Corvanthe/0.1.0");
}

TEST(HttpClient, SendsMethodHeadersAndBodyAsGiven) {
  RequestRecorder recorder;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/echo", recorder.handler());
    s.Post("/echo", recorder.handler());
    s.Put("/echo", recorder.handler());
    s.Patch("/echo", recorder.handler());
    s.Delete("/echo", recorder.handler());
  });
  HttpClient client;
  struct Case {
    std::string method;
    std::optional<RequestBody> body;
  };
  // The PUT body starts with a zero byte, so its length of 4 is passed explicitly; built from the
  // bare literal, the string would stop at that byte and be empty. It shows that bodies are sent
  // by length and not as C strings.
  const std::vector<Case> cases = {
      {"GET", std::nullopt},
      {"POST", RequestBody{R"({"addon":"WeakAuras","version":"5.12"})", "application/json"}},
      {"PUT", RequestBody{std::string("\x00\x01\xfe\xff", 4), "application/octet-stream"}},
      {"PATCH", RequestBody{"name=a+b", "application/x-www-form-urlencoded"}},
      {"DELETE", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    Request request;
    request.method = c.method;
    request.url = server.url("/echo");
    request.headers = {{"X-Request-Id", "abc-123"}};
    request.body = c.body;
    auto response = client.send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->body, "ok");
    // A copy of the newest request, taken once so that the checks below look at the same one.
    const auto seen = recorder.last();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.header("X-Request-Id"), "abc-123");
    // "<absent>" is how the recorder reports a header that did not arrive. libcurl can add
    // "Expect: 100-continue" to an upload by itself, which makes it wait for the server before
    // sending the body, so the client has to suppress it.
    EXPECT_EQ(seen.header("Expect"), "<absent>");
    // A request without a body must arrive with an empty one, and its Content-Type is then left
    // unchecked.
    EXPECT_EQ(seen.body, c.body ? c.body->bytes : "");
    if (c.body) {
      EXPECT_EQ(seen.header("Content-Type"), c.body->content_type);
    }
  }
}

TEST(HttpClient, ContentTypeInTheHeadersWinsOverTheBodys) {
  RequestRecorder recorder;
  LoopbackServer server([&](httplib::Server& s) { s.Post("/upload", recorder.handler()); });
  HttpClient client;
  auto request = Request::post(server.url("/upload"), "<log/>", "application/octet-stream");
  // Written in lower case on purpose of the check: the client must recognise it as the same header
  // as the Content-Type that comes with the body, whatever the case, and let this value win.
  request.headers.add("content-type", "text/xml");
  ASSERT_TRUE(client.send(request));
  EXPECT_EQ(recorder.last().header("Content-Type"), "text/xml");
}

TEST(HttpClient, QueryBuiltWithTheHelpersArrivesDecoded) {
  // A promise can be fulfilled only once, so this handler serves exactly one request; a second
  // would make set_value throw inside the server.
  std::promise<std::pair<std::string, std::string>> params;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/search", [&](const httplib::Request& req, httplib::Response& res) {
      params.set_value({req.get_param_value("q"), req.get_param_value("tag")});
      res.set_content("[]", "application/json");
    });
  });
  HttpClient client;
  // Sent raw, the '&' would split the first value in two and the '#' would cut off the rest of the
  // URL as a fragment. The non-ASCII letters check that UTF-8 survives the trip byte for byte.
  auto url = with_query(server.url("/search"), {{"q", "elvui & friends=1"}, {"tag", "ü/ß?#"}});
  ASSERT_TRUE(client.get(url));
  EXPECT_EQ(params.get_future().get(), std::make_pair(std::string("elvui & friends=1"), std::string("ü/ß?#")));
}

// ------------------------------------------------------------------------------- redirects

TEST(HttpClient, FollowsRedirectsToTheFinalUrlAndReportsOnlyItsHeaders) {
  // Captured by reference and filled in further down, because the port is known only once the
  // server exists. It must be set before the first request, as the handler for "/b" reads it.
  std::string final_url;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/a", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Hop", "a");
      res.set_redirect("/b", 302);
    });
    s.Get("/b", [&](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Hop", "b");
      res.set_redirect(final_url, 301);  // absolute this time
    });
    s.Get("/c", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Hop", "c");
      res.set_content("landed", "text/plain");
    });
  });
  final_url = server.url("/c");
  HttpClient client;
  auto response = client.get(server.url("/a"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "landed");
  EXPECT_EQ(response->final_url, final_url);
  // All three hops send X-Hop, with the values a, b and c. Only "c" may be left, so headers
  // gathered from an earlier reply have to be dropped when the next one begins.
  EXPECT_THAT(response->headers.get_all("x-hop"), ElementsAre("c"));

  auto request = Request::get(server.url("/a"));
  // With following switched off, the redirect itself is the result: status 302 counts as a
  // completed exchange, and Location comes back as the server wrote it, still relative.
  request.follow_redirects = false;
  auto first = client.send(request);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 302);
  EXPECT_EQ(first->headers.get("Location"), "/b");
}

TEST(HttpClient, RedirectsRewriteTheMethodAsBrowsersDo) {
  RequestRecorder recorder;
  LoopbackServer server([&](httplib::Server& s) {
    // The wanted status travels in the path, so "/from/307" answers with a 307 to "/to" and one
    // handler covers the whole table for its method.
    s.Post(R"(/from/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/to", std::stoi(req.matches[1]));
    });
    s.Put(R"(/from/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/to", std::stoi(req.matches[1]));
    });
    // The target accepts all three methods, so a wrongly rewritten request is still recorded and
    // fails on its method, instead of ending in a 404 that hides what was sent.
    s.Get("/to", recorder.handler());
    s.Post("/to", recorder.handler());
    s.Put("/to", recorder.handler());
  });
  HttpClient client;
  struct Case {
    int status;
    std::string method;
    std::string landed_method;
    std::string landed_body;
  };
  // For 301 and 302 a POST turns into a GET and loses its body; 303 does the same to a PUT as
  // well. 307 and 308 must repeat both method and body, so "report" has to be sent a second time.
  const std::vector<Case> cases = {
      {301, "POST", "GET", ""}, {302, "POST", "GET", ""},       {303, "POST", "GET", ""},
      {303, "PUT", "GET", ""},  {307, "POST", "POST", "report"}, {308, "PUT", "PUT", "report"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    Request request;
    request.method = c.method;
    request.url = server.url("/from/" + std::to_string(c.status));
    request.body = RequestBody{"report", "text/plain"};
    auto response = client.send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(recorder.last().method, c.landed_method);
    EXPECT_EQ(recorder.last().body, c.landed_body);
  }
}

// The page redirects to itself, so the exchange ends only because the client limits the number of
// hops. Reaching that limit is an error, not a response carrying the last 302.
TEST(HttpClient, EndlessRedirectsFail) {
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  });
  HttpClient client;
  auto response = client.get(server.url("/loop"));
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("Too many redirects"));
}

TEST(HttpClient, CredentialsGoOnlyToTheConfiguredHostEvenAcrossRedirects) {
  RequestRecorder elsewhere;
  // A second server on its own port. The port is part of what credentials are matched against, so
  // this counts as another host even though both are on loopback.
  LoopbackServer other([&](httplib::Server& s) { s.Get("/land", elsewhere.handler()); });
  RequestRecorder home;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/api/start", [&](const httplib::Request& req, httplib::Response& res) {
      // The recorder's handler also writes a reply of its own, so it runs first and the redirect
      // is set after it.
      home.handler()(req, res);
      res.set_redirect(other.url("/land"));
    });
    s.Get("/api/plain", home.handler());
  });
  HttpClient client;

  auto request = Request::get(server.url("/api/start"));
  request.credentials = {{"X-Api-Key", "secret-key"}};
  // The credentials are kept apart from the ordinary headers and are tied to this base URL; the
  // client compares it with the address it is about to call before attaching them.
  request.credential_base_url = server.url();
  // Authorization is given here as a plain header, not as a credential, and yet must not follow
  // the redirect. X-Trace is the counterpart that shows ordinary headers still do.
  request.headers = {{"Authorization", "Bearer token"}, {"X-Trace", "t1"}};
  auto response = client.send(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->final_url, other.url("/land"));
  EXPECT_EQ(home.last().header("X-Api-Key"), "secret-key");
  EXPECT_EQ(home.last().header("Authorization"), "Bearer token");
  const auto landed = elsewhere.last();
  EXPECT_EQ(landed.header("X-Api-Key"), "<absent>");
  EXPECT_EQ(landed.header("Authorization"), "<absent>");
  EXPECT_EQ(landed.header("X-Trace"), "t1");

  // No redirect this time: the very first address already differs from the configured origin. The
  // request still goes out and succeeds, only without the key.
  auto stray = Request::get(server.url("/api/plain"));
  stray.credentials = {{"X-Api-Key", "secret-key"}};
  stray.credential_base_url = std::string(kDefaultServerOrigin);
  ASSERT_TRUE(client.send(stray));
  EXPECT_EQ(home.last().header("X-Api-Key"), "<absent>");
}

// ----------------------------------------------------------------------------------- status

TEST(HttpClient, OnlyTwoHundredsPassTheSuccessHelperAndTheRawReplyStaysReadable) {
  LoopbackServer server([&](httplib::Server& s) {
    // The path names the status to answer with. 204 and 304 get no content, as HTTP allows no body
    // on either.
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      if (res.status >= 400) res.set_content(R"({"error":"No such pack."})", "application/json");
      else if (res.status == 200) res.set_content("{}", "application/json");
    });
  });
  HttpClient client;
  struct Case {
    long status;
    std::optional<std::string> failure;
  };
  // The expected sentences hold the status and its standard phrase, not the "No such pack." that
  // the 4xx and 5xx replies carry in their bodies. The helper therefore does not quote the body; a
  // caller who wants it reads the raw reply.
  const std::vector<Case> cases = {
      {200, std::nullopt},
      {204, std::nullopt},
      {304, "The server answered HTTP 304 Not Modified."},
      {401, "The server answered HTTP 401 Unauthorized."},
      {404, "The server answered HTTP 404 Not Found."},
      {503, "The server answered HTTP 503 Service Unavailable."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto raw = client.get(server.url("/status/" + std::to_string(c.status)));
    // Even a 503 is a successful send, because a reply arrived. Only require_success turns a
    // status outside the 200s into an error.
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_EQ(raw->status, c.status);
    EXPECT_EQ(raw->ok(), !c.failure);
    auto checked = require_success(raw);
    if (c.failure) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.failure);
    } else {
      ASSERT_TRUE(checked);
    }
  }
}

TEST(HttpClient, TransportFailurePassesThroughTheSuccessHelper) {
  // There is no response to judge here, so the helper must hand on the transport error word for
  // word and not wrap it in a sentence about a status.
  auto failed = require_success(fail("Could not resolve host: example.invalid"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Could not resolve host: example.invalid");
}

TEST(HttpClient, ResponseHeadersAreFoundWhateverTheirCase) {
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/h", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-RateLimit-Remaining", "42");
      res.set_header("Set-Cookie", "a=1");
      // cpp-httplib adds a second header of the same name and does not replace the first. Both
      // values must come back, in the order sent, since cookies cannot be merged into one line.
      res.set_header("Set-Cookie", "b=2");
      res.set_content("", "text/plain");
    });
  });
  HttpClient client;
  auto response = client.get(server.url("/h"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->headers.get("x-ratelimit-remaining"), "42");
  EXPECT_EQ(response->headers.get("X-RATELIMIT-REMAINING"), "42");
  EXPECT_THAT(response->headers.get_all("set-cookie"), ElementsAre("a=1", "b=2"));
  // A missing header is nullopt, which callers can tell from a header that is present but empty.
  EXPECT_EQ(response->headers.get("X-Missing"), std::nullopt);
}

// ------------------------------------------------------------------------ streamed downloads

namespace {

// One way of receiving a body. The name becomes part of the GoogleTest test name, so it must be
// unique and may hold only letters, digits and underscores.
struct StreamCase {
  std::string name;
  std::string path;
  // True sends the body through on_chunk; false leaves it to be collected in the response.
  bool stream;
  // Whether the last progress call is expected to give a total. That needs a length announced by
  // the server which also describes the bytes delivered.
  bool total_known;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// StreamCase. Without it, failures would print the case as raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class HttpClientStream : public ::testing::TestWithParam<StreamCase> {};

}  // namespace

TEST_P(HttpClientStream, DeliversTheWholeBodyWithRisingProgress) {
  const auto& c = GetParam();
  // 1 MiB, which is sixteen pieces of 64 KiB and large enough to arrive in more than one call.
  const std::string body = big_body(1 << 20);
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/sized", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/zip"); });
    // The same bytes under a text type, which cpp-httplib may compress. Progress counts the
    // unpacked bytes, so a compressed length would not match them and the table expects no total
    // for this path.
    s.Get("/compressed", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
    s.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
      // Called again and again with the number of bytes written so far: 0, 65536, and so on up to
      // 983040. At 1048576 nothing is left and done() ends the reply. No length is announced, so
      // the client cannot know the total.
      res.set_chunked_content_provider("application/zip", [&](size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        return sink.write(body.data() + offset, std::min<size_t>(64 * 1024, body.size() - offset));
      });
    });
  });
  HttpClient client;
  std::string assembled;
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  auto request = Request::get(server.url(c.path));
  if (c.stream) {
    request.on_chunk = [&](std::string_view chunk) {
      // The view does not own its bytes, so they are copied here. Returning true asks for more.
      assembled.append(chunk);
      return true;
    };
  }
  request.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    progress.emplace_back(received, total);
    return true;
  };
  auto response = client.send(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  if (c.stream) {
    // A streamed body is handed over once only; it is not also kept in the response.
    EXPECT_THAT(response->body, IsEmpty());
  } else {
    assembled = response->body;
  }
  EXPECT_EQ(assembled.size(), body.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of a megabyte each.
  EXPECT_TRUE(assembled == body);

  ASSERT_GE(progress.size(), 2u);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    // Equal neighbours are allowed, since progress may be reported again with no new bytes. The
    // check after the loop rules out a count that never moves.
    ASSERT_GE(progress[i].first, progress[i - 1].first) << "call " << i;
  }
  EXPECT_LT(progress.front().first, progress.back().first);
  EXPECT_EQ(progress.back().first, body.size());
  // Only the last call is checked for the total, so earlier calls may come before the length is
  // known.
  EXPECT_EQ(progress.back().second, c.total_known ? std::optional<std::uint64_t>(body.size()) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(HttpStreams, HttpClientStream,
                         ::testing::Values(StreamCase{"streamed_with_length", "/sized", true, true},
                                           StreamCase{"streamed_chunked", "/chunked", true, false},
                                           StreamCase{"streamed_compressed", "/compressed", true, false},
                                           StreamCase{"buffered_with_length", "/sized", false, true}),
                         [](const auto& info) { return info.param.name; });

TEST(HttpClient, ProgressOrChunkCallbackCancelsAnEndlessDownload) {
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        // Static because the provider is called over and over for as long as the client stays
        // connected.
        static const std::string piece(64 * 1024, 'z');
        return sink.write(piece.data(), piece.size());  // false once the client has gone
      });
    });
  });
  HttpClient client;
  for (const bool via_progress : {true, false}) {
    SCOPED_TRACE(via_progress ? "progress" : "chunk");
    std::uint64_t taken = 0;
    auto request = Request::get(server.url("/endless"));
    // In the progress round this callback always agrees, so only on_progress can stop the
    // transfer; in the other round the roles are swapped. The limit is 262144 bytes, and without a
    // cancel the download would have no end.
    request.on_chunk = [&](std::string_view chunk) {
      taken += chunk.size();
      return via_progress || taken < 256 * 1024;
    };
    request.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
      return !via_progress || received < 256 * 1024;
    };
    auto response = client.send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), kTransferCancelled);
    // The chunk is counted before the decision is made, so the one that cancels is included. In
    // the progress round this also requires that bytes reported as received have already been
    // passed to on_chunk.
    EXPECT_GE(taken, 256u * 1024);
  }
}

TEST(HttpClient, ExceptionFromABodyCallbackReachesTheCaller) {
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("data", "text/plain"); });
  });
  HttpClient client;
  auto request = Request::get(server.url("/x"));
  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void, which does not fit a callback returning bool. The exception must come out of send() with
  // its type intact, not as an error result.
  request.on_chunk = [](std::string_view) -> bool { throw std::runtime_error("disk full"); };
  EXPECT_THROW((void)client.send(request), std::runtime_error);
}

// ------------------------------------------------------------------- time-outs and failures

TEST(HttpClient, RequestTimeOutStopsASlowReply) {
  std::promise<void> release;
  // A shared future can be copied into the handler, and waiting on it does not use it up.
  auto released = release.get_future().share();
  // Lets the handler go before the server stops, whatever the test's outcome.
  struct Release {
    std::promise<void>& promise;
    ~Release() { promise.set_value(); }
  };
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/slow", [released](const httplib::Request&, httplib::Response& res) {
      released.wait_for(30s);
      res.set_content("late", "text/plain");
    });
  });
  // Declared after the server, so it is destroyed before it, also when an ASSERT leaves early. In
  // the other order, the server would be stopping while its handler still waited, for up to 30
  // seconds.
  Release guard{release};
  HttpClient client;
  auto request = Request::get(server.url("/slow"));
  // Far below the handler's 30-second wait, so the client's own limit is what ends the exchange.
  request.timeout = 200ms;
  auto response = client.send(request);
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("timed out"));
}

TEST(HttpClient, ClosedPortFailsWithCurlsWords) {
  int port = 0;
  {
    // Lives only to obtain a port number. It stops at the end of the block, which leaves an
    // address where nothing is listening.
    LoopbackServer gone([](httplib::Server&) {});
    port = gone.port();
  }
  HttpClient client;
  auto response = client.get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("127.0.0.1 port " + std::to_string(port)));
  EXPECT_EQ(require_success(response).error(), response.error());
}

TEST(HttpClient, RedirectToAnotherProtocolIsRefused) {
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/file");
    });
  });
  HttpClient client;
  auto response = client.get(server.url("/ftp"));
  ASSERT_FALSE(response);
  // The target uses a scheme other than HTTP, so the client must report an error and not fetch it
  // or hand back the 302. Only the start of the message is fixed.
  EXPECT_THAT(response.error(), StartsWith("Refused a redirect"));
}

TEST(HttpClient, ManyThreadsShareOneClient) {
  std::atomic<int> served{0};
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/n", [&](const httplib::Request& req, httplib::Response& res) {
      ++served;
      res.set_content(req.get_param_value("i"), "text/plain");
    });
  });
  HttpClient client;
  constexpr int kThreads = 8;
  constexpr int kEach = 40;
  // The threads count correct replies instead of asserting, which leaves the checks to the main
  // thread after the joins.
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop changes it while earlier threads
    // are still running.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Unique to one request, such as "3-17", and echoed by the server. A reply delivered to
        // the wrong thread would not match and so would not be counted.
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        auto response = client.get(with_query(server.url("/n"), {{"i", tag}}));
        if (response && response->body == tag) ++right;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right.load(), kThreads * kEach);
  // Together with the check above, this shows that the 8 × 40 = 320 requests reached the server
  // exactly once each, with none lost or repeated.
  EXPECT_EQ(served.load(), kThreads * kEach);
}

// Connections stay with the handle that opened them, and the client keeps its handles for the
// next request: requests one after another travel over one connection, from any thread.
TEST(HttpClient, RequestsOneAfterAnotherReuseOneConnection) {
  // The handler runs on the server's threads, so the set is guarded there and again where the test
  // reads it.
  std::mutex mutex;
  std::set<int> ports;
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/port", [&](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      // The client's port number stands for its connection: a new connection would come from
      // another port, and the set would grow to two.
      ports.insert(req.remote_port);
      res.set_content("ok", "text/plain");
    });
  });
  HttpClient client;
  // Three requests here and one from another thread make four, which stays under the server's
  // limit of five on one connection.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.get(server.url("/port")));
  // (The server closes a connection after its fifth request.)
  std::thread([&] { ASSERT_TRUE(client.get(server.url("/port"))); }).join();
  std::lock_guard lock(mutex);
  EXPECT_EQ(ports.size(), 1u);
}

// ------------------------------------------------------------------------------ credentials

TEST(HttpCredentials, AttachOnlyToTheConfiguredHostOverHttpsOrToLoopback) {
  struct Case {
    std::string url;
    std::string configured;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://corvanthe.app/api/v1/me", "https://corvanthe.app", true},
      {"https://CORVANTHE.app/api", "https://corvanthe.app/", true},
      {"https://corvanthe.app:443/api", "https://corvanthe.app", true},
      {"http://corvanthe.app/api", "https://corvanthe.app", false},
      {"http://corvanthe.app/api", "http://corvanthe.app", false},
      {"https://corvanthe.app:8443/api", "https://corvanthe.app", false},
      {"https://evil.example/api", "https://corvanthe.app", false},
      {"https://corvanthe.app.evil.example/api", "https://corvanthe.app", false},
      {"https://evil.example/?https://corvanthe.app", "https://corvanthe.app", false},
      {"https://corvanthe.app@evil.example/api", "https://corvanthe.app", false},
      {"http://127.0.0.1:8080/api", "http://127.0.0.1:8080", true},
      {"http://127.45.6.7/api", "http://127.45.6.7", true},
      {"http://localhost:3000/api", "http://localhost:3000", true},
      {"http://[::1]:3000/api", "http://[::1]:3000", true},
      {"http://127.0.0.1:8081/api", "http://127.0.0.1:8080", false},
      {"http://localhost:3000/api", "http://127.0.0.1:3000", false},
      {"http://192.168.1.20/api", "http://192.168.1.20", false},
      {"http://localhost.evil.example/api", "http://localhost.evil.example", false},
      {"http://128.0.0.1/api", "http://128.0.0.1", false},
      {"ftp://corvanthe.app/api", "ftp://corvanthe.app", false},
      {"not a url", "https://corvanthe.app", false},
      {"https://corvanthe.app/api", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_attach_credentials(c.url, c.configured), c.allowed) << c.url << " with " << c.configured;
  }
}

TEST(HttpCredentials, LoopbackHosts) {
  // The whole 127.x.x.x range counts, and the IPv6 address is accepted with or without brackets.
  for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "127.255.255.254", "[::1]", "::1"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"", "0.0.0.0", "10.0.0.1", "[::2]", "localhost.example", "127.0.0.1.nip.io", "126.0.0.1"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

// ------------------------------------------------------------------------------------- URLs

TEST(HttpUrl, ServerBaseUrlTrimsTheSettingOrFallsBackToTheBuiltInOrigin) {
  struct Case {
    std::optional<std::string> setting;
    std::string expected;
  };
  // White space is trimmed from both ends first, then trailing slashes; if nothing is left, the
  // built-in origin is used, as for "///". The trimming is not repeated: in the last row, removing
  // the slash exposes a no-break space, which stays.
  const std::vector<Case> cases = {
      {std::nullopt, "https://corvanthe.app"},
      {"", "https://corvanthe.app"},
      {" \t\n", "https://corvanthe.app"},
      {"///", "https://corvanthe.app"},
      {"  https://staging.corvanthe.app/  ", "https://staging.corvanthe.app"},
      {"http://127.0.0.1:5000///", "http://127.0.0.1:5000"},
      {"https://example.test/market/", "https://example.test/market"},
      // Unicode white space too: no-break space, ideographic space, line separator.
      {"\u00A0https://staging.corvanthe.app/\u3000", "https://staging.corvanthe.app"},
      {"\u2028\u00A0\u2003", "https://corvanthe.app"},
      {"https://example.test\u00A0/", "https://example.test\u00A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(server_base_url(c.setting), c.expected) << c.setting.value_or("<none>");
  EXPECT_EQ(server_base_url(std::nullopt), kDefaultServerOrigin);
}

TEST(HttpUrl, EncodesQueryComponentsAndDecodesThemBack) {
  struct Case {
    std::string raw;
    std::string encoded;
  };
  // Letters, digits and "-._~" pass unchanged, and other bytes become %XX one at a time, so "é"
  // gives the two escapes %C3%A9. A space is %20 and a plus is %2B, which keeps the two apart for
  // readers that take '+' as a space. The last row passes its length, 8, because the text contains
  // a zero byte.
  const std::vector<Case> cases = {
      {"", ""},
      {"WeakAuras", "WeakAuras"},
      {"-._~", "-._~"},
      {"a b", "a%20b"},
      {"a+b", "a%2Bb"},
      {"x&y=z/w?#", "x%26y%3Dz%2Fw%3F%23"},
      {"Déjà vu", "D%C3%A9j%C3%A0%20vu"},
      {std::string("nul\0byte", 8), "nul%00byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(url_encode(c.raw), c.encoded);
    EXPECT_EQ(url_decode(c.encoded), c.raw);
  }
  // Names are encoded as well as values, the given order is kept, and an empty value still has its
  // '='.
  EXPECT_EQ(query_string({{"game version", "11.0"}, {"q", "a&b"}, {"empty", ""}}), "game%20version=11.0&q=a%26b&empty=");
  EXPECT_EQ(query_string({}), "");
}

// A '?' is added only when the URL has none, and a '&' only when a parameter already stands before
// it, so "a?" becomes "a?k=v". With no parameters the URL stays as it is, without a trailing '?'.
TEST(HttpUrl, WithQueryAddsToWhateverQueryIsThere) {
  EXPECT_EQ(with_query("https://x.test/a", {{"k", "v"}}), "https://x.test/a?k=v");
  EXPECT_EQ(with_query("https://x.test/a?p=1", {{"k", "v w"}}), "https://x.test/a?p=1&k=v%20w");
  EXPECT_EQ(with_query("https://x.test/a?", {{"k", "v"}}), "https://x.test/a?k=v");
  EXPECT_EQ(with_query("https://x.test/a", {}), "https://x.test/a");
}

TEST(HttpUrl, JoinPutsExactlyOneSlashBetweenBaseAndPath) {
  struct Case {
    std::string base;
    std::string path;
    std::string joined;
  };
  // Slashes at the end of the base and the start of the path are stripped before one is put in.
  // Two rows get none: an empty path gives the base without its trailing slash, and a path
  // starting with '?' is attached directly, as a slash would alter the address.
  const std::vector<Case> cases = {
      {"https://corvanthe.app", "api/v1/packs", "https://corvanthe.app/api/v1/packs"},
      {"https://corvanthe.app/", "/api/v1/packs", "https://corvanthe.app/api/v1/packs"},
      {"https://corvanthe.app//", "//api", "https://corvanthe.app/api"},
      {"https://example.test/market", "packs?page=2", "https://example.test/market/packs?page=2"},
      {"https://example.test/market/", "", "https://example.test/market"},
      {"https://example.test/search", "?q=1", "https://example.test/search?q=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_url(c.base, c.path), c.joined) << c.base << " + " << c.path;
}

TEST(HttpUrl, ParseGivesLowerCaseSchemeAndHostAndTheEffectivePort) {
  auto parts = parse_url("HTTPS://Corvanthe.APP/api/v1?x=1");
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(parts->scheme, "https");
  EXPECT_EQ(parts->host, "corvanthe.app");
  // The URL names no port, so this one comes from the scheme.
  EXPECT_EQ(parts->port, 443);
  EXPECT_EQ(parts->path, "/api/v1");
  EXPECT_EQ(parts->query, "x=1");

  auto v6 = parse_url("http://[::1]:8080/");
  ASSERT_TRUE(v6);
  // The brackets stay part of the host, which lets it be put back in front of a port without
  // ambiguity.
  EXPECT_EQ(v6->host, "[::1]");
  EXPECT_EQ(v6->port, 8080);

  // Without a scheme the text is refused; https is not assumed.
  EXPECT_FALSE(parse_url("corvanthe.app/api"));
  EXPECT_FALSE(parse_url(""));
}

// ------------------------------------------------------------------ web-service failures

// Each way a web-service read can fail comes out in one of four sentences, named for the
// service and free of curl's, the parser's or the address's words.
TEST(ServiceFailure, EachWayAReadFailsHasItsOneSentence) {
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/html500", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      // A body that is not JSON adds nothing to the sentence, so the markup never reaches the user
      // and only the status is given.
      res.set_content("<html><body><h1>Internal Server Error</h1></body></html>", "text/html");
    });
    s.Get("/own504", [](const httplib::Request&, httplib::Response& res) {
      res.status = 504;
      // The server's own message speaks of a time-out, but this is still an answered error. The
      // kind of failure must come from the exchange and not from searching the text. The message
      // has no full stop and the sentence adds one, whereas "Database unavailable." must not end
      // up with two.
      res.set_content(R"({"error": "upstream request timed out"})", "application/json");
    });
    s.Get("/own503", [](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_content(R"({"message": "Database unavailable."})", "application/json");
    });
    s.Get("/unreadable", [](const httplib::Request&, httplib::Response& res) {
      // Cut off in the middle of an array while the status stays 200, so only the JSON parser can
      // notice.
      res.set_content("{\"items\": [1, 2", "application/json");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      // Five times the 300 ms that the requests below allow, so the client gives up long before
      // the reply is written.
      std::this_thread::sleep_for(1500ms);
      res.set_content("{}", "application/json");
    });
    s.Get("/fine", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"ok": true})", "application/json");
    });
  });
  int closed_port = 0;
  { LoopbackServer gone([](httplib::Server&) {}); closed_port = gone.port(); }

  struct Case {
    std::string url;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + std::to_string(closed_port) + "/x",
       "The Corvanthe Armory could not be reached. Check your internet connection and try again."},
      {server.url("/html500"), "The Corvanthe Armory answered with an error (HTTP 500)."},
      {server.url("/own504"), "The Corvanthe Armory answered with an error (HTTP 504): upstream request timed out."},
      {server.url("/own503"), "The Corvanthe Armory answered with an error (HTTP 503): Database unavailable."},
      {server.url("/unreadable"), "The Corvanthe Armory sent an answer that could not be read."},
      {server.url("/slow"), "The Corvanthe Armory did not answer in time. Try again."},
  };
  HttpClient http;
  for (const auto& c : cases) {
    auto request = Request::get(c.url);
    request.timeout = 300ms;
    auto read = read_service_json(http, request, "the Corvanthe Armory");
    ASSERT_FALSE(read) << c.url;
    EXPECT_EQ(read.error(), c.sentence) << c.url;
  }
  auto fine = read_service_json(http, Request::get(server.url("/fine")), "the Corvanthe Armory");
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_EQ((*fine)["ok"], true);
}

// The kind of a failed exchange beside curl's words: a time-out of ours is no refusal.
TEST(ServiceFailure, ExchangeTellsATimeOutFromARefusal) {
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("{}", "application/json");
    });
  });
  int closed_port = 0;
  { LoopbackServer gone([](httplib::Server&) {}); closed_port = gone.port(); }
  HttpClient http;
  auto slow = Request::get(server.url("/slow"));
  slow.timeout = 300ms;
  auto timed_out = http.exchange(slow);
  ASSERT_FALSE(timed_out);
  // The kind is an enumerated value, so callers can choose their wording without matching curl's
  // text.
  EXPECT_EQ(timed_out.error().kind, TransferError::TimedOut);
  auto refused = http.exchange(Request::get("http://127.0.0.1:" + std::to_string(closed_port) + "/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, TransferError::Unreachable);
  // The words are there for a refusal too, but only their presence is checked here.
  EXPECT_FALSE(refused.error().words.empty());
}
