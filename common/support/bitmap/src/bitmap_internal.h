// Shared pieces of the bitmap toolkit's files: BMP headers read and written
// field by field, row sizes, resolution conversion, the FILE helpers.
#pragma once

#include <cstdio>

#include <support/bitmap.h>

namespace ibmp {

// Stored row size of a BMP row (padded to 4 bytes); 0 for unknown depths.
DWORD StoredRowBytes(LONG width, int bitsPerPixel);
// Packed row size (no padding).
DWORD PackedRowBytes(LONG width, int bitsPerPixel);
// The system's multiply-and-divide: rounded half away from zero; -1 when
// the divisor is 0.
LONG MulDiv(LONG number, LONG numerator, LONG denominator);
inline LONG DpiToPpm(LONG dpi) { return MulDiv(dpi, 10000, 254); }
inline LONG PpmToDpi(LONG ppm) { return MulDiv(ppm, 254, 10000); }

// A BMP file's geometry as the file steps need it.
struct BmpInfo {
  LONG width;
  LONG height;          // always positive: rows bottom-up
  int bitsPerPixel;
  DWORD rowBytes;       // stored row size
  DWORD offBits;        // offset of the first (bottom) row
  LONG xPpm;
  LONG yPpm;
  RGBQUAD palette[256]; // 2^bpp entries for bpp <= 8, missing ones zero
};

// Reads and checks the headers and palette of an open BMP; 1 or a negative
// code, traced under name.
int ReadHeader(FILE* f, BmpInfo* info, LPCWSTR name);
// Opens a source BMP and reads its headers; the file is closed on failure.
int OpenSource(LPCWSTR path, FILE** f, BmpInfo* info, LPCWSTR name);
// Largest header with palette: file and information header, 256 colours.
inline constexpr DWORD IBMP_HEADER_MAX = 54 + 256 * 4;
// The one BMP header writer: file header, information header and the
// toolkit's grey palette (none above 8 bits) into h (IBMP_HEADER_MAX bytes),
// field by field, little-endian. Returns the bytes written, which is the
// offset of the pixels. The geometry must be one GeometryOk accepts or a
// smaller one.
DWORD FormatHeader(BYTE* h, int bitsPerPixel, LONG xPpm, LONG yPpm, LONG width, LONG height);
// Writes the headers and the toolkit's palette for the geometry at the
// current position; false on a write failure or a depth without palette.
int WriteHeader(FILE* f, int bitsPerPixel, LONG xPpm, LONG yPpm, LONG width, LONG height,
                LPCWSTR name);
// Checks a geometry against the toolkit's bounds.
bool GeometryOk(LONG width, LONG height, int bitsPerPixel);
// Creates the target (iBitmap_CreateBMP at a resolution in pixels per
// metre) and opens it for writing its rows.
int CreateTarget(LPCWSTR path, int bitsPerPixel, LONG ppm, LONG width, LONG height, FILE** f,
                 DWORD* offBits, LPCWSTR name);
// Whole-buffer read and write at an absolute offset.
bool ReadAt(FILE* f, long long offset, void* buf, size_t bytes);
bool WriteAt(FILE* f, long long offset, const void* buf, size_t bytes);

}  // namespace ibmp
