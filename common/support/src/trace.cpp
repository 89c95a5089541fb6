// The trace log: per-module switches from printer data, lines to the
// debugger output and the shared log file. One state per deliverable; a lock
// keeps lines of several threads whole.
#include <support/trace.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

#include <support/misc.h>
#include <win/strsafe.h>
#include <win/winnls.h>

namespace {

// Builds trace lines in one shared buffer and sends each to the debugger and, when switched on, to
// a log file. Dbg_Init loads the switches and picks the module; until it has run with a non-zero
// debug level, LevelOfModule answers 0 and no trace line comes out. Dbg_Trace and Dbg_TraceError
// go through TraceLine and show the name they are given, without indent. Dbg_Print uses the indent
// and name stack kept by Dbg_Enter and Dbg_Leave, so those two must be called in pairs. Helpers
// that touch the line buffer expect the lock to be held.
constexpr int kStackEntries = 50;
constexpr int kNameChars = 50;
constexpr int kLineChars = 1536;
constexpr int kNarrowBytes = 1024;
constexpr int kMaxIndent = 512;
constexpr const char16_t* kErrorTail = u"-------------------------------------->ERROR";

struct TraceState {
  DWORD debugLevel = 0;
  DWORD writeToFile = 0;
  DWORD switchDrv = 0, switchUI = 0, switchLM = 0, switchSM = 0, switchLib = 0;
  DWORD module = TRACE_MODULE_NONE;
  // Room for five characters and the terminator, the length of the longest prefix, such as Drv::.
  WCHAR prefix[6] = {};
  char fill = 0;
  int indent = 0;
  WCHAR names[kStackEntries][kNameChars] = {};
  int depth = 0;
  WCHAR line[kLineChars] = {};
  char narrow[kNarrowBytes] = {};
  WCHAR logPath[MAX_PATH] = {};
};

TraceState g_trace;
std::mutex g_traceMutex;
// The switch of this deliverable's module, read before the lock by every
// trace call (most find it 0 and return); set only by Dbg_Init.
std::atomic<DWORD> g_moduleLevel{0};

struct ModuleInfo {
  const char16_t* prefix;
  char fill;
};

const ModuleInfo* InfoOf(DWORD module) {
  static const ModuleInfo kInfo[] = {
      {u"LM::", '@'}, {u"SM::", '='}, {u"UI::", '+'}, {u"Drv::", '-'}, {u"T32::", '#'}};
  // Modules count from 1, the table from 0. For a null answer Dbg_Init leaves prefix and fill as
  // they were.
  return module >= 1 && module <= 5 ? &kInfo[module - 1] : nullptr;
}

// Sends the line built in g_trace.line; caller holds the lock.
void EmitLine() {
  OutputDebugStringW(g_trace.line);
  if (!g_trace.writeToFile) return;
  FILE* f = _wfopen(g_trace.logPath, u"a+");
  if (!f) return;
  // Cut at the narrow buffer rather than fail: the line still says most.
  int len = lstrlenW(g_trace.line);
  int n = 0;
  while (len > 0) {
    n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, g_trace.line, len, g_trace.narrow,
                            kNarrowBytes - 1, nullptr, nullptr);
    if (n > 0) break;
    // The conversion answers 0 when the bytes do not fit. A line of 1,200 characters is first cut
    // to 1,023; if multibyte characters still overflow, one more character goes each round.
    len = len > kNarrowBytes - 1 ? kNarrowBytes - 1 : len - 1;
  }
  std::fwrite(g_trace.narrow, 1, static_cast<size_t>(n), f);
  std::fwrite("\r\n", 1, 2, f);
  std::fclose(f);
}

// Appends text to the line buffer, cutting at its end.
void Append(LPCWSTR text) {
  StringCchCatW(g_trace.line, kLineChars, text);
}

void AppendFormat(LPCWSTR format, va_list args) {
  // The terminator lies inside the buffer, so the room left is at least 1.
  int len = lstrlenW(g_trace.line);
  StringCchVPrintfW(g_trace.line + len, static_cast<size_t>(kLineChars - len), format, args);
}

