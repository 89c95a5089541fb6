// The sheet record and the conflict model: what filling a record takes
// from the printer and its feature bits, the initial conflict word, the
// paper and media bits, the controls each bit disables, and saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <settings/devmode.h>
#include <sheets/uidata.h>
#include <support/misc.h>

#include "printer_fixture.h"

namespace {

// Every control of the table on one page, with its state.
struct FakePage {
  // The controls this page claims to have; Has answers from this set.
  std::set<int> controls;
  // The last state given to each control. A control that was never set has no entry, which differs
  // from one that was disabled.
  std::map<int, BOOL> enabled;
  // Controls in the order they were set, so a test can check the order as well as the result.
  std::vector<int> calls;
};

// Has and Enable are the callbacks handed to Util_CheckConflictSettingNew together with a FakePage
// pointer, which comes back as c. No window is needed to run the conflict table.
BOOL Has(void* c, int control) { return static_cast<FakePage*>(c)->controls.count(control) ? TRUE : FALSE; }
void Enable(void* c, int control, BOOL on) {
  auto* p = static_cast<FakePage*>(c);
  p->enabled[control] = on;
  p->calls.push_back(control);
}

// A set, because the table may name a control in more than one row.
std::set<int> AllControls() {
  std::set<int> all;
  for (int i = 0; i < CONFLICT_ROW_COUNT; ++i) all.insert(g_ConflictTable[i].control);
  return all;
}

// Runs the table on a page that has every control and lists those left disabled, in table order.
// The lookup with at() throws if a control received no state, so a row that is passed over cannot
// count as enabled.
std::vector<int> Disabled(ULONGLONG flag) {
  FakePage page{AllControls(), {}, {}};
  Util_CheckConflictSettingNew({&page, Has, Enable}, flag);
  std::vector<int> out;
  for (int i = 0; i < CONFLICT_ROW_COUNT; ++i) {
    int control = g_ConflictTable[i].control;
    if (!page.enabled.at(control)) out.push_back(control);
  }
  return out;
}

// Each bit alone and the controls it disables, in the table's order.
const struct {
  ULONGLONG bit;
  // Compared as a vector, so moving rows in the conflict table changes the expected order here
  // even when the same controls are disabled.
  std::vector<int> disabled;
} kBits[] = {
    {0x1, {785, 786}},
    {0x2, {781, 785, 786}},
    {0x4, {611, 613, 612, 527}},
    {0x8, {}},
    {0x10, {785, 786, 609, 608, 614, 820}},
    {0x20, {613, 612}},
    {0x40, {785, 786, 609, 608, 529}},
    {0x80, {602, 606, 604}},
    {0x100, {509, 751}},
    {0x200, {783, 784, 782, 785, 786, 788, 791, 789, 790, 792, 787}},
    {0x400, {602, 606, 604, 508, 611, 613, 612, 610, 609, 608, 841}},
    {0x800, {602, 606, 604, 508, 611, 613, 612, 610, 609, 608, 841}},
    {0x1000, {785, 786, 751, 813}},
    {0x2000, {781, 841}},
    {0x4000, {841}},
    {0x8000, {602, 606, 604, 827, 828}},
    {0x10000, {529}},
    {0x20000, {781}},
    {0x40000, {781, 783, 784, 785}},
    {0x80000, {821, 822}},
    {0x100000, {526}},
    {0x200000, {523}},
    {0x400000, {788, 791, 789, 790, 792, 787}},
    {0x800000, {843, 844, 842}},
    {0x1000000, {758, 752, 753, 754, 756, 755, 757}},
    {0x2000000, {758, 755, 757}},
    {0x4000000, {810, 814, 811, 815}},
    {0x8000000, {670, 671, 669, 663, 660}},
    {0x10000000, {652, 654, 653, 651}},
    {0x20000000, {654, 653}},
    {0x40000000, {671, 669}},
    {0x80000000, {783, 784, 785}},
    {0x100000000, {652}},
    {0x200000000, {670, 663}},
};

// With no bit set nothing may be disabled. Each bit is then tried alone, so a failure points to
// one column of the table and not to a combination.
TEST(ConflictTable, EachBitDisablesItsControls) {
  EXPECT_TRUE(Disabled(0).empty());
  for (const auto& c : kBits) EXPECT_EQ(Disabled(c.bit), c.disabled) << std::hex << c.bit;
}

// The page has three of the table's controls, and only these get a call. 509 and 781 are switched
// on explicitly while 783 is switched off: the function sets both states, which lets a control
// recover once its conflict ends.
TEST(ConflictTable, ControlsThePageLacksAreSkipped) {
  FakePage page{{781, 783, 509}, {}, {}};
  Util_CheckConflictSettingNew({&page, Has, Enable}, CF_DUPLEX_OFF);
  EXPECT_EQ(page.calls, (std::vector<int>{509, 781, 783}));
  EXPECT_TRUE(page.enabled[781]);
  EXPECT_FALSE(page.enabled[783]);
  EXPECT_TRUE(page.enabled[509]);
}

// ---- the initial word -----------------------------------------------------------------
TEST(ConflictWord, InitialBitsFollowTheSettings) {
  // Every row below starts from a copy of this record, so the expected words are differences from
  // the default word.
  alignas(8) DriverDevmode base;
  SetDefaultDevMode(&base, u"QL", TRUE);
  // The defaults: duplex off, fit by ratio, storage, job build, authentication
  // and twin colour off, storage mode, text watermark.
  const ULONGLONG defaults = CF_DUPLEX_OFF | CF_DUPLEX_FLIP | CF_SCALE_RATIO | CF_STORAGE_OFF | CF_STORAGE_MODE |
                             CF_JOB_BUILD_OFF | CF_AUTHENTICATION_OFF | CF_TWIN_COLOR_OFF | CF_TEXT_WATERMARK;
  EXPECT_EQ(PSUI_InitConflictFlag(base), defaults);

  const struct {
    const char* what;
    void (*set)(DriverDevmode&);
    // The expected word is (defaults | added) & ~removed. A setting with an on and an off bit
    // needs both columns, because one bit replaces the other.
    ULONGLONG added, removed;
  } kCases[] = {
      {"reverse", [](DriverDevmode& d) { d.pdm.ReverseOrder = 1; }, CF_REVERSE_ORDER, 0},
      {"duplex flip", [](DriverDevmode& d) { d.pdm.DuplexEnable = 1; }, CF_DUPLEX_ON, CF_DUPLEX_OFF},
      {"booklet",
       [](DriverDevmode& d) {
         d.pdm.DuplexEnable = 1;
         // The flip bit depends on this value alone, the booklet bit on DuplexEnable too. With
         // duplex off, 173 therefore removes CF_DUPLEX_FLIP but adds no CF_BOOKLET, as a later row
         // checks.
         d.pdm.Duplex = 173;
       },
       CF_DUPLEX_ON | CF_BOOKLET, CF_DUPLEX_OFF | CF_DUPLEX_FLIP},
      {"booklet no reduction",
       [](DriverDevmode& d) {
         d.pdm.DuplexEnable = 1;
         d.pdm.Duplex = 174;
       },
       CF_DUPLEX_ON | CF_BOOKLET_NO_REDUCTION, CF_DUPLEX_OFF | CF_DUPLEX_FLIP},
      {"booklet while duplex off", [](DriverDevmode& d) { d.pdm.Duplex = 173; }, 0, CF_DUPLEX_FLIP},
      {"manual", [](DriverDevmode& d) { d.pdm.Duplex = 170; }, 0, CF_DUPLEX_FLIP},
      {"2-up", [](DriverDevmode& d) { d.pdm.NUP = 2; }, CF_NUP, 0},
      {"collate", [](DriverDevmode& d) { d.dm.dmCollate = 1; }, CF_COLLATE, 0},
      {"fixed paper", [](DriverDevmode& d) { d.pdm.FixedPaperSize = 1; }, CF_FIXED_PAPER_SIZE, 0},
      {"fit to paper", [](DriverDevmode& d) { d.pdm.ScaleOption = 1; }, CF_FIT_TO_PAPER, CF_SCALE_RATIO},
      {"storage", [](DriverDevmode& d) { d.pdm.SecuryEnable = 1; }, CF_STORAGE_ON, CF_STORAGE_OFF},
      {"security", [](DriverDevmode& d) { d.pdm.SecuryMode = 2; }, 0, CF_STORAGE_MODE},
      {"job build", [](DriverDevmode& d) { d.pdm.JobBuildEnable = 1; }, CF_JOB_BUILD_ON, CF_JOB_BUILD_OFF},
      {"authentication", [](DriverDevmode& d) { d.pdm.AccountingEnable = 1; }, CF_AUTHENTICATION_ON,
       CF_AUTHENTICATION_OFF},
      {"centre", [](DriverDevmode& d) { d.pdm.CenterImage = 1; }, CF_CENTER_IMAGE, 0},
      {"twin colour", [](DriverDevmode& d) { d.pdm.TwinColorEnable = 1; }, CF_TWIN_COLOR_ON, CF_TWIN_COLOR_OFF},
      {"quality", [](DriverDevmode& d) { d.pdm.QualityMode = 1; }, CF_QUALITY_MODE, 0},
      {"text as black", [](DriverDevmode& d) { d.pdm.TextAsBlack = 1; }, CF_TEXT_AS_BLACK, 0},
      {"toner saving", [](DriverDevmode& d) { d.pdm.TonerSaving = 1; }, CF_TONER_SAVING, 0},
      {"image watermark", [](DriverDevmode& d) { d.pdm.WMBGEnable = 1; }, CF_IMAGE_WATERMARK, CF_TEXT_WATERMARK},
  };
  for (const auto& c : kCases) {
    // A fresh copy for each row keeps one row's change out of the next.
    DriverDevmode d = base;
    c.set(d);
    EXPECT_EQ(PSUI_InitConflictFlag(d), (defaults | c.added) & ~c.removed) << c.what;
  }
}

// ---- paper and media bits -----------------------------------------------------------------
// A record with the paper and media lists of the texts and the settings.
std::unique_ptr<UIDATA> Record(const char16_t* papers, const char16_t* media, SHORT paper, SHORT scaleOption = 2,
                               SHORT scaleToPage = 0, DWORD mediaType = 257) {
  auto r = std::make_unique<UIDATA>();
  // Zeroing clears what is not set below, including ConflictFlag, so a caller that does not preset
  // the word starts with no conflicts.
  std::memset(r.get(), 0, sizeof(UIDATA));
  MISC_FillPaperFromINF(papers, r->PaperList, g_PaperList);
  FillMediatypeFromINF(media, r->MediaList);
  // The defaults fill the whole settings record, so they must come before the fields set from the
  // arguments.
  SetDefaultDevMode(&r->WorkDevmode, u"QL", TRUE);
  // This is the Windows paper code, not the number used in the list text: A4 is 9 here and 2
  // there.
  r->WorkDevmode.dm.dmPaperSize = paper;
  r->WorkDevmode.dm.dmMediaType = mediaType;
  // The default argument 2 scales by ratio and leaves ScaleToPage without effect in these tests; 1
  // fits the page to the paper in ScaleToPage.
  r->WorkDevmode.pdm.ScaleOption = scaleOption;
  r->WorkDevmode.pdm.ScaleToPage = scaleToPage;
  return r;
}

// Two questions are answered for each case: can the paper be printed on both sides, and if not,
// can the paper of twice its size. A5 is listed one-sided but A4 two-sided, which gives
// CF_DOUBLE_SIZE_TWO_SIDED; B5 has neither, which gives CF_PAPER_ONE_SIDED.
TEST(PaperConflict, PaperAndMediaBits) {
  // A4 (2) and A3 (1) by the duplex unit, A5 (3) one-sided, Letter (15) by
  // hand, Statement (142) one-sided; plain paper (8) two-sided, thick (17)
  // one-sided.
  const char16_t* papers = u"258|257|3|527|142|";
  // In both lists 256 is added to the type for two-sided use and 512 for turning by hand: 258 =
  // 256 + 2, 527 = 512 + 15, 264 = 256 + 8.
  const char16_t* media = u"264|17|";
  const struct {
    const char* what;
    // Both paper and scaleToPage are Windows paper codes, so 11 is A5 in either column.
    SHORT paper, scaleOption, scaleToPage;
    DWORD mediaType;
    ULONGLONG bits;
  } kCases[] = {
      {"A4 two-sided", 9, 2, 0, 257, 0},
      {"Letter by hand", 1, 2, 0, 257, 0},
      {"A5 one-sided, its double A4 two-sided", 11, 2, 0, 257, CF_DOUBLE_SIZE_TWO_SIDED},
      {"Statement one-sided, its double Letter by hand", 6, 2, 0, 257, CF_DOUBLE_SIZE_TWO_SIDED},
      {"B5 not listed, its double B4 neither", 13, 2, 0, 257, CF_PAPER_ONE_SIDED},
      // The target decides one-sidedness; the double-size paper is still A4's (A3).
      {"fit to A5 from A4", 9, 1, 11, 257, CF_DOUBLE_SIZE_TWO_SIDED},
      {"fit to A5 from Letter", 1, 1, 11, 257, CF_PAPER_ONE_SIDED},
      {"fit to an unlisted paper: entry 1 (A3) decides", 11, 1, 13, 257, 0},
      {"thick one-sided medium", 9, 2, 0, 258, CF_MEDIA_ONE_SIDED},
      {"medium not listed", 9, 2, 0, 263, CF_MEDIA_ONE_SIDED},
  };
  for (const auto& c : kCases) {
    auto r = Record(papers, media, c.paper, c.scaleOption, c.scaleToPage, c.mediaType);
    // Bits of the other states stay; the paper and media bits are replaced.
    r->ConflictFlag = CF_COLLATE | CF_PAPER_ONE_SIDED | CF_DOUBLE_SIZE_TWO_SIDED | CF_MEDIA_ONE_SIDED;
    // All three paper and media bits are set beforehand, so a case expecting none of them proves
    // that old bits are cleared, and CF_COLLATE proves that others are kept.
    Paper_SetConflict(r.get());
    EXPECT_EQ(r->ConflictFlag, CF_COLLATE | c.bits) << c.what;
  }
}

// With A4 two-sided in the list, A5 loses 783, 784 and 785 but keeps 781, the duplex switch. With
// A5 alone, 781 is disabled as well. 786 is in neither result.
TEST(PaperConflict, OneSidedPaperWithATwoSidedDoubleKeepsBookletNoReduction) {
  auto r = Record(u"258|3|", u"264|", 11);
  Paper_SetConflict(r.get());
  std::vector<int> off = Disabled(r->ConflictFlag);
  EXPECT_EQ(off, (std::vector<int>{783, 784, 785}));
  auto alone = Record(u"3|", u"264|", 11);
  Paper_SetConflict(alone.get());
  EXPECT_EQ(Disabled(alone->ConflictFlag), (std::vector<int>{781, 783, 784, 785}));
}

// ---- filling and saving ---------------------------------------------------------------------
class Fill : public ::testing::Test {
 protected:
  // No model is named, so the tests below depend on what Install uses by default, the QL-2200dn;
  // its feature word and paper list appear in their expected values.
  void SetUp() override { h_ = testprinter::Install(u"QL"); }
  void TearDown() override {
    if (h_) ClosePrinter(h_);
  }
  HANDLE h_ = nullptr;
};

// The caller owns the returned record and releases it with UI_DestroyHeap, as each test here does
// at its end.
TEST_F(Fill, TheRecordCarriesThePrintersData) {
  UIDATA* r = PSUI_FillUiData(h_, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(UI_ValidUiData(r));
  EXPECT_EQ(r->FormatNumber, 500);
  // The pointer leads into the record itself, so a plain copy of a UIDATA would still point at the
  // original's settings.
  EXPECT_EQ(r->pDevmode, &r->WorkDevmode);
  EXPECT_EQ(plat::ToUtf8(r->szDevName), "QL");
  EXPECT_EQ(plat::ToUtf8(r->szDriverName), "Quorlen QL-2200dn");
  EXPECT_EQ(r->DriverFeature, 0x0903CC08u);
  EXPECT_EQ(r->PrintSpeed, 30u);
  EXPECT_EQ(r->LanguageIndex, 0);
  EXPECT_EQ(r->PrintArea[0], 762);
  EXPECT_EQ(r->PrintArea[3], 3556);
  EXPECT_EQ(r->Defaults.PJLTimeOut, 300);
  EXPECT_EQ(r->PaperList[0].PaperCode, 9);
  // The model lists 12 papers at indexes 0 to 11; a zero code ends the list.
  EXPECT_EQ(r->PaperList[12].PaperCode, 0);
  EXPECT_EQ(r->TrayList[0].Code, 7);
  // The ql2200dn's user sizes: the saved size in hundredths of a millimetre.
  EXPECT_EQ(r->PaperList[9].PaperCode, 256);
  // No custom size has been saved yet, so the entry holds 110 by 150 mm, the same size the extents
  // use without a printer.
  EXPECT_EQ(r->PaperList[9].PaperWidth, 11000);
  EXPECT_EQ(r->PaperList[9].PaperLength, 15000);
  EXPECT_EQ(r->ConflictFlag, PSUI_InitConflictFlag(r->WorkDevmode));
  // Bit 15 set: the paper size may change.
  EXPECT_EQ(r->WorkDevmode.pdm.FixedPaperSize, 0);
  // Bit 16 of 0x0903CC08 is set, which turns sorting on.
  EXPECT_EQ(r->WorkDevmode.pdm.SortingMode, 1);
  UI_DestroyHeap(r);
}

// The saved value is in tenths of a millimetre, so 4000 becomes 40000. That is more than a signed
// 16-bit field holds, so the list entry needs a wider type than dmPaperLength.
TEST_F(Fill, ASavedCustomLengthIsHeldInHundredthsOfAMillimetre) {
  testprinter::SetDword(h_, u"Custom height", 4000);
  UIDATA* r = PSUI_FillUiData(h_, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->PaperList[9].PaperLength, 40000);
  UI_DestroyHeap(r);
}

// Each row replaces the whole feature word, so the other bits are clear. The row with 0 gives the
// results for bits 15, 16, 18 and 19 when they are clear; the rows for 16, 18 and 19 give the
// opposite.
TEST_F(Fill, FeatureBitsForceSettingValues) {
  const struct {
    DWORD feature;
    void (*check)(const DriverDevmode&);
  } kCases[] = {
      {1u << 9, [](const DriverDevmode& d) { EXPECT_EQ(d.pdm.TwinColorEnable, 1); }},
      {0, [](const DriverDevmode& d) {
         EXPECT_EQ(d.pdm.FixedPaperSize, 1);  // bit 15 clear
         EXPECT_EQ(d.pdm.SortingMode, 0);
         EXPECT_EQ(d.dm.dmCollate, 0);
         EXPECT_EQ(d.pdm.dwPrivDATA, PRIVATE_SIGNATURE);
       }},
      {1u << 16, [](const DriverDevmode& d) { EXPECT_EQ(d.pdm.SortingMode, 1); }},
      {1u << 18, [](const DriverDevmode& d) { EXPECT_EQ(d.pdm.dwPrivDATA, UNKNOWN_SIGNATURE); }},
      {1u << 19, [](const DriverDevmode& d) { EXPECT_EQ(d.dm.dmCollate, 1); }},
      {1u << 30, [](const DriverDevmode& d) {
         // Bit 30 sets three fields at once, two private ones and the public paper size.
         EXPECT_EQ(d.pdm.Faxdpi, 600u);
         EXPECT_EQ(d.pdm.enableCoverPage, 2u);
         EXPECT_EQ(d.dm.dmPaperSize, 9);
       }},
  };
  for (const auto& c : kCases) {
    // The driver settings key is what the refresh copies from.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\Quorlen\\Printer\\Quorlen QL-2200dn", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // This must happen before the record is filled. A feature word written straight to the printer
    // data would be replaced by the one from this key.
    RegSetValueExW(key, u"DriverFeature", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.feature), 4);
    RegCloseKey(key);
    UIDATA* r = PSUI_FillUiData(h_, nullptr);
    ASSERT_NE(r, nullptr);
    // The checks run inside lambdas shared by no other row, but their messages lack the feature
    // word; the trace adds it in decimal, 512 for bit 9.
    SCOPED_TRACE(c.feature);
    c.check(r->WorkDevmode);
    UI_DestroyHeap(r);
  }
}

// The host callback is a plain function without a context of its own, so it leaves what it
// received in these globals.
LONG_PTR g_hostFunction = 0, g_hostValue = 0;
// Plays the property sheet host: keeps the function and value of the last call and reports
// success.
LONG_PTR Host(HANDLE, WORD function, LPARAM value, LPARAM) {
  g_hostFunction = function;
  g_hostValue = value;
  return 1;
}

TEST_F(Fill, SavingWritesTheRecordBackAndRemembersTheCustomSize) {
  alignas(8) DriverDevmode in, out;
  SetDefaultDevMode(&in, u"QL", TRUE);
  std::memset(&out, 0, sizeof out);
  // The record works on its own copy of the settings, so the edits below go to WorkDevmode and
  // reach out only through saving.
  UIDATA* r = PSUI_FillUiData(h_, &in.dm);
  ASSERT_NE(r, nullptr);
  r->SheetMode = SHEET_DOCUMENT_EDIT;
  r->pdmInput = &in.dm;
  r->pdmWriteBack = &out.dm;
  r->pfnComPropSheet = Host;
  r->Confirm = UI_OK;
  r->WorkDevmode.dm.dmPaperSize = 256;
  r->WorkDevmode.dm.dmPaperWidth = 1234;
  r->WorkDevmode.dm.dmPaperLength = 2345;
  // Deliberately different from the paper size 256 above, so the 256 found in the output shows
  // that saving updated it.
  r->WorkDevmode.pdm.LastPaperSize = 9;
  EXPECT_EQ(PSUI_SaveUISetting(r), 1);
  EXPECT_EQ(out.dm.dmPaperWidth, 1234);
  EXPECT_EQ(out.pdm.LastPaperSize, 256);
  // The custom size is stored in the tenths of a millimetre used by the settings record, with no
  // conversion; filling a record multiplies it by ten.
  EXPECT_EQ(MISC_GetPrinterDataDWORD(h_, u"Custom width", 0), 1234u);
  EXPECT_EQ(MISC_GetPrinterDataDWORD(h_, u"Custom height", 0), 2345u);
  // Saving also reports the result to the host, here the value 1.
  EXPECT_EQ(g_hostFunction, static_cast<LONG_PTR>(CPSFUNC_SET_RESULT));
  EXPECT_EQ(g_hostValue, 1);
  UI_DestroyHeap(r);
}

TEST_F(Fill, AViewOnlySheetNeverWritesBack) {
  alignas(8) DriverDevmode out;
  // A pattern other than zero, so that even a write of zeros would show.
  std::memset(&out, 0x5A, sizeof out);
  UIDATA* r = PSUI_FillUiData(h_, nullptr);
  ASSERT_NE(r, nullptr);
  r->SheetMode = SHEET_DOCUMENT_VIEW;
  r->pdmWriteBack = &out.dm;
  // Saving still returns 1 here, so the return value does not tell whether anything was written.
  EXPECT_EQ(PSUI_SaveUISetting(r), 1);
  std::vector<BYTE> bytes(reinterpret_cast<BYTE*>(&out), reinterpret_cast<BYTE*>(&out) + sizeof out);
  EXPECT_EQ(bytes, std::vector<BYTE>(sizeof out, 0x5A));
  // The 7 is the fallback passed in; getting it back shows that no custom width was stored.
  EXPECT_EQ(MISC_GetPrinterDataDWORD(h_, u"Custom width", 7), 7u);
  UI_DestroyHeap(r);
}

TEST_F(Fill, ASmallerCallersRecordGetsNoPrivateFieldWrittenPastIt) {
  // A public-only record (no private part) as the caller's and the output,
  // in buffers large enough to show a write where the private part would be.
  alignas(8) BYTE in[DRIVER_DEVMODE_SIZE] = {}, out[DRIVER_DEVMODE_SIZE];
  // The output buffer has the full record size but stands for a smaller one; the pattern shows any
  // byte written beyond the public part.
  std::memset(out, 0x77, sizeof out);
  alignas(8) DriverDevmode def;
  SetDefaultDevMode(&def, u"QL", TRUE);
  std::memcpy(in, &def, DM_PUBLIC_SIZE);
  // The copied header still announces a private part. Setting the extra size to 0 makes the record
  // match the bytes that were copied.
  reinterpret_cast<DEVMODEW*>(in)->dmDriverExtra = 0;
  UIDATA* r = PSUI_FillUiData(h_, reinterpret_cast<DEVMODEW*>(in));
  ASSERT_NE(r, nullptr);
  r->SheetMode = SHEET_DOCUMENT_EDIT;
  r->pdmInput = reinterpret_cast<DEVMODEW*>(in);
  r->pdmWriteBack = reinterpret_cast<DEVMODEW*>(out);
  PSUI_SaveUISetting(r);
  EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out)->dmDriverExtra, 0);
  // Only bytes from DM_PUBLIC_SIZE onwards must keep the pattern, since the public part may be
  // written.
  for (size_t i = DM_PUBLIC_SIZE; i < sizeof out; ++i) EXPECT_EQ(out[i], 0x77) << i;
  UI_DestroyHeap(r);
}

// The failure is a null pointer, so callers have to test the result before using it.
TEST(FillNoPrinter, APrinterThatCannotBeReadGivesNoRecord) { EXPECT_EQ(PSUI_FillUiData(nullptr, nullptr), nullptr); }

TEST(LanguageIndex, FromTheLanguageId) {
  const struct {
    DWORD id;
    // 1041 gets index 0 just as 1033 does, so an index of 0 does not tell which language id was
    // given.
    WORD index;
  } kCases[] = {{1033, 0}, {1028, 1}, {2052, 2}, {1031, 4}, {3082, 7}, {1065, 12}, {1041, 0}};
  for (const auto& c : kCases) EXPECT_EQ(UI_LanguageIndex(c.id), c.index) << c.id;
}

}  // namespace
