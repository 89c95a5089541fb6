// The printer configuration data: parsing the list texts into the paper,
// media and tray lists, the printable area and the default set; reading the
// driver settings key; the refresh of the printer data from it; and the
// repair of companion program paths.
#include <settings/config.h>

#include <algorithm>
#include <string>
#include <vector>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>
#include <win/winspool_ports.h>

namespace {

// The driver name of an open printer into buf (cch characters).
bool DriverNameOf(HANDLE printer, LPWSTR buf, DWORD cch) {
  // The first call passes no buffer and is meant to fail: only ERROR_INSUFFICIENT_BUFFER says that
  // needed now holds the size to allocate. Success or another error gives no usable size and ends
  // the lookup.
  DWORD needed = 0;
  if (!printer || GetPrinterW(printer, 2, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return false;
  auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
  // pDriverName points into info, so the name has to be copied out before the vector is released
  // on return. A name that doesn't fit in cch characters counts as a failure.
  return pi->pDriverName && SUCCEEDED(StringCchCopyW(buf, cch, pi->pDriverName));
}

// Opens the driver's settings key for reading. On true the caller owns the key and must close it;
// on false there is nothing to close.
bool OpenDriverSettings(HANDLE printer, HKEY* key) {
  WCHAR driver[MAX_PATH];
  // The fixed part of DRIVER_SETTINGS_KEY takes 25 characters, so 40 spare ones hold it beside the
  // longest driver name that DriverNameOf can deliver.
  WCHAR path[MAX_PATH + 40];
  if (!DriverNameOf(printer, driver, MAX_PATH)) return false;
  if (FAILED(StringCchPrintfW(path, MAX_PATH + 40, DRIVER_SETTINGS_KEY, driver))) return false;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key) == ERROR_SUCCESS;
}

}  // namespace

namespace {

// Every number of a list text, read whole (unsigned: the values are codes and
// attribute bits).
std::vector<LONGLONG> ListNumbers(LPCWSTR text) {
  if (!text) return {};
  size_t len = static_cast<size_t>(lstrlenW(text));
  // A text of len characters holds at most len numbers ("|" alone is one).
  std::vector<LONGLONG> numbers(len);
  // A result of zero or less is turned into an empty list, so callers can loop over the numbers
  // without checking for an error.
  int n = MISC_ParseNumberList(text, len, numbers.data(), static_cast<int>(len), 0);
  numbers.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return numbers;
}

}  // namespace

// Splits each number into a paper code (low byte) and attributes (the bits above), then copies the
// matching table row into the list. With a row of paper_type 9, the number 0x189 gives code 0x89
// and attribute 0x100; 0x89 is 9 + 128, so that row is taken with feeding 2.
int MISC_FillPaperFromINF(LPCWSTR text, PaperEntry* list, const PaperEntry* table) {
  constexpr LPCWSTR kName = u"MISC_FillPaperFromINF";
  if (!list) return 0;
  // Ended before the other arguments are checked, so a missing text or table still leaves a valid
  // empty list.
  list[0] = PaperEntry{};
  if (!text || !table) return 0;
  int count = 0;
  for (LONGLONG number : ListNumbers(text)) {
    // Stopping at MAX_PAPER_LIST keeps the last of the MAX_PAPER_LIST + 1 entries free for the
    // closing code 0.
    if (count == MAX_PAPER_LIST) break;
    DWORD v = static_cast<DWORD>(number);
    // The mask comes before the cast, so t stays within 0..255: 0x89 is 137 and not a negative
    // number, which the comparison with paper_type + 128 relies on.
    SHORT t = static_cast<SHORT>(v & 0xFF);
    DWORD attrib = v & ~0xFFu;
    Dbg_Trace(kName, u"Paper ID = %d", t);
    Dbg_Trace(kName, u"feed_type = %d", (t & 0x80) ? 2 : 1);
    Dbg_Trace(kName, u"attrib %x", attrib);
    // The first matching row wins. A number that matches no row is dropped without an error, and a
    // number repeated in the text is listed again.
    for (int i = 0; table[i].PaperCode != 0; ++i) {
      if (table[i].paper_type == t || table[i].paper_type + 128 == t) {
        PaperEntry e = table[i];
        // The copy takes the code from the text, bit 7 included, so lookups by paper_type in this
        // list see the value the model gave and not the one in the built-in table.
        e.paper_type = t;
        e.attrib = attrib;
        e.status = 1;
        e.feeding = (t & 0x80) ? 2 : 1;
        list[count++] = e;
        Dbg_Trace(kName, u"TurnOnCnt = %d, support paper %d", count, e.PaperCode);
        break;
      }
    }
  }
  list[count] = PaperEntry{};
  return count;
}

namespace {

// Shared by the media and tray lists; list must have room for max + 1 entries. Unlike the paper
// list, the low byte must equal the row's PrinterCode exactly, as bit 7 has no special meaning
// here. The number 0x203 looks for PrinterCode 3 and keeps 0x200 as the attribute.
int FillItems(LPCWSTR name, LPCWSTR text, ItemEntry* list, const ItemEntry* table, int max) {
  if (!list) return 0;
  list[0] = ItemEntry{};
  if (!text) return 0;
  int count = 0;
  for (LONGLONG number : ListNumbers(text)) {
    if (count == max) break;
    DWORD v = static_cast<DWORD>(number);
    SHORT code = static_cast<SHORT>(v & 0xFF);
    for (int i = 0; table[i].Code != 0; ++i) {
      if (table[i].PrinterCode == code) {
        list[count++] = ItemEntry{table[i].Code, table[i].NameId, code, v & ~0xFFu, 1};
        Dbg_Trace(name, u"TurnOnCnt = %d, support %d", count, table[i].Code);
        break;
      }
    }
  }
  list[count] = ItemEntry{};
  return count;
}

}  // namespace

int FillMediatypeFromINF(LPCWSTR text, ItemEntry* list) {
  return FillItems(u"FillMediatypeFromINF", text, list, g_MediaTable, MAX_MEDIA_LIST);
}

int FillTrayFromINF(LPCWSTR text, ItemEntry* list) {
  return FillItems(u"FillTrayFromINF", text, list, g_TrayTable, MAX_TRAY_LIST);
}

int MISC_FillPrintableArea(HANDLE printer, LONG area[4]) {
  if (!area) return 0;
  area[0] = area[1] = area[2] = area[3] = 0;
  WCHAR text[MAX_LIST_TEXT];
  MISC_GetPrinterDataString(printer, u"PrintArea", text, sizeof text);
  // Numbers past the fourth are no part of the area.
  std::vector<LONGLONG> values = ListNumbers(text);
  int n = static_cast<int>(std::min<size_t>(values.size(), 4));
  // Going through DWORD keeps the low 32 bits as they are, so 4294967295 becomes -1.
  for (int i = 0; i < n; ++i) area[i] = static_cast<LONG>(static_cast<DWORD>(values[i]));
  Dbg_Trace(u"MISC_FillPrintableArea", u"width %d..%d, length %d..%d", area[0], area[1], area[2],
            area[3]);
  return n;
}

// Numbers are assigned by position, in the order of the assignments below. The numbers 1, 0, 2 set
// TextAsBlack to 1, QualityMode to 0 and CustomFeature to 2, leave the other fields 0 and return
// 3.
int SET_ParseDefaultSet(LPCWSTR text, DefaultSet* set) {
  if (!set) return 0;
  *set = DefaultSet{};
  // Numbers past the sixth field are no part of the set.
  DWORD v[6] = {};
  std::vector<LONGLONG> numbers = ListNumbers(text);
  int n = static_cast<int>(std::min<size_t>(numbers.size(), 6));
  for (int i = 0; i < n; ++i) v[i] = static_cast<DWORD>(numbers[i]);
  // Each value is cut to the width of its field without a range check: 257 gives a TextAsBlack of
  // 1, and 65535 gives a QualityMode of -1.
  set->TextAsBlack = static_cast<BYTE>(v[0]);
  set->QualityMode = static_cast<SHORT>(v[1] & 0xFFFF);
  set->CustomFeature = static_cast<BYTE>(v[2]);
  set->PJLTimeOut = static_cast<WORD>(v[3] & 0xFFFF);
  set->fwDriverCompare = v[4];
  set->Density = static_cast<LONG>(v[5]);
  return n;
}

int MISC_FillDefaultSet(HANDLE printer, DefaultSet* set) {
  WCHAR text[MAX_LIST_TEXT];
  MISC_GetPrinterDataString(printer, u"DefaultDM", text, sizeof text);
  int n = SET_ParseDefaultSet(text, set);
  Dbg_Trace(u"MISC_FillDefaultSet", u"fields = %d", n);
  return n;
}

int MISC_GetValueFromDriverSetting(HANDLE printer, LPCWSTR name, DWORD* value) {
  constexpr LPCWSTR kName = u"MISC_GetValueFromDriverSetting";
  if (!value) return 0;
  *value = 0;
  HKEY key = nullptr;
  if (!name || !OpenDriverSettings(printer, &key)) {
    Dbg_TraceError(kName, u"open driver settings fail");
    return 0;
  }
  // The query writes into a local, so the caller's value stays 0 unless type and size prove right
  // as well.
  DWORD type = 0, cb = sizeof(DWORD), v = 0;
  LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb);
  RegCloseKey(key);
  // The type is checked besides the size because a four-byte value of another type would also fit
  // into v.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || cb != sizeof(DWORD)) {
    Dbg_Trace(kName, u"%s not found, rc = %d", name, rc);
    return 0;
  }
  *value = v;
  Dbg_Trace(kName, u"%s = %d", name, v);
  return 1;
}

