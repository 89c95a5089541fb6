// Process-wide state of the printer interface library: the module handle,
// the metric answer and the system version code taken at load, the test
// program check and the cache of loaded bitmaps.
#include <sheets/setui.h>

#include <dlfcn.h>

#include <initializer_list>

#include <settings/devmode.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/libloaderapi.h>

namespace {

// Filled once when the library is loaded and handed out read-only by UI_ProcessState. The module
// handle found then is what UI_GetBitmap passes to its load callback. Bitmaps are loaded at first
// use, kept with the function that frees them, and released together when the library is unloaded.
// UI_InitBitmapCache has to run before the first UI_GetBitmap.
SetuiProcessState g_state{nullptr, FALSE, 1};

struct BitmapSlot {
  HANDLE bitmap;
  UiBitmapFreeFn release;
};
BitmapSlot g_bitmaps[UI_BITMAP_LAST - UI_BITMAP_FIRST + 1];
BOOL g_bitmapCacheInitialised = FALSE;

bool StartsWithNoCase(LPCWSTR text, LPCWSTR prefix) {
  // Folds ASCII letters alone, independent of the locale.
  auto lower = [](WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; };
  for (; *prefix; ++text, ++prefix) {
    if (!*text || lower(*text) != lower(*prefix)) return false;
  }
  return true;
}

__attribute__((constructor)) void LoadModule() { UI_AttachProcess(); }
__attribute__((destructor)) void UnloadModule() { UI_DetachProcess(); }

}  // namespace

void UI_AttachProcess() {
  // The library's own handle: the address of one of its functions names it.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&UI_AttachProcess), &info)) g_state.module = info.dli_fbase;
  // Reset first, so that the answer is worked out afresh.
  ResetMetricCountry();
  g_state.metric = IsMetricCountry();
  g_state.osVersionCode = GetOsVersionCode();
}

void UI_DetachProcess() { txUnloadDll(); }

const SetuiProcessState& UI_ProcessState() { return g_state; }

BOOL UI_IsDriverTestProgram() {
  WCHAR path[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return FALSE;
  LPCWSTR name = path;
  // Leaves name behind the last separator, or at the start if there is none.
  for (LPCWSTR p = path; *p; ++p) {
    if (*p == u'\\' || *p == u'/') name = p + 1;
  }
  for (LPCWSTR program : {u"printdrvstress.exe", u"PrDeviceCapabilities.exe", u"PGremlin2.exe"}) {
    // Compares the beginning of the name, so a longer name with the same start matches too.
    if (StartsWithNoCase(name, program)) {
      Dbg_Trace(u"UI_IsDriverTestProgram", u"DTM program %s call!", path);
      return TRUE;
    }
  }
  return FALSE;
}

HANDLE UI_GetBitmap(int resource, UiBitmapLoadFn load, UiBitmapFreeFn release) {
  if (resource < UI_BITMAP_FIRST || resource > UI_BITMAP_LAST || !load) return nullptr;
  BitmapSlot& slot = g_bitmaps[resource - UI_BITMAP_FIRST];
  // A failed load leaves the slot empty, so the next request tries again. Later calls with another
  // loader get the bitmap already there.
  if (!slot.bitmap) {
    slot.bitmap = load(g_state.module, resource);
    slot.release = slot.bitmap ? release : nullptr;
  }
  return slot.bitmap;
}

void UI_InitBitmapCache() {
  if (g_bitmapCacheInitialised) return;
  // Wipes the slots without releasing, so it must not run over loaded bitmaps; the flag prevents
  // that until txUnloadDll has freed them.
  for (BitmapSlot& slot : g_bitmaps) slot = {};
  g_bitmapCacheInitialised = TRUE;
}

void txUnloadDll() {
  for (BitmapSlot& slot : g_bitmaps) {
    if (slot.bitmap && slot.release) slot.release(slot.bitmap);
    slot = {};
  }
  // Lets the cache be set up and filled anew afterwards.
  g_bitmapCacheInitialised = FALSE;
}

int UI_CachedBitmapCount() {
  int n = 0;
  for (const BitmapSlot& slot : g_bitmaps) n += slot.bitmap != nullptr;
  return n;
}
