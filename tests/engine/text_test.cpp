// Text: fonts found by fontconfig, glyph bitmaps from FreeType on the pixel
// grid, EngTextOut with opaque and extra rectangles through a clip, and the
// glyph cache shared by threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "engine_golden.h"

namespace {

using enginetest::Bitmap;

// Text goes from a LOGFONTW to a font, from the font to a string of placed glyphs, and from there
// onto a page through EngTextOut. The first test checks the layout and then uses its 1-bit page as
// the mask for what a clipped 24-bit page must show. The second compares faces by their size and
// by the set bits of one glyph. The third draws with a single font from two threads and compares
// the pages with one drawn afterwards. Strings are built from a font, so they are deleted before
// it.
LOGFONTW Face(const char* name, LONG height, LONG weight = 400, BYTE italic = 0) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  // The structure starts zeroed, so stopping at LF_FACESIZE - 1 leaves a terminator even when a
  // long name is cut.
  for (size_t i = 0; name[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = static_cast<WCHAR>(name[i]);
  return lf;
}

TEST(EngineText, GlyphStringWithUnderline) {
  Bitmap page(260, 40, BMF_1BPP);
  // On this page 1 is paper and 0 is ink, which the comparison with the 24-bit page relies on.
  page.Fill(1);
  LOGFONTW lf = Face("DejaVu Sans Mono", -20);
  FONTOBJ* font = plat::EngCreateFont(&lf, 300);
  ASSERT_NE(font, nullptr);
  const std::u16string text = u"Quorlen g/y 0123";
  STROBJ* str = plat::EngCreateString(font, text.data(), static_cast<ULONG>(text.size()), {6, 26}, nullptr);
  ASSERT_NE(str, nullptr);
  ASSERT_EQ(str->cGlyphs, text.size());
  // A fixed font: every origin is the previous one plus the same advance.
  LONG step = str->pgp[1].ptl.x - str->pgp[0].ptl.x;
  EXPECT_EQ(step, 12);
  for (ULONG i = 1; i < str->cGlyphs; ++i) EXPECT_EQ(str->pgp[i].ptl.x - str->pgp[i - 1].ptl.x, step);
  EXPECT_LT(str->rclBkGround.top, 26);
  EXPECT_GT(str->rclBkGround.bottom, 26) << "g and y reach below the base line";

  LONG ulPos = 0, ulThick = 0;
  ASSERT_TRUE(plat::EngFontMetrics(font, nullptr, nullptr, &ulPos, &ulThick, nullptr));
  // The underline runs from the first origin to the end of the last advance: 16 glyphs of 12
  // pixels from x = 6 end at 198. The empty rectangle ends the list.
  RECTL extra[2] = {{6, 26 + ulPos, str->pgp[str->cGlyphs - 1].ptl.x + step, 26 + ulPos + ulThick}, {0, 0, 0, 0}};
  BRUSHOBJ* black = plat::EngCreateSolidBrush(0, page.so(), nullptr);
  ASSERT_TRUE(EngTextOut(page.so(), str, font, nullptr, extra, nullptr, black, nullptr, nullptr, R2_COPYPEN));
  EXPECT_EQ(page.Get(100, 26 + ulPos), 0u) << "the underline";
  EXPECT_TRUE(enginetest::MatchesGolden(page.so(), nullptr, "text_dejavu_underline"));

  // The same string on a 24-bit page, opaque box and clip: the glyphs
  // land on the same pixels, inside the clip only.
  Bitmap rgb(260, 40, BMF_24BPP);
  rgb.Fill(0xFFFFFF);
  // Brush colours are 0x00BBGGRR, so this red reads back from the 24-bit page as 0xFF0000.
  BRUSHOBJ* red = plat::EngCreateSolidBrush(0x0000FF, rgb.so(), nullptr);
  BRUSHOBJ* grey = plat::EngCreateSolidBrush(0xC0C0C0, rgb.so(), nullptr);
  CLIPOBJ* clip = EngCreateClip();
  RECTL half{0, 0, 130, 40};
  plat::EngSetClipRects(clip, &half, 1);
  // The box reaches past the clip at x = 130, so its right part must not appear.
  RECTL box{2, 4, 250, 34};
  ASSERT_TRUE(EngTextOut(rgb.so(), str, font, clip, extra, &box, red, grey, nullptr, R2_COPYPEN));
  for (LONG y = 0; y < 40; ++y) {
    for (LONG x = 0; x < 260; ++x) {
      // The order of the tests matters: the clip wins over ink, and ink wins over the box. A pixel
      // at (140, 10) stays white although the box covers it, while (0, 10) is white because it
      // lies left of the box.
      ULONG want = x >= 130 ? 0xFFFFFFu
                   : page.Get(x, y) == 0 ? 0xFF0000u
                   : (x >= 2 && x < 250 && y >= 4 && y < 34) ? 0xC0C0C0u : 0xFFFFFFu;
      ASSERT_EQ(rgb.Get(x, y), want) << x << "," << y;
    }
  }
  EngDeleteClip(clip);
  plat::EngDeleteBrush(black);
  plat::EngDeleteBrush(red);
  plat::EngDeleteBrush(grey);
  plat::EngDeleteString(str);
  plat::EngDeleteFont(font);
}

TEST(EngineText, FacesStylesAndFallback) {
  LOGFONTW plain = Face("DejaVu Sans", -40), bold = Face("DejaVu Sans", -40, 700),
           unknown = Face("No Such Face Anywhere", -40), cell = Face("DejaVu Sans", 40);
  FONTOBJ* fp = plat::EngCreateFont(&plain, 600);
  FONTOBJ* fb = plat::EngCreateFont(&bold, 600);
  FONTOBJ* fu = plat::EngCreateFont(&unknown, 600);
  FONTOBJ* fc = plat::EngCreateFont(&cell, 600);
  ASSERT_TRUE(fp && fb && fu && fc) << "an unknown name falls back to a face fontconfig has";
  EXPECT_EQ(fp->ulStyleSize, 40u);
  // With the same number, the negative height asks for an em of 40 pixels, while the positive one
  // must also fit the rest of the cell into 40.
  EXPECT_LT(fc->ulStyleSize, 40u) << "a positive height is the cell, larger than the em";
  auto ink = [](FONTOBJ* f) {
    HGLYPH hg = 0;
    STROBJ* s = plat::EngCreateString(f, u"H", 1, {0, 0}, nullptr);
    hg = s->pgp[0].hg;
    void* p = nullptr;
    EXPECT_EQ(FONTOBJ_cGetGlyphs(f, FO_GLYPHBITS, 1, &hg, &p), 1u);
    const GLYPHBITS* gb = static_cast<GLYPHOBJ*>(p)->pgb;
    int n = 0;
    // Glyph lines are padded to whole bytes, so 23 pixels take 3. Whole bytes are counted, so the
    // result is exact only if the padding bits are clear.
    LONG line = (gb->sizlBitmap.cx + 7) / 8;
    for (LONG i = 0; i < line * gb->sizlBitmap.cy; ++i) n += __builtin_popcount(gb->aj[i]);
    plat::EngDeleteString(s);
    return n;
  };
  // Multiplying before dividing keeps the integer rounding small: 201 set bits give a limit of
  // 251, which bold must exceed.
  EXPECT_GT(ink(fb), ink(fp) * 5 / 4) << "bold has more ink";
  for (FONTOBJ* f : {fp, fb, fu, fc}) plat::EngDeleteFont(f);
  EXPECT_EQ(plat::EngCreateFont(nullptr, 600), nullptr);
}

TEST(EngineText, TwoThreadsShareTheGlyphCache) {
  LOGFONTW lf = Face("DejaVu Serif", -24);
  FONTOBJ* font = plat::EngCreateFont(&lf, 600);
  ASSERT_NE(font, nullptr);
  std::u16string text;
  for (char16_t c = 0x20; c < 0x17F; ++c) text.push_back(c);
  // Each call makes its own brush and strings, so the font is the engine object both threads use
  // at once.
  auto draw = [&](Bitmap* page) {
    BRUSHOBJ* black = plat::EngCreateSolidBrush(0, page->so(), nullptr);
    for (int line = 0; line < 12; ++line) {
      STROBJ* s = plat::EngCreateString(font, text.data() + line * 30, 30, {4, 30 + line * 30}, nullptr);
      EngTextOut(page->so(), s, font, nullptr, nullptr, nullptr, black, nullptr, nullptr, R2_COPYPEN);
      plat::EngDeleteString(s);
    }
    plat::EngDeleteBrush(black);
  };
  Bitmap a(600, 400, BMF_1BPP), b(600, 400, BMF_1BPP), c(600, 400, BMF_1BPP);
  a.Fill(1);
  b.Fill(1);
  c.Fill(1);
  std::thread t1(draw, &a), t2(draw, &b);
  // The lambda holds the font and the text by reference, so both threads must end before either
  // goes away.
  t1.join();
  t2.join();
  // The reference page is drawn by one thread alone, after the other two have finished.
  draw(&c);
  EXPECT_EQ(std::memcmp(a.so()->pvBits, c.so()->pvBits, a.so()->cjBits), 0);
  EXPECT_EQ(std::memcmp(b.so()->pvBits, c.so()->pvBits, b.so()->cjBits), 0);
  plat::EngDeleteFont(font);
}

}  // namespace
