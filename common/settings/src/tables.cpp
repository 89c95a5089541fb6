// The built-in paper, tray, media and resolution tables, their lookups and
// the paper geometry at a resolution.
#include <settings/tables.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <support/misc.h>
#include <support/trace.h>

namespace {

// Turns setting codes into table rows, and from those rows computes a paper's printable pixels and
// the scale for several pages on one sheet. The scans stop at a row whose code is 0, and the index
// lookups answer a fallback row rather than an error. Lres_CalPaperFormat and Lres_CalPaperSize
// pick a resolution row and a paper row, or a custom size, then leave margins and rounding to
// PrintableSize. Table sizes are in 0.01 mm; sizes passed in by callers are in 0.1 mm and are
// multiplied by 10 first.
constexpr PaperEntry Paper(SHORT code, LONG nameId, SHORT booklet, LONG width, LONG length,
                           SHORT paperType) {
  PaperEntry e{};
  e.PaperCode = code;
  e.BookletPaper = booklet;
  e.NameId = nameId;
  e.NameId2 = nameId;
  e.PaperWidth = width;
  e.PaperLength = length;
  e.paper_type = paperType;
  e.feeding = 1;
  return e;
}

constexpr ItemEntry Item(SHORT code, LONG nameId, SHORT printerCode) {
  return ItemEntry{code, nameId, printerCode, 0, 0};
}

// ceil(a / b) for a >= 0, b > 0.
long long CeilDiv(long long a, long long b) { return (a + b - 1) / b; }

}  // namespace

// The order matters: A4 must stay at row 1, the fallback of Lib_LocatePaperFormatIdx. Paper leaves
// status at 0, so that lookup matches a row only in a table where bit 0 has been set. BookletPaper
// is the code of the sheet that holds two such pages side by side, as A5 (11) names A4 (9); 0
// means none.
const PaperEntry g_PaperList[] = {
    Paper(8, 2007, 0, 29700, 42000, 1),      // A3
    Paper(9, 2001, 8, 21000, 29700, 2),      // A4
    Paper(11, 2004, 9, 14800, 21000, 3),     // A5
    Paper(70, 2024, 11, 10500, 14800, 4),    // A6
    Paper(12, 2006, 0, 25700, 36400, 11),    // B4
    Paper(13, 2005, 12, 18200, 25700, 12),   // B5
    Paper(88, 2026, 13, 12800, 18200, 13),   // B6
    Paper(7, 2009, 0, 18410, 26670, 20),     // Executive
    Paper(41, 2003, 0, 21590, 33020, 17),    // Legal 13
    Paper(43, 2011, 0, 10000, 14800, 28),    // Japanese postcard
    Paper(5, 2002, 0, 21590, 35560, 16),     // Legal
    Paper(1, 2000, 3, 21590, 27940, 15),     // Letter
    Paper(518, 2019, 520, 19500, 26700, 32), // 16K
    Paper(520, 2020, 0, 26700, 39000, 31),   // 8K
    Paper(6, 2010, 1, 13970, 21590, 142),    // Statement
    Paper(3, 2031, 0, 27940, 43180, 30),     // Ledger
    Paper(256, 2022, 0, 30480, 43180, 96),   // User Define
    PaperEntry{},
};
// The count leaves out the end row, without which the scans would run past the array.
static_assert(sizeof(g_PaperList) / sizeof(g_PaperList[0]) == PAPER_LIST_COUNT + 1);

// Row 0 doubles as the answer for unknown sources, so Auto Selection has to stay first.
const ItemEntry g_TrayTable[] = {
    Item(7, 2153, 250), Item(4, 2150, 0),   Item(14, 2151, 1),
    Item(257, 2152, 2), Item(258, 2154, 3), Item(259, 2155, 4),
    ItemEntry{},
};
static_assert(sizeof(g_TrayTable) / sizeof(g_TrayTable[0]) == TRAY_TABLE_COUNT + 1);

