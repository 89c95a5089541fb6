// The capability answers of DrvDeviceCapabilities on every model, with and
// without a settings record, and the extents and resolutions behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <settings/config.h>
#include <settings/devmode.h>
#include <sheets/setui.h>

#include "printer_fixture.h"

namespace {

// One row of expected answers for a printer model. The paper order matters, because the tests
// compare the list element by element and use its index for sizes and names as well.
struct Model {
  const char* model;
  std::vector<WORD> papers;  // DC_PAPERS, from the model's "DriverPaperFormat"
  // Both extents are text in the form Extent() returns, width first, so a mismatch prints readable
  // sizes and not a packed number.
  const char* minExtent;
  const char* maxExtent;
  DWORD printRate;
};

// Extents in 0.1 mm: the smallest and largest listed paper; a user-defined
// size counts with the model's "PrintArea" minimum for the minimum only.
const Model kModels[] = {
    {"ql1900lp", {9, 1, 5, 256}, "762x1270", "2159x3556", 20},
    {"ql2200dn", {9, 1, 5, 41, 7, 13, 518, 11, 6, 256, 70, 43}, "762x1270", "2159x3556", 30},
    {"ql2600tc", {8, 9, 12, 13, 1, 5, 7, 3, 520, 518, 11, 256, 70}, "900x1400", "2970x4318", 26},
    {"ql3100fx", {9, 1, 5}, "2100x2794", "2159x3556", 30},
    {"ql4200", {9, 1, 5, 41, 7, 13, 518, 11, 6, 256, 70, 43}, "762x1270", "2159x3556", 40},
};

// The answer packs the width in the low word and the length in the high word: 0x04F602FA gives
// 0x2FA = 762 and 0x4F6 = 1270, so "762x1270".
std::string Extent(DWORD v) { return std::to_string(v & 0xFFFF) + "x" + std::to_string(v >> 16); }

// Entry i starts at i * cch whatever the length of the names before it. ToUtf8 gets only that
// start, so each name has to end with a zero inside its slot.
std::vector<std::string> Names(const std::vector<WCHAR>& buf, DWORD count, int cch) {
  std::vector<std::string> out;
  for (DWORD i = 0; i < count; ++i) out.push_back(plat::ToUtf8(buf.data() + i * cch));
  return out;
}

// Installs one printer of the row's model for each test. Install and Ask use the same name_, so
// the handle and the device name passed to the driver agree.
class ModelCaps : public ::testing::TestWithParam<Model> {
 protected:
  void SetUp() override { h_ = testprinter::Install(name_, GetParam().model); }
  void TearDown() override {
    if (h_) ClosePrinter(h_);
  }
  // Without a buffer the call returns a value or a count; with one it also fills the buffer. Tests
  // use the first form to size the buffer for the second.
  DWORD Ask(WORD capability, void* out = nullptr, DEVMODEW* dm = nullptr) {
    return DrvDeviceCapabilities(h_, name_.data(), capability, out, dm);
  }
  std::u16string name_ = u"QL";
  HANDLE h_ = nullptr;
};

TEST_P(ModelCaps, PapersSizesAndNamesFollowTheModelsList) {
  const Model& m = GetParam();
  // The count is asserted before use because it sizes every buffer below. Codes, sizes and names
  // are then matched by index, so the three lists must share one order.
  DWORD n = Ask(DC_PAPERS);
  ASSERT_EQ(n, m.papers.size());
  std::vector<WORD> codes(n);
  ASSERT_EQ(Ask(DC_PAPERS, codes.data()), n);
  EXPECT_EQ(codes, m.papers);

  // Two values for each paper: width at 2 * i, length at 2 * i + 1.
  std::vector<LONG> sizes(2 * n);
  ASSERT_EQ(Ask(DC_PAPERSIZE, sizes.data()), n);
  std::vector<WCHAR> names(n * CCH_PAPERNAME);
  ASSERT_EQ(Ask(DC_PAPERNAMES, names.data()), n);
  std::vector<std::string> text = Names(names, n, CCH_PAPERNAME);
  for (DWORD i = 0; i < n; ++i) {
    // A negative row means the code is not in g_PaperList, so the test stops before using it as an
    // index.
    int row = ValidPaperFormat(static_cast<SHORT>(codes[i]));
    ASSERT_GE(row, 0);
    // The table holds hundredths of a millimetre and the answer tenths: A4's 21000 becomes 2100.
    EXPECT_EQ(sizes[2 * i], g_PaperList[row].PaperWidth / 10) << codes[i];
    EXPECT_EQ(sizes[2 * i + 1], g_PaperList[row].PaperLength / 10) << codes[i];
    EXPECT_EQ(text[i], plat::ToUtf8(SET_GetTableString(g_PaperList[row].NameId))) << codes[i];
  }

  // Media ready: the papers in list order, then empty entries, 19 in all.
  std::vector<WCHAR> ready(19 * CCH_PAPERNAME, u'x');
  // The buffer starts full of 'x', so an entry the driver leaves unwritten is not mistaken for an
  // empty one. For ql1900lp, with four papers, entries 4 to 18 must be empty.
  ASSERT_EQ(Ask(DC_MEDIAREADY, ready.data()), 19u);
  std::vector<std::string> readyText = Names(ready, 19, CCH_PAPERNAME);
  for (size_t i = 0; i < 19; ++i) EXPECT_EQ(readyText[i], i < n ? text[i] : "") << i;
}

// Width and length are found separately and may come from different papers: the minimum
// "2100x2794" of ql3100fx is A4's width with Letter's length.
TEST_P(ModelCaps, ExtentsAndPrintRate) {
  EXPECT_EQ(Extent(Ask(DC_MINEXTENT)), GetParam().minExtent);
  EXPECT_EQ(Extent(Ask(DC_MAXEXTENT)), GetParam().maxExtent);
  EXPECT_EQ(Ask(DC_PRINTRATEPPM), GetParam().printRate);
}

// The answers every model shares; lists by their count.
TEST_P(ModelCaps, FixedAnswers) {
  const struct {
    WORD capability;
    DWORD answer;
  } kCases[] = {
      {DC_FIELDS, 0x0201F70F}, {DC_BINS, 6},          {DC_DUPLEX, 1},         {DC_SIZE, 220},
      {DC_EXTRA, 1081},        {DC_VERSION, 0x0401},  {DC_DRIVER, 0x0500},    {DC_BINNAMES, 6},
      {DC_ENUMRESOLUTIONS, 1}, {DC_FILEDEPENDENCIES, 0}, {DC_TRUETYPE, 1},    {DC_ORIENTATION, 270},
      {DC_COPIES, 999},        {DC_COLLATE, 1},       {DC_PERSONALITY, 1},    {DC_STAPLE, 0},
      {DC_COLORDEVICE, 0},     {DC_MEDIATYPENAMES, 10}, {DC_MEDIATYPES, 10},  {19, static_cast<DWORD>(-1)},
      {33, static_cast<DWORD>(-1)}, {36, static_cast<DWORD>(-1)},
  };
  for (const auto& c : kCases) EXPECT_EQ(Ask(c.capability), c.answer) << "capability " << c.capability;

  // The arrays have exactly the counts expected above, 6 bins and 10 media types. A longer list in
  // the driver needs larger arrays here too, or the call writes past them.
  WORD bins[6];
  Ask(DC_BINS, bins);
  EXPECT_EQ(std::vector<WORD>(bins, bins + 6), (std::vector<WORD>{7, 4, 14, 257, 258, 259}));
  std::vector<WCHAR> binNames(6 * CCH_BINNAME);
  Ask(DC_BINNAMES, binNames.data());
  EXPECT_EQ(Names(binNames, 6, CCH_BINNAME),
            (std::vector<std::string>{"Auto Selection", "Manual Tray", "Main Tray", "Tray 2", "Tray 3", "Tray 4"}));
  DWORD media[10];
  Ask(DC_MEDIATYPES, media);
  EXPECT_EQ(std::vector<DWORD>(media, media + 10),
            (std::vector<DWORD>{264, 257, 260, 262, 258, 261, 263, 259, 265, 277}));
  // Names follow the order of the codes, so index 3 is the name of media type 262.
  std::vector<WCHAR> mediaNames(10 * CCH_PAPERNAME);
  Ask(DC_MEDIATYPENAMES, mediaNames.data());
  EXPECT_EQ(Names(mediaNames, 10, CCH_PAPERNAME)[3], "Transparency");
  WCHAR personality[CCH_PERSONALITY];
  Ask(DC_PERSONALITY, personality);
  EXPECT_EQ(plat::ToUtf8(personality), "GDI");
  // The count is 0, yet an empty string must still be written; the 'x' shows whether it was.
  WCHAR deps[2] = {u'x', u'x'};
  Ask(DC_FILEDEPENDENCIES, deps);
  EXPECT_EQ(deps[0], 0);
}

// A record from outside is merged into the defaults: validation marks the
// colour field, which the defaults leave out.
TEST_P(ModelCaps, RecordFromOutsideIsValidatedIntoTheDefaults) {
  alignas(8) DriverDevmode dm;
  SetDefaultDevMode(&dm, name_.c_str(), TRUE);
  dm.dm.dmFields &= ~DM_TTOPTION;
  // Compared with 0x0201F70F without a record, only 0x0800 (DM_COLOR) is new. The DM_TTOPTION bit
  // cleared above is set again, so it comes from the defaults.
  EXPECT_EQ(Ask(DC_FIELDS, nullptr, &dm.dm), 0x0201FF0Fu);
  EXPECT_EQ(Ask(DC_TRUETYPE, nullptr, &dm.dm), 1u);
  EXPECT_EQ(Ask(DC_SIZE, nullptr, &dm.dm), 220u);
  // A record that cannot be converted fails the call.
  dm.dm.dmSize = 0;
  // This spoils the record for good, so it has to follow the calls that need a valid one.
  dm.dm.dmSpecVersion = 0;
  EXPECT_EQ(Ask(DC_FIELDS, nullptr, &dm.dm), static_cast<DWORD>(-1));
}

// The model name becomes the end of each test's name, so it must be unique and contain only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Models, ModelCaps, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.model); });

TEST(Extents, WithoutAPrinterAUserSizeCountsAs1100By1500) {
  PaperEntry list[MAX_PAPER_LIST + 1] = {};
  ASSERT_EQ(MISC_FillPaperFromINF(u"2|96|", list, g_PaperList), 2);
  EXPECT_EQ(Extent(PsCalcMinMaxExtent(nullptr, list, DC_MINEXTENT)), "1100x1500");
  EXPECT_EQ(Extent(PsCalcMinMaxExtent(nullptr, list, DC_MAXEXTENT)), "2100x2970");
}

// The text gives minimum width, maximum width, minimum length, maximum length. The maximum length
// 3000 exceeds A4's 2970 but does not appear in the largest extent.
TEST(Extents, WithAPrinterAUserSizeCountsAsItsPrintAreaMinimum) {
  HANDLE h = testprinter::Add();
  ASSERT_NE(h, nullptr);
  testprinter::SetText(h, u"PrintArea", u"800|2000|1300|3000|");
  PaperEntry list[MAX_PAPER_LIST + 1] = {};
  MISC_FillPaperFromINF(u"2|96|3|", list, g_PaperList);
  EXPECT_EQ(Extent(PsCalcMinMaxExtent(h, list, DC_MINEXTENT)), "800x1300");
  EXPECT_EQ(Extent(PsCalcMinMaxExtent(h, list, DC_MAXEXTENT)), "2100x2970");
  ClosePrinter(h);
}

TEST(Extents, WithoutPapersTheMinimumIsTheLargestAndTheMaximumZero) {
  std::u16string name = u"nobody";
  EXPECT_EQ(Extent(DrvDeviceCapabilities(nullptr, name.data(), DC_MINEXTENT, nullptr, nullptr)), "32767x32767");
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, name.data(), DC_MAXEXTENT, nullptr, nullptr), 0u);
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, name.data(), DC_PAPERS, nullptr, nullptr), 0u);
  EXPECT_EQ(DrvDeviceCapabilities(nullptr, name.data(), DC_PRINTRATEPPM, nullptr, nullptr), 30u);
}

