// The document flow: what a document's start prepares (spool folder,
// extensions, watermark image, spool file, the page pipeline) and what its
// end does (blank cells and pages completing the last sheet, the rest of a
// spooled job's output with its copies, the job trailer, clean-up).
#include "flow_internal.h"

#include <cstdlib>
#include <cstring>

#include <plat/codepage.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

constexpr LPCWSTR kStartDoc = u"DrvStartDoc";
constexpr LPCWSTR kEndDoc = u"DrvEndDoc";
constexpr DWORD kTempPathKind = 0x200000;

// The spool folder's parent: the trace folder when files can be made there,
// else the temporary folder. Empty when neither is known.
void ChooseSpoolParent(PDEV* pdev) {
  StringCchCopyW(pdev->SavePath, MAX_PATH, pdev->TraceFolder);
  WCHAR probe[MAX_PATH];
  // With a unique number of 0 this call really creates a file, so its success shows that the
  // folder can be written to. The probe file is removed at once.
  if (pdev->SavePath[0] && GetTempFileNameW(pdev->SavePath, u"p", 0, probe)) {
    DeleteFileW(probe);
    return;
  }
  if (!MISC_GetPathName(pdev->SavePath, MAX_PATH, kTempPathKind)) {
    Dbg_TraceError(kStartDoc, u"Create Debug BMP folder fail!");
    // An empty path makes DrvStartDoc skip creating the spool folder; it does not fail the
    // document by itself.
    pdev->SavePath[0] = 0;
  }
}

// The name of the document after its last backslash or slash.
void KeepDocumentName(PDEV* pdev, LPCWSTR name) {
  // For "C:\docs\a.txt" base moves past each separator in turn and ends at "a.txt". A name that
  // ends in a separator leaves an empty document name.
  LPCWSTR base = name;
  for (LPCWSTR p = name; *p; ++p) {
    if (*p == u'\\' || *p == u'/') base = p + 1;
  }
  StringCchCopyW(pdev->pwDocName, 261, base);
  Dbg_Trace(kStartDoc, u"lpDevice->pwDocName is %s", pdev->pwDocName);
}

