// Pictures a user may choose for an image watermark (PNG, JPEG, BMP,
// recognised by their first bytes) written as an uncompressed BMP.
// Pictures come from anywhere: sizes are checked against the toolkit's
// bounds before anything is allocated, decoders get memory limits, and any
// broken, truncated or hostile file ends in a failure code.
#include <support/bitmap.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <support/trace.h>

#include "bitmap_internal.h"

namespace {

constexpr LPCWSTR kName = u"iBitmap_ConvertToBmp";
constexpr LONG kDefaultPpm = 3780;  // 96 dpi when a picture names none
// Memory libjpeg may use for a picture (progressive pictures keep all
// their coefficients); above it the picture is refused.
constexpr long kJpegMemoryBytes = 256L * 1024 * 1024;
// Each scan of a progressive picture can cover the whole image again, so a small file could take
// very long to decode; JpegProgress stops it at this count.
constexpr int kJpegMaxScans = 1000;

// The target being written: rows land at their bottom-up place.
struct Target {
  LONG width;  // set even when only checking
  FILE* f;
  DWORD offBits;
  DWORD rowBytes;
  LONG height;
  BYTE* padded;  // one stored row
};

// Without a path nothing is written: the picture is only checked.
bool OpenTarget(Target* t, LPCWSTR path, int bpp, LONG ppm, LONG width, LONG height) {
  // The size is stored before the early return so that Decode can report it when only checking.
  // The caller must pass a zeroed Target: a null f then tells PutRow and CloseTarget that there is
  // nothing to write.
  t->width = width;
  t->height = height;
  if (!path) return true;
  // Opened for reading too, because DecodePng reads rows back between interlace passes.
  t->f = _wfopen(path, u"w+b");
  if (!t->f) {
    Dbg_TraceError(kName, u"open file %s fail!", path);
    return false;
  }
  t->rowBytes = ibmp::StoredRowBytes(width, bpp);
  // 14 + 40 bytes of headers, plus 256 palette entries of 4 bytes for 8-bit grey: 1078 in that
  // case, 54 for 24-bit. It must agree with what WriteHeader puts out, since rows are placed by
  // this offset.
  t->offBits = 54 + (bpp == 8 ? 1024 : 0);
  t->height = height;
  // Zeroed so that the padding at the end of each stored row is 0; PutRow overwrites only the
  // pixel bytes.
  t->padded = static_cast<BYTE*>(std::calloc(t->rowBytes, 1));
  // Failures return without cleaning up: the file and buffer stay in t for CloseTarget.
  if (!t->padded || ibmp::WriteHeader(t->f, bpp, ppm, ppm, width, height, kName) != IBMP_OK) return false;
  // Sized at once (a sparse file): rows may then be read back before they
  // are written, as interlaced pictures need.
  return std::fflush(t->f) == 0 &&
         _chsize_s(_fileno(t->f), static_cast<LONGLONG>(t->offBits) +
                                      static_cast<LONGLONG>(t->rowBytes) * t->height) == 0;
}

// Also handles a target that was never opened or only half set up, and clears both pointers. The
// fclose result counts because buffered data may only fail to reach the disk at that point.
bool CloseTarget(Target* t) {
  bool ok = true;
  if (t->f) ok = std::fclose(t->f) == 0;
  std::free(t->padded);
  t->f = nullptr;
  t->padded = nullptr;
  return ok;
}

// Turns a row counted from the top into its bottom-up place. With height 3, rowBytes 8 and offBits
// 54, row 0 lies at 70 and row 2 at 54. The cast makes the product 64-bit, so large files do not
// overflow.
long long RowOffset(const Target* t, LONG top) {
  return t->offBits + static_cast<long long>(t->height - 1 - top) * t->rowBytes;
}

// bytes is the unpadded row length and must not exceed rowBytes. The full stored row is written,
// padding included.
bool PutRow(Target* t, LONG top, const BYTE* row, size_t bytes) {
  if (!t->f) return true;
  std::memcpy(t->padded, row, bytes);
  return ibmp::WriteAt(t->f, RowOffset(t, top), t->padded, t->rowBytes);
}

// The reason a size is refused, or IBMP_OK.
int SizeReason(ULONGLONG width, ULONGLONG height) {
  if (width == 0 || height == 0) return IBMP_PIC_EMPTY;
  // The sides are tested first, so the product is only formed from bounded values. The last test
  // is for a 24-bit row with up to 3 bytes of padding, whatever depth the picture has.
  if (width > static_cast<ULONGLONG>(IBITMAP_MAX_SIDE) || height > static_cast<ULONGLONG>(IBITMAP_MAX_SIDE) ||
      width * height > IBITMAP_MAX_PIXELS || width * 3 + 3 > IBITMAP_STRIP_BYTES) {
    return IBMP_PIC_TOO_LARGE;
  }
  return IBMP_OK;
}

// Accepts exactly the sizes for which SizeReason gives IBMP_OK; a change to the bounds must be
// made in both.
bool SizeOk(ULONGLONG width, ULONGLONG height) {
  return width >= 1 && height >= 1 && width <= static_cast<ULONGLONG>(IBITMAP_MAX_SIDE) &&
         height <= static_cast<ULONGLONG>(IBITMAP_MAX_SIDE) && width * height <= IBITMAP_MAX_PIXELS &&
         width * 3 + 3 <= IBITMAP_STRIP_BYTES;
}

// ---- PNG ---------------------------------------------------------------------------

struct PngCtx {
  FILE* in;
  Target out;
  BYTE* row;
  int reason;  // why it failed, IBMP_PIC_DAMAGED unless known better
};

// The size in the header, read before libpng (which refuses a side of 0 or
// above its limits without saying which): the reason it is refused, or 1.
int PngHeaderReason(FILE* in) {
  // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type, then width at 16
  // and height at 20, both big-endian.
  BYTE h[24];
  if (!ibmp::ReadAt(in, 0, h, sizeof h) || std::memcmp(h + 12, "IHDR", 4) != 0) return IBMP_PIC_DAMAGED;
  auto be32 = [&h](int o) {
    // Widened before shifting, so a top byte of 0x80 or more does not run into the sign of an int.
    // The bytes 00 00 01 2C give 300.
    return static_cast<ULONGLONG>(h[o]) << 24 | static_cast<ULONGLONG>(h[o + 1]) << 16 |
           static_cast<ULONGLONG>(h[o + 2]) << 8 | h[o + 3];
  };
  int reason = SizeReason(be32(16), be32(20));
  // libpng reads the file from its signature, so the position must be back at the start.
  std::rewind(in);
  return reason;
}

// libpng requires that its error handler does not return; this one resumes at the setjmp in
// DecodePng.
void PngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void PngWarning(png_structp, png_const_charp) {}

// Returns false with c->reason set on failure. The row buffer and the target live in c and are
// released by Decode, so the many exits here only have to destroy the libpng structures.
bool DecodePng(PngCtx* c, LPCWSTR target) {
  c->reason = PngHeaderReason(c->in);
  if (c->reason != IBMP_OK) {
    Dbg_TraceError(kName, u"PNG header refused, %d", c->reason);
    return false;
  }
  c->reason = IBMP_PIC_DAMAGED;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Errors in the libpng calls below come back here. Locals changed after setjmp cannot be relied
  // on after the jump, which is why the buffers are kept in c.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, IBITMAP_MAX_SIDE, IBITMAP_MAX_SIDE);
  // Caps the memory one chunk may take at 8 MB; the next call caps how many ancillary chunks are
  // kept.
  png_set_chunk_malloc_max(png, 8 * 1024 * 1024);
  png_set_chunk_cache_max(png, 128);
  png_init_io(png, c->in);
  png_read_info(png, info);
  png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // libpng's own limits cover only the two sides; the pixel count and row length are checked here.
  if (!SizeOk(width, height)) {
    Dbg_TraceError(kName, u"picture %d x %d too large!", static_cast<int>(width), static_cast<int>(height));
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  int type = png_get_color_type(png, info);
  // From here to png_set_bgr the transformations reduce the possible layouts to two: 8-bit grey or
  // 24-bit in BMP's blue, green, red order.
  png_set_strip_16(png);
  png_set_packing(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  // Transparent parts are paper: composed over white.
  png_color_16 white = {0, 255, 255, 255, 255};
  // Composing also drops the alpha channel, which the check for 1 or 3 channels below depends on.
  png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  png_set_bgr(png);
  // Gives 7 passes for an interlaced picture and 1 otherwise. It must be called before
  // png_read_update_info.
  int passes = png_set_interlace_handling(png);
  // Applies the requested transformations to info, so the channel count, colour type and row size
  // read next describe the output and not the file.
  png_read_update_info(png, info);
  int channels = png_get_channels(png, info);
  bool grey = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) == 0;
  size_t rowBytes = png_get_rowbytes(png, info);
  // Makes sure a decoded row is exactly as long as PutRow and the target's 8 or 24 bits expect.
  if ((grey && channels != 1) || (!grey && channels != 3) || rowBytes != width * static_cast<size_t>(channels)) {
    Dbg_TraceError(kName, u"unexpected PNG layout!");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  LONG ppm = kDefaultPpm;
  png_uint_32 xr = 0, yr = 0;
  int unit = 0;
  // The horizontal resolution is used for both axes. A unit other than metres, 0 or a value from
  // 1000000 up leaves the default; 11811 is about 300 dpi.
  if (png_get_pHYs(png, info, &xr, &yr, &unit) && unit == PNG_RESOLUTION_METER && xr > 0 && xr < 1000000) {
    ppm = static_cast<LONG>(xr);
  }
  c->row = static_cast<BYTE*>(std::malloc(rowBytes));
  if (!c->row || !OpenTarget(&c->out, target, grey ? 8 : 24, ppm, static_cast<LONG>(width),
                             static_cast<LONG>(height))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      // Later passes fill in pixels of rows already written.
      if (pass > 0 && c->out.f && !ibmp::ReadAt(c->out.f, RowOffset(&c->out, static_cast<LONG>(y)), c->row, rowBytes)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
      }
      // In an interlaced picture a pass sets only its own pixels and leaves the others in the
      // buffer, hence the read-back above. When only checking there is nothing to read back; the
      // pixels are then mixed up, but only decoding errors matter.
      png_read_row(png, c->row, nullptr);
      if (!PutRow(&c->out, static_cast<LONG>(y), c->row, rowBytes)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
      }
    }
  }
  // Reads on to the end chunk, so a file cut off or broken after its pixels fails too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- JPEG --------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg only knows a pointer to mgr, and JpegFail casts it back to
  // JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  int reason;  // why it failed
};

struct JpegCtx {
  FILE* in;
  Target out;
  BYTE* row;
  BYTE* bgr;
  int reason;
};

// Replaces libjpeg's default handler, which would end the process. It must not return, so it
// leaves the reason in err and jumps to the setjmp in DecodeJpeg.
void JpegFail(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  int code = info->err->msg_code;
  err->reason = code == JERR_EMPTY_IMAGE     ? IBMP_PIC_EMPTY
                : code == JERR_IMAGE_TOO_BIG ? IBMP_PIC_TOO_LARGE
                                             : IBMP_PIC_DAMAGED;
  longjmp(err->jump, 1);
}

void JpegMessage(j_common_ptr info, int level) {
  // Level -1 marks a warning about the data; other levels are trace messages.
  if (level != -1) return;
  // Data that ends early or is broken is refused, not padded with grey.
  switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
      JpegFail(info);
      break;
    default:
      break;  // extraneous bytes, unknown JFIF revisions: the picture is whole
  }
}

// libjpeg calls this repeatedly while it works, including while it takes in the scans of a
// progressive picture.
void JpegProgress(j_common_ptr info) {
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kJpegMaxScans) {
    JpegFail(info);
  }
}

