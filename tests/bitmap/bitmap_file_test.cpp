// BMP file steps: geometry and palettes written, rows converted across
// strip boundaries, and each step's failure codes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <support/bitmap.h>

#include "bmp_util.h"

namespace {

using bmptest::Bmp;
using bmptest::TempPath;

// Drives the BMP file steps, each of which reads one file, writes another and returns 1 or an
// IBMP_ERR code. Sources are built in memory by bmptest, written to a temporary path, passed
// through a step, and the output is loaded again to check header fields and pixels. Paths go
// through W because the steps take UTF-16 names; its temporary string lives until the call it is
// written in has returned. Pixel checks count y from the top of the picture. The later tests feed
// damaged headers and unusable paths and expect a particular code for each.
std::u16string W(const std::string& s) { return plat::FromUtf8(s); }

TEST(CreateBMP, RowSizesPalettesAndResolution) {
  struct Case {
    int bpp;
    LONG width;
    uint32_t rowBytes;
    // Rows are padded to a multiple of 4 bytes: 33 pixels of 1 bit need 5 bytes and take 8, 5
    // pixels of 24 bits need 15 and take 16, while 4 pixels of 24 bits fill 12 exactly. Depths
    // above 8 bits have no palette.
    uint32_t colours;
  } cases[] = {{1, 9, 4, 2}, {1, 33, 8, 2}, {4, 9, 8, 16}, {8, 5, 8, 256}, {16, 3, 8, 0}, {24, 5, 16, 0}, {24, 4, 12, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpp << " bits, width " << c.width);
    std::string p = TempPath("create.bmp");
    ASSERT_EQ(1, iBitmap_CreateBMP(nullptr, W(p).c_str(), c.bpp, 600, c.width, 3));
    Bmp b = bmptest::Load(p);
    EXPECT_EQ(c.rowBytes, b.RowBytes());
    EXPECT_EQ(c.colours, b.colours);
    // The file and info headers take 14 + 40 = 54 bytes and each palette entry 4, so 8-bit pixels
    // start at 54 + 1024 = 1078.
    EXPECT_EQ(54 + 4 * c.colours, b.offBits);
    EXPECT_EQ(b.offBits + 3 * c.rowBytes, b.bytes.size());
    EXPECT_EQ(b.bytes.size(), b.fileSize);
    EXPECT_EQ(3, b.height);
    // The header stores pixels per metre: 600 / 0.0254 = 23622.05, kept as a whole number.
    EXPECT_EQ(23622, b.xPpm);  // 600 dpi
    for (size_t i = b.offBits; i < b.bytes.size(); ++i) ASSERT_EQ(0, b.bytes[i]);
    if (c.bpp == 1) {
      EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}), b.palette);
    }
    if (c.bpp == 4) {
      // The 16 greys go up in steps of 16, but the last entry is 255 and not 240, so that full
      // white can be shown.
      EXPECT_EQ(16, b.palette[4]);
      EXPECT_EQ(224, b.palette[14 * 4]);
      EXPECT_EQ(255, b.palette[15 * 4]);
    }
    if (c.bpp == 8) {
      EXPECT_EQ(200, b.palette[200 * 4 + 2]);
    }
  }
  std::string p = TempPath("bad.bmp");
  // Each refusal below changes one thing in an otherwise usable call, so the code can be tied to
  // that argument.
  EXPECT_EQ(IBMP_ERR_SIZE, iBitmap_CreateBMP(nullptr, W(p).c_str(), 32, 600, 4, 4));  // no palette rule
  EXPECT_EQ(IBMP_ERR_SIZE, iBitmap_CreateBMP(nullptr, W(p).c_str(), 8, 600, 0, 4));
  // Each side is acceptable to the header, but 60000 * 60000 is 3.6 thousand million pixels, more
  // than a signed 32-bit count can hold.
  EXPECT_EQ(IBMP_ERR_SIZE, iBitmap_CreateBMP(nullptr, W(p).c_str(), 8, 600, 60000, 60000));  // past the pixel bound
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_CreateBMP(nullptr, u"", 8, 600, 4, 4));
  EXPECT_EQ(IBMP_ERR_OPEN, iBitmap_CreateBMP(nullptr, W(TempPath("no/such/dir.bmp")).c_str(), 8, 600, 4, 4));
}

