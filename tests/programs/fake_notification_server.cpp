// A small desktop notification server for tests: owns org.freedesktop.Notifications on the bus at ADDRESS, answers
// GetServerInformation, GetCapabilities, Notify and CloseNotification, and writes one line per Notify to RECORD:
//   <id>\t<summary>\t<body>\t<sound-name hint>\t<actions, comma-separated>
// and one "close\t<id>" line per CloseNotification.
// With --invoke-default it then invokes each notification's "default" action, as a click on it would. It prints
// "ready" once it owns the name and ends when its standard input closes or the bus goes.
//
//   fake_notification_server ADDRESS RECORD [--invoke-default]

#include <gio/gio.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The Notify arguments declared here (susssasa{sv}i) must match the format that onMethod passes to
// g_variant_get, and main registers this node's first interface; calls whose arguments do not
// match these signatures are rejected before they reach onMethod.
const char* const kIntrospection = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)xml";

// The state that every method call and the standard-input watch receive as user data; it lives on
// main's stack for as long as the loop runs.
struct Server {
  GDBusConnection* connection = nullptr;
  std::string record;
  bool invokeDefault = false;
  // The id given to a Notify that replaces nothing: it starts at 1 and rises by one for each such
  // call, because a replaces value of 0 asks for a new notification.
  guint32 nextId = 1;
  GMainLoop* loop = nullptr;
};

// Keeps each record line to tab-separated fields: tabs and newlines inside a field become spaces,
// and a null field, such as a missing sound hint, becomes empty ("a\tb" becomes "a b").
std::string oneLine(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (c == '\t' || c == '\n') c = ' ';
  return out;
}

// With a null destination the signal is broadcast to every listener on the bus, not only to the
// caller.
void emit(Server* server, const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(server->connection, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", signal, parameters, nullptr);
}

void onMethod(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
              GDBusMethodInvocation* invocation, gpointer data) {
  auto* server = static_cast<Server*>(data);
  if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "vardle tests", "1", "1.2"));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    const char* caps[] = {"actions", "body", "sound", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (std::strcmp(method, "Notify") == 0) {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant *actions = nullptr, *hints = nullptr;
    // The & forms borrow strings from parameters without copying them; the @ forms return new
    // references to actions and hints, which are unreffed further down.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    // A nonzero replaces value keeps that id, so a replacement writes a second line under the same
    // id: calls with replaces 0, 0, 7 get ids 1, 2, 7.
    guint32 id = replaces ? replaces : server->nextId++;
    const char* sound = nullptr;
    // If the hint is absent or not a string, sound stays null and oneLine records an empty field.
    g_variant_lookup(hints, "sound-name", "&s", &sound);
    std::string actionList;
    gsize count = 0;
    const char** names = g_variant_get_strv(actions, &count);
    // Actions alternate key and label, so only the even indices, the keys, are kept:
    // ["default","Open","snooze","Later"] becomes "default,snooze". The keys are not passed
    // through oneLine.
    for (gsize i = 0; i < count; i += 2) actionList += (i ? "," : "") + std::string(names[i]);
    g_free(names);
    // The record is opened in append mode and closed on every call, so each line is written out
    // before the reply is sent and a test reads complete lines.
    if (FILE* f = std::fopen(server->record.c_str(), "a")) {
      std::fprintf(f, "%u\t%s\t%s\t%s\t%s\n", id, oneLine(summary).c_str(), oneLine(body).c_str(),
                   oneLine(sound).c_str(), actionList.c_str());
      std::fclose(f);
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
    // The reply goes out before the signals, so the caller knows the id before ActionInvoked
    // arrives for it.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    if (server->invokeDefault) {
      emit(server, "ActionInvoked", g_variant_new("(us)", id, "default"));
      // Reason 2 means dismissed by the user in the desktop notifications specification; reason 3,
      // used for CloseNotification, means closed by a call.
      emit(server, "NotificationClosed", g_variant_new("(uu)", id, 2u));
    }
  } else if (std::strcmp(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    if (FILE* f = std::fopen(server->record.c_str(), "a")) {
      std::fprintf(f, "close\t%u\n", id);
      std::fclose(f);
    }
    emit(server, "NotificationClosed", g_variant_new("(uu)", id, 3u));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

// Readable input is read and discarded; only end of file or a read error (n <= 0), as when the
// test closes the pipe, stops the loop.
gboolean onStdin(GIOChannel*, GIOCondition, gpointer data) {
  char buffer[64];
  ssize_t n = read(0, buffer, sizeof buffer);
  if (n <= 0) {
    g_main_loop_quit(static_cast<Server*>(data)->loop);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fake_notification_server ADDRESS RECORD [--invoke-default]\n");
    return 2;
  }
  Server server;
  server.record = argv[2];
  // --invoke-default is recognised only as the third argument.
  server.invokeDefault = argc > 3 && std::strcmp(argv[3], "--invoke-default") == 0;
  GError* error = nullptr;
  // MESSAGE_BUS_CONNECTION makes GDBus send Hello, so the connection gets a unique name and is
  // allowed to call RequestName.
  server.connection = g_dbus_connection_new_for_address_sync(
      argv[1], static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!server.connection) {
    std::fprintf(stderr, "fake_notification_server: %s\n", error ? error->message : "no bus");
    return 1;
  }
  g_dbus_connection_set_exit_on_close(server.connection, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GDBusInterfaceVTable vtable = {onMethod, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // can call methods on it at once.
  g_dbus_connection_register_object(server.connection, "/org/freedesktop/Notifications", node->interfaces[0],
                                    &vtable, &server, nullptr, nullptr);
  GVariant* reply = g_dbus_connection_call_sync(
      server.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  guint32 result = 0;
  if (reply) g_variant_get(reply, "(u)", &result);
  // Only reply 1 (primary owner) counts; any other reply, or a call that failed and left result at
  // 0, ends the program with status 1.
  if (result != 1) {
    std::fprintf(stderr, "fake_notification_server: cannot own the name\n");
    return 1;
  }
  g_variant_unref(reply);
  server.loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onStdin, &server);
  // Flushed because standard output may be a pipe, where "ready" would otherwise wait in the
  // buffer while the test waits for it.
  std::printf("ready\n");
  std::fflush(stdout);
  // Runs until onStdin quits the loop.
  g_main_loop_run(server.loop);
  g_io_channel_unref(input);
  g_dbus_node_info_unref(node);
  g_object_unref(server.connection);
  return 0;
}
