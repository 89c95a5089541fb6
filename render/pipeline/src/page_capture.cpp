// Page capture: each band the engine has drawn is copied into the whole-page
// buffers (1-bit lines as they are, colour bands as grey, twin colour split
// into a black and a red plane); a finished page becomes page jobs (drawn,
// blank and fax cover pages) that go to the image threads or are processed
// at once. Runs on the engine's thread; whole-line copies only.
#include <render/pipeline.h>

#include <cstdlib>
#include <cstring>

#include <support/bitmap.h>
#include <support/trace.h>

namespace {

// Decides by colour depth, not by type. A 24-bit page counts as grey because
// Page_24BitProcessAndSave turns its bands grey before storing them, so both depths take one byte
// per pixel in the page buffer. Callers pair it with a choice of size: XPhys and YPhys for grey,
// outXPhys and outYPhys for 1-bit pages.
bool IsGreyType(DWORD epType) {
  DWORD bpp = PDEV_BitsPerPixel(epType);
  return bpp == 8 || bpp == 24;
}

// Reserves the twin buffer of the current twin index (room for both planes).
bool ReserveTwinBuffer(PDEV* pdev, SHORT feeding, SHORT orientation, LONG nup, DWORD xPhys, DWORD yPhys) {
  constexpr LPCWSTR kName = u"Page_SendOnePage";
  NUPCELL& cell = pdev->TwinTable[pdev->TwinBufIdx % PDEV_PAGE_SLOTS];
  DWORD h, wBytes;
  if (Lib_IsNeedRotate(feeding, orientation, nup)) {
    h = 2 * xPhys;
    wBytes = (yPhys + 7) / 8;
  } else {
    h = 2 * yPhys;
    wBytes = (xPhys + 7) / 8;
  }
  std::free(cell.buffer);
  // White in the printer's form, should a plane not fill its half.
  cell.buffer = static_cast<BYTE*>(std::calloc(static_cast<size_t>(h) * wBytes + 32, 1));
  if (!cell.buffer) {
    Dbg_TraceError(kName, u"allocate TwinBuf page memory fail!");
    return false;
  }
  cell.filled = 1;
  cell.lineBytes = static_cast<LONG>(wBytes);
  cell.height = static_cast<LONG>(h);
  return true;
}

// Moves on only when both planes of a page have their record: Page_GetPageSetting stores the
// address of the current slot in each, and the black and red records must point to the same one to
// be joined.
void AdvanceTwinIndex(PDEV* pdev) {
  pdev->TwinBufIdx = (pdev->TwinBufIdx + 1) % PDEV_PAGE_SLOTS;
  Dbg_Trace(u"Page_SendOnePage", u"lpDevice->TwinBufIdx = %d", pdev->TwinBufIdx);
}

// Copies lines from a band into a page buffer at *position, cut at the
// buffer's end.
void CopyBand(const BYTE* band, BYTE* page, DWORD* position, DWORD lines, DWORD lineBytes, DWORD pageLines) {
  if (!band || !page) return;
  // This test must come before the subtraction below, which is unsigned and would wrap to a huge
  // line count once the position is past the end.
  if (*position >= pageLines) return;
  if (lines > pageLines - *position) lines = pageLines - *position;
  std::memcpy(page + static_cast<size_t>(*position) * lineBytes, band, static_cast<size_t>(lines) * lineBytes);
  *position += lines;
}

// Lines of lineBytes bytes that fit the page buffers: the page's lines, cut
// at the buffers' size when it is known.
DWORD PageBufferLines(const PDEV* pdev, DWORD pageLines, DWORD lineBytes) {
  if (pdev->PageBufBytes && lineBytes && pdev->PageBufBytes / lineBytes < pageLines) {
    return static_cast<DWORD>(pdev->PageBufBytes / lineBytes);
  }
  return pageLines;
}

WORD WatermarkKind(const PDEV* pdev, DWORD pageIndex, int plane) {
  // A fax job's watermark memory holds its cover page or header: only the
  // header is laid over the pages (the cover page was merged into every
  // page of a fax whose settings named a watermark).
  if (pdev->DriverFeature & DF_FAX) return pdev->enableCoverPage == 2 ? 2 : 0;
  WORD kind = (pdev->flag & PDEV_WMBG) ? 2 : (pdev->flag & PDEV_WMTEXT) ? 1 : 0;
  if (!kind) return 0;
  // The first page of a twin-colour job is made of two records.
  bool first = pageIndex == 1 || (pdev->TwinColor && plane == 1 && pageIndex == 2);
  switch (pdev->WMBGApply) {
    case 1: return kind;
    case 0: return first ? 0 : kind;
    case 2: return first ? kind : 0;
    default: return 0;
  }
}

}  // namespace

