// The document side of printing: job options onto the settings record
// (checked against an independent table and against `quorlen job describe`
// of the same fields), the document readers, and `quorlen print` up to the
// job it starts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <plat/jobs.h>
#include <plat/portsink.h>
#include <win/winspool.h>
#include <printdoc/document.h>
#include <printdoc/options.h>
#include <printhost/printhost.h>
#include <settings/devmode.h>

#include "command_runner.h"
#include "examples.h"
#include "loopback_listener.h"
#include "printer_fixture.h"
#include "test_root.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Tests compare whole records byte for byte, so the buffer starts as zeros: any byte
// SetDefaultDevMode leaves alone is then equal in two records. A record with leftover memory in it
// could differ without any option having changed it.
std::vector<BYTE> DefaultRecord() {
  std::vector<BYTE> r(DRIVER_DEVMODE_SIZE, 0);
  // The name is the same for each record made here, so it can't cause a difference between the
  // record under test and the expected one.
  SetDefaultDevMode(reinterpret_cast<DriverDevmode*>(r.data()), u"P", TRUE);
  return r;
}

// Builds the expected record without going through ApplyJobOption: it starts from the same
// defaults and sets each field by its text name with DM_SetField. The fields are applied in list
// order. A field that is refused fails the test with its reason, but the rest are still applied.
std::vector<BYTE> WithFields(const Fields& fields) {
  auto r = DefaultRecord();
  for (const auto& [f, v] : fields) {
    char why[128];
    EXPECT_TRUE(DM_SetField(r.data(), r.size(), f.c_str(), v.c_str(), why, sizeof why)) << f << ": " << why;
  }
  return r;
}

// Pairs an option, as it is written after -o, with the full list of fields it may change from the
// defaults. A field the option touches but the list lacks makes the record comparison fail, so a
// new side effect of an option has to be entered here.
struct OptionCase {
  const char* option;
  Fields fields;
};

// The table is shared by the record test and by the one that compares `job describe` output, so a
// row has to hold for both. Custom paper is in tenths of a millimetre: 100x200mm gives 1000 and
// 2000. The media rows also move ScaleToPage along with the paper, while the fit rows expect 9,
// the A4 code.
const std::vector<OptionCase>& OptionCases() {
  static const std::vector<OptionCase> cases = {
      {"media=Letter", {{"dmPaperSize", "1"}, {"ScaleToPage", "1"}}},
      {"media=iso_a5_148x210mm", {{"dmPaperSize", "11"}, {"ScaleToPage", "11"}}},
      {"media=Custom.100x200mm",
       {{"dmPaperSize", "256"}, {"dmPaperWidth", "1000"}, {"dmPaperLength", "2000"}, {"ScaleToPage", "256"}}},
      {"sides=one-sided", {{"DuplexEnable", "0"}, {"dmDuplex", "1"}}},
      {"sides=two-sided-long-edge", {{"DuplexEnable", "1"}, {"Duplex", "171"}, {"dmDuplex", "2"}}},
      {"sides=two-sided-short-edge", {{"DuplexEnable", "1"}, {"Duplex", "172"}, {"dmDuplex", "3"}}},
      {"sides=manual-two-sided", {{"DuplexEnable", "1"}, {"Duplex", "170"}, {"dmDuplex", "2"}}},
      {"copies=12", {{"dmCopies", "12"}, {"Copies", "12"}}},
      {"collate=true", {{"dmCollate", "1"}, {"Collate", "1"}}},
      {"outputorder=reverse", {{"ReverseOrder", "1"}}},
      {"number-up=4", {{"NUP", "4"}}},
      {"number-up-layout=tbrl", {{"NUPLayoutStyle", "4"}}},
      {"page-border=single", {{"NUPBorder", "1"}}},
      {"booklet=right", {{"DuplexEnable", "1"}, {"Duplex", "173"}, {"dmDuplex", "2"}, {"BookletLayout", "1"}}},
      {"booklet=left", {{"DuplexEnable", "1"}, {"Duplex", "173"}, {"dmDuplex", "2"}, {"BookletLayout", "0"}}},
      {"booklet=none", {{"DuplexEnable", "0"}, {"dmDuplex", "1"}}},
      {"booklet-sheets=all", {{"BookletDivideMode", "1"}}},
      {"booklet-sheets=4", {{"BookletDivideMode", "0"}, {"BookletSheets", "4"}}},
      {"booklet-reduction=false", {{"DuplexEnable", "1"}, {"Duplex", "174"}, {"dmDuplex", "2"}}},
      {"twin-color=true", {{"TwinColorEnable", "1"}, {"QualityMode", "1"}}},
      {"twin-color-threshold=60", {{"TwinColorDiff", "60"}}},
      {"orientation-requested=4", {{"dmOrientation", "2"}, {"Orientation", "2"}}},
      {"print-scaling=fit", {{"ScaleOption", "1"}, {"ScaleToPage", "9"}}},
      {"fit-to-page", {{"ScaleOption", "1"}, {"ScaleToPage", "9"}}},
      {"scaling=50", {{"ScaleOption", "2"}, {"ScaleRatio", "50"}}},
      {"resolution=1200dpi", {{"dmPrintQuality", "1200"}, {"dmYResolution", "1200"}}},
      {"media-type=plain", {{"dmMediaType", "257"}}},
      {"media-source=tray-2", {{"dmDefaultSource", "257"}}},
      {"print-darkness=100", {{"Density", "7"}}},
      {"print-darkness=0", {{"Density", "1"}}},
      {"toner-saving=true", {{"TonerSaving", "1"}}},
      {"watermark=Draft", {{"wmName", "Draft"}}},
      {"job-hold-until=indefinite", {{"SecuryEnable", "1"}, {"SecuryMode", "1"}}},
      {"job-password=4711", {{"SecuryEnable", "1"}, {"SecuryMode", "2"}, {"StoragePWD", "4711"}}},
      {"stored-job-name=Payroll", {{"StorageID", "Payroll"}}},
      {"delete-after-print=false", {{"DeleteAfterPrint", "0"}}},
  };
  return cases;
}

