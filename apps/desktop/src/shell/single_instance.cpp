/*
 * Keeps one instance per application id, using a name on the D-Bus session bus as the lock. The
 * constructor registers an object and then asks for the name: the process that gets it is primary,
 * while a later one sends its arguments to the holder through Forward. In the primary,
 * on_method_call() unpacks the call, on_caller_uid() checks the sender's user, and deliver()
 * passes the arguments on. Without a usable bus or name the process runs alone.
 */
#include "shell/single_instance.hpp"

#include <unistd.h>

#include <filesystem>
#include <memory>

namespace corvanthe::shell {

namespace {

constexpr const char* kInterface = "dev.merrow.corvanthe.SingleInstance";
constexpr const char* kIntrospection =
    "<node>"
    "  <interface name='dev.merrow.corvanthe.SingleInstance'>"
    "    <method name='Forward'>"
    "      <arg type='as' name='argv' direction='in'/>"
    "      <arg type='s' name='cwd' direction='in'/>"
    "    </method>"
    "  </interface>"
    "</node>";

// Values from the D-Bus specification. The first is a flag sent with RequestName and the other two
// are replies to it, so the two fours are unrelated.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// Both processes derive the path from the same id and so agree on it: "a.b-c" gives
// "/a/b_c/SingleInstance", as object paths allow no "-".
std::string object_path_for(const std::string& app_id) {
  std::string path = "/";
  for (char c : app_id) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    path.push_back(c == '.' ? '/' : plain ? c : '_');
  }
  return path + "/SingleInstance";
}

// Carries one Forward call across the asynchronous uid lookup: on_method_call() allocates it,
// on_caller_uid() frees it. owner is a plain pointer, so the SingleInstance has to live until the
// lookup ends.
struct PendingForward {
  const SingleInstance* owner;
  GDBusMethodInvocation* invocation;
  std::vector<std::string> argv;
  std::string cwd;
};

// The caller must run as the same user: look its uid up before acting on the arguments.
void on_caller_uid(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingForward> pending(static_cast<PendingForward*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // A failed lookup leaves this value, which matches no real user, so the call is refused.
  guint32 uid = G_MAXUINT32;
  if (reply) {
    g_variant_get(reply, "(u)", &uid);
    g_variant_unref(reply);
  } else {
    g_error_free(error);
  }
  if (uid != static_cast<guint32>(::getuid())) {
    g_dbus_method_invocation_return_dbus_error(pending->invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                               "Only the same user may hand arguments to Corvanthe.");
    return;
  }
  // Answered before the delivery: the second process waits in a synchronous call and can now end,
  // however long the handler takes.
  g_dbus_method_invocation_return_value(pending->invocation, nullptr);
  pending->owner->deliver(std::move(pending->argv), std::move(pending->cwd));
}

void on_method_call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                    const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(method, "Forward") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    return;
  }
  auto* pending = new PendingForward{static_cast<const SingleInstance*>(data), invocation, {}, {}};
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  // "&s" borrows its text from parameters, so the arguments and the directory are copied into
  // pending before this function returns.
  g_variant_get(parameters, "(as&s)", &iter, &cwd);
  const gchar* arg = nullptr;
  while (g_variant_iter_loop(iter, "&s", &arg)) pending->argv.emplace_back(arg);
  g_variant_iter_free(iter);
  pending->cwd = cwd ? cwd : "";
  g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixUser", g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_caller_uid, pending);
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

}  // namespace

SingleInstance::SingleInstance(const std::string& app_id, const std::vector<std::string>& argv, Handler on_forward)
    : handler_(std::move(on_forward)), bus_name_(app_id + ".SingleInstance") {
  if (!g_dbus_is_name(bus_name_.c_str()) || g_dbus_is_unique_name(bus_name_.c_str())) return;
  GError* error = nullptr;
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection_) {
    g_error_free(error);
    return;  // no bus: a normal instance
  }
  // By default a shared session connection ends the process when the bus closes.
  g_dbus_connection_set_exit_on_close(connection_, FALSE);

  // The object goes up before the name is claimed, so no forwarded call finds it missing.
  std::string path = object_path_for(app_id);
  node_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  object_id_ = g_dbus_connection_register_object(connection_, path.c_str(),
                                                 g_dbus_node_info_lookup_interface(node_, kInterface), &kVTable,
                                                 this, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (!reply) {
    g_error_free(error);
    // The role is not Primary at this point, so this only takes the object down again.
    release();
    return;  // the bus refused us a name: run alone
  }
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    role_ = Role::Primary;
    return;
  }

  // Someone holds the name: hand the arguments over.
  if (object_id_) g_dbus_connection_unregister_object(connection_, object_id_);
  // Zeroed so that release(), called by the destructor, does not unregister it again.
  object_id_ = 0;
  role_ = Role::Forwarded;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("as"));
  for (const auto& a : argv) g_variant_builder_add(&args, "s", a.c_str());
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  // g_variant_new() consumes the builder. The wait is limited to 10 s; a holder that does not
  // answer in time ends up in forward_error_, for which run() returns 1.
  reply = g_dbus_connection_call_sync(connection_, bus_name_.c_str(), path.c_str(), kInterface, "Forward",
                                      g_variant_new("(ass)", &args, cwd.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                      10'000, nullptr, &error);
  if (reply) {
    g_variant_unref(reply);
  } else {
    forward_error_ = error->message;
    g_error_free(error);
  }
}

// Can run twice, from the restart hook and from the destructor. It gives the name up before a
// restart, so that the restarted program can claim it instead of forwarding its arguments.
void SingleInstance::release() {
  if (!connection_) return;
  if (object_id_) g_dbus_connection_unregister_object(connection_, object_id_);
  object_id_ = 0;
  if (role_ == Role::Primary) {
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2'000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }
}

SingleInstance::~SingleInstance() {
  release();
  if (node_) g_dbus_node_info_unref(node_);
  if (connection_) g_object_unref(connection_);
}

}  // namespace corvanthe::shell
