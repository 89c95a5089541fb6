// The font finder: names, styles and characters to the installed faces
// (the tests' fonts are DejaVu and WenQuanYi Micro Hei).
#include <gtest/gtest.h>

#include <unistd.h>

#include <plat/fonts.h>
#include <win/wingdi_dc.h>

#include <string>

namespace {

TEST(Fonts, AFamilyAndItsStyleComeToAFaceFile) {
  plat::FontFace face;
  ASSERT_TRUE(plat::FindFont("DejaVu Sans Mono", false, false, &face));
  EXPECT_EQ(face.family, "DejaVu Sans Mono");
  EXPECT_EQ(access(face.file.c_str(), R_OK), 0) << face.file;
  EXPECT_FALSE(face.bold || face.italic);
  plat::FontFace bold;
  ASSERT_TRUE(plat::FindFont("DejaVu Sans Mono", true, false, &bold));
  EXPECT_TRUE(bold.bold);
  EXPECT_NE(bold.file, face.file);
  // An unknown name and no name still come to a face, as the system's do.
  plat::FontFace unknown, none;
  EXPECT_TRUE(plat::FindFont("No Such Family Anywhere", false, false, &unknown));
  EXPECT_TRUE(plat::FindFont("", false, false, &none));
  EXPECT_FALSE(unknown.file.empty() || none.file.empty());
}

TEST(Fonts, ACharacterComesToAFamilyThatHasIt) {
  EXPECT_EQ(plat::FindFontFamilyFor(U'A', "DejaVu Sans Mono"), "DejaVu Sans Mono");
  std::string cjk = plat::FindFontFamilyFor(U'中', "monospace");
  EXPECT_NE(cjk.find("WenQuanYi"), std::string::npos) << cjk;
  // fontconfig always answers a face: one that lacks the character is none.
  EXPECT_EQ(plat::FindFontFamilyFor(U'\U000F0000', "monospace"), "");
}

TEST(Fonts, TheLanguagesAFamilyCovers) {
  std::vector<bool> covered;
  ASSERT_TRUE(plat::FontFamilyLanguages("DejaVu Sans", {"en", "ru", "zh-cn"}, &covered));
  EXPECT_EQ(covered, (std::vector<bool>{true, true, false}));
  ASSERT_TRUE(plat::FontFamilyLanguages("WenQuanYi Micro Hei", {"zh-cn", "ja"}, &covered));
  EXPECT_TRUE(covered[0]);
  EXPECT_FALSE(plat::FontFamilyLanguages("No Such Family Anywhere", {"en"}, &covered))
      << "named exactly: no fallback";
  EXPECT_EQ(covered, std::vector<bool>{false});
}

}  // namespace

namespace {

// A font's metrics in a memory context, and a font stretched to an average
// character width: its text grows by the same ratio, its height does not.
TEST(Fonts, TextMetricsAndAnAskedAverageWidth) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  LOGFONTW lf{};
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"DejaVu Sans", 12);
  lf.lfHeight = 100;
  HFONT natural = CreateFontIndirectW(&lf);
  ASSERT_NE(natural, nullptr);
  HGDIOBJ previous = SelectObject(dc, natural);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  EXPECT_NEAR(tm.tmHeight, 100, 2) << "the cell height asked";
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GT(tm.tmAveCharWidth, 20);
  EXPECT_LT(tm.tmAveCharWidth, 80);
  SIZE plain{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Fax cover", 9, &plain));

  lf.lfWidth = tm.tmAveCharWidth * 2;
  HFONT wide = CreateFontIndirectW(&lf);
  ASSERT_NE(wide, nullptr);
  SelectObject(dc, wide);
  TEXTMETRICW wtm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &wtm));
  EXPECT_NEAR(wtm.tmAveCharWidth, lf.lfWidth, 1);
  EXPECT_EQ(wtm.tmHeight, tm.tmHeight);
  SIZE stretched{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Fax cover", 9, &stretched));
  // (The asked width is twice the rounded average: within its rounding.)
  EXPECT_NEAR(stretched.cx, 2 * plain.cx, plain.cx / 30);
  EXPECT_EQ(stretched.cy, plain.cy);
  SelectObject(dc, previous);
  DeleteObject(natural);
  DeleteObject(wide);
  DeleteDC(dc);
  EXPECT_FALSE(GetTextMetricsW(dc, &tm)) << "no context";
}

}  // namespace