// Applies each option to a fresh default record, so that no row depends on the one before it, and
// expects the same bytes as setting the listed fields directly.
TEST(JobOptions, EachOptionSetsItsFieldsAndNothingElse) {
  for (const OptionCase& c : OptionCases()) {
    auto record = DefaultRecord();
    // Receives the options that have no field in the settings record, such as page-set. Each call
    // needs one, even where only the record is looked at.
    printdoc::HostOptions host;
    std::string reason;
    ASSERT_TRUE(printdoc::ApplyJobOption(c.option, record.data(), record.size(), &host, &reason))
        << c.option << ": " << reason;
    // Comparing all the bytes, not just the listed fields, is what proves the "nothing else" half
    // of the test's name.
    EXPECT_EQ(record, WithFields(c.fields)) << c.option;
  }
}

// A refusal has two duties here: its reason names the option, and the record stays as it was. The
// second matters because a caller may go on with the same record after a refusal, as the end of
// this test does.
TEST(JobOptions, RefusedValuesNameTheOptionAndItsChoices) {
  const char* refused[] = {"media=A0",         "media=Custom.10x20mm", "sides=both",      "copies=0",
                           "copies=1000",      "number-up=3",          "number-up-layout=x", "resolution=300dpi",
                           "orientation-requested=5", "print-darkness=101", "job-password=12", "media-source=roof",
                           "job-hold-until=tomorrow", "no-such-option=1", "booklet=top", "booklet-sheets=21",
                           "booklet-sheets=0", "twin-color-threshold=256"};
  for (const char* option : refused) {
    auto record = DefaultRecord();
    // Copied before the call, because a value refused halfway through could already have changed
    // some of the fields.
    auto before = record;
    printdoc::HostOptions host;
    std::string reason;
    EXPECT_FALSE(printdoc::ApplyJobOption(option, record.data(), record.size(), &host, &reason)) << option;
    // Cuts the text before the equals sign, so "media=A0" gives "media". Every entry in the list
    // must therefore contain an equals sign; an option written bare, like fit-to-page, would give
    // strchr nothing to find and can't be added here as it stands.
    std::string name(option, std::strchr(option, '='));
    EXPECT_NE(reason.find(name), std::string::npos) << reason;
    EXPECT_EQ(record, before) << option;
  }
  // A reason must also tell the user what would have been accepted, so a wrong value for sides has
  // to bring up one of the right ones.
  std::string reason;
  auto record = DefaultRecord();
  printdoc::HostOptions host;
  ASSERT_FALSE(printdoc::ApplyJobOption("sides=both", record.data(), record.size(), &host, &reason));
  EXPECT_NE(reason.find("two-sided-long-edge"), std::string::npos) << reason;
  // page-set picks pages on the host's side, so its effect is looked for in the host options and
  // not in the record.
  ASSERT_TRUE(printdoc::ApplyJobOption("page-set=even", record.data(), record.size(), &host, &reason));
  EXPECT_EQ(host.pageSet, printdoc::HostOptions::kEven);
}

// On its own, booklet=right sets Duplex to 173. After booklet-reduction=false has set it to 174,
// the binding must add only BookletLayout and leave the 174 alone; otherwise the order of two -o
// options would undo the user's choice.
TEST(JobOptions, BookletBindingKeepsTheChosenReduction) {
  auto record = DefaultRecord();
  printdoc::HostOptions host;
  std::string reason;
  ASSERT_TRUE(printdoc::ApplyJobOption("booklet-reduction=false", record.data(), record.size(), &host, &reason));
  ASSERT_TRUE(printdoc::ApplyJobOption("booklet=right", record.data(), record.size(), &host, &reason));
  EXPECT_EQ(record, WithFields({{"DuplexEnable", "1"}, {"Duplex", "174"}, {"dmDuplex", "2"}, {"BookletLayout", "1"}}));
}

// The driver's own description of a job with -o equals the one with the
// fields the option stands for.
TEST(JobOptions, DescribeOfTheOptionEqualsDescribeOfItsFields) {
  HANDLE desk = testprinter::Install(u"Desk");
  ASSERT_NE(desk, nullptr);
  testprinter::SetText(desk, u"FEATURE", u"2|");  // it holds stored and secure jobs
  ClosePrinter(desk);
  // With a printer, a watermark is found in its store: name, text and kind.
  ASSERT_EQ(testcmd::Run("quorlen", {"watermark", "add", "--printer", "Desk", "--text", "DRAFT", "--name", "Draft"}).rc, 0);
  // Each row is copied because the watermark row gets other fields below, and the table is a
  // static shared with the other tests. Iterating by reference would not even compile against the
  // const table.
  for (OptionCase c : OptionCases()) {
    // The comparison goes through std::string because the option is a char pointer; comparing two
    // pointers would test addresses, not text.
    if (c.option == std::string("watermark=Draft")) {
      c.fields = {{"wmName", "Draft"}, {"wmString", "DRAFT"}, {"WMBGEnable", "0"}};
    }
    // On A4 whatever the locale's default paper, as the table expects; on
    // A5 for manual two-sided, which this printer does not do on A4.
    const bool a5 = c.option == std::string("sides=manual-two-sided");
    // The paper comes before the row's own option here, and before its fields below. A media row
    // thus names its paper last on both command lines: for media=Letter, media=A4 is followed by
    // media=Letter, and dmPaperSize=9 by dmPaperSize=1.
    std::vector<std::string> withOption{"job", "describe", "--printer", "Desk", "-o", a5 ? "media=A5" : "media=A4",
                                        "-o", c.option};
    std::vector<std::string> withFields{"job", "describe", "--printer", "Desk", a5 ? "dmPaperSize=11" : "dmPaperSize=9",
                                        a5 ? "ScaleToPage=11" : "ScaleToPage=9"};
    for (const auto& [f, v] : c.fields) withFields.push_back(f + "=" + v);
    auto a = testcmd::Run("quorlen", withOption);
    auto b = testcmd::Run("quorlen", withFields);
    EXPECT_EQ(a.rc, 0) << c.option << a.err;
    // The two outputs are compared whole, so the test needs no list of the values the driver
    // derives: whatever it works out from the option, it must work out from the plain fields too.
    EXPECT_EQ(a.out, b.out) << c.option;
  }
  auto bad = testcmd::Run("quorlen", {"job", "describe", "--printer", "Desk", "-o", "sides=both"});
  EXPECT_EQ(bad.rc, 2);
  EXPECT_NE(bad.err.find("sides"), std::string::npos);
}

