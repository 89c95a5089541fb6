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

#include "command_runner.h"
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

}  // namespace
