// N-up sheets, booklets and twin-colour pages through `quorlen print`: a PDF
// of numbered pages (each a large seven-segment digit in a frame, made here
// with cairo) is printed with the job options a user gives, and the decoded
// sheets are read the way a person checks them: which digit stands in which
// cell, which half of which side, which plane.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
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

// The page in PDF points (A4) and what is drawn on it: a frame, and inside
// it the seven segments of a digit.
constexpr double kPageW = 595, kPageH = 842;
constexpr double kFrameX0 = 100, kFrameY0 = 150, kFrameX1 = 495, kFrameY1 = 700;
constexpr double kX0 = 160, kX1 = 435, kY0 = 210, kY1 = 640, kT = 40;
constexpr BYTE kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Segment centres: top, top right, bottom right, bottom, bottom left, top
// left, middle.
struct Point {
  double x, y;
};
constexpr Point kCentres[7] = {{(kX0 + kX1) / 2, kY0 + kT / 2},       {kX1 - kT / 2, (3 * kY0 + kY1) / 4},
                               {kX1 - kT / 2, (kY0 + 3 * kY1) / 4},   {(kX0 + kX1) / 2, kY1 - kT / 2},
                               {kX0 + kT / 2, (kY0 + 3 * kY1) / 4},   {kX0 + kT / 2, (3 * kY0 + kY1) / 4},
                               {(kX0 + kX1) / 2, (kY0 + kY1) / 2}};

