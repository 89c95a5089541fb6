// The owner-drawn pictures of the pages: cached bitmaps drawn masked and
// scaled, texts in controls, the page preview with its N-up cells, the
// paper text, the state icons, the copies picture and the logos.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <support/trace.h>
#include <support/watermark.h>

#include <sheets/pages.h>
#include <sheets/pictures.h>

namespace {

// Paints the owner-drawn items of the pages into the device context that arrives in
// DRAWITEMSTRUCT. Pictures are asked for by number through UI_Bitmap, which has the process-wide
// cache load them; the cache owns the handles, so the drawing code selects them but must not
// delete them. Util_DrawBitmapFunc is the shared way onto the target, with scale, mask and
// placement. The item is wiped before anything is drawn, because masks and overlays combine with
// what is already there. Util_DrawNupParer builds the preview in one memory bitmap used twice, for
// the page image and then for the overlay.
HANDLE LoadPicture(HANDLE module, int number) {
  return LoadBitmapW(static_cast<HINSTANCE>(module), MAKEINTRESOURCEW(static_cast<WORD>(number)));
}
// Handed to the cache together with LoadPicture; txUnloadDll calls it for a loaded bitmap when the
// cache is emptied.
void FreePicture(HANDLE bitmap) { DeleteObject(bitmap); }

// Gives {0, 0} for a null handle or a failed query, which the callers take as "nothing to draw".
SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP b{};
  if (!bitmap || !GetObjectW(bitmap, sizeof b, &b)) return {0, 0};
  return {b.bmWidth, b.bmHeight};
}

// Stretches a cached bitmap onto the target.
void StretchCached(HBITMAP bitmap, HDC target, int x, int y, int w, int h, DWORD rop) {
  SIZE size = BitmapSize(bitmap);
  if (size.cx < 1 || w < 1 || h < 1) return;
  HDC dc = CreateCompatibleDC(target);
  // A bitmap can be selected into one device context at a time, so the cached one has to be
  // selected out again below before the next drawing can use it.
  HGDIOBJ old = SelectObject(dc, bitmap);
  StretchBlt(target, x, y, w, h, dc, 0, 0, size.cx, size.cy, rop);
  SelectObject(dc, old);
  DeleteDC(dc);
}

// Turns 0xRRGGBB into a COLORREF, which keeps red in the lowest byte: 0xFF0000 becomes RGB(255, 0,
// 0), stored as 0x0000FF.
COLORREF FromRgbNumber(DWORD colour) {
  return RGB(static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour));
}

// The caller owns the font and deletes it. A positive height asks GDI for the cell height of a
// line, unlike the negative one in DrawWatermarkText, which asks for the character height.
HFONT TextFont(LONG height, UINT flags) {
  LOGFONTW font{};
  font.lfHeight = height;
  font.lfWeight = FW_NORMAL;
  font.lfItalic = (flags & TEXT_ITALIC) ? 1 : 0;
  font.lfUnderline = (flags & TEXT_UNDERLINE) ? 1 : 0;
  font.lfStrikeOut = (flags & TEXT_STRIKE_OUT) ? 1 : 0;
  font.lfCharSet = ANSI_CHARSET;
  const char16_t face[] = u"Monospace";
  // The array size counts the closing NUL, so it is copied along with the name.
  for (size_t i = 0; i < sizeof face / sizeof face[0] && i < LF_FACESIZE; ++i) font.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&font);
}

// Draws one line at the top of the area, cut at its edges and without wrapping. The text must be
// non-null and end in NUL. The attributes changed in the device context are put back, as it
// belongs to the caller.
void DrawText(HDC dc, const RECT& area, COLORREF colour, UINT flags, LPCWSTR text, LONG height) {
  int count = 0;
  while (text[count]) ++count;
  HFONT font = TextFont(height, flags);
  HGDIOBJ oldFont = SelectObject(dc, font);
  COLORREF oldColour = SetTextColor(dc, colour);
  int oldMode = SetBkMode(dc, TRANSPARENT);
  UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  int x = area.left;
  if (flags & TEXT_CENTRED) {
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, count, &extent);
    // Text wider than the area starts at the left edge instead of in front of it: an area of 100
    // and a text of 60 give an offset of 20, a text of 140 gives 0.
    x = area.left + std::max<LONG>(0, (area.right - area.left - extent.cx) / 2);
  }
  ExtTextOutW(dc, x, area.top, ETO_CLIPPED, &area, text, static_cast<UINT>(count), nullptr);
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
  // The font must be selected out before it is deleted.
  SelectObject(dc, oldFont);
  DeleteObject(font);
}

