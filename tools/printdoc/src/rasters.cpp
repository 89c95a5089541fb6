// Rasters as IPP Everywhere clients send them: PWG raster ("RaS2") and
// Apple's URF ("UNIRAST"), 8-bit grey or 24-bit colour pages, each line
// run-length coded. The file is checked and its pages found once; a page is
// decoded when it is printed, so a long job holds one page at a time.
#include <cstring>
#include <fstream>
#include <iterator>

#include "internal.h"

namespace printdoc {
namespace {

constexpr std::uint32_t kMaxSide = 60000;         // pixels a side
constexpr std::uint64_t kMaxPixels = 400u << 20;  // pixels a page
constexpr size_t kPwgHeader = 1796;
constexpr size_t kUrfHeader = 32;

std::uint32_t Big32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct PageRecord {
  size_t data = 0;  // the first byte of its coded lines
  std::uint32_t width = 0, height = 0, dpiX = 0, dpiY = 0;
  int channels = 1;     // 1 grey, 3 RGB
  bool black = false;   // 0 is white (device black), else 0 is black
};

// Decodes the page's lines (or only walks them, out null) from `at`; the
// position after them, or 0 when the data end early or a line overruns.
size_t DecodeLines(const std::vector<std::uint8_t>& b, size_t at, const PageRecord& page, std::uint8_t* out) {
  const size_t pixel = static_cast<size_t>(page.channels);
  const size_t line = page.width * pixel;
  const std::uint8_t white = page.black ? 0x00 : 0xFF;
  std::vector<std::uint8_t> row(line);
  for (std::uint32_t y = 0; y < page.height;) {
    if (at >= b.size()) return 0;
    std::uint32_t repeat = b[at++] + 1u;
    size_t x = 0;
    while (x < line) {
      if (at >= b.size()) return 0;
      std::uint8_t n = b[at++];
      if (n == 128) {  // the rest of the line is white
        std::memset(row.data() + x, white, line - x);
        x = line;
      } else if (n < 128) {  // one pixel, n + 1 times
        size_t count = (n + 1u) * pixel;
        if (at + pixel > b.size() || x + count > line) return 0;
        for (size_t i = 0; i < count; i += pixel) std::memcpy(row.data() + x + i, b.data() + at, pixel);
        at += pixel;
        x += count;
      } else {  // 257 - n pixels as they are
        size_t count = (257u - n) * pixel;
        if (at + count > b.size() || x + count > line) return 0;
        std::memcpy(row.data() + x, b.data() + at, count);
        at += count;
        x += count;
      }
    }
    if (repeat > page.height - y) return 0;
    for (; repeat > 0; --repeat, ++y) {
      if (out) std::memcpy(out + static_cast<size_t>(y) * line, row.data(), line);
    }
  }
  return at;
}

bool CheckSize(const PageRecord& p, int n, std::string* reason) {
  if (!p.width || !p.height || p.width > kMaxSide || p.height > kMaxSide ||
      std::uint64_t(p.width) * p.height > kMaxPixels || !p.dpiX || !p.dpiY || p.dpiX > 9600 || p.dpiY > 9600) {
    *reason = "is a raster whose page " + std::to_string(n) + " has a size or resolution out of range";
    return false;
  }
  return true;
}

// The pages of a PWG raster, or false with the reason.
bool IndexPwg(const std::vector<std::uint8_t>& b, std::vector<PageRecord>* pages, std::string* reason) {
  size_t at = 4;
  while (at < b.size()) {
    const int n = static_cast<int>(pages->size()) + 1;
    if (b.size() - at < kPwgHeader) {
      *reason = "is a PWG raster cut off in the header of page " + std::to_string(n);
      return false;
    }
    const std::uint8_t* h = b.data() + at;
    PageRecord p;
    p.dpiX = Big32(h + 276);
    p.dpiY = Big32(h + 280);
    p.width = Big32(h + 372);
    p.height = Big32(h + 376);
    std::uint32_t bitsPerColor = Big32(h + 384), bitsPerPixel = Big32(h + 388), bytesPerLine = Big32(h + 392);
    std::uint32_t order = Big32(h + 396), space = Big32(h + 400);
    // sGray 18, sRGB 19, and the device spaces grey 0, RGB 1, black 3.
    if (space == 18 || space == 0 || space == 3) p.channels = 1;
    else if (space == 19 || space == 1) p.channels = 3;
    else p.channels = 0;
    p.black = space == 3;
    if (!CheckSize(p, n, reason)) return false;
    if (bitsPerColor != 8 || !p.channels || order != 0 || bitsPerPixel != 8u * p.channels ||
        bytesPerLine != p.width * p.channels) {
      *reason = "is a PWG raster of a kind not printed here (8-bit grey and 24-bit sRGB are)";
      return false;
    }
    p.data = at + kPwgHeader;
    at = DecodeLines(b, p.data, p, nullptr);
    if (!at) {
      *reason = "is a PWG raster whose page " + std::to_string(n) + " has fewer or longer lines than its header says";
      return false;
    }
    pages->push_back(p);
  }
  return true;
}

bool IndexUrf(const std::vector<std::uint8_t>& b, std::vector<PageRecord>* pages, std::string* reason) {
  if (b.size() < 12) {
    *reason = "is an URF raster cut off in its header";
    return false;
  }
  // 0 pages: a writer that did not know them beforehand (Ghostscript).
  const std::uint32_t count = Big32(b.data() + 8);
  size_t at = 12;
  for (std::uint32_t n = 1; at < b.size() || n <= count; ++n) {
    if (b.size() - at < kUrfHeader) {
      *reason = "is an URF raster cut off in the header of page " + std::to_string(n);
      return false;
    }
    const std::uint8_t* h = b.data() + at;
    PageRecord p;
    std::uint8_t bits = h[0], space = h[1];
    p.width = Big32(h + 12);
    p.height = Big32(h + 16);
    p.dpiX = p.dpiY = Big32(h + 20);
    if (!CheckSize(p, static_cast<int>(n), reason)) return false;
    // Grey: sGray 0 or device grey 4; colour: sRGB 1, Adobe RGB 3, RGB 5.
    if (bits == 8 && (space == 0 || space == 4)) p.channels = 1;
    else if (bits == 24 && (space == 1 || space == 3 || space == 5)) p.channels = 3;
    else {
      *reason = "is an URF raster of a kind not printed here (8-bit grey and 24-bit colour are)";
      return false;
    }
    p.data = at + kUrfHeader;
    at = DecodeLines(b, p.data, p, nullptr);
    if (!at) {
      *reason = "is an URF raster whose page " + std::to_string(n) + " has fewer or longer lines than its header says";
      return false;
    }
    pages->push_back(p);
  }
  if (count && pages->size() != count) {
    *reason = "is an URF raster of " + std::to_string(pages->size()) + " pages whose header says " +
              std::to_string(count);
    return false;
  }
  return true;
}

class RasterDocument : public Document {
 public:
  RasterDocument(std::vector<std::uint8_t> bytes, std::vector<PageRecord> pages)
      : bytes_(std::move(bytes)), pages_(std::move(pages)) {}

