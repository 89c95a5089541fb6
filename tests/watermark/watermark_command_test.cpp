// `quorlen watermark`: items added from a terminal are found by the
// rendering driver's lookup; refusals and usage errors.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <support/bitmap.h>
#include <win/winspool.h>

#include "command_runner.h"
#include "printer_fixture.h"
#include "test_root.h"
#include "wm_fixture.h"

namespace {

using testcmd::Quorlen;
using wmtest::StorePath;
using Result = testcmd::Result;

// Gives each test a printer "Office" whose "wmIniFile" value names its watermark store. The
// commands reach the store through the printer's name, the tests through store_, so both sides
// look at the same file. The store itself is not created here.
class WatermarkCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = testprinter::Add(u"Office");
    ASSERT_NE(nullptr, printer_);
    store_ = StorePath(u"office_wm.ini");
    // The size is in bytes and includes the closing zero: characters are two bytes wide, hence
    // (size + 1) * 2.
    ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"wmIniFile", REG_SZ,
                                             reinterpret_cast<const BYTE*>(store_.c_str()),
                                             static_cast<DWORD>((store_.size() + 1) * 2)));
  }
  void TearDown() override {
    // TearDown also runs when SetUp has failed, and printer_ may then still be null.
    if (printer_) ClosePrinter(printer_);
  }

  HANDLE printer_ = nullptr;
  std::u16string store_;
};

TEST_F(WatermarkCommand, AddedItemsAreFoundAsTheDriverLooksThemUp) {
  Result add = Quorlen({"watermark", "add", "--printer", "Office", "--text", "Vertraulich \u00BB intern",
                     "--name", "Intern", "--font", "DejaVu Serif", "--size", "96", "--angle", "30",
                     "--density", "40", "--style", "bold-italic", "--placement", "tile"});
  ASSERT_EQ(0, add.rc) << add.out;
  // Slots are counted from 1.
  EXPECT_NE(std::string::npos, add.out.find("slot = 1\n"));

  // The very call the rendering driver makes when a device context is enabled.
  TyWM got;
  ASSERT_EQ(1, WM_ReadWMFromName(u"Intern", u"Vertraulich \u00BB intern", WM_KIND_TEXT, &got, u"Office",
                                 600, 0, nullptr, store_.c_str()));
  EXPECT_EQ(std::u16string(u"DejaVu Serif"), got.szFaceName);
  EXPECT_EQ(96, got.wFontSize);
  EXPECT_EQ(30, got.wAngleDegree);
  EXPECT_EQ(40, got.wDensity);
  // The words of the command line are stored as numbers: bold-italic is 3 and tile is 1.
  EXPECT_EQ(3, got.wStyle);
  EXPECT_EQ(1, got.wPlacement);

  std::u16string picture = wmtest::MakePicture(u"logo.bmp");
  Result image = Quorlen({"watermark", "add", "--printer", "Office", "--image", plat::ToUtf8(picture),
                       "--density", "3", "--resize", "shrink", "--position", "4"});
  ASSERT_EQ(0, image.rc) << image.out;
  // The store keeps the picture's canonical path, and the lookup compares that string, so the path
  // as typed could miss if it went through a link. The name was not given and defaults to the file
  // name.
  std::u16string canonical = plat::FromUtf8(std::filesystem::canonical(plat::ToUtf8(picture)).string());
  ASSERT_EQ(1, WM_ReadWMFromName(u"logo.bmp", canonical.c_str(), WM_KIND_IMAGE, &got, u"Office", 600, 0,
                                 nullptr, store_.c_str()));
  // An image takes a density of 3 where the text item above took 40, so the two kinds do not share
  // one scale. "shrink" is stored as 2.
  EXPECT_EQ(3, got.wDensity);
  EXPECT_EQ(2, got.wResize);
  EXPECT_EQ(4, got.wPosition);

  Result list = Quorlen({"watermark", "list", "--printer", "Office"});
  ASSERT_EQ(0, list.rc);
  EXPECT_NE(std::string::npos, list.out.find("text.items = 1\n"));
  EXPECT_NE(std::string::npos, list.out.find("text.1.szName = Intern\n"));
  EXPECT_NE(std::string::npos, list.out.find("image.items = 1\n"));
  EXPECT_NE(std::string::npos, list.out.find("image.1.szString = " + plat::ToUtf8(canonical) + "\n"));

  Result show = Quorlen({"watermark", "show", "--printer", "Office", "Intern"});
  ASSERT_EQ(0, show.rc);
  for (const char* line : {"kind = text\n", "szString = Vertraulich \u00BB intern\n", "wFontSize = 96\n",
                           "wStyle = 3\n", "wAngleDegree = 30\n", "szFaceName = DejaVu Serif\n"}) {
    EXPECT_NE(std::string::npos, show.out.find(line)) << line;
  }

  Result remove = Quorlen({"watermark", "remove", "--printer", "Office", "Intern"});
  ASSERT_EQ(0, remove.rc);
  // The same lookup that found the item above must now find nothing, which shows that it has gone
  // from the store and not merely from the command's listing.
  EXPECT_EQ(0, WM_ReadWMFromName(u"Intern", u"Vertraulich \u00BB intern", WM_KIND_TEXT, &got, u"Office", 600, 0,
                                 nullptr, store_.c_str()));
  EXPECT_EQ(1, Quorlen({"watermark", "show", "--printer", "Office", "Intern"}).rc);
}

