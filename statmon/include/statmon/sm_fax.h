// Fax cover pages and sender header lines: what the fax front end and the
// driver left in the fax string file and the cover message file, drawn with
// the system's fonts into the page-sized bitmap of a text watermark.
#pragma once

#include <win/wingdi_dc.h>

// Each text of the fax string file is read with room for 259 characters.
inline constexpr DWORD FAX_TEXT_CHARS = 260;
// A line of the cover message holds up to 998 characters before its CR LF;
// longer lines are cut there.
inline constexpr DWORD FAX_LINE_CHARS = 998;

// What the picture is made of, as read from the fax string file.
struct FAX_STRINGS {
  int PaperSize;        // "DataForSM": 8 A3, 9 A4, 12 B4
  int enableCoverPage;  // 1 cover page, 2 sender header line
  int Resolution;       // "Xres" when "Orientation" is 1, else "Yres" (traced only)
  // "SMTextOut": the labels FAX, FROM, COM, DEP, TEL, MESG; a missing one is
  // its own key name.
  WCHAR Label[6][FAX_TEXT_CHARS];
  // "SenderInformation": Name, Com, Dep, Tel, FaxNum; a missing one is
  // "nothing" (for the header line the name is empty instead).
  WCHAR Sender[5][FAX_TEXT_CHARS];
  BOOL HasName;
};

// Reads the fax string file (UTF-16 INI); missing keys or file give the
// defaults above.
void FAX_ReadStrings(LPCWSTR path, FAX_STRINGS* out);

// Calls line(context, n, text, count) for each line of the cover message
// file in order (n from 0) until it answers 0: the line without its CR LF
// and other control characters, a tab as a blank. A missing file is created
// holding only the byte-order mark. Answers the lines read; -1 when the
// file neither exists nor can be created.
using FAX_LINE_FN = int (*)(void* context, int n, LPCWSTR text, int count);
int FAX_ReadMessage(LPCWSTR path, FAX_LINE_FN line, void* context);

// Draws the fax picture of the two files in the shared documents folder into
// the bitmap selected in dc; clip is (0, 0, bitmap width, bitmap height).
void WmForFax(HDC dc, const RECT* clip);
// The cover pages of A4, A3 and B4 paper.
void MakeCoverPageTemp(HDC dc, const RECT* clip, int resolution);
void MakeCoverPageTempA3(HDC dc, const RECT* clip, int resolution);
void MakeCoverPageTempB4(HDC dc, const RECT* clip, int resolution);
// One text with the top left of its cell at (x, y) in 1/600 inch, in a font
// of size points (see FaxCreateFont) and style (bit 1 italic, 2 underline,
// 3 strike-out).
void TextOutForCoverPage(HDC dc, const RECT* clip, LONG size, LPCWSTR text, int count, LONG x, LONG y, WORD style);
// The font for h = size × 10 on the 204 × 196 dpi fax page, mapped onto the
// bitmap; null when its height comes out 0.
HFONT FaxCreateFont(HDC dc, LPCWSTR face, LONG h, WORD style);
// A solid black line of the pen width from one end to the other, both in
// fax page pixels (y in half-pixels).
void FaxLineTo(HDC dc, POINT from, POINT to, LONG width);

// Where a fax page's pixel lands on the bitmap (600 dpi, as every bitmap of
// the status monitor): its position along x and y.
LONG FAX_BitmapX(LONG faxX);
LONG FAX_BitmapY(LONG faxY);
