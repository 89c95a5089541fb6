// ICMP echo sockets over Linux: raw sockets need CAP_NET_RAW; the datagram
// kind needs the caller's group in net.ipv4.ping_group_range.
#include <plat/icmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

// Opens an IPv4 ICMP socket and sends, waits and receives on it. Raw is tried first and datagram
// second unless the caller insists on one kind. A failed raw attempt leaves its errno in error
// even when the fallback works, so a non-negative fd is the sign of success. The raw flag set here
// later tells ReceiveIcmp where the message and its TTL are.
EchoSocket OpenEchoSocket(EchoSocketKind kind) {
  EchoSocket s;
  if (kind != EchoSocketKind::kDatagram) {
    s.fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s.fd >= 0) {
      s.raw = true;
      return s;
    }
    s.error = errno;
  }
  if (kind != EchoSocketKind::kRaw) {
    s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (s.fd >= 0) {
      int on = 1;
      setsockopt(s.fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
      return s;
    }
    s.error = errno;
  }
  return s;
}

void CloseEchoSocket(EchoSocket& s) {
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
}

long SendIcmp(const EchoSocket& s, const void* message, std::size_t size, const sockaddr_in& to) {
  return sendto(s.fd, message, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

int WaitIcmp(const EchoSocket& s, unsigned ms) {
  pollfd p{s.fd, POLLIN, 0};
  // Clamped because a negative time-out would make poll wait forever. An interrupted wait also
  // gives -1.
  int ready = poll(&p, 1, ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms));
  return ready < 0 ? -1 : ready > 0 ? 1 : 0;
}

long ReceiveIcmp(const EchoSocket& s, std::uint8_t* buf, std::size_t size, sockaddr_in* from, int* ttl) {
  std::uint8_t packet[1024];
  sockaddr_in source{};
  iovec iov{packet, sizeof packet};
  alignas(cmsghdr) char control[128];
  msghdr msg{};
  msg.msg_name = &source;
  msg.msg_namelen = sizeof source;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = recvmsg(s.fd, &msg, 0);
  if (n < 0) return -1;
  size_t length = std::min(static_cast<size_t>(n), sizeof packet);
  const std::uint8_t* icmp = packet;
  // Stays -1 when the kernel attaches no TTL.
  int hops = -1;
  if (s.raw) {
    // The IP header comes first: its length in 32-bit words, the TTL at 8.
    size_t header = length ? static_cast<size_t>(packet[0] & 0x0F) * 4 : 0;
    // A first byte of 0x45 gives 5 * 4 = 20, the smallest IPv4 header. The test also keeps the
    // read of byte 8 and the subtraction below inside the received data.
    if (header < 20 || header > length) {
      errno = EPROTO;
      return -1;
    }
    hops = packet[8];
    icmp += header;
    length -= header;
  } else {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
        std::memcpy(&hops, CMSG_DATA(c), sizeof(int));
      }
    }
  }
  // A longer message is cut to the caller's buffer without an error.
  size_t copied = std::min(length, size);
  std::memcpy(buf, icmp, copied);
  if (from) *from = source;
  if (ttl) *ttl = hops;
  return static_cast<long>(copied);
}

}  // namespace plat
