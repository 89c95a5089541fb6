// A 1-bit source copied onto 8- and 24-bit surfaces through a two-colour
// palette: every pixel takes its colour, at any start and width, with whole
// bytes of one value and mixed ones. A colour picture of red, green, blue
// bytes screens onto 1 bit as the same picture of blue, green, red bytes.
#include <gtest/gtest.h>

#include <support/bitmap.h>

#include "engine_golden.h"

namespace {

using enginetest::Bitmap;

// The expected colours come from the translator itself, and every destination pixel is compared,
// so a write outside the rectangle fails as well as a wrong colour inside it.
TEST(EngineMonoCopy, EveryPixelTakesItsPaletteColour) {
  // Palette entries 0x00BBGGRR: 0 a blue-ish grey, 1 orange.
  const ULONG colours[2] = {0x806040, 0x1080F0};
  HPALETTE two = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  ULONG greys[256];
  // Multiplying by 0x010101 repeats the level in all three channels, so entry 0x80 is 0x808080 and
  // an index equals its grey level.
  for (ULONG i = 0; i < 256; ++i) greys[i] = i * 0x010101;
  HPALETTE grey = EngCreatePalette(PAL_INDEXED, 256, greys, 0, 0, 0);
  constexpr LONG kW = 61, kH = 5;
  Bitmap src(kW, kH, BMF_1BPP);
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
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
    // Compared for 24 bits only: entry 0x806040 has red 0x40 and blue 0x80, and the surface holds
    // red in the high byte, hence 0x406080.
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
    // With equal colours, a copy that ignored the source bits would pass.
    ASSERT_NE(want[0], want[1]);
    // Starts on a byte boundary, inside a byte and at the second byte; the widths 61, 58 and 53
    // all leave a part of a byte over.
    for (LONG from : {0L, 3L, 8L}) {
      // At 29 the rectangle runs past the 71 columns of the destination, so the copy must stop at
      // the edge: from 0, only source columns 0 to 41 land.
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
            // With from 3 and to 7, destination column 10 shows source column 6.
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

TEST(EngineMonoCopy, RgbBytesScreenAsTheirBgrPicture) {
  HDEV hdev = plat::EngCreateDevice(nullptr, 0);
  std::vector<BYTE> cell(HALFTONE_MAX_CELL_BYTES);
  DWORD cw = 0, ch = 0;
  ASSERT_EQ(MISC_GetHalftoneTable(0, &cw, &ch, cell.data(), static_cast<DWORD>(cell.size())), 1);
  ASSERT_TRUE(plat::EngSetHalftoneCell(hdev, cell.data(), cw, ch));
  constexpr LONG kW = 45, kH = 21;
  Bitmap bgr(kW, kH, BMF_24BPP), rgb(kW, kH, BMF_24BPP);
  for (LONG y = 0; y < kH; ++y) {
    for (LONG x = 0; x < kW; ++x) {
      // Blue wraps at 256 (x 13, y 20 gives 260, stored as 4). Red and blue mostly differ, so
      // reading the bytes in the wrong order changes the greys.
      const ULONG r = (x * 5) & 0xFF, g = (y * 12) & 0xFF, b = (x * y) & 0xFF;
      bgr.Set(x, y, r << 16 | g << 8 | b);
      rgb.Set(x, y, b << 16 | g << 8 | r);
    }
  }
  HPALETTE palRgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  HPALETTE palBgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  // Index 1 is white, so adding up the pixels below counts the white ones.
  const ULONG mono[2] = {0x000000, 0xFFFFFF};
  HPALETTE device = EngCreatePalette(PAL_INDEXED, 2, mono, 0, 0, 0);
  Bitmap a(kW, kH, BMF_1BPP), b(kW, kH, BMF_1BPP);
  // The screen cell belongs to the device, so both surfaces are tied to it before the stretches.
  ASSERT_TRUE(EngAssociateSurface(a.so()->hsurf, hdev, 0));
  ASSERT_TRUE(EngAssociateSurface(b.so()->hsurf, hdev, 0));
  XLATEOBJ* fromBgr = plat::EngCreateXlate(palBgr, BMF_24BPP, device, BMF_1BPP);
  XLATEOBJ* fromRgb = plat::EngCreateXlate(palRgb, BMF_24BPP, device, BMF_1BPP);
  // One rectangle serves as source and destination, so nothing is scaled and only the colour
  // reading can differ.
  RECTL r{0, 0, kW, kH};
  ASSERT_TRUE(EngStretchBlt(a.so(), bgr.so(), nullptr, nullptr, fromBgr, nullptr, nullptr, &r, &r, nullptr, HALFTONE));
  ASSERT_TRUE(EngStretchBlt(b.so(), rgb.so(), nullptr, nullptr, fromRgb, nullptr, nullptr, &r, &r, nullptr, HALFTONE));
  LONG white = 0;
  for (LONG y = 0; y < kH; ++y) {
    for (LONG x = 0; x < kW; ++x) {
      ASSERT_EQ(a.Get(x, y), b.Get(x, y)) << x << "," << y;
      white += static_cast<LONG>(a.Get(x, y));
    }
  }
  // Two blank results would also be equal; a mix of black and white shows that the picture was
  // screened.
  EXPECT_GT(white, 0);
  EXPECT_LT(white, kW * kH);
  plat::EngDeleteXlate(fromBgr);
  plat::EngDeleteXlate(fromRgb);
  EngDeletePalette(palRgb);
  EngDeletePalette(palBgr);
  EngDeletePalette(device);
  plat::EngDeleteDevice(hdev);
}

}  // namespace
