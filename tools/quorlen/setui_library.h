// The printer interface library loaded as the spooler loads it, for the
// commands that ask it something, and what they hand it: an open printer
// and a settings record from outside.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <win/winspool.h>

#include "cli.h"

namespace cli {

// $QUORLEN_LIB_DIR/libsetui.so, else ../lib/libsetui.so beside the program.
inline std::string SetuiPath() {
  if (const char* dir = std::getenv("QUORLEN_LIB_DIR"); dir && *dir) return std::string(dir) + "/libsetui.so";
  std::string self(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return "libsetui.so";
  self.resize(static_cast<size_t>(n));
  return self.substr(0, self.rfind('/')) + "/../lib/libsetui.so";
}

class Setui {
 public:
  Setui() : path_(SetuiPath()), handle_(dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Setui() {
    if (handle_) dlclose(handle_);
  }
  Setui(const Setui&) = delete;
  Setui& operator=(const Setui&) = delete;

  // The export name, or nullptr with the reason.
  template <typename Fn>
  Fn Export(const char* name, std::string* reason) const {
    if (!handle_) {
      *reason = "cannot load the interface library \"" + path_ + "\"";
      return nullptr;
    }
    auto fn = reinterpret_cast<Fn>(dlsym(handle_, name));
    if (!fn) *reason = "the interface library \"" + path_ + "\" has no " + name;
    return fn;
  }

 private:
  std::string path_;
  void* handle_;
};

struct OpenedPrinter {
  HANDLE h = nullptr;
  explicit OpenedPrinter(const std::u16string& name) { OpenPrinterW(name.c_str(), &h, nullptr); }
  ~OpenedPrinter() {
    if (h) ClosePrinter(h);
  }
  OpenedPrinter(const OpenedPrinter&) = delete;
  OpenedPrinter& operator=(const OpenedPrinter&) = delete;
};

// The record of --devmode FILE, kept where a DEVMODEW may be and whole as
// its sizes say: *out stays nullptr without the option; the reason when
// the file is refused.
inline std::optional<std::string> ReadDevmodeOption(const Args& args, std::vector<ULONGLONG>* storage, DEVMODEW** out) {
  *out = nullptr;
  auto path = args.Option("--devmode");
  if (!path) return std::nullopt;
  std::string reason;
  auto bytes = ReadFileBytes(*path, 65536, &reason);
  if (!bytes) return reason;
  DEVMODEW header{};
  if (bytes->size() < sizeof header) return "\"" + *path + "\" is not a settings record";
  std::memcpy(&header, bytes->data(), sizeof header);
  if (header.dmSize < sizeof header || header.dmSize + static_cast<size_t>(header.dmDriverExtra) > bytes->size()) {
    return "\"" + *path + "\" is shorter than its record's sizes say";
  }
  storage->assign(bytes->size() / 8 + 1, 0);
  std::memcpy(storage->data(), bytes->data(), bytes->size());
  *out = reinterpret_cast<DEVMODEW*>(storage->data());
  return std::nullopt;
}

}  // namespace cli
