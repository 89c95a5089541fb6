// Band image processing: a captured page (1-bit or grey) becomes the 1-bit
// page that is encoded: scaling and screening of grey pages, edge
// reinforcement, watermark, placement on the paper, then the printer's form
// (inversion, turns, black dot count, back-side turn). Runs in the page's
// image thread on whole A4..Legal pages at 600 or 1200 dpi, so each step is
// one pass over the page.
#include "pipeline_internal.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <support/bitmap.h>
#include <support/trace.h>
#include <support/watermark.h>

namespace {

SHORT PaperResolution(const PAGEJOB* job) {
  return static_cast<SHORT>(job->HighResAs600 ? 600 : job->resolutionID);
}

// Callers use w and h as pixels, and only when the answer is true. The resolution comes from
// PaperResolution, so a job with HighResAs600 set is measured at 600 whatever its resolutionID
// says.
bool PaperSize(const PAGEJOB* job, LONG nup, LONG* w, LONG* h) {
  return Lres_CalPaperSize(job->paperTable, static_cast<SHORT>(job->paper), job->paperWidth, job->paperLength,
                           job->orientation, PaperResolution(job), job->DriverFeature, 1000, nup,
                           static_cast<LONG>(job->PageMargin), w, h) != 0;
}

// Reverses the bits of a byte.
constexpr BYTE kReverse[256] = {
#define R2(n) n, n + 2 * 64, n + 1 * 64, n + 3 * 64
#define R4(n) R2(n), R2(n + 2 * 16), R2(n + 1 * 16), R2(n + 3 * 16)
#define R6(n) R4(n), R4(n + 2 * 4), R4(n + 1 * 4), R4(n + 3 * 4)
    R6(0), R6(2), R6(1), R6(3)
#undef R6
#undef R4
#undef R2
};

// Transposes an 8 x 8 bit block: byte i of the answer (most significant
// byte first) holds bit column i (most significant bit first) of the rows.
inline std::uint64_t Transpose8(std::uint64_t x) {
  // Three rounds of exchanges: single bits within 2 x 2 blocks, then 2 x 2 blocks within 4 x 4,
  // then the 4 x 4 quarters. For example, the last column of the first row (bit 56) moves to bit
  // 49, then 35, then 7, which is the first column of the last row.
  std::uint64_t t;
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x = x ^ t ^ (t << 28);
  return x;
}

// Set bits of a word without the processor's popcount (the baseline
// x86-64 build makes std::popcount a library call).
inline DWORD Bits64(std::uint64_t x) {
  // Counts are summed side by side in fields of 2, 4 and 8 bits. The multiplication then adds all
  // eight byte counts into the top byte, where the largest possible total, 64, still fits.
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<DWORD>((x * 0x0101010101010101ull) >> 56);
}

// Mask of the used bits in the last byte of a line of width pixels.
BYTE LastByteMask(DWORD width) {
  // A width of 10 leaves 2 bits in the last byte and gives 0xC0. A width that is a multiple of 8
  // uses the whole byte and gives 0xFF.
  DWORD rest = width % 8;
  return rest ? static_cast<BYTE>(0xFF << (8 - rest)) : 0xFF;
}

// Inverts n bytes in place and answers the set bits once inverted (the
// black dots). A copy for processors with popcount is chosen at load time
// (not in sanitizer builds: their runtime is not up yet when the choice is
// made); wider copies below take 32 or 64 bytes a step.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(__clang__)
#define PAGE_POPCOUNT_CLONES
#else
#define PAGE_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#endif
PAGE_POPCOUNT_CLONES std::uint64_t InvertCountWords(BYTE* p, size_t n) {
  std::uint64_t count = 0;
  size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    std::uint64_t v;
    // Lines may start at any address, so the words go through memcpy instead of a pointer cast,
    // which would demand alignment.
    std::memcpy(&v, p + x, 8);
    v = ~v;
    count += static_cast<std::uint64_t>(std::popcount(v));
    std::memcpy(p + x, &v, 8);
  }
  for (; x < n; ++x) {
    p[x] = static_cast<BYTE>(~p[x]);
    count += Bits64(p[x]);
  }
  return count;
}

