// The graphics engine's palettes and job abort check for the drivers it
// loads. Handles are numbers handed out once; a stale handle is refused.
#include <win/winddi.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <plat/engine.h>

namespace {

// The colour list is filled for PAL_INDEXED alone; the masks are stored as passed, in red, green,
// blue order, whatever the mode.
struct Palette {
  ULONG mode;
  std::vector<ULONG> colors;
  FLONG masks[3];
};

std::mutex g_mutex;
std::map<std::uintptr_t, Palette> g_palettes;
// Grows under g_mutex and is not wound back, so the number of a deleted palette is not given out
// again; starting above zero keeps a handle distinct from the nullptr that reports failure.
std::uintptr_t g_nextPalette = 0x1000;
// Holds a device only while its abort is switched on, so EngCheckAbort needs no more than a
// membership test.
std::set<HDEV> g_aborted;

}  // namespace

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
      // A channel without a single mask bit could not be stored in a pixel value, so all three are
      // required.
      if (!flRed || !flGreen || !flBlue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  std::lock_guard lock(g_mutex);
  std::uintptr_t id = g_nextPalette++;
  g_palettes.emplace(id, std::move(p));
  return reinterpret_cast<HPALETTE>(id);
}

BOOL EngDeletePalette(HPALETTE palette) {
  std::lock_guard lock(g_mutex);
  if (g_palettes.erase(reinterpret_cast<std::uintptr_t>(palette)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL EngCheckAbort(SURFOBJ* surface) {
  // Without a surface there is no device to look up, which counts as not aborted.
  if (!surface) return FALSE;
  std::lock_guard lock(g_mutex);
  return g_aborted.count(surface->hdev) ? TRUE : FALSE;
}

namespace plat {

void EngSetAbort(HDEV hdev, bool aborted) {
  std::lock_guard lock(g_mutex);
  if (aborted) {
    g_aborted.insert(hdev);
  } else {
    g_aborted.erase(hdev);
  }
}

bool EngQueryPalette(HPALETTE palette, ULONG* mode, std::vector<ULONG>* colors) {
  std::lock_guard lock(g_mutex);
  auto it = g_palettes.find(reinterpret_cast<std::uintptr_t>(palette));
  // A stale handle leaves both outputs untouched. On success either pointer may be null, and the
  // colours are copied under the lock, so a later delete does not affect the caller's list.
  if (it == g_palettes.end()) return false;
  if (mode) *mode = it->second.mode;
  if (colors) *colors = it->second.colors;
  return true;
}

size_t EngLivePalettes() {
  std::lock_guard lock(g_mutex);
  return g_palettes.size();
}

}  // namespace plat
