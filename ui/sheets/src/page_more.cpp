// The "More..." page: the job's wait time-out and, on twin-colour models,
// the twin-colour options.
#include <string>

#include <support/feature.h>

#include <sheets/job_pages.h>

namespace {

using plat::ControlKind;

// Shows and stores the job's time-out and the twin-colour settings through the callbacks Fill,
// Command and Scrolled, which MoreDlgProc hands to UI_JobPageProc. Fill writes the settings into
// the controls and hides the twin-colour ones on models without that feature; it can run again on
// a page already filled. Command stores what the user enters, the time-out only when its field is
// left. Scrolled does not store the bar's value itself: it writes the value field, and Command
// stores the number from there.
constexpr int kTimeOutLow = 60, kTimeOutHigh = 1800;
constexpr NumberField kTwinValue{IDC_TWIN_VALUE, 0, 255};

// The loop runs at least once, so 0 gives "0" and not an empty text. The value must not be
// negative, or the remainders would give characters other than digits.
std::u16string Digits(int value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value);
  return digits;
}

bool TwinColourModel(const UIDATA* r) { return (r->DriverFeature & DF_TWIN_COLOR) != 0; }

void ShowTwinValue(HWND page, int value) {
  SetDlgItemInt(page, IDC_TWIN_VALUE, static_cast<UINT>(value), FALSE);
  SendDlgItemMessageW(page, IDC_TWIN_BAR, TBM_SETPOS, TRUE, value);
}

void Fill(HWND page, UIDATA* r) {
  PrivateDevmode& p = r->WorkDevmode.pdm;
  if (TwinColourModel(r)) {
    // A type of 0 selects black and any other value red. CheckRadioButton clears the buttons whose
    // identifiers lie between the two given, so these must stay neighbours.
    CheckRadioButton(page, IDC_MONO_BLACK, IDC_MONO_RED, p.MonochromeType == 0 ? IDC_MONO_BLACK : IDC_MONO_RED);
  } else {
    // A control added to the twin-colour part of UI_MoreDialog belongs in this list too, or it
    // stays visible on other models.
    UI_HideControls(page, {IDC_TWIN_GROUP, IDC_TWIN_COLOR, IDC_MONO_BLACK, IDC_MONO_RED, IDC_TWIN_BAR, IDC_TWIN_VALUE,
                           IDC_TWIN_RANGE, IDC_TWIN_LINE});
  }
  WCHAR label[128] = {};
  GetDlgItemTextW(page, IDC_TIMEOUT_LABEL, label, 128);
  // "%s (%d - %d):" with the limits, once.
  std::u16string text = label;
  // Fill runs again after a click on the twin-colour box, so the limits are added only if the
  // label does not hold them yet: "Wait Timeout" becomes "Wait Timeout (60 - 1800):" once. The
  // text searched for must match kTimeOutHigh.
  if (text.find(u"1800") == std::u16string::npos) {
    text += u" (" + Digits(kTimeOutLow) + u" - " + Digits(kTimeOutHigh) + u"):";
    SetDlgItemTextW(page, IDC_TIMEOUT_LABEL, text.c_str());
  }
  SetDlgItemInt(page, IDC_TIMEOUT, p.PJLTimeOut, FALSE);
  if (TwinColourModel(r)) {
    CheckDlgButton(page, IDC_TWIN_COLOR, p.TwinColorEnable ? BST_CHECKED : BST_UNCHECKED);
    // Set before the position, which the bar would otherwise limit to its first range of 0 to 100.
    SendDlgItemMessageW(page, IDC_TWIN_BAR, TBM_SETRANGE, TRUE, MAKELPARAM(0, 255));
    ShowTwinValue(page, p.TwinColorDiff);
  }
}

// The time-out field left: its number, 0 for no number, within the limits.
void TimeOutLeft(HWND page, PrivateDevmode& p) {
  WCHAR text[16] = {};
  GetDlgItemTextW(page, IDC_TIMEOUT, text, 16);
  unsigned long value = 0;
  // Reading stops at the first character that is not a digit, or once the value has reached
  // 100000. The number thus stays below 1000000 and cannot overflow, however many digits were
  // typed.
  for (int i = 0; text[i] >= u'0' && text[i] <= u'9' && value < 100000; ++i) value = value * 10 + (text[i] - u'0');
  // An empty field gives 0 and so 60; 5000 gives 1800; 90 stays 90.
  p.PJLTimeOut = static_cast<WORD>(value < kTimeOutLow ? kTimeOutLow : value > kTimeOutHigh ? kTimeOutHigh : value);
  BOOL ok = FALSE;
  // The field is rewritten only if it does not already read as the stored number, so "0090" stays
  // as typed, while an empty or limited entry is replaced.
  if (GetDlgItemInt(page, IDC_TIMEOUT, &ok, FALSE) != p.PJLTimeOut || !ok) {
    SetDlgItemInt(page, IDC_TIMEOUT, p.PJLTimeOut, FALSE);
  }
}

