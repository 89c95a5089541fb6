// Any bytes as the fax string file ("str.ini") and, from the same input,
// the cover message file ("cover.ini"): the readers must give terminated
// texts within their limits and lines of at most 998 characters, and the
// cover page or header drawn from them must neither crash nor draw outside
// its bitmap.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <plat/codepage.h>
#include <statmon/sm_fax.h>
#include <support/misc.h>
#include <win/strsafe.h>
#include <win/wingdi_dc.h>

#include "scratch_root.h"

namespace {

void WriteBytes(DWORD kind, const std::uint8_t* data, std::size_t size) {
  WCHAR path[MAX_PATH];
  if (!FAX_GetPathName(path, kind)) std::abort();
  std::ofstream f(plat::ToUtf8(path), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

int CheckLine(void*, int, LPCWSTR text, int count) {
  if (count < 0 || count > static_cast<int>(FAX_LINE_CHARS) || lstrlenW(text) != count) std::abort();
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzroot::UseScratchRoot();
  WriteBytes(FAX_STRING_FILE, data, size);
  WriteBytes(FAX_COVER_FILE, data + size / 2, size - size / 2);
  WCHAR strings[MAX_PATH], message[MAX_PATH];
  if (!FAX_GetPathName(strings, FAX_STRING_FILE) || !FAX_GetPathName(message, FAX_COVER_FILE)) std::abort();
  FAX_STRINGS s;
  FAX_ReadStrings(strings, &s);
  for (const auto& t : s.Label) {
    if (lstrlenW(t) >= static_cast<int>(FAX_TEXT_CHARS)) std::abort();
  }
  for (const auto& t : s.Sender) {
    if (lstrlenW(t) >= static_cast<int>(FAX_TEXT_CHARS)) std::abort();
  }
  if (FAX_ReadMessage(message, CheckLine, nullptr) < 0) std::abort();
  // Drawing costs far more than reading: a part of the inputs only, on a
  // small page.
  if (size % 4 == 0) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(400, 600, 1, 1, nullptr);
    HGDIOBJ previous = SelectObject(dc, bitmap);
    RECT page{0, 0, 400, 600};
    WmForFax(dc, &page);
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  return 0;
}
