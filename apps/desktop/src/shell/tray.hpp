#pragma once
// The tray icon (an AppIndicator) and its menu: "Open Corvanthe", "Check Addon Updates",
// "Quit Corvanthe". With no tray host on the desktop the icon simply stays invisible.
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

  const TrayActions& actions() const { return actions_; }

 private:
  TrayActions actions_;
  GtkWidget* menu_ = nullptr;
  GObject* indicator_ = nullptr;
};

}  // namespace corvanthe::shell
