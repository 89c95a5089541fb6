// The job description a device context derives from the printer's data and
// the settings record: tables of (printer data, settings) -> fields, the
// band sizing and pipeline depth rules, and the halftone cell handed to the
// engine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <support/bitmap.h>
#include <support/misc.h>
#include <win/strsafe.h>

#include <plat/codepage.h>
#include <support/net.h>

#include "command_runner.h"
#include "driver_fixture.h"

namespace {

using Fields = std::map<std::string, std::string>;

// Enable_DescribeText is called twice, first without a buffer to learn the length and then to fill
// one. The lines of the form "name = value" become map entries. The whole text is stored under the
// key "text" last, so it replaces a field of that name if there is one.
Fields Describe(const PDEV* pdev) {
  std::string text(Enable_DescribeText(pdev, nullptr, 0) + 1, '\0');
  Enable_DescribeText(pdev, text.data(), text.size());
  Fields f;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find(" = ");
    // The line "cCopies = 5" gives the key "cCopies" and the value "5", since eq + 3 steps over
    // the separator. When a name occurs twice the first line is kept, and a line without the
    // separator can be checked through "text" alone.
    if (eq != std::string::npos && !f.count(line.substr(0, eq))) f[line.substr(0, eq)] = line.substr(eq + 3);
  }
  f["text"] = text;
  return f;
}

// Builds feature lists with an exact number of codes for the rows at the 260-code limit. A count
// of zero or less gives an empty string.
std::u16string Repeat(const char16_t* text, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// One row of a table. In expect, a plain name must be a field with exactly that value. A name
// starting with "text:" asks for the rest of it somewhere in the description, "!text:" asks that
// the rest be absent, and both ignore the value beside them.
struct Case {
  const char* name;
  std::vector<std::pair<const char16_t*, DWORD>> dwords;   // printer data
  std::vector<std::pair<const char16_t*, std::u16string>> texts;
  // May be null, and then the context is made from the printer's default record unchanged.
  std::function<void(DriverDevmode&)> settings;
  std::vector<std::pair<std::string, std::string>> expect;
};

// Writes the row's printer data, makes a device context from the adjusted default record and
// compares its description. The printer is deleted at the end because the rows share one name, and
// data such as FEATURE from one row must not reach the next.
void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  std::u16string name = u"Describe";
  HANDLE printer = drvfix::InstallPrinter(name);
  // Printer data has to be in place before Enable, which derives the job's fields from it; setting
  // it later would not change this context.
  for (const auto& [n, v] : c.dwords) drvfix::SetDword(printer, n, v);
  for (const auto& [n, v] : c.texts) drvfix::SetText(printer, n, v);
  DriverDevmode dm = drvfix::DefaultRecord(name);
  if (c.settings) c.settings(dm);
  drvfix::Context ctx = drvfix::Enable(printer, &dm, name);
  ASSERT_TRUE(ctx.pdev);
  Fields f = Describe(ctx.pdev.get());
  for (const auto& [field, value] : c.expect) {
    // rfind with position 0 tries the start of the string alone, so this is a "starts with" test.
    // The substr calls then drop the 5 characters of "text:" or the 6 of "!text:".
    if (field.rfind("text:", 0) == 0) {
      EXPECT_NE(f["text"].find(field.substr(5)), std::string::npos) << field << "\n" << f["text"];
    } else if (field.rfind("!text:", 0) == 0) {
      EXPECT_EQ(f["text"].find(field.substr(6)), std::string::npos) << field;
    } else {
      // The presence check comes first because f[field] inserts an empty string for a missing
      // name. A row that expects an empty value, such as flags, would then pass without the field
      // being there.
      ASSERT_TRUE(f.count(field)) << field;
      EXPECT_EQ(f[field], value) << field;
    }
  }
  // The context was made from the printer's handle, so it is released before the printer is
  // deleted and its handle closed.
  ctx.pdev.reset();
  DeletePrinter(printer);
  ClosePrinter(printer);
}

