// Any bytes as a device URI (UTF-8) and as a printer name (UTF-16): what the
// parser accepts must hold what a port can store, and the name check must
// answer without reading past the name.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <install/install.h>
#include <win/winspool_ports.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto uri = install::ParseDeviceUri(text, &error)) {
    using Kind = install::DeviceUri::Kind;
    if (uri->kind == Kind::kSocket || uri->kind == Kind::kLpd) {
      if (uri->host.empty() || uri->host.size() >= MAX_NETWORKNAME_LEN) std::abort();
      if (uri->portNumber < 1 || uri->portNumber > 65535) std::abort();
      if (uri->kind == Kind::kLpd && (uri->queue.empty() || uri->queue.size() >= MAX_QUEUENAME_LEN)) std::abort();
    }
    if (uri->kind == Kind::kFile && (uri->path.empty() || uri->path[0] != '/')) std::abort();
  } else if (error.empty()) {
    std::abort();  // every refusal says why
  }
  std::u16string name(size / 2, u'\0');
  for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  std::string why = install::CheckPrinterName(name);
  if (why.empty() && (name.empty() || name.size() > install::kMaxPrinterName)) std::abort();
  return 0;
}