// Reads a REG_SZ or REG_EXPAND_SZ value; environment names in the latter are returned unexpanded.
int MISC_GetStringFromDriverSetting(HANDLE printer, LPCWSTR name, LPWSTR buf, DWORD cbBuf) {
  constexpr LPCWSTR kName = u"MISC_GetStringFromDriverSetting";
  if (!buf || cbBuf < sizeof(WCHAR)) return 0;
  // An odd byte count is rounded down to whole characters: 7 bytes give 3 characters, and the
  // query is offered 6 bytes.
  DWORD cch = cbBuf / sizeof(WCHAR);
  buf[0] = 0;
  HKEY key = nullptr;
  if (!name || !OpenDriverSettings(printer, &key)) {
    Dbg_TraceError(kName, u"open driver settings fail");
    return 0;
  }
  DWORD type = 0, cb = cch * sizeof(WCHAR);
  LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    // The query may already have filled buf with data of another type, so the buffer is emptied
    // again.
    buf[0] = 0;
    Dbg_Trace(kName, u"%s not found, rc = %d", name, rc);
    return 0;
  }
  // A stored text may lack its NUL.
  DWORD chars = cb / sizeof(WCHAR);
  // When the data fills the whole buffer, its last character gives way to the NUL: with room for 4
  // characters, 8 stored bytes without a NUL leave 3.
  buf[chars < cch ? chars : cch - 1] = 0;
  return 1;
}

