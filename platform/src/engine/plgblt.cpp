// Parallelogram transfers: EngPlgBlt maps a source rectangle onto the
// parallelogram of three corners (28.4 fixed point) by the inverse of the
// affine map at each destination pixel's centre, nearest source pixel,
// through an optional mask; HALFTONE screens on 1- and 4-bit surfaces.
#include <algorithm>
#include <cmath>

#include "engine_internal.h"

// Draws by walking the destination, not the source: each pixel centre inside the clipped bounding
// box is carried back into the unit square spanned by the two edges, and its position there picks
// a source pixel. That leaves no holes when enlarging. The source pixel then passes the optional
// mask, is translated or screened, and is written singly. Bad arguments fail with an error, while
// an empty rectangle or flat parallelogram succeeds without drawing.
BOOL EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT*, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG iMode) {
  eng::Bits dst, src, mask;
  if (!pptfx || !prcl || !eng::GetBits(psoTrg, &dst) || !eng::GetBits(psoSrc, &src) ||
      (psoMsk && (!pptl || !eng::GetBits(psoMsk, &mask) || mask.bpp != 1))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECTL s{std::min(prcl->left, prcl->right), std::min(prcl->top, prcl->bottom), std::max(prcl->left, prcl->right),
          std::max(prcl->top, prcl->bottom)};
  LONG ws = s.right - s.left, hs = s.bottom - s.top;
  if (ws <= 0 || hs <= 0) return TRUE;
  // Corners in pixels: origin O, edge vectors U (across) and V (down).
  double ox = pptfx[0].x / 16.0, oy = pptfx[0].y / 16.0;
  double ux = pptfx[1].x / 16.0 - ox, uy = pptfx[1].y / 16.0 - oy;
  double vx = pptfx[2].x / 16.0 - ox, vy = pptfx[2].y / 16.0 - oy;
  // Signed area of the parallelogram; zero means the corners lie on one line and the map has no
  // inverse.
  double det = ux * vy - uy * vx;
  if (det == 0) return TRUE;
  double xs[4] = {ox, ox + ux, ox + vx, ox + ux + vx}, ys[4] = {oy, oy + uy, oy + vy, oy + uy + vy};
  // Rounded outwards so that no covered pixel is lost; the test on u and v drops the surplus.
  RECTL box{static_cast<LONG>(std::floor(*std::min_element(xs, xs + 4))),
            static_cast<LONG>(std::floor(*std::min_element(ys, ys + 4))),
            static_cast<LONG>(std::ceil(*std::max_element(xs, xs + 4))),
            static_cast<LONG>(std::ceil(*std::max_element(ys, ys + 4)))};
  std::vector<RECTL> rects = eng::ClipRects(pco, eng::Intersect(box, RECTL{0, 0, dst.cx, dst.cy}));
  eng::Translator tr(pxlo, psoSrc, psoTrg);
  const bool screen = iMode == HALFTONE && eng::Screens(psoTrg);
  eng::Screen scr;
  if (screen) scr.Init(psoTrg, tr, pptlBrushOrg);
  for (const RECTL& r : rects) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) {
        double px = x + 0.5 - ox, py = y + 0.5 - oy;
        // Solves p = u * U + v * V. With U = (10, 0), V = (0, 20) and p = (2.5, 5), det is 200 and
        // both u and v are 0.25.
        double u = (px * vy - py * vx) / det, v = (ux * py - uy * px) / det;
        if (u < 0 || v < 0 || u >= 1 || v >= 1) continue;
        LONG sx = std::min(s.left + static_cast<LONG>(u * ws), s.right - 1);
        LONG sy = std::min(s.top + static_cast<LONG>(v * hs), s.bottom - 1);
        // The source rectangle may reach beyond its bitmap; destination pixels that land there
        // stay untouched.
        if (sx < 0 || sy < 0 || sx >= src.cx || sy >= src.cy) continue;
        if (psoMsk) {
          // The mask is laid over the source rectangle, with pptl matching its top left corner;
          // positions outside the mask count as 0.
          LONG mx = pptl->x + sx - s.left, my = pptl->y + sy - s.top;
          if (mx < 0 || my < 0 || mx >= mask.cx || my >= mask.cy || !eng::ReadPixel(mask, mx, my)) continue;
        }
        ULONG value = eng::ReadPixel(src, sx, sy);
        if (screen) {
          ULONG rgb = tr.SrcRgb(value);
          scr.Row(x, y, 1, &rgb, &value);
        } else {
          value = tr.Map(value);
        }
        eng::WriteRow(dst, x, y, 1, &value);
      }
    }
  }
  return TRUE;
}
