// PWG raster and URF documents as IPP Everywhere clients send them: pages
// decoded whole, and rasters whose headers or lines do not add up refused
// with the reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <printdoc/document.h>

#include "test_root.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes* b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// One line coded as literal pixels: its repeat byte, then 257 - n and the n pixels.
void Line(Bytes* b, const Bytes& pixels, int channels) {
  b->push_back(0);
  b->push_back(static_cast<std::uint8_t>(257 - pixels.size() / channels));
  b->insert(b->end(), pixels.begin(), pixels.end());
}

// A PWG page header of width x height at 300 dpi in a colour space (18
// sGray, 19 sRGB, 3 black) of 8 bits a colour.
Bytes PwgHeader(std::uint32_t width, std::uint32_t height, std::uint32_t space, std::uint32_t bits = 8) {
  Bytes h(1796, 0);
  int channels = space == 19 ? 3 : 1;
  Put32(&h, 276, 300);
  Put32(&h, 280, 300);
  Put32(&h, 372, width);
  Put32(&h, 376, height);
  Put32(&h, 384, bits);
  Put32(&h, 388, bits * channels);
  Put32(&h, 392, width * channels * bits / 8);
  Put32(&h, 400, space);
  return h;
}

Bytes UrfPageHeader(std::uint8_t bits, std::uint8_t space, std::uint32_t width, std::uint32_t height) {
  Bytes h(32, 0);
  h[0] = bits;
  h[1] = space;
  Put32(&h, 12, width);
  Put32(&h, 16, height);
  Put32(&h, 20, 300);
  return h;
}

std::string Write(const std::string& name, const Bytes& bytes) {
  std::string path = testroot::Root() + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kPwgSync = {'R', 'a', 'S', '2'};
const Bytes kUrfSync = {'U', 'N', 'I', 'R', 'A', 'S', 'T', 0};

TEST(RasterDocument, PagesDecodeWhole) {
  // Page 1: grey, two lines of four pixels, the second repeated once more.
  Bytes grey = PwgHeader(4, 3, 18);
  Line(&grey, {0, 64, 128, 255}, 1);
  grey.insert(grey.end(), {1, 3, 9});  // two lines of one pixel 9 four times
  // Page 2: device black (0 is white), one line.
  Bytes black = PwgHeader(2, 1, 3);
  Line(&black, {0, 255}, 1);
  // Page 3: sRGB, one line of two pixels.
  Bytes colour = PwgHeader(2, 1, 19);
  Line(&colour, {255, 0, 0, 0, 0, 255}, 3);
  std::string reason;
  auto doc = printdoc::OpenDocument(Write("three.pwg", Cat({kPwgSync, grey, black, colour})), &reason);
  ASSERT_TRUE(doc) << reason;
  printdoc::PageGeometry g;
  g.width = g.height = 4000;
  ASSERT_EQ(doc->PageCount(g), 3);
  printdoc::PageBitmap place;
  const printdoc::PageBitmap* p = doc->Picture(0, g, &place);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->format, printdoc::PageBitmap::kGray8);
  EXPECT_EQ(p->data, (Bytes{0, 64, 128, 255, 9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(place.width, 8);  // 4 pixels at 300 dpi on the 600 dpi page
  p = doc->Picture(1, g, &place);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->data, (Bytes{255, 0}));
  p = doc->Picture(2, g, &place);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->format, printdoc::PageBitmap::kRgb24);
  EXPECT_EQ(p->data, (Bytes{255, 0, 0, 0, 0, 255}));

  // URF: a page count of 0 is a writer that did not know it.
  Bytes urf = Cat({kUrfSync, Bytes{0, 0, 0, 0}, UrfPageHeader(8, 0, 2, 1)});
  Line(&urf, {10, 20}, 1);
  doc = printdoc::OpenDocument(Write("one.urf", urf), &reason);
  ASSERT_TRUE(doc) << reason;
  EXPECT_EQ(doc->PageCount(g), 1);
}

TEST(RasterDocument, RastersThatDoNotAddUpAreRefused) {
  Bytes fewer = PwgHeader(4, 5, 18);  // five lines said, one there
  Line(&fewer, {1, 2, 3, 4}, 1);
  Bytes longer = PwgHeader(2, 1, 18);  // a line of four pixels on a page two wide
  Line(&longer, {1, 2, 3, 4}, 1);
  Bytes oneBit = PwgHeader(8, 1, 3, 1);
  oneBit.insert(oneBit.end(), {0, 0, 0xFF});
  Bytes huge = PwgHeader(70000, 10, 18);
  Bytes miscounted = Cat({kUrfSync, Bytes{0, 0, 0, 2}, UrfPageHeader(8, 0, 2, 1)});
  Line(&miscounted, {10, 20}, 1);
  Bytes urfCut = Cat({kUrfSync, Bytes{0, 0, 0, 1}, Bytes(10, 0)});
  const struct {
    const char* name;
    Bytes bytes;
    const char* reason;
  } kCases[] = {
      {"cut.pwg", Cat({kPwgSync, Bytes(100, 0)}), "cut off in the header of page 1"},
      {"fewer.pwg", Cat({kPwgSync, fewer}), "has fewer or longer lines than its header says"},
      {"longer.pwg", Cat({kPwgSync, longer}), "has fewer or longer lines than its header says"},
      {"onebit.pwg", Cat({kPwgSync, oneBit}), "of a kind not printed here"},
      {"huge.pwg", Cat({kPwgSync, huge}), "size or resolution out of range"},
      {"miscounted.urf", miscounted, "cut off in the header of page 2"},
      {"cut.urf", urfCut, "cut off in the header of page 1"},
  };
  for (const auto& c : kCases) {
    std::string reason;
    EXPECT_FALSE(printdoc::OpenDocument(Write(c.name, c.bytes), &reason)) << c.name;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
}

}  // namespace
