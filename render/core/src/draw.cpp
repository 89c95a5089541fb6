// The drawing hooks of rendrv: each picks the band bitmap to draw on (black,
// twin red, or colour bit-blit), aligns brush and halftone origins with the
// page rather than the band, turns colour sources on a 1-bit device into
// halftoning stretches, fills pattern brushes itself, widens clips for
// strokes on their edges, and hands the rest to the engine.
#include "draw.h"

#include <algorithm>

#include <support/trace.h>

namespace {

PDEV* DevOf(SURFOBJ* pso) {
  if (!pso || !pso->dhpdev) return nullptr;
  PDEV* pdev = reinterpret_cast<PDEV*>(pso->dhpdev);
  if (pdev->BeginID != PDEV_BEGIN_ID || pdev->EndID != PDEV_END_ID || !pdev->psurf) return nullptr;
  return pdev;
}

// The band surface, or the bit-blit surface of twin-colour pages in the
// colour drawing mode.
SURFOBJ* ImageSurface(PDEV* pdev) {
  if (pdev->TwinColor && Draw_QualityMode(pdev) && pdev->psurfBitBlt) return pdev->psurfBitBlt;
  return pdev->psurf;
}

// The twin surface choice: colour drawing mode draws on the bit-blit band;
// red brushes on the twin (red) band; everything else on the band.
SURFOBJ* TwinChoice(PDEV* pdev, BRUSHOBJ* pbo, int* cls) {
  *cls = pdev->TwinColor ? CheckBrushColor(pbo, pdev) : BRUSH_CLASS_OTHER;
  if (!pdev->TwinColor) return pdev->psurf;
  if (Draw_QualityMode(pdev) && pdev->psurfBitBlt) return pdev->psurfBitBlt;
  if (*cls == BRUSH_CLASS_RED && pdev->psurfTwin) return pdev->psurfTwin;
  return pdev->psurf;
}

// Mix to ROP4, for the trace: each binary raster operation spread over the
// pattern and destination bits of a ROP3.
ROP4 Bitblt_MixToRop4(MIX mix) {
  auto rop3 = [](ULONG r2) {
    ULONG t = (r2 - 1) & 0x0F;
    ULONG rop = 0;
    for (int i = 0; i < 8; ++i) {
      if (t & (1u << (((i >> 2) & 1) * 2 + (i & 1)))) rop |= 1u << i;
    }
    return rop;
  };
  ULONG fore = mix & 0xFF, back = (mix >> 8) & 0xFF;
  if (back == 0) back = fore;
  return rop3(fore) | (rop3(back) << 8);
}

bool IsOneBit(const SURFOBJ* pso) { return pso && pso->iBitmapFormat == BMF_1BPP; }

// A colour source rectangle is cut at the source bitmap's right and bottom
// edges; the destination loses as much.
void ClipToSource(const SURFOBJ* src, RECTL* dst, POINTL* ptSrc) {
  LONG w = dst->right - dst->left, h = dst->bottom - dst->top;
  LONG overX = ptSrc->x + w - src->sizlBitmap.cx, overY = ptSrc->y + h - src->sizlBitmap.cy;
  if (overX > 0) dst->right -= overX;
  if (overY > 0) dst->bottom -= overY;
}

}  // namespace

