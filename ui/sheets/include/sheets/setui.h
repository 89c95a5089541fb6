// The exports of setui, the printer interface library, and the routines
// behind them that need no window: capability answers, record conversion,
// non-interactive document properties, printer events and upgrades, and
// the driver's own paper forms.
#pragma once

#include <settings/tables.h>
#include <win/winddiui.h>
#include <win/wingdi_dc.h>
#include <win/winspool.h>

#define SETUI_EXPORT extern "C" __attribute__((visibility("default")))

// ---- exports ------------------------------------------------------------------------
// The answer of a capability (see the DC_* numbers): a count or value, or -1
// for an unknown capability and on failure. `output` receives the entries
// when given; `devmode` is merged into the defaults first (none: the
// defaults answer).
SETUI_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD capability, void* output,
                                         DEVMODEW* devmode);
// 1301 (the record's size) for mode 0 or without an output record, touching
// nothing; otherwise 1 (OK), 2 (cancel) or a negative failure.
SETUI_EXPORT LONG DrvDocumentProperties(void* window, HANDLE printer, LPWSTR deviceName, DEVMODEW* output,
                                        DEVMODEW* input, DWORD mode);
// The sheet host's record of a property-sheet run (declared by the host).
struct PROPSHEETUI_INFO;
// The document sheet, called by the sheet host with each reason (the info's
// lParamInit a DOCUMENTPROPERTYHEADER). Without the host's record (info
// null) the parameter is the header: the printer's configuration and
// capability answers are refreshed and SimpleDocumentProperties answers.
SETUI_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LONG_PTR parameter);
// The printer sheet (the info's lParamInit a DEVICEPROPERTYHEADER).
SETUI_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LONG_PTR parameter);
// The advanced document sheet: 1301 without an output record, else whether
// the sheet ended with OK.
SETUI_EXPORT LONG DrvAdvancedDocumentProperties(void* window, HANDLE printer, LPWSTR deviceName, DEVMODEW* output,
                                                DEVMODEW* input);
// The printer sheet of a printer; TRUE when it ended with OK.
SETUI_EXPORT BOOL PrinterProperties(void* window, HANDLE printer);
// Start-document and start-page hand the graphics driver the application's
// device context (escape 6001); TRUE for the known events, FALSE else.
SETUI_EXPORT int DrvDocumentEvent(HANDLE printer, HDC dc, int event, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out);
struct UIDATA;
// Adds the sheet's pages through the host's function: the printer sheet's
// one page, or the document pages the model and the printer's capability
// word show (those built so far). 1, or 0 when the host refused a page.
SETUI_EXPORT int UI_PropSheets(UIDATA* record);
// The document pages (dialog numbers, in order) the model and the
// capability word show, whether built or not; their count.
int UI_DocumentPageSet(const UIDATA* record, DWORD capability, int* dialogs, int max);
// Validates the job's record; always accepts the job.
SETUI_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* query);
SETUI_EXPORT BOOL DrvUpgradePrinter(DWORD level, BYTE* info);
SETUI_EXPORT BOOL DrvPrinterEvent(LPWSTR printerName, int event, DWORD flags, LONG_PTR parameter);
// Whether the printer's sheet would allow the settings of the record (merged
// into the printer's defaults as the document sheet merges it): 1 when it
// would; 0 when a setting's control would be disabled, -1 when the printer
// cannot be read, each with the reason (cut to reasonSize, always ended;
// "" for 1). For callers that set options without a window (print
// commands, the print server).
inline constexpr LONG UI_SETTINGS_ALLOWED = 1;
inline constexpr LONG UI_SETTINGS_CONFLICT = 0;
inline constexpr LONG UI_SETTINGS_NO_PRINTER = -1;
SETUI_EXPORT LONG UI_CheckSettingConflicts(HANDLE printer, const DEVMODEW* record, char* reason, DWORD reasonSize);
// DrvConvertDevMode is exported too (its body is the shared settings code).

// ---- behind the exports ------------------------------------------------------------
// The non-interactive document properties of a header: 1301 for mode 0 or
// without an output record, 1 when done, -1 when the printer cannot be read.
LONG SimpleDocumentProperties(DOCUMENTPROPERTYHEADER* header);
// Document properties: with DM_PROMPT the document sheet through the
// sheet host (its result: 1 OK, 0 cancelled, negative when it could not
// run), else SimpleDocumentProperties.
LONG PsDocumentProperties(void* window, HANDLE printer, LPWSTR deviceName, DEVMODEW* output, DEVMODEW* input,
                          DWORD mode);

