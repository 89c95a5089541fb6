// DrvDeviceCapabilities: the capability answers of the printer (papers,
// sizes, extents, trays, resolutions, media and the record's facts),
// answered from the printer's paper list and a validated settings record.
#include <sheets/setui.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <capability/capability.h>
#include <settings/config.h>
#include <settings/devmode.h>
#include <support/misc.h>
#include <support/trace.h>

namespace {

// Answers capability queries with either a count or a value, filling the caller's buffer when one
// is given. DrvDeviceCapabilities first builds a temporary devmode from the defaults and the
// caller's input, then loads the printer's paper list if the query needs it, and finally
// dispatches to a helper or answers directly. The list helpers return their count even when the
// output is null, so a caller can size its buffer with one call and fill it with a second. A
// result of -1 means that preparation failed or the capability is not handled.
constexpr LPCWSTR kName = u"DrvDeviceCapabilities";
constexpr SHORT kCustomPaper = 256;
// Largest value of a signed 16-bit number, so an extent fits its half of the packed answer without
// touching the sign bit.
constexpr LONG kExtentLimit = 32767;
constexpr LONG kDefaultCustomMinWidth = 1100;  // 0.1 mm
constexpr LONG kDefaultCustomMinLength = 1500;
constexpr DWORD kDefaultPrintRate = 30;
// The number of entries DC_MEDIAREADY reports and writes, however many papers the printer has.
constexpr DWORD kMediaReadyEntries = 19;

// Copies text into a fixed entry of cch characters, cut and zero-filled.
void PutName(WCHAR* entry, size_t cch, LPCWSTR text) {
  std::memset(entry, 0, cch * sizeof(WCHAR));
  // Stopping at cch - 1 keeps the final zero: an entry of 24 characters holds at most 23 of text.
  // Null text leaves the entry blank.
  for (size_t i = 0; text && text[i] && i + 1 < cch; ++i) entry[i] = text[i];
}

// The logical forms of the printer (papers and driver forms), freed with
// the object.
struct Forms {
  // Owned by this object. Do not copy a Forms, since both copies would free the same array.
  LogicalForm* forms = nullptr;
  DWORD count = 0;
  Forms(HANDLE printer, const PaperEntry* papers) {
    forms = GetDatabaseForms(UI_ProcessState().module, printer, &count, papers);
    // Keeps the count at zero when there is no array, so the loop in AnswerForms never indexes a
    // null pointer.
    if (!forms) count = 0;
  }
  ~Forms() { GlobalFreeForms(forms); }
};

DWORD AnswerForms(HANDLE printer, const PaperEntry* papers, WORD capability, void* output) {
  Forms f(printer, papers);
  for (DWORD i = 0; output && i < f.count; ++i) {
    const LogicalForm& form = f.forms[i];
    switch (capability) {
      case DC_PAPERS:
        static_cast<WORD*>(output)[i] = static_cast<WORD>(form.PaperCode);
        break;
      case DC_PAPERSIZE:
        // Each form takes two LONGs, width then length. Dividing by 100 gives the tenths of a
        // millimetre DC_PAPERSIZE uses, so 210000 becomes 2100.
        static_cast<LONG*>(output)[2 * i] = form.Size.cx / 100;
        static_cast<LONG*>(output)[2 * i + 1] = form.Size.cy / 100;
        break;
      default:  // DC_PAPERNAMES
        PutName(static_cast<WCHAR*>(output) + i * CCH_PAPERNAME, CCH_PAPERNAME, form.Name);
        break;
    }
  }
  Dbg_Trace(kName, u"forms = %d", static_cast<int>(f.count));
  return f.count;
}

DWORD AnswerMediaReady(const PaperEntry* papers, void* output) {
  if (UI_IsDriverTestProgram()) return 0;
  auto* names = static_cast<WCHAR*>(output);
  DWORD listed = 0;
  for (DWORD i = 0; i < kMediaReadyEntries; ++i) {
    LPCWSTR name = nullptr;
    // The index advances only while papers remain. With three papers, the first three entries get
    // names and the other sixteen are blanked, yet the answer is still 19.
    if (listed < MAX_PAPER_LIST && papers[listed].PaperCode != 0) name = SET_GetTableString(papers[listed++].NameId);
    if (names) PutName(names + i * CCH_PAPERNAME, CCH_PAPERNAME, name);
  }
  return kMediaReadyEntries;
}

// The codes (WORD or DWORD) or the names of a built-in table.
DWORD AnswerTable(const ItemEntry* table, int count, WORD capability, void* output) {
  for (int i = 0; output && i < count; ++i) {
    switch (capability) {
      case DC_BINS:
        // Bin codes are WORDs but media codes below are DWORDs; the element width must match the
        // capability or later entries land at the wrong offset.
        static_cast<WORD*>(output)[i] = static_cast<WORD>(table[i].Code);
        break;
      case DC_MEDIATYPES:
        static_cast<DWORD*>(output)[i] = static_cast<DWORD>(table[i].Code);
        break;
      case DC_BINNAMES:
        PutName(static_cast<WCHAR*>(output) + i * CCH_BINNAME, CCH_BINNAME, SET_GetTableString(table[i].NameId));
        break;
      default:  // DC_MEDIATYPENAMES
        // Media names use the wider paper-name stride, not the bin-name one.
        PutName(static_cast<WCHAR*>(output) + i * CCH_PAPERNAME, CCH_PAPERNAME, SET_GetTableString(table[i].NameId));
        break;
    }
  }
  return static_cast<DWORD>(count);
}

}  // namespace

