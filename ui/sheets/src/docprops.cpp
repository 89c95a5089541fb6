// The non-interactive document calls: DrvDocumentProperties,
// SimpleDocumentProperties, DevQueryPrintEx, the
// DrvConvertDevMode export and the capability refresh that opens a
// document sheet.
#include <sheets/uidata.h>

#include <capability/capability.h>
#include <support/misc.h>
#include <support/trace.h>

namespace {

// The sheet's own refresh stamp (a millisecond tick count). The capability
// query keeps its time stamp in seconds under "LastTime"; one value for
// both would make each misread the other's.
constexpr LPCWSTR kRefreshTickValue = u"LastTickTime";

UiTickFn g_tick = &GetTickCount;

}  // namespace

void UI_SetTickSource(UiTickFn tick) { g_tick = tick ? tick : &GetTickCount; }

int UI_RefreshCapability(HANDLE printer, LPCWSTR printerName) {
  constexpr LPCWSTR kName = u"UI_RefreshCapability";
  if (!printer) return 0;
  DWORD last = MISC_GetPrinterDataDWORD(printer, kRefreshTickValue, 0);
  DWORD now = g_tick();
  Dbg_Trace(kName, u"last = %u, now = %u", last, now);
  if (now > last && now - last <= UI_CAP_REFRESH_MS) return 0;

  WCHAR version[16] = {};
  MISC_GetPrinterDataString(printer, u"PDM Version", version, sizeof version);
  DWORD value = 0;
  for (LPCWSTR p = version; *p >= u'0' && *p <= u'9' && value < 1000000; ++p) value = value * 10 + (*p - u'0');
  if (value != PDM_VERSION_OEM) {
    static const WCHAR kText[] = u"43521";
    if (SetPrinterDataW(printer, u"PDM Version", REG_SZ, reinterpret_cast<const BYTE*>(kText), sizeof kText) !=
        ERROR_SUCCESS) {
      Dbg_TraceError(kName, u"set APPNAME_PDM_VERSION error");
    }
  }
  if (!Cap_QueryCapability(printerName)) return 0;
  SetPrinterDataW(printer, kRefreshTickValue, REG_DWORD, reinterpret_cast<const BYTE*>(&now), sizeof now);
  return 1;
}

LONG SimpleDocumentProperties(DOCUMENTPROPERTYHEADER* header) {
  constexpr LPCWSTR kName = u"SimpleDocumentProperties";
  if (!header) return -1;
  header->cbOut = DRIVER_DEVMODE_SIZE;
  if (header->fMode == 0 || !header->pdmOut) {
    Dbg_Trace(kName, u"need buffer size = %d", static_cast<int>(DRIVER_DEVMODE_SIZE));
    return static_cast<LONG>(DRIVER_DEVMODE_SIZE);
  }
  UIDATA* record = PSUI_FillUiData(header->hPrinter, header->pdmIn);
  if (!record) {
    Dbg_TraceError(kName, u"PSUI_FillUiData fail!");
    return -1;
  }
  if (header->fMode & (DM_UPDATE | DM_COPY)) ConvertDevmodeOut(&record->WorkDevmode.dm, header->pdmIn, header->pdmOut);
  UI_DestroyHeap(record);
  return 1;
}

LONG DrvDocumentProperties(void* window, HANDLE printer, LPWSTR deviceName, DEVMODEW* output, DEVMODEW* input,
                           DWORD mode) {
  Dbg_Trace(u"DrvDocumentProperties", u"In, mode = 0x%x", mode);
  if (mode == 0 || !output) return static_cast<LONG>(DRIVER_DEVMODE_SIZE);
  LONG rc = PsDocumentProperties(window, printer, deviceName, output, input, mode);
  if (rc > 0) return 1;
  if (rc == 0) return 2;
  return rc;
}

BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* query) {
  if (query && query->pDevMode) {
    alignas(8) DriverDevmode dm;
    SetDefaultDevMode(&dm, nullptr, UI_ProcessState().metric);
    if (!ValidateSetDevMode(&dm, query->pDevMode)) Dbg_Trace(u"DevQueryPrintEx", u"ValidateSetDevMode fail!");
  }
  return TRUE;
}

// The spooler finds the conversion by its plain name; the shared settings
// code keeps its own C++ one.
extern "C" __attribute__((visibility("default"))) BOOL SetuiConvertDevMode(LPCWSTR printerName, const DEVMODEW* in,
                                                                           DEVMODEW* out, LONG* size, DWORD mode)
    __asm__("DrvConvertDevMode");
BOOL SetuiConvertDevMode(LPCWSTR printerName, const DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode) {
  return DrvConvertDevMode(printerName, in, out, size, mode);
}