// BandCount must already stand at the band being saved: the band whose number equals TotalBand is
// the last one and may have a height of its own, while the others have PG_Down lines.
DWORD Page_BandLines(const PDEV* pdev) {
  return pdev->BandCount == pdev->TotalBand ? pdev->LastBandHeight : pdev->PG_Down;
}

// Appends the current band to the page buffer and, for twin colour, the second band to the second
// page buffer in the same call. The grey path differs: Page_24BitProcessAndSave handles one plane
// a call.
int Page_1BitProcessAndSave(PDEV* pdev) {
  DWORD width = IsGreyType(pdev->epType) ? pdev->pOutPaperFmt.XPhys : pdev->pOutPaperFmt.outXPhys;
  DWORD d = (width + 7) / 8;
  DWORD lines = Page_BandLines(pdev);
  // The band line is exactly d bytes (the width is a multiple of 32); a band
  // line of other length is copied line by line.
  DWORD pageLines = PageBufferLines(pdev, pdev->pOutPaperFmt.outYPhys, d);
  if (pdev->stripeBytes && lines > pdev->bandBufSz / pdev->stripeBytes) {
    lines = pdev->bandBufSz / pdev->stripeBytes;  // never read past the band
  }
  auto copy = [&](const BYTE* band, BYTE* page, DWORD* position) {
    // Equal line lengths allow one block copy of the whole band. A stripeBytes of 0 is taken to
    // mean that the lines are packed at d bytes.
    if (pdev->stripeBytes == d || pdev->stripeBytes == 0) {
      CopyBand(band, page, position, lines, d, pageLines);
      return;
    }
    // With d at 620 and band lines of 624 bytes, the last 4 bytes of each line are dropped. With
    // band lines of 616 bytes, 616 are copied and the remaining 4 are filled with white.
    DWORD take = pdev->stripeBytes < d ? pdev->stripeBytes : d;
    for (DWORD i = 0; i < lines && *position < pageLines && band && page; ++i, ++*position) {
      BYTE* dst = page + static_cast<size_t>(*position) * d;
      std::memcpy(dst, band + static_cast<size_t>(i) * pdev->stripeBytes, take);
      if (take < d) std::memset(dst + take, 0xFF, d - take);
    }
  };
  copy(pdev->pBandBufMem, pdev->pPageBuf, &pdev->PageLine);
  // Each plane keeps its own line position, and the cut made for the first plane does not carry
  // over, because CopyBand takes the line count by value.
  if (pdev->TwinColor) copy(pdev->pTwinBufMem, pdev->pTwinPageBuf, &pdev->TwinPageLine);
  return 1;
}