namespace {

constexpr LPCWSTR kSetInfo = u"MISC_SetPrinterInfo";

bool SetDword(HANDLE printer, LPCWSTR name, DWORD value) {
  return SetPrinterDataW(printer, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

// With cb 0 the size comes from the text, its NUL included. Otherwise exactly cb bytes are read
// from text, so the buffer behind it must be at least that large.
bool SetText(HANDLE printer, LPCWSTR name, LPCWSTR text, DWORD cb = 0) {
  if (!cb) cb = static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR));
  return SetPrinterDataW(printer, name, REG_SZ, reinterpret_cast<const BYTE*>(text), cb) == ERROR_SUCCESS;
}

void TraceSetError(LPCWSTR name) { Dbg_TraceError(kSetInfo, u"set %s error", name); }

// Copies a DWORD of the driver settings into the printer data.
void CopyDword(HANDLE printer, LPCWSTR name) {
  DWORD v = 0;
  // A value absent from the driver settings leaves the printer data as it was.
  if (!MISC_GetValueFromDriverSetting(printer, name, &v)) return;
  if (!SetDword(printer, name, v)) TraceSetError(name);
}

// Copies a text of the driver settings, after an optional folder.
void CopyText(HANDLE printer, LPCWSTR name, DWORD pathKind = 0xFFFFFFFF, DWORD cbStored = 0) {
  WCHAR value[MAX_LIST_TEXT];
  if (!MISC_GetStringFromDriverSetting(printer, name, value, sizeof value)) return;
  // Zeroed because a store of fixed length also writes the characters behind the text's NUL.
  WCHAR text[MAX_LIST_TEXT] = {};
  if (pathKind != 0xFFFFFFFF) {
    // Folder and value are joined without adding a separator. A result that doesn't fit in
    // MAX_PATH is not stored, so the earlier printer data remains.
    if (!MISC_GetPathName(text, MAX_PATH, pathKind | PATH_DIRECTORY) ||
        FAILED(StringCchCatW(text, MAX_PATH, value))) {
      Dbg_TraceError(kSetInfo, u"path of %s too long", name);
      return;
    }
  } else {
    StringCchCopyW(text, MAX_LIST_TEXT, value);
  }
  // For 260 bytes the NUL goes to index 129, which keeps at most 129 characters.
  if (cbStored) text[cbStored / sizeof(WCHAR) - 1] = 0;  // cut to the stored length
  if (!SetText(printer, name, text, cbStored)) TraceSetError(name);
}

}  // namespace

