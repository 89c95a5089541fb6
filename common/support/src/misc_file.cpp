// Files another process may still hold (remove, rename, copy) and
// fixed-size records kept as Base64 INI values.
#include <support/misc.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winnls.h>

namespace {

// Also the measure for the end of a copy: MISC_CopyFile takes a shorter read as the last one.
constexpr DWORD kCopyBufferBytes = 6451200;

// The position is the value: 0 is "A", 26 is "a", 52 is "0". Base64Value computes the inverse, so
// the two must change together.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;  // "=" and strangers count as zero bits
}

// Counts a started group of three bytes as a whole one: 3 bytes need 4 characters, 4 bytes need 8.
// The zero is not included.
DWORD Base64Chars(DWORD size) { return 4 * ((size + 2) / 3); }

}  // namespace

// Tries again every 200 ms while the deletion fails, for about two seconds, so that a process
// holding the file can let go. At least one attempt is made, because the time is checked only
// after a failure.
int MISC_Remove(LPCWSTR path) {
  constexpr LPCWSTR kName = u"MISC_Remove";
  ULONGLONG start = GetTickCount64();
  while (!DeleteFileW(path)) {
    // Read at once, before another call can replace it.
    DWORD err = GetLastError();
    // Nothing to wait for when there is no such file.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_PARAMETER) break;
    if (GetTickCount64() - start >= 2000) {
      Dbg_TraceError(kName, u"remove %s fail! err = %d", path, err);
      break;
    }
    Sleep(200);
  }
  return 1;
}

// Clears the target first because MoveFileExW without flags refuses an existing one. If the target
// cannot be removed, the move fails and 0 is returned; that case can take the two seconds of
// MISC_Remove.
int MISC_Rename(LPCWSTR oldPath, LPCWSTR newPath) {
  constexpr LPCWSTR kName = u"MISC_Rename";
  if (!oldPath || !newPath) return 0;
  if (GetFileAttributesW(newPath) != INVALID_FILE_ATTRIBUTES) MISC_Remove(newPath);
  Dbg_Trace(kName, u"do rename.");
  int rc = MoveFileExW(oldPath, newPath, 0) ? 1 : 0;
  Dbg_Trace(kName, u"rc = %d", rc);
  return rc;
}

// Appends the source to the target, which is created if missing and keeps what it already holds.
// Returns 1 when done, -1 without memory, -4 when a file cannot be opened and -2 for a read or
// write error or an empty source.
int MISC_CopyFile(LPCWSTR source, LPCWSTR target) {
  constexpr LPCWSTR kName = u"MISC_CopyFile";
  std::unique_ptr<BYTE[]> buf(new (std::nothrow) BYTE[kCopyBufferBytes]);
  if (!buf) {
    Dbg_TraceError(kName, u"alloc memory fail!");
    return -1;
  }
  // Sharing for writing lets the source be opened while another process still has it open for
  // writing.
  HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    Dbg_TraceError(kName, u"can't open source file %s", source ? source : u"");
    return -4;
  }
  HANDLE out = CreateFileW(target, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    Dbg_TraceError(kName, u"can't open target file %s", target ? target : u"");
    return -4;
  }
  int rc = 1;
  ULONGLONG copied = 0;
  for (;;) {
    DWORD got = 0;
    // Zero bytes on the very first read mean an empty source, which is reported as an error; later
    // they mean the normal end.
    if (!ReadFile(in, buf.get(), kCopyBufferBytes, &got, nullptr) || (got == 0 && copied == 0)) {
      Dbg_TraceError(kName, u"read source file data error!");
      rc = -2;
      break;
    }
    if (got == 0) break;  // end of a source whose size is a multiple of the buffer
    DWORD put = 0;
    // A write can succeed with fewer bytes than asked for, so the count is checked too.
    if (!WriteFile(out, buf.get(), got, &put, nullptr) || put != got) {
      Dbg_TraceError(kName, u"write target file data error!");
      rc = -2;
      break;
    }
    copied += got;
    // A source of 6451210 bytes gives one full read and one of 10 bytes, and the copy ends here
    // without a third read.
    if (got < kCopyBufferBytes) break;  // the source reported its end
  }
  CloseHandle(out);
  CloseHandle(in);
  return rc;
}