// Splits the drawn 24-bit pixels in pBitBltBufMem into a black and a red band. It has to run
// before Page_24BitProcessAndSave, which turns those bands grey in place and whitens them after
// the copy. Where the split does not apply or a buffer is absent, it returns 1 and leaves the
// bands as they are.
int Page_24BitProcessRedColor(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_24BitProcessRedColor";
  if (!pdev->TwinColor || !(pdev->dm.pdm.QualityMode) || PDEV_BitsPerPixel(pdev->epType) != 24) return 1;
  if (!pdev->pBandBufMem || !pdev->pTwinBufMem || !pdev->pBitBltBufMem) return 1;
  DWORD start = GetTickCount();
  std::memset(pdev->pBandBufMem, 0xFF, pdev->bandBufSz);
  std::memset(pdev->pTwinBufMem, 0xFF, pdev->bandBufSz);
  DWORD lines = Page_BandLines(pdev);
  BYTE diff = pdev->TwinColorDiff;
  for (DWORD y = 0; y < lines; ++y) {
    size_t row = static_cast<size_t>(y) * pdev->stripeBytes;
    for (DWORD x = 0; x < pdev->PG_Cross; ++x) {
      BYTE* s = pdev->pBitBltBufMem + row + 3 * x;
      BYTE* band = pdev->pBandBufMem + row + 3 * x;
      BYTE* twin = pdev->pTwinBufMem + row + 3 * x;
      // Bytes are in blue, green, red order. A pixel is red when red exceeds both others by more
      // than diff and is above 150. With diff 50, blue 40, green 60 and red 200, r is 150 and the
      // pixel is red; with green 150 it is not. If diff is at least the red value, r is 0 and
      // nothing can be below it.
      int r = s[2] > diff ? s[2] - diff : 0;
      if (s[0] < r && s[1] < r && s[2] > 150) {
        // The red plane stores a red pixel as black, since it only records where the colour goes.
        // The black plane gets a blank there, which is 0 for a negative page; Page_GetMemPage
        // clears negative on the red record, so that plane needs no such case.
        twin[0] = twin[1] = twin[2] = 0;
        BYTE v = pdev->negative ? 0x00 : 0xFF;
        band[0] = band[1] = band[2] = v;
      } else {
        // The band was filled with 0xFF above, so the smaller value is the pixel's own colour.
        for (int c = 0; c < 3; ++c) band[c] = band[c] < s[c] ? band[c] : s[c];
        twin[0] = twin[1] = twin[2] = 0xFF;
      }
    }
  }
  // Whitens the drawing buffer for the next band, so that places left undrawn there do not repeat
  // this band's pixels.
  std::memset(pdev->pBitBltBufMem, 0xFF, pdev->bandBufSz);
  pdev->ColorProcessTime += GetTickCount() - start;
  Dbg_Trace(kName, u"TwinColorDiff = %d", pdev->TwinColorDiff);
  return 1;
}

// Appends one plane of the current band to its page buffer as grey, one byte a pixel, and leaves
// the band white for the next drawing. A plane without buffers counts as done and returns 1.
int Page_24BitProcessAndSave(PDEV* pdev, int plane) {
  constexpr LPCWSTR kName = u"Page_24BitProcessAndSave";
  DWORD start = GetTickCount();
  BYTE* band = plane ? pdev->pTwinBufMem : pdev->pBandBufMem;
  BYTE* page = plane ? pdev->pTwinPageBuf : pdev->pPageBuf;
  DWORD* position = plane ? &pdev->TwinPageLine : &pdev->PageLine;
  if (!band || !page) return 1;
  DWORD width = IsGreyType(pdev->epType) ? pdev->pOutPaperFmt.XPhys : pdev->pOutPaperFmt.outXPhys;
  DWORD pageLines = PageBufferLines(
      pdev, IsGreyType(pdev->epType) ? pdev->pOutPaperFmt.YPhys : pdev->pOutPaperFmt.outYPhys, width);
  DWORD lines = Page_BandLines(pdev);
  if (PDEV_BitsPerPixel(pdev->epType) == 24) {
    // The conversion works in place with the same line stride on both sides, so each grey line
    // fills the first PG_Cross bytes of its old 24-bit line. An 8-bit band is grey already and
    // skips this.
    iBitmap_ImageToGray(band, band, nullptr, static_cast<LONG>(pdev->PG_Cross), static_cast<LONG>(lines),
                        static_cast<LONG>(pdev->stripeBytes), static_cast<LONG>(pdev->stripeBytes), 24);
  }
  // The grey band lines are PG_Cross bytes long inside lines of stripeBytes.
  // Each band line is made white again right after its copy, while it is
  // still in the cache; the lines past the copied ones after the loop.
  DWORD take = width < pdev->PG_Cross ? width : pdev->PG_Cross;
  size_t stripe = pdev->stripeBytes;
  size_t bandLines = stripe ? pdev->bandBufSz / stripe : 0;
  if (lines > bandLines) lines = static_cast<DWORD>(bandLines);  // never read past the band
  DWORD i = 0;
  // Stops at the end of the band or of the page buffer, whichever comes first. The position lives
  // in the device, so the next band continues right below this one.
  for (; i < lines && *position < pageLines; ++i, ++*position) {
    BYTE* dst = page + static_cast<size_t>(*position) * width;
    BYTE* src = band + i * stripe;
    std::memcpy(dst, src, take);
    if (take < width) std::memset(dst + take, 0xFF, width - take);
    if (i < bandLines) std::memset(src, 0xFF, stripe);
  }
  Dbg_Trace(kName, u"line count %d / %d", *position, pageLines);
  // Covers lines that were not copied and any remainder shorter than a line. With 128 band lines
  // and 100 copied, the last 28 are whitened here; with a stripe of 0, no line is copied and the
  // whole band is whitened.
  size_t whitened = (i < bandLines ? i : bandLines) * stripe;
  if (whitened < pdev->bandBufSz) std::memset(band + whitened, 0xFF, pdev->bandBufSz - whitened);
  pdev->ColorProcessTime += GetTickCount() - start;
  return 1;
}

