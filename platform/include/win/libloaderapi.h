// Modules of the running process: the path of the executable.
#pragma once

#include "winbase.h"

// With module null: the full path of the process's executable into buf (cch
// characters). The length copied without the zero; when the path does not
// fit, cch with the text cut and terminated and ERROR_INSUFFICIENT_BUFFER.
// 0 on failure (other modules are not known).
DWORD GetModuleFileNameW(HANDLE module, LPWSTR buf, DWORD cch);
