// From lp through a CUPS queue to the printer: a cupsd of the test's own
// (its own folders and loopback port; never the machine's), a driverless
// queue made with `lpadmin -m everywhere` on quorlen server, and the pages
// the printer receives compared with those of quorlen print.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <fstream>

#include "printing/examples.h"
#include "server/server_fixture.h"

namespace {

using servertest::WaitFor;

class CupsQueueTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (IsSkipped()) return;
    if (access("/usr/sbin/cupsd", X_OK) != 0) GTEST_SKIP() << "cupsd is not installed";
  }
  void TearDown() override {
    if (cupsd_ > 0) {
      kill(cupsd_, SIGTERM);
      waitpid(cupsd_, nullptr, 0);
    }
    ServerTest::TearDown();
  }

  void StartCupsd() {
    // Its filters run as lp: the folders must be open to it.
    dir_ = testroot::Fresh();
    chmod(dir_.c_str(), 0755);
    for (const char* sub : {"spool", "tmp", "cache", "state", "log"}) {
      std::string d = dir_ + "/" + sub;
      mkdir(d.c_str(), 0755);
    }
    cupsPort_ = servertest::FreePort();
    std::ofstream(dir_ + "/cupsd.conf") << "Listen 127.0.0.1:" << cupsPort_ << "\n"
                                        << "LogLevel debug\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                           "</Policy>\n";
    std::ofstream(dir_ + "/cups-files.conf") << "ServerRoot " << dir_ << "\nRequestRoot " << dir_ << "/spool\n"
                                             << "TempDir " << dir_ << "/tmp\nCacheDir " << dir_ << "/cache\n"
                                             << "StateDir " << dir_ << "/state\nErrorLog " << dir_ << "/log/error_log\n"
                                             << "AccessLog " << dir_ << "/log/access_log\n"
                                             << "PageLog " << dir_ << "/log/page_log\n";
    std::string conf = dir_ + "/cupsd.conf", files = dir_ + "/cups-files.conf";
    cupsd_ = fork();
    if (cupsd_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(WaitFor([&] { return Cups("/usr/bin/lpstat", {"-r"}).rc == 0; }, 10)) << CupsLog();
  }
  // A CUPS command against the test's cupsd.
  testcmd::Result Cups(const std::string& program, std::vector<std::string> args) const {
    args.insert(args.begin(), {"-h", "127.0.0.1:" + std::to_string(cupsPort_)});
    return testcmd::RunPath(program, args);
  }
  std::string CupsLog() const { return servertest::ReadFile(dir_ + "/log/error_log"); }

  std::string dir_;
  int cupsPort_ = 0;
  pid_t cupsd_ = -1;
};

TEST_F(CupsQueueTest, LpThroughADriverlessQueuePrintsTheSheetsAndCopiesOfQuorlenPrint) {
  auto& printer = AddPrinter("Office");
  StartServer();
  StartCupsd();
  auto r = Cups("/usr/sbin/lpadmin", {"-p", "Office", "-E", "-v", Uri("Office"), "-m", "everywhere"});
  ASSERT_EQ(r.rc, 0) << r.err << CupsLog();
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir_ + "/ppd/Office.ppd"); }, 10))
      << "no driverless queue: " << CupsLog();
  std::string doc = printtest::Examples() + "/example.pdf";
  r = Cups("/usr/bin/lp", {"-d", "Office", "-n", "2", "-o", "sides=two-sided-long-edge", "-o",
                           "media=iso_a4_210x297mm", doc});
  ASSERT_EQ(r.rc, 0) << r.err;
  // lp asks for collated copies, which the driver makes itself.
  ASSERT_TRUE(WaitFor([&] { return printer.Jobs() == 2; }, 90)) << ServerLog() << CupsLog();
  size_t served = printer.Pages().size();
  auto p = testcmd::Quorlen({"print", doc, "--printer", "Office", "-o", "copies=2", "-o", "collate=true", "-o",
                             "sides=two-sided-long-edge", "-o", "media=iso_a4_210x297mm"});
  ASSERT_EQ(p.rc, 0) << p.err;
  ASSERT_TRUE(WaitFor([&] { return printer.Jobs() == 4; }, 60)) << ::testing::PrintToString(printer.Pages());
  // The same sheets, sides and copies. Not the same pixels: CUPS's PDF
  // filter rewrites the document before the server sees it.
  std::vector<std::string> pages = printer.Pages();
  ASSERT_EQ(pages.size(), 2 * served);
  auto side = [](const std::string& page) { return page.substr(page.find('-')); };  // "-copy1-sheet001-back.png"
  for (size_t i = 0; i < served; ++i) EXPECT_EQ(side(pages[i]), side(pages[served + i]));
  for (const char* summary : {"/job001-copy1.txt", "/job002-copy1.txt"}) {
    EXPECT_TRUE(testcmd::Has(servertest::ReadFile(printer.dir() + summary), "DUPLEX = ON")) << summary;
  }
  // Two copies in all: the stream's two, each printed once; neither CUPS
  // nor the server repeats the document.
  EXPECT_TRUE(testcmd::Has(servertest::ReadFile(printer.dir() + "/job001-copy1.txt"), "COPIES = 1"));
  EXPECT_FALSE(std::filesystem::exists(printer.dir() + "/job001-copy3.txt"));

  // CUPS's own PDF filter puts the pages 2-up and sends the server one
  // document of sheets: three pages two-sided 2-up are one sheet, not a
  // 2-up of the 2-up.
  r = Cups("/usr/bin/lp", {"-d", "Office", "-o", "number-up=2", "-o", "sides=two-sided-long-edge", doc});
  ASSERT_EQ(r.rc, 0) << r.err;
  ASSERT_TRUE(WaitFor([&] { return printer.Jobs() == 5; }, 90)) << ServerLog() << CupsLog();
  pages = printer.Pages();
  EXPECT_EQ(std::count_if(pages.begin(), pages.end(), [](const std::string& n) { return n.rfind("job003", 0) == 0; }),
            2);
}

}  // namespace
