// The account with the web service against a fake service of our own on loopback: status,
// sign-out, pass-through requests and their error replies, the code exchange, the hand-off,
// and the Battle.net sign-in through the loopback listener (real TCP connections) and
// through deep links. The listener's deadlines run on a ManualClock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "account/account.hpp"
#include "account/bnet_login.hpp"
#include "account/sign_in_page.hpp"
#include "app/app_state.hpp"
#include "command_fixture.hpp"
#include "common/clock.hpp"
#include "loopback_server.hpp"
#include "records/record.hpp"
#include "store/config.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::RequestRecorder;
using testing::SeenRequest;

// The battletag here differs from the "Old#1" of stored_session(), so a test can tell a user
// fetched from the service from the one already in the settings.
constexpr const char* kUserJson = R"({"id":42,"bnetSub":"sub-42","battletag":"Ana#1234","createdAt":1690000000})";

// Filled by position, as in {204, ""}, so the order of the fields matters. A reply that names no
// type goes out as JSON.
struct Reply {
  int status = 200;
  std::string body;
  std::string type = "application/json";
};

// The web service's endpoints in their real shapes; every reply can be replaced by a test.
class FakeWebService {
 public:
  // The handlers reach the other members through `this` on the server's threads. The usual replies
  // are set in the constructor's body, when server_ already exists, which works because set() and
  // reply_for() share a lock.
  FakeWebService()
      : server_([this](httplib::Server& s) {
          // Records the request before choosing the reply, so a test that holds an answer finds
          // its request in seen(). The key is method, blank and path; the query is not part of it,
          // so "GET /api/v1/guilds" also answers a request for /api/v1/guilds?x=1.
          auto route = [this](const httplib::Request& req, httplib::Response& res) {
            recorder_.record(req);
            Reply reply = reply_for(req.method + " " + req.path);
            res.status = reply.status;
            // An empty body sets no content, so such a reply carries no content type either. The
            // 204, 401 and 404 cases without a body depend on this.
            if (!reply.body.empty()) res.set_content(reply.body, reply.type);
          };
          // The pattern matches whatever path is asked for, so a request no test foresaw is still
          // recorded and counted. PATCH is routed too: if the client sent one, the test would see
          // the method "PATCH" rather than a missing route.
          s.Get(".*", route);
          s.Post(".*", route);
          s.Put(".*", route);
          s.Delete(".*", route);
          s.Patch(".*", route);
        }) {
    set("GET /api/v1/auth/config", {200, R"({"bnetConfigured":true,"loginUrl":"","callbackUrl":"https://svc/cb"})"});
    set("GET /api/v1/auth/me", {200, kUserJson});
    set("POST /api/v1/auth/logout", {200, "{}"});
    set("POST /api/v1/auth/exchange", {200, std::string(R"({"token":"tok-new","user":)") + kUserJson + "}"});
    set("POST /api/v1/auth/web-handoff", {200, R"({"code":"a b/c"})"});
  }

  // Replaces the earlier reply for the same key from the next request on. Tests call it between
  // requests, while the server's threads may be reading the map, hence the lock.
  void set(const std::string& key, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[key] = std::move(reply);
  }
  std::string url() const { return server_.url(); }
  std::vector<SeenRequest> seen() const { return recorder_.seen(); }
  // Matches the path alone, whatever the method, and keeps the order of arrival. Tests use it to
  // look at one endpoint without counting side requests such as the one for the configuration.
  std::vector<SeenRequest> seen(const std::string& path) const {
    std::vector<SeenRequest> out;
    for (auto& r : recorder_.seen()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
  std::size_t count() const { return recorder_.count(); }

 private:
  // Answers a copy, so the lock is released before the reply is sent and a later set() cannot
  // change it halfway. A key with no reply set gets 200 with a small JSON object, which is enough
  // for tests that look only at the request.
  Reply reply_for(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = replies_.find(key);
    return found == replies_.end() ? Reply{200, R"({"ok":true})"} : found->second;
  }

  // Guards replies_ only; the recorder is called outside this lock.
  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  RequestRecorder recorder_;
  // Declared last on purpose: members are built in order and destroyed in reverse, so the mutex,
  // the map and the recorder exist before the first request can arrive and outlive the server that
  // uses them.
  LoopbackServer server_;
};

// A session as an earlier sign-in would have left it, with a fixed sign-in time that tests compare
// after a refresh. Tests also pass tokens padded with blanks or made only of blanks, to see how
// they are trimmed.
CorvantheAuthSession stored_session(std::string token = "tok-old") {
  return CorvantheAuthSession{std::move(token), {42, "sub-42", "Old#1", 0}, 1700000000};
}

// A raw TCP client, as a browser (or a stalled one) would be.
class RawClient {
 public:
  // Keeps the outcome of the connection instead of failing the test, because for port_refused() a
  // refused connection is the expected result.
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Success means only that the kernel took the connection for a listening socket. The listener
    // may not have accepted it yet, so connected() says nothing about whether anybody is reading.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a peer that has already closed into an error return; without it SIGPIPE
  // could end the whole test process. ASSERT_EQ needs a function returning void and leaves only
  // this function, so the caller carries on after a failed send.
  void send_text(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size()); }

  // Reads until the peer closes; nothing when it has not closed within `wait`.
  std::optional<std::string> read_to_close(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + wait;
    // This limit runs on real time, not on the fixture's ManualClock, so advancing the clock does
    // not shorten the wait.
    while (std::chrono::steady_clock::now() < until) {
      pollfd entry{fd_, POLLIN, 0};
      // Polls in slices of 50 ms so that the limit is checked again even when nothing arrives. A
      // time-out and an interrupted poll are treated alike: try again.
      if (::poll(&entry, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      // Zero is an orderly close and a negative result a broken connection; both count as closed.
      // The text may be empty, which means that the peer closed without an answer.
      if (got <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    // The peer is still open. Bytes read so far are dropped, so callers must keep this result
    // apart from an empty string.
    return std::nullopt;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// The target goes into the request line as it is, so callers must percent-encode it themselves.
// The request asks for keep-alive, as browsers do, yet read_to_close() ends only when the listener
// closes the connection regardless.
std::string browser_request(const std::string& target, const std::string& method = "GET") {
  return method + " " + target +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64) Firefox/128.0\r\n"
         "Accept: text/html,application/xhtml+xml\r\nAccept-Language: en-US,en;q=0.5\r\n"
         "Connection: keep-alive\r\nUpgrade-Insecure-Requests: 1\r\n\r\n";
}

// A token of the same length that differs from `token` in its last digit.
std::string other_token(std::string token) {
  // A last digit of '0' becomes '1' and anything else becomes '0', so the result always differs
  // while its length stays the same. A comparison must therefore look at the last digit to refuse
  // it. The token must not be empty.
  token.back() = token.back() == '0' ? '1' : '0';
  return token;
}

// Waits (with a generous bound) for a condition another thread makes true.
bool eventually(const std::function<bool()>& done) {
  // 2000 rounds of 10 ms give about 20 seconds of real time, plus what the condition itself takes.
  // The condition is called repeatedly, so it must bear being asked again.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, for a condition that came true during the final sleep.
  return done();
}

// Gives each test its own fake service and points the settings at it, so commands run by name
// reach that service. Helpers read and write the settings and the sign-in record directly, which
// lets a test set up states without walking through a sign-in.
class AccountTest : public testing::CommandTest {
 protected:
  // The runtime takes its time from clock_, so the listener's time-outs pass only when a test
  // advances it. The record's expires_at is compared with unix_now() instead, and tests move that
  // by writing the field.
  Runtime::Options runtime_options() override {
    return {.workers = 4, .blocking_workers = 2, .clock = &clock_};
  }
  // The base comes first because set_server() writes through state(). The service must exist
  // before its address, with the port it was given, can be stored.
  void SetUp() override {
    CommandTest::SetUp();
    service_.emplace();
    set_server(service_->url());
  }
  // The service goes last, so that a request still under way while the base is taken down has
  // somewhere to go.
  void TearDown() override {
    // A listener still running would hold the runtime's shutdown.
    cancel_pending_bnet_login(*state().bnet_login);
    CommandTest::TearDown();
    service_.reset();
  }

  // Changes the stored settings rather than an object in memory, so the next command picks the
  // address up. The empty Status tells update_config that the change may be saved.
  void set_server(const std::string& url) {
    ASSERT_TRUE(update_config(state().store, [&](AppConfig& c) -> Status {
      c.market_server_url = url;
      return {};
    }));
  }
  // Puts a session in place with no request to the service, so request counts taken afterwards
  // hold only what the tested command sent.
  void store_session(std::optional<CorvantheAuthSession> session) {
    ASSERT_TRUE(update_config(state().store, [&](AppConfig& c) -> Status {
      c.auth_session = session;
      return {};
    }));
  }
  // Loads the settings anew on each call, so the answer reflects what the last command saved and
  // not a copy taken earlier.
  std::optional<CorvantheAuthSession> session() { return load_config(state().store).auth_session; }

  // On failure the test is marked failed but goes on with a null Json. error() is read only then,
  // because googletest evaluates the streamed message only when the expectation fails.
  Json ok(const std::string& name, Json args = Json::object()) {
    auto answer = call(name, args);
    EXPECT_TRUE(answer) << name << ": " << answer.error();
    return answer ? *answer : Json();
  }
  // The reverse of ok(): an answer where an error was expected marks the test failed and yields an
  // empty string, which the caller's comparison then reports as well.
  std::string error_of(const std::string& name, Json args = Json::object()) {
    auto answer = call(name, args);
    EXPECT_FALSE(answer) << name << " answered " << (answer ? answer->dump() : "");
    return answer ? std::string() : answer.error();
  }

  // Starts a sign-in; answers its start record.
  Json start() { return ok("start_bnet_oauth_login"); }
  static int port_of(const Json& started) {
    std::string url = started["callbackUrl"];
    auto colon = url.rfind(':');
    return std::stoi(url.substr(colon + 1));
  }
  // Uses a fresh connection per request and answers the raw bytes, status line and headers
  // included. Nothing comes back when the listener has not closed in time, which is different from
  // an empty answer.
  std::optional<std::string> request_to(int port, const std::string& target, const std::string& method = "GET") {
    RawClient client(port);
    EXPECT_TRUE(client.connected());
    client.send_text(browser_request(target, method));
    return client.read_to_close();
  }
  // Copies the two fields while the lock is held, so the result stays usable after the listener's
  // thread changes the record. No value means that there is no sign-in record; code that goes
  // straight to `->first` relies on one being there.
  std::optional<std::pair<std::string, std::optional<std::string>>> record_status() {
    auto slot = state().bnet_login->lock();
    if (!*slot) return std::nullopt;
    return std::make_pair((*slot)->status, (*slot)->error);
  }
  // When the port is still open, the probe itself is a connection that closes without sending a
  // byte. The listener has to put up with that and keep waiting, as the deep link test expects.
  static bool port_refused(int port) {
    RawClient client(port);
    return !client.connected();
  }

  ManualClock clock_;
  // Optional so that a test can take the service away in the middle and see what the commands do
  // when nobody answers.
  std::optional<FakeWebService> service_;
};

// ---- status and sign-out ---------------------------------------------------------------

TEST_F(AccountTest, StatusSignedOutAsksOnlyForTheConfigurationAndFillsDefaults) {
  // Asks for verification while signed out: with no session there is nothing to verify, so the
  // request for the configuration is the only one.
  Json status = ok("get_corvanthe_auth_status", {{"verify", true}});
  const std::string base = service_->url();
  // Comparing the dumps fixes the order of the keys as well as the values. The service gave an
  // empty loginUrl, which is replaced by the base plus "/auth/login", while its callbackUrl is
  // taken over.
  EXPECT_EQ(status.dump(), Json({{"loggedIn", false},
                                 {"user", nullptr},
                                 {"serverUrl", base},
                                 {"serverBnetConfigured", true},
                                 {"loginUrl", base + "/auth/login"},
                                 {"callbackUrl", "https://svc/cb"}})
                               .dump());
  ASSERT_EQ(service_->count(), 1u);
  EXPECT_EQ(service_->seen()[0].path, "/api/v1/auth/config");
  EXPECT_EQ(service_->seen()[0].header("Authorization"), "<absent>");

  // Unusable configuration replies leave the defaults.
  for (Reply bad : {Reply{500, R"({"bnetConfigured":true,"callbackUrl":"x"})"}, Reply{200, R"({"bnetConfigured":true})"},
                    Reply{200, "not json"}}) {
    // The second reply says bnetConfigured is true but has no callbackUrl, and false is expected:
    // a reply is used whole or not at all. The first one is well formed and is still ignored
    // because of its status 500.
    service_->set("GET /api/v1/auth/config", bad);
    Json fallback = ok("get_corvanthe_auth_status", {{"verify", false}});
    EXPECT_EQ(fallback["serverBnetConfigured"], false) << bad.body;
    EXPECT_EQ(fallback["callbackUrl"], base + "/api/v1/auth/bnet/callback") << bad.body;
  }
  // An empty callback address from the service is taken as it is; a login page replaces the default.
  service_->set("GET /api/v1/auth/config", {200, R"({"bnetConfigured":false,"loginUrl":"https://l","callbackUrl":""})"});
  Json given = ok("get_corvanthe_auth_status", {{"verify", false}});
  // The two addresses follow different rules: an empty loginUrl falls back to the default, as
  // checked above, but an empty callbackUrl is kept.
  EXPECT_EQ(given["callbackUrl"], "");
  EXPECT_EQ(given["loginUrl"], "https://l");
  EXPECT_TRUE(error_of("get_corvanthe_auth_status").starts_with("invalid args `verify`")) << "verify is required";
}

TEST_F(AccountTest, VerifyRefreshesTheUserKeepsItOnOtherStatusesAndSignsOutOn401) {
  store_session(stored_session());
  Json status = ok("get_corvanthe_auth_status", {{"verify", true}});
  EXPECT_EQ(status["loggedIn"], true);
  EXPECT_EQ(status["user"]["battletag"], "Ana#1234");
  // The answer goes to the user interface, so the token must not appear anywhere in it.
  EXPECT_EQ(status.dump().find("tok-old"), std::string::npos);
  auto me = service_->seen("/api/v1/auth/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].header("Authorization"), "Bearer tok-old");
  ASSERT_TRUE(session());
  // Verification replaces the user, "Old#1" by "Ana#1234", and writes it to the settings; the
  // token and the time of sign-in must survive that write.
  EXPECT_EQ(session()->user.battletag, "Ana#1234");
  EXPECT_EQ(session()->token, "tok-old");
  EXPECT_EQ(session()->logged_in_at, 1700000000u);

  // Only a 401 ends the session. A 403 or a server error says nothing certain about the token, so
  // the user stays signed in with the data already stored.
  for (int code : {403, 500}) {
    service_->set("GET /api/v1/auth/me", {code, R"({"error":"no"})"});
    EXPECT_EQ(ok("get_corvanthe_auth_status", {{"verify", true}})["loggedIn"], true) << code;
    EXPECT_TRUE(session()) << code;
  }
  // The body is empty here, so the status alone must bring about the sign-out.
  service_->set("GET /api/v1/auth/me", {401, ""});
  Json gone = ok("get_corvanthe_auth_status", {{"verify", true}});
  EXPECT_EQ(gone["loggedIn"], false);
  EXPECT_EQ(gone["user"], nullptr);
  EXPECT_FALSE(session());
  // The rest of the settings stayed.
  EXPECT_EQ(load_config(state().store).market_server_url, service_->url());
}

TEST_F(AccountTest, LogoutTellsTheServiceAndSignsOutEvenWhenItIsUnreachable) {
  EXPECT_EQ(ok("logout_corvanthe_account")["loggedIn"], false);
  // Looks at the logout path alone, because the status that the command answers may need a request
  // of its own for the configuration.
  EXPECT_TRUE(service_->seen("/api/v1/auth/logout").empty()) << "nothing to sign out of";

  store_session(stored_session());
  EXPECT_EQ(ok("logout_corvanthe_account")["loggedIn"], false);
  auto logout = service_->seen("/api/v1/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].method, "POST");
  EXPECT_EQ(logout[0].header("Authorization"), "Bearer tok-old");
  EXPECT_FALSE(session());

  // The service gone: still signed out locally.
  store_session(stored_session());
  // The address has to be read before the service is destroyed; the settings go on naming it, and
  // the status must still report it.
  const std::string base = service_->url();
  service_.reset();
  Json status = ok("logout_corvanthe_account");
  EXPECT_EQ(status["loggedIn"], false);
  // False is the default used when the configuration cannot be fetched; the unreachable service
  // must not turn the sign-out into an error.
  EXPECT_EQ(status["serverBnetConfigured"], false);
  EXPECT_EQ(status["serverUrl"], base);
  EXPECT_FALSE(session());
  service_.emplace();
}

// ---- pass-through requests ---------------------------------------------------------------

TEST_F(AccountTest, PassThroughReadsMethodBodyAndTokenAsTheServiceExpects) {
  struct Case {
    const char* method;
    const char* sent;
  };
  // The method is trimmed and read without regard to case. POST, PUT and DELETE go through;
  // anything else, here "patch" and an empty string, is sent as GET.
  for (Case c : std::vector<Case>{{" post ", "POST"}, {"Post", "POST"}, {"put", "PUT"}, {"DELETE", "DELETE"},
                                  {"patch", "GET"}, {"", "GET"}, {"get", "GET"}}) {
    ok("server_api_request", {{"method", c.method}, {"relPathAndQuery", "/api/v1/guilds?x=1"}});
    // seen() answers a temporary vector, so the last request is copied out of it rather than
    // referred to.
    auto last = service_->seen().back();
    EXPECT_EQ(last.method, c.sent) << "[" << c.method << "]";
    EXPECT_EQ(last.path, "/api/v1/guilds");
    EXPECT_EQ(last.query, "x=1");
    EXPECT_EQ(last.header("Authorization"), "<absent>") << "signed out";
  }

  // No body, no content type, whatever the method.
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    // Callers may write the missing body either way, and both must look the same to the service. A
    // null turned into the text "null" would fail the check for an empty body below.
    for (const bool null_body : {true, false}) {  // a null body, or none given
      Json arguments{{"method", method}, {"relPathAndQuery", "/api/v1/guilds/x"}};
      if (null_body) arguments["body"] = nullptr;
      ok("server_api_request", arguments);
      const auto last = service_->seen().back();
      EXPECT_EQ(last.method, method);
      EXPECT_EQ(last.body, "") << method;
      EXPECT_EQ(last.header("Content-Type"), "<absent>") << method << " " << arguments.dump();
    }
  }
  ok("server_api_request", {{"method", "POST"}, {"relPathAndQuery", "/api/v1/armory/sync-bnet"}, {"body", Json::object()}});
  // An empty object is a body, unlike null: it is sent as "{}" together with its content type.
  EXPECT_EQ(service_->seen().back().body, "{}");
  EXPECT_EQ(service_->seen().back().header("Content-Type"), "application/json");

  // Trimming leaves nothing of this token, and a header reading "Bearer " with no token after it
  // must not go out.
  store_session(stored_session("   "));
  ok("server_api_request", {{"method", "GET"}, {"relPathAndQuery", "/api/v1/guilds"}});
  EXPECT_EQ(service_->seen().back().header("Authorization"), "<absent>") << "a blank token sends no header";
  store_session(stored_session("  tok-9 \t"));
  ok("server_api_request", {{"method", "GET"}, {"relPathAndQuery", "/api/v1/guilds"}});
  EXPECT_EQ(service_->seen().back().header("Authorization"), "Bearer tok-9");
}

TEST_F(AccountTest, PassThroughAnswersAndErrorReplies) {
  // A case with a value expects success; one without expects an error with the given message.
  struct Case {
    const char* name;
    Reply reply;
    std::optional<Json> value;
    std::string message;
  };
  // A success needs a 2xx status and a body that parses: "null" is a valid answer, an empty 204 is
  // not. For other statuses the service's text is added only when "error" is a string that is not
  // empty, so 409 ends in ": Already in a guild." while {"error":5} yields just "(HTTP 400).".
  const std::vector<Case> cases = {
      {"object", {200, R"({"guilds":[1,2]})"}, Json::parse(R"({"guilds":[1,2]})"), ""},
      {"json null", {200, "null"}, Json(nullptr), ""},
      {"array", {201, "[true, 3]"}, Json::parse("[true,3]"), ""},
      {"empty 204", {204, ""}, std::nullopt, "Corvanthe Codex sent an answer that could not be read."},
      {"not json", {200, "<html>", "text/html"}, std::nullopt, "Corvanthe Codex sent an answer that could not be read."},
      {"own error", {409, R"({"error":"Already in a guild."})"}, std::nullopt, "Corvanthe Codex answered with an error (HTTP 409): Already in a guild."},
      {"empty error", {400, R"({"error":""})"}, std::nullopt, "Corvanthe Codex answered with an error (HTTP 400)."},
      {"number error", {400, R"({"error":5})"}, std::nullopt, "Corvanthe Codex answered with an error (HTTP 400)."},
      {"plain text", {500, "boom", "text/plain"}, std::nullopt, "Corvanthe Codex answered with an error (HTTP 500)."},
      {"no body", {404, ""}, std::nullopt, "Corvanthe Codex answered with an error (HTTP 404)."},
  };
  for (const auto& c : cases) {
    service_->set("POST /api/v1/db/comments", c.reply);
    auto answer = call("server_api_request", Json{{"method", "POST"}, {"relPathAndQuery", "/api/v1/db/comments"},
                                               {"body", {{"text", "hi"}}}});
    // The JSON null case belongs here as well: its optional holds a Json that is null, which is
    // not the same as an empty optional.
    if (c.value) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error();
      EXPECT_EQ(*answer, *c.value) << c.name;
    } else {
      ASSERT_FALSE(answer) << c.name;
      if (c.message.ends_with(": ")) {
        EXPECT_TRUE(answer.error().starts_with(c.message)) << c.name << ": " << answer.error();
        EXPECT_GT(answer.error().size(), c.message.size()) << c.name;
      } else {
        EXPECT_EQ(answer.error(), c.message) << c.name;
      }
    }
  }
  // No reply at all.
  set_server("http://127.0.0.1:1");
  auto unreachable = call("server_api_request", Json{{"method", "GET"}, {"relPathAndQuery", "/api/v1/guilds"}});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "The Corvanthe server could not be reached. Check your internet connection and try again.");
}

TEST_F(AccountTest, PassThroughReachesNoOtherHostAndTheTokenStaysOnTheBase) {
  store_session(stored_session("tok-secret"));
  // A second server stands for any other host: nothing may reach it.
  RequestRecorder elsewhere;
  // The recorder is declared before the server that writes to it, so it is destroyed after it.
  LoopbackServer other([&](httplib::Server& s) { s.Get(".*", elsewhere.handler("{}", "application/json")); });

  // A path must begin with a slash, because it is appended to the base as text. A leading '@'
  // would turn the base's host into user info and name a new host after it; a leading '.' or
  // letter would lengthen the host name.
  for (const char* path : {"@evil.example/x", ".evil.example", "api/v1/guilds", "evil.example/x", ""}) {
    const std::size_t before = service_->count();
    auto answer = call("server_api_request", Json{{"method", "GET"}, {"relPathAndQuery", path}});
    ASSERT_FALSE(answer) << path;
    // The count must not move: the path is refused before a request is made, not after the service
    // has answered.
    EXPECT_EQ(service_->count(), before) << path;
  }
  // "//host/x" stays a path on the base's own host.
  ok("server_api_request", {{"method", "GET"}, {"relPathAndQuery", "//evil.example/x"}});
  // The address is built by appending, not by resolving a relative reference, so the double slash
  // does not begin a new host and the token may go along.
  EXPECT_EQ(service_->seen().back().path, "//evil.example/x");
  EXPECT_EQ(service_->seen().back().header("Authorization"), "Bearer tok-secret");

  // A redirect to another host (port) is followed without the token.
  service_->set("GET /api/v1/redirect", {302, ""});
  // The redirect handler captures this string by reference, so it has to be declared before the
  // server that uses it and outlive it.
  const std::string target = other.url("/landed");
  FakeWebService* svc = &*service_;
  (void)svc;
  LoopbackServer redirector([&](httplib::Server& s) {
    s.Get("/api/v1/redirect", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
  });
  set_server(redirector.url());
  ok("server_api_request", {{"method", "GET"}, {"relPathAndQuery", "/api/v1/redirect"}});
  ASSERT_EQ(elsewhere.count(), 1u);
  EXPECT_EQ(elsewhere.last().path, "/landed");
  EXPECT_EQ(elsewhere.last().header("Authorization"), "<absent>");

  // A plain-http base on another host never gets the token either.
  EXPECT_FALSE(may_attach_credentials("http://example.com/api", "http://example.com"));
}

TEST(WebServiceRules, QueryEncoderAndJoinedAddress) {
  // A space becomes %20 and not '+', and the slash is encoded too, since the result stands inside
  // a query value.
  EXPECT_EQ(percent_encode_query_value("a b/c"), "a%20b%2Fc");
  // Encoding works on bytes: the two UTF-8 bytes of one letter give two escapes.
  EXPECT_EQ(percent_encode_query_value("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode_query_value("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percent_encode_query_value(""), "");

  EXPECT_TRUE(web_service_url("https://corvanthe.app", "/api/v1/x"));
  EXPECT_TRUE(web_service_url("https://corvanthe.app", "//evil.example/x"));
  // Without the slash the text would run into the host part: ":8443/x" would add a port, and "x"
  // would turn "corvanthe.app" into "corvanthe.appx".
  for (const char* path : {"@evil.example/x", ".evil.example/x", ":8443/x", "x"}) {
    EXPECT_FALSE(web_service_url("https://corvanthe.app", path)) << path;
  }
}

// ---- code exchange and hand-off ---------------------------------------------------------------

TEST_F(AccountTest, ExchangeStoresTheSessionOrLeavesTheSettingsAlone) {
  // A code of nothing but blanks is refused before the network is used, as the count on the next
  // line confirms.
  EXPECT_EQ(exchange_bnet_login_code(*state().http, state().store, " \t ").error(), "Missing authorization exchange code.");
  EXPECT_EQ(service_->count(), 0u);

  // Another account is signed in beforehand. The exchange must replace it whole, and must not send
  // its token along with the code.
  store_session(CorvantheAuthSession{"tok-other", {9, "s9", "Other#9", 0}, 1});
  auto status = exchange_bnet_login_code(*state().http, state().store, "  code-1 ");
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->logged_in);
  EXPECT_EQ(status->user->battletag, "Ana#1234");
  auto sent = service_->seen("/api/v1/auth/exchange");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"code":"code-1"})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("Authorization"), "<absent>");
  ASSERT_TRUE(session());
  EXPECT_EQ(session()->token, "tok-new");
  EXPECT_GT(session()->logged_in_at, 1700000000u);
  EXPECT_TRUE(service_->seen("/api/v1/auth/me").empty()) << "the fresh session is not checked again";

  // Takes the complete settings as text, so that a failed exchange which touched any setting, not
  // just the session, would show up below.
  const std::string before = json::to_compact(load_config(state().store));
  struct Case {
    Reply reply;
    std::string message;
  };
  // A 200 is not enough. The first reply has no user and the second names "token" twice, which
  // leaves open which value counts; both are refused as unreadable and nothing is saved. The other
  // two carry the service's status, with its text where there is one.
  for (const Case& c : std::vector<Case>{
           {{200, R"({"token":"t"})"}, "The Corvanthe server sent an answer that could not be read."},
           {{200, R"({"token":"t","token":"u","user":{"id":1,"bnetSub":"s","battletag":"b"}})"}, "The Corvanthe server sent an answer that could not be read."},
           {{400, R"({"error":"Code already used."})"}, "The Corvanthe server answered with an error (HTTP 400): Code already used."},
           {{502, "bad gateway", "text/plain"}, "The Corvanthe server answered with an error (HTTP 502)."},
       }) {
    service_->set("POST /api/v1/auth/exchange", c.reply);
    auto failed = exchange_bnet_login_code(*state().http, state().store, "code-2");
    ASSERT_FALSE(failed) << c.reply.body;
    EXPECT_TRUE(failed.error().starts_with(c.message)) << failed.error();
    EXPECT_EQ(json::to_compact(load_config(state().store)), before) << c.reply.body;
  }
  // This changes the settings itself, so the snapshot taken above no longer applies from here on.
  set_server("http://127.0.0.1:1");
  auto unreachable = exchange_bnet_login_code(*state().http, state().store, "code-3");
  EXPECT_EQ(unreachable.error(), "The Corvanthe server could not be reached. Check your internet connection and try again.");
}

TEST_F(AccountTest, HandOffLinkCarriesAOneTimeCodeOnlyWhenOneCanBeHad) {
  const std::string base = service_->url();
  struct Case {
    Json rel;
    std::string link;
  };
  // Signed out: plain links, nothing sent.
  for (const Case& c : std::vector<Case>{{nullptr, base + "/"}, {"", base + "/"}, {"   ", base + "/"},
                                         {"packs", base + "/"}, {"  /packs  ", base + "/packs"}}) {
    Json args = Json::object();
    // The case with null leaves the argument out altogether, to show that relPath is optional.
    if (!c.rel.is_null()) args["relPath"] = c.rel;
    // The path is trimmed and must begin with a slash; otherwise the link leads to the start page.
    // "packs" gives the base plus "/", while "  /packs  " gives the base plus "/packs".
    EXPECT_EQ(ok("get_authenticated_web_url", args), c.link) << c.rel;
  }
  EXPECT_EQ(service_->count(), 0u);

  store_session(stored_session("  tok-h "));
  // The fake service hands out the code "a b/c", which must be encoded to fit into the link.
  EXPECT_EQ(ok("get_authenticated_web_url", {{"relPath", "/packs"}}), base + "/packs?auth_code=a%20b%2Fc");
  auto sent = service_->seen("/api/v1/auth/web-handoff");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-h");
  // The path already has a query, so the code is joined with '&' instead of a second '?'.
  EXPECT_EQ(ok("get_authenticated_web_url", {{"relPath", "/packs?tab=mine"}}),
            base + "/packs?tab=mine&auth_code=a%20b%2Fc");

  for (Reply bad : {Reply{401, R"({"error":"x"})"}, Reply{500, ""}, Reply{200, R"({"nocode":1})"}}) {
    service_->set("POST /api/v1/auth/web-handoff", bad);
    // The link is still useful without a code, because the user can sign in on the site. A
    // refusal, a server error and a reply without a code therefore all end in the plain link and
    // not in an error.
    EXPECT_EQ(ok("get_authenticated_web_url", {{"relPath", "/packs"}}), base + "/packs") << bad.body;
  }
  EXPECT_TRUE(session()) << "a 401 here does not sign out";
  store_session(stored_session("   "));
  const std::size_t before = service_->count();
  EXPECT_EQ(ok("get_authenticated_web_url", {{"relPath", "/packs"}}), base + "/packs");
  // A token of blanks counts as signed out, so no hand-off is even asked for.
  EXPECT_EQ(service_->count(), before);
}

// ---- the sign-in page ---------------------------------------------------------------------

TEST(SignInPage, EscapesTitleAndMessageAndMarksSuccess) {
  // The message can come from the callback's query or from the service, so it must reach the page
  // as text. The input already holds "&lt;", which has to become "&amp;lt;", while the entity made
  // from '<' must not be escaped a second time. Single quotes stay as they are.
  const std::string failure = render_sign_in_page(false, "A & B", "<b>\"x\" & 'y' &lt;");
  EXPECT_NE(failure.find("<title>Corvanthe \u2014 A &amp; B</title>"), std::string::npos);
  EXPECT_NE(failure.find("<h1>A &amp; B</h1>"), std::string::npos);
  EXPECT_NE(failure.find("<p>&lt;b&gt;&quot;x&quot; &amp; 'y' &amp;lt;</p>"), std::string::npos);
  EXPECT_NE(failure.find("Sign-In Error"), std::string::npos);
  // Only the success page has a script, the one that closes the window. A failure page stays open
  // so that its message can be read.
  EXPECT_EQ(failure.find("<script>"), std::string::npos);
  EXPECT_NE(failure.find("color:#f87171;border:1px solid #f8717155;background:#f8717118;"), std::string::npos);
  EXPECT_TRUE(failure.starts_with("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"/>"));
  EXPECT_TRUE(failure.ends_with("</p></div></body></html>"));

  const std::string success = render_sign_in_page(true, "T", "M");
  EXPECT_NE(success.find("<div class=\"pill\">Corvanthe Connected</div>"), std::string::npos);
  EXPECT_TRUE(success.ends_with(
      "</div><script>setTimeout(function(){ try { window.close(); } catch (_) {} }, 900);</script></body></html>"));

  // Content-Length counts bytes, not letters: "héllo" has five letters, but é takes two bytes in
  // UTF-8, which makes 6.
  const std::string response = sign_in_page_response("héllo");
  EXPECT_EQ(response,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 6\r\nCache-Control: "
            "no-store\r\nConnection: close\r\n\r\nhéllo");
}

TEST(SignInState, TokensAreFortyEightHexDigitsAndDiffer) {
  std::set<std::string> seen;
  // 48 hex digits stand for 24 bytes, or 192 bits, so a repeat among 200 random tokens would point
  // to a broken source rather than to chance.
  for (int i = 0; i < 200; ++i) {
    auto token = new_bnet_login_state();
    ASSERT_TRUE(token) << token.error();
    ASSERT_EQ(token->size(), 48u);
    EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_TRUE(same_secret("abc", "abc"));
  // Covers a difference in the last character, a common beginning with unequal lengths, and an
  // empty value, which must not match either.
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  EXPECT_FALSE(same_secret("", "a"));
}

// ---- the loopback listener ------------------------------------------------------------------

TEST_F(AccountTest, SignInThroughTheLoopbackListenerEndToEnd) {
  Json started = start();
  // The poll token is also the state in the authorize address. Tests use it in both roles: to
  // poll, and to build the callback the browser would make.
  const std::string token = started["pollToken"];
  const int port = port_of(started);
  EXPECT_EQ(started["callbackUrl"], "http://127.0.0.1:" + std::to_string(port) + "/auth/callback");
  // The whole callback address travels as one query value, so its colons and slashes are encoded;
  // otherwise it could not be told apart from the rest of the address.
  EXPECT_EQ(started["authorizeUrl"], service_->url() + "/auth/login?app_callback=http%3A%2F%2F127.0.0.1%3A" +
                                         std::to_string(port) + "%2Fauth%2Fcallback&state=" + token);
  EXPECT_EQ(started["expiresIn"], 600);
  // The keys are compared as a list, so their order is part of the expectation, and an extra key
  // would fail the test too.
  EXPECT_EQ(std::vector<std::string>({"authorizeUrl", "pollToken", "callbackUrl", "expiresIn"}),
            [&] {
              std::vector<std::string> keys;
              for (auto& [k, v] : started.items()) keys.push_back(k);
              return keys;
            }());
  // A pending answer still has all three keys, with nulls for what is not known yet.
  EXPECT_EQ(ok("poll_bnet_oauth_login", {{"pollToken", token}}).dump(),
            R"({"status":"pending","auth":null,"error":null})");

  // The browser comes back with the code (through the shared HTTP client: a real request).
  auto page = state().http->send(Request::get(started["callbackUrl"].get<std::string>() + "?code=c-1&state=" + token));
  // The listener answers only after the exchange, since its page names the user. The checks on the
  // exchange and on the stored session can therefore follow without waiting.
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->headers.get("Cache-Control"), "no-store");
  EXPECT_NE(page->body.find("<h1>Signed in as Ana#1234</h1>"), std::string::npos) << page->body;
  EXPECT_NE(page->body.find("Corvanthe Connected"), std::string::npos);
  auto exchanged = service_->seen("/api/v1/auth/exchange");
  ASSERT_EQ(exchanged.size(), 1u);
  EXPECT_EQ(exchanged[0].body, R"({"code":"c-1"})");
  ASSERT_TRUE(session());
  EXPECT_EQ(session()->token, "tok-new");

  // The event is raised on another thread and may come after the page, so it has to be waited for.
  ASSERT_TRUE(eventually([&] { return app().payloads("corvanthe-auth-updated").size() == 1; }));
  Json event = app().payloads("corvanthe-auth-updated")[0];
  EXPECT_EQ(event["loggedIn"], true);
  EXPECT_EQ(event.dump().find("tok-new"), std::string::npos) << "the token never rides an event";
  EXPECT_EQ(app().windows_shown(), 1);
  // Polls twice to show that reading the outcome does not use it up, and with blanks around the
  // token, which are trimmed.
  for (int i = 0; i < 2; ++i) {
    Json polled = ok("poll_bnet_oauth_login", {{"pollToken", "  " + token + " "}});
    EXPECT_EQ(polled["status"], "complete");
    EXPECT_EQ(polled["auth"]["user"]["battletag"], "Ana#1234");
    EXPECT_EQ(polled["error"], nullptr);
  }
  EXPECT_TRUE(eventually([&] { return port_refused(port); })) << "the listener ends after its sign-in";
}

TEST_F(AccountTest, ListenerRoutesAnswerTheirFixedBytesAndKeepListening) {
  Json started = start();
  const std::string token = started["pollToken"];
  const int port = port_of(started);
  const std::string no_content = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
  const std::string not_found = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";
  // Guards the expected texts themselves: 25 + 19 + 2 bytes for the 204 and 24 + 19 + 2 for the
  // 404, line ends included.
  ASSERT_EQ(no_content.size(), 46u);
  ASSERT_EQ(not_found.size(), 45u);

  struct Case {
    std::string target;
    std::optional<std::string> answer;  // nothing: closed without an answer
  };
  // The query is cut off before the path is compared, so "/favicon.ico?x=1" is still the icon.
  // "/favicon.ic" and "/auth/call" show that a mere beginning of a known path does not count.
  const std::vector<Case> cases = {
      {"/favicon.ico", no_content},
      {"/favicon.ico?x=1", no_content},
      {"/favicon.ic", not_found},
      {"/auth/call", not_found},
      {"/", not_found},
      {"/../../etc/passwd", not_found},
      // The right state with neither code nor error (or blank ones): no answer.
      {"/auth/callback?state=" + token, ""},
      {"/auth/callback?state=" + token + "&code=%20&error=", ""},
  };
  for (const auto& c : cases) {
    auto answer = request_to(port, c.target);
    // request_to() gives nothing if the listener leaves the connection open, so this line also
    // proves that it closed; an empty text then means that it closed without answering.
    ASSERT_TRUE(answer) << c.target;
    EXPECT_EQ(*answer, *c.answer) << c.target;
  }

  // A wrong state, a key in capitals, no state: the mismatch page, and the record untouched.
  for (const std::string& target : std::vector<std::string>{"/auth/callback?state=" + other_token(token) + "&code=x",
                                    "/auth/callback?STATE=" + token + "&code=x", "/auth/callback?code=x"}) {
    auto answer = request_to(port, target);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("<h1>State Mismatch</h1>"), std::string::npos) << target;
    // A stranger's request must not end the sign-in. The record has to stay pending, or the
    // genuine callback at the end of this test would be turned away.
    EXPECT_EQ(record_status()->first, "pending");
  }
  EXPECT_TRUE(service_->seen("/api/v1/auth/exchange").empty());

  // A client that sends nothing is dropped after the read time-out on the clock...
  RawClient slow(port);
  ASSERT_TRUE(slow.connected());
  std::optional<std::string> dropped;
  // A single step of the clock could come before the listener has accepted this client and begun
  // its time-out, and would then be lost. Repeated steps cover that, and 50 of them make at most
  // 250 seconds, well short of the sign-in's 600.
  for (int i = 0; i < 50 && !dropped; ++i) {
    clock_.advance(std::chrono::seconds(5));
    dropped = slow.read_to_close(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, "");
  EXPECT_EQ(record_status()->first, "pending");

  // ...and the next request is served: POST is taken like GET, "callbackXYZ" as the callback,
  // blanks around the state match, the second code wins over the first.
  auto answer = request_to(port, "/auth/callbackXYZ?code=first&state=%20" + token + "+&code=second", "POST");
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("Signed in as Ana#1234"), std::string::npos) << *answer;
  // One exchange in the whole test: the mismatches, the blank code and the silent client above
  // sent nothing to the service.
  auto exchanged = service_->seen("/api/v1/auth/exchange");
  ASSERT_EQ(exchanged.size(), 1u);
  EXPECT_EQ(exchanged[0].body, R"({"code":"second"})");
}

TEST_F(AccountTest, ListenerOutcomesOfErrorsFailuresAndTheDeadline) {
  // An error wins over a code; no exchange.
  Json first = start();
  auto cancelled = request_to(port_of(first), "/auth/callback?state=" + first["pollToken"].get<std::string>() +
                                                  "&code=c&error=access_denied");
  ASSERT_TRUE(cancelled);
  EXPECT_NE(cancelled->find("<h1>Battle.net Sign-In Cancelled</h1><p>access_denied</p>"), std::string::npos);
  // The error from the query is kept in the record, so the application learns the reason by
  // polling even though the callback went to the browser.
  EXPECT_EQ(record_status(), std::make_pair(std::string("error"), std::optional<std::string>("access_denied")));
  EXPECT_TRUE(service_->seen("/api/v1/auth/exchange").empty());
  EXPECT_EQ(ok("poll_bnet_oauth_login", {{"pollToken", first["pollToken"]}}).dump(),
            R"({"status":"error","auth":null,"error":"access_denied"})");

  // A failed exchange shows its (escaped) message and records it.
  service_->set("POST /api/v1/auth/exchange", {400, R"({"error":"Code <expired>."})"});
  // A new sign-in can begin after one that ended in an error; its record takes the place of the
  // old one.
  Json second = start();
  auto failed = request_to(port_of(second), "/auth/callback?state=" + second["pollToken"].get<std::string>() + "&code=c");
  ASSERT_TRUE(failed);
  const std::string told = "The Corvanthe server answered with an error (HTTP 400): Code <expired>.";
  EXPECT_NE(failed->find("<h1>Sign-In Failed</h1><p>The Corvanthe server answered with an error (HTTP 400): Code &lt;expired&gt;.</p>"),
            std::string::npos)
      << *failed;
  // The record keeps the message unescaped, with "<expired>" as the service wrote it. Escaping
  // belongs to the page alone, since the poll answers JSON.
  EXPECT_EQ(record_status(), std::make_pair(std::string("error"), std::optional<std::string>(told)));
  EXPECT_FALSE(session());
  EXPECT_TRUE(app().payloads("corvanthe-auth-updated").empty());

  // The deadline on the clock: a pending sign-in times out and its port closes.
  Json third = start();
  const int port = port_of(third);
  // One second beyond the 600 that expiresIn announces.
  clock_.advance(std::chrono::seconds(601));
  // The listener notices the new time on its own thread, so the record changes a little later. The
  // condition first checks that there is a record before it looks inside.
  ASSERT_TRUE(eventually([&] { return record_status() && record_status()->first == "expired"; }));
  EXPECT_EQ(record_status()->second, "Battle.net sign-in timed out.");
  EXPECT_TRUE(eventually([&] { return port_refused(port); }));
}

TEST_F(AccountTest, ANewStartStopsTheFirstListenerAndPollsFollowTheRecord) {
  Json first = start();
  Json second = start();
  EXPECT_NE(first["pollToken"], second["pollToken"]);
  // There is one record and one listener at a time, so the second start has to release the first
  // one's port.
  EXPECT_TRUE(eventually([&] { return port_refused(port_of(first)); }));
  EXPECT_EQ(ok("poll_bnet_oauth_login", {{"pollToken", first["pollToken"]}}).dump(),
            R"({"status":"expired","auth":null,"error":"Battle.net sign-in session expired."})");

  // Expiry needs expires_at < now.
  const std::string token = second["pollToken"];
  // Written straight into the record, under the lock that the temporary holds until the end of the
  // statement. Five seconds leave room for a slow run before the poll reads it.
  state().bnet_login->lock()->value().expires_at = unix_now() + 5;
  EXPECT_EQ(ok("poll_bnet_oauth_login", {{"pollToken", token}})["status"], "pending");
  state().bnet_login->lock()->value().expires_at = unix_now() - 1;
  EXPECT_EQ(ok("poll_bnet_oauth_login", {{"pollToken", token}}).dump(),
            R"({"status":"expired","auth":null,"error":"Battle.net sign-in session expired."})");
  // An expired sign-in takes no callback any more.
  auto late = request_to(port_of(second), "/auth/callback?state=" + token + "&code=c");
  // The record has expired, but clock_ has not moved, so the listener still runs and answers. It
  // treats the right state like a wrong one, because expiry is checked on the callback as well.
  ASSERT_TRUE(late);
  EXPECT_NE(late->find("State Mismatch"), std::string::npos);
  EXPECT_TRUE(service_->seen("/api/v1/auth/exchange").empty());

  // Signed in meanwhile: a stale token polls as complete. Cancel ends everything.
  store_session(stored_session());
  // The token belongs to a sign-in that was replaced, yet the poll reports success, because a
  // stored session counts for more than the record.
  EXPECT_EQ(ok("poll_bnet_oauth_login", {{"pollToken", first["pollToken"]}})["status"], "complete");
  EXPECT_EQ(ok("cancel_bnet_oauth_login"), nullptr);
  EXPECT_FALSE(record_status());
  EXPECT_TRUE(eventually([&] { return port_refused(port_of(second)); }));
  // Cancelling with nothing pending answers null as well, so callers need not check first.
  EXPECT_EQ(ok("cancel_bnet_oauth_login"), nullptr);
}

// ---- deep links ---------------------------------------------------------------------------------

TEST_F(AccountTest, ForgedDeepLinksStoreNothingAndSendNothing) {
  const std::string mismatch = "Battle.net sign-in state did not match active session.";
  auto link = [](const std::string& query) { return Json{{"url", "corvanthe://auth/callback?" + query}}; };

  // No pending sign-in (for example after a restart).
  EXPECT_EQ(error_of("handle_auth_deeplink_url", link("code=c&state=abc")), mismatch);

  Json started = start();
  const std::string token = started["pollToken"];
  // The last two links carry an error instead of a code. Without the right state they are refused
  // just the same; otherwise any link could make a pending sign-in fail.
  for (const std::string& query : std::vector<std::string>{"code=c", "code=c&state=", "code=c&state=" + other_token(token),
                                   "error=access_denied&state=nope", "error=access_denied"}) {
    EXPECT_EQ(error_of("handle_auth_deeplink_url", link(query)), mismatch) << query;
    EXPECT_EQ(record_status()->first, "pending") << query;
  }
  state().bnet_login->lock()->value().expires_at = unix_now() - 1;
  // The state is right but its time is over. The message is the same as for a wrong state, so the
  // caller cannot tell the two apart.
  EXPECT_EQ(error_of("handle_auth_deeplink_url", link("code=c&state=" + token)), mismatch) << "expired";

  EXPECT_TRUE(service_->seen("/api/v1/auth/exchange").empty());
  EXPECT_FALSE(session());
  EXPECT_TRUE(app().payloads("corvanthe-auth-updated").empty());
  // A link that is no sign-in callback answers null.
  EXPECT_EQ(ok("handle_auth_deeplink_url", {{"url", "corvanthe://auth/callback?state=" + token}}), nullptr);
}

TEST_F(AccountTest, DeepLinkCompletesTheSignInAndStopsTheListener) {
  Json started = start();
  const std::string token = started["pollToken"];
  const int port = port_of(started);
  auto link = [&](const std::string& query) { return Json{{"url", "corvanthe://auth/callback?" + query}}; };

  // A failed exchange with the right state reports the failure and leaves the sign-in
  // pending: the browser road can still finish it.
  service_->set("POST /api/v1/auth/exchange", {503, ""});
  // This differs from the listener, where a failed exchange puts the record into "error": here the
  // caller gets the message and the record stays as it was.
  EXPECT_EQ(error_of("handle_auth_deeplink_url", link("code=c0&state=" + token)),
            "The Corvanthe server answered with an error (HTTP 503).");
  EXPECT_EQ(record_status(), std::make_pair(std::string("pending"), std::optional<std::string>()));
  EXPECT_EQ(ok("poll_bnet_oauth_login", {{"pollToken", token}})["status"], "pending");
  EXPECT_FALSE(port_refused(port)) << "the listener still waits";

  // The same sign-in, completed by a second link.
  service_->set("POST /api/v1/auth/exchange", {200, std::string(R"({"token":"tok-new","user":)") + kUserJson + "}"});
  const std::string fresh = token;
  Json status = ok("handle_auth_deeplink_url", link("code=c1&state=" + fresh));
  EXPECT_EQ(status["loggedIn"], true);
  EXPECT_EQ(status["user"]["battletag"], "Ana#1234");
  // With the record gone, the state cannot be used again, and the poll further down answers
  // "complete" from the stored session.
  EXPECT_FALSE(record_status()) << "the record is removed";
  EXPECT_TRUE(eventually([&] { return port_refused(port); }));
  EXPECT_EQ(app().payloads("corvanthe-auth-updated").size(), 1u);
  EXPECT_EQ(app().windows_shown(), 1);
  EXPECT_EQ(session()->token, "tok-new");
  EXPECT_EQ(ok("poll_bnet_oauth_login", {{"pollToken", fresh}})["status"], "complete");

  // The same link twice: the code is not sent again.
  const std::size_t exchanges = service_->seen("/api/v1/auth/exchange").size();
  EXPECT_EQ(error_of("handle_auth_deeplink_url", link("code=c1&state=" + fresh)),
            "Battle.net sign-in state did not match active session.");
  EXPECT_EQ(service_->seen("/api/v1/auth/exchange").size(), exchanges);

  // An error link with the right state.
  Json third = start();
  // Unlike a failed exchange, an error from the sign-in itself is final: the text goes to the
  // caller and also into the record, where a poll finds it.
  EXPECT_EQ(error_of("handle_auth_deeplink_url", link("error=access_denied&state=" + third["pollToken"].get<std::string>())),
            "access_denied");
  EXPECT_EQ(record_status(), std::make_pair(std::string("error"), std::optional<std::string>("access_denied")));

  // A link with only a description of the error fails the sign-in with that text.
  Json fourth = start();
  // The query is decoded as a form, so '+' becomes a blank. The description alone is enough to
  // make this a callback; no "error" key is needed.
  EXPECT_EQ(error_of("handle_auth_deeplink_url",
                     link("error_description=Consent+withdrawn&state=" + fourth["pollToken"].get<std::string>())),
            "Consent withdrawn");
  EXPECT_EQ(record_status(), std::make_pair(std::string("error"), std::optional<std::string>("Consent withdrawn")));
}

}  // namespace
}  // namespace corvanthe
