// N-up sheets, booklets and twin-colour pages through the page pipeline:
// numbered pages are printed and the decoded sheets are read back cell by
// cell; booklet sides are checked against the imposition a folded stack
// needs; a twin-colour page carries its black and red planes.
#include "nup_fixture.h"

#include <algorithm>
#include <string>

#include <plat/jobsink.h>
#include <support/bitmap.h>
#include <win/winspool_jobs.h>

#include "test_root.h"

using namespace nuptest;

namespace {

// The layout styles of every N-up grid: cell order numbers in reading order.
struct LayoutCase {
  // Pages on a sheet. Orientation is 1 for portrait and 2 for landscape pages.
  DWORD nup;
  SHORT orientation;
  int columns, rows;
  // Indexed by style - 1. Each number is the 0-based page in that cell: 4-up style 2, "0 2 1 3",
  // puts the third page top right and the second below the first.
  const char* styles[4];
};
// Style 1 fills rows from the left and style 2 fills columns from the left; styles 3 and 4 are
// their mirror images. With a single column, as in landscape 2-up, all four come out the same.
constexpr LayoutCase kLayouts[] = {
    {2, 1, 2, 1, {"0 1", "0 1", "1 0", "1 0"}},
    {2, 2, 1, 2, {"0 1", "0 1", "0 1", "0 1"}},
    {4, 1, 2, 2, {"0 1 2 3", "0 2 1 3", "1 0 3 2", "2 0 3 1"}},
    {4, 2, 2, 2, {"0 1 2 3", "0 2 1 3", "1 0 3 2", "2 0 3 1"}},
    {6, 1, 3, 2, {"0 1 2 3 4 5", "0 2 4 1 3 5", "2 1 0 5 4 3", "4 2 0 5 3 1"}},
    {6, 2, 2, 3, {"0 1 2 3 4 5", "0 3 1 4 2 5", "1 0 3 2 5 4", "3 0 4 1 5 2"}},
    {9, 1, 3, 3, {"0 1 2 3 4 5 6 7 8", "0 3 6 1 4 7 2 5 8", "2 1 0 5 4 3 8 7 6", "6 3 0 7 4 1 8 5 2"}},
    {9, 2, 3, 3, {"0 1 2 3 4 5 6 7 8", "0 3 6 1 4 7 2 5 8", "2 1 0 5 4 3 8 7 6", "6 3 0 7 4 1 8 5 2"}},
    {16, 1, 4, 4,
     {"0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15",
      "3 2 1 0 7 6 5 4 11 10 9 8 15 14 13 12", "12 8 4 0 13 9 5 1 14 10 6 2 15 11 7 3"}},
    {16, 2, 4, 4,
     {"0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "0 4 8 12 1 5 9 13 2 6 10 14 3 7 11 15",
      "3 2 1 0 7 6 5 4 11 10 9 8 15 14 13 12", "12 8 4 0 13 9 5 1 14 10 6 2 15 11 7 3"}},
};

// Splits at single spaces. After the last number, at becomes size + 1, which ends the loop; empty
// text gives an empty list. Two spaces in a row would hand std::stoi an empty string, which
// throws.
std::vector<int> Numbers(const char* text) {
  std::vector<int> out;
  std::string s = text;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find(' ', at);
    if (end == std::string::npos) end = s.size();
    out.push_back(std::stoi(s.substr(at, end - at)));
    at = end + 1;
  }
  return out;
}

// Small custom paper keeps the sheets quick to encode: 60 x 90 mm.
constexpr LONG kWidth = 600, kLength = 900;

class Nup : public ::testing::Test {
 protected:
  void SetUp() override {
    Prnt_SetWriteRetryWait(0);
    printer = drvfix::InstallPrinter(u"Office");
  }
  void TearDown() override {
    if (printer) ClosePrinter(printer);
  }