// The QL-2200dn lists A4 with its duplex unit, Letter, Legal, ... and has
// DriverFeature bit 24 (JBIG options 64), not bit 25.
TEST(FillDevData, SurfaceResolutionAndHalftone) {
  // In epType the lowest byte is 11 for portrait and 22 for landscape, and the byte above the zero
  // one is 01, 08 or 18 (1, 8 or 24 bits) along with ColorMode 0, 1 or 2. PrinterFeature collects
  // a bit for the FEATURE codes: code 4 gives 0x0008, code 12 gives 0x0400 and code 16 gives
  // 0x4000, so "   4|  12|" reads 0x0408.
  const Case cases[] = {
      {"default A4", {}, {}, nullptr,
       {{"epType", "0x01010011"}, {"ColorMode", "0"}, {"resolutionID", "600"}, {"HalftoneType", "1"},
        {"ClusterWidth", "128"}, {"imgScale", "1000"}, {"compressMode", "2"}, {"JBig_options", "64"},
        {"WorkPaperSize", "9"}, {"feeding", "1"}, {"DriverType", "0x101"}, {"flags", ""},
        {"text:Summary Job setting", ""}, {"text:paper = A4 (210 x 297 mm)", ""}, {"text:Portrait", ""}}},
      {"a disabled resolution row", {}, {}, [](DriverDevmode& d) { d.dm.dmPrintQuality = 300; },
       {{"resolutionID", "600"}, {"HalftoneType", "1"}}},
      {"1200 dpi", {}, {}, [](DriverDevmode& d) { d.dm.dmPrintQuality = 1200; },
       {{"resolutionID", "1200"}, {"HalftoneType", "7"}, {"ClusterWidth", "64"}, {"XPhys", "9504"}}},
      {"1200 dpi, second family", {{u"DriverFeature", 0x02000000}}, {},
       [](DriverDevmode& d) { d.dm.dmPrintQuality = 1200; },
       {{"HalftoneType", "6"}, {"PrinterFeature", "0x0020"}, {"JBig_options", "8"}}},
      {"1200 printed at 600", {}, {{u"FEATURE", u"   9|"}},
       [](DriverDevmode& d) { d.dm.dmPrintQuality = 1200; },
       {{"resolutionID", "600"}, {"HighResAs600", "1"}, {"HalftoneType", "3"}}},
      {"1200 at 600, alternative cells", {}, {{u"FEATURE", u"   4|  12|"}},
       [](DriverDevmode& d) { d.dm.dmPrintQuality = 1200; },
       {{"resolutionID", "600"}, {"HalftoneType", "8"}, {"PrinterFeature", "0x0408"}}},
      {"1200 at 600 switched off again", {}, {{u"FEATURE", u"   9|  15|"}},
       [](DriverDevmode& d) { d.dm.dmPrintQuality = 1200; },
       {{"resolutionID", "1200"}, {"HighResAs600", "0"}, {"HalftoneType", "7"}}},
      {"alternative cells at 600", {}, {{u"FEATURE", u"   4|"}}, nullptr, {{"HalftoneType", "2"}}},
      {"alternative cells, second family", {{u"DriverFeature", 0x02000000}}, {{u"FEATURE", u"   4|"}},
       nullptr, {{"HalftoneType", "5"}}},
      {"a code without its bar is not read", {}, {{u"FEATURE", u"   4|   2"}}, nullptr,
       {{"PrinterFeature", "0x0008"}}},
      // At most 260 codes: a longer list is not read at all, never cut.
      {"260 codes are read", {}, {{u"FEATURE", Repeat(u"  16|", 259) + u"   4|"}}, nullptr,
       {{"PrinterFeature", "0x4008"}}},
      {"261 codes are not", {}, {{u"FEATURE", Repeat(u"  16|", 260) + u"   4|"}}, nullptr,
       {{"PrinterFeature", "0x0000"}}},
      {"quality mode draws in colour", {}, {},
       [](DriverDevmode& d) { d.pdm.QualityMode = 1; d.pdm.ScaleRatio = 100; d.pdm.ScaleOption = 2; },
       {{"epType", "0x01180011"}, {"ColorMode", "2"}, {"FitToPage", "0"}}},
      {"fax", {{u"DriverFeature", 0x40000000}}, {},
       [](DriverDevmode& d) { d.dm.dmCopies = 3; d.pdm.Copies = 3; d.dm.dmCollate = 1; },
       {{"epType", "0x01080011"}, {"ColorMode", "1"}, {"DriverType", "0x201"}, {"cCopies", "1"}}},
      {"compression 4", {}, {{u"FEATURE", u"   5|"}}, nullptr, {{"compressMode", "4"}}},
      {"no compression by the printer", {}, {{u"FEATURE", u"   5|   8|"}}, nullptr, {{"compressMode", "0"}}},
      {"no compression by the model", {{u"DriverFeature", 0x1}}, {}, nullptr,
       {{"compressMode", "0"}, {"JBig_options", "8"}}},
      {"user-defined size, wider than long", {}, {},
       [](DriverDevmode& d) { d.dm.dmPaperSize = 256; d.dm.dmPaperWidth = 2500; d.dm.dmPaperLength = 1500; },
       {{"WorkPaperSize", "256"}, {"feeding", "2"}, {"paper_type", "96"}}},
      {"user-defined size on a long-paper model", {{u"DriverFeature", 1u << 19}}, {},
       [](DriverDevmode& d) { d.dm.dmPaperSize = 256; d.dm.dmPaperWidth = 2500; d.dm.dmPaperLength = 1500; },
       {{"feeding", "1"}, {"epPageCollate", "1"}}},
      {"landscape", {}, {},
       [](DriverDevmode& d) { d.dm.dmOrientation = 2; d.pdm.Orientation = 2; },
       {{"epType", "0x01010022"}, {"XPhys", "6816"}, {"YPhys", "4768"}, {"text:Landscape", ""}}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(FillDevData, CopiesOrderAndSpool) {
  // cCopies is what the driver itself still has to repeat. Five collated copies leave 5, but five
  // uncollated ones, or five that the printer collates (feature code 3), leave 1. fMySpool turns
  // to 1 where pages must be held back to be repeated or reordered.
  const Case cases[] = {
      {"uncollated copies are the application's", {}, {},
       [](DriverDevmode& d) { d.dm.dmCopies = 5; d.pdm.Copies = 5; d.dm.dmCollate = 0; d.pdm.Collate = 0; },
       {{"cCopies", "1"}, {"epPageCollate", "0"}, {"fMySpool", "0"}}},
      {"collated copies made by the driver", {}, {},
       [](DriverDevmode& d) { d.dm.dmCopies = 5; d.pdm.Copies = 5; d.dm.dmCollate = 1; },
       {{"cCopies", "5"}, {"epPageCollate", "1"}, {"fMySpool", "1"}, {"text:collate on", ""},
        {"text:Job through spool.c", ""}}},
      {"the larger of the two copy counts", {}, {},
       [](DriverDevmode& d) { d.dm.dmCopies = 2; d.pdm.Copies = 4; d.pdm.Collate = 1; },
       {{"cCopies", "4"}, {"epPageCollate", "1"}}},
      {"collated copies made by the printer", {}, {{u"FEATURE", u"   3|"}},
       [](DriverDevmode& d) { d.dm.dmCopies = 5; d.pdm.Copies = 5; d.dm.dmCollate = 1; },
       {{"cCopies", "1"}, {"epPageCollate", "1"}, {"fMySpool", "1"}}},
      {"reverse order", {}, {}, [](DriverDevmode& d) { d.pdm.ReverseOrder = 1; },
       {{"epPageReverse", "1"}, {"fMySpool", "1"}, {"text:ReverseOrder on", ""}}},
      {"secure print", {}, {{u"FEATURE", u"   2|"}},
       [](DriverDevmode& d) {
         // Three collated copies are asked for on purpose: the row expects cCopies 1 for a secure
         // job, where an ordinary collated job would keep its count.
         d.pdm.SecuryEnable = 1; d.pdm.SecuryMode = 2; d.dm.dmCopies = 3; d.pdm.Copies = 3; d.dm.dmCollate = 1;
         // The PIN may show in the description just as the word "set". The "!text:" entry of this
         // row searches the whole text, so a PIN printed under some other field fails too.
         DM_SetText(d.pdm.StorageID, u"alice"); DM_SetText(d.pdm.StoragePWD, u"1234");
       },
       {{"SecLevel", "2"}, {"SecID", "alice"}, {"SecPassWord", "set"}, {"cCopies", "1"},
        {"!text:1234", ""}}},
      {"stored job", {}, {{u"FEATURE", u"   2|"}},
       [](DriverDevmode& d) { d.pdm.SecuryEnable = 1; d.pdm.SecuryMode = 1; d.pdm.DeleteAfterPrint = 1; },
       {{"SecLevel", "1"}, {"DeleteAfterPrint", "1"}}},
      {"secure print the printer cannot do", {}, {},
       [](DriverDevmode& d) { d.pdm.SecuryEnable = 1; d.pdm.SecuryMode = 2; DM_SetText(d.pdm.StorageID, u"alice"); },
       {{"SecLevel", "0"}, {"SecID", ""}}},
      {"accounting", {}, {},
       [](DriverDevmode& d) {
         // The account name is printed as it is, while the password follows the rule of the PIN
         // and appears as "set".
         d.pdm.AccountingEnable = 1; DM_SetText(d.pdm.ActName, u"bob"); DM_SetText(d.pdm.ActPWD, u"s3cret");
       },
       {{"AccountingEnable", "1"}, {"ActName", "bob"}, {"ActPWD", "set"}, {"!text:s3cret", ""}}},
      {"toner saving", {}, {}, [](DriverDevmode& d) { d.pdm.TonerSaving = 1; d.pdm.Density = 5; },
       {{"TonerSaving", "1"}, {"density", "5"}}},
  };
  for (const Case& c : cases) RunCase(c);
}

TEST(FillDevData, NupBookletAndDuplex) {
  // The fit-to scale of an A4 page in a 4-up cell on A4, by the paper rule.
  LONG fourUp = Lib_CalculatePaperResizeScale(g_PaperList, 1, 4, 9, 2100, 2970, 9, nullptr);
  // The scale is in thousandths. Requiring it to lie strictly between 0 and 1000 makes sure the
  // 4-up row compares against a real reduction, not a failed calculation or an unscaled page.
  ASSERT_GT(fourUp, 0);
  ASSERT_LT(fourUp, 1000);
  // The rows set dmDuplex to 2 for two-sided work, and the driver's own Duplex number picks the
  // way: 171 uses the duplex unit, 170 is manual and 173 is a booklet. The quick two-page flag
  // appears for plain 171 and goes away once the order is reversed.
  const Case cases[] = {
      {"4-up on A4", {}, {}, [](DriverDevmode& d) { d.pdm.NUP = 4; },
       {{"epType", "0x01180011"}, {"ColorMode", "2"}, {"FitToPage", "1"}, {"ScaleOption", "1"},
        {"ScaleToPage", "9"}, {"NUP", "4"}, {"imgScale", std::to_string(fourUp)}, {"text:4 - NUP Job", ""}}},
      {"two-sided by the duplex unit", {}, {},
       [](DriverDevmode& d) { d.pdm.DuplexEnable = 1; d.pdm.Duplex = 171; d.dm.dmDuplex = 2; },
       {{"DuplexEnable", "1"}, {"DuplexMode", "171"}, {"Accessory", "1"}, {"fMySpool", "1"},
        {"flags", "PDEV_QUICK2PAGE_ONECOPY"}, {"text:DMDUP_DUPLEX_BOOKLET", ""}}},
      {"two-sided in reverse order takes the slow path", {}, {},
       [](DriverDevmode& d) { d.pdm.DuplexEnable = 1; d.pdm.Duplex = 171; d.dm.dmDuplex = 2; d.pdm.ReverseOrder = 1; },
       {{"DuplexEnable", "1"}, {"flags", ""}}},
      {"manual duplex on a paper without it", {}, {},
       [](DriverDevmode& d) { d.pdm.DuplexEnable = 1; d.pdm.Duplex = 170; d.dm.dmDuplex = 2; },
       {{"DuplexEnable", "0"}, {"fMySpool", "0"}}},
      {"booklet", {}, {},
       [](DriverDevmode& d) {
         // Reverse order is switched on to show that a booklet overrides it: the row expects
         // epPageReverse 0 with epPageCollate 1, and two pages to a side although NUP was not set.
         d.pdm.DuplexEnable = 1; d.pdm.Duplex = 173; d.dm.dmDuplex = 2; d.pdm.ReverseOrder = 1;
         d.pdm.BookletSheets = 3;
       },
       {{"BookletMode", "173"}, {"NUP", "2"}, {"NUPBorder", "0"}, {"NUPLayoutStyle", "1"},
        {"epPageReverse", "0"}, {"epPageCollate", "1"}, {"ScaleToPage", "9"}, {"ScaleOption", "1"},
        {"FitToPage", "1"}, {"ColorMode", "2"}, {"BookletSheets", "3"}, {"flags", ""},
        {"text:3 of sheet to divide", ""}, {"text:DMDUP_DUPLEX_WITH_BOOKLET", ""}}},
  };
  for (const Case& c : cases) RunCase(c);
}

// The record carries the watermark's name and text, but the store named in the printer's data
// decides whether it is used. The entry therefore has to be added to the store before the context
// is made.
TEST(FillDevData, WatermarkFromTheStore) {
  HANDLE printer = drvfix::InstallPrinter(u"Mark");
  WCHAR store[MAX_PATH] = {};
  // The path comes from the printer's own data, so the test writes to the store the driver will
  // read. The size is passed in bytes, not characters.
  MISC_GetPrinterDataString(printer, u"wmINIFile", store, sizeof store);
  TyWM item{};
  WM_SetEmptyItem(&item, WM_KIND_TEXT);
  StringCchCopyW(item.szName, WM_NAME_CHARS, u"Draft");
  StringCchCopyW(item.szString, WM_STRING_CHARS, u"DRAFT");
  ASSERT_GT(WM_AddWM(store, WM_KIND_TEXT, &item), 0);
  DriverDevmode dm = drvfix::DefaultRecord(u"Mark");
  DM_SetText(dm.pdm.wmName, u"Draft");
  DM_SetText(dm.pdm.wmString, u"DRAFT");
  drvfix::Context ctx = drvfix::Enable(printer, &dm, u"Mark");
  ASSERT_TRUE(ctx.pdev);
  // Both watermark bits are masked and compared with the text bit, so a background watermark
  // switched on by mistake fails as well.
  EXPECT_EQ(ctx.pdev->flag & (PDEV_WMTEXT | PDEV_WMBG), PDEV_WMTEXT);
  ctx.pdev.reset();

  // A name the store does not hold turns nothing on.
  DM_SetText(dm.pdm.wmName, u"Missing");
  // The record still holds the text DRAFT here. That no bit is set shows the lookup by name turns
  // the watermark on, not the presence of a text.
  ctx = drvfix::Enable(printer, &dm, u"Mark");
  ASSERT_TRUE(ctx.pdev);
  EXPECT_EQ(ctx.pdev->flag & (PDEV_WMTEXT | PDEV_WMBG), 0u);
  ctx.pdev.reset();
  ClosePrinter(printer);
}

// The threshold cell the engine gets is the chosen cell through the density
// curve; toner saving screens with density 2 whatever the density.
TEST(FillDevCaps, CellThroughTheDensityCurve) {
  HANDLE printer = drvfix::InstallPrinter(u"Cell");
  // Makes a new context for each pair of settings and returns a copy of its threshold cell. The
  // copy is needed because the table belongs to the PDEV, which is released before the lambda
  // returns.
  auto cellOf = [&](LONG density, DWORD toner) {
    DriverDevmode dm = drvfix::DefaultRecord(u"Cell");
    dm.pdm.Density = density;
    dm.pdm.TonerSaving = toner;
    drvfix::Context ctx = drvfix::Enable(printer, &dm, u"Cell");
    EXPECT_TRUE(ctx.pdev);
    EXPECT_EQ(ctx.caps.cxHTPat, 128u);
    // The engine gets a pointer to the PDEV's own table, not a second copy, so the PDEV has to
    // live as long as the engine screens with it.
    EXPECT_EQ(ctx.caps.pHTPatA, ctx.pdev->Halftone_tbl);
    std::vector<BYTE> cell(ctx.pdev->Halftone_tbl, ctx.pdev->Halftone_tbl + 128 * 128);
    ctx.pdev.reset();
    return cell;
  };
  BYTE raw[HALFTONE_MAX_CELL_BYTES];
  DWORD w = 0, h = 0;
  // Cell 1 is the HalftoneType a default record gets at 600 dpi, so its raw bytes are the right
  // starting point for the expected result.
  ASSERT_TRUE(MISC_GetHalftoneTable(1, &w, &h, raw, sizeof raw));
  BYTE gamma[256];
  ASSERT_TRUE(MISC_CreateGammaTable(gamma, 2));
  std::vector<BYTE> expected(raw, raw + w * h);
  // A threshold the curve maps to 0 is lifted to 1. Under a test of grey >= threshold, a 0 would
  // turn even solid black white.
  for (BYTE& t : expected) t = gamma[t] ? gamma[t] : 1;
  EXPECT_EQ(cellOf(2, 0), expected);
  EXPECT_EQ(cellOf(6, 1), expected);
  // Without toner saving density 6 must give another cell. This keeps the line above from passing
  // merely because density had no effect.
  EXPECT_NE(cellOf(6, 0), expected);
  ClosePrinter(printer);
}

TEST(FillDevCaps, EngineGeometry) {
  HANDLE printer = drvfix::InstallPrinter(u"Geo");
  DriverDevmode dm = drvfix::DefaultRecord(u"Geo");
  drvfix::Context ctx = drvfix::Enable(printer, &dm, u"Geo");
  ASSERT_TRUE(ctx.pdev);
  const GDIINFO& g = ctx.caps;
  EXPECT_EQ(g.ulTechnology, 2u);
  EXPECT_EQ(g.ulHorzRes, ctx.pdev->pOutPaperFmt.outXPhys);
  // The size is in whole millimetres, cut and not rounded: 4960 pixels at 600 dpi are 209.97 mm
  // and give 209. The test uses float arithmetic so that borderline widths are cut the same way.
  EXPECT_EQ(g.ulHorzSize, static_cast<ULONG>(static_cast<float>(g.ulHorzRes) * 25.4f / 600.0f));
  EXPECT_EQ(g.ulAspectXY, 849u);  // 600 * sqrt(2) = 848.5
  EXPECT_EQ(g.denStyleStep, 24);
  EXPECT_EQ(g.ciDevice.RedGamma, 20000);
  EXPECT_EQ(g.ciDevice.AlignmentWhite.Y, 10000);
  EXPECT_EQ(g.ulHTPatternSize, 18u);
  EXPECT_EQ(g.flHTFlags, 0x200u);
  EXPECT_EQ(ctx.info.flGraphicsCaps, 0x7000a430u);
  EXPECT_EQ(ctx.info.iDitherFormat, BMF_1BPP);
  // The PDEV keeps its own copy of the width told to the engine, and the two must agree.
  EXPECT_EQ(ctx.pdev->HorzRes, g.ulHorzRes);
  ctx.pdev.reset();
  ClosePrinter(printer);
}

TEST(CalBandSzInfo, BandHeights) {
  // The rows fit a limit of 16 MiB (16777216 bytes) for one band: 620 * 27060 is 16777200, and
  // 14880 * 1127 is 16769760, while one line more would pass it in both cases. A page that does
  // not fit is cut into equal bands if a count up to the allowed number divides it, as 7016 / 8 =
  // 877.
  struct Case {
    DWORD epType;
    DWORD width, height;
    SHORT imgScale;
    DWORD cross, stripe, down, noBanding, bufSize;
  } cases[] = {
      // A4 at 600 dpi, 1 bit: the whole page is one band while H <= 27060.
      {DEV_1BPP, 4960, 7008, 1000, 4960, 620, 7008, 1, 620 * 7008},
      {DEV_1BPP, 4960, 27060, 1000, 4960, 620, 27060, 1, 620 * 27060},
      // 24 bits: 1127 lines fit; 7016 is not divisible by 6 or 7, by 8 it is.
      {DEV_24BPP_RGB, 4960, 7016, 1000, 4960, 14880, 877, 0, 14880 * 877 * 2},
      // A height with no divisor above 6 keeps the largest band.
      {DEV_24BPP_RGB, 4960, 7013, 500, 4960, 14880, 1127, 0, 14880 * 1127},
      {DEV_8BPP_GRAY, 100, 50, 1000, 96, 96, 50, 1, 96 * 50 * 2},
  };
  for (const Case& c : cases) {
    // The rest of the record stays zero, so the band sizes here follow from the depth, scale,
    // orientation and page size alone.
    PDEV pdev{};
    pdev.epType = c.epType;
    pdev.imgScale = c.imgScale;
    pdev.orientation = 1;
    pdev.pOutPaperFmt.outXPhys = pdev.pOutPaperFmt.XPhys = c.width;
    pdev.pOutPaperFmt.outYPhys = pdev.pOutPaperFmt.YPhys = c.height;
    Enable_CalBandSzInfo(&pdev);
    SCOPED_TRACE(testing::Message() << std::hex << c.epType << std::dec << " " << c.width << "x" << c.height);
    EXPECT_EQ(pdev.PG_Cross, c.cross);
    EXPECT_EQ(pdev.stripeBytes, c.stripe);
    EXPECT_EQ(pdev.PG_Down, c.down);
    EXPECT_EQ(pdev.NoBanding, c.noBanding);
    EXPECT_EQ(pdev.bandBufSz, c.bufSize);
    EXPECT_EQ(pdev.epType & 0xFF, 0x11u);
  }
  // Sized again after a turn: the orientation bits are replaced, not added.
  PDEV pdev{};
  // Starts with the portrait bits 0x11 already set and then asks for landscape. Merely adding 0x22
  // would leave 0x33, which is neither orientation.
  pdev.epType = DEV_1BPP | DEV_PORTRAIT;
  pdev.orientation = 2;
  pdev.pOutPaperFmt.outXPhys = 64;
  pdev.pOutPaperFmt.outYPhys = 64;
  Enable_CalBandSzInfo(&pdev);
  EXPECT_EQ(pdev.epType, DEV_1BPP | DEV_LANDSCAPE);
  // No page at all: no division by zero, nothing to band.
  PDEV empty{};
  empty.epType = DEV_1BPP;
  Enable_CalBandSzInfo(&empty);
  EXPECT_EQ(empty.bandBufSz, 0u);
}

// The rows follow one sum: free megabytes less 200, at most 500, divided by the megabytes a page
// takes. That is 16 for 1 bit and 60 for 24 bits at 600 dpi, and four times as much at 1200. With
// 250 MB free, 50 / 16 gives 3.
TEST(CalThreadJBIGMax, DepthFromFreeMemory) {
  struct Case {
    DWORD epType, resolution;
    ULONGLONG availMB;
    DWORD depth;
    SHORT enabled;
  } cases[] = {
      {DEV_1BPP, 600, 250, 3, 1},         // 50 / 16
      {DEV_1BPP, 600, 200, 30, 0},        // too little: on the engine's thread
      {DEV_1BPP, 600, 210, 1, 1},         // 10 / 16 rounds to nothing: at least one
      {DEV_1BPP, 600, 100000, 30, 1},     // 500 / 16 = 31, at most 30
      {DEV_24BPP_RGB, 600, 4000, 8, 1},   // 500 / 60
      {DEV_1BPP, 1200, 4000, 7, 1},       // 500 / 64
      {DEV_24BPP_RGB, 1200, 4000, 2, 1},  // 500 / 240
  };
  for (const Case& c : cases) {
    // The flag goes in and comes out: it enters as 1 and is cleared when memory is too short for
    // encoding on other threads.
    SHORT enabled = 1;
    EXPECT_EQ(Enable_CalThreadJBIGMax(c.epType, c.resolution, c.availMB, &enabled), c.depth) << c.availMB;
    EXPECT_EQ(enabled, c.enabled) << c.availMB;
  }
  // A flag that is already 0 skips the memory sum: 250 MB would give a depth of 3, but 30 comes
  // back.
  SHORT off = 0;
  EXPECT_EQ(Enable_CalThreadJBIGMax(DEV_1BPP, 600, 250, &off), 30u);
}

// Free memory is only the upper bound of the pages in flight: a process on
// one processor keeps three (one encoding, one drawn, one written), and
// job describe says both.
TEST(CalThreadJBIGMax, CappedByTheProcessors) {
  // The cap is the processor count plus 2 and never above 30, so 28 processors just reach it and
  // 64 gain nothing more.
  EXPECT_EQ(Enable_PipelineDepthCap(1), 3u);
  EXPECT_EQ(Enable_PipelineDepthCap(2), 4u);
  EXPECT_EQ(Enable_PipelineDepthCap(28), 30u);
  EXPECT_EQ(Enable_PipelineDepthCap(64), 30u);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  // Keeps the first processor the process may already use. Processor 0 cannot be taken for
  // granted, because a container may not allow it and setting the mask would then fail.
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // The count must follow the affinity mask and not the machine's hardware, as the depth expected
  // below depends on it.
  EXPECT_EQ(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS), 1u);
  std::u16string name = u"Depth";
  HANDLE printer = drvfix::InstallPrinter(name);
  DriverDevmode dm = drvfix::DefaultRecord(name);
  drvfix::Context ctx = drvfix::Enable(printer, &dm, name);
  Fields f = ctx.pdev ? Describe(ctx.pdev.get()) : Fields{};
  // The old mask is restored before the next fatal assertion. That assertion would leave the
  // function, and the tests that follow would stay on one processor. For the same reason a missing
  // PDEV gives empty fields above instead of an early return.
  sched_setaffinity(0, sizeof all, &all);
  ASSERT_TRUE(ctx.pdev);
  EXPECT_EQ(f["EnableThreadJBIG"], "1");
  EXPECT_EQ(f["ThreadJBIGMax"], "3");
  EXPECT_EQ(f["PipelineDepthCap"], "3");
  ctx.pdev.reset();
  DeletePrinter(printer);
  ClosePrinter(printer);
}

TEST(PrinterFeature, CodesToBits) {
  // Codes 1 to 5 give the bits 0x01 to 0x10 and 16 gives 0x4000, while 17, 0 and -3 add nothing.
  // Codes 6 and 7 together add just 0x20.
  const int codes[] = {1, 2, 3, 4, 5, 6, 7, 16, 17, 0, -3};
  EXPECT_EQ(Enable_PrinterFeatureFromList(codes, std::size(codes)), 0x401F | 0x20);
  // From 9 up the bit is two below the code: 9 gives 1 << 7, 14 gives 1 << 12 and 15 gives 1 <<
  // 13. The codes need not be in ascending order.
  const int high[] = {15, 14, 9};
  EXPECT_EQ(Enable_PrinterFeatureFromList(high, 3), 0x2000 | 0x1000 | 0x80);
}

}  // namespace

namespace {

// A printer on a TCP/IP port that reports network wake-up (feature 14) and
// has no known hardware address gets the wake-up datagram at its address
// when a device context is made. The printer's address is a loopback
// address of its own, so nothing leaves this computer.
TEST(FillDevData, WakesANetworkPrinter) {
  const char* address = "127.77.0.9";
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(NET_UDP_PORT_DISCOVERY);
  inet_pton(AF_INET, address, &at.sin_addr);
  // The socket is bound before the context is made, because a datagram sent to a port nobody
  // listens on is lost. A system that does not offer this loopback address skips the test.
  if (bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    close(s);
    GTEST_SKIP() << "cannot listen on " << address;
  }
  // With this limit recv gives up after five seconds and returns -1, so a datagram that was never
  // sent fails the length check instead of hanging the run.
  timeval wait{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  // The printer is added through the command because it needs a network port, and the driver is
  // expected to take both the address and the port number from this URI.
  auto r = testcmd::Quorlen({"printer", "add", "Net", "--port", std::string("socket://") + address + ":9100"});
  ASSERT_EQ(r.rc, 0) << r.err;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Net", &printer, nullptr));
  drvfix::SetText(printer, u"FEATURE", u"  14|");
  DriverDevmode dm = drvfix::DefaultRecord(u"Net");
  drvfix::Context ctx = drvfix::Enable(printer, &dm, u"Net");
  ASSERT_TRUE(ctx.pdev);
  EXPECT_EQ(plat::ToUtf8(ctx.pdev->pwPrinterIP), address);
  EXPECT_EQ(ctx.pdev->PortNumber, 9100) << "the port number the printer was installed with";

  BYTE datagram[64] = {};
  ssize_t n = recv(s, datagram, sizeof datagram, 0);
  // Closed before the length is asserted, so the socket is released whether or not a datagram
  // came.
  close(s);
  ASSERT_EQ(n, NET_WAKEUP_BYTES);
  EXPECT_EQ(datagram[0], 0x90);
  EXPECT_EQ(datagram[2], 0x11);
  ctx.pdev.reset();
  ClosePrinter(printer);
}

}  // namespace
