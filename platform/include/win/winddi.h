// The graphics engine's side of the printer driver contract: the records a
// driver fills when it is enabled (hook table, device capabilities, device
// information), the surface object every hook receives, palettes and the
// job abort check. Only what the rendering driver uses is declared here.
#pragma once

#include <cstddef>

#include "winbase.h"
#include "wingdi.h"

using FLONG = ULONG;
using ROP4 = ULONG;
using MIX = ULONG;
using LDECI4 = LONG;
using FLOATL = float;

// Handles of the engine (HDEV, HSURF, HPALETTE) and of the driver (DHPDEV,
// DHSURF: whatever the driver hands back, the engine passes it unchanged).
using HDEV = struct HDEV__*;
using HSURF = struct HSURF__*;
using HPALETTE = struct HPALETTE__*;
using DHPDEV = struct DHPDEV__*;
using DHSURF = struct DHSURF__*;

// A hook handler, cast to its real type by the engine.
using PFN = LONG_PTR (*)();

// Engine version a driver of this kind requires and reports.
inline constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x00020000;

// ---- hook table -------------------------------------------------------------

// One hook: 16 bytes (index at 0, handler at 8).
struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};
static_assert(sizeof(DRVFN) == 16);
static_assert(offsetof(DRVFN, pfn) == 8);

// What DrvEnableDriver fills: 16 bytes (version at 0, count at 4, table at 8).
struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
};
static_assert(sizeof(DRVENABLEDATA) == 16);
static_assert(offsetof(DRVENABLEDATA, pdrvfn) == 8);

// Engine function indexes of the hooks.
inline constexpr ULONG INDEX_DrvEnablePDEV = 0;
inline constexpr ULONG INDEX_DrvCompletePDEV = 1;
inline constexpr ULONG INDEX_DrvDisablePDEV = 2;
inline constexpr ULONG INDEX_DrvEnableSurface = 3;
inline constexpr ULONG INDEX_DrvDisableSurface = 4;
inline constexpr ULONG INDEX_DrvResetPDEV = 7;
inline constexpr ULONG INDEX_DrvDisableDriver = 8;
inline constexpr ULONG INDEX_DrvRealizeBrush = 12;
inline constexpr ULONG INDEX_DrvDitherColor = 13;
inline constexpr ULONG INDEX_DrvStrokePath = 14;
inline constexpr ULONG INDEX_DrvFillPath = 15;
inline constexpr ULONG INDEX_DrvStrokeAndFillPath = 16;
inline constexpr ULONG INDEX_DrvPaint = 17;
inline constexpr ULONG INDEX_DrvBitBlt = 18;
inline constexpr ULONG INDEX_DrvCopyBits = 19;
inline constexpr ULONG INDEX_DrvStretchBlt = 20;
inline constexpr ULONG INDEX_DrvTextOut = 23;
inline constexpr ULONG INDEX_DrvEscape = 24;
inline constexpr ULONG INDEX_DrvLineTo = 31;
inline constexpr ULONG INDEX_DrvSendPage = 32;
inline constexpr ULONG INDEX_DrvStartPage = 33;
inline constexpr ULONG INDEX_DrvEndDoc = 34;
inline constexpr ULONG INDEX_DrvStartDoc = 35;
inline constexpr ULONG INDEX_DrvGetGlyphMode = 37;
inline constexpr ULONG INDEX_DrvStartBanding = 57;
inline constexpr ULONG INDEX_DrvNextBand = 58;
inline constexpr ULONG INDEX_DrvGradientFill = 68;
inline constexpr ULONG INDEX_DrvPlgBlt = 70;
inline constexpr ULONG INDEX_DrvAlphaBlend = 71;
inline constexpr ULONG INDEX_DrvTransparentBlt = 74;
inline constexpr ULONG INDEX_DrvQueryPerBandInfo = 75;

// DrvQueryDriverInfo: the one known query and its answer.
inline constexpr DWORD DRVQUERY_USERMODE = 1;

// ---- device capabilities ------------------------------------------------------

// A chromaticity: x, y and luminance in 1/10000.
struct CIECHROMA {
  LDECI4 x;
  LDECI4 y;
  LDECI4 Y;
};

