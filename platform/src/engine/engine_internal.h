// Shared by the files of the graphics engine only: palettes as the engine
// keeps them, devices, surfaces and their pixel rows, translators, clip
// regions and brush patterns. Every object the engine hands out lives in a
// registry under one lock; drawing calls copy what they need and draw
// without it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <plat/engine.h>
#include <win/winddi.h>

namespace eng {

// One lock for the engine's registries (never held while drawing or while a
// driver hook runs).
std::mutex& Lock();

// Fresh unique numbers for clips, translations and surfaces (never 0).
ULONG NextUniq();

// ---- colours and palettes -------------------------------------------------------
// Colours inside the engine are 0x00RRGGBB; palette entries and brush
// colours of the interface are 0x00BBGGRR.

inline ULONG SwapRB(ULONG c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline int Red(ULONG rgb) { return static_cast<int>((rgb >> 16) & 0xFF); }
inline int Green(ULONG rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
inline int Blue(ULONG rgb) { return static_cast<int>(rgb & 0xFF); }
inline ULONG MakeRgb(int r, int g, int b) {
  return (static_cast<ULONG>(r) << 16) | (static_cast<ULONG>(g) << 8) | static_cast<ULONG>(b);
}
// Grey of a colour (0 black .. 255 white), weights in 1/256.
inline int Luma(int r, int g, int b) { return (77 * r + 150 * g + 29 * b + 128) >> 8; }
inline int Luma(ULONG rgb) { return Luma(Red(rgb), Green(rgb), Blue(rgb)); }

struct PaletteData {
  ULONG mode = PAL_BGR;          // PAL_*
  std::vector<ULONG> colors;     // indexed: entries 0x00RRGGBB (converted)
  FLONG masks[3] = {0, 0, 0};    // bit fields: red, green, blue
};

// The palette of a handle; false when it is not a live palette.
bool GetPalette(HPALETTE palette, PaletteData* out);
// The default palette of a format (BMF_*).
PaletteData DefaultPalette(ULONG format);
// Colour of a pixel value, and the pixel value nearest a colour.
ULONG PixelToRgb(const PaletteData& pal, ULONG pixel);
ULONG RgbToPixel(const PaletteData& pal, ULONG rgb);

// ---- devices ----------------------------------------------------------------------

struct Cell {
  std::vector<BYTE> t;  // thresholds, 1..255
  LONG cx = 0;
  LONG cy = 0;
};
// The halftone cell of a device (its own, or the engine's 16 x 16 cell).
std::shared_ptr<const Cell> DeviceCell(HDEV hdev);
// The device's default palette; false when it has none.
bool DevicePalette(HDEV hdev, PaletteData* out);
// The device's record and whether the device is known.
bool DeviceRecord(HDEV hdev, DHPDEV* dhpdev);
// Pixels per style unit of the device's cosmetic lines (1 without a device
// or a style step).
double DeviceStyleUnit(HDEV hdev);
// A hook of the device's table, or null.
PFN DeviceHook(HDEV hdev, ULONG index);

// ---- surfaces and pixel rows ------------------------------------------------------

// The palette of a surface's pixels: given > device default > format default.
PaletteData SurfacePalette(const SURFOBJ* pso, HPALETTE given);
// Hook flags of an engine surface (0 for unknown surfaces).
FLONG SurfaceHooks(const SURFOBJ* pso);

int BitsPerPixel(ULONG format);  // 0 for an unknown format

// The memory of a bitmap as drawing reads and writes it.
struct Bits {
  BYTE* scan0 = nullptr;
  LONG delta = 0;
  LONG cx = 0;
  LONG cy = 0;
  ULONG format = 0;
  int bpp = 0;
  BYTE* Line(LONG y) const { return scan0 + static_cast<std::ptrdiff_t>(y) * delta; }
};
// False when the surface has no bits or an unknown format.
bool GetBits(const SURFOBJ* pso, Bits* out);
// n pixel values from (x, y) to the right; the span lies inside the bitmap.
void ReadRow(const Bits& b, LONG x, LONG y, LONG n, ULONG* out);
void WriteRow(const Bits& b, LONG x, LONG y, LONG n, const ULONG* in);
inline ULONG ReadPixel(const Bits& b, LONG x, LONG y) {
  ULONG v;
  ReadRow(b, x, y, 1, &v);
  return v;
}

// ---- translation --------------------------------------------------------------------

// How a drawing call turns source values into destination values, built from
// the caller's XLATEOBJ and the two surfaces.
class Translator {
 public:
  Translator(XLATEOBJ* pxlo, const SURFOBJ* src, const SURFOBJ* dst);
  bool Trivial() const { return kind_ == Kind::kTrivial; }
  ULONG Map(ULONG v) const;
  void MapRow(ULONG* px, LONG n) const;
  // Colour of a source value, of a destination value; nearest destination value.
  ULONG SrcRgb(ULONG v) const;
  void SrcRgbRow(ULONG* px, LONG n) const;
  ULONG DstRgb(ULONG v) const { return PixelToRgb(dst_, v); }
  ULONG DstFromRgb(ULONG rgb) const;
  const PaletteData& Dst() const { return dst_; }

 private:
  enum class Kind { kTrivial, kTable, kConvert };
  Kind kind_ = Kind::kTrivial;
  std::vector<ULONG> table_;
  PaletteData src_;
  PaletteData dst_;
  ULONG dstMask_ = 0xFFFFFFFF;
  std::vector<ULONG> srcRgb_;                 // colours of an indexed source
  mutable std::vector<std::uint64_t> cache_;  // rgb+1 << 32 | pixel
};

// A translation object between two palettes (free with plat::EngDeleteXlate).
XLATEOBJ* CreateXlate(const PaletteData& src, const PaletteData& dst);

// ---- clipping ------------------------------------------------------------------------

// The rectangles of the clip's area inside limit (well ordered), rows top
// to bottom. A null or DC_TRIVIAL clip gives limit itself.
std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& limit);
// Union of rectangles as a banded region (rows top to bottom, rectangles of
// a row left to right, no overlaps, equal neighbouring rows merged).
std::vector<RECTL> RegionUnion(const RECTL* rects, size_t count);
std::vector<RECTL> RegionIntersect(const std::vector<RECTL>& region, const RECTL& rect);
inline bool Empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }
inline RECTL Intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// ---- brushes ---------------------------------------------------------------------------

// A brush in a destination's pixel values.
struct Pattern {
  bool solid = true;
  ULONG color = 0;
  LONG cx = 0;
  LONG cy = 0;
  std::vector<ULONG> px;  // cy rows of cx values
  // Fills n values of row y from column x, pattern (0, 0) at org.
  void Row(LONG x, LONG y, LONG n, const POINTL& org, ULONG* out) const;
};
// False when the brush is neither solid nor an engine pattern brush.
bool BrushPattern(BRUSHOBJ* pbo, const SURFOBJ* dst, Pattern* out);

// ---- raster operations ---------------------------------------------------------------------

inline bool RopUsesS(BYTE rop) { return ((rop >> 2) ^ rop) & 0x33; }
inline bool RopUsesP(BYTE rop) { return ((rop >> 4) ^ rop) & 0x0F; }
inline bool RopUsesD(BYTE rop) { return ((rop >> 1) ^ rop) & 0x55; }
// out[i] = rop3(P[i], S[i], D[i]); absent operands are taken as 0.
void RopRow(BYTE rop, const ULONG* p, const ULONG* s, const ULONG* d, ULONG* out, LONG n);

// ---- halftoning ------------------------------------------------------------------------------

// Screens colours into the values of a 1- or 4-bit destination with the
// device's cell, cell pixel (0, 0) at org: 1 bit gives the white or the
// black value; 4 bits with a grey palette screen between the two nearest
// greys, with a colour palette each of red, green and blue apart.
struct Screen {
  std::shared_ptr<const Cell> cell;
  POINTL org{0, 0};
  int bpp = 1;
  ULONG white = 1;
  ULONG black = 0;
  bool greyLevels = false;
  std::vector<std::pair<int, ULONG>> levels;  // (grey, value), greys rising
  const Translator* tr = nullptr;

  void Init(const SURFOBJ* dst, const Translator& t, const POINTL* origin);
  BYTE Threshold(LONG x, LONG y) const {
    LONG u = (x - org.x) % cell->cx, v = (y - org.y) % cell->cy;
    if (u < 0) u += cell->cx;
    if (v < 0) v += cell->cy;
    return cell->t[static_cast<size_t>(v) * static_cast<size_t>(cell->cx) + static_cast<size_t>(u)];
  }
  // Colours (0x00RRGGBB) of n pixels from (x, y) to destination values.
  void Row(LONG x, LONG y, LONG n, const ULONG* rgb, ULONG* out) const;
};
// Whether HALFTONE screens on this destination (1 and 4 bits).
inline bool Screens(const SURFOBJ* dst) {
  return dst->iBitmapFormat == BMF_1BPP || dst->iBitmapFormat == BMF_4BPP;
}

}  // namespace eng
