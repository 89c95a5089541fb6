// Streaming bilinear scaling: the page processing hands the source in
// bands, the scaler keeps the source rows later target rows still need.
// Tables are built once per image; each target pixel then costs a few
// integer multiplies (weights in 1/4096).
#include <support/bitmap.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <support/trace.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int kWeightBits = 12;
constexpr unsigned kWeightOne = 1u << kWeightBits;
// Filtered rows keep 8 fraction bits; the vertical pass adds the weight's
// 12, so results carry 20 fraction bits, and the rounding bias 0.9 is in
// those units.
constexpr int kRowBits = 8;
// Horizontal weights in 1/256: a filtered pixel is exactly its value in 1/256.
constexpr unsigned kXOne = 1u << kRowBits;
constexpr DWORD kNoBlock = 0xFFFFFFFF;
constexpr int kShift = kRowBits + kWeightBits;
constexpr unsigned kBias = static_cast<unsigned>(0.9 * (1u << kShift));
constexpr double kEpsilon = 1e-7;

WORD Weight(double f, unsigned one = kWeightOne) {
  long w = std::lround(f * one);
  return static_cast<WORD>(w < 0 ? 0 : w > static_cast<long>(one) ? one : w);
}

// Target rows complete after n source rows when the image shrinks.
LONG RowsAfter(const iBitmap* w, LONG n) {
  LONG r = static_cast<LONG>(std::floor(n * w->yRate + kEpsilon));
  return r > w->total ? w->total : r;
}

void Release(iBitmap* w) {
  std::free(w->block);
  std::memset(w, 0, sizeof(*w));
}

// Builds tables and buffers for a new image; false when memory is short.
bool Setup(iBitmap* w, LONG srcWidth, LONG srcHeight, LONG dstWidth, double xRate, double yRate,
           LONG bpp) {
  w->srcWidth = srcWidth;
  w->srcHeight = srcHeight;
  w->dstWidth = dstWidth;
  w->bytesPerPixel = bpp;
  w->xRate = xRate;
  w->yRate = yRate;
  double totalRows = std::floor(srcHeight * yRate + kEpsilon);
  w->total = static_cast<LONG>(totalRows);
  // Rows still needed after a call: for enlargement at most floor(yRate) +
  // 10; a strong reduction may still need the last 1 / yRate rows.
  double carry = std::floor(yRate) + 10 + std::ceil(1.0 / yRate);
  w->carryCapacity = carry > srcHeight ? srcHeight : static_cast<LONG>(carry);

  size_t srcRow = static_cast<size_t>(srcWidth) * static_cast<size_t>(bpp);
  size_t dstRow = static_cast<size_t>(dstWidth) * static_cast<size_t>(bpp);
  size_t tableRows = static_cast<size_t>(w->total) + 1;
  size_t bytes = 0;
  auto reserve = [&bytes](size_t n) {
    size_t at = (bytes + 7) & ~static_cast<size_t>(7);
    bytes = at + n;
    return at;
  };
  size_t offLeft = reserve(sizeof(DWORD) * static_cast<size_t>(dstWidth));
  size_t offRight = reserve(sizeof(DWORD) * static_cast<size_t>(dstWidth));
  size_t offXW = reserve(sizeof(WORD) * static_cast<size_t>(dstWidth));
  size_t blocks = static_cast<size_t>(dstWidth / 8);
  size_t offBase = reserve(sizeof(DWORD) * blocks);
  size_t offShuffle = reserve(32 * blocks);
  size_t offTop = reserve(sizeof(LONG) * tableRows);
  size_t offYW = reserve(sizeof(WORD) * tableRows);
  size_t offH0 = reserve(sizeof(WORD) * (dstRow + 8));
  size_t offH1 = reserve(sizeof(WORD) * (dstRow + 8));
  size_t offCarry = reserve(srcRow * static_cast<size_t>(w->carryCapacity));
  BYTE* block = static_cast<BYTE*>(std::malloc(bytes));
  if (!block) return false;
  w->block = block;
  w->xLeft = reinterpret_cast<DWORD*>(block + offLeft);
  w->xRight = reinterpret_cast<DWORD*>(block + offRight);
  w->xWeight = reinterpret_cast<WORD*>(block + offXW);
  w->xBlocks = static_cast<LONG>(blocks);
  w->xBlockBase = reinterpret_cast<DWORD*>(block + offBase);
  w->xShuffle = block + offShuffle;
  w->yTop = reinterpret_cast<LONG*>(block + offTop);
  w->yWeight = reinterpret_cast<WORD*>(block + offYW);
  w->hRow[0] = reinterpret_cast<WORD*>(block + offH0);
  w->hRow[1] = reinterpret_cast<WORD*>(block + offH1);
  w->hRowSource[0] = w->hRowSource[1] = -1;
  w->carry = block + offCarry;
  w->carryStart = w->carryCount = 0;
  w->consumed = w->produced = 0;

  double cx = xRate <= 1 ? 1 - xRate : 0;
  for (LONG x = 0; x < dstWidth; ++x) {
    double sx = x / xRate + cx;
    if (sx > srcWidth - 1) sx = srcWidth - 1;
    LONG left = static_cast<LONG>(std::floor(sx));
    LONG right = left + 1 < srcWidth ? left + 1 : srcWidth - 1;
    w->xLeft[x] = static_cast<DWORD>(left * bpp);
    w->xRight[x] = static_cast<DWORD>(right * bpp);
    w->xWeight[x] = Weight(sx - left, kXOne);
  }
  for (size_t k = 0; k < blocks; ++k) {
    const LONG x0 = static_cast<LONG>(8 * k);
    DWORD base = w->xLeft[x0];
    bool fits = bpp == 1 && base + 16 <= static_cast<DWORD>(srcWidth) && w->xRight[x0 + 7] - base < 16;
    w->xBlockBase[k] = fits ? base : kNoBlock;
    BYTE* m = w->xShuffle + 32 * k;
    for (int i = 0; i < 8; ++i) {
      m[2 * i] = fits ? static_cast<BYTE>(w->xLeft[x0 + i] - base) : 0;
      m[2 * i + 1] = 0x80;  // zero high byte
      m[16 + 2 * i] = fits ? static_cast<BYTE>(w->xRight[x0 + i] - base) : 0;
      m[16 + 2 * i + 1] = 0x80;
    }
  }
  double cy = yRate <= 1 ? 1 - yRate : 0;
  for (LONG y = 0; y < w->total; ++y) {
    double sy = y / yRate + cy;
    if (sy > srcHeight - 1) sy = srcHeight - 1;
    LONG top = static_cast<LONG>(std::floor(sy));
    w->yTop[y] = top;
    w->yWeight[y] = Weight(sy - top);
  }
  return true;
}

