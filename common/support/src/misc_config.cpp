// Configuration reads: printer data and the maker's registry key.
#include <support/misc.h>

#include <support/trace.h>
#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

// MISC_GetRegValue reads through this path, while MISC_OpenRegKey may create the same key in two
// steps from "software" and "Quorlen". The spellings have to agree, or values written would not be
// found.
constexpr LPCWSTR kMakerKey = u"software\\Quorlen";

}  // namespace

// Returns def unless the read succeeds with exactly four bytes; a stored value of two bytes
// therefore also gives def. The stored type is not tested.
DWORD MISC_GetPrinterDataDWORD(HANDLE printer, LPCWSTR name, DWORD def) {
  DWORD value = 0, type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE*>(&value), sizeof value, &needed);
  if (rc != ERROR_SUCCESS || needed != sizeof value) value = def;
  Dbg_Trace(u"MISC_GetPrinterDataDWORD", u"ItemName = %s, val = %d", name ? name : u"", value);
  return value;
}

// Returns the length in characters without the zero. A failed read and an empty text both give 0,
// with buf empty if it has room for one character.
DWORD MISC_GetPrinterDataString(HANDLE printer, LPCWSTR name, LPWSTR buf, DWORD cbBuf) {
  if (!buf || cbBuf < sizeof(WCHAR)) return 0;
  // Rounds down to whole characters: 7 bytes give 3 characters, so at most 6 bytes are requested.
  DWORD cch = cbBuf / sizeof(WCHAR);
  buf[0] = 0;
  DWORD type = 0, needed = 0;
  DWORD rc = GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE*>(buf), cch * sizeof(WCHAR), &needed);
  if (rc != ERROR_SUCCESS) {
    Dbg_TraceError(u"MISC_GetPrinterDataString", u"error %d", rc);
    buf[0] = 0;
    return 0;
  }
  // Stored texts may lack their zero; never read past what was written.
  DWORD chars = needed / sizeof(WCHAR);
  // With room for 3 characters and 6 bytes stored without a zero, chars goes from 3 to 2 and the
  // last character gives way to the zero.
  if (chars >= cch) chars = cch - 1;
  buf[chars] = 0;
  // Counted again because needed normally includes the stored zero.
  return static_cast<DWORD>(lstrlenW(buf));
}

// Opens the program's key below the maker's "Printer" key and creates whatever is missing on the
// way. After 1 the caller owns the key and must close it. Each parent is closed once its child has
// been opened, which leaves the child valid.
int MISC_OpenRegKey(HKEY* key, LPCWSTR program) {
  constexpr LPCWSTR kName = u"MISC_OpenRegKey";
  if (!key || !program) return 0;
  *key = nullptr;
  HKEY maker = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMakerKey, 0, KEY_ALL_ACCESS, &maker) != ERROR_SUCCESS) {
    HKEY software = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software", 0, KEY_ALL_ACCESS, &software) != ERROR_SUCCESS &&
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software", 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &software, nullptr) != ERROR_SUCCESS) {
      Dbg_TraceError(kName, u"open key %s fail!", u"software");
      return 0;
    }
    LSTATUS rc = RegCreateKeyExW(software, u"Quorlen", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &maker, nullptr);
    RegCloseKey(software);
    if (rc != ERROR_SUCCESS) {
      Dbg_TraceError(kName, u"create key %s fail!", u"Quorlen");
      return 0;
    }
    Dbg_Trace(kName, u"Quorlen key create succ");
  }
  HKEY printer = nullptr;
  DWORD disposition = 0;
  // This call opens an existing key as well as creating a new one; disposition tells which
  // happened.
  LSTATUS rc = RegCreateKeyExW(maker, u"Printer", 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &printer, &disposition);
  RegCloseKey(maker);
  if (rc != ERROR_SUCCESS) {
    Dbg_TraceError(kName, u"create key %s fail!", u"Printer");
    return 0;
  }
  if (disposition == REG_CREATED_NEW_KEY) Dbg_Trace(kName, u"Printer key create succ");
  rc = RegCreateKeyExW(printer, program, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                       nullptr, key, nullptr);
  RegCloseKey(printer);
  if (rc != ERROR_SUCCESS) {
    Dbg_TraceError(kName, u"create key %s fail!", program);
    *key = nullptr;
    return 0;
  }
  return 1;
}

// Stores a DWORD where MISC_GetRegValue looks for it, creating the keys on first use.
int MISC_SetRegValue(LPCWSTR name, DWORD value, LPCWSTR program) {
  constexpr LPCWSTR kName = u"MISC_SetRegValue";
  HKEY key = nullptr;
  if (!MISC_OpenRegKey(&key, program)) {
    Dbg_TraceError(kName, u"Open key Fail!");
    return 0;
  }
  if (RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
      ERROR_SUCCESS) {
    Dbg_Trace(kName, u"Success");
  } else {
    Dbg_TraceError(kName, u"NO value to read!");
  }
  RegCloseKey(key);
  return 1;
}

// Reads without creating anything, and asks only for read access, unlike MISC_OpenRegKey. A
// failure returns 0 and leaves 0 in the value, so the result is needed to tell it from a stored 0.
int MISC_GetRegValue(LPCWSTR name, DWORD* value, LPCWSTR program) {
  constexpr LPCWSTR kName = u"MISC_GetRegValue";
  if (!value) return 0;
  *value = 0;
  WCHAR path[MAX_PATH];
  // A path that does not fit makes the call fail, so a shortened path is never opened.
  if (!program || FAILED(StringCchPrintfW(path, MAX_PATH, u"%s\\Printer\\%s", kMakerKey, program))) {
    return 0;
  }
  HKEY key = nullptr;
  LSTATUS rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
  if (rc == ERROR_SUCCESS) {
    DWORD type = 0, cb = sizeof(DWORD);
    rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &cb);
    // The query also succeeds for other types that fit into four bytes, such as a one-character
    // string; those are turned into an error.
    if (rc == ERROR_SUCCESS && (type != REG_DWORD || cb != sizeof(DWORD))) rc = ERROR_INVALID_DATA;
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) {
    *value = 0;
    Dbg_TraceError(kName, u"Errcode = %d", rc);
    return 0;
  }
  Dbg_Trace(kName, u"OnOff = %d", *value);
  return 1;
}
