// EngBitBlt and EngCopyBits: every ROP3 as a truth table on 1, 8 and 24
// bits (pattern F0, source CC, destination AA make each result the ROP's
// own code), the binary raster operations of EngPaint, masks, overlap.
#include <gtest/gtest.h>

#include "engine_golden.h"

namespace {

using enginetest::Bitmap;
using enginetest::MatchesGolden;

// 256 ROP3s in a 16 x 16 grid of cells.
void RopGrid(ULONG format, LONG cellW, LONG cellH, ULONG p, ULONG s, ULONG d, const char* golden) {
  Bitmap src(16 * cellW, 16 * cellH, format, 0), dst(16 * cellW, 16 * cellH, format);
  LONG w = 16 * cellW, h = 16 * cellH;
  BRUSHOBJ* brush = nullptr;
  BRUSHOBJ solid{p, nullptr, 0};
  Bitmap pat(8, 1, BMF_1BPP);
  if (format == BMF_1BPP) {
    // One-bit values run across a cell: pixel k of 8 carries bit 7 - k.
    for (LONG y = 0; y < h; ++y) {
      for (LONG x = 0; x < w; ++x) {
        src.Set(x, y, (s >> (7 - x % 8)) & 1);
        dst.Set(x, y, (d >> (7 - x % 8)) & 1);
      }
    }
    for (LONG x = 0; x < 8; ++x) pat.Set(x, 0, (p >> (7 - x)) & 1);
    brush = plat::EngCreatePatternBrush(pat.so(), nullptr, 6, dst.so(), nullptr);
  } else {
    src.Fill(s);
    dst.Fill(d);
    brush = &solid;
  }
  for (ULONG rop = 0; rop < 256; ++rop) {
    LONG cx = static_cast<LONG>(rop % 16) * cellW, cy = static_cast<LONG>(rop / 16) * cellH;
    RECTL r{cx, cy, cx + cellW, cy + cellH};
    POINTL at{cx, cy}, org{0, 0};
    ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &r, &at, nullptr, brush, &org,
                          rop | (rop << 8)))
        << rop;
    for (LONG y = r.top; y < r.bottom; ++y) {
      if (format == BMF_1BPP) {
        ULONG byte = 0;
        for (LONG x = 0; x < 8; ++x) byte = (byte << 1) | dst.Get(cx + x, y);
        ASSERT_EQ(byte, rop) << "1 bit, rop " << rop;
      } else {
        ULONG want = format == BMF_24BPP ? rop * 0x010101 : rop;
        for (LONG x = r.left; x < r.right; ++x) ASSERT_EQ(dst.Get(x, y), want) << "rop " << rop;
      }
    }
  }
  if (brush != &solid) plat::EngDeleteBrush(brush);
  EXPECT_TRUE(MatchesGolden(dst.so(), nullptr, golden));
}

TEST(EngineBitBlt, Rop3TruthTables) {
  RopGrid(BMF_1BPP, 8, 2, 0xF0, 0xCC, 0xAA, "rop3_1bpp");
  RopGrid(BMF_8BPP, 4, 4, 0xF0, 0xCC, 0xAA, "rop3_8bpp");
  RopGrid(BMF_24BPP, 4, 4, 0xF0F0F0, 0xCCCCCC, 0xAAAAAA, "rop3_24bpp");
}

// The 16 binary raster operations of pattern and destination (EngPaint):
// mix m is the truth table m - 1 over bit (P * 2 + D).
TEST(EngineBitBlt, SixteenBinaryRops) {
  for (ULONG format : {BMF_1BPP, BMF_8BPP, BMF_24BPP}) {
    for (MIX mix = 1; mix <= 16; ++mix) {
      Bitmap dst(4, 1, format);
      ULONG ones = format == BMF_1BPP ? 1 : format == BMF_8BPP ? 0xFF : 0xFFFFFF;
      // Destination 1 0 1 0; pattern: 1 1 0 0 from a pattern brush.
      for (LONG x = 0; x < 4; ++x) dst.Set(x, 0, (x % 2 == 0) ? ones : 0);
      Bitmap pat(4, 1, format);
      for (LONG x = 0; x < 4; ++x) pat.Set(x, 0, x < 2 ? ones : 0);
      BRUSHOBJ* brush = plat::EngCreatePatternBrush(pat.so(), nullptr, 6, dst.so(), nullptr);
      CLIPOBJ* pco = EngCreateClip();
      RECTL all{0, 0, 4, 1};
      plat::EngSetClipRects(pco, &all, 1);
      POINTL org{0, 0};
      ASSERT_TRUE(EngPaint(dst.so(), pco, brush, &org, mix | (mix << 8)));
      for (LONG x = 0; x < 4; ++x) {
        int p = x < 2, d = x % 2 == 0;
        ULONG want = (((mix - 1) >> (p * 2 + d)) & 1) ? ones : 0;
        EXPECT_EQ(dst.Get(x, 0), want) << "format " << format << " mix " << mix << " x " << x;
      }
      EngDeleteClip(pco);
      plat::EngDeleteBrush(brush);
    }
  }
}

