// A desktop's session services for tests: a message bus of the test's own
// (dbus-daemon), a StatusNotifier watcher that records the tray icons that
// register, and a notification server that records what it is asked to
// show. The services answer on a thread of their own. GTK programs on this
// bus should run with NO_AT_BRIDGE=1, or they activate the accessibility
// bus's services.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Constructing the class spawns the bus daemon, reads its address through a pipe and starts a
// thread that connects to that address as an ordinary client. The thread puts two objects on the
// bus, and GDBus hands it the method calls and property reads that arrive for them. Calls append
// to two vectors, which the test's thread reads as copies under the same mutex. The constructor
// waits for the names to be requested, so a test should look at the address first and go on only
// if it is not empty. Destruction stops the thread before it ends the daemon.
extern char** environ;

namespace testdesktop {

struct TrayItem {
  std::string sender, path;  // the bus name and object of the icon
};

class FakeDesktop {
 public:
  FakeDesktop() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    std::string print = "--print-address=" + fd;
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", print.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps only the write end, under the same descriptor number that the
    // --print-address argument names.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its complaints of limits
    int spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy of the write end closed, a daemon that exits without printing gives
    // end of file at once, not a ten-second wait.
    close(fds[1]);
    if (spawned != 0) {
      // The destructor signals any nonzero pid_, so a failed spawn must leave it 0.
      pid_ = 0;
      close(fds[0]);
      return;
    }
    // The address is read byte by byte up to its newline, because the daemon may keep the pipe
    // open and end of file would not come. The ten seconds apply to each byte, not to the whole
    // address.
    pollfd ready{fds[0], POLLIN, 0};
    char c;
    while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
    if (address_.empty()) return;
    serving_ = std::thread([this] { Serve(); });
    // Waits at most 200 x 25 ms, five seconds, for Serve to set up_.
    for (int i = 0; i < 200 && !up_; ++i) usleep(25000);
  }
  ~FakeDesktop() {
    stop_ = true;
    // The thread uses this object's members and the bus, so it is joined before either goes away.
    if (serving_.joinable()) serving_.join();
    if (pid_) {
      kill(pid_, SIGTERM);
      // Reaps the daemon, which would otherwise stay a zombie for the rest of the test run.
      waitpid(pid_, nullptr, 0);
    }
  }
  // The bus address, empty when the services could not be started.
  std::string address() const { return up_ ? address_ : std::string(); }
  std::vector<TrayItem> Items() {
    std::lock_guard<std::mutex> hold(lock_);
    return items_;
  }
  // "summary: body" of each notification.
  std::vector<std::string> Notifications() {
    std::lock_guard<std::mutex> hold(lock_);
    return notifications_;
  }

 private:
  // The order of the interfaces matters: Serve picks them by index, 0 for the watcher and 1 for
  // the notifications.
  static constexpr const char* kXml =
      "<node>"
      "<interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "</interface>"
      "<interface name='org.freedesktop.Notifications'>"
      "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
      "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
      "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
      "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
      "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
      "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
      "</interface>"
      "</node>";

  // Runs on the serving thread, from the context iteration in Serve. The strings taken with "&s"
  // are borrowed from args, so they are copied into the vectors before the call is answered.
  static void Call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                   GVariant* args, GDBusMethodInvocation* call, gpointer data) {
    auto* self = static_cast<FakeDesktop*>(data);
    std::string name = method;
    if (name == "RegisterStatusNotifierItem") {
      const gchar* path = nullptr;
      g_variant_get(args, "(&s)", &path);
      std::lock_guard<std::mutex> hold(self->lock_);
      // The bus name comes from the message's sender and only the path from the argument. An item
      // that registers twice is listed twice.
      self->items_.push_back({sender, path});
      g_dbus_method_invocation_return_value(call, nullptr);
    } else if (name == "Notify") {
      const gchar *summary = nullptr, *body = nullptr;
      // Arguments 3 and 4 of Notify are the summary and the body; the others are not recorded.
      g_variant_get_child(args, 3, "&s", &summary);
      g_variant_get_child(args, 4, "&s", &body);
      std::lock_guard<std::mutex> hold(self->lock_);
      self->notifications_.push_back(std::string(summary) + ": " + body);
      // The id is the count after the append, so the first notification gets 1 and ids are never
      // 0. A notification that replaces an earlier one is appended like a new one.
      g_dbus_method_invocation_return_value(call, g_variant_new("(u)", static_cast<guint>(self->notifications_.size())));
    } else if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "fake", "quorlen tests", "1", "1.2"));
    } else {
      // The remaining declared methods return no values, so an empty reply completes them.
      g_dbus_method_invocation_return_value(call, nullptr);
    }
  }

  static GVariant* Property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                            GError**, gpointer data) {
    auto* self = static_cast<FakeDesktop*>(data);
    std::string name = property;
    if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (name == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    std::lock_guard<std::mutex> hold(self->lock_);
    // Each entry is the bus name directly followed by the path: ":1.5" and "/Item" give
    // ":1.5/Item".
    for (const TrayItem& i : self->items_) g_variant_builder_add(&items, "s", (i.sender + i.path).c_str());
    return g_variant_builder_end(&items);
  }

  void Serve() {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to the context that is the thread's default when an object is
    // registered, so this must come before the registrations below.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = bus ? g_dbus_node_info_new_for_xml(kXml, nullptr) : nullptr;
    static const GDBusInterfaceVTable vtable = {Call, Property, nullptr, {}};
    bool ok = info != nullptr;
    for (auto [path, index, owned] : {std::tuple{"/StatusNotifierWatcher", 0, "org.kde.StatusNotifierWatcher"},
                                      std::tuple{"/org/freedesktop/Notifications", 1, "org.freedesktop.Notifications"}}) {
      if (!ok) break;
      // The object is registered before its name is requested, so a client that sees the name
      // appear finds the object already there.
      ok = g_dbus_connection_register_object(bus, path, info->interfaces[index], &vtable, this, nullptr, nullptr) != 0;
      GVariant* r = ok ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", owned, 4u),
                                                     G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
                       : nullptr;
      ok = r != nullptr;
      if (r) g_variant_unref(r);
    }
    up_ = ok;
    // The iteration does not block, so stop_ is noticed after about 10 ms even when no message
    // arrives. After a failed setup the loop still idles here until the destructor ends it.
    while (!stop_) {
      if (!g_main_context_iteration(context, FALSE)) usleep(10000);
    }
    if (info) g_dbus_node_info_unref(info);
    if (bus) g_object_unref(bus);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  pid_t pid_ = 0;
  // Written before the thread starts and not changed afterwards, so it is read without the lock.
  std::string address_;
  std::thread serving_;
  std::atomic<bool> up_{false}, stop_{false};
  // Guards items_ and notifications_.
  std::mutex lock_;
  std::vector<TrayItem> items_;
  std::vector<std::string> notifications_;
};

}  // namespace testdesktop