// What one printer cannot do is refused with that printer's choices;
// `quorlen printer options` lists them with the defaults.
TEST(JobOptions, EachPrinterTakesOnlyWhatItCanDo) {
  // Building a std::pair from the literals turns them into pointers, which gives both entries the
  // same type, as the braced list needs.
  for (auto [name, model] : {std::pair{u"Long", "ql1900lp"}, std::pair{u"Wide", "ql2600tc"}}) {
    HANDLE h = testprinter::Install(name, model);
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
  }
  // One run of `job describe`: the exit code is 0 for an option the printer takes and 2 for one it
  // refuses.
  struct Case {
    const char* printer;
    const char* option;
    int rc;
    const char* said;  // in the refusal
  };
  // The same option appears with different printers to show that the limits belong to the model:
  // A3 is taken by Wide and refused by Desk. Values on both sides of a limit are tried as well:
  // Long takes a length of 1000 mm and refuses 1300 mm, since its range ends at 1200.
  const Case cases[] = {
      {"Long", "sides=two-sided-long-edge", 2, "sides takes one-sided"},
      {"Long", "media=A5", 2, "a4, letter, legal, Custom.WxHmm"},
      {"Long", "media=Custom.210x1000mm", 0, ""},
      {"Long", "media=Custom.210x1300mm", 2, "length 127..1200 mm"},
      {"Wide", "media=A3", 0, ""},
      {"Desk", "media=A3", 2, "media takes a4"},
      {"Desk", "media-source=tray-2", 0, ""},
      {"Desk", "media-source=tray-4", 2, "media-source takes"},
      {"Desk", "media-type=thick", 0, ""},
      {"Long", "booklet=left", 2, "booklet takes none"},
      {"Desk", "booklet=right", 0, ""},
  };
  HANDLE desk = testprinter::Install(u"Desk");
  ClosePrinter(desk);
  for (const Case& c : cases) {
    auto r = testcmd::Run("quorlen", {"job", "describe", "--printer", c.printer, "-o", c.option});
    EXPECT_EQ(r.rc, c.rc) << c.printer << " " << c.option << ": " << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
  // The listing has to agree with the refusals above: Long offers the same paper names here as in
  // the message for media=A5, and one-sided is its only choice for sides.
  auto listed = testcmd::Run("quorlen", {"printer", "options", "Long"});
  EXPECT_EQ(listed.rc, 0);
  EXPECT_NE(listed.out.find("media\n    choices: a4, letter, legal, Custom.WxHmm"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("sides\n    choices: one-sided\n    default: one-sided"), std::string::npos);
  EXPECT_NE(listed.out.find("media-type\n    choices:"), std::string::npos);
}

// Binary mode keeps the bytes as given. The stream is a temporary that is closed at the end of the
// statement, so the file is complete before the next line opens it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sets only the printable area and its offset from the paper's corner. Resolution and scaling stay
// at the struct's own defaults, and the sizes expected below count on 600 dpi, so changing that
// default would break them.
printdoc::PageGeometry Geometry(int w, int h) {
  printdoc::PageGeometry g;
  g.originX = 100;
  g.originY = 100;
  g.width = w;
  g.height = h;
  return g;
}

TEST(Documents, PbmOfThePrintableAreaComesBackBitForBit) {
  std::string dir = testroot::Fresh();
  const int w = 203, h = 77;  // odd width: the last byte of each row is partial
  std::string raster;
  for (int y = 0; y < h; ++y) {
    // A row takes (203 + 7) / 8 = 26 bytes. The last one, at x = 25, holds only 203 - 25 * 8 = 3
    // pixels, so the mask 0xE0 clears its five unused bits. With those bits clear, the result can
    // be compared with the raster as whole bytes.
    for (int x = 0; x < (w + 7) / 8; ++x) raster += static_cast<char>((x * 37 + y * 11) & (x == w / 8 ? 0xE0 : 0xFF));
  }
  WriteFile(dir + "/page.pbm", "P4\n# a comment\n203 77\n" + raster);
  std::string reason;
  auto doc = printdoc::OpenDocument(dir + "/page.pbm", &reason);
  ASSERT_TRUE(doc) << reason;
  auto g = Geometry(w, h);
  ASSERT_EQ(doc->PageCount(g), 1);
  printdoc::PageBitmap page;
  // The third and fourth arguments are the first row and the number of rows; -1 stands for all the
  // rows that remain.
  ASSERT_TRUE(doc->Render(0, g, 0, -1, &page, &reason)) << reason;
  EXPECT_EQ(page.format, printdoc::PageBitmap::kMono1);
  EXPECT_EQ(page.x, 0);
  EXPECT_EQ(page.y, 0);
  EXPECT_EQ(page.width, w);
  EXPECT_EQ(page.height, h);
  // Equality of the whole buffer also fixes the layout: rows of 26 bytes follow one another with
  // no padding between them.
  EXPECT_EQ(std::string(page.data.begin(), page.data.end()), raster);
  // A band of it is the same rows.
  printdoc::PageBitmap band;
  ASSERT_TRUE(doc->Render(0, g, 20, 10, &band, &reason));
  // A band reports its position on the page, not within itself. Its bytes are those from 20 * 26 =
  // 520 on, 260 in all.
  EXPECT_EQ(band.y, 20);
  EXPECT_EQ(std::string(band.data.begin(), band.data.end()), raster.substr(20 * ((w + 7) / 8), 10 * ((w + 7) / 8)));
}

TEST(Documents, NetpbmFilesOfSeveralImagesArePages) {
  std::string dir = testroot::Fresh();
  // Raw PPM, plain PGM and plain PBM in one file.
  std::string ppm = "P6 2 1 255\n";
  // The length is given because the pixel data contains zero bytes, at which a plain C string
  // would end. The two pixels are a red one and a blue one.
  ppm += std::string("\xFF\x00\x00\x00\x00\xFF", 6);
  // The next header follows the raw pixels directly, so the reader must stop after exactly 2 * 1 *
  // 3 = 6 bytes to find it. The grey image has a maximum of 15, which exercises the scaling of
  // samples to 0..255.
  ppm += "P2 2 2 15\n0 15\n15 0\nP1 3 1\n1 0 1\n";
  WriteFile(dir + "/three.pnm", ppm);
  std::string reason;
  auto doc = printdoc::OpenDocument(dir + "/three.pnm", &reason);
  ASSERT_TRUE(doc) << reason;
  auto g = Geometry(100, 100);
  // Without this the tiny images would be enlarged to fill the area, and the bytes could not be
  // compared with those in the file.
  g.scaling = printdoc::Scaling::kNone;  // a pixel a dot
  ASSERT_EQ(doc->PageCount(g), 3);
  printdoc::PageBitmap p;
  ASSERT_TRUE(doc->Render(0, g, 0, -1, &p, &reason));
  EXPECT_EQ(p.format, printdoc::PageBitmap::kRgb24);
  EXPECT_EQ(p.data, (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 255}));
  ASSERT_TRUE(doc->Render(1, g, 0, -1, &p, &reason));
  // The samples 0 and 15 out of 15 come back as 0 and 255.
  EXPECT_EQ(p.data, (std::vector<std::uint8_t>{0, 255, 255, 0}));
  ASSERT_TRUE(doc->Render(2, g, 0, -1, &p, &reason));
  // The plain pixels 1 0 1 fill a byte from the top bit down: 101 followed by five unused zero
  // bits is 0xA0.
  EXPECT_EQ(p.data, (std::vector<std::uint8_t>{0xA0}));
  // Pages count from 0, so index 3 is one past the last of the three images and must fail, not
  // repeat a page.
  EXPECT_FALSE(doc->Render(3, g, 0, -1, &p, &reason));

  // The header promises 10 * 10 = 100 bytes and only 50 follow. The message counts images from 1,
  // unlike the page index.
  WriteFile(dir + "/short.pgm", "P5 10 10 255\n" + std::string(50, '\0'));
  EXPECT_FALSE(printdoc::OpenDocument(dir + "/short.pgm", &reason));
  EXPECT_NE(reason.find("ends inside image 1"), std::string::npos) << reason;
  // The header asks for some 1.25e15 bytes of pixels and none follow. The document has to be
  // refused when it is opened.
  WriteFile(dir + "/huge.pbm", "P4 99999999 99999999\n");
  EXPECT_FALSE(printdoc::OpenDocument(dir + "/huge.pbm", &reason));
  WriteFile(dir + "/binary.bin", std::string("\x01\x02\x00\x03", 4));
  EXPECT_FALSE(printdoc::OpenDocument(dir + "/binary.bin", &reason));
}

// A picture without a resolution has no size of its own: it is fitted to
// the printable area and centred, unless the scaling is none (a pixel a
// dot, centred). One with a resolution keeps its size where it fits.
TEST(Documents, PicturesArePlacedOnThePrintableArea) {
  std::string dir = testroot::Fresh();
  WriteFile(dir + "/wide.pgm", "P5 400 100 255\n" + std::string(400 * 100, '\x80'));
  std::string reason;
  auto doc = printdoc::OpenDocument(dir + "/wide.pgm", &reason);
  ASSERT_TRUE(doc) << reason;
  // 2 is landscape, as in dmOrientation: the picture is 400 wide and 100 high.
  EXPECT_EQ(doc->Orientation(0), 2);
  // A PNG of 150 x 100 pixels at 300 dpi: half an inch by a third.
  std::string png = dir + "/sized.png";
  {
    FILE* f = fopen(png.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(w);
    png_init_io(w, f);
    png_set_IHDR(w, info, 150, 100, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // pHYs counts pixels per metre: 11811 * 0.0254 is 299.9994, the nearest whole number to 300
    // dpi.
    png_set_pHYs(w, info, 11811, 11811, PNG_RESOLUTION_METER);  // 300 dpi
    png_write_info(w, info);
    std::vector<png_byte> row(150, 0x40);
    for (int y = 0; y < 100; ++y) png_write_row(w, row.data());
    png_write_end(w, nullptr);
    png_destroy_write_struct(&w, &info);
    // The file has to be closed before the document is opened, or its last bytes might still sit
    // in the stdio buffer.
    fclose(f);
  }
  auto sized = printdoc::OpenDocument(png, &reason);
  ASSERT_TRUE(sized) << reason;
  // The expected boxes follow from the scale and from centring. Fitting 400 x 100 into 200 x 300
  // scales by 0.5 to 200 x 50, with (300 - 50) / 2 = 125 rows above. Filling 800 x 800 scales by 8
  // to 3200 x 800, so x is (800 - 3200) / 2 = -1200. The sized picture doubles to 300 x 200 at 600
  // dpi; in an area 200 wide it shrinks to 200 x 133, at y 233.
  struct {
    // A borrowed pointer: the documents opened above own the objects and outlive the table.
    printdoc::Document* doc;
    int areaW, areaH;
    printdoc::Scaling scaling;
    int x, y, w, h;
  } cases[] = {
      {doc.get(), 200, 300, printdoc::Scaling::kAuto, 0, 125, 200, 50},    // larger: fitted
      {doc.get(), 800, 800, printdoc::Scaling::kAuto, 0, 300, 800, 200},   // smaller: fitted too
      {doc.get(), 800, 800, printdoc::Scaling::kFit, 0, 300, 800, 200},
      {doc.get(), 800, 800, printdoc::Scaling::kNone, 200, 350, 400, 100},  // a pixel a dot, centred
      {doc.get(), 800, 800, printdoc::Scaling::kFill, -1200, 0, 3200, 800},  // covers the area, cut
      {sized.get(), 600, 600, printdoc::Scaling::kAuto, 150, 200, 300, 200},  // at 600 dpi: its size
      {sized.get(), 200, 600, printdoc::Scaling::kAuto, 0, 233, 200, 133},   // too wide: fitted
      {sized.get(), 600, 600, printdoc::Scaling::kFit, 0, 100, 600, 400},
  };
  for (const auto& c : cases) {
    auto g = Geometry(c.areaW, c.areaH);
    g.scaling = c.scaling;
    printdoc::PageBitmap place;
    // Picture gives the placement of the whole picture, which may reach beyond the area: x is
    // negative for the fill case, and the width is not cut to the area.
    ASSERT_TRUE(c.doc->Picture(0, g, &place));
    EXPECT_EQ(place.x, c.x) << c.areaW << " " << static_cast<int>(c.scaling);
    EXPECT_EQ(place.y, c.y) << c.areaW << " " << static_cast<int>(c.scaling);
    EXPECT_EQ(place.width, c.w) << c.areaW << " " << static_cast<int>(c.scaling);
    EXPECT_EQ(place.height, c.h) << c.areaW << " " << static_cast<int>(c.scaling);
  }
}

using printtest::Examples;

TEST(Documents, PdfTextRendersSolidAtTheDeviceResolution) {
  std::string reason;
  auto doc = printdoc::OpenDocument(Examples() + "/example.pdf", &reason);
  ASSERT_TRUE(doc) << reason;
  // A4 at 600 dpi with a printable area 4 mm in from the corner.
  printdoc::PageGeometry g;
  // 4 mm at 600 dpi is 94.5 dots, taken as 94. With the same margin on both sides the width is
  // 4960 - 2 * 94 = 4772, where 4960 dots are the 210 mm of A4.
  g.originX = g.originY = 94;
  g.width = 4772;
  g.height = 6826;
  ASSERT_EQ(doc->PageCount(g), 3);
  printdoc::PageBitmap page;
  ASSERT_TRUE(doc->Render(0, g, 0, 2000, &page, &reason)) << reason;
  // Black text on white needs no colour: the page comes as 1 bit, which
  // holds no anti-aliased edge by its nature.
  ASSERT_EQ(page.format, printdoc::PageBitmap::kMono1);
  // The leftmost pixel is the top bit of its byte: x = 10 is bit 5 of byte 1. Rows are found by
  // the stride, which may be larger than the pixels need.
  auto ink = [&](int x, int y) { return (page.data[static_cast<size_t>(y) * page.stride + x / 8] >> (7 - x % 8)) & 1; };
  size_t black = 0;
  int firstRow = -1;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (!ink(x, y)) continue;
      ++black;
      if (firstRow < 0) firstRow = y;
    }
  }
  EXPECT_GT(black, 20000u);  // the text is there
  // The title's first ink lies below and right of the point where the page
  // places it (56 pt, 56 pt from the paper's corner).
  EXPECT_GE(firstRow, 56 * 600 / 72 - 94);
  EXPECT_LT(firstRow, 56 * 600 / 72 - 94 + 100);
  // The same rows drawn in two bands are the page drawn at once.
  printdoc::PageBitmap upper, lower;
  ASSERT_TRUE(doc->Render(0, g, 0, 777, &upper, &reason)) << reason;
  ASSERT_TRUE(doc->Render(0, g, 777, 2000 - 777, &lower, &reason)) << reason;
  // Appending works because a band holds nothing but its own rows, in the same format and stride
  // as the page. The 777 and 1223 rows together make up the 2000 drawn at once.
  upper.data.insert(upper.data.end(), lower.data.begin(), lower.data.end());
  EXPECT_EQ(upper.data, page.data);
  // The photo and grey ramp page comes in colour, its text solid black.
  printdoc::PageBitmap photo;
  ASSERT_TRUE(doc->Render(2, g, 0, -1, &photo, &reason)) << reason;
  ASSERT_EQ(photo.format, printdoc::PageBitmap::kRgb24);
  size_t grey = 0, solid = 0;
  // Only the red byte of each pixel is looked at. Stepping by 3 across row ends stays on red
  // because a row of 4772 * 3 = 14316 bytes divides by 3, and it is also a multiple of 4, so
  // alignment to 4 adds no padding.
  for (size_t i = 0; i < static_cast<size_t>(photo.stride) * 600; i += 3) {  // the title's rows
    solid += photo.data[i] == 0;
  }
  // Counts pixels whose red is neither full black nor white, over the whole page: these come from
  // the photo and the ramp.
  for (size_t i = 0; i < photo.data.size(); i += 3) grey += photo.data[i] != 0 && photo.data[i] != 255;
  EXPECT_GT(solid, 5000u);
  EXPECT_GT(grey, 100000u);
}

// Each colour of a PDF page comes back as its own red, green and blue
// bytes in every column, the row's last ones included.
TEST(Documents, PdfColoursComeBackExactly) {
  // A row of 37 pixels is 111 bytes, not a multiple of 4, and the width is not a multiple of 8 or
  // 16 either. A conversion that works in blocks or mixes up width and stride would go wrong in
  // the last columns.
  const int w = 37, h = 3;
  // The three channels step by different amounts, so swapped or shifted channels show up. Column
  // 36, for instance, is 252, 252 and 110: 36 * 29 + 90 = 1134, less 4 * 256.
  auto colour = [](int x) {
    return std::vector<int>{x * 7 % 256, (x * 13 + 40) % 256, (x * 29 + 90) % 256};
  };
  std::string content;
  for (int x = 0; x < w; ++x) {
    char op[96];
    std::vector<int> c = colour(x);
    // Each column is a filled rectangle one point wide and as high as the page. Six decimals are
    // plenty for the value to round back to the same byte: the error is far below half of 1/255.
    std::snprintf(op, sizeof op, "%.6f %.6f %.6f rg %d 0 1 %d re f\n", c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, x, h);
    content += op;
  }
  // The file has no cross-reference table, so opening it relies on the reader finding the objects
  // by itself. The stream's length is taken from the content, which must therefore be complete
  // before this line.
  const std::string pdf = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                          "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                          "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                          std::to_string(h) + "] /Contents 4 0 R >> endobj\n4 0 obj << /Length " +
                          std::to_string(content.size()) + " >> stream\n" + content +
                          "endstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
  std::string dir = testroot::Fresh();
  WriteFile(dir + "/colours.pdf", pdf);
  std::string reason;
  auto doc = printdoc::OpenDocument(dir + "/colours.pdf", &reason);
  ASSERT_TRUE(doc) << reason;
  auto g = Geometry(w, h);
  // At 72 dpi a point is one dot, so each rectangle covers exactly one column of pixels. The
  // origin goes to 0 because the page is as large as the area; the 100 dots that Geometry sets
  // would move it out of view.
  g.dpiX = g.dpiY = 72;
  g.originX = g.originY = 0;
  printdoc::PageBitmap p;
  ASSERT_TRUE(doc->Render(0, g, 0, -1, &p, &reason)) << reason;
  ASSERT_EQ(p.format, printdoc::PageBitmap::kRgb24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* px = &p.data[static_cast<size_t>(y) * p.stride + 3 * static_cast<size_t>(x)];
      EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), colour(x)) << x << "," << y;
    }
  }
}

