// What only this platform's graphics engine offers to the programs that play
// the engine towards a driver (the print host, `quorlen job`, tests): engine
// devices with the driver's hook table, halftone cell and palette; making
// the translation, clip and brush objects that drawing calls pass to hooks;
// the job abort state; a look at the palettes a driver made; and pictures of
// surfaces for debugging.
#pragma once

#include <cstddef>
#include <vector>

#include <win/winddi.h>

namespace plat {

// ---- devices ----------------------------------------------------------------

// An engine device for a driver whose hook table is fns (count entries,
// copied): the handle to pass to DrvEnablePDEV and DrvCompletePDEV. Null
// when count is above 256 or fns is missing with a count.
HDEV EngCreateDevice(const DRVFN* fns, ULONG count);
// What DrvEnablePDEV answered: the driver's device record (becomes SURFOBJ
// dhpdev of associated surfaces), and from the capabilities the halftone
// cell (cxHTPat x cyHTPat thresholds at pHTPatA, copied) and from the device
// information the default palette. Either record may be null. FALSE for an
// unknown device or a cell larger than 1024 x 1024.
BOOL EngSetDeviceInfo(HDEV hdev, DHPDEV dhpdev, const GDIINFO* caps, const DEVINFO* info);
// Replaces the device's halftone cell (cx x cy thresholds, row after row,
// copied). A pixel of grey g (0 black .. 255 white) under threshold t is
// white when g >= max(t, 1). Without a cell the engine screens with a
// 16 x 16 ordered cell of its own. FALSE for an unknown device, an empty or
// oversized (above 1024) side.
BOOL EngSetHalftoneCell(HDEV hdev, const BYTE* cell, ULONG cx, ULONG cy);
// Forgets a device; its surfaces keep their handles but lose the device.
void EngDeleteDevice(HDEV hdev);
// The driver's hook for the drawing call index (INDEX_Drv*) when the
// surface is associated with that hook (HOOK_* of EngAssociateSurface), or
// DrvRealizeBrush/DrvDitherColor when the device has them; null when the
// engine is to draw itself.
PFN EngSurfaceHook(SURFOBJ* pso, ULONG index);
// Whether the driver marked the surface as drawn band by band
// (EngMarkBandingSurface): the engine then plays each page through
// DrvStartBanding and DrvNextBand, else it draws the page once and calls
// DrvSendPage. False for an unknown surface.
bool EngIsBandingSurface(HSURF hsurf);

// ---- colour translation ---------------------------------------------------------

// A translation from pixels of palette src to pixels of palette dst (null
// palettes: the default palette of the format named by srcFormat or
// dstFormat, BMF_*: black/white for 1 bit, 16 or 256 greys for 4 and 8 bits,
// 5-5-5 bit fields for 16 bits, blue-green-red for 24 and 32). Null for an unknown
// palette handle or format. Free it with EngDeleteXlate.
XLATEOBJ* EngCreateXlate(HPALETTE src, ULONG srcFormat, HPALETTE dst, ULONG dstFormat);
void EngDeleteXlate(XLATEOBJ* pxlo);
// A new palette like the default palette of a format (BMF_*); free it with
// EngDeletePalette.
HPALETTE EngCreateDefaultPalette(ULONG format);

// ---- clipping ---------------------------------------------------------------------

// Makes the clip the union of count rectangles (each well ordered; empty
// ones ignored): DC_RECT for one rectangle (or none: empty bounds),
// DC_COMPLEX otherwise, with a new unique number. FALSE for a clip object
// the engine did not make.
BOOL EngSetClipRects(CLIPOBJ* pco, const RECTL* rects, ULONG count);
// Intersects the clip's area with a rectangle (a band): a DC_TRIVIAL clip
// becomes DC_RECT. New unique number.
BOOL EngIntersectClip(CLIPOBJ* pco, const RECTL& rect);
// The rectangles of the clip's area (region limited by rclBounds), rows top
// to bottom, left to right.
std::vector<RECTL> EngClipRects(CLIPOBJ* pco);

// ---- brushes ------------------------------------------------------------------------

// A solid brush of colour rgb (0x00BBGGRR) for drawing on target, whose
// pixels have palette targetPalette (null: the device's default palette,
// else the format's): iSolidColor is the nearest pixel value. Free it with
// EngDeleteBrush.
BRUSHOBJ* EngCreateSolidBrush(ULONG rgb, SURFOBJ* target, HPALETTE targetPalette);
// A pattern brush of the bitmap pattern (copied; pixels of palette
// patternPalette) with the driver's hatch index iHatch, for drawing on
// target (pixels of targetPalette, null as above). Null when the pattern has
// no bits or is larger than 256 x 256.
BRUSHOBJ* EngCreatePatternBrush(SURFOBJ* pattern, HPALETTE patternPalette, ULONG iHatch,
                                SURFOBJ* target, HPALETTE targetPalette);
// A brush of one of the six standard hatches (HS_*, 8 x 8: lines of
// colour fore on colour back, both 0x00BBGGRR) for drawing on target: a
// pattern brush whose hatch index is iHatch, so that a driver can realize
// its own hatch. Null for an unknown hatch.
BRUSHOBJ* EngCreateHatchBrush(ULONG iHatch, ULONG fore, ULONG back, SURFOBJ* target, HPALETTE targetPalette);
void EngDeleteBrush(BRUSHOBJ* pbo);

// ---- transforms ------------------------------------------------------------------

// A world-to-device transform for geometric pens (its linear part shapes
// the pen); free it with EngDeleteXform.
XFORMOBJ* EngCreateXform(const XFORML& m);
void EngDeleteXform(XFORMOBJ* pxo);

// ---- fonts and strings ------------------------------------------------------------

// A font realized for a device of dpi dots per inch from lf: the face name
// (fontconfig picks the nearest face, falling back as fontconfig does),
// bold when lfWeight >= 600, italic, and the size in device pixels
// (lfHeight < 0: the em size; > 0: the cell height, ascent plus descent; 0:
// 12 points). Glyph bitmaps are cached per face and size for every device
// context of the process. Null (ERROR_FILE_NOT_FOUND) when no face is
// found. Free it with EngDeleteFont.
FONTOBJ* EngCreateFont(const LOGFONTW* lf, ULONG dpi);
void EngDeleteFont(FONTOBJ* pfo);
// Metrics of a realized font in pixels: ascent and descent of the cell,
// the underline's distance below the base line and its thickness, and the
// strike-out's height above the base line. FALSE for an unknown font.
BOOL EngFontMetrics(FONTOBJ* pfo, LONG* ascent, LONG* descent, LONG* underlinePos,
                    LONG* underlineThickness, LONG* strikePos);
// A string of count UTF-16 characters of the font with its base line
// starting at origin (device pixels): each glyph lands on a whole pixel,
// advancing by the glyph's own advance or, when dx is given, by dx[i]
// pixels. rclBkGround is the box of the glyphs' ink. Null for an unknown
// font or more than 2^20 characters. Free it with EngDeleteString.
STROBJ* EngCreateString(FONTOBJ* pfo, const WCHAR* text, ULONG count, POINTL origin, const LONG* dx);
void EngDeleteString(STROBJ* pstro);

// ---- job state and palettes -------------------------------------------------------

// Marks the print job of the engine device as cancelled (or not); later
// EngCheckAbort calls on its surfaces answer it.
void EngSetAbort(HDEV hdev, bool aborted);
// The printer handle on which the device's print job is spooled: from then
// on EngCheckAbort also answers TRUE once the spooler found that job's port
// failed, so the driver stops at its next check instead of sending pages
// to a dead port. FALSE for an unknown device.
BOOL EngSetDevicePrinter(HDEV hdev, HANDLE printer);

// The mode and the colours (indexed palettes; empty otherwise) of a live
// palette; false for a handle that is not one.
bool EngQueryPalette(HPALETTE palette, ULONG* mode, std::vector<ULONG>* colors);
// Palettes created and not yet deleted in this process.
size_t EngLivePalettes();
// Surfaces, translations, clips, brushes, paths, transforms, fonts and
// strings not yet deleted in this process.
size_t EngLiveObjects();

// ---- pictures -------------------------------------------------------------------------

// Writes the bitmap as an RGB PNG file (pixels through palette; null: the
// device's, else the format's default). FALSE when the surface has no bits
// or the file cannot be written.
BOOL EngWriteSurfacePng(SURFOBJ* pso, HPALETTE palette, const char* path);
// When QUORLEN_DUMP_DIR names a folder: writes the bitmap there as
// NAME.png (characters other than letters, digits, '-', '_' and '.' in name
// become '_'). TRUE when written, FALSE otherwise (also when unset).
BOOL EngDumpSurface(SURFOBJ* pso, HPALETTE palette, const char* name);

}  // namespace plat
