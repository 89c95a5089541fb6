// The watermark store: records through the store file, the limits of the
// kinds, duplicates, lookups, damaged files, and two processes editing one
// store at once.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <plat/fault_hooks.h>

#include "test_root.h"
#include "wm_fixture.h"

namespace {

using wmtest::ImageItem;
using wmtest::Names;
using wmtest::StorePath;
using wmtest::TextItem;

// Every field set to a value of its own, so a byte moved or lost shows.
TyWM FullTextItem() {
  // The name mixes a dash and a Greek letter with Latin text, so it survives only if the store
  // keeps full UTF-16.
  TyWM r = TextItem(u"Entwurf \u2013 \u03A9mega", u"Nur f\u00FCr den internen Gebrauch");
  r.wDensity = 80;
  StringCchCopyW(r.szFaceName, WM_FACE_CHARS, u"DejaVu Sans");
  r.wFontSize = 144;
  r.wStyle = 3;
  r.wAngleDegree = 315;
  r.wPlacement = 1;
  StringCchCopyW(r.tcFileName, WM_PATH_CHARS, u"/tmp/prepared.wm");
  r.ulWMWidth = 4960;
  r.ulWMLength = 7016;
  // One shift is negative, so a lost sign would show as well.
  r.wXShift = -25;
  r.wYShift = 40;
  return r;
}

// Saves one item of each kind in the same file and reads both back. The kinds use separate
// sections, keys and counts, so neither add may disturb the other.
TEST(WatermarkStore, TextAndImageRecordsComeBackByteForByte) {
  std::u16string store = StorePath();
  TyWM text = FullTextItem();
  // The picture is a real file because WM_AddWM refuses an image item whose picture is not there.
  TyWM image = ImageItem(u"Logo", wmtest::MakePicture());
  image.wDensity = 4;
  image.wResize = 2;
  image.wPosition = 8;
  image.wThumbnailDensity = 3;
  image.wThumbnailResize = 1;
  StringCchCopyW(image.szFileName, WM_PATH_CHARS, u"/tmp/preview.bmp");
  image.ulWMWidth = 300;
  image.ulWMLength = 200;
  ASSERT_EQ(1, WM_AddWM(store.c_str(), WM_KIND_TEXT, &text));
  ASSERT_EQ(1, WM_AddWM(store.c_str(), WM_KIND_IMAGE, &image));

  // One Base64 line of 4 x ceil(1784 / 3) characters per record.
  std::u16string value = wmtest::Value(store, u"Item1", u"Watermark");
  EXPECT_EQ(2380u, value.size());
  // The record's 1784 bytes are 594 groups of three and two bytes over, which Base64 ends with a
  // single '='.
  EXPECT_EQ(u'=', value.back());
  EXPECT_EQ(2380u, wmtest::Value(store, u"OverlayItem1", u"FullPathName").size());
  // The stored number is one more than the last section in use: one item is written as 2, and a
  // reader takes sections 1 up to the number minus one.
  EXPECT_EQ(u"2", wmtest::Value(store, u"Watermarks", u"NumberOfItems"));
  EXPECT_EQ(u"2", wmtest::Value(store, u"OverlayFiles", u"NumberOfItems"));
  // The store is a UTF-16 file, so names outside the ANSI code page survive.
  EXPECT_EQ(1, MISC_CheckUniFile(store.c_str()));

  TyWM got;
  ASSERT_EQ(1, WM_ReadWMFromName(text.szName, text.szString, WM_KIND_TEXT, &got, u"P", 600, 0,
                                 nullptr, store.c_str()));
  // The comparison covers the whole structure, including what lies behind the end of each string,
  // so the record has to be stored as raw bytes and not field by field.
  EXPECT_EQ(0, std::memcmp(&text, &got, sizeof got));
  ASSERT_EQ(1, WM_ReadWMFromName(u"Logo", image.szString, WM_KIND_IMAGE, &got, u"P", 600, 0,
                                 nullptr, store.c_str()));
  EXPECT_EQ(0, std::memcmp(&image, &got, sizeof got));
}

TEST(WatermarkStore, ParameterRecordForTheStatusMonitor) {
  std::u16string file = StorePath(u"param.ini");
  MISC_CreateUniFile(file.c_str());
  TyWM text = FullTextItem();
  BYTE cell[16 * 16] = {};
  ASSERT_EQ(1, WM_CreateTextBMP_SaveIni_New(file.c_str(), u"/tmp/wm.bmp", &text, 4960, 7016, 2, 4, 5,
                                            0.29, cell, 16, 16, 3, 0x200));
  EXPECT_EQ(text.szString, wmtest::Value(file, u"Job Information", u"Text"));
  std::u16string param = wmtest::Value(file, u"Job Information", u"Param");
  // 3128 characters are 782 groups of four. With two '=' at the end that is 781 x 3 + 1 = 2344
  // bytes: the 1784 of the item and the page and halftone values that go with it.
  EXPECT_EQ(3128u, param.size());
  EXPECT_EQ(u"==", param.substr(param.size() - 2));

  TvxWM vx;
  ASSERT_EQ(1, MISC_GetPrivateProfileStruct(u"Job Information", u"Param", &vx, sizeof vx, file.c_str()));
  EXPECT_EQ(0, std::memcmp(&text, &vx.wm, sizeof text));
  EXPECT_EQ(4960, vx.nWidth);
  EXPECT_EQ(7016, vx.nHeight);
  EXPECT_EQ(2, vx.nDstScale);
  EXPECT_EQ(4, vx.nPageDensity);
  // The 5 passed after the page density does not reach this field.
  EXPECT_EQ(7, vx.nMaxPageDensity);  // always the top of the scale
  // As a double, 0.29 x 100 is slightly below 29, so a plain cast to a whole number would give 28.
  EXPECT_EQ(29, vx.nTextScale);      // 0.29 x 100 is not cut to 28
  EXPECT_EQ(16, vx.nTableW);
  EXPECT_EQ(16, vx.nTableH);
  EXPECT_EQ(std::u16string(u"/tmp/wm.bmp"), vx.wmFileName);
  EXPECT_EQ(3u, vx.HalftoneType);
  EXPECT_EQ(0x200u, vx.DriverType);

  // 1 / sqrt(2) for 2-up pages: the lower whole number.
  ASSERT_EQ(1, WM_CreateTextBMP_SaveIni_New(file.c_str(), u"/tmp/wm.bmp", &text, 10, 10, 1, 4, 7,
                                            0.70710678, cell, 16, 16, 0, 0));
  ASSERT_EQ(1, MISC_GetPrivateProfileStruct(u"Job Information", u"Param", &vx, sizeof vx, file.c_str()));
  // 70.71 becomes 70 and not 71, so the correction that keeps 29 whole must not turn into rounding
  // to the nearest number.
  EXPECT_EQ(70, vx.nTextScale);
}

// WM_AddWM returns the number of the section it filled, so in an empty store the results count up
// from 1. The lists have one slot more than there are items, because slot 0 is not stored.
TEST(WatermarkStore, NineteenTextAndNineImageItemsAtMost) {
  std::u16string store = StorePath();
  for (int i = 1; i <= 19; ++i) {
    std::u16string name = u"T" + plat::FromUtf8(std::to_string(i));
    TyWM r = TextItem(name.c_str(), u"text");
    ASSERT_EQ(i, WM_AddWM(store.c_str(), WM_KIND_TEXT, &r));
  }
  TyWM extra = TextItem(u"T20", u"text");
  EXPECT_EQ(WM_ADD_FULL, WM_AddWM(store.c_str(), WM_KIND_TEXT, &extra));
  // 19 items and one; the refused add has not changed the number.
  EXPECT_EQ(u"20", wmtest::Value(store, u"Watermarks", u"NumberOfItems"));

  std::u16string picture = wmtest::MakePicture();
  for (int i = 1; i <= 9; ++i) {
    std::u16string name = u"I" + plat::FromUtf8(std::to_string(i));
    TyWM r = ImageItem(name.c_str(), picture);
    ASSERT_EQ(i, WM_AddWM(store.c_str(), WM_KIND_IMAGE, &r));
  }
  TyWM extraImage = ImageItem(u"I10", picture);
  // The image limit is counted apart from the text limit, which is already reached at this point.
  EXPECT_EQ(WM_ADD_FULL, WM_AddWM(store.c_str(), WM_KIND_IMAGE, &extraImage));
  EXPECT_EQ(19u, Names(store, WM_KIND_TEXT).size());
  EXPECT_EQ(9u, Names(store, WM_KIND_IMAGE).size());

  // A caller's shorter list is a limit too.
  TyWM list[5];
  DWORD count = 0;
  // The result and the count include slot 0, so a list of 5 takes four stored items.
  EXPECT_EQ(5, WM_ReadWaterMark_New(WM_KIND_TEXT, list, 5, &count, u"P", 600, 0, nullptr, store.c_str()));
  EXPECT_EQ(5u, count);
}

TEST(WatermarkStore, DuplicatesAreDroppedAndRefused) {
  std::u16string store = StorePath();
  TyWM list[WM_TEXT_SLOTS] = {};
  list[1] = TextItem(u"Draft", u"Draft copy");
  list[2] = TextItem(u"DRAFT", u"draft COPY");      // same without case: dropped on reading
  list[3] = TextItem(u"Draft", u"Another text");    // same name, other text: kept
  // Name and text together make a duplicate, so an equal name alone is allowed.
  ASSERT_EQ(1, WM_SaveWM(store.c_str(), WM_KIND_TEXT, list));
  // Saving writes the list as it is. The duplicate is in the file and is dropped only when the
  // store is read.
  EXPECT_EQ((std::vector<std::u16string>{u"Draft", u"Draft"}), Names(store, WM_KIND_TEXT));

  TyWM same = TextItem(u"draft", u"ANOTHER TEXT");
  // Adding compares without case too: this matches slot 3 in both name and text.
  EXPECT_EQ(WM_ADD_SAME, WM_AddWM(store.c_str(), WM_KIND_TEXT, &same));
  // The dropped duplicate's section is the first free one.
  TyWM other = TextItem(u"Draft", u"Third text");
  EXPECT_EQ(2, WM_AddWM(store.c_str(), WM_KIND_TEXT, &other));
  EXPECT_EQ(3u, Names(store, WM_KIND_TEXT).size());

  // Without case in every script: Cyrillic, Greek, Latin Extended.
  std::u16string scripts = StorePath(u"scripts.ini");
  // Folding only A to Z would take each of these pairs for two different items. std::pair deduces
  // plain pointers from the literals, so all three pairs have one type, as the braced list needs.
  for (auto [lower, upper] : {std::pair{u"\u0432\u043E\u0434\u0430", u"\u0412\u041E\u0414\u0410"},
                              std::pair{u"\u03C3\u03C7\u03AD\u03B4\u03B9\u03BF", u"\u03A3\u03A7\u0388\u0394\u0399\u039F"},
                              std::pair{u"\u0142\u00F3d\u017A", u"\u0141\u00D3D\u0179"}}) {
    TyWM a = TextItem(lower, lower), b = TextItem(upper, upper);
    // The section number grows with each round, so only a positive result is asked for.
    ASSERT_GT(WM_AddWM(scripts.c_str(), WM_KIND_TEXT, &a), 0) << plat::ToUtf8(lower);
    EXPECT_EQ(WM_ADD_SAME, WM_AddWM(scripts.c_str(), WM_KIND_TEXT, &b)) << plat::ToUtf8(upper);
  }
}

// Lookups compare name and text with case, unlike the duplicate check, which ignores it. A failed
// lookup still fills the result with the empty item of the kind asked for.
TEST(WatermarkStore, LookupsNeedTheExactNameAndText) {
  std::u16string store = StorePath();
  TyWM a = TextItem(u"Draft", u"DRAFT");
  TyWM b = TextItem(u"Secret", u"Top secret");
  ASSERT_EQ(1, WM_AddWM(store.c_str(), WM_KIND_TEXT, &a));
  ASSERT_EQ(2, WM_AddWM(store.c_str(), WM_KIND_TEXT, &b));

  struct Case {
    const char16_t* name;
    const char16_t* text;
    int kind;
    int found;
  } cases[] = {
      {u"Secret", u"Top secret", WM_KIND_TEXT, 1},
      {u"secret", u"Top secret", WM_KIND_TEXT, 0},  // the name in another case
      {u"Secret", u"top secret", WM_KIND_TEXT, 0},
      {u"Secret", u"DRAFT", WM_KIND_TEXT, 0},       // name and text of two items
      {u"Secret", u"Top secret", WM_KIND_IMAGE, 0}, // another kind
      {u"", u"", WM_KIND_TEXT, 0},                  // no watermark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.name) + " / " + plat::ToUtf8(c.text));
    TyWM got;
    // The fill pattern shows any byte that the call leaves unwritten, also when it finds nothing.
    std::memset(&got, 0xCC, sizeof got);
    EXPECT_EQ(c.found, WM_ReadWMFromName(c.name, c.text, c.kind, &got, u"P", 600, 0, nullptr, store.c_str()));
    if (c.found) {
      EXPECT_EQ(0, std::memcmp(&b, &got, sizeof got));
    } else {
      TyWM empty;
      WM_SetEmptyItem(&empty, c.kind);
      EXPECT_EQ(0, std::memcmp(&empty, &got, sizeof got));
    }
  }

  TyWM list[WM_TEXT_SLOTS];
  // The caller sets slot 0 itself; the stored items are read into slot 1 and up.
  WM_SetEmptyItem(&list[0], WM_KIND_TEXT);
  DWORD count = 0;
  // The result is the slot of the match, 2 for the second item, and 0 means not found. The count
  // of 3 is the two items and slot 0.
  EXPECT_EQ(2, WM_ReadWM(u"Secret", u"Top secret", list, &count, WM_KIND_TEXT, u"P", 600, 0, nullptr,
                         store.c_str()));
  EXPECT_EQ(3u, count);
  EXPECT_EQ(0, WM_ReadWM(u"Nothing", u"x", list, &count, WM_KIND_TEXT, u"P", 600, 0, nullptr, store.c_str()));
}

// Most bad items carry one value just past its limit: angle 361 of 360, size 289 of 288, style 4
// of 3, placement 2 of 1. The good items before and after them show that reading goes on past a
// failure.
TEST(WatermarkStore, FailingItemsAreSkippedGoneImagesStay) {
  std::u16string store = StorePath();
  TyWM list[WM_TEXT_SLOTS] = {};
  list[1] = TextItem(u"Pale", u"too pale");
  list[1].wDensity = 10;
  list[2] = TextItem(u"Good", u"good");
  list[4] = TextItem(u"Bent", u"bent");
  list[4].wAngleDegree = 361;
  list[5] = TextItem(u"Big", u"big");
  list[5].wFontSize = 289;
  list[6] = TextItem(u"Reserved", u"reserved");
  list[6].wReserved = 1;
  list[7] = TextItem(u"Style", u"style");
  list[7].wStyle = 4;
  list[8] = TextItem(u"Place", u"place");
  list[8].wPlacement = 2;
  list[9] = TextItem(u"Last", u"last");
  // Saving does not check the items, so the bad ones do reach the file and are left out on
  // reading.
  ASSERT_EQ(1, WM_SaveWM(store.c_str(), WM_KIND_TEXT, list));
  // The free slot 3 is written empty; the items around it are still found.
  EXPECT_EQ(u"", wmtest::Value(store, u"Item3", u"Name"));
  TyWM zero = {};
  TyWM slot3;
  // The free slot needs a record of zeros and not just a missing key, because reading stops at the
  // first section without a record.
  ASSERT_EQ(1, MISC_GetPrivateProfileStruct(u"Item3", u"Watermark", &slot3, sizeof slot3, store.c_str()));
  EXPECT_EQ(0, std::memcmp(&zero, &slot3, sizeof zero));
  // An empty text, written as the raw record, is skipped too.
  TyWM blank = TextItem(u"Blank", u"");
  WritePrivateProfileStringW(u"Item10", u"Name", u"Blank", store.c_str());
  MISC_WritePrivateProfileStruct(u"Item10", u"Watermark", &blank, sizeof blank, store.c_str());
  EXPECT_EQ((std::vector<std::u16string>{u"Good", u"Last"}), Names(store, WM_KIND_TEXT));

  // The picture has to exist while the item is added. It is deleted afterwards, and reading still
  // lists the item.
  std::u16string picture = wmtest::MakePicture(u"gone.bmp");
  TyWM image = ImageItem(u"Gone", picture);
  ASSERT_EQ(1, WM_AddWM(store.c_str(), WM_KIND_IMAGE, &image));
  ASSERT_EQ(1, DeleteFileW(picture.c_str()));
  EXPECT_EQ((std::vector<std::u16string>{u"Gone"}), Names(store, WM_KIND_IMAGE));
  // ...but a new item must name a picture that is there.
  TyWM another = ImageItem(u"Missing", picture);
  EXPECT_EQ(WM_ADD_INVALID, WM_AddWM(store.c_str(), WM_KIND_IMAGE, &another));
}

TEST(WatermarkStore, AddChecksAndDeleteRemovesOneItem) {
  std::u16string store = StorePath();
  // A name of spaces only counts as no name.
  TyWM blankName = TextItem(u"   ", u"text");
  TyWM pale = TextItem(u"Pale", u"pale");
  // One below the lowest darkness that passes, which is 20.
  pale.wDensity = 19;
  EXPECT_EQ(WM_ADD_INVALID, WM_AddWM(store.c_str(), WM_KIND_TEXT, &blankName));
  EXPECT_EQ(WM_ADD_INVALID, WM_AddWM(store.c_str(), WM_KIND_TEXT, &pale));
  EXPECT_EQ(WM_ADD_INVALID, WM_AddWM(u"", WM_KIND_TEXT, &pale));

  TyWM a = TextItem(u"A", u"a"), b = TextItem(u"B", u"b"), c = TextItem(u"C", u"c");
  ASSERT_EQ(1, WM_AddWM(store.c_str(), WM_KIND_TEXT, &a));
  ASSERT_EQ(2, WM_AddWM(store.c_str(), WM_KIND_TEXT, &b));
  ASSERT_EQ(3, WM_AddWM(store.c_str(), WM_KIND_TEXT, &c));
  EXPECT_EQ(0, WM_DeleteWM(store.c_str(), WM_KIND_TEXT, u"B", u"B"));  // text must match exactly
  // The kind selects the group of sections searched, so the text item B is not found among the
  // images.
  EXPECT_EQ(0, WM_DeleteWM(store.c_str(), WM_KIND_IMAGE, u"B", u"b"));
  EXPECT_EQ(1, WM_DeleteWM(store.c_str(), WM_KIND_TEXT, u"B", u"b"));
  EXPECT_EQ((std::vector<std::u16string>{u"A", u"C"}), Names(store, WM_KIND_TEXT));
  // B's section is written empty, as a save writes a free slot, and the next
  // item takes it.
  EXPECT_EQ(u"", wmtest::Value(store, u"Item2", u"Name"));
  TyWM d = TextItem(u"D", u"d");
  EXPECT_EQ(2, WM_AddWM(store.c_str(), WM_KIND_TEXT, &d));
  // The list follows the section numbers, not the order of adding: D has taken section 2 and
  // stands between A and C.
  EXPECT_EQ((std::vector<std::u16string>{u"A", u"D", u"C"}), Names(store, WM_KIND_TEXT));
}

// A store that exists but cannot be read (no permission, simulated for
// root) is neither listed as empty nor replaced by a file of the new item.
TEST(WatermarkStore, UnreadableStoreFailsAndKeepsItsItems) {
  std::u16string store = StorePath();
  TyWM a = TextItem(u"A", u"a"), b = TextItem(u"B", u"b");
  ASSERT_EQ(1, WM_AddWM(store.c_str(), WM_KIND_TEXT, &a));
  // The raw bytes are kept, so the comparison at the end also notices a store rewritten with equal
  // items.
  const std::string before = wmtest::ReadBytes(store);
  const std::string native = plat::ToUtf8(store);
  // The hook fails reads of this one file and lets others through. It holds a reference to a local
  // string and has to be removed before the test returns, so the checks up to its removal are
  // EXPECTs: a failing ASSERT would return early and leave the hook in place.
  plat::SetReadFaultHook([&native](const std::string& p) { return p == native ? EACCES : 0; });
  TyWM list[WM_TEXT_SLOTS];
  WM_SetEmptyItem(&list[0], WM_KIND_TEXT);
  DWORD count = 7;
  EXPECT_EQ(0, WM_ReadWaterMark_New(WM_KIND_TEXT, list, WM_TEXT_SLOTS, &count, u"P", 600, 0, nullptr, store.c_str()));
  // The error code has to be read before another call can replace it.
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  // An add reads the store, changes the list and writes it back. If an unreadable store counted as
  // empty, this would leave a file with B alone.
  EXPECT_EQ(WM_ADD_FAILED, WM_AddWM(store.c_str(), WM_KIND_TEXT, &b));
  EXPECT_EQ(WM_ADD_FAILED, WM_DeleteWM(store.c_str(), WM_KIND_TEXT, u"A", u"a"));
  list[1] = b;
  // Saving gets the complete list from its caller and still refuses, since it would overwrite
  // items that nobody has been able to read.
  EXPECT_EQ(0, WM_SaveWM(store.c_str(), WM_KIND_TEXT, list));
  // The rereads below go through the same path and would fail while the hook is set.
  plat::SetReadFaultHook(nullptr);
  EXPECT_EQ(before, wmtest::ReadBytes(store));
  EXPECT_EQ((std::vector<std::u16string>{u"A"}), Names(store, WM_KIND_TEXT));
}

// Whatever the printer data names, the store is a file of the shared
// documents folder: directory parts are dropped, names of no file refused.
TEST(WatermarkStore, StorePathsStayInTheSharedDocumentsFolder) {
  // With an empty name StorePath gives the folder with its closing separator, so a file name can
  // be appended directly.
  const std::u16string docs = StorePath(u"");
  struct Case {
    std::u16string value;
    std::u16string file;  // "" when refused
  } cases[] = {
      {docs + u"wm.ini", docs + u"wm.ini"},
      {u"wm.ini", docs + u"wm.ini"},
      {u"/etc/../root/.profile", docs + u".profile"},
      {u"..\\..\\boot.ini", docs + u"boot.ini"},
      {u"..", u""},
      {u"/tmp/.", u""},
      {u"/tmp/", u""},
      {u"", u""},
  };
  // What follows the last slash or backslash is kept and joined to the folder:
  // "/etc/../root/.profile" leaves ".profile". Where that is ".", ".." or nothing, the call
  // returns 0 and the output is an empty string.
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::ToUtf8(c.value));
    WCHAR out[MAX_PATH];
    EXPECT_EQ(c.file.empty() ? 0 : 1, WM_StoreFilePath(c.value.c_str(), out, MAX_PATH));
    EXPECT_EQ(c.file, std::u16string(out));
  }
  // An add through a path elsewhere writes only the shared documents' file.
  std::string outside = testroot::Fresh() + "/victim.ini";
  // The file outside has known content, so a write to it would show. The item must turn up in a
  // file of the same name in the shared folder.
  wmtest::WriteBytes(plat::FromUtf8(outside), "keep");
  TyWM a = TextItem(u"A", u"a");
  ASSERT_EQ(1, WM_AddWM(plat::FromUtf8(outside).c_str(), WM_KIND_TEXT, &a));
  EXPECT_EQ("keep", wmtest::ReadBytes(plat::FromUtf8(outside)));
  EXPECT_EQ((std::vector<std::u16string>{u"A"}), Names(docs + u"victim.ini", WM_KIND_TEXT));
}

