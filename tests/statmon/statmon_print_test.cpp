// The job dialogs and the preheat as a user meets them: `quorlen print` on
// printers of the virtual USB printer. Every job wakes the printer first
// (the printer counts the wake-up requests), jobs of two processes still
// take turns, a stored, secure or authenticated job without its answers
// fails at once where no desktop can ask and asks nobody when its settings
// carry them, and under Xvfb the GTK dialog is answered through the X
// server: the identifier reaches the job header, the password no file in
// the clear.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <plat/usb_bus.h>
#include <vprinter/vprinter.h>

#include "command_runner.h"
#include "test_root.h"
#include "wait_for.h"
#include "xvfb_server.h"

namespace {

using testwait::WaitFor;
using testwait::ReadFile;

int Lines(const std::string& path) {
  std::string text = ReadFile(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A printer of the model on the virtual USB printer of that serial, served
// by a thread of the test, installed as `name`.
class Printer {
 public:
  Printer(const char* model, const std::string& serial, const std::string& name)
      : out_(testroot::Root() + "/pages-" + serial) {
    setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
    std::string error;
    auto config = vprinter::ConfigForModel(model, &error);
    EXPECT_TRUE(config) << error;
    if (!config) return;
    o_.config = *config;
    o_.outputDir = out_;
    o_.usb = true;
    o_.usbSerial = serial;
    o_.stop = &stop_;
    thread_ = std::thread([this] { served_ = vprinter::Serve(o_); });
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(plat::UsbBusSocketPath(serial)); }, 5));
    auto add = testcmd::Quorlen({"printer", "add", name, "--model", model, "--port", "usb://?serial=" + serial});
    EXPECT_EQ(add.rc, 0) << add.err;
  }
  ~Printer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Wakeups() const { return Lines(out_ + "/" + vprinter::kWakeupFile); }
  std::string Summary(int job) const {
    char name[32];
    std::snprintf(name, sizeof name, "/job%03d-copy1.txt", job);
    return ReadFile(out_ + name);
  }
  // Waits until the printer has read the jobs' summaries.
  bool Printed(int jobs) const {
    return WaitFor([&] { return Summary(jobs).find("trailer = ") != std::string::npos; }, 30);
  }

 private:
  std::string out_;
  vprinter::ServeOptions o_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string served_;
};

std::string Document() {
  std::string doc = testroot::Root() + "/doc.txt";
  std::ofstream(doc) << "a page for a printer that may be asleep\n";
  return doc;
}

// The printer holds stored and secure jobs.
void HoldsJobs(const std::string& printer) {
  auto set = testcmd::Quorlen({"printer", "data", printer, "FEATURE", "--set", "   2|", "--type", "sz"});
  EXPECT_EQ(set.rc, 0) << set.err;
}

// Without a display nobody answers a dialog.
void NoDesktop() {
  setenv("QUORLEN_UI", "headless", 1);
  unsetenv("DISPLAY");
}

// Every file below the root that holds the text in UTF-8 or UTF-16LE.
std::vector<std::string> FilesHolding(const std::string& text) {
  std::string wide;
  for (char c : text) wide += std::string{c, '\0'};
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(testroot::Root())) {
    if (!e.is_regular_file()) continue;
    std::string bytes = ReadFile(e.path().string());
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) found.push_back(e.path());
  }
  return found;
}

