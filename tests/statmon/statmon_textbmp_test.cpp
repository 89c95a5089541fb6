// Text watermark bitmaps: the parameter checks in their order, and the
// bitmaps of a tiled Latin text and a centred CJK text drawn with the
// system's fonts (header fields exactly, ink placement and amount within a
// tolerance that a font library's point release does not break).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <plat/codepage.h>
#include <plat/state.h>
#include <statmon/statmon.h>
#include <support/misc.h>
#include <win/strsafe.h>

#include "../bitmap/bmp_util.h"

namespace {

// An A4 page at 600 dpi, as the driver asks for it.
constexpr LONG kWidth = 4768;
constexpr LONG kHeight = 6816;

TvxWM Params(const char16_t* text, const char16_t* face, WORD angle, WORD placement, WORD density) {
  TvxWM v{};
  WM_SetEmptyItem(&v.wm, WM_KIND_TEXT);
  StringCchCopyW(v.wm.szName, WM_NAME_CHARS, text);
  StringCchCopyW(v.wm.szString, WM_STRING_CHARS, text);
  StringCchCopyW(v.wm.szFaceName, WM_FACE_CHARS, face);
  v.wm.wFontSize = 72;
  v.wm.wAngleDegree = angle;
  v.wm.wPlacement = placement;
  v.wm.wDensity = density;
  v.nWidth = kWidth;
  v.nHeight = kHeight;
  v.nDstScale = 1;
  v.nPageDensity = 4;
  v.nMaxPageDensity = 7;
  v.nTextScale = 100;
  v.nTableW = 16;
  v.nTableH = 16;
  v.HalftoneType = 0;
  v.DriverType = 0x101;
  return v;
}

std::u16string SharedPath(const char16_t* name) {
  WCHAR dir[MAX_PATH];
  EXPECT_EQ(1, MISC_GetPathName(dir, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY));
  return std::u16string(dir) + name;
}

// Writes the record as the driver does and runs the verb's work on it.
int Draw(TvxWM v, const char16_t* bmpName, std::string* bmpPath) {
  std::u16string bmp = SharedPath(bmpName);
  std::u16string param = SharedPath(u"param.ini");
  StringCchCopyW(v.wmFileName, WM_PATH_CHARS, bmp.c_str());
  MISC_CreateUniFile(param.c_str());
  EXPECT_EQ(1, MISC_WritePrivateProfileStruct(u"Job Information", u"Param", &v, sizeof v, param.c_str()));
  *bmpPath = plat::ToUtf8(bmp);
  return SM_CreateTextBMPUsingIni_New(param.c_str());
}

struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  long long pixels = 0;
};

