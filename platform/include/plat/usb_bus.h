// The shared simulated USB bus: printers that another process serves (the
// virtual printer's --usb) on unix sockets in the state root's "usb-bus"
// folder, one socket per device. The platform's default USB transport shows
// them beside the devices libusb finds, so that a printer installed on such
// a device's usb:// URI reaches it through the same calls as a real one.
//
// Every exchange is one request frame and one answer frame; the server
// never blocks, so a transfer that cannot go on answers at once and the
// client asks again until its time-out. A frame (integers little-endian):
//
//   offset  size  field
//   0       1     operation (below)
//   1       4     payload length (at most kUsbBusMaxPayload)
//   5       n     payload
//
//   request                         payload                         answer
//   'I' identify                    -                               'I': u16 vendor, u16 product, serial text
//   'd' IEEE 1284 device ID         -                               'D': u32 error, the ID's text
//   'O' bulk out                    data                            'A': u32 error, u32 bytes taken
//   'R' bulk in                     u32 at most                     'D': u32 error, data
//   'V' vendor out                  u8 request, u16 value, data     'A': u32 error, u32 0
//   'v' vendor in                   u8 request, u16 value, u32 size 'D': u32 error, data
//   'C' clear the bulk-out halt     -                               'A': u32 error, u32 0
//   'K' claim the printer's pipes   -                               'A': u32 error, u32 0
//   'Q' control words (a person's)  text                            'T': text
//
// As a real device's interface, the printer serves one claimant at a time:
// while a connection holds the claim (until it closes), another's claim and
// its transfers are answered ERROR_BUSY.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <plat/usb.h>

namespace plat {

inline constexpr std::uint32_t kUsbBusMaxPayload = 1 << 20;

struct UsbBusFrame {
  char op = 0;
  std::vector<BYTE> payload;
};

// The folder of the bus's sockets (with a trailing '/').
std::string UsbBusFolder();
// The socket of the device with that serial number; empty when the serial
// number cannot name a file ([A-Za-z0-9._-], 1 to 32 characters, not
// starting with '.') or the path would not fit a unix socket address.
std::string UsbBusSocketPath(std::string_view serial);
// The location the bus gives a device: "bus-" + serial.
std::string UsbBusLocation(std::string_view serial);

// Whole-frame i/o on a connected stream socket, waiting at most timeoutMs
// for the frame to arrive (WriteFrame waits for room as long). False when
// the peer closed, the time ran out or the frame is malformed.
bool WriteUsbBusFrame(int fd, const UsbBusFrame& frame, unsigned timeoutMs);
bool ReadUsbBusFrame(int fd, UsbBusFrame* frame, unsigned timeoutMs);

// Little-endian pieces of payloads.
void PutU16(std::vector<BYTE>* out, std::uint16_t v);
void PutU32(std::vector<BYTE>* out, std::uint32_t v);
std::uint16_t GetU16(const BYTE* p);
std::uint32_t GetU32(const BYTE* p);

// The transport of the bus alone (the default transport joins it to
// libusb's).
UsbTransport& UsbBusTransport();

// Sends control words to the device with that serial number on the bus and
// gives its answer; nothing, with the reason, when it cannot be reached.
std::optional<std::string> UsbBusControl(std::string_view serial, std::string_view words, std::string* error);

}  // namespace plat