// A store that cannot be read (here a folder in its place, which holds for
// root too) is an error, not an empty list to be overwritten.
TEST_F(WatermarkCommand, UnreadableStoreIsAnError) {
  // create_directories returns true only when it made something, so this also asserts that nothing
  // stood in the store's place before.
  ASSERT_EQ(0, std::filesystem::create_directories(plat::ToUtf8(store_)) ? 0 : 1);
  EXPECT_EQ(1, Quorlen({"watermark", "list", "--printer", "Office"}).rc);
  EXPECT_EQ(1, Quorlen({"watermark", "add", "--printer", "Office", "--text", "Draft"}).rc);
  EXPECT_TRUE(std::filesystem::is_directory(plat::ToUtf8(store_)));
}

// "wmIniFile" names a file of the shared documents folder, never another
// one: a relative name does not land in the current folder, a path elsewhere
// is not rewritten.
TEST_F(WatermarkCommand, StoreStaysInTheSharedDocumentsFolder) {
  // Replaces the value written by SetUp. For "relative_wm.ini", 15 characters, the size passed is
  // (15 + 1) * 2 = 32 bytes.
  auto set = [this](const std::u16string& v) {
    ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"wmIniFile", REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                                             static_cast<DWORD>((v.size() + 1) * 2)));
  };
  const std::string docs = plat::ToUtf8(StorePath(u""));
  const std::string here = std::filesystem::current_path().string();
  const std::string fresh = testroot::Fresh();
  // A fresh, empty current folder makes a stray file easy to detect. The old folder is restored
  // before the first assertion that could end the test, so that later tests do not run in this
  // one.
  std::filesystem::current_path(fresh);
  set(u"relative_wm.ini");
  Result add = Quorlen({"watermark", "add", "--printer", "Office", "--text", "Draft"});
  std::filesystem::current_path(here);
  ASSERT_EQ(0, add.rc);
  EXPECT_FALSE(std::filesystem::exists(fresh + "/relative_wm.ini"));
  // docs comes from StorePath with an empty name and already ends in a separator, so the file name
  // is simply appended.
  EXPECT_TRUE(std::filesystem::exists(docs + "relative_wm.ini"));
  Result list = Quorlen({"watermark", "list", "--printer", "Office"});
  EXPECT_NE(std::string::npos, list.out.find("store = " + docs + "relative_wm.ini\n")) << list.out;

  const std::string victim = fresh + "/victim.ini";
  std::ofstream(victim) << "[keep]\r\nx=1\r\n";
  set(plat::FromUtf8(victim));
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Office", "--text", "Draft"}).rc);
  std::ifstream in(victim);
  // The file named by the full path keeps its first line. Only the last part of that path is used,
  // so the item lands in victim.ini of the shared folder.
  EXPECT_EQ("[keep]", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()).substr(0, 6));
  EXPECT_TRUE(std::filesystem::exists(docs + "victim.ini"));
  set(u"/tmp/..");
  // The last part of this path is "..", which names no file, so the command refuses it.
  EXPECT_EQ(1, Quorlen({"watermark", "list", "--printer", "Office"}).rc);
}

