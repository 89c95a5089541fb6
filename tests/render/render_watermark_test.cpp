// The job's watermark image across a reset of the device context: a page of
// another direction or paper after pages were printed gets a watermark of
// its own geometry; otherwise the job keeps the one it has.
#include <gtest/gtest.h>

#include <string>

#include <plat/codepage.h>
#include <plat/state.h>
#include <render/flow.h>
#include <support/misc.h>
#include <support/watermark.h>
#include <win/strsafe.h>

#include "driver_fixture.h"

namespace {

DWORD Le32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }

// A printer whose store holds a text watermark, drawn by the built status
// monitor, and a record that chooses it.
struct WatermarkJob {
  explicit WatermarkJob(const std::u16string& name) : name(name) {
    printer = drvfix::InstallPrinter(name);
    drvfix::SetText(printer, u"wmAppName", plat::FromUtf8(std::string(QUORLEN_BIN_DIR) + "/statmon"));
    WCHAR store[MAX_PATH] = {};
    MISC_GetPrinterDataString(printer, u"wmIniFile", store, sizeof store);
    TyWM item;
    WM_SetEmptyItem(&item, WM_KIND_TEXT);
    StringCchCopyW(item.szName, WM_NAME_CHARS, u"Draft");
    StringCchCopyW(item.szString, WM_STRING_CHARS, u"DRAFT");
    StringCchCopyW(item.szFaceName, WM_FACE_CHARS, u"DejaVu Sans");
    item.wFontSize = 24;
    item.dwInUse = 1;
    // Printers of one root may share the store: the item may be there.
    int slot = WM_AddWM(store, WM_KIND_TEXT, &item);
    EXPECT_TRUE(slot >= 1 || slot == WM_ADD_SAME) << slot;
  }
  ~WatermarkJob() { ClosePrinter(printer); }

  DriverDevmode Record(SHORT paper, SHORT orientation) const {
    DriverDevmode dm = drvfix::DefaultRecord(name);
    dm.dm.dmPaperSize = paper;
    dm.dm.dmOrientation = orientation;
    dm.pdm.Orientation = orientation;
    DM_SetText(dm.pdm.wmName, u"Draft");
    DM_SetText(dm.pdm.wmString, u"DRAFT");
    return dm;
  }

  // A job started on A4 portrait with two pages out and its watermark made.
  PDEV* Started() {
    DriverDevmode dm = Record(DMPAPER_A4, DMORIENT_PORTRAIT);
    PDEV* o = drvfix::Enable(printer, &dm, name).pdev.release();
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    EXPECT_NE(o->flag & PDEV_WMTEXT, 0u);
    o->flag |= PDEV_JOBSTARTED;
    o->epPageCount = 2;
    o->Last_orientation = DMORIENT_PORTRAIT;
    MISC_GetPathName(o->wmFileName, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_BMP);
    LONG w = 0, h = 0;
    Page_WatermarkSize(o, &w, &h);
    WM_CreateWMFile(o->wmFileName, w, h, o, TRUE);
    EXPECT_NE(o->lpWM, nullptr);
    return o;
  }

  PDEV* Reset(PDEV* o, SHORT paper, SHORT orientation) {
    DriverDevmode dm = Record(paper, orientation);
    PDEV* n = drvfix::Enable(printer, &dm, name).pdev.release();
    EXPECT_NE(n, nullptr);
    if (n) {
      EXPECT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(o), reinterpret_cast<DHPDEV>(n)));
    }
    return n;
  }

  std::u16string name;
  HANDLE printer = nullptr;
};

void ExpectImage(const PDEV* p, LONG width, LONG height) {
  ASSERT_NE(p->lpWM, nullptr);
  EXPECT_EQ(static_cast<LONG>(Le32(p->lpWM + 18)), width);
  EXPECT_EQ(static_cast<LONG>(Le32(p->lpWM + 22)), height);
}

TEST(ResetWatermark, TurnedToLandscapeAfterPageTwo) {
  WatermarkJob job(u"WmTurn");
  PDEV* o = job.Started();
  ASSERT_NE(o, nullptr);
  ExpectImage(o, static_cast<LONG>(o->pOutPaperFmt.XPhys), static_cast<LONG>(o->pOutPaperFmt.YPhys));
  ASSERT_LT(o->pOutPaperFmt.XPhys, o->pOutPaperFmt.YPhys);
  std::u16string first = o->wmFileName;

  PDEV* n = job.Reset(o, DMPAPER_A4, DMORIENT_LANDSCAPE);
  ASSERT_NE(n, nullptr);
  EXPECT_NE(std::u16string(n->wmFileName), first) << "a new temporary name";
  ASSERT_GT(n->pOutPaperFmt.XPhys, n->pOutPaperFmt.YPhys);
  ExpectImage(n, static_cast<LONG>(n->pOutPaperFmt.XPhys), static_cast<LONG>(n->pOutPaperFmt.YPhys));
  EXPECT_EQ(o->lpWM, nullptr) << "the old record gives its image up";
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(o));
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(n));
}

TEST(ResetWatermark, NewPaperAfterPageTwo) {
  WatermarkJob job(u"WmPaper");
  PDEV* o = job.Started();
  ASSERT_NE(o, nullptr);
  PDEV* n = job.Reset(o, DMPAPER_LETTER, DMORIENT_PORTRAIT);
  ASSERT_NE(n, nullptr);
  ASSERT_NE(n->pOutPaperFmt.YPhys, o->pOutPaperFmt.YPhys) << "Letter is not A4";
  ExpectImage(n, static_cast<LONG>(n->pOutPaperFmt.XPhys), static_cast<LONG>(n->pOutPaperFmt.YPhys));
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(o));
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(n));
}

TEST(ResetWatermark, SameGeometryOrNoPageYetKeepsTheJobsImage) {
  WatermarkJob job(u"WmKeep");
  PDEV* o = job.Started();
  ASSERT_NE(o, nullptr);
  BYTE* image = o->lpWM;
  std::u16string first = o->wmFileName;
  PDEV* n = job.Reset(o, DMPAPER_A4, DMORIENT_PORTRAIT);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(std::u16string(n->wmFileName), first);
  EXPECT_EQ(n->lpWM, image);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(o));

  // Turned before any page was printed: the name is kept as well.
  n->epPageCount = 0;
  PDEV* turned = job.Reset(n, DMPAPER_A4, DMORIENT_LANDSCAPE);
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(std::u16string(turned->wmFileName), first);
  EXPECT_EQ(turned->lpWM, image);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(n));
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(turned));
}

}  // namespace
