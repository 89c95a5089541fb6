// Where the bytes of a spooler job go: a job sink, which the spooler makes
// when the job starts (plat::StartPrintJob chooses it: a file, a port, the
// spooler's own job file) and finishes when it ends. A test can also decide
// each WritePrinter call to make writes fail or fall short.
#pragma once

#include <functional>
#include <string>

#include <win/windef.h>
#include <win/winerror.h>

namespace plat {

class JobSink {
 public:
  virtual ~JobSink() = default;
  // Takes up to size bytes: the count taken (at least 1 when size is not 0),
  // or -1 with a system error code in *error.
  virtual long Write(const BYTE* data, DWORD size, DWORD* error) = 0;
  // The job ended: its data complete (keep) or to be discarded. False when
  // the data could not be completed.
  virtual bool Finish(bool keep) = 0;
  // Why the last Write or Finish failed, for people; empty when unknown.
  virtual std::string Problem() const { return {}; }
  // What the printer sent back (status and capability replies): up to size
  // bytes, waiting at most the port's read time-out. The count (0 when
  // nothing came in time), or -1 with a system error code in *error;
  // ERROR_NOT_SUPPORTED for a port that carries nothing back.
  virtual long Read(BYTE* data, DWORD size, DWORD* error) {
    (void)data, (void)size;
    *error = ERROR_NOT_SUPPORTED;
    return -1;
  }
};

// The spooler's own job file of job id: where the bytes of a job go whose
// printer's port names no device.
std::string JobDataPath(DWORD jobId);

// Asked before each WritePrinter call that has a job: call counts from 1 per
// job. Answer the number of bytes to accept (at most requested; fewer makes
// a short write that still succeeds), or -1 to fail the call with
// ERROR_WRITE_FAULT having taken nothing. Null removes the hook.
using WritePrinterHook = std::function<long(DWORD jobId, unsigned call, DWORD requested)>;
void SetWritePrinterHook(WritePrinterHook hook);

}  // namespace plat