// The size is in bytes and includes the terminator: the text "0" gives (1 + 1) * 2 = 4.
bool SetPrinterText(PDEV* pdev, LPCWSTR name, LPCWSTR text) {
  DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR));
  return SetPrinterDataW(pdev->hPrinter, name, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

// The pipeline's counters and slots for a new document.
void ResetPipeline(PDEV* pdev) {
  JOBDATA& jd = pdev->m_JobData;
  jd.jbigTime = jd.imageCreateTime = jd.imageProcessTime = 0;
  jd.PageCount = jd.m_CurPage = jd.m_FinishCount = jd.ExitAllThread = 0;
  jd.handedPages = 0;
  jd.imageAdmitted = jd.imageEnded = 0;
  // Output counts from 0 for each document, also on a reused device context.
  jd.LastDuplexOut = 0;
  for (PAGEJOB& job : pdev->lpJob) {
    Band_FreePageResource(&job);
    std::memset(&job, 0, sizeof job);
  }
  jd.depth = pdev->ThreadJBIGMax;
  Page_CreateProcThread(pdev);
  DWORD slots = pdev->ThreadJBIGMax < PDEV_PAGE_SLOTS ? pdev->ThreadJBIGMax : PDEV_PAGE_SLOTS;
  Dbg_Trace(kStartDoc, u"Initialize NUP buffer size %d x %d", static_cast<int>(sizeof(NUPCELL)), slots);
  for (DWORD i = 0; i < slots; ++i) {
    std::memset(&pdev->NUPTable[i], 0, sizeof(NUPCELL));
    std::memset(&pdev->TwinTable[i], 0, sizeof(NUPCELL));
  }
  pdev->NUPIndex = -1;
  pdev->TwinBufIdx = 0;
}

// Duplex is off for a stored or secure job, and for a document that only
// feeds a job build; also on a second start of the job (the record after a
// reset comes from the application's settings again).
void KeepOneSided(PDEV* pdev) {
  bool feedsBuild = pdev->JobBuildEnable && std::char_traits<char16_t>::compare(pdev->pwDocName, u"Job Build", 10) != 0;
  if (!pdev->dm.pdm.SecuryEnable && !feedsBuild) return;
  if (pdev->dm.pdm.SecuryEnable) Dbg_Trace(kStartDoc, u"Disable DUPLEX process");
  pdev->dm.pdm.DuplexEnable = 0;
  pdev->DuplexEnable = 0;
}

// The steps of a document's start after its first call; FALSE fails it.
BOOL StartJob(SURFOBJ* pso, PDEV* pdev) {
  if ((pdev->DriverFeature & DF_PAY_PRINT) && pdev->MirelWorkType == 1) {
    if (!Page_ExecuteATM_EXE(pdev)) {
      Dbg_TraceError(kStartDoc, u"Page_ExecuteATM_EXE fail!");
      return FALSE;
    }
    Page_ExecuteATM_BAT(pdev);
  }
  if (!Page_ExecutePreheat(pdev)) {
    Dbg_TraceError(kStartDoc, u"Page_ExecutePreheat fail!");
    return FALSE;
  }
  if (!Page_ExecuteSecDlg(pdev)) {
    Dbg_TraceError(kStartDoc, u"Page_ExecuteSecDlg fail!");
    return FALSE;
  }
  if (!Page_ExecuteActDlg(pdev)) {
    Dbg_TraceError(kStartDoc, u"Page_ExecuteActDlg fail!");
    return FALSE;
  }
  if ((pdev->flag & (PDEV_WMBG | PDEV_WMTEXT)) && !pdev->FlushJobBuildData) {
    LONG width = 0, height = 0;
    Page_WatermarkSize(pdev, &width, &height);
    Dbg_Trace(kStartDoc, u"watermark Width = %ld", static_cast<long>(width));
    Dbg_Trace(kStartDoc, u"watermark Height = %ld", static_cast<long>(height));
    if (MISC_GetPathName(pdev->wmFileName, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_BMP)) {
      WM_CreateWMFile(pdev->wmFileName, width, height, pdev, (pdev->flag & PDEV_WMTEXT) ? TRUE : FALSE);
    }
    Dbg_Trace(kStartDoc, u"create watermark done");
  }
  if (pdev->DriverFeature & DF_FAX) Fax_StartDoc(pso, pdev);
  if (!pdev->outCmdBuf) pdev->outCmdBuf = static_cast<BYTE*>(std::malloc(PDEV_OUT_CMD_BYTES));
  if (!pdev->outCmdBuf) {
    Dbg_TraceError(kStartDoc, u"OUTOFMEMORY for outCmdBuf");
    return FALSE;
  }
  if (!SP_OpenFile(pdev)) return FALSE;
  if (pdev->JobBuildEnable) {
    if (std::char_traits<char16_t>::compare(pdev->pwDocName, u"Job Build", 10) == 0) {
      pdev->FlushJobBuildData = 1;
      SpoolPageHeader first{};
      if (MISC_SP_GetPageDataSize(pdev->SpoolFile, 0, nullptr) &&
          MISC_SP_GetPageData(pdev->SpoolFile, 0, &first, nullptr, 0)) {
        pdev->FirstPageOri = static_cast<SHORT>(first.firstPageOri);
      }
    }
    Dbg_Trace(kStartDoc, u"lpDevice->FlushJobBuildData = %d", pdev->FlushJobBuildData);
  }
  pdev->flag |= PDEV_JOBSTARTED;
  pdev->epPageCount = 0;
  pdev->BandCount = 0;
  DWORD zero = 0;
  DWORD rc = SetPrinterDataW(pdev->hPrinter, u"ManulDuplex", REG_DWORD, reinterpret_cast<const BYTE*>(&zero),
                             sizeof zero);
  if (rc != ERROR_SUCCESS) Dbg_TraceError(kStartDoc, u"GetPrinterData ManulDuplex fail! error = %d", rc);
  ResetPipeline(pdev);
  return TRUE;
}

// Blank cells, blank backs and the spooled output of a job that was not
// cancelled. False when the booklet or the spooled output failed (the job
// is marked failed with the reason).
bool FinishPages(PDEV* pdev) {
  JOBDATA& jd = pdev->m_JobData;
  auto failed = [&](const char* why) {
    if (!jd.ExitAllThread) Prnt_FailJob(pdev, ERROR_WRITE_FAULT, why);
    return false;
  };
  const DWORD planes = Flow_Planes(pdev);
  const DWORD nup = pdev->NUP ? pdev->NUP : 1;
  const bool duplexBooklet = pdev->DuplexEnable && PDEV_IsBookletMode(pdev->BookletMode);
  Page_CreateProcThread(pdev);
  Page_TerminateThread(pdev);
  if (nup > 1) {
    if (!duplexBooklet) {
      DWORD n = nup * planes * (pdev->DuplexEnable ? 2 : 1);
      if (pdev->epPageCount % n != 0) {
        DWORD add = n - pdev->epPageCount % n;
        Dbg_Trace(kEndDoc, u"addPages = %d", add);
        Flow_AddBlankCells(pdev, add);
      }
    } else {
      Page_TerminateThread(pdev);
      const bool drawn = pdev->epPageCount != 0;
      if (!Page_BookletProc(pdev) && drawn) return failed("the booklet could not be imposed");
    }
  }
  Page_TerminateThread(pdev);
  if (pdev->DuplexEnable && pdev->fMySpool && nup == 1 && pdev->epPageCount % (2 * planes) != 0) {
    for (DWORD plane = 0; plane < planes; ++plane) Page_SendBlankPage(pdev, static_cast<int>(plane));
    Dbg_Trace(kEndDoc, u"ImageNumOfPage = %d", pdev->epPageCount);
  }
  Page_TerminateThread(pdev);
  if (jd.ExitAllThread) return false;

  if (pdev->DuplexEnable && (pdev->flag & PDEV_QUICK2PAGE_ONECOPY)) {
    for (;;) {
      LONG total = static_cast<LONG>(pdev->epPageCount / (planes * nup));
      if (static_cast<LONG>(jd.LastDuplexOut) >= total) break;
      if (total - static_cast<LONG>(jd.LastDuplexOut) > 1) {
        if (!SP_FlushFile(pdev, static_cast<LONG>(jd.LastDuplexOut))) break;
        jd.LastDuplexOut += 2;
      } else {
        break;  // one side left: it goes out with the copies below as a sheet of its own
      }
    }
    pdev->flag &= ~PDEV_QUICK2PAGE_ONECOPY;
    if ((pdev->flag & PDEV_QUICK2PAGE_DONE_ONE) && pdev->cCopies > 0) pdev->cCopies -= 1;
    bool sent = true;
    if (pdev->cCopies != 0) {
      Dbg_Trace(kEndDoc, u"nom's flag! :: lpDevice->cCopies = %d", pdev->cCopies);
      // The first copy went out as one job while it was drawn.
      const bool firstCopyOut = (pdev->flag & PDEV_QUICK2PAGE_DONE_ONE) != 0;
      if (firstCopyOut && (pdev->DriverFeature & DF_PJL_COPY_INDEX) && !SP_StartNextCopyJob(pdev, pdev->cCopies)) {
        return failed("the next copy's job could not be started");
      }
      sent = SP_FlushFile(pdev, 0) != 0;
    }
    pdev->flag |= PDEV_QUICK2PAGE_ONECOPY;
    pdev->cCopies = 1;
    if (!sent) return failed("the spooled pages could not be sent");
  } else if (pdev->fMySpool) {
    bool firstCopyOut = false;
    if (!pdev->epPageReverse && !pdev->JobBuildEnable && (pdev->flag & PDEV_QUICK2PAGE_ONECOPY)) {
      DWORD total = pdev->epPageCount / (planes * nup);
      for (; jd.LastDuplexOut < total; ++jd.LastDuplexOut) {
        if (!SP_FlushFile(pdev, static_cast<LONG>(jd.LastDuplexOut))) {
          return failed("the spooled pages could not be sent");
        }
      }
      if (pdev->cCopies > 0) pdev->cCopies -= 1;
      pdev->flag &= ~PDEV_QUICK2PAGE_ONECOPY;
      Dbg_Trace(kEndDoc, u"PDEV_QUICK2PAGE_ONECOPY remove");
      firstCopyOut = true;
    }
    if (pdev->cCopies != 0) {
      // The first copy went out as one job while it was drawn.
      if (firstCopyOut && (pdev->DriverFeature & DF_PJL_COPY_INDEX) && !SP_StartNextCopyJob(pdev, pdev->cCopies)) {
        return failed("the next copy's job could not be started");
      }
      if (!SP_FlushFile(pdev, 0)) return failed("the spooled pages could not be sent");
    }
  }
  return true;
}

void ReportTiming(const PDEV* pdev) {
  const JOBDATA& jd = pdev->m_JobData;
  float seconds = Flow_SecondsSince(pdev->JobStartTick);
  Flow_DebugLine(u"job using %f seconds\n", static_cast<double>(seconds));
  Flow_DebugLine(u"total job %d pages, using %f seconds, 20131126\n", pdev->epPageCount, static_cast<double>(seconds));
  // Both values are divisors here. 30 pages in 60 seconds give 60 / (60 / 30) = 30 pages a minute.
  if (pdev->epPageCount && seconds > 0) {
    Flow_DebugLine(u"%f PPM\n", 60.0 / (static_cast<double>(seconds) / pdev->epPageCount));
  }
  Flow_DebugLine(u"jbig compress using %f seconds\n", static_cast<double>(jd.jbigTime));
  Flow_DebugLine(u"image create using %f seconds\n", static_cast<double>(jd.imageCreateTime));
  Flow_DebugLine(u"image process using %f second\n", static_cast<double>(jd.imageProcessTime));
  Prnt_ReportJobTotals(pdev);
  Dbg_Trace(kEndDoc, u"lpDevice->pwDocName is %s", pdev->pwDocName);
}

// The job's watermark image and file, the pattern clip cache, the command
// buffer.
void FreeJobResources(PDEV* pdev);

// Page_IsJobCancel reads FaxCancel from the same printer, so a leftover 1 would be taken as a
// cancel of the next job.
void ClearFaxNumber(PDEV* pdev) {
  if (!(pdev->DriverFeature & DF_FAX)) return;
  if (!SetPrinterText(pdev, u"FaxNumber", u"0") || !SetPrinterText(pdev, u"FaxCancel", u"0")) {
    Dbg_TraceError(kEndDoc, u"SetPrinterData fail!");
  }
}

}  // namespace

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  DWORD start = GetTickCount();
  PDEV* pdev = ValidatePDEVFromSurfObj(pso);
  if (!pdev) {
    Dbg_TraceError(kStartDoc, u"ValidatePDEVFromSurfObj fail!");
    return FALSE;
  }
  Dbg_Trace(kStartDoc, u"JobId is %d", dwJobId);
  BOOL ret = TRUE;
  if (!pwszDocName && !dwJobId) {
    Dbg_Trace(kStartDoc, u"pwDocName is NULL, job is start!");
  } else if (pdev->flag & PDEV_JOBSTARTED) {
    // A second start of the same job (after a reset of the device context).
    KeepOneSided(pdev);
    Dbg_Trace(kStartDoc, u"job flags got, job is start!");
  } else {
    if (pwszDocName) Dbg_Trace(kStartDoc, u"pwDocName is %s", pwszDocName);
    StringCchPrintfA(pdev->JobTag, sizeof pdev->JobTag, "%lu", static_cast<unsigned long>(GetTickCount()));
    KeepDocumentName(pdev, pwszDocName ? pwszDocName : u"");
    // The spooler's job is known before its spool folder is marked with it.
    pdev->JobId = dwJobId;
    pdev->flag &= ~PDEV_OUTPUT_FAILED;
    ChooseSpoolParent(pdev);
    if (pdev->SavePath[0] && !CreateTempSpoolDir(pdev)) {
      Dbg_TraceError(kStartDoc, u"Create spool folder fail!");
      pdev->SavePath[0] = 0;
      ret = FALSE;
    }
    if (ret) {
      Dbg_Trace(kStartDoc, u"lpDevice->SavePath = %s", pdev->SavePath);
      Dbg_Trace(kStartDoc, u"dmPaperSize = %d", pdev->dm.dm.dmPaperSize);
      Dbg_Trace(kStartDoc, u"dmCopies = %d", pdev->dm.dm.dmCopies);
      KeepOneSided(pdev);
      Dbg_Trace(kStartDoc, u"save dmPaperSize = %d", pdev->dm.dm.dmPaperSize);
      pdev->JobStartTick = GetTickCount();
      ret = StartJob(pso, pdev);
    }
    // The document end of a failed start clears up and fails too.
    if (!ret) pdev->flag |= PDEV_OUTPUT_FAILED;
  }
  Dbg_Trace(kStartDoc, u"out, ret = %d", ret);
  Flow_DebugLine(u"StartDoc using %f seconds\n", static_cast<double>(Flow_SecondsSince(start)));
  return ret;
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  Dbg_Trace(kEndDoc, u"@@@@@@@@@@@@@@@@@@@@@@@@ 20190219");
  PDEV* pdev = Flow_RecordOf(pso);
  if (!pdev) return FALSE;
  JOBDATA& jd = pdev->m_JobData;
  BOOL ret = TRUE;

  pdev->WorkPaperSize = Page_PaperSizeCheck(pdev);
  pdev->orientation = pdev->Last_orientation;
  if (pdev->DuplexEnable && !pdev->BookletMode && PDEV_IsBookletMode(pdev->DuplexMode)) {
    pdev->WorkPaperSize = pdev->m_PaperID;
    pdev->NUP = 1;
  }
  if (const PaperEntry* row = Enable_PaperRow(pdev, pdev->WorkPaperSize)) pdev->feeding = row->feeding;
  pdev->DuplexEnable = Page_DuplexEnableCheck(pdev);
  if (pdev->JobBuildEnable && std::char_traits<char16_t>::compare(pdev->pwDocName, u"Job Build", 10) != 0) {
    pdev->dm.pdm.DuplexEnable = 0;
    pdev->DuplexEnable = 0;
  }
  Page_CalScaleRatio(pdev);
  const DEVMODEW& dm = pdev->dm.dm;
  Lres_CalPaperFormat(pdev->paperTable, pdev->Last_dmPaperSize, dm.dmPaperWidth, dm.dmPaperLength, dm.dmOrientation,
                      static_cast<SHORT>(pdev->resolutionID), 1000, static_cast<LONG>(pdev->NUP),
                      static_cast<LONG>(pdev->PageMargin), &pdev->pOutPaperFmt);
  Enable_ResetPaperFormat(pdev);

  const bool started = (pdev->flag & PDEV_JOBSTARTED) != 0;
  // What a start that failed made before it failed (the spool folder, the
  // watermark image and file, the command buffer) goes, and the job fails.
  const bool failedStart = !started && (pdev->flag & PDEV_OUTPUT_FAILED);
  if ((fl & ED_ABORTDOC) || EngCheckAbort(pso) || Page_IsJobCancel(pdev, pdev->JobId) || jd.ExitAllThread) {
    Dbg_Trace(kEndDoc, u"job cancel!");
    jd.ExitAllThread = 1;
    ret = FALSE;
  } else if (!started) {
    Dbg_Trace(kEndDoc, u" job not start!");
    if (failedStart) {
      FreeJobResources(pdev);
      SP_CloseFile(pdev);
      pdev->flag &= ~PDEV_OUTPUT_FAILED;
      ret = FALSE;
    }
    ClearFaxNumber(pdev);
    return ret;
  } else {
    if (!FinishPages(pdev) || jd.ExitAllThread) ret = FALSE;
  }

  jd.ExitAllThread = 1;
  Page_TerminateThread(pdev);
  pdev->m_PaperID = 0;
  Dbg_Trace(kEndDoc, u"NUP_ResourceFree");
  NUP_ResourceFree(pdev);
  Dbg_Trace(kEndDoc, u"free NUP memory");
  if (started && (pdev->epPageCount != 0 || pdev->JobBuildEnable)) {
    if (!Prnt_CloseJob(pdev)) ret = FALSE;
  }
  if (pdev->flag & PDEV_OUTPUT_FAILED) ret = FALSE;
  if (pdev->fMySpool) SP_CloseFile(pdev);
  if (failedStart) {
    FreeJobResources(pdev);
    SP_CloseFile(pdev);
  }
  Page_ResourceFree(pdev);
  ReportTiming(pdev);
  if (!pdev->JobBuildEnable && !pdev->SaveBmp) SP_CloseFile(pdev);
  // A next document on this device context starts with a new page.
  pdev->BandCount = 0;
  ClearFaxNumber(pdev);
  Dbg_Trace(kEndDoc, u"ret = %d", ret);
  return ret;
}

void Page_ResourceFree(PDEV* pdev) {
  if (!(pdev->flag & PDEV_JOBSTARTED)) {
    Dbg_Trace(u"Page_ResourceFree", u" job not start!");
    return;
  }
  FreeJobResources(pdev);
  pdev->flag &= ~PDEV_JOBSTARTED;
}

namespace {

void FreeJobResources(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_ResourceFree";
  Dbg_Trace(kName, u"free WM memory");
  Page_FreeWatermark(pdev);
  if (!GetDebugLevel() && pdev->wmFileName[0]) {
    if (!DeleteFileW(pdev->wmFileName) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      Dbg_TraceError(kName, u"remove %s fail!", pdev->wmFileName);
    }
    pdev->wmFileName[0] = 0;
  }
  std::free(pdev->patClipRects);
  pdev->patClipRects = nullptr;
  pdev->patClipCount = 0;
  pdev->patClipUniq = 0;
  std::free(pdev->outCmdBuf);
  pdev->outCmdBuf = nullptr;
  Dbg_Trace(kName, u"free command buffer");
}

}  // namespace
