// Brushes: solid colours and pattern bitmaps, the driver's realization made
// once on demand through its DrvRealizeBrush hook, and the engine's own
// realization in a destination's pixel values with the brush origin.
#include <cstring>
#include <map>

#include "engine_internal.h"

namespace {

using RealizeBrushFn = BOOL (*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);

// Bounds the pixel table BrushPattern builds for a brush to 256 * 256 = 65536 entries.
constexpr LONG kMaxPatternSide = 256;
// Largest realization a driver may ask for, 16777216 bytes; a request of exactly this size still
// passes.
constexpr ULONG kMaxRbrush = 16u << 20;

// The handle given out is the address of bo, so a Brush must not move once registered; the
// unique_ptr in g_brushes keeps it in place. The pattern surface, translation and realization
// belong to the brush, while target is only borrowed and must stay alive as long as the brush may
// still be realized.
struct Brush {
  BRUSHOBJ bo{};
  bool solid = true;
  ULONG rgb = 0;              // solid colour, 0x00RRGGBB
  HSURF pattern = nullptr;    // the engine's copy of the pattern bitmap
  SURFOBJ* patternSo = nullptr;
  ULONG iHatch = 0;
  SURFOBJ* target = nullptr;
  XLATEOBJ* xlate = nullptr;  // pattern palette to target palette
  std::unique_ptr<BYTE[]> rbrush;

  // The surface lock is given back before the surface itself is deleted. Solid brushes hold none
  // of the three, hence the tests.
  ~Brush() {
    if (xlate) plat::EngDeleteXlate(xlate);
    if (patternSo) EngUnlockSurface(patternSo);
    if (pattern) EngDeleteSurface(pattern);
  }
};

std::map<const BRUSHOBJ*, std::unique_ptr<Brush>> g_brushes;

// Takes no lock itself: callers hold eng::Lock() and use the result only while they do, since
// another thread could erase the entry afterwards.
Brush* Find(const BRUSHOBJ* pbo) {
  auto it = g_brushes.find(pbo);
  return it == g_brushes.end() ? nullptr : it->second.get();
}

BRUSHOBJ* Add(std::unique_ptr<Brush> b) {
  // Read before the move, because b is empty afterwards; the Brush itself stays at the same
  // address.
  BRUSHOBJ* handle = &b->bo;
  std::lock_guard lock(eng::Lock());
  g_brushes.emplace(handle, std::move(b));
  return handle;
}

}  // namespace

