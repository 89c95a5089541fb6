// What only this platform keeps about ports: the identity of the device a
// USB port stands for (vendor, product, make and model, serial number),
// stored with the port so that the device can be matched again when it
// comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

struct UsbDeviceIdentity {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serialNumber;  // UTF-8, empty when the device has none
  // The MFG and MDL fields of the IEEE 1284 device ID the printer reports
  // (UTF-8); empty when it reports none.
  std::string make{};
  std::string model{};
};

// Records the identity on a "USB Monitor" port; false when there is no such
// port or the store refuses.
bool SetUsbPortDevice(std::u16string_view port, const UsbDeviceIdentity& device);
// The identity recorded on a USB port; nothing for another kind of port or
// a port without one.
std::optional<UsbDeviceIdentity> GetUsbPortDevice(std::u16string_view port);

}  // namespace plat
