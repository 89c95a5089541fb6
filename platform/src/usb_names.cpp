// The names the device manager gives a USB printer: hardware and instance
// parts, device interface path, parent identifier prefix, instance
// identifier; and the device URI of the installer.
#include <cstdio>

#include <plat/codepage.h>
#include <plat/usb.h>

#include "usb.h"

namespace {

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
    // Works byte by byte, so the length stays the same and a two-byte UTF-8 letter becomes two
    // underscores.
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
  // The serial number comes first because it stays the same when the printer moves to another
  // port.
  if (!device.identity.serialNumber.empty()) return Sanitized(device.identity.serialNumber);
  return "loc_" + Sanitized(device.location);
}

std::u16string UsbDevicePath(const UsbPrinterDevice& device) {
  return std::u16string(kUsbPathPrefix) + FromUtf8(UsbHardwarePart(device.identity)) + u"#" +
         FromUtf8(UsbInstancePart(device)) + u"#" + std::u16string(kUsbPrintClassText);
}

std::string UsbParentIdPrefix(const UsbDeviceIdentity& identity) {
  // The serial number never holds "&" here, so the prefix of one device is
  // never a part of another's.
  std::string serial = identity.serialNumber.empty() ? "-" : Sanitized(identity.serialNumber);
  return UsbHardwarePart(identity) + "&" + serial + "&0";
}

std::u16string UsbDeviceInstanceId(const UsbDeviceIdentity& identity, std::u16string_view port) {
  // The port is added as given, without the character filter.
  return u"USBPRINT\\QUORLEN\\" + FromUtf8(UsbParentIdPrefix(identity)) + u"&" + std::u16string(port);
}

std::optional<UsbDeviceIdentity> ParseUsbDeviceUri(std::string_view uri) {
  constexpr std::string_view kScheme = "usb://";
  if (uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  auto hex4 = [](std::string_view t) -> std::optional<std::uint16_t> {
    // At most four digits keep v within 0xFFFF, so the cast below loses nothing: "1a2" runs 1, 26,
    // 418.
    if (t.empty() || t.size() > 4) return std::nullopt;
    unsigned v = 0;
    for (char c : t) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint16_t>(v);
  };
  size_t colon = uri.find(':');
  size_t query = uri.find('?');
  // A colon after the question mark belongs to the serial and cannot part vendor from product.
  if (colon == std::string_view::npos || (query != std::string_view::npos && query < colon)) return std::nullopt;
  auto vendor = hex4(uri.substr(0, colon));
  auto product = hex4(uri.substr(colon + 1, query == std::string_view::npos ? std::string_view::npos : query - colon - 1));
  if (!vendor || !product) return std::nullopt;
  UsbDeviceIdentity id{*vendor, *product, {}};
  if (query != std::string_view::npos) {
    std::string_view q = uri.substr(query + 1);
    constexpr std::string_view kSerial = "serial=";
    // Everything after "serial=" is the serial. An empty one is refused, while a URI without a
    // query leaves it empty.
    if (q.substr(0, kSerial.size()) != kSerial || q.size() == kSerial.size()) return std::nullopt;
    q.remove_prefix(kSerial.size());
    for (char c : q) {
      // Without the cast, a UTF-8 byte above 0x7F could be negative as a char and be refused as a
      // control character.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    id.serialNumber = std::string(q);
  }
  return id;
}

bool IsUsbDevicePath(std::u16string_view path) {
  return path.size() >= kUsbPathPrefix.size() && SameNoCase(path.substr(0, kUsbPathPrefix.size()), kUsbPathPrefix);
}

}  // namespace plat