namespace eng {

void Pattern::Row(LONG x, LONG y, LONG n, const POINTL& org, ULONG* out) const {
  if (solid) {
    for (LONG i = 0; i < n; ++i) out[i] = color;
    return;
  }
  // The remainder takes the sign of the dividend, so positions above or left of the origin need a
  // correction: with cy = 8 and y - org.y = -3 the remainder is -3, and adding 8 selects row 5.
  LONG v = (y - org.y) % cy;
  if (v < 0) v += cy;
  LONG u = (x - org.x) % cx;
  if (u < 0) u += cx;
  const ULONG* row = px.data() + static_cast<size_t>(v) * static_cast<size_t>(cx);
  for (LONG i = 0; i < n; ++i) {
    out[i] = row[u];
    if (++u == cx) u = 0;
  }
}

// Produces either one pixel value or the whole bitmap translated to the destination's values,
// packed cx entries to a row as Pattern::Row expects. A BRUSHOBJ that is not registered here is
// treated as solid and judged by its iSolidColor alone.
bool BrushPattern(BRUSHOBJ* pbo, const SURFOBJ* dst, Pattern* out) {
  if (!pbo) return false;
  SURFOBJ* patternSo = nullptr;
  XLATEOBJ* xlate = nullptr;
  {
    std::lock_guard lock(Lock());
    Brush* b = Find(pbo);
    if (!b || b->solid) {
      // This value marks a brush without a solid colour, the same marker EngCreatePatternBrush
      // sets, so there is nothing to fill with.
      if (pbo->iSolidColor == 0xFFFFFFFF) return false;
      out->solid = true;
      out->color = pbo->iSolidColor;
      return true;
    }
    patternSo = b->patternSo;
    xlate = b->xlate;
  }
  Bits bits;
  if (!GetBits(patternSo, &bits)) return false;
  Translator tr(xlate, patternSo, dst);
  out->solid = false;
  out->cx = bits.cx;
  out->cy = bits.cy;
  out->px.resize(static_cast<size_t>(bits.cx) * static_cast<size_t>(bits.cy));
  for (LONG y = 0; y < bits.cy; ++y) {
    ULONG* row = out->px.data() + static_cast<size_t>(y) * static_cast<size_t>(bits.cx);
    ReadRow(bits, 0, y, bits.cx, row);
    tr.MapRow(row, bits.cx);
  }
  return true;
}

size_t LiveBrushes() {
  std::lock_guard lock(Lock());
  return g_brushes.size();
}

}  // namespace eng

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
  if (!pbo) return 0xFFFFFFFF;
  std::lock_guard lock(eng::Lock());
  Brush* b = Find(pbo);
  if (!b) return pbo->iSolidColor;
  // The stored colour had red and blue swapped at creation; swapping again returns it in the order
  // EngCreateSolidBrush received it.
  return b->solid ? eng::SwapRB(b->rgb) : 0xFFFFFFFF;
}

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  if (!pbo || cj == 0 || cj > kMaxRbrush) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(eng::Lock());
  Brush* b = Find(pbo);
  if (!b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Replacing the buffer frees an earlier realization, so pointers to that one end here. The new
  // bytes start as zero, and nothrow turns a failed allocation into the null tested below.
  b->rbrush.reset(new (std::nothrow) BYTE[cj]());
  if (!b->rbrush) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pbo->pvRbrush = b->rbrush.get();
  return pbo->pvRbrush;
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  if (!pbo) return nullptr;
  // A realization already made is reused; the driver's hook runs only while this pointer is null.
  if (pbo->pvRbrush) return pbo->pvRbrush;
  SURFOBJ* target = nullptr;
  SURFOBJ* pattern = nullptr;
  XLATEOBJ* xlate = nullptr;
  ULONG hatch = 0;
  {
    // The fields are copied out and the lock released before the hook runs, because the hook comes
    // back through BRUSHOBJ_pvAllocRbrush, which takes the same lock.
    std::lock_guard lock(eng::Lock());
    Brush* b = Find(pbo);
    if (!b || b->solid || !b->target) return nullptr;
    target = b->target;
    pattern = b->patternSo;
    xlate = b->xlate;
    hatch = b->iHatch;
  }
  auto realize = reinterpret_cast<RealizeBrushFn>(
      reinterpret_cast<void*>(eng::DeviceHook(target->hdev, INDEX_DrvRealizeBrush)));
  if (!realize) return nullptr;
  // The hook allocates through BRUSHOBJ_pvAllocRbrush, which sets pvRbrush.
  if (!realize(pbo, target, pattern, nullptr, xlate, hatch)) {
    // Clearing the pointer makes the next call try again; a buffer the hook had allocated stays
    // with the Brush until it is replaced or the brush is deleted.
    pbo->pvRbrush = nullptr;
    return nullptr;
  }
  return pbo->pvRbrush;
}

