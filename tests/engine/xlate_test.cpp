// Colour translation objects and an indexed source drawn through one.
#include <gtest/gtest.h>

#include "engine_golden.h"

namespace {

using enginetest::Bitmap;
using enginetest::MatchesGolden;

// Palette entries are 0x00BBGGRR; 24-bit pixels 0x00RRGGBB.
const ULONG kFour[4] = {0x000000, 0x0000FF, 0x00FF00, 0xFFFFFF};  // black, red, green, white

// Translations are built between a source and a target, each given by a palette or, when that is
// null, by a bitmap format. They are checked on single values through XLATEOBJ_iXlate and on whole
// pictures through EngCopyBits and EngStretchBlt. Palette entries hold red in the low byte while
// 24-bit pixels hold blue there, so expected values often have the two swapped. Each test deletes
// its translations before the palettes they were made from.
TEST(EngineXlate, IndexedToDirectAndToMono) {
  HPALETTE four = EngCreatePalette(PAL_INDEXED, 4, kFour, 0, 0, 0);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  const ULONG mono[2] = {0x000000, 0xFFFFFF};
  HPALETTE bw = EngCreatePalette(PAL_INDEXED, 2, mono, 0, 0, 0);
  const ULONG inverted[2] = {0xFFFFFF, 0x000000};
  HPALETTE wb = EngCreatePalette(PAL_INDEXED, 2, inverted, 0, 0, 0);

  XLATEOBJ* toBgr = plat::EngCreateXlate(four, 0, bgr, 0);
  ASSERT_NE(toBgr, nullptr);
  EXPECT_EQ(toBgr->flXlate & XO_TABLE, XO_TABLE);
  ASSERT_EQ(toBgr->cEntries, 4u);
  EXPECT_EQ(toBgr->iSrcType, PAL_INDEXED);
  EXPECT_EQ(toBgr->iDstType, PAL_BGR);
  // Index 1 is red, 0x0000FF in the palette. The table already holds the target's pixel value, so
  // red has moved to the high byte.
  EXPECT_EQ(toBgr->pulXlate[1], 0xFF0000u);
  EXPECT_EQ(XLATEOBJ_iXlate(toBgr, 2), 0x00FF00u);
  EXPECT_EQ(XLATEOBJ_iXlate(toBgr, 99), 0x000000u) << "beyond the palette: index 0";

  ULONG entries[8] = {};
  // A null buffer only asks for the number of entries; the next call copies no more than the 2 it
  // requests.
  EXPECT_EQ(XLATEOBJ_cGetPalette(toBgr, XO_SRCPALETTE, 0, nullptr), 4u);
  EXPECT_EQ(XLATEOBJ_cGetPalette(toBgr, XO_SRCPALETTE, 2, entries), 2u);
  // The source palette comes back as it was created, in 0x00BBGGRR, not as the translated pixels
  // of pulXlate.
  EXPECT_EQ(entries[1], 0x0000FFu);
  EXPECT_EQ(XLATEOBJ_cGetPalette(toBgr, XO_DESTPALETTE, 8, entries), 0u) << "a direct palette has no entries";

  // Onto black/white and white/black 1-bit palettes: nearest colour.
  XLATEOBJ* toBw = plat::EngCreateXlate(four, 0, bw, 0);
  XLATEOBJ* toWb = plat::EngCreateXlate(four, 0, wb, 0);
  EXPECT_EQ(XLATEOBJ_iXlate(toBw, 0), 0u);
  EXPECT_EQ(XLATEOBJ_iXlate(toBw, 3), 1u);
  EXPECT_EQ(XLATEOBJ_iXlate(toWb, 0), 1u);
  EXPECT_EQ(XLATEOBJ_iXlate(toWb, 3), 0u);
  // Red differs from black in one channel and from white in two.
  EXPECT_EQ(XLATEOBJ_iXlate(toBw, 1), 0u) << "pure red is nearer black";

  // The default 1-bit target has the same black and white as bw, so there is nothing to translate
  // and the object is marked trivial.
  XLATEOBJ* same = plat::EngCreateXlate(bw, 0, nullptr, BMF_1BPP);
  EXPECT_EQ(same->flXlate, XO_TRIVIAL);
  EXPECT_EQ(XLATEOBJ_iXlate(same, 1), 1u);
  // Without a translation object the value passes through unchanged.
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 1234), 1234u);
  EXPECT_EQ(plat::EngCreateXlate(reinterpret_cast<HPALETTE>(0x5), 0, bw, 0), nullptr);

  for (XLATEOBJ* x : {toBgr, toBw, toWb, same}) plat::EngDeleteXlate(x);
  for (HPALETTE p : {four, bgr, bw, wb}) EngDeletePalette(p);
}

