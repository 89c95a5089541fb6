// Printing documents end to end: `quorlen print` (and the print host under
// it) drives the rendering driver, and the job stream is read back the way
// the printer reads it. The example documents print; a PBM of the printable
// area comes back bit for bit; a PDF text page agrees with Poppler's own
// render; job options reach the stream as `quorlen job describe` says; and
// a job that is cancelled from another process, refused by the printer, cut
// off by it or stopped by a full disk fails clearly and leaves no spool
// folder behind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <plat/jobs.h>
#include <plat/portsink.h>
#include <printhost/printhost.h>
#include <streamdecode/streamdecode.h>
#include <vprinter/vprinter.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "examples.h"
#include "loopback_listener.h"
#include "model_pages.h"
#include "print_fixture.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

namespace fs = std::filesystem;

bool Black(const streamdecode::Page& p, long x, long y) {
  size_t row = (p.width + 7) / 8;
  return (p.image[static_cast<size_t>(y) * row + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

using printtest::DecodeFile;
using printtest::Examples;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Spool folders (named like 1F0C93A2-5B7E-4D21-A9C3-0E6F2B8D4A17) anywhere
// under the state root.
int SpoolFolders() {
  static const std::regex guid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  int n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(testroot::Root(), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (ec) break;
    if (it->is_directory() && std::regex_match(it->path().filename().string(), guid)) ++n;
  }
  return n;
}

// "name = value" of `quorlen job describe` for the printer and options.
std::map<std::string, std::string> Describe(const std::string& printer, const std::vector<std::string>& options) {
  std::vector<std::string> args{"job", "describe", "--printer", printer};
  for (const auto& o : options) args.insert(args.end(), {"-o", o});
  auto r = testcmd::Run("quorlen", args);
  EXPECT_EQ(r.rc, 0) << r.err;
  std::map<std::string, std::string> values;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find(" = ");
    if (eq != std::string::npos && !values.count(line.substr(0, eq))) values[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return values;
}

int Value(const std::map<std::string, std::string>& values, const std::string& name) {
  auto it = values.find(name);
  EXPECT_NE(it, values.end()) << name;
  return it == values.end() ? -1 : std::atoi(it->second.c_str());
}

// A text file of n pages, a form feed between two.
std::string LongText(int n) {
  std::string text;
  for (int p = 1; p <= n; ++p) {
    for (int l = 0; l < 60; ++l) text += "Page " + std::to_string(p) + ", line " + std::to_string(l) + ": the quick brown fox jumps over the lazy dog\n";
    if (p < n) text += "\f";
  }
  return text;
}

class Print : public ::testing::Test {
 protected:
  void SetUp() override {
    HANDLE h = testprinter::Install(u"Desk");
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    dir_ = testroot::Fresh();
    setenv("QUORLEN_LIB_DIR", QUORLEN_LIB_DIR, 1);
  }
  testcmd::Result PrintTo(const std::string& output, std::vector<std::string> args) {
    args.insert(args.begin(), "print");
    args.insert(args.end(), {"--printer", "Desk", "--output", output});
    return testcmd::Run("quorlen", args);
  }
  std::string dir_;
};

TEST_F(Print, EachExampleDocumentPrints) {
  struct {
    const char* file;
    int pages;
  } cases[] = {{"example.pdf", 3}, {"example.png", 1}, {"example.txt", 4}};
  for (const auto& c : cases) {
    std::string out = dir_ + "/" + c.file + ".prn";
    auto r = PrintTo(out, {Examples() + "/" + c.file});
    ASSERT_EQ(r.rc, 0) << c.file << ": " << r.err;
    EXPECT_NE(r.out.find("job = "), std::string::npos) << r.out;
    streampages::Pages d = DecodeFile(out);
    EXPECT_TRUE(d.findings.empty()) << c.file << "\n" << d.Report();
    ASSERT_EQ(d.jobs.size(), 1u) << c.file;
    EXPECT_TRUE(d.jobs[0].trailer) << c.file;
    ASSERT_EQ(d.pages.size(), static_cast<size_t>(c.pages)) << c.file;
    for (const auto& p : d.pages) {
      EXPECT_TRUE(p.decoded) << c.file << " page " << p.index;
      EXPECT_GT(p.blackDots, 1000u) << c.file << " page " << p.index;  // something was drawn
    }
  }
  auto jobs = plat::ListJobs("Desk");
  ASSERT_EQ(jobs.size(), 3u);
  for (const auto& j : jobs) EXPECT_EQ(j.status, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE) << j.document;
  EXPECT_EQ(jobs[0].pages, 3u);
  EXPECT_EQ(SpoolFolders(), 0);
}

// On a terminal the pages and bytes go by on standard error; through a pipe
// (scripts) nothing is shown.
TEST_F(Print, ProgressOnATerminalOnly) {
  std::string out = dir_ + "/tty.prn";
  std::string quorlen = std::string(QUORLEN_BIN_DIR) + "/quorlen", txt = Examples() + "/example.txt";
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(quorlen.c_str(), quorlen.c_str(), "print", txt.c_str(), "--printer", "Desk", "--output", out.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buf[512];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  streampages::Pages d = DecodeFile(out);
  const int pages = static_cast<int>(d.pages.size());
  ASSERT_GT(pages, 1);
  EXPECT_NE(seen.find("page 1 of " + std::to_string(pages)), std::string::npos) << seen;
  // The last line counts every byte of the job.
  std::regex line("page " + std::to_string(pages) + " of " + std::to_string(pages) + ", ([0-9]+) bytes sent");
  std::string lastBytes;
  for (std::sregex_iterator it(seen.begin(), seen.end(), line), end; it != end; ++it) lastBytes = (*it)[1];
  ASSERT_FALSE(lastBytes.empty()) << seen;
  EXPECT_EQ(std::stoull(lastBytes), std::filesystem::file_size(out));
  auto piped = PrintTo(dir_ + "/pipe.prn", {txt});
  ASSERT_EQ(piped.rc, 0);
  EXPECT_EQ(piped.err.find("page "), std::string::npos) << piped.err;
}

// -o watermark names a watermark of the printer's store: the pages carry
// it; a name the store lacks is refused with the store's names.
TEST_F(Print, WatermarkOptionPrintsTheStoredItem) {
  auto added = testcmd::Run("quorlen", {"watermark", "add", "--printer", "Desk", "--text", "DRAFT", "--name", "Draft"});
  ASSERT_EQ(added.rc, 0) << added.err;
  uint64_t ink[2] = {};
  for (int marked = 0; marked < 2; ++marked) {
    std::string out = dir_ + "/wm" + std::to_string(marked) + ".prn";
    // The photo at a pixel a dot leaves most of the page to the watermark.
    std::vector<std::string> args{Examples() + "/example.png", "-o", "print-scaling=none"};
    if (marked) args.insert(args.end(), {"-o", "watermark=Draft"});
    auto r = PrintTo(out, args);
    ASSERT_EQ(r.rc, 0) << r.err;
    streampages::Pages d = DecodeFile(out);
    ASSERT_EQ(d.pages.size(), 1u);
    ink[marked] = d.pages[0].blackDots;
  }
  EXPECT_GT(ink[1], ink[0] + 10000) << "the watermark's ink";
  auto refused = PrintTo(dir_ + "/no.prn", {Examples() + "/example.png", "-o", "watermark=Nope"});
  EXPECT_EQ(refused.rc, 2);
  EXPECT_NE(refused.err.find("watermark takes \"Draft\", none"), std::string::npos) << refused.err;
}

// A PBM as large as the printable area lands on it pixel for pixel: no
// scaling, no screening, no shift.
TEST_F(Print, PbmOfThePrintableAreaComesBackBitForBit) {
  auto caps = Describe("Desk", {});
  const long w = Value(caps, "engine.ulHorzRes"), h = Value(caps, "engine.ulVertRes");
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  const long row = (w + 7) / 8;
  std::string pbm = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  std::string bits(static_cast<size_t>(row * h), '\0');
  unsigned seed = 1;
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      // Noise in blocks, with a frame on the area's edges.
      bool black = x == 0 || y == 0 || x == w - 1 || y == h - 1 || ((x / 64 + y / 64) % 3 == 0 && (seed >> 16) & 1);
      if (black) bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    }
  }
  WriteFile(dir_ + "/area.pbm", pbm + bits);
  auto r = PrintTo(dir_ + "/area.prn", {dir_ + "/area.pbm"});
  ASSERT_EQ(r.rc, 0) << r.err;
  streampages::Pages d = DecodeFile(dir_ + "/area.prn");
  EXPECT_TRUE(d.findings.empty()) << d.Report();
  ASSERT_EQ(d.pages.size(), 1u);
  const auto& p = d.pages[0];
  ASSERT_TRUE(p.decoded);
  ASSERT_GE(static_cast<long>(p.width), w);
  ASSERT_GE(static_cast<long>(p.height), h);
  long wrong = 0, firstX = -1, firstY = -1;
  for (long y = 0; y < static_cast<long>(p.height); ++y) {
    for (long x = 0; x < static_cast<long>(p.width); ++x) {
      bool want = x < w && y < h && ((bits[static_cast<size_t>(y * row + x / 8)] >> (7 - x % 8)) & 1);
      if (Black(p, x, y) != want && wrong++ == 0) firstX = x, firstY = y;
    }
  }
  EXPECT_EQ(wrong, 0) << "first at " << firstX << "," << firstY << " of " << p.width << " x " << p.height;
}

// A picture larger than the printable area is fitted to it: scaled by the
// engine's stretch once, its content lands where the scale puts it.
TEST_F(Print, LargerPictureIsFittedToThePrintableArea) {
  auto caps = Describe("Desk", {});
  const long w = Value(caps, "engine.ulHorzRes"), h = Value(caps, "engine.ulVertRes");
  // Twice the area, with a black block from (w/2, h/2) to (w, h): it ends up
  // a quarter of the area in from its corner, half as large.
  const long pw = 2 * w, ph = 2 * h, row = (pw + 7) / 8;
  std::string bits(static_cast<size_t>(row * ph), '\0');
  for (long y = h / 2; y < h; ++y) {
    for (long x = w / 2; x < w; ++x) bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
  }
  WriteFile(dir_ + "/big.pbm", "P4\n" + std::to_string(pw) + " " + std::to_string(ph) + "\n" + bits);
  auto r = PrintTo(dir_ + "/big.prn", {dir_ + "/big.pbm"});
  ASSERT_EQ(r.rc, 0) << r.err;
  streampages::Pages d = DecodeFile(dir_ + "/big.prn");
  ASSERT_EQ(d.pages.size(), 1u);
  const auto& p = d.pages[0];
  ASSERT_TRUE(p.decoded);
  long inside = 0, outside = 0;
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      bool black = Black(p, x, y);
      // One pixel of slack at the block's edges for the scale's rounding.
      bool in = x >= w / 4 + 1 && x < w / 2 - 1 && y >= h / 4 + 1 && y < h / 2 - 1;
      bool near = x >= w / 4 - 1 && x <= w / 2 + 1 && y >= h / 4 - 1 && y <= h / 2 + 1;
      if (in && !black) ++inside;
      if (!near && black) ++outside;
    }
  }
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(outside, 0);
}

// The printed text page against Poppler alone, rendered without
// anti-aliasing at the device resolution on the same printable area: a
// page of the paper's size lands where it would on the paper.
TEST_F(Print, PdfTextPageAgreesWithPopplersOwnRender) {
  auto caps = Describe("Desk", {"media=A4"});
  const int w = Value(caps, "engine.ulHorzRes"), h = Value(caps, "engine.ulVertRes");
  const int dpi = Value(caps, "engine.ulLogPixelsX");
  const int ox = Value(caps, "XPrintingOffset"), oy = Value(caps, "YPrintingOffset");
  auto r = PrintTo(dir_ + "/text.prn", {Examples() + "/example.pdf", "--pages", "1", "-o", "media=A4"});
  ASSERT_EQ(r.rc, 0) << r.err;
  streampages::Pages d = DecodeFile(dir_ + "/text.prn");
  ASSERT_EQ(d.pages.size(), 1u);
  ASSERT_TRUE(d.pages[0].decoded);

  gchar* uri = g_filename_to_uri((Examples() + "/example.pdf").c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  ASSERT_NE(doc, nullptr);
  PopplerPage* page = poppler_document_get_page(doc, 0);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A1, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_translate(cr, -ox, -oy);
  cairo_scale(cr, dpi / 72.0, dpi / 72.0);
  poppler_page_render_for_printing(page, cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const unsigned char* a1 = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  long both = 0, onlyPoppler = 0, onlyPrinted = 0;
  for (int y = 0; y < h; ++y) {
    const auto* words = reinterpret_cast<const std::uint32_t*>(a1 + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      bool ink = (words[x / 32] >> (x % 32)) & 1;  // A1: covered bits, least significant first on little-endian
      bool printed = Black(d.pages[0], x, y);
      both += ink && printed;
      onlyPoppler += ink && !printed;
      onlyPrinted += printed && !ink;
    }
  }
  cairo_surface_destroy(s);
  g_object_unref(page);
  g_object_unref(doc);
  ASSERT_GT(both, 10000);
  // Black pixels of either render that the other does not have: at most 1 %.
  EXPECT_LE(static_cast<double>(onlyPoppler + onlyPrinted) / static_cast<double>(both + onlyPoppler + onlyPrinted), 0.01)
      << "both " << both << ", only Poppler " << onlyPoppler << ", only printed " << onlyPrinted;
}

// A page the driver takes in bands (fit to page: colour bands of a few
// hundred lines) comes out as the same page taken whole: the engine moves
// every band's drawing by its origin, text runs and bitmaps alike.
TEST_F(Print, PagesDrawnInBandsEqualPagesDrawnWhole) {
  auto banded = Describe("Desk", {"print-scaling=fit"});
  ASSERT_EQ(Value(banded, "NoBanding"), 0);
  ASSERT_LT(Value(banded, "PG_Down"), Value(banded, "YPhys"));
  ASSERT_EQ(Value(Describe("Desk", {}), "NoBanding"), 1);
  for (const char* file : {"example.pdf", "example.txt"}) {
    auto whole = PrintTo(dir_ + "/whole.prn", {Examples() + "/" + file, "--pages", "1"});
    auto bands = PrintTo(dir_ + "/bands.prn", {Examples() + "/" + file, "--pages", "1", "-o", "print-scaling=fit"});
    ASSERT_EQ(whole.rc, 0) << whole.err;
    ASSERT_EQ(bands.rc, 0) << bands.err;
    streampages::Pages a = DecodeFile(dir_ + "/whole.prn"), b = DecodeFile(dir_ + "/bands.prn");
    ASSERT_EQ(a.pages.size(), 1u);
    ASSERT_EQ(b.pages.size(), 1u);
    EXPECT_EQ(a.pages[0].width, b.pages[0].width) << file;
    EXPECT_EQ(a.pages[0].height, b.pages[0].height) << file;
    EXPECT_GT(a.pages[0].blackDots, 1000u) << file;
    EXPECT_TRUE(a.pages[0].image == b.pages[0].image) << file;
  }
}

// Job options reach the printer as the driver derives them for the same
// options.
TEST_F(Print, JobOptionsReachTheStreamAsDescribed) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"media=Letter", "sides=two-sided-long-edge"},
      {"resolution=1200dpi"},
      {"media=A5", "orientation-requested=4", "media-type=plain"},
  };
  for (const auto& options : cases) {
    std::string label;
    std::vector<std::string> args{Examples() + "/example.txt"};
    for (const auto& o : options) {
      args.insert(args.end(), {"-o", o});
      label += o + " ";
    }
    auto r = PrintTo(dir_ + "/options.prn", args);
    ASSERT_EQ(r.rc, 0) << label << r.err;
    auto want = Describe("Desk", options);
    streampages::Pages d = DecodeFile(dir_ + "/options.prn");
    EXPECT_TRUE(d.findings.empty()) << label << "\n" << d.Report();
    ASSERT_EQ(d.jobs.size(), 1u) << label;
    EXPECT_EQ(d.jobs[0].resolution, Value(want, "resolutionID")) << label;
    EXPECT_EQ(d.jobs[0].duplex, Value(want, "DuplexEnable") != 0) << label;
    ASSERT_FALSE(d.pages.empty()) << label;
    EXPECT_EQ(d.pages[0].paper, Value(want, "paper_type")) << label;
    EXPECT_EQ(d.pages[0].media, Value(want, "mediaCode")) << label;
    // Landscape pages reach the printer turned to its feed direction.
    int w = Value(want, "outXPhys"), h = Value(want, "outYPhys");
    if (Value(want, "orientation") == 2) std::swap(w, h);
    EXPECT_EQ(static_cast<int>(d.pages[0].width), w) << label;
    EXPECT_EQ(static_cast<int>(d.pages[0].height), h) << label;
  }
}

