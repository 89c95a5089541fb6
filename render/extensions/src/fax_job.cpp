// Fax jobs: the job's data for the status monitor in the fax string file,
// the fax picture (cover page or sender header) drawn by the status monitor
// and loaded as the job's watermark memory. Runs once per fax document, on
// the engine's thread, before any page.
#include <render/fax_job.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <support/misc.h>
#include <support/trace.h>
#include <support/watermark.h>
#include <win/shellapi.h>
#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

constexpr LPCWSTR kStartDoc = u"DrvStartDoc";
constexpr LPCWSTR kWriteIni = u"WriteFaxIniForSM";
constexpr LPCWSTR kCreate = u"BG_CreateFaxFile";

DWORD Get32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

bool SetPrinterText(PDEV* pdev, LPCWSTR name, LPCWSTR text) {
  DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR));
  return SetPrinterDataW(pdev->hPrinter, name, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

void WriteNumber(LPCWSTR key, long value, LPCWSTR path) {
  WCHAR text[16];
  StringCchPrintfW(text, 16, u"%ld", value);
  if (!MISC_WriteProfileString(u"DataForSM", key, text, path)) Dbg_TraceError(kWriteIni, u"write %s fail!", key);
}

// The parameter file of one fax picture: beside its bitmap, so that two fax
// jobs drawn at the same time never read each other's parameters.
bool ParamFileOf(LPCWSTR bmpPath, LPWSTR out) {
  if (FAILED(StringCchCopyW(out, MAX_PATH, bmpPath))) return false;
  int len = lstrlenW(out);
  if (len < 4 || lstrcmpiW(out + len - 4, u".bmp") != 0) return false;
  out[len - 4] = 0;
  return SUCCEEDED(StringCchCatW(out, MAX_PATH, u".ini"));
}

// Has the status monitor draw the picture; true when it ran to its end.
bool DrawPicture(LPCWSTR bmpPath, LONG width, LONG height, PDEV* pdev) {
  WCHAR param[MAX_PATH];
  if (!ParamFileOf(bmpPath, param)) {
    Dbg_TraceError(kCreate, u"parameter file name too long!");
    return false;
  }
  Dbg_Trace(kCreate, u"WM PARAM INI using %s", param);
  Dbg_Trace(kCreate, u"lpDevice->wmFileName = %s", bmpPath);
  // Values that pass the status monitor's checks; 100 is the darkest level.
  pdev->WM.wDensity = 100;
  pdev->WM.wFontSize = 10;
  Dbg_Trace(kCreate, u"lpDevice->WM.wDensity = %d", pdev->WM.wDensity);
  Dbg_Trace(kCreate, u"lpDevice->imgScale = %d", pdev->imgScale);
  double textScale = (pdev->imgScale < 1000 ? pdev->imgScale : 1000) / 1000.0;
  bool made = false;
  if (MISC_CreateUniFile(param) &&
      WM_CreateTextBMP_SaveIni_New(param, bmpPath, &pdev->WM, width, height, 1, static_cast<LONG>(pdev->density), 7,
                                   textScale, pdev->Halftone_tbl, 16, 16, pdev->HalftoneType, pdev->DriverType)) {
    Dbg_Trace(kCreate, u"SMExePath = %s", pdev->wmAppName);
    if (pdev->wmAppName[0]) {
      WCHAR params[MAX_PATH + 20];
      StringCchPrintfW(params, MAX_PATH + 20, u"%s \"%s\"", u"CreateTextBMP", param);
      Dbg_Trace(kCreate, u"params = %s", params);
      made = MISC_ShellExecute(INFINITE, pdev->wmAppName, params, pdev->DriverType) == 1;
    }
  }
  if (!GetDebugLevel()) MISC_Remove(param);
  return made;
}

// The whole BMP file, or null when it is not one of its own stated size.
BYTE* ReadBitmap(LPCWSTR path, DWORD* size) {
  FILE* f = _wfopen(path, u"rb");
  if (!f) {
    Dbg_TraceError(kCreate, u"open fail!");
    return nullptr;
  }
  BYTE* block = nullptr;
  long long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  if (length >= 54 && length <= 0x7FFFFFFF && std::fseek(f, 0, SEEK_SET) == 0) {
    block = static_cast<BYTE*>(std::calloc(static_cast<size_t>(length), 1));
    if (!block) Dbg_TraceError(kCreate, u"lpbuf = NULL");
  }
  bool whole = block && std::fread(block, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length) &&
               block[0] == 'B' && block[1] == 'M' && Get32(block + 2) == static_cast<DWORD>(length);
  std::fclose(f);
  if (!whole) {
    std::free(block);
    return nullptr;
  }
  *size = static_cast<DWORD>(length);
  return block;
}

// Turns the rows of width x height top-down; false (nothing changed) when
// they do not lie inside the block.
bool RowsTopDown(BYTE* block, DWORD size, LONG width, LONG height) {
  DWORD row = ((static_cast<DWORD>(width) + 7) / 8 + 3) / 4 * 4;
  DWORD offset = Get32(block + 10);
  if (offset > size || static_cast<ULONGLONG>(row) * static_cast<ULONGLONG>(height) > size - offset) return false;
  BYTE* scratch = static_cast<BYTE*>(std::malloc(row));
  if (!scratch) {
    Dbg_TraceError(kCreate, u"hMem01 = NULL");
    return false;
  }
  BYTE* rows = block + offset;
  for (LONG i = 0; i < height / 2; ++i) {
    BYTE* top = rows + static_cast<size_t>(i) * row;
    BYTE* bottom = rows + static_cast<size_t>(height - 1 - i) * row;
    std::memcpy(scratch, top, row);
    std::memcpy(top, bottom, row);
    std::memcpy(bottom, scratch, row);
  }
  std::free(scratch);
  return true;
}

}  // namespace

