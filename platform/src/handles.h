// The table of live kernel handles: a handle is valid only between its
// registration and CloseHandle, so a stale or foreign pointer is refused
// rather than followed.
#pragma once

#include <memory>

#include "internal.h"

namespace plat {

HANDLE RegisterHandle(std::unique_ptr<KernelObject> object);
// The object behind a live handle, or null when the handle is not live.
KernelObject* LookupObject(HANDLE h);

template <typename T>
T* LookupHandle(HANDLE h) {
  return dynamic_cast<T*>(LookupObject(h));
}

}  // namespace plat
