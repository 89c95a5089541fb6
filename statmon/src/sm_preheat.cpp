// The "PREHEAT" verb: a small job of its own that wakes a USB printer and
// warms it up, sent through the spooler (and so through the language
// monitor's turn on the printer's port).
#include <statmon/statmon.h>

#include <cctype>
#include <string>

#include <plat/codepage.h>
#include <plat/jobs.h>
#include <support/preheat.h>
#include <support/trace.h>
#include <win/winspool.h>

namespace {

constexpr LPCWSTR kName = u"SM_Preheat";

bool SameIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && !b[i];
}

// A preheat job of the printer still queued or going out.
bool PreheatQueued(LPCWSTR printer) {
  for (const plat::JobRecord& job : plat::ListJobs(plat::ToUtf8(printer))) {
    if (!job.ended && SameIgnoringCase(job.document, "PreHeat")) return true;
  }
  return false;
}

// Start, the bytes, end; the first step that fails ends the job.
int SendPreheat(HANDLE h) {
  WCHAR docName[] = u"PreHeat";
  DOC_INFO_1W doc{docName, nullptr, nullptr};
  if (!StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc))) {
    Dbg_TraceError(kName, u"StartDocPrinter error, code = %d!\n", static_cast<int>(GetLastError()));
    return 0;
  }
  BYTE bytes[MISC_PREHEAT_JOB_BYTES];
  DWORD size = MISC_PreheatJob(bytes, sizeof bytes), written = 0;
  if (!WritePrinter(h, bytes, size, &written) || written != size) {
    Dbg_TraceError(kName, u"WritePrinter error, code = %d!\n", static_cast<int>(GetLastError()));
    AbortPrinter(h);
    return 0;
  }
  if (!EndDocPrinter(h)) {
    Dbg_TraceError(kName, u"EndDocPrinter error, code = %d!\n", static_cast<int>(GetLastError()));
    return 0;
  }
  return 1;
}

}  // namespace

int SM_Preheat(LPCWSTR printer) {
  if (!printer || !printer[0]) {
    Dbg_TraceError(kName, u"PrinterName is null!");
    return 0;
  }
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printer, &h, &defaults)) {
    Dbg_TraceError(kName, u"Open %s fail!", printer);
    return 0;
  }
  int rc = 0;
  LPCWSTR why = nullptr;
  if (!MISC_PreheatWanted(h, &why)) {
    Dbg_TraceError(kName, u"%s", why);
  } else if (PreheatQueued(printer)) {
    SM_DebugLine(u"job exist!");
    rc = 1;
  } else {
    rc = SendPreheat(h);
  }
  ClosePrinter(h);
  return rc;
}
