// Documents as people print them, through `quorlen print` and read back the
// way the printer reads the job: pages of another shape or size than the
// paper (each scaling, turned when landscape, documents that change
// orientation), pictures without a resolution, PostScript, kinds that are
// not printed, two-sided sheets as a reader turns them, and output to a
// bare file name.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <streamdecode/streamdecode.h>
#include <vprinter/vprinter.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "print_fixture.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

// A page in PDF points.
struct PageSize {
  double w, h;
};
constexpr PageSize kA4{595.28, 841.89}, kA4Across{841.89, 595.28}, kA5{419.53, 595.28}, kLegal{612, 1008};

// Each page: a frame 24 pt in from its edges (6 pt thick, inside any
// printer's margin), a bar across its top and a square at its centre, so
// that its place, size and top can be read back.
constexpr double kInset = 24, kFrame = 6, kSquare = 40;
void WritePdf(const std::string& path, const std::vector<PageSize>& pages) {
  cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), pages[0].w, pages[0].h);
  cairo_t* cr = cairo_create(s);
  for (const PageSize& p : pages) {
    cairo_pdf_surface_set_size(s, p.w, p.h);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, kInset, kInset, p.w - 2 * kInset, p.h - 2 * kInset);
    cairo_rectangle(cr, kInset + kFrame, kInset + kFrame, p.w - 2 * (kInset + kFrame), p.h - 2 * (kInset + kFrame));
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_rectangle(cr, p.w * 0.3, p.h * 0.08, p.w * 0.4, p.h * 0.04);
    cairo_rectangle(cr, (p.w - kSquare) / 2, (p.h - kSquare) / 2, kSquare, kSquare);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

bool Black(const streamdecode::Page& p, long x, long y) {
  if (x < 0 || y < 0 || x >= static_cast<long>(p.width) || y >= static_cast<long>(p.height)) return false;
  return p.image[static_cast<size_t>(y) * ((p.width + 7) / 8) + static_cast<size_t>(x / 8)] & (0x80 >> (x % 8));
}

// Share of black pixels in a rectangle of a decoded page (every 4th pixel).
double Filled(const streamdecode::Page& p, long x0, long y0, long x1, long y1) {
  long n = 0, black = 0;
  for (long y = y0; y < y1; y += 4) {
    for (long x = x0; x < x1; x += 4) ++n, black += Black(p, x, y);
  }
  return n ? static_cast<double>(black) / static_cast<double>(n) : 0;
}

struct Box {
  long left = 1L << 30, top = 1L << 30, right = -1, bottom = -1;
};
Box InkBox(const streamdecode::Page& p) {
  Box b;
  for (long y = 0; y < static_cast<long>(p.height); ++y) {
    for (long x = 0; x < static_cast<long>(p.width); ++x) {
      if (!Black(p, x, y)) continue;
      b.left = std::min(b.left, x), b.right = std::max(b.right, x + 1);
      b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y + 1);
    }
  }
  return b;
}

// Where a page lands on the upright printable area (the engine's view of
// the paper from `job describe`), as the scaling says: x, y, w, h.
struct Rect {
  double x, y, w, h;
};
Rect Expected(PageSize page, std::string scaling, std::map<std::string, long>& g) {
  const double areaW = g["engine.ulHorzRes"], areaH = g["engine.ulVertRes"];
  const double paperW = g["XPaperSize"], paperH = g["YPaperSize"];
  double w = page.w * 600 / 72, h = page.h * 600 / 72;
  bool paperSized = std::fabs(w - paperW) < 24 && std::fabs(h - paperH) < 24;
  if (scaling == "auto") scaling = (w <= areaW && h <= areaH) || paperSized ? "none" : "fit";
  if (scaling == "none") return {(paperW - w) / 2 - g["XPrintingOffset"], (paperH - h) / 2 - g["YPrintingOffset"], w, h};
  double k = scaling == "fit" ? std::min(areaW / w, areaH / h) : std::max(areaW / w, areaH / h);
  return {(areaW - w * k) / 2, (areaH - h * k) / 2, w * k, h * k};
}

