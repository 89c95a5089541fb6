// Prepared bitmaps of the page-description variants: the MAKEWM exchange
// with the stand-in maker program, image items converted to BMP, and the
// default text items.
#include <filesystem>

#include "wm_fixture.h"

namespace {

using wmtest::StorePath;
using wmtest::TextItem;

// QUORLEN_BIN_DIR is a string literal joined to the file name at compile time, so the build has to
// define it.
const std::u16string kMaker = plat::FromUtf8(QUORLEN_BIN_DIR "/wmmaker");

// Reads four bytes, lowest first: 0D 00 00 00 gives 13. Each char passes through unsigned char
// because a signed char of 0x80 or more would spread its sign over the higher bytes. The string
// index is not checked, so callers assert the size first.
DWORD Le32(const std::string& b, size_t at) {
  return static_cast<DWORD>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
                            static_cast<unsigned char>(b[at + 2]) << 16) |
         static_cast<DWORD>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// A 24-bit BMP of w x h pixels, black on its left half.
std::u16string MakeBmp(const char16_t* name, int w, int h) {
  // BMP rows are padded to a multiple of four bytes: 13 pixels take 39 bytes and become 40, while
  // 40 pixels take 120 and stay.
  int row = (w * 3 + 3) / 4 * 4;
  std::string b = "BM";
  auto put = [&b](DWORD v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>(v >> (8 * i));
  };
  // The fields must follow in exactly this order, since each put only appends. For 13 x 7 the file
  // size is 54 + 40 x 7 = 334, with the pixels starting at offset 54.
  put(54 + row * h, 4), put(0, 4), put(54, 4), put(40, 4), put(w, 4), put(h, 4), put(1, 2), put(24, 2);
  put(0, 4), put(row * h, 4), put(3780, 4), put(3780, 4), put(0, 4), put(0, 4);
  for (int y = 0; y < h; ++y) {
    std::string r(static_cast<size_t>(row), '\0');
    // The division rounds down, so a width of 13 has 6 black columns and 7 white ones. All rows
    // are alike, so the bottom-up row order does not matter here.
    for (int x = w / 2; x < w; ++x) r[x * 3] = r[x * 3 + 1] = r[x * 3 + 2] = static_cast<char>(255);
    b += r;
  }
  std::u16string path = StorePath(name);
  wmtest::WriteBytes(path, b);
  return path;
}

// The grey is 255 x (100 - darkness) / 100, the same in all three colour bytes. Darkness 50 gives
// 127.5 and has to come out as 128, which tells rounding from cutting.
TEST(WatermarkMaker, ColourOfTheDarkness) {
  struct {
    WORD density;
    DWORD grey;
  } cases[] = {{20, 204}, {50, 128}, {60, 102}, {100, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.grey | c.grey << 8 | c.grey << 16, WM_MakeWMColor(c.density)) << c.density;
  }
}

// The driver flags are 0 while the maker path is the usual one, so it is the variant that decides.
// WM_CreateMtiWM reports success with the item unchanged, but MakeWM itself answers -1 and leaves
// the output name empty.
TEST(WatermarkMaker, GdiVariantNeedsNoBitmap) {
  TyWM r = TextItem(u"Draft", u"DRAFT");
  TyWM before = r;
  EXPECT_EQ(1, WM_CreateMtiWM(u"P", &r, 600, WM_KIND_TEXT, nullptr, 0, kMaker.c_str()));
  EXPECT_EQ(0, std::memcmp(&before, &r, sizeof r));
  WM_MAKEWM mk = {};
  WCHAR out[MAX_PATH] = {};
  EXPECT_EQ(-1, MakeWM(u"P", &mk, out, 0, kMaker.c_str()));
  EXPECT_EQ(0, out[0]);
}

TEST(WatermarkMaker, TextItemBitmapThroughTheExchange) {
  TyWM r = TextItem(u"Draft", u"DRAFT");
  r.wAngleDegree = 90;
  r.wFontSize = 36;
  r.wStyle = 1;
  r.wPlacement = 1;
  ASSERT_EQ(1, WM_CreateMtiWM(u"Office", &r, 600, WM_KIND_TEXT, nullptr, DF_XL, kMaker.c_str()));
  std::string bmp = wmtest::ReadBytes(r.tcFileName);
  // A 1-bit BMP has 14 + 40 bytes of headers and 8 bytes for its two colours. The check also keeps
  // the reads at offsets 18 and 22 inside the string.
  ASSERT_GE(bmp.size(), 62u);
  EXPECT_EQ("BM", bmp.substr(0, 2));
  EXPECT_EQ(r.ulWMWidth, Le32(bmp, 18));
  EXPECT_EQ(r.ulWMLength, Le32(bmp, 22));
  // Turned by a right angle: taller than wide.
  EXPECT_GT(r.ulWMLength, r.ulWMWidth);

  // The exchange file beside it, as the maker left it.
  std::filesystem::path ini = std::filesystem::path(plat::ToUtf8(r.tcFileName)).replace_extension(".INI");
  std::u16string file = plat::FromUtf8(ini.string());
  EXPECT_EQ(1, MISC_CheckUniFile(file.c_str()));
  // The angle is passed in tenths of a degree, so 90 becomes 900. The colour 6710886 is 102 x
  // 65793, grey 102 in all three bytes, which is what WM_MakeWMColor gives for darkness 60.
  struct {
    const char16_t* key;
    const char16_t* value;
  } expected[] = {
      {u"Printer", u"Office"}, {u"Type", u"1"},          {u"Resolution", u"600"}, {u"ImageDriver", u"1"},
      {u"Angle", u"900"},      {u"text.String", u"DRAFT"}, {u"text.Face", u"Arial"}, {u"text.CharSet", u"0"},
      {u"text.Outline", u"1"}, {u"text.PtSize", u"36"},    {u"text.Color", u"6710886"},
      {u"text.Bold", u"1"},    {u"text.Italic", u"0"},     {u"text.AutoFontChange", u"0"},
      {u"text.RightToLeft", u"0"}, {u"Result", u"1"},      {u"text.FontChange", u"0"},
  };
  for (const auto& e : expected) EXPECT_EQ(e.value, wmtest::Value(file, u"MAKEWM", e.key)) << plat::ToUtf8(e.key);
  EXPECT_EQ(r.tcFileName, wmtest::Value(file, u"MAKEWM", u"OutputFile"));

  // Preparing again replaces the old bitmap.
  std::u16string old = r.tcFileName;
  Sleep(2);
  ASSERT_EQ(1, WM_CreateMtiWM(u"Office", &r, 600, WM_KIND_TEXT, nullptr, DF_PS, kMaker.c_str()));
  // If both runs chose the same name, that file is the new bitmap and has to exist, so removal can
  // only be checked when the names differ.
  if (old != r.tcFileName) {
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(old.c_str()));
  }
}

