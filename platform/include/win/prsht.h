// Property sheet pages: the page description, the sheet's notifications to
// its pages and the pages' messages to the sheet. Declarations are our own.
#pragma once

#include "winuser.h"

inline constexpr DWORD PSP_DEFAULT = 0x0000;
inline constexpr DWORD PSP_USETITLE = 0x0008;

// A page: a dialog template of the module, its procedure and parameter; the
// page's WM_INITDIALOG receives the address of the host's copy of this
// record as lParam.
struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  LPCWSTR pszTemplate;  // MAKEINTRESOURCEW(dialog number)
  HANDLE hIcon;
  LPCWSTR pszTitle;  // with PSP_USETITLE, else the template's caption
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  void* pfnCallback;
  UINT* pcRefParent;
};

// Notifications (WM_NOTIFY, lParam a PSHNOTIFY); a page answers through
// SetWindowLongPtrW(page, DWLP_MSGRESULT, ...).
inline constexpr UINT PSN_FIRST = 0u - 200u;
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;  // TRUE keeps the page
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2;       // lParam TRUE when OK closes the sheet
inline constexpr UINT PSN_RESET = PSN_FIRST - 3;
inline constexpr UINT PSN_HELP = PSN_FIRST - 5;
inline constexpr LONG_PTR PSNRET_NOERROR = 0;
inline constexpr LONG_PTR PSNRET_INVALID = 1;  // the apply stops; the sheet stays

struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
};

// Messages of a page to its sheet (the page's parent).
inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;  // wParam page index
inline constexpr UINT PSM_CHANGED = WM_USER + 104;    // wParam the page: Apply is enabled
inline constexpr UINT PSM_UNCHANGED = WM_USER + 109;
inline constexpr UINT PSM_QUERYSIBLINGS = WM_USER + 108;  // to every page until one answers non-zero
inline constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;
inline constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;
inline constexpr WPARAM PSBTN_OK = 1;
inline constexpr WPARAM PSBTN_APPLYNOW = 2;
inline constexpr WPARAM PSBTN_CANCEL = 3;
// The sheet's own buttons.
inline constexpr int IDC_APPLYNOW = 0x3021;
