// The path of the running executable, as the system reports it.
#include <win/libloaderapi.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal.h"

// Accepts only a null module and answers the length without the terminating zero, or cch when the
// path was cut.
DWORD GetModuleFileNameW(HANDLE module, LPWSTR buf, DWORD cch) {
  if (module != nullptr || !buf || cch == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path(4096, '\0');
  // readlink writes no terminating zero, so its count n sets the length below.
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) {
    SetLastError(plat::ErrorFromErrno(errno));
    buf[0] = 0;
    return 0;
  }
  path.resize(static_cast<size_t>(n));
  std::u16string wide = plat::FromUtf8(path);
  // Equal sizes are cut too: 10 units need a cch of 11.
  if (wide.size() >= cch) {
    wide.copy(buf, cch - 1);
    buf[cch - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return cch;
  }
  wide.copy(buf, wide.size());
  buf[wide.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}
