// The sheet record: its private heap, its filling from the printer's data,
// capabilities and settings records, and the saving of the result.
#include <sheets/oem.h>
#include <sheets/uidata.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include <capability/capability.h>
#include <support/feature.h>
#include <support/misc.h>
#include <support/net.h>
#include <support/trace.h>

namespace {

// Creates, checks, saves and frees the record that all pages of a sheet share. Filling goes in
// layers: the printer's stored data and lists first, then default settings, feature defaults, the
// printer's saved settings and last the caller's, with the conflict flags worked out from the
// outcome. The record lies in its own private heap, so freeing that heap ends both. Saving turns
// the working settings back into the caller's layout and stores the custom paper size, which the
// next filling reads again.
constexpr SHORT kCustomPaper = 256;
constexpr DWORD kDefaultNetPort = 9101;
constexpr LONG kDefaultCustomWidth = 1100;  // 0.1 mm
constexpr LONG kDefaultCustomLength = 1500;

// A sheet's private heap: every block allocated for the sheet, freed
// together when the sheet ends.
struct SheetHeap {
  std::vector<void*> blocks;
  // Blocks are released with free and no destructor runs, so they may hold plain data only, the
  // UIDATA record included.
  ~SheetHeap() {
    for (void* b : blocks) std::free(b);
  }
  // Returns a zeroed block or null. Later code counts on the zeros, for instance as the end of
  // copied names.
  void* Alloc(size_t size) {
    void* b = std::calloc(1, size);
    if (!b) return nullptr;
    // If the list cannot grow, nobody would remember the block, so it is freed here and the caller
    // sees an ordinary null.
    try {
      blocks.push_back(b);
    } catch (const std::bad_alloc&) {
      std::free(b);
      return nullptr;
    }
    return b;
  }
};

void ReadText(HANDLE printer, LPCWSTR name, WCHAR* buf, size_t cch) {
  // The callers count characters and the printer data call counts bytes: 50 characters are 100
  // bytes.
  MISC_GetPrinterDataString(printer, name, buf, static_cast<DWORD>(cch * sizeof(WCHAR)));
}

void FillUiDataFromPrinterData(HANDLE printer, UIDATA* r, bool correctPaths) {
  ReadText(printer, u"DriverVersion", r->szUIVersion, 50);
  ReadText(printer, u"WebAddress", r->szUIWebAddress, 50);
  // These values are stored as DWORD but kept as WORD, so only the low 16 bits survive: 0x10001
  // becomes 1.
  r->CompanyLogo = static_cast<WORD>(MISC_GetPrinterDataDWORD(printer, u"CompanyLogo", 0));
  r->Language = static_cast<WORD>(MISC_GetPrinterDataDWORD(printer, u"Language", 0));
  r->PrinterPhoto = static_cast<WORD>(MISC_GetPrinterDataDWORD(printer, u"PrinterPhoto", 0));
  r->PageLogo = static_cast<WORD>(MISC_GetPrinterDataDWORD(printer, u"PageLogo", 0));
  r->DriverFeature = MISC_GetPrinterDataDWORD(printer, u"DriverFeature", 0);
  r->PrintSpeed = MISC_GetPrinterDataDWORD(printer, u"PrintSpeed", 0);
  r->NetPort = MISC_GetPrinterDataDWORD(printer, u"NetPort", kDefaultNetPort);
  r->ComponentID = MISC_GetPrinterDataDWORD(printer, u"ComponentID", 0);
  ReadText(printer, u"DataFile", r->DataFileName, MAX_PATH);
  ReadText(printer, u"wmAppName", r->Programs.wmAppName, MAX_PATH);
  ReadText(printer, u"wmIniFile", r->wmIniFile, MAX_PATH);
  ReadText(printer, u"DriverMediaType", r->szMediaType, MAX_PATH);
  ReadText(printer, u"DriverPaperTray", r->szPaperTray, MAX_PATH);
  ReadText(printer, u"DriverPaperFormat", r->szPaperFormat, MAX_PATH);
  ReadText(printer, u"TvxDriverUI", r->Programs.TvxDriverUI, MAX_PATH);
  ReadText(printer, u"smAppName", r->Programs.smAppName, MAX_PATH);
  MISC_FillPrintableArea(printer, r->PrintArea);
  MISC_FillDefaultSet(printer, &r->Defaults);
  // This step works on the program paths read above, so it has to follow them.
  if (correctPaths) RegDataCorrection(printer, &r->Programs);
}

// The printer's speed for the directory publication.
void GetPPMCapability(HANDLE printer) {
  int numbers[CAP_MAX_NUMBERS];
  int count = 0;
  // Without a usable speed nothing is written, and a value published earlier stays in place.
  if (!Cap_GetCapability(printer, numbers, CAP_MAX_NUMBERS, &count, CAP_KIND_PPM) || count < 1 || numbers[0] == 0) {
    return;
  }
  DWORD ppm = static_cast<DWORD>(numbers[0]);
  SetPrinterDataExW(printer, u"DsDriver", u"printPagesPerMinute", REG_DWORD, reinterpret_cast<const BYTE*>(&ppm),
                    sizeof ppm);
}

// Runs after SetDefaultDevMode and before MergeRecords, so it overrides the general defaults while
// the saved settings and the caller's can still replace it.
void ApplyFeatureDefaults(HANDLE printer, UIDATA* r) {
  DriverDevmode& d = r->WorkDevmode;
  const DWORD feature = r->DriverFeature;
  if (feature & DF_TWIN_COLOR) d.pdm.TwinColorEnable = 1;
  d.pdm.FixedPaperSize = (feature & DF_CHANGE_PAPER_SIZE) ? 0 : 1;
  if (feature & DF_SORTING) d.pdm.SortingMode = 1;
  // Zero means no component and leaves the default. Only the low byte is kept, so 0x102 would
  // become 2.
  if (DWORD id = MISC_GetPrinterDataDWORD(printer, u"ComponentID", 0)) d.pdm.ComponentID = static_cast<BYTE>(id);
  if (feature & DF_UNKNOWN_SIGNATURE) d.pdm.dwPrivDATA = UNKNOWN_SIGNATURE;
  const DefaultSet& s = r->Defaults;
  d.pdm.QualityMode = s.QualityMode;
  d.pdm.CustomFeature = s.CustomFeature;
  d.pdm.PJLTimeOut = s.PJLTimeOut;
  d.pdm.fwDriverCompare = s.fwDriverCompare;
  d.pdm.Density = s.Density;
  // Quality mode and black text are not combined in the defaults: with quality mode on, the stored
  // TextAsBlack is ignored.
  d.pdm.TextAsBlack = s.QualityMode ? 0 : s.TextAsBlack;
  if (feature & DF_LONG_PAPER) d.dm.dmCollate = 1;
  if (feature & DF_FAX) {
    d.pdm.Faxdpi = 600;
    d.pdm.enableCoverPage = 2;
    d.pdm.enableDelayTime = 0;
    d.pdm.DelayTime = 0;
    d.pdm.DelayTimeHour = 0;
    d.pdm.DelayTimeMin = 0;
    d.dm.dmPaperSize = 9;
  }
}

// The settings record of the printer (PRINTER_INFO_2) and the caller's
// record merged into the working settings.
void MergeRecords(UIDATA* r, const DEVMODEW* printerDefault, const DEVMODEW* input) {
  constexpr LPCWSTR kName = u"PSUI_FillUiData";
  DriverDevmode& d = r->WorkDevmode;
  if (r->DriverFeature & (DF_XL | DF_PS)) {
    // The spooler's records are the other personality's; their public part
    // is ours to merge.
    for (const DEVMODEW* source : {printerDefault, input}) {
      if (!source) continue;
      ValidateSetDM(&d.dm, source);
      // The conversion may mend the record; the caller's stays as it is.
      std::vector<BYTE> copy(static_cast<size_t>(source->dmSize) + source->dmDriverExtra);
      std::memcpy(copy.data(), source, copy.size());
      // A private part that is too short is only traced; the public part merged above stays.
      if (!MT2TVX(reinterpret_cast<DEVMODEW*>(copy.data()), &d, r)) Dbg_Trace(kName, u"OEM record too short");
    }
    if (!input) {
      Dbg_Trace(kName, u"pdmInput is NULL");
    }
    return;
  }
  ValidateSetDevMode(&d, printerDefault);
  ValidateSetDevMode(&d, input);
}

}  // namespace

