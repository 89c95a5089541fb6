// Stopping the page pipeline of a device context and asking whether its job
// is being cancelled. The pipeline's threads and slot release come with the
// page flow; what is here only waits for them and joins the long-lived
// thread.
#include <render/enable.h>

#include <support/misc.h>
#include <support/trace.h>

void Page_TerminateThread(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Page_TerminateThread";
  if (!pdev || !pdev->EnableThreadJBIG) return;
  JOBDATA& job = pdev->m_JobData;
  DWORD depth = job.depth ? job.depth : pdev->ThreadJBIGMax;
  if (depth == 0 || depth > PDEV_PAGE_SLOTS) depth = 1;
  Dbg_Trace(kName, u"checkInPages = %d", job.m_CurPage);
  for (;;) {
    const PAGEJOB& slot = pdev->lpJob[job.PageCount % depth];
    bool empty = slot.data == nullptr;
    if (!empty) Dbg_Trace(kName, u"wait page %d do image process", job.PageCount);
    if (Page_IsJobCancel(pdev, pdev->JobId)) {
      Dbg_Trace(kName, u"Job cancel!");
      break;
    }
    if (empty) break;
    Sleep(20);
    if (job.ExitAllThread) break;
  }
  if (job.ExitAllThread) {
    Dbg_Trace(kName, u"Terminate All Thread start!");
    if (job.hJBIGThread) {
      WaitForSingleObject(job.hJBIGThread, 0xFFFFFFFF);
      CloseHandle(job.hJBIGThread);
      job.hJBIGThread = nullptr;
    }
    if (job.hSecondThread) {
      CloseHandle(job.hSecondThread);
      job.hSecondThread = nullptr;
    }
    Dbg_Trace(kName, u"Terminate All Thread end!");
  }
  Dbg_Trace(kName, u"PageCount = %d / %d", job.PageCount, job.m_CurPage);
}

int Page_IsJobCancel(PDEV* pdev, DWORD) {
  if (!pdev) return 0;
  if ((pdev->DriverFeature & DF_FAX) &&
      MISC_GetPrinterDataDWORD(pdev->hPrinter, u"FaxCancel", 0) == 1) {
    Dbg_Trace(u"Page_IsJobCancel", u"Job cancel!!!");
    return 1;
  }
  return 0;
}
