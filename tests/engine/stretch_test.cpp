// EngStretchBlt: nearest, BLACKONWHITE/WHITEONBLACK shrinking, mirroring,
// clipping, and HALFTONE screening with the device's cell, seamless across
// bands.
#include <gtest/gtest.h>

#include <vector>

#include <support/bitmap.h>

#include "engine_golden.h"

namespace {

using enginetest::Bitmap;
using enginetest::MatchesGolden;

// An engine device whose halftone cell is the toolkit's cell of a type.
HDEV DeviceWithCell(DWORD type, LONG* cellH) {
  HDEV hdev = plat::EngCreateDevice(nullptr, 0);
  std::vector<BYTE> cell(HALFTONE_MAX_CELL_BYTES);
  DWORD w = 0, h = 0;
  EXPECT_EQ(MISC_GetHalftoneTable(type, &w, &h, cell.data(), static_cast<DWORD>(cell.size())), 1);
  EXPECT_TRUE(plat::EngSetHalftoneCell(hdev, cell.data(), w, h));
  *cellH = static_cast<LONG>(h);
  return hdev;
}

TEST(EngineStretch, NearestMirroredAndEnlarged) {
  Bitmap src(4, 2, BMF_8BPP);
  for (LONG x = 0; x < 4; ++x) {
    src.Set(x, 0, static_cast<ULONG>(x + 1));
    src.Set(x, 1, static_cast<ULONG>(x + 11));
  }
  Bitmap dst(8, 2, BMF_8BPP);
  RECTL s{0, 0, 4, 2};
  RECTL twice{0, 0, 8, 2};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &twice, &s, nullptr,
                            COLORONCOLOR));
  const ULONG wantRow0[8] = {1, 1, 2, 2, 3, 3, 4, 4};
  for (LONG x = 0; x < 8; ++x) EXPECT_EQ(dst.Get(x, 0), wantRow0[x]);
  // Right to left and bottom to top: mirrored both ways.
  RECTL mirrored{4, 2, 0, 0};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &mirrored, &s, nullptr,
                            COLORONCOLOR));
  for (LONG x = 0; x < 4; ++x) {
    EXPECT_EQ(dst.Get(x, 0), static_cast<ULONG>(14 - x));
    EXPECT_EQ(dst.Get(x, 1), static_cast<ULONG>(4 - x));
  }
  // A clip keeps the stretch inside it.
  dst.Fill(0);
  CLIPOBJ* pco = EngCreateClip();
  RECTL c{2, 0, 5, 1};
  plat::EngSetClipRects(pco, &c, 1);
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, pco, nullptr, nullptr, nullptr, &twice, &s, nullptr,
                            COLORONCOLOR));
  const ULONG clipped[8] = {0, 0, 2, 2, 3, 0, 0, 0};
  for (LONG x = 0; x < 8; ++x) EXPECT_EQ(dst.Get(x, 0), clipped[x]) << x;
  EXPECT_EQ(dst.Get(2, 1), 0u);
  EngDeleteClip(pco);
}

// A one-pixel black line on white shrunk four times: kept by
// BLACKONWHITE, lost by WHITEONBLACK.
TEST(EngineStretch, ShrinkModesKeepTheirColour) {
  Bitmap src(16, 4, BMF_1BPP);
  src.Fill(1);
  for (LONG y = 0; y < 4; ++y) src.Set(5, y, 0);
  RECTL s{0, 0, 16, 4}, d{0, 0, 4, 1};
  struct Case {
    ULONG mode;
    ULONG at1;
  } cases[] = {{BLACKONWHITE, 0}, {WHITEONBLACK, 1}};
  for (const Case& c : cases) {
    Bitmap dst(4, 1, BMF_1BPP);
    dst.Fill(1);
    ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, c.mode));
    EXPECT_EQ(dst.Get(1, 0), c.at1) << c.mode;
    EXPECT_EQ(dst.Get(0, 0), 1u);
    EXPECT_EQ(dst.Get(3, 0), 1u);
  }
}

