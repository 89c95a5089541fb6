// The settings record: its byte layout, the defaults, the merge of outside
// records (public and private rules, duplex reconciliation, records of other
// sizes and signatures) and the conversions between sizes and versions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <settings/devmode.h>

#include "test_root.h"

namespace {

// The record is 1301 bytes, an odd size, so its type has an alignment of 1. The alignas(8) on the
// records in these tests puts the public part at an aligned address.
DriverDevmode Defaults(bool metric) {
  alignas(8) DriverDevmode r;
  SetDefaultDevMode(&r, u"Office", metric ? TRUE : FALSE);
  return r;
}

template <typename T>
T At(const void* record, size_t offset) {
  // Copied out with memcpy because some offsets are odd, such as 1159 and 1273, where reading
  // through a cast pointer would be misaligned.
  T v;
  std::memcpy(&v, static_cast<const BYTE*>(record) + offset, sizeof v);
  return v;
}

std::u16string Text(const DmText<64>& t) {
  // One unit more than the field holds, so that even a completely filled text has room for its
  // terminator.
  WCHAR buf[65];
  DM_GetText(t, buf, 65);
  return buf;
}

template <size_t N>
std::u16string TextOf(const DmText<N>& t) {
  WCHAR buf[N + 1];
  DM_GetText(t, buf, N + 1);
  return buf;
}

// The defaults, read at the offsets a stored record has them.
TEST(DevmodeLayout, DefaultRecordBytesAtTheirOffsets) {
  // The private part starts at 220, directly after the public one, and 220 + 1081 gives the 1301
  // checked next. The offsets in the table are literals, not offsetof, so a moved member makes the
  // test fail instead of moving the expectation with it.
  alignas(8) DriverDevmode r = Defaults(true);
  ASSERT_EQ(sizeof r, 1301u);
  const struct {
    size_t offset;
    int size;
    long long value;
  } kBytes[] = {
      {64, 2, 0x0401},   {66, 2, 0x0500},     {68, 2, 220},    {70, 2, 1081},
      {72, 4, 0x0201F70F}, {76, 2, 1},        {78, 2, 9},      {80, 2, 2970},
      {82, 2, 2100},     {84, 2, 100},        {86, 2, 1},      {88, 2, 7},
      {90, 2, 600},      {92, 2, 1},          {94, 2, 1},      {96, 2, 600},
      {98, 2, 1},        {100, 2, 0},         {180, 4, 1},     {196, 4, 257},
      {200, 4, 257},     {220, 4, 0x56495250}, {240, 4, 1},    {896, 4, 1},
      {900, 4, 1},       {916, 4, 3},         {920, 2, 100},   {922, 2, 2},
      {924, 2, 9},       {928, 2, 171},       {930, 2, 1},     {934, 2, 1},
      {936, 2, 1},       {968, 2, 1},         {1038, 2, 3},    {1159, 2, 300},
      {1269, 4, 1},      {1273, 2, 9},        {1276, 1, 1},    {1279, 1, 30},
      {1280, 2, 826},    {1282, 2, 1169},     {1290, 1, 5},
  };
  for (const auto& b : kBytes) {
    // Two-byte fields are read as signed and four-byte ones as unsigned, then widened to long
    // long, so a DWORD with its top bit set would not compare as negative.
    long long got = b.size == 1 ? At<BYTE>(&r, b.offset)
                    : b.size == 2 ? At<SHORT>(&r, b.offset)
                                  : static_cast<long long>(At<DWORD>(&r, b.offset));
    EXPECT_EQ(got, b.value) << "offset " << b.offset;
  }
  // Twelve bytes are the six UTF-16 units of the name without its terminator; the next line checks
  // the terminator at byte 12.
  EXPECT_EQ(std::memcmp(&r, u"Office", 12), 0);
  EXPECT_EQ(At<WCHAR>(&r, 12), 0);
}

// The named field table (used by the tools) against the record itself: a
// value written through each member is found at the table's offset.
TEST(DevmodeLayout, FieldTableMatchesTheRecord) {
  using Setter = std::function<void(DriverDevmode&, long long)>;
// Each entry pairs the member's name as text with a lambda that writes through that member. The
// cast to the member's own type lets one signature serve every width.
#define PUB(m) {#m, [](DriverDevmode& r, long long v) { r.dm.m = static_cast<decltype(r.dm.m)>(v); }}
#define PRV(m) {#m, [](DriverDevmode& r, long long v) { r.pdm.m = static_cast<decltype(r.pdm.m)>(v); }}
  // A numeric field added to the table needs an entry here as well, or the lookup below stops the
  // test.
  const std::vector<std::pair<const char*, Setter>> kSetters = {
      PUB(dmSpecVersion), PUB(dmDriverVersion), PUB(dmSize), PUB(dmDriverExtra), PUB(dmFields),
      PUB(dmOrientation), PUB(dmPaperSize), PUB(dmPaperLength), PUB(dmPaperWidth), PUB(dmScale),
      PUB(dmCopies), PUB(dmDefaultSource), PUB(dmPrintQuality), PUB(dmColor), PUB(dmDuplex),
      PUB(dmYResolution), PUB(dmTTOption), PUB(dmCollate), PUB(dmLogPixels), PUB(dmBitsPerPel),
      PUB(dmPelsWidth), PUB(dmPelsHeight), PUB(dmNup), PUB(dmDisplayFrequency), PUB(dmICMMethod),
      PUB(dmICMIntent), PUB(dmMediaType), PUB(dmDitherType), PUB(dmReserved1), PUB(dmReserved2),
      PUB(dmPanningWidth), PUB(dmPanningHeight),
      PRV(dwPrivDATA), PRV(ReverseOrder), PRV(WMBGApply), PRV(WMBGEnable), PRV(NUP),
      PRV(NUPLayoutStyle), PRV(TonerSaving), PRV(Negative), PRV(NUPBorder), PRV(Density),
      PRV(ScaleRatio), PRV(ScaleOption), PRV(ScaleToPage), PRV(DuplexEnable), PRV(Duplex),
      PRV(Feeding), PRV(Collate), PRV(Copies), PRV(Orientation), PRV(QualityMode), PRV(Faxdpi),
      PRV(enableCoverPage), PRV(enableDelayTime), PRV(DelayTime), PRV(DelayTimeHour),
      PRV(DelayTimeMin), PRV(CenterImage), PRV(SecuryEnable), PRV(SecuryMode), PRV(OemRotate),
      PRV(DummyPaperScale), PRV(BookletSheets), PRV(TextAsBlack), PRV(TwinColorEnable),
      PRV(AccountingEnable), PRV(PJLTimeOut), PRV(PDMVersion), PRV(FixedPaperSize),
      PRV(JobBuildEnable), PRV(DeleteAfterPrint), PRV(LastPaperSize), PRV(BookletLayout),
      PRV(BookletDivideMode), PRV(SortingMode), PRV(TwinColorDiff), PRV(InchPaperWidth),
      PRV(InchPaperLength), PRV(MonochromeType), PRV(fwDriverCompare), PRV(ComponentID),
      PRV(CustomFeature),
  };
#undef PUB
#undef PRV
  size_t next = 0;
  int numeric = 0;
  // The table ends with an entry whose name is null.
  for (const DmField* f = DM_FieldTable(); f->name; ++f) {
    // Together with the offset check further down this also proves the sizes: if each offset is
    // right and each field ends where the next begins, no size can be wrong.
    EXPECT_EQ(f->offset, next) << f->name;  // contiguous, in record order
    next = f->offset + f->size;
    // Texts and byte arrays have no numeric setter. They are skipped only after the contiguity
    // check, so they still count towards the layout.
    if (f->kind == DMF_TEXT || f->kind == DMF_BYTES) continue;
    ++numeric;
    const Setter* set = nullptr;
    for (const auto& [name, s] : kSetters) {
      // The loop binds by reference, so this pointer goes to the element in kSetters and stays
      // valid after the loop.
      if (std::strcmp(name, f->name) == 0) set = &s;
    }
    ASSERT_NE(set, nullptr) << f->name;
    alignas(8) DriverDevmode r;
    std::memset(&r, 0, sizeof r);
    (*set)(r, 0x5A);
    // 0x5A fits in one byte of any field, signed or not. Stored little-endian in a zeroed record
    // it must change just the byte at the field's offset, so comparing the whole record catches a
    // wrong offset and a stray write alike.
    std::vector<BYTE> expected(sizeof r, 0);
    expected[f->offset] = 0x5A;
    EXPECT_EQ(std::memcmp(&r, expected.data(), sizeof r), 0) << f->name;
  }
  EXPECT_EQ(next, 1301u);
  // Every numeric table entry has found a setter by now; equal counts show that no setter is left
  // over without a table entry.
  EXPECT_EQ(numeric, static_cast<int>(kSetters.size()));

  // Texts at odd offsets round-trip through the accessors.
  alignas(8) DriverDevmode r;
  std::memset(&r, 0, sizeof r);
  DM_SetText(r.pdm.ActName, u"user");
  EXPECT_EQ(At<WCHAR>(&r, DM_FindField("ActName")->offset), u'u');
  // 1043 is odd, so a WCHAR pointer to this text would be misaligned; the accessors work on its
  // bytes instead.
  EXPECT_EQ(DM_FindField("ActName")->offset, 1043);
  EXPECT_EQ(TextOf(r.pdm.ActName), u"user");
}

// The one setter by field name that the command line and the job
// description share.
TEST(DevmodeFields, SetByNameWithinTheFieldAndTheRecord) {
  // The cases sit on the edges of each kind. A 16-bit signed field takes -1 and 0xFFFF but not
  // 70000, and an unsigned one refuses -1. The device name has 32 units, so 31 letters fit beside
  // the terminator. reserved2 has 9 bytes and wants exactly 18 hex digits: 20 are refused, and so
  // are 18 with a non-hex pair.
  const struct {
    const char* name;
    std::string value;
    bool ok;
  } cases[] = {
      {"dmCopies", "7", true},
      {"dmCopies", "0x10", true},
      {"dmCopies", "-1", true},
      {"dmCopies", "0xFFFF", true},  // a signed field takes its bit pattern
      {"dmCopies", "70000", false},
      {"dmCopies", "", false},
      {"dmCopies", "7x", false},
      {"dmFields", "4294967295", true},
      {"dmFields", "-1", false},
      {"dmDeviceName", std::string(31, 'a'), true},
      {"dmDeviceName", std::string(32, 'a'), false},  // no room for the terminator
      {"dmDeviceName", "\xC3\xA9t\xC3\xA9", true},
      {"dmDeviceName", "\xFF", false},  // not UTF-8
      {"reserved2", "00112233445566778899", false},
      {"reserved2", "001122334455667788", true},
      {"reserved2", "0011223344556677zz", false},
      {"noSuchField", "1", false},
  };
  for (const auto& c : cases) {
    alignas(8) DriverDevmode record;
    SetDefaultDevMode(&record, nullptr, TRUE);
    // Kept to show that a refused value leaves the whole record as it was, not just the named
    // field.
    DriverDevmode before = record;
    // The marker text shows whether a refusal really wrote a reason: if it is still there, nothing
    // was written.
    char reason[128] = "unset";
    BOOL ok = DM_SetField(reinterpret_cast<BYTE*>(&record), sizeof record, c.name, c.value.c_str(), reason,
                          sizeof reason);
    EXPECT_EQ(c.ok, ok != FALSE) << c.name << "=" << c.value << ": " << reason;
    if (!ok) {
      EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record)) << c.name << " changed on refusal";
      EXPECT_STRNE("unset", reason);
    }
  }
  alignas(8) DriverDevmode record;
  SetDefaultDevMode(&record, nullptr, TRUE);
  BYTE* bytes = reinterpret_cast<BYTE*>(&record);
  // The reason buffer is optional; null with a size of 0 is accepted.
  ASSERT_TRUE(DM_SetField(bytes, sizeof record, "dmCopies", "0xFFFF", nullptr, 0));
  EXPECT_EQ(-1, record.dm.dmCopies);
  ASSERT_TRUE(DM_SetField(bytes, sizeof record, "dmDeviceName", "\xC3\xA9t\xC3\xA9", nullptr, 0));
  // Five UTF-8 bytes become three UTF-16 units, so the value is converted and not widened byte by
  // byte.
  EXPECT_EQ(std::u16string(u"\u00e9t\u00e9"), std::u16string(record.dm.dmDeviceName));
  // A field past the end of a short record is refused, not written.
  char reason[128];
  // The length argument sets the limit, not the type: with 200 bytes claimed, all private fields,
  // which start at 220, are out of reach although the memory behind them exists.
  EXPECT_FALSE(DM_SetField(bytes, 200, "ActPWD", "x", reason, sizeof reason));
  EXPECT_NE(nullptr, std::strstr(reason, "past the end"));
}

