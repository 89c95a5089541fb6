// Network helpers of the support library: a network printer's hardware
// address, the local segment check, finding a printer again by its hardware
// address and correcting its TCP/IP port, discovery by broadcast, wake-up
// (datagram or Wake-on-LAN) and ICMP echo.
#pragma once

#include <win/winbase.h>
#include <win/winsock2.h>

// ---- sizes, ports, datagrams ---------------------------------------------
inline constexpr int NET_MAC_BYTES = 6;
inline constexpr int NET_IP_TEXT = 16;            // dotted IPv4 with its zero
inline constexpr int NET_LOCAL_LIST_ROOM = 100;   // entries of the local address list
inline constexpr int NET_WAKEUP_BYTES = 20;
inline constexpr int NET_MAGIC_BYTES = 102;       // the magic packet proper
inline constexpr int NET_MAGIC_SENT_BYTES = 108;  // as sent: 6 more zero bytes
inline constexpr int NET_ECHO_BYTES = 45;
inline constexpr int NET_ANSWER_BYTES = 256;      // largest discovery answer read
inline constexpr int NET_ANSWER_ADDRESS_OFFSET = 8;
inline constexpr WORD NET_UDP_PORT_DISCOVERY = 55555;
inline constexpr WORD NET_UDP_PORT_SOURCE = 7000;
inline constexpr WORD NET_UDP_PORT_WOL = 9100;
inline constexpr DWORD NET_DISCOVERY_MS = 10000;

// The wake-up and discovery datagram: byte 0 = 0x90, byte 2 = 0x11, others 0.
void NET_BuildWakeup(BYTE out[NET_WAKEUP_BYTES]);
// The magic packet as sent: 6 x 0xFF, the address 16 times, 6 zero bytes.
void NET_BuildMagicPacket(const BYTE mac[NET_MAC_BYTES], BYTE out[NET_MAGIC_SENT_BYTES]);
// The echo request (all 16- and 32-bit fields in network byte order):
//   off size field
//     0    1 type 8
//     1    1 code 0
//     2    2 checksum (Internet checksum of all 45 bytes, this field 0)
//     4    2 identifier
//     6    2 sequence number
//     8    1 0
//     9    4 tick count at sending
//    13   32 the values 32 ... 63
void NET_BuildEchoRequest(WORD id, WORD sequence, DWORD tick, BYTE out[NET_ECHO_BYTES]);
// The Internet checksum (RFC 1071) of size bytes, as it goes on the wire
// (first byte = high byte). 0 over a message that carries its checksum.
WORD NET_Checksum(const BYTE* data, int size);

// ---- addresses -------------------------------------------------------------
// 1 with the hardware address of host (dotted IPv4, or a name resolved with
// the service "9100") in mac, else 0.
int MISC_GetMacAddr(LPCSTR host, BYTE mac[NET_MAC_BYTES]);
// For each adapter in the system's order: its first address, then its first
// gateway, each only when not "0.0.0.0"; stops once room - 1 entries are
// reached and never writes more than room. The number of entries.
int MISC_GetHostIPAndGetway(char (*list)[NET_IP_TEXT], int room);
// 1 with the dotted address (NET_IP_TEXT bytes) of the neighbour whose
// hardware address is mac, else 0 and an empty text. Addresses of this
// computer and its gateways are never the answer; entries confirmed
// recently win over remembered ones.
int MISC_GetIPbyMAC(const BYTE mac[NET_MAC_BYTES], char ip[NET_IP_TEXT]);

// ---- printers ---------------------------------------------------------------
// 1 when the printer ("MacAddr") is taken to be on this computer's segment.
int MISC_IsSameSegment(HANDLE printer);
// Points the printer's TCP/IP port at the address its hardware address has
// now. 1 when nothing had to change or the change succeeded, else 0.
int MISC_ChkAndModifyIP(HANDLE printer);
// Makes the printer's raw TCP/IP port use port (an LPR port: 515). 1 or 0.
int MISC_ChkAndModifyByHandle(HANDLE printer, DWORD port);
// The port name (cut to cchPortName) and, for a TCP/IP port, its host
// address (refused when longer than cchAddress - 1); flag 1 for a network
// printer. 1 when the port's configuration was read, else 0.
int MISC_GetPrinterInfo(HANDLE printer, SHORT* flag, LPWSTR portName, DWORD cchPortName, LPWSTR address,
                        DWORD cchAddress);
// Records "MacAddr" of a printer on a TCP/IP port whose address answers.
void MISC_SetMACbyIP(LPCWSTR printerName);

// ---- echo ---------------------------------------------------------------------
inline constexpr int NET_PING_ALL_ANSWERED = 0;
inline constexpr int NET_PING_TIMED_OUT = -1;
inline constexpr int NET_PING_NO_SOCKET = -2;
inline constexpr int NET_PING_UNKNOWN_HOST = -3;

// count echo requests, 1 s each: 0 all answered, -1 at least one timed out,
// -2 no ICMP socket of either kind, -3 host unknown.
int Ping(LPCSTR host, int count);

// What one request of a ping got.
struct NET_PING_REPLY {
  BOOL answered;
  char from[NET_IP_TEXT];
  int bytes;
  LONG milliseconds;
  int ttl;  // -1 unknown
};
inline constexpr DWORD NET_PING_ANY_SOCKET = 0;
inline constexpr DWORD NET_PING_RAW_SOCKET = 1;
inline constexpr DWORD NET_PING_DATAGRAM_SOCKET = 2;
// Ping with the socket kind chosen and each request's reply stored in
// replies (the first room of them; replies may be null).
int NET_PingEx(LPCSTR host, int count, DWORD socketKind, NET_PING_REPLY* replies, int room);

// Sends one echo request, stamped with the next identifier and sequence
// number and the tick count, on an ICMP socket. Bytes sent, or the socket
// error value.
int SendEchoRequest(SOCKET s, const sockaddr_in* destination);

// ---- discovery and wake-up -------------------------------------------------
inline constexpr int NET_MAX_ANSWERS = 32;
// The listener of one discovery. Set dwWaitMs (0: 10,000 ms) before the
// call; the rest is filled by it.
struct NET_LISTENER {
  DWORD dwWaitMs;
  DWORD dwThreadId;  // the receiver's thread while it runs, then 0
  int nAnswers;      // distinct addresses that answered (at most NET_MAX_ANSWERS)
  char answers[NET_MAX_ANSWERS][NET_IP_TEXT];
};
// Broadcasts the discovery datagram from every own address and listens for
// answers: 0 done, 253 no own address, 254 socket failure.
int Broadcast(NET_LISTENER* listener);
// The receiver's body: pings each answering address once, until stopped.
DWORD Receiver(void* context);
// The wake-up datagram to the printer's address: 0 sent, 253, 254, -2.
int SendWeakup(LPCWSTR address);
// The magic packet for mac, broadcast from every own address: 0, 253, 254.
int SendWOL(const BYTE mac[NET_MAC_BYTES]);
