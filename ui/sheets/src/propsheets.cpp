// The sheet runs: the page table and UI_PropSheets, the document and the
// printer sheet through the common property sheet host with every reason,
// the prompting document-properties calls, PrinterProperties and the
// document events.
#include <vector>

#include <capability/capability.h>
#include <support/feature.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/wingdi_escape.h>

#include <sheets/job_pages.h>
#include <sheets/pages.h>

namespace {

// Runs the driver's property sheets inside the common property sheet host, which calls the two
// sheet functions again with one reason at a time. INIT fills a UIDATA record, adds the pages that
// suit the printer and keeps the record in the host's UserData; later reasons find it there, and
// DESTROY frees it. PsDocumentProperties and PrinterProperties start such a run with a header on
// their own stack, so the pointers in it need to last only until the host returns. Document events
// are answered apart from all this and use no record.
constexpr ULONG_PTR kPrinterIcon = 64082;
constexpr WORD kInfoHeaderFlags = 6;
constexpr int kEscapeSaveOverlayDc = 6001;

// One row of the page table. A page is added only when its shown test passes and it has a
// procedure, so a row can be listed before its page works.
struct PageRow {
  int dialog;
  LPCWSTR title;
  DLGPROC proc;  // null: the page is not built yet
  bool (*shown)(const UIDATA* r, DWORD capability);
};

// All document rows but Paper go through this test, directly or by way of another one, so a
// printer with DF_LONG_PAPER gets a document sheet with the Paper page alone.
bool NotLongPaper(const UIDATA* r, DWORD) { return !(r->DriverFeature & DF_LONG_PAPER); }
bool Always(const UIDATA*, DWORD) { return true; }
bool Storage(const UIDATA* r, DWORD cap) { return NotLongPaper(r, cap) && (cap & CAP_FEATURE_STORAGE); }
bool Authentication(const UIDATA* r, DWORD cap) { return NotLongPaper(r, cap) && (cap & CAP_FEATURE_AUTHENTICATION); }
// Unlike the two tests above, this one reads the feature word of the record and ignores the
// capability word.
bool JobBuild(const UIDATA* r, DWORD cap) { return NotLongPaper(r, cap) && (r->DriverFeature & DF_JOB_BUILD); }

// The document pages in order; the titles are the English ones of every
// language.
const PageRow kDocumentPages[] = {
    {DLG_BASIC, u"Basic", BasicDlgProc, NotLongPaper},
    {DLG_PAPER, u"Paper", PaperDlgProc, Always},
    {DLG_LAYOUT, u"Layout", LayoutDlgProc, NotLongPaper},
    {DLG_WATERMARK, u"Watermarks", WaterMarkDlgProc, NotLongPaper},
    {DLG_DUPLEX, u"Duplex", DuplexDlgProc, NotLongPaper},
    {DLG_STORAGE, u"Storage Print", StorageDlgProc, Storage},
    {DLG_AUTHENTICATION, u"Authentication", AuthenticationDlgProc, Authentication},
    {DLG_JOB_BUILD, u"Job Build", JobBuildDlgProc, JobBuild},
    {DLG_MORE, u"More...", MoreDlgProc, NotLongPaper},
};
// Added alone for a printer sheet; its shown test is not asked there.
const PageRow kDevicePage = {DLG_DEVICE, u"Device", DeviceDlgProc, Always};

// Has to run before UI_PropSheets, which gives up when pfnComPropSheet is null. The pages reach
// the host and the form functions through these pointers in the record.
void InstallCallbacks(UIDATA* r, const PROPSHEETUI_INFO* info) {
  r->pfnComPropSheet = info->pfnComPropSheet;
  r->hComPropSheet = info->hComPropSheet;
  r->pDevmode = &r->WorkDevmode;
  r->pfnSaveUISetting = PSUI_SaveUISetting;
  r->pfnEnumDriverForms = EnumDriverForms;
  r->pfnAddDriverForm = AddDriverForm;
  r->pfnDeleteDriverForm = DeleteDriverForm;
  r->pfnSetDriverForm = SetDriverForm;
}

// Null while UserData is zero, that is before INIT has stored a record and again after DESTROY has
// cleared it.
UIDATA* StoredRecord(const PROPSHEETUI_INFO* info) { return reinterpret_cast<UIDATA*>(info->UserData); }

// Copies the result handed over with the reason into the host's info. A null parameter leaves the
// earlier result standing and is still answered with 1.
LONG SetResult(PROPSHEETUI_INFO* info, LPARAM parameter) {
  if (const auto* set = reinterpret_cast<const SETRESULT_INFO*>(parameter)) info->Result = static_cast<ULONG_PTR>(set->Result);
  return 1;
}

// Runs the host with the sheet function; the host's answer, -1 without a
// host run.
LONG RunHost(void* window, PFNPROPSHEETUI function, LPARAM parameter, DWORD* result) {
  return CommonPropertySheetUIW(static_cast<HWND>(window), function, parameter, result);
}

}  // namespace

