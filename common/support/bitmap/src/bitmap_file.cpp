// BMP file steps: read and check headers, create targets, and convert a
// picture strip by strip (grey, density, scaling, tiling, screening, line
// art). Memory per step is bounded by the strip size whatever the picture.
#include <support/bitmap.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <support/trace.h>

#include "bitmap_internal.h"

namespace ibmp {

namespace {

inline WORD Get16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
// The bytes are widened to DWORD before shifting, so a high top byte doesn't shift into the sign
// bit of an int.
inline DWORD Get32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
inline void Put16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void Put32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

bool KnownDepth(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

}  // namespace

// Bytes that hold pixels, without the padding: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes. A
// bad width or depth gives 0, which callers can test as an error.
DWORD PackedRowBytes(LONG width, int bpp) {
  if (width <= 0 || !KnownDepth(bpp)) return 0;
  return static_cast<DWORD>((static_cast<ULONGLONG>(width) * static_cast<ULONGLONG>(bpp) + 7) / 8);
}

// Length of a row in the file, padded to a multiple of 4: 5 pixels at 24 bits pack into 15 bytes
// and are stored in 16. The 0 for bad input stays 0, since (0 + 3) & ~3 is 0.
DWORD StoredRowBytes(LONG width, int bpp) {
  DWORD packed = PackedRowBytes(width, bpp);
  return (packed + 3) & ~3u;
}

// Computes number * numerator / denominator with a 64-bit product, rounding halves away from zero.
// The division runs on magnitudes and the sign is put back afterwards: 7 * 1 / 2 gives (7 + 1) / 2
// = 4, and -7 * 1 / 2 gives -4. A zero denominator returns -1.
LONG MulDiv(LONG number, LONG numerator, LONG denominator) {
  if (denominator == 0) return -1;
  LONGLONG p = static_cast<LONGLONG>(number) * numerator;
  bool negative = (p < 0) != (denominator < 0);
  LONGLONG a = p < 0 ? -p : p, d = denominator < 0 ? -static_cast<LONGLONG>(denominator) : denominator;
  LONGLONG q = (a + d / 2) / d;
  return static_cast<LONG>(negative ? -q : q);
}

// The sides are checked before the product, so negative values don't reach the unsigned casts. The
// last test guarantees that one stored row fits in a strip; the strip loops rely on it when they
// divide IBITMAP_STRIP_BYTES by a row length and expect at least 1.
bool GeometryOk(LONG width, LONG height, int bpp) {
  return width >= 1 && height >= 1 && width <= IBITMAP_MAX_SIDE && height <= IBITMAP_MAX_SIDE &&
         static_cast<ULONGLONG>(width) * static_cast<ULONGLONG>(height) <= IBITMAP_MAX_PIXELS &&
         KnownDepth(bpp) && StoredRowBytes(width, bpp) <= IBITMAP_STRIP_BYTES;
}

// Seeks from the start on every call, so callers needn't track the file position. Reaching the end
// of the file early counts as failure, not as a partial result.
bool ReadAt(FILE* f, long long offset, void* buf, size_t bytes) {
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fread(buf, 1, bytes, f) == bytes;
}

bool WriteAt(FILE* f, long long offset, const void* buf, size_t bytes) {
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && std::fwrite(buf, 1, bytes, f) == bytes;
}

// Fills info from the header and checks that the picture can be processed before a caller
// allocates or creates anything. Nothing in info should be used unless the result is IBMP_OK,
// because fields are filled in as the checks proceed.
int ReadHeader(FILE* f, BmpInfo* info, LPCWSTR name) {
  std::memset(info, 0, sizeof(*info));
  BYTE h[54];
  if (!ReadAt(f, 0, h, sizeof(h))) {
    Dbg_TraceError(name, u"fread fail!");
    return IBMP_ERR_IO;
  }
  // The 54 bytes read are the 14-byte file header and the first 40 bytes of the info header.
  // Longer info headers, up to 124 bytes, are accepted, but their extra fields are skipped.
  DWORD infoSize = Get32(h + 14);
  if (h[0] != 'B' || h[1] != 'M' || infoSize < 40 || infoSize > 124) {
    Dbg_TraceError(name, u"not a BMP file!");
    return IBMP_ERR_IO;
  }
  info->width = static_cast<LONG>(Get32(h + 18));
  info->height = static_cast<LONG>(Get32(h + 22));
  info->bitsPerPixel = Get16(h + 28);
  DWORD compression = Get32(h + 30);
  info->xPpm = static_cast<LONG>(Get32(h + 38));
  info->yPpm = static_cast<LONG>(Get32(h + 42));
  DWORD colours = Get32(h + 46);
  info->offBits = Get32(h + 10);
  // An unknown depth is replaced by 8 here, so this test judges the sides alone; the row length
  // test below then refuses the depth, because StoredRowBytes returns 0 for it. A negative height,
  // which marks a top-down BMP, fails here, so later code can count on rows stored bottom-up.
  if (!GeometryOk(info->width, info->height, KnownDepth(info->bitsPerPixel) ? info->bitsPerPixel : 8)) {
    Dbg_TraceError(name, u"w or h error!");
    return IBMP_ERR_SIZE;
  }
  info->rowBytes = StoredRowBytes(info->width, info->bitsPerPixel);
  if (info->rowBytes == 0 || info->rowBytes > IBITMAP_STRIP_BYTES) {
    Dbg_TraceError(name, u"line bytes error!");
    return IBMP_ERR_SIZE;
  }
  if (compression != BI_RGB || Get16(h + 26) != 1) {
    Dbg_TraceError(name, u"compression %d not supported!", compression);
    return IBMP_ERR_IO;
  }
  if (info->bitsPerPixel <= 8) {
    DWORD full = 1u << info->bitsPerPixel;
    // A colour count of 0 means the full palette for the depth. A count above the full size is
    // capped, so the read can't pass the 256 entries of pal; with fewer colours, the remaining
    // entries keep the zeros from the memset.
    DWORD count = colours && colours < full ? colours : full;
    BYTE pal[256 * 4];
    // The palette follows the info header, whose length varies, so its position comes from
    // infoSize and not from a fixed 54.
    if (!ReadAt(f, 14 + static_cast<long long>(infoSize), pal, count * 4)) {
      Dbg_TraceError(name, u"fread fail!");
      return IBMP_ERR_IO;
    }
    for (DWORD i = 0; i < count; ++i) {
      info->palette[i] = {pal[4 * i], pal[4 * i + 1], pal[4 * i + 2], 0};
    }
  }
  // The rows must be wholly in the file: a truncated picture is refused
  // before any target is made for it.
  long long need = static_cast<long long>(info->offBits) +
                   static_cast<long long>(info->rowBytes) * info->height;
  // Pixels may not begin inside the headers. Extra bytes after the last row are accepted, since
  // the file length need only reach the computed end.
  if (info->offBits < 14 + infoSize || fseeko(f, 0, SEEK_END) != 0 || ftello(f) < need) {
    Dbg_TraceError(name, u"fread fail!");
    return IBMP_ERR_IO;
  }
  return IBMP_OK;
}

// On success the caller owns *f and must close it. On failure *f is null and there is nothing to
// close; a null or empty path is reported as a failed open.
int OpenSource(LPCWSTR path, FILE** f, BmpInfo* info, LPCWSTR name) {
  *f = path && path[0] ? _wfopen(path, u"rb") : nullptr;
  if (!*f) {
    Dbg_TraceError(name, u"open file %s fail!", path ? path : u"");
    return IBMP_ERR_OPEN;
  }
  int rc = ReadHeader(*f, info, name);
  if (rc != IBMP_OK) {
    std::fclose(*f);
    *f = nullptr;
  }
  return rc;
}

// Builds the file header, info header and grey palette in h and returns their total length, which
// is also where the pixels start. The buffer must have room for 54 + 256 * 4 = 1078 bytes at 8
// bits. Depths above 8 get no palette, so their pixels start at 54.
DWORD FormatHeader(BYTE* h, int bpp, LONG xPpm, LONG yPpm, LONG width, LONG height) {
  DWORD colours = bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0;
  DWORD rowBytes = StoredRowBytes(width, bpp);
  DWORD offBits = 54 + colours * 4;
  ULONGLONG image = static_cast<ULONGLONG>(rowBytes) * static_cast<ULONGLONG>(height);
  // Clearing first also sets the reserved fields and the fourth byte of each palette entry, which
  // are not written below.
  std::memset(h, 0, offBits);
  h[0] = 'B';                                          // bfType "BM"
  h[1] = 'M';
  Put32(h + 2, static_cast<DWORD>(offBits + image));   // bfSize
  Put32(h + 10, offBits);                              // bfOffBits
  Put32(h + 14, 40);                                   // biSize
  Put32(h + 18, static_cast<DWORD>(width));            // biWidth
  Put32(h + 22, static_cast<DWORD>(height));           // biHeight, rows bottom-up
  Put16(h + 26, 1);                                    // biPlanes
  Put16(h + 28, static_cast<WORD>(bpp));               // biBitCount
  Put32(h + 30, BI_RGB);                               // biCompression
  Put32(h + 34, static_cast<DWORD>(image));            // biSizeImage
  Put32(h + 38, static_cast<DWORD>(xPpm));             // biXPelsPerMeter
  Put32(h + 42, static_cast<DWORD>(yPpm));             // biYPelsPerMeter
  Put32(h + 46, colours);                              // biClrUsed
  Put32(h + 50, colours);                              // biClrImportant
  BYTE* pal = h + 54;                                  // palette: blue, green, red, 0
  for (DWORD i = 0; i < colours; ++i) {
    // 1 bit: black, white; 4 bits: 0, 16, ..., 224, 255; 8 bits: 0..255.
    BYTE v = bpp == 1 ? static_cast<BYTE>(i ? 255 : 0)
             : bpp == 4 ? static_cast<BYTE>(i == 15 ? 255 : i * 16)
                        : static_cast<BYTE>(i);
    pal[4 * i] = pal[4 * i + 1] = pal[4 * i + 2] = v;
  }
  return offBits;
}

// Writes from offset 0 and leaves the file position at the first pixel byte. CreateBmpPpm and
// iBitmap_WriteBMP depend on this, as they go on with plain fwrite calls.
int WriteHeader(FILE* f, int bpp, LONG xPpm, LONG yPpm, LONG width, LONG height, LPCWSTR name) {
  BYTE h[IBMP_HEADER_MAX];
  DWORD size = FormatHeader(h, bpp, xPpm, yPpm, width, height);
  if (!WriteAt(f, 0, h, 14)) {
    Dbg_TraceError(name, u"write file header data fail!");
    return IBMP_ERR_IO;
  }
  if (std::fwrite(h + 14, 1, size - 14, f) != size - 14) {
    Dbg_TraceError(name, u"write file info data fail!");
    return IBMP_ERR_IO;
  }
  return IBMP_OK;
}

// Creates a complete file with all pixel bytes zero, so that the conversion steps can later
// overwrite rows at any offset. The arguments are checked and the buffer allocated before the file
// is opened, because opening with "wb" empties a file that already exists.
int CreateBmpPpm(LPCWSTR path, int bpp, LONG ppm, LONG width, LONG height, LPCWSTR name) {
  if (!path || !path[0]) {
    Dbg_TraceError(name, u"file name error!");
    return IBMP_ERR_ARGS;
  }
  // 32 bits is refused here although ReadHeader accepts it, so a step that keeps the source's
  // depth returns IBMP_ERR_SIZE for a 32-bit picture.
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24) {
    Dbg_TraceError(name, u"fill pallete data fail!");
    return IBMP_ERR_SIZE;
  }
  if (!GeometryOk(width, height, bpp)) {
    Dbg_TraceError(name, u"w or h error!");
    return IBMP_ERR_SIZE;
  }
  DWORD rowBytes = StoredRowBytes(width, bpp);
  // At least 1, because GeometryOk has limited the row length to the strip size. The cap at the
  // picture's height keeps the buffer small for small pictures.
  DWORD stripRows = IBITMAP_STRIP_BYTES / rowBytes;
  if (stripRows > static_cast<DWORD>(height)) stripRows = static_cast<DWORD>(height);
  std::unique_ptr<BYTE[]> zeros(new (std::nothrow) BYTE[static_cast<size_t>(stripRows) * rowBytes]());
  if (!zeros) {
    Dbg_TraceError(name, u"alloc hDataMem fail!");
    return IBMP_ERR_MEMORY;
  }
  FILE* f = _wfopen(path, u"wb");
  if (!f) {
    Dbg_TraceError(name, u"open file %s fail!", path);
    return IBMP_ERR_OPEN;
  }
  int rc = WriteHeader(f, bpp, ppm, ppm, width, height, name);
  for (LONG done = 0; rc == IBMP_OK && done < height;) {
    DWORD n = static_cast<DWORD>(height - done) < stripRows ? static_cast<DWORD>(height - done) : stripRows;
    if (std::fwrite(zeros.get(), 1, static_cast<size_t>(n) * rowBytes, f) != static_cast<size_t>(n) * rowBytes) {
      Dbg_TraceError(name, u"write remain image data fail!");
      rc = IBMP_ERR_IO;
    }
    done += static_cast<LONG>(n);
  }
  // Buffered data may reach the disk only at fclose, so its result counts as a write error. An
  // earlier error code is kept.
  if (std::fclose(f) != 0 && rc == IBMP_OK) {
    Dbg_TraceError(name, u"write remain image data fail!");
    rc = IBMP_ERR_IO;
  }
  return rc;
}

int CreateTarget(LPCWSTR path, int bpp, LONG ppm, LONG width, LONG height, FILE** f, DWORD* offBits,
                 LPCWSTR name) {
  *f = nullptr;
  // The resolution passes through whole dots per inch on its way to the new header, so the value
  // written can differ slightly from the source's. One value serves both axes.
  int rc = iBitmap_CreateBMP(nullptr, path, bpp, PpmToDpi(ppm), width, height);
  if (rc != IBMP_OK) return rc;
  *f = _wfopen(path, u"r+b");
  if (!*f) {
    Dbg_TraceError(name, u"open file %s fail!", path);
    return IBMP_ERR_OPEN;
  }
  // Must give the same pixel offset as FormatHeader, or rows would land in the palette or start
  // too late.
  DWORD colours = bpp == 1 ? 2 : bpp == 4 ? 16 : bpp == 8 ? 256 : 0;
  *offBits = 54 + colours * 4;
  return IBMP_OK;
}

}  // namespace ibmp

