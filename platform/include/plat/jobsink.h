// Where the bytes of a spooler job go: a job sink. Until jobs are routed to
// ports, every job is written to its own file under the state root,
// spool/jobs/<id>.prn, which tests and tools read back. A test can replace
// the decision of each WritePrinter call to make writes fail or fall short.
#pragma once

#include <functional>
#include <string>

#include <win/windef.h>

namespace plat {

// The file that holds the data of job id (written while the job runs).
std::string JobDataPath(DWORD jobId);

// Asked before each WritePrinter call that has a job: call counts from 1 per
// job. Answer the number of bytes to accept (at most requested; fewer makes
// a short write that still succeeds), or -1 to fail the call with
// ERROR_WRITE_FAULT having taken nothing. Null removes the hook.
using WritePrinterHook = std::function<long(DWORD jobId, unsigned call, DWORD requested)>;
void SetWritePrinterHook(WritePrinterHook hook);

}  // namespace plat
