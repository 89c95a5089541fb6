// The secure-print dialog (103) and the user authentication dialog (108):
// two forms of one shape, a name and a password, each field checked as it
// changes, the answers stored in the printer's data when the form closes.
#include <statmon/sm_security.h>

#include <plat/dialog_resource.h>
#include <plat/ui.h>
#include <statmon/statmon.h>
#include <support/answer.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

using plat::ControlKind;

constexpr int kFieldChars = 260;  // 259 characters and the zero

// A control's text in English, Traditional and Simplified Chinese.
struct Text {
  int control;
  LPCWSTR text[3];
};

// One of the two forms.
struct Form {
  int dialog;
  int nameId, passwordId, okId;
  int limit;
  LPCWSTR nameValue, passwordValue;  // their printer-data values
  const Text* texts;
  size_t textCount;
};

constexpr LPCWSTR kCancel[3] = {u"Cancel", u"取消", u"取消"};

const Text kSecurityTexts[] = {
    {1053, {u"ID:", u"工作名稱:", u"工作名称:"}},
    {1054,
     {u"Please enter English characters or digits. Up to 16 characters or digits are allowed. ID redundant will "
      u"add on the serial number automatically behind input ID.",
      u"請輸入英文字母或數字，最多輸入16個字元，名稱重覆會自動在輸入的名稱後方加上流水號。",
      u"请输入英文字母或数字，最多输入16个字元，名称重覆会自动在输入的名称后方加上流水号。"}},
    {1055, {u"Password:", u"密碼:", u"密码:"}},
    {1056,
     {u"Please enter English characters or digits. Up to 16 digits are allowed.",
      u"請輸入英文字母或數字，最多輸入16個字元。", u"请输入英文字母或数字，最多输入16个字元。"}},
    {SM_ID_SEC_DELETE, {u"Delete this file after printing.", u"列印後刪除", u"打印后删除"}},
    {SM_ID_SEC_OK, {u"OK", u"確定", u"确定"}},
    {IDCANCEL, {kCancel[0], kCancel[1], kCancel[2]}},
};
constexpr LPCWSTR kSecurityTitles[2][3] = {{u"Storage Print", u"儲存列印-保存", u"储存列印-保存"},
                                           {u"Security Print", u"儲存列印-加密", u"储存列印-安全"}};

constexpr LPCWSTR kActHint1 = u"請輸入英文字母或數字，最多輸入28個字元。";
constexpr LPCWSTR kActHint2 = u"请输入英文字母或数字，最多输入28个字元。";
const Text kAccountingTexts[] = {
    {1033, {u"User Name:", u"使用者名稱:", u"使用者名称:"}},
    {1034, {u"Please enter English characters or digits. Up to 28 characters or digits are allowed.", kActHint1,
            kActHint2}},
    {1035, {u"Password:", u"密碼:", u"密码:"}},
    {1036, {u"Please enter English characters or digits. Up to 28 digits are allowed.", kActHint1, kActHint2}},
    {SM_ID_ACT_OK, {u"OK", u"確定", u"确定"}},
    {IDCANCEL, {kCancel[0], kCancel[1], kCancel[2]}},
};
constexpr LPCWSTR kAccountingTitle[3] = {u"User authentication", u"使用者認證", u"使用者认证"};

const Form kSecurity = {SM_DLG_SECURITY, SM_ID_SEC_ID, SM_ID_SEC_PASSWORD, SM_ID_SEC_OK, SM_SEC_LIMIT,
                        u"SecID", u"SecPassWord", kSecurityTexts, std::size(kSecurityTexts)};
const Form kAccounting = {SM_DLG_ACCOUNTING, SM_ID_ACT_NAME, SM_ID_ACT_PASSWORD, SM_ID_ACT_OK, SM_ACT_LIMIT,
                          u"ActName", u"ActPWD", kAccountingTexts, std::size(kAccountingTexts)};

// The one dialog of a program run.
struct Run {
  DWORD type = 0;  // security type; 0 for the authentication dialog
  WCHAR printer[kFieldChars] = {};
  int column = 0;  // of the texts
  WCHAR name[kFieldChars] = {};
  WCHAR password[kFieldChars] = {};
  MISC_AnswerKey key{};
  bool haveKey = false;
};
Run g_run;

