// Test helpers: BMP files written and read back byte by byte, independent
// of the toolkit's own reader, and PNG/JPEG fixtures made with the
// libraries' encoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "test_root.h"

namespace bmptest {

// Builds BMP, PNG and JPEG files for the tests and decodes BMP results for checking. `Make` lays
// out a BMP in memory, `WriteFile` stores it, and `Load` reads a file back into a `Bmp`, which
// keeps all the bytes next to the decoded header fields. Rows are counted from the top of the
// picture on both sides, whichever way the file stores them. `Row` returns a pointer into `bytes`,
// so the `Bmp` must outlive it, and callers pick the pixel accessor that fits `bpp`.
struct Bmp {
  int32_t width = 0, height = 0;  // height as stored (may be negative)
  int bpp = 0;
  uint32_t offBits = 0, fileSize = 0, infoSize = 0, colours = 0;
  int32_t xPpm = 0;
  std::vector<uint8_t> palette;   // 4 bytes per entry
  std::vector<uint8_t> bytes;     // the whole file

  // Bits are rounded up to whole bytes, then to a multiple of four as BMP requires: 130 pixels at
  // 1 bit need 17 bytes and take 20.
  uint32_t RowBytes() const { return ((static_cast<uint32_t>(width) * bpp + 7) / 8 + 3) & ~3u; }
  // Byte of a row counted from the top of the picture.
  const uint8_t* Row(int top) const {
    // With a positive height the file starts with the bottom row, so for height 3 the top row is
    // file row 2. A negative height means the rows are already in top-down order.
    int fileRow = height > 0 ? height - 1 - top : top;
    return bytes.data() + offBits + static_cast<size_t>(fileRow) * RowBytes();
  }
  // Yields the stored palette index, which equals the grey level only with a grey palette.
  int Pixel8(int x, int top) const { return Row(top)[x]; }
  // The leftmost pixel sits in the highest bit: x = 10 is read from byte 1, shifted right by 5.
  int Bit(int x, int top) const { return (Row(top)[x / 8] >> (7 - x % 8)) & 1; }
};

// The last byte is widened to unsigned before the shift, so values from 128 up do not run into the
// sign bit of an int. The caller ensures that `o + 3` is in range.
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t o) {
  return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<uint32_t>(b[o + 3]) << 24;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file shorter than the 54 bytes of both headers comes back with its bytes but with all header
// fields zero.
inline Bmp Load(const std::string& path) {
  Bmp b;
  b.bytes = ReadFile(path);
  if (b.bytes.size() < 54) return b;
  b.fileSize = Le32(b.bytes, 2);
  b.offBits = Le32(b.bytes, 10);
  b.infoSize = Le32(b.bytes, 14);
  b.width = static_cast<int32_t>(Le32(b.bytes, 18));
  // The signed cast preserves the negative height of a top-down file, which `Row` depends on.
  b.height = static_cast<int32_t>(Le32(b.bytes, 22));
  b.bpp = b.bytes[28] | b.bytes[29] << 8;
  b.xPpm = static_cast<int32_t>(Le32(b.bytes, 38));
  b.colours = Le32(b.bytes, 46);
  // The palette is taken to follow a 40-byte info header directly, and its length comes from the
  // stored colour count; a count of 0 leaves it empty.
  b.palette.assign(b.bytes.begin() + 54, b.bytes.begin() + 54 + 4 * b.colours);
  return b;
}

// A BMP from rows given top to bottom (packed bytes of each row).
inline std::vector<uint8_t> Make(int width, int height, int bpp, const std::vector<std::vector<uint8_t>>& rows,
                                 const std::vector<uint8_t>& palette = {}, bool topDown = false,
                                 int32_t ppm = 3780) {
  uint32_t rowBytes = ((static_cast<uint32_t>(width) * bpp + 7) / 8 + 3) & ~3u;
  // Pixels follow the palette directly: a full grey palette gives 54 + 1,024 = 1,078.
  uint32_t off = 54 + static_cast<uint32_t>(palette.size());
  // The buffer starts zeroed, so row padding and header fields not set below, such as the
  // compression, are 0.
  std::vector<uint8_t> b(off + rowBytes * static_cast<uint32_t>(height));
  auto put32 = [&b](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, off);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(topDown ? -height : height));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bpp);
  put32(38, static_cast<uint32_t>(ppm));
  put32(42, static_cast<uint32_t>(ppm));
  put32(46, static_cast<uint32_t>(palette.size() / 4));
  std::copy(palette.begin(), palette.end(), b.begin() + 54);
  for (int top = 0; top < height; ++top) {
    // Mirrors the mapping in `Bmp::Row`, so row `top` written here is the one read back there.
    int fileRow = topDown ? top : height - 1 - top;
    // Needs at least `height` rows, none longer than `rowBytes`; shorter ones keep their zero
    // padding.
    std::copy(rows[static_cast<size_t>(top)].begin(), rows[static_cast<size_t>(top)].end(),
              b.begin() + off + static_cast<size_t>(fileRow) * rowBytes);
  }
  return b;
}

// Entry i is the grey level i, so an index and its brightness are the same number.
inline std::vector<uint8_t> GreyPalette() {
  std::vector<uint8_t> p;
  for (int i = 0; i < 256; ++i) p.insert(p.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
  return p;
}

// An 8-bit grey BMP whose pixel (x, top) is f(x, top).
template <typename F>
std::vector<uint8_t> MakeGrey(int width, int height, F f) {
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height), std::vector<uint8_t>(static_cast<size_t>(width)));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = static_cast<uint8_t>(f(x, y));
  return Make(width, height, 8, rows, GreyPalette());
}

// A PNG of colour type `type` (bit depth 8 unless given), rows packed.
inline bool WritePng(const std::string& path, int width, int height, int type, int depth,
                     const std::vector<std::vector<uint8_t>>& rows, bool interlaced = false,
                     const std::vector<png_color>& palette = {}, const std::vector<uint8_t>& trns = {}) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, so it must be set up before the calls
  // that can fail. The branch then releases the writer and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
  // libpng takes an array of row pointers. These point into `rows`, so no pixels are copied.
  std::vector<png_bytep> ptrs;
  for (auto& r : rows) ptrs.push_back(const_cast<png_bytep>(r.data()));
  png_set_rows(png, info, ptrs.data());
  // Writes header, rows and trailer in one go, using the rows attached to `info` just before.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the buffered data, so a write that fails only at this stage still yields
  // false.
  return std::fclose(f) == 0;
}

// A JPEG (grey with 1 component, else RGB rows), quality 100.
inline bool WriteJpeg(const std::string& path, int width, int height, int components,
                      const std::vector<std::vector<uint8_t>>& rows, bool progressive = false) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler has to be in place before `jpeg_create_compress`, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality and progression
  // come afterwards because this call would reset them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  // Without this the file is baseline and has the SOF0 marker that the broken-picture test
  // searches for.
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Rows go in one at a time from the top, and their number must match `image_height` before
  // compression is finished.
  for (auto& r : rows) {
    JSAMPROW p = const_cast<JSAMPROW>(r.data());
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

// The directory is created on the first call and shared by all later ones, so the same name gives
// the same path throughout the process and a reused name overwrites the earlier file.
inline std::string TempPath(const std::string& name) {
  static std::string dir = testroot::Fresh();
  return dir + "/" + name;
}

}  // namespace bmptest