// A grey ramp stretched onto 1 bit with two different cells of the bitmap
// toolkit.
TEST(EngineStretch, HalftoneRampWithTwoCells) {
  Bitmap ramp(256, 4, BMF_8BPP);
  for (LONG y = 0; y < 4; ++y) {
    for (LONG x = 0; x < 256; ++x) ramp.Set(x, y, static_cast<ULONG>(x));
  }
  for (DWORD type : {DWORD{0}, DWORD{2}}) {
    LONG cellH = 0;
    HDEV hdev = DeviceWithCell(type, &cellH);
    Bitmap dst(384, 96, BMF_1BPP);
    ASSERT_TRUE(EngAssociateSurface(dst.so()->hsurf, hdev, 0));
    RECTL s{0, 0, 256, 4}, d{0, 0, 384, 96};
    ASSERT_TRUE(EngStretchBlt(dst.so(), ramp.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr,
                              HALFTONE));
    // Black at the dark end, white at the light end, more white to the right.
    LONG whiteLeft = 0, whiteRight = 0;
    for (LONG y = 0; y < 96; ++y) {
      EXPECT_EQ(dst.Get(0, y), 0u);
      EXPECT_EQ(dst.Get(383, y), 1u);
      for (LONG x = 0; x < 192; ++x) whiteLeft += static_cast<LONG>(dst.Get(x, y));
      for (LONG x = 192; x < 384; ++x) whiteRight += static_cast<LONG>(dst.Get(x, y));
    }
    EXPECT_LT(whiteLeft, whiteRight);
    EXPECT_TRUE(MatchesGolden(dst.so(), nullptr, type == 0 ? "halftone_ramp_cell16" : "halftone_ramp_cell64"));
    plat::EngDeleteDevice(hdev);
  }
}

// A colour picture stretched onto a 1-bit page in four bands, each band
// a bitmap of its own drawn with the page's halftone origin, equals the
// page drawn at once.
TEST(EngineStretch, FourBandsEqualOnePass) {
  Bitmap src(100, 37, BMF_24BPP, 0);
  for (LONG y = 0; y < 37; ++y) {
    for (LONG x = 0; x < 100; ++x) src.Set(x, y, static_cast<ULONG>((x * 2) << 16 | (y * 6) << 8 | ((x + y) * 3 & 0xFF)));
  }
  LONG cellH = 0;
  HDEV hdev = DeviceWithCell(2, &cellH);
  const LONG W = 333, H = 100, band = 25;
  RECTL s{0, 0, 100, 37};
  for (ULONG mode : {ULONG{HALFTONE}, ULONG{COLORONCOLOR}}) {
    Bitmap page(W, H, BMF_1BPP);
    ASSERT_TRUE(EngAssociateSurface(page.so()->hsurf, hdev, 0));
    RECTL d{7, 3, 7 + 320, 3 + 96};
    POINTL org{0, 0};
    ASSERT_TRUE(EngStretchBlt(page.so(), src.so(), nullptr, nullptr, nullptr, nullptr, &org, &d, &s, nullptr, mode));
    for (LONG b = 0; b < H / band; ++b) {
      Bitmap strip(W, band, BMF_1BPP);
      ASSERT_TRUE(EngAssociateSurface(strip.so()->hsurf, hdev, 0));
      LONG top = b * band;
      RECTL moved{d.left, d.top - top, d.right, d.bottom - top};
      POINTL bandOrg{0, -(top % cellH)};
      CLIPOBJ* pco = EngCreateClip();
      RECTL whole{0, 0, W, band};
      plat::EngSetClipRects(pco, &whole, 1);
      ASSERT_TRUE(EngStretchBlt(strip.so(), src.so(), nullptr, pco, nullptr, nullptr, &bandOrg, &moved, &s, nullptr,
                                mode));
      EngDeleteClip(pco);
      for (LONG y = 0; y < band; ++y) {
        for (LONG x = 0; x < W; ++x) {
          ASSERT_EQ(strip.Get(x, y), page.Get(x, top + y)) << "mode " << mode << " band " << b << " at " << x << "," << y;
        }
      }
    }
    if (mode == HALFTONE) {
      EXPECT_TRUE(MatchesGolden(page.so(), nullptr, "halftone_bands"));
    }
  }
  plat::EngDeleteDevice(hdev);
}