namespace plat {

BRUSHOBJ* EngCreateSolidBrush(ULONG rgb, SURFOBJ* target, HPALETTE targetPalette) {
  auto b = std::make_unique<Brush>();
  b->rgb = eng::SwapRB(rgb & 0xFFFFFF);
  b->target = target;
  eng::PaletteData pal = eng::SurfacePalette(target, targetPalette);
  b->bo.iSolidColor = eng::RgbToPixel(pal, b->rgb);
  return Add(std::move(b));
}

BRUSHOBJ* EngCreatePatternBrush(SURFOBJ* pattern, HPALETTE patternPalette, ULONG iHatch,
                                SURFOBJ* target, HPALETTE targetPalette) {
  eng::Bits bits;
  if (!eng::GetBits(pattern, &bits) || bits.cx > kMaxPatternSide || bits.cy > kMaxPatternSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_unique<Brush>();
  b->solid = false;
  b->iHatch = iHatch;
  b->target = target;
  b->bo.iSolidColor = 0xFFFFFFFF;
  // The brush keeps its own top-down copy: the caller's bitmap may go.
  b->pattern = reinterpret_cast<HSURF>(
      EngCreateBitmap(pattern->sizlBitmap, 0, pattern->iBitmapFormat, BMF_TOPDOWN, nullptr));
  if (!b->pattern) return nullptr;
  b->patternSo = EngLockSurface(b->pattern);
  eng::Bits copy;
  eng::GetBits(b->patternSo, &copy);
  // Bits are rounded up to whole bytes: 9 pixels at 1 bit each take (9 + 7) / 8 = 2 bytes. Rows
  // are copied one at a time through Line, so the two bitmaps may differ in stride and row
  // direction.
  size_t lineBytes = (static_cast<size_t>(bits.cx) * static_cast<size_t>(bits.bpp) + 7) / 8;
  for (LONG y = 0; y < bits.cy; ++y) std::memcpy(copy.Line(y), bits.Line(y), lineBytes);
  b->xlate = eng::CreateXlate(eng::SurfacePalette(pattern, patternPalette),
                              eng::SurfacePalette(target, targetPalette));
  return Add(std::move(b));
}

BRUSHOBJ* EngCreateHatchBrush(ULONG iHatch, ULONG fore, ULONG back, SURFOBJ* target, HPALETTE targetPalette) {
  if (iHatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Index 0 is the background and index 1 the foreground, so a set bit in the 1-bit pattern below
  // draws the foreground.
  const ULONG colours[2] = {back & 0xFFFFFF, fore & 0xFFFFFF};
  HPALETTE pal = EngCreatePalette(PAL_INDEXED, 2, colours, 0, 0, 0);
  HBITMAP h = EngCreateBitmap(SIZEL{8, 8}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* so = h ? EngLockSurface(reinterpret_cast<HSURF>(h)) : nullptr;
  BRUSHOBJ* brush = nullptr;
  if (pal && so) {
    for (int y = 0; y < 8; ++y) {
      BYTE row = 0;
      for (int x = 0; x < 8; ++x) {
        bool h1 = y == 3, v1 = x == 3, f = x == y, b = x + y == 7;
        bool on = iHatch == HS_HORIZONTAL ? h1 : iHatch == HS_VERTICAL ? v1 : iHatch == HS_FDIAGONAL ? f
                  : iHatch == HS_BDIAGONAL ? b : iHatch == HS_CROSS ? (h1 || v1) : (f || b);
        // The leftmost pixel is the highest bit. HS_FDIAGONAL gives 0x80, 0x40 and so on down to
        // 0x01; HS_CROSS gives 0x10 in each row except row 3, which is 0xFF.
        if (on) row = static_cast<BYTE>(row | (0x80 >> x));
      }
      static_cast<BYTE*>(so->pvScan0)[y * so->lDelta] = row;
    }
    brush = EngCreatePatternBrush(so, pal, iHatch, target, targetPalette);
  }
  // Reached on success and failure alike. The brush has its own copy of the bitmap, so the
  // temporary one can go, unlocked first and then deleted.
  if (so) EngUnlockSurface(so);
  if (h) EngDeleteSurface(reinterpret_cast<HSURF>(h));
  if (pal) EngDeletePalette(pal);
  return brush;
}

void EngDeleteBrush(BRUSHOBJ* pbo) {
  std::unique_ptr<Brush> gone;
  {
    std::lock_guard lock(eng::Lock());
    auto it = g_brushes.find(pbo);
    if (it == g_brushes.end()) return;
    gone = std::move(it->second);
    g_brushes.erase(it);
  }
  // Released outside the lock: the destructor deletes surfaces and a translation.
}

}  // namespace plat
