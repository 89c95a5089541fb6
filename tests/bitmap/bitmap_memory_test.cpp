// In-memory conversions: grey of every depth, screening, line art, the
// 3 x 3 filter, and the streaming scaler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <support/bitmap.h>

namespace {

// Exercises the conversions that work on pixel buffers: colour to grey, grey to packed black and
// white, the 3 x 3 filter and the row-by-row scaler. Most tests compare the call with a plain
// reference written here, over random pixels from fixed seeds, so a failure can be repeated. Where
// a conversion may write over its own input, the buffer is sized for the larger side. The grey and
// screening tests also step through the vector levels the processor accepts and put the highest
// back afterwards. The scaler keeps state in an iBitmap between calls, which has to start zeroed
// and be released by a closing call with zero arguments.
TEST(ImageToGray, EveryDepth) {
  // RGBQUAD lists blue, green, red. Greys follow (30 * red + 53 * green + 17 * blue + 1) / 100, so
  // full red gives 76, green 135 and blue 43. The 1-bit case expects 255 for a set bit although
  // entry 1 is red, so at that depth the palette has no say. In 16 bits each colour has 5 bits,
  // and 31 has to count as 255: 0x7C00 is red and gives 76. The fourth byte of a 32-bit pixel has
  // no effect.
  RGBQUAD pal[256] = {};
  pal[1] = {0, 0, 255, 0};      // red
  pal[2] = {255, 255, 255, 0};  // white
  pal[15] = {0, 255, 0, 0};     // green
  struct Case {
    int bpp;
    std::vector<BYTE> row;
    std::vector<BYTE> grey;
  } cases[] = {
      {1, {0xA0}, {255, 0, 255}},                       // leftmost pixel is the top bit
      {4, {0x12, 0xF0}, {76, 255, 135, 0}},             // high nibble first, palette greys
      {8, {1, 2, 15}, {76, 255, 135}},
      {16, {0x00, 0x7C, 0xFF, 0x7F, 0x1F, 0x00}, {76, 255, 43}},  // red, white, blue
      {24, {0, 0, 255, 255, 255, 255, 255, 0, 0}, {76, 255, 43}},
      {32, {0, 0, 255, 9, 255, 0, 0, 9}, {76, 43}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpp);
    LONG w = static_cast<LONG>(c.grey.size());
    // The fill value makes a pixel that was not written stand out in the comparison.
    std::vector<BYTE> out(c.grey.size(), 0xEE);
    ASSERT_EQ(1, iBitmap_ImageToGray(c.row.data(), out.data(), pal, w, 1, static_cast<LONG>(c.row.size()), w, c.bpp));
    EXPECT_EQ(c.grey, out);
  }
  BYTE any = 0;
  EXPECT_EQ(0, iBitmap_ImageToGray(&any, &any, nullptr, 1, 1, 1, 1, 8));  // 8 bits need a palette
  EXPECT_EQ(0, iBitmap_ImageToGray(&any, &any, pal, 1, 1, 1, 1, 12));
}

TEST(ImageToGray, InPlaceMatchesSeparateBuffers) {
  std::mt19937 rng(7);
  RGBQUAD pal[256];
  for (auto& p : pal) p = {static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), static_cast<BYTE>(rng()), 0};
  // Shrinking (24, 32 bits) and growing (1, 4 bits) rows, several rows.
  for (int bpp : {1, 4, 24, 32}) {
    SCOPED_TRACE(bpp);
    const LONG w = 37, rows = 5;
    LONG srcRow = (w * bpp + 7) / 8 + 3;
    LONG outRow = w + 1;
    // Sized for the longer of the two rows. At 1 bit a source row is 5 + 3 = 8 bytes and a grey
    // row 38, so the result needs 190 bytes where the source filled 40.
    size_t size = static_cast<size_t>(std::max(srcRow, outRow) * rows);
    std::vector<BYTE> src(size);
    for (auto& b : src) b = static_cast<BYTE>(rng());
    std::vector<BYTE> expect(static_cast<size_t>(outRow * rows));
    ASSERT_EQ(1, iBitmap_ImageToGray(src.data(), expect.data(), pal, w, rows, srcRow, outRow, bpp));
    std::vector<BYTE> inPlace = src;
    // When rows grow, the order matters: writing the first 38-byte grey row first would cover
    // 8-byte source rows not yet read. When they shrink, working from the start is what keeps
    // unread pixels intact.
    ASSERT_EQ(1, iBitmap_ImageToGray(inPlace.data(), inPlace.data(), pal, w, rows, srcRow, outRow, bpp));
    for (LONG y = 0; y < rows; ++y) {
      // Just the w pixels are compared, since the spare byte at the end of each output row is not
      // part of the result.
      EXPECT_EQ(0, std::memcmp(expect.data() + y * outRow, inPlace.data() + y * outRow, static_cast<size_t>(w))) << y;
    }
  }
}

