// Band image processing: the 90- and 180-degree turns and the inversion on
// an asymmetric image against a pixel-by-pixel reference, the black dot
// count, placement on the paper, the reduction of a grey page, the
// watermark merge and the back-side turn of duplex printers.
#include "pipeline_fixture.h"

#include <support/bitmap.h>

using namespace pipetest;

namespace {

// A 1-bit image of w x h pixels with lines of lineBytes bytes: an "L" in the
// top-left corner, a dot near the bottom right, noise; padding bits 0.
struct Bits {
  DWORD w, h, lineBytes;
  std::vector<BYTE> data;
  Bits(DWORD width, DWORD height, DWORD lb = 0) : w(width), h(height), lineBytes(lb ? lb : (width + 7) / 8) {
    data.assign(static_cast<size_t>(lineBytes) * h, 0);
  }
  bool Get(DWORD x, DWORD y) const { return data[static_cast<size_t>(y) * lineBytes + x / 8] & (0x80 >> (x % 8)); }
  void Set(DWORD x, DWORD y, bool v) {
    BYTE& b = data[static_cast<size_t>(y) * lineBytes + x / 8];
    b = v ? (b | (0x80 >> (x % 8))) : (b & ~(0x80 >> (x % 8)));
  }
};

Bits Asymmetric(DWORD w, DWORD h, DWORD lineBytes = 0) {
  Bits b(w, h, lineBytes);
  unsigned s = w * 31 + h;
  for (DWORD y = 0; y < h; ++y) {
    for (DWORD x = 0; x < w; ++x) {
      s = s * 1103515245u + 12345u;
      bool v = (x == 0 && y < h / 2) || (y == 0 && x < w / 3) || ((s >> 16) % 7 == 0);
      b.Set(x, y, v);
    }
  }
  b.Set(w - 2 < w ? w - 2 : 0, h - 1, true);
  return b;
}

TEST(Band, TurnsMatchThePixelReference) {
  const DWORD sizes[][2] = {{8, 8}, {13, 21}, {64, 40}, {33, 7}, {1, 9}, {100, 3}};
  for (auto [w, h] : sizes) {
    Bits src = Asymmetric(w, h);
    for (int direction : {0, 1}) {
      Bits dst(h, w);
      Band_Rotate90(src.data.data(), dst.data.data(), src.lineBytes, dst.lineBytes, w, h, direction);
      for (DWORD y = 0; y < w; ++y) {
        for (DWORD x = 0; x < h; ++x) {
          // Clockwise: line i is column i from the bottom up; counter-
          // clockwise: line i is column W - 1 - i from the top.
          bool want = direction == 1 ? src.Get(y, h - 1 - x) : src.Get(w - 1 - y, x);
          ASSERT_EQ(dst.Get(x, y), want) << w << "x" << h << " dir " << direction << " at " << x << "," << y;
        }
        for (DWORD x = h; x < dst.lineBytes * 8; ++x) ASSERT_FALSE(dst.Get(x, y)) << "padding stays 0";
      }
    }
    // 180 degrees, with lines padded beyond the width and to 4 bytes.
    for (DWORD lineBytes : {(w + 7) / 8, ((w + 7) / 8 + 3) / 4 * 4}) {
      Bits turned = Asymmetric(w, h, lineBytes);
      Bits orig = turned;
      Band_Rotate180(turned.data.data(), lineBytes, w, h);
      for (DWORD y = 0; y < h; ++y) {
        for (DWORD x = 0; x < w; ++x) ASSERT_EQ(turned.Get(x, y), orig.Get(w - 1 - x, h - 1 - y)) << w << "x" << h;
      }
      Band_Rotate180(turned.data.data(), lineBytes, w, h);
      for (DWORD y = 0; y < h; ++y) {
        for (DWORD x = 0; x < w; ++x) ASSERT_EQ(turned.Get(x, y), orig.Get(x, y));
      }
    }
  }
}

PAGEJOB JobOf(const Bits& b) {
  PAGEJOB job{};
  job.fmWidth = b.w;
  job.fmHeight = b.h;
  job.fmWidthBytes = b.lineBytes;
  job.len = static_cast<DWORD>(b.data.size());
  job.data = static_cast<BYTE*>(std::malloc(b.data.size()));
  std::memcpy(job.data, b.data.data(), b.data.size());
  job.NUP = 1;
  job.DuplexMode = 1;
  job.orientation = 1;
  job.XPhys = b.w;
  job.YPhys = b.h;
  return job;
}

TEST(Band, EnhanceInvertsTurnsAndCountsDots) {
  // Odd widths, a width whose used bytes fill whole words, whole-byte pages
  // that are one run, and lines padded past the width.
  const DWORD sizes[][3] = {{37, 19, 0}, {63, 5, 0}, {512, 9, 0}, {4960, 4, 0}, {1001, 3, 132}, {64, 6, 12}};
  struct Case {
    DWORD negative;
    SHORT rotate180;
  } cases[] = {{0, 0}, {0, 1}, {1, 0}};
  for (auto [w, h, lb] : sizes) {
    Bits src = Asymmetric(w, h, lb);
    // Noise in the padding of the source: the printed page never shows it.
    for (DWORD y = 0; y < h; ++y) {
      for (DWORD x = w; x < src.lineBytes * 8; ++x) src.Set(x, y, (x + y) % 3 == 0);
    }
    size_t white = 0;
    for (DWORD y = 0; y < src.h; ++y) {
      for (DWORD x = 0; x < src.w; ++x) white += src.Get(x, y);
    }
    // Every instruction set the processor has gives the same page.
    for (int level = IBMP_VECTOR_AVX512; level >= IBMP_VECTOR_PLAIN; --level) {
      if (iBitmap_SetVectorLevel(level) != level) continue;
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " lines " << src.lineBytes << " level " << level
                                        << " negative " << c.negative << " turn " << c.rotate180);
        PAGEJOB job = JobOf(src);
        job.negative = c.negative;
        job.rotate180 = c.rotate180;
        ASSERT_EQ(Band_EnhanceProc(&job), 1);
        ASSERT_EQ(job.fmWidth, src.w) << "a portrait page fed short edge first is not turned";
        Bits got(job.fmWidth, job.fmHeight, job.fmWidthBytes);
        std::memcpy(got.data.data(), job.data, job.len);
        size_t set = 0;
        for (DWORD y = 0; y < src.h; ++y) {
          for (DWORD x = 0; x < src.w; ++x) {
            bool v = c.rotate180 ? src.Get(src.w - 1 - x, src.h - 1 - y) : src.Get(x, y);
            bool want = c.negative ? v : !v;
            ASSERT_EQ(got.Get(x, y), want) << x << "," << y;
            set += want;
          }
          if (!c.negative) {
            for (DWORD x = src.w; x < got.lineBytes * 8; ++x) ASSERT_FALSE(got.Get(x, y)) << "padding 0 at " << x;
          }
        }
        EXPECT_EQ(job.BlackDotCount, set) << "the dots inside the width only";
        if (!c.negative) {
          EXPECT_EQ(set, static_cast<size_t>(src.w) * src.h - white);
        }
        Band_FreePageResource(&job);
      }
    }
    iBitmap_SetVectorLevel(IBMP_VECTOR_AVX512);
  }
}

