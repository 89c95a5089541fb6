// Pattern brushes of rendrv: the fixed hatches, the recognised dither
// patterns and their 1200-dpi replacements, the threshold matrices of
// two-colour patterns, DrvRealizeBrush, the word-wise pattern fill on the
// 1-bit band with its clip list cache, and the colour-source blit.
#include "draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <support/trace.h>

namespace {

// Turns an 8-pixel-wide pattern into a device-resolution tile and combines such tiles with a 1-bit
// band, 32 pixels at a time. DrvRealizeBrush builds the tile in engine-owned memory, using hatch
// geometry, enlarged source bits or threshold matrices, and Pat_Fill later reads it back as an
// RBRUSH. Tiles and band words share one bit order, with bit 31 as the left pixel. Pat_Fill keeps
// the rectangles of a complex clip in the PDEV for the next fill. Pat_BitBltSrc24Bits is a
// separate path that halftones a colour source into a temporary bitmap before the engine applies
// the raster operation.
constexpr LPCWSTR kRealize = u"DrvRealizeBrush";
constexpr LPCWSTR kPat = u"Pat_BitBltSrc24Bits";

// The four recognised dither patterns (1 = white): even grey, light grey
// (a quarter ink), very light grey (an eighth ink) and dark grey (three
// quarters ink), as applications send them for grey fills.
constexpr BYTE kRecognised[4][8] = {
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
    {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD},
    {0xEE, 0xFF, 0xBB, 0xFF, 0xEE, 0xFF, 0xBB, 0xFF},
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
};
// White share of the recognised patterns, in 1/255 (for their replacements).
constexpr int kRecognisedGrey[4] = {128, 191, 223, 64};

// A clustered-dot threshold matrix of side n: four dots of period n / 2,
// grown from their centres, the four taking turns so that each level adds
// ink evenly. The first pixels to take ink hold the highest thresholds.
template <int N>
std::array<BYTE, N * N> MakeThresholds() {
  constexpr int P = N / 2;
  struct Px {
    double spot;
    int turn;
    int index;
  };
  std::array<Px, N * N> px{};
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      // The 0.5 samples each pixel at its centre, which makes the dot symmetrical within its
      // period.
      double u = 2 * M_PI * ((x % P) + 0.5) / P, v = 2 * M_PI * ((y % P) + 0.5) / P;
      // cos + cos is lowest (-2) in the middle of a period: the dot centre.
      double spot = std::cos(u) + std::cos(v);
      // Dots on one diagonal (turns 0 and 1) grow before those on the other, which spreads the
      // first ink over the tile.
      static constexpr int kTurn[2][2] = {{0, 2}, {3, 1}};
      px[static_cast<size_t>(y * N + x)] = {spot, kTurn[(y / P) & 1][(x / P) & 1], y * N + x};
    }
  }
  // Symmetrical pixels should have equal spots but may differ by rounding, so near-equal values
  // count as ties and the turn decides. The stable sort leaves any remaining ties in raster order.
  std::stable_sort(px.begin(), px.end(), [](const Px& a, const Px& b) {
    if (std::fabs(a.spot - b.spot) > 1e-9) return a.spot < b.spot;
    return a.turn < b.turn;
  });
  std::array<BYTE, N * N> t{};
  for (int r = 0; r < N * N; ++r) {
    // Ranks map to 255 down to 1, never 0, so with white meaning grey >= threshold, level 0 is all
    // black and 255 all white. For N = 16, rank 128 gets 255 - 127 = 128, so grey 128 whitens
    // exactly half of the 256 pixels.
    t[static_cast<size_t>(px[static_cast<size_t>(r)].index)] =
        static_cast<BYTE>(255 - (r * 254) / (N * N - 1));
  }
  return t;
}

const std::array<BYTE, 256>& T16() {
  // Built on the first call and then shared; the language makes this initialisation safe between
  // threads.
  static const auto t = MakeThresholds<16>();
  return t;
}
const std::array<BYTE, 576>& T24() {
  static const auto t = MakeThresholds<24>();
  return t;
}