DWORD PsCalcMinMaxExtent(HANDLE printer, const PaperEntry* paperList, WORD capability) {
  LONG customWidth = kDefaultCustomMinWidth, customLength = kDefaultCustomMinLength;
  if (printer) {
    // With a printer, its own limits replace the default custom minimums: element 0 serves as the
    // width and element 2 as the length.
    LONG area[4] = {};
    MISC_FillPrintableArea(printer, area);
    customWidth = area[0];
    customLength = area[2];
  }
  const bool minimum = capability == DC_MINEXTENT;
  // An empty list answers the largest minimum and the smallest maximum.
  LONG width = minimum ? kExtentLimit : 0, length = minimum ? kExtentLimit : 0;
  for (int i = 0; paperList && i < MAX_PAPER_LIST && paperList[i].PaperCode != 0; ++i) {
    // Brings list sizes to the 0.1 mm unit of the custom minimums, so 21000 becomes 2100.
    LONG w = paperList[i].PaperWidth / 10, l = paperList[i].PaperLength / 10;
    if (paperList[i].PaperCode == kCustomPaper) {
      // The custom paper takes part in the minimum only; the maximum comes from the fixed sizes.
      if (!minimum) continue;
      w = customWidth;
      l = customLength;
    }
    width = minimum ? std::min(width, w) : std::max(width, w);
    length = minimum ? std::min(length, l) : std::max(length, l);
  }
  // Clamping before packing keeps a large or negative width from spilling into the length's half.
  width = std::clamp<LONG>(width, 0, kExtentLimit);
  length = std::clamp<LONG>(length, 0, kExtentLimit);
  Dbg_Trace(u"PsCalcMinMaxExtent", u"capability %d: %d x %d", capability, width, length);
  // Width goes in the low word and length in the high word: 2100 by 2970 gives 0x0B9A0834.
  return static_cast<DWORD>(width) | static_cast<DWORD>(length) << 16;
}

DWORD PsEnumResolutions(LONG* output, DWORD capabilityWord) {
  DWORD count = 0;
  for (int i = 0; g_ResTable[i].ResId != 0; ++i) {
    const ResEntry& r = g_ResTable[i];
    if (!r.enabled) continue;
    // Without a printer handle the capability word is 0, so 1200 is not offered.
    if (r.ResId == 1200 && !(capabilityWord & CAP_FEATURE_1200DPI)) continue;
    if (output) {
      // Indexed by count rather than i, so skipped rows leave no gaps between the pairs.
      output[2 * count] = r.XDpi;
      output[2 * count + 1] = r.YDpi;
    }
    ++count;
  }
  return count;
}

DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD capability, void* output,
                            DEVMODEW* devmode) {
  Dbg_Trace(kName, u"In, capability = %d", capability);
  // A failure here is only traced; the query goes on.
  if (!MISC_SetPrinterInfo(deviceName)) Dbg_Trace(kName, u"MISC_SetPrinterInfo Fail!");
  DWORD capabilityWord = printer ? GetFeatureCapability(printer) : 0;
  Dbg_Trace(kName, u"capability word = 0x%x", capabilityWord);

  auto* dm = new (std::nothrow) DriverDevmode;
  if (!dm) {
    Dbg_TraceError(kName, u"MEMALLOC fail!");
    return static_cast<DWORD>(-1);
  }
  // Frees the devmode on every return path below, including the failures.
  struct Free {
    DriverDevmode* p;
    ~Free() { delete p; }
  } freeDm{dm};
  if (!SetDefaultDevMode(dm, deviceName, UI_ProcessState().metric)) {
    Dbg_TraceError(kName, u"SetDefaultDevMode fail!");
    return static_cast<DWORD>(-1);
  }
  // Runs after the defaults are in place, so the caller's devmode is applied to a filled record. A
  // failure refuses even queries with constant answers, such as DC_COPIES.
  if (!ValidateSetDevMode(dm, devmode)) {
    Dbg_TraceError(kName, u"ValidateSetDevMode fail!");
    return static_cast<DWORD>(-1);
  }

  // The extra zeroed entry leaves room for an end marker after MAX_PAPER_LIST papers. Without a
  // printer the list stays empty, and DC_MINEXTENT then answers 32767 for both sides.
  PaperEntry papers[MAX_PAPER_LIST + 1] = {};
  switch (capability) {
    case DC_PAPERS:
    case DC_PAPERSIZE:
    case DC_MINEXTENT:
    case DC_MAXEXTENT:
    case DC_PAPERNAMES:
    case DC_MEDIAREADY:
      if (printer) {
        WCHAR text[MAX_LIST_TEXT] = {};
        MISC_GetPrinterDataString(printer, u"DriverPaperFormat", text, sizeof text);
        MISC_FillPaperFromINF(text, papers, g_PaperList);
      }
      break;
    default:
      break;
  }

  // Capabilities not listed below keep this value, which callers read as unsupported.
  DWORD answer = static_cast<DWORD>(-1);
  switch (capability) {
    case DC_FIELDS: answer = dm->dm.dmFields; break;
    case DC_PAPERS:
    case DC_PAPERSIZE:
    case DC_PAPERNAMES: answer = AnswerForms(printer, papers, capability, output); break;
    case DC_MINEXTENT:
    case DC_MAXEXTENT: answer = PsCalcMinMaxExtent(printer, papers, capability); break;
    case DC_BINS:
    case DC_BINNAMES: answer = AnswerTable(g_TrayTable, TRAY_TABLE_COUNT, capability, output); break;
    case DC_DUPLEX: answer = 1; break;
    case DC_SIZE: answer = dm->dm.dmSize; break;
    case DC_EXTRA: answer = dm->dm.dmDriverExtra; break;
    case DC_VERSION: answer = dm->dm.dmSpecVersion; break;
    case DC_DRIVER: answer = dm->dm.dmDriverVersion; break;
    case DC_ENUMRESOLUTIONS: answer = PsEnumResolutions(static_cast<LONG*>(output), capabilityWord); break;
    case DC_FILEDEPENDENCIES:
      if (output) *static_cast<WCHAR*>(output) = 0;
      answer = 0;
      break;
    case DC_TRUETYPE: answer = (dm->dm.dmFields & DM_TTOPTION) ? 1 : 0; break;
    // The angle in degrees by which landscape is rotated from portrait.
    case DC_ORIENTATION: answer = 270; break;
    case DC_COPIES: answer = 999; break;
    case DC_COLLATE: answer = 1; break;
    case DC_PERSONALITY:
      if (output) PutName(static_cast<WCHAR*>(output), CCH_PERSONALITY, u"GDI");
      answer = 1;
      break;
    case DC_MEDIAREADY: answer = AnswerMediaReady(papers, output); break;
    case DC_STAPLE: answer = 0; break;
    case DC_PRINTRATEPPM:
      answer = printer ? MISC_GetPrinterDataDWORD(printer, u"PrintSpeed", kDefaultPrintRate) : kDefaultPrintRate;
      break;
    case DC_COLORDEVICE: answer = 0; break;
    case DC_MEDIATYPENAMES:
    case DC_MEDIATYPES: answer = AnswerTable(g_MediaTable, MEDIA_TABLE_COUNT, capability, output); break;
    default: break;
  }
  Dbg_Trace(kName, u"Out, rc = %d", static_cast<int>(answer));
  return answer;
}
