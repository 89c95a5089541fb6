// Gradient fills: rectangles shaded left to right or top to bottom and
// triangles shaded between their corners (the colour of a pixel is the
// corners' colours weighed at the pixel's centre), limited to the extents
// and the clip, screened with the device's cell on 1- and 4-bit surfaces.
#include <algorithm>
#include <cmath>

#include "engine_internal.h"

namespace {

// Sets the error and gives false in one expression, which the BOOL function returns as FALSE.
bool Fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Fills the pixels of the area for which colour(x, y) answers true.
template <typename ColourAt>
void Shade(const eng::Bits& dst, SURFOBJ* pso, const eng::Translator& tr, const std::vector<RECTL>& rects,
           const POINTL* org, ColourAt colourAt) {
  // Surfaces of 1 and 4 bits get their shades from the halftone cell; deeper ones take the nearest
  // pixel value for each colour.
  const bool screen = eng::Screens(pso);
  eng::Screen scr;
  if (screen) scr.Init(pso, tr, org);
  std::vector<ULONG> rgb, out;
  std::vector<char> inside;
  for (const RECTL& r : rects) {
    LONG n = r.right - r.left;
    rgb.resize(static_cast<size_t>(n));
    out.resize(static_cast<size_t>(n));
    inside.resize(static_cast<size_t>(n));
    for (LONG y = r.top; y < r.bottom; ++y) {
      bool any = false;
      for (LONG i = 0; i < n; ++i) {
        // The callback sets the colour only when it answers true, so an entry outside the shape
        // may hold a stale value that must not reach the surface.
        inside[static_cast<size_t>(i)] = colourAt(r.left + i, y, &rgb[static_cast<size_t>(i)]);
        any = any || inside[static_cast<size_t>(i)];
      }
      if (!any) continue;
      if (screen) {
        // Screens the whole row, stale entries included; the loop below drops their results.
        scr.Row(r.left, y, n, rgb.data(), out.data());
      } else {
        for (LONG i = 0; i < n; ++i) out[static_cast<size_t>(i)] = tr.DstFromRgb(rgb[static_cast<size_t>(i)]);
      }
      for (LONG i = 0; i < n; ++i) {
        // Written pixel by pixel, so those outside the shape keep what the surface held.
        if (inside[static_cast<size_t>(i)]) eng::WriteRow(dst, r.left + i, y, 1, &out[static_cast<size_t>(i)]);
      }
    }
  }
}

// Vertex channels have 16 bits: 0x8000 gives 128, while 0xFFFF rounds to 256 and is clamped to
// 255.
inline int Channel(double v) { return static_cast<int>(std::clamp(std::lround(v / 256.0), 0L, 255L)); }

}  // namespace

BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                     PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
  eng::Bits dst;
  if (!eng::GetBits(psoDest, &dst) || !pVertex || (nMesh && !pMesh) || !prclExtents) return Fail();
  if (ulMode > GRADIENT_FILL_TRIANGLE) return Fail();
  // Vertex colours are colours; the translation names the destination's palette.
  eng::Translator tr(pxlo, nullptr, psoDest);
  // Keeps spans inside the bitmap, which WriteRow requires, even when the extents reach beyond it.
  RECTL limit = eng::Intersect(*prclExtents, RECTL{0, 0, dst.cx, dst.cy});
  for (ULONG m = 0; m < nMesh; ++m) {
    if (ulMode == GRADIENT_FILL_TRIANGLE) {
      const GRADIENT_TRIANGLE& t = static_cast<const GRADIENT_TRIANGLE*>(pMesh)[m];
      // Indices are checked as each element is reached, so elements before a bad one have already
      // been drawn when the call fails.
      if (t.Vertex1 >= nVertex || t.Vertex2 >= nVertex || t.Vertex3 >= nVertex) return Fail();
      const TRIVERTEX& a = pVertex[t.Vertex1];
      const TRIVERTEX& b = pVertex[t.Vertex2];
      const TRIVERTEX& c = pVertex[t.Vertex3];
      // Twice the signed area; the sign follows the order of the corners. Dividing by it makes the
      // weights positive inside for either order.
      double area = static_cast<double>(b.x - a.x) * (c.y - a.y) - static_cast<double>(c.x - a.x) * (b.y - a.y);
      // Corners on one line cover nothing and would cause a division by zero below.
      if (area == 0) continue;
      RECTL box{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
                std::max({a.y, b.y, c.y})};
      std::vector<RECTL> rects = eng::ClipRects(pco, eng::Intersect(box, limit));
      Shade(dst, psoDest, tr, rects, pptlDitherOrg, [&](LONG x, LONG y, ULONG* rgb) {
        double px = x + 0.5, py = y + 0.5;
        // Each weight is the part of the area opposite its corner. For corners (0,0), (4,0) and
        // (0,4), pixel (0,0) has its centre at (0.5, 0.5) and weights 0.75, 0.125 and 0.125.
        double wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
        double wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
        double wc = 1.0 - wa - wb;
        // A centre exactly on an edge counts as inside, so triangles sharing that edge can both
        // paint it and the later one stays.
        if (wa < 0 || wb < 0 || wc < 0) return false;
        *rgb = eng::MakeRgb(Channel(wa * a.Red + wb * b.Red + wc * c.Red),
                            Channel(wa * a.Green + wb * b.Green + wc * c.Green),
                            Channel(wa * a.Blue + wb * b.Blue + wc * c.Blue));
        return true;
      });
    } else {
      const GRADIENT_RECT& g = static_cast<const GRADIENT_RECT*>(pMesh)[m];
      if (g.UpperLeft >= nVertex || g.LowerRight >= nVertex) return Fail();
      const TRIVERTEX& a = pVertex[g.UpperLeft];
      const TRIVERTEX& b = pVertex[g.LowerRight];
      RECTL box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      bool horizontal = ulMode == GRADIENT_FILL_RECT_H;
      // Keeps the order of the vertices, unlike box, so each colour stays at its own corner even
      // if the first vertex lies right of or below the second.
      LONG from = horizontal ? a.x : a.y, to = horizontal ? b.x : b.y;
      std::vector<RECTL> rects = eng::ClipRects(pco, eng::Intersect(box, limit));
      Shade(dst, psoDest, tr, rects, pptlDitherOrg, [&](LONG x, LONG y, ULONG* rgb) {
        // Measured at pixel centres: from 0 to 4 gives 0.125, 0.375, 0.625 and 0.875, so neither
        // end colour is reached exactly.
        double f = to == from ? 0.0 : ((horizontal ? x : y) + 0.5 - from) / static_cast<double>(to - from);
        f = std::clamp(f, 0.0, 1.0);
        *rgb = eng::MakeRgb(Channel(a.Red + f * (b.Red - a.Red)), Channel(a.Green + f * (b.Green - a.Green)),
                            Channel(a.Blue + f * (b.Blue - a.Blue)));
        return true;
      });
    }
  }
  // Also reached when the mesh is empty or everything was clipped away.
  return TRUE;
}