// The device's colours: 120 bytes.
struct COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LDECI4 RedGamma;
  LDECI4 GreenGamma;
  LDECI4 BlueGamma;
  LDECI4 MagentaInCyanDye;
  LDECI4 YellowInCyanDye;
  LDECI4 CyanInMagentaDye;
  LDECI4 YellowInMagentaDye;
  LDECI4 CyanInYellowDye;
  LDECI4 MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

// Device capabilities, 320 bytes, little-endian, natural alignment:
//   0 ulVersion | 4 ulTechnology | 8 ulHorzSize | 12 ulVertSize
//   16 ulHorzRes | 20 ulVertRes | 24 cBitsPixel | 28 cPlanes | 32 ulNumColors
//   36 flRaster | 40 ulLogPixelsX | 44 ulLogPixelsY | 48 flTextCaps
//   52 ulDACRed | 56 ulDACGreen | 60 ulDACBlue | 64 ulAspectX | 68 ulAspectY
//   72 ulAspectXY | 76 xStyleStep | 80 yStyleStep | 84 denStyleStep
//   88 ptlPhysOffset | 96 szlPhysSize | 104 ulNumPalReg | 108 ciDevice (120)
//   228 ulDevicePelsDPI | 232 ulPrimaryOrder | 236 ulHTPatternSize
//   240 ulHTOutputFormat | 244 flHTFlags | 248 ulVRefresh | 252 ulBltAlignment
//   256 ulPanningHorzRes | 260 ulPanningVertRes | 264 xPanningAlignment
//   268 yPanningAlignment | 272 cxHTPat | 276 cyHTPat | 280 pHTPatA
//   288 pHTPatB | 296 pHTPatC | 304 flShadeBlend
//   308 ulPhysicalPixelCharacteristics | 312 ulPhysicalPixelGamma | 316 pad
struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  FLONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  FLONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  FLONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  FLONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
};
static_assert(sizeof(GDIINFO) == 320);
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88);
static_assert(offsetof(GDIINFO, ciDevice) == 108);
static_assert(offsetof(GDIINFO, ulDevicePelsDPI) == 228);
static_assert(offsetof(GDIINFO, cxHTPat) == 272);
static_assert(offsetof(GDIINFO, pHTPatA) == 280);
static_assert(offsetof(GDIINFO, ulPhysicalPixelGamma) == 312);

inline constexpr ULONG GDI_DRIVER_VERSION = 0x500;
inline constexpr ULONG DT_RASPRINTER = 2;
inline constexpr ULONG HT_PATSIZE_USER = 18;
inline constexpr ULONG HT_FORMAT_1BPP = 0;
inline constexpr ULONG HT_FORMAT_4BPP = 2;
inline constexpr ULONG HT_FORMAT_8BPP = 4;
inline constexpr ULONG HT_FORMAT_16BPP = 5;
inline constexpr ULONG HT_FORMAT_24BPP = 6;
inline constexpr FLONG HT_FLAG_HAS_BLACK_DYE = 0x00000200;
inline constexpr FLONG HT_FLAG_ADDITIVE_PRIMS = 0x00000400;

// ---- device information -----------------------------------------------------

// Device information, 312 bytes, little-endian, natural alignment:
//   0 flGraphicsCaps | 4 lfDefaultFont (92) | 96 lfAnsiVarFont (92)
//   188 lfAnsiFixFont (92) | 280 cFonts | 284 iDitherFormat | 288 cxDither
//   290 cyDither | 292 pad | 296 hpalDefault | 304 flGraphicsCaps2 | 308 pad
struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
};
static_assert(sizeof(DEVINFO) == 312);
static_assert(offsetof(DEVINFO, cFonts) == 280);
static_assert(offsetof(DEVINFO, cxDither) == 288);
static_assert(offsetof(DEVINFO, hpalDefault) == 296);
static_assert(offsetof(DEVINFO, flGraphicsCaps2) == 304);

