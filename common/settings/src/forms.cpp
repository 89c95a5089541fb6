// The interface's side of the settings record: matching the paper to the
// printer's forms, writing an edited record back in the caller's size, and
// the platform's device mode conversion export.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <settings/config.h>
#include <settings/devmode.h>
#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool_forms.h>

namespace {

// Builds one list of a printer's papers and driver forms, fits a record's paper to it, and
// converts records between the caller's layout and the module's own. ValidateDevModeForm gets the
// list from GetDatabaseForms, takes what it needs from the matching entry and frees the list.
// Conversions need a header in the output first, because ConvertDevmode reads the wanted sizes
// from there. In the list each pName points into the entry's own Name, so a copied entry would
// still point at the old one.
void SetName(LogicalForm& f, LPCWSTR name) {
  f.Name[0] = 0;
  if (name) lstrcpynW(f.Name, name, 32);
  f.pName = f.Name;
}

// Lower bound first, then upper, as signed values.
SHORT ClampShort(LONG v, LONG lo, LONG hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  if (v > 32767) v = 32767;
  if (v < -32768) v = -32768;
  return static_cast<SHORT>(v);
}

}  // namespace

// The module would resolve the paper names in the interface's string table;
// the names are the built-in English ones of the tables.
LogicalForm* GetDatabaseForms(HANDLE, HANDLE printer, DWORD* count, const PaperEntry* paperList) {
  constexpr LPCWSTR kName = u"GetDatabaseForms";
  Dbg_Trace(kName, u"In");
  if (count) *count = 0;
  DWORD needed = 0, returned = 0;
  std::vector<BYTE> buf;
  // The first call only asks for the size and is expected to fail with ERROR_INSUFFICIENT_BUFFER.
  // Success here means the printer has no forms, which also ends in null.
  if (EnumFormsW(printer, 1, nullptr, 0, &needed, &returned) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    Dbg_TraceError(kName, u"ENUMFORMS");
    return nullptr;
  }
  buf.resize(needed);
  if (!EnumFormsW(printer, 1, buf.data(), needed, &needed, &returned)) {
    Dbg_TraceError(kName, u"ENUMFORMS");
    return nullptr;
  }
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buf.data());
  DWORD driverForms = 0;
  for (DWORD i = 0; i < returned; ++i) {
    if (forms[i].ImageableArea.left == DRIVER_FORM_MARK) ++driverForms;
  }
  DWORD papers = 0;
  for (int i = 0; paperList && i < MAX_PAPER_LIST && paperList[i].PaperCode != 0; ++i) {
    if (paperList[i].status) ++papers;
  }
  DWORD total = papers + driverForms;
  // A total of 0 takes the failure path too. The zero fill matters for the papers, whose Flags and
  // ImageableArea are not set below.
  auto* out = total ? static_cast<LogicalForm*>(std::calloc(total, sizeof(LogicalForm))) : nullptr;
  if (!out) {
    Dbg_TraceError(kName, u"Alocatelogical form fail");
    return nullptr;
  }
  DWORD k = 0;
  // Must select the same entries as the counting loop above, or k would run past the allocation.
  // Papers come before driver forms, so a paper wins when both have the same code.
  for (int i = 0; paperList && i < MAX_PAPER_LIST && paperList[i].PaperCode != 0; ++i) {
    const PaperEntry& p = paperList[i];
    if (!p.status) continue;
    LogicalForm& f = out[k++];
    // From hundredths to thousandths of a millimetre, the unit of the printer's forms: 21000
    // becomes 210000.
    f.Size = {p.PaperWidth * 10, p.PaperLength * 10};
    f.PaperCode = p.PaperCode;
    SetName(f, SET_GetTableString(p.NameId));
  }
  for (DWORD i = 0; i < returned; ++i) {
    if (forms[i].ImageableArea.left != DRIVER_FORM_MARK) continue;
    LogicalForm& f = out[k++];
    f.Flags = forms[i].Flags;
    f.Size = forms[i].Size;
    f.ImageableArea = forms[i].ImageableArea;
    // In a marked form the top edge carries the paper code, not a coordinate.
    f.PaperCode = forms[i].ImageableArea.top;
    SetName(f, forms[i].pName);
  }
  if (count) *count = total;
  Dbg_Trace(kName, u"Out, papers = %d, forms = %d", papers, driverForms);
  return out;
}

void GlobalFreeForms(LogicalForm* forms) { std::free(forms); }

