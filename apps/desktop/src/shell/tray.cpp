/*
 * Puts an icon with a small menu into the desktop's tray by one of two roads that share the icon
 * data, the GTK menu and the actions. With a session bus, the constructor exports a
 * StatusNotifierItem object and a dbusmenu copy of the menu, then claims a bus name and watches
 * for the watcher; the item is registered once the name is held and the watcher is present. While
 * the watcher is away, or when it refuses the item, an AppIndicator is used instead. Menu choices
 * and the host's `Activate` end in `choose`. The callbacks hold a raw `this`, so the destructor
 * cancels and unsubscribes first.
 */
#include "shell/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <string_view>

namespace corvanthe::shell {

namespace {

constexpr const char* kTooltip = "Corvanthe \u2014 WoW Addon Manager";
constexpr const char* kTitle = "Corvanthe";
constexpr const char* kFallbackIcon = "applications-games";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

// One row per menu entry. The GTK menu, the dbusmenu copy and `choose` all loop over this table,
// so a new row appears in each of them. The ids are string literals, which is why the menu items
// can keep bare pointers to them.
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

// GDBus checks calls and property reads against this description before they reach the callbacks,
// so the types here must agree with what `Tray::property` builds.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Parsed once and kept for the life of the process, because the returned interface belongs to the
// node. Null when the XML does not parse; `export_item` then registers no object.
GDBusInterfaceInfo* item_interface() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, kItemInterface) : nullptr;
}

// The element type is spelled out because GLib cannot infer it from an array without children. The
// result is floating.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The PNG as one ARGB32 pixmap (network byte order), or none when it cannot be read.
GVariant* read_pixmaps(const std::filesystem::path& file) {
  // Each return sinks the floating reference, so the caller owns a full one that outlives many
  // property reads; the destructor drops it.
  if (file.empty()) return g_variant_ref_sink(no_pixmaps());
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!loaded) return g_variant_ref_sink(no_pixmaps());
  // Gives a four-channel copy even for a PNG without alpha, which the fixed step of 4 bytes per
  // pixel below relies on. FALSE means that no colour is turned transparent.
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (!pixbuf) return g_variant_ref_sink(no_pixmaps());
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  // Rows may be padded, so each row start is computed from the stride and not from width * 4.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::string argb;
  // The cast comes first so that the product is computed in size_t; a 64 x 64 icon needs 16384
  // bytes.
  argb.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const guchar* p = row + x * 4;  // R, G, B, A
      // Alpha moves to the front: an opaque red pixel, stored as FF 00 00 FF, is written as FF FF
      // 00 00. Writing single bytes gives network order on any machine.
      argb.push_back(static_cast<char>(p[3]));
      argb.push_back(static_cast<char>(p[0]));
      argb.push_back(static_cast<char>(p[1]));
      argb.push_back(static_cast<char>(p[2]));
    }
  }
  g_object_unref(pixbuf);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // `@ay` takes the finished byte array as it is. That array holds its own copy of the bytes, so
  // `argb` may go out of scope.
  g_variant_builder_add(&builder, "(ii@ay)", width, height,
                        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// Appends `folder` to the default icon theme's search path unless it is there already.
void add_icon_search_folder(const std::string& folder) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme) return;
  gchar** paths = nullptr;
  gint count = 0;
  gtk_icon_theme_get_search_path(theme, &paths, &count);
  bool present = false;
  // The indicator is started again each time the watcher goes away; without this check the search
  // path would grow by one entry per start.
  for (gint i = 0; i < count && !present; ++i) present = g_strcmp0(paths[i], folder.c_str()) == 0;
  g_strfreev(paths);
  if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

// Both menus carry the item's id; the action is the tray's.
void on_gtk_item_activate(GtkMenuItem* item, gpointer data) {
  static_cast<const Tray*>(data)->choose(static_cast<const char*>(g_object_get_data(G_OBJECT(item), "corvanthe-id")));
}

void on_dbusmenu_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
  static_cast<const Tray*>(data)->choose(static_cast<const char*>(g_object_get_data(G_OBJECT(item), "corvanthe-id")));
}

}  // namespace