class PrintPages : public printtest::PrintCommandTest {
 protected:
  void SetUp() override {
    PrintCommandTest::SetUp();
    Install(u"Desk");
  }
  testcmd::Result Print(const std::vector<std::string>& documents, const std::vector<std::string>& options,
                        const std::string& output) {
    return RunPrint(documents, "Desk", output, options);
  }
  // Prints and decodes; every page decoded, no findings.
  std::vector<streamdecode::Page> Printed(const std::vector<std::string>& documents,
                                          const std::vector<std::string>& options) {
    std::string out = dir_ + "/job.prn";
    auto r = Print(documents, options, out);
    EXPECT_EQ(r.rc, 0) << r.err;
    streampages::Pages d = printtest::DecodeFile(out);
    EXPECT_TRUE(d.findings.empty()) << d.Report();
    for (const auto& p : d.pages) EXPECT_TRUE(p.decoded);
    return d.pages;
  }
  // The engine's view of the paper for the options, as `job describe` says.
  std::map<std::string, long> Geometry(const std::vector<std::string>& options) {
    std::vector<std::string> args{"job", "describe", "--printer", "Desk"};
    for (const auto& o : options) args.insert(args.end(), {"-o", o});
    auto r = testcmd::Run("quorlen", args);
    EXPECT_EQ(r.rc, 0) << r.err;
    std::map<std::string, long> values;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      size_t eq = line.find(" = ");
      if (eq != std::string::npos && !values.count(line.substr(0, eq))) {
        values[line.substr(0, eq)] = std::atol(line.c_str() + eq + 3);
      }
    }
    return values;
  }
};

// Landscape, Legal and A5 pages on A4 with each scaling: where the page
// lands (its frame), where its centre is, and which way its top points. A
// landscape page is turned onto the paper: its top lies along the right
// edge of the printed page (the driver's quarter turn clockwise).
TEST_F(PrintPages, PagesOfOtherSizesArePlacedAsTheScalingSays) {
  auto portrait = Geometry({"media=A4"});
  auto across = Geometry({"media=A4", "orientation-requested=4"});
  const double dpi = 600;
  struct Case {
    PageSize page;
    const char* scaling;
  };
  const Case cases[] = {{kA4Across, "auto"}, {kA4Across, "none"}, {kA4Across, "fit"}, {kA4Across, "fill"},
                        {kLegal, "auto"},    {kLegal, "none"},    {kLegal, "fit"},    {kLegal, "fill"},
                        {kA5, "auto"},       {kA5, "none"},       {kA5, "fit"},       {kA5, "fill"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page.w) + " x " + std::to_string(c.page.h) + " pt, " + c.scaling);
    const bool turned = c.page.w > c.page.h;
    auto& g = turned ? across : portrait;
    const double areaW = g["engine.ulHorzRes"], areaH = g["engine.ulVertRes"];
    const Rect page = Expected(c.page, c.scaling, g);
    // The frame's outer edge.
    const double inset = kInset * dpi / 72 * page.w / (c.page.w * dpi / 72);
    const double x = page.x + inset, y = page.y + inset, w = page.w - 2 * inset, h = page.h - 2 * inset;
    std::string pdf = dir_ + "/page.pdf";
    WritePdf(pdf, {c.page});
    auto pages = Printed({pdf}, {"media=A4", "print-scaling=" + std::string(c.scaling)});
    ASSERT_EQ(pages.size(), 1u);
    const auto& p = pages[0];
    // Upright (x, y) of the area at the printed page's pixel.
    auto at = [&](double ux, double uy) {
      return turned ? std::pair<long, long>{std::lround(areaH - 1 - uy), std::lround(ux)}
                    : std::pair<long, long>{std::lround(ux), std::lround(uy)};
    };
    auto clip = [](double v, double hi) { return std::min(std::max(v, 0.0), hi); };
    auto [l, t] = at(clip(x, areaW), clip(y, areaH));
    auto [r, b] = at(clip(x + w, areaW), clip(y + h, areaH));
    Box want{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
    Box ink = InkBox(p);
    EXPECT_NEAR(ink.left, want.left, 4);
    EXPECT_NEAR(ink.top, want.top, 4);
    EXPECT_NEAR(ink.right, want.right, 4);
    EXPECT_NEAR(ink.bottom, want.bottom, 4);
    auto [cx, cy] = at(page.x + page.w / 2, page.y + page.h / 2);
    EXPECT_GT(Filled(p, cx - 8, cy - 8, cx + 8, cy + 8), 0.9) << "the centre square at " << cx << "," << cy;
    // The top bar, where it is on the area (not cut off).
    if (page.y + page.h * 0.085 >= 0) {
      auto [bx0, by0] = at(page.x + page.w * 0.35, page.y + page.h * 0.085);
      auto [bx1, by1] = at(page.x + page.w * 0.65, page.y + page.h * 0.115);
      EXPECT_GT(Filled(p, std::min(bx0, bx1), std::min(by0, by1), std::max(bx0, bx1), std::max(by0, by1)), 0.9)
          << "the top bar";
    }
  }
}