int CheckBrushColor(BRUSHOBJ* pbo, const PDEV* pdev) {
  if (!pbo) return BRUSH_CLASS_OTHER;
  ULONG v = BRUSHOBJ_ulGetBrushColor(pbo);
  int c0 = static_cast<int>(v & 0xFF), c1 = static_cast<int>((v >> 8) & 0xFF), c2 = static_cast<int>((v >> 16) & 0xFF);
  if (c0 == 0xFF && c1 == 0xFF && c2 == 0xFF) return BRUSH_CLASS_WHITE;
  int r = c0 > pdev->TwinColorDiff ? c0 - pdev->TwinColorDiff : 0;
  if (r > c1 && r > c2) {
    Dbg_Trace(u"CheckBrushColor", u"Need to change surface");
    return BRUSH_CLASS_RED;
  }
  return BRUSH_CLASS_OTHER;
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  PDEV* pdev = DevOf(psoDest);
  if (!pdev) return FALSE;
  SURFOBJ* dst = ImageSurface(pdev);
  if (IsOneBit(dst) && psoSrc && !IsOneBit(psoSrc)) iMode = HALFTONE;
  POINTL org = Draw_BandBrushOrg(pdev, pptlHTOrg);
  return EngStretchBlt(dst, psoSrc, psoMask, pco, pxlo, pca, &org, prclDest, prclSrc, pptlMask, iMode);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  PDEV* pdev = DevOf(psoDest);
  if (!pdev || !prclDest || !pptlSrc) return FALSE;
  SURFOBJ* dst = ImageSurface(pdev);
  if (IsOneBit(dst) && psoSrc && !IsOneBit(psoSrc)) {
    RECTL d = *prclDest;
    POINTL s = *pptlSrc;
    ClipToSource(psoSrc, &d, &s);
    if (d.right <= d.left || d.bottom <= d.top) return TRUE;
    RECTL from{s.x, s.y, s.x + (d.right - d.left), s.y + (d.bottom - d.top)};
    // The screen is aligned with the page, as for every halftoning stretch.
    POINTL org = Draw_BandBrushOrg(pdev, nullptr);
    return EngStretchBlt(dst, psoSrc, nullptr, pco, pxlo, nullptr, &org, &d, &from, nullptr, HALFTONE);
  }
  return EngCopyBits(dst, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
               POINTL* pptlBrush, ROP4 rop4) {
  constexpr LPCWSTR kName = u"DrvBitBlt";
  PDEV* pdev = DevOf(psoTrg);
  if (!pdev || !prclTrg) return FALSE;
  if (Drv_State().TestHarnessMode) return TRUE;
  int cls = 0;
  SURFOBJ* dst = TwinChoice(pdev, pbo, &cls);
  Dbg_Trace(kName, u"ChangeColorMode = %d", cls);
  if (psoSrc && !IsOneBit(psoSrc) && pptlSrc) {
    RECTL d = *prclTrg;
    POINTL s = *pptlSrc;
    ClipToSource(psoSrc, &d, &s);
    if (d.right <= d.left || d.bottom <= d.top) return TRUE;
    if (rop4 == 0xCCCC || rop4 == 0xCCAA) {
      RECTL from{s.x, s.y, s.x + (d.right - d.left), s.y + (d.bottom - d.top)};
      POINTL org = Draw_BandBrushOrg(pdev, nullptr);
      EngStretchBlt(dst, psoSrc, rop4 == 0xCCAA ? psoMask : nullptr, pco, pxlo, nullptr, &org, &d, &from,
                    pptlMask, HALFTONE);
      return TRUE;
    }
    POINTL org = Draw_BandBrushOrg(pdev, pptlBrush);
    return Pat_BitBltSrc24Bits(pdev, dst, psoSrc, psoMask, pco, pxlo, &d, &s, pptlMask, pbo, &org, rop4);
  }
  BYTE rop3 = static_cast<BYTE>(rop4 & 0xFF);
  if (!psoSrc && pbo && pbo->iSolidColor == 0xFFFFFFFF && ((rop3 >> 4) != (rop3 & 0x0F))) {
    auto* rb = static_cast<RBRUSH*>(BRUSHOBJ_pvGetRbrush(pbo));
    if (rb && rb->kind == RBRUSH_KIND && IsOneBit(dst)) {
      // The pattern's phase at band pixel (0, 0): band origin less the
      // page position of the pattern's corner.
      POINTL g = pptlBrush ? *pptlBrush : POINTL{0, 0};
      LONG px = (static_cast<LONG>(pdev->BandOrgX) - g.x) % rb->cx;
      LONG py = (static_cast<LONG>(pdev->BandOrgY) - g.y) % rb->cy;
      if (px < 0) px += rb->cx;
      if (py < 0) py += rb->cy;
      Pat_Fill(pdev, dst, pco, prclTrg, rb, POINTL{px, py}, rop4);
      return TRUE;
    }
  }
  POINTL org = Draw_BandBrushOrg(pdev, pptlBrush);
  return EngBitBlt(dst, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, &org, rop4);
}

BOOL DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTL* pptfx, RECTL* prcl,
               POINTL* pptl, ULONG iMode) {
  PDEV* pdev = DevOf(psoTrg);
  if (!pdev) return FALSE;
  POINTL org = Draw_BandBrushOrg(pdev, pptlBrushOrg);
  return EngPlgBlt(ImageSurface(pdev), psoSrc, psoMsk, pco, pxlo, pca, &org, reinterpret_cast<POINTFIX*>(pptfx),
                   prcl, pptl, iMode);
}

BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  PDEV* pdev = DevOf(psoDest);
  if (!pdev) return FALSE;
  return EngAlphaBlend(ImageSurface(pdev), psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}

