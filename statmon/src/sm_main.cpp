// Start-up of the status monitor and its verbs: the one-shot tasks other
// deliverables start it for (text watermark bitmap, preheat job, dialogs,
// stored settings) and the resident monitor with its logon entry. Its only
// diagnostics are the debugger output lines.
#include <statmon/statmon.h>
#include <statmon/sm_security.h>
#include <statmon/status.h>

#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include <plat/desktop.h>
#include <plat/codepage.h>
#include <plat/state.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/libloaderapi.h>
#include <win/strsafe.h>
#include <win/winspool.h>

// Turns one command-line verb into one task and an exit code. SM_Main first fills g_SM with paths,
// the program name, the default language and a bounded copy of the arguments, then compares
// argument 1 with the known verbs and calls the matching function. The verbs take their input from
// that table through Arg, so the table and ProgramName must be set before any of them runs.
// ProgramName also goes into the lock's name, the logon entry and the stored settings, which ties
// these to the executable's file name. Only install answers with Resident's code; other verbs, and
// an unknown or absent one, give 1.
SM_STATE g_SM;

HINSTANCE SM_Module() {
  static int anchor;
  return &anchor;
}

namespace {

constexpr LPCWSTR kWindowTitle = u"MFP Status Monitor";

constexpr auto DebugLine = SM_DebugLine;

// The name of the lock that stands for the monitor's window class: one
// resident monitor per desktop holds it.
void WindowLockName(LPWSTR out, DWORD cch) {
  StringCchPrintfW(out, cch, u"SM_Window_%s", g_SM.ProgramName);
}

// Keeps what follows the last slash of either kind and cuts it at its last dot, so
// /opt/mfp/statmon.v2.exe gives statmon.v2.
void SetProgramName() {
  DWORD n = GetModuleFileNameW(nullptr, g_SM.ModulePath, MAX_PATH);
  // A length of MAX_PATH means the path was cut off, so it is dropped whole. The empty path makes
  // the name fall back to statmon below and makes Install skip the logon entry.
  if (n == 0 || n >= MAX_PATH) g_SM.ModulePath[0] = 0;
  LPCWSTR base = g_SM.ModulePath;
  for (LPCWSTR p = g_SM.ModulePath; *p; ++p) {
    if (*p == u'/' || *p == u'\\') base = p + 1;
  }
  lstrcpynW(g_SM.ProgramName, base, MAX_PATH);
  WCHAR* dot = nullptr;
  for (WCHAR* p = g_SM.ProgramName; *p; ++p) {
    if (*p == u'.') dot = p;
  }
  if (dot) *dot = 0;
  // Also reached for a file name whose only dot comes first, since cutting there leaves nothing.
  if (!g_SM.ProgramName[0]) StringCchCopyW(g_SM.ProgramName, MAX_PATH, u"statmon");
}

// A missing argument reads as an empty string, so the verbs need no count check: a number becomes
// 0 and a name stays empty. The index must not be negative.
LPCWSTR Arg(int i) { return i < g_SM.ArgCount ? g_SM.Args[i] : u""; }

void Security() {
  g_SM.SecurityType = static_cast<DWORD>(SM_wtoi(Arg(2)));
  lstrcpynW(g_SM.PrinterName, Arg(3), SM_ARG_CHARS);
  g_SM.LanguageId = static_cast<DWORD>(SM_wtoi(Arg(4)));
  g_SM.LanguageIndex = SM_LanguageIndex(g_SM.LanguageId);
  DebugLine(u"security, g_SecurityType is %d", static_cast<int>(g_SM.SecurityType));
  DebugLine(u"security, printer is %s", g_SM.PrinterName);
  DebugLine(u"security, g_Language is %d", static_cast<int>(g_SM.LanguageId));
  SM_SecurityDialog(g_SM.SecurityType, g_SM.PrinterName, g_SM.LanguageIndex);
}

void Accounting() {
  lstrcpynW(g_SM.PrinterName, Arg(2), SM_ARG_CHARS);
  DebugLine(u"accounting, printer is %s", g_SM.PrinterName);
  g_SM.LanguageId = static_cast<DWORD>(SM_wtoi(Arg(3)));
  DebugLine(u"security, g_Language is %d", static_cast<int>(g_SM.LanguageId));
  g_SM.LanguageIndex = SM_LanguageIndex(g_SM.LanguageId);
  SM_AccountingDialog(g_SM.PrinterName, g_SM.LanguageIndex);
}

void Uninstall() {
  if (HWND running = FindWindowW(g_SM.ProgramName, nullptr)) PostMessageW(running, WM_QUIT, 0, 0);
  if (!plat::RemoveLogonEntry(g_SM.ProgramName)) Dbg_Trace(u"SM_Uninstall", u"no logon entry");
}

int Resident() {
  WCHAR name[MAX_PATH];
  WindowLockName(name, MAX_PATH);
  HANDLE window = CreateMutexW(nullptr, FALSE, name);
  if (!window || GetLastError() == ERROR_ALREADY_EXISTS) {
    if (window) CloseHandle(window);
    return 0;  // only one monitor per desktop
  }
  Sleep(200);
  // The pictures are installed beside the program: BIN/../share/quorlen/statmon.
  std::string dir = plat::ToUtf8(g_SM.ModulePath);
  dir = dir.substr(0, dir.find_last_of('/') + 1) + "../share/quorlen/statmon";
  if (!SM_RegisterStatusResources(dir.c_str())) DebugLine(u"status pictures missing in %s", plat::FromUtf8(dir).c_str());
  int rc = SM_RunResident();
  CloseHandle(window);
  return rc;
}

void Install() {
  // The entry carries the verb, so that a logon start runs the monitor.
  if (g_SM.ModulePath[0] && !plat::SetLogonEntry(g_SM.ProgramName, kWindowTitle, g_SM.ModulePath, u"install")) {
    Dbg_TraceError(u"SM_Install", u"logon entry fail!");
  }
}

// A missing or non-numeric argument is stored as 0, and a negative one wraps: -1 becomes
// 0xFFFFFFFF.
void StoreSetting(LPCWSTR name) {
  DWORD value = static_cast<DWORD>(SM_wtoi(Arg(2)));
  if (!MISC_SetRegValue(name, value, g_SM.ProgramName)) Dbg_TraceError(u"SM_StoreSetting", u"open key fail!");
}

}  // namespace