// Bitmap formats (also the dither formats of DEVINFO).
inline constexpr ULONG BMF_1BPP = 1;
inline constexpr ULONG BMF_4BPP = 2;
inline constexpr ULONG BMF_8BPP = 3;
inline constexpr ULONG BMF_16BPP = 4;
inline constexpr ULONG BMF_24BPP = 5;
inline constexpr ULONG BMF_32BPP = 6;

// ---- palettes -----------------------------------------------------------------

inline constexpr ULONG PAL_INDEXED = 0x1;
inline constexpr ULONG PAL_BITFIELDS = 0x2;
inline constexpr ULONG PAL_RGB = 0x4;
inline constexpr ULONG PAL_BGR = 0x8;

// An indexed palette of cColors entries 0x00BBGGRR (red in the low byte)
// from colors, or a
// palette of direct colours (PAL_RGB, PAL_BGR, PAL_BITFIELDS with the three
// masks). Null when the mode is unknown or an indexed palette has no
// colours.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, const ULONG* colors, FLONG flRed,
                          FLONG flGreen, FLONG flBlue);
BOOL EngDeletePalette(HPALETTE palette);

// ---- surfaces -----------------------------------------------------------------

// A surface as the engine hands it to a hook; dhpdev is the driver's device
// record the surface belongs to (set by EngAssociateSurface). For a bitmap
// pvBits is the first byte of its memory, pvScan0 the first byte of its top
// line and lDelta the bytes from one line to the next below it: negative for
// a bottom-up bitmap. A device-managed surface has no bits.
struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
};

// TRUE when the print job of the surface's device has been cancelled.
// DrvEndDoc flags: the document was aborted.
inline constexpr FLONG ED_ABORTDOC = 1;
BOOL EngCheckAbort(SURFOBJ* surface);

// The engine's pass-through to the spooler's WritePrinter for a driver.
BOOL EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, DWORD* pcWritten);

// Objects the engine passes to drawing hooks (paths, transforms, strings
// and fonts are declared further down).
struct PATHOBJ;
struct XFORMOBJ;
struct STROBJ;
struct FONTOBJ;
struct LINEATTRS;
struct COLORADJUSTMENT;
// What DrvQueryPerBandInfo tells the engine about the band to draw.
struct PERBANDINFO {
  BOOL bRepeatThisBand;
  SIZEL szlBand;
  ULONG ulHorzRes;
  ULONG ulVertRes;
};

using HBITMAP = struct HBITMAP__*;

// Surface types (SURFOBJ iType).
inline constexpr USHORT STYPE_BITMAP = 0;   // an engine bitmap: the engine draws on its bits
inline constexpr USHORT STYPE_DEVICE = 1;   // managed by the driver: no bits

// EngCreateBitmap flags; BMF_TOPDOWN is also the SURFOBJ fjBitmap bit.
inline constexpr FLONG BMF_TOPDOWN = 0x0001;     // line 0 at the lowest address
inline constexpr FLONG BMF_NOZEROINIT = 0x0002;  // engine memory is not cleared
inline constexpr FLONG BMF_USERMEM = 0x0008;     // (fjBitmap) the bits belong to the driver

// Hook flags of EngAssociateSurface: the drawing calls on the surface that
// go to the driver's hook rather than to the engine.
inline constexpr FLONG HOOK_BITBLT = 0x00000001;
inline constexpr FLONG HOOK_STRETCHBLT = 0x00000002;
inline constexpr FLONG HOOK_PLGBLT = 0x00000004;
inline constexpr FLONG HOOK_TEXTOUT = 0x00000008;
inline constexpr FLONG HOOK_PAINT = 0x00000010;
inline constexpr FLONG HOOK_STROKEPATH = 0x00000020;
inline constexpr FLONG HOOK_FILLPATH = 0x00000040;
inline constexpr FLONG HOOK_STROKEANDFILLPATH = 0x00000080;
inline constexpr FLONG HOOK_LINETO = 0x00000100;
inline constexpr FLONG HOOK_COPYBITS = 0x00000400;
inline constexpr FLONG HOOK_STRETCHBLTROP = 0x00002000;
inline constexpr FLONG HOOK_TRANSPARENTBLT = 0x00008000;
inline constexpr FLONG HOOK_ALPHABLEND = 0x00010000;
inline constexpr FLONG HOOK_GRADIENTFILL = 0x00020000;

