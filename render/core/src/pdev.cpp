// Device context entry points: creating a PDEV for a device mode, carrying a
// running job into a new PDEV when the application changes the settings,
// destroying it, and the record check every hook starts with.
#include <render/core.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>
#include <win/winspool_jobs.h>

namespace {

// The spooler's level-2 information of the printer in buf; null when it
// cannot be had.
const PRINTER_INFO_2W* PrinterInfo2(HANDLE printer, std::vector<BYTE>* buf) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return nullptr;
  buf->assign(needed, 0);
  if (!GetPrinterW(printer, 2, buf->data(), needed, &needed)) return nullptr;
  return reinterpret_cast<const PRINTER_INFO_2W*>(buf->data());
}

void DebugOutput(LPCWSTR format, double seconds) {
  WCHAR line[128];
  StringCchPrintfW(line, 128, format, seconds);
  OutputDebugStringW(line);
}

template <size_t N>
void CopyText(WCHAR (&to)[N], const WCHAR (&from)[N]) {
  std::memcpy(to, from, sizeof to);
  to[N - 1] = 0;
}

template <size_t N>
void CopyText(char (&to)[N], const char (&from)[N]) {
  std::memcpy(to, from, sizeof to);
  to[N - 1] = 0;
}

}  // namespace

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR pwszDeviceName,
                     HANDLE hDriver) {
  constexpr LPCWSTR kName = u"DrvEnablePDEV";
  ULONGLONG start = GetTickCount64();
  PDEV* pdev = Enable_GetCachedMem();
  int rc = 0;
  if (pdev) {
    // A driver test program's thread gets its pool record back as it left
    // it: what that record still owns goes before it is cleared.
    std::free(pdev->Halftone_tbl);
    Page_FreeWatermark(pdev);
    if (pdev->hpalDefault) EngDeletePalette(pdev->hpalDefault);
    std::memset(static_cast<void*>(pdev), 0, sizeof(PDEV));
    MISC_GetPathName(pdev->TraceFolder, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY);
    Dbg_Init(TRACE_MODULE_DRV, hDriver);
    Dbg_Trace(kName, u"In");
    WCHAR dataFile[MAX_PATH] = {};
    MISC_GetPrinterDataString(hDriver, u"DataFile", dataFile, sizeof dataFile);
    Dbg_Trace(kName, u"DataFile name %s", dataFile);
    pdev->hPrinter = hDriver;
    Dbg_Trace(kName, u"printer handle %0x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hDriver)));
    pdev->PageMargin = PDEV_DEFAULT_PAGE_MARGIN;
    if (GetDebugLevel()) {
      pdev->PageMargin = MISC_GetPrinterDataDWORD(hDriver, u"PageMargin", PDEV_DEFAULT_PAGE_MARGIN);
      Dbg_Trace(kName, u"PageMargin %d", pdev->PageMargin);
      pdev->DrvBlank = MISC_GetPrinterDataDWORD(hDriver, u"DrvBlank", 0);
    }
    std::vector<BYTE> infoBuf;
    const PRINTER_INFO_2W* info = PrinterInfo2(hDriver, &infoBuf);
    int filled;
    if (info) {
      Dbg_Trace(kName, u"pPrinterName %s", info->pPrinterName);
      Dbg_Trace(kName, u"pDriverName %s", info->pDriverName);
      Dbg_Trace(kName, u"pwszDeviceName %s", pwszDeviceName);
      filled = Enable_FillDevData(hDriver, pdev, pdm, info->pPrinterName);
    } else {
      filled = Enable_FillDevData(hDriver, pdev, pdm, pwszDeviceName);
    }
    if (!filled) {
      Dbg_TraceError(kName, u"Enable_FillDevData Fail!");
    } else {
      if (pdevcaps && cjCaps) Enable_FillDevCaps(pdev, cjCaps, pdevcaps);
      if (pdi && cjDevInfo && !Enable_FillDevInfo(pdev, cjDevInfo, pdi)) {
        Dbg_TraceError(kName, u"Enable_FillDevInfo Fail!");
        filled = 0;
      }
    }
    if (!filled) {
      Enable_FreeCachedMem(pdev);
      pdev = nullptr;
    } else {
      if (phsurfPatterns) {
        for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
      }
      Enable_CalBandSzInfo(pdev);
      pdev->CurrentID = GetTickCount();
      Dbg_Trace(kName, u"lpDevice->CurrentID = %d", pdev->CurrentID);
      rc = 1;
    }
  }
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  DebugOutput(u"EnablePDEV using %f seconds\n", static_cast<double>(GetTickCount64() - start) / 1000.0);
  return reinterpret_cast<DHPDEV>(pdev);
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (pdev) pdev->hdev = hdev;
  Dbg_Trace(u"DrvCompletePDEV", u"DrvCompletePDEV call");
}

// ---- carrying a running job into a new device context ----------------------------
//
// DrvResetPDEV runs these steps: what belongs to the job moves to the new
// record, what the new settings decide (paper, orientation, scaling) is
// worked out again.

namespace {

constexpr LPCWSTR kReset = u"DrvResetPDEV";

// Identity, texts and buffers of the job. Buffers move: the old record
// gives them up, so that its own tear-down cannot free what the new record
// goes on using.
void CarryJob(PDEV* o, PDEV* n) {
  n->flag = o->flag;
  n->CurrentID = o->CurrentID;
  n->hPrinter = o->hPrinter;
  n->JobId = o->JobId;
  n->hOverlayDC = o->hOverlayDC;
  n->JobStartTick = o->JobStartTick;
  CopyText(n->JobTag, o->JobTag);
  CopyText(n->DocTitle, o->DocTitle);
  CopyText(n->pwDocName, o->pwDocName);
  CopyText(n->SpoolFile, o->SpoolFile);
  CopyText(n->SavePath, o->SavePath);
  CopyText(n->wmAppName, o->wmAppName);
  CopyText(n->SpoolBookletFile, o->SpoolBookletFile);
  n->cCopiesIndex = o->cCopiesIndex;
  n->JobSize = o->JobSize;
  n->JobChecksum = o->JobChecksum;
  n->compressMode = o->compressMode;
  n->PrinterFeature = o->PrinterFeature;
  n->outCmdBuf = o->outCmdBuf;
  n->outCmdLen = o->outCmdLen;
  n->outCmdPos = o->outCmdPos;
  n->outCmdTotal = o->outCmdTotal;
  n->GraphSurf = o->GraphSurf;
  n->GraphSurf_Twin = o->GraphSurf_Twin;
  o->outCmdBuf = nullptr;
  o->GraphSurf = nullptr;
  o->GraphSurf_Twin = nullptr;
}

// Where the job stands on its pages: the last paper and orientation, the
// page count, the fit-to-page paper and a running N-up sheet.
void CarryPageState(PDEV* o, PDEV* n) {
  n->FirstPageOri = o->FirstPageOri;
  n->Last_dmPaperSize = o->Last_dmPaperSize;
  n->Last_orientation = o->Last_orientation;
  n->Last_curPaper = o->Last_curPaper;
  n->LastFeeding = o->LastFeeding;
  n->epPageCount = o->epPageCount;
  n->m_PaperID = o->m_PaperID;
  n->m_PaperWidth = o->m_PaperWidth;
  n->m_PaperLength = o->m_PaperLength;
  n->FitToPage = o->FitToPage;
  n->ScaleOption = o->ScaleOption;
  n->ScaleToPage = o->ScaleToPage;
  n->WorkPaperSize = o->WorkPaperSize;
  n->FixedPaperSize = o->FixedPaperSize;
  if (o->NUP == 1) return;
  n->NUP = o->NUP;
  n->NUPBorder = o->NUPBorder;
  n->NUPLayoutStyle = o->NUPLayoutStyle;
  std::memcpy(n->NUPTable, o->NUPTable, sizeof n->NUPTable);
  std::memset(o->NUPTable, 0, sizeof o->NUPTable);
  n->NUPWidth = o->NUPWidth;
  n->NUPHeight = o->NUPHeight;
  n->NUPIndex = o->NUPIndex;
  if (o->epPageCount) {
    Dbg_Trace(kReset, u"NUPWidth = %d", n->NUPWidth);
    Dbg_Trace(kReset, u"NUPHeight = %d", n->NUPHeight);
  }
}

// Security, accounting, the port, and the options fixed for the whole job
// (colour planes, resolution, booklet, image threads).
void CarryJobOptions(PDEV* o, PDEV* n) {
  CopyText(n->SecID, o->SecID);
  CopyText(n->SecPassWord, o->SecPassWord);
  n->DeleteAfterPrint = o->DeleteAfterPrint;
  n->SecLevel = o->SecLevel;
  n->AccountingEnable = o->AccountingEnable;
  CopyText(n->ActName, o->ActName);
  CopyText(n->ActPWD, o->ActPWD);
  n->PortFlag = o->PortFlag;
  n->PortNumber = o->PortNumber;
  CopyText(n->pwPortName, o->pwPortName);
  CopyText(n->pwPrinterIP, o->pwPrinterIP);
  n->TextAsBlack = o->TextAsBlack;
  n->TwinColor = o->TwinColor;
  n->TwinColorDiff = o->TwinColorDiff;
  n->MonochromeType = o->MonochromeType;
  n->PlaneCount = o->PlaneCount;
  n->HighResAs600 = o->HighResAs600;
  n->BookletSheets = o->BookletSheets;
  n->BookletLayout = o->BookletLayout;
  n->BookletMode = o->BookletMode;
  n->dm.dm.dmPrintQuality = o->dm.dm.dmPrintQuality;
  n->dm.dm.dmYResolution = o->dm.dm.dmYResolution;
  n->EnableThreadJBIG = o->EnableThreadJBIG;
  n->ThreadJBIGMax = o->ThreadJBIGMax;
  n->enableCoverPage = o->enableCoverPage;
  if (o->ScaleOption != 1 && o->FixedPaperSize && o->m_PaperID != 0) n->feeding = o->feeding;
}

// The paper the job started on: the first page's, else the new settings'.
SHORT JobPaper(const PDEV* o, const PDEV* n) { return o->m_PaperID >= 1 ? o->m_PaperID : n->dm.dm.dmPaperSize; }

// Fit-to-page jobs keep printing on the job's paper: the scale and the
// geometry are worked out again for the new page.
void RefitToJobPaper(const PDEV* o, PDEV* n) {
  if (!n->FitToPage) return;
  SHORT paper = JobPaper(o, n);
  n->WorkPaperSize = paper;
  if (n->BookletMode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) {
    SHORT booklet = Enable_BookletPaperOf(n, paper);
    if (booklet > 0) paper = booklet;
  }
  if (paper == 0) paper = n->dm.pdm.ScaleToPage;
  n->WorkPaperSize = paper;
  n->ScaleToPage = static_cast<DWORD>(paper);
  n->ScaleOption = 1;
  Page_CalScaleRatio(n);
  Lres_CalPaperFormat(n->paperTable, n->dm.dm.dmPaperSize, n->dm.dm.dmPaperWidth, n->dm.dm.dmPaperLength,
                      n->orientation, static_cast<SHORT>(n->resolutionID), 1000, n->NUP, n->PageMargin,
                      &n->pOutPaperFmt);
  Enable_ResetPaperFormat(n);
  const PaperEntry* work = Enable_PaperRow(n, n->WorkPaperSize);
  n->feeding = work ? work->feeding : 1;
  Enable_CalBandSzInfo(n);
  Dbg_Trace(kReset, u"id = %d", n->CurrentID);
  Dbg_Trace(kReset, u"imgScale = %d", n->imgScale);
  Dbg_Trace(kReset, u"feeding = %d", n->feeding);
  Dbg_Trace(kReset, u"WorkPaperSize = %d", n->WorkPaperSize);
  Dbg_Trace(kReset, u"NUP = %d", n->NUP);
  Dbg_Trace(kReset, u"orientation = %d", n->orientation);
}

// A booklet goes on printing on the job's (booklet) paper.
void KeepBookletPaper(const PDEV* o, PDEV* n) {
  if (!n->DuplexEnable || (n->DuplexMode != DMDUP_DUPLEX_WITH_BOOKLET &&
                           n->DuplexMode != DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION)) {
    return;
  }
  if (n->DuplexMode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) {
    SHORT booklet = Enable_BookletPaperOf(n, JobPaper(o, n));
    if (booklet > 0) n->WorkPaperSize = booklet;
  }
  n->ScaleToPage = static_cast<DWORD>(n->WorkPaperSize);
}

// A page of another paper or direction needs a watermark of its geometry;
// the job's image moves to the new record either way.
void RemakeWatermark(PDEV* o, PDEV* n) {
  n->lpWM = o->lpWM;
  n->lpWMSize = o->lpWMSize;
  o->lpWM = nullptr;
  o->lpWMSize = 0;
  bool changed = n->dm.dm.dmPaperSize != n->Last_dmPaperSize || n->dm.dm.dmOrientation != n->Last_orientation;
  if ((n->flag & (PDEV_WMBG | PDEV_WMTEXT)) && !n->FlushJobBuildData && changed && o->epPageCount) {
    MISC_GetPathName(n->wmFileName, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_BMP);
    LONG width = 0, height = 0;
    Page_WatermarkSize(n, &width, &height);
    WM_CreateWMFile(n->wmFileName, width, height, n, (n->flag & PDEV_WMTEXT) ? TRUE : FALSE);
    Dbg_Trace(kReset, u"pPDevNew->wmFileName = %s", n->wmFileName);
  } else {
    CopyText(n->wmFileName, o->wmFileName);
  }
}

// The page pipeline's counters go on; its page slots start empty.
void CarryPipeline(const PDEV* o, PDEV* n) {
  std::memset(n->lpJob, 0, sizeof n->lpJob);
  n->m_JobData.PageCount = o->m_JobData.PageCount;
  n->m_JobData.m_CurPage = o->m_JobData.m_CurPage;
  n->m_JobData.m_FinishCount = o->m_JobData.m_FinishCount;
  n->m_JobData.LastDuplexOut = o->m_JobData.LastDuplexOut;
  n->m_JobData.ExitAllThread = 0;
  n->m_JobData.depth = o->ThreadJBIGMax;
  Dbg_Trace(kReset, u"pPDevOld->m_JobData.PageCount = %d", o->m_JobData.PageCount);
}

// A pay-print order fixes the copies and the duplex of the whole job.
void CarryPayPrintOrder(const PDEV* o, PDEV* n) {
  if (!(n->DriverFeature & DF_PAY_PRINT)) return;
  n->MirelWorkType = o->MirelWorkType;
  CopyText(n->ATM_AUTHCODE, o->ATM_AUTHCODE);
  CopyText(n->ATM_ORDERNO, o->ATM_ORDERNO);
  CopyText(n->ATM_APPIP, o->ATM_APPIP);
  CopyText(n->ATM_APPPORT, o->ATM_APPPORT);
  CopyText(n->ATM_NOTIFYURL, o->ATM_NOTIFYURL);
  CopyText(n->ATM_CHECKURL, o->ATM_CHECKURL);
  CopyText(n->PRINTTYPE, o->PRINTTYPE);
  CopyText(n->PATHNAME, o->PATHNAME);
  if (n->ATM_ORDERNO[0]) {
    n->ATM_COPIES = o->ATM_COPIES;
    Dbg_Trace(kReset, u"ATM_COPIES = %d", n->ATM_COPIES);
    if (n->ATM_COPIES) {
      n->cCopies = n->ATM_COPIES;
      n->epPageCollate = o->epPageCollate;
    }
    Dbg_Trace(kReset, u"cCopies = %d", n->cCopies);
  }
  n->ATM_DUPLEXENABLE = o->ATM_DUPLEXENABLE;
  n->ATM_DUPLEXMODE = o->ATM_DUPLEXMODE;
  if (n->ATM_ORDERNO[0]) {
    // The duplex the job started with, ordered or not, in full: each page
    // start takes it from the device mode again (which the new settings
    // bring as the application asked), and the output path follows the
    // duplex unit's use.
    n->dm.pdm.DuplexEnable = o->dm.pdm.DuplexEnable;
    n->DuplexEnable = o->DuplexEnable;
    n->DuplexMode = o->DuplexMode;
    n->Accessory = o->Accessory;
  }
  // Without an order the new settings' own duplex stands.
  Dbg_Trace(kReset, u"NUP = %d", n->NUP);
  Dbg_Trace(kReset, u"DuplexEnable = %d", n->DuplexEnable);
  Dbg_Trace(kReset, u"DuplexMode = %d", n->DuplexMode);
}

void DecideOutputPath(PDEV* n) {
  if (Enable_QuickTwoPageOneCopy(n)) {
    n->flag |= PDEV_QUICK2PAGE_ONECOPY;
  } else {
    n->flag &= ~PDEV_QUICK2PAGE_ONECOPY;
  }
  Dbg_Trace(kReset, u"PDEV_QUICK2PAGE_ONECOPY = %s", (n->flag & PDEV_QUICK2PAGE_ONECOPY) ? u"TRUE" : u"FALSE");
  n->fMySpool = Enable_SaveToFileCheck(n);
}

}  // namespace

bool Enable_CanResetPDEV(const PDEV* o, const PDEV* n) {
  OutputDebugStringW(u"DrvResetPDEV\n");
  if (!o || !n || o == n || !(o->flag & PDEV_JOBSTARTED)) {
    Dbg_Trace(kReset, u"out");
    return false;
  }
  Dbg_Trace(kReset, u"reset PDEV info");
  Dbg_Trace(kReset, u"ThreadJBIGMax = %d", o->ThreadJBIGMax);
  return true;
}

void Enable_CarryPDEV(PDEV* o, PDEV* n) {
  CarryJob(o, n);
  CarryPageState(o, n);
  CarryJobOptions(o, n);
  RefitToJobPaper(o, n);
  KeepBookletPaper(o, n);
  RemakeWatermark(o, n);
  CarryPipeline(o, n);
  CarryPayPrintOrder(o, n);
  DecideOutputPath(n);
  Dbg_Trace(kReset, u"out");
}

void DrvDisablePDEV(DHPDEV dhpdev) {
  constexpr LPCWSTR kName = u"DrvDisablePDEV";
  PDEV* pdev = reinterpret_cast<PDEV*>(dhpdev);
  Dbg_Trace(kName, u"In");
  if (pdev) {
    Dbg_Trace(kName, u"lpDevice->CurrentID = %d", pdev->CurrentID);
    Dbg_Trace(kName, u"printer handle %0x",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(pdev->hPrinter)));
    Dbg_Trace(kName, u"%s", pdev->dm.dm.dmDeviceName);
    Enable_FreeCachedMem(pdev);
    Dbg_Trace(kName, u"free memory lpDevice");
  }
  Dbg_Trace(kName, u"Out");
}

