// Any bytes as an INI file: every read of the profile calls and the Base64
// record decoder must stay inside its buffers.
#include <cstdint>
#include <cstdio>
#include <string>

#include <plat/codepage.h>
#include <plat/state.h>
#include <support/misc.h>
#include <win/strsafe.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = plat::StateRoot() + "temp/fuzz.ini";
  static const std::u16string wpath = plat::FromUtf8(path);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  WCHAR small[7], names[64], value[300];
  GetPrivateProfileSectionNamesW(small, 7, wpath.c_str());
  GetPrivateProfileSectionNamesW(names, 64, wpath.c_str());
  // Every section the file has, with its keys and values.
  for (const WCHAR* s = names; *s; s += lstrlenW(s) + 1) {
    WCHAR keys[64];
    GetPrivateProfileStringW(s, nullptr, u"", keys, 64, wpath.c_str());
    for (const WCHAR* k = keys; *k; k += lstrlenW(k) + 1) {
      GetPrivateProfileStringW(s, k, u"", value, 300, wpath.c_str());
      GetPrivateProfileStringW(s, k, u"", small, 7, wpath.c_str());
      GetPrivateProfileIntW(s, k, 0, wpath.c_str());
      unsigned char record[1784];
      MISC_GetPrivateProfileStruct(s, k, record, sizeof record, wpath.c_str());
      MISC_GetPrivateProfileStruct(s, k, record, 5, wpath.c_str());
    }
    GetPrivateProfileSectionW(s, value, 300, wpath.c_str());
  }
  return 0;
}