Ink Measure(const bmptest::Bmp& b) {
  Ink ink;
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* row = b.Row(y);
    for (int x = 0; x < b.width; ++x) {
      if ((row[x / 8] >> (7 - x % 8)) & 1) continue;
      ++ink.pixels;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

// The BMP of the Part's format: 1 bit, 600 dpi, palette black then white,
// rows at 62, bottom-up.
void ExpectHeader(const bmptest::Bmp& b) {
  const uint32_t row = ((kWidth + 7) / 8 + 3) & ~3u;
  ASSERT_EQ(b.bytes.size(), 62u + row * kHeight);
  EXPECT_EQ(b.bytes[0], 'B');
  EXPECT_EQ(b.bytes[1], 'M');
  EXPECT_EQ(b.fileSize, 62u + row * kHeight);
  EXPECT_EQ(b.offBits, 62u);
  EXPECT_EQ(b.infoSize, 40u);
  EXPECT_EQ(b.width, kWidth);
  EXPECT_EQ(b.height, kHeight);
  EXPECT_EQ(b.bytes[26], 1);  // planes
  EXPECT_EQ(b.bpp, 1);
  EXPECT_EQ(bmptest::Le32(b.bytes, 30), 0u);  // no compression
  EXPECT_EQ(bmptest::Le32(b.bytes, 34), row * kHeight);
  EXPECT_EQ(b.xPpm, 23622);
  EXPECT_EQ(static_cast<int32_t>(bmptest::Le32(b.bytes, 42)), 23622);
  EXPECT_EQ(b.colours, 2u);
  EXPECT_EQ(b.palette, (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
}

// The cell's dot pattern of a darkness: bit b (0 the lowest) of byte k of
// row j is set where the threshold reaches the cell value of column 8k + b.
std::vector<std::vector<uint8_t>> DotPattern(WORD density) {
  BYTE cell[256];
  DWORD w = 0, h = 0;
  EXPECT_EQ(1, MISC_GetHalftoneTable(0, &w, &h, cell, sizeof cell));
  std::vector<std::vector<uint8_t>> p(h, std::vector<uint8_t>(w / 8, 0));
  for (DWORD j = 0; j < h; ++j) {
    for (DWORD k = 0; k < w / 8; ++k) {
      for (int b = 0; b < 8; ++b) {
        if (SM_DarknessThreshold(density) >= cell[j * w + 8 * k + b]) p[j][k] |= static_cast<uint8_t>(1 << b);
      }
    }
  }
  return p;
}

// Starts of the ink bands along one axis: a line (row or column) is inked
// when any pixel of it within the probe's 16-pixel strip is black.
std::vector<int> BandStarts(const bmptest::Bmp& b, bool rows, int strip) {
  std::vector<int> starts;
  bool before = false;
  int lines = rows ? b.height : b.width;
  for (int i = 0; i < lines; ++i) {
    bool ink = false;
    for (int d = 0; d < 16 && !ink; ++d) ink = rows ? !b.Bit(strip + d, i) : !b.Bit(i, strip + d);
    if (ink && !before) starts.push_back(i);
    before = ink;
  }
  return starts;
}

TEST(TextWatermarkParams, EachCheckInItsOrder) {
  struct Case {
    const char* what;
    void (*spoil)(TvxWM&);
    const char16_t* message;
  };
  const Case cases[] = {
      {"darkness 19", [](TvxWM& v) { v.wm.wDensity = 19; }, u"wDensity error"},
      {"darkness 101", [](TvxWM& v) { v.wm.wDensity = 101; }, u"wDensity error"},
      {"size 0", [](TvxWM& v) { v.wm.wFontSize = 0; }, u"wFontSize error, 0"},
      {"size 289", [](TvxWM& v) { v.wm.wFontSize = 289; }, u"wFontSize error, 289"},
      {"style 4", [](TvxWM& v) { v.wm.wStyle = 4; }, u"wStyle error"},
      {"angle 361", [](TvxWM& v) { v.wm.wAngleDegree = 361; }, u"wAngleDegree error"},
      {"width 0", [](TvxWM& v) { v.nWidth = 0; }, u"nWidth error"},
      {"width 19201", [](TvxWM& v) { v.nWidth = 19201; }, u"nWidth error"},
      {"height 0", [](TvxWM& v) { v.nHeight = 0; }, u"nHeight error"},
      {"height 38401", [](TvxWM& v) { v.nHeight = 38401; }, u"nHeight error"},
      {"scale 3", [](TvxWM& v) { v.nDstScale = 3; }, u"nDstScale error"},
      {"page density 0", [](TvxWM& v) { v.nPageDensity = 0; }, u"nPageDensity error"},
      {"page density 8", [](TvxWM& v) { v.nPageDensity = 8; }, u"nPageDensity error"},
      {"max density 8", [](TvxWM& v) { v.nMaxPageDensity = 8; }, u"nMaxPageDensity error"},
      {"cell width 15", [](TvxWM& v) { v.nTableW = 15; }, u"nTableW error"},
      {"cell height 257", [](TvxWM& v) { v.nTableH = 257; }, u"nTableH error"},
      {"text scale 4", [](TvxWM& v) { v.nTextScale = 4; }, u"fTextScale = 4/100"},
      {"text scale 201", [](TvxWM& v) { v.nTextScale = 201; }, u"fTextScale = 201/100"},
      {"placement 2", [](TvxWM& v) { v.wm.wPlacement = 2; }, u"wPlacement error"},
      {"cells 64 x 128", [](TvxWM& v) { v.nTableW = 64; v.nTableH = 128; }, u"error nTableW != nTableH"},
      // Two faults: the earlier check speaks.
      {"size and width", [](TvxWM& v) { v.nWidth = 0; v.wm.wFontSize = 300; }, u"wFontSize error, 300"},
      {"placement and cells", [](TvxWM& v) { v.nTableW = 32; v.wm.wPlacement = 5; }, u"wPlacement error"},
  };
  WCHAR msg[64];
  TvxWM good = Params(u"A", u"DejaVu Sans", 0, 0, 60);
  EXPECT_EQ(1, SM_CheckTextWMParam(&good, msg, 64));
  EXPECT_EQ(msg[0], 0);
  for (const Case& c : cases) {
    TvxWM v = good;
    c.spoil(v);
    EXPECT_EQ(0, SM_CheckTextWMParam(&v, msg, 64)) << c.what;
    EXPECT_EQ(std::u16string(msg), std::u16string(c.message)) << c.what;
  }
  // The edges themselves pass.
  TvxWM edge = good;
  edge.wm.wDensity = 20;
  edge.wm.wFontSize = 288;
  edge.wm.wAngleDegree = 360;
  edge.nWidth = 19200;
  edge.nTextScale = 5;
  edge.nTableW = edge.nTableH = 256;
  EXPECT_EQ(1, SM_CheckTextWMParam(&edge, msg, 64)) << plat::ToUtf8(msg);
}

// A record that fails a check, or cannot be read, leaves no file.
TEST(TextWatermarkParams, AFailingRecordMakesNoFile) {
  std::string path;
  TvxWM v = Params(u"A", u"DejaVu Sans", 0, 0, 60);
  v.nTableW = 64;
  v.nTableH = 128;
  EXPECT_EQ(0, Draw(v, u"bad.bmp", &path));
  EXPECT_TRUE(bmptest::ReadFile(path).empty());
  std::u16string missing = SharedPath(u"no-such.ini");
  EXPECT_EQ(0, SM_CreateTextBMPUsingIni_New(missing.c_str()));
}

TEST(TextWatermarkBitmap, ConfidentialTiledAt45Degrees) {
  std::string path;
  ASSERT_EQ(1, Draw(Params(u"CONFIDENTIAL", u"DejaVu Sans", 45, 1, 60), u"confidential.bmp", &path));
  bmptest::Bmp b = bmptest::Load(path);
  ExpectHeader(b);
  Ink ink = Measure(b);
  // Rows of text cover the whole page, cut at its edges.
  EXPECT_LE(ink.left, 400);
  EXPECT_GE(ink.right, kWidth - 10);
  EXPECT_LE(ink.top, 10);
  EXPECT_GE(ink.bottom, kHeight - 10);
  EXPECT_NEAR(static_cast<double>(ink.pixels), 1717594.0, 1717594.0 * 0.10);

  // The darkness dot pattern: the same text at darkness 100 keeps the
  // share of its pixels that the cell's thresholds let through.
  ASSERT_EQ(1, Draw(Params(u"CONFIDENTIAL", u"DejaVu Sans", 45, 1, 100), u"dark.bmp", &path));
  Ink dark = Measure(bmptest::Load(path));
  BYTE cell[256];
  DWORD w = 0, h = 0;
  ASSERT_EQ(1, MISC_GetHalftoneTable(0, &w, &h, cell, sizeof cell));
  int light = 0, full = 0;
  for (BYTE t : cell) {
    light += t <= SM_DarknessThreshold(60);
    full += t <= SM_DarknessThreshold(100);
  }
  EXPECT_NEAR(static_cast<double>(ink.pixels) / static_cast<double>(dark.pixels),
              static_cast<double>(light) / full, 0.05);
}

TEST(TextWatermarkBitmap, CjkTextCentred) {
  std::string path;
  ASSERT_EQ(1, Draw(Params(u"机密文件", u"WenQuanYi Micro Hei", 0, 0, 100), u"cjk.bmp", &path));
  bmptest::Bmp b = bmptest::Load(path);
  ExpectHeader(b);
  Ink ink = Measure(b);
  // One line, centred both ways; four glyphs of a 72-point font drawn at
  // 69/10 of its size on a 96-dpi cell (662 pixels high).
  EXPECT_NEAR((ink.left + ink.right) / 2.0, kWidth / 2.0, 25);
  EXPECT_NEAR((ink.top + ink.bottom) / 2.0, kHeight / 2.0, 25);
  EXPECT_NEAR(ink.right - ink.left + 1, 2220, 2220 * 0.05);
  EXPECT_NEAR(ink.bottom - ink.top + 1, 515, 515 * 0.08);
  EXPECT_NEAR(static_cast<double>(ink.pixels), 208873.0, 208873.0 * 0.10);
}

// A solid glyph tiled at angle 0: its inside carries the dot pattern byte
// for byte (stored rows counted from the bottom, bit 0 the lowest), and its
// copies stand W + t apart across and E + t apart down the page.
TEST(TextWatermarkBitmap, DotPatternAndTiledPitch) {
  auto pattern = DotPattern(100);
  size_t rowsOfCell = pattern.size(), bytesOfCell = pattern[0].size();
  auto mirrored = pattern;
  for (auto& row : mirrored) {
    for (auto& byte : row) {
      uint8_t m = 0;
      for (int b = 0; b < 8; ++b) m |= static_cast<uint8_t>(((byte >> b) & 1) << (7 - b));
      byte = m;
    }
  }
  ASSERT_NE(mirrored, pattern) << "a pattern alike both ways shows no bit order";
  for (const auto& row : pattern) ASSERT_TRUE(row[0] | row[1]) << "each cell row inks the probe strip";

  std::string path;
  TvxWM v = Params(u"\u2588", u"DejaVu Sans", 0, 1, 100);
  ASSERT_EQ(1, Draw(v, u"block.bmp", &path));
  bmptest::Bmp b = bmptest::Load(path);
  ExpectHeader(b);
  const uint32_t rowBytes = b.RowBytes();
  long long inked = 0, asPattern = 0;
  for (int y = 0; y < b.height; ++y) {
    const uint8_t* row = b.bytes.data() + b.offBits + static_cast<size_t>(y) * rowBytes;
    for (uint32_t x = 0; x < rowBytes; ++x) {
      if (row[x] == 255) continue;
      ++inked;
      asPattern += row[x] == static_cast<uint8_t>(~pattern[y % rowsOfCell][x % bytesOfCell]);
    }
  }
  ASSERT_GT(inked, 100000);
  EXPECT_GT(static_cast<double>(asPattern) / static_cast<double>(inked), 0.95);

  // The geometry of the tiles from the font the verb takes.
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = txCreateFont(dc, v.wm.szFaceName, v.wm.wFontSize * 69, 0, 0);
  ASSERT_NE(font, nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32W(dc, u"\u2588", 1, &extent);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  LONG W = extent.cx, t = W, E = std::min<LONG>(extent.cx, extent.cy + 1);
  Ink ink = Measure(b);
  std::vector<int> across = BandStarts(b, false, ink.top + 64);
  std::vector<int> down = BandStarts(b, true, ink.left + 64);
  ASSERT_GE(across.size(), 3u);
  ASSERT_GE(down.size(), 3u);
  for (size_t i = 1; i + 1 < across.size(); ++i) EXPECT_EQ(across[i + 1] - across[i], W + t) << i;
  for (size_t i = 1; i + 1 < down.size(); ++i) EXPECT_EQ(down[i + 1] - down[i], E + t) << i;
}

// At a right angle the text box holds the text's height across and its
// width down: the centred text stands upright in the middle of the page.
TEST(TextWatermarkBitmap, NinetyDegreesCentred) {
  std::string path;
  ASSERT_EQ(1, Draw(Params(u"DRAFT", u"DejaVu Sans", 0, 0, 100), u"flat.bmp", &path));
  Ink flat = Measure(bmptest::Load(path));
  ASSERT_EQ(1, Draw(Params(u"DRAFT", u"DejaVu Sans", 90, 0, 100), u"upright.bmp", &path));
  bmptest::Bmp b = bmptest::Load(path);
  ExpectHeader(b);
  Ink up = Measure(b);
  EXPECT_NEAR(up.right - up.left, flat.bottom - flat.top, 4);
  EXPECT_NEAR(up.bottom - up.top, flat.right - flat.left, 4);
  EXPECT_NEAR(static_cast<double>(up.pixels), static_cast<double>(flat.pixels), flat.pixels * 0.03);
  // Read from the bottom up: the D's straight back lies low on the page.
  EXPECT_NEAR((up.top + up.bottom) / 2.0, kHeight / 2.0, (flat.right - flat.left) * 0.05 + 25);
  EXPECT_NEAR((up.left + up.right) / 2.0, kWidth / 2.0, (flat.bottom - flat.top) * 0.5 + 25);
  int lowRow = up.bottom - 10, highRow = up.top + 10;
  int low = 0, high = 0;
  for (int x = up.left; x <= up.right; ++x) {
    low += !b.Bit(x, lowRow);
    high += !b.Bit(x, highRow);
  }
  EXPECT_GT(low, high);
}

}  // namespace
