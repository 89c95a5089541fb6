// Shared between the capability query's own files.
#pragma once

#include <win/winbase.h>

// Appends "%4d|" of value to the text of len characters in buf (cch
// characters with the zero); false, text unchanged, when it does not fit.
bool CAP_AppendNumber(LPWSTR buf, DWORD cch, DWORD* len, int value);
// Trace line of a failed printer data write.
void CAP_TraceWriteFail(LPCWSTR caller, DWORD error);