// A bitmap of sizl.cx x sizl.cy pixels in format iFormat (BMF_1BPP ..
// BMF_32BPP), lines of lWidth bytes (0: the smallest multiple of 4 bytes that
// holds a line). Without pvBits the engine allocates the memory, cleared
// unless BMF_NOZEROINIT; with pvBits the bits are the caller's, which must
// hold lWidth x sizl.cy bytes and outlive the bitmap. Bottom-up unless
// BMF_TOPDOWN. Null (ERROR_INVALID_PARAMETER, or ERROR_NOT_ENOUGH_MEMORY)
// for an empty or oversized size, an unknown format or a line width too
// small for a line. This engine refuses bitmaps above 2^31 bytes.
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
// A surface that the driver manages itself (STYPE_DEVICE, no bits): dhsurf
// is handed back in SURFOBJ dhsurf, iFormatCompat is the format the engine
// uses for bitmaps compatible with it.
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// Ties a surface to an engine device: SURFOBJ hdev and dhpdev are set from
// the device, and flHooks (HOOK_*) names the drawing calls that go to the
// driver (plat::EngSurfaceHook answers them). FALSE with
// ERROR_INVALID_HANDLE for a surface or a device the engine does not know.
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
// Marks a device surface as drawn band by band (DrvStartBanding,
// DrvNextBand). FALSE for an unknown surface.
BOOL EngMarkBandingSurface(HSURF hsurf);
// The surface object of a surface, locked until EngUnlockSurface (locks
// nest); null for an unknown handle.
SURFOBJ* EngLockSurface(HSURF hsurf);
void EngUnlockSurface(SURFOBJ* pso);
// Deletes a surface and, for engine memory, its bits. FALSE
// (ERROR_INVALID_HANDLE) for an unknown handle, FALSE (ERROR_BUSY) while the
// surface is still locked.
BOOL EngDeleteSurface(HSURF hsurf);

// ---- colour translation -----------------------------------------------------

// How pixels of a source surface become pixels of a destination surface.
// flXlate: XO_TRIVIAL when the values stay as they are, XO_TABLE when the
// source is indexed and pulXlate holds the destination value of each of its
// cEntries indexes. iSrcType and iDstType are the PAL_* modes of the two
// palettes.
struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
};

inline constexpr FLONG XO_TRIVIAL = 0x00000001;
inline constexpr FLONG XO_TABLE = 0x00000002;

// Palettes XLATEOBJ_cGetPalette answers.
inline constexpr ULONG XO_SRCPALETTE = 1;
inline constexpr ULONG XO_DESTPALETTE = 2;
inline constexpr ULONG XO_SRCBITFIELDS = 4;
inline constexpr ULONG XO_DESTBITFIELDS = 5;

// The destination value of the source value iColor (a trivial or null
// translation answers iColor). An index beyond an indexed source's palette
// translates as index 0.
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
// Copies up to cPal entries of the source or destination palette (entries
// 0x00BBGGRR; for XO_SRCBITFIELDS and XO_DESTBITFIELDS the red, green and
// blue masks of a bit-field palette) into pPal and answers how many; with a
// null pPal, the count it would copy. 0 for a palette the translation does
// not have.
ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);

// ---- clipping -----------------------------------------------------------------

// The area a drawing call may touch. iDComplexity: DC_TRIVIAL (only the
// destination rectangle limits), DC_RECT (the rectangle rclBounds), or
// DC_COMPLEX (a region of rectangles, enumerated with CLIPOBJ_cEnumStart and
// CLIPOBJ_bEnum, further limited to rclBounds). iUniq names the region: the
// same number means the same rectangles; 0 means "do not cache". A clip
// object may be changed by the driver (rclBounds, iDComplexity) and the
// engine draws through what it says at the time of the call.
struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};