void Page_GetPageSetting(PDEV* pdev, PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Page_GetPageSetting";
  const DEVMODEW& dm = pdev->dm.dm;
  Prnt_GetOutputSetting(pdev, job);
  job->paper = pdev->WorkPaperSize;
  if (pdev->WorkPaperSize == 256 || pdev->WorkPaperSize == 0) {
    job->paperWidth = pdev->m_PaperWidth;
    job->paperLength = pdev->m_PaperLength;
  } else {
    job->paperWidth = dm.dmPaperWidth;
    job->paperLength = dm.dmPaperLength;
  }
  job->negative = pdev->negative;
  const PaperEntry* row = nullptr;
  for (int i = 0; i < PDEV_PAPER_ROWS && pdev->paperTable[i].PaperCode; ++i) {
    if (pdev->paperTable[i].PaperCode == pdev->WorkPaperSize) {
      row = &pdev->paperTable[i];
      break;
    }
  }
  if (row) pdev->feeding = row->feeding;
  job->feeding = pdev->feeding;
  job->rotate180 = pdev->dm.pdm.OemRotate;
  job->TonerSaving = pdev->TonerSaving;
  job->CenterImage = pdev->dm.pdm.CenterImage;
  job->DuplexMode = pdev->DuplexEnable ? pdev->DuplexMode : 1;
  job->TwinColor = pdev->TwinColor;
  job->TwinColorDiff = pdev->TwinColorDiff;
  job->FitToPage = pdev->FitToPage;
  job->Halftone_tbl = pdev->Halftone_tbl;
  job->ClusterWidth = static_cast<DWORD>(pdev->ClusterWidth);
  job->ClusterHeight = static_cast<DWORD>(pdev->ClusterHeight);
  std::memcpy(job->paperTable, pdev->paperTable, sizeof job->paperTable);
  Dbg_Trace(kName, u"size of paper list = %d", static_cast<int>(sizeof job->paperTable));
  std::memcpy(job->SpoolBookletFile, pdev->SpoolBookletFile, sizeof job->SpoolBookletFile);
  job->NUP = pdev->NUP;
  job->nupCell = pdev->NUPIndex >= 0 ? &pdev->NUPTable[pdev->NUPIndex % PDEV_PAGE_SLOTS] : nullptr;
  job->NUPBorder = static_cast<DWORD>(pdev->NUPBorder);
  job->NUPLayoutStyle = static_cast<DWORD>(pdev->NUPLayoutStyle);
  job->NUPWidth = pdev->NUPWidth;
  job->NUPHeight = pdev->NUPHeight;
  job->twinCell = pdev->TwinColor ? &pdev->TwinTable[pdev->TwinBufIdx % PDEV_PAGE_SLOTS] : nullptr;
  job->SaveBmp = pdev->SaveBmp;
  job->wmMemory = pdev->lpWM;
  job->wmMemorySize = pdev->lpWMSize;
  job->wmPosition = pdev->WM.wPosition;
  job->wmSizeMode = static_cast<SHORT>(pdev->WM.wResize);
  job->BookletMode = pdev->BookletMode;
  job->orientation = pdev->orientation;
  job->epPageIndex = pdev->epPageCount;
  job->wmKind = pdev->lpWM ? WatermarkKind(pdev, pdev->epPageCount, job->TwinPageIndex) : 0;
  job->curPaper = static_cast<DWORD>(Lres_LocatePaperType(pdev->paperTable, pdev->WorkPaperSize)) & 0xFF;
  if (job->trayCode == 250) {
    constexpr DWORD kBoth = DF_JBIG_OPTIONS | DF_HALFTONE_FAMILY2;
    job->trayCode = (pdev->DriverFeature & kBoth) == kBoth ? 1 : 0;
  }
  job->imgScale = pdev->imgScale;
  job->XPhys = pdev->pOutPaperFmt.XPhys;
  job->YPhys = pdev->pOutPaperFmt.YPhys;
  job->outXPhys = pdev->pOutPaperFmt.outXPhys;
  job->outYPhys = pdev->pOutPaperFmt.outYPhys;
  job->epType = pdev->epType;
  job->density = pdev->density;
  job->dmOrientation = dm.dmOrientation;
  job->ScaleOption = static_cast<SHORT>(pdev->ScaleOption);
  job->PageMargin = pdev->PageMargin;
  job->DrvBlank = pdev->DrvBlank;
  job->TextAsBlack = pdev->TextAsBlack;
  job->Faxdpi = pdev->Faxdpi;
  job->enableCoverPage = pdev->enableCoverPage;
  job->ColorMode = pdev->ColorMode;
  if (pdev->FixedPaperSize) {
    LONG w = 0, h = 0;
    SHORT res = static_cast<SHORT>(pdev->HighResAs600 ? 600 : pdev->resolutionID);
    if (Lres_CalPaperSize(pdev->paperTable, static_cast<SHORT>(job->paper), job->paperWidth, job->paperLength,
                          pdev->orientation, res, pdev->DriverFeature, 1000, static_cast<LONG>(pdev->NUP),
                          static_cast<LONG>(pdev->PageMargin), &w, &h)) {
      if (pdev->orientation == 2) {
        Dbg_Trace(kName, u"SWAP w/h");
        LONG t = w;
        w = h;
        h = t;
      }
      job->XPhys = static_cast<DWORD>(w);
      job->YPhys = static_cast<DWORD>(h);
    }
  }
}

