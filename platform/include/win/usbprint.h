// The USB printing class: its device interface class and the vendor requests
// a device handle of that class carries out.
#pragma once

#include "guiddef.h"
#include "winioctl.h"

// {28d78fad-5a12-11d1-ae5b-0000f803a8c2}
inline constexpr GUID GUID_DEVINTERFACE_USBPRINT = {
    0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

// Vendor requests to the printer's interface. The input starts with the
// request code (byte 0) and the request value (bytes 1 and 2, byte 1 the
// high byte); SET sends the rest of the input as the request's data and
// answers nothing, GET reads up to cbOut bytes of the printer's answer.
inline constexpr DWORD IOCTL_USBPRINT_VENDOR_SET_COMMAND =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 14, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr DWORD IOCTL_USBPRINT_VENDOR_GET_COMMAND =
    CTL_CODE(FILE_DEVICE_UNKNOWN, 15, METHOD_BUFFERED, FILE_ANY_ACCESS);
