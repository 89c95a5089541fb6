// Sealed answers: a secret sealed with a key opens only with that key, and
// any value that is not exactly one sealed with it is no answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <support/answer.h>

namespace {

std::u16string Sealed(const MISC_AnswerKey& key, const std::u16string& secret) {
  WCHAR out[MISC_SEALED_CHARS];
  EXPECT_EQ(MISC_SealAnswer(&key, secret.c_str(), out, MISC_SEALED_CHARS), 1);
  return out;
}

TEST(SealedAnswer, OpensOnlyWithItsKeyAndWhole) {
  MISC_AnswerKey key, other;
  ASSERT_EQ(MISC_NewAnswerKey(&key), 1);
  ASSERT_EQ(MISC_NewAnswerKey(&other), 1);
  for (const std::u16string& secret : {std::u16string(), std::u16string(u"4711"), std::u16string(32, u'~')}) {
    std::u16string sealed = Sealed(key, secret);
    EXPECT_EQ(sealed.size(), MISC_SEALED_CHARS - 1u);
    EXPECT_EQ(sealed.find(secret.empty() ? u"\x01" : secret), std::u16string::npos);
    WCHAR out[64];
    ASSERT_EQ(MISC_OpenAnswer(&key, sealed.c_str(), out, 64), 1);
    EXPECT_EQ(std::u16string(out), secret);
    EXPECT_EQ(MISC_OpenAnswer(&other, sealed.c_str(), out, 64), 0);
    EXPECT_EQ(out[0], 0);
  }
  // Too long to seal, or for the caller's buffer.
  WCHAR buf[MISC_SEALED_CHARS];
  EXPECT_EQ(MISC_SealAnswer(&key, std::u16string(33, u'x').c_str(), buf, MISC_SEALED_CHARS), 0);
  EXPECT_EQ(MISC_SealAnswer(&key, u"x", buf, MISC_SEALED_CHARS - 1), 0);
  WCHAR small[4];
  EXPECT_EQ(MISC_OpenAnswer(&key, Sealed(key, u"12345").c_str(), small, 4), 0);

  // What is not a whole sealed value of this key: a plain text, a cut or
  // longer one, another case of hex, a changed fill after the secret.
  std::u16string good = Sealed(key, u"ab");
  std::u16string upper = good;
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'f') c = static_cast<char16_t>(c - 32);
  }
  std::u16string fill = good;
  char16_t& last = fill.back();
  last = last == u'0' ? u'1' : u'0';
  for (const std::u16string& bad : {std::u16string(u"1234"), good.substr(0, good.size() - 1), good + u"0", upper, fill}) {
    WCHAR out[64];
    EXPECT_EQ(MISC_OpenAnswer(&key, bad.c_str(), out, 64), 0) << bad.size();
  }
}

TEST(SealedAnswer, TheKeyLeavesTheEnvironmentWhenTaken) {
  MISC_AnswerKey key, taken;
  ASSERT_EQ(MISC_NewAnswerKey(&key), 1);
  std::string hex;
  for (BYTE b : key.bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  setenv(MISC_ANSWER_KEY_ENV, hex.c_str(), 1);
  ASSERT_EQ(MISC_TakeAnswerKey(&taken), 1);
  EXPECT_EQ(std::getenv(MISC_ANSWER_KEY_ENV), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(taken.bytes), sizeof taken.bytes),
            std::string(reinterpret_cast<char*>(key.bytes), sizeof key.bytes));
  EXPECT_EQ(MISC_TakeAnswerKey(&taken), 0) << "once only";
  setenv(MISC_ANSWER_KEY_ENV, "zz", 1);
  EXPECT_EQ(MISC_TakeAnswerKey(&taken), 0);
  EXPECT_EQ(std::getenv(MISC_ANSWER_KEY_ENV), nullptr);
}

}  // namespace