// Turns the captured plane into a page record that owns its image. A result of 0 means the job was
// cancelled while waiting for memory or the debug image could not be saved; the caller then frees
// the record.
int Page_GetMemPage(PDEV* pdev, PAGEJOB* job, int plane) {
  constexpr LPCWSTR kName = u"Page_GetMemPage";
  Band_FreePageResource(job);
  bool grey = IsGreyType(pdev->epType);
  DWORD width = grey ? pdev->pOutPaperFmt.XPhys : pdev->pOutPaperFmt.outXPhys;
  DWORD height = grey ? pdev->pOutPaperFmt.YPhys : pdev->pOutPaperFmt.outYPhys;
  job->fmWidth = width;
  job->fmHeight = height;
  // A width of 4960 pixels takes 4960 bytes a line in grey and 620 in 1-bit.
  job->fmWidthBytes = grey ? width : (width + 7) / 8;
  job->len = height * job->fmWidthBytes;
  // The new buffer may become a page buffer: never smaller than those.
  size_t bytes = job->len > pdev->PageBufBytes ? job->len : pdev->PageBufBytes;
  BYTE* data = nullptr;
  // Lack of memory is not an error at once, as pages still in work may give theirs back: it tries
  // again every 20 ms until it succeeds or the job is cancelled. Without the cancel test, the
  // engine's thread could wait here for ever.
  for (;;) {
    // Asks for at least one byte, because malloc may return null for a size of 0 and the loop
    // would take that for a lack of memory.
    data = static_cast<BYTE*>(std::malloc(bytes ? bytes : 1));
    if (data) break;
    Dbg_TraceError(kName, u"alloc memory Fail!");
    OutputDebugStringW(u"alloc memory Fail! retry...\n");
    if (Page_IsJobCancel(pdev, pdev->JobId)) {
      pdev->m_JobData.ExitAllThread = 1;
      job->len = 0;
      return 0;
    }
    Sleep(20);
  }
  bool twin = plane == 1 && pdev->TwinColor;
  BYTE** source = twin ? &pdev->pTwinPageBuf : &pdev->pPageBuf;
  DWORD captured = twin ? pdev->TwinPageLine : pdev->PageLine;
  // Keeps the unsigned difference of height and captured from wrapping when the white fill is
  // sized below.
  if (captured > height) captured = height;
  Dbg_Trace(kName, twin ? u"twin color page" : u"original page");
  // With no page buffer to take over, the record keeps the new allocation, and a count of 0 makes
  // the fill below whiten the whole page.
  if (!*source) {
    job->data = data;
    captured = 0;
  } else if (pdev->PageBufBytes && pdev->PageBufBytes < job->len) {
    // A page larger than the page buffers: what they hold is copied.
    DWORD room = static_cast<DWORD>(pdev->PageBufBytes / job->fmWidthBytes);
    if (captured > room) captured = room;
    std::memcpy(data, *source, static_cast<size_t>(captured) * job->fmWidthBytes);
    job->data = data;
  } else {
    // The captured page changes hands instead of being copied: the record
    // takes the page buffer and the new allocation becomes the buffer the
    // next page is captured into.
    job->data = *source;
    *source = data;
  }
  // Lines no band reached are white, never what an earlier page left.
  if (captured < height) {
    // If 7000 of 7016 lines were captured, the last 16 are filled. The swapped buffer is not
    // cleared beforehand, so this fill is what keeps old lines off a short page.
    std::memset(job->data + static_cast<size_t>(captured) * job->fmWidthBytes, 0xFF,
                static_cast<size_t>(height - captured) * job->fmWidthBytes);
  }
  // Must precede Page_GetPageSetting, which passes the plane to WatermarkKind to recognise the red
  // record of the first page.
  job->TwinPageIndex = static_cast<SHORT>(plane);
  Page_GetPageSetting(pdev, job);
  if (twin) job->negative = 0;
  job->TwinPageIndex = static_cast<SHORT>(plane);
  if (job->SaveBmp) {
    Dbg_Trace(kName, u"save image, get raw page");
    if (!Band_SavePage(job)) return 0;
  }
  return 1;
}