// Writes the dialog numbers of the pages that suit the printer, in table order, and returns how
// many it wrote. Numbers beyond max are dropped without notice, so a return equal to max may mean
// a cut list. It does not look at proc, as UI_PropSheets does.
int UI_DocumentPageSet(const UIDATA* r, DWORD capability, int* dialogs, int max) {
  int n = 0;
  for (const PageRow& row : kDocumentPages) {
    if (row.shown(r, capability) && n < max) dialogs[n++] = row.dialog;
  }
  return n;
}

int UI_PropSheets(UIDATA* r) {
  constexpr LPCWSTR kName = u"txInitDll";
  Dbg_Trace(kName, u"In, language index = %d", r->LanguageIndex);
  DWORD capability = GetFeatureCapability(r->hPrinter);
  // The pages below name their dialogs by number in the module, so the dialogs have to be
  // registered before the host is given a page.
  UI_RegisterResources();
  UI_InitBitmapCache();
  Dbg_Init(3, r->hPrinter);
  Paper_SetConflict(r);

  std::vector<const PageRow*> pages;
  if (r->SheetMode & SHEET_PRINTER) {
    pages.push_back(&kDevicePage);
  } else {
    for (const PageRow& row : kDocumentPages) {
      if (row.shown(r, capability) && row.proc) pages.push_back(&row);
    }
  }
  for (const PageRow* row : pages) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_USETITLE;
    page.hInstance = static_cast<HINSTANCE>(UI_ProcessState().module);
    // The template is a dialog number packed into a pointer, not a string.
    page.pszTemplate = MAKEINTRESOURCEW(static_cast<WORD>(row->dialog));
    page.pszTitle = row->title;
    page.pfnDlgProc = row->proc;
    // Every page gets the same record, so a change made on one page is seen by the others.
    page.lParam = reinterpret_cast<LPARAM>(r);
    // An answer of 0 means the host refused the page. The whole sheet is then given up, and the
    // caller has to free the record.
    if (!r->pfnComPropSheet ||
        !r->pfnComPropSheet(r->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page), 0)) {
      Dbg_TraceError(kName, u"pfnComPropSheet return 0");
      return 0;
    }
  }
  Dbg_Trace(kName, u"Out, pages = %d", static_cast<int>(pages.size()));
  return 1;
}

