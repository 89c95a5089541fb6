// Whole documents driven through the driver's entry points as the engine
// drives them (start of document, pages band by band, end of document),
// read back from the spooler job by the printer's decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <support/misc.h>
#include <support/watermark.h>
#include <win/strsafe.h>
#include <win/winspool_jobs.h>

#include "flow_fixture.h"

namespace {

using flowtest::AreaOf;
using flowtest::BoxOf;
using flowtest::InkOf;
using streampages::Pages;

class Flow : public flowtest::EngineJob {
 protected:
  void SetUp() override { Install(u"Flow", "ql2200dn"); }

  DWORD StartJob() { return EngineJob::StartJob(u"C:\\Users\\me\\Boxes.pdf"); }
  // Page n: its black box.
  bool DrawPage(int n) { return EngineJob::DrawPage({{BoxOf(n), 0}}); }
};

class FlowBands : public Flow, public ::testing::WithParamInterface<DWORD> {};

TEST_P(FlowBands, DocumentOfPagesPrintsEachPageWhole) {
  DriverDevmode dm = drvfix::DefaultRecord(u"Flow");
  ASSERT_TRUE(Open(&dm, GetParam()));
  DWORD id = StartJob();
  EXPECT_EQ(std::u16string(pdev_->pwDocName), u"Boxes.pdf");
  std::u16string spool = pdev_->SavePath;
  EXPECT_NE(GetFileAttributesW(spool.c_str()), INVALID_FILE_ATTRIBUTES) << "the job's spool folder";
  EXPECT_TRUE(DrvStartDoc(surf_, nullptr, id)) << "a second start of the job";
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(DrawPage(n)) << "page " << n;
  Pages printed = EndJob(id);
  EXPECT_EQ(GetFileAttributesW(spool.c_str()), INVALID_FILE_ATTRIBUTES) << "the spool folder is removed";
  ASSERT_EQ(printed.pages.size(), 3u);
  flowtest::Ink first = InkOf(printed.pages[0]);
  for (int n = 0; n < 3; ++n) {
    flowtest::Ink ink = InkOf(printed.pages[n]);
    RECTL box = BoxOf(n);
    EXPECT_EQ(ink.black, AreaOf(n)) << "page " << n;
    EXPECT_EQ(ink.right - ink.left, box.right - box.left) << "page " << n;
    EXPECT_EQ(ink.bottom - ink.top, box.bottom - box.top) << "page " << n;
    EXPECT_EQ(ink.left - first.left, 200 * n) << "page " << n;
    EXPECT_EQ(ink.top, first.top) << "page " << n;
  }
}

struct OrderCase {
  const char* name;
  SHORT duplex;  // one-sided when zero, else the long- or short-edge mode
  SHORT copies;
  SHORT collate;
  BYTE reverse;
  int pages;
  std::vector<int> printed;  // page numbers in stream order, -1 a blank page
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Prints pages 0..count-1 and answers the pages decoded, each by its black
// area (0 for a blank page).
class FlowOrder : public Flow, public ::testing::WithParamInterface<OrderCase> {
 public:
  std::vector<uint64_t> Print(DriverDevmode* dm, int count) {
    if (!Open(dm)) return {};
    DWORD id = StartJob();
    for (int n = 0; n < count; ++n) EXPECT_TRUE(DrawPage(n)) << "page " << n;
    Pages printed = EndJob(id);
    std::vector<uint64_t> areas;
    for (const auto& page : printed.pages) areas.push_back(page.image.empty() ? 0 : InkOf(page).black);
    return areas;
  }
};

TEST_P(FlowOrder, PagesLeaveInTheOrderOfTheJobsOptions) {
  const OrderCase& c = GetParam();
  DriverDevmode dm = drvfix::DefaultRecord(u"Flow");
  dm.dm.dmCopies = c.copies;
  dm.dm.dmCollate = c.collate;
  dm.pdm.ReverseOrder = c.reverse;
  if (c.duplex) {
    dm.pdm.DuplexEnable = 1;
    dm.pdm.Duplex = c.duplex;
    dm.dm.dmDuplex = DMDUP_VERTICAL;
  }
  std::vector<uint64_t> want;
  for (int n : c.printed) want.push_back(n < 0 ? 0 : AreaOf(n));
  EXPECT_EQ(Print(&dm, c.pages), want);
}

INSTANTIATE_TEST_SUITE_P(
    Options, FlowOrder,
    // The duplex unit takes each sheet's back side first.
    ::testing::Values(OrderCase{"collated_copies", 0, 2, 1, 0, 3, {0, 1, 2, 0, 1, 2}},
                      OrderCase{"reverse", 0, 1, 1, 1, 3, {2, 1, 0}},
                      OrderCase{"reverse_collated_copies", 0, 2, 1, 1, 2, {1, 0, 1, 0}},
                      OrderCase{"duplex_odd_pages_end_on_a_blank_back", DMDUP_DUPLEX_BOOKLET, 1, 1, 0, 3, {1, 0, -1, 2}},
                      OrderCase{"duplex_copies", DMDUP_DUPLEX_BOOKLET, 2, 1, 0, 2, {1, 0, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A text watermark ("DRAFT", drawn by the built status monitor) on the
// pages its apply rule names: all, or the first only (a record cannot ask
// for other rules).
class FlowWatermark : public FlowOrder {};

TEST_P(FlowWatermark, TextWatermarkOnThePagesItsRuleNames) {
  drvfix::SetText(printer_, u"wmAppName", plat::FromUtf8(std::string(QUORLEN_BIN_DIR) + "/statmon"));
  WCHAR store[MAX_PATH] = {};
  MISC_GetPrinterDataString(printer_, u"wmIniFile", store, sizeof store);
  TyWM item;
  WM_SetEmptyItem(&item, WM_KIND_TEXT);
  StringCchCopyW(item.szName, WM_NAME_CHARS, u"Draft");
  StringCchCopyW(item.szString, WM_STRING_CHARS, u"DRAFT");
  StringCchCopyW(item.szFaceName, WM_FACE_CHARS, u"DejaVu Sans");
  item.wFontSize = 48;
  item.dwInUse = 1;
  int slot = WM_AddWM(store, WM_KIND_TEXT, &item);
  ASSERT_TRUE(slot >= 1 || slot == WM_ADD_SAME) << slot;

  const DWORD rule = GetParam().copies;  // the apply rule rides in the copies field
  DriverDevmode dm = drvfix::DefaultRecord(u"Flow");
  DM_SetText(dm.pdm.wmName, u"Draft");
  DM_SetText(dm.pdm.wmString, u"DRAFT");
  dm.pdm.WMBGApply = rule;
  std::vector<uint64_t> areas = Print(&dm, 3);
  ASSERT_EQ(areas.size(), 3u);
  for (int n = 0; n < 3; ++n) {
    bool marked = rule == 1 || n == 0;
    if (marked) {
      EXPECT_GT(areas[n], AreaOf(n) + 1000) << "rule " << rule << " page " << n;
    } else {
      EXPECT_EQ(areas[n], AreaOf(n)) << "rule " << rule << " page " << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, FlowWatermark,
                         ::testing::Values(OrderCase{"all", 0, 1, 0, 0, 0, {}},
                                           OrderCase{"first_only", 0, 2, 0, 0, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A paper change after page 3 of a duplex job: page 4 starts on the front
// of a new sheet, so a blank back ends the A4 sheet.
TEST_F(Flow, PaperChangeInADuplexJobStartsTheNewPaperOnAFrontSide) {
  DriverDevmode dm = drvfix::DefaultRecord(u"Flow");
  dm.pdm.DuplexEnable = 1;
  dm.pdm.Duplex = DMDUP_DUPLEX_BOOKLET;
  dm.dm.dmDuplex = DMDUP_VERTICAL;
  ASSERT_TRUE(Open(&dm));
  DWORD id = StartJob();
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(DrawPage(n));
  DriverDevmode letter = dm;
  letter.dm.dmPaperSize = DMPAPER_LETTER;
  ASSERT_TRUE(Reset(&letter));
  ASSERT_TRUE(DrawPage(3));
  Pages printed = EndJob(id);
  std::vector<uint64_t> areas;
  std::vector<int> papers;
  for (const auto& page : printed.pages) {
    areas.push_back(page.image.empty() ? 0 : InkOf(page).black);
    papers.push_back(page.paper);
  }
  // Sheets of two sides, each back side first.
  EXPECT_EQ(areas, (std::vector<uint64_t>{AreaOf(1), AreaOf(0), 0, AreaOf(2), 0, AreaOf(3)}));
  ASSERT_EQ(papers.size(), 6u);
  EXPECT_EQ(papers[2], papers[0]) << "the blank back is of the A4 sheet";
  EXPECT_NE(papers[5], papers[0]) << "page 4 is on the new paper";
}

TEST_F(Flow, JobCancelledInTheSpoolerStopsWithinAPageAndLeavesNoSpool) {
  DriverDevmode dm = drvfix::DefaultRecord(u"Flow");
  dm.dm.dmCopies = 2;  // spooled
  dm.dm.dmCollate = 1;
  ASSERT_TRUE(Open(&dm, 256));
  DWORD id = StartJob();
  std::u16string spool = pdev_->SavePath;
  ASSERT_TRUE(DrawPage(0));
  ASSERT_TRUE(SetJobW(printer_, id, 0, nullptr, JOB_CONTROL_DELETE));
  Sleep(25);  // the driver keeps the spooler's answer for 20 ms
  EXPECT_FALSE(DrawPage(1)) << "the engine is told to stop drawing";
  EXPECT_FALSE(DrvEndDoc(surf_, 0)) << "a cancelled job is not reported printed";
  EXPECT_EQ(GetFileAttributesW(spool.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(pdev_->flag & PDEV_JOBSTARTED, 0u);
  Close();
  EndDocPrinter(printer_);
}

// The whole page at once, and bands of 256 lines (the box crosses a seam).
INSTANTIATE_TEST_SUITE_P(Banding, FlowBands, ::testing::Values(0u, 256u));

}  // namespace
