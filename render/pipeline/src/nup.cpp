// N-up composition: each reduced page gets its border, is centred in its
// cell and copied into the sheet at the place the layout style gives; the
// page that completes a sheet turns it into a page of its own. Cells are
// copied a byte at a time (8 pixels), never a pixel at a time: a 16-up
// sheet of A4 at 600 dpi is 32 MB of copies.
#include "pipeline_internal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <support/trace.h>

namespace {

// Rounds down to whole groups of 32 pixels, so 3508 becomes 3488. Cell widths built with it are a
// whole number of 4-byte units, which lets cells sit side by side on byte boundaries.
DWORD Trunc32(DWORD v) { return v / 32 * 32; }

// The 8 pixels of a 1-bit line from pixel `at` on (MSB first); pixels before
// 0 or from `width` on are white.
inline BYTE PixelsAt(const BYTE* line, LONG at, DWORD width) {
  // The whole group lies inside the line, so no edge test is needed. At pixel 3 the result is the
  // low 5 bits of byte 0 followed by the top 3 bits of byte 1. The next byte is read only when the
  // shift is not zero; on a byte boundary it could lie past the line's end.
  if (at >= 0 && at + 8 <= static_cast<LONG>(width)) {
    DWORD i = static_cast<DWORD>(at) / 8, s = static_cast<DWORD>(at) % 8;
    return s ? static_cast<BYTE>((line[i] << s) | (line[i + 1] >> (8 - s))) : line[i];
  }
  BYTE v = 0;
  for (int k = 0; k < 8; ++k) {
    LONG p = at + k;
    // A set bit is white. The range tests come before the read, so line[p / 8] is not touched for
    // a pixel outside the line.
    bool white = p < 0 || p >= static_cast<LONG>(width) || (line[p / 8] & (0x80 >> (p % 8)));
    if (white) v |= static_cast<BYTE>(0x80 >> k);
  }
  return v;
}

// Dash length in pixels of a dashed border.
DWORD DashLength(DWORD resolutionID) {
  // The length grows with the resolution, so a dash keeps the same size on paper: 16 pixels at
  // 300, 32 at 600, 64 at 1200. Any other value also gets 32.
  if (resolutionID == 300) return 16;
  if (resolutionID == 1200) return 64;
  return 32;
}

// Clears one bit, since black is 0: x = 10 clears mask 0x20 of byte 1. There is no range check, so
// x must lie inside the line.
inline void Blacken(BYTE* line, DWORD x) { line[x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8))); }

// A twin-colour sheet (the job's image: black plane, then red, each of
// fmHeight lines) in the printer's form: each plane placed and turned on
// its own, then joined again, black first, as a twin-colour page is.
int TwinSheet(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Page_PrintNUP";
  // Bytes of one plane. The job's fmHeight still counts a single plane here, although the buffer
  // holds two.
  size_t half = static_cast<size_t>(job->fmWidthBytes) * job->fmHeight;
  PAGEJOB planes[2];
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    planes[i] = *job;
    // The struct copy shares the job's pointers, so each plane gets its own buffer before the
    // Band_ calls change the image.
    planes[i].data = static_cast<BYTE*>(std::malloc(half + 32));
    // Placed and turned as a page of its own; the sheet number of the
    // back-side turn counts sheets, not planes.
    planes[i].TwinColor = 0;
    // For 4-up, the sheet completed at index 16 gets 8 here, the index at which a one-colour job
    // completes its second sheet.
    planes[i].epPageIndex = job->epPageIndex / 2;
    if (!planes[i].data) {
      ok = false;
      continue;
    }
    std::memcpy(planes[i].data, job->data + i * half, half);
    planes[i].len = static_cast<DWORD>(half);
    // Once anything has failed, the short circuit skips the remaining Band_ work, but the loop
    // still gives each plane a pointer or null for the free below.
    ok = ok && Band_WholePageAdjust(&planes[i]) && Band_EnhanceProc(&planes[i]);
  }
  // One width and one height must describe the joined image, so planes that come out with
  // different sizes cannot be joined.
  ok = ok && planes[0].fmWidthBytes == planes[1].fmWidthBytes && planes[0].fmHeight == planes[1].fmHeight;
  BYTE* joined = nullptr;
  if (ok) {
    size_t one = static_cast<size_t>(planes[0].fmWidthBytes) * planes[0].fmHeight;
    joined = static_cast<BYTE*>(std::malloc(2 * one + 32));
    if (joined) {
      std::memcpy(joined, planes[0].data, one);
      std::memcpy(joined + one, planes[1].data, one);
    }
  }
  // Runs on success and failure alike: the pixels are already copied into the joined buffer, and
  // freeing a null pointer does nothing.
  for (PAGEJOB& plane : planes) std::free(plane.data);
  if (!joined) {
    Dbg_TraceError(kName, u"twin color sheet fail!");
    job->ContinueProc = 0;
    return 0;
  }
  // From here fmHeight counts the lines of both planes, with the red plane starting at half of it.
  Band_SetImage(job, joined, planes[0].fmWidth, 2 * planes[0].fmHeight, planes[0].fmWidthBytes);
  job->BlackDotCount = planes[0].BlackDotCount + planes[1].BlackDotCount;
  job->ContinueProc = 1;
  return 1;
}

}  // namespace