// Each pixel row in the colour of its leftmost pixel.
void ClearRows(HDC dc, int width, int height) {
  // Keeps a background that changes from top to bottom, as long as the leftmost column still shows
  // it. Rows are counted from the origin of the device context, not from an item rectangle.
  for (int y = 0; y < height; ++y) {
    COLORREF c = GetPixel(dc, 0, y);
    // GetPixel gives CLR_INVALID for a point outside the clipping region; such a row is left as it
    // is.
    if (c == CLR_INVALID) continue;
    HBRUSH brush = CreateSolidBrush(c);
    RECT row{0, y, width, y + 1};
    FillRect(dc, &row, brush);
    DeleteObject(brush);
  }
}

void ClearControl(const DRAWITEMSTRUCT* item) {
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(item->hDC, &item->rcItem, face);
  DeleteObject(face);
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// The entry of the paper list with the greatest length (the first of
// equal ones) among the enabled entries: its width, 0.01 mm.
LONG Lib_LocateMaxPaperDim(const UIDATA* r) {
  // Starting at -1 lets an entry of length 0 count, and the strict comparison below keeps the
  // first of equal lengths. With no enabled entry the width stays 0, which Util_DrawNupParer
  // checks before it divides.
  LONG length = -1, width = 0;
  for (int i = 0; i < MAX_PAPER_LIST && r->PaperList[i].PaperCode != 0; ++i) {
    const PaperEntry& p = r->PaperList[i];
    if (p.status == 1 && p.PaperLength > length) {
      length = p.PaperLength;
      width = p.PaperWidth;
    }
  }
  return width;
}

// The text watermark of the settings: the stored item whose name and text
// are the settings' exactly; false when there is none.
bool SettingsWatermark(const UIDATA* r, TyWM* item) {
  const PrivateDevmode& p = r->WorkDevmode.pdm;
  if (p.WMBGEnable != 0) return false;  // image watermarks are not previewed
  WCHAR name[64], text[260];
  DM_GetText(p.wmName, name, 64);
  DM_GetText(p.wmString, text, 260);
  // An empty name means that no watermark is chosen, so the store is not asked.
  if (!name[0]) return false;
  // The 600 stands in the argument where WatermarkOut in oem.cpp passes dmYResolution.
  return WM_ReadWMFromName(name, text, WM_KIND_TEXT, item, r->szDevName, 600, r->DriverFeature,
                           r->Programs.wmAppName, r->wmIniFile) == 1;
}

// The item's text turned by its angle, centred in the cell and cut at it.
void DrawWatermarkText(HDC dc, const TyWM& item, const RECT& cell, int nup) {
  // The factor shrinks as more pages share the sheet: 10 for one page, 8 for 2, 5 for 4 or 6, 3
  // for 9 and 2 for 16.
  const int k = nup >= 16 ? 2 : nup >= 9 ? 3 : nup >= 4 ? 5 : nup >= 2 ? 8 : 10;
  // Font sizes below 18 count as 18. The result is kept at 1 or more because GDI takes a height of
  // 0 as a request for its default size.
  const LONG height = std::max<LONG>(1, std::max<int>(item.wFontSize, 18) * k * 100 / 915 / 100);
  LOGFONTW font{};
  font.lfHeight = -height;
  // GDI counts the angle in tenths of a degree, counter-clockwise: 45 degrees become 450.
  // Escapement and orientation have to agree in the compatible graphics mode.
  font.lfEscapement = static_cast<LONG>(item.wAngleDegree % 360) * 10;
  font.lfOrientation = font.lfEscapement;
  font.lfWeight = (item.wStyle & 1) ? FW_BOLD : FW_NORMAL;
  font.lfItalic = (item.wStyle & 2) ? 1 : 0;
  // Stops one short of the array, so the zeroed structure supplies the closing NUL.
  for (int i = 0; i < LF_FACESIZE - 1 && item.szFaceName[i]; ++i) font.lfFaceName[i] = item.szFaceName[i];
  HFONT handle = CreateFontIndirectW(&font);
  HGDIOBJ old = SelectObject(dc, handle);
  int count = 0;
  while (count < 259 && item.szString[count]) ++count;
  SIZE extent{};
  GetTextExtentPoint32W(dc, item.szString, count, &extent);
  const double angle = item.wAngleDegree * M_PI / 180.0;
  const double cx = (cell.left + cell.right) / 2.0, cy = (cell.top + cell.bottom) / 2.0;
  // The offset from the text's starting corner to its middle, turned by the angle; y grows
  // downwards, hence the minus at the sine in dy. For a text of 100 by 20, angle 0 gives (50, 10).
  // Angle 90 gives (10, -50), so the text starts 50 below the centre of the cell and runs upwards.
  const double dx = std::cos(angle) * extent.cx / 2 + std::sin(angle) * extent.cy / 2;
  const double dy = -std::sin(angle) * extent.cx / 2 + std::cos(angle) * extent.cy / 2;
  COLORREF oldColour = SetTextColor(dc, RGB(0, 0, 0));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  ExtTextOutW(dc, static_cast<int>(std::lround(cx - dx)), static_cast<int>(std::lround(cy - dy)), ETO_CLIPPED, &cell,
              item.szString, static_cast<UINT>(count), nullptr);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
  // Selected out first, since the font is deleted next.
  SelectObject(dc, old);
  DeleteObject(handle);
}

}  // namespace

