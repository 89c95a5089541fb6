// The spooler's ports: the port list, file and USB ports added by monitor
// name, and the standard TCP/IP port monitor's transceiver channel
// (XcvDataW) through which TCP/IP ports are added, read, changed and removed.
//
// Transceiver handles come from OpenPrinterW with one of these names and are
// closed with ClosePrinter:
//   u",XcvMonitor Standard TCP/IP Port"   commands "AddPort", "DeletePort"
//   u",XcvPort " + port name               commands "GetConfigInfo",
//                                          "ConfigPort", "IPAddress",
//                                          "DeletePort"
// Opening ",XcvPort NAME" fails (ERROR_INVALID_PRINTER_NAME) unless NAME is
// a standard TCP/IP port. Commands that change ports ("AddPort",
// "ConfigPort", "DeletePort") need SERVER_ACCESS_ADMINISTER in the open's
// DesiredAccess; without it their status is ERROR_ACCESS_DENIED.
#pragma once

#include <cstddef>

#include "winbase.h"

inline constexpr DWORD SERVER_ACCESS_ADMINISTER = 0x1;
inline constexpr DWORD SERVER_ACCESS_ENUMERATE = 0x2;

// Monitor names of the three kinds of port.
inline constexpr const char16_t* PORT_MONITOR_TCPIP = u"Standard TCP/IP Port";
inline constexpr const char16_t* PORT_MONITOR_LOCAL = u"Local Port";
inline constexpr const char16_t* PORT_MONITOR_USB = u"USB Monitor";

inline constexpr DWORD PORT_TYPE_WRITE = 0x1;
inline constexpr DWORD PORT_TYPE_READ = 0x2;
inline constexpr DWORD PORT_TYPE_REDIRECTED = 0x4;
inline constexpr DWORD PORT_TYPE_NET_ATTACHED = 0x8;

struct PORT_INFO_1W {
  LPWSTR pName;
};

struct PORT_INFO_2W {
  LPWSTR pPortName;
  LPWSTR pMonitorName;
  LPWSTR pDescription;
  DWORD fPortType;
  DWORD Reserved;
};

// Levels 1 and 2, sorted by name; the strings follow the records in the
// caller's buffer. With a buffer too small: FALSE, ERROR_INSUFFICIENT_BUFFER
// and the size in *needed.
BOOL EnumPortsW(LPWSTR server, DWORD level, BYTE* buf, DWORD cb, DWORD* needed, DWORD* returned);

// Adds a port of the "Local Port" (a file port: the name is the file's path)
// or "USB Monitor" monitor; level 1. TCP/IP ports are added through the
// transceiver ("AddPort"). ERROR_ALREADY_EXISTS when the name is taken.
BOOL AddPortExW(LPWSTR server, DWORD level, BYTE* buffer, LPWSTR monitorName);

// Removes a port of any kind; ERROR_BUSY while a printer uses it.
BOOL DeletePortW(LPWSTR server, void* window, LPWSTR portName);

// ---- the standard TCP/IP port monitor's records ---------------------------
inline constexpr DWORD PORT_PROTOCOL_RAWTCP = 1;
inline constexpr DWORD PORT_PROTOCOL_LPR = 2;
inline constexpr DWORD PORT_LPR_DEFAULT_PORT_NUMBER = 515;

inline constexpr size_t MAX_PORTNAME_LEN = 64;             // with the zero
inline constexpr size_t MAX_NETWORKNAME_LEN = 49;          // host address, with the zero
inline constexpr size_t MAX_SNMP_COMMUNITY_STR_LEN = 33;
inline constexpr size_t MAX_QUEUENAME_LEN = 33;
inline constexpr size_t MAX_IPADDR_STR_LEN = 16;

// One TCP/IP port, version 1. Little-endian, texts UTF-16 with their zero
// inside their field (a text that fills its field without a zero is refused).
//   off  size  field
//     0   128  sztPortName[64]
//   128     4  dwVersion          1
//   132     4  dwProtocol         1 raw, 2 LPR
//   136     4  cbSize             size of this record
//   140     4  dwReserved
//   144    98  sztHostAddress[49] dotted IPv4 address or host name
//   242    66  sztSNMPCommunity[33]
//   308     4  dwDoubleSpool
//   312    66  sztQueue[33]       LPR queue
//   378    32  sztIPAddress[16]   unused, kept empty
//   410     2  wReserved
//   412     4  dwPortNumber       raw: TCP port; LPR: 515
//   416     4  dwSNMPEnabled
//   420     4  dwSNMPDevIndex
//   424        end
struct PORT_DATA_1 {
  WCHAR sztPortName[MAX_PORTNAME_LEN];
  DWORD dwVersion;
  DWORD dwProtocol;
  DWORD cbSize;
  DWORD dwReserved;
  WCHAR sztHostAddress[MAX_NETWORKNAME_LEN];
  WCHAR sztSNMPCommunity[MAX_SNMP_COMMUNITY_STR_LEN];
  DWORD dwDoubleSpool;
  WCHAR sztQueue[MAX_QUEUENAME_LEN];
  WCHAR sztIPAddress[MAX_IPADDR_STR_LEN];
  WORD wReserved;
  DWORD dwPortNumber;
  DWORD dwSNMPEnabled;
  DWORD dwSNMPDevIndex;
};
static_assert(sizeof(PORT_DATA_1) == 424);
static_assert(offsetof(PORT_DATA_1, dwVersion) == 128);
static_assert(offsetof(PORT_DATA_1, sztHostAddress) == 144);
static_assert(offsetof(PORT_DATA_1, sztQueue) == 312);
static_assert(offsetof(PORT_DATA_1, dwPortNumber) == 412);
static_assert(offsetof(PORT_DATA_1, dwSNMPDevIndex) == 420);

// The request of "GetConfigInfo".
//   off  size  field
//     0   128  Reserved
//   128     4  dwVersion  1
struct CONFIG_INFO_DATA_1 {
  BYTE Reserved[128];
  DWORD dwVersion;
};
static_assert(sizeof(CONFIG_INFO_DATA_1) == 132);

// The argument of "DeletePort".
//   off  size  field
//     0   128  psztPortName[64]
//   128     4  dwVersion  1
//   132     4  dwReserved
struct DELETE_PORT_DATA_1 {
  WCHAR psztPortName[MAX_PORTNAME_LEN];
  DWORD dwVersion;
  DWORD dwReserved;
};
static_assert(sizeof(DELETE_PORT_DATA_1) == 136);

// One command of a transceiver handle. TRUE when the handle is live and the
// command ran; its own result is *status (ERROR_SUCCESS, ERROR_ACCESS_DENIED,
// ERROR_INVALID_PARAMETER for a bad record, ERROR_INSUFFICIENT_BUFFER with
// *outputNeeded, ERROR_ALREADY_EXISTS, ERROR_FILE_NOT_FOUND for a port that
// is gone, ERROR_BUSY for a port in use, ERROR_NOT_SUPPORTED for an unknown
// command).
//   "AddPort"        in PORT_DATA_1
//   "DeletePort"     in DELETE_PORT_DATA_1
//   "GetConfigInfo"  in CONFIG_INFO_DATA_1 (version 1), out PORT_DATA_1
//   "ConfigPort"     in PORT_DATA_1 naming the handle's port
//   "IPAddress"      out the host address, UTF-16 with its zero
BOOL XcvDataW(HANDLE xcv, LPCWSTR dataName, BYTE* inputData, DWORD cbInputData, BYTE* outputData,
              DWORD cbOutputData, DWORD* outputNeeded, DWORD* status);