PDEV* ValidatePDEVFromSurfObj(SURFOBJ* pso) {
  constexpr WORD kError = 4;
  Dbg_Enter(1, u"ValidatePDEVFromSurfObj");
  PDEV* result = nullptr;
  if (!pso) {
    Dbg_Print(kError, u"Null Pso");
    SetLastError(ERROR_INVALID_HANDLE);
  } else if (!pso->dhpdev) {
    Dbg_Print(kError, u"NULL lpDevice");
    SetLastError(ERROR_INVALID_ACCESS);
  } else {
    PDEV* pdev = reinterpret_cast<PDEV*>(pso->dhpdev);
    if (pdev->BeginID != PDEV_BEGIN_ID) {
      Dbg_Print(kError, u"Invalid PDEV Begin ID (%08lx)", pdev->BeginID);
      SetLastError(ERROR_INVALID_DATA);
    } else if (pdev->size != sizeof(PDEV)) {
      Dbg_Print(kError, u"Invalid PDEV size (%ld)", pdev->size);
      SetLastError(ERROR_INVALID_DATA);
    } else if (pdev->EndID != PDEV_END_ID) {
      Dbg_Print(kError, u"Invalid PDEV End ID (%08lx)", pdev->EndID);
      SetLastError(ERROR_INVALID_DATA);
    } else if (EngCheckAbort(pso)) {
      Dbg_Print(kError, u"EngCheckAbort returns TRUE");
    } else if ((pdev->flag & PDEV_JOBSTARTED) && Page_IsJobCancel(pdev, pdev->JobId)) {
      pdev->m_JobData.ExitAllThread = 1;
    } else {
      result = pdev;
    }
  }
  Dbg_Leave(1);
  return result;
}

