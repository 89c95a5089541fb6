// Engine surfaces: bitmaps on engine or driver memory in 1 to 32 bits per
// pixel, top-down or bottom-up, and device-managed surfaces; their locks,
// device association, hooks and banding mark; reading and writing rows of
// pixel values in every format.
#include <cstdint>
#include <cstring>
#include <map>
#include <new>

#include "engine_internal.h"

namespace {

// The record behind one HSURF. The SURFOBJ is embedded, so the pointer handed to drivers lives
// exactly as long as the map entry. The own member holds the pixel memory only when the engine
// allocated it and stays null for caller memory and device surfaces. A non-zero locks count blocks
// deletion.
struct Surface {
  SURFOBJ so{};
  std::unique_ptr<BYTE[]> own;
  FLONG hooks = 0;
  bool banding = false;
  int locks = 0;
};

// Guarded by eng::Lock(). Entries are held by unique_ptr, so a locked SURFOBJ keeps its address
// while other surfaces come and go.
std::map<std::uintptr_t, std::unique_ptr<Surface>> g_surfaces;
// Counts upwards and takes no number back, so a handle kept after deletion fails the lookup
// instead of reaching a newer surface.
std::uintptr_t g_nextSurface = 0x3000;

// Exclusive limit on a bitmap's size. Staying below 2^31 lets the total fit cjBits and the line
// length fit the signed lDelta, even when negated.
constexpr std::uint64_t kMaxBytes = 0x80000000ull;

// Takes no lock itself: callers hold eng::Lock() for the lookup and for as long as they use the
// record's fields.
Surface* Find(HSURF hsurf) {
  auto it = g_surfaces.find(reinterpret_cast<std::uintptr_t>(hsurf));
  return it == g_surfaces.end() ? nullptr : it->second.get();
}

// Takes the lock itself. The handle is stored in the SURFOBJ before the record enters the map,
// because later calls that get only a SURFOBJ find their record through hsurf.
HSURF Add(std::unique_ptr<Surface> s) {
  std::lock_guard lock(eng::Lock());
  std::uintptr_t id = g_nextSurface++;
  s->so.hsurf = reinterpret_cast<HSURF>(id);
  s->so.iUniq = eng::NextUniq();
  g_surfaces.emplace(id, std::move(s));
  return reinterpret_cast<HSURF>(id);
}

}  // namespace

