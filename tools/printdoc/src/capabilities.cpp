// A printer's capabilities from the lists its model wrote into its data.
#include <printdoc/capabilities.h>

#include <algorithm>
#include <cctype>

#include <plat/codepage.h>
#include <settings/config.h>
#include <support/misc.h>
#include <support/watermark.h>

namespace printdoc {
namespace {

// Turns the lists kept in a printer's data into the choices that job options are checked against.
// ReadPrinterCapabilities walks the papers once for media and two-sided flags, then reads the
// custom-size limits, the feature list, trays, media types and watermarks. Where the data gives no
// papers, trays or media types, the driver's built-in table is used. Table texts pass through
// ChoiceName, so option values must be in lower case before they are compared.
constexpr SHORT kCustomPaper = 256;

std::string NameOf(LONG nameId, long code) {
  const char16_t* text = SET_GetTableString(nameId);
  return text ? ChoiceName(text) : std::to_string(code);
}

void AddItems(HANDLE printer, const char16_t* value, int (*fill)(LPCWSTR, ItemEntry*), const ItemEntry* table,
              int max, std::vector<Choice>* out) {
  WCHAR text[MAX_LIST_TEXT] = {};
  MISC_GetPrinterDataString(printer, value, text, sizeof text);
  // Zeroed and one longer than max, so a list of max rows still ends in the code 0 that stops the
  // loop below.
  std::vector<ItemEntry> list(static_cast<size_t>(max) + 1);
  int count = text[0] ? fill(text, list.data()) : 0;
  const ItemEntry* rows = count > 0 ? list.data() : table;
  for (int i = 0; rows[i].Code != 0; ++i) out->push_back({NameOf(rows[i].NameId, rows[i].Code), rows[i].Code});
}

void AddWatermarks(HANDLE printer, int kind, DWORD slots, std::vector<WatermarkChoice>* out) {
  WCHAR store[MAX_PATH] = {};
  if (!MISC_GetPrinterDataString(printer, u"wmIniFile", store, sizeof store)) return;
  std::vector<TyWM> list(slots);
  // Slot 0 holds the empty item and count starts at 1, so the loop below begins at 1 and offers
  // stored items only.
  WM_SetEmptyItem(&list[0], kind);
  DWORD count = 1;
  if (!WM_ReadWaterMark_New(kind, list.data(), slots, &count, nullptr, 600, 0, nullptr, store)) return;
  for (DWORD i = 1; i < count && i < slots; ++i) {
    out->push_back({plat::ToUtf8(list[i].szName), plat::ToUtf8(list[i].szString), kind == WM_KIND_IMAGE});
  }
}

}  // namespace

// "Tray 2 (lower)" becomes "tray-2": the text ends at " (", spaces turn into hyphens, and
// characters outside ASCII are dropped.
std::string ChoiceName(const char16_t* tableText) {
  std::string out;
  for (const char16_t* p = tableText; *p && !(p[0] == u' ' && p[1] == u'('); ++p) {
    char16_t c = *p;
    if (c == u' ') out += '-';
    else if (c < 0x80) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

PrinterCapabilities ReadPrinterCapabilities(HANDLE printer) {
  PrinterCapabilities caps;
  WCHAR text[MAX_LIST_TEXT] = {};
  MISC_GetPrinterDataString(printer, u"DriverPaperFormat", text, sizeof text);
  PaperEntry papers[MAX_PAPER_LIST + 1] = {};
  int count = text[0] ? MISC_FillPaperFromINF(text, papers, g_PaperList) : 0;
  const PaperEntry* rows = count > 0 ? papers : g_PaperList;
  bool custom = false;
  for (int i = 0; rows[i].PaperCode != 0; ++i) {
    const PaperEntry& p = rows[i];
    if (p.attrib & ATTRIB_PAPER_DUPLEX_TRAY_N) caps.duplex = true;
    if (p.attrib & ATTRIB_PAPER_DUPLEX_MANUAL) {
      caps.manualDuplex = true;
      caps.manualDuplexMedia.push_back(p.PaperCode);
    }
    // The flags above are taken first, so code 256 can be in manualDuplexMedia though it is not in
    // media.
    if (p.PaperCode == kCustomPaper) {
      custom = true;
      continue;
    }
    caps.media.push_back({NameOf(p.NameId, p.PaperCode), p.PaperCode});
  }
  LONG area[4] = {};
  if (custom && MISC_FillPrintableArea(printer, area) == 4 && area[0] > 0 && area[0] <= area[1] && area[2] > 0 &&
      area[2] <= area[3]) {
    // The limits are in 0.1 mm; a custom size is given in whole millimetres inside them.
    caps.minWidth = (area[0] + 9) / 10;
    caps.maxWidth = area[1] / 10;
    // The lower limit rounds up and the upper one down: 1275 gives 128 mm, 3556 gives 355 mm.
    caps.minLength = (area[2] + 9) / 10;
    caps.maxLength = area[3] / 10;
  }
  // The printer's feature list as the driver reads it: code 2 is the stored-job one.
  LONGLONG features[260] = {};
  // A negative count would put end before features, hence the max with 0.
  LONGLONG* end = features + std::max(
      0, MISC_GetPrinterDataNumbers(printer, u"FEATURE", 4096, features, 260, NUMLIST_SIGNED));
  caps.storedJobs = std::find(features, end, 2) != end;
  AddItems(printer, u"DriverPaperTray", FillTrayFromINF, g_TrayTable, MAX_TRAY_LIST, &caps.sources);
  AddItems(printer, u"DriverMediaType", FillMediatypeFromINF, g_MediaTable, MAX_MEDIA_LIST, &caps.mediaTypes);
  AddWatermarks(printer, WM_KIND_TEXT, WM_TEXT_SLOTS, &caps.watermarks);
  // Images come after texts, so a lookup by name that stops at the first match prefers the text
  // watermark.
  AddWatermarks(printer, WM_KIND_IMAGE, WM_IMAGE_SLOTS, &caps.watermarks);
  return caps;
}

}  // namespace printdoc
