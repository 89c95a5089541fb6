// The sheet record UIDATA that every property sheet and every
// non-interactive document-properties call works on, its filling and
// saving, and the conflict model: the 64-bit word of setting states and
// the table of controls it disables.
#pragma once

#include <settings/config.h>
#include <settings/devmode.h>
#include <settings/tables.h>

#include <win/compstui.h>

#include <string>

#include "setui.h"

// ---- sheet modes -----------------------------------------------------------------------
inline constexpr DWORD SHEET_WRITE_BACK = 0x100;  // the result may be written back
inline constexpr DWORD SHEET_DOCUMENT = 0x200;
inline constexpr DWORD SHEET_PRINTER = 0x400;
inline constexpr DWORD SHEET_DOCUMENT_VIEW = 0x200;
inline constexpr DWORD SHEET_DOCUMENT_EDIT = 0x300;
inline constexpr DWORD SHEET_PRINTER_VIEW = 0x400;
inline constexpr DWORD SHEET_PRINTER_EDIT = 0x500;

// ---- ConflictFlag bits: set while the state holds ----------------------------------------
inline constexpr ULONGLONG CF_COLLATE = 0x1;
inline constexpr ULONGLONG CF_REVERSE_ORDER = 0x2;
inline constexpr ULONGLONG CF_TEXT_AS_BLACK = 0x4;
inline constexpr ULONGLONG CF_FIXED_PAPER_SIZE = 0x8;
inline constexpr ULONGLONG CF_NUP = 0x10;
inline constexpr ULONGLONG CF_SCALE_RATIO = 0x20;
inline constexpr ULONGLONG CF_FIT_TO_PAPER = 0x40;
inline constexpr ULONGLONG CF_CENTER_IMAGE = 0x80;
inline constexpr ULONGLONG CF_DUPLEX_ON = 0x100;
inline constexpr ULONGLONG CF_DUPLEX_OFF = 0x200;
inline constexpr ULONGLONG CF_BOOKLET = 0x400;
inline constexpr ULONGLONG CF_BOOKLET_NO_REDUCTION = 0x800;
inline constexpr ULONGLONG CF_JOB_BUILD_ON = 0x1000;
inline constexpr ULONGLONG CF_STORAGE_ON = 0x2000;
inline constexpr ULONGLONG CF_AUTHENTICATION_ON = 0x4000;
inline constexpr ULONGLONG CF_TWIN_COLOR_ON = 0x8000;
inline constexpr ULONGLONG CF_QUALITY_MODE = 0x10000;
inline constexpr ULONGLONG CF_MEDIA_ONE_SIDED = 0x20000;
inline constexpr ULONGLONG CF_PAPER_ONE_SIDED = 0x40000;
inline constexpr ULONGLONG CF_TWIN_COLOR_OFF = 0x80000;
inline constexpr ULONGLONG CF_NEVER = 0x100000;
inline constexpr ULONGLONG CF_TONER_SAVING = 0x200000;
inline constexpr ULONGLONG CF_DUPLEX_FLIP = 0x400000;  // Duplex 171 or 172
inline constexpr ULONGLONG CF_JOB_BUILD_OFF = 0x800000;
inline constexpr ULONGLONG CF_STORAGE_OFF = 0x1000000;
inline constexpr ULONGLONG CF_STORAGE_MODE = 0x2000000;  // SecuryMode 1
inline constexpr ULONGLONG CF_AUTHENTICATION_OFF = 0x4000000;
inline constexpr ULONGLONG CF_TEXT_WATERMARK = 0x8000000;
inline constexpr ULONGLONG CF_IMAGE_WATERMARK = 0x10000000;
inline constexpr ULONGLONG CF_NO_TEXT_WATERMARK = 0x20000000;
inline constexpr ULONGLONG CF_NO_IMAGE_WATERMARK = 0x40000000;
inline constexpr ULONGLONG CF_DOUBLE_SIZE_TWO_SIDED = 0x80000000;
inline constexpr ULONGLONG CF_TEXT_WATERMARKS_FULL = 0x100000000;
inline constexpr ULONGLONG CF_IMAGE_WATERMARKS_FULL = 0x200000000;

struct UIDATA;


using PFNSAVEUISETTING = int (*)(UIDATA* record);
using PFNENUMDRIVERFORMS = BOOL (*)(HANDLE, BYTE*, DWORD, DWORD*, DWORD*);
using PFNADDDRIVERFORM = BOOL (*)(HANDLE, DRIVER_FORM*, SHORT*);
using PFNDELETEDRIVERFORM = BOOL (*)(HANDLE, LPCWSTR);
using PFNSETDRIVERFORM = BOOL (*)(HANDLE, const DRIVER_FORM*);

// Confirmation word.
inline constexpr DWORD UI_CANCELLED = 0;
inline constexpr DWORD UI_OK = 1;
inline constexpr DWORD UI_APPLY = 2;

inline constexpr int UI_FORMAT_NUMBER = 500;

