// Hardware addresses, the local address list and the search of the
// neighbour table for a printer's hardware address.
#include <cstdlib>
#include <cstring>

#include <support/trace.h>
#include <win/iphlpapi.h>

#include "net_internal.h"

namespace {

// Finds the IPv4 address behind a host text, the hardware address behind an IPv4 address, and the
// way back from a hardware address to the IPv4 address that currently carries it. The forward path
// goes through the resolver and an ARP query; the way back reads the system's neighbour table and
// drops rows that belong to this computer or its gateways. Addresses are held as dotted text in
// entries of NET_IP_TEXT bytes, which is why they are compared as strings. No state is kept
// between calls, and tables obtained on the way are released before the function returns.
constexpr const char* kNoAddress = "0.0.0.0";

// Copies a dotted address text into a list entry; false when it does not fit.
bool PutEntry(char (&entry)[NET_IP_TEXT], const char* text) {
  size_t n = std::strlen(text);
  if (n >= NET_IP_TEXT) return false;
  std::memcpy(entry, text, n + 1);
  return true;
}

}  // namespace

// A dotted address is parsed on the spot without asking the resolver; other texts go to
// getaddrinfo. The query is limited to AF_INET, and this is what allows the first result to be
// read as a sockaddr_in.
int NET_ResolveIPv4(LPCSTR host, in_addr* address, int* error) {
  *error = 0;
  if (!host || !*host) {
    *error = EAI_NONAME;
    return 0;
  }
  if (inet_pton(AF_INET, host, address) == 1) return 1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &result);
  if (rc != 0 || !result) {
    *error = rc ? rc : EAI_NONAME;
    return 0;
  }
  *address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  freeaddrinfo(result);
  return 1;
}

int MISC_GetMacAddr(LPCSTR host, BYTE mac[NET_MAC_BYTES]) {
  constexpr LPCWSTR kName = u"MISC_GetMacAddr";
  Dbg_Trace(kName, u"In");
  if (!host || !mac) {
    Dbg_TraceError(kName, u"no host");
    return 0;
  }
  char ip[NET_IP_TEXT] = {};
  in_addr address{};
  // The dot decides the route: a text without one is looked up as a name, a text with one must
  // parse as a dotted IPv4 address or the call fails.
  if (!std::strchr(host, '.')) {
    Dbg_Trace(kName, u"Host name process...");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host, "9100", &hints, &result);
    if (rc != 0) {
      Dbg_TraceError(kName, u"getaddrinfo error: %hs", gai_strerror(rc));
      return 0;
    }
    // Only an IPv4 neighbour has an ARP entry: the first IPv4 result.
    bool found = false;
    // The query allowed every address family, so the family has to be checked before ai_addr may
    // be read as a sockaddr_in.
    for (addrinfo* a = result; a && !found; a = a->ai_next) {
      if (a->ai_family != AF_INET) continue;
      address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
      found = true;
    }
    freeaddrinfo(result);
    if (!found) {
      Dbg_TraceError(kName, u"getaddrinfo error: %hs", "no IPv4 address");
      return 0;
    }
  } else if (inet_pton(AF_INET, host, &address) != 1) {
    Dbg_TraceError(kName, u"ret error: %d", static_cast<int>(ERROR_INVALID_PARAMETER));
    return 0;
  }
  inet_ntop(AF_INET, &address, ip, sizeof ip);
  Dbg_Trace(kName, u"IP = %hs", ip);
  BYTE found[NET_MAC_BYTES] = {};
  // Goes in as the room in found and comes back as the number of bytes written. mac is filled only
  // after both the return code and this length have been checked, so a failed query leaves the
  // caller's bytes as they were.
  ULONG length = NET_MAC_BYTES;
  DWORD rc = SendARP(address.s_addr, 0, found, &length);
  if (rc != ERROR_SUCCESS || length != NET_MAC_BYTES) {
    Dbg_TraceError(kName, u"ret error: %d", static_cast<int>(rc ? rc : ERROR_INVALID_DATA));
    return 0;
  }
  std::memcpy(mac, found, NET_MAC_BYTES);
  Dbg_Trace(kName, u"Out");
  return 1;
}

