// In-memory conversions of band and page buffers: grey conversion,
// threshold screening, line art and the 3 x 3 filter. Screening runs on
// every printed grey page, so it compares 64 pixels at a time with the
// widest vector instructions the processor has.
#include <support/bitmap.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <support/trace.h>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline BYTE Luma(int red, int green, int blue) {
  return static_cast<BYTE>((30 * red + 53 * green + 17 * blue + 1) / 100);
}

// 5 bits to 8 so that 31 is full white.
inline int Expand5(int v) { return (v << 3) | (v >> 2); }

int VectorLevel();

#if defined(__x86_64__)
// Byte shuffles that pick channel c of 16 pixels of Bpp bytes out of the
// Bpp 16-byte vectors that hold them: mask [c][j] takes from vector j.
template <int Bpp>
struct ChannelMasks {
  alignas(16) signed char m[3][Bpp][16];
  constexpr ChannelMasks() : m{} {
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < Bpp; ++j)
        for (int k = 0; k < 16; ++k) {
          int at = Bpp * k + c - 16 * j;
          m[c][j][k] = static_cast<signed char>(at >= 0 && at < 16 ? at : -128);
        }
  }
};

template <int Bpp>
__attribute__((target("ssse3"))) inline __m128i Channel(const __m128i* v, int c) {
  static constexpr ChannelMasks<Bpp> kMasks;
  __m128i out = _mm_setzero_si128();
  for (int j = 0; j < Bpp; ++j) {
    out = _mm_or_si128(out, _mm_shuffle_epi8(v[j], _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[c][j]))));
  }
  return out;
}

// (30 r + 53 g + 17 b + 1) / 100 of eight pixels in 16-bit lanes; the
// quotient is (n * 5243) >> 19, which equals n / 100 for every n up to
// 25,501.
__attribute__((target("ssse3"))) inline __m128i Luma8(__m128i r, __m128i g, __m128i b) {
  __m128i n = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(30)), _mm_mullo_epi16(g, _mm_set1_epi16(53))),
                            _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(17)), _mm_set1_epi16(1)));
  return _mm_srli_epi16(_mm_mulhi_epu16(n, _mm_set1_epi16(5243)), 3);
}

// Grey of the first pixels of a blue-green-red row, 16 at a time; answers
// how many were done.
template <int Bpp>
__attribute__((target("ssse3"))) LONG RowToGrayRgbSsse3(const BYTE* in, BYTE* out, LONG width) {
  const __m128i zero = _mm_setzero_si128();
  LONG x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i v[Bpp];
    for (int j = 0; j < Bpp; ++j) v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + Bpp * x + 16 * j));
    __m128i b = Channel<Bpp>(v, 0), g = Channel<Bpp>(v, 1), r = Channel<Bpp>(v, 2);
    __m128i lo = Luma8(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero));
    __m128i hi = Luma8(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
  }
  return x;
}

// Byte shuffles that lay out 8 pixels of Bpp bytes (half h of 16) as pairs
// for a multiply-add: red and green (pairs [h][0][j]) or blue and a hole
// for the rounding 1 (pairs [h][1][j]), taken from vector j.
template <int Bpp>
struct PairMasks {
  alignas(16) signed char m[2][2][Bpp][16];
  constexpr PairMasks() : m{} {
    for (int h = 0; h < 2; ++h)
      for (int o = 0; o < 2; ++o)
        for (int j = 0; j < Bpp; ++j)
          for (int l = 0; l < 16; ++l) {
            int k = 8 * h + l / 2;
            int c = o == 0 ? (l % 2 == 0 ? 2 : 1) : (l % 2 == 0 ? 0 : -1);
            int at = c < 0 ? -1 : Bpp * k + c - 16 * j;
            m[h][o][j][l] = static_cast<signed char>(at >= 0 && at < 16 ? at : -128);
          }
  }
};