inline constexpr BYTE DC_TRIVIAL = 0;
inline constexpr BYTE DC_RECT = 1;
inline constexpr BYTE DC_COMPLEX = 3;
inline constexpr BYTE FC_RECT = 1;
inline constexpr BYTE FC_RECT4 = 2;
inline constexpr BYTE FC_COMPLEX = 3;
inline constexpr BYTE TC_RECTANGLES = 0;
inline constexpr ULONG CT_RECTANGLES = 0;
// Enumeration orders: rows top to bottom (DOWN) or bottom to top (UP),
// rectangles of a row left to right (RIGHT) or right to left (LEFT).
inline constexpr ULONG CD_RIGHTDOWN = 0;
inline constexpr ULONG CD_LEFTDOWN = 1;
inline constexpr ULONG CD_RIGHTUP = 2;
inline constexpr ULONG CD_LEFTUP = 3;
inline constexpr ULONG CD_ANY = 4;

// The rectangles one CLIPOBJ_bEnum call hands out: c of them in arcl (the
// buffer goes on past arcl[0] as far as the caller's size says).
struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};

// Starts an enumeration of the clip's rectangles in the direction
// (CD_*); answers their number, or 0xFFFFFFFF when cLimit is not 0 and there
// are more than cLimit. A DC_RECT or DC_TRIVIAL clip enumerates rclBounds.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// The next rectangles, as many as the cj bytes at pul hold (an ENUMRECTS);
// TRUE while more remain after these.
BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);
// A clip object for the driver to fill (DC_TRIVIAL, empty bounds, iUniq 0);
// free it with EngDeleteClip.
CLIPOBJ* EngCreateClip();
void EngDeleteClip(CLIPOBJ* pco);

// ---- brushes ------------------------------------------------------------------

// A brush as a drawing call hands it over: iSolidColor is the pixel value of
// a solid brush in the destination's format, 0xFFFFFFFF for a pattern
// brush; pvRbrush is the driver's realization once made.
struct BRUSHOBJ {
  ULONG iSolidColor;
  PVOID pvRbrush;
  FLONG flColorType;
};

// The standard hatches: horizontal, vertical, down from the left (\\),
// up from the left (/), cross, diagonal cross.
inline constexpr ULONG HS_HORIZONTAL = 0;
inline constexpr ULONG HS_VERTICAL = 1;
inline constexpr ULONG HS_FDIAGONAL = 2;
inline constexpr ULONG HS_BDIAGONAL = 3;
inline constexpr ULONG HS_CROSS = 4;
inline constexpr ULONG HS_DIAGCROSS = 5;

// The colour (0x00BBGGRR) of a solid brush; 0xFFFFFFFF for a pattern brush.
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);
// The driver's realization of the brush: made by the driver's
// DrvRealizeBrush hook on the first call (which must call
// BRUSHOBJ_pvAllocRbrush) and kept with the brush. Null when the brush has
// no pattern, the target's device has no hook, or the hook fails.
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
// Memory of cj bytes for the realization, owned and freed by the brush;
// also becomes pvRbrush. Null when cj is 0 or above 16 MiB.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);

// ---- transfers ----------------------------------------------------------------

// A ROP3 is the truth table of pattern P, source S and destination D:
// result bit = ROP3 bit (P*4 + S*2 + D), applied to each bit of the pixel
// values in the destination's format. A ROP4 extends it by the mask M:
// bit (M*8 + P*4 + S*2 + D), so its second byte is the ROP3 where the mask
// bit is 1 and its low byte the ROP3 where it is 0 (0xCCAA copies the
// source through the mask and keeps the destination elsewhere).
inline constexpr ROP4 ROP4_SRCCOPY = 0xCCCC;
inline constexpr ROP4 ROP4_PATCOPY = 0xF0F0;

// Stretch modes.
inline constexpr ULONG BLACKONWHITE = 1;  // shrinking keeps dark pixels (AND of the colours)
inline constexpr ULONG WHITEONBLACK = 2;  // shrinking keeps light pixels (OR of the colours)
inline constexpr ULONG COLORONCOLOR = 3;  // nearest pixel
inline constexpr ULONG HALFTONE = 4;      // area average, screened on 1- and 4-bit surfaces

