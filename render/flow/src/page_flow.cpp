// The page flow: the start of a page, its bands one by one as the engine
// draws them, the hand-over of the finished page to the page pipeline, the
// blank pages and cells a change of paper or orientation needs, and the
// progressive output of a spooled job while it is still being drawn.
#include "flow_internal.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

// Drives each page from its start to the hand-over. DrvStartPage sets up the page, then
// DrvNextBand is called again and again: with BandCount at 0 it prepares the page, later it
// captures the band just drawn and moves on, and after the last band it sends the page. BandCount,
// BandOrgY and TotalBand carry the walk between calls, epPageCount the place within a sheet, and
// the Last_ fields the previous page's layout. ExitAllThread, checked on every band, ends the walk
// early.
constexpr LPCWSTR kNextBand = u"DrvNextBand";

// The acquire load makes whatever was written before a release store of the count visible here.
// atomic_ref needs a non-const object, hence the cast; nothing is written.
DWORD FinishedPages(const PDEV* pdev) {
  return std::atomic_ref<DWORD>(const_cast<DWORD&>(pdev->m_JobData.m_FinishCount)).load(std::memory_order_acquire);
}

bool IsDeviceSurface(const SURFOBJ* pso, LPCWSTR name) {
  if (pso->iType == STYPE_DEVICE) return true;
  Dbg_TraceError(name, u"Invalid surface type %ld passed???", static_cast<long>(pso->iType));
  return false;
}

// The page's bands into the page buffers: plane 0, and the red plane of a
// twin-colour page.
bool CaptureBand(PDEV* pdev) {
  // At 8 or 24 bits the red colour is processed once for the whole band, before any plane is
  // saved. Other depths take the one-bit path, which has no plane loop.
  if (PDEV_BitsPerPixel(pdev->epType) == 8 || PDEV_BitsPerPixel(pdev->epType) == 24) {
    if (!Page_24BitProcessRedColor(pdev)) return false;
    for (DWORD plane = 0; plane < Flow_Planes(pdev); ++plane) {
      if (!Page_24BitProcessAndSave(pdev, static_cast<int>(plane))) return false;
    }
    return true;
  }
  return Page_1BitProcessAndSave(pdev) != 0;
}

// Cells (or, 1-up, planes) of a printed side.
DWORD SideCells(const PDEV* pdev) { return (pdev->NUP > 1 ? pdev->NUP : 1) * Flow_Planes(pdev); }

// Printers with this feature take a blank page after the job's first
// printed side: true when the next `cells` cells end that side.
bool LongPaperBlankFollows(const PDEV* pdev, DWORD cells) {
  return (pdev->DriverFeature & DF_LONG_PAPER) && !pdev->FlushJobBuildData &&
         pdev->epPageCount + cells == SideCells(pdev);
}

// The long-paper blank page: a page of its own, never a cell of an N-up
// sheet (the pages after it keep their cells).
void SendLongPaperBlank(PDEV* pdev) {
  Page_SendBlankPage(pdev, 0);
  if (pdev->NUP > 1) pdev->epPageCount -= 1;
}

// The fax cover page went out before this page: it is not sent again.
void FaxCoverSent(PDEV* pdev) {
  if (!(pdev->DriverFeature & DF_FAX) || pdev->enableCoverPage != 1) return;
  Dbg_Trace(kNextBand, u"enableCoverPage == 1");
  pdev->enableCoverPage = 3;
}

// The page is drawn whole: it goes to the pipeline.
bool FinishPage(PDEV* pdev, POINTL* origin) {
  const bool blankFollows = LongPaperBlankFollows(pdev, Flow_Planes(pdev));
  pdev->epPageCount += 1;
  Dbg_Trace(kNextBand, u"last band epPageCount = %d", pdev->epPageCount);
  if (!Page_SendOnePage(pdev)) return false;
  if (blankFollows) SendLongPaperBlank(pdev);
  float seconds = Flow_SecondsSince(pdev->m_JobData.pageStartTick);
  pdev->m_JobData.imageCreateTime += seconds;
  Flow_DebugLine(u"draw page %d using %f\n", pdev->epPageCount, static_cast<double>(seconds));
  Page_UpdateBandCoord(pdev, origin);
  return true;
}

