// The job and its pages in the stream: the settings a page's output reads,
// job open and close, page start and end, the flush of finished pages in
// page order, the job totals' report.
#include <render/output.h>

#include <cstdio>
#include <cstring>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>

#include "output_internal.h"

void Prnt_GetOutputSetting(const PDEV* pdev, PAGEJOB* job) {
  job->hPrinter = pdev->hPrinter;
  job->JobId = pdev->JobId;
  job->DriverFeature = pdev->DriverFeature;
  job->DriverType = pdev->DriverType;
  job->PrinterFeature = pdev->PrinterFeature;
  job->mediaCode = pdev->mediaCode;
  job->trayCode = pdev->trayCode;
  job->compressMode = pdev->compressMode;
  job->JBig_order = pdev->JBig_order;
  job->JBig_options = pdev->JBig_options;
  job->PrintQuality = pdev->dm.dm.dmPrintQuality;
  job->YResolution = pdev->dm.dm.dmYResolution;
  job->HighResAs600 = pdev->HighResAs600;
  job->resolutionID = pdev->resolutionID;
  job->MonochromeType = pdev->MonochromeType;
  job->CollateType = pdev->CollateType;
  job->fMySpool = pdev->fMySpool;
  job->JobBuildEnable = pdev->JobBuildEnable;
  job->FirstPageOri = pdev->FirstPageOri;
  std::memcpy(job->SavePath, pdev->SavePath, sizeof job->SavePath);
  std::memcpy(job->SpoolFile, pdev->SpoolFile, sizeof job->SpoolFile);
  std::memcpy(job->payPrintPath, pdev->PATHNAME, sizeof job->payPrintPath);
  job->payPrintPath[sizeof job->payPrintPath - 1] = 0;
}

int Prnt_OpenJob(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Prnt_OpenJob";
  if (pdev->flag & PDEV_JOBHEADER) {
    Dbg_Trace(kName, u"job is start");
    return 1;
  }
  Dbg_Trace(kName, u"create PJL header");
  Prnt_BuildBitCount();
  pdev->flag &= ~(0x100u | 0x200u | 0x400u);
  if (pdev->JobSize == 0) pdev->flag &= ~PDEV_OUTPUT_FAILED;  // a new job, not the next copy
  // While a job build is being collected and not flushed, the test stops at its first half: the
  // job is marked as started and no start command is written.
  if ((pdev->JobBuildEnable && !pdev->FlushJobBuildData) || PJL_WriteStartJobCmd(pdev)) {
    pdev->flag |= PDEV_JOBHEADER;
    Dbg_Trace(kName, u"out");
  } else {
    Dbg_TraceError(kName, u"PJL_WriteStartJobCmd fail!");
  }
  // Success is returned even if the start command failed; PDEV_JOBHEADER then stays clear and
  // Prnt_StartPage tries the command again.
  return 1;
}

int Prnt_StartPage(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Prnt_StartPage";
  if (!(pdev->flag & PDEV_JOBHEADER)) {
    if (!PJL_WriteStartJobCmd(pdev)) {
      Dbg_TraceError(kName, u"PJL_WriteStartJobCmd fail!");
      return 0;
    }
    pdev->flag |= PDEV_JOBHEADER;
  }
  pdev->flag |= PDEV_PAGEOPEN;
  return 1;
}

int Prnt_EndPage(PAGEJOB*, BYTE*, DWORD* len) {
  if (len) *len = 0;
  return 1;
}

