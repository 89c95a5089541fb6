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

// ---- palettes -----------------------------------------------------------------

inline constexpr ULONG PAL_INDEXED = 0x1;
inline constexpr ULONG PAL_BITFIELDS = 0x2;
inline constexpr ULONG PAL_RGB = 0x4;
inline constexpr ULONG PAL_BGR = 0x8;

// An indexed palette of cColors entries 0x00RRGGBB from colors, or a
// palette of direct colours (PAL_RGB, PAL_BGR, PAL_BITFIELDS with the three
// masks). Null when the mode is unknown or an indexed palette has no
// colours.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, const ULONG* colors, FLONG flRed,
                          FLONG flGreen, FLONG flBlue);
BOOL EngDeletePalette(HPALETTE palette);

// ---- surfaces -----------------------------------------------------------------

// A surface as the engine hands it to a hook; dhpdev is the driver's device
// record the surface belongs to.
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
BOOL EngCheckAbort(SURFOBJ* surface);

// The engine's pass-through to the spooler's WritePrinter for a driver.
BOOL EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, DWORD* pcWritten);

// Objects the engine passes to drawing hooks (declared where they are used).
struct CLIPOBJ;
struct BRUSHOBJ;
struct PATHOBJ;
struct XLATEOBJ;
struct XFORMOBJ;
struct STROBJ;
struct FONTOBJ;
struct LINEATTRS;
struct COLORADJUSTMENT;
struct BLENDOBJ;
struct TRIVERTEX;
struct PERBANDINFO;
