// The status window on a desktop: an X server of the test's own, the
// resident monitor started by "statmon install" with the GTK backend, the
// virtual USB printer out of paper while `quorlen print` runs. The window
// comes up with the printer's words and picture; once the paper is in, the
// job's paper mismatch asks for Continue, which is clicked through the X
// server, and the job prints every page.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <support/misc.h>
#include <win/winbase.h>

#include "command_runner.h"
#include "fake_desktop.h"
#include "test_root.h"
#include "xvfb_server.h"

namespace {

// A program of this build running beside the test until it ends or is
// stopped.
class Background {
 public:
  explicit Background(const std::vector<std::string>& args) {
    std::string program = std::string(QUORLEN_BIN_DIR) + "/" + args[0];
    std::vector<char*> argv{program.data()};
    for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = testroot::Root() + "/" + args[0] + "-" + std::to_string(++count_) + ".log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code once it ended within the seconds, else -1.
  int Wait(int seconds) {
    int status = 0;
    for (int i = 0; pid_ && i < seconds * 20; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(50000);
    }
    return -1;
  }
  bool started() const { return pid_ != 0; }

 private:
  pid_t pid_ = 0;
  static inline int count_ = 0;
};

int Pngs(const std::string& dir) {
  int n = 0;
  std::error_code e;
  for (const auto& f : std::filesystem::directory_iterator(dir, e)) n += f.path().extension() == ".png";
  return n;
}

TEST(StatmonGtk, PaperOutShowsTheWindowAndContinueThroughTheXServerPrintsEveryPage) {
  testx::Xvfb& server = testx::Server();
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot be started";
  std::string root = testroot::Root();
  std::string trace = root + "/ui-trace.txt", pages = root + "/pages", shot = root + "/status-window.png";
  const std::string uri = "usb://?serial=SMGTK";
  Background printer({"quorlen", "virtual-printer", "--usb", "--serial", "SMGTK", "--output", pages});
  ASSERT_TRUE(printer.started());
  bool attached = false;
  for (int i = 0; i < 100 && !attached; ++i) {
    attached = testcmd::Run("quorlen", {"virtual-printer", "state", uri}).rc == 0;
    if (!attached) usleep(50000);
  }
  ASSERT_TRUE(attached);
  auto added = testcmd::Run("quorlen", {"printer", "add", "Office", "--port", uri});
  ASSERT_EQ(added.rc, 0) << added.err;
  ASSERT_EQ(testcmd::Run("quorlen", {"virtual-printer", "state", uri, "paper-out"}).rc, 0);

  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QUORLEN_UI", "gtk", 1);
  setenv("QUORLEN_UI_TRACE", trace.c_str(), 1);
  Background monitor({"statmon", "install"});
  unsetenv("QUORLEN_UI_TRACE");
  ASSERT_TRUE(monitor.started());

  // Three pages of A5 text from the main tray: the trays hold the system's
  // paper, so once paper is in the printer reports a mismatch.
  std::string doc = root + "/letter.txt";
  {
    std::ofstream out(doc);
    for (int i = 1; i <= 130; ++i) out << "Line " << i << " of the letter to the printer.\n";
  }
  Background job({"quorlen", "print", doc, "--printer", "Office", "-o", "media=A5", "-o", "media-source=main-tray"});

  std::vector<std::string> steps;
  auto step = [&](bool ok, const std::string& what) {
    steps.push_back((ok ? "" : "failed: ") + what);
    return ok;
  };
  std::string shown = "DISPLAY=" + server.display() +
                      " timeout 60 xdotool search --sync --onlyvisible --name '^MFP Status Monitor$' >/dev/null";
  bool ok = step(testx::WaitTraced(trace, "102.1001.text", "Main tray paper empty."), "paper empty shown") &&
            step(testx::Traced(trace, "102.1119.visible") == "0", "nothing to continue yet") &&
            step(std::system(shown.c_str()) == 0, "window on the screen") &&
            step(std::system(("sleep 1; import -window root " + shot).c_str()) == 0, "screenshot") &&
            step(testcmd::Run("quorlen", {"virtual-printer", "state", uri, "ready"}).rc == 0, "paper in") &&
            step(testx::WaitTraced(trace, "102.1001.text", "Paper Mismatch."), "mismatch shown") &&
            step(testx::WaitTraced(trace, "102.1119.visible", "1"), "Continue shown") &&
            step(std::system(shown.c_str()) == 0, "window still on the screen") &&
            step(testx::ClickAt(trace, "102.1119"), "Continue clicked") && step(job.Wait(60) == 0, "job printed");
  EXPECT_EQ(steps, (std::vector<std::string>{"paper empty shown", "nothing to continue yet", "window on the screen",
                                             "screenshot", "paper in", "mismatch shown", "Continue shown",
                                             "window still on the screen", "Continue clicked", "job printed"}));
  (void)ok;
  auto listed = testcmd::Run("quorlen", {"job", "list"});
  EXPECT_NE(listed.out.find("3 pages"), std::string::npos) << listed.out;
  bool allPages = false;
  for (int i = 0; i < 200 && !allPages; ++i) {
    allPages = Pngs(pages) == 3;
    if (!allPages) usleep(50000);
  }
  EXPECT_TRUE(allPages) << Pngs(pages) << " pages printed";
  // The document's end closes the status display: the printer is ready again.
  std::string status;
  for (int i = 0; i < 100 && status.find("printer-status = ready") == std::string::npos; ++i) {
    if (i) usleep(50000);
    status = testcmd::Run("quorlen", {"printer", "status", "Office"}).out;
  }
  EXPECT_NE(status.find("printer-status = ready"), std::string::npos) << status;

  EXPECT_EQ(testcmd::Run("statmon", {"uninstall"}).rc, 1);
  EXPECT_EQ(monitor.Wait(20), 0);
  // QUORLEN_STATUS_SCREENSHOT=FILE keeps the screenshot (docs/statmon/ has one).
  if (const char* keep = std::getenv("QUORLEN_STATUS_SCREENSHOT")) {
    std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
  }
}

// The id of the tray menu's item with the label, from the icon's exported
// menu (com.canonical.dbusmenu), or -1.
int MenuItem(GDBusConnection* bus, const testdesktop::TrayItem& item, const std::string& label, std::string* menu) {
  GVariant* path = g_dbus_connection_call_sync(bus, item.sender.c_str(), item.path.c_str(), "org.freedesktop.DBus.Properties",
                                               "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
                                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!path) return -1;
  GVariant* inner = nullptr;
  g_variant_get(path, "(v)", &inner);
  *menu = g_variant_get_string(inner, nullptr);
  g_variant_unref(inner);
  g_variant_unref(path);
  const gchar* none[] = {nullptr};
  GVariant* layout = g_dbus_connection_call_sync(bus, item.sender.c_str(), menu->c_str(), "com.canonical.dbusmenu", "GetLayout",
                                                 g_variant_new("(ii^as)", 0, -1, none), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                                 nullptr, nullptr);
  if (!layout) return -1;
  int found = -1;
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children) && found < 0; ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* props = g_variant_get_child_value(child, 1);
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text) && label == text) found = id;
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  return found;
}

