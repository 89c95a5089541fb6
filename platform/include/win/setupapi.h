// Device interface lists: the present devices of one interface class and the
// path of each, which CreateFileW opens.
//
// The platform plays the system's device manager here: listing the USB
// printing class also records, for each printer found, the registry values
// the system keeps about such a device:
//   HKLM\SYSTEM\CurrentControlSet\Enum\USB\<hardware part>\<instance part>
//        "ParentIdPrefix"  REG_SZ
//   HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{class}\<path with
//        every "\" as "#">\#\Device Parameters
//        "Port Number"     REG_DWORD, n of the "USBnnn" port whose recorded
//                          device this is (absent when no port records it)
#pragma once

#include "guiddef.h"
#include "winbase.h"

using HDEVINFO = HANDLE;
struct SP_DEVINFO_DATA;

inline constexpr DWORD DIGCF_PRESENT = 0x2;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;  // sizeof(SP_DEVICE_INTERFACE_DATA)
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;  // sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W), not of the block
  WCHAR DevicePath[1];  // the path with its zero runs past the record
};

// A list of the present interfaces of the class (flags must hold
// DIGCF_DEVICEINTERFACE); INVALID_HANDLE_VALUE with the last error on
// failure. A class the platform has no devices of gives an empty list.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, void* parent, DWORD flags);
// Interface number index of the list; FALSE with ERROR_NO_MORE_ITEMS past
// the end.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO list, SP_DEVINFO_DATA* device, const GUID* classGuid,
                                 DWORD index, SP_DEVICE_INTERFACE_DATA* data);
// The interface's path. With detail null (or cbDetail too small) FALSE,
// ERROR_INSUFFICIENT_BUFFER and the block size in *needed.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO list, SP_DEVICE_INTERFACE_DATA* data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail, DWORD cbDetail,
                                      DWORD* needed, SP_DEVINFO_DATA* device);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list);
