// Brushes: solid colours, pattern brushes aligned to the brush origin, and
// the driver's realization made once through DrvRealizeBrush.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_golden.h"

namespace {

using enginetest::Bitmap;

// Checks the engine's brushes by reading their colour fields and by painting with them and
// comparing each pixel with a computed value. For realization, a fake driver hook is registered in
// a device's function table and reached through the surface the brush was made for. The hook
// reports back through these two globals, so a test must reset the counter before it relies on it.
int g_realized = 0;
SURFOBJ* g_seenPattern = nullptr;

BOOL FakeRealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlo, ULONG hatch) {
  ++g_realized;
  g_seenPattern = pattern;
  // The expected arguments are checked here, where they are visible. 7 is the hatch number the
  // test gives to EngCreatePatternBrush; a mismatch returns FALSE and surfaces there as a null
  // realization.
  if (!pattern || mask || !xlo || hatch != 7) return FALSE;
  void* mem = BRUSHOBJ_pvAllocRbrush(pbo, 64);
  if (!mem) return FALSE;
  // Nine bytes are the eight letters and the terminator, which the later string comparison needs.
  std::memcpy(mem, "realized", 9);
  return TRUE;
}

TEST(EngineBrush, SolidColours) {
  Bitmap rgb(2, 2, BMF_24BPP), mono(2, 2, BMF_1BPP);
  // The colour is given with red in the low byte, 0x0000FF, while the 24-bit pixel has red in the
  // high byte, 0xFF0000. The brush keeps both forms.
  BRUSHOBJ* red = plat::EngCreateSolidBrush(0x0000FF, rgb.so(), nullptr);
  EXPECT_EQ(red->iSolidColor, 0xFF0000u) << "24-bit pixels keep blue in the low byte";
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(red), 0x0000FFu);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(red), nullptr) << "a solid brush has no realization";
  BRUSHOBJ* light = plat::EngCreateSolidBrush(0xC0C0C0, mono.so(), nullptr);
  EXPECT_EQ(light->iSolidColor, 1u);
  plat::EngDeleteBrush(red);
  plat::EngDeleteBrush(light);
}

TEST(EngineBrush, RealizedOnceThroughTheDriver) {
  DRVFN fns[] = {{INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(reinterpret_cast<void*>(&FakeRealizeBrush))}};
  HDEV hdev = plat::EngCreateDevice(fns, 1);
  plat::EngSetDeviceInfo(hdev, reinterpret_cast<DHPDEV>(0x10), nullptr, nullptr);
  Bitmap band(64, 8, BMF_1BPP), pat(8, 8, BMF_1BPP);
  // Ties the band to the device. This is how the brush finds the hook; the plain bitmap below
  // lacks it and gets no realization.
  ASSERT_TRUE(EngAssociateSurface(band.so()->hsurf, hdev, 0));
  BRUSHOBJ* brush = plat::EngCreatePatternBrush(pat.so(), nullptr, 7, band.so(), nullptr);
  ASSERT_NE(brush, nullptr);
  // All bits set marks a brush that has no single colour.
  EXPECT_EQ(brush->iSolidColor, 0xFFFFFFFFu);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(brush), 0xFFFFFFFFu);
  g_realized = 0;
  void* first = BRUSHOBJ_pvGetRbrush(brush);
  // The second call must return the stored block without entering the hook, so the counter stays
  // at 1.
  void* again = BRUSHOBJ_pvGetRbrush(brush);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, again);
  EXPECT_EQ(g_realized, 1);
  EXPECT_STREQ(static_cast<const char*>(first), "realized");
  EXPECT_EQ(g_seenPattern->sizlBitmap.cx, 8) << "the hook gets the pattern bitmap";
  EXPECT_EQ(BRUSHOBJ_pvAllocRbrush(brush, 0), nullptr);
  plat::EngDeleteBrush(brush);

  // A target whose device has no hook: no realization.
  Bitmap plain(8, 8, BMF_1BPP);
  BRUSHOBJ* other = plat::EngCreatePatternBrush(pat.so(), nullptr, 7, plain.so(), nullptr);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(other), nullptr);
  plat::EngDeleteBrush(other);
  plat::EngDeleteDevice(hdev);
}