TEST(DevmodeDefaults, MetricAndNonMetric) {
  const struct {
    bool metric;
    // Width and length are in tenths of a millimetre, the inch values in hundredths of an inch and
    // cut, not rounded: 2100 gives 826.7 and so 826, while Letter's 2159 gives exactly 850.
    SHORT paper, width, length, inchWidth, inchLength;
  } kCases[] = {{true, 9, 2100, 2970, 826, 1169}, {false, 1, 2159, 2794, 850, 1100}};
  for (const auto& c : kCases) {
    alignas(8) DriverDevmode r = Defaults(c.metric);
    // The unary plus passes EXPECT_EQ a promoted copy, so no reference is bound to a member of the
    // packed record, which may lie at an odd address.
    EXPECT_EQ(+r.dm.dmPaperSize, c.paper);
    EXPECT_EQ(+r.dm.dmPaperWidth, c.width);
    EXPECT_EQ(+r.dm.dmPaperLength, c.length);
    EXPECT_EQ(+r.pdm.InchPaperWidth, c.inchWidth);
    EXPECT_EQ(+r.pdm.InchPaperLength, c.inchLength);
    // Several settings exist in both parts of the record. The defaults must agree, so the private
    // copies are compared with the public fields and not with literals.
    EXPECT_EQ(+r.pdm.ScaleToPage, c.paper);
    EXPECT_EQ(+r.pdm.LastPaperSize, c.paper);
    EXPECT_EQ(+r.pdm.Collate, r.dm.dmCollate);
    EXPECT_EQ(+r.pdm.Copies, r.dm.dmCopies);
    EXPECT_EQ(+r.pdm.Orientation, r.dm.dmOrientation);
  }
}

