// The trace log of the status monitor: every entry point is empty.
#include <support/trace.h>

void Dbg_Init(DWORD, HANDLE) {}
DWORD GetDebugLevel() { return 0; }
void Dbg_Trace(LPCWSTR, LPCWSTR, ...) {}
void Dbg_TraceError(LPCWSTR, LPCWSTR, ...) {}
void Dbg_Print(WORD, LPCWSTR, ...) {}
void Dbg_Enter(WORD, LPCWSTR) {}
void Dbg_Leave(WORD) {}