using namespace ibmp;

// Takes the resolution in dpi and converts it to the pixels per metre that the header stores.
int iBitmap_CreateBMP(iBitmap*, LPCWSTR path, int bitsPerPixel, LONG dpi, LONG width, LONG height) {
  constexpr LPCWSTR kName = u"iBitmap_CreateBMP";
  Dbg_Trace(kName, u"In, bpp = %d, dpi = %d, %d x %d", bitsPerPixel, dpi, width, height);
  int rc = CreateBmpPpm(path, bitsPerPixel, DpiToPpm(dpi), width, height, kName);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

namespace {

// One row of the source (stored bytes) to one row of the target; top is
// the row's number counted from the top of the picture.
using RowFn = void (*)(const BYTE* in, BYTE* out, LONG top, const BmpInfo& src, const void* ctx);

// The common pattern: source headers, target at the source's resolution
// and size, then strips of rows converted one by one.
int RowStep(LPCWSTR source, LPCWSTR target, int targetBpp, RowFn fn, const void* ctx, LPCWSTR name,
            int (*accept)(const BmpInfo&, LPCWSTR) = nullptr) {
  FILE* in = nullptr;
  BmpInfo info;
  // The source stays open while the target is written, so the two paths must name different files:
  // creating the target empties that file before the first strip is read.
  int rc = OpenSource(source, &in, &info, name);
  if (rc != IBMP_OK) return rc;
  // The check comes before CreateTarget, so a source of the wrong kind leaves an existing target
  // untouched.
  if (accept && (rc = accept(info, name)) != IBMP_OK) {
    std::fclose(in);
    return rc;
  }
  // A targetBpp of 0 keeps the source's depth.
  int bpp = targetBpp ? targetBpp : info.bitsPerPixel;
  FILE* out = nullptr;
  DWORD outOff = 0;
  rc = CreateTarget(target, bpp, info.xPpm, info.width, info.height, &out, &outOff, name);
  if (rc != IBMP_OK) {
    std::fclose(in);
    return rc;
  }
  DWORD outRow = StoredRowBytes(info.width, bpp);
  // The longer of the two rows decides, so both strips stay within IBITMAP_STRIP_BYTES. With both
  // row lengths already checked, the result is at least 1.
  DWORD rows = IBITMAP_STRIP_BYTES / (info.rowBytes > outRow ? info.rowBytes : outRow);
  if (rows > static_cast<DWORD>(info.height)) rows = static_cast<DWORD>(info.height);
  std::unique_ptr<BYTE[]> a(new (std::nothrow) BYTE[static_cast<size_t>(rows) * info.rowBytes]);
  // Zero-filled, so padding bytes that a row function doesn't touch are written as zeros.
  std::unique_ptr<BYTE[]> b(new (std::nothrow) BYTE[static_cast<size_t>(rows) * outRow]());
  if (!a || !b) {
    Dbg_TraceError(name, u"alloc hDataMem fail!");
    rc = IBMP_ERR_MEMORY;
  }
  for (LONG r = 0; rc == IBMP_OK && r < info.height;) {
    DWORD n = static_cast<DWORD>(info.height - r) < rows ? static_cast<DWORD>(info.height - r) : rows;
    // Source and target are both bottom-up with the same height, so file row r has the same number
    // in both and only the row lengths and pixel offsets differ.
    if (!ReadAt(in, info.offBits + static_cast<long long>(r) * info.rowBytes, a.get(),
                static_cast<size_t>(n) * info.rowBytes)) {
      Dbg_TraceError(name, u"fread fail!");
      rc = IBMP_ERR_IO;
      break;
    }
    for (DWORD i = 0; i < n; ++i) {
      // Row functions are told the row's number from the top, while the loop counts from the
      // bottom: in a picture 10 rows high, file row 0 is passed as top 9.
      LONG fileRow = r + static_cast<LONG>(i);
      fn(a.get() + static_cast<size_t>(i) * info.rowBytes, b.get() + static_cast<size_t>(i) * outRow,
         info.height - 1 - fileRow, info, ctx);
    }
    if (!WriteAt(out, outOff + static_cast<long long>(r) * outRow, b.get(), static_cast<size_t>(n) * outRow)) {
      Dbg_TraceError(name, u"fwrite fail!");
      rc = IBMP_ERR_IO;
    }
    r += static_cast<LONG>(n);
  }
  // Reached after success, a failed allocation and a failed read or write alike, so both files get
  // closed. After an error the target stays on disk, partly converted.
  std::fclose(in);
  if (std::fclose(out) != 0 && rc == IBMP_OK) rc = IBMP_ERR_IO;
  return rc;
}

// Used as the accept check for steps whose row functions read one byte per pixel; at other depths
// in[x] would not be pixel x.
int OnlyGray(const BmpInfo& info, LPCWSTR name) {
  if (info.bitsPerPixel != 8) {
    Dbg_TraceError(name, u"only 8-bit pictures, not %d!", info.bitsPerPixel);
    return IBMP_ERR_ARGS;
  }
  return IBMP_OK;
}

// Hands the converter a picture one row high, together with the source's palette for the indexed
// depths.
void GrayRow(const BYTE* in, BYTE* out, LONG, const BmpInfo& src, const void*) {
  iBitmap_ImageToGray(in, out, src.palette, src.width, 1, static_cast<LONG>(src.rowBytes),
                      static_cast<LONG>(StoredRowBytes(src.width, 8)), src.bitsPerPixel);
}

struct DensityCtx {
  BYTE curve[256];
  bool apply;
};

// Maps each byte through the curve at 8 and 24 bits, so at 24 bits the three colour channels share
// one curve. Other depths are copied unchanged. The whole row is copied first and only the packed
// bytes are mapped: at 24 bits and width 5, 15 bytes change and the 16th is padding. Needs a
// target of the source's depth, so that out holds src.rowBytes.
void DensityRow(const BYTE* in, BYTE* out, LONG, const BmpInfo& src, const void* ctx) {
  const DensityCtx* d = static_cast<const DensityCtx*>(ctx);
  std::memcpy(out, in, src.rowBytes);
  if (!d->apply || (src.bitsPerPixel != 8 && src.bitsPerPixel != 24)) return;
  DWORD n = PackedRowBytes(src.width, src.bitsPerPixel);
  for (DWORD i = 0; i < n; ++i) out[i] = d->curve[out[i]];
}

void CopyRow(const BYTE* in, BYTE* out, LONG, const BmpInfo& src, const void*) {
  std::memcpy(out, in, src.rowBytes);
}

// Borrows the caller's threshold table, which must stay valid until RowStep returns.
struct CellCtx {
  const BYTE* cell;
  LONG w, h;
};

// Repeats the threshold cell across the page from its top left corner: with a 16 x 16 cell, pixel
// 20 of row 17 is compared with column 4 of cell row 1. A pixel at or above its threshold sets a
// bit, which is white in the target's palette.
void HalftoneRow(const BYTE* in, BYTE* out, LONG top, const BmpInfo& src, const void* ctx) {
  const CellCtx* c = static_cast<const CellCtx*>(ctx);
  const BYTE* t = c->cell + static_cast<size_t>(top % c->h) * static_cast<size_t>(c->w);
  // The bits are only ever set below, and the buffer still holds the previous strip, so it must be
  // cleared for each row.
  std::memset(out, 0, StoredRowBytes(src.width, 1));
  for (LONG x = 0; x < src.width; ++x) {
    // The leftmost pixel is the highest bit of a byte: x = 10 goes to byte 1 with mask 0x80 >> 2 =
    // 0x20.
    if (in[x] >= t[x % c->w]) out[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
  }
}

// Uses one fixed threshold where HalftoneRow uses a cell: 127 becomes black and 128 white.
void LineartRow(const BYTE* in, BYTE* out, LONG, const BmpInfo& src, const void*) {
  std::memset(out, 0, StoredRowBytes(src.width, 1));
  for (LONG x = 0; x < src.width; ++x) {
    if (in[x] >= 128) out[x >> 3] |= static_cast<BYTE>(0x80 >> (x & 7));
  }
}

}  // namespace

int iBitmap_ConvertToGray(iBitmap*, LPCWSTR source, LPCWSTR target) {
  constexpr LPCWSTR kName = u"iBitmap_ConvertToGray";
  Dbg_Trace(kName, u"In");
  int rc = RowStep(source, target, 8, GrayRow, nullptr, kName);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int iBitmap_BMPApplyDensity(iBitmap*, LPCWSTR source, LPCWSTR target, int pageDensity, int flag,
                            int itemDensity, int apply) {
  constexpr LPCWSTR kName = u"iBitmap_BMPApplyDensity";
  Dbg_Trace(kName, u"In, page density = %d, flag = %d, item density = %d, apply = %d", pageDensity, flag,
            itemDensity, apply);
  DensityCtx ctx;
  // The curve depends on itemDensity alone. It is built even when apply is 0, in which case
  // DensityRow just copies the rows.
  iBitmap_CreateWatermarkCurve(ctx.curve, itemDensity);
  ctx.apply = apply != 0;
  int rc = RowStep(source, target, 0, DensityRow, &ctx, kName);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int iBitmap_BMPGrayToHalftone(iBitmap*, LPCWSTR source, LPCWSTR target, const BYTE* cell, LONG cellWidth,
                              LONG cellHeight) {
  constexpr LPCWSTR kName = u"iBitmap_BMPGrayToHalftone";
  Dbg_Trace(kName, u"In");
  if (!cell) {
    Dbg_TraceError(kName, u"halftone table null!");
    return IBMP_ERR_ARGS;
  }
  // Besides limiting the size, this keeps zero out of the modulo operations in HalftoneRow. The
  // table must hold cellWidth * cellHeight bytes, row after row.
  if (cellWidth < 16 || cellWidth > 128 || cellHeight < 16 || cellHeight > 128) {
    Dbg_TraceError(kName, u"halftone table size can't accept %d x %d!", cellWidth, cellHeight);
    return IBMP_ERR_ARGS;
  }
  CellCtx ctx{cell, cellWidth, cellHeight};
  int rc = RowStep(source, target, 1, HalftoneRow, &ctx, kName, OnlyGray);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int iBitmap_BMPGrayToLineart(iBitmap*, LPCWSTR source, LPCWSTR target) {
  constexpr LPCWSTR kName = u"iBitmap_BMPGrayToLineart";
  Dbg_Trace(kName, u"In");
  int rc = RowStep(source, target, 1, LineartRow, nullptr, kName, OnlyGray);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

// Fills a target of the given size with copies of an 8-bit source. It has its own loop instead of
// RowStep because target rows don't match source rows one to one; one source row is held at a
// time.
int iBitmap_BMPTiledImage(iBitmap*, LPCWSTR source, LPCWSTR target, LONG width, LONG height) {
  constexpr LPCWSTR kName = u"iBitmap_BMPTiledImage";
  Dbg_Trace(kName, u"In, %d x %d", width, height);
  if (!GeometryOk(width, height, 8)) {
    Dbg_TraceError(kName, u"nWidth = %d, nHeight = %d error!", width, height);
    return IBMP_ERR_ARGS;
  }
  FILE* in = nullptr;
  BmpInfo info;
  int rc = OpenSource(source, &in, &info, kName);
  if (rc != IBMP_OK) return rc;
  if ((rc = OnlyGray(info, kName)) != IBMP_OK) {
    std::fclose(in);
    return rc;
  }
  FILE* out = nullptr;
  DWORD outOff = 0;
  rc = CreateTarget(target, 8, info.xPpm, width, height, &out, &outOff, kName);
  if (rc != IBMP_OK) {
    std::fclose(in);
    return rc;
  }
  DWORD outRow = StoredRowBytes(width, 8);
  DWORD rows = IBITMAP_STRIP_BYTES / outRow;
  if (rows > static_cast<DWORD>(height)) rows = static_cast<DWORD>(height);
  std::unique_ptr<BYTE[]> line(new (std::nothrow) BYTE[info.rowBytes]);
  std::unique_ptr<BYTE[]> strip(new (std::nothrow) BYTE[static_cast<size_t>(rows) * outRow]());
  if (!line || !strip) {
    Dbg_TraceError(kName, u"alloc hDataMem fail!");
    rc = IBMP_ERR_MEMORY;
  }
  // File row number of the source row now in line; -1 means none has been read yet. A source one
  // row high is therefore read just once.
  LONG loaded = -1;
  for (LONG r = 0; rc == IBMP_OK && r < height;) {
    DWORD n = static_cast<DWORD>(height - r) < rows ? static_cast<DWORD>(height - r) : rows;
    for (DWORD i = 0; i < n && rc == IBMP_OK; ++i) {
      // Tiles start at the top left: target row t from the top shows
      // source row t mod source height from the top.
      LONG top = height - 1 - (r + static_cast<LONG>(i));
      // Converts back to the source's bottom-up order. With a target 10 rows high and a source of
      // 4, file row 0 is top row 9, 9 % 4 = 1, and the source's file row is 4 - 1 - 1 = 2.
      LONG srcFileRow = info.height - 1 - top % info.height;
      if (srcFileRow != loaded) {
        if (!ReadAt(in, info.offBits + static_cast<long long>(srcFileRow) * info.rowBytes, line.get(),
                    info.rowBytes)) {
          Dbg_TraceError(kName, u"fread fail!");
          rc = IBMP_ERR_IO;
          break;
        }
        loaded = srcFileRow;
      }
      BYTE* o = strip.get() + static_cast<size_t>(i) * outRow;
      for (LONG x = 0; x < width; x += info.width) {
        // The last tile is cut at the right edge: for width 250 and a source 100 wide, the copies
        // are 100, 100 and 50 bytes.
        LONG n2 = width - x < info.width ? width - x : info.width;
        std::memcpy(o + x, line.get(), static_cast<size_t>(n2));
      }
    }
    if (rc == IBMP_OK &&
        !WriteAt(out, outOff + static_cast<long long>(r) * outRow, strip.get(), static_cast<size_t>(n) * outRow)) {
      Dbg_TraceError(kName, u"fwrite fail!");
      rc = IBMP_ERR_IO;
    }
    r += static_cast<LONG>(n);
  }
  std::fclose(in);
  if (std::fclose(out) != 0 && rc == IBMP_OK) rc = IBMP_ERR_IO;
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int iBitmap_BMPFitRatioScale(iBitmap* work, LPCWSTR source, LPCWSTR target, LONG width, LONG height,
                             double scaleRatio, int dstScale, int resizeMode) {
  constexpr LPCWSTR kName = u"iBitmap_BMPFitRatioScale";
  Dbg_Trace(kName, u"In, %d x %d, mode %d", width, height, resizeMode);
  if (dstScale != 1 && dstScale != 2) {
    Dbg_TraceError(kName, u"can't using nDstScale = %d", dstScale);
    return IBMP_ERR_ARGS;
  }
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // as well.
  if (!(scaleRatio > 0) || !std::isfinite(scaleRatio)) {
    Dbg_TraceError(kName, u"can't using ScaleRatio = %f", scaleRatio);
    return IBMP_ERR_ARGS;
  }
  FILE* in = nullptr;
  BmpInfo info;
  int rc = OpenSource(source, &in, &info, kName);
  if (rc != IBMP_OK) return rc;
  double fit = 1.0;
  // With a ratio of exactly 1 and a mode other than 2, width and height are ignored and the
  // picture keeps its size.
  bool needFit = resizeMode == 2 || scaleRatio != 1.0;
  if (needFit) {
    if (width < 1 || height < 1) {
      std::fclose(in);
      Dbg_TraceError(kName, u"nWidth = %d, nHeight = %d error!", width, height);
      return IBMP_ERR_ARGS;
    }
    double fw = static_cast<double>(width) / info.width, fh = static_cast<double>(height) / info.height;
    // The smaller ratio keeps the whole picture inside the box. A 1000 x 500 source in a 500 x 500
    // box gives 0.5 and 1.0, so fit is 0.5; a scaleRatio of 0.5 then makes it 0.25 and the target
    // 250 x 125. Mode 2 leaves scaleRatio out.
    fit = fw < fh ? fw : fh;
    if (scaleRatio != 1.0 && resizeMode != 2) fit *= scaleRatio;
  }
  double tw = std::floor(info.width * fit + 0.5), th = std::floor(info.height * fit + 0.5);
  if (tw < 1) tw = 1;
  if (th < 1) th = 1;
  // The range is tested on the doubles first, because converting a value too large for LONG is
  // undefined.
  if (tw > IBITMAP_MAX_SIDE || th > IBITMAP_MAX_SIDE || !GeometryOk(static_cast<LONG>(tw), static_cast<LONG>(th), info.bitsPerPixel)) {
    std::fclose(in);
    Dbg_TraceError(kName, u"w or h error!");
    return IBMP_ERR_SIZE;
  }
  const LONG dw = static_cast<LONG>(tw), dh = static_cast<LONG>(th);
  Dbg_Trace(kName, u"target %d x %d", dw, dh);
  // An unchanged size needs no scaler, so this path also serves depths that the scaler branch
  // refuses. RowStep opens the source itself, hence the close first.
  if (dw == info.width && dh == info.height) {
    std::fclose(in);
    rc = RowStep(source, target, 0, CopyRow, nullptr, kName);
    Dbg_Trace(kName, u"Out, rc = %d", rc);
    return rc;
  }
  if (info.bitsPerPixel != 8 && info.bitsPerPixel != 24) {
    std::fclose(in);
    Dbg_TraceError(kName, u"can't scale %d bits per pixel!", info.bitsPerPixel);
    return IBMP_ERR_ARGS;
  }
  FILE* out = nullptr;
  DWORD outOff = 0;
  rc = CreateTarget(target, info.bitsPerPixel, info.xPpm, dw, dh, &out, &outOff, kName);
  if (rc != IBMP_OK) {
    std::fclose(in);
    return rc;
  }
  const LONG B = info.bitsPerPixel / 8;
  // Taken from the rounded target size, not from fit, so that the rows and columns made match dw
  // and dh; the two ratios may differ slightly.
  const double xr = static_cast<double>(dw) / info.width, yr = static_cast<double>(dh) / info.height;
  const size_t srcPacked = static_cast<size_t>(info.width) * static_cast<size_t>(B);
  const size_t dstPacked = static_cast<size_t>(dw) * static_cast<size_t>(B);
  const DWORD outRow = StoredRowBytes(dw, info.bitsPerPixel);
  // Source rows per call, so that the rows made fit a strip too.
  double byOut = (static_cast<double>(IBITMAP_STRIP_BYTES) / outRow - 2) / yr - 1;
  DWORD rows = IBITMAP_STRIP_BYTES / info.rowBytes;
  // byOut can be negative when target rows are long or the enlargement is strong, so at least one
  // source row is taken per call.
  if (byOut < rows) rows = byOut < 1 ? 1 : static_cast<DWORD>(byOut);
  if (rows > static_cast<DWORD>(info.height)) rows = static_cast<DWORD>(info.height);
  // A call never makes more rows than the whole target has.
  size_t outCap = iBitmap_ScaleRowsMax(static_cast<LONG>(rows), yr);
  if (outCap > static_cast<size_t>(dh) + 1) outCap = static_cast<size_t>(dh) + 1;
  std::unique_ptr<BYTE[]> a(new (std::nothrow) BYTE[static_cast<size_t>(rows) * info.rowBytes]);
  std::unique_ptr<BYTE[]> packed(new (std::nothrow) BYTE[static_cast<size_t>(rows) * srcPacked]);
  std::unique_ptr<BYTE[]> made(new (std::nothrow) BYTE[outCap * dstPacked]);
  // Holds one target row with its padding, which stays zero because only dstPacked bytes are
  // copied in.
  std::unique_ptr<BYTE[]> row(new (std::nothrow) BYTE[outRow]());
  if (!a || !packed || !made || !row) {
    Dbg_TraceError(kName, u"alloc hDataMem fail!");
    rc = IBMP_ERR_MEMORY;
  }
  iBitmap local{};
  // The same object goes to every scaler call, so the strips of one picture must not be mixed with
  // another picture's through a shared work object.
  iBitmap* w = work ? work : &local;
  iBitmap_ScaleProcess(w, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
  LONG written = 0;
  // Rows go in file order (bottom-up); the scaler only needs them in order.
  for (LONG r = 0; rc == IBMP_OK && r < info.height;) {
    DWORD n = static_cast<DWORD>(info.height - r) < rows ? static_cast<DWORD>(info.height - r) : rows;
    if (!ReadAt(in, info.offBits + static_cast<long long>(r) * info.rowBytes, a.get(),
                static_cast<size_t>(n) * info.rowBytes)) {
      Dbg_TraceError(kName, u"fread fail!");
      rc = IBMP_ERR_IO;
      break;
    }
    for (DWORD i = 0; i < n; ++i) {
      // Strips the padding, since the scaler is given rows that follow each other without gaps.
      std::memcpy(packed.get() + i * srcPacked, a.get() + static_cast<size_t>(i) * info.rowBytes, srcPacked);
    }
    int got = iBitmap_ScaleProcess(w, packed.get(), info.width, info.height, static_cast<LONG>(n), made.get(), dw,
                                   xr, yr, info.bitsPerPixel);
    if (got < 0) {
      rc = got == IBMP_ERR_MEMORY ? IBMP_ERR_MEMORY : IBMP_ERR_ARGS;
      break;
    }
    // A strip may yield more or fewer rows than it took in, so target rows are counted by written,
    // independently of r. The test against dh drops any surplus row that rounding produces.
    for (int k = 0; k < got && written < dh && rc == IBMP_OK; ++k, ++written) {
      std::memcpy(row.get(), made.get() + static_cast<size_t>(k) * dstPacked, dstPacked);
      if (!WriteAt(out, outOff + static_cast<long long>(written) * outRow, row.get(), outRow)) {
        Dbg_TraceError(kName, u"fwrite fail!");
        rc = IBMP_ERR_IO;
      }
    }
    r += static_cast<LONG>(n);
  }
  // Rounding may leave the last target row out: it repeats the row before.
  for (; rc == IBMP_OK && written < dh && written > 0; ++written) {
    // row still holds the last row written. If the scaler made no rows at all, written is 0 and
    // the loop is skipped, since there is nothing to repeat.
    if (!WriteAt(out, outOff + static_cast<long long>(written) * outRow, row.get(), outRow)) rc = IBMP_ERR_IO;
  }
  // Runs after a failed loop as well, so the closing call is made whatever the outcome.
  iBitmap_ScaleProcess(w, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0);
  std::fclose(in);
  if (std::fclose(out) != 0 && rc == IBMP_OK) rc = IBMP_ERR_IO;
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

// Writes a whole picture from memory in one go. The rows must already be in file layout, bottom-up
// and padded to 4 bytes, because they are written unchanged. Indexed depths get the grey palette
// from FormatHeader.
int iBitmap_WriteBMP(LPCWSTR path, int bitsPerPixel, LONG dpi, LONG width, LONG height, const BYTE* rows) {
  constexpr LPCWSTR kName = u"iBitmap_WriteBMP";
  if (!path || !path[0] || !rows) {
    Dbg_TraceError(kName, u"file name error!");
    return IBMP_ERR_ARGS;
  }
  // Checked before the file is opened, so a refused call doesn't empty an existing file.
  if ((bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) || !GeometryOk(width, height, bitsPerPixel)) {
    Dbg_TraceError(kName, u"w or h error!");
    return IBMP_ERR_SIZE;
  }
  FILE* f = _wfopen(path, u"wb");
  if (!f) {
    Dbg_TraceError(kName, u"open file %s fail!", path);
    return IBMP_ERR_OPEN;
  }
  LONG ppm = DpiToPpm(dpi);
  int rc = WriteHeader(f, bitsPerPixel, ppm, ppm, width, height, kName);
  size_t bytes = static_cast<size_t>(StoredRowBytes(width, bitsPerPixel)) * static_cast<size_t>(height);
  if (rc == IBMP_OK && std::fwrite(rows, 1, bytes, f) != bytes) {
    Dbg_TraceError(kName, u"write remain image data fail!");
    rc = IBMP_ERR_IO;
  }
  if (std::fclose(f) != 0 && rc == IBMP_OK) {
    Dbg_TraceError(kName, u"write remain image data fail!");
    rc = IBMP_ERR_IO;
  }
  return rc;
}
