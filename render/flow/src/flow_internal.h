// What the document flow's files share.
#pragma once

#include <render/flow.h>

// The surface's record when its markers and size hold (no job-state checks:
// the end of a cancelled job must still be able to clean up).
PDEV* Flow_RecordOf(SURFOBJ* pso);
// Planes per page: 2 for a twin-colour job, else 1.
DWORD Flow_Planes(const PDEV* pdev);
// The next sheet of an N-up job.
void Flow_NextSheet(PDEV* pdev);
// Adds count blank cells to the N-up sheets, starting a new sheet whenever
// one is full (and the long-paper blank page after the first one).
void Flow_AddBlankCells(PDEV* pdev, DWORD count);
// Page slots the next hand-over takes: the page's planes, and the blank
// page of a long-paper printer when that page ends the first printed side.
DWORD Flow_HandOverSlots(const PDEV* pdev);
// Seconds since tick, for the timing sums.
float Flow_SecondsSince(DWORD tick);
// A line of the timing report to the debugger output.
void Flow_DebugLine(LPCWSTR format, ...);