// The record holds its own address in two fields, so a copy at another address fails: moved from
// 0x1000 to 0x2000, it would still say 0x1000. Null is answered with false.
BOOL UI_ValidUiData(const UIDATA* r) { return r && r->pSelf == r && r->pSelfEnd == r; }

// Takes null. Afterwards the record and all blocks of its heap are gone, so no page may still use
// them.
void UI_DestroyHeap(UIDATA* r) {
  if (!r) return;
  delete static_cast<SheetHeap*>(r->hHeap);  // frees the record too
}

// Turns a Windows language identifier into the driver's own index. Only exact identifiers match:
// 1031 gives 4, while 2055, another kind of German, gives 0 like any unknown one.
WORD UI_LanguageIndex(DWORD languageId) {
  static const struct {
    DWORD id;
    WORD index;
  } kLanguages[] = {{1028, 1}, {2052, 2}, {1036, 3}, {1031, 4},  {1045, 5},  {1049, 6},
                    {3082, 7}, {1046, 8}, {1040, 9}, {1055, 10}, {1025, 11}, {1065, 12}};
  for (const auto& l : kLanguages) {
    if (l.id == languageId) return l.index;
  }
  return 0;
}

void MISC_ReadCustomPaper(HANDLE printer, LONG* width, LONG* length) {
  DWORD w = MISC_GetPrinterDataDWORD(printer, u"Custom width", kDefaultCustomWidth);
  DWORD l = MISC_GetPrinterDataDWORD(printer, u"Custom height", kDefaultCustomLength);
  // Stored in tenths of a millimetre and returned in hundredths: the default 1100 becomes 11000,
  // which is 110 mm. Either pointer may be null.
  if (width) *width = static_cast<LONG>(w * 10);
  if (length) *length = static_cast<LONG>(l * 10);
}

