// The table of live kernel handles: a handle is valid only between its
// registration and CloseHandle, so a stale or foreign pointer is refused
// rather than followed. And the dispatch of device paths.
#pragma once

#include <memory>
#include <string_view>

#include "internal.h"

namespace plat {

HANDLE RegisterHandle(std::unique_ptr<KernelObject> object);
// The object behind a live handle, or null when the handle is not live. The
// caller's share keeps the object alive while it uses it, even when another
// thread closes the handle meanwhile (a wait, a read in progress).
std::shared_ptr<KernelObject> LookupObject(HANDLE h);

// Device paths ("\\?\usb#...") that CreateFileW opens through the file that
// owns them rather than as files: that file registers its kind while the
// library loads. True always.
bool RegisterDevicePaths(bool (*matches)(std::u16string_view), HANDLE (*open)(std::u16string_view));
// True when path is of a registered kind, with its handle (or
// INVALID_HANDLE_VALUE and the last error) in *handle.
bool OpenDevicePath(std::u16string_view path, HANDLE* handle);

template <typename T>
std::shared_ptr<T> LookupHandle(HANDLE h) {
  return std::dynamic_pointer_cast<T>(LookupObject(h));
}

}  // namespace plat