// A store of three good text items A, B, C, then one damage to it.
struct Damage {
  const char* what;
  // A plain function pointer is enough because the lambdas in the table capture nothing. The names
  // field lists what reading gives after the damage.
  void (*apply)(const std::u16string& store);
  std::vector<std::u16string> names;
};

// ASSERT_TRUE returns from this helper only, not from the test that called it; that is also why
// the helper has to return void.
void SetValue(const std::u16string& store, const char16_t* section, const char16_t* key, const std::u16string& v) {
  ASSERT_TRUE(WritePrivateProfileStringW(section, key, v.c_str(), store.c_str()));
}

// Two outcomes are told apart: a record that is there but fails its check is passed over, giving A
// and C, while a section with no record ends the reading, giving A alone.
const Damage kDamages[] = {
    {"Base64 of strangers only reads as zeros: the item fails its check",
     [](const std::u16string& s) { SetValue(s, u"Item2", u"Watermark", std::u16string(2380, u'!')); },
     {u"A", u"C"}},
    {"a value cut to 100 characters leaves zeros behind: skipped",
     [](const std::u16string& s) {
       // 100 Base64 characters hold 75 bytes of the 1784.
       SetValue(s, u"Item2", u"Watermark", wmtest::Value(s, u"Item2", u"Watermark").substr(0, 100));
     },
     {u"A", u"C"}},
    {"a value of only 4 characters",
     [](const std::u16string& s) { SetValue(s, u"Item2", u"Watermark", u"QUJD"); },
     {u"A", u"C"}},
    {"a longer value: its first 2380 characters are the record",
     [](const std::u16string& s) {
       // The original value ends in '=', so the added characters stand behind the padding and must
       // not be decoded.
       SetValue(s, u"Item2", u"Watermark", wmtest::Value(s, u"Item2", u"Watermark") + u"QUJDREVG");
     },
     {u"A", u"B", u"C"}},
    {"a record of another size stored for the item: the rest counts as zeros",
     [](const std::u16string& s) {
       TyWM b = TextItem(u"B", u"b");
       // Writes only the first 600 bytes of the item, which makes a value of 800 characters.
       MISC_WritePrivateProfileStruct(u"Item2", u"Watermark", &b, 600, s.c_str());
     },
     {u"A", u"C"}},
    {"a missing record stops the reading",
     [](const std::u16string& s) { WritePrivateProfileStringW(u"Item2", u"Watermark", nullptr, s.c_str()); },
     {u"A"}},
    {"an empty record stops the reading",
     [](const std::u16string& s) { SetValue(s, u"Item2", u"Watermark", u""); },
     {u"A"}},
    {"an item without a name is passed over",
     [](const std::u16string& s) { SetValue(s, u"Item2", u"Name", u""); },
     {u"A", u"C"}},
    {"a huge count reads no more than 19 sections",
     [](const std::u16string& s) { SetValue(s, u"Watermarks", u"NumberOfItems", u"4294967295"); },
     {u"A", u"B", u"C"}},
    {"a negative count reads as a huge one",
     [](const std::u16string& s) { SetValue(s, u"Watermarks", u"NumberOfItems", u"-3"); },
     {u"A", u"B", u"C"}},
    {"a count of 3 reads two sections",
     [](const std::u16string& s) { SetValue(s, u"Watermarks", u"NumberOfItems", u"3"); },
     {u"A", u"B"}},
    {"a count that is no number",
     [](const std::u16string& s) { SetValue(s, u"Watermarks", u"NumberOfItems", u"many"); },
     {}},
    {"no count", [](const std::u16string& s) { WritePrivateProfileStringW(u"Watermarks", nullptr, nullptr, s.c_str()); }, {}},
    {"a missing file", [](const std::u16string& s) { DeleteFileW(s.c_str()); }, {}},
    {"a file of binary noise",
     [](const std::u16string& s) {
       std::string noise;
       // The bytes come from a formula and not from a random source, so each run tests the same
       // file.
       for (int i = 0; i < 5000; ++i) noise += static_cast<char>((i * 7919) >> 3);
       wmtest::WriteBytes(s, noise);
     },
     {}},
    {"a UTF-16 file cut inside a character of the second record",
     [](const std::u16string& s) {
       std::string bytes = wmtest::ReadBytes(s);
       std::string marker;
       // In UTF-16 with the low byte first, an ASCII character is its own byte followed by a zero.
       // The braces make a string of these two characters; the search has to match them as bytes.
       for (char c : std::string("[Item2]")) marker += std::string{c, '\0'};
       size_t at = bytes.find(marker);
       ASSERT_NE(std::string::npos, at);
       // The marker starts at an even offset, so an odd distance cuts between the two bytes of a
       // character. 1001 bytes are about 500 characters, well inside B's value of 2380, so its
       // record is incomplete and what followed it is gone.
       wmtest::WriteBytes(s, bytes.substr(0, at + 1001));
     },
     {u"A"}},
};