  // Prints pages 1..pages and answers the decoded job.
  streampages::Pages Run(PDEV* p, DWORD id, unsigned pages) {
    StartDoc(p);
    for (unsigned page = 1; page <= pages; ++page) PrintPage(p, page);
    EndDoc(p);
    EXPECT_TRUE(EndDocPrinter(printer));
    streampages::Pages printed = streampages::DecodeFile(plat::JobDataPath(id));
    EXPECT_TRUE(printed.findings.empty()) << printed.Report();
    for (PAGEJOB& job : p->lpJob) EXPECT_EQ(job.data, nullptr);
    for (const NUPCELL& c : p->NUPTable) EXPECT_EQ(c.buffer, nullptr);
    return printed;
  }

  HANDLE printer = nullptr;
};

TEST(NupLayout, EveryStyleOfEveryGrid) {
  for (const LayoutCase& c : kLayouts) {
    for (DWORD style = 1; style <= 4; ++style) {
      BYTE grid[16] = {};
      int columns = 0, rows = 0;
      ASSERT_EQ(Lib_GetNUPLayout(c.orientation, c.nup, style, grid, &columns, &rows), 1);
      EXPECT_EQ(columns, c.columns);
      EXPECT_EQ(rows, c.rows);
      std::vector<int> want = Numbers(c.styles[style - 1]);
      // The grid is packed row by row with no gaps, so its first columns * rows entries are the
      // whole layout.
      std::vector<int> got(grid, grid + columns * rows);
      EXPECT_EQ(got, want) << c.nup << "-up, orientation " << c.orientation << ", style " << style;
    }
  }
  BYTE grid[16];
  int columns = 0, rows = 0;
  // An unsupported page count is answered with 0; 1-up counts as unsupported here too.
  EXPECT_EQ(Lib_GetNUPLayout(1, 3, 1, grid, &columns, &rows), 0) << "no 3-up";
  EXPECT_EQ(Lib_GetNUPLayout(1, 1, 1, grid, &columns, &rows), 0);
}

TEST(NupLayout, SheetGeometryOnA4) {
  struct Case {
    DWORD nup;
    SHORT orientation;
    BYTE booklet;
    DWORD cellW, cellH;
    int columns, rows;
    DWORD lineBytes, height;
  };
  // A4 at 600 dpi: X 4768, Y 6816.
  const Case cases[] = {
      {6, 1, 0, 2272, 2368, 3, 2, 6816 / 8, 4736},
      {6, 2, 0, 2368, 2272, 2, 3, 4736 / 8, 6816},
      {2, 1, 0, 3392, 4768, 2, 1, 6784 / 8, 4768},
      {2, 2, 0, 4768, 3392, 1, 2, 4768 / 8, 6784},
      {2, 2, 1, 3392, 4768, 2, 1, 6784 / 8, 4768},  // a booklet always lies across
      {4, 1, 0, 2368, 3392, 2, 2, 4736 / 8, 6784},
      {4, 2, 0, 3392, 2368, 2, 2, 6784 / 8, 4736},
      {16, 1, 0, 1184, 1696, 4, 4, 4736 / 8, 6784},
  };
  HANDLE printer = drvfix::InstallPrinter(u"Office");
  for (const Case& c : cases) {
    pipetest::Pdev p = pipetest::MakePdev(printer, 0, pipetest::kA4, 0, 0, 1, 0);
    p->NUP = c.nup;
    p->orientation = c.orientation;
    p->dm.dm.dmOrientation = c.orientation;
    p->DuplexEnable = c.booklet;
    p->BookletMode = c.booklet ? 173 : 0;
    DWORD w = 0, h = 0, lb = 0, lines = 0;
    int columns = 0, rows = 0;
    ASSERT_EQ(NUP_SheetGeometry(p.get(), &w, &h, &columns, &rows, &lb, &lines), 1);
    SCOPED_TRACE(std::to_string(c.nup) + "-up orientation " + std::to_string(c.orientation));
    EXPECT_EQ(w, c.cellW);
    EXPECT_EQ(h, c.cellH);
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(lb, c.lineBytes);
    EXPECT_EQ(lines, c.height);
    // The sheet is prepared white, and kept when its size stays.
    p->NUPIndex = 0;
    ASSERT_EQ(NUP_Init(p.get()), 1);
    BYTE* first = p->NUPTable[0].buffer;
    first[0] = 0;
    ASSERT_EQ(NUP_Init(p.get()), 1);
    EXPECT_EQ(p->NUPTable[0].buffer, first);
    EXPECT_EQ(first[0], 0xFF);
    EXPECT_EQ(p->NUPWidth, c.cellW);
    NUP_ResourceFree(p.get());
  }
  // A sheet index used again after the orientation changed gets a sheet of
  // the new size, not the old one.
  pipetest::Pdev p = pipetest::MakePdev(printer, 0, pipetest::kA4, 0, 0, 1, 0);
  p->NUP = 4;
  p->NUPIndex = 3;
  ASSERT_EQ(NUP_Init(p.get()), 1);
  EXPECT_EQ(p->NUPTable[3].lineBytes, 4736 / 8);
  p->orientation = p->dm.dm.dmOrientation = 2;
  ASSERT_EQ(NUP_Init(p.get()), 1);
  EXPECT_EQ(p->NUPTable[3].lineBytes, 6784 / 8);
  EXPECT_EQ(p->NUPTable[3].height, 4736);
  EXPECT_EQ(p->NUPWidth, 3392u);
  NUP_ResourceFree(p.get());
  p.reset();
  ClosePrinter(printer);
}

