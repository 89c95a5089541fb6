// Text watermark bitmaps: the driver's parameter record checked, the text
// drawn rotated (once or tiled) with a system font on a white page-sized
// 1-bit bitmap, lightened by a dot pattern for the item's darkness, and
// written as a BMP the driver loads. One bitmap per program run.
#include <statmon/statmon.h>
#include <statmon/sm_fax.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>

namespace {

// Reads a watermark record from a parameter file, draws its text on a white 1-bit page, thins the
// black pixels with a dot pattern and writes a BMP. SM_CreateTextBMPUsingIni_New checks the
// record, loads the halftone cell and hands both to iBitmap_BMPCreateTextWM, which checks again
// the bounds its own buffers rest on. That function draws through txDrawWatermarkText, or through
// WmForFax for the fax driver, and reads the pixels back before laying the pattern on them. It
// returns a code for the step that failed, which the outer function turns into 0.
constexpr LPCWSTR kIni = u"SM_CreateTextBMPUsingIni_New";
constexpr LPCWSTR kCreate = u"iBitmap_BMPCreateTextWM";
constexpr LONG kOutputDpi = 600;

// A message with %d needs a value function and one without it needs none: SM_CheckTextWMParam
// chooses between formatting and plain copying by that pointer alone.
struct Check {
  bool (*fails)(const TvxWM&);
  LPCWSTR message;
  LONG (*value)(const TvxWM&);  // the value named in the message, if any
};

bool Outside(LONG v, LONG lo, LONG hi) { return v < lo || v > hi; }

// In the order the checks run; the first failure stops.
const Check kChecks[] = {
    {[](const TvxWM& v) { return Outside(v.wm.wDensity, 20, 100); }, u"wDensity error", nullptr},
    {[](const TvxWM& v) { return Outside(v.wm.wFontSize, 1, 288); }, u"wFontSize error, %d",
     [](const TvxWM& v) { return static_cast<LONG>(v.wm.wFontSize); }},
    {[](const TvxWM& v) { return Outside(v.wm.wStyle, 0, 3); }, u"wStyle error", nullptr},
    {[](const TvxWM& v) { return Outside(v.wm.wAngleDegree, 0, 360); }, u"wAngleDegree error", nullptr},
    {[](const TvxWM& v) { return Outside(v.nWidth, 1, 19200); }, u"nWidth error", nullptr},
    {[](const TvxWM& v) { return Outside(v.nHeight, 1, 38400); }, u"nHeight error", nullptr},
    {[](const TvxWM& v) { return Outside(v.nDstScale, 1, 2); }, u"nDstScale error", nullptr},
    {[](const TvxWM& v) { return Outside(v.nPageDensity, 1, 7); }, u"nPageDensity error", nullptr},
    {[](const TvxWM& v) { return Outside(v.nMaxPageDensity, 1, 7); }, u"nMaxPageDensity error", nullptr},
    {[](const TvxWM& v) { return Outside(v.nTableW, 16, 256); }, u"nTableW error", nullptr},
    {[](const TvxWM& v) { return Outside(v.nTableH, 16, 256); }, u"nTableH error", nullptr},
    {[](const TvxWM& v) { return Outside(v.nTextScale, 5, 200); }, u"fTextScale = %d/100",
     [](const TvxWM& v) { return v.nTextScale; }},
    {[](const TvxWM& v) { return Outside(v.wm.wPlacement, 0, 1); }, u"wPlacement error", nullptr},
    {[](const TvxWM& v) { return v.nTableW != v.nTableH; }, u"error nTableW != nTableH", nullptr},
};

// The drawing context and bitmap of one run, given back on every path.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  ~Canvas() {
    // The bitmap has to leave the context before it can be deleted. The null tests let a run that
    // stopped halfway free only what it had made.
    if (dc && previous) SelectObject(dc, previous);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
  }
};

}  // namespace

int SM_DarknessThreshold(WORD density) {
  static const int kThresholds[] = {30, 54, 84, 114, 150};
  // Steps of 20, rounded down: 59 gives level 2 and threshold 54, 100 gives level 5 and 150. The
  // clamps keep the index inside the table for other densities.
  int level = density / 20;
  if (level < 1) level = 1;
  if (level > 5) level = 5;
  return kThresholds[level - 1];
}

int SM_CheckTextWMParam(const TvxWM* vx, LPWSTR msg, DWORD cch) {
  if (msg && cch) msg[0] = 0;
  // A null record fails with an empty message, unlike a failed check.
  if (!vx) return 0;
  for (const Check& c : kChecks) {
    if (!c.fails(*vx)) continue;
    if (msg && cch) {
      if (c.value) {
        StringCchPrintfW(msg, cch, c.message, static_cast<int>(c.value(*vx)));
      } else {
        StringCchCopyW(msg, cch, c.message);
      }
    }
    return 0;
  }
  return 1;
}