void Fax_StartDoc(SURFOBJ* pso, PDEV* pdev) {
  if (!SetPrinterText(pdev, u"FaxCancel", u"0")) Dbg_TraceError(kStartDoc, u"set FaxCancel error");
  if (!MISC_GetPathName(pdev->wmFileName, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_BMP)) {
    Dbg_TraceError(kStartDoc, u"no name for the fax picture");
    pdev->wmFileName[0] = 0;
  }
  WriteFaxIniForSM(pso);
  if (pdev->wmFileName[0]) {
    BG_CreateFaxFile(pdev->wmFileName, static_cast<LONG>(pdev->pOutPaperFmt.outXPhys),
                     static_cast<LONG>(pdev->pOutPaperFmt.outYPhys), pdev);
  }
}

void WriteFaxIniForSM(SURFOBJ* pso) {
  WCHAR path[MAX_PATH];
  FAX_GetPathName(path, FAX_STRING_FILE);
  if (!path[0]) return;
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    Dbg_Trace(kWriteIni, u"_tfopen NULL!!");
    MISC_CreateUniFile(path);
  }
  PDEV* pdev = ValidatePDEVFromSurfObj(pso);
  if (!pdev) {
    Dbg_TraceError(kWriteIni, u"pso fail!");
    return;
  }
  Dbg_Trace(kWriteIni, u"Xres = %d", 600);
  Dbg_Trace(kWriteIni, u"Yres = %d", pdev->Faxdpi);
  WriteNumber(u"Xres", 600, path);
  WriteNumber(u"Yres", static_cast<long>(pdev->Faxdpi), path);
  WriteNumber(u"enableCoverPage", static_cast<long>(pdev->enableCoverPage), path);
  WriteNumber(u"PaperSize", pdev->dm.dm.dmPaperSize, path);
  WriteNumber(u"Density", static_cast<long>(pdev->density), path);
  WriteNumber(u"Orientation", pdev->orientation == 2 ? 1 : 0, path);
}

void BG_CreateFaxFile(LPCWSTR bmpPath, LONG width, LONG height, PDEV* pdev) {
  if (!pdev || !bmpPath) return;
  Dbg_Trace(kCreate, u"xSize = %d , YSize=%d", width, height);
  Page_FreeWatermark(pdev);
  if (width > 0 && height > 0 && DrawPicture(bmpPath, width, height, pdev)) {
    DWORD size = 0;
    BYTE* block = ReadBitmap(bmpPath, &size);
    bool cover = pdev->enableCoverPage == 1 || pdev->enableCoverPage == 2;
    if (block && cover && !RowsTopDown(block, size, width, height)) {
      Dbg_TraceError(kCreate, u"rows outside the file, dropped");
      std::free(block);
      block = nullptr;
    }
    pdev->lpWM = block;
    pdev->lpWMSize = block ? size : 0;
  }
  if (!GetDebugLevel() && GetFileAttributesW(bmpPath) != INVALID_FILE_ATTRIBUTES && !MISC_Remove(bmpPath)) {
    Dbg_TraceError(kCreate, u"delete BMP create ini file fail!");
  }
  Dbg_Trace(kCreate, u"out");
}
