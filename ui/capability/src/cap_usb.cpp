// The USB side of the capability query: finding the printing device of a
// printer's "USBnnn" port and asking it with a vendor command that carries a
// PJL request.
#include <cstring>
#include <vector>

#include <capability/capability.h>
#include <support/trace.h>
#include <win/setupapi.h>
#include <win/strsafe.h>
#include <win/usbprint.h>
#include <win/winreg.h>

namespace {

// Finds the USB device behind a printer's port, sends it a request and passes the answer to
// Cap_USBParseCapability. Cap_USBQueryCapability gets its handle from MISC_OpenPrinter_new, which
// walks the present USB print interfaces and accepts one only if two registry lookups agree: the
// ParentIdPrefix read by MISC_GetDevicePID must occur in the printer's instance id, and the
// interface's port number must give the port name. The set command must go out before the get
// command that fetches the answer.
constexpr LPCWSTR kUsbPrintClass = u"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr DWORD kKeyChars = 1024;

WCHAR Lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }

// Position of needle in text without case, or -1.
int FindNoCase(LPCWSTR text, LPCWSTR needle) {
  // An empty needle is found at position 0 of any text, so callers that search for a variable text
  // must rule out an empty one first.
  int n = lstrlenW(needle), t = lstrlenW(text);
  for (int i = 0; i + n <= t; ++i) {
    int j = 0;
    while (j < n && Lower(text[i + j]) == Lower(needle[j])) ++j;
    if (j == n) return i;
  }
  return -1;
}

// The request, byte by byte:
//   0..2   "Tvx"              vendor request code 'T', value 'v' 'x'
//   3      ESC
//   4..15  "%-12345X@PJL"
//   16,17  CR LF
//   18..33 "@PJL INFO CONFIG"
//   34,35  CR LF
//   36     ESC
//   37..44 "%-12345X"
void BuildRequest(BYTE out[CAP_USB_REQUEST_BYTES]) {
  static const char kRequest[] = "Tvx\x1b%-12345X@PJL\r\n@PJL INFO CONFIG\r\n\x1b%-12345X";
  // The literal's own terminating zero is not sent, hence the minus 1. The bytes listed above add
  // up to 45, and a change to the text that misses the constant stops the build.
  static_assert(sizeof kRequest - 1 == CAP_USB_REQUEST_BYTES);
  std::memcpy(out, kRequest, CAP_USB_REQUEST_BYTES);
}

}  // namespace

int MISC_GetDevicePID(LPCWSTR devicePath, LPWSTR prefix, DWORD cchPrefix) {
  constexpr LPCWSTR kName = u"MISC_GetDevicePID";
  Dbg_Trace(kName, u"In, %s", devicePath ? devicePath : u"");
  if (!prefix || cchPrefix == 0) return 0;
  prefix[0] = 0;
  int vid = devicePath ? FindNoCase(devicePath, u"#vid") : -1;
  if (vid < 0) {
    Dbg_TraceError(kName, u"DeviceID NULL!");
    return 0;
  }
  // Skips the # that was part of the search, so the next # found is the one that ends the hardware
  // part.
  LPCWSTR hardware = devicePath + vid + 1;
  int hardwareEnd = FindNoCase(hardware, u"#");
  // Counted from the character behind the second #, not from the start of hardware; the copy of
  // the instance part below uses the same base.
  int instanceEnd = hardwareEnd < 0 ? -1 : FindNoCase(hardware + hardwareEnd + 1, u"#{28d78fad");
  if (hardwareEnd <= 0) {
    Dbg_TraceError(kName, u"DeviceID NULL!");
    return 0;
  }
  if (instanceEnd <= 0) {
    Dbg_TraceError(kName, u"DeviceInfo NULL!");
    return 0;
  }
  WCHAR hw[MAX_PATH], inst[MAX_PATH];
  if (FAILED(StringCchCopyNW(hw, MAX_PATH, hardware, static_cast<size_t>(hardwareEnd))) ||
      FAILED(StringCchCopyNW(inst, MAX_PATH, hardware + hardwareEnd + 1, static_cast<size_t>(instanceEnd)))) {
    Dbg_TraceError(kName, u"device path too long");
    return 0;
  }
  WCHAR key[kKeyChars];
  if (FAILED(StringCchPrintfW(key, kKeyChars, u"SYSTEM\\CurrentControlSet\\Enum\\USB\\%s\\%s", hw, inst))) {
    Dbg_TraceError(kName, u"device path too long");
    return 0;
  }
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) {
    Dbg_TraceError(kName, u"RegOpenKeyEx %s fail!", key);
    return 0;
  }
  // The registry counts in bytes, the parameter in characters of two bytes each.
  DWORD type = 0, cb = cchPrefix * 2;
  LSTATUS rc = RegQueryValueExW(k, u"ParentIdPrefix", nullptr, &type, reinterpret_cast<BYTE*>(prefix), &cb);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS || type != REG_SZ || cb < 2) {
    prefix[0] = 0;
    Dbg_TraceError(kName, u"ParentIdPrefix fail! error = %d", static_cast<int>(rc));
    return 0;
  }
  // A registry text may be stored without its zero, so one is set at the end of the buffer and one
  // behind the data. Six characters without a zero give cb = 12 and prefix[6] = 0; with a zero cb
  // is 14 and the extra one at prefix[7] does no harm.
  prefix[cchPrefix - 1] = 0;
  if (cb / 2 < cchPrefix) prefix[cb / 2] = 0;
  Dbg_Trace(kName, u"Out, prefix = %s", prefix);
  return 1;
}