// A command of a control; true when a change is to be reported.
bool Command(HWND page, UIDATA* r, int control, WORD code) {
  PrivateDevmode& p = r->WorkDevmode.pdm;
  switch (control) {
    case IDC_TIMEOUT:
      if (code == EN_KILLFOCUS) TimeOutLeft(page, p);
      return true;
    case IDC_TWIN_VALUE: {
      if (code != EN_CHANGE && code != EN_KILLFOCUS) return false;
      int value = code == EN_CHANGE ? UI_FieldChanged(page, kTwinValue) : UI_FieldLeft(page, kTwinValue, p.TwinColorDiff);
      // Checked before the cast to BYTE, which would turn 256 into 0.
      if (value < kTwinValue.low || value > kTwinValue.high) return false;
      p.TwinColorDiff = static_cast<BYTE>(value);
      SendDlgItemMessageW(page, IDC_TWIN_BAR, TBM_SETPOS, TRUE, value);
      return true;
    }
    case IDC_TWIN_COLOR:
      if (code != BN_CLICKED) return false;
      p.TwinColorEnable = IsDlgButtonChecked(page, control) == BST_CHECKED ? 1 : 0;
      // Both flags are cleared before one is set, so that on and off are not set together.
      r->ConflictFlag = (r->ConflictFlag & ~(CF_TWIN_COLOR_ON | CF_TWIN_COLOR_OFF)) |
                        (p.TwinColorEnable ? CF_TWIN_COLOR_ON : CF_TWIN_COLOR_OFF);
      Fill(page, r);
      return true;
    case IDC_MONO_BLACK:
    case IDC_MONO_RED:
      if (code == BN_CLICKED) p.MonochromeType = control == IDC_MONO_RED ? 1 : 0;
      return false;
  }
  return false;
}

// The bar moved: the new value goes through the value field.
void Scrolled(HWND page, UIDATA* r, WORD request, WORD thumb) {
  // Steps count from the stored value, not from the bar's position; only dragging uses the
  // position sent with the message.
  int value = r->WorkDevmode.pdm.TwinColorDiff;
  switch (request) {
    case SB_LINELEFT: value -= 1; break;
    case SB_LINERIGHT: value += 1; break;
    case SB_PAGELEFT: value -= 10; break;
    case SB_PAGERIGHT: value += 10; break;
    case SB_LEFT: value = 0; break;
    case SB_RIGHT: value = 255; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: value = thumb; break;
    // Other requests, such as the end of a scroll, bring no new value.
    default: return;
  }
  // A page step from 250 gives 260, which is limited to 255.
  value = value < 0 ? 0 : value > 255 ? 255 : value;
  SetDlgItemInt(page, IDC_TWIN_VALUE, static_cast<UINT>(value), FALSE);
  // Puts the bar at the value calculated here, whatever step it took by itself.
  SendDlgItemMessageW(page, IDC_TWIN_BAR, TBM_SETPOS, TRUE, value);
  SetFocus(GetDlgItem(page, IDC_TWIN_BAR));
}

}  // namespace

// The "Wait Timeout" text is only the start of the label; Fill adds the limits. The first radio
// button carries the group start, so the two exclude each other without touching the controls
// before them.
plat::DialogResource UI_MoreDialog() {
  std::vector<plat::ControlResource> c = {
      {IDC_TIMEOUT_LABEL, ControlKind::kStatic, u"Wait Timeout", 8, 10, 100, 9},
      {IDC_TIMEOUT, ControlKind::kEdit, u"", 110, 8, 30, 12, plat::kNumber},
      {IDC_TIMEOUT_UNIT, ControlKind::kStatic, u"Second", 144, 10, 30, 9},
      {IDC_TWIN_LINE, ControlKind::kStatic, u"", 6, 26, 150, 1},
      {IDC_TWIN_GROUP, ControlKind::kGroupBox, u"Twin color", 6, 32, 150, 84},
      {IDC_TWIN_COLOR, ControlKind::kCheckBox, u"Twin color", 14, 44, 100, 10},
      {IDC_TWIN_BAR, ControlKind::kTrackBar, u"", 14, 60, 100, 14},
      {IDC_TWIN_VALUE, ControlKind::kEdit, u"", 118, 60, 30, 12, plat::kNumber},
      {IDC_TWIN_RANGE, ControlKind::kStatic, u"(0 - 255)", 118, 74, 34, 9},
      {IDC_MONO_BLACK, ControlKind::kRadioButton, u"Monochrome Black", 14, 86, 100, 10, plat::kGroupStart},
      {IDC_MONO_RED, ControlKind::kRadioButton, u"Monochrome Red", 14, 100, 100, 10},
  };
  UI_CommonPictures(c);
  return {DLG_MORE, u"More...", 270, 222, u"Sans", 8, std::move(c)};
}

INT_PTR MoreDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  static const JobPage kPage{Fill, Command, Scrolled, false};
  return UI_JobPageProc(kPage, page, message, wParam, lParam);
}
