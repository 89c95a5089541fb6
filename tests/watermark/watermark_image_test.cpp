// The job watermark image: made through the status monitor (text) or the
// bitmap toolkit (picture), loaded with its rows top-down, refused when the
// file is not what it says, and merged into a page at its position.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <plat/state.h>
#include <support/bitmap.h>
#include <support/misc.h>
#include <support/watermark.h>
#include <win/strsafe.h>

#include "wm_fixture.h"

namespace {

std::u16string StatusMonitor() { return plat::FromUtf8(std::string(QUORLEN_BIN_DIR) + "/statmon"); }

struct Job {
  Job() {
    std::memset(&job, 0, sizeof job);
    MISC_GetHalftoneTable(0, &cellW, &cellH, cell, sizeof cell);
    job.statusMonitor = monitor.c_str();
    job.DriverType = 0x101;
    job.resolutionID = 600;
    job.density = 4;
    job.NUP = 1;
    job.cell = cell;
    job.cellWidth = static_cast<LONG>(cellW);
    job.cellHeight = static_cast<LONG>(cellH);
  }
  ~Job() { WM_FreeWMImage(&job); }
  std::u16string monitor = StatusMonitor();
  BYTE cell[256];
  DWORD cellW = 0, cellH = 0;
  WM_JOB job;
};

DWORD Le32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }

// Ink (0 bits) of a top-down 1-bit image row range.
long long InkRows(const WM_JOB& job, int from, int to) {
  LONG w = static_cast<LONG>(Le32(job.image + 18));
  DWORD row = ((static_cast<DWORD>(w) + 31) / 32) * 4;
  const BYTE* rows = job.image + Le32(job.image + 10);
  long long ink = 0;
  for (int y = from; y < to; ++y) {
    for (LONG x = 0; x < w; ++x) ink += ((rows[y * row + x / 8] >> (7 - x % 8)) & 1) ? 0 : 1;
  }
  return ink;
}