// Source row i, from the carry or from this call's rows.
inline const BYTE* SourceRow(const iBitmap* w, const BYTE* src, LONG i) {
  size_t srcRow = static_cast<size_t>(w->srcWidth) * static_cast<size_t>(w->bytesPerPixel);
  if (i < w->consumed) return w->carry + static_cast<size_t>(i - w->carryStart) * srcRow;
  return src + static_cast<size_t>(i - w->consumed) * srcRow;
}

#if defined(__x86_64__)
// Blocks of eight target columns whose source pixels lie within 16 bytes
// are picked out of one load by byte shuffles; other blocks go pixel by
// pixel. Same arithmetic either way.
__attribute__((target("ssse3"))) void FilterBlocksSsse3(const iBitmap* w, const BYTE* row, WORD* out) {
  const __m128i full = _mm_set1_epi16(static_cast<short>(kXOne));
  for (LONG k = 0; k < w->xBlocks; ++k) {
    const LONG x0 = 8 * k;
    if (w->xBlockBase[k] != kNoBlock) {
      const BYTE* m = w->xShuffle + 32 * static_cast<size_t>(k);
      __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + w->xBlockBase[k]));
      __m128i a = _mm_shuffle_epi8(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
      __m128i b = _mm_shuffle_epi8(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16)));
      __m128i wr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w->xWeight + x0));
      __m128i h = _mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(full, wr)), _mm_mullo_epi16(b, wr));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x0), h);
    } else {
      for (LONG x = x0; x < x0 + 8; ++x) {
        unsigned wr = w->xWeight[x];
        out[x] = static_cast<WORD>(row[w->xLeft[x]] * (kXOne - wr) + row[w->xRight[x]] * wr);
      }
    }
  }
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// The horizontally filtered form of source row i (in 1/256).
const WORD* FilteredRow(iBitmap* w, const BYTE* src, LONG i, int avoid) {
  for (int k = 0; k < 2; ++k) {
    if (w->hRowSource[k] == i) return w->hRow[k];
  }
  int slot = avoid == 0 ? 1 : 0;
  WORD* h = w->hRow[slot];
  const BYTE* row = SourceRow(w, src, i);
  const LONG n = w->dstWidth;
  const LONG bpp = w->bytesPerPixel;
  const DWORD* left = w->xLeft;
  const DWORD* right = w->xRight;
  const WORD* weight = w->xWeight;
  if (bpp == 1) {
    LONG x = 0;
#if defined(__x86_64__)
    if (HasSsse3()) {
      FilterBlocksSsse3(w, row, h);
      x = 8 * w->xBlocks;
    }
#endif
    for (; x < n; ++x) {
      unsigned wr = weight[x];
      h[x] = static_cast<WORD>(row[left[x]] * (kXOne - wr) + row[right[x]] * wr);
    }
  } else {
    for (LONG x = 0; x < n; ++x) {
      const BYTE* l = row + left[x];
      const BYTE* r = row + right[x];
      unsigned wr = weight[x];
      unsigned wl = kXOne - wr;
      for (LONG c = 0; c < bpp; ++c) h[x * bpp + c] = static_cast<WORD>(l[c] * wl + r[c] * wr);
    }
  }
  w->hRowSource[slot] = i;
  return h;
}

