// The USB transport in use: libusb's devices joined to the shared simulated
// bus, or the transport a test put in place.
#include <mutex>

#include <plat/usb.h>
#include <plat/usb_bus.h>

namespace {

std::mutex g_transportMutex;
std::shared_ptr<plat::UsbTransport> g_transport;

// What this machine has: the devices libusb finds, and those the shared
// simulated bus of the state root serves.
class SystemTransport : public plat::UsbTransport {
 public:
  std::vector<plat::UsbPrinterDevice> Printers() override {
    std::vector<plat::UsbPrinterDevice> all = plat::LibusbTransport().Printers();
    for (auto& d : plat::UsbBusTransport().Printers()) all.push_back(std::move(d));
    return all;
  }
  std::unique_ptr<plat::UsbPrinterLink> Open(const plat::UsbPrinterDevice& device, DWORD* error) override {
    std::string bus = plat::UsbBusLocation("");
    if (device.location.compare(0, bus.size(), bus) == 0) return plat::UsbBusTransport().Open(device, error);
    return plat::LibusbTransport().Open(device, error);
  }
};

}  // namespace

namespace plat {

void SetUsbTransport(std::shared_ptr<UsbTransport> transport) {
  std::lock_guard lock(g_transportMutex);
  g_transport = std::move(transport);
}

std::shared_ptr<UsbTransport> CurrentUsbTransport() {
  std::lock_guard lock(g_transportMutex);
  if (g_transport) return g_transport;
  // The default transport lives as long as the process.
  static SystemTransport system;
  return std::shared_ptr<UsbTransport>(&system, [](UsbTransport*) {});
}

}  // namespace plat