// A 1-bit watermark image of width x height, rows top-down, every pixel ink
// (0) unless set.
std::vector<BYTE> Image(LONG width, LONG height, BYTE fill = 0) {
  DWORD row = ((static_cast<DWORD>(width) + 31) / 32) * 4;
  std::vector<BYTE> b(62 + row * static_cast<DWORD>(height), fill);
  std::memset(b.data(), 0, 62);
  b[0] = 'B';
  b[1] = 'M';
  auto put = [&](size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  put(2, static_cast<DWORD>(b.size()));
  put(10, 62);
  put(14, 40);
  put(18, static_cast<DWORD>(width));
  put(22, static_cast<DWORD>(height));
  b[26] = 1;
  b[28] = 1;
  return b;
}

TEST(JobWatermarkImage, TextThroughTheStatusMonitor) {
  Job j;
  j.job.WM = wmtest::TextItem(u"Top", u"TOP");
  StringCchCopyW(j.job.WM.szFaceName, WM_FACE_CHARS, u"DejaVu Sans");
  j.job.WM.wAngleDegree = 0;
  j.job.WM.wFontSize = 24;  // a cell 220 pixels high
  j.job.WM.wPlacement = 0;
  std::u16string bmp = wmtest::StorePath(u"job.bmp");
  WM_CreateWMFile(bmp.c_str(), 1200, 900, &j.job, TRUE);
  ASSERT_NE(j.job.image, nullptr);
  EXPECT_EQ(Le32(j.job.image + 2), j.job.imageSize);
  EXPECT_EQ(static_cast<LONG>(Le32(j.job.image + 18)), 1200);
  EXPECT_EQ(static_cast<LONG>(Le32(j.job.image + 22)), 900);
  // Centred once; the rows are top-down now, so the ink sits in the middle
  // rows whichever way the file stored them.
  EXPECT_EQ(InkRows(j.job, 0, 300), 0);
  EXPECT_GT(InkRows(j.job, 300, 600), 1000);
  EXPECT_EQ(InkRows(j.job, 600, 900), 0);
  // Neither the bitmap nor the parameter file stay behind.
  EXPECT_EQ(GetFileAttributesW(bmp.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(wmtest::StorePath(u"job.ini").c_str()), INVALID_FILE_ATTRIBUTES);

  // A new image replaces the old; without a status monitor there is none.
  j.monitor = u"";
  j.job.statusMonitor = j.monitor.c_str();
  WM_CreateWMFile(bmp.c_str(), 1200, 900, &j.job, TRUE);
  EXPECT_EQ(j.job.image, nullptr);
  j.monitor = u"/nonexistent/statmon";
  j.job.statusMonitor = j.monitor.c_str();
  WM_CreateWMFile(bmp.c_str(), 1200, 900, &j.job, TRUE);
  EXPECT_EQ(j.job.image, nullptr);
}

TEST(JobWatermarkImage, PictureThroughTheToolkitAndTopRowFirst) {
  // A grey picture, black in its top half only (rows stored bottom-up).
  std::u16string picture = wmtest::StorePath(u"half.bmp");
  ASSERT_EQ(1, iBitmap_CreateBMP(nullptr, picture.c_str(), 8, 600, 64, 64));
  {
    FILE* f = _wfopen(picture.c_str(), u"r+b");
    ASSERT_NE(f, nullptr);
    std::vector<BYTE> rows(64 * 64, 0);
    for (int bottomUp = 0; bottomUp < 32; ++bottomUp) std::memset(&rows[bottomUp * 64], 255, 64);
    std::fseek(f, 54 + 256 * 4, SEEK_SET);
    ASSERT_EQ(std::fwrite(rows.data(), 1, rows.size(), f), rows.size());
    std::fclose(f);
  }
  Job j;
  j.job.WM = wmtest::ImageItem(u"Half", picture);
  j.job.WM.wDensity = 100;
  std::u16string bmp = wmtest::StorePath(u"pic.bmp");
  WM_CreateWMFile(bmp.c_str(), 64, 64, &j.job, FALSE);
  ASSERT_NE(j.job.image, nullptr);
  EXPECT_EQ(InkRows(j.job, 0, 32), 32 * 64);
  EXPECT_EQ(InkRows(j.job, 32, 64), 0);
  EXPECT_EQ(GetFileAttributesW(bmp.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A file whose size field does not match its length gives no image: a
// status monitor stand-in writes such a file.
TEST(JobWatermarkImage, ABitmapOfTheWrongSizeIsDropped) {
  std::u16string script = wmtest::StorePath(u"fake-monitor.sh");
  std::u16string bmp = wmtest::StorePath(u"fake.bmp");
  // The parameter file is the only argument after the verb; the stand-in
  // writes a BMP header that claims more bytes than follow.
  std::string body = "#!/bin/sh\nprintf 'BM\\377\\377\\000\\000' > '" + plat::ToUtf8(bmp) +
                     "'\nhead -c 100 /dev/zero >> '" + plat::ToUtf8(bmp) + "'\n";
  wmtest::WriteBytes(script, body);
  ASSERT_EQ(0, chmod(plat::ToUtf8(script).c_str(), 0755));
  Job j;
  j.monitor = script;
  j.job.statusMonitor = j.monitor.c_str();
  j.job.WM = wmtest::TextItem(u"X", u"X");
  WM_CreateWMFile(bmp.c_str(), 100, 100, &j.job, TRUE);
  EXPECT_EQ(j.job.image, nullptr);

  // The same stand-in with a well-formed file: taken.
  std::vector<BYTE> good = Image(100, 100);
  std::u16string made = wmtest::StorePath(u"good.bmp");
  wmtest::WriteBytes(made, std::string(good.begin(), good.end()));
  wmtest::WriteBytes(script, "#!/bin/sh\ncp '" + plat::ToUtf8(made) + "' '" + plat::ToUtf8(bmp) + "'\n");
  WM_CreateWMFile(bmp.c_str(), 100, 100, &j.job, TRUE);
  ASSERT_NE(j.job.image, nullptr);
  EXPECT_EQ(j.job.imageSize, good.size());
}

TEST(ApplyImageWaterMark, PlacesOnWholeBytesByPosition) {
  // Page 4,960 pixels wide, watermark 1,000: top centre lands at byte 247.
  const LONG W = 4960, H = 40, rowBytes = W / 8;
  std::vector<BYTE> page(static_cast<size_t>(rowBytes) * H, 0xFF);
  std::vector<BYTE> wm = Image(1000, 10);
  ASSERT_EQ(1, WM_ApplyImageWaterMark(wm.data(), static_cast<DWORD>(wm.size()), 2, 1, page.data(), W, H, rowBytes));
  for (LONG y = 0; y < H; ++y) {
    const BYTE* r = &page[static_cast<size_t>(y) * rowBytes];
    bool inRows = y < 10;
    EXPECT_EQ(r[246], 0xFF) << y;
    EXPECT_EQ(r[247], inRows ? 0x00 : 0xFF) << y;
    EXPECT_EQ(r[247 + 124], inRows ? 0x00 : 0xFF) << y;  // the 125th byte, 1,000 pixels
    EXPECT_EQ(r[247 + 125], 0xFF) << y;
  }
  // Bottom right (position 8): the last rows, right-aligned.
  std::fill(page.begin(), page.end(), 0xFF);
  ASSERT_EQ(1, WM_ApplyImageWaterMark(wm.data(), static_cast<DWORD>(wm.size()), 2, 8, page.data(), W, H, rowBytes));
  EXPECT_EQ(page[static_cast<size_t>(H - 1) * rowBytes + (W - 1000) / 8], 0x00);
  EXPECT_EQ(page[static_cast<size_t>(H - 11) * rowBytes + (W - 1000) / 8], 0xFF);
  // A text watermark takes position 0 whatever the item says.
  std::fill(page.begin(), page.end(), 0xFF);
  ASSERT_EQ(1, WM_ApplyImageWaterMark(wm.data(), static_cast<DWORD>(wm.size()), 1, 8, page.data(), W, H, rowBytes));
  EXPECT_EQ(page[0], 0x00);
  EXPECT_EQ(page[static_cast<size_t>(H - 1) * rowBytes + (W - 1000) / 8], 0xFF);
  // Kind 0 or no image: the page stays.
  std::fill(page.begin(), page.end(), 0xFF);
  EXPECT_EQ(0, WM_ApplyImageWaterMark(wm.data(), static_cast<DWORD>(wm.size()), 0, 0, page.data(), W, H, rowBytes));
  EXPECT_EQ(0, WM_ApplyImageWaterMark(nullptr, 0, 1, 0, page.data(), W, H, rowBytes));
  EXPECT_EQ(std::count(page.begin(), page.end(), 0xFF), static_cast<long>(page.size()));
}

TEST(ApplyImageWaterMark, PixelsRightOfANarrowWatermarkStay) {
  const LONG W = 64, H = 4, rowBytes = 8;
  std::vector<BYTE> page(static_cast<size_t>(rowBytes) * H, 0x00);  // all ink
  page[1] = 0xFF;
  std::vector<BYTE> wm = Image(12, 4, 0xFF);  // all white, 12 pixels
  wm[62 + 1] = 0x00;  // its pixels 8..15 of the first row are ink, 12..15 beyond its width
  ASSERT_EQ(1, WM_ApplyImageWaterMark(wm.data(), static_cast<DWORD>(wm.size()), 2, 0, page.data(), W, H, rowBytes));
  EXPECT_EQ(page[1], 0x0F) << "pixels 12..15 of the page keep their white";
  EXPECT_EQ(page[0], 0x00);
}

TEST(ApplyImageWaterMark, TallerThanThePageShowsItsMiddleWhenCentred) {
  const LONG W = 8, H = 4, rowBytes = 4;
  std::vector<BYTE> page(static_cast<size_t>(rowBytes) * H, 0xFF);
  std::vector<BYTE> wm = Image(8, 8, 0xFF);
  for (int y = 0; y < 8; ++y) wm[62 + 4 * y] = static_cast<BYTE>(y);  // row y marks itself
  ASSERT_EQ(1, WM_ApplyImageWaterMark(wm.data(), static_cast<DWORD>(wm.size()), 2, 4, page.data(), W, H, rowBytes));
  for (int y = 0; y < 4; ++y) EXPECT_EQ(page[static_cast<size_t>(y) * rowBytes], static_cast<BYTE>(y + 2)) << y;
  // A header that promises more rows than the image holds merges nothing.
  wm.resize(62 + 4 * 4);
  std::fill(page.begin(), page.end(), 0xFF);
  EXPECT_EQ(0, WM_ApplyImageWaterMark(wm.data(), static_cast<DWORD>(wm.size()), 2, 4, page.data(), W, H, rowBytes));
}

}  // namespace

namespace {

// The maker's character set is the face's first: Latin faces give ANSI,
// a Chinese face its own script, an unknown face 0.
TEST(FaceCharSet, FromTheInstalledFonts) {
  EXPECT_EQ(WM_FaceCharSet(u"DejaVu Sans"), 0);
  EXPECT_EQ(WM_FaceCharSet(u"WenQuanYi Micro Hei"), 134);
  EXPECT_EQ(WM_FaceCharSet(u"No Such Face 12345"), 0);
  EXPECT_EQ(WM_FaceCharSet(u""), 0);
}

}  // namespace
