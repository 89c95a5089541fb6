// Device control: control codes and DeviceIoControl on a device handle
// (CreateFileW of a device path).
#pragma once

#include "winbase.h"

inline constexpr DWORD FILE_DEVICE_UNKNOWN = 0x22;
inline constexpr DWORD METHOD_BUFFERED = 0;
inline constexpr DWORD FILE_ANY_ACCESS = 0;

constexpr DWORD CTL_CODE(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

// TRUE when the device carried out the request; *returned is the number of
// output bytes. FALSE with the last error (ERROR_INVALID_HANDLE for a handle
// that is no device, ERROR_INVALID_FUNCTION for a code the device does not
// know, ERROR_DEVICE_NOT_CONNECTED once the device is gone, ERROR_GEN_FAILURE
// or ERROR_SEM_TIMEOUT when the device refused or did not answer).
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD cbIn, LPVOID out, DWORD cbOut,
                     DWORD* returned, void* overlapped);
