// quorlen server against IPP clients: CUPS's own ipptool test files, jobs in
// every format IPP Everywhere clients send printed as `quorlen print` prints
// them, job attributes on the option table, the printer's attributes from
// its driver, printers coming and going, and documents that cannot print.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "printing/examples.h"
#include "server/server_fixture.h"

namespace {

using servertest::ServerTest;
using servertest::VirtualPrinter;
using servertest::WaitFor;

std::string Gs(const std::vector<std::string>& args) {
  std::vector<std::string> all{"-q", "-dSAFER", "-dNOPAUSE", "-dBATCH"};
  all.insert(all.end(), args.begin(), args.end());
  auto r = testcmd::RunPath("/usr/bin/gs", all);
  return r.rc == 0 ? std::string() : r.err + r.out;
}

// The example PDF's first page, and rasters of it as clients make them.
struct Documents {
  std::string pdf, pwgGray, pwgColour, urfGray, urfColour, png, text, postscript;
};
const Documents& Docs() {
  static const Documents d = [] {
    Documents d;
    std::string dir = testroot::Fresh();
    d.pdf = dir + "/page.pdf";
    EXPECT_EQ(Gs({"-sDEVICE=pdfwrite", "-dFirstPage=1", "-dLastPage=1", "-sOutputFile=" + d.pdf,
                  printtest::Examples() + "/example.pdf"}), "");
    auto raster = [&](const std::string& device, int space, const std::string& name) {
      std::string path = dir + "/" + name;
      EXPECT_EQ(Gs({"-sDEVICE=" + device, "-r600", "-dcupsBitsPerColor=8", "-dcupsColorSpace=" + std::to_string(space),
                    "-sOutputFile=" + path, d.pdf}), "");
      return path;
    };
    d.pwgGray = raster("pwgraster", 18, "page-sgray.pwg");
    d.pwgColour = raster("pwgraster", 19, "page-srgb.pwg");
    d.urfGray = raster("urf", 18, "page-sgray.urf");
    d.urfColour = raster("urf", 19, "page-srgb.urf");
    d.png = printtest::Examples() + "/example.png";
    d.text = printtest::Examples() + "/example.txt";
    d.postscript = dir + "/page.ps";
    std::ofstream(d.postscript) << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
                                   "/Helvetica findfont 40 scalefont setfont 72 700 moveto (PostScript page) show\n"
                                   "10 setlinewidth 72 72 moveto 520 600 lineto stroke showpage\n";
    return d;
  }();
  return d;
}

// An ipptool test file: one Print-Job with the job attributes (ipptool's
// "ATTR TYPE NAME VALUE" lines), expecting it taken.
std::string PrintJobTest(const std::vector<std::string>& attrs) {
  std::string t = "{\n NAME \"Print-Job\"\n OPERATION Print-Job\n GROUP operation-attributes-tag\n"
                  " ATTR charset attributes-charset utf-8\n ATTR language attributes-natural-language en\n"
                  " ATTR uri printer-uri $uri\n ATTR name requesting-user-name $user\n"
                  " ATTR mimeMediaType document-format $filetype\n GROUP job-attributes-tag\n";
  for (const std::string& a : attrs) t += " ATTR " + a + "\n";
  return t + " FILE $filename\n STATUS successful-ok\n EXPECT job-id\n}\n";
}

// The pages of the printer's jobs from the n-th on, as bytes.
std::vector<std::string> PageBytes(const servertest::VirtualPrinter& p, size_t from, size_t count) {
  std::vector<std::string> out;
  std::vector<std::string> names = p.Pages();
  for (size_t i = from; i < names.size() && i < from + count; ++i) {
    out.push_back(servertest::ReadFile(p.dir() + "/" + names[i]));
  }
  return out;
}

// ---- CUPS's test files -------------------------------------------------------

class CupsTestFile : public ServerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CupsTestFile, Passes) {
  auto& printer = AddPrinter("Office");
  StartServer();
  const bool cancel = std::string(GetParam()) == "cancel-current-job.test";
  if (cancel) {
    // A job in hand to cancel: a slow printer on a long document.
    ASSERT_EQ(testcmd::Quorlen({"virtual-printer", "state", printer.Uri().substr(9), "delay=1000"}).rc, 0);
    auto r = Ipptool({"-t", "-f", printtest::Examples() + "/example.pdf", "-d", "filetype=application/pdf",
                      Uri("Office"), "print-job.test"});
    ASSERT_EQ(r.rc, 0) << r.out;
    ASSERT_TRUE(WaitFor([] { return !plat::ListJobs().empty(); }, 20)) << ServerLog();
  }
  auto r = Ipptool({"-V", "2.0", "-t", "-f", Docs().pdf, "-d", "filetype=application/pdf", Uri("Office"), GetParam()});
  EXPECT_EQ(r.rc, 0) << r.out << r.err << ServerLog();
  if (cancel) {
    // The spooler job ends cancelled at once, before the document's end.
    EXPECT_TRUE(WaitFor([] { return !EndedJobs().empty(); }, 5)) << ServerLog();
    EXPECT_LT(printer.Pages().size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Server, CupsTestFile,
                         ::testing::Values("get-printer-attributes.test", "ipp-2.0.test", "validate-job.test",
                                           "print-job.test", "create-job.test", "get-jobs.test",
                                           "cancel-current-job.test", "print-job-hold.test"),
                         [](const auto& info) {
                           std::string n = info.param;
                           n = n.substr(0, n.find('.'));
                           for (char& c : n) c = c == '-' ? '_' : c;
                           return n;
                         });

// ---- every format, printed as quorlen print prints it -------------------------

TEST_F(ServerTest, EveryFormatPrintsWhatQuorlenPrintPrints) {
  auto& printer = AddPrinter("Office");
  StartServer();
  const Documents& d = Docs();
  const struct {
    std::string file, format;
  } kCases[] = {{d.pdf, "application/pdf"},
                {d.pwgGray, "image/pwg-raster"},
                {d.pwgColour, "image/pwg-raster"},
                {d.urfGray, "image/urf"},
                {d.urfColour, "image/urf"},
                {d.png, "image/png"},
                {d.postscript, "application/postscript"},
                {d.text, "text/plain"},
                {d.pdf, "application/octet-stream"}};
  std::string test = TestFile("print.test", PrintJobTest({}));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format + " " + c.file);
    size_t before = printer.Pages().size();
    int jobs = printer.Jobs();
    auto r = Ipptool({"-t", "-f", c.file, "-d", "filetype=" + c.format, Uri("Office"), test});
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    ASSERT_TRUE(WaitFor([&] { return printer.Jobs() == jobs + 1; }, 60)) << ServerLog();
    size_t served = printer.Pages().size() - before;
    auto p = testcmd::Quorlen({"print", c.file, "--printer", "Office"});
    ASSERT_EQ(p.rc, 0) << p.err;
    ASSERT_TRUE(WaitFor([&] { return printer.Jobs() == jobs + 2; }, 60));
    ASSERT_EQ(printer.Pages().size() - before, 2 * served);
    EXPECT_GT(served, 0u);
    EXPECT_TRUE(PageBytes(printer, before, served) == PageBytes(printer, before + served, served));
  }
}

