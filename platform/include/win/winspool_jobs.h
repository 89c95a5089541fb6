// The spooler's print jobs: a job is started on an open printer handle,
// receives the job stream through WritePrinter and is ended (or aborted) on
// the same handle. GetJobW answers the job's document, user and machine.
//
// Where the bytes of a job go: plat::StartPrintJob (plat/jobs.h).
#pragma once

#include "winbase.h"

struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};

struct JOB_INFO_1W {
  DWORD JobId;
  LPWSTR pPrinterName;
  LPWSTR pMachineName;
  LPWSTR pUserName;
  LPWSTR pDocument;
  LPWSTR pDatatype;
  LPWSTR pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SYSTEMTIME Submitted;
};

inline constexpr DWORD JOB_STATUS_PAUSED = 0x1;
inline constexpr DWORD JOB_STATUS_ERROR = 0x2;
inline constexpr DWORD JOB_STATUS_DELETING = 0x4;
inline constexpr DWORD JOB_STATUS_SPOOLING = 0x8;
inline constexpr DWORD JOB_STATUS_PRINTING = 0x10;
inline constexpr DWORD JOB_STATUS_PRINTED = 0x80;
inline constexpr DWORD JOB_STATUS_DELETED = 0x100;
// The printer takes no data: the job waits at its port.
inline constexpr DWORD JOB_STATUS_BLOCKED_DEVQ = 0x200;
inline constexpr DWORD JOB_STATUS_RESTART = 0x800;
inline constexpr DWORD JOB_STATUS_COMPLETE = 0x1000;

inline constexpr DWORD JOB_CONTROL_PAUSE = 1;
inline constexpr DWORD JOB_CONTROL_RESUME = 2;
inline constexpr DWORD JOB_CONTROL_CANCEL = 3;
inline constexpr DWORD JOB_CONTROL_RESTART = 4;
inline constexpr DWORD JOB_CONTROL_DELETE = 5;

inline constexpr DWORD ERROR_PRINT_CANCELLED = 63;
inline constexpr DWORD ERROR_SPL_NO_STARTDOC = 3004;

// Level 1 only. The job's identifier, or 0 with the last error set (a job
// already running on the handle: ERROR_INVALID_PARAMETER).
DWORD StartDocPrinterW(HANDLE printer, DWORD level, BYTE* docInfo);
// Ends the handle's job: its data are complete. FALSE when the sink could not
// finish them (the job is then marked in error).
BOOL EndDocPrinter(HANDLE printer);
// Ends the handle's job as deleted; its data are discarded.
BOOL AbortPrinter(HANDLE printer);
// Appends up to cb bytes to the handle's job; written says how many were
// taken. FALSE (ERROR_SPL_NO_STARTDOC) without a job on the handle, or when
// the sink fails; a failed call may still have taken some bytes.
BOOL WritePrinter(HANDLE printer, const void* buf, DWORD cb, DWORD* written);
// Level 1 only; the strings follow the record in the caller's buffer.
BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* buf, DWORD cb, DWORD* needed);
// Level 0 with a command only: JOB_CONTROL_CANCEL or JOB_CONTROL_DELETE mark
// the job (of the handle's printer, from any process) as deleting: GetJobW
// shows JOB_STATUS_DELETING, the job's next WritePrinter fails with
// ERROR_PRINT_CANCELLED and it ends as deleted. PAUSE and RESUME set and
// clear JOB_STATUS_PAUSED; RESTART sets JOB_STATUS_RESTART. Level 1 with command 0 takes only the record's
// pStatus: the running job's status text, kept as the reason it failed.
// An ended job cannot be changed (ERROR_INVALID_PARAMETER).
BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, BYTE* info, DWORD command);
// Level 1 only: up to `count` jobs of the handle's printer that have not
// ended, from position `first` (0 the oldest), as GetJobW gives them, the
// strings after the records; *returned says how many. FALSE with
// ERROR_INSUFFICIENT_BUFFER and *needed when buf is too small.
BOOL EnumJobsW(HANDLE printer, DWORD first, DWORD count, DWORD level, BYTE* buf, DWORD cb, DWORD* needed,
               DWORD* returned);

// The user's default printer. GetDefaultPrinterW: the name with its
// terminator into buf of *size characters; *size is set to the characters
// needed (ERROR_INSUFFICIENT_BUFFER when buf is too small,
// ERROR_FILE_NOT_FOUND when there is none or it was removed).
// SetDefaultPrinterW: an installed printer's name (ERROR_INVALID_PRINTER_NAME
// otherwise); null or empty clears it.
BOOL GetDefaultPrinterW(LPWSTR buf, DWORD* size);
BOOL SetDefaultPrinterW(LPCWSTR name);