// Fills grid row by row with the zero-based number of the page that belongs at each place. An
// unsupported nup, 1 included, returns 0 and leaves the outputs untouched; 16 entries are enough
// for the largest layout.
int Lib_GetNUPLayout(SHORT orientation, DWORD nup, DWORD style, BYTE grid[16], int* columns, int* rows) {
  constexpr LPCWSTR kName = u"Lib_GetNUPLayout";
  int c, r;
  switch (nup) {
    case 2:
      if (orientation == DMORIENT_LANDSCAPE) {
        Dbg_Trace(kName, u"using NUP2Layout_2");
        c = 1;
        r = 2;
      } else {
        Dbg_Trace(kName, u"using NUP2Layout_1");
        c = 2;
        r = 1;
      }
      break;
    case 4: c = r = 2; break;
    case 9: c = r = 3; break;
    case 16: c = r = 4; break;
    case 6:
      c = orientation == DMORIENT_LANDSCAPE ? 2 : 3;
      r = orientation == DMORIENT_LANDSCAPE ? 3 : 2;
      break;
    default:
      Dbg_TraceError(kName, u"Invalid NUP value");
      return 0;
  }
  if (style < 1 || style > 4) style = 1;
  for (int i = 0; i < r; ++i) {
    for (int j = 0; j < c; ++j) {
      int v;
      // For 6-up portrait (3 columns, 2 rows) the rows are 0 1 2 / 3 4 5 in style 1, 0 2 4 / 1 3 5
      // in style 2, 2 1 0 / 5 4 3 in style 3 and 4 2 0 / 5 3 1 in style 4.
      switch (style) {
        case 2: v = j * r + i; break;                // down, then right
        case 3: v = i * c + (c - 1 - j); break;      // left, then down
        case 4: v = (c - 1 - j) * r + i; break;      // down, then left
        default: v = i * c + j; break;               // right, then down
      }
      grid[i * c + j] = static_cast<BYTE>(v);
    }
  }
  *columns = c;
  *rows = r;
  return 1;
}