// Works in two ways. With info it serves the host: the header comes from lParamInit and parameter
// belongs to the reason. Without info, parameter is the header itself and the call is answered by
// SimpleDocumentProperties, with no sheet.
LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LONG_PTR parameter) {
  constexpr LPCWSTR kName = u"DrvDocumentPropertySheets";
  auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info ? info->lParamInit : parameter);
  if (!header) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  LPCWSTR name = header->pszPrinterName;
  bool remote = !name;
  // A missing name or one with a comma, such as "Laser,2", counts as remote, and the printer is
  // then not opened by name for the trace setup.
  for (LPCWSTR p = name; p && *p; ++p) remote = remote || *p == u',';
  if (!remote) {
    HANDLE printer = nullptr;
    if (OpenPrinterW(name, &printer, nullptr)) {
      Dbg_Init(3, printer);
      ClosePrinter(printer);
    }
  }
  // From here to the capability refresh the steps run for every reason, not just for INIT.
  const DWORD feature = MISC_GetPrinterDataDWORD(header->hPrinter, u"DriverFeature", 0);
  MISC_DisplayDriverFeature(feature);
  if (!MISC_SetPrinterInfo(name)) Dbg_Trace(kName, u"MISC_SetPrinterInfo Fail!");
  UI_RefreshCapability(header->hPrinter, name);
  if (!info) return SimpleDocumentProperties(header);

  UIDATA* r = StoredRecord(info);
  // Only INIT may make a record. Any other reason without a stored one ends in the failure below.
  if (!r && info->Reason == PROPSHEETUI_REASON_INIT) r = PSUI_FillUiData(header->hPrinter, header->pdmIn);
  if (!r) {
    Dbg_TraceError(kName, u"PSUI_FillUiData fail!");
    return -1;
  }
  // Whatever the model: a record without its markers is not one of ours.
  if (!UI_ValidUiData(r)) {
    Dbg_TraceError(kName, u"ValidUiData fail");
    return -1;
  }
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      InstallCallbacks(r, info);
      // With DM_COPY | DM_PROMPT and an output record the sheet can be edited; add DM_NOPERMISSION
      // or pass a null pdmOut and the same call only shows the settings.
      const bool writeBack = (header->fMode & (DM_UPDATE | DM_COPY)) && !(header->fMode & DM_NOPERMISSION) && header->pdmOut;
      r->SheetMode = writeBack ? SHEET_DOCUMENT_EDIT : SHEET_DOCUMENT_VIEW;
      r->pdmWriteBack = writeBack ? header->pdmOut : nullptr;
      // The caller's pointer is kept, not a copy, and PSUI_SaveUISetting reads it later, so the
      // caller's record must outlive the sheet.
      r->pdmInput = header->pdmIn;
      if (!UI_PropSheets(r)) {
        // UserData does not hold the record yet, so no later reason could find and free it.
        UI_DestroyHeap(r);
        return -1;
      }
      info->UserData = reinterpret_cast<ULONG_PTR>(r);
      info->Result = 0;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      // Confirm lies inside the heap freed on the next line, so it must be read first.
      if (r->Confirm) info->Result = CPSUI_OK;
      UI_DestroyHeap(r);
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT: return SetResult(info, parameter);
    default: return 1;
  }
}

// Serves the host only; without info or a header there is nothing to show and the call fails.
// Reasons it does not know are answered with -1, where the document sheet answers 1.
LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LONG_PTR parameter) {
  constexpr LPCWSTR kName = u"DrvDevicePropertySheets";
  const auto* header = info ? reinterpret_cast<const DEVICEPROPERTYHEADER*>(info->lParamInit) : nullptr;
  if (!header) {
    SetLastError(ERROR_INVALID_DATA);
    Dbg_TraceError(kName, u"ERR_CPSUI_GETLASTERROR");
    return -1;
  }
  if (info->Reason == PROPSHEETUI_REASON_INIT) {
    // The printer sheet has no caller's settings to merge, hence the null input.
    UIDATA* r = PSUI_FillUiData(header->hPrinter, nullptr);
    if (!r) return -1;
    InstallCallbacks(r, info);
    r->SheetMode = (header->Flags & DPS_NOPERMISSION) ? SHEET_PRINTER_VIEW : SHEET_PRINTER_EDIT;
    r->pdmWriteBack = nullptr;
    if (!UI_PropSheets(r)) {
      UI_DestroyHeap(r);
      return -1;
    }
    info->UserData = reinterpret_cast<ULONG_PTR>(r);
    return 1;
  }
  UIDATA* r = StoredRecord(info);
  if (!UI_ValidUiData(r)) return -1;
  switch (info->Reason) {
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* out = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(parameter);
      if (!out) return -1;
      out->Flags = kInfoHeaderFlags;
      // The title points at the caller's string. PrinterProperties keeps the buffer behind it
      // alive until the host returns.
      out->pTitle = header->pszPrinterName;
      out->hInst = static_cast<HINSTANCE>(UI_ProcessState().module);
      out->IconID = kPrinterIcon;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      UI_DestroyHeap(r);
      // Once cleared, a further call finds a null record and is answered with -1.
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT: return SetResult(info, parameter);
    default: return -1;
  }
}

