/*
 * Answers token and GraphQL POSTs on a loopback server and shares its settings and records with
 * the test under one mutex. A token request is recorded, may wait for others, and only then has
 * its credentials checked. A GraphQL request is parsed, recorded and handed to the test's
 * responder, with its authorization kept but not checked. point() has to redirect the program's
 * site URLs before a request is made, and the readers hand back copies of the lists.
 */
#pragma once
// A fake Warcraft Logs on loopback: "/{site}/oauth/token" (client-credentials grant, Basic
// header and exact body checked) and "/{site}/api/v2/client" (GraphQL POST), with every
// query and its variables recorded. Tests choose the GraphQL answers.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "common/json.hpp"
#include "loopback_server.hpp"

namespace corvanthe::testing {

struct WclSeenQuery {
  std::string site;
  std::string query;
  // Null when the body has no variables or is not a JSON object.
  Json variables;
  std::string authorization;
};

class WclFake {
 public:
  using Responder = std::function<Reply(const WclSeenQuery&)>;

  WclFake()
      : server_([this](httplib::Server& s) {
          s.Post(R"(/([a-z]+)/oauth/token)", [this](const httplib::Request& req, httplib::Response& res) {
            {
              // A unique_lock because the wait below releases the mutex while it blocks, which
              // lets other token requests come in and be counted.
              std::unique_lock lock(mutex_);
              token_requests_.push_back(req.body);
              ++arrived_;
              arrivals_.notify_all();
              // With hold_tokens(2) the first request blocks at a count of 1; the second makes it
              // 2 and wakes both. The default of 0 does not block.
              arrivals_.wait_for(lock, std::chrono::seconds(5), [this] { return arrived_ >= hold_until_; });
            }
            std::lock_guard lock(mutex_);
            // Recorded before the check, so refused attempts show up too.
            token_authorizations_.push_back(req.get_header_value("Authorization"));
            if (req.get_header_value("Authorization") != expected_basic_ ||
                req.body != "grant_type=client_credentials" ||
                req.get_header_value("Content-Type") != "application/x-www-form-urlencoded") {
              res.status = 401;
              res.set_content(R"({"error":"invalid_client","error_description":"Client authentication failed"})",
                              "application/json");
              return;
            }
            res.status = token_reply_.status;
            res.set_content(token_reply_.body, "application/json");
          });
          s.Post(R"(/([a-z]+)/api/v2/client)", [this](const httplib::Request& req, httplib::Response& res) {
            WclSeenQuery seen;
            seen.site = req.matches[1];
            seen.authorization = req.get_header_value("Authorization");
            // Parsed without exceptions: a broken body fails is_object() and is still recorded,
            // with an empty query.
            auto body = Json::parse(req.body, nullptr, false);
            if (body.is_object()) {
              seen.query = body.value("query", "");
              seen.variables = body.value("variables", Json());
            }
            Responder responder;
            {
              // The responder is copied here and called after the lock is released, so it may use
              // this fake's own methods without deadlocking on the non-recursive mutex.
              std::lock_guard lock(mutex_);
              queries_.push_back(seen);
              responder = responder_;
            }
            Reply reply = responder ? responder(seen) : Reply{200, R"({"data":{}})"};
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
          });
        }) {}

  // Every site word at this fake, as the program's endpoints name them.
  void point(AppState& state) const {
    for (const char* site : {"www", "fresh", "classic", "vanilla", "sod", "forever"}) {
      state.endpoints.wcl_sites[site] = server_.url("/") + site;
    }
  }
  std::string url(const std::string& path) const { return server_.url(path); }

  // The Basic header value the token endpoint accepts ("Basic " + base64 of "id:secret").
  void accept(std::string basic_header) {
    std::lock_guard lock(mutex_);
    expected_basic_ = std::move(basic_header);
  }
  // Token requests wait until this many have arrived (or five seconds pass).
  void hold_tokens(int count) {
    std::lock_guard lock(mutex_);
    // Compared with the token requests since construction, because clear() leaves the arrival
    // count alone: after one earlier request, a count of 2 is met by the next.
    hold_until_ = count;
  }
  void token_reply(Reply reply) {
    std::lock_guard lock(mutex_);
    token_reply_ = std::move(reply);
  }
  void respond(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }
  std::vector<WclSeenQuery> queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  std::size_t token_requests() const {
    std::lock_guard lock(mutex_);
    return token_requests_.size();
  }
  std::vector<std::string> token_authorizations() const {
    std::lock_guard lock(mutex_);
    return token_authorizations_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    // Only the records go. The responder, accepted header and token reply stay, so a test can
    // begin a new phase in which queries()[0] is its first request.
    queries_.clear();
    token_requests_.clear();
    token_authorizations_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrivals_;
  int arrived_ = 0;
  int hold_until_ = 0;
  std::string expected_basic_;
  Reply token_reply_{200, R"({"access_token":"tok-1","token_type":"Bearer","expires_in":3600})"};
  Responder responder_;
  std::vector<WclSeenQuery> queries_;
  std::vector<std::string> token_requests_;
  std::vector<std::string> token_authorizations_;
  LoopbackServer server_;  // last: stops before the members its handlers use go away
};

// A GraphQL answer {"data": data}.
inline Reply wcl_data(const Json& data) { return Reply{200, Json{{"data", data}}.dump()}; }

}  // namespace corvanthe::testing