// Derives cell and sheet size from the paper's pixel size. With x = 4960 and y = 7016, 2-up
// portrait halves y to 3508, swaps the sides and rounds, giving cells of 3488 by 4960, 2 columns,
// 1 row, 872 bytes a line and 4960 lines.
int NUP_SheetGeometry(const PDEV* pdev, DWORD* cellWidth, DWORD* cellHeight, int* columns, int* rows,
                      DWORD* lineBytes, DWORD* height) {
  constexpr LPCWSTR kName = u"NUP_Init";
  const DEVMODEW& dm = pdev->dm.dm;
  SHORT paper = pdev->WorkPaperSize;
  LONG pw = dm.dmPaperWidth, pl = dm.dmPaperLength;
  // For user-defined or unset paper the dimensions come from the device, not from the DEVMODE.
  if (paper == DMPAPER_USER || paper == 0) {
    pw = pdev->m_PaperWidth;
    pl = pdev->m_PaperLength;
  }
  SHORT res = static_cast<SHORT>(pdev->HighResAs600 ? 600 : pdev->resolutionID);
  LONG x = 0, y = 0;
  if (!Lres_CalPaperSize(pdev->paperTable, paper, pw, pl, dm.dmOrientation, res, pdev->DriverFeature, 1000, 1,
                         static_cast<LONG>(pdev->PageMargin), &x, &y) ||
      x <= 0 || y <= 0) {
    Dbg_TraceError(kName, u"Lres_CalPaperSize fail!");
    return 0;
  }
  Dbg_Trace(kName, u"whole page x = %d, 001", x);
  bool landscape = pdev->orientation == DMORIENT_LANDSCAPE;
  bool booklet = pdev->DuplexEnable && (pdev->BookletMode == DMDUP_DUPLEX_WITH_BOOKLET ||
                                        pdev->BookletMode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION);
  DWORD w, h;
  int c, r;
  bool swap;
  switch (pdev->NUP) {
    case 1: case 4: case 9: case 16: {
      int s = pdev->NUP == 1 ? 1 : pdev->NUP == 4 ? 2 : pdev->NUP == 9 ? 3 : 4;
      w = static_cast<DWORD>(x / s);
      h = static_cast<DWORD>(y / s);
      swap = landscape;
      c = r = s;
      break;
    }
    case 2:
      w = static_cast<DWORD>(x);
      h = static_cast<DWORD>(y / 2);
      // A booklet puts its two pages side by side in either orientation; without one, landscape
      // stacks them in one column.
      swap = !landscape || booklet;
      c = landscape && !booklet ? 1 : 2;
      r = landscape && !booklet ? 2 : 1;
      break;
    case 6:
      w = static_cast<DWORD>(x / 2);
      h = static_cast<DWORD>(y / 3);
      swap = !landscape;
      c = landscape ? 2 : 3;
      r = landscape ? 3 : 2;
      break;
    default:
      Dbg_TraceError(kName, u"Invalid NUP value %d", pdev->NUP);
      return 0;
  }
  // The divisions above are made along x and y as the paper size call returned them; the swap
  // turns the cell to match the reading direction of the sheet.
  if (swap) {
    DWORD t = w;
    w = h;
    h = t;
  }
  *cellWidth = Trunc32(w);
  *cellHeight = Trunc32(h);
  *columns = c;
  *rows = r;
  *lineBytes = Trunc32(static_cast<DWORD>(c) * *cellWidth) / 8;
  *height = Trunc32(static_cast<DWORD>(r) * *cellHeight);
  Dbg_Trace(kName, u"%dUP width bytes = %d", pdev->NUP, *lineBytes);
  Dbg_Trace(kName, u"%dUP h = %d", pdev->NUP, *height);
  // A cell side under 32 pixels rounds to 0, and such a sheet is refused.
  return *lineBytes && *height ? 1 : 0;
}

// Prepares the sheet slot for the current index: works out the size, keeps or replaces the buffer
// and clears it. Slots are reused in rotation through the modulo, and a negative index is refused
// because it would land before the table.
int NUP_Init(PDEV* pdev) {
  constexpr LPCWSTR kName = u"NUP_Init";
  if (pdev->NUPIndex < 0) {
    Dbg_TraceError(kName, u"no N-up page index");
    return 0;
  }
  DWORD cw = 0, ch = 0, lineBytes = 0, height = 0;
  int c = 0, r = 0;
  if (!NUP_SheetGeometry(pdev, &cw, &ch, &c, &r, &lineBytes, &height)) return 0;
  pdev->NUPWidth = cw;
  pdev->NUPHeight = ch;
  NUPCELL& sheet = pdev->NUPTable[pdev->NUPIndex % PDEV_PAGE_SLOTS];
  // A twin-colour sheet holds its black plane, then its red one.
  size_t bytes = static_cast<size_t>(lineBytes) * height * (pdev->TwinColor ? 2 : 1);
  // A sheet kept from an earlier use of this index is reused only when the
  // paper and orientation still give it the same size.
  if (sheet.buffer && (static_cast<DWORD>(sheet.lineBytes) != lineBytes || static_cast<DWORD>(sheet.height) != height)) {
    std::free(sheet.buffer);
    sheet.buffer = nullptr;
  }
  if (!sheet.buffer) {
    sheet.buffer = static_cast<BYTE*>(std::malloc(bytes));
    if (!sheet.buffer) {
      Dbg_TraceError(kName, u"allocate n-up page memory fail!");
      return 0;
    }
  }
  sheet.lineBytes = static_cast<LONG>(lineBytes);
  sheet.height = static_cast<LONG>(height);
  sheet.filled = 0;
  // All ones is white, so places that no page fills print blank.
  std::memset(sheet.buffer, 0xFF, bytes);
  return 1;
}

