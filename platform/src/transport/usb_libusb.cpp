// The libusb-1.0 transport: printers are the attached devices with an
// interface of the printing class (7), with the make and model of their
// device ID; vendor requests are control transfers to that interface.
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include <plat/usb.h>

namespace {

// For control transfers only; bulk transfers take the timeout of their caller.
constexpr unsigned kTransferTimeoutMs = 2000;
constexpr std::uint8_t kPrinterClass = 7;
// Vendor requests to an interface, each way.
constexpr std::uint8_t kVendorOut = 0x41;
constexpr std::uint8_t kVendorIn = 0xC1;
// The printing class's request for the device ID, device to host.
constexpr std::uint8_t kClassIn = 0xA1;
constexpr std::uint8_t kGetDeviceId = 0;

// A stall has no case here. The bulk calls turn it into kUsbStalled before they come to this
// function, and for a control transfer it ends as ERROR_GEN_FAILURE.
DWORD ErrorOf(int rc) {
  switch (rc) {
    case LIBUSB_ERROR_ACCESS: return ERROR_ACCESS_DENIED;
    case LIBUSB_ERROR_BUSY: return ERROR_BUSY;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND: return ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_TIMEOUT: return ERROR_SEM_TIMEOUT;
    case LIBUSB_ERROR_NO_MEM: return ERROR_NOT_ENOUGH_MEMORY;
    case LIBUSB_ERROR_NOT_SUPPORTED: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
  }
}

// "bus-port.port...", the name the kernel gives the device in sysfs.
std::string LocationOf(libusb_device* dev) {
  std::uint8_t ports[8];
  int n = libusb_get_port_numbers(dev, ports, sizeof ports);
  std::string loc = std::to_string(libusb_get_bus_number(dev));
  // No port numbers, as for a root hub: bus 1 gives "1-0".
  if (n <= 0) return loc + "-0";
  // Ports 2 and 3 on bus 1 give "1-2.3".
  for (int i = 0; i < n; ++i) loc += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
  return loc;
}

// The printing interface of the device's active (or first) configuration:
// interface number and alternate setting.
bool FindPrinterInterface(libusb_device* dev, int* iface, int* alt, int* bulkOut = nullptr, int* bulkIn = nullptr) {
  // Takes the first alternate setting of the printing class and stops there. The endpoint
  // addresses are optional: callers that pass no pointers get just the interface. Configuration 0
  // is read when the active one can't be had.
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(dev, &config) != 0 &&
      libusb_get_config_descriptor(dev, 0, &config) != 0) {
    return false;
  }
  bool found = false;
  for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
    const libusb_interface& in = config->interface[i];
    for (int a = 0; a < in.num_altsetting; ++a) {
      if (in.altsetting[a].bInterfaceClass == kPrinterClass) {
        *iface = in.altsetting[a].bInterfaceNumber;
        *alt = in.altsetting[a].bAlternateSetting;
        if (bulkOut) *bulkOut = -1;
        if (bulkIn) *bulkIn = -1;
        for (int e = 0; e < in.altsetting[a].bNumEndpoints; ++e) {
          const libusb_endpoint_descriptor& ep = in.altsetting[a].endpoint[e];
          // The low two bits of the attributes are the transfer type.
          if ((ep.bmAttributes & 0x3) != LIBUSB_TRANSFER_TYPE_BULK) continue;
          // The top bit of the address is the direction: 0x81 goes to bulkIn, 0x02 to bulkOut. The
          // first endpoint each way is kept, and -1 stays when there is none.
          int* slot = (ep.bEndpointAddress & 0x80) ? bulkIn : bulkOut;
          if (slot && *slot < 0) *slot = ep.bEndpointAddress;
        }
        found = true;
        break;
      }
    }
  }
  // Everything needed has been copied out as numbers by now, so no pointer into the descriptor
  // remains.
  libusb_free_config_descriptor(config);
  return found;
}