TEST(PrintPreheat, EveryUsbJobWakesThePrinterFirst) {
  NoDesktop();
  Printer printer("ql2200dn", "WAKE1", "Desk");
  auto print = testcmd::Quorlen({"print", Document(), "--printer", "Desk"});
  EXPECT_EQ(print.rc, 0) << print.err;
  // No warning (a sanitizer build may add its own report).
  EXPECT_EQ(print.err.find("quorlen"), std::string::npos) << print.err;
  EXPECT_EQ(print.err.find("statmon"), std::string::npos) << print.err;
  ASSERT_TRUE(printer.Printed(1));
  // The preheat job holds its command twice.
  EXPECT_EQ(printer.Wakeups(), 2);
  EXPECT_NE(printer.Summary(1).find("\nfindings = 0\n"), std::string::npos) << printer.Summary(1);

  // The verb alone sends a job of its own, which is no job to print.
  auto verb = testcmd::Run("statmon", {"PREHEAT", "Desk"});
  EXPECT_EQ(verb.rc, 1);
  EXPECT_EQ(verb.err, "");
  EXPECT_TRUE(WaitFor([&] { return printer.Wakeups() == 4; }, 10)) << printer.Wakeups();
  EXPECT_EQ(printer.Summary(2), "");

  // A job sent to a file wakes nothing.
  auto file = testcmd::Quorlen({"print", Document(), "--printer", "Desk", "--output", testroot::Root() + "/job.prn"});
  EXPECT_EQ(file.rc, 0) << file.err;
  EXPECT_EQ(ReadFile(testroot::Root() + "/job.prn").find("WAKEUP"), std::string::npos);
  EXPECT_EQ(printer.Wakeups(), 4);
}

TEST(PrintPreheat, JobsOfTwoProcessesStillTakeTurns) {
  NoDesktop();
  Printer printer("ql2200dn", "WAKE2", "Shared");
  std::string doc = Document();
  testcmd::Result prints[2];
  std::thread one([&] { prints[0] = testcmd::Quorlen({"print", doc, "--printer", "Shared"}); });
  std::thread two([&] { prints[1] = testcmd::Quorlen({"print", doc, "--printer", "Shared"}); });
  one.join();
  two.join();
  for (const auto& p : prints) EXPECT_EQ(p.rc, 0) << p.err;
  ASSERT_TRUE(printer.Printed(2));
  for (int job : {1, 2}) {
    EXPECT_NE(printer.Summary(job).find("\nfindings = 0\n"), std::string::npos) << printer.Summary(job);
  }
  EXPECT_EQ(printer.Wakeups(), 4);
}

TEST(PrintSecureJob, WithoutADesktopItFailsWithTheReason) {
  NoDesktop();
  Printer printer("ql2200dn", "SEC1", "Post");
  HoldsJobs("Post");
  // Answers left in the printer's data by an earlier dialog are not this job's.
  for (const char* value : {"SecID=Old", "SecPassWord=1234"}) {
    std::string v = value;
    auto set = testcmd::Quorlen({"printer", "data", "Post", v.substr(0, v.find('=')), "--set", v.substr(v.find('=') + 1),
                                 "--type", "sz"});
    EXPECT_EQ(set.rc, 0) << set.err;
  }
  auto print = testcmd::Quorlen({"print", Document(), "--printer", "Post", "-o", "job-hold-until=indefinite"});
  EXPECT_NE(print.rc, 0);
  EXPECT_NE(print.err.find("the job needs a stored job's name (-o stored-job-name) and nobody gave it"),
            std::string::npos)
      << print.err;
  auto secure = testcmd::Quorlen({"print", Document(), "--printer", "Post", "-o", "job-password=4711"});
  EXPECT_NE(secure.rc, 0);
  EXPECT_NE(secure.err.find("a secure job's name and password"), std::string::npos) << secure.err;
  EXPECT_EQ(printer.Summary(1), "") << "nothing printed";
}

TEST(PrintSecureJob, SettingsThatCarryTheAnswersAskNobody) {
  NoDesktop();
  Printer printer("ql2200dn", "SEC2", "Post");
  HoldsJobs("Post");
  auto print = testcmd::Quorlen({"print", Document(), "--printer", "Post", "-o", "job-password=4711", "-o",
                                 "stored-job-name=Memo"});
  EXPECT_EQ(print.rc, 0) << print.err;
  ASSERT_TRUE(printer.Printed(1));
  std::string summary = printer.Summary(1);
  EXPECT_NE(summary.find("HOLDTYPE = PRIVATE"), std::string::npos) << summary;
  EXPECT_NE(summary.find("JOBNAME = \"Memo\""), std::string::npos) << summary;
  EXPECT_EQ(FilesHolding("4711"), std::vector<std::string>{});
}