namespace eng {

// The address comparison accepts only the engine's own SURFOBJ. A copy that carries the same hsurf
// gets 0, as does an unknown handle.
FLONG SurfaceHooks(const SURFOBJ* pso) {
  std::lock_guard lock(Lock());
  Surface* s = Find(pso->hsurf);
  return s && &s->so == pso ? s->hooks : 0;
}

// Tries the given palette, then the device's, then the default for the format. A given handle that
// cannot be resolved falls through to the next choice, and a null surface ends at the 24-bit
// default.
PaletteData SurfacePalette(const SURFOBJ* pso, HPALETTE given) {
  PaletteData p;
  if (given && GetPalette(given, &p)) return p;
  if (pso && DevicePalette(pso->hdev, &p)) {
    // A device palette fits only surfaces of its depth: an indexed one
    // of 2^(bpp-1)+1 .. 2^bpp colours, a direct one above 8 bits.
    int bpp = BitsPerPixel(pso->iBitmapFormat);
    if (p.mode == PAL_INDEXED) {
      // At 8 bits per pixel this takes 129 to 256 colours; a 16-colour device palette is turned
      // down there but fits a 4-bit surface, which takes 9 to 16.
      if (bpp <= 8 && p.colors.size() <= (1u << bpp) && p.colors.size() > (1u << bpp) / 2) return p;
    } else if (bpp > 8) {
      return p;
    }
  }
  return DefaultPalette(pso ? pso->iBitmapFormat : BMF_24BPP);
}

// Fails for surfaces without directly addressable pixels, which includes those from
// EngCreateDeviceSurface, as their pvScan0 stays null. On failure *out is left untouched.
bool GetBits(const SURFOBJ* pso, Bits* out) {
  if (!pso || !pso->pvScan0 || pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0) return false;
  int bpp = BitsPerPixel(pso->iBitmapFormat);
  if (!bpp) return false;
  out->scan0 = static_cast<BYTE*>(pso->pvScan0);
  out->delta = pso->lDelta;
  out->cx = pso->sizlBitmap.cx;
  out->cy = pso->sizlBitmap.cy;
  out->format = pso->iBitmapFormat;
  out->bpp = bpp;
  return true;
}

// Expands n pixels from column x into one ULONG each, without any colour translation. Nothing is
// clipped here: x, y and n must already lie inside the bitmap, and out must hold n values.
void ReadRow(const Bits& b, LONG x, LONG y, LONG n, ULONG* out) {
  const BYTE* line = b.Line(y);
  switch (b.bpp) {
    case 1:
      for (LONG i = 0; i < n; ++i) {
        LONG px = x + i;
        // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted down by 7 - 2 = 5.
        out[i] = (line[px >> 3] >> (7 - (px & 7))) & 1;
      }
      break;
    case 4:
      for (LONG i = 0; i < n; ++i) {
        LONG px = x + i;
        BYTE v = line[px >> 1];
        // Even pixels sit in the high nibble, odd ones in the low nibble.
        out[i] = (px & 1) ? (v & 0x0F) : (v >> 4);
      }
      break;
    case 8:
      for (LONG i = 0; i < n; ++i) out[i] = line[x + i];
      break;
    case 16: {
      const BYTE* p = line + 2 * static_cast<std::ptrdiff_t>(x);
      for (LONG i = 0; i < n; ++i, p += 2) out[i] = static_cast<ULONG>(p[0] | (p[1] << 8));
      break;
    }
    case 24: {
      const BYTE* p = line + 3 * static_cast<std::ptrdiff_t>(x);
      for (LONG i = 0; i < n; ++i, p += 3) out[i] = static_cast<ULONG>(p[0] | (p[1] << 8) | (p[2] << 16));
      break;
    }
    case 32:
      std::memcpy(out, line + 4 * static_cast<std::ptrdiff_t>(x), static_cast<size_t>(n) * 4);
      break;
  }
}

// The inverse of ReadRow, with the same demand that the range lies inside the bitmap. Bits of a
// value above the pixel's depth are dropped, and neighbouring pixels that share a byte with the
// range are preserved.
void WriteRow(const Bits& b, LONG x, LONG y, LONG n, const ULONG* in) {
  BYTE* line = b.Line(y);
  switch (b.bpp) {
    case 1: {
      LONG i = 0;
      // Leading bits up to a byte boundary, whole bytes, then the tail.
      for (; i < n && ((x + i) & 7); ++i) {
        LONG px = x + i;
        BYTE bit = static_cast<BYTE>(0x80 >> (px & 7));
        line[px >> 3] = (in[i] & 1) ? (line[px >> 3] | bit) : (line[px >> 3] & ~bit);
      }
      // Whole bytes are overwritten without being read, which is right only because the first loop
      // stopped on a byte boundary. With x = 5 and n = 14, it writes pixels 5 to 7, this loop 8 to
      // 15, and the tail 16 to 18. A run that ends before the boundary is finished by the first
      // loop alone.
      for (; i + 8 <= n; i += 8) {
        BYTE v = 0;
        for (int k = 0; k < 8; ++k) v = static_cast<BYTE>((v << 1) | (in[i + k] & 1));
        line[(x + i) >> 3] = v;
      }
      for (; i < n; ++i) {
        LONG px = x + i;
        BYTE bit = static_cast<BYTE>(0x80 >> (px & 7));
        line[px >> 3] = (in[i] & 1) ? (line[px >> 3] | bit) : (line[px >> 3] & ~bit);
      }
      break;
    }
    case 4:
      for (LONG i = 0; i < n; ++i) {
        LONG px = x + i;
        BYTE& v = line[px >> 1];
        v = (px & 1) ? static_cast<BYTE>((v & 0xF0) | (in[i] & 0x0F))
                     : static_cast<BYTE>((v & 0x0F) | ((in[i] & 0x0F) << 4));
      }
      break;
    case 8:
      for (LONG i = 0; i < n; ++i) line[x + i] = static_cast<BYTE>(in[i]);
      break;
    case 16: {
      BYTE* p = line + 2 * static_cast<std::ptrdiff_t>(x);
      for (LONG i = 0; i < n; ++i, p += 2) {
        p[0] = static_cast<BYTE>(in[i]);
        p[1] = static_cast<BYTE>(in[i] >> 8);
      }
      break;
    }
    case 24: {
      BYTE* p = line + 3 * static_cast<std::ptrdiff_t>(x);
      for (LONG i = 0; i < n; ++i, p += 3) {
        p[0] = static_cast<BYTE>(in[i]);
        p[1] = static_cast<BYTE>(in[i] >> 8);
        p[2] = static_cast<BYTE>(in[i] >> 16);
      }
      break;
    }
    case 32:
      std::memcpy(line + 4 * static_cast<std::ptrdiff_t>(x), in, static_cast<size_t>(n) * 4);
      break;
  }
}

}  // namespace eng

