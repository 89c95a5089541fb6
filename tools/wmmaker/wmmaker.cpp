// wmmaker EXCHANGE.INI: a stand-in for the watermark maker program that the
// page-description variants start with a MAKEWM exchange file. It draws the
// bitmap the file asks for as a 1-bit BMP at "OutputFile" and answers
// "Size.x", "Size.y", "Result" and, for text, "text.FontChange".
//
// Text is drawn with a built-in 5 x 7 font (printable ASCII; other
// characters become boxes), scaled to the point size at the resolution,
// rotated by "Angle" and dithered to the grey of "text.Color". Pictures must
// be uncompressed BMP files (1, 4, 8, 24 or 32 bits); they are scaled by
// "image.Scale.x"/"image.Scale.y" percent and thresholded at mid grey.
//
// Result: 1 made; -2 the exchange file is unusable; -3 the picture cannot
// be read; -4 the output cannot be written; -5 the bitmap would be too big.
// text.FontChange is 1 when the maker had to shrink the text to fit or had
// no glyph for some character.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <plat/codepage.h>
#include <win/strsafe.h>
#include <win/winbase.h>

namespace {

constexpr const char16_t* kSection = u"MAKEWM";
constexpr long kMaxWidth = 19200;
constexpr long kMaxHeight = 38400;

// Columns of each glyph, bit 0 the top row; 0x20 to 0x7E.
constexpr unsigned char kFont[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x56, 0x20, 0x50}, {0x00, 0x08, 0x07, 0x03, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x2A, 0x1C, 0x7F, 0x1C, 0x2A}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x80, 0x70, 0x30, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x00, 0x60, 0x60, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x72, 0x49, 0x49, 0x49, 0x46}, {0x21, 0x41, 0x49, 0x4D, 0x33}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x31}, {0x41, 0x21, 0x11, 0x09, 0x07},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x46, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x00, 0x14, 0x00, 0x00},
    {0x00, 0x40, 0x34, 0x00, 0x00}, {0x00, 0x08, 0x14, 0x22, 0x41}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x59, 0x09, 0x06}, {0x3E, 0x41, 0x5D, 0x59, 0x4E},
    {0x7C, 0x12, 0x11, 0x12, 0x7C}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x41, 0x3E}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x73}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x1C, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x26, 0x49, 0x49, 0x49, 0x32}, {0x03, 0x01, 0x7F, 0x01, 0x03}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x59, 0x49, 0x4D, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x41},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x41, 0x7F}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x03, 0x07, 0x08, 0x00}, {0x20, 0x54, 0x54, 0x78, 0x40},
    {0x7F, 0x28, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x28}, {0x38, 0x44, 0x44, 0x28, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x00, 0x08, 0x7E, 0x09, 0x02}, {0x18, 0xA4, 0xA4, 0x9C, 0x78},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x40, 0x3D, 0x00},
    {0x7F, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x78, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0xFC, 0x18, 0x24, 0x24, 0x18},
    {0x18, 0x24, 0x24, 0x18, 0xFC}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x24},
    {0x04, 0x04, 0x3F, 0x44, 0x24}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x4C, 0x90, 0x90, 0x90, 0x7C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x77, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x02, 0x01, 0x02, 0x04, 0x02},
};
constexpr unsigned char kBox[5] = {0x7F, 0x41, 0x41, 0x41, 0x7F};

// 4 x 4 ordered dither thresholds, 0..15.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A 1-bit picture in memory, top row first; true is ink (black).
struct Picture {
  long width = 0;
  long height = 0;
  std::vector<bool> ink;
  bool At(long x, long y) const { return ink[static_cast<size_t>(y * width + x)]; }
};

long ReadLong(const char16_t* ini, const char16_t* key, long def) {
  return static_cast<long>(static_cast<int>(GetPrivateProfileIntW(kSection, key, static_cast<int>(def), ini)));
}

std::u16string ReadText(const char16_t* ini, const char16_t* key) {
  char16_t buf[MAX_PATH];
  GetPrivateProfileStringW(kSection, key, u"", buf, MAX_PATH, ini);
  return buf;
}

void WriteLong(const char16_t* ini, const char16_t* key, long value) {
  char16_t text[24];
  StringCchPrintfW(text, 24, u"%ld", value);
  WritePrivateProfileStringW(kSection, key, text, ini);
}