TEST(DevmodeDefaults, DeviceNameIsCutTo31Characters) {
  alignas(8) DriverDevmode r;
  // Filled with a value other than zero first, so that a byte the defaults fail to write would
  // stand out. The last element of reserved2 is then checked as the sample.
  std::memset(&r, 0xEE, sizeof r);
  SetDefaultDevMode(&r, u"A printer name of more than thirty-one characters", TRUE);
  EXPECT_EQ(std::u16string(r.dm.dmDeviceName), u"A printer name of more than thi");
  EXPECT_EQ(+r.pdm.reserved2[8], 0);  // every byte was reset
}

TEST(DevmodeDefaults, MetricFromTheLocalePaperSize) {
  // The territory decides: US and CA give Letter, DE and GB give A4. A locale without a territory,
  // "C" or empty, counts as not metric.
  const struct {
    const char* var;
    const char* value;
    BOOL metric;
  } kCases[] = {
      {"LC_PAPER", "en_US.UTF-8", FALSE}, {"LANG", "de_DE.UTF-8", TRUE},
      {"LANG", "en_CA.UTF-8", FALSE},     {"LC_ALL", "en_GB.UTF-8", TRUE},
      {"LANG", "C", FALSE},               {"LANG", "", FALSE},
  };
  for (const auto& c : kCases) {
    // All three variables are cleared before one is set, because a value left by the environment
    // or by the previous case could outrank the one under test.
    unsetenv("LC_ALL");
    unsetenv("LC_PAPER");
    unsetenv("LANG");
    setenv(c.var, c.value, 1);
    // The answer is kept after the first call, so without this reset each case would see the
    // result of the one before.
    ResetMetricCountry();
    EXPECT_EQ(IsMetricCountry(), c.metric) << c.var << "=" << c.value;
  }
  // The first answer stays for the process.
  setenv("LANG", "de_DE.UTF-8", 1);
  // The last case left FALSE as the kept answer, and LANG now names a metric country. FALSE here
  // proves that the environment is not read again.
  EXPECT_EQ(IsMetricCountry(), FALSE);
}