// Wraps the caller's pixels or allocates its own. An lWidth of 0 asks for the default line length;
// any other value is the line length in bytes, not pixels.
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  int bpp = eng::BitsPerPixel(iFormat);
  if (!bpp || sizl.cx <= 0 || sizl.cy <= 0 || lWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Bits rounded up to bytes, then by default to a multiple of four: 5 pixels at 24 bits need 15
  // bytes and get a 16-byte line. The 64-bit arithmetic keeps large sizes from wrapping before the
  // limit check.
  std::uint64_t minLine = (static_cast<std::uint64_t>(sizl.cx) * static_cast<std::uint64_t>(bpp) + 7) / 8;
  std::uint64_t line = lWidth ? static_cast<std::uint64_t>(lWidth) : (minLine + 3) / 4 * 4;
  std::uint64_t total = line * static_cast<std::uint64_t>(sizl.cy);
  if (line < minLine || total >= kMaxBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto s = std::make_unique<Surface>();
  BYTE* bits = static_cast<BYTE*>(pvBits);
  if (!bits) {
    // The nothrow form turns a failed pixel allocation into an error code and a null handle
    // instead of an exception.
    s->own.reset(new (std::nothrow) BYTE[total]);
    if (!s->own) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (!(fl & BMF_NOZEROINIT)) std::memset(s->own.get(), 0, total);
    bits = s->own.get();
  }
  SURFOBJ& so = s->so;
  so.sizlBitmap = sizl;
  so.cjBits = static_cast<ULONG>(total);
  so.pvBits = bits;
  so.iBitmapFormat = iFormat;
  so.iType = STYPE_BITMAP;
  so.fjBitmap = static_cast<USHORT>((fl & BMF_TOPDOWN) | (pvBits ? BMF_USERMEM : 0));
  if (fl & BMF_TOPDOWN) {
    so.pvScan0 = bits;
    so.lDelta = static_cast<LONG>(line);
  } else {
    // Bottom-up bitmaps keep the top row last in memory. With 3 rows of 16 bytes, pvScan0 is bits
    // + 32 and lDelta is -16, so stepping by lDelta goes down the image in either layout.
    so.pvScan0 = bits + line * static_cast<std::uint64_t>(sizl.cy - 1);
    so.lDelta = -static_cast<LONG>(line);
  }
  return reinterpret_cast<HBITMAP>(Add(std::move(s)));
}

HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || !eng::BitsPerPixel(iFormatCompat)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto s = std::make_unique<Surface>();
  s->so.dhsurf = dhsurf;
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormatCompat;
  s->so.iType = STYPE_DEVICE;
  return Add(std::move(s));
}

