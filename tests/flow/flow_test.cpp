// Whole documents driven through the driver's entry points as the engine
// drives them (start of document, pages band by band, end of document),
// read back from the spooler job by the printer's decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/engine.h>
#include <plat/jobs.h>
#include <render/flow.h>
#include <support/misc.h>
#include <support/watermark.h>
#include <win/strsafe.h>
#include <win/winspool_jobs.h>

#include "../../render/core/src/hooks.h"
#include "../pipeline/pipeline_fixture.h"
#include "../render/render_fixture.h"

namespace {

using pipetest::Decode;
using pipetest::Printed;
using pipetest::ReadFile;

// The black box page n carries: it moves 200 pixels right and grows 10
// lines per page, and crosses band seams.
RECTL BoxOf(int page) { return RECTL{100 + 200 * page, 300, 400 + 200 * page, 700 + 10 * page}; }
uint64_t AreaOf(int page) {
  RECTL b = BoxOf(page);
  return static_cast<uint64_t>(b.right - b.left) * (b.bottom - b.top);
}

struct Box {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  uint64_t black = 0;
};
// The bounding box and count of the black pixels of a decoded page.
Box InkOf(const streamdecode::Page& page) {
  Box b{0x7FFFFFFF, 0x7FFFFFFF, -1, -1, 0};
  const uint32_t bpl = (page.width + 7) / 8;
  for (uint32_t y = 0; y < page.height; ++y) {
    for (uint32_t x = 0; x < page.width; ++x) {
      if (!(page.image[static_cast<size_t>(y) * bpl + x / 8] & (0x80 >> (x % 8)))) continue;
      ++b.black;
      b.left = std::min<LONG>(b.left, x);
      b.top = std::min<LONG>(b.top, y);
      b.right = std::max<LONG>(b.right, x + 1);
      b.bottom = std::max<LONG>(b.bottom, y + 1);
    }
  }
  return b;
}

class Flow : public ::testing::Test {
 protected:
  void SetUp() override { printer_ = drvtest::InstallPrinter(u"Flow"); }
  void TearDown() override { ClosePrinter(printer_); }

  // Enables a device context for the record and its surface, as the engine;
  // bandLines > 0 makes the page come in bands of that many lines.
  bool Open(DriverDevmode* dm, DWORD bandLines = 0) {
    ctx_ = drvtest::Enable(printer_, dm, u"Flow");
    if (!ctx_.pdev) return false;
    pdev_ = ctx_.pdev;
    if (bandLines) {
      pdev_->NoBanding = 0;
      pdev_->PG_Down = bandLines;
      pdev_->bandBufSz = pdev_->stripeBytes * bandLines;
    }
    hdev_ = plat::EngCreateDevice(Drv_HookTable(), DRV_HOOK_COUNT);
    plat::EngSetDeviceInfo(hdev_, reinterpret_cast<DHPDEV>(pdev_), &ctx_.caps, &ctx_.info);
    DrvCompletePDEV(reinterpret_cast<DHPDEV>(pdev_), hdev_);
    hsurf_ = DrvEnableSurface(reinterpret_cast<DHPDEV>(pdev_));
    if (!hsurf_) return false;
    surf_ = EngLockSurface(hsurf_);
    return surf_ != nullptr;
  }
  void Close() {
    if (surf_) EngUnlockSurface(surf_);
    if (hsurf_) DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev_));
    if (pdev_) DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
    if (hdev_) plat::EngDeleteDevice(hdev_);
    surf_ = nullptr;
    hsurf_ = nullptr;
    pdev_ = nullptr;
    hdev_ = nullptr;
  }

  // The engine's reset of the device context between pages (the
  // application changed the settings): the job goes on on a new record.
  bool Reset(DriverDevmode* dm) {
    drvtest::Context next = drvtest::Enable(printer_, dm, u"Flow");
    if (!next.pdev) return false;
    if (!DrvResetPDEV(reinterpret_cast<DHPDEV>(pdev_), reinterpret_cast<DHPDEV>(next.pdev))) return false;
    plat::EngSetDeviceInfo(hdev_, reinterpret_cast<DHPDEV>(next.pdev), &next.caps, &next.info);
    DrvCompletePDEV(reinterpret_cast<DHPDEV>(next.pdev), hdev_);
    HSURF hsurf = DrvEnableSurface(reinterpret_cast<DHPDEV>(next.pdev));
    if (!hsurf) return false;
    EngUnlockSurface(surf_);
    DrvDisableSurface(reinterpret_cast<DHPDEV>(pdev_));
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
    ctx_ = next;
    pdev_ = next.pdev;
    hsurf_ = hsurf;
    surf_ = EngLockSurface(hsurf);
    return surf_ != nullptr;
  }

  DWORD StartJob() {
    std::u16string doc = u"C:\\Users\\me\\Boxes.pdf";
    DOC_INFO_1W info{doc.data(), nullptr, nullptr};
    DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&info));
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(DrvStartDoc(surf_, doc.data(), id));
    return id;
  }

  // Draws page n band by band (or whole, without banding); false when the
  // driver refused a band.
  bool DrawPage(int n) {
    if (!DrvStartPage(surf_)) return false;
    POINTL origin{};
    const bool banding = !pdev_->NoBanding;
    if (banding && !DrvStartBanding(surf_, &origin)) return false;
    BRUSHOBJ* black = plat::EngCreateSolidBrush(0, surf_, nullptr);
    bool ok = true;
    while (origin.x != -1 || origin.y != -1) {
      PERBANDINFO band{};
      EXPECT_TRUE(DrvQueryPerBandInfo(surf_, &band));
      RECTL box = BoxOf(n);
      box.top -= origin.y;
      box.bottom -= origin.y;
      box.left -= origin.x;
      box.right -= origin.x;
      CLIPOBJ* clip = EngCreateClip();
      RECTL whole{0, 0, band.szlBand.cx, band.szlBand.cy};
      plat::EngSetClipRects(clip, &whole, 1);
      if (box.bottom > 0 && box.top < band.szlBand.cy) {
        EXPECT_TRUE(DrvBitBlt(surf_, nullptr, nullptr, clip, nullptr, &box, nullptr, nullptr, black, nullptr, 0xF0F0));
      }
      EngDeleteClip(clip);
      if (!banding) {
        ok = DrvSendPage(surf_);
        break;
      }
      if (!DrvNextBand(surf_, &origin)) {
        ok = false;
        break;
      }
    }
    plat::EngDeleteBrush(black);
    return ok;
  }

  HANDLE printer_ = nullptr;
  drvtest::Context ctx_;
  PDEV* pdev_ = nullptr;
  HDEV hdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  SURFOBJ* surf_ = nullptr;
};

