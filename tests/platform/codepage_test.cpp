// Conversions between UTF-16, Windows-1252 and UTF-8.
#include <gtest/gtest.h>

#include <string>

#include <plat/codepage.h>
#include <win/winnls.h>

namespace {

// Checks conversions in both directions, including size queries, short buffers and malformed
// input. ToAnsi converts by explicit length, so no terminator is counted, and passes on whether
// the default character was used; its 64-byte buffer limits it to short texts. The other tests
// call the conversion functions directly.
std::string ToAnsi(const std::u16string& s, BOOL* usedDefault = nullptr) {
  char buf[64] = {};
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, s.c_str(), static_cast<int>(s.size()), buf,
                              sizeof buf, nullptr, usedDefault);
  return std::string(buf, static_cast<size_t>(n));
}

TEST(CodePage, AnsiIsWindows1252) {
  EXPECT_EQ("\x80\xE9\x9F", ToAnsi(u"\u20AC\u00E9\u0178"));
  char bytes[] = "\x80\xE9\x9F";
  WCHAR wide[8] = {};
  ASSERT_EQ(3, MultiByteToWideChar(CP_ACP, 0, bytes, 3, wide, 8));
  EXPECT_EQ(std::u16string(u"\u20AC\u00E9\u0178"), wide);
}

TEST(CodePage, NoBestFitUnmappableBecomesDefaultChar) {
  BOOL used = FALSE;
  // U+0100 (A with macron) would best-fit to "A"; it must not.
  EXPECT_EQ("?x?", ToAnsi(u"\u0100x\u4E2D", &used));
  EXPECT_TRUE(used);
  // Preset to TRUE to show that the call clears the flag and doesn't merely leave it alone.
  used = TRUE;
  EXPECT_EQ("plain", ToAnsi(u"plain", &used));
  EXPECT_FALSE(used);
}

TEST(CodePage, SizesAndShortBuffers) {
  // A length of -1 counts the terminator: 5 letters + 1 = 6.
  EXPECT_EQ(6, WideCharToMultiByte(CP_ACP, 0, u"hello", -1, nullptr, 0, nullptr, nullptr));
  char small[3];
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, u"hello", -1, small, 3, nullptr, nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  // One unit each for "a" and e-acute, two for the emoji's surrogate pair; the terminator is
  // subtracted.
  EXPECT_EQ(4, MultiByteToWideChar(CP_UTF8, 0, "a\xC3\xA9\xF0\x9F\x98\x80", -1, nullptr, 0) - 1);
}

TEST(CodePage, Utf8RoundTripAndInvalidInput) {
  const char* text = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  WCHAR wide[8] = {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 8);
  ASSERT_EQ(5, n);  // e-acute, euro, surrogate pair, zero
  char back[16] = {};
  // 2 + 3 + 4 bytes of text and the zero.
  EXPECT_EQ(10, WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, 16, nullptr, nullptr));
  EXPECT_STREQ(text, back);
  SetLastError(0);
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC0\xAF", 2, wide, 8));
  EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
  // Without the strict flag each invalid byte yields one U+FFFD.
  EXPECT_EQ(2, MultiByteToWideChar(CP_UTF8, 0, "\xC0\xAF", 2, wide, 8));
  EXPECT_EQ(0xFFFD, wide[0]);
}

TEST(CodePage, Utf32ToUtf16PairsAndReplacements) {
  EXPECT_EQ(plat::FromUtf32(U"a\u00e9\U0001F600"), u"a\u00e9\U0001F600");
  // A lone surrogate and a value above U+10FFFF, neither a valid character.
  const char32_t bad[] = {0xD800, 0x110000, U'x', 0};
  EXPECT_EQ(plat::FromUtf32(bad), u"\uFFFD\uFFFDx");
}

}  // namespace
