// The trace log compiled into every deliverable: lines under a function's
// name to the debugger output and, when asked, to the shared log file
// "GDI_Driver.log" in the shared documents folder. Off unless the printer's
// data switches it on ("DebugLevel" and the module's own switch).
//
// Each deliverable links its own copy; the status monitor links the copy in
// which every entry point is empty.
#pragma once

#include <win/winbase.h>

enum TraceModule : DWORD {
  TRACE_MODULE_LM = 1,   // language monitor, switch "LM"
  TRACE_MODULE_SM = 2,   // status monitor, switch "SM"
  TRACE_MODULE_UI = 3,   // printer interface, switch "UI"
  TRACE_MODULE_DRV = 4,  // rendering driver, switch "Drv"
  TRACE_MODULE_LIB = 5,  // support library, switch "DLL32"
  TRACE_MODULE_NONE = 255,
};

// Reads the seven switches of the printer, sends their summary to the
// debugger output and sets the module's prefix. Runs again for every new
// device context, sheet or job.
void Dbg_Init(DWORD module, HANDLE printer);
// The switch of the current module, 0 when tracing is off for it.
DWORD GetDebugLevel();

// One line: prefix "[name]::" message. Formats are wide printf formats.
void Dbg_Trace(LPCWSTR name, LPCWSTR format, ...);
// The same with "-------------------------------------->ERROR" appended.
void Dbg_TraceError(LPCWSTR name, LPCWSTR format, ...);
// An indented line under the innermost entered name; shown when level is at
// least the debug level; level 4 is an error.
void Dbg_Print(WORD level, LPCWSTR format, ...);
void Dbg_Enter(WORD level, LPCWSTR name);
void Dbg_Leave(WORD level);

// Traces the bits of the DriverFeature word, one line per named bit.
void MISC_DisplayDriverFeature(DWORD value);
// The label of a DriverFeature bit as that dump shows it; null for a bit
// without one.
LPCWSTR MISC_DriverFeatureLabel(int bit);

// Debug page images (Dbg_WriteNullBMP, ...) belong to the bitmap toolkit:
// support/bitmap.h.