TEST(EngineXlate, BitFieldFormats) {
  HPALETTE p555 = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0x7C00, 0x03E0, 0x001F);
  HPALETTE p565 = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
  XLATEOBJ* x = plat::EngCreateXlate(p555, 0, p565, 0);
  // A direct colour source has no small set of indices to tabulate, and the differing masks rule
  // out a plain copy.
  EXPECT_EQ(x->flXlate & (XO_TRIVIAL | XO_TABLE), 0u);
  // Green grows from 5 to 6 bits, so full 31 must become full 63. Shifting alone would give 62 and
  // the pixel 0xFFDF, no longer white.
  EXPECT_EQ(XLATEOBJ_iXlate(x, 0x7FFF), 0xFFFFu);
  EXPECT_EQ(XLATEOBJ_iXlate(x, 0x7C00), 0xF800u);
  EXPECT_EQ(XLATEOBJ_iXlate(x, 0x03E0), 0x07E0u);
  EXPECT_EQ(XLATEOBJ_iXlate(x, 0x0000), 0x0000u);
  ULONG masks[3] = {};
  // The masks come in the order red, green, blue, so entry 1 is the green mask of p565.
  EXPECT_EQ(XLATEOBJ_cGetPalette(x, XO_DESTBITFIELDS, 3, masks), 3u);
  EXPECT_EQ(masks[1], 0x07E0u);
  EXPECT_EQ(XLATEOBJ_cGetPalette(x, XO_SRCPALETTE, 3, masks), 0u);

  XLATEOBJ* to24 = plat::EngCreateXlate(p565, 0, nullptr, BMF_24BPP);
  EXPECT_EQ(XLATEOBJ_iXlate(to24, 0xF800), 0xFF0000u);
  // A plain shift by 3 would give 128 (0x80), so the low bits have to be filled by scaling.
  EXPECT_EQ(XLATEOBJ_iXlate(to24, 0x0010), 0x000084u) << "16 of 31 blue is 132";
  XLATEOBJ* from24 = plat::EngCreateXlate(nullptr, BMF_24BPP, p555, 0);
  // Each channel of 128 becomes 16 of 31, and 16 in all three fields gives 0x4000 + 0x0200 +
  // 0x0010.
  EXPECT_EQ(XLATEOBJ_iXlate(from24, 0x808080), 0x4210u);

  // A 16-bit bitmap copied onto 24 bits through the translation.
  Bitmap src(2, 1, BMF_16BPP), dst(2, 1, BMF_24BPP);
  // The 16-bit pixels are written in the 5-6-5 layout because to24 reads its source through p565.
  src.Set(0, 0, 0x001F);
  src.Set(1, 0, 0xFFFF);
  RECTL r{0, 0, 2, 1};
  POINTL at{0, 0};
  ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, to24, &r, &at));
  EXPECT_EQ(dst.Get(0, 0), 0x0000FFu);
  EXPECT_EQ(dst.Get(1, 0), 0xFFFFFFu);

  for (XLATEOBJ* o : {x, to24, from24}) plat::EngDeleteXlate(o);
  EngDeletePalette(p555);
  EngDeletePalette(p565);
}