// A document whose pages change orientation: each page is printed in its
// own (the landscape ones turned), and on 2-up sheets the change ends the
// sheet as the driver does when the settings change between pages.
TEST_F(PrintPages, DocumentsThatChangeOrientationPrintEachPageItsWay) {
  std::string pdf = dir_ + "/mixed.pdf";
  WritePdf(pdf, {kA4, kA4Across, kA4, kA4Across, kA4Across});
  auto portrait = Geometry({"media=A4"});
  auto across = Geometry({"media=A4", "orientation-requested=4"});
  auto pages = Printed({pdf}, {"media=A4"});
  ASSERT_EQ(pages.size(), 5u);
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto& p = pages[i];
    ASSERT_LT(p.width, p.height) << "A4 is fed upright";
    bool turned = i % 2 == 1 || i == 4;
    // The middle of the top bar: across the top of an upright page, down
    // the right edge of a turned one.
    Rect r = Expected(turned ? kA4Across : kA4, "auto", turned ? across : portrait);
    double x0 = r.x + r.w * 0.4, x1 = r.x + r.w * 0.6, y0 = r.y + r.h * 0.09, y1 = r.y + r.h * 0.11;
    const long w = p.width;
    double bar = turned ? Filled(p, w - static_cast<long>(y1), static_cast<long>(x0), w - static_cast<long>(y0),
                                 static_cast<long>(x1))
                        : Filled(p, static_cast<long>(x0), static_cast<long>(y0), static_cast<long>(x1),
                                 static_cast<long>(y1));
    EXPECT_GT(bar, 0.9) << "page " << i + 1;
  }
  // 2-up: pages 1 and 2 (portrait, then landscape) cannot share a sheet.
  pages = Printed({pdf}, {"media=A4", "number-up=2"});
  // Sheets: [1, blank], [2, blank], [3, blank], [4, 5].
  ASSERT_EQ(pages.size(), 4u);
  const long hw = pages[0].height / 2;
  for (size_t s = 0; s < pages.size(); ++s) {
    // The first cell of every sheet holds a page, the second only on the last.
    const auto& p = pages[s];
    bool secondCell = s == 3;
    // 2-up sheets lie across A4: cells are the page's upper and lower halves.
    EXPECT_GT(Filled(p, 0, 0, p.width, hw), 0.005) << "sheet " << s + 1;
    EXPECT_EQ(Filled(p, 0, hw, p.width, p.height) > 0.005, secondCell) << "sheet " << s + 1;
  }
}