// The serial number: from the kernel's copy when there is one (it needs no
// access to the device), else from the device itself.
std::string SerialOf(libusb_device* dev, const libusb_device_descriptor& d, const std::string& location) {
  std::ifstream sysfs("/sys/bus/usb/devices/" + location + "/serial");
  std::string serial;
  if (sysfs && std::getline(sysfs, serial)) return serial;
  // Index 0 means that the device has no serial number string.
  if (!d.iSerialNumber) return {};
  libusb_device_handle* h = nullptr;
  // A device that can't be opened gets an empty serial number and is still listed.
  if (libusb_open(dev, &h) != 0) return {};
  unsigned char text[256] = {};
  int n = libusb_get_string_descriptor_ascii(h, d.iSerialNumber, text, sizeof text - 1);
  libusb_close(h);
  return n > 0 ? std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n)) : std::string();
}

// The IEEE 1284 device ID of the printing interface: the kernel's copy when
// its printer driver holds the interface, else the class request
// GET_DEVICE_ID (two bytes of length, big-endian and counting themselves,
// then the text).
std::string DeviceIdOf(libusb_device* dev, const std::string& location, int iface, int alt) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(dev, &config) == 0) {
    // For example "1-2.3:1.0/ieee1284_id" below the devices folder, for configuration 1 and
    // interface 0.
    std::string path = "/sys/bus/usb/devices/" + location + ":" + std::to_string(config->bConfigurationValue) +
                       "." + std::to_string(iface) + "/ieee1284_id";
    libusb_free_config_descriptor(config);
    std::ifstream sysfs(path);
    std::string id;
    if (sysfs && std::getline(sysfs, id)) return id;
  }
  libusb_device_handle* h = nullptr;
  if (libusb_open(dev, &h) != 0) return {};
  unsigned char buf[1024];
  int n = libusb_control_transfer(h, kClassIn, kGetDeviceId, 0, static_cast<std::uint16_t>(iface << 8 | alt), buf,
                                  sizeof buf, kTransferTimeoutMs);
  libusb_close(h);
  if (n < 2) return {};
  // Uses the smaller of the declared and the received length, so nothing past the received bytes
  // is read. The bytes 00 2A declare 42, which leaves 40 characters of text.
  size_t length = std::min<size_t>(static_cast<size_t>(buf[0] << 8 | buf[1]), static_cast<size_t>(n));
  return length > 2 ? std::string(reinterpret_cast<char*>(buf) + 2, length - 2) : std::string();
}

// Owns an open handle whose interface is already claimed.
class LibusbLink : public plat::UsbPrinterLink {
 public:
  LibusbLink(libusb_device_handle* h, int iface, int alt, int bulkOut, int bulkIn)
      : h_(h), iface_(iface), alt_(alt), bulkOut_(bulkOut), bulkIn_(bulkIn) {}
  ~LibusbLink() override {
    // The release needs the handle, so it comes before the close.
    libusb_release_interface(h_, iface_);
    libusb_close(h_);
  }

  DWORD VendorOut(BYTE request, WORD value, const BYTE* data, DWORD size) override {
    // The length field of a control transfer has 16 bits; a larger size would be cut by the cast
    // below.
    if (size > 0xFFFF) return ERROR_INVALID_PARAMETER;
    int rc = libusb_control_transfer(
        h_, kVendorOut, request, value,
        Index(), const_cast<BYTE*>(data), static_cast<std::uint16_t>(size), kTransferTimeoutMs);
    if (rc < 0) return ErrorOf(rc);
    // Fewer bytes taken than given is an error here, because the interface has no count to report
    // it with.
    return static_cast<DWORD>(rc) == size ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
  }

