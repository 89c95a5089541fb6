// Pictures to BMP (PNG, JPEG, BMP) and the whole picture-to-watermark run.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <support/bitmap.h>
#include <support/misc.h>

#include "bmp_util.h"

namespace {

using bmptest::Bmp;
using bmptest::TempPath;

// Each test writes picture fixtures into a temporary directory, runs the toolkit on them and
// inspects the resulting bytes through `bmptest::Bmp`. The ConvertToBmp tests go through `Convert`
// and check pixels, bit depth and row order, or the failure codes for damaged input. The Overlay
// tests drive `MISC_CreateOverlayWM` with a halftone cell that the fixture loads beforehand. They
// also compare `SharedDocs` listings taken before and after the runs, so a leftover temporary file
// shows up as a difference.
std::u16string W(const std::string& s) { return plat::FromUtf8(s); }

// Every conversion writes to the same output name, so the old file is deleted first; otherwise a
// stale result could be loaded as the new one. `*out` is changed only when the return code is 1.
int Convert(const std::string& in, Bmp* out) {
  std::string o = TempPath("converted.bmp");
  std::remove(o.c_str());
  int rc = iBitmap_ConvertToBmp(nullptr, W(in).c_str(), W(o).c_str());
  if (rc == 1) *out = bmptest::Load(o);
  return rc;
}

TEST(ConvertToBmp, PngKinds) {
  const int w = 5, h = 3;
  std::vector<std::vector<uint8_t>> grey(h, std::vector<uint8_t>(w)), rgba(h, std::vector<uint8_t>(w * 4)),
      rgb16(h, std::vector<uint8_t>(w * 6)), pal(h, std::vector<uint8_t>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Gives each pixel its own value, from 0 to 4 * 60 + 2 = 242, so a swapped row or column
      // cannot go unnoticed and nothing overflows the byte.
      grey[y][x] = static_cast<uint8_t>(x * 60 + y);
      uint8_t* p = &rgba[y][4 * x];
      p[0] = 200, p[1] = 100, p[2] = 50, p[3] = x == 0 ? 0 : 255;  // first column transparent
      uint8_t* q = &rgb16[y][6 * x];
      // PNG stores 16-bit samples high byte first, so these are 10, 20 and 30 in the high bytes,
      // the values an 8-bit result should keep.
      q[0] = 10, q[1] = 0, q[2] = 20, q[3] = 0, q[4] = 30, q[5] = 0;
      // Palette indices alternate 0, 1, 0, 1, 0 along the row, which makes even columns red and
      // odd ones blue.
      pal[y][x] = static_cast<uint8_t>(x % 2);
    }
  std::string p1 = TempPath("g.png"), p2 = TempPath("a.png"), p3 = TempPath("i.png"), p4 = TempPath("p.png"),
              p5 = TempPath("16.png");
  ASSERT_TRUE(bmptest::WritePng(p1, w, h, PNG_COLOR_TYPE_GRAY, 8, grey));
  ASSERT_TRUE(bmptest::WritePng(p2, w, h, PNG_COLOR_TYPE_RGBA, 8, rgba));
  ASSERT_TRUE(bmptest::WritePng(p3, w, h, PNG_COLOR_TYPE_GRAY, 8, grey, true));
  ASSERT_TRUE(bmptest::WritePng(p4, w, h, PNG_COLOR_TYPE_PALETTE, 8, pal, false, {{255, 0, 0}, {0, 0, 255}}));
  ASSERT_TRUE(bmptest::WritePng(p5, w, h, PNG_COLOR_TYPE_RGB, 16, rgb16));

  Bmp b;
  for (const std::string& p : {p1, p3}) {  // plain and interlaced
    ASSERT_EQ(1, Convert(p, &b)) << p;
    ASSERT_EQ(8, b.bpp);
    ASSERT_EQ(w, b.width);
    ASSERT_EQ(h, b.height);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(x * 60 + y, b.Pixel8(x, y)) << p;
  }
  ASSERT_EQ(1, Convert(p2, &b));
  ASSERT_EQ(24, b.bpp);
  EXPECT_EQ((std::vector<int>{255, 255, 255}), (std::vector<int>{b.Row(1)[0], b.Row(1)[1], b.Row(1)[2]}));  // over white
  EXPECT_EQ((std::vector<int>{50, 100, 200}), (std::vector<int>{b.Row(1)[3], b.Row(1)[4], b.Row(1)[5]}));  // B, G, R
  ASSERT_EQ(1, Convert(p4, &b));
  // Pixels are stored as B, G, R: byte 2 is the red of pixel 0 and byte 3 the blue of pixel 1.
  EXPECT_EQ(255, b.Row(0)[2]);  // red
  EXPECT_EQ(255, b.Row(0)[3]);  // blue
  ASSERT_EQ(1, Convert(p5, &b));
  EXPECT_EQ(30, b.Row(2)[0]);
}

TEST(ConvertToBmp, JpegAndBmp) {
  const int w = 16, h = 8;
  // Flat colours survive JPEG compression almost unchanged, which is why the checks below can use
  // tolerances as small as 2 and 4.
  std::vector<std::vector<uint8_t>> grey(h, std::vector<uint8_t>(w, 180)), rgb(h, std::vector<uint8_t>(w * 3));
  for (auto& r : rgb)
    for (int x = 0; x < w; ++x) r[3 * x] = 250, r[3 * x + 1] = 10, r[3 * x + 2] = 10;
  std::string j1 = TempPath("g.jpg"), j2 = TempPath("c.jpg"), j3 = TempPath("prog.jpg");
  ASSERT_TRUE(bmptest::WriteJpeg(j1, w, h, 1, grey));
  ASSERT_TRUE(bmptest::WriteJpeg(j2, w, h, 3, rgb));
  ASSERT_TRUE(bmptest::WriteJpeg(j3, w, h, 3, rgb, true));
  Bmp b;
  ASSERT_EQ(1, Convert(j1, &b));
  EXPECT_EQ(8, b.bpp);
  EXPECT_NEAR(180, b.Pixel8(7, 3), 2);
  for (const std::string& p : {j2, j3}) {
    ASSERT_EQ(1, Convert(p, &b)) << p;
    EXPECT_EQ(24, b.bpp);
    // Pixel 5 of the row occupies bytes 15 to 17, with red last, at 17, and blue first, at 15.
    EXPECT_NEAR(250, b.Row(4)[3 * 5 + 2], 4);  // red channel
    EXPECT_NEAR(10, b.Row(4)[3 * 5], 4);
  }
  // A top-down 8-bit BMP comes out bottom-up in 24 bits, colours kept.
  std::string bmp = TempPath("td.bmp");
  std::vector<uint8_t> palette = bmptest::GreyPalette();
  // Only the red byte of entry 7 changes, so index 7 now means B 7, G 7, R 99. A converter that
  // copied indices instead of looking up the palette would miss the 99.
  palette[4 * 7 + 2] = 99;
  bmptest::WriteFile(bmp, bmptest::Make(2, 2, 8, {{7, 1}, {2, 3}}, palette, true));
  ASSERT_EQ(1, Convert(bmp, &b));
  // A positive stored height is what marks the result as bottom-up.
  ASSERT_GT(b.height, 0);
  EXPECT_EQ(24, b.bpp);
  EXPECT_EQ(99, b.Row(0)[2]);
  // Index 2 still has its grey entry, so the blue byte of the lower left pixel is 2.
  EXPECT_EQ(2, b.Row(1)[0]);
}

// Each damaged file must make the conversion return -1, while `iBitmap_CheckPicture` names the
// specific reason. All variants are derived from small valid files, so only the altered bytes can
// cause the failure.
TEST(ConvertToBmp, BrokenPicturesFail) {
  std::vector<std::vector<uint8_t>> rows(40, std::vector<uint8_t>(40 * 3, 77));
  std::string png = TempPath("ok.png"), jpg = TempPath("ok.jpg");
  ASSERT_TRUE(bmptest::WritePng(png, 40, 40, PNG_COLOR_TYPE_RGB, 8, rows));
  ASSERT_TRUE(bmptest::WriteJpeg(jpg, 40, 40, 3, rows));
  std::vector<uint8_t> pngBytes = bmptest::ReadFile(png), jpgBytes = bmptest::ReadFile(jpg);
  std::vector<uint8_t> hugePng = pngBytes;
  // The 8-byte signature and the chunk's length and type fields put the width at offset 16 and the
  // height at 20. Setting the top byte turns 40 into 0x01000028.
  hugePng[16] = hugePng[20] = 0x01;  // IHDR 16,777,256 x 16,777,256 (CRC then wrong too)
  std::vector<uint8_t> hugeJpeg = jpgBytes;
  // The bound keeps the whole size field, up to `i + 8`, inside the buffer. Only the high bytes
  // are changed, so 40 becomes 0xFF28, or 65,320, in both directions.
  for (size_t i = 0; i + 8 < hugeJpeg.size(); ++i) {
    if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {  // SOF0: height, width
      hugeJpeg[i + 5] = hugeJpeg[i + 7] = 0xFF;
      break;
    }
  }
  std::vector<uint8_t> bmpBytes = bmptest::MakeGrey(9, 9, [](int, int) { return 1; });
  // PNG IHDR: width and height, 32 bits each, big-endian.
  auto pngSized = [&pngBytes](uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = pngBytes;
    for (int i = 0; i < 4; ++i) {
      // Shifts of 24, 16, 8 and 0 put the high byte first: 60000 is 0xEA60 and becomes 00 00 EA
      // 60.
      b[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
      b[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
    }
    return b;
  };
  // Zero means "not found", which is unambiguous because a match stores at least 5.
  size_t sof = 0;
  for (size_t i = 0; i + 8 < jpgBytes.size() && !sof; ++i) {
    if (jpgBytes[i] == 0xFF && jpgBytes[i + 1] == 0xC0) sof = i + 5;
  }
  ASSERT_NE(0u, sof);
  // JPEG SOF0: height and width, 16 bits each, big-endian.
  auto jpegSized = [&jpgBytes, sof](int w, int h) {
    std::vector<uint8_t> b = jpgBytes;
    // Height comes before width in the file, the reverse of the parameter order. 14000 is 0x36B0,
    // stored as 36 B0.
    b[sof] = static_cast<uint8_t>(h >> 8), b[sof + 1] = static_cast<uint8_t>(h);
    b[sof + 2] = static_cast<uint8_t>(w >> 8), b[sof + 3] = static_cast<uint8_t>(w);
    return b;
  };
  std::vector<uint8_t> rle = bmpBytes;
  rle[30] = 1;  // BI_RLE8
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int reason;  // of iBitmap_CheckPicture
  } cases[] = {
      {"png truncated", std::vector<uint8_t>(pngBytes.begin(), pngBytes.begin() + static_cast<long>(pngBytes.size() / 2)), IBMP_PIC_DAMAGED},
      {"png huge", hugePng, IBMP_PIC_TOO_LARGE},
      {"png 60000 x 60000", pngSized(60000, 60000), IBMP_PIC_TOO_LARGE},
      {"png 0 x 0", pngSized(0, 0), IBMP_PIC_EMPTY},
      {"jpeg truncated", std::vector<uint8_t>(jpgBytes.begin(), jpgBytes.begin() + static_cast<long>(jpgBytes.size() / 2)), IBMP_PIC_DAMAGED},
      {"jpeg huge", hugeJpeg, IBMP_PIC_TOO_LARGE},
      // A whole small file that claims far more pixels than it holds.
      {"jpeg claiming 14000 x 14000", jpegSized(14000, 14000), IBMP_PIC_DAMAGED},
      {"jpeg 0 x 0", jpegSized(0, 0), IBMP_PIC_EMPTY},
      {"empty", {}, IBMP_PIC_NOT_PICTURE},
      {"text", {'h', 'e', 'l', 'l', 'o'}, IBMP_PIC_NOT_PICTURE},
      {"bmp header only", std::vector<uint8_t>(bmpBytes.begin(), bmpBytes.begin() + 60), IBMP_PIC_DAMAGED},
      {"bmp compressed", rle, IBMP_PIC_UNSUPPORTED},
  };
  // Each case overwrites the same file, and the EXPECT checks let the remaining cases run after a
  // mismatch.
  for (const Case& c : cases) {
    std::string p = TempPath("broken.pic");
    bmptest::WriteFile(p, c.bytes);
    Bmp b;
    EXPECT_EQ(-1, Convert(p, &b)) << c.name;
    EXPECT_EQ(c.reason, iBitmap_CheckPicture(W(p).c_str(), nullptr, nullptr)) << c.name;
  }
  // The intact JPEG acts as the control: it must pass and report its real size.
  LONG w = 0, h = 0;
  EXPECT_EQ(1, iBitmap_CheckPicture(W(jpg).c_str(), &w, &h));
  EXPECT_EQ(40, w);
  EXPECT_EQ(40, h);
  EXPECT_EQ(IBMP_ERR_OPEN, iBitmap_CheckPicture(W(TempPath("missing.png")).c_str(), &w, &h));
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_ConvertToBmp(nullptr, u"", u"x.bmp"));
}

// Returns the names as a set, so the order in which the directory lists them does not matter when
// two snapshots are compared. The set is empty if the path or the directory cannot be obtained.
std::set<std::string> SharedDocs() {
  WCHAR dir[MAX_PATH];
  std::set<std::string> names;
  if (!MISC_GetPathName(dir, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY)) return names;
  if (DIR* d = opendir(plat::ToUtf8(dir).c_str())) {
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

class Overlay : public testing::Test {
 protected:
  void SetUp() override {
    DWORD w = 0, h = 0;
    // A failed assertion here keeps the test body from running with an unfilled cell.
    ASSERT_EQ(1, MISC_GetHalftoneTable(2, &w, &h, cell_, sizeof(cell_)));
  }
  // Holds the arguments that the tests keep constant, among them the 64, 64 that must agree with
  // the size of `cell_`.
  int Run(const std::string& pic, const std::string& out, LONG w, LONG h, int method, DWORD flags, int mode = 2) {
    return MISC_CreateOverlayWM(W(pic).c_str(), W(out).c_str(), w, h, 1, 0, 4, cell_, 64, 64, 2, mode, method, flags);
  }
  BYTE cell_[64 * 64];
};

TEST_F(Overlay, PhotoBecomesOneBitWatermarkAndTemporaryFilesGo) {
  // A grey gradient "photo" as PNG.
  const int w = 60, h = 30;
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w * 3));
  // The ramp runs from 0 at x = 0 to exactly 59 * 255 / 59 = 255 in the last column; the white
  // check on the right relies on that.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[y][3 * x] = rows[y][3 * x + 1] = rows[y][3 * x + 2] = static_cast<uint8_t>(x * 255 / (w - 1));
  std::string png = TempPath("photo.png"), out = TempPath("wm.bmp");
  ASSERT_TRUE(bmptest::WritePng(png, w, h, PNG_COLOR_TYPE_RGB, 8, rows));
  std::set<std::string> before = SharedDocs();

  // Fitting keeps the proportions: 60 x 30 can grow by 4 in width and by 13.3 in height, so the
  // smaller factor gives 240 x 120 instead of the full 400 rows.
  ASSERT_EQ(1, Run(png, out, 240, 400, OVERLAY_SCALE_FIT, 10));
  Bmp fit = bmptest::Load(out);
  EXPECT_EQ(1, fit.bpp);
  EXPECT_EQ(240, fit.width);
  EXPECT_EQ(120, fit.height);
  // Dark on the left, white on the right.
  int leftWhite = 0, rightWhite = 0;
  // The left strip holds 20 * 120 = 2,400 pixels, of which fewer than 200 may be white. The right
  // strip, 4 * 120 = 480 pixels, comes from source column 59 alone and must be entirely white.
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 20; ++x) leftWhite += fit.Bit(x, y);
    for (int x = 236; x < 240; ++x) rightWhite += fit.Bit(x, y);  // grey 255 there
  }
  EXPECT_LT(leftWhite, 200);
  EXPECT_EQ(480, rightWhite);

  // Tiling fills the whole requested area with the 60 x 30 picture, so the output is exactly 130 x
  // 70 and repeats every 60 columns and 30 rows.
  ASSERT_EQ(1, Run(png, out, 130, 70, OVERLAY_SCALE_TILE, OVERLAY_LINEART));
  Bmp tiled = bmptest::Load(out);
  EXPECT_EQ(130, tiled.width);
  EXPECT_EQ(70, tiled.height);
  EXPECT_EQ(tiled.Bit(5, 2), tiled.Bit(65, 32));  // one tile further right and down
  EXPECT_EQ(before, SharedDocs());
}