BOOL DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                     ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                     POINTL* pptlDitherOrg, ULONG ulMode) {
  PDEV* pdev = DevOf(psoDest);
  if (!pdev) return FALSE;
  POINTL org = Draw_BandBrushOrg(pdev, pptlDitherOrg);
  return EngGradientFill(ImageSurface(pdev), pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, &org,
                         ulMode);
}

BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved) {
  PDEV* pdev = DevOf(psoDst);
  if (!pdev) return FALSE;
  return EngTransparentBlt(ImageSurface(pdev), psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  PDEV* pdev = DevOf(pso);
  if (!pdev) return FALSE;
  return EngPaint(pdev->psurf, pco, pbo, pptlBrushOrg, mix);
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions) {
  PDEV* pdev = DevOf(pso);
  if (!pdev) return FALSE;
  Dbg_Trace(u"DrvFillPath", u"rop4 = %04x", Bitblt_MixToRop4(mix));
  if (Drv_State().TestHarnessMode) return TRUE;
  int cls = 0;
  SURFOBJ* dst = TwinChoice(pdev, pbo, &cls);
  POINTL org = Draw_BandBrushOrg(pdev, pptlBrushOrg);
  return EngFillPath(dst, ppo, pco, pbo, &org, mix, flOptions);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions) {
  PDEV* pdev = DevOf(pso);
  if (!pdev) return FALSE;
  Dbg_Trace(u"DrvStrokeAndFillPath", u"rop4 = %04x", Bitblt_MixToRop4(mixFill));
  int cls = 0;
  SURFOBJ* dst = TwinChoice(pdev, pboFill, &cls);
  POINTL org = Draw_BandBrushOrg(pdev, pptlBrushOrg);
  return EngStrokeAndFillPath(dst, ppo, pco, pxo, pboStroke, plineattrs, pboFill, &org, mixFill, flOptions);
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
  PDEV* pdev = DevOf(pso);
  if (!pdev || !ppo) return FALSE;
  int cls = 0;
  SURFOBJ* dst = TwinChoice(pdev, pbo, &cls);
  // Without a brush origin while banding the stroke is still drawn, aligned
  // with the band origin alone: a line missing on paper is worse than any
  // pattern phase.
  POINTL org = Draw_BandBrushOrg(pdev, pptlBrushOrg);
  CLIPOBJ* use = pco;
  CLIPOBJ* wide = nullptr;
  if (pco && pco->iDComplexity == DC_RECT) {
    RECTFX b;
    PATHOBJ_vGetBounds(ppo, &b);
    LONG l = std::max<LONG>(b.xLeft >> 4, 0), t = std::max<LONG>(b.yTop >> 4, 0);
    LONG r = std::max<LONG>(b.xRight >> 4, 0), btm = std::max<LONG>(b.yBottom >> 4, 0);
    const RECTL& c = pco->rclBounds;
    bool reachR = r >= c.right, reachB = btm >= c.bottom;
    if (l == c.left && t == c.top && (reachR || reachB)) {
      wide = EngCreateClip();
      if (wide) {
        wide->iDComplexity = DC_RECT;
        wide->rclBounds = {c.left, c.top, c.right + (reachR ? 1 : 0), c.bottom + (reachB ? 1 : 0)};
        use = wide;
      }
    }
  }
  BOOL ok = EngStrokePath(dst, ppo, use, pxo, pbo, &org, plineattrs, mix);
  if (wide) EngDeleteClip(wide);
  return ok;
}

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix) {
  PDEV* pdev = DevOf(pso);
  if (!pdev) return FALSE;
  return EngLineTo(pdev->psurf, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                MIX mix) {
  PDEV* pdev = DevOf(pso);
  if (!pdev) return FALSE;
  int cls = 0;
  SURFOBJ* dst = TwinChoice(pdev, pboFore, &cls);
  if (dst != pdev->psurf) Dbg_Trace(u"DrvTextOut", u"Change surface 2016 12 27 01");
  POINTL org = Draw_BandBrushOrg(pdev, pptlOrg);
  BOOL ok = EngTextOut(dst, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, &org, mix);
  // White text on a twin-colour page must clear both planes: after the
  // black band, the same text goes on the red band, so that red under it
  // is cleared as well and the paper shows white.
  if (ok && cls == BRUSH_CLASS_WHITE && pdev->TwinColor && !Draw_QualityMode(pdev) && pdev->psurfTwin) {
    Dbg_Trace(u"DrvTextOut", u"AdjustBrushOrg");
    org = Draw_BandBrushOrg(pdev, pptlOrg);
    ok = EngTextOut(pdev->psurfTwin, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, &org, mix);
  }
  return ok;
}