#if defined(__x86_64__)
// Set bits of each byte from a table of the 16 nibbles, summed per 8 bytes.
__attribute__((target("avx2"))) std::uint64_t InvertCountAvx2(BYTE* p, size_t n) {
  // The 16 counts are listed twice because the byte shuffle looks up within each 128-bit half
  // separately.
  const __m256i nibbles = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                           2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0F), ones = _mm256_set1_epi8(-1);
  __m256i sum = _mm256_setzero_si256();
  size_t x = 0;
  for (; x + 32 <= n; x += 32) {
    __m256i v = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x)), ones);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + x), v);
    // The shift works on 16-bit units and drags bits in from the neighbouring byte, so the mask
    // has to follow it. The two nibble counts add up to 8 at most, which cannot overflow a byte.
    __m256i c = _mm256_add_epi8(_mm256_shuffle_epi8(nibbles, _mm256_and_si256(v, low)),
                                _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi16(v, 4), low)));
    // The sum of differences against zero adds each group of eight byte counts into a 64-bit lane.
    // Widening at every step keeps the byte counters from overflowing on a long run.
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(c, _mm256_setzero_si256()));
  }
  alignas(32) std::uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
  // The last bytes, fewer than 32, go to the word version. A line shorter than one vector is
  // handled there entirely.
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + InvertCountWords(p + x, n - x);
}

// The same method as InvertCountAvx2 with 64 bytes a step, so the nibble table is repeated four
// times. It uses byte instructions of AVX-512BW, not just the AVX-512 foundation.
__attribute__((target("avx512bw"))) std::uint64_t InvertCountAvx512(BYTE* p, size_t n) {
  alignas(64) static constexpr BYTE kNibbles[64] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                                     0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                                     0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                                     0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  const __m512i nibbles = _mm512_load_si512(kNibbles);
  const __m512i low = _mm512_set1_epi8(0x0F), ones = _mm512_set1_epi8(-1);
  __m512i sum = _mm512_setzero_si512();
  size_t x = 0;
  for (; x + 64 <= n; x += 64) {
    __m512i v = _mm512_xor_si512(_mm512_loadu_si512(p + x), ones);
    _mm512_storeu_si512(p + x, v);
    __m512i c = _mm512_add_epi8(_mm512_shuffle_epi8(nibbles, _mm512_and_si512(v, low)),
                                _mm512_shuffle_epi8(nibbles, _mm512_and_si512(_mm512_srli_epi16(v, 4), low)));
    sum = _mm512_add_epi64(sum, _mm512_sad_epu8(c, _mm512_setzero_si512()));
  }
  alignas(64) std::uint64_t lanes[8];
  _mm512_store_si512(lanes, sum);
  std::uint64_t count = 0;
  for (std::uint64_t lane : lanes) count += lane;
  return count + InvertCountWords(p + x, n - x);
}
#endif

std::uint64_t InvertCount(BYTE* p, size_t n) {
#if defined(__x86_64__)
  // The vector copies are compiled for instructions that the baseline build does not assume, so
  // they may only be reached through this check of the processor's level.
  switch (iBitmap_VectorLevel()) {
    case IBMP_VECTOR_AVX512: return InvertCountAvx512(p, n);
    case IBMP_VECTOR_AVX2: return InvertCountAvx2(p, n);
    default: break;
  }
#endif
  return InvertCountWords(p, n);
}

// Inverts every bit of the page and answers the set bits inside the width
// (the black dots once inverted). Bits past the width and line padding are
// left 0. One pass over the page: a page of whole bytes without padding is
// one run.
DWORD InvertAndCount(PAGEJOB* job) {
  DWORD used = (job->fmWidth + 7) / 8;
  // An empty page must leave here: with used at 0, the used - 1 below would wrap to a huge length.
  if (!used || !job->fmHeight) return 0;
  if (job->fmWidth % 8 == 0 && job->fmWidthBytes == used) {
    return static_cast<DWORD>(InvertCount(job->data, static_cast<size_t>(used) * job->fmHeight));
  }
  // The last used byte is handled apart from the rest of the line. Inverting it plainly would turn
  // white filler bits past the width into black dots that would be both printed and counted.
  BYTE mask = LastByteMask(job->fmWidth);
  std::uint64_t count = 0;
  for (DWORD y = 0; y < job->fmHeight; ++y) {
    BYTE* line = job->data + static_cast<size_t>(y) * job->fmWidthBytes;
    count += InvertCount(line, used - 1);
    line[used - 1] = static_cast<BYTE>(~line[used - 1] & mask);
    count += Bits64(line[used - 1]);
    if (job->fmWidthBytes > used) std::memset(line + used, 0, job->fmWidthBytes - used);
  }
  return static_cast<DWORD>(count);
}

