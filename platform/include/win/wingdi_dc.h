// Memory device contexts of the desktop side: 1-bit bitmaps, logical fonts
// found among the system's fonts, text drawn (shaped, rotated, clipped,
// without anti-aliasing) and read back as device-independent rows. What the
// status monitor needs to draw text watermarks; only these operations.
#pragma once

#include "winbase.h"
#include "wingdi.h"

using HDC = struct HDC__*;
using HBITMAP = struct HBITMAP__*;
using HFONT = struct HFONT__*;
using HGDIOBJ = void*;
using COLORREF = DWORD;
using LPARAM = LONG_PTR;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINT {
  LONG x;
  LONG y;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | static_cast<COLORREF>(g) << 8 | static_cast<COLORREF>(b) << 16;
}
inline constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c); }
inline constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>(c >> 8); }
inline constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>(c >> 16); }

// Device capabilities.
inline constexpr int VERTSIZE = 6;    // height of the display in millimetres
inline constexpr int VERTRES = 10;    // height of the display in pixels
inline constexpr int LOGPIXELSY = 90;

// Raster operations of PatBlt.
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;

// Background modes, text alignment, ExtTextOut options.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT ETO_CLIPPED = 0x0004;

// Font weights and character sets.
inline constexpr LONG FW_DONTCARE = 0;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE SYMBOL_CHARSET = 2;
inline constexpr BYTE SHIFTJIS_CHARSET = 128;
inline constexpr BYTE HANGUL_CHARSET = 129;
inline constexpr BYTE GB2312_CHARSET = 134;
inline constexpr BYTE CHINESEBIG5_CHARSET = 136;
inline constexpr BYTE GREEK_CHARSET = 161;
inline constexpr BYTE TURKISH_CHARSET = 162;
inline constexpr BYTE HEBREW_CHARSET = 177;
inline constexpr BYTE ARABIC_CHARSET = 178;
inline constexpr BYTE BALTIC_CHARSET = 186;
inline constexpr BYTE RUSSIAN_CHARSET = 204;
inline constexpr BYTE THAI_CHARSET = 222;
inline constexpr BYTE EASTEUROPE_CHARSET = 238;

// DIB colour usage.
inline constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[2];
};

// A context of the screen's kind (96 pixels per inch) with a 1 x 1 bitmap
// selected; the argument is ignored (null for the screen).
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
// 1-bit bitmaps only (planes 1, bits 1); bits may be null (all black, as
// the system's). Larger than 65,535 on a side or 2^31 bytes: none.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
// The font: lfHeight > 0 is the cell height, < 0 the character height, in
// pixels; lfWidth > 0 the average character width (the letters are
// stretched to it), 0 the face's own; lfEscapement in tenths of a degree
// counter-clockwise; the face is
// looked up by name and style among the system's fonts, falling back as the
// desktop does (characters the face lacks come from other fonts).
HFONT CreateFontIndirectW(const LOGFONTW* font);
// Selects a bitmap, font, pen or brush; answers the previous one of the kind,
// or null.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
COLORREF SetTextColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
UINT SetTextAlign(HDC dc, UINT align);
// The size of the text in the selected font, unrotated: the advance width and
// the cell height.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
// What the selected font measures, in pixels. Filled: tmHeight (the cell),
// tmAscent, tmDescent, tmInternalLeading, tmAveCharWidth, tmMaxCharWidth
// (an estimate), tmWeight, tmItalic, tmUnderlined, tmStruckOut, tmCharSet;
// the rest 0. FALSE without a font.
struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm);
// Draws count characters with the top left of their cell at (x, y), turned by
// the font's escapement about that point; with ETO_CLIPPED only inside rect.
// Text colour: on a 1-bit bitmap black sets pixels to 0, any other to 1;
// on a colour bitmap the colour itself. Per-character
// advances (dx) are not supported: they must be null.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx);
// Rows of a 1-bit bitmap (colour ones: 0) as a bottom-up DIB (rows padded to 4 bytes, palette
// black then white). With bits null only the header is filled. Answers the
// number of rows copied, 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage);

// Font families: the callback gets one logical font per character set the
// family covers (the family's own script first); it answers 0 to stop.
// TEXTMETRIC is not supplied (null). Answers the callback's last answer, or
// 1 when the family is not installed (no call).
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const void* textMetric, DWORD fontType,
                              LPARAM param);
int EnumFontFamiliesExW(HDC dc, LOGFONTW* font, FONTENUMPROCW proc, LPARAM param, DWORD flags);
