// Any bytes as a device URI (UTF-8) and as a printer name (UTF-16): what the
// platform's parser accepts must hold what a port can store and read back to
// the same record from its written form; the name check must answer without
// reading past the name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <install/install.h>
#include <plat/device_uri.h>

namespace {

bool Same(const plat::DeviceUri& a, const plat::DeviceUri& b) {
  return a.scheme == b.scheme && a.path == b.path && a.host == b.host && a.port == b.port && a.queue == b.queue &&
         a.usb.vendorId == b.usb.vendorId && a.usb.productId == b.usb.productId &&
         a.usb.serialNumber == b.usb.serialNumber && a.usb.make == b.usb.make && a.usb.model == b.usb.model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto uri = plat::ParseDeviceUri(text, &error)) {
    using Scheme = plat::DeviceUri::Scheme;
    if (uri->scheme == Scheme::kSocket || uri->scheme == Scheme::kLpd) {
      if (uri->host.empty() || uri->host.size() > plat::kMaxUriHost || uri->port == 0) std::abort();
      if (uri->scheme == Scheme::kLpd && (uri->queue.empty() || uri->queue.size() > plat::kMaxUriQueue)) std::abort();
    }
    if (uri->scheme == Scheme::kFile && (uri->path.empty() || uri->path[0] != '/' || uri->path.size() > plat::kMaxUriPath)) {
      std::abort();
    }
    if (uri->scheme == Scheme::kUsb && !uri->usb.vendorId && !uri->usb.productId && uri->usb.make.empty() &&
        uri->usb.serialNumber.empty()) {
      std::abort();  // a usb:// URI that names no device
    }
    std::string written = plat::FormatDeviceUri(*uri);
    auto again = plat::ParseDeviceUri(written, &error);
    if (!again || !Same(*uri, *again)) std::abort();
  } else if (error.empty()) {
    std::abort();  // every refusal says why
  }
  std::u16string name(size / 2, u'\0');
  for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  std::string why = install::CheckPrinterName(name);
  if (why.empty() && (name.empty() || name.size() > install::kMaxPrinterName)) std::abort();
  return 0;
}