TEST(Documents, TextIsLaidOutInPagesOfGlyphRuns) {
  std::string reason;
  auto doc = printdoc::OpenDocument(Examples() + "/example.txt", &reason);
  ASSERT_TRUE(doc) << reason;
  auto g = Geometry(4800, 6600);
  int pages = doc->PageCount(g);
  ASSERT_GE(pages, 3);  // 126 lines at 10 pt, then a form feed
  const printdoc::TextPage* first = doc->Text(0, g);
  ASSERT_TRUE(first);
  EXPECT_GT(first->cellWidth, 0);
  EXPECT_EQ(first->runs.front().text, U"Quorlen example text");
  // Strictly growing y means that each run is a line of its own and that the runs come from top to
  // bottom.
  for (size_t i = 1; i < first->runs.size(); ++i) EXPECT_GT(first->runs[i].y, first->runs[i - 1].y);
  EXPECT_LE(first->runs.back().y, g.height);
  const printdoc::TextPage* last = doc->Text(pages - 1, g);
  ASSERT_TRUE(last);
  // The text after the form feed must stand alone on the last page, even though the page before it
  // may have room left.
  ASSERT_EQ(last->runs.size(), 1u);
  EXPECT_EQ(last->runs[0].text, U"After a form feed this starts a new page.");
  EXPECT_EQ(doc->Text(2, g)->runs.size() + doc->Text(1, g)->runs.size() + first->runs.size() > 120, true);
  // The bitmap fallback: ink, without grey.
  printdoc::PageBitmap bm;
  // This is the way text comes out when it is asked for as a bitmap: one byte per pixel, 0 for
  // black, as the loop below reads it.
  ASSERT_TRUE(doc->Render(0, g, 0, 400, &bm, &reason)) << reason;
  size_t black = 0, grey = 0;
  for (int y = 0; y < bm.height; ++y) {
    for (int x = 0; x < bm.width; ++x) {
      std::uint8_t v = bm.data[static_cast<size_t>(y) * bm.stride + x];
      black += v == 0;
      grey += v != 0 && v != 255;
    }
  }
  EXPECT_GT(black, 1000u);
  // Any value between black and white would be an anti-aliased edge, which has no place in text
  // meant for a black and white device.
  EXPECT_EQ(grey, 0u);
}