int MISC_GetHostIPAndGetway(char (*list)[NET_IP_TEXT], int room) {
  constexpr LPCWSTR kName = u"MISC_GetHostIPAndGetway";
  Dbg_Trace(kName, u"In");
  int count = 0;
  if (!list || room <= 0) {
    Dbg_Trace(kName, u"Out, %d", count);
    return 0;
  }
  ULONG size = 0;
  // The call without a buffer only asks for the size and is expected to report an overflow. Any
  // other answer ends with an empty list.
  if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) {
    Dbg_Trace(kName, u"Out, %d", count);
    return 0;
  }
  auto* info = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
  if (!info) {
    Dbg_TraceError(kName, u"malloc fail!");
    return 0;
  }
  if (GetAdaptersInfo(info, &size) == ERROR_SUCCESS) {
    // An adapter is started only below room - 1, but its gateway may still take the last entry:
    // with room 100, an adapter begun at count 98 can bring the list to 100. Repeated addresses
    // are not removed, so a gateway shared by two adapters appears twice.
    for (IP_ADAPTER_INFO* a = info; a && count < room - 1; a = a->Next) {
      if (std::strcmp(a->IpAddress, kNoAddress) != 0 && count < room && PutEntry(list[count], a->IpAddress)) {
        ++count;
      }
      if (std::strcmp(a->GatewayAddress, kNoAddress) != 0 && count < room &&
          PutEntry(list[count], a->GatewayAddress)) {
        ++count;
      }
    }
  }
  std::free(info);
  Dbg_Trace(kName, u"Out, %d", count);
  return count;
}

int MISC_GetIPbyMAC(const BYTE mac[NET_MAC_BYTES], char ip[NET_IP_TEXT]) {
  constexpr LPCWSTR kName = u"MISC_GetIPbyMAC";
  Dbg_Trace(kName, u"In");
  if (!mac || !ip) return 0;
  ip[0] = 0;
  auto* own = static_cast<char(*)[NET_IP_TEXT]>(std::calloc(NET_LOCAL_LIST_ROOM, NET_IP_TEXT));
  if (!own) {
    Dbg_TraceError(kName, u"malloc fail!");
    return 0;
  }
  int ownCount = MISC_GetHostIPAndGetway(own, NET_LOCAL_LIST_ROOM);
  ULONG size = 0;
  MIB_IPNETTABLE* table = nullptr;
  DWORD rc = GetIpNetTable(nullptr, &size, TRUE);
  if (rc == ERROR_INSUFFICIENT_BUFFER) {
    // The table may grow between the calls: ask again with room to spare.
    size += 16 * sizeof(MIB_IPNETROW);
    table = static_cast<MIB_IPNETTABLE*>(std::malloc(size));
    // A failed allocation is turned into an error code so that it leaves through the same exit as
    // a failed query.
    rc = table ? GetIpNetTable(table, &size, TRUE) : ERROR_NOT_ENOUGH_MEMORY;
  }
  if (rc != ERROR_SUCCESS) {
    Dbg_TraceError(kName, u"GetIpNetTable error = %d", static_cast<int>(rc));
    // table is still null when the size query itself failed; free accepts that.
    std::free(table);
    std::free(own);
    return 0;
  }
  Dbg_Trace(kName, u"dwNumEntries = %d", static_cast<int>(table->dwNumEntries));
  int result = 0;
  // Entries confirmed recently first: a remembered entry may still name the
  // address the printer had before.
  for (int pass = 0; pass < 2 && !result; ++pass) {
    DWORD confirmed = pass == 0 ? 1 : 0;
    for (DWORD i = 0; i < table->dwNumEntries && !result; ++i) {
      const MIB_IPNETROW& row = table->table[i];
      // Pass 0 looks at rows with dwConfirmed set and pass 1 at the others, so a row is judged in
      // one pass only. The first match ends both loops.
      if ((row.dwConfirmed ? 1u : 0u) != confirmed) continue;
      if (row.dwPhysAddrLen < NET_MAC_BYTES || std::memcmp(row.bPhysAddr, mac, NET_MAC_BYTES) != 0) continue;
      in_addr a{};
      a.s_addr = row.dwAddr;
      char text[NET_IP_TEXT] = {};
      if (!inet_ntop(AF_INET, &a, text, sizeof text)) continue;
      bool isOwn = false;
      for (int k = 0; k < ownCount && !isOwn; ++k) isOwn = std::strcmp(own[k], text) == 0;
      if (isOwn) continue;  // this computer or a gateway: not the printer
      // Copies all 16 bytes, not just the text, so ip needs the full NET_IP_TEXT room even for a
      // short address.
      std::memcpy(ip, text, sizeof text);
      Dbg_Trace(kName, u"IP = %hs", ip);
      result = 1;
    }
  }
  std::free(table);
  std::free(own);
  Dbg_Trace(kName, u"Out, rc = %d", result);
  return result;
}
