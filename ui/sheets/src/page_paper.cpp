// The "Paper" page: paper size with the user-defined size, tray, media
// type and the fixed-size switch; on the long-paper model also density,
// collation and continuous or cut output.
#include <algorithm>
#include <cstdio>

#include <capability/capability.h>
#include <support/feature.h>
#include <support/trace.h>

#include <sheets/pages.h>
#include <sheets/pictures.h>

namespace {

// Fills the Paper page from the working settings and writes the user's choices back. The choices
// depend on each other in one direction: the tray and duplex decide which papers are offered, and
// the tray and duplex also decide the media types, so PaperDlgInit rebuilds the lists in that
// order and replaces settings that are no longer offered. Typed sizes and arrow clicks go through
// StoreSize and SelectCustomSize, which picks a listed paper of that size or the user-defined one.
// After a change PaperDlgProc works out the conflicts and reports it. UI_BuildPaperList also
// serves the Layout page.
constexpr SHORT kUserDefined = 256;
constexpr SHORT kA4 = 9;
constexpr SHORT kMainTray = 14;
constexpr SHORT kAutoTray = 7;
constexpr DWORD kCapNoAutoTray = 0x4000;
constexpr NumberField kDensity{IDC_DENSITY, 1, 7};
constexpr DWORD kTwoSided = ATTRIB_PAPER_DUPLEX_TRAY_N | ATTRIB_PAPER_DUPLEX_MANUAL;

// While this flag in the window's user data is set, PaperDlgProc drops WM_COMMAND, so controls
// written by code do not count as input.
bool Filling(HWND page) { return GetWindowLongPtrW(page, GWLP_USERDATA) != 0; }
void SetFilling(HWND page, bool on) { SetWindowLongPtrW(page, GWLP_USERDATA, on ? 1 : 0); }
bool InchMode(const UIDATA* r) { return (r->DriverFeature & DF_CUSTOM_UNIT_INCH) != 0; }
bool LongPaper(const UIDATA* r) { return (r->DriverFeature & DF_LONG_PAPER) != 0; }

// The attribute a paper needs to be fed from the tray.
DWORD TrayPaperBit(SHORT tray) {
  // Trays without a case of their own, the main tray 14 among them, share 0x800. UI_BuildPaperList
  // tests the result against each paper's attributes.
  switch (tray) {
    case 4: return 0x1000;
    case 7: return 0x400;
    case 257: return 0x2000;
    case 258: return 0x4000;
    case 259: return 0x8000;
    default: return 0x800;
  }
}

// The attribute of a tray that lets a media type be fed from it; 0 for a
// media type no tray offers.
DWORD TrayMediaBit(SHORT media) {
  static const struct {
    SHORT code;
    DWORD bit;
  } kBits[] = {{257, 0x100},   {258, 0x200},   {259, 0x2000},  {260, 0x800},   {261, 0x4000}, {262, 0x400},
               {263, 0x1000},  {264, 0x20000}, {265, 0x10000}, {276, 0x40000}, {277, 0x8000}};
  // Media 259, for example, needs 0x2000 in the tray's attributes. A new media type must be
  // entered in the table, or Paper_BuildMediaList leaves it out.
  for (const auto& b : kBits) {
    if (b.code == media) return b.bit;
  }
  return 0;
}

void AddItem(HWND page, int list, LPCWSTR text, SHORT code) {
  // A missing text is shown as "?", so the item can still be chosen. The code goes into the item
  // data at the index the list returns, which need not be the last one if the list sorts.
  LRESULT i = SendDlgItemMessageW(page, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : u"?"));
  SendDlgItemMessageW(page, list, CB_SETITEMDATA, static_cast<WPARAM>(i), code);
}

// Selects the item carrying the code; false when there is none.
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