// The item starts with a stale file name and width. A failed run has to clear both, or a caller
// would take the old picture for the new one.
TEST(WatermarkMaker, MissingMakerLeavesNoPictureNamed) {
  TyWM r = TextItem(u"Draft", u"DRAFT");
  StringCchCopyW(r.tcFileName, WM_PATH_CHARS, u"/nonexistent/old.wm");
  r.ulWMWidth = 5;
  EXPECT_EQ(0, WM_CreateMtiWM(u"P", &r, 600, WM_KIND_TEXT, nullptr, DF_XL, u"/nonexistent/maker"));
  EXPECT_EQ(0, r.tcFileName[0]);
  EXPECT_EQ(0u, r.ulWMWidth);
}

// The item is added without a bitmap, and the read with DF_XL has it made. The second read, with
// flags 0, finds no file name, so the first read did not write its bitmap back to the store.
TEST(WatermarkMaker, ReadingTheStorePreparesMissingBitmaps) {
  std::u16string store = StorePath();
  TyWM r = TextItem(u"Draft", u"DRAFT");
  ASSERT_EQ(1, WM_AddWM(store.c_str(), WM_KIND_TEXT, &r));
  TyWM got;
  ASSERT_EQ(1, WM_ReadWMFromName(u"Draft", u"DRAFT", WM_KIND_TEXT, &got, u"P", 300, DF_XL,
                                 kMaker.c_str(), store.c_str()));
  ASSERT_NE(0, got.tcFileName[0]);
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(got.tcFileName));
  EXPECT_GT(got.ulWMWidth, 0u);
  // The GDI variant reads the item as stored.
  ASSERT_EQ(1, WM_ReadWMFromName(u"Draft", u"DRAFT", WM_KIND_TEXT, &got, u"P", 300, 0, kMaker.c_str(),
                                 store.c_str()));
  EXPECT_EQ(0, got.tcFileName[0]);
}