// Border 1 is solid, 2 is dashed, and any other value draws nothing. Dashes start with a gap: at
// 600 dpi pixels 0 to 31 stay as they are and 32 to 63 turn black.
void NUP_DrawHorzLine(BYTE* line, DWORD width, DWORD border, DWORD resolutionID) {
  if (border == 1) {
    for (DWORD x = 0; x < width; ++x) Blacken(line, x);
  } else if (border == 2) {
    DWORD dash = DashLength(resolutionID);
    for (DWORD x = 0; x < width; ++x) {
      if ((x / dash) % 2) Blacken(line, x);
    }
  }
}

void NUP_DrawVertLine(BYTE* data, DWORD lineBytes, DWORD height, DWORD x, DWORD border, DWORD resolutionID) {
  if (x >= lineBytes * 8) return;
  DWORD dash = DashLength(resolutionID);
  for (DWORD y = 0; y < height; ++y) {
    if (border == 1 || (border == 2 && (y / dash) % 2)) Blacken(data + static_cast<size_t>(y) * lineBytes, x);
  }
}

// Centres the source in a white frame. dst must hold dstHeight lines of (dstWidth + 7) / 8 bytes
// and must not overlap src, because it is cleared first.
void NUP_WholeNupFrame(const BYTE* src, DWORD srcWidth, DWORD srcHeight, DWORD srcLineBytes, BYTE* dst,
                       DWORD dstWidth, DWORD dstHeight) {
  constexpr LPCWSTR kName = u"NUP_AdjustToWholePage";
  DWORD dstLineBytes = (dstWidth + 7) / 8;
  std::memset(dst, 0xFF, static_cast<size_t>(dstLineBytes) * dstHeight);
  // A page larger than the frame keeps its top left part.
  DWORD w = srcWidth < dstWidth ? srcWidth : dstWidth;
  DWORD h = srcHeight < dstHeight ? srcHeight : dstHeight;
  DWORD x = (dstWidth - w) / 2, y = (dstHeight - h) / 2;
  Dbg_Trace(kName, u"adjust to x = %d", x);
  Dbg_Trace(kName, u"adjust to y = %d", y);
  // Without this, a zero width would make x + w - 1 point at the wrong last byte.
  if (!w || !h) return;
  DWORD first = x / 8, last = (x + w - 1) / 8;
  for (DWORD row = 0; row < h; ++row) {
    const BYTE* s = src + static_cast<size_t>(row) * srcLineBytes;
    BYTE* d = dst + static_cast<size_t>(y + row) * dstLineBytes;
    // A page 100 wide in a frame of 128 starts at x = 14, so bytes 1 to 14 are written. Byte 1
    // asks for pixels from -6 on: six white ones, then page pixels 0 and 1. Passing w, not the
    // source width, keeps clipped pixels out.
    for (DWORD j = first; j <= last; ++j) d[j] = PixelsAt(s, static_cast<LONG>(j * 8) - static_cast<LONG>(x), w);
  }
}