// A picture without a resolution (the PNG of a photo, 600 x 450 pixels) is
// fitted to the printable area and centred; with print-scaling=none it is
// a pixel a dot, centred on the paper.
TEST_F(PrintPages, PictureWithoutResolutionIsFittedAndCentred) {
  // A grey PGM of 600 x 300 with a black frame: its ink box is its place.
  std::string pgm = "P5 600 300 255\n";
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 600; ++x) pgm += (x < 6 || y < 6 || x >= 594 || y >= 294) ? '\0' : '\xFF';
  }
  std::ofstream(dir_ + "/wide.pgm", std::ios::binary) << pgm;
  auto across = Geometry({"media=A4", "orientation-requested=4"});
  const double areaW = across["engine.ulHorzRes"], areaH = across["engine.ulVertRes"];
  auto pages = Printed({dir_ + "/wide.pgm"}, {"media=A4"});
  ASSERT_EQ(pages.size(), 1u);
  // Wider than long: printed landscape (turned), fitted: the whole width.
  const double h = 300 * areaW / 600;
  Box ink = InkBox(pages[0]);
  const long top = std::lround((areaH - h) / 2);  // upright y of the picture's top
  EXPECT_NEAR(ink.top, 0, 4);
  EXPECT_NEAR(ink.bottom, areaW, 4);
  EXPECT_NEAR(ink.right, areaH - top, 4);
  EXPECT_NEAR(ink.left, areaH - top - h, 4);

  pages = Printed({dir_ + "/wide.pgm"}, {"media=A4", "print-scaling=none"});
  ASSERT_EQ(pages.size(), 1u);
  ink = InkBox(pages[0]);
  EXPECT_NEAR(ink.bottom - ink.top, 600, 2);
  EXPECT_NEAR(ink.right - ink.left, 300, 2);
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, (across["XPaperSize"] / 2.0 - across["XPrintingOffset"]), 3);
}

// PostScript is converted by Ghostscript and printed as its PDF would be:
// the same pages as the PDF of the same drawing. Without Ghostscript it is
// refused with that reason, and kinds that are not printed are refused by
// name.
TEST_F(PrintPages, PostScriptPrintsThroughGhostscript) {
  // An A4 page: a black square of 2 inches, an inch from the top left.
  const std::string ps =
      "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 595 842\n<< /PageSize [595 842] >> setpagedevice\n"
      "newpath 72 626 moveto 144 0 rlineto 0 144 rlineto -144 0 rlineto closepath fill\nshowpage\n";
  std::ofstream(dir_ + "/square.ps") << ps;
  auto pages = Printed({dir_ + "/square.ps"}, {"media=A4"});
  ASSERT_EQ(pages.size(), 1u);
  auto g = Geometry({"media=A4"});
  Box ink = InkBox(pages[0]);
  // 600 dpi: the square from (600, 600) to (1800, 1800) of the paper.
  EXPECT_NEAR(ink.left, 600 - g["XPrintingOffset"], 4);
  EXPECT_NEAR(ink.top, 600 - g["YPrintingOffset"], 4);
  EXPECT_NEAR(ink.right - ink.left, 1200, 4);
  EXPECT_NEAR(ink.bottom - ink.top, 1200, 4);

  // An EPS drawing's page is its bounding box: 200 x 100 pt, printed
  // landscape (turned) at its size.
  std::ofstream(dir_ + "/box.eps") << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 200 100\n"
                                      "newpath 10 10 moveto 180 0 rlineto 0 80 rlineto -180 0 rlineto closepath fill\n";
  pages = Printed({dir_ + "/box.eps"}, {"media=A4"});
  ASSERT_EQ(pages.size(), 1u);
  ink = InkBox(pages[0]);
  EXPECT_NEAR(ink.right - ink.left, 80 * 600 / 72, 4);
  EXPECT_NEAR(ink.bottom - ink.top, 180 * 600 / 72, 4);

  // A PostScript program that fails: refused with Ghostscript's words.
  std::ofstream(dir_ + "/broken.ps") << "%!PS\n/undefinedthing load\n";
  auto r = Print({dir_ + "/broken.ps"}, {}, dir_ + "/broken.prn");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("Ghostscript could not convert"), std::string::npos) << r.err;

  // Without gs on the PATH.
  std::string empty = dir_ + "/nothing";
  mkdir(empty.c_str(), 0755);
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", empty.c_str(), 1);
  r = testcmd::Run("quorlen",
                   {"print", dir_ + "/square.ps", "--printer", "Desk", "--output", dir_ + "/nogs.prn"});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("needs Ghostscript (gs) to print, and gs is not installed"), std::string::npos) << r.err;

  struct {
    std::string bytes, kind;
  } refused[] = {
      {std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13), "a GIF picture"},
      {std::string("PK\x03\x04\x14\x00\x00\x00", 8), "a ZIP archive"},
      {"{\\rtf1\\ansi hello}", "an RTF document"},
      {std::string("\x1B%-12345X@PJL\r\n", 15), "printer data (PJL)"},
  };
  for (const auto& k : refused) {
    std::ofstream(dir_ + "/doc", std::ios::binary) << k.bytes;
    r = Print({dir_ + "/doc"}, {}, dir_ + "/doc.prn");
    EXPECT_EQ(r.rc, 1) << k.kind;
    EXPECT_NE(r.err.find("is " + k.kind), std::string::npos) << r.err;
  }
}

