// Blending, transparency, gradients and parallelograms.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_golden.h"

namespace {

using enginetest::Bitmap;
using enginetest::MatchesGolden;

// The tests compose small bitmaps through the engine's blend, transparent, gradient and
// parallelogram calls and check chosen pixels against values worked out by hand. Near compares the
// low three bytes of two pixels and allows each a difference of one, which absorbs rounding in
// blends and gradients; the top byte is ignored. Pixels that involve no rounding are compared
// exactly. Larger results are also compared with golden pictures, where no tolerance applies.
bool Near(ULONG a, ULONG b) {
  for (int s = 0; s < 24; s += 8) {
    if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 1) return false;
  }
  return true;
}

// Constant alpha (left) and per-pixel premultiplied alpha (right) over a
// checkered destination.
TEST(EngineCompose, AlphaBlendGolden) {
  Bitmap dst(64, 32, BMF_24BPP);
  for (LONG y = 0; y < 32; ++y) {
    // Cells of 8 pixels, black where the cell numbers add up to an even number: x = 0 and x = 32
    // start on black, x = 8 and x = 56 on white.
    for (LONG x = 0; x < 64; ++x) dst.Set(x, y, ((x / 8 + y / 8) % 2) ? 0xFFFFFF : 0x000000);
  }
  Bitmap red(32, 32, BMF_24BPP), shade(32, 32, BMF_32BPP);
  red.Fill(0xFF0000);
  for (LONG y = 0; y < 32; ++y) {
    for (LONG x = 0; x < 32; ++x) {
      // Alpha grows by 8 a column, from 0 to 248, so full opacity is not reached.
      ULONG a = static_cast<ULONG>(x * 8);
      shade.Set(x, y, (a << 24) | ((a * 0) << 16) | (a / 2 << 8) | a);  // premultiplied (0, 128, 255) x a
    }
  }
  // 128 of 255 leaves 127 for the destination: red over white gives 255 in red and 127 (0x7F) in
  // green and blue.
  BLENDOBJ half{{AC_SRC_OVER, 0, 128, 0}};
  RECTL left{0, 0, 32, 32}, right{32, 0, 64, 32}, s{0, 0, 32, 32};
  ASSERT_TRUE(EngAlphaBlend(dst.so(), red.so(), nullptr, nullptr, &left, &s, &half));
  // A constant alpha of 255 leaves the pixel's own alpha as the only weight. At x = 63 it is 248,
  // so white adds 7 to the premultiplied (0, 124, 248), giving (7, 131, 255).
  BLENDOBJ own{{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}};
  ASSERT_TRUE(EngAlphaBlend(dst.so(), shade.so(), nullptr, nullptr, &right, &s, &own));
  EXPECT_TRUE(Near(dst.Get(0, 0), 0x800000)) << std::hex << dst.Get(0, 0);     // red half over black
  EXPECT_TRUE(Near(dst.Get(8, 0), 0xFF7F7F)) << std::hex << dst.Get(8, 0);     // red half over white
  EXPECT_EQ(dst.Get(32, 0), 0x000000u) << "alpha 0 keeps the destination";
  EXPECT_TRUE(Near(dst.Get(63, 0), 0x0783FF)) << std::hex << dst.Get(63, 0);   // a = 248 over white
  EXPECT_TRUE(MatchesGolden(dst.so(), nullptr, "alpha_blend"));
  // Scaled and clipped: only the clip changes.
  Bitmap small(8, 8, BMF_24BPP);
  small.Fill(0x0000FF);
  Bitmap big(16, 16, BMF_24BPP);
  big.Fill(0xFFFFFF);
  CLIPOBJ* pco = EngCreateClip();
  // The 8 by 8 source doubles to 16 by 16, while the clip lets through 4 to 11 both ways.
  RECTL c{4, 4, 12, 12}, all{0, 0, 16, 16}, ss{0, 0, 8, 8};
  plat::EngSetClipRects(pco, &c, 1);
  BLENDOBJ full{{AC_SRC_OVER, 0, 255, 0}};
  ASSERT_TRUE(EngAlphaBlend(big.so(), small.so(), pco, nullptr, &all, &ss, &full));
  EXPECT_EQ(big.Get(3, 3), 0xFFFFFFu);
  EXPECT_EQ(big.Get(4, 4), 0x0000FFu);
  EXPECT_EQ(big.Get(11, 11), 0x0000FFu);
  EXPECT_EQ(big.Get(12, 11), 0xFFFFFFu);
  EngDeleteClip(pco);
}

