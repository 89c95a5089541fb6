// Printer data below a key ("PnPData", ...). The store keeps one flat list of
// values per printer: the driver's own key ("PrinterDriverData", or none) is
// that list, and a value of another key is stored as "KEY\VALUE".
#include <algorithm>
#include <string>
#include <vector>

#include <plat/usb.h>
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
  DWORD rc = GetPrinterDataW(printer, FlatName(key, value).c_str(), type, data, cb, needed);
  if (rc != ERROR_FILE_NOT_FOUND || !needed || !key || lstrcmpiW(key, u"PnPData") != 0 ||
      lstrcmpiW(value, u"DeviceInstanceId") != 0) {
    return rc;
  }
  // A printer on a USB port that records its device, but without a stored
  // instance (not installed through BindUsbPrinter, or on a port named by
  // part of the identity): the device manager knows the instance all the same.
  DWORD size = 0;
  GetPrinterW(printer, 2, nullptr, 0, &size);
  if (size < sizeof(PRINTER_INFO_2W)) return rc;
  std::vector<BYTE> buf(size);
  if (!GetPrinterW(printer, 2, buf.data(), size, &size)) return rc;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  auto device = info->pPortName ? plat::GetUsbPortDevice(info->pPortName) : std::nullopt;
  if (!device) return rc;
  if (!plat::IsExactUsbIdentity(*device)) {
    // A port named by part of the identity: the attached device that has it.
    auto attached = plat::CurrentUsbTransport()->Printers();
    auto it = std::find_if(attached.begin(), attached.end(), [&](const plat::UsbPrinterDevice& d) {
      return plat::UsbDeviceMatches(*device, d.identity);
    });
    if (it == attached.end()) return rc;
    device = it->identity;
  }
  std::u16string id = plat::UsbDeviceInstanceId(*device, info->pPortName);
  DWORD bytes = static_cast<DWORD>((id.size() + 1) * 2);
  *needed = bytes;
  if (type) *type = REG_SZ;
  if (!data || cb < bytes) return ERROR_MORE_DATA;
  std::char_traits<char16_t>::copy(reinterpret_cast<char16_t*>(data), id.c_str(), id.size() + 1);
  return ERROR_SUCCESS;
}

DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR key, LPCWSTR value, DWORD type, const BYTE* data, DWORD cb) {
  if (!value || !*value) return ERROR_INVALID_PARAMETER;
  return SetPrinterDataW(printer, FlatName(key, value).c_str(), type, data, cb);
}
