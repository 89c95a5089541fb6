// The table of live kernel handles, with the calls every kind of handle
// shares (wait, close), and the device paths that CreateFileW hands on to the
// file that owns them.
#include <win/winbase.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "handles.h"

namespace plat {
namespace {

std::mutex g_handleMutex;
std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> g_handles;

struct DevicePathKind {
  bool (*matches)(std::u16string_view);
  HANDLE (*open)(std::u16string_view);
};

// Filled while the library loads, before any call can arrive.
std::vector<DevicePathKind>& DevicePaths() {
  static std::vector<DevicePathKind> kinds;
  return kinds;
}

}  // namespace

HANDLE RegisterHandle(std::unique_ptr<KernelObject> object) {
  HANDLE h = object.get();
  std::lock_guard lock(g_handleMutex);
  g_handles.emplace(h, std::move(object));
  return h;
}

std::shared_ptr<KernelObject> LookupObject(HANDLE h) {
  std::lock_guard lock(g_handleMutex);
  auto it = g_handles.find(h);
  return it == g_handles.end() ? nullptr : it->second;
}

bool RegisterDevicePaths(bool (*matches)(std::u16string_view), HANDLE (*open)(std::u16string_view)) {
  std::lock_guard lock(g_handleMutex);
  DevicePaths().push_back({matches, open});
  return true;
}

bool OpenDevicePath(std::u16string_view path, HANDLE* handle) {
  HANDLE (*open)(std::u16string_view) = nullptr;
  {
    std::lock_guard lock(g_handleMutex);
    for (const auto& d : DevicePaths()) {
      if (d.matches(path)) open = d.open;
    }
  }
  if (!open) return false;
  *handle = open(path);
  return true;
}

}  // namespace plat

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
  std::shared_ptr<plat::KernelObject> o = plat::LookupObject(handle);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return o->Wait(ms);
}

BOOL CloseHandle(HANDLE handle) {
  // Destroyed outside the lock, once the last user of the object is done.
  std::shared_ptr<plat::KernelObject> owned;
  {
    std::lock_guard lock(plat::g_handleMutex);
    auto it = plat::g_handles.find(handle);
    if (it == plat::g_handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    owned = std::move(it->second);
    plat::g_handles.erase(it);
  }
  return TRUE;
}