// For an image item szString holds the path of the source picture, and tcFileName receives the
// path of the converted copy, which must be another file.
TEST(WatermarkMaker, ImageItemIsConvertedToBmp) {
  TyWM r;
  WM_SetEmptyItem(&r, WM_KIND_IMAGE);
  std::u16string picture = MakeBmp(u"logo.bmp", 13, 7);
  StringCchCopyW(r.szString, WM_STRING_CHARS, picture.c_str());
  ASSERT_EQ(1, WM_CreateMtiWM(u"P", &r, 600, WM_KIND_IMAGE, nullptr, DF_XL, kMaker.c_str()));
  EXPECT_EQ(13u, r.ulWMWidth);
  EXPECT_EQ(7u, r.ulWMLength);
  EXPECT_NE(picture, r.tcFileName);
  std::string bmp = wmtest::ReadBytes(r.tcFileName);
  ASSERT_GE(bmp.size(), 26u);
  EXPECT_EQ("BM", bmp.substr(0, 2));
  EXPECT_EQ(13u, Le32(bmp, 18));

  // Pictures of other formats are converted too (a 3 x 2 grey PNG).
  static const char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00"
      "\x02\x08\x00\x00\x00\x00\xb8\x1f\x39\xc6\x00\x00\x00\x0e\x49\x44\x41\x54\x78\x9c\x63\x60\x68"
      "\xf8\xcf\x00\xc4\x00\x0a\x02\x02\xff\x62\x3d\x29\x7e\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42"
      "\x60\x82";
  std::u16string png = StorePath(u"logo.png");
  // The PNG contains zero bytes, so the length is given explicitly; the minus one leaves out the
  // zero that ends the literal.
  wmtest::WriteBytes(png, std::string(kPng, sizeof kPng - 1));
  TyWM fromPng;
  WM_SetEmptyItem(&fromPng, WM_KIND_IMAGE);
  StringCchCopyW(fromPng.szString, WM_STRING_CHARS, png.c_str());
  // The maker path is null here: converting a picture does not need the maker program.
  ASSERT_EQ(1, WM_CreateMtiWM(u"P", &fromPng, 600, WM_KIND_IMAGE, nullptr, DF_PS, nullptr));
  EXPECT_EQ(3u, fromPng.ulWMWidth);
  EXPECT_EQ(2u, fromPng.ulWMLength);

  // Something that is no picture fails and leaves nothing behind.
  TyWM bad;
  WM_SetEmptyItem(&bad, WM_KIND_IMAGE);
  std::u16string text = StorePath(u"notes.txt");
  wmtest::WriteBytes(text, "not a picture");
  StringCchCopyW(bad.szString, WM_STRING_CHARS, text.c_str());
  EXPECT_EQ(0, WM_CreateMtiWM(u"P", &bad, 600, WM_KIND_IMAGE, nullptr, DF_XL, kMaker.c_str()));
  EXPECT_EQ(0, bad.tcFileName[0]);
}

