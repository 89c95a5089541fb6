// Printer data below a key ("PnPData", ...). The store keeps one flat list of
// values per printer: the driver's own key ("PrinterDriverData", or none) is
// that list, and a value of another key is stored as "KEY\VALUE".
#include <string>

#include <win/strsafe.h>
#include <win/winspool.h>

namespace {

std::u16string FlatName(LPCWSTR key, LPCWSTR value) {
  std::u16string k = key ? key : u"";
  if (k.empty() || lstrcmpiW(k.c_str(), u"PrinterDriverData") == 0) return value;
  return k + u"\\" + value;
}

}  // namespace

DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR value, DWORD* type, BYTE* data, DWORD cb,
                        DWORD* needed) {
  if (!value) return ERROR_INVALID_PARAMETER;
  return GetPrinterDataW(printer, FlatName(key, value).c_str(), type, data, cb, needed);
}

DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR value, DWORD type, const BYTE* data, DWORD cb) {
  if (!value || !*value) return ERROR_INVALID_PARAMETER;
  return SetPrinterDataW(printer, FlatName(key, value).c_str(), type, data, cb);
}
