#pragma once
// One instance per user session, over the session bus: the first process owns the name
// "{id}.SingleInstance"; a later one forwards its arguments and working directory to it
// and ends. Without a bus every process runs as a normal instance.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace corvanthe::shell {

class SingleInstance {
 public:
  enum class Role { Primary, Forwarded, Alone };
  using Handler = std::function<void(std::vector<std::string> argv, std::string cwd)>;

  // Claims the name or hands `argv` to its owner. `on_forward` later runs on the main loop,
  // only for calls from a process of the same user.
  SingleInstance(const std::string& app_id, const std::vector<std::string>& argv, Handler on_forward);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }
  // Why the arguments could not be handed over (role Forwarded only).
  const std::string& forward_error() const { return forward_error_; }

  // Gives the name up (before the process image is replaced).
  void release();

  // Used by the bus callbacks.
  void deliver(std::vector<std::string> argv, std::string cwd) const { handler_(std::move(argv), std::move(cwd)); }

 private:
  Role role_ = Role::Alone;
  Handler handler_;
  std::string bus_name_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint object_id_ = 0;
  std::string forward_error_;
};

}  // namespace corvanthe::shell