// A 4-bit source of 16 colours drawn onto 24 and 1 bits through translations.
TEST(EngineXlate, IndexedSourceGolden) {
  ULONG colours[16];
  for (int i = 0; i < 16; ++i) {
    // Bits 0 to 2 switch red, green and blue fully on, and bit 3 adds half red and quarter green
    // where those are off. Index 8 is (128, 64, 0) and index 9 is (255, 64, 0). Index 11 repeats 3
    // and 15 repeats 7, which does no harm because the translation starts from the index.
    int r = (i & 1) ? 255 : (i & 8) ? 128 : 0, g = (i & 2) ? 255 : (i & 8) ? 64 : 0, b = (i & 4) ? 255 : 0;
    colours[i] = static_cast<ULONG>(r | (g << 8) | (b << 16));
  }
  HPALETTE pal = EngCreatePalette(PAL_INDEXED, 16, colours, 0, 0, 0);
  Bitmap src(32, 16, BMF_4BPP, 0);  // bottom-up
  for (LONG y = 0; y < 16; ++y) {
    // The index grows every two pixels and every line, so each line holds all 16 colours and lines
    // copied in the wrong order would show.
    for (LONG x = 0; x < 32; ++x) src.Set(x, y, static_cast<ULONG>((x / 2 + y) % 16));
  }
  Bitmap rgb(32, 16, BMF_24BPP), mono(32, 16, BMF_1BPP);
  XLATEOBJ* to24 = plat::EngCreateXlate(pal, 0, nullptr, BMF_24BPP);
  XLATEOBJ* to1 = plat::EngCreateXlate(pal, 0, nullptr, BMF_1BPP);
  RECTL r{0, 0, 32, 16};
  POINTL at{0, 0};
  ASSERT_TRUE(EngCopyBits(rgb.so(), src.so(), nullptr, to24, &r, &at));
  ASSERT_TRUE(EngCopyBits(mono.so(), src.so(), nullptr, to1, &r, &at));
  for (LONG y = 0; y < 16; ++y) {
    for (LONG x = 0; x < 32; ++x) {
      ULONG e = colours[(x / 2 + y) % 16];
      // This swaps the red and blue bytes of the entry: index 9 is 0x0040FF in the palette and
      // 0xFF4000 in the pixel.
      ASSERT_EQ(rgb.Get(x, y), ((e & 0xFF) << 16) | (e & 0xFF00) | (e >> 16));
    }
  }
  EXPECT_TRUE(MatchesGolden(rgb.so(), nullptr, "xlate_indexed_24"));
  EXPECT_TRUE(MatchesGolden(mono.so(), nullptr, "xlate_indexed_1"));
  plat::EngDeleteXlate(to24);
  plat::EngDeleteXlate(to1);
  EngDeletePalette(pal);
}

}  // namespace

namespace {

// A picture of colours every format can hold goes from 24 bits into each
// format (top-down and bottom-up) and back, doubled by a stretch: it comes
// back unchanged.
TEST(EngineXlate, EveryFormatRoundTrip) {
  // Each channel is either 0 or 255, which a 16-bit pixel can hold without loss, and eight entries
  // also fit a 4-bit index.
  const ULONG primaries[8] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  for (ULONG format : {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP}) {
    for (FLONG fl : {FLONG{BMF_TOPDOWN}, FLONG{0}}) {
      HPALETTE pal = (format == BMF_4BPP || format == BMF_8BPP) ? EngCreatePalette(PAL_INDEXED, 8, primaries, 0, 0, 0)
                                                                : nullptr;
      ULONG count = format == BMF_1BPP ? 2 : 8;
      Bitmap src(20, 10, BMF_24BPP, 0);
      for (LONG y = 0; y < 10; ++y) {
        for (LONG x = 0; x < 20; ++x) {
          // Stripes three pixels wide that shift on every line do not line up with byte limits, so
          // a wrong offset or line shows up.
          ULONG c = format == BMF_1BPP ? ((x / 3 + y) % 2 ? 0xFFFFFFu : 0u) : primaries[(x / 3 + y) % count];
          src.Set(x, y, ((c & 0xFF) << 16) | (c & 0xFF00) | (c >> 16));
        }
      }
      XLATEOBJ* to = plat::EngCreateXlate(nullptr, BMF_24BPP, pal, format);
      XLATEOBJ* back = plat::EngCreateXlate(pal, format, nullptr, BMF_24BPP);
      // The picture starts at x = 3 in the middle bitmap, so at 1 and 4 bits the first pixel lies
      // inside a byte, for writing and for reading back.
      Bitmap mid(23, 10, format, fl), out(40, 20, BMF_24BPP);
      RECTL r{3, 0, 23, 10};
      POINTL at{0, 0};
      ASSERT_TRUE(EngCopyBits(mid.so(), src.so(), nullptr, to, &r, &at)) << format;
      // 20 by 10 pixels become exactly 40 by 20. COLORONCOLOR repeats pixels instead of blending
      // them, so (39, 19) must equal source pixel (19, 9).
      RECTL s{3, 0, 23, 10}, d{0, 0, 40, 20};
      ASSERT_TRUE(EngStretchBlt(out.so(), mid.so(), nullptr, nullptr, back, nullptr, nullptr, &d, &s, nullptr,
                                COLORONCOLOR));
      for (LONG y = 0; y < 20; ++y) {
        for (LONG x = 0; x < 40; ++x) {
          ASSERT_EQ(out.Get(x, y), src.Get(x / 2, y / 2)) << "format " << format << " flags " << fl << " at " << x
                                                          << "," << y;
        }
      }
      plat::EngDeleteXlate(to);
      plat::EngDeleteXlate(back);
      // Only the 4-bit and 8-bit rounds create a palette; the other formats rely on the layout
      // their format number implies.
      if (pal) EngDeletePalette(pal);
    }
  }
}

}  // namespace
