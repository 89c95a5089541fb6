// The job pages of the document sheet: "Storage Print", "Authentication",
// "More..." and "Job Build"; their controls, dialogs and procedures, and the
// checked text fields that the storage and authentication pages share.
#pragma once

#include <vector>

#include <plat/dialog_resource.h>

#include <sheets/pages.h>

// "Storage Print" (dialog 107).
inline constexpr int IDC_STORAGE_GROUP = 750, IDC_STORAGE_ENABLE = 751, IDC_STORAGE_MODE = 752,
                     IDC_SECURITY_MODE = 753, IDC_STORAGE_ID = 754, IDC_STORAGE_PWD = 755,
                     IDC_STORAGE_ID_LABEL = 756, IDC_STORAGE_PWD_LABEL = 757, IDC_DELETE_AFTER = 758;
// "Authentication" (dialog 113).
inline constexpr int IDC_USER_NAME = 810, IDC_USER_PWD = 811, IDC_ACCOUNT_GROUP = 812, IDC_ACCOUNT_ENABLE = 813,
                     IDC_USER_NAME_LABEL = 814, IDC_USER_PWD_LABEL = 815;
// "More..." (dialog 816).
inline constexpr int IDC_TIMEOUT = 817, IDC_TIMEOUT_LABEL = 818, IDC_TIMEOUT_UNIT = 819, IDC_TWIN_COLOR = 820,
                     IDC_TWIN_BAR = 821, IDC_TWIN_VALUE = 822, IDC_MONO_BLACK = 827, IDC_MONO_RED = 828,
                     IDC_TWIN_GROUP = 829, IDC_TWIN_RANGE = 830, IDC_TWIN_LINE = 831;
// "Job Build" (dialog 114).
inline constexpr int IDC_BUILD_GROUP = 840, IDC_BUILD_ENABLE = 841, IDC_BUILD_PAGES = 842, IDC_BUILD_ERASE = 843,
                     IDC_BUILD_PRINT = 844;

INT_PTR StorageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR AuthenticationDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR MoreDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR JobBuildDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The pictures every document page shows, in its right column.
void UI_CommonPictures(std::vector<plat::ControlResource>& controls);
plat::DialogResource UI_StorageDialog();
plat::DialogResource UI_AuthenticationDialog();
plat::DialogResource UI_MoreDialog();
plat::DialogResource UI_JobBuildDialog();

// The kinds of checked text, each with its last accepted text (process-wide,
// empty at load).
enum class JobText { kStorageId, kStoragePassword, kUserName, kUserPassword };
inline constexpr int JOB_TEXT_CHARS = 260;
// A field's text changed or it lost the focus: a text whose every character
// passes the kind's rule becomes the last accepted text and is copied into
// accepted (JOB_TEXT_CHARS); true. Any other is replaced in the field by the
// last accepted text, caret at the end; false.
bool UI_CheckJobText(HWND page, int edit, JobText kind, WCHAR* accepted);

// What a job page does with its messages: fill shows the record, command
// takes a control's notification (true: a change to report), scrolled a
// track bar's move (may be null). setsFocus: the page's fill sets the focus.
struct JobPage {
  void (*fill)(HWND page, UIDATA* record);
  bool (*command)(HWND page, UIDATA* record, int control, WORD code);
  void (*scrolled)(HWND page, UIDATA* record, WORD request, WORD thumb);
  bool setsFocus;
};
// The dialog procedure the job pages share around their own parts.
INT_PTR UI_JobPageProc(const JobPage& job, HWND page, UINT message, WPARAM wParam, LPARAM lParam);