TEST(Band, BackSidesOfLongEdgeDuplexAreTurned) {
  Bits src = Asymmetric(24, 10);
  src.Set(23, 9, false);  // corners differ: the "L" corner is set, its opposite not
  for (DWORD page : {1u, 2u, 3u, 4u}) {
    PAGEJOB job = JobOf(src);
    job.DriverFeature = 1u << 24;
    job.DuplexMode = 171;
    job.epPageIndex = page;
    ASSERT_EQ(Band_EnhanceProc(&job), 1);
    bool turned = page % 2 == 0;  // sheet = page / 1-up
    bool corner = job.data[0] & 0x80;  // inverted: the "L" corner 0, its opposite 1
    EXPECT_EQ(corner, turned) << "page " << page;
    Band_FreePageResource(&job);
  }
}

TEST(Band, PlacementCentresOnWholeBytes) {
  HANDLE printer = drvfix::InstallPrinter(u"Office");
  Pdev p = MakePdev(printer, 0, kA4, 0, 0, 1, 0);
  PAGEJOB job{};
  Page_GetPageSetting(p.get(), &job);
  LONG w = 0, h = 0;
  ASSERT_EQ(Lres_CalPaperSize(job.paperTable, kA4, 0, 0, 1, 600, job.DriverFeature, 1000, 1,
                              static_cast<LONG>(job.PageMargin), &w, &h), 1);
  // 101 pixels narrower and 40 lines shorter than the paper, all black.
  Bits src(static_cast<DWORD>(w) - 101, static_cast<DWORD>(h) - 40);
  job.fmWidth = src.w;
  job.fmHeight = src.h;
  job.fmWidthBytes = src.lineBytes;
  job.len = static_cast<DWORD>(src.data.size());
  job.data = static_cast<BYTE*>(std::calloc(1, src.data.size()));
  for (SHORT centre : {0, 1}) {
    PAGEJOB placed = job;
    placed.data = static_cast<BYTE*>(std::malloc(job.len));
    std::memcpy(placed.data, job.data, job.len);
    placed.CenterImage = centre;
    ASSERT_EQ(Band_WholePageAdjust(&placed), 1);
    ASSERT_EQ(placed.fmWidth, static_cast<DWORD>(w));
    ASSERT_EQ(placed.fmHeight, static_cast<DWORD>(h));
    Bits got(placed.fmWidth, placed.fmHeight, placed.fmWidthBytes);
    std::memcpy(got.data.data(), placed.data, placed.len);
    DWORD x0 = centre ? 48 : 0, y0 = centre ? 20 : 0;
    for (DWORD y : {y0 - (y0 ? 1 : 0), y0, y0 + src.h - 1, y0 + src.h}) {
      for (DWORD x : {x0 - (x0 ? 1 : 0), x0, x0 + src.w - 1, x0 + src.w}) {
        if (x >= got.w || y >= got.h) continue;
        bool inside = x >= x0 && x < x0 + src.w && y >= y0 && y < y0 + src.h;
        EXPECT_EQ(got.Get(x, y), !inside) << "centre " << centre << " at " << x << "," << y;
      }
    }
    Band_FreePageResource(&placed);
  }
  Band_FreePageResource(&job);
  ClosePrinter(printer);
}