// Follows the same ownership as DecodePng: buffers and target stay in c for Decode, and each exit
// destroys the libjpeg object.
bool DecodeJpeg(JpegCtx* c, LPCWSTR target) {
  jpeg_decompress_struct info;
  JpegError err;
  jpeg_progress_mgr progress;
  // Fills the whole manager with defaults, so the two handlers of our own must be set after it.
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegMessage;
  err.reason = IBMP_PIC_DAMAGED;
  c->reason = IBMP_PIC_DAMAGED;
  // Set before jpeg_create_decompress, since that call can already report an error.
  if (setjmp(err.jump)) {
    c->reason = err.reason;
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // info.mem exists only once jpeg_create_decompress has run.
  info.mem->max_memory_to_use = kJpegMemoryBytes;
  progress.progress_monitor = JpegProgress;
  info.progress = &progress;
  jpeg_stdio_src(&info, c->in);
  jpeg_read_header(&info, TRUE);
  // Checked between reading the header and jpeg_start_decompress, before the large working buffers
  // are allocated.
  if (!SizeOk(info.image_width, info.image_height)) {
    c->reason = SizeReason(info.image_width, info.image_height);
    Dbg_TraceError(kName, u"picture %d x %d too large!", static_cast<int>(info.image_width),
                   static_cast<int>(info.image_height));
    jpeg_destroy_decompress(&info);
    return false;
  }
  bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // libjpeg can turn YCCK into CMYK but not CMYK into RGB, so those pictures arrive with four
  // components and are mixed in the row loop. JCS_EXT_BGR gives the byte order of BMP directly.
  info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
  LONG ppm = kDefaultPpm;
  // Unit 1 is dots per inch, unit 2 dots per centimetre: 300 dpi becomes 11811 per metre, 118 per
  // centimetre becomes 11800. The horizontal value serves both axes.
  if (info.density_unit == 1 && info.X_density > 0) ppm = ibmp::DpiToPpm(info.X_density);
  if (info.density_unit == 2 && info.X_density > 0) ppm = info.X_density * 100;
  jpeg_start_decompress(&info);
  const LONG width = static_cast<LONG>(info.output_width), height = static_cast<LONG>(info.output_height);
  const int comps = info.output_components;
  // The buffers below are sized from the output values, so these are checked as well as the
  // header's.
  if (!SizeOk(static_cast<ULONGLONG>(width), static_cast<ULONGLONG>(height)) ||
      comps != (grey ? 1 : cmyk ? 4 : 3)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  c->row = static_cast<BYTE*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(comps)));
  c->bgr = static_cast<BYTE*>(std::malloc(static_cast<size_t>(width) * 3));
  if (!c->row || !c->bgr || !OpenTarget(&c->out, target, grey ? 8 : 24, ppm, width, height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    LONG y = static_cast<LONG>(info.output_scanline);
    JSAMPROW rows[1] = {c->row};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) {
      jpeg_destroy_decompress(&info);
      return false;
    }
    const BYTE* put = c->row;
    if (cmyk) {
      // Adobe stores CMYK inverted: the values are already 255 - ink.
      for (LONG x = 0; x < width; ++x) {
        const BYTE* p = c->row + 4 * x;
        // With inverted values each colour is simply scaled by the black channel. For C, M, Y, K
        // of 200, 100, 50, 128 this gives blue 25, green 50 and red 100.
        c->bgr[3 * x] = static_cast<BYTE>(p[2] * p[3] / 255);
        c->bgr[3 * x + 1] = static_cast<BYTE>(p[1] * p[3] / 255);
        c->bgr[3 * x + 2] = static_cast<BYTE>(p[0] * p[3] / 255);
      }
      put = c->bgr;
    }
    if (!PutRow(&c->out, y, put, static_cast<size_t>(width) * (grey ? 1 : 3))) {
      jpeg_destroy_decompress(&info);
      return false;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// ---- BMP ---------------------------------------------------------------------------

// Any uncompressed BMP (bottom-up or top-down, any header version) as a
// bottom-up 24-bit BMP.
bool DecodeBmp(FILE* in, LPCWSTR target, int* reason, LONG* outWidth, LONG* outHeight) {
  *reason = IBMP_PIC_DAMAGED;
  // The 14-byte file header and the first 40 bytes of the information header; longer header
  // versions begin with the same fields.
  BYTE h[54];
  if (!ibmp::ReadAt(in, 0, h, sizeof(h))) return false;
  auto get32 = [&h](int o) {
    return static_cast<DWORD>(h[o]) | static_cast<DWORD>(h[o + 1]) << 8 | static_cast<DWORD>(h[o + 2]) << 16 |
           static_cast<DWORD>(h[o + 3]) << 24;
  };
  DWORD infoSize = get32(14);
  LONG width = static_cast<LONG>(get32(18)), rawHeight = static_cast<LONG>(get32(22));
  int bpp = h[28] | h[29] << 8;
  DWORD compression = get32(30), colours = get32(46), offBits = get32(10);
  LONG ppm = static_cast<LONG>(get32(38));
  bool topDown = rawHeight < 0;
  // This value has no positive counterpart in 32 bits, so it must be refused before the negation
  // below.
  if (rawHeight == INT32_MIN) return false;
  LONG height = topDown ? -rawHeight : rawHeight;
  if (infoSize < 40 || infoSize > 124 || compression != BI_RGB || width < 1 || height < 1 ||
      !SizeOk(static_cast<ULONGLONG>(width), static_cast<ULONGLONG>(height)) ||
      !ibmp::GeometryOk(width, height, bpp)) {
    Dbg_TraceError(kName, u"BMP not supported!");
    if (infoSize >= 40 && infoSize <= 124) {
      // Tested first, since a negative width cast to unsigned would look like one that is too
      // large.
      if (width < 0) *reason = IBMP_PIC_DAMAGED;
      else if (int r = SizeReason(static_cast<ULONGLONG>(width), static_cast<ULONGLONG>(height)); r != IBMP_OK) *reason = r;
      else if (compression != BI_RGB) *reason = IBMP_PIC_UNSUPPORTED;
    }
    return false;
  }
  ibmp::BmpInfo src = {};
  src.width = width;
  src.bitsPerPixel = bpp;
  src.rowBytes = ibmp::StoredRowBytes(width, bpp);
  if (bpp <= 8) {
    // A colour count of 0, or one above the depth's maximum, means the full palette. With fewer
    // entries the rest stay zero, so a pixel that points past them comes out black.
    DWORD full = 1u << bpp, count = colours && colours < full ? colours : full;
    BYTE pal[1024];
    // The palette follows the information header, at 54 for a 40-byte one, with 4 bytes per entry:
    // blue, green, red and an unused byte.
    if (!ibmp::ReadAt(in, 14 + static_cast<long long>(infoSize), pal, count * 4)) return false;
    for (DWORD i = 0; i < count; ++i) src.palette[i] = {pal[4 * i], pal[4 * i + 1], pal[4 * i + 2], 0};
  }
  // Pixels may not start inside the headers, and all rows must be present before the target is
  // created. For 10 x 5 pixels at 24 bits, rows take 32 bytes, so with offBits 54 the file needs
  // at least 214.
  if (offBits < 14 + infoSize || fseeko(in, 0, SEEK_END) != 0 ||
      ftello(in) < static_cast<long long>(offBits) + static_cast<long long>(src.rowBytes) * height) {
    return false;
  }
  BYTE* raw = static_cast<BYTE*>(std::malloc(src.rowBytes));
  BYTE* bgr = static_cast<BYTE*>(std::malloc(static_cast<size_t>(width) * 3));
  Target out = {};
  bool ok = raw && bgr && OpenTarget(&out, target, 24, ppm > 0 && ppm < 1000000 ? ppm : kDefaultPpm, width, height);
  for (LONG top = 0; ok && top < height; ++top) {
    // top counts rows from the upper edge; a bottom-up file of height 5 holds row 0 as its row 4.
    LONG fileRow = topDown ? top : height - 1 - top;
    ok = ibmp::ReadAt(in, offBits + static_cast<long long>(fileRow) * src.rowBytes, raw, src.rowBytes);
    for (LONG x = 0; ok && x < width; ++x) {
      BYTE* o = bgr + 3 * x;
      switch (bpp) {
        case 1: {
          // The leftmost pixel is the highest bit: x = 10 is in byte 1, shifted right by 5.
          const RGBQUAD& p = src.palette[(raw[x >> 3] >> (7 - (x & 7))) & 1];
          o[0] = p.rgbBlue, o[1] = p.rgbGreen, o[2] = p.rgbRed;
          break;
        }
        case 4: {
          // An even x is the high half of the byte, an odd x the low half.
          const RGBQUAD& p = src.palette[(x & 1) ? raw[x >> 1] & 15 : raw[x >> 1] >> 4];
          o[0] = p.rgbBlue, o[1] = p.rgbGreen, o[2] = p.rgbRed;
          break;
        }
        case 8: {
          const RGBQUAD& p = src.palette[raw[x]];
          o[0] = p.rgbBlue, o[1] = p.rgbGreen, o[2] = p.rgbRed;
          break;
        }
        case 16: {
          int f = raw[2 * x] | raw[2 * x + 1] << 8;
          // Widens 5 bits to 8 by repeating the top bits below, so 31 becomes 255 and not 248; 16
          // becomes 132. The sixteenth bit of the pixel is ignored.
          auto e = [](int v) { return static_cast<BYTE>((v << 3) | (v >> 2)); };
          o[0] = e(f & 31), o[1] = e((f >> 5) & 31), o[2] = e((f >> 10) & 31);
          break;
        }
        default:
          // Takes the first three bytes of each pixel, already blue, green, red; at 32 bits the
          // fourth is skipped, so pixel 5 starts at byte 20.
          std::memcpy(o, raw + static_cast<size_t>(x) * (bpp / 8), 3);
      }
    }
    if (ok) ok = PutRow(&out, top, bgr, static_cast<size_t>(width) * 3);
  }
  // Called whatever happened before, as it also releases the row buffer; a failed close turns
  // success into failure.
  if (!CloseTarget(&out)) ok = false;
  std::free(raw);
  std::free(bgr);
  *outWidth = width;
  *outHeight = height;
  return ok;
}

// Decodes source into target (nullptr: only checks); IBMP_OK (with the
// picture's size) or the reason.
int Decode(FILE* in, LPCWSTR target, LONG* width, LONG* height) {
  BYTE magic[8] = {};
  size_t got = std::fread(magic, 1, sizeof(magic), in);
  // The decoders expect the file from its first byte.
  std::rewind(in);
  if (got >= 8 && png_sig_cmp(magic, 0, 8) == 0) {
    // The zeroed context lets the clean-up below run after any early failure: the pointers are
    // null until they are set.
    PngCtx c = {};
    c.in = in;
    bool ok = DecodePng(&c, target);
    // CloseTarget stands first so that it runs in every case; its failure sets the reason only if
    // decoding had succeeded, so an earlier reason is kept.
    if (!CloseTarget(&c.out) && ok) {
      ok = false;
      c.reason = IBMP_ERR_IO;
    }
    std::free(c.row);
    *width = c.out.width;
    *height = c.out.height;
    return ok ? IBMP_OK : c.reason;
  }
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
    JpegCtx c = {};
    c.in = in;
    bool ok = DecodeJpeg(&c, target);
    if (!CloseTarget(&c.out) && ok) {
      ok = false;
      c.reason = IBMP_ERR_IO;
    }
    std::free(c.row);
    std::free(c.bgr);
    *width = c.out.width;
    *height = c.out.height;
    return ok ? IBMP_OK : c.reason;
  }
  if (got >= 2 && magic[0] == 'B' && magic[1] == 'M') {
    int reason = IBMP_PIC_DAMAGED;
    return DecodeBmp(in, target, &reason, width, height) ? IBMP_OK : reason;
  }
  Dbg_TraceError(kName, u"unknown picture format!");
  return IBMP_PIC_NOT_PICTURE;
}

}  // namespace

// A source that cannot be opened and any decoding failure both return IBMP_ERR_MEMORY;
// iBitmap_CheckPicture gives the exact reason. A failure can leave a partly written target, which
// MISC_CreateOverlayWM removes with its temporary files.
int iBitmap_ConvertToBmp(iBitmap*, LPCWSTR source, LPCWSTR target) {
  Dbg_Trace(kName, u"In");
  if (!source || !source[0] || !target || !target[0]) {
    Dbg_TraceError(kName, u"file name error!");
    return IBMP_ERR_ARGS;
  }
  Dbg_Trace(kName, u"using picture decoders");
  FILE* in = _wfopen(source, u"rb");
  if (!in) {
    Dbg_TraceError(kName, u"open file %s fail!", source);
    return IBMP_ERR_MEMORY;
  }
  LONG w = 0, h = 0;
  bool ok = Decode(in, target, &w, &h) == IBMP_OK;
  std::fclose(in);
  int rc = ok ? IBMP_OK : IBMP_ERR_MEMORY;
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}

int iBitmap_CheckPicture(LPCWSTR path, LONG* width, LONG* height) {
  constexpr LPCWSTR kCheck = u"iBitmap_CheckPicture";
  if (width) *width = 0;
  if (height) *height = 0;
  if (!path || !path[0]) return IBMP_ERR_ARGS;
  FILE* in = _wfopen(path, u"rb");
  if (!in) {
    Dbg_TraceError(kCheck, u"open file %s fail!", path);
    return IBMP_ERR_OPEN;
  }
  LONG w = 0, h = 0;
  // Without a target the picture is still decoded in full, so damage far into a PNG or JPEG is
  // found. The size reaches the caller only on success and stays 0 otherwise.
  int rc = Decode(in, nullptr, &w, &h);
  if (rc == IBMP_OK) {
    if (width) *width = w;
    if (height) *height = h;
  }
  std::fclose(in);
  Dbg_Trace(kCheck, u"Out, rc = %d", rc);
  return rc;
}
