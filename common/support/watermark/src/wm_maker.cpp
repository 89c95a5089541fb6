// Bitmaps of watermark items made by others: the parameter file of the
// status monitor for text watermarks, and the MAKEWM exchange with the
// watermark maker program of the page-description variants.
#include <cmath>
#include <cstring>

#include <support/bitmap.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/wingdi_dc.h>
#include <win/winspool.h>

#include "wm_internal.h"

namespace {

// Gets watermark bitmaps drawn by outside programs or converted by the bitmap toolkit, and records
// the results in the item. WM_CreateTextBMP_SaveIni_New only writes the parameter file; its caller
// runs the program. MakeWM does a whole exchange: it writes a request into an INI file, runs the
// maker, and reads size and result from the same file. WM_CreateMtiWM chooses the path by kind:
// text goes through WM_MakeTextItemBitmap to MakeWM, while pictures are converted and then
// measured by ReadBmpSize. Success on either path fills tcFileName, ulWMWidth and ulWMLength.
constexpr DWORD kMakerWaitMs = 10000;

BOOL WriteString(LPCWSTR ini, LPCWSTR key, LPCWSTR value) {
  return MISC_WriteProfileString(u"MAKEWM", key, value, ini);
}

BOOL WriteNumber(LPCWSTR ini, LPCWSTR key, LONG value) {
  // Sixteen characters hold any 32-bit number: -2147483648 takes 11 and the closing zero.
  WCHAR text[16];
  StringCchPrintfW(text, 16, u"%ld", static_cast<long>(value));
  return WriteString(ini, key, text);
}

LONG ReadNumber(LPCWSTR ini, LPCWSTR key, LONG def) {
  return static_cast<LONG>(GetPrivateProfileIntW(u"MAKEWM", key, def, ini));
}

// One character from the Hebrew and Arabic ranges or their presentation forms is enough to mark
// the whole text. Null and empty text count as left to right.
bool IsRightToLeft(LPCWSTR text) {
  for (; text && *text; ++text) {
    char16_t c = *text;
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) {
      return true;
    }
  }
  return false;
}

// Width and height of a BMP file from its information header (40-byte or
// 12-byte form). false when the file is not a BMP.
bool ReadBmpSize(LPCWSTR path, DWORD* width, DWORD* height) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  // 26 bytes reach to the end of the height field of the 40-byte header; the 12-byte form has its
  // height complete after 22, hence the two length tests below.
  BYTE h[26] = {};
  DWORD got = 0;
  BOOL ok = ReadFile(f, h, sizeof h, &got, nullptr);
  CloseHandle(f);
  if (!ok || got < 22 || h[0] != 'B' || h[1] != 'M') return false;
  DWORD headerSize = static_cast<DWORD>(h[14] | h[15] << 8 | h[16] << 16) | static_cast<DWORD>(h[17]) << 24;
  if (headerSize == 12) {
    *width = static_cast<DWORD>(h[18] | h[19] << 8);
    *height = static_cast<DWORD>(h[20] | h[21] << 8);
    return true;
  }
  if (got < 26) return false;
  LONG w = static_cast<LONG>(static_cast<DWORD>(h[18] | h[19] << 8 | h[20] << 16) | static_cast<DWORD>(h[21]) << 24);
  LONG ht = static_cast<LONG>(static_cast<DWORD>(h[22] | h[23] << 8 | h[24] << 16) | static_cast<DWORD>(h[25]) << 24);
  // A negative height is valid and means rows stored top-down, so its magnitude is returned.
  // INT32_MIN is refused because it has no positive counterpart.
  if (w <= 0 || ht == 0 || ht == INT32_MIN) return false;
  *width = static_cast<DWORD>(w);
  *height = static_cast<DWORD>(ht < 0 ? -ht : ht);
  return true;
}

// An image item's picture (BMP, PNG, JPEG) as a BMP at target; 1 or -1.
int ConvertImage(LPCWSTR source, LPCWSTR target) {
  // An earlier file at the target goes first, so that it cannot pass for the result of a
  // conversion that failed.
  MISC_Remove(target);
  return iBitmap_ConvertToBmp(nullptr, source, target) == 1 ? 1 : -1;
}

int FirstCharSet(const LOGFONTW* font, const void*, DWORD, LPARAM param) {
  *reinterpret_cast<BYTE*>(param) = font->lfCharSet;
  // Returning 0 ends the enumeration, so the character set of the first font reported is the one
  // kept.
  return 0;
}

}  // namespace

