// Blending and transparency: EngAlphaBlend composites through pixman (the
// source and destination spans in premultiplied 32-bit colour, scaled with
// a nearest-pixel transform), EngTransparentBlt copies all but one source
// value. Results go back into the destination's format, screened with the
// device cell on 1- and 4-bit surfaces.
#include <pixman.h>

#include <algorithm>

#include "engine_internal.h"

namespace {

using eng::Bits;

bool Fail() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Corners may come in either order: (10,5,2,9) becomes (2,5,10,9). Swapped corners therefore name
// the same area and do not mirror the picture.
RECTL Ordered(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

// Source position of destination position i of n over a source span.
inline LONG Nearest(LONG i, LONG n, LONG start, LONG len, LONG limit) {
  // Takes the centre of the destination pixel, (i + 1/2) * len / n, in whole numbers by doubling
  // both sides. Shrinking 4 positions onto 2 source pixels gives 2/8, 6/8, 10/8 and 14/8, so 0, 0,
  // 1, 1. The 64-bit product keeps large spans from overflowing, and the clamp keeps the result
  // inside the bitmap.
  long long c = start + (2LL * i + 1) * len / (2LL * n);
  return static_cast<LONG>(std::clamp<long long>(c, 0, limit - 1));
}

}  // namespace

BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  Bits dst, src;
  if (!prclDest || !prclSrc || !pBlendObj || !eng::GetBits(psoDest, &dst) || !eng::GetBits(psoSrc, &src)) {
    return Fail();
  }
  const BLENDFUNCTION& bf = pBlendObj->BlendFunction;
  if (bf.BlendOp != AC_SRC_OVER) return Fail();
  // Only a 32-bit source has a top byte to hold alpha; other sources count as opaque and are
  // weighted by SourceConstantAlpha alone.
  const bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) && src.bpp == 32;
  RECTL d = Ordered(*prclDest), s = Ordered(*prclSrc);
  s = eng::Intersect(s, RECTL{0, 0, src.cx, src.cy});
  LONG wd = d.right - d.left, hd = d.bottom - d.top, ws = s.right - s.left, hs = s.bottom - s.top;
  if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0) return TRUE;
  std::vector<RECTL> rects = eng::ClipRects(pco, eng::Intersect(d, RECTL{0, 0, dst.cx, dst.cy}));
  if (rects.empty()) return TRUE;
  // Blending runs once over the box around all clip rectangles. Pixels of the box outside the clip
  // are computed too but not written back, as the final loop visits the rectangles only.
  RECTL box = rects.front();
  for (const RECTL& r : rects) {
    box = {std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
           std::max(box.bottom, r.bottom)};
  }

  eng::Translator tr(pxlo, psoSrc, psoDest);
  // The source rectangle in premultiplied a8r8g8b8.
  std::vector<uint32_t> srcPx(static_cast<size_t>(ws) * static_cast<size_t>(hs));
  // One scratch row serves both the source and the destination reads, so it takes the wider of the
  // two.
  std::vector<ULONG> row(static_cast<size_t>(std::max(ws, box.right - box.left)));
  for (LONG y = 0; y < hs; ++y) {
    eng::ReadRow(src, s.left, s.top + y, ws, row.data());
    // Keeps the untranslated values, because SrcRgbRow overwrites the row and the alpha byte is
    // needed afterwards.
    std::vector<ULONG> raw(row.begin(), row.begin() + ws);
    tr.SrcRgbRow(row.data(), ws);
    for (LONG x = 0; x < ws; ++x) {
      uint32_t a = perPixel ? (raw[static_cast<size_t>(x)] >> 24) : 255u;
      srcPx[static_cast<size_t>(y) * static_cast<size_t>(ws) + static_cast<size_t>(x)] = (a << 24) | row[static_cast<size_t>(x)];
    }
  }
  // The destination box in x8r8g8b8.
  LONG bw = box.right - box.left, bh = box.bottom - box.top;
  std::vector<uint32_t> dstPx(static_cast<size_t>(bw) * static_cast<size_t>(bh));
  for (LONG y = 0; y < bh; ++y) {
    eng::ReadRow(dst, box.left, box.top + y, bw, row.data());
    for (LONG x = 0; x < bw; ++x) {
      dstPx[static_cast<size_t>(y) * static_cast<size_t>(bw) + static_cast<size_t>(x)] =
          0xFF000000u | tr.DstRgb(row[static_cast<size_t>(x)]);
    }
  }
  // Pixman works directly on these vectors without copying them, so both must outlive the images.
  // The stride is in bytes, 4 to a pixel.
  pixman_image_t* si = pixman_image_create_bits(PIXMAN_a8r8g8b8, ws, hs, srcPx.data(), ws * 4);
  pixman_image_t* di = pixman_image_create_bits(PIXMAN_x8r8g8b8, bw, bh, dstPx.data(), bw * 4);
  // Spreads 8 bits over pixman's 16-bit range: 255 * 257 = 65535 is fully opaque and 128 * 257 =
  // 32896 about half. As the mask, this alpha scales the source colour and the source alpha
  // together.
  pixman_color_t alpha{0, 0, 0, static_cast<uint16_t>(bf.SourceConstantAlpha * 257)};
  pixman_image_t* mi = pixman_image_create_solid_fill(&alpha);
  bool ok = si && di && mi;
  if (ok) {
    // Destination pixel (x, y) samples the source at its centre scaled back.
    pixman_transform_t t;
    // The transform leads from destination to source, hence source size over destination size: 100
    // pixels drawn 200 wide give 0.5.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(ws) / wd),
                                pixman_double_to_fixed(static_cast<double>(hs) / hd));
    pixman_image_set_transform(si, &t);
    pixman_image_set_filter(si, PIXMAN_FILTER_NEAREST, nullptr, 0);
    // Should rounding in the fixed-point scale step past the edge, the edge pixel is repeated
    // instead of a transparent one.
    pixman_image_set_repeat(si, PIXMAN_REPEAT_PAD);
    // The source offset is given in destination pixels, before scaling, so a box that starts
    // inside the target rectangle still samples the matching part of the source.
    pixman_image_composite32(PIXMAN_OP_OVER, si, mi, di, box.left - d.left, box.top - d.top, 0, 0, 0, 0, bw, bh);
  }
  if (si) pixman_image_unref(si);
  if (di) pixman_image_unref(di);
  if (mi) pixman_image_unref(mi);
  if (!ok) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const bool screen = eng::Screens(psoDest);
  eng::Screen scr;
  if (screen) scr.Init(psoDest, tr, nullptr);
  std::vector<ULONG> rgb(row.size()), out(row.size());
  for (const RECTL& r : rects) {
    LONG n = r.right - r.left;
    for (LONG y = r.top; y < r.bottom; ++y) {
      const uint32_t* p = dstPx.data() + static_cast<size_t>(y - box.top) * static_cast<size_t>(bw) +
                          static_cast<size_t>(r.left - box.left);
      // Drops the unused top byte, leaving the plain colour that both conversions below take.
      for (LONG i = 0; i < n; ++i) rgb[static_cast<size_t>(i)] = p[i] & 0xFFFFFF;
      if (screen) {
        // Gets the surface position of the row, not one relative to the clip rectangle, so the
        // screening pattern continues unbroken from one rectangle to the next.
        scr.Row(r.left, y, n, rgb.data(), out.data());
      } else {
        for (LONG i = 0; i < n; ++i) out[static_cast<size_t>(i)] = tr.DstFromRgb(rgb[static_cast<size_t>(i)]);
      }
      eng::WriteRow(dst, r.left, y, n, out.data());
    }
  }
  return TRUE;
}

BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                       RECTL* prclSrc, ULONG iTransColor, ULONG) {
  Bits dst, src;
  if (!prclDst || !prclSrc || !eng::GetBits(psoDst, &dst) || !eng::GetBits(psoSrc, &src)) return Fail();
  RECTL d = Ordered(*prclDst), s = Ordered(*prclSrc);
  LONG wd = d.right - d.left, hd = d.bottom - d.top, ws = s.right - s.left, hs = s.bottom - s.top;
  if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0) return TRUE;
  eng::Translator tr(pxlo, psoSrc, psoDst);
  std::vector<RECTL> rects = eng::ClipRects(pco, eng::Intersect(d, RECTL{0, 0, dst.cx, dst.cy}));
  for (const RECTL& r : rects) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      // The source row is the same for the whole destination row, so it is worked out once,
      // measured from the full target rectangle and not from the clipped piece.
      LONG sy = Nearest(y - d.top, hd, s.top, hs, src.cy);
      for (LONG x = r.left; x < r.right; ++x) {
        ULONG v = eng::ReadPixel(src, Nearest(x - d.left, wd, s.left, ws, src.cx), sy);
        // Compared before translation: iTransColor is a pixel value of the source format, and
        // several source values may map to one destination value.
        if (v == iTransColor) continue;
        v = tr.Map(v);
        eng::WriteRow(dst, x, y, 1, &v);
      }
    }
  }
  return TRUE;
}
