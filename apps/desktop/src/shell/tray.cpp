#include "shell/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

namespace corvanthe::shell {

namespace {

constexpr const char* kTooltip = "Corvanthe \u2014 WoW Addon Manager";

struct Item {
  const char* id;
  const char* label;
  std::function<void()> TrayActions::*action;
};

constexpr Item kItems[] = {
    {"tray_show", "Open Corvanthe", &TrayActions::show},
    {"tray_check", "Check Addon Updates", &TrayActions::check_updates},
    {"tray_quit", "Quit Corvanthe", &TrayActions::quit},
};

void on_item_activate(GtkMenuItem* item, gpointer data) {
  const auto* tray = static_cast<const Tray*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "corvanthe-id"));
  for (const auto& entry : kItems) {
    if (g_strcmp0(id, entry.id) == 0) {
      const auto& action = tray->actions().*(entry.action);
      if (action) action();
    }
  }
}

}  // namespace

Tray::Tray(const std::string& app_id, const std::filesystem::path& icon_file, TrayActions actions)
    : actions_(std::move(actions)) {
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const auto& entry : kItems) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.label);
    g_object_set_data(G_OBJECT(item), "corvanthe-id", const_cast<char*>(entry.id));
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  gtk_widget_show_all(menu_);

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  std::string icon_name = icon_file.empty() ? "applications-games" : icon_file.stem().string();
  AppIndicator* indicator =
      app_indicator_new(app_id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return;  // no tray: the program runs without one
  if (!icon_file.empty()) app_indicator_set_icon_theme_path(indicator, icon_file.parent_path().c_str());
  // AppIndicator delivers no click events: most hosts open the menu on a left click too, so
  // a click cannot bring the window forward and the menu's "Open Corvanthe" does it. Nor
  // has it a tooltip: most hosts show this title instead, some nothing at all.
  app_indicator_set_title(indicator, kTooltip);
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  indicator_ = G_OBJECT(indicator);
}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) g_object_unref(menu_);
}

}  // namespace corvanthe::shell
