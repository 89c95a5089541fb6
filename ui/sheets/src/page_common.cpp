// What every page does alike: the sheet record of a page, the conflict
// table on its controls, numeric fields, moved and hidden controls, the
// change handling and the sheet's notifications, the common pictures.
#include <cstdio>

#include <support/trace.h>

#include <sheets/pages.h>

namespace {

// Gives the page procedures their shared steps. The sheet record comes in with the page's
// description, is kept by UI_StoreRecord in the window and fetched for later messages by
// UI_PageRecord. After a changed setting UI_PageChanged applies the conflict table, redraws and
// tells the sheet; UI_DocumentNotify does the filling at activation and notes in Confirm how the
// sheet was closed or applied. A number field is set up by UI_ShowNumber, limited during typing by
// UI_FieldChanged and settled by UI_FieldLeft.
BOOL PageHasControl(void* page, int control) { return GetDlgItem(static_cast<HWND>(page), control) != nullptr; }
// With PageHasControl this is how the conflict table reaches a page; the window travels as a plain
// pointer and is cast back here.
void PageEnableControl(void* page, int control, BOOL enable) {
  EnableWindow(GetDlgItem(static_cast<HWND>(page), control), enable);
}

// The field's text as a number; false for a text that is none.
bool ReadNumber(HWND page, int edit, int* value) {
  WCHAR text[16] = {};
  GetDlgItemTextW(page, edit, text, 16);
  // An empty field counts as no number, and value is left untouched, as for a text with any other
  // character than a digit.
  if (!text[0]) return false;
  long v = 0;
  for (LPCWSTR c = text; *c; ++c) {
    if (*c < u'0' || *c > u'9') return false;
    // Growth stops at nine digits, so the result fits an int: 99999999 may still become 999999999,
    // but a tenth digit is only checked and not added.
    if (v < 100000000) v = v * 10 + (*c - u'0');
  }
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

UIDATA* UI_PageRecord(HWND page) {
  auto* r = reinterpret_cast<UIDATA*>(GetWindowLongPtrW(page, DWLP_USER));
  return UI_ValidUiData(r) ? r : nullptr;
}

UIDATA* UI_StoreRecord(HWND page, LPARAM initParam) {
  const auto* description = reinterpret_cast<const PROPSHEETPAGEW*>(initParam);
  // For a property page the WM_INITDIALOG parameter points to its PROPSHEETPAGEW, whose own lParam
  // carries the record.
  auto* r = description ? reinterpret_cast<UIDATA*>(description->lParam) : nullptr;
  if (!UI_ValidUiData(r)) return nullptr;
  // Stored only after the check above, so a refused record never gets into the window.
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(r));
  return r;
}

void UI_ApplyConflicts(HWND page, ULONGLONG conflictFlag) {
  Util_CheckConflictSettingNew(ConflictPage{page, PageHasControl, PageEnableControl}, conflictFlag);
}

void UI_RedrawPreview(HWND page) {
  for (int control : {IDC_PREVIEW, IDC_ICON_AUTHENTICATION, IDC_ICON_STORAGE, IDC_ICON_DUPLEX}) {
    // A page need not have all four controls; the ones it lacks are skipped.
    if (HWND w = GetDlgItem(page, control)) InvalidateRect(w, nullptr, TRUE);
  }
}

void UI_PageChanged(HWND page, UIDATA* r) {
  UI_ApplyConflicts(page, r->ConflictFlag);
  UI_RedrawPreview(page);
  // PSM_CHANGED makes the sheet enable its Apply button; it needs the page's window to know which
  // page changed.
  SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

BOOL UI_DocumentNotify(HWND page, UIDATA* r, const NMHDR* header, LPARAM lParam, void (*fill)(HWND, UIDATA*)) {
  LONG_PTR answer = PSNRET_NOERROR;
  switch (header->code) {
    case PSN_SETACTIVE:
      fill(page, r);  // before the table: filling enables what the model has
      UI_ApplyConflicts(page, r->ConflictFlag);
      UI_RedrawPreview(page);
      break;
    case PSN_KILLACTIVE:
      // Leaving the page makes both resolutions equal: a quality of 1200 gives a dmYResolution of
      // 1200.
      r->WorkDevmode.dm.dmYResolution = r->WorkDevmode.dm.dmPrintQuality;
      answer = FALSE;  // the page may change
      break;
    case PSN_APPLY: {
      const auto* notify = reinterpret_cast<const PSHNOTIFY*>(lParam);
      // PSHNOTIFY's lParam is nonzero for OK and zero for Apply. Confirm is set before the save
      // call, so that the saving code can read it.
      r->Confirm = notify->lParam ? UI_OK : UI_APPLY;
      if (r->pfnSaveUISetting) r->pfnSaveUISetting(r);  // txApplyOrOKProc
      break;
    }
    case PSN_RESET: r->Confirm = UI_CANCELLED; break;
    case PSN_HELP: break;
    default: return FALSE;
  }
  // A dialog procedure hands its real answer to the sheet through DWLP_MSGRESULT; the TRUE
  // returned only says that the message was handled.
  SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
  return TRUE;
}

BOOL UI_DrawCommonItem(HWND, UIDATA* r, const DRAWITEMSTRUCT* item) {
  switch (item->CtlID) {
    case IDC_PREVIEW: Util_DrawNupParer(r, item); return TRUE;
    case IDC_PAPER_TEXT: Util_SetPaperInfo(r, item); return TRUE;
    case IDC_ICON_AUTHENTICATION:
    case IDC_ICON_STORAGE:
    case IDC_ICON_DUPLEX: Util_DrawStateIcon(r, item); return TRUE;
    case IDC_COPIES_PICTURE: Util_DrawCopiesPicture(r, item); return TRUE;
    case IDC_PAGE_LOGO:
      // The mask's number follows the picture's; without a logo both are 0, so that no stray 1 is
      // passed.
      Util_DrawLogo(r, item, r->PageLogo, r->PageLogo ? r->PageLogo + 1 : 0, PLACE_CENTRE_DOWN);
      return TRUE;
  }
  return FALSE;
}

// Returns -1 for an empty or unreadable text and leaves it alone, since the user may still be
// typing. A number below the minimum is returned as it is, for the caller to refuse; one above the
// maximum is replaced in the field at once.
int UI_FieldChanged(HWND page, const NumberField& f) {
  int value = 0;
  if (!ReadNumber(page, f.edit, &value)) return -1;
  if (value > f.high) {
    SetDlgItemInt(page, f.edit, static_cast<UINT>(f.high), FALSE);
    return f.high;
  }
  return value;
}

// Settles the field for good: no number gives the previous value back, and a number out of range
// goes to the nearer limit.
int UI_FieldLeft(HWND page, const NumberField& f, int previous) {
  WCHAR text[16] = {};
  GetDlgItemTextW(page, f.edit, text, 16);
  int value = 0;
  if (!ReadNumber(page, f.edit, &value)) {
    value = previous;
  } else if (value < f.low) {
    value = f.low;
  } else if (value > f.high) {
    value = f.high;
  }
  // Rewritten whenever the text is not the plain number (limited, undone,
  // or with a leading zero).
  WCHAR plain[16] = {};
  int n = 0;
  char digits[16];
  int len = std::snprintf(digits, sizeof digits, "%d", value);
  for (; n < len && n < 15; ++n) plain[n] = static_cast<WCHAR>(digits[n]);
  bool same = true;
  for (int i = 0; i < 16 && (text[i] || plain[i]); ++i) same = same && text[i] == plain[i];
  // Writing only on a difference spares a needless EN_CHANGE. A text of "007" gives 7, differs
  // from "7" and is rewritten.
  if (!same) SetDlgItemTextW(page, f.edit, plain);
  return value;
}

void UI_ShowNumber(HWND page, const NumberField& f, int arrows, int value) {
  // One digit more than the maximum has: a value typed past it is seen,
  // and replaced by the maximum.
  SendDlgItemMessageW(page, f.edit, EM_LIMITTEXT, f.high >= 100 ? 4 : f.high >= 10 ? 3 : 2, 0);
  SendDlgItemMessageW(page, arrows, UDM_SETRANGE32, static_cast<WPARAM>(f.low), f.high);
  SendDlgItemMessageW(page, arrows, UDM_SETPOS32, 0, value);
  SetDlgItemInt(page, f.edit, static_cast<UINT>(value), FALSE);
}

// The place in the page's client coordinates, as MoveWindow wants it for a child; all zeros when
// the page lacks the control.
RECT UI_ControlRect(HWND page, int control) {
  RECT r{};
  HWND w = GetDlgItem(page, control);
  if (!w) return r;
  GetWindowRect(w, &r);
  POINT topLeft{r.left, r.top}, bottomRight{r.right, r.bottom};
  ScreenToClient(page, &topLeft);
  ScreenToClient(page, &bottomRight);
  return RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void UI_HideControls(HWND page, std::initializer_list<int> controls) {
  for (int c : controls) {
    if (HWND w = GetDlgItem(page, c)) ShowWindow(w, SW_HIDE);
  }
}

void UI_MoveControlsUp(HWND page, int fromY, int dy, std::initializer_list<int> controls) {
  for (int c : controls) {
    RECT r = UI_ControlRect(page, c);
    // The current place decides, not the resource's: with fromY 100 and dy 14, a top of 100
    // becomes 86 and a top of 99 stays. Repeated calls therefore add up.
    if (r.top < fromY) continue;
    MoveWindow(GetDlgItem(page, c), r.left, r.top - dy, r.right - r.left, r.bottom - r.top, TRUE);
  }
}