// Words of a device pattern row; bit 31 is the left pixel.
inline void SetBit(RBRUSH* rb, int x, int y, bool white) {
  // The row stride comes from cx, so cx must be set before the first call. Pixel x = 33 lands in
  // the row's second word, at bit 30.
  DWORD& w = rb->bits[static_cast<size_t>(y * (rb->cx / 32) + x / 32)];
  DWORD bit = 0x80000000u >> (x % 32);
  w = white ? (w | bit) : (w & ~bit);
}

// Byte-wise loading puts the leftmost pixel in bit 31 whatever the host's byte order, so shifts
// and masks can follow pixel order.
inline DWORD LoadBE(const BYTE* p) {
  return (static_cast<DWORD>(p[0]) << 24) | (static_cast<DWORD>(p[1]) << 16) |
         (static_cast<DWORD>(p[2]) << 8) | p[3];
}
inline void StoreBE(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v >> 24);
  p[1] = static_cast<BYTE>(v >> 16);
  p[2] = static_cast<BYTE>(v >> 8);
  p[3] = static_cast<BYTE>(v);
}

// The pattern fill's table: which operation, and whether on the inverted pattern.
enum class Op { kCopy, kOr, kNand, kXor, kNor, kAnd, kXnor };
struct PatRop {
  ROP4 rop;
  bool invert;
  Op op;
};
// Both bytes of each code are equal, so no mask is involved. Inverting the pattern lets seven
// operations serve twelve codes: 0x0A0A is D & ~P, hence kAnd with invert set.
constexpr PatRop kPatRops[] = {
    {0xF0F0, false, Op::kCopy}, {0x0F0F, true, Op::kCopy}, {0xFAFA, false, Op::kOr},
    {0xAFAF, true, Op::kOr},    {0x5F5F, false, Op::kNand}, {0xF5F5, true, Op::kNand},
    {0x5A5A, false, Op::kXor},  {0x0505, false, Op::kNor},  {0x5050, true, Op::kNor},
    {0xA0A0, false, Op::kAnd},  {0x0A0A, true, Op::kAnd},   {0xA5A5, false, Op::kXnor},
};

inline DWORD Apply(Op op, DWORD d, DWORD p) {
  switch (op) {
    case Op::kCopy: return p;
    case Op::kOr: return d | p;
    case Op::kNand: return ~(d & p);
    case Op::kXor: return d ^ p;
    case Op::kNor: return ~(d | p);
    case Op::kAnd: return d & p;
    case Op::kXnor: return ~(d ^ p);
  }
  return d;
}

}  // namespace

// ---- the fixed patterns ---------------------------------------------------------

bool Pat_HatchBit(ULONG hatch, int n, int x, int y) {
  int t = n / 8;  // line width
  // The double modulo brings negative distances into 0..n-1; x - y is negative above the
  // diagonal's mirror half.
  auto within = [n, t](int v) { return ((v % n) + n) % n < t; };
  // The straight lines end just before the middle of the cell: row 3 for n = 8, rows 6 and 7 for n
  // = 16.
  bool h = within(y - (n / 2 - t)), v = within(x - (n / 2 - t));
  bool f = within(x - y), b = within(x + y + t);
  switch (hatch) {
    case HS_HORIZONTAL: return h;
    case HS_VERTICAL: return v;
    case HS_FDIAGONAL: return f;
    case HS_BDIAGONAL: return b;
    case HS_CROSS: return h || v;
    case HS_DIAGCROSS: return f || b;
    default: return false;
  }
}

int Pat_RecognisedDither(const BYTE lines[8]) {
  for (int i = 0; i < 4; ++i) {
    // The match is exact, phase included: the even grey shifted down by one row is not recognised.
    if (std::memcmp(lines, kRecognised[i], 8) == 0) return i;
  }
  return -1;
}