// The same, 32 pixels a step: pixels 0..15 in the low halves of the
// registers and 16..31 in the high ones, where the byte shuffles, the
// multiply-adds and the packing work alike. 30 r + 53 g and 17 b + 1 come
// from two multiply-adds of byte pairs (no sum passes 32,767).
template <int Bpp>
__attribute__((target("avx2"))) LONG RowToGrayRgbAvx2(const BYTE* in, BYTE* out, LONG width) {
  static constexpr PairMasks<Bpp> kMasks;
  __m256i masks[2][2][Bpp];
  for (int h = 0; h < 2; ++h)
    for (int o = 0; o < 2; ++o)
      for (int j = 0; j < Bpp; ++j)
        masks[h][o][j] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[h][o][j])));
  const __m256i weightsRg = _mm256_set1_epi16(static_cast<short>(30 | 53 << 8));
  const __m256i weightsB1 = _mm256_set1_epi16(static_cast<short>(17 | 1 << 8));
  const __m256i ones = _mm256_set1_epi16(static_cast<short>(1 << 8));
  const __m256i div = _mm256_set1_epi16(5243);
  LONG x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i v[Bpp];
    for (int j = 0; j < Bpp; ++j) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + Bpp * x + 16 * j));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + Bpp * (x + 16) + 16 * j));
      v[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    }
    __m256i grey[2];
    for (int h = 0; h < 2; ++h) {
      __m256i rg = _mm256_setzero_si256(), b1 = ones;
      for (int j = 0; j < Bpp; ++j) {
        rg = _mm256_or_si256(rg, _mm256_shuffle_epi8(v[j], masks[h][0][j]));
        b1 = _mm256_or_si256(b1, _mm256_shuffle_epi8(v[j], masks[h][1][j]));
      }
      __m256i n = _mm256_add_epi16(_mm256_maddubs_epi16(rg, weightsRg), _mm256_maddubs_epi16(b1, weightsB1));
      grey[h] = _mm256_srli_epi16(_mm256_mulhi_epu16(n, div), 3);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(grey[0], grey[1]));
  }
  return x;
}
#endif

// Grey of the first pixels of a 24 or 32-bit row with vector instructions
// (processors with AVX2 have the byte shuffles it needs); how many were done.
LONG RowToGrayRgbFast(const BYTE* in, BYTE* out, LONG width, int bpp) {
#if defined(__x86_64__)
  if (VectorLevel() >= IBMP_VECTOR_AVX2) {
    LONG x = bpp == 24 ? RowToGrayRgbAvx2<3>(in, out, width) : RowToGrayRgbAvx2<4>(in, out, width);
    int bytes = bpp / 8;
    return x + (bpp == 24 ? RowToGrayRgbSsse3<3>(in + bytes * x, out + x, width - x)
                          : RowToGrayRgbSsse3<4>(in + bytes * x, out + x, width - x));
  }
#endif
  (void)in;
  (void)out;
  (void)width;
  (void)bpp;
  return 0;
}

void RowToGray(const BYTE* in, BYTE* out, const RGBQUAD* palette, LONG width, int bpp) {
  switch (bpp) {
    case 1:
      for (LONG x = 0; x < width; ++x) out[x] = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      break;
    case 4:
      for (LONG x = 0; x < width; ++x) {
        const RGBQUAD& p = palette[(x & 1) ? (in[x >> 1] & 15) : (in[x >> 1] >> 4)];
        out[x] = Luma(p.rgbRed, p.rgbGreen, p.rgbBlue);
      }
      break;
    case 8: {
      BYTE lut[256];
      for (int i = 0; i < 256; ++i) lut[i] = Luma(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue);
      for (LONG x = 0; x < width; ++x) out[x] = lut[in[x]];
      break;
    }
    case 16:
      for (LONG x = 0; x < width; ++x) {
        int f = in[2 * x] | in[2 * x + 1] << 8;
        out[x] = Luma(Expand5((f >> 10) & 31), Expand5((f >> 5) & 31), Expand5(f & 31));
      }
      break;
    case 24:
      for (LONG x = RowToGrayRgbFast(in, out, width, 24); x < width; ++x) {
        out[x] = Luma(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
      }
      break;
    case 32:
      for (LONG x = RowToGrayRgbFast(in, out, width, 32); x < width; ++x) {
        out[x] = Luma(in[4 * x + 2], in[4 * x + 1], in[4 * x]);
      }
      break;
  }
}

}  // namespace

