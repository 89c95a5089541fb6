// Halftone cells (built-in and custom) and the tone curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <support/bitmap.h>
#include <win/winspool.h>

#include "bmp_util.h"

namespace {

// Checks the threshold cells used for screening, the grey curves applied before it, and cells
// loaded from a file named in a printer's settings. Built-in cells are fetched by number through
// Cell, which also checks that they are square, and are then judged by screening flat greys with
// iBitmap_GrayToHalftone and counting white bits. Curves are recomputed from their power formula
// and compared entry by entry. The custom cell tests share a fixture that registers a printer and
// writes a small cell file; the values they set stay on the printer from one read to the next.
struct CellCase {
  DWORD type;
  const char16_t* name;
  DWORD size;
};
// Type 9 answers with the name and size of type 0, which is why the tone test leaves it out.
const CellCase kCells[] = {
    {0, u"Grain_Matrix_16", 16},   {1, u"Grain_Matrix_128", 128},    {2, u"Kvo_106_K60", 64},
    {3, u"Harlo2_212", 64},        {4, u"Tamsel_212", 64},           {5, u"Tamsel_106", 64},
    {6, u"Tamsel_1200_160", 64},   {7, u"QN5_A4_1200_106LPI", 64},   {8, u"A4_Kvo_600_212LPI", 64},
    {9, u"Grain_Matrix_16", 16},
};

// The buffer starts at the largest cell size and is cut to w * h, so callers can use the vector's
// length as the cell's length.
std::vector<BYTE> Cell(DWORD type, DWORD* size) {
  std::vector<BYTE> cell(HALFTONE_MAX_CELL_BYTES);
  DWORD w = 0, h = 0;
  EXPECT_EQ(1, MISC_GetHalftoneTable(type, &w, &h, cell.data(), static_cast<DWORD>(cell.size())));
  EXPECT_EQ(w, h);
  cell.resize(w * h);
  *size = w;
  return cell;
}

TEST(HalftoneCells, NamesSizesAndTheGivenCell) {
  for (const CellCase& c : kCells) {
    DWORD size = 0;
    Cell(c.type, &size);
    EXPECT_EQ(c.size, size) << c.type;
    EXPECT_EQ(std::u16string(c.name), std::u16string(MISC_HalftoneName(c.type)));
  }
  DWORD size = 0;
  std::vector<BYTE> cell = Cell(0, &size);
  EXPECT_EQ((std::vector<BYTE>{6, 82, 233, 254, 251, 226, 70, 5}), std::vector<BYTE>(cell.begin(), cell.begin() + 8));
  EXPECT_EQ(2, cell[255]);
  // A buffer too small for the cell is refused, not overrun.
  BYTE small[64 * 64];
  // Starting from 7 shows that a refusal really writes zeros. Type 1 needs 128 * 128 = 16,384
  // bytes and the buffer has 4,096.
  DWORD w = 7, h = 7;
  EXPECT_EQ(0, MISC_GetHalftoneTable(1, &w, &h, small, sizeof(small)));
  EXPECT_EQ(0u, w);
  EXPECT_EQ(0u, h);
}

// Every grey level prints the share of white it asks for, and a screened
// ramp gets darker step by step.
TEST(HalftoneCells, ToneSharesAndMonotoneRamp) {
  for (const CellCase& c : kCells) {
    if (c.type == 9) continue;
    SCOPED_TRACE(c.type);
    DWORD n = 0;
    std::vector<BYTE> cell = Cell(c.type, &n);
    const LONG w = static_cast<LONG>(n);
    double worst = 0;
    // Below any possible count, so that level 0, which prints no white, passes the first
    // comparison.
    long prevWhite = -1;
    for (int g = 0; g <= 255; ++g) {
      // One whole cell of flat grey, screened as the page is.
      std::vector<BYTE> img(static_cast<size_t>(w * w), static_cast<BYTE>(g));
      // The call packs its result into the same buffer, 8 pixels to a byte. Cell sides are
      // multiples of 8, so rows follow each other without spare bits and w * w / 8 bytes hold the
      // whole result.
      ASSERT_EQ(1, iBitmap_GrayToHalftone(img.data(), cell.data(), w, w, 0, w, w));
      long white = 0;
      for (size_t i = 0; i < static_cast<size_t>(w * w / 8); ++i) white += __builtin_popcount(img[i]);
      double share = static_cast<double>(white) / (w * w);
      // For a 64 x 64 cell the 2 % limit allows about 81 of the 4,096 pixels to differ from the
      // ideal count.
      worst = std::max(worst, std::fabs(share - g / 255.0));
      EXPECT_GE(white, prevWhite) << "grey " << g;
      prevWhite = white;
    }
    // The given 16 x 16 cell has its own tone curve (up to 11 % off the
    // linear share); the designed cells keep within 2 %.
    if (c.type != 0) {
      EXPECT_LT(worst, 0.02);
    }
  }
}

TEST(ToneCurves, DensityAndWatermarkCurvesFollowTheFormula) {
  // Exponents below 1 lighten and those above 1 darken: grey 128 becomes 194 at density 1 and 23
  // at density 7. Density 3 has the exponent 1.0 and must leave each grey as it is.
  const double kPrint[7] = {0.4, 0.6, 1.0, 1.35, 2.0, 2.35, 3.5};
  for (int d = 1; d <= 7; ++d) {
    BYTE t[256];
    ASSERT_EQ(1, MISC_CreateGammaTable(t, d));
    for (int v = 0; v < 256; ++v) ASSERT_EQ(static_cast<int>(std::floor(std::pow(v / 255.0, kPrint[d - 1]) * 255 + 0.5)), t[v]) << d;
    if (d == 3) {
      for (int v = 0; v < 256; ++v) ASSERT_EQ(v, t[v]);
    }
  }
  // The fill value shows whether a refused density wrote to the table anyway.
  BYTE untouched[256];
  std::memset(untouched, 0x5A, sizeof(untouched));
  EXPECT_EQ(0, MISC_CreateGammaTable(untouched, 0));
  EXPECT_EQ(0, MISC_CreateGammaTable(untouched, 8));
  EXPECT_EQ(0x5A, untouched[0]);

  const double kWm[5] = {0.25, 0.75, 1.0, 1.3, 4.0};
  for (int d = 0; d <= 6; ++d) {
    BYTE t[256];
    iBitmap_CreateWatermarkCurve(t, d);
    // Densities 5 and 6 are past the end of the list and are expected to use the last curve,
    // unlike the print curves, which refuse numbers out of range.
    double g = kWm[std::min(d, 4)];
    for (int v = 0; v < 256; ++v) ASSERT_EQ(static_cast<int>(std::floor(std::pow(v / 255.0, g) * 255 + 0.5)), t[v]) << d;
  }
}

class CustomCell : public testing::Test {
 protected:
  void SetUp() override {
    PRINTER_INFO_2W info{};
    info.pPrinterName = const_cast<LPWSTR>(u"Halftone");
    info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
    info.pPortName = const_cast<LPWSTR>(u"FILE:");
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    ASSERT_NE(nullptr, printer_);
    path_ = bmptest::TempPath("custom.cell");
    // Bytes run from 1 to 40, so a cell value tells its place in the file: index 29 must hold 30.
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    bmptest::WriteFile(path_, bytes);
  }
  void TearDown() override { ClosePrinter(printer_); }
  void SetDword(const char16_t* name, DWORD v) {
    ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, name, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4));
  }
  void SetPath(const std::string& p) {
    std::u16string w = plat::FromUtf8(p);
    // The size is given in bytes and includes the closing zero: a two-letter path takes (2 + 1) *
    // 2 = 6.
    ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"HNAME", REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                                             static_cast<DWORD>((w.size() + 1) * 2)));
  }
  HANDLE printer_ = nullptr;
  std::string path_;
};

