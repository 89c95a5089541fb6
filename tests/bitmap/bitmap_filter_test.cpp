// The 3 x 3 filter and the quality filter on images wide enough for the
// eight-at-a-time inner pixels, against the filter written out pixel by
// pixel: borders repeat the nearest pixel, sums clamp to 0..255, and the
// quality filter's line art is 1 where the filtered grey is above 220.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <support/bitmap.h>

namespace {

std::vector<BYTE> Noise(int w, int h, unsigned seed) {
  std::vector<BYTE> img(static_cast<size_t>(w) * h);
  for (BYTE& v : img) {
    seed = seed * 1103515245u + 12345u;
    // Mostly paper and ink, some grey: edges of every kind.
    unsigned r = (seed >> 16) % 10;
    v = static_cast<BYTE>(r < 5 ? 255 : r < 8 ? 0 : (seed >> 8) & 0xFF);
  }
  return img;
}

int Filtered(const std::vector<BYTE>& img, int w, int h, const signed char* k, int divisor, int x, int y) {
  int s = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      int yy = std::clamp(y + dy, 0, h - 1), xx = std::clamp(x + dx, 0, w - 1);
      s += k[(dy + 1) * 3 + dx + 1] * img[static_cast<size_t>(yy * w + xx)];
    }
  return std::clamp(s / divisor, 0, 255);
}

TEST(Filter3x3, WideRowsAreThePixelByPixelFilter) {
  const signed char quality[9] = {2, 1, 2, 1, -12, 1, 2, 1, 2};
  const signed char sharpen[9] = {0, -1, 0, -1, 5, -1, 0, -1, 0};  // sum 1
  const signed char box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};          // divides by 9
  for (int w : {9, 10, 17, 64, 83}) {
    const int h = 6;
    const std::vector<BYTE> img = Noise(w, h, static_cast<unsigned>(w));
    struct Kernel {
      const signed char* k;
      int divisor;
    } kernels[] = {{quality, 1}, {sharpen, 1}, {box, 9}};
    for (const Kernel& k : kernels) {
      std::vector<BYTE> out = img;
      ASSERT_EQ(h, iBitmap_ApplyFilter3x3(out.data(), w, h, h, k.k));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(out[static_cast<size_t>(y * w + x)], Filtered(img, w, h, k.k, k.divisor, x, y))
              << "width " << w << " divisor " << k.divisor << " at " << x << "," << y;
    }
    std::vector<BYTE> art = img;
    ASSERT_EQ(1, MISC_QualityFilter(art.data(), w, h));
    const int packed = (w + 7) / 8;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int bit = (art[static_cast<size_t>(y * packed + x / 8)] >> (7 - x % 8)) & 1;
        ASSERT_EQ(bit, Filtered(img, w, h, quality, 1, x, y) > 220 ? 1 : 0) << "width " << w << " at " << x << "," << y;
      }
  }
}

}  // namespace
