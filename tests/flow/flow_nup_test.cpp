// N-up and booklet documents through the driver's entry points, drawn on
// the colour surface these jobs get and reduced by the pipeline: the decoded
// sheets hold each page's box in the cell (or half) the job's layout gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <render/pipeline.h>

#include "flow_fixture.h"

namespace {

using flowtest::Ink;
using flowtest::InkIn;
using streampages::Pages;

// Page n (0-based) of an A4 document: a black box that moves 300 pixels to
// the right and 200 down from page to page.
RECTL BoxOf(int page) { return RECTL{600 + 300 * page, 800 + 200 * page, 1800 + 300 * page, 2400 + 200 * page}; }

// The red drawing of page n: a wide bar below the black box.
RECTL RedBoxOf(int page) { return RECTL{400 + 100 * page, 3000, 3400 + 100 * page, 3600}; }

class FlowNup : public flowtest::EngineJob {
 protected:
  void SetUp() override { Install(u"FlowNup", model_); }

  // A document of `pages` boxes; the decoded job.
  Pages Print(int pages) {
    DWORD id = StartJob(u"Boxes.pdf");
    for (int n = 0; n < pages; ++n) {
      std::vector<flowtest::Box> boxes{{BoxOf(n), 0}};
      if (red_) boxes.push_back({RedBoxOf(n), 0x0000FF});
      EXPECT_TRUE(DrawPage(boxes)) << "page " << n;
    }
    EXPECT_TRUE(DrvEndDoc(surf_, 0));
    for (const NUPCELL& c : pdev_->NUPTable) EXPECT_EQ(c.buffer, nullptr) << "sheets are freed at the end";
    Close();
    EXPECT_TRUE(EndDocPrinter(printer_));
    Pages printed = streampages::DecodeFile(plat::JobDataPath(id));
    EXPECT_TRUE(printed.findings.empty()) << printed.Report();
    return printed;
  }

  // Checks that the cell at (x0, y0) holds page n's box (or nothing), the
  // page reduced by `scale` and centred in a cell of cellW x cellH
  // from a page of pageW x pageH.
  void ExpectCell(const streamdecode::Page& page, bool turned, LONG x0, LONG y0, LONG cellW, LONG cellH,
                  LONG pageW, LONG pageH, double scale, int n, const std::string& where) {
    Ink ink = InkIn(page, turned, x0, y0, cellW, cellH);
    if (n < 0) {
      EXPECT_EQ(ink.black, 0u) << where << " should be blank";
      return;
    }
    RECTL box = BoxOf(n);
    LONG dx = (cellW - pageW) / 2, dy = (cellH - pageH) / 2;
    auto near = [](LONG got, double want) { return std::abs(static_cast<double>(got) - want) <= 6; };
    EXPECT_TRUE(near(ink.left, dx + box.left * scale))
        << where << " page " << n << " left " << ink.left << ", not " << dx + box.left * scale;
    EXPECT_TRUE(near(ink.top, dy + box.top * scale))
        << where << " page " << n << " top " << ink.top << ", not " << dy + box.top * scale;
    EXPECT_TRUE(near(ink.right, dx + box.right * scale))
        << where << " page " << n << " right " << ink.right << ", not " << dx + box.right * scale;
    EXPECT_TRUE(near(ink.bottom, dy + box.bottom * scale))
        << where << " page " << n << " bottom " << ink.bottom << ", not " << dy + box.bottom * scale;
  }

