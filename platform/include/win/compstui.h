// The common property sheet host: a sheet built by a caller's function,
// which adds its pages through the host's function. Declarations are our
// own.
#pragma once

#include "prsht.h"

using HCOMPROPSHEET = HANDLE;
using PFNCOMPROPSHEET = LONG_PTR (*)(HCOMPROPSHEET sheet, WORD function, LPARAM lParam1, LPARAM lParam2);

// Functions of PFNCOMPROPSHEET.
inline constexpr WORD CPSFUNC_ADD_PROPSHEETPAGEW = 1;  // lParam1 a PROPSHEETPAGEW*; a page handle, 0 refused
inline constexpr WORD CPSFUNC_SET_RESULT = 9;          // lParam1 CPSUI_OK: the sheet's settings changed; answers 1

// Reasons the host calls the caller's function with.
inline constexpr WORD PROPSHEETUI_REASON_INIT = 0;
inline constexpr WORD PROPSHEETUI_REASON_GET_INFO_HEADER = 1;
inline constexpr WORD PROPSHEETUI_REASON_DESTROY = 2;
inline constexpr WORD PROPSHEETUI_REASON_SET_RESULT = 3;

// Results of a sheet.
inline constexpr LONG_PTR CPSUI_OK = 1;
inline constexpr LONG_PTR CPSUI_CANCEL = 0;

struct PROPSHEETUI_INFO {
  WORD cbSize;
  WORD Version;
  WORD Flags;
  WORD Reason;
  HCOMPROPSHEET hComPropSheet;
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;  // the caller's parameter of CommonPropertySheetUIW
  ULONG_PTR UserData;  // the caller's own, kept between the calls
  ULONG_PTR Result;   // what the caller answers at destroy
};

// lParam of GET_INFO_HEADER: the sheet's title and icon.
struct PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  LPCWSTR pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  ULONG_PTR IconID;
};

// lParam of SET_RESULT.
struct SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  LRESULT Result;
};

using PFNPROPSHEETUI = LONG (*)(PROPSHEETUI_INFO* info, LPARAM lParam);

// Runs a sheet modally: the function is called with INIT (it adds pages),
// GET_INFO_HEADER, then, after the sheet closed, SET_RESULT and DESTROY.
// Returns CPSUI_OK when OK or Apply confirmed a change, CPSUI_CANCEL when
// not, a negative value when the function refused INIT or no page was
// added; *result (when given) receives the function's Result at destroy.
LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI function, LPARAM lParam, LPDWORD result);
