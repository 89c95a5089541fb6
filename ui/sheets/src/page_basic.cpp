// The "Basic" page: orientation, copies and collation, output order,
// resolution and the image options.
#include <algorithm>

#include <capability/capability.h>
#include <support/feature.h>

#include <sheets/pages.h>

namespace {

// Shows the basic job settings and takes the user's changes back into the sheet record.
// BasicDlgProc stores the record at WM_INITDIALOG, then arranges the rows, fills the controls and
// applies the conflict table; later messages fetch the record from the window again. A command
// reaches Command only while the page is not filling itself, and a true answer leads to
// UI_PageChanged. Fill is also handed to UI_DocumentNotify, which runs it at each activation of
// the page, so changes made elsewhere in the record show up.
constexpr NumberField kCopies{IDC_COPIES, 1, 999};
constexpr NumberField kDensity{IDC_DENSITY, 1, 7};

// Every control of the page's left column, for moving rows up.
constexpr std::initializer_list<int> kColumn = {
    IDC_SORTING_GROUP, IDC_SORT_NORMAL, IDC_SORTING, IDC_RESOLUTION_LABEL, IDC_600DPI,       IDC_1200DPI,
    IDC_IMAGE_GROUP,   IDC_QUALITY,     IDC_TEXT_AS_BLACK, IDC_TONER_SAVE, IDC_INVERT,        IDC_DENSITY_LABEL,
    IDC_DENSITY,       IDC_DENSITY_ARROWS, IDC_DENSITY_SCALE};

// While the page fills its controls, their notifications change nothing.
bool Filling(HWND page) { return GetWindowLongPtrW(page, GWLP_USERDATA) != 0; }
// The flag lives in GWLP_USERDATA of the page, apart from the record pointer in DWLP_USER.
void SetFilling(HWND page, bool on) { SetWindowLongPtrW(page, GWLP_USERDATA, on ? 1 : 0); }

bool IsOemRecord(const UIDATA* r) { return (r->DriverFeature & (DF_XL | DF_PS)) != 0; }
bool Has1200Dpi(const UIDATA* r) { return (GetFeatureCapability(r->hPrinter) & CAP_FEATURE_1200DPI) != 0; }

// Touches the given bit alone; UI_PageChanged later applies the whole flag to the controls.
void SetBit(UIDATA* r, ULONGLONG bit, bool on) { r->ConflictFlag = on ? (r->ConflictFlag | bit) : (r->ConflictFlag & ~bit); }

// Hides what the model lacks and moves the rows below up, once per sheet.
void Arrange(HWND page, UIDATA* r) {
  if (!(r->DriverFeature & DF_SORTING)) UI_HideControls(page, {IDC_SORTING_GROUP, IDC_SORT_NORMAL, IDC_SORTING});
  if (!Has1200Dpi(r)) UI_HideControls(page, {IDC_RESOLUTION_LABEL, IDC_600DPI, IDC_1200DPI});
  if (IsOemRecord(r)) UI_HideControls(page, {IDC_QUALITY, IDC_INVERT});
  if (r->BasicArranged) return;
  r->BasicArranged = TRUE;
  // Bottom rows first, so that each row's place is still the resource's.
  if (IsOemRecord(r)) UI_MoveControlsUp(page, UI_ControlRect(page, IDC_QUALITY).bottom, 14, kColumn);
  // The moves add up: a control below all three hidden rows goes up 14 + 14 + 28 = 56 when the
  // model lacks everything tested here.
  if (!Has1200Dpi(r)) UI_MoveControlsUp(page, UI_ControlRect(page, IDC_RESOLUTION_LABEL).bottom, 14, kColumn);
  if (!(r->DriverFeature & DF_SORTING)) UI_MoveControlsUp(page, UI_ControlRect(page, IDC_SORTING_GROUP).bottom, 28, kColumn);
}

void Fill(HWND page, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  // Setting an edit's text sends EN_CHANGE at once; without the flag Command would take the page's
  // own filling for the user's input.
  SetFilling(page, true);
  // Filling also corrects the settings: without 1200 dpi the quality is put to 600 before the
  // radio button is chosen from it.
  if (!Has1200Dpi(r)) d.dm.dmPrintQuality = 600;
  if (IsOemRecord(r)) d.pdm.QualityMode = 0;
  // Either kind of booklet forces collation, in the public and the private field alike, so the
  // comparison below finds them equal.
  if (r->ConflictFlag & (CF_BOOKLET | CF_BOOKLET_NO_REDUCTION)) {
    d.dm.dmCollate = 1;
    d.pdm.Collate = 1;
  }
  // The private field wins when the two differ: with dmCollate 0 and pdm.Collate 1, dmCollate
  // becomes 1.
  if (d.dm.dmCollate != d.pdm.Collate) d.dm.dmCollate = d.pdm.Collate;
  CheckRadioButton(page, IDC_PORTRAIT, IDC_LANDSCAPE,
                   d.dm.dmOrientation == DMORIENT_LANDSCAPE ? IDC_LANDSCAPE : IDC_PORTRAIT);
  // The clamp limits what is shown, not the stored number: a dmCopies of 0 appears as 1.
  UI_ShowNumber(page, kCopies, IDC_COPIES_ARROWS, std::clamp<int>(d.dm.dmCopies, 1, 999));
  CheckDlgButton(page, IDC_COLLATE, d.dm.dmCollate ? BST_CHECKED : BST_UNCHECKED);
  CheckRadioButton(page, IDC_SORT_NORMAL, IDC_SORTING, d.pdm.SortingMode == 1 ? IDC_SORTING : IDC_SORT_NORMAL);
  CheckDlgButton(page, IDC_REVERSE, d.pdm.ReverseOrder ? BST_CHECKED : BST_UNCHECKED);
  CheckRadioButton(page, IDC_600DPI, IDC_1200DPI, d.dm.dmPrintQuality == 1200 ? IDC_1200DPI : IDC_600DPI);
  CheckDlgButton(page, IDC_QUALITY, d.pdm.QualityMode ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, IDC_TEXT_AS_BLACK, d.pdm.TextAsBlack ? BST_CHECKED : BST_UNCHECKED);
  UI_ShowNumber(page, kDensity, IDC_DENSITY_ARROWS, std::clamp<int>(d.pdm.Density, 1, 7));
  CheckDlgButton(page, IDC_TONER_SAVE, d.pdm.TonerSaving ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, IDC_INVERT, d.pdm.Negative ? BST_CHECKED : BST_UNCHECKED);
  // Has to come last; while the flag is set BasicDlgProc drops every command, the user's too.
  SetFilling(page, false);
}

bool Checked(HWND page, int control) { return IsDlgButtonChecked(page, control) == BST_CHECKED; }

// A command of a control; true when it changed a setting.
bool Command(HWND page, UIDATA* r, int control, WORD code) {
  DriverDevmode& d = r->WorkDevmode;
  if (code == EN_CHANGE || code == EN_KILLFOCUS) {
    const NumberField* field = control == IDC_COPIES ? &kCopies : control == IDC_DENSITY ? &kDensity : nullptr;
    if (!field) return false;
    // The stored value serves twice: UI_FieldLeft puts it back for an unreadable text, and an
    // equal result counts as no change.
    int previous = control == IDC_COPIES ? d.dm.dmCopies : d.pdm.Density;
    int value = code == EN_CHANGE ? UI_FieldChanged(page, *field) : UI_FieldLeft(page, *field, previous);
    // An emptied field gives -1 while typing and is refused here, so the old setting stays until
    // there is a usable number. With 5 copies stored, typing 1200 makes UI_FieldChanged return
    // 999, which passes and is stored.
    if (value < field->low || value > field->high || value == previous) return false;
    if (control == IDC_COPIES) {
      d.dm.dmCopies = static_cast<SHORT>(value);
      // Copies, orientation and collation are kept in both dm and pdm and have to be written
      // together; for collation Fill would otherwise bring the old private value back.
      d.pdm.Copies = static_cast<SHORT>(value);
    } else {
      d.pdm.Density = value;
    }
    return true;
  }
  if (code != BN_CLICKED) return false;
  switch (control) {
    case IDC_PORTRAIT:
    case IDC_LANDSCAPE:
      d.dm.dmOrientation = control == IDC_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
      d.pdm.Orientation = d.dm.dmOrientation;
      return true;
    case IDC_COLLATE:
      d.dm.dmCollate = Checked(page, control) ? 1 : 0;
      d.pdm.Collate = d.dm.dmCollate;
      // The conflict bit follows the setting before true is returned, because UI_PageChanged
      // enables and disables controls from ConflictFlag.
      SetBit(r, CF_COLLATE, d.dm.dmCollate != 0);
      // UI_RedrawPreview does not cover this picture, so it is invalidated here.
      InvalidateRect(GetDlgItem(page, IDC_COPIES_PICTURE), nullptr, TRUE);
      return true;
    case IDC_SORT_NORMAL:
    // Sorting, like resolution and inversion below, has no conflict bit to keep in step.
    case IDC_SORTING: d.pdm.SortingMode = control == IDC_SORTING ? 1 : 0; return true;
    case IDC_REVERSE:
      d.pdm.ReverseOrder = Checked(page, control) ? 1 : 0;
      SetBit(r, CF_REVERSE_ORDER, d.pdm.ReverseOrder != 0);
      InvalidateRect(GetDlgItem(page, IDC_COPIES_PICTURE), nullptr, TRUE);
      return true;
    case IDC_600DPI:
    case IDC_1200DPI: d.dm.dmPrintQuality = control == IDC_1200DPI ? 1200 : 600; return true;
    case IDC_QUALITY:
      d.pdm.QualityMode = Checked(page, control) ? 1 : 0;
      SetBit(r, CF_QUALITY_MODE, d.pdm.QualityMode != 0);
      return true;
    case IDC_TEXT_AS_BLACK:
      d.pdm.TextAsBlack = Checked(page, control) ? 1 : 0;
      SetBit(r, CF_TEXT_AS_BLACK, d.pdm.TextAsBlack != 0);
      return true;
    case IDC_TONER_SAVE:
      d.pdm.TonerSaving = Checked(page, control) ? 1 : 0;
      SetBit(r, CF_TONER_SAVING, d.pdm.TonerSaving != 0);
      return true;
    case IDC_INVERT: d.pdm.Negative = Checked(page, control) ? 1 : 0; return true;
  }
  return false;
}

}  // namespace

INT_PTR BasicDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UIDATA* r = UI_StoreRecord(page, lParam);
    if (!r) return TRUE;
    Arrange(page, r);
    Fill(page, r);
    // Comes after Arrange and Fill, since Fill may still correct settings and the table has the
    // last word on which controls are enabled.
    UI_ApplyConflicts(page, r->ConflictFlag);
    return TRUE;
  }
  UIDATA* r = UI_PageRecord(page);
  if (!r) return FALSE;
  switch (message) {
    case WM_COMMAND:
      // The low word is the control's number and the high word its notification code.
      if (!Filling(page) && Command(page, r, LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)))) {
        UI_PageChanged(page, r);
      }
      return TRUE;
    case WM_NOTIFY: return UI_DocumentNotify(page, r, reinterpret_cast<const NMHDR*>(lParam), lParam, Fill);
    case WM_DRAWITEM: return UI_DrawCommonItem(page, r, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
  }
  return FALSE;
}