int iBitmap_ImageToGray(const BYTE* src, BYTE* out, const RGBQUAD* palette, LONG width, LONG rows,
                        LONG srcRowBytes, LONG outRowBytes, int bitsPerPixel) {
  constexpr LPCWSTR kName = u"iBitmap_ImageToGray";
  Dbg_Trace(kName, u"In, width = %d, rows = %d, bpp = %d", width, rows, bitsPerPixel);
  bool known = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16 ||
               bitsPerPixel == 24 || bitsPerPixel == 32;
  LONGLONG packed = (static_cast<LONGLONG>(width) * (known ? bitsPerPixel : 0) + 7) / 8;
  if (!src || !out || !known || width <= 0 || rows < 0 || srcRowBytes < packed ||
      outRowBytes < width || ((bitsPerPixel == 4 || bitsPerPixel == 8) && !palette)) {
    Dbg_TraceError(kName, u"bad arguments!");
    return 0;
  }
  const BYTE* srcEnd = src + static_cast<LONGLONG>(srcRowBytes) * rows;
  const BYTE* outEnd = out + static_cast<LONGLONG>(outRowBytes) * rows;
  bool overlap = rows > 0 && src < outEnd && out < srcEnd;
  // Whole-byte pixels written no later in memory than they are read, rows
  // no longer than the source's: each row converts in place as it is, since
  // every pixel (and every block of them) is read before its grey lands.
  bool shrinking = bitsPerPixel >= 8 && out <= src && outRowBytes <= srcRowBytes;
  if (!overlap || shrinking) {
    for (LONG y = 0; y < rows; ++y) {
      RowToGray(src + static_cast<LONGLONG>(y) * srcRowBytes, out + static_cast<LONGLONG>(y) * outRowBytes,
                palette, width, bitsPerPixel);
    }
  } else {
    // Other rows in place: each source row is copied aside first; rows go
    // forward when the output rows are not longer than the source rows,
    // else backward, so no row is overwritten before it is read.
    std::unique_ptr<BYTE[]> line(new (std::nothrow) BYTE[static_cast<size_t>(packed)]);
    if (!line) {
      Dbg_TraceError(kName, u"alloc line fail!");
      return 0;
    }
    bool forward = outRowBytes <= srcRowBytes && out <= src;
    for (LONG i = 0; i < rows; ++i) {
      LONG y = forward ? i : rows - 1 - i;
      std::memcpy(line.get(), src + static_cast<LONGLONG>(y) * srcRowBytes, static_cast<size_t>(packed));
      RowToGray(line.get(), out + static_cast<LONGLONG>(y) * outRowBytes, palette, width, bitsPerPixel);
    }
  }
  Dbg_Trace(kName, u"Out");
  return 1;
}

namespace {

// The screen compares 64 pixels at a time with 64 thresholds. The threshold
// row of a cell row is its width plus 64 bytes (the row repeated), so a
// block starting anywhere in the cell is one plain read; the offset into
// the cell advances by 64 mod width from block to block, without a modulo
// per pixel.
constexpr size_t kBlock = 64;

// Bit i of the comparison is pixel i; the page wants the leftmost pixel of
// each byte in its top bit.
inline std::uint64_t ReverseBitsInBytes(std::uint64_t m) {
  m = ((m >> 1) & 0x5555555555555555ull) | ((m & 0x5555555555555555ull) << 1);
  m = ((m >> 2) & 0x3333333333333333ull) | ((m & 0x3333333333333333ull) << 2);
  m = ((m >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((m & 0x0F0F0F0F0F0F0F0Full) << 4);
  return m;
}

// Byte j of m to out[j]: one store on little-endian processors.
inline void PutBlock(BYTE* out, std::uint64_t m) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &m, 8);
  } else {
    for (int j = 0; j < 8; ++j) out[j] = static_cast<BYTE>(m >> (8 * j));
  }
}

struct Screen {
  const BYTE* thresholds;  // cellHeight rows of span bytes
  size_t span;             // cell width + kBlock
  size_t cellWidth;
  size_t step;             // kBlock mod cell width
  LONG cellHeight;
  LONG firstRow;
  LONG width;
};