DWORD Pat_Replacement1200(int index, int y) {
  // Only the first three patterns have a replacement; DrvRealizeBrush checks the index before
  // calling.
  if (index < 0 || index > 2) return 0xFFFFFFFFu;
  DWORD row = 0;
  for (int x = 0; x < 32; ++x) {
    if (kRecognisedGrey[index] >= Pat_Threshold16(x, y)) row |= 0x80000000u >> x;
  }
  return row;
}

BYTE Pat_Threshold16(int x, int y) { return T16()[static_cast<size_t>((y & 15) * 16 + (x & 15))]; }
// Unlike the masking in Pat_Threshold16, the remainder needs x and y that are not negative.
BYTE Pat_Threshold24(int x, int y) { return T24()[static_cast<size_t>((y % 24) * 24 + (x % 24))]; }

// ---- DrvRealizeBrush ----------------------------------------------------------------

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                     XLATEOBJ* pxlo, ULONG iHatch) {
  PDEV* pdev = psoTarget ? reinterpret_cast<PDEV*>(psoTarget->dhpdev) : nullptr;
  if (!pdev || pdev->BeginID != PDEV_BEGIN_ID || pdev->EndID != PDEV_END_ID || !psoPattern || psoMask ||
      psoPattern->sizlBitmap.cx != 8 || psoPattern->iBitmapFormat != BMF_1BPP || psoPattern->sizlBitmap.cy <= 0 ||
      !psoPattern->pvScan0) {
    Dbg_TraceError(kRealize, u"pattern refused");
    return FALSE;
  }
  // The lower bound of sizeof(RBRUSH) guarantees room for the fixed members written below, however
  // short the source pattern is.
  ULONG size = std::max<ULONG>(static_cast<ULONG>(psoPattern->sizlBitmap.cy) * 4 + 8048, sizeof(RBRUSH));
  // The engine owns this memory and releases it with the brush, so it must not be freed here.
  auto* rb = static_cast<RBRUSH*>(BRUSHOBJ_pvAllocRbrush(pbo, size));
  if (!rb) {
    Dbg_TraceError(kRealize, u"BRUSHOBJ_pvAllocRbrush fail");
    return FALSE;
  }
  rb->kind = RBRUSH_KIND;
  rb->iHatch = iHatch;
  rb->sizlSrc = psoPattern->sizlBitmap;
  rb->iFormatSrc = psoPattern->iBitmapFormat;
  rb->fjBitmapSrc = psoPattern->fjBitmap;
  rb->lDeltaSrc = psoPattern->lDelta;
  for (int y = 0; y < 8; ++y) {
    // A pattern of fewer than eight rows repeats, and one with more is cut to its first eight. The
    // signed lDelta lets bottom-up bitmaps work too.
    LONG sy = y % psoPattern->sizlBitmap.cy;
    rb->srcLines[y] = static_cast<const BYTE*>(psoPattern->pvScan0)[static_cast<std::ptrdiff_t>(sy) * psoPattern->lDelta];
  }

  // Two colours other than black and white become grey levels.
  bool grey = false;
  int level[2] = {0, 255};
  if (pxlo && (pxlo->flXlate & XO_TABLE)) {
    ULONG pal[2] = {0, 0xFFFFFF};
    if (XLATEOBJ_cGetPalette(pxlo, XO_SRCPALETTE, 2, pal) == 2 &&
        ((pal[0] & 0xFFFFFF) != 0 || (pal[1] & 0xFFFFFF) != 0xFFFFFF)) {
      grey = true;
      for (int i = 0; i < 2; ++i) {
        ULONG c = pal[i];
        // The weights add up to 256, so 0xFFFFFF gives exactly 255, while 0x0000FF gives 77 * 255
        // / 256 = 76.
        level[i] = static_cast<int>((77 * (c & 0xFF) + 151 * ((c >> 8) & 0xFF) + 28 * ((c >> 16) & 0xFF)) / 256);
      }
    }
  }

  const DWORD res = pdev->resolutionID;
  const bool hatch = iHatch <= HS_DIAGCROSS;
  const int recognised = hatch ? -1 : Pat_RecognisedDither(rb->srcLines);
  // Which of the two colours each device pixel takes (pixels per source bit
  // grow with the resolution so that a pattern keeps its size on paper).
  auto index = [&](int x, int y) -> int {
    if (hatch) {
      if (res <= 300) return Pat_HatchBit(iHatch, 8, x % 8, y % 8);
      if (res <= 600) return Pat_HatchBit(iHatch, 16, x % 16, y % 16);
      return Pat_HatchBit(iHatch, 16, (x / 2) % 16, (y / 2) % 16);
    }
    // Eight source bits cover 8, 16 or 32 device pixels, and each of these divides the tile side
    // of 32, so the tile repeats without a seam.
    int scale = res <= 300 ? 1 : res <= 600 ? 2 : 4;
    int sx = (x / scale) % 8, sy = (y / scale) % 8;
    return (rb->srcLines[sy] >> (7 - sx)) & 1;
  };

  rb->cx = rb->cy = 32;
  if (!grey) {
    if (res > 600 && recognised >= 0 && recognised <= 2) {
      for (int y = 0; y < 32; ++y) rb->bits[y] = Pat_Replacement1200(recognised, y);
    } else {
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) SetBit(rb, x, y, index(x, y) != 0);
      }
    }
  } else {
    static constexpr double kFactor1200[3] = {0.5, 0.6, 0.7};
    static constexpr double kFactor[4] = {0.4, 0.5, 0.6, 0.7};
    // Above 600 dpi the 24-pixel matrix is used, except for the three patterns that have their own
    // factors.
    bool big = res > 600 && !(recognised >= 0 && recognised <= 2);
    if (recognised >= 0 && (res <= 600 || recognised <= 2)) {
      double f = res > 600 ? kFactor1200[recognised] : kFactor[recognised];
      for (int& l : level) {
        // Pure white is left alone so that paper stays free of ink; other levels darken, for
        // example 76 * 0.4 = 30 for the even grey at 600 dpi.
        if (l != 255) l = static_cast<int>(l * f);
      }
    }
    // 96 is the least common multiple of the 24-pixel matrix and the 32-pixel pattern period, so
    // both repeat cleanly at the tile edge.
    if (big) rb->cx = rb->cy = 96;
    for (int y = 0; y < rb->cy; ++y) {
      for (int x = 0; x < rb->cx; ++x) {
        int g = level[index(x, y)];
        BYTE t = big ? Pat_Threshold24(x, y) : Pat_Threshold16(x, y);
        SetBit(rb, x, y, g >= std::max<int>(t, 1));
      }
    }
  }
  return TRUE;
}