// out = min(255, (top * (4096 - wb) + bottom * wb + bias) >> 20).
void BlendRows(const WORD* ht, const WORD* hb, unsigned wb, BYTE* out, LONG n) {
  const unsigned wt = kWeightOne - wb;
  LONG i = 0;
#if defined(__SSE2__)
  const __m128i vwt = _mm_set1_epi16(static_cast<short>(wt));
  const __m128i vwb = _mm_set1_epi16(static_cast<short>(wb));
  const __m128i bias = _mm_set1_epi32(static_cast<int>(kBias));
  for (; i + 8 <= n; i += 8) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ht + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hb + i));
    // 16 x 16 -> 32-bit products from their low and high halves.
    __m128i alo = _mm_mullo_epi16(a, vwt), ahi = _mm_mulhi_epu16(a, vwt);
    __m128i blo = _mm_mullo_epi16(b, vwb), bhi = _mm_mulhi_epu16(b, vwb);
    __m128i s0 = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(alo, ahi), _mm_unpacklo_epi16(blo, bhi)), bias);
    __m128i s1 = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(alo, ahi), _mm_unpackhi_epi16(blo, bhi)), bias);
    s0 = _mm_srli_epi32(s0, kShift);
    s1 = _mm_srli_epi32(s1, kShift);
    // Values are at most 256 here: signed packs saturate them to 255.
    __m128i words = _mm_packs_epi32(s0, s1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
#endif
  for (; i < n; ++i) {
    unsigned v = (ht[i] * wt + hb[i] * wb + kBias) >> kShift;
    out[i] = static_cast<BYTE>(v > 255 ? 255 : v);
  }
}

int SlotOf(const iBitmap* w, const WORD* h) { return h == w->hRow[0] ? 0 : 1; }

}  // namespace

size_t iBitmap_ScaleRowsMax(LONG rowsGiven, double yRate) {
  if (rowsGiven < 0 || !(yRate > 0) || !std::isfinite(yRate)) return 0;
  // An enlarging call writes the rows of each source row it completes, and
  // the last call also those of the final row: rowsGiven + 1 rows' worth,
  // one more for the rounding of the row table.
  return static_cast<size_t>(std::ceil((static_cast<double>(rowsGiven) + 1) * yRate)) + 1;
}

