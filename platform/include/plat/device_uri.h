// Device URIs: the one reading of the text that names a printer's port, as
// CUPS users write it. Installation, the port monitors and the commands all
// read URIs here, and every port's URI is written here, so that what one
// writes the other reads back.
//
//   socket://HOST[:PORT]          raw TCP (AppSocket), port 9100 by default
//   lpd://HOST[:PORT]/QUEUE       an RFC 1179 queue, port 515 by default
//   usb://VVVV:PPPP[?serial=S]    vendor and product (hexadecimal), serial
//   usb://?serial=S               the device with that serial number
//   usb://MAKE/MODEL[?serial=S]   as CUPS's USB back end names a device: the
//                                 MFG and MDL fields of the IEEE 1284 device
//                                 ID it reports (%20 for a space)
//   file:///PATH, file:/PATH      a file or FIFO
//
// HOST is a name (letters, digits, "." and "-"), a dotted IPv4 address or an
// IPv6 literal in brackets. %XX is decoded in the queue, the USB fields and
// the path. ipp://, ipps:// and dnssd:// are refused with the reason: the
// printers of this family take the job stream over raw TCP, LPD or USB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <plat/ports.h>

namespace plat {

// Bounds of the parts, as the port records hold them.
inline constexpr size_t kMaxDeviceUri = 2048;  // the whole text: room for every part written encoded
inline constexpr size_t kMaxUriHost = 48;      // a TCP/IP port's host address
inline constexpr size_t kMaxUriQueue = 32;     // a TCP/IP port's queue
inline constexpr size_t kMaxUriPath = 259;     // a file port's name: a path shorter than MAX_PATH
inline constexpr size_t kMaxUsbText = 126;     // make, model, serial: what a USB string holds

struct DeviceUri {
  enum class Scheme { kFile, kSocket, kLpd, kUsb } scheme = Scheme::kFile;
  std::string path;        // kFile: absolute, decoded
  std::string host;        // kSocket, kLpd: without brackets
  std::uint16_t port = 0;  // kSocket, kLpd: the TCP port, the default filled in
  std::string queue;       // kLpd: decoded
  // kUsb: what the device must report; vendor and product 0, or an empty
  // make (with model) or serial number, ask nothing of that field.
  UsbDeviceIdentity usb;
};

// The URI that text names, or nothing with the reason in *reason (which
// says what is wrong and where). A file URI's target is not looked at.
std::optional<DeviceUri> ParseDeviceUri(std::string_view text, std::string* reason);
// The text of a URI, as ParseDeviceUri reads it back to the same record:
// the TCP port always written for socket://, only when it is not 515 for
// lpd://, and the parts that need it percent-encoded.
std::string FormatDeviceUri(const DeviceUri& uri);

// The URI of a spooler port, which the spooler opens for the port's jobs: a
// standard TCP/IP port's socket:// or lpd://, a USB port's usb:// (the
// identity of its device), file:// for a port named by an absolute path;
// empty for any other port (FILE:, a name without a record), whose jobs
// stay in the spooler's own job file.
std::string PortDeviceUri(std::u16string_view port);

}  // namespace plat