TEST(ImageToGray, ColourRowsFollowTheFormulaWithEveryInstructionSet) {
  std::mt19937 rng(11);
  for (int bpp : {24, 32}) {
    // The widths sit on and around 16 pixels, so that whole blocks, a lone remainder and both
    // together are covered.
    for (LONG w : {1, 15, 16, 17, 33, 100, 4961}) {
      const int bytes = bpp / 8;
      std::vector<BYTE> row(static_cast<size_t>(w * bytes));
      for (auto& b : row) {
        // About a quarter of the bytes are forced to 0 or 255, where a sum that overflows or
        // rounds wrongly shows first.
        int r = static_cast<int>(rng() % 8);
        b = r == 0 ? 0 : r == 1 ? 255 : static_cast<BYTE>(rng());
      }
      std::vector<BYTE> expect(static_cast<size_t>(w));
      for (LONG x = 0; x < w; ++x) {
        const BYTE* p = &row[static_cast<size_t>(x * bytes)];
        expect[static_cast<size_t>(x)] = static_cast<BYTE>((30 * p[2] + 53 * p[1] + 17 * p[0] + 1) / 100);
      }
      for (int level = IBMP_VECTOR_AVX512; level >= IBMP_VECTOR_PLAIN; --level) {
        // The call returns the level really in use. A different answer means the processor lacks
        // this one, so it is skipped and not tested twice.
        if (iBitmap_SetVectorLevel(level) != level) continue;
        SCOPED_TRACE(testing::Message() << bpp << " bits, width " << w << ", level " << level);
        std::vector<BYTE> out(static_cast<size_t>(w), 0xEE);
        ASSERT_EQ(1, iBitmap_ImageToGray(row.data(), out.data(), nullptr, w, 1, w * bytes, w, bpp));
        EXPECT_EQ(expect, out);
        std::vector<BYTE> inPlace = row;
        ASSERT_EQ(1, iBitmap_ImageToGray(inPlace.data(), inPlace.data(), nullptr, w, 1, w * bytes, w * bytes, bpp));
        EXPECT_EQ(0, std::memcmp(expect.data(), inPlace.data(), expect.size()));
      }
      // The level outlasts the call, so it is raised again before the next width and for the tests
      // that follow.
      iBitmap_SetVectorLevel(IBMP_VECTOR_AVX512);
    }
  }
}

