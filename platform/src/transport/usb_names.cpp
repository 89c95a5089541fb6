// The names the device manager gives a USB printer: hardware and instance
// parts, device interface path, parent identifier prefix, instance
// identifier; the make and model of its device ID, and how a port's device
// is matched.
#include <cstdio>

#include <plat/codepage.h>
#include <plat/usb.h>

#include "usb.h"

namespace {

// The mask keeps the low 16 bits, so the result is four lower-case digits whatever the input:
// 0x4B8 gives "04b8". Four digits and the terminator fit the buffer.
std::string Hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
  return buf;
}

// Characters that may stand in a registry key name and a device path part.
std::string Sanitized(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '_' || c == '-';
    // One character goes out for each byte that comes in, so the length stays the same; a two-byte
    // UTF-8 letter becomes "__".
    out += keep ? c : '_';
  }
  return out;
}

}  // namespace

namespace plat {

std::string UsbHardwarePart(const UsbDeviceIdentity& identity) {
  return "vid_" + Hex4(identity.vendorId) + "&pid_" + Hex4(identity.productId);
}

std::string UsbInstancePart(const UsbPrinterDevice& device) {
  // A serial number names the device wherever it is plugged in. Without one, the location stands
  // in, marked by "loc_".
  if (!device.identity.serialNumber.empty()) return Sanitized(device.identity.serialNumber);
  return "loc_" + Sanitized(device.location);
}

std::u16string UsbDevicePath(const UsbPrinterDevice& device) {
  // Sanitized lets no "#" or "&" through, so these separators still split the path into its parts.
  return std::u16string(kUsbPathPrefix) + FromUtf8(UsbHardwarePart(device.identity)) + u"#" +
         FromUtf8(UsbInstancePart(device)) + u"#" + std::u16string(kUsbPrintClassText);
}

std::string UsbParentIdPrefix(const UsbDeviceIdentity& identity) {
  // The serial number never holds "&" here, so the prefix of one device is
  // never a part of another's.
  std::string serial = identity.serialNumber.empty() ? "-" : Sanitized(identity.serialNumber);
  // Vendor 0x1234, product 0x0abc and serial "A/7" give "vid_1234&pid_0abc&A_7&0".
  return UsbHardwarePart(identity) + "&" + serial + "&0";
}

std::u16string UsbDeviceInstanceId(const UsbDeviceIdentity& identity, std::u16string_view port) {
  return u"USBPRINT\\QUORLEN\\" + FromUtf8(UsbParentIdPrefix(identity)) + u"&" + std::u16string(port);
}

void ReadIeee1284Id(std::string_view deviceId, std::string* make, std::string* model) {
  // Both outputs are cleared first, so a missing key leaves an empty string and not the caller's
  // old value.
  make->clear();
  model->clear();
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  auto upper = [](std::string_view t) {
    std::string u(t);
    for (char& c : u) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    return u;
  };
  while (!deviceId.empty()) {
    size_t end = deviceId.find(';');
    std::string_view field = deviceId.substr(0, end);
    // The last field may lack its ";": the rest then becomes empty, which ends the loop.
    deviceId = end == std::string_view::npos ? std::string_view() : deviceId.substr(end + 1);
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = upper(trim(field.substr(0, colon)));
    // Only the first colon splits the field, so a value may hold colons itself.
    std::string_view value = trim(field.substr(colon + 1));
    // The first non-empty value wins, under either spelling of the key: "mfg: Foo
    // ;MANUFACTURER:Bar;" gives "Foo".
    if ((key == "MFG" || key == "MANUFACTURER") && make->empty()) *make = value;
    if ((key == "MDL" || key == "MODEL") && model->empty()) *model = value;
  }
}

bool UsbDeviceMatches(const UsbDeviceIdentity& wanted, const UsbDeviceIdentity& device) {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] | 0x20) : a[i];
      char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] | 0x20) : b[i];
      if (x != y) return false;
    }
    return true;
  };
  // Both ids zero means any device. If one is set, both must agree, so a wanted product of 0 then
  // matches only 0.
  if ((wanted.vendorId || wanted.productId) &&
      (wanted.vendorId != device.vendorId || wanted.productId != device.productId)) {
    return false;
  }
  // The model is compared only when a make is wanted, and both ignore ASCII case.
  if (!wanted.make.empty() && (!same(wanted.make, device.make) || !same(wanted.model, device.model))) return false;
  // An empty wanted serial number accepts any device; otherwise the match is case-sensitive.
  return wanted.serialNumber.empty() || wanted.serialNumber == device.serialNumber;
}

bool IsExactUsbIdentity(const UsbDeviceIdentity& wanted) {
  return (wanted.vendorId || wanted.productId) && !wanted.serialNumber.empty() && wanted.make.empty();
}

bool IsUsbDevicePath(std::u16string_view path) {
  // Only the prefix is tested; what follows it may be malformed.
  return path.size() >= kUsbPathPrefix.size() && SameNoCase(path.substr(0, kUsbPathPrefix.size()), kUsbPathPrefix);
}

}  // namespace plat