// The icon data and the GTK menu are made before the bus is tried, since `start_indicator` needs
// them on the road without a bus too.
Tray::Tray(const std::string& app_id, const std::filesystem::path& icon_file, TrayActions actions)
    : actions_(std::move(actions)), app_id_(app_id) {
  // Icon themes look names up without folder or extension: "/opt/app/tray.png" becomes the name
  // "tray" and the folder "/opt/app".
  icon_name_ = icon_file.empty() ? kFallbackIcon : icon_file.stem().string();
  icon_folder_ = icon_file.empty() ? "" : icon_file.parent_path().string();
  pixmaps_ = read_pixmaps(icon_file);

  menu_ = gtk_menu_new();
  // A new widget is floating. Sinking it makes the tray an owner, so the menu survives a stopped
  // indicator and can be given to the next one.
  g_object_ref_sink(menu_);
  for (const auto& entry : kItems) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.label);
    g_object_set_data(G_OBJECT(item), "corvanthe-id", const_cast<char*>(entry.id));
    g_signal_connect(item, "activate", G_CALLBACK(on_gtk_item_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  // For a GtkMenu this shows the items but not the menu itself, which appears when it is popped
  // up.
  gtk_widget_show_all(menu_);

  // The error is dropped because a null bus is answer enough. The early return leaves the bus ids
  // at 0 and the bus pointers null, which the destructor checks for.
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) {
    start_indicator();  // no session bus: the older tray, if any
    return;
  }
  cancel_ = g_cancellable_new();
  export_item();
  // The watcher may come and go (a panel restart): register whenever it appears; while it
  // is away the AppIndicator stands in.
  watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                             on_watcher_vanished, this, nullptr);
}

// Cancelling comes first, so that a registration still under way ends in `on_registered` as
// cancelled and does not touch the destroyed tray. The session connection is shared within the
// process and lives on after our unref, so the object, the name and the watch must be given back
// by hand, and while `bus_` is still held.
Tray::~Tray() {
  if (cancel_) {
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
  }
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (own_id_) g_bus_unown_name(own_id_);
  if (object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
  if (menu_server_) g_object_unref(menu_server_);
  if (menu_root_) g_object_unref(menu_root_);
  if (bus_) g_object_unref(bus_);
  stop_indicator();
  if (menu_) g_object_unref(menu_);
  if (pixmaps_) g_variant_unref(pixmaps_);
}

// A null or unknown id matches no row and does nothing. An action left empty is skipped, since
// calling an empty std::function throws.
void Tray::choose(const char* id) const {
  for (const auto& entry : kItems) {
    if (g_strcmp0(id, entry.id) == 0) {
      const auto& action = actions_.*(entry.action);
      if (action) action();
    }
  }
}

// The object and the menu are exported before the name is requested, so both paths already answer
// when the watcher hears of the item.
void Tray::export_item() {
  // The null slot is the property setter: the XML declares each property as read-only.
  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  if (GDBusInterfaceInfo* info = item_interface()) {
    object_id_ = g_dbus_connection_register_object(bus_, kItemPath, info, &vtable, this, nullptr, nullptr);
  }

  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const auto& entry : kItems) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label);
    g_object_set_data(G_OBJECT(item), "corvanthe-id", const_cast<char*>(entry.id));
    g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_dbusmenu_item_activated), this);
    dbusmenu_menuitem_child_append(root, item);
    // The root took a reference of its own when the item was appended, so the one from creation is
    // dropped.
    g_object_unref(item);
  }
  DbusmenuServer* server = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(server, root);
  menu_root_ = G_OBJECT(root);
  menu_server_ = G_OBJECT(server);

  // With process id 4321 the name is "org.kde.StatusNotifierItem-4321-1". The name is granted
  // later, through `on_name_acquired`.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  own_id_ = g_bus_own_name_on_connection(bus_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired,
                                         nullptr, this, nullptr);
}

// Called from both `on_name_acquired` and `on_watcher_appeared`, after each has set its flag, so
// whichever comes last sends the call. After a panel restart the name is still held, and the
// watcher's return alone registers the item again.
void Tray::register_item() {
  if (!name_acquired_ || !watcher_present_) return;
  g_dbus_connection_call(bus_, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
                         on_registered, this);
}

