// The printer interface library loaded as the spooler loads it, for the
// commands that ask it something.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

struct Library {
  void* handle = nullptr;
  ~Library() {
    if (handle) dlclose(handle);
  }
};

}  // namespace cli