TEST(PrintAuthentication, AsksOnlyWhenTheSettingsLackTheAnswers) {
  NoDesktop();
  Printer printer("ql2200dn", "ACT1", "Desk");
  auto none = testcmd::Quorlen({"print", Document(), "--printer", "Desk", "AccountingEnable=1", "ActName=bob"});
  EXPECT_NE(none.rc, 0);
  EXPECT_NE(none.err.find("the user name and password of the printer's authentication"), std::string::npos) << none.err;
  auto given = testcmd::Quorlen(
      {"print", Document(), "--printer", "Desk", "AccountingEnable=1", "ActName=bob", "ActPWD=pw42"});
  EXPECT_EQ(given.rc, 0) << given.err;
  ASSERT_TRUE(printer.Printed(1));
  EXPECT_NE(printer.Summary(1).find("USERNAME = \"bob\""), std::string::npos) << printer.Summary(1);
}

TEST(PrintSecureJob, AnsweredThroughTheXServer) {
  testx::Xvfb& server = testx::Server();
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot be started";
  // A name longer than the settings' device name holds.
  const std::string name = "Post room printer on the second floor";
  Printer printer("ql2200dn", "SEC3", name);
  HoldsJobs(name);
  std::string trace = testroot::Root() + "/ui-trace.txt";
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("QUORLEN_UI", "gtk", 1);
  setenv("QUORLEN_UI_TRACE", trace.c_str(), 1);
  testcmd::Result print;
  std::thread job([&] {
    // A secure job: no name and no password in its settings.
    print = testcmd::Quorlen({"print", Document(), "--printer", name, "-o", "job-hold-until=indefinite", "SecuryMode=2"});
  });
  std::vector<std::string> steps;
  auto step = [&](bool ok, const std::string& what) {
    steps.push_back((ok ? "" : "failed: ") + what);
    return ok;
  };
  auto type = [&](const std::string& text) {
    return std::system(("xdotool type --delay 20 '" + text + "'").c_str()) == 0;
  };
  std::string shown = "timeout 60 xdotool search --sync --onlyvisible --name '^Security Print$' >/dev/null";
  bool ok = step(testx::WaitTraced(trace, "103.visible", "1"), "dialog shown") &&
            step(std::system(shown.c_str()) == 0, "dialog on the screen") &&
            step(testx::ClickAt(trace, "103.1013") && type("Report7"), "identifier typed") &&
            step(testx::WaitTraced(trace, "103.1013.text", "Report7"), "identifier taken") &&
            step(testx::ClickAt(trace, "103.1014") && type("8642"), "password typed") &&
            step(testx::WaitTraced(trace, "103.1014.text", "****"), "password taken, masked") &&
            step(testx::ClickAt(trace, "103.1057"), "OK clicked");
  if (!ok) std::system("xdotool search --name '^Security Print$' windowclose >/dev/null 2>&1");
  job.join();
  unsetenv("QUORLEN_UI_TRACE");
  EXPECT_EQ(steps, (std::vector<std::string>{"dialog shown", "dialog on the screen", "identifier typed",
                                             "identifier taken", "password typed", "password taken, masked",
                                             "OK clicked"}));
  EXPECT_EQ(print.rc, 0) << print.err;
  ASSERT_TRUE(printer.Printed(1));
  std::string summary = printer.Summary(1);
  EXPECT_NE(summary.find("HOLDTYPE = PRIVATE"), std::string::npos) << summary;
  EXPECT_NE(summary.find("JOBNAME = \"Report7\""), std::string::npos) << summary;
  EXPECT_NE(summary.find("HOLDKEY = (hidden)"), std::string::npos) << summary;
  EXPECT_EQ(FilesHolding("8642"), std::vector<std::string>{});
  auto data = testcmd::Quorlen({"printer", "data", name, "SecID"});
  EXPECT_NE(data.out.find("Report7"), std::string::npos) << data.out;
}

}  // namespace
