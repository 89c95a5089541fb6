// Shared between the network helpers' own files only.
#pragma once

#include <support/net.h>
#include <win/winspool.h>

inline constexpr int NET_MAX_OWN_ADDRESSES = NET_LOCAL_LIST_ROOM;

// This computer's own IPv4 addresses (those of its adapters), traced
// "Host addr: %x" under caller. 0 with *count set, 254 when the host name
// cannot be had, 253 when the host has no address.
int NET_OwnAddresses(LPCWSTR caller, in_addr* addresses, int room, int* count);

// Sends data to 255.255.255.255:port from each address (source port 7000).
// 0, or 254 on the first socket failure (traced under caller).
int NET_SendFromEach(LPCWSTR caller, const in_addr* addresses, int count, const BYTE* data, int size,
                     WORD port);

// The first IPv4 address of host (a dotted address or a name); 1 or 0 with
// the resolver's error code in *error.
int NET_ResolveIPv4(LPCSTR host, in_addr* address, int* error);

// The transceiver handle of a TCP/IP port opened with administer access,
// or null when the port is not a standard TCP/IP port.
HANDLE NET_OpenPortXcv(LPCWSTR portName);
// The port's record through "GetConfigInfo"; 1 or 0 (traced under caller).
int NET_GetPortConfig(LPCWSTR caller, HANDLE xcv, PORT_DATA_1* data);
// Sends the changed record through "ConfigPort"; 1 or 0.
int NET_SetPortConfig(LPCWSTR caller, HANDLE xcv, PORT_DATA_1* data);
