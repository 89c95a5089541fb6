// The language monitor's exported entry and its load-time set-up.
#include <langmon/lm.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include <plat/codepage.h>
#include <win/strsafe.h>

namespace {

// The host program's base name: after the last slash, without extension.
__attribute__((constructor)) void LoadModule() {
  char exe[MAX_PATH * 4] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  WCHAR base[MAX_PATH + 1] = {};
  if (n > 0) {
    const char* name = std::strrchr(exe, '/');
    std::u16string wide = plat::FromUtf8(name ? name + 1 : exe);
    StringCchCopyW(base, MAX_PATH + 1, wide.c_str());
    if (WCHAR* dot = const_cast<WCHAR*>(std::char_traits<char16_t>::find(base, lstrlenW(base), u'.'))) *dot = 0;
  }
  LM_Initialize(base);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) MONITOREX* InitializePrintMonitor(LPWSTR registryPath) {
  return LM_InitializePrintMonitor(registryPath);
}