// Counts without changing the page, for images that are not inverted. Bits past the width are left
// out of the count but stay in the image, unlike in InvertAndCount.
DWORD CountInWidth(const PAGEJOB* job) {
  DWORD used = (job->fmWidth + 7) / 8;
  BYTE mask = LastByteMask(job->fmWidth);
  DWORD count = 0;
  for (DWORD y = 0; y < job->fmHeight; ++y) {
    const BYTE* line = job->data + static_cast<size_t>(y) * job->fmWidthBytes;
    if (used > 1) count += Prnt_CountBlackDots(line, used - 1);
    if (used) count += Bits64(static_cast<BYTE>(line[used - 1] & mask));
  }
  return count;
}

}  // namespace

void Band_SetImage(PAGEJOB* job, BYTE* data, DWORD width, DWORD height, DWORD lineBytes) {
  if (job->data != data) std::free(job->data);
  job->data = data;
  job->fmWidth = width;
  job->fmHeight = height;
  job->fmWidthBytes = lineBytes;
  job->len = lineBytes * height;
}

void Band_DumpIf(PAGEJOB* job, DWORD level, LPCWSTR name, LPCWSTR what) {
  if (job->SaveBmp >= level) {
    Dbg_Trace(name, what);
    Band_SavePage(job);
  }
}

// Keeps the top left part. It counts in bytes per line, so it serves grey and 1-bit pages alike,
// and the two pixel widths are not used. Where the source is smaller than the target, the
// remaining target bytes stay untouched. An in-place crop needs a target line no longer than the
// source line.
void Band_CropImage(const BYTE* src, DWORD, DWORD srcHeight, DWORD srcLineBytes, BYTE* dst, DWORD,
                    DWORD dstHeight, DWORD dstLineBytes) {
  DWORD lines = srcHeight < dstHeight ? srcHeight : dstHeight;
  DWORD bytes = dstLineBytes < srcLineBytes ? dstLineBytes : srcLineBytes;
  // Lines only move towards the start, so an in-place crop reads each line
  // before it is overwritten.
  for (DWORD y = 0; y < lines; ++y) {
    std::memmove(dst + static_cast<size_t>(y) * dstLineBytes, src + static_cast<size_t>(y) * srcLineBytes, bytes);
  }
}

int Band_PreScalePage(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Band_PreScalePage";
  if (job->ScaleOption == 1 || job->imgScale <= 1000) return 1;
  LONG w = 0, h = 0;
  if (!PaperSize(job, job->NUP, &w, &h)) return 1;
  float ratio = 1000.0f / static_cast<float>(job->imgScale);
  DWORD cw = static_cast<DWORD>(static_cast<float>(w) * ratio);
  DWORD ch = static_cast<DWORD>(static_cast<float>(h) * ratio);
  if (cw > job->fmWidth) cw = job->fmWidth;
  if (ch > job->fmHeight) ch = job->fmHeight;
  if (cw == job->fmWidth && ch == job->fmHeight) return 1;
  BYTE* out = static_cast<BYTE*>(std::malloc(static_cast<size_t>(cw) * ch + 32));
  if (!out) {
    Dbg_TraceError(kName, u"MEMALLOC fail");
    return 1;
  }
  Band_CropImage(job->data, job->fmWidth, job->fmHeight, job->fmWidthBytes, out, cw, ch, cw);
  Band_SetImage(job, out, cw, ch, cw);
  return 1;
}

