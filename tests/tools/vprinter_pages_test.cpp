// The virtual printer's page files as people read them: a two-sided job's
// sides named after the sheet they land on (the back arrives first), each
// back as it is seen after turning the sheet over its binding edge, whole
// sheets with --sheets, the paper's margin with --margins, and the page
// blocks of the summary.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <vprinter/vprinter.h>

#include "stream_builder.h"
#include "test_root.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kW = 64, kH = 96;

// A page white but for a block of `marks` 8-pixel squares along its top
// edge, from its top left corner: which page it is, and which way up.
sb::PageSpec MarkedPage(int marks) {
  sb::PageSpec p;
  p.width = kW;
  p.height = kH;
  p.paper = 2;
  p.bits.assign(kW / 8 * kH, 0);
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (int m = 0; m < marks; ++m) p.bits[y * (kW / 8) + static_cast<std::uint32_t>(m)] = 0xFF;
  }
  return p;
}

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> grey;  // 0 black
  bool Black(std::uint32_t x, std::uint32_t y) const { return grey[y * width + x] < 128; }
  // Black squares of 8 pixels along a row of 8-pixel squares starting at (x, y), going by dx.
  int Marks(std::uint32_t x, std::uint32_t y, int dx) const {
    int n = 0;
    while (Black(x + 3, y + 3)) {
      ++n;
      if (dx < 0 && x < 8) break;
      x = static_cast<std::uint32_t>(static_cast<int>(x) + 8 * dx);
    }
    return n;
  }
};

Picture ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_GRAY;
  p.grey.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.grey.data(), 0, nullptr)) return Picture{};
  p.width = image.width;
  p.height = image.height;
  return p;
}

std::vector<std::string> Pngs(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Prints the job into a new folder; the folder.
std::string Print(const sb::JobSpec& spec, vprinter::PageLayout layout) {
  static int n = 0;
  std::string dir = testroot::Root() + "/pages" + std::to_string(++n);
  fs::create_directories(dir);
  std::string error;
  auto config = vprinter::ConfigForModel("ql2200dn", &error);
  EXPECT_TRUE(config) << error;
  vprinter::JobSink sink(dir, *config, 1, layout);
  streamdecode::Decoder d;
  streamdecode::Init(&d, config->decode, sink.Callbacks());
  sb::Bytes stream = sb::Job(spec);
  streamdecode::Feed(&d, stream.data(), stream.size());
  streamdecode::End(&d);
  EXPECT_TRUE(sink.errors().empty()) << sink.errors().front();
  return dir;
}

sb::JobSpec TwoSided(bool shortEdge, int pages) {
  sb::JobSpec spec;
  spec.duplex = true;
  spec.shortEdge = shortEdge;
  // As the driver sends a sheet: its back (the even page) first.
  for (int p = 0; p < pages; ++p) spec.pages.push_back(MarkedPage(p % 2 ? p : p + 2));
  return spec;
}

}  // namespace

TEST(VirtualPrinterPages, SidesFollowTheSheet) {
  for (bool shortEdge : {false, true}) {
    std::string dir = Print(TwoSided(shortEdge, 4), {});
    EXPECT_EQ(Pngs(dir), (std::vector<std::string>{"job001-copy1-sheet001-back.png", "job001-copy1-sheet001-front.png",
                                                   "job001-copy1-sheet002-back.png",
                                                   "job001-copy1-sheet002-front.png"}));
    // Fronts as printed; backs turned over a long edge are seen upside down
    // from how they were sent, over a short edge as sent.
    Picture front = ReadPng(dir + "/job001-copy1-sheet001-front.png");
    Picture back = ReadPng(dir + "/job001-copy1-sheet001-back.png");
    ASSERT_EQ(front.width, kW);
    ASSERT_EQ(back.height, kH);
    EXPECT_EQ(front.Marks(0, 0, 1), 1);
    if (shortEdge) {
      EXPECT_EQ(back.Marks(0, 0, 1), 2);
    } else {
      EXPECT_EQ(back.Marks(kW - 8, kH - 8, -1), 2);
      EXPECT_FALSE(back.Black(3, 3));
    }
    std::string summary = Text(dir + "/job001-copy1.txt");
    EXPECT_NE(summary.find("page = 1\ncopy = 1\n"), std::string::npos);
    size_t first = summary.find("page = 1\n"), second = summary.find("page = 2\n");
    ASSERT_NE(second, std::string::npos);
    std::string one = summary.substr(first, second - first);
    EXPECT_NE(one.find("sheet = 1\nside = back\n"), std::string::npos) << one;
    EXPECT_NE(one.find("png = job001-copy1-sheet001-back.png"), std::string::npos) << one;
    EXPECT_NE(summary.find("sheet = 1\nside = front\n"), std::string::npos);
  }
}