// Replaces the job's reduced page with a cell-sized image that has the page in its middle. The old
// image is read in full before Band_SetImage swaps in the new one.
int NUP_AdjustToWholePage(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"NUP_AdjustToWholePage";
  if (!job->data) {
    Dbg_TraceError(kName, u"page data buffer is NULL!");
    return 0;
  }
  if (!job->NUPWidth || !job->NUPHeight) {
    Dbg_TraceError(kName, u"no cell size");
    return 0;
  }
  DWORD lineBytes = (job->NUPWidth + 7) / 8;
  size_t bytes = static_cast<size_t>(lineBytes) * job->NUPHeight;
  BYTE* cell = static_cast<BYTE*>(std::malloc(bytes + 32));
  if (!cell) {
    Dbg_TraceError(kName, u"MEMALLOC fail!");
    return 0;
  }
  NUP_WholeNupFrame(job->data, job->fmWidth, job->fmHeight, job->fmWidthBytes, cell, job->NUPWidth, job->NUPHeight);
  Band_SetImage(job, cell, job->NUPWidth, job->NUPHeight, lineBytes);
  return 1;
}

// Copies the job's cell into its place on the shared sheet. Page indexes count from 1. In a
// twin-colour 4-up job, index 6 gives plane 1 and k = 2; in style 1 that is row 1, column 0 of the
// red half.
int NUP_ComposeXY(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"NUP_ComposeXY";
  NUPCELL* sheet = job->nupCell;
  if (!sheet || !sheet->buffer || !job->data || !job->NUP) {
    Dbg_TraceError(kName, u"no N-up sheet");
    return 0;
  }
  // Each plane of a twin-colour page counts as a page: the cell is the
  // page's, the plane picks the half of the sheet.
  DWORD planes = job->TwinColor ? 2 : 1;
  DWORD plane = (job->epPageIndex - 1) % planes;
  DWORD k = ((job->epPageIndex - 1) / planes) % job->NUP;
  Dbg_Trace(kName, u"checkIn = %d", k);
  BYTE grid[16];
  int xUp = 0, yUp = 0;
  if (!Lib_GetNUPLayout(job->orientation, job->NUP, job->NUPLayoutStyle, grid, &xUp, &yUp)) return 0;
  int row = -1, column = -1;
  for (int i = 0; i < yUp && row < 0; ++i) {
    for (int c = 0; c < xUp; ++c) {
      // The grid maps places to pages, so finding a page's place means searching it.
      if (grid[i * xUp + c] == k) {
        row = i;
        column = c;
        break;
      }
    }
  }
  if (row < 0) {
    Dbg_TraceError(kName, u"no place for %d", k);
    return 0;
  }
  Dbg_Trace(kName, u"position is [%d][%d] = %d", row, column, k);
  DWORD sheetBytes = static_cast<DWORD>(sheet->lineBytes), sheetLines = static_cast<DWORD>(sheet->height);
  DWORD top = static_cast<DWORD>(row) * sheetLines / static_cast<DWORD>(yUp) + plane * sheetLines;
  DWORD left = static_cast<DWORD>(column) * sheetBytes / static_cast<DWORD>(xUp);
  // Each cell stays inside its own region of the sheet: other image threads
  // write the neighbouring ones at the same time.
  DWORD regionBytes = sheetBytes / static_cast<DWORD>(xUp), regionLines = sheetLines / static_cast<DWORD>(yUp);
  // Regions begin and end on whole bytes, so two threads never read and rewrite the same byte;
  // clipping to the region keeps it that way.
  DWORD bytes = job->fmWidthBytes < regionBytes ? job->fmWidthBytes : regionBytes;
  DWORD lines = job->fmHeight < regionLines ? job->fmHeight : regionLines;
  for (DWORD y = 0; y < lines; ++y) {
    std::memcpy(sheet->buffer + static_cast<size_t>(top + y) * sheetBytes + left,
                job->data + static_cast<size_t>(y) * job->fmWidthBytes, bytes);
  }
  // Several threads may finish cells of one sheet together, so the count is atomic. It is raised
  // after the copy, so a thread that acquires the new count also sees the pixels.
  std::atomic_ref<BYTE>(sheet->filled).fetch_add(1, std::memory_order_acq_rel);
  return 1;
}

