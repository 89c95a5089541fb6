// The "Authentication" page: the user name and password that the printer
// checks before it prints the job.
#include <sheets/job_pages.h>

namespace {

using plat::ControlKind;

// Passes the user name, the password and the tick box between the working devmode and the page's
// controls. AuthenticationDlgProc gives Fill and Command to UI_JobPageProc in one table: Fill
// writes the stored settings into the controls, and Command takes edits back and answers whether
// there is a change to report. Both work on the sheet record's WorkDevmode, and the tick box also
// keeps a pair of bits in ConflictFlag.
constexpr int kChars = 28;

void Fill(HWND page, UIDATA* r) {
  PrivateDevmode& p = r->WorkDevmode.pdm;
  SetFocus(GetDlgItem(page, IDC_ACCOUNT_ENABLE));
  WCHAR text[JOB_TEXT_CHARS];
  // EM_LIMITTEXT bounds what the user types, not what SetDlgItemTextW puts in below.
  SendDlgItemMessageW(page, IDC_USER_NAME, EM_LIMITTEXT, kChars, 0);
  SendDlgItemMessageW(page, IDC_USER_PWD, EM_LIMITTEXT, kChars, 0);
  DM_GetText(p.ActName, text, JOB_TEXT_CHARS);
  SetDlgItemTextW(page, IDC_USER_NAME, text);
  DM_GetText(p.ActPWD, text, JOB_TEXT_CHARS);
  SetDlgItemTextW(page, IDC_USER_PWD, text);
  CheckDlgButton(page, IDC_ACCOUNT_ENABLE, p.AccountingEnable ? BST_CHECKED : BST_UNCHECKED);
}

// A command of a control; true when a change is to be reported.
bool Command(HWND page, UIDATA* r, int control, WORD code) {
  PrivateDevmode& p = r->WorkDevmode.pdm;
  if (control == IDC_USER_NAME || control == IDC_USER_PWD) {
    if (code != EN_CHANGE && code != EN_KILLFOCUS) return false;
    WCHAR text[JOB_TEXT_CHARS];
    bool name = control == IDC_USER_NAME;
    // The devmode takes the text only when the check accepts it; otherwise the stored name or
    // password stays as it was.
    if (UI_CheckJobText(page, control, name ? JobText::kUserName : JobText::kUserPassword, text)) {
      if (name) {
        DM_SetText(p.ActName, text);
      } else {
        DM_SetText(p.ActPWD, text);
      }
    }
    return true;
  }
  if (control != IDC_ACCOUNT_ENABLE || code != BN_CLICKED) return false;
  BYTE on = IsDlgButtonChecked(page, control) == BST_CHECKED ? 1 : 0;
  if (on == p.AccountingEnable) return false;
  p.AccountingEnable = on;
  // Both bits are cleared before one is set, so the flag never says on and off at once.
  r->ConflictFlag = (r->ConflictFlag & ~(CF_AUTHENTICATION_ON | CF_AUTHENTICATION_OFF)) |
                    (on ? CF_AUTHENTICATION_ON : CF_AUTHENTICATION_OFF);
  Fill(page, r);
  return true;
}

}  // namespace

plat::DialogResource UI_AuthenticationDialog() {
  std::vector<plat::ControlResource> c = {
      {IDC_ACCOUNT_GROUP, ControlKind::kGroupBox, u"User Authentication", 6, 4, 150, 76},
      {IDC_ACCOUNT_ENABLE, ControlKind::kCheckBox, u"User Authentication", 14, 16, 120, 10},
      {IDC_USER_NAME_LABEL, ControlKind::kStatic, u"User Name:", 14, 36, 44, 9},
      {IDC_USER_NAME, ControlKind::kEdit, u"", 60, 34, 90, 12},
      {IDC_USER_PWD_LABEL, ControlKind::kStatic, u"Password:", 14, 56, 44, 9},
      {IDC_USER_PWD, ControlKind::kEdit, u"", 60, 54, 90, 12, plat::kPassword},
  };
  // Has to run before the return, which moves the list away.
  UI_CommonPictures(c);
  return {DLG_AUTHENTICATION, u"Authentication", 270, 222, u"Sans", 8, std::move(c)};
}

INT_PTR AuthenticationDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static const JobPage kPage{Fill, Command, nullptr, true};
  return UI_JobPageProc(kPage, page, message, wParam, lParam);
}