// Pictures the driver could not use are refused with the reason.
TEST_F(WatermarkCommand, UnusablePicturesAreRefusedWithTheReason) {
  const std::string dir = testroot::Fresh();
  // Writes the bytes and returns the path. The temporary stream is closed at the end of its
  // statement, so the file is complete before the command opens it.
  auto file = [&dir](const char* name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };
  // PNG signature and IHDR of the given size (the decoders stop at the header).
  auto png = [](uint32_t w, uint32_t h) {
    // The length 16 must be given because the text contains zero bytes, where a plain string
    // constructor would stop. It is 8 bytes of signature, 4 of chunk length (13) and 4 of chunk
    // name.
    std::string b("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers high byte first: 60000 is 0xEA60 and is written as 00 00 EA 60.
    for (uint32_t v : {w, h})
      for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (24 - 8 * i));
    // Five bytes complete the 13 of the header (8 bits per sample, the rest 0), and four zeros
    // stand in the place of the checksum.
    return b + std::string("\x08\x00\x00\x00\x00\x00\x00\x00\x00", 9);
  };
  // One file for each reason. 60000 is under the limit of 65535 a side, but 60000 * 60000 is 3.6
  // billion pixels, so it is the total that refuses huge.png. cut.png has a sound size of 10 by 10
  // and no image data after the header.
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {file("notes.png", "just some text\n"), "is not a picture"},
      {file("huge.png", png(60000, 60000)), "is too large (at most 65535 pixels a side and 200000000 pixels"},
      {file("empty.png", png(0, 0)), "is empty"},
      {file("cut.png", png(10, 10)), "is damaged"},
  };
  for (const auto& c : cases) {
    testcmd::Result r = testcmd::Quorlen({"watermark", "add", "--printer", "Office", "--image", c.path});
    EXPECT_EQ(1, r.rc) << c.path;
    EXPECT_NE(std::string::npos, r.err.find(c.reason)) << c.path << ": " << r.err;
  }
  // A refusal must leave no trace: after the four failed calls the store still lists no image.
  Result list = Quorlen({"watermark", "list", "--printer", "Office"});
  EXPECT_NE(std::string::npos, list.out.find("image.items = 0\n")) << list.out;
}

TEST_F(WatermarkCommand, SameNameInBothKindsNeedsTheKind) {
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Office", "--text", "LOGO", "--name", "Logo"}).rc);
  std::u16string picture = wmtest::MakePicture(u"logo.bmp");
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Office", "--image", plat::ToUtf8(picture), "--name",
                        "Logo"}).rc);
  // The name alone now fits a text and an image item, so the command fails without choosing one.
  EXPECT_EQ(1, Quorlen({"watermark", "show", "--printer", "Office", "Logo"}).rc);
  Result show = Quorlen({"watermark", "show", "--printer", "Office", "Logo", "--kind", "image"});
  ASSERT_EQ(0, show.rc);
  EXPECT_NE(std::string::npos, show.out.find("kind = image\n"));
  // The string also tells the two apart: the text item's is "LOGO", the image's is its path. With
  // the text item gone, the bare name is enough again in the next call.
  ASSERT_EQ(0, Quorlen({"watermark", "remove", "--printer", "Office", "Logo", "--string", "LOGO"}).rc);
  EXPECT_EQ(0, Quorlen({"watermark", "show", "--printer", "Office", "Logo"}).rc);
}

TEST_F(WatermarkCommand, RefusalsAndUsageErrors) {
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Office", "--text", "Draft"}).rc);
  // Exit code 1 is a request that is understood but refused, such as a name already in use, a text
  // of 65 characters or an unknown printer. Exit code 2 is a wrong call: an option missing,
  // unknown, or with a value outside its range.
  struct Case {
    std::vector<std::string> args;
    int rc;
  } cases[] = {
      {{"watermark", "add", "--printer", "Office", "--text", "DRAFT", "--name", "draft"}, 1},  // same without case
      {{"watermark", "add", "--printer", "Office", "--text", "A|B"}, 1},
      {{"watermark", "add", "--printer", "Office", "--text", "   "}, 1},
      {{"watermark", "add", "--printer", "Office", "--text", std::string(65, 'x')}, 1},
      {{"watermark", "add", "--printer", "Office", "--text", "x", "--name", std::string(64, 'n')}, 1},
      {{"watermark", "add", "--printer", "Office", "--text", "x", "--size", "289"},2},
      {{"watermark", "add", "--printer", "Office", "--text", "x", "--density", "10"},2},
      {{"watermark", "add", "--printer", "Office", "--text", "x", "--style", "fancy"},2},
      {{"watermark", "add", "--printer", "Office", "--text", "x", "--position", "3"},2},
      {{"watermark", "add", "--printer", "Office", "--image", "/nonexistent.bmp"}, 1},
      {{"watermark", "add", "--printer", "Nobody", "--text", "x"}, 1},
      {{"watermark", "remove", "--printer", "Office", "Nothing"}, 1},
      {{"watermark", "list", "--printer", "Nobody"}, 1},
      {{"watermark", "add", "--printer", "Office", "--text", "x", "--image", "y"}, 2},
      {{"watermark", "add", "--printer", "Office"}, 2},
      {{"watermark", "list"}, 2},
      {{"watermark", "show", "--printer", "Office"}, 2},
      {{"watermark", "show", "--printer", "Office", "Draft", "--kind", "other"}, 2},
      {{"watermark", "rename", "--printer", "Office", "Draft"}, 2},
      {{"watermark", "list", "--printer", "Office", "--bogus"}, 2},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(c.rc, Quorlen(c.args).rc) << line;
  }
  // None of the calls above may have stored anything, so the one item added at the start is still
  // the whole list.
  EXPECT_EQ((std::vector<std::u16string>{u"Draft"}), wmtest::Names(store_, WM_KIND_TEXT));

  // A printer without a store is refused, not given one by accident.
  ASSERT_EQ(ERROR_SUCCESS, DeletePrinterDataW(printer_, u"wmIniFile"));
  EXPECT_EQ(1, Quorlen({"watermark", "list", "--printer", "Office"}).rc);
}

