// Debug page images: uncompressed BMP files that the trace writes for
// inspection, with the toolkit's own header writer.
#include <support/bitmap.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <support/trace.h>
#include <win/strsafe.h>

#include "bitmap_internal.h"

namespace {

// Rounds a row up to whole 32-bit words, as BMP rows are stored: 100 pixels at 1 bit give (100 +
// 31) / 32 = 4 words, 16 bytes. The product is taken in 64 bits so that a wide row can't overflow.
DWORD RowBytes(LONG width, WORD bpp) {
  return static_cast<DWORD>(((static_cast<ULONGLONG>(width) * bpp + 31) / 32) * 4);
}

// A short write counts as failure. A size too large for a DWORD is cut by the cast, so the
// comparison with the full size then fails too.
bool WriteAll(HANDLE f, const void* data, size_t size) {
  DWORD written = 0;
  return WriteFile(f, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

}  // namespace

// Returns the size of the finished file, which is also the offset just past its pixels, or 0 on
// failure.
DWORD Dbg_WriteNullBMP(LPCWSTR path, WORD bitsPerPixel, LONG xDpi, LONG yDpi, LONG width,
                       LONG height) {
  WORD bpp = bitsPerPixel;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (width <= 0 || height <= 0) return 0;
  DWORD row = RowBytes(width, bpp);
  // Must agree with what FormatHeader lays down: 54 header bytes plus 4 per palette entry, so 62
  // at 1 bit and 1078 at 8 bits.
  DWORD offset = 54 + 4 * (bpp <= 8 ? (1u << bpp) : 0);
  ULONGLONG image = static_cast<ULONGLONG>(row) * static_cast<ULONGLONG>(height);
  if (image + offset > 0xFFFFFFFFull) return 0;  // a BMP holds 32-bit sizes
  DWORD fileSize = offset + static_cast<DWORD>(image);
  BYTE header[ibmp::IBMP_HEADER_MAX];
  DWORD headerBytes = ibmp::FormatHeader(header, bpp, xDpi * 10000 / 254, yDpi * 10000 / 254, width, height);

  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  bool ok = WriteAll(f, header, headerBytes);
  // Zeros go out in blocks of at most 1 MiB, so a large page needs no buffer of its own size.
  std::vector<BYTE> zeros(std::min<ULONGLONG>(image, 1 << 20));
  for (ULONGLONG left = image; ok && left > 0;) {
    size_t n = static_cast<size_t>(std::min<ULONGLONG>(left, zeros.size()));
    ok = WriteAll(f, zeros.data(), n);
    left -= n;
  }
  CloseHandle(f);
  return ok ? fileSize : 0;
}

// The caller's path buffer must hold MAX_PATH characters; it receives the name of the file.
HANDLE Dbg_OpenBitmapFile(LPWSTR path, DWORD* endOffset, LONG xDpi, LONG yDpi, LONG width,
                          LONG height, WORD bitsPerPixel, LPCWSTR dir, int page) {
  if (!path || !endOffset || !dir) return INVALID_HANDLE_VALUE;
  WCHAR prefix[16];
  StringCchPrintfW(prefix, 16, u"p%d-", page);
  if (!GetTempFileNameW(dir, prefix, 0, path)) return INVALID_HANDLE_VALUE;
  // With a unique number of 0, GetTempFileNameW creates the file it names, so the .tmp is removed
  // before the extension changes.
  DeleteFileW(path);
  int len = lstrlenW(path);
  if (len < 4) return INVALID_HANDLE_VALUE;
  StringCchCopyW(path + len - 4, MAX_PATH - static_cast<size_t>(len) + 4, u".bmp");
  *endOffset = Dbg_WriteNullBMP(path, bitsPerPixel, xDpi, yDpi, width, height);
  if (*endOffset == 0) return INVALID_HANDLE_VALUE;
  HANDLE f = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return f;
  SetFilePointerEx(f, *endOffset, nullptr, FILE_BEGIN);
  return f;
}

BOOL Dbg_WriteBitmapData(HANDLE file, const BYTE* rows, LONG width, LONG height, LONG rowBytes) {
  if (!rows || width <= 0 || height <= 0 || rowBytes <= 0) return FALSE;
  // The depth is inferred from the row length: width 100 with 100-byte rows is 8 bits, with
  // 13-byte rows 1 bit.
  WORD bpp = rowBytes == width ? 8 : 1;
  DWORD padded = RowBytes(width, bpp);
  size_t copy = std::min<size_t>(static_cast<size_t>(rowBytes), padded);
  size_t total = static_cast<size_t>(padded) * static_cast<size_t>(height);
  std::unique_ptr<BYTE[]> buf(new (std::nothrow) BYTE[total]());
  if (!buf) {
    Dbg_TraceError(u"Dbg_WriteBitmapData", u"GlobalAlloc fail!");
    return FALSE;
  }
  for (LONG y = 0; y < height; ++y) {
    // Input rows run from the top and BMP rows from the bottom, so row 0 lands last in the buffer.
    std::memcpy(buf.get() + static_cast<size_t>(height - 1 - y) * padded,
                rows + static_cast<size_t>(y) * static_cast<size_t>(rowBytes), copy);
  }
  LONGLONG size = 0;
  // The pixels are the last bytes of the file, so their start is found from its size without
  // reading the header.
  if (!GetFileSizeEx(file, &size) || size < static_cast<LONGLONG>(total) ||
      !SetFilePointerEx(file, size - static_cast<LONGLONG>(total), nullptr, FILE_BEGIN) ||
      !WriteAll(file, buf.get(), total)) {
    Dbg_TraceError(u"Dbg_WriteBitmapData", u"header written fail!");
    return FALSE;
  }
  return TRUE;
}