// The screening rule written plainly.
std::vector<BYTE> ScreenReference(const std::vector<BYTE>& grey, const BYTE* cell, int cw, int ch, int first,
                                  int w, int rows) {
  int packed = (w + 7) / 8;
  std::vector<BYTE> out(static_cast<size_t>(packed * rows), 0);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < w; ++x) {
      int g = grey[static_cast<size_t>(y * w + x)], t = cell[((first + y) % ch) * cw + x % cw];
      // White where the grey reaches the threshold, except that grey 0 stays black even against a
      // threshold of 0. The leftmost pixel goes into the top bit: pixel 10 is bit 0x20 of byte 1.
      if ((g >= t && g != 0) || g == 255) out[static_cast<size_t>(y * packed + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  return out;
}

TEST(GrayToHalftone, MatchesTheRuleInPlaceForAnyWidth) {
  std::mt19937 rng(3);
  // Cells narrower and wider than a 64-pixel block, and one that divides it.
  struct Cell {
    int w, h, first;
  };
  for (Cell c : {Cell{7, 5, 3}, Cell{16, 16, 0}, Cell{100, 3, 7}, Cell{128, 2, 1}}) {
    std::vector<BYTE> cell(static_cast<size_t>(c.w * c.h));
    for (auto& t : cell) t = static_cast<BYTE>(rng());
    // Both extreme thresholds are placed by hand, since random values might miss them.
    cell[0] = 0;
    cell[1] = 255;
    // These widths lie on and beside multiples of 8, 16, 32, 64 and 128, where a partly filled
    // byte or block begins.
    for (int w : {1, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 77, 128, 129, 200, 4961}) {
      const int rows = 6;
      std::vector<BYTE> grey(static_cast<size_t>(w * rows));
      for (auto& g : grey) {
        int r = static_cast<int>(rng() % 10);
        g = r == 0 ? 0 : r == 1 ? 255 : static_cast<BYTE>(rng());
      }
      std::vector<BYTE> expect = ScreenReference(grey, cell.data(), c.w, c.h, c.first, w, rows);
      // Every instruction set the processor has gives the same bits.
      for (int level = IBMP_VECTOR_AVX512; level >= IBMP_VECTOR_PLAIN; --level) {
        int used = iBitmap_SetVectorLevel(level);
        if (used != level) continue;
        SCOPED_TRACE(testing::Message() << "cell " << c.w << "x" << c.h << ", width " << w << ", level " << level);
        // A fresh copy is needed for each level because the call overwrites the greys. The packed
        // rows move to the front: 6 rows of 9 pixels turn 54 bytes into 12, and the bytes after
        // those are not compared.
        std::vector<BYTE> buf = grey;
        ASSERT_EQ(1, iBitmap_GrayToHalftone(buf.data(), cell.data(), c.w, c.h, c.first, w, rows));
        EXPECT_EQ(0, std::memcmp(expect.data(), buf.data(), expect.size()));
      }
      iBitmap_SetVectorLevel(IBMP_VECTOR_AVX512);
    }
  }
}

TEST(GrayToHalftone, BlackAndWhiteWhateverTheThresholds) {
  BYTE cell[256];
  DWORD cw = 0, ch = 0;
  ASSERT_EQ(1, MISC_GetHalftoneTable(0, &cw, &ch, cell, sizeof(cell)));
  for (BYTE g : {BYTE{0}, BYTE{255}}) {
    std::vector<BYTE> row(40, g);
    ASSERT_EQ(1, iBitmap_GrayToHalftone(row.data(), cell, 16, 16, 0, 40, 1));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g ? 0xFF : 0x00, row[static_cast<size_t>(i)]);
  }
  // With thresholds of 0 a bare comparison would print grey 0 as white, so this pins the exception
  // for black.
  BYTE zero[4] = {0, 0, 0, 0};
  std::vector<BYTE> row(8, 0);
  ASSERT_EQ(1, iBitmap_GrayToHalftone(row.data(), zero, 2, 2, 0, 8, 1));
  EXPECT_EQ(0, row[0]);  // a zero threshold does not whiten grey 0
  EXPECT_EQ(0, iBitmap_GrayToHalftone(row.data(), nullptr, 2, 2, 0, 8, 1));
}

TEST(GrayToLineart, ThresholdAndPadding) {
  // 220 stays black, 221 turns white; a packed row longer than needed is
  // filled with zero bytes.
  std::vector<BYTE> rows = {221, 220, 255, 0, 230, 9, 221, 221, 221, 0, 0, 0,
                            0,   0,   0,   0, 0,   0, 0,   0,   0,   0, 0, 255};
  ASSERT_EQ(1, iBitmap_GrayToLineart(rows.data(), 4, 12, 2));
  // The first eight pixels give 10101011, which is 0xAB, and the ninth gives 0x80. Twelve pixels
  // need 2 bytes, so the other 2 of each 4-byte row are zero. In the second row pixel 11 alone is
  // white: 0x80 >> 3 = 0x10.
  EXPECT_EQ((std::vector<BYTE>{0xAB, 0x80, 0, 0, 0x00, 0x10, 0, 0}), std::vector<BYTE>(rows.begin(), rows.begin() + 8));
  EXPECT_EQ(0, iBitmap_GrayToLineart(rows.data(), 1, 12, 1));  // row size too small
}

TEST(Filter3x3, NeighbourhoodEdgesAndDivisor) {
  // 3 x 3 box kernel over a 4 x 3 image: borders repeat the nearest pixel.
  std::vector<BYTE> img = {0, 90, 180, 255, 9, 9, 9, 9, 100, 100, 100, 100};
  const signed char box[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  std::vector<BYTE> a = img;
  // The return value is the number of rows filtered.
  ASSERT_EQ(3, iBitmap_ApplyFilter3x3(a.data(), 4, 3, 3, box));
  // Reads the untouched img, because a has been overwritten by now. For (0, 0) the clamped
  // neighbours add up to 90 + 90 + 27 = 207, and 207 / 9 = 23.
  auto ref = [&img](int x, int y) {
    int s = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int yy = std::clamp(y + dy, 0, 2), xx = std::clamp(x + dx, 0, 3);
        s += img[static_cast<size_t>(yy * 4 + xx)];
      }
    return s / 9;
  };
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ref(x, y), a[static_cast<size_t>(y * 4 + x)]) << x << "," << y;

  // Filtering only the first row of a band reads the real row below it.
  std::vector<BYTE> b = img;
  // Three rows are handed over but one is filtered. The result must equal the whole-image one,
  // which it would not if the row below were replaced by a repeated edge.
  ASSERT_EQ(1, iBitmap_ApplyFilter3x3(b.data(), 4, 3, 1, box));
  EXPECT_EQ(a[0], b[0]);
  EXPECT_EQ(img[4], b[4]);  // rows after the band stay as they were

  // Kernel sum 0 divides by 1 and clamps: a dark dot on white is the only
  // edge the quality filter marks.
  std::vector<BYTE> dot(5 * 5, 255);
  // Index 12 is column 2 of row 2. The filter packs its result to one byte a row here, so the mark
  // appears as 0x80 >> 2 = 0x20 in byte 2.
  dot[12] = 0;
  ASSERT_EQ(1, MISC_QualityFilter(dot.data(), 5, 5));
  for (int y = 0; y < 5; ++y) EXPECT_EQ(y == 2 ? 0x20 : 0x00, dot[static_cast<size_t>(y)]) << y;
}

