// IP Helper over Linux: adapters from getifaddrs and /proc/net/route, the
// neighbour table from a netlink dump, address resolution by provoking the
// kernel's own ARP exchange.
#include <win/iphlpapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Answers the IP Helper calls for adapters, the ARP table and address resolution from Linux
// sources. Adapters merges the interface list with the gateways into these records, which
// GetAdaptersInfo copies out and OwnHardwareAddress searches. DumpNeighbours reads the kernel's
// table afresh at each call, for GetIpNetTable and for SendARP, which polls it after provoking a
// resolution. IPv4 addresses stay in network byte order throughout, and nothing is cached between
// calls.
struct Adapter {
  std::string name;
  unsigned index = 0;
  std::vector<BYTE> mac;
  std::optional<in_addr> address, mask, gateway;
  bool loopback = false;
};

class FileCloser {
 public:
  explicit FileCloser(FILE* f) : f_(f) {}
  ~FileCloser() {
    if (f_) fclose(f_);
  }
  FILE* get() const { return f_; }

 private:
  FILE* f_;
};

// The first default gateway of each interface (lowest metric), from the
// kernel's IPv4 routing table.
std::map<std::string, in_addr> DefaultGateways() {
  std::map<std::string, std::pair<unsigned, in_addr>> best;
  // The closer ends the file on each return path below.
  FileCloser f(fopen("/proc/net/route", "re"));
  if (!f.get()) return {};
  char line[512];
  if (!fgets(line, sizeof line, f.get())) return {};  // header
  while (fgets(line, sizeof line, f.get())) {
    char iface[64];
    unsigned dest = 0, gateway = 0, flags = 0, refcnt = 0, use = 0, metric = 0, mask = 0;
    // Destination, gateway, flags and mask are hexadecimal, the three counters between them
    // decimal. A line that does not give all eight fields is skipped, and %63s leaves room for the
    // NUL in iface.
    if (sscanf(line, "%63s %x %x %x %u %u %u %x", iface, &dest, &gateway, &flags, &refcnt, &use, &metric,
               &mask) != 8) {
      continue;
    }
    constexpr unsigned kUp = 0x1, kGateway = 0x2;
    // A default route has destination and mask 0. Both flag bits are required: a route with flags
    // 0x1 is up but goes through no gateway.
    if (dest != 0 || mask != 0 || (flags & (kUp | kGateway)) != (kUp | kGateway)) continue;
    in_addr gw{};
    gw.s_addr = gateway;  // the file holds it in network byte order, as hex of the raw word
    auto it = best.find(iface);
    // The strict comparison keeps the earlier route when metrics are equal. With metrics 100, 50
    // and 50, the second line wins.
    if (it == best.end() || metric < it->second.first) best[iface] = {metric, gw};
  }
  std::map<std::string, in_addr> out;
  for (const auto& [name, v] : best) out[name] = v.second;
  return out;
}

// Interfaces that are up, in index order, with their first IPv4 address and
// hardware address.
std::vector<Adapter> Adapters(bool* ok) {
  ifaddrs* list = nullptr;
  *ok = getifaddrs(&list) == 0;
  if (!*ok) return {};
  // getifaddrs lists one entry per address, so an interface appears several times; the index
  // brings its entries together, and the map's order gives the result its order.
  std::map<unsigned, Adapter> byIndex;
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_name || !(ifa->ifa_flags & IFF_UP)) continue;
    unsigned index = if_nametoindex(ifa->ifa_name);
    if (!index) continue;
    Adapter& a = byIndex[index];
    a.name = ifa->ifa_name;
    a.index = index;
    a.loopback = ifa->ifa_flags & IFF_LOOPBACK;
    // The adapter is already in the map here, so an interface without any address is still
    // reported.
    if (!ifa->ifa_addr) continue;
    // Only the first IPv4 address is kept, and its mask is taken in the same step so that the two
    // belong together.
    if (ifa->ifa_addr->sa_family == AF_INET && !a.address) {
      a.address = reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr;
      if (ifa->ifa_netmask) a.mask = reinterpret_cast<sockaddr_in*>(ifa->ifa_netmask)->sin_addr;
    } else if (ifa->ifa_addr->sa_family == AF_PACKET) {
      auto* ll = reinterpret_cast<sockaddr_ll*>(ifa->ifa_addr);
      // The kernel may state a hardware address longer than the sll_addr array; only what lies in
      // the array is copied.
      size_t n = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
      a.mac.assign(ll->sll_addr, ll->sll_addr + n);
    }
  }
  freeifaddrs(list);
  auto gateways = DefaultGateways();
  std::vector<Adapter> out;
  for (auto& [index, a] : byIndex) {
    // The routing table knows interfaces by name, not by index, hence the lookup by name.
    if (auto it = gateways.find(a.name); it != gateways.end()) a.gateway = it->second;
    out.push_back(std::move(a));
  }
  return out;
}

