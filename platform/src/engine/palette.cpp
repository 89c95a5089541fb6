// The graphics engine's palettes and job abort check for the drivers it
// loads, and the colour arithmetic of pixel values. Handles are numbers
// handed out once; a stale handle is refused.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "engine_internal.h"

namespace {

// Keeps the engine's palettes in a table keyed by handle number and converts pixel values to and
// from RGB. EngCreatePalette checks and stores a palette, and GetPalette copies it out for the
// conversions, which then work on that copy without the lock. Stored colours are 0x00BBGGRR while
// the conversions use 0x00RRGGBB, so red and blue are swapped on the way between them. The table
// and its handle counter are touched only under eng::Lock().
struct Palette {
  ULONG mode;
  std::vector<ULONG> colors;  // as given: 0x00BBGGRR
  FLONG masks[3];
};

std::map<std::uintptr_t, Palette> g_palettes;
// Starting above zero keeps handles apart from the null that a failed creation returns.
std::uintptr_t g_nextPalette = 0x1000;

// Bits of a mask: shift of its lowest bit and its width.
void MaskShape(FLONG mask, int* shift, int* width) {
  *shift = 0;
  *width = 0;
  // With no bit set, the search for the lowest one would never stop properly. Mask 0x7C00 gives
  // shift 10 and width 5.
  if (!mask) return;
  while (!((mask >> *shift) & 1)) ++*shift;
  while (*shift + *width < 32 && ((mask >> (*shift + *width)) & 1)) ++*width;
}

// Scales a field to 0..255 with rounding, so a full field gives exactly 255. In 5 bits, 16 becomes
// (16 * 255 + 15) / 31 = 132.
int FieldTo8(ULONG pixel, FLONG mask) {
  int shift, width;
  MaskShape(mask, &shift, &width);
  if (width == 0) return 0;
  ULONG v = (pixel & mask) >> shift;
  // Shifting a 32-bit value by 32 is undefined, so a full-width mask is handled apart.
  ULONG max = (width >= 32) ? 0xFFFFFFFF : ((1u << width) - 1);
  return static_cast<int>((static_cast<std::uint64_t>(v) * 255 + max / 2) / max);
}

// Inverse of FieldTo8: 132 in a 5-bit field gives (132 * 31 + 127) / 255 = 16 again, then moves to
// the mask's position.
ULONG FieldFrom8(int c, FLONG mask) {
  int shift, width;
  MaskShape(mask, &shift, &width);
  if (width == 0) return 0;
  ULONG max = (width >= 32) ? 0xFFFFFFFF : ((1u << width) - 1);
  ULONG v = static_cast<ULONG>((static_cast<std::uint64_t>(c) * max + 127) / 255);
  return (v << shift) & mask;
}

}  // namespace

