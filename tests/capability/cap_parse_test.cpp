// The two answer parsers, reading the answers back, the capability word and
// the narrowing of the paper, media and tray lists.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <capability/capability.h>
#include <settings/config.h>

#include "cap_fixture.h"

namespace {

using Bytes = std::vector<BYTE>;

void Put16(Bytes& b, size_t off, int v) {
  if (b.size() < off + 2) b.resize(off + 2);
  b[off] = static_cast<BYTE>(v);
  b[off + 1] = static_cast<BYTE>(v >> 8);
}

struct Item {
  int type, count, data;
};

// A USB answer: header (format, count) and items; extra bytes appended at
// the offsets the items name.
Bytes UsbAnswer(int format, int count, const std::vector<Item>& items, size_t size = 0) {
  Bytes b(8, 0);
  Put16(b, 2, format);
  Put16(b, 4, count);
  for (size_t k = 0; k < items.size(); ++k) {
    Put16(b, 8 + 8 * k, items[k].type);
    Put16(b, 10 + 8 * k, items[k].count);
    Put16(b, 12 + 8 * k, items[k].data);
    Put16(b, 14 + 8 * k, 0);
  }
  if (size) b.resize(size, 0);
  return b;
}

class CapParse : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = captest::AddPrinter(u"P", u"/tmp/p.prn");
    ASSERT_TRUE(h_);
  }
  void TearDown() override { ClosePrinter(h_); }
  HANDLE h_ = nullptr;
};