BOOL PrinterProperties(void* window, HANDLE printer) {
  DEVICEPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  DWORD permission = 1;
  // Writing a value is the test for the right to change the printer: if the write fails, the sheet
  // opens for viewing only.
  if (SetPrinterDataW(printer, u"Permission", REG_DWORD, reinterpret_cast<const BYTE*>(&permission), sizeof permission) !=
      ERROR_SUCCESS) {
    header.Flags |= DPS_NOPERMISSION;
  }
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  // The first call only asks for the size. The buffer never gets smaller than the fixed structure,
  // so reading its members stays in bounds even if the size came back as 0.
  std::vector<BYTE> buf(needed > sizeof(PRINTER_INFO_2W) ? needed : sizeof(PRINTER_INFO_2W));
  if (GetPrinterW(printer, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed)) {
    header.pszPrinterName = reinterpret_cast<const PRINTER_INFO_2W*>(buf.data())->pPrinterName;
  }
  // A host that could not run the sheet (-1) is a failure, not an OK.
  return RunHost(window, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&header), nullptr) > 0;
}

// Without DM_PROMPT no host is started. With it, a negative host answer is passed on and otherwise
// the sheet's own result counts, which starts at 0 and so reads as not confirmed until it is set.
LONG PsDocumentProperties(void* window, HANDLE printer, LPWSTR deviceName, DEVMODEW* output, DEVMODEW* input,
                          DWORD mode) {
  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = sizeof header;
  header.hPrinter = printer;
  header.pszPrinterName = deviceName;
  header.pdmIn = input;
  header.pdmOut = output;
  header.fMode = mode;
  if (!(mode & DM_PROMPT)) return SimpleDocumentProperties(&header);
  DWORD result = 0;
  LONG rc = RunHost(window, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&header), &result);
  return rc < 0 ? rc : static_cast<LONG>(result);
}

LONG DrvAdvancedDocumentProperties(void* window, HANDLE printer, LPWSTR deviceName, DEVMODEW* output,
                                   DEVMODEW* input) {
  // A call without an output record asks how large that record must be.
  if (!output) return static_cast<LONG>(DRIVER_DEVMODE_SIZE);
  return PsDocumentProperties(window, printer, deviceName, output, input, DM_COPY | DM_PROMPT | DM_ADVANCED) > 0 ? 1 : 0;
}

int DrvDocumentEvent(HANDLE, HDC dc, int event, ULONG, PVOID, ULONG, PVOID) {
  constexpr LPCWSTR kName = u"DrvDocumentEvent";
  static const LPCWSTR kNames[] = {u"DOCUMENTEVENT_CREATEDCPRE", u"DOCUMENTEVENT_CREATEDCPOST",
                                   u"DOCUMENTEVENT_RESETDCPRE",  u"DOCUMENTEVENT_RESETDCPOST",
                                   u"DOCUMENTEVENT_STARTDOC",    u"DOCUMENTEVENT_STARTPAGE",
                                   u"DOCUMENTEVENT_ENDPAGE",     u"DOCUMENTEVENT_ENDDOC",
                                   u"DOCUMENTEVENT_ABORTDOC",    u"DOCUMENTEVENT_DELETEDC"};
  // The events count from 1, so this check also keeps the table index in range:
  // DOCUMENTEVENT_STARTDOC is 5 and reads entry 4.
  if (event < DOCUMENTEVENT_CREATEDCPRE || event > DOCUMENTEVENT_DELETEDC) return FALSE;
  Dbg_Trace(kName, u"%s", kNames[event - 1]);
  if (event == DOCUMENTEVENT_STARTDOC || event == DOCUMENTEVENT_STARTPAGE) {
    // The driver keeps the application's context for overlays and watermarks.
    ULONGLONG handle = reinterpret_cast<ULONG_PTR>(dc);
    ExtEscape(dc, kEscapeSaveOverlayDc, sizeof handle, reinterpret_cast<LPCSTR>(&handle), 0, nullptr);
  }
  return TRUE;
}
