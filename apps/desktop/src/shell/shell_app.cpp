/*
 * Runs the program's single window: it builds the web view, feeds it the page from the embedded
 * assets, and decides what a close, a navigation, a download, a crash or a second launch does.
 * run() constructs the shell on the GTK thread, calls create_window() and setup(), then enters
 * gtk_main(). GTK and WebKit callbacks are static functions that get the shell back through their
 * data pointer. Closures from other threads come in through the runtime's main queue, which the
 * constructor ties to the GTK loop. window_ and view_ become null together when the window is
 * destroyed.
 */
#include "shell/shell_app.hpp"

#include <libnotify/notify.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/app_state.hpp"
#include "app/second_launch.hpp"
#include "app/ui_assets.hpp"
#include "discovery/game_running.hpp"
#include "common/files.hpp"
#include "common/paths.hpp"
#include "installer/browser_download.hpp"
#include "shell/bridge.hpp"
#include "shell/desktop_entry.hpp"
#include "shell/ipc_script.hpp"
#include "store/config.hpp"

// The window "main" and its page served from the embedded assets, the window operations,
// the background loops and second launches. The bridge is in bridge.cpp, the desktop
// operations in desktop_operations.cpp.
namespace corvanthe::shell {

namespace fs = std::filesystem;

namespace {

GdkPixbuf* embedded_icon() {
  const auto* asset = ui_assets::find(ui_assets::embedded(), "/icon.png");
  if (!asset) return nullptr;
  auto bytes = ui_assets::decompress(*asset);
  if (!bytes) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf and drops it in the unref below, so the caller's reference is
    // taken first; the caller has to release it.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The tray looks its icon up by name in a folder; the icon is written there from the table.
fs::path write_tray_icon() {
  const auto* asset = ui_assets::find(ui_assets::embedded(), "/favicon-64x64.png");
  if (!asset) return {};
  auto bytes = ui_assets::decompress(*asset);
  if (!bytes) return {};
  // An error from making the folder is not looked at: the write then fails, and the result is an
  // empty path, as for a missing asset.
  std::error_code ec;
  fs::path folder = fs::path(g_get_user_cache_dir()) / "corvanthe" / "tray";
  fs::create_directories(folder, ec);
  fs::path file = folder / "corvanthe-tray.png";
  return files::write_atomic(file, *bytes) ? file : fs::path{};
}

// A blob: URL of the page itself ("blob:corvanthe-ui://app/…").
bool is_own_blob(std::string_view uri) {
  return uri.starts_with("blob:") && uri.substr(5).starts_with(std::string(kPageOrigin) + "/");
}

// "name.json", "name (1).json", "name (2).json", … : the first that is not taken in `folder`.
fs::path free_download_path(const fs::path& folder, const std::string& name) {
  const fs::path plain(name);
  const std::string stem = plain.stem().string();
  const std::string ext = plain.extension().string();
  std::error_code ec;
  fs::path candidate = folder / name;
  // With "log.json" and "log (1).json" taken, two rounds bring the candidate to "log (2).json",
  // which is free, and the loop ends. Only the last extension is kept apart, so "a.tar.gz" becomes
  // "a.tar (1).gz". The bound ends the search at number 9999.
  for (int n = 1; fs::exists(candidate, ec) && n < 10000; ++n) candidate = folder / (stem + " (" + std::to_string(n) + ")" + ext);
  return candidate;
}

}  // namespace

// Members are set up in the order the class declares them, so options_ already holds the moved
// options when current_link_ copies its start_link. main_thread_ is the constructing thread, which
// therefore has to be the GTK thread. state, runtime and table are references and must outlive the
// shell.
ShellApp::ShellApp(ShellOptions options, AppState& state, Runtime& runtime, CommandTable& table,
                   AuthCompletion complete_sign_in)
    : options_(std::move(options)),
      state_(state),
      runtime_(runtime),
      table_(table),
      main_thread_(std::this_thread::get_id()),
      current_link_(options_.start_link),
      complete_sign_in_(std::move(complete_sign_in)) {
  // Closures posted from any thread run on the GTK main loop.
  runtime_.main_queue().set_wakeup([this] {
    // One idle source serves a burst: of three closures posted before the loop turns, the first
    // sets the flag and adds the source, and the other two return here.
    if (drain_scheduled_.exchange(true)) return;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          auto* app = static_cast<ShellApp*>(self);
          // Cleared before the drain, so that a closure posted during it schedules another round.
          // Cleared afterwards, that wake-up could be lost and the closure would wait for a later
          // post.
          app->drain_scheduled_.store(false);
          app->runtime_.main_queue().drain();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  });
}

// The wake-up is replaced first, because the runtime's queue can outlive the shell and must not
// add idle sources with this pointer. The loops and the tray end before the window their callbacks
// work on.
ShellApp::~ShellApp() {
  runtime_.main_queue().set_wakeup([] {});
  upload_loop_.reset();
  tick_.reset();
  tray_.reset();
  if (window_) {
    // Disconnected before the destroy, otherwise on_destroy() would run from inside the destructor
    // and call gtk_main_quit(). After a close by the user window_ is already null and this block
    // is skipped.
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_) g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
  if (content_) g_object_unref(content_);
  if (context_) g_object_unref(context_);
  if (notifications_ready_) notify_uninit();
}

// ---------------------------------------------------------------------------------------
// Window and page

void ShellApp::create_window() {
  context_ = webkit_web_context_new();
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
  webkit_web_context_register_uri_scheme(context_, kAssetScheme, serve_asset, this, nullptr);
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);

