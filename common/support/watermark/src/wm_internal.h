// Shared only by the files of the watermark store.
#pragma once

#include <support/watermark.h>

// The system-wide lock of every watermark store: adds and deletes hold it
// across their read-modify-write, saves while they write, readers while they
// read (so a reader never sees a store half rewritten).
struct WM_StoreLock {
  HANDLE mutex;
  BOOL held;
};
BOOL WM_LockStore(WM_StoreLock* lock, DWORD timeoutMs);
void WM_UnlockStore(WM_StoreLock* lock);

// Prepares a text item's bitmap through MakeWM with the given colour
// (0x00BBGGRR) and fills tcFileName, ulWMWidth, ulWMLength. 1 on success.
int WM_MakeTextItemBitmap(LPCWSTR device, TyWM* rec, LONG resolution, LPCWSTR outPath,
                          DWORD color, DWORD driverFeature, LPCWSTR maker);

inline bool WM_IsOemVariant(DWORD driverFeature) {
  return (driverFeature & (DF_XL | DF_PS)) != 0;
}
