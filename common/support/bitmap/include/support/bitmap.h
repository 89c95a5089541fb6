// The bitmap toolkit: halftone cells and tone curves, the in-memory
// conversions of band and page buffers (grey, screening, line art, 3 x 3
// filter, streaming bilinear scaling), and the BMP file steps that turn a
// picture into a 1-bit page-sized watermark.
#pragma once

#include <cstddef>

#include <win/windef.h>
#include <win/wingdi.h>

// ---- limits and result codes ----------------------------------------------------

// File steps work in strips of whole rows of at most this many bytes.
inline constexpr DWORD IBITMAP_STRIP_BYTES = 6451200;
// The largest picture any file step reads or writes: a Legal page at
// 1,200 dpi (10,200 x 16,800) fits, anything larger is refused.
inline constexpr ULONGLONG IBITMAP_MAX_PIXELS = 200000000;
// The largest width or height of a picture.
inline constexpr LONG IBITMAP_MAX_SIDE = 65535;
// The largest cell MISC_GetHalftoneTable hands out (128 x 128).
inline constexpr DWORD HALFTONE_MAX_CELL_BYTES = 128 * 128;
// The largest custom cell side MISC_ReadHalftoneFile accepts.
inline constexpr DWORD HALFTONE_MAX_CUSTOM_SIDE = 1024;

inline constexpr int IBMP_OK = 1;
inline constexpr int IBMP_ERR_MEMORY = -1;
inline constexpr int IBMP_ERR_LOCK = -2;
inline constexpr int IBMP_ERR_SIZE = -3;      // bad width, height or row size
inline constexpr int IBMP_ERR_OPEN = -4;      // a file cannot be opened
inline constexpr int IBMP_ERR_IO = -5;        // read or write failed, not a usable BMP
inline constexpr int IBMP_ERR_ARGS = -7;
inline constexpr int IBMP_ERR_TEMPNAME = -99; // MISC_CreateOverlayWM: no temporary name

// ---- work object ------------------------------------------------------------------

// State of the streaming scaler between calls. Create it zero-filled
// (`iBitmap work{};`); release it with iBitmap_ScaleProcess without a
// source. One thread at a time.
struct iBitmap {
  BYTE* block;          // one allocation: tables, carried rows, two filtered rows
  BYTE* carry;          // carried source rows
  DWORD* xLeft;         // per target column: byte offset of the left source pixel
  DWORD* xRight;        // and of the right one
  WORD* xWeight;        // weight of the right pixel, 0..256
  DWORD* xBlockBase;    // per 8 target columns: first source byte of a 16-byte window
  BYTE* xShuffle;       // per 8 target columns: byte picks of left and right pixels
  LONG xBlocks;
  LONG* yTop;           // per target row: the top source row
  WORD* yWeight;        // weight of the bottom row, 0..4096
  WORD* hRow[2];        // source rows filtered horizontally, in 1/256 (cache)
  LONG hRowSource[2];   // which source row each holds, -1 none
  LONG carryCapacity;   // rows the carry can hold
  LONG carryStart;      // first source row held in the carry
  LONG carryCount;      // rows held (they end at `consumed`)
  LONG consumed;        // source rows taken so far
  LONG produced;        // target rows made so far
  LONG total;           // target rows of the whole image
  LONG srcWidth;
  LONG srcHeight;
  LONG dstWidth;
  LONG bytesPerPixel;
  double xRate;
  double yRate;
};

// ---- halftone cells and tone curves ---------------------------------------------

// Copies the cell of the type (1..8; any other: the 16 x 16 cell) into
// cell (cbCell bytes) with its width and height. 1; 0 and sizes 0 when the
// buffer is too small or an argument is missing.
int MISC_GetHalftoneTable(DWORD type, DWORD* width, DWORD* height, BYTE* cell, DWORD cbCell);
// The name of the cell of a type ("Grain_Matrix_16" for unknown types).
LPCWSTR MISC_HalftoneName(DWORD type);
// The custom cell named by printer data "HNAME", "HWIDTH" and "HHEIGHT":
// the file's first width x height bytes. nullptr with sizes 0 when any of
// the three is missing or 0, a side exceeds HALFTONE_MAX_CUSTOM_SIDE, or the
// file is shorter. Free the cell with MISC_FreeHalftoneFile.
BYTE* MISC_ReadHalftoneFile(HANDLE printer, DWORD* width, DWORD* height);
void MISC_FreeHalftoneFile(BYTE* cell);
// The print density tone curve (density 1..7) into table[256]. 1; 0 with the
// table untouched for a density outside 1..7.
int MISC_CreateGammaTable(BYTE* table, int density);
// The watermark tone curve of an item density (0..4, above 4 as 4).
void iBitmap_CreateWatermarkCurve(BYTE* table, int itemDensity);