TEST(Band, ReducedGreyPageTakesWholeWords) {
  PAGEJOB job{};
  job.epType = DEV_8BPP_GRAY;
  job.fmWidth = job.fmWidthBytes = 4960;
  job.fmHeight = 7008;
  job.len = job.fmWidth * job.fmHeight;
  job.data = static_cast<BYTE*>(std::malloc(job.len));
  std::memset(job.data, 0x80, job.len);
  job.imgScale = 500;
  ASSERT_EQ(Band_ScalePage(&job), 1);
  EXPECT_EQ(job.fmWidth, 2464u);
  EXPECT_EQ(job.fmHeight, 3488u);
  EXPECT_EQ(job.imgScale, 496);
  EXPECT_EQ(job.data[static_cast<size_t>(job.fmWidth) * 1000 + 1000], 0x80);
  Band_FreePageResource(&job);
}

// A 1-bit BMP file image of w x h, rows top-down, all black.
std::vector<BYTE> BlackBmp(LONG w, LONG h) {
  DWORD row = ((static_cast<DWORD>(w) + 31) / 32) * 4;
  std::vector<BYTE> b(62 + row * static_cast<DWORD>(h), 0);
  auto put32 = [&](size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<DWORD>(b.size()));
  put32(10, 62);
  put32(14, 40);
  put32(18, static_cast<DWORD>(w));
  put32(22, static_cast<DWORD>(-h));
  b[26] = 1;
  b[28] = 1;
  put32(58, 0x00FFFFFF);
  return b;
}

TEST(Band, WatermarkMergedOnThePageOfItsPlane) {
  HANDLE printer = drvfix::InstallPrinter(u"Office");
  Pdev p = MakePdev(printer, 0, kCustom, 300, 200, 1, 0);
  std::vector<BYTE> wm = BlackBmp(16, 8);
  p->lpWM = wm.data();
  p->lpWMSize = static_cast<DWORD>(wm.size());
  p->flag |= PDEV_WMBG;
  p->WMBGApply = 1;
  for (SHORT plane : {0, 1}) {
    p->epPageCount = 1;
    PAGEJOB job{};
    ASSERT_EQ(Page_GetMemPage(p.get(), &job, 0), 1);
    EXPECT_EQ(job.wmKind, 2);
    job.TwinPageIndex = plane;
    ASSERT_EQ(Band_PrintOneBandProc(&job), 1);
    for (DWORD y = 0; y < 10; ++y) {
      bool black = plane == 0 && y < 8;
      EXPECT_EQ(job.data[static_cast<size_t>(y) * job.fmWidthBytes], black ? 0x00 : 0xFF) << y;
      EXPECT_EQ(job.data[static_cast<size_t>(y) * job.fmWidthBytes + 2], 0xFF) << y;
    }
    Band_FreePageResource(&job);
  }
  // Only after the first page with WMBGApply 0.
  p->WMBGApply = 0;
  p->epPageCount = 1;
  PAGEJOB first{};
  Page_GetPageSetting(p.get(), &first);
  EXPECT_EQ(first.wmKind, 0);
  p->epPageCount = 2;
  Page_GetPageSetting(p.get(), &first);
  EXPECT_EQ(first.wmKind, 2);
  p->lpWM = nullptr;
  ClosePrinter(printer);
}

}  // namespace