// `quorlen job cancel` from another process while the document prints:
// the job stops within a page or two, fails as cancelled and leaves no
// spool folder.
TEST_F(Print, CancelFromAnotherProcessMidDocument) {
  const int kPages = 40;
  WriteFile(dir_ + "/long.txt", LongText(kPages));
  std::string fifo = dir_ + "/printer.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto cut = printtest::CancelOnTheWay(fifo, "Desk", [&] { return PrintTo(fifo, {dir_ + "/long.txt"}); },
                                       {"job", "cancel"});
  ASSERT_NE(cut.job, 0u);
  EXPECT_EQ(cut.cancel.rc, 0) << cut.cancel.err;
  EXPECT_EQ(cut.printed.rc, 1) << cut.printed.err;
  EXPECT_NE(cut.printed.err.find("cancelled"), std::string::npos) << cut.printed.err;
  WriteFile(dir_ + "/cut.prn", cut.read);
  streampages::Pages d = DecodeFile(dir_ + "/cut.prn");
  EXPECT_LT(d.pages.size(), static_cast<size_t>(kPages / 2));
  EXPECT_EQ(plat::FindJob(cut.job)->status, JOB_STATUS_DELETED);
  EXPECT_EQ(SpoolFolders(), 0);
}

// A printer on loopback that refuses the connection, and one that takes a
// little of the job and hangs up: each job fails with the port's reason.
TEST_F(Print, PrinterThatRefusesOrHangsUpFailsTheJob) {
  plat::PortLimits limits;
  limits.busyRetries = 0;
  limits.connectTimeoutMs = 2000;
  limits.ioTimeoutMs = 5000;
  plat::SetPortLimits(limits);
  WriteFile(dir_ + "/long.txt", LongText(30));
  testnet::Listener listener;
  ASSERT_GE(listener.fd, 0);
  HANDLE h = testprinter::Install(u"Net", "ql2200dn", listener.Uri("socket"));
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  auto run = [&](std::string* reason) {
    printhost::Request request;
    request.documents = {dir_ + "/long.txt"};
    request.printer = "Net";
    printhost::Job job;
    EXPECT_EQ(printhost::Prepare(request, &job, reason), printhost::kOk) << *reason;
    if (!printhost::StartJob(&job, reason)) return false;
    int rc = printhost::RunJob(&job, reason);
    std::string ignored;
    if (rc != printhost::kOk) return printhost::EndJob(&job, false, &ignored), false;
    return printhost::EndJob(&job, true, reason);
  };

  std::thread printer([&] {
    int c = accept(listener.fd, nullptr, nullptr);
    char buf[4096];
    size_t total = 0;
    ssize_t n;
    while (total < 8192 && (n = read(c, buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
    linger hard{1, 0};  // a reset, as a printer that is switched off
    setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(c);
  });
  std::string reason;
  EXPECT_FALSE(run(&reason));
  printer.join();
  EXPECT_FALSE(reason.empty());
  auto jobs = plat::ListJobs("Net");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].status & (JOB_STATUS_ERROR | JOB_STATUS_DELETED), 0u) << plat::JobStatusText(jobs[0].status);
  EXPECT_EQ(SpoolFolders(), 0);

  listener.Close();  // nobody listens any more
  EXPECT_FALSE(run(&reason));
  EXPECT_NE(reason.find("refused the connection"), std::string::npos) << reason;
  EXPECT_EQ(SpoolFolders(), 0);
}

// --output on a file system that fills up (a small tmpfs mounted in the
// print command's own mount namespace): the job fails with the reason, no
// partial file is left as if whole, and no spool folder stays behind.
TEST_F(Print, FullFileSystemForOutputFailsTheJob) {
  std::string full = dir_ + "/full";
  ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
  std::string quorlen = std::string(QUORLEN_BIN_DIR) + "/quorlen", pdf = Examples() + "/example.pdf";
  std::string target = full + "/job.prn", err = dir_ + "/err.txt";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) {
      _exit(77);
    }
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    execl(quorlen.c_str(), quorlen.c_str(), "print", pdf.c_str(), "--printer", "Desk", "--output", target.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace (needs root)";
  std::ifstream in(err);
  std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(WEXITSTATUS(status), 1) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(target));  // the tmpfs went with the namespace; nothing landed below it
  auto jobs = plat::ListJobs("Desk");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].status, JOB_STATUS_ERROR) << plat::JobStatusText(jobs[0].status);
  EXPECT_NE(jobs[0].problem.find("No space left on device"), std::string::npos) << jobs[0].problem;
  EXPECT_EQ(SpoolFolders(), 0);
}

}  // namespace
