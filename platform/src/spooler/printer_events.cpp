// The spooler's printer events (plat/printer_events.h).
#include <plat/printer_events.h>

#include <atomic>
#include <string>

#include <win/winbase.h>

namespace plat {
namespace {

std::atomic<PrinterEventFn> g_hook{nullptr};

}  // namespace

void SetPrinterEventHook(PrinterEventFn hook) { g_hook = hook; }

bool HasPrinterEventHook() { return g_hook.load() != nullptr; }

BOOL SendPrinterEvent(LPCWSTR printerName, int event, DWORD flags) {
  PrinterEventFn hook = g_hook;
  if (!hook || !printerName) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // The entry point takes the name as a writable string.
  std::u16string name(printerName);
  return hook(name.data(), event, flags, 0);
}

}  // namespace plat
