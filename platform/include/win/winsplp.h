// The port monitor interface of the spooler: the table of entries a port
// monitor (or a language monitor above one) gives the spooler, and the
// entry a language monitor exports to hand its table over.
#pragma once

#include "windef.h"

// The entries in the order the spooler knows them (17 pointers). A monitor
// leaves the entries it does not offer null. Window arguments are opaque.
struct MONITOR {
  BOOL (*pfnEnumPorts)(LPWSTR name, DWORD level, LPBYTE ports, DWORD cb, LPDWORD needed, LPDWORD returned);
  BOOL (*pfnOpenPort)(LPWSTR name, HANDLE* port);
  BOOL (*pfnOpenPortEx)(LPWSTR portName, LPWSTR printerName, HANDLE* port, MONITOR* below);
  BOOL (*pfnStartDocPort)(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level, LPBYTE docInfo);
  BOOL (*pfnWritePort)(HANDLE port, LPBYTE buf, DWORD cb, LPDWORD written);
  BOOL (*pfnReadPort)(HANDLE port, LPBYTE buf, DWORD cb, LPDWORD read);
  BOOL (*pfnEndDocPort)(HANDLE port);
  BOOL (*pfnClosePort)(HANDLE port);
  BOOL (*pfnAddPort)(LPWSTR name, void* window, LPWSTR monitorName);
  BOOL (*pfnAddPortEx)(LPWSTR name, DWORD level, LPBYTE buf, LPWSTR monitorName);
  BOOL (*pfnConfigurePort)(LPWSTR name, void* window, LPWSTR portName);
  BOOL (*pfnDeletePort)(LPWSTR name, void* window, LPWSTR portName);
  BOOL (*pfnGetPrinterDataFromPort)(HANDLE port, DWORD controlId, LPWSTR valueName, LPWSTR inBuf, DWORD cbIn,
                                    LPWSTR outBuf, DWORD cbOut, LPDWORD returned);
  BOOL (*pfnSetPortTimeOuts)(HANDLE port, void* timeouts, DWORD reserved);
  BOOL (*pfnXcvOpenPort)(LPCWSTR object, DWORD access, HANDLE* xcv);
  DWORD (*pfnXcvDataPort)(HANDLE xcv, LPCWSTR dataName, BYTE* in, DWORD cbIn, BYTE* out, DWORD cbOut,
                          DWORD* needed);
  BOOL (*pfnXcvClosePort)(HANDLE xcv);
};

// The table with its size in bytes first (144 on a 64-bit system).
struct MONITOREX {
  DWORD dwMonitorSize;
  MONITOR Monitor;
};

static_assert(sizeof(MONITOR) == 17 * sizeof(void*));
static_assert(sizeof(void*) != 8 || sizeof(MONITOREX) == 144);

// Exported by a language monitor; called once by the spooler with the
// monitor's registry path. The table, or null with the last error set.
extern "C" MONITOREX* InitializePrintMonitor(LPWSTR registryPath);