namespace {

// The record of PSUI_FillUiData; with refresh false the printer is only
// read: its configuration and program paths are not corrected, nothing is
// published and its network address is not checked.
UIDATA* FillRecord(HANDLE printer, const DEVMODEW* input, bool refresh) {
  constexpr LPCWSTR kName = u"PSUI_FillUiData";
  Dbg_Trace(kName, u"In");
  auto* heap = new (std::nothrow) SheetHeap;
  auto* r = heap ? static_cast<UIDATA*>(heap->Alloc(sizeof(UIDATA))) : nullptr;
  if (!r) {
    Dbg_TraceError(kName, u"no heap for the sheet record");
    delete heap;
    return nullptr;
  }
  // UI_ValidUiData compares these two, and the sheet functions refuse a record without them.
  r->pSelf = r;
  r->pSelfEnd = r;
  r->cbSize = sizeof(UIDATA);
  r->FormatNumber = UI_FORMAT_NUMBER;
  r->pDevmode = &r->WorkDevmode;
  r->hPrinter = printer;
  // Must be set before the first failure below, because UI_DestroyHeap finds the heap through this
  // field.
  r->hHeap = heap;
  r->BasicArranged = FALSE;
  r->DuplexArranged = FALSE;

  DWORD needed = 0;
  if (printer) GetPrinterW(printer, 2, nullptr, 0, &needed);
  // The names and the settings record that info points to lie in this buffer, so it has to live
  // until MergeRecords is done.
  std::vector<BYTE> buf(needed > sizeof(PRINTER_INFO_2W) ? needed : sizeof(PRINTER_INFO_2W));
  if (!printer || !GetPrinterW(printer, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed)) {
    Dbg_TraceError(kName, u"GetPrinter fail! error = %d", static_cast<int>(GetLastError()));
    UI_DestroyHeap(r);
    return nullptr;
  }
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data());
  if (refresh && !MISC_SetPrinterInfo(info->pPrinterName)) Dbg_Trace(kName, u"MISC_SetPrinterInfo Fail!");
  // Copies at most MAX_PATH - 1 characters; the zeroed record supplies the terminator.
  for (DWORD i = 0; info->pPrinterName && info->pPrinterName[i] && i + 1 < MAX_PATH; ++i) {
    r->szDevName[i] = info->pPrinterName[i];
  }
  for (DWORD i = 0; info->pDriverName && info->pDriverName[i] && i + 1 < MAX_PATH; ++i) {
    r->szDriverName[i] = info->pDriverName[i];
  }
  FillUiDataFromPrinterData(printer, r, refresh);
  r->LanguageIndex = UI_LanguageIndex(r->Language);