// Wide East Asian characters take two cells: a line wraps by cells, and
// a wide character that does not fit goes to the next line whole.
TEST(Documents, WideCharactersTakeTwoCells) {
  EXPECT_EQ(printdoc::CellsOf(U'a'), 1);
  EXPECT_EQ(printdoc::CellsOf(U'\u00e9'), 1);
  EXPECT_EQ(printdoc::CellsOf(U'\u4e2d'), 2);   // CJK
  EXPECT_EQ(printdoc::CellsOf(U'\uac00'), 2);   // Hangul
  EXPECT_EQ(printdoc::CellsOf(U'\uff21'), 2);   // fullwidth A
  std::string dir = testroot::Fresh();
  std::string reason;
  // The example text is opened only to learn the width of a cell at this resolution, which depends
  // on the font and can't be written down as a number here.
  auto probe = printdoc::OpenDocument(Examples() + "/example.txt", &reason);
  ASSERT_TRUE(probe) << reason;
  auto g = Geometry(4800, 6600);
  const int cell = probe->Text(0, g)->cellWidth;
  // Ten cells a line between the side margins: "abc" then wide characters.
  const int margin = g.dpiX / 4 - g.originX;
  // The extra half cell keeps the line at ten cells whichever way a division rounds; a width of
  // exactly ten could come out as nine.
  g.width = cell * 10 + cell / 2 + 2 * margin;
  WriteFile(dir + "/wide.txt", "abc\u4e2d\u6587\u4e2d\u6587x\n");  // 3 + 8 cells, then x
  auto doc = printdoc::OpenDocument(dir + "/wide.txt", &reason);
  ASSERT_TRUE(doc) << reason;
  const printdoc::TextPage* page = doc->Text(0, g);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->runs.size(), 2u);
  EXPECT_EQ(page->runs[0].text, U"abc\u4e2d\u6587\u4e2d");  // 9 cells: the next wide one does not fit
  // The wide character that did not fit opens the next line whole, followed by the x, so nothing
  // is lost or split at the wrap.
  EXPECT_EQ(page->runs[1].text, U"\u6587x");
}