TEST_F(CapParse, UsbAnswersAsTable) {
  // The elements of the offset items, at 200.
  auto valid = [] {
    Bytes b = UsbAnswer(20, 12,
                        {
                            {1, 1, 7},      // 0 MARGIN: one byte, inline
                            {3, 1, 2},      // 1 TRAY: one 16-bit, inline
                            {1, 2, 5},      // 2 ACCESSORY: two bytes, inline (each the value)
                            {1, 3, 200},    // 3 RESOLUTION: bytes at 200
                            {3, 2, 204},    // 4 PERSONALITY: 16-bit at 204
                            {4, 1, 208},    // 5 COLORMODE: 32-bit at 208
                            {2, 3, 200},    // 6 BITDEPTH: type 2 not inline: zeros
                            {1, 4, 212},    // 7 PAPER: bytes at 212
                            {9, 2, 300},    // 8 MEDIATYPE: other type, not inline: zeros
                            {4, 0, 0},      // 9 FEATURE: no elements
                            {1, 1, 33},     // 10 PPM
                            {1, 1, 99},     // 11 unknown element: ignored
                        },
                        256);
    b[200] = 6; b[201] = 200; b[202] = 255;
    Put16(b, 204, -3); Put16(b, 206, 1200);
    b[208] = 0x10; b[209] = 0x27; b[210] = 0; b[211] = 0;  // 10000
    b[212] = 1; b[213] = 2; b[214] = 130; b[215] = 15;
    return b;
  };
  struct Case {
    const char* what;
    Bytes answer;
    int rc;
    std::map<std::u16string, std::string> stored;
  };
  Bytes shortCount = UsbAnswer(20, 3, {{1, 1, 1}}, 16);  // 16 < 8 x 3
  Bytes itemPastEnd = UsbAnswer(20, 2, {{1, 1, 1}}, 16);  // item 1 would lie at 16..23
  Bytes elementsPastEnd = UsbAnswer(20, 1, {{1, 8, 12}}, 16);
  Bytes negativeOffset = UsbAnswer(20, 1, {{3, 4, -2}}, 16);
  Bytes negativeCount = UsbAnswer(20, -1, {}, 16);
  const std::vector<Case> cases = {
      {"valid", valid(), 1,
       {{u"MARGIN", "   7|"},
        {u"TRAY", "   2|"},
        {u"ACCESSORY", "   5|   5|"},
        {u"RESOLUTION", "   6| 200| 255|"},
        {u"PERSONALITY", "  -3|1200|"},
        {u"COLORMODE", "10000|"},
        {u"BITDEPTH", "   0|   0|   0|"},
        {u"PAPER", "   1|   2| 130|  15|"},
        {u"MEDIATYPE", "   0|   0|"},
        {u"FEATURE", ""},
        {u"PPM", "  33|"}}},
      {"seven bytes, no items", UsbAnswer(20, 0, {}, 7), 1, {{u"PAPER", "<missing>"}}},
      {"six bytes", UsbAnswer(20, 0, {}, 6), 0, {{u"PAPER", "<missing>"}}},
      {"format 21", [&] { Bytes b = valid(); Put16(b, 2, 21); return b; }(), 0, {{u"PAPER", "<missing>"}}},
      {"count beyond length", shortCount, 0, {{u"MARGIN", "<missing>"}}},
      {"item past end", itemPastEnd, 0, {{u"MARGIN", "<missing>"}}},
      {"elements past end", elementsPastEnd, 0, {{u"MARGIN", "<missing>"}}},
      {"negative offset", negativeOffset, 0, {{u"MARGIN", "<missing>"}}},
      {"negative count", negativeCount, 0, {{u"MARGIN", "<missing>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k = 0; k < CAP_KIND_COUNT; ++k) DeletePrinterDataW(h_, Cap_KindName(k));
    EXPECT_EQ(Cap_USBParseCapability(h_, c.answer.data(), static_cast<DWORD>(c.answer.size())), c.rc);
    for (const auto& [name, text] : c.stored) EXPECT_EQ(captest::Value(h_, name.c_str()), text) << plat::ToUtf8(name);
  }
}

TEST_F(CapParse, UsbTextIsCutAtItsBufferAndReadBack) {
  // 3,000 zero elements of an unread type would need 15,000 characters.
  Bytes b = UsbAnswer(20, 8, {{}, {}, {}, {}, {}, {}, {}, {2, 3000, 100}}, 200);
  ASSERT_EQ(Cap_USBParseCapability(h_, b.data(), static_cast<DWORD>(b.size())), 1);
  DWORD type = 0, needed = 0;
  GetPrinterDataW(h_, u"PAPER", &type, nullptr, 0, &needed);
  EXPECT_EQ(needed, CAP_VALUE_BYTES);
  std::vector<int> numbers(CAP_MAX_NUMBERS);
  int count = -1;
  // The values are written with the full buffer size; they must read back.
  ASSERT_EQ(Cap_GetCapability(h_, numbers.data(), CAP_MAX_NUMBERS, &count, CAP_KIND_PAPER), 1);
  EXPECT_EQ(count, 409);  // 2,047 characters of "   0|"
}

TEST_F(CapParse, NetworkFieldsAsTable) {
  struct Case {
    const char* what;
    Bytes bytes;
    int kind;
    int rc;
    const char16_t* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"paper byte 0 = 0x03", {0x03, 0, 0, 0, 0, 0, 0}, CAP_KIND_PAPER, 1, u"PAPER", "   1|   2|"},
      {"paper last codes", {0, 0, 0, 0, 0x80, 0, 0xFF}, CAP_KIND_PAPER, 1, u"PAPER",
       " 142| 139| 140| 141|  19| 128|  40|"},
      {"no paper", {0, 0, 0, 0, 0, 0, 0}, CAP_KIND_PAPER, 1, u"PAPER", ""},
      {"media bits", {0x01, 0x01, 0x00, 0xF8}, CAP_KIND_MEDIATYPE, 1, u"MEDIATYPE", "   0|   8|  27|"},
      {"no tray bit", {0x00}, CAP_KIND_TRAY, 1, u"TRAY", "   1|"},
      {"three trays, high bits ignored", {0xE7}, CAP_KIND_TRAY, 1, u"TRAY", "   3|"},
      {"accessory", {0x01}, CAP_KIND_ACCESSORY, 1, u"ACCESSORY", "   1|"},
      {"features", {0xA1, 0x8F}, CAP_KIND_FEATURE, 1, u"FEATURE", "   1|   7|   9|  10|  12|  13|  11|"},
      {"speed", {35}, CAP_KIND_PPM, 1, u"PPM", "  35|"},
      {"kind not in the answer", {1}, CAP_KIND_MARGIN, 0, u"MARGIN", "<missing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeletePrinterDataW(h_, c.name);
    EXPECT_EQ(Cap_NETParseCapability(h_, c.bytes.data(), static_cast<DWORD>(c.bytes.size()), c.kind), c.rc);
    EXPECT_EQ(captest::Value(h_, c.name), c.text);
  }
}

TEST_F(CapParse, StoredNumbersAndCapabilityWord) {
  int numbers[8];
  int count = -1;
  EXPECT_EQ(Cap_GetCapability(h_, numbers, 8, &count, CAP_KIND_FEATURE), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(GetFeatureCapability(h_), 0u);

  captest::SetText(h_, u"FEATURE", u"   1|2|   6|  7|16|  17|  13|   5");  // the last lacks its bar
  ASSERT_EQ(Cap_GetCapability(h_, numbers, 8, &count, CAP_KIND_FEATURE), 1);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[4], 16);
  EXPECT_EQ(GetFeatureCapability(h_), 0x1u | 0x2u | 0x20u | 0x4000u | 0x800u);
  // A list longer than the room given is refused, not cut.
  EXPECT_EQ(Cap_GetCapability(h_, numbers, 3, &count, CAP_KIND_FEATURE), 0);
  EXPECT_EQ(count, 0);
  // Kinds that are not read back.
  EXPECT_EQ(Cap_GetCapability(h_, numbers, 8, &count, CAP_KIND_MARGIN), 0);
}

TEST_F(CapParse, ListsNarrowedByTheAnswers) {
  PaperEntry papers[MAX_PAPER_LIST + 1] = {};
  ItemEntry media[MAX_MEDIA_LIST + 1] = {};
  ItemEntry trays[MAX_TRAY_LIST + 1] = {};
  ASSERT_EQ(MISC_FillPaperFromINF(u"2|15|130|1|", papers, g_PaperList), 4);
  ASSERT_EQ(FillMediatypeFromINF(u"0|8|10|17|", media), 4);
  ASSERT_EQ(FillTrayFromINF(u"250|0|1|2|3|4|", trays), 6);

  // Without answers every entry stays enabled.
  EXPECT_EQ(GetPaperCapability(h_, papers), 0);
  EXPECT_EQ(GetMediaCapability(h_, media), 0);
  EXPECT_EQ(GetTrayCapability(h_, trays), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(papers[i].status, 1);
  // An empty answer changes nothing either.
  captest::SetText(h_, u"PAPER", u"");
  EXPECT_EQ(GetPaperCapability(h_, papers), 0);
  EXPECT_EQ(papers[1].status, 1);

  // Paper 2 answered in its long-edge form (130) matches entries 2 and 130.
  captest::SetText(h_, u"PAPER", u" 130|   1|");
  captest::SetText(h_, u"MEDIATYPE", u"   8|  17|");
  captest::SetText(h_, u"TRAY", u"   2|");
  EXPECT_EQ(GetPaperCapability(h_, papers), 1);
  EXPECT_EQ(GetMediaCapability(h_, media), 1);
  EXPECT_EQ(GetTrayCapability(h_, trays), 1);
  std::vector<int> paper, medium, tray;
  for (int i = 0; i < 4; ++i) paper.push_back(papers[i].status);
  for (int i = 0; i < 4; ++i) medium.push_back(media[i].status);
  for (int i = 0; i < 6; ++i) tray.push_back(trays[i].status);
  EXPECT_EQ(paper, (std::vector<int>{1, 0, 1, 1}));
  EXPECT_EQ(medium, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(tray, (std::vector<int>{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(trays[6].Code, 0);  // the end stays the end
}

}  // namespace