// Tells which page, counted from 1, lies in column i and row j. In a grid of 2 by 2, style 1 fills
// rows from the left, style 2 columns from the left, style 3 rows from the right and style 4
// columns from the right. The cell at i = 1, j = 0 thus gets page 2, 3, 1 and 1.
int Util_CellPage(const NupGeometry& g, int style, int i, int j) {
  const int c = g.columns, r = g.rows;
  // Two pages have one direction to choose: a landscape sheet counts by row whatever the style, a
  // portrait one by column, with styles 3 and 4 putting page 1 on the right.
  if (g.nup == 2) {
    if (g.landscape) return j + 1;
    bool rightToLeft = style == 3 || style == 4;
    return rightToLeft ? 2 - i : i + 1;
  }
  switch (style) {
    case 1: return r * j + i + 1;
    case 2: return r * i + j + 1;
    case 3: return r * (j + 1) - i;
    case 4: return c * r + j - c * i - r + 1;
    default: return r * i + j + 1;
  }
}

// Returns null for a number outside the cache's range or a picture that does not load. The handle
// stays valid until txUnloadDll empties the cache.
HBITMAP UI_Bitmap(int number) {
  UI_RegisterResources();
  UI_InitBitmapCache();
  return static_cast<HBITMAP>(UI_GetBitmap(number, LoadPicture, FreePicture));
}

// The result points into the record's own list, which ends at a code of 0 or at MAX_PAPER_LIST.
// Null means that the code is missing or its entry is not enabled.
const PaperEntry* UI_EnabledPaper(const UIDATA* r, SHORT code) {
  for (int i = 0; i < MAX_PAPER_LIST && r->PaperList[i].PaperCode != 0; ++i) {
    if (r->PaperList[i].PaperCode == code && r->PaperList[i].status == 1) return &r->PaperList[i];
  }
  return nullptr;
}

// With ScaleOption 1 the output is fitted to another page, so that target is shown instead of the
// paper in dmPaperSize.
SHORT UI_ShownPaper(const DriverDevmode& d) { return d.pdm.ScaleOption == 1 ? d.pdm.ScaleToPage : d.dm.dmPaperSize; }

