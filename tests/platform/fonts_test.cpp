// The font finder: names, styles and characters to the installed faces
// (the tests' fonts are DejaVu and WenQuanYi Micro Hei).
#include <gtest/gtest.h>

#include <unistd.h>

#include <plat/fonts.h>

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
