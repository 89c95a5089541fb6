// The job watermark image: one page-sized 1-bit bitmap made at the start of
// a job (text by the status monitor, pictures by the bitmap toolkit), kept
// in memory with its rows top-down, and ANDed into each page that carries
// it. Made once per job and read by the page threads without locks.
#include <support/watermark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <support/bitmap.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/shellapi.h>
#include <win/strsafe.h>

namespace {

// Turns one job's watermark settings into an in-memory bitmap and masks pages with it.
// WM_CreateWMFile frees any earlier image, has MakeText or MakeImage write a BMP at the given
// path, and lets Load read it back into a malloc'ed buffer that the job owns until WM_FreeWMImage.
// WM_ApplyImageWaterMark takes such a buffer, finds size and rows through its BMP header, and
// clears page bits where the watermark has zeros. Creation must end before the first page is
// masked, and the buffer must outlive the last one.
constexpr LPCWSTR kCreate = u"WM_CreateWMFile";
constexpr LPCWSTR kApply = u"WM_ApplyImageWaterMark";
constexpr DWORD kStatusMonitorWaitMs = 30000;

// Builds the value byte by byte, since BMP fields are little-endian and lie at offsets such as 10
// and 18 that are not aligned for a DWORD.
DWORD Get32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// BMP rows are padded to whole 4-byte units: 100 pixels at 1 bit give (100 + 31) / 32 = 4 units,
// so 16 bytes.
DWORD StoredRow(DWORD width, DWORD bpp) {
  return static_cast<DWORD>(((static_cast<ULONGLONG>(width) * bpp + 31) / 32) * 4);
}

// The parameter file of one text watermark: beside the bitmap, so that
// jobs drawn at the same time never read each other's parameters.
bool ParamFileOf(LPCWSTR bmpPath, LPWSTR out) {
  if (FAILED(StringCchCopyW(out, MAX_PATH, bmpPath))) return false;
  int len = lstrlenW(out);
  int dot = len;
  // The scan ends at a path separator, so a dot in a folder name is not taken for the extension:
  // /a.b/wm becomes /a.b/wm.ini.
  for (int i = len - 1; i >= 0 && out[i] != u'/' && out[i] != u'\\'; --i) {
    if (out[i] == u'.') {
      dot = i;
      break;
    }
  }
  out[dot] = 0;
  return SUCCEEDED(StringCchCatW(out, MAX_PATH, u".ini"));
}

bool MakeText(LPCWSTR bmpPath, LONG width, LONG height, const WM_JOB* job, LONG scale) {
  WCHAR param[MAX_PATH];
  if (!ParamFileOf(bmpPath, param)) {
    Dbg_TraceError(kCreate, u"parameter file name too long!");
    return false;
  }
  // The text shrinks by the square root of NUP, with 0 taken as 1. NUP 4 gives 2 and a text scale
  // of 0.5; NUP 2 gives 0.707, which the parameter file stores as 70.
  double nup = std::sqrt(static_cast<double>(job->NUP ? job->NUP : 1));
  Dbg_Trace(kCreate, u"nScale = %f", nup);
  LONG dstScale = (job->DriverType & 0x200) ? 1 : scale;
  // The file must exist as UTF-16 before the first value is written, or text outside the ANSI code
  // page would be lost.
  MISC_CreateUniFile(param);
  if (!WM_CreateTextBMP_SaveIni_New(param, bmpPath, &job->WM, width, height, dstScale,
                                    static_cast<LONG>(job->density), 7, 1.0 / nup, job->cell, job->cellWidth,
                                    job->cellHeight, job->HalftoneType, job->DriverType)) {
    MISC_Remove(param);
    return false;
  }
  bool made = false;
  if (job->statusMonitor && job->statusMonitor[0]) {
    WCHAR params[MAX_PATH + 20];
    // The quotes keep a path with blanks one argument. The 20 extra characters have room for the
    // command word, the blank and both quotes.
    StringCchPrintfW(params, MAX_PATH + 20, u"CreateTextBMP \"%s\"", param);
    made = MISC_ShellExecute(kStatusMonitorWaitMs, job->statusMonitor, params, job->DriverType) == 1;
  } else {
    Dbg_TraceError(kCreate, u"no status monitor program");
  }
  // The parameter file can go only after the program has finished with it or the wait has ended.
  // With a debug level set it stays on disk.
  if (!GetDebugLevel()) MISC_Remove(param);
  return made;
}

bool MakeImage(LPCWSTR bmpPath, LONG width, LONG height, const WM_JOB* job, LONG scale) {
  Dbg_Trace(kCreate, u"ISOVERLAY_JOB");
  DWORD flags = job->TonerSaving ? 14 : 10;
  int method = job->WM.wResize == 1 ? OVERLAY_SCALE_TILE : OVERLAY_SCALE_FIT;
  WCHAR picture[WM_STRING_CHARS];
  // For this kind szString holds the picture's path. The bounded copy ends it with a zero even if
  // the job's field has none.
  lstrcpynW(picture, job->WM.szString, WM_STRING_CHARS);
  return MISC_CreateOverlayWM(picture, bmpPath, width, height, scale, 0, static_cast<int>(job->density),
                              job->cell, job->cellWidth, job->cellHeight, job->WM.wDensity, job->WM.wResize,
                              method, flags) == IBMP_OK;
}

// Reads the BMP whole and turns its rows top-down; null when the file is not
// a BMP of its own stated size.
BYTE* Load(LPCWSTR path, DWORD* size) {
  // On success the caller owns the buffer and must release it with std::free; size is set only
  // then.
  Dbg_Trace(kCreate, u"LOAD %s", path);
  FILE* f = _wfopen(path, u"rb");
  if (!f) {
    Dbg_TraceError(kCreate, u" open fail!");
    return nullptr;
  }
  BYTE* image = nullptr;
  long long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  // 54 bytes are the 14-byte file header plus a 40-byte information header, so every header field
  // read below lies inside the buffer. The upper limit lets the length fit a signed 32-bit value.
  if (length >= 54 && length <= 0x7FFFFFFF && std::fseek(f, 0, SEEK_SET) == 0) {
    image = static_cast<BYTE*>(std::malloc(static_cast<size_t>(length)));
    if (image && std::fread(image, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length)) {
      std::free(image);
      image = nullptr;
    }
  }
  std::fclose(f);
  if (!image) return nullptr;
  // The length stated at offset 2 must match the real one, which drops a bitmap that was cut short
  // while being written.
  bool ok = image[0] == 'B' && image[1] == 'M' && Get32(image + 2) == static_cast<DWORD>(length);
  LONG width = static_cast<LONG>(Get32(image + 18));
  LONG height = static_cast<LONG>(Get32(image + 22));
  DWORD bpp = Get16(image + 28);
  // This offset is compared with the file length before it is subtracted from it, because the
  // unsigned difference would otherwise wrap to a huge number.
  DWORD offBits = Get32(image + 10);
  DWORD row = width > 0 ? StoredRow(static_cast<DWORD>(width), bpp) : 0;
  // The rows must lie inside the file before any is touched.
  ok = ok && Get32(image + 14) >= 40 && width > 0 && height > 0 && bpp >= 1 && bpp <= 32 && row > 0 &&
       offBits <= static_cast<DWORD>(length) &&
       static_cast<ULONGLONG>(row) * static_cast<ULONGLONG>(height) <= static_cast<ULONGLONG>(length) - offBits;
  if (!ok) {
    Dbg_TraceError(kCreate, u"not a BMP of its size, dropped");
    std::free(image);
    return nullptr;
  }
  Dbg_Trace(kCreate, u"UP DOWN SWAP");
  BYTE* rows = image + offBits;
  BYTE* swap = static_cast<BYTE*>(std::malloc(row));
  if (!swap) {
    std::free(image);
    return nullptr;
  }
  // Rows are exchanged from the outside inward; with height 5, rows 0 and 4 and then 1 and 3
  // change places and row 2 stays. The header keeps its positive height, so it no longer tells the
  // row order and readers must know the rows are top-down.
  for (LONG top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::memcpy(swap, rows + static_cast<size_t>(top) * row, row);
    std::memcpy(rows + static_cast<size_t>(top) * row, rows + static_cast<size_t>(bottom) * row, row);
    std::memcpy(rows + static_cast<size_t>(bottom) * row, swap, row);
  }
  std::free(swap);
  *size = static_cast<DWORD>(length);
  return image;
}

}  // namespace

