// The status monitor's dialogs that ask the user for what a job needs
// before the rendering driver may build it: the stored or secure job's
// identifier and password (dialog 103, verb "security") and the user
// authentication's name and password (dialog 108, verb "accounting"). The
// answers go into the printer's data; passwords only sealed with the key
// the driver started the program with (support/answer.h).
#pragma once

#include <win/winuser.h>

// Dialog numbers and control ids.
inline constexpr int SM_DLG_SECURITY = 103;
inline constexpr int SM_DLG_ACCOUNTING = 108;
inline constexpr int SM_ID_SEC_ID = 1013;        // edit: the job identifier
inline constexpr int SM_ID_SEC_PASSWORD = 1014;  // edit (masked): the password
inline constexpr int SM_ID_SEC_DELETE = 1015;    // check box: delete after printing
inline constexpr int SM_ID_SEC_OK = 1057;
inline constexpr int SM_ID_ACT_NAME = 1031;
inline constexpr int SM_ID_ACT_PASSWORD = 1032;  // masked
inline constexpr int SM_ID_ACT_OK = 1038;
inline constexpr int SM_SEC_LIMIT = 16;  // characters of each field
inline constexpr int SM_ACT_LIMIT = 28;

// Registers dialogs 103 and 108 (once; later calls do nothing).
void SM_RegisterSecurityDialogs();

// Runs the secure-print dialog for security type 1 (stored job) or 2
// (secure job) on printer, texts by language index. IDOK once the answers
// are stored; IDCANCEL when the user cancels or no one could be asked (no
// desktop); 0 for another type (nothing shown).
INT_PTR SM_SecurityDialog(DWORD type, LPCWSTR printer, int languageIndex);
// Runs the user authentication dialog; IDOK or IDCANCEL as above.
INT_PTR SM_AccountingDialog(LPCWSTR printer, int languageIndex);

// The dialogs' procedures (Secure_CmdProc is the command part of the first).
INT_PTR Secure_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR Secure_CmdProc(HWND dialog, WPARAM wParam, LPARAM lParam);
INT_PTR Accounting_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