// Copies the values one by one; a value that is missing or can't be stored doesn't stop the rest.
// Such failures are only traced and don't change the result, which after the early checks depends
// on the port query alone.
int MISC_SetPrinterInfo(LPCWSTR printerName) {
  WCHAR line[MAX_PATH + 32];
  StringCchPrintfW(line, MAX_PATH + 32, u"PrinterName %s\n", printerName ? printerName : u"Empty");
  OutputDebugStringW(line);
  if (!printerName) return 0;
  HANDLE printer = nullptr;
  // Writing printer data needs administer access to the printer, so a caller without that right
  // fails at OpenPrinterW.
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printerName, &printer, &defaults)) {
    Dbg_TraceError(kSetInfo, u"OpenPrinter fail, error = %d", GetLastError());
    return 0;
  }
  DWORD needed = 0;
  std::vector<BYTE> info;
  if (!GetPrinterW(printer, 2, nullptr, 0, &needed) && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    info.resize(needed);
  }
  // An empty info means that the sizing call gave no size.
  if (info.empty() || !GetPrinterW(printer, 2, info.data(), needed, &needed)) {
    Dbg_TraceError(kSetInfo, u"GetPrinter fail, error = %d", GetLastError());
    ClosePrinter(printer);
    return 0;
  }
  // pi and its strings point into info, which must stay unchanged until the port name has been
  // used near the end.
  const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  Dbg_Trace(kSetInfo, u"Attributes = %x", pi->Attributes);
  // Only a printer of this computer is refreshed; a shared one belongs to
  // its server.
  if (!(pi->Attributes & PRINTER_ATTRIBUTE_LOCAL)) {
    Dbg_Trace(kSetInfo, u"SHARE PRINTER");
    ClosePrinter(printer);
    return 0;
  }
  if (pi->pServerName && pi->pServerName[0]) {
    Dbg_Trace(kSetInfo, u"SHARE PRINTER, %s", pi->pServerName);
    ClosePrinter(printer);
    return 0;
  }
  Dbg_Trace(kSetInfo, u"copy reg value");

  // The status monitor's own key, named after its program without extension.
  WCHAR monitor[MAX_PATH] = {};
  bool haveMonitor = MISC_GetStringFromDriverSetting(printer, u"smAppName", monitor, sizeof monitor);
  if (haveMonitor) {
    // Only the file name counts; a path in the value is not a key path.
    LPWSTR base = monitor;
    for (LPWSTR p = monitor; *p; ++p) {
      if (*p == u'\\' || *p == u'/') base = p + 1;
    }
    LPWSTR dot = nullptr;
    // The search starts at the file name, so a dot in a folder name is not mistaken for the
    // extension, and the last dot wins: "a.b\mon.v2.exe" becomes "mon.v2".
    for (LPWSTR p = base; *p; ++p) {
      if (*p == u'.') dot = p;
    }
    if (dot) *dot = 0;
    if (base != monitor) StringCchCopyW(monitor, MAX_PATH, base);
    // A name such as ".exe" leaves nothing, and then no monitor key is asked.
    haveMonitor = monitor[0] != 0;
  }
  DWORD v = 0;
  // AtmMode comes only from the monitor's key; there is no fallback to the driver settings.
  if (haveMonitor && MISC_GetRegValue(u"AtmMode", &v, monitor)) {
    if (!SetDword(printer, u"AtmMode", v)) Dbg_TraceError(kSetInfo, u"set AtmMode error");
  }
  // The monitor's language takes precedence. The driver settings are used when there is no monitor
  // name, its key has no value, or storing that value failed.
  bool language = haveMonitor && MISC_GetRegValue(u"Language", &v, monitor) && SetDword(printer, u"Language", v);
  if (!language && MISC_GetValueFromDriverSetting(printer, u"Language", &v) &&
      !SetDword(printer, u"Language", v)) {
    Dbg_TraceError(kSetInfo, u"set language error");
  }

  CopyDword(printer, u"DriverFeature");
  CopyDword(printer, u"PrintSpeed");
  CopyText(printer, u"DataFile", PATH_SHARED_DOCS);
  CopyText(printer, u"DriverVersion");
  CopyText(printer, u"WebAddress");
  for (LPCWSTR name : {u"CompanyLogo", u"PrinterPhoto", u"PageLogo", u"ComponentID"}) {
    CopyDword(printer, name);
  }
  // The raw port number is the printer's own once it has one (the number
  // its port was installed with): the model's is only the first value.
  DWORD type = 0, size = 0, port = 0;
  if (GetPrinterDataW(printer, u"NetPort", &type, reinterpret_cast<BYTE*>(&port), sizeof port, &size) !=
      ERROR_SUCCESS) {
    CopyDword(printer, u"NetPort");
  }
  CopyText(printer, u"wmAppName", PATH_DRIVER);
  CopyText(printer, u"wmIniFile", PATH_SHARED_DOCS, 260);
  // The list texts are stored as they are; they are split into numbers only when the fill routines
  // read them.
  for (LPCWSTR name : {u"DriverMediaType", u"DriverPaperTray", u"DriverPaperFormat", u"PrintArea", u"DefaultDM"}) {
    CopyText(printer, name);
  }
  CopyText(printer, u"TvxDriverUI", PATH_DRIVER);
  CopyText(printer, u"smAppName", PATH_DRIVER);

  // A standard TCP/IP port tells the printer's address.
  WCHAR xcvName[MAX_PATH + 16];
  // Starting at 1 lets a printer without a port name, or with a port that can't be opened this
  // way, count as refreshed. Only an opened port whose query or address store fails gives 0.
  int rc = 1;
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  if (pi->pPortName && SUCCEEDED(StringCchPrintfW(xcvName, MAX_PATH + 16, u",XcvPort %s", pi->pPortName)) &&
      OpenPrinterW(xcvName, &xcv, &admin)) {
    CONFIG_INFO_DATA_1 request{};
    request.dwVersion = 1;
    PORT_DATA_1 port{};
    DWORD outNeeded = 0, status = 0;
    // XcvDataW can succeed as a call while the port monitor reports its own error in status, so
    // both are checked.
    if (XcvDataW(xcv, u"GetConfigInfo", reinterpret_cast<BYTE*>(&request), sizeof request,
                 reinterpret_cast<BYTE*>(&port), sizeof port, &outNeeded, &status) &&
        status == ERROR_SUCCESS) {
      // SetText measures the text up to its NUL, so the address is ended by force first.
      port.sztHostAddress[MAX_NETWORKNAME_LEN - 1] = 0;
      rc = SetText(printer, u"ServerPrinterIP", port.sztHostAddress) ? 1 : 0;
      if (!rc) TraceSetError(u"ServerPrinterIP");
    } else {
      Dbg_TraceError(kSetInfo, u"GetConfigInfo error = %d", status ? status : GetLastError());
      rc = 0;
    }
    ClosePrinter(xcv);
  }
  ClosePrinter(printer);
  Dbg_Trace(kSetInfo, u"Out, rc = %d", rc);
  return rc;
}

