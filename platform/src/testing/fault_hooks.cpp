// Faults on purpose, for tests (plat/fault_hooks.h).
#include <plat/fault_hooks.h>

#include <mutex>

#include "internal.h"

namespace plat {

namespace {
// Holds one replaceable callback for reads and one for writes, both behind a single mutex, and
// asks them for a fault code by path; with no callback set the answer is 0.
std::mutex g_faultMutex;
std::function<int(const std::string&)> g_readFault;
std::function<int(const std::string&)> g_writeFault;
}  // namespace

void SetReadFaultHook(std::function<int(const std::string& nativePath)> hook) {
  std::lock_guard lock(g_faultMutex);
  g_readFault = std::move(hook);
}

int ReadFault(const std::string& nativePath) {
  // The hook runs with the lock held, so it must not call back into these functions.
  std::lock_guard lock(g_faultMutex);
  return g_readFault ? g_readFault(nativePath) : 0;
}

void SetWriteFaultHook(std::function<int(const std::string& nativePath)> hook) {
  std::lock_guard lock(g_faultMutex);
  g_writeFault = std::move(hook);
}

int WriteFault(const std::string& nativePath) {
  std::lock_guard lock(g_faultMutex);
  return g_writeFault ? g_writeFault(nativePath) : 0;
}

}  // namespace plat