// --output with a bare name writes the job into the working folder.
TEST_F(PrintPages, OutputToABareNameIsInTheWorkingFolder) {
  std::string pdf = dir_ + "/one.pdf";
  WritePdf(pdf, {kA4});
  std::string folder = dir_ + "/here";
  mkdir(folder.c_str(), 0755);
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(folder.c_str()), 0);
  auto r = Print({pdf}, {}, "job.prn");
  ASSERT_EQ(chdir(old), 0);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(printtest::DecodeFile(folder + "/job.prn").pages.size(), 1u);
}

// Two-sided sheets as a reader turns them over on the binding edge. The
// printer turns each sheet over on the edge across its feed direction, so
// a back side printed as sent reads upright when the sheet is turned on an
// edge across the feed (A4's short edge) and upside down when turned on a
// long edge. Every page's top bar shows which way its page stands; after
// turning the sheet over on the edge asked for, the back side's pages must
// stand as the front side's.
// One case: sides, whether the pages are landscape, number-up.
using SheetCase = std::tuple<const char*, bool, int>;
class TwoSided : public PrintPages, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(TwoSided, SheetsBindOnTheEdgeAsked) {
  // The direction the pages' tops point on a side: the ink's centre of mass
  // against the middle of the inked area.
  enum Dir { kUp, kDown, kLeft, kRight };
  auto direction = [](const streamdecode::Page& p) {
    Box b = InkBox(p);
    double sx = 0, sy = 0, n = 0;
    for (long y = b.top; y < b.bottom; y += 3) {
      for (long x = b.left; x < b.right; x += 3) {
        if (Black(p, x, y)) sx += x, sy += y, ++n;
      }
    }
    double dx = sx / n - (b.left + b.right) / 2.0, dy = sy / n - (b.top + b.bottom) / 2.0;
    if (std::fabs(dx) > std::fabs(dy)) return dx < 0 ? kLeft : kRight;
    return dy < 0 ? kUp : kDown;
  };
  auto turned = [](Dir d) { return d == kUp ? kDown : d == kDown ? kUp : d == kLeft ? kRight : kLeft; };
  const char* names[] = {"up", "down", "left", "right"};
  const auto [sidesName, landscape, nup] = GetParam();
  const std::string sides = sidesName;
  // One sheet: a front and a back side of nup pages each.
  std::string pdf = dir_ + "/sheet.pdf";
  WritePdf(pdf, std::vector<PageSize>(2 * nup, landscape ? kA4Across : kA4));
  auto printed = Printed({pdf}, {"media=A4", "sides=" + sides, "number-up=" + std::to_string(nup)});
  ASSERT_EQ(printed.size(), 2u);
  ASSERT_LT(printed[0].width, printed[0].height);
  Dir front = direction(printed[0]), back = direction(printed[1]);
  // A4 is fed upright: its long edges lie along the feed.
  Dir seen = sides == "two-sided-long-edge" ? turned(back) : back;
  EXPECT_EQ(std::string(names[seen]), names[front]) << "one side's pages point " << names[front] << ", the other's "
                                                    << names[back];
}

INSTANTIATE_TEST_SUITE_P(Sheets, TwoSided,
                         ::testing::Combine(::testing::Values("two-sided-long-edge", "two-sided-short-edge"),
                                            ::testing::Bool(), ::testing::Values(1, 2, 4, 6, 9, 16)),
                         [](const ::testing::TestParamInfo<SheetCase>& info) {
                           std::string name = std::get<0>(info.param);
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name + (std::get<1>(info.param) ? "_landscape_" : "_portrait_") +
                                  std::to_string(std::get<2>(info.param)) + "up";
                         });

}  // namespace
