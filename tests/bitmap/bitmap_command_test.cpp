// quorlen image watermark, run as people run it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_util.h"
#include "command_runner.h"

namespace {

struct Result {
  int status;
  std::string out;
};

Result Quorlen(const std::string& args) {
  testcmd::Result r = testcmd::QuorlenLine(args);
  return {r.rc, r.out};
}

TEST(ImageCommand, JpegPhotoBecomesWatermarkBmp) {
  const int w = 48, h = 32;
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[y][3 * x] = rows[y][3 * x + 1] = rows[y][3 * x + 2] = static_cast<uint8_t>(y * 8);
  std::string jpg = bmptest::TempPath("photo.jpg"), out = bmptest::TempPath("photo-wm.bmp");
  ASSERT_TRUE(bmptest::WriteJpeg(jpg, w, h, 3, rows));
  Result r = Quorlen("image watermark " + jpg + " --width 496 --height 701 --density 1 -o " + out);
  ASSERT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("output = " + out));
  EXPECT_NE(std::string::npos, r.out.find("cell = Grain_Matrix_128"));
  bmptest::Bmp b = bmptest::Load(out);
  EXPECT_EQ(1, b.bpp);
  EXPECT_EQ(496, b.width);  // fitted inside the page, aspect kept
  EXPECT_EQ(331, b.height);

  EXPECT_EQ(0, Quorlen("image watermark " + jpg + " --width 200 --height 100 --resize 1 --lineart -o " + out).status);
  b = bmptest::Load(out);
  EXPECT_EQ(200, b.width);
  EXPECT_EQ(100, b.height);
}

TEST(ImageCommand, RefusalsAndUsage) {
  std::string out = bmptest::TempPath("x.bmp");
  EXPECT_EQ(1, Quorlen("image watermark /no/such.png --width 10 --height 10 -o " + out).status);
  EXPECT_EQ(2, Quorlen("image watermark a.png --width 10 -o " + out).status);
  EXPECT_EQ(2, Quorlen("image watermark a.png --width 10 --height 10 --dpi 300 -o " + out).status);
  EXPECT_EQ(2, Quorlen("image watermark a.png --width 10 --height x -o " + out).status);
  EXPECT_EQ(2, Quorlen("image").status);
}

}  // namespace
