// Shared only by the language monitor's own files.
#pragma once

#include <langmon/lm.h>

// How long the job's status, once read, stands for the units that follow.
inline constexpr DWORD LM_STATUS_RECHECK_MS = 20;

void PL_StartDocPort(MonitorPort* port, LPCWSTR printerName, DWORD jobId, DWORD level);
void PL_EndDocPort(MonitorPort* port);
// Empties the job state of the pass-through for a new document and gives it
// a zero-filled buffer.
void LM_ResetJob(LM_Job* job);
void LM_FreeBuffer(LM_Job* job);
BOOL LM_IsJobCancel();
BOOL LM_IsJobRestart();
// Cancelled or restarted: both checks on one read of the job's status.
BOOL LM_IsJobStopped();
// Sleeps in the pass-through's pauses.
void LM_Pause(DWORD ms);