// ---- the pattern fill -----------------------------------------------------------------

bool Pat_EnumClipLines(PDEV* pdev, CLIPOBJ* pco) {
  // An iUniq of 0 marks a clip that must not be cached. A hit also needs a list, so freeing the
  // list alone is enough to invalidate the cache.
  if (pco->iUniq != 0 && pco->iUniq == pdev->patClipUniq && pdev->patClipRects) return true;
  std::free(pdev->patClipRects);
  pdev->patClipRects = nullptr;
  pdev->patClipCount = 0;
  pdev->patClipUniq = 0;
  ULONG n = CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  if (n == 0xFFFFFFFF || n > (1u << 24)) n = 0;
  // Room for at least one rectangle is requested so that an empty clip still has a non-null list
  // and can count as cached.
  auto* rects = static_cast<RECTL*>(std::malloc(sizeof(RECTL) * std::max<ULONG>(n, 1)));
  if (!rects) {
    Dbg_TraceError(u"Pat_EnumClipLines", u"Alloc memory fail in EnumClipLine");
    return false;
  }
  struct {
    ULONG c;
    RECTL arcl[32];
  } buf;
  ULONG count = 0;
  BOOL more;
  do {
    // Rectangles arrive in batches of up to 32; the count < n test keeps the copy inside the
    // allocation even if more are offered.
    more = CLIPOBJ_bEnum(pco, sizeof buf, reinterpret_cast<ULONG*>(&buf));
    for (ULONG i = 0; i < buf.c && i < 32 && count < n; ++i) rects[count++] = buf.arcl[i];
  } while (more && count < n);
  pdev->patClipRects = rects;
  pdev->patClipCount = count;
  pdev->patClipUniq = pco->iUniq;
  return true;
}