int Band_ScalePage(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Band_ScalePage";
  DWORD tw, th;
  if (job->ScaleOption == 1 || job->imgScale < 1000) {
    tw = static_cast<DWORD>(static_cast<ULONGLONG>(job->fmWidth) * job->imgScale / 1000) / 32 * 32;
    th = static_cast<DWORD>(static_cast<ULONGLONG>(job->fmHeight) * job->imgScale / 32000) * 32;
    if (!tw || !th || !job->fmWidth || !job->fmHeight) return 0;
    double ry = static_cast<double>(th) / job->fmHeight, rx = static_cast<double>(tw) / job->fmWidth;
    job->imgScale = static_cast<SHORT>(1000 * (ry < rx ? ry : rx));
    Dbg_Trace(kName, u"update imgScale = %d", job->imgScale);
  } else {
    tw = job->XPhys;
    th = job->YPhys;
  }
  if (job->imgScale == 1000) return 1;
  double xr = job->imgScale / 1000.0, yr = xr;
  if (job->DriverType == 0x200 || job->DriverType == DRIVER_TYPE_FAX) {
    Dbg_Trace(kName, u"check lpJob->Faxdpi  = %d", job->Faxdpi);
    xr = static_cast<double>(tw) / job->fmWidth;
    yr = static_cast<double>(th + 1) / job->fmHeight;
  }
  if (!tw || !th) return 0;
  // The scaler may write a few rows past the target's height on its last
  // call: room for them, then only the target's rows are kept.
  size_t rows = iBitmap_ScaleRowsMax(static_cast<LONG>(job->fmHeight), yr);
  if (rows < th) rows = th;
  BYTE* out = static_cast<BYTE*>(std::malloc(rows * tw));
  if (!out) {
    Dbg_TraceError(kName, u"MEMALLOC fail");
    return 0;
  }
  std::memset(out, 0xFF, rows * tw);
  iBitmap work{};
  int made = iBitmap_ScaleProcess(&work, job->data, static_cast<LONG>(job->fmWidth),
                                  static_cast<LONG>(job->fmHeight), static_cast<LONG>(job->fmHeight), out,
                                  static_cast<LONG>(tw), xr, yr, 8);
  iBitmap_ScaleProcess(&work, nullptr, 0, 0, 0, nullptr, 0, 0, 0, 8);
  if (made < 0) {
    Dbg_TraceError(kName, u"iBitmap_ScaleProcess fail, %d", made);
    std::free(out);
    return 0;
  }
  Band_SetImage(job, out, tw, th, tw);
  return 1;
}

// Screens the grey page in place: data holds packed 1-bit rows afterwards. A halftone cell read
// for the printer takes precedence over the job's own table, but only when both of its sizes are
// nonzero.
int Band_Gray2Halftone(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Band_Gray2Halftone";
  const BYTE* cell = job->Halftone_tbl;
  DWORD cw = job->ClusterWidth, chh = job->ClusterHeight;
  DWORD customW = 0, customH = 0;
  BYTE* custom = job->hPrinter ? MISC_ReadHalftoneFile(job->hPrinter, &customW, &customH) : nullptr;
  if (custom && customW && customH) {
    cell = custom;
    cw = customW;
    chh = customH;
  }
  int ok = cell && cw && chh &&
           iBitmap_GrayToHalftone(job->data, cell, static_cast<LONG>(cw), static_cast<LONG>(chh), 0,
                                  static_cast<LONG>(job->fmWidth), static_cast<LONG>(job->fmHeight));
  // cell may point into custom, so the file's memory can be released only after the screening
  // above.
  if (custom) MISC_FreeHalftoneFile(custom);
  if (!ok) {
    Dbg_TraceError(kName, u"iBitmap_GrayToHalftone fail!");
    return 0;
  }
  // A 4960 pixel line shrinks from 4960 to 620 bytes. From here on fmWidthBytes differs from
  // fmWidth, which is how later steps see that the page is no longer grey.
  job->fmWidthBytes = (job->fmWidth + 7) / 8;
  job->len = job->fmWidthBytes * job->fmHeight;
  // The 1-bit page needs an eighth of the grey one's memory: the rest goes
  // back at once rather than while the page waits for its turn.
  if (BYTE* smaller = static_cast<BYTE*>(std::realloc(job->data, job->len ? job->len : 1))) job->data = smaller;
  return 1;
}

int Band_BorderProc(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Band_BorderProc";
  Dbg_Trace(kName, u"do Quality process");
  size_t bytes = static_cast<size_t>(job->fmWidth) * job->fmHeight;
  BYTE* mask = static_cast<BYTE*>(std::malloc(bytes ? bytes : 1));
  if (!mask) {
    Dbg_TraceError(kName, u"MEMALLOC fail");
    return 0;
  }
  std::memcpy(mask, job->data, bytes);
  if (!MISC_QualityFilter(mask, static_cast<LONG>(job->fmWidth), static_cast<LONG>(job->fmHeight)) ||
      !Band_Gray2Halftone(job)) {
    std::free(mask);
    return 0;
  }
  // Both are packed 1-bit rows of the same length now.
  for (DWORD i = 0; i < job->len; ++i) job->data[i] &= static_cast<BYTE>(~mask[i]);
  std::free(mask);
  Band_DumpIf(job, 2, kName, u"save border image");
  return 1;
}