int SM_CreateTextBMPUsingIni_New(LPCWSTR paramFile) {
  Dbg_Trace(kIni, u"In");
  auto vx = std::unique_ptr<TvxWM>(new (std::nothrow) TvxWM());
  if (!vx || !paramFile ||
      !MISC_GetPrivateProfileStruct(u"Job Information", u"Param", vx.get(), sizeof(TvxWM), paramFile)) {
    Dbg_TraceError(kIni, u"read watermark setting fail!");
    return 0;
  }
  // The strings come from the file as part of the record and may lack a terminator, so they are
  // closed before anything reads them as text.
  WM_TerminateStrings(&vx->wm);
  vx->wmFileName[WM_PATH_CHARS - 1] = 0;
  WCHAR msg[64];
  if (!SM_CheckTextWMParam(vx.get(), msg, 64)) {
    Dbg_TraceError(kIni, u"%s", msg);
    return 0;
  }
  // The cell the driver screens with decides the pattern's size.
  auto cell = std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[HALFTONE_MAX_CELL_BYTES]);
  DWORD cellW = 0, cellH = 0;
  if (!cell || !MISC_GetHalftoneTable(vx->HalftoneType, &cellW, &cellH, cell.get(), HALFTONE_MAX_CELL_BYTES)) {
    Dbg_TraceError(kIni, u"get halftone table fail!");
    return 0;
  }
  // The checks above ran on the sizes stored in the record. From here the loaded cell's sizes
  // count, and iBitmap_BMPCreateTextWM holds them to its narrower limit of 128.
  vx->nTableW = static_cast<LONG>(cellW);
  vx->nTableH = static_cast<LONG>(cellH);
  double textScale = static_cast<double>(vx->nTextScale) / 100.0;
  int rc = iBitmap_BMPCreateTextWM(nullptr, vx->wmFileName, &vx->wm, vx->nWidth, vx->nHeight, vx->nDstScale,
                                   vx->nPageDensity, vx->nMaxPageDensity, textScale, cell.get(),
                                   vx->nTableW, vx->nTableH, vx->DriverType);
  Dbg_Trace(kIni, u"Out, rc = %d", rc);
  return rc == 1 ? 1 : 0;
}

