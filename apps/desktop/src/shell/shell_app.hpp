#pragma once
// The desktop shell: the one window "main" with its web view, the interface served from
// the embedded asset table, the bridge between the page and the command table, the
// events, the desktop operations, the tray and the update tick.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/deeplink.hpp"
#include "app/update_tick.hpp"
#include "app/upload_loop.hpp"
#include "commands/command_table.hpp"
#include "runtime/runtime.hpp"
#include "shell/tray.hpp"
#include "updater/self_update.hpp"

namespace corvanthe {
struct AppState;
}

namespace corvanthe::shell {

inline constexpr const char* kAssetScheme = "corvanthe-ui";
inline constexpr std::string_view kPageOrigin = "corvanthe-ui://app";
inline constexpr const char* kPageUrl = "corvanthe-ui://app/index.html";
// The shortest time between two reloads after the web process ended unexpectedly.
inline constexpr std::chrono::seconds kCrashReloadInterval{10};

struct ShellOptions {
  std::string app_id;
  std::vector<std::string> argv;          // this process's arguments, program path first
  std::optional<std::string> start_link;  // the first launch's own deep link
  bool test_mode = false;                 // console to stderr, start-up report
  bool automation = false;                // WebDriver may drive the window
  std::string rasterizer = "default";    // WebKit's rasteriser: "cpu", "default" or "user"
};

class ScriptReply;

class ShellApp final : public AppHandle {
 public:
  // `complete_sign_in` completes the sign-ins of second launches; the command table's
  // "handle_auth_deeplink_url" is built with the same function.
  ShellApp(ShellOptions options, AppState& state, Runtime& runtime, CommandTable& table,
           AuthCompletion complete_sign_in);
  ~ShellApp() override;
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // AppHandle: safe from any thread.
  void emit(const std::string& event, const Json& payload) override;
  void show_main_window() override;
  void request_exit(int code) override;

  // Creates the window "main" and loads the interface.
  void create_window();
  // Registers the deep-link schemes, builds the tray, starts the background loops.
  void setup();
  // The arguments of a second launch (main thread).
  void handle_deep_links(const std::vector<std::string>& argv);

  // Runs before the process image is replaced by a restart.
  void set_before_restart(std::function<void()> hook) { before_restart_ = std::move(hook); }

  int exit_code() const { return exit_code_; }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

 private:
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);

  bool page_is_ours() const;
  void present_window();
  void handle_message(const std::string& text, std::shared_ptr<ScriptReply> reply);
  void answer(std::shared_ptr<ScriptReply> reply, CommandReply answer);
  void run_plugin(const std::string& plugin, const std::string& op, const Json& args,
                  std::shared_ptr<ScriptReply> reply);
  void open_dialog(const Json& args, std::shared_ptr<ScriptReply> reply);
  CommandAnswer open_url(const Json& args);
  void notify(const Json& args, std::shared_ptr<ScriptReply> reply);
  void restart(std::shared_ptr<ScriptReply> reply);
  // The signed self-update: the check keeps what it found for the install that follows.
  void updater_check(std::shared_ptr<ScriptReply> reply);
  void updater_install(std::shared_ptr<ScriptReply> reply);
  void dispatch_event(const std::string& script);

  ShellOptions options_;
  AppState& state_;
  Runtime& runtime_;
  CommandTable& table_;
  std::thread::id main_thread_;
  std::atomic<bool> drain_scheduled_{false};

  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;

  std::unique_ptr<Tray> tray_;
  std::unique_ptr<UpdateTick> tick_;
  std::unique_ptr<UploadLoop> upload_loop_;
  std::optional<std::string> current_link_;
  AuthCompletion complete_sign_in_;
  std::function<void()> before_restart_;
  std::mutex update_mutex_;
  std::optional<SelfUpdate> found_update_;
  bool notifications_ready_ = false;
  std::optional<std::chrono::steady_clock::time_point> last_crash_reload_;
  int exit_code_ = 0;
};

}  // namespace corvanthe::shell
