// Pay-print jobs through `quorlen print` on a printer installed with the
// stand-in terminal (payterm): a paid order prints with its order in the job
// header, the copies and duplex it names and its copy files; a refused,
// cancelled or malformed order prints nothing and says why; the test work
// types need no terminal; a terminal that never answers is ended.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <streamdecode/streamdecode.h>
#include <vprinter/vprinter.h>

#include "command_runner.h"
#include "print_fixture.h"
#include "test_root.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// An A4 PDF of `count` pages, each with a box of its own width; the pages
// of `landscape` lie on their side.
void WritePdf(const std::string& path, int count, const std::vector<int>& landscape = {}) {
  cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(s);
  for (int n = 0; n < count; ++n) {
    bool turned = std::find(landscape.begin(), landscape.end(), n) != landscape.end();
    cairo_pdf_surface_set_size(s, turned ? 842 : 595, turned ? 595 : 842);
    cairo_rectangle(cr, 100, 150, 40 + 20 * n, 300);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

class PayPrint : public printtest::PrintCommandTest {
 protected:
  void SetUp() override {
    PrintCommandTest::SetUp();
    docs_ = testroot::Root() + "/Public/Documents/";
    script_ = dir_ + "/payterm.script";
    record_ = dir_ + "/record.txt";
    setenv("QUORLEN_PAYTERM_SCRIPT", script_.c_str(), 1);
    testcmd::Result r = testcmd::Quorlen(
        {"printer", "add", "Pay", "--model", "ql4200", "--pay-terminal", QUORLEN_BIN_DIR "/payterm"});
    ASSERT_EQ(r.rc, 0) << r.err;
    pdf_ = dir_ + "/pay.pdf";
    WritePdf(pdf_, 3);
  }
  void TearDown() override { unsetenv("QUORLEN_PAYTERM_SCRIPT"); }
  // The terminal's script: its lines, then the record of what it got.
  void Script(const std::string& lines) const { std::ofstream(script_) << lines << "record " << record_ << "\n"; }
  testcmd::Result Print(const std::string& output, const std::vector<std::string>& options = {}) const {
    return RunPrint({pdf_}, "Pay", output, options);
  }
  std::string Output() const { return dir_ + "/job.prn"; }
  std::string docs_, script_, record_, pdf_;
};

constexpr const char* kOrder =
    "Status = 0\n"
    "authCode = AUTH-77\n"
    "printOrderNo = ORDER-${printFileName}\n"
    "appIp = 10.20.30.40\n"
    "appPort = 8443\n"
    "notifyUrl = https://pay.example/notify?job=1\n"
    "checkAuthCodeUrl = https://pay.example/check\n";

TEST_F(PayPrint, PaidOrderPrintsWithItsCopiesDuplexAndCopyFiles) {
  std::filesystem::create_directories(docs_ + "paid");
  Script(std::string(kOrder) + "COPIES = 2\nDUPLEX = ON\nDUPLEXTYPE = CALENDAR\nPATHNAME = paid/${printFileName}\n");
  testcmd::Result r = Print(Output(), {"sides=one-sided", "copies=1"});
  ASSERT_EQ(r.rc, 0) << r.err;

  std::string record = Slurp(record_);
  EXPECT_NE(record.find(R"(printInfo = {"duplexType":"1","copyCount":"1","printFileName":"pay.pdf"})"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find(R"(loginInfo = {"urlType":"Login"})"), std::string::npos) << record;

  const std::string stream = Slurp(Output());
  EXPECT_NE(stream.find("@PJL SET FAUTHCODE=AUTH-77\r\n"
                        "@PJL SET ORDERNO=ORDER-pay.pdf\r\n"
                        "@PJL SET APPIP=\"10.20.30.40\"\r\n"
                        "@PJL SET APPPORT=8443\r\n"
                        "@PJL SET NOTIFYURL=\"https://pay.example/notify?job=1\"\r\n"
                        "@PJL SET CHECKAUTHCODEURL=\"https://pay.example/check\"\r\n"
                        "@PJL SET USERNAME=\"AUTH-77\"\r\n"
                        "@PJL SET ACCTPASS=\"ORDER-pay.pdf\"\r\n"),
            std::string::npos);
  streampages::Pages d = printtest::DecodeFile(Output(), "ql4200");
  EXPECT_TRUE(d.findings.empty()) << d.Report();
  ASSERT_FALSE(d.jobs.empty());
  for (const auto& job : d.jobs) {
    EXPECT_TRUE(job.duplex) << job.name;
    EXPECT_TRUE(job.shortEdge) << job.name;
  }
  // Two copies of three pages and a blank back.
  ASSERT_EQ(d.pages.size(), 8u);
  for (size_t i = 4; i < 8; ++i) EXPECT_EQ(d.pages[i].blackDots, d.pages[i - 4].blackDots) << i;

  // Every piece of the stream also in a copy file where the order said.
  const std::string p = docs_ + "paid/pay.pdf";
  for (const std::string& suffix : {std::string("-header"), std::string("-end")}) {
    std::string piece = Slurp(p + suffix);
    EXPECT_FALSE(piece.empty()) << suffix;
    EXPECT_NE(stream.find(piece), std::string::npos) << suffix;
  }
  for (int n = 0; n < 8; ++n) {
    std::string piece = Slurp(p + "-" + std::to_string(n));
    ASSERT_FALSE(piece.empty()) << n;
    EXPECT_NE(stream.find(piece), std::string::npos) << n;
  }
  EXPECT_FALSE(Exists(p + "-8"));
}

// The order's duplex and copies hold for the whole job, also past a page
// of another orientation (the engine's new settings for it come from the
// application, which asked for one-sided pages).
TEST_F(PayPrint, OrderedDuplexHoldsPastAPageOfAnotherOrientation) {
  WritePdf(pdf_, 3, {1});
  Script(std::string(kOrder) + "COPIES = 2\nDUPLEX = ON\n");
  testcmd::Result r = Print(Output(), {"sides=one-sided"});
  ASSERT_EQ(r.rc, 0) << r.err;
  streampages::Pages d = printtest::DecodeFile(Output(), "ql4200");
  EXPECT_TRUE(d.findings.empty()) << d.Report();
  for (const auto& job : d.jobs) EXPECT_TRUE(job.duplex) << job.name;
  // Two copies of three pages, each with its blank back.
  ASSERT_EQ(d.pages.size(), 8u);
  EXPECT_EQ(std::count_if(d.pages.begin(), d.pages.end(), [](const auto& p) { return p.blackDots == 0; }), 2);
}

// Without an order (no pay-print work type) the job's own two-sided
// settings hold past such a page on a pay-print model.
TEST_F(PayPrint, JobsOwnDuplexHoldsPastAPageOfAnotherOrientation) {
  WritePdf(pdf_, 3, {1});
  ASSERT_EQ(testcmd::Quorlen({"printer", "data", "Pay", "AtmMode", "--set", "0", "--type", "dword"}).rc, 0);
  testcmd::Result r = Print(Output(), {"sides=two-sided-short-edge", "copies=2", "collate=true"});
  ASSERT_EQ(r.rc, 0) << r.err;
  streampages::Pages d = printtest::DecodeFile(Output(), "ql4200");
  EXPECT_TRUE(d.findings.empty()) << d.Report();
  ASSERT_EQ(d.jobs.size(), 2u);
  for (const auto& job : d.jobs) {
    EXPECT_TRUE(job.duplex) << job.name;
    EXPECT_TRUE(job.shortEdge) << job.name;
  }
  EXPECT_EQ(d.pages.size(), 8u);
}

// What the terminal answers when it does not order, and what the job says.
TEST_F(PayPrint, NoOrderPrintsNothingAndSaysWhy) {
  const std::string outside = dir_ + "/outside";
  struct Case {
    std::string script;
    const char* reason;
  } cases[] = {
      {"refuse 4\n", "the pay-print terminal gave no order (status 4)"},
      {"cancel\n", "the pay-print terminal ended without an order (cancelled)"},
      {"answer {\"authCode\":\"A\",\"printOrderNo\":\"O\"\n", "not an object"},
      {std::string(kOrder) + "PATHNAME = " + outside + "\n", "outside the shared documents folder"},
      {std::string(kOrder) + "PATHNAME = ../../outside\n", "\"..\""},
      {"COPIES = 2\nDUPLEX = ON\n", "gave no order (status 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove(record_);
    Script(c.script);
    testcmd::Result r = Print(Output());
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_TRUE(Exists(record_)) << "the terminal was asked";
    EXPECT_FALSE(Exists(Output())) << "nothing printed";
    EXPECT_FALSE(Exists(outside + "-header"));
  }
  // The refusals leave the exchange free for the next job.
  Script(kOrder);
  EXPECT_EQ(Print(Output()).rc, 0);
}

// Test jobs carry the driver's test codes and ask no terminal.
TEST_F(PayPrint, TestWorkTypesCarryTheTestCodesWithoutATerminal) {
  struct Case {
    const char* type;
    const char* auth;
    const char* order;
  } cases[] = {{"2", "QZMTRHOLDKX631740528", "QZMTRWINGSN631740528"},
               {"3", "QZNTRHOLDKX631740528", "QZNTRWINGSN631740528"}};
  Script(kOrder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(testcmd::Quorlen({"printer", "data", "Pay", "AtmMode", "--set", c.type, "--type", "dword"}).rc, 0);
    testcmd::Result r = Print(Output());
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_FALSE(Exists(record_)) << "no terminal for a test job";
    const std::string stream = Slurp(Output());
    EXPECT_NE(stream.find(std::string("@PJL SET FAUTHCODE=") + c.auth + "\r\n@PJL SET ORDERNO=" + c.order +
                          "\r\n@PJL SET USERNAME=\"" + c.auth + "\"\r\n@PJL SET ACCTPASS=\"" + c.order + "\"\r\n"),
              std::string::npos);
    EXPECT_EQ(stream.find("APPIP"), std::string::npos);
  }
}

// Two pay-print jobs at once each get their own terminal's answer: the
// exchanges take turns on the shared blocks.
TEST_F(PayPrint, JobsAtOnceEachGetTheirOwnOrder) {
  Script(std::string(kOrder) + "sleep 400\n");
  std::vector<std::string> docs;
  for (const char* name : {"first.pdf", "second.pdf", "third.pdf"}) {
    docs.push_back(dir_ + "/" + name);
    WritePdf(docs.back(), 1);
  }
  std::vector<std::future<testcmd::Result>> runs;
  for (size_t i = 0; i < docs.size(); ++i) {
    runs.push_back(std::async(std::launch::async, [&, i] {
      return RunPrint({docs[i]}, "Pay", dir_ + "/out" + std::to_string(i) + ".prn", {});
    }));
  }
  for (size_t i = 0; i < docs.size(); ++i) {
    testcmd::Result r = runs[i].get();
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string name = std::filesystem::path(docs[i]).filename().string();
    std::string stream = Slurp(dir_ + "/out" + std::to_string(i) + ".prn");
    EXPECT_NE(stream.find("@PJL SET ORDERNO=ORDER-" + name + "\r\n"), std::string::npos) << name;
  }
}

// Only a model with pay-print jobs takes a terminal, and only one that runs;
// a refused installation leaves no printer.
TEST_F(PayPrint, TerminalIsInstalledOnlyWhereItCanServe) {
  struct Case {
    const char* model;
    std::string program;
    const char* reason;
  } cases[] = {
      {"ql2200dn", QUORLEN_BIN_DIR "/payterm", "model ql2200dn has no pay-print terminal jobs"},
      {"ql4200", dir_ + "/missing", "is not a program that can be run"},
      {"ql4200", pdf_, "is not a program that can be run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    testcmd::Result r =
        testcmd::Quorlen({"printer", "add", "Other", "--model", c.model, "--pay-terminal", c.program});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_NE(testcmd::Quorlen({"printer", "show", "Other"}).rc, 0) << "no printer left";
  }
  testcmd::Result r = testcmd::Quorlen({"printer", "data", "Pay", "AtmMode"});
  EXPECT_NE(r.out.find("AtmMode = 1"), std::string::npos) << r.out;
}

// A terminal that never answers is ended after the wait, and the job fails.
TEST_F(PayPrint, TerminalThatNeverAnswersIsEndedAfterTheWait) {
  Script("hang\n");
  auto start = std::chrono::steady_clock::now();
  testcmd::Result r = Print(Output());
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("did not answer within 60 seconds"), std::string::npos) << r.err;
  EXPECT_GE(waited, std::chrono::seconds(60));
  EXPECT_FALSE(Exists(Output()));
  std::string record = Slurp(record_);
  ASSERT_EQ(record.rfind("pid = ", 0), 0u) << record;
  pid_t pid = std::atoi(record.c_str() + 6);
  EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << "the terminal still runs";
}

}  // namespace
