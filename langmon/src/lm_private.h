// Shared only by the language monitor's own files.
#pragma once

#include <langmon/lm.h>

#include <cstddef>

#include <plat/profile.h>

// How long the job's status, once read, stands for the units that follow.
inline constexpr DWORD LM_STATUS_RECHECK_MS = 20;

void PL_StartDocPort(MonitorPort* port, LPCWSTR printerName, DWORD jobId, DWORD level);
void PL_EndDocPort(MonitorPort* port);
// Empties the job state of the pass-through for a new document and gives it
// its buffer.
void LM_ResetJob(LM_Job* job);
void LM_FreeBuffer(LM_Job* job);
// Ends the debug copy of the job's bytes: removed unless the monitor's
// trace switch is 2 or more.
void LM_CloseDataCopy(LM_Job* job);
// The tuning a document started now takes.
LM_Tuning LM_NextTuning();
BOOL LM_IsJobCancel();
BOOL LM_IsJobRestart();
// Cancelled or restarted: both checks on one read of the job's status.
BOOL LM_IsJobStopped();
// Sleeps in the pass-through's pauses.
void LM_Pause(DWORD ms);
// Writes keys of the exchange file together: the status monitor, reading
// it at any time, sees all of them or none, and the file is replaced once.
BOOL LM_WriteExchange(const plat::ProfileEntry* entries, std::size_t count);
// The three keys of a message to the status monitor; number holds the
// texts of the message and the time (two 16-character fields).
void LM_MessageEntries(WORD message, LPCWSTR text, WCHAR (&numbers)[2][16], plat::ProfileEntry (&entries)[3]);