// ---- in-memory conversions --------------------------------------------------------

// Rows of 1, 4, 8, 16, 24 or 32 bits per pixel to 8-bit grey. The palette
// (2^bpp entries) is needed for 4 and 8 bits. Source and output may be the
// same buffer. 1; 0 on bad arguments.
int iBitmap_ImageToGray(const BYTE* src, BYTE* out, const RGBQUAD* palette, LONG width, LONG rows,
                        LONG srcRowBytes, LONG outRowBytes, int bitsPerPixel);
// Screens grey rows (width bytes each) with the cell, in place: packed 1-bit
// rows ((width + 7) / 8 bytes, 1 = white) from the start of the buffer. Row
// y uses cell row (firstRow + y) mod cellHeight. 1; 0 on bad arguments.
int iBitmap_GrayToHalftone(BYTE* rows, const BYTE* cell, LONG cellWidth, LONG cellHeight,
                           LONG firstRow, LONG width, LONG rowCount);
// Instruction sets the in-memory conversions may use, narrowest first.
inline constexpr int IBMP_VECTOR_PLAIN = 0;
inline constexpr int IBMP_VECTOR_SSE2 = 1;
inline constexpr int IBMP_VECTOR_AVX2 = 2;
inline constexpr int IBMP_VECTOR_AVX512 = 3;
// Caps the instruction set of the in-memory conversions (tests and
// benchmarks compare the forms; the result never depends on it). Answers the
// level now in use: the cap or the processor's best, whichever is lower.
int iBitmap_SetVectorLevel(int level);
// The instruction set the in-memory conversions use now (IBMP_VECTOR_*).
int iBitmap_VectorLevel();
// Grey rows (width bytes each) to 1-bit rows of packedRowBytes bytes in place,
// 1 where grey > 220. 1; 0 on bad arguments.
int iBitmap_GrayToLineart(BYTE* rows, LONG packedRowBytes, LONG width, LONG rowCount);
// 3 x 3 filter of the first rowCount rows of a buffer of totalRows grey rows,
// in place. Answers rowCount, 0 on bad arguments.
int iBitmap_ApplyFilter3x3(BYTE* rows, LONG width, LONG totalRows, LONG rowCount,
                           const signed char* kernel);
// The edge filter: the 3 x 3 kernel 2 1 2 / 1 -12 1 / 2 1 2 then line art,
// in place. 1; 0 on bad arguments or memory.
int MISC_QualityFilter(BYTE* rows, LONG width, LONG rowCount);
// Streaming bilinear scaling of 8, 24 or 32-bit rows (packed, srcWidth
// pixels each) into packed target rows of dstWidth pixels. Each call takes
// the next rowsGiven source rows and writes the target rows they complete;
// the output must hold iBitmap_ScaleRowsMax(rowsGiven, yRate) rows (the
// call that brings the last source row also writes the rows below it).
// Answers the rows written, -7 on bad arguments (or arguments that differ from the image in
// progress), -1 when memory is short. Without a source it releases the work
// object and answers 0.
int iBitmap_ScaleProcess(iBitmap* work, const BYTE* src, LONG srcWidth, LONG srcHeight,
                         LONG rowsGiven, BYTE* out, LONG dstWidth, double xRate, double yRate,
                         int bitsPerPixel);
// The most target rows one iBitmap_ScaleProcess call of rowsGiven source
// rows may write: ceil((rowsGiven + 1) * yRate) + 1.
size_t iBitmap_ScaleRowsMax(LONG rowsGiven, double yRate);

// ---- BMP file steps ---------------------------------------------------------------
// All answer 1 or a negative IBMP_ERR_* code; a failed step may leave its
// target incomplete. The work object may be nullptr.

// Why a picture cannot be used (iBitmap_CheckPicture).
inline constexpr int IBMP_PIC_NOT_PICTURE = -20;  // not a PNG, JPEG or BMP
inline constexpr int IBMP_PIC_TOO_LARGE = -21;    // a side above IBITMAP_MAX_SIDE, or more than IBITMAP_MAX_PIXELS
inline constexpr int IBMP_PIC_EMPTY = -22;        // no pixels (a side of 0)
inline constexpr int IBMP_PIC_DAMAGED = -23;      // data broken, cut short or inconsistent
inline constexpr int IBMP_PIC_UNSUPPORTED = -24;  // a form the readers do not take (compressed BMP)