// The scales are percentages: 50 % of 40 gives a width of 20, and 200 % of 20 gives a height of
// 40. MakeWM returns the resulting size in the same structure.
TEST(WatermarkMaker, ImagePictureThroughTheExchange) {
  WM_MAKEWM mk = {};
  mk.nType = WM_KIND_IMAGE;
  mk.nResolution = 600;
  std::u16string picture = MakeBmp(u"pic.bmp", 40, 20);
  StringCchCopyW(mk.szImageFile, WM_PATH_CHARS, picture.c_str());
  mk.nScaleX = 50;
  mk.nScaleY = 200;
  WCHAR out[MAX_PATH] = {};
  EXPECT_EQ(1, MakeWM(u"P", &mk, out, DF_PS | DF_FAX, kMaker.c_str()));
  EXPECT_EQ(20, mk.lWidth);
  EXPECT_EQ(40, mk.lHeight);
  std::string bmp = wmtest::ReadBytes(out);
  // Twenty 1-bit pixels need 3 bytes, padded to 4, for each of the 40 rows.
  ASSERT_GE(bmp.size(), 62u + 4 * 40);
  // Left half black (0 bits), right half white, in the 1-bit rows.
  EXPECT_EQ(0x00, static_cast<unsigned char>(bmp[62]));
  // Ten of the 20 pixels are black. Byte 62 holds pixels 0 to 7; in byte 63 pixels 10 to 15 are
  // white, which is 0x3F. The mask leaves out pixels 8 and 9, next to the edge.
  EXPECT_EQ(0x3F, static_cast<unsigned char>(bmp[63]) & 0x3F);
}

TEST(WatermarkMaker, DefaultTextItems) {
  TyWM list[WM_TEXT_SLOTS] = {};
  WM_SetEmptyItem(&list[0], WM_KIND_TEXT);
  list[2] = TextItem(u"Copy", u"Copy");
  const LPCWSTR texts[] = {u"Draft", u"Confidential", u"DRAFT", u"COPY", u"Urgent", u"Sixth"};
  // DRAFT repeats Draft and COPY repeats the Copy already in slot 2, both without regard to case,
  // so three texts are added. They fill the free slots 1, 3 and 4 around the existing item, and
  // slot 0 is not used.
  EXPECT_EQ(3, CreateDefaultWMItem(list, texts, 6, u"P", 0, nullptr));
  EXPECT_EQ(std::u16string(u"Draft"), list[1].szName);
  EXPECT_EQ(std::u16string(u"Confidential"), list[3].szName);
  EXPECT_EQ(std::u16string(u"Urgent"), list[4].szString);
  EXPECT_EQ(0u, list[5].dwInUse);  // only the first five texts count
  EXPECT_EQ(90, list[1].wFontSize);
  EXPECT_EQ(60, list[1].wDensity);
  EXPECT_EQ(45, list[1].wAngleDegree);
  EXPECT_EQ(std::u16string(u"Arial"), list[1].szFaceName);
  EXPECT_EQ(WM_CHECK_PASSED, MISC_ParseWMStr64(&list[1], WM_KIND_TEXT));

  // Slots run out: only what fits is added.
  for (DWORD i = 1; i < WM_TEXT_SLOTS - 1; ++i) list[i] = TextItem(u"x", plat::FromUtf8(std::to_string(i)).c_str());
  // Slots 1 to 18 are taken, so Draft gets slot 19 and the remaining texts find no room.
  EXPECT_EQ(1, CreateDefaultWMItem(list, texts, 6, u"P", 0, nullptr));
  EXPECT_EQ(std::u16string(u"Draft"), list[19].szName);

  // The page-description variants get the bitmap in light grey.
  TyWM oem[WM_TEXT_SLOTS] = {};
  EXPECT_EQ(1, CreateDefaultWMItem(oem, texts, 1, u"P", DF_XL, kMaker.c_str()));
  std::filesystem::path ini = std::filesystem::path(plat::ToUtf8(oem[1].tcFileName)).replace_extension(".INI");
  // 10066329 is 153 x 65793, grey 153 in all three bytes and so lighter than the 102 of darkness
  // 60.
  EXPECT_EQ(u"10066329", wmtest::Value(plat::FromUtf8(ini.string()), u"MAKEWM", u"text.Color"));
  EXPECT_GT(oem[1].ulWMWidth, 0u);
}

}  // namespace