// ---- job cancel -----------------------------------------------------------------

bool Enable_SpoolerSaysCancelled(PDEV* pdev, DWORD jobId, bool fresh) {
  // Job id, tick (its lowest bit dropped) and answer in one word, so that
  // the job's threads never see half of another answer.
  std::atomic_ref<std::uint64_t> cached(pdev->CancelAnswer);
  std::uint64_t last = cached.load(std::memory_order_acquire);
  DWORD now = GetTickCount();
  if (!fresh && last && static_cast<DWORD>(last >> 32) == jobId &&
      now - (static_cast<DWORD>(last) & ~1u) < 20) {
    return (last & 1) != 0;
  }
  alignas(8) BYTE small[1024];
  DWORD needed = 0;
  const JOB_INFO_1W* info = nullptr;
  std::vector<BYTE> large;
  if (GetJobW(pdev->hPrinter, jobId, 1, small, sizeof small, &needed)) {
    info = reinterpret_cast<const JOB_INFO_1W*>(small);
  } else if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed) {
    large.resize(needed + 8);
    if (GetJobW(pdev->hPrinter, jobId, 1, large.data(), needed, &needed)) {
      info = reinterpret_cast<const JOB_INFO_1W*>(large.data());
    }
  }
  bool cancelled = info && (info->Status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED));
  cached.store(static_cast<std::uint64_t>(jobId) << 32 | (GetTickCount() & ~1u) | (cancelled ? 1u : 0u),
               std::memory_order_release);
  return cancelled;
}

int Page_IsJobCancel(PDEV* pdev, DWORD jobId) {
  constexpr LPCWSTR kName = u"Page_IsJobCancel";
  if (!pdev) return 0;
  if (pdev->psurf && EngCheckAbort(pdev->psurf)) {
    Dbg_Trace(kName, u"EngCheckAbort, Job cancel!!!");
    return 1;
  }
  if (pdev->hPrinter && jobId && Enable_SpoolerSaysCancelled(pdev, jobId, false)) {
    Dbg_Trace(kName, u"Job cancel!!!");
    return 1;
  }
  if ((pdev->DriverFeature & DF_FAX) && MISC_GetPrinterDataDWORD(pdev->hPrinter, u"FaxCancel", 0) == 1) {
    Dbg_Trace(kName, u"Job cancel!!!");
    return 1;
  }
  return 0;
}