// Draws the rectangle prclTrg of the bitmap psoTrg (well ordered, right and
// bottom excluded) through the clip: each pixel is the ROP4 of the pattern
// (pbo aligned so that pattern pixel (0, 0) lies at pptlBrush), the source
// pixel of psoSrc at pptlSrc + offset translated through pxlo, the
// destination pixel and, when the two ROP3s differ, the mask bit of psoMask
// (1 bit) at pptlMask + offset. Source and destination may be the same
// bitmap and overlap. Without a translation, sources of another format go
// through the two surfaces' palettes (the device's, else the format's).
// Parts of the rectangle outside the destination, the source or the mask
// are not drawn. FALSE (ERROR_INVALID_PARAMETER) when an
// operand the ROP4 needs is missing or a surface has no bits.
BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4);
// EngBitBlt with ROP4_SRCCOPY.
BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc);
// Copies prclSrc of psoSrc onto prclDest of psoDest, scaled in iMode. A
// destination rectangle whose left is right of its right (or top below its
// bottom) mirrors the picture. Each destination pixel depends only on its
// position in prclDest, so a picture drawn band by band through clips
// equals the picture drawn at once. HALFTONE onto a 1- or 4-bit surface
// screens with the halftone cell of the surface's device (plat::
// EngSetHalftoneCell), cell pixel (0, 0) at pptlHTOrg. The mask (1 bit,
// optional, read at source resolution from pptlMask) works as ROP4 0xCCAA:
// the source lands where it is 1. The colour adjustment pca is not used.
BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
// EngStretchBlt that combines the scaled source with pattern and
// destination through the ROP4 (the brush aligned to pptlHTOrg).
BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                      XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                      RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4);
// Fills the clip area (its bounds and region; DC_TRIVIAL is refused) with
// the brush through the mix: low byte the binary raster operation (1..16:
// black, not-merge, ..., copy pen = 13, ..., white) of pattern and
// destination.
BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);

// The blend of EngAlphaBlend: the source scaled by SourceConstantAlpha /
// 255, and with AC_SRC_ALPHA in AlphaFormat by each source pixel's own
// (premultiplied) alpha byte of a 32-bit source.
struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};
struct BLENDOBJ {
  BLENDFUNCTION BlendFunction;
};
inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;

// Blends prclSrc of psoSrc over prclDest of psoDest (scaled, nearest pixel)
// through the clip: D = S x a + D x (1 - a), in colour, then back to the
// destination's format.
BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj);
// Copies prclSrc onto prclDest (scaled, nearest pixel) leaving out the
// source pixels whose value (in the source's format) is iTransColor.
BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG ulReserved);

// A gradient vertex: position and 16-bit channels (the high byte counts).
using COLOR16 = USHORT;
struct TRIVERTEX {
  LONG x;
  LONG y;
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
};
struct GRADIENT_TRIANGLE {
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
};
struct GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
};
inline constexpr ULONG GRADIENT_FILL_RECT_H = 0;
inline constexpr ULONG GRADIENT_FILL_RECT_V = 1;
inline constexpr ULONG GRADIENT_FILL_TRIANGLE = 2;

// Fills rectangles (colour varying left to right, or top to bottom) or
// triangles (colour interpolated between the corners) given as nMesh
// GRADIENT_RECTs or GRADIENT_TRIANGLEs of vertex indexes into pVertex,
// limited to prclExtents and the clip. On 1- and 4-bit surfaces the colours
// are screened with the device's cell at pptlDitherOrg. FALSE for a vertex
// index beyond nVertex or an unknown mode.
BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex,
                     ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                     POINTL* pptlDitherOrg, ULONG ulMode);
// Maps prclSrc of psoSrc onto the parallelogram whose corners are pptfx[0]
// (top left), pptfx[1] (top right) and pptfx[2] (bottom left), in 28.4
// fixed point, nearest pixel; mode as EngStretchBlt (HALFTONE screens).
struct POINTFIX {
  LONG x;
  LONG y;
};
BOOL EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo,
               COLORADJUSTMENT* pca, POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl,
               POINTL* pptl, ULONG iMode);

// ---- paths --------------------------------------------------------------------

// A path in 28.4 fixed point device coordinates (POINTFIX): sub-paths of
// lines and cubic Béziers, each open or closed. fl: PO_BEZIERS when some
// record holds curves; cCurves counts lines and curves. The engine makes
// paths for its own callers (EngCreatePath) and hands them to hooks.
struct PATHOBJ {
  FLONG fl;
  ULONG cCurves;
};
inline constexpr FLONG PO_BEZIERS = 0x0001;
inline constexpr FLONG PO_ELLIPSE = 0x0002;