// 500000 hundredths of a millimetre are 50000 tenths, more than a signed 16-bit length can hold,
// so the answer stops at 32767.
TEST(Extents, LongPaperIsLimitedTo32767) {
  PaperEntry list[MAX_PAPER_LIST + 1] = {};
  MISC_FillPaperFromINF(u"2|", list, g_PaperList);
  list[0].PaperLength = 500000;  // 5 m
  EXPECT_EQ(Extent(PsCalcMinMaxExtent(nullptr, list, DC_MAXEXTENT)), "2100x32767");
}

TEST(Resolutions, TwelveHundredOnlyWithOneOfItsCapabilityBits) {
  const struct {
    DWORD word;
    std::vector<LONG> pairs;
  } kCases[] = {
      {0, {600, 600}},
      {0x40, {600, 600}},
      {0x80, {600, 600, 1200, 1200}},
      {0x400, {600, 600, 1200, 1200}},
      {0x2000, {600, 600, 1200, 1200}},
  };
  for (const auto& c : kCases) {
    LONG out[8] = {};
    // The return value counts pairs, so twice as many LONGs are compared. A null buffer must give
    // the same count.
    DWORD n = PsEnumResolutions(out, c.word);
    EXPECT_EQ(n, c.pairs.size() / 2) << c.word;
    EXPECT_EQ(std::vector<LONG>(out, out + 2 * n), c.pairs) << c.word;
    EXPECT_EQ(PsEnumResolutions(nullptr, c.word), n);
  }
}

// The second question uses the same handle, so the answer has to follow the printer data as it is
// now and not as it was at installation.
TEST(Resolutions, ThePrintersReportedFeaturesDecide) {
  HANDLE h = testprinter::Install(u"QL");
  std::u16string name = u"QL";
  EXPECT_EQ(DrvDeviceCapabilities(h, name.data(), DC_ENUMRESOLUTIONS, nullptr, nullptr), 1u);
  testprinter::SetText(h, u"FEATURE", u"   9|");  // capability bit 0x80
  LONG out[4] = {};
  ASSERT_EQ(DrvDeviceCapabilities(h, name.data(), DC_ENUMRESOLUTIONS, out, nullptr), 2u);
  EXPECT_EQ(out[2], 1200);
  EXPECT_EQ(out[3], 1200);
  ClosePrinter(h);
}

}  // namespace