// The pixels of a row from x on (fewer than a block), thresholds from t.
inline void ScreenTail(const BYTE* in, BYTE* out, const BYTE* t, LONG x, LONG width) {
  for (LONG o = x / 8; x < width; ++o) {
    unsigned b = 0;
    int k = 0;
    for (; k < 8 && x < width; ++k, ++x, ++t) b = b << 1 | (in[x] >= *t ? 1u : 0u);
    out[o] = static_cast<BYTE>(b << (8 - k));
  }
}

// One row: in and out may be the same buffer (out never ahead of in), so
// each block is read before its output lands.
template <typename Block>
inline void ScreenRow(const BYTE* in, BYTE* out, const BYTE* t, size_t cellWidth, size_t step, LONG width,
                      Block block) {
  const size_t blocks = static_cast<size_t>(width) / kBlock;
  size_t off = 0;
  for (size_t k = 0; k < blocks; ++k) {
    PutBlock(out + k * (kBlock / 8), ReverseBitsInBytes(block(in + k * kBlock, t + off)));
    off += step;
    if (off >= cellWidth) off -= cellWidth;
  }
  ScreenTail(in, out, t + off, static_cast<LONG>(blocks * kBlock), width);
}

template <typename Block>
inline void ScreenRows(const Screen& s, BYTE* rows, LONG rowCount, Block block) {
  const size_t packed = (static_cast<size_t>(s.width) + 7) / 8;
  for (LONG y = 0; y < rowCount; ++y) {
    const BYTE* t = s.thresholds + s.span * static_cast<size_t>((s.firstRow + y) % s.cellHeight);
    ScreenRow(rows + static_cast<size_t>(y) * static_cast<size_t>(s.width), rows + static_cast<size_t>(y) * packed, t,
              s.cellWidth, s.step, s.width, block);
  }
}

__attribute__((flatten)) void ScreenPlain(const Screen& s, BYTE* rows, LONG rowCount) {
  ScreenRows(s, rows, rowCount, [](const BYTE* g, const BYTE* t) {
    std::uint64_t m = 0;
    for (size_t i = 0; i < kBlock; ++i) m |= static_cast<std::uint64_t>(g[i] >= t[i] ? 1 : 0) << i;
    return m;
  });
}

#if defined(__SSE2__)
__attribute__((flatten)) void ScreenSse2(const Screen& s, BYTE* rows, LONG rowCount) {
  ScreenRows(s, rows, rowCount, [](const BYTE* g, const BYTE* t) {
    std::uint64_t m = 0;
    for (int i = 0; i < 4; ++i) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 16 * i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16 * i));
      __m128i white = _mm_cmpeq_epi8(_mm_max_epu8(a, b), a);  // a >= b
      m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(white))) << (16 * i);
    }
    return m;
  });
}
#endif

#if defined(__x86_64__)
// Flattened: the block compare is inlined into the row walk.
__attribute__((target("avx2"), flatten)) void ScreenAvx2(const Screen& s, BYTE* rows, LONG rowCount) {
  ScreenRows(s, rows, rowCount, [](const BYTE* g, const BYTE* t) __attribute__((target("avx2"))) {
    std::uint64_t m = 0;
    for (int i = 0; i < 2; ++i) {
      __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + 32 * i));
      __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 32 * i));
      __m256i white = _mm256_cmpeq_epi8(_mm256_max_epu8(a, b), a);
      m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(white))) << (32 * i);
    }
    return m;
  });
}

__attribute__((target("avx512bw"), flatten)) void ScreenAvx512(const Screen& s, BYTE* rows, LONG rowCount) {
  ScreenRows(s, rows, rowCount, [](const BYTE* g, const BYTE* t) __attribute__((target("avx512bw"))) {
    __m512i a = _mm512_loadu_si512(g);
    __m512i b = _mm512_loadu_si512(t);
    return static_cast<std::uint64_t>(_mm512_cmpge_epu8_mask(a, b));
  });
}
#endif

// The widest instructions the processor has, capped by iBitmap_SetVectorLevel.
int VectorLevelOfProcessor() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512bw")) return IBMP_VECTOR_AVX512;
  if (__builtin_cpu_supports("avx2")) return IBMP_VECTOR_AVX2;
