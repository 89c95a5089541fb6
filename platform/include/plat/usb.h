// USB printers for the platform: the transport that reaches them (libusb-1.0,
// or a simulated printer that tests put in place), the paths under which the
// device interface list (win/setupapi.h) shows them, and the record that ties
// a printer's "USBnnn" port to one device by vendor, product and serial
// number.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <plat/ports.h>
#include <win/winbase.h>

namespace plat {

// One attached printer (a device with an interface of the printing class).
struct UsbPrinterDevice {
  UsbDeviceIdentity identity;  // make and model from the device ID it reports
  std::string location;  // "bus-port.port...", unique while attached
};

// An open printer interface.
class UsbPrinterLink {
 public:
  virtual ~UsbPrinterLink() = default;
  // A vendor request to the interface, host to device, with data.
  // ERROR_SUCCESS or a system error code.
  virtual DWORD VendorOut(BYTE request, WORD value, const BYTE* data, DWORD size) = 0;
  // A vendor request, device to host: up to size bytes into data, the count
  // in *got.
  virtual DWORD VendorIn(BYTE request, WORD value, BYTE* data, DWORD size, DWORD* got) = 0;
  // Job data to the printing interface's bulk-out endpoint: up to size
  // bytes, the count taken in *sent (also when it fails part way).
  // ERROR_SUCCESS, ERROR_SEM_TIMEOUT when the printer took nothing more
  // within timeoutMs, kUsbStalled when the endpoint halted (ClearStall, then
  // retry), or another system error code.
  virtual DWORD BulkOut(const BYTE* data, DWORD size, DWORD timeoutMs, DWORD* sent) {
    (void)data, (void)size, (void)timeoutMs;
    *sent = 0;
    return ERROR_NOT_SUPPORTED;
  }
  // Clears a halt of the bulk-out endpoint.
  virtual DWORD ClearStall() { return ERROR_NOT_SUPPORTED; }
  // What the printer sends back on its bulk-in endpoint (status and
  // capability replies): up to size bytes, the count in *got.
  // ERROR_SUCCESS (with at least one byte), ERROR_SEM_TIMEOUT when nothing
  // came within timeoutMs, or another system error code.
  virtual DWORD BulkIn(BYTE* data, DWORD size, DWORD timeoutMs, DWORD* got) {
    (void)data, (void)size, (void)timeoutMs;
    *got = 0;
    return ERROR_NOT_SUPPORTED;
  }
};

// The bulk-out endpoint answered with a stall.
inline constexpr DWORD kUsbStalled = ERROR_GEN_FAILURE;

class UsbTransport {
 public:
  virtual ~UsbTransport() = default;
  // The printers attached now; empty when there is no USB at all.
  virtual std::vector<UsbPrinterDevice> Printers() = 0;
  // Opens the printer at device.location if it is still the same device;
  // null with *error (ERROR_DEVICE_NOT_CONNECTED, ERROR_ACCESS_DENIED,
  // ERROR_BUSY, ...) otherwise.
  virtual std::unique_ptr<UsbPrinterLink> Open(const UsbPrinterDevice& device, DWORD* error) = 0;
};

// The libusb-1.0 transport.
UsbTransport& LibusbTransport();
// The transport the device calls of this process use; null restores libusb.
void SetUsbTransport(std::shared_ptr<UsbTransport> transport);
std::shared_ptr<UsbTransport> CurrentUsbTransport();

// A simulated USB bus with printers that answer the vendor requests with
// bytes a test gives. Thread-safe.
class SimulatedUsbBus : public UsbTransport {
 public:
  struct Request {
    bool in;  // device to host
    BYTE request;
    WORD value;
    std::vector<BYTE> data;  // what was sent (out requests)
  };
  // Attaches a printer; its vendor IN requests answer answer (cut to the
  // caller's size).
  void Attach(const UsbPrinterDevice& device, std::vector<BYTE> answer);
  void Detach(std::string_view location);
  void SetAnswer(std::string_view location, std::vector<BYTE> answer);
  // Makes the next out (in) requests of the printer fail with error
  // (ERROR_SUCCESS: succeed again).
  void FailOut(std::string_view location, DWORD error);
  void FailIn(std::string_view location, DWORD error);
  // Bulk-out: the next `count` transfers stall until the endpoint is
  // cleared; every transfer takes at most `chunk` bytes (0: all); error
  // (not ERROR_SUCCESS) makes every later transfer fail.
  void StallBulk(std::string_view location, int count);
  void SetBulkChunk(std::string_view location, DWORD chunk);
  void FailBulk(std::string_view location, DWORD error);
  // Bytes the printer sends on bulk-in; each read takes from the front.
  void QueueBulkIn(std::string_view location, std::vector<BYTE> bytes);
  // The bytes received on bulk-out, and how many stalls were cleared.
  std::vector<BYTE> BulkData(std::string_view location) const;
  int StallsCleared(std::string_view location) const;
  // Every request the printer received, oldest first.
  std::vector<Request> Requests(std::string_view location) const;
  int Opens(std::string_view location) const;

  std::vector<UsbPrinterDevice> Printers() override;
  std::unique_ptr<UsbPrinterLink> Open(const UsbPrinterDevice& device, DWORD* error) override;

  struct Printer;

 private:
  std::shared_ptr<Printer> Find(std::string_view location) const;
  // Shared with the open links, which may outlive the bus.
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::vector<std::shared_ptr<Printer>> printers_;
};

// ---- names the device manager gives a printer --------------------------------
// "vid_04b8&pid_0005": the hardware part of the device path.
std::string UsbHardwarePart(const UsbDeviceIdentity& identity);
// The instance part: the serial number with every character outside
// [A-Za-z0-9._-] as "_", or "loc_" + the location without one.
std::string UsbInstancePart(const UsbPrinterDevice& device);
// The device interface path: "\\?\usb#<hardware>#<instance>#{28d78fad-...}".
std::u16string UsbDevicePath(const UsbPrinterDevice& device);
// The parent identifier prefix of the device's printing function; it
// depends on vendor, product and serial number only, so that it is the same
// whenever the device comes back.
std::string UsbParentIdPrefix(const UsbDeviceIdentity& identity);
// The device instance identifier of the printer function behind port:
// "USBPRINT\QUORLEN\<prefix>&<port>".
std::u16string UsbDeviceInstanceId(const UsbDeviceIdentity& identity, std::u16string_view port);

// Ties an installed printer on a "USBnnn" port to the device: records the
// identity on the port and the instance identifier in the printer's data
// (key "PnPData", value "DeviceInstanceId"), as installing the printer for a
// plugged-in device does. False when the printer's port is no USB port or a
// write fails.
bool BindUsbPrinter(HANDLE printer, const UsbDeviceIdentity& identity);

// ---- matching a port's device ---------------------------------------------------
// The make and model of an IEEE 1284 device ID ("MFG:Acme;MDL:Laser 9;..."):
// the MFG (or MANUFACTURER) and MDL (or MODEL) fields, blanks around them
// cut; keys without case. Empty fields when the ID has none.
void ReadIeee1284Id(std::string_view deviceId, std::string* make, std::string* model);
// Whether a device has what wanted asks of it: the vendor and product when
// wanted names them, the make and model when it names them (without ASCII
// case, as people write them), the serial number when it names one.
bool UsbDeviceMatches(const UsbDeviceIdentity& wanted, const UsbDeviceIdentity& device);
// Whether wanted names one device whatever else is attached: vendor,
// product and serial number, no make or model.
bool IsExactUsbIdentity(const UsbDeviceIdentity& wanted);

}  // namespace plat
