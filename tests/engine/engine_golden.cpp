// Helpers of the engine tests (see engine_golden.h).
#include "engine_golden.h"

#include <png.h>

#include <cstdlib>
#include <cstring>

#include "test_root.h"

namespace enginetest {

// Bitmap creates an engine surface and keeps it locked, so that Get, Set and Fill can reach its
// pixels directly through the scan pointer and stride. If creation fails, both members stay null
// and so() returns null; the pixel methods do not check for that. MatchesGolden writes a surface
// to PNG, reads that file and the golden one back through ReadPng, and compares the RGB bytes. In
// update mode it writes the golden file and compares nothing.
Bitmap::Bitmap(LONG cx, LONG cy, ULONG format, FLONG flags) {
  h_ = EngCreateBitmap(SIZEL{cx, cy}, 0, format, flags, nullptr);
  if (h_) so_ = EngLockSurface(reinterpret_cast<HSURF>(h_));
}

// The lock is released before the surface it belongs to is deleted.
Bitmap::~Bitmap() {
  if (so_) EngUnlockSurface(so_);
  if (h_) EngDeleteSurface(reinterpret_cast<HSURF>(h_));
}

namespace {
int Bpp(ULONG f) {
  switch (f) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    default: return 32;
  }
}
}  // namespace

ULONG Bitmap::Get(LONG x, LONG y) const {
  // lDelta is signed and is negative for bottom-up bitmaps, where pvScan0 still points at the top
  // row; y therefore counts downwards in both layouts.
  const BYTE* line = static_cast<const BYTE*>(so_->pvScan0) + static_cast<std::ptrdiff_t>(y) * so_->lDelta;
  switch (Bpp(so_->iBitmapFormat)) {
    // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
    case 1: return (line[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? (line[x / 2] & 15) : (line[x / 2] >> 4);
    case 8: return line[x];
    case 16: return line[2 * x] | (line[2 * x + 1] << 8);
    // Bytes lie blue, green, red, so the value reads as 0xRRGGBB.
    case 24: return line[3 * x] | (line[3 * x + 1] << 8) | (line[3 * x + 2] << 16);
    default: {
      ULONG v;
      std::memcpy(&v, line + 4 * x, 4);
      return v;
    }
  }
}

// Mirrors the layout of Get. Bits of v beyond the format's depth are dropped, and below 8 bits the
// neighbours sharing the byte are kept.
void Bitmap::Set(LONG x, LONG y, ULONG v) {
  BYTE* line = static_cast<BYTE*>(so_->pvScan0) + static_cast<std::ptrdiff_t>(y) * so_->lDelta;
  switch (Bpp(so_->iBitmapFormat)) {
    case 1:
      line[x / 8] = static_cast<BYTE>((line[x / 8] & ~(0x80 >> (x % 8))) | ((v & 1) << (7 - x % 8)));
      break;
    case 4:
      line[x / 2] = (x & 1) ? static_cast<BYTE>((line[x / 2] & 0xF0) | (v & 15))
                            : static_cast<BYTE>((line[x / 2] & 0x0F) | ((v & 15) << 4));
      break;
    case 8: line[x] = static_cast<BYTE>(v); break;
    case 16:
      line[2 * x] = static_cast<BYTE>(v);
      line[2 * x + 1] = static_cast<BYTE>(v >> 8);
      break;
    case 24:
      line[3 * x] = static_cast<BYTE>(v);
      line[3 * x + 1] = static_cast<BYTE>(v >> 8);
      line[3 * x + 2] = static_cast<BYTE>(v >> 16);
      break;
    default: std::memcpy(line + 4 * x, &v, 4);
  }
}

void Bitmap::Fill(ULONG v) {
  for (LONG y = 0; y < so_->sizlBitmap.cy; ++y) {
    for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) Set(x, y, v);
  }
}

// width and height are written only on success, so callers should initialise them.
std::vector<unsigned char> ReadPng(const std::string& path, unsigned* width, unsigned* height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Set between the two read calls: libpng then converts whatever the file holds to three bytes a
  // pixel, without row padding.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return out;
}

::testing::AssertionResult MatchesGolden(SURFOBJ* so, HPALETTE palette, const std::string& name) {
  std::string golden = std::string(QUORLEN_GOLDEN_DIR) + "/" + name + ".png";
  const char* update = std::getenv("QUORLEN_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    if (!plat::EngWriteSurfacePng(so, palette, golden.c_str())) {
      return ::testing::AssertionFailure() << "cannot write " << golden;
    }
    return ::testing::AssertionSuccess() << "updated";
  }
  std::string dir = testroot::Fresh();
  std::string mine = dir + "/" + name + ".png";
  if (!plat::EngWriteSurfacePng(so, palette, mine.c_str())) {
    return ::testing::AssertionFailure() << "cannot write " << mine;
  }
  unsigned gw = 0, gh = 0, mw = 0, mh = 0;
  std::vector<unsigned char> g = ReadPng(golden, &gw, &gh);
  // If this file cannot be read, mw and mh stay 0 and the size check below fails before m is
  // indexed. Equal sizes also mean equal byte counts.
  std::vector<unsigned char> m = ReadPng(mine, &mw, &mh);
  if (g.empty()) return ::testing::AssertionFailure() << "no golden picture " << golden;
  if (gw != mw || gh != mh) {
    plat::EngDumpSurface(so, palette, name.c_str());
    return ::testing::AssertionFailure() << name << ": size " << mw << "x" << mh << ", golden " << gw << "x" << gh;
  }
  for (size_t i = 0; i < g.size(); ++i) {
    if (g[i] != m[i]) {
      plat::EngDumpSurface(so, palette, name.c_str());
      // Three bytes a pixel: at width 48, byte 300 is pixel 100, reported as (4, 2).
      size_t px = i / 3;
      return ::testing::AssertionFailure() << name << ": pixel (" << px % gw << ", " << px / gw
                                           << ") differs from the golden picture";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace enginetest