int Prnt_FlushPage(PDEV* pdev, PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Prnt_FlushPage";
  if (!(job->flag & PAGEJOB_FINISHED)) {
    Dbg_Trace(kName, u"page %d, not yet!", pdev->m_JobData.PageCount);
    Dbg_Trace(kName, u"lpJob->flag = %x", job->flag);
    return 0;
  }
  if (!job->fMySpool && job->outputReady) {
    DWORD length = job->len;
    Dbg_Trace(kName, u"write page data length = %d", length);
    // A page whose write failed earlier goes on where it stopped, so no
    // byte reaches the printer twice.
    DWORD sent = job->sentBytes;
    DWORD written = 0;
    int ok = length != 0 && sent <= length &&
             ENGWRITEPRINTER(pdev->hPrinter, job->data + sent, length - sent, &written);
    if (sent <= length && written) {
      Out_Count(pdev, job->data + sent, written);
      job->sentBytes = sent + written;
    }
    Dbg_Trace(kName, u"JobSize = %d", pdev->JobSize);
    if (!ok || job->sentBytes != length) {
      Dbg_TraceError(kName, u"Prnt_WritePortNoAlignment fail!");
      Dbg_Trace(kName, u"Written = %d!", written);
      Dbg_Trace(kName, u"outLen = %d!", length);
      return 0;
    }
    if ((job->DriverFeature & DF_PAY_PRINT) && job->payPrintPath[0]) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "-%d", pdev->m_JobData.payPrintFileCount);
      if (Out_SaveCopy(job->payPrintPath, suffix, job->data, length)) ++pdev->m_JobData.payPrintFileCount;
    }
  }
  if (job->flag & PAGEJOB_FAILED) {
    Dbg_TraceError(kName, u"page %d was not printed: %S", job->epPageIndex, job->failure ? job->failure : "");
    Prnt_FailJob(pdev, ERROR_INVALID_DATA, job->failure ? job->failure : "a page could not be printed");
  }
  Dbg_Trace(kName, u"epPageIndex = %d", job->epPageIndex);
  ++pdev->m_JobData.PageCount;
  Dbg_Trace(kName, u"g_PageCount = %d", pdev->m_JobData.PageCount);
  Band_FreePageResource(job);
  job->flag = 0;
  job->outputReady = 0;
  job->sentBytes = 0;
  job->failure = nullptr;
  return 1;
}

int Prnt_FlushAllFinishPage(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Prnt_FlushAllFinishPage";
  Dbg_Trace(kName, u"in");
  DWORD depth = pdev->ThreadJBIGMax;
  if (depth == 0 || depth > PDEV_PAGE_SLOTS) depth = 1;
  // At most one pass over the ring: with depth 4 and PageCount 6 the slots are 2, 3, 0, 1. The
  // first page that is unfinished or fails to write ends the pass.
  for (DWORD i = 0; i < depth; ++i) {
    DWORD page = pdev->m_JobData.PageCount;
    Dbg_Trace(kName, u"flush page %d", page);
    if (!Prnt_FlushPage(pdev, &pdev->lpJob[page % depth])) break;
  }
  return 1;
}

int Prnt_CloseJob(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Prnt_CloseJob";
  Dbg_Trace(kName, u"in");
  // A cancelled job gets no close command; the worker threads are told to exit instead.
  if (Page_IsJobCancel(pdev, pdev->JobId)) {
    pdev->m_JobData.ExitAllThread = 1;
    return 0;
  }
  int ok;
  if (pdev->flag & PDEV_JOBHEADER) {
    Dbg_Trace(kName, u"call PJL_WriteCloseJobCmd");
    ok = PJL_WriteCloseJobCmd(pdev);
    // The mark stays set when the close command fails, so the job still counts as open.
    if (ok) pdev->flag &= ~PDEV_JOBHEADER;
  } else {
    Dbg_Trace(kName, u"pass close command");
    Dbg_Trace(kName, u"JobID = %d", MISC_GetPrinterDataDWORD(pdev->hPrinter, u"JobID", 0));
    ok = PJL_WriteCloseJobCmd(pdev);
    if (ok) {
      pdev->flag &= ~PDEV_JOBHEADER;
      Dbg_Trace(kName, u"resend job end cmd");
    }
  }
  // Tested after the close command has been sent, so an incomplete job is still closed at the
  // printer but reported as failed.
  if (ok && (pdev->flag & PDEV_OUTPUT_FAILED)) {
    Dbg_TraceError(kName, u"the job stream was not written whole");
    return 0;
  }
  return ok;
}

void Prnt_ReportJobTotals(const PDEV* pdev) {
  WCHAR line[96];
  StringCchPrintfW(line, 96, u"%d - JobSize %d\n", pdev->CurrentID, pdev->JobSize);
  OutputDebugStringW(line);
  StringCchPrintfW(line, 96, u"%d - JobChecksum %d\n", pdev->CurrentID, pdev->JobChecksum);
  OutputDebugStringW(line);
}