#endif
#if defined(__SSE2__)
  return IBMP_VECTOR_SSE2;
#else
  return IBMP_VECTOR_PLAIN;
#endif
}

std::atomic<int> g_vectorCap{IBMP_VECTOR_AVX512};

int VectorLevel() {
  static const int processor = VectorLevelOfProcessor();
  int cap = g_vectorCap.load(std::memory_order_relaxed);
  return processor < cap ? processor : cap;
}

}  // namespace

int iBitmap_VectorLevel() { return VectorLevel(); }

int iBitmap_SetVectorLevel(int level) {
  if (level < IBMP_VECTOR_PLAIN) level = IBMP_VECTOR_PLAIN;
  if (level > IBMP_VECTOR_AVX512) level = IBMP_VECTOR_AVX512;
  g_vectorCap.store(level, std::memory_order_relaxed);
  return VectorLevel();
}

int iBitmap_GrayToHalftone(BYTE* rows, const BYTE* cell, LONG cellWidth, LONG cellHeight,
                           LONG firstRow, LONG width, LONG rowCount) {
  constexpr LPCWSTR kName = u"iBitmap_GrayToHalftone";
  Dbg_Trace(kName, u"In, width = %d, rows = %d, cell %d x %d", width, rowCount, cellWidth, cellHeight);
  if (!rows || !cell || cellWidth <= 0 || cellHeight <= 0 || width <= 0 || rowCount < 0 || firstRow < 0) {
    Dbg_TraceError(kName, u"bad arguments!");
    return 0;
  }
  // The rule "(grey >= t and grey != 0) or grey = 255" is grey >= t' with
  // t' = t limited to 1..255.
  const size_t cw = static_cast<size_t>(cellWidth);
  const size_t span = cw + kBlock;
  std::unique_ptr<BYTE[]> thresholds(new (std::nothrow) BYTE[span * static_cast<size_t>(cellHeight)]);
  if (!thresholds) {
    Dbg_TraceError(kName, u"alloc threshold rows fail!");
    return 0;
  }
  for (LONG cy = 0; cy < cellHeight; ++cy) {
    BYTE* t = thresholds.get() + span * static_cast<size_t>(cy);
    const BYTE* c = cell + static_cast<size_t>(cy) * cw;
    for (size_t x = 0; x < cw; ++x) t[x] = c[x] == 0 ? 1 : c[x];
    for (size_t x = cw; x < span; ++x) t[x] = t[x - cw];
  }
  Screen s{thresholds.get(), span, cw, kBlock % cw, cellHeight, firstRow % cellHeight, width};
  switch (VectorLevel()) {
#if defined(__x86_64__)
    case IBMP_VECTOR_AVX512: ScreenAvx512(s, rows, rowCount); break;
    case IBMP_VECTOR_AVX2: ScreenAvx2(s, rows, rowCount); break;
#endif
#if defined(__SSE2__)
    case IBMP_VECTOR_SSE2: ScreenSse2(s, rows, rowCount); break;
#endif
    default: ScreenPlain(s, rows, rowCount); break;
  }
  Dbg_Trace(kName, u"Out");
  return 1;
}

namespace {

// Line art of one row into out (packed bytes), 1 where grey > threshold.
void RowToLineart(const BYTE* in, BYTE* out, LONG width, LONG packedRowBytes, int threshold) {
  LONG o = 0;
  for (LONG x = 0; x < width; x += 8, ++o) {
    unsigned b = 0;
    for (int k = 0; k < 8; ++k) b = b << 1 | (x + k < width && in[x + k] > threshold ? 1u : 0u);
    out[o] = static_cast<BYTE>(b);
  }
  for (; o < packedRowBytes; ++o) out[o] = 0;
}

}  // namespace

