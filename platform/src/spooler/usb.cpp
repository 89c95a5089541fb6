// USB printers: the device interface list of the printing class with the
// registry values the system keeps for it, device handles and their vendor
// requests, and the tie between a printer's "USBnnn" port and its device.
#include "usb.h"

#include <cstring>
#include <vector>

#include <plat/usb.h>
#include <win/setupapi.h>
#include <win/strsafe.h>
#include <win/usbprint.h>
#include <win/winreg.h>
#include <win/winspool.h>

#include "handles.h"
#include "internal.h"

namespace {

using plat::SameNoCase;

// n of a port named "USBnnn" (any case), or nothing.
std::optional<DWORD> UsbPortNumber(std::u16string_view name) {
  if (name.size() < 4 || !SameNoCase(name.substr(0, 3), u"USB")) return std::nullopt;
  DWORD n = 0;
  for (char16_t c : name.substr(3)) {
    if (c < u'0' || c > u'9' || n > 99999) return std::nullopt;
    n = n * 10 + (c - u'0');
  }
  return n;
}

// The number of the first "USBnnn" port whose recorded device this is.
std::optional<DWORD> PortNumberOf(const plat::UsbDeviceIdentity& identity) {
  DWORD needed = 0, returned = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned);
  if (!needed) return std::nullopt;
  std::vector<BYTE> buf(needed);
  if (!EnumPortsW(nullptr, 2, buf.data(), needed, &needed, &returned)) return std::nullopt;
  auto* ports = reinterpret_cast<PORT_INFO_2W*>(buf.data());
  for (DWORD i = 0; i < returned; ++i) {
    if (!ports[i].pMonitorName || !SameNoCase(ports[i].pMonitorName, PORT_MONITOR_USB)) continue;
    auto number = UsbPortNumber(ports[i].pPortName);
    auto recorded = plat::GetUsbPortDevice(ports[i].pPortName);
    if (number && recorded && plat::UsbDeviceMatches(*recorded, identity)) return number;
  }
  return std::nullopt;
}

bool SetRegistryValue(const std::u16string& key, LPCWSTR name, DWORD type, const BYTE* data, DWORD cb) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &k, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool ok = RegSetValueExW(k, name, 0, type, data, cb) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

// What the system's device manager keeps about an attached printer.
void RecordDevice(const plat::UsbPrinterDevice& device, const std::u16string& path) {
  std::u16string enumKey = u"SYSTEM\\CurrentControlSet\\Enum\\USB\\" +
                           plat::FromUtf8(plat::UsbHardwarePart(device.identity)) + u"\\" +
                           plat::FromUtf8(plat::UsbInstancePart(device));
  std::u16string prefix = plat::FromUtf8(plat::UsbParentIdPrefix(device.identity));
  SetRegistryValue(enumKey, u"ParentIdPrefix", REG_SZ, reinterpret_cast<const BYTE*>(prefix.c_str()),
                   static_cast<DWORD>((prefix.size() + 1) * 2));

  std::u16string hashed = path;
  for (char16_t& c : hashed) {
    if (c == u'\\') c = u'#';
  }
  std::u16string classKey = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\" + std::u16string(plat::kUsbPrintClassText) +
                            u"\\" + hashed + u"\\#\\Device Parameters";
  if (auto number = PortNumberOf(device.identity)) {
    DWORD n = *number;
    SetRegistryValue(classKey, u"Port Number", REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
  } else {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
      RegDeleteValueW(k, u"Port Number");
      RegCloseKey(k);
    }
  }
}

// A device interface list: the paths of the printers present when it was
// made.
struct DevInfoObject : plat::KernelObject {
  std::vector<std::u16string> paths;
  DWORD Wait(DWORD) override { return WAIT_FAILED; }
};

// An open printer.
struct UsbDeviceObject : plat::KernelObject {
  std::unique_ptr<plat::UsbPrinterLink> link;
  DWORD Wait(DWORD) override { return WAIT_FAILED; }
};

}  // namespace

