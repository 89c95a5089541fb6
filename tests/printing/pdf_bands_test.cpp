// A PDF page drawn band by band: the bands of any height and start are the
// page drawn at once, pictures scaled onto the page included (the page is
// read once and each band takes its rows of the same drawing).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <printdoc/document.h>

#include "examples.h"

namespace {

// The bitmap's rows as R, G, B bytes (a 1-bit band black and white).
std::vector<std::uint8_t> Rgb(const printdoc::PageBitmap& bm) {
  if (bm.format == printdoc::PageBitmap::kRgb24) return bm.data;
  std::vector<std::uint8_t> rgb(static_cast<size_t>(bm.width) * bm.height * 3, 0xFF);
  for (int y = 0; y < bm.height; ++y) {
    for (int x = 0; x < bm.width; ++x) {
      if (!(bm.data[static_cast<size_t>(y) * bm.stride + x / 8] & (0x80 >> (x % 8)))) continue;
      std::uint8_t* px = &rgb[(static_cast<size_t>(y) * bm.width + x) * 3];
      px[0] = px[1] = px[2] = 0;
    }
  }
  return rgb;
}

TEST(PdfBands, BandsOfAnyHeightAreThePageDrawnWhole) {
  std::string reason;
  auto doc = printdoc::OpenDocument(printtest::Examples() + "/example.pdf", &reason);
  ASSERT_TRUE(doc) << reason;
  printdoc::PageGeometry g;
  g.originX = g.originY = 94;
  g.width = 4772;
  g.height = 6826;
  // Page 1 is black text (1 bit), page 3 a photo and a grey ramp (colour).
  for (int index : {0, 2}) {
    printdoc::PageBitmap whole;
    ASSERT_TRUE(doc->Render(index, g, 0, -1, &whole, &reason)) << reason;
    std::vector<std::uint8_t> joined;
    printdoc::PageBitmap band;
    for (int top = 0, rows = 333; top < g.height; top += rows, rows = rows * 3 / 2 + 17) {
      ASSERT_TRUE(doc->Render(index, g, top, rows, &band, &reason)) << reason;
      ASSERT_EQ(band.y, top);
      std::vector<std::uint8_t> rgb = Rgb(band);
      joined.insert(joined.end(), rgb.begin(), rgb.end());
    }
    std::vector<std::uint8_t> expected = Rgb(whole);
    ASSERT_EQ(joined.size(), expected.size());
    EXPECT_TRUE(joined == expected) << "page " << index + 1;
  }
}

}  // namespace