// The sheet record, in its private heap (UI_DestroyHeap frees it and all
// it holds). pSelf and pSelfEnd hold the record's own address: a record
// without both is not one of ours.
struct UIDATA {
  UIDATA* pSelf;
  LONG cbSize;
  LONG FormatNumber;
  DriverDevmode* pDevmode;  // the working settings: &WorkDevmode
  PFNSAVEUISETTING pfnSaveUISetting;
  DWORD Confirm;
  PFNENUMDRIVERFORMS pfnEnumDriverForms;
  PFNADDDRIVERFORM pfnAddDriverForm;
  PFNDELETEDRIVERFORM pfnDeleteDriverForm;
  PFNSETDRIVERFORM pfnSetDriverForm;
  PFNCOMPROPSHEET pfnComPropSheet;
  HANDLE hComPropSheet;
  ULONGLONG ConflictFlag;
  WCHAR szDevName[MAX_PATH];
  WCHAR szDriverName[MAX_PATH];
  WCHAR szUIVersion[50];
  WCHAR szUIWebAddress[50];
  WORD Language;
  WORD LanguageIndex;
  DWORD DriverFeature;
  WORD CompanyLogo;
  WORD PrinterPhoto;
  WORD PageLogo;
  DWORD PrintSpeed;
  DWORD NetPort;
  DWORD ComponentID;
  WCHAR DataFileName[MAX_PATH];
  ProgramPaths Programs;  // TvxDriverUI, smAppName, wmAppName
  WCHAR wmIniFile[MAX_PATH];
  LONG PrintArea[4];  // minimum width, maximum width, minimum length, maximum length (0.1 mm)
  DefaultSet Defaults;
  WCHAR szMediaType[MAX_PATH];
  WCHAR szPaperTray[MAX_PATH];
  WCHAR szPaperFormat[MAX_PATH];
  ItemEntry MediaList[MAX_MEDIA_LIST + 1];
  ItemEntry TrayList[MAX_TRAY_LIST + 1];
  PaperEntry PaperList[MAX_PAPER_LIST + 1];
  BOOL BasicArranged;  // the "Basic" and "Duplex" pages moved their controls
  BOOL DuplexArranged;
  DWORD SheetMode;
  alignas(8) DriverDevmode WorkDevmode;
  HANDLE hPrinter;
  HANDLE hHeap;
  DEVMODEW* pdmInput;
  DEVMODEW* pdmWriteBack;
  UIDATA* pSelfEnd;
};

// Whether the record carries its own address at its start and its end.
BOOL UI_ValidUiData(const UIDATA* record);
// Frees the record's heap (the record with it); null is allowed.
void UI_DestroyHeap(UIDATA* record);

// A new record for the printer with the caller's input record merged in, or
// null (no heap, or the printer's information cannot be read).
UIDATA* PSUI_FillUiData(HANDLE printer, const DEVMODEW* input);
// The same record read without touching the printer: no configuration
// refresh or path correction, no publication, no network address check
// (for checks at print time).
UIDATA* UI_ReadUiData(HANDLE printer, const DEVMODEW* input);
// Writes the result back (document sheets) or updates the printer's
// publication (printer sheets); always 1.
int PSUI_SaveUISetting(UIDATA* record);
// The initial conflict word of the working settings.
ULONGLONG PSUI_InitConflictFlag(const DriverDevmode& dm);
// Recomputes the paper and media bits of the record's conflict word.
void Paper_SetConflict(UIDATA* record);
// The saved user-defined size (printer data "Custom width"/"Custom height",
// 0.1 mm, defaults 1100 x 1500) in hundredths of a millimetre.
void MISC_ReadCustomPaper(HANDLE printer, LONG* width, LONG* length);
// The index of the built-in texts for a language identifier (0 English).
WORD UI_LanguageIndex(DWORD languageId);

// ---- the conflict table ------------------------------------------------------------
struct ConflictRow {
  int control;
  ULONGLONG mask;    // disabled while the conflict word has any of these bits
  const char* text;  // the control as a refusal names it: its text in quotes, or what it is
};
// The 59 rows in the order they are applied.
extern const ConflictRow g_ConflictTable[];
inline constexpr int CONFLICT_ROW_COUNT = 59;

// A page as the conflict model sees it: whether it has a control, and
// enabling or disabling one.
struct ConflictPage {
  void* context;
  BOOL (*hasControl)(void* context, int control);
  void (*enableControl)(void* context, int control, BOOL enable);
};
// Enables and disables the page's controls by the table; rows of controls
// the page lacks are skipped.
void Util_CheckConflictSettingNew(const ConflictPage& page, ULONGLONG conflictFlag);

// The refusal of settings the sheet would not let a user make: the first
// row of the table whose control is disabled by the record's conflict word
// (including the paper and media bits) while the record uses the setting
// that control sets. "" when nothing conflicts, else a sentence naming the
// control and the state that disables it.
std::string UI_ConflictRefusal(const UIDATA& record);