// The device is resolved before the surface is touched, so a bad handle of either kind changes
// nothing. A repeated call replaces the earlier device and hooks.
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  DHPDEV dhpdev = nullptr;
  if (!eng::DeviceRecord(hdev, &dhpdev)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(eng::Lock());
  Surface* s = Find(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->so.hdev = hdev;
  s->so.dhpdev = dhpdev;
  s->hooks = flHooks;
  return TRUE;
}

BOOL EngMarkBandingSurface(HSURF hsurf) {
  std::lock_guard lock(eng::Lock());
  Surface* s = Find(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->banding = true;
  return TRUE;
}

// Each successful call adds one lock and needs its own EngUnlockSurface before the surface can be
// deleted.
SURFOBJ* EngLockSurface(HSURF hsurf) {
  std::lock_guard lock(eng::Lock());
  Surface* s = Find(hsurf);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++s->locks;
  return &s->so;
}

// Ignores null, copies of a SURFOBJ and surplus unlocks, so the count cannot drop below zero.
void EngUnlockSurface(SURFOBJ* pso) {
  if (!pso) return;
  std::lock_guard lock(eng::Lock());
  Surface* s = Find(pso->hsurf);
  if (s && &s->so == pso && s->locks > 0) --s->locks;
}

BOOL EngDeleteSurface(HSURF hsurf) {
  std::lock_guard lock(eng::Lock());
  auto it = g_surfaces.find(reinterpret_cast<std::uintptr_t>(hsurf));
  if (it == g_surfaces.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second->locks > 0) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  // Destroys the SURFOBJ along with any engine-allocated pixels; memory passed in as pvBits
  // remains the caller's.
  g_surfaces.erase(it);
  return TRUE;
}

namespace eng {
size_t LiveSurfaces() {
  std::lock_guard lock(Lock());
  return g_surfaces.size();
}
}  // namespace eng

namespace plat {

// Which driver hook the engine calls for a drawing call on the surface: the
// hooks the surface was associated with, answered by the device.
PFN EngSurfaceHook(SURFOBJ* pso, ULONG index) {
  if (!pso) return nullptr;
  FLONG need = 0;
  switch (index) {
    case INDEX_DrvBitBlt: need = HOOK_BITBLT; break;
    case INDEX_DrvStretchBlt: need = HOOK_STRETCHBLT; break;
    case INDEX_DrvPlgBlt: need = HOOK_PLGBLT; break;
    case INDEX_DrvTextOut: need = HOOK_TEXTOUT; break;
    case INDEX_DrvPaint: need = HOOK_PAINT; break;
    case INDEX_DrvStrokePath: need = HOOK_STROKEPATH; break;
    case INDEX_DrvFillPath: need = HOOK_FILLPATH; break;
    case INDEX_DrvStrokeAndFillPath: need = HOOK_STROKEANDFILLPATH; break;
    case INDEX_DrvLineTo: need = HOOK_LINETO; break;
    case INDEX_DrvCopyBits: need = HOOK_COPYBITS; break;
    case INDEX_DrvTransparentBlt: need = HOOK_TRANSPARENTBLT; break;
    case INDEX_DrvAlphaBlend: need = HOOK_ALPHABLEND; break;
    case INDEX_DrvGradientFill: need = HOOK_GRADIENTFILL; break;
    // These two are answered by the device alone; the surface's hook flags have no say.
    case INDEX_DrvRealizeBrush:
    case INDEX_DrvDitherColor:
      return eng::DeviceHook(pso->hdev, index);
    default:
      return nullptr;
  }
  // A surface that has not been associated has no hook flags, so it ends here with null.
  if (!(eng::SurfaceHooks(pso) & need)) return nullptr;
  return eng::DeviceHook(pso->hdev, index);
}

bool EngIsBandingSurface(HSURF hsurf) {
  std::lock_guard lock(eng::Lock());
  Surface* s = Find(hsurf);
  return s && s->banding;
}

}  // namespace plat
