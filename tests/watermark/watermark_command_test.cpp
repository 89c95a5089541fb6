// `quorlen watermark`: items added from a terminal are found by the
// rendering driver's lookup; refusals and usage errors.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include <support/bitmap.h>
#include <win/winspool.h>

#include "test_root.h"
#include "wm_fixture.h"

namespace {

using wmtest::StorePath;

struct Result {
  int rc;
  std::string out;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs quorlen against the test's state root (inherited through
// QUORLEN_ROOT); standard error is dropped.
Result Quorlen(const std::vector<std::string>& args) {
  std::string cmd = Quote(QUORLEN_BIN_DIR "/quorlen");
  for (const auto& a : args) cmd += " " + Quote(a);
  cmd += " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  Result r{-1, ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class WatermarkCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    PRINTER_INFO_2W info{};
    info.pPrinterName = const_cast<LPWSTR>(u"Office");
    info.pDriverName = const_cast<LPWSTR>(u"Quorlen GDI");
    info.pPortName = const_cast<LPWSTR>(u"FILE:");
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    printer_ = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    ASSERT_NE(nullptr, printer_);
    store_ = StorePath(u"office_wm.ini");
    ASSERT_EQ(ERROR_SUCCESS, SetPrinterDataW(printer_, u"wmIniFile", REG_SZ,
                                             reinterpret_cast<const BYTE*>(store_.c_str()),
                                             static_cast<DWORD>((store_.size() + 1) * 2)));
  }
  void TearDown() override {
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
  EXPECT_NE(std::string::npos, add.out.find("slot = 1\n"));

  // The very call the rendering driver makes when a device context is enabled.
  TyWM got;
  ASSERT_EQ(1, WM_ReadWMFromName(u"Intern", u"Vertraulich \u00BB intern", WM_KIND_TEXT, &got, u"Office",
                                 600, 0, nullptr, store_.c_str()));
  EXPECT_EQ(std::u16string(u"DejaVu Serif"), got.szFaceName);
  EXPECT_EQ(96, got.wFontSize);
  EXPECT_EQ(30, got.wAngleDegree);
  EXPECT_EQ(40, got.wDensity);
  EXPECT_EQ(3, got.wStyle);
  EXPECT_EQ(1, got.wPlacement);

  std::u16string picture = wmtest::MakePicture(u"logo.bmp");
  Result image = Quorlen({"watermark", "add", "--printer", "Office", "--image", plat::ToUtf8(picture),
                       "--density", "3", "--resize", "shrink", "--position", "4"});
  ASSERT_EQ(0, image.rc) << image.out;
  std::u16string canonical = plat::FromUtf8(std::filesystem::canonical(plat::ToUtf8(picture)).string());
  ASSERT_EQ(1, WM_ReadWMFromName(u"logo.bmp", canonical.c_str(), WM_KIND_IMAGE, &got, u"Office", 600, 0,
                                 nullptr, store_.c_str()));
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
  EXPECT_EQ(0, WM_ReadWMFromName(u"Intern", u"Vertraulich \u00BB intern", WM_KIND_TEXT, &got, u"Office", 600, 0,
                                 nullptr, store_.c_str()));
  EXPECT_EQ(1, Quorlen({"watermark", "show", "--printer", "Office", "Intern"}).rc);
}

TEST_F(WatermarkCommand, SameNameInBothKindsNeedsTheKind) {
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Office", "--text", "LOGO", "--name", "Logo"}).rc);
  std::u16string picture = wmtest::MakePicture(u"logo.bmp");
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Office", "--image", plat::ToUtf8(picture), "--name",
                        "Logo"}).rc);
  EXPECT_EQ(1, Quorlen({"watermark", "show", "--printer", "Office", "Logo"}).rc);
  Result show = Quorlen({"watermark", "show", "--printer", "Office", "Logo", "--kind", "image"});
  ASSERT_EQ(0, show.rc);
  EXPECT_NE(std::string::npos, show.out.find("kind = image\n"));
  ASSERT_EQ(0, Quorlen({"watermark", "remove", "--printer", "Office", "Logo", "--string", "LOGO"}).rc);
  EXPECT_EQ(0, Quorlen({"watermark", "show", "--printer", "Office", "Logo"}).rc);
}

TEST_F(WatermarkCommand, RefusalsAndUsageErrors) {
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Office", "--text", "Draft"}).rc);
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
  EXPECT_EQ((std::vector<std::u16string>{u"Draft"}), wmtest::Names(store_, WM_KIND_TEXT));

  // A printer without a store is refused, not given one by accident.
  ASSERT_EQ(ERROR_SUCCESS, DeletePrinterDataW(printer_, u"wmIniFile"));
  EXPECT_EQ(1, Quorlen({"watermark", "list", "--printer", "Office"}).rc);
}

// The job watermark image of an item, drawn as the driver has it drawn:
// page geometry of the printer's paper, a PNG to look at.
TEST(WatermarkRender, TextAndPictureItemsAsPng) {
  ASSERT_EQ(0, Quorlen({"printer", "add", "Desk"}).rc);
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Desk", "--text", "COPY", "--font", "DejaVu Sans",
                        "--size", "48", "--angle", "0", "--placement", "center"}).rc);
  std::string png = testroot::Root() + "/copy.png";
  Result r = Quorlen({"watermark", "render", "COPY", "--printer", "Desk", "--paper", "A4", "--output", png});
  ASSERT_EQ(0, r.rc) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("kind = text\nwidth = 4768\nheight = 6816\nresolution = 600\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("ink = 0\n"));
  std::string bytes = wmtest::ReadBytes(plat::FromUtf8(png));
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));

  r = Quorlen({"watermark", "render", "COPY", "--printer", "Desk", "--paper", "A4", "--landscape", "--res", "1200"});
  ASSERT_EQ(0, r.rc) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("width = 13632\nheight = 9504\nresolution = 1200\n")) << r.out;

  std::u16string picture = StorePath(u"mark.bmp");
  ASSERT_EQ(1, iBitmap_CreateBMP(nullptr, picture.c_str(), 8, 600, 40, 40));  // all black
  ASSERT_EQ(0, Quorlen({"watermark", "add", "--printer", "Desk", "--image", plat::ToUtf8(picture), "--name", "Mark",
                        "--resize", "actual"}).rc);
  r = Quorlen({"watermark", "render", "Mark", "--printer", "Desk"});
  ASSERT_EQ(0, r.rc) << r.out;
  // Kept at its own size: the picture, all ink.
  EXPECT_NE(std::string::npos, r.out.find("kind = image\nwidth = 40\nheight = 40\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("ink = 1600\n")) << r.out;

  EXPECT_EQ(1, Quorlen({"watermark", "render", "Nothing", "--printer", "Desk"}).rc);
  EXPECT_EQ(2, Quorlen({"watermark", "render", "COPY", "--printer", "Desk", "--res", "300"}).rc);
  EXPECT_EQ(2, Quorlen({"watermark", "render", "COPY", "--printer", "Desk", "--paper", "Z9"}).rc);
}

}  // namespace
