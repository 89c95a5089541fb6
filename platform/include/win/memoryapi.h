// Named shared memory blocks backed by the paging file: what one process
// writes into a block another process of the same state root reads.
//
// A block is a file of the state root's shm/ folder mapped into memory, so
// the blocks of a test stay in its own root. Unlike the system's, a block
// outlives the handles to it (until the state root is cleared); its size
// only grows.
#pragma once

#include "winbase.h"

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Opens the named block or creates it with sizeLow bytes (zeros). file must
// be INVALID_HANDLE_VALUE (the paging file) and name 1 to 200 characters
// of letters, digits, '.', '_' and '-'. After success GetLastError() is
// ERROR_ALREADY_EXISTS when the block was there already, else
// ERROR_SUCCESS. Null on failure.
HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES* attrs, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name);
// The named block, or null with ERROR_FILE_NOT_FOUND when it does not exist.
HANDLE OpenFileMappingA(DWORD access, BOOL inheritHandle, LPCSTR name);
// Maps bytes of the block from the offset (0: all of it from the offset).
// Null with the last error when the range lies outside the block. The view
// stays valid after the handle is closed, until UnmapViewOfFile.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID base);