int iBitmap_GrayToLineart(BYTE* rows, LONG packedRowBytes, LONG width, LONG rowCount) {
  constexpr LPCWSTR kName = u"iBitmap_GrayToLineart";
  Dbg_Trace(kName, u"In, width = %d, rows = %d", width, rowCount);
  if (!rows || width <= 0 || rowCount < 0 || packedRowBytes < (width + 7) / 8) {
    Dbg_TraceError(kName, u"bad arguments!");
    return 0;
  }
  if (packedRowBytes <= width) {
    // Output row y starts at or before input row y and ends before row y+1.
    std::unique_ptr<BYTE[]> line(new (std::nothrow) BYTE[static_cast<size_t>(width)]);
    if (!line) return 0;
    for (LONG y = 0; y < rowCount; ++y) {
      std::memcpy(line.get(), rows + static_cast<size_t>(y) * static_cast<size_t>(width), static_cast<size_t>(width));
      RowToLineart(line.get(), rows + static_cast<size_t>(y) * static_cast<size_t>(packedRowBytes), width,
                   packedRowBytes, 220);
    }
  } else {
    // Output rows longer than the grey rows: only for very narrow pictures;
    // the input is taken aside whole. The caller's buffer must hold the
    // output rows.
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(rowCount);
    std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[bytes ? bytes : 1]);
    if (!copy) return 0;
    std::memcpy(copy.get(), rows, bytes);
    for (LONG y = 0; y < rowCount; ++y) {
      RowToLineart(copy.get() + static_cast<size_t>(y) * static_cast<size_t>(width),
                   rows + static_cast<size_t>(y) * static_cast<size_t>(packedRowBytes), width, packedRowBytes, 220);
    }
  }
  Dbg_Trace(kName, u"Out");
  return 1;
}

namespace {

// One row of the 3 x 3 filter from the original rows above, current and
// below into out (the image's edge pixels repeated beyond it). The inner
// pixels need no edge test and, with a divisor of 1 (the quality filter's
// kernel), no division: they go eight at a time.
template <bool kDivide>
void FilterRowOf(const BYTE* __restrict above, const BYTE* __restrict current, const BYTE* __restrict below,
                 LONG width, const signed char* k, int divisor, BYTE* __restrict out) {
  const BYTE* lines[3] = {above, current, below};
  auto edge = [&](LONG x) {
    LONG xl = x > 0 ? x - 1 : 0;
    LONG xr = x + 1 < width ? x + 1 : width - 1;
    int acc = 0;
    for (int r = 0; r < 3; ++r) acc += k[3 * r] * lines[r][xl] + k[3 * r + 1] * lines[r][x] + k[3 * r + 2] * lines[r][xr];
    if (kDivide) acc /= divisor;
    out[x] = static_cast<BYTE>(acc < 0 ? 0 : acc > 255 ? 255 : acc);
  };
  edge(0);
  LONG x = 1;
#if defined(__SSE2__)
  int spread = 0;
  for (int i = 0; i < 9; ++i) spread += k[i] < 0 ? -k[i] : k[i];
  if (!kDivide && spread <= 128) {
    // Eight pixels at a time in 16 bits (a sum stays within +-128 x 255);
    // packing with unsigned saturation is the clamp to 0..255.
    const __m128i zero = _mm_setzero_si128();
    __m128i weight[9];
    for (int i = 0; i < 9; ++i) weight[i] = _mm_set1_epi16(k[i]);
    auto term = [&](const BYTE* p, int i) {
      __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
      return _mm_mullo_epi16(v, weight[i]);
    };
    for (; x + 9 <= width; x += 8) {
      __m128i acc = term(above + x - 1, 0);
      acc = _mm_add_epi16(acc, term(above + x, 1));
      acc = _mm_add_epi16(acc, term(above + x + 1, 2));
      acc = _mm_add_epi16(acc, term(current + x - 1, 3));
      acc = _mm_add_epi16(acc, term(current + x, 4));
      acc = _mm_add_epi16(acc, term(current + x + 1, 5));
      acc = _mm_add_epi16(acc, term(below + x - 1, 6));
      acc = _mm_add_epi16(acc, term(below + x, 7));
      acc = _mm_add_epi16(acc, term(below + x + 1, 8));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(acc, acc));
    }
  }
#endif
  const int k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7], k8 = k[8];
  for (; x + 1 < width; ++x) {
    int acc = k0 * above[x - 1] + k1 * above[x] + k2 * above[x + 1] + k3 * current[x - 1] + k4 * current[x] +
              k5 * current[x + 1] + k6 * below[x - 1] + k7 * below[x] + k8 * below[x + 1];
    if (kDivide) acc /= divisor;
    out[x] = static_cast<BYTE>(acc < 0 ? 0 : acc > 255 ? 255 : acc);
  }
  if (width > 1) edge(width - 1);
}