TEST_F(Overlay, ArgumentsAndMissingPicture) {
  std::string pic = TempPath("p.bmp"), out = TempPath("o.bmp");
  bmptest::WriteFile(pic, bmptest::MakeGrey(4, 4, [](int, int) { return 0; }));
  std::set<std::string> before = SharedDocs();
  // Each refused call alters one thing in an otherwise valid set: an empty picture path, a zero
  // width, then method 2.
  EXPECT_EQ(IBMP_ERR_ARGS, Run("", out, 10, 10, 0, 8));
  EXPECT_EQ(IBMP_ERR_ARGS, Run(pic, out, 0, 10, 0, 8));
  EXPECT_EQ(IBMP_ERR_ARGS, Run(pic, out, 10, 10, 2, 8));
  EXPECT_EQ(IBMP_ERR_OPEN, Run(TempPath("missing.png"), out, 10, 10, 0, 8));
  // A failing step reports its code and leaves no temporary file.
  std::string bad = TempPath("bad.png");
  bmptest::WriteFile(bad, {1, 2, 3});
  // Three bytes are no picture, so the conversion's own -1 has to come through unchanged.
  EXPECT_EQ(-1, Run(bad, out, 10, 10, 0, 8));
  // Bypasses `Run` because that always passes 64, 64; here 8, 8 has to be refused.
  EXPECT_EQ(IBMP_ERR_ARGS, MISC_CreateOverlayWM(W(pic).c_str(), W(out).c_str(), 10, 10, 1, 0, 4, cell_, 8, 8, 2, 2, 0, 8));
  EXPECT_EQ(before, SharedDocs());
}

}  // namespace