int Page_PrintOneBand(PDEV* pdev, PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Page_PrintOneBand";
  if (pdev->EnableThreadJBIG) {
    Dbg_Trace(kName, u"Process page through thread");
    if (!THREAD_PrintOneBand(pdev, job)) {
      Dbg_TraceError(kName, u"THREAD_PrintOneBand fail!");
      Band_FreePageResource(job);
      return 0;
    }
    return 1;
  }
  Dbg_Trace(kName, u"normal type");
  // A page that cannot be processed or encoded fails the job; it leaves
  // nothing behind.
  auto fail = [&](const char* why) {
    Prnt_FailJob(pdev, ERROR_INVALID_DATA, job->failure ? job->failure : why);
    Band_FreePageResource(job);
    job->flag = 0;
    return 1;
  };
  job->flag |= PAGEJOB_STARTED;
  int processed = Band_PrintOneBandProc(job);
  bool booklet = PDEV_IsBookletMode(job->BookletMode);
  if (booklet) {
    if (!processed || !Page_SaveBookletPage(job)) return fail("a booklet page could not be kept");
    job->flag |= PAGEJOB_PROCESSED | PAGEJOB_FINISHED;
    job->ContinueProc = 0;
    Prnt_FlushPage(pdev, job);
  }
  // The page that completes an N-up sheet carries the sheet on, already in
  // the printer's form.
  bool sheet = job->NUP > 1 && !booklet;
  if (sheet && !Page_PrintNUP(job)) return fail("an N-up sheet could not be made");
  if (!processed && !sheet) return fail("a page could not be processed");
  // A page not output on its own (an N-up cell) leaves nothing behind.
  if (!job->ContinueProc) {
    Band_FreePageResource(job);
    job->flag = 0;
    return 1;
  }
  if (!sheet && !Band_EnhanceProc(job)) {
    Dbg_TraceError(kName, u"Band_EnhanceProc fail!");
    return fail("a page could not be processed");
  }
  job->flag |= PAGEJOB_PROCESSED;
  if (!Page_FlushTwinPage(job)) return fail("a twin-colour page lost its planes");
  if (!job->ContinueProc) {
    Band_FreePageResource(job);
    job->flag = 0;
    return 1;
  }
  if (job->SaveBmp >= 2) {
    Dbg_Trace(kName, u"save image, after enhance");
    if (!Band_SavePage(job)) {
      Dbg_TraceError(kName, u"Band_SavePage Fail!");
      Band_FreePageResource(job);
      job->flag = 0;
      return 1;
    }
  }
  if (job->ContinueProc) {
    int written = Prnt_WriteOneBandData(job, pdev->m_JobData.m_FinishCount, &pdev->m_JobData.jbigTime);
    pdev->m_JobData.m_FinishCount += 1;
    if (!written) return fail("a page could not be encoded");
  }
  job->flag |= PAGEJOB_FINISHED;
  if (!Prnt_FlushPage(pdev, job)) {
    Band_FreePageResource(job);
    job->flag = 0;
  }
  return 1;
}