  DWORD VendorIn(BYTE request, WORD value, BYTE* data, DWORD size, DWORD* got) override {
    *got = 0;
    // A larger buffer is not refused as in VendorOut: the request is held to 65535 bytes and *got
    // tells how many came.
    std::uint16_t length = static_cast<std::uint16_t>(size > 0xFFFF ? 0xFFFF : size);
    int rc = libusb_control_transfer(
        h_, kVendorIn, request, value,
        Index(), data, length, kTransferTimeoutMs);
    if (rc < 0) return ErrorOf(rc);
    *got = static_cast<DWORD>(rc);
    return ERROR_SUCCESS;
  }

  // Makes one transfer of at most 1 MiB, so success can come with *sent below size. The caller
  // goes on from *sent until all is out.
  DWORD BulkOut(const BYTE* data, DWORD size, DWORD timeoutMs, DWORD* sent) override {
    *sent = 0;
    if (bulkOut_ < 0) return ERROR_NOT_SUPPORTED;
    int length = static_cast<int>(size > (1u << 20) ? (1u << 20) : size);
    int done = 0;
    int rc = libusb_bulk_transfer(h_, static_cast<unsigned char>(bulkOut_), const_cast<BYTE*>(data), length,
                                  &done, timeoutMs);
    *sent = done > 0 ? static_cast<DWORD>(done) : 0;
    // Told apart from other errors so that the caller can use ClearStall. *sent is already set and
    // counts what went out before the stall.
    if (rc == LIBUSB_ERROR_PIPE) return plat::kUsbStalled;
    // A timeout after some bytes counts as progress; only one without any is reported as
    // ERROR_SEM_TIMEOUT.
    if (rc == LIBUSB_ERROR_TIMEOUT && done > 0) return ERROR_SUCCESS;
    return rc == 0 ? ERROR_SUCCESS : ErrorOf(rc);
  }

  // One transfer of at most 64 KiB. Data that came before a timeout is returned as success, and a
  // transfer that ends normally without data is success with *got at 0.
  DWORD BulkIn(BYTE* data, DWORD size, DWORD timeoutMs, DWORD* got) override {
    *got = 0;
    if (bulkIn_ < 0) return ERROR_NOT_SUPPORTED;
    int length = static_cast<int>(size > (1u << 16) ? (1u << 16) : size);
    int done = 0;
    int rc = libusb_bulk_transfer(h_, static_cast<unsigned char>(bulkIn_), data, length, &done, timeoutMs);
    *got = done > 0 ? static_cast<DWORD>(done) : 0;
    if (rc == LIBUSB_ERROR_TIMEOUT) return done > 0 ? ERROR_SUCCESS : ERROR_SEM_TIMEOUT;
    if (rc == LIBUSB_ERROR_PIPE) return plat::kUsbStalled;
    return rc == 0 ? ERROR_SUCCESS : ErrorOf(rc);
  }

  DWORD ClearStall() override {
    if (bulkOut_ < 0) return ERROR_NOT_SUPPORTED;
    // Clears the halt of the endpoint that BulkOut writes to.
    int rc = libusb_clear_halt(h_, static_cast<unsigned char>(bulkOut_));
    return rc == 0 ? ERROR_SUCCESS : ErrorOf(rc);
  }

 private:
  // As the printing class addresses its interface: number, then setting.
  std::uint16_t Index() const { return static_cast<std::uint16_t>(iface_ << 8 | alt_); }

  libusb_device_handle* h_;
  int iface_, alt_;
  int bulkOut_;  // endpoint addresses, -1 when the interface has none
  int bulkIn_;
};

// Printers and Open both go through Each, so a device is described the same way when it is listed
// and when it is opened. Open relies on that when it compares identities.
class LibusbTransportImpl : public plat::UsbTransport {
 public:
  std::vector<plat::UsbPrinterDevice> Printers() override {
    std::vector<plat::UsbPrinterDevice> out;
    Each([&](libusb_device* dev, const plat::UsbPrinterDevice& p, int, int) {
      out.push_back(p);
      (void)dev;
      // False keeps Each going to the next printer.
      return false;
    });
    return out;
  }