// Returns an open device that the caller must close with CloseHandle, or INVALID_HANDLE_VALUE,
// never null. An interface that fails a check is passed over and the search goes on; it ends at
// the first device opened, at the end of the list, or when the matching device cannot be opened.
HANDLE MISC_OpenPrinter_new(LPCWSTR instanceId, LPCWSTR portName) {
  constexpr LPCWSTR kName = u"MISC_OpenPrinter_new";
  Dbg_Trace(kName, u"In, %s, %s", instanceId ? instanceId : u"", portName ? portName : u"");
  if (!instanceId || !portName) return INVALID_HANDLE_VALUE;
  HDEVINFO list = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                       DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) {
    Dbg_TraceError(kName, u"SetupDiGetClassDevs fail! error = %d", static_cast<int>(GetLastError()));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE device = INVALID_HANDLE_VALUE;
  for (DWORD index = 0; device == INVALID_HANDLE_VALUE; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(list, nullptr, &GUID_DEVINTERFACE_USBPRINT, index, &data)) break;
    DWORD needed = 0;
    // Asks for the size only; the path has no fixed length.
    SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<BYTE> block(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(block.data());
    // Must be the size of the fixed structure, not of the block, or the call below refuses it.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(list, &data, detail, needed, &needed, nullptr)) continue;
    LPCWSTR path = detail->DevicePath;
    Dbg_Trace(kName, u"device %s", path);

    WCHAR prefix[MAX_PATH];
    // The test for an empty prefix matters: FindNoCase would find it in every instance id and the
    // first device would pass.
    if (!MISC_GetDevicePID(path, prefix, MAX_PATH) || !prefix[0] || FindNoCase(instanceId, prefix) < 0) {
      Dbg_Trace(kName, u"VID check fail!");
      continue;
    }
    Dbg_Trace(kName, u"USB check succ");
    if (FindNoCase(path, u"#dot4#") >= 0) continue;
    WCHAR hashed[kKeyChars];
    if (FAILED(StringCchCopyW(hashed, kKeyChars, path))) continue;
    for (WCHAR* c = hashed; *c; ++c) {
      if (*c == u'\\') *c = u'#';
    }
    WCHAR key[kKeyChars];
    if (FAILED(StringCchPrintfW(key, kKeyChars,
                                u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\%s\\%s\\#\\Device Parameters",
                                kUsbPrintClass, hashed))) {
      continue;
    }
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
    DWORD number = 0, type = 0, cb = sizeof number;
    LSTATUS rc = RegQueryValueExW(k, u"Port Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &cb);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS || type != REG_DWORD) continue;
    WCHAR port[32];
    // Padded to three digits to match the spooler's port names: number 1 gives USB001, number 12
    // gives USB012.
    StringCchPrintfW(port, 32, u"USB%03d", static_cast<int>(number));
    Dbg_Trace(kName, u"port %s", port);
    if (lstrcmpiW(port, portName) != 0) continue;
    // Sharing for reading and writing lets this open succeed while another handle to the device is
    // in use.
    device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
      Dbg_TraceError(kName, u"CreateFile fail! error = %d", static_cast<int>(GetLastError()));
      // The port has already matched, so the search stops instead of trying further interfaces.
      break;
    }
  }
  // Frees only the list; the opened device handle does not depend on it.
  SetupDiDestroyDeviceInfoList(list);
  Dbg_Trace(kName, u"Out, %s", device == INVALID_HANDLE_VALUE ? u"no device" : u"open");
  return device;
}

int Cap_USBQueryCapability(HANDLE printer, LPCWSTR instanceId, LPCWSTR portName) {
  constexpr LPCWSTR kName = u"Cap_USBQueryCapability";
  Dbg_Trace(kName, u"In");
  HANDLE device = MISC_OpenPrinter_new(instanceId, portName);
  if (device == INVALID_HANDLE_VALUE) {
    Dbg_TraceError(kName, u"MISC_OpenPrinter_new fail!");
    return 0;
  }
  BYTE request[CAP_USB_REQUEST_BYTES];
  BuildRequest(request);
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_USBPRINT_VENDOR_SET_COMMAND, request, CAP_USB_REQUEST_BYTES, nullptr, 0,
                       &returned, nullptr)) {
    Dbg_TraceError(kName, u"IOCTL_USBPRINT_VENDOR_SET_COMMAND fail! error = %d", static_cast<int>(GetLastError()));
    CloseHandle(device);
    return 0;
  }
  BYTE answer[CAP_USB_ANSWER_BYTES] = {};
  // The same request bytes go in again as the input of the get command; the printer's data lands
  // in answer.
  if (!DeviceIoControl(device, IOCTL_USBPRINT_VENDOR_GET_COMMAND, request, CAP_USB_REQUEST_BYTES, answer,
                       CAP_USB_ANSWER_BYTES, &returned, nullptr)) {
    Dbg_TraceError(kName, u"IOCTL_USBPRINT_VENDOR_GET_COMMAND fail! error = %d", static_cast<int>(GetLastError()));
    CloseHandle(device);
    return 0;
  }
  // The second call has overwritten returned, so the parser checks its offsets against the bytes
  // that really arrived, not against the buffer size.
  int rc = Cap_USBParseCapability(printer, answer, returned) ? 1 : 0;
  CloseHandle(device);
  Dbg_Trace(kName, u"Out, rc = %d", rc);
  return rc;
}
