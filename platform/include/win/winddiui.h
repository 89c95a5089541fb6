// The printer interface library's side of the spooler: the records the
// spooler and applications hand a printer interface library, the
// capability numbers of DrvDeviceCapabilities, the document-properties
// modes and the printer events.
#pragma once

#include "winbase.h"
#include "wingdi.h"

// ---- DrvDocumentProperties and the document sheet ------------------------------
// fMode bits of a document-properties call.
inline constexpr DWORD DM_UPDATE = 1;        // the output record receives the result
inline constexpr DWORD DM_COPY = 2;          // the same
inline constexpr DWORD DM_PROMPT = 4;        // show the sheet
inline constexpr DWORD DM_MODIFY = 8;        // the input record is merged
inline constexpr DWORD DM_ADVANCED = 0x10;
inline constexpr DWORD DM_NOPERMISSION = 0x20;  // the caller may not change the record

// The document header of a document-properties call: 48 bytes.
struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  DEVMODEW* pdmIn;
  DEVMODEW* pdmOut;
  DWORD cbOut;
  DWORD fMode;
};
static_assert(sizeof(void*) != 8 || sizeof(DOCUMENTPROPERTYHEADER) == 48);

// ---- DevQueryPrintEx -------------------------------------------------------------
struct DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  DEVMODEW* pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
};

// ---- DrvUpgradePrinter -----------------------------------------------------------
struct DRIVER_UPGRADE_INFO_1W {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
};

// ---- DrvPrinterEvent ---------------------------------------------------------------
inline constexpr int PRINTER_EVENT_CONFIGURATION_CHANGE = 0;
inline constexpr int PRINTER_EVENT_ADD_CONNECTION = 1;
inline constexpr int PRINTER_EVENT_DELETE_CONNECTION = 2;
inline constexpr int PRINTER_EVENT_INITIALIZE = 3;
inline constexpr int PRINTER_EVENT_DELETE = 4;
inline constexpr int PRINTER_EVENT_CACHE_REFRESH = 5;
inline constexpr int PRINTER_EVENT_CACHE_DELETE = 6;
inline constexpr int PRINTER_EVENT_ATTRIBUTES_CHANGED = 7;
inline constexpr DWORD PRINTER_EVENT_FLAG_NO_UI = 0x1;

// ---- DrvDeviceCapabilities ---------------------------------------------------------
// The capability numbers; each answer is a count (or a value) and, for the
// lists, the entries written to the caller's buffer when one is given.
inline constexpr WORD DC_FIELDS = 1;
inline constexpr WORD DC_PAPERS = 2;            // WORD codes
inline constexpr WORD DC_PAPERSIZE = 3;         // POINT pairs, 0.1 mm
inline constexpr WORD DC_MINEXTENT = 4;         // width low 16 bits, length high 16 bits
inline constexpr WORD DC_MAXEXTENT = 5;
inline constexpr WORD DC_BINS = 6;              // WORD codes
inline constexpr WORD DC_DUPLEX = 7;
inline constexpr WORD DC_SIZE = 8;
inline constexpr WORD DC_EXTRA = 9;
inline constexpr WORD DC_VERSION = 10;
inline constexpr WORD DC_DRIVER = 11;
inline constexpr WORD DC_BINNAMES = 12;         // 24 characters each
inline constexpr WORD DC_ENUMRESOLUTIONS = 13;  // LONG pairs
inline constexpr WORD DC_FILEDEPENDENCIES = 14;
inline constexpr WORD DC_TRUETYPE = 15;
inline constexpr WORD DC_PAPERNAMES = 16;       // 64 characters each
inline constexpr WORD DC_ORIENTATION = 17;
inline constexpr WORD DC_COPIES = 18;
inline constexpr WORD DC_COLLATE = 22;
inline constexpr WORD DC_PERSONALITY = 25;      // 32 characters each
inline constexpr WORD DC_MEDIAREADY = 29;       // 64 characters each
inline constexpr WORD DC_STAPLE = 30;
inline constexpr WORD DC_PRINTRATEPPM = 31;
inline constexpr WORD DC_COLORDEVICE = 32;
inline constexpr WORD DC_MEDIATYPENAMES = 34;   // 64 characters each
inline constexpr WORD DC_MEDIATYPES = 35;       // DWORD codes

inline constexpr int CCH_BINNAME = 24;
inline constexpr int CCH_PAPERNAME = 64;
inline constexpr int CCH_PERSONALITY = 32;

// ---- DrvDevicePropertySheets -------------------------------------------------------
inline constexpr WORD DPS_NOPERMISSION = 1;  // the caller may not change the printer

// The printer header of a printer-properties sheet (the sheet host's
// lParamInit).
struct DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
};

// ---- DrvDocumentEvent --------------------------------------------------------------
inline constexpr int DOCUMENTEVENT_CREATEDCPRE = 1;
inline constexpr int DOCUMENTEVENT_CREATEDCPOST = 2;
inline constexpr int DOCUMENTEVENT_RESETDCPRE = 3;
inline constexpr int DOCUMENTEVENT_RESETDCPOST = 4;
inline constexpr int DOCUMENTEVENT_STARTDOC = 5;
inline constexpr int DOCUMENTEVENT_STARTPAGE = 6;
inline constexpr int DOCUMENTEVENT_ENDPAGE = 7;
inline constexpr int DOCUMENTEVENT_ENDDOC = 8;
inline constexpr int DOCUMENTEVENT_ABORTDOC = 9;
inline constexpr int DOCUMENTEVENT_DELETEDC = 10;