// sides, number-up, media and copies as IPP gives them: the driver's own
// two-sided 2-up A4 job, each copy once.
TEST_F(ServerTest, JobAttributesAreTheOptionsOfQuorlenPrint) {
  auto& printer = AddPrinter("Office");
  StartServer();
  std::string test = TestFile("attrs.test", PrintJobTest({"keyword sides two-sided-long-edge", "integer number-up 2",
                                                          "keyword media iso_a4_210x297mm", "integer copies 2"}));
  std::string doc = printtest::Examples() + "/example.pdf";
  auto r = Ipptool({"-t", "-f", doc, "-d", "filetype=application/pdf", Uri("Office"), test});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  ASSERT_TRUE(WaitFor([&] { return printer.Jobs() == 1; }, 60)) << ServerLog();
  size_t served = printer.Pages().size();
  auto p = testcmd::Quorlen({"print", doc, "--printer", "Office", "-o", "sides=two-sided-long-edge", "-o",
                             "number-up=2", "-o", "media=iso_a4_210x297mm", "-o", "copies=2"});
  ASSERT_EQ(p.rc, 0) << p.err;
  ASSERT_TRUE(WaitFor([&] { return printer.Jobs() == 2; }, 60));
  ASSERT_EQ(printer.Pages().size(), 2 * served);
  EXPECT_TRUE(PageBytes(printer, 0, served) == PageBytes(printer, served, served));
  EXPECT_EQ(printer.Pages().front(), "job001-copy1-sheet001-back.png");
  // The printer makes the copies; the job stream holds the document once.
  std::string summary = servertest::ReadFile(printer.dir() + "/job001-copy1.txt");
  EXPECT_TRUE(testcmd::Has(summary, "COPIES = 2")) << summary;
  EXPECT_TRUE(testcmd::Has(summary, "DUPLEX = ON")) << summary;
  // What the server could not print is refused with the attribute named.
  std::string bad = TestFile("bad.test", PrintJobTest({"keyword media iso_a3_297x420mm"}));
  r = Ipptool({"-t", "-f", doc, "-d", "filetype=application/pdf", Uri("Office"), bad});
  EXPECT_NE(r.rc, 0) << r.out;
}

