// Filling and stroking paths: EngFillPath (alternate, winding),
// EngStrokePath (cosmetic one-pixel lines with styles, geometric pens with
// joins, caps and dashes), EngStrokeAndFillPath and EngLineTo. cairo scan
// converts into a 1-bit mask; the brush lands through it with the mix.
#include <algorithm>
#include <cmath>

#include "raster.h"

namespace {

BOOL Refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// The pixels a path's points may touch, widened by pad pixels.
RECTL PathArea(PATHOBJ* ppo, double pad) {
  RECTFX b;
  PATHOBJ_vGetBounds(ppo, &b);
  return {static_cast<LONG>(std::floor(b.xLeft / 16.0 - pad)),
          static_cast<LONG>(std::floor(b.yTop / 16.0 - pad)),
          static_cast<LONG>(std::ceil(b.xRight / 16.0 + pad)) + 1,
          static_cast<LONG>(std::ceil(b.yBottom / 16.0 + pad)) + 1};
}

// Draws what the mask covers; false when cairo could not make the mask.
template <typename Draw>
bool ThroughMask(eng::Painter& painter, CLIPOBJ* pco, const RECTL& want, Draw draw) {
  RECTL area = eng::Intersect(want, eng::DrawLimit(painter.dst, pco));
  if (eng::Empty(area)) return true;
  eng::A1Mask mask(area);
  if (!mask.ok()) return false;
  draw(mask.cr());
  painter.Apply(mask.View(), eng::ClipRects(pco, area));
  return true;
}

// A dash array for cairo from a line style: on first, even length; the
// start gap turns into an offset into the rotated pattern.
bool Dashes(const LINEATTRS* la, double unit, std::vector<double>* dashes, double* offset) {
  bool geometric = la->fl & LA_GEOMETRIC;
  dashes->clear();
  *offset = 0;
  if (!geometric && (la->fl & LA_ALTERNATE)) {
    *dashes = {1.0, 1.0};
  } else if ((la->fl & LA_STYLED) && la->cstyle > 0 && la->pstyle) {
    double total = 0;
    for (ULONG i = 0; i < la->cstyle; ++i) {
      double v = geometric ? la->pstyle[i].e : la->pstyle[i].l * unit;
      if (!(v >= 0) || v > 1e6) return false;
      dashes->push_back(v);
      total += v;
    }
    if (total <= 0) return false;
    if (dashes->size() % 2) dashes->insert(dashes->end(), dashes->begin(), dashes->end());
    if (la->fl & LA_STARTGAP) {
      double gap = dashes->front();
      dashes->erase(dashes->begin());
      dashes->push_back(gap);
      for (double v : *dashes) *offset += v;
      *offset -= gap;
    }
    *offset += geometric ? la->elStyleState.e : (la->elStyleState.l & 0xFFFF) * unit;
  } else {
    return true;
  }
  return true;
}

// Sets the pen of the line attributes on the context: pixel offset of the
// path's points, or false for unusable attributes.
bool SetPen(cairo_t* cr, const LINEATTRS* la, XFORMOBJ* pxo, double unit, double* pad, double* offset) {
  std::vector<double> dashes;
  double dashOffset = 0;
  if (!Dashes(la, unit, &dashes, &dashOffset)) return false;
  if (!(la->fl & LA_GEOMETRIC)) {
    // One pixel wide along pixel centres: a line's start pixel is drawn,
    // its end pixel is not.
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 2.0);
    if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), dashOffset);
    *pad = 2;
    *offset = 0.5;
    return true;
  }
  double w = la->elWidth.e;
  if (!(w >= 0) || w > 1e6) return false;
  XFORML m;
  XFORMOBJ_iGetXform(pxo, &m);
  double det = static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21;
  if (!(std::fabs(det) > 1e-9)) return false;
  double scale = std::max(std::max(std::fabs(m.eM11), std::fabs(m.eM12)), std::max(std::fabs(m.eM21), std::fabs(m.eM22))) * 2;
  double limit = la->eMiterLimit >= 1 ? la->eMiterLimit : 10.0;
  cairo_set_line_width(cr, std::max(w, 1e-3));
  cairo_set_line_cap(cr, la->iEndCap == ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                         : la->iEndCap == ENDCAP_BUTT ? CAIRO_LINE_CAP_BUTT
                                                      : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, la->iJoin == JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                          : la->iJoin == JOIN_MITER ? CAIRO_LINE_JOIN_MITER
                                                    : CAIRO_LINE_JOIN_ROUND);
  cairo_set_miter_limit(cr, limit);
  if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), dashOffset);
  *pad = w * scale * std::max(limit, 1.5) / 2 + 2;
  *offset = 0;
  return true;
}