// Row 0, Any Type, is also what LocateMediaType answers for an unknown code.
const ItemEntry g_MediaTable[] = {
    Item(264, 2117, 0),  Item(257, 2100, 8), Item(260, 2109, 10), Item(262, 2102, 2),
    Item(258, 2101, 17), Item(261, 2116, 19), Item(263, 2118, 20), Item(259, 2104, 1),
    Item(265, 2103, 3),  Item(277, 2120, 5),
    ItemEntry{},
};
static_assert(sizeof(g_MediaTable) / sizeof(g_MediaTable[0]) == MEDIA_TABLE_COUNT + 1);

const ResEntry g_ResTable[] = {
    {300, 300, 300, 0}, {360, 360, 360, 0}, {600, 600, 600, 1}, {1200, 1200, 1200, 1}, {0, 0, 0, 0},
};
static_assert(sizeof(g_ResTable) / sizeof(g_ResTable[0]) == RES_TABLE_COUNT + 1);

// Answers a pointer to static text that the caller must not free, or nullptr for an id that is not
// listed.
LPCWSTR SET_GetTableString(LONG id) {
  static const struct {
    LONG id;
    const char16_t* text;
  } kStrings[] = {
      {2000, u"Letter (215 x 279 mm)"},
      {2001, u"A4 (210 x 297 mm)"},
      {2002, u"Legal (215 x 355 mm)"},
      {2003, u"Legal 13 (215 x 330 mm)"},
      {2004, u"A5 (148 x 210 mm)"},
      {2005, u"B5 (182 x 257 mm)"},
      {2006, u"B4 (257 x 364 mm)"},
      {2007, u"A3 (297 x 420 mm)"},
      {2009, u"Executive (184 x 266 mm)"},
      {2010, u"Statement (139 x 215 mm)"},
      {2011, u"Japanse PostCard (100 x 148 mm)"},
      {2019, u"16K (195 x 267 mm)"},
      {2020, u"8K (267 x 390 mm)"},
      {2022, u"User Define"},
      {2024, u"A6 (106 x 148 mm)"},
      {2026, u"B6 (128 x 182 mm)"},
      {2031, u"Ledger (279 x 431 mm)"},
      {2100, u"Plain"},
      {2101, u"Thick"},
      {2102, u"Transparency"},
      {2103, u"Envelope"},
      {2104, u"CardStock"},
      {2109, u"Bond"},
      {2116, u"Thin"},
      {2117, u"Any Type"},
      {2118, u"Laser"},
      {2120, u"Post Card"},
      {2150, u"Manual Tray"},
      {2151, u"Main Tray"},
      {2152, u"Tray 2"},
      {2153, u"Auto Selection"},
      {2154, u"Tray 3"},
      {2155, u"Tray 4"},
  };
  for (const auto& s : kStrings) {
    if (s.id == id) return s.text;
  }
  return nullptr;
}

// Needs both the code and status bit 0; the first such row wins. The fallback row is answered
// without checking its own status, so callers cannot tell it from a match. A null or empty table
// gives 0.
int Lib_LocatePaperFormatIdx(const PaperEntry* table, SHORT code) {
  constexpr LPCWSTR kName = u"Lib_LocatePaperFormatIdx";
  if (!table) return 0;
  int i = 0;
  for (; table[i].PaperCode != 0; ++i) {
    if (table[i].PaperCode == code && (table[i].status & 1)) {
      Dbg_Trace(kName, u"dm paper code = %d, index paper list = %d", code, i);
      return i;
    }
  }
  // Row 1 by convention; an empty table has only its end at row 0.
  int row = i == 0 ? 0 : 1;
  Dbg_Trace(kName, u"dm paper code = %d, index paper list = %d", code, row);
  return row;
}