// A PDF of the digits, one page each; with `red`, a red bar under the frame.
void WriteNumberedPdf(const std::string& path, const std::vector<int>& digits, bool red = false) {
  cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), kPageW, kPageH);
  cairo_t* cr = cairo_create(s);
  for (int d : digits) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 8);
    cairo_rectangle(cr, kFrameX0 + 4, kFrameY0 + 4, kFrameX1 - kFrameX0 - 8, kFrameY1 - kFrameY0 - 8);
    cairo_stroke(cr);
    BYTE seg = kSegments[d % 10];
    double ym = (kY0 + kY1) / 2;
    const double rects[7][4] = {{kX0, kY0, kX1 - kX0, kT},      {kX1 - kT, kY0, kT, ym - kY0},
                                {kX1 - kT, ym, kT, kY1 - ym},   {kX0, kY1 - kT, kX1 - kX0, kT},
                                {kX0, ym, kT, kY1 - ym},        {kX0, kY0, kT, ym - kY0},
                                {kX0, ym - kT / 2, kX1 - kX0, kT}};
    for (int i = 0; i < 7; ++i) {
      if (seg & (1 << i)) cairo_rectangle(cr, rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
    }
    cairo_fill(cr);
    if (red) {
      cairo_set_source_rgb(cr, 1, 0, 0);
      cairo_rectangle(cr, kFrameX0, kFrameY1 + 40, kFrameX1 - kFrameX0, 60);
      cairo_fill(cr);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// A region of a decoded page, read upright: `turned` undoes the clockwise
// quarter turn the printer's form gives a sheet that lies across the paper.
struct View {
  const streamdecode::Page* page;
  bool turned;
  long x0, y0, w, h;  // the region, in upright sheet coordinates
  bool Black(long x, long y) const {
    x += x0;
    y += y0;
    long px = turned ? static_cast<long>(page->width) - 1 - y : x, py = turned ? x : y;
    if (px < 0 || py < 0 || px >= static_cast<long>(page->width) || py >= static_cast<long>(page->height)) return false;
    return page->image[static_cast<size_t>(py) * ((page->width + 7) / 8) + px / 8] & (0x80 >> (px % 8));
  }
};

// The digit standing in the region: -1 for an empty region, -2 for ink that
// is no digit. The frame's ink gives the page's place and size.
int DigitIn(const View& v) {
  long left = v.w, top = v.h, right = -1, bottom = -1;
  for (long y = 0; y < v.h; y += 2) {
    for (long x = 0; x < v.w; x += 2) {
      if (!v.Black(x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return -1;
  double sx = (right - left) / (kFrameX1 - kFrameX0), sy = (bottom - top) / (kFrameY1 - kFrameY0);
  BYTE seg = 0;
  for (int i = 0; i < 7; ++i) {
    long cx = left + static_cast<long>((kCentres[i].x - kFrameX0) * sx);
    long cy = top + static_cast<long>((kCentres[i].y - kFrameY0) * sy);
    int black = 0;
    for (long dy = -4; dy <= 4; ++dy)
      for (long dx = -4; dx <= 4; ++dx) black += v.Black(cx + dx, cy + dy);
    if (black > 40) seg |= static_cast<BYTE>(1 << i);
  }
  for (int d = 0; d < 10; ++d) {
    if (kSegments[d] == seg) return d;
  }
  return -2;
}

class PrintNup : public printtest::PrintCommandTest {
 protected:
  // Prints the PDF with the options on the printer; the decoded pages.
  std::vector<streamdecode::Page> Print(const std::string& printer, const std::string& model, const std::string& pdf,
                                        const std::vector<std::string>& options) {
    testcmd::Result r = RunPrint({pdf}, printer, dir_ + "/job.prn", options);
    EXPECT_EQ(r.rc, 0) << r.err;
    streampages::Pages printed = printtest::DecodeFile(dir_ + "/job.prn", model);
    EXPECT_TRUE(printed.findings.empty()) << printed.Report();
    std::vector<streamdecode::Page> pages = std::move(printed.pages);
    for (const auto& p : pages) EXPECT_TRUE(p.decoded);
    return pages;
  }
};

TEST_F(PrintNup, FourUpDownThenRightWithBlankCellsAtTheEnd) {
  Install(u"Desk", "ql2200dn");
  std::string pdf = dir_ + "/five.pdf";
  WriteNumberedPdf(pdf, {1, 2, 3, 4, 5});
  auto pages = Print("Desk", "ql2200dn", pdf, {"number-up=4", "number-up-layout=tblr"});
  ASSERT_EQ(pages.size(), 2u);
  // A4 portrait at 600 dpi: cells of 2368 x 3392 pixels, two by two.
  const int want[2][4] = {{1, 3, 2, 4}, {5, -1, -1, -1}};
  for (int s = 0; s < 2; ++s) {
    for (int cell = 0; cell < 4; ++cell) {
      View v{&pages[s], false, (cell % 2) * 2368L, (cell / 2) * 3392L, 2368, 3392};
      EXPECT_EQ(DigitIn(v), want[s][cell]) << "sheet " << s << " cell " << cell;
    }
  }
}

// Collated copies of an N-up job: the first copy goes out sheet by sheet
// while the job is drawn, the second from the spool at its end.
TEST_F(PrintNup, FourUpCollatedCopiesRepeatTheSheets) {
  Install(u"Desk", "ql2200dn");
  std::string pdf = dir_ + "/six.pdf";
  WriteNumberedPdf(pdf, {1, 2, 3, 4, 5, 6});
  auto pages = Print("Desk", "ql2200dn", pdf, {"number-up=4", "copies=2", "collate=true"});
  ASSERT_EQ(pages.size(), 4u);
  const int want[4] = {1, 5, 1, 5};  // the first cell of each sheet
  for (int s = 0; s < 4; ++s) {
    View v{&pages[s], false, 0, 0, 2368, 3392};
    EXPECT_EQ(DigitIn(v), want[s]) << "sheet " << s;
  }
}

TEST_F(PrintNup, BookletsFoldIntoPageOrder) {
  Install(u"Desk", "ql2200dn");
  std::string pdf = dir_ + "/five.pdf";
  WriteNumberedPdf(pdf, {1, 2, 3, 4, 5});
  struct Case {
    std::vector<std::string> options;
    std::vector<std::pair<int, int>> sides;  // digits left, right; -1 blank
  };
  const Case cases[] = {
      // One section of two sheets: 8 (blank) 1 | 2 7 (blank) | 6 (blank) 3 | 4 5.
      {{"booklet=left", "booklet-sheets=all"}, {{-1, 1}, {2, -1}, {-1, 3}, {4, 5}}},
      // Sections of one sheet, bound on the right: pages 1-4, then 5 with
      // three blanks.
      {{"booklet=right", "booklet-sheets=1"}, {{1, 4}, {3, 2}, {5, -1}, {-1, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.options[1]);
    auto pages = Print("Desk", "ql2200dn", pdf, c.options);
    ASSERT_EQ(pages.size(), c.sides.size());
    for (size_t side = 0; side < c.sides.size(); ++side) {
      // The duplex unit takes each sheet's back side first.
      const streamdecode::Page& sent = pages[side % 2 ? side - 1 : side + 1];
      // A4 across: two halves of 3392 x 4768 pixels.
      View left{&sent, true, 0, 0, 3392, 4768}, right{&sent, true, 3392, 0, 3392, 4768};
      EXPECT_EQ(DigitIn(left), c.sides[side].first) << "side " << side << " left";
      EXPECT_EQ(DigitIn(right), c.sides[side].second) << "side " << side << " right";
    }
  }
}

TEST_F(PrintNup, TwinColourPagePrintsBlackAndRedPlanes) {
  Install(u"Twin", "ql2600tc");
  std::string pdf = dir_ + "/seven.pdf";
  WriteNumberedPdf(pdf, {7}, true);
  auto pages = Print("Twin", "ql2600tc", pdf, {"twin-color=true", "media=A4"});
  ASSERT_EQ(pages.size(), 1u);
  const streamdecode::Page& p = pages[0];
  EXPECT_EQ(p.planes, 2);
  long h = static_cast<long>(p.height) / 2, w = static_cast<long>(p.width);
  View black{&p, false, 0, 0, w, h}, red{&p, false, 0, h, w, h};
  EXPECT_EQ(DigitIn(black), 7) << "the black plane holds the digit";
  // The red plane holds the bar alone: ink below the frame's place, none
  // where the digit is.
  long inkAbove = 0, inkBelow = 0;
  long frameBottom = static_cast<long>(kFrameY1 / 72 * 600) - 150;  // inside the margins
  for (long y = 0; y < h; y += 4)
    for (long x = 0; x < w; x += 4) (y < frameBottom ? inkAbove : inkBelow) += red.Black(x, y);
  EXPECT_EQ(inkAbove, 0);
  EXPECT_GT(inkBelow, 1000);
}

}  // namespace