int iBitmap_BMPCreateTextWM(iBitmap*, LPCWSTR path, const TyWM* rec, LONG width, LONG height,
                            LONG dstScale, LONG pageDensity, LONG maxDensity, double textScale,
                            const BYTE* cell, LONG cellWidth, LONG cellHeight, DWORD driverType) {
  if (!path || !path[0]) {
    Dbg_TraceError(kCreate, u"file name error!");
    return IBMP_ERR_ARGS;
  }
  if (!cell) {
    Dbg_TraceError(kCreate, u"halftone table null!");
    return IBMP_ERR_ARGS;
  }
  // The pattern array below has 128 rows of 16 bytes, or 128 by 128 bits, which sets the upper
  // bound. The lower bound keeps patternBytes at 2 or more; it is a divisor in the row loop.
  if (cellWidth < 16 || cellWidth > 128 || cellHeight < 16 || cellHeight > 128) {
    Dbg_TraceError(kCreate, u"halftone table size can't accept %d x %d!", cellWidth, cellHeight);
    return IBMP_ERR_ARGS;
  }
  if (pageDensity <= 0) {
    Dbg_TraceError(kCreate, u"density value error nPageDensity = %d!", pageDensity);
    return IBMP_ERR_ARGS;
  }
  if (maxDensity <= 0 || maxDensity < pageDensity) {
    Dbg_TraceError(kCreate, u"density value error nMaxPageDensity = %d!", maxDensity);
    return IBMP_ERR_ARGS;
  }
  // Bounds the rows below: the record's own limits.
  if (!rec || width < 1 || height < 1 || width > 19200 || height > 38400) {
    Dbg_TraceError(kCreate, u"w or h error!");
    return IBMP_ERR_ARGS;
  }
  Canvas canvas;
  canvas.dc = CreateCompatibleDC(nullptr);
  if (!canvas.dc) {
    Dbg_TraceError(kCreate, u"create DC fail!");
    return -9;
  }
  canvas.bitmap = CreateBitmap(width, height, 1, 1, nullptr);
  if (!canvas.bitmap) {
    Dbg_TraceError(kCreate, u"CreateBitmap fail!");
    return -10;
  }
  canvas.previous = SelectObject(canvas.dc, canvas.bitmap);
  // CreateBitmap without bits leaves the contents undefined, so the page is whitened before
  // drawing.
  if (!PatBlt(canvas.dc, 0, 0, width, height, WHITENESS)) {
    Dbg_TraceError(kCreate, u"BitBlt fail!");
    return -6;
  }
  RECT r{0, 0, width, height};
  if (textScale > 1.0) {
    r.right = static_cast<LONG>(width * textScale);
    r.bottom = static_cast<LONG>(height * textScale);
  }
  if (driverType & 0x200) {
    // The fax driver's picture: its cover page or sender header line.
    RECT page{0, 0, width, height};
    WmForFax(canvas.dc, &page);
  } else {
    // With textScale 1.0 and dstScale 1 this is 69, so a font size of 48 becomes 3312 in
    // txDrawWatermarkText, in tenths of a point.
    LONG fontScale = static_cast<LONG>(std::floor(textScale * 69.0 * dstScale));
    txDrawWatermarkText(canvas.dc, &r, rec, fontScale);
  }

  Dbg_Trace(kCreate, u"GetDIBits start");
  BITMAPINFO info{};
  // Rows are padded to four bytes: a width of 33 needs 5 bytes and takes 8.
  DWORD rowBytes = ((static_cast<DWORD>(width) + 7) / 8 + 3) & ~3u;
  size_t bytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
  auto rows = std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[bytes]);
  if (!rows) {
    Dbg_TraceError(kCreate, u"alloc memory fail!");
    return IBMP_ERR_MEMORY;
  }
  if (GetDIBits(canvas.dc, canvas.bitmap, 0, static_cast<UINT>(height), rows.get(), &info, DIB_RGB_COLORS) !=
      height) {
    Dbg_TraceError(kCreate, u"GetDIBits fail!");
    return -8;
  }

  // A black pixel of the text stays black only where the dot pattern of the
  // item's darkness has its bit.
  int threshold = SM_DarknessThreshold(rec->wDensity);
  LONG patternBytes = cellWidth / 8;
  BYTE pattern[128][16] = {};
  for (LONG j = 0; j < cellHeight; ++j) {
    for (LONG k = 0; k < patternBytes; ++k) {
      BYTE p = 0;
      for (int b = 0; b < 8; ++b) {
        // A higher threshold sets more bits and so keeps more black. For wDensity 60 the threshold
        // is 84, so cell values up to 84 give a dot.
        if (threshold >= cell[j * cellWidth + 8 * k + b]) p = static_cast<BYTE>(p | 1 << b);
      }
      pattern[j][k] = p;
    }
  }
  for (LONG y = 0; y < height; ++y) {
    BYTE* row = rows.get() + static_cast<size_t>(y) * rowBytes;
    const BYTE* p = pattern[y % cellHeight];
    for (DWORD x = 0; x < rowBytes; ++x) {
      // Black is 0 here, so the byte is inverted, cut by the pattern and inverted back: 0x0F with
      // pattern 0x55 goes through 0xF0 and 0x50 to 0xAF. An all-white byte would come out
      // unchanged.
      if (row[x] != 255) row[x] = static_cast<BYTE>((static_cast<BYTE>(~row[x]) & p[x % patternBytes]) ^ 255);
    }
  }
  int rc = iBitmap_WriteBMP(path, 1, kOutputDpi, width, height, rows.get());
  Dbg_Trace(kCreate, u"iBitmap_CreateBMP %s", path);
  return rc;
}