int Band_WholePageAdjust(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Band_WholePageAdjust";
  if (!job->data) {
    Dbg_TraceError(kName, u"application image buffer null!");
    return 0;
  }
  LONG dw = 0, dh = 0;
  if (!PaperSize(job, job->NUP, &dw, &dh) || dw <= 0 || dh <= 0) {
    Dbg_TraceError(kName, u"Lres_CalPaperSize fail!");
    return 0;
  }
  DWORD nup = job->NUP;
  bool landscape = job->orientation == 2;
  // A portrait 2- or 6-up sheet lies across the paper, as a landscape
  // 1-, 4-, 9- or 16-up page does.
  if ((landscape && (nup == 1 || nup == 4 || nup == 9 || nup == 16)) || (!landscape && (nup == 2 || nup == 6))) {
    Dbg_Trace(kName, u"SWAP w/h");
    LONG t = dw;
    dw = dh;
    dh = t;
  }
  if (static_cast<DWORD>(dw) == job->fmWidth && static_cast<DWORD>(dh) == job->fmHeight) {
    Dbg_Trace(kName, u"pass past");
    return 1;
  }
  DWORD lineBytes = (static_cast<DWORD>(dw) + 7) / 8;
  if (!job->CenterImage && lineBytes <= job->fmWidthBytes && static_cast<DWORD>(dh) <= job->fmHeight) {
    // Top left on paper no larger than the image: the lines are only cut,
    // which is done in place, without a second page.
    for (DWORD i = 1; i < static_cast<DWORD>(dh) && lineBytes != job->fmWidthBytes; ++i) {
      std::memmove(job->data + static_cast<size_t>(i) * lineBytes, job->data + static_cast<size_t>(i) * job->fmWidthBytes,
                   lineBytes);
    }
    Dbg_Trace(kName, u"paste finish.");
    Band_SetImage(job, job->data, static_cast<DWORD>(dw), static_cast<DWORD>(dh), lineBytes);
    return 1;
  }
  size_t size = static_cast<size_t>(lineBytes) * static_cast<DWORD>(dh);
  BYTE* out = static_cast<BYTE*>(std::malloc(size + 32));
  if (!out) {
    Dbg_TraceError(kName, u"lock hMem fail!");
    return 0;
  }
  std::memset(out, 0xFF, size + 32);
  LONG x = 0, y = 0;
  if (job->CenterImage) {
    x = (dw - static_cast<LONG>(job->fmWidth)) / 2 / 8 * 8;
    y = (dh - static_cast<LONG>(job->fmHeight)) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
  }
  DWORD lines = job->fmHeight < static_cast<DWORD>(dh - y) ? job->fmHeight : static_cast<DWORD>(dh - y);
  DWORD room = lineBytes - static_cast<DWORD>(x) / 8;
  DWORD bytes = job->fmWidthBytes < room ? job->fmWidthBytes : room;
  for (DWORD i = 0; i < lines; ++i) {
    BYTE* dst = out + static_cast<size_t>(y + i) * lineBytes + x / 8;
    std::memcpy(dst, job->data + static_cast<size_t>(i) * job->fmWidthBytes, bytes);
    // Bits past the source's width stay white.
    if (bytes == job->fmWidthBytes && job->fmWidth % 8 && bytes) {
      dst[bytes - 1] |= static_cast<BYTE>(~LastByteMask(job->fmWidth));
    }
  }
  Dbg_Trace(kName, u"paste finish.");
  Band_SetImage(job, out, static_cast<DWORD>(dw), static_cast<DWORD>(dh), lineBytes);
  return 1;
}

