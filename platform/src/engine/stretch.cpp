// Stretching transfers: EngStretchBlt and EngStretchBltROP in the modes
// COLORONCOLOR, BLACKONWHITE, WHITEONBLACK and HALFTONE, mirrored and
// clipped, and the halftone screen of 1- and 4-bit destinations. Every
// destination pixel is computed from its own position in the destination
// rectangle, never from the clip, so a picture drawn band by band through
// band clips equals the picture drawn at once; the screen's cell is laid
// from the halftone origin the caller gives (the page's, for bands).
#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine_internal.h"

namespace {

using eng::Bits;

bool Fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Source span [lo, hi) and nearest pixel of the destination positions
// from .. to along one axis (stored from index 0). Whether spans hold one
// pixel or several depends only on the two lengths, so every band of a
// picture makes the same choice.
struct AxisMap {
  std::vector<LONG> lo, hi, centre;
  bool identity = false;  // one to one, not mirrored, inside the source
  bool single = true;     // every span is one pixel
  void Build(LONG dstLen, LONG srcStart, LONG srcLen, bool mirror, LONG srcLimit, LONG from, LONG to) {
    size_t n = static_cast<size_t>(std::max<LONG>(to - from, 0));
    lo.resize(n);
    hi.resize(n);
    centre.resize(n);
    identity = !mirror && dstLen == srcLen && srcStart >= 0 && srcStart + srcLen <= srcLimit;
    single = srcLen <= dstLen;
    for (size_t k = 0; k < n; ++k) {
      LONG i = from + static_cast<LONG>(k);
      LONG j = mirror ? dstLen - 1 - i : i;
      long long a = static_cast<long long>(j) * srcLen / dstLen;
      long long b = static_cast<long long>(j + 1) * srcLen / dstLen;
      long long c = (2LL * j + 1) * srcLen / (2LL * dstLen);
      if (b <= a) b = a + 1;
      auto clamp = [&](long long v) {
        return static_cast<LONG>(std::clamp<long long>(srcStart + v, 0, srcLimit - 1));
      };
      lo[k] = clamp(a);
      hi[k] = clamp(b - 1) + 1;
      centre[k] = clamp(c);
    }
  }
};

// Bits of a compare mask with the first pixel in the top bit.
inline unsigned Reverse8(unsigned v) {
  v = ((v & 0xF0) >> 4) | ((v & 0x0F) << 4);
  v = ((v & 0xCC) >> 2) | ((v & 0x33) << 2);
  return ((v & 0xAA) >> 1) | ((v & 0x55) << 1);
}

// Packs threshold results of greys into 1-bit destination bytes: pixel
// white when grey >= threshold. The span starts at pixel x of the line.
void PutScreened1(BYTE* line, LONG x, LONG n, const BYTE* grey, const BYTE* thr, bool whiteIsOne) {
  BYTE flip = whiteIsOne ? 0 : 0xFF;
  LONG i = 0;
  auto put = [&](LONG px, bool white) {
    BYTE bit = static_cast<BYTE>(0x80 >> (px & 7));
    if (white == whiteIsOne) {
      line[px >> 3] |= bit;
    } else {
      line[px >> 3] &= static_cast<BYTE>(~bit);
    }
  };
  for (; i < n && ((x + i) & 7); ++i) put(x + i, grey[i] >= thr[i]);
#if defined(__SSE2__)
  // Sixteen pixels at a time: grey >= threshold is max(grey, t) == grey.
  for (; i + 16 <= n; i += 16) {
    __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + i));
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr + i));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(g, t), g)));
    line[(x + i) >> 3] = static_cast<BYTE>(Reverse8(m & 0xFF) ^ flip);
    line[((x + i) >> 3) + 1] = static_cast<BYTE>(Reverse8(m >> 8) ^ flip);
  }
#endif
  for (; i + 8 <= n; i += 8) {
    unsigned v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 1) | (grey[i + k] >= thr[i + k] ? 1u : 0u);
    line[(x + i) >> 3] = static_cast<BYTE>(v ^ flip);
  }
  for (; i < n; ++i) put(x + i, grey[i] >= thr[i]);
}

#if defined(__x86_64__)
// Byte shuffles that gather byte c of 16 pixels of Bpp bytes out of the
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