TEST(NupFrame, CentresToThePixelAndCutsWhatDoesNotFit) {
  // Pages of odd sizes into frames of other odd sizes: every pixel lands
  // (width - w) / 2, (height - h) / 2 from the corner, the rest is white.
  struct Case {
    // Source width and height, then frame width and height, in pixels.
    DWORD sw, sh, dw, dh;
  };
  for (const Case& c : {Case{13, 5, 40, 9}, Case{29, 7, 32, 7}, Case{8, 3, 19, 4}, Case{45, 12, 32, 10}, Case{1, 1, 9, 1}}) {
    Image src = NumberedPage(c.sw, c.sh, 0);
    // The pattern repeats after five pixels and shifts from line to line, so it never lines up
    // with byte borders and a copy one pixel off shows up.
    for (DWORD y = 0; y < c.sh; ++y)
      for (DWORD x = 0; x < c.sw; ++x)
        if ((x * 7 + y * 3) % 5 < 2) src.Black(x, y);
    // The frame starts as 0x5A, a mix of black and white, so margins that were not written would
    // fail the comparison. Eight bytes of the same value follow it, and the last of them is the
    // guard.
    Image dst{c.dw, c.dh, std::vector<BYTE>(static_cast<size_t>((c.dw + 7) / 8) * c.dh + 8, 0x5A)};
    BYTE guard = dst.bits.back();
    NUP_WholeNupFrame(src.bits.data(), c.sw, c.sh, src.LineBytes(), dst.bits.data(), c.dw, c.dh);
    EXPECT_EQ(dst.bits.back(), guard) << "nothing written past the frame";
    // The division rounds down: 13 x 5 in 40 x 9 starts at (13, 2), leaving 13 white columns on
    // the left and 14 on the right. For 45 x 12 in 32 x 10 the offsets are 0, so the top left part
    // of the page is kept.
    DWORD w = std::min(c.sw, c.dw), h = std::min(c.sh, c.dh), x0 = (c.dw - w) / 2, y0 = (c.dh - h) / 2;
    for (DWORD y = 0; y < c.dh; ++y) {
      for (DWORD x = 0; x < c.dw; ++x) {
        // The values are unsigned, so x >= x0 and y >= y0 are tested before the subtractions,
        // which would wrap otherwise.
        bool inside = x >= x0 && y >= y0 && x - x0 < w && y - y0 < h;
        bool white = inside ? src.White(x - x0, y - y0) : true;
        ASSERT_EQ(dst.White(x, y), white) << c.sw << "x" << c.sh << " in " << c.dw << "x" << c.dh << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(Nup, EveryStyleAndGridPutsEachPageInItsCell) {
  for (const LayoutCase& c : kLayouts) {
    for (DWORD style = 1; style <= 4; ++style) {
      // Borders alternate: solid, dashed, none, solid.
      DWORD border = style % 3;
      SCOPED_TRACE(std::to_string(c.nup) + "-up, orientation " + std::to_string(c.orientation) + ", style " +
                   std::to_string(style) + ", border " + std::to_string(border));
      DWORD id = pipetest::StartJob(printer);
      Pdev p = MakeNupPdev(printer, id, kWidth, kLength, c.nup, c.orientation);
      p->NUPLayoutStyle = static_cast<LONG>(style);
      p->NUPBorder = static_cast<LONG>(border);
      // The first and the last of these jobs run without image threads.
      if (&c == &kLayouts[0] && style == 1) p->EnableThreadJBIG = 0;
      unsigned pages = c.nup + 1;
      streampages::Pages printed = Run(p.get(), id, pages);
      ASSERT_EQ(printed.pages.size(), 2u) << "a full sheet and one completed by blank cells";
      std::vector<int> grid = Numbers(c.styles[style - 1]);
      bool portrait = c.orientation == 1;
      bool turned = portrait ? (c.nup == 2 || c.nup == 6) : (c.nup == 4 || c.nup == 9 || c.nup == 16);
      for (unsigned s = 0; s < 2; ++s) {
        Sheet sheet{&printed.pages[s], turned};
        ASSERT_FALSE(sheet.page->image.empty());
        ASSERT_GE(sheet.Width(), static_cast<DWORD>(c.columns) * p->NUPWidth);
        ASSERT_GE(sheet.Height(), static_cast<DWORD>(c.rows) * p->NUPHeight);
        for (int r = 0; r < c.rows; ++r) {
          for (int col = 0; col < c.columns; ++col) {
            unsigned number = s * c.nup + static_cast<unsigned>(grid[r * c.columns + col]) + 1;
            Image want;
            if (number <= pages) want = WithBorder(PageOf(p.get(), number), border);
            ASSERT_LE(want.width, p->NUPWidth);
            ASSERT_LE(want.height, p->NUPHeight);
            DWORD diff = CellDiff(sheet, static_cast<DWORD>(col) * p->NUPWidth, static_cast<DWORD>(r) * p->NUPHeight,
                                  p->NUPWidth, p->NUPHeight, number <= pages ? &want : nullptr);
            EXPECT_EQ(diff, 0u) << "sheet " << s << " cell [" << r << "][" << col << "] should hold "
                                << (number <= pages ? "page " + std::to_string(number) : "nothing");
          }
        }
      }
    }
  }
}

TEST_F(Nup, DashedBorderAlternates32PixelsAt600Dpi) {
  DWORD id = pipetest::StartJob(printer);
  Pdev p = MakeNupPdev(printer, id, kWidth, kLength, 4, 1);
  p->NUPBorder = 2;
  streampages::Pages printed = Run(p.get(), id, 1);
  ASSERT_EQ(printed.pages.size(), 1u);
  Sheet sheet{&printed.pages[0], false};
  DWORD pw = p->pOutPaperFmt.outXPhys, ph = p->pOutPaperFmt.outYPhys;
  DWORD x0 = (p->NUPWidth - pw) / 2, y0 = (p->NUPHeight - ph) / 2;
  // Along the top edge of the first cell's page: white, then black, 32 each.
  for (DWORD x = 0; x < pw; ++x) EXPECT_EQ(sheet.Black(x0 + x, y0), (x / 32) % 2 == 1) << x;
  for (DWORD y = 0; y < ph; ++y) EXPECT_EQ(sheet.Black(x0 + pw - 1, y0 + y), (y / 32) % 2 == 1) << y;
}

// The sides of a booklet as the folded stack needs them: pairs (left, right)
// of page numbers (0-based; -1 blank).
std::vector<std::pair<int, int>> Imposition(int n, int sheetsPerSection, bool allAtOnce, bool rightBinding) {
  // The page count is rounded up to whole sheets of four: 6 pages fill 8 slots. Sections are then
  // cut from that total, so f is a multiple of 4 as well. Unless allAtOnce is set,
  // sheetsPerSection must be at least 1, or s would never advance.
  int e = (n + 3) / 4 * 4;
  std::vector<std::pair<int, int>> sides;
  for (int s = 0; s < e;) {
    int f = allAtOnce ? e : std::min(e - s, 4 * sheetsPerSection);
    for (int i = 0; i < f / 4; ++i) {
      // Outer sheet first, front pair then back pair. For f = 8 sheet 0 gives (7, 0) and (1, 6),
      // sheet 1 gives (5, 2) and (3, 4). The two numbers of a pair always add up to f - 1.
      int nums[4] = {f - 1 - 2 * i, 2 * i, 2 * i + 1, f - 2 - 2 * i};
      for (int side = 0; side < 2; ++side) {
        int a = s + nums[2 * side], b = s + nums[2 * side + 1];
        // Slots past the last page are blank. This is tested on the page number within the job,
        // after the section start s is added.
        if (a >= n) a = -1;
        if (b >= n) b = -1;
        // Binding on the right swaps the halves of each side; the order of the sides stays.
        sides.push_back(rightBinding ? std::make_pair(b, a) : std::make_pair(a, b));
      }
    }
    s += f;
  }
  return sides;
}

// Checks the helper against sides written out by hand, because the booklet tests take their
// expected values from it.
TEST(BookletImposition, FoldedStacksReadInOrder) {
  using Sides = std::vector<std::pair<int, int>>;
  // Six pages, three sheets a section: one sheet of 8 slots, two blank.
  EXPECT_EQ(Imposition(6, 3, false, false), (Sides{{-1, 0}, {1, -1}, {5, 2}, {3, 4}}));
  EXPECT_EQ(Imposition(6, 3, false, true), (Sides{{0, -1}, {-1, 1}, {2, 5}, {4, 3}}));
  // Ten pages, one sheet a section: three sections of 4, six sides.
  EXPECT_EQ(Imposition(10, 1, false, false).size(), 6u);
}

// The image turned by 90 degrees counter-clockwise: line i is column
// width - 1 - i read from the top.
Image TurnedLeft(const Image& src) {
  // Width and height change places and the lines get their own padding. The new image starts white
  // and takes over the black pixels: in a page 3 wide, the top right pixel (2, 0) lands at (0, 0).
  Image out{src.height, src.width, std::vector<BYTE>(static_cast<size_t>((src.height + 7) / 8) * src.width, 0xFF)};
  for (DWORD i = 0; i < out.height; ++i)
    for (DWORD j = 0; j < out.width; ++j)
      if (!src.White(src.width - 1 - i, j)) out.Black(j, i);
  return out;
}

// Later pages finish their image processing first.
void DelayEarlyPages(const PAGEJOB* job) { Sleep(job->epPageIndex < 5 ? (5 - job->epPageIndex) * 15 : 0); }

class Booklet : public Nup {
 protected:
  // Prints an n-page booklet and checks every side against the imposition.
  void Check(int n, bool allAtOnce, BYTE binding, SHORT orientation = 1) {
    SCOPED_TRACE(std::to_string(n) + " pages, " + (allAtOnce ? "one section" : "sections of 2 sheets") +
                 (binding ? ", right binding" : ", left binding") + (orientation == 2 ? ", landscape" : ""));
    DWORD id = pipetest::StartJob(printer);
    Pdev p = MakeNupPdev(printer, id, kWidth, kLength, 2, orientation);
    p->DuplexEnable = 1;
    p->DuplexMode = 173;
    p->BookletMode = 173;
    p->BookletSheets = 2;
    p->BookletLayout = binding;
    p->dm.pdm.BookletDivideMode = allAtOnce ? 1 : 0;
    streampages::Pages printed = Run(p.get(), id, static_cast<unsigned>(n));
    std::vector<std::pair<int, int>> want = Imposition(n, 2, allAtOnce, binding == 1);
    ASSERT_EQ(printed.pages.size(), want.size());
    for (size_t side = 0; side < want.size(); ++side) {
      Sheet sheet{&printed.pages[side], true};
      ASSERT_GE(sheet.Width(), 2 * p->NUPWidth);
      int halves[2] = {want[side].first, want[side].second};
      for (int h = 0; h < 2; ++h) {
        Image page;
        if (halves[h] >= 0) page = PageOf(p.get(), static_cast<unsigned>(halves[h] + 1));
        // A landscape page stands upright in its half: turned counter-clockwise.
        if (halves[h] >= 0 && orientation == 2) page = TurnedLeft(page);
        DWORD diff = CellDiff(sheet, static_cast<DWORD>(h) * p->NUPWidth, 0, p->NUPWidth, p->NUPHeight,
                              halves[h] >= 0 ? &page : nullptr);
        EXPECT_EQ(diff, 0u) << "side " << side << (h ? " right" : " left") << " should hold "
                            << (halves[h] >= 0 ? "page " + std::to_string(halves[h] + 1) : "nothing");
      }
    }
    EXPECT_EQ(p->epPageCount, want.size()) << "the sides are the job's pages";
  }
};

TEST_F(Booklet, EverySideIsImposedForFolding) {
  // The counts cover less than a sheet (1, 3), exact sheets (4, 8) and blanks at the end (5, 17).
  // In sections, 17 pages take 8 + 8 + 4 slots, the last three blank: 10 sides, as many as in one
  // section.
  for (int n : {1, 3, 4, 5, 8, 17}) {
    for (bool allAtOnce : {true, false}) {
      for (BYTE binding : {0, 1}) Check(n, allAtOnce, binding);
    }
  }
}

TEST_F(Booklet, LandscapePagesStandUprightInTheirHalves) {
  Check(5, true, 0, 2);
  Check(5, false, 1, 2);
}

TEST_F(Booklet, PagesKeepTheirOrderWhenImageThreadsFinishOutOfOrder) {
  // A page with index 1 sleeps 60 ms and one with index 4 sleeps 15 ms, so later ones overtake it.
  // The hook is global and must be taken out again for the tests that follow. A failed ASSERT in
  // Check returns from Check alone, so the reset is still reached.
  Page_SetImageThreadHook(DelayEarlyPages);
  Check(8, true, 0);
  Page_SetImageThreadHook(nullptr);
}

TEST_F(Nup, CancelledJobAddsNoBlankCell) {
  DWORD id = pipetest::StartJob(printer);
  Pdev p = MakeNupPdev(printer, id, kWidth, kLength, 4, 1);
  StartDoc(p.get());
  PrintPage(p.get(), 1);
  ASSERT_TRUE(SetJobW(printer, id, 0, nullptr, JOB_CONTROL_CANCEL));
  Sleep(30);  // the spooler's answer is kept for 20 ms
  // One of four cells is filled, so this call would normally complete the sheet. After the cancel
  // the page count has to stay at 1 and the threads are told to exit.
  Page_AddBlankNUP(p.get());
  EXPECT_EQ(p->epPageCount, 1u);
  EXPECT_EQ(p->m_JobData.ExitAllThread, 1u);
  // This test does not go through EndDoc, so the threads are stopped and the sheet is freed by
  // hand, threads first.
  Page_TerminateThread(p.get());
  NUP_ResourceFree(p.get());
  EndDocPrinter(printer);
}

TEST_F(Nup, TwinColourSheetsCarryEachPlaneInItsCells) {
  // Three pages 2-up: black planes show pages 1..3, red planes 11..13.
  DWORD id = pipetest::StartJob(printer);
  Pdev p = MakeNupPdev(printer, id, kWidth, kLength, 2, 1);
  p->TwinColor = 1;
  p->PlaneCount = 2;
  p->pTwinBufMem = static_cast<BYTE*>(std::malloc(p->bandBufSz));
  std::memset(p->pTwinBufMem, 0xFF, p->bandBufSz);
  // The twin page buffer changes hands with each page, as the page buffer does.
  p->pTwinPageBuf = static_cast<BYTE*>(std::malloc(p->bandBufSz));
  StartDoc(p.get());
  for (unsigned page = 1; page <= 3; ++page) {
    Image red = PageOf(p.get(), 10 + page);
    PrintPage(p.get(), page, &red);
  }
  EXPECT_EQ(p->epPageCount, 6u);
  EndDoc(p.get());
  EXPECT_EQ(p->epPageCount, 8u) << "one blank cell of two planes completes the second sheet";
  ASSERT_TRUE(EndDocPrinter(printer));
  streampages::Pages printed = streampages::DecodeFile(plat::JobDataPath(id));
  EXPECT_TRUE(printed.findings.empty()) << printed.Report();
  ASSERT_EQ(printed.pages.size(), 2u);
  for (unsigned s = 0; s < 2; ++s) {
    const streamdecode::Page& page = printed.pages[s];
    EXPECT_EQ(page.planes, 2);
    // Each plane is the portrait 2-up sheet turned for the feed: its half
    // of the printed image, black first.
    streamdecode::Page half[2] = {page, page};
    DWORD bpl = (page.width + 7) / 8, lines = page.height / 2;
    for (int plane = 0; plane < 2; ++plane) {
      half[plane].height = lines;
      half[plane].image.assign(page.image.begin() + static_cast<long>(plane) * lines * bpl,
                               page.image.begin() + static_cast<long>(plane + 1) * lines * bpl);
      Sheet sheet{&half[plane], true};
      for (unsigned cell = 0; cell < 2; ++cell) {
        unsigned number = 2 * s + cell + 1;
        Image want;
        if (number <= 3) want = PageOf(p.get(), plane ? 10 + number : number);
        DWORD diff = CellDiff(sheet, cell * p->NUPWidth, 0, p->NUPWidth, p->NUPHeight, number <= 3 ? &want : nullptr);
        EXPECT_EQ(diff, 0u) << "sheet " << s << (plane ? " red" : " black") << " plane, cell " << cell;
      }
    }
  }
}

// ---- twin colour -------------------------------------------------------------------------

// A twin-colour device context: 24-bit bands (drawing, black and red), grey
// page buffers for both planes, one band per page.
Pdev MakeTwinPdev(HANDLE printer, DWORD id) {
  Pdev owner = pipetest::MakePdev(printer, id, pipetest::kCustom, 400, 300, 8, 0);
  PDEV* p = owner.get();
  p->epType = DEV_24BPP_RGB | DEV_PORTRAIT;
  p->ColorMode = COLOR_MODE_RGB;
  p->TwinColor = 1;
  p->TwinColorDiff = 30;
  p->PlaneCount = 2;
  p->dm.pdm.QualityMode = 1;
  p->dm.pdm.CenterImage = 0;
  p->stripeBytes = p->PG_Cross * 3;
  p->bandBufSz = p->stripeBytes * p->PG_Down;
  std::free(p->pBandBufMem);
  p->pBandBufMem = static_cast<BYTE*>(std::malloc(p->bandBufSz));
  // The twin page buffer changes hands with each page, as the page buffer does.
  size_t twinPage = static_cast<size_t>(p->pOutPaperFmt.XPhys) * p->pOutPaperFmt.YPhys;
  p->pBitBltBufMem = static_cast<BYTE*>(std::malloc(p->bandBufSz));
  p->pTwinBufMem = static_cast<BYTE*>(std::malloc(p->bandBufSz));
  std::memset(p->pBitBltBufMem, 0xFF, p->bandBufSz);
  std::memset(p->pTwinBufMem, 0xFF, p->bandBufSz);
  p->pTwinPageBuf = static_cast<BYTE*>(std::malloc(twinPage));
  std::memset(p->pTwinPageBuf, 0xFF, twinPage);
  std::vector<BYTE> cell(HALFTONE_MAX_CELL_BYTES);
  DWORD cw = 0, ch = 0;
  EXPECT_EQ(MISC_GetHalftoneTable(1, &cw, &ch, cell.data(), static_cast<DWORD>(cell.size())), 1);
  pipetest::SetHalftoneCell(p, cell, cw, ch);
  return owner;
}

TEST_F(Nup, TwinColourPageCarriesBlackAndRedPlanes) {
  for (SHORT threads : {1, 0}) {
    SCOPED_TRACE(threads ? "image threads" : "no image threads");
    DWORD id = pipetest::StartJob(printer);
    Pdev owner = MakeTwinPdev(printer, id);
    PDEV* p = owner.get();
    p->EnableThreadJBIG = threads;
    p->ThreadJBIGMax = 4;
    DWORD w = p->pOutPaperFmt.XPhys, h = p->pOutPaperFmt.YPhys;
    // Black text: the large digit of page 8; red drawing: a block in the
    // lower right that the digit does not reach.
    Image text = NumberedPage(p->PG_Cross, h, 8);
    DWORD rx0 = w * 5 / 6, rx1 = w - 8, ry0 = h * 2 / 3, ry1 = h - 8;
    auto isRed = [&](DWORD x, DWORD y) { return x >= rx0 && x < rx1 && y >= ry0 && y < ry1; };
    for (DWORD y = 0; y < h; ++y) {
      for (DWORD x = 0; x < w; ++x) {
        BYTE* px = &p->pBitBltBufMem[static_cast<size_t>(y) * p->stripeBytes + 3 * x];
        if (isRed(x, y)) {
          px[0] = 0x10;  // blue
          px[1] = 0x10;  // green
          px[2] = 0xF0;  // red
        } else if (!text.White(x, y)) {
          px[0] = px[1] = px[2] = 0;
        }
      }
    }
    StartDoc(p);
    p->BandCount = 1;
    ASSERT_EQ(Page_24BitProcessRedColor(p), 1);
    ASSERT_EQ(Page_24BitProcessAndSave(p, 0), 1);
    ASSERT_EQ(Page_24BitProcessAndSave(p, 1), 1);
    p->epPageCount += 1;
    ASSERT_EQ(Page_SendOnePage(p), 1);
    EXPECT_EQ(p->epPageCount, 2u) << "the red plane counts as a page";
    EndDoc(p);
    ASSERT_TRUE(EndDocPrinter(printer));
    streampages::Pages printed = streampages::DecodeFile(plat::JobDataPath(id));
    EXPECT_TRUE(printed.findings.empty()) << printed.Report();
    ASSERT_EQ(printed.pages.size(), 1u) << "one printed page for both planes";
    const streamdecode::Page& page = printed.pages[0];
    EXPECT_EQ(page.planes, 2);
    ASSERT_EQ(page.height, 2 * h);
    ASSERT_GE(page.width, w);
    Sheet sheet{&page, false};
    // Away from the edges of the shapes (the edge reinforcement may darken
    // them), each plane holds its own drawing and nothing of the other.
    auto near = [&](auto inside, DWORD x, DWORD y, bool value) {
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
          LONG xx = static_cast<LONG>(x) + dx, yy = static_cast<LONG>(y) + dy;
          if (xx < 0 || yy < 0 || xx >= static_cast<LONG>(w) || yy >= static_cast<LONG>(h)) continue;
          if (inside(static_cast<DWORD>(xx), static_cast<DWORD>(yy)) != value) return true;
        }
      return false;
    };
    auto textInk = [&](DWORD x, DWORD y) { return !text.White(x, y) && !isRed(x, y); };
    DWORD wrongBlack = 0, wrongRed = 0, checked = 0;
    for (DWORD y = 0; y < h; y += 2) {
      for (DWORD x = 0; x < w; x += 2) {
        bool ink = textInk(x, y), red = isRed(x, y);
        if (!near(textInk, x, y, ink)) {
          wrongBlack += sheet.Black(x, y) != ink;
          ++checked;
        }
        if (!near(isRed, x, y, red)) wrongRed += sheet.Black(x, h + y) != red;
      }
    }
    EXPECT_GT(checked, w * h / 8);
    EXPECT_EQ(wrongBlack, 0u) << "the black plane holds the text only";
    EXPECT_EQ(wrongRed, 0u) << "the red plane holds the drawing only";
  }
}

}  // namespace
