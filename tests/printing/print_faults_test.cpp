// Jobs that used to come out wrong through `quorlen print`, read back the way
// the printer reads them: driver copies of a long document (output while it
// is still drawn) as one PJL job per copy, twin colour with two-sided output
// and booklets, and jobs with few page slots (little free memory, faked for
// the print command alone through a private mount namespace).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <streamdecode/streamdecode.h>
#include <vprinter/vprinter.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "print_fixture.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

// An A4 PDF of `count` pages; page n carries a black box whose width grows
// with n, so that a page can be told by its ink. With `red`, a red bar too.
void WritePdf(const std::string& path, int count, bool red = false) {
  cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(s);
  for (int n = 0; n < count; ++n) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 100, 150, 20 + 10 * n, 300);
    cairo_fill(cr);
    if (red) {
      cairo_set_source_rgb(cr, 1, 0, 0);
      cairo_rectangle(cr, 100, 600, 300, 60);
      cairo_fill(cr);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

class PrintFaults : public printtest::PrintCommandTest {
 protected:
  testcmd::Result Print(const std::string& printer, const std::string& doc, const std::vector<std::string>& options) {
    return RunPrint({doc}, printer, Output(), options);
  }
  std::string Output() const { return dir_ + "/job.prn"; }
};

// Copies the driver makes itself are PJL jobs of their own on this model
// (feature bit 17). A document long enough that its first copy goes out
// while it is still drawn gives one job per copy: "-0", "-1", ..., the last
// named "-END"; two-sided too (an odd page count gets its blank back in
// every copy).
TEST_F(PrintFaults, CollatedCopiesOfALongDocumentAreOneJobEach) {
  Install(u"Desk", "ql2200dn");
  struct Case {
    int pages;
    const char* sides;
    int sidesPerCopy;
  };
  for (const Case& c : {Case{24, "one-sided", 24}, Case{5, "two-sided-long-edge", 6}}) {
    std::string pdf = dir_ + "/long" + std::to_string(c.pages) + ".pdf";
    WritePdf(pdf, c.pages);
    for (size_t copies : {2u, 3u}) {
      SCOPED_TRACE(std::to_string(copies) + " copies " + c.sides);
      testcmd::Result r =
          Print("Desk", pdf, {"copies=" + std::to_string(copies), "collate=true", std::string("sides=") + c.sides});
      ASSERT_EQ(r.rc, 0) << r.err;
      streampages::Pages d = printtest::DecodeFile(Output(), "ql2200dn");
      EXPECT_TRUE(d.findings.empty()) << d.Report();
      ASSERT_EQ(d.jobs.size(), copies);
      for (size_t j = 0; j < copies; ++j) {
        const std::string& name = d.jobs[j].name;
        std::string want = j + 1 == copies ? "-END" : "-" + std::to_string(j);
        EXPECT_EQ(name.substr(name.rfind('-')), want) << name;
        EXPECT_EQ(d.jobs[j].pages, c.sidesPerCopy) << "job " << j;
        EXPECT_TRUE(d.jobs[j].trailer) << "job " << j;
      }
      const size_t each = static_cast<size_t>(c.sidesPerCopy);
      ASSERT_EQ(d.pages.size(), each * copies);
      for (size_t i = each; i < d.pages.size(); ++i) EXPECT_EQ(d.pages[i].blackDots, d.pages[i % each].blackDots) << i;
    }
  }
}

// Twin colour two-sided: each printed side joins a page's two planes, so a
// blank back is added only when the joined pages do not fill the last sheet.
// Reverse order is not offered with two-sided printing.
TEST_F(PrintFaults, TwinColourTwoSidedAddsABlankBackOnlyToAnOddPageCount) {
  Install(u"Twin", "ql2600tc");
  struct Case {
    int pages;
    size_t sides;
  } cases[] = {{2, 2}, {3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages");
    std::string pdf = dir_ + "/twin" + std::to_string(c.pages) + ".pdf";
    WritePdf(pdf, c.pages, true);
    testcmd::Result reversed =
        Print("Twin", pdf, {"twin-color=true", "sides=two-sided-long-edge", "output-order=reverse"});
    EXPECT_EQ(reversed.rc, 2);
    EXPECT_NE(reversed.err.find("\"N to 1\" cannot be used while two-sided printing is on"), std::string::npos)
        << reversed.err;
    testcmd::Result r = Print("Twin", pdf, {"twin-color=true", "sides=two-sided-long-edge"});
    ASSERT_EQ(r.rc, 0) << r.err;
    streampages::Pages d = printtest::DecodeFile(Output(), "ql2600tc");
    EXPECT_TRUE(d.findings.empty()) << d.Report();
    ASSERT_EQ(d.pages.size(), c.sides);
    size_t blank = 0;
    for (const auto& p : d.pages) {
      EXPECT_EQ(p.planes, 2);
      blank += p.blackDots == 0;
    }
    EXPECT_EQ(blank, c.sides - static_cast<size_t>(c.pages));
  }
}

// A booklet of a twin-colour job is imposed from the black planes: each
// side is one plane, and its page header says so.
TEST_F(PrintFaults, TwinColourBookletSidesAreOnePlane) {
  Install(u"Twin", "ql2600tc");
  std::string pdf = dir_ + "/booklet.pdf";
  WritePdf(pdf, 4, true);
  testcmd::Result r = Print("Twin", pdf, {"twin-color=true", "booklet=left"});
  ASSERT_EQ(r.rc, 0) << r.err;
  streampages::Pages d = printtest::DecodeFile(Output(), "ql2600tc");
  EXPECT_TRUE(d.findings.empty()) << d.Report();
  ASSERT_EQ(d.pages.size(), 2u) << "one sheet, two sides of two pages";
  for (const auto& p : d.pages) {
    EXPECT_EQ(p.planes, 1) << "side " << p.index;
    EXPECT_GT(p.blackDots, 10000u) << "side " << p.index;
  }
}

// Manual two-sided printing is refused on a paper the printer cannot turn
// by hand (A4 on this model), in either order of the options, with the
// papers it can; on such a paper (A5) the job prints in two passes.
TEST_F(PrintFaults, ManualTwoSidedOnlyOnPapersThatAllowIt) {
  Install(u"Desk", "ql2200dn");
  std::string pdf = dir_ + "/four.pdf";
  WritePdf(pdf, 4);
  for (const auto& options : {std::vector<std::string>{"media=a4", "sides=manual-two-sided"},
                              std::vector<std::string>{"sides=manual-two-sided", "media=a4"}}) {
    SCOPED_TRACE(options[0] + " " + options[1]);
    testcmd::Result r = Print("Desk", pdf, options);
    EXPECT_EQ(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find("manual-two-sided"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a5, statement"), std::string::npos) << r.err;
  }
  testcmd::Result r = Print("Desk", pdf, {"media=a5", "sides=manual-two-sided"});
  ASSERT_EQ(r.rc, 0) << r.err;
  streampages::Pages d = printtest::DecodeFile(Output(), "ql2200dn");
  EXPECT_TRUE(d.findings.empty()) << d.Report();
  ASSERT_EQ(d.jobs.size(), 2u) << "one job per pass";
  EXPECT_EQ(d.jobs[0].pages, 2);
  EXPECT_EQ(d.jobs[1].pages, 2);
}

// Black dots in the two halves of a decoded page, split across its longer
// side (the two cells of a 2-up sheet, however the sheet lies).
std::pair<uint64_t, uint64_t> HalvesInk(const streamdecode::Page& p) {
  std::pair<uint64_t, uint64_t> ink{0, 0};
  const uint32_t bpl = (p.width + 7) / 8;
  const bool across = p.width > p.height;
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      if (!(p.image[static_cast<size_t>(y) * bpl + x / 8] & (0x80 >> (x % 8)))) continue;
      bool first = across ? x < p.width / 2 : y < p.height / 2;
      (first ? ink.first : ink.second) += 1;
    }
  }
  return ink;
}

// The long-paper model takes a blank page after the job's first printed
// side. With 2-up that side is the first sheet, whose two cells hold pages
// 1 and 2: the blank is a page of its own and no cell.
TEST_F(PrintFaults, LongPaperBlankPageTakesNoCellOfAnNupSheet) {
  Install(u"Long", "ql1900lp");
  std::string pdf = dir_ + "/three.pdf";
  WritePdf(pdf, 3);
  testcmd::Result r = Print("Long", pdf, {"media=a4", "number-up=2"});
  ASSERT_EQ(r.rc, 0) << r.err;
  streampages::Pages d = printtest::DecodeFile(Output(), "ql1900lp");
  EXPECT_TRUE(d.findings.empty()) << d.Report();
  ASSERT_EQ(d.pages.size(), 3u) << "sheet, blank, sheet";
  for (const auto& p : d.pages) ASSERT_TRUE(p.decoded);
  auto first = HalvesInk(d.pages[0]);
  EXPECT_GT(first.first, 1000u) << "page 1";
  EXPECT_GT(first.second, 1000u) << "page 2";
  EXPECT_EQ(d.pages[1].blackDots, 0u) << "the blank page";
  EXPECT_EQ(d.pages[1].width, d.pages[0].width);
  EXPECT_EQ(d.pages[1].height, d.pages[0].height);
  auto last = HalvesInk(d.pages[2]);
  EXPECT_GT(last.first + last.second, 1000u) << "page 3";
  EXPECT_TRUE(last.first == 0 || last.second == 0) << "one white cell";
}

// quorlen print run in a mount namespace of its own in which /proc/meminfo
// says `freeMB` megabytes are available: the driver sizes its page slots
// from that. A run that takes more than a minute is stopped (rc -1). False
// when the namespace cannot be made (not root).
bool PrintWithFreeMemory(const std::string& dir, unsigned freeMB, const std::vector<std::string>& args,
                         testcmd::Result* result) {
  std::string meminfo = dir + "/meminfo";
  std::ofstream(meminfo) << "MemTotal:       16000000 kB\nMemFree:        " << freeMB * 1024
                         << " kB\nMemAvailable:   " << freeMB * 1024 << " kB\n";
  std::string quorlen = std::string(QUORLEN_BIN_DIR) + "/quorlen", err = dir + "/err.txt";
  std::vector<char*> argv{const_cast<char*>(quorlen.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(meminfo.c_str(), "/proc/meminfo", nullptr, MS_BIND, nullptr) != 0) {
      _exit(77);
    }
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    alarm(QUORLEN_TEST_TIMEOUT);  // a hung job never outlives its test
    execv(quorlen.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return false;
  std::ifstream in(err);
  result->err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  result->rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (WIFSIGNALED(status)) result->err += "\nended by signal " + std::to_string(WTERMSIG(status));
  return true;
}

// With about 220 MB free the driver keeps one page slot. The long-paper
// printer's first page brings a blank page along, and a twin-colour page
// two planes: each hand-over still finds room, and the job prints whole.
TEST_F(PrintFaults, OnePageSlotStillPrintsLongPaperAndTwinColourJobs) {
  Install(u"Long", "ql1900lp");
  Install(u"Twin", "ql2600tc");
  struct Case {
    const char* printer;
    const char* model;
    std::vector<std::string> options;
    size_t pages;
  } cases[] = {{"Long", "ql1900lp", {"media=a4"}, 4}, {"Twin", "ql2600tc", {"twin-color=true"}, 3}};
  std::string pdf = dir_ + "/three.pdf";
  WritePdf(pdf, 3, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    std::vector<std::string> args{"print", pdf, "--printer", c.printer, "--output", Output()};
    for (const std::string& o : c.options) args.insert(args.end(), {"-o", o});
    testcmd::Result r;
    if (!PrintWithFreeMemory(dir_, 220, args, &r)) GTEST_SKIP() << "no mount namespace (needs root)";
    ASSERT_EQ(r.rc, 0) << r.err;
    streampages::Pages d = printtest::DecodeFile(Output(), c.model);
    EXPECT_TRUE(d.findings.empty()) << d.Report();
    EXPECT_EQ(d.pages.size(), c.pages);
  }
}

// A printer that takes encrypted pages, and a page key of the wrong length
// in its data: no page can be encoded, and the job fails with that reason
// instead of ending well without pages. Sent as drawn, and spooled.
TEST_F(PrintFaults, PageThatCannotBeEncodedFailsTheJob) {
  Install(u"Desk", "ql2200dn");
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Desk"), &h, nullptr));
  for (auto [name, text] : {std::pair{u"FEATURE", u"10|"}, std::pair{u"AESKey", u"0123456789"}}) {
    std::u16string v = text;
    ASSERT_EQ(SetPrinterDataW(h, name, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                              static_cast<DWORD>((v.size() + 1) * 2)),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  ClosePrinter(h);
  std::string pdf = dir_ + "/two.pdf";
  WritePdf(pdf, 2);
  for (const auto& options : {std::vector<std::string>{}, std::vector<std::string>{"copies=2", "collate=true"}}) {
    SCOPED_TRACE(options.empty() ? "direct" : "spooled");
    testcmd::Result r = Print("Desk", pdf, options);
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("AESKey"), std::string::npos) << r.err;
  }
}

// A stored job whose name the job header cannot carry (a quote; the header
// names the job by it on a printer that takes copies in one job): the job
// fails with that reason, whether its pages go out as drawn or spooled (in
// reverse order).
TEST_F(PrintFaults, JobWhoseHeaderCannotBeBuiltFails) {
  Install(u"Long", "ql1900lp");
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Long"), &h, nullptr));
  std::u16string features = u"2|";  // stored and secure jobs
  ASSERT_EQ(SetPrinterDataW(h, u"FEATURE", REG_SZ, reinterpret_cast<const BYTE*>(features.c_str()),
                            static_cast<DWORD>((features.size() + 1) * 2)),
            static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(h);
  std::string pdf = dir_ + "/two.pdf";
  WritePdf(pdf, 2);
  for (const char* order : {"normal", "reverse"}) {
    SCOPED_TRACE(order);
    testcmd::Result r = Print("Long", pdf, {"media=a4", "job-hold-until=indefinite", "stored-job-name=a\"b",
                                            std::string("output-order=") + order});
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("job header"), std::string::npos) << r.err;
  }
}

}  // namespace