// ROP4 0xCCAA: source where the mask is 1, destination kept where it is 0;
// 0xCC55 inverts the destination where the mask is 0.
TEST(EngineBitBlt, MaskBlit) {
  Bitmap src(32, 32, BMF_24BPP), dst(32, 32, BMF_24BPP), mask(40, 40, BMF_1BPP, 0);
  for (LONG y = 0; y < 32; ++y) {
    for (LONG x = 0; x < 32; ++x) src.Set(x, y, static_cast<ULONG>((x * 8) << 16 | (y * 8) << 8 | 0x40));
  }
  for (LONG y = 0; y < 40; ++y) {
    for (LONG x = 0; x < 40; ++x) {
      LONG dx = x - 20, dy = y - 20;
      mask.Set(x, y, dx * dx + dy * dy < 14 * 14 ? 1 : 0);
    }
  }
  dst.Fill(0x808080);
  RECTL left{0, 0, 16, 32}, right{16, 0, 32, 32};
  POINTL s1{0, 0}, m1{4, 4}, s2{16, 0}, m2{20, 4};
  ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, &left, &s1, &m1, nullptr, nullptr, 0xCCAA));
  ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, &right, &s2, &m2, nullptr, nullptr, 0xCC55));
  for (LONG y = 0; y < 32; ++y) {
    for (LONG x = 0; x < 32; ++x) {
      bool in = mask.Get(x + 4, y + 4) == 1;
      ULONG want = in ? src.Get(x, y) : (x < 16 ? 0x808080u : 0x7F7F7Fu);
      ASSERT_EQ(dst.Get(x, y), want) << x << "," << y;
    }
  }
  EXPECT_TRUE(MatchesGolden(dst.so(), nullptr, "mask_blit"));
  // A ROP4 that needs a mask refuses to run without one.
  EXPECT_FALSE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &left, &s1, nullptr, nullptr, nullptr, 0xCCAA));
}

TEST(EngineBitBlt, CopiesOverlapAndUnalignedOneBit) {
  // Same surface, shifted right: a memmove, not a smear.
  Bitmap row(16, 2, BMF_8BPP);
  for (LONG x = 0; x < 16; ++x) row.Set(x, 0, static_cast<ULONG>(x));
  RECTL r{3, 0, 16, 1};
  POINTL at{0, 0};
  ASSERT_TRUE(EngCopyBits(row.so(), row.so(), nullptr, nullptr, &r, &at));
  for (LONG x = 3; x < 16; ++x) EXPECT_EQ(row.Get(x, 0), static_cast<ULONG>(x - 3));
  // Down by one line on a 1-bit bitmap at odd bit positions.
  Bitmap bits(40, 3, BMF_1BPP, 0);
  for (LONG x = 0; x < 40; ++x) bits.Set(x, 0, (x * 7 % 3) == 0);
  RECTL down{5, 1, 37, 2};
  POINTL from{2, 0};
  ASSERT_TRUE(EngCopyBits(bits.so(), bits.so(), nullptr, nullptr, &down, &from));
  for (LONG x = 0; x < 40; ++x) {
    ULONG want = (x >= 5 && x < 37) ? bits.Get(x - 3, 0) : 0u;
    EXPECT_EQ(bits.Get(x, 1), want) << x;
  }
  // Parts of the target beyond the source are left alone.
  Bitmap small(4, 4, BMF_8BPP), big(10, 10, BMF_8BPP);
  small.Fill(9);
  RECTL wide{0, 0, 10, 10};
  ASSERT_TRUE(EngCopyBits(big.so(), small.so(), nullptr, nullptr, &wide, &at));
  EXPECT_EQ(big.Get(3, 3), 9u);
  EXPECT_EQ(big.Get(4, 4), 0u);
}

}  // namespace
