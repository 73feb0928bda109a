#pragma once
// A real HTTP server on 127.0.0.1, on a port the system picks, for tests of every client of
// an outside service; and a recorder of what such a server received.
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvanthe::testing {

// Serves the routes the test gives it before it starts listening; stops in its destructor.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
    server_.set_keep_alive_timeout(1);
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~LoopbackServer() {
    server_.stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// The same server in a process of its own, for a test that forks children of its own which
// talk to it: the test's process then keeps a single thread, so a child never starts with
// a lock that one of the server's threads held at the fork (the sanitizers' allocators do
// not guard fork) and waits on it forever. Make it while the test has one thread; the
// routes run in the server's process, so what they record stays there. Killed in the
// destructor, or when the test's process ends.
class LoopbackServerProcess {
 public:
  explicit LoopbackServerProcess(const std::function<void(httplib::Server&)>& routes) {
    const pid_t parent = ::getpid();
    int ports[2];
    if (::pipe(ports) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      ::close(ports[0]);
      LoopbackServer server(routes);
      const int port = server.port();
      (void)!::write(ports[1], &port, sizeof port);
      ::close(ports[1]);
      for (;;) ::pause();
    }
    ::close(ports[1]);
    if (pid_ > 0 && ::read(ports[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(ports[0]);
  }
  ~LoopbackServerProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  LoopbackServerProcess(const LoopbackServerProcess&) = delete;
  LoopbackServerProcess& operator=(const LoopbackServerProcess&) = delete;

  // 0 when the server did not start.
  int port() const { return port_; }
  std::string url(std::string_view path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Holds stalled handlers (a server that accepted and went quiet) until opened. Make the
// `Opener` after the server: it opens the gate before the server stops, however the test
// ends, so the server is not left waiting on its handlers.
class HandlerGate {
 public:
  HandlerGate() : opened_(promise_.get_future().share()) {}
  // True once opened.
  bool wait_for(std::chrono::milliseconds time) const {
    return opened_.wait_for(time) == std::future_status::ready;
  }
  void open() {
    if (!open_.exchange(true)) promise_.set_value();
  }
  struct Opener {
    HandlerGate& gate;
    ~Opener() { gate.open(); }
  };

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_;
  std::atomic<bool> open_{false};
};

// What the server saw of one request.
struct SeenRequest {
  std::string method;
  std::string path;
  std::string query;  // the raw text after "?", empty when there was none
  httplib::Params params;
  httplib::Headers headers;
  std::string body;

  // A header's value, "<absent>" when the request had none.
  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string("<absent>") : found->second;
  }
  // A query parameter's first value, "<absent>" when the request had none.
  std::string param(const std::string& name) const {
    auto found = params.find(name);
    return found == params.end() ? std::string("<absent>") : found->second;
  }
};

// Keeps every request its handlers see; safe across the server's threads.
class RequestRecorder {
 public:
  // Records the request, then answers `answer` as text/plain (status 200).
  httplib::Server::Handler handler(std::string answer = "ok", std::string content_type = "text/plain") {
    return [this, answer, content_type](const httplib::Request& req, httplib::Response& res) {
      record(req);
      res.set_content(answer, content_type);
    };
  }
  // Records the request, then lets `respond` answer it.
  httplib::Server::Handler handler(std::function<void(const httplib::Request&, httplib::Response&)> respond) {
    return [this, respond = std::move(respond)](const httplib::Request& req, httplib::Response& res) {
      record(req);
      respond(req, res);
    };
  }

  void record(const httplib::Request& req) {
    SeenRequest seen{req.method, req.path, {}, req.params, req.headers, req.body};
    if (auto mark = req.target.find('?'); mark != std::string::npos) seen.query = req.target.substr(mark + 1);
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
  }

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }
  SeenRequest last() const {
    std::lock_guard lock(mutex_);
    return seen_.empty() ? SeenRequest{} : seen_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

// A reply a fake gives in place of its usual one.
struct Reply {
  int status = 200;
  std::string body;
};

// Replies a test puts in place of a fake's own, by the fake's name for the endpoint; safe
// across the server's threads.
class ReplyOverrides {
 public:
  void set(const std::string& key, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[key] = std::move(reply);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    replies_.clear();
  }
  std::optional<Reply> find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = replies_.find(key);
    if (found == replies_.end()) return std::nullopt;
    return found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
};

}  // namespace corvanthe::testing