// A 24-bit picture of several strips: every row lands in its place.
TEST(ConvertToGray, PictureLargerThanOneStrip) {
  // The odd width makes padding matter on both sides: 9,003 bytes become 9,004 in the source, and
  // 3,001 become 3,004 in the grey output.
  const int w = 3001, h = 1500;  // rows of 9,004 bytes: 716 rows a strip
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Equal blue, green and red come out as the same grey, so the pattern can be compared
      // exactly after conversion. The two multipliers make neighbouring rows differ, which exposes
      // a row that lands one place off.
      uint8_t v = static_cast<uint8_t>((x * 7 + y * 13) & 255);
      rows[y][3 * x] = rows[y][3 * x + 1] = rows[y][3 * x + 2] = v;
    }
  // Bytes lie in the order blue, green, red, so index 2 is red. Its grey is (30 * 255 + 1) / 100 =
  // 76; a swapped channel order would give 43.
  rows[0][2] = 255;  // top-left pixel red
  rows[0][0] = rows[0][1] = 0;
  std::string src = TempPath("big24.bmp"), dst = TempPath("big8.bmp");
  bmptest::WriteFile(src, bmptest::Make(w, h, 24, rows, {}, false, 11811));
  ASSERT_EQ(1, iBitmap_ConvertToGray(nullptr, W(src).c_str(), W(dst).c_str()));
  Bmp b = bmptest::Load(dst);
  ASSERT_EQ(8, b.bpp);
  ASSERT_EQ(w, b.width);
  ASSERT_EQ(h, b.height);
  EXPECT_EQ(11811, b.xPpm);  // the source's resolution (300 dpi)
  EXPECT_EQ(76, b.Pixel8(0, 0));
  // A BMP stores its bottom row first, so the first strip of 716 rows holds picture rows 784 to
  // 1499. Rows 783 and 784 lie on either side of that strip boundary.
  for (int y : {1, 783, 784, 785, 1499 - 716, 1499}) {
    for (int x : {0, 1, 3000}) ASSERT_EQ((x * 7 + y * 13) & 255, b.Pixel8(x, y)) << x << "," << y;
  }
}

TEST(FileSteps, DensityTilingScreeningAndLineArt) {
  std::string src = TempPath("grey.bmp");
  // The pixel at (3, 2) is 3 * 50 + 2 = 152, the value followed through the density checks below.
  bmptest::WriteFile(src, bmptest::MakeGrey(5, 3, [](int x, int y) { return x * 50 + y; }));

  std::string dense = TempPath("dense.bmp");
  ASSERT_EQ(1, iBitmap_BMPApplyDensity(nullptr, W(src).c_str(), W(dense).c_str(), 4, 0, 4, 1));
  Bmp d = bmptest::Load(dense);
  // Density 4 uses the exponent 4.0: 152 / 255 = 0.596, to the fourth power 0.126, times 255 is
  // 32.2, so 32 is expected.
  EXPECT_EQ(static_cast<int>(std::floor(std::pow(152 / 255.0, 4.0) * 255 + 0.5)), d.Pixel8(3, 2));
  // With the last argument 0 the same call copies the pixels without the curve.
  ASSERT_EQ(1, iBitmap_BMPApplyDensity(nullptr, W(src).c_str(), W(dense).c_str(), 4, 0, 4, 0));
  EXPECT_EQ(152, bmptest::Load(dense).Pixel8(3, 2));

  // Tiles anchored at the top left of the picture.
  std::string tiled = TempPath("tiled.bmp");
  ASSERT_EQ(1, iBitmap_BMPTiledImage(nullptr, W(src).c_str(), W(tiled).c_str(), 12, 7));
  Bmp t = bmptest::Load(tiled);
  ASSERT_EQ(12, t.width);
  ASSERT_EQ(7, t.height);
  // Position (11, 6) wraps to source (1, 0), so it must hold 50. The 12 x 7 size is no multiple of
  // 5 x 3, which leaves cut tiles at the right and at the bottom.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ((x % 5) * 50 + y % 3, t.Pixel8(x, y)) << x << "," << y;

  // Screening counts rows from the top: a cell whose rows differ shows it.
  std::vector<BYTE> cell(16 * 16, 255);
  // The other cell rows stay at 255, so greys 51 and 52 below the top row print black. Counting
  // from the bottom row of the file would pair the picture's top row with cell row 2 and turn
  // pixel (1, 0) black.
  for (int x = 0; x < 16; ++x) cell[x] = 1;  // top cell row: everything but 0 is white
  std::string screened = TempPath("screened.bmp");
  ASSERT_EQ(1, iBitmap_BMPGrayToHalftone(nullptr, W(src).c_str(), W(screened).c_str(), cell.data(), 16, 16));
  Bmp s = bmptest::Load(screened);
  ASSERT_EQ(1, s.bpp);
  EXPECT_EQ(0, s.Bit(0, 0));  // grey 0
  EXPECT_EQ(1, s.Bit(1, 0));
  EXPECT_EQ(0, s.Bit(1, 1));  // lower rows use the cell's lower rows
  EXPECT_EQ(0, s.Bit(1, 2));

  std::string bw = TempPath("bw.bmp");
  ASSERT_EQ(1, iBitmap_BMPGrayToLineart(nullptr, W(src).c_str(), W(bw).c_str()));
  Bmp l = bmptest::Load(bw);
  // The top row holds 0, 50, 100, 150 and 200, so the cut lies above 100 and at or below 150. That
  // is lower than the 221 expected of the in-memory iBitmap_GrayToLineart.
  EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1}), (std::vector<int>{l.Bit(0, 0), l.Bit(1, 0), l.Bit(2, 0), l.Bit(3, 0), l.Bit(4, 0)}));
}