// Returns 0 when a form was matched and the record filled from it, 1 for a user size, and 2 when
// there is no record, list or match.
int ValidateDevModeForm(HANDLE module, HANDLE printer, DriverDevmode* record) {
  constexpr LPCWSTR kName = u"ValidateDevModeForm";
  if (!record) return 2;
  DEVMODEW& dm = record->dm;
  LONG area[4] = {};
  int limits = printer ? MISC_FillPrintableArea(printer, area) : 0;
  if (dm.dmPaperSize == DMPAPER_USER || dm.dmPaperSize == 0) {
    // Without the four limits a clamp to zero would wipe the user's size.
    if (limits == 4) {
      dm.dmPaperWidth = ClampShort(dm.dmPaperWidth, area[0], area[1]);
      dm.dmPaperLength = ClampShort(dm.dmPaperLength, area[2], area[3]);
    }
    Dbg_Trace(kName, u"user size %d x %d", dm.dmPaperWidth, dm.dmPaperLength);
    return 1;
  }
  WCHAR text[MAX_LIST_TEXT];
  MISC_GetPrinterDataString(printer, u"DriverPaperFormat", text, sizeof text);
  PaperEntry papers[MAX_PAPER_LIST + 1];
  MISC_FillPaperFromINF(text, papers, g_PaperList);
  DWORD count = 0;
  LogicalForm* forms = GetDatabaseForms(module, printer, &count, papers);
  if (!forms || count == 0) {
    Dbg_TraceError(kName, u"pForms NULL");
    GlobalFreeForms(forms);
    return 2;
  }
  const LogicalForm* match = nullptr;
  // A marked paper code decides alone: if no form has it, the form name is not tried.
  if (dm.dmFields & DM_PAPERSIZE) {
    for (DWORD i = 0; i < count && !match; ++i) {
      if (forms[i].PaperCode == dm.dmPaperSize) match = &forms[i];
    }
  } else if (dm.dmFields & DM_FORMNAME) {
    WCHAR name[CCHFORMNAME];
    lstrcpynW(name, dm.dmFormName, CCHFORMNAME);
    for (DWORD i = 0; i < count && !match; ++i) {
      if (lstrcmpW(forms[i].Name, name) == 0) match = &forms[i];
    }
  }
  if (match) {
    // Thousandths to tenths of a millimetre: 210000 / 100 = 2100.
    dm.dmPaperWidth = static_cast<SHORT>(match->Size.cx / 100);
    dm.dmPaperLength = static_cast<SHORT>(match->Size.cy / 100);
    dm.dmPaperSize = static_cast<SHORT>(match->PaperCode);
    lstrcpynW(dm.dmFormName, match->Name, CCHFORMNAME);
    // match points into the list, so the list can only be freed once the name is copied.
    GlobalFreeForms(forms);
    Dbg_Trace(kName, u"form %s, paper %d", dm.dmFormName, dm.dmPaperSize);
    return 0;
  }
  dm.dmFields |= DM_PAPERSIZE;
  GlobalFreeForms(forms);
  Dbg_Trace(kName, u"no form for paper %d", dm.dmPaperSize);
  return 2;
}

int ConvertDevmodeOut(const DEVMODEW* internal, const DEVMODEW* caller, DEVMODEW* out) {
  constexpr LPCWSTR kName = u"ConvertDevmodeOut";
  if (!internal || !out) return 0;
  // With no usable caller shape the whole record is copied, so out must have room for all of it.
  if (!caller || !MyCheckDevmodeVersion(caller)) {
    std::memmove(out, internal, static_cast<size_t>(internal->dmSize) + internal->dmDriverExtra);
    Dbg_Trace(kName, u"whole record");
    return 1;
  }
  // The smaller public and private sizes are chosen separately, each with its version. A caller of
  // 220 + 32 against 220 + 1081 takes 220 from internal, which wins ties, and 32 from the caller.
  const DEVMODEW* bySize = caller->dmSize < internal->dmSize ? caller : internal;
  const DEVMODEW* byExtra = caller->dmDriverExtra < internal->dmDriverExtra ? caller : internal;
  // Read into locals before out is written, so it does no harm if caller and out are the same
  // buffer.
  WORD specVersion = bySize->dmSpecVersion, size = bySize->dmSize;
  WORD driverVersion = byExtra->dmDriverVersion, extra = byExtra->dmDriverExtra;
  out->dmSpecVersion = specVersion;
  out->dmSize = size;
  out->dmDriverVersion = driverVersion;
  out->dmDriverExtra = extra;
  int copied = ConvertDevmode(internal, out);
  Dbg_Trace(kName, u"Out, copied = %d", copied);
  return copied > 0 ? 1 : 0;
}

BOOL DrvConvertDevMode(LPCWSTR printerName, const DEVMODEW* in, DEVMODEW* out, LONG* size,
                       DWORD mode) {
  constexpr LPCWSTR kName = u"DrvConvertDevMode";
  Dbg_Trace(kName, u"In, mode = %d", mode);
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (mode) {
    case CDM_CONVERT: {
      // The header already in out sets the shape. Its sizes are checked against the buffer here
      // because ConvertDevmode relies on them.
      if (out && *size >= static_cast<LONG>(out->dmSize) + out->dmDriverExtra &&
          ConvertDevmode(in, out) >= 0) {
        *size = static_cast<LONG>(out->dmSize) + out->dmDriverExtra;
        return TRUE;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    case CDM_CONVERT351: {
      constexpr LONG kNeeded = 188 + 32;
      // A null or short buffer is how a caller learns the size: 188 + 32 = 220 bytes.
      if (!out || *size < kNeeded) {
        *size = kNeeded;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      // Clears what a small input can't fill; the header fields must then be set before
      // ConvertDevmode reads them.
      std::memset(out, 0, kNeeded);
      out->dmSize = 188;
      out->dmSpecVersion = 0x0320;
      out->dmDriverVersion = 0x0350;
      out->dmDriverExtra = 32;
      if (ConvertDevmode(in, out) >= 0) {
        *size = kNeeded;
        return TRUE;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    case CDM_DRIVER_DEFAULT: {
      constexpr LONG kNeeded = DRIVER_DEVMODE_SIZE;
      if (!out || *size < kNeeded) {
        *size = kNeeded;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      *size = kNeeded;
      // IsMetricCountry decides here between A4 and Letter as the default paper.
      SetDefaultDevMode(reinterpret_cast<DriverDevmode*>(out), printerName, IsMetricCountry());
      return TRUE;
    }
    default:
      Dbg_TraceError(kName, u"unknown mode %d", mode);
      return FALSE;
  }
}
