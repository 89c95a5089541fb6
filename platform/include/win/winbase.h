// Kernel services of the platform interface: last error, clocks, waits,
// kernel objects (named mutexes, processes, files), folders, profile (INI)
// files, debugger output, system version and memory.
#pragma once

#include <cstdio>

#include "winerror.h"

// ---- last error, clocks -------------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD code);

DWORD GetTickCount();        // milliseconds since an arbitrary start, wraps
ULONGLONG GetTickCount64();
void Sleep(DWORD ms);

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
void GetLocalTime(SYSTEMTIME* st);
void GetSystemTime(SYSTEMTIME* st);

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// ---- debugger output ------------------------------------------------------
// One process-wide sink: silent unless QUORLEN_DEBUG_OUTPUT is "stderr" or a
// file path (appended to). No line end is added.
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);

// ---- kernel objects -------------------------------------------------------
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// WAIT_TIMEOUT is in winerror.h.

struct SECURITY_ATTRIBUTES;

// Named mutexes are system-wide (every process of the same state root).
// After a successful create, GetLastError() is ERROR_ALREADY_EXISTS when some
// other handle to the same name is open, else ERROR_SUCCESS.
HANDLE CreateMutexW(SECURITY_ATTRIBUTES* attrs, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);
// Mutexes, processes, threads and events. Returns WAIT_OBJECT_0,
// WAIT_TIMEOUT or WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
BOOL CloseHandle(HANDLE handle);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
inline constexpr DWORD STILL_ACTIVE = 259;
// Ends a started program at once; its exit code becomes exitCode.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

// Threads and events of this process. A thread handle is signalled when its
// function has returned; closing it does not stop the thread. Events have no
// names here (name must be null). Waits block without using the processor.
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID param);
// flags must be 0 (no suspended start). Null with the last error set when no
// thread can be started.
HANDLE CreateThread(SECURITY_ATTRIBUTES* attrs, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, DWORD* threadId);
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
// Accepted and remembered; every thread runs at the process's priority.
BOOL SetThreadPriority(HANDLE thread, int priority);
// STILL_ACTIVE while the thread runs, then its function's answer.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
HANDLE CreateEventW(SECURITY_ATTRIBUTES* attrs, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
// Threads and events only. WAIT_OBJECT_0 + index of the first signalled
// handle (waitAll: WAIT_OBJECT_0 once all are), WAIT_TIMEOUT, or WAIT_FAILED
// for a bad handle or count. An auto-reset event is reset by the wait it
// ends.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);

// ---- files ------------------------------------------------------------------
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_APPEND_DATA = 0x4;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* attrs,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buf, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buf, DWORD toWrite, DWORD* written, void* overlapped);
BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPos, DWORD method);
BOOL GetFileSizeEx(HANDLE file, LONGLONG* size);
BOOL FlushFileBuffers(HANDLE file);
BOOL DeleteFileW(LPCWSTR path);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* attrs);
BOOL RemoveDirectoryW(LPCWSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
// A folder's entries other than "." and "..", one per call: the first with
// its listing handle (INVALID_HANDLE_VALUE when the folder cannot be read),
// then FALSE with ERROR_NO_MORE_FILES at the end. The folder is named
// itself, without a wildcard.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;  // FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL
  WCHAR cFileName[MAX_PATH];
};
HANDLE FindFirstFileW(LPCWSTR folder, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);
// The C runtime's wide fopen; mode as fopen's ("rb", "a+", ...).
FILE* _wfopen(LPCWSTR path, LPCWSTR mode);
// The C runtime's descriptor of a stream, and the size change of the file
// behind a descriptor (longer: zeros, without taking disk space where the
// file system allows). _chsize_s answers 0 or an errno value.
int _fileno(FILE* stream);
int _chsize_s(int fd, LONGLONG size);

// ---- folders ------------------------------------------------------------------
// Folders live under the state root (see plat/state.h). Each returns the
// length written without the terminating zero, or the size needed (with the
// zero) when the buffer is too small, or 0 on failure.
DWORD GetTempPathW(DWORD cch, LPWSTR buf);  // ends in the separator
UINT GetWindowsDirectoryW(LPWSTR buf, UINT cch);
UINT GetSystemDirectoryW(LPWSTR buf, UINT cch);
// The 32-bit (x86) system folder of a 64-bit system.
UINT GetSystemWow64DirectoryW(LPWSTR buf, UINT cch);
DWORD GetCurrentDirectoryW(DWORD cch, LPWSTR buf);
// Creates dir + prefix (first 3 characters) + 4 hex digits + ".tmp" when
// unique is 0; returns the number used, 0 on failure.
UINT GetTempFileNameW(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR out);

// ---- profile (INI) files ------------------------------------------------------
// A file that starts with FF FE is UTF-16LE and stays so; any other is read
// and written in the ANSI code page. Sections and keys compare without case.
// Writes are atomic (temporary file and rename) under a lock shared by every
// process, so a reader sees the old or the new file, never a mix.
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD cch,
                               LPCWSTR file);
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file);
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD cch, LPCWSTR file);
DWORD GetPrivateProfileSectionNamesW(LPWSTR out, DWORD cch, LPCWSTR file);
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file);
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR out, DWORD cch,
                               LPCSTR file);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// ---- system ---------------------------------------------------------------------
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
// Answers a fixed NT version (10.0), the family the driver code expects.
BOOL GetVersionExW(OSVERSIONINFOW* info);

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
};
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

// Processors the calling process may run on (its affinity, not the
// machine's count), at least 1.
inline constexpr WORD ALL_PROCESSOR_GROUPS = 0xFFFF;
DWORD GetActiveProcessorCount(WORD groupNumber);