// The caller owns the returned font and must delete it; null comes back when the height works out
// to zero. The size g is in tenths of a point, the escapement in tenths of a degree.
HFONT txCreateFont(HDC dc, LPCWSTR face, LONG g, WORD style, LONG escapement) {
  LOGFONTW lf{};
  lstrcpynW(lf.lfFaceName, face ? face : u"", LF_FACESIZE);
  int vertSize = GetDeviceCaps(dc, VERTSIZE);
  LONG cyDpi = vertSize > 0 ? static_cast<LONG>(std::floor(GetDeviceCaps(dc, VERTRES) * 25.4 / vertSize)) : 96;
  LONG points = static_cast<LONG>(static_cast<long long>(g) * cyDpi / 72);
  // For g = 3312 at 96 dots per inch, points is 4416 and h is 441. GDI takes a positive lfHeight
  // as the height of the character cell.
  LONG h = (points < 0 ? -points : points) / 10;
  if (h == 0) return nullptr;
  lf.lfHeight = h;
  lf.lfWidth = 0;
  lf.lfEscapement = escapement;
  lf.lfOrientation = 0;
  lf.lfWeight = (style & 1) ? FW_BOLD : FW_DONTCARE;
  lf.lfItalic = (style & 2) ? 1 : 0;
  lf.lfUnderline = (style & 4) ? 1 : 0;
  lf.lfStrikeOut = (style & 8) ? 1 : 0;
  lf.lfCharSet = WM_FaceCharSet(lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

void txDrawWatermarkText(HDC dc, const RECT* r, const TyWM* rec, LONG s) {
  if (!dc || !r || !rec) return;
  LONG R = r->right - r->left;
  LONG Q = r->bottom - r->top;
  if (R == 0 || Q == 0) return;
  LONG g = s >= 1 ? static_cast<LONG>(rec->wFontSize) * s : static_cast<LONG>(rec->wFontSize) * 10;
  LONG e = (static_cast<LONG>(rec->wAngleDegree) * 10) % 3600;
  WCHAR face[WM_FACE_CHARS];
  lstrcpynW(face, rec->szFaceName, WM_FACE_CHARS);
  HFONT font = txCreateFont(dc, face, g, rec->wStyle, e);
  if (!font) return;
  HGDIOBJ oldFont = SelectObject(dc, font);
  COLORREF oldColor = SetTextColor(dc, RGB(0, 0, 0));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  UINT oldAlign = SetTextAlign(dc, TA_LEFT);

  WCHAR text[WM_STRING_CHARS];
  lstrcpynW(text, rec->szString, WM_STRING_CHARS);
  int count = lstrlenW(text);
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, count, &extent);
  LONG cx = extent.cx, cy = extent.cy;
  double a = e * M_PI / 1800.0;
  double c = std::fabs(std::cos(a));
  double n = std::fabs(std::sin(a));
  // The text's height counts only at multiples of 90 degrees. With cx 1000 and cy 100, 90 degrees
  // give W 100 and H 1000, while 45 degrees give 707 for both. Without k, H would be 0 at 0
  // degrees and nothing would be drawn.
  LONG k = e % 900 == 0 ? 1 : 0;
  LONG W = static_cast<LONG>(std::floor(cx * c)) + k * static_cast<LONG>(std::floor(n * cy));
  LONG H = static_cast<LONG>(std::floor(n * cx)) + k * static_cast<LONG>(std::floor(cy * c));
  if (W > 0 && H > 0 && count > 0) {
    LONG x0, y0;
    // The start point within the W by H box depends on the quadrant, since GDI turns the text
    // counter-clockwise about it. At 45 degrees the text climbs from the lower left, so cx 1000
    // gives 0, 707.
    if (e <= 900) {
      x0 = 0;
      y0 = static_cast<LONG>(std::floor(cx * n));
    } else if (e <= 1800) {
      x0 = static_cast<LONG>(std::floor(cx * c));
      y0 = H;
    } else if (e <= 2700) {
      x0 = W;
      y0 = H - static_cast<LONG>(std::floor(cx * n));
    } else {
      x0 = W - static_cast<LONG>(std::floor(cx * c));
      y0 = 0;
    }
    LONG D = (Q - H) / 2;
    if (rec->wPlacement == 0) {
      ExtTextOutW(dc, r->left + x0 + (R - W) / 2, r->top + y0 + D, ETO_CLIPPED, r, text,
                  static_cast<UINT>(count), nullptr);
    } else {
      LONG t = W / count;
      double m = cx;
      // The row step is the height of the slanted line measured straight down, capped at the
      // text's length. With cx 1000 and cy 100 at 45 degrees, 101 / 0.707 makes E 142. Near 90
      // degrees c approaches zero, so cx is used instead of dividing.
      if (c >= 0.001) m = std::fmin(static_cast<double>(cx), (cy + 1) / c);
      LONG E = static_cast<LONG>(std::floor(m));
      if (E > 0) {
        // Starts the rows at least H above the top edge, so that tiles cut by the edge are drawn
        // too. For D 100 and E 30 the quotient is 4, so Y0 is -20 - H.
        LONG Y0 = D - E * ((D + E - 1) / E) - H;
        // The gap t, the average advance of one character across the page, is used in both
        // directions. W and E above zero keep both loops moving.
        for (LONG x = 0; x < R; x += W + t) {
          for (LONG y = Y0; y < Q; y += E + t) {
            ExtTextOutW(dc, r->left + x + x0, r->top + y + y0, ETO_CLIPPED, r, text,
                        static_cast<UINT>(count), nullptr);
          }
        }
      }
    }
  }
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColor);
  // The font must leave the context before it is deleted. The early returns above come before
  // anything is selected, so they have nothing to restore.
  SelectObject(dc, oldFont);
  DeleteObject(font);
}
