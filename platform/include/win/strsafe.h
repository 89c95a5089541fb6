// Wide (UTF-16) string helpers and bounded formatting. Every writer here takes
// the destination's capacity in characters and cuts rather than overflows.
//
// Formats follow the Windows wide printf: in a wide format "%s" is a wide
// string and "%hs"/"%S" a narrow one; "%c" a wide character; lengths h, l,
// ll, I64, z; flags "-+ #0", width and precision (also "*").
#pragma once

#include <cstdarg>

#include "winerror.h"

int lstrlenW(LPCWSTR s);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
// Case-insensitive for ASCII and Latin-1 letters, as the system's compare.
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
// Copies at most max - 1 characters and always terminates (max > 0).
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max);

HRESULT StringCchLengthW(LPCWSTR s, size_t cchMax, size_t* len);
HRESULT StringCchCopyW(LPWSTR dst, size_t cchDest, LPCWSTR src);
HRESULT StringCchCopyNW(LPWSTR dst, size_t cchDest, LPCWSTR src, size_t cchToCopy);
HRESULT StringCchCatW(LPWSTR dst, size_t cchDest, LPCWSTR src);
HRESULT StringCchPrintfW(LPWSTR dst, size_t cchDest, LPCWSTR fmt, ...);
HRESULT StringCchVPrintfW(LPWSTR dst, size_t cchDest, LPCWSTR fmt, va_list args);

HRESULT StringCchCopyA(LPSTR dst, size_t cchDest, LPCSTR src);
HRESULT StringCchCatA(LPSTR dst, size_t cchDest, LPCSTR src);
HRESULT StringCchPrintfA(LPSTR dst, size_t cchDest, LPCSTR fmt, ...)
    __attribute__((format(printf, 3, 4)));
HRESULT StringCchVPrintfA(LPSTR dst, size_t cchDest, LPCSTR fmt, va_list args);
