// The printer configuration data: parsing the list texts into the paper,
// media and tray lists, the printable area and the default set; reading the
// driver settings key; the refresh of the printer data from it; and the
// repair of companion program paths.
#include <settings/config.h>

#include <vector>

#include <support/misc.h>
#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

// The driver name of an open printer into buf (cch characters).
bool DriverNameOf(HANDLE printer, LPWSTR buf, DWORD cch) {
  DWORD needed = 0;
  if (!printer || GetPrinterW(printer, 2, nullptr, 0, &needed) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return false;
  }
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return false;
  auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
  return pi->pDriverName && SUCCEEDED(StringCchCopyW(buf, cch, pi->pDriverName));
}

bool OpenDriverSettings(HANDLE printer, HKEY* key) {
  WCHAR driver[MAX_PATH];
  WCHAR path[MAX_PATH + 40];
  if (!DriverNameOf(printer, driver, MAX_PATH)) return false;
  if (FAILED(StringCchPrintfW(path, MAX_PATH + 40, DRIVER_SETTINGS_KEY, driver))) return false;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key) == ERROR_SUCCESS;
}

}  // namespace

int SET_ParseBarList(LPCWSTR text, DWORD* values, int max) {
  if (!text || !values || max <= 0) return 0;
  int count = 0;
  unsigned long long v = 0;
  bool leading = true;  // still in the leading digits of the current number
  for (const char16_t* p = text; *p && count < max; ++p) {
    if (*p == u'|') {
      values[count++] = static_cast<DWORD>(v);
      v = 0;
      leading = true;
    } else if (leading && *p >= u'0' && *p <= u'9') {
      v = v * 10 + static_cast<unsigned>(*p - u'0');
      if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    } else {
      leading = false;
    }
  }
  return count;
}

int MISC_FillPaperFromINF(LPCWSTR text, PaperEntry* list, const PaperEntry* table) {
  constexpr LPCWSTR kName = u"MISC_FillPaperFromINF";
  if (!list) return 0;
  list[0] = PaperEntry{};
  if (!text || !table) return 0;
  DWORD numbers[64];
  int n = SET_ParseBarList(text, numbers, 64);
  int count = 0;
  for (int k = 0; k < n && count < MAX_PAPER_LIST; ++k) {
    DWORD v = numbers[k];
    SHORT t = static_cast<SHORT>(v & 0xFF);
    DWORD attrib = v & ~0xFFu;
    Dbg_Trace(kName, u"Paper ID = %d", t);
    Dbg_Trace(kName, u"feed_type = %d", (t & 0x80) ? 2 : 1);
    Dbg_Trace(kName, u"attrib %x", attrib);
    for (int i = 0; table[i].PaperCode != 0; ++i) {
      if (table[i].paper_type == t || table[i].paper_type + 128 == t) {
        PaperEntry e = table[i];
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

int FillItems(LPCWSTR name, LPCWSTR text, ItemEntry* list, const ItemEntry* table, int max) {
  if (!list) return 0;
  list[0] = ItemEntry{};
  if (!text) return 0;
  DWORD numbers[64];
  int n = SET_ParseBarList(text, numbers, 64);
  int count = 0;
  for (int k = 0; k < n && count < max; ++k) {
    SHORT code = static_cast<SHORT>(numbers[k] & 0xFF);
    for (int i = 0; table[i].Code != 0; ++i) {
      if (table[i].PrinterCode == code) {
        list[count++] = ItemEntry{table[i].Code, table[i].NameId, code, numbers[k] & ~0xFFu, 1};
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
  DWORD values[4] = {};
  int n = SET_ParseBarList(text, values, 4);
  for (int i = 0; i < n; ++i) area[i] = static_cast<LONG>(values[i]);
  Dbg_Trace(u"MISC_FillPrintableArea", u"width %d..%d, length %d..%d", area[0], area[1], area[2],
            area[3]);
  return n;
}

int SET_ParseDefaultSet(LPCWSTR text, DefaultSet* set) {
  if (!set) return 0;
  *set = DefaultSet{};
  DWORD v[6] = {};
  int n = SET_ParseBarList(text, v, 6);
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
  DWORD type = 0, cb = sizeof(DWORD), v = 0;
  LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &cb);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || cb != sizeof(DWORD)) {
    Dbg_Trace(kName, u"%s not found, rc = %d", name, rc);
    return 0;
  }
  *value = v;
  Dbg_Trace(kName, u"%s = %d", name, v);
  return 1;
}

int MISC_GetStringFromDriverSetting(HANDLE printer, LPCWSTR name, LPWSTR buf, DWORD cbBuf) {
  constexpr LPCWSTR kName = u"MISC_GetStringFromDriverSetting";
  if (!buf || cbBuf < sizeof(WCHAR)) return 0;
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
    buf[0] = 0;
    Dbg_Trace(kName, u"%s not found, rc = %d", name, rc);
    return 0;
  }
  // A stored text may lack its NUL.
  DWORD chars = cb / sizeof(WCHAR);
  buf[chars < cch ? chars : cch - 1] = 0;
  return 1;
}