  FillMediatypeFromINF(r->szMediaType, r->MediaList);
  FillTrayFromINF(r->szPaperTray, r->TrayList);
  MISC_FillPaperFromINF(r->szPaperFormat, r->PaperList, g_PaperList);
  // A paper code of 0 ends the list. The first custom entry with status 1 gets the user's stored
  // size, and the search stops there.
  for (int i = 0; i < MAX_PAPER_LIST && r->PaperList[i].PaperCode != 0; ++i) {
    PaperEntry& p = r->PaperList[i];
    if (p.PaperCode == kCustomPaper && p.status == 1) {
      MISC_ReadCustomPaper(printer, &p.PaperWidth, &p.PaperLength);
      break;
    }
  }
  GetPaperCapability(printer, r->PaperList);
  GetMediaCapability(printer, r->MediaList);
  GetTrayCapability(printer, r->TrayList);
  Dbg_Trace(kName, u"capability word = 0x%x", GetFeatureCapability(printer));
  // These two steps may write to the printer's data, so a reading call leaves them out.
  if (refresh) {
    GetPPMCapability(printer);
    MISC_ChkAndModifyByHandle(printer, r->NetPort);
  }

  // The order matters from here on: each step works on what the one before left in WorkDevmode.
  SetDefaultDevMode(&r->WorkDevmode, r->szDevName, UI_ProcessState().metric);
  ApplyFeatureDefaults(printer, r);
  MergeRecords(r, info->pDevMode, input);
  ValidateDevModeForm(UI_ProcessState().module, printer, &r->WorkDevmode);

  // Taken from the finished settings; computed any earlier, the flags would miss what the merged
  // records and the form check changed.
  r->ConflictFlag = PSUI_InitConflictFlag(r->WorkDevmode);
  Dbg_Trace(kName, u"Out, conflict = 0x%llx", static_cast<unsigned long long>(r->ConflictFlag));
  return r;
}

}  // namespace

// May correct and publish printer data while filling. The caller owns the record and gives it back
// through UI_DestroyHeap, as with UI_ReadUiData.
UIDATA* PSUI_FillUiData(HANDLE printer, const DEVMODEW* input) { return FillRecord(printer, input, true); }

UIDATA* UI_ReadUiData(HANDLE printer, const DEVMODEW* input) { return FillRecord(printer, input, false); }

// The pages reach this through pfnSaveUISetting. It answers 1 on every path, and failed writes
// appear only in the trace.
int PSUI_SaveUISetting(UIDATA* r) {
  constexpr LPCWSTR kName = u"PSUI_SaveUISetting";
  if (!UI_ValidUiData(r)) return 1;
  if (!(r->SheetMode & SHEET_DOCUMENT)) {
    Dbg_Trace(kName, u"CALL by DrvPrinterPropertySheets");
    return 1;
  }
  DEVMODEW* out = r->pdmWriteBack;
  if ((r->SheetMode & SHEET_WRITE_BACK) && out) {
    // The reverse of MergeRecords: the public part is written first, then the private part in the
    // other layout.
    if (r->DriverFeature & (DF_XL | DF_PS)) {
      ValidateSetDM(out, &r->WorkDevmode.dm);
      if (!TVX2MT(&r->WorkDevmode, out, r)) Dbg_Trace(kName, u"OEM record too short");
    } else {
      ConvertDevmodeOut(&r->WorkDevmode.dm, r->pdmInput, out);
    }
    // Read from the converted output record, in the tenths of a millimetre that
    // MISC_ReadCustomPaper expects. They are stored whichever paper is chosen.
    DWORD width = static_cast<DWORD>(out->dmPaperWidth), length = static_cast<DWORD>(out->dmPaperLength);
    if (DWORD e = SetPrinterDataW(r->hPrinter, u"Custom width", REG_DWORD, reinterpret_cast<const BYTE*>(&width),
                                  sizeof width)) {
      Dbg_TraceError(kName, u"write width fail! error = %d", static_cast<int>(e));
    }
    if (DWORD e = SetPrinterDataW(r->hPrinter, u"Custom height", REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&length), sizeof length)) {
      Dbg_TraceError(kName, u"write length fail! error = %d", static_cast<int>(e));
    }
    // Only a record of our own layout has the private field.
    if (out->dmSize == DM_PUBLIC_SIZE && out->dmDriverExtra >= offsetof(PrivateDevmode, LastPaperSize) + 2) {
      auto* whole = reinterpret_cast<BYTE*>(out);
      SHORT paper = out->dmPaperSize;
      std::memcpy(whole + DM_PUBLIC_SIZE + offsetof(PrivateDevmode, LastPaperSize), &paper, sizeof paper);
    }
  }
  // The DESTROY reason of the document sheet reads the same Confirm flag to report CPSUI_OK.
  if (r->Confirm && r->pfnComPropSheet) {
    Dbg_Trace(kName, u"do pfnComPropSheet");
    r->pfnComPropSheet(r->hComPropSheet, CPSFUNC_SET_RESULT, 1, 0);
  }
  return 1;
}
