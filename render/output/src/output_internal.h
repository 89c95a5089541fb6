// Shared by the files of the output module only: the bit-count table, the
// little-endian field writers and the pay-print copy files.
#pragma once

#include <render/output.h>

// For every byte value the number of its set bits.
extern BYTE g_BitCount[256];
void Prnt_BuildBitCount();

inline void PutU32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

inline void PutU16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}

// Byte sum of data added to the job checksum (wrapping at 2^32).
DWORD Out_Checksum(DWORD sum, const BYTE* data, DWORD length);
// Adds written bytes to JobSize and JobChecksum.
void Out_Count(PDEV* pdev, const BYTE* data, DWORD length);
// The pay-print copy file: the 8-bit path followed by the suffix, created
// anew with the bytes. A file that cannot be made is skipped. 1 when written.
int Out_SaveCopy(const char* path, const char* suffix, const BYTE* data, DWORD length);
// The last 16 bytes written, as hex, to the trace.
void Out_TraceTail(LPCWSTR name, const BYTE* data, DWORD length);