// Ignores status, unlike Lib_LocatePaperFormatIdx. An unknown code comes back unchanged: 9 gives 2
// with the built-in rows, but 500 gives 500.
SHORT Lres_LocatePaperType(const PaperEntry* table, SHORT code) {
  if (table) {
    for (int i = 0; table[i].PaperCode != 0; ++i) {
      if (table[i].PaperCode == code) return table[i].paper_type;
    }
  }
  return code;
}

// The first row of the type wins. The 0 for "not found" cannot be mistaken for a paper, since code
// 0 marks the end of a table.
SHORT Lres_LocatePaperCode(const PaperEntry* table, SHORT paperType) {
  if (table) {
    for (int i = 0; table[i].PaperCode != 0; ++i) {
      if (table[i].paper_type == paperType) return table[i].PaperCode;
    }
  }
  return 0;
}

int LocatePaperTray(SHORT source) {
  for (int i = 0; g_TrayTable[i].Code != 0; ++i) {
    if (g_TrayTable[i].Code == source) return i;
  }
  return 0;
}

int LocateMediaType(DWORD media) {
  for (int i = 0; g_MediaTable[i].Code != 0; ++i) {
    // Compares the full 32 bits, so 65793 does not match 257 although their low 16 bits are equal.
    if (static_cast<DWORD>(g_MediaTable[i].Code) == media) return i;
  }
  return 0;
}

// Rows that are not enabled are skipped, yet row 0 is still the fallback: 360 or an unknown
// resolution is worked out at 300 dpi.
int LocateResTblInx(SHORT resolution) {
  for (int i = 0; g_ResTable[i].ResId != 0; ++i) {
    if (g_ResTable[i].ResId == resolution && g_ResTable[i].enabled) return i;
  }
  return 0;
}

// The margin is in 0.1 mm (254 to the inch) and is rounded up to whole pixels: 43 at 600 dpi is
// 101.6, so 102. The product is formed in 64 bits; zero or negative input gives 0.
LONG Lres_GetPageMargin(LONG dpi, LONG margin) {
  long long v = static_cast<long long>(dpi) * margin * 100;
  LONG offset = v <= 0 ? 0 : static_cast<LONG>(CeilDiv(v, 25400));
  Dbg_Trace(u"Lres_GetPageMargin", u"Offset = %d", offset);
  return offset;
}

namespace {

// The printable pixels x, y of a paper of width and length in 0.01 mm;
// false when nothing is left inside the margins.
bool PrintableSize(LONG paperWidth, LONG paperLength, LONG xDpi, LONG yDpi, LONG margin,
                   LONG* xPaper, LONG* yPaper, LONG* x, LONG* y) {
  // An end row has zero sizes, so a lookup in an empty table fails here.
  if (paperWidth <= 0 || paperLength <= 0) return false;
  *xPaper = static_cast<LONG>(CeilDiv(static_cast<long long>(paperWidth) * xDpi * 100, 25400) / 10);
  *yPaper = static_cast<LONG>(CeilDiv(static_cast<long long>(paperLength) * yDpi * 100, 25400) / 10);
  LONG mX = Lres_GetPageMargin(xDpi, margin);
  LONG mY = Lres_GetPageMargin(yDpi, margin);
  LONG px = *xPaper - 2 * mX;
  LONG py = *yPaper - 2 * mY;
  // With a margin, sizes go to a multiple of 32, upward from a remainder of 15. A4 at 600 dpi is
  // 4960 x 7015 pixels; margin 43 leaves 4756 x 6811, which becomes 4768 x 6816. Without a margin
  // the width is only cut down and the length stays as it is.
  if (margin != 0) {
    px = ((px + 17) / 32) * 32;
    py = ((py + 17) / 32) * 32;
  } else {
    px = (px / 32) * 32;
  }
  // x and y are not written on failure, so callers set their own values for that case.
  if (px <= 0 || py <= 0) return false;
  *x = px;
  *y = py;
  return true;
}

}  // namespace

