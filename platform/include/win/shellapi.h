// Starting a program through the shell.
#pragma once

#include "winerror.h"

inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x40;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x400;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;

struct SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  void* hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;        // the program
  LPCWSTR lpParameters;  // its command line, split by the Windows quoting rules
  LPCWSTR lpDirectory;
  int nShow;             // SW_HIDE: no terminal input
  void* hInstApp;
  HANDLE hProcess;       // with SEE_MASK_NOCLOSEPROCESS; wait on it, then close it
};

// Only the "open" verb (or none) is known; the program is started directly,
// never through a shell, so parameters cannot run other commands.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
