// Engine surfaces: formats, orientation, memory, locks, devices and hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_golden.h"
#include "test_root.h"

namespace {

// Surfaces are made from a size and a format, locked to reach their SURFOBJ, checked field by
// field, then unlocked and deleted by handle. Creation and deletion work on the handle, while the
// SURFOBJ is used only between lock and unlock. The unlock has to come first, because a surface
// that is still locked refuses deletion. The later tests tie a device surface to a driver's
// function table, write a surface out as a PNG, and compare the engine's object counts before and
// after use.
TEST(EngineSurface, BitmapsOfEveryFormatAndOrientation) {
  struct Case {
    ULONG format;
    // At 1 bit the 13 pixels fill 2 bytes, padded to 4; at 4 bits 7 bytes, padded to 8; at 24 bits
    // 39 bytes, padded to 40.
    LONG minLine;  // bytes of a 13-pixel line rounded to 4
  } cases[] = {{BMF_1BPP, 4}, {BMF_4BPP, 8}, {BMF_8BPP, 16}, {BMF_16BPP, 28}, {BMF_24BPP, 40}, {BMF_32BPP, 52}};
  for (const Case& c : cases) {
    for (FLONG fl : {FLONG{BMF_TOPDOWN}, FLONG{0}}) {
      // A width of 0 leaves the line length to the engine, and null bits make it allocate the
      // memory itself.
      HBITMAP h = EngCreateBitmap(SIZEL{13, 5}, 0, c.format, fl, nullptr);
      ASSERT_NE(h, nullptr) << c.format;
      SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(h));
      ASSERT_NE(so, nullptr);
      EXPECT_EQ(so->iType, STYPE_BITMAP);
      EXPECT_EQ(so->iBitmapFormat, c.format);
      EXPECT_EQ(so->sizlBitmap.cx, 13);
      // The size includes the padding of each line, so at 4 bits it is 8 * 5 = 40 bytes.
      EXPECT_EQ(so->cjBits, static_cast<ULONG>(c.minLine * 5));
      BYTE* bits = static_cast<BYTE*>(so->pvBits);
      if (fl & BMF_TOPDOWN) {
        EXPECT_EQ(so->lDelta, c.minLine);
        EXPECT_EQ(so->pvScan0, so->pvBits);
      } else {
        // Line 0 is the last in memory.
        EXPECT_EQ(so->lDelta, -c.minLine);
        EXPECT_EQ(static_cast<BYTE*>(so->pvScan0), bits + 4 * c.minLine);
      }
      for (ULONG i = 0; i < so->cjBits; ++i) ASSERT_EQ(bits[i], 0) << "engine memory is cleared";
      EngUnlockSurface(so);
      EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(h)));
    }
  }
}

TEST(EngineSurface, DriverMemoryAndLineWidth) {
  std::vector<BYTE> mem(64 * 4, 0xFF);
  // 100 one-bit pixels would fit in 16 bytes, so an lDelta of 64 shows that the caller's width is
  // kept. The vector owns the bits and must outlive the surface.
  HBITMAP h = EngCreateBitmap(SIZEL{100, 4}, 64, BMF_1BPP, BMF_TOPDOWN | BMF_NOZEROINIT, mem.data());
  ASSERT_NE(h, nullptr);
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(h));
  EXPECT_EQ(so->pvBits, mem.data());
  EXPECT_EQ(so->lDelta, 64);
  EXPECT_TRUE(so->fjBitmap & BMF_USERMEM);
  EXPECT_EQ(mem[0], 0xFF) << "the driver's bits are not cleared";
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface(reinterpret_cast<HSURF>(h)));
  EXPECT_EQ(mem[5], 0xFF);

  // A line too short for its pixels, an unknown format, an empty size.
  EXPECT_EQ(EngCreateBitmap(SIZEL{100, 4}, 12, BMF_1BPP, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{10, 4}, 0, 9, 0, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{0, 4}, 0, BMF_8BPP, 0, nullptr), nullptr);
  // The pixels alone would take 70000 * 4 * 70000 bytes, about 19.6 billion, more than the 32-bit
  // cjBits can count.
  EXPECT_EQ(EngCreateBitmap(SIZEL{70000, 70000}, 0, BMF_32BPP, 0, nullptr), nullptr);
}

TEST(EngineSurface, LocksNestAndALockedSurfaceStays) {
  HBITMAP h = EngCreateBitmap(SIZEL{8, 8}, 0, BMF_8BPP, 0, nullptr);
  HSURF hs = reinterpret_cast<HSURF>(h);
  SURFOBJ* a = EngLockSurface(hs);
  SURFOBJ* b = EngLockSurface(hs);
  EXPECT_EQ(a, b);
  EngUnlockSurface(a);
  // Two locks need two unlocks. After the first one the surface is still held, so the delete fails
  // and leaves it intact for the second try.
  EXPECT_FALSE(EngDeleteSurface(hs));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EngUnlockSurface(b);
  EXPECT_TRUE(EngDeleteSurface(hs));
  EXPECT_FALSE(EngDeleteSurface(hs)) << "a deleted handle is stale";
  EXPECT_EQ(EngLockSurface(hs), nullptr);
}

// Its address is what the hook lookup is compared with. It returns TRUE, so the FALSE expected
// from EngBitBlt below also shows that the call did not end up here.
BOOL FakeBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
                ROP4) {
  return TRUE;
}