// Sends the captured page as one record per plane and then empties the line positions. The caller
// has counted the page already; each further plane adds one to epPageCount, so a page of two
// planes takes two numbers.
int Page_SendOnePage(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_SendOnePage";
  int planes = pdev->PlaneCount > 0 ? pdev->PlaneCount : 1;
  for (int i = 0; i < planes; ++i) {
    PAGEJOB job{};
    if (i > 0) pdev->epPageCount += 1;
    if (!Page_GetMemPage(pdev, &job, i)) {
      Dbg_TraceError(kName, u"Can't get current page data!");
      Band_FreePageResource(&job);
      return 0;
    }
    if (pdev->TwinColor) {
      if (i == 0) {
        // Has to follow Page_GetMemPage, which settles feeding, orientation and the physical size
        // the buffer is sized by. The record already points to this slot, so it sees the new
        // buffer without being changed.
        if (!ReserveTwinBuffer(pdev, job.feeding, job.orientation, static_cast<LONG>(job.NUP), job.XPhys, job.YPhys)) {
          Band_FreePageResource(&job);
          return 0;
        }
      } else {
        AdvanceTwinIndex(pdev);
      }
    }
    if (!Page_PrintOneBand(pdev, &job)) {
      Dbg_TraceError(kName, u"Page_PrintOneBand fail!");
      return 0;
    }
  }
  // The page buffers start the next page empty.
  pdev->PageLine = 0;
  pdev->TwinPageLine = 0;
  Dbg_Trace(kName, u"out, %d", 1);
  return 1;
}