TEST(FileSteps, CellChecksAndDepthChecks) {
  std::string src = TempPath("grey2.bmp"), out = TempPath("out.bmp");
  bmptest::WriteFile(src, bmptest::MakeGrey(4, 4, [](int, int) { return 9; }));
  // The buffer is large enough for each size tried here, so the refusals come from the side
  // limits: 8 is too small and 129 too large.
  std::vector<BYTE> cell(129 * 129, 1);
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_BMPGrayToHalftone(nullptr, W(src).c_str(), W(out).c_str(), cell.data(), 8, 8));
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_BMPGrayToHalftone(nullptr, W(src).c_str(), W(out).c_str(), cell.data(), 129, 16));
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_BMPGrayToHalftone(nullptr, W(src).c_str(), W(out).c_str(), nullptr, 16, 16));
  // Screening, line art and tiling work on 8-bit grey, so a 24-bit source has to go through
  // iBitmap_ConvertToGray first.
  std::string rgb = TempPath("rgb.bmp");
  bmptest::WriteFile(rgb, bmptest::Make(2, 1, 24, {{1, 2, 3, 4, 5, 6}}));
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_BMPGrayToHalftone(nullptr, W(rgb).c_str(), W(out).c_str(), cell.data(), 16, 16));
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_BMPGrayToLineart(nullptr, W(rgb).c_str(), W(out).c_str()));
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_BMPTiledImage(nullptr, W(rgb).c_str(), W(out).c_str(), 4, 4));
}

TEST(FitRatioScale, SizesByModeAndRatio) {
  std::string src = TempPath("pic.bmp"), out = TempPath("fit.bmp");
  bmptest::WriteFile(src, bmptest::MakeGrey(100, 50, [](int x, int y) { return (x + y) & 255; }));
  struct Case {
    double ratio;
    int mode;
    int w, h;
  } cases[] = {{1.0, 2, 300, 150}, {1.0, 0, 100, 50}, {1.0, 1, 100, 50}, {0.5, 0, 150, 75}, {0.5, 2, 300, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ratio << " mode " << c.mode);
    ASSERT_EQ(1, iBitmap_BMPFitRatioScale(nullptr, W(src).c_str(), W(out).c_str(), 300, 300, c.ratio, 1, c.mode));
    Bmp b = bmptest::Load(out);
    EXPECT_EQ(c.w, b.width);
    EXPECT_EQ(c.h, b.height);
    EXPECT_EQ(8, b.bpp);
  }
  // Kept at its size, the picture is copied exactly.
  ASSERT_EQ(1, iBitmap_BMPFitRatioScale(nullptr, W(src).c_str(), W(out).c_str(), 300, 300, 1.0, 2, 0));
  Bmp same = bmptest::Load(out);
  for (int y = 0; y < 50; y += 7)
    for (int x = 0; x < 100; x += 9) ASSERT_EQ((x + y) & 255, same.Pixel8(x, y));
  // Enlarged 3x, the corners keep their values.
  ASSERT_EQ(1, iBitmap_BMPFitRatioScale(nullptr, W(src).c_str(), W(out).c_str(), 300, 300, 1.0, 1, 2));
  Bmp big = bmptest::Load(out);
  EXPECT_NEAR(0, big.Pixel8(0, 0), 1);
  // The bottom right corner comes from source pixel (99, 49), which is 99 + 49 = 148. One level of
  // rounding is allowed.
  EXPECT_NEAR(148, big.Pixel8(299, 149), 1);
  // The argument before the mode is accepted as 1 or 2 and refused as 3; the next line shows that
  // a ratio of 0 is refused too.
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_BMPFitRatioScale(nullptr, W(src).c_str(), W(out).c_str(), 300, 300, 1.0, 3, 0));
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_BMPFitRatioScale(nullptr, W(src).c_str(), W(out).c_str(), 300, 300, 0.0, 1, 0));
}