// eng::Luma of the first pixels of a row of Bpp-byte pixels, 16 at a time;
// answers how many were done. The weighted sum never passes 65,535, so
// 16-bit lanes hold it exactly.
template <int Bpp>
__attribute__((target("ssse3"))) LONG LumaRowSsse3(const BYTE* p, BYTE* grey, LONG n, int redByte) {
  static constexpr ChannelMasks<Bpp> kMasks;
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i wr = _mm_set1_epi16(77), wg = _mm_set1_epi16(150), wb = _mm_set1_epi16(29);
  LONG x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i v[Bpp], c[3];
    for (int j = 0; j < Bpp; ++j) v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + Bpp * x + 16 * j));
    for (int k = 0; k < 3; ++k) {
      c[k] = zero;
      for (int j = 0; j < Bpp; ++j) {
        c[k] = _mm_or_si128(c[k], _mm_shuffle_epi8(v[j], _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.m[k][j]))));
      }
    }
    const __m128i r = c[redByte], g = c[1], b = c[2 - redByte];
    auto luma = [&](__m128i r16, __m128i g16, __m128i b16) {
      __m128i s = _mm_add_epi16(_mm_mullo_epi16(r16, wr), _mm_mullo_epi16(g16, wg));
      s = _mm_add_epi16(s, _mm_add_epi16(_mm_mullo_epi16(b16, wb), half));
      return _mm_srli_epi16(s, 8);
    };
    const __m128i lo = luma(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = luma(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + x), _mm_packus_epi16(lo, hi));
  }
  return x;
}
#endif

// Greys of n pixels of a 24 or 32-bit row; redByte says where red lies in
// a pixel (first or third byte), blue being at the other end.
void LumaRow(const BYTE* p, int bpp, int redByte, BYTE* grey, LONG n) {
  LONG i = 0;
#if defined(__x86_64__)
  static const bool kSsse3 = __builtin_cpu_supports("ssse3");
  if (kSsse3) i = bpp == 24 ? LumaRowSsse3<3>(p, grey, n, redByte) : LumaRowSsse3<4>(p, grey, n, redByte);
#endif
  const int step = bpp / 8, blueByte = 2 - redByte;
  for (p += static_cast<std::ptrdiff_t>(i) * step; i < n; ++i, p += step) {
    grey[i] = static_cast<BYTE>(eng::Luma(p[redByte], p[1], p[blueByte]));
  }
}

struct StretchArgs {
  SURFOBJ* dstSo;
  SURFOBJ* srcSo;
  SURFOBJ* maskSo;
  CLIPOBJ* pco;
  XLATEOBJ* pxlo;
  POINTL* org;
  RECTL* prclDest;
  RECTL* prclSrc;
  POINTL* pptlMask;
  ULONG mode;
  BRUSHOBJ* pbo;
  ROP4 rop4;
};