// The system's paper setting (libpaper's order: PAPERSIZE, the file named
// by PAPERCONF, /etc/papersize) decides before the locale; a name it does
// not know leaves the decision to the locale.
TEST(DevmodeDefaults, MetricFromTheSystemPaperSetting) {
  std::string conf = testroot::Root() + "/papersize";
  // Each case sets LANG to the opposite of what the paper setting says, so the result shows which
  // of them decided. The two last cases have no usable paper name and must follow LANG. The file
  // texts also cover comment lines, blank lines, surrounding spaces and a missing final newline.
  const struct {
    const char* papersize;  // the variable, or null
    const char* file;       // the PAPERCONF file's text, or null for no file
    const char* lang;
    BOOL metric;
  } kCases[] = {
      {"letter", nullptr, "de_DE.UTF-8", FALSE},
      {"A4", nullptr, "en_US.UTF-8", TRUE},
      {nullptr, "# the system's paper\n\n  letter  \n", "de_DE.UTF-8", FALSE},
      {nullptr, "a4\n", "en_US.UTF-8", TRUE},
      {nullptr, "legal", "de_DE.UTF-8", FALSE},
      {"a4", "letter\n", "en_US.UTF-8", TRUE},   // the variable before the file
      {nullptr, "foolscap\n", "en_US.UTF-8", FALSE},  // unknown: the locale
      {nullptr, nullptr, "de_DE.UTF-8", TRUE},         // no file: the locale
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.papersize ? c.papersize : "-") + " / " + (c.file ? c.file : "-") + " / " + c.lang);
    unsetenv("LC_ALL");
    unsetenv("LC_PAPER");
    setenv("LANG", c.lang, 1);
    if (c.papersize) {
      setenv("PAPERSIZE", c.papersize, 1);
    } else {
      unsetenv("PAPERSIZE");
    }
    // The file of the previous case must go, or a case without a file would read it.
    std::remove(conf.c_str());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read below.
    if (c.file) std::ofstream(conf) << c.file;
    // Set even when no file was written; the variable then names a missing file, which must lead
    // on to the locale.
    setenv("PAPERCONF", conf.c_str(), 1);
    ResetMetricCountry();
    EXPECT_EQ(IsMetricCountry(), c.metric);
  }
  unsetenv("PAPERSIZE");
  unsetenv("LANG");
  // The variable is pointed at a missing file and the kept answer dropped, so that neither this
  // test's file nor its last result decides in a test that runs later in the same process.
  setenv("PAPERCONF", "/nonexistent/papersize", 1);
  ResetMetricCountry();
}

// One merge case: the receiving record starts as Letter defaults, the
// outside record as A4 defaults; each side may be changed first.
struct MergeCase {
  // Printed through SCOPED_TRACE when a check fails, as the checks themselves do not tell which
  // case they belong to.
  const char* name;
  std::function<void(DriverDevmode&)> prepareOut;
  std::function<void(DriverDevmode&)> prepareIn;
  // Sees only the merged record. Values that must survive from the receiving side are therefore
  // written out in the check.
  std::function<void(const DriverDevmode&)> check;
};

// Stands in for prepareOut when the receiving record is to keep its plain Letter defaults.
void Nothing(DriverDevmode&) {}