// Draws the text rotated by angle (tenths of a degree, counter-clockwise),
// dithered to grey (0 black .. 255 white). fontChange tells whether the text
// was shrunk or had characters without a glyph.
int DrawText(const std::u16string& text, long ptSize, long dpi, long angle, long grey, Picture* out,
             bool* fontChange) {
  *fontChange = false;
  if (text.empty() || ptSize <= 0 || dpi <= 0) return -2;
  long n = static_cast<long>(text.size());
  long scale = std::lround(static_cast<double>(ptSize) * dpi / 72.0 / 8.0);
  if (scale < 1) scale = 1;
  if (n * 6 * scale > kMaxWidth) {
    scale = kMaxWidth / (n * 6);
    *fontChange = true;
    if (scale < 1) return -5;
  }
  long tw = n * 6 * scale, th = 8 * scale;
  double a = (angle % 3600) * M_PI / 1800.0;
  double c = std::cos(a), s = std::sin(a);
  long w = static_cast<long>(std::ceil(std::fabs(tw * c) + std::fabs(th * s)));
  long h = static_cast<long>(std::ceil(std::fabs(tw * s) + std::fabs(th * c)));
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (w > kMaxWidth || h > kMaxHeight) return -5;
  out->width = w;
  out->height = h;
  out->ink.assign(static_cast<size_t>(w * h), false);
  for (char16_t ch : text) {
    if (ch < 0x20 || ch > 0x7E) *fontChange = true;
  }
  double cx = w / 2.0, cy = h / 2.0;
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      // Back into the unrotated text (y grows downward on the page).
      double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      double u = dx * c - dy * s + tw / 2.0;
      double v = dx * s + dy * c + th / 2.0;
      if (u < 0 || v < 0 || u >= tw || v >= th) continue;
      long col = static_cast<long>(u) / scale, row = static_cast<long>(v) / scale;
      long ci = col / 6, gx = col % 6;
      if (gx >= 5) continue;
      char16_t ch = text[static_cast<size_t>(ci)];
      const unsigned char* glyph = ch >= 0x20 && ch <= 0x7E ? kFont[ch - 0x20] : kBox;
      if (!(glyph[gx] >> row & 1)) continue;
      if (grey >= (kBayer[y & 3][x & 3] * 16 + 8)) continue;  // dithered to the grey
      out->ink[static_cast<size_t>(y * w + x)] = true;
    }
  }
  return 1;
}

unsigned Le(const std::string& b, size_t at, int bytes) {
  unsigned v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// An uncompressed BMP as ink (dark pixels), scaled by the percentages.
int ReadPicture(const std::string& path, long scaleX, long scaleY, Picture* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return -3;
  std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || Le(b, 14, 4) < 40) return -3;
  long sw = static_cast<int>(Le(b, 18, 4));
  long shRaw = static_cast<int>(Le(b, 22, 4));
  unsigned bpp = Le(b, 28, 2), compression = Le(b, 30, 4), offset = Le(b, 10, 4);
  bool topDown = shRaw < 0;
  long sh = topDown ? -shRaw : shRaw;
  if (sw <= 0 || sh <= 0 || sw > kMaxWidth || sh > kMaxHeight || compression != 0) return -3;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return -3;
  size_t rowBytes = ((static_cast<size_t>(sw) * bpp + 31) / 32) * 4;
  if (offset > b.size() || (b.size() - offset) / rowBytes < static_cast<size_t>(sh)) return -3;
  size_t palette = 14 + Le(b, 14, 4);
  auto grey = [&](long x, long y) -> unsigned {
    size_t row = offset + rowBytes * static_cast<size_t>(topDown ? y : sh - 1 - y);
    unsigned r, g, bl;
    if (bpp >= 24) {
      size_t p = row + static_cast<size_t>(x) * (bpp / 8);
      bl = static_cast<unsigned char>(b[p]);
      g = static_cast<unsigned char>(b[p + 1]);
      r = static_cast<unsigned char>(b[p + 2]);
    } else {
      unsigned byte = static_cast<unsigned char>(b[row + static_cast<size_t>(x) * bpp / 8]);
      unsigned index = bpp == 8 ? byte : bpp == 4 ? (x & 1 ? byte & 15 : byte >> 4) : (byte >> (7 - (x & 7))) & 1;
      size_t p = palette + index * 4;
      if (p + 3 > b.size()) return 255;
      bl = static_cast<unsigned char>(b[p]);
      g = static_cast<unsigned char>(b[p + 1]);
      r = static_cast<unsigned char>(b[p + 2]);
    }
    return (30 * r + 53 * g + 17 * bl + 1) / 100;
  };
  if (scaleX <= 0) scaleX = 100;
  if (scaleY <= 0) scaleY = 100;
  long w = sw * scaleX / 100, h = sh * scaleY / 100;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (w > kMaxWidth || h > kMaxHeight) return -5;
  out->width = w;
  out->height = h;
  out->ink.assign(static_cast<size_t>(w * h), false);
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) {
      out->ink[static_cast<size_t>(y * w + x)] = grey(x * sw / w, y * sh / h) < 128;
    }
  }
  return 1;
}

