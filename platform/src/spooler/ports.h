// Transceiver handles, shared between the spooler's printer handles and the
// port monitor: OpenPrinterW and ClosePrinter hand ",Xcv..." names here.
#pragma once

#include <win/winspool.h>

namespace plat {

// Opens ",XcvMonitor Standard TCP/IP Port" or ",XcvPort NAME". Sets the last
// error and returns false on failure.
bool OpenXcvHandle(LPCWSTR name, HANDLE* handle, const PRINTER_DEFAULTSW* defaults);
// True when handle was a live transceiver handle (now closed).
bool CloseXcvHandle(HANDLE handle);

}  // namespace plat