// Each round builds A, B and C anew, applies one damage and then reads the store in two ways, as a
// list and by looking up B. Both have to agree on whether B is still there.
TEST(WatermarkStore, DamagedStoresGiveFewerItemsNeverACrash) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    std::u16string store = StorePath(u"damaged.ini");
    // The adds below expect sections 1, 2 and 3, which holds only if no store is left from the
    // round before.
    DeleteFileW(store.c_str());
    TyWM a = TextItem(u"A", u"a"), b = TextItem(u"B", u"b"), c = TextItem(u"C", u"c");
    ASSERT_EQ(1, WM_AddWM(store.c_str(), WM_KIND_TEXT, &a));
    ASSERT_EQ(2, WM_AddWM(store.c_str(), WM_KIND_TEXT, &b));
    ASSERT_EQ(3, WM_AddWM(store.c_str(), WM_KIND_TEXT, &c));
    d.apply(store);
    EXPECT_EQ(d.names, Names(store, WM_KIND_TEXT));
    // Damage to the text sections must not make image items appear either.
    EXPECT_TRUE(Names(store, WM_KIND_IMAGE).empty());
    TyWM got;
    // B is expected only where it is the second name, as in A, B, C or A, B. The size test comes
    // first so that the index is valid for short lists.
    EXPECT_EQ(d.names.size() > 1 && d.names[1] == u"B" ? 1 : 0,
              WM_ReadWMFromName(u"B", u"b", WM_KIND_TEXT, &got, u"P", 600, 0, nullptr, store.c_str()));
  }
}