BOOL Pat_Fill(PDEV* pdev, SURFOBJ* pso, CLIPOBJ* pco, const RECTL* prcl, const RBRUSH* rb, POINTL org,
              ROP4 rop4) {
  const PatRop* pr = nullptr;
  for (const PatRop& r : kPatRops) {
    if (r.rop == rop4) pr = &r;
  }
  // FALSE is returned before any pixel changes, so the caller can still draw the area another way.
  if (!pr || !prcl || !pso || pso->iBitmapFormat != BMF_1BPP || !pso->pvScan0) return FALSE;
  // Rows are addressed in whole words, hence the multiple of 32, and the upper limits keep the
  // copy below inside pat.
  if (rb->cx <= 0 || rb->cx > RBRUSH_MAX_SIDE || rb->cx % 32 || rb->cy <= 0 || rb->cy > RBRUSH_MAX_SIDE) {
    return FALSE;
  }
  // This fill's own copy of the pattern: another device context may fill
  // at the same time.
  const int words = rb->cx / 32;
  DWORD pat[RBRUSH_MAX_SIDE * RBRUSH_MAX_SIDE / 32];
  for (int i = 0; i < words * rb->cy; ++i) pat[i] = pr->invert ? ~rb->bits[i] : rb->bits[i];

  RECTL one = *prcl;
  const RECTL* list = &one;
  ULONG count = 1;
  if (pco && pco->iDComplexity == DC_RECT) {
    one = pco->rclBounds;
  } else if (pco && pco->iDComplexity == DC_COMPLEX) {
    if (!Pat_EnumClipLines(pdev, pco)) return TRUE;
    list = pdev->patClipRects;
    count = pdev->patClipCount;
  }
  const RECTL bounds{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
  for (ULONG k = 0; k < count; ++k) {
    // Clip, target and surface are intersected so that no write leaves the band, whatever the
    // caller passes.
    RECTL r{std::max({list[k].left, prcl->left, bounds.left}), std::max({list[k].top, prcl->top, bounds.top}),
            std::min({list[k].right, prcl->right, bounds.right}),
            std::min({list[k].bottom, prcl->bottom, bounds.bottom})};
    if (r.left >= r.right || r.top >= r.bottom) continue;
    // Both word numbers are inclusive: left = 40 and right = 100 give words 1 to 3.
    const LONG w0 = r.left / 32, w1 = (r.right - 1) / 32;
    for (LONG y = r.top; y < r.bottom; ++y) {
      LONG py = (y + org.y) % rb->cy;
      // The C++ remainder keeps the sign of the dividend, so a negative origin has to be brought
      // back into the tile.
      if (py < 0) py += rb->cy;
      const DWORD* row = pat + py * words;
      BYTE* line = static_cast<BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta;
      for (LONG w = w0; w <= w1; ++w) {
        LONG col = (w * 32 + org.x) % rb->cx;
        if (col < 0) col += rb->cx;
        LONG k0 = col / 32, s = col % 32;
        // Joins two neighbouring pattern words, wrapping at the row end. For cx = 96 and col = 40
        // it takes row[1] << 8 and row[2] >> 24. A shift of 0 is handled apart because shifting a
        // DWORD by 32 is undefined.
        DWORD p = s ? (row[k0] << s) | (row[(k0 + 1) % words] >> (32 - s)) : row[k0];
        DWORD mask = 0xFFFFFFFFu;
        // The masks protect pixels beside the rectangle: left = 40 gives 0x00FFFFFF, and right =
        // 100 gives 0xF0000000 in the last word. When both edges share a word, both masks apply.
        if (w == w0) mask &= 0xFFFFFFFFu >> (r.left % 32);
        if (w == w1 && r.right % 32) mask &= ~(0xFFFFFFFFu >> (r.right % 32));
        BYTE* at = line + w * 4;
        DWORD d = LoadBE(at);
        StoreBE(at, (Apply(pr->op, d, p) & mask) | (d & ~mask));
      }
    }
  }
  // A list from an uncacheable clip has no further use, so it is released at once.
  if (pco && pco->iUniq == 0) {
    std::free(pdev->patClipRects);
    pdev->patClipRects = nullptr;
    pdev->patClipCount = 0;
  }
  return TRUE;
}

// ---- the colour-source blit ---------------------------------------------------------------

BOOL Pat_BitBltSrc24Bits(PDEV* pdev, SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco,
                         XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc, POINTL* pptlMask,
                         BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  LONG w = prclDst->right - prclDst->left, h = prclDst->bottom - prclDst->top;
  if (w <= 0 || h <= 0) return TRUE;
  HBITMAP hbm = EngCreateBitmap(SIZEL{w, h}, 0, Draw_EngineFormat(pdev->epType), BMF_TOPDOWN, nullptr);
  if (!hbm) {
    Dbg_TraceError(kPat, u"FAILED to create Bitmap Format");
    return TRUE;
  }
  SURFOBJ* tmp = EngLockSurface(reinterpret_cast<HSURF>(hbm));
  if (!tmp) {
    Dbg_TraceError(kPat, u"EngLockSruface(hBmp) failed!");
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    return TRUE;
  }
  // The association ties the bitmap to this device, and the hook flags of 0 let the engine draw on
  // it itself instead of calling back into the driver.
  if (!EngAssociateSurface(reinterpret_cast<HSURF>(hbm), pdev->hdev, 0)) {
    Dbg_TraceError(kPat, u"EngAssociateSurface() failed!");
  } else {
    // The screen keeps its place on the page: the temporary bitmap starts
    // at the destination's corner.
    POINTL org = Draw_BandBrushOrg(pdev, nullptr);
    org.x -= prclDst->left;
    org.y -= prclDst->top;
    RECTL to{0, 0, w, h};
    RECTL from{pptlSrc->x, pptlSrc->y, pptlSrc->x + w, pptlSrc->y + h};
    // The copy keeps its size; the call serves to convert and halftone the colours, so that the
    // raster operation below works on device pixels.
    EngStretchBlt(tmp, src, nullptr, nullptr, pxlo, nullptr, &org, &to, &from, nullptr, HALFTONE);
    RECTL saved{0, 0, 0, 0};
    bool narrowed = pco && pco->iDComplexity != DC_TRIVIAL;
    if (narrowed) {
      // The clip object belongs to the engine, so its bounds are only borrowed and must be
      // restored after the blit.
      saved = pco->rclBounds;
      pco->rclBounds = {std::max(saved.left, prclDst->left), std::max(saved.top, prclDst->top),
                        std::min(saved.right, prclDst->right), std::min(saved.bottom, prclDst->bottom)};
    }
    POINTL zero{0, 0};
    // No colour translation is passed because the temporary bitmap already has the device format.
    EngBitBlt(dst, tmp, mask, pco, nullptr, prclDst, &zero, pptlMask, pbo, pptlBrush, rop4);
    if (narrowed) pco->rclBounds = saved;
  }
  // Also reached when the association fails; the surface has to be unlocked before it is deleted.
  EngUnlockSurface(tmp);
  EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
  return TRUE;
}