// Outputs what the spool holds while the job is still drawn: the first copy
// page by page, duplex sheets as soon as both sides exist.
void ProgressiveOutput(PDEV* pdev) {
  JOBDATA& jd = pdev->m_JobData;
  // The pipeline counts the pages it spooled: an N-up sheet is one of them.
  LONG total = static_cast<LONG>(FinishedPages(pdev));
  // LastDuplexOut is the index of the first spooled page not yet output. The duplex branch waits
  // for two pages: with done = 2 and total = 3 nothing goes out, with total = 4 pages are flushed
  // from 2 and the index becomes 4. The other branch advances by one page per call.
  LONG done = static_cast<LONG>(jd.LastDuplexOut);
  Dbg_Trace(kNextBand, u"totalPages = %d", total);
  Dbg_Trace(kNextBand, u"LastDuplexOut = %d", done);
  if (pdev->DuplexEnable && (pdev->flag & PDEV_QUICK2PAGE_ONECOPY) && total > 0) {
    if (total - done > 1) {
      SP_FlushFile(pdev, done);
      jd.LastDuplexOut += 2;
    }
  } else if (pdev->fMySpool && !pdev->epPageReverse && !pdev->JobBuildEnable && !pdev->BookletMode) {
    if (done < total) {
      pdev->flag |= PDEV_QUICK2PAGE_ONECOPY;
      SP_FlushFile(pdev, done);
      jd.LastDuplexOut += 1;
    }
  }
}

}  // namespace

void Flow_AddBlankCells(PDEV* pdev, DWORD count) {
  for (DWORD i = 0; i < count && !pdev->m_JobData.ExitAllThread; ++i) {
    if (pdev->epPageCount % SideCells(pdev) == 0) Flow_NextSheet(pdev);
    const bool blankFollows = LongPaperBlankFollows(pdev, 1);
    Page_AddBlankNUP(pdev);
    if (blankFollows) SendLongPaperBlank(pdev);
  }
}

DWORD Flow_HandOverSlots(const PDEV* pdev) {
  return Flow_Planes(pdev) + (LongPaperBlankFollows(pdev, Flow_Planes(pdev)) ? 1 : 0);
}

PDEV* Flow_RecordOf(SURFOBJ* pso) {
  if (!pso || !pso->dhpdev) return nullptr;
  PDEV* pdev = reinterpret_cast<PDEV*>(pso->dhpdev);
  if (pdev->BeginID != PDEV_BEGIN_ID || pdev->size != sizeof(PDEV) || pdev->EndID != PDEV_END_ID) return nullptr;
  return pdev;
}

// A PlaneCount of 0 also gives 1, so this factor never makes the cell divisors zero.
DWORD Flow_Planes(const PDEV* pdev) { return pdev->PlaneCount > 1 ? static_cast<DWORD>(pdev->PlaneCount) : 1; }

void Flow_NextSheet(PDEV* pdev) {
  // The page slots form a ring. The index moves first, so that NUP_Init works on the new slot.
  pdev->NUPIndex = (pdev->NUPIndex + 1) % PDEV_PAGE_SLOTS;
  NUP_Init(pdev);
}

// Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFF00 to 0x00000100 gives
// 512 ms, or 0.512 s.
float Flow_SecondsSince(DWORD tick) { return static_cast<float>(GetTickCount() - tick) / 1000.0f; }

void Flow_DebugLine(LPCWSTR format, ...) {
  WCHAR line[256];
  va_list args;
  va_start(args, format);
  // Text beyond 255 characters is cut, and the line stays terminated.
  StringCchVPrintfW(line, 256, format, args);
  va_end(args);
  OutputDebugStringW(line);
}

int Page_PostPageStart(PDEV* pdev) {
  if (pdev->NUP > 1 && !NUP_Init(pdev)) return 0;
  // A spooled page sends nothing to the printer yet, so only direct output starts a page there.
  int rc = pdev->fMySpool ? 1 : Prnt_StartPage(pdev);
  Dbg_Trace(u"Page_PostPageStart", u"rc = %d", rc);
  return rc;
}

