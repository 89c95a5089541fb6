// Trace dumps: the DriverFeature word bit by bit, and page images written as
// uncompressed BMP files for inspection.
#include <support/trace.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <win/strsafe.h>

namespace {

const struct {
  int bit;
  const char16_t* label;
} kFeatureLabels[] = {
    {3, u"Border filter"},           {4, u"Support Mirel ATM"},
    {9, u"Twin color support"},      {10, u"Booklet mode"},
    {11, u"Booklet no reduction"},   {12, u"Support job build"},
    {13, u"Custom paper unit Inch"}, {14, u"create monotype wm item"},
    {15, u"Change paper size (A3)"}, {16, u"Suport sorting"},
    {17, u"PJL add copy index"},     {18, u"give unknow signature"},
    {19, u"Lorvak long paper"},      {24, u"QN5 Chip"},
    {25, u"QN5 A3"},                 {27, u"GDI"},
    {28, u"XL"},                     {29, u"PS"},
    {30, u"FAX"},
};

}  // namespace

LPCWSTR MISC_DriverFeatureLabel(int bit) {
  for (const auto& l : kFeatureLabels) {
    if (l.bit == bit) return l.label;
  }
  return nullptr;
}

void MISC_DisplayDriverFeature(DWORD value) {
  constexpr const char16_t* kRule = u"---------------------------------------------";
  Dbg_Trace(u"MISC_DisplayDriverFeature", kRule);
  Dbg_Trace(u"MISC_DisplayDriverFeature", u"DriverFeature = %x", value);
  for (const auto& b : kFeatureLabels) {
    Dbg_Trace(u"MISC_DisplayDriverFeature", u"%s = %d", b.label, static_cast<int>((value >> b.bit) & 1));
  }
  Dbg_Trace(u"MISC_DisplayDriverFeature", kRule);
}

namespace {

DWORD RowBytes(LONG width, WORD bpp) {
  return static_cast<DWORD>(((static_cast<ULONGLONG>(width) * bpp + 31) / 32) * 4);
}

void Put16(std::vector<BYTE>& b, WORD v) {
  b.push_back(static_cast<BYTE>(v));
  b.push_back(static_cast<BYTE>(v >> 8));
}

void Put32(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}

bool WriteAll(HANDLE f, const void* data, size_t size) {
  DWORD written = 0;
  return WriteFile(f, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

}  // namespace

DWORD Dbg_WriteNullBMP(LPCWSTR path, WORD bitsPerPixel, LONG xDpi, LONG yDpi, LONG width,
                       LONG height) {
  WORD bpp = bitsPerPixel;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return 0;
  if (width <= 0 || height <= 0) return 0;
  DWORD row = RowBytes(width, bpp);
  DWORD entries = bpp <= 8 ? (1u << bpp) : 0;
  DWORD offset = 54 + 4 * entries;
  ULONGLONG image = static_cast<ULONGLONG>(row) * static_cast<ULONGLONG>(height);
  if (image + offset > 0xFFFFFFFFull) return 0;  // a BMP holds 32-bit sizes
  DWORD fileSize = offset + static_cast<DWORD>(image);
  DWORD used = bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0;

  std::vector<BYTE> h;
  h.reserve(offset);
  h.push_back('B');                               // file header: type "BM"
  h.push_back('M');
  Put32(h, fileSize);                             // file size
  Put32(h, 0);                                    // reserved
  Put32(h, offset);                               // offset of the pixels
  Put32(h, 40);                                   // information header size
  Put32(h, static_cast<DWORD>(width));            // width
  Put32(h, static_cast<DWORD>(height));           // height, rows bottom-up
  Put16(h, 1);                                    // planes
  Put16(h, bpp);                                  // bits per pixel
  Put32(h, 0);                                    // no compression
  Put32(h, static_cast<DWORD>(image));            // image size
  Put32(h, static_cast<DWORD>(xDpi * 10000 / 254));  // pixels per metre
  Put32(h, static_cast<DWORD>(yDpi * 10000 / 254));
  Put32(h, used);                                 // colours used
  Put32(h, used);                                 // colours important
  for (DWORD i = 0; i < entries; ++i) {           // palette: blue, green, red, 0
    BYTE grey = bpp == 1 ? (i ? 255 : 0) : bpp == 4 ? (i == 15 ? 255 : static_cast<BYTE>(i * 16))
                                                    : static_cast<BYTE>(i);
    h.insert(h.end(), {grey, grey, grey, 0});
  }

  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 0;
  bool ok = WriteAll(f, h.data(), h.size());
  std::vector<BYTE> zeros(std::min<ULONGLONG>(image, 1 << 20));
  for (ULONGLONG left = image; ok && left > 0;) {
    size_t n = static_cast<size_t>(std::min<ULONGLONG>(left, zeros.size()));
    ok = WriteAll(f, zeros.data(), n);
    left -= n;
  }
  CloseHandle(f);
  return ok ? fileSize : 0;
}

HANDLE Dbg_OpenBitmapFile(LPWSTR path, DWORD* endOffset, LONG xDpi, LONG yDpi, LONG width,
                          LONG height, WORD bitsPerPixel, LPCWSTR dir, int page) {
  if (!path || !endOffset || !dir) return INVALID_HANDLE_VALUE;
  WCHAR prefix[16];
  StringCchPrintfW(prefix, 16, u"p%d-", page);
  if (!GetTempFileNameW(dir, prefix, 0, path)) return INVALID_HANDLE_VALUE;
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
    std::memcpy(buf.get() + static_cast<size_t>(height - 1 - y) * padded,
                rows + static_cast<size_t>(y) * static_cast<size_t>(rowBytes), copy);
  }
  LONGLONG size = 0;
  if (!GetFileSizeEx(file, &size) || size < static_cast<LONGLONG>(total) ||
      !SetFilePointerEx(file, size - static_cast<LONGLONG>(total), nullptr, FILE_BEGIN) ||
      !WriteAll(file, buf.get(), total)) {
    Dbg_TraceError(u"Dbg_WriteBitmapData", u"header written fail!");
    return FALSE;
  }
  return TRUE;
}
