// The rendering driver's entry points: enable data and driver queries, the
// hook table, the record check of every hook, the engine records, the reset
// of a running job, and the test-program name rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <plat/engine.h>
#include <plat/codepage.h>
#include <plat/debug_output.h>
#include <render/flow.h>
#include <support/trace.h>

#include "driver_fixture.h"

namespace {

// Each limit is tested from both sides: version 0x1FFFF fails and 0x20000 passes, size 15 fails
// and 16 passes. A newer version with a larger size (0x30000, 24) is accepted too, but the driver
// still reports 0x20000 as its own version. The row with both an accepted version and a short size
// shows that the two refusals carry different error codes.
TEST(DrvEnableDriver, RefusesOldEnginesAndShortEnableData) {
  struct Case {
    ULONG version;
    ULONG size;
    BOOL ok;
    DWORD error;
  } cases[] = {
      {0x1FFFF, 16, FALSE, ERROR_BAD_DRIVER_LEVEL},
      {0x20000, 15, FALSE, ERROR_INVALID_PARAMETER},
      {0x20000, 16, TRUE, 0},
      {0x30000, 24, TRUE, 0},
  };
  for (const Case& c : cases) {
    // The odd starting values 0xAA and 0xBB make any write by a refused call visible.
    DRVENABLEDATA ded{0xAA, 0xBB, nullptr};
    // Clearing the last error keeps a code left by an earlier row from satisfying this row's
    // check.
    SetLastError(0);
    EXPECT_EQ(DrvEnableDriver(c.version, c.size, &ded), c.ok) << std::hex << c.version << " " << c.size;
    if (c.ok) {
      EXPECT_EQ(ded.iDriverVersion, 0x20000u);
      EXPECT_EQ(ded.c, 31u);
      EXPECT_NE(ded.pdrvfn, nullptr);
    } else {
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(ded.c, 0xBBu) << "a refused call leaves the enable data alone";
    }
  }
  DrvDisableDriver();
}

TEST(DrvEnableDriver, HookTableInEngineOrder) {
  DRVENABLEDATA ded{};
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded));
  // Rows are compared by position, and the sequence is not sorted: 31 follows 4, for example.
  // Adding, dropping or moving a hook means changing this list and the count of 31 in the test
  // above.
  const ULONG order[] = {8, 0, 7, 1, 2, 3, 4, 31, 14, 16, 15, 12, 13, 18, 20, 19,
                         70, 71, 68, 74, 17, 37, 23, 32, 33, 35, 34, 57, 58, 75, 24};
  // The count has to be fatal, because the loop below would otherwise read past the end of a
  // shorter table.
  ASSERT_EQ(ded.c, std::size(order));
  for (size_t i = 0; i < std::size(order); ++i) {
    EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << "row " << i;
    EXPECT_NE(ded.pdrvfn[i].pfn, nullptr);
  }
  // The two constant answers, called through the table as the engine does.
  auto dither = reinterpret_cast<ULONG (*)(DHPDEV, ULONG, ULONG, ULONG*)>(reinterpret_cast<void (*)()>(ded.pdrvfn[12].pfn));
  // The subscript is a row position, not a hook number: row 12 holds iFunc 13 and row 21 holds
  // iFunc 37. The stored pointer has a generic function type, so it must be cast back to the
  // hook's real signature before the call.
  auto glyph = reinterpret_cast<ULONG (*)(DHPDEV, FONTOBJ*)>(reinterpret_cast<void (*)()>(ded.pdrvfn[21].pfn));
  EXPECT_EQ(dither(nullptr, 0, 0x123456, nullptr), 2u);
  EXPECT_EQ(glyph(nullptr, nullptr), 1u);
  DrvDisableDriver();
}

