// The link to the status monitor: the exchange file (an INI file in the
// shared documents folder) that both processes read and write, and the
// messages the language monitor writes into it.
#include <langmon/lm.h>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>

#include "lm_private.h"

namespace {

// The status monitor's window cannot be looked for on this system; above
// version 16 it is never started from here.
bool ShowSM() { return false; }

}  // namespace

int LM_Initialize(LPCWSTR baseName) {
  LM_PortState* s = LM_CurrentPortState();
  s->exchangePath[0] = 0;
  if (LM_ServesPort()) MISC_GetPathName(s->exchangePath, MAX_PATH, PATH_SHARED_DOCS | PATH_EXCHANGE_INI);
  s->status.remembered[0] = 0;
  s->versionCode = static_cast<WORD>(GetOsVersionCode() & 0xFFFF);
  s->statusMonitorPath[0] = 0;
  MISC_GetPathName(s->statusMonitorPath, MAX_PATH, PATH_DRIVER);
  if (baseName && baseName[0]) StringCchCatW(s->statusMonitorPath, MAX_PATH, baseName);
  return 1;
}

LPCWSTR LM_ExchangePath() {
  // A port keeps its path for its documents; any other caller looks it up
  // on each call, so that it follows a state root that changes.
  LM_PortState* s = LM_CurrentPortState();
  if (LM_ServesPort()) {
    if (!s->exchangePath[0]) MISC_GetPathName(s->exchangePath, MAX_PATH, PATH_SHARED_DOCS | PATH_EXCHANGE_INI);
    return s->exchangePath;
  }
  thread_local WCHAR path[MAX_PATH + 1];
  path[0] = 0;
  MISC_GetPathName(path, MAX_PATH, PATH_SHARED_DOCS | PATH_EXCHANGE_INI);
  return path;
}

BOOL LM_WriteExchange(const plat::ProfileEntry* entries, std::size_t count) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (plat::WriteProfileEntries(LM_ExchangePath(), entries, count)) return TRUE;
  }
  Dbg_TraceError(u"LM_WriteExchange", u"write %d keys fail! err = %d", static_cast<int>(count),
                 static_cast<int>(GetLastError()));
  return FALSE;
}

void LM_MessageEntries(WORD message, LPCWSTR text, WCHAR (&numbers)[2][16], plat::ProfileEntry (&entries)[3]) {
  StringCchPrintfW(numbers[0], 16, u"%d", static_cast<int>(message));
  StringCchPrintfW(numbers[1], 16, u"%ld", static_cast<long>(GetTickCount()));
  entries[0] = {u"Printer Information", u"Message", numbers[0]};
  entries[1] = {u"Printer Information", u"Status", text ? text : u""};
  entries[2] = {u"Printer Information", u"LastMsg", numbers[1]};
}

BOOL LM_CallSM(WORD message, LPCWSTR text) {
  if (LM_CurrentPortState()->versionCode <= 16 && !ShowSM()) Dbg_Trace(u"LM_CallSM", u"SM not found!");
  Dbg_Trace(u"LM_CallSM", u"through ini");
  WCHAR numbers[2][16];
  plat::ProfileEntry entries[3];
  LM_MessageEntries(message, text, numbers, entries);
  LM_WriteExchange(entries, 3);
  return TRUE;
}

BOOL LM_CloseSM() {
  Dbg_Trace(u"LM_CloseSM", u"using ini");
  return LM_CallSM(WM_SM_EXIT, u"");
}