// Gives 0 when nothing is selected. The item data holds a code, not a table index, so filtered
// lists need no translation.
SHORT SelectedCode(HWND page, int list) {
  LRESULT i = SendDlgItemMessageW(page, list, CB_GETCURSEL, 0, 0);
  return i < 0 ? 0 : static_cast<SHORT>(SendDlgItemMessageW(page, list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
}

// A table ends at its first Code of 0 or at max entries, whichever comes first. The pointer
// returned leads into the table itself.
const ItemEntry* FindItem(const ItemEntry* list, int max, LONG code) {
  for (int i = 0; i < max && list[i].Code != 0; ++i) {
    if (list[i].Code == code) return &list[i];
  }
  return nullptr;
}

void SetBin(HWND page, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  // Manual duplex is not kept when the page is filled: it becomes the booklet mode with duplex
  // switched off.
  if (d.pdm.Duplex == DMDUP_MANUAL) {
    d.pdm.Duplex = DMDUP_DUPLEX_BOOKLET;
    d.pdm.DuplexEnable = 0;
  }
  if (GetFeatureCapability(r->hPrinter) & kCapNoAutoTray) {
    for (int i = 0; i < MAX_TRAY_LIST && r->TrayList[i].Code != 0; ++i) {
      // The status is changed in the record's own table, so the automatic tray stays out of later
      // fillings too.
      if (r->TrayList[i].Code == kAutoTray) r->TrayList[i].status = 0;
    }
  }
  SendDlgItemMessageW(page, IDC_TRAY_LIST, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < MAX_TRAY_LIST && r->TrayList[i].Code != 0; ++i) {
    const ItemEntry& t = r->TrayList[i];
    if (t.status == 1) AddItem(page, IDC_TRAY_LIST, SET_GetTableString(t.NameId), t.Code);
  }
  // A tray that is no longer offered is replaced by the main tray in the settings. If even that is
  // missing, the list stays without a selection and only a trace is written.
  if (!SelectCode(page, IDC_TRAY_LIST, d.dm.dmDefaultSource)) {
    d.dm.dmDefaultSource = kMainTray;
    if (!SelectCode(page, IDC_TRAY_LIST, kMainTray)) Dbg_Trace(u"SetBin", u"DMBin_Support = 0!");
  }
}

// Duplex goes off for a paper that can be printed on one side only.
void CheckPaperDuplex(UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  // A paper that is not found counts as one-sided, so duplex goes off for it. A paper with a
  // BookletPaper code keeps duplex.
  const PaperEntry* paper = UI_EnabledPaper(r, UI_ShownPaper(d));
  SHORT doubleCode = paper ? paper->BookletPaper : 0;
  DWORD deciding = 0;
  if (doubleCode) {
    const PaperEntry* twice = UI_EnabledPaper(r, doubleCode);
    deciding = twice ? twice->attrib : 0;
  } else if (paper) {
    deciding = paper->attrib;
  }
  if (!(deciding & kTwoSided) && !doubleCode) d.pdm.DuplexEnable = 0;
}

void Paper_BuildPaperList(HWND page, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  // With no paper offered the stored size is left alone; falling back to A4 would select nothing.
  if (UI_BuildPaperList(page, IDC_PAPER_LIST, r) == 0) {
    Dbg_Trace(u"Paper_BuildPaperList", u"DMPaper_Support = 0!");
    return;
  }
  if (!SelectCode(page, IDC_PAPER_LIST, d.dm.dmPaperSize)) {
    d.dm.dmPaperSize = kA4;
    if (const PaperEntry* a4 = UI_EnabledPaper(r, kA4)) {
      // Table sizes are ten times finer than the settings: a width of 21000 becomes 2100, in
      // tenths of a millimetre.
      d.dm.dmPaperWidth = static_cast<SHORT>(a4->PaperWidth / 10);
      d.dm.dmPaperLength = static_cast<SHORT>(a4->PaperLength / 10);
    }
    SelectCode(page, IDC_PAPER_LIST, kA4);
  }
}

}  // namespace

// Refills the list with the papers the current tray and duplex settings allow, and returns how
// many there are. It selects nothing; the callers do that, each with its own setting. The tray and
// duplex settings must be final before the call.
int UI_BuildPaperList(HWND page, int list, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  // Duplex restricts the papers only while the output is not scaled to another paper (option 1).
  const bool filter = d.pdm.DuplexEnable > 0 && d.pdm.ScaleOption != 1;
  const DWORD trayBit = TrayPaperBit(d.dm.dmDefaultSource);
  const DWORD duplexBit = d.pdm.Duplex == DMDUP_MANUAL ? 0x1000 : ATTRIB_PAPER_DUPLEX_TRAY_N;
  const bool noReduction = filter && d.pdm.Duplex == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION;
  // Accepts null, so that a double-size paper that cannot be found simply fails the test.
  auto passes = [&](const PaperEntry* p) { return p && (p->attrib & trayBit) && (!filter || (p->attrib & duplexBit)); };
  SendDlgItemMessageW(page, list, CB_RESETCONTENT, 0, 0);
  int offeredCount = 0;
  for (int i = 0; i < MAX_PAPER_LIST && r->PaperList[i].PaperCode != 0; ++i) {
    const PaperEntry& p = r->PaperList[i];
    if (p.status != 1) continue;
    bool offered = passes(&p);
    // Booklets without reduction need a paper that has a double-size partner. It is enough that
    // one of the two passes the tray and duplex tests, so a small paper can be offered because of
    // its partner.
    if (noReduction) offered = p.BookletPaper != 0 && (offered || passes(UI_EnabledPaper(r, p.BookletPaper)));
    if (!offered) continue;
    AddItem(page, list, SET_GetTableString(p.NameId), p.PaperCode);
    ++offeredCount;
  }
  return offeredCount;
}

namespace {

void Paper_BuildMediaList(HWND page, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  const ItemEntry* tray = FindItem(r->TrayList, MAX_TRAY_LIST, d.dm.dmDefaultSource);
  // A tray missing from the table has no attributes, so no media type passes and the list stays
  // empty.
  const DWORD trayAttributes = tray ? tray->attrib : 0;
  SendDlgItemMessageW(page, IDC_MEDIA_LIST, CB_RESETCONTENT, 0, 0);
  SHORT first = 0;
  for (int i = 0; i < MAX_MEDIA_LIST && r->MediaList[i].Code != 0; ++i) {
    const ItemEntry& m = r->MediaList[i];
    if (m.status != 1) continue;
    // Three tests follow one another: the type is enabled, it can be printed on both sides if
    // duplex is on, and the tray takes it.
    if (d.pdm.DuplexEnable > 0 && !(m.attrib & ATTRIB_PAPER_DUPLEX_TRAY_N)) continue;
    DWORD bit = TrayMediaBit(m.Code);
    if (!bit || !(trayAttributes & bit)) continue;
    AddItem(page, IDC_MEDIA_LIST, SET_GetTableString(m.NameId), m.Code);
    // Kept as the replacement if the stored type is not in the list; 0 afterwards means that
    // nothing was offered.
    if (!first) first = m.Code;
  }
  if (!first) {
    Dbg_Trace(u"Paper_BuildMediaList", u"DMMedia_Support = 0!");
    return;
  }
  // The stored type is changed only when the tray does not offer it, and then to the first one
  // offered.
  if (!SelectCode(page, IDC_MEDIA_LIST, static_cast<LONG>(d.dm.dmMediaType))) {
    Dbg_Trace(u"Paper_BuildMediaList", u"dmMediaType change %d -> %d", static_cast<int>(d.dm.dmMediaType), first);
    d.dm.dmMediaType = static_cast<DWORD>(first);
    SelectCode(page, IDC_MEDIA_LIST, first);
  }
}

// The user-defined size range of a field: 0.1 mm, or 0.01 inch.
struct Range {
  int low, high;
};
// PrintArea holds the lowest and highest width, then the lowest and highest length. In inch mode
// they are divided by 2.54 and cut: 2100 becomes 826, which is 8.26 inches.
Range FieldRange(const UIDATA* r, bool width) {
  int low = r->PrintArea[width ? 0 : 2], high = r->PrintArea[width ? 1 : 3];
  if (InchMode(r)) return {static_cast<int>(low / 2.54), static_cast<int>(high / 2.54)};
  return {low, high};
}

void ShowSize(HWND page, int edit, int value, const char* unit) {
  char narrow[32];
  // Both units are hundredths of what is shown: 2100 tenths of a millimetre give "21.00 cm", and
  // 826 gives "8.26 in".
  std::snprintf(narrow, sizeof narrow, "%4.2f %s", value / 100.0, unit);
  WCHAR text[32] = {};
  // Stops at 31 characters, so the zeroed array keeps its terminator. The copy works character by
  // character because the text is plain ASCII.
  for (int i = 0; narrow[i] && i < 31; ++i) text[i] = static_cast<WCHAR>(narrow[i]);
  SetDlgItemTextW(page, edit, text);
}

void ShowSizes(HWND page, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  if (InchMode(r)) {
    // The inch values are calculated anew from the metric ones and stored, because ShownSize and
    // StoreSize work with them in inch mode.
    d.pdm.InchPaperWidth = static_cast<SHORT>(d.dm.dmPaperWidth / 2.54);
    d.pdm.InchPaperLength = static_cast<SHORT>(d.dm.dmPaperLength / 2.54);
    ShowSize(page, IDC_WIDTH, d.pdm.InchPaperWidth, "in");
    ShowSize(page, IDC_LENGTH, d.pdm.InchPaperLength, "in");
  } else {
    ShowSize(page, IDC_WIDTH, d.dm.dmPaperWidth, "cm");
    ShowSize(page, IDC_LENGTH, d.dm.dmPaperLength, "cm");
  }
}

// The size of the paper's list entry into the settings (Paper_SetPaperInfo).
void TakePaperSize(UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  // A paper that is not found leaves the size as it was. For the user-defined paper the entry
  // holds the last size entered, put there by SelectCustomSize, so choosing it again brings that
  // size back.
  if (const PaperEntry* p = UI_EnabledPaper(r, d.dm.dmPaperSize)) {
    d.dm.dmPaperWidth = static_cast<SHORT>(p->PaperWidth / 10);
    d.dm.dmPaperLength = static_cast<SHORT>(p->PaperLength / 10);
  }
}

// Looks for the code as SelectCode does, but leaves the selection alone.
bool Offers(HWND page, int list, LONG code) {
  LRESULT n = SendDlgItemMessageW(page, list, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    if (SendDlgItemMessageW(page, list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == code) return true;
  }
  return false;
}

void PaperDlgInit(HWND page, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  SetFilling(page, true);
  if (InchMode(r)) {
    SetDlgItemTextW(page, IDC_WIDTH_LABEL, u"Width (in):");
    SetDlgItemTextW(page, IDC_LENGTH_LABEL, u"Length (in):");
  }
  // The order matters. SetBin may change the tray and duplex, and CheckPaperDuplex may switch
  // duplex off; both decide the papers listed next. Only when a paper is settled can its size be
  // taken and shown.
  SetBin(page, r);
  CheckPaperDuplex(r);
  Paper_BuildPaperList(page, r);
  TakePaperSize(r);
  for (bool width : {true, false}) {
    Range range = FieldRange(r, width);
    SendDlgItemMessageW(page, width ? IDC_WIDTH_ARROWS : IDC_LENGTH_ARROWS, UDM_SETRANGE32,
                        static_cast<WPARAM>(range.low), range.high);
  }
  ShowSizes(page, r);
  // The size can be edited only if the tray and duplex settings let the user-defined paper into
  // the list.
  const BOOL custom = Offers(page, IDC_PAPER_LIST, kUserDefined) ? TRUE : FALSE;
  if (custom) Dbg_Trace(u"PaperDlgInit", u"USER DEFINE PAPER SUPPORT!");
  for (int c : {IDC_WIDTH, IDC_WIDTH_ARROWS, IDC_LENGTH, IDC_LENGTH_ARROWS}) EnableWindow(GetDlgItem(page, c), custom);
  Paper_BuildMediaList(page, r);

  const bool booklet = (r->ConflictFlag & (CF_BOOKLET | CF_BOOKLET_NO_REDUCTION)) != 0;
  // In booklet mode the box is shown checked, but the stored FixedPaperSize is not changed.
  CheckDlgButton(page, IDC_FIXED_PAPER, (d.pdm.FixedPaperSize || booklet) ? BST_CHECKED : BST_UNCHECKED);
  EnableWindow(GetDlgItem(page, IDC_FIXED_PAPER), (r->DriverFeature & DF_CHANGE_PAPER_SIZE) ? TRUE : FALSE);
  if (LongPaper(r)) {
    for (int c : {IDC_DENSITY_LABEL, IDC_DENSITY, IDC_DENSITY_ARROWS, IDC_DENSITY_SCALE, IDC_LONG_COLLATE, IDC_COLLATE,
                  IDC_COPIES_PICTURE}) {
      ShowWindow(GetDlgItem(page, c), SW_SHOW);
    }
    if (r->DriverFeature & DF_SORTING) {
      ShowWindow(GetDlgItem(page, IDC_SORT_NORMAL), SW_SHOW);
      ShowWindow(GetDlgItem(page, IDC_SORTING), SW_SHOW);
    }
    // The density is limited to 1 to 7 for display only; the setting keeps its value until the
    // field changes it.
    UI_ShowNumber(page, kDensity, IDC_DENSITY_ARROWS, std::clamp<int>(d.pdm.Density, 1, 7));
    CheckDlgButton(page, IDC_COLLATE, d.dm.dmCollate ? BST_CHECKED : BST_UNCHECKED);
    CheckRadioButton(page, IDC_SORT_NORMAL, IDC_SORTING, d.pdm.SortingMode == 1 ? IDC_SORTING : IDC_SORT_NORMAL);
  }
  SetFilling(page, false);
}

// The field's text as a number of hundredths: letters cut off, empty none.
bool ReadSize(HWND page, int edit, double* value) {
  WCHAR text[32] = {};
  GetDlgItemTextW(page, edit, text, 32);
  char narrow[32] = {};
  int n = 0;
  // Copying stops at the first character that is not a digit, a point or a space, so "21.00 cm" is
  // read as 21. The result is in centimetres or inches; the callers multiply it by 100.
  for (; text[n] && n < 31 && ((text[n] >= u'0' && text[n] <= u'9') || text[n] == u'.' || text[n] == u' '); ++n) {
    narrow[n] = static_cast<char>(text[n]);
  }
  double v = 0;
  // Fails for an empty text or one without a leading number, and then leaves the caller's value
  // untouched.
  if (std::sscanf(narrow, "%lf", &v) != 1) return false;
  *value = v;
  return true;
}

// Needs the new size in the settings already. The first listed paper of exactly that size is
// selected, so typing the size of a standard paper chooses that paper.
void SelectCustomSize(HWND page, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  LRESULT n = SendDlgItemMessageW(page, IDC_PAPER_LIST, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    auto code = static_cast<SHORT>(SendDlgItemMessageW(page, IDC_PAPER_LIST, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    const PaperEntry* p = UI_EnabledPaper(r, code);
    // The user-defined entry is skipped because it carries the last size entered and could match
    // before a standard paper further down.
    if (code != kUserDefined && p && p->PaperWidth / 10 == d.dm.dmPaperWidth && p->PaperLength / 10 == d.dm.dmPaperLength) {
      d.dm.dmPaperSize = code;
      SendDlgItemMessageW(page, IDC_PAPER_LIST, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
  d.dm.dmPaperSize = kUserDefined;
  SelectCode(page, IDC_PAPER_LIST, kUserDefined);
  for (int i = 0; i < MAX_PAPER_LIST && r->PaperList[i].PaperCode != 0; ++i) {
    if (r->PaperList[i].PaperCode == kUserDefined) {
      // Multiplied by 10 to match the table's unit, so that TakePaperSize, which divides by 10,
      // gets the same size back.
      r->PaperList[i].PaperWidth = d.dm.dmPaperWidth * 10;
      r->PaperList[i].PaperLength = d.dm.dmPaperLength * 10;
    }
  }
}

void RedrawPaper(HWND page) {
  for (int c : {IDC_PAPER_TEXT, IDC_PAPER_ICON}) InvalidateRect(GetDlgItem(page, c), nullptr, TRUE);
}

// Stores a size of the field (0.1 mm, or 0.01 inch in inch mode).
void StoreSize(UIDATA* r, bool width, int value) {
  DriverDevmode& d = r->WorkDevmode;
  // In inch mode both forms are stored, and the metric one is cut to whole tenths of a millimetre:
  // 826 gives 2098. The value must already be within FieldRange, as it is cast to SHORT.
  if (InchMode(r)) {
    (width ? d.pdm.InchPaperWidth : d.pdm.InchPaperLength) = static_cast<SHORT>(value);
    (width ? d.dm.dmPaperWidth : d.dm.dmPaperLength) = static_cast<SHORT>(value * 2.54);
  } else {
    (width ? d.dm.dmPaperWidth : d.dm.dmPaperLength) = static_cast<SHORT>(value);
  }
}

int ShownSize(const UIDATA* r, bool width) {
  const DriverDevmode& d = r->WorkDevmode;
  if (InchMode(r)) return width ? d.pdm.InchPaperWidth : d.pdm.InchPaperLength;
  return width ? d.dm.dmPaperWidth : d.dm.dmPaperLength;
}

void SizeFieldLeft(HWND page, UIDATA* r, bool width) {
  int edit = width ? IDC_WIDTH : IDC_LENGTH;
  double entered = 0;
  if (!ReadSize(page, edit, &entered)) return;  // an empty field keeps the size
  // The small addition makes up for binary fractions: 4.35 times 100 comes out just under 435 and
  // would be cut to 434.
  int value = static_cast<int>(entered * 100 + (InchMode(r) ? 0.0 : 0.001));
  Range range = FieldRange(r, width);
  int limited = std::clamp(value, range.low, range.high);
  StoreSize(r, width, limited);
  // The field is rewritten only when the size had to be limited; otherwise the text stays as
  // typed.
  if (limited != value) ShowSize(page, edit, limited, InchMode(r) ? "in" : "cm");
  SelectCustomSize(page, r);
}

void SizeArrows(HWND page, UIDATA* r, const NMUPDOWN* change) {
  bool width = change->hdr.idFrom == static_cast<UINT_PTR>(IDC_WIDTH_ARROWS);
  int edit = width ? IDC_WIDTH : IDC_LENGTH;
  double shown = 0;
  // Counts from the text in the field, so a size typed but not yet stored is respected; an
  // unreadable text falls back to the stored size. Adding 0.5 rounds to the nearest hundredth.
  int value = ReadSize(page, edit, &shown) ? static_cast<int>(shown * 100 + 0.5) : ShownSize(r, width);
  // Only the sign of the delta counts. A click changes the size by 0.1 mm, or by half an inch: 850
  // becomes 900.
  value += (change->iDelta < 0 ? -1 : 1) * (InchMode(r) ? 50 : 1);
  Range range = FieldRange(r, width);
  value = std::clamp(value, range.low, range.high);
  StoreSize(r, width, value);
  ShowSize(page, edit, value, InchMode(r) ? "inch" : "cm");
  SelectCustomSize(page, r);
}

void SetBit(UIDATA* r, ULONGLONG bit, bool on) { r->ConflictFlag = on ? (r->ConflictFlag | bit) : (r->ConflictFlag & ~bit); }

// Paper_CmdProc: true when a setting changed.
bool Paper_CmdProc(HWND page, UIDATA* r, int control, WORD code) {
  DriverDevmode& d = r->WorkDevmode;
  switch (control) {
    case IDC_PAPER_LIST:
      if (code != CBN_SELCHANGE) return false;
      d.dm.dmPaperSize = SelectedCode(page, IDC_PAPER_LIST);
      // Reads the paper code stored on the line before, and ShowSizes then shows the size it
      // stores.
      TakePaperSize(r);
      SetFilling(page, true);
      ShowSizes(page, r);
      SetFilling(page, false);
      RedrawPaper(page);
      return true;
    case IDC_MEDIA_LIST:
      if (code != CBN_SELCHANGE) return false;
      d.dm.dmMediaType = static_cast<DWORD>(SelectedCode(page, IDC_MEDIA_LIST));
      return true;
    case IDC_TRAY_LIST:
      if (code != CBN_SELCHANGE) return false;
      d.dm.dmDefaultSource = SelectedCode(page, IDC_TRAY_LIST);
      PaperDlgInit(page, r);  // papers and media depend on the tray
      // Sent after the lists are rebuilt, so that the Layout page finds the new tray and duplex
      // settings when it refills its own paper list.
      SendMessageW(GetParent(page), PSM_QUERYSIBLINGS, 0, 0);
      return true;
    case IDC_WIDTH:
    case IDC_LENGTH:
      if (code != EN_KILLFOCUS) return false;
      SizeFieldLeft(page, r, control == IDC_WIDTH);
      RedrawPaper(page);
      return true;
    case IDC_FIXED_PAPER:
      if (code != BN_CLICKED) return false;
      d.pdm.FixedPaperSize = IsDlgButtonChecked(page, control) == BST_CHECKED ? 1 : 0;
      SetBit(r, CF_FIXED_PAPER_SIZE, d.pdm.FixedPaperSize != 0);
      return true;
    case IDC_COLLATE:
      if (code != BN_CLICKED) return false;
      d.dm.dmCollate = IsDlgButtonChecked(page, control) == BST_CHECKED ? 1 : 0;
      // The collation is kept in two places, which must be changed together.
      d.pdm.Collate = d.dm.dmCollate;
      SetBit(r, CF_COLLATE, d.dm.dmCollate != 0);
      InvalidateRect(GetDlgItem(page, IDC_COPIES_PICTURE), nullptr, TRUE);
      return true;
    case IDC_SORT_NORMAL:
    case IDC_SORTING:
      if (code != BN_CLICKED) return false;
      d.pdm.SortingMode = control == IDC_SORTING ? 1 : 0;
      return true;
    case IDC_DENSITY: {
      if (code != EN_CHANGE && code != EN_KILLFOCUS) return false;
      int value = code == EN_CHANGE ? UI_FieldChanged(page, kDensity) : UI_FieldLeft(page, kDensity, d.pdm.Density);
      // A number outside 1 to 7 or equal to the stored one is no change, so a half-typed field is
      // not reported.
      if (value < kDensity.low || value > kDensity.high || value == d.pdm.Density) return false;
      d.pdm.Density = value;
      return true;
    }
  }
  return false;
}

}  // namespace

INT_PTR PaperDlgProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    UIDATA* r = UI_StoreRecord(page, lParam);
    if (!r) return TRUE;
    PaperDlgInit(page, r);
    // Comes after the filling, which may have replaced the tray, paper or media type.
    Paper_SetConflict(r);
    UI_ApplyConflicts(page, r->ConflictFlag);
    return TRUE;
  }
  UIDATA* r = UI_PageRecord(page);
  if (!r) return FALSE;
  switch (message) {
    case WM_COMMAND:
      if (!Filling(page) && Paper_CmdProc(page, r, LOWORD(static_cast<DWORD>(wParam)), HIWORD(static_cast<DWORD>(wParam)))) {
        Paper_SetConflict(r);
        UI_PageChanged(page, r);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->code == UDN_DELTAPOS) {
        if (header->idFrom != static_cast<UINT_PTR>(IDC_WIDTH_ARROWS) && header->idFrom != static_cast<UINT_PTR>(IDC_LENGTH_ARROWS)) {
          // Arrows other than the two size ones, such as those of the density, are left to their
          // normal action; the density is then stored when its field changes.
          return FALSE;
        }
        SizeArrows(page, r, reinterpret_cast<const NMUPDOWN*>(lParam));
        RedrawPaper(page);
        Paper_SetConflict(r);
        UI_PageChanged(page, r);
        // A result of 0 allows the arrow control to move its own position as well.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      // The same steps as when the page is opened, for UI_DocumentNotify to run when it needs the
      // page filled again.
      return UI_DocumentNotify(page, r, header, lParam, [](HWND p, UIDATA* record) {
        PaperDlgInit(p, record);
        Paper_SetConflict(record);
      });
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID == static_cast<UINT>(IDC_PAPER_ICON)) {
        Util_DrawLogo(r, item, BMP_PAPER, BMP_PAPER + 1, PLACE_CENTRE_ACROSS | PLACE_CENTRE_DOWN);
        return TRUE;
      }
      return UI_DrawCommonItem(page, r, item);
    }
  }
  return FALSE;
}
