// The list of a printer queue's jobs, as a status monitor reads it.
#include <win/winspool.h>

#include <algorithm>

#include <plat/jobs.h>

#include "internal.h"

// Reports a window of a printer's unfinished jobs: the handle gives the printer name, ended jobs
// are dropped, first and count select from the rest, and structures and strings are packed into
// one buffer. The size is worked out anew on each call, so a job queued after a size query can
// make the next call ask for more.
BOOL EnumJobsW(HANDLE printer, DWORD first, DWORD count, DWORD level, BYTE* buf, DWORD cb, DWORD* needed,
               DWORD* returned) {
  auto name = plat::PrinterNameOf(printer);
  if (!name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level != 1 || !needed || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *returned = 0;
  std::vector<plat::JobRecord> queued;
  for (plat::JobRecord& r : plat::ListJobs(*name)) {
    if (!r.ended && !(r.status & plat::kEndedJobStatus)) queued.push_back(std::move(r));
  }
  // Clamping first keeps the subtraction below from wrapping. With 5 queued jobs, first 3 and
  // count 10 give 2 jobs; first 9 gives none.
  size_t from = std::min<size_t>(first, queued.size());
  size_t n = std::min<size_t>(count, queued.size() - from);
  using P = plat::InfoPacker;
  size_t total = n * sizeof(JOB_INFO_1W);
  for (size_t i = from; i < from + n; ++i) {
    const plat::JobRecord& r = queued[i];
    // Must measure the same strings that are Put below.
    total += P::Bytes(r.printer) + P::Bytes(r.machine) + P::Bytes(r.user) + P::Bytes(r.document) + P::Bytes("RAW");
  }
  *needed = static_cast<DWORD>(total);
  // An empty window needs 0 bytes and succeeds even without a buffer.
  if (cb < total || (!buf && total)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  P packer(buf, total);
  for (size_t i = 0; i < n; ++i) {
    const plat::JobRecord& r = queued[from + i];
    auto* info = reinterpret_cast<JOB_INFO_1W*>(buf) + i;
    *info = JOB_INFO_1W{};
    info->JobId = r.id;
    info->pPrinterName = packer.Put(r.printer);
    info->pMachineName = packer.Put(r.machine);
    info->pUserName = packer.Put(r.user);
    info->pDocument = packer.Put(r.document);
    info->pDatatype = packer.Put("RAW");
    info->Status = r.status;
    info->Priority = 1;
    // Counts from 1 over the whole queue, not the window: with first 3, the first entry has
    // position 4.
    info->Position = static_cast<DWORD>(from + i + 1);
    info->TotalPages = r.pages;
  }
  *returned = static_cast<DWORD>(n);
  return TRUE;
}