TEST(VirtualPrinterPages, OnePngPerSheet) {
  vprinter::PageLayout sheets;
  sheets.sheets = true;
  // Over a long edge: front, then the back to its right as it is seen.
  std::string dir = Print(TwoSided(false, 3), sheets);
  EXPECT_EQ(Pngs(dir), (std::vector<std::string>{"job001-copy1-sheet001.png", "job001-copy1-sheet002.png"}));
  Picture sheet = ReadPng(dir + "/job001-copy1-sheet001.png");
  ASSERT_GT(sheet.width, 2 * kW);
  ASSERT_EQ(sheet.height, kH);
  EXPECT_EQ(sheet.Marks(0, 0, 1), 1);
  EXPECT_EQ(sheet.Marks(sheet.width - 8, kH - 8, -1), 2);
  // A sheet whose front never came: its back alone.
  Picture lone = ReadPng(dir + "/job001-copy1-sheet002.png");
  EXPECT_EQ(lone.width, kW);
  EXPECT_EQ(lone.Marks(kW - 8, kH - 8, -1), 4);

  // Over a short edge: the back below the front, as sent.
  dir = Print(TwoSided(true, 2), sheets);
  sheet = ReadPng(dir + "/job001-copy1-sheet001.png");
  ASSERT_EQ(sheet.width, kW);
  ASSERT_GT(sheet.height, 2 * kH);
  EXPECT_EQ(sheet.Marks(0, 0, 1), 1);
  EXPECT_EQ(sheet.Marks(0, sheet.height - kH, 1), 2);

  // One-sided: a sheet is a page.
  sb::JobSpec simplex;
  simplex.pages = {MarkedPage(1), MarkedPage(3)};
  dir = Print(simplex, sheets);
  EXPECT_EQ(Pngs(dir), (std::vector<std::string>{"job001-copy1-sheet001.png", "job001-copy1-sheet002.png"}));
  EXPECT_EQ(ReadPng(dir + "/job001-copy1-sheet002.png").Marks(0, 0, 1), 3);
}

TEST(VirtualPrinterPages, MarginsAroundThePrintableArea) {
  vprinter::PageLayout margins;
  margins.margins = true;
  sb::JobSpec spec;
  spec.pages = {MarkedPage(1)};
  std::string dir = Print(spec, margins);
  Picture a4 = ReadPng(dir + "/job001-copy1-page001.png");
  // A4 at 600 dpi, the printable area in its middle.
  ASSERT_EQ(a4.width, 4960u);
  ASSERT_EQ(a4.height, 7015u);
  std::uint32_t x0 = (4960 - kW) / 2, y0 = (7015 - kH) / 2;
  EXPECT_EQ(a4.Marks(x0, y0, 1), 1);
  auto inked = [&](std::uint32_t left, std::uint32_t top, std::uint32_t w, std::uint32_t h) {
    int n = 0;
    for (std::uint32_t y = top; y < top + h; ++y) {
      for (std::uint32_t x = left; x < left + w; ++x) n += a4.Black(x, y);
    }
    return n;
  };
  // The margin dotted, the printable area white but for its ink.
  EXPECT_GT(inked(0, 0, 64, 64), 64 * 64 / 32);
  EXPECT_LT(inked(0, 0, 64, 64), 64 * 64 / 8);
  EXPECT_EQ(inked(x0, y0 + 8, kW, kH - 8), 0);
  EXPECT_GT(inked(x0 - 16, y0, 16, kH), 0);
}

TEST(VirtualPrinterPages, AutomaticTrayIsNamedSo) {
  sb::JobSpec spec;
  spec.autoSelect = true;
  spec.pages = {MarkedPage(1)};
  std::string summary = Text(Print(spec, {}) + "/job001-copy1.txt");
  EXPECT_NE(summary.find("tray = auto (code 1)\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("side = one-sided\n"), std::string::npos);
  spec.autoSelect = false;
  spec.pages[0].tray = 0;
  summary = Text(Print(spec, {}) + "/job001-copy1.txt");
  EXPECT_NE(summary.find("tray = 0 manual feed\n"), std::string::npos) << summary;
}