TEST(WatermarkStore, TextFieldsWithoutTheirZeroAreCutAtTheField) {
  std::u16string store = StorePath();
  TyWM r = TextItem(u"", u"");
  // The loops fill the arrays to the last character, so no field keeps its closing zero. The
  // records are then written raw, since the point is what reading does with them.
  for (auto& ch : r.szName) ch = u'N';
  for (auto& ch : r.szString) ch = u'S';
  for (auto& ch : r.szFaceName) ch = u'F';
  for (auto& ch : r.tcFileName) ch = u'T';
  // The number 2 stands for one item in section 1.
  WritePrivateProfileStringW(u"Watermarks", u"NumberOfItems", u"2", store.c_str());
  WritePrivateProfileStringW(u"Item1", u"Name", u"N", store.c_str());
  MISC_WritePrivateProfileStruct(u"Item1", u"Watermark", &r, sizeof r, store.c_str());
  // The same in an image record, which is listed whatever its check finds.
  WritePrivateProfileStringW(u"OverlayFiles", u"NumberOfItems", u"2", store.c_str());
  WritePrivateProfileStringW(u"OverlayItem1", u"Name", u"N", store.c_str());
  MISC_WritePrivateProfileStruct(u"OverlayItem1", u"FullPathName", &r, sizeof r, store.c_str());

  for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
    TyWM list[WM_TEXT_SLOTS];
    DWORD count = 0;
    WM_ReadWaterMark_New(kind, list, kind == WM_KIND_TEXT ? WM_TEXT_SLOTS : WM_IMAGE_SLOTS, &count, u"P",
                         600, 0, nullptr, store.c_str());
    // An ASSERT, because list[1] is filled only if the item was read.
    ASSERT_EQ(2u, count);
    // The fields hold 64, 260, 32 and 260 characters, and the last of each becomes the zero.
    // Without that, lstrlenW would run on into the next field.
    EXPECT_EQ(63, lstrlenW(list[1].szName));
    EXPECT_EQ(259, lstrlenW(list[1].szString));
    EXPECT_EQ(31, lstrlenW(list[1].szFaceName));
    EXPECT_EQ(259, lstrlenW(list[1].tcFileName));
  }
}