// On a desktop with a tray and a notification server: the monitor's icon
// registers, its menu opens the status window, and an error of the
// exchange file is told as a notification too.
TEST(StatmonGtk, TrayIconOpensTheWindowAndNewErrorsAreNotified) {
  testx::Xvfb& server = testx::Server();
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot be started";
  testdesktop::FakeDesktop desktop;
  if (desktop.address().empty()) GTEST_SKIP() << "dbus-daemon cannot be started";
  std::string trace = testroot::Root() + "/ui-trace.txt";
  setenv("DBUS_SESSION_BUS_ADDRESS", desktop.address().c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QUORLEN_UI", "gtk", 1);
  setenv("QUORLEN_UI_TRACE", trace.c_str(), 1);
  Background monitor({"statmon", "install"});
  unsetenv("QUORLEN_UI_TRACE");
  ASSERT_TRUE(monitor.started());
  // Generous: a sanitizer build takes seconds to show its first icon.
  for (int i = 0; i < 2400 && desktop.Items().empty(); ++i) usleep(25000);
  ASSERT_EQ(desktop.Items().size(), 1u) << "the tray icon registers with the watcher";

  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      desktop.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  std::string menu;
  int show = MenuItem(bus, desktop.Items()[0], "Printer status", &menu);
  ASSERT_GE(show, 0) << "the menu has the item";
  GVariant* clicked = g_dbus_connection_call_sync(bus, desktop.Items()[0].sender.c_str(), menu.c_str(),
                                                  "com.canonical.dbusmenu", "Event",
                                                  g_variant_new("(isvu)", show, "clicked", g_variant_new_int32(0), 0u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  EXPECT_NE(clicked, nullptr);
  if (clicked) g_variant_unref(clicked);
  g_object_unref(bus);
  EXPECT_TRUE(testx::WaitTraced(trace, "102.visible", "1")) << "the status window opened from the tray";
  EXPECT_EQ(testx::Traced(trace, "102.1001.text"), "") << "no error yet";

  // The language monitor's message, as it writes it.
  WCHAR ini[MAX_PATH] = {};
  MISC_GetPathName(ini, MAX_PATH, PATH_SHARED_DOCS | PATH_EXCHANGE_INI);
  ASSERT_TRUE(MISC_WriteProfileString(u"Printer Information", u"Status", u" 270|", ini));
  ASSERT_TRUE(MISC_WriteProfileString(u"Printer Information", u"LastMsg", u"4242", ini));
  ASSERT_TRUE(MISC_WriteProfileString(u"Printer Information", u"Message", u"1027", ini));
  EXPECT_TRUE(testx::WaitTraced(trace, "102.1001.text", "Main tray paper empty."));
  for (int i = 0; i < 200 && desktop.Notifications().empty(); ++i) usleep(25000);
  EXPECT_EQ(desktop.Notifications(), std::vector<std::string>{"MFP Status Monitor: Main tray paper empty."});

  EXPECT_EQ(testcmd::Run("statmon", {"uninstall"}).rc, 1);
  EXPECT_EQ(monitor.Wait(20), 0);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("NO_AT_BRIDGE");
}

}  // namespace
