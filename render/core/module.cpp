// Process-wide state of the rendering driver, set up when the library loads.
#include <support/misc.h>

namespace {

// The system version code every later path of the driver tests (above 16:
// the NT family).
DWORD g_osVersionCode = 1;

__attribute__((constructor)) void LoadModule() { g_osVersionCode = GetOsVersionCode(); }

}  // namespace

extern "C" __attribute__((visibility("default"))) DWORD QuorlenRendrvVersionCode() {
  return g_osVersionCode;
}
