#pragma once
// A fake CurseForge on loopback: the API (under /v1) and the public key service (/api),
// answering CurseForge's JSON shapes with the routes a test gives it, and recording every
// request they receive.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_server.hpp"
#include "providers/curseforge/keys.hpp"

namespace corvanthe::testing {

class FakeCurseForge {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeCurseForge()
      : keys_([this](httplib::Server& s) {
          s.Get("/api", key_log_.handler([this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.status = key_status_;
            res.set_content(R"({"token": ")" + token_ + R"("})", "application/json");
          }));
        }),
        api_([this](httplib::Server& s) {
          auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
              std::lock_guard lock(mutex_);
              auto found = routes_.find(req.method + " " + req.path);
              if (found != routes_.end()) handler = found->second;
            }
            if (!handler) {
              res.status = 404;
              res.set_content(R"({"error": "not found"})", "application/json");
              return;
            }
            handler(req, res);
          };
          s.Get(".*", api_log_.handler(dispatch));
          s.Post(".*", api_log_.handler(dispatch));
        }) {}

  // `route` is "GET /v1/mods/12" or "POST /v1/mods".
  void on(const std::string& route, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[route] = std::move(handler);
  }
  void on(const std::string& route, int status, std::string body) {
    on(route, [status, body = std::move(body)](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  // The payload wrapped in CurseForge's envelope.
  void data(const std::string& route, const std::string& payload) { on(route, 200, R"({"data": )" + payload + "}"); }

  void token(std::string value) {
    std::lock_guard lock(mutex_);
    token_ = std::move(value);
  }
  void key_status(int status) {
    std::lock_guard lock(mutex_);
    key_status_ = status;
  }

  std::string api_base() const { return api_.url("/v1"); }
  std::string key_service() const { return keys_.url("/api"); }
  const RequestRecorder& api_log() const { return api_log_; }
  const RequestRecorder& key_log() const { return key_log_; }
  // Every API request as "METHOD path", in order.
  std::vector<std::string> routes_seen() const {
    std::vector<std::string> out;
    for (const auto& seen : api_log_.seen()) out.push_back(seen.method + " " + seen.path);
    return out;
  }
  std::vector<SeenRequest> seen(const std::string& route) const {
    std::vector<SeenRequest> out;
    for (const auto& seen : api_log_.seen()) {
      if (seen.method + " " + seen.path == route) out.push_back(seen);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Handler> routes_;
  std::string token_ = "service-key";
  int key_status_ = 200;
  RequestRecorder key_log_;
  RequestRecorder api_log_;
  LoopbackServer keys_;
  LoopbackServer api_;
};

// A loopback port held bound but never listened on, so connections to it are refused and
// no other server can take it while the test runs.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The failure's words, or "" for a success.
template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

// A CurseForge client of its own (fresh key cache, no user key unless given) aimed at `fake`.
inline curseforge::CurseForgeClient client_for(const FakeCurseForge& fake,
                                               std::optional<std::string> user_key = std::nullopt) {
  curseforge::CurseForgeClient client;
  client.user_key = std::move(user_key);
  client.http = std::make_shared<HttpClient>();
  client.keys = std::make_shared<CurseForgeKeyCache>(client.http);
  client.endpoints = {fake.api_base(), fake.key_service(), "https://www.curseforge.com"};
  return client;
}

}  // namespace corvanthe::testing