void FilterRow(const BYTE* above, const BYTE* current, const BYTE* below, LONG width, const signed char* kernel,
               int divisor, BYTE* out) {
  if (divisor == 1) FilterRowOf<false>(above, current, below, width, kernel, divisor, out);
  else FilterRowOf<true>(above, current, below, width, kernel, divisor, out);
}

int KernelDivisor(const signed char* kernel) {
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += kernel[i];
  int divisor = static_cast<signed char>(sum);  // the kernel's sum as a signed byte
  return divisor < 1 ? 1 : divisor;
}

}  // namespace

int iBitmap_ApplyFilter3x3(BYTE* rows, LONG width, LONG totalRows, LONG rowCount,
                           const signed char* kernel) {
  constexpr LPCWSTR kName = u"iBitmap_ApplyFilter3x3";
  Dbg_Trace(kName, u"In, width = %d, total rows = %d, rows = %d", width, totalRows, rowCount);
  if (!rows || !kernel || width <= 0 || rowCount < 0 || totalRows < rowCount) {
    Dbg_TraceError(kName, u"bad arguments!");
    return 0;
  }
  if (rowCount == 0) return 0;
  const int divisor = KernelDivisor(kernel);
  const size_t w = static_cast<size_t>(width);
  // The filter reads the original rows: the row above the current one and
  // the current one are kept aside before they are overwritten.
  std::unique_ptr<BYTE[]> saved(new (std::nothrow) BYTE[2 * w]);
  if (!saved) {
    Dbg_TraceError(kName, u"alloc line fail!");
    return 0;
  }
  BYTE* above = saved.get();
  BYTE* current = saved.get() + w;
  std::memcpy(above, rows, w);  // the first row is repeated above
  for (LONG y = 0; y < rowCount; ++y) {
    BYTE* row = rows + static_cast<size_t>(y) * w;
    std::memcpy(current, row, w);
    const BYTE* below = y + 1 < totalRows ? rows + static_cast<size_t>(y + 1) * w : current;
    FilterRow(above, current, below, width, kernel, divisor, row);
    std::swap(above, current);
  }
  Dbg_Trace(kName, u"Out, rc = %d", rowCount);
  return rowCount;
}

int MISC_QualityFilter(BYTE* rows, LONG width, LONG rowCount) {
  constexpr LPCWSTR kName = u"MISC_QualityFilter";
  Dbg_Trace(kName, u"In");
  static const signed char kKernel[9] = {2, 1, 2, 1, -12, 1, 2, 1, 2};
  if (!rows || width <= 0 || rowCount <= 0) {
    Dbg_TraceError(kName, u"bad arguments!");
    return 0;
  }
  // The filter and the line art in one pass: each filtered row becomes its
  // packed row at once. A packed row ends before the next grey row starts,
  // so the rows below stay as they were; the rows above and the current
  // one are kept aside.
  const size_t w = static_cast<size_t>(width);
  const LONG packed = (width + 7) / 8;
  std::unique_ptr<BYTE[]> saved(new (std::nothrow) BYTE[3 * w]);
  if (!saved) {
    Dbg_TraceError(kName, u"alloc line fail!");
    return 0;
  }
  BYTE* above = saved.get();
  BYTE* current = saved.get() + w;
  BYTE* filtered = saved.get() + 2 * w;
  std::memcpy(above, rows, w);
  for (LONG y = 0; y < rowCount; ++y) {
    std::memcpy(current, rows + static_cast<size_t>(y) * w, w);
    const BYTE* below = y + 1 < rowCount ? rows + static_cast<size_t>(y + 1) * w : current;
    FilterRow(above, current, below, width, kKernel, KernelDivisor(kKernel), filtered);
    RowToLineart(filtered, rows + static_cast<size_t>(y) * static_cast<size_t>(packed), width, packed, 220);
    std::swap(above, current);
  }
  Dbg_Trace(kName, u"Out, rc = 1");
  return 1;
}