// Decodes the whole picture as iBitmap_ConvertToBmp would, writing nothing:
// 1 with its width and height (either pointer may be null), one of the
// IBMP_PIC_* reasons, IBMP_ERR_OPEN when it cannot be opened, -7 for an
// empty path.
int iBitmap_CheckPicture(LPCWSTR path, LONG* width, LONG* height);

// A BMP of the geometry with the toolkit's palette and zero pixels.
int iBitmap_CreateBMP(iBitmap* work, LPCWSTR path, int bitsPerPixel, LONG dpi, LONG width,
                      LONG height);
// A BMP of 1, 4 or 8 bits per pixel with the toolkit's palette and the given
// rows, stored as they are (bottom row first, each padded to 4 bytes).
int iBitmap_WriteBMP(LPCWSTR path, int bitsPerPixel, LONG dpi, LONG width, LONG height, const BYTE* rows);
// Any picture a user may choose (BMP, PNG, JPEG, recognised by content) as a
// BMP: 8-bit grey for grey pictures, else 24 bits. 1, -1 on any failure, -7
// for empty paths.
int iBitmap_ConvertToBmp(iBitmap* work, LPCWSTR source, LPCWSTR target);
int iBitmap_ConvertToGray(iBitmap* work, LPCWSTR source, LPCWSTR target);
int iBitmap_BMPApplyDensity(iBitmap* work, LPCWSTR source, LPCWSTR target, int pageDensity,
                            int flag, int itemDensity, int apply);
int iBitmap_BMPFitRatioScale(iBitmap* work, LPCWSTR source, LPCWSTR target, LONG width,
                             LONG height, double scaleRatio, int dstScale, int resizeMode);
int iBitmap_BMPTiledImage(iBitmap* work, LPCWSTR source, LPCWSTR target, LONG width, LONG height);
int iBitmap_BMPGrayToHalftone(iBitmap* work, LPCWSTR source, LPCWSTR target, const BYTE* cell,
                              LONG cellWidth, LONG cellHeight);
int iBitmap_BMPGrayToLineart(iBitmap* work, LPCWSTR source, LPCWSTR target);

// Step flags of MISC_CreateOverlayWM.
inline constexpr DWORD OVERLAY_TONE_STEPS = 0x07;  // any: the density step runs
inline constexpr DWORD OVERLAY_TONE_CURVE = 0x02;  // the density step applies the curve
inline constexpr DWORD OVERLAY_HALFTONE = 0x08;
inline constexpr DWORD OVERLAY_LINEART = 0x10;
inline constexpr int OVERLAY_SCALE_FIT = 0;
inline constexpr int OVERLAY_SCALE_TILE = 1;

// The picture as a finished 1-bit watermark of width x height (fit or tile)
// at target. 1 or the first failing step's code; the temporary files are
// removed on every path.
int MISC_CreateOverlayWM(LPCWSTR picture, LPCWSTR target, LONG width, LONG height, int dstScale,
                         int unused, int pageDensity, const BYTE* cell, LONG cellWidth,
                         LONG cellHeight, int itemDensity, int resizeMode, int scaleMethod,
                         DWORD stepFlags);

// Debug page images (uncompressed BMP). Dbg_WriteNullBMP writes the headers,
// the palette and a blank image; it answers the file's end offset, 0 on
// failure.
DWORD Dbg_WriteNullBMP(LPCWSTR path, WORD bitsPerPixel, LONG xDpi, LONG yDpi, LONG width,
                       LONG height);
// A blank BMP under a unique name "p<page>-....bmp" in dir, opened for
// writing at its end; INVALID_HANDLE_VALUE when it cannot be made. path holds
// MAX_PATH characters.
HANDLE Dbg_OpenBitmapFile(LPWSTR path, DWORD* endOffset, LONG xDpi, LONG yDpi, LONG width,
                          LONG height, WORD bitsPerPixel, LPCWSTR dir, int page);
// Writes height rows (top row first) so that they end at the end of the file;
// 8 bits per pixel when rowBytes equals width, else 1 bit. FALSE on failure.
BOOL Dbg_WriteBitmapData(HANDLE file, const BYTE* rows, LONG width, LONG height, LONG rowBytes);
