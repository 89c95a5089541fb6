// Colour drawing of the desktop side, for owner-drawn controls and windows:
// colour bitmaps (made, or loaded by number from a module's PNG pictures),
// stretched and masked copies with the raster operations of masks, lines,
// rectangles, pens and brushes. Contexts, fonts and text are wingdi_dc.h's.
// Declarations are our own.
#pragma once

#include "wingdi_dc.h"

using HPEN = struct HPEN__*;
using HBRUSH = struct HBRUSH__*;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// Raster operations of BitBlt and StretchBlt (source and destination only).
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;    // OR
inline constexpr DWORD SRCAND = 0x008800C6;      // AND
inline constexpr DWORD SRCINVERT = 0x00660046;   // XOR
inline constexpr DWORD NOTSRCCOPY = 0x00330008;  // the source inverted
inline constexpr DWORD MERGEPAINT = 0x00BB0226;  // NOT source OR destination

inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_NULL = 5;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;

// System colours.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNTEXT = 18;

// A colour bitmap of the size, black; null for a side below 1 or above
// 65,535.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// The module's picture of that number (plat::RegisterBitmaps) as a colour
// bitmap; null when there is none or it cannot be read.
HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name);
// BITMAP of a bitmap (bmBits null); the bytes written, 0 for other objects.
int GetObjectW(HGDIOBJ object, int size, LPVOID out);

// Copies src (x, y, w, h) onto dst with rop; StretchBlt scales by nearest
// pixels. 1-bit pixels read as black or white and are written white only
// for white. FALSE for a context without a bitmap, a size below 1 or
// another raster operation.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);

HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HGDIOBJ GetStockObject(int object);
DWORD GetSysColor(int index);

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line in the selected pen from the current position to (x, y), which
// becomes the current position; the end point is not drawn.
BOOL LineTo(HDC dc, int x, int y);
// Filled with the selected brush, outlined with the selected pen; right and
// bottom are outside.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside the bitmap
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