// The example PNG has no pHYs: fitted to the area, or a pixel a dot when
// the scaling is none.
TEST(Documents, PngWithoutResolutionIsFitted) {
  std::string reason;
  auto doc = printdoc::OpenDocument(Examples() + "/example.png", &reason);
  ASSERT_TRUE(doc) << reason;
  printdoc::PageBitmap p;
  auto g = Geometry(4000, 4000);
  ASSERT_TRUE(doc->Render(0, g, 0, -1, &p, &reason));
  // The picture is 600 x 450 pixels, so a width of 4000 gives a height of 4000 * 450 / 600 = 3000.
  EXPECT_EQ(p.width, 4000);
  EXPECT_EQ(p.height, 3000);
  g.scaling = printdoc::Scaling::kNone;
  ASSERT_TRUE(doc->Render(0, g, 0, -1, &p, &reason));
  EXPECT_EQ(p.width, 600);
  EXPECT_EQ(p.height, 450);
}

// 30 x 20 pixels at 300 pixels an inch, as PNG (pHYs) and as JPEG (JFIF density).
void WritePictures(const std::string& dir) {
  // One buffer of 600 grey pixels serves both files. The JPEG comes after the PNG is finished, and
  // neither writer changes the pixels.
  std::vector<png_byte> grey(30 * 20, 0x40);
  FILE* f = fopen((dir + "/dense.png").c_str(), "wb");
  // ASSERT returns from this helper only, not from the test that called it, and it needs a
  // function returning void. After a failure here the test goes on until it can't open the
  // picture.
  ASSERT_TRUE(f);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, 30, 20, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < 20; ++y) png_write_row(png, grey.data() + y * 30);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);

  f = fopen((dir + "/dense.jpg").c_str(), "wb");
  ASSERT_TRUE(f);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error handler has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = 30;
  c.image_height = 20;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // This needs the colour space set above and resets the density to "unknown", so the density must
  // be set after it and not before.
  jpeg_set_defaults(&c);
  // Unit 1 means dots per inch, so 300 here states the same resolution as the 11811 per metre in
  // the PNG.
  c.density_unit = 1;
  c.X_density = c.Y_density = 300;
  jpeg_start_compress(&c, TRUE);
  // The library advances next_scanline as it takes rows; the loop must not count by itself.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = grey.data() + c.next_scanline * 30;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

