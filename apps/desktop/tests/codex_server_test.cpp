/*
 * Drives the Codex commands through the command layer against a local HTTP server and checks both
 * what the caller gets back and what went over the wire. The fixture stores a config that points
 * at that server, and each command then sends its request there. One handler answers from fields a
 * test can change between calls, while the recorder keeps the requests for later checks. Cases
 * that must be refused locally compare the recorder's count, since an error alone would not show
 * that nothing was sent.
 */
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "loopback_server.hpp"
#include "store/config.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::RequestRecorder;

// A Codex service that answers every read, post and delete with the status and body the
// test sets.
class CodexServerTest : public testing::CommandTest {
 protected:
  // The base fixture comes first because sign_in needs its store, and the server comes before
  // sign_in because the config takes the server's address.
  void SetUp() override {
    CommandTest::SetUp();
    server_.emplace([this](httplib::Server& s) {
      // The lambda captures this and reads the reply fields when a request arrives, so a test can
      // change them after the server has started.
      auto answer = recorder_.handler([this](const httplib::Request&, httplib::Response& res) {
        res.status = status_;
        if (!location_.empty()) res.set_header("Location", location_);
        res.set_content(body_, content_type_);
      });
      s.Get(R"(/.*)", answer);
      s.Post(R"(/.*)", answer);
      s.Delete(R"(/.*)", answer);
    });
    // The blanks around the token are deliberate: the tests expect "Bearer tok-9", which holds
    // only if the client trims it.
    sign_in("  tok-9 ");
  }
  // The server goes first, while the reply fields its handler reads still exist. Those declared
  // after server_ would otherwise be destroyed before it.
  void TearDown() override {
    server_.reset();
    CommandTest::TearDown();
  }
  // Rewrites the stored config, so it can be called again in the middle of a test. No token
  // removes the session; a token of blanks keeps a session that has nothing usable in it.
  void sign_in(std::optional<std::string> token) {
    AppConfig config = load_config(state().store);
    // Blanks and a trailing slash surround the address, so a request path matches exactly only if
    // the client cleans up both before joining.
    config.market_server_url = "  " + server_->url() + "/ ";
    config.auth_session.reset();
    if (token) config.auth_session = CorvantheAuthSession{*token, {7, "sub", "Ana#1234", 0}, 1};
    ASSERT_TRUE(write_config(state().store, config));
  }
  Result<Json> fetch(const std::string& path) { return call("codex_fetch_json", Json{{"relPathAndQuery", path}}); }
  Result<Json> post(const std::string& body) {
    return call("codex_post_comment", Json{{"kind", "item"}, {"id", 19019}, {"flavor", "forever"}, {"body", body}});
  }

  RequestRecorder recorder_;
  std::optional<LoopbackServer> server_;
  int status_ = 200;
  std::string body_ = R"({"item":{"id":19019,"name":"Thunderfury, Blessed Blade of the Windseeker"},"n":[1,2.5,null]})";
  std::string content_type_ = "application/json";
  std::string location_;
};

TEST_F(CodexServerTest, FetchPassesTheReplyThroughUnchangedWithTheTrimmedToken) {
  for (const std::string path : {"/api/v1/db/search?flavor=forever&q=Thunder%20fury&kinds=item,npc",
                                 "/api/v1/armory/characters/forever/Nightfall/Ana"}) {
    auto reply = fetch(path);
    ASSERT_TRUE(reply) << reply.error();
    // Both sides pass through the same compact writer, so spacing in the reply does not matter but
    // a changed value such as 2.5 or null would show.
    EXPECT_EQ(json::to_compact(*reply), json::to_compact(Json::parse(body_)));
    auto seen = recorder_.last();
    EXPECT_EQ(seen.method, "GET");
    // The recorder splits path from query, so the target is joined again to show that %20 and the
    // comma were neither decoded nor encoded a second time.
    EXPECT_EQ(seen.path + (seen.query.empty() ? "" : "?" + seen.query), path);
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok-9");
  }
  // Signed out, and a token of blanks, send no header and still get the reply.
  for (std::optional<std::string> token : {std::optional<std::string>{}, std::optional<std::string>{" \t "}}) {
    sign_in(token);
    ASSERT_TRUE(fetch("/api/v1/db/item/19019?flavor=forever"));
    EXPECT_EQ(recorder_.last().header("Authorization"), "<absent>");
  }
}

