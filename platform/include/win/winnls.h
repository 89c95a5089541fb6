// Code page conversions. The ANSI code page is Windows-1252; conversions to
// it never use best-fit look-alikes: an unmappable character becomes the
// default character "?" and is reported through lpUsedDefaultChar.
#pragma once

#include "winbase.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

UINT GetACP();

// As the system's: cbMultiByte/cchWideChar of -1 include the terminating
// zero; an output size of 0 asks for the size needed. Returns the number of
// units written (or needed), 0 on failure with ERROR_INSUFFICIENT_BUFFER,
// ERROR_NO_UNICODE_TRANSLATION or ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbMultiByte, LPWSTR dst,
                        int cchWideChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchWideChar, LPSTR dst,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);