TEST(Documents, PicturesWithAResolutionPrintAtThatSize) {
  std::string dir = testroot::Fresh();
  WritePictures(dir);
  for (const char* name : {"/dense.png", "/dense.jpg"}) {
    std::string reason;
    auto doc = printdoc::OpenDocument(dir + name, &reason);
    ASSERT_TRUE(doc) << name << reason;
    printdoc::PageBitmap p;
    // The area is far larger than the picture, so a lost resolution would show at once: the
    // picture would be fitted to a width of 4000.
    ASSERT_TRUE(doc->Render(0, Geometry(4000, 4000), 0, -1, &p, &reason));
    EXPECT_EQ(p.width, 60) << name;  // a tenth of an inch at 600 dpi
    EXPECT_EQ(p.height, 40) << name;
  }
}

TEST(PrintCommand, ChecksEverythingBeforeTheJobStarts) {
  HANDLE desk = testprinter::Install(u"Desk");
  ASSERT_NE(desk, nullptr);
  ClosePrinter(desk);
  std::string pdf = Examples() + "/example.pdf";
  // This must run before the default printer is set below, since it checks the message for having
  // none.
  auto none = testcmd::Run("quorlen", {"print", pdf});
  EXPECT_EQ(none.rc, 1);
  EXPECT_NE(none.err.find("no default printer"), std::string::npos) << none.err;
  ASSERT_EQ(testcmd::Run("quorlen", {"printer", "default", "Desk"}).rc, 0);
  // The exit codes tell two kinds of failure apart: 2 for an option, range or field that is wrong
  // in itself, 1 for a printer, document or output path that can't be used. The last row is the
  // only one meant to print; the job count after the loop depends on that.
  struct {
    std::vector<std::string> args;
    int rc;
    const char* message;
  } cases[] = {
      {{"print", pdf, "-o", "sides=both"}, 2, "sides takes"},
      {{"print", pdf, "-o", "copies=0"}, 2, "copies"},
      {{"print", pdf, "--pages", "3-1"}, 2, "--pages"},
      {{"print", pdf, "dmCopies=70000"}, 2, "dmCopies"},
      {{"print", pdf, "--printer", "Nobody"}, 1, "no printer"},
      {{"print", Examples() + "/missing.pdf"}, 1, "cannot be opened"},
      {{"print", pdf, "--output", "/nonexistent/dir/out.prn"}, 1, "--output"},
      {{"print", pdf, Examples() + "/example.txt", "-o", "sides=two-sided-long-edge", "--pages", "1-2,5-",
        "dmCopies=2"},
       0, ""},
  };
  for (const auto& c : cases) {
    auto r = testcmd::Run("quorlen", c.args);
    EXPECT_EQ(r.rc, c.rc) << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Only the job that passed every check was made, and it printed.
  auto jobs = plat::ListJobs("Desk");
  ASSERT_EQ(jobs.size(), 1u);
  // Two documents went into the one job, and it carries the name of the first.
  EXPECT_EQ(jobs[0].document, "example.pdf");
  EXPECT_EQ(jobs[0].status, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE) << jobs[0].problem;
}

// The print host's job goes to the printer's own port; a port that refuses
// fails the job with the port's reason.
TEST(PrintCommand, JobBytesGoToThePrintersPort) {
  // With no retries, a refused connection fails the job at once. The limits are set in this
  // process and take effect because the test calls the print host directly instead of running the
  // command.
  plat::PortLimits limits;
  limits.busyRetries = 0;
  limits.connectTimeoutMs = 2000;
  limits.ioTimeoutMs = 5000;
  plat::SetPortLimits(limits);
  testnet::Listener listener;
  ASSERT_GE(listener.fd, 0);
  std::string uri = listener.Uri("socket");
  HANDLE h = testprinter::Install(u"Net", "ql2200dn", uri);
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  std::string dir = testroot::Fresh();
  WriteFile(dir + "/page.pbm", "P1 1 1 1\n");

  // Written only by the printer thread and read only after join, so it needs no lock.
  std::string got;
  std::thread printer([&] {
    int c = accept(listener.fd, nullptr, nullptr);
    char buf[4096];
    ssize_t n;
    while ((n = read(c, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(c);
  });
  printhost::Request request;
  request.documents = {dir + "/page.pbm"};
  request.printer = "Net";
  printhost::Job job;
  std::string reason;
  ASSERT_EQ(printhost::Prepare(request, &job, &reason), printhost::kOk) << reason;
  ASSERT_TRUE(printhost::StartJob(&job, &reason)) << reason;
  // A job header and a job end: the printer's language monitor passes them
  // on and adds its queue block.
  const std::string stream = "\x1b%-12345X@PJL\r\n@PJL ENTER LANGUAGE=TXGDI\r\n@PJL EOJ\r\n\x1b%-12345X";
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(job.handle, stream.data(), static_cast<DWORD>(stream.size()), &written));
  // The job has to be ended before the join: the thread waits for the connection to close, and
  // joining first would wait for ever.
  EXPECT_TRUE(printhost::EndJob(&job, true, &reason)) << reason;
  printer.join();
  // The job's bytes must arrive unchanged and first, with the language monitor's block after them.
  EXPECT_EQ(got, stream + "\x1b%-12345X@PJL SET SPOOLERJOB = 000\r\n\x1b%-12345X");
  EXPECT_EQ(plat::FindJob(job.id)->status, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE);

  listener.Close();  // the printer is gone: connections are refused
  printhost::Job refused;
  // Prepare still succeeds with the printer gone: it doesn't need the port, and the connection is
  // first tried in StartJob.
  ASSERT_EQ(printhost::Prepare(request, &refused, &reason), printhost::kOk) << reason;
  EXPECT_FALSE(printhost::StartJob(&refused, &reason));
  EXPECT_NE(reason.find("refused the connection"), std::string::npos) << reason;
  auto jobs = plat::ListJobs("Net");
  // A job that could not start stays in the list, after the one that printed, and carries the same
  // reason the caller was given.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].status, JOB_STATUS_ERROR);
  EXPECT_EQ(jobs[1].problem, reason);
}

// --output holds exactly the bytes written, and only once the job is whole.
TEST(PrintCommand, OutputFileIsWrittenWholeOrNotAtAll) {
  HANDLE h = testprinter::Install(u"Desk");
  ASSERT_NE(h, nullptr);
  ClosePrinter(h);
  std::string dir = testroot::Fresh();
  WriteFile(dir + "/page.pbm", "P1 1 1 1\n");
  printhost::Request request;
  request.documents = {dir + "/page.pbm"};
  request.printer = "Desk";
  request.output = dir + "/job.prn";
  std::string reason;
  // The order matters: the first pass throws the job away and the second keeps it under the same
  // path. The check inside the second pass, that the file isn't there, therefore also proves that
  // the discarded job left none.
  for (bool keep : {false, true}) {
    printhost::Job job;
    ASSERT_EQ(printhost::Prepare(request, &job, &reason), printhost::kOk) << reason;
    ASSERT_TRUE(printhost::StartJob(&job, &reason)) << reason;
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(job.handle, "first", 5, &written));
    ASSERT_TRUE(WritePrinter(job.handle, "second", 6, &written));
    std::ifstream before(dir + "/job.prn");
    EXPECT_FALSE(before.good());  // not there while the job runs
    // Discarding a job is not a failure: EndJob returns true in both passes.
    EXPECT_TRUE(printhost::EndJob(&job, keep, &reason)) << reason;
  }
  std::ifstream in(dir + "/job.prn", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The two writes follow each other with nothing between them, and no bytes of the discarded
  // first job precede them.
  EXPECT_EQ(bytes, "firstsecond");
  // No temporary file is left beside it.
  int files = 0;
  // Counts whatever is in the folder besides the input page. Only job.prn may remain, which also
  // rules out leftovers of the first pass.
  for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.path().filename() != "page.pbm";
  EXPECT_EQ(files, 1);
}

// Each character of the picked string stands for a page, the first for page 1. "1-3,5,8-" takes 1
// to 3, 5 and everything from 8 on, since a range without an end stays open. With the even set,
// both conditions must hold, which leaves 2, 8 and 10.
TEST(PrintCommand, PageRanges) {
  std::vector<printhost::PageRange> r;
  std::string reason;
  ASSERT_TRUE(printhost::ParsePageRanges("1-3,5,8-", &r, &reason));
  std::string picked;
  for (int n = 1; n <= 10; ++n) picked += printhost::PageSelected(n, r, printdoc::HostOptions::kAll) ? '1' : '0';
  EXPECT_EQ(picked, "1110100111");
  picked.clear();
  for (int n = 1; n <= 10; ++n) picked += printhost::PageSelected(n, r, printdoc::HostOptions::kEven) ? '1' : '0';
  EXPECT_EQ(picked, "0100000101");
  // Among the refused forms are page 0, a range that runs backwards, a doubled or trailing comma,
  // a second hyphen and a letter. A range with a mistake is refused as a whole; the good parts of
  // "1,,2" don't save it.
  for (const char* bad : {"", "0", "3-1", "1,,2", "1-2-3", "a", "1,"}) {
    EXPECT_FALSE(printhost::ParsePageRanges(bad, &r, &reason)) << bad;
  }
}

}  // namespace
