// Shared by the engine's path and text files: a 1-bit coverage mask over a
// rectangle of a destination, made by cairo from a path (without
// anti-aliasing) or given as glyph bits, and the brush applied through it
// with a binary raster operation.
#pragma once

#include <cairo.h>

#include "engine_internal.h"

namespace eng {

// Coverage bits over area (destination pixels): line y - area.top at
// bits + (y - area.top) * stride; bit order inside a byte as lsbFirst says.
struct MaskView {
  const BYTE* bits = nullptr;
  LONG stride = 0;
  bool lsbFirst = true;
  RECTL area{0, 0, 0, 0};
  bool Test(LONG x, LONG y) const {
    LONG u = x - area.left;
    BYTE b = bits[static_cast<std::ptrdiff_t>(y - area.top) * stride + (u >> 3)];
    return lsbFirst ? (b >> (u & 7)) & 1 : (b >> (7 - (u & 7))) & 1;
  }
};

// A cairo A1 mask over a rectangle; a cairo context draws on it in
// destination pixels (the area's offset applied), without anti-aliasing.
class A1Mask {
 public:
  explicit A1Mask(const RECTL& area);
  ~A1Mask();
  A1Mask(const A1Mask&) = delete;
  A1Mask& operator=(const A1Mask&) = delete;
  bool ok() const { return cr_ != nullptr; }
  cairo_t* cr() const { return cr_; }
  // The coverage after drawing (flushes the surface).
  MaskView View();

 private:
  RECTL area_;
  cairo_surface_t* s_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// Adds the path to the cairo context (points in pixels, moved by offset).
void AddPath(cairo_t* cr, PATHOBJ* ppo, double offset);
void AddPath(cairo_t* cr, PATHOBJ* ppo);

// ROP3 of a binary raster operation (R2_*, 1..16) of pattern and destination.
BYTE MixRop3(ULONG r2);

// How a brush lands through a mask on a bitmap.
struct Painter {
  Bits dst;
  Pattern pattern;
  POINTL org{0, 0};
  BYTE rop = 0xF0;
  // Prepares the brush for the destination; false when the brush cannot be
  // used (no brush while the operation needs one).
  bool Init(SURFOBJ* pso, BRUSHOBJ* pbo, const POINTL* brushOrg, ULONG r2);
  // Applies the operation on the pixels of the mask that are set, inside
  // the clip's rectangles.
  void Apply(const MaskView& m, const std::vector<RECTL>& clip);
  // Applies it on a whole rectangle.
  void Fill(const RECTL& r);

 private:
  void Span(LONG x0, LONG x1, LONG y);
  int oneBitOp_ = -1;  // 1 bit, same for every pixel: 0 clear, 1 set, 2 keep, 3 invert
  std::vector<ULONG> p_, d_, o_;
};

// The destination limit of a drawing call: the bitmap, narrowed to the
// clip's bounds unless the clip is trivial.
RECTL DrawLimit(const Bits& dst, CLIPOBJ* pco);

}  // namespace eng