TEST(DevmodeMerge, Rules) {
  // Most fields keep the receiving value when the outside one is refused, but some fall back to a
  // fixed value: an unknown tray becomes 7 and a bad density 4. Where the default could not tell
  // the two apart, prepareOut sets another value first, such as tray 14.
  const MergeCase kCases[] = {
      {"refused copies keep the old value but mark the field",
       [](DriverDevmode& o) { o.dm.dmCopies = 5; o.dm.dmFields &= ~DM_COPIES; },
       [](DriverDevmode& i) { i.dm.dmCopies = 0; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.dm.dmCopies, 5); EXPECT_TRUE(o.dm.dmFields & DM_COPIES); }},
      {"copies 999 taken", Nothing, [](DriverDevmode& i) { i.dm.dmCopies = 999; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.dm.dmCopies, 999); }},
      {"copies without the field bit are not taken", Nothing,
       [](DriverDevmode& i) { i.dm.dmCopies = 7; i.dm.dmFields &= ~DM_COPIES; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.dm.dmCopies, 1); }},
      {"user-defined size passes unchanged and clears the form name",
       [](DriverDevmode& o) { o.dm.dmFormName[0] = u'L'; },
       [](DriverDevmode& i) { i.dm.dmPaperSize = 256; i.dm.dmPaperWidth = 12; i.dm.dmPaperLength = -5; },
       [](const DriverDevmode& o) {
         // Code 256 takes the dimensions as they come, even a length of -5. The old form name no
         // longer describes the paper and is cleared.
         EXPECT_EQ(+o.dm.dmPaperSize, 256);
         EXPECT_EQ(+o.dm.dmPaperWidth, 12);
         EXPECT_EQ(+o.dm.dmPaperLength, -5);
         EXPECT_EQ(+o.dm.dmFormName[0], 0);
         EXPECT_EQ(+o.dm.dmFields & (DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH),
                   DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH);
       }},
      {"unknown paper code keeps the previous paper", Nothing,
       [](DriverDevmode& i) { i.dm.dmPaperSize = 999; },
       [](const DriverDevmode& o) {
         // Size and dimensions are refused together: the outside record still carries A4's 2100,
         // yet the width stays at Letter's 2159.
         EXPECT_EQ(+o.dm.dmPaperSize, 1);
         EXPECT_EQ(+o.dm.dmPaperWidth, 2159);
       }},
      {"known paper takes the table's size, even without its field bit", Nothing,
       [](DriverDevmode& i) {
         // Two things are shown at once: the width of 1 loses to the table's 1480, and the paper
         // code counts although its field bit is cleared.
         i.dm.dmPaperSize = 11;
         i.dm.dmPaperWidth = 1;
         i.dm.dmFields &= ~DM_PAPERSIZE;
       },
       [](const DriverDevmode& o) {
         EXPECT_EQ(+o.dm.dmPaperSize, 11);
         EXPECT_EQ(+o.dm.dmPaperWidth, 1480);
         EXPECT_EQ(+o.dm.dmPaperLength, 2100);
       }},
      {"300 dpi is refused, the fields still marked",
       [](DriverDevmode& o) { o.dm.dmFields &= ~(DM_PRINTQUALITY | DM_YRESOLUTION); },
       [](DriverDevmode& i) { i.dm.dmPrintQuality = 300; },
       [](const DriverDevmode& o) {
         // The resolution stays at 600, but both bits, cleared beforehand in the receiving record,
         // come back. A set bit after a merge thus does not mean that the outside value was taken.
         EXPECT_EQ(+o.dm.dmPrintQuality, 600);
         EXPECT_EQ(+o.dm.dmFields & (DM_PRINTQUALITY | DM_YRESOLUTION), DM_PRINTQUALITY | DM_YRESOLUTION);
       }},
      {"1200 dpi sets both resolutions", Nothing,
       [](DriverDevmode& i) { i.dm.dmPrintQuality = 1200; i.dm.dmYResolution = 600; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.dm.dmPrintQuality, 1200); EXPECT_EQ(+o.dm.dmYResolution, 1200); }},
      {"unknown tray becomes automatic", [](DriverDevmode& o) { o.dm.dmDefaultSource = 14; },
       [](DriverDevmode& i) { i.dm.dmDefaultSource = 999; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.dm.dmDefaultSource, 7); }},
      {"known tray taken", Nothing, [](DriverDevmode& i) { i.dm.dmDefaultSource = 259; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.dm.dmDefaultSource, 259); }},
      {"orientation, scale, collate, TrueType out of range", Nothing,
       [](DriverDevmode& i) {
         i.dm.dmOrientation = 3;
         i.dm.dmScale = 24;
         i.dm.dmCollate = 2;
         i.dm.dmTTOption = 2;
       },
       [](const DriverDevmode& o) {
         // Each refused value leaves the receiving record's default. The next case gives the same
         // fields except dmTTOption a value that is taken.
         EXPECT_EQ(+o.dm.dmOrientation, 1);
         EXPECT_EQ(+o.dm.dmScale, 100);
         EXPECT_EQ(+o.dm.dmCollate, 0);
         EXPECT_EQ(+o.dm.dmTTOption, 1);
       }},
      {"orientation, scale, collate in range; media and colour", Nothing,
       [](DriverDevmode& i) {
         i.dm.dmOrientation = 2;
         i.dm.dmScale = 400;
         i.dm.dmCollate = 1;
         i.dm.dmMediaType = 12345;
         i.dm.dmColor = 2;
       },
       [](const DriverDevmode& o) {
         EXPECT_EQ(+o.dm.dmOrientation, 2);
         EXPECT_EQ(+o.dm.dmScale, 400);
         EXPECT_EQ(+o.dm.dmCollate, 1);
         // The media type passes without being a known code. Colour 2 does not: the value stays 1
         // and only its field bit is set.
         EXPECT_EQ(+o.dm.dmMediaType, 12345u);
         EXPECT_EQ(+o.dm.dmColor, 1);
         EXPECT_TRUE(o.dm.dmFields & DM_COLOR);
       }},
      {"duplex 2 with mode 172 gives 171", Nothing,
       [](DriverDevmode& i) { i.dm.dmDuplex = 2; i.pdm.Duplex = 172; },
       [](const DriverDevmode& o) {
         // Public duplex 2 goes with private mode 171 and 3 with 172. When the two parts disagree
         // the public value wins and the private mode is changed to match; mode 173 is the
         // exception in a later case.
         EXPECT_EQ(+o.pdm.DuplexEnable, 1);
         EXPECT_EQ(+o.pdm.Duplex, 171);
         EXPECT_EQ(+o.dm.dmDuplex, 2);
       }},
      {"duplex 3 with mode 171 gives 172", Nothing,
       [](DriverDevmode& i) { i.dm.dmDuplex = 3; i.pdm.Duplex = 171; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.pdm.Duplex, 172); }},
      {"booklet mode survives duplex 2", Nothing,
       [](DriverDevmode& i) { i.dm.dmDuplex = 2; i.pdm.Duplex = 173; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.pdm.Duplex, 173); EXPECT_EQ(+o.pdm.DuplexEnable, 1); }},
      {"simplex clears duplex whatever the private part says", Nothing,
       [](DriverDevmode& i) { i.dm.dmDuplex = 1; i.pdm.DuplexEnable = 1; i.pdm.Duplex = 173; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.pdm.DuplexEnable, 0); EXPECT_EQ(+o.dm.dmDuplex, 1); }},
      {"a refused duplex value lets the private part decide, in range", Nothing,
       [](DriverDevmode& i) { i.dm.dmDuplex = 5; i.pdm.DuplexEnable = 1; i.pdm.Duplex = 172; },
       [](const DriverDevmode& o) {
         // With 5 refused on the public side the direction turns round: DuplexEnable 1 and mode
         // 172 produce the public value 3.
         EXPECT_EQ(+o.pdm.DuplexEnable, 1);
         EXPECT_EQ(+o.pdm.Duplex, 172);
         EXPECT_EQ(+o.dm.dmDuplex, 3);
       }},
      {"a refused duplex value with duplex off gives simplex", Nothing,
       [](DriverDevmode& i) { i.dm.dmDuplex = -1; i.pdm.DuplexEnable = 0; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.dm.dmDuplex, 1); }},
      {"density out of range gives 4", Nothing, [](DriverDevmode& i) { i.pdm.Density = 0; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.pdm.Density, 4); }},
      {"density 9 gives 4", Nothing, [](DriverDevmode& i) { i.pdm.Density = 9; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.pdm.Density, 4); }},
      {"density 7 taken", Nothing, [](DriverDevmode& i) { i.pdm.Density = 7; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.pdm.Density, 7); }},
      {"last paper A3 (index 0) taken, unknown scale target not", Nothing,
       [](DriverDevmode& i) { i.pdm.LastPaperSize = 8; i.pdm.ScaleOption = 1; i.pdm.ScaleToPage = 999; },
       [](const DriverDevmode& o) {
         // A3 has index 0 in the paper table, so this catches a lookup that takes 0 for "not
         // found". The scale target 999 is refused on its own while ScaleOption 1 is taken.
         EXPECT_EQ(+o.pdm.LastPaperSize, 8);
         EXPECT_EQ(+o.pdm.ScaleOption, 1);
         EXPECT_EQ(+o.pdm.ScaleToPage, 1);
       }},
      {"unknown last paper and a bad scale option are refused with their target", Nothing,
       [](DriverDevmode& i) { i.pdm.LastPaperSize = 999; i.pdm.ScaleOption = 3; i.pdm.ScaleToPage = 11; },
       [](const DriverDevmode& o) {
         // Code 11 is a known paper, but it is the target of the refused option 3 and is dropped
         // with it. Compare the case above, where a good option is kept beside a bad target.
         EXPECT_EQ(+o.pdm.LastPaperSize, 1);
         EXPECT_EQ(+o.pdm.ScaleOption, 2);
         EXPECT_EQ(+o.pdm.ScaleToPage, 1);
       }},
      {"private ranges refused", [](DriverDevmode& o) { o.pdm.enableCoverPage = 2; },
       [](DriverDevmode& i) {
         // Several values lie one past an accepted one: layout style 5, 21 booklet sheets. Faxdpi
         // 300 is refused while 600 is taken in the next case.
         i.pdm.NUP = 3;
         i.pdm.NUPLayoutStyle = 5;
         i.pdm.PJLTimeOut = 59;
         i.pdm.Faxdpi = 300;
         i.pdm.enableCoverPage = 0;
         i.pdm.DelayTimeHour = 24;
         i.pdm.BookletSheets = 21;
         i.pdm.Duplex = 175;
         i.pdm.ReverseOrder = 2;
         i.pdm.SecuryMode = 0;
       },
       [](const DriverDevmode& o) {
         EXPECT_EQ(+o.pdm.NUP, 1u);
         EXPECT_EQ(+o.pdm.NUPLayoutStyle, 1);
         EXPECT_EQ(+o.pdm.PJLTimeOut, 300);
         EXPECT_EQ(+o.pdm.Faxdpi, 0u);
         // The 2 comes from prepareOut. It shows that the refused 0 leaves the receiving value in
         // place and does not reset the field.
         EXPECT_EQ(+o.pdm.enableCoverPage, 2u);
         EXPECT_EQ(+o.pdm.DelayTimeHour, 0);
         EXPECT_EQ(+o.pdm.BookletSheets, 3);
         EXPECT_EQ(+o.pdm.Duplex, 171);
         EXPECT_EQ(+o.pdm.ReverseOrder, 0u);
         EXPECT_EQ(+o.pdm.SecuryMode, 1);
       }},
      {"private ranges taken", Nothing,
       [](DriverDevmode& i) {
         // Accepted values, several of them next to a refused one above: style 4 against 5, 20
         // sheets against 21. The InchPaperWidth of -3 shows that this field is not held to
         // positive numbers.
         i.pdm.NUP = 16;
         i.pdm.NUPLayoutStyle = 4;
         i.pdm.PJLTimeOut = 1800;
         i.pdm.Faxdpi = 600;
         i.pdm.enableCoverPage = 3;
         i.pdm.DelayTimeMin = 59;
         i.pdm.BookletSheets = 20;
         i.pdm.TwinColorDiff = 200;
         i.pdm.InchPaperWidth = -3;
       },
       [](const DriverDevmode& o) {
         EXPECT_EQ(+o.pdm.NUP, 16u);
         EXPECT_EQ(+o.pdm.NUPLayoutStyle, 4);
         EXPECT_EQ(+o.pdm.PJLTimeOut, 1800);
         EXPECT_EQ(+o.pdm.Faxdpi, 600u);
         EXPECT_EQ(+o.pdm.enableCoverPage, 3u);
         EXPECT_EQ(+o.pdm.DelayTimeMin, 59);
         EXPECT_EQ(+o.pdm.BookletSheets, 20);
         EXPECT_EQ(+o.pdm.TwinColorDiff, 200);
         EXPECT_EQ(+o.pdm.InchPaperWidth, -3);
       }},
      {"fields that are never taken; ComponentID is always 5", Nothing,
       [](DriverDevmode& i) {
         i.pdm.OemRotate = 1;
         i.pdm.DummyPaperScale = 1;
         i.pdm.PDMVersion = 43521;
         i.pdm.fwDriverCompare = 9;
         i.pdm.CustomFeature = 9;
         i.pdm.ComponentID = 9;
       },
       [](const DriverDevmode& o) {
         // Each of these keeps the receiving record's value whatever comes in. ComponentID ends as
         // 5, not the 9 sent.
         EXPECT_EQ(+o.pdm.OemRotate, 0);
         EXPECT_EQ(+o.pdm.DummyPaperScale, 0);
         EXPECT_EQ(+o.pdm.PDMVersion, 0u);
         EXPECT_EQ(+o.pdm.fwDriverCompare, 0u);
         EXPECT_EQ(+o.pdm.CustomFeature, 0);
         EXPECT_EQ(+o.pdm.ComponentID, 5);
         EXPECT_EQ(+o.pdm.dwPrivDATA, PRIVATE_SIGNATURE);
       }},
      {"a reserved text filling its whole field is not taken", Nothing,
       [](DriverDevmode& i) {
         // Filling every byte leaves no zero unit anywhere, so the text has no end. Only this
         // field is refused; wmName beside it is still taken.
         std::memset(i.pdm.ReservedText.bytes, 'a', sizeof i.pdm.ReservedText.bytes);
         DM_SetText(i.pdm.wmName, u"Draft");
       },
       [](const DriverDevmode& o) {
         EXPECT_EQ(DM_TextLength(o.pdm.ReservedText), 0u);
         EXPECT_EQ(Text(o.pdm.wmName), u"Draft");
       }},
      {"watermark texts without their end are not taken", Nothing,
       [](DriverDevmode& i) {
         std::memset(i.pdm.wmName.bytes, 'a', sizeof i.pdm.wmName.bytes);
         DM_SetText(i.pdm.wmString, u"text");
         i.pdm.WMBGEnable = 1;
       },
       [](const DriverDevmode& o) {
         // The watermark name and string stand or fall together: wmString is well formed but is
         // dropped with the unterminated wmName. The enable flag is judged separately and is
         // taken.
         EXPECT_EQ(+o.pdm.WMBGEnable, 1u);
         EXPECT_EQ(DM_TextLength(o.pdm.wmName), 0u);
         EXPECT_EQ(DM_TextLength(o.pdm.wmString), 0u);
       }},
      {"secret texts are always taken, cut to end with their NUL", Nothing,
       [](DriverDevmode& i) {
         std::memset(i.pdm.StorageID.bytes, 'b', sizeof i.pdm.StorageID.bytes);
         DM_SetText(i.pdm.ActName, u"alice");
         std::memset(i.pdm.ActPWD.bytes, 'c', sizeof i.pdm.ActPWD.bytes);
       },
       [](const DriverDevmode& o) {
         // These fields had no terminator either, but here the text is shortened instead of
         // refused, leaving 33 and 28 units.
         EXPECT_EQ(DM_TextLength(o.pdm.StorageID), 33u);
         EXPECT_EQ(TextOf(o.pdm.ActName), u"alice");
         EXPECT_EQ(DM_TextLength(o.pdm.ActPWD), 28u);
       }},
      {"QRIV keeps public settings and ignores the private part", Nothing,
       [](DriverDevmode& i) {
         i.pdm.dwPrivDATA = UNKNOWN_SIGNATURE;
         i.dm.dmCopies = 3;
         i.pdm.Copies = 7;
         i.pdm.Density = 6;
       },
       [](const DriverDevmode& o) {
         // The public 3 arrives while the private Copies stays 1, so after such a merge the two
         // copy counts may differ.
         EXPECT_EQ(+o.dm.dmCopies, 3);
         EXPECT_EQ(+o.pdm.Copies, 1);
         EXPECT_EQ(+o.pdm.Density, 3);
       }},
      {"another private size is ignored", Nothing,
       [](DriverDevmode& i) { i.dm.dmDriverExtra = 1080; i.pdm.Density = 6; },
       [](const DriverDevmode& o) { EXPECT_EQ(+o.pdm.Density, 3); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both records are rebuilt for each case. Letter against A4 makes the paper fields differ from
    // the start, so it shows which side a value came from.
    alignas(8) DriverDevmode out = Defaults(false);
    alignas(8) DriverDevmode in = Defaults(true);
    c.prepareOut(out);
    c.prepareIn(in);
    // The return value is 1 even when single values are refused; refusal is visible only in the
    // record.
    ASSERT_EQ(ValidateSetDevMode(&out, &in.dm), 1);
    c.check(out);
  }
}