BYTE WM_FaceCharSet(LPCWSTR face) {
  LOGFONTW lf{};
  lstrcpynW(lf.lfFaceName, face ? face : u"", LF_FACESIZE);
  // DEFAULT_CHARSET makes the enumeration match the face by name whatever its character set. If no
  // font is reported, the ANSI_CHARSET set below stays as the answer.
  lf.lfCharSet = DEFAULT_CHARSET;
  BYTE charset = ANSI_CHARSET;
  EnumFontFamiliesExW(nullptr, &lf, FirstCharSet, reinterpret_cast<LPARAM>(&charset), 0);
  return charset;
}

DWORD WM_MakeWMColor(WORD density) {
  // Turns a density in percent into a grey level, with the ink share rounded up: 60 gives (15360 +
  // 99) / 100 = 154, and 256 - 154 = 102, so the colour is 0x666666. Density 100 gives 0, which is
  // black.
  DWORD g = (256 - (256u * density + 99) / 100) & 0xFF;
  return g | g << 8 | g << 16;
}

int WM_CreateTextBMP_SaveIni_New(LPCWSTR paramFile, LPCWSTR bmpPath, const TyWM* rec,
                                 LONG width, LONG height, LONG dstScale, LONG pageDensity,
                                 LONG maxDensity, double textScale, const BYTE* cell, LONG tableW,
                                 LONG tableH, DWORD halftoneType, DWORD driverType) {
  constexpr LPCWSTR kName = u"WM_CreateTextBMP_SaveIni_New";
  Dbg_Trace(kName, u"In");
  (void)cell;
  if (!paramFile || !paramFile[0] || !rec) {
    Dbg_TraceError(kName, u"bad arguments");
    return 0;
  }
  Dbg_Trace(kName, u"maxDensity = %d given, 7 written", static_cast<int>(maxDensity));
  WCHAR text[WM_STRING_CHARS];
  lstrcpynW(text, rec->szString, WM_STRING_CHARS);
  // Both the text and the parameter block must be written for a result of 1. The block is still
  // attempted after the text fails, but cannot turn the result back to 1.
  int rc = MISC_WriteProfileString(u"Job Information", u"Text", text, paramFile) ? 1 : 0;

  TvxWM vx;
  // The structure goes to the file as raw bytes, so it is zeroed first to give the fields not set
  // here, and any padding, a defined value.
  std::memset(&vx, 0, sizeof vx);
  std::memcpy(&vx.wm, rec, sizeof(TyWM));
  // The strings are terminated in the copy, as the caller's record is const and may lack the
  // closing zeros.
  WM_TerminateStrings(&vx.wm);
  vx.nWidth = width;
  vx.nHeight = height;
  vx.nDstScale = dstScale;
  vx.nPageDensity = pageDensity;
  vx.nMaxPageDensity = 7;
  // The nearest lower whole number; the tiny bias keeps 0.29 x 100 at 29.
  vx.nTextScale = static_cast<LONG>(std::floor(textScale * 100.0 + 1e-9));
  vx.nTableW = tableW;
  vx.nTableH = tableH;
  lstrcpynW(vx.wmFileName, bmpPath ? bmpPath : u"", WM_PATH_CHARS);
  vx.HalftoneType = halftoneType;
  vx.DriverType = driverType;
  if (!MISC_WritePrivateProfileStruct(u"Job Information", u"Param", &vx, sizeof vx, paramFile)) {
    Dbg_TraceError(kName, u"write watermark parameter to ini fail!");
    rc = 0;
  }
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

// Uses mk both ways: the caller fills in the request, and the size and font change come back in
// it. Returns the maker's own Result value, or -1 when the exchange could not start or the maker
// gave no answer.
int MakeWM(LPCWSTR device, WM_MAKEWM* mk, LPWSTR outPath, DWORD driverFeature, LPCWSTR maker) {
  constexpr LPCWSTR kName = u"MakeWM";
  Dbg_Trace(kName, u"In");
  if (!mk || !WM_IsOemVariant(driverFeature)) {
    Dbg_Trace(kName, u"no maker for this variant, Out, rc = -1");
    return -1;
  }
  // Set before the first step that can fail, so that every later return leaves a size the caller
  // can recognise as invalid.
  mk->lWidth = -1;
  mk->lHeight = -1;
  mk->nFontChange = 0;
  DWORD tick = GetTickCount();
  WCHAR dir[MAX_PATH];
  if (!MISC_GetDirectory(dir)) {
    Dbg_TraceError(kName, u"no directory");
    return -1;
  }
  // Names from the tick; two exchanges in one millisecond take the next
  // free tick rather than one overwriting the other's files.
  bool chosen = !outPath || !outPath[0];
  // chosen is true when the output name is made here because the caller gave none. A caller's own
  // path is used as it stands and is not tested for being taken.
  WCHAR output[MAX_PATH];
  WCHAR ini[MAX_PATH];
  for (int tries = 0;; ++tries, ++tick) {
    if (FAILED(StringCchPrintfW(ini, MAX_PATH, u"%s%08lX.INI", dir, static_cast<unsigned long>(tick)))) {
      Dbg_TraceError(kName, u"exchange path too long");
      return -1;
    }
    if (chosen) {
      StringCchPrintfW(output, MAX_PATH, u"%s%08lX.WM", dir, static_cast<unsigned long>(tick));
    } else {
      lstrcpynW(output, outPath, MAX_PATH);
    }
    bool taken = GetFileAttributesW(ini) != INVALID_FILE_ATTRIBUTES ||
                 (chosen && GetFileAttributesW(output) != INVALID_FILE_ATTRIBUTES);
    if (!taken || tries == 1000) break;
  }
  // Hands the made name back, so a caller passing an empty outPath must give it room for MAX_PATH
  // characters.
  if (outPath && chosen) lstrcpynW(outPath, output, MAX_PATH);
  Dbg_Trace(kName, u"Get the MAKEWM INI path name : %s", ini);

  // Created before any key is written, so that the strings below are stored as UTF-16.
  MISC_CreateUniFile(ini);
  WCHAR printer[MAX_PATH];
  lstrcpynW(printer, device ? device : u"", MAX_PATH);
  WriteString(ini, u"Printer", printer);
  WriteString(ini, u"OutputFile", output);
  WriteNumber(ini, u"Type", mk->nType);
  WriteNumber(ini, u"Resolution", mk->nResolution);
  WriteNumber(ini, u"ImageDriver", 1);
  WriteNumber(ini, u"Angle", mk->nAngle);
  if (mk->nType == WM_KIND_IMAGE) {
    // Terminated in the caller's structure, since the field is next used as a plain string.
    mk->szImageFile[WM_PATH_CHARS - 1] = 0;
    WriteString(ini, u"image.File", mk->szImageFile);
    WriteNumber(ini, u"image.Scale.x", mk->nScaleX);
    WriteNumber(ini, u"image.Scale.y", mk->nScaleY);
  } else {
    mk->szString[WM_STRING_CHARS - 1] = 0;
    mk->szFaceName[WM_FACE_CHARS - 1] = 0;
    WriteString(ini, u"text.String", mk->szString);
    WriteString(ini, u"text.Face", mk->szFaceName);
    WriteNumber(ini, u"text.CharSet", mk->nCharSet);
    WriteNumber(ini, u"text.Outline", mk->nOutline);
    WriteNumber(ini, u"text.PtSize", mk->nPtSize);
    WriteNumber(ini, u"text.Color", static_cast<LONG>(mk->dwColor));
    WriteNumber(ini, u"text.Bold", mk->nBold ? 1 : 0);
    WriteNumber(ini, u"text.Italic", mk->nItalic ? 1 : 0);
    WriteNumber(ini, u"text.AutoFontChange", 0);
    WriteNumber(ini, u"text.RightToLeft", mk->nRightToLeft ? 1 : 0);
  }
  // The answers start as failures. A maker that never starts, runs out of time or writes nothing
  // leaves -1 in place, and that is what is read back below.
  WriteNumber(ini, u"Size.x", -1);
  WriteNumber(ini, u"Size.y", -1);
  WriteNumber(ini, u"Result", -1);

  // Without a program from the caller, the printer names its own.
  WCHAR program[MAX_PATH];
  lstrcpynW(program, maker ? maker : u"", MAX_PATH);
  HANDLE hPrinter = nullptr;
  // The printer is asked only when the caller named no program. If it cannot be opened, the name
  // stays empty and the maker step is skipped.
  if (!program[0] && device && device[0] && OpenPrinterW(device, &hPrinter, nullptr)) {
    MISC_GetPrinterDataString(hPrinter, u"wmAppName", program, sizeof program);
    ClosePrinter(hPrinter);
  }
  // No short 8.3 names here: the path goes quoted, so blanks in it keep it
  // one parameter.
  if (program[0]) {
    WCHAR params[MAX_PATH + 2];
    StringCchPrintfW(params, MAX_PATH + 2, u"\"%s\"", ini);
    // The return value is not used: the outcome is judged by what the maker wrote into the INI
    // file.
    MISC_ShellExecute(kMakerWaitMs, program, params, (driverFeature & DF_FAX) ? 512 : 256);
  } else {
    Dbg_TraceError(kName, u"no maker program");
  }

  mk->lWidth = ReadNumber(ini, u"Size.x", -1);
  mk->lHeight = ReadNumber(ini, u"Size.y", -1);
  LONG result = ReadNumber(ini, u"Result", -1);
  Dbg_Trace(kName, u"width=%ld  height=%ld", static_cast<long>(mk->lWidth), static_cast<long>(mk->lHeight));
  if (mk->nType != WM_KIND_IMAGE) {
    mk->nFontChange = ReadNumber(ini, u"text.FontChange", 0);
    Dbg_Trace(kName, u"changed=%d", static_cast<int>(mk->nFontChange));
  }
  Dbg_Trace(kName, u"Out, rc = %d", static_cast<int>(result));
  return result;
}

// Needs a non-null rec and changes it on failure too: the old bitmap is deleted first, and the
// item then names no file and has size 0.
int WM_MakeTextItemBitmap(LPCWSTR device, TyWM* rec, LONG resolution, LPCWSTR outPath,
                          DWORD color, DWORD driverFeature, LPCWSTR maker) {
  constexpr LPCWSTR kName = u"WM_CreateMtiWM";
  WM_TerminateStrings(rec);
  WM_MAKEWM mk;
  std::memset(&mk, 0, sizeof mk);
  mk.nType = WM_KIND_TEXT;
  lstrcpynW(mk.szString, rec->szString, WM_STRING_CHARS);
  lstrcpynW(mk.szFaceName, rec->szFaceName, WM_FACE_CHARS);
  // The maker takes tenths of a degree, so 45 degrees are written as 450.
  mk.nAngle = static_cast<LONG>(rec->wAngleDegree) * 10;
  mk.nCharSet = WM_FaceCharSet(mk.szFaceName);
  // Bit 0 of wStyle is bold and bit 1 italic, so 3 means both.
  mk.nBold = rec->wStyle & 1;
  mk.nItalic = (rec->wStyle >> 1) & 1;
  mk.nPtSize = rec->wFontSize;
  mk.dwColor = color;
  mk.nResolution = resolution;
  mk.nOutline = rec->wPlacement == 1 ? 1 : 0;
  mk.nRightToLeft = IsRightToLeft(rec->szString) ? 1 : 0;

  if (rec->tcFileName[0]) MISC_Remove(rec->tcFileName);
  WCHAR path[MAX_PATH];
  // A local copy, because MakeWM writes the name it made into an empty path. That name then goes
  // into the item.
  lstrcpynW(path, outPath ? outPath : u"", MAX_PATH);
  LONG result = MakeWM(device, &mk, path, driverFeature, maker);
  // A result of 0 counts as success, but both sizes must also be positive, so a maker that reports
  // success without a size still fails.
  int rc = result >= 0 && mk.lWidth > 0 && mk.lHeight > 0 ? 1 : 0;
  // A failed maker leaves no stale picture named in the item.
  lstrcpynW(rec->tcFileName, rc ? path : u"", WM_PATH_CHARS);
  rec->ulWMWidth = rc ? static_cast<DWORD>(mk.lWidth) : 0;
  rec->ulWMLength = rc ? static_cast<DWORD>(mk.lHeight) : 0;
  Dbg_Trace(kName, u"tcFileName = %s", rec->tcFileName);
  Dbg_Trace(kName, u"ulWMWidth = %d", static_cast<int>(rec->ulWMWidth));
  Dbg_Trace(kName, u"ulWMLength = %d", static_cast<int>(rec->ulWMLength));
  return rc;
}

int WM_CreateMtiWM(LPCWSTR device, TyWM* rec, LONG resolution, int kind, LPCWSTR outPath,
                   DWORD driverFeature, LPCWSTR maker) {
  constexpr LPCWSTR kName = u"WM_CreateMtiWM";
  Dbg_Trace(kName, u"In");
  if (!rec) return 0;
  // The other variants need no prepared bitmap, so this counts as success and the record stays
  // untouched.
  if (!WM_IsOemVariant(driverFeature)) {
    Dbg_Trace(kName, u"GDI variant, Out, rc = 1");
    return 1;
  }
  int rc = 0;
  if (kind == WM_KIND_TEXT) {
    rc = WM_MakeTextItemBitmap(device, rec, resolution, outPath, WM_MakeWMColor(rec->wDensity),
                               driverFeature, maker);
  } else if (kind == WM_KIND_IMAGE) {
    WM_TerminateStrings(rec);
    WCHAR path[MAX_PATH];
    if (!MISC_GetPathName(path, MAX_PATH, PATH_SHARED_DOCS | PATH_EXT_BMP)) {
      Dbg_TraceError(kName, u"create temp file name fail!");
      return 0;
    }
    DWORD w = 0, h = 0;
    // szString is the source picture here. The record is filled in only after conversion and
    // measuring both succeed, so a failure keeps its former file name and size.
    if (ConvertImage(rec->szString, path) == 1 && ReadBmpSize(path, &w, &h)) {
      lstrcpynW(rec->tcFileName, path, WM_PATH_CHARS);
      rec->ulWMWidth = w;
      rec->ulWMLength = h;
      rc = 1;
    } else {
      MISC_Remove(path);
      Dbg_TraceError(kName, u"convert %s fail!", rec->szString);
    }
  }
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}
