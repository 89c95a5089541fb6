// The "Layout" page: N-up with its border and page order, scaling by a
// ratio or to another paper, centring, and the resulting scale.
#include <cstdio>

#include <settings/tables.h>

#include <sheets/pages.h>

namespace {

// Keeps the page's controls and the working settings in step. LayoutDlgInit copies the settings
// into the controls; after that LayoutDlgProc hands commands and bar moves to Layout_CmdProc and
// BarMoved, which store the new value and return true when UI_PageChanged is to be called. The
// window's user data holds a filling flag, set while code writes the controls, so that the
// notifications this causes are not taken for input. The papers to fit to depend on the tray, so
// their list is rebuilt when the Paper page changes it.
constexpr NumberField kRatio{IDC_SCALE_VALUE, 25, 400};
constexpr SHORT kA4 = 9;
constexpr SHORT kFitToPaper = 1;
constexpr SHORT kUserScale = 2;

// One line of a combo box: the text shown and the setting value stored with it as item data, so
// that reading a choice does not depend on its position.
struct Choice {
  LONG value;
  LPCWSTR text;
};
constexpr Choice kNupChoices[] = {{1, u"off"}, {2, u"2-up"}, {4, u"4-up"}, {9, u"9-up"}, {16, u"16-up"}};
constexpr Choice kBorderChoices[] = {{0, u"None"}, {1, u"Border Line"}, {2, u"Dashed Line"}};
constexpr Choice kStyleChoices[] = {
    {1, u"Right, then Down"}, {2, u"Down, then Right"}, {3, u"Left, then Down"}, {4, u"Down, then Left"}};

// The flag does not nest: the first SetFilling(page, false) ends the filling for an outer caller
// too.
bool Filling(HWND page) { return GetWindowLongPtrW(page, GWLP_USERDATA) != 0; }
void SetFilling(HWND page, bool on) { SetWindowLongPtrW(page, GWLP_USERDATA, on ? 1 : 0); }
void SetBit(UIDATA* r, ULONGLONG bit, bool on) { r->ConflictFlag = on ? (r->ConflictFlag | bit) : (r->ConflictFlag & ~bit); }

// Leaves the list without a selection when the current value has no entry, for example an N-up
// value of 6, which falls between the 4 and 9 offered.
template <size_t N>
void FillChoices(HWND page, int list, const Choice (&choices)[N], LONG current) {
  SendDlgItemMessageW(page, list, CB_RESETCONTENT, 0, 0);
  for (const Choice& c : choices) {
    LRESULT i = SendDlgItemMessageW(page, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.text));
    SendDlgItemMessageW(page, list, CB_SETITEMDATA, static_cast<WPARAM>(i), c.value);
    if (c.value == current) SendDlgItemMessageW(page, list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  }
}

bool SelectCode(HWND page, int list, LONG code) {
  LRESULT n = SendDlgItemMessageW(page, list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    if (SendDlgItemMessageW(page, list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == code) {
      SendDlgItemMessageW(page, list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return true;
    }
  }
  return false;
}

// CB_GETCURSEL gives -1 when nothing is selected; that becomes 0, so that -1 is not used as an
// item index.
LONG SelectedCode(HWND page, int list) {
  LRESULT i = SendDlgItemMessageW(page, list, CB_GETCURSEL, 0, 0);
  return i < 0 ? 0 : static_cast<LONG>(SendDlgItemMessageW(page, list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
}

void ShowResultingScale(HWND page, UIDATA* r) {
  const DriverDevmode& d = r->WorkDevmode;
  LONG scale = Lib_CalculatePaperResizeScale(r->PaperList, d.pdm.ScaleOption, 1, d.dm.dmPaperSize, d.dm.dmPaperWidth,
                                             d.dm.dmPaperLength, d.pdm.ScaleToPage, r->hPrinter);
  // The last digit of the result is dropped: 707 is shown as 70.
  SetDlgItemInt(page, IDC_FIT_SCALE, static_cast<UINT>(scale / 10), FALSE);
}

// A stored target paper that the current tray and duplex settings no longer offer is replaced by
// A4 in the settings, not just on the screen.
void BuildTargetList(HWND page, UIDATA* r) {
  UI_BuildPaperList(page, IDC_FIT_PAPER_LIST, r);
  if (!SelectCode(page, IDC_FIT_PAPER_LIST, r->WorkDevmode.pdm.ScaleToPage)) {
    r->WorkDevmode.pdm.ScaleToPage = kA4;
    SelectCode(page, IDC_FIT_PAPER_LIST, kA4);
  }
}

void ShowRatio(HWND page, int ratio) {
  SetDlgItemInt(page, IDC_SCALE_VALUE, static_cast<UINT>(ratio), FALSE);
  SendDlgItemMessageW(page, IDC_SCALE_BAR, TBM_SETPOS, TRUE, ratio);
}

void LayoutDlgInit(HWND page, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  SetFilling(page, true);
  FillChoices(page, IDC_NUP_LIST, kNupChoices, static_cast<LONG>(d.pdm.NUP));
  FillChoices(page, IDC_BORDER_LIST, kBorderChoices, static_cast<LONG>(d.pdm.NUPBorder));
  FillChoices(page, IDC_STYLE_LIST, kStyleChoices, d.pdm.NUPLayoutStyle);
  // A stored ratio outside 25 to 400 becomes 100 here, before it reaches the field and the bar.
  if (d.pdm.ScaleRatio < kRatio.low || d.pdm.ScaleRatio > kRatio.high) d.pdm.ScaleRatio = 100;
  CheckRadioButton(page, IDC_SCALE_RATIO, IDC_FIT_TO_PAPER,
                   d.pdm.ScaleOption == kFitToPaper ? IDC_FIT_TO_PAPER : IDC_SCALE_RATIO);
  // Goes before ShowResultingScale, because it may replace ScaleToPage, from which the scale is
  // calculated.
  BuildTargetList(page, r);
  ShowResultingScale(page, r);
  SendDlgItemMessageW(page, IDC_SCALE_VALUE, EM_LIMITTEXT, 3, 0);
  // The range must be set before ShowRatio: a track bar forces its position into the range it has,
  // which is 0 to 100 at first, so a ratio of 200 would end up at 100.
  SendDlgItemMessageW(page, IDC_SCALE_BAR, TBM_SETRANGE, TRUE, MAKELPARAM(kRatio.low, kRatio.high));
  SendDlgItemMessageW(page, IDC_SCALE_BAR, TBM_SETLINESIZE, 0, 1);
  SendDlgItemMessageW(page, IDC_SCALE_BAR, TBM_SETPAGESIZE, 0, 10);
  ShowRatio(page, d.pdm.ScaleRatio);
  CheckDlgButton(page, IDC_CENTER, d.pdm.CenterImage ? BST_CHECKED : BST_UNCHECKED);
  SetFilling(page, false);
}

// Of the two scaling flags at most one stays set, since each is set or cleared by comparing with
// the same option.
void ChooseScaling(UIDATA* r, SHORT option) {
  r->WorkDevmode.pdm.ScaleOption = option;
  SetBit(r, CF_SCALE_RATIO, option == kUserScale);
  SetBit(r, CF_FIT_TO_PAPER, option == kFitToPaper);
  Paper_SetConflict(r);
}

// Layout_CmdProc: true when a setting changed.
bool Layout_CmdProc(HWND page, UIDATA* r, int control, WORD code) {
  PrivateDevmode& p = r->WorkDevmode.pdm;
  switch (control) {
    case IDC_NUP_LIST:
      if (code != CBN_SELCHANGE) return false;
      p.NUP = static_cast<DWORD>(SelectedCode(page, control));
      // One page per sheet counts as N-up off, so 1 clears the flag and 2 or more sets it.
      SetBit(r, CF_NUP, p.NUP >= 2);
      return true;
    case IDC_BORDER_LIST:
      if (code != CBN_SELCHANGE) return false;
      p.NUPBorder = static_cast<DWORD>(SelectedCode(page, control));
      return true;
    case IDC_STYLE_LIST:
      if (code != CBN_SELCHANGE) return false;
      p.NUPLayoutStyle = SelectedCode(page, control);
      return true;
    case IDC_SCALE_VALUE: {
      if (code != EN_CHANGE && code != EN_KILLFOCUS) return false;
      int value = code == EN_CHANGE ? UI_FieldChanged(page, kRatio) : UI_FieldLeft(page, kRatio, p.ScaleRatio);
      if (value < kRatio.low || value > kRatio.high) return false;  // not yet a ratio while typing
      SendDlgItemMessageW(page, IDC_SCALE_BAR, TBM_SETPOS, TRUE, value);
      // The bar is already in step by now; an unchanged ratio is not reported as a change. Typing
      // 150 passes through 1 and 15, both refused above, and only 150 is stored.
      if (value == p.ScaleRatio) return false;
      p.ScaleRatio = static_cast<SHORT>(value);
      return true;
    }
    case IDC_SCALE_RATIO:
    case IDC_FIT_TO_PAPER:
      if (code != BN_CLICKED) return false;
      ChooseScaling(r, control == IDC_FIT_TO_PAPER ? kFitToPaper : kUserScale);
      ShowResultingScale(page, r);
      return true;
    case IDC_FIT_PAPER_LIST:
      if (code != CBN_SELCHANGE) return false;
      p.ScaleToPage = static_cast<SHORT>(SelectedCode(page, control));
      Paper_SetConflict(r);
      ShowResultingScale(page, r);
      return true;
    case IDC_CENTER:
      if (code != BN_CLICKED) return false;
      p.CenterImage = IsDlgButtonChecked(page, control) == BST_CHECKED ? 1 : 0;
      SetBit(r, CF_CENTER_IMAGE, p.CenterImage != 0);
      return true;
  }
  return false;
}

// The bar moved (by a step, a page, to an end or dragged): the field follows.
bool BarMoved(HWND page, UIDATA* r) {
  // Asking the bar for its position covers each kind of move, so the scroll request in the message
  // need not be looked at.
  int value = static_cast<int>(SendDlgItemMessageW(page, IDC_SCALE_BAR, TBM_GETPOS, 0, 0));
  if (value < kRatio.low) value = kRatio.low;
  if (value > kRatio.high) value = kRatio.high;
  // Writing the field sends EN_CHANGE. Without the flag Layout_CmdProc would store the ratio and
  // report it first, and the comparison below would then find nothing new.
  SetFilling(page, true);
  ShowRatio(page, value);
  SetFilling(page, false);
  if (value == r->WorkDevmode.pdm.ScaleRatio) return false;
  r->WorkDevmode.pdm.ScaleRatio = static_cast<SHORT>(value);
  return true;
}

// The conflicts are worked out after the filling, because LayoutDlgInit may correct the ratio and
// the target paper.
void Refill(HWND page, UIDATA* r) {
  LayoutDlgInit(page, r);
  Paper_SetConflict(r);
}

}  // namespace

INT_PTR LayoutDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UIDATA* r = UI_StoreRecord(page, lParam);
    if (!r) return TRUE;
    Refill(page, r);
    UI_ApplyConflicts(page, r->ConflictFlag);
    return TRUE;
  }
  UIDATA* r = UI_PageRecord(page);
  if (!r) return FALSE;
  switch (message) {
    case WM_COMMAND:
      if (!Filling(page) && Layout_CmdProc(page, r, LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)))) {
        UI_PageChanged(page, r);
      }
      return TRUE;
    case WM_HSCROLL:
      // The message's lParam is the window of the control that scrolled, so other scroll bars are
      // ignored.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(page, IDC_SCALE_BAR) && BarMoved(page, r)) UI_PageChanged(page, r);
      return TRUE;
    case PSM_QUERYSIBLINGS:
      // The Paper page changed the tray: the papers to fit to follow it.
      SetFilling(page, true);
      BuildTargetList(page, r);
      ShowResultingScale(page, r);
      SetFilling(page, false);
      // A result of 0 lets the property sheet pass the query on to the remaining pages; another
      // value would stop it here.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_NOTIFY:
      return UI_DocumentNotify(page, r, reinterpret_cast<const NMHDR*>(lParam), lParam, Refill);
    case WM_DRAWITEM: return UI_DrawCommonItem(page, r, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
  }
  return FALSE;
}