// A record of the older 188-byte public size followed by a private part.
std::vector<BYTE> OldRecord(WORD extra) {
  alignas(8) DriverDevmode d = Defaults(true);
  d.dm.dmCopies = 4;
  d.dm.dmMediaType = 999;  // lies past 188 bytes
  // The bytes start as zero. The old public part is then copied in and its size fields at offsets
  // 68 and 70 are patched, so that the header describes the shortened layout.
  std::vector<BYTE> bytes(188 + extra);
  std::memcpy(bytes.data(), &d, 188);
  WORD size = 188;
  std::memcpy(bytes.data() + 68, &size, 2);
  std::memcpy(bytes.data() + 70, &extra, 2);
  // The private part follows at 188, not 220. The minimum keeps the copy from reading past the
  // source when extra is larger than the private part, and an extra of 0 gives a record with no
  // private part.
  std::memcpy(bytes.data() + 188, &d.pdm, std::min<size_t>(extra, sizeof d.pdm));
  return bytes;
}

TEST(DevmodeMerge, OtherSizesAndShortInput) {
  alignas(8) DriverDevmode out = Defaults(false);
  std::vector<BYTE> old = OldRecord(1081);
  reinterpret_cast<PrivateDevmode*>(old.data() + 188)->Density = 6;
  // The buffer is 188 + 1081 = 1269 bytes, exactly what its header claims.
  ASSERT_EQ(ValidateSetDevModeN(&out, reinterpret_cast<DEVMODEW*>(old.data()), old.size()), 1);
  EXPECT_EQ(+out.dm.dmCopies, 4);        // inside the 188 bytes
  EXPECT_EQ(+out.dm.dmMediaType, 257u);  // past them: the receiving record's own
  EXPECT_EQ(+out.pdm.Density, 6);        // a "PRIV" part of the right size counts
  // The merged record keeps the current sizes; the outside record's 188 must not be copied over
  // them.
  EXPECT_EQ(+out.dm.dmSize, 220);
  EXPECT_EQ(+out.dm.dmDriverExtra, 1081);

  // Input that does not hold what it claims changes nothing.
  alignas(8) DriverDevmode before = Defaults(false);
  alignas(8) DriverDevmode same = before;
  EXPECT_EQ(ValidateSetDevModeN(&same, reinterpret_cast<DEVMODEW*>(old.data()), old.size() - 1), 0);
  // 71 bytes end in the middle of dmDriverExtra, which takes bytes 70 and 71, so not even the
  // claimed size can be read.
  EXPECT_EQ(ValidateSetDevModeN(&same, reinterpret_cast<DEVMODEW*>(old.data()), 71), 0);
  EXPECT_EQ(std::memcmp(&same, &before, sizeof same), 0);

  // A version of 0 cannot be converted.
  std::vector<BYTE> odd = OldRecord(0);
  WORD size = 100, zero = 0;
  // The length is no reason to refuse this record: it claims 100 + 0 bytes and the buffer has 188.
  // The version at offset 64 is what is left to fail.
  std::memcpy(odd.data() + 68, &size, 2);
  std::memcpy(odd.data() + 64, &zero, 2);
  EXPECT_EQ(ValidateSetDevModeN(&same, reinterpret_cast<DEVMODEW*>(odd.data()), odd.size()), 0);

  // Missing records change nothing and succeed.
  EXPECT_EQ(ValidateSetDevMode(&same, nullptr), 1);
  EXPECT_EQ(ValidateSetDevMode(nullptr, &same.dm), 1);
  // One comparison covers both null calls and the refused record before them, as all had the
  // chance to write to same.
  EXPECT_EQ(std::memcmp(&same, &before, sizeof same), 0);
}

