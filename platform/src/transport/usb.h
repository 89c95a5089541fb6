// Shared between the files of USB printers: device paths and their handles.
#pragma once

#include <string_view>

#include <win/winbase.h>

#include "internal.h"

namespace plat {

// The device interface path prefix and the class of USB printers.
inline constexpr std::u16string_view kUsbPathPrefix = u"\\\\?\\usb#";
inline constexpr std::u16string_view kUsbPrintClassText = u"{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Equality without case, folded as every name of the system (paths and
// port names).
inline bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperUnit(a[i]) != UpperUnit(b[i])) return false;
  }
  return true;
}

// True for a path of the USB printing interface ("\\?\usb#...").
bool IsUsbDevicePath(std::u16string_view path);
// Opens the attached printer with that path; INVALID_HANDLE_VALUE with the
// last error (ERROR_FILE_NOT_FOUND when no such printer is attached).
HANDLE OpenUsbDevicePath(std::u16string_view path);

}  // namespace plat
