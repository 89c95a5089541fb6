// The driver's process-wide side: the state taken when the library is
// loaded, and the pool of PDEV records used when the host is one of the
// driver test programs.
#include <render/core.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <settings/devmode.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/libloaderapi.h>
#include <win/strsafe.h>

namespace {

DrvProcessState g_state{};

// The test-harness pool: one block of records, fixed slot pointers into it
// and the owning thread of each slot (0 = free).
PDEV* g_poolBlock = nullptr;
PDEV* g_poolSlots[PDEV_POOL_SLOTS] = {};
std::atomic<DWORD> g_poolOwner[PDEV_POOL_SLOTS];

// Compares the start of text with prefix, ASCII letters without case.
bool StartsWithNoCase(LPCWSTR text, LPCWSTR prefix) {
  for (; *prefix; ++text, ++prefix) {
    char16_t a = *text, b = *prefix;
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

__attribute__((constructor)) void LoadDriver() {
  g_state.TestHarnessMode = MISC_IsDTM();
  g_state.OsCode = GetOsVersionCode();
  g_state.OsVersionCode = static_cast<WORD>(g_state.OsCode & 0xFFFF);
}

}  // namespace

DrvProcessState& Drv_State() { return g_state; }

BOOL MISC_IsDTMName(LPCWSTR path) {
  if (!path) return FALSE;
  LPCWSTR name = path;
  for (LPCWSTR p = path; *p; ++p) {
    if (*p == u'\\' || *p == u'/') name = p + 1;
  }
  static const char16_t* const kPrograms[] = {u"printdrvstress.exe", u"PrDeviceCapabilities.exe",
                                              u"PGremlin2.exe"};
  for (const char16_t* program : kPrograms) {
    if (StartsWithNoCase(name, program)) return TRUE;
  }
  return FALSE;
}

BOOL MISC_IsDTM() {
  constexpr LPCWSTR kName = u"MISC_IsDTM";
  WCHAR path[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return FALSE;
  Dbg_Trace(kName, u"ParentFileName = %s", path);
  if (!MISC_IsDTMName(path)) return FALSE;
  Dbg_Trace(kName, u"DTM program %s call!", path);
  return TRUE;
}

// ---- the pool ------------------------------------------------------------------------

void Enable_InitCachedMem() {
  constexpr LPCWSTR kName = u"Enable_InitCachedMem";
  // Only the driver test programs use it; an engine that enables the driver
  // again keeps the pool and the records in it.
  if (!g_state.TestHarnessMode || g_poolBlock) return;
  g_poolBlock = static_cast<PDEV*>(std::calloc(PDEV_POOL_SLOTS, sizeof(PDEV)));
  if (!g_poolBlock) {
    Dbg_TraceError(kName, u"Alloc cache memory fail!");
    Dbg_TraceError(kName, u"Enable_InitCachedMem Fail");
    return;
  }
  for (int i = 0; i < PDEV_POOL_SLOTS; ++i) {
    g_poolSlots[i] = &g_poolBlock[i];
    g_poolOwner[i].store(0);
  }
}

void Enable_FreeCachedPool() {
  // Records still claimed (a test program that never disabled them) give up
  // what they own with the pool; released records are already empty.
  for (int i = 0; g_poolBlock && i < PDEV_POOL_SLOTS; ++i) {
    std::free(g_poolBlock[i].Halftone_tbl);
    if (g_poolBlock[i].hpalDefault) EngDeletePalette(g_poolBlock[i].hpalDefault);
  }
  std::free(g_poolBlock);
  g_poolBlock = nullptr;
  for (int i = 0; i < PDEV_POOL_SLOTS; ++i) {
    g_poolSlots[i] = nullptr;
    g_poolOwner[i].store(0);
  }
}

PDEV* Enable_GetCachedMem() {
  constexpr LPCWSTR kName = u"Enable_GetCachedMem";
  DWORD self = GetCurrentThreadId();
  Dbg_Trace(kName, u"GetCurrentThreadId is %d", self);
  if (!g_state.TestHarnessMode) {
    Dbg_Trace(kName, u"Got PDEV memory");
    return static_cast<PDEV*>(std::calloc(1, sizeof(PDEV)));
  }
  if (!g_poolBlock) return nullptr;
  Dbg_Trace(kName, u"Find exist memory start");
  for (int i = 0; i < PDEV_POOL_SLOTS; ++i) {
    if (g_poolOwner[i].load() == self) {
      Dbg_Trace(kName, u"found exist memory index %d.", i);
      return g_poolSlots[i];
    }
  }
  for (int i = 0; i < PDEV_POOL_SLOTS; ++i) {
    // Only a free slot may change hands: an unconditional exchange could
    // take a slot another thread has just claimed.
    DWORD expected = 0;
    if (g_poolOwner[i].compare_exchange_strong(expected, self)) {
      Dbg_Trace(kName, u"Got new one cache memory at index [%d]", i);
      std::memset(static_cast<void*>(g_poolSlots[i]), 0, sizeof(PDEV));
      return g_poolSlots[i];
    }
  }
  Dbg_TraceError(kName, u"Got cache memory fail!");
  return nullptr;
}

void Enable_FreeCachedMem(PDEV* pdev) {
  constexpr LPCWSTR kName = u"Enable_FreeCachedMem";
  if (!pdev) return;
  std::free(pdev->Halftone_tbl);
  pdev->Halftone_tbl = nullptr;
  Page_FreeWatermark(pdev);
  if (pdev->hpalDefault) {
    EngDeletePalette(pdev->hpalDefault);
    pdev->hpalDefault = nullptr;
  }
  if (!g_state.TestHarnessMode) {
    Dbg_Trace(kName, u"free PDEV memory");
    std::free(pdev);
    return;
  }
  for (int i = 0; i < PDEV_POOL_SLOTS; ++i) {
    if (g_poolSlots[i] == pdev) {
      // Cleared before the slot is given up, so a new owner never finds old
      // contents being wiped under it.
      std::memset(static_cast<void*>(pdev), 0, sizeof(PDEV));
      DWORD previous = g_poolOwner[i].exchange(0);
      Dbg_Trace(kName, u"feedback cache memory, [%d] = flag = %d", i, previous);
      return;
    }
  }
  Dbg_TraceError(kName, u"feedback cache memory fail!");
}
