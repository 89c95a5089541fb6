// The non-interactive entry points of the interface library: document
// properties without a sheet, the job query, upgrades, printer events, the
// driver's paper forms and the capability refresh of a document sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/ui.h>
#include <settings/devmode.h>
#include <sheets/uidata.h>
#include <support/misc.h>
#include <win/winspool_forms.h>

#include "printer_fixture.h"

namespace {

class Entry : public ::testing::Test {
 protected:
  void SetUp() override { h_ = testprinter::Install(name_); }
  void TearDown() override {
    if (h_) ClosePrinter(h_);
    UI_SetTickSource(nullptr);
  }
  std::u16string name_ = u"QL";
  HANDLE h_ = nullptr;
};

TEST_F(Entry, DocumentPropertiesModeZeroAnswersTheSizeAndTouchesNothing) {
  std::vector<BYTE> out(DRIVER_DEVMODE_SIZE, 0xAB), in(DRIVER_DEVMODE_SIZE, 0xCD);
  auto* pout = reinterpret_cast<DEVMODEW*>(out.data());
  auto* pin = reinterpret_cast<DEVMODEW*>(in.data());
  EXPECT_EQ(DrvDocumentProperties(nullptr, h_, name_.data(), pout, pin, 0), 1301);
  EXPECT_EQ(out, std::vector<BYTE>(DRIVER_DEVMODE_SIZE, 0xAB));
  EXPECT_EQ(in, std::vector<BYTE>(DRIVER_DEVMODE_SIZE, 0xCD));
  EXPECT_EQ(DrvDocumentProperties(nullptr, h_, name_.data(), nullptr, pin, DM_COPY), 1301);
  EXPECT_EQ(in, std::vector<BYTE>(DRIVER_DEVMODE_SIZE, 0xCD));
}

TEST_F(Entry, DocumentPropertiesCopyWritesTheMergedRecord) {
  alignas(8) DriverDevmode in, out;
  SetDefaultDevMode(&in, name_.c_str(), TRUE);
  in.dm.dmCopies = 7;
  in.pdm.NUP = 4;
  std::memset(&out, 0, sizeof out);
  EXPECT_EQ(DrvDocumentProperties(nullptr, h_, name_.data(), &out.dm, &in.dm, DM_COPY), 1);
  EXPECT_EQ(out.dm.dmSize, 220);
  EXPECT_EQ(out.dm.dmDriverExtra, 1081);
  EXPECT_EQ(out.dm.dmCopies, 7);
  EXPECT_EQ(out.pdm.NUP, 4u);
  EXPECT_EQ(out.pdm.dwPrivDATA, PRIVATE_SIGNATURE);
  // The model's default set: wait time-out 300 s.
  EXPECT_EQ(out.pdm.PJLTimeOut, 300);

  // Without update or copy the call succeeds and writes nothing.
  std::memset(&out, 0, sizeof out);
  EXPECT_EQ(DrvDocumentProperties(nullptr, h_, name_.data(), &out.dm, &in.dm, DM_MODIFY), 1);
  EXPECT_EQ(out.dm.dmSize, 0);
}

TEST_F(Entry, DocumentPropertiesWithPromptRunsTheSheetAndCancelLeavesTheOutput) {
  setenv("QUORLEN_UI", "headless", 1);
  plat::ui::ForgetScript();
  plat::ui::Script({plat::ui::Cancel()});
  std::vector<BYTE> out(DRIVER_DEVMODE_SIZE, 0xAB);
  EXPECT_EQ(DrvDocumentProperties(nullptr, h_, name_.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                                  DM_COPY | DM_PROMPT),
            2);
  EXPECT_EQ(out, std::vector<BYTE>(DRIVER_DEVMODE_SIZE, 0xAB));
}

TEST(EntryNoPrinter, DocumentPropertiesOfAPrinterThatCannotBeReadFail) {
  alignas(8) DriverDevmode out;
  std::u16string name = u"nobody";
  EXPECT_EQ(DrvDocumentProperties(nullptr, nullptr, name.data(), &out.dm, nullptr, DM_COPY), -1);
}

TEST_F(Entry, JobQueryAlwaysAcceptsTheJob) {
  alignas(8) DriverDevmode dm;
  SetDefaultDevMode(&dm, name_.c_str(), TRUE);
  DEVQUERYPRINT_INFO q{sizeof q, 1, h_, &dm.dm, nullptr, 0, 0};
  EXPECT_TRUE(DevQueryPrintEx(&q));
  dm.dm.dmSize = 0;
  dm.dm.dmSpecVersion = 0;  // cannot be converted: still accepted
  EXPECT_TRUE(DevQueryPrintEx(&q));
  q.pDevMode = nullptr;
  EXPECT_TRUE(DevQueryPrintEx(&q));
}

TEST_F(Entry, UpgradeNeedsLevelOneAndAPrinterThatOpens) {
  std::u16string other = u"nobody";
  DRIVER_UPGRADE_INFO_1W ok{name_.data(), nullptr}, missing{other.data(), nullptr};
  EXPECT_TRUE(DrvUpgradePrinter(1, reinterpret_cast<BYTE*>(&ok)));
  const struct {
    DWORD level;
    DRIVER_UPGRADE_INFO_1W* info;
  } kRefused[] = {{2, &ok}, {1, nullptr}, {1, &missing}};
  for (const auto& c : kRefused) {
    SetLastError(0);
    EXPECT_FALSE(DrvUpgradePrinter(c.level, reinterpret_cast<BYTE*>(c.info)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST_F(Entry, ConfigurationEventsRefreshThePrinterData) {
  for (int event : {PRINTER_EVENT_CONFIGURATION_CHANGE, PRINTER_EVENT_ADD_CONNECTION,
                    PRINTER_EVENT_ATTRIBUTES_CHANGED}) {
    ASSERT_EQ(DeletePrinterDataW(h_, u"PrintSpeed"), ERROR_SUCCESS);
    EXPECT_TRUE(DrvPrinterEvent(name_.data(), event, 0, 0));
    EXPECT_EQ(MISC_GetPrinterDataDWORD(h_, u"PrintSpeed", 0), 30u) << event;
  }
  // Other events change nothing and succeed.
  ASSERT_EQ(DeletePrinterDataW(h_, u"PrintSpeed"), ERROR_SUCCESS);
  for (int event : {PRINTER_EVENT_INITIALIZE, PRINTER_EVENT_CACHE_REFRESH, PRINTER_EVENT_DELETE, 99}) {
    EXPECT_TRUE(DrvPrinterEvent(name_.data(), event, 0, 0));
  }
  EXPECT_EQ(MISC_GetPrinterDataDWORD(h_, u"PrintSpeed", 0), 0u);
}

// ---- the driver's forms ----------------------------------------------------------
void AddMarkedForm(HANDLE h, std::u16string name, LONG code) {
  FORM_INFO_1W f{FORM_USER, name.data(), {100000, 200000}, {DRIVER_FORM_MARK, code, 100000, 200000}};
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&f)));
}

DRIVER_FORM Form(const char16_t* name, LONG cx, LONG cy) {
  DRIVER_FORM f{};
  for (int i = 0; name[i] && i < 31; ++i) f.Name[i] = name[i];
  f.cx = cx;
  f.cy = cy;
  return f;
}

TEST_F(Entry, TwoCustomFormsAfterADriverFormGet271And272) {
  AddMarkedForm(h_, u"Mine 270", 270);
  DRIVER_FORM a = Form(u"Label", 60000, 90000), b = Form(u"Ticket", 80000, 150000);
  SHORT code = 0;
  ASSERT_TRUE(AddDriverForm(h_, &a, &code));
  EXPECT_EQ(code, 271);
  EXPECT_EQ(a.Code, 271);
  ASSERT_TRUE(AddDriverForm(h_, &b, &code));
  EXPECT_EQ(code, 272);

  // Listed as driver forms, and offered as papers after the model's.
  DWORD bytes = 0, count = 0;
  ASSERT_TRUE(EnumDriverForms(h_, nullptr, 0, &bytes, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(bytes, 3 * sizeof(DRIVER_FORM));
  std::vector<DRIVER_FORM> forms(3);
  ASSERT_TRUE(EnumDriverForms(h_, reinterpret_cast<BYTE*>(forms.data()), 3 * sizeof(DRIVER_FORM), &bytes, &count));
  EXPECT_EQ(plat::ToUtf8(forms[1].Name), "Label");
  EXPECT_EQ(forms[2].Code, 272);
  EXPECT_EQ(forms[2].cx, 80000);

  DWORD n = DrvDeviceCapabilities(h_, name_.data(), DC_PAPERS, nullptr, nullptr);
  std::vector<WORD> papers(n);
  DrvDeviceCapabilities(h_, name_.data(), DC_PAPERS, papers.data(), nullptr);
  ASSERT_GE(n, 3u);
  EXPECT_EQ(std::vector<WORD>(papers.end() - 3, papers.end()), (std::vector<WORD>{270, 271, 272}));

  // A freed code is taken again first.
  ASSERT_TRUE(DeleteDriverForm(h_, u"Label"));
  DRIVER_FORM c = Form(u"Card", 50000, 50000);
  ASSERT_TRUE(AddDriverForm(h_, &c, &code));
  EXPECT_EQ(code, 271);
}

TEST_F(Entry, DriverFormsAreCopiedOnlyWhileARecordFits) {
  AddMarkedForm(h_, u"One", 270);
  AddMarkedForm(h_, u"Two", 271);
  std::vector<BYTE> buf(2 * sizeof(DRIVER_FORM), 0xEE);
  DWORD bytes = 0, count = 0;
  ASSERT_TRUE(EnumDriverForms(h_, buf.data(), 2 * sizeof(DRIVER_FORM) - 1, &bytes, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(bytes, sizeof(DRIVER_FORM));
  EXPECT_EQ(buf[sizeof(DRIVER_FORM)], 0xEE);  // nothing past the record that fitted
}

TEST_F(Entry, SetDriverFormReplacesSizeAndKeepsTheCode) {
  DRIVER_FORM a = Form(u"Label", 60000, 90000);
  SHORT code = 0;
  ASSERT_TRUE(AddDriverForm(h_, &a, &code));
  a.cx = 70000;
  ASSERT_TRUE(SetDriverForm(h_, &a));
  DRIVER_FORM out{};
  DWORD bytes = 0, count = 0;
  ASSERT_TRUE(EnumDriverForms(h_, reinterpret_cast<BYTE*>(&out), sizeof out, &bytes, &count));
  EXPECT_EQ(out.cx, 70000);
  EXPECT_EQ(out.Code, code);
  DRIVER_FORM unknown = Form(u"Nothing", 1, 1);
  EXPECT_FALSE(SetDriverForm(h_, &unknown));
}

// ---- capability refresh ------------------------------------------------------------
DWORD g_now = 0;
DWORD Now() { return g_now; }

TEST_F(Entry, CapabilityRefreshEveryFiveSecondsAndAfterAWrappedTick) {
  // The stored answers are current, so each query that runs succeeds
  // without asking the printer.
  BYTE stamp[8];
  ULONGLONG now = static_cast<ULONGLONG>(time(nullptr));
  for (int i = 0; i < 8; ++i) stamp[i] = static_cast<BYTE>(now >> (8 * i));
  ASSERT_EQ(SetPrinterDataW(h_, u"LastTime", REG_QWORD, stamp, 8), ERROR_SUCCESS);
  testprinter::SetDword(h_, u"QueryCapDone", 1);
  UI_SetTickSource(&Now);

  const struct {
    DWORD last, now;
    bool queried;
  } kCases[] = {
      {0, 10000, true},           // never
      {10000, 12000, false},      // 2 s later
      {10000, 15000, false},      // exactly 5 s later
      {10000, 15001, true},       // just after
      {0xFFFFF000u, 100, true},   // the tick count wrapped
      {100, 100, true},           // the same tick: not after the last
  };
  for (const auto& c : kCases) {
    testprinter::SetDword(h_, u"LastTickTime", c.last);
    g_now = c.now;
    EXPECT_EQ(UI_RefreshCapability(h_, name_.c_str()), c.queried ? 1 : 0) << c.last << " -> " << c.now;
    EXPECT_EQ(MISC_GetPrinterDataDWORD(h_, u"LastTickTime", 0), c.queried ? c.now : c.last);
  }
  EXPECT_EQ(testprinter::Text(h_, u"PDM Version"), "43521");
  // The query's own time stamp stays what it was.
  DWORD type = 0, needed = 0;
  BYTE after[8] = {};
  ASSERT_EQ(GetPrinterDataW(h_, u"LastTime", &type, after, 8, &needed), ERROR_SUCCESS);
  EXPECT_EQ(needed, 8u);
  EXPECT_EQ(std::memcmp(after, stamp, 8), 0);
}

TEST_F(Entry, AFailedQueryKeepsTheOldTick) {
  UI_SetTickSource(&Now);
  g_now = 50000;
  testprinter::SetDword(h_, u"LastTickTime", 1000);
  // The virtual printer's file port answers no capability query.
  EXPECT_EQ(UI_RefreshCapability(h_, name_.c_str()), 0);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(h_, u"LastTickTime", 0), 1000u);
}

// ---- process state and bitmap cache -------------------------------------------------
int g_loads = 0, g_frees = 0;
HANDLE LoadBitmap(HANDLE, int resource) {
  ++g_loads;
  return resource == 1100 ? nullptr : reinterpret_cast<HANDLE>(static_cast<intptr_t>(resource));
}
void FreeBitmap(HANDLE) { ++g_frees; }

TEST(ProcessState, TheModuleIsKnownAndBitmapsAreLoadedOnceUntilUnload) {
  EXPECT_NE(UI_ProcessState().module, nullptr);
  EXPECT_GT(UI_ProcessState().osVersionCode, 16u);
  txUnloadDll();  // an earlier sheet of the process may have drawn pictures
  UI_InitBitmapCache();
  EXPECT_EQ(UI_GetBitmap(1000, LoadBitmap, FreeBitmap), reinterpret_cast<HANDLE>(1000));
  EXPECT_EQ(UI_GetBitmap(1000, LoadBitmap, FreeBitmap), reinterpret_cast<HANDLE>(1000));
  EXPECT_EQ(UI_GetBitmap(1205, LoadBitmap, FreeBitmap), reinterpret_cast<HANDLE>(1205));
  EXPECT_EQ(g_loads, 2);
  EXPECT_EQ(UI_GetBitmap(999, LoadBitmap, FreeBitmap), nullptr);
  EXPECT_EQ(UI_GetBitmap(1206, LoadBitmap, FreeBitmap), nullptr);
  EXPECT_EQ(UI_GetBitmap(1100, LoadBitmap, FreeBitmap), nullptr);  // failed: tried again next time
  EXPECT_EQ(UI_GetBitmap(1100, LoadBitmap, FreeBitmap), nullptr);
  EXPECT_EQ(g_loads, 4);
  EXPECT_EQ(UI_CachedBitmapCount(), 2);
  txUnloadDll();
  EXPECT_EQ(g_frees, 2);
  EXPECT_EQ(UI_CachedBitmapCount(), 0);
}

}  // namespace

namespace {

TEST_F(Entry, DocumentSheetWithoutTheHostAnswersAsSimpleDocumentProperties) {
  alignas(8) DriverDevmode in, out;
  SetDefaultDevMode(&in, name_.c_str(), TRUE);
  in.dm.dmCopies = 3;
  std::memset(&out, 0, sizeof out);
  DOCUMENTPROPERTYHEADER header{sizeof header, 0, h_, name_.data(), &in.dm, &out.dm, 0, DM_COPY};
  EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LONG_PTR>(&header)), 1);
  EXPECT_EQ(header.cbOut, 1301u);
  EXPECT_EQ(out.dm.dmCopies, 3);
  // The refresh ran: the record version is marked.
  EXPECT_EQ(testprinter::Text(h_, u"PDM Version"), "43521");

  header.fMode = 0;
  std::memset(&out, 0, sizeof out);
  EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LONG_PTR>(&header)), 1301);
  EXPECT_EQ(out.dm.dmSize, 0);
  EXPECT_EQ(DrvDocumentPropertySheets(nullptr, 0), -1);
}

}  // namespace