// Fills the whole of out, whether from a table row or from width and length, which count only for
// a custom paper. On failure out keeps the paper's data but its pixel fields are 0.
int Lres_CalPaperFormat(const PaperEntry* table, SHORT code, LONG width, LONG length, SHORT,
                        SHORT resolution, LONG, LONG, LONG margin, PaperEntry* out) {
  constexpr LPCWSTR kName = u"Lres_CalPaperFormat";
  Dbg_Trace(kName, u"In, code = %d, width = %d, length = %d, res = %d", code, width, length,
            resolution);
  if (!out) return 0;
  const ResEntry& res = g_ResTable[LocateResTblInx(resolution)];
  if (code != DMPAPER_USER && code != 0 && table) {
    *out = table[Lib_LocatePaperFormatIdx(table, code)];
  } else {
    *out = PaperEntry{};
    out->PaperCode = code;
    out->PaperWidth = width * 10;
    out->PaperLength = length * 10;
    out->paper_type = PAPER_CUSTOM_TYPE;
    // Marks the custom paper as usable for lookups that test bit 0.
    out->status = 1;
    out->feeding = 1;
    Dbg_Trace(kName, u"customer paper");
  }
  LONG xPaper = 0, yPaper = 0, x = 0, y = 0;
  if (!PrintableSize(out->PaperWidth, out->PaperLength, res.XDpi, res.YDpi, margin, &xPaper, &yPaper,
                     &x, &y)) {
    Dbg_TraceError(kName, u"no printable area, width = %d, length = %d", out->PaperWidth,
                   out->PaperLength);
    // Clears whatever pixel values the copied table row brought along.
    out->outXPhys = out->outYPhys = out->XPhys = out->YPhys = 0;
    out->XPrintingOffset = out->YPrintingOffset = out->XPaperSize = out->YPaperSize = 0;
    return 0;
  }
  out->XPaperSize = static_cast<DWORD>(xPaper);
  out->YPaperSize = static_cast<DWORD>(yPaper);
  out->outXPhys = out->XPhys = static_cast<DWORD>(x);
  out->outYPhys = out->YPhys = static_cast<DWORD>(y);
  // Centres the printable area, dropping an odd pixel: for the A4 case above, (4960 - 4768) / 2 =
  // 96 and (7015 - 6816) / 2 = 99.
  out->XPrintingOffset = static_cast<DWORD>((xPaper - x) / 2);
  out->YPrintingOffset = static_cast<DWORD>((yPaper - y) / 2);
  Dbg_Trace(kName, u"Out, XPhys = %d, YPhys = %d", x, y);
  return 1;
}

// Gives just the printable size, by the same rules as Lres_CalPaperFormat but also honouring the
// row's feeding. x and y are 0 on failure.
int Lres_CalPaperSize(const PaperEntry* table, SHORT code, LONG width, LONG length, SHORT,
                      SHORT resolution, DWORD, LONG, LONG, LONG margin, LONG* x, LONG* y) {
  if (!x || !y) return 0;
  *x = *y = 0;
  const ResEntry& res = g_ResTable[LocateResTblInx(resolution)];
  LONG paperWidth = width * 10, paperLength = length * 10;
  SHORT feeding = 1;
  if (code != DMPAPER_USER && code != 0 && table) {
    const PaperEntry& row = table[Lib_LocatePaperFormatIdx(table, code)];
    paperWidth = row.PaperWidth;
    paperLength = row.PaperLength;
    feeding = row.feeding;
  }
  LONG xDpi = res.XDpi, yDpi = res.YDpi;
  // Feeding 2 exchanges the two resolutions; it changes nothing while the rows of g_ResTable have
  // equal X and Y values.
  if (feeding == 2) std::swap(xDpi, yDpi);
  LONG xPaper = 0, yPaper = 0;
  return PrintableSize(paperWidth, paperLength, xDpi, yDpi, margin, &xPaper, &yPaper, x, y) ? 1 : 0;
}

