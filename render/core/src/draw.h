// Shared by the drawing-surface files of rendrv (surface.cpp, draw.cpp,
// pattern.cpp): surface choice, brush origins, the realized brush record
// and the device patterns it is built from.
#pragma once

#include <render/core.h>

// Engine bitmap format (BMF_*) of an epType; 0 for an unknown one.
ULONG Draw_EngineFormat(DWORD epType);
// Whether the job draws twin-colour pages in the colour drawing mode.
BOOL Draw_QualityMode(const PDEV* pdev);

// Colour class of a brush on twin-colour jobs.
inline constexpr int BRUSH_CLASS_OTHER = 0;
inline constexpr int BRUSH_CLASS_RED = 1;
inline constexpr int BRUSH_CLASS_WHITE = 2;
int CheckBrushColor(BRUSHOBJ* pbo, const PDEV* pdev);

// The brush origin handed to the engine for a given origin (page
// coordinates; null: none): aligned to the page while banding.
POINTL Draw_BandBrushOrg(const PDEV* pdev, const POINTL* given);

// Realized brush (DrvRealizeBrush), in the memory the engine keeps with
// the brush. The device pattern: cx x cy pixels (32 x 32, or 96 x 96 for
// two-colour patterns at 1200 dpi), 1 bit per pixel with 1 = white, lines
// of cx / 32 words, most significant bit first.
inline constexpr int RBRUSH_MAX_SIDE = 96;
struct RBRUSH {
  DWORD kind;  // 2
  ULONG iHatch;
  SIZEL sizlSrc;
  ULONG iFormatSrc;
  USHORT fjBitmapSrc;
  LONG lDeltaSrc;
  BYTE srcLines[8];
  LONG cx;
  LONG cy;
  DWORD bits[RBRUSH_MAX_SIDE * RBRUSH_MAX_SIDE / 32];
};
inline constexpr DWORD RBRUSH_KIND = 2;

// Fills prcl on the 1-bit band surface with the realized brush through
// the clip, the pattern tiled from org (its phase at band pixel (0, 0)).
// Answers FALSE (nothing drawn) for a ROP4 outside the pattern fill's table.
BOOL Pat_Fill(PDEV* pdev, SURFOBJ* pso, CLIPOBJ* pco, const RECTL* prcl, const RBRUSH* rb, POINTL org,
              ROP4 rop4);
// The rectangles of a complex clip, from the device context's cache when
// the region's unique number is the cached one. False when no memory.
bool Pat_EnumClipLines(PDEV* pdev, CLIPOBJ* pco);
// Halftones a colour source into a device-format bitmap of the destination's
// size, then blits that with the caller's ROP4, clip, mask and brush.
BOOL Pat_BitBltSrc24Bits(PDEV* pdev, SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco,
                         XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc, POINTL* pptlMask,
                         BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);

// ---- the fixed patterns ---------------------------------------------------------

// A standard hatch (0..5) at side n (8 or 16): bit x of row y set where the
// hatch's line is, lines 1 pixel wide at 8 and 2 pixels at 16.
bool Pat_HatchBit(ULONG hatch, int n, int x, int y);
// Recognised 8 x 8 dither patterns an application sends for grey fills:
// their index (0..3), or -1.
int Pat_RecognisedDither(const BYTE lines[8]);
// The 1200-dpi replacement of recognised patterns 0..2: row y of 32 (bit 31
// the left pixel, 1 = white).
DWORD Pat_Replacement1200(int index, int y);
// Threshold matrices for two-colour patterns: 16 x 16 (up to 600 dpi) and
// 24 x 24 (1200 dpi), values 1..255, a pixel of grey g is white when
// g >= threshold.
BYTE Pat_Threshold16(int x, int y);
BYTE Pat_Threshold24(int x, int y);