// A colour picture of 24 or 32 bits screened one to one onto 1 bit equals
// its greys (77 r + 150 g + 29 b, rounded) screened from 8 bits, whatever
// the pixel's place in a row (vector steps and their remainders).
TEST(EngineStretch, HalftoneColourScreensItsGreys) {
  const LONG W = 203, H = 9;
  LONG cellH = 0;
  HDEV hdev = DeviceWithCell(2, &cellH);
  Bitmap greys(W, H, BMF_8BPP);
  unsigned seed = 5;
  std::vector<ULONG> colours;
  for (LONG y = 0; y < H; ++y) {
    for (LONG x = 0; x < W; ++x) {
      seed = seed * 1103515245u + 12345u;
      ULONG c = (seed >> 8) & 0xFFFFFF;
      if (x % 17 == 0) c = 0xFFFFFF;
      if (x % 23 == 0) c = 0;
      colours.push_back(c);
      ULONG r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      greys.Set(x, y, (77 * r + 150 * g + 29 * b + 128) >> 8);
    }
  }
  RECTL s{0, 0, W, H};
  Bitmap want(W, H, BMF_1BPP);
  ASSERT_TRUE(EngAssociateSurface(want.so()->hsurf, hdev, 0));
  ASSERT_TRUE(EngStretchBlt(want.so(), greys.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &s, &s, nullptr, HALFTONE));
  for (ULONG format : {ULONG{BMF_24BPP}, ULONG{BMF_32BPP}}) {
    Bitmap src(W, H, format);
    for (LONG y = 0; y < H; ++y) {
      for (LONG x = 0; x < W; ++x) src.Set(x, y, colours[static_cast<size_t>(y * W + x)]);
    }
    Bitmap dst(W, H, BMF_1BPP);
    ASSERT_TRUE(EngAssociateSurface(dst.so()->hsurf, hdev, 0));
    ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &s, &s, nullptr, HALFTONE));
    for (LONG y = 0; y < H; ++y) {
      for (LONG x = 0; x < W; ++x) ASSERT_EQ(dst.Get(x, y), want.Get(x, y)) << format << " at " << x << "," << y;
    }
  }
  plat::EngDeleteDevice(hdev);
}

// On a 4-bit grey surface a palette grey stays itself and a grey between
// two levels mixes exactly those two.
TEST(EngineStretch, HalftoneOntoFourBits) {
  Bitmap src(2, 1, BMF_24BPP), dst(64, 32, BMF_4BPP);
  src.Set(0, 0, 0x444444);  // level 4 of 16 (68)
  src.Set(1, 0, 0x4C4C4C);  // between 68 and 85
  RECTL s{0, 0, 2, 1}, d{0, 0, 64, 32};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, HALFTONE));
  int fours = 0, fives = 0;
  for (LONG y = 0; y < 32; ++y) {
    for (LONG x = 0; x < 32; ++x) ASSERT_EQ(dst.Get(x, y), 4u);
    for (LONG x = 32; x < 64; ++x) {
      ULONG v = dst.Get(x, y);
      ASSERT_TRUE(v == 4 || v == 5) << v;
      (v == 4 ? fours : fives)++;
    }
  }
  EXPECT_GT(fours, fives);
  EXPECT_GT(fives, 0);
}

}  // namespace

