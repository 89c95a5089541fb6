// The spooler's jobs: how a job starts and where its bytes go, and the jobs
// as tools list them: every job of the store with its pages, size, status
// and the reason it failed, and the short history of ended jobs the store
// keeps. Jobs on different printer handles run at once, from any threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <win/windef.h>
#include <win/winspool_jobs.h>

namespace plat {

struct JobRecord {
  DWORD id = 0;
  std::string printer, document, user, machine;
  DWORD status = 0;  // JOB_STATUS_* flags
  DWORD pages = 0;
  unsigned long long size = 0;
  std::int64_t submitted = 0;  // seconds since 1970, UTC
  std::int64_t ended = 0;      // 0 while running
  std::string problem;         // why it failed, empty otherwise
};

// Starts a spooler job on the printer handle, as StartDocPrinterW (level 1)
// does, with the reason when it cannot. The job's bytes go to
// doc.pOutputFile when it names one (an absolute path: a regular file is
// replaced only by a whole job, a FIFO or device is written as the job
// comes); else to the printer's own port, opened by the port monitor its
// device URI names (plat::PortDeviceUri), with the language monitor the
// printer's driver names above it; a printer whose port names no device
// keeps them in the spooler's job file (JobDataPath). A port that fails
// ends the job: its later writes fail as cancelled, EngCheckAbort answers
// TRUE on a device given the handle (plat::EngSetDevicePrinter), and the job
// ends in error with the port's reason. The job id, or 0 with the last
// error set and the reason in *reason.
DWORD StartPrintJob(HANDLE printer, const DOC_INFO_1W& doc, std::string* reason);

// Whether the bytes of a job this process runs go to its printer's own
// port (not to an output file or the spooler's job file).
bool JobGoesToPort(DWORD id);

// How many ended jobs the store keeps; older ones are forgotten as new ones end.
inline constexpr int kJobHistory = 50;

// The jobs of printer (every printer when empty), oldest first.
std::vector<JobRecord> ListJobs(std::string_view printer = {});
std::optional<JobRecord> FindJob(DWORD id);
// The bytes a job running in this process has written so far (0 for a job
// this process does not run). The store's size follows a few times a second.
unsigned long long JobBytesWritten(DWORD id);
// The number of pages of a job, as its producer counts them.
bool SetJobPages(DWORD id, DWORD pages);
// Records why a job failed (a port that could not be opened, ...).
bool SetJobProblem(DWORD id, std::string_view problem);
// Marks a running job as waiting at its port for a printer that takes no
// data (JOB_STATUS_BLOCKED_DEVQ), or clears the mark.
bool SetJobWaiting(DWORD id, bool waiting);
// "printing", "cancelled", "error", "printed", ... for people.
std::string JobStatusText(DWORD status);

}  // namespace plat