namespace eng {

int BitsPerPixel(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}


// The mutex is not recursive: code holding it must not call another function here that takes it.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}

ULONG NextUniq() {
  static std::atomic<ULONG> next{1};
  ULONG v = next.fetch_add(1);
  // After the counter wraps, 0 is skipped by drawing once more.
  return v ? v : next.fetch_add(1);
}

bool GetPalette(HPALETTE palette, PaletteData* out) {
  std::lock_guard lock(Lock());
  auto it = g_palettes.find(reinterpret_cast<std::uintptr_t>(palette));
  if (it == g_palettes.end()) return false;
  out->mode = it->second.mode;
  out->colors.clear();
  for (ULONG c : it->second.colors) out->colors.push_back(SwapRB(c));
  std::copy(std::begin(it->second.masks), std::end(it->second.masks), out->masks);
  return true;
}

PaletteData DefaultPalette(ULONG format) {
  PaletteData p;
  switch (format) {
    case BMF_1BPP:
      p.mode = PAL_INDEXED;
      p.colors = {0x000000, 0xFFFFFF};
      break;
    case BMF_4BPP:
    case BMF_8BPP: {
      p.mode = PAL_INDEXED;
      int n = format == BMF_4BPP ? 16 : 256;
      for (int i = 0; i < n; ++i) {
        // An even grey ramp from black to white: steps of 17 for 16 entries, and the index itself
        // for 256.
        int g = i * 255 / (n - 1);
        p.colors.push_back(MakeRgb(g, g, g));
      }
      break;
    }
    case BMF_16BPP:
      // Five bits per channel, with the top bit unused.
      p.mode = PAL_BITFIELDS;
      p.masks[0] = 0x7C00;
      p.masks[1] = 0x03E0;
      p.masks[2] = 0x001F;
      break;
    default:
      p.mode = PAL_BGR;
      break;
  }
  return p;
}

ULONG PixelToRgb(const PaletteData& pal, ULONG pixel) {
  switch (pal.mode) {
    case PAL_INDEXED:
      // An index past the end takes the first colour, and an empty table gives black.
      return pixel < pal.colors.size() ? pal.colors[pixel] : (pal.colors.empty() ? 0 : pal.colors[0]);
    case PAL_BITFIELDS:
      return MakeRgb(FieldTo8(pixel, pal.masks[0]), FieldTo8(pixel, pal.masks[1]),
                     FieldTo8(pixel, pal.masks[2]));
    case PAL_RGB:
      return SwapRB(pixel & 0xFFFFFF);
    default:  // PAL_BGR: blue in the low byte
      return pixel & 0xFFFFFF;
  }
}

// For indexed palettes, finds the nearest entry by squared RGB distance. With black and white,
// 0x808080 lies 49152 from black and 48387 from white, so it gives index 1. On a tie the lower
// index stays, and an empty table gives 0.
ULONG RgbToPixel(const PaletteData& pal, ULONG rgb) {
  switch (pal.mode) {
    case PAL_INDEXED: {
      ULONG best = 0;
      long bestDist = -1;
      for (size_t i = 0; i < pal.colors.size(); ++i) {
        ULONG c = pal.colors[i];
        long dr = Red(c) - Red(rgb), dg = Green(c) - Green(rgb), db = Blue(c) - Blue(rgb);
        long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
          bestDist = d;
          best = static_cast<ULONG>(i);
          if (d == 0) break;
        }
      }
      return best;
    }
    case PAL_BITFIELDS:
      return FieldFrom8(Red(rgb), pal.masks[0]) | FieldFrom8(Green(rgb), pal.masks[1]) |
             FieldFrom8(Blue(rgb), pal.masks[2]);
    case PAL_RGB:
      return SwapRB(rgb);
    default:
      return rgb & 0xFFFFFF;
  }
}

}  // namespace eng

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, const ULONG* colors, FLONG flRed,
                          FLONG flGreen, FLONG flBlue) {
  Palette p{iMode, {}, {flRed, flGreen, flBlue}};
  switch (iMode) {
    case PAL_INDEXED:
      // Indexed palettes of an 8-bit surface at most.
      if (cColors == 0 || cColors > 256 || !colors) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      p.colors.assign(colors, colors + cColors);
      break;
    case PAL_RGB:
    case PAL_BGR:
      break;
    case PAL_BITFIELDS:
      if (!flRed || !flGreen || !flBlue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  // Checks come before the lock, so a refused call uses up no handle.
  std::lock_guard lock(eng::Lock());
  std::uintptr_t id = g_nextPalette++;
  g_palettes.emplace(id, std::move(p));
  return reinterpret_cast<HPALETTE>(id);
}

BOOL EngDeletePalette(HPALETTE palette) {
  std::lock_guard lock(eng::Lock());
  if (g_palettes.erase(reinterpret_cast<std::uintptr_t>(palette)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace plat {

// Colours come back in the stored 0x00BBGGRR order, unlike GetPalette's. Either output may be null
// if not wanted.
bool EngQueryPalette(HPALETTE palette, ULONG* mode, std::vector<ULONG>* colors) {
  std::lock_guard lock(eng::Lock());
  auto it = g_palettes.find(reinterpret_cast<std::uintptr_t>(palette));
  if (it == g_palettes.end()) return false;
  if (mode) *mode = it->second.mode;
  if (colors) *colors = it->second.colors;
  return true;
}

size_t EngLivePalettes() {
  std::lock_guard lock(eng::Lock());
  return g_palettes.size();
}

HPALETTE EngCreateDefaultPalette(ULONG format) {
  // Needed because DefaultPalette answers PAL_BGR even for a format it does not know.
  if (eng::BitsPerPixel(format) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  eng::PaletteData p = eng::DefaultPalette(format);
  std::vector<ULONG> entries;
  // Swapped to the order EngCreatePalette stores; GetPalette swaps them back.
  for (ULONG c : p.colors) entries.push_back(eng::SwapRB(c));
  return EngCreatePalette(p.mode, static_cast<ULONG>(entries.size()), entries.data(), p.masks[0],
                          p.masks[1], p.masks[2]);
}

}  // namespace plat