namespace {

// A stretch combined with the destination through a ROP, and through a
// mask at source resolution.
TEST(EngineStretch, RopAndMask) {
  Bitmap src(4, 1, BMF_8BPP), dst(8, 1, BMF_8BPP), mask(4, 1, BMF_1BPP);
  for (LONG x = 0; x < 4; ++x) src.Set(x, 0, 0xF0 | static_cast<ULONG>(x));
  dst.Fill(0x3C);
  RECTL s{0, 0, 4, 1}, d{0, 0, 8, 1};
  ASSERT_TRUE(EngStretchBltROP(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr,
                               COLORONCOLOR, nullptr, 0x8888));
  for (LONG x = 0; x < 8; ++x) EXPECT_EQ(dst.Get(x, 0), (0xF0u | static_cast<ULONG>(x / 2)) & 0x3Cu) << x;
  mask.Set(1, 0, 1);
  mask.Set(3, 0, 1);
  dst.Fill(7);
  POINTL m{0, 0};
  ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, nullptr, nullptr, &d, &s, &m,
                            COLORONCOLOR));
  const ULONG want[8] = {7, 7, 0xF1, 0xF1, 7, 7, 0xF3, 0xF3};
  for (LONG x = 0; x < 8; ++x) EXPECT_EQ(dst.Get(x, 0), want[x]) << x;
  // A one-to-one stretch through the mask equals the blit with ROP4 0xCCAA.
  Bitmap same(4, 1, BMF_8BPP);
  same.Fill(7);
  RECTL one{0, 0, 4, 1};
  POINTL at{0, 0};
  ASSERT_TRUE(EngStretchBlt(same.so(), src.so(), mask.so(), nullptr, nullptr, nullptr, nullptr, &one, &s, &m,
                            COLORONCOLOR));
  Bitmap blit(4, 1, BMF_8BPP);
  blit.Fill(7);
  ASSERT_TRUE(EngBitBlt(blit.so(), src.so(), mask.so(), nullptr, nullptr, &one, &at, &m, nullptr, nullptr, 0xCCAA));
  for (LONG x = 0; x < 4; ++x) EXPECT_EQ(same.Get(x, 0), blit.Get(x, 0)) << x;
  // A brush-using ROP without a brush is refused.
  EXPECT_FALSE(EngStretchBltROP(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr,
                                COLORONCOLOR, nullptr, 0xC0C0));
}

}  // namespace

namespace {

// The cell and palette a driver reports at enable time: every threshold
// 200 makes grey 150 black, 100 makes it white; a palette whose index 0 is
// white turns the bits round.
TEST(EngineStretch, CellAndPaletteFromTheDriversRecords) {
  Bitmap grey(1, 1, BMF_24BPP);
  grey.Set(0, 0, 0x969696);  // 150
  RECTL s{0, 0, 1, 1}, d{0, 0, 16, 4};
  struct Case {
    BYTE threshold;
    bool whiteFirst;
    ULONG want;
  } cases[] = {{200, false, 0}, {100, false, 1}, {200, true, 1}, {100, true, 0}};
  for (const Case& c : cases) {
    HDEV hdev = plat::EngCreateDevice(nullptr, 0);
    std::vector<BYTE> cell(6 * 3, c.threshold);
    GDIINFO caps{};
    caps.ulHTPatternSize = HT_PATSIZE_USER;
    caps.cxHTPat = 6;
    caps.cyHTPat = 3;
    caps.pHTPatA = caps.pHTPatB = caps.pHTPatC = cell.data();
    const ULONG mono[2] = {c.whiteFirst ? 0xFFFFFFu : 0u, c.whiteFirst ? 0u : 0xFFFFFFu};
    DEVINFO info{};
    info.hpalDefault = EngCreatePalette(PAL_INDEXED, 2, mono, 0, 0, 0);
    ASSERT_TRUE(plat::EngSetDeviceInfo(hdev, reinterpret_cast<DHPDEV>(0x40), &caps, &info));
    cell.assign(cell.size(), 1);  // the engine keeps its own copy
    Bitmap band(16, 4, BMF_1BPP);
    ASSERT_TRUE(EngAssociateSurface(band.so()->hsurf, hdev, 0));
    EXPECT_EQ(band.so()->dhpdev, reinterpret_cast<DHPDEV>(0x40));
    ASSERT_TRUE(EngStretchBlt(band.so(), grey.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr,
                              HALFTONE));
    for (LONG y = 0; y < 4; ++y) {
      for (LONG x = 0; x < 16; ++x) ASSERT_EQ(band.Get(x, y), c.want) << int(c.threshold) << " " << c.whiteFirst;
    }
    EngDeletePalette(info.hpalDefault);
    plat::EngDeleteDevice(hdev);
  }
  EXPECT_FALSE(plat::EngSetDeviceInfo(reinterpret_cast<HDEV>(0x1), nullptr, nullptr, nullptr));
}

}  // namespace
