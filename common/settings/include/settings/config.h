// The printer configuration data: the model's values in the driver settings
// key, their copy into the printer data, and the lists, limits and default
// set built from the list texts ("DriverPaperFormat", "DriverMediaType",
// "DriverPaperTray", "PrintArea", "DefaultDM").
#pragma once

#include <win/winbase.h>

#include "tables.h"

// The driver settings key below the local machine root; %s is the driver
// name (or the status monitor's program name without its extension).
inline constexpr const char16_t* DRIVER_SETTINGS_KEY = u"software\\Quorlen\\Printer\\%s";

// Longest list text read from the printer data or the driver settings.
inline constexpr DWORD MAX_LIST_TEXT = 1024;

// The printer's paper list from "DriverPaperFormat": list holds
// MAX_PAPER_LIST + 1 entries and is always ended by a code 0. Returns the
// number of papers.
int MISC_FillPaperFromINF(LPCWSTR text, PaperEntry* list, const PaperEntry* table);
// The media and tray lists: list holds MAX_MEDIA_LIST + 1 entries (trays:
// MAX_TRAY_LIST + 1), ended by a code 0. Returns the count.
int FillMediatypeFromINF(LPCWSTR text, ItemEntry* list);
int FillTrayFromINF(LPCWSTR text, ItemEntry* list);

// "PrintArea": minimum width, maximum width, minimum length, maximum length
// in 0.1 mm; absent values are 0. Returns the number read.
int MISC_FillPrintableArea(HANDLE printer, LONG area[4]);

// "DefaultDM": the model's default set.
struct DefaultSet {
  BYTE TextAsBlack;
  SHORT QualityMode;
  BYTE CustomFeature;
  WORD PJLTimeOut;
  DWORD fwDriverCompare;
  LONG Density;
};
// Missing fields stay 0. Returns the number of fields read.
int MISC_FillDefaultSet(HANDLE printer, DefaultSet* set);
int SET_ParseDefaultSet(LPCWSTR text, DefaultSet* set);

// One value of the printer's driver settings key (named after its driver).
// 1 on success; on failure the number is 0 and the text empty.
int MISC_GetValueFromDriverSetting(HANDLE printer, LPCWSTR name, DWORD* value);
int MISC_GetStringFromDriverSetting(HANDLE printer, LPCWSTR name, LPWSTR buf, DWORD cbBuf);

// Refreshes the printer data of a local printer from its driver settings.
// 1 when the refresh ran to its end, else 0.
int MISC_SetPrinterInfo(LPCWSTR printerName);

// The companion program paths a sheet keeps (part of its sheet record).
struct ProgramPaths {
  WCHAR wmAppName[MAX_PATH];
  WCHAR TvxDriverUI[MAX_PATH];
  WCHAR smAppName[MAX_PATH];
};
// Moves each program path that lies outside the printer driver directory
// into it (keeping the file name), in paths and in the printer data.
void RegDataCorrection(HANDLE printer, ProgramPaths* paths);

