// Writing encoded pages into the driver's software spool: one file per page
// in the job's spool folder, or one record appended to a record file (the
// job build). Each page is a 30-byte header written field by field and its
// data. Reading them back is the spool output's.
#include <render/output.h>

#include <cstdio>

#include <support/trace.h>
#include <win/strsafe.h>

#include "output_internal.h"

namespace {

void PackHeader(const SpoolPageHeader* h, BYTE out[30]) {
  PutU32(out + 0, h->width);           // width in pixels
  PutU32(out + 4, h->height);          // height in lines
  PutU32(out + 8, 0);                  // reserved
  PutU32(out + 12, h->BlackDotCount);  // black dots
  PutU32(out + 16, h->dataSize);       // page data bytes before encryption
  PutU32(out + 20, h->dataLen);        // bytes that follow
  PutU32(out + 24, h->fwPaper);        // paper type code
  PutU16(out + 28, h->firstPageOri);   // first-page orientation
}

bool WriteAll(HANDLE file, const BYTE* data, DWORD length) {
  DWORD written = 0;
  return WriteFile(file, data, length, &written, nullptr) && written == length;
}

}  // namespace

int SP_WritePageFile(LPCWSTR folder, DWORD pageIndex, const SpoolPageHeader* header, const BYTE* data) {
  constexpr LPCWSTR kName = u"SP_WritePageFile";
  if (!folder || !header || (!data && header->dataLen)) return 0;
  WCHAR path[MAX_PATH];
  if (FAILED(StringCchPrintfW(path, MAX_PATH, u"%s%08d", folder, pageIndex))) return 0;
  Dbg_Trace(kName, u"Create %s", path);
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Dbg_TraceError(kName, u"create Spool file for read fail");
    return 0;
  }
  Dbg_Trace(kName, u"lpPageHeader.width = %d", header->width);
  Dbg_Trace(kName, u"lpPageHeader.height = %d", header->height);
  BYTE packed[sizeof(SpoolPageHeader)];
  PackHeader(header, packed);
  int rc = 0;
  if (!WriteAll(file, packed, sizeof packed)) {
    Dbg_TraceError(kName, u"write spool page header fail");
  } else if (!WriteAll(file, data, header->dataLen)) {
    Dbg_TraceError(kName, u"write spool page data fail");
  } else {
    Dbg_Trace(kName, u"write page info done");
    rc = 1;
  }
  CloseHandle(file);
  if (!rc) {
    // A page that did not fit (disk full, folder gone) leaves no half file
    // that a later read could take for a page.
    DWORD error = GetLastError();
    DeleteFileW(path);
    SetLastError(error);
  }
  Dbg_Trace(kName, u"out rc = %d", rc);
  return rc;
}

int MISC_SP_WritePageData(LPCWSTR path, const SpoolPageHeader* header, const BYTE* data) {
  constexpr LPCWSTR kName = u"MISC_SP_WritePageData";
  if (!path || !header || (!data && header->dataLen)) return 0;
  Dbg_Trace(kName, u"Open Spool file %s for read", path);
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BYTE head[8];
  if (file == INVALID_HANDLE_VALUE) {
    Dbg_Trace(kName, u"Create new spool file!");
    file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      Dbg_TraceError(kName, u"create Spool file for read fail");
      return 0;
    }
    PutU32(head, 0);      // pages
    PutU32(head + 4, 8);  // header size
    if (!WriteAll(file, head, 8)) {
      Dbg_TraceError(kName, u"write spool file header fail");
      CloseHandle(file);
      return 0;
    }
  }
  auto get = [](const BYTE* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
  };
  int rc = 0;
  DWORD read = 0;
  if (!SetFilePointerEx(file, 0, nullptr, FILE_BEGIN)) {
    Dbg_TraceError(kName, u"seek file pointer fail");
  } else if (!ReadFile(file, head, 8, &read, nullptr) || read != 8) {
    Dbg_TraceError(kName, u"read spool file header fail");
  } else {
    // The record goes after the records the header counts, not at the end
    // of the file: what an interrupted append left there is overwritten.
    DWORD pages = get(head), headerSize = get(head + 4);
    Dbg_Trace(kName, u"spHeader.pages = %d", pages);
    LONGLONG size = 0;
    LONGLONG at = headerSize;
    bool walked = GetFileSizeEx(file, &size) && headerSize >= 8 && headerSize <= size &&
                  SetFilePointerEx(file, headerSize, nullptr, FILE_BEGIN);
    if (!walked) Dbg_TraceError(kName, u"read spool file header fail");
    for (DWORD i = 0; walked && i < pages; ++i) {
      BYTE rec[sizeof(SpoolPageHeader)];
      if (!ReadFile(file, rec, sizeof rec, &read, nullptr) || read != sizeof rec) {
        Dbg_TraceError(kName, u"read spool file header fail");
        walked = false;
        continue;
      }
      // A damaged length must not send the new record far past the file.
      at += sizeof rec + static_cast<LONGLONG>(get(rec + 20));
      if (at > size || !SetFilePointerEx(file, get(rec + 20), nullptr, FILE_CURRENT)) {
        Dbg_TraceError(kName, u"llseek spool file start pos fail");
        walked = false;
      }
    }
    if (walked) {
      Dbg_Trace(kName, u"count = %d", pages);
      Dbg_Trace(kName, u"lpPageHeader.width = %d", header->width);
      Dbg_Trace(kName, u"lpPageHeader.height = %d", header->height);
      Dbg_Trace(kName, u"lpPageHeader.fwPaper = %d", header->fwPaper);
      BYTE packed[sizeof(SpoolPageHeader)];
      PackHeader(header, packed);
      if (!WriteAll(file, packed, sizeof packed)) {
        Dbg_TraceError(kName, u"write spool page header fail");
      } else if (Dbg_Trace(kName, u"write page info done"), !WriteAll(file, data, header->dataLen)) {
        Dbg_TraceError(kName, u"write spool page data fail");
      } else if (Dbg_Trace(kName, u"write page data done"), !SetFilePointerEx(file, 0, nullptr, FILE_BEGIN)) {
        Dbg_TraceError(kName, u"seek file pointer fail");
      } else {
        PutU32(head, pages + 1);  // pages; the header size stays as read
        if (!WriteAll(file, head, 8)) {
          Dbg_TraceError(kName, u"update spool file header fail");
        } else {
          Dbg_Trace(kName, u"write page rec header done");
          rc = 1;
        }
      }
    }
  }
  CloseHandle(file);
  Dbg_Trace(kName, u"out rc = %d", rc);
  return rc;
}