// Mode 1 answers with a four-byte value of 1. The needed size is reported even when the buffer is
// too small (3 bytes gives 4), whereas the refused mode 2 leaves it at its 0xEE filler.
TEST(DrvQueryDriverInfo, UserModeOnly) {
  struct Case {
    DWORD mode;
    DWORD size;
    BOOL ok;
    DWORD error;
    DWORD needed;
  } cases[] = {
      {1, 3, FALSE, ERROR_INSUFFICIENT_BUFFER, 4},
      {1, 4, TRUE, 0, 4},
      {1, 8, TRUE, 0, 4},
      {2, 8, FALSE, ERROR_INVALID_PARAMETER, 0xEE},
  };
  for (const Case& c : cases) {
    BYTE buf[8];
    std::memset(buf, 0xCC, sizeof buf);
    DWORD needed = 0xEE;
    SetLastError(0);
    EXPECT_EQ(DrvQueryDriverInfo(c.mode, buf, c.size, &needed), c.ok) << c.mode << " " << c.size;
    EXPECT_EQ(needed, c.needed);
    if (c.ok) {
      DWORD v;
      // The answer is copied out because a byte array need not be aligned for a DWORD.
      std::memcpy(&v, buf, 4);
      EXPECT_EQ(v, 1u);
      EXPECT_EQ(buf[4], 0xCC) << "nothing past the answer";
    } else {
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(buf[0], 0xCC);
    }
  }
  DWORD needed = 0;
  // A null buffer counts as too small whatever size is claimed, so the 100 here must not lead to a
  // write.
  EXPECT_FALSE(DrvQueryDriverInfo(1, nullptr, 100, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Only the part after the last slash or backslash counts, case is ignored, and the match is
// anchored at the start of that name but not at its end. So PGremlin2.exe.bak matches, while
// my-printdrvstress.exe and a directory called printdrvstress.exe do not.
TEST(MISC_IsDTM, DriverTestProgramsByFileName) {
  struct Case {
    const char16_t* path;
    BOOL dtm;
  } cases[] = {
      {u"C:\\Tools\\printdrvstress.exe", TRUE},
      {u"C:\\Tools\\PRINTDRVSTRESS.EXE", TRUE},
      {u"/opt/wdk/PrDeviceCapabilities.exe", TRUE},
      {u"pgremlin2.exe", TRUE},
      {u"PGremlin2.exe.bak", TRUE},
      {u"C:\\printdrvstress.exe\\spoolsv.exe", FALSE},
      {u"C:\\Tools\\my-printdrvstress.exe", FALSE},
      {u"PGremlin.exe", FALSE},
      {u"", FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(MISC_IsDTMName(c.path), c.dtm) << plat::ToUtf8(c.path);
  EXPECT_FALSE(MISC_IsDTMName(nullptr));
  EXPECT_FALSE(Drv_State().TestHarnessMode) << "this test program is no driver test program";
}

// A valid device context and the traces of the record check.
class Validation : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = drvfix::InstallPrinter(u"Check");
    drvfix::SetDword(printer_, u"DebugLevel", 1);
    drvfix::SetDword(printer_, u"Drv", 1);
    dm_ = drvfix::DefaultRecord(u"Check");
    ctx_ = drvfix::Enable(printer_, &dm_, u"Check");
    ASSERT_TRUE(ctx_.pdev);
    // The hook goes in last, so lines_ holds no output from the set-up itself.
    plat::SetDebugOutputHook([this](std::u16string_view line) { lines_ += plat::ToUtf8(line); });
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be removed before the fixture is destroyed. The
    // record is then released while its printer handle is still open.
    plat::SetDebugOutputHook(nullptr);
    ctx_.pdev.reset();
    ClosePrinter(printer_);
  }
  HANDLE printer_ = nullptr;
  DriverDevmode dm_{};
  drvfix::Context ctx_;
  std::string lines_;
};

TEST_F(Validation, MarkersSizeAndAbort) {
  PDEV* pdev = ctx_.pdev.get();
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(pdev);
  // Only the address matters: it gives the surface a distinct, non-null device handle for the
  // abort flag to be set on.
  static int device;
  so.hdev = reinterpret_cast<HDEV>(&device);
  EXPECT_EQ(ValidatePDEVFromSurfObj(&so), pdev);

  SetLastError(0);
  EXPECT_EQ(ValidatePDEVFromSurfObj(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A surface without a device record gets a different error from a null surface.
  SURFOBJ none{};
  EXPECT_EQ(ValidatePDEVFromSurfObj(&none), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ACCESS);

  struct Case {
    // The member pointer lets one loop damage one field at a time. The traces print the two
    // markers in hexadecimal and the size in decimal.
    DWORD PDEV::*field;
    DWORD bad;
    const char* trace;
  } cases[] = {
      {&PDEV::BeginID, 0x73745045, "Invalid PDEV Begin ID (73745045)"},
      {&PDEV::size, 1234, "Invalid PDEV size (1234)"},
      {&PDEV::EndID, 0x656e5045, "Invalid PDEV End ID (656e5045)"},
  };
  for (const Case& c : cases) {
    DWORD good = pdev->*c.field;
    pdev->*c.field = c.bad;
    lines_.clear();
    SetLastError(0);
    EXPECT_EQ(ValidatePDEVFromSurfObj(&so), nullptr) << c.trace;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << c.trace;
    EXPECT_NE(lines_.find(c.trace), std::string::npos) << lines_;
    // The field is restored so that the next row fails on its own field alone, and so that the
    // record is intact for the checks after the loop.
    pdev->*c.field = good;
  }

  plat::EngSetAbort(so.hdev, true);
  lines_.clear();
  EXPECT_EQ(ValidatePDEVFromSurfObj(&so), nullptr);
  EXPECT_NE(lines_.find("EngCheckAbort returns TRUE"), std::string::npos);
  // Clearing the flag makes the same surface valid again, so an abort leaves no lasting mark on
  // the record.
  plat::EngSetAbort(so.hdev, false);
  EXPECT_EQ(ValidatePDEVFromSurfObj(&so), pdev);
}

TEST_F(Validation, FaxJobCancelStopsThePipeline) {
  PDEV* pdev = ctx_.pdev.get();
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(pdev);
  pdev->DriverFeature |= DF_FAX;
  // The value is written after the record was enabled, so the check has to pick it up from the
  // printer later than that.
  drvfix::SetDword(printer_, u"FaxCancel", 1);
  EXPECT_EQ(ValidatePDEVFromSurfObj(&so), pdev) << "before the job starts nothing is cancelled";
  pdev->flag |= PDEV_JOBSTARTED;
  EXPECT_EQ(ValidatePDEVFromSurfObj(&so), nullptr);
  // The check does more than refuse the surface: it also raises the stop flag in the job data.
  EXPECT_EQ(pdev->m_JobData.ExitAllThread, 1u);
}

TEST(EngineRecords, CapabilitiesAndInformationStayInTheCallersSize) {
  HANDLE printer = drvfix::InstallPrinter(u"Caps");
  DriverDevmode dm = drvfix::DefaultRecord(u"Caps");
  std::u16string device = u"Caps";
  BYTE caps[400], info[400];
  std::memset(caps, 0xCC, sizeof caps);
  std::memset(info, 0xCC, sizeof info);
  // Counting from this baseline keeps palettes that belong to other code out of the result.
  size_t live = plat::EngLivePalettes();
  DHPDEV h = DrvEnablePDEV(&dm.dm, nullptr, 0, nullptr, 100, reinterpret_cast<ULONG*>(caps), 40,
                           reinterpret_cast<DEVINFO*>(info), nullptr, device.data(), printer);
  ASSERT_NE(h, nullptr);
  // Both buffers are larger than the sizes passed in, 100 and 40, so these are the first bytes the
  // driver must not touch.
  EXPECT_EQ(caps[100], 0xCC);
  EXPECT_EQ(info[40], 0xCC);
  ULONG version;
  std::memcpy(&version, caps, 4);
  EXPECT_EQ(version, 0x500u);

  PDEV* pdev = reinterpret_cast<PDEV*>(h);
  ULONG mode = 0;
  std::vector<ULONG> colors;
  ASSERT_TRUE(plat::EngQueryPalette(pdev->hpalDefault, &mode, &colors));
  EXPECT_EQ(mode, PAL_INDEXED);
  EXPECT_EQ(colors, (std::vector<ULONG>{0x000000, 0xFFFFFF}));
  // A second description replaces the palette rather than leaking it.
  DEVINFO di{};
  ASSERT_TRUE(Enable_FillDevInfo(pdev, sizeof di, &di));
  EXPECT_EQ(plat::EngLivePalettes(), live + 1);
  // Changing the pixel type and describing the device again must switch both the palette mode and
  // the dither format.
  pdev->epType = DEV_24BPP_RGB;
  ASSERT_TRUE(Enable_FillDevInfo(pdev, sizeof di, &di));
  ASSERT_TRUE(plat::EngQueryPalette(di.hpalDefault, &mode, nullptr));
  EXPECT_EQ(mode, PAL_BGR);
  EXPECT_EQ(di.iDitherFormat, BMF_24BPP);
  // The handle and pdev are the same object, so neither may be used after this call.
  DrvDisablePDEV(h);
  EXPECT_EQ(plat::EngLivePalettes(), live);
  ClosePrinter(printer);
}

// A 4-up job reset in the middle of a sheet goes on with that sheet.
TEST(DrvResetPDEV, CarriesTheRunningJob) {
  HANDLE printer = drvfix::InstallPrinter(u"Reset");
  DriverDevmode dm = drvfix::DefaultRecord(u"Reset");
  dm.pdm.NUP = 4;
  drvfix::Context old = drvfix::Enable(printer, &dm, u"Reset");
  ASSERT_TRUE(old.pdev);
  DriverDevmode changed = drvfix::DefaultRecord(u"Reset");
  changed.dm.dmOrientation = DMORIENT_LANDSCAPE;
  changed.pdm.Orientation = DMORIENT_LANDSCAPE;
  drvfix::Context fresh = drvfix::Enable(printer, &changed, u"Reset");
  ASSERT_TRUE(fresh.pdev);
  // The new record starts at one page per sheet, so the 4 seen later can only have come from the
  // old one.
  ASSERT_EQ(fresh.pdev->NUP, 1u);

  // Before the document starts there is nothing to carry.
  EXPECT_FALSE(DrvResetPDEV(reinterpret_cast<DHPDEV>(old.pdev.get()), reinterpret_cast<DHPDEV>(fresh.pdev.get())));
  EXPECT_EQ(fresh.pdev->NUP, 1u);
  EXPECT_EQ(fresh.pdev->flag & PDEV_JOBSTARTED, 0u);

  // Three pages of the first sheet are out.
  PDEV* o = old.pdev.get();
  o->flag |= PDEV_JOBSTARTED | PDEV_JOBHEADER;
  o->JobId = 17;
  // Three of the four cells are taken, so the sheet is still incomplete. The counters set here
  // differ from one another where possible (JobId 17, PageCount 2, m_CurPage 3), so a mixed-up
  // copy would show.
  o->epPageCount = 3;
  o->NUPIndex = 0;
  BYTE* sheet = static_cast<BYTE*>(std::malloc(64));  // the new record frees it with its sheets
  o->NUPTable[0] = NUPCELL{sheet, 8, 8, 3};
  o->NUPWidth = 2368;
  o->NUPHeight = 3392;
  o->m_JobData.PageCount = 2;
  o->m_JobData.m_CurPage = 3;
  static BYTE cmd[16];
  o->outCmdBuf = cmd;
  // A non-zero slot flag in the old record proves that the slots are not copied along with the
  // job.
  o->lpJob[0].flag = 0x83;
  ASSERT_TRUE(DrvResetPDEV(reinterpret_cast<DHPDEV>(o), reinterpret_cast<DHPDEV>(fresh.pdev.get())));

  PDEV* n = fresh.pdev.get();
  EXPECT_EQ(n->NUP, 4u);
  EXPECT_EQ(n->NUPTable[0].buffer, sheet);
  EXPECT_EQ(n->NUPTable[0].filled, 3);
  EXPECT_EQ(n->NUPWidth, 2368u);
  EXPECT_EQ(n->NUPHeight, 3392u);
  EXPECT_EQ(n->NUPIndex, 0);
  EXPECT_EQ(n->epPageCount, 3u);
  EXPECT_EQ(n->JobId, 17u);
  EXPECT_EQ(n->CurrentID, o->CurrentID);
  EXPECT_EQ(n->flag & (PDEV_JOBSTARTED | PDEV_JOBHEADER), PDEV_JOBSTARTED | PDEV_JOBHEADER);
  EXPECT_EQ(n->m_JobData.PageCount, 2u);
  EXPECT_EQ(n->m_JobData.m_CurPage, 3u);
  EXPECT_EQ(n->m_JobData.ExitAllThread, 0u);
  EXPECT_EQ(n->lpJob[0].flag, 0u) << "the new record's slots start empty";
  // The pages-per-sheet layout follows the running job, but the orientation comes from the new
  // record.
  EXPECT_EQ(n->orientation, DMORIENT_LANDSCAPE) << "the new settings stay";
  // The job's buffers now belong to the new record only.
  EXPECT_EQ(n->outCmdBuf, cmd);
  // The old pointers must be cleared, since both records are released below and the sheet may be
  // freed only once.
  EXPECT_EQ(o->outCmdBuf, nullptr);
  EXPECT_EQ(o->NUPTable[0].buffer, nullptr);
  // The old record is told to stop while the same flag in the new one stays 0.
  EXPECT_EQ(o->m_JobData.ExitAllThread, 1u);

  old.pdev.reset();
  fresh.pdev.reset();
  ClosePrinter(printer);
}

}  // namespace