// The static texts and fields of both forms stand in the same places.
plat::DialogResource Layout(const Form& f, const std::vector<int>& statics, int deleteBox) {
  plat::DialogResource d{f.dialog, u"", 259, 150, u"Courier New", 9, {}};
  const int at[4][4] = {{21, 18, 85, 10}, {21, 31, 221, 37}, {21, 76, 85, 10}, {21, 90, 221, 20}};
  for (size_t i = 0; i < statics.size(); ++i) {
    d.controls.push_back({statics[i], ControlKind::kStatic, u"", at[i][0], at[i][1], at[i][2], at[i][3]});
  }
  d.controls.push_back({f.nameId, ControlKind::kEdit, u"", 108, 14, 134, 14});
  d.controls.push_back({f.passwordId, ControlKind::kEdit, u"", 108, 72, 134, 14, plat::kPassword});
  if (deleteBox) d.controls.push_back({deleteBox, ControlKind::kCheckBox, u"", 88, 116, 154, 10});
  d.controls.push_back({IDCANCEL, ControlKind::kButton, u"", 138, 131, 50, 14});
  d.controls.push_back({f.okId, ControlKind::kDefaultButton, u"", 192, 131, 50, 14});
  return d;
}

int Column(int languageIndex) { return languageIndex == 1 || languageIndex == 2 ? languageIndex : 0; }

void SetTexts(HWND dialog, const Form& f) {
  for (size_t i = 0; i < f.textCount; ++i) SetDlgItemTextW(dialog, f.texts[i].control, f.texts[i].text[g_run.column]);
  LPCWSTR title = &f == &kSecurity ? kSecurityTitles[g_run.type == 2 ? 1 : 0][g_run.column] : kAccountingTitle[g_run.column];
  SetWindowTextW(dialog, title);
}

void Open(HWND dialog, const Form& f) {
  HWND first = GetDlgItem(dialog, f.nameId);
  for (int id : {f.nameId, f.passwordId}) {
    SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, static_cast<WPARAM>(f.limit), 0);
    SetDlgItemTextW(dialog, id, u"");
  }
  g_run.name[0] = g_run.password[0] = 0;
  if (&f == &kSecurity) {
    CheckDlgButton(dialog, SM_ID_SEC_DELETE, BST_CHECKED);
    if (g_run.type == 1) {
      EnableWindow(GetDlgItem(dialog, SM_ID_SEC_PASSWORD), FALSE);
      EnableWindow(GetDlgItem(dialog, SM_ID_SEC_DELETE), FALSE);
    }
  }
  SetTexts(dialog, f);
  // Centred by the host; above every other window and in front.
  SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(dialog);
  SetFocus(first);
}

// A field that breaks its rule falls back to its last accepted text.
void Check(HWND dialog, const Form& f, int id) {
  bool isName = id == f.nameId;
  LPWSTR accepted = isName ? g_run.name : g_run.password;
  WCHAR text[kFieldChars] = {};
  GetDlgItemTextW(dialog, id, text, kFieldChars);
  int length = lstrlenW(text);
  if (MISC_CheckString(text, length, isName ? CHECK_ID_CHARS : CHECK_PRINTABLE_ASCII)) {
    StringCchCopyW(accepted, kFieldChars, text);
  } else {
    if (isName && &f == &kSecurity) Dbg_Trace(u"Secure_CmdProc", u"check fail, JobID = %s", text);
    SetDlgItemTextW(dialog, id, accepted);
    int end = lstrlenW(accepted);
    SendDlgItemMessageW(dialog, id, EM_SETSEL, static_cast<WPARAM>(end), end);
  }
  MISC_Forget(text, sizeof text);
}

void StoreText(HANDLE printer, LPCWSTR name, LPCWSTR text) {
  DWORD cb = static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR));
  if (SetPrinterDataW(printer, name, REG_SZ, reinterpret_cast<const BYTE*>(text), cb) != ERROR_SUCCESS) {
    Dbg_TraceError(u"SM_Security", u"set %s error", name);
  }
}

// The password only sealed with the driver's key; without one nobody could
// read it, so it is not stored at all.
void StorePassword(HANDLE printer, const Form& f) {
  WCHAR sealed[MISC_SEALED_CHARS] = {};
  if (!g_run.haveKey) {
    SM_DebugLine(u"no answer key: %s is stored empty", f.passwordValue);
  } else if (!MISC_SealAnswer(&g_run.key, g_run.password, sealed, MISC_SEALED_CHARS)) {
    Dbg_TraceError(u"SM_Security", u"seal %s error", f.passwordValue);
  }
  StoreText(printer, f.passwordValue, sealed);
}

