// The "Duplex" page: two-sided printing with its modes, and booklets with
// their binding and sections; the choices follow what the model and the
// paper allow.
#include <algorithm>

#include <support/feature.h>

#include <sheets/pages.h>

namespace {

// Edits two-sided printing and booklets in the sheet record. Each filling goes through Refill:
// Paper_SetConflict runs first, then DuplexDlgInit works out what model and paper support,
// corrects the stored mode and writes the controls. A click goes to Duplex_CmdProc, and a true
// answer leads to Changed, which redraws and informs the sheet. The private DuplexEnable and
// Duplex hold the switch and the chosen mode, dm.dmDuplex the public setting, and ConflictFlag one
// bit for the kind of mode; a change has to keep them in step.
constexpr NumberField kSheets{IDC_BOOKLET_SHEETS, 1, 20};
constexpr SHORT kAutoTray = 7;
constexpr SHORT kMainTray = 14;
// Cleared together before one is set, so that changing the mode leaves no bit of the earlier one
// behind.
constexpr ULONGLONG kModeBits = CF_BOOKLET | CF_BOOKLET_NO_REDUCTION | CF_DUPLEX_FLIP;

constexpr std::initializer_list<int> kBookletControls = {
    IDC_BOOKLET_LAYOUT_LABEL, IDC_BOOKLET_LAYOUT, IDC_BOOKLET_SHEETS,         IDC_BOOKLET_SHEETS_ARROWS,
    IDC_BOOKLET_DIVIDE,       IDC_BOOKLET_ALL_AT_ONCE, IDC_BOOKLET_LAYOUT_PICTURE, IDC_BOOKLET_DIVIDE_PICTURE};
// The booklet controls plus the no-reduction row, which itself moves up when the plain booklet row
// above it is hidden.
constexpr std::initializer_list<int> kMovable = {
    IDC_BOOKLET_NO_REDUCTION,  IDC_BOOKLET_LAYOUT_LABEL, IDC_BOOKLET_LAYOUT,         IDC_BOOKLET_SHEETS,
    IDC_BOOKLET_SHEETS_ARROWS, IDC_BOOKLET_DIVIDE,       IDC_BOOKLET_ALL_AT_ONCE,    IDC_BOOKLET_LAYOUT_PICTURE,
    IDC_BOOKLET_DIVIDE_PICTURE};

// True while DuplexDlgInit writes the controls; DuplexDlgProc then ignores the notifications this
// causes.
bool Filling(HWND page) { return GetWindowLongPtrW(page, GWLP_USERDATA) != 0; }
void SetFilling(HWND page, bool on) { SetWindowLongPtrW(page, GWLP_USERDATA, on ? 1 : 0); }
// The argument may hold several bits: Duplex_CmdProc clears both booklet bits in one call.
void SetBit(UIDATA* r, ULONGLONG bit, bool on) { r->ConflictFlag = on ? (r->ConflictFlag | bit) : (r->ConflictFlag & ~bit); }

// What this sheet's model and paper allow; computed at every filling.
struct Support {
  bool duplexUnit = false;
  bool manual = false;  // never offered
  bool flipVertical = false;
  bool booklet = false;
  bool bookletNoReduction = false;
  bool Any() const { return duplexUnit || manual || flipVertical || booklet || bookletNoReduction; }
  // A value that is none of the five modes counts as unsupported.
  bool Mode(SHORT mode) const {
    switch (mode) {
      case DMDUP_MANUAL: return manual;
      // Despite its name this mode is the "Flip Horizontal" choice, so it needs the duplex unit
      // and not the booklet feature.
      case DMDUP_DUPLEX_BOOKLET: return duplexUnit;
      case DMDUP_DUPLEX_CALENDER: return flipVertical;
      case DMDUP_DUPLEX_WITH_BOOKLET: return booklet;
      case DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION: return bookletNoReduction;
    }
    return false;
  }
};

// Starts from the model's feature bits and then takes away what the paper rules out. The flips
// depend on the paper and the media alone, a booklet on the model as well.
Support ComputeSupport(const UIDATA* r) {
  const DriverDevmode& d = r->WorkDevmode;
  Support s;
  const bool duplexPossible = !(r->ConflictFlag & CF_MEDIA_ONE_SIDED);
  s.bookletNoReduction = (r->DriverFeature & DF_BOOKLET_NO_REDUCTION) != 0;
  s.booklet = (r->DriverFeature & DF_BOOKLET) != 0;
  // With ScaleOption 1 the page is scaled to another paper, and that one decides, not dmPaperSize.
  // The result may be null, which leaves no mode supported.
  const PaperEntry* paper = UI_EnabledPaper(r, d.pdm.ScaleOption == 1 ? d.pdm.ScaleToPage : d.dm.dmPaperSize);
  // This booklet needs a paper with a BookletPaper entry, but not the duplex attribute tested
  // below; it can thus remain when the flips and the plain booklet are gone.
  s.bookletNoReduction = s.bookletNoReduction && paper && paper->BookletPaper != 0;
  if (duplexPossible && paper && (paper->attrib & ATTRIB_PAPER_DUPLEX_TRAY_N)) {
    s.duplexUnit = true;
    s.flipVertical = true;
  } else {
    s.booklet = false;
  }
  return s;
}

// The mode shown: an unsupported one gives way to the next of the chain,
// and past the last to "Flip Horizontal".
SHORT ShownMode(const Support& s, SHORT mode) {
  // A value outside the range is returned as it is; counting up from it would not follow the
  // chain.
  if (mode < DMDUP_MANUAL || mode > DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) return mode;
  while (!s.Mode(mode)) {
    // Ends the search at the last mode, so the loop always stops. The mode returned here is a
    // fallback and may be unsupported itself.
    if (mode == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) return DMDUP_DUPLEX_BOOKLET;
    ++mode;
  }
  return mode;
}

// Gives 0 for a value that is no mode, so DuplexDlgInit then ticks none of its four buttons.
int ModeControl(SHORT mode) {
  switch (mode) {
    case DMDUP_MANUAL: return IDC_MANUAL_DUPLEX;
    case DMDUP_DUPLEX_BOOKLET: return IDC_FLIP_HORIZONTAL;
    case DMDUP_DUPLEX_CALENDER: return IDC_FLIP_VERTICAL;
    case DMDUP_DUPLEX_WITH_BOOKLET: return IDC_BOOKLET;
    case DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION: return IDC_BOOKLET_NO_REDUCTION;
  }
  return 0;
}

// Hides the booklet choices the model lacks and closes the gaps, once per
// sheet; the distances come from the dialog's own rows.
void Arrange(HWND page, UIDATA* r) {
  const bool booklet = (r->DriverFeature & DF_BOOKLET) != 0;
  const bool noReduction = (r->DriverFeature & DF_BOOKLET_NO_REDUCTION) != 0;
  if (!booklet) UI_HideControls(page, {IDC_BOOKLET});
  if (!noReduction) UI_HideControls(page, {IDC_BOOKLET_NO_REDUCTION});
  if (!booklet && !noReduction) UI_HideControls(page, kBookletControls);
  // The rows are moved relative to where they stand, so a second pass would shift them again.
  if (r->DuplexArranged) return;
  r->DuplexArranged = TRUE;
  // Taken before any row moves; the group keeps this place and only its height changes at the end.
  const RECT group = UI_ControlRect(page, IDC_DUPLEX_GROUP);
  int bottom = group.bottom;
  if (!booklet && !noReduction) {
    bottom = UI_ControlRect(page, IDC_BOOKLET).top;  // the group ends below the flips
  } else {
    // Bottom row first, so that each row's place is still the resource's;
    // the row below takes the hidden one's place.
    struct Row {
      bool hidden;
      int control, next;
    };
    // At most one row is hidden in this branch, as a model without both booklets took the other
    // one.
    for (Row row : {Row{!noReduction, IDC_BOOKLET_NO_REDUCTION, IDC_BOOKLET_LAYOUT_LABEL},
                    Row{!booklet, IDC_BOOKLET, IDC_BOOKLET_NO_REDUCTION}}) {
      if (!row.hidden) continue;
      const RECT hidden = UI_ControlRect(page, row.control);
      // The distance between the two rows' tops: with the hidden row at 60 and the next at 74, dy
      // is 14, and the group's bottom goes up by 14 too.
      const int dy = UI_ControlRect(page, row.next).top - hidden.top;
      UI_MoveControlsUp(page, hidden.bottom, dy, kMovable);
      bottom -= dy;
    }
  }
  MoveWindow(GetDlgItem(page, IDC_DUPLEX_GROUP), group.left, group.top, group.right - group.left, bottom - group.top,
             TRUE);
}

// Corrects the settings first and then writes them into the controls, so the order of the steps
// matters: support, the public setting taken over, the mode shown, the buttons. It runs at every
// activation and must bear repetition.
void DuplexDlgInit(HWND page, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  SetFilling(page, true);
  Arrange(page, r);
  const Support s = ComputeSupport(r);
  // With no mode left, duplex goes off in the public field too; otherwise the next step would take
  // it from there and switch it on again.
  if (!s.Any()) {
    d.pdm.DuplexEnable = 0;
    d.dm.dmDuplex = DMDUP_SIMPLEX;
    d.pdm.Duplex = 1;
  }
  // A devmode may have only the public setting filled in. With dmDuplex DMDUP_VERTICAL and
  // DuplexEnable 0, the private mode becomes DMDUP_DUPLEX_BOOKLET, which is "Flip Horizontal", and
  // duplex counts as on.
  if (d.pdm.DuplexEnable != 1 && (d.dm.dmDuplex == DMDUP_VERTICAL || d.dm.dmDuplex == DMDUP_HORIZONTAL)) {
    d.pdm.Duplex = d.dm.dmDuplex == DMDUP_VERTICAL ? DMDUP_DUPLEX_BOOKLET : DMDUP_DUPLEX_CALENDER;
    d.pdm.DuplexEnable = 1;
  }
  // The replacement is stored, not just shown, so an unsupported mode does not stay in the
  // settings.
  d.pdm.Duplex = ShownMode(s, d.pdm.Duplex);
  for (int c : {IDC_FLIP_HORIZONTAL, IDC_FLIP_VERTICAL, IDC_BOOKLET, IDC_BOOKLET_NO_REDUCTION}) {
    // Each button is set by itself; as a mode has one control, no more than one of the four is
    // ticked.
    CheckDlgButton(page, c, c == ModeControl(d.pdm.Duplex) ? BST_CHECKED : BST_UNCHECKED);
  }
  CheckDlgButton(page, IDC_DUPLEX, s.Any() && d.pdm.DuplexEnable == 1 ? BST_CHECKED : BST_UNCHECKED);
  UI_ShowNumber(page, kSheets, IDC_BOOKLET_SHEETS_ARROWS, std::clamp<int>(d.pdm.BookletSheets, 1, 20));
  // Emptied first, because the list is filled anew at every activation and would otherwise grow by
  // two entries each time.
  SendDlgItemMessageW(page, IDC_BOOKLET_LAYOUT, CB_RESETCONTENT, 0, 0);
  // The order is part of the setting: entry 0 is BookletLayout 0 and entry 1 is BookletLayout 1.
  for (LPCWSTR text : {u"Left Binding", u"Right Binding"}) {
    SendDlgItemMessageW(page, IDC_BOOKLET_LAYOUT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  SendDlgItemMessageW(page, IDC_BOOKLET_LAYOUT, CB_SETCURSEL, d.pdm.BookletLayout == 1 ? 1 : 0, 0);
  CheckRadioButton(page, IDC_BOOKLET_DIVIDE, IDC_BOOKLET_ALL_AT_ONCE,
                   d.pdm.BookletDivideMode == 1 ? IDC_BOOKLET_ALL_AT_ONCE : IDC_BOOKLET_DIVIDE);
  SetFilling(page, false);
}

// Tries the modes in rising order and returns the first whose button exists and is ticked; 0 means
// none, and the caller then keeps the stored mode.
SHORT SelectedMode(HWND page) {
  for (SHORT mode = DMDUP_MANUAL; mode <= DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION; ++mode) {
    int c = ModeControl(mode);
    if (GetDlgItem(page, c) && IsDlgButtonChecked(page, c) == BST_CHECKED) return mode;
  }
  return 0;
}

// The conflict bits of the mode while duplex is on.
ULONGLONG ModeBits(SHORT mode) {
  switch (mode) {
    case DMDUP_DUPLEX_WITH_BOOKLET: return CF_BOOKLET;
    case DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION: return CF_BOOKLET_NO_REDUCTION;
  }
  return CF_DUPLEX_FLIP;
}

// Has to be called after DuplexEnable and Duplex are written, as it tests both. A tray the user
// chose is left alone; only the automatic choice is replaced.
void TakeMainTrayForManual(DriverDevmode& d) {
  if (d.pdm.DuplexEnable == 1 && d.pdm.Duplex == DMDUP_MANUAL && d.dm.dmDefaultSource == kAutoTray) {
    d.dm.dmDefaultSource = kMainTray;
  }
}

// Duplex_CmdProc: true when a setting changed.
bool Duplex_CmdProc(HWND page, UIDATA* r, int control, WORD code) {
  DriverDevmode& d = r->WorkDevmode;
  // The switch as it was before this command; the tick box's own case uses ticked instead.
  const bool on = d.pdm.DuplexEnable == 1;
  switch (control) {
    case IDC_DUPLEX: {
      if (code != BN_CLICKED) return false;
      const bool ticked = IsDlgButtonChecked(page, control) == BST_CHECKED;
      d.pdm.DuplexEnable = ticked ? 1 : 0;
      // The ticked button decides, so the mode is taken up again when duplex is switched on;
      // without one the stored mode stays.
      if (SHORT mode = SelectedMode(page)) d.pdm.Duplex = mode;
      if (!ticked) {
        d.dm.dmDuplex = DMDUP_SIMPLEX;
      } else if (d.pdm.Duplex == DMDUP_DUPLEX_BOOKLET || d.pdm.Duplex == DMDUP_DUPLEX_CALENDER) {
        // The private flips translate to the public values: "Flip Horizontal" is DMDUP_VERTICAL,
        // "Flip Vertical" is DMDUP_HORIZONTAL. DuplexDlgInit does the reverse, so the two have to
        // match.
        d.dm.dmDuplex = d.pdm.Duplex == DMDUP_DUPLEX_BOOKLET ? DMDUP_VERTICAL : DMDUP_HORIZONTAL;
      }
      TakeMainTrayForManual(d);
      // The two bits are always opposite, so the conflict table can react to either state.
      SetBit(r, CF_DUPLEX_ON, ticked);
      SetBit(r, CF_DUPLEX_OFF, !ticked);
      SetBit(r, CF_BOOKLET | CF_BOOKLET_NO_REDUCTION, false);
      // A booklet chosen before duplex went on is one now.
      if (ticked) r->ConflictFlag = (r->ConflictFlag & ~kModeBits) | ModeBits(d.pdm.Duplex);
      return true;
    }
    case IDC_MANUAL_DUPLEX:
    case IDC_FLIP_HORIZONTAL:
    case IDC_FLIP_VERTICAL:
      if (code != BN_CLICKED) return false;
      d.pdm.Duplex = control == IDC_MANUAL_DUPLEX  ? DMDUP_MANUAL
                     : control == IDC_FLIP_VERTICAL ? DMDUP_DUPLEX_CALENDER
                                                    : DMDUP_DUPLEX_BOOKLET;
      r->ConflictFlag = (r->ConflictFlag & ~kModeBits) | CF_DUPLEX_FLIP;
      if (control == IDC_MANUAL_DUPLEX) {
        TakeMainTrayForManual(d);
      } else if (!on) {
        // While duplex is off the choice is only remembered in pdm.Duplex, and the public setting
        // stays one-sided.
        d.dm.dmDuplex = DMDUP_SIMPLEX;
      } else {
        d.dm.dmDuplex = control == IDC_FLIP_HORIZONTAL ? DMDUP_VERTICAL : DMDUP_HORIZONTAL;
      }
      return true;
    case IDC_BOOKLET:
    case IDC_BOOKLET_NO_REDUCTION:
      if (code != BN_CLICKED) return false;
      d.pdm.Duplex = control == IDC_BOOKLET ? DMDUP_DUPLEX_WITH_BOOKLET : DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION;
      // A booklet gets its bit only while duplex is on; one chosen earlier gets it when the tick
      // box is clicked.
      if (on) r->ConflictFlag = (r->ConflictFlag & ~kModeBits) | ModeBits(d.pdm.Duplex);
      return true;
    case IDC_BOOKLET_LAYOUT:
      if (code != CBN_SELCHANGE) return false;
      // With nothing selected CB_GETCURSEL gives -1, which counts as left binding.
      d.pdm.BookletLayout = SendDlgItemMessageW(page, control, CB_GETCURSEL, 0, 0) == 1 ? 1 : 0;
      return true;
    case IDC_BOOKLET_SHEETS: {
      if (code != EN_CHANGE && code != EN_KILLFOCUS) return false;
      int value = code == EN_CHANGE ? UI_FieldChanged(page, kSheets) : UI_FieldLeft(page, kSheets, d.pdm.BookletSheets);
      // An emptied field gives -1 during typing and is refused here. Typing 25 gives 20, which is
      // stored unless it is the setting already.
      if (value < kSheets.low || value > kSheets.high || value == d.pdm.BookletSheets) return false;
      d.pdm.BookletSheets = static_cast<SHORT>(value);
      return true;
    }
    case IDC_BOOKLET_DIVIDE:
    case IDC_BOOKLET_ALL_AT_ONCE:
      if (code != BN_CLICKED) return false;
      d.pdm.BookletDivideMode = control == IDC_BOOKLET_ALL_AT_ONCE ? 1 : 0;
      return true;
  }
  return false;
}

// Util_DrawBookletIcon: the binding and the sections, active while a
// booklet is printed.
void DrawBookletIcon(UIDATA* r, const DRAWITEMSTRUCT* item) {
  const PrivateDevmode& p = r->WorkDevmode.pdm;
  // The mode alone is not enough: a booklet may be chosen while duplex is off, and its pictures
  // then appear inactive.
  const bool active = p.DuplexEnable == 1 &&
                      (p.Duplex == DMDUP_DUPLEX_WITH_BOOKLET || p.Duplex == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION);
  int first = 0;
  if (item->CtlID == static_cast<UINT>(IDC_BOOKLET_LAYOUT_PICTURE)) {
    first = p.BookletLayout == 1 ? BMP_BOOKLET_RIGHT : BMP_BOOKLET_LEFT;
  } else {
    first = p.BookletDivideMode == 1 ? BMP_BOOKLET_ALL_AT_ONCE : BMP_BOOKLET_SECTIONS;
  }
  // Each picture: active, mask, inactive.
  Util_DrawLogo(r, item, active ? first : first + 2, first + 1, PLACE_CENTRE_ACROSS | PLACE_CENTRE_DOWN);
}

// Passed to UI_DocumentNotify as the filling, so a paper changed on another page is taken into
// account when this page is shown again.
void Refill(HWND page, UIDATA* r) {
  Paper_SetConflict(r);
  DuplexDlgInit(page, r);
}

// Paper_SetConflict comes first, so that what it changes in the record is in place when
// UI_PageChanged applies the conflict table.
void Changed(HWND page, UIDATA* r) {
  Paper_SetConflict(r);
  // These two show the binding and the sections and are not among the controls UI_RedrawPreview
  // covers.
  for (int c : {IDC_BOOKLET_LAYOUT_PICTURE, IDC_BOOKLET_DIVIDE_PICTURE}) InvalidateRect(GetDlgItem(page, c), nullptr, TRUE);
  UI_PageChanged(page, r);
}

}  // namespace

INT_PTR DuplexDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UIDATA* r = UI_StoreRecord(page, lParam);
    if (!r) return TRUE;
    Refill(page, r);
    // Comes after the filling, which can change the mode and the settings.
    UI_ApplyConflicts(page, r->ConflictFlag);
    return TRUE;
  }
  UIDATA* r = UI_PageRecord(page);
  if (!r) return FALSE;
  switch (message) {
    case WM_COMMAND:
      if (!Filling(page) && Duplex_CmdProc(page, r, LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)))) {
        Changed(page, r);
      }
      return TRUE;
    case WM_NOTIFY:
      return UI_DocumentNotify(page, r, reinterpret_cast<const NMHDR*>(lParam), lParam, Refill);
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // The booklet pictures belong to this page alone; UI_DrawCommonItem does not know them and
      // would answer FALSE.
      if (item->CtlID == static_cast<UINT>(IDC_BOOKLET_LAYOUT_PICTURE) ||
          item->CtlID == static_cast<UINT>(IDC_BOOKLET_DIVIDE_PICTURE)) {
        DrawBookletIcon(r, item);
        return TRUE;
      }
      return UI_DrawCommonItem(page, r, item);
    }
  }
  return FALSE;
}