// Tiny pictures blown up to a page: the call that brings the last source
// row makes far more rows than the source rows it is given.
TEST(FitRatioScale, SmallPicturesFillThePage) {
  std::string out = TempPath("page.bmp");
  for (int side : {2, 7}) {
    SCOPED_TRACE(side);
    std::string src = TempPath("tiny.bmp");
    bmptest::WriteFile(src, bmptest::MakeGrey(side, side, [](int, int) { return 77; }));
    // At side 2 each source row stands for 2,480 output rows, at side 7 for about 709. The picture
    // is square, so the page width limits it and the height is 4,960, not 7,016.
    ASSERT_EQ(1, iBitmap_BMPFitRatioScale(nullptr, W(src).c_str(), W(out).c_str(), 4960, 7016, 1.0, 1, 2));
    // Blending equal greys gives 77 again at any position, so another value means a row was lost,
    // left unfilled or overwritten. The last two rows sampled come from the end of the final call.
    Bmp b = bmptest::Load(out);
    ASSERT_EQ(4960, b.width);
    ASSERT_EQ(4960, b.height);
    for (int y : {0, 1, 2480, 4958, 4959})
      for (int x : {0, 2479, 4959}) ASSERT_EQ(77, b.Pixel8(x, y)) << x << ", " << y;
  }
}

TEST(FileSteps, BrokenSourcesGiveTheirCodes) {
  std::string out = TempPath("o.bmp");
  std::vector<uint8_t> good = bmptest::MakeGrey(8, 8, [](int x, int) { return x; });
  auto with = [&good](size_t at, uint8_t v) {
    std::vector<uint8_t> b = good;
    b[at] = v;
    return b;
  };
  // Rows are 8 bytes here, so 9 bytes less loses one row and the end of another.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 9);
  std::vector<uint8_t> huge = good;
  huge[20] = 0x7F;  // width 0x7F000008
  // 20,000 is 0x4E20, stored low byte first: 0x20 then 0x4E, at offset 18 for the width and 22 for
  // the height.
  std::vector<uint8_t> tooManyPixels = good;
  // 20,000 x 20,000 pixels: each side is fine, the product is not.
  for (auto [off, v] : {std::pair{18, 0x20}, std::pair{19, 0x4E}, std::pair{22, 0x20}, std::pair{23, 0x4E}}) tooManyPixels[off] = static_cast<uint8_t>(v);
  // The offsets poked below are header fields: 0 the signature, 28 the bits per pixel, 30 the
  // compression, and 25 the top byte of the height, where 0xFF makes the number negative.
  // Unreadable or unsupported content gives IBMP_ERR_IO, while a depth or size out of bounds gives
  // IBMP_ERR_SIZE.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int rc;
  } cases[] = {
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 30), IBMP_ERR_IO},
      {"not BM", with(0, 'X'), IBMP_ERR_IO},
      {"truncated rows", truncated, IBMP_ERR_IO},
      {"compressed", with(30, 1), IBMP_ERR_IO},
      {"odd depth", with(28, 7), IBMP_ERR_SIZE},
      {"huge width", huge, IBMP_ERR_SIZE},
      {"too many pixels", tooManyPixels, IBMP_ERR_SIZE},
      {"negative height", with(25, 0xFF), IBMP_ERR_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = TempPath("broken.bmp");
    bmptest::WriteFile(p, c.bytes);
    EXPECT_EQ(c.rc, iBitmap_ConvertToGray(nullptr, W(p).c_str(), W(out).c_str()));
    // A second step must report the same code for the same broken source, so callers can treat the
    // codes alike whichever step fails.
    EXPECT_EQ(c.rc, iBitmap_BMPFitRatioScale(nullptr, W(p).c_str(), W(out).c_str(), 9, 9, 1.0, 1, 2));
  }
  EXPECT_EQ(IBMP_ERR_OPEN, iBitmap_ConvertToGray(nullptr, W(TempPath("missing.bmp")).c_str(), W(out).c_str()));
  std::string src = TempPath("ok.bmp");
  bmptest::WriteFile(src, good);
  // The source is good this time, so the code can come from nothing but the output path.
  EXPECT_EQ(IBMP_ERR_OPEN, iBitmap_ConvertToGray(nullptr, W(src).c_str(), W(TempPath("no/dir.bmp")).c_str()));
}

}  // namespace
