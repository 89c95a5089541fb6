// Fax cover pages and sender header lines drawn by the status monitor's
// CreateTextBMP work for the fax driver: the texts and rules of the A4
// template where the template puts them (fax page positions mapped onto the
// 600 dpi bitmap), the header in the top left corner, white pictures for
// other settings, and the two files read with their defaults when they are
// missing or damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <statmon/sm_fax.h>
#include <statmon/statmon.h>
#include <support/misc.h>
#include <win/strsafe.h>

#include "../bitmap/bmp_util.h"

namespace {

// An A4 page at 600 dpi, as the fax driver asks for it.
constexpr LONG kWidth = 4768;
constexpr LONG kHeight = 6816;

std::u16string SharedPath(const char16_t* name) {
  WCHAR dir[MAX_PATH];
  EXPECT_EQ(1, MISC_GetPathName(dir, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY));
  return std::u16string(dir) + name;
}

std::u16string FaxFile(DWORD kind) {
  WCHAR path[MAX_PATH];
  EXPECT_EQ(1, FAX_GetPathName(path, kind));
  return path;
}

struct Entry {
  const char16_t* section;
  const char16_t* key;
  std::u16string value;
};

// The fax string file as the driver and the front end leave it.
void WriteStrings(const std::vector<Entry>& entries) {
  std::u16string path = FaxFile(FAX_STRING_FILE);
  ASSERT_EQ(1, MISC_CreateUniFile(path.c_str()));
  for (const Entry& e : entries) {
    ASSERT_TRUE(WritePrivateProfileStringW(e.section, e.key, e.value.c_str(), path.c_str()));
  }
}

std::vector<Entry> Job(int cover, int paper) {
  return {{u"DataForSM", u"Xres", u"600"},
          {u"DataForSM", u"Yres", u"600"},
          {u"DataForSM", u"enableCoverPage", plat::FromUtf8(std::to_string(cover))},
          {u"DataForSM", u"PaperSize", plat::FromUtf8(std::to_string(paper))},
          {u"DataForSM", u"Density", u"4"},
          {u"DataForSM", u"Orientation", u"0"}};
}

std::vector<Entry> Sender(std::vector<Entry> entries, bool withDepartment = true) {
  const Entry more[] = {{u"SenderInformation", u"Name", u"Alice Martin"},
                        {u"SenderInformation", u"Com", u"Quorlen Labs"},
                        {u"SenderInformation", u"Dep", u"Print Engineering"},
                        {u"SenderInformation", u"Tel", u"+44 20 7946 0000"},
                        {u"SenderInformation", u"FaxNum", u"+44 20 7946 0001"},
                        {u"SMTextOut", u"FAX", u"FAX"},
                        {u"SMTextOut", u"FROM", u"From:"},
                        {u"SMTextOut", u"COM", u"Firm:"},
                        {u"SMTextOut", u"DEP", u"Dept.:"},
                        {u"SMTextOut", u"TEL", u"Phone:"},
                        {u"SMTextOut", u"MESG", u"Message:"}};
  for (const Entry& e : more) {
    if (withDepartment || std::u16string(e.key) != u"Dep") entries.push_back(e);
  }
  return entries;
}

// The cover message file: the byte-order mark and these bytes of UTF-16.
void WriteMessage(const std::u16string& text) {
  std::vector<uint8_t> bytes{0xFF, 0xFE};
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  bmptest::WriteFile(plat::ToUtf8(FaxFile(FAX_COVER_FILE)), bytes);
}

// The driver's parameters of a fax picture (Part of the job's record).
bmptest::Bmp Draw() {
  TvxWM v{};
  WM_SetEmptyItem(&v.wm, WM_KIND_TEXT);
  v.wm.wDensity = 100;
  v.wm.wFontSize = 10;
  v.nWidth = kWidth;
  v.nHeight = kHeight;
  v.nDstScale = 1;
  v.nPageDensity = 4;
  v.nMaxPageDensity = 7;
  v.nTextScale = 100;
  v.nTableW = v.nTableH = 16;
  v.DriverType = 0x201;
  std::u16string bmp = SharedPath(u"fax.bmp");
  std::u16string param = SharedPath(u"fax.ini");
  StringCchCopyW(v.wmFileName, WM_PATH_CHARS, bmp.c_str());
  MISC_CreateUniFile(param.c_str());
  EXPECT_EQ(1, MISC_WritePrivateProfileStruct(u"Job Information", u"Param", &v, sizeof v, param.c_str()));
  EXPECT_EQ(1, SM_CreateTextBMPUsingIni_New(param.c_str()));
  bmptest::Bmp b = bmptest::Load(plat::ToUtf8(bmp));
  EXPECT_EQ(b.width, kWidth);
  EXPECT_EQ(b.height, kHeight);
  return b;
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  long long pixels = 0;
};

// The ink of the picture inside [left, right) x [top, bottom).
Box InkIn(const bmptest::Bmp& b, int left, int top, int right, int bottom) {
  Box box;
  for (int y = std::max(0, top); y < std::min<int>(bottom, b.height); ++y) {
    for (int x = std::max(0, left); x < std::min<int>(right, b.width); ++x) {
      if (b.Bit(x, y)) continue;
      ++box.pixels;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// A position of the template (1/600 inch) on the bitmap: the fax page's
// pixel (204 x 196 dpi), mapped onto 600 dpi.
int AtX(LONG x) { return FAX_BitmapX(x * 204 / 600); }
int AtY(LONG y) { return FAX_BitmapY(y * 196 / 600); }

// A text whose cell starts at the position: its ink begins a little right
// of and below that corner (the glyphs' side bearing and the ascent above
// the capitals), never before it.
void ExpectTextAt(const bmptest::Bmp& b, LONG x, LONG y, int width, int height, const char* what) {
  SCOPED_TRACE(what);
  Box box = InkIn(b, AtX(x) - 30, AtY(y) - 30, AtX(x) + width, AtY(y) + height);
  ASSERT_GT(box.pixels, 200);
  EXPECT_GE(box.left, AtX(x));
  EXPECT_LE(box.left, AtX(x) + std::max(40, height / 8));
  EXPECT_GE(box.top, AtY(y) - 4);
  EXPECT_LE(box.top, AtY(y) + height / 3);
}

// Rows of ink bands between left and right: where each band starts. The
// screening may leave a row of a line of text white: gaps of fewer than 20
// rows do not part bands.
std::vector<int> RowBands(const bmptest::Bmp& b, int left, int right, int top, int bottom) {
  std::vector<int> starts;
  int last = -100;
  for (int y = top; y < bottom; ++y) {
    if (InkIn(b, left, y, right, y + 1).pixels == 0) continue;
    if (y - last >= 20) starts.push_back(y);
    last = y;
  }
  return starts;
}

TEST(FaxCover, A4TemplateTextsRulesAndMessageLines) {
  WriteStrings(Sender(Job(1, 9)));
  WriteMessage(u"To: Bob Stone\r\nThe pages we spoke about.\r\nBest regards");
  bmptest::Bmp b = Draw();
  // The heading (item 0) at (200, 200): fax pixel (68, 65).
  EXPECT_EQ(AtX(200), FAX_BitmapX(68));
  EXPECT_EQ(AtY(200), FAX_BitmapY(65));
  ExpectTextAt(b, 200, 200, 1500, 460, "heading");
  // Labels and the sender's values, row by row.
  const LONG rows[][2] = {{785, 805}, {1040, 1060}, {1290, 1310}, {1540, 1560}, {1790, 1810}};
  for (const auto& r : rows) {
    ExpectTextAt(b, 230, r[0], 700, 200, ("label at " + std::to_string(r[0])).c_str());
    ExpectTextAt(b, 1000, r[1], 2000, 180, ("value at " + std::to_string(r[1])).c_str());
  }
  ExpectTextAt(b, 300, 2160, 1500, 200, "message label");
  // Rule 12 along fax row 240 from x 50 to 1650 (past the bitmap's edge),
  // five fax pixels wide; rules 13 to 17 three wide from 310 to 1600.
  for (int row : {240, 326, 408, 490, 572, 654, 810}) {
    SCOPED_TRACE(row);
    int y = FAX_BitmapY(row);
    bool thick = row == 240 || row == 810;
    int from = FAX_BitmapX(thick ? 50 : 310), to = std::min<int>(kWidth, FAX_BitmapX(thick ? 1650 : 1600));
    // (The labels' descenders reach down to the rules left of them.)
    Box rule = InkIn(b, from - 60, y - 30, kWidth, y + 30);
    EXPECT_GT(rule.pixels, (to - from) * FAX_BitmapY(thick ? 5 : 3) / 3);
    EXPECT_NEAR(rule.left, from, 20);
    EXPECT_NEAR(rule.right, to - 1, 20);
    // Its thickness where no text reaches down to it.
    Box stub = InkIn(b, from, y - 30, AtX(1000) - 10, y + 30);
    EXPECT_NEAR((stub.top + stub.bottom) / 2, y, 3);
    EXPECT_NEAR(stub.bottom - stub.top + 1, FAX_BitmapY(thick ? 5 : 3), 3);
  }
  // Three message lines, the last without its CR LF: rows 836, 901, 966 of
  // the fax page (y 2560, 2760, 2960).
  std::vector<int> lines = RowBands(b, AtX(350), AtX(350) + 2000, FAX_BitmapY(810) + 10, kHeight);
  ASSERT_EQ(lines.size(), 3u);
  const int want[] = {FAX_BitmapY(836), FAX_BitmapY(901), FAX_BitmapY(966)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(lines[i], want[i] - 4) << i;
    EXPECT_LE(lines[i], want[i] + 60) << i;
  }
  // Nothing below the message, nothing right of the rules.
  EXPECT_EQ(InkIn(b, 0, FAX_BitmapY(1100), kWidth, kHeight).pixels, 0);
}

// A sender value the front end did not write is the text "nothing"; the
// cover page is the same otherwise.
TEST(FaxCover, MissingSenderValueIsNothing) {
  WriteStrings(Sender(Job(1, 9), false));
  WriteMessage(u"");
  bmptest::Bmp without = Draw();
  ExpectTextAt(without, 1000, 1310, 2000, 180, "the department's place");
  FAX_STRINGS s;
  FAX_ReadStrings(FaxFile(FAX_STRING_FILE).c_str(), &s);
  EXPECT_EQ(std::u16string(s.Sender[2]), u"nothing");
  EXPECT_EQ(std::u16string(s.Sender[1]), u"Quorlen Labs");
}

// Any script: the CJK values and labels stand where the Latin ones do.
TEST(FaxCover, ChineseTextsAtTheirPlaces) {
  std::vector<Entry> e = Job(1, 9);
  e.push_back({u"SenderInformation", u"Name", u"王小明"});
  e.push_back({u"SMTextOut", u"FROM", u"发件人:"});
  e.push_back({u"SMTextOut", u"FAX", u"传真"});
  WriteStrings(e);
  WriteMessage(u"您好，\r\n这是我们讨论过的文件。\r\n");
  bmptest::Bmp b = Draw();
  ExpectTextAt(b, 200, 200, 1500, 460, "heading");
  ExpectTextAt(b, 230, 785, 700, 200, "label");
  ExpectTextAt(b, 1000, 805, 2000, 180, "name");
  EXPECT_EQ(RowBands(b, AtX(350), AtX(350) + 2000, FAX_BitmapY(810) + 10, kHeight).size(), 2u);
}

// The header line: "From: " and the name in the top left corner, at fax
// pixel (6, 6), and nothing else.
TEST(FaxCover, HeaderLineInTheTopLeftCorner) {
  WriteStrings(Sender(Job(2, 9)));
  bmptest::Bmp b = Draw();
  Box all = InkIn(b, 0, 0, kWidth, kHeight);
  ASSERT_GT(all.pixels, 500);
  EXPECT_EQ(AtX(20), FAX_BitmapX(6));
  EXPECT_GE(all.left, AtX(20));
  EXPECT_LE(all.left, AtX(20) + 20);
  EXPECT_GE(all.top, AtY(20));
  EXPECT_LE(all.top, AtY(20) + 40);
  EXPECT_LT(all.bottom, AtY(20) + 130);
  EXPECT_LT(all.right, 1500);
  // Without a name only "From: " is written: a shorter line.
  WriteStrings(Job(2, 9));
  Box bare = InkIn(Draw(), 0, 0, kWidth, kHeight);
  EXPECT_GT(bare.pixels, 100);
  EXPECT_LT(bare.right, all.right - 300);
}

// Other papers and other settings give a white picture.
TEST(FaxCover, OtherPapersAndSettingsAreWhite) {
  const int cases[][2] = {{1, 1}, {1, 11}, {0, 9}, {3, 9}, {-1, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c[0]) + " on paper " + std::to_string(c[1]));
    WriteStrings(Sender(Job(c[0], c[1])));
    WriteMessage(u"A message\r\n");
    EXPECT_EQ(InkIn(Draw(), 0, 0, kWidth, kHeight).pixels, 0);
  }
}

// A missing message file is made, holding only its byte-order mark; the
// template is drawn all the same.
TEST(FaxCover, MissingMessageFileIsCreatedEmpty) {
  WriteStrings(Sender(Job(1, 9)));
  std::string message = plat::ToUtf8(FaxFile(FAX_COVER_FILE));
  std::remove(message.c_str());
  bmptest::Bmp b = Draw();
  ExpectTextAt(b, 200, 200, 1500, 460, "heading");
  EXPECT_EQ(bmptest::ReadFile(message), (std::vector<uint8_t>{0xFF, 0xFE}));
}

struct Lines {
  std::vector<std::u16string> texts;
  int stopAfter = 1 << 30;
};

int Collect(void* context, int n, LPCWSTR text, int count) {
  auto* l = static_cast<Lines*>(context);
  EXPECT_EQ(n, static_cast<int>(l->texts.size()));
  EXPECT_EQ(lstrlenW(text), count);
  l->texts.emplace_back(text, static_cast<size_t>(count));
  return static_cast<int>(l->texts.size()) < l->stopAfter;
}

// Lines end only at CR LF; other control characters are left out, a line
// is cut at 998 characters, a last odd byte is no character.
TEST(FaxMessageFile, LinesAsTheFileHasThem) {
  struct Case {
    const char* what;
    std::u16string text;
    std::vector<std::u16string> lines;
  };
  const std::u16string long1000(1000, u'x');
  const Case cases[] = {
      {"empty", u"", {}},
      {"one line without its end", u"abc", {u"abc"}},
      {"empty lines count", u"\r\n\r\nz\r\n", {u"", u"", u"z"}},
      {"a CR or LF alone", u"a\rb\nc\r\nd", {u"abc", u"d"}},
      {"a tab is a blank", u"a\tb\r\n", {u"a b"}},
      {"long line cut", long1000 + u"\r\nend", {std::u16string(998, u'x'), u"end"}},
      {"CR just past the limit", long1000 + u"\r", {std::u16string(998, u'x')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteMessage(c.text);
    Lines got;
    EXPECT_EQ(FAX_ReadMessage(FaxFile(FAX_COVER_FILE).c_str(), Collect, &got), static_cast<int>(c.lines.size()));
    EXPECT_EQ(got.texts, c.lines);
  }
  // An odd last byte; a reader that stops.
  std::string path = plat::ToUtf8(FaxFile(FAX_COVER_FILE));
  bmptest::WriteFile(path, {0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 'b', 0, 'c'});
  Lines odd;
  EXPECT_EQ(FAX_ReadMessage(FaxFile(FAX_COVER_FILE).c_str(), Collect, &odd), 2);
  EXPECT_EQ(odd.texts, (std::vector<std::u16string>{u"a", u"b"}));
  WriteMessage(u"1\r\n2\r\n3\r\n");
  Lines first;
  first.stopAfter = 1;
  EXPECT_EQ(FAX_ReadMessage(FaxFile(FAX_COVER_FILE).c_str(), Collect, &first), 1);
}

// Damaged or missing string files read as the defaults: numbers 0, labels
// their key names, sender values "nothing"; texts are cut at 259.
TEST(FaxStringFile, DefaultsForMissingOrDamagedFiles) {
  std::string path = plat::ToUtf8(FaxFile(FAX_STRING_FILE));
  const std::vector<std::vector<uint8_t>> damaged = {
      {},
      {0xFF, 0xFE},
      {0xFF, 0xFE, '[', 0, 0xD8, 0xD8, ']', 0},  // half a surrogate pair, no key
      {0x00, 0x01, 0x02, 0xFF, 0xFE, 0x0A, 0x0D},
  };
  for (size_t i = 0; i <= damaged.size(); ++i) {
    SCOPED_TRACE(i);
    if (i < damaged.size()) {
      bmptest::WriteFile(path, damaged[i]);
    } else {
      std::remove(path.c_str());
    }
    FAX_STRINGS s;
    FAX_ReadStrings(FaxFile(FAX_STRING_FILE).c_str(), &s);
    EXPECT_EQ(s.PaperSize, 0);
    EXPECT_EQ(s.enableCoverPage, 0);
    EXPECT_EQ(std::u16string(s.Label[0]), u"FAX");
    EXPECT_EQ(std::u16string(s.Label[5]), u"MESG");
    EXPECT_EQ(std::u16string(s.Sender[4]), u"nothing");
    EXPECT_FALSE(s.HasName);
  }
  std::vector<Entry> e = Job(1, 9);
  e.push_back({u"SenderInformation", u"Name", std::u16string(400, u'n')});
  e.push_back({u"DataForSM", u"Orientation", u"1"});
  e.push_back({u"DataForSM", u"Xres", u"204"});
  WriteStrings(e);
  FAX_STRINGS s;
  FAX_ReadStrings(FaxFile(FAX_STRING_FILE).c_str(), &s);
  EXPECT_EQ(std::u16string(s.Sender[0]), std::u16string(259, u'n'));
  EXPECT_EQ(s.Resolution, 204) << "Xres when the page is landscape";
  EXPECT_EQ(s.enableCoverPage, 1);
  EXPECT_EQ(s.PaperSize, 9);
}

}  // namespace