void PutAddress(char (&text)[IP_ADDRESS_TEXT_LENGTH], const std::optional<in_addr>& a) {
  in_addr any{};
  if (!inet_ntop(AF_INET, a ? &*a : &any, text, sizeof text)) std::snprintf(text, sizeof text, "0.0.0.0");
}

// One netlink dump of the IPv4 neighbour table; nothing when the kernel
// does not answer.
std::optional<std::vector<MIB_IPNETROW>> DumpNeighbours() {
  int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (s < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    ndmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETNEIGH;
  // NLM_F_DUMP asks for the whole table instead of a single entry.
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ndm_family = AF_INET;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(s, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    close(s);
    return std::nullopt;
  }
  std::vector<MIB_IPNETROW> rows;
  std::vector<char> buf(32768);
  bool done = false;
  // The kernel spreads a long table over several datagrams, each with several messages, so reading
  // goes on until NLMSG_DONE. A failure on the way discards the rows gathered so far, and callers
  // never get a partial table.
  while (!done) {
    ssize_t n = recv(s, buf.data(), buf.size(), 0);
    if (n <= 0) {
      close(s);
      return std::nullopt;
    }
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (h->nlmsg_type == NLMSG_ERROR) {
        close(s);
        return std::nullopt;
      }
      if (h->nlmsg_type != RTM_NEWNEIGH) continue;
      auto* nd = static_cast<ndmsg*>(NLMSG_DATA(h));
      if (nd->ndm_family != AF_INET) continue;
      MIB_IPNETROW row{};
      row.dwIndex = static_cast<DWORD>(nd->ndm_ifindex);
      bool haveAddress = false;
      // What remains after the netlink header and the ndmsg is the attribute area; RTA_NEXT lowers
      // this count as the loop walks on.
      int attrLen = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
      for (auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(nd) + NLMSG_ALIGN(sizeof(ndmsg)));
           RTA_OK(a, attrLen); a = RTA_NEXT(a, attrLen)) {
        size_t payload = RTA_PAYLOAD(a);
        if (a->rta_type == NDA_DST && payload == 4) {
          std::memcpy(&row.dwAddr, RTA_DATA(a), 4);
          haveAddress = true;
        } else if (a->rta_type == NDA_LLADDR) {
          // Cut to the row's array, and the stored length is the cut one, so readers of bPhysAddr
          // stay inside it.
          size_t len = std::min(payload, sizeof row.bPhysAddr);
          std::memcpy(row.bPhysAddr, RTA_DATA(a), len);
          row.dwPhysAddrLen = static_cast<DWORD>(len);
        }
      }
      // A row without a destination address could not be matched by anyone.
      if (!haveAddress) continue;
      unsigned state = nd->ndm_state;
      // The state is a bit mask, tested from the strongest claim down. Permanent and no-ARP
      // entries count as confirmed because the kernel does not probe them.
      if (state & (NUD_PERMANENT | NUD_NOARP)) {
        row.dwType = MIB_IPNET_TYPE_STATIC;
        row.dwConfirmed = 1;
      } else if (state & NUD_REACHABLE) {
        row.dwType = MIB_IPNET_TYPE_DYNAMIC;
        row.dwConfirmed = 1;
      } else if (state & (NUD_STALE | NUD_DELAY | NUD_PROBE)) {
        // The address is known but not recently proven, so dwConfirmed keeps its 0.
        row.dwType = MIB_IPNET_TYPE_DYNAMIC;
      } else {
        row.dwType = MIB_IPNET_TYPE_INVALID;  // incomplete or failed
        // Length 0 marks the hardware address as unusable; LookUpNeighbour relies on it to pass
        // over entries that are still being resolved.
        row.dwPhysAddrLen = 0;
      }
      rows.push_back(row);
    }
  }
  close(s);
  return rows;
}

std::optional<std::vector<BYTE>> OwnHardwareAddress(in_addr address) {
  bool ok = false;
  for (const Adapter& a : Adapters(&ok)) {
    if (a.address && a.address->s_addr == address.s_addr) {
      // Loopback reports six zero bytes, which name no hardware, so they count as no address.
      if (a.mac.empty() || std::all_of(a.mac.begin(), a.mac.end(), [](BYTE b) { return b == 0; })) {
        return std::nullopt;
      }
      return a.mac;
    }
  }
  return std::nullopt;
}

// Goes through the raw interface list, so further addresses of an interface and those of
// interfaces that are down count as well.
bool IsOwnAddress(in_addr address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool own = false;
  for (ifaddrs* ifa = list; ifa && !own; ifa = ifa->ifa_next) {
    own = ifa->ifa_addr && ifa->ifa_addr->sa_family == AF_INET &&
          reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr == address.s_addr;
  }
  freeifaddrs(list);
  return own;
}

