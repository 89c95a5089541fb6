// Bit-block transfers: EngBitBlt with every ROP4 (pattern, source,
// destination and mask) on every format through any clip, EngCopyBits, and
// EngPaint. Same-format source copies move whole rows with memcpy; every
// other case runs row by row on pixel values in the destination's format.
#include <cstring>

#include "engine_internal.h"

namespace {

using eng::Bits;

// ROP3 of whole words: each set bit i of the ROP adds the minterm of P, S
// and D that i spells (P = bit 2, S = bit 1, D = bit 0).
inline ULONG Rop3(BYTE rop, ULONG p, ULONG s, ULONG d) {
  ULONG r = 0;
  for (int i = 0; i < 8; ++i) {
    if (rop & (1 << i)) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

// A copy of a rectangle of a bitmap, for sources that overlap their
// destination.
struct Snapshot {
  std::vector<BYTE> mem;
  Bits bits;
  void Take(const Bits& from, const RECTL& r) {
    LONG w = r.right - r.left, h = r.bottom - r.top;
    LONG line = (w * from.bpp + 7) / 8 + 4;
    mem.assign(static_cast<size_t>(line) * static_cast<size_t>(h), 0);
    bits = from;
    bits.scan0 = mem.data();
    bits.delta = line;
    bits.cx = w;
    bits.cy = h;
    std::vector<ULONG> row(static_cast<size_t>(w));
    for (LONG y = 0; y < h; ++y) {
      eng::ReadRow(from, r.left, r.top + y, w, row.data());
      eng::WriteRow(bits, 0, y, w, row.data());
    }
  }
};

bool SameMemory(const Bits& a, const Bits& b) {
  auto lo = [](const Bits& x) {
    return x.delta >= 0 ? x.scan0 : x.scan0 + static_cast<std::ptrdiff_t>(x.cy - 1) * x.delta;
  };
  auto hi = [](const Bits& x) {
    return x.delta >= 0 ? x.scan0 + static_cast<std::ptrdiff_t>(x.cy) * x.delta
                        : x.scan0 - x.delta;
  };
  return lo(a) < hi(b) && lo(b) < hi(a);
}

bool Fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// n pixels of a 1-bit row from pixel x onto a 24-bit row, as value[0] and
// value[1]; a source byte of one value fills its eight pixels at once.
void MonoToRgbRow(const BYTE* line, LONG x, LONG n, const ULONG value[2], BYTE* out) {
  BYTE pixel[2][3], run[2][24];
  for (int v = 0; v < 2; ++v) {
    for (int c = 0; c < 3; ++c) pixel[v][c] = static_cast<BYTE>(value[v] >> (8 * c));
    for (int k = 0; k < 8; ++k) std::memcpy(run[v] + 3 * k, pixel[v], 3);
  }
  LONG i = 0;
  auto one = [&] {
    std::memcpy(out, pixel[(line[x >> 3] >> (7 - (x & 7))) & 1], 3);
    ++i, ++x, out += 3;
  };
  while (i < n && (x & 7)) one();
  for (; i + 8 <= n; i += 8, x += 8, out += 24) {
    const BYTE b = line[x >> 3];
    if (b == 0x00 || b == 0xFF) {
      std::memcpy(out, run[b & 1], 24);
      continue;
    }
    for (int k = 0; k < 8; ++k) std::memcpy(out + 3 * k, pixel[(b >> (7 - k)) & 1], 3);
  }
  while (i < n) one();
}

}  // namespace

namespace eng {

void RopRow(BYTE rop, const ULONG* p, const ULONG* s, const ULONG* d, ULONG* out, LONG n) {
  switch (rop) {
    case 0x00: for (LONG i = 0; i < n; ++i) out[i] = 0; return;
    case 0xFF: for (LONG i = 0; i < n; ++i) out[i] = 0xFFFFFFFF; return;
    case 0xCC: for (LONG i = 0; i < n; ++i) out[i] = s[i]; return;
    case 0x33: for (LONG i = 0; i < n; ++i) out[i] = ~s[i]; return;
    case 0xF0: for (LONG i = 0; i < n; ++i) out[i] = p[i]; return;
    case 0x0F: for (LONG i = 0; i < n; ++i) out[i] = ~p[i]; return;
    case 0xAA: for (LONG i = 0; i < n; ++i) out[i] = d[i]; return;
    case 0x55: for (LONG i = 0; i < n; ++i) out[i] = ~d[i]; return;
    case 0x88: for (LONG i = 0; i < n; ++i) out[i] = s[i] & d[i]; return;
    case 0xEE: for (LONG i = 0; i < n; ++i) out[i] = s[i] | d[i]; return;
    case 0x66: for (LONG i = 0; i < n; ++i) out[i] = s[i] ^ d[i]; return;
    case 0x5A: for (LONG i = 0; i < n; ++i) out[i] = p[i] ^ d[i]; return;
    case 0xA0: for (LONG i = 0; i < n; ++i) out[i] = p[i] & d[i]; return;
    case 0xFA: for (LONG i = 0; i < n; ++i) out[i] = p[i] | d[i]; return;
    case 0xC0: for (LONG i = 0; i < n; ++i) out[i] = p[i] & s[i]; return;
    case 0xB8: for (LONG i = 0; i < n; ++i) out[i] = (p[i] & ~s[i]) | (d[i] & s[i]); return;
    case 0xE2: for (LONG i = 0; i < n; ++i) out[i] = (s[i] & p[i]) | (~s[i] & d[i]); return;
    default: break;
  }
  static const ULONG zero[1] = {0};
  for (LONG i = 0; i < n; ++i) {
    out[i] = Rop3(rop, p ? p[i] : zero[0], s ? s[i] : 0, d ? d[i] : 0);
  }
}

}  // namespace eng

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) {
  const BYTE ifClear = static_cast<BYTE>(rop4 & 0xFF);
  const BYTE ifSet = static_cast<BYTE>((rop4 >> 8) & 0xFF);
  const bool useMask = ifClear != ifSet;
  const bool useS = eng::RopUsesS(ifClear) || eng::RopUsesS(ifSet);
  const bool useP = eng::RopUsesP(ifClear) || eng::RopUsesP(ifSet);
  const bool useD = eng::RopUsesD(ifClear) || eng::RopUsesD(ifSet) || useMask;
  Bits dst, src, mask;
  if (!prclTrg || !eng::GetBits(psoTrg, &dst)) return Fail();
  if (useS && (!pptlSrc || !eng::GetBits(psoSrc, &src))) return Fail();
  if (useMask && (!pptlMask || !eng::GetBits(psoMask, &mask) || mask.bpp != 1)) return Fail();
  eng::Pattern pattern;
  if (useP && !eng::BrushPattern(pbo, psoTrg, &pattern)) return Fail();
  POINTL brushOrg = pptlBrush ? *pptlBrush : POINTL{0, 0};

  // The target rectangle, limited to what destination, source and mask hold.
  RECTL trg{std::min(prclTrg->left, prclTrg->right), std::min(prclTrg->top, prclTrg->bottom),
            std::max(prclTrg->left, prclTrg->right), std::max(prclTrg->top, prclTrg->bottom)};
  POINTL s0 = useS ? POINTL{pptlSrc->x - trg.left, pptlSrc->y - trg.top} : POINTL{0, 0};
  POINTL m0 = useMask ? POINTL{pptlMask->x - trg.left, pptlMask->y - trg.top} : POINTL{0, 0};
  RECTL limit = eng::Intersect(trg, RECTL{0, 0, dst.cx, dst.cy});
  if (useS) limit = eng::Intersect(limit, RECTL{-s0.x, -s0.y, src.cx - s0.x, src.cy - s0.y});
  if (useMask) limit = eng::Intersect(limit, RECTL{-m0.x, -m0.y, mask.cx - m0.x, mask.cy - m0.y});
  std::vector<RECTL> rects = eng::ClipRects(pco, limit);
  if (rects.empty()) return TRUE;

  // A source on the destination's memory is read from a copy.
  Snapshot snap;
  if (useS && SameMemory(src, dst)) {
    RECTL b = rects.front();
    for (const RECTL& r : rects) {
      b = {std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right),
           std::max(b.bottom, r.bottom)};
    }
    RECTL sb{b.left + s0.x, b.top + s0.y, b.right + s0.x, b.bottom + s0.y};
    snap.Take(src, sb);
    src = snap.bits;
    s0 = {s0.x - sb.left, s0.y - sb.top};
  }