void AppendFill(int count) {
  if (count < 0) count = 0;
  // Of the 1,536 characters, 1,024 stay free for the text however deep the nesting.
  if (count > kMaxIndent) count = kMaxIndent;
  int len = lstrlenW(g_trace.line);
  for (int i = 0; i < count && len < kLineChars - 1; ++i) {
    g_trace.line[len++] = static_cast<unsigned char>(g_trace.fill);
  }
  g_trace.line[len] = 0;
}

DWORD LevelOfModule() { return g_moduleLevel.load(std::memory_order_relaxed); }

// The switch that Dbg_Init's settings give the module; caller holds the lock.
DWORD SwitchOfModule() {
  if (g_trace.debugLevel == 0) return 0;
  switch (g_trace.module) {
    case TRACE_MODULE_LM: return g_trace.switchLM;
    case TRACE_MODULE_SM: return g_trace.switchSM;
    case TRACE_MODULE_UI: return g_trace.switchUI;
    case TRACE_MODULE_DRV: return g_trace.switchDrv;
    case TRACE_MODULE_LIB: return g_trace.switchLib;
    default: return 0;
  }
}

void TraceLine(LPCWSTR name, bool error, LPCWSTR format, va_list args) {
  std::lock_guard lock(g_traceMutex);
  // Looked up again under the lock, as Dbg_Init may have changed the switches since the caller's
  // check.
  if (!LevelOfModule()) return;
  g_trace.line[0] = 0;
  // For prefix LM::, name Open and a format giving n=3, the line reads LM::[Open]::n=3.
  StringCchPrintfW(g_trace.line, kLineChars, u"%s[%s]%s", g_trace.prefix, name ? name : u"", u"::");
  if (format) AppendFormat(format, args);
  if (error) Append(kErrorTail);
  EmitLine();
}

}  // namespace

void Dbg_Init(DWORD module, HANDLE printer) {
  // A value the printer lacks keeps the current one; the printer data are
  // read outside the lock, so the current values are taken first.
  DWORD debugLevel, writeToFile, drv, ui, lm, sm, lib;
  {
    std::lock_guard lock(g_traceMutex);
    debugLevel = g_trace.debugLevel, writeToFile = g_trace.writeToFile;
    drv = g_trace.switchDrv, ui = g_trace.switchUI, lm = g_trace.switchLM;
    sm = g_trace.switchSM, lib = g_trace.switchLib;
  }
  debugLevel = MISC_GetPrinterDataDWORD(printer, u"DebugLevel", debugLevel);
  writeToFile = MISC_GetPrinterDataDWORD(printer, u"WMsg2File", writeToFile);
  drv = MISC_GetPrinterDataDWORD(printer, u"Drv", drv);
  ui = MISC_GetPrinterDataDWORD(printer, u"UI", ui);
  lm = MISC_GetPrinterDataDWORD(printer, u"LM", lm);
  sm = MISC_GetPrinterDataDWORD(printer, u"SM", sm);
  lib = MISC_GetPrinterDataDWORD(printer, u"DLL32", lib);
  WCHAR logPath[MAX_PATH] = {};
  if (writeToFile) {
    // A failure leaves whatever the call returned; lines then fail to open.
    MISC_GetPathName(logPath, MAX_PATH, PATH_SHARED_DOCS | PATH_DIRECTORY);
    StringCchCatW(logPath, MAX_PATH, u"GDI_Driver");
    StringCchCatW(logPath, MAX_PATH, u".log");
  }

  std::lock_guard lock(g_traceMutex);
  g_trace.indent = 0;
  g_trace.depth = 0;
  // Names of an earlier run must not show under entries that were hidden.
  for (auto& name : g_trace.names) name[0] = 0;
  g_trace.module = module;
  g_trace.debugLevel = debugLevel;
  g_trace.writeToFile = writeToFile;
  g_trace.switchDrv = drv;
  g_trace.switchUI = ui;
  g_trace.switchLM = lm;
  g_trace.switchSM = sm;
  g_trace.switchLib = lib;
  g_moduleLevel.store(SwitchOfModule(), std::memory_order_relaxed);
  WCHAR summary[512];
  StringCchPrintfW(summary, 512,
                   u"debug level = %d\nWrite debug to file = %d\nfilter debug = %d\n"
                   u"UI debug = %d\nLM debug = %d\nSM debug = %d\nLIB32 debug = %d\n",
                   debugLevel, writeToFile, drv, ui, lm, sm, lib);
  OutputDebugStringW(summary);
  if (writeToFile) StringCchCopyW(g_trace.logPath, MAX_PATH, logPath);
  if (debugLevel == 0) return;
  if (const ModuleInfo* info = InfoOf(module)) {
    StringCchCopyW(g_trace.prefix, 6, info->prefix);
    g_trace.fill = info->fill;
  }
}