// ---- scaler --------------------------------------------------------------------------

// The bilinear formula in double precision, image at once.
std::vector<double> ScaleReference(const std::vector<BYTE>& src, int sw, int sh, int tw, double xr, double yr) {
  // The small addition keeps a product that should be whole from falling to the number below
  // through floating-point error.
  int th = static_cast<int>(std::floor(sh * yr + 1e-7));
  std::vector<double> out(static_cast<size_t>(tw * th));
  // Reductions shift the sampling point and enlargements do not. At ratio 0.5, output 1 reads
  // position 1 / 0.5 + 0.5 = 2.5, halfway between source pixels 2 and 3.
  double cx = xr <= 1 ? 1 - xr : 0, cy = yr <= 1 ? 1 - yr : 0;
  for (int y = 0; y < th; ++y) {
    // Positions past the last row are held there, so the end of an enlargement repeats the edge
    // and does not read beyond the source.
    double sy = std::min(y / yr + cy, sh - 1.0);
    int top = static_cast<int>(sy), bottom = std::min(top + 1, sh - 1);
    double fy = sy - top;
    for (int x = 0; x < tw; ++x) {
      double sx = std::min(x / xr + cx, sw - 1.0);
      int l = static_cast<int>(sx), r = std::min(l + 1, sw - 1);
      double fx = sx - l;
      auto p = [&](int xx, int yy) { return static_cast<double>(src[static_cast<size_t>(yy * sw + xx)]); };
      // Adding 0.9 before the floor rounds up from a tenth: 76.05 stays 76 and 76.2 becomes 77.
      double v = p(l, top) * (1 - fx) * (1 - fy) + p(r, top) * fx * (1 - fy) + p(l, bottom) * (1 - fx) * fy +
                 p(r, bottom) * fx * fy + 0.9;
      out[static_cast<size_t>(y * tw + x)] = std::min(255.0, std::floor(v));
    }
  }
  return out;
}