  int PageCount(const PageGeometry&) override { return static_cast<int>(pages_.size()); }
  int Orientation(int index) override {
    Document* page = Page(index);
    return page ? page->Orientation(0) : 1;
  }
  const PageBitmap* Picture(int index, const PageGeometry& g, PageBitmap* place) override {
    Document* page = Page(index);
    return page ? page->Picture(0, g, place) : nullptr;
  }
  bool Render(int index, const PageGeometry& g, int top, int rows, PageBitmap* out, std::string* reason) override {
    Document* page = Page(index);
    if (!page) {
      *reason = "has no page " + std::to_string(index + 1);
      return false;
    }
    return page->Render(0, g, top, rows, out, reason);
  }

 private:
  // The page decoded as a picture of its own resolution; the last one is kept.
  Document* Page(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return nullptr;
    if (index == current_) return page_.get();
    const PageRecord& r = pages_[index];
    struct Picture p;
    p.dpiX = r.dpiX;
    p.dpiY = r.dpiY;
    p.bitmap.format = r.channels == 3 ? PageBitmap::kRgb24 : PageBitmap::kGray8;
    p.bitmap.width = static_cast<int>(r.width);
    p.bitmap.height = static_cast<int>(r.height);
    p.bitmap.stride = static_cast<int>(r.width) * r.channels;
    p.bitmap.data.resize(static_cast<size_t>(p.bitmap.stride) * r.height);
    DecodeLines(bytes_, r.data, r, p.bitmap.data.data());
    if (r.black) {
      for (std::uint8_t& v : p.bitmap.data) v = static_cast<std::uint8_t>(255 - v);
    }
    std::vector<struct Picture> one;
    one.push_back(std::move(p));
    page_ = PicturesAsDocument(std::move(one));
    current_ = index;
    return page_.get();
  }

  std::vector<std::uint8_t> bytes_;
  std::vector<PageRecord> pages_;
  int current_ = -1;
  std::unique_ptr<Document> page_;
};

}  // namespace

std::unique_ptr<Document> OpenRaster(const std::string& path, std::string* reason) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<PageRecord> pages;
  bool pwg = bytes.size() >= 4 && std::memcmp(bytes.data(), "RaS2", 4) == 0;
  if (!(pwg ? IndexPwg(bytes, &pages, reason) : IndexUrf(bytes, &pages, reason))) return nullptr;
  if (pages.empty()) {
    *reason = "is a raster without pages";
    return nullptr;
  }
  return std::make_unique<RasterDocument>(std::move(bytes), std::move(pages));
}

}  // namespace printdoc