  content_ = webkit_user_content_manager_new();
  // Only the program's own pages get the bridge script, and only in their top frame. Injection at
  // document start puts it in place before the page's own scripts run.
  const char* allow[] = {"corvanthe-ui://app/*", nullptr};
  std::string script(kIpcScript);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);
  std::string handler(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, handler.c_str(), nullptr);
  std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_script_message), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.test_mode);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.test_mode);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  // The context, the content manager and the automation flag are construct-only properties: they
  // have to be passed here and cannot be set on a finished view.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content_, "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // The web process starts with the load: before the icon and the window are made, so that
  // its start-up overlaps theirs.
  webkit_web_view_load_uri(view_, kPageUrl);

  if (GdkPixbuf* icon = embedded_icon()) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, "main");
  gtk_window_set_title(GTK_WINDOW(window_), kProductName);
  gtk_window_set_default_size(GTK_WINDOW(window_), 1060, 680);
  GdkGeometry geometry{};
  geometry.min_width = 780;
  geometry.min_height = 520;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  // The window takes over the view's floating reference, so view_ is a borrowed pointer and is not
  // released separately.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  gtk_widget_show_all(window_);
}

// Each way out finishes the request exactly once, with an error or with a response; a request left
// open would keep the page waiting.
void ShellApp::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto* asset = ui_assets::find(ui_assets::embedded(), path ? path : "/");
  // Test runs see which modules the page asks for, and when.
  if (static_cast<ShellApp*>(self)->options_.test_mode && asset && std::string_view(asset->path).ends_with(".js")) {
    std::fprintf(stderr, "corvanthe: served %s\n", path);
  }
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No interface file at %s", path ? path : "/");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto bytes = ui_assets::decompress(*asset);
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto size = static_cast<gint64>(bytes->size());
  auto* owned = new std::string(std::move(*bytes));
  // The bytes are not copied again: GBytes points into the heap string, the stream holds GBytes,
  // and the last reference to go deletes the string. It has to be on the heap because WebKit may
  // read the stream after this function returns.
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  g_bytes_unref(data);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  std::string type(ui_assets::content_type_for(asset->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The policy governs the document it arrives with, so scripts, styles and images go out without
  // one.
  if (type.starts_with("text/html")) {
    std::string policy = ui_assets::content_security_policy();
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Tests the address the view has now, not the one first loaded. No view, no address and a foreign
// address all give false.
bool ShellApp::page_is_ours() const {
  if (!view_) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && std::string_view(uri).starts_with(std::string(kPageOrigin) + "/");
}

// TRUE stops GTK from destroying the window, so it is only hidden and the page lives on. FALSE
// lets the destroy go ahead, which leads to on_destroy() and the end of the main loop.
gboolean ShellApp::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  // Read fresh: a change in the settings holds from the very next close.
  if (load_config(app->state_.store).close_to_tray) {
    gtk_widget_hide(app->window_);
    return TRUE;
  }
  return FALSE;
}

// GTK is tearing down the window and the view inside it, so both pointers are cleared for
// callbacks that still come. run() then ends with exit_code_, which is 0 unless request_exit() set
// it.
void ShellApp::on_destroy(GtkWidget*, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  app->window_ = nullptr;
  app->view_ = nullptr;
  gtk_main_quit();
}

// A script's window.close() or a driver's close request: handled like the user closing the
// window, so the close-to-tray rule applies.
void ShellApp::on_view_close(WebKitWebView*, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  if (app->window_) gtk_window_close(GTK_WINDOW(app->window_));
}

// The window shows only the program's own pages. Web links the user follows open in the
// browser; nothing else navigates.
gboolean ShellApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  // FALSE leaves other decisions, such as those on responses, to WebKit. The two kinds handled
  // below are settled by exactly one of use, download or ignore.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  // Only a navigation in the view itself may load a page address. A new-window request for the
  // same address falls through to the checks below, so no second window opens.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && target.starts_with(std::string(kPageOrigin) + "/")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A file the page made itself (an <a download> of a blob: URL) is saved as a download.
  if (is_own_blob(target)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // A navigation that a script starts by itself carries no user gesture and is just ignored. A
  // click reaches open_url() first; in both cases the view stays where it is.
  if (webkit_navigation_action_is_user_gesture(action)) {
    (void)app->open_url(Json{{"url", std::string(target)}});
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A web process that crashed or ran out of memory: the page loads again, at most once in
// kCrashReloadInterval, so a page that keeps ending its process does not reload forever.
void ShellApp::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                         gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  if (app->options_.test_mode) std::fprintf(stderr, "corvanthe: the web process ended (reason %d)\n", reason);
  if (!app->view_ || view != app->view_) return;  // the window is going away
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const auto now = std::chrono::steady_clock::now();
  // A crash at 0 s reloads; one at 4 s is inside the interval of 10 s and leaves the page down; at
  // 10 s or later it would reload again. Only reloads store their time. The steady clock keeps
  // changes of the system time out of the comparison.
  if (app->last_crash_reload_ && now - *app->last_crash_reload_ < kCrashReloadInterval) {
    std::fprintf(stderr, "corvanthe: the web process ended again soon after a reload; not reloading\n");
    return;
  }
  app->last_crash_reload_ = now;
  webkit_web_view_load_uri(app->view_, kPageUrl);
}

void ShellApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 0, 107, 5);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// The driver gets the existing view, not a new one. It is presented first because it may be hidden
// in the tray; null means the window is gone.
WebKitWebView* ShellApp::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  if (!app->view_) return nullptr;
  app->present_window();
  return app->view_;
}

// ---------------------------------------------------------------------------------------
// Window operations

// Downloads: only the page's own blob: files, saved under their suggested name in the
// user's Downloads folder; anything else is cancelled.
void ShellApp::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  // Downloads that on_decide_policy() starts arrive here too; the address is tested again for
  // those that began another way. A missing request or address counts as foreign.
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri || !is_own_blob(uri)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
}

