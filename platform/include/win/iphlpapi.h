// IP Helper on this platform: the computer's network adapters with their
// first address and default gateway, the IPv4 neighbour (ARP) table, and
// address resolution of one neighbour. Read from the system (interfaces,
// routes, the kernel's neighbour table) at each call.
#pragma once

#include <cstddef>

#include "winerror.h"

using IPAddr = DWORD;  // IPv4 address in network byte order

inline constexpr size_t MAX_ADAPTER_NAME_LENGTH = 256;
inline constexpr size_t MAX_ADAPTER_ADDRESS_LENGTH = 8;
inline constexpr size_t IP_ADDRESS_TEXT_LENGTH = 16;  // dotted IPv4 with its zero

// One adapter (loopback excluded), in the system's order (interface index).
// Texts are dotted IPv4 with their zero; "0.0.0.0" when there is none.
struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  DWORD Index;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  char IpAddress[IP_ADDRESS_TEXT_LENGTH];       // first IPv4 address
  char IpMask[IP_ADDRESS_TEXT_LENGTH];
  char GatewayAddress[IP_ADDRESS_TEXT_LENGTH];  // first default gateway
};

// The adapters as a list in info (*size bytes). When info is null or too
// small: ERROR_BUFFER_OVERFLOW with the size needed in *size. ERROR_NO_DATA
// when the computer has no adapter.
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* size);

inline constexpr DWORD MIB_IPNET_TYPE_OTHER = 1;
inline constexpr DWORD MIB_IPNET_TYPE_INVALID = 2;
inline constexpr DWORD MIB_IPNET_TYPE_DYNAMIC = 3;
inline constexpr DWORD MIB_IPNET_TYPE_STATIC = 4;

struct MIB_IPNETROW {
  DWORD dwIndex;        // interface index
  DWORD dwPhysAddrLen;  // 0 while the neighbour is not resolved
  BYTE bPhysAddr[MAX_ADAPTER_ADDRESS_LENGTH];
  IPAddr dwAddr;
  DWORD dwType;         // MIB_IPNET_TYPE_*
  // This platform's own: 1 when the entry is static or was confirmed
  // recently, 0 when it is only remembered (it may be out of date).
  DWORD dwConfirmed;
};

struct MIB_IPNETTABLE {
  DWORD dwNumEntries;
  MIB_IPNETROW table[1];  // dwNumEntries rows
};

// Bytes a table of n rows needs.
inline constexpr ULONG MibIpNetTableSize(ULONG n) {
  return static_cast<ULONG>(offsetof(MIB_IPNETTABLE, table) + (n ? n : 1) * sizeof(MIB_IPNETROW));
}

// The IPv4 neighbour table; sorted by address when order is TRUE. When
// table is null or too small: ERROR_INSUFFICIENT_BUFFER with the size in
// *size. ERROR_NO_DATA when it is empty; ERROR_CANTREAD when the
// system does not answer.
DWORD GetIpNetTable(MIB_IPNETTABLE* table, ULONG* size, BOOL order);

// The hardware address of an IPv4 neighbour (or of this computer's own
// address) into mac (*length bytes; the length written on success). Asks
// the network when the table does not know it yet and waits up to 1 s.
// ERROR_BAD_NET_NAME when it cannot be had; the source address is ignored.
DWORD SendARP(IPAddr destination, IPAddr source, void* mac, ULONG* length);
