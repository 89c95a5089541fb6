// Scan conversion for the engine: paths become 1-bit cairo masks (A1, no
// anti-aliasing), and brushes land through masks with a binary raster
// operation in the destination's own pixel values, run by run.
#include "raster.h"

#include <algorithm>

namespace eng {

A1Mask::A1Mask(const RECTL& area) : area_(area) {
  s_ = cairo_image_surface_create(CAIRO_FORMAT_A1, area.right - area.left, area.bottom - area.top);
  if (cairo_surface_status(s_) != CAIRO_STATUS_SUCCESS) return;
  cr_ = cairo_create(s_);
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cr_ = nullptr;
    return;
  }
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  cairo_set_tolerance(cr_, 0.1);
  cairo_translate(cr_, -area.left, -area.top);
}

A1Mask::~A1Mask() {
  if (cr_) cairo_destroy(cr_);
  if (s_) cairo_surface_destroy(s_);
}

MaskView A1Mask::View() {
  cairo_surface_flush(s_);
  MaskView v;
  v.bits = cairo_image_surface_get_data(s_);
  v.stride = cairo_image_surface_get_stride(s_);
  // pixman keeps A1 pixels in native 32-bit words, pixel 0 in the low bit
  // on this (little-endian) machine: byte by byte, least significant first.
  v.lsbFirst = true;
  v.area = area_;
  return v;
}

void AddPath(cairo_t* cr, PATHOBJ* ppo, double offset) {
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  BOOL more;
  auto X = [offset](const POINTFIX& p) { return p.x / 16.0 + offset; };
  auto Y = [offset](const POINTFIX& p) { return p.y / 16.0 + offset; };
  do {
    more = PATHOBJ_bEnum(ppo, &pd);
    ULONG i = 0;
    if ((pd.flags & PD_BEGINSUBPATH) && pd.count > 0) {
      cairo_new_sub_path(cr);
      cairo_move_to(cr, X(pd.pptfx[0]), Y(pd.pptfx[0]));
      i = 1;
    }
    if (pd.flags & PD_BEZIERS) {
      for (; i + 3 <= pd.count; i += 3) {
        const POINTFIX* q = pd.pptfx + i;
        cairo_curve_to(cr, X(q[0]), Y(q[0]), X(q[1]), Y(q[1]), X(q[2]), Y(q[2]));
      }
    } else {
      for (; i < pd.count; ++i) cairo_line_to(cr, X(pd.pptfx[i]), Y(pd.pptfx[i]));
    }
    if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE)) cairo_close_path(cr);
  } while (more);
}

void AddPath(cairo_t* cr, PATHOBJ* ppo) { AddPath(cr, ppo, 0.0); }

BYTE MixRop3(ULONG r2) {
  // R2 op r is the truth table r - 1 of P and D (bit P * 2 + D), spread
  // over the ROP3 table, which ignores S.
  ULONG t = (r2 - 1) & 0x0F;
  BYTE rop = 0;
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1, d = i & 1;
    if (t & (1u << (p * 2 + d))) rop = static_cast<BYTE>(rop | (1 << i));
  }
  return rop;
}

RECTL DrawLimit(const Bits& dst, CLIPOBJ* pco) {
  RECTL all{0, 0, dst.cx, dst.cy};
  if (pco && pco->iDComplexity != DC_TRIVIAL) return Intersect(all, pco->rclBounds);
  return all;
}

bool Painter::Init(SURFOBJ* pso, BRUSHOBJ* pbo, const POINTL* brushOrg, ULONG r2) {
  if (!GetBits(pso, &dst) || r2 < 1 || r2 > 16) return false;
  rop = MixRop3(r2);
  org = brushOrg ? *brushOrg : POINTL{0, 0};
  if (RopUsesP(rop) && !BrushPattern(pbo, pso, &pattern)) return false;
  // On 1 bit with a solid colour (or none) every pixel sees the same
  // operation: what becomes of a 0 and of a 1.
  oneBitOp_ = -1;
  if (dst.bpp == 1 && (!RopUsesP(rop) || pattern.solid)) {
    int p = RopUsesP(rop) ? static_cast<int>(pattern.color & 1) : 0;
    int of0 = (rop >> (p * 4)) & 1, of1 = (rop >> (p * 4 + 1)) & 1;
    oneBitOp_ = of0 == of1 ? of0 : (of0 == 0 ? 2 : 3);
  }
  return true;
}

// A 1-bit span under an operation that does the same to every pixel:
// clear (f = 0), set (f = 1), keep (2) or invert (3), byte by byte.
static void OneBitSpan(BYTE* line, LONG x0, LONG x1, int f) {
  LONG b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
  for (LONG b = b0; b <= b1; ++b) {
    BYTE m = 0xFF;
    if (b == b0) m &= static_cast<BYTE>(0xFF >> (x0 & 7));
    if (b == b1) m &= static_cast<BYTE>(0xFF << (7 - ((x1 - 1) & 7)));
    if (f == 0) line[b] = static_cast<BYTE>(line[b] & ~m);
    else if (f == 1) line[b] = static_cast<BYTE>(line[b] | m);
    else if (f == 3) line[b] = static_cast<BYTE>(line[b] ^ m);
  }
}

void Painter::Span(LONG x0, LONG x1, LONG y) {
  LONG n = x1 - x0;
  if (n <= 0) return;
  if (oneBitOp_ >= 0) {
    OneBitSpan(dst.Line(y), x0, x1, oneBitOp_);
    return;
  }
  size_t need = static_cast<size_t>(n);
  if (o_.size() < need) {
    p_.resize(need);
    d_.resize(need);
    o_.resize(need);
  }
  const bool useP = RopUsesP(rop), useD = RopUsesD(rop);
  if (useP) pattern.Row(x0, y, n, org, p_.data());
  if (useD) ReadRow(dst, x0, y, n, d_.data());
  RopRow(rop, useP ? p_.data() : nullptr, nullptr, useD ? d_.data() : nullptr, o_.data(), n);
  WriteRow(dst, x0, y, n, o_.data());
}

void Painter::Apply(const MaskView& m, const std::vector<RECTL>& clip) {
  for (const RECTL& c0 : clip) {
    RECTL c = Intersect(c0, m.area);
    if (Empty(c)) continue;
    for (LONG y = c.top; y < c.bottom; ++y) {
      const BYTE* row = m.bits + static_cast<std::ptrdiff_t>(y - m.area.top) * m.stride;
      LONG x = c.left;
      while (x < c.right) {
        LONG u = x - m.area.left;
        // Whole empty bytes are skipped at once.
        if ((u & 7) == 0 && row[u >> 3] == 0) {
          x += 8;
          continue;
        }
        if (!m.Test(x, y)) {
          ++x;
          continue;
        }
        LONG start = x;
        while (x < c.right) {
          u = x - m.area.left;
          if ((u & 7) == 0 && row[u >> 3] == 0xFF && x + 8 <= c.right) {
            x += 8;
            continue;
          }
          if (!m.Test(x, y)) break;
          ++x;
        }
        Span(start, x, y);
      }
    }
  }
}

void Painter::Fill(const RECTL& r) {
  for (LONG y = r.top; y < r.bottom; ++y) Span(r.left, r.right, y);
}

}  // namespace eng