// One record of PATHOBJ_bEnum: count points at pptfx. PD_BEGINSUBPATH: the
// first point starts a sub-path (a move); the other points are line ends or,
// with PD_BEZIERS, Bézier control points in threes. PD_ENDSUBPATH closes the
// record's sub-path, and with PD_CLOSEFIGURE the figure is closed.
struct PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
};
inline constexpr FLONG PD_BEGINSUBPATH = 0x0001;
inline constexpr FLONG PD_ENDSUBPATH = 0x0002;
inline constexpr FLONG PD_RESETSTYLE = 0x0004;
inline constexpr FLONG PD_CLOSEFIGURE = 0x0008;
inline constexpr FLONG PD_BEZIERS = 0x0010;

// A rectangle in fixed point.
struct RECTFX {
  LONG xLeft;
  LONG yTop;
  LONG xRight;
  LONG yBottom;
};

// The smallest rectangle holding every point of the path (control points
// included); all zero for an empty path.
void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx);
// Starts the enumeration of the path's records from the first one.
void PATHOBJ_vEnumStart(PATHOBJ* ppo);
// The next record (one sub-path each); TRUE while more records follow.
// An empty path answers FALSE with a record of no points.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
// A new empty path (free with EngDeletePath).
PATHOBJ* EngCreatePath();
void EngDeletePath(PATHOBJ* ppo);
// Starts a new sub-path at the point (the open sub-path before it ends).
BOOL PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx);
// Lines to each of the cptfx points. FALSE without a current point.
BOOL PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx);
// Béziers: cptfx points, a multiple of 3 (two controls and an end each).
BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx);
// Closes the current sub-path back to its first point.
BOOL PATHOBJ_bCloseFigure(PATHOBJ* ppo);

// A transform from world to device space: the pen of a geometric line is
// drawn through it (its width, its dashes); points of paths are already in
// device space. XFORMOBJ_iGetXform copies the matrix.
struct XFORML {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
};
struct XFORMOBJ {
  ULONG ulReserved;
};
inline constexpr ULONG GX_IDENTITY = 0;
inline constexpr ULONG GX_SCALE = 2;
inline constexpr ULONG GX_GENERAL = 3;
// The kind of transform (GX_*); the matrix into pxform when given. A null
// transform is the identity.
ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);

// ---- line attributes --------------------------------------------------------------

// A width or style entry: a float for geometric lines, a whole number for
// cosmetic ones.
union FLOAT_LONG {
  FLOATL e;
  LONG l;
};

// How a path is stroked. A cosmetic line (no LA_GEOMETRIC) is one pixel
// wide; LA_ALTERNATE sets every other pixel, LA_STYLED dashes it with the
// cstyle lengths of pstyle in style units (dash, gap, dash, ...;
// LA_STARTGAP starts with a gap): a unit is denStyleStep / xStyleStep
// pixels of the device's capabilities, 1 pixel without them. A geometric line is elWidth.e wide in world units
// (through the XFORMOBJ) with iJoin, iEndCap and eMiterLimit; its style
// lengths are in world units too. elStyleState: the distance into the
// style at which the path starts (low word for cosmetic lines).
struct LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOATL eMiterLimit;
  ULONG cstyle;
  FLOAT_LONG* pstyle;
  FLOAT_LONG elStyleState;
};
inline constexpr FLONG LA_GEOMETRIC = 0x0001;
inline constexpr FLONG LA_ALTERNATE = 0x0002;
inline constexpr FLONG LA_STARTGAP = 0x0004;
inline constexpr FLONG LA_STYLED = 0x0008;
inline constexpr ULONG JOIN_ROUND = 0;
inline constexpr ULONG JOIN_BEVEL = 1;
inline constexpr ULONG JOIN_MITER = 2;
inline constexpr ULONG ENDCAP_ROUND = 0;
inline constexpr ULONG ENDCAP_SQUARE = 1;
inline constexpr ULONG ENDCAP_BUTT = 2;