// Takes one reduced page through crop, border, centring and copy. The border follows the crop so
// that its right and bottom edges are not cut off, and precedes the centring so that it frames the
// page, not the cell.
int NUP_PrintOneBand(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"NUP_PrintOneBand";
  if (!job->data) {
    Dbg_TraceError(kName, u"page data buffer is NULL!");
    return 0;
  }
  if (job->fmWidth > job->outXPhys || job->fmHeight > job->outYPhys) {
    DWORD w = job->fmWidth < job->outXPhys ? job->fmWidth : job->outXPhys;
    DWORD h = job->fmHeight < job->outYPhys ? job->fmHeight : job->outYPhys;
    DWORD lb = (w + 7) / 8;
    // Crops in place, with the same buffer as source and target; the job's size fields are updated
    // afterwards because the call needs the old ones.
    Band_CropImage(job->data, job->fmWidth, job->fmHeight, job->fmWidthBytes, job->data, w, h, lb);
    job->fmWidth = w;
    job->fmHeight = h;
    job->fmWidthBytes = lb;
    job->len = lb * h;
  }
  if ((job->NUPBorder == 1 || job->NUPBorder == 2) && job->fmWidth && job->fmHeight) {
    DWORD w = job->fmWidth, h = job->fmHeight, lb = job->fmWidthBytes;
    NUP_DrawHorzLine(job->data, w, job->NUPBorder, job->resolutionID);
    NUP_DrawHorzLine(job->data + static_cast<size_t>(h - 1) * lb, w, job->NUPBorder, job->resolutionID);
    NUP_DrawVertLine(job->data, lb, h, 0, job->NUPBorder, job->resolutionID);
    NUP_DrawVertLine(job->data, lb, h, w - 1, job->NUPBorder, job->resolutionID);
  }
  if (!NUP_AdjustToWholePage(job)) return 0;
  return NUP_ComposeXY(job);
}

// Acts only on the page that completes a sheet: every 4th index for 4-up, every 8th when
// twin-colour. Other pages return 1 with nothing done. The cells must already have been copied in.
int Page_PrintNUP(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Page_PrintNUP";
  if (job->NUP <= 1) return 1;
  DWORD planes = job->TwinColor ? 2 : 1;
  if (job->epPageIndex % (job->NUP * planes) != 0) {
    Dbg_Trace(kName, u"NUP not ready, got %d, %d, %d UP", job->epPageIndex, job->epPageIndex % job->NUP, job->NUP);
    return 1;
  }
  // Stays 0 until the sheet is ready, so the early failure returns below need not reset it.
  job->ContinueProc = 0;
  NUPCELL* sheet = job->nupCell;
  if (!sheet || !sheet->buffer) {
    Dbg_TraceError(kName, u"no N-up sheet for page %d", job->epPageIndex);
    return 0;
  }
  // The job takes the sheet itself; the next NUP_Init of this index makes a
  // new one.
  Band_FreePageResource(job);
  DWORD lineBytes = static_cast<DWORD>(sheet->lineBytes);
  // For a twin-colour sheet this height covers one plane only, which is what TwinSheet expects.
  Band_SetImage(job, sheet->buffer, 8 * lineBytes, static_cast<DWORD>(sheet->height), lineBytes);
  // Dropping the pointer leaves the job as sole owner; otherwise NUP_ResourceFree would free the
  // same memory again.
  sheet->buffer = nullptr;
  std::atomic_ref<BYTE>(sheet->filled).store(0, std::memory_order_release);
  if (planes == 2) return TwinSheet(job);
  if (!Band_WholePageAdjust(job)) {
    Dbg_TraceError(kName, u"Band_WholePageOut fail!");
    return 0;
  }
  job->ContinueProc = 1;
  if (!Band_EnhanceProc(job)) {
    Dbg_TraceError(kName, u"Band_EnhanceProc fail!");
    job->ContinueProc = 0;
    return 0;
  }
  return 1;
}

// Frees the sheets and joined twin images still held in the tables. Buffers already handed to a
// job were set to null there, so they are passed over, and resetting each cell makes a second call
// harmless.
void NUP_ResourceFree(PDEV* pdev) {
  constexpr LPCWSTR kName = u"NUP_ResourceFree";
  for (NUPCELL& sheet : pdev->NUPTable) {
    if (sheet.buffer) Dbg_Trace(kName, u"free NUP memory");
    std::free(sheet.buffer);
    sheet = NUPCELL{};
  }
  for (NUPCELL& twin : pdev->TwinTable) {
    std::free(twin.buffer);
    twin = NUPCELL{};
  }
}