int iBitmap_ScaleProcess(iBitmap* work, const BYTE* src, LONG srcWidth, LONG srcHeight,
                         LONG rowsGiven, BYTE* out, LONG dstWidth, double xRate, double yRate,
                         int bitsPerPixel) {
  constexpr LPCWSTR kName = u"iBitmap_ScaleProcess";
  Dbg_Trace(kName, u"In, rows = %d", rowsGiven);
  if (!work) {
    Dbg_TraceError(kName, u"work object null!");
    return IBMP_ERR_ARGS;
  }
  if (!src) {
    Release(work);
    Dbg_Trace(kName, u"Out, released");
    return 0;
  }
  LONG bpp = bitsPerPixel / 8;
  if (!out || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || rowsGiven < 0 ||
      !(xRate > 0) || !(yRate > 0) || !std::isfinite(xRate) || !std::isfinite(yRate) ||
      (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) ||
      static_cast<double>(srcHeight) * yRate > 1e9) {
    Dbg_TraceError(kName, u"bad arguments!");
    return IBMP_ERR_ARGS;
  }
  if (work->consumed == 0 && work->produced == 0) {
    std::free(work->block);
    std::memset(work, 0, sizeof(*work));
    if (!Setup(work, srcWidth, srcHeight, dstWidth, xRate, yRate, bpp)) {
      Release(work);
      Dbg_TraceError(kName, u"alloc scale buffer fail!");
      return IBMP_ERR_MEMORY;
    }
  } else if (work->srcWidth != srcWidth || work->srcHeight != srcHeight || work->dstWidth != dstWidth ||
             work->xRate != xRate || work->yRate != yRate || work->bytesPerPixel != bpp) {
    Dbg_TraceError(kName, u"image changed without release!");
    return IBMP_ERR_ARGS;
  }
  // Never beyond the source's last row.
  if (rowsGiven > srcHeight - work->consumed) rowsGiven = srcHeight - work->consumed;
  const LONG available = work->consumed + rowsGiven;

  LONG goal;
  if (yRate <= 1) {
    goal = RowsAfter(work, available);
  } else if (available == srcHeight) {
    goal = work->total;
  } else {
    goal = work->produced;
    while (goal < work->total && work->yTop[goal] + 1 < available) ++goal;
  }

  const size_t dstRow = static_cast<size_t>(dstWidth) * static_cast<size_t>(bpp);
  const LONG n = dstWidth * bpp;
  LONG made = 0;
  for (LONG t = work->produced; t < goal; ++t, ++made) {
    LONG top = work->yTop[t];
    LONG bottom = top + 1;
    // The bottom row may lie beyond what is at hand only with weight 0.
    if (bottom >= available) bottom = available - 1;
    // Rows before the carry are gone; the carry is sized so that this never
    // happens, the limit only keeps reads inside the buffers.
    LONG lowest = work->consumed - work->carryCount;
    if (top < lowest) top = lowest;
    if (bottom < top) bottom = top;
    unsigned wb = work->yWeight[t];
    if (bottom == top) wb = 0;
    const WORD* ht = FilteredRow(work, src, top, -1);
    const WORD* hb = wb ? FilteredRow(work, src, bottom, SlotOf(work, ht)) : ht;
    BlendRows(ht, hb, wb, out + static_cast<size_t>(made) * dstRow, n);
  }
  work->produced = goal;

  // Keep the rows later target rows need, ending with the last row given.
  LONG keepFrom = available;
  if (work->produced < work->total) keepFrom = work->yTop[work->produced];
  if (keepFrom < available - work->carryCapacity) keepFrom = available - work->carryCapacity;
  if (keepFrom < 0) keepFrom = 0;
  const size_t srcRow = static_cast<size_t>(srcWidth) * static_cast<size_t>(bpp);
  LONG keep = available - keepFrom;
  // Rows already in the carry move down first; new rows are appended.
  LONG fromCarry = 0;
  if (keepFrom < work->consumed) {
    fromCarry = work->consumed - keepFrom;
    std::memmove(work->carry, work->carry + static_cast<size_t>(keepFrom - work->carryStart) * srcRow,
                 static_cast<size_t>(fromCarry) * srcRow);
  }
  if (keep > fromCarry) {
    LONG firstNew = keepFrom > work->consumed ? keepFrom : work->consumed;
    std::memcpy(work->carry + static_cast<size_t>(fromCarry) * srcRow,
                src + static_cast<size_t>(firstNew - work->consumed) * srcRow,
                static_cast<size_t>(keep - fromCarry) * srcRow);
  }
  work->carryStart = keepFrom;
  work->carryCount = keep;
  work->consumed = available;
  // Filtered rows refer to row numbers, which stay valid across calls.
  Dbg_Trace(kName, u"Out, rc = %d", made);
  return made;
}