  eng::Translator tr(useS ? pxlo : nullptr, useS ? psoSrc : psoTrg, psoTrg);
  // Source copy without translation between equal formats: whole rows,
  // when every row starts and ends on a byte.
  bool rowCopy = !useMask && ifClear == 0xCC && tr.Trivial() && src.format == dst.format;
  for (const RECTL& r : rects) {
    if (!rowCopy) break;
    if (((r.left * dst.bpp) & 7) || (((r.left + s0.x) * src.bpp) & 7) || ((r.right * dst.bpp) & 7)) {
      rowCopy = false;
    }
  }
  if (rowCopy) {
    for (const RECTL& r : rects) {
      size_t n = static_cast<size_t>(r.right - r.left) * static_cast<size_t>(dst.bpp) / 8;
      for (LONG y = r.top; y < r.bottom; ++y) {
        std::memmove(dst.Line(y) + r.left * dst.bpp / 8,
                     src.Line(y + s0.y) + (r.left + s0.x) * src.bpp / 8, n);
      }
    }
    return TRUE;
  }
  LONG widest = 0;
  for (const RECTL& r : rects) widest = std::max(widest, r.right - r.left);
  if (!useMask && ifClear == 0xCC && src.bpp == 1) {
    // A 1-bit source copied onto another format (a document's black and
    // white rows onto a grey or colour band): both values translated once,
    // each pixel read straight into its destination value.
    const ULONG value[2] = {tr.Map(0), tr.Map(1)};
    std::vector<ULONG> row(static_cast<size_t>(widest));
    for (const RECTL& r : rects) {
      const LONG n = r.right - r.left;
      for (LONG y = r.top; y < r.bottom; ++y) {
        const BYTE* line = src.Line(y + s0.y);
        if (dst.bpp == 24) {
          MonoToRgbRow(line, r.left + s0.x, n, value, dst.Line(y) + 3 * static_cast<std::ptrdiff_t>(r.left));
          continue;
        }
        for (LONG i = 0, px = r.left + s0.x; i < n; ++i, ++px) {
          row[static_cast<size_t>(i)] = value[(line[px >> 3] >> (7 - (px & 7))) & 1];
        }
        eng::WriteRow(dst, r.left, y, n, row.data());
      }
    }
    return TRUE;
  }
  std::vector<ULONG> P(useP ? widest : 0), S(useS ? widest : 0), D(useD ? widest : 0),
      M(useMask ? widest : 0), out(static_cast<size_t>(widest)), alt(useMask ? widest : 0);
  const bool solidFill = useP && !useS && !useD && pattern.solid;
  for (const RECTL& r : rects) {
    LONG n = r.right - r.left;
    for (LONG y = r.top; y < r.bottom; ++y) {
      if (useP && !solidFill) pattern.Row(r.left, y, n, brushOrg, P.data());
      if (solidFill) std::fill(P.begin(), P.begin() + n, pattern.color);
      if (useS) {
        eng::ReadRow(src, r.left + s0.x, y + s0.y, n, S.data());
        tr.MapRow(S.data(), n);
      }
      if (useD) eng::ReadRow(dst, r.left, y, n, D.data());
      const ULONG* p = useP ? P.data() : nullptr;
      const ULONG* s = useS ? S.data() : nullptr;
      const ULONG* d = useD ? D.data() : nullptr;
      eng::RopRow(ifClear, p, s, d, out.data(), n);
      if (useMask) {
        eng::ReadRow(mask, r.left + m0.x, y + m0.y, n, M.data());
        eng::RopRow(ifSet, p, s, d, alt.data(), n);
        for (LONG i = 0; i < n; ++i) {
          if (M[static_cast<size_t>(i)]) out[static_cast<size_t>(i)] = alt[static_cast<size_t>(i)];
        }
      }
      eng::WriteRow(dst, r.left, y, n, out.data());
    }
  }
  return TRUE;
}

BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr,
                   ROP4_SRCCOPY);
}

BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  if (!pco || pco->iDComplexity == DC_TRIVIAL) return Fail();
  // A binary raster operation r (1..16) is the truth table r - 1 of P and
  // D (bit P * 2 + D); spread it over the ROP3 table, which ignores S.
  auto rop3 = [](ULONG r2) {
    ULONG t = (r2 - 1) & 0x0F;
    BYTE rop = 0;
    for (int i = 0; i < 8; ++i) {
      int p = (i >> 2) & 1, d = i & 1;
      if (t & (1u << (p * 2 + d))) rop = static_cast<BYTE>(rop | (1 << i));
    }
    return rop;
  };
  ULONG fore = mix & 0xFF, back = (mix >> 8) & 0xFF;
  if (fore < 1 || fore > 16) return Fail();
  if (back < 1 || back > 16) back = fore;
  RECTL all = pco->rclBounds;
  ROP4 rop = rop3(fore) | (static_cast<ROP4>(rop3(fore)) << 8);
  (void)back;  // without a mask the background mix has no pixels to act on
  return EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &all, nullptr, nullptr, pbo, pptlBrushOrg, rop);
}