void Page_Initializ(PDEV* pdev) {
  DWORD bpp = PDEV_BitsPerPixel(pdev->epType);
  DWORD lines = bpp == 8 || bpp == 24 ? pdev->pOutPaperFmt.YPhys : pdev->pOutPaperFmt.outYPhys;
  DWORD down = pdev->PG_Down ? pdev->PG_Down : 1;
  // Rounded up, so a partial band counts: 7016 lines in bands of 256 give 28 bands, the last one
  // 7016 - 27 * 256 = 104 lines high. A PG_Down of 0 is taken as 1 to avoid dividing by zero.
  pdev->TotalBand = (lines + down - 1) / down;
  pdev->LastBandHeight = lines % down ? lines % down : down;
  if (pdev->pBandBufMem) std::memset(pdev->pBandBufMem, 0xFF, pdev->bandBufSz);
  if (pdev->pTwinBufMem) std::memset(pdev->pTwinBufMem, 0xFF, pdev->bandBufSz);
  if (pdev->pBitBltBufMem) std::memset(pdev->pBitBltBufMem, 0xFF, pdev->bandBufSz);
  Dbg_Trace(u"Page_Initializ", u"lpDevice->TotalBand = %d", pdev->TotalBand);
}

// Moves to the next band; BandCount is the number of the current band, from 1. With YPhys 1000,
// PG_Down 400 and three bands, successive calls give y = 0, 400 and 800 with 400, 400 and 200
// rows, then (-1, -1).
void Page_UpdateBandCoord(PDEV* pdev, POINTL* origin) {
  const LONG yPhys = static_cast<LONG>(pdev->pOutPaperFmt.YPhys);
  if (pdev->BandCount == 0) {
    *origin = POINTL{0, 0};
    pdev->BandSizeX = pdev->PG_Cross;
    pdev->BandSizeY = pdev->PG_Down;
    pdev->BandOrgX = pdev->BandOrgY = 0;
    pdev->BandCount = 1;
    return;
  }
  if (pdev->BandCount >= pdev->TotalBand) {
    *origin = POINTL{-1, -1};  // the page is done
    pdev->BandCount = 0;
    return;
  }
  pdev->BandCount += 1;
  LONG y = static_cast<LONG>(pdev->BandOrgY + pdev->PG_Down);
  // TotalBand may come from outYPhys, so the walk can run past YPhys. The clamp then gives a band
  // of zero rows instead of a negative height.
  if (y > yPhys) y = yPhys;
  LONG rows = yPhys - y < static_cast<LONG>(pdev->PG_Down) ? yPhys - y : static_cast<LONG>(pdev->PG_Down);
  pdev->BandSizeX = pdev->PG_Cross;
  pdev->BandSizeY = static_cast<DWORD>(rows > 0 ? rows : 0);
  pdev->BandOrgY = static_cast<DWORD>(y);
  *origin = POINTL{static_cast<LONG>(pdev->BandOrgX), y};
  // Wipes the band just finished, so its pixels must already have been captured; DrvNextBand calls
  // CaptureBand first for that reason.
  if (pdev->pBandBufMem) std::memset(pdev->pBandBufMem, 0xFF, pdev->bandBufSz);
  Dbg_Trace(u"Page_UpdateBandCoord", u"x= %ld,y = %ld", static_cast<long>(origin->x), static_cast<long>(origin->y));
}