void WM_FreeWMImage(WM_JOB* job) {
  if (!job || !job->image) return;
  Dbg_Trace(kCreate, u"free WM memory");
  std::free(job->image);
  // Clearing the pointer and size lets this be called again, as WM_CreateWMFile does at the start
  // of each creation.
  job->image = nullptr;
  job->imageSize = 0;
}

void WM_CreateWMFile(LPCWSTR bmpPath, LONG width, LONG height, WM_JOB* job, BOOL text) {
  Dbg_Trace(kCreate, u"In");
  if (!job) return;
  // The old image goes before the arguments are checked, so a refused or failed creation leaves
  // the job with no image instead of the previous one.
  WM_FreeWMImage(job);
  if (!bmpPath || !bmpPath[0] || width < 1 || height < 1) {
    Dbg_TraceError(kCreate, u"bad arguments");
    return;
  }
  // The scale counts whole steps of 600: resolutionID 1200 gives 2, and 300 gives 0, which is
  // raised to 1 below.
  LONG scale = job->HighResAs600 == 1 ? 1 : static_cast<LONG>(job->resolutionID / 600);
  if (scale < 1) scale = 1;
  bool made = text ? MakeText(bmpPath, width, height, job, scale) : MakeImage(bmpPath, width, height, job, scale);
  if (made) job->image = Load(bmpPath, &job->imageSize);
  // The BMP is removed even when making or loading it failed, as the job uses only the copy in
  // memory. The existence test avoids an error trace when nothing was written.
  if (!GetDebugLevel() && GetFileAttributesW(bmpPath) != INVALID_FILE_ATTRIBUTES && !MISC_Remove(bmpPath)) {
    Dbg_TraceError(kCreate, u"delete BMP create ini file fail!");
  }
  Dbg_Trace(kCreate, u"Out");
}