// The pen's transform: its linear part maps pen space to device pixels.
void SetPenMatrix(cairo_t* cr, XFORMOBJ* pxo, const RECTL& area) {
  XFORML m;
  XFORMOBJ_iGetXform(pxo, &m);
  cairo_matrix_t cm;
  cairo_matrix_init(&cm, m.eM11, m.eM12, m.eM21, m.eM22, -area.left, -area.top);
  cairo_set_matrix(cr, &cm);
}

bool Stroke(eng::Painter& painter, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, LINEATTRS* la) {
  // The pen is tried on a scratch context first to learn its reach.
  double pad = 0, offset = 0;
  const double unit = eng::DeviceStyleUnit(pso->hdev);
  {
    eng::A1Mask probe(RECTL{0, 0, 1, 1});
    if (!probe.ok() || !SetPen(probe.cr(), la, pxo, unit, &pad, &offset)) return false;
  }
  RECTL want = PathArea(ppo, pad);
  return ThroughMask(painter, pco, want, [&](cairo_t* cr) {
    SetPen(cr, la, pxo, unit, &pad, &offset);
    eng::AddPath(cr, ppo, offset);
    RECTL area{0, 0, 0, 0};
    cairo_matrix_t cur;
    cairo_get_matrix(cr, &cur);
    area.left = static_cast<LONG>(-cur.x0);
    area.top = static_cast<LONG>(-cur.y0);
    if (la->fl & LA_GEOMETRIC) SetPenMatrix(cr, pxo, area);
    cairo_stroke(cr);
  });
}

bool Fill(eng::Painter& painter, PATHOBJ* ppo, CLIPOBJ* pco, FLONG options) {
  return ThroughMask(painter, pco, PathArea(ppo, 1), [&](cairo_t* cr) {
    cairo_set_fill_rule(cr, (options & FP_WINDINGMODE) ? CAIRO_FILL_RULE_WINDING
                                                       : CAIRO_FILL_RULE_EVEN_ODD);
    eng::AddPath(cr, ppo);
    cairo_fill(cr);
  });
}

}  // namespace

BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions) {
  eng::Painter painter;
  if (!ppo || !painter.Init(pso, pbo, pptlBrushOrg, mix & 0xFF)) return Refuse();
  return Fill(painter, ppo, pco, flOptions) ? TRUE : Refuse();
}

BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  eng::Painter painter;
  if (!ppo || !plineattrs || !painter.Init(pso, pbo, pptlBrushOrg, mix & 0xFF)) return Refuse();
  return Stroke(painter, pso, ppo, pco, pxo, plineattrs) ? TRUE : Refuse();
}

BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) {
  eng::Painter fill, stroke;
  if (!ppo || !plineattrs || !fill.Init(pso, pboFill, pptlBrushOrg, mixFill & 0xFF) ||
      !stroke.Init(pso, pboStroke, pptlBrushOrg, mixFill & 0xFF)) {
    return Refuse();
  }
  if (!Fill(fill, ppo, pco, flOptions)) return Refuse();
  return Stroke(stroke, pso, ppo, pco, pxo, plineattrs) ? TRUE : Refuse();
}

BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix) {
  eng::Painter painter;
  if (!painter.Init(pso, pbo, nullptr, mix & 0xFF)) return Refuse();
  // The pen covers pixel centres from the first point up to the last one
  // left out, so a line drawn leftwards or upwards is turned round and moved
  // one pixel on: the same pixels as the engine draws from the other end.
  double ax = x1, ay = y1, bx = x2, by = y2;
  bool major = std::labs(x2 - x1) >= std::labs(y2 - y1);
  if (major ? x2 < x1 : y2 < y1) {
    ax = x2 + (major ? 1 : 0);
    ay = y2 + (major ? 0 : 1);
    bx = x1 + (major ? 1 : 0);
    by = y1 + (major ? 0 : 1);
  }
  RECTL want{static_cast<LONG>(std::min(ax, bx)) - 2, static_cast<LONG>(std::min(ay, by)) - 2,
             static_cast<LONG>(std::max(ax, bx)) + 3, static_cast<LONG>(std::max(ay, by)) + 3};
  if (prclBounds) want = eng::Intersect(want, *prclBounds);
  bool ok = ThroughMask(painter, pco, want, [&](cairo_t* cr) {
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, ax + 0.5, ay + 0.5);
    cairo_line_to(cr, bx + 0.5, by + 0.5);
    cairo_stroke(cr);
  });
  return ok ? TRUE : Refuse();
}
