// Wide formatting and bounded copies of the platform interface.
#include <gtest/gtest.h>

#include <plat/codepage.h>
#include <plat/state.h>
#include <win/strsafe.h>

namespace {

// The actual text is held by value, because the formatting is done while the table is being built
// and Fmt's buffer is gone by then.
struct FormatCase {
  const char16_t* expected;
  std::u16string actual;
};

// Arguments are taken by value so that string literals become plain pointers, as a variadic call
// needs. The result code is dropped, and text beyond 255 characters would be cut.
template <typename... A>
std::u16string Fmt(const char16_t* fmt, A... args) {
  WCHAR buf[256];
  StringCchPrintfW(buf, 256, fmt, args...);
  return buf;
}

TEST(WideFormat, FollowsTheWindowsWidePrintf) {
  // In this wide printf %s takes a wide string, while %hs and %S take a narrow one, read as UTF-8.
  // A null string prints as "(null)", and %*d takes its width from the arguments: 3 and 5 give two
  // blanks and a 5.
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
  // Six units hold five characters and the zero, so the text is cut to "too l" and still
  // terminated. The number 12345 below fills the buffer exactly and is no error.
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, StringCchPrintfW(buf, 6, u"%s", u"too long text"));
  EXPECT_EQ(std::u16string(u"too l"), buf);
  EXPECT_EQ(S_OK, StringCchPrintfW(buf, 6, u"%d", 12345));
  EXPECT_EQ(std::u16string(u"12345"), buf);
}

TEST(WideStrings, CopyAndCatNeverPassTheEnd) {
  WCHAR buf[5] = {u'x', u'x', u'x', u'x', u'x'};
  // The call is told of 4 units although the array has 5, so the last x shows whether anything was
  // written past the limit.
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, StringCchCopyW(buf, 4, u"abcdef"));
  EXPECT_EQ(std::u16string(u"abc"), buf);
  EXPECT_EQ(u'x', buf[4]);
  WCHAR cat[8] = u"ab";
  EXPECT_EQ(S_OK, StringCchCatW(cat, 8, u"cd"));
  // "abcd" leaves room for three more characters and the zero: "efg" is added and "hij" is
  // dropped.
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, StringCchCatW(cat, 8, u"efghij"));
  EXPECT_EQ(std::u16string(u"abcdefg"), cat);
  WCHAR n[4];
  // The count includes the terminator, so 4 copies three characters.
  lstrcpynW(n, u"abcdef", 4);
  EXPECT_EQ(std::u16string(u"abc"), n);
}

TEST(WideStrings, CompareWithoutCaseFoldsAllOfUnicode) {
  EXPECT_EQ(0, lstrcmpiW(u"DebugLevel", u"DEBUGLEVEL"));
  EXPECT_EQ(0, lstrcmpiW(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
  // The order also ignores case: c comes before D, although by plain code units the small a would
  // sort after the capital A.
  EXPECT_LT(lstrcmpiW(u"abc", u"ABD"), 0);
  EXPECT_NE(0, lstrcmpW(u"abc", u"ABC"));
  // One upper-case mapping per UTF-16 unit, as the system folds names.
  const struct {
    const char16_t* a;
    const char16_t* b;
  } same[] = {
      {u"\u0412\u041E\u0414\u0410", u"\u0432\u043E\u0434\u0430"},  // ВОДА / вода
      {u"\u03A3\u039F\u03A6\u0399\u0391", u"\u03C3\u03BF\u03C6\u03B9\u03B1"},  // ΣΟΦΙΑ / σοφια
      {u"\u03A3", u"\u03C2"},                                      // final sigma
      {u"\u0141\u00D3D\u0179", u"\u0142\u00F3d\u017A"},          // ŁÓDŹ / łódź
      {u"\u0178", u"\u00FF"},                                      // Ÿ / ÿ
      {u"\u01C4", u"\u01C6"},                                      // Ǆ / ǆ
      {u"\U0001F600a", u"\U0001F600A"},                            // surrogates stay
  };
  for (const auto& c : same) {
    // Compared in both directions, so that folding only one of the two arguments would be noticed.
    EXPECT_EQ(0, lstrcmpiW(c.a, c.b)) << plat::ToUtf8(c.a);
    EXPECT_EQ(0, lstrcmpiW(c.b, c.a)) << plat::ToUtf8(c.a);
  }
  // The last letters are really different, so folding must not make these words equal.
  EXPECT_NE(0, lstrcmpiW(u"\u0412\u041E\u0414\u0410", u"\u0432\u043E\u0434\u044B"));
  EXPECT_NE(0, lstrcmpiW(u"\u00DF", u"SS"));  // no mapping to two units
}

}  // namespace