// Fill rules of EngFillPath (flOptions).
inline constexpr FLONG FP_ALTERNATEMODE = 0x0001;
inline constexpr FLONG FP_WINDINGMODE = 0x0002;

// Mixes: low byte the binary raster operation (R2_*) of brush and
// destination for the foreground; the second byte the background one.
inline constexpr MIX R2_BLACK = 1;
inline constexpr MIX R2_NOTMERGEPEN = 2;
inline constexpr MIX R2_MASKNOTPEN = 3;
inline constexpr MIX R2_NOTCOPYPEN = 4;
inline constexpr MIX R2_MASKPENNOT = 5;
inline constexpr MIX R2_NOT = 6;
inline constexpr MIX R2_XORPEN = 7;
inline constexpr MIX R2_NOTMASKPEN = 8;
inline constexpr MIX R2_MASKPEN = 9;
inline constexpr MIX R2_NOTXORPEN = 10;
inline constexpr MIX R2_NOP = 11;
inline constexpr MIX R2_MERGENOTPEN = 12;
inline constexpr MIX R2_COPYPEN = 13;
inline constexpr MIX R2_MERGEPENNOT = 14;
inline constexpr MIX R2_MERGEPEN = 15;
inline constexpr MIX R2_WHITE = 16;

// Fills the inside of the path (FP_ALTERNATEMODE: even-odd, or
// FP_WINDINGMODE: non-zero) with the brush through the mix, limited by the
// clip. Pixels whose centres lie inside are filled; open sub-paths are
// closed for the fill. FALSE (ERROR_INVALID_PARAMETER) for a missing
// surface, path or brush, or a mix outside 1..16.
BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions);
// Strokes the path with the line attributes (cosmetic or geometric) and the
// brush through the mix.
BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
// Fills (pboFill, mixFill, flOptions) and then strokes (pboStroke, mixFill's
// foreground) the path.
BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
// A cosmetic solid line from (x1, y1) to (x2, y2), the last pixel left out,
// limited by the clip and by prclBounds when given.
BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* prclBounds, MIX mix);

// ---- fonts, strings and glyphs ------------------------------------------------------

using HGLYPH = ULONG;
using FIX = LONG;

// A glyph's bitmap: 1 bit per pixel, lines of (sizlBitmap.cx + 7) / 8 bytes,
// most significant bit first, set bits are ink; ptlOrigin is the top left
// pixel relative to the glyph's origin on the base line.
struct GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];
};

// A glyph of a font: its handle, advance (28.4), ink box and bitmap.
struct GLYPHOBJ {
  FLONG fl;
  HGLYPH hg;
  FIX fxD;
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  GLYPHBITS* pgb;
  void* ppo;
};

// A glyph of a string and where its origin lands (device pixels).
struct GLYPHPOS {
  HGLYPH hg;
  GLYPHOBJ* pgdf;
  POINTL ptl;
};

// A realized font: a face at one size on the device grid. iUniq names the
// realization; flFontType FO_TYPE_TRUETYPE; sizLogResPpi the device
// resolution.
struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
};
inline constexpr FLONG FO_TYPE_TRUETYPE = 0x0004;
inline constexpr ULONG FO_GLYPHBITS = 1;

// A run of glyphs of one font: cGlyphs glyphs, the box around their ink
// (rclBkGround) and their positions.
struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
};

// Starts the enumeration of the string's glyph positions.
void STROBJ_vEnumStart(STROBJ* pstro);
// The next glyph positions (all of them, with bitmaps): count into *pc and
// the array into *ppgpos; TRUE while more follow.
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);
// GLYPHOBJs of cGlyph glyph handles (FO_GLYPHBITS): the glyph (with its
// bitmap) of phg[0] into *ppvGlyph; answers 1, or 0 for an unknown font.
ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph);

// Draws the string's glyph bitmaps with the foreground brush through the
// mix's foreground, after filling prclOpaque (when given) with the opaque
// brush, and then the rectangles of prclExtra (an array ended by an all
// zero rectangle: underline, strike-out) with the foreground brush, all
// limited by the clip.
BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                MIX mix);
