// Wide formatting and bounded copies of the platform interface.
#include <gtest/gtest.h>

#include <win/strsafe.h>

namespace {

struct FormatCase {
  const char16_t* expected;
  std::u16string actual;
};

template <typename... A>
std::u16string Fmt(const char16_t* fmt, A... args) {
  WCHAR buf[256];
  StringCchPrintfW(buf, 256, fmt, args...);
  return buf;
}

TEST(WideFormat, FollowsTheWindowsWidePrintf) {
  const FormatCase cases[] = {
      {u"Drv::[Name]::", Fmt(u"%s[%s]%s", u"Drv::", u"Name", u"::")},
      {u"narrow", Fmt(u"%hs", "narrow")},
      {u"also narrow", Fmt(u"%S", "also narrow")},
      {u"-42|  7|007|ff|FF", Fmt(u"%d|%3d|%03d|%x|%X", -42, 7, 7, 255, 255)},
      {u"4294967295", Fmt(u"%u", 0xFFFFFFFFu)},
      {u"123456789012", Fmt(u"%I64d", 123456789012LL)},
      {u"123456789012", Fmt(u"%lld", 123456789012LL)},
      {u"x=A", Fmt(u"x=%c", u'A')},
      {u"ab   |  cd", Fmt(u"%-5s|%4s", u"ab", u"cd")},
      {u"abc", Fmt(u"%.3s", u"abcdef")},
      {u"1.50", Fmt(u"%.2f", 1.5)},
      {u"100%", Fmt(u"100%%")},
      {u"(null)", Fmt(u"%s", static_cast<const char16_t*>(nullptr))},
      {u"\u00e9t\u00e9", Fmt(u"%hs", "\xc3\xa9t\xc3\xa9")},
      {u"  5", Fmt(u"%*d", 3, 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.actual);
}

TEST(WideFormat, CutsAtTheBufferAndSaysSo) {
  WCHAR buf[6];
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, StringCchPrintfW(buf, 6, u"%s", u"too long text"));
  EXPECT_EQ(std::u16string(u"too l"), buf);
  EXPECT_EQ(S_OK, StringCchPrintfW(buf, 6, u"%d", 12345));
  EXPECT_EQ(std::u16string(u"12345"), buf);
}

TEST(WideStrings, CopyAndCatNeverPassTheEnd) {
  WCHAR buf[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, StringCchCopyW(buf, 4, u"abcdef"));
  EXPECT_EQ(std::u16string(u"abc"), buf);
  EXPECT_EQ(u'x', buf[4]);
  WCHAR cat[8] = u"ab";
  EXPECT_EQ(S_OK, StringCchCatW(cat, 8, u"cd"));
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, StringCchCatW(cat, 8, u"efghij"));
  EXPECT_EQ(std::u16string(u"abcdefg"), cat);
  WCHAR n[4];
  lstrcpynW(n, u"abcdef", 4);
  EXPECT_EQ(std::u16string(u"abc"), n);
}

TEST(WideStrings, CompareWithoutCaseFoldsLatin1) {
  EXPECT_EQ(0, lstrcmpiW(u"DebugLevel", u"DEBUGLEVEL"));
  EXPECT_EQ(0, lstrcmpiW(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
  EXPECT_LT(lstrcmpiW(u"abc", u"ABD"), 0);
  EXPECT_NE(0, lstrcmpW(u"abc", u"ABC"));
}

}  // namespace