// Counts 2 and 6 turn the page when feeding and orientation agree, counts 1, 4, 9 and 16 when they
// differ. Other counts, such as 8, and values outside 1 and 2 never rotate.
BOOL Lib_IsNeedRotate(SHORT feeding, SHORT orientation, LONG nup) {
  BOOL rotate = FALSE;
  bool known = (feeding == 1 || feeding == 2) && (orientation == 1 || orientation == 2);
  if (known && feeding == orientation) {
    rotate = nup == 2 || nup == 6;
  } else if (known) {
    rotate = nup == 1 || nup == 4 || nup == 9 || nup == 16;
  }
  Dbg_Trace(u"Lib_IsNeedRotate", u"rotate 90 = %d", rotate);
  return rotate;
}

// Answers thousandths, rounded down, or 0 when no size is left. A4 on A4 with one page gives 1000;
// two pages with margin 43 give cells of 13470 x 19710 for a page of 20140 x 28840, so the smaller
// of 668 and 683.
LONG Lib_CalculatePaperResizeScale(const PaperEntry* table, SHORT, LONG nup, SHORT sourcePaper,
                                   LONG width, LONG length, SHORT targetPaper, HANDLE printer) {
  constexpr LPCWSTR kName = u"Lib_CalculatePaperResizeScale";
  long long e = 860;
  long long f = DEFAULT_PAGE_MARGIN;
  if (GetDebugLevel() && printer) {
    f = MISC_GetPrinterDataDWORD(printer, u"PageMargin", DEFAULT_PAGE_MARGIN);
    // Two margins, converted from 0.1 mm to 0.01 mm.
    e = 20 * f;
  }
  // Leaves w and h alone when the code is not found, not enabled or the user size, so the values
  // set beforehand act as defaults.
  auto sizeOf = [&](SHORT code, long long* w, long long* h) {
    if (!table) return false;
    for (int i = 0; table[i].PaperCode != 0; ++i) {
      if (table[i].PaperCode == code && (table[i].status & 1) && code != DMPAPER_USER) {
        *w = table[i].PaperWidth;
        *h = table[i].PaperLength;
        return true;
      }
    }
    return false;
  };
  long long w = static_cast<long long>(width) * 10, h = static_cast<long long>(length) * 10;
  sizeOf(sourcePaper, &w, &h);
  // The target starts as the source paper, so an unknown target means the same size. This must
  // come before the margins are taken off.
  long long W = w, H = h;
  sizeOf(targetPaper, &W, &H);
  long long m = e;
  if (nup >= 2) {
    // Gaps between columns, one margin each: counts 2 and 6 have one gap, 9 has two.
    long long s = static_cast<long long>(std::max(std::sqrt(static_cast<double>(nup)), 2.0));
    m = e + 10 * f * (s - 1);
  }
  w -= e;
  h -= e;
  W -= m;
  H -= e;
  // Also keeps the divisors below from being zero.
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0 || nup <= 0) {
    Dbg_TraceError(kName, u"no size left, nup = %d", nup);
    return 0;
  }
  long long cellW = 0, cellH = 0;
  if (nup == 2) {
    // Two pages lie sideways along H, in cells that keep the ratio W : H. If a cell spanning the
    // full W would need more than half of H, the half sets the size instead.
    if (H * H < 2 * W * W) {
      cellW = H / 2;
      cellH = H * H / (2 * W);
    } else {
      cellW = W * W / H;
      cellH = W;
    }
  } else if (nup == 6) {
    cellW = H / 3;
    cellH = W / 2;
  } else {
    // Square grids; a count that is not a square uses the next lower one, so 8 is laid out as 2 x
    // 2.
    long long s = static_cast<long long>(std::sqrt(static_cast<double>(nup)));
    cellH = H / s;
    cellW = W * cellH / H;
  }
  LONG scale = static_cast<LONG>(std::min(cellW * 1000 / w, cellH * 1000 / h));
  Dbg_Trace(kName, u"scale = %d", scale);
  return scale;
}
