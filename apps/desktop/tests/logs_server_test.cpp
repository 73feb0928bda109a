/*
 * Checks the logs commands for fetching and deleting against a loopback server that plays the logs
 * service. A test sets the status and body to answer, and the config written by the fixture points
 * the commands at the loopback port and holds the session. The recorder keeps what arrived, so a
 * test can compare method, path, query and Authorization header, or show by the request count that
 * nothing was sent. The config has to be written before a command runs, as the address and token
 * come from it.
 */
#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "loopback_server.hpp"
#include "store/config.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::RequestRecorder;

// A logs service that answers every read and delete with the status and body the test sets.
class LogsServerTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    server_.emplace([this](httplib::Server& s) {
      // The handler reads the status and body at request time, so a test can change them between
      // calls without a new server.
      auto answer = recorder_.handler([this](const httplib::Request&, httplib::Response& res) {
        res.status = status_;
        res.set_content(body_, "application/json");
      });
      s.Get(R"(/.*)", answer);
      s.Delete(R"(/.*)", answer);
    });
    // The blanks around the token are deliberate: the tests expect "Bearer tok-7", so the command
    // has to trim it.
    sign_in("  tok-7 ");
  }
  void TearDown() override {
    // Stops the server and joins its thread while the body text, which the handler reads and which
    // is declared after the server, still exists.
    server_.reset();
    CommandTest::TearDown();
  }
  void sign_in(std::optional<std::string> token) {
    AppConfig config = load_config(state().store);
    // The trailing slash checks the joining: the recorded paths must still begin with a single
    // "/".
    config.market_server_url = server_->url() + "/";
    config.auth_session.reset();
    if (token) config.auth_session = CorvantheAuthSession{*token, {42, "sub", "Ana#1234", 0}, 1};
    ASSERT_TRUE(write_config(state().store, config));
  }
  Result<Json> fetch(const std::string& path) { return call("logs_fetch_json", Json{{"relPathAndQuery", path}}); }

  RequestRecorder recorder_;
  std::optional<LoopbackServer> server_;
  int status_ = 200;
  std::string body_ = R"({"reports":[{"code":"CVab12CD34"}]})";
};

TEST_F(LogsServerTest, FetchPassesTheReplyThroughWithTheSessionWhenThereIsOne) {
  auto reply = fetch("/api/v1/logs/reports?flavor=forever&q=Molten%20Core&limit=40");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, Json::parse(body_));
  auto seen = recorder_.last();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.path, "/api/v1/logs/reports");
  EXPECT_EQ(seen.query, "flavor=forever&q=Molten%20Core&limit=40");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok-7");

  // Signed out, and a token of blanks, send no header.
  for (std::optional<std::string> token : {std::optional<std::string>{}, std::optional<std::string>{" \t "}}) {
    // Reading works without a session, unlike deleting, which is refused when signed out.
    sign_in(token);
    ASSERT_TRUE(fetch("/api/v1/logs/reports/CV1"));
    EXPECT_EQ(recorder_.last().header("Authorization"), "<absent>");
  }
}

// A string under "error" is added to the message after the status; the number 5 is ignored.
// Success alone is not enough: 200 or 204 with an empty body is still a failure, because the reply
// has to be JSON.
TEST_F(LogsServerTest, FetchFailures) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {404, R"({"error": "Report not found"})", "Corvanthe Logs answered with an error (HTTP 404): Report not found."},
      {502, "", "Corvanthe Logs answered with an error (HTTP 502)."},
      {500, R"({"error": 5})", "Corvanthe Logs answered with an error (HTTP 500)."},
      {200, "", "Corvanthe Logs sent an answer that could not be read."},
      {204, "", "Corvanthe Logs sent an answer that could not be read."},
  };
  for (const auto& c : cases) {
    status_ = c.status;
    body_ = c.body;
    auto reply = fetch("/api/v1/logs/reports/CV1");
    ASSERT_FALSE(reply) << c.status;
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(reply.error().starts_with(c.message)) << reply.error();
    } else {
      EXPECT_EQ(reply.error(), c.message);
    }
  }
  // An address nothing listens on.
  AppConfig config = load_config(state().store);
  config.market_server_url = "http://127.0.0.1:1";
  ASSERT_TRUE(write_config(state().store, config));
  auto unreachable = fetch("/api/v1/logs/reports");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "Corvanthe Logs could not be reached. Check your internet connection and try again.");
}

// Only paths under "/api/v1/logs/" pass, and not with a second slash, a backslash, "@", "#", a
// blank or a control character. A newline, for example, would end the request line and turn "Host:
// x" into a header.
TEST_F(LogsServerTest, FetchRefusesPathsOutsideTheLogsReadsBeforeSending) {
  for (const std::string& path : std::vector<std::string>{"", "api/v1/logs/reports", "/api/v1/guilds", "/api/v1/logs", "/api/v1/logs//evil.example/x",
        "/api/v1/logs/reports\\x", "/api/v1/logs/@evil.example", "/api/v1/logs/reports#x", "/api/v1/logs/a b",
        std::string("/api/v1/logs/a\nHost: x"), "/api/v1/logs/a\x7f"}) {
    auto reply = fetch(path);
    ASSERT_FALSE(reply) << path;
    EXPECT_EQ(reply.error(), "Failed reaching Corvanthe Logs server: refused path " + path);
  }
  // The refusal comes before any connection, so the recorder stays empty.
  EXPECT_EQ(recorder_.count(), 0u);
}

TEST_F(LogsServerTest, DeleteAddressesOneTrimmedEncodedSegment) {
  body_ = R"({"ok":true})";
  struct Case {
    std::string code;
    std::string path;
  };
  for (const auto& c : std::vector<Case>{{"  CVab12CD34 \t", "/api/v1/logs/reports/CVab12CD34"},
                                         {"CV1/../../guilds?x=1", "/api/v1/logs/reports/CV1/../../guilds?x=1"},
                                         {"a b#c", "/api/v1/logs/reports/a b#c"}}) {
    auto reply = call("logs_delete_report", Json{{"code", c.code}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json::parse(body_));
    auto seen = recorder_.last();
    EXPECT_EQ(seen.method, "DELETE");
    // The server decodes the target: an unencoded "/.." would have been resolved away and an
    // unencoded "?" or "#" would have ended the path.
    EXPECT_EQ(seen.path, c.path);
    EXPECT_EQ(seen.query, "");
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok-7");
  }
  EXPECT_EQ(recorder_.count(), 3u);
}

TEST_F(LogsServerTest, DeleteFailures) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // A body that is not JSON, such as "<html>", adds nothing to the message; the status alone is
  // reported.
  for (const auto& c : std::vector<Case>{{403, R"({"error": "Only the uploader can delete this report."})",
                                          "Corvanthe Logs answered with an error (HTTP 403): Only the uploader can delete this report."},
                                         {500, "<html>", "Corvanthe Logs answered with an error (HTTP 500)."},
                                         {200, "", "Corvanthe Logs sent an answer that could not be read."}}) {
    status_ = c.status;
    body_ = c.body;
    auto reply = call("logs_delete_report", Json{{"code", "CV1"}});
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with(c.message)) << reply.error();
  }
  // The count is taken before signing out, so an equal count afterwards shows that the refusal was
  // made locally.
  const auto sent = recorder_.count();
  sign_in(std::nullopt);
  EXPECT_EQ(call("logs_delete_report", Json{{"code", "CV1"}}).error(),
            "Sign in with Battle.net first to delete your uploaded reports.");
  EXPECT_EQ(recorder_.count(), sent);
}

}  // namespace
}  // namespace corvanthe