// A pattern fill is tiled from the brush origin; drawn band by band with
// the origin moved by each band's top it continues without a seam.
TEST(EngineBrush, PatternAlignedToTheOrigin) {
  Bitmap pat(5, 3, BMF_8BPP);
  for (LONG y = 0; y < 3; ++y) {
    // Gives 1 to 5, 11 to 15 and 21 to 25: all different and none 0, so a shifted tile or an
    // unpainted pixel shows up.
    for (LONG x = 0; x < 5; ++x) pat.Set(x, y, static_cast<ULONG>(10 * y + x + 1));
  }
  Bitmap page(23, 20, BMF_8BPP);
  BRUSHOBJ* brush = plat::EngCreatePatternBrush(pat.so(), nullptr, 6, page.so(), nullptr);
  RECTL all{0, 0, 23, 20};
  POINTL org{3, 5};
  ASSERT_TRUE(EngBitBlt(page.so(), nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, brush, &org,
                        ROP4_PATCOPY));
  for (LONG y = 0; y < 20; ++y) {
    for (LONG x = 0; x < 23; ++x) {
      // The remainder is negative left of or above the origin, hence the added period. At x = 0, y
      // = 0: u = (-3 + 5) % 5 = 2 and v = (-2 + 3) % 3 = 1, so the pixel is 13.
      LONG u = ((x - 3) % 5 + 5) % 5, v = ((y - 5) % 3 + 3) % 3;
      ASSERT_EQ(page.Get(x, y), static_cast<ULONG>(10 * v + u + 1)) << x << "," << y;
    }
  }
  for (LONG top = 0; top < 20; top += 7) {
    Bitmap band(23, 7, BMF_8BPP);
    RECTL r{0, 0, 23, 7};
    // 7 is no multiple of the pattern height 3, so an unmoved origin would show a seam. For top =
    // 7 the origin is -2, and band row 0 uses pattern row 2, as page row 7 does.
    POINTL bandOrg{3, 5 - top};
    ASSERT_TRUE(EngBitBlt(band.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, &bandOrg,
                          ROP4_PATCOPY));
    // The last band starts at 14 and would reach row 20, one past the page, so that row is not
    // compared.
    for (LONG y = 0; y < 7 && top + y < 20; ++y) {
      for (LONG x = 0; x < 23; ++x) ASSERT_EQ(band.Get(x, y), page.Get(x, top + y));
    }
  }
  plat::EngDeleteBrush(brush);
}

}  // namespace

namespace {

// A cross hatch in red on white over a 24-bit bitmap, aligned to the origin.
TEST(EngineBrush, HatchBrushes) {
  Bitmap dst(16, 16, BMF_24BPP);
  BRUSHOBJ* cross = plat::EngCreateHatchBrush(HS_CROSS, 0x0000FF, 0xFFFFFF, dst.so(), nullptr);
  ASSERT_NE(cross, nullptr);
  RECTL all{0, 0, 16, 16};
  POINTL org{1, 2};
  ASSERT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, cross, &org,
                        ROP4_PATCOPY));
  for (LONG y = 0; y < 16; ++y) {
    for (LONG x = 0; x < 16; ++x) {
      // The lines lie 3 pixels into each 8 x 8 cell: with origin 1, 2 these are columns 4 and 12
      // and rows 5 and 13. Adding 8 keeps the remainder positive at column 0.
      bool line = ((x - 1 + 8) % 8) == 3 || ((y - 2 + 8) % 8) == 3;
      ASSERT_EQ(dst.Get(x, y), line ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
    }
  }
  plat::EngDeleteBrush(cross);
  // Hatch styles run from 0 to 5, so 6 is the first invalid one.
  EXPECT_EQ(plat::EngCreateHatchBrush(6, 0, 0, dst.so(), nullptr), nullptr);
}

}  // namespace