// Every add and delete rewrites the shared file, so a change is lost if two processes read the
// same state and both write. At most 6 old and 12 new items can be present at once, 18 of the 19
// allowed, so no add can fail for lack of room.
TEST(WatermarkStore, TwoProcessesEditingAtOnceLoseNothing) {
  std::u16string store = StorePath();
  // Six items that the two writers remove, three each, while adding theirs.
  for (int i = 0; i < 6; ++i) {
    std::u16string name = u"Old" + plat::FromUtf8(std::to_string(i));
    TyWM r = TextItem(name.c_str(), u"old");
    ASSERT_EQ(i + 1, WM_AddWM(store.c_str(), WM_KIND_TEXT, &r));
  }
  std::vector<pid_t> children;
  for (int w = 0; w < 2; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A failed gtest check in the child would not reach the parent, so the child counts its
      // failures and hands them over as its exit status. There can be at most 9, which fits.
      int failures = 0;
      for (int i = 0; i < 6; ++i) {
        std::u16string name = plat::FromUtf8(std::string(w ? "B" : "A") + std::to_string(i));
        TyWM r = TextItem(name.c_str(), u"new");
        if (WM_AddWM(store.c_str(), WM_KIND_TEXT, &r) <= 0) ++failures;
        if (i % 2 == 0) {
          // With i at 0, 2 and 4, the first writer removes Old0 to Old2 and the second Old3 to
          // Old5, so neither waits for or repeats the other's work.
          std::u16string old = u"Old" + plat::FromUtf8(std::to_string(w * 3 + i / 2));
          if (WM_DeleteWM(store.c_str(), WM_KIND_TEXT, old.c_str(), u"old") != 1) ++failures;
        }
      }
      // _exit ends the child at once. A return would carry on with the remaining tests in a second
      // process, and exit would run the parent's cleanup and flush its copied buffers.
      _exit(failures);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
  std::vector<std::u16string> names = Names(store, WM_KIND_TEXT);
  // Which writer gets which free section depends on timing, so the names are sorted before they
  // are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::u16string>{u"A0", u"A1", u"A2", u"A3", u"A4", u"A5", u"B0", u"B1", u"B2", u"B3",
                                         u"B4", u"B5"}),
            names);
}

