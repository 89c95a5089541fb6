// Opening an address with the desktop's default handler (the shell's
// "open" verb): the handler program is started directly, the address its
// only argument.
#include <support/trace.h>
#include <win/shellapi.h>

#include "open_link.h"

BOOL UI_OpenAddress(LPCWSTR address) {
  // Only web addresses: the text comes from printer data, and the handler
  // would open a file or a program's scheme just as readily.
  auto startsWith = [&](LPCWSTR prefix) {
    LPCWSTR a = address;
    for (; *prefix; ++a, ++prefix) {
      if (*a != *prefix) return false;
    }
    return true;
  };
  bool oneWord = address != nullptr;
  for (LPCWSTR a = address; oneWord && *a; ++a) oneWord = *a > u' ' && *a != u'"';
  if (!oneWord || !(startsWith(u"https://") || startsWith(u"http://"))) {
    Dbg_TraceError(u"UI_OpenAddress", u"not a web address");
    return FALSE;
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.lpVerb = u"open";
  info.lpFile = u"xdg-open";
  info.lpParameters = address;
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info);
}