namespace {

// Rewrites one program path into the driver directory when it lies
// elsewhere; old paths may use either separator.
void CorrectPath(HANDLE printer, LPCWSTR name, LPWSTR path, LPCWSTR driverDir) {
  size_t dirLen = static_cast<size_t>(lstrlenW(driverDir));
  // The comparison is case-sensitive: a path that differs from the directory only in case counts
  // as lying elsewhere and is rewritten. A path in a subfolder of the directory is kept.
  if (!path[0] || std::char_traits<char16_t>::compare(path, driverDir, dirLen) == 0) return;
  LPCWSTR file = nullptr;
  for (LPCWSTR p = path; *p; ++p) {
    if (*p == u'\\' || *p == u'/') file = p + 1;
  }
  // A bare file name without a separator is left alone.
  if (!file) return;
  WCHAR fixed[MAX_PATH];
  if (FAILED(StringCchCopyW(fixed, MAX_PATH, driverDir)) || FAILED(StringCchCatW(fixed, MAX_PATH, file))) {
    Dbg_TraceError(u"RegDataCorrection", u"%s too long", name);
    return;
  }
  // The caller's path is corrected even when the store fails, so the two can differ until a later
  // store succeeds.
  if (!SetText(printer, name, fixed)) Dbg_TraceError(u"RegDataCorrection", u"set %s error", name);
  StringCchCopyW(path, MAX_PATH, fixed);
  Dbg_Trace(u"RegDataCorrection", u"%s = %s", name, path);
}

}  // namespace

// Only the path texts change; no file is copied or moved. Each path is handled on its own, so one
// that can't be corrected doesn't hold up the others.
void RegDataCorrection(HANDLE printer, ProgramPaths* paths) {
  if (!paths) return;
  WCHAR driverDir[MAX_PATH];
  if (!MISC_GetPathName(driverDir, MAX_PATH, PATH_DRIVER | PATH_DIRECTORY)) {
    Dbg_TraceError(u"RegDataCorrection", u"no driver directory");
    return;
  }
  CorrectPath(printer, u"wmAppName", paths->wmAppName, driverDir);
  CorrectPath(printer, u"TvxDriverUI", paths->TvxDriverUI, driverDir);
  CorrectPath(printer, u"smAppName", paths->smAppName, driverDir);
}
