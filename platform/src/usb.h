// Device handles of USB printers, shared between the device calls and
// CreateFileW, which hands device paths here.
#pragma once

#include <string_view>

#include <win/winbase.h>

namespace plat {

// True for a path of the USB printing interface ("\\?\usb#...").
bool IsUsbDevicePath(std::u16string_view path);
// Opens the attached printer with that path; INVALID_HANDLE_VALUE with the
// last error (ERROR_FILE_NOT_FOUND when no such printer is attached).
HANDLE OpenUsbDevicePath(std::u16string_view path);

}  // namespace plat