// ---- the printer's attributes ------------------------------------------------

TEST_F(ServerTest, PrinterAttributesComeFromTheDriver) {
  AddPrinter("Office");
  AddPrinter("Small", "ql1900lp");
  StartServer();
  std::string test = TestFile("attrs.test", R"({
 NAME "Get-Printer-Attributes"
 OPERATION Get-Printer-Attributes
 GROUP operation-attributes-tag
 ATTR charset attributes-charset utf-8
 ATTR language attributes-natural-language en
 ATTR uri printer-uri $uri
 ATTR keyword requested-attributes all,media-col-database,printer-darkness-supported,watermark-supported,toner-saving-default
 STATUS successful-ok
 EXPECT printer-make-and-model WITH-VALUE "$make"
 EXPECT printer-device-id WITH-VALUE "/^MFG:Quorlen;MDL:/"
 EXPECT media-supported WITH-VALUE "iso_a4_210x297mm"
 EXPECT media-supported WITH-VALUE "na_letter_8.5x11in"
 EXPECT media-supported WITH-VALUE "$custom"
 EXPECT media-col-database
 EXPECT media-source-supported WITH-VALUE "auto"
 EXPECT sides-supported WITH-VALUE "$sides"
 EXPECT printer-resolution-supported WITH-VALUE 600dpi
 EXPECT pwg-raster-document-type-supported WITH-ALL-VALUES "/^(sgray_8|srgb_8)$/"
 EXPECT media-left-margin-supported
 EXPECT number-up-supported WITH-VALUE 4
 EXPECT watermark-supported WITH-VALUE "none"
 EXPECT toner-saving-default WITH-VALUE "false"
 EXPECT printer-darkness-supported WITH-VALUE 7
}
)");
  auto r = Ipptool({"-t", "-d", "make=Quorlen QL-2200dn", "-d", "custom=custom_min_3x5in", "-d",
                    "sides=two-sided-long-edge", Uri("Office"), test});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  // A model without a duplex unit offers one side only.
  auto small = Ipptool({"-t", "-v", Uri("Small"), "get-printer-attributes.test"});
  EXPECT_EQ(small.rc, 0) << small.out;
  EXPECT_NE(small.out.find("sides-supported (keyword) = one-sided\n"), std::string::npos) << small.out;
}

TEST_F(ServerTest, PrintersOfTheStoreComeAndGoWithoutARestart) {
  AddPrinter("Office");
  StartServer();
  auto ask = [&](const std::string& name) { return Ipptool({"-q", Uri(name), "get-printer-attributes.test"}).rc; };
  EXPECT_EQ(ask("Office"), 0);
  EXPECT_NE(ask("Lab"), 0);
  AddPrinter("Lab");
  EXPECT_TRUE(WaitFor([&] { return ask("Lab") == 0; }, 5)) << ServerLog();
  ASSERT_EQ(testcmd::Quorlen({"printer", "remove", "Office"}).rc, 0);
  EXPECT_TRUE(WaitFor([&] { return ask("Office") != 0; }, 5)) << ServerLog();
  EXPECT_EQ(ask("Lab"), 0);
}