int WM_ApplyImageWaterMark(const BYTE* image, DWORD imageSize, int kind, WORD position, BYTE* page,
                           LONG W, LONG H, LONG rowBytes) {
  Dbg_Trace(kApply, u"lpJob->flag = %d", kind);
  if (kind == 0) {
    Dbg_Trace(kApply, u"wmType = 0, exit");
    return 0;
  }
  if (!image) {
    Dbg_Trace(kApply, u"lpWM NULL!");
    return 0;
  }
  if (!page || W < 1 || H < 1 || rowBytes < (W + 7) / 8 || imageSize < 26) return 0;
  LONG wmW, wmH;
  // The 12-byte header form stores width and height as 16-bit values, the longer forms as 32-bit
  // ones.
  if (Get32(image + 14) == 12) {
    wmW = Get16(image + 18);
    wmH = Get16(image + 20);
  } else {
    wmW = static_cast<LONG>(Get32(image + 18));
    wmH = static_cast<LONG>(Get32(image + 22));
    if (wmH < 0) wmH = -wmH;
  }
  DWORD bpp = imageSize >= 30 ? Get16(image + 28) : 1;
  if (wmW < 1 || wmH < 1 || bpp != 1) return 0;
  DWORD wmRow = StoredRow(static_cast<DWORD>(wmW), 1);
  DWORD offBits = Get32(image + 10);
  // The rows must fit behind offBits; the 64-bit product keeps a large height from wrapping past
  // this test.
  if (offBits > imageSize || static_cast<ULONGLONG>(wmRow) * static_cast<ULONGLONG>(wmH) > imageSize - offBits) {
    return 0;
  }
  const BYTE* wmRows = image + offBits;

  // Positions 0 to 8 form a 3 by 3 grid read row by row: the remainder by 3 picks left, centre or
  // right, the quotient top, middle or bottom. Position 5 is middle right. Kinds other than 2 use
  // position 0.
  int p = kind == 2 ? position : 0;
  if (p > 8) p = 0;
  LONG n = wmW < W ? wmW : W;
  LONG d = p % 3 == 0 ? 0 : p % 3 == 1 ? (W - n) / 2 : W - n;
  // Bits are not shifted, so the column rounds down to a whole byte: d = 1203 starts at byte 150,
  // which is pixel 1200.
  LONG byteOffset = d / 8;
  LONG y = p / 3 == 0 ? 0 : p / 3 == 1 ? (H - wmH) / 2 : H - wmH;
  LONG u = y < 0 ? -y : 0;
  if (u > wmH) u = wmH;
  // L is the number of rows to mask, held to the page and to the watermark. With H = 6600, wmH =
  // 600 and a middle position, y is 3000, L is 600 and firstWm is 0.
  LONG L = H < H - y ? H : H - y;
  if (L > wmH - u) L = wmH - u;
  if (L <= 0) return 1;
  LONG firstPage = y > 0 ? y : 0;
  LONG firstWm = wmH - u - L;
  LONG bytes = (n + 7) / 8;
  for (LONG r = 0; r < L; ++r) {
    BYTE* dst = page + static_cast<size_t>(firstPage + r) * static_cast<size_t>(rowBytes);
    const BYTE* src = wmRows + static_cast<size_t>(firstWm + r) * wmRow;
    for (LONG i = 0; i < bytes; ++i) {
      if (byteOffset + i >= rowBytes) {
        Dbg_Trace(kApply, u"pixndx out of bound");
        break;
      }
      if (static_cast<DWORD>(i) >= wmRow) {
        Dbg_Trace(kApply, u"waterndx out of bound");
        break;
      }
      BYTE w = src[i];
      // Bits beyond the last pixel are set to 1 so that the AND leaves the page alone there: n =
      // 13 leaves 5 pixels in the last byte, and 0xFF >> 5 sets the low three bits.
      if (i == bytes - 1 && n % 8) w = static_cast<BYTE>(w | (0xFF >> (n % 8)));
      dst[byteOffset + i] &= w;
    }
  }
  Dbg_Trace(kApply, u"lpJob->flag = %d", kind);
  return 1;
}
