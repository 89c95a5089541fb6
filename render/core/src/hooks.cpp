// Hook handlers answered by the device context code: the dither and glyph
// answers, the driver escape, and the drawing and page hooks that refuse
// their call until the drawing surface and the page flow are in place.
#include "hooks.h"

#include <cstddef>

#include <support/trace.h>

namespace {

inline constexpr ULONG DDI_ERROR = 0xFFFFFFFF;
inline constexpr ULONG DCR_HALFTONE = 2;
inline constexpr ULONG FO_GLYPHBITS = 1;

// A hook whose part of the driver is not built: the engine gets a failure.
BOOL Refuse(LPCWSTR name) {
  Dbg_TraceError(name, u"not available in this driver build");
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace

ULONG DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return DCR_HALFTONE; }

ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG, PVOID, ULONG cjOut, PVOID pvOut) {
  constexpr LPCWSTR kName = u"DrvEscape";
  Dbg_Trace(kName, u"In, iEsc = %d", iEsc);
  if (iEsc != QUORLEN_ESC_DESCRIBE) {
    Dbg_Trace(kName, u"Out, escape %d not supported", iEsc);
    return 0;
  }
  PDEV* pdev = ValidatePDEVFromSurfObj(pso);
  if (!pdev) return DDI_ERROR;
  size_t needed = Enable_DescribeText(pdev, nullptr, 0) + 1;
  if (needed > 0xFFFFFFF0u) return DDI_ERROR;
  if (!pvOut) return static_cast<ULONG>(needed);
  if (cjOut < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  Enable_DescribeText(pdev, static_cast<char*>(pvOut), cjOut);
  Dbg_Trace(kName, u"Out, rc = %d", static_cast<int>(needed));
  return static_cast<ULONG>(needed);
}

HSURF DrvEnableSurface(DHPDEV) {
  Refuse(u"DrvEnableSurface");
  return nullptr;
}
void DrvDisableSurface(DHPDEV) { Dbg_Trace(u"DrvDisableSurface", u"no surface"); }
BOOL DrvLineTo(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX) {
  return Refuse(u"DrvLineTo");
}
BOOL DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX) {
  return Refuse(u"DrvStrokePath");
}
BOOL DrvStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                          BRUSHOBJ*, POINTL*, MIX, FLONG) {
  return Refuse(u"DrvStrokeAndFillPath");
}
BOOL DrvFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) {
  return Refuse(u"DrvFillPath");
}
BOOL DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) {
  return Refuse(u"DrvRealizeBrush");
}
BOOL DrvBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
               BRUSHOBJ*, POINTL*, ROP4) {
  return Refuse(u"DrvBitBlt");
}
BOOL DrvStretchBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                   RECTL*, RECTL*, POINTL*, ULONG) {
  return Refuse(u"DrvStretchBlt");
}
BOOL DrvCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) {
  return Refuse(u"DrvCopyBits");
}
BOOL DrvPlgBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
               POINTL*, RECTL*, POINTL*, ULONG) {
  return Refuse(u"DrvPlgBlt");
}
BOOL DrvAlphaBlend(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*) {
  return Refuse(u"DrvAlphaBlend");
}
BOOL DrvGradientFill(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG, RECTL*,
                     POINTL*, ULONG) {
  return Refuse(u"DrvGradientFill");
}
BOOL DrvTransparentBlt(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG, ULONG) {
  return Refuse(u"DrvTransparentBlt");
}
BOOL DrvPaint(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX) { return Refuse(u"DrvPaint"); }
BOOL DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                POINTL*, MIX) {
  return Refuse(u"DrvTextOut");
}
BOOL DrvSendPage(SURFOBJ*) { return Refuse(u"DrvSendPage"); }
BOOL DrvStartPage(SURFOBJ*) { return Refuse(u"DrvStartPage"); }
BOOL DrvStartDoc(SURFOBJ*, LPWSTR, DWORD) { return Refuse(u"DrvStartDoc"); }
BOOL DrvEndDoc(SURFOBJ*, FLONG) { return Refuse(u"DrvEndDoc"); }
BOOL DrvStartBanding(SURFOBJ*, POINTL*) { return Refuse(u"DrvStartBanding"); }
BOOL DrvNextBand(SURFOBJ*, POINTL*) { return Refuse(u"DrvNextBand"); }
ULONG DrvQueryPerBandInfo(SURFOBJ*, PERBANDINFO*) {
  Refuse(u"DrvQueryPerBandInfo");
  return DDI_ERROR;
}
