// The "Watermarks" page: the document's watermark out of the printer's
// store, and the store's text items added, edited and removed through the
// item dialog. Every change goes to the store at once, as one locked step
// of its own, and the lists are read back from it: another program editing
// the same store (quorlen watermark) and this sheet never undo each other.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <support/misc.h>
#include <support/watermark.h>
#include <win/strsafe.h>
#include <win/wingdi_dc.h>

#include <sheets/pages.h>

namespace {

constexpr LONG kResolution = 600;
constexpr LPCWSTR kNone = u"(none)";
constexpr LPCWSTR kTitle = u"Watermarks";

// The controls and conflict bits of one kind of item.
struct Kind {
  int kind;
  DWORD slots;
  int choice, list, add, edit, remove;
  ULONGLONG chosen, other, none, full;
};
constexpr Kind kText{WM_KIND_TEXT,          WM_TEXT_SLOTS,      IDC_WM_TEXT,      IDC_WM_TEXT_LIST, IDC_WM_TEXT_ADD,
                     IDC_WM_TEXT_EDIT,      IDC_WM_TEXT_REMOVE, CF_TEXT_WATERMARK, CF_IMAGE_WATERMARK,
                     CF_NO_TEXT_WATERMARK,  CF_TEXT_WATERMARKS_FULL};
constexpr Kind kImage{WM_KIND_IMAGE,         WM_IMAGE_SLOTS,      IDC_WM_IMAGE,       IDC_WM_IMAGE_LIST, IDC_WM_IMAGE_ADD,
                      IDC_WM_IMAGE_EDIT,     IDC_WM_IMAGE_REMOVE, CF_IMAGE_WATERMARK, CF_TEXT_WATERMARK,
                      CF_NO_IMAGE_WATERMARK, CF_IMAGE_WATERMARKS_FULL};

// The items as last read from the store, and the item each list selects
// (by name and text: the store may have moved it to another slot).
struct Lists {
  TyWM text[WM_TEXT_SLOTS];
  TyWM image[WM_IMAGE_SLOTS];
  TyWM chosen[2];
};
Lists& ProcessLists() {
  static Lists lists{};
  return lists;
}
TyWM* Slots(const Kind& k) { return k.kind == WM_KIND_TEXT ? ProcessLists().text : ProcessLists().image; }
TyWM& Chosen(const Kind& k) { return ProcessLists().chosen[k.kind == WM_KIND_TEXT ? 0 : 1]; }
const Kind& Active(const UIDATA* r) { return r->WorkDevmode.pdm.WMBGEnable ? kImage : kText; }

bool Filling(HWND page) { return GetWindowLongPtrW(page, GWLP_USERDATA) != 0; }
void SetFilling(HWND page, bool on) { SetWindowLongPtrW(page, GWLP_USERDATA, on ? 1 : 0); }

bool SameExactly(const TyWM& a, const TyWM& b) {
  return std::u16string_view(a.szName) == b.szName && std::u16string_view(a.szString) == b.szString;
}

void ReadStore(const UIDATA* r, const Kind& k) {
  TyWM* list = Slots(k);
  WM_SetEmptyItem(&list[0], k.kind);
  lstrcpynW(list[0].szName, kNone, WM_NAME_CHARS);
  DWORD count = 0;
  WM_ReadWaterMark_New(k.kind, list, k.slots, &count, r->szDevName, kResolution, r->DriverFeature,
                       r->Programs.wmAppName, r->wmIniFile);
}

// The slot holding the item, or 0.
DWORD SlotOf(const Kind& k, const TyWM& item) {
  const TyWM* list = Slots(k);
  for (DWORD i = 1; i < k.slots; ++i) {
    if (list[i].dwInUse == 1 && SameExactly(list[i], item)) return i;
  }
  return 0;
}

DWORD SelectedSlot(HWND page, const Kind& k) {
  LRESULT i = SendDlgItemMessageW(page, k.list, LB_GETCURSEL, 0, 0);
  return i < 0 ? 0 : static_cast<DWORD>(SendDlgItemMessageW(page, k.list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
}

void Remember(HWND page, const Kind& k) {
  DWORD slot = SelectedSlot(page, k);
  Chosen(k) = slot ? Slots(k)[slot] : TyWM{};
}

// The list box of the kind from the slots, the remembered item selected.
void ShowList(HWND page, const Kind& k) {
  const TyWM* list = Slots(k);
  SendDlgItemMessageW(page, k.list, LB_RESETCONTENT, 0, 0);
  const DWORD chosen = SlotOf(k, Chosen(k));
  for (DWORD i = 0; i < k.slots; ++i) {
    if (i && list[i].dwInUse != 1) continue;
    LRESULT item = SendDlgItemMessageW(page, k.list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list[i].szName));
    SendDlgItemMessageW(page, k.list, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
    if (i == chosen) SendDlgItemMessageW(page, k.list, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
  }
}

void SetBit(UIDATA* r, ULONGLONG bit, bool on) { r->ConflictFlag = on ? (r->ConflictFlag | bit) : (r->ConflictFlag & ~bit); }

// The conflict bits of the lists, and the job's item from the active kind.
void UpdateState(HWND page, UIDATA* r) {
  for (const Kind* k : {&kText, &kImage}) {
    const TyWM* list = Slots(*k);
    SetBit(r, k->none, SelectedSlot(page, *k) == 0);
    bool full = true;
    for (DWORD i = 1; i < k->slots; ++i) full = full && list[i].dwInUse == 1;
    SetBit(r, k->full, full);
  }
  const Kind& active = Active(r);
  const DWORD slot = SelectedSlot(page, active);
  PrivateDevmode& p = r->WorkDevmode.pdm;
  DM_SetText(p.wmName, slot ? Slots(active)[slot].szName : u"");
  DM_SetText(p.wmString, slot ? Slots(active)[slot].szString : u"");
}

void WaterMarkDlgInit(HWND page, UIDATA* r) {
  const PrivateDevmode& p = r->WorkDevmode.pdm;
  SetFilling(page, true);
  // The settings' item is the active kind's choice.
  TyWM job{};
  DM_GetText(p.wmName, job.szName, WM_NAME_CHARS);
  DM_GetText(p.wmString, job.szString, WM_STRING_CHARS);
  if (job.szName[0] || job.szString[0]) Chosen(Active(r)) = job;
  for (const Kind* k : {&kText, &kImage}) {
    ReadStore(r, *k);
    ShowList(page, *k);
  }
  CheckDlgButton(page, IDC_WM_FIRST_PAGE, p.WMBGApply == 2 ? BST_CHECKED : BST_UNCHECKED);
  CheckRadioButton(page, IDC_WM_TEXT, IDC_WM_IMAGE, Active(r).choice);
  UpdateState(page, r);
  SetFilling(page, false);
}

void MessageSame(HWND owner) { MessageBoxW(owner, u"Same name or contents already exists.", kTitle, MB_OK); }

// ---- the text item dialog -----------------------------------------------------------

struct EditRun {
  TyWM* item;
  DWORD editing;  // the slot edited, 0 for a new item
  WCHAR accepted[WM_NAME_CHARS];  // the text as last accepted while typing
};

struct Numbers {
  NumberField field;
  int arrows;
};
constexpr Numbers kSize{{IDC_WMD_SIZE, 1, 288}, IDC_WMD_SIZE_ARROWS};
constexpr Numbers kAngle{{IDC_WMD_ANGLE, 0, 360}, IDC_WMD_ANGLE_ARROWS};
constexpr WORD kShades[] = {20, 40, 60, 80, 100};

int FontProc(const LOGFONTW* font, const void*, DWORD, LPARAM param) {
  auto* faces = reinterpret_cast<std::vector<std::u16string>*>(param);
  std::u16string face(font->lfFaceName);
  if (!face.empty() && face[0] != u'@' && face.size() < WM_FACE_CHARS) faces->push_back(face);
  return 1;
}

// The font families of the screen, sorted, each once.
std::vector<std::u16string> ScreenFaces() {
  std::vector<std::u16string> faces;
  HDC dc = GetDC(nullptr);
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &all, FontProc, reinterpret_cast<LPARAM>(&faces), 0);
  ReleaseDC(nullptr, dc);
  std::sort(faces.begin(), faces.end());
  faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
  return faces;
}

void AddChoices(HWND dialog, int list, std::initializer_list<LPCWSTR> texts, int selected) {
  for (LPCWSTR t : texts) SendDlgItemMessageW(dialog, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendDlgItemMessageW(dialog, list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

int Selected(HWND dialog, int list) {
  return static_cast<int>(std::max<LRESULT>(0, SendDlgItemMessageW(dialog, list, CB_GETCURSEL, 0, 0)));
}

void TextDialogInit(HWND dialog, EditRun* run) {
  const TyWM& w = *run->item;
  SetWindowTextW(dialog, run->editing ? u"Edit a Watermarks" : u"Add a new Watermarks");
  SendDlgItemMessageW(dialog, IDC_WMD_NAME, EM_LIMITTEXT, WM_NAME_CHARS - 1, 0);
  SendDlgItemMessageW(dialog, IDC_WMD_TEXT, EM_LIMITTEXT, WM_NAME_CHARS - 1, 0);
  SetDlgItemTextW(dialog, IDC_WMD_NAME, w.szName);
  lstrcpynW(run->accepted, w.szString, WM_NAME_CHARS);
  SetDlgItemTextW(dialog, IDC_WMD_TEXT, run->accepted);
  std::vector<std::u16string> faces = ScreenFaces();
  if (w.szFaceName[0] && std::find(faces.begin(), faces.end(), w.szFaceName) == faces.end()) {
    faces.insert(faces.begin(), w.szFaceName);  // kept, even when not installed here
  }
  for (const std::u16string& f : faces) {
    SendDlgItemMessageW(dialog, IDC_WMD_FACE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
  }
  LRESULT face = SendDlgItemMessageW(dialog, IDC_WMD_FACE, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(w.szFaceName));
  SendDlgItemMessageW(dialog, IDC_WMD_FACE, CB_SETCURSEL, face < 0 ? 0 : static_cast<WPARAM>(face), 0);
  AddChoices(dialog, IDC_WMD_STYLE, {u"Regular", u"Bold", u"Italic", u"Bold Italic"}, w.wStyle & 3);
  AddChoices(dialog, IDC_WMD_PLACEMENT, {u"Center", u"Tile"}, w.wPlacement == 1 ? 1 : 0);
  const int shade = static_cast<int>(std::find(std::begin(kShades), std::end(kShades), w.wDensity) - std::begin(kShades));
  AddChoices(dialog, IDC_WMD_SHADING, {u"Lightest", u"Light", u"Medium", u"Dark", u"Darkest"}, shade < 5 ? shade : 2);
  UI_ShowNumber(dialog, kSize.field, kSize.arrows, std::clamp<int>(w.wFontSize, 1, 288));
  UI_ShowNumber(dialog, kAngle.field, kAngle.arrows, std::clamp<int>(w.wAngleDegree, 0, 360));
}

// A character that fails the text check puts back the last accepted text.
void TextTyped(HWND dialog, EditRun* run) {
  WCHAR typed[WM_NAME_CHARS] = {};
  GetDlgItemTextW(dialog, IDC_WMD_TEXT, typed, WM_NAME_CHARS);
  if (MISC_CheckString(typed, lstrlenW(typed), CHECK_NO_BAR)) {
    lstrcpynW(run->accepted, typed, WM_NAME_CHARS);
    return;
  }
  SetDlgItemTextW(dialog, IDC_WMD_TEXT, run->accepted);
  int end = lstrlenW(run->accepted);
  SendDlgItemMessageW(dialog, IDC_WMD_TEXT, EM_SETSEL, static_cast<WPARAM>(end), end);
}

// OK: true when the item may be taken.
bool TextDialogOk(HWND dialog, EditRun* run) {
  TyWM w = *run->item;
  GetDlgItemTextW(dialog, IDC_WMD_NAME, w.szName, WM_NAME_CHARS);
  GetDlgItemTextW(dialog, IDC_WMD_TEXT, w.szString, WM_NAME_CHARS);
  if (!WM_HasNonBlank(w.szName)) {
    SetFocus(GetDlgItem(dialog, IDC_WMD_NAME));
    return false;
  }
  const TyWM* list = Slots(kText);
  for (DWORD i = 1; i < kText.slots; ++i) {
    if (i != run->editing && list[i].dwInUse == 1 && WM_IsTheSameTextWM(&list[i], &w)) {
      MessageSame(dialog);
      return false;
    }
  }
  if (!WM_HasNonBlank(w.szString)) {
    SetFocus(GetDlgItem(dialog, IDC_WMD_TEXT));
    return false;
  }
  LRESULT face = SendDlgItemMessageW(dialog, IDC_WMD_FACE, CB_GETCURSEL, 0, 0);
  if (face >= 0) {
    SendDlgItemMessageW(dialog, IDC_WMD_FACE, CB_GETLBTEXT, static_cast<WPARAM>(face), reinterpret_cast<LPARAM>(w.szFaceName));
  }
  w.wStyle = static_cast<WORD>(Selected(dialog, IDC_WMD_STYLE));
  w.wPlacement = static_cast<WORD>(Selected(dialog, IDC_WMD_PLACEMENT));
  w.wDensity = kShades[std::min(Selected(dialog, IDC_WMD_SHADING), 4)];
  for (const Numbers* n : {&kSize, &kAngle}) {
    int value = UI_FieldLeft(dialog, n->field, n == &kSize ? w.wFontSize : w.wAngleDegree);
    (n == &kSize ? w.wFontSize : w.wAngleDegree) = static_cast<WORD>(value);
  }
  *run->item = w;
  return true;
}

INT_PTR TextItemDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    TextDialogInit(dialog, reinterpret_cast<EditRun*>(lParam));
    return TRUE;
  }
  auto* run = reinterpret_cast<EditRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!run || message != WM_COMMAND) return FALSE;
  const int control = LOWORD(static_cast<DWORD>(wParam));
  const WORD code = HIWORD(static_cast<DWORD>(wParam));
  if (control == IDC_WMD_TEXT && code == EN_CHANGE) TextTyped(dialog, run);
  for (const Numbers* n : {&kSize, &kAngle}) {
    if (control == n->field.edit && code == EN_CHANGE) UI_FieldChanged(dialog, n->field);
  }
  if (control == IDOK && TextDialogOk(dialog, run)) EndDialog(dialog, IDOK);
  if (control == IDCANCEL) EndDialog(dialog, IDCANCEL);
  return TRUE;
}

// ---- adding, editing and removing -------------------------------------------------------

void Reload(HWND page, UIDATA* r, const Kind& k) {
  ReadStore(r, k);
  ShowList(page, k);
}

// Text items only: the image item dialog needs a file chooser the desktop
// host does not offer yet.
void AddTextItem(HWND page, UIDATA* r) {
  TyWM item{};
  WM_SetEmptyItem(&item, WM_KIND_TEXT);
  EditRun run{&item, 0, {}};
  if (DialogBoxParamW(static_cast<HINSTANCE>(UI_ProcessState().module), MAKEINTRESOURCEW(DLG_WATERMARK_TEXT), page,
                      TextItemDlgProc, reinterpret_cast<LPARAM>(&run)) != IDOK) {
    return;
  }
  WM_CreateMtiWM(r->szDevName, &item, kResolution, WM_KIND_TEXT, nullptr, r->DriverFeature, r->Programs.wmAppName);
  const int slot = WM_AddWM(r->wmIniFile, WM_KIND_TEXT, &item);
  if (slot == WM_ADD_SAME) MessageSame(page);  // another program stored it meanwhile
  if (slot > 0) Chosen(kText) = item;
  Reload(page, r, kText);
}

void EditTextItem(HWND page, UIDATA* r) {
  const DWORD slot = SelectedSlot(page, kText);
  if (!slot) return;
  const TyWM old = Slots(kText)[slot];
  TyWM item = old;
  EditRun run{&item, slot, {}};
  if (DialogBoxParamW(static_cast<HINSTANCE>(UI_ProcessState().module), MAKEINTRESOURCEW(DLG_WATERMARK_TEXT), page,
                      TextItemDlgProc, reinterpret_cast<LPARAM>(&run)) != IDOK) {
    return;
  }
  WM_CreateMtiWM(r->szDevName, &item, kResolution, WM_KIND_TEXT, nullptr, r->DriverFeature, r->Programs.wmAppName);
  // The store keeps one item per name and text: a renamed item is added
  // before the old one goes, so that a failure loses neither.
  if (SameExactly(old, item) || WM_IsTheSameTextWM(&old, &item)) {
    if (WM_DeleteWM(r->wmIniFile, WM_KIND_TEXT, old.szName, old.szString) == 1 &&
        WM_AddWM(r->wmIniFile, WM_KIND_TEXT, &item) <= 0) {
      WM_AddWM(r->wmIniFile, WM_KIND_TEXT, &old);
    }
  } else if (WM_AddWM(r->wmIniFile, WM_KIND_TEXT, &item) > 0) {
    WM_DeleteWM(r->wmIniFile, WM_KIND_TEXT, old.szName, old.szString);
  }
  ReadStore(r, kText);
  Chosen(kText) = SlotOf(kText, item) ? item : old;
  ShowList(page, kText);
}

void RemoveItem(HWND page, UIDATA* r, const Kind& k) {
  LRESULT position = SendDlgItemMessageW(page, k.list, LB_GETCURSEL, 0, 0);
  const DWORD slot = SelectedSlot(page, k);
  if (!slot) return;
  const TyWM item = Slots(k)[slot];
  WM_DeleteWM(r->wmIniFile, k.kind, item.szName, item.szString);
  ReadStore(r, k);
  Chosen(k) = TyWM{};
  ShowList(page, k);
  // The same position, else the one before.
  LRESULT count = SendDlgItemMessageW(page, k.list, LB_GETCOUNT, 0, 0);
  SendDlgItemMessageW(page, k.list, LB_SETCURSEL, static_cast<WPARAM>(std::min(position, count - 1)), 0);
  Remember(page, k);
}

// WaterMark_CmdProc: true when a setting changed.
bool WaterMark_CmdProc(HWND page, UIDATA* r, int control, WORD code) {
  PrivateDevmode& p = r->WorkDevmode.pdm;
  switch (control) {
    case IDC_WM_FIRST_PAGE:
      if (code != BN_CLICKED) return false;
      p.WMBGApply = IsDlgButtonChecked(page, control) == BST_CHECKED ? 2 : 1;
      return true;
    case IDC_WM_TEXT:
    case IDC_WM_IMAGE: {
      if (code != BN_CLICKED) return false;
      const Kind& k = control == IDC_WM_IMAGE ? kImage : kText;
      p.WMBGEnable = k.kind == WM_KIND_IMAGE ? 1 : 0;
      r->ConflictFlag = (r->ConflictFlag | k.chosen) & ~k.other;
      return true;
    }
    case IDC_WM_TEXT_LIST:
    case IDC_WM_IMAGE_LIST:
      if (code != LBN_SELCHANGE) return false;
      Remember(page, control == IDC_WM_IMAGE_LIST ? kImage : kText);
      return true;
    case IDC_WM_TEXT_ADD:
      if (code != BN_CLICKED) return false;
      AddTextItem(page, r);
      return true;
    case IDC_WM_TEXT_EDIT:
      if (code != BN_CLICKED) return false;
      EditTextItem(page, r);
      return true;
    case IDC_WM_TEXT_REMOVE:
    case IDC_WM_IMAGE_REMOVE:
      if (code != BN_CLICKED) return false;
      RemoveItem(page, r, control == IDC_WM_IMAGE_REMOVE ? kImage : kText);
      return true;
  }
  return false;
}

}  // namespace

INT_PTR WaterMarkDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UIDATA* r = UI_StoreRecord(page, lParam);
    if (!r) return TRUE;
    ProcessLists().chosen[0] = ProcessLists().chosen[1] = TyWM{};
    WaterMarkDlgInit(page, r);
    UI_ApplyConflicts(page, r->ConflictFlag);
    return TRUE;
  }
  UIDATA* r = UI_PageRecord(page);
  if (!r) return FALSE;
  switch (message) {
    case WM_COMMAND:
      if (!Filling(page) && WaterMark_CmdProc(page, r, LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)))) {
        UpdateState(page, r);
        UI_PageChanged(page, r);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == PSN_KILLACTIVE) UpdateState(page, r);
      return UI_DocumentNotify(page, r, header, lParam, WaterMarkDlgInit);
    }
    case WM_DRAWITEM: return UI_DrawCommonItem(page, r, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
  }
  return FALSE;
}