BOOL Stretch(const StretchArgs& a) {
  Bits dst, src, mask;
  if (!a.prclDest || !a.prclSrc || !eng::GetBits(a.dstSo, &dst) || !eng::GetBits(a.srcSo, &src)) return Fail();
  if (a.mode < BLACKONWHITE || a.mode > HALFTONE) return Fail();
  const BYTE ifClear = static_cast<BYTE>(a.rop4 & 0xFF);
  const BYTE ifSet = static_cast<BYTE>((a.rop4 >> 8) & 0xFF);
  const bool useMask = ifClear != ifSet;
  const bool useP = eng::RopUsesP(ifClear) || eng::RopUsesP(ifSet);
  const bool useD = eng::RopUsesD(ifClear) || eng::RopUsesD(ifSet) || useMask;
  const bool plain = !useMask && ifClear == 0xCC;
  if (useMask && (!a.pptlMask || !eng::GetBits(a.maskSo, &mask) || mask.bpp != 1)) return Fail();
  eng::Pattern pattern;
  if (useP && !eng::BrushPattern(a.pbo, a.dstSo, &pattern)) return Fail();
  POINTL org = a.org ? *a.org : POINTL{0, 0};

  const RECTL& d = *a.prclDest;
  const RECTL& s = *a.prclSrc;
  bool mirrorX = (d.left > d.right) != (s.left > s.right);
  bool mirrorY = (d.top > d.bottom) != (s.top > s.bottom);
  RECTL dr{std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right),
           std::max(d.top, d.bottom)};
  RECTL sr{std::min(s.left, s.right), std::min(s.top, s.bottom), std::max(s.left, s.right),
           std::max(s.top, s.bottom)};
  LONG wd = dr.right - dr.left, hd = dr.bottom - dr.top, ws = sr.right - sr.left, hs = sr.bottom - sr.top;
  if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0) return TRUE;
  std::vector<RECTL> rects = eng::ClipRects(a.pco, eng::Intersect(dr, RECTL{0, 0, dst.cx, dst.cy}));
  if (rects.empty()) return TRUE;
  // Maps only for the part that can be drawn: the destination rectangle
  // may be far larger than the surface (a page drawn into a band).
  RECTL vis = rects.front();
  for (const RECTL& r : rects) {
    vis = {std::min(vis.left, r.left), std::min(vis.top, r.top), std::max(vis.right, r.right),
           std::max(vis.bottom, r.bottom)};
  }
  AxisMap xm, ym;
  xm.Build(wd, sr.left, ws, mirrorX, src.cx, vis.left - dr.left, vis.right - dr.left);
  ym.Build(hd, sr.top, hs, mirrorY, src.cy, vis.top - dr.top, vis.bottom - dr.top);

  eng::Translator tr(a.pxlo, a.srcSo, a.dstSo);
  const bool halftone = a.mode == HALFTONE;
  const bool screen = halftone && eng::Screens(a.dstSo);
  eng::Screen scr;
  if (screen) scr.Init(a.dstSo, tr, &org);
  const bool shrinkX = !xm.single, shrinkY = !ym.single;
  const bool combine = (a.mode == BLACKONWHITE || a.mode == WHITEONBLACK || halftone) && (shrinkX || shrinkY);
  // Screening onto 1 bit from grey needs no colours, only greys.
  const bool grey1 = screen && dst.bpp == 1;
  // The source read once per row: direct greys for 24/32-bit sources of
  // blue, green, red bytes (the format's own) or red, green, blue (a
  // document's pictures); redByte is where red lies in a pixel.
  int redByte = -1;
  if ((src.bpp == 24 || src.bpp == 32) && eng::DefaultPalette(src.format).mode == PAL_BGR) {
    if (tr.SrcRgb(0x123456) == 0x123456 && tr.SrcRgb(0xA0B0C0) == 0xA0B0C0) redByte = 2;
    if (tr.SrcRgb(0x123456) == 0x563412 && tr.SrcRgb(0xA0B0C0) == 0xC0B0A0) redByte = 0;
  }
  const bool directSource = redByte >= 0;

  LONG widest = 0;
  for (const RECTL& r : rects) widest = std::max(widest, r.right - r.left);
  size_t W = static_cast<size_t>(widest);
  std::vector<ULONG> srcRow(static_cast<size_t>(src.cx)), values(W), P(useP ? W : 0), D(useD ? W : 0),
      M(useMask ? W : 0), out(W), alt(useMask ? W : 0), rgb(W);
  std::vector<BYTE> greyRow(static_cast<size_t>(src.cx)), grey(W), thr(W);
  std::vector<unsigned> sumR, sumG, sumB, accR, accG, accB;
  LONG cachedRow = -1;
  // Each cell row laid out over the widest span once, so a row's
  // thresholds are a pointer into it.
  std::vector<BYTE> thrRows;
  size_t thrSpan = 0;
  if (grey1) {
    thrSpan = W + static_cast<size_t>(scr.cell->cx);
    if (thrSpan * static_cast<size_t>(scr.cell->cy) <= (32u << 20)) {
      thrRows.resize(thrSpan * static_cast<size_t>(scr.cell->cy));
      const size_t cx = static_cast<size_t>(scr.cell->cx);
      for (LONG v = 0; v < scr.cell->cy; ++v) {
        // The cell's row, then the row so far copied after itself.
        BYTE* row = thrRows.data() + static_cast<size_t>(v) * thrSpan;
        std::memcpy(row, scr.cell->t.data() + static_cast<size_t>(v) * cx, cx);
        for (size_t have = cx; have < thrSpan; have *= 2) std::memcpy(row + have, row, std::min(have, thrSpan - have));
      }
    }
  }

  // Greys (or colours) of source row sy into greyRow / srcRow.
  auto loadRow = [&](LONG sy, LONG x0, LONG x1) {
    LONG n = x1 - x0;
    if (grey1 && directSource) {
      LumaRow(src.Line(sy) + static_cast<std::ptrdiff_t>(x0) * (src.bpp / 8), src.bpp, redByte, greyRow.data() + x0, n);
      return;
    }
    eng::ReadRow(src, x0, sy, n, srcRow.data() + x0);
    if (screen || combine) {
      tr.SrcRgbRow(srcRow.data() + x0, n);
      if (grey1) {
        for (LONG i = x0; i < x1; ++i) greyRow[static_cast<size_t>(i)] = static_cast<BYTE>(eng::Luma(srcRow[static_cast<size_t>(i)]));
      }
    }
  };

  for (const RECTL& r : rects) {
    LONG n = r.right - r.left;
    size_t i0 = static_cast<size_t>(r.left - vis.left);
    // The source columns this rectangle reads.
    LONG sx0 = src.cx, sx1 = 0;
    for (LONG i = 0; i < n; ++i) {
      sx0 = std::min({sx0, xm.lo[i0 + i], xm.centre[i0 + i]});
      sx1 = std::max({sx1, xm.hi[i0 + i], xm.centre[i0 + i] + 1});
    }
    cachedRow = -1;
    for (LONG y = r.top; y < r.bottom; ++y) {
      size_t j = static_cast<size_t>(y - vis.top);
      const BYTE* g = grey.data();  // the greys of this row's span
      if (!combine) {
        // One source pixel per destination pixel.
        LONG sy = (a.mode == COLORONCOLOR || !halftone) ? ym.centre[j] : ym.lo[j];
        if (halftone && ym.single && xm.single) sy = ym.lo[j];
        const std::vector<LONG>& xs = (halftone && xm.single) ? xm.lo : xm.centre;
        if (sy != cachedRow) {
          loadRow(sy, sx0, sx1);
          cachedRow = sy;
        }
        if (grey1) {
          if (xm.identity && &xs == &xm.lo) {
            g = greyRow.data() + xs[i0];
          } else {
            for (LONG i = 0; i < n; ++i) grey[static_cast<size_t>(i)] = greyRow[static_cast<size_t>(xs[i0 + i])];
          }
        } else {
          for (LONG i = 0; i < n; ++i) values[static_cast<size_t>(i)] = srcRow[static_cast<size_t>(xs[i0 + i])];
          if (screen) {
            scr.Row(r.left, y, n, values.data(), values.data());
          } else {
            tr.MapRow(values.data(), n);
          }
        }
      } else {
        // Several source pixels per destination pixel: average (HALFTONE),
        // AND (BLACKONWHITE) or OR (WHITEONBLACK) of their colours.
        LONG y0 = ym.lo[j], y1 = ym.hi[j];
        size_t cols = static_cast<size_t>(sx1 - sx0);
        bool andMode = a.mode == BLACKONWHITE;
        sumR.assign(cols, andMode ? 255u : 0u);
        sumG.assign(cols, andMode ? 255u : 0u);
        sumB.assign(cols, andMode ? 255u : 0u);
        for (LONG sy = y0; sy < y1; ++sy) {
          eng::ReadRow(src, sx0, sy, sx1 - sx0, srcRow.data() + sx0);
          tr.SrcRgbRow(srcRow.data() + sx0, sx1 - sx0);
          for (size_t c = 0; c < cols; ++c) {
            ULONG v = srcRow[static_cast<size_t>(sx0) + c];
            unsigned R = static_cast<unsigned>(eng::Red(v)), G = static_cast<unsigned>(eng::Green(v)),
                     B = static_cast<unsigned>(eng::Blue(v));
            if (halftone) {
              sumR[c] += R, sumG[c] += G, sumB[c] += B;
            } else if (andMode) {
              sumR[c] &= R, sumG[c] &= G, sumB[c] &= B;
            } else {
              sumR[c] |= R, sumG[c] |= G, sumB[c] |= B;
            }
          }
        }
        for (LONG i = 0; i < n; ++i) {
          LONG x0 = xm.lo[i0 + i], x1 = xm.hi[i0 + i];
          unsigned R = andMode ? 255u : 0u, G = R, B = R;
          for (LONG x = x0; x < x1; ++x) {
            size_t c = static_cast<size_t>(x - sx0);
            if (halftone) {
              R += sumR[c], G += sumG[c], B += sumB[c];
            } else if (andMode) {
              R &= sumR[c], G &= sumG[c], B &= sumB[c];
            } else {
              R |= sumR[c], G |= sumG[c], B |= sumB[c];
            }
          }
          if (halftone) {
            unsigned area = static_cast<unsigned>((x1 - x0) * (y1 - y0));
            R = (R + area / 2) / area, G = (G + area / 2) / area, B = (B + area / 2) / area;
          }
          rgb[static_cast<size_t>(i)] = eng::MakeRgb(static_cast<int>(R), static_cast<int>(G), static_cast<int>(B));
        }
        if (grey1) {
          for (LONG i = 0; i < n; ++i) grey[static_cast<size_t>(i)] = static_cast<BYTE>(eng::Luma(rgb[static_cast<size_t>(i)]));
        } else if (screen) {
          scr.Row(r.left, y, n, rgb.data(), values.data());
        } else {
          for (LONG i = 0; i < n; ++i) values[static_cast<size_t>(i)] = tr.DstFromRgb(rgb[static_cast<size_t>(i)]);
        }
      }
      if (grey1) {
        const BYTE* t = thr.data();
        if (!thrRows.empty()) {
          LONG u = (r.left - scr.org.x) % scr.cell->cx, v = (y - scr.org.y) % scr.cell->cy;
          if (u < 0) u += scr.cell->cx;
          if (v < 0) v += scr.cell->cy;
          t = thrRows.data() + static_cast<size_t>(v) * thrSpan + static_cast<size_t>(u);
        } else {
          for (LONG i = 0; i < n; ++i) thr[static_cast<size_t>(i)] = scr.Threshold(r.left + i, y);
        }
        if (plain) {
          PutScreened1(dst.Line(y), r.left, n, g, t, scr.white == 1);
          continue;
        }
        for (LONG i = 0; i < n; ++i) values[static_cast<size_t>(i)] = g[i] >= t[i] ? scr.white : scr.black;
      }
      if (plain) {
        eng::WriteRow(dst, r.left, y, n, values.data());
        continue;
      }
      const ULONG* p = nullptr;
      if (useP) {
        pattern.Row(r.left, y, n, org, P.data());
        p = P.data();
      }
      if (useD) eng::ReadRow(dst, r.left, y, n, D.data());
      const ULONG* dd = useD ? D.data() : nullptr;
      eng::RopRow(ifClear, p, values.data(), dd, out.data(), n);
      if (useMask) {
        // The mask lies over the source: its bit of each destination pixel
        // is the one of the source pixel it came from.
        eng::RopRow(ifSet, p, values.data(), dd, alt.data(), n);
        LONG my = a.pptlMask->y + (ym.centre[j] - sr.top);
        for (LONG i = 0; i < n; ++i) {
          LONG mx = a.pptlMask->x + (xm.centre[i0 + i] - sr.left);
          bool bit = mx >= 0 && my >= 0 && mx < mask.cx && my < mask.cy && eng::ReadPixel(mask, mx, my);
          if (bit) out[static_cast<size_t>(i)] = alt[static_cast<size_t>(i)];
        }
      }
      eng::WriteRow(dst, r.left, y, n, out.data());
    }
  }
  return TRUE;
}

}  // namespace

