// The "Storage Print" page: the job kept in the printer and released there
// by identifier (storage) or by identifier and password (security).
#include <sheets/job_pages.h>

namespace {

using plat::ControlKind;

constexpr int kIdChars = 33, kPasswordChars = 16;

void SetBit(UIDATA* r, ULONGLONG bit, bool on) { r->ConflictFlag = on ? (r->ConflictFlag | bit) : (r->ConflictFlag & ~bit); }

void Fill(HWND page, UIDATA* r) {
  PrivateDevmode& p = r->WorkDevmode.pdm;
  if (p.DuplexEnable > 0) p.SecuryEnable = 0;  // the conflict word stays as it is
  CheckDlgButton(page, IDC_STORAGE_ENABLE, p.SecuryEnable ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, IDC_DELETE_AFTER, p.DeleteAfterPrint ? BST_CHECKED : BST_UNCHECKED);
  WCHAR text[JOB_TEXT_CHARS];
  SendDlgItemMessageW(page, IDC_STORAGE_ID, EM_LIMITTEXT, kIdChars, 0);
  DM_GetText(p.StorageID, text, JOB_TEXT_CHARS);
  SetDlgItemTextW(page, IDC_STORAGE_ID, text);
  SendDlgItemMessageW(page, IDC_STORAGE_PWD, EM_LIMITTEXT, kPasswordChars, 0);
  DM_GetText(p.StoragePWD, text, JOB_TEXT_CHARS);
  SetDlgItemTextW(page, IDC_STORAGE_PWD, text);
  CheckRadioButton(page, IDC_STORAGE_MODE, IDC_SECURITY_MODE, p.SecuryMode == 1 ? IDC_STORAGE_MODE : IDC_SECURITY_MODE);
}

// A command of a control; true when a change is to be reported.
bool Command(HWND page, UIDATA* r, int control, WORD code) {
  PrivateDevmode& p = r->WorkDevmode.pdm;
  if (control == IDC_STORAGE_ID || control == IDC_STORAGE_PWD) {
    if (code != EN_CHANGE && code != EN_KILLFOCUS) return false;
    WCHAR text[JOB_TEXT_CHARS];
    bool id = control == IDC_STORAGE_ID;
    if (UI_CheckJobText(page, control, id ? JobText::kStorageId : JobText::kStoragePassword, text)) {
      if (id) {
        DM_SetText(p.StorageID, text);
      } else {
        DM_SetText(p.StoragePWD, text);
      }
    }
    return true;
  }
  if (code != BN_CLICKED) return false;
  switch (control) {
    case IDC_STORAGE_ENABLE: {
      SHORT on = IsDlgButtonChecked(page, control) == BST_CHECKED ? 1 : 0;
      if (on != p.SecuryEnable) {
        p.SecuryEnable = on;
        SetBit(r, CF_STORAGE_ON, on);
        SetBit(r, CF_STORAGE_OFF, !on);
        Fill(page, r);
      }
      return true;
    }
    case IDC_STORAGE_MODE:
    case IDC_SECURITY_MODE:
      p.SecuryMode = control == IDC_STORAGE_MODE ? 1 : 2;
      SetBit(r, CF_STORAGE_MODE, p.SecuryMode == 1);
      Fill(page, r);
      return true;
    case IDC_DELETE_AFTER: p.DeleteAfterPrint = IsDlgButtonChecked(page, control) == BST_CHECKED ? 1 : 0; return true;
  }
  return false;
}

}  // namespace

plat::DialogResource UI_StorageDialog() {
  std::vector<plat::ControlResource> c = {
      {IDC_STORAGE_GROUP, ControlKind::kGroupBox, u"Storage Print", 6, 4, 150, 120},
      {IDC_STORAGE_ENABLE, ControlKind::kCheckBox, u"Storage Print", 14, 16, 120, 10},
      {IDC_STORAGE_MODE, ControlKind::kRadioButton, u"Storage Print", 24, 32, 110, 10, plat::kGroupStart},
      {IDC_SECURITY_MODE, ControlKind::kRadioButton, u"Security Print", 24, 46, 110, 10},
      {IDC_STORAGE_ID_LABEL, ControlKind::kStatic, u"ID:", 14, 66, 40, 9},
      {IDC_STORAGE_ID, ControlKind::kEdit, u"", 58, 64, 90, 12},
      {IDC_STORAGE_PWD_LABEL, ControlKind::kStatic, u"Password:", 14, 84, 40, 9},
      {IDC_STORAGE_PWD, ControlKind::kEdit, u"", 58, 82, 90, 12, plat::kPassword},
      {IDC_DELETE_AFTER, ControlKind::kCheckBox, u"Delete this file after printing", 14, 102, 136, 10},
  };
  UI_CommonPictures(c);
  return {DLG_STORAGE, u"Storage Print", 270, 222, u"Sans", 8, std::move(c)};
}

INT_PTR StorageDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static const JobPage kPage{Fill, Command, nullptr, false};
  return UI_JobPageProc(kPage, page, message, wParam, lParam);
}