void Page_CheckAndAddBlankPage(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_CheckAndAddBlankPage";
  const DWORD nup = pdev->NUP ? pdev->NUP : 1;
  const DWORD cells = nup * Flow_Planes(pdev);  // each plane of a twin-colour page fills a cell
  bool sheetIncomplete = nup != 1 && pdev->epPageCount % cells != 0;
  bool fixedSize = pdev->FixedPaperSize || pdev->ScaleOption == 1;
  bool oriDiff = pdev->orientation != pdev->Last_orientation;
  bool paperDiff = pdev->dm.dm.dmPaperSize != pdev->Last_dmPaperSize;
  if (pdev->DuplexEnable && pdev->BookletMode) {
    Dbg_Trace(kName, u"duplex with booklet");
    sheetIncomplete = oriDiff = paperDiff = false;
  }
  Dbg_Trace(kName, u"PaperDiff = %d", paperDiff);
  Dbg_Trace(kName, u"OriDiff = %d", oriDiff);
  Dbg_Trace(kName, u"FillNUPBlank = %d", sheetIncomplete);
  Dbg_Trace(kName, u"FixedSize = %d", fixedSize);
  if (!oriDiff && !(paperDiff && !fixedSize)) return;

  // Blank pages and cells belong to the previous page's paper and layout.
  const SHORT orientation = pdev->orientation, paper = pdev->dm.dm.dmPaperSize, feeding = pdev->feeding;
  const SHORT workPaper = pdev->WorkPaperSize;
  const PaperEntry format = pdev->pOutPaperFmt;
  pdev->orientation = pdev->Last_orientation;
  pdev->dm.dm.dmPaperSize = pdev->Last_dmPaperSize;
  pdev->pOutPaperFmt = pdev->Last_curPaper;
  pdev->feeding = pdev->LastFeeding;
  if (!fixedSize) pdev->WorkPaperSize = pdev->Last_dmPaperSize;
  Page_TerminateThread(pdev);

  bool advance = false;
  if (sheetIncomplete) {
    Flow_AddBlankCells(pdev, cells - pdev->epPageCount % cells);
    Page_TerminateThread(pdev);
    advance = true;
  }
  if (pdev->DuplexEnable && paperDiff && !pdev->FixedPaperSize && pdev->ScaleOption != 1) {
    if (nup != 1 && pdev->epPageCount % (2 * cells) != 0) {
      Dbg_Trace(kName, u"duplex add blank page, epPageCount = %d", pdev->epPageCount);
      Flow_AddBlankCells(pdev, cells);
      advance = true;
    } else if (nup == 1 && pdev->epPageCount % (2 * Flow_Planes(pdev)) != 0) {
      Dbg_Trace(kName, u"1 up");
      for (DWORD plane = 0; plane < Flow_Planes(pdev); ++plane) Page_SendBlankPage(pdev, static_cast<int>(plane));
    }
  }

  pdev->orientation = orientation;
  pdev->dm.dm.dmPaperSize = paper;
  pdev->pOutPaperFmt = format;
  pdev->feeding = feeding;
  pdev->WorkPaperSize = workPaper;
  Page_TerminateThread(pdev);
  if (advance) Flow_NextSheet(pdev);
  // The blanks end their own band walk; the page being started is drawn whole.
  pdev->BandCount = 0;
}

BOOL DrvStartPage(SURFOBJ* pso) {
  constexpr LPCWSTR kName = u"DrvStartPage";
  PDEV* pdev = ValidatePDEVFromSurfObj(pso);
  if (!pdev) return FALSE;
  Page_CreateProcThread(pdev);
  if (pdev->epPageCount == 0) pdev->m_PaperID = pdev->dm.dm.dmPaperSize;
  pdev->WorkPaperSize = Page_PaperSizeCheck(pdev);
  pdev->DuplexEnable = Page_DuplexEnableCheck(pdev);
  pdev->fMySpool = Enable_SaveToFileCheck(pdev);
  if (pdev->epPageCount == 0) pdev->FirstPageOri = pdev->dm.dm.dmOrientation;
  if (!pdev->fMySpool) Prnt_OpenJob(pdev);
  if (pdev->DriverFeature & DF_FAX) {
    pdev->fMySpool = 0;
    // The cover page goes before the first page (the setting then becomes 3).
    if (pdev->enableCoverPage == 1) {
      if (!Page_PostPageStart(pdev)) {
        Dbg_TraceError(kName, u"Page_PostPageStart fail!");
        return FALSE;
      }
      pdev->epPageCount += 1;
      Dbg_Trace(kName, u"in pc cover CoverPage:: page(%d)", pdev->epPageCount);
      Page_SendFaxCoverPage(pdev);
    }
  }
  pdev->PageLine = 0;
  pdev->TwinPageLine = 0;
  pdev->m_JobData.pageScaleTime = 0;
  pdev->m_JobData.pageStartTick = GetTickCount();
  if (pdev->NUP <= 1 || pdev->epPageCount % (pdev->NUP * Flow_Planes(pdev)) == 0) {
    pdev->NUPIndex = (pdev->NUPIndex + 1) % PDEV_PAGE_SLOTS;
    if (!Page_PostPageStart(pdev)) {
      Dbg_TraceError(kName, u"Page_PostPageStart fail!");
      return FALSE;
    }
    Dbg_Trace(kName, u"new page %d", pdev->epPageCount);
    Dbg_Trace(kName, u"NUPWidth %d", pdev->NUPWidth);
    Dbg_Trace(kName, u"NUPHeight %d", pdev->NUPHeight);
  }
  if (pdev->NoBanding) {
    POINTL origin{};
    DrvStartBanding(pso, &origin);
  }
  if (GetDebugLevel() && MISC_GetPrinterDataDWORD(pdev->hPrinter, u"CunterEnable", 0)) {
    DWORD counter = MISC_GetPrinterDataDWORD(pdev->hPrinter, u"PageCounter", 0) + 1;
    DWORD rc = SetPrinterDataW(pdev->hPrinter, u"PageCounter", REG_DWORD, reinterpret_cast<const BYTE*>(&counter),
                               sizeof counter);
    if (rc != ERROR_SUCCESS) Dbg_TraceError(kName, u"write PageCounter fail! error = %d", rc);
  }
  Dbg_Trace(kName, u"rc = %d", 1);
  return TRUE;
}

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  if (!ValidatePDEVFromSurfObj(pso) || !IsDeviceSurface(pso, u"DrvStartBanding")) return FALSE;
  return DrvNextBand(pso, pptl);
}

