// The spooler's printer calls: printer events and driver upgrades.
#include <sheets/setui.h>

#include <settings/config.h>
#include <support/net.h>
#include <support/trace.h>

BOOL DrvUpgradePrinter(DWORD level, BYTE* info) {
  const auto* upgrade = reinterpret_cast<const DRIVER_UPGRADE_INFO_1W*>(info);
  if (level == 1 && upgrade && upgrade->pPrinterName) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (OpenPrinterW(upgrade->pPrinterName, &printer, &defaults)) {
      ClosePrinter(printer);
      return TRUE;
    }
  }
  Dbg_TraceError(u"DrvUpgradePrinter", u"upgrade driver fail!");
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL DrvPrinterEvent(LPWSTR printerName, int event, DWORD flags, LONG_PTR) {
  constexpr LPCWSTR kName = u"DrvPrinterEvent";
  Dbg_Trace(kName, u"In, event = %d, flags = 0x%x", event, flags);
  switch (event) {
    case PRINTER_EVENT_CONFIGURATION_CHANGE:
    case PRINTER_EVENT_ADD_CONNECTION:
    case PRINTER_EVENT_ATTRIBUTES_CHANGED:
      if (!MISC_SetPrinterInfo(printerName)) Dbg_Trace(kName, u"MISC_SetPrinterInfo Fail!");
      break;
    case PRINTER_EVENT_INITIALIZE:
    // A cache refresh runs in the spooler under the client's identity; this
    // platform has one identity, so there is nothing to revert to first.
    case PRINTER_EVENT_CACHE_REFRESH:
      MISC_SetMACbyIP(printerName);
      break;
    default:
      break;
  }
  return TRUE;
}