void Put(std::string& b, unsigned v, int bytes) {
  for (int i = 0; i < bytes; ++i) b += static_cast<char>(v >> (8 * i) & 0xFF);
}

// 1-bit BMP, palette black then white, rows bottom-up; set bits are white.
int WritePicture(const std::string& path, const Picture& p, long dpi) {
  size_t rowBytes = ((static_cast<size_t>(p.width) + 31) / 32) * 4;
  unsigned image = static_cast<unsigned>(rowBytes * static_cast<size_t>(p.height));
  unsigned ppm = static_cast<unsigned>(dpi * 10000 / 254);
  std::string b;
  b += "BM";
  Put(b, 62 + image, 4);           // file size
  Put(b, 0, 4);                    // reserved
  Put(b, 62, 4);                   // pixel data offset
  Put(b, 40, 4);                   // information header size
  Put(b, static_cast<unsigned>(p.width), 4);
  Put(b, static_cast<unsigned>(p.height), 4);
  Put(b, 1, 2);                    // planes
  Put(b, 1, 2);                    // bits per pixel
  Put(b, 0, 4);                    // no compression
  Put(b, image, 4);
  Put(b, ppm, 4);
  Put(b, ppm, 4);
  Put(b, 2, 4);                    // colours used
  Put(b, 0, 4);                    // colours important
  Put(b, 0x00000000, 4);           // entry 0 black
  Put(b, 0x00FFFFFF, 4);           // entry 1 white
  for (long y = p.height - 1; y >= 0; --y) {
    std::string row(rowBytes, '\0');
    for (long x = 0; x < p.width; ++x) {
      if (!p.At(x, y)) row[static_cast<size_t>(x >> 3)] |= static_cast<char>(0x80 >> (x & 7));
    }
    b += row;
  }
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f.write(b.data(), static_cast<std::streamsize>(b.size()))) return -4;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: wmmaker EXCHANGE.INI\n");
    return 2;
  }
  std::u16string ini = plat::FromUtf8(argv[1]);
  const char16_t* file = ini.c_str();
  if (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "wmmaker: no exchange file %s\n", argv[1]);
    return 1;
  }
  long type = ReadLong(file, u"Type", 0);
  long dpi = ReadLong(file, u"Resolution", 600);
  std::u16string output = ReadText(file, u"OutputFile");
  Picture pic;
  bool fontChange = false;
  int rc = -2;
  if (output.empty() || dpi <= 0 || dpi > 2400) {
    rc = -2;
  } else if (type == 1) {
    long color = ReadLong(file, u"text.Color", 0);
    rc = DrawText(ReadText(file, u"text.String"), ReadLong(file, u"text.PtSize", 0), dpi,
                  ReadLong(file, u"Angle", 0), color & 0xFF, &pic, &fontChange);
  } else if (type == 2) {
    rc = ReadPicture(plat::ToUtf8(ReadText(file, u"image.File")), ReadLong(file, u"image.Scale.x", 100),
                     ReadLong(file, u"image.Scale.y", 100), &pic);
  }
  if (rc == 1) rc = WritePicture(plat::ToUtf8(output), pic, dpi);
  WriteLong(file, u"Size.x", rc == 1 ? pic.width : -1);
  WriteLong(file, u"Size.y", rc == 1 ? pic.height : -1);
  if (type == 1) WriteLong(file, u"text.FontChange", fontChange ? 1 : 0);
  WriteLong(file, u"Result", rc);
  return rc == 1 ? 0 : 1;
}
