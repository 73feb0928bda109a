// Desktop operations the page reaches beside the commands ("plugin" calls): the current
// link, file dialogs, the URL opener, notifications, restart and the start-up report.
#include <libnotify/notify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/program_path.hpp"
#include "app/second_launch.hpp"
#include "common/format.hpp"
#include "common/text.hpp"
#include "process/process.hpp"
#include "shell/bridge.hpp"
#include "shell/shell_app.hpp"
#include "app/app_state.hpp"
#include "ota_ui/ota_ui.hpp"
#include "store/keys.hpp"

namespace corvanthe::shell {

// ---------------------------------------------------------------------------------------
// Desktop operations the page reaches beside the commands.

void ShellApp::run_plugin(const std::string& plugin, const std::string& op, const Json& args,
                          std::shared_ptr<ScriptReply> reply) {
  if (plugin == "deep-link" && op == "get_current") {
    // Handed out once, so a reload does not act on the same link again: the start-up link,
    // or the last link broadcast to the page.
    Json links = current_link_ ? Json::array({*current_link_}) : Json(nullptr);
    current_link_.reset();
    reply->send(links);
  } else if (plugin == "dialog" && op == "open") {
    open_dialog(args, std::move(reply));
  } else if (plugin == "opener" && op == "open_url") {
    reply->send(open_url(args));
  } else if (plugin == "notification" && op == "is_permission_granted") {
    reply->send(Json(true));
  } else if (plugin == "notification" && op == "request_permission") {
    reply->send(Json("granted"));
  } else if (plugin == "notification" && op == "notify") {
    notify(args, std::move(reply));
  } else if (plugin == "process" && op == "restart") {
    restart(std::move(reply));
  } else if (plugin == "updater" && op == "check") {
    updater_check(std::move(reply));
  } else if (plugin == "updater" && op == "download_and_install") {
    updater_install(std::move(reply));
  } else if (plugin == "shell" && op == "report_booted") {
    if (options_.test_mode) {
      Json report = args.is_object() ? args : Json::object();
      report["rasterizer"] = options_.rasterizer;
      std::fprintf(stderr, "corvanthe: interface booted %s\n", json_text(report).c_str());
      std::fflush(stderr);
    }
    reply->send(Json(nullptr));
  } else {
    reply->send(fail("Unknown desktop operation " + plugin + "|" + op));
  }
}

void ShellApp::open_dialog(const Json& args, std::shared_ptr<ScriptReply> reply) {
  bool directory = json_bool_arg(args, "directory");
  std::string title = json_string_arg(args, "title");
  if (title.empty()) title = directory ? "Choose a folder" : "Choose a file";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), window_ ? GTK_WINDOW(window_) : nullptr,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  if (auto filters = args.find("filters"); args.is_object() && filters != args.end() && filters->is_array()) {
    for (const auto& f : *filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, json_string_arg(f, "name").c_str());
      if (auto exts = f.find("extensions"); f.is_object() && exts != f.end() && exts->is_array()) {
        for (const auto& ext : *exts) {
          if (!ext.is_string()) continue;
          std::string pattern = "*." + ext.get<std::string>();
          // Match the extension in any letter case.
          std::string folded;
          for (char c : pattern) {
            if (g_ascii_isalpha(c)) {
              folded += '[';
              folded += g_ascii_tolower(c);
              folded += g_ascii_toupper(c);
              folded += ']';
            } else {
              folded += c;
            }
          }
          gtk_file_filter_add_pattern(filter, folded.c_str());
        }
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
  }
  auto* holder = new std::shared_ptr<ScriptReply>(std::move(reply));
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        auto& pending = *static_cast<std::shared_ptr<ScriptReply>*>(data);
        Json picked(nullptr);
        if (response == GTK_RESPONSE_ACCEPT) {
          if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
            picked = std::string(path);
            g_free(path);
          }
        }
        pending->send(picked);
        g_object_unref(native);
      }),
      holder, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ScriptReply>*>(data); },
      G_CONNECT_DEFAULT);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

CommandAnswer ShellApp::open_url(const Json& args) {
  std::string url = json_string_arg(args, "url");
  std::string lower = ascii_lower(url);
  // Only web and mail links: anything else could make the desktop run a local file.
  if (!(lower.starts_with("https://") || lower.starts_with("http://") || lower.starts_with("mailto:"))) {
    return fail(std::string("Only web links can be opened in the browser."));
  }
  auto started = spawn_detached({"xdg-open", url});
  if (!started) return fail("Failed to open the link: " + started.error());
  return Json(nullptr);
}