DWORD GetDebugLevel() { return LevelOfModule(); }

void Dbg_Trace(LPCWSTR name, LPCWSTR format, ...) {
  if (!LevelOfModule()) return;
  va_list args;
  va_start(args, format);
  TraceLine(name, false, format, args);
  va_end(args);
}

void Dbg_TraceError(LPCWSTR name, LPCWSTR format, ...) {
  if (!LevelOfModule()) return;
  va_list args;
  va_start(args, format);
  TraceLine(name, true, format, args);
  va_end(args);
}

void Dbg_Print(WORD level, LPCWSTR format, ...) {
  if (!LevelOfModule()) return;
  std::lock_guard lock(g_traceMutex);
  if (level < g_trace.debugLevel) return;
  va_list args;
  va_start(args, format);
  g_trace.line[0] = 0;
  AppendFill(g_trace.indent);
  Append(g_trace.prefix);
  if (g_trace.depth > 0) Append(g_trace.names[g_trace.depth - 1]);
  Append(u"::");
  if (format) AppendFormat(format, args);
  va_end(args);
  if (level == 4) Append(kErrorTail);
  EmitLine();
}

void Dbg_Enter(WORD, LPCWSTR name) {
  std::lock_guard lock(g_traceMutex);
  int oldIndent = g_trace.indent;
  // Counted even when nothing is printed, so that Dbg_Leave stays in step. The line itself uses
  // the old indent but shows the new number: a first call prints LM::Open in, 2 and one nested in
  // it @@LM::Read in, 4.
  g_trace.indent += 2;
  if (LevelOfModule() && g_trace.debugLevel < 2) {
    if (g_trace.depth < kStackEntries) {
      lstrcpynW(g_trace.names[g_trace.depth], name ? name : u"", kNameChars);
    }
    g_trace.line[0] = 0;
    AppendFill(oldIndent);
    Append(g_trace.prefix);
    int len = lstrlenW(g_trace.line);
    StringCchPrintfW(g_trace.line + len, static_cast<size_t>(kLineChars - len), u"%s in, %d",
                     name ? name : u"", g_trace.indent);
    EmitLine();
  }
  // Deeper nesting than the stack holds keeps the innermost name in reach.
  if (g_trace.depth < kStackEntries) ++g_trace.depth;
}

void Dbg_Leave(WORD) {
  std::lock_guard lock(g_traceMutex);
  // An unmatched leave stops at 0 instead of going negative, which would index before the name
  // stack.
  g_trace.indent = g_trace.indent - 2 < 0 ? 0 : g_trace.indent - 2;
  g_trace.depth = g_trace.depth - 1 < 0 ? 0 : g_trace.depth - 1;
  if (LevelOfModule() && g_trace.debugLevel == 1) {
    g_trace.line[0] = 0;
    AppendFill(g_trace.indent);
    Append(g_trace.prefix);
    int len = lstrlenW(g_trace.line);
    // After the decrement, depth is the slot the matching Dbg_Enter filled.
    StringCchPrintfW(g_trace.line + len, static_cast<size_t>(kLineChars - len), u"%s out",
                     g_trace.names[g_trace.depth]);
    EmitLine();
    OutputDebugStringW(u" ");
  }
}