// Direction 1 turns clockwise, any other value the opposite way. The target needs width lines of
// dstLineBytes and must not overlap the source. Working in blocks of 8 x 8 bits avoids moving each
// pixel alone.
void Band_Rotate90(const BYTE* src, BYTE* dst, DWORD srcLineBytes, DWORD dstLineBytes, DWORD width,
                   DWORD height, int direction) {
  DWORD srcBytes = (width + 7) / 8;
  DWORD dstBytes = (height + 7) / 8;
  for (DWORD k = 0; k < dstBytes; ++k) {
    // Target byte k holds eight source lines: from the bottom up when
    // turning clockwise, from the top down otherwise.
    const BYTE* rows[8];
    for (DWORD j = 0; j < 8; ++j) {
      LONG r = direction == 1 ? static_cast<LONG>(height) - 1 - static_cast<LONG>(8 * k + j)
                              : static_cast<LONG>(8 * k + j);
      rows[j] = (r >= 0 && r < static_cast<LONG>(height)) ? src + static_cast<size_t>(r) * srcLineBytes : nullptr;
    }
    for (DWORD c = 0; c < srcBytes; ++c) {
      std::uint64_t x = 0;
      for (DWORD j = 0; j < 8; ++j) x = (x << 8) | (rows[j] ? rows[j][c] : 0);
      x = Transpose8(x);
      for (DWORD m = 0; m < 8; ++m) {
        DWORD col = 8 * c + m;
        if (col >= width) break;
        // Source column 0 becomes the first target line when turning clockwise and the last one
        // otherwise.
        DWORD line = direction == 1 ? col : width - 1 - col;
        dst[static_cast<size_t>(line) * dstLineBytes + k] = static_cast<BYTE>(x >> (56 - 8 * m));
      }
    }
  }
  if (height % 8) {
    BYTE mask = LastByteMask(height);
    for (DWORD line = 0; line < width; ++line) dst[static_cast<size_t>(line) * dstLineBytes + dstBytes - 1] &= mask;
  }
  for (DWORD line = 0; dstLineBytes > dstBytes && line < width; ++line) {
    std::memset(dst + static_cast<size_t>(line) * dstLineBytes + dstBytes, 0, dstLineBytes - dstBytes);
  }
}

void Band_Rotate180(BYTE* data, DWORD lineBytes, DWORD width, DWORD height) {
  if (!data || !height || !lineBytes) return;
  size_t total = static_cast<size_t>(lineBytes) * height;
  // Reversing all bytes and the bits of each turns the whole block; then
  // each line's padding has moved to its start and is shifted out again.
  for (size_t i = 0, j = total - 1; i < j; ++i, --j) {
    BYTE a = kReverse[data[i]];
    data[i] = kReverse[data[j]];
    data[j] = a;
  }
  // With an odd number of bytes the middle one has no partner in the loop, but its bits still have
  // to be reversed.
  if (total % 2) data[total / 2] = kReverse[data[total / 2]];
  // For lines of 4 bytes and a width of 10, the padding is 22 bits, so each line moves left by 2
  // bytes and 6 bits. If the width exceeded the line, the unsigned difference would wrap to a huge
  // value, and the check below leaves on that too.
  DWORD pad = lineBytes * 8 - width;
  if (pad == 0 || pad >= lineBytes * 8) return;
  DWORD byteShift = pad / 8, bitShift = pad % 8;
  for (DWORD y = 0; y < height; ++y) {
    BYTE* line = data + static_cast<size_t>(y) * lineBytes;
    // Each byte is built from bytes at or after its own place, so going from left to right never
    // reads one that is already overwritten.
    for (DWORD x = 0; x < lineBytes; ++x) {
      DWORD s = x + byteShift;
      BYTE hi = s < lineBytes ? line[s] : 0;
      BYTE lo = s + 1 < lineBytes ? line[s + 1] : 0;
      line[x] = bitShift ? static_cast<BYTE>((hi << bitShift) | (lo >> (8 - bitShift))) : hi;
    }
    line[(width + 7) / 8 - 1] &= LastByteMask(width);
  }
}

int Band_RotatePage(PAGEJOB* job, int direction) {
  constexpr LPCWSTR kName = u"Band_RotatePage";
  if (!job->data) {
    Dbg_TraceError(kName, u"source buffer is NULL!");
    return 0;
  }
  DWORD lineBytes = (job->fmHeight + 7) / 8;
  size_t size = static_cast<size_t>(job->fmWidth) * lineBytes;
  BYTE* out = static_cast<BYTE*>(std::malloc(size + 20480));
  if (!out) {
    Dbg_TraceError(kName, u"allocate rotate memory fail!");
    return 0;
  }
  Band_Rotate90(job->data, out, job->fmWidthBytes, lineBytes, job->fmWidth, job->fmHeight, direction);
  Band_SetImage(job, out, job->fmHeight, job->fmWidth, lineBytes);
  return 1;
}

