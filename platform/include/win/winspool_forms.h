// The spooler's forms: named paper sizes shared by every printer of the
// machine. The standard forms are built in; drivers and users add their
// own. Kept in the platform store.
#pragma once

#include "winbase.h"
#include "wingdi.h"

inline constexpr DWORD ERROR_INVALID_FORM_NAME = 1902;

inline constexpr DWORD FORM_USER = 0x0;
inline constexpr DWORD FORM_BUILTIN = 0x1;
inline constexpr DWORD FORM_PRINTER = 0x2;

// A form: size and imageable area in thousandths of a millimetre.
struct FORM_INFO_1W {
  DWORD Flags;
  LPWSTR pName;
  SIZEL Size;
  RECTL ImageableArea;
};

// Level 1 only. The names follow the records in the caller's buffer. With a
// buffer too small (or none) it fails with ERROR_INSUFFICIENT_BUFFER and
// the size needed; forms come in the order they were added, built-in first.
BOOL EnumFormsW(HANDLE printer, DWORD level, BYTE* buf, DWORD cb, DWORD* needed, DWORD* returned);
// Adds a user or printer form (level 1); ERROR_FILE_EXISTS when the name is
// taken. Names are at most 63 characters and compare without case.
BOOL AddFormW(HANDLE printer, DWORD level, BYTE* form);
// Built-in forms cannot be deleted (ERROR_INVALID_PARAMETER).
BOOL DeleteFormW(HANDLE printer, LPCWSTR name);
