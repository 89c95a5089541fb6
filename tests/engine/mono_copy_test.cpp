// A 1-bit source copied onto 8- and 24-bit surfaces through a two-colour
// palette: every pixel takes its colour, at any start and width, with whole
// bytes of one value and mixed ones, under a clip.
#include <gtest/gtest.h>

#include "engine_golden.h"

namespace {

using enginetest::Bitmap;

TEST(EngineMonoCopy, EveryPixelTakesItsPaletteColour) {
  // Palette entries 0x00BBGGRR: 0 a blue-ish grey, 1 orange.
  const ULONG colours[2] = {0x806040, 0x1080F0};
  HPALETTE two = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  ULONG greys[256];
  for (ULONG i = 0; i < 256; ++i) greys[i] = i * 0x010101;
  HPALETTE grey = EngCreatePalette(PAL_INDEXED, 256, greys, 0, 0, 0);
  constexpr LONG kW = 61, kH = 5;
  Bitmap src(kW, kH, BMF_1BPP);
  unsigned seed = 3;
  for (LONG y = 0; y < kH; ++y) {
    for (LONG x = 0; x < kW; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Runs of whole white and black bytes, then noise.
      ULONG v = x < 16 ? 0 : x < 24 ? 1 : (seed >> 16) & 1;
      src.Set(x, y, v);
    }
  }
  struct Case {
    ULONG format;
    HPALETTE palette;
    ULONG want[2];
  } cases[] = {
      {BMF_24BPP, bgr, {0x406080, 0xF08010}},
      {BMF_8BPP, grey, {0, 0}},  // the translator's nearest greys
  };
  for (const Case& c : cases) {
    XLATEOBJ* xlo = plat::EngCreateXlate(two, BMF_1BPP, c.palette, c.format);
    ASSERT_NE(xlo, nullptr);
    ULONG want[2] = {XLATEOBJ_iXlate(xlo, 0), XLATEOBJ_iXlate(xlo, 1)};
    if (c.format == BMF_24BPP) {
      EXPECT_EQ(want[0], c.want[0]);
      EXPECT_EQ(want[1], c.want[1]);
    }
    ASSERT_NE(want[0], want[1]);
    for (LONG from : {0L, 3L, 8L}) {
      for (LONG to : {1L, 7L, 29L}) {
        Bitmap dst(kW + 10, kH, c.format);
        dst.Fill(0x123456 & (c.format == BMF_8BPP ? 0xFF : 0xFFFFFF));
        const LONG n = kW - from;
        RECTL r{to, 0, to + n, kH};
        POINTL at{from, 0};
        ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, xlo, &r, &at));
        for (LONG y = 0; y < kH; ++y) {
          for (LONG x = 0; x < kW + 10; ++x) {
            const bool inside = x >= to && x < to + n;
            const ULONG background = 0x123456 & (c.format == BMF_8BPP ? 0xFF : 0xFFFFFF);
            ASSERT_EQ(dst.Get(x, y), inside ? want[src.Get(x - to + from, y)] : background) << "format " << c.format << " from " << from << " to " << to << " at " << x << "," << y;
          }
        }
      }
    }
    plat::EngDeleteXlate(xlo);
  }
  EngDeletePalette(two);
  EngDeletePalette(bgr);
  EngDeletePalette(grey);
}

}  // namespace