// The smallest (DC_MINEXTENT) or largest (DC_MAXEXTENT) paper of the list
// (ended by code 0): width in the low 16 bits, length in the high 16 bits,
// 0.1 mm, each at most 32767. The user-defined entry counts with the printer's "PrintArea"
// minimum (1100 x 1500 without a printer) for the minimum extent.
DWORD PsCalcMinMaxExtent(HANDLE printer, const PaperEntry* paperList, WORD capability);
// The enabled resolutions as (x, y) LONG pairs into output (room for
// RES_TABLE_COUNT pairs) when given; 1200 dpi only with one of the
// capability word's 1200-dpi bits. The count.
DWORD PsEnumResolutions(LONG* output, DWORD capabilityWord);

// The capability refresh of a document sheet: at most once per 5 s by the
// tick count (and again after the count wrapped), the capability query is
// run and, on success, the tick stored. 1 when a query ran with success.
inline constexpr DWORD UI_CAP_REFRESH_MS = 5000;
int UI_RefreshCapability(HANDLE printer, LPCWSTR printerName);
// The tick source of the refresh (GetTickCount); tests replace it.
using UiTickFn = DWORD (*)();
void UI_SetTickSource(UiTickFn tick);

// ---- process-wide state -------------------------------------------------------------
struct SetuiProcessState {
  HANDLE module;        // this library
  BOOL metric;          // IsMetricCountry at load
  DWORD osVersionCode;  // GetOsVersionCode at load
};
const SetuiProcessState& UI_ProcessState();
// The load and unload steps (run when the library is loaded and unloaded).
void UI_AttachProcess();
void UI_DetachProcess();
// Whether the host process is one of the driver test programs.
BOOL UI_IsDriverTestProgram();

// The bitmap cache: one slot per bitmap resource 1000..1205, each loaded
// on its first use and kept until the library is unloaded.
inline constexpr int UI_BITMAP_FIRST = 1000;
inline constexpr int UI_BITMAP_LAST = 1205;
using UiBitmapLoadFn = HANDLE (*)(HANDLE module, int resource);
using UiBitmapFreeFn = void (*)(HANDLE bitmap);
// The cached bitmap of a resource, loaded through load on first use; null
// for a number outside the range or when loading fails (tried again next
// time).
HANDLE UI_GetBitmap(int resource, UiBitmapLoadFn load, UiBitmapFreeFn release);
// Clears the cache once per process (the first sheet of the process).
void UI_InitBitmapCache();
// Releases every cached bitmap and clears the initialised flag.
void txUnloadDll();
int UI_CachedBitmapCount();

// ---- the driver's paper forms ---------------------------------------------------------
#pragma pack(push, 1)
// Driver form record: 76 bytes, little-endian.
//
//   offset size field
//   0      64   Name      UTF-16[32]
//   64     8    cx, cy    0.001 mm
//   72     2    reserved
//   74     2    Code      the form's code, 270 and up
struct DRIVER_FORM {
  WCHAR Name[32];
  LONG cx;
  LONG cy;
  SHORT reserved;
  SHORT Code;
};
#pragma pack(pop)
static_assert(sizeof(DRIVER_FORM) == 76);
static_assert(offsetof(DRIVER_FORM, cx) == 64);
static_assert(offsetof(DRIVER_FORM, Code) == 74);

inline constexpr SHORT DRIVER_FORM_FIRST_CODE = 270;

// The driver-marked spooler forms as records into buffer (while 76 bytes
// remain) or, without a buffer, only counted. The enumeration's success.
BOOL EnumDriverForms(HANDLE printer, BYTE* buffer, DWORD cbBuffer, DWORD* bytesOut, DWORD* countOut);
// Adds the form with the smallest free code from 270 up; the code goes into
// the record and *code.
BOOL AddDriverForm(HANDLE printer, DRIVER_FORM* form, SHORT* code);
BOOL DeleteDriverForm(HANDLE printer, LPCWSTR name);
// Replaces the spooler form of the record's name (size and code).
BOOL SetDriverForm(HANDLE printer, const DRIVER_FORM* form);