gboolean ShellApp::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string name = suggested ? suggested : "";
  if (!paths::check_name(name)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // With neither a configured folder nor a home directory, folder stays empty and the target is
  // relative. g_filename_to_uri() accepts only absolute paths and gives null, so the download is
  // cancelled.
  fs::path folder;
  if (auto dir = xdg_download_dir()) folder = *dir;
  else if (const char* home = g_get_home_dir()) folder = fs::path(home) / "Downloads";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path target = free_download_path(folder, name);
  gchar* file_uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  if (!file_uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Another program can take the name after free_download_path() found it free. With overwriting
  // off, the download then fails instead of replacing that file.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, file_uri);
  g_free(file_uri);
  return TRUE;
}

void ShellApp::present_window() {
  if (!window_) return;
  gtk_widget_show(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

// GTK calls belong on the GTK thread, so a call from elsewhere posts itself there and returns at
// once; the window comes up later.
void ShellApp::show_main_window() {
  if (!on_main_thread()) {
    runtime_.post_to_main([this] { show_main_window(); });
    return;
  }
  if (!window_) return;
  present_window();
  // Some window managers take the first focus request before the window is mapped. The
  // second request only raises: a window closed to the tray in the meantime stays hidden.
  g_timeout_add(
      50,
      [](gpointer self) -> gboolean {
        auto* app = static_cast<ShellApp*>(self);
        if (app->window_ && gtk_widget_get_visible(app->window_)) gtk_window_present(GTK_WINDOW(app->window_));
        return G_SOURCE_REMOVE;
      },
      this);
}

// The code is stored before the loop is quit, because run() reads exit_code() once gtk_main() has
// returned. Posting keeps both steps on the GTK thread, whichever thread asks.
void ShellApp::request_exit(int code) {
  runtime_.post_to_main([this, code] {
    exit_code_ = code;
    gtk_main_quit();
  });
}

// ---------------------------------------------------------------------------------------
// Setup, second launches

void ShellApp::setup() {
  std::string app_id = options_.app_id;
  runtime_.spawn_blocking([app_id] { register_deep_link_schemes(app_id); });

  tray_ = std::make_unique<Tray>(options_.app_id, write_tray_icon(),
                                 TrayActions{
                                     .show = [this] { show_main_window(); },
                                     .check_updates =
                                         [this] {
                                           show_main_window();
                                           emit("tray-check-updates", Json(nullptr));
                                         },
                                     .quit = [this] { request_exit(0); },
                                 });

  // The interval is a function that reads the stored settings on each call, not a number fixed at
  // start. The tick only spawns a task, and wow_process_running() is called there, outside the
  // tick itself.
  tick_ = std::make_unique<UpdateTick>(
      runtime_.timers(), [this] { return load_config(state_.store).background_check_minutes; },
      [this] {
        runtime_.spawn([this] { emit("background-update-tick", Json(wow_process_running())); });
      });
  upload_loop_ = auto_upload_loop(state_, runtime_, *this);
}

// The window comes up whatever the plan holds, so a second start without links still shows the
// running copy. Without a broadcast, current_link_ keeps its earlier value.
void ShellApp::handle_deep_links(const std::vector<std::string>& argv) {
  SecondLaunchPlan plan = plan_second_launch(argv);
  if (plan.broadcast) {
    current_link_ = *plan.broadcast;
    emit("deep-link://new-url", Json::array({*plan.broadcast}));
  }
  show_main_window();
  for (auto& params : plan.sign_ins) {
    // Each sign-in is a task with its own copy of params, since the plan ends with this function.
    // Several may finish in any order, and a failed one sends no event.
    runtime_.spawn([this, params] {
      auto status = complete_sign_in_(state_, params);
      if (status) emit("corvanthe-auth-updated", *status);
    });
  }
  for (const auto& install : plan.installs) emit("deep-link-install", json::to_value(install));
}

}  // namespace corvanthe::shell