// PAPPL's web pages, with the vendor options among the defaults.
std::string HttpGet(int port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) got = testcmd::ReadAll(fd);
  }
  close(fd);
  return got;
}

TEST_F(ServerTest, WebPagesShowThePrinterItsMediaAndDefaults) {
  AddPrinter("Office");
  StartServer();
  for (const char* path : {"/", "/Office/", "/Office/media", "/Office/jobs", "/Office/printing"}) {
    std::string page = HttpGet(port_, path);
    bool ok = page.rfind("HTTP/1.0 200", 0) == 0 || page.rfind("HTTP/1.1 200", 0) == 0;
    EXPECT_TRUE(ok) << path << page.substr(0, 200);
  }
  std::string defaults = HttpGet(port_, "/Office/printing");
  for (const char* option : {"number-up", "watermark", "toner-saving", "booklet"}) {
    EXPECT_NE(defaults.find(option), std::string::npos) << option;
  }
  EXPECT_TRUE(Answers());
}

// ---- documents that cannot print ------------------------------------------------

std::string JobStateTest(int job) {
  return "{\n NAME \"Get-Job-Attributes\"\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
         " ATTR charset attributes-charset utf-8\n ATTR language attributes-natural-language en\n"
         " ATTR uri printer-uri $uri\n ATTR integer job-id " + std::to_string(job) + "\n"
         " STATUS successful-ok\n EXPECT job-state WITH-VALUE 8\n EXPECT job-state-message\n}\n";
}

TEST_F(ServerTest, DocumentsThatCannotPrintAbortTheirJobWithAReason) {
  auto& printer = AddPrinter("Office");
  StartServer();
  const std::string dir = testroot::Root();
  std::string pdf = servertest::ReadFile(Docs().pdf);
  std::ofstream(dir + "/cut.pdf") << pdf.substr(0, pdf.size() / 3);
  // A page header that says 2000 lines of a page that has a few.
  std::string pwg = servertest::ReadFile(Docs().pwgGray);
  pwg[4 + 376] = 0, pwg[4 + 377] = 0, pwg[4 + 378] = 0x07, pwg[4 + 379] = 0xD0;
  pwg.resize(4 + 1796 + 200);
  std::ofstream(dir + "/lying.pwg") << pwg;
  // PAPPL prints a raster as it arrives and answers once it is read: a
  // short one is a client still sending until the client gives up.
  const struct {
    std::string file, format;
    bool answered;
  } kCases[] = {{dir + "/cut.pdf", "application/pdf", true},
                {dir + "/lying.pwg", "application/octet-stream", false}};
  std::string print = TestFile("print.test", PrintJobTest({}));
  int job = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    auto r = Ipptool({"-t", "-T", "3", "-f", c.file, "-d", "filetype=" + c.format, Uri("Office"), print});
    if (c.answered) {
      ASSERT_EQ(r.rc, 0) << r.out;
    }
    std::string state = TestFile("state.test", JobStateTest(++job));
    EXPECT_TRUE(WaitFor([&] { return Ipptool({"-q", Uri("Office"), state}).rc == 0; }, 20))
        << Ipptool({"-tv", Uri("Office"), state}).out;
  }
  // A format no reader has ends aborted too (PAPPL gives the reason, its
  // own words); a document of no bytes is refused with its request.
  std::ofstream(dir + "/fake.tif") << "II*" << '\0' << "a picture of no kind printed here";
  auto r = Ipptool({"-t", "-f", dir + "/fake.tif", "-d", "filetype=image/tiff", Uri("Office"), print});
  ASSERT_EQ(r.rc, 0) << r.out;
  std::string state = TestFile("state.test", JobStateTest(++job));
  EXPECT_TRUE(WaitFor([&] { return Ipptool({"-q", Uri("Office"), state}).rc == 0; }, 20));
  std::ofstream(dir + "/empty.pdf");
  r = Ipptool({"-t", "-f", dir + "/empty.pdf", "-d", "filetype=application/pdf", Uri("Office"), print});
  EXPECT_NE(r.rc, 0);
  // And the server still prints.
  r = Ipptool({"-t", "-f", Docs().pdf, "-d", "filetype=application/pdf", Uri("Office"), print});
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(WaitFor([&] { return printer.Jobs() == 1; }, 60)) << ServerLog();
}