namespace plat {

bool BindUsbPrinter(HANDLE printer, const UsbDeviceIdentity& identity) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return false;
  std::vector<BYTE> buf(needed);
  if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return false;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
  if (!info->pPortName || !UsbPortNumber(info->pPortName)) return false;
  if (!SetUsbPortDevice(info->pPortName, identity)) return false;
  // A port named by less than the whole identity (a serial number alone, a
  // make and model) stands for whichever device has it: its instance is
  // that device's, found when asked (GetPrinterDataExW).
  if (!IsExactUsbIdentity(identity)) return true;
  std::u16string id = UsbDeviceInstanceId(identity, info->pPortName);
  return SetPrinterDataExW(printer, u"PnPData", u"DeviceInstanceId", REG_SZ,
                           reinterpret_cast<const BYTE*>(id.c_str()),
                           static_cast<DWORD>((id.size() + 1) * 2)) == ERROR_SUCCESS;
}

HANDLE OpenUsbDevicePath(std::u16string_view path) {
  auto transport = CurrentUsbTransport();
  for (const auto& device : transport->Printers()) {
    if (!SameNoCase(UsbDevicePath(device), path)) continue;
    DWORD error = ERROR_SUCCESS;
    auto link = transport->Open(device, &error);
    if (!link) {
      SetLastError(error ? error : ERROR_GEN_FAILURE);
      return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_unique<UsbDeviceObject>();
    object->link = std::move(link);
    SetLastError(ERROR_SUCCESS);
    return RegisterHandle(std::move(object));
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

namespace {

// CreateFileW opens USB printer paths here.
const bool g_usbPaths = RegisterDevicePaths(IsUsbDevicePath, OpenUsbDevicePath);

}  // namespace

}  // namespace plat

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR, void*, DWORD flags) {
  if (!classGuid || !(flags & DIGCF_DEVICEINTERFACE)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return INVALID_HANDLE_VALUE;
  }
  auto list = std::make_unique<DevInfoObject>();
  if (*classGuid == GUID_DEVINTERFACE_USBPRINT) {
    for (const auto& device : plat::CurrentUsbTransport()->Printers()) {
      std::u16string path = plat::UsbDevicePath(device);
      RecordDevice(device, path);
      list->paths.push_back(std::move(path));
    }
  }
  SetLastError(ERROR_SUCCESS);
  return plat::RegisterHandle(std::move(list));
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO list, SP_DEVINFO_DATA*, const GUID* classGuid, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* data) {
  auto info = plat::LookupHandle<DevInfoObject>(list);
  if (!info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!classGuid || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (index >= info->paths.size() || !(*classGuid == GUID_DEVINTERFACE_USBPRINT)) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->InterfaceClassGuid = *classGuid;
  data->Flags = 1;  // active
  data->Reserved = index;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO list, SP_DEVICE_INTERFACE_DATA* data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD cbDetail,
                                      DWORD* needed, SP_DEVINFO_DATA*) {
  auto info = plat::LookupHandle<DevInfoObject>(list);
  if (!info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!data || data->Reserved >= info->paths.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string& path = info->paths[data->Reserved];
  DWORD size = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) + (path.size() + 1) * 2);
  if (needed) *needed = size;
  if (!detail || cbDetail < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * 2);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list) {
  if (!plat::LookupHandle<DevInfoObject>(list)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(list);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD cbIn, LPVOID out, DWORD cbOut, DWORD* returned,
                     void*) {
  auto object = plat::LookupHandle<UsbDeviceObject>(device);
  if (returned) *returned = 0;
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (code != IOCTL_USBPRINT_VENDOR_SET_COMMAND && code != IOCTL_USBPRINT_VENDOR_GET_COMMAND) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // Request code and value lead the input of both requests.
  if (!in || cbIn < 3) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* bytes = static_cast<const BYTE*>(in);
  BYTE request = bytes[0];
  WORD value = static_cast<WORD>(bytes[1] << 8 | bytes[2]);
  DWORD error = ERROR_SUCCESS;
  DWORD got = 0;
  if (code == IOCTL_USBPRINT_VENDOR_SET_COMMAND) {
    error = object->link->VendorOut(request, value, bytes + 3, cbIn - 3);
  } else {
    if (!out && cbOut) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    error = object->link->VendorIn(request, value, static_cast<BYTE*>(out), cbOut, &got);
  }
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  if (returned) *returned = got;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
