// The driver's software spool read back and cleared: page files of the
// job's spool folder, the record file of a job build, the folder's creation
// at document start and its removal at document end, and the clearing of
// folders that a dead process left behind. Runs on the engine thread of a
// device context; the page files it reads were finished by the pipeline.
#include <render/output.h>

#include <cstdio>
#include <cstdlib>

#include <plat/process.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

#include "output_internal.h"

namespace {

constexpr DWORD kRecordFileHeader = 8;
constexpr DWORD kPageHeader = sizeof(SpoolPageHeader);
// The spool folder's own mark: which process and spooler job own it.
constexpr const char16_t* kOwnerName = u"owner";
constexpr const char16_t kPattern[] = u"xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
constexpr DWORD kPatternChars = sizeof kPattern / sizeof kPattern[0] - 1;

DWORD GetU32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

void UnpackHeader(const BYTE in[kPageHeader], SpoolPageHeader* h) {
  h->width = GetU32(in + 0);
  h->height = GetU32(in + 4);
  h->reserved = GetU32(in + 8);
  h->BlackDotCount = GetU32(in + 12);
  h->dataSize = GetU32(in + 16);
  h->dataLen = GetU32(in + 20);
  h->fwPaper = GetU32(in + 24);
  h->firstPageOri = static_cast<WORD>(in[28] | (in[29] << 8));
}

bool ReadAll(HANDLE file, void* data, DWORD length) {
  DWORD read = 0;
  return ReadFile(file, data, length, &read, nullptr) && read == length;
}

HANDLE OpenShared(LPCWSTR path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Page k's path: folder + k as 8 digits. False when it does not fit.
bool PagePath(LPCWSTR folder, DWORD k, WCHAR path[MAX_PATH]) {
  return SUCCEEDED(StringCchPrintfW(path, MAX_PATH, u"%s%08d", folder, k));
}

// Record i of an open record file: its header, with the file positioned at
// its data. 0 and the failure traced otherwise.
int SeekRecord(LPCWSTR kName, HANDLE file, DWORD index, SpoolPageHeader* header) {
  BYTE head[kRecordFileHeader];
  LONGLONG size = 0;
  if (!SetFilePointerEx(file, 0, nullptr, FILE_BEGIN)) {
    Dbg_TraceError(kName, u"seek file pointer fail");
    return 0;
  }
  if (!ReadAll(file, head, sizeof head) || !GetFileSizeEx(file, &size)) {
    Dbg_TraceError(kName, u"read spool file header fail");
    return 0;
  }
  DWORD pages = GetU32(head), headerSize = GetU32(head + 4);
  if (index >= pages) {
    Dbg_TraceError(kName, u"index %d error, total pages %d", index, pages);
    return 0;
  }
  if (headerSize != kRecordFileHeader) {
    Dbg_TraceError(kName, u"read spool file header fail");
    return 0;
  }
  LONGLONG at = kRecordFileHeader;
  for (DWORD i = 0;; ++i) {
    BYTE packed[kPageHeader];
    if (!ReadAll(file, packed, sizeof packed)) {
      Dbg_TraceError(kName, u"read spool file header fail");
      return 0;
    }
    UnpackHeader(packed, header);
    at += kPageHeader;
    Dbg_Trace(kName, u"spPageHeader.fwPaper = %d", header->fwPaper);
    // A record that reaches past the end of the file was cut short.
    if (at + header->dataLen > size) {
      Dbg_TraceError(kName, u"record %d: %d data bytes recorded, %d in the file", i, header->dataLen,
                     static_cast<int>(size - at));
      return 0;
    }
    if (i == index) return 1;
    if (!SetFilePointerEx(file, header->dataLen, nullptr, FILE_CURRENT)) {
      Dbg_TraceError(kName, u"llseek spool file start pos fail");
      return 0;
    }
    at += header->dataLen;
  }
}

// A name of the spool folder pattern: 'x' a random upper-case hex digit,
// 'y' one of 8, 9, A, B.
void SpoolFolderName(WCHAR out[kPatternChars + 1], unsigned* seed) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  for (DWORD i = 0; i < kPatternChars; ++i) {
    *seed = *seed * 1103515245u + 12345u;
    unsigned r = (*seed >> 16) & 0x7FFF;
    if (kPattern[i] == u'x') out[i] = kHex[r % 16];
    else if (kPattern[i] == u'y') out[i] = kHex[8 + (r % 16 & 3)];
    else out[i] = kPattern[i];
  }
  out[kPatternChars] = 0;
}

bool IsSpoolFolderName(LPCWSTR name) {
  for (DWORD i = 0; i <= kPatternChars; ++i) {
    char16_t c = name[i], p = kPattern[i];
    if (i == kPatternChars) return c == 0;
    bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
    if (p == u'x' ? !hex : p == u'y' ? !(c == u'8' || c == u'9' || c == u'A' || c == u'B') : c != p) return false;
  }
  return false;
}

// The owner mark of a spool folder ("pid job"); false when it is missing
// or unreadable.
bool ReadOwner(LPCWSTR folder, DWORD* pid, DWORD* jobId) {
  WCHAR path[MAX_PATH];
  if (FAILED(StringCchPrintfW(path, MAX_PATH, u"%s%s", folder, kOwnerName))) return false;
  HANDLE file = OpenShared(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  char text[64] = {};
  DWORD read = 0;
  BOOL ok = ReadFile(file, text, sizeof text - 1, &read, nullptr);
  CloseHandle(file);
  unsigned long p = 0, j = 0;
  return ok && std::sscanf(text, "%lu %lu", &p, &j) == 2 && (*pid = p, *jobId = j, true);
}

// Page files, the owner mark and the folder itself. Files the folder does
// not hold are skipped, so a half-made spool goes as well.
void RemoveSpoolFolder(LPCWSTR folder) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(folder, &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      WCHAR path[MAX_PATH];
      if (SUCCEEDED(StringCchPrintfW(path, MAX_PATH, u"%s%s", folder, entry.cFileName)) &&
          !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(path);
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(folder);
}

}  // namespace

int SP_ReadPageFile(LPCWSTR folder, DWORD pageIndex, SpoolPageHeader* header, BYTE* data, DWORD capacity) {
  constexpr LPCWSTR kName = u"SP_ReadPageFile";
  WCHAR path[MAX_PATH];
  if (!folder || !header || !PagePath(folder, pageIndex, path)) return 0;
  HANDLE file = OpenShared(path);
  if (file == INVALID_HANDLE_VALUE) {
    Dbg_TraceError(kName, u"create Spool file for read fail");
    Dbg_TraceError(kName, u"%s", path);
    return 0;
  }
  int rc = 0;
  BYTE packed[kPageHeader];
  LONGLONG size = 0;
  if (!ReadAll(file, packed, sizeof packed) || !GetFileSizeEx(file, &size)) {
    Dbg_TraceError(kName, u"read spool file header fail");
  } else {
    UnpackHeader(packed, header);
    // The page file holds its header and exactly the recorded data: a file
    // cut short or a wrong length field is a damaged page, never sent.
    if (size != static_cast<LONGLONG>(kPageHeader) + header->dataLen) {
      Dbg_TraceError(kName, u"page %d: %d data bytes recorded, %d in the file", pageIndex, header->dataLen,
                     static_cast<int>(size - kPageHeader));
    } else if (!data) {
      rc = 1;
    } else if (capacity < header->dataLen) {
      Dbg_TraceError(kName, u"buffer to small %d / %d", header->dataLen, capacity);
    } else if (!ReadAll(file, data, header->dataLen)) {
      Dbg_TraceError(kName, u"read spool file data fail");
    } else {
      rc = 1;
    }
  }
  CloseHandle(file);
  if (!rc) SetLastError(ERROR_READ_FAULT);
  return rc;
}

DWORD MISC_SP_GetPageCount(LPCWSTR path) {
  constexpr LPCWSTR kName = u"MISC_SP_GetPageCount";
  if (!path) return 0;
  HANDLE file = OpenShared(path);
  if (file == INVALID_HANDLE_VALUE) {
    Dbg_TraceError(kName, u"create Spool file for read fail, %s", path);
    return 0;
  }
  BYTE head[kRecordFileHeader];
  DWORD pages = 0;
  if (!SetFilePointerEx(file, 0, nullptr, FILE_BEGIN)) {
    Dbg_TraceError(kName, u"seek file pointer fail");
  } else if (!ReadAll(file, head, sizeof head)) {
    Dbg_TraceError(kName, u"read spool file header fail");
  } else {
    pages = GetU32(head);
  }
  CloseHandle(file);
  return pages;
}

DWORD MISC_SP_GetPageDataSize(LPCWSTR path, DWORD index, DWORD* paper) {
  constexpr LPCWSTR kName = u"MISC_SP_GetPageDataSize";
  if (!path) return 0;
  HANDLE file = OpenShared(path);
  if (file == INVALID_HANDLE_VALUE) {
    Dbg_TraceError(kName, u"create Spool file for read fail");
    return 0;
  }
  SpoolPageHeader header{};
  DWORD size = 0;
  if (SeekRecord(kName, file, index, &header)) {
    size = header.dataLen;
    if (paper) *paper = header.fwPaper;
    Dbg_Trace(kName, u"fwPaper = %d", header.fwPaper);
  }
  CloseHandle(file);
  return size;
}

int MISC_SP_GetPageData(LPCWSTR path, DWORD index, SpoolPageHeader* header, BYTE* data, DWORD capacity) {
  constexpr LPCWSTR kName = u"MISC_SP_GetPageData";
  if (!path || !header) return 0;
  HANDLE file = OpenShared(path);
  if (file == INVALID_HANDLE_VALUE) {
    Dbg_TraceError(kName, u"create Spool file for read fail");
    return 0;
  }
  int rc = 0;
  if (SeekRecord(kName, file, index, header)) {
    if (capacity < header->dataLen || (!data && header->dataLen)) {
      Dbg_TraceError(kName, u"buffer to small %d / %d", header->dataLen, capacity);
    } else if (!ReadAll(file, data, header->dataLen)) {
      Dbg_TraceError(kName, u"read spool file data fail");
    } else {
      rc = 1;
    }
  }
  CloseHandle(file);
  if (!rc) SetLastError(ERROR_READ_FAULT);
  return rc;
}

int SP_OpenFile(PDEV* pdev) {
  constexpr LPCWSTR kName = u"SP_OpenFile";
  if (pdev->JobBuildEnable) {
    WCHAR value[MAX_PATH] = {};
    MISC_GetPrinterDataString(pdev->hPrinter, u"Job Build", value, sizeof value);
    StringCchCopyW(pdev->SpoolFile, MAX_PATH, value);
    Dbg_Trace(kName, u"SP_OpenFile SpoolFile = %s", pdev->SpoolFile);
  } else if (pdev->BookletMode) {
    Dbg_Trace(kName, u"BookletMode = %d", pdev->BookletMode);
    if (!MISC_GetPathName(pdev->SpoolBookletFile, MAX_PATH, PATH_TEMP | PATH_EXT_SPL)) {
      Dbg_TraceError(kName, u"GetTemp Name for Spooler fail");
      pdev->SpoolBookletFile[0] = 0;
    } else {
      MISC_Remove(pdev->SpoolBookletFile);
    }
    Dbg_Trace(kName, u"lpDevice->SpoolBookletFile = %s", pdev->SpoolBookletFile);
  }
  return 1;
}

int SP_CloseFile(PDEV* pdev) {
  constexpr LPCWSTR kName = u"SP_CloseFile";
  DWORD level = GetDebugLevel();
  Dbg_Trace(kName, u"GetDebugLevel %d", level);
  if (pdev->SpoolBookletFile[0]) MISC_Remove(pdev->SpoolBookletFile);
  if (!pdev->SavePath[0]) return 1;
  WCHAR path[MAX_PATH];
  if (level >= 2) {
    // Kept for inspection: without its owner mark no later job clears it.
    if (SUCCEEDED(StringCchPrintfW(path, MAX_PATH, u"%s%s", pdev->SavePath, kOwnerName))) DeleteFileW(path);
    return 1;
  }
  for (DWORD k = 0; k < pdev->m_JobData.m_FinishCount; ++k) {
    if (!PagePath(pdev->SavePath, k, path)) break;
    Dbg_Trace(kName, u"file %s", path);
    if (!DeleteFileW(path) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      Dbg_TraceError(kName, u"remove spool fail");
      WCHAR line[MAX_PATH + 32];
      StringCchPrintfW(line, MAX_PATH + 32, u"remove %s fail!\n", path);
      OutputDebugStringW(line);
    }
  }
  // Whatever else a failed or cancelled job left (a page written past the
  // count, the owner mark) goes with the folder.
  RemoveSpoolFolder(pdev->SavePath);
  if (GetFileAttributesW(pdev->SavePath) != INVALID_FILE_ATTRIBUTES) {
    WCHAR line[MAX_PATH + 32];
    StringCchPrintfW(line, MAX_PATH + 32, u"remove dir %s fail!\n", pdev->SavePath);
    OutputDebugStringW(line);
  }
  return 1;
}

int SP_CleanStaleSpool(LPCWSTR parent, HANDLE printer) {
  constexpr LPCWSTR kName = u"SP_CleanStaleSpool";
  if (!parent || !parent[0]) return 0;
  int removed = 0;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(parent, &entry);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsSpoolFolderName(entry.cFileName)) continue;
    WCHAR folder[MAX_PATH];
    if (FAILED(StringCchPrintfW(folder, MAX_PATH, u"%s%s/", parent, entry.cFileName))) continue;
    DWORD pid = 0, jobId = 0;
    if (!ReadOwner(folder, &pid, &jobId)) continue;  // not ours to judge (or kept for inspection)
    bool stale = !plat::ProcessExists(pid);
    if (!stale && printer) {
      // A job of this printer that the spooler has ended keeps no folder;
      // a job of another printer is judged by its process alone.
      alignas(8) BYTE buf[2048];
      DWORD needed = 0;
      if (GetJobW(printer, jobId, 1, buf, sizeof buf, &needed)) {
        DWORD status = reinterpret_cast<JOB_INFO_1W*>(buf)->Status;
        stale = (status & (JOB_STATUS_DELETED | JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE)) != 0;
      }
    }
    if (!stale) continue;
    Dbg_Trace(kName, u"remove %s of job %d (process %d)", folder, jobId, pid);
    RemoveSpoolFolder(folder);
    ++removed;
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return removed;
}

int CreateTempSpoolDir(PDEV* pdev) {
  constexpr LPCWSTR kName = u"CreateTempSpoolDir";
  WCHAR parent[MAX_PATH];
  if (FAILED(StringCchCopyW(parent, MAX_PATH, pdev->SavePath)) || !parent[0]) return 0;
  size_t len = 0;
  StringCchLengthW(parent, MAX_PATH, &len);
  if (parent[len - 1] != u'/' && parent[len - 1] != u'\\') {
    if (FAILED(StringCchCatW(parent, MAX_PATH, u"/"))) return 0;
  }
  SP_CleanStaleSpool(parent, pdev->hPrinter);
  unsigned seed = static_cast<unsigned>(GetTickCount64() * 2654435761u) ^ (GetCurrentProcessId() << 16) ^
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(pdev));
  for (int i = 0; i < 10; ++i) {
    WCHAR name[kPatternChars + 1];
    SpoolFolderName(name, &seed);
    WCHAR folder[MAX_PATH];
    if (FAILED(StringCchPrintfW(folder, MAX_PATH, u"%s%s/", parent, name))) return 0;
    if (!CreateDirectoryW(folder, nullptr)) {
      DWORD error = GetLastError();
      Dbg_TraceError(kName, u"Create directory for software spool, fail!, error code = %d", error);
      Dbg_TraceError(kName, u"lpDevice->SavePath = %s", folder);
      // Only a name in use is worth another try; a folder that cannot be
      // made stays so.
      if (error != ERROR_ALREADY_EXISTS) return 0;
      continue;
    }
    // The owner mark lets a later job clear the folder should this process die.
    WCHAR owner[MAX_PATH];
    char text[48];
    int n = std::snprintf(text, sizeof text, "%lu %lu\n", static_cast<unsigned long>(GetCurrentProcessId()),
                          static_cast<unsigned long>(pdev->JobId));
    HANDLE file = INVALID_HANDLE_VALUE;
    if (SUCCEEDED(StringCchPrintfW(owner, MAX_PATH, u"%s%s", folder, kOwnerName))) {
      file = CreateFileW(owner, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    }
    DWORD written = 0;
    bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, text, static_cast<DWORD>(n), &written, nullptr) &&
              written == static_cast<DWORD>(n);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) {
      Dbg_TraceError(kName, u"write the owner of %s fail", folder);
      RemoveSpoolFolder(folder);
      return 0;
    }
    StringCchCopyW(pdev->SavePath, MAX_PATH, folder);
    Dbg_Trace(kName, u"i = %d", i);
    return 1;
  }
  return 0;
}