void Close(HWND dialog, const Form& f) {
  MISC_WriteProfileString(u"Printer Information", u"Message", u"1028", g_SM.StatusFile);
  bool passwordNeeded = IsWindowEnabled(GetDlgItem(dialog, f.passwordId));
  if (!g_run.name[0] || (passwordNeeded && !g_run.password[0])) return;  // the form stays
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (OpenPrinterW(g_run.printer, &printer, &access)) {
    SM_DebugLine(u"WM_CLOSE, %s", g_run.printer);
    StoreText(printer, f.nameValue, g_run.name);
    StorePassword(printer, f);
    if (&f == &kSecurity) {
      SM_DebugLine(u"SetPrinterData, SecID, %s", g_run.name);
      DWORD remove = IsDlgButtonChecked(dialog, SM_ID_SEC_DELETE) == BST_CHECKED ? 1 : 0;
      SM_DebugLine(u"SetPrinterData, SecRemoveFile, %d", static_cast<int>(remove));
      if (SetPrinterDataW(printer, u"SecRemoveFile", REG_DWORD, reinterpret_cast<const BYTE*>(&remove),
                          sizeof remove) != ERROR_SUCCESS) {
        Dbg_TraceError(u"SM_Security", u"set SecRemoveFile error");
      }
    }
    ClosePrinter(printer);
  }
  MISC_Forget(g_run.name, sizeof g_run.name);
  MISC_Forget(g_run.password, sizeof g_run.password);
  EndDialog(dialog, IDOK);
}

INT_PTR Command(HWND dialog, const Form& f, WPARAM wParam) {
  int id = LOWORD(static_cast<DWORD>(wParam));
  WORD code = HIWORD(static_cast<DWORD>(wParam));
  if ((id == f.nameId || id == f.passwordId) && (code == EN_CHANGE || code == EN_KILLFOCUS)) {
    Check(dialog, f, id);
    return TRUE;
  }
  if (id == f.okId && code == BN_CLICKED) {
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    return TRUE;
  }
  if (id == IDCANCEL) {
    MISC_Forget(g_run.name, sizeof g_run.name);
    MISC_Forget(g_run.password, sizeof g_run.password);
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  return FALSE;
}

INT_PTR FormProc(const Form& f, HWND dialog, UINT message, WPARAM wParam) {
  switch (message) {
    case WM_INITDIALOG: Open(dialog, f); return FALSE;  // the focus is set
    case WM_COMMAND: return Command(dialog, f, wParam);
    case WM_CLOSE: Close(dialog, f); return TRUE;
  }
  return FALSE;
}

// Only where someone can answer: a program with no desktop answers at once.
INT_PTR RunForm(const Form& f, DLGPROC proc, LPCWSTR printer, int languageIndex) {
  SM_RegisterSecurityDialogs();
  StringCchCopyW(g_run.printer, kFieldChars, printer ? printer : u"");
  g_run.column = Column(languageIndex);
  g_run.haveKey = MISC_TakeAnswerKey(&g_run.key) != 0;
  INT_PTR result = IDCANCEL;
  if (!plat::ui::Attended()) {
    SM_DebugLine(u"no desktop to ask on: the dialog answers as cancelled");
  } else {
    result = DialogBoxParamW(SM_Module(), MAKEINTRESOURCEW(static_cast<WORD>(f.dialog)), nullptr, proc, 0);
    if (result != IDOK) result = IDCANCEL;
  }
  MISC_Forget(&g_run.key, sizeof g_run.key);
  g_run.haveKey = false;
  return result;
}

}  // namespace

void SM_RegisterSecurityDialogs() {
  static const bool registered = [] {
    plat::RegisterDialogs(SM_Module(), {Layout(kSecurity, {1053, 1054, 1055, 1056}, SM_ID_SEC_DELETE),
                                        Layout(kAccounting, {1033, 1034, 1035, 1036}, 0)});
    return true;
  }();
  (void)registered;
}

INT_PTR Secure_CmdProc(HWND dialog, WPARAM wParam, LPARAM) { return Command(dialog, kSecurity, wParam); }

INT_PTR Secure_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) return Secure_CmdProc(dialog, wParam, lParam);
  return FormProc(kSecurity, dialog, message, wParam);
}

INT_PTR Accounting_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  return FormProc(kAccounting, dialog, message, wParam);
}

INT_PTR SM_SecurityDialog(DWORD type, LPCWSTR printer, int languageIndex) {
  if (type != 1 && type != 2) return 0;
  g_run.type = type;
  return RunForm(kSecurity, Secure_DlgProc, printer, languageIndex);
}

INT_PTR SM_AccountingDialog(LPCWSTR printer, int languageIndex) {
  g_run.type = 0;
  return RunForm(kAccounting, Accounting_DlgProc, printer, languageIndex);
}
