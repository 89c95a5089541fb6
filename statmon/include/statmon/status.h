// The resident status monitor: a hidden main window whose timer polls the
// language monitor's exchange file, and the status dialog that shows up to
// twelve printer errors beside two pictures of the printer, with a line
// from each text to its place on the picture.
#pragma once

#include <statmon/statmon.h>
#include <win/winuser.h>

inline constexpr int SM_STATUS_CODES = 48;   // codes of a status list
inline constexpr int SM_STATUS_FIELDS = 12;  // texts of the dialog
inline constexpr int SM_PICTURE_SIZE = 170;  // each picture is this square

inline constexpr UINT WM_SM_EXIT = 1026;
inline constexpr UINT WM_SM_PSTATUS = 1027;
inline constexpr UINT WM_LM_ALIVE = 1028;
inline constexpr UINT_PTR SM_TIMER_ID = 1;
// The tray icon's menu: the status window, and ending the monitor.
inline constexpr UINT IDM_TRAY_SHOW = 40001;
inline constexpr UINT IDM_TRAY_QUIT = 40002;
inline constexpr UINT SM_TIMER_MS = 250;

// Resources of the status dialog.
inline constexpr int IDD_STATUS = 102;
inline constexpr int IDC_FIELD_FIRST = 1001;  // 1001..1006 left column, 1007..1012 right
inline constexpr int IDC_DELETE = 1117;
inline constexpr int IDC_GROUP = 1118;
inline constexpr int IDC_CONTINUE = 1119;
inline constexpr int IDB_LOGO = 1120;         // 80 x 20
inline constexpr int IDB_UPPER = 1121, IDB_UPPER_MASK = 1122;
inline constexpr int IDB_LOWER = 1123, IDB_LOWER_MASK = 1124;
inline constexpr int IDB_LOWER_ALT = 1127;    // the lower picture for duplex faults (mask 1124)

// One spot of a status code on a picture. Picture: 0 and 2 the upper, 1
// the lower drawn with the alternate image, 3 the lower. x, y 0: no spot.
struct StatusEntry {
  LONG code;
  LONG x;
  LONG y;
  LONG shown;
  LONG picture;
};
extern StatusEntry StatusPositionTable[SM_STATUS_CODES];

// What the resident monitor keeps between ticks.
struct SM_STATUS_STATE {
  LONG Current[SM_STATUS_CODES];  // the list last shown
  WCHAR StoreName[260];           // the new name of a stored job (code 277)
  LONG LastMsg;                   // the last change mark handled
  LONG LastSpoolerStatus;         // -1: none set
  WCHAR SpoolerPrinter[256];      // the printer it was set on
  int SpoolerGuard;
  HWND Dialog;
  HWND Main;
  WCHAR CodePage[32];             // "codepage" of the language file (kept)
};
extern SM_STATUS_STATE g_SMStatus;

// Registers the status dialog and its pictures from the pictures folder; 1
// when all are there.
int SM_RegisterStatusResources(const char* pictureDir);

// Runs the resident monitor until its window goes or it is told to quit;
// answers the exit code (0 also when the class cannot be registered).
int SM_RunResident();
// The main window's procedure and the dialog's.
LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR MsgDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The main window (hidden, with the trimmed system menu); null on failure.
HWND SM_CreateMainWindow(LPCWSTR className);
// One poll of the exchange file.
void SM_TimerTick();

// Parses a status text ("%4d|" codes, "StoreName|NAME|") into a zero-filled
// list; drops code 112, keeps at most 48 codes; the store name goes into
// storeName (cch characters). Answers the codes kept.
int SM_ReadStatusList(LPCWSTR text, LONG* list, LPWSTR storeName, DWORD cch);
// Sets the shown flags, then the dialog: texts, pictures, lines, buttons;
// a desktop notification names the codes the list adds to the one shown.
void SM_ShowPrinterStatus(const LONG* list);
// The status window for the list shown last (the tray's menu item).
void SM_ShowStatusWindow();
// Indexes of the shown records in display order (at most 12); answers n.
// The first (n + 1) / 2 go to the left column.
int SM_SortXYCoordinate(int* order);
// Draws pictures, lines, markers and texts on the open dialog.
void SM_DrawStatus(HWND dialog);
// Closes the dialog; with reset also the message, spooler status and list.
void SM_CloseDialog(BOOL reset);
// The spooler's printer status for a code; *listed false for codes that
// leave it unchanged.
DWORD SM_SpoolerStatusOf(LONG code, BOOL* listed);
void SM_SetSpoolerStatus(DWORD status);
// Deletes (JOB_CONTROL_DELETE) or restarts the job of "JobID"; TRUE done.
BOOL SM_ControlJob(DWORD command);
// The text of a code from the language file, else its built-in default
// (code 277 with the store name); empty for unknown codes.
void SM_StatusMessage(LONG code, LPWSTR out, DWORD cch);
