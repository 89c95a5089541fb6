// Where the bytes of a spooler job go: a job sink, made when the job starts
// and finished when it ends. The default sink writes each job to its own
// file under the state root, spool/jobs/<id>.prn, which tests and tools read
// back; the print host puts a port's sink in its place. A test can also
// decide each WritePrinter call to make writes fail or fall short.
#pragma once

#include <functional>
#include <memory>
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
  // True for the sinks of the port monitors (OpenPortSink): the printer's
  // language monitor goes above those only, never above the spooler's own
  // job file or a file the user asked for.
  virtual bool IsPort() const { return false; }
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

// Makes the sink of a new job of the printer; null with a system error code
// in *error when it cannot.
using JobSinkFactory =
    std::function<std::unique_ptr<JobSink>(DWORD jobId, const std::string& printer, DWORD* error)>;
// Replaces the maker of sinks for jobs started from now on; null restores
// the file sink. toPorts: its sinks may be ports, so a job whose printer
// names a language monitor waits for the monitor's turn before it has one
// made; false for a maker of files only (no monitor goes above a file, and
// such a job never waits).
void SetJobSinkFactory(JobSinkFactory factory, bool toPorts = true);

// The file that holds the data of job id in the file sink.
std::string JobDataPath(DWORD jobId);

// Asked before each WritePrinter call that has a job: call counts from 1 per
// job. Answer the number of bytes to accept (at most requested; fewer makes
// a short write that still succeeds), or -1 to fail the call with
// ERROR_WRITE_FAULT having taken nothing. Null removes the hook.
using WritePrinterHook = std::function<long(DWORD jobId, unsigned call, DWORD requested)>;
void SetWritePrinterHook(WritePrinterHook hook);

}  // namespace plat
