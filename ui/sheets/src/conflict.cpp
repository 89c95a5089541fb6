// The conflict model: the initial conflict word of a record's settings,
// the paper and media bits, and the table of controls each bit disables.
#include <sheets/uidata.h>

// Turns a record's settings into a 64-bit word of states, and uses a table to decide which
// controls those states disable. PSUI_InitConflictFlag builds the starting word from the devmode,
// and Paper_SetConflict rewrites the paper and media bits in the record's ConflictFlag.
// Util_CheckConflictSettingNew applies a word to one page, while UI_ConflictRefusal reads the same
// table without a window. Row order matters there, because the first conflicting row in use
// supplies the refusal text. Mask 0x62002 on Duplex, for example, covers bits 1, 13, 17 and 18:
// reverse order, storage print, one-sided media and one-sided paper.
const ConflictRow g_ConflictTable[CONFLICT_ROW_COUNT] = {
    {509, 0x100, "\"N to 1\""},
    {781, 0x62002, "\"Duplex\""},
    {783, 0x80040200, "\"Flip Horizontal\""},
    {784, 0x80040200, "\"Flip Vertical\""},
    {782, 0x200, "manual duplex"},
    {602, 0x8C80, "N-up list"},
    {606, 0x8C80, "N-up style list"},
    {604, 0x8C80, "border list"},
    {785, 0x80041253, "\"Booklet\""},
    {786, 0x1253, "\"Booklet (No Reduction)\""},
    {788, 0x400200, "booklet layout list"},
    {791, 0x400200, "\"Number of sheets to divide:\""},
    {789, 0x400200, "sheets value"},
    {790, 0x400200, "sheets arrows"},
    {792, 0x400200, "\"All Pages at Once\""},
    {787, 0x400200, "\"Booklet Layout\""},
    {508, 0xC00, "\"Collate\""},
    {611, 0xC04, "\"Fit to Paper :\""},
    {613, 0xC24, "fit-to-paper list"},
    {612, 0xC24, "fit percentage"},
    {610, 0xC00, "\"User Define Scale :\""},
    {609, 0xC50, "scale bar"},
    {608, 0xC50, "scale value"},
    {614, 0x10, "\"Center\""},
    {841, 0x6C00, "\"Enable Job Build\""},
    {843, 0x800000, "\"Erase\""},
    {844, 0x800000, "\"Print\""},
    {842, 0x800000, "\"Save Pages:\""},
    {751, 0x1100, "\"Storage Print\" check box"},
    {758, 0x3000000, "\"Delete this file after printing\""},
    {752, 0x1000000, "\"Storage Print\" choice"},
    {753, 0x1000000, "\"Security Print\""},
    {754, 0x1000000, "ID"},
    {756, 0x1000000, "\"ID:\""},
    {755, 0x3000000, "password"},
    {757, 0x3000000, "\"Password:\""},
    {813, 0x1000, "\"User Authentication\""},
    {810, 0x4000000, "user name"},
    {814, 0x4000000, "\"User Name:\""},
    {811, 0x4000000, "password"},
    {815, 0x4000000, "\"Password:\""},
    {820, 0x10, "\"Twin color\""},
    {827, 0x8000, "\"Monochrome Black\""},
    {828, 0x8000, "\"Monochrome Red\""},
    {821, 0x80000, "threshold bar"},
    {822, 0x80000, "threshold value"},
    {527, 0x4, "\"Quality Mode\""},
    {529, 0x10040, "\"Text as black\""},
    {523, 0x200000, "density"},
    {526, 0x100000, "\"Toner Save\""},
    {652, 0x110000000, "text \"New/Add\""},
    {654, 0x30000000, "text \"Edit\""},
    {653, 0x30000000, "text \"Remove\""},
    {651, 0x10000000, "text list"},
    {670, 0x208000000, "image \"New/Add\""},
    {671, 0x48000000, "image \"Edit\""},
    {669, 0x48000000, "image \"Remove\""},
    {663, 0x208000000, "\"Specify\""},
    {660, 0x8000000, "image list"},
};

void Util_CheckConflictSettingNew(const ConflictPage& page, ULONGLONG conflictFlag) {
  for (const ConflictRow& row : g_ConflictTable) {
    if (!page.hasControl(page.context, row.control)) continue;
    // One shared bit is enough to disable. Rows without a match are enabled explicitly, so a
    // control comes back once its conflict has gone.
    page.enableControl(page.context, row.control, (conflictFlag & row.mask) ? FALSE : TRUE);
  }
}