  std::string model_ = "ql2200dn";
  // A red box drawn on every page besides the black one, when set.
  bool red_ = false;
};

TEST_F(FlowNup, FourUpDocumentFillsSheetsDownThenRightAndEndsWithBlankCells) {
  DriverDevmode dm = drvfix::DefaultRecord(u"FlowNup");
  dm.pdm.NUP = 4;
  dm.pdm.NUPLayoutStyle = 2;  // down, then right
  dm.pdm.CenterImage = 0;
  ASSERT_TRUE(Open(&dm));
  ASSERT_EQ(pdev_->NUP, 4u);
  LONG cellW = static_cast<LONG>(pdev_->pOutPaperFmt.XPhys / 2 / 32 * 32);
  LONG cellH = static_cast<LONG>(pdev_->pOutPaperFmt.YPhys / 2 / 32 * 32);
  LONG pageW = static_cast<LONG>(pdev_->pOutPaperFmt.outXPhys), pageH = static_cast<LONG>(pdev_->pOutPaperFmt.outYPhys);
  // The scaler keeps the aspect: the smaller of the two ratios both ways.
  double scale = std::min(static_cast<double>(pageW) / pdev_->pOutPaperFmt.XPhys,
                          static_cast<double>(pageH) / pdev_->pOutPaperFmt.YPhys);
  Pages printed = Print(5);
  ASSERT_EQ(printed.pages.size(), 2u) << "five pages on two sheets";
  // Down, then right: pages 0 and 1 in the left column, 2 and 3 in the right.
  const int order[2][4] = {{0, 2, 1, 3}, {4, -1, -1, -1}};
  for (int s = 0; s < 2; ++s) {
    for (int cell = 0; cell < 4; ++cell) {
      int row = cell / 2, column = cell % 2;
      ExpectCell(printed.pages[s], false, column * cellW, row * cellH, cellW, cellH, pageW, pageH, scale,
                 order[s][cell], "sheet " + std::to_string(s) + " cell " + std::to_string(cell));
    }
  }
}

TEST_F(FlowNup, BookletOfFivePagesPrintsFourSidesInFoldingOrder) {
  DriverDevmode dm = drvfix::DefaultRecord(u"FlowNup");
  dm.pdm.DuplexEnable = 1;
  dm.pdm.Duplex = DMDUP_DUPLEX_WITH_BOOKLET;
  dm.dm.dmDuplex = 2;
  dm.pdm.BookletDivideMode = 1;
  dm.pdm.CenterImage = 0;
  ASSERT_TRUE(Open(&dm));
  ASSERT_EQ(pdev_->BookletMode, DMDUP_DUPLEX_WITH_BOOKLET);
  // A side is the A4 sheet across, a page in each half.
  LONG cellW = static_cast<LONG>(pdev_->pOutPaperFmt.YPhys / 2 / 32 * 32);
  LONG cellH = static_cast<LONG>(pdev_->pOutPaperFmt.XPhys / 32 * 32);
  LONG pageW = static_cast<LONG>(pdev_->pOutPaperFmt.outXPhys), pageH = static_cast<LONG>(pdev_->pOutPaperFmt.outYPhys);
  // The scaler keeps the aspect: the smaller of the two ratios both ways.
  double scale = std::min(static_cast<double>(pageW) / pdev_->pOutPaperFmt.XPhys,
                          static_cast<double>(pageH) / pdev_->pOutPaperFmt.YPhys);
  Pages printed = Print(5);
  ASSERT_EQ(printed.pages.size(), 4u) << "two sheets, both sides";
  // Sheet 0: front 8 (blank) and 1, back 2 and 7 (blank); sheet 1: front 6
  // (blank) and 3, back 4 and 5 (1-based page numbers).
  // The printer's duplex unit takes each sheet's back side first.
  const int halves[4][2] = {{-1, 0}, {1, -1}, {-1, 2}, {3, 4}};
  for (int side = 0; side < 4; ++side) {
    const streamdecode::Page& sent = printed.pages[side % 2 ? side - 1 : side + 1];
    for (int h = 0; h < 2; ++h) {
      ExpectCell(sent, true, h * cellW, 0, cellW, cellH, pageW, pageH, scale, halves[side][h],
                 "side " + std::to_string(side) + (h ? " right" : " left"));
    }
  }
}

class FlowTwin : public FlowNup {
 protected:
  FlowTwin() {
    model_ = "ql2600tc";
    red_ = true;
  }
};

TEST_F(FlowTwin, TwinColourPageCarriesBlackAndRedInTheirPlanes) {
  DriverDevmode dm = drvfix::DefaultRecord(u"FlowNup");
  dm.pdm.TwinColorEnable = 1;
  dm.pdm.QualityMode = 1;
  dm.pdm.CenterImage = 0;
  ASSERT_TRUE(Open(&dm));
  ASSERT_EQ(pdev_->TwinColor, 1);
  LONG h = static_cast<LONG>(pdev_->pOutPaperFmt.YPhys);
  Pages printed = Print(2);
  ASSERT_EQ(printed.pages.size(), 2u) << "one printed page for both planes of each page";
  for (int n = 0; n < 2; ++n) {
    const streamdecode::Page& page = printed.pages[n];
    EXPECT_EQ(page.planes, 2);
    ASSERT_EQ(static_cast<LONG>(page.height), 2 * h) << "the black plane, then the red one";
    LONG w = static_cast<LONG>(page.width);
    Ink black = InkIn(page, false, 0, 0, w, h), red = InkIn(page, false, 0, h, w, h);
    RECTL box = BoxOf(n), redBox = RedBoxOf(n);
    auto near = [](LONG got, LONG want) { return std::abs(got - want) <= 3; };
    EXPECT_TRUE(near(black.left, box.left) && near(black.right, box.right) && near(black.top, box.top) &&
                near(black.bottom, box.bottom))
        << "page " << n << ": the black plane holds the black box only: " << black.left << "," << black.top << " "
        << black.right << "," << black.bottom;
    EXPECT_TRUE(near(red.left, redBox.left) && near(red.right, redBox.right) && near(red.top, redBox.top) &&
                near(red.bottom, redBox.bottom))
        << "page " << n << ": the red plane holds the red bar only: " << red.left << "," << red.top << " "
        << red.right << "," << red.bottom;
  }
}

class FlowA3 : public FlowNup {
 protected:
  FlowA3() { model_ = "ql2600tc"; }
};

TEST_F(FlowA3, BookletWithoutReductionPutsWholePagesOnTheDoubleSheet) {
  DriverDevmode dm = drvfix::DefaultRecord(u"FlowNup");
  dm.pdm.DuplexEnable = 1;
  dm.pdm.Duplex = DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION;
  dm.dm.dmDuplex = 2;
  dm.pdm.BookletDivideMode = 1;
  dm.pdm.CenterImage = 0;
  ASSERT_TRUE(Open(&dm));
  ASSERT_EQ(pdev_->BookletMode, DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION);
  EXPECT_EQ(pdev_->DuplexEnable, 1) << "the A3 sheet of the A4 pages prints two-sided";
  LONG pageW = static_cast<LONG>(pdev_->pOutPaperFmt.outXPhys), pageH = static_cast<LONG>(pdev_->pOutPaperFmt.outYPhys);
  // The scaler keeps the aspect: the smaller of the two ratios both ways.
  double scale = std::min(static_cast<double>(pageW) / pdev_->pOutPaperFmt.XPhys,
                          static_cast<double>(pageH) / pdev_->pOutPaperFmt.YPhys);
  EXPECT_GT(scale, 0.95) << "the pages keep (nearly) their size";
  Pages printed = Print(4);
  ASSERT_EQ(printed.pages.size(), 2u) << "one A3 sheet, both sides";
  // A3 at 600 dpi is 6816 x 9728 pixels inside its margins: across, two
  // halves of 4864 x 6816.
  const LONG cellW = 4864, cellH = 6816;
  EXPECT_EQ(static_cast<LONG>(printed.pages[0].width), cellH);
  EXPECT_EQ(static_cast<LONG>(printed.pages[0].height), 2 * cellW);
  const int halves[2][2] = {{3, 0}, {1, 2}};
  for (int side = 0; side < 2; ++side) {
    const streamdecode::Page& sent = printed.pages[side % 2 ? side - 1 : side + 1];
    for (int h = 0; h < 2; ++h) {
      ExpectCell(sent, true, h * cellW, 0, cellW, cellH, pageW, pageH, scale, halves[side][h],
                 "side " + std::to_string(side) + (h ? " right" : " left"));
    }
  }
}

}  // namespace