TEST_F(CustomCell, AllThreeValuesNeededAndTheFileMustHoldTheCell) {
  // The sizes start at 9 so that the zero checked after the failed read must have been written by
  // the call.
  DWORD w = 9, h = 9;
  SetPath(path_);
  SetDword(u"HWIDTH", 6);
  EXPECT_EQ(nullptr, MISC_ReadHalftoneFile(printer_, &w, &h));  // HHEIGHT missing
  EXPECT_EQ(0u, w);
  SetDword(u"HHEIGHT", 5);
  // 6 * 5 = 30 bytes are wanted and the file has 40; a file longer than the cell is accepted and
  // its tail ignored.
  BYTE* cell = MISC_ReadHalftoneFile(printer_, &w, &h);
  ASSERT_NE(nullptr, cell);
  EXPECT_EQ(6u, w);
  EXPECT_EQ(5u, h);
  EXPECT_EQ(1, cell[0]);
  EXPECT_EQ(30, cell[29]);
  // The caller owns the returned cell and gives it back through this function.
  MISC_FreeHalftoneFile(cell);
  SetDword(u"HHEIGHT", 7);  // 42 bytes wanted, 40 in the file
  EXPECT_EQ(nullptr, MISC_ReadHalftoneFile(printer_, &w, &h));
  SetDword(u"HHEIGHT", 0);
  EXPECT_EQ(nullptr, MISC_ReadHalftoneFile(printer_, &w, &h));
  SetDword(u"HHEIGHT", HALFTONE_MAX_CUSTOM_SIDE + 1);
  EXPECT_EQ(nullptr, MISC_ReadHalftoneFile(printer_, &w, &h));
}

}  // namespace