// Works from the devmode alone. The paper and media bits also need the record's lists, so they are
// left clear here for Paper_SetConflict to fill in.
ULONGLONG PSUI_InitConflictFlag(const DriverDevmode& d) {
  const PrivateDevmode& p = d.pdm;
  ULONGLONG f = 0;
  if (p.ReverseOrder) f |= CF_REVERSE_ORDER;
  const bool duplex = p.DuplexEnable > 0;
  f |= duplex ? CF_DUPLEX_ON : CF_DUPLEX_OFF;
  // Set from the stored mode even with duplex off. The rows that test it have mask 0x400200, which
  // duplex off (0x200) disables anyway.
  if (p.Duplex == DMDUP_DUPLEX_BOOKLET || p.Duplex == DMDUP_DUPLEX_CALENDER) f |= CF_DUPLEX_FLIP;
  if (duplex && p.Duplex == DMDUP_DUPLEX_WITH_BOOKLET) f |= CF_BOOKLET;
  if (duplex && p.Duplex == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) f |= CF_BOOKLET_NO_REDUCTION;
  if (p.NUP >= 2) f |= CF_NUP;
  if (d.dm.dmCollate) f |= CF_COLLATE;
  if (p.FixedPaperSize) f |= CF_FIXED_PAPER_SIZE;
  if (p.ScaleOption == 1) f |= CF_FIT_TO_PAPER;
  if (p.ScaleOption == 2) f |= CF_SCALE_RATIO;
  f |= p.SecuryEnable ? CF_STORAGE_ON : CF_STORAGE_OFF;
  // The password rows use mask 0x3000000, so either this bit or storage off disables them. The ID
  // rows use 0x1000000 and stay usable in this mode.
  if (p.SecuryMode == 1) f |= CF_STORAGE_MODE;
  f |= p.JobBuildEnable ? CF_JOB_BUILD_ON : CF_JOB_BUILD_OFF;
  f |= p.AccountingEnable ? CF_AUTHENTICATION_ON : CF_AUTHENTICATION_OFF;
  if (p.CenterImage) f |= CF_CENTER_IMAGE;
  f |= p.TwinColorEnable ? CF_TWIN_COLOR_ON : CF_TWIN_COLOR_OFF;
  if (p.QualityMode) f |= CF_QUALITY_MODE;
  if (p.TextAsBlack) f |= CF_TEXT_AS_BLACK;
  if (p.TonerSaving) f |= CF_TONER_SAVING;
  f |= p.WMBGEnable ? CF_IMAGE_WATERMARK : CF_TEXT_WATERMARK;
  return f;
}

namespace {

constexpr DWORD kTwoSided = ATTRIB_PAPER_DUPLEX_TRAY_N | ATTRIB_PAPER_DUPLEX_MANUAL;

// The enabled entry of the code in the record's paper list, or null.
const PaperEntry* EnabledPaper(const UIDATA& r, SHORT code) {
  for (int i = 0; i < MAX_PAPER_LIST && r.PaperList[i].PaperCode != 0; ++i) {
    // A disabled entry does not end the search, so a later enabled one with the same code is still
    // found.
    if (r.PaperList[i].PaperCode == code && r.PaperList[i].status == 1) return &r.PaperList[i];
  }
  return nullptr;
}

// A missing paper yields 0 and therefore counts as one-sided.
DWORD Attributes(const PaperEntry* entry) { return entry ? entry->attrib : 0; }

}  // namespace

void Paper_SetConflict(UIDATA* r) {
  if (!r) return;
  const DriverDevmode& d = r->WorkDevmode;
  const PaperEntry* paper = EnabledPaper(*r, d.dm.dmPaperSize);
  int row = ValidPaperFormat(d.dm.dmPaperSize);
  // A paper without an enabled entry still gets its double-size code from the built-in table; 0
  // means it has none.
  SHORT doubleCode = paper ? paper->BookletPaper : (row >= 0 ? g_PaperList[row].BookletPaper : 0);
  DWORD doubleAttributes = doubleCode ? Attributes(EnabledPaper(*r, doubleCode)) : 0;
  DWORD deciding = Attributes(paper);
  if (d.pdm.ScaleOption == 1) {
    // The fit-to target as the page pipeline finds it: row 1 when the code
    // has no enabled entry.
    int target = Lib_LocatePaperFormatIdx(r->PaperList, d.pdm.ScaleToPage);
    deciding = r->PaperList[target].attrib;
  }

  ULONGLONG& f = r->ConflictFlag;
  // Both bits are cleared first so that a repeated call leaves no stale state; the rest of the
  // word is untouched.
  f &= ~(CF_PAPER_ONE_SIDED | CF_DOUBLE_SIZE_TWO_SIDED);
  if (!(deciding & kTwoSided)) f |= CF_PAPER_ONE_SIDED;
  if (doubleAttributes && (f & CF_PAPER_ONE_SIDED) && (doubleAttributes & kTwoSided)) {
    // The bits are exchanged, not added: the one-sided paper bit would disable Duplex (0x62002),
    // whereas the double-size bit disables the flip and Booklet rows but leaves Duplex and Booklet
    // (No Reduction) available.
    f = (f & ~CF_PAPER_ONE_SIDED) | CF_DOUBLE_SIZE_TWO_SIDED;
  }

  bool mediaTwoSided = false;
  for (int i = 0; i < MAX_MEDIA_LIST && r->MediaList[i].Code != 0; ++i) {
    if (static_cast<DWORD>(r->MediaList[i].Code) == d.dm.dmMediaType) {
      // Only tray duplex counts for media; manual duplex, accepted for paper through kTwoSided,
      // does not. A media type absent from the list stays one-sided.
      mediaTwoSided = (r->MediaList[i].attrib & ATTRIB_PAPER_DUPLEX_TRAY_N) != 0;
      break;
    }
  }
  if (mediaTwoSided) {
    f &= ~CF_MEDIA_ONE_SIDED;
  } else {
    f |= CF_MEDIA_ONE_SIDED;
  }
}
