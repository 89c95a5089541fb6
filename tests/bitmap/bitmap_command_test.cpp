// quorlen image watermark, run as people run it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bmp_util.h"

namespace {

// Runs the built quorlen program through a shell and judges it by exit status, printed text and
// the BMP it leaves on disk. Quorlen drops stderr and hands back status and stdout, so the test
// that reads error messages opens its own pipe. Pictures are made in temporary paths, named on the
// command line, and the result is loaded back with bmptest::Load. Status 1 stands for a picture
// that could not be used, 2 for a command line that was refused.
struct Result {
  int status;
  std::string out;
};

Result Quorlen(const std::string& args) {
  std::string cmd = std::string(QUORLEN_BIN_DIR) + "/quorlen " + args + " 2>/dev/null";
  // A status of -1 marks a run that could not start or did not exit normally, so it matches none
  // of the expected codes.
  Result r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[256];
  while (std::fgets(buf, sizeof(buf), p)) r.out += buf;
  int st = pclose(p);
  // pclose returns a wait status, not the exit code, so it has to be unpacked before comparing.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(ImageCommand, JpegPhotoBecomesWatermarkBmp) {
  const int w = 48, h = 32;
  std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[y][3 * x] = rows[y][3 * x + 1] = rows[y][3 * x + 2] = static_cast<uint8_t>(y * 8);
  std::string jpg = bmptest::TempPath("photo.jpg"), out = bmptest::TempPath("photo-wm.bmp");
  ASSERT_TRUE(bmptest::WriteJpeg(jpg, w, h, 3, rows));
  Result r = Quorlen("image watermark " + jpg + " --width 496 --height 701 --density 1 --output " + out);
  ASSERT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("output = " + out));
  EXPECT_NE(std::string::npos, r.out.find("cell = Grain_Matrix_128"));
  bmptest::Bmp b = bmptest::Load(out);
  EXPECT_EQ(1, b.bpp);
  EXPECT_EQ(496, b.width);  // fitted inside the page, aspect kept
  // The width limits the fit: 496 / 48 = 10.33, and 32 * 10.33 = 330.67, which rounds to 331.
  EXPECT_EQ(331, b.height);

  // Here the page size is taken as it is; keeping the 3:2 aspect would have given 150 x 100.
  EXPECT_EQ(0, Quorlen("image watermark " + jpg + " --width 200 --height 100 --resize 1 --lineart --output " + out).status);
  b = bmptest::Load(out);
  EXPECT_EQ(200, b.width);
  EXPECT_EQ(100, b.height);
}

// Each refused picture says why, not an error code.
TEST(ImageCommand, RefusedPicturesSayWhy) {
  std::string out = bmptest::TempPath("x.bmp");
  std::string text = bmptest::TempPath("notes.txt");
  bmptest::WriteFile(text, {'h', 'e', 'l', 'l', 'o', '\n'});
  std::vector<uint8_t> bmp = bmptest::MakeGrey(4, 4, [](int, int) { return 9; });
  std::string cut = bmptest::TempPath("cut.bmp");
  // A 4 x 4 grey picture has 4-byte rows, so dropping 8 bytes removes two whole rows while the
  // header still promises four.
  bmptest::WriteFile(cut, std::vector<uint8_t>(bmp.begin(), bmp.end() - 8));
  for (auto [picture, reason] : {std::pair{text, "is not a picture"}, std::pair{cut, "is damaged"}}) {
    // The reasons are printed on stderr, so it is merged into the pipe here instead of being
    // dropped.
    std::string cmd = std::string(QUORLEN_BIN_DIR) + "/quorlen image watermark " + picture +
                      " --width 10 --height 10 --output " + out + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    std::string err;
    char buf[256];
    while (std::fgets(buf, sizeof(buf), p)) err += buf;
    int st = pclose(p);
    EXPECT_EQ(1, WIFEXITED(st) ? WEXITSTATUS(st) : -1) << picture;
    EXPECT_NE(std::string::npos, err.find(reason)) << err;
  }
}

TEST(ImageCommand, RefusalsAndUsage) {
  std::string out = bmptest::TempPath("x.bmp");
  EXPECT_EQ(1, Quorlen("image watermark /no/such.png --width 10 --height 10 --output " + out).status);
  // Usage is checked before the picture is opened: a.png need not exist for these to give 2 and
  // not 1.
  EXPECT_EQ(2, Quorlen("image watermark a.png --width 10 --output " + out).status);
  EXPECT_EQ(2, Quorlen("image watermark a.png --width 10 --height 10 --dpi 300 --output " + out).status);
  EXPECT_EQ(2, Quorlen("image watermark a.png --width 10 --height x --output " + out).status);
  EXPECT_EQ(2, Quorlen("image").status);
}

}  // namespace
