// The conflict model without a window: settings given as a record (by a
// print command's options or a print server's job attributes) are refused
// where the sheet would have disabled the control that makes them.
#include <cstdio>
#include <cstring>

#include <sheets/setui.h>
#include <sheets/uidata.h>

namespace {

// The states of the conflict word as a refusal names them, by bit.
constexpr const char* kStates[] = {
    "collate is on",
    "reverse order is on",
    "text as black is on",
    "the paper size is fixed",
    "N-up is on",
    "scaling by ratio is on",
    "fit to paper is on",
    "the image is centred",
    "two-sided printing is on",
    "two-sided printing is off",
    "booklet printing is on",
    "booklet printing without reduction is on",
    "job build is on",
    "storage print is on",
    "user authentication is on",
    "twin colour is on",
    "quality mode is on",
    "the media type cannot be printed on both sides",
    "the paper cannot be printed on both sides",
    "twin colour is off",
    "",
    "toner saving is on",
    "a two-sided binding is chosen",
    "job build is off",
    "storage print is off",
    "the job is stored without security",
    "user authentication is off",
    "a text watermark is chosen",
    "an image watermark is chosen",
    "no text watermark is selected",
    "no image watermark is selected",
    "the paper cannot be printed on both sides (its double-size paper can)",
    "the text watermark list is full",
    "the image watermark list is full",
};

static_assert(std::size(kStates) == 34, "one state per bit of the conflict word");

bool DuplexOn(const DriverDevmode& d) { return d.pdm.DuplexEnable > 0; }

// The controls whose settings a record can carry, with whether the record
// uses them. Controls that only refine one of these (layouts, borders,
// passwords, lists) are left out: they cannot be in use while the control
// they refine is disabled without that one being refused first.
struct SettingControl {
  int control;
  bool (*inUse)(const DriverDevmode& d);
};
constexpr SettingControl kSettingControls[] = {
    {509, [](const DriverDevmode& d) { return d.pdm.ReverseOrder != 0; }},
    {781, DuplexOn},
    {783, [](const DriverDevmode& d) { return DuplexOn(d) && d.pdm.Duplex == DMDUP_DUPLEX_BOOKLET; }},
    {784, [](const DriverDevmode& d) { return DuplexOn(d) && d.pdm.Duplex == DMDUP_DUPLEX_CALENDER; }},
    {602, [](const DriverDevmode& d) { return d.pdm.NUP >= 2; }},
    {785, [](const DriverDevmode& d) { return DuplexOn(d) && d.pdm.Duplex == DMDUP_DUPLEX_WITH_BOOKLET; }},
    {786,
     [](const DriverDevmode& d) { return DuplexOn(d) && d.pdm.Duplex == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION; }},
    {508, [](const DriverDevmode& d) { return d.dm.dmCollate != 0; }},
    {611, [](const DriverDevmode& d) { return d.pdm.ScaleOption == 1; }},
    {609, [](const DriverDevmode& d) { return d.pdm.ScaleOption == 2 && d.pdm.ScaleRatio != 100; }},
    {614, [](const DriverDevmode& d) { return d.pdm.CenterImage != 0; }},
    {841, [](const DriverDevmode& d) { return d.pdm.JobBuildEnable != 0; }},
    {751, [](const DriverDevmode& d) { return d.pdm.SecuryEnable != 0; }},
    {813, [](const DriverDevmode& d) { return d.pdm.AccountingEnable != 0; }},
    {820, [](const DriverDevmode& d) { return d.pdm.TwinColorEnable != 0; }},
    {527, [](const DriverDevmode& d) { return d.pdm.QualityMode != 0; }},
    {529, [](const DriverDevmode& d) { return d.pdm.TextAsBlack != 0; }},
};

bool InUse(int control, const DriverDevmode& d) {
  for (const SettingControl& s : kSettingControls) {
    if (s.control == control) return s.inUse(d);
  }
  return false;
}

const char* FirstState(ULONGLONG bits) {
  for (size_t bit = 0; bit < std::size(kStates); ++bit) {
    if (bits & (1ULL << bit)) return kStates[bit];
  }
  return "";
}

}  // namespace

std::string UI_ConflictRefusal(const UIDATA& record) {
  for (int i = 0; i < CONFLICT_ROW_COUNT; ++i) {
    const ConflictRow& row = g_ConflictTable[i];
    ULONGLONG disabling = record.ConflictFlag & row.mask;
    if (!disabling || !InUse(row.control, record.WorkDevmode)) continue;
    return std::string(row.text) + " cannot be used while " + FirstState(disabling);
  }
  return {};
}

SETUI_EXPORT LONG UI_CheckSettingConflicts(HANDLE printer, const DEVMODEW* input, char* reason, DWORD reasonSize) {
  auto answer = [&](LONG rc, const std::string& why) {
    if (reason && reasonSize) std::snprintf(reason, reasonSize, "%s", why.c_str());
    return rc;
  };
  UIDATA* record = UI_ReadUiData(printer, input);
  if (!record) return answer(UI_SETTINGS_NO_PRINTER, "the printer's settings cannot be read");
  Paper_SetConflict(record);
  std::string why = UI_ConflictRefusal(*record);
  UI_DestroyHeap(record);
  return answer(why.empty() ? UI_SETTINGS_ALLOWED : UI_SETTINGS_CONFLICT, why);
}