TEST_F(CodexServerTest, ServiceFailuresGiveTheirMessages) {
  struct Case {
    int status;
    std::string body;
    std::string content_type;
    std::string message;  // a message ending in ": " is a prefix
  };
  // The service's own text is added only when the body is an object with a string under "error".
  // The number 42, the array, the HTML page and the empty body all fall back to the status alone.
  // A success status with an unparsable body is a failure too.
  const std::vector<Case> cases = {
      {404, R"({"error": "Item not found"})", "application/json", "Corvanthe Codex answered with an error (HTTP 404): Item not found."},
      {500, "<html><body>Internal Server Error</body></html>", "text/html", "Corvanthe Codex answered with an error (HTTP 500)."},
      {502, "", "text/plain", "Corvanthe Codex answered with an error (HTTP 502)."},
      {400, R"({"error": 42})", "application/json", "Corvanthe Codex answered with an error (HTTP 400)."},
      {409, R"(["error"])", "application/json", "Corvanthe Codex answered with an error (HTTP 409)."},
      {200, "", "application/json", "Corvanthe Codex sent an answer that could not be read."},
      {201, "{not json", "application/json", "Corvanthe Codex sent an answer that could not be read."},
  };
  // The same rule for all three commands.
  const std::vector<std::function<Result<Json>()>> commands = {
      [&] { return fetch("/api/v1/db/item/1"); },
      [&] { return post("hi"); },
      [&] { return call("codex_delete_comment", Json{{"commentId", 5}}); },
  };
  for (const auto& c : cases) {
    status_ = c.status;
    body_ = c.body;
    content_type_ = c.content_type;
    for (const auto& command : commands) {
      auto reply = command();
      ASSERT_FALSE(reply) << c.status;
      if (c.message.ends_with(": ")) {
        EXPECT_TRUE(reply.error().starts_with(c.message)) << reply.error();
      } else {
        EXPECT_EQ(reply.error(), c.message);
      }
    }
  }
  // An address nothing listens on.
  AppConfig config = load_config(state().store);
  // The session stays in the config, so post and delete get past their sign-in check and fail at
  // the connection instead.
  config.market_server_url = "http://127.0.0.1:1";
  ASSERT_TRUE(write_config(state().store, config));
  for (const auto& command : commands) {
    auto unreachable = command();
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error(),
              "Corvanthe Codex could not be reached. Check your internet connection and try again.");
  }
}

TEST_F(CodexServerTest, FetchRefusesPathsThatCouldLeaveTheServiceBeforeSending) {
  for (const std::string& path : std::vector<std::string>{
           "", "api/v1/db/item/1", "@evil.example/x", "//evil.example/x", ".evil.example", ":8080/api/v1/db/x",
           "/api/v1/auth/me", "/api/v1/db", "/api/v1/db//evil.example/x", "/api/v1/armory/@evil.example",
           "/api/v1/db/item\\1", "/api/v1/db/item/1#x", "/api/v1/db/a b", std::string("/api/v1/db/a\r\nHost: x"),
           "/api/v1/db/a\x7f"}) {
    auto reply = fetch(path);
    ASSERT_FALSE(reply) << path;
    EXPECT_EQ(reply.error(), "Failed reaching Corvanthe DB server: refused path " + path);
  }
  EXPECT_EQ(recorder_.count(), 0u);
}