// Stores the record as one line of Base64 text, which MISC_GetPrivateProfileStruct reads back with
// the same size.
int MISC_WritePrivateProfileStruct(LPCWSTR section, LPCWSTR key, const void* record, DWORD size,
                                   LPCWSTR iniPath) {
  constexpr LPCWSTR kName = u"MISC_WritePrivateProfileStruct";
  if (!record || !section || !key || !iniPath) return 0;
  Dbg_Trace(kName, u"uSizeStruct = %d!", size);
  DWORD chars = Base64Chars(size);
  Dbg_Trace(kName, u"need size %d to save base64 data!", chars + 1);
  std::unique_ptr<WCHAR[]> text(new (std::nothrow) WCHAR[chars + 1]);
  if (!text) {
    Dbg_TraceError(kName, u"MEMALLOC fail!");
    return 0;
  }
  const BYTE* in = static_cast<const BYTE*>(record);
  DWORD o = 0;
  for (DWORD i = 0; i < size; i += 3) {
    // The last group may be short: for 4 bytes the second group has n = 1 and yields two
    // characters followed by "==".
    DWORD n = size - i < 3 ? size - i : 3;
    // Packs three bytes into 24 bits, the first one highest, and takes them out six at a time.
    // Bytes 1, 2, 3 make 0x010203, with the values 0, 16, 8, 3, written as "AQID".
    DWORD group = static_cast<DWORD>(in[i]) << 16 | (n > 1 ? in[i + 1] << 8 : 0) | (n > 2 ? in[i + 2] : 0);
    text[o++] = static_cast<WCHAR>(kBase64[(group >> 18) & 63]);
    text[o++] = static_cast<WCHAR>(kBase64[(group >> 12) & 63]);
    text[o++] = n > 1 ? static_cast<WCHAR>(kBase64[(group >> 6) & 63]) : u'=';
    text[o++] = n > 2 ? static_cast<WCHAR>(kBase64[group & 63]) : u'=';
  }
  text[o] = 0;
  return MISC_WriteProfileString(section, key, text.get(), iniPath) ? 1 : 0;
}

// Reads a record stored by MISC_WritePrivateProfileStruct; size has to be the one used for
// writing. A stored text shorter than expected decodes to zero bytes at the end. The record is not
// touched when 0 is returned.
int MISC_GetPrivateProfileStruct(LPCWSTR section, LPCWSTR key, void* record, DWORD size,
                                 LPCWSTR iniPath) {
  constexpr LPCWSTR kName = u"MISC_GetPrivateProfileStruct";
  if (!record || !section || !key || !iniPath || size == 0) return 0;
  DWORD chars = Base64Chars(size);
  std::unique_ptr<WCHAR[]> text(new (std::nothrow) WCHAR[chars + 1]);
  std::unique_ptr<char[]> ansi(new (std::nothrow) char[chars + 1]);
  // Holds whole groups: a record of 4 bytes has 8 characters, which decode to 6 bytes. Decoding
  // straight into the record would write past its end; the copy below takes only size bytes.
  std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[chars / 4 * 3]);
  if (!text || !ansi || !bytes) {
    Dbg_TraceError(kName, u"MEMALLOC fail!");
    return 0;
  }
  DWORD got = GetPrivateProfileStringW(section, key, u"", text.get(), chars + 1, iniPath);
  if (got == 0) {
    Dbg_TraceError(kName, u"read INI fail!");
    return 0;
  }
  Dbg_Trace(kName, u"convert %d TCHAR to char!", got);
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.get(), static_cast<int>(got),
                              ansi.get(), static_cast<int>(chars), nullptr, nullptr);
  // The conversion gets an explicit length and adds no zero. Filling the rest lets the loop below
  // read all chars characters, the missing ones as zero bits.
  for (DWORD i = static_cast<DWORD>(n > 0 ? n : 0); i <= chars; ++i) ansi[i] = 0;
  DWORD o = 0;
  for (DWORD g = 0; g < chars / 4; ++g) {
    DWORD v = 0;
    // Reverses the packing: "AQID" gives 0, 16, 8, 3 and v becomes 0x010203, split into three
    // bytes below.
    for (DWORD k = 0; k < 4; ++k) v = v << 6 | static_cast<DWORD>(Base64Value(ansi[g * 4 + k]));
    bytes[o++] = static_cast<BYTE>(v >> 16);
    bytes[o++] = static_cast<BYTE>(v >> 8);
    bytes[o++] = static_cast<BYTE>(v);
  }
  std::memcpy(record, bytes.get(), size);
  return 1;
}

// Tries up to three times in a row without a pause. The error traced is that of the last attempt.
BOOL MISC_WriteProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR iniPath) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (WritePrivateProfileStringW(section, key, value, iniPath)) return TRUE;
  }
  Dbg_TraceError(u"MISC_WriteProfileString", u"write %s fail! err = %d", key ? key : u"",
                 GetLastError());
  return FALSE;
}