TEST(DevmodeConvert, DriverConversionModes) {
  alignas(8) DriverDevmode in = Defaults(true);
  in.dm.dmCopies = 9;
  // Larger than any result, and filled with 0xCC so that bytes a conversion does not write can be
  // recognised.
  std::vector<BYTE> buf(2000, 0xCC);
  auto* out = reinterpret_cast<DEVMODEW*>(buf.data());

  // Driver default: the size is checked first.
  LONG size = 1300;
  SetLastError(0);
  // A call that fails for lack of room stores the needed size in the same variable, so the
  // repeated call below succeeds without setting it again.
  EXPECT_FALSE(DrvConvertDevMode(u"P", &in.dm, out, &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(size, 1301);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(DrvConvertDevMode(u"P", &in.dm, out, &size, CDM_DRIVER_DEFAULT));
  EXPECT_EQ(out->dmSize, 220);
  // The input has 9 copies; 1 shows that this mode writes fresh defaults and does not convert the
  // input.
  EXPECT_EQ(out->dmCopies, 1);
  EXPECT_EQ(std::u16string(out->dmDeviceName), u"P");

  // To the 3.51 format: 188 public bytes and 32 private ones.
  size = 219;
  EXPECT_FALSE(DrvConvertDevMode(u"P", &in.dm, out, &size, CDM_CONVERT351));
  EXPECT_EQ(size, 220);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The driver default above wrote 1301 bytes, so the buffer is refilled to make the check of byte
  // 220 meaningful.
  std::fill(buf.begin(), buf.end(), 0xCC);
  EXPECT_TRUE(DrvConvertDevMode(u"P", &in.dm, out, &size, CDM_CONVERT351));
  EXPECT_EQ(size, 220);
  EXPECT_EQ(out->dmSize, 188);
  EXPECT_EQ(out->dmDriverExtra, 32);
  EXPECT_EQ(out->dmSpecVersion, 0x0320);
  EXPECT_EQ(out->dmDriverVersion, 0x0350);
  EXPECT_EQ(out->dmCopies, 9);
  EXPECT_EQ(At<DWORD>(buf.data(), 188), PRIVATE_SIGNATURE);
  // The 32 private bytes are the start of the current private part, unchanged and cut off at that
  // length.
  EXPECT_EQ(std::memcmp(buf.data() + 188, &in.pdm, 32), 0);
  EXPECT_EQ(buf[220], 0xCC);  // nothing past the old record

  // Back to the current format: the old record fills what it has.
  std::vector<BYTE> old(buf.begin(), buf.begin() + 220);
  // For this mode the output record is also an input: what the old record lacks keeps the value
  // found here. Copies become 9 from the old record, while the media type stays at the 257 of
  // these defaults.
  alignas(8) DriverDevmode current = Defaults(false);
  size = 1301;
  EXPECT_TRUE(DrvConvertDevMode(u"P", reinterpret_cast<DEVMODEW*>(old.data()), &current.dm, &size, CDM_CONVERT));
  EXPECT_EQ(size, 1301);
  EXPECT_EQ(+current.dm.dmSpecVersion, 0x0401);
  EXPECT_EQ(+current.dm.dmSize, 220);
  EXPECT_EQ(+current.dm.dmDriverExtra, 1081);
  EXPECT_EQ(+current.dm.dmCopies, 9);
  EXPECT_EQ(+current.dm.dmMediaType, 257u);
  EXPECT_EQ(+current.pdm.ComponentID, 5);
  size = 1300;
  // One byte short is reported as an invalid parameter in this mode, not as an insufficient buffer
  // as in the two modes above.
  EXPECT_FALSE(DrvConvertDevMode(u"P", reinterpret_cast<DEVMODEW*>(old.data()), &current.dm, &size, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_FALSE(DrvConvertDevMode(u"P", &in.dm, out, nullptr, CDM_CONVERT));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  size = 5000;
  // 3 is none of the modes used above. The size of 5000 rules out a lack of room, and the last
  // error stays at the 0 set before: this failure gives no reason.
  EXPECT_FALSE(DrvConvertDevMode(u"P", &in.dm, out, &size, 3));
  EXPECT_EQ(GetLastError(), 0u);
}

TEST(DevmodeConvert, WriteBackInTheCallersSize) {
  alignas(8) DriverDevmode internal = Defaults(true);
  internal.dm.dmCopies = 6;
  // A caller's record of 220 + 32 bytes gets exactly that back.
  std::vector<BYTE> caller(252, 0);
  alignas(8) DriverDevmode callerHead = Defaults(false);
  // Only the public 220 bytes are copied. The header is then patched at offsets 70 and 66 to claim
  // 32 private bytes and a driver version of its own.
  std::memcpy(caller.data(), &callerHead, 220);
  WORD extra = 32, drv = 0x0123;
  std::memcpy(caller.data() + 70, &extra, 2);
  std::memcpy(caller.data() + 66, &drv, 2);
  // The same buffer also receives the full 1301 bytes further down, so it must be larger than
  // that.
  std::vector<BYTE> out(1400, 0xCC);
  ASSERT_EQ(ConvertDevmodeOut(&internal.dm, reinterpret_cast<DEVMODEW*>(caller.data()),
                              reinterpret_cast<DEVMODEW*>(out.data())), 1);
  auto* o = reinterpret_cast<DEVMODEW*>(out.data());
  // The sizes and the driver version come from the caller's record, the settings from the internal
  // one. Byte 252, the first after 220 + 32, must be untouched.
  EXPECT_EQ(o->dmSize, 220);
  EXPECT_EQ(o->dmDriverExtra, 32);
  EXPECT_EQ(o->dmDriverVersion, 0x0123);
  EXPECT_EQ(o->dmCopies, 6);
  EXPECT_EQ(+out[252], 0xCC);
  // Without a caller's record the whole record goes out.
  ASSERT_EQ(ConvertDevmodeOut(&internal.dm, nullptr, reinterpret_cast<DEVMODEW*>(out.data())), 1);
  // The output equals the internal record byte for byte, header and private part included.
  EXPECT_EQ(std::memcmp(out.data(), &internal, sizeof internal), 0);
}

}  // namespace
