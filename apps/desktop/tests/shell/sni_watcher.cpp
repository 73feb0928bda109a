// A StatusNotifierWatcher of the tests' own: owns org.kde.StatusNotifierWatcher on the
// session bus it is started on, accepts items and prints one line per event on stdout:
// "ready" once it owns the name, then "registered SENDER SERVICE" for each item. Ends on
// SIGTERM or SIGINT.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this description, so the handlers below see only declared
// methods with a single string argument and declared properties.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// Filled by on_method and read by on_property. Both run on the main loop's thread, so no lock is
// needed. Entries are kept in order of arrival and stay until the process ends.
std::vector<std::string> items;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Stdout is fully buffered when it is a pipe, so without the flush a test waiting for a line
  // would not see it in time.
  std::fflush(stdout);
}

void on_method(GDBusConnection* bus, const char* sender, const char* path, const char* iface, const char* method,
               GVariant* args, GDBusMethodInvocation* invocation, gpointer) {
  const char* service = nullptr;
  // "&s" borrows the string from args instead of copying it, so it is valid only during this call;
  // the vector and the printed line make their own copies.
  g_variant_get(args, "(&s)", &service);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    items.push_back(service);
    say(std::string("registered ") + sender + " " + service);
    g_dbus_connection_emit_signal(bus, nullptr, path, iface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", service), nullptr);
  }
  // Reached for host registrations too, which are accepted without a printed line. Each call needs
  // an answer, or the caller waits until its timeout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer) {
  // Reported as true whether or not a host has registered, so items that ask find a host present.
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder list;
  // The remaining property is the item list. The explicit type lets the builder produce a valid
  // empty array before the first item arrives.
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& item : items) g_variant_builder_add(&list, "s", item.c_str());
  return g_variant_builder_end(&list);
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "sni-watcher: no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  // The object is exported before the name is requested, so a client that reacts to "ready" finds
  // it answering.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) { say("ready"); },
      [](GDBusConnection*, const char*, gpointer loop) {
        // Called when the name is taken away and also when it could not be acquired at all, for
        // example because another watcher owns it. The process then ends instead of idling.
        say("name lost");
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
      },
      loop, nullptr);
  auto quit = [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  };
  // GLib runs the callback from the main loop and not inside a signal handler, so quitting the
  // loop is allowed there and the cleanup after g_main_loop_run still happens.
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  g_main_loop_unref(loop);
  return 0;
}
