// Any bytes as a printer's watermark store file: reading both kinds, the
// driver's lookup and a locked add on top must neither crash nor read or
// write past a record.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <plat/codepage.h>
#include <plat/state.h>
#include <support/misc.h>
#include <support/watermark.h>
#include <win/strsafe.h>

#include "scratch_root.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzroot::UseScratchRoot();
  WCHAR store[MAX_PATH];
  if (!MISC_GetPathName(store, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY)) return 0;
  StringCchCatW(store, MAX_PATH, u"fuzz_wm.ini");
  {
    std::ofstream f(plat::ToUtf8(store), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
    TyWM list[WM_TEXT_SLOTS];
    WM_SetEmptyItem(&list[0], kind);
    DWORD count = 0;
    DWORD slots = kind == WM_KIND_TEXT ? WM_TEXT_SLOTS : WM_IMAGE_SLOTS;
    WM_ReadWaterMark_New(kind, list, slots, &count, u"P", 600, 0, nullptr, store);
    if (count < 1 || count > slots) std::abort();
    for (DWORD i = 1; i < count; ++i) {
      if (lstrlenW(list[i].szName) >= static_cast<int>(WM_NAME_CHARS)) std::abort();
      TyWM found;
      if (!WM_ReadWMFromName(list[i].szName, list[i].szString, kind, &found, u"P", 600, 0, nullptr, store) &&
          list[i].szName[0]) {
        std::abort();  // every listed item is found again by its name and text
      }
    }
  }
  // A small part of the inputs also goes through a locked add.
  if (size % 8 == 0) {
    TyWM item;
    WM_SetEmptyItem(&item, WM_KIND_TEXT);
    StringCchCopyW(item.szName, WM_NAME_CHARS, u"Fuzz");
    StringCchCopyW(item.szString, WM_STRING_CHARS, u"fuzz");
    WM_AddWM(store, WM_KIND_TEXT, &item);
  }
  return 0;
}