// Showing a notification is a synchronous call over the session bus: it runs on the blocking
// pool, one at a time (libnotify's connection is shared and not made for concurrent use),
// and answers on the main thread.
void ShellApp::notify(const Json& args, std::shared_ptr<ScriptReply> reply) {
  if (!notifications_ready_) notifications_ready_ = notify_init(kProductName);
  if (!notifications_ready_) {
    reply->send(fail(std::string("Desktop notifications are not available.")));
    return;
  }
  std::string title = json_string_arg(args, "title");
  std::string body = json_string_arg(args, "body");
  NotifyNotification* note = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  runtime_.spawn_blocking([this, note, reply = std::move(reply)]() mutable {
    static std::mutex showing;
    GError* error = nullptr;
    bool shown;
    {
      std::lock_guard lock(showing);
      shown = notify_notification_show(note, &error);
    }
    CommandAnswer result = Json(nullptr);
    if (!shown) {
      std::string why = error ? error->message : "unknown error";
      result = fail("Could not show the notification: " + why);
    }
    if (error) g_error_free(error);
    // Released where its bus signals are delivered.
    runtime_.post_to_main([note] { g_object_unref(note); });
    answer(std::move(reply), std::move(result));
  });
}

// Replaces the process image with the program's file, started with the same arguments but
// the links it was opened with (`restart_arguments`). A file that is missing or cannot be
// run is refused before anything is given up; when the replacement itself fails, the call
// answers with the reason and the program runs on.
void ShellApp::restart(std::shared_ptr<ScriptReply> reply) {
  auto program = program_path();
  if (!program) {
    reply->send(fail(std::string("Could not restart Corvanthe: the program file was not found.")));
    return;
  }
  if (::access(program->c_str(), X_OK) != 0) {
    reply->send(fail(format("Could not restart Corvanthe: {} cannot be run ({}).", *program, std::strerror(errno))));
    return;
  }
  // Out of the message handler first; the page's promise settles only if the restart fails.
  runtime_.post_to_main([this, program = *program, reply = std::move(reply)] {
    if (before_restart_) before_restart_();
    std::vector<std::string> arguments = restart_arguments(options_.argv);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(program.c_str(), argv.data());
    std::string why = std::strerror(errno);
    std::fprintf(stderr, "corvanthe: restart failed: %s\n", why.c_str());
    reply->send(fail(format("Could not restart Corvanthe: {}.", why)));
  });
}

}  // namespace corvanthe::shell

namespace corvanthe::shell {

// ---------------------------------------------------------------------------------------
// The signed self-update. Without a release key built in, or when the program does not run
// from an AppImage, the check finds nothing and the interface goes on to its next road.

void ShellApp::updater_check(std::shared_ptr<ScriptReply> reply) {
  runtime_.spawn([this, reply = std::move(reply)]() mutable {
    CommandAnswer result = Json(nullptr);
    if (!updater_public_key().empty()) {
      auto found = check_self_update(*state_.http, state_.endpoints.download_host, kBuiltinUiVersion,
                                     running_appimage(trusted_appimage()));
      if (!found) {
        result = fail(std::move(found.error()));
      } else {
        std::lock_guard lock(update_mutex_);
        found_update_ = *found;
        if (*found) result = json::to_value(**found);
      }
    }
    answer(std::move(reply), std::move(result));
  });
}

void ShellApp::updater_install(std::shared_ptr<ScriptReply> reply) {
  runtime_.spawn([this, reply = std::move(reply)]() mutable {
    std::optional<SelfUpdate> update;
    {
      std::lock_guard lock(update_mutex_);
      update = found_update_;
    }
    auto appimage = running_appimage(trusted_appimage());
    if (!update || !appimage) {
      answer(std::move(reply), fail(std::string("No Corvanthe update is ready to install.")));
      return;
    }
    UpdateProgress progress{
        [this](std::optional<std::uint64_t> total) {
          emit(std::string(kUpdaterProgressEvent),
               Json({{"event", "Started"}, {"contentLength", total ? Json(*total) : Json(nullptr)}}));
        },
        [this](std::uint64_t chunk) {
          emit(std::string(kUpdaterProgressEvent), Json({{"event", "Progress"}, {"chunkLength", chunk}}));
        },
        [this] { emit(std::string(kUpdaterProgressEvent), Json({{"event", "Finished"}})); }};
    auto installed = install_self_update(*state_.http, *update, updater_public_key(), *appimage, progress);
    answer(std::move(reply), installed ? CommandAnswer(Json(nullptr)) : CommandAnswer(fail(std::move(installed.error()))));
  });
}

}  // namespace corvanthe::shell
