// The printer events the spooler sends to the printer's interface library
// (DrvPrinterEvent). The platform does not link that library: whoever
// loads it for the spooler hands its entry point over here.
#pragma once

#include <win/windef.h>

namespace plat {

using PrinterEventFn = BOOL (*)(LPWSTR printerName, int event, DWORD flags, LONG_PTR parameter);

// The interface library's DrvPrinterEvent; null to forget it.
void SetPrinterEventHook(PrinterEventFn hook);
bool HasPrinterEventHook();

// Sends the event (PRINTER_EVENT_*) to the interface library: its answer,
// or FALSE with ERROR_MOD_NOT_FOUND when no library is loaded.
BOOL SendPrinterEvent(LPCWSTR printerName, int event, DWORD flags);

}  // namespace plat