// The job watermark image of an item, drawn as the driver has it drawn:
// page geometry of the printer's paper, a PNG to look at.
TEST(WatermarkRender, TextAndPictureItemsAsPng) {
  // No fixture here: the printer is made by the command itself. It comes with a store, as the next
  // call adds an item without "wmIniFile" being set by the test.
  ASSERT_EQ(0, Quorlen({"printer", "add", "Desk"}).rc);
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Desk", "--text", "COPY", "--font", "DejaVu Sans",
                        "--size", "48", "--angle", "0", "--placement", "center"}).rc);
  std::string png = testroot::Root() + "/copy.png";
  Result r = Quorlen({"watermark", "render", "COPY", "--printer", "Desk", "--paper", "A4", "--output", png});
  ASSERT_EQ(0, r.rc) << r.out;
  // A full A4 sheet at 600 dots per inch is about 4961 by 7016, so the image covers a smaller
  // area, the one the printer's page geometry gives.
  EXPECT_NE(std::string::npos, r.out.find("kind = text\nwidth = 4768\nheight = 6816\nresolution = 600\n")) << r.out;
  // At least one dot must be drawn; an empty image of the right size would pass the check above.
  EXPECT_EQ(std::string::npos, r.out.find("ink = 0\n"));
  std::string bytes = wmtest::ReadBytes(plat::FromUtf8(png));
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));

  r = Quorlen({"watermark", "render", "COPY", "--printer", "Desk", "--paper", "A4", "--landscape", "--res", "1200"});
  ASSERT_EQ(0, r.rc) << r.out;
  // Landscape swaps the sides. 13632 is twice the 6816 of 600 dpi, but 9504 is 32 less than twice
  // 4768, so the size for 1200 cannot be had by doubling.
  EXPECT_NE(std::string::npos, r.out.find("width = 13632\nheight = 9504\nresolution = 1200\n")) << r.out;

  std::u16string picture = StorePath(u"mark.bmp");
  ASSERT_EQ(1, iBitmap_CreateBMP(nullptr, picture.c_str(), 8, 600, 40, 40));  // all black
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Desk", "--image", plat::ToUtf8(picture), "--name", "Mark",
                        "--resize", "actual"}).rc);
  r = Quorlen({"watermark", "render", "Mark", "--printer", "Desk"});
  ASSERT_EQ(0, r.rc) << r.out;
  // Kept at its own size: the picture, all ink.
  EXPECT_NE(std::string::npos, r.out.find("kind = image\nwidth = 40\nheight = 40\n")) << r.out;
  // 40 * 40 = 1600, so each dot of the black picture counts as ink and none is lost to scaling.
  EXPECT_NE(std::string::npos, r.out.find("ink = 1600\n")) << r.out;

  // An item that does not exist is a failure (1), while a resolution or paper the command does not
  // know is a usage error (2).
  EXPECT_EQ(1, Quorlen({"watermark", "render", "Nothing", "--printer", "Desk"}).rc);
  EXPECT_EQ(2, Quorlen({"watermark", "render", "COPY", "--printer", "Desk", "--res", "300"}).rc);
  EXPECT_EQ(2, Quorlen({"watermark", "render", "COPY", "--printer", "Desk", "--paper", "Z9"}).rc);
}

}  // namespace