TEST(EngineCompose, TransparentBltSkipsOneValue) {
  Bitmap src(4, 4, BMF_8BPP), dst(8, 8, BMF_8BPP);
  for (LONG y = 0; y < 4; ++y) {
    // Odd squares hold the transparent value 7; the others hold 10 to 13, so no visible pixel can
    // be mistaken for it.
    for (LONG x = 0; x < 4; ++x) src.Set(x, y, (x + y) % 2 ? 7 : static_cast<ULONG>(10 + x));
  }
  dst.Fill(200);
  RECTL d{0, 0, 8, 8}, s{0, 0, 4, 4};
  ASSERT_TRUE(EngTransparentBlt(dst.so(), src.so(), nullptr, nullptr, &d, &s, 7, 0));
  for (LONG y = 0; y < 8; ++y) {
    for (LONG x = 0; x < 8; ++x) {
      // Each source pixel covers two by two destination pixels, hence the halved coordinates.
      ULONG v = src.Get(x / 2, y / 2);
      EXPECT_EQ(dst.Get(x, y), v == 7 ? 200u : v) << x << "," << y;
    }
  }
}

TEST(EngineCompose, GradientTriangleAndRectangles) {
  // Vertex colours have 16 bits a channel, so 0xFF00 is 255 in the high byte. The triangle uses
  // the first three, red, green and blue; the fourth is passed but not referenced.
  TRIVERTEX v[4] = {{2, 2, 0xFF00, 0, 0, 0}, {61, 8, 0, 0xFF00, 0, 0}, {20, 45, 0, 0, 0xFF00, 0},
                    {63, 47, 0xFF00, 0xFF00, 0xFF00, 0}};
  GRADIENT_TRIANGLE tri{0, 1, 2};
  Bitmap rgb(64, 48, BMF_24BPP), mono(64, 48, BMF_1BPP);
  rgb.Fill(0xFFFFFF);
  mono.Fill(1);
  RECTL ext{0, 0, 64, 48};
  POINTL org{0, 0};
  ASSERT_TRUE(EngGradientFill(rgb.so(), nullptr, nullptr, v, 4, &tri, 1, &ext, &org, GRADIENT_FILL_TRIANGLE));
  ASSERT_TRUE(EngGradientFill(mono.so(), nullptr, nullptr, v, 4, &tri, 1, &ext, &org, GRADIENT_FILL_TRIANGLE));
  EXPECT_EQ(rgb.Get(0, 47), 0xFFFFFFu) << "outside the triangle";
  // The weights times 255 give about 243, 4 and 8, which is 0xF3, 0x04 and 0x08.
  EXPECT_TRUE(Near(rgb.Get(3, 3), 0xF30408)) << std::hex << rgb.Get(3, 3);  // weights .952, .015, .033
  EXPECT_TRUE(MatchesGolden(rgb.so(), nullptr, "gradient_triangle"));
  EXPECT_TRUE(MatchesGolden(mono.so(), nullptr, "gradient_triangle_1bpp"));
  // A horizontal rectangle from black to white on 8 bits: rising greys.
  TRIVERTEX rv[2] = {{0, 0, 0, 0, 0, 0}, {256, 1, 0xFF00, 0xFF00, 0xFF00, 0}};
  GRADIENT_RECT gr{0, 1};
  Bitmap grey(256, 1, BMF_8BPP);
  RECTL gext{0, 0, 256, 1};
  ASSERT_TRUE(EngGradientFill(grey.so(), nullptr, nullptr, rv, 2, &gr, 1, &gext, &org, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(grey.Get(0, 0), 0u);
  // The three values fit a ramp taken at pixel centres: 255 * 128.5 / 256 rounds to 128, and 255 *
  // 255.5 / 256 to 255.
  EXPECT_EQ(grey.Get(128, 0), 128u);
  EXPECT_EQ(grey.Get(255, 0), 255u);
  // Index 5 lies past the two vertices, so the whole call must fail.
  GRADIENT_RECT bad{0, 5};
  EXPECT_FALSE(EngGradientFill(grey.so(), nullptr, nullptr, rv, 2, &bad, 1, &gext, &org, GRADIENT_FILL_RECT_H));
}

TEST(EngineCompose, ParallelogramTurnsAQuarter) {
  Bitmap src(4, 3, BMF_8BPP), dst(3, 4, BMF_8BPP);
  for (LONG y = 0; y < 3; ++y) {
    for (LONG x = 0; x < 4; ++x) src.Set(x, y, static_cast<ULONG>(10 * y + x));
  }
  // Top left of the source goes to the top right corner; its top edge runs down.
  POINTFIX corners[3] = {{3 * 16, 0}, {3 * 16, 4 * 16}, {0, 0}};
  RECTL s{0, 0, 4, 3};
  ASSERT_TRUE(EngPlgBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, corners, &s, nullptr,
                        COLORONCOLOR));
  for (LONG y = 0; y < 4; ++y) {
    // Destination column x comes from source row 2 - x and row y from source column y. The
    // source's last pixel, 23 at (3, 2), lands at (0, 3): 10 * 2 + 3.
    for (LONG x = 0; x < 3; ++x) EXPECT_EQ(dst.Get(x, y), static_cast<ULONG>(10 * (2 - x) + y)) << x << "," << y;
  }
}

}  // namespace