// Feeds the source in pieces whose row counts cycle through chunks and joins whatever rows come
// back. One work object must serve the whole picture, as it carries the rows needed across the
// joins. The chunks must be above zero or the loop would not advance.
std::vector<BYTE> ScaleInChunks(const std::vector<BYTE>& src, int sw, int sh, int tw, double xr, double yr,
                                int bpp, const std::vector<int>& chunks) {
  iBitmap work{};
  int B = bpp / 8;
  std::vector<BYTE> out;
  size_t i = 0;
  for (int done = 0; done < sh; ++i) {
    int n = std::min(chunks[i % chunks.size()], sh - done);
    // The documented room, then a guard the call must leave alone.
    const size_t room = iBitmap_ScaleRowsMax(n, yr) * static_cast<size_t>(tw * B);
    std::vector<BYTE> part(room + 64, 0xA5);
    int got = iBitmap_ScaleProcess(&work, src.data() + static_cast<size_t>(done * sw * B), sw, sh, n, part.data(),
                                   tw, xr, yr, bpp);
    // Zero rows is a normal answer: at a ratio of 0.05 the 61 source rows make 3, so most one-row
    // calls return nothing.
    EXPECT_GE(got, 0);
    // Stopping here keeps a negative count out of the insert below.
    if (got < 0) break;
    EXPECT_LE(static_cast<size_t>(got) * static_cast<size_t>(tw * B), room);
    // The 64 guard bytes must keep their fill, which shows that iBitmap_ScaleRowsMax gives enough
    // room for what the call writes.
    EXPECT_EQ(std::vector<BYTE>(64, 0xA5), std::vector<BYTE>(part.begin() + static_cast<long>(room), part.end()))
        << "written past the room";
    out.insert(out.end(), part.begin(), part.begin() + got * tw * B);
    done += n;
  }
  // The call with zero arguments ends the job and frees the carried rows; the check after it sees
  // the block pointer cleared.
  iBitmap_ScaleProcess(&work, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
  EXPECT_EQ(nullptr, work.block);
  return out;
}

TEST(ScaleProcess, SameResultWhateverTheRowsPerCallAndCloseToTheFormula) {
  std::mt19937 rng(11);
  const int sw = 23, sh = 61;
  std::vector<BYTE> src(static_cast<size_t>(sw * sh));
  for (auto& b : src) b = static_cast<BYTE>(rng());
  // Reductions down to 1/20 (more carried rows than the enlargement
  // needs), unity and enlargements.
  for (double yr : {0.05, 0.3, 0.5, 0.77, 1.0, 1.5, 2.0, 3.7, 41.3}) {
    for (double xr : {0.4, 1.0, 2.5}) {
      SCOPED_TRACE(testing::Message() << "x " << xr << " y " << yr);
      int tw = static_cast<int>(sw * xr);
      // The whole source in one call is the yardstick: other splits must match it byte for byte,
      // while the formula is met to within one grey level.
      std::vector<BYTE> whole = ScaleInChunks(src, sw, sh, tw, xr, yr, 8, {sh});
      int th = static_cast<int>(std::floor(sh * yr + 1e-7));
      ASSERT_EQ(static_cast<size_t>(tw * th), whole.size());
      for (auto chunks : {std::vector<int>{1}, std::vector<int>{2, 5, 1}, std::vector<int>{7, 13}}) {
        EXPECT_EQ(whole, ScaleInChunks(src, sw, sh, tw, xr, yr, 8, chunks));
      }
      std::vector<double> ref = ScaleReference(src, sw, sh, tw, xr, yr);
      for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(ref[i], whole[i], 1.0) << i;
    }
  }
}

TEST(ScaleProcess, UnityReproducesTheSourceInEveryDepth) {
  std::mt19937 rng(5);
  for (int bpp : {8, 24, 32}) {
    std::vector<BYTE> src(static_cast<size_t>(19 * 9 * bpp / 8));
    for (auto& b : src) b = static_cast<BYTE>(rng());
    // At ratio 1.0 each sample falls exactly on a source pixel, so no blending takes place and the
    // copy must be exact. Rows are passed without padding, 57 bytes for 19 pixels of 24 bits.
    EXPECT_EQ(src, ScaleInChunks(src, 19, 9, 19, 1.0, 1.0, bpp, {4})) << bpp;
  }
}

TEST(ScaleProcess, RefusesBadOrChangedArguments) {
  iBitmap work{};
  std::vector<BYTE> src(100, 1), out(1000);
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_ScaleProcess(&work, src.data(), 10, 10, 1, out.data(), 10, 1.0, 1.0, 16));
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_ScaleProcess(&work, src.data(), 10, 10, 1, out.data(), 10, 0.0, 1.0, 8));
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_ScaleProcess(nullptr, src.data(), 10, 10, 1, out.data(), 10, 1.0, 1.0, 8));
  // The refused calls left work usable, and this one starts a job with one of the ten rows.
  EXPECT_EQ(1, iBitmap_ScaleProcess(&work, src.data(), 10, 10, 1, out.data(), 10, 1.0, 1.0, 8));
  // The job is already running, so a new target width and ratio are refused; the next call shows
  // that it can still go on with the old ones.
  EXPECT_EQ(IBMP_ERR_ARGS, iBitmap_ScaleProcess(&work, src.data(), 10, 10, 1, out.data(), 5, 0.5, 1.0, 8));
  // More rows than the source has left are not read.
  EXPECT_EQ(9, iBitmap_ScaleProcess(&work, src.data(), 10, 10, 50, out.data(), 10, 1.0, 1.0, 8));
  EXPECT_EQ(0, iBitmap_ScaleProcess(&work, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0));
  // The counter is back at zero, so the closing call has ended the job as well as freed its
  // memory.
  EXPECT_EQ(0, work.consumed);
}

}  // namespace