int Page_SendBlankPage(PDEV* pdev, int plane) {
  constexpr LPCWSTR kName = u"Page_SendBlankPage";
  pdev->epPageCount += 1;
  PAGEJOB job{};
  Page_GetPageSetting(pdev, &job);
  LONG w = 0, h = 0;
  SHORT res = static_cast<SHORT>(pdev->HighResAs600 ? 600 : pdev->resolutionID);
  Lres_CalPaperSize(pdev->paperTable, static_cast<SHORT>(job.paper), job.paperWidth, job.paperLength,
                    pdev->orientation, res, pdev->DriverFeature, 1000, static_cast<LONG>(pdev->NUP),
                    static_cast<LONG>(pdev->PageMargin), &w, &h);
  job.epType = DEV_1BPP | (job.epType & ~DEV_TYPE_MASK);
  job.NUP = 1;
  job.wmKind = 0;
  job.negative = 0;
  job.FitToPage = 0;
  job.imgScale = 1000;
  if (pdev->orientation == 2) {
    LONG t = w;
    w = h;
    h = t;
  }
  if (pdev->TwinColor) {
    if (!ReserveTwinBuffer(pdev, job.feeding, job.orientation, 1, job.XPhys, job.YPhys)) return 1;
    job.twinCell = &pdev->TwinTable[pdev->TwinBufIdx % PDEV_PAGE_SLOTS];
    AdvanceTwinIndex(pdev);
  }
  if (w <= 0 || h <= 0) {
    Dbg_TraceError(kName, u"Lres_CalPaperSize fail!");
    return 1;
  }
  job.fmWidth = static_cast<DWORD>(w);
  job.fmHeight = static_cast<DWORD>(h);
  job.fmWidthBytes = (job.fmWidth + 7) / 8;
  job.len = job.fmHeight * job.fmWidthBytes;
  job.data = static_cast<BYTE*>(std::malloc(job.len + 32));
  if (!job.data) {
    Dbg_TraceError(kName, u"MEMALLOC fail!");
    return 1;
  }
  std::memset(job.data, 0xFF, job.len + 32);
  job.TwinPageIndex = static_cast<SHORT>(plane);
  // A blank page ends the band walk of the page it belongs to.
  pdev->BandCount = pdev->TotalBand;
  Dbg_Trace(kName, u"lpDevice->epNband = %d", pdev->BandCount);
  // Its slot may still hold the page just handed over (one page slot).
  if (!Page_WaitFreeSlot(pdev, 1)) {
    Band_FreePageResource(&job);
    return 1;
  }
  Page_PrintOneBand(pdev, &job);
  return 1;
}

int Page_SendFaxCoverPage(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_SendFaxCoverPage";
  const BYTE* bmp = pdev->lpWM;
  if (!bmp || pdev->lpWMSize < 54) {
    Dbg_TraceError(kName, u"lpbuf Null!!");
    return 1;
  }
  auto u32 = [&](DWORD at) {
    return static_cast<DWORD>(bmp[at]) | static_cast<DWORD>(bmp[at + 1]) << 8 |
           static_cast<DWORD>(bmp[at + 2]) << 16 | static_cast<DWORD>(bmp[at + 3]) << 24;
  };
  DWORD offset = u32(10);
  LONG width = static_cast<LONG>(u32(18)), height = static_cast<LONG>(u32(22));
  if (width <= 0 || height <= 0) {
    Dbg_TraceError(kName, u"lpbuf Null!!");
    return 1;
  }
  // The picture has the page's own geometry (a landscape page's is
  // landscape), as a drawn page has: the pipeline turns it for the paper's
  // feed like any page of the job.
  PAGEJOB job{};
  DWORD lineBytes = ((static_cast<DWORD>(width) + 7) / 8 + 3) / 4 * 4;
  DWORD bytes = lineBytes * static_cast<DWORD>(height);
  if (offset > pdev->lpWMSize || pdev->lpWMSize - offset < bytes) {
    Dbg_TraceError(kName, u"cover page image cut short");
    return 1;
  }
  Page_GetPageSetting(pdev, &job);
  job.data = static_cast<BYTE*>(std::malloc(bytes + 32));
  if (!job.data) {
    Dbg_TraceError(kName, u"lock rotate hMem fail!");
    return 1;
  }
  std::memcpy(job.data, bmp + offset, bytes);
  job.fmWidth = static_cast<DWORD>(width);
  job.fmHeight = static_cast<DWORD>(height);
  job.fmWidthBytes = lineBytes;
  job.len = bytes;
  job.epType = DEV_1BPP | (job.epType & ~DEV_TYPE_MASK);
  job.imgScale = 1000;
  if (Page_PrintOneBand(pdev, &job)) {
    Page_TerminateThread(pdev);
  } else {
    Dbg_TraceError(kName, u"Page_PrintOneBand fail!");
  }
  return 1;
}