// A job waiting for a printer that is removed from the store meanwhile
// ends aborted, saying so; the printer then leaves the server.
TEST_F(ServerTest, JobForAPrinterRemovedMeanwhileAbortsWithTheReason) {
  auto& printer = AddPrinter("Gone");
  StartServer();
  ASSERT_EQ(testcmd::Quorlen({"virtual-printer", "state", printer.Uri().substr(9), "delay=1500"}).rc, 0);
  std::string print = TestFile("print.test", PrintJobTest({}));
  std::string doc = printtest::Examples() + "/example.pdf";
  for (int job = 1; job <= 2; ++job) {
    auto r = Ipptool({"-t", "-f", doc, "-d", "filetype=application/pdf", Uri("Gone"), print});
    ASSERT_EQ(r.rc, 0) << r.out;
  }
  ASSERT_TRUE(WaitFor([] { return !plat::ListJobs("Gone").empty(); }, 20)) << ServerLog();
  auto removed = testcmd::Quorlen({"printer", "remove", "Gone"});
  ASSERT_EQ(removed.rc, 0) << removed.err;
  std::string state = TestFile("state.test", JobStateTest(2));
  EXPECT_TRUE(WaitFor([&] { return Ipptool({"-q", Uri("Gone"), state}).rc == 0; }, 30))
      << Ipptool({"-tv", Uri("Gone"), state}).out << ServerLog();
  EXPECT_TRUE(WaitFor([&] { return Ipptool({"-q", Uri("Gone"), "get-printer-attributes.test"}).rc != 0; }, 30));
}

// ---- several clients and printers at once ---------------------------------------

// A text document of n pages.
std::string Pages(const std::string& path, int n) {
  std::ofstream out(path);
  for (int p = 1; p <= n; ++p) out << "page " << p << " of " << n << (p < n ? "\f" : "\n");
  return path;
}

// Four clients send two jobs each, one to each printer, at once: each
// printer receives every job whole (each of its own page count).
TEST_F(ServerTest, EightJobsFromFourClientsOnTwoPrinters) {
  VirtualPrinter* printers[] = {&AddPrinter("Left"), &AddPrinter("Right")};
  StartServer();
  std::string print = TestFile("print.test", PrintJobTest({}));
  std::vector<std::thread> clients;
  std::atomic<int> failed{0};
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&, c] {
      for (int j = 0; j < 2; ++j) {
        std::string doc = Pages(testroot::Root() + "/c" + std::to_string(c) + "j" + std::to_string(j) + ".txt", c + 1);
        auto r = Ipptool({"-t", "-f", doc, "-d", "filetype=text/plain", Uri(j == 0 ? "Left" : "Right"), print});
        if (r.rc != 0) ++failed;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(failed, 0);
  for (VirtualPrinter* p : printers) {
    ASSERT_TRUE(WaitFor([&] { return p->Jobs() == 4; }, 90)) << ServerLog();
    // Jobs of 1, 2, 3 and 4 pages, each whole and in page order.
    std::vector<int> pages;
    for (int job = 1; job <= 4; ++job) {
      char prefix[32];
      std::snprintf(prefix, sizeof prefix, "job%03d-copy1-page", job);
      std::vector<std::string> names = p->Pages();
      int n = 0;
      for (const std::string& name : names) {
        if (name.rfind(prefix, 0) == 0) {
          char want[48];
          std::snprintf(want, sizeof want, "%s%03d.png", prefix, ++n);
          EXPECT_EQ(name, want);
        }
      }
      pages.push_back(n);
    }
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4}));
  }
}

// ---- ipp-everywhere.test -------------------------------------------------------