class FlowBands : public Flow, public ::testing::WithParamInterface<DWORD> {};

TEST_P(FlowBands, DocumentOfPagesPrintsEachPageWhole) {
  DriverDevmode dm = drvtest::A4Record(u"Flow");
  ASSERT_TRUE(Open(&dm, GetParam()));
  DWORD id = StartJob();
  EXPECT_EQ(std::u16string(pdev_->pwDocName), u"Boxes.pdf");
  std::u16string spool = pdev_->SavePath;
  EXPECT_NE(GetFileAttributesW(spool.c_str()), INVALID_FILE_ATTRIBUTES) << "the job's spool folder";
  EXPECT_TRUE(DrvStartDoc(surf_, nullptr, id)) << "a second start of the job";
  for (int n = 0; n < 3; ++n) ASSERT_TRUE(DrawPage(n)) << "page " << n;
  EXPECT_TRUE(DrvEndDoc(surf_, 0));
  EXPECT_EQ(GetFileAttributesW(spool.c_str()), INVALID_FILE_ATTRIBUTES) << "the spool folder is removed";
  Close();
  ASSERT_TRUE(EndDocPrinter(printer_));

  Printed printed = Decode(ReadFile(plat::JobDataPath(id)));
  for (const std::string& f : printed.findings) ADD_FAILURE() << f;
  ASSERT_EQ(printed.pages.size(), 3u);
  Box first = InkOf(printed.pages[0]);
  for (int n = 0; n < 3; ++n) {
    Box ink = InkOf(printed.pages[n]);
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
  SHORT duplex;  // 0: one-sided, else the long or short edge mode
  SHORT copies;
  SHORT collate;
  BYTE reverse;
  int pages;
  std::vector<int> printed;  // page numbers in stream order, -1 a blank page
};

// Prints pages 0..count-1 and answers the pages decoded, each by its black
// area (0 for a blank page).
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class FlowOrder : public Flow, public ::testing::WithParamInterface<OrderCase> {
 public:
  std::vector<uint64_t> Print(DriverDevmode* dm, int count) {
    if (!Open(dm)) return {};
    DWORD id = StartJob();
    for (int n = 0; n < count; ++n) EXPECT_TRUE(DrawPage(n)) << "page " << n;
    EXPECT_TRUE(DrvEndDoc(surf_, 0));
    Close();
    EXPECT_TRUE(EndDocPrinter(printer_));
    Printed printed = Decode(ReadFile(plat::JobDataPath(id)));
    for (const std::string& f : printed.findings) ADD_FAILURE() << f;
    std::vector<uint64_t> areas;
    for (const auto& page : printed.pages) areas.push_back(page.image.empty() ? 0 : InkOf(page).black);
    return areas;
  }
};

TEST_P(FlowOrder, PagesLeaveInTheOrderOfTheJobsOptions) {
  const OrderCase& c = GetParam();
  DriverDevmode dm = drvtest::A4Record(u"Flow");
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
  drvtest::SetText(printer_, u"wmAppName", plat::FromUtf8(std::string(QUORLEN_BIN_DIR) + "/statmon"));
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
  DriverDevmode dm = drvtest::A4Record(u"Flow");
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
  DriverDevmode dm = drvtest::A4Record(u"Flow");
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
  EXPECT_TRUE(DrvEndDoc(surf_, 0));
  Close();
  ASSERT_TRUE(EndDocPrinter(printer_));
  Printed printed = Decode(ReadFile(plat::JobDataPath(id)));
  for (const std::string& f : printed.findings) ADD_FAILURE() << f;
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
  DriverDevmode dm = drvtest::A4Record(u"Flow");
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