namespace eng {

void Screen::Init(const SURFOBJ* dst, const Translator& t, const POINTL* origin) {
  cell = DeviceCell(dst->hdev);
  org = origin ? *origin : POINTL{0, 0};
  tr = &t;
  bpp = BitsPerPixel(dst->iBitmapFormat);
  white = t.DstFromRgb(0xFFFFFF);
  black = t.DstFromRgb(0x000000);
  const PaletteData& pal = t.Dst();
  greyLevels = pal.mode == PAL_INDEXED;
  levels.clear();
  for (size_t i = 0; i < pal.colors.size() && greyLevels; ++i) {
    ULONG c = pal.colors[i];
    if (Red(c) != Green(c) || Green(c) != Blue(c)) greyLevels = false;
    levels.push_back({Red(c), static_cast<ULONG>(i)});
  }
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end(),
                           [](const auto& x, const auto& y) { return x.first == y.first; }),
               levels.end());
  if (levels.size() < 2) greyLevels = false;
}

void Screen::Row(LONG x, LONG y, LONG n, const ULONG* rgb, ULONG* out) const {
  for (LONG i = 0; i < n; ++i) {
    int t = Threshold(x + i, y);
    ULONG c = rgb[i];
    if (bpp == 1) {
      out[i] = Luma(c) >= t ? white : black;
    } else if (greyLevels) {
      int g = Luma(c);
      size_t k = 1;
      while (k + 1 < levels.size() && levels[k].first < g) ++k;
      const auto& lo = levels[k - 1];
      const auto& hi = levels[k];
      int span = hi.first - lo.first;
      int frac = g <= lo.first ? 0 : (g >= hi.first ? 255 : (g - lo.first) * 255 / span);
      out[i] = frac >= t ? hi.second : lo.second;
    } else {
      out[i] = tr->DstFromRgb(MakeRgb(Red(c) >= t ? 255 : 0, Green(c) >= t ? 255 : 0, Blue(c) >= t ? 255 : 0));
    }
  }
}

}  // namespace eng

BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT*, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  // A mask copies the source where it is 1 and keeps the destination elsewhere.
  ROP4 rop = psoMask ? 0xCCAA : ROP4_SRCCOPY;
  return Stretch({psoDest, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                  nullptr, rop});
}

BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT*, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                      POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4) {
  return Stretch({psoDest, psoSrc, psoMask, pco, pxlo, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode, pbo,
                  rop4});
}