// Works in two ways. With a bitmap number the cached picture is fitted into width by height with
// its proportions kept; with 0 the content of the source device context is copied at the given
// scale.
void Util_DrawBitmapFunc(UIDATA*, HDC source, int width, int height, int bitmap, HDC target, int x, int y, int mask,
                         DWORD rop, int scale, UINT placement) {
  int srcW = width, srcH = height, dstW = width, dstH = height;
  // Enlarging reads a smaller part of the source and fills the full target: 200 by 300 at 200 %
  // reads 100 by 150. Reducing shrinks the target instead: at 50 % the whole source lands on 100
  // by 150.
  if (scale > 100) {
    srcW = width * 100 / scale;
    srcH = height * 100 / scale;
  } else if (scale < 100) {
    dstW = width * scale / 100;
    dstH = height * scale / 100;
  }
  HBITMAP picture = nullptr;
  int srcX = 0, srcY = 0;
  if (bitmap) {
    picture = UI_Bitmap(bitmap);
    SIZE size = BitmapSize(picture);
    if (!picture || size.cx < 1 || size.cy < 1) return;
    // How far the picture may be stretched in each direction, in percent; the smaller one decides.
    // A picture of 200 by 200 in a box of 100 by 50 gives 50 and 25, so it is drawn 50 by 50.
    int xs = static_cast<int>(static_cast<double>(srcW) / size.cx * 100);
    int ys = static_cast<int>(static_cast<double>(srcH) / size.cy * 100);
    if (xs < ys) {
      dstH = xs * size.cy / 100;
    } else {
      dstW = ys * size.cx / 100;
    }
    // Half of the room left over moves the picture to the middle: a width of 50 in a box of 100
    // shifts it by 25.
    if (placement & PLACE_CENTRE_ACROSS) x += (srcW - dstW) / 2;
    if (placement & PLACE_CENTRE_DOWN) y += (srcH - dstH) / 2;
    srcW = size.cx;
    srcH = size.cy;
  }
  if (dstW < 1 || dstH < 1) return;
  bool masked = false;
  // The mask goes on first with AND: its white pixels keep the background and its black ones clear
  // it, ready for the picture to be XORed in. A mask number outside the range or equal to the
  // picture's means no mask.
  if (mask >= 1 && mask <= 8999 && mask != bitmap) {
    if (HBITMAP m = UI_Bitmap(mask)) {
      StretchCached(m, target, x, y, dstW, dstH, SRCAND);
      masked = true;
    }
  }
  // A rop of 0 leaves the choice to this function. If the mask could not be loaded, the picture is
  // copied plainly, as XOR onto an uncleared background would garble it.
  if (rop == 0) rop = masked ? SRCINVERT : SRCCOPY;
  if (picture) {
    StretchCached(picture, target, x, y, dstW, dstH, rop);
    return;
  }
  HDC temporary = source ? nullptr : CreateCompatibleDC(target);
  StretchBlt(target, x, y, dstW, dstH, source ? source : temporary, srcX, srcY, srcW, srcH, rop);
  // A device context passed in by the caller is left alone; the one made here has to go.
  if (temporary) DeleteDC(temporary);
}

void Util_DrawDlgItemText(HWND page, int control, DWORD colour, UINT flags, LPCWSTR text, RECT* rect) {
  HWND window = GetDlgItem(page, control);
  if (!window) {
    Dbg_TraceError(u"Util_DrawDlgItemText", u"HWND NULL!");
    return;
  }
  // Filled in before the text and size are checked, so the caller gets the rectangle even when
  // nothing is drawn.
  if (rect) *rect = UI_ControlRect(page, control);
  RECT area{};
  GetClientRect(window, &area);
  if (Width(area) < 1 || Height(area) < 1 || !text) return;
  HDC dc = GetDC(window);
  if (!dc) return;
  // Drawn straight into the control's window, so the text lasts until the control paints itself
  // again. The height is 13, or less in a lower control.
  DrawText(dc, area, FromRgbNumber(colour), flags, text, std::min<LONG>(Height(area), 13));
  ReleaseDC(window, dc);
}

