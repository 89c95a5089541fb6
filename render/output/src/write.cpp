// Moving the job stream to the spooler: the write loop with its retries,
// job open and close, page start and end, the flush of finished pages in
// page order, the job totals and the pay-print copy files.
#include <render/output.h>

#include <win/winspool_jobs.h>

#include <cstdio>
#include <cstdlib>

#include <render/enable.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winddi.h>
#include <win/winnls.h>

#include "output_internal.h"

BYTE g_BitCount[256];

namespace {

DWORD g_retryWaitMs = 500;
constexpr DWORD kWriteTries = 5;

// Filled once at load, so that pages encoded before any job open count right.
struct BitCountInit {
  BitCountInit() { Prnt_BuildBitCount(); }
} g_bitCountInit;

}  // namespace

// A job open rebuilds the table while another job's pipeline may count
// with it: entries that already hold their value are not written again.
void Prnt_BuildBitCount() {
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    for (int v = b; v; v >>= 1) n += v & 1;
    if (g_BitCount[b] != n) g_BitCount[b] = static_cast<BYTE>(n);
  }
}

DWORD Out_Checksum(DWORD sum, const BYTE* data, DWORD length) {
  for (DWORD i = 0; i < length; ++i) sum += data[i];
  return sum;
}

void Out_Count(PDEV* pdev, const BYTE* data, DWORD length) {
  pdev->JobChecksum = static_cast<LONG>(Out_Checksum(static_cast<DWORD>(pdev->JobChecksum), data, length));
  pdev->JobSize = static_cast<LONG>(static_cast<DWORD>(pdev->JobSize) + length);
}

int Out_SaveCopy(const char* path, const char* suffix, const BYTE* data, DWORD length) {
  char name[PDEV_ATM_TEXT + 32];
  if (std::snprintf(name, sizeof name, "%s%s", path, suffix) >= static_cast<int>(sizeof name)) return 0;
  WCHAR wide[PDEV_ATM_TEXT + 32];
  if (!MultiByteToWideChar(CP_ACP, 0, name, -1, wide, PDEV_ATM_TEXT + 32)) return 0;
  HANDLE file = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  BOOL ok = WriteFile(file, data, length, &written, nullptr);
  CloseHandle(file);
  return ok && written == length;
}

void Out_TraceTail(LPCWSTR name, const BYTE* data, DWORD length) {
  if (!GetDebugLevel()) return;
  WCHAR hex[16 * 3 + 1] = {};
  DWORD from = length > 16 ? length - 16 : 0;
  for (DWORD i = from, k = 0; i < length; ++i, k += 3) {
    StringCchPrintfW(hex + k, 4, u"%02x ", data[i]);
  }
  Dbg_Trace(name, u"%s", hex);
}

void Prnt_SetWriteRetryWait(DWORD ms) { g_retryWaitMs = ms; }

int ENGWRITEPRINTER(HANDLE printer, const void* data, DWORD length, DWORD* written) {
  constexpr LPCWSTR kName = u"ENGWRITEPRINTER";
  if (written) *written = 0;
  if (length == 0) return 1;
  if (!data || !written) return 0;
  const auto* p = static_cast<const BYTE*>(data);
  DWORD remaining = length, chunk = length, failures = 0;
  while (remaining) {
    chunk = chunk < remaining ? chunk : remaining;
    DWORD took = 0;
    BOOL ok = EngWritePrinter(printer, const_cast<BYTE*>(p), chunk, &took);
    if (took > chunk) took = chunk;  // never trust a count past the request
    if (!ok || took == 0) {
      // A call that takes nothing makes no progress: a failure too. A job
      // cancelled in the spooler takes nothing more: no retry can help.
      Dbg_Trace(kName, u"Write Error %d / %d, retry = %d", remaining, length, failures);
      if (failures >= kWriteTries || (!ok && GetLastError() == ERROR_PRINT_CANCELLED)) {
        remaining -= took;
        *written = length - remaining;
        return 0;
      }
      Sleep(g_retryWaitMs);
      ++failures;
    } else {
      failures = 0;
    }
    remaining -= took;
    p += took;
    Dbg_Trace(kName, u"remain %d bytes", remaining);
  }
  *written = length - remaining;
  Dbg_Trace(kName, u"written %d bytes", *written);
  return 1;
}

void Band_FreePageResource(PAGEJOB* job) {
  if (!job) return;
  std::free(job->data);
  job->data = nullptr;
  job->len = 0;
  Prnt_FreeCompressedData(job);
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
  if ((pdev->JobBuildEnable && !pdev->FlushJobBuildData) || PJL_WriteStartJobCmd(pdev)) {
    pdev->flag |= PDEV_JOBHEADER;
    Dbg_Trace(kName, u"out");
  } else {
    Dbg_TraceError(kName, u"PJL_WriteStartJobCmd fail!");
  }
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

void Prnt_FailJob(PDEV* pdev, DWORD error, const char* why) {
  const bool first = !(pdev->flag & PDEV_OUTPUT_FAILED);
  pdev->flag |= PDEV_OUTPUT_FAILED;
  SetLastError(error);
  if (!first || !why || !pdev->hPrinter || !pdev->JobId) return;
  WCHAR text[256];
  size_t n = 0;
  for (; why[n] && n + 1 < 256; ++n) text[n] = static_cast<WCHAR>(static_cast<unsigned char>(why[n]));
  text[n] = 0;
  JOB_INFO_1W info{};
  info.pStatus = text;
  if (!SetJobW(pdev->hPrinter, pdev->JobId, 1, reinterpret_cast<BYTE*>(&info), 0)) {
    Dbg_TraceError(u"Prnt_FailJob", u"SetJob status fail, error = %d", GetLastError());
  }
  SetLastError(error);
}

int Prnt_FlushAllFinishPage(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Prnt_FlushAllFinishPage";
  Dbg_Trace(kName, u"in");
  DWORD depth = pdev->ThreadJBIGMax;
  if (depth == 0 || depth > PDEV_PAGE_SLOTS) depth = 1;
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
  if (Page_IsJobCancel(pdev, pdev->JobId)) {
    pdev->m_JobData.ExitAllThread = 1;
    return 0;
  }
  int ok;
  if (pdev->flag & PDEV_JOBHEADER) {
    Dbg_Trace(kName, u"call PJL_WriteCloseJobCmd");
    ok = PJL_WriteCloseJobCmd(pdev);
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
