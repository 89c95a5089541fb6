// Process-wide state of the language monitor, set up when the library loads.
#include <support/misc.h>

namespace {

DWORD g_osVersionCode = 1;

__attribute__((constructor)) void LoadModule() { g_osVersionCode = GetOsVersionCode(); }

}  // namespace