// The documents CUPS's IPP Everywhere test prints, made by Ghostscript
// (Debian ships none): PDF and PostScript on A4 and Letter, JPEG pictures
// and PWG rasters at 600 dpi in the types the printer takes.
std::string EverywhereFolder() {
  std::string dir = testroot::Fresh();
  for (const char* test : {"ipp-everywhere.test", "ipp-2.0.test", "ipp-1.1.test"}) {
    std::filesystem::copy_file(std::string("/usr/share/cups/ipptool/") + test, dir + "/" + test);
  }
  auto source = [&](const std::string& name, int width, int height, int pages) {
    std::string path = dir + "/" + name + ".ps";
    std::ofstream out(path);
    out << "%!PS\n<< /PageSize [" << width << " " << height << "] >> setpagedevice\n";
    for (int p = 1; p <= pages; ++p) {
      out << "/Helvetica findfont 24 scalefont setfont 36 " << height - 72 << " moveto (" << name << " page " << p
          << ") show\n1 0 0 setrgbcolor 36 36 " << width - 72 << " " << height / 3 << " rectfill\n"
          << "0 setgray 4 setlinewidth 36 36 moveto " << width - 36 << " " << height - 108 << " lineto stroke showpage\n";
    }
    return path;
  };
  const struct {
    const char* name;
    int width, height, pages;
  } kPages[] = {{"document-a4", 595, 842, 2},   {"document-letter", 612, 792, 2}, {"onepage-a4", 595, 842, 1},
                {"onepage-letter", 612, 792, 1}, {"color.jpg-4x6", 288, 432, 1},  {"gray.jpg-4x6", 288, 432, 1}};
  for (const auto& p : kPages) {
    std::string ps = source(p.name, p.width, p.height, p.pages);
    std::string name = p.name;
    if (name.rfind("document-", 0) == 0) {
      EXPECT_EQ(Gs({"-sDEVICE=pdfwrite", "-sOutputFile=" + dir + "/" + name + ".pdf", ps}), "");
    }
    if (name.find(".jpg") != std::string::npos) {
      std::string jpg = name.substr(0, name.find(".jpg") + 4);
      EXPECT_EQ(Gs({name[0] == 'c' ? "-sDEVICE=jpeg" : "-sDEVICE=jpeggray", "-r100", "-sOutputFile=" + dir + "/" + jpg,
                    ps}), "");
    }
    for (const auto& [type, space] : {std::pair<std::string, int>{"sgray-8", 18}, {"srgb-8", 19}}) {
      std::string folder = dir + "/pwg-raster-samples-600dpi/" + type;
      std::filesystem::create_directories(folder);
      EXPECT_EQ(Gs({"-sDEVICE=pwgraster", "-r600", "-dcupsBitsPerColor=8", "-dcupsColorSpace=" + std::to_string(space),
                    "-sOutputFile=" + folder + "/" + name + "-" + type + "-600dpi.pwg", ps}), "");
    }
  }
  // ipptool reads every FILE line as it parses, also those of the tests it
  // skips: the resolutions and raster types the printer does not offer get
  // empty stand-ins, which those skipped tests never send.
  std::ifstream test(dir + "/ipp-everywhere.test");
  for (std::string line; std::getline(test, line);) {
    size_t at = line.find("FILE pwg-raster-samples-");
    if (at == std::string::npos) continue;
    std::filesystem::path path = dir + "/" + line.substr(at + 5);
    if (std::filesystem::exists(path)) continue;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path).flush();
  }
  return dir;
}

// Not yet passing, for three checks only (-I runs the whole file and lists
// them): these printers have no way to identify themselves, so there is no
// identify-actions-supported; PAPPL 1.3 offers no overrides-supported; and
// PAPPL 1.3 drops job-state-reasons from the answer to a held Print-Job
// (its only reason, job-hold-until-specified, is past the end of the
// reasons it turns into keywords). Every print of the file passes. Run it
// with --gtest_also_run_disabled_tests.
TEST_F(ServerTest, DISABLED_IppEverywhereTestFilePasses) {
  AddPrinter("Office");
  StartServer();
  std::string dir = EverywhereFolder();
  auto r = Ipptool({"-I", "-V", "2.0", "-t", "-T", "60", "-f", dir + "/document-a4.pdf", Uri("Office"),
                    dir + "/ipp-everywhere.test"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
}

}  // namespace