BOOL Util_PaperText(const UIDATA* record, WCHAR* text, int cch) {
  const PaperEntry* paper = UI_EnabledPaper(record, UI_ShownPaper(record->WorkDevmode));
  if (!paper || cch < 1) return FALSE;
  char narrow[64];
  std::snprintf(narrow, sizeof narrow, "%4.2f x %4.2f cm", paper->PaperWidth / 1000.0, paper->PaperLength / 1000.0);
  int n = 0;
  for (; narrow[n] && n < cch - 1; ++n) text[n] = static_cast<WCHAR>(narrow[n]);
  text[n] = 0;
  return TRUE;
}

void Util_SetPaperInfo(UIDATA* record, const DRAWITEMSTRUCT* item) {
  const int w = Width(item->rcItem), h = Height(item->rcItem);
  // Wiped before the size is looked up, so a former text disappears even when there is none to
  // replace it.
  ClearRows(item->hDC, w, h);
  WCHAR text[64];
  if (!Util_PaperText(record, text, 64)) return;  // no size to tell
  DrawText(item->hDC, item->rcItem, RGB(0, 0, 255), TEXT_CENTRED, text, std::min(h, 13));
}

void Util_DrawNupParer(UIDATA* record, const DRAWITEMSTRUCT* item) {
  const DriverDevmode& d = record->WorkDevmode;
  const PrivateDevmode& p = d.pdm;
  HDC dc = item->hDC;
  const int cw = Width(item->rcItem), ch = Height(item->rcItem);
  if (cw < 1 || ch < 1) return;

  int scale = 100;
  // If one of the two factors lies outside 25 to 400, the preview stays at 100 %.
  bool outside = d.dm.dmScale < 25 || d.dm.dmScale > 400 || p.ScaleRatio < 25 || p.ScaleRatio > 400;
  // Both factors multiply: a ratio of 150 with a dmScale of 50 shows 75 %.
  if (p.NUP <= 1 && !outside) scale = p.ScaleRatio * d.dm.dmScale / 100;
  if (p.ScaleOption == 1) scale = 100;
  const PaperEntry* paper = UI_EnabledPaper(record, UI_ShownPaper(d));

  ClearRows(dc, cw, ch);
  const NupGeometry* g = FindNupGeometry(static_cast<long>(p.NUP), d.dm.dmOrientation == DMORIENT_LANDSCAPE);
  if (!g) return;
  const int pictureW = g->wide ? SHEET_LONG_SIDE : SHEET_SHORT_SIDE;
  const int pictureH = g->wide ? SHEET_SHORT_SIDE : SHEET_LONG_SIDE;

  // The sheet is as large against its picture as the paper against the
  // widest of the longest papers; a paper without an entry is shown at 100 %.
  LONG widest = Lib_LocateMaxPaperDim(record);
  // A width of 21000 against a widest of 29700 gives 70 %.
  int percent = paper && widest > 0 ? static_cast<int>(static_cast<double>(paper->PaperWidth) / widest * 100) : 100;
  int sw = pictureW * percent / 100, sh = pictureH * percent / 100;
  if (sw > cw) {
    // The percentage is corrected, not just the size, because the cells and gaps are scaled by it
    // later. A sheet 200 wide at 100 % in a control 150 wide comes down to 75 %.
    percent = percent * cw / sw;
    sw = pictureW * percent / 100;
    sh = pictureH * percent / 100;
  }
  if (sh > ch) {
    percent = percent * ch / sh;
    sw = pictureW * percent / 100;
    sh = pictureH * percent / 100;
  }
  if (sw < 1 || sh < 1) return;
  const int sx = std::max(1, (cw - sw) / 2), sy = std::max(0, (ch - sh) / 2);
  // The image starts in the sheet's corner unless CenterImage is set. An enlarged image is cut to
  // the sheet, so its size is capped at 100 % for the centring.
  int ix = sx, iy = sy;
  if (p.CenterImage) {
    int reduced = std::min(scale, 100);
    ix = (cw - sw * reduced / 100) / 2;
    iy = (ch - sh * reduced / 100) / 2;
  }

  if (scale < 100) {
    // A reduced image does not cover the sheet. The rest must be white, or the AND of the overlay
    // would mix with the control's background.
    RECT white{sx - 2, sy - 2, sx + sw + 4, sy + sh + 4};
    FillRect(dc, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }

  // The page image: the sheet picture at the sheet's size, then at the scale.
  HDC sheetDc = CreateCompatibleDC(dc);
  // Made compatible with dc, not with sheetDc: a new memory device context holds a monochrome
  // bitmap and would pass that format on.
  HBITMAP sheetBitmap = CreateCompatibleBitmap(dc, sw, sh);
  HGDIOBJ oldSheet = SelectObject(sheetDc, sheetBitmap);
  // Leaves a blank white sheet if the picture cannot be loaded.
  PatBlt(sheetDc, 0, 0, sw, sh, WHITENESS);
  if (HBITMAP picture = UI_Bitmap(g->sheet)) StretchCached(picture, sheetDc, 0, 0, sw, sh, SRCCOPY);
  Util_DrawBitmapFunc(record, sheetDc, sw, sh, 0, dc, ix, iy, 0, p.Negative ? NOTSRCCOPY : SRCCOPY, scale, 0);

  // The overlay: cell borders and page numbers on white, ANDed on.
  PatBlt(sheetDc, 0, 0, sw, sh, WHITENESS);
  // Rounds to the nearest pixel: 33 at 50 % gives 17.
  auto scaled = [&](int v) { return (v * percent + 50) / 100; };
  const int cellW = scaled(g->cellWidth), cellH = scaled(g->cellHeight);
  const int gapX = scaled(g->gapX), gapY = scaled(g->gapY);
  HPEN border = nullptr;
  if (g->nup >= 2 && (p.NUPBorder == 1 || p.NUPBorder == 2)) {
    border = CreatePen(p.NUPBorder == 1 ? PS_SOLID : PS_DOT, 1, RGB(0, 0, 0));
  }
  HGDIOBJ oldPen = SelectObject(sheetDc, border ? static_cast<HGDIOBJ>(border) : GetStockObject(NULL_PEN));
  // Without a fill, Rectangle leaves the watermark drawn just before it visible.
  HGDIOBJ oldBrush = SelectObject(sheetDc, GetStockObject(NULL_BRUSH));
  TyWM watermark{};
  const bool hasWatermark = SettingsWatermark(record, &watermark);
  for (int j = 0; j < g->rows; ++j) {
    for (int i = 0; i < g->columns; ++i) {
      const int x = g->startX + i * (cellW + gapX), y = g->startY + j * (cellH + gapY);
      const bool firstPage = Util_CellPage(*g, p.NUPLayoutStyle, i, j) == 1;
      // WMBGApply 2 limits the watermark to the first page; with a single page on the sheet it is
      // shown regardless.
      if (hasWatermark && (g->nup == 1 || p.WMBGApply != 2 || firstPage)) {
        DrawWatermarkText(sheetDc, watermark, RECT{x, y, x + cellW, y + cellH}, g->nup);
      }
      if (border) Rectangle(sheetDc, x, y, x + cellW, y + cellH);
      if (g->nup >= 2) {
        WCHAR number[4] = {};
        int page = Util_CellPage(*g, p.NUPLayoutStyle, i, j);
        if (page >= 10) {
          number[0] = static_cast<WCHAR>(u'0' + page / 10);
          number[1] = static_cast<WCHAR>(u'0' + page % 10);
        } else {
          number[0] = static_cast<WCHAR>(u'0' + page);
        }
        // One pixel inside the cell, so that the number keeps off the border.
        RECT cell{x + 1, y + 1, x + cellW - 1, y + cellH - 1};
        // Half the cell height, held between 6 and 11: a cell 30 high gives 11, one 10 high gives
        // 6.
        DrawText(sheetDc, cell, RGB(0, 0, 255), 0, number, std::clamp(cellH / 2, 6, 11));
      }
    }
  }
  SelectObject(sheetDc, oldBrush);
  SelectObject(sheetDc, oldPen);
  if (border) DeleteObject(border);
  // White leaves the image as it is, and lines, numbers and watermark darken it. The overlay is
  // placed at the sheet's corner, not at ix and iy, because the cells belong to the sheet and not
  // to the reduced image.
  BitBlt(dc, sx, sy, sw, sh, sheetDc, 0, 0, SRCAND);
  SelectObject(sheetDc, oldSheet);
  DeleteObject(sheetBitmap);
  DeleteDC(sheetDc);

  // The outline; cut edges (the page enlarged past the sheet) dashed.
  HPEN solid = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HPEN dashed = CreatePen(scale > 100 ? PS_DASH : PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ oldOutline = SelectObject(dc, solid);
  // The lines continue from the current position, so their order matters: left and top edges
  // solid, then right and bottom with the second pen.
  MoveToEx(dc, sx, sy + sh - 1, nullptr);
  LineTo(dc, sx, sy);
  LineTo(dc, sx + sw - 1, sy);
  SelectObject(dc, dashed);
  LineTo(dc, sx + sw - 1, sy + sh - 1);
  LineTo(dc, sx, sy + sh - 1);
  SelectObject(dc, oldOutline);
  DeleteObject(solid);
  DeleteObject(dashed);
}

void Util_DrawStateIcon(UIDATA* record, const DRAWITEMSTRUCT* item) {
  const PrivateDevmode& p = record->WorkDevmode.pdm;
  ClearControl(item);
  int bitmap = 0;
  switch (item->CtlID) {
    case IDC_ICON_AUTHENTICATION:
      if (p.AccountingEnable) bitmap = BMP_AUTHENTICATION;
      break;
    case IDC_ICON_STORAGE:
      if (p.SecuryEnable) bitmap = p.SecuryMode == 2 ? BMP_SECURITY : BMP_STORAGE;
      break;
    case IDC_ICON_DUPLEX:
      if (p.DuplexEnable) {
        bitmap = p.Duplex == DMDUP_DUPLEX_WITH_BOOKLET || p.Duplex == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION
                     ? BMP_BOOKLET_STACK
                 : p.Duplex == DMDUP_DUPLEX_BOOKLET ? BMP_DUPLEX_FLIP_HORIZONTAL
                                                    : BMP_DUPLEX_OTHER;
      }
      break;
  }
  // When the feature is off, the cleared control is the whole result.
  if (!bitmap) return;
  // A state icon's mask has the number after its picture.
  Util_DrawBitmapFunc(record, nullptr, Width(item->rcItem), Height(item->rcItem), bitmap, item->hDC, 0, 0, bitmap + 1,
                      0, 100, PLACE_CENTRE_DOWN);
}

void Util_DrawCopiesPicture(UIDATA* record, const DRAWITEMSTRUCT* item) {
  const DriverDevmode& d = record->WorkDevmode;
  ClearControl(item);
  int base = (d.dm.dmCollate == 1 || d.pdm.Collate == 1) ? BMP_COPIES_COLLATED : BMP_COPIES_UNCOLLATED;
  // Three numbers belong together: the plain picture, the one for reverse order, and at base + 2
  // the mask that both share.
  int bitmap = d.pdm.ReverseOrder == 1 ? base + 1 : base;
  Util_DrawBitmapFunc(record, nullptr, Width(item->rcItem), Height(item->rcItem), bitmap, item->hDC, 0, 0, base + 2, 0,
                      100, 0);
}

void Util_DrawLogo(UIDATA* record, const DRAWITEMSTRUCT* item, int bitmap, int mask, UINT placement) {
  ClearControl(item);
  if (!bitmap) return;
  Util_DrawBitmapFunc(record, nullptr, Width(item->rcItem), Height(item->rcItem), bitmap, item->hDC, 0, 0, mask, 0,
                      100, placement);
}
