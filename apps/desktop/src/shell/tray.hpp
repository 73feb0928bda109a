#pragma once
// The tray icon and its menu: "Open Corvanthe", "Check Addon Updates", "Quit Corvanthe".
//
// The icon is a StatusNotifierItem of our own on the session bus, with the menu exported
// through libdbusmenu and the item registered with the desktop's
// org.kde.StatusNotifierWatcher. The host tells us of clicks: `Activate` (a left click or
// a double click) shows the window. While no watcher answers, an AppIndicator stands in
// (it falls back to the older system tray where there is one); with no tray host at all the
// icon simply stays invisible.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>

namespace corvanthe::shell {

struct TrayActions {
  std::function<void()> show;
  std::function<void()> check_updates;
  std::function<void()> quit;
};

class Tray {
 public:
  // `icon_file`: a PNG for the icon, or empty for the themed application icon.
  Tray(const std::string& app_id, const std::filesystem::path& icon_file, TrayActions actions);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Runs the action of a menu item's id ("tray_show", "tray_check", "tray_quit").
  void choose(const char* id) const;

  // The item's object path and its menu's, on the session bus.
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

 private:
  void export_item();
  void register_item();
  void start_indicator();
  void stop_indicator();
  GVariant* property(const char* name) const;

  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                   GError**, gpointer self);
  static void on_name_acquired(GDBusConnection*, const char*, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self);
  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self);

  TrayActions actions_;
  std::string app_id_;
  std::string icon_name_;
  std::string icon_folder_;
  GVariant* pixmaps_ = nullptr;  // a(iiay): the icon as ARGB32 rows, for hosts without the theme path
  GtkWidget* menu_ = nullptr;
  GObject* indicator_ = nullptr;

  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  GObject* menu_server_ = nullptr;
  GObject* menu_root_ = nullptr;
  std::string bus_name_;
  guint object_id_ = 0;
  guint own_id_ = 0;
  guint watch_id_ = 0;
  bool name_acquired_ = false;
  bool watcher_present_ = false;
};

}  // namespace corvanthe::shell