// MISC_ParseWMStr64 both returns a result and sets dwInUse: 1 when the item passes and 0 when it
// fails. Each case starts from the empty item, which passes, and changes just the values under
// test.
TEST(WatermarkStore, RecordChecks) {
  struct Case {
    const char* what;
    void (*change)(TyWM*);
    int text;
  } cases[] = {
      {"the empty item", [](TyWM*) {}, WM_CHECK_PASSED},
      {"darkness 20", [](TyWM* r) { r->wDensity = 20; }, WM_CHECK_PASSED},
      {"darkness 101", [](TyWM* r) { r->wDensity = 101; }, WM_CHECK_TEXT_FAILED},
      {"size 288, angle 360", [](TyWM* r) { r->wFontSize = 288; r->wAngleDegree = 360; }, WM_CHECK_PASSED},
      {"size 0", [](TyWM* r) { r->wFontSize = 0; }, WM_CHECK_TEXT_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TyWM r;
    WM_SetEmptyItem(&r, WM_KIND_TEXT);
    c.change(&r);
    EXPECT_EQ(c.text, MISC_ParseWMStr64(&r, WM_KIND_TEXT));
    EXPECT_EQ(c.text == WM_CHECK_PASSED ? 1u : 0u, r.dwInUse);
  }
  std::u16string picture = wmtest::MakePicture();
  TyWM image = ImageItem(u"Logo", picture);
  // Cleared so that the 1 seen afterwards must come from the check.
  image.dwInUse = 0;
  EXPECT_EQ(WM_CHECK_PASSED, MISC_ParseWMStr64(&image, WM_KIND_IMAGE));
  EXPECT_EQ(1u, image.dwInUse);
  // The plus sign turns each lambda into a function pointer, so the braced list has one type. The
  // density of 5 and the position of 9 are one past the 4 and 8 that are stored and read back in
  // the round trip test.
  for (void (*change)(TyWM*) : {+[](TyWM* r) { r->wDensity = 5; }, +[](TyWM* r) { r->wResize = 3; },
                                +[](TyWM* r) { r->wPosition = 9; }, +[](TyWM* r) { r->wThumbnailDensity = 5; },
                                +[](TyWM* r) { r->wThumbnailResize = 3; }, +[](TyWM* r) { r->szString[0] = 0; }}) {
    TyWM bad = ImageItem(u"Logo", picture);
    change(&bad);
    EXPECT_EQ(WM_CHECK_IMAGE_FAILED, MISC_ParseWMStr64(&bad, WM_KIND_IMAGE));
  }
  // A kind that is neither text nor image gives -1, even for an item that has just passed.
  EXPECT_EQ(-1, MISC_ParseWMStr64(&image, 3));
}

}  // namespace