  // Looks for the printer at the listed location and opens it there. ERROR_DEVICE_NOT_CONNECTED
  // stands unless a later step replaces it, so it also covers an empty place and a changed device.
  std::unique_ptr<plat::UsbPrinterLink> Open(const plat::UsbPrinterDevice& device, DWORD* error) override {
    std::unique_ptr<plat::UsbPrinterLink> link;
    *error = ERROR_DEVICE_NOT_CONNECTED;
    Each([&](libusb_device* dev, const plat::UsbPrinterDevice& p, int iface, int alt) {
      if (p.location != device.location) return false;
      if (p.identity.vendorId != device.identity.vendorId || p.identity.productId != device.identity.productId ||
          p.identity.serialNumber != device.identity.serialNumber) {
        return true;  // another device took its place
      }
      libusb_device_handle* h = nullptr;
      int rc = libusb_open(dev, &h);
      if (rc != 0) {
        *error = ErrorOf(rc);
        return true;
      }
      // The kernel's printer driver gives the interface back once released.
      libusb_set_auto_detach_kernel_driver(h, 1);
      // The claim comes before any transfer. If it fails, the handle is closed here, as no link
      // exists yet to do it.
      rc = libusb_claim_interface(h, iface);
      if (rc != 0) {
        libusb_close(h);
        *error = ErrorOf(rc);
        return true;
      }
      // Setting 0 is the one in force after a claim by default, so only another one has to be
      // selected.
      if (alt != 0) libusb_set_interface_alt_setting(h, iface, alt);
      int iface2 = 0, alt2 = 0, bulkOut = -1, bulkIn = -1;
      // Each passes on just the interface and setting, so the endpoints are read here in a second
      // search.
      FindPrinterInterface(dev, &iface2, &alt2, &bulkOut, &bulkIn);
      // The link takes over the handle and the claim. An open handle holds its own reference to
      // the device, so it outlives the list that Each frees.
      link = std::make_unique<LibusbLink>(h, iface, alt, bulkOut, bulkIn);
      *error = ERROR_SUCCESS;
      return true;
    });
    return link;
  }

 private:
  libusb_context* Context() {
    // Runs once, even when threads race. A failed start leaves the context null for good, and from
    // then on no printers are listed.
    std::call_once(once_, [this] {
      if (libusb_init(&ctx_) != 0) ctx_ = nullptr;
    });
    return ctx_;
  }

  // Calls fn for each attached printer until it returns true.
  template <typename F>
  void Each(F fn) {
    libusb_context* ctx = Context();
    if (!ctx) return;  // no USB on this machine
    libusb_device** list = nullptr;
    // A negative count is an error: the loop is skipped and there is no list to free.
    ssize_t n = libusb_get_device_list(ctx, &list);
    for (ssize_t i = 0; i < n; ++i) {
      libusb_device* dev = list[i];
      libusb_device_descriptor d{};
      int iface = 0, alt = 0;
      // A device without a readable descriptor or a printing interface is passed over before any
      // attempt to open it.
      if (libusb_get_device_descriptor(dev, &d) != 0 || !FindPrinterInterface(dev, &iface, &alt)) continue;
      plat::UsbPrinterDevice p;
      p.location = LocationOf(dev);
      p.identity.vendorId = d.idVendor;
      p.identity.productId = d.idProduct;
      p.identity.serialNumber = SerialOf(dev, d, p.location);
      plat::ReadIeee1284Id(DeviceIdOf(dev, p.location, iface, alt), &p.identity.make, &p.identity.model);
      // Leaves the loop and not the function, so the list below is still freed.
      if (fn(dev, p, iface, alt)) break;
    }
    // The 1 also drops the list's reference to each device.
    if (n >= 0) libusb_free_device_list(list, 1);
  }

  std::once_flag once_;
  libusb_context* ctx_ = nullptr;
};

}  // namespace

namespace plat {

UsbTransport& LibusbTransport() {
  static LibusbTransportImpl transport;
  return transport;
}

}  // namespace plat