BOOL DrvSendPage(SURFOBJ* pso) {
  PDEV* pdev = ValidatePDEVFromSurfObj(pso);
  if (!pdev || !IsDeviceSurface(pso, u"DrvSendPage")) return FALSE;
  if (!pdev->NoBanding) return FALSE;
  POINTL origin{};
  return DrvNextBand(pso, &origin);
}

ULONG DrvQueryPerBandInfo(SURFOBJ* pso, PERBANDINFO* pbi) {
  PDEV* pdev = Flow_RecordOf(pso);
  if (!pdev || !pbi) return FALSE;
  pbi->bRepeatThisBand = FALSE;
  // The size set by the latest Page_UpdateBandCoord, so a page's last band can be shorter than the
  // others.
  pbi->szlBand = SIZEL{static_cast<LONG>(pdev->BandSizeX), static_cast<LONG>(pdev->BandSizeY)};
  pbi->ulHorzRes = pdev->HorzRes;
  pbi->ulVertRes = pdev->VertRes;
  return TRUE;
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  PDEV* pdev = Flow_RecordOf(pso);
  if (!pdev || !pptl || !IsDeviceSurface(pso, kNextBand)) return FALSE;
  JOBDATA& jd = pdev->m_JobData;
  pdev->WorkPaperSize = Page_PaperSizeCheck(pdev);
  BOOL ret = TRUE;
  // Asked on every band (the answer is kept for 20 ms): a cancelled job
  // stops within a band.
  if (Page_IsJobCancel(pdev, pdev->JobId)) jd.ExitAllThread = 1;
  if (jd.ExitAllThread) {
    ret = FALSE;
  } else if (pdev->BandCount == 0) {
    if (pdev->epPageCount != 0) {
      Page_CheckAndAddBlankPage(pdev);
    } else {
      pdev->m_PaperID = pdev->dm.dm.dmPaperSize;
      pdev->m_PaperWidth = pdev->dm.dm.dmPaperWidth;
      pdev->m_PaperLength = pdev->dm.dm.dmPaperLength;
    }
    pdev->Last_dmPaperSize = pdev->dm.dm.dmPaperSize;
    pdev->Last_orientation = pdev->orientation;
    pdev->Last_curPaper = pdev->pOutPaperFmt;
    pdev->LastFeeding = pdev->feeding;
    pdev->TwinCopyTime = 0;
    pdev->ColorProcessTime = 0;
    Page_Initializ(pdev);
    Dbg_Trace(kNextBand, u"job start");
    Page_UpdateBandCoord(pdev, pptl);
  } else {
    FaxCoverSent(pdev);
    if (!CaptureBand(pdev)) {
      ret = FALSE;
    } else if (pdev->BandCount >= pdev->TotalBand) {
      ret = FinishPage(pdev, pptl) ? TRUE : FALSE;
    } else {
      Page_UpdateBandCoord(pdev, pptl);
    }
  }

  Page_CreateProcThread(pdev);
  OutputDebugStringW(u"using new wait process\n");
  Page_WaitFreeSlot(pdev, Flow_HandOverSlots(pdev));
  if (!jd.ExitAllThread) ProgressiveOutput(pdev);
  // A cancelled job stops the engine's drawing at once.
  if (jd.ExitAllThread) {
    Dbg_Trace(kNextBand, u"Job cancel!");
    ret = FALSE;
  }
  Dbg_Trace(kNextBand, u"ret = %d", ret);
  return ret;
}