TEST(EngineSurface, DeviceSurfacesAssociationAndHooks) {
  DRVFN fns[] = {{INDEX_DrvBitBlt, reinterpret_cast<PFN>(reinterpret_cast<void*>(&FakeBitBlt))}};
  HDEV hdev = plat::EngCreateDevice(fns, 1);
  ASSERT_NE(hdev, nullptr);
  auto* record = reinterpret_cast<DHPDEV>(0x1234);
  ASSERT_TRUE(plat::EngSetDeviceInfo(hdev, record, nullptr, nullptr));

  HSURF dev = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(0x77), SIZEL{4960, 877}, BMF_1BPP);
  ASSERT_NE(dev, nullptr);
  EXPECT_TRUE(EngMarkBandingSurface(dev));
  // HOOK_STRETCHBLT is claimed although the table has no such function, which sets up the "hooked
  // but absent" case below.
  EXPECT_TRUE(EngAssociateSurface(dev, hdev, HOOK_BITBLT | HOOK_STRETCHBLT));
  SURFOBJ* so = EngLockSurface(dev);
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  EXPECT_EQ(so->pvBits, nullptr);
  EXPECT_EQ(so->dhsurf, reinterpret_cast<DHSURF>(0x77));
  EXPECT_EQ(so->dhpdev, record);
  EXPECT_EQ(so->hdev, hdev);
  // Hooked and present: the driver's; hooked but absent, or not hooked: the engine.
  EXPECT_EQ(plat::EngSurfaceHook(so, INDEX_DrvBitBlt), fns[0].pfn);
  EXPECT_EQ(plat::EngSurfaceHook(so, INDEX_DrvStretchBlt), nullptr);
  EXPECT_EQ(plat::EngSurfaceHook(so, INDEX_DrvCopyBits), nullptr);
  // The engine cannot draw on bits it does not have.
  RECTL r{0, 0, 4, 4};
  EXPECT_FALSE(EngBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0));
  EngUnlockSurface(so);

  EXPECT_FALSE(EngAssociateSurface(dev, reinterpret_cast<HDEV>(0x99), 0)) << "unknown device";
  EXPECT_TRUE(EngDeleteSurface(dev));
  EXPECT_FALSE(EngMarkBandingSurface(dev));
  // The device goes last, after the surface that was associated with it.
  plat::EngDeleteDevice(hdev);
}

TEST(EngineSurface, DumpWritesAPictureWithASafeName) {
  enginetest::Bitmap bmp(3, 2, BMF_24BPP);
  bmp.Set(0, 0, 0x0000FF);  // blue
  bmp.Set(2, 1, 0xFF0000);  // red
  std::string dir = testroot::Fresh();
  // This holds only while QUORLEN_DUMP_DIR is not set in the environment the tests run in.
  EXPECT_FALSE(plat::EngDumpSurface(bmp.so(), nullptr, "x")) << "no dump folder set";
  setenv("QUORLEN_DUMP_DIR", dir.c_str(), 1);
  EXPECT_TRUE(plat::EngDumpSurface(bmp.so(), nullptr, "../a/b"));
  // The variable belongs to the whole process, so it is removed before later tests can see it.
  unsetenv("QUORLEN_DUMP_DIR");
  unsigned w = 0, h = 0;
  // Both slashes of "../a/b" become underscores and the dots stay, so the file lands inside the
  // folder instead of above it.
  std::vector<unsigned char> rgb = enginetest::ReadPng(dir + "/.._a_b.png", &w, &h);
  ASSERT_EQ(rgb.size(), 18u);
  EXPECT_EQ(rgb[2], 255);   // blue of pixel (0, 0)
  // Three bytes a pixel and three pixels a line put pixel (2, 1) at (1 * 3 + 2) * 3 = 15.
  EXPECT_EQ(rgb[15], 255);  // red of pixel (2, 1)
}

}  // namespace

namespace {

// Every object the engine hands out is gone after its delete call,
// including what a pattern brush keeps of its own.
TEST(EngineSurface, ObjectsAreReleased) {
  // The counts are compared with their values at the start, not with zero, so objects already
  // alive do not matter.
  size_t before = plat::EngLiveObjects();
  size_t palettes = plat::EngLivePalettes();
  {
    // The inner block ends the lives of both bitmaps before the counts are read again.
    enginetest::Bitmap pat(8, 8, BMF_1BPP), target(8, 8, BMF_8BPP);
    BRUSHOBJ* brush = plat::EngCreatePatternBrush(pat.so(), nullptr, 6, target.so(), nullptr);
    BRUSHOBJ* hatch = plat::EngCreateHatchBrush(HS_CROSS, 0, 0xFFFFFF, target.so(), nullptr);
    CLIPOBJ* clip = EngCreateClip();
    XLATEOBJ* xlo = plat::EngCreateXlate(nullptr, BMF_1BPP, nullptr, BMF_8BPP);
    // Without this check, a counter that never moved would pass the comparison at the end.
    EXPECT_GT(plat::EngLiveObjects(), before);
    plat::EngDeleteXlate(xlo);
    EngDeleteClip(clip);
    plat::EngDeleteBrush(hatch);
    plat::EngDeleteBrush(brush);
  }
  EXPECT_EQ(plat::EngLiveObjects(), before);
  EXPECT_EQ(plat::EngLivePalettes(), palettes);
}

}  // namespace