// Does nothing when an indicator already stands, so a vanished watcher and a refused registration
// may both ask for one.
void Tray::start_indicator() {
  if (indicator_) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  AppIndicator* indicator =
      app_indicator_new(app_id_.c_str(), icon_name_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return;
  if (!icon_folder_.empty()) {
    // Without a watcher the indicator falls back to a status icon, and looks for its theme
    // folder in GTK's icon search path with a loop that only stops at a match: it reads past
    // the end of the list when the folder is not there yet. Putting the folder there first
    // gives it its match (and the status icon finds the icon by name).
    add_icon_search_folder(icon_folder_);
    app_indicator_set_icon_theme_path(indicator, icon_folder_.c_str());
  }
  // AppIndicator delivers no clicks and has no tooltip: most hosts open the menu on a left
  // click too and show this title instead.
  app_indicator_set_title(indicator, kTooltip);
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  // A new indicator is passive, that is hidden, until its status is set.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  indicator_ = G_OBJECT(indicator);
}

// Clearing the pointer is what lets `start_indicator` build a new one later.
void Tray::stop_indicator() {
  if (!indicator_) return;
  g_object_unref(indicator_);
  indicator_ = nullptr;
}

// Most answers are new floating values, but "IconPixmap" is the stored variant; `on_get_property`
// evens out the ownership.
GVariant* Tray::property(const char* name) const {
  const std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(app_id_.c_str());
  if (n == "Title") return g_variant_new_string(kTitle);
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconName") return g_variant_new_string(icon_name_.c_str());
  if (n == "IconPixmap") return pixmaps_;
  if (n == "IconThemePath") return g_variant_new_string(icon_folder_.c_str());
  if (n == "OverlayIconName" || n == "AttentionIconName" || n == "AttentionMovieName") return g_variant_new_string("");
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return no_pixmaps();
  // `@a(iiay)` adds a reference to the stored pixmaps, as they are no longer floating, so the
  // tuple can be freed without taking them along.
  if (n == "ToolTip") return g_variant_new("(s@a(iiay)ss)", icon_name_.c_str(), pixmaps_, kTooltip, "");
  // FALSE tells the host that a left click should send `Activate` instead of opening the menu.
  if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  // Each property in `kItemXml` has a branch above, and GDBus asks for no others; a property added
  // there needs its branch here.
  return nullptr;
}

// A left click or a double click is `Activate`: the window comes forward. A middle click
// (`SecondaryActivate`) and scrolling do nothing; `ContextMenu` (from hosts that do not
// read the exported menu) opens the same menu at the pointer.
void Tray::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  const std::string_view m = method;
  if (m == "Activate") {
    tray->choose("tray_show");
  } else if (m == "ContextMenu") {
    gtk_menu_popup_at_pointer(GTK_MENU(tray->menu_), nullptr);
  }
  // Ignored methods are answered as well, or the host would wait for its timeout. Null stands for
  // the empty tuple, as no method in the XML has an out argument. The reply goes out after the
  // action has returned.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* Tray::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                                gpointer self) {
  // GDBus drops one reference per answer. A floating value brings its own, but the sunk pixmaps
  // would be freed under the tray after the first read.
  GVariant* value = static_cast<Tray*>(self)->property(name);
  // The stored pixmaps are shared: each answer takes a reference of its own.
  return value && g_variant_is_floating(value) ? value : (value ? g_variant_ref(value) : nullptr);
}

void Tray::on_name_acquired(GDBusConnection*, const char*, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  tray->name_acquired_ = true;
  tray->register_item();
}

void Tray::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  tray->watcher_present_ = true;
  // The indicator goes before the item is registered, so that two icons do not stand side by side.
  // A refusal brings it back.
  tray->stop_indicator();
  tray->register_item();
}

// GDBus also calls this right after the watch starts if the name has no owner, so the constructor
// needs no check of its own to get the first indicator.
void Tray::on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  tray->watcher_present_ = false;
  tray->start_indicator();
}

void Tray::on_registered(GObject* bus, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (answer) {
    g_variant_unref(answer);
    return;
  }
  // Tested before the error is freed, and before `self` is used: after a cancel, `self` points to
  // a destroyed tray.
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_error_free(error);
  if (cancelled) return;  // the tray is gone
  // A watcher that refuses the item: the AppIndicator it may still accept.
  static_cast<Tray*>(self)->start_indicator();
}

}  // namespace corvanthe::shell