void SM_DebugLine(LPCWSTR format, ...) {
  WCHAR line[600];
  va_list args;
  va_start(args, format);
  StringCchVPrintfW(line, 598, format, args);
  va_end(args);
  StringCchCatW(line, 600, u"\n");
  OutputDebugStringW(line);
}

int SM_wtoi(LPCWSTR text) {
  if (!text) return 0;
  while (*text == u' ' || (*text >= u'\t' && *text <= u'\r')) ++text;
  bool negative = false;
  // Takes one sign at most: "+-5" stops at the minus and gives 0.
  if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
  long long v = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    v = v * 10 + (*text - u'0');
    // Stopping here keeps v far from overflow however many digits follow. The limit is INT_MAX + 1
    // so that -2147483648 is still read exactly; 9999999999 stops at its tenth digit and is
    // clamped below.
    if (v > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int SM_LanguageIndex(DWORD id) {
  static const struct {
    DWORD id;
    int index;
  } kTable[] = {{1028, 1}, {2052, 2}, {1036, 3}, {1031, 4},  {1045, 5},  {1049, 6},
                {3082, 7}, {1046, 8}, {1040, 9}, {1055, 10}, {1025, 11}, {1065, 12}};
  DebugLine(u"CountryVal = %d", static_cast<int>(id));
  // English, 1033, is not in the table and so shares index 0 with unknown ids.
  int index = 0;
  for (const auto& e : kTable) {
    if (e.id == id) index = e.index;
  }
  DebugLine(u"index = %d", index);
  return index;
}

int SM_Main(int argc, char** argv) {
  // Must come first: it wipes the whole state, including any default set earlier.
  std::memset(&g_SM, 0, sizeof g_SM);
  g_SM.LanguageId = 1033;
  MISC_GetPathName(g_SM.StatusFile, MAX_PATH, PATH_SHARED_DOCS | PATH_EXCHANGE_INI);
  SetProgramName();
  StringCchCopyW(g_SM.LanguageFile, MAX_PATH, u"smen.ini");
  g_SM.OsVersionCode = GetOsVersionCode() & 0xFFFF;

  // The table keeps 50 arguments of 259 characters; the rest is cut off.
  DebugLine(u"%d", argc);
  // Every argument is converted and logged at full length first; the second loop logs what the
  // table really keeps, so a cut shows up as a difference between the two lines.
  std::vector<std::u16string> wide;
  for (int i = 0; i < argc; ++i) {
    wide.push_back(plat::FromUtf8(argv[i] ? argv[i] : ""));
    DebugLine(u"argv[%d] = %s", i, wide.back().c_str());
  }
  for (int i = 0; i < argc && i < SM_MAX_ARGS; ++i) {
    lstrcpynW(g_SM.Args[i], wide[static_cast<size_t>(i)].c_str(), SM_ARG_CHARS);
    g_SM.ArgCount = i + 1;
    DebugLine(u"argv[%d] = %s", i, g_SM.Args[i]);
  }
  // The view points into g_SM and stays valid for the whole run. Matching is exact and
  // case-sensitive, and with no arguments the verb is empty and matches nothing.
  std::u16string_view verb = Arg(1);
  if (verb == u"CreateTextBMP") {
    DebugLine(u"SM_PARAM_BMP");
    SM_CreateTextBMPUsingIni_New(Arg(2));
  } else if (verb == u"PREHEAT") {
    DebugLine(u"SM_PARAM_PREHEAT");
    SM_Preheat(Arg(2));
  } else if (verb == u"uninstall") {
    DebugLine(u"SM_PARAM_UNINSTALL");
    Uninstall();
  } else if (verb == u"install") {
    DebugLine(u"SM_PARAM_INSTALL");
    Install();
    return Resident();
  } else if (verb == u"SetATM") {
    DebugLine(u"SM_PARAM_ATM_SET");
    StoreSetting(u"AtmMode");
  } else if (verb == u"charset") {
    DebugLine(u"SM_PARAM_LANGUAGE");
    StoreSetting(u"Language");
  } else if (verb == u"security") {
    DebugLine(u"SECURITY_DIALOG");
    Security();
  } else if (verb == u"accounting") {
    DebugLine(u"accounting");
    Accounting();
  }
  return 1;
}