// Dot segments, also percent-encoded in either case, and an encoded slash would reach
// outside the allowed prefixes on a server or proxy that normalises paths; dots inside a
// name or in the query are plain.
TEST_F(CodexServerTest, PassThroughReadsRefuseDotSegmentsBeforeSending) {
  struct Case {
    const char* command;
    std::string path;
    bool sent;
  };
  // A segment counts by its decoded form, so "%2e." equals "..", and it ends at the "?", so
  // "..?flavor=forever" is refused as well. "a..b", ".c" and "..." pass because no whole segment
  // is "." or "..", and "../x%2f" passes because it stands in the query.
  const std::vector<Case> cases{
      {"codex_fetch_json", "/api/v1/db/../../v1/account/me", false},
      {"codex_fetch_json", "/api/v1/db/%2e%2e/%2e%2e/auth", false},
      {"codex_fetch_json", "/api/v1/db/%2E%2E/x", false},
      {"codex_fetch_json", "/api/v1/db/.%2E/x", false},
      {"codex_fetch_json", "/api/v1/db/%2e./x", false},
      {"codex_fetch_json", "/api/v1/db/./item/1", false},
      {"codex_fetch_json", "/api/v1/db/%2e/item/1", false},
      {"codex_fetch_json", "/api/v1/db/item/..", false},
      {"codex_fetch_json", "/api/v1/db/..?flavor=forever", false},
      {"codex_fetch_json", "/api/v1/db/..%2f..%2fauth", false},
      {"codex_fetch_json", "/api/v1/armory/a%2Fb", false},
      {"codex_fetch_json", "/api/v1/armory/a%5cb", false},
      {"logs_fetch_json", "/api/v1/logs/../../v1/account", false},
      {"logs_fetch_json", "/api/v1/logs/%2e%2E/auth", false},
      {"codex_fetch_json", "/api/v1/db/item/5?name=a..b", true},
      {"codex_fetch_json", "/api/v1/db/x.y", true},
      {"codex_fetch_json", "/api/v1/db/a..b/.c/...", true},
      {"codex_fetch_json", "/api/v1/db/search?q=../x%2f", true},
      {"codex_fetch_json", "/api/v1/db/a%2e", true},
      {"logs_fetch_json", "/api/v1/logs/reports/AB.12", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Accepted cases raise the count as the loop goes on, so each case compares with the count
    // just before it rather than with zero.
    const std::size_t before = recorder_.count();
    auto reply = call(c.command, Json{{"relPathAndQuery", c.path}});
    if (c.sent) {
      ASSERT_TRUE(reply) << reply.error();
      EXPECT_EQ(recorder_.count(), before + 1);
      continue;
    }
    ASSERT_FALSE(reply);
    const std::string service = std::string(c.command) == "logs_fetch_json" ? "Logs" : "DB";
    EXPECT_EQ(reply.error(), "Failed reaching Corvanthe " + service + " server: refused path " + c.path);
    EXPECT_EQ(recorder_.count(), before);
  }
}

// The second server differs from the first only in its port, which is enough to make it another
// host for the token. The redirect itself is followed, so the reply is a success.
TEST_F(CodexServerTest, TheTokenNeverFollowsARedirectToAnotherHost) {
  RequestRecorder elsewhere;
  LoopbackServer other([&](httplib::Server& s) { s.Get(R"(/.*)", elsewhere.handler(R"({"ok":true})", "application/json")); });
  status_ = 302;
  location_ = other.url() + "/api/v1/db/item/1";
  body_ = "";
  auto reply = fetch("/api/v1/db/item/1");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(elsewhere.count(), 1u);
  EXPECT_EQ(elsewhere.last().header("Authorization"), "<absent>");
  // The first request did carry the token, so its absence at the second server comes from the
  // redirect and not from a missing session.
  EXPECT_EQ(recorder_.last().header("Authorization"), "Bearer tok-9");
}

TEST_F(CodexServerTest, PostSendsTheCompactBodyInKeyOrder) {
  body_ = R"({"comment":{"id":88,"body":"Drops from \"Baron\""}})";
  status_ = 201;
  auto reply = post("Drops from \"Baron\"\nat [55.2, 61.0]");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["comment"]["id"], 88);
  auto seen = recorder_.last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/api/v1/db/comments");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok-9");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // The keys are in alphabetical order, not in the order the command received them, and the line
  // break travels as an escape inside the JSON string.
  EXPECT_EQ(seen.body, R"({"body":"Drops from \"Baron\"\nat [55.2, 61.0]","flavor":"forever","id":19019,"kind":"item"})");

  // The id is a signed 64-bit integer, sent as a JSON integer.
  ASSERT_TRUE(call("codex_post_comment",
                   Json{{"kind", "npc"}, {"id", -9007199254740993LL}, {"flavor", "retail"}, {"body", ""}}));
  // This id is one beyond 2^53 in size, so a detour through a double would change it to
  // -9007199254740992. An empty comment text is passed on as it is.
  EXPECT_EQ(recorder_.last().body, R"({"body":"","flavor":"retail","id":-9007199254740993,"kind":"npc"})");
}

TEST_F(CodexServerTest, DeleteAddressesTheCommentByItsDecimalId) {
  body_ = R"({"ok":true})";
  // Covers a negative id and the largest signed 64-bit value, which must reach the path digit for
  // digit with no exponent or rounding.
  for (std::int64_t id : {std::int64_t{1}, std::int64_t{-4}, std::int64_t{9223372036854775807}}) {
    auto reply = call("codex_delete_comment", Json{{"commentId", id}});
    ASSERT_TRUE(reply) << reply.error();
    auto seen = recorder_.last();
    EXPECT_EQ(seen.method, "DELETE");
    EXPECT_EQ(seen.path, "/api/v1/db/comments/" + std::to_string(id));
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok-9");
  }
}

// Each command has its own message for a missing session, and a token of blanks counts as no
// session for both.
TEST_F(CodexServerTest, CommentCommandsNeedASessionAndSendNothingWithout) {
  for (std::optional<std::string> token : {std::optional<std::string>{}, std::optional<std::string>{"   "}}) {
    sign_in(token);
    EXPECT_EQ(post("hello").error(), "Sign in with Battle.net to post Codex comments.");
    EXPECT_EQ(call("codex_delete_comment", Json{{"commentId", 3}}).error(), "Authentication required.");
  }
  EXPECT_EQ(recorder_.count(), 0u);
  // Malformed arguments are refused before the body runs.
  EXPECT_FALSE(call("codex_post_comment", Json{{"kind", "item"}, {"id", "12"}, {"flavor", "forever"}, {"body", "x"}}));
  // A fraction is refused instead of being cut to 1, which would address a different comment.
  EXPECT_FALSE(call("codex_delete_comment", Json{{"commentId", 1.5}}));
  EXPECT_EQ(recorder_.count(), 0u);
}

}  // namespace
}  // namespace corvanthe
