// The bytes' way to the spooler: the write loop with its retries, the job
// totals and pay-print copy files every piece is counted into, and the mark
// of a job whose stream did not get through.
#include <render/output.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winnls.h>
#include <win/winspool_jobs.h>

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
