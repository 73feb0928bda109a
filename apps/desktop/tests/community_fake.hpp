/*
 * Runs a small HTTP server inside the test process that behaves like the pack directory. A request
 * passes through the recorder to its handler, which first looks for a replaced reply and only then
 * reads or changes the stored packs under the mutex. put() and publishing fill the same map, from
 * which the list gives the summaries and the detail endpoint the whole entry. Tests fill the map
 * or set a reply, run a command, and then read what was sent.
 */
#pragma once
// A fake of the web service's pack directory on loopback: its four endpoints, keeping what
// was published; any reply can be replaced.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "loopback_server.hpp"

namespace corvanthe::testing {

// The directory's four endpoints, keeping what was published; any reply can be replaced.
class FakePackDirectory {
 public:
  FakePackDirectory()
      : server_([this](httplib::Server& s) {
          s.Get("/api/v1/packs", recorder_.handler([this](const auto& req, auto& res) { list(req, res); }));
          s.Post("/api/v1/packs", recorder_.handler([this](const auto& req, auto& res) { publish(req, res); }));
          // The pattern also matches slashes, so an id such as "a b/c" arrives whole in the first
          // group.
          s.Get(R"(/api/v1/packs/(.+))", recorder_.handler([this](const auto& req, auto& res) { detail(req, res); }));
          s.Delete(R"(/api/v1/packs/(.+))", recorder_.handler([this](const auto& req, auto& res) { remove(req, res); }));
        }) {}

  std::string url() const { return server_.url(); }
  std::vector<SeenRequest> seen() const { return recorder_.seen(); }
  SeenRequest last() const { return recorder_.last(); }

  // The keys the handlers look up are "GET list", "GET detail", "POST" and "DELETE"; a reply
  // stored under another key is never used.
  void override_reply(const std::string& key, Reply reply) { overrides_.set(key, std::move(reply)); }
  // Puts an entry with its content straight into the directory.
  void put(Json summary, Json payload) {
    std::lock_guard lock(mutex_);
    // The id is copied out before the summary is moved into the map.
    const std::string id = summary["id"].get<std::string>();
    packs_[id] = Json{{"pack", std::move(summary)}, {"payload", std::move(payload)}};
  }

 private:
  // True means the reply is already filled in and the handler must return at once, leaving the
  // stored packs untouched.
  bool overridden(const std::string& key, httplib::Response& res) {
    auto reply = overrides_.find(key);
    if (!reply) return false;
    res.status = reply->status;
    if (!reply->body.empty()) res.set_content(reply->body, "application/json");
    return true;
  }
  void list(const httplib::Request&, httplib::Response& res) {
    if (overridden("GET list", res)) return;
    std::lock_guard lock(mutex_);
    Json packs = Json::array();
    for (auto& [id, stored] : packs_) packs.push_back(stored["pack"]);
    res.set_content(Json{{"total", packs.size()}, {"packs", packs}}.dump(), "application/json");
  }
  void publish(const httplib::Request& req, httplib::Response& res) {
    if (overridden("POST", res)) return;
    Json body = Json::parse(req.body);
    std::lock_guard lock(mutex_);
    // A null id gets the next number, so the first new pack is "p1". A text id is kept, and the
    // assignment below then replaces that entry.
    std::string id = body["id"].is_string() ? body["id"].get<std::string>() : "p" + std::to_string(++next_id_);
    Json summary{{"id", id},
                 {"kind", body["kind"]},
                 {"slug", "slug-" + id},
                 {"authorUserId", 42},
                 {"authorName", "Ana#1234"},
                 {"name", body["name"]},
                 {"tagline", body["tagline"]},
                 {"description", body["description"]},
                 {"flavor", body["flavor"]},
                 {"faction", body["faction"]},
                 {"version", body["version"]},
                 {"tags", body["tags"]},
                 {"itemCount", body["payload"]["addons"].size()},
                 {"downloads", -3},
                 {"createdAt", 1700000000},
                 {"updatedAt", 1700000500},
                 {"isOwner", true}};
    packs_[id] = Json{{"pack", summary}, {"payload", body["payload"]}};
    res.set_content(summary.dump(), "application/json");
  }
  void detail(const httplib::Request& req, httplib::Response& res) {
    if (overridden("GET detail", res)) return;
    std::lock_guard lock(mutex_);
    auto found = packs_.find(req.matches[1]);
    if (found == packs_.end()) {
      res.status = 404;
      res.set_content(R"({"error":"Pack not found"})", "application/json");
      return;
    }
    res.set_content(found->second.dump(), "application/json");
  }
  void remove(const httplib::Request& req, httplib::Response& res) {
    if (overridden("DELETE", res)) return;
    std::lock_guard lock(mutex_);
    // Erasing an unknown id does nothing, so the reply is 204 in that case too.
    packs_.erase(req.matches[1]);
    res.status = 204;
  }

  std::mutex mutex_;
  std::map<std::string, Json> packs_;
  ReplyOverrides overrides_;
  int next_id_ = 0;
  RequestRecorder recorder_;
  // Declared last, so the server starts after everything its handlers use and is destroyed before
  // any of it.
  LoopbackServer server_;
};

}  // namespace corvanthe::testing