std::optional<std::vector<BYTE>> LookUpNeighbour(IPAddr destination) {
  auto rows = DumpNeighbours();
  if (!rows) return std::nullopt;
  for (const MIB_IPNETROW& r : *rows) {
    // The first usable entry on any interface is taken, stale ones included.
    if (r.dwAddr == destination && r.dwPhysAddrLen) {
      return std::vector<BYTE>(r.bPhysAddr, r.bPhysAddr + r.dwPhysAddrLen);
    }
  }
  return std::nullopt;
}

// An empty datagram to the discard port makes the kernel resolve the
// neighbour; nothing listens for it.
bool ProvokeResolution(IPAddr destination) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = destination;
  // Success means only that the kernel took the datagram, not that the neighbour answered.
  // MSG_DONTWAIT keeps the call from blocking.
  bool sent = sendto(s, "", 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0;
  close(s);
  return sent;
}

}  // namespace

DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  bool ok = false;
  std::vector<Adapter> all = Adapters(&ok);
  if (!ok) return ERROR_CANTREAD;
  // Points into all, which must stay unchanged until the copying below is done.
  std::vector<const Adapter*> adapters;
  for (const Adapter& a : all) {
    if (!a.loopback) adapters.push_back(&a);
  }
  if (adapters.empty()) return ERROR_NO_DATA;
  ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
  // A first call with a null buffer or too small a size learns the size in bytes and writes no
  // entries; with three adapters that is three times the structure size.
  if (!info || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  for (size_t i = 0; i < adapters.size(); ++i) {
    const Adapter& a = *adapters[i];
    IP_ADAPTER_INFO& out = info[i];
    out = IP_ADAPTER_INFO{};
    // The links point into the caller's own buffer, so they no longer fit once the array is copied
    // elsewhere.
    out.Next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
    out.Index = a.index;
    std::snprintf(out.AdapterName, sizeof out.AdapterName, "%s", a.name.c_str());
    out.AddressLength = static_cast<UINT>(std::min(a.mac.size(), sizeof out.Address));
    std::memcpy(out.Address, a.mac.data(), out.AddressLength);
    PutAddress(out.IpAddress, a.address);
    PutAddress(out.IpMask, a.mask);
    PutAddress(out.GatewayAddress, a.gateway);
  }
  return ERROR_SUCCESS;
}

DWORD GetIpNetTable(MIB_IPNETTABLE* table, ULONG* size, BOOL order) {
  if (!size) return ERROR_INVALID_PARAMETER;
  auto rows = DumpNeighbours();
  if (!rows) return ERROR_CANTREAD;
  if (rows->empty()) return ERROR_NO_DATA;
  ULONG needed = MibIpNetTableSize(static_cast<ULONG>(rows->size()));
  // The table may grow between the call that asks for the size and the one that fetches, so a
  // caller has to be ready for this answer more than once.
  if (!table || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (order) {
    std::sort(rows->begin(), rows->end(), [](const MIB_IPNETROW& a, const MIB_IPNETROW& b) {
      // Converted to host order so that addresses sort by their first octet first; on a
      // little-endian machine the raw words would sort by the last one. The interface index
      // settles ties.
      if (ntohl(a.dwAddr) != ntohl(b.dwAddr)) return ntohl(a.dwAddr) < ntohl(b.dwAddr);
      return a.dwIndex < b.dwIndex;
    });
  }
  table->dwNumEntries = static_cast<DWORD>(rows->size());
  std::memcpy(table->table, rows->data(), rows->size() * sizeof(MIB_IPNETROW));
  return ERROR_SUCCESS;
}

DWORD SendARP(IPAddr destination, IPAddr, void* mac, ULONG* length) {
  if (!mac || !length || *length == 0) return ERROR_INVALID_PARAMETER;
  in_addr dest{};
  dest.s_addr = destination;
  std::optional<std::vector<BYTE>> found;
  // The host's own addresses have no neighbour entry to find, so they are answered from the
  // interface itself and no datagram is sent.
  if (IsOwnAddress(dest)) {
    found = OwnHardwareAddress(dest);
  } else if (destination != INADDR_ANY && destination != INADDR_BROADCAST) {
    // An entry already in the table answers at once; only a miss costs a datagram and a wait.
    found = LookUpNeighbour(destination);
    if (!found && ProvokeResolution(destination)) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
      // Sleeps before each look, since the exchange needs a moment: at most about 50 looks of 20
      // ms within the second. A host that stays silent costs the caller that whole second.
      while (!found && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        found = LookUpNeighbour(destination);
      }
    }
  }
  if (!found || found->empty()) return ERROR_BAD_NET_NAME;
  // *length is the buffer size on entry and the address length on return. With room for 4 bytes
  // and a 6-byte address, it becomes 6 and nothing is copied.
  if (*length < found->size()) {
    *length = static_cast<ULONG>(found->size());
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(mac, found->data(), found->size());
  *length = static_cast<ULONG>(found->size());
  return ERROR_SUCCESS;
}