int Band_EnhanceProc(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Band_EnhanceProc";
  if (!job->data) return 0;
  DWORD dots;
  if (job->negative == 0) {
    Dbg_Trace(kName, u"mono invert image");
    dots = InvertAndCount(job);
    Band_DumpIf(job, 2, kName, u"after DoNegative save image");
  } else {
    dots = CountInWidth(job);
  }
  BOOL needRotate90 = Lib_IsNeedRotate(job->feeding, job->orientation, static_cast<LONG>(job->NUP));
  if (needRotate90 && !Band_RotatePage(job, 1)) {
    Dbg_TraceError(kName, u"rotate page fail!");
    return 0;
  }
  if (job->rotate180) Band_Rotate180(job->data, job->fmWidthBytes, job->fmWidth, job->fmHeight);
  Band_DumpIf(job, 1, kName, u"before exit save image");
  // Turns keep the number of dots.
  job->BlackDotCount = dots;
  if (job->XPhys && job->YPhys) {
    Dbg_Trace(kName, u"Cover rate = %f", static_cast<double>(dots) / (static_cast<double>(job->XPhys) * job->YPhys) * 100);
  }
  if (job->TwinColor && job->twinCell && job->twinCell->buffer) {
    size_t plane = static_cast<size_t>(job->fmHeight) * job->fmWidthBytes;
    size_t room = static_cast<size_t>(job->twinCell->height) * static_cast<DWORD>(job->twinCell->lineBytes);
    size_t at = static_cast<size_t>(job->TwinPageIndex) * plane;
    if (at + plane <= room) {
      std::memcpy(job->twinCell->buffer + at, job->data, plane);
    } else {
      Dbg_TraceError(kName, u"twin buffer too small");
    }
  }
  if ((job->DriverFeature & DF_JBIG_OPTIONS) && job->DuplexMode != 1 && !(job->PrinterFeature & PF_FAMILY2) && job->NUP) {
    DWORD sheet = job->epPageIndex / job->NUP;
    if (sheet % 2 == 0 && !job->TwinColor) {
      bool turn = false;
      if (job->DuplexMode == DMDUP_DUPLEX_CALENDER && needRotate90) {
        Dbg_Trace(kName, u"NeedRotate90 WITH = DMDUP_DUPLEX_CALENDER");
        turn = true;
      } else if (job->DuplexMode == DMDUP_DUPLEX_BOOKLET && !needRotate90) {
        Dbg_Trace(kName, u"NOT NeedRotate90 WITH = DMDUP_DUPLEX_BOOKLET");
        turn = true;
      }
      if (turn) Band_Rotate180(job->data, job->fmWidthBytes, job->fmWidth, job->fmHeight);
    }
  }
  return 1;
}

int Band_SavePage(PAGEJOB* job) {
  constexpr LPCWSTR kName = u"Band_SavePage";
  if (!job->data || !job->SavePath[0]) {
    Dbg_TraceError(kName, u"Create file fail!");
    return 0;
  }
  WCHAR path[MAX_PATH] = {};
  DWORD end = 0;
  bool grey = job->fmWidth == job->fmWidthBytes && Band_IsGrey(job);
  HANDLE file = Dbg_OpenBitmapFile(path, &end, job->PrintQuality, job->YResolution,
                                   static_cast<LONG>(job->fmWidth), static_cast<LONG>(job->fmHeight),
                                   grey ? 8 : 1, job->SavePath, static_cast<int>(job->epPageIndex));
  if (file == INVALID_HANDLE_VALUE) {
    Dbg_TraceError(kName, u"Create file fail!");
    return 0;
  }
  BOOL ok = Dbg_WriteBitmapData(file, job->data, static_cast<LONG>(job->fmWidth), static_cast<LONG>(job->fmHeight),
                                static_cast<LONG>(job->fmWidthBytes));
  CloseHandle(file);
  return ok ? 1 : 0;
}
